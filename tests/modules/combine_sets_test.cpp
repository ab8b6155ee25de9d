// The combine sets module through its object definition: nodes one field after the other, one
// output set per cell kind in the kinds' order with its indices moved, node data and cell data
// combined with their ranges, fields and sets that are left out, and data that cannot be
// combined.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// A cell set of a small field: its kind, its connectivity (a poly set's (first, last) pairs)
// and, when not empty, one value of cell data per cell.
struct CombineSet {
    std::string type;
    std::vector<int64_t> connect;
    std::vector<double> cell_values;
};

// A field of n nodes along x from x0 (nspace coordinates each, the others 0), with node data
// of one float per node, x + 100 (none when with_data is false), and the sets given.
OMobj_id combine_field(const char* name, int64_t n, float x0, const std::vector<CombineSet>& sets,
                       bool with_data = true, int nspace = 3) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, n), 1);
    std::vector<float> xyz(static_cast<size_t>(n * nspace), 0.0f);
    for (int64_t i = 0; i < n; ++i)
        xyz[static_cast<size_t>(i * nspace)] = x0 + static_cast<float>(i);
    EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    if (with_data)
        set_node_comps(
            f, xyz, nspace,
            {{"x100", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0] + 100; }}});
    for (size_t s = 0; s < sets.size(); ++s) {
        const CombineSet& cs = sets[s];
        EXPECT_EQ(FLDadd_cell_set(f, cs.type.c_str()), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, static_cast<int>(s), &set), 1);
        std::vector<int64_t> c = cs.connect;
        int64_t ncells = 0;
        int poly = 0;
        FLDget_poly_flag(set, &poly);
        if (cs.type == "Polyhedron") {
            // One polygon through the nodes listed.
            ncells = 1;
            std::vector<int32_t> counts = {static_cast<int32_t>(c.size())};
            EXPECT_EQ(FLDset_npolys(set, 1), 1);
            EXPECT_EQ(FLDset_poly_nnodes(set, counts.data(), 1, 0), 1);
            EXPECT_EQ(FLDset_poly_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        } else if (poly) {
            ncells = static_cast<int64_t>(c.size()) / 2;
            EXPECT_EQ(FLDset_npolys(set, static_cast<int>(ncells)), 1);
            EXPECT_EQ(FLDset_poly_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        } else {
            int per = 0;
            EXPECT_EQ(FLDget_cell_set_nnodes(set, &per), 1);
            ncells = static_cast<int64_t>(c.size()) / per;
            EXPECT_EQ(FLDset_ncells(set, ncells), 1);
            EXPECT_EQ(FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        }
        if (cs.cell_values.empty()) continue;
        EXPECT_EQ(FLDset_cell_data_ncomp(set, 1), 1);
        EXPECT_EQ(FLDset_cell_data_comp(set, 0, 1, "c", "cu"), 1);
        std::vector<double> v = cs.cell_values;
        EXPECT_EQ(
            FLDset_cell_data(set, 0, v.data(), DTYPE_DOUBLE, static_cast<int64_t>(v.size()), 0), 1);
    }
    return f;
}

std::vector<int64_t> combine_polys(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    if (FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

class CombineSets : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_frame.v"}));
    }
    // The module over the fields named, in that order.
    void build(const std::string& fields) {
        ASSERT_TRUE(parse("Keltrova.DVcombine_sets c { in => {" + fields + "}; };"));
        mod = obj("c");
        out = obj("c.out");
    }
    OMobj_id mod = OMnull_obj, out = OMnull_obj;
};

TEST_F(CombineSets, NodesFollowAndIndicesMove) {
    combine_field("a", 8, 0, {{"Tri", {0, 1, 2, 5, 6, 7}, {}}});
    combine_field("b", 4, 50, {{"Tri", {0, 1, 3}, {}}});
    build("<-.a, <-.b");
    EXPECT_EQ(nnodes_of(out), 12);
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Tri"});
    EXPECT_EQ(connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 1, 2, 5, 6, 7, 8, 9, 11}));
    int64_t ncells = 0;
    EXPECT_EQ(FLDget_ncells(cell_set(out, 0), &ncells), 1);
    EXPECT_EQ(ncells, 3);
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 36u);
    EXPECT_EQ(xyz[3 * 7], 7);
    EXPECT_EQ(xyz[3 * 8], 50);
    EXPECT_EQ(xyz[3 * 11], 53);
}

