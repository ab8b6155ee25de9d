// The cut of structured, uniform and rectilinear meshes: the same cells, nodes and cell numbers
// as the cell-set cut of the same grid, whole cells in vertex order, single planes, progress
// between planes, NaN, and the failure and stop paths leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/cut_test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt_test::CutOut;

// Runs the cut on small grids made on the spot and checks its output arrays. Each test builds one
// or more grids through the object manager, hands node values, a level and a side to a CutOut,
// then reads the kept nodes, new nodes and cells back from it. The main test compares structured
// results with those of an equivalent cell set, after both are brought to a common form that
// doesn't depend on output numbering. The others pin down exact numbers, NaN handling, progress
// checks and cleanup. Mesh records collect in the fixture, which frees them before the object
// manager is reset.
class CutStruct : public ::testing::Test {
  protected:
    // The resets come first so that objects, named functions or a pending stop from an earlier
    // test can't leak in. The definitions must load before any grid is created by type name, and
    // ASSERT ends the setup if they don't.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        OMstatus_test_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(UTILregister_mod_util(), 1);
    }
    // Mesh records go first, while the objects they were read from still exist. Allocation failure
    // and status stops are switched off here too, because a failed ASSERT can leave a test before
    // its own reset.
    void TearDown() override {
        for (mesh_info* m : records) FLDfree_mesh_info(m);
        ARRtest_fail_nth(0);
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    // Unique only because each builder passes its grid to keep(), which lengthens records: the
    // first grid is g0, the next g1. Creating two objects without a keep() between them would give
    // both the same name.
    std::string name() { return "g" + std::to_string(records.size()); }

    // The fixture owns the returned record until TearDown, so tests must not free it.
    mesh_info* keep(OMobj_id f) {
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        records.push_back(mi);
        return mi;
    }

    // A grid of unit spacing over dims, as a "Mesh_Unif", "Mesh_Rect" or "Mesh_Struct".
    mesh_info* grid(const char* type, std::vector<int64_t> dims) {
        const int nd = static_cast<int>(dims.size());
        OMobj_id f = FLDcreate(OMinst_obj, type, name().c_str());
        EXPECT_EQ(FLDset_nspace(f, nd), 1);
        EXPECT_EQ(FLDset_ndim(f, nd), 1);
        EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
        std::vector<float> v;
        const std::string t = type;
        // A uniform grid is given by two points, its lowest and highest corner. Dims {3, 2, 2}
        // give 0 0 0 then 2 1 1, which makes the spacing 1 on each axis.
        if (t == "Mesh_Unif") {
            for (int a = 0; a < nd; ++a) v.push_back(0);
            for (int a = 0; a < nd; ++a)
                v.push_back(static_cast<float>(dims[static_cast<size_t>(a)] - 1));
        } else if (t == "Mesh_Rect") {
            // Rectilinear points run axis after axis, one point per plane, with zero in the other
            // components. Dims {3, 2} give (0,0) (1,0) (2,0) and then (0,0) (0,1).
            for (int a = 0; a < nd; ++a)
                for (int64_t p = 0; p < dims[static_cast<size_t>(a)]; ++p)
                    for (int b = 0; b < nd; ++b) v.push_back(b == a ? static_cast<float>(p) : 0.0f);
        } else {
            const int64_t nz = nd == 3 ? dims[2] : 1;
            // i runs fastest, then j, then k. Node values in the tests are indexed in this same
            // order.
            for (int64_t k = 0; k < nz; ++k)
                for (int64_t j = 0; j < dims[1]; ++j)
                    for (int64_t i = 0; i < dims[0]; ++i) {
                        v.push_back(static_cast<float>(i));
                        v.push_back(static_cast<float>(j));
                        if (nd == 3) v.push_back(static_cast<float>(k));
                    }
        }
        const auto size = static_cast<int64_t>(v.size());
        if (t == "Mesh_Struct")
            EXPECT_EQ(FLDset_coord(f, v.data(), size, 0), 1);
        else
            EXPECT_EQ(FLDset_points(f, v.data(), size, 0), 1);
        return keep(f);
    }

    // The same grid as one cell set of hexahedra (quadrilaterals in 2D), cells in the
    // structured numbering and corners in the structured cut's vertex order.
    mesh_info* cell_grid(std::vector<int64_t> dims) {
        const int nd = static_cast<int>(dims.size());
        const int64_t nx = dims[0], ny = dims[1], nz = nd == 3 ? dims[2] : 1;
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", name().c_str());
        EXPECT_EQ(FLDset_nnodes(f, nx * ny * nz), 1);
        EXPECT_EQ(FLDset_nspace(f, nd), 1);
        std::vector<float> xyz;
        for (int64_t k = 0; k < nz; ++k)
            for (int64_t j = 0; j < ny; ++j)
                for (int64_t i = 0; i < nx; ++i) {
                    xyz.push_back(static_cast<float>(i));
                    xyz.push_back(static_cast<float>(j));
                    if (nd == 3) xyz.push_back(static_cast<float>(k));
                }
        EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
        // Node number with i fastest. With nx = 3 and ny = 2, node (1, 1, 1) is 1 + 3 * (1 + 2 *
        // 1) = 10.
        auto id = [&](int64_t i, int64_t j, int64_t k) { return i + nx * (j + ny * k); };
        std::vector<int64_t> connect;
        int64_t n = 0;
        // In 2D nz is 1, and the max still gives the one layer of quadrilaterals. A 3D grid needs
        // at least two planes here, since its corners use k + 1.
        for (int64_t k = 0; k < std::max<int64_t>(nz - 1, 1); ++k)
            for (int64_t j = 0; j + 1 < ny; ++j)
                for (int64_t i = 0; i + 1 < nx; ++i, ++n) {
                    if (nd == 3) {
                        // The k + 1 face comes first, then the k face, both going round the same
                        // way. The order matters: canonical() keeps the node order within a cell,
                        // so another corner order would make equal cuts compare unequal.
                        for (int64_t v : {id(i, j, k + 1), id(i + 1, j, k + 1),
                                          id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1), id(i, j, k),
                                          id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k)})
                            connect.push_back(v);
                    } else {
                        for (int64_t v :
                             {id(i, j, 0), id(i + 1, j, 0), id(i + 1, j + 1, 0), id(i, j + 1, 0)})
                            connect.push_back(v);
                    }
                }
        EXPECT_EQ(FLDadd_cell_set(f, nd == 3 ? "Hex" : "Quad"), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, 0, &set), 1);
        EXPECT_EQ(FLDset_ncells(set, n), 1);
        EXPECT_EQ(FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0),
                  1);
        return keep(f);
    }

    std::vector<mesh_info*> records;
};

