// The mesh point editor: the highlight of a pick, dragging it, writing the moved vertices back
// and removing vertices and cells with the field's node data, cell data and connectivity kept
// in step.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/roi/roi_test_util.h"

namespace {

using evt_test::Drawn;
using evt_test::drawn;
using roi_test::connect_of;
using roi_test::coords_of;
using roi_test::set_of;
using roi_test::set_types;
using roi_test::XY;

// Tests fill this by position as vertex, connection, cell, set, so {2, 0, 1, 0} means vertex 2 and
// cell 1 of set 0. For a polyline the cell is the segment within it, where segment 1 joins its
// nodes 1 and 2. Reordering the members would silently change every pick below.
struct Pick {
    int64_t vert = 0;
    int64_t conn = 0;
    int64_t cell = 0;
    int set = 0;
};

// The camera shows nothing and the picks carry identity matrices: a field's x and y are device
// coordinates, shown in a 100 x 100 window (device 0, 0 at pixel 50, 50).
class MeshEditor : public roi_test::RoiTest {
  protected:
    // The tests that loop over cases also call this by hand after TearDown(), so whatever a case
    // needs fresh has to be made here and not in the constructor.
    void SetUp() override {
        RoiTest::SetUp();
        v_ = view("v", 100, 100);
        bound_camera(v_, "cam", 100, 100);
        picked_ = object("po", nullptr, nullptr);
    }
    // The pointer is dropped before the base takes the scene down, so nothing can reach the object
    // through it afterwards.
    void TearDown() override {
        picked_ = nullptr;
        RoiTest::TearDown();
    }
    // One node-data component: 10 x the node's index, so that values show where they moved.
    static void node_values(const std::string& field, int64_t n) {
        std::vector<float> v;
        for (int64_t i = 0; i < n; ++i) v.push_back(10.0f * static_cast<float>(i));
        const OMobj_id f = obj(field);
        // An ASSERT in a helper ends only the helper, not the test that called it. A failure here
        // is still recorded, but the test body runs on.
        ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        ASSERT_EQ(FLDset_node_data_comp(f, 0, 1, "tag", ""), 1);
        // The values are copied because v goes out of scope when this helper returns.
        ASSERT_EQ(FLDset_node_data(f, 0, v.data(), DTYPE_FLOAT, n, OM_SET_ARRAY_COPY), 1);
    }
    // Returns an empty vector when the read fails or gives no array, so a comparison with expected
    // values fails without touching a null pointer. The array is released once its values are
    // copied out.
    static std::vector<float> node_values_of(const std::string& field) {
        int type = DTYPE_FLOAT;
        float* p = nullptr;
        int64_t size = 0;
        std::vector<float> out;
        if (FLDget_node_data(obj(field), 0, &type, &p, &size, OM_GET_ARRAY_RD) == 1 && p) {
            out.assign(p, p + size);
            ARRfree(p);
        }
        return out;
    }
    void pick(const std::string& field, const Pick& p) {
        GDpick_info* info = picked_->pick_info;
        ASSERT_NE(info, nullptr);
        // The earlier array is freed and replaced, so a field can be picked again without a leak.
        // The new one must come from the C allocator to match this free, and calloc leaves the
        // members not set below at zero.
        std::free(info->picks);
        info->picks = static_cast<GDpick_data*>(std::calloc(1, sizeof(GDpick_data)));
        info->npicked = 1;
        GDpick_data& d = info->picks[0];
        d.vert_index = p.vert;
        d.conn_index = p.conn;
        d.cell_index = p.cell;
        d.field = obj(field);
        // The set number is resolved to an object here, so the field and its cell sets must exist
        // before pick() is called.
        d.cell_set = set_of(obj(field), p.set);
        MATmat4_identity(info->objxform);
        MATmat4_identity(info->viewxform);
    }
    // The editor made after the pick, so that it highlights it at once.
    void editor(const std::string& extra) {
        // The extra text goes straight into the object's braces, so it has to be complete
        // assignments, each with its own semicolon.
        parse("GDM.MeshEditor e { &view_in => v; &cam_in => cam; &picked_obj => po; " + extra +
              " };");
    }
    // State 1 is a press, 2 a drag step and 3 a release. Position and state travel in one message,
    // so that the editor does not see a new state with an old position.
    static void event(int state, int x, int y) {
        send("e", "x = " + std::to_string(x) + "; y = " + std::to_string(y) +
                      "; state = " + std::to_string(state) + ";");
    }
    static int64_t nnodes(const std::string& field) {
        // Starting at -1 keeps a count that was never filled in from passing for the 0 of an
        // emptied field.
        int64_t n = -1;
        FLDget_nnodes(obj(field), &n);
        return n;
    }
    GDview* v_ = nullptr;
    GDobject* picked_ = nullptr;
};

// ---- removal ----

TEST_F(MeshEditor, RemovingAVertexKeepsNodeDataWithItsNodes) {
    // Two polylines of three nodes in one set.
    ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}},
                                     {{"Polyline", {0, 2, 3, 5}, ""}}));
    node_values("f", 6);
    // Vertex 1 is the middle node of the first polyline, so that polyline keeps two nodes and
    // survives.
    pick("f", {1, 0, 1, 0});
    editor("mode = 0;");
    parse("e.remove = 1;");
    EXPECT_EQ(nnodes("f"), 5);
    EXPECT_EQ(coords_of(obj("f")), (std::vector<float>{0, 0, 2, 0, 0, 1, 1, 1, 2, 1}));
    EXPECT_EQ(node_values_of("f"), (std::vector<float>{0, 20, 30, 40, 50}));
    // A polyline is stored as its first and last node. With node 1 gone, every later index drops
    // by one: 0-2 becomes 0-1 and 3-5 becomes 2-4.
    EXPECT_EQ(connect_of(set_of(obj("f"), 0)), (std::vector<int64_t>{0, 1, 2, 4}));
}

