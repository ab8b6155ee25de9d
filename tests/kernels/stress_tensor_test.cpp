// Principal stresses of tensors whose answer is known, the node layouts of both glyph kinds for
// right- and left-handed triads, and vectors carried into a grid's index space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/kernels/stress_tensor.h"

namespace {

struct PrincipalCase {
    std::string name;
    float t[6];        // xx, yy, zz, xy, yz, zx
    float values[3];   // largest first
    float dirs[3][3];  // expected directions (sign free); all zero: only checked as eigenvectors
};

const float kR = 0.70710678f;

const PrincipalCase kPrincipal[] = {
    {"diagonal_unsorted", {3, 1, 2, 0, 0, 0}, {3, 2, 1}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
    {"diagonal_negative",
     {-5, 0.5f, -1, 0, 0, 0},
     {0.5f, -1, -5},
     {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    {"shear_xy", {0, 0, 0, 2, 0, 0}, {2, 0, -2}, {{kR, kR, 0}, {0, 0, 1}, {kR, -kR, 0}}},
    {"shear_yz", {0, 0, 0, 0, 3, 0}, {3, 0, -3}, {{0, kR, kR}, {1, 0, 0}, {0, kR, -kR}}},
    // A large entry behind a zero one in the same row of the matrix.
    {"shear_zx", {0, 0, 0, 0, 0, 4}, {4, 0, -4}, {{kR, 0, kR}, {0, 1, 0}, {kR, 0, -kR}}},
    {"shear_xy_zx", {0, 0, 0, 3, 0, 4}, {5, 0, -5}, {}},
    {"zero", {0, 0, 0, 0, 0, 0}, {0, 0, 0}, {}},
    {"hydrostatic_plus_shear",
     {1, 1, 1, 1, 0, 0},
     {2, 1, 0},
     {{kR, kR, 0}, {0, 0, 1}, {kR, -kR, 0}}},
    {"general", {4, 3, 1, 1, 0.5f, 2}, {0, 0, 0}, {}},
};

class PrincipalStresses : public ::testing::TestWithParam<PrincipalCase> {};

TEST_P(PrincipalStresses, ValuesDescendAndDirectionsAreUnitEigenvectors) {
    const PrincipalCase& c = GetParam();
    float v[3], d[9];
    principal_stresses(1, c.t, v, d);
    const bool zero =
        c.t[0] == 0 && c.t[1] == 0 && c.t[2] == 0 && c.t[3] == 0 && c.t[4] == 0 && c.t[5] == 0;
    if (zero) {
        for (float x : v) EXPECT_EQ(x, 0.0f);
        for (float x : d) EXPECT_EQ(x, 0.0f);
        return;
    }
    EXPECT_GE(v[0], v[1]);
    EXPECT_GE(v[1], v[2]);
    const bool known = c.values[0] != 0 || c.values[1] != 0 || c.values[2] != 0;
    if (known) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.values[k], 1e-4) << "value " << k;
    }
    const double m[3][3] = {
        {c.t[0], c.t[3], c.t[5]}, {c.t[3], c.t[1], c.t[4]}, {c.t[5], c.t[4], c.t[2]}};
    double trace = 0;
    for (int k = 0; k < 3; ++k) {
        const float* e = d + 3 * k;
        EXPECT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2], 1.0, 1e-5) << "direction " << k;
        for (int r = 0; r < 3; ++r) {
            const double me = m[r][0] * e[0] + m[r][1] * e[1] + m[r][2] * e[2];
            EXPECT_NEAR(me, v[k] * e[r], 1e-4) << "direction " << k << " row " << r;
        }
        const float* want = c.dirs[k];
        if (want[0] != 0 || want[1] != 0 || want[2] != 0) {
            EXPECT_NEAR(std::fabs(e[0] * want[0] + e[1] * want[1] + e[2] * want[2]), 1.0, 1e-5)
                << "direction " << k;
        }
        trace += v[k];
    }
    EXPECT_NEAR(trace, double(c.t[0]) + c.t[1] + c.t[2], 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Tensors, PrincipalStresses, ::testing::ValuesIn(kPrincipal),
                         [](const auto& info) { return info.param.name; });

TEST(PrincipalStresses, EqualValuesKeepTheOrderTheIterationLeft) {
    double m[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 1}};
    double eig[3], v[3][3];
    jacobi_eigen(m, eig, v, 3);
    sort_eigen(eig, v, 3);
    EXPECT_EQ(eig[0], 2);
    EXPECT_EQ(eig[1], 2);
    EXPECT_EQ(eig[2], 1);
    // Columns unchanged: no swap on ties.
    EXPECT_EQ(v[0][0], 1);
    EXPECT_EQ(v[1][1], 1);
    EXPECT_EQ(v[2][2], 1);
}

