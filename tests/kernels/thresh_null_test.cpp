// Removal of null nodes and of the cells that use them, on every mesh kind and data type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mod_util.h"
#include "src/kernels/thresh_null.h"
#include "tests/kernels/iso_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Runs UTILthresh_null on small meshes whose answers can be worked out by hand, and checks the
// kept nodes, the surviving cells and their renumbered connectivity. The tests go through tn_run,
// which makes the call, copies the arrays it gets back into a TnResult and releases them, so no
// test owns kernel memory. Cell-set meshes return a map from old to new node numbers, grids a list
// of the old numbers kept, and the checks have to treat the two differently. When a call fails,
// the result's vectors stay empty and only rc, nkept and cleared mean anything.
struct TnResult {
    int rc = -1;
    int64_t nkept = -1;
    std::vector<int64_t> nodes;  // the node map (cell sets) or list (the other kinds)
    std::vector<std::vector<int64_t>> cells, connect;
    std::vector<int64_t> ncells;
    bool cleared = true;  // after a failure: nothing handed over
};

// Through the entry; `sets` is the cell-set count passed (cell-set meshes), 0 for the others.
TnResult tn_run(mesh_info* mi, const void* data, int type, const void* null_value, int sets) {
    // The set count doubles as the mesh kind: 0 means a grid, which still gets one output slot for
    // its single block of cells.
    const bool cell_sets = sets > 0;
    const size_t n = static_cast<size_t>(cell_sets ? sets : 1);
    // The outputs start as a non-null dummy address, so a failing call that merely leaves them
    // alone shows up as not cleared.
    std::vector<int64_t*> cl(n, reinterpret_cast<int64_t*>(1)),
        cn(n, reinterpret_cast<int64_t*>(1));
    std::vector<int64_t> nc(n, -1), cs(n, -1);
    int64_t nkept = -1;
    int64_t* nodes = reinterpret_cast<int64_t*>(1);
    TnResult r;
    r.rc = UTILthresh_null(mi, data, type, null_value, &nkept, &nodes, sets, cl.data(), nc.data(),
                           cn.data(), cs.data());
    r.nkept = nkept;
    if (r.rc != 1) {
        r.cleared = nodes == nullptr && nkept == 0;
        // The cell list is checked for cell-set meshes only; on grids its slot carries no
        // expectation.
        for (size_t s = 0; s < n; ++s)
            r.cleared = r.cleared && cn[s] == nullptr && nc[s] == 0 && cs[s] == 0 &&
                        (!cell_sets || cl[s] == nullptr);
        return r;
    }
    // The map has an entry for every input node, null ones included; the list has one per kept
    // node.
    const int64_t count = cell_sets ? mi->nnodes : nkept;
    if (nodes) r.nodes.assign(nodes, nodes + count);
    // The node array is released with free, the per-set arrays below with ARRfree_f; keep each
    // with its own call.
    std::free(nodes);
    for (size_t s = 0; s < n; ++s) {
        r.ncells.push_back(nc[s]);
        // cs counts node entries, not cells: one quadrilateral gives 4. A null pointer gets length
        // 0 and so becomes an empty vector.
        r.connect.emplace_back(cn[s], cn[s] + (cn[s] ? cs[s] : 0));
        // A set that loses all its cells must come back as null, not as an allocation of no
        // length, and null must not stand for a set that has cells.
        EXPECT_EQ(cn[s] == nullptr, nc[s] == 0);
        ARRfree_f(cn[s]);
        if (cell_sets) {
            r.cells.emplace_back(cl[s], cl[s] + (cl[s] ? nc[s] : 0));
            EXPECT_EQ(cl[s] == nullptr, nc[s] == 0);
            ARRfree_f(cl[s]);
        }
    }
    return r;
}

using ThreshNull = iso_test::Meshes;

