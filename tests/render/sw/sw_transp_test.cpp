// Ordering and drawing of collected transparent triangles: the depth sort, the painter's
// refinement with its plane, overlap and split tests, and the view's transparent pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_transp.h"
#include "tests/render/sw/sw_scene_util.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

namespace transp_test {

struct P3 {
    float x, y, z;
};

// A flat record over three corners in normalised device coordinates, as the collector makes it.
GDswTranspTri make_tri(P3 a, P3 b, P3 c, int64_t sequence = 0) {
    GDswTranspTri r{};
    const P3 p[3] = {a, b, c};
    for (int j = 0; j < 3; ++j) {
        r.corner[j][0] = p[j].x;
        r.corner[j][1] = p[j].y;
        r.corner[j][2] = p[j].z;
        r.corner[j][3] = 1.0f;
    }
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    r.normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
    r.normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
    r.normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
    r.xmin = std::min({a.x, b.x, c.x});
    r.xmax = std::max({a.x, b.x, c.x});
    r.ymin = std::min({a.y, b.y, c.y});
    r.ymax = std::max({a.y, b.y, c.y});
    r.zmin = std::min({a.z, b.z, c.z});
    r.zmax = std::max({a.z, b.z, c.z});
    r.sequence = sequence;
    r.colour[0][0] = r.colour[0][1] = r.colour[0][2] = 1.0f;
    r.alpha[0] = 0.5f;
    return r;
}

GDswTranspTri with_plane(GDswTranspTri r) {
    GDsw_transp_plane(&r);
    return r;
}

double signed_area(const GDswTranspTri& r) {
    const float* a = r.corner[0];
    const float* b = r.corner[1];
    const float* c = r.corner[2];
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
}

// Barycentric coordinates of (x, y) in the record's projection; false outside (with a margin).
bool barycentric(const GDswTranspTri& r, double x, double y, double w[3]) {
    const float* a = r.corner[0];
    const float* b = r.corner[1];
    const float* c = r.corner[2];
    const double det = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
    if (std::fabs(det) < 1e-12) return false;
    w[0] = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / det;
    w[1] = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / det;
    w[2] = 1.0 - w[0] - w[1];
    return w[0] > 1e-3 && w[1] > 1e-3 && w[2] > 1e-3;
}

double depth_at(const GDswTranspTri& r, const double w[3]) {
    return w[0] * r.corner[0][2] + w[1] * r.corner[1][2] + w[2] * r.corner[2][2];
}

// Painter's order: wherever two records of different triangles cover the same point, the one
// drawn later is not behind the one drawn earlier. Sampled on a grid over each pair's common
// box.
void expect_back_to_front(const std::vector<GDswTranspTri>& order) {
    constexpr int kGrid = 24;
    int compared = 0;
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t k = i + 1; k < order.size(); ++k) {
            const GDswTranspTri& a = order[i];
            const GDswTranspTri& b = order[k];
            if (a.sequence == b.sequence) continue;
            const double x0 = std::max(a.xmin, b.xmin), x1 = std::min(a.xmax, b.xmax);
            const double y0 = std::max(a.ymin, b.ymin), y1 = std::min(a.ymax, b.ymax);
            if (x0 >= x1 || y0 >= y1) continue;
            for (int gy = 0; gy < kGrid; ++gy)
                for (int gx = 0; gx < kGrid; ++gx) {
                    const double x = x0 + (x1 - x0) * (gx + 0.5) / kGrid;
                    const double y = y0 + (y1 - y0) * (gy + 0.5) / kGrid;
                    double wa[3], wb[3];
                    if (!barycentric(a, x, y, wa) || !barycentric(b, x, y, wb)) continue;
                    ++compared;
                    EXPECT_GE(depth_at(b, wb), depth_at(a, wa) - 1e-4)
                        << "record " << k << " (triangle " << b.sequence
                        << ") drawn after record " << i << " (triangle " << a.sequence
                        << ") lies behind it at " << x << ", " << y;
                }
        }
    EXPECT_GT(compared, 0) << "no overlap to compare";
}

class Transp : public ::testing::Test {
  protected:
    SwTestState t{32, 32};
    void TearDown() override {
        kt::alloc_test_fail_from(0);
        GDsw_transp_clear(&t.sw);
        OMstatus_test_reset();
    }
    void collect(const std::vector<GDswTranspTri>& records) {
        for (const GDswTranspTri& r : records) ASSERT_EQ(GDsw_transp_add(&t.state, &r), 0);
    }
    // Sorts and refines the collected records; the refined list.
    std::vector<GDswTranspTri> refine() {
        std::vector<GDswTranspTri*> refs;
        for (int64_t k = 0; k < t.sw.ntransp; ++k) refs.push_back(&t.sw.transp[k]);
        if (!refs.empty()) GDsw_transp_qsort(refs.data(), 0, static_cast<int64_t>(refs.size()) - 1);
        EXPECT_EQ(GDsw_transp_newell(&t.state, refs.data()), 1);
        return {t.sw.transp, t.sw.transp + t.sw.ntransp};
    }
};

