// The examples shipped in examples/ run headless on the shipped samples and give what they say:
// reports of every sample field, and an STL surface that a reader written here, independent of
// the program, finds closed.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file/image.h"
#include "platform/gl/gl_context.h"
#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/support/test_support.h"


namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

class Examples : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        fs::path examples = fs::path(v).parent_path() / "examples";
        ASSERT_TRUE(fs::exists(examples / "data"));
        fs::create_directory_symlink(examples, fs::path(dir_.path()) / "examples");
    }

    // Runs one example from the examples folder in a scratch folder, where it writes its files;
    // `software` asks for the software renderer (XP_DEFAULT_RENDERER=SW), else the default one.
    Outcome run(const std::string& example, bool software = false) {
        std::string text = kt_test::readFile(fs::path(dir_.path()) / "examples" / example);
        return run_program(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text}, software);
    }

    // Runs a program of the build tree's bin/ in the scratch folder.
    Outcome run_program(const std::vector<std::string>& argv, bool software = false) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        std::vector<std::string> extra = {"KT_REGISTRY_DIR=" + registry_.path()};
        if (software) extra.push_back("XP_DEFAULT_RENDERER=SW");
        options.environment = kt_test::childEnvironment(extra, {"XP_DEFAULT_RENDERER="});
        kt::os::Process p = kt::os::Process::start(argv, options);
        Outcome r;
        if (!p.started()) return r;
        if (p.wait(120000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.out = kt_test::readFile(fs::path(dir_.path()) / "stdout");
        r.err = kt_test::childStderr(fs::path(dir_.path()) / "stderr");
        return r;
    }

    std::string file(const std::string& name) {
        return kt_test::readFile(fs::path(dir_.path()) / name);
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_F(Examples, TheFieldReportsDescribeEverySample) {
    Outcome r = run("field_report.v");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a run that goes well reports nothing";
    // The volume's type code and steps, the time of its last step, then the other two codes.
    EXPECT_THAT(r.out, HasSubstr("14\n3\n1.00\n12\n10\n"));

    struct Case {
        const char* report;
        const char* grid;
        const char* dims;
        const char* label;
    } cases[] = {
        {"pulse-report.txt", "grid type:  uniform", "24, 24, 24", "\"temperature\""},
        {"pulse-step3-report.txt", "grid type:  uniform", "24, 24, 24", "\"density\""},
        {"duct-report.txt", "grid type:  rectilinear", "20, 12, 8", "\"velocity\""},
        {"annulus-report.txt", "grid type:  structured", "8, 24", "\"pressure_coefficient\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        std::string text = file(c.report);
        EXPECT_THAT(text, HasSubstr(c.grid));
        EXPECT_THAT(text, HasSubstr(std::string("computational dimensions (dims):\t\t") + c.dims));
        EXPECT_THAT(text, HasSubstr(c.label));
        EXPECT_THAT(text, HasSubstr("End Field Information"));
    }
    // The pulse has moved by the last step: the two reports show other values.
    EXPECT_NE(file("pulse-report.txt"), file("pulse-step3-report.txt"));
}

TEST_F(Examples, TheUcdReportDescribesTheBeam) {
    Outcome r = run("ucd_report.v");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a run that goes well reports nothing";
    EXPECT_THAT(r.out, HasSubstr("\n82\n2\n"));
    std::string text = file("beam-report.txt");
    EXPECT_THAT(text, HasSubstr("number of nodes (nnodes):\t\t\t82"));
    EXPECT_THAT(text, HasSubstr("\"Hex\""));
    EXPECT_THAT(text, HasSubstr("\"Tet\""));
    EXPECT_THAT(text, HasSubstr("\"deflection\""));
}

// A binary STL file read without any of the program's code: the triangles' corners.
struct Stl {
    std::vector<std::array<std::array<float, 3>, 3>> triangles;
    bool ok = false;
};

Stl read_stl(const std::string& bytes) {
    Stl s;
    if (bytes.size() < 84) return s;
    uint32_t n = 0;
    std::memcpy(&n, bytes.data() + 80, 4);
    if (bytes.size() != 84 + 50ull * n) return s;
    for (uint32_t t = 0; t < n; ++t) {
        const char* rec = bytes.data() + 84 + 50ull * t;
        std::array<std::array<float, 3>, 3> tri;
        std::memcpy(tri.data(), rec + 12, 36);
        s.triangles.push_back(tri);
    }
    s.ok = true;
    return s;
}

// The annulus as a CSV table (a row of coordinates and value per node) and as a netCDF object
// file that reads back into the same field: the reports of both fields are the same.
TEST_F(Examples, TheAnnulusSavedAsCsvAndAsAnObjectFileComesBack) {
    Outcome r = run("save_csv_netcdf.v");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a run that goes well reports nothing";
    EXPECT_THAT(r.out, HasSubstr("1\n192\n{8,24}\npressure_coefficient\n"));

    std::istringstream csv(file("annulus.csv"));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(csv, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 194u);
    EXPECT_EQ(lines[0], "192");
    EXPECT_EQ(lines[1], "X,Y,pressure_coefficient");
    EXPECT_EQ(lines[2], "1,0,1");  // each value as short as reads back the same
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 2) << lines[i];

    const std::string sample = file("annulus-sample-report.txt");
    EXPECT_THAT(sample, HasSubstr("End Field Information"));
    EXPECT_EQ(file("annulus-readback-report.txt"), sample);
    EXPECT_EQ(file("annulus.nc").substr(0, 3), "CDF");
}

TEST_F(Examples, TheIsosurfaceIsAClosedSurfaceSavedAsStl) {
    Outcome r = run("isosurface_stl.v");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a run that goes well reports nothing";
    Stl stl = read_stl(file("pulse-density-0.5.stl"));
    ASSERT_TRUE(stl.ok);
    ASSERT_FALSE(stl.triangles.empty());

    // Corners are shared exactly between triangles (one node per crossed edge), so equal
    // positions are one vertex. A closed surface of a ball: every edge in two triangles, and
    // vertices - edges + faces = 2.
    std::map<std::tuple<float, float, float>, int> vertex;
    std::map<std::pair<int, int>, int> edges;
    for (const auto& tri : stl.triangles) {
        int id[3];
        for (int k = 0; k < 3; ++k) {
            auto key = std::make_tuple(tri[k][0], tri[k][1], tri[k][2]);
            auto it = vertex.emplace(key, static_cast<int>(vertex.size())).first;
            id[k] = it->second;
        }
        for (int k = 0; k < 3; ++k) {
            int a = id[k], b = id[(k + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (const auto& [edge, count] : edges) EXPECT_EQ(count, 2);
    const long euler = static_cast<long>(vertex.size()) - static_cast<long>(edges.size()) +
                       static_cast<long>(stl.triangles.size());
    EXPECT_EQ(euler, 2);

    // The sample's density is exp(-4 r^2) around (-0.5, 0, 0) at its first step: the surface
    // of 0.5 is the sphere of radius sqrt(ln 2 / 4), up to the grid's linear interpolation.
    const double radius = std::sqrt(std::log(2.0) / 4.0);
    for (const auto& [p, id] : vertex) {
        const double dx = std::get<0>(p) + 0.5, dy = std::get<1>(p), dz = std::get<2>(p);
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), radius, 0.03);
    }
    // The printed counts: nodes, triangles, nodes with a temperature, its label, the end flag.
    EXPECT_THAT(r.out, HasSubstr(std::to_string(vertex.size()) + "\n" +
                                 std::to_string(stl.triangles.size()) + "\n" +
                                 std::to_string(vertex.size()) + "\ntemperature\n1\n"));
}

// The colour-bar program: the legend as a PNG image, the lower half of its rows over the
// checkerboard (transparent blue shows the squares, opaque red does not), and the colours of
// the five values.
TEST_F(Examples, TheColourBarIsWrittenAsAPictureWithTheColoursOfItsValues) {
    Outcome r = run_program(
        {kt_test::besideTestBinary("../bin/kt_colour_bar"), "examples/colour_bar.v", "bar.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("bar.png: 258 x 48 pixels\n"));
    EXPECT_THAT(r.out, HasSubstr("   0.00 -> red 0.000 green 0.000 blue 1.000\n"));
    EXPECT_THAT(r.out, HasSubstr("  50.00 -> red 0.000 green 1.000 blue 0.000\n"));
    EXPECT_THAT(r.out, HasSubstr(" 100.00 -> red 1.000 green 0.000 blue 0.000\n"));

    int dims[2] = {0, 0};
    unsigned char* px = nullptr;
    ASSERT_EQ(UTILread_image(dims, &px, (fs::path(dir_.path()) / "bar.png").c_str(), 0), 1);
    std::vector<unsigned char> argb(px, px + 4 * dims[0] * dims[1]);
    std::free(px);
    ASSERT_EQ(dims[0], 258);
    ASSERT_EQ(dims[1], 48);
    auto rgb = [&](int x, int y) {
        const unsigned char* p = &argb[static_cast<size_t>(4 * (y * 258 + x))];
        return std::vector<int>{p[1], p[2], p[3]};
    };
    // Top row: the plain ramp, blue to red.
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(rgb(257, 0), (std::vector<int>{255, 0, 0}));
    // Bottom row: transparent blue over a white square, then nearly transparent blue over a
    // black one; opaque red stays red.
    EXPECT_EQ(rgb(0, 47), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(7, 47)[0], rgb(7, 47)[1]);
    EXPECT_GT(rgb(7, 47)[0], 230);
    EXPECT_EQ(rgb(8, 47)[0], 0);
    EXPECT_LT(rgb(8, 47)[2], 32);
    EXPECT_EQ(rgb(257, 47), (std::vector<int>{255, 0, 0}));
}

// Every way the colour-bar program can fail ends with status 1 and says why on standard error,
// each line once and headed by the program's name: also a module that failed while the text was
// applied, after which a picture may still have been written.
TEST_F(Examples, TheColourBarProgramFailsWithStatusOneOnEveryError) {
    const std::string example = file("examples/colour_bar.v");
    ASSERT_FALSE(example.empty());
    // The example with one text replaced.
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string t = example;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const fs::path dir(dir_.path());
    fs::create_directory(dir / "folder.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string text;  // written as bad.v; empty: the arguments say all
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"a missing text", "", {"nothere.v", "bar.png"}, "cannot read file \"nothere.v\": No such file"},
        {"a folder for the text", "", {"examples", "bar.png"}, "cannot read file \"examples\""},
        {"a syntax error", "DMAP.Datamap heat { dataMin = 0.0 \n", {}, "expected \";\""},
        {"an unknown type",
         changed("DMAP.Dmap2Colors", "DMAP.NoSuch"),
         {},
         "unknown type \"DMAP.NoSuch\""},
        {"a wrong value",
         changed("dataMax = 100.0;", "dataMax = \"abc\";"),
         {},
         "\"abc\" is not a number"},
        {"no legend", changed("legend {", "other {"), {}, "makes no \"legend\""},
        {"a colour module without values",
         changed("values = {0.0, 25.0, 50.0, 75.0, 100.0};", "values = {};"),
         {},
         "has no values to map"},
        {"a datamap that is not there",
         changed("&dmap => heat;", "&dmap => nothing;"),
         {},
         "names no object: \"nothing\""},
        {"a connection to nothing beside the example",
         example + "int x => nothing.y;\n$int x\n",
         {},
         "names no object: \"nothing.y\""},
        {"a reader of a missing file beside the example",
         example + "Keltrova.KTfieldReader r { module = \"builtin\"; data_type = \"field\";\n"
                   "   filename = \"nothere.fld\"; };\n",
         {},
         "cannot open \"nothere.fld\""},
        {"a picture in a missing folder",
         "",
         {"examples/colour_bar.v", "no/such/bar.png"},
         "cannot write \"no/such/bar.png\""},
        {"a folder for the picture",
         "",
         {"examples/colour_bar.v", "folder.png"},
         "it is a folder, not a file"},
        {"a pipe for the picture",
         "",
         {"examples/colour_bar.v", "pipe.png"},
         "it is not a regular file"},
        {"too many arguments",
         "",
         {"examples/colour_bar.v", "bar.png", "more"},
         "usage: kt_colour_bar [V text [image file]]"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.text.empty()) {
            kt_test::writeFile((dir / "bad.v").string(), c.text);
            c.args = {"bad.v", "bar.png"};
        }
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/kt_colour_bar")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome r = run_program(argv);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        std::istringstream lines(r.err);
        std::map<std::string, int> seen;
        for (std::string l; std::getline(lines, l);) {
            EXPECT_EQ(++seen[l], 1) << l;
            EXPECT_TRUE(l.rfind("kt_colour_bar: ", 0) == 0 || l.rfind("usage: ", 0) == 0) << l;
        }
        EXPECT_THAT(r.out, Not(HasSubstr("error"))) << r.out;
    }
}

// The scene-log program: the scene of V text drawn on the recording renderer three times while
// it loads, then redrawn from the caches, then with one field converted again; every call in
// the calls file.
TEST_F(Examples, TheSceneLogSummarisesWhatTheSceneCoreAskedOfTheRenderer) {
    Outcome r = run_program(
        {kt_test::besideTestBinary("../bin/kt_scene_log"), "examples/scene_log.v", "calls.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("view \"view\" on the recording renderer, 320 x 240 pixels, "
                                 "1 camera\n"));
    // Loading: the square's strips (left and right share its field) and the pole's strips and
    // lines, prepared for the renderer and drawn once, however often the view was bound.
    // The view's surface is made once: the handle's "bound" after it keeps it.
    EXPECT_THAT(r.out, HasSubstr("   view operations: view_available: 2, view_create: 1, "
                                 "view_clear: 1, view_transp_pass: 1, view_transp_sort: 1, "
                                 "view_swap1: 1\n"));
    EXPECT_THAT(r.out,
                HasSubstr("   primitives: prim_3d_polytri (4 points): 3, "
                          "prim_3d_polyline (2 points): 3, prim_3d_polyline (3 points): 2\n"));
    // The unchanged redraw replays every record; the half-transparent square comes last, in its
    // own pass.
    EXPECT_THAT(r.out, HasSubstr("== a redraw of the unchanged scene: 59 calls\n"
                                 "   view operations: view_clear, view_transp_pass, "
                                 "view_transp_sort, view_swap1\n"
                                 "   cameras made current: camera\n"
                                 "   primitives: prim_3d_polytri (4 points), prim_3d_polytri "
                                 "(4 points), prim_3d_polyline (2 points), prim_3d_polyline "
                                 "(2 points), prim_3d_polyline (2 points), prim_3d_polyline "
                                 "(3 points), prim_3d_polyline (3 points), prim_3d_polytri "
                                 "(4 points)\n"
                                 "   records prepared: 0, records released: 0\n"));
    // The changed pole alone is converted again: its seven records made anew, the old released.
    EXPECT_THAT(r.out, HasSubstr("== a redraw after the field \"pole\" changed: 87 calls\n"));
    EXPECT_THAT(r.out, HasSubstr("   records prepared: 7, records released: 7\n"));
    const std::string calls = file("calls.txt");
    EXPECT_THAT(calls, HasSubstr("== a redraw of the unchanged scene\nview_clear\n"));
    EXPECT_THAT(calls, HasSubstr("prim_3d_polyline kind 1 records 1 verts 2 cells 0 nspace 3 "
                                 "colors no normals no first -0.05 -2 0 0.05 -2 0 sum -4\n"));
}

// A calls file that is no regular file (a pipe nobody reads, a device) is refused at once with
// one line naming it, instead of being waited on for ever; nothing goes into it.
TEST_F(Examples, TheSceneLogRefusesACallsFileThatIsNoFile) {
    const std::string fifo = (fs::path(dir_.path()) / "calls.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& calls : {fifo, std::string("/dev/full")}) {
        SCOPED_TRACE(calls);
        Outcome r = run_program(
            {kt_test::besideTestBinary("../bin/kt_scene_log"), "examples/scene_log.v", calls});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err, "kt_scene_log: error: kt_scene_log: cannot write \"" + calls +
                             "\": it is not a regular file (a device, pipe or socket)\n");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A scene text that is no file (a pipe nobody writes, a device, a folder) is refused at once
// with one line naming it, in both of the program's modes.
TEST_F(Examples, TheSceneLogRefusesASceneTextThatIsNoFile) {
    const std::string fifo = (fs::path(dir_.path()) / "scene.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& text : {fifo, std::string("/dev/zero"), std::string("examples")}) {
        for (const bool geometry : {true, false}) {
            SCOPED_TRACE(text + (geometry ? " -geometry" : ""));
            std::vector<std::string> argv = {kt_test::besideTestBinary("../bin/kt_scene_log")};
            if (geometry) argv.push_back("-geometry");
            argv.push_back(text);
            Outcome r = run_program(argv);
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("cannot read file \"" + text + "\": it is "), std::string::npos)
                << r.err;
        }
    }
}

// The beam's 72 outer quadrilaterals (two triangles each) and its tetrahedral tip's 16 outer
// triangles, and the 860 triangles of the isosurface, each vertex coloured through its datamap.
TEST_F(Examples, TheConversionSummaryCountsTheBeamsFacesAndTheSurfacesTriangles) {
    Outcome r = run_program({kt_test::besideTestBinary("../bin/kt_scene_log"), "-geometry",
                             "examples/conversion_summary.v"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("object beam\n  prim_3d_polytri    records 2  vertices 528  "
                                 "primitives 160  colours r 0.000..1.000"));
    EXPECT_THAT(r.out, HasSubstr("object density 0.5\n  prim_3d_polytri    records 1  "
                                 "vertices 5160  primitives 860  colours"));
}

// ---- pictures drawn by both renderers ----

using app_pictures::agree;
using app_pictures::Picture;
using app_pictures::read_picture;

// Standard error of a run on the default renderer: empty where OpenGL works, else the one line
// that says the software renderer draws instead.
void expect_default_renderer_quiet(const std::string& err) {
    if (KTgl_offscreen_available())
        EXPECT_EQ(err, "");
    else
        EXPECT_THAT(err, HasSubstr("drawing with the software renderer"));
}

// An example's header says how to run it: its commands, run as they stand from the top folder
// (with this build's programs), make every picture it says it writes, and report nothing.
TEST_F(Examples, TheSwirlExampleRunsAsItsHeaderSays) {
    const std::string text = file("examples/advect_swirl.v");
    const size_t from = text.find("// Run from the top folder");
    const size_t to = text.find("// It writes", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::istringstream lines(text.substr(from, to - from));
    std::string line, script;
    std::getline(lines, line);  // the heading
    const std::string bin = "build/release/bin/";
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("//    ", 0), 0u) << line;
        std::string command = line.substr(6);
        if (const size_t at = command.find(bin); at != std::string::npos)
            command.replace(at, bin.size(),
                            fs::path(kt_test::besideTestBinary("../bin/keltrova")).parent_path().string() + "/");
        script += command + "\n";
    }
    Outcome r = run_program({"/bin/sh", "-e", "-c", script});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_default_renderer_quiet(r.err);
    for (const char* picture : {"frame1.png", "frame5.png", "lines.png"}) {
        SCOPED_TRACE(picture);
        const Picture p = read_picture(fs::path(dir_.path()) / "advect_swirl" / picture);
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 480);
    }
}

// Fields that carry values, drawn plainly (no datamap) on either renderer: the run goes well
// and says nothing, and what is drawn has the colour of its properties, not the white of values
// without colours. The model file whose last group received no face draws its faces alone.
TEST_F(Examples, FieldsWithValuesButNoDatamapDrawInTheirOwnColour) {
    kt_test::writeFile((fs::path(dir_.path()) / "open_end.obj").string(),
                       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
                       "g base\nf 1 2 3 4\ng side\nf 1 2 5\ng tail\n");
    const std::string view =
        "GDM.DefaultProps red { color = {1, 0, 0}; line_width = 3; };\n"
        "GDM.DefaultObject obj { input => <-.source; props => <-.red; };\n"
        "GDM.DefaultCamera camera { objects => {<-.obj}; };\n"
        "GDM.DefaultHandle handle { width = 200; height = 200; };\n"
        "GDM.DefaultFileOutput picture { filename = \"plain.png\"; };\n"
        "DefaultView view { handle => <-.handle; cameras => {<-.camera}; "
        "output => <-.picture; };\n";
    const struct {
        const char* name;
        std::string scene;
    } cases[] = {
        {"streamlines carrying their speed",
         "Keltrova.KTfieldReader swirl { module = \"builtin\"; data_type = \"field\";\n"
         "   filename = \"examples/data/swirl.fld\"; };\n"
         "Keltrova.DVextr_vector velocity { &in => <-.swirl.out; veclen = 3;\n"
         "   components = {0, 1, 2}; sub_components = {0, 0, 0}; };\n"
         "Field_Unif flow { ndim => <-.swirl.out.ndim; dims => <-.swirl.out.dims;\n"
         "   nspace => <-.swirl.out.nspace; points => <-.swirl.out.points;\n"
         "   nnode_data => <-.velocity.out.nnode_data; node_data => <-.velocity.out.node_data; };\n"
         "Mesh seeds { nnodes = 2; nspace = 3;\n"
         "   coordinates { values = {0.6,0,-0.95, 0,0.6,-0.95}; }; };\n"
         "Keltrova.DVstream lines { &in => <-.flow; &probe => <-.seeds; order = 4; nseg = 4;\n"
         "   max_seg = 2000; };\n"
         "group &source => lines.out;\n"},
        {"a UCD model with node and cell values",
         "Keltrova.KTucdReader beam { module = \"builtin\"; data_type = \"ucd\";\n"
         "   filename = \"examples/data/beam.inp\"; };\n"
         "group &source => beam.out;\n"},
        {"a model file ending in an empty group",
         "Keltrova.KTpolygonReader model { module = \"builtin\"; filename = \"open_end.obj\"; };\n"
         "group &source => model.outFld;\n"},
    };
    for (const auto& c : cases) {
        for (const bool software : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (software ? ", software" : ", OpenGL"));
            fs::remove(fs::path(dir_.path()) / "plain.png");
            const Outcome r = run_program({kt_test::besideTestBinary("../bin/keltrova"),
                                           "-offscreen", "-vcom", c.scene + view + "$quit\n"},
                                          software);
            EXPECT_EQ(r.code, 0);
            if (software)
                EXPECT_EQ(r.err, "");
            else
                expect_default_renderer_quiet(r.err);
            const Picture p = read_picture(fs::path(dir_.path()) / "plain.png");
            ASSERT_EQ(p.width, 200);
            EXPECT_GT(p.count([](const std::array<int, 3>& v) { return v[0] > 60 && v[1] < v[0] / 2; }),
                      50);
            EXPECT_EQ(p.count([](const std::array<int, 3>& v) {
                          return v[1] > 200 && v[2] > 200 && v[0] > 200;
                      }),
                      0);
        }
    }
}

// An example's text as a part of a text that runs several in one program: its objects in a
// group named after the example (its file name without ".v"), so that they never meet those of
// another; a value it prints ("$int path", which only the top level takes) follows the group
// and is named in it.
std::string grouped(const std::string& example, const std::string& text) {
    const std::string name = example.substr(0, example.rfind(".v"));
    std::string body, commands;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$int ", 0) == 0)
            commands += "$int " + name + "." + line.substr(5) + "\n";
        else if (line.rfind('$', 0) == 0)
            ADD_FAILURE() << example << ": a command no group can hold: " << line;
        else
            body += line + "\n";
    }
    return "group " + name + " {\n" + body + "};\n" + commands;
}

// Each example writes its picture at the size it asks for, and the picture shows what the
// example says: checked here by the colours that must be there.
TEST_F(Examples, TheRenderExamplesDrawWhatTheySay) {
    using Rgb = std::array<int, 3>;
    struct Case {
        const char* example;
        const char* picture;
        int width, height;
        Rgb background;
    };
    const Case cases[] = {
        {"render_isosurface.v", "render_isosurface.png", 640, 480, {25, 25, 38}},
        {"render_beam.v", "render_beam.png", 640, 480, {243, 243, 243}},
        {"render_glass.v", "render_glass.png", 640, 480, {25, 25, 38}},
        {"render_volume.v", "render_volume.png", 512, 512, {0, 0, 0}},
        {"render_image.v", "render_image.png", 640, 480, {38, 38, 51}},
        {"contour_bands.v", "contour_bands.png", 640, 480, {25, 25, 38}},
        {"bands_on_plane.v", "bands_on_plane.png", 640, 480, {25, 25, 38}},
    };
    // One run per renderer draws every example, each in a group of its own.
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software renderer" : "default renderer");
        std::string text;
        for (const Case& c : cases)
            text += grouped(c.example, file(std::string("examples/") + c.example));
        const Outcome r = run_program(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text}, software);
        ASSERT_EQ(r.code, 0) << r.err;
        if (software)
            EXPECT_EQ(r.err, "");
        else
            expect_default_renderer_quiet(r.err);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.example);
            const fs::path file = fs::path(dir_.path()) / c.picture;
            const Picture p = read_picture(file);
            if (software) {
                fs::rename(file, fs::path(dir_.path()) / (std::string("sw_") + c.picture));
            } else {
                // The same picture as the software renderer's, within the stated tolerance.
                EXPECT_TRUE(agree(
                    p, read_picture(fs::path(dir_.path()) / (std::string("sw_") + c.picture))));
            }
            ASSERT_EQ(p.width, c.width);
            ASSERT_EQ(p.height, c.height);
            for (const auto& [x, y] : {std::pair{0, 0},
                                       {c.width - 1, 0},
                                       {0, c.height - 1},
                                       {c.width - 1, c.height - 1}}) {
                const Rgb got = p.rgb(x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], c.background[k], 1) << x << "," << y;
            }
            // A channel well above the other two: shaded colours of the datamap's ends and middle.
            auto dominant = [](int k) {
                return [k](const Rgb& v) {
                    return v[k] > 60 && v[k] > v[(k + 1) % 3] + 30 && v[k] > v[(k + 2) % 3] + 30;
                };
            };
            const int reddish = p.count(dominant(0));
            const int greenish = p.count(dominant(1));
            const int bluish = p.count(dominant(2));
            EXPECT_GT(greenish, 100);
            const std::string name = c.example;
            if (name == "render_volume.v") {
                // The densest cores glow orange through the green haze.
                EXPECT_GT(p.count([](const Rgb& v) { return v[0] > 120 && v[0] > v[1]; }), 50);
                // One ray per pixel, as the example says: the haze shades smoothly from pixel to
                // pixel instead of in blocks of equal pixels (fat rays make three in four
                // neighbours alike).
                int pairs = 0, alike = 0;
                for (int y = 0; y + 1 < p.height; ++y)
                    for (int x = 0; x + 1 < p.width; ++x)
                        for (const Rgb& other : {p.rgb(x + 1, y), p.rgb(x, y + 1)}) {
                            if (p.rgb(x, y) == c.background && other == c.background) continue;
                            ++pairs;
                            if (p.rgb(x, y) == other) ++alike;
                        }
                ASSERT_GT(pairs, 1000);
                EXPECT_LT(alike * 4, pairs) << alike << " of " << pairs << " neighbours alike";
            } else {
                EXPECT_GT(reddish, 100);
            }
            if (name == "render_beam.v" || name == "contour_bands.v") {
                EXPECT_GT(bluish, 100);
            }
            if (name == "contour_bands.v") {
                // The bands' faces meet without pin-holes. A pin-hole is a pixel of the solid,
                // its four neighbours on it too, that shows the background or a much darker face
                // inside the solid while the pixels on both sides of it, across or down, show
                // the outside. The mesh has one dark sliver of two such pixels on both
                // renderers; the software renderer showed about twenty more along the bands'
                // borders.
                auto is_background = [&](int x, int y) {
                    const Rgb v = p.rgb(x, y);
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(v[k] - c.background[k]) > 1) return false;
                    return true;
                };
                auto brightness = [&](int x, int y) {
                    const Rgb v = p.rgb(x, y);
                    return v[0] + v[1] + v[2];
                };
                int background = 0, dark = 0;
                for (int y = 1; y + 1 < p.height; ++y)
                    for (int x = 1; x + 1 < p.width; ++x) {
                        if (is_background(x - 1, y) || is_background(x + 1, y) ||
                            is_background(x, y - 1) || is_background(x, y + 1))
                            continue;
                        if (is_background(x, y)) {
                            ++background;
                            continue;
                        }
                        const int v = brightness(x, y) + 90;
                        if ((brightness(x - 1, y) > v && brightness(x + 1, y) > v) ||
                            (brightness(x, y - 1) > v && brightness(x, y + 1) > v))
                            ++dark;
                    }
                EXPECT_EQ(background, 0);
                EXPECT_LE(dark, 6) << "dark pin-holes in the bands";
            }
            if (name == "bands_on_plane.v") {
                // The outer band of the flat cut plane, lit evenly: one shade of blue.
                std::map<Rgb, int> shades;
                for (int y = 0; y < p.height; ++y)
                    for (int x = 0; x < p.width; ++x)
                        if (dominant(2)(p.rgb(x, y))) ++shades[p.rgb(x, y)];
                int most = 0;
                for (const auto& [rgb, n] : shades) most = std::max(most, n);
                EXPECT_GT(bluish, 20000);
                EXPECT_GT(most * 100, bluish * 97) << shades.size() << " shades of blue";
            }
            if (name == "render_beam.v") {
                // The cells' edges, dark over the coloured faces.
                EXPECT_GT(p.count([](const Rgb& v) { return v[0] < 50 && v[1] < 50 && v[2] < 50; }),
                          300);
            } else if (name == "render_isosurface.v") {
                EXPECT_GT(bluish, 100);
                EXPECT_NE(p.rgb(320, 240), c.background);
            } else if (name == "render_glass.v") {
                // The pale blue glass where it faces the light: bright, its far side lit through
                // its near one (lit from behind, the far side would darken it to a few hundred
                // such pixels).
                EXPECT_GT(p.count([](const Rgb& v) { return v[2] > 140 && v[2] > v[0] + 30; }),
                          1500);
            } else if (name == "render_image.v") {
                EXPECT_GT(bluish, 100);
                // The title's letters, white on the background.
                EXPECT_GT(
                    p.count([](const Rgb& v) { return v[0] > 240 && v[1] > 240 && v[2] > 240; }),
                    200);
                // The colour bar runs from blue on the left to red on the right.
                int bar_y = -1;
                for (int y = c.height - 1; y > c.height / 2 && bar_y < 0; --y)
                    if (p.rgb(c.width / 2, y) != c.background) bar_y = y;
                ASSERT_GT(bar_y, 0);
                int left = 0, right = c.width - 1;
                while (left < c.width && p.rgb(left, bar_y) == c.background) ++left;
                while (right > 0 && p.rgb(right, bar_y) == c.background) --right;
                EXPECT_EQ(p.rgb(left, bar_y), (Rgb{0, 0, 255}));
                EXPECT_EQ(p.rgb(right, bar_y), (Rgb{255, 0, 0}));
            }
        }
    }
}