TEST_F(ThreshNull, SmallStructuredGrids) {
    // Two quadrilaterals on a 3 x 2 grid.
    const std::vector<float> xy = {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1};
    // nodes holds old numbers, connect new ones. With node 0 null, old nodes 1 to 5 become 0 to 4,
    // so the second quad 1, 2, 5, 4 turns into 0, 1, 4, 3.
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<int64_t> nodes, connect;
    } cases[] = {
        {"no null node: every node and cell",
         {1, 1, 1, 1, 1, 1},
         {0, 1, 2, 3, 4, 5},
         {0, 1, 4, 3, 1, 2, 5, 4}},
        {"node 0 null: the second quad renumbered",
         {-1, 1, 1, 1, 1, 1},
         {1, 2, 3, 4, 5},
         {0, 1, 4, 3}},
        {"node 1 null: both quads go, the other nodes stay",
         {1, -1, 1, 1, 1, 1},
         {0, 2, 3, 4, 5},
         {}},
        {"every node null", {-1, -1, -1, -1, -1, -1}, {}, {}},
    };
    const float null_value = -1;
    // The same six nodes given in three ways: every coordinate, the points along each axis, and
    // the two extreme corners. One table of answers therefore serves all three.
    for (const char* kind : {"Mesh_Struct", "Mesh_Rect", "Mesh_Unif"}) {
        const std::string k = kind;
        mesh_info* mi = k == "Mesh_Struct" ? grid(kind, 2, {3, 2}, xy)
                        : k == "Mesh_Rect" ? grid(kind, 2, {3, 2}, {0, 0, 1, 0, 2, 0, 0, 0, 0, 1})
                                           : grid(kind, 2, {3, 2}, {0, 0, 2, 1});
        for (const Case& c : cases) {
            const TnResult r = tn_run(mi, c.values.data(), DTYPE_FLOAT, &null_value, 0);
            EXPECT_EQ(r.rc, 1) << kind << ": " << c.what;
            EXPECT_EQ(r.nkept, static_cast<int64_t>(c.nodes.size())) << kind << ": " << c.what;
            EXPECT_EQ(r.nodes, c.nodes) << kind << ": " << c.what;
            ASSERT_EQ(r.connect.size(), 1u);
            EXPECT_EQ(r.connect[0], c.connect) << kind << ": " << c.what;
            EXPECT_EQ(r.ncells[0], static_cast<int64_t>(c.connect.size() / 4));
        }
    }
    // Lines of a one-dimensional grid, hexahedra of a three-dimensional one in their node order.
    mesh_info* line = grid("Mesh_Unif", 1, {4}, {0, 3});
    const float lv[] = {1, 1, -1, 1};
    TnResult r = tn_run(line, lv, DTYPE_FLOAT, &null_value, 0);
    EXPECT_EQ(r.nodes, (std::vector<int64_t>{0, 1, 3}));
    EXPECT_EQ(r.connect[0], (std::vector<int64_t>{0, 1}));
    mesh_info* cube = grid("Mesh_Unif", 3, {2, 2, 2}, {0, 0, 0, 1, 1, 1});
    const float cv[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    r = tn_run(cube, cv, DTYPE_FLOAT, &null_value, 0);
    // The grid's hexahedra go round each layer along j first: from node 0 to 2, 3 and 1, then the
    // same four plus 4.
    EXPECT_EQ(r.connect[0], (std::vector<int64_t>{0, 2, 3, 1, 4, 6, 7, 5}));
}