// ---- depth sort ----

TEST(TranspSort, OrdersByDepthRangeThenCollectionOrder) {
    struct Key {
        float zmin, zmax;
        int64_t sequence;
    };
    const std::vector<Key> keys = {{0.5f, 0.9f, 1}, {0.1f, 0.2f, 2}, {0.1f, 0.8f, 3},
                                   {0.5f, 0.9f, 4}, {-0.3f, 0.0f, 5}, {0.1f, 0.2f, 6},
                                   {0.5f, 0.6f, 7}, {0.5f, 0.9f, 8}};
    const std::vector<int64_t> expected = {5, 2, 6, 3, 7, 1, 4, 8};
    std::vector<GDswTranspTri> records;
    for (const Key& k : keys) {
        GDswTranspTri r{};
        r.zmin = k.zmin;
        r.zmax = k.zmax;
        r.sequence = k.sequence;
        records.push_back(r);
    }
    // The same records in any order come out the same.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<GDswTranspTri*> refs;
        for (GDswTranspTri& r : records) refs.push_back(&r);
        std::shuffle(refs.begin(), refs.end(), rng);
        GDsw_transp_qsort(refs.data(), 0, static_cast<int64_t>(refs.size()) - 1);
        std::vector<int64_t> got;
        for (const GDswTranspTri* r : refs) got.push_back(r->sequence);
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

// Long runs that are already sorted, reversed or all equal sort without deep recursion or
// quadratic time.
TEST(TranspSort, LongOrderedAndEqualRuns) {
    const int n = 200000;
    std::vector<GDswTranspTri> records(n);
    for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(shape);
        for (int k = 0; k < n; ++k) {
            GDswTranspTri& r = records[k];
            r.zmin = shape == 0 ? static_cast<float>(k) : shape == 1 ? static_cast<float>(n - k) : 1.0f;
            r.zmax = r.zmin;
            r.sequence = shape == 2 ? 0 : k + 1;
        }
        std::vector<GDswTranspTri*> refs;
        for (GDswTranspTri& r : records) refs.push_back(&r);
        GDsw_transp_qsort(refs.data(), 0, n - 1);
        for (int k = 1; k < n; ++k) {
            ASSERT_LE(refs[k - 1]->zmin, refs[k]->zmin);
            if (refs[k - 1]->zmin == refs[k]->zmin) {
                ASSERT_LE(refs[k - 1]->sequence, refs[k]->sequence);
            }
        }
    }
}

// ---- plane, overlap, obscuring, split ----

TEST(TranspPlane, UnitNormalFacingAwayAndPlaneThroughCorners) {
    GDswTranspTri r = make_tri({0, 0, 0.25f}, {1, 0, 0.75f}, {0, 1, 0.25f});  // z = 0.25 + x / 2
    GDsw_transp_plane(&r);
    const double len = std::sqrt(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] +
                                 r.normal[2] * r.normal[2]);
    EXPECT_NEAR(len, 1.0, 1e-6);
    EXPECT_LT(r.normal[2], 0.0f);
    EXPECT_NEAR(r.normal[0] / r.normal[2], -0.5, 1e-6);
    for (int j = 0; j < 3; ++j) {
        const double s = r.normal[0] * r.corner[j][0] + r.normal[1] * r.corner[j][1] +
                         r.normal[2] * r.corner[j][2] + r.plane_d;
        EXPECT_NEAR(s, 0.0, 1e-7) << j;
    }
    // A point nearer the viewer (larger z) is on the negative side.
    EXPECT_LT(r.normal[2] * 1.0 + r.plane_d, 0.0);
}

TEST(TranspOverlap, InteriorsOverlapWhateverTheWinding) {
    using Tri = std::vector<std::pair<float, float>>;
    struct Case {
        const char* name;
        Tri p, q;
        int expected;
    };
    const Case cases[] = {
        {"disjoint", {{0, 0}, {1, 0}, {0, 1}}, {{2, 2}, {3, 2}, {2, 3}}, 0},
        {"p inside q", {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.1f, 0.2f}}, {{0, 0}, {1, 0}, {0, 1}}, 1},
        {"q inside p", {{-1, -1}, {2, -1}, {-1, 2}}, {{0, 0}, {0.5f, 0}, {0, 0.5f}}, 1},
        {"edges cross, no point inside",
         {{-1, -0.05f}, {0.3f, -0.05f}, {0.3f, 0.05f}},
         {{0.1f, -1}, {0.2f, -1}, {0.15f, 0.5f}},
         1},
        {"sharing an edge", {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {0, 1}, {1, 1}}, 0},
        {"sharing a corner", {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {2, 0}, {2, 1}}, 0},
        {"degenerate q", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0.5f, 0.5f}, {1, 1}}, 0},
        {"degenerate p apart", {{2, 2}, {3, 3}, {4, 4}}, {{0, 0}, {1, 0}, {0, 1}}, 0},
    };
    for (const Case& c : cases)
        for (int flip = 0; flip < 4; ++flip) {
            SCOPED_TRACE(std::string(c.name) + " winding " + std::to_string(flip));
            float p[3][2], q[3][2];
            for (int j = 0; j < 3; ++j) {
                const int jp = (flip & 1) ? 2 - j : j;
                const int jq = (flip & 2) ? 2 - j : j;
                p[j][0] = c.p[jp].first;
                p[j][1] = c.p[jp].second;
                q[j][0] = c.q[jq].first;
                q[j][1] = c.q[jq].second;
            }
            EXPECT_EQ(GDsw_transp_overlap2d(p, q), c.expected);
        }
}

