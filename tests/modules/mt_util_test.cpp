// The division of work among threads and the slabs of a structured mesh that each thread owns.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/fld/mesh_info.h"
#include "src/modules/mt_util.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Checks how a count is shared out, how a structured mesh is cut along its last axis into pieces
// that overlap by one node layer, and how those pieces are released. The split tests compute the
// expected layers with the partition function, so they depend on the shares that the first test
// pins down. Most of them cut a record built by hand, which needs no field object, and the last
// test repeats the cut on the record of a real uniform field. The pieces are held by a scope
// guard, so they are released after a failed assertion or a partial split as well.
struct MtutilPartitionCase {
    int n;
    int64_t count;
    std::vector<int64_t> shares;
};

TEST(MtutilPartition, SharesAreContiguousWithTheFirstRemainderOneLarger) {
    // 10 into 3 has a base share of 3 and a remainder of 1, hence 4, 3, 3. With fewer items than
    // threads the last shares are 0, and the count of 5000000001 does not fit in 32 bits.
    const MtutilPartitionCase cases[] = {
        {3, 10, {4, 3, 3}}, {4, 4, {1, 1, 1, 1}}, {4, 2, {1, 1, 0, 0}},
        {3, 0, {0, 0, 0}},  {1, 7, {7}},          {2, 5000000001LL, {2500000001LL, 2500000000LL}},
    };
    for (const auto& c : cases) {
        // The filler -1 is no valid share, so an entry that the call leaves unwritten shows up,
        // even where the share should be 0.
        std::vector<int64_t> got(static_cast<size_t>(c.n), -1);
        EXPECT_EQ(MTUTILpartition(c.n, c.count, got.data()), 1);
        EXPECT_EQ(got, c.shares) << c.count << " into " << c.n;
    }
}

// A hand-made source record of a structured mesh.
struct MtutilSource {
    OMobj_id mesh = OMnull_obj;
    // Unused axes stay 1, so that the product of all three is the node count in one and two
    // dimensions as well. At most three dims can be passed.
    int64_t dims[3] = {1, 1, 1};
    mesh_info info{};
    MtutilSource(int ndim, std::vector<int64_t> d, int nspace) {
        for (size_t i = 0; i < d.size(); ++i) dims[i] = d[i];
        // The record points into this object, at mesh and dims, so a copy of the object would
        // still refer to the first one. The mesh is a null object: only its address matters, to
        // show that the pieces share it.
        info.mesh_id = &mesh;
        info.ndim = ndim;
        info.dims = dims;
        info.nspace = nspace;
        info.nnodes = dims[0] * dims[1] * dims[2];
        // Not zero, so that the 0 expected in a piece shows that the cell sets were left out.
        info.ncell_sets = 1;
    }
};

// The pieces of one split, released with the scope.
struct MtutilPieces {
    // The entries start as null, which MTUTILfree_piece ignores, so a split that fills only some
    // of them can still be released. The guard must not be copied, or the same pieces would be
    // released twice.
    std::vector<mesh_info*> p;
    explicit MtutilPieces(int n) : p(static_cast<size_t>(n), nullptr) {}
    ~MtutilPieces() {
        for (mesh_info* m : p) MTUTILfree_piece(m);
    }
};

struct MtutilSplitCase {
    const char* what;
    int ndim;
    std::vector<int64_t> dims;
    int n;
    std::vector<std::vector<int64_t>> piece_dims;  // three per piece
};

