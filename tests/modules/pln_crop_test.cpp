// The plane crop module through its object definition: the side of one plane, planes combined
// by AND and OR, node and cell data carried with the sets' names, transformed fields and
// planes, structured inputs, and planes that cannot be read.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/modules/planes_test_util.h"

namespace pln_crop_test {

using namespace kt_planes_test;

// The tests declare a field f and some planes, let build() make a crop module over them, and
// compare the output's nodes, cells and sets with counts worked out by hand. The component x
// repeats the node coordinate, so data that lost its node during renumbering shows up as an
// inequality. PlaneCrop holds the module and its output between build() and the helpers. Later
// tests change the planes or call the update directly, to cover empty, stopped and refused runs.
const NodeComp kCropX{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
// Three doubles that repeat the coordinates, so a vector component of another type than x can be
// compared with the output nodes exactly.
const NodeComp kCropPos{"pos", 3, DTYPE_DOUBLE, [](const float* p, double* o) {
                            for (int k = 0; k < 3; ++k) o[k] = p[k];
                        }};

// Planes whose z axis is +x through x = a, and +y through y = a.
std::vector<float> crop_x_plane(float a) {
    // Row vectors: the rows are the images of the plane's own x, y and z axes, then the
    // translation. With a = 2 the point (0, 0, 1) of the plane's space goes to (3, 0, 0), one step
    // to the +x side.
    return {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, a, 0, 0, 1};
}
std::vector<float> crop_y_plane(float a) {
    // Here the plane's y axis goes to -z and its z axis to +y; x stays.
    return {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, a, 0, 1};
}

// n counts nodes, not cells: crop_cube(5, 0) gives the coordinates 0 to 4 and 4 x 4 x 4 cells.
Grid crop_cube(int n, float origin) {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = n;
    g.o[0] = g.o[1] = g.o[2] = origin;
    return g;
}

class PlaneCrop : public PlanesTest {
  protected:
    // The input must be named f, and the planes must be declared beforehand. Each call replaces
    // the module, so ids of crop and out taken before it must not be used after it.
    void build(const std::string& planes, const std::string& params) {
        OMuser_destroy_obj(obj("crop"));
        ASSERT_TRUE(parse("Keltrova.DVplane_crop crop { in => <-.f; plane => {" + planes + "}; " +
                          params + " };"));
        crop = obj("crop");
        out = obj("crop.out");
    }
    // Adds up the cells of all output sets, with the number of names as the number of sets;
    // without sets the sum is 0.
    int64_t ncells() {
        int64_t total = 0;
        for (size_t s = 0; s < set_names(out).size(); ++s) {
            int64_t n = 0;
            FLDget_ncells(cell_set(out, static_cast<int>(s)), &n);
            total += n;
        }
        return total;
    }
    // Every kept node lies on the kept side by `keep`, and every cell uses kept nodes only.
    template <typename Keep>
    void expect_kept(Keep keep) {
        const std::vector<float> xyz = coords_of(out);
        const int64_t n = nnodes_of(out);
        ASSERT_EQ(static_cast<int64_t>(xyz.size()), 3 * n);
        for (int64_t k = 0; k < n; ++k)
            EXPECT_TRUE(keep(&xyz[3 * k]))
                << xyz[3 * k] << " " << xyz[3 * k + 1] << " " << xyz[3 * k + 2];
        for (size_t s = 0; s < set_names(out).size(); ++s)
            for (int64_t v : connect_of(cell_set(out, static_cast<int>(s))))
                ASSERT_TRUE(v >= 0 && v < n);
    }
    OMobj_id crop = OMnull_obj, out = OMnull_obj;
};

}  // namespace pln_crop_test

using namespace pln_crop_test;

// A cell stays only if all its corners do. Above x = 2 the nodes at x = 3 and 4 remain, 2 x 25 =
// 50, with one layer of 16 cells. For OR, 3 x 3 x 5 = 45 nodes fail both planes and 80 remain; of
// the 16 columns of cells 7 have every corner kept, which gives 7 x 4 = 28.
TEST_F(PlaneCrop, SidesOfPlanesAndTheirCombinations) {
    // x, y, z from 0 to 4: 125 nodes, 64 hexahedra.
    grid_field("f", crop_cube(5, 0), {kCropX});
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    ASSERT_TRUE(parse(plane_text("py", crop_y_plane(2))));
    struct Case {
        const char* planes;
        // in_out 1 keeps what is strictly above a plane, 0 what is on or below it; and_or 1 asks
        // for all planes, 0 for at least one.
        int in_out, and_or;
        int64_t nodes, cells;
        bool (*keep)(const float*);
    };
    const Case cases[] = {
        // Strictly above x = 2: the nodes on the plane and the cells touching them go.
        {"<-.px", 1, 1, 50, 16, [](const float* p) { return p[0] > 2; }},
        // On or below it.
        {"<-.px", 0, 1, 75, 32, [](const float* p) { return p[0] <= 2; }},
        {"<-.px, <-.py", 1, 1, 20, 4, [](const float* p) { return p[0] > 2 && p[1] > 2; }},
        {"<-.px, <-.py", 1, 0, 80, 28, [](const float* p) { return p[0] > 2 || p[1] > 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.planes) + " in_out " + std::to_string(c.in_out) + " and_or " +
                     std::to_string(c.and_or));
        build(c.planes, "in_out = " + std::to_string(c.in_out) +
                            "; and_or = " + std::to_string(c.and_or) + ";");
        EXPECT_EQ(nnodes_of(out), c.nodes);
        EXPECT_EQ(ncells(), c.cells);
        EXPECT_EQ(set_names(out), (std::vector<std::string>{"Hex"}));
        expect_kept(c.keep);
        const std::vector<float> xyz = coords_of(out);
        const std::vector<double> x = node_values(out, 0);
        ASSERT_EQ(static_cast<int64_t>(x.size()), c.nodes);
        for (int64_t k = 0; k < c.nodes; ++k) EXPECT_EQ(x[k], xyz[3 * k]);
    }
}

TEST_F(PlaneCrop, NodeAndCellDataGoWithTheKeptCellsAndSets) {
    // Two sets: the bottom layer of cells (z from 0 to 1) and the rest.
    Grid g = crop_cube(5, 0);
    // One layer has 4 x 4 = 16 cells, so the split falls exactly between the bottom layer and the
    // other 48.
    g.split = 16;
    NodeComp pos = kCropPos;
    pos.null_flag = true;
    pos.null_value = -7;
    const CellComp index{"index", DTYPE_INT, [](int64_t cell) { return double(cell); }, 42};
    grid_field("f", g, {kCropX, pos}, {index});
    // z above 0.5: the bottom layer's cells all touch z = 0 and go, and their set with them.
    ASSERT_TRUE(parse(plane_text("pz", moved(0, 0, 0.5f))));
    build("<-.pz", "in_out = 1;");
    // One name, not two: a set that loses all its cells is left out rather than kept empty.
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Hex"}));
    ASSERT_EQ(nnodes_of(out), 100);
    const OMobj_id set = cell_set(out, 0);
    const std::vector<double> cells = cell_values(set, 0);
    ASSERT_EQ(cells.size(), 48u);
    // The cell data holds the input cell number, so 16 to 63 in order shows that the values moved
    // with their cells and the order was kept.
    for (size_t c = 0; c < cells.size(); ++c) EXPECT_EQ(cells[c], 16.0 + c);
    int id = 0;
    EXPECT_EQ(FLDget_cell_data_id(set, 0, &id), 1);
    EXPECT_EQ(id, 42);
    char label[64] = {};
    ASSERT_EQ(FLDget_cell_data_label(set, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "index");

    ASSERT_EQ(ncomp_of(out), 2);
    const std::vector<float> xyz = coords_of(out);
    const std::vector<double> p = node_values(out, 1);
    // 100 nodes with 3 values each, laid out like the coordinates, so the two arrays compare index
    // by index.
    ASSERT_EQ(p.size(), 300u);
    for (size_t k = 0; k < p.size(); ++k) EXPECT_EQ(p[k], xyz[k]);
    int flag = 0;
    // The null value comes as raw bytes of the component's type. pos is made of doubles, so eight
    // bytes are needed, and memcpy turns them into a number.
    char value[8] = {};
    ASSERT_EQ(FLDget_node_null_data(out, 1, &flag, value), 1);
    EXPECT_EQ(flag, 1);
    double null_value = 0;
    std::memcpy(&null_value, value, sizeof null_value);
    EXPECT_EQ(null_value, -7.0);
    // The null flag belongs to one component: x was given none and must not pick up that of pos.
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, value), 1);
    EXPECT_EQ(flag, 0);
    char units[64] = {};
    ASSERT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
    EXPECT_STREQ(units, "mm");
}