TEST_F(MeshEditor, RemovingWholeCells) {
    // The members after the pick describe the field expected after the removal, with one
    // connectivity list for each set that remains. In these cases mode 0 removes a vertex, mode 1
    // a segment or line, and mode 2 a whole polyline.
    struct Case {
        const char* what;
        std::vector<roi_test::SetDesc> sets;
        int mode;
        Pick at;
        int64_t nnodes;
        std::vector<float> values;
        std::vector<std::string> types;
        std::vector<std::vector<int64_t>> connects;
    };
    const std::vector<XY> nodes = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    const Case cases[] = {
        {"a polyline of two nodes in vertex mode",
         {{"Polyline", {0, 1, 2, 5}, ""}},
         0,
         {0, 0, 0, 0},
         4,
         {20, 30, 40, 50},
         {"Polyline"},
         {{0, 3}}},
        // The highlighted vertex goes, even when the hit was nearer the segment's far end.
        {"the picked vertex of a long polyline",
         {{"Polyline", {0, 5}, ""}},
         0,
         {2, 0, 1, 0},
         5,
         {0, 10, 30, 40, 50},
         {"Polyline"},
         {{0, 4}}},
        {"a segment of a long polyline",
         {{"Polyline", {0, 5}, ""}},
         1,
         {1, 0, 1, 0},
         4,
         {0, 30, 40, 50},
         {"Polyline"},
         {{0, 3}}},
        {"the only polyline of its set, before another set",
         {{"Polyline", {0, 2}, ""}, {"Line", {3, 4, 4, 5}, ""}},
         2,
         {1, 0, 0, 0},
         3,
         {30, 40, 50},
         {"Line"},
         {{0, 1, 1, 2}}},
        {"a line",
         {{"Line", {0, 1, 2, 3, 4, 5}, ""}},
         1,
         {2, 2, 1, 0},
         4,
         {0, 10, 40, 50},
         {"Line"},
         {{0, 1, 2, 3}}},
        {"a point",
         {{"Point", {0, 1, 2, 3, 4, 5}, ""}},
         0,
         {3, 3, 3, 0},
         5,
         {0, 10, 20, 40, 50},
         {"Point"},
         {{0, 1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        // The framework has already run SetUp() once, so each pass first takes down the scene
        // before it and builds a new one. The names f and e can then be used again.
        TearDown();
        SetUp();
        ASSERT_TRUE(roi_test::make_field("f", nodes, c.sets)) << c.what;
        node_values("f", 6);
        pick("f", c.at);
        editor("mode = " + std::to_string(c.mode) + ";");
        parse("e.remove = 1;");
        EXPECT_EQ(nnodes("f"), c.nnodes) << c.what;
        EXPECT_EQ(node_values_of("f"), c.values) << c.what;
        // This also catches a set that should have vanished, as the loop below visits only the
        // expected sets. In the case with two sets, the former set 1 is now set 0.
        EXPECT_EQ(set_types(obj("f")), c.types) << c.what;
        for (size_t s = 0; s < c.connects.size(); ++s)
            EXPECT_EQ(connect_of(set_of(obj("f"), static_cast<int>(s))), c.connects[s]) << c.what;
    }
}

TEST_F(MeshEditor, RemovingEveryNodeEmptiesTheField) {
    ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {1, 0}, {2, 0}}, {{"Polyline", {0, 2}, ""}}));
    node_values("f", 3);
    pick("f", {0, 0, 0, 0});
    // Mode 2 takes the whole polyline, which here owns all the nodes, so its cell set has to go as
    // well.
    editor("mode = 2;");
    parse("e.remove = 1;");
    EXPECT_EQ(nnodes("f"), 0);
    EXPECT_EQ(set_types(obj("f")), std::vector<std::string>{});
}

