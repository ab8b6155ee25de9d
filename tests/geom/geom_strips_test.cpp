// Triangle strips over the graph of shared edges and the fast strips: known small lists and a
// property test over random meshes (every polygon covered exactly once, winding kept); the
// gather companion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src/geom/geom_graph.h"
#include "src/geom/geom_obj.h"
#include "tests/geom/geom_strips_reference.h"
#include "tests/geom/geom_test_support.h"

namespace {

struct StripOut {
    std::vector<int64_t> strip, faces;
};

StripOut strips_of(const std::vector<int64_t>& plist, int mode) {
    int64_t* s = nullptr;
    int64_t* f = nullptr;
    GRAPHconvert(plist.data(), &s, &f, mode);
    StripOut out;
    EXPECT_NE(s, nullptr);
    EXPECT_NE(f, nullptr);
    if (!s || !f) return out;
    out.strip.assign(s, s + s[0] + 2);
    const int64_t nf = std::max<int64_t>(f[0], 0);
    out.faces.assign(f, f + nf + 2);
    std::free(s);
    std::free(f);
    return out;
}

TEST(GeomStripBuild, KnownSmallLists) {
    struct Case {
        const char* what;
        std::vector<int64_t> plist;
        int mode;
        std::vector<int64_t> strip, faces;
    };
    const Case cases[] = {
        {"no polygon of three vertices", {2, 1, 2, 0}, 2, {0, 0}, {-2, 0}},
        {"one triangle", {3, 1, 2, 3, 0}, 2, {3, 1, 3, 2, 0}, {1, 1, 0}},
        {"two triangles on an edge", {3, 1, 2, 3, 3, 1, 3, 4, 0}, 2, {5, 4, 4, 1, 3, 2, 0},
         {3, 2, 2, 1, 0}},
        {"fast quad", {4, 1, 2, 3, 4, 0}, 3, {6, 1, 1, 2, 4, 3, 3, 0}, {4, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StripOut o = strips_of(c.plist, c.mode);
        EXPECT_EQ(o.strip, c.strip);
        EXPECT_EQ(o.faces, c.faces);
    }
}

// A random, consistently oriented mesh: a grid of quads, each either kept as a quad or split by
// a random diagonal, some cells left out, polygons shuffled and vertices renumbered.
std::vector<std::vector<int64_t>> random_mesh(std::mt19937& rng, bool quads) {
    std::uniform_int_distribution<int> dim(1, 12);
    const int w = dim(rng), h = dim(rng);
    std::vector<std::vector<int64_t>> polys;
    std::bernoulli_distribution coin(0.5), hole(0.15);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            if (hole(rng)) continue;
            const int64_t a = i * (w + 1) + j + 1, b = a + 1, d = a + w + 1, c = d + 1;
            if (quads && coin(rng)) {
                polys.push_back({a, b, c, d});
            } else if (coin(rng)) {
                polys.push_back({a, b, c});
                polys.push_back({a, c, d});
            } else {
                polys.push_back({a, b, d});
                polys.push_back({b, c, d});
            }
        }
    std::shuffle(polys.begin(), polys.end(), rng);
    const int nv = (w + 1) * (h + 1);
    std::vector<int64_t> perm(nv);
    for (int i = 0; i < nv; ++i) perm[i] = i + 1;
    std::shuffle(perm.begin(), perm.end(), rng);
    for (auto& p : polys)
        for (auto& v : p) v = perm[v - 1];
    return polys;
}

// A triangle as its vertices rotated so that the smallest comes first (winding kept).
std::array<int64_t, 3> canon(int64_t a, int64_t b, int64_t c) {
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
}

TEST(GeomStripBuild, RandomMeshesAreCoveredExactlyOnce) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 150; ++round) {
        const bool quads = round % 2 == 1;
        const int mode = round % 3 == 2 ? 3 : 2;
        const auto polys = random_mesh(rng, quads);
        std::vector<int64_t> plist;
        for (const auto& p : polys) {
            plist.push_back(int64_t(p.size()));
            plist.insert(plist.end(), p.begin(), p.end());
        }
        plist.push_back(0);
        SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode << ", "
                                        << polys.size() << " polygons");
        StripOut o = strips_of(plist, mode);
        ASSERT_FALSE(o.strip.empty());
        const int64_t c = o.strip[0];
        if (polys.empty()) {
            EXPECT_EQ(c, 0);
            continue;
        }
        ASSERT_EQ(int64_t(o.faces.size()), c - 2 + 2);
        // Strip triangles with their winding restored (every second one is reversed), per polygon.
        std::map<int64_t, std::vector<std::array<int64_t, 3>>> per_poly;
        for (int64_t t = 1; t <= c - 2; ++t) {
            int64_t a = o.strip[t], b = o.strip[t + 1], d = o.strip[t + 2];
            if (a == b || b == d || a == d) continue;
            // The strip's first triangle runs against its polygon (a single triangle 1 2 3 gives
            // the strip 1 3 2), so the odd ones are turned round.
            if (t % 2 == 1) std::swap(a, b);
            const int64_t face = o.faces[t];
            ASSERT_GE(face, 1);
            ASSERT_LE(face, int64_t(polys.size()));
            per_poly[face].push_back(canon(a, b, d));
        }
        ASSERT_EQ(per_poly.size(), polys.size()) << "a polygon is missing from the strip";
        for (const auto& [face, tris] : per_poly) {
            const auto& p = polys[face - 1];
            ASSERT_EQ(tris.size(), p.size() - 2) << "polygon " << face;
            // Each triangle's corners belong to the polygon and it runs the polygon's way round.
            for (const auto& t : tris) {
                const std::set<int64_t> corners(p.begin(), p.end());
                for (int64_t v : t) ASSERT_TRUE(corners.count(v)) << "polygon " << face;
                const auto pos = [&](int64_t v) {
                    return std::find(p.begin(), p.end(), v) - p.begin();
                };
                const long k = long(p.size());
                const long s0 = pos(t[0]), s1 = pos(t[1]), s2 = pos(t[2]);
                // Going round the polygon from t[0] meets t[1] before t[2].
                const long on01 = ((s1 - s0) % k + k) % k, on02 = ((s2 - s0) % k + k) % k;
                EXPECT_LT(on01, on02) << "polygon " << face << " winding";
            }
            if (p.size() == 3) {
                const auto want = canon(p[0], p[1], p[2]);
                EXPECT_EQ(tris[0], want) << "polygon " << face;
            }
        }
    }
}

