// The method modules of unstructured data, run headless on the UCD samples and on two small
// files of swirling flow written here (a plate of quadrilaterals and a block of hexahedra, with a
// node vector, a node scalar, a cell vector and a cell scalar): every method of each data set's
// type instances without a word and, switched on with the values it starts from, draws
// something; a method switched off computes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/support/test_support.h"

namespace ucd_method_test {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// A UCD text file of swirling flow on an nx x ny grid of quadrilaterals (nz 1) or an
// nx x ny x nz block of hexahedra, half a unit apart: the node vector "velocity" turning about
// the middle (rising in the block), the node scalar "pressure" (both left out without
// `node_data`), the cell vector "flux" and the cell scalar "material".
std::string swirl(int nx, int ny, int nz, bool node_data = true) {
    std::ostringstream nodes, cells, nd, cd;
    auto id = [&](int i, int j, int k) { return 1 + i + nx * (j + ny * k); };
    const double cx = (nx - 1) * 0.25, cy = (ny - 1) * 0.25;
    int n = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const double x = 0.5 * i, y = 0.5 * j, z = 0.5 * k;
                ++n;
                nodes << n << " " << x << " " << y << " " << z << "\n";
                nd << n << " " << cy - y << " " << x - cx << " " << (nz > 1 ? 0.2 : 0.0) << " "
                   << x * y + z << "\n";
            }
    int c = 0;
    for (int k = 0; k < std::max(1, nz - 1); ++k)
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i) {
                ++c;
                cells << c << " 1 ";
                if (nz == 1)
                    cells << "quad " << id(i, j, 0) << " " << id(i + 1, j, 0) << " "
                          << id(i + 1, j + 1, 0) << " " << id(i, j + 1, 0);
                else
                    cells << "hex " << id(i, j, k + 1) << " " << id(i + 1, j, k + 1) << " "
                          << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1) << " "
                          << id(i, j, k) << " " << id(i + 1, j, k) << " " << id(i + 1, j + 1, k)
                          << " " << id(i, j + 1, k);
                cells << "\n";
                cd << c << " 1 " << 0.5 * (c % 3) << " 0 " << c % 4 << "\n";
            }
    std::ostringstream f;
    f << "# swirling flow\n"
      << n << " " << c << " " << (node_data ? 4 : 0) << " 4 0\n"
      << nodes.str() << cells.str();
    if (node_data) f << "2 3 1\nvelocity, m/s\npressure, Pa\n" << nd.str();
    f << "2 3 1\nflux, m/s\nmaterial, 1\n" << cd.str();
    return f.str();
}