// The matrix stretches unevenly, so its z row (2c, 0, c) is no longer perpendicular to the drawn
// plane. The normal has to come from the two axes in the plane, (2c, 0, -c) and (0, 1, 0), whose
// cross product is (c, 0, 2c), along (1, 0, 2). The z row only tells which side is up.
TEST_F(PlaneCrop, CropsWhereThePlaneIsDrawn) {
    // 11 x 11 x 11 nodes (more than one pass of 1024) from -5 to 5.
    OMobj_id f = grid_field("f", crop_cube(11, -5), {kCropX});
    // The plane turned 45 degrees about y, then stretched twice along the world's x and moved
    // by 0.25 along it: its own x axis goes to (2c, 0, -c), its y axis stays, so the drawn plane
    // is x + 2 z = 0.25 and its z axis's side is where x + 2 z > 0.25.
    const float c = 0.70710678f;
    ASSERT_TRUE(
        parse(plane_text("pl", {2 * c, 0, -c, 0, 0, 1, 0, 0, 2 * c, 0, c, 0, 0.25f, 0, 0, 1})));
    // At the nodes x + 2 z is a whole number, so the bound 0.25 lies well between 0 and 1 and
    // rounding in c cannot move a node across.
    const auto above = [](const float* p) { return p[0] + 2 * p[2] > 0.25f; };
    int64_t want = 0;
    for (int i = -5; i <= 5; ++i)
        for (int k = -5; k <= 5; ++k)
            want += above(std::vector<float>{float(i), 0, float(k)}.data());
    // 58 of the 121 pairs of x and z lie above, and each stands for 11 nodes along y: 638 in all.
    want *= 11;
    build("<-.pl", "in_out = 1;");
    // The count includes nodes that no kept cell uses: at x = 5, z = -2 the sum is 1, yet every
    // cell there has a corner at or below 0. Nodes are therefore kept by their own side, not by
    // their cells.
    EXPECT_EQ(nnodes_of(out), want);
    expect_kept(above);

    // A field moved by +10 along x crops at the same world place: its own x + 10 + 2 z > 0.25.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    ASSERT_EQ(FLDset_xform(f, shift), 1);
    ASSERT_EQ(DVplane_crop_update(crop, 0, 0), 1);
    // The output stays in the field's own space, which is why the 10 is added here instead of
    // being found in the coordinates.
    expect_kept([](const float* p) { return p[0] + 10 + 2 * p[2] > 0.25f; });
    EXPECT_GT(nnodes_of(out), want);
}

