// Cell sets: adding and retyping sets of every cell type, removing them, connectivity in 64 and
// 32 bits, poly sets, properties, and the face definitions of the volume types.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Gives each test a fresh object tree with the definitions loaded and a mesh field of 100 nodes
// without cell sets. The field exists just for the length of one test, so ids must not be carried
// over to another.
class FldCells : public ::testing::Test {
  protected:
    void SetUp() override {
        // The object tree is shared by the whole process, so it is cleared before each test as
        // well as after it. The definitions must be loaded before FLDcreate, which builds the
        // field from their class names.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        field = FLDcreate(OMinst_obj, "Mesh Node_Data", "f");
        ASSERT_FALSE(OMis_null_obj(field));
        ASSERT_EQ(FLDset_nnodes(field, 100), 1);
    }
    void TearDown() override { OMtest_reset(); }

    // Adds a set and returns it. New sets go to the end of the list, so the one just added has
    // index n - 1. Failures are recorded without stopping, and the caller may then get the null
    // id.
    OMobj_id add(const char* type) {
        EXPECT_EQ(FLDadd_cell_set(field, type), 1) << type;
        int n = 0;
        EXPECT_EQ(FLDget_ncell_sets(field, &n), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(field, n - 1, &set), 1);
        return set;
    }

    OMobj_id field = OMnull_obj;
};

// The placeholder matches no type name, so a set without a name fails any comparison with one.
std::string name_of(OMobj_id set) {
    char buf[64];
    return FLDget_cell_set_name(set, buf, sizeof buf) == 1 ? std::string(buf) : "<unset>";
}

// Copies the connectivity and gives the array back at once, so callers have nothing to release. A
// failed read gives an empty vector.
std::vector<int64_t> connect_of(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t n = 0;
    if (FLDget_node_connect(set, &p, &n, 0) != 1) return {};
    std::vector<int64_t> v(p, p + n);
    ARRfree(p);
    return v;
}

// ---- cell types ----

struct TypeCase {
    const char* name;
    // nnodes counts all nodes of a cell and corners just its vertices: Tri2 has 6 and 3.
    // Polyhedron has 0 for both because its polygons each bring their own count.
    int nnodes, corners, ndim, order, code, poly;
    bool drawn;     // has a drawing method of its own
    int poly_type;  // the integer "poly_type" read by name; 0 when it cannot be read
};
// The tests below refer to rows by index, so a new row belongs at the end: 0 is Point, 1 Line, 3
// Polyline, 4 Tri, 6 Polytri, 8 Quad2, 9 Polyhedron, 15 Prism2 and 16 Hex.
const TypeCase kTypes[] = {
    {"Point", 1, 1, 0, 1, FLD_CELL_POINT, 0, true, 0},
    {"Line", 2, 2, 1, 1, FLD_CELL_LINE, 0, true, 0},
    {"Line2", 3, 2, 1, 2, FLD_CELL_LINE2, 0, true, 0},
    {"Polyline", 2, 2, 1, 1, FLD_CELL_POLYLINE, 1, true, 0},
    {"Tri", 3, 3, 2, 1, FLD_CELL_TRI, 0, true, 0},
    {"Tri2", 6, 3, 2, 2, FLD_CELL_TRI2, 0, true, 0},
    {"Polytri", 3, 3, 2, 1, FLD_CELL_POLYTRI, 1, true, 2},
    {"Quad", 4, 4, 2, 1, FLD_CELL_QUAD, 0, true, 0},
    {"Quad2", 8, 4, 2, 2, FLD_CELL_QUAD2, 0, true, 0},
    {"Polyhedron", 0, 0, 2, 1, FLD_CELL_POLYHEDRON, 1, true, 1},
    {"Tet", 4, 4, 3, 1, FLD_CELL_TET, 0, false, 0},
    {"Tet2", 10, 4, 3, 2, FLD_CELL_TET2, 0, false, 0},
    {"Pyr", 5, 5, 3, 1, FLD_CELL_PYR, 0, false, 0},
    {"Pyr2", 13, 5, 3, 2, FLD_CELL_PYR2, 0, false, 0},
    {"Prism", 6, 6, 3, 1, FLD_CELL_PRISM, 0, false, 0},
    {"Prism2", 15, 6, 3, 2, FLD_CELL_PRISM2, 0, false, 0},
    {"Hex", 8, 8, 3, 1, FLD_CELL_HEX, 0, false, 0},
    {"Hex2", 20, 8, 3, 2, FLD_CELL_HEX2, 0, false, 0},
};

