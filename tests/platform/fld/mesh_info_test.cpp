// mesh_info records: sizes and cell sets of every mesh kind, caches filled through the callbacks
// from what the field holds (without copies and without leaks), structured connectivity and
// sub-blocks, methods bound by name, and the location-table bracket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/interp_table.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/v_defs.h"

namespace {

// Owns a record for the length of a test.
struct Record {
    // Stays null until FLDget_mesh_info writes through &r.mi. The destructor can run on null,
    // because FLDfree_mesh_info(nullptr) succeeds, so a test may stop at a failed ASSERT before
    // the record exists.
    mesh_info* mi = nullptr;
    Record() = default;
    // Copying is disabled because two Records with the same pointer would both free it in their
    // destructors.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { FLDfree_mesh_info(mi); }
    // Lets tests read fields as r->nnodes. The record's callbacks still take the record as their
    // first argument, so calls read r->get_coords(r.mi, ...).
    mesh_info* operator->() const { return mi; }
};

// Distinct functions to register under names: slot k of a table is fn<k>.
template <int K>
void fn() {}
// Each instantiation stands for a different function, so comparing a bound slot with kF[k] shows
// which name it was bound from. These functions are compared, not called.
constexpr OMgeneric_func kF[] = {&fn<0>,  &fn<1>,  &fn<2>,  &fn<3>,  &fn<4>,  &fn<5>,
                                 &fn<6>,  &fn<7>,  &fn<8>,  &fn<9>,  &fn<10>, &fn<11>,
                                 &fn<12>, &fn<13>, &fn<14>, &fn<15>, &fn<16>, &fn<17>,
                                 &fn<18>, &fn<19>, &fn<20>, &fn<21>, &fn<22>, &fn<23>};

// The slots of a mesh kind, in slot order, as stored.
std::vector<OMgeneric_func> slots_of(const mesh_methods& m) {
    // The order must match the ops array in MeshMethodsAreBoundByKind, which registers kF[k] under
    // ops[k] and expects it back at index k. Both lists hold 21 entries, and the test indexes them
    // up to MESH_METHODS_COUNT.
    return {OMgeneric(m.interp_init), OMgeneric(m.find_cell),   OMgeneric(m.interp_cell),
            OMgeneric(m.interp_data), OMgeneric(m.cell_extent), OMgeneric(m.coord_list),
            OMgeneric(m.data_list),   OMgeneric(m.isosurf),     OMgeneric(m.isoline),
            OMgeneric(m.cut),         OMgeneric(m.eval_coord),  OMgeneric(m.glyph),
            OMgeneric(m.thresh_null), OMgeneric(m.rslice),      OMgeneric(m.grad),
            OMgeneric(m.curl),        OMgeneric(m.div),         OMgeneric(m.deriv3d),
            OMgeneric(m.deriv2d),     OMgeneric(m.contour),     OMgeneric(m.cell_to_node)};
}

// The slots of a cell-method block by number: the named ones, then the rest.
enum : int {
    // These numbers index the vector that slots_of builds from a cell_method_block, so an
    // enumerator and its entry in that initializer list have to move together. For example
    // CELL_TESSELATE is 8, and b.tesselate is the ninth entry.
    CELL_SHAPE_FUNC,
    CELL_SHAPE_DERIV,
    CELL_REV_PAR,
    CELL_SLICE_CELL,
    CELL_CUT_CELL,
    CELL_ISOLINE,
    CELL_VOL_INTEGR,
    CELL_CONTOUR_CELL,
    CELL_TESSELATE,
    CELL_ALT_SLICE_CELL,
    CELL_ALT_CUT_CELL,
    CELL_ALT_ISOLINE,
    CELL_ALT_CONTOUR_CELL,
};
std::vector<OMgeneric_func> slots_of(const cell_method_block& b) {
    std::vector<OMgeneric_func> v = {
        OMgeneric(b.shape_func),      OMgeneric(b.shape_deriv),  OMgeneric(b.rev_par),
        OMgeneric(b.slice_cell),      OMgeneric(b.cut_cell),     OMgeneric(b.isoline),
        OMgeneric(b.vol_integr),      OMgeneric(b.contour_cell), OMgeneric(b.tesselate),
        OMgeneric(b.alt_slice_cell),  OMgeneric(b.alt_cut_cell), OMgeneric(b.alt_isoline),
        OMgeneric(b.alt_contour_cell)};
    // The spare slots are appended so that the vector covers the whole block. Its length is then
    // CELL_METHODS_PER_SET, and the tests can also require the spare slots to be null.
    v.insert(v.end(), std::begin(b.unused), std::end(b.unused));
    return v;
}

// Returns the field's coordinates as an independent copy, or an empty vector if the fetch fails.
// The array handed out by FLDget_coord is released here with ARRfree, so the copy has to be taken
// first.
std::vector<float> coords_of(OMobj_id field) {
    float* p = nullptr;
    int64_t n = 0;
    if (FLDget_coord(field, &p, &n, 0) != 1) return {};
    std::vector<float> v(p, p + n);
    ARRfree(p);
    return v;
}

class MeshInfo : public ::testing::Test {
  protected:
    // Starts each test with a fresh object manager and no registered function names, then loads
    // the definitions the tests build on. Names are cleared here and again in TearDown, because a
    // name left by another test would be bound into this test's records.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    }
    void TearDown() override {
        OMclear_named_funcs();
        OMtest_reset();
    }

    // Parses the text into OMinst_obj and looks the new object up again, so name has to be the
    // object name used inside the text. A parse failure is recorded but does not stop the test.
    OMobj_id parse(const char* text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
        return OMfind_str_subobj(OMinst_obj, name, 1);
    }

    // A cell-set mesh of nnodes nodes on a line (x = node number, y = 2 x).
    OMobj_id cell_mesh(int64_t nnodes) {
        // The coordinates are interleaved x, y pairs, 2 * nnodes floats in all. With 9 nodes x
        // runs from 0 to 8 and y from 0 to 16, which are the extents the cell-set test expects.
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "m");
        EXPECT_EQ(FLDset_nnodes(f, nnodes), 1);
        EXPECT_EQ(FLDset_nspace(f, 2), 1);
        std::vector<float> xy;
        for (int64_t i = 0; i < nnodes; ++i) {
            xy.push_back(static_cast<float>(i));
            xy.push_back(2.0f * static_cast<float>(i));
        }
        EXPECT_EQ(FLDset_coord(f, xy.data(), static_cast<int64_t>(xy.size()), 0), 1);
        return f;
    }

