// The stress-glyph methods run headless the way the network builder lays them out: a data set's
// macro holding "fld_in" and the method modules, switched on. On a tensor (the sample plate
// with a hole, scattered points with six stress components, unstructured cells with a node or a
// cell tensor) each draws its glyphs; on data without one it says so once and goes off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/support/test_support.h"

namespace stress_methods_test {

namespace fs = std::filesystem;

// Holds what one headless run left behind. A run that did not start, or that was stopped after the
// time limit, keeps code at -1 and both texts empty, so a check for an expected exit code of 0 or
// 1 fails on it.
struct StressRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Points scattered in a cube with a uniaxial stress along x growing with x, and some shear.
std::string stressed_points() {
    // The coordinates and the six components each get their own stream, because one pass over the
    // points fills them all, while the script needs each as a separate complete list.
    std::ostringstream v, coords;
    std::vector<std::ostringstream> comps(6);
    // Every value with a decimal point, so that all six components are read as floats.
    for (auto& c : comps) c << std::showpoint;
    const int n = 5;
    int count = 0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i, ++count) {
                // The offset along x is 0, 0.07, 0.14, 0.21 or 0.28, less than the 0.5 spacing, so
                // points in a row keep their order and never coincide. For i = 1, j = k = 0 it is
                // 0.07 * (7 % 5) = 0.14, which gives x = 0.64 and a first component of 1.64.
                const double x = i * 0.5 + 0.07 * ((i * 7 + j * 3 + k) % 5), y = j * 0.5,
                             z = k * 0.5;
                coords << (count ? "," : "") << x << "," << y << "," << z;
                // The table is of doubles, so the plain 0 also goes through the streams' showpoint
                // setting and comes out as 0.00000.
                const double t[6] = {1 + x, 0.2, -0.3, 0.4 * y, 0, 0.1 * z};
                for (int c = 0; c < 6; ++c) comps[c] << (count ? "," : "") << t[c];
            }
    // This has to follow the loops: dims takes the final count, 5 * 5 * 5 = 125, which must match
    // the length of every value list.
    v << "group pts { Field_Struct out { ndim = 1; dims = {" << count
      << "}; nspace = 3; coordinates { values = {" << coords.str() << "}; }; nnode_data = 6;";
    // The tensor is given as six scalar node data components, not as one component of vector
    // length 6.
    for (int c = 0; c < 6; ++c)
        v << " node_data[" << c << "] { veclen = 1; values = {" << comps[c].str() << "}; };";
    v << " }; };\n";
    return v.str();
}

// A block of 3 x 3 x 3 nodes in hexahedra with the tensor both as node data and as cell data.
std::string tensor_ucd() {
    std::ostringstream nodes, cells, nd, cd;
    const int m = 3;
    // Numbers start at 1 with i running fastest, the same order in which the loops below write the
    // nodes. With m = 3, id(0, 0, 1) is 1 + 3 * 3 = 10.
    auto id = [&](int i, int j, int k) { return 1 + i + m * (j + m * k); };
    int n = 0, c = 0;
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                ++n;
                nodes << n << " " << i << " " << j << " " << k << "\n";
                // After the node number come six values; the last two are the literal zeros.
                nd << n << " " << 1 + i << " " << -0.5 << " " << 0.2 * k << " " << 0.3 * j
                   << " 0 0\n";
            }
    for (int k = 0; k + 1 < m; ++k)
        for (int j = 0; j + 1 < m; ++j)
            for (int i = 0; i + 1 < m; ++i) {
                ++c;
                // The upper face (k + 1) is listed first, then the lower one, both in the same
                // turning direction. The first cell reads 10 11 14 13 1 2 5 4.
                cells << c << " 1 hex " << id(i, j, k + 1) << " " << id(i + 1, j, k + 1) << " "
                      << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1) << " " << id(i, j, k)
                      << " " << id(i + 1, j, k) << " " << id(i + 1, j + 1, k) << " "
                      << id(i, j + 1, k) << "\n";
                // The first c is the cell's number and the second is its first stress component,
                // so that component runs from 1 to 8 over the block.
                cd << c << " " << c << " 1 0 0.5 0 0\n";
            }
    std::ostringstream f;
    // The header needs the final counts, so the parts are joined only now: 27 nodes, 8 cells, then
    // 6 values per node, 6 per cell and none for the model. Each "1 6" line declares one component
    // of six values.
    f << "# a stressed block\n"
      << n << " " << c << " 6 6 0\n"
      << nodes.str() << cells.str() << "1 6\nstress, Pa\n"
      << nd.str() << "1 6\nstress, Pa\n"
      << cd.str();
    return f.str();
}