// Checks all that a set says about its type against one row. It serves for new and for retyped
// sets alike, so a value left over from an earlier type is found too.
void expect_type(OMobj_id set, const TypeCase& t) {
    int v = -1;
    EXPECT_EQ(FLDget_cell_set_nnodes(set, &v), 1);
    EXPECT_EQ(v, t.nnodes);
    EXPECT_EQ(FLDget_cell_corner_nnodes(set, &v), 1);
    EXPECT_EQ(v, t.corners);
    EXPECT_EQ(FLDget_cell_ndim(set, &v), 1);
    EXPECT_EQ(v, t.ndim);
    EXPECT_EQ(FLDget_cell_order(set, &v), 1);
    EXPECT_EQ(v, t.order);
    EXPECT_EQ(FLDget_cell_type(set, &v), 1);
    EXPECT_EQ(v, t.code);
    EXPECT_EQ(FLDget_poly_flag(set, &v), 1);
    EXPECT_EQ(v, t.poly);
    EXPECT_EQ(name_of(set), t.name);
    // Starts as null so that the string is allocated for us. When there is no drawing method it is
    // meant to stay null, which free accepts.
    char* render = nullptr;
    int r = OMget_str_val(OMfind_subobj(set, OMstr_to_name("render"), 1), &render, 0);
    EXPECT_EQ(r == 1, t.drawn);
    std::free(render);
    // Strips and polygons tell themselves apart by this value (readers of poly sets skip the
    // strips); every other set reads as having none.
    int poly_type = 0;
    if (OMget_name_int_val(set, OMstr_to_name("poly_type"), &poly_type) != 1) poly_type = 0;
    EXPECT_EQ(poly_type, t.poly_type);
}

TEST_F(FldCells, AddedSetsTakeTheDescriptionOfTheirTypeInOrder) {
    for (const TypeCase& t : kTypes) add(t.name);
    int n = 0;
    ASSERT_EQ(FLDget_ncell_sets(field, &n), 1);
    ASSERT_EQ(n, static_cast<int>(std::size(kTypes)));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(kTypes[i].name);
        OMobj_id set;
        ASSERT_EQ(FLDget_cell_set(field, i, &set), 1);
        expect_type(set, kTypes[i]);
        // A new set answers with zero cells instead of failing as if the count were unset.
        int64_t nc = -1;
        EXPECT_EQ(FLDget_ncells(set, &nc), 1);
        EXPECT_EQ(nc, 0);
    }
    // Poly sets carry their poly lists, the others do not.
    OMobj_id pl, tri;
    // Index 3 is the Polyline set and 4 the Tri set, in the order of kTypes.
    ASSERT_EQ(FLDget_cell_set(field, 3, &pl), 1);
    ASSERT_EQ(FLDget_cell_set(field, 4, &tri), 1);
    int np = -1;
    EXPECT_EQ(FLDget_npolys(pl, &np), 1);
    EXPECT_NE(FLDget_npolys(tri, &np), 1);
}

TEST_F(FldCells, TheEmptyTypeNameIsAPointSet) {
    OMobj_id set = add("");
    expect_type(set, kTypes[0]);
}

TEST_F(FldCells, UnknownTypeNamesAddNothing) {
    add("Tri");
    // Among these are a wrong case and a trailing blank: names must match exactly.
    for (const char* bad : {"Triangle", "tri", "Field", "Mesh_Unif", "Cell_Set "}) {
        SCOPED_TRACE(bad);
        // Created anew for each name, so the count below is that of one call. One refusal must
        // give exactly one record, under the name of the function the caller used.
        kt_test::Capture cap;
        EXPECT_NE(FLDadd_cell_set(field, bad), 1);
        EXPECT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.records()[0].routine, "FLDadd_cell_set");
        int n = 0;
        ASSERT_EQ(FLDget_ncell_sets(field, &n), 1);
        EXPECT_EQ(n, 1);
    }
    OMobj_id set;
    ASSERT_EQ(FLDget_cell_set(field, 0, &set), 1);
    kt_test::Capture cap;
    EXPECT_NE(FLDset_cell_set(set, "Hexahedron"), 1);
    EXPECT_EQ(cap.count(), 1u);
    // The refused retyping left the set a complete Tri.
    expect_type(set, kTypes[4]);
}