TEST(TranspObscure, OnlyWhereDrawingFirstCouldBeWrong) {
    const GDswTranspTri flat0 = make_tri({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, 1);
    const GDswTranspTri flat_near =
        make_tri({-0.5f, -0.5f, 0.3f}, {0.5f, -0.5f, 0.3f}, {0, 0.5f, 0.3f}, 2);
    const GDswTranspTri apart =
        make_tri({0.6f, -0.5f, -0.5f}, {0.9f, -0.5f, 0.5f}, {0.7f, 0.5f, 0.1f}, 3);
    // z = x over a large area, and a small flat triangle at z = 0 where z = x is 0.2..0.4.
    const GDswTranspTri slope = make_tri({-0.8f, -0.8f, -0.8f}, {0.8f, -0.8f, 0.8f},
                                         {0.8f, 0.8f, 0.8f}, 4);
    const GDswTranspTri small =
        make_tri({0.2f, -0.1f, 0}, {0.4f, -0.1f, 0}, {0.4f, 0.1f, 0}, 5);
    GDswTranspTri piece = flat_near;
    piece.sequence = 1;
    struct Case {
        const char* name;
        GDswTranspTri p, q;
        int expected;
    };
    const Case cases[] = {
        {"q wholly nearer", flat0, flat_near, 0},
        {"p wholly nearer, overlapping", flat_near, flat0, 1},
        {"pieces of one triangle", piece, flat0, 0},
        {"apart on screen", flat_near, apart, 0},
        {"p behind q's plane", small, slope, 0},
        {"q reaches in front of p", slope, small, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GDswTranspTri p = with_plane(c.p);
        const GDswTranspTri q = with_plane(c.q);
        EXPECT_EQ(GDsw_transp_may_obscure(&p, &q), c.expected);
    }
}

TEST(TranspSplit, PiecesAlongThePlaneKeepWindingColoursAndSequence) {
    using XY = std::vector<std::array<float, 2>>;
    struct Case {
        const char* name;
        float n[3];
        double d;
        std::vector<XY> pieces;  // expected corners in order; empty: no split
    };
    const float r2 = static_cast<float>(std::sqrt(0.5));
    const std::vector<Case> cases = {
        {"two cuts, edges 0 and 1", {1, 0, 0}, -0.5,
         {{{0.5f, 0}, {1, 0}, {0.5f, 0.5f}},
          {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}},
          {{0, 0}, {0.5f, 0.5f}, {0, 1}}}},
        {"one cut, through a corner", {r2, -r2, 0}, 0.0,
         {{{0.5f, 0.5f}, {0, 1}, {0, 0}}, {{1, 0}, {0.5f, 0.5f}, {0, 0}}}},
        {"two cuts, edges 1 and 2", {0, 1, 0}, -0.5,
         {{{0.5f, 0.5f}, {0, 1}, {0, 0.5f}},
          {{1, 0}, {0.5f, 0.5f}, {0, 0.5f}},
          {{1, 0}, {0, 0.5f}, {0, 0}}}},
        {"two cuts, edges 0 and 2", {r2, r2, 0}, -0.5 * r2,
         {{{0, 0}, {0.5f, 0}, {0, 0.5f}},
          {{1, 0}, {0, 0.5f}, {0.5f, 0}},
          {{0, 1}, {0, 0.5f}, {1, 0}}}},
        {"cut too near a corner", {1, 0, 0}, -0.0005, {}},
        {"plane misses", {1, 0, 0}, -2.0, {}},
    };
    for (int kind = 0; kind < 3; ++kind)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
            // Colours and opacities linear in position, so that cut values can be checked.
            GDswTranspTri p = with_plane(make_tri({0, 0, 0.1f}, {1, 0, 0.1f}, {0, 1, 0.1f}, 7));
            p.kind = kind;
            for (int j = 0; j < 3; ++j) {
                p.colour[j][0] = p.corner[j][0];
                p.colour[j][1] = p.corner[j][1];
                p.colour[j][2] = 0.5f;
                p.alpha[j] = kind == 2 ? 0.25f + 0.5f * p.corner[j][0] : (j == 0 ? 0.4f : 0.0f);
            }
            if (kind == 0) p.colour[0][0] = 0.9f;
            p.mark = 3;
            GDswTranspTri q{};
            for (int k = 0; k < 3; ++k) q.normal[k] = c.n[k];
            q.plane_d = c.d;
            GDswTranspTri pieces[3];
            int npieces = -1;
            const int ok = GDsw_transp_split(&p, &q, &npieces, pieces);
            ASSERT_EQ(ok, c.pieces.empty() ? 0 : 1);
            if (!ok) continue;
            ASSERT_EQ(npieces, static_cast<int>(c.pieces.size()));
            double area = 0;
            for (int i = 0; i < npieces; ++i) {
                const GDswTranspTri& r = pieces[i];
                SCOPED_TRACE(i);
                for (int j = 0; j < 3; ++j) {
                    EXPECT_NEAR(r.corner[j][0], c.pieces[i][j][0], 1e-6);
                    EXPECT_NEAR(r.corner[j][1], c.pieces[i][j][1], 1e-6);
                    EXPECT_NEAR(r.corner[j][2], 0.1f, 1e-6);
                    EXPECT_EQ(r.corner[j][3], 1.0f);
                }
                EXPECT_GT(signed_area(r), 0.0);  // the parent's winding
                area += signed_area(r);
                EXPECT_EQ(r.sequence, 7);
                EXPECT_EQ(r.mark, 0);
                EXPECT_EQ(r.kind, kind);
                EXPECT_EQ(r.plane_d, p.plane_d);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(r.normal[k], p.normal[k]);
                EXPECT_EQ(r.xmin, std::min({r.corner[0][0], r.corner[1][0], r.corner[2][0]}));
                EXPECT_EQ(r.ymax, std::max({r.corner[0][1], r.corner[1][1], r.corner[2][1]}));
                if (kind == 0) {
                    EXPECT_EQ(r.colour[0][0], 0.9f);
                    EXPECT_EQ(r.alpha[0], 0.4f);
                    continue;
                }
                if (kind == 1) {
                    EXPECT_EQ(r.alpha[0], 0.4f);
                }
                for (int j = 0; j < 3; ++j) {
                    EXPECT_NEAR(r.colour[j][0], r.corner[j][0], 1e-6);
                    EXPECT_NEAR(r.colour[j][1], r.corner[j][1], 1e-6);
                    EXPECT_EQ(r.colour[j][2], 0.5f);
                    if (kind == 2) {
                        EXPECT_NEAR(r.alpha[j], 0.25f + 0.5f * r.corner[j][0], 1e-6);
                    }
                }
            }
            EXPECT_NEAR(area, signed_area(p), 1e-6);
        }
}