class StressMethods : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable is checked before a path is built from it, since a null pointer can't
        // become a path. A fatal failure here also keeps the test body from running.
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        data_ = fs::path(v).parent_path() / "examples" / "data";
        ASSERT_TRUE(fs::exists(data_ / "plate_hole.fld"));
        kt_test::writeFile(fs::path(dir_.path()) / "block.inp", tensor_ucd());
    }

    static std::string controller() {
        return "Keltrovacontroller { UI { group MethodBar { UIpanel panel; }; "
               "group ControlPanel { UIpanel panel; }; }; };\n";
    }
    std::string field_reader(const std::string& name, const std::string& file) const {
        return "Keltrova.KTfieldReader " + name +
               " { module = \"builtin\"; data_type = \"field\"; filename = \"" +
               (data_ / file).string() + "\"; };\n";
    }
    std::string ucd_reader() const {
        return "Keltrova.KTucdReader block { module = \"builtin\"; data_type = \"ucd\"; "
               "filename = \"" +
               (fs::path(dir_.path()) / "block.inp").string() + "\"; };\n";
    }
    // The data set's macro with the methods of one library, all switched on.
    static std::string methods(const std::string& source, const std::string& library,
                               const std::vector<std::string>& list,
                               const std::string& extra = "") {
        // Each module instance takes its method's own name, which is how views() and the tests'
        // $int lines find it under Keltrovacontroller.ds. The extra text goes into every method of
        // the list.
        std::string text = "Keltrovacontroller { macro ds { group &fld_in => " + source + ".out;\n";
        for (const std::string& m : list)
            text += "Keltrova." + library + "." + m + " " + m + " { do = 1; " + extra + "};\n";
        return text + "}; };\n";
    }
    // One small view per method from above, writing <method>.png.
    std::string views(const std::vector<std::string>& list) const {
        std::string text;
        for (const std::string& m : list) {
            const std::string file = (fs::path(dir_.path()) / (m + ".png")).string();
            // All object names end in the method's name, so several views can stand in one script
            // without clashing. The black background and the width of 96 are what expect_drawn()
            // relies on.
            text += "GDM.DefaultObject top_" + m + " { objects => {Keltrovacontroller.ds." + m +
                    ".obj}; };\nGDM.DefaultCamera camera_" + m + " { objects => {<-.top_" + m +
                    "}; auto_norm = 1; };\nGDM.DefaultHandle handle_" + m +
                    " { width = 96; height = 72; };\nGDM.DefaultFileOutput picture_" + m +
                    " { filename = \"" + file + "\"; };\nDefaultView view_" + m +
                    " { handle => <-.handle_" + m + "; back_col = {0,0,0}; cameras => {<-.camera_" +
                    m + "}; output => <-.picture_" + m + "; };\n";
        }
        return text;
    }

    StressRun run(const std::string& text) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        // The registry gets a temporary folder of its own, so a run does not depend on the user's
        // settings.
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"});
        // The closing $quit ends the program once the script is through; without it the wait below
        // could run to its limit of five minutes.
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text + "$quit\n"},
            options);
        StressRun r;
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

    void expect_drawn(const std::vector<std::string>& list) {
        for (const std::string& m : list) {
            const app_pictures::Picture p =
                app_pictures::read_picture(fs::path(dir_.path()) / (m + ".png"));
            // A fatal failure leaves only this helper: the remaining pictures go unchecked, but
            // the calling test carries on.
            ASSERT_EQ(p.width, 96) << m;
            // A pixel counts as drawn when at least one channel is above 8, which leaves out the
            // black background. More than 40 of the 96 * 72 = 6912 pixels must pass.
            const int drawn = p.count(
                [](const std::array<int, 3>& px) { return px[0] > 8 || px[1] > 8 || px[2] > 8; });
            EXPECT_GT(drawn, 40) << m << " drew " << drawn << " pixels";
        }
    }

    fs::path data_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