TEST_F(CombineSets, OneSetPerKindInTheKindsOrder) {
    // Array order puts the quad first; the kinds' order puts triangles before quads, volumes
    // after surfaces, hexahedra before pyramids.
    combine_field("a", 5, 0, {{"Quad", {0, 1, 2, 3}, {}}, {"Pyr", {0, 1, 2, 3, 4}, {}}});
    combine_field("b", 8, 10,
                  {{"Hex", {0, 1, 2, 3, 4, 5, 6, 7}, {}},
                   {"Tri", {0, 1, 2}, {}},
                   {"Polyline", {0, 3, 4, 7}, {}},
                   {"Polyhedron", {0, 1, 2, 3}, {}}});
    combine_field("d", 3, 20, {{"Polyline", {0, 2}, {}}, {"Tri", {2, 1, 0}, {}}});
    build("<-.a, <-.b, <-.d");
    // The polygon set is left out.
    EXPECT_EQ(set_names(out), (std::vector<std::string>{"Polyline", "Tri", "Quad", "Hex", "Pyr"}));
    EXPECT_EQ(nnodes_of(out), 16);
    // The pairs of poly sets move like any other indices.
    EXPECT_EQ(combine_polys(cell_set(out, 0)), (std::vector<int64_t>{5, 8, 9, 12, 13, 15}));
    int npolys = 0;
    EXPECT_EQ(FLDget_npolys(cell_set(out, 0), &npolys), 1);
    EXPECT_EQ(npolys, 3);
    EXPECT_EQ(connect_of(cell_set(out, 1)), (std::vector<int64_t>{5, 6, 7, 15, 14, 13}));
    EXPECT_EQ(connect_of(cell_set(out, 2)), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(connect_of(cell_set(out, 3)), (std::vector<int64_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(CombineSets, FieldsLeftOut) {
    combine_field("a", 3, 0, {{"Tri", {0, 1, 2}, {}}});
    combine_field("flat", 3, 10, {{"Tri", {0, 1, 2}, {}}}, true, 2);  // another space
    combine_field("bare", 4, 20, {});                                 // nodes, no cells
    combine_field("b", 3, 30, {{"Tri", {0, 1, 2}, {}}});
    build("<-.a, <-.flat, <-.bare, <-.b");
    EXPECT_EQ(nnodes_of(out), 6);
    EXPECT_EQ(connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 18u);
    EXPECT_EQ(xyz[9], 30);
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{100, 101, 102, 130, 131, 132}));

    // An element that cannot be read is skipped.
    const OMobj_id ids[] = {OMnull_obj, obj("a"), OMnull_obj, obj("b")};
    ASSERT_EQ(FUNCcombine_sets(ids, 4, out), 1);
    EXPECT_EQ(nnodes_of(out), 6);
}

TEST_F(CombineSets, NodeDataAndCellDataWithTheirRanges) {
    combine_field("a", 4, 0, {{"Tri", {0, 1, 2, 1, 2, 3}, {5, -7}}, {"Line", {0, 3}, {1}}});
    combine_field("b", 3, 10, {{"Tri", {0, 1, 2}, {12}}, {"Line", {1, 2}, {}}});
    kt_test::Capture cap;
    build("<-.a, <-.b");
    ASSERT_EQ(ncomp_of(out), 1);
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{100, 101, 102, 103, 110, 111, 112}));
    char lo[8] = {}, hi[8] = {};
    ASSERT_EQ(FLDget_node_data_minmax(out, 0, lo, hi), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, lo), 100);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, hi), 112);
    char label[16] = {};
    EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "x100");
    // Ranges the fields hold are those combined, not ranges computed again from the values.
    char wide_lo[8] = {}, wide_hi[8] = {};
    UTILdouble_to_type(wide_lo, 50, DTYPE_FLOAT);
    UTILdouble_to_type(wide_hi, 105, DTYPE_FLOAT);
    ASSERT_EQ(FLDset_node_data_minmax(obj("a"), 0, wide_lo, wide_hi, DTYPE_FLOAT), 1);
    ASSERT_EQ(DV_ARRcombine_sets_update(mod, 0, 0), 1);
    ASSERT_EQ(FLDget_node_data_minmax(out, 0, lo, hi), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, lo), 50);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, hi), 112);

    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Line", "Tri"}));
    // Every triangle set has cell data: combined, with the range of all of them.
    const OMobj_id tri = cell_set(out, 1);
    EXPECT_EQ(cell_values(tri, 0), (std::vector<double>{5, -7, 12}));
    ASSERT_EQ(FLDget_cell_data_minmax(tri, 0, lo, hi), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_DOUBLE, lo), -7);
    EXPECT_EQ(UTILtype_to_double(DTYPE_DOUBLE, hi), 12);
    // One line set lacks it: the lines carry none, and the user is told.
    EXPECT_NE(reported(cap).find("combine_sets: the fields' cell data differ"), std::string::npos)
        << reported(cap);
    int ncomp = -1;
    EXPECT_EQ(FLDget_cell_data_ncomp(cell_set(out, 0), &ncomp), 1);
    EXPECT_EQ(ncomp, 0);
}