// The uniform field is given no cell sets, yet the output must have a named one with explicit
// coordinates. The counts equal those of the same crop of the unstructured field.
TEST_F(PlaneCrop, StructuredInputsGiveOneSetOfTheirCells) {
    uniform_field("f", crop_cube(5, 0), {kCropX});
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    build("<-.px", "in_out = 0;");
    EXPECT_EQ(set_names(out), (std::vector<std::string>{"Hex"}));
    EXPECT_EQ(nnodes_of(out), 75);
    EXPECT_EQ(ncells(), 32);
    expect_kept([](const float* p) { return p[0] <= 2; });
    const std::vector<float> xyz = coords_of(out);
    const std::vector<double> x = node_values(out, 0);
    ASSERT_EQ(x.size(), 75u);
    for (size_t k = 0; k < x.size(); ++k) EXPECT_EQ(x[k], xyz[3 * k]);
}

TEST_F(PlaneCrop, UnreadablePlanesLeaveTheOutputEmpty) {
    grid_field("f", crop_cube(5, 0), {kCropX});
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    ASSERT_TRUE(parse("Mesh_Unif bare { ndim = 2; dims = {2, 2}; nspace = 3; };"));
    build("<-.px", "in_out = 1;");
    ASSERT_GT(nnodes_of(out), 0);
    {
        kt_test::Capture cap;
        // This edits the existing module, so crop and out stay valid. The first plane is readable,
        // but the output must be emptied rather than cropped by that plane alone.
        ASSERT_TRUE(parse("crop { plane => {<-.px, <-.bare}; };"));
        EXPECT_EQ(reported(cap), "plane_crop: Error getting points for plane\n");
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_EQ(ncomp_of(out), 0);
    }
    // Fills the output again, so that the emptiness expected below comes from the missing planes
    // and not from the failure before.
    build("<-.px", "in_out = 1;");
    ASSERT_GT(nnodes_of(out), 0);
    {
        // No plane: nothing to crop by, and nothing to say.
        kt_test::Capture cap;
        ASSERT_TRUE(parse("crop { plane => {}; };"));
        // Without planes the update returns 0 but reports nothing, unlike the unreadable plane
        // above.
        EXPECT_EQ(DVplane_crop_update(crop, 0, 0), 0);
        EXPECT_EQ(cap.count(), 0u) << reported(cap);
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
    }
}