    // Appends a set and returns its id. The new set is the last one, so the count is read after
    // adding and n - 1 is its index. An empty connect vector leaves the set without a stored list,
    // which is how the tests make an empty set.
    OMobj_id add_set(OMobj_id f, const char* type, std::vector<int64_t> connect, int64_t ncells) {
        EXPECT_EQ(FLDadd_cell_set(f, type), 1);
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        EXPECT_EQ(FLDset_ncells(set, ncells), 1);
        if (!connect.empty()) {
            EXPECT_EQ(
                FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0),
                1);
        }
        return set;
    }

    // Appends a poly set whose runs are pairs of first and last node, so {0, 3, 5, 6, 8, 8} makes
    // three polys. With no runs it returns early with zero polys, and the Polyhedron callers then
    // set the count themselves.
    OMobj_id poly_set(OMobj_id f, const char* type, std::vector<int64_t> runs) {
        EXPECT_EQ(FLDadd_cell_set(f, type), 1);
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        EXPECT_EQ(FLDset_npolys(set, static_cast<int>(runs.size() / 2)), 1);
        if (runs.empty()) return set;
        // This block comes from ARRalloc, is passed on with a final argument of 1 and is not freed
        // here. The vectors in cell_mesh and add_set end with their function and are passed with 0
        // instead.
        auto* block = static_cast<int64_t*>(
            ARRalloc(nullptr, DTYPE_LONG, static_cast<int64_t>(runs.size()), nullptr));
        std::copy(runs.begin(), runs.end(), block);
        EXPECT_EQ(FLDset_poly_connect(set, block, static_cast<int64_t>(runs.size()), 1), 1);
        return set;
    }
};

// ---- structured kinds ----

struct StructCase {
    // One grid to parse and what is expected of it. The object in text must be called g. The
    // length of dims is the number of grid axes, and grid_type decides whether the record should
    // have points to hand out.
    const char* name;
    const char* text;
    int grid_type;
    std::vector<int64_t> dims;
};

// Uniform grids give two corner points. Rectilinear grids give one point per node of each axis in
// turn, so dims {2, 3, 2} needs 2 + 3 + 2 = 7 points. Structured grids give a coordinate for each
// node. SubCoordinatesMatchTheWholeArray picks cases by index, so new ones belong at the end.
const StructCase kStructCases[] = {
    {"unif3",
     "Mesh_Unif g { nspace = 3; ndim = 3; dims = {4, 3, 2}; points = {0,0,0, 3,4,1}; };",
     FLD_GRID_UNIF,
     {4, 3, 2}},
    {"unif2in3",
     "Mesh_Unif g { nspace = 3; ndim = 2; dims = {3, 5}; points = {1,2,7, 3,6,9}; };",
     FLD_GRID_UNIF,
     {3, 5}},
    {"rect2",
     "Mesh_Rect g { nspace = 2; ndim = 2; dims = {3, 2}; "
     "points = {0,0, 1,0, 5,0,  0,-1, 0,2}; };",
     FLD_GRID_RECT,
     {3, 2}},
    {"rect3",
     "Mesh_Rect g { nspace = 3; ndim = 3; dims = {2, 3, 2}; "
     "points = {0,0,0, 2,0,0,  0,1,0, 0,3,0, 0,4,0,  0,0,-1, 0,0,1}; };",
     FLD_GRID_RECT,
     {2, 3, 2}},
    {"struct1",
     "Mesh_Struct g { nspace = 2; ndim = 1; dims = {4}; "
     "coordinates { values = {0,0, 1,1, 2,4, 3,9}; }; };",
     FLD_GRID_STRUCT,
     {4}},
    {"struct3",
     "Mesh_Struct g { nspace = 3; ndim = 3; dims = {2, 2, 2}; "
     "coordinates { values = {0,0,0, 1,0,0, 0,1,0, 1,1,0, 0,0,1, 1,0,1, 0,1,1, "
     "1,1,2}; }; };",
     FLD_GRID_STRUCT,
     {2, 2, 2}},
};