// Method names of the short form "UCD[A B]_Suffix".
std::vector<std::string> names(const std::string& words, const std::string& suffix = "") {
    std::vector<std::string> r;
    std::istringstream in(words);
    for (std::string w; in >> w;) r.push_back("UCD" + w + suffix);
    return r;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

const char* const kMethods3D =
    "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D Marker Isosurf Isonest Isovolume";
const char* const kVectors3D = "Vector3D ArVector3D Advect3D Stream3D Offset3D";

// A data set: the reader, its data type and file, and the method modules of its type code
// (each code's list, with the array forms and the forms its list lacks added for the fixtures).
struct DataSet {
    const char* tag;
    const char* reader;
    const char* data_type;
    std::string file;
    std::vector<std::string> methods;
};

class UcdMethods : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        samples_ = fs::path(v).parent_path() / "examples" / "data";
        ASSERT_TRUE(fs::exists(samples_ / "beam.inp"));
        kt_test::writeFile(dir_ / "swirl2d.inp", swirl(6, 5, 1));
        kt_test::writeFile(dir_ / "swirl3d.inp", swirl(4, 4, 4));
        kt_test::writeFile(dir_ / "cells3d.inp", swirl(4, 4, 4, false));
    }

    // The data set's macro holding every method module with "do" set to `on`; the controller's
    // method bar and control panel get the panels the modules put their controls in.
    static std::string network(const DataSet& d, int on) {
        std::ostringstream v;
        v << "Keltrova." << d.reader << " src { module = \"builtin\"; data_type = \"" << d.data_type
          << "\"; filename = \"" << d.file << "\"; };\n"
          << "Keltrovacontroller.UI.MethodBar { UIpanel panel; };\n"
          << "Keltrovacontroller.UI { group ControlPanel { UIpanel panel; }; };\n"
          << "macro ds {\n   group &fld_in => <-.src.out;\n";
        for (const auto& m : d.methods)
            v << "   Keltrova.ucd_cmdtools." << m << " " << m << " { do = " << on << "; };\n";
        v << "};\n";
        return v.str();
    }

    // One view per method, fitted to the method's object, writing <tag>_<method>.png. The
    // objects, the cameras and the views are made in three statements, so that the views draw
    // once, and no camera is made in the statement of its view.
    static std::string views(const DataSet& d) {
        std::ostringstream objects, cameras, pictures;
        for (const auto& m : d.methods) {
            objects << "   GDM.DefaultObject tilt_" << m << " { objects => {ds." << m << ".obj};\n"
                    << "      Xform { mat = {0.866025,0.171010,-0.469846,0, -0.5,0.296198,"
                    << "-0.813798,0, 0,0.939693,0.342020,0, 0,0,0,1}; }; };\n"
                    << "   GDM.DefaultObject top_" << m << " { objects => {<-.tilt_" << m
                    << "}; };\n";
            cameras << "   GDM.DefaultCamera " << m << " { objects => {shown.top_" << m
                    << "}; auto_norm = 3; };\n";
            pictures << "   GDM.DefaultHandle h_" << m << " { width = 120; height = 90; };\n"
                     << "   GDM.DefaultFileOutput p_" << m << " { filename = \"" << d.tag << "_"
                     << m << ".png\"; };\n"
                     << "   DefaultView v_" << m << " { handle => <-.h_" << m
                     << "; back_col = {0,0,0}; cameras => {lenses." << m << "}; output => <-.p_"
                     << m << "; };\n";
        }
        return "group shown {\n" + objects.str() + "};\ngroup lenses {\n" + cameras.str() +
               "};\ngroup pictures {\n" + pictures.str() + "};\n";
    }

    Outcome run(const std::string& text) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = dir_ / "stdout";
        options.stderrFile = dir_ / "stderr";
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"});
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text}, options);
        Outcome r;
        if (!p.started()) return r;
        if (p.wait(300000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.out = kt_test::readFile(dir_ / "stdout");
        r.err = kt_test::childStderr(dir_ / "stderr");
        return r;
    }

    std::vector<DataSet> data_sets() const {
        const std::string beam = (samples_ / "beam.inp").string();
        const std::string plate = (samples_ / "plate_steps.ucd").string();
        // beam.inp probes to code 42, plate_steps.ucd to 36, the plate of quadrilaterals to 44,
        // the block of hexahedra to 45 and the block without node data to 33. The beam's node
        // data are two scalars: the methods on vectors that its code offers have nothing to
        // follow there. The samples take the methods on node values and cell data; the swirls
        // take the rest, and the "_CellToNode" forms, which are their methods on a field the
        // conversion makes.
        const std::vector<std::string> on_values =
            join({names(kMethods3D), names("Probe CellExtface CellToNode3D")});
        return {
            {"beam", "KTucdReader", "ucd", beam, on_values},
            {"plate", "KTucd3Reader", "ucd3", plate, on_values},
            {"swirl2d", "KTucdReader", "ucd", dir_ / "swirl2d.inp",
             join({names("Extedge2D Graph Contour2D Isoline2D Marker Probe Vector2D Advect2D "
                         "Stream2D Offset2D CellExtface CellToNode2D"),
                   names("Extedge2D Graph Contour2D Isoline2D Marker Probe", "_CellToNode2D"),
                   names("CellVector2D"),
                   names("Vector2D Advect2D Stream2D Offset2D", "_CellToNode2D")})},
            {"swirl3d", "KTucdReader", "ucd", dir_ / "swirl3d.inp",
             join({names("Contour3D"), names(kVectors3D), names("ArAdvect3D ArStream3D"),
                   names("CellVector3D ArCellVector3D"), names(kMethods3D, "_CellToNode3D"),
                   names("Probe", "_CellToNode3D"), names(kVectors3D, "_CellToNode3D"),
                   names("ArAdvect3D ArStream3D", "_CellToNode3D")})},
            {"cells3d", "KTucdReader", "ucd", dir_ / "cells3d.inp",
             join({names("CellExtface Probe CellToNode3D CellVector3D ArCellVector3D"),
                   names("Isosurf Vector3D", "_CellToNode3D")})},
        };
    }

    DataSet data_set(const std::string& tag) const {
        for (const DataSet& d : data_sets())
            if (d.tag == tag) return d;
        return {};
    }

    fs::path samples_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_P(UcdMethods, EveryMethodDrawsWithTheValuesItStartsFrom) {
    const DataSet d = data_set(GetParam());
    ASSERT_FALSE(d.methods.empty());
    Outcome r = run(network(d, 1) + views(d) + "$quit 0\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "every method instances and runs without a word";
    for (const auto& m : d.methods) {
        app_pictures::Picture p = app_pictures::read_picture(
            fs::path(dir_.path()) / (std::string(d.tag) + "_" + m + ".png"));
        ASSERT_EQ(p.width, 120) << m;
        const int drawn =
            p.count([](const std::array<int, 3>& c) { return c[0] + c[1] + c[2] > 0; });
        EXPECT_GT(drawn, 20) << m << " draws nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(DataSets, UcdMethods,
                         ::testing::Values("beam", "plate", "swirl2d", "swirl3d", "cells3d"),
                         [](const auto& info) { return info.param; });

using UcdMethodsOff = UcdMethods;

// Every method module instances without a word. Off, a method's engines wait: they neither
// compute at instancing nor follow a change of their parameters, and switched on they compute
// with the values set meanwhile.
TEST_F(UcdMethodsOff, AMethodSwitchedOffComputesNothing) {
    // Every UCD method module the method tables name (all but "UCDpsGlyph3D" and its
    // "_CellToNode3D" form, whose glyph module does not exist), all off at instancing.
    DataSet d = data_set("swirl3d");
    d.methods = join({names("Advect2D Advect3D ArAdvect3D ArContour3D ArIsoline3D CellExtface "
                            "CellToNode2D CellToNode3D CellVector2D CellVector3D ArCellVector3D "
                            "Contour2D Contour3D Extedge2D Extedge3D Extface Extline Graph "
                            "Isoline2D Isoline3D Isosurf Isovolume Isonest Marker Offset2D "
                            "Offset3D Probe Stream2D Stream3D ArStream3D Vector2D Vector3D "
                            "ArVector3D"),
                      names("Advect2D Contour2D Extedge2D Graph Isoline2D Marker Offset2D Probe "
                            "Stream2D Vector2D",
                            "_CellToNode2D"),
                      names("Advect3D ArAdvect3D ArContour3D ArIsoline3D Extedge3D Extface Extline "
                            "Isoline3D Isosurf Isovolume Isonest Marker Offset3D Probe Stream3D "
                            "ArStream3D Vector3D ArVector3D",
                            "_CellToNode3D")});
    const std::string text = network(d, 0) +
                             "$int ds.UCDIsosurf.iso.out.nnodes\n"
                             "$int ds.UCDStream3D.lines.out.nnodes\n"
                             "$int ds.UCDCellToNode3D.convert.out_nd.nnode_data\n"
                             "$int ds.UCDVector3D_CellToNode3D.convert.out_nd.nnode_data\n"
                             "ds.UCDIsosurf.Params.level = 1.0;\n"
                             "$int ds.UCDIsosurf.iso.out.nnodes\n"
                             "ds.UCDIsosurf.do = 1;\n"
                             "ds.UCDStream3D.do = 1;\n"
                             "ds.UCDVector3D_CellToNode3D.do = 1;\n"
                             "$int ds.UCDIsosurf.iso.out.nnodes\n"
                             "$int ds.UCDStream3D.lines.out.nnodes\n"
                             "$int ds.UCDVector3D_CellToNode3D.convert.out_nd.nnode_data\n"
                             "$int ds.UCDVector3D_CellToNode3D.glyphs.out.nnodes\n"
                             "ds.UCDIsosurf.do = 0;\n"
                             "ds.UCDIsosurf.Params.level = 0.2;\n"
                             "$int ds.UCDIsosurf.iso.out.nnodes\n"
                             "ds.UCDIsosurf.do = 1;\n"
                             "$int ds.UCDIsosurf.iso.out.nnodes\n"
                             "$quit 0\n";
    Outcome r = run(text);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u) << r.out;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], "0") << "nothing computed at instancing: " << i;
    EXPECT_EQ(lines[4], "0") << "a level set while off is not followed";
    EXPECT_NE(lines[5], "0") << "switched on, the isosurface is made at the level set meanwhile";
    EXPECT_NE(lines[6], "0") << "switched on, the streamlines are traced";
    EXPECT_EQ(lines[7], "1") << "the cell vector becomes node data";
    EXPECT_NE(lines[8], "0") << "and arrows stand on the nodes";
    EXPECT_EQ(lines[9], lines[5]) << "switched off again, a new level is not followed";
    EXPECT_NE(lines[10], lines[5]) << "and on again, it is";
    EXPECT_NE(lines[10], "0");
}