TEST_F(PlaneCrop, StopRequestLeavesTheOutputEmpty) {
    grid_field("f", crop_cube(5, 0), {kCropX});
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    build("<-.px", "in_out = 1;");
    ASSERT_GT(nnodes_of(out), 0);
    // A full run is recorded first to learn which of its status checks reports 95 percent, so the
    // late stop need not rely on a fixed number.
    OMstatus_record_start();
    ASSERT_EQ(DVplane_crop_update(crop, 0, 0), 1);
    const auto checks = OMstatus_record_stop();
    int at95 = 0;
    while (at95 < static_cast<int>(checks.size()) && checks[at95].percent != 95) ++at95;
    ASSERT_LT(at95, static_cast<int>(checks.size()));
    // Stops are counted from 1 and at95 is an index from 0, hence the added 1. The two rounds stop
    // the run at its first status check and near its end.
    for (int n : {1, at95 + 1}) {
        SCOPED_TRACE(n);
        // Fills the output before each stopped run, as the round before left it empty.
        ASSERT_EQ(DVplane_crop_update(crop, 0, 0), 1);
        kt_test::Capture cap;
        OMstatus_test_stop_at(n);
        EXPECT_EQ(DVplane_crop_update(crop, 0, 0), 0);
        EXPECT_NE(reported(cap).find("plane_crop: no crop performed"), std::string::npos)
            << reported(cap);
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        // A run that is cut short must still close every status range it opened.
        EXPECT_EQ(OMstatus_range_depth(), 0);
        OMstatus_check(0, "<Idle>", nullptr);
        // Set back to 0 so that the full update at the start of the next round can return 1.
        OMstatus_test_stop_at(0);
    }
}

TEST_F(PlaneCrop, PolylinesComeOutAsTheirKeptSegments) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    ASSERT_EQ(FLDset_nspace(f, 3), 1);
    ASSERT_EQ(FLDset_nnodes(f, 5), 1);
    float xyz[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    ASSERT_EQ(FLDset_coord(f, xyz, 15, 0), 1);
    ASSERT_EQ(FLDset_node_data_ncomp(f, 0), 1);
    ASSERT_EQ(FLDadd_cell_set(f, "Polyline"), 1);
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 0, &set), 1);
    ASSERT_EQ(FLDset_npolys(set, 1), 1);
    // The run is given by its first and last node, so 0 and 4 stand for four segments through five
    // nodes.
    int64_t run[2] = {0, 4};
    ASSERT_EQ(FLDset_poly_connect(set, run, 2, 0), 1);
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    build("<-.px", "in_out = 0;");
    EXPECT_EQ(set_names(out), (std::vector<std::string>{"Line"}));
    EXPECT_EQ(nnodes_of(out), 3);
    // Nodes 0, 1 and 2 lie at or below x = 2. The segment from 2 to 3 has a node beyond it and
    // goes, and the other two become separate lines in a Line set.
    EXPECT_EQ(connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 1, 1, 2}));
}

TEST_F(PlaneCrop, AnEmptyInputGivesAnEmptyOutput) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    ASSERT_EQ(FLDset_nspace(f, 3), 1);
    ASSERT_EQ(FLDset_nnodes(f, 0), 1);
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    kt_test::Capture cap;
    build("<-.px", "in_out = 0;");
    // An empty field is no failure: the update returns 1 in silence, whereas a missing plane
    // returns 0.
    EXPECT_EQ(DVplane_crop_update(crop, 0, 0), 1);
    EXPECT_EQ(cap.count(), 0u) << reported(cap);
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_TRUE(set_names(out).empty());
}

TEST_F(PlaneCrop, PolygonSetsAreRefusedOnce) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    ASSERT_EQ(FLDset_nspace(f, 3), 1);
    ASSERT_EQ(FLDset_nnodes(f, 3), 1);
    float xyz[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    ASSERT_EQ(FLDset_coord(f, xyz, 9, 0), 1);
    ASSERT_EQ(FLDset_node_data_ncomp(f, 0), 1);
    ASSERT_EQ(FLDadd_cell_set(f, "Polyhedron"), 1);
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 0, &set), 1);
    ASSERT_EQ(FLDset_npolys(set, 1), 1);
    int32_t counts[1] = {3};
    ASSERT_EQ(FLDset_poly_nnodes(set, counts, 1, 0), 1);
    int64_t nodes[3] = {0, 1, 2};
    ASSERT_EQ(FLDset_poly_connect(set, nodes, 3, 0), 1);
    ASSERT_TRUE(parse(plane_text("px", crop_x_plane(2))));
    kt_test::Capture cap;
    build("<-.px", "in_out = 0;");
    EXPECT_EQ(reported(cap), "plane_crop: cannot crop polygon cell sets\n");
    // Two of the three nodes have x = 0 and are on the kept side, so a count of 0 shows that the
    // refusal empties the whole output, nodes included.
    EXPECT_EQ(nnodes_of(out), 0);
}