TEST_F(MeshInfo, StructuredKindsDescribeTheirGridAsOneSet) {
    for (const StructCase& c : kStructCases) {
        SCOPED_TRACE(c.name);
        // Each case defines an object named g, so the object manager is emptied and the
        // definitions loaded again. The Record is local to the loop body, which frees it before
        // the next reset.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id g = parse(c.text, "g");
        Record r;
        ASSERT_EQ(FLDget_mesh_info(g, &r.mi), 1);
        const int ndim = static_cast<int>(c.dims.size());
        int64_t nnodes = 1, ncells = 1;
        for (int64_t d : c.dims) {
            nnodes *= d;
            // An axis of d nodes has d - 1 cells. For dims {4, 3, 2} that gives 24 nodes and 3 * 2
            // * 1 = 6 cells.
            ncells *= d - 1;
        }
        EXPECT_EQ(*r->mesh_id, g);
        EXPECT_EQ(r->ndim, ndim);
        ASSERT_NE(r->dims, nullptr);
        EXPECT_EQ(std::vector<int64_t>(r->dims, r->dims + ndim), c.dims);
        EXPECT_EQ(r->nnodes, nnodes);
        ASSERT_EQ(r->ncell_sets, 1);
        EXPECT_EQ(r->total_ncells, ncells);
        EXPECT_EQ(r->cell_start[0], 0);
        EXPECT_EQ(r->ncells[0], ncells);
        // A cell has two nodes along each grid axis: 2 for a line, 4 for a quadrilateral, 8 for a
        // hexahedron. The count follows ndim, not nspace, so the two-dimensional grid in
        // three-dimensional space still has 4.
        EXPECT_EQ(r->cell_nnodes[0], 1 << ndim);
        EXPECT_EQ(r->cell_ndim[0], ndim);
        EXPECT_EQ(r->cell_order[0], 1);
        EXPECT_NE(r->node_uvw[0], nullptr);

        float lo[3], hi[3];
        ASSERT_EQ(FLDget_coord_extent(g, lo, hi), 1);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(r->coord_min[a], lo[a]);
            EXPECT_EQ(r->coord_max[a], hi[a]);
        }

        // Nothing is fetched until asked for.
        EXPECT_EQ(r->coords, nullptr);
        EXPECT_EQ(r->points, nullptr);
        EXPECT_EQ(r->connect[0], nullptr);

        float* xyz = nullptr;
        ASSERT_EQ(r->get_coords(r.mi, &xyz), 1);
        EXPECT_EQ(std::vector<float>(xyz, xyz + nnodes * r->nspace), coords_of(g));
        // A second request must return the same pointer, which shows that the array is kept in the
        // record and not built again.
        float* again = nullptr;
        ASSERT_EQ(r->get_coords(r.mi, &again), 1);
        EXPECT_EQ(again, xyz);

        float* pts = nullptr;
        // A Mesh_Struct grid stores explicit coordinates and has no points, so the callback has to
        // report 0.
        if (c.grid_type == FLD_GRID_STRUCT) {
            EXPECT_EQ(r->get_points(r.mi, &pts), 0);
        } else {
            ASSERT_EQ(r->get_points(r.mi, &pts), 1);
            float* stored = nullptr;
            int64_t n = 0;
            ASSERT_EQ(FLDget_points(g, &stored, &n, 0), 1);
            EXPECT_EQ(std::vector<float>(pts, pts + n), std::vector<float>(stored, stored + n));
            // The array fetched straight from the field belongs to the test and is released here.
            // The arrays handed out by the record's callbacks stay with the record and must not be
            // freed by the caller.
            ARRfree(stored);
        }

        int64_t* conn = nullptr;
        ASSERT_EQ(r->get_connect(r.mi, 0, &conn), 1);
        // Shifting by ndim multiplies by the nodes per cell, so 6 hexahedra need 6 << 3 = 48
        // entries. The expected list comes from get_connect_struct itself; its corner order is
        // checked against written-out numbers in the next test.
        std::vector<int64_t> want(static_cast<size_t>(ncells << ndim));
        ASSERT_EQ(get_connect_struct(ndim, c.dims.data(), 0, ncells, want.data()), 1);
        EXPECT_EQ(std::vector<int64_t>(conn, conn + want.size()), want);
        // A structured grid has set 0 alone, so an index just above or below it has to be refused.
        EXPECT_EQ(r->get_connect(r.mi, 1, &conn), 0);
        EXPECT_EQ(r->get_connect(r.mi, -1, &conn), 0);
    }
}

TEST_F(MeshInfo, StructuredConnectivityFollowsTheCornerOrder) {
    // Nodes are numbered with the first axis fastest. A cell lists its corners as (i+1, j), (i,
    // j), (i, j+1), (i+1, j+1), then the same four one layer up. In the 3x3x3 cube, cell 7 is (1,
    // 1, 1) with lowest node 1 + 3 * (1 + 3 * 1) = 13, giving 14, 13, 16, 17 and, 9 higher, 23,
    // 22, 25, 26.
    const int64_t cube[] = {3, 3, 3};
    const int64_t plane[] = {4, 3};
    const int64_t line[] = {5};
    struct Case {
        int ndim;
        const int64_t* dims;
        int64_t cell;
        std::vector<int64_t> nodes;
    } cases[] = {
        {3, cube, 0, {1, 0, 3, 4, 10, 9, 12, 13}},
        {3, cube, 7, {14, 13, 16, 17, 23, 22, 25, 26}},
        {3, cube, 2, {4, 3, 6, 7, 13, 12, 15, 16}},
        {2, plane, 3, {5, 4, 8, 9}},
        {2, plane, 5, {7, 6, 10, 11}},
        {1, line, 3, {4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        std::vector<int64_t> out(c.nodes.size());
        // The cell range is half open, so cell to cell + 1 asks for one cell.
        ASSERT_EQ(get_connect_struct(c.ndim, c.dims, c.cell, c.cell + 1, out.data()), 1);
        EXPECT_EQ(out, c.nodes);
    }

    // Any range gives the same cells as the whole list: the walk crosses rows and layers.
    const int64_t dims[] = {5, 4, 3};
    // Rows here are 4 cells long and layers 12, and the steps of 5 and 7 do not line up with
    // either. The range 10..17, for example, starts in the middle of a row and passes from the
    // first layer into the second. Ranges with first equal to end are included and must succeed.
    const int64_t total = 4 * 3 * 2;
    std::vector<int64_t> all(total * 8);
    ASSERT_EQ(get_connect_struct(3, dims, 0, total, all.data()), 1);
    for (int64_t first = 0; first < total; first += 5) {
        for (int64_t end = first; end <= total; end += 7) {
            std::vector<int64_t> part((end - first) * 8);
            ASSERT_EQ(get_connect_struct(3, dims, first, end, part.data()), 1);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + first * 8))
                << first << ".." << end;
        }
    }

    // Room for one hexahedron. The request for 25 cells would need 200 entries, so a bad range has
    // to be refused before anything is written.
    int64_t out[8];
    const int64_t flat[] = {3, 1};
    const int64_t bad_dims[] = {0, 3};
    EXPECT_EQ(get_connect_struct(3, dims, 0, total + 1, out), 0);
    EXPECT_EQ(get_connect_struct(3, dims, 3, 2, out), 0);
    EXPECT_EQ(get_connect_struct(4, dims, 0, 1, out), 0);
    EXPECT_EQ(get_connect_struct(2, bad_dims, 0, 1, out), 0);
    EXPECT_EQ(get_connect_struct(2, flat, 0, 1, out), 0);  // no cells on a one-node axis
    // The same grid accepts an empty range: zero cells out of zero is a valid request, while
    // asking for cell 0 is not.
    EXPECT_EQ(get_connect_struct(2, flat, 0, 0, out), 1);
}