// The cells of a cut as (slot, input cell, node keys), a node key being (input node, -1) for a
// kept node and (lower end, higher end) for a new node; `is_list` tells the kept-node form.
using Key = std::pair<int64_t, int64_t>;
// Translates output node numbers back to input nodes, so two cuts that number their nodes
// differently can be compared. A multiset ignores the order in which cells were written but still
// counts duplicates, while the node order inside each cell is kept.
std::multiset<std::tuple<int, int64_t, std::vector<Key>>> canonical(const CutOut& r, bool is_list,
                                                                    int64_t nnodes) {
    std::vector<int64_t> input(static_cast<size_t>(r.nkept), -1);
    if (is_list) {
        // List form: entry c is the input node behind output node c.
        for (int64_t c = 0; c < r.nkept; ++c) input[static_cast<size_t>(c)] = r.kept[c];
    } else {
        // Map form: entry i is the output number of input node i, negative when the node was
        // dropped, so it has to be inverted.
        for (int64_t i = 0; i < nnodes; ++i)
            if (r.kept[i] >= 0) input[static_cast<size_t>(r.kept[i])] = i;
    }
    std::multiset<std::tuple<int, int64_t, std::vector<Key>>> cells;
    for (int s = 0; s < CUT_NSLOTS; ++s)
        for (int64_t m = 0; m < r.ncells[s]; ++m) {
            std::vector<Key> keys;
            // Output numbers below nkept are kept nodes and the rest are new nodes counted from
            // nkept. With nkept = 4, node 5 is new node 1, named by the ends of the edge it lies
            // on.
            for (int64_t n : r.cell(s, m))
                keys.push_back(n < r.nkept ? Key{input[static_cast<size_t>(n)], -1}
                                           : Key{r.min_node[n - r.nkept], r.max_node[n - r.nkept]});
            cells.insert({s, r.map_lists[static_cast<size_t>(s)][m], keys});
        }
    return cells;
}