// The isosurface saved as EPS by the PostScript renderer: a picture Ghostscript draws without a
// complaint, with the software renderer's silhouette. Ghostscript fills every pixel a triangle
// touches and the EPS box is whole points, so the two silhouettes may differ along their edge:
// at most 3 % of the software silhouette's pixels.
TEST_F(Examples, TheIsosurfaceSavedAsEpsHasTheSilhouetteOfTheSoftwarePicture) {
    Outcome r = run("iso_eps.v");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string eps = file("render_isosurface.eps");
    ASSERT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_NE(eps.find("\nshowpage\n\n%%EOF\n"), std::string::npos);
    if (std::system("gs --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const fs::path png = fs::path(dir_.path()) / "eps.png";
    const std::string gs =
        "cd '" + dir_.path() +
        "' && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSFitPage -g640x480 "
        "-sDEVICE=png16m -sOutputFile=eps.png render_isosurface.eps >gs.log 2>&1";
    ASSERT_EQ(std::system(gs.c_str()), 0) << file("gs.log");
    EXPECT_EQ(file("gs.log"), "");
    r = run("render_isosurface.v", true);
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture page = read_picture(png);
    const Picture sw = read_picture(fs::path(dir_.path()) / "render_isosurface.png");
    ASSERT_EQ(page.width, 640);
    ASSERT_EQ(page.height, 480);
    ASSERT_EQ(sw.width, 640);
    const std::array<int, 3> background{25, 25, 38};
    auto inside = [&background](const std::array<int, 3>& v) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(v[k] - background[k]));
        return d > 12;
    };
    int differ = 0, area = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool a = inside(page.rgb(x, y)), b = inside(sw.rgb(x, y));
            differ += a != b ? 1 : 0;
            area += b ? 1 : 0;
        }
    ASSERT_GT(area, 10000);
    EXPECT_LE(100.0 * differ / area, 3.0) << differ << " of " << area;
    // Lit and coloured by the datamap: the temperature's red and blue ends are both there.
    EXPECT_GT(page.count([](const std::array<int, 3>& v) { return v[0] > 150 && v[2] < 60; }), 100);
    EXPECT_GT(page.count([](const std::array<int, 3>& v) { return v[2] > 60 && v[0] < 30; }), 100);
}