TEST_F(MeshInfo, SubCoordinatesMatchTheWholeArray) {
    const StructCase& u = kStructCases[0];
    const StructCase& rr = kStructCases[3];
    const StructCase& s = kStructCases[5];
    for (const StructCase* c : {&u, &rr, &s, &kStructCases[1], &kStructCases[4]}) {
        SCOPED_TRACE(c->name);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id g = parse(c->text, "g");
        Record r;
        ASSERT_EQ(FLDget_mesh_info(g, &r.mi), 1);
        const std::vector<float> all = coords_of(g);
        const int ns = r->nspace;
        const int nd = r->ndim;
        // Axes the grid does not have count as one node, so the same triple loop serves one, two
        // and three dimensions.
        int64_t d[3] = {1, 1, 1};
        for (int a = 0; a < nd; ++a) d[a] = r->dims[a];
        // Blocks: the whole grid, and the upper part of each axis.
        int64_t first[3] = {0, 0, 0}, end[3] = {d[0], d[1], d[2]};
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass starts at node 1 on each real axis and leaves the one-node axes at
            // 0, where starting at 1 would make the block empty. For dims {4, 3, 2} the block is 3
            // x 2 x 1 nodes, or 18 floats.
            if (pass == 1)
                for (int a = 0; a < nd; ++a) first[a] = d[a] > 1 ? 1 : 0;
            std::vector<float> out((end[0] - first[0]) * (end[1] - first[1]) * (end[2] - first[2]) *
                                   ns);
            ASSERT_EQ(r->get_sub_coords(r.mi, first, end, out.data()), 1);
            size_t o = 0;
            // The block is packed with the first axis fastest, while the whole array is indexed by
            // grid position. Node (1, 1, 1) of a 4 x 3 x 2 grid is 1 + 4 * (1 + 3 * 1) = 17, so
            // its three floats start at index 51.
            for (int64_t k = first[2]; k < end[2]; ++k)
                for (int64_t j = first[1]; j < end[1]; ++j)
                    for (int64_t i = first[0]; i < end[0]; ++i)
                        for (int a = 0; a < ns; ++a, ++o)
                            EXPECT_FLOAT_EQ(out[o], all[(i + d[0] * (j + d[1] * k)) * ns + a])
                                << i << "," << j << "," << k << " axis " << a;
        }
        // Empty or out-of-range blocks write nothing.
        float sentinel = -99;
        const int64_t lo[3] = {0, 0, 0};
        const int64_t past[3] = {d[0] + 1, d[1], d[2]};
        const int64_t empty[3] = {0, d[1], d[2]};
        // The output is a single float, so the block must be checked before the first write. An
        // empty block is refused here, unlike an empty cell range in get_connect_struct.
        EXPECT_EQ(r->get_sub_coords(r.mi, lo, past, &sentinel), 0);
        EXPECT_EQ(r->get_sub_coords(r.mi, lo, empty, &sentinel), 0);
        EXPECT_EQ(sentinel, -99);
    }
}

// ---- cell-set meshes ----

TEST_F(MeshInfo, CellSetsKeepTheirSizesAndHandOutTheStoredLists) {
    OMobj_id f = cell_mesh(9);
    OMobj_id tri = add_set(f, "Tri", {0, 1, 2, 2, 1, 3}, 2);
    add_set(f, "Quad2", {0, 1, 2, 3, 4, 5, 6, 7}, 1);
    add_set(f, "Tet", {}, 0);
    add_set(f, "Point", {8, 7, 6}, 3);

    Record r;
    ASSERT_EQ(FLDget_mesh_info(f, &r.mi), 1);
    EXPECT_EQ(r->ndim, 0);
    EXPECT_EQ(r->dims, nullptr);
    EXPECT_EQ(r->nnodes, 9);
    EXPECT_EQ(r->nspace, 2);
    ASSERT_EQ(r->ncell_sets, 4);
    EXPECT_EQ(r->total_ncells, 6);
    // The starts are a running sum of the cell counts 2, 1, 0 and 3. The empty set takes no
    // numbers, so it has the same start as the set after it.
    EXPECT_EQ(std::vector<int64_t>(r->cell_start, r->cell_start + 4),
              (std::vector<int64_t>{0, 2, 3, 3}));
    EXPECT_EQ(std::vector<int64_t>(r->ncells, r->ncells + 4), (std::vector<int64_t>{2, 1, 0, 3}));
    // Node count, dimension and order come from the cell type, so the Tet set has them even with
    // no cells.
    EXPECT_EQ(std::vector<int32_t>(r->cell_nnodes, r->cell_nnodes + 4),
              (std::vector<int32_t>{3, 8, 4, 1}));
    EXPECT_EQ(std::vector<int32_t>(r->cell_ndim, r->cell_ndim + 4),
              (std::vector<int32_t>{2, 2, 3, 0}));
    EXPECT_EQ(std::vector<int32_t>(r->cell_order, r->cell_order + 4),
              (std::vector<int32_t>{1, 2, 1, 1}));
    EXPECT_EQ(r->coord_min[0], 0.0f);
    EXPECT_EQ(r->coord_max[0], 8.0f);
    EXPECT_EQ(r->coord_max[1], 16.0f);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(r->connect[s], nullptr);

    // The stored block itself, held once by the record and given back when it goes.
    int64_t* stored = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_node_connect(tri, &stored, &size, 0), 1);
    // This count already includes the reference the test took with the call above. Two requests
    // through the record may add just one more, and freeing the record must bring the count back
    // to this value.
    const int64_t refs = ARRget_refcnt(stored);
    int64_t* got = nullptr;
    ASSERT_EQ(r->get_connect(r.mi, 0, &got), 1);
    EXPECT_EQ(got, stored);
    int64_t* again = nullptr;
    ASSERT_EQ(r->get_connect(r.mi, 0, &again), 1);
    EXPECT_EQ(again, stored);
    EXPECT_EQ(ARRget_refcnt(stored), refs + 1);

    // An empty set still has a list to hand out.
    int64_t* none = nullptr;
    EXPECT_EQ(r->get_connect(r.mi, 2, &none), 1);
    EXPECT_NE(none, nullptr);

    float* xy = nullptr;
    ASSERT_EQ(r->get_coords(r.mi, &xy), 1);
    EXPECT_EQ(std::vector<float>(xy, xy + 18), coords_of(f));
    float* pts = nullptr;
    EXPECT_EQ(r->get_points(r.mi, &pts), 0);
    // The temporary vectors live until the end of the full expression, so their data stays valid
    // during the call. A cell-set mesh has no grid axes to cut a block from, hence the 0.
    EXPECT_EQ(r->get_sub_coords(r.mi, std::vector<int64_t>{0, 0, 0}.data(),
                                std::vector<int64_t>{1, 1, 1}.data(), xy),
              0);

    FLDfree_mesh_info(r.mi);
    // The record was freed by hand so that the count can be read while stored is still held.
    // Without this reset the destructor would free it a second time.
    r.mi = nullptr;
    EXPECT_EQ(ARRget_refcnt(stored), refs);
    ARRfree(stored);
}

