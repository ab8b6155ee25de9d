// Colour maps saved to text files and loaded back, files that are no colour map, and presets.
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <functional>

#include "platform/om/omx.h"
#include "src/cmap/cmap_classes.h"
#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;

// Three points: blue at 0, green in the middle, red at 255.
constexpr const char kMesh[] = R"(
CMAP_EDTR.ColorMapMesh pm {
   nnodes = 3;
   coordinates { values = {0.0, 1.0, 127.5, 0.5, 255.0, 1.0}; };
   node_data[0] { values = {0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0}; };
};
)";

// The exact text expected for kMesh with the range 0 to 1000.5. The first line writes its numbers
// in short form, while the point lines hold x, y, red, green and blue with six decimals each.
constexpr const char kSaved[] =
    "3 0 1000.5\n"
    "0.000000 1.000000 0.000000 0.000000 1.000000\n"
    "127.500000 0.500000 0.000000 1.000000 0.000000\n"
    "255.000000 1.000000 1.000000 0.000000 0.000000\n";

// Builds the mesh pm and a save/load object s that works on it. Tests name a file, fire a trigger,
// then read the result back from pm, s or the file itself.
class ColourMapFileTest : public CmapTest {
  protected:
    void SetUp() override {
        CmapTest::SetUp();
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(parse(kMesh));
        // The reference ties s to pm itself, so a load shows up in pm and a change to pm is what
        // the next save sees.
        ASSERT_TRUE(parse("CMAP_EDTR.modSaveLoadColorMap s { &point_mesh => pm; min = 0.0; max = 1000.5; };"));
    }
    // ASSERT_TRUE in a helper returns from the helper only: the test is marked as failed but
    // carries on after the call.
    void set_name(const std::string& name) { ASSERT_TRUE(parse("s.filename = \"" + name + "\";")); }
    // Save and load share one rising counter, so each call gives its trigger a number it has not
    // held before in the test. Repeating a number would leave the value unchanged.
    void save() { ASSERT_TRUE(parse("s.save_trigger = " + std::to_string(++trigger_) + ";")); }
    void load() { ASSERT_TRUE(parse("s.load_trigger = " + std::to_string(++trigger_) + ";")); }
    std::vector<double> xy() { return array("pm.coordinates.values"); }
    std::vector<double> rgb() { return array("pm.node_data[0].values"); }
    // Binary mode keeps the line ends as given. The stream is a temporary, so the file is closed
    // by the end of the statement and complete before a load reads it.
    void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    kt_test::TempDir dir_;
    int trigger_ = 0;
};

TEST_F(ColourMapFileTest, SavedFileHasTheCountTheRangeAndOnePointPerLine) {
    const std::string path = dir_ / "map.txt";
    set_name(path);
    save();
    EXPECT_EQ(kt_test::readFile(path), kSaved);
}

TEST_F(ColourMapFileTest, SaveThenLoadGivesTheSamePoints) {
    const std::string path = dir_ / "map.txt";
    set_name(path);
    save();
    const std::vector<double> xy0 = xy(), rgb0 = rgb();
    // Count, coordinates and range are all overwritten, so a load that did nothing, or restored
    // only some of them, could not pass.
    ASSERT_TRUE(parse("pm { nnodes = 1; coordinates { values = {9.0, 9.0}; }; }; s { min = 5.0; max = 6.0; };"));
    load();
    EXPECT_EQ(integer("pm.nnodes"), 3);
    EXPECT_EQ(xy(), xy0);
    EXPECT_EQ(rgb(), rgb0);
    EXPECT_EQ(point_cells("pm"), (std::vector<double>{0, 1, 2})) << "every loaded point can be picked";
    EXPECT_EQ(real("s.min"), 0.0);
    EXPECT_EQ(real("s.max"), 1000.5);
    EXPECT_EQ(integer("s.regen"), 1);
}

TEST_F(ColourMapFileTest, RangeIsSavedToTenDigitsAndReadInSinglePrecision) {
    const std::string path = dir_ / "map.txt";
    set_name(path);
    ASSERT_TRUE(parse("s.min = 0.1234567890123;"));
    save();
    // Ten significant digits of 0.1234567890123 are 0.1234567890, written without the trailing
    // zero. The 14 characters cover the count, the minimum and the space after each.
    EXPECT_EQ(kt_test::readFile(path).substr(0, 14), "3 0.123456789 ");
    load();
    // The expected value is the nearest float widened to double. The double 0.123456789 differs
    // from it, so the f suffix matters in this exact comparison.
    EXPECT_EQ(real("s.min"), static_cast<double>(0.123456789f));
}