// A view of a 2D camera (the image example: a title, a mesh coloured as an image, a colour bar)
// written by the PostScript renderer: the page is complete after the second swap, and
// Ghostscript draws the bar from blue on the left to red on the right, and the title.
TEST_F(Examples, ATwoDimensionalViewSavedAsEpsShowsItsImageBarAndTitle) {
    std::string text = kt_test::readFile(fs::path(dir_.path()) / "examples" / "render_image.v");
    const std::string output =
        "GDM.DefaultFileOutput picture {\n   filename = \"render_image.png\";";
    const std::string view = "DefaultView view {\n";
    ASSERT_NE(text.find(output), std::string::npos);
    ASSERT_NE(text.find(view), std::string::npos);
    text.replace(text.find(output), output.size(),
                 "GDM.DefaultPSOutput picture {\n   file = \"image.eps\";");
    text.replace(text.find(view), view.size(), view + "   renderer = 5;\n");
    const Outcome r =
        run_program({kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(file("image.eps").find("\nshowpage\n\n%%EOF\n"), std::string::npos);
    if (std::system("gs --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const std::string gs = "cd '" + dir_.path() +
                           "' && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSFitPage -g640x480 "
                           "-sDEVICE=png16m -sOutputFile=image.png image.eps >gs.log 2>&1";
    ASSERT_EQ(std::system(gs.c_str()), 0) << file("gs.log");
    EXPECT_EQ(file("gs.log"), "");
    const Picture p = read_picture(fs::path(dir_.path()) / "image.png");
    ASSERT_EQ(p.width, 640);
    const std::array<int, 3> background = p.rgb(2, 2);
    int bar_y = -1;
    for (int y = p.height - 1; y > p.height / 2 && bar_y < 0; --y)
        if (p.rgb(p.width / 2, y) != background) bar_y = y - 3;
    ASSERT_GT(bar_y, 0);
    int left = 0, right = p.width - 1;
    while (left < p.width && p.rgb(left, bar_y) == background) ++left;
    while (right > 0 && p.rgb(right, bar_y) == background) --right;
    const auto l = p.rgb(left + 2, bar_y), rr = p.rgb(right - 2, bar_y);
    EXPECT_TRUE(l[2] > 200 && l[0] < 60) << l[0] << " " << l[1] << " " << l[2];
    EXPECT_TRUE(rr[0] > 200 && rr[2] < 60) << rr[0] << " " << rr[1] << " " << rr[2];
    // The title's letters, white on the background near the top.
    int white = 0;
    for (int y = 0; y < p.height / 6; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto v = p.rgb(x, y);
            white += v[0] > 200 && v[1] > 200 && v[2] > 200 ? 1 : 0;
        }
    EXPECT_GT(white, 200);
}

// A page that cannot be written is told once, on one line that names the file, and the run
// ends in failure.
TEST_F(Examples, APostScriptPageThatCannotBeWrittenIsToldOnce) {
    std::string text = kt_test::readFile(fs::path(dir_.path()) / "examples" / "iso_eps.v");
    const std::string from = "\"render_isosurface.eps\"";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "\"no/such/folder/iso.eps\"");
    const Outcome r =
        run_program({kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text});
    EXPECT_NE(r.code, 0);
    EXPECT_THAT(r.err, HasSubstr("no/such/folder/iso.eps"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The PDB example: the peptide read (type code 46, 107 atoms, 448 half-stick ends) and drawn by
// both renderers as spheres in the colours of their elements: grey carbon, blue nitrogen, red
// oxygen and the yellow sulfur of its methionine.
TEST_F(Examples, ThePdbExampleDrawsAtomsByElement) {
    using Rgb = std::array<int, 3>;
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software" : "default renderer");
        Outcome r = run("read_pdb.v", software);
        ASSERT_EQ(r.code, 0) << r.err;
        if (software)
            EXPECT_EQ(r.err, "");
        else
            expect_default_renderer_quiet(r.err);
        EXPECT_EQ(r.out, "46\n107\n448\n");
        const Picture p = read_picture(fs::path(dir_.path()) / "read_pdb.png");
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);
        for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
            const Rgb got = p.rgb(x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], (Rgb{25, 25, 38})[k], 1) << x << "," << y;
        }
        const int grey = p.count([](const Rgb& v) {
            return v[0] > 70 && std::abs(v[0] - v[1]) < 12 && std::abs(v[1] - v[2]) < 12;
        });
        const int red = p.count([](const Rgb& v) { return v[0] > 120 && v[1] < 60 && v[2] < 60; });
        const int blue =
            p.count([](const Rgb& v) { return v[2] > 120 && v[0] < 90 && v[1] < 110; });
        const int yellow =
            p.count([](const Rgb& v) { return v[0] > 120 && v[1] > 120 && v[2] < 60; });
        EXPECT_GT(grey, 3000);
        EXPECT_GT(red, 800);
        EXPECT_GT(blue, 500);
        EXPECT_GT(yellow, 100);
        EXPECT_GT(grey, red);
        fs::remove(fs::path(dir_.path()) / "read_pdb.png");
        fs::remove(fs::path(dir_.path()) / "pept-report.txt");
    }
}

// The bounds example: the sample volume's outline in white, its three back faces in the
// datamap's blue with the pulse showing green on the left one, and the axis below with its
// white tick labels, by both renderers. The white counts only the box's lines and the texts, so
// the outline and the axis are drawn as they come out of their modules.
TEST_F(Examples, TheBoundsExampleOutlinesTheVolumeWithAnAxis) {
    using Rgb = std::array<int, 3>;
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software" : "default renderer");
        Outcome r = run("render_bounds_axis.v", software);
        ASSERT_EQ(r.code, 0) << r.err;
        if (software)
            EXPECT_EQ(r.err, "");
        else
            expect_default_renderer_quiet(r.err);
        const Picture p = read_picture(fs::path(dir_.path()) / "render_bounds_axis.png");
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);
        for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
            const Rgb got = p.rgb(x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], (Rgb{25, 25, 38})[k], 1) << x << "," << y;
        }
        const int white =
            p.count([](const Rgb& v) { return v[0] > 200 && v[1] > 200 && v[2] > 200; });
        const int blue = p.count([](const Rgb& v) { return v[2] > 60 && v[0] < 20 && v[1] < 20; });
        const int green = p.count([](const Rgb& v) { return v[1] > 60 && v[1] > v[0] + 30; });
        EXPECT_GT(white, 1000);
        EXPECT_GT(blue, 20000);
        EXPECT_GT(green, 300);
        fs::remove(fs::path(dir_.path()) / "render_bounds_axis.png");
    }
}