TEST_F(CutStruct, EveryGridKindCutsLikeTheCellSetOfTheSameGrid) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(0, 9);
    for (const std::vector<int64_t>& dims :
         {std::vector<int64_t>{4, 3, 5}, std::vector<int64_t>{6, 5}}) {
        SCOPED_TRACE("ndim " + std::to_string(dims.size()));
        mesh_info* cells = cell_grid(dims);
        std::vector<float> data(static_cast<size_t>(cells->nnodes));
        // Small integers: many nodes sit exactly on the level, and saddles abound.
        for (float& v : data) v = static_cast<float>(value(rng));
        for (const char* kind : {"Mesh_Unif", "Mesh_Rect", "Mesh_Struct"}) {
            SCOPED_TRACE(kind);
            mesh_info* g = grid(kind, dims);
            // 3.0 is a value nodes can have, so it tests nodes exactly on the level; 4.5 falls
            // between integers, so no node can equal it.
            for (double level : {3.0, 4.5}) {
                for (int side : {1, -1}) {
                    SCOPED_TRACE("level " + std::to_string(level) + " side " +
                                 std::to_string(side));
                    CutOut a, b;
                    a.run(g, data.data(), DTYPE_FLOAT, level, side, 0, nullptr, 1);
                    b.run(cells, data.data(), DTYPE_FLOAT, level, side, 0, nullptr, 1);
                    a.expect_consistent();
                    b.expect_consistent();
                    EXPECT_EQ(a.nkept, b.nkept);
                    EXPECT_EQ(a.nnew, b.nnew);
                    // The structured cut must list its kept nodes in strictly ascending order,
                    // which also rules out repeats.
                    for (int64_t c = 1; c < a.nkept; ++c) EXPECT_LT(a.kept[c - 1], a.kept[c]);
                    EXPECT_EQ(canonical(a, true, g->nnodes), canonical(b, false, cells->nnodes));
                    // Same output positions through each kind's own node evaluation.
                    const auto pa = kt_test::out_points(g, a, data.data(), level);
                    const auto pb = kt_test::out_points(cells, b, data.data(), level);
                    // canonical() compares only edge ends, not where a new node sits on its edge.
                    // Comparing the total measure also covers the positions, with room for
                    // rounding.
                    EXPECT_NEAR(kt_test::measure(a, pa), kt_test::measure(b, pb), 1e-4);
                }
            }
        }
    }
}

TEST_F(CutStruct, GridAboveTheLevelComesBackAsWholeCellsInVertexOrder) {
    mesh_info* g = grid("Mesh_Unif", {3, 2, 2});
    const std::vector<float> data(12, 5.0f);
    CutOut r;
    r.run(g, data.data(), DTYPE_FLOAT, 1.0, 1, 0, nullptr, 1);
    r.expect_consistent();
    // Nothing is removed, so output node numbers equal input node numbers and the cells below can
    // be read directly as grid nodes.
    EXPECT_EQ(r.nkept, 12);
    EXPECT_EQ(r.nnew, 0);
    for (int s = 0; s < CUT_NSLOTS; ++s) EXPECT_EQ(r.ncells[s], s == CUT_SLOT_HEX ? 2 : 0);
    // Cell (i, 0, 0): the upper plane's face first.
    EXPECT_EQ(r.cell(CUT_SLOT_HEX, 0), (std::vector<int64_t>{6, 7, 10, 9, 0, 1, 4, 3}));
    // Cell 1 has the lower face 1, 2, 5, 4; one plane holds 3 * 2 = 6 nodes, so the upper face is
    // 7, 8, 11, 10.
    EXPECT_EQ(r.cell(CUT_SLOT_HEX, 1), (std::vector<int64_t>{7, 8, 11, 10, 1, 2, 5, 4}));
    EXPECT_EQ(r.map_lists[CUT_SLOT_HEX][1], 1);

    mesh_info* g2 = grid("Mesh_Unif", {3, 2});
    CutOut q;
    // The 2D grid has six nodes, so only the first six of the twelve values belong to it.
    q.run(g2, data.data(), DTYPE_FLOAT, 1.0, 1);
    q.expect_consistent();
    EXPECT_EQ(q.ncells[CUT_SLOT_QUAD], 2);
    EXPECT_EQ(q.cell(CUT_SLOT_QUAD, 1), (std::vector<int64_t>{1, 2, 5, 4}));
}