TEST_F(ColourMapFileTest, RescaleKeepsTheRange) {
    const std::string path = dir_ / "map.txt";
    // The file's range, -5 to 5, differs from the 0 to 1000.5 set in SetUp, so the checks below
    // can tell which one was kept.
    write(path, "2 -5 5\n0 0 1 1 1\n255 1 0 0 0\n");
    set_name(path);
    ASSERT_TRUE(parse("s.rescale = 1;"));
    load();
    EXPECT_EQ(integer("pm.nnodes"), 2);
    EXPECT_EQ(point_cells("pm"), (std::vector<double>{0, 1}));
    EXPECT_EQ(real("s.min"), 0.0);
    EXPECT_EQ(real("s.max"), 1000.5);
    EXPECT_EQ(integer("s.regen"), 1);
}

TEST_F(ColourMapFileTest, ARefusedSaveLeavesTheOldFile) {
    struct Case {
        const char* what;
        const char* change;
    };
    const Case cases[] = {
        {"no file name", "s.filename = \"\";"},
        {"colours of four components", "pm.node_data[0].veclen = 4;"},
        {"no colours at all", "pm.nnode_data = 0;"},
    };
    const std::string path = dir_ / "old.txt";
    for (const Case& c : cases) {
        write(path, "old contents\n");
        set_name(path);
        // The change comes after set_name because the first case clears the name, which set_name
        // would otherwise put back.
        ASSERT_TRUE(parse(c.change)) << c.what;
        save();
        EXPECT_EQ(kt_test::readFile(path), "old contents\n") << c.what;
        // The change has spoiled the mesh or s, so both are rebuilt; otherwise a later refusal
        // could come from an earlier case's change.
        kt_test::destroyInstances();
        ASSERT_TRUE(parse(kMesh)) << c.what;
        ASSERT_TRUE(parse("CMAP_EDTR.modSaveLoadColorMap s { &point_mesh => pm; };")) << c.what;
    }
}

// A value that is not a finite number would be saved as a word no load takes back: the save is
// refused with one line naming the value, and the file that was there is kept.
TEST_F(ColourMapFileTest, ASaveOfAValueThatIsNoFiniteNumberKeepsTheFile) {
    // One value of an array of the mesh, in place (what a computation may leave there).
    auto set_float = [this](const char* path, int64_t i, float v) {
        float* p = nullptr;
        int64_t n = 0;
        ASSERT_EQ(OMget_array_sz_n(obj(path), DTYPE_FLOAT, &p, &n, OM_GET_ARRAY_WR), 1);
        ASSERT_LT(i, n);
        p[i] = v;
        ARRfree(p);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* said;
    };
    // The indexes are flat. Coordinates come in pairs, so index 2 is the x of point 1; colours
    // come in threes, so index 8 = 2 * 3 + 2 is the blue of point 2. Points are counted from 0, as
    // in the messages.
    const Case cases[] = {
        {"minimum", [&] { ASSERT_EQ(OMset_real_val(obj("s.min"), -HUGE_VAL), 1); },
         "the minimum of its range is -inf, not a finite number"},
        {"maximum", [&] { ASSERT_EQ(OMset_real_val(obj("s.max"), std::nan("")), 1); },
         "the maximum of its range is nan, not a finite number"},
        {"x", [&] { set_float("pm.coordinates.values", 2, INFINITY); },
         "the x of point 1 is inf, not a finite number"},
        {"blue", [&] { set_float("pm.node_data[0].values", 8, -INFINITY); },
         "the blue of point 2 is -inf, not a finite number"},
    };
    const std::string path = dir_ / "old.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(path, "old contents\n");
        set_name(path);
        c.change();
        // Capturing starts after the change, so the single record expected below has to come from
        // the save.
        kt_test::Capture cap;
        save();
        EXPECT_EQ(kt_test::readFile(path), "old contents\n");
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_EQ(cap.records()[0].text, "cannot write \"" + path + "\": " + c.said);
        kt_test::destroyInstances();
        ASSERT_TRUE(parse(kMesh));
        ASSERT_TRUE(parse("CMAP_EDTR.modSaveLoadColorMap s { &point_mesh => pm; min = 0.0; max = 1000.5; };"));
    }
}

TEST_F(ColourMapFileTest, SavingToAPipeIsRefusedAtOnce) {
    const std::string fifo = dir_ / "fifo";
    // Opening a pipe for writing normally waits until a reader opens it. Nothing reads this one,
    // so a save that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    set_name(fifo);
    kt_test::Capture cap;
    save();
    EXPECT_NE(cap.text().find("cannot write \"" + fifo + "\""), std::string::npos) << cap.text();
}