TEST_F(CombineSets, NodeDataThatCannotBeCombined) {
    struct Case {
        const char* what;
        bool b_has_data;
        int b_type;
    } cases[] = {
        {"one field without node data", false, DTYPE_FLOAT},
        {"another data type", true, DTYPE_INT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
        combine_field("a", 3, 0, {{"Tri", {0, 1, 2}, {}}});
        OMobj_id b = combine_field("b", 3, 10, {{"Tri", {0, 1, 2}, {}}}, false);
        if (c.b_has_data)
            set_node_comps(b, std::vector<float>(9, 0.0f), 3,
                           {{"n", 1, c.b_type, [](const float*, double* o) { o[0] = 1; }}});
        kt_test::Capture cap;
        build("<-.a, <-.b");
        EXPECT_EQ(reported(cap),
                  "combine_sets: the fields' node data differ in presence, type or vector "
                  "length: the combined field has none\n");
        EXPECT_EQ(nnodes_of(out), 6);
        EXPECT_EQ(ncomp_of(out), 0);
    }
}

TEST_F(CombineSets, NothingToCombine) {
    combine_field("a", 3, 0, {{"Tri", {0, 1, 2}, {}}});
    build("<-.a");
    ASSERT_EQ(nnodes_of(out), 3);
    // An empty list leaves an empty field and is told.
    kt_test::Capture cap;
    ASSERT_TRUE(parse("c.in => {};"));
    EXPECT_EQ(reported(cap), "combine_sets: no fields to combine\n");
    EXPECT_EQ(DV_ARRcombine_sets_update(mod, 0, 0), 0);
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_TRUE(set_names(out).empty());
    EXPECT_EQ(ncomp_of(out), 0);
    EXPECT_TRUE(coords_of(out).empty());

    // Fields that bring nothing give an empty field, and that is no failure.
    combine_field("bare", 4, 20, {});
    const OMobj_id ids[] = {obj("bare"), OMnull_obj};
    EXPECT_EQ(FUNCcombine_sets(ids, 2, out), 1);
    EXPECT_EQ(nnodes_of(out), 0);
}

TEST_F(CombineSets, StopLeavesAnEmptyField) {
    combine_field("a", 3, 0, {{"Tri", {0, 1, 2}, {}}});
    combine_field("b", 3, 10, {{"Tri", {0, 1, 2}, {}}});
    build("<-.a, <-.b");
    ASSERT_EQ(nnodes_of(out), 6);
    kt_test::Capture cap;
    OMstatus_test_stop_at(2);
    EXPECT_EQ(DV_ARRcombine_sets_update(mod, 0, 0), 0);
    EXPECT_EQ(reported(cap), "combine_sets: no field combined\n");
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_TRUE(set_names(out).empty());
    OMstatus_check(0, "<Idle>", nullptr);
    OMstatus_test_stop_at(0);
}

}  // namespace