// Polygon lists as one list of words, ended by 0.
std::vector<int64_t> plist_of(const std::vector<std::vector<int64_t>>& polys) {
    std::vector<int64_t> plist;
    for (const auto& p : polys) {
        plist.push_back(int64_t(p.size()));
        plist.insert(plist.end(), p.begin(), p.end());
    }
    plist.push_back(0);
    return plist;
}

// A closed w x h torus of triangles (or quads), consistently oriented: every chain of records is
// a cycle unless chains meet.
std::vector<std::vector<int64_t>> torus(int w, int h, bool quads = false) {
    std::vector<std::vector<int64_t>> polys;
    const auto at = [&](int i, int j) { return int64_t((i % h) * w + (j % w) + 1); };
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            if (quads) {
                polys.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
                continue;
            }
            polys.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            polys.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    return polys;
}

// Polygons of 0 to 7 vertices over a few vertex numbers: edges shared by several polygons, run
// both ways, and polygons too small to strip between the others.
std::vector<std::vector<int64_t>> polygon_soup(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 40), size(1, 7), vert(1, 12);
    std::vector<std::vector<int64_t>> polys(size_t(count(rng)));
    for (auto& p : polys) {
        p.resize(size_t(size(rng)));
        for (auto& v : p) v = vert(rng);
    }
    return polys;
}

// Both lists of the builder in full, the face list up to its last 0 (entry max(c, 1)).
StripOut full_lists(const int64_t* s, const int64_t* f) {
    StripOut o;
    o.strip.assign(s, s + s[0] + 2);
    o.faces.assign(f, f + std::max<int64_t>(s[0], 1) + 1);
    return o;
}