// ---- refinement ----

TEST_F(Transp, RefinementKeepsSeparateTrianglesInSortedOrder) {
    collect({make_tri({0.5f, 0.5f, 0.2f}, {0.9f, 0.5f, 0.2f}, {0.5f, 0.9f, 0.2f}),
             make_tri({-0.9f, -0.9f, 0.1f}, {-0.5f, -0.9f, 0.3f}, {-0.9f, -0.5f, 0.1f}),
             make_tri({-0.9f, 0.5f, -0.4f}, {-0.5f, 0.5f, -0.4f}, {-0.9f, 0.9f, -0.4f})});
    for (int64_t k = 0; k < t.sw.ntransp; ++k) t.sw.transp[k].sequence = k + 1;
    const std::vector<GDswTranspTri> out = refine();
    ASSERT_EQ(out.size(), 3u);
    // Renumbered in sorted order: z min -0.4, 0.1, 0.2.
    EXPECT_EQ(out[0].zmin, -0.4f);
    EXPECT_EQ(out[1].zmin, 0.1f);
    EXPECT_EQ(out[2].zmin, 0.2f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k].sequence, k + 1);
}

// A triangle that starts further back but lies in front of another where they overlap is
// drawn after it, without splitting.
TEST_F(Transp, RefinementReordersOverlappingTriangles) {
    // z = 0.5 + 0.7 (x - 0.5): from -0.9 at x = -1.5 to 0.5 and more over x >= 0.5.
    const GDswTranspTri big =
        make_tri({-1.5f, -1, -0.9f}, {1.0f, -1, 0.85f}, {1.0f, 1, 0.85f}, 1);
    const GDswTranspTri behind = make_tri({0.6f, -0.2f, 0.2f}, {0.9f, -0.2f, 0.2f},
                                          {0.9f, 0.1f, 0.2f}, 2);
    collect({behind, big});
    const std::vector<GDswTranspTri> out = refine();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].zmin, 0.2f);  // the small one behind first
    EXPECT_EQ(out[1].zmin, -0.9f);
    expect_back_to_front(out);
}