// ---- glyphs ----

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Glyphs {
    std::vector<float> coords, data;
    std::vector<int64_t> connect;
};

Glyphs build(bool diamond, const std::vector<float>& xyz, int nspace,
             const std::vector<float>& values, const std::vector<float>& dirs, float scale,
             const std::vector<unsigned char>& skip = {}, int length_offset = 0, int normalize = 0,
             float min_pstress = 0) {
    const int64_t n = static_cast<int64_t>(values.size() / 3);
    int64_t nglyphs = n;
    for (unsigned char s : skip) nglyphs -= s;
    const int per = diamond ? kDiamondNodes : kArrowNodes;
    Glyphs g;
    g.coords.assign(static_cast<size_t>(3 * per * nglyphs), -99);
    g.data.assign(static_cast<size_t>(per * nglyphs), -99);
    g.connect.assign(static_cast<size_t>(nglyphs * (diamond ? 10 : 30)), -1);
    StressGlyphRun r;
    r.nspace = nspace;
    r.nnodes = n;
    r.coords = xyz.data();
    r.values = values.data();
    r.directions = dirs.data();
    r.min_pstress = min_pstress;
    r.nglyphs = nglyphs;
    r.skip = skip.empty() ? nullptr : skip.data();
    r.out_coords = g.coords.data();
    r.out_connect = g.connect.data();
    r.out_data = g.data.data();
    for (int64_t i = 0; i < n; ++i) {
        if (diamond)
            stress_glyph_diamond(&r, scale, length_offset, normalize, kIdentity);
        else
            stress_glyph_arrows(&r, scale, length_offset, normalize, kIdentity);
    }
    EXPECT_EQ(r.next_node, n);
    EXPECT_EQ(r.next_slot, nglyphs);
    return g;
}

void expect_point(const float* got, std::initializer_list<float> want, const std::string& what) {
    const float* w = want.begin();
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], w[a], 1e-5) << what << " axis " << a;
}

struct HandCase {
    std::string name;
    float dirs[9];
    // Expected node order: arm index (0..2) and sign of each of the six nodes.
    int arm[6];
    int sign[6];
};

const HandCase kHands[] = {
    {"right_handed", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 1, 2, 0}, {1, 1, 1, -1, -1, -1}},
    {"left_handed", {1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 2, 1, 2, 1, 0}, {1, 1, 1, -1, -1, -1}},
};

class DiamondLayout : public ::testing::TestWithParam<HandCase> {};

TEST_P(DiamondLayout, NodesFollowTheHandednessAndTheRingWindsAroundE1) {
    const HandCase& c = GetParam();
    const std::vector<float> values = {9, 4, 1};  // arm lengths 3, 2, 1 with scale 1
    const std::vector<float> dirs(c.dirs, c.dirs + 9);
    const Glyphs g = build(true, {10, 20, 30}, 3, values, dirs, 1.0f);
    const float arm_len[3] = {3, 2, 1};
    for (int i = 0; i < 6; ++i) {
        const int k = c.arm[i];
        const float* e = c.dirs + 3 * k;
        const float f = c.sign[i] * arm_len[k];
        expect_point(&g.coords[3 * i], {10 + f * e[0], 20 + f * e[1], 30 + f * e[2]},
                     "node " + std::to_string(i));
        EXPECT_EQ(g.data[i], values[k]) << "node " << i;
    }
    EXPECT_EQ(g.connect, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 4, 3, 2, 1}));
    // The ring b+1 .. b+4 turns counter-clockwise seen from the tip of e1.
    const float c0[3] = {10, 20, 30};
    double turn = 0;
    for (int i = 1; i <= 4; ++i) {
        const float* p = &g.coords[3 * i];
        const float* q = &g.coords[3 * (i == 4 ? 1 : i + 1)];
        const double a[3] = {p[0] - c0[0], p[1] - c0[1], p[2] - c0[2]};
        const double b[3] = {q[0] - c0[0], q[1] - c0[1], q[2] - c0[2]};
        const double cr[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                              a[0] * b[1] - a[1] * b[0]};
        turn += cr[0] * c.dirs[0] + cr[1] * c.dirs[1] + cr[2] * c.dirs[2];
    }
    EXPECT_GT(turn, 0);
}