// The network of field filters over the swirl sample: one summary line per module with the sizes
// the swirl gives, a UCD file of every result but the outline, and each result in the picture:
// the blue slice, the green blob, the ribbons, the warm arrows on the slice and the white box.
TEST_F(Examples, TheFieldNetworkShowsEveryModulesResult) {
    using Rgb = std::array<int, 3>;
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software" : "default renderer");
        Outcome r = run("field_network.v", software);
        ASSERT_EQ(r.code, 0) << r.err;
        if (software)
            EXPECT_EQ(r.err, "");
        else
            expect_default_renderer_quiet(r.err);
        EXPECT_THAT(r.out, HasSubstr("orthoslice: 256 nodes on the plane k = 7\n"));
        EXPECT_THAT(r.out,
                    HasSubstr("contour: 616 nodes, 2 cell sets where the density is 0.4 to 1\n"));
        EXPECT_THAT(r.out, HasSubstr("streamlines: 1918 ribbon nodes on 7 lines\n"));
        EXPECT_THAT(r.out, HasSubstr("glyphs: 1024 nodes, one arrow at each of 256 slice nodes\n"));
        EXPECT_THAT(r.out, HasSubstr("bounds: 192 nodes, 12 edges\n"));
        EXPECT_THAT(r.out, HasSubstr("axis: 22 nodes of major ticks, 5 labels\n"));
        for (const char* name : {"slice", "blob", "streamlines", "arrows", "axis"}) {
            const fs::path f = fs::path(dir_.path()) / (std::string("network-") + name + ".inp");
            EXPECT_TRUE(fs::exists(f) && fs::file_size(f) > 0) << f;
            fs::remove(f);
        }
        const Picture p = read_picture(fs::path(dir_.path()) / "field_network.png");
        ASSERT_EQ(p.width, 800);
        ASSERT_EQ(p.height, 600);
        const int white =
            p.count([](const Rgb& v) { return v[0] > 200 && v[1] > 200 && v[2] > 200; });
        const int blue =
            p.count([](const Rgb& v) { return v[2] > 150 && v[0] < 60 && v[1] < 120; });
        const int green = p.count(
            [](const Rgb& v) { return v[1] > 150 && v[1] > v[0] + 60 && v[1] > v[2] + 40; });
        const int warm = p.count([](const Rgb& v) { return v[0] > 180 && v[2] < 80; });
        EXPECT_GT(white, 600);
        EXPECT_GT(blue, 8000);
        EXPECT_GT(green, 8000);
        EXPECT_GT(warm, 150);
        fs::remove(fs::path(dir_.path()) / "field_network.png");
    }
}