// Interpenetrating triangles: one is split along the other's plane and the pieces keep its
// number.
TEST_F(Transp, RefinementSplitsInterpenetratingTriangles) {
    collect({make_tri({-0.8f, -0.8f, 0}, {0.8f, -0.8f, 0}, {0, 0.8f, 0}),
             make_tri({-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0.5f, 0})});
    for (int64_t k = 0; k < t.sw.ntransp; ++k) t.sw.transp[k].sequence = k + 1;
    const std::vector<GDswTranspTri> out = refine();
    ASSERT_GE(out.size(), 3u);
    std::multiset<int64_t> numbers;
    for (const GDswTranspTri& r : out) numbers.insert(r.sequence);
    EXPECT_EQ(numbers.size(), out.size());
    EXPECT_TRUE(numbers.count(1) == 1 || numbers.count(2) == 1);
    EXPECT_GE(std::max(numbers.count(1), numbers.count(2)), 2u);
    expect_back_to_front(out);
}

// Three sticks round a triangle, each tilted across its width so that it lies wholly behind
// the plane of the stick before it while reaching in front of the one after it: each can be
// drawn before the next but not after the one before, so no order exists. Moving a triangle to
// the front only once per pass makes the refinement end, by splitting.
TEST_F(Transp, RefinementResolvesACycleOfThree) {
    const float corners[3][2] = {{-0.6f, -0.4f}, {0.6f, -0.4f}, {0.0f, 0.6f}};
    std::vector<GDswTranspTri> sticks;
    for (int i = 0; i < 3; ++i) {
        const float* s = corners[i];
        const float* e = corners[(i + 1) % 3];
        const float d[2] = {e[0] - s[0], e[1] - s[1]};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        const float u[2] = {d[0] / len, d[1] / len};
        const float perp[2] = {-u[1], u[0]};
        const float base[2] = {s[0] - 0.4f * u[0], s[1] - 0.4f * u[1]};
        sticks.push_back(make_tri({base[0] - 0.16f * perp[0], base[1] - 0.16f * perp[1], -0.25f},
                                  {e[0], e[1], -0.3f},
                                  {base[0] + 0.16f * perp[0], base[1] + 0.16f * perp[1], 0.65f},
                                  i + 1));
    }
    for (int i = 0; i < 3; ++i) {
        const GDswTranspTri a = with_plane(sticks[i]);
        const GDswTranspTri b = with_plane(sticks[(i + 1) % 3]);
        ASSERT_EQ(GDsw_transp_may_obscure(&a, &b), 0) << i;
        ASSERT_EQ(GDsw_transp_may_obscure(&b, &a), 1) << i;
    }
    collect(sticks);
    const std::vector<GDswTranspTri> out = refine();
    EXPECT_GT(out.size(), 3u);
    std::set<int64_t> numbers;
    for (const GDswTranspTri& r : out) numbers.insert(r.sequence);
    EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3}));
    expect_back_to_front(out);
}