TEST_F(MeshInfo, PolySetsDescribeTheCellsTheyMake) {
    OMobj_id f = cell_mesh(10);
    // Runs are inclusive node ranges. A polyline run of n nodes gives n - 1 segments: 0..3, 5..6
    // and 8..8 give 3 + 1 + 0 = 4. A strip of n nodes gives n - 2 triangles, and none for fewer
    // than three nodes: 0..4, 6..7 and 7..9 give 3 + 0 + 1 = 4.
    poly_set(f, "Polyline", {0, 3, 5, 6, 8, 8});
    poly_set(f, "Polytri", {0, 4, 6, 7, 7, 9});
    OMobj_id ph = poly_set(f, "Polyhedron", {});
    EXPECT_EQ(FLDset_npolys(ph, 2), 1);

    Record r;
    ASSERT_EQ(FLDget_mesh_info(f, &r.mi), 1);
    ASSERT_EQ(r->ncell_sets, 3);
    EXPECT_EQ(r->ncells[0], 4);
    EXPECT_EQ(r->cell_nnodes[0], 2);
    EXPECT_EQ(r->ncells[1], 4);
    EXPECT_EQ(r->cell_nnodes[1], 3);
    EXPECT_EQ(r->ncells[2], 2);
    EXPECT_EQ(r->total_ncells, 10);

    int64_t* segs = nullptr;
    ASSERT_EQ(r->get_connect(r.mi, 0, &segs), 1);
    // Segments join neighbours within a run and do not bridge two runs, so there is no segment
    // from 3 to 5. The one-node run 8..8 adds nothing.
    EXPECT_EQ(std::vector<int64_t>(segs, segs + 8), (std::vector<int64_t>{0, 1, 1, 2, 2, 3, 5, 6}));
    // Strip triangles alternate so that all face the same way.
    int64_t* tris = nullptr;
    // In the strip 0..4 the second triangle has its first two nodes swapped, 2, 1, 3 in place of
    // 1, 2, 3. The alternation starts afresh with each run, so 7, 8, 9 is in plain order.
    ASSERT_EQ(r->get_connect(r.mi, 1, &tris), 1);
    EXPECT_EQ(std::vector<int64_t>(tris, tris + 12),
              (std::vector<int64_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 7, 8, 9}));

    // Polyhedra have no cell methods and no connect list for the kernels.
    int64_t* none = nullptr;
    EXPECT_EQ(r->get_connect(r.mi, 2, &none), 0);
    const std::vector<OMgeneric_func> block = slots_of(r->cell_methods[2]);
    EXPECT_EQ(block.size(), static_cast<size_t>(CELL_METHODS_PER_SET));
    EXPECT_TRUE(
        std::all_of(block.begin(), block.end(), [](OMgeneric_func p) { return p == nullptr; }));
}

TEST_F(MeshInfo, BadMeshesFailWithAReport) {
    struct Case {
        const char* name;
        // The mesh has nodes 0 to 9. The first case has a good run before the bad one, so checking
        // the first run alone would not catch it.
        std::vector<int64_t> runs;
    } cases[] = {
        {"past the last node", {0, 3, 8, 12}},
        {"negative", {-1, 2}},
        {"backwards", {5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id f = cell_mesh(10);
        poly_set(f, "Polyline", c.runs);
        // Capture starts after the mesh is built, so the reports collected are those of
        // FLDget_mesh_info.
        ERRcapture_start();
        // A non-null marker that is not dereferenced. It shows that a failing call sets the
        // caller's pointer to null and does not leave it as it was.
        mesh_info* mi = reinterpret_cast<mesh_info*>(1);
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 0);
        EXPECT_EQ(mi, nullptr);
        auto reports = ERRcapture_stop();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().text, "cannot create cell table");
    }

    ERRcapture_start();
    mesh_info* mi = nullptr;
    EXPECT_EQ(FLDget_mesh_info(OMnull_obj, &mi), 0);
    EXPECT_EQ(mi, nullptr);
    // With no place to store the result the call must still fail in an orderly way. The two
    // failing calls leave one report each.
    EXPECT_EQ(FLDget_mesh_info(OMnull_obj, nullptr), 0);
    EXPECT_EQ(ERRcapture_stop().size(), 2u);
}

// Parametric node positions: corners as the cell library places them, mid-edge nodes halfway
// along their edges.
TEST_F(MeshInfo, NodeCoordinatesOfEachCellType) {
    struct Case {
        const char* type;
        int nnodes;
        // Six floats, the positions of nodes 0 and 1. An empty list means that the type is
        // expected to have no position table at all.
        std::vector<float> first_corners;            // nodes 0 and 1
        // Entry e names the two corners whose midpoint is node first_mid + e. In Tet2 first_mid is
        // 4, so entry 3, the pair {1, 2}, describes node 7.
        std::vector<std::pair<int, int>> mid_edges;  // node 8 + i lies on edge pair i ...
        int first_mid;
    } cases[] = {
        {"Line", 2, {-1, 0, 0, 1, 0, 0}, {}, 0},
        {"Line2", 3, {-1, 0, 0, 1, 0, 0}, {{0, 1}}, 2},
        {"Tri", 3, {1, 0, 0, 0, 1, 0}, {}, 0},
        {"Tri2", 6, {1, 0, 0, 0, 1, 0}, {{0, 1}, {1, 2}, {2, 0}}, 3},
        {"Quad", 4, {-1, -1, 0, 1, -1, 0}, {}, 0},
        {"Quad2", 8, {-1, -1, 0, 1, -1, 0}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 4},
        {"Tet", 4, {1, 0, 0, 0, 1, 0}, {}, 0},
        {"Tet2", 10, {1, 0, 0, 0, 1, 0}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}}, 4},
        {"Pyr", 5, {0, 0, 1, 1, 1, -1}, {}, 0},
        {"Prism", 6, {1, 0, 1, 0, 1, 1}, {}, 0},
        {"Prism2",
         15,
         {1, 0, 1, 0, 1, 1},
         {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}},
         6},
        {"Hex", 8, {-1, 1, 1, -1, -1, 1}, {}, 0},
        {"Hex2",
         20,
         {-1, 1, 1, -1, -1, 1},
         {{0, 1},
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
          {3, 7}},
         8},
        {"Pyr2", 13, {}, {}, 0},
        {"Point", 1, {}, {}, 0},
    };
    // One node is enough, because the sets are added without cells and the properties checked
    // depend on the type. Sets are numbered in the order they are added, so set s matches
    // cases[s].
    OMobj_id f = cell_mesh(1);
    for (const Case& c : cases) EXPECT_EQ(FLDadd_cell_set(f, c.type), 1) << c.type;
    Record r;
    ASSERT_EQ(FLDget_mesh_info(f, &r.mi), 1);
    ASSERT_EQ(r->ncell_sets, static_cast<int>(std::size(cases)));
    for (size_t s = 0; s < std::size(cases); ++s) {
        const Case& c = cases[s];
        SCOPED_TRACE(c.type);
        EXPECT_EQ(r->cell_nnodes[s], c.nnodes);
        const float* uvw = r->node_uvw[s];
        if (c.first_corners.empty()) {
            EXPECT_EQ(uvw, nullptr);
            continue;
        }
        ASSERT_NE(uvw, nullptr);
        EXPECT_EQ(std::vector<float>(uvw, uvw + 6), c.first_corners);
        for (size_t e = 0; e < c.mid_edges.size(); ++e) {
            // The midpoint is taken from the table's own corner positions. For Quad2, node 4 lies
            // between (-1, -1, 0) and (1, -1, 0), which gives (0, -1, 0).
            const auto [a, b] = c.mid_edges[e];
            const int m = c.first_mid + static_cast<int>(e);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(uvw[3 * m + k], (uvw[3 * a + k] + uvw[3 * b + k]) / 2)
                    << "node " << m << " on edge " << a << "-" << b;
        }
    }
}

