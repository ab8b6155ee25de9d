// The quadrilateral band tables row by row against their description as band polygons: every
// band case's new nodes, triangles (the polygons split along the listed diagonals, each
// counter-clockwise for any positions of the new nodes on their edges), boundary segments and
// case number, and the single-cut segments against the level line of each cut case; and the
// band of every case measures the lower cut's kept part less the upper cut's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/kernels/contour_band.h"
#include "src/kernels/contour_band_tables.h"
#include "src/kernels/cut_tables.h"

namespace {

// Per band case: vertex states V0..V3 (A above, I inside, B below), the band polygons
// counter-clockwise (';' between two polygons), the diagonals that split them, and the upper
// segments in order and direction. Lab and Uab name the lower and upper node on edge ab.
// clang-format off
const char* const kQuadBandRows[] = {
    "1|ABBB|U01 L01 L30 U30|L30-U01|U30>U01",
    "2|AIBB|U01 V1 L12 L30 U30|L12-U01 L30-U01|U01>U30",
    "3|ABIB|U01 L01 L12 V2 L23 L30 U30|L12-L23 L12-U01 L23-U01 L23-U30|U01>U30",
    "4|AIIB|U01 V1 V2 L23 L30 U30|L23-U01 L30-U01 V2-U01|U01>U30",
    "5|ABBI|U01 L01 L23 V3 U30|L01-U30 L23-U30|U30>U01",
    "6|AIBI|U01 V1 L12 L23 V3 U30|L12-U01 L23-U01 L23-U30|U01>U30",
    "7|ABII|U01 L01 L12 V2 V3 U30|L01-U30 L12-U30 V2-U30|U30>U01",
    "8|BABB|L01 U01 U12 L12|L12-U01|U01>U12",
    "9|IABB|V0 U01 U12 L12 L30|L12-U01 L30-U01|U01>U12",
    "10|BAIB|L01 U01 U12 V2 L23|L01-U12 L23-U12|U12>U01",
    "11|IAIB|V0 U01 U12 V2 L23 L30|L23-U01 L23-U12 L30-U01|U01>U12",
    "12|BABI|L01 U01 U12 L12;L23 V3 L30|L01-U12|U01>U12",
    "13|IABI|V0 U01 U12 L12 L23 V3|L12-U01 L23-U01 V3-U01|U01>U12",
    "14|BAII|L01 U01 U12 V2 V3 L30|L30-U01 L30-U12 V3-U12|U12>U01",
    "15|AABB|U12 L12 L30 U30|L30-U12|U12>U30",
    "16|AAIB|U12 V2 L23 L30 U30|L23-U12 L23-U30|U12>U30",
    "17|AABI|U12 L12 L23 V3 U30|L23-U12 L23-U30|U30>U12",
    "18|BBAB|L12 U12 U23 L23|L23-U12|U12>U23",
    "19|IBAB|V0 L01 L12 U12 U23 L23 L30|L01-L30 L01-U12 L01-U23 L30-U23|U12>U23",
    "20|BIAB|L01 V1 U12 U23 L23|L01-U12 L23-U12|U12>U23",
    "21|IIAB|V0 V1 U12 U23 L23 L30|L30-U12 L30-U23 V0-U12|U12>U23",
    "22|BBAI|L12 U12 U23 V3 L30|L12-U23 L30-U23|U23>U12",
    "23|IBAI|V0 L01 L12 U12 U23 V3|L01-U12 L01-U23 V0-U23|U23>U12",
    "24|BIAI|L01 V1 U12 U23 V3 L30|L01-U12 L01-U23 L30-U23|U12>U23",
    "25|ABAB|U01 L01 L12 U12;U23 L23 L30 U30|L01-U12 L23-U30|U01>U12 U23>U30",
    "26|AIAB|U01 V1 U12;U23 L23 L30 U30|L23-U30|U01>U12 U23>U30",
    "27|ABAI|U01 L01 L12 U12;U23 V3 U30|L01-U12|U23>U30 U01>U12",
    "28|BAAB|L01 U01 U23 L23|L23-U01|U23>U01",
    "29|IAAB|V0 U01 U23 L23 L30|L30-U01 L30-U23|U01>U23",
    "30|BAAI|L01 U01 U23 V3 L30|L30-U01 L30-U23|U23>U01",
    "31|AAAB|U23 L23 L30 U30|L23-U30|U23>U30",
    "32|BBBA|L23 U23 U30 L30|L30-U23|U30>U23",
    "33|IBBA|V0 L01 L23 U23 U30|L01-U30 L23-U30|U30>U23",
    "34|BIBA|L01 V1 L12;L23 U23 U30 L30|L30-U23|U30>U23",
    "35|IIBA|V0 V1 L12 L23 U23 U30|L12-U30 L23-U30 V0-L12|U30>U23",
    "36|BBIA|L12 V2 U23 U30 L30|L12-U23 L30-U23|U23>U30",
    "37|IBIA|V0 L01 L12 V2 U23 U30|L01-U23 L01-U30 L12-U23|U23>U30",
    "38|BIIA|L01 V1 V2 U23 U30 L30|L01-U23 L30-U23 V2-L01|U23>U30",
    "39|ABBA|U01 L01 L23 U23|L23-U01|U01>U23",
    "40|AIBA|U01 V1 L12 L23 U23|L12-U01 L12-U23|U01>U23",
    "41|ABIA|U01 L01 L12 V2 U23|L12-U01 L12-U23|U23>U01",
    "42|BABA|L01 U01 U12 L12;L23 U23 U30 L30|L01-U12 L23-U30|U30>U23 U01>U12",
    "43|IABA|V0 U01 U12 L12 L23 U23 U30|L12-U01 L23-U01 L23-U30 U01-U30|U01>U12 U30>U23",
    "44|BAIA|L01 U01 U12 V2 U23 U30 L30|L01-U12 L01-U23 L30-U23 U12-U23|U12>U01 U23>U30",
    "45|AABA|U12 L12 L23 U23|L23-U12|U12>U23",
    "46|BBAA|L12 U12 U30 L30|L12-U30|U30>U12",
    "47|IBAA|V0 L01 L12 U12 U30|L01-U12 L01-U30|U30>U12",
    "48|BIAA|L01 V1 U12 U30 L30|L01-U12 L01-U30|U12>U30",
    "49|ABAA|U01 L01 L12 U12|L12-U01|U01>U12",
    "50|BAAA|L01 U01 U30 L30|L01-U30|U30>U01",
};
// clang-format on

// The single-cut segments by kept-vertex mask, as edge pairs "from>to".
const char* const kCutSegmentRows[16] = {
    "",      "01>30", "12>01",       "12>30", "23>12", "01>12 23>30", "23>01", "23>30",
    "30>23", "01>23", "12>01 30>23", "12>23", "30>12", "01>12",       "30>01", ""};

constexpr int kEdgeEnds[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};

std::vector<std::string> band_words(const std::string& s, char sep = ' ') {
    std::vector<std::string> out;
    std::string w;
    std::istringstream in(s);
    while (std::getline(in, w, sep))
        if (!w.empty()) out.push_back(w);
    return out;
}

int band_edge_named(const std::string& ab) {
    for (int e = 0; e < 4; ++e) {
        const std::string x{char('0' + kEdgeEnds[e][0]), char('0' + kEdgeEnds[e][1])};
        const std::string y{x[1], x[0]};
        if (ab == x || ab == y) return e;
    }
    ADD_FAILURE() << "no edge " << ab;
    return 0;
}

// A node of a case by name: vertex k as k, the node on edge e at level l as 4 + 4 * l + e.
int band_node_named(const std::string& w) {
    if (w[0] == 'V') return w[1] - '0';
    return 4 + 4 * (w[0] == 'U') + band_edge_named(w.substr(1));
}

// The edge of a case's table node (edge_a, edge_b) as its index 0..3.
int band_edge_of(int a, int b) {
    for (int e = 0; e < 4; ++e)
        if ((kEdgeEnds[e][0] == a && kEdgeEnds[e][1] == b) ||
            (kEdgeEnds[e][0] == b && kEdgeEnds[e][1] == a))
            return e;
    return -1;
}

using Pt = std::array<double, 2>;
const Pt kCorner[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

double band_tri_area(const Pt& a, const Pt& b, const Pt& c) {
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

TEST(QuadBandTable, EveryRowIsItsBandPolygonSplitAlongItsDiagonals) {
    const band_case_table& t = band_table_quad;
    ASSERT_EQ(t.ncases, 50);
    // The case map by its rule: (A, L) with A not empty, A within L, L not all, in increasing
    // order of A then L.
    int number = 0;
    for (int a = 0; a < 16; ++a)
        for (int l = 0; l < 16; ++l) {
            const bool band = a != 0 && (a & l) == a && l != 15;
            EXPECT_EQ(t.map[a * 16 + l], band ? ++number : -1) << "A " << a << " L " << l;
        }
    EXPECT_EQ(t.map[1 * 16 + 1], 1);
    EXPECT_EQ(t.map[14 * 16 + 14], 50);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> where(0.02, 0.98);
    for (int c = 1; c <= 50; ++c) {
        SCOPED_TRACE("band case " + std::to_string(c));
        const auto f = band_words(kQuadBandRows[c - 1], '|');
        ASSERT_EQ(f.size(), 5u);
        int A = 0, L = 0;
        for (int v = 0; v < 4; ++v) {
            A |= (f[1][static_cast<size_t>(v)] == 'A') << v;
            L |= (f[1][static_cast<size_t>(v)] != 'B') << v;
        }
        ASSERT_EQ(t.map[A * 16 + L], c);
        // New nodes: one per level crossed per edge, lower ones first, each on its edge at its
        // level; node ids as band_node_named gives them.
        std::vector<int> id;
        bool upper_seen = false;
        for (int j = 0; j < t.nnew[c]; ++j) {
            const int k = t.edge_first[c] + j;
            const int e = band_edge_of(t.edge_a[k], t.edge_b[k]);
            ASSERT_GE(e, 0);
            const int lvl = t.edge_level[k];
            upper_seen |= lvl != 0;
            EXPECT_FALSE(upper_seen && lvl == 0) << "a lower node after an upper one";
            const int mask = lvl ? A : L;
            EXPECT_NE((mask >> kEdgeEnds[e][0]) & 1, (mask >> kEdgeEnds[e][1]) & 1)
                << "node " << j << " on an edge its level does not cross";
            id.push_back(4 + 4 * lvl + e);
        }
        int crossings = 0;
        for (int e = 0; e < 4; ++e)
            for (int mask : {L, A})
                crossings += ((mask >> kEdgeEnds[e][0]) & 1) != ((mask >> kEdgeEnds[e][1]) & 1);
        EXPECT_EQ(t.nnew[c], crossings);
        auto name_of = [&](int r) {
            return r >= BAND_NEW_BASE ? id.at(static_cast<size_t>(r - BAND_NEW_BASE)) : r;
        };
        // Triangles: those of the polygons and diagonals, counter-clockwise.
        std::vector<std::vector<int>> polys;
        for (const auto& p : band_words(f[2], ';')) {
            polys.emplace_back();
            for (const auto& w : band_words(p)) polys.back().push_back(band_node_named(w));
        }
        std::set<std::pair<int, int>> joined;
        for (const auto& d : band_words(f[3])) {
            const auto ends = band_words(d, '-');
            const int p = band_node_named(ends[0]), q = band_node_named(ends[1]);
            joined.insert({std::min(p, q), std::max(p, q)});
        }
        std::set<std::array<int, 3>> expected;  // rotated so that the least id comes first
        auto canonical = [](std::array<int, 3> x) {
            while (x[0] > x[1] || x[0] > x[2]) x = {x[1], x[2], x[0]};
            return x;
        };
        for (const auto& poly : polys) {
            const int n = static_cast<int>(poly.size());
            std::set<std::pair<int, int>> sides = joined;
            for (int k = 0; k < n; ++k) {
                const int p = poly[static_cast<size_t>(k)],
                          q = poly[static_cast<size_t>((k + 1) % n)];
                sides.insert({std::min(p, q), std::max(p, q)});
            }
            auto has = [&](int p, int q) {
                return sides.count({std::min(p, q), std::max(p, q)}) > 0;
            };
            for (int x = 0; x < n; ++x)
                for (int y = x + 1; y < n; ++y)
                    for (int z = y + 1; z < n; ++z) {
                        const int p = poly[static_cast<size_t>(x)],
                                  q = poly[static_cast<size_t>(y)],
                                  r = poly[static_cast<size_t>(z)];
                        if (has(p, q) && has(q, r) && has(p, r))
                            expected.insert(canonical({p, q, r}));
                    }
        }
        std::set<std::array<int, 3>> got;
        for (int m = 0; m < t.ntri[c]; ++m) {
            const uint8_t* r = t.tri_ref + 3 * (t.tri_first[c] + m);
            got.insert(canonical({name_of(r[0]), name_of(r[1]), name_of(r[2])}));
        }
        EXPECT_EQ(got, expected);
        // Segments: lower by rule (earlier edge to later, ordered by earlier edge), upper as
        // listed.
        std::vector<int> lower_edges, upper_edges;
        for (int e = 0; e < 4; ++e) {
            if (((L >> kEdgeEnds[e][0]) & 1) != ((L >> kEdgeEnds[e][1]) & 1))
                lower_edges.push_back(e);
            if (((A >> kEdgeEnds[e][0]) & 1) != ((A >> kEdgeEnds[e][1]) & 1))
                upper_edges.push_back(e);
        }
        std::vector<std::pair<int, int>> lower_want;
        if (lower_edges.size() == 2) lower_want = {{4 + lower_edges[0], 4 + lower_edges[1]}};
        if (lower_edges.size() == 4) lower_want = {{4, 5}, {6, 7}};
        std::vector<std::pair<int, int>> upper_want;
        for (const auto& s : band_words(f[4])) {
            const auto ends = band_words(s, '>');
            upper_want.push_back({band_node_named(ends[0]), band_node_named(ends[1])});
        }
        for (int l = 0; l < 2; ++l) {
            std::vector<std::pair<int, int>> segs;
            for (int s = 0; s < t.nseg[l][c]; ++s) {
                const uint8_t* p = t.seg[l] + 2 * (t.seg_first[l][c] + s);
                segs.push_back({id.at(p[0]), id.at(p[1])});
            }
            EXPECT_EQ(segs, l ? upper_want : lower_want) << (l ? "upper" : "lower") << " segments";
        }
        // Geometry: vertex values of the case's states, nodes where linear interpolation puts
        // them; every triangle counter-clockwise, and the band the lower cut's kept area less
        // the upper cut's.
        for (int trial = 0; trial < 50; ++trial) {
            double val[4];
            for (int v = 0; v < 4; ++v) {
                const char s = f[1][static_cast<size_t>(v)];
                val[v] = s == 'B' ? -where(rng) : s == 'A' ? 1 + where(rng) : where(rng);
            }
            Pt at[12];
            for (int v = 0; v < 4; ++v) at[v] = kCorner[v];
            for (int lvl = 0; lvl < 2; ++lvl)
                for (int e = 0; e < 4; ++e) {
                    const int p = kEdgeEnds[e][0], q = kEdgeEnds[e][1];
                    const double u = (lvl - val[p]) / (val[q] - val[p]);
                    at[4 + 4 * lvl + e] = {kCorner[p][0] + u * (kCorner[q][0] - kCorner[p][0]),
                                           kCorner[p][1] + u * (kCorner[q][1] - kCorner[p][1])};
                }
            double band = 0;
            for (const auto& tri : got) {
                const double s = band_tri_area(at[tri[0]], at[tri[1]], at[tri[2]]);
                EXPECT_GT(s, 0) << "clockwise triangle";
                band += s;
            }
            // Kept area of a single cut of the quadrilateral at level lvl keeping `mask`.
            auto cut_area = [&](int mask, int lvl) {
                if (mask == 0) return 0.0;
                if (mask == 15) return 1.0;
                const cut_case_table& q = cut_table_quad;
                Pt nodes[CUT_MAX_NEW];
                for (int j = 0; j < q.nnew[mask]; ++j) {
                    const int e = band_edge_of(q.edge_lo[q.edge_first[mask] + j],
                                               q.edge_hi[q.edge_first[mask] + j]);
                    nodes[j] = at[4 + 4 * lvl + e];
                }
                double sum = 0;
                int p = q.node_first[mask];
                for (int m = 0; m < q.nout[mask]; ++m) {
                    Pt tri[3];
                    for (int k = 0; k < 3; ++k, ++p)
                        tri[k] = q.node_is_new[p] ? nodes[q.node_ref[p]] : kCorner[q.node_ref[p]];
                    sum += band_tri_area(tri[0], tri[1], tri[2]);
                }
                return sum;
            };
            EXPECT_NEAR(band, cut_area(L, 0) - cut_area(A, 1), 1e-12);
        }
    }
}

TEST(QuadBandTable, SingleCutSegmentsRunAlongTheLevelLineWithTheKeptVerticesOnTheirLeft) {
    const band_cut_segments& s = band_cut_segments_quad;
    const cut_case_table& q = cut_table_quad;
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE("cut case " + std::to_string(c));
        std::vector<std::pair<int, int>> want, got;
        for (const auto& w : band_words(kCutSegmentRows[c])) {
            const auto ends = band_words(w, '>');
            want.push_back({band_edge_named(ends[0]), band_edge_named(ends[1])});
        }
        for (int k = 0; k < s.nseg[c]; ++k) {
            const uint8_t* p = s.seg + 2 * (s.seg_first[c] + k);
            int e[2];
            for (int h = 0; h < 2; ++h) {
                ASSERT_LT(p[h], q.nnew[c]);
                const int at = q.edge_first[c] + p[h];
                e[h] = band_edge_of(q.edge_lo[at], q.edge_hi[at]);
            }
            got.push_back({e[0], e[1]});
        }
        EXPECT_EQ(got, want);
    }
}

}  // namespace