TEST_F(ColourMapFileTest, AFileThatIsNoColourMapChangesNothing) {
    struct Case {
        const char* what;
        std::string text;  // empty: the file is not made
        const char* message;
    };
    const Case cases[] = {
        {"negative count", "-3 0 1\n0 0 0 0 0\n", "is no colour map: it gives -3 points"},
        {"zero count", "0 0 1\n", "is no colour map: it gives 0 points"},
        {"huge count", "999999999999999 0 1\n0 0 0 0 0\n1 1 1 1 1\n", "ends after 2 of its 999999999999999 points"},
        {"count beyond 64 bits", "99999999999999999999999 0 1\n0 0 0 0 0\n", "ends after 1 of its"},
        {"fewer lines than points", "3 0 1\n0 0 0 0 0\n1 1 1 1 1\n", "ends after 2 of its 3 points"},
        {"a short line", "2 0 1\n0 0 0 0 0\n1 1 1\n", "line 3 does not hold the five numbers of a point"},
        {"no range", "2\n0 0 0 0 0\n1 1 1 1 1\n", "is no colour map: its first line is not a point count"},
        {"an empty file", "", "is no colour map: its first line is not a point count"},
        {"missing file", "-", "cannot read"},
        {"a range of no number", "2 nan 1\n0 0 0 0 0\n1 1 1 1 1\n",
         "the minimum of its range (line 1) is nan, not a finite number"},
        {"an infinite range", "2 0 inf\n0 0 0 0 0\n1 1 1 1 1\n",
         "the maximum of its range (line 1) is inf, not a finite number"},
        {"a point of no number", "2 0 1\n0 0 0 0 0\n1 1 -nan 1 1\n",
         "the red of line 3 is -nan, not a finite number"},
        {"a value beyond a float", "2 0 1\n1e39 0 0 0 0\n1 1 1 1 1\n",
         "the x of line 2 is inf, not a finite number"},
    };
    for (const Case& c : cases) {
        // Each case has a file name of its own, so the missing file cannot be met by one an
        // earlier case wrote.
        const std::string path = dir_ / (std::string(c.what) + ".map");
        // Only the text "-" leaves the file unmade. An empty text still creates an empty file,
        // which is a separate case with a different message.
        if (c.text != "-") write(path, c.text);
        set_name(path);
        // The objects are not rebuilt between cases: each refused load must leave them as they
        // were, so the next case starts from the same state.
        const std::vector<double> xy0 = xy(), rgb0 = rgb();
        kt_test::Capture cap;
        load();
        EXPECT_EQ(integer("pm.nnodes"), 3) << c.what;
        EXPECT_EQ(xy(), xy0) << c.what;
        EXPECT_EQ(rgb(), rgb0) << c.what;
        EXPECT_EQ(real("s.min"), 0.0) << c.what;
        // No load in this test succeeds, so regen must stay 0; a successful load sets it to 1.
        EXPECT_EQ(integer("s.regen"), 0) << c.what;
        const std::string text = cap.text();
        EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}

TEST_F(ColourMapFileTest, LoadingAPipeIsRefusedAtOnce) {
    const std::string fifo = dir_ / "fifo";
    // Opening a pipe for reading normally waits for a writer, and none exists here, so the load
    // has to refuse before such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    set_name(fifo);
    kt_test::Capture cap;
    load();
    EXPECT_NE(cap.text().find("cannot read \"" + fifo + "\""), std::string::npos) << cap.text();
    EXPECT_EQ(integer("pm.nnodes"), 3);
}

// ---- presets ----

class PresetTest : public CmapTest {
  protected:
    // The preset object p works on pm through a reference; setting p.preset is enough to rewrite
    // the mesh, with no separate trigger.
    void SetUp() override {
        CmapTest::SetUp();
        ASSERT_TRUE(parse(kMesh));
        ASSERT_TRUE(parse("CMAP_EDTR.preset_load p { &point_mesh => pm; };"));
    }
    std::vector<double> xy() { return array("pm.coordinates.values"); }
};

TEST_F(PresetTest, PresetPointsSpanTheMapsXRange) {
    // The largest x is at the middle point, so the range 2 to 6 has to come from all the points,
    // not from the first and last.
    ASSERT_TRUE(parse("pm.coordinates.values = {2.0, 0.0, 6.0, 0.0, 3.0, 0.0};"));
    ASSERT_TRUE(parse("p.preset = {0.0, 0.25, 1.0, 1.0, 1.0,  0.75, 1.0, 0.5, 0.0, 0.25,  9.0};"));
    EXPECT_EQ(integer("pm.nnodes"), 2);  // the eleventh float is dropped
    EXPECT_EQ(point_cells("pm"), (std::vector<double>{0, 1}));
    // Each preset point is five floats: position, y, red, green and blue. Positions 0 to 1 are
    // spread over the old x range, so 0.75 becomes 2 + 0.75 * (6 - 2) = 5.
    EXPECT_EQ(xy(), (std::vector<double>{2.0, 0.25, 5.0, 1.0}));
    EXPECT_EQ(array("pm.node_data[0].values"), (std::vector<double>{1.0, 1.0, 1.0, 0.5, 0.0, 0.25}));
}

TEST_F(PresetTest, RunningAgainWithoutANewPresetRewritesNothing) {
    ASSERT_TRUE(parse("p.preset = {0.0, 0.0, 0.0, 0.0, 0.0,  1.0, 1.0, 1.0, 1.0, 1.0};"));
    ASSERT_EQ(integer("pm.nnodes"), 2);
    // These hand-made coordinates differ from the preset's, so a second application would show
    // both in the values and in the sequence number.
    ASSERT_TRUE(parse("pm.coordinates.values = {7.0, 7.0, 8.0, 8.0};"));
    const int seq = OMget_obj_seq(obj("pm"), OMnull_obj, 3);
    OMXgroup* g = OMret_omx_ptr(obj("p"), 0);
    ASSERT_NE(g, nullptr);
    // The stub is called directly because setting p.preset again would supply a new preset. It
    // returns 1 even though it writes nothing.
    EXPECT_EQ(ColorMap_preset_load__load__stub(g, OM_EVENT_VALUE, INT_MAX), 1);
    EXPECT_EQ(OMget_obj_seq(obj("pm"), OMnull_obj, 3), seq);
    EXPECT_EQ(xy(), (std::vector<double>{7.0, 7.0, 8.0, 8.0}));
}

TEST_F(PresetTest, AnEmptyMapTakesTheFullRange) {
    ASSERT_TRUE(parse("pm.nnodes = 0;"));
    ASSERT_TRUE(parse("p.preset = {0.0, 0.0, 0.0, 0.0, 0.0,  1.0, 1.0, 1.0, 1.0, 1.0};"));
    // With no points there is no x range to keep, so positions 0 and 1 land on 0 and 255.
    EXPECT_EQ(xy(), (std::vector<double>{0.0, 0.0, 255.0, 1.0}));
}


// ---- the binding classes ----

TEST_F(ColourMapFileTest, BindingClassesAnswerForTheirOwnNamesAndTheirParts) {
    OMXgroup* g = OMret_omx_ptr(obj("s"), 0);
    ASSERT_NE(g, nullptr);
    // class_cast picks the object by class name and gives null for a name it does not answer to,
    // so the pointer is checked before use.
    auto* s = static_cast<modSaveLoadColorMap*>(g->class_cast("modSaveLoadColorMap"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->type_name(), "CMAP_EDTR.modSaveLoadColorMap");
    EXPECT_STREQ(s->point_mesh.type_name(), "CMAP_EDTR.modSaveLoadColorMap.point_mesh");
    struct Case {
        const char* name;
        bool answers;
    };
    // The mesh part answers to its own name and to the general mesh names, but not to its owner's.
    // The cut and lengthened names show that the whole name must match.
    const Case cases[] = {
        {"modSaveLoadColorMap_point_mesh", true}, {"FLD_Mesh", true}, {"FLD_Grid", true},
        {"FLD_Node_Data", true}, {"modSaveLoadColorMap", false}, {"modSaveLoadColorMap_point_mes", false},
        {"modSaveLoadColorMap_point_meshes", false},
    };
    for (const Case& c : cases) EXPECT_EQ(s->point_mesh.class_cast(c.name) != nullptr, c.answers) << c.name;
    // A stub handed another class's object does nothing.
    EXPECT_EQ(ColorMap_preset_load__load__stub(g, OM_EVENT_VALUE, 0), 0);
    EXPECT_EQ(modMakeDmap__update__stub(nullptr, OM_EVENT_VALUE, 0), 0);

    // This p has no mesh connected; the class and type names can be asked for without one.
    ASSERT_TRUE(parse("CMAP_EDTR.preset_load p;"));
    OMXgroup* pg = OMret_omx_ptr(obj("p"), 0);
    ASSERT_NE(pg, nullptr);
    // The cast uses the C++ class name, while type_name gives the V name, and for this class the
    // two differ.
    auto* p = static_cast<ColorMap_preset_load*>(pg->class_cast("ColorMap_preset_load"));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->type_name(), "CMAP_EDTR.preset_load");
    EXPECT_STREQ(p->point_mesh.type_name(), "CMAP_EDTR.preset_load.point_mesh");
}

}  // namespace