TEST_F(ThreshNull, CellSetsKeepTheirCellsInTheNewNumbering) {
    // A hexahedron, a quadrilateral on its side and a line off it, in three sets.
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1,
                                    1, 0, 1, 1, 1, 1, 0, 1, 1, 5, 5, 5, 6, 6, 6};
    // The node lists are flat, so eight entries under Quad are two cells and four under Line are
    // two lines.
    mesh_info* mi = cells(xyz, {{"Hex", {0, 1, 2, 3, 4, 5, 6, 7}},
                                {"Quad", {0, 1, 5, 4, 3, 2, 6, 7}},
                                {"Line", {8, 9, 4, 8}}});
    const int32_t nv = 0;
    // Node 3 null: the hexahedron and the second quadrilateral go; nodes 8 and 9 stay.
    const int32_t values[10] = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
    const TnResult r = tn_run(mi, values, DTYPE_INT, &nv, 3);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.nkept, 9);
    EXPECT_EQ(r.nodes, (std::vector<int64_t>{0, 1, 2, -1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.ncells, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_TRUE(r.cells[0].empty());
    // Cell numbers count within their own set: this is the first quadrilateral, not the second
    // cell of the mesh.
    EXPECT_EQ(r.cells[1], (std::vector<int64_t>{0}));
    EXPECT_EQ(r.connect[1], (std::vector<int64_t>{0, 1, 4, 3}));
    EXPECT_EQ(r.cells[2], (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(r.connect[2], (std::vector<int64_t>{7, 8, 3, 7}));
    // Fewer sets asked for than the mesh has: only those.
    const TnResult first = tn_run(mi, values, DTYPE_INT, &nv, 1);
    EXPECT_EQ(first.rc, 1);
    EXPECT_EQ(first.ncells.size(), 1u);
}

// A null value and another value of each type; the null tests compare in the type itself.
template <typename T>
struct TnValues;
// The primary template has no body, so a data type dispatched without a specialisation here fails
// to compile.
template <>
struct TnValues<int8_t> {
    static constexpr int8_t null = -128, other = 127;
};
template <>
struct TnValues<uint8_t> {
    static constexpr uint8_t null = 0, other = 255;
};
template <>
struct TnValues<int16_t> {
    static constexpr int16_t null = -32768, other = -32767;
};
template <>
struct TnValues<int32_t> {
    // 2^24 + 1 and 2^24: as floats both are 16777216, so a comparison in float would drop every
    // node.
    static constexpr int32_t null = 16777217, other = 16777216;
};
template <>
struct TnValues<float> {
    // Both are tiny but distinct; a test with an absolute tolerance would take them for equal.
    static constexpr float null = 1e-30f, other = 2e-30f;
};
template <>
struct TnValues<double> {
    // These differ as doubles but round to the same float.
    static constexpr double null = 0.1, other = 0.1 + 1e-16;
};
template <>
struct TnValues<int64_t> {
    // 2^53 + 1 and 2^53, which coincide once converted to double.
    static constexpr int64_t null = 9007199254740993, other = 9007199254740992;
};

TEST_F(ThreshNull, EveryDataTypeOnEveryMeshKind) {
    // A 4 x 3 x 3 grid whose nodes at i = 0 are null: the first column of cells goes.
    const int64_t nx = 4, ny = 3, nz = 3, n = nx * ny * nz;
    // 2 x 2 x 2 = 8 of the 12 cells remain.
    const int64_t kept_cells = (nx - 2) * (ny - 1) * (nz - 1);
    std::vector<float> xyz;
    for (int64_t k = 0; k < nz; ++k)
        for (int64_t j = 0; j < ny; ++j)
            for (int64_t i = 0; i < nx; ++i)
                for (float c : {float(i), float(j), float(k)}) xyz.push_back(c);
    std::vector<int64_t> hexes;
    for (int64_t k = 0; k + 1 < nz; ++k)
        for (int64_t j = 0; j + 1 < ny; ++j)
            for (int64_t i = 0; i + 1 < nx; ++i) {
                // Node number of a corner of cell (i, j, k), with i running fastest: v(1, 1, 1) of
                // the first cell is 1 + 4 * (1 + 3 * 1) = 17.
                auto v = [&](int dx, int dy, int dz) {
                    return i + dx + nx * (j + dy + ny * (k + dz));
                };
                for (int64_t x : {v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0), v(0, 0, 1),
                                  v(1, 0, 1), v(1, 1, 1), v(0, 1, 1)})
                    hexes.push_back(x);
            }
    // One coordinate triple per axis point, axis after axis, with zeros off the axis: 4 + 3 + 3
    // triples.
    std::vector<float> rect;
    for (int a = 0; a < 3; ++a)
        for (int64_t p = 0; p < (a == 0 ? nx : a == 1 ? ny : nz); ++p)
            for (int b = 0; b < 3; ++b) rect.push_back(a == b ? float(p) : 0);
    struct Mesh {
        const char* kind;
        mesh_info* mi;
    } meshes[] = {
        {"cells", cells(xyz, {{"Hex", hexes}})},
        {"Mesh_Struct", grid("Mesh_Struct", 3, {nx, ny, nz}, xyz)},
        {"Mesh_Unif",
         grid("Mesh_Unif", 3, {nx, ny, nz}, {0, 0, 0, nx - 1.0f, ny - 1.0f, nz - 1.0f})},
        {"Mesh_Rect", grid("Mesh_Rect", 3, {nx, ny, nz}, rect)},
    };
    auto run = [&]<typename T>() {
        std::vector<T> values(static_cast<size_t>(n), TnValues<T>::other);
        // A stride of nx hits i = 0 in each row: nodes 0, 4, up to 32, nine in all, which leaves
        // 27 of 36.
        for (int64_t p = 0; p < n; p += nx) values[p] = TnValues<T>::null;
        const T null_value = TnValues<T>::null;
        for (const Mesh& m : meshes) {
            const bool cell_sets = std::string(m.kind) == "cells";
            const TnResult r =
                tn_run(m.mi, values.data(), DTYPEcode_of<T>::value, &null_value, cell_sets ? 1 : 0);
            const std::string what =
                std::string(m.kind) + " type " + std::to_string(DTYPEcode_of<T>::value);
            // A failed ASSERT leaves only this lambda: the type's remaining meshes are skipped,
            // the other types still run.
            ASSERT_EQ(r.rc, 1) << what;
            EXPECT_EQ(r.nkept, n - ny * nz) << what;
            EXPECT_EQ(r.ncells[0], kept_cells) << what;
            // Back through the new numbering, every kept cell lies in x >= 1 and is a cell of the
            // grid.
            std::vector<int64_t> input(static_cast<size_t>(n), -1);  // new number → input node
            for (int64_t p = 0; p < (cell_sets ? n : r.nkept); ++p) {
                // The map runs from old to new and has to be inverted, skipping the -1 of dropped
                // nodes; a grid's list already runs from new to old.
                if (cell_sets && r.nodes[p] >= 0) input[r.nodes[p]] = p;
                if (!cell_sets) input[p] = r.nodes[p];
            }
            for (size_t e = 0; e < r.connect[0].size(); ++e) {
                const int64_t in = input[r.connect[0][e]];
                ASSERT_GE(in, 0) << what;
                // The remainder by nx is the node's i, so 0 would mean a null node survived in a
                // cell.
                EXPECT_GE(in % nx, 1) << what;
            }
            if (!cell_sets) continue;
            // Only cell sets say which input cell each kept one came from, so only they can be
            // compared corner by corner with the input.
            for (int64_t c = 0; c < kept_cells; ++c)
                for (int q = 0; q < 8; ++q) {
                    EXPECT_EQ(input[r.connect[0][8 * c + q]], hexes[8 * r.cells[0][c] + q]);
                }
        }
    };
    for (int type = 0; type < DTYPE_NTYPES; ++type) EXPECT_TRUE(DTYPEdispatch(type, nullptr, run));

    // A NaN is null in floating-point data, and a NaN null value makes every node null.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values(static_cast<size_t>(n), 1.0f);
    values[5] = nan;
    // No node holds 7, so the NaN at node 5 is the only one to go.
    const float one = 7;
    EXPECT_EQ(tn_run(meshes[0].mi, values.data(), DTYPE_FLOAT, &one, 1).nkept, n - 1);
    EXPECT_EQ(tn_run(meshes[1].mi, values.data(), DTYPE_FLOAT, &one, 0).nkept, n - 1);
    for (const Mesh& m : meshes) {
        const TnResult r =
            tn_run(m.mi, values.data(), DTYPE_FLOAT, &nan, std::string(m.kind) == "cells" ? 1 : 0);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.nkept, 0) << m.kind;
        EXPECT_EQ(r.ncells[0], 0) << m.kind;
        EXPECT_TRUE(r.connect[0].empty()) << m.kind;
    }
}

TEST_F(ThreshNull, BadInputIsReportedAndHandsNothingOver) {
    mesh_info* mi = cells({0, 0, 0, 1, 0, 0, 2, 0, 0}, {{"Line", {0, 1}}, {"Line", {1, 2}}});
    const float values[3] = {1, 1, 1}, nv = 0;
    {
        kt_test::Capture cap;
        const TnResult r = tn_run(mi, values, 7, &nv, 2);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.cleared);
        EXPECT_NE(cap.text().find("unknown data type"), std::string::npos);
    }
    {
        kt_test::Capture cap;
        // Asking for three sets of a mesh that has two is an error, whereas asking for fewer is
        // allowed.
        const TnResult r = tn_run(mi, values, DTYPE_FLOAT, &nv, 3);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.cleared);
        EXPECT_GE(cap.count(), 1u);
    }
    // The second set names a node outside the mesh: the first set's lists are not handed over.
    int64_t good[] = {0, 1}, bad[] = {1, 5};
    int64_t* conn[] = {good, bad};
    int64_t ncells[] = {1, 1};
    int32_t nn[] = {2, 2};
    // Records filled by hand reach the kernel with input of the test's choosing. Value
    // initialisation leaves the fields not set below at zero or null.
    mesh_methods methods{};
    methods.thresh_null = thresh_null_func;
    mesh_info hand{};
    hand.methods = &methods;
    // Valid nodes are 0 to 2. The first set passes, so the failure comes when there may already be
    // lists to take back, and cleared looks at both sets.
    hand.nnodes = 3;
    hand.ncell_sets = 2;
    hand.ncells = ncells;
    hand.cell_nnodes = nn;
    hand.connect = conn;
    {
        kt_test::Capture cap;
        const TnResult r = tn_run(&hand, values, DTYPE_FLOAT, &nv, 2);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.cleared);
        EXPECT_NE(cap.text().find("lists node 5"), std::string::npos);
    }
    // A grid of four dimensions has no cells here: said on standard error, nothing fails.
    int64_t dims4[] = {2, 2, 2, 2};
    // hand shares this method table, so it must not be run again after the switch to the
    // structured method.
    methods.thresh_null = thresh_null_func_struct;
    mesh_info four{};
    four.methods = &methods;
    four.ndim = 4;
    four.dims = dims4;
    four.nnodes = 16;
    std::vector<float> v16(16, 1.0f);
    {
        kt_test::Capture cap;
        const TnResult r = tn_run(&four, v16.data(), DTYPE_FLOAT, &nv, 0);
        EXPECT_EQ(r.rc, 1);
        // The node part still works without cells: all 2^4 nodes hold 1, not the null value 0.
        EXPECT_EQ(r.nkept, 16);
        EXPECT_EQ(r.ncells[0], 0);
        EXPECT_NE(cap.text().find("UTILthresh_null_struct: cannot compute connect for ndim 4"),
                  std::string::npos);
    }
    // A kind without the method.
    mesh_methods empty{};
    mesh_info none{};
    none.methods = &empty;
    kt_test::Capture cap;
    EXPECT_EQ(tn_run(&none, values, DTYPE_FLOAT, &nv, 0).rc, 0);
    EXPECT_NE(cap.text().find("UTILthresh_null: no thresh_null function found"), std::string::npos);
}

}  // namespace