// The geometry program: its scene written as a binary geometry file and read back, then drawn by
// both renderers. Each part shows in its own colour: the steel-blue shaded surface, the five
// spheres, the orange helix where it runs below the surface, and the white title above it.
TEST_F(Examples, TheGeometryExampleDrawsWhatItReadBack) {
    using Rgb = std::array<int, 3>;
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software" : "default renderer");
        const std::string png = software ? "geom_sw.png" : "geom.png";
        Outcome r = run_program(
            {kt_test::besideTestBinary("../bin/kt_geom_demo"), "scene.geo", png}, software);
        ASSERT_EQ(r.code, 0) << r.err;
        if (software)
            EXPECT_EQ(r.err, "");
        else
            expect_default_renderer_quiet(r.err);
        EXPECT_THAT(r.out, HasSubstr("scene.geo: 4 objects written"));
        EXPECT_THAT(r.out,
                    HasSubstr("scene.geo: 4 objects read: mesh polytriangle sphere label\n"));
        EXPECT_THAT(r.out, HasSubstr(png + ": 640 x 480 pixels"));
        const Picture p = read_picture(fs::path(dir_.path()) / png);
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);
        if (!software) {
            EXPECT_TRUE(agree(p, read_picture(fs::path(dir_.path()) / "geom_sw.png")));
        }
        for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
            const Rgb got = p.rgb(x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], (Rgb{25, 25, 38})[k], 1) << x << "," << y;
        }
        // Pixels of a colour within a band of rows.
        auto in_rows = [&p](int y0, int y1, auto pred) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < p.width; ++x) n += pred(p.rgb(x, y)) ? 1 : 0;
            return n;
        };
        // The surface, shaded: steel blue from dark to light.
        const int steel =
            p.count([](const Rgb& v) { return v[2] > 120 && v[2] > v[0] + 40 && v[1] > v[0]; });
        EXPECT_GT(steel, 40000);
        EXPECT_GT(p.count([](const Rgb& v) { return v[2] > 200 && v[2] > v[0] + 40; }), 2000);
        EXPECT_GT(
            p.count([](const Rgb& v) { return v[2] > 120 && v[2] < 170 && v[2] > v[0] + 40; }),
            2000);
        // The spheres: red, green, blue, yellow and magenta.
        EXPECT_GT(p.count([](const Rgb& v) { return v[0] > 150 && v[1] < 60 && v[2] < 60; }), 300);
        EXPECT_GT(p.count([](const Rgb& v) { return v[1] > 120 && v[0] < 80 && v[2] < 80; }), 600);
        EXPECT_GT(p.count([](const Rgb& v) { return v[2] > 150 && v[0] < 90 && v[1] < 110; }), 600);
        EXPECT_GT(p.count([](const Rgb& v) { return v[0] > 150 && v[1] > 150 && v[2] < 60; }),
                  1000);
        EXPECT_GT(p.count([](const Rgb& v) { return v[0] > 150 && v[2] > 150 && v[1] < 90; }),
                  1000);
        // The helix below the surface's near edge: orange on the background.
        EXPECT_GT(in_rows(345, 380,
                          [](const Rgb& v) { return v[0] > 120 && v[0] > v[1] + 20 && v[2] < 90; }),
                  40);
        // The title: white text in the band above everything else.
        EXPECT_GT(
            in_rows(25, 70, [](const Rgb& v) { return v[0] > 200 && v[1] > 200 && v[2] > 200; }),
            150);
    }
    // A geometry file or a picture that cannot be written is said once, with status 1.
    for (const auto& [geo, picture] :
         {std::pair<std::string, std::string>{"no/such/scene.geo", "x.png"},
          {"scene.geo", "no/such/x.png"}}) {
        Outcome r =
            run_program({kt_test::besideTestBinary("../bin/kt_geom_demo"), geo, picture}, true);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr("cannot write \"" + (geo[0] == 'n' ? geo : picture) + "\""));
    }
}