TEST_F(MeshEditor, RemovingACellTakesItsCellDataAlong) {
    ASSERT_TRUE(
        roi_test::make_field("f", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{"Line", {0, 1, 2, 3}, ""}}));
    const OMobj_id set = set_of(obj("f"), 0);
    // The set is given the cell data type first, since the calls below store the component in it.
    ASSERT_EQ(FLDset_cell_set(set, "Cell_Data_Set"), 1);
    ASSERT_EQ(FLDset_cell_data_ncomp(set, 1), 1);
    ASSERT_EQ(FLDset_cell_data_veclen(set, 0, 1), 1);
    float cd[2] = {7, 9};
    ASSERT_EQ(FLDset_cell_data(set, 0, cd, DTYPE_FLOAT, 2, OM_SET_ARRAY_COPY), 1);
    pick("f", {0, 0, 0, 0});
    editor("mode = 1;");
    parse("e.remove = 1;");
    int type = DTYPE_FLOAT;
    float* p = nullptr;
    int64_t size = 0;
    // The set is looked up again because the removal may have rebuilt it. The ASSERT stops the
    // test before p is used if the read failed.
    ASSERT_EQ(FLDget_cell_data(set_of(obj("f"), 0), 0, &type, &p, &size, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(std::vector<float>(p, p + size), std::vector<float>{9});
    ARRfree(p);
    EXPECT_EQ(connect_of(set_of(obj("f"), 0)), (std::vector<int64_t>{0, 1}));
}

TEST_F(MeshEditor, UnsupportedRemovalsAndPicksOutsideTheFieldChangeNothing) {
    struct Case {
        const char* type;
        std::vector<int64_t> connect;
        int mode;
        Pick at;
        const char* report;
    };
    // The last case is a supported cell type with a bad pick: cell 7 in a set of two lines. The
    // others have a valid pick but a cell type that the chosen mode cannot remove.
    const Case cases[] = {
        {"Tri", {0, 1, 2}, 1, {0, 0, 0, 0}, "GDedit_mesh_delfield: Delete tri cell not supported"},
        {"Quad",
         {0, 1, 2, 3},
         2,
         {0, 0, 0, 0},
         "GDedit_mesh_delfield: Delete quad cell not supported"},
        {"Tri",
         {0, 1, 2},
         0,
         {0, 0, 0, 0},
         "GDedit_mesh_delfield: Can't delete a point in this cell type"},
        {"Line",
         {0, 1, 2, 3},
         1,
         {0, 0, 7, 0},
         "GDedit_mesh_delfield: The picked cell does not fit the field"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_TRUE(
            roi_test::make_field("f", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{c.type, c.connect, ""}}));
        node_values("f", 4);
        pick("f", c.at);
        editor("mode = " + std::to_string(c.mode) + ";");
        // Reading the reports empties them, so the check below sees only what the removal
        // reported.
        reports();
        parse("e.remove = 1;");
        EXPECT_EQ(reports(), std::vector<std::string>{c.report}) << c.type;
        // A refused removal must leave all three in step: node count, connectivity and node data.
        // A partial change would show in one of these checks.
        EXPECT_EQ(nnodes("f"), 4) << c.type;
        EXPECT_EQ(connect_of(set_of(obj("f"), 0)), c.connect) << c.type;
        EXPECT_EQ(node_values_of("f"), (std::vector<float>{0, 10, 20, 30})) << c.type;
    }
}

// ---- highlight and moves ----

TEST_F(MeshEditor, SmallMovesAccumulateUntilTheyPassFivePixels) {
    ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {0.5f, 0}}, {{"Line", {0, 1}, ""}}));
    pick("f", {0, 0, 0, 0});
    drawn().clear();
    editor("mode = 0; draw_mode = 1;");
    // The marker around pixel (50, 50), outlined in exclusive-or.
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{{"polyline", {47, 47, 53, 47, 53, 53, 47, 53, 47, 47}, 1, 0}}));
    drawn().clear();
    // The press is away from the marker on purpose: only the distance moved from it counts, not
    // where it lands.
    event(1, 20, 20);
    // This is 3 and 4 pixels from the press, which does not pass five, so nothing is redrawn.
    event(2, 23, 24);
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
    // The last step is only 3 pixels, but the total since the press is now 6 and 4. The old marker
    // is drawn again to erase it, and the new one lies 6 right and 4 down, from 47, 47 to 53, 51.
    event(2, 26, 24);
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{{"polyline", {47, 47, 53, 47, 53, 53, 47, 53, 47, 47}, 1, 0},
                                  {"polyline", {53, 51, 59, 51, 59, 57, 53, 57, 53, 51}, 1, 0}}));
}