// ---- methods bound by name ----

TEST_F(MeshInfo, MeshMethodsAreBoundByKind) {
    const char* ops[] = {"interp_init", "find_cell", "interp_cell", "interp_data", "cell_extent",
                         "coord_list",  "data_list", "isosurf",     "isoline",     "cut",
                         "eval_coord",  "glyph",     "thresh_null", "rslice",      "grad",
                         "curl",        "div",       "deriv3d",     "deriv2d",     "contour",
                         "cell_to_node"};
    // Cell-set names for every operation; only two names of the other kinds.
    for (int k = 0; k < MESH_METHODS_COUNT; ++k)
        ASSERT_EQ(OMadd_named_func(kF[k], (std::string(ops[k]) + "_func").c_str()), 1);
    // The other grid kinds look for the same operation names with _unif, _rect or _struct at the
    // end. Names are registered before the records are made, since the test reads the bound
    // pointers straight from them.
    ASSERT_EQ(OMadd_named_func(kF[21], "rslice_func_unif"), 1);
    ASSERT_EQ(OMadd_named_func(kF[22], "isosurf_func_struct"), 1);
    ASSERT_EQ(OMadd_named_func(kF[23], "isosurf_func_rect"), 1);

    OMobj_id cells = cell_mesh(2);
    OMobj_id unif = parse(
        "Mesh_Unif u { nspace = 2; ndim = 2; dims = {2, 2}; "
        "points = {0,0, 1,1}; };",
        "u");
    OMobj_id rect =
        parse("Mesh_Rect q { nspace = 1; ndim = 1; dims = {2}; points = {0, 1}; };", "q");
    OMobj_id strct = parse(
        "Mesh_Struct t { nspace = 1; ndim = 1; dims = {2}; "
        "coordinates { values = {0, 1}; }; };",
        "t");
    Record c, u, q, t;
    ASSERT_EQ(FLDget_mesh_info(cells, &c.mi), 1);
    ASSERT_EQ(FLDget_mesh_info(unif, &u.mi), 1);
    ASSERT_EQ(FLDget_mesh_info(rect, &q.mi), 1);
    ASSERT_EQ(FLDget_mesh_info(strct, &t.mi), 1);

    const std::vector<OMgeneric_func> slots = slots_of(*c->methods);
    for (int k = 0; k < MESH_METHODS_COUNT; ++k) EXPECT_EQ(slots[k], kF[k]) << ops[k];
    EXPECT_EQ(OMgeneric(u->methods->rslice), kF[21]);
    // isosurf_func and interp_init_func are both registered, yet these slots stay null: a uniform
    // grid does not fall back to the name without its suffix.
    EXPECT_EQ(u->methods->isosurf, nullptr);
    EXPECT_EQ(u->methods->interp_init, nullptr);
    EXPECT_EQ(OMgeneric(t->methods->isosurf), kF[22]);
    EXPECT_EQ(t->methods->rslice, nullptr);
    EXPECT_EQ(OMgeneric(q->methods->isosurf), kF[23]);
    EXPECT_EQ(q->methods->rslice, nullptr);
}