INSTANTIATE_TEST_SUITE_P(Triads, DiamondLayout, ::testing::ValuesIn(kHands),
                         [](const auto& info) { return info.param.name; });

// A diamond with an arm of no length is flat. Its surface (the faces of its two pyramids that
// they do not share) must show one face wherever it covers, looking one way (the way of the
// flat arm's axis, its largest component positive): two faces on each other looking opposite
// ways are drawn lit by one renderer and dark by another, whichever wins its depth test.
struct FlatCase {
    std::string name;
    std::vector<float> values;
    std::vector<float> dirs;
    float face[3];  // where the faces look
};

const FlatCase kFlats[] = {
    // Plane stress: the stress across the plate is 0, the smallest, middle or largest value.
    {"across_is_largest", {0, -1, -4}, {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0, 0, 1}},
    {"across_is_middle", {4, 0, -1}, {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 0, 1}},
    {"across_is_smallest_left_handed", {4, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1}},
    {"tilted_in_the_plane", {4, 0, 1}, {0.6f, 0.8f, 0, 0, 0, 1, 0.8f, -0.6f, 0}, {0, 0, 1}},
    {"flat_along_y", {9, 0.000001f, 4}, {1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 1, 0}},
};

class FlatDiamond : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatDiamond, ShowsOneFaceLookingOneWay) {
    const FlatCase& c = GetParam();
    const Glyphs g = build(true, {1, 2, 3}, 3, c.values, c.dirs, 1.0f);
    // Faces of the two pyramids (apex first, then the base counter-clockwise seen from it).
    std::map<std::vector<int64_t>, std::vector<std::vector<int64_t>>> faces;
    for (int cell = 0; cell < 2; ++cell) {
        const int64_t* n = &g.connect[static_cast<size_t>(5 * cell)];
        const std::vector<std::vector<int64_t>> of = {{n[1], n[4], n[3], n[2]},
                                                      {n[0], n[1], n[2]},
                                                      {n[0], n[2], n[3]},
                                                      {n[0], n[3], n[4]},
                                                      {n[0], n[4], n[1]}};
        for (const auto& f : of) {
            std::vector<int64_t> key = f;
            std::sort(key.begin(), key.end());
            faces[key].push_back(f);
        }
    }
    double covered = 0;
    for (const auto& [key, uses] : faces) {
        if (uses.size() != 1) continue;  // between the pyramids
        const auto& f = uses[0];
        for (size_t k = 1; k + 1 < f.size(); ++k) {
            const float* a = &g.coords[static_cast<size_t>(3 * f[0])];
            const float* b = &g.coords[static_cast<size_t>(3 * f[k])];
            const float* d = &g.coords[static_cast<size_t>(3 * f[k + 1])];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
            const double along = n[0] * c.face[0] + n[1] * c.face[1] + n[2] * c.face[2];
            const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (area < 1e-9) continue;
            EXPECT_GT(along, 0.999 * area) << "a face looking the other way";
            covered += along / 2;
        }
    }
    // The rhombus of the two long arms (half-diagonals a and b) is covered twice, by the two
    // pyramids' sides lying on each other: area 2 a b each time.
    std::vector<float> arms;
    for (float s : c.values) arms.push_back(std::sqrt(std::fabs(s)));
    std::sort(arms.begin(), arms.end());
    EXPECT_NEAR(covered, 2 * (2 * arms[1] * arms[2]), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Flat, FlatDiamond, ::testing::ValuesIn(kFlats),
                         [](const auto& info) { return info.param.name; });

TEST(ArrowLayout, BarbsLeanInwardsUnderTensionAndOutwardsUnderCompression) {
    // sigma 4 (tension) along x, -1 (compression) along y, 0 along z.
    const std::vector<float> dirs = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Glyphs g = build(false, {0, 0, 0}, 3, {4, -1, 0}, dirs, 1.0f);
    ASSERT_EQ(g.coords.size(), 54u);
    // Arm x: tips at +-2, barbs at 2 - 0.5 = 1.5 (inside) with +-0.4 along y.
    expect_point(&g.coords[0], {2, 0, 0}, "x tip +");
    expect_point(&g.coords[3], {-2, 0, 0}, "x tip -");
    expect_point(&g.coords[6], {1.5f, 0.4f, 0}, "x barb");
    expect_point(&g.coords[9], {1.5f, -0.4f, 0}, "x barb");
    expect_point(&g.coords[12], {-1.5f, 0.4f, 0}, "x barb -");
    expect_point(&g.coords[15], {-1.5f, -0.4f, 0}, "x barb -");
    // Arm y: tips at +-1, barbs outside at 1.25 with +-0.2 along z.
    expect_point(&g.coords[18 + 6], {0, 1.25f, 0.2f}, "y barb");
    expect_point(&g.coords[18 + 15], {0, -1.25f, -0.2f}, "y barb -");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.data[i], 4);
        EXPECT_EQ(g.data[6 + i], -1);
        EXPECT_EQ(g.data[12 + i], 0);
    }
    const std::vector<int64_t> first = {0, 1, 0, 2, 0, 3, 1, 4, 1, 5};
    EXPECT_EQ(std::vector<int64_t>(g.connect.begin(), g.connect.begin() + 10), first);
    EXPECT_EQ(g.connect[10], 6);
}