TEST(GeomStripBuild, GraphStripsMatchTheReferenceBuilder) {
    std::mt19937 rng(42106);
    struct Case {
        std::string what;
        std::vector<std::vector<int64_t>> polys;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 40; ++i) cases.push_back({"grid " + std::to_string(i), random_mesh(rng, i % 2)});
    for (int i = 0; i < 40; ++i) cases.push_back({"soup " + std::to_string(i), polygon_soup(rng)});
    cases.push_back({"torus 7 x 5", torus(7, 5)});
    cases.push_back({"torus 2 x 9", torus(2, 9)});
    cases.push_back({"torus 40 x 31", torus(40, 31)});
    cases.push_back({"quad torus 9 x 6", torus(9, 6, true)});
    {
        // Triangles only, but numbered after a line and a point.
        auto polys = torus(8, 5);
        polys.insert(polys.begin() + 3, {4, 9});
        polys.insert(polys.begin() + 20, {7});
        cases.push_back({"triangles after short polygons", polys});
    }
    // Vertex numbers too sparse for a table per vertex, some of them 0 or negative.
    for (int i = 0; i < 6; ++i) {
        auto polys = random_mesh(rng, i % 2);
        for (auto& p : polys)
            for (auto& v : p) v = (v - 5) * 1000003 + (int64_t(i) << 40);
        cases.push_back({"sparse " + std::to_string(i), polys});
    }
    {
        auto polys = torus(6, 4);
        for (auto& p : polys)
            for (auto& v : p) v = -v;
        cases.push_back({"negative torus", polys});
        // Numbers at both ends of the range, whose spread does not fit in 64 bits.
        for (auto& p : polys)
            for (auto& v : p) v = v % 2 ? INT64_MIN - v - 1 : INT64_MAX + v + 2;
        cases.push_back({"torus at the ends of the range", polys});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int64_t> plist = plist_of(c.polys);
        // Lists of a few polygons also through the exhaustive search.
        for (bool exhaustive : {false, true}) {
            if (exhaustive && c.polys.size() > 5) continue;
            int64_t *s = nullptr, *f = nullptr, *rs = nullptr, *rf = nullptr;
            GRAPHstrip(plist.data(), &s, &f, exhaustive);
            strip_reference::build(plist.data(), &rs, &rf, exhaustive);
            ASSERT_TRUE(s && f && rs && rf);
            const StripOut got = full_lists(s, f), want = full_lists(rs, rf);
            EXPECT_EQ(got.strip, want.strip) << (exhaustive ? "exhaustive" : "greedy");
            EXPECT_EQ(got.faces, want.faces) << (exhaustive ? "exhaustive" : "greedy");
            std::free(s), std::free(f), std::free(rf);
            // Without a face list the strip is the same.
            GRAPHstrip(plist.data(), &s, nullptr, exhaustive);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::vector<int64_t>(s, s + s[0] + 2), want.strip);
            std::free(s), std::free(rs);
        }
    }
}

TEST(GeomStripBuild, GatherPicksByOneBasedNumber) {
    const std::vector<int64_t> list = {-3, 3, 1, 3};
    const float data[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    auto* g = static_cast<float*>(GRAPHgather2(list.data(), data, 3, 3));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::vector<float>(g, g + 9), (std::vector<float>{3, 3, 3, 1, 1, 1, 3, 3, 3}));
    std::free(g);
    const int32_t ints[] = {10, 20, 30};
    auto* gi = static_cast<int32_t*>(GRAPHgather2(list.data(), ints, 1, 3));
    EXPECT_EQ(std::vector<int32_t>(gi, gi + 3), (std::vector<int32_t>{30, 10, 30}));
    std::free(gi);
    const std::vector<int64_t> none = {0};
    EXPECT_EQ(GRAPHgather2(none.data(), data, 3, 3), nullptr);
}

TEST(GeomStripBuildDeath, GatherOfAnUnknownWidthIsFatal) {
    const std::vector<int64_t> list = {1, 1};
    const float data[] = {1, 2, 3, 4};
    EXPECT_EXIT(GRAPHgather2(list.data(), data, 4, 1), testing::ExitedWithCode(1),
                "can gather only 2 or 3 float data");
}

}  // namespace
