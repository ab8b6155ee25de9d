// The path fields of the tailed advection: copies of whole fields (cell sets of every kind, cell
// and node data) and the splice of new streamlines onto the paths their particles rode on,
// including fields of two coordinates and counts that do not match.
#include <cstdint>
#include <string>
#include <vector>

#include "src/dv/advect_paths.h"
#include "tests/dv/advect_fixture.h"

namespace {

using namespace kt_advect_test;

class AdvectPaths : public AdvectTest {
  protected:
    OMobj_id field(const char* name) { return FLDcreate(OMinst_obj, "Field", name); }
    // A field of one node per point, no cell sets: the particles.
    OMobj_id points(const char* name, int nspace, const std::vector<float>& xyz) {
        const OMobj_id f = field(name);
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size()) / nspace), 1);
        EXPECT_EQ(FLDset_coord(f, const_cast<float*>(xyz.data()),
                               static_cast<int64_t>(xyz.size()), 0),
                  1);
        return f;
    }
};

// A path of six nodes along x with the velocity (10 + i, 0, 0) at node i.
Paths six_path() {
    Paths a;
    for (int i = 0; i < 6; ++i) {
        a.xyz.insert(a.xyz.end(), {static_cast<float>(i), 0, 0});
        a.v.insert(a.v.end(), {10.0f + i, 0, 0});
    }
    a.lines = {0, 5};
    return a;
}

// A new streamline of four nodes from (3, 0, 0) up y, velocity (20 + i, 0, 0).
Paths four_up_from_3() {
    Paths n;
    for (int i = 0; i < 4; ++i) {
        n.xyz.insert(n.xyz.end(), {3, static_cast<float>(i), 0});
        n.v.insert(n.v.end(), {20.0f + i, 0, 0});
    }
    n.lines = {0, 3};
    return n;
}

TEST_F(AdvectPaths, SpliceCutsEachPathAtItsParticle) {
    const OMobj_id A = paths_field("A", six_path());
    const OMobj_id N = paths_field("N", four_up_from_3());
    const OMobj_id P = points("P", 3, {3, 0, 0});
    ASSERT_EQ(KTfield_splice_paths(N, A, P), 1);
    EXPECT_EQ(nnodes_of(A), 7);
    EXPECT_EQ(coords_of(A),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0}));
    EXPECT_EQ(values_of(A), (std::vector<float>{10, 0, 0, 11, 0, 0, 12, 0, 0, 13, 0, 0, 21, 0, 0,
                                                22, 0, 0, 23, 0, 0}));
    EXPECT_EQ(set_name(A), "Polyline");
    EXPECT_EQ(lines_of(A), (std::vector<int64_t>{0, 6}));
}