TEST_F(MeshInfo, CellMethodsAreBoundByTypeAndOrder) {
    struct Name {
        // Cell methods are named operation, cell type and order, as in shape_func_tri_1.
        // isoline_quad_1 has no matching set in the table below; it is there for the structured
        // grids at the end of the test.
        const char* name;
        OMgeneric_func fn;
    } names[] = {
        {"shape_func_tri_1", kF[0]},   {"isoline_tri_1", kF[1]},     {"contour_cell_tri_1", kF[2]},
        {"cut_cell_tri_1", kF[3]},     {"shape_func_tri_2", kF[4]},  {"tesselate_tri_2", kF[5]},
        {"tesselate_quad_2", kF[6]},   {"slice_cell_tet_1", kF[7]},  {"cut_cell_tet_1", kF[8]},
        {"contour_cell_tet_1", kF[9]}, {"tesselate_hex_2", kF[10]},  {"rev_par_hex_2", kF[11]},
        {"cut_cell_line_1", kF[12]},   {"tesselate_line_2", kF[13]}, {"shape_deriv_pyr_1", kF[14]},
        {"vol_integr_hex_1", kF[15]},  {"shape_func_hex_1", kF[16]}, {"shape_func_quad_1", kF[17]},
        {"shape_func_line_1", kF[18]}, {"isoline_quad_1", kF[19]},   {"tesselate_pyr_2", kF[20]},
    };
    for (const Name& n : names) ASSERT_EQ(OMadd_named_func(n.fn, n.name), 1);

    struct Slot {
        int slot;
        OMgeneric_func fn;
    };
    // Polytri binds the Tri names, since its cells are triangles. The alternate slots of
    // second-order types take first-order names of the simplex with the same dimension: line,
    // triangle or tetrahedron. Prism2 has no names of its own registered and still gets its
    // alternates.
    struct Case {
        const char* type;
        std::vector<Slot> bound;  // every other slot is empty
    } cases[] = {
        {"Tri",
         {{CELL_SHAPE_FUNC, kF[0]},
          {CELL_ISOLINE, kF[1]},
          {CELL_CONTOUR_CELL, kF[2]},
          {CELL_CUT_CELL, kF[3]}}},
        {"Polytri",
         {{CELL_SHAPE_FUNC, kF[0]},
          {CELL_ISOLINE, kF[1]},
          {CELL_CONTOUR_CELL, kF[2]},
          {CELL_CUT_CELL, kF[3]}}},
        // Second-order surfaces reach the triangle kernels through the alternate slots.
        {"Tri2",
         {{CELL_SHAPE_FUNC, kF[4]},
          {CELL_TESSELATE, kF[5]},
          {CELL_ALT_CUT_CELL, kF[3]},
          {CELL_ALT_ISOLINE, kF[1]},
          {CELL_ALT_CONTOUR_CELL, kF[2]}}},
        {"Quad2",
         {{CELL_TESSELATE, kF[6]},
          {CELL_ALT_CUT_CELL, kF[3]},
          {CELL_ALT_ISOLINE, kF[1]},
          {CELL_ALT_CONTOUR_CELL, kF[2]}}},
        // Second-order volumes reach the tetrahedron kernels.
        {"Hex2",
         {{CELL_TESSELATE, kF[10]},
          {CELL_REV_PAR, kF[11]},
          {CELL_ALT_SLICE_CELL, kF[7]},
          {CELL_ALT_CUT_CELL, kF[8]},
          {CELL_ALT_CONTOUR_CELL, kF[9]}}},
        {"Pyr2",
         {{CELL_TESSELATE, kF[20]},
          {CELL_ALT_SLICE_CELL, kF[7]},
          {CELL_ALT_CUT_CELL, kF[8]},
          {CELL_ALT_CONTOUR_CELL, kF[9]}}},
        {"Tet", {{CELL_SLICE_CELL, kF[7]}, {CELL_CUT_CELL, kF[8]}, {CELL_CONTOUR_CELL, kF[9]}}},
        {"Line2", {{CELL_TESSELATE, kF[13]}, {CELL_ALT_CUT_CELL, kF[12]}}},
        {"Pyr", {{CELL_SHAPE_DERIV, kF[14]}}},
        {"Hex", {{CELL_VOL_INTEGR, kF[15]}, {CELL_SHAPE_FUNC, kF[16]}}},
        {"Prism2",
         {{CELL_ALT_SLICE_CELL, kF[7]},
          {CELL_ALT_CUT_CELL, kF[8]},
          {CELL_ALT_CONTOUR_CELL, kF[9]}}},
        {"Point", {}},
        // A second set of a type already seen gets the same slots.
        {"Tri",
         {{CELL_SHAPE_FUNC, kF[0]},
          {CELL_ISOLINE, kF[1]},
          {CELL_CONTOUR_CELL, kF[2]},
          {CELL_CUT_CELL, kF[3]}}},
    };
    OMobj_id f = cell_mesh(1);
    for (const Case& c : cases) ASSERT_EQ(FLDadd_cell_set(f, c.type), 1) << c.type;
    Record r;
    ASSERT_EQ(FLDget_mesh_info(f, &r.mi), 1);
    for (size_t s = 0; s < std::size(cases); ++s) {
        SCOPED_TRACE(cases[s].type);
        const std::vector<OMgeneric_func> block = slots_of(r->cell_methods[s]);
        // Starting from all null makes the comparison strict: a slot not listed for the type,
        // spare ones included, must be empty.
        std::vector<OMgeneric_func> want(CELL_METHODS_PER_SET, nullptr);
        for (const Slot& b : cases[s].bound) want[b.slot] = b.fn;
        for (int k = 0; k < CELL_METHODS_PER_SET; ++k) EXPECT_EQ(block[k], want[k]) << "slot " << k;
    }

    // Structured meshes bind their one set as the first-order line, quadrilateral or hexahedron.
    const char* grids[] = {
        "Mesh_Unif a { nspace = 1; ndim = 1; dims = {2}; points = {0, 1}; };",
        "Mesh_Unif b { nspace = 2; ndim = 2; dims = {2, 2}; points = {0,0, 1,1}; };",
        "Mesh_Unif c { nspace = 3; ndim = 3; dims = {2, 2, 2}; points = {0,0,0, 1,1,1}; };",
    };
    const char* grid_names[] = {"a", "b", "c"};
    const OMgeneric_func shape[] = {kF[18], kF[17], kF[16]};
    for (int d = 0; d < 3; ++d) {
        Record g;
        ASSERT_EQ(FLDget_mesh_info(parse(grids[d], grid_names[d]), &g.mi), 1);
        EXPECT_EQ(slots_of(g->cell_methods[0])[CELL_SHAPE_FUNC], shape[d]) << "ndim " << d + 1;
        // Of the three shapes only the quadrilateral has an isoline name registered, so the slot
        // is null for the line and the hexahedron.
        EXPECT_EQ(slots_of(g->cell_methods[0])[CELL_ISOLINE], d == 1 ? kF[19] : nullptr);
    }
}

// ---- caches, threads and the location-table bracket ----