// Small copies of the five pictures (the same scenes at 160 x 120 or 128 x 128) against
// references checked in under tests/data/render/examples, every channel within 2 of them.
// Rendering is deterministic; the margin leaves room for a different FreeType build's text.
// With KT_UPDATE_REFERENCES set the pictures become the references (look at them first).
TEST_F(Examples, SmallCopiesOfTheRenderExamplesMatchTheirReferences) {
    const char* data = std::getenv("KT_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const fs::path refs = fs::path(data) / "render" / "examples";
    const bool update = std::getenv("KT_UPDATE_REFERENCES") != nullptr;
    const char* const names[] = {"render_isosurface", "render_beam", "render_glass",
                                 "render_volume", "render_image"};
    // One run draws the five copies, each in a group of its own writing <name>_small.png.
    std::string all;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string text = file(std::string("examples/") + name + ".v");
        auto replace = [&text](const std::string& from, const std::string& to) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        const bool square = std::string(name) == "render_volume";
        replace(square ? "width = 512;\n   height = 512;" : "width = 640;\n   height = 480;",
                square ? "width = 128;\n   height = 128;" : "width = 160;\n   height = 120;");
        replace(std::string("filename = \"") + name + ".png\"",
                std::string("filename = \"") + name + "_small.png\"");
        all += grouped(std::string(name) + ".v", text);
    }
    // The references are the software renderer's. (The default renderer's pictures are set
    // against the software renderer's at full size above: in copies this small the shapes'
    // edges and the image's fine waves are too large a share of the pixels for the tolerance
    // of the two renderers to say anything.)
    const Outcome r = run_program(
        {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", all}, true);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path got = fs::path(dir_.path()) / (std::string(name) + "_small.png");
        const fs::path ref = refs / (std::string(name) + ".png");
        if (update) {
            fs::create_directories(refs);
            fs::copy_file(got, ref, fs::copy_options::overwrite_existing);
            continue;
        }
        const Picture a = read_picture(got), b = read_picture(ref);
        ASSERT_GT(b.width, 0) << "no reference " << ref;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        int differ = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int k = 0; k < 3; ++k)
                    if (std::abs(a.rgb(x, y)[k] - b.rgb(x, y)[k]) > 2) {
                        ++differ;
                        break;
                    }
        EXPECT_EQ(differ, 0) << "pixels that differ from " << ref;
    }
}