// The user can stop a long refinement: what was put out so far stays, the rest is dropped.
TEST_F(Transp, RefinementReportsProgressAndCanBeStopped) {
    std::vector<GDswTranspTri> cells;
    for (int k = 0; k < 1500; ++k) {
        const float x = -1 + 0.05f * (k % 40);
        const float y = -1 + 0.05f * (k / 40);
        const float z = static_cast<float>(k % 7) / 10;
        cells.push_back(make_tri({x, y, z}, {x + 0.04f, y, z}, {x, y + 0.04f, z}, k + 1));
    }
    struct Case {
        int stop_at;  // 0: never
        size_t output;
        std::vector<int> percents;
    };
    const Case cases[] = {{0, 1500, {0, 68, 100}}, {2, 1024, {0, 68, 100}}, {1, 0, {0, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop_at);
        GDsw_transp_clear(&t.sw);
        collect(cells);
        OMstatus_test_reset();
        OMstatus_record_start();
        OMstatus_test_stop_at(c.stop_at);
        const std::vector<GDswTranspTri> out = refine();
        const std::vector<OMstatus_record> checks = OMstatus_record_stop();
        OMstatus_test_stop_at(0);
        OMstatus_check(0, "<Idle>", nullptr);
        EXPECT_EQ(out.size(), c.output);
        std::vector<int> percents;
        for (const OMstatus_record& r : checks) {
            percents.push_back(r.percent);
            EXPECT_EQ(r.label, "depth sorting");
        }
        EXPECT_EQ(percents, c.percents);
        for (size_t k = 1; k < out.size(); ++k) ASSERT_EQ(out[k].sequence, out[k - 1].sequence + 1);
    }
}

TEST_F(Transp, RefinementWithoutMemoryLeavesTheListAsItWas) {
    collect({make_tri({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, 1),
             make_tri({0, 0, 0.1f}, {0.5f, 0, 0.1f}, {0, 0.5f, 0.1f}, 2)});
    std::vector<GDswTranspTri*> refs = {&t.sw.transp[0], &t.sw.transp[1]};
    kt_test::Capture cap;
    kt::alloc_test_fail_from(2);
    EXPECT_EQ(GDsw_transp_newell(&t.state, refs.data()), 0);
    kt::alloc_test_fail_from(0);
    EXPECT_EQ(t.sw.ntransp, 2);
    EXPECT_NE(cap.text().find("can't allocate trielem"), std::string::npos) << cap.text();
}

// ---- the view's transparent pass ----

TEST_F(Transp, PassCollectsOnlyWhileDepthSorting) {
    for (int sort : {0, 1, 2}) {
        SCOPED_TRACE(sort);
        t.state.depth_sort = sort;
        // Records left by a pass that never reached its sort are dropped.
        collect({make_tri({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0})});
        EXPECT_EQ(GDsw_view_transp_pass(&t.view), 1);
        EXPECT_EQ(t.sw.collecting, sort != 0 ? 1 : 0);
        EXPECT_EQ(t.sw.ntransp, 0);
        EXPECT_EQ(t.sw.transp_cap, 0);
        EXPECT_EQ(t.sw.transp, nullptr);
    }
}

TEST_F(Transp, SortEndsCollectingAndFreesTheList) {
    for (int n : {0, 1, 3}) {
        for (int sort : {1, 2}) {
            SCOPED_TRACE(std::to_string(n) + " records, depth sort " + std::to_string(sort));
            t.state.depth_sort = sort;
            ASSERT_EQ(GDsw_view_transp_pass(&t.view), 1);
            for (int k = 0; k < n; ++k)
                collect({make_tri({0, 0, 0.1f * k}, {0.5f, 0, 0.1f * k}, {0, 0.5f, 0.1f * k})});
            EXPECT_EQ(GDsw_view_transp_sort(&t.view), 1);
            EXPECT_EQ(t.sw.collecting, 0);
            EXPECT_EQ(t.sw.ntransp, 0);
            EXPECT_EQ(t.sw.transp, nullptr);
        }
    }
}

TEST_F(Transp, SortWithoutMemoryReportsAndDropsTheList) {
    t.state.depth_sort = 1;
    ASSERT_EQ(GDsw_view_transp_pass(&t.view), 1);
    collect({make_tri({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, 1),
             make_tri({0, 0, 0.1f}, {0.5f, 0, 0.1f}, {0, 0.5f, 0.1f}, 2)});
    kt_test::Capture cap;
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(GDsw_view_transp_sort(&t.view), 0);
    kt::alloc_test_fail_from(0);
    EXPECT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_NE(cap.text().find("can't allocate tri pointer list"), std::string::npos);
    EXPECT_EQ(t.sw.ntransp, 0);
    EXPECT_EQ(t.sw.collecting, 0);
}

// ---- drawing ----

// The strip of one triangle in clip space (w = 1) over most of the lower left half of the view.
std::vector<float> lower_left(float z) {
    return {-0.9f, -0.9f, z, 1, 0.9f, -0.9f, z, 1, -0.9f, 0.9f, z, 1};
}

// A record is blended over the frame (old colour x t + new colour x (1 - t)) where it passes the
// depth test, and the depth buffer keeps what it held: flat, smooth with one transparency, and
// smooth with opacities per vertex.
TEST_F(Transp, DrawBlendsWithoutWritingDepth) {
    const uint32_t old = (40u << 24) | (200u << 16) | (100u << 8);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        std::fill(t.frame.begin(), t.frame.end(), old);
        std::fill(t.depth.begin(), t.depth.end(), 0);
        t.depth[24 * 32 + 6] = GDsw_level_stored(40000);  // nearer than the triangle (32767)
        GDswTranspTri r = make_tri({-0.9f, -0.9f, 0}, {0.9f, -0.9f, 0}, {-0.9f, 0.9f, 0});
        r.kind = kind;
        for (int j = 0; j < 3; ++j) {
            r.colour[j][0] = 1.0f;
            r.colour[j][1] = 0.5f;
            r.colour[j][2] = 0.0f;
            r.alpha[j] = kind == 2 ? 0.75f : 0.0f;
        }
        if (kind != 2) r.alpha[0] = 0.25f;
        GDsw_draw_transp_tri(&t.state, &r);
        const uint32_t p = t.pixel(8, 20);
        EXPECT_EQ(SwTestState::red(p), 216);    // 100 x 0.25 + 255 x 0.75
        EXPECT_EQ(SwTestState::green(p), 146);  // 200 x 0.25 + 128 x 0.75
        EXPECT_EQ(SwTestState::blue(p), 10);    // 40 x 0.25
        EXPECT_EQ(t.pixel(6, 24), old);
        EXPECT_EQ(t.pixel(28, 4), old);  // outside the triangle
        for (size_t k = 0; k < t.depth.size(); ++k)
            ASSERT_EQ(t.z(static_cast<int>(k % 32), static_cast<int>(k / 32)),
                      k == 24 * 32 + 6 ? 40000u : 0u)
                << k;
    }
}

// Collected triangles are drawn far to near whatever order they came in, and triangles with
// equal depth ranges in the order they came in.
TEST_F(Transp, SortDrawsFarToNear) {
    const float red[3] = {1, 0, 0};
    const float blue[3] = {0, 0, 1};
    const float half[1] = {0.5f};
    struct Case {
        const char* name;
        int depth_sort;
        float z_red, z_blue;
        bool red_first;
        int red, blue;  // at a pixel both cover, over black
    };
    const Case cases[] = {
        {"red nearer, collected first", 1, 0.5f, -0.5f, true, 127, 63},
        {"red nearer, collected last", 1, 0.5f, -0.5f, false, 127, 63},
        {"blue nearer, refined", 2, -0.5f, 0.5f, true, 63, 127},
        {"equal ranges: collection order", 1, 0.2f, 0.2f, true, 63, 127},
        {"equal ranges, other order", 1, 0.2f, 0.2f, false, 127, 63},
        {"equal ranges, refined", 2, 0.2f, 0.2f, true, 63, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(t.frame.begin(), t.frame.end(), 0u);
        t.state.depth_sort = c.depth_sort;
        ASSERT_EQ(GDsw_view_transp_pass(&t.view), 1);
        const std::vector<float> r = lower_left(c.z_red);
        const std::vector<float> b = lower_left(c.z_blue);
        for (int k = 0; k < 2; ++k) {
            const bool draw_red = (k == 0) == c.red_first;
            GDsw_collect_flat_strip(&t.state, 3, draw_red ? r.data() : b.data(),
                                    draw_red ? red : blue, half, 1);
        }
        ASSERT_EQ(t.sw.ntransp, 2);
        ASSERT_EQ(GDsw_view_transp_sort(&t.view), 1);
        const uint32_t p = t.pixel(8, 20);
        EXPECT_EQ(SwTestState::red(p), c.red);
        EXPECT_EQ(SwTestState::blue(p), c.blue);
    }
}

// Two triangles passing through each other: sorting alone draws one over the other everywhere;
// the refinement splits one so that each shows in front where it is nearer.
TEST_F(Transp, RefinementDrawsInterpenetratingTrianglesInFrontWhereNearer) {
    const float red[3] = {1, 0, 0};
    const float blue[3] = {0, 0, 1};
    const float half[1] = {0.5f};
    // Red at z = 0; blue at z = x, behind red left of x = 0 and in front of it right of it.
    const std::vector<float> flat = {-0.9f, -0.9f, 0, 1, 0.9f, -0.9f, 0, 1, 0, 0.9f, 0, 1};
    const std::vector<float> slope = {-0.6f, -0.6f, -0.6f, 1, 0.6f, -0.6f, 0.6f, 1,
                                      0,     0.6f,  0,     1};
    struct Case {
        int depth_sort;
        int left_red, left_blue, right_red, right_blue;
    };
    const Case cases[] = {{1, 127, 63, 127, 63}, {2, 127, 63, 63, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth_sort);
        std::fill(t.frame.begin(), t.frame.end(), 0u);
        t.state.depth_sort = c.depth_sort;
        ASSERT_EQ(GDsw_view_transp_pass(&t.view), 1);
        GDsw_collect_flat_strip(&t.state, 3, flat.data(), red, half, 1);
        GDsw_collect_flat_strip(&t.state, 3, slope.data(), blue, half, 1);
        ASSERT_EQ(GDsw_view_transp_sort(&t.view), 1);
        const uint32_t left = t.pixel(10, 20);   // x = -0.34
        const uint32_t right = t.pixel(21, 20);  // x = +0.34
        EXPECT_EQ(SwTestState::red(left), c.left_red);
        EXPECT_EQ(SwTestState::blue(left), c.left_blue);
        EXPECT_EQ(SwTestState::red(right), c.right_red);
        EXPECT_EQ(SwTestState::blue(right), c.right_blue);
    }
}

// Stopping the refinement draws what it had put out and drops the rest.
TEST(TranspStop, StoppedRefinementDrawsPartOfTheLayer) {
    SwTestState s(160, 160);
    s.state.depth_sort = 2;
    ASSERT_EQ(GDsw_view_transp_pass(&s.view), 1);
    const float white[3] = {1, 1, 1};
    const float half[1] = {0.5f};
    // 1500 small triangles, one in each 4 x 4 pixel cell of a 40 x 40 grid.
    for (int k = 0; k < 1500; ++k) {
        const float x = -1 + 0.05f * (k % 40) + 0.005f;
        const float y = -1 + 0.05f * (k / 40) + 0.005f;
        const float hv[12] = {x, y, 0, 1, x + 0.04f, y, 0, 1, x, y + 0.04f, 0, 1};
        GDsw_collect_flat_strip(&s.state, 3, hv, white, half, 1);
    }
    ASSERT_EQ(s.sw.ntransp, 1500);
    OMstatus_test_reset();
    OMstatus_test_stop_at(2);  // at the second check, after 1024 triangles
    ASSERT_EQ(GDsw_view_transp_sort(&s.view), 1);
    OMstatus_test_stop_at(0);
    OMstatus_check(0, "<Idle>", nullptr);
    std::set<int> cells;
    for (const auto& [x, y] : s.lit()) cells.insert((y / 4) * 40 + x / 4);
    EXPECT_EQ(cells.size(), 1024u);
    EXPECT_EQ(s.sw.ntransp, 0);
    OMstatus_test_reset();
}

// Depth cueing (full colour at the nearest depth, none at the farthest, over black): a flat
// record takes one colour from the mean of its corner depths, a smooth one cues each corner.
TEST_F(Transp, DepthCueFlatByMeanDepthSmoothPerCorner) {
    t.state.depth_cue = 1;
    const float cue[4] = {1, 0, 1, 0};  // near factor, far factor, near depth, far depth
    std::copy(cue, cue + 4, t.state.depth_cue_values);
    struct Case {
        int kind;
        int depth_cue;
        int lowest, highest;  // red over the drawn pixels; smooth: bounds of a wide spread
    };
    const Case cases[] = {{0, 1, 128, 128}, {0, 0, 255, 255}, {1, 1, 64, 192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " cue " + std::to_string(c.depth_cue));
        std::fill(t.frame.begin(), t.frame.end(), 0u);
        t.state.depth_cue = c.depth_cue;
        // Corner depths 0, 32767 and 65534: their mean cues by one half.
        GDswTranspTri r = make_tri({-0.9f, -0.9f, -1}, {0.9f, -0.9f, 0}, {-0.9f, 0.9f, 1});
        r.kind = c.kind;
        for (int j = 0; j < 3; ++j) r.colour[j][0] = 1.0f;
        r.alpha[0] = 0.0f;
        GDsw_draw_transp_tri(&t.state, &r);
        int lowest = 256, highest = -1;
        for (const auto& [x, y] : t.lit()) {
            const int red = SwTestState::red(t.pixel(x, y));
            lowest = std::min(lowest, red);
            highest = std::max(highest, red);
        }
        if (c.kind == 0) {
            EXPECT_EQ(lowest, c.lowest);
            EXPECT_EQ(highest, c.highest);
        } else {
            EXPECT_LT(lowest, c.lowest);
            EXPECT_GT(highest, c.highest);
        }
    }
}

}  // namespace transp_test

namespace transp_scene_test {

using sw_scene::Image;
using sw_scene::Rgb;

class TranspScene : public sw_scene::SwSceneTest {
  protected:
    // Two half-transparent squares, red at z = 0 and blue at z = 1 (nearer the camera), drawn
    // in the object order given, with the camera's depth sort.
    Image squares(int depth_sort, bool near_first) {
        const std::string red = "obj_red";
        const std::string blue = "obj_blue";
        const std::string order = near_first ? "<-." + blue + ", <-." + red
                                             : "<-." + red + ", <-." + blue;
        const std::string scene =
            "Mesh_Unif sq_red { ndim = 2; dims = {2, 2}; nspace = 3; points = {-1,-1,0, 0.5,0.5,0}; "
            "ncell_sets = 1; };\n"
            "Mesh_Unif sq_blue { ndim = 2; dims = {2, 2}; nspace = 3; points = {-0.5,-0.5,1, 1,1,1}; "
            "ncell_sets = 1; };\n"
            "GDM.DefaultProps props_red { color = {1, 0, 0}; transparency = 0.5; };\n"
            "GDM.DefaultProps props_blue { color = {0, 0, 1}; transparency = 0.5; };\n"
            "GDM.DefaultObject obj_red { input => <-.sq_red; props => <-.props_red; };\n"
            "GDM.DefaultObject obj_blue { input => <-.sq_blue; props => <-.props_blue; };\n"
            "GDM.DefaultCamera cam { objects => {" + order + "}; depth_sort = " +
            std::to_string(depth_sort) + "; };\n";
        return render(scene, 48, 48, "cameras => {<-.cam};");
    }
};

// Through the whole redraw: with depth sorting the nearer square is blended last whichever
// object comes first; without it the object order decides.
TEST_F(TranspScene, DepthSortedSceneDrawsTheSameWhateverTheObjectOrder) {
    for (int sort : {0, 1, 2}) {
        SCOPED_TRACE(sort);
        const Image near_first = squares(sort, true);
        kt_test::destroyInstances();
        const Image far_first = squares(sort, false);
        kt_test::destroyInstances();
        ASSERT_FALSE(near_first.empty());
        ASSERT_FALSE(far_first.empty());
        EXPECT_EQ(reports(), std::vector<std::string>{});
        if (sort == 0) {
            EXPECT_NE(near_first.rgba, far_first.rgba);
            continue;
        }
        EXPECT_EQ(near_first.rgba, far_first.rgba);
        const Rgb both = near_first.rgb(24, 24);  // where the squares overlap
        EXPECT_GT(both[2], both[0]) << "the nearer blue square is not drawn last";
        EXPECT_GT(both[0], 0);
    }
}

}  // namespace transp_scene_test