TEST_F(FldCells, RetypingKeepsCellsConnectivityAndCellData) {
    OMobj_id set = add("Tri");
    // Two triangles need 2 x 3 = 6 node numbers, and the count must be set first because the
    // length of the list is checked against it.
    ASSERT_EQ(FLDset_ncells(set, 2), 1);
    int64_t conn[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(FLDset_node_connect(set, conn, 6, 0), 1);
    // Set by name on the object itself, to have a value that a retyping could wrongly reset.
    ASSERT_EQ(OMset_int_val(OMfind_subobj(set, OMstr_to_name("ncell_data"), 0), 1), 1);
    ASSERT_EQ(FLDset_cell_set_user_name(set, "skin"), 1);

    // A class name adds room for data and changes nothing else.
    for (const char* cls : {"Cell_Data_Set", "Cell_Data"}) {
        SCOPED_TRACE(cls);
        ASSERT_EQ(FLDset_cell_set(set, cls), 1);
        expect_type(set, kTypes[4]);
        EXPECT_EQ(connect_of(set), std::vector<int64_t>(conn, conn + 6));
    }
    // Cell_Data_Set_Poly brings the poly lists without making the set a poly set.
    ASSERT_EQ(FLDset_cell_set(set, "Cell_Data_Set_Poly"), 1);
    int v = -1;
    EXPECT_EQ(FLDget_npolys(set, &v), 1);
    EXPECT_EQ(FLDget_poly_flag(set, &v), 1);
    // Having poly lists and being a poly set are separate things: npolys can now be read while the
    // flag is still 0.
    EXPECT_EQ(v, 0);

    // Another cell type brings its description; counts and data stay.
    ASSERT_EQ(FLDset_cell_set(set, "Line"), 1);
    expect_type(set, kTypes[1]);
    int64_t nc = 0;
    ASSERT_EQ(FLDget_ncells(set, &nc), 1);
    // Still two cells, though each now has two nodes instead of three.
    EXPECT_EQ(nc, 2);
    int ncd = 0;
    EXPECT_EQ(OMget_int_val(OMfind_subobj(set, OMstr_to_name("ncell_data"), 1), &ncd), 1);
    EXPECT_EQ(ncd, 1);
    char buf[16];
    ASSERT_EQ(FLDget_cell_set_user_name(set, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "skin");
    // Retyped to a volume: the drawing method of the old type goes.
    ASSERT_EQ(FLDset_cell_set(set, "Hex"), 1);
    expect_type(set, kTypes[16]);
    // Between the poly types and away from them, the poly kind follows the type.
    for (int t : {6, 9, 4}) {
        SCOPED_TRACE(kTypes[t].name);
        ASSERT_EQ(FLDset_cell_set(set, kTypes[t].name), 1);
        expect_type(set, kTypes[t]);
    }
    ASSERT_EQ(FLDset_cell_set(set, ""), 1);
    expect_type(set, kTypes[0]);
    // A retyping to the name another set reports.
    OMobj_id other = add("Prism2");
    // What FLDget_cell_set_name returns is accepted as a type name, so a type can be copied from
    // one set to another this way.
    ASSERT_EQ(FLDset_cell_set(set, name_of(other).c_str()), 1);
    expect_type(set, kTypes[15]);
}

TEST_F(FldCells, SetsAreRemovedOneByOneOrAllAtOnce) {
    for (const char* t : {"Tri", "Quad", "Hex"}) add(t);
    OMobj_id quad;
    ASSERT_EQ(FLDget_cell_set(field, 1, &quad), 1);
    // Removes the middle set. The ones behind it move up, so Hex goes from index 2 to 1 and index
    // 2 becomes invalid; indices held from before a removal are stale.
    ASSERT_EQ(FLDdel_cell_set(field, quad), 1);
    int n = 0;
    ASSERT_EQ(FLDget_ncell_sets(field, &n), 1);
    ASSERT_EQ(n, 2);
    OMobj_id s0, s1;
    ASSERT_EQ(FLDget_cell_set(field, 0, &s0), 1);
    ASSERT_EQ(FLDget_cell_set(field, 1, &s1), 1);
    EXPECT_EQ(name_of(s0), "Tri");
    EXPECT_EQ(name_of(s1), "Hex");
    OMobj_id none;
    EXPECT_NE(FLDget_cell_set(field, 2, &none), 1);
    EXPECT_NE(FLDget_cell_set(field, -1, &none), 1);

    // A set of another field is not this field's to delete.
    OMobj_id g = FLDcreate(OMinst_obj, "Mesh", "g");
    ASSERT_EQ(FLDadd_cell_set(g, "Tri"), 1);
    OMobj_id foreign;
    ASSERT_EQ(FLDget_cell_set(g, 0, &foreign), 1);
    {
        kt_test::Capture cap;
        EXPECT_NE(FLDdel_cell_set(field, foreign), 1);
        EXPECT_EQ(cap.count(), 1u);
    }
    // The refused call must leave the other field's set in place.
    ASSERT_EQ(FLDget_ncell_sets(g, &n), 1);
    EXPECT_EQ(n, 1);

    ASSERT_EQ(FLDset_ncell_sets(field, 0), 1);
    ASSERT_EQ(FLDget_ncell_sets(field, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_NE(FLDget_cell_set(field, 0, &none), 1);
    // Growing again gives plain sets that a retyping describes.
    ASSERT_EQ(FLDset_ncell_sets(field, 2), 1);
    ASSERT_EQ(FLDget_cell_set(field, 1, &s1), 1);
    ASSERT_EQ(FLDset_cell_set(s1, "Quad2"), 1);
    expect_type(s1, kTypes[8]);
    kt_test::Capture cap;
    EXPECT_NE(FLDset_ncell_sets(field, -1), 1);
    EXPECT_EQ(cap.count(), 1u);
}

// ---- connectivity ----

TEST_F(FldCells, ConnectivityIn64And32Bits) {
    OMobj_id set = add("Quad");
    ASSERT_EQ(FLDset_ncells(set, 2), 1);
    // 3000000000 is above the 32-bit maximum of 2147483647, so it comes back unchanged just when
    // the list is kept in 64 bits. It is also far above the field's 100 nodes: setting
    // connectivity does not compare node numbers with the node count.
    int64_t c64[8] = {0, 1, 2, 3, int64_t(3000000000), 5, 6, 7};
    ASSERT_EQ(FLDset_node_connect(set, c64, 8, 0), 1);
    EXPECT_EQ(connect_of(set), std::vector<int64_t>(c64, c64 + 8));

    // Mode-0 reads are the stored list itself.
    int64_t *a = nullptr, *b = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_node_connect(set, &a, &n, 0), 1);
    ASSERT_EQ(FLDget_node_connect(set, &b, &n, 0), 1);
    EXPECT_EQ(a, b);
    // Each successful read must be matched by one ARRfree, even when both gave the same address.
    ARRfree(a);
    ARRfree(b);

    // The 32-bit form: set converts, the view reads back, a read-write view commits.
    int32_t c32[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(FLDset_node_connect_n(set, c32, 8, 0), 1);
    EXPECT_EQ(connect_of(set), (std::vector<int64_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    int32_t* v = nullptr;
    // The view is a separate 32-bit array. A change to it reaches the stored 64-bit list by the
    // time ARRfree returns, so the release is part of the write and the result is read after it.
    ASSERT_EQ(FLDget_node_connect_n(set, &v, &n, OM_GET_ARRAY_RW), 1);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(v[0], 7);
    v[0] = 42;
    ARRfree(v);
    EXPECT_EQ(connect_of(set)[0], 42);
    ASSERT_EQ(FLDget_node_connect_n(set, &v, &n, 0), 1);
    EXPECT_EQ(v[0], 42);
    ARRfree(v);

    // Written through a mode-1 array sized for ncells x cell_nnodes.
    int64_t* w = nullptr;
    // The length is not passed in but follows from the set: 2 cells x 4 nodes = 8. Changing the
    // cell count or the type changes what a writer gets.
    ASSERT_EQ(FLDget_node_connect(set, &w, &n, OM_GET_ARRAY_WR), 1);
    ASSERT_EQ(n, 8);
    for (int i = 0; i < 8; ++i) w[i] = 10 + i;
    ARRfree(w);
    EXPECT_EQ(connect_of(set)[7], 17);
}

TEST_F(FldCells, ConnectivityHandedOverOrShared) {
    OMobj_id set = add("Tri");
    ASSERT_EQ(FLDset_ncells(set, 1), 1);
    // With OM_SET_ARRAY_FREE the set takes over the caller's reference and keeps this very array,
    // as the equal address shows. The test therefore does not release it; the ARRfree below
    // belongs to the read.
    auto* given = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 3, nullptr));
    given[2] = 9;
    ASSERT_EQ(FLDset_node_connect(set, given, 3, OM_SET_ARRAY_FREE), 1);
    int64_t* p = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_node_connect(set, &p, &n, 0), 1);
    EXPECT_EQ(p, given);
    ARRfree(p);

    auto* shared = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 3, nullptr));
    ASSERT_EQ(FLDset_node_connect(set, shared, 3, OM_SET_ARRAY_STATIC), 1);
    // One reference is the caller's and one the set's. In this mode the caller keeps its own and
    // must still release it, in contrast to the handover above.
    EXPECT_EQ(ARRget_refcnt(shared), 2);
    ARRfree(shared);
    EXPECT_EQ(ARRget_refcnt(shared), 1);  // the set's reference keeps it
}

TEST_F(FldCells, ConnectivityOfTheWrongLengthIsRefusedAndReleased) {
    OMobj_id set = add("Tri");
    ASSERT_EQ(FLDset_ncells(set, 2), 1);
    // Taken before any list is allocated. Each round must return to this number, which shows a
    // leaked list as well as one released twice.
    const int64_t blocks = ARRtest_live_blocks();
    struct Case {
        const char* label;
        int64_t size;
        int mode;
    };
    // Two triangles need six entries, so 5, 9 and 3 are all wrong.
    const Case cases[] = {
        {"too short, copied", 5, 0},
        {"too long, handed over", 9, 1},
        {"too short, handed over", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* list = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, c.size, nullptr));
        kt_test::Capture cap;
        EXPECT_NE(FLDset_node_connect(set, list, c.size, c.mode), 1);
        EXPECT_EQ(cap.count(), 1u);
        // A copied list remains the caller's and is released here. A list handed over is gone even
        // though the call failed, so releasing it here as well would be one release too many.
        if (c.mode == 0) ARRfree(list);
        EXPECT_EQ(ARRtest_live_blocks(), blocks);
    }
    // A set without a cell type has no length for its connectivity.
    ASSERT_EQ(FLDset_ncell_sets(field, 2), 1);
    OMobj_id plain;
    ASSERT_EQ(FLDget_cell_set(field, 1, &plain), 1);
    int64_t c[3] = {0, 1, 2};
    kt_test::Capture cap;
    EXPECT_NE(FLDset_node_connect(plain, c, 3, 0), 1);
    EXPECT_EQ(cap.count(), 1u);
}

