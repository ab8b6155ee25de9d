// The method modules of field data, run headless the way the network builder lays them out: a
// data set's macro under the controller holding "fld_in" and the method modules named like their
// types. Each method, switched on with its defaults alone, must draw a picture of its field
// (a table of methods and samples), and a method that is off must compute nothing and say
// nothing when it is switched on and off again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/support/test_support.h"

namespace field_methods_test {

namespace fs = std::filesystem;

struct FieldMethodsRun {
    int code = -1;
    std::string out;
    std::string err;
};

// A V string literal of a text (file names come from the environment).
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string join(const std::vector<double>& values) {
    std::ostringstream s;
    s.precision(6);
    for (size_t i = 0; i < values.size(); ++i) s << (i ? "," : "") << values[i];
    return s.str();
}

// A field of scattered points (a 1-D structured field in a plane or in space, as the field
// files of points give it): a swirl about the origin, vx = -y, vy = x (vz = 0.4 in space), and a
// bump in the middle as the last component. The points jitter about a lattice, the same on
// every run.
std::string scattered_field(const std::string& name, int nspace) {
    const int per_axis = nspace == 2 ? 20 : 8;
    std::vector<double> coords, vx, vy, vz, bump;
    unsigned seed = 12345;
    auto jitter = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) % 1000) / 1000.0 - 0.5;
    };
    const int nz = nspace == 2 ? 1 : per_axis;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < per_axis; ++j)
            for (int i = 0; i < per_axis; ++i) {
                double p[3] = {-1 + (i + 0.5 + 0.6 * jitter()) * 2.0 / per_axis,
                               -1 + (j + 0.5 + 0.6 * jitter()) * 2.0 / per_axis,
                               -1 + (k + 0.5 + 0.6 * jitter()) * 2.0 / per_axis};
                for (int a = 0; a < nspace; ++a) coords.push_back(p[a]);
                vx.push_back(-p[1]);
                vy.push_back(p[0]);
                vz.push_back(0.4);
                double r2 = p[0] * p[0] + p[1] * p[1] + (nspace == 3 ? p[2] * p[2] : 0);
                bump.push_back(std::exp(-4 * r2));
            }
    std::vector<std::vector<double>> comps = {vx, vy};
    if (nspace == 3) comps.push_back(vz);
    comps.push_back(bump);
    std::ostringstream v;
    v << "group " << name << " { Field_Struct out { ndim = 1; dims = {" << bump.size()
      << "}; nspace = " << nspace << "; coordinates { values = {" << join(coords)
      << "}; }; nnode_data = " << comps.size() << ";";
    for (size_t c = 0; c < comps.size(); ++c)
        v << " node_data[" << c << "] { veclen = 1; values = {" << join(comps[c]) << "}; };";
    v << " }; };\n";
    return v.str();
}