TEST(GlyphRun, SkippedNodesLeaveNoGlyphAndPlaneCentresLieAtZZero) {
    const std::vector<float> dirs = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Glyphs g = build(true, {1, 2, 5, 6}, 2, {1, 1, 1, 4, 4, 4}, dirs, 1.0f, {1, 0});
    ASSERT_EQ(g.coords.size(), 18u);
    expect_point(&g.coords[0], {7, 6, 0}, "tip of the second node");
    EXPECT_EQ(g.connect[0], 0);
}

struct LengthCase {
    std::string name;
    int offset, normalize;
    float want[3];  // arm lengths with scale 2, values 9, 4, 1, minPstress 1
};

const LengthCase kLengths[] = {
    {"magnitude", 0, 0, {6, 4, 2}},
    {"offset", 1, 0, {2 * std::sqrt(8.0f), 2 * std::sqrt(3.0f), 0}},
    {"normalized", 0, 1, {2, 2, 2}},
};

class ArmLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ArmLength, FollowsTheChosenMeasure) {
    const LengthCase& c = GetParam();
    const std::vector<float> dirs = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Glyphs g =
        build(true, {0, 0, 0}, 3, {9, 4, 1}, dirs, 2.0f, {}, c.offset, c.normalize, 1.0f);
    EXPECT_NEAR(g.coords[0], c.want[0], 1e-5);
    EXPECT_NEAR(g.coords[4], c.want[1], 1e-5);
    EXPECT_NEAR(g.coords[8], c.want[2], 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Measures, ArmLength, ::testing::ValuesIn(kLengths),
                         [](const auto& info) { return info.param.name; });

// ---- index space ----

std::vector<float> grid(const int64_t d[3], int nspace, float h, bool shear) {
    std::vector<float> c;
    for (int64_t k = 0; k < d[2]; ++k)
        for (int64_t j = 0; j < d[1]; ++j)
            for (int64_t i = 0; i < d[0]; ++i) {
                const float p[3] = {h * (i + (shear ? k : 0)), h * j, h * k};
                for (int a = 0; a < nspace; ++a) c.push_back(p[a]);
            }
    return c;
}

struct JacobianCase {
    std::string name;
    int64_t dims[3];
    int nspace;
    float h;
    bool shear;
    float in[3], want[3];
};

const JacobianCase kJacobian[] = {
    {"uniform_h2", {3, 4, 3}, 3, 2, false, {1, 2, 3}, {0.5f, 1, 1.5f}},
    {"sheared_rows", {3, 3, 3}, 3, 1, true, {1, 0, 1}, {0, 0, 1}},
    // A flat grid has no k derivative: the part out of its plane passes unchanged.
    {"flat_in_space", {3, 3, 1}, 3, 2, false, {2, 4, 7}, {1, 2, 7}},
    {"plane_field", {4, 3, 1}, 2, 0.5f, false, {1, 1, 1}, {2, 2, 1}},
};

class IndexSpace : public ::testing::TestWithParam<JacobianCase> {};

TEST_P(IndexSpace, EveryNodesVectorInGridSteps) {
    const JacobianCase& c = GetParam();
    const std::vector<float> xyz = grid(c.dims, c.nspace, c.h, c.shear);
    const int64_t n = c.dims[0] * c.dims[1] * c.dims[2];
    std::vector<float> in, out(static_cast<size_t>(3 * n), -99);
    for (int64_t i = 0; i < n; ++i) in.insert(in.end(), c.in, c.in + 3);
    jacobian_transform(xyz.data(), c.nspace, out.data(), in.data(), 3, c.dims);
    for (int64_t i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(out[static_cast<size_t>(3 * i + a)], c.want[a], 1e-5)
                << "node " << i << " axis " << a;
}

INSTANTIATE_TEST_SUITE_P(Grids, IndexSpace, ::testing::ValuesIn(kJacobian),
                         [](const auto& info) { return info.param.name; });

TEST(IndexSpace, BoundaryNodesUseOneSidedDifferences) {
    // x = i^2 along a row of three nodes: steps 1 and 3, so the ends see 1 and 3, the middle 2.
    const int64_t dims[3] = {3, 2, 1};
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 4, 0, 0, 0, 1, 0, 1, 1, 0, 4, 1, 0};
    const std::vector<float> in(18, 6.0f);
    std::vector<float> out(18);
    jacobian_transform(xyz.data(), 3, out.data(), in.data(), 3, dims);
    EXPECT_NEAR(out[0], 6.0f, 1e-5);
    EXPECT_NEAR(out[3], 3.0f, 1e-5);
    EXPECT_NEAR(out[6], 2.0f, 1e-5);
}

}  // namespace