TEST_F(MeshEditor, AMovedFirstVertexOfAClosedPolylineMovesItsLastToo) {
    ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0}},
                                     {{"Polyline", {0, 3}, ""}}));
    // Only node 0 is picked. Node 3 has the same coordinates and closes the outline, so it must
    // follow or the polyline would come apart.
    pick("f", {0, 0, 0, 0});
    editor("mode = 0; draw_mode = 1;");
    event(1, 50, 50);
    // The window spans two device units in 100 pixels, so 10 pixels are 0.2. Pixel y grows
    // downwards, so going from 50 to 40 raises the device y.
    event(2, 60, 40);
    event(3, 60, 40);
    // Nothing is written before "done".
    EXPECT_EQ(coords_of(obj("f"))[0], 0.0f);
    parse("e.done = 1;");
    const std::vector<float> xy = coords_of(obj("f"));
    ASSERT_EQ(xy.size(), 8u);
    // Entries 0 and 1 are node 0, entries 6 and 7 are node 3. Entry 2 is the x of node 1, which
    // stays where it was.
    EXPECT_NEAR(xy[0], 0.2f, 1e-5f);
    EXPECT_NEAR(xy[1], 0.2f, 1e-5f);
    EXPECT_NEAR(xy[6], 0.2f, 1e-5f);
    EXPECT_NEAR(xy[7], 0.2f, 1e-5f);
    EXPECT_EQ(xy[2], 0.5f);
}

TEST_F(MeshEditor, ReadOnlyCoordinatesAreNotWritten) {
    ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {0.5f, 0}}, {{"Line", {0, 1}, ""}}));
    pick("f", {0, 0, 0, 0});
    editor("mode = 0;");
    event(1, 50, 50);
    event(2, 60, 40);
    event(3, 60, 40);
    const OMobj_id values = OMfind_str_subobj(obj("f"), "coordinates.values", 0);
    ASSERT_FALSE(OMis_null_obj(values));
    // The array is locked after the drag and before "done", so it is the write back that meets the
    // lock.
    ASSERT_EQ(OMset_obj_iprop(values, OM_prop_rdonly, 1), 1);
    reports();
    parse("e.done = 1;");
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDedit_mesh_get_fieldinfo: Coordinate array is read only"});
    EXPECT_EQ(coords_of(obj("f")), (std::vector<float>{0, 0, 0.5f, 0}));
}

TEST_F(MeshEditor, AQuadIsHighlightedInStripOrderAndWrittenBackToTheSameNodes) {
    ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}},
                                     {{"Quad", {0, 1, 2, 3}, ""}}));
    pick("f", {0, 0, 0, 0});
    drawn().clear();
    // With immed set the release itself writes the coordinates, so this test never fires "done".
    editor("mode = 1; draw_mode = 1; immed = 1;");
    // Nodes 0, 1, 3, 2: the triangles (0, 1, 3) and (1, 3, 2).
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"polygon", {50, 50, 75, 50, 50, 25}, 1, 0},
                                           {"polygon", {75, 50, 50, 25, 75, 25}, 1, 0}}));
    event(1, 0, 0);
    // Ten pixels to the right add 0.2 to each x and leave y alone.
    event(2, 10, 0);
    event(3, 10, 0);
    const std::vector<float> xy = coords_of(obj("f"));
    // Listed in node order. Writing the strip order 0, 1, 3, 2 back unmapped would swap nodes 2
    // and 3 and give 0.2, 0.5 before 0.7, 0.5.
    const std::vector<float> moved = {0.2f, 0, 0.7f, 0, 0.7f, 0.5f, 0.2f, 0.5f};
    ASSERT_EQ(xy.size(), moved.size());
    for (size_t i = 0; i < xy.size(); ++i) EXPECT_NEAR(xy[i], moved[i], 1e-5f) << i;
}

TEST_F(MeshEditor, StructuredFieldsAreNeverHighlighted) {
    parse(
        "Field_Unif g { ndim = 2; nspace = 2; dims = {2, 2}; points = {0, 0, 1, 1}; "
        "ncell_sets = 1; };");
    pick("g", {0, 0, 0, 0});
    drawn().clear();
    // For a field with cell connectivity this mode draws a marker as soon as the editor exists, so
    // an empty list shows that the pick was passed over.
    editor("mode = 0;");
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
}

}  // namespace