class FieldMethods : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        data_ = fs::path(v).parent_path() / "examples" / "data";
        ASSERT_TRUE(fs::exists(data_ / "pulse.fld"));
    }

    // The data set "name": a sample file read by the field reader, or "scat2" / "scat3", points
    // made here. The controller gets the panels that the method bar and the control panel hold.
    std::string data_set(const std::string& name) {
        std::string text =
            "Keltrovacontroller { UI { group MethodBar { UIpanel panel; }; "
            "group ControlPanel { UIpanel panel; }; }; };\n";
        if (name == "scat2" || name == "scat3")
            text += scattered_field(name, name == "scat2" ? 2 : 3);
        else
            text += "Keltrova.KTfieldReader " + name +
                    " { module = \"builtin\"; data_type = \"field\"; filename = " +
                    quoted((data_ / (name + ".fld")).string()) + "; };\n";
        return text;
    }

    // The methods in the data set's macro, switched on or not.
    static std::string methods(const std::string& name, const std::vector<std::string>& list,
                               bool on) {
        std::string text = "Keltrovacontroller { macro ds { group &fld_in => " + name + ".out;\n";
        for (const std::string& m : list)
            text += "Keltrova.field_cmdtools." + m + " " + m + (on ? " { do = 1; };\n" : ";\n");
        return text + "}; };\n";
    }

    // One small view per method, seen from above at a slant (or from the front, as a data
    // set opens), writing <method>.png.
    std::string views(const std::vector<std::string>& list, bool front = false) {
        const std::string mat = front ? "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1"
                                      : "0.819152,-0.242405,0.519837,0, 0.573577,0.346187,"
                                        "-0.742404,0, 0,0.906308,0.422618,0, 0,0,0,1";
        std::string text;
        for (const std::string& m : list) {
            const std::string file = quoted((fs::path(dir_.path()) / (m + ".png")).string());
            text += "GDM.DefaultObject top_" + m + " { objects => {Keltrovacontroller.ds." + m +
                    ".obj}; Xform { mat = {" + mat + "}; }; };\n"
                    "GDM.DefaultCamera camera_" + m + " { objects => {<-.top_" + m +
                    "}; auto_norm = 1; };\n"
                    "GDM.DefaultHandle handle_" + m + " { width = 96; height = 72; };\n"
                    "GDM.DefaultFileOutput picture_" + m + " { filename = " + file + "; };\n"
                    "DefaultView view_" + m + " { handle => <-.handle_" + m +
                    "; back_col = {0,0,0}; cameras => {<-.camera_" + m +
                    "}; output => <-.picture_" + m + "; };\n";
        }
        return text;
    }

    FieldMethodsRun run(const std::string& text) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"});
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text + "$quit\n"},
            options);
        FieldMethodsRun r;
        if (!p.started()) return r;
        if (p.wait(300000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.out = kt_test::readFile(fs::path(dir_.path()) / "stdout");
        r.err = kt_test::childStderr(fs::path(dir_.path()) / "stderr");
        return r;
    }

    fs::path data_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

// Which methods draw which sample: every field method on a sample of the data it is offered
// for (structured volumes uniform, rectilinear and of bytes; planes uniform and with a hole;
// scattered points in a plane and in space, with the methods on their resampled grid).
// Which methods draw which sample: every field method on a sample of the data it is offered
// for (structured volumes uniform, rectilinear and of bytes; planes uniform and with a hole;
// scattered points in a plane and in space, with the methods on their resampled grid). A
// sample's methods come in a few parts, which run in parallel.
struct Case {
    const char* name;
    const char* sample;
    std::vector<std::string> methods;
};

// Cases print by name in test listings and failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        {"pulse_surfaces", "pulse", {"FLDBounds3D", "FLDExtface", "FLDExtline", "FLDIsosurf",
                                     "FLDIsonest", "FLDIsovolume", "FLDBrick3D", "FLDVolren"}},
        {"pulse_planes", "pulse", {"FLDContour3D", "FLDArContour3D", "FLDIsoline3D",
                                   "FLDArIsoline3D", "FLDMarker", "FLDBirdCol3D", "FLDBirdTex3D",
                                   "FLDProbe"}},
        {"swirl", "swirl", {"FLDVector3D", "FLDArVector3D", "FLDStream3D", "FLDArStream3D",
                            "FLDAdvect3D", "FLDArAdvect3D"}},
        {"cloud", "cloud", {"FLDVolren", "FLDIsosurf"}},
        {"duct", "duct", {"FLDExtface", "FLDContour3D", "FLDIsosurf", "FLDProbe", "FLDBirdCol3D"}},
        {"ripple", "ripple", {"FLDBounds2D", "FLDGraph", "FLDContour2D", "FLDIsoline2D",
                              "FLDMarker", "FLDBirdCol2D", "FLDBirdTex2D", "FLDProbe"}},
        {"annulus", "annulus", {"FLDBounds2D", "FLDGraph", "FLDContour2D", "FLDIsoline2D",
                                "FLDBirdCol2D", "FLDProbe"}},
        {"points_in_a_plane", "scat2", {"FLDScatUni2D", "FLDMarker", "FLDGraph", "FLDProbe",
                                        "FLDVector1D", "FLDBounds2D_ScatUni2D",
                                        "FLDGraph_ScatUni2D", "FLDContour2D_ScatUni2D"}},
        {"points_in_a_plane_flow", "scat2", {"FLDStream1D", "FLDAdvect1D"}},
        {"points_in_space_flow", "scat3", {"FLDStream1D", "FLDAdvect1D"}},
        {"points_in_a_plane_resampled", "scat2",
         {"FLDScatUni2D", "FLDIsoline2D_ScatUni2D", "FLDMarker_ScatUni2D",
          "FLDBirdCol2D_ScatUni2D", "FLDBirdTex2D_ScatUni2D", "FLDVector2D_ScatUni2D",
          "FLDAdvect2D_ScatUni2D", "FLDStream2D_ScatUni2D"}},
        {"points_in_space", "scat3", {"FLDScatUni3D", "FLDMarker", "FLDProbe", "FLDVector1D",
                                      "FLDBounds3D_ScatUni3D", "FLDExtface_ScatUni3D",
                                      "FLDExtline_ScatUni3D", "FLDContour3D_ScatUni3D",
                                      "FLDArContour3D_ScatUni3D"}},
        {"points_in_space_surfaces", "scat3",
         {"FLDScatUni3D", "FLDIsoline3D_ScatUni3D", "FLDArIsoline3D_ScatUni3D",
          "FLDMarker_ScatUni3D", "FLDBirdCol3D_ScatUni3D", "FLDBirdTex3D_ScatUni3D",
          "FLDIsosurf_ScatUni3D", "FLDIsonest_ScatUni3D", "FLDIsovolume_ScatUni3D"}},
        {"points_in_space_volumes_and_flow", "scat3",
         {"FLDScatUni3D", "FLDIsovoulme_ScatUni3D", "FLDVolren_ScatUni3D",
          "FLDBrick3D_ScatUni3D", "FLDVector3D_ScatUni3D", "FLDArVector3D_ScatUni3D",
          "FLDStream3D_ScatUni3D", "FLDArStream3D_ScatUni3D", "FLDAdvect3D_ScatUni3D",
          "FLDArAdvect3D_ScatUni3D"}},
        {"flow_textures_plane", "eddies", {"FLDLicTexture2D"}},
        {"flow_textures_volume", "swirl", {"FLDLicTexture3D"}},
        {"flow_textures_points_in_a_plane", "scat2", {"FLDScatUni2D", "FLDLicTexture2D_ScatUni2D"}},
        {"flow_textures_points_in_space", "scat3", {"FLDScatUni3D", "FLDLicTexture3D_ScatUni3D"}},
    };
    return c;
}