// ---- poly sets ----

TEST_F(FldCells, PolylineRangesComePresizedForWriting) {
    OMobj_id set = add("Polyline");
    ASSERT_EQ(FLDset_npolys(set, 3), 1);
    int64_t* p = nullptr;
    int64_t n = 0;
    // Nothing has been written yet, but asking to write gives an array of two entries per
    // polyline, so 3 polylines have 6.
    ASSERT_EQ(FLDget_poly_connect(set, &p, &n, OM_GET_ARRAY_RW), 1);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < 6; ++i) p[i] = i * 2;
    ARRfree(p);
    ASSERT_EQ(FLDget_poly_connect(set, &p, &n, 0), 1);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(p[5], 10);
    ARRfree(p);
    // More polys: the kept ranges stay in front.
    ASSERT_EQ(FLDset_npolys(set, 4), 1);
    ASSERT_EQ(FLDget_poly_connect(set, &p, &n, OM_GET_ARRAY_RW), 1);
    ASSERT_EQ(n, 8);
    // Entry 5 was written as 5 * 2 = 10 while there were three polylines. The list has grown from
    // 6 entries to 8 without losing it.
    EXPECT_EQ(p[5], 10);
    ARRfree(p);
    int np = 0;
    ASSERT_EQ(FLDget_npolys(set, &np), 1);
    EXPECT_EQ(np, 4);
    int32_t pairs[4] = {0, 5, 6, 9};
    // The count goes first: two polylines take 2 x 2 = 4 entries, the length of the list set next.
    ASSERT_EQ(FLDset_npolys(set, 2), 1);
    ASSERT_EQ(FLDset_poly_connect_n(set, pairs, 4, 0), 1);
    ASSERT_EQ(FLDget_poly_connect(set, &p, &n, 0), 1);
    EXPECT_EQ(std::vector<int64_t>(p, p + n), (std::vector<int64_t>{0, 5, 6, 9}));
    ARRfree(p);
}