TEST_F(CutStruct, SinglePlaneKeepsItsNodesAndMakesNoCells) {
    // Three index dimensions with one plane: there are nodes to keep, but no second plane to form
    // hexahedra with.
    mesh_info* g = grid("Mesh_Unif", {3, 2, 1});
    const float data[] = {1, 5, 2, 7, 0, 9};
    CutOut r;
    r.run(g, data, DTYPE_FLOAT, 2.0, 1);
    r.expect_consistent();
    EXPECT_EQ(r.nkept, 4);
    // Node 2 has the value 2, exactly the level, and is kept on side 1. Nodes 0 and 4, with values
    // 1 and 0, fall below it.
    EXPECT_EQ(std::vector<int64_t>(r.kept, r.kept + 4), (std::vector<int64_t>{1, 2, 3, 5}));
    for (int s = 0; s < CUT_NSLOTS; ++s) EXPECT_EQ(r.ncells[s], 0);
}

TEST_F(CutStruct, NotANumberTakesOutTheCellsAroundIt) {
    mesh_info* g = grid("Mesh_Struct", {3, 3, 3});
    std::vector<float> data(27);
    // The value is i + k, from 0 to 4, so without the NaNs the level 1.5 would pass through the
    // grid and produce cells.
    for (size_t n = 0; n < data.size(); ++n) data[n] = static_cast<float>(n % 3 + n / 9);
    // Node 13 is (1, 1, 1), a corner of all eight cells of the 3 x 3 x 3 grid, so no cell may
    // survive on either side.
    data[13] = std::numeric_limits<float>::quiet_NaN();  // the centre: in every cell
    data[4] = std::numeric_limits<float>::quiet_NaN();   // the bottom plane's centre
    for (int side : {1, -1}) {
        SCOPED_TRACE("side " + std::to_string(side));
        CutOut r;
        r.run(g, data.data(), DTYPE_FLOAT, 1.5, side, 0, nullptr, 1);
        r.expect_consistent();
        for (int64_t c = 0; c < r.nkept; ++c) EXPECT_TRUE(r.kept[c] != 13 && r.kept[c] != 4);
        for (int s = 0; s < CUT_NSLOTS; ++s) EXPECT_EQ(r.ncells[s], 0) << "slot " << s;
    }
}

// No value is at, above or below a NaN level: nothing is kept on either side, and no cell may
// come back naming nodes that were not kept.
TEST_F(CutStruct, NotANumberLevelKeepsNothingOnEitherSide) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::vector<int64_t>& dims :
         {std::vector<int64_t>{3, 3, 3}, std::vector<int64_t>{4, 3}}) {
        mesh_info* g = grid("Mesh_Unif", dims);
        // Sized for the 27 nodes of the 3D grid; the 4 x 3 grid has only 12.
        const std::vector<float> data(27, 2.0f);
        for (int side : {1, -1}) {
            SCOPED_TRACE("ndim " + std::to_string(dims.size()) + " side " + std::to_string(side));
            CutOut r;
            r.run(g, data.data(), DTYPE_FLOAT, nan, side, 0, nullptr, 1);
            r.expect_consistent();
            EXPECT_EQ(r.nkept, 0);
            EXPECT_EQ(r.nnew, 0);
            for (int s = 0; s < CUT_NSLOTS; ++s) EXPECT_EQ(r.ncells[s], 0) << "slot " << s;
        }
    }
}