// The beam's node data are scalars, and its data type offers the methods on vectors all the
// same: switched on, each says once, in a line naming the data set, that the data has no
// vector, and goes off again; the other methods go on working.
TEST_F(UcdMethodsOff, AMethodOnVectorsSaysOnceThatTheDataHasNone) {
    DataSet d = data_set("beam");
    const std::vector<std::pair<std::string, std::string>> vector_methods = {
        {"UCDOffset3D", "Offset"},           {"UCDVector3D", "Vectors"},
        {"UCDArVector3D", "Vectors (grid)"}, {"UCDStream3D", "Streamlines"},
        {"UCDAdvect3D", "Advection"}};
    d.methods = {"UCDIsosurf"};
    for (const auto& [m, label] : vector_methods) d.methods.push_back(m);
    std::string text = network(d, 0);
    for (const auto& [m, label] : vector_methods)
        text += "ds." + m + ".do = 1;\n$int ds." + m + ".do\n";
    text += "ds.UCDIsosurf.do = 1;\n$int ds.UCDIsosurf.iso.out.nnodes\n$quit\n";
    Outcome r = run(text);
    ASSERT_GE(r.code, 0) << r.err;
    std::istringstream out(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), vector_methods.size() + 1) << r.out << r.err;
    for (size_t i = 0; i < vector_methods.size(); ++i)
        EXPECT_EQ(lines[i], "0") << vector_methods[i].first << " goes off again";
    EXPECT_NE(lines.back(), "0") << "the isosurface is still made";
    std::string expected;
    for (const auto& [m, label] : vector_methods)
        expected += "keltrova: error: " + label + ": the data set ds has no vector data\n";
    EXPECT_EQ(r.err, expected);
}