TEST_F(AdvectPaths, SpliceLeavesOrReplacesThePaths) {
    struct Case {
        const char* what;
        bool empty_paths;
        std::vector<float> particle;
        std::vector<float> xyz;  // the paths afterwards
    } cases[] = {
        {"no paths yet: a copy of the new lines", true, {3, 0, 0}, four_up_from_3().xyz},
        {"lines from other particles: unchanged", false, {2, 0, 0}, six_path().xyz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        const OMobj_id A = c.empty_paths ? field("A") : paths_field("A", six_path());
        if (c.empty_paths) {
            EXPECT_EQ(FLDset_nnodes(A, 0), 1);
        }
        const OMobj_id N = paths_field("N", four_up_from_3());
        const OMobj_id P = points("P", 3, c.particle);
        EXPECT_EQ(KTfield_splice_paths(N, A, P), 1);
        EXPECT_EQ(coords_of(A), c.xyz);
    }
}

// Two new lines against one path and one particle: the search for partners ends with the paths
// and the particles, not after them; a new line of one node is skipped with its particle and
// path.
TEST_F(AdvectPaths, SpliceStopsAtTheLastPathAndParticle) {
    Paths n = four_up_from_3();
    const Paths second = four_up_from_3();
    n.xyz.insert(n.xyz.end(), second.xyz.begin(), second.xyz.end());
    n.v.insert(n.v.end(), second.v.begin(), second.v.end());
    n.lines = {0, 3, 4, 7};
    struct Case {
        const char* what;
        Paths lines;
        std::vector<float> particles;
        std::vector<int64_t> spliced;
    } cases[] = {
        {"more new lines than paths", n, {3, 0, 0, 3, 0, 0}, {0, 6}},
        {"more new lines than particles", n, {3, 0, 0}, {0, 6}},
        {"a new line of one node", [] {
             Paths one = four_up_from_3();
             one.lines = {0, 0};
             return one;
         }(),
         {3, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        const OMobj_id A = paths_field("A", six_path());
        const OMobj_id N = paths_field("N", c.lines);
        const OMobj_id P = points("P", 3, c.particles);
        kt_test::Capture capture;
        EXPECT_EQ(KTfield_splice_paths(N, A, P), 1);
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        EXPECT_EQ(lines_of(A), c.spliced);
    }
}

// Fields of two coordinates are read two per node: the particle at (3, 0) is found on the path
// and the spliced path keeps two coordinates.
TEST_F(AdvectPaths, SpliceOfTwoDimensionalFields) {
    Paths a;
    a.nspace = 2;
    a.B = 2;
    for (int i = 0; i < 6; ++i) {
        a.xyz.insert(a.xyz.end(), {static_cast<float>(i), 0});
        a.v.insert(a.v.end(), {1, 0});
    }
    a.lines = {0, 5};
    Paths n;
    n.nspace = 2;
    n.B = 2;
    n.xyz = {3, 0, 3, 1, 3, 2};
    n.v = {0, 1, 0, 1, 0, 1};
    n.lines = {0, 2};
    const OMobj_id A = paths_field("A", a);
    const OMobj_id N = paths_field("N", n);
    const OMobj_id P = points("P", 2, {3, 0});
    ASSERT_EQ(KTfield_splice_paths(N, A, P), 1);
    EXPECT_EQ(nspace_of(A), 2);
    EXPECT_EQ(coords_of(A), (std::vector<float>{0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2}));
    EXPECT_EQ(lines_of(A), (std::vector<int64_t>{0, 5}));
}

TEST_F(AdvectPaths, SpliceRefusesPathsItCannotJoin) {
    Paths wide = six_path();
    wide.B = 1;
    wide.v = {1, 1, 1, 1, 1, 1};
    Paths bad_lines = four_up_from_3();
    bad_lines.lines = {0, 9};
    struct Case {
        const char* what;
        Paths paths, lines;
        const char* text;
    } cases[] = {
        {"another veclen on the paths", wide, four_up_from_3(),
         "the accumulated paths carry 1 values per node, the new streamlines 3"},
        {"a new line past its nodes", six_path(), bad_lines,
         "polyline 0 of the new streamlines runs from node 0 to 9, outside the 4 nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        const OMobj_id A = paths_field("A", c.paths);
        const OMobj_id N = paths_field("N", c.lines);
        const OMobj_id P = points("P", 3, {3, 0, 0});
        kt_test::Capture capture;
        EXPECT_EQ(KTfield_splice_paths(N, A, P), 0);
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_EQ(capture.records()[0].routine, "advec");
        EXPECT_EQ(capture.records()[0].text, c.text);
        EXPECT_EQ(coords_of(A), c.paths.xyz);
    }
}

TEST_F(AdvectPaths, CopyKeepsCellSetsAndData) {
    const OMobj_id S = paths_field("S", six_path());
    // A polyhedron set beside the polylines, with cell data.
    ASSERT_EQ(FLDadd_cell_set(S, "Polyhedron"), 1);
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(S, 1, &set), 1);
    int64_t connect[] = {0, 1, 2, 3, 0, 4, 5};
    int32_t counts[] = {4, 3};
    ASSERT_EQ(FLDset_npolys(set, 2), 1);  // two faces of one solid
    ASSERT_EQ(FLDset_poly_nnodes(set, counts, 2, 0), 1);
    ASSERT_EQ(FLDset_poly_connect(set, connect, 7, 0), 1);
    ASSERT_EQ(FLDset_cell_set_user_name(set, "solid"), 1);
    const OMobj_id T = field("T");
    ASSERT_EQ(KTfield_copy(S, T), 1);
    EXPECT_EQ(coords_of(T), six_path().xyz);
    EXPECT_EQ(values_of(T), six_path().v);
    EXPECT_EQ(lines_of(T), (std::vector<int64_t>{0, 5}));
    ASSERT_EQ(nsets_of(T), 2);
    OMobj_id tset = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(T, 1, &tset), 1);
    int32_t* got = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_poly_nnodes(tset, &got, &n, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(std::vector<int32_t>(got, got + n), (std::vector<int32_t>{4, 3}));
    ARRfree_f(got);
    char user[64] = {};
    EXPECT_EQ(FLDget_cell_set_user_name(tset, user, sizeof user), 1);
    EXPECT_STREQ(user, "solid");

    // A source without nodes empties the target.
    const OMobj_id E = field("E");
    EXPECT_EQ(FLDset_nnodes(E, 0), 1);
    EXPECT_EQ(KTfield_copy(E, T), 0);
    EXPECT_EQ(nnodes_of(T), 0);
    EXPECT_EQ(nsets_of(T), 0);
}

}  // namespace