namespace {

// The batches of nodes worked through side by side give what one node after another gives,
// for a mix of general, plane, diagonal, zero and repeated tensors and a count that leaves a
// remainder after the batches.
TEST(PrincipalStresses, BatchesGiveWhatOneNodeAtATimeGives) {
    std::vector<float> t;
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) % 20001) / 10000.0f - 1.0f;
    };
    const int64_t n = 1003;
    for (int64_t i = 0; i < n; ++i) {
        float v[6];
        for (float& x : v) x = next();
        switch (i % 7) {
            case 1:
                v[2] = v[4] = v[5] = 0;
                break;  // plane
            case 2:
                v[3] = v[4] = v[5] = 0;
                break;  // diagonal
            case 3:
                for (float& x : v) x = 0;
                break;  // zero
            case 4:
                v[0] = v[1] = v[2] = 1;
                v[3] = v[4] = v[5] = 0;
                break;  // equal values
            case 5:
                v[0] = v[1] = v[2] = v[3] = v[4] = 0;
                break;  // zx shear alone
            default:
                break;
        }
        t.insert(t.end(), v, v + 6);
    }
    std::vector<float> b(3 * n), bd(9 * n);
    principal_stresses_one_by_one(n, t.data(), b.data(), bd.data());
    // The widest vectors the processor has, then each width by itself (one that the processor
    // lacks gives the nodes one by one and passes trivially).
    for (const int lanes : {0, 4, 8}) {
        SCOPED_TRACE("lanes " + std::to_string(lanes));
        std::vector<float> a(3 * n), ad(9 * n);
        principal_stresses_in_lanes(n, t.data(), a.data(), ad.data(), lanes);
        for (int64_t i = 0; i < 3 * n; ++i) EXPECT_EQ(a[i], b[i]) << "value " << i;
        for (int64_t i = 0; i < 9 * n; ++i) EXPECT_EQ(ad[i], bd[i]) << "direction value " << i;
    }
    std::vector<float> a(3 * n), ad(9 * n);
    principal_stresses(n, t.data(), a.data(), ad.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ad, bd);
}

}  // namespace