// The Methods menu as the program builds it for a file it opens: every entry under a label of
// its own (the forms on the cell data say so), and on the beam, whose node data hold no vector,
// none of the methods that follow a vector; a swirl with a node vector offers them.
TEST_F(UcdMethodsOff, TheMethodsMenuListsEachMethodOnceAndOnlyWhatTheDataCanDo) {
    const std::vector<std::string> on_vectors = {"Vectors", "Vectors (grid)", "Advection",
                                                 "Advection (array)", "Streamlines",
                                                 "Streamlines (array)", "Offset"};
    auto labels = [&](const fs::path& file) {
        std::string ask;
        for (int i = 0; i < 64; ++i)
            ask += "$int Keltrovacontroller.UI.MethodsMenu.cmdList[" + std::to_string(i) +
                   "].label\n";
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = dir_ / "labels";
        options.stderrFile = dir_ / "labels.err";
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"});
        kt::os::Process p = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"),
                                                    "-offscreen", file.string(), "-vcom",
                                                    ask + "$quit\n"},
                                                   options);
        std::vector<std::string> out;
        if (!p.started() || p.wait(300000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return out;
        }
        std::istringstream in(kt_test::readFile(dir_ / "labels"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const auto repeated = [](std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        std::vector<std::string> twice;
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i] == list[i - 1]) twice.push_back(list[i]);
        return twice;
    };

    const std::vector<std::string> beam = labels(samples_ / "beam.inp");
    ASSERT_FALSE(beam.empty()) << kt_test::readFile(dir_ / "labels.err");
    EXPECT_THAT(repeated(beam), ::testing::IsEmpty());
    for (const std::string& label : on_vectors)
        EXPECT_THAT(beam, ::testing::Not(::testing::Contains(label)));
    EXPECT_THAT(beam, ::testing::IsSupersetOf({"Isosurface", "Isosurface (cell data)",
                                               "External edges", "External edges (cell data)"}));

    const std::vector<std::string> swirl = labels(dir_ / "swirl3d.inp");
    ASSERT_FALSE(swirl.empty()) << kt_test::readFile(dir_ / "labels.err");
    EXPECT_THAT(repeated(swirl), ::testing::IsEmpty());
    EXPECT_THAT(swirl, ::testing::IsSupersetOf({"Vectors", "Streamlines (array)", "Offset"}));
}

}  // namespace ucd_method_test