TEST_F(CutStruct, ProgressBetweenPlanesAndAStopLeaveNothingBehind) {
    // 8 planes make 7 slabs, too few for a progress check; 17 planes make 16 slabs and reach two.
    for (int64_t nz : {8, 17}) {
        mesh_info* g = grid("Mesh_Unif", {3, 3, nz});
        std::vector<float> data(static_cast<size_t>(9 * nz));
        for (size_t n = 0; n < data.size(); ++n) data[n] = static_cast<float>(n % 4);
        CutOut r;
        OMstatus_record_start();
        r.run(g, data.data(), DTYPE_FLOAT, 1.5, 1);
        const auto checks = OMstatus_record_stop();
        ASSERT_EQ(r.result, 1);
        std::vector<int> percents;
        // The expected percentages are cut to whole numbers. With 16 slabs each is worth 6.25, so
        // 7 * 6.25 = 43.75 gives 43 and 15 * 6.25 = 93.75 gives 93.
        for (const auto& c : checks) percents.push_back(c.percent);
        // Before the slabs of planes 7 and 15 only.
        EXPECT_EQ(percents, nz == 8 ? std::vector<int>{}
                                    : (std::vector<int>{
                                          static_cast<int>(7 * static_cast<float>(100.0 / 16)),
                                          static_cast<int>(15 * static_cast<float>(100.0 / 16))}));
        // The short grid makes no checks, so there is nowhere to stop it.
        if (nz == 8) continue;
        // Taken while r still holds its arrays, so they count on both sides of the comparison
        // below.
        const int64_t live = ARRtest_live_blocks();
        CutOut stopped;
        // Stops at the second of the two checks, when most slabs are done and there is partial
        // output to give up.
        OMstatus_test_stop_at(2);
        stopped.run(g, data.data(), DTYPE_FLOAT, 1.5, 1, 0, nullptr, 1);
        OMstatus_test_reset();
        EXPECT_EQ(stopped.result, 0);
        stopped.expect_empty();
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }
}

TEST_F(CutStruct, FailedAllocationsFailTheCutAndLeaveNothingBehind) {
    mesh_info* g = grid("Mesh_Rect", {5, 4, 3});
    std::vector<float> data(60);
    // Spreads the values 0 to 4 over the nodes (0, 2, 4, 1, 3, ...), so neighbours often lie on
    // opposite sides of 2.5 and the cut has new nodes to allocate for.
    for (size_t n = 0; n < data.size(); ++n) data[n] = static_cast<float>((n * 7) % 5);
    {
        // One full run in its own scope before the baseline is taken: its results are released at
        // the brace, and anything a first run sets up for good is already counted in live.
        CutOut warm;
        warm.run(g, data.data(), DTYPE_FLOAT, 2.5, -1, 0, nullptr, 1);
        ASSERT_EQ(warm.result, 1);
    }
    const int64_t live = ARRtest_live_blocks();
    int failures = 0;
    // Fails the first allocation, then the second, and so on, until a run gets through because it
    // makes fewer than n allocations.
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        CutOut r;
        ERRcapture_start();
        ARRtest_fail_nth(n);
        r.run(g, data.data(), DTYPE_FLOAT, 2.5, -1, 0, nullptr, 1);
        // Switched off before the checks, so that the injected failure can't hit anything but the
        // cut.
        ARRtest_fail_nth(0);
        ERRcapture_stop();
        if (r.result == 1) break;
        ++failures;
        r.expect_empty();
        EXPECT_EQ(ARRtest_live_blocks(), live);
        // Bounds the loop should the cut never succeed.
        ASSERT_LT(n, 100);
    }
    // Guards against an empty pass: if the injection never took effect, the first run would
    // succeed and nothing would have been tested.
    EXPECT_GT(failures, 10);
}

TEST_F(CutStruct, OnlyTwoAndThreeIndexDimensionsAreCut) {
    mesh_info* g = grid("Mesh_Unif", {4});
    const float data[] = {0, 1, 2, 3};
    CutOut r;
    ERRcapture_start();
    r.run(g, data, DTYPE_FLOAT, 1.5, 1);
    // One index dimension is turned down with result 0 but without an error message, unlike the
    // unknown data type below.
    EXPECT_TRUE(ERRcapture_stop().empty());
    EXPECT_EQ(r.result, 0);
    // No cut can produce a count of -7, so finding it here shows that the outputs were not
    // written.
    EXPECT_EQ(r.nkept, -7);
    EXPECT_EQ(r.ncells[0], -7);

    mesh_info* g3 = grid("Mesh_Unif", {2, 2, 2});
    CutOut unknown;
    ERRcapture_start();
    // Type 9 must be refused before any node value is read: data holds four values, while this
    // grid has eight nodes.
    unknown.run(g3, data, 9, 1.5, 1);
    const auto got = ERRcapture_stop();
    // ASSERT, because the lines below read got[0].
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "UTILnnode_thresh_struct");
    EXPECT_EQ(got[0].text, "unknown data type");
    EXPECT_EQ(unknown.result, 0);
}

}  // namespace