// The key-frame example: 60 pictures, one per time, whose movies ffprobe reads with the frame
// count, size and rate asked for, and whose frames decode to the captured pictures.
TEST_F(Examples, TheKeyFrameExamplePlaysSixtyFramesIntoMoviesAndPictures) {
    const Outcome r = run("iso_keyframes.v", true);
    ASSERT_EQ(r.code, 0) << r.err;
    // Turning compression on asks for a compressor; a run without windows answers no and keeps
    // the one the text names, saying so in one line.
    EXPECT_EQ(r.err, "Choose Compression: Compressor of the AVI movie: [cancel]\n");
    EXPECT_EQ(r.out, "60\n") << "the capture module's picture count";
    EXPECT_EQ(
        file("iso_keyframes.key").rfind("////Keltrova Key-Frame File Ver1.0\n\nkey_all 3\n", 0),
        0u);
    const fs::path frames = fs::path(dir_.path()) / "iso_keyframes";
    std::vector<Picture> pics;
    for (int k = 1; k <= 60; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%02d.png", k);
        pics.push_back(read_picture(frames / name));
        ASSERT_EQ(pics.back().width, 640) << name;
        ASSERT_EQ(pics.back().height, 480) << name;
    }
    // The surface turns and changes between the keys: start, middle and end differ, and the
    // level's change shows in the area the surface covers (0.35 is the largest surface).
    const std::array<int, 3> background{25, 25, 38};
    auto area = [&](const Picture& p) {
        return p.count([&](const std::array<int, 3>& v) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(v[c] - background[c]));
            return d > 12;
        });
    };
    const int a0 = area(pics[0]), a30 = area(pics[30]), a59 = area(pics[59]);
    EXPECT_GT(a30, a0 * 1.1) << a0 << " " << a30;
    EXPECT_LT(a59, a0) << a0 << " " << a59;
    int moved = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) moved += pics[0].rgb(x, y) != pics[15].rgb(x, y) ? 1 : 0;
    EXPECT_GT(moved, 10000) << "the camera turned";

    if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    for (const char* movie : {"iso_keyframes.mpg", "iso_keyframes.avi"}) {
        SCOPED_TRACE(movie);
        const std::string probe =
            "cd '" + dir_.path() +
            "' && ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
            movie + " > probe.txt 2>&1";
        ASSERT_EQ(std::system(probe.c_str()), 0) << file("probe.txt");
        EXPECT_EQ(file("probe.txt"), "640,480,25/1,60\n");
        // Frames 0, 30 and 59 decoded against the pictures captured: both encoders are lossy
        // (MPEG-1 at quantiser 4, Microsoft Video 1), within a mean of 6 per colour (0-255), while
        // the neighbouring key's picture is tens away.
        for (int k : {0, 30, 59}) {
            const std::string decode = "cd '" + dir_.path() + "' && ffmpeg -v error -y -i " +
                                       movie + " -vf 'select=eq(n\\," + std::to_string(k) +
                                       ")' -frames:v 1 decoded.png > decode.txt 2>&1";
            ASSERT_EQ(std::system(decode.c_str()), 0) << file("decode.txt");
            const Picture d = read_picture(fs::path(dir_.path()) / "decoded.png");
            ASSERT_EQ(d.width, 640);
            double sum = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    const auto a = d.rgb(x, y), b = pics[static_cast<size_t>(k)].rgb(x, y);
                    for (int c = 0; c < 3; ++c) sum += std::abs(a[c] - b[c]);
                }
            EXPECT_LE(sum / (640.0 * 480 * 3), 6.0) << "frame " << k;
        }
    }
}