// The name labels failures and also selects the expected node count; extra is script text set
// inside the method.
struct GlyphKind {
    const char* name;
    const char* extra;
};

TEST_F(StressMethods, ThePlateWithAHoleShowsThreeTimesTheFarStressAtTheHole) {
    for (const GlyphKind& kind :
         {GlyphKind{"diamonds", ""}, GlyphKind{"arrows", "Params { glyph_type = 1; }; "}}) {
        const std::vector<std::string> list = {"FLDpsGlyph3D"};
        const StressRun r = run(controller() + field_reader("plate", "plate_hole.fld") +
                                methods("plate", "field_cmdtools", list, kind.extra) + views(list) +
                                "$int Keltrovacontroller.ds.FLDpsGlyph3D.principal.MaxPstress\n"
                                "$int Keltrovacontroller.ds.FLDpsGlyph3D.principal.minPstress\n"
                                "$int Keltrovacontroller.ds.FLDpsGlyph3D.glyphs.fld_out.nnodes\n");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "") << kind.name;
        std::istringstream out(r.out);
        double hi = 0, lo = 0;
        long nodes = 0;
        // The values arrive in the order of the $int lines above, so the two must be changed
        // together.
        out >> hi >> lo >> nodes;
        // For a plate pulled with a stress of 1, the known solution at a round hole is 3 at its
        // sides and -1 at the ends facing the pull.
        EXPECT_NEAR(hi, 3.0, 0.01) << kind.name;
        EXPECT_NEAR(lo, -1.0, 0.01) << kind.name;
        // The count tells the glyph shapes apart: 410 * 18 = 7380 nodes for arrows, 410 * 6 = 2460
        // for diamonds. The name is made a std::string because comparing two char pointers would
        // compare addresses.
        EXPECT_EQ(nodes, std::string(kind.name) == "arrows" ? 410 * 18 : 410 * 6);
        expect_drawn(list);
    }
}

TEST_F(StressMethods, ScatteredPointsResampledAndUnstructuredCellsDrawTheirGlyphs) {
    const std::vector<std::string> fld = {"FLDScatUni3D", "FLDpsGlyph3D", "FLDpsGlyph3D_ScatUni3D"};
    const std::vector<std::string> ucd = {"UCDpsGlyph3D", "UCDpsGlyph3D_CellToNode3D"};
    StressRun r =
        run(controller() + stressed_points() + methods("pts", "field_cmdtools", fld) + views(fld));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // FLDScatUni3D is switched on and gets a view too, but its picture is not checked.
    expect_drawn({"FLDpsGlyph3D", "FLDpsGlyph3D_ScatUni3D"});
    r = run(controller() + ucd_reader() + methods("block", "ucd_cmdtools", ucd) + views(ucd));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_drawn(ucd);
}

TEST_F(StressMethods, DataWithoutATensorIsToldOnceAndTheMethodGoesOff) {
    const StressRun r = run(controller() + field_reader("pulse", "pulse.fld") +
                            methods("pulse", "field_cmdtools", {"FLDpsGlyph3D"}) +
                            "$int Keltrovacontroller.ds.FLDpsGlyph3D.do\n");
    // A headless run that reported an error ends with 1.
    ASSERT_EQ(r.code, 1) << r.err;
    // Comparing the whole error text, not searching in it, is what proves that the message came
    // exactly once and alone.
    EXPECT_EQ(r.err, "keltrova: error: Stress glyphs: the data set ds has no tensor data\n");
    // The script set do to 1, so a printed 0 shows that the method switched itself off.
    EXPECT_EQ(r.out, "0\n");
}

}  // namespace stress_methods_test