class FieldMethodsDraw : public FieldMethods, public ::testing::WithParamInterface<Case> {};

TEST_P(FieldMethodsDraw, EachMethodSwitchedOnDrawsItsField) {
    const Case& c = GetParam();
    FieldMethodsRun r = run(data_set(c.sample) + methods(c.sample, c.methods, true) + views(c.methods));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the defaults fit the data: nothing to report";
    for (const std::string& m : c.methods) {
        app_pictures::Picture p = app_pictures::read_picture(fs::path(dir_.path()) / (m + ".png"));
        ASSERT_EQ(p.width, 96) << m;
        const int drawn = p.count([](const std::array<int, 3>& px) {
            return px[0] > 8 || px[1] > 8 || px[2] > 8;
        });
        EXPECT_GT(drawn, 40) << m << " drew " << drawn << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, FieldMethodsDraw, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Off, the modules see no field: the isosurface has no surface, the resampling no grid, the
// defaults that follow the data no value. Switched on, the level lies in the middle of the
// density's range; switched off again, nothing complains.
TEST_F(FieldMethods, AMethodOffComputesNothing) {
    const std::vector<std::string> list = {"FLDIsosurf", "FLDStream3D", "FLDVolren",
                                           "FLDBirdTex3D", "FLDProbe", "FLDIsovolume_ScatUni3D",
                                           "FLDScatUni3D"};
    std::string text = data_set("pulse") + methods("pulse", list, false) +
                       "$int Keltrovacontroller.ds.FLDIsosurf.iso.out.nnodes\n"
                       "$int Keltrovacontroller.ds.FLDIsosurf.Params.level\n"
                       "$int Keltrovacontroller.ds.FLDStream3D.lines.out.nnodes\n"
                       "$int Keltrovacontroller.ds.FLDIsovolume_ScatUni3D.resample.grid.out.nnodes\n"
                       "Keltrovacontroller.ds.FLDIsosurf.do = 1;\n"
                       "$int Keltrovacontroller.ds.FLDIsosurf.Params.level\n"
                       "$int Keltrovacontroller.ds.FLDIsosurf.range.lo\n"
                       "$int Keltrovacontroller.ds.FLDIsosurf.range.hi\n"
                       "$int Keltrovacontroller.ds.FLDIsosurf.DataObject.visible\n";
    for (const std::string& m : list)
        text += "Keltrovacontroller.ds." + m + ".do = 1;\nKeltrovacontroller.ds." + m +
                ".do = 0;\n";
    text += "$int Keltrovacontroller.ds.FLDIsosurf.DataObject.visible\n";
    FieldMethodsRun r = run(text);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream out(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0], "0") << "no surface while off";
    EXPECT_EQ(lines[1], "") << "no level taken from the data while off";
    EXPECT_EQ(lines[2], "0") << "no streamlines while off";
    EXPECT_EQ(lines[3], "") << "no resampled grid while off";
    const double level = std::stod(lines[4]), lo = std::stod(lines[5]), hi = std::stod(lines[6]);
    EXPECT_LT(lo, hi);
    EXPECT_NEAR(level, 0.5 * (lo + hi), 1e-6 * (hi - lo));
    EXPECT_EQ(lines[7], "1");
    EXPECT_EQ(lines[8], "0");
}

// The pixels of a method's picture that are not the black background.
int drawn_pixels(const fs::path& file) {
    const app_pictures::Picture p = app_pictures::read_picture(file);
    if (p.width != 96) return -1;
    return p.count([](const std::array<int, 3>& px) { return px[0] > 8 || px[1] > 8 || px[2] > 8; });
}

// A flow with a value it carries (the swirl: vx, vy, vz and a density blob): the surfaces start
// at the density, whose middle level is a ball, not at vx, whose middle level is the plane
// y = 0, edge on from the front where a data set opens. Data without a flow keep their first
// component.
TEST_F(FieldMethods, SurfacesOfAFlowStartAtWhatItCarriesAndShowFromTheFront) {
    const std::vector<std::string> list = {"FLDIsosurf", "FLDIsonest"};
    FieldMethodsRun r = run(data_set("swirl") + methods("swirl", list, true) + views(list, true) +
                            "$int Keltrovacontroller.ds.FLDIsosurf.Params.component\n"
                            "$int Keltrovacontroller.ds.FLDIsonest.Params.component\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "3\n3\n");
    for (const std::string& m : list) {
        const int drawn = drawn_pixels(fs::path(dir_.path()) / (m + ".png"));
        // The ball fills a good part of the 96 x 72 view; the plane edge on is a line at most.
        EXPECT_GT(drawn, 600) << m << " drew " << drawn << " pixels";
    }
    r = run(data_set("pulse") + methods("pulse", {"FLDIsosurf"}, false) +
            "$int Keltrovacontroller.ds.FLDIsosurf.Params.component\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
}

// LIC texture switched off takes its picture away without a word, and the program ends well.
TEST_F(FieldMethods, LicTextureSwitchedOffSaysNothing) {
    FieldMethodsRun r = run(data_set("swirl") + methods("swirl", {"FLDLicTexture3D"}, true) +
                            views({"FLDLicTexture3D"}) +
                            "Keltrovacontroller.ds.FLDLicTexture3D.do = 0;\n"
                            "$int Keltrovacontroller.ds.FLDLicTexture3D.DataObject.visible\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(drawn_pixels(fs::path(dir_.path()) / "FLDLicTexture3D.png"), 0);
}

// Bands switched on after the network is built take the colour map's range from their data as
// bands switched on from the start do: one colour per band, not one colour for all.
TEST_F(FieldMethods, BandsSwitchedOnLaterAreColouredByTheirData) {
    const std::vector<std::pair<std::string, std::string>> list = {{"pulse", "FLDContour3D"},
                                                                   {"ripple", "FLDContour2D"}};
    for (const auto& [sample, method] : list) {
        std::string text = data_set(sample) + methods(sample, {method}, false) + views({method}) +
                           "Keltrovacontroller.ds." + method + ".do = 1;\n";
        FieldMethodsRun r = run(text);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        app_pictures::Picture p = app_pictures::read_picture(fs::path(dir_.path()) / (method + ".png"));
        ASSERT_EQ(p.width, 96) << method;
        std::map<std::array<int, 3>, int> colours;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::array<int, 3> px = p.rgb(x, y);
                if (px[0] > 8 || px[1] > 8 || px[2] > 8) ++colours[px];
            }
        int bands = 0;
        for (const auto& [colour, pixels] : colours) bands += pixels >= 8 ? 1 : 0;
        EXPECT_GE(bands, 4) << sample << " " << method << ": " << colours.size() << " colours";
    }
}

// A method joins the viewer of the application that reads its data set: with two applications
// open, each viewer holds the methods of its own data set and no other's.
TEST_F(FieldMethods, AMethodJoinsTheViewerOfItsDataSetsApplication) {
    const std::string file = quoted((data_ / "pulse.fld").string());
    std::string text =
        "Keltrovacontroller { UI { group MethodBar { UIpanel panel; }; "
        "group ControlPanel { UIpanel panel; }; }; };\n";
    for (const char* appl : {"Keltrova", "Other"})
        text += std::string("Keltrova.Keltrova ") + appl +
                " { Keltrova.KTviewer3D KTviewer { viewer_params { visible = 0; }; };\n"
                "Keltrova.KTfieldReader pulse { module = \"builtin\"; data_type = \"field\"; "
                "filename = " + file + "; }; };\n";
    text += "Keltrovacontroller { macro ds { group &fld_in => Keltrova.pulse.out;\n"
            "Keltrova.field_cmdtools.FLDBounds3D FLDBounds3D; };\n"
            "macro ds2 { group &fld_in => Other.pulse.out;\n"
            "Keltrova.field_cmdtools.FLDBounds3D FLDBounds3D;\n"
            "Keltrova.field_cmdtools.FLDIsosurf FLDIsosurf; }; };\n"
            "int in_first => array_size(Keltrova.KTviewer.method_objs);\n"
            "int in_other => array_size(Other.KTviewer.method_objs);\n"
            "$int in_first\n$int in_other\n";
    FieldMethodsRun r = run(text);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "1\n2\n");
}

}  // namespace field_methods_test