// The panel example run headless: its windows are objects only, the view draws off screen, and
// the scripted edits move the slider to 0.3, which the isosurface module's level follows; the
// surface at the lower level is the larger one.
TEST_F(Examples, ThePanelExampleRedrawsTheSurfaceAtTheLevelItsSliderIsMovedTo) {
    const fs::path examples = fs::path(dir_.path()) / "examples";
    const std::string text = kt_test::readFile(examples / "iso_panel.v") +
                             kt_test::readFile(examples / "iso_panel_edits.v");
    Outcome r =
        run_program({kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0.3\n0.3\n") << "the module's level and the numeric field's value";
    const Picture before = read_picture(fs::path(dir_.path()) / "iso_panel.png");
    const Picture after = read_picture(fs::path(dir_.path()) / "iso_panel-0.3.png");
    ASSERT_EQ(before.width, 640);
    ASSERT_EQ(after.width, 640);
    const std::array<int, 3> background{25, 25, 38};
    auto surface = [&](const std::array<int, 3>& v) {
        return std::abs(v[0] - background[0]) + std::abs(v[1] - background[1]) +
                   std::abs(v[2] - background[2]) >
               6;
    };
    const int at_half = before.count(surface);
    const int at_0_3 = after.count(surface);
    EXPECT_GT(at_half, 10000);
    EXPECT_GT(at_0_3, at_half * 5 / 4) << at_half << " pixels at 0.5, " << at_0_3 << " at 0.3";
}

// The export example: eight captured pictures of the isosurface handed to the movie converter
// beside the program, which answers where it wrote the movie; ffprobe reads the eight frames.
TEST_F(Examples, TheExportExampleMakesAMovieOfTheCapturedFrames) {
    const Outcome r = run("iso_export.v", true);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a run that goes well reports nothing";
    EXPECT_EQ(r.out, "8\n.\niso_export.mpg\n") << "the picture count, the export's folder and name";
    for (int k = 1; k <= 8; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "iso_export/frame%02d.png", k);
        EXPECT_EQ(read_picture(fs::path(dir_.path()) / name).width, 320) << name;
    }
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    const std::string probe = "cd '" + dir_.path() +
                              "' && ffprobe -v error -count_frames -select_streams v:0 "
                              "-show_entries stream=codec_name,width,height,nb_read_frames "
                              "-of csv=p=0 iso_export.mpg > probe.txt 2>&1";
    ASSERT_EQ(std::system(probe.c_str()), 0) << file("probe.txt");
    EXPECT_EQ(file("probe.txt"), "mpeg1video,320,240,8\n");
}

}  // namespace