TEST_F(FldCells, PolygonSetsKeepNodeCountsAndNodeLists) {
    OMobj_id set = add("Polyhedron");
    ASSERT_EQ(FLDset_npolys(set, 2), 1);
    // One count per polygon. The node list holds the polygons one after another, so its length is
    // the sum, 3 + 4 = 7, and polygon 1 starts at entry 3.
    int32_t counts[2] = {3, 4};
    ASSERT_EQ(FLDset_poly_nnodes(set, counts, 2, 0), 1);
    auto* nodes = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 7, nullptr));
    for (int i = 0; i < 7; ++i) nodes[i] = 6 - i;
    ASSERT_EQ(FLDset_poly_connect(set, nodes, 7, OM_SET_ARRAY_FREE), 1);
    int32_t* c = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_poly_nnodes(set, &c, &n, 0), 1);
    EXPECT_EQ(std::vector<int32_t>(c, c + n), (std::vector<int32_t>{3, 4}));
    ARRfree(c);
    int64_t* l = nullptr;
    ASSERT_EQ(FLDget_poly_connect(set, &l, &n, 0), 1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(l[0], 6);
    ARRfree(l);
    // Node counts are written in place too.
    ASSERT_EQ(FLDget_poly_nnodes(set, &c, &n, OM_GET_ARRAY_RW), 1);
    c[1] = 5;
    ARRfree(c);
    ASSERT_EQ(FLDget_poly_nnodes(set, &c, &n, 0), 1);
    EXPECT_EQ(c[1], 5);
    ARRfree(c);
    // Cell data holds one value per polygon.
    int64_t ncells = 0;
    // The cell count was not set by this test: for a polygon set it follows from FLDset_npolys.
    ASSERT_EQ(FLDget_ncells(set, &ncells), 1);
    EXPECT_EQ(ncells, 2);
    // The component must exist and have a description before its values can be stored. One value
    // per cell and two cells give the length of 2 below.
    ASSERT_EQ(FLDset_cell_data_ncomp(set, 1), 1);
    ASSERT_EQ(FLDset_cell_data_comp(set, 0, 1, "area", ""), 1);
    float area[2] = {0.5f, 1.5f};
    ASSERT_EQ(FLDset_cell_data(set, 0, area, DTYPE_FLOAT, 2, 0), 1);
    float* a = nullptr;
    int type = DTYPE_FLOAT;
    ASSERT_EQ(FLDget_cell_data(set, 0, &type, &a, &n, 0), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(a[1], 1.5f);
    ARRfree(a);
    // No poly lists on a plain set.
    OMobj_id tri = add("Tri");
    kt_test::Capture cap;
    EXPECT_NE(FLDset_npolys(tri, 1), 1);
    EXPECT_NE(FLDget_poly_connect(tri, &l, &n, 0), 1);
    // Two refused calls but one record: as in NullIdsAndMissingPartsFailCleanly, a get fails
    // silently and leaves it to the caller whether that is an error.
    EXPECT_EQ(cap.count(), 1u);
}

// ---- properties and names ----

TEST_F(FldCells, PropertiesAndNames) {
    OMobj_id set = add("Tri");
    int np = -1;
    ASSERT_EQ(FLDget_cell_nprops(set, &np), 1);
    // A new set has zero properties, which is an answer and not a failure.
    EXPECT_EQ(np, 0);
    ASSERT_EQ(FLDset_cell_nprops(set, 2), 1);
    float* p = nullptr;
    int64_t n = 0;
    // The array is sized by the property count set just before, so FLDset_cell_nprops must come
    // first.
    ASSERT_EQ(FLDget_cell_props(set, &p, &n, OM_GET_ARRAY_WR), 1);
    ASSERT_EQ(n, 2);
    p[0] = 3.5f;
    p[1] = -1;
    ARRfree(p);
    ASSERT_EQ(FLDget_cell_props(set, &p, &n, 0), 1);
    EXPECT_EQ(p[0], 3.5f);
    ARRfree(p);

    // Exactly enough for "Tri" and its terminator.
    char small[4];
    ASSERT_EQ(FLDget_cell_set_name(set, small, sizeof small), 1);
    EXPECT_STREQ(small, "Tri");
    // Returns 0 for a name that was not set, in contrast to the negative result for a null id.
    EXPECT_EQ(FLDget_cell_set_user_name(set, small, sizeof small), 0);
    ASSERT_EQ(FLDset_cell_set_user_name(set, "outer shell"), 1);
    ASSERT_EQ(FLDget_cell_set_user_name(set, small, sizeof small), 1);
    // A name too long for the buffer is cut to size - 1 characters and terminated, and the call
    // still returns 1, so callers cannot tell a cut from the result.
    EXPECT_STREQ(small, "out");
}

// ---- faces ----

// Node positions at the cells' parametric coordinates (second-order nodes at the midpoints of
// their edges; the 15-node prism has node 12 on edge 0-3 and node 13 on edge 1-4).
using P3 = std::array<double, 3>;
P3 mid(const P3& a, const P3& b) {
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}
// Appends one midpoint per edge, so the order of the edge list fixes the node numbers. With the
// six prism corners, the seventh edge, 0-3, gives node 6 + 6 = 12.
std::vector<P3> with_mids(std::vector<P3> p, const std::vector<std::pair<int, int>>& edges) {
    const std::vector<P3> corners = p;
    for (auto [a, b] : edges) p.push_back(mid(corners[a], corners[b]));
    return p;
}

const std::vector<P3> kTet = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
// Node 0 is the apex and 1 to 4 go round the base.
const std::vector<P3> kPyr = {{0, 0, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
// Nodes 0 to 2 are at z = 1 and node i + 3 lies below node i; the hexahedron is laid out alike,
// with i + 4.
const std::vector<P3> kPrism = {{1, 0, 1},  {0, 1, 1},  {0, 0, 1},
                                {1, 0, -1}, {0, 1, -1}, {0, 0, -1}};
const std::vector<P3> kHex = {{-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},
                              {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}};

struct FaceCase {
    const char* type;
    std::vector<P3> nodes;
    int nfaces;
    // Agrees with corners - edges + faces = 2 for a closed solid: the prism has 6 - 9 + 5 and the
    // hexahedron 8 - 12 + 6.
    int nedges;  // distinct corner edges
    // Node counts in the order in which the faces are returned, second-order nodes included.
    std::vector<int> face_sizes;
};

std::vector<FaceCase> face_cases() {
    return {
        {"Tet", kTet, 4, 6, {3, 3, 3, 3}},
        {"Tet2",
         with_mids(kTet, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}}),
         4,
         6,
         {6, 6, 6, 6}},
        {"Pyr", kPyr, 5, 8, {4, 3, 3, 3, 3}},
        {"Pyr2",
         with_mids(kPyr, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}}),
         5,
         8,
         {8, 6, 6, 6, 6}},
        {"Prism", kPrism, 5, 9, {3, 3, 4, 4, 4}},
        {"Prism2",
         with_mids(kPrism,
                   {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}),
         5,
         9,
         {6, 6, 8, 8, 8}},
        {"Hex", kHex, 6, 12, {4, 4, 4, 4, 4, 4}},
        {"Hex2",
         with_mids(kHex, {{0, 1},
                          {1, 2},
                          {2, 3},
                          {3, 0},
                          {4, 5},
                          {5, 6},
                          {6, 7},
                          {7, 4},
                          {0, 4},
                          {1, 5},
                          {2, 6},
                          {3, 7}}),
         6,
         12,
         {8, 8, 8, 8, 8, 8}},
    };
}