TEST(MtutilSplit, EveryCellLayerGoesToOnePieceAndNeighboursShareANodeLayer) {
    // Cells are divided, not nodes. 10 node layers have 9 cell layers, shared as 5 and 4, and a
    // piece needs one node layer more than its cells: 6 and 5. The sum of 11 is one above 10
    // because the layer at the cut is in both.
    const MtutilSplitCase cases[] = {
        {"3D, 4 layers for 4", 3, {10, 8, 5}, 4, {{10, 8, 2}, {10, 8, 2}, {10, 8, 2}, {10, 8, 2}}},
        {"3D, 9 layers for 2", 3, {3, 4, 10}, 2, {{3, 4, 6}, {3, 4, 5}}},
        {"2D, 5 layers for 2", 2, {10, 6}, 2, {{10, 4, 1}, {10, 3, 1}}},
        {"1D, 8 layers for 3", 1, {9}, 3, {{4, 1, 1}, {4, 1, 1}, {3, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // nspace is 3 even for the 1D and 2D meshes, so it cannot be mistaken for ndim in a piece.
        MtutilSource src(c.ndim, c.dims, 3);
        MtutilPieces pieces(c.n);
        ASSERT_EQ(MTUTILsplit_field(&src.info, pieces.p.data(), c.n), 1);
        // The node layers each piece covers, from the shares of the cell layers.
        std::vector<int64_t> shares(static_cast<size_t>(c.n));
        MTUTILpartition(c.n, c.dims.back() - 1, shares.data());
        int64_t start = 0;
        for (int k = 0; k < c.n; ++k) {
            const mesh_info* m = pieces.p[static_cast<size_t>(k)];
            ASSERT_NE(m, nullptr);
            const std::vector<int64_t> got(m->dims, m->dims + 3);
            EXPECT_EQ(got, c.piece_dims[static_cast<size_t>(k)]) << "piece " << k;
            EXPECT_EQ(m->nnodes, got[0] * got[1] * got[2]);
            EXPECT_EQ(m->mesh_id, src.info.mesh_id) << "the mesh object is shared";
            EXPECT_EQ(m->ndim, c.ndim);
            EXPECT_EQ(m->nspace, 3);
            EXPECT_EQ(m->ncell_sets, 0);
            EXPECT_EQ(m->coords, nullptr);
            EXPECT_EQ(m->points, nullptr);
            EXPECT_EQ(m->methods, nullptr);
            EXPECT_EQ(m->cell_methods, nullptr);
            // A piece is released on its own, so dims that it shared with the source would be
            // freed under the source.
            EXPECT_NE(m->dims, src.dims) << "each piece owns its dims";
            EXPECT_EQ(m->dims[c.ndim - 1], shares[static_cast<size_t>(k)] + 1);
            start += shares[static_cast<size_t>(k)];
        }
        EXPECT_EQ(start, c.dims.back() - 1) << "the shares add up to the cell layers";
    }
}

TEST(MtutilSplit, TheFourPiecesOfA10By8By5MeshStartAtLayers0To3) {
    MtutilSource src(3, {10, 8, 5}, 3);
    MtutilPieces pieces(4);
    ASSERT_EQ(MTUTILsplit_field(&src.info, pieces.p.data(), 4), 1);
    int64_t shares[4];
    MTUTILpartition(4, 4, shares);
    int64_t start = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(start, k);
        // 10 * 8 nodes per layer times 2 layers. Four cell layers for four pieces give one each,
        // so piece k starts at layer k.
        EXPECT_EQ(pieces.p[static_cast<size_t>(k)]->nnodes, 160);
        start += shares[k];
    }
}

TEST(MtutilSplit, RefusesWhatCannotBeDividedWithOneReportAndLeavesPiecesToRelease) {
    struct Case {
        const char* what;
        int ndim;
        std::vector<int64_t> dims;
        int n;
        bool null_pieces;
        const char* text;
    };
    // 5 node layers have 4 cell layers, enough for the four pieces of the tests above but not for
    // five. One node layer has no cell to share out at all.
    const Case cases[] = {
        {"4 layers for 5", 3, {10, 8, 5}, 5, false, "dims[ndim-1] is too small to be divided."},
        {"one node layer", 3, {10, 8, 1}, 2, false, "dims[ndim-1] is too small to be divided."},
        {"no pieces array", 3, {10, 8, 5}, 2, true, "cannot allocate out array."},
        {"not structured", 0, {}, 2, false, "mesh is not structured, cannot be divided."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MtutilSource src(c.ndim, c.dims, 3);
        if (c.ndim == 0) src.info.dims = nullptr;
        MtutilPieces pieces(c.n);
        kt_test::Capture cap;
        EXPECT_EQ(MTUTILsplit_field(&src.info, c.null_pieces ? nullptr : pieces.p.data(), c.n), 0);
        // The count is asserted before the first record is read, since there is none if nothing
        // was reported.
        ASSERT_EQ(cap.count(), 1u) << reported(cap);
        EXPECT_EQ(cap.records()[0].routine, "MTUTIL");
        EXPECT_EQ(cap.records()[0].text, c.text);
    }
}

TEST(MtutilSplit, AFailedAllocationLeavesOnlyReleasablePieces) {
    MtutilSource src(3, {4, 4, 9}, 3);
    for (int from = 1; from <= 8; ++from) {
        SCOPED_TRACE(from);
        MtutilPieces pieces(3);
        kt_test::Capture cap;
        // Armed only for the one call and switched off before the checks and the release of the
        // pieces. Raising the start from 1 to 8 moves the failure through the steps of the split.
        // Either outcome is accepted, but success needs all three pieces and a failure needs a
        // report.
        kt::alloc_test_fail_from(from);
        const int r = MTUTILsplit_field(&src.info, pieces.p.data(), 3);
        kt::alloc_test_fail_from(0);
        if (r == 1) {
            for (mesh_info* m : pieces.p) ASSERT_NE(m, nullptr);
        } else {
            EXPECT_GE(cap.count(), 1u) << "a failure is reported";
        }
    }
}

// MtutilPieces relies on this for the entries that a split never filled.
TEST(MtutilFreePiece, ANullPieceIsIgnored) { EXPECT_EQ(MTUTILfree_piece(nullptr), 0); }

class MtutilNoDims : public ModulesTest {};

TEST_F(MtutilNoDims, OnlyACellSetMeshHasNoDimensions) {
    Grid g;
    g.n[0] = 4;
    g.n[1] = 3;
    g.n[2] = 5;
    const OMobj_id cells = grid_field("cells", g, {});
    const OMobj_id unif = uniform_field("unif", g, {});
    struct Case {
        const char* type;
        const char* name;
    };
    const Case kinds[] = {{"Mesh_Rect", "rect"}, {"Mesh_Struct", "irregular"}};
    EXPECT_EQ(MTUTILno_dims(cells), 1);
    EXPECT_EQ(MTUTILno_dims(unif), 0);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        // Neither field is given coordinates: the answer must not need them.
        OMobj_id f = FLDcreate(OMinst_obj, k.type, k.name);
        EXPECT_EQ(FLDset_nspace(f, 3), 1);
        EXPECT_EQ(FLDset_ndim(f, 3), 1);
        const int64_t dims[3] = {4, 3, 5};
        EXPECT_EQ(FLDset_dims(f, dims), 1);
        EXPECT_EQ(MTUTILno_dims(f), 0);
    }

    // The record of a real mesh splits as a hand-made one does.
    mesh_info* mi = nullptr;
    ASSERT_EQ(FLDget_mesh_info(unif, &mi), 1);
    MtutilPieces pieces(2);
    EXPECT_EQ(MTUTILsplit_field(mi, pieces.p.data(), 2), 1);
    EXPECT_EQ(pieces.p[0]->dims[2], 3);
    EXPECT_EQ(pieces.p[1]->dims[2], 3);
    EXPECT_EQ(pieces.p[0]->mesh_id, mi->mesh_id);
    // The pieces outlive the record, as they are released at the end of the scope. That works only
    // because they own their dims.
    FLDfree_mesh_info(mi);
}

}  // namespace