// Fetches through copies (chunks of second-order sets, worker records) share what the record
// holds: nothing is fetched twice and nothing is left behind.
TEST_F(MeshInfo, CopiesShareWhatTheRecordHolds) {
    OMobj_id g = parse(
        "Mesh_Unif g { nspace = 3; ndim = 3; dims = {6, 5, 4}; "
        "points = {0,0,0, 5,4,3}; };",
        "g");
    // The field layer keeps generated coordinates in a cache of its own: make it hold this
    // grid's before counting.
    coords_of(g);
    // The baseline for counting array blocks. It is taken before the record is made and must be
    // reached again once the record has gone.
    const int64_t live = ARRtest_live_blocks();
    {
        Record r;
        ASSERT_EQ(FLDget_mesh_info(g, &r.mi), 1);
        constexpr int kThreads = 8;
        // Plain struct copies, one for each thread. The threads may all make the first request at
        // once, yet must end up with one list, so what a copy fetches has to be kept where the
        // record and the other copies find it.
        std::vector<mesh_info> copies(kThreads, *r.mi);
        // Each thread writes its own element, so the vector needs no lock. It is read after the
        // joins.
        std::vector<int64_t*> lists(kThreads, nullptr);
        std::vector<std::thread> threads;
        std::atomic<int> ok{0};
        // The structured connect list is generated without the object manager: workers may
        // fetch it.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                if (copies[t].get_connect(&copies[t], 0, &lists[t]) == 1) ++ok;
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(ok.load(), kThreads);
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(lists[t], lists[0]);
        float* a = nullptr;
        float* b = nullptr;
        // The copy asks first and the record second, so equal pointers show that a fetch through a
        // copy also reaches the record.
        ASSERT_EQ(copies[0].get_coords(&copies[0], &a), 1);
        ASSERT_EQ(r->get_coords(r.mi, &b), 1);
        EXPECT_EQ(a, b);
        EXPECT_EQ(ARRtest_live_blocks(), live + 1);  // the connect list

        // A copy is not a record of its own.
        ERRcapture_start();
        // Freeing a copy must fail with one report and leave the shared data alone. The real
        // record is still in use here and is freed by r at the end of the block.
        EXPECT_EQ(FLDfree_mesh_info(&copies[0]), 0);
        EXPECT_EQ(ERRcapture_stop().size(), 1u);
    }
    EXPECT_EQ(ARRtest_live_blocks(), live);
    EXPECT_EQ(FLDfree_mesh_info(nullptr), 1);
}

struct InitSeen {
    int calls = 0;
    bool coords = false;
    bool points = false;
    bool connect = false;
    int result = 1;
};
// The methods are bound as plain function pointers with a fixed signature, so a global carries
// their findings back to the test. It has to be reset before each call that is checked.
InitSeen g_seen;

int fake_interp_init(mesh_info* mi, block_table** table) {
    ++g_seen.calls;
    g_seen.coords = mi->coords != nullptr;
    g_seen.points = mi->points != nullptr;
    g_seen.connect = true;
    // Sets with a cell_nnodes of 0 are skipped, because polyhedra have no connect list to fill.
    // For the others a null list means that the caches were not ready in time.
    for (int s = 0; s < mi->ncell_sets; ++s)
        if (mi->cell_nnodes[s] > 0 && !mi->connect[s]) g_seen.connect = false;
    // The arrays come from ARRalloc, so a table that is not released shows up in the live block
    // count. The table is handed over even when the result is 0, which lets the test check the
    // clean-up after a failure.
    auto* t = static_cast<block_table*>(std::calloc(1, sizeof(block_table)));
    t->heads = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 8, nullptr));
    t->cells = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 4, nullptr));
    t->next = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 4, nullptr));
    *table = t;
    return g_seen.result;
}

// Succeeds without making a table, so callers must accept a null table together with a result of
// 1.
int fake_interp_init_unif(mesh_info* mi, block_table** table) {
    ++g_seen.calls;
    g_seen.coords = mi->coords != nullptr;
    g_seen.points = mi->points != nullptr;
    *table = nullptr;
    return 1;
}

TEST_F(MeshInfo, InterpInitFillsTheCachesFirst) {
    ASSERT_EQ(OMadd_named_func(fake_interp_init, "interp_init_func"), 1);
    ASSERT_EQ(OMadd_named_func(fake_interp_init_unif, "interp_init_func_unif"), 1);

    OMobj_id f = cell_mesh(6);
    add_set(f, "Tri", {0, 1, 2, 2, 1, 3}, 2);
    poly_set(f, "Polyline", {3, 5});
    OMobj_id ph = poly_set(f, "Polyhedron", {});
    FLDset_npolys(ph, 1);
    OMobj_id u =
        parse("Mesh_Unif u { nspace = 2; ndim = 2; dims = {3, 3}; points = {0,0, 1,1}; };", "u");
    const int64_t live = ARRtest_live_blocks();
    {
        Record r;
        ASSERT_EQ(FLDget_mesh_info(f, &r.mi), 1);
        g_seen = InitSeen{};
        void* table = nullptr;
        ASSERT_EQ(FLDinterp_init(f, r.mi, &table), 1);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_TRUE(g_seen.coords);
        EXPECT_TRUE(g_seen.connect);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(FLDinterp_end(table), 1);

        // The method's own result comes back; a table it left behind on failure is released
        // there and then, since callers that see the failure never end the preparation.
        g_seen = InitSeen{};
        g_seen.result = 0;
        // Taken after the first call has filled the record's caches, so a higher count afterwards
        // could only come from the failed call's table.
        const int64_t before = ARRtest_live_blocks();
        ASSERT_EQ(FLDinterp_init(f, r.mi, &table), 0);
        // The variable still held the address of the table ended above, so null here shows that
        // the failing call overwrote it.
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(ARRtest_live_blocks(), before);
    }
    {
        Record r;
        ASSERT_EQ(FLDget_mesh_info(u, &r.mi), 1);
        g_seen = InitSeen{};
        void* table = reinterpret_cast<void*>(1);
        ASSERT_EQ(FLDinterp_init(u, r.mi, &table), 1);
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(g_seen.points);
        // Uniform grids are located from their points: no whole coordinate array is made.
        EXPECT_FALSE(g_seen.coords);
    }
    // Ending a null table succeeds, which matters because the uniform method above returns one.
    EXPECT_EQ(FLDinterp_end(nullptr), 1);
    // The tables and what the records held are all given back.
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

TEST_F(MeshInfo, InterpInitWithoutAMethodReports) {
    OMobj_id f = cell_mesh(3);
    add_set(f, "Tri", {0, 1, 2}, 1);
    Record r;
    ASSERT_EQ(FLDget_mesh_info(f, &r.mi), 1);
    // SetUp cleared the function names and this test registers none, so the lookup has to fail.
    // The marker value shows that the table pointer is nulled on that path.
    void* table = reinterpret_cast<void*>(1);
    ERRcapture_start();
    EXPECT_EQ(FLDinterp_init(f, r.mi, &table), 0);
    EXPECT_EQ(table, nullptr);
    // A null record is refused with a report of its own, which makes the second of the two counted
    // below.
    EXPECT_EQ(FLDinterp_init(f, nullptr, &table), 0);
    auto reports = ERRcapture_stop();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "no interp_init function found");
    // The caches were filled all the same.
    EXPECT_NE(r->coords, nullptr);
    EXPECT_NE(r->connect[0], nullptr);
}

}  // namespace