// Holds the result of FLDget_cell_faces and releases the three arrays when it goes out of scope,
// also when an ASSERT leaves the test early. The casts are needed because the arrays come as
// const. It must not be copied, since both copies would release them.
struct Faces {
    int n = 0;
    const int* nnodes = nullptr;
    const int* corners = nullptr;
    const int64_t* nodes = nullptr;
    ~Faces() {
        ARRfree(const_cast<int*>(nnodes));
        ARRfree(const_cast<int*>(corners));
        ARRfree(const_cast<int64_t*>(nodes));
    }
};

// Checks the face tables of the volume types by geometry instead of against a second table: sizes,
// valid and distinct nodes, the place of mid-edge nodes, the winding, and that the faces form a
// closed surface.
TEST_F(FldCells, VolumeFacesCloseTheCellWithOutwardNormals) {
    for (const FaceCase& c : face_cases()) {
        SCOPED_TRACE(c.type);
        OMobj_id set = add(c.type);
        Faces f;
        ASSERT_EQ(FLDget_cell_faces(set, &f.n, &f.nnodes, &f.corners, &f.nodes), 1);
        ASSERT_EQ(f.n, c.nfaces);
        EXPECT_EQ(std::vector<int>(f.nnodes, f.nnodes + f.n), c.face_sizes);
        int cell_nnodes = 0, order = 0;
        ASSERT_EQ(FLDget_cell_set_nnodes(set, &cell_nnodes), 1);
        ASSERT_EQ(FLDget_cell_order(set, &order), 1);
        ASSERT_EQ(static_cast<int>(c.nodes.size()), cell_nnodes);

        // The mean of the corners. These cells are convex, so it lies inside and can tell outward
        // from inward.
        P3 centre{0, 0, 0};
        int ncorner = 0;
        FLDget_cell_corner_nnodes(set, &ncorner);
        for (int i = 0; i < ncorner; ++i)
            for (int k = 0; k < 3; ++k) centre[k] += c.nodes[i][k] / ncorner;

        // Counts how often an edge is walked from its first to its second corner, over all faces
        // of the cell.
        std::map<std::pair<int, int>, int> directed;
        std::set<int> kinds_seen;
        int prev_size = -1;
        // The node lists of all faces stand in one array without gaps; this pointer moves on by
        // each face's node count at the end of the loop.
        const int64_t* nodes = f.nodes;
        for (int i = 0; i < f.n; ++i) {
            const int nn = f.nnodes[i], nc = f.corners[i];
            // Faces of one node count stand together.
            if (nn != prev_size) {
                // The insert fails when a size comes back after a different one. Sizes 4, 3, 3, 3,
                // 3 pass, while 3, 4, 3 would not.
                EXPECT_TRUE(kinds_seen.insert(nn).second) << "face " << i;
                prev_size = nn;
            }
            EXPECT_EQ(nn, order == 2 ? 2 * nc : nc);
            std::set<int> distinct(nodes, nodes + nn);
            EXPECT_EQ(static_cast<int>(distinct.size()), nn) << "face " << i;
            for (int k = 0; k < nn; ++k) {
                ASSERT_GE(nodes[k], 0);
                ASSERT_LT(nodes[k], cell_nnodes);
            }
            for (int k = 0; k < nc; ++k) {
                // The remainder joins the last corner to the first, so a face with nc corners
                // gives nc edges. Corners come first in the list, which is why k stays below nc
                // also for second-order faces.
                int a = nodes[k], b = nodes[(k + 1) % nc];
                ASSERT_LT(a, ncorner);
                directed[{a, b}]++;
                // A second-order face lists the node on edge (a, b) after its corners.
                if (order == 2) {
                    P3 m = mid(c.nodes[a], c.nodes[b]);
                    // Exact comparison is fine here: both points come from mid() on the same two
                    // corners, and swapping these does not change the sum.
                    EXPECT_EQ(c.nodes[nodes[nc + k]], m) << "face " << i << " edge " << k;
                }
            }
            // Outward: (c1 - c0) x (c_last - c0) points away from the cell's centre.
            const P3 &p0 = c.nodes[nodes[0]], &p1 = c.nodes[nodes[1]], &pl = c.nodes[nodes[nc - 1]];
            P3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            P3 e2{pl[0] - p0[0], pl[1] - p0[1], pl[2] - p0[2]};
            P3 nrm{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
            P3 fc{0, 0, 0};
            for (int k = 0; k < nc; ++k)
                for (int d = 0; d < 3; ++d) fc[d] += c.nodes[nodes[k]][d] / nc;
            double dot = 0;
            // Positive when the normal points the same way as the line from the cell's centre to
            // the face's centre.
            for (int d = 0; d < 3; ++d) dot += nrm[d] * (fc[d] - centre[d]);
            EXPECT_GT(dot, 0) << "face " << i;
            nodes += nn;
        }
        // Every edge lies in exactly two faces, once in each direction.
        std::set<std::pair<int, int>> edges;
        // If one face were wound the wrong way, its edges would be walked twice in one direction
        // and not at all in the other. A missing face would leave edges without their reverse.
        for (auto [e, count] : directed) {
            EXPECT_EQ(count, 1) << e.first << "-" << e.second;
            EXPECT_EQ(directed.count({e.second, e.first}), 1u) << e.first << "-" << e.second;
            // Stores the smaller corner first, so that both directions count as one edge: a
            // tetrahedron has 12 directed edges and 6 distinct ones.
            edges.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
        }
        EXPECT_EQ(static_cast<int>(edges.size()), c.nedges);
    }
}

// For a surface type the single face lists the cell's nodes in their own order. Points, lines and
// poly sets also return 1, but with zero faces, so callers must look at the count before they read
// the arrays.
TEST_F(FldCells, SurfaceCellsAreTheirOwnFaceAndOthersHaveNone) {
    struct Case {
        const char* type;
        std::vector<int> nodes;  // empty: no faces
    };
    const Case cases[] = {
        {"Tri", {0, 1, 2}},     {"Tri2", {0, 1, 2, 3, 4, 5}},
        {"Quad", {0, 1, 2, 3}}, {"Quad2", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"Point", {}},          {"Line", {}},
        {"Line2", {}},          {"Polyline", {}},
        {"Polytri", {}},        {"Polyhedron", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OMobj_id set = add(c.type);
        Faces f;
        ASSERT_EQ(FLDget_cell_faces(set, &f.n, &f.nnodes, &f.corners, &f.nodes), 1);
        if (c.nodes.empty()) {
            EXPECT_EQ(f.n, 0);
            continue;
        }
        ASSERT_EQ(f.n, 1);
        EXPECT_EQ(f.nnodes[0], static_cast<int>(c.nodes.size()));
        EXPECT_EQ(std::vector<int>(f.nodes, f.nodes + f.nnodes[0]), c.nodes);
    }
}

TEST_F(FldCells, FaceArraysSurviveTheirRelease) {
    OMobj_id set = add("Hex");
    const int64_t* kept = nullptr;
    // Each round releases its arrays when f goes out of scope, yet the next call returns the same
    // address with valid contents: the arrays are not made anew for each caller.
    for (int round = 0; round < 3; ++round) {
        Faces f;
        ASSERT_EQ(FLDget_cell_faces(set, &f.n, &f.nnodes, &f.corners, &f.nodes), 1);
        if (kept) {
            EXPECT_EQ(f.nodes, kept);
        }
        kept = f.nodes;
    }
    // Callers that keep the arrays without releasing them may.
    int n = 0;
    const int *a, *b;
    const int64_t* d;
    // Taken without a Faces object, so nothing is released this time, and the address is still the
    // same.
    ASSERT_EQ(FLDget_cell_faces(set, &n, &a, &b, &d), 1);
    EXPECT_EQ(d, kept);
    EXPECT_EQ(d[0], 0);
    OMobj_id plain;
    ASSERT_EQ(FLDset_ncell_sets(field, 2), 1);
    ASSERT_EQ(FLDget_cell_set(field, 1, &plain), 1);
    // Without a cell type the call fails, which differs from a type that has no faces and returns
    // 1 with a count of 0.
    EXPECT_NE(FLDget_cell_faces(plain, &n, &a, &b, &d), 1);
}

// ---- clean failures ----

TEST_F(FldCells, NullIdsAndMissingPartsFailCleanly) {
    const OMobj_id z = OMnull_obj;
    int i = 0;
    int64_t l = 0;
    int64_t* lp = nullptr;
    int32_t* ip = nullptr;
    float* fp = nullptr;
    char buf[8];
    const int* cp = nullptr;
    const int64_t* cfp = nullptr;
    OMobj_id id;
    kt_test::Capture cap;
    const int results[] = {
        FLDget_ncell_sets(z, &i),
        FLDget_cell_set(z, 0, &id),
        FLDget_cell_set_name(z, buf, 8),
        FLDget_cell_set_user_name(z, buf, 8),
        FLDget_cell_type(z, &i),
        FLDget_ncells(z, &l),
        FLDget_cell_set_nnodes(z, &i),
        FLDget_cell_corner_nnodes(z, &i),
        FLDget_cell_ndim(z, &i),
        FLDget_cell_order(z, &i),
        FLDget_cell_faces(z, &i, &cp, &cp, &cfp),
        FLDget_node_connect(z, &lp, &l, 0),
        FLDget_node_connect_n(z, &ip, &l, 0),
        FLDget_npolys(z, &i),
        FLDget_poly_connect(z, &lp, &l, 2),
        FLDget_poly_nnodes(z, &ip, &l, 0),
        FLDget_poly_flag(z, &i),
        FLDget_cell_nprops(z, &i),
        FLDget_cell_props(z, &fp, &l, 0),
    };
    // All of them are negative, not just different from 1, so a null id can be told from a value
    // that is merely unset, which gives 0.
    for (int r : results) EXPECT_LT(r, 0);
    EXPECT_EQ(cap.count(), 0u);
    // FLDdel_cell_set gets a valid field and a null set here, so it is the second argument that is
    // refused.
    const int set_results[] = {
        FLDset_ncell_sets(z, 1),   FLDadd_cell_set(z, "Tri"), FLDdel_cell_set(field, z),
        FLDset_cell_set(z, "Tri"), FLDset_ncells(z, 1),       FLDset_node_connect(z, nullptr, 0, 0),
        FLDset_npolys(z, 1),       FLDset_cell_nprops(z, 1),  FLDset_cell_set_user_name(z, "x"),
    };
    for (int r : set_results) EXPECT_NE(r, 1);
    // One record for each failed set, in contrast to the gets above, which must stay silent.
    EXPECT_EQ(cap.count(), std::size(set_results));
    // A mesh without cell sets (a uniform one has them, a plain group does not).
    OMobj_id g = OMnull_obj;
    // An existing object that simply has no cell sets must be refused just like a null id, both
    // for the count and for a single set.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group g;", 0), 1);
    g = OMfind_subobj(OMinst_obj, OMstr_to_name("g"), 1);
    EXPECT_NE(FLDget_ncell_sets(g, &i), 1);
    EXPECT_NE(FLDget_cell_set(g, 0, &id), 1);
}

}  // namespace
