// The cut case tables checked row by row against the cells they cut: the new nodes are the cut
// edges, the output cells use only kept vertices and new nodes, are oriented like the cell
// library's cells, cover the kept piece of every cell face (kept vertices on one diagonal of a
// quadrilateral face stay apart) and, where a plane separates the kept vertices, fill exactly
// the part of the cell on the kept side of that plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src/kernels/cut_tables.h"

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double orient(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& p3) {
    return dot(sub(p1, p0), cross(sub(p2, p0), sub(p3, p0)));
}

// A first-order cell type as the tables see it: parametric corners (cell library numbering),
// edges, faces as outward vertex cycles (3D types), its table and slots.
struct Type {
    const char* name;
    const cut_case_table* table;
    int dim;
    std::vector<Vec> corner;
    std::vector<std::pair<int, int>> edges;
    std::vector<std::vector<int>> faces;
    int row_slot;
    int row_nnodes;
    // Sizes: edge entries, output cells, node entries (0: not fixed).
    int64_t edge_entries, out_cells, node_entries;
};

std::vector<std::vector<int>> outward(const std::vector<Vec>& corner,
                                      std::vector<std::vector<int>> faces) {
    Vec centre{0, 0, 0};
    for (const Vec& c : corner)
        for (int a = 0; a < 3; ++a) centre[a] += c[a] / static_cast<double>(corner.size());
    for (auto& f : faces) {
        const Vec n = cross(sub(corner[f[1]], corner[f[0]]), sub(corner[f[2]], corner[f[0]]));
        if (dot(n, sub(corner[f[0]], centre)) < 0) std::reverse(f.begin(), f.end());
    }
    return faces;
}

const std::vector<Type>& types() {
    static const std::vector<Type> all = [] {
        std::vector<Type> t;
        t.push_back({"line",
                     &cut_table_line,
                     1,
                     {{-1, 0, 0}, {1, 0, 0}},
                     {{0, 1}},
                     {},
                     CUT_SLOT_LINE,
                     2,
                     1,
                     1,
                     4});
        t.push_back({"tri",
                     &cut_table_tri,
                     2,
                     {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
                     {{0, 1}, {0, 2}, {1, 2}},
                     {},
                     CUT_SLOT_TRI,
                     3,
                     12,
                     9,
                     27});
        t.push_back({"quad",
                     &cut_table_quad,
                     2,
                     {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                     {{0, 1}, {1, 2}, {2, 3}, {0, 3}},
                     {},
                     CUT_SLOT_TRI,
                     3,
                     32,
                     30,
                     90});
        std::vector<Vec> tet = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
        t.push_back({"tet",
                     &cut_table_tet,
                     3,
                     tet,
                     {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
                     outward(tet, {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}),
                     CUT_SLOT_TET,
                     4,
                     48,
                     35,
                     140});
        std::vector<Vec> pyr = {{0, 0, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}};
        t.push_back({"pyr",
                     &cut_table_pyr,
                     3,
                     pyr,
                     {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {1, 4}},
                     outward(pyr, {{1, 2, 3, 4}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}),
                     CUT_SLOT_TET,
                     4,
                     128,
                     121,
                     484});
        std::vector<Vec> prism = {{1, 0, 1},  {0, 1, 1},  {0, 0, 1},
                                  {1, 0, -1}, {0, 1, -1}, {0, 0, -1}};
        t.push_back(
            {"prism",
             &cut_table_prism,
             3,
             prism,
             {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {4, 5}, {0, 3}, {1, 4}, {2, 5}},
             outward(prism, {{0, 1, 2}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}}),
             CUT_SLOT_TET,
             4,
             288,
             274,
             1096});
        std::vector<Vec> hex = {{-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},
                                {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}};
        t.push_back({"hex",
                     &cut_table_hex,
                     3,
                     hex,
                     {{0, 1},
                      {1, 2},
                      {2, 3},
                      {0, 3},
                      {4, 5},
                      {5, 6},
                      {6, 7},
                      {4, 7},
                      {0, 4},
                      {1, 5},
                      {2, 6},
                      {3, 7}},
                     outward(hex, {{0, 1, 2, 3},
                                   {4, 5, 6, 7},
                                   {0, 1, 5, 4},
                                   {1, 2, 6, 5},
                                   {2, 3, 7, 6},
                                   {3, 0, 4, 7}}),
                     CUT_SLOT_TET,
                     4,
                     1536,
                     0,
                     0});
        return t;
    }();
    return all;
}

bool kept(int c, int v) {
    return (c >> v) & 1;
}

// One row read through the table's lookup: cells as node ids (vertex v is v, new node j is
// 100 + j) and the positions of all nodes with new node j at parameter t[j] of its edge.
struct Row {
    std::vector<std::pair<int, int>> edges;
    std::vector<std::vector<int>> cells;
    std::vector<int> slots;
};

Row row(const cut_case_table& t, int c) {
    Row r;
    for (int j = 0; j < t.nnew[c]; ++j)
        r.edges.emplace_back(t.edge_lo[t.edge_first[c] + j], t.edge_hi[t.edge_first[c] + j]);
    int p = t.node_first[c];
    for (int m = 0; m < t.nout[c]; ++m) {
        r.slots.push_back(t.out_slot[t.out_first[c] + m]);
        std::vector<int> cell;
        for (int k = 0; k < t.out_nnodes[t.out_first[c] + m]; ++k, ++p)
            cell.push_back(t.node_is_new[p] ? 100 + t.node_ref[p] : t.node_ref[p]);
        r.cells.push_back(cell);
    }
    return r;
}

std::map<int, Vec> positions(const Type& type, const Row& r, const std::vector<double>& t) {
    std::map<int, Vec> p;
    for (size_t v = 0; v < type.corner.size(); ++v) p[static_cast<int>(v)] = type.corner[v];
    for (size_t j = 0; j < r.edges.size(); ++j) {
        const Vec& a = type.corner[r.edges[j].first];
        const Vec& b = type.corner[r.edges[j].second];
        Vec x;
        for (int k = 0; k < 3; ++k) x[k] = a[k] + t[j] * (b[k] - a[k]);
        p[100 + static_cast<int>(j)] = x;
    }
    return p;
}

std::map<int, Vec> midpoints(const Type& type, const Row& r) {
    return positions(type, r, std::vector<double>(r.edges.size(), 0.5));
}

// Signed measure of an output cell: the orientation determinant for tetrahedra, the (r, s)
// cross product for triangles, the r extent for segments.
double measure(const std::vector<int>& cell, const std::map<int, Vec>& p) {
    if (cell.size() == 4) return orient(p.at(cell[0]), p.at(cell[1]), p.at(cell[2]), p.at(cell[3]));
    if (cell.size() == 3)
        return cross(sub(p.at(cell[1]), p.at(cell[0])), sub(p.at(cell[2]), p.at(cell[0])))[2];
    return p.at(cell[1])[0] - p.at(cell[0])[0];
}

// The cell face holding every given node (a vertex of it, or a new node on one of its edges),
// or -1.
int face_holding(const Type& type, const Row& r, const std::vector<int>& nodes) {
    for (size_t f = 0; f < type.faces.size(); ++f) {
        const auto& fv = type.faces[f];
        auto on = [&](int v) { return std::find(fv.begin(), fv.end(), v) != fv.end(); };
        bool all = true;
        for (int n : nodes) {
            if (n < 100)
                all = all && on(n);
            else
                all = all && on(r.edges[static_cast<size_t>(n - 100)].first) &&
                      on(r.edges[static_cast<size_t>(n - 100)].second);
        }
        if (all) return static_cast<int>(f);
    }
    return -1;
}

double tri_area(const Vec& a, const Vec& b, const Vec& c, const Vec& normal) {
    return dot(cross(sub(b, a), sub(c, a)), normal) / 2;
}

// Area of the kept piece of a face (vertex cycle) with new nodes at midpoints: kept vertices on
// one diagonal of a quadrilateral keep a corner each unless `join` (the band between them).
double kept_face_area(const Type& type, const std::vector<int>& f, int c, bool join = false) {
    const Vec normal =
        cross(sub(type.corner[f[1]], type.corner[f[0]]), sub(type.corner[f[2]], type.corner[f[0]]));
    const Vec unit = [&] {
        const double l = std::sqrt(dot(normal, normal));
        return Vec{normal[0] / l, normal[1] / l, normal[2] / l};
    }();
    const size_t n = f.size();
    auto mid = [&](int a, int b) {
        Vec m;
        for (int k = 0; k < 3; ++k) m[k] = (type.corner[a][k] + type.corner[b][k]) / 2;
        return m;
    };
    int nk = 0;
    for (int v : f) nk += kept(c, v);
    std::vector<std::vector<Vec>> polys;
    if (n == 4 && nk == 2 && kept(c, f[0]) == kept(c, f[2]) && !join) {
        for (size_t k = 0; k < 4; ++k)
            if (kept(c, f[k]))
                polys.push_back(
                    {mid(f[(k + 3) % 4], f[k]), type.corner[f[k]], mid(f[k], f[(k + 1) % 4])});
    } else {
        std::vector<Vec> poly;
        for (size_t k = 0; k < n; ++k) {
            const int a = f[k], b = f[(k + 1) % n];
            if (kept(c, a)) poly.push_back(type.corner[a]);
            if (kept(c, a) != kept(c, b)) poly.push_back(mid(a, b));
        }
        polys.push_back(poly);
    }
    double area = 0;
    for (const auto& poly : polys)
        for (size_t k = 1; k + 1 < poly.size(); ++k)
            area += tri_area(poly[0], poly[k], poly[k + 1], unit);
    return area;
}

TEST(CutTables, EveryRowListsTheCutEdgesAndBuildsItsCellsFromKeptVerticesAndNewNodes) {
    for (const Type& type : types()) {
        SCOPED_TRACE(type.name);
        const cut_case_table& t = *type.table;
        const int nv = static_cast<int>(type.corner.size());
        ASSERT_EQ(t.max_case, (1 << nv) - 1);
        EXPECT_EQ(t.nnew[0] + t.nout[0] + t.nnew[t.max_case] + t.nout[t.max_case], 0);
        int64_t edges = 0, cells = 0, nodes = 0;
        for (int c = 1; c < t.max_case; ++c) {
            SCOPED_TRACE("case " + std::to_string(c));
            const Row r = row(t, c);
            std::set<std::pair<int, int>> cut, listed;
            for (const auto& e : type.edges)
                if (kept(c, e.first) != kept(c, e.second)) cut.insert(e);
            for (const auto& e : r.edges) {
                EXPECT_LT(e.first, e.second) << "lower vertex first";
                EXPECT_TRUE(listed.insert(e).second) << "edge listed twice";
            }
            EXPECT_EQ(listed, cut);
            ASSERT_GE(r.cells.size(), 1u);
            EXPECT_LE(r.cells.size(), static_cast<size_t>(CUT_MAX_OUT));
            EXPECT_LE(r.edges.size(), static_cast<size_t>(CUT_MAX_NEW));
            for (size_t m = 0; m < r.cells.size(); ++m) {
                EXPECT_EQ(r.slots[m], type.row_slot);
                EXPECT_EQ(r.cells[m].size(), static_cast<size_t>(type.row_nnodes));
                for (int n : r.cells[m]) {
                    if (n >= 100)
                        EXPECT_LT(n - 100, t.nnew[c]);
                    else
                        EXPECT_TRUE(kept(c, n)) << "cut vertex " << n << " in cell " << m;
                }
            }
            // Each row's entries follow the row before it (the line rows share theirs).
            const bool shared = type.dim == 1 && c == 2;
            EXPECT_EQ(t.edge_first[c], shared ? 0 : edges);
            EXPECT_EQ(t.out_first[c], shared ? 0 : cells);
            EXPECT_EQ(t.node_first[c], nodes);
            if (!shared) {
                edges += t.nnew[c];
                cells += t.nout[c];
            }
            nodes += static_cast<int64_t>(r.cells.size()) * type.row_nnodes;
        }
        EXPECT_EQ(edges, type.edge_entries);
        if (type.out_cells) {
            EXPECT_EQ(cells, type.out_cells);
            EXPECT_EQ(nodes, type.node_entries);
        }
    }
}

TEST(CutTables, CellsAreOrientedLikeTheCellsOwnAndOnlyFlatOnesLieInAFace) {
    for (const Type& type : types()) {
        SCOPED_TRACE(type.name);
        const cut_case_table& t = *type.table;
        for (int c = 1; c < t.max_case; ++c) {
            SCOPED_TRACE("case " + std::to_string(c));
            const Row r = row(t, c);
            const auto p = midpoints(type, r);
            for (size_t m = 0; m < r.cells.size(); ++m) {
                const double s = measure(r.cells[m], p);
                if (type.dim == 3 && std::fabs(s) < 1e-12) {
                    EXPECT_GE(face_holding(type, r, r.cells[m]), 0)
                        << "flat cell " << m << " inside";
                    continue;
                }
                // Tetrahedra negative like the cell library's tetrahedron; triangles and segments
                // positive.
                if (type.dim == 3)
                    EXPECT_LT(s, 0) << "cell " << m;
                else
                    EXPECT_GT(s, 0) << "cell " << m;
            }
        }
    }
}

// The boundary of a row's tetrahedra: each inner face is shared by two tetrahedra with
// opposite orientations; what remains lies in the cell's faces or joins new nodes only, and
// within each cell face covers exactly the face's kept piece, corners of a diagonal apart.
TEST(CutTables, VolumeRowsCoverTheKeptPieceOfEveryFaceAndCloseOverTheCut) {
    for (const Type& type : types()) {
        if (type.dim != 3) continue;
        SCOPED_TRACE(type.name);
        const cut_case_table& t = *type.table;
        for (int c = 1; c < t.max_case; ++c) {
            SCOPED_TRACE("case " + std::to_string(c));
            const Row r = row(t, c);
            const auto p = midpoints(type, r);
            // Faces of the tetrahedra, counted +1 when their outward order is the sorted order
            // (or an even turn of it) and -1 when it is the odd one.
            std::map<std::array<int, 3>, int> faces;
            for (const auto& cell : r.cells) {
                // Outward faces of a negatively oriented tetrahedron.
                const int f[4][3] = {{cell[0], cell[1], cell[2]},
                                     {cell[0], cell[3], cell[1]},
                                     {cell[1], cell[3], cell[2]},
                                     {cell[0], cell[2], cell[3]}};
                for (const auto& tri : f) {
                    std::array<int, 3> key{tri[0], tri[1], tri[2]};
                    int parity = 0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = a + 1; b < 3; ++b) parity ^= key[a] > key[b];
                    std::sort(key.begin(), key.end());
                    faces[key] += parity ? -1 : 1;
                }
            }
            std::vector<double> face_area(type.faces.size(), 0.0);
            for (const auto& [key, net] : faces) {
                if (net == 0) continue;
                ASSERT_EQ(std::abs(net), 1) << "face used twice the same way round";
                std::array<int, 3> tri = key;
                if (net < 0) std::swap(tri[1], tri[2]);
                const std::vector<int> nodes(tri.begin(), tri.end());
                const int f = face_holding(type, r, nodes);
                if (f < 0) {
                    for (int n : nodes) EXPECT_GE(n, 100) << "inner face through vertex " << n;
                    continue;
                }
                const auto& fv = type.faces[static_cast<size_t>(f)];
                Vec normal = cross(sub(type.corner[fv[1]], type.corner[fv[0]]),
                                   sub(type.corner[fv[2]], type.corner[fv[0]]));
                const double l = std::sqrt(dot(normal, normal));
                for (double& x : normal) x /= l;
                face_area[static_cast<size_t>(f)] +=
                    tri_area(p.at(tri[0]), p.at(tri[1]), p.at(tri[2]), normal);
            }
            for (size_t f = 0; f < type.faces.size(); ++f)
                EXPECT_NEAR(face_area[f], kept_face_area(type, type.faces[f], c), 1e-9)
                    << "face " << f;
        }
    }
}

TEST(CutTables, QuadrilateralRowsJoinVertices0And2ButKeep1And3Apart) {
    const Type& quad = types()[2];
    for (int c = 1; c < 15; ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const Row r = row(cut_table_quad, c);
        const auto p = midpoints(quad, r);
        double area = 0;
        for (const auto& cell : r.cells) area += measure(cell, p) / 2;
        EXPECT_NEAR(area, kept_face_area(quad, {0, 1, 2, 3}, c, c == 5), 1e-12);
    }
}

// Volume of the part of a convex cell where n . x >= d: the kept pieces of its faces coned from
// a point of the plane (the cap across the plane adds nothing from there).
double clipped_volume(const Type& type, const Vec& n, double d) {
    Vec o = n;
    for (double& x : o) x *= d / dot(n, n);
    double vol = 0;
    for (const auto& f : type.faces) {
        std::vector<Vec> poly;
        for (size_t k = 0; k < f.size(); ++k) {
            const Vec& a = type.corner[f[k]];
            const Vec& b = type.corner[f[(k + 1) % f.size()]];
            const double sa = dot(n, a) - d, sb = dot(n, b) - d;
            if (sa >= 0) poly.push_back(a);
            if ((sa >= 0) != (sb >= 0)) {
                const double s = sa / (sa - sb);
                poly.push_back(
                    {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])});
            }
        }
        for (size_t k = 1; k + 1 < poly.size(); ++k)
            vol += orient(o, poly[0], poly[k], poly[k + 1]) / 6;
    }
    return vol;
}

TEST(CutTables, WhereAPlaneSeparatesTheKeptVerticesTheRowFillsTheKeptSideExactly) {
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    for (const Type& type : types()) {
        if (type.dim != 3) continue;
        SCOPED_TRACE(type.name);
        const cut_case_table& t = *type.table;
        const int nv = static_cast<int>(type.corner.size());
        int separable = 0;
        for (int c = 1; c < t.max_case; ++c) {
            SCOPED_TRACE("case " + std::to_string(c));
            const Row r = row(t, c);
            int planes = 0;
            for (int attempt = 0; attempt < 4000 && planes < 5; ++attempt) {
                const Vec n{gauss(rng), gauss(rng), gauss(rng)};
                double lo_kept = 1e9, hi_cut = -1e9;
                for (int v = 0; v < nv; ++v) {
                    const double s = dot(n, type.corner[v]);
                    if (kept(c, v))
                        lo_kept = std::min(lo_kept, s);
                    else
                        hi_cut = std::max(hi_cut, s);
                }
                if (lo_kept - hi_cut < 1e-3) continue;
                ++planes;
                const double d = hi_cut + unit(rng) * (lo_kept - hi_cut);
                std::vector<double> tpar;
                for (const auto& e : r.edges) {
                    const double sa = dot(n, type.corner[e.first]) - d;
                    const double sb = dot(n, type.corner[e.second]) - d;
                    tpar.push_back(sa / (sa - sb));
                }
                const auto p = positions(type, r, tpar);
                double vol = 0;
                for (const auto& cell : r.cells) {
                    const double s = measure(cell, p) / 6;
                    EXPECT_LE(s, 1e-12);
                    vol -= s;
                }
                EXPECT_NEAR(vol, clipped_volume(type, n, d), 1e-9);
            }
            separable += planes > 0;
        }
        // Every single kept vertex, and every case that keeps one face, can be cut off by a
        // plane, so the search cannot have come up empty.
        EXPECT_GE(separable, 2 * nv);
    }
}

TEST(CutTables, FixedHexahedronRowsStandAsWritten) {
    struct Case {
        int c;
        std::vector<std::pair<int, int>> edges;
        std::vector<std::vector<int>> cells;  // vertex v as v, new node j as 100 + j
    } cases[] = {
        {1, {{0, 1}, {0, 3}, {0, 4}}, {{102, 0, 101, 100}}},
        {5,
         {{0, 1}, {0, 3}, {0, 4}, {2, 3}, {1, 2}, {2, 6}},
         {{104, 2, 103, 105}, {102, 0, 101, 100}}},
        {165,
         {{0, 1},
          {0, 3},
          {0, 4},
          {2, 3},
          {1, 2},
          {2, 6},
          {5, 6},
          {1, 5},
          {4, 5},
          {6, 7},
          {4, 7},
          {3, 7}},
         {{107, 106, 108, 5}, {103, 2, 105, 104}, {102, 0, 101, 100}, {111, 7, 110, 109}}},
        {254,
         {{0, 3}, {0, 1}, {0, 4}},
         {{2, 1, 5, 6},
          {101, 1, 2, 6},
          {5, 1, 101, 6},
          {101, 2, 100, 6},
          {3, 2, 7, 6},
          {100, 2, 3, 6},
          {100, 3, 7, 6},
          {7, 4, 5, 6},
          {7, 5, 102, 6},
          {102, 5, 101, 6},
          {100, 7, 102, 6},
          {101, 100, 102, 6},
          {7, 4, 102, 5}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("case " + std::to_string(k.c));
        const Row r = row(cut_table_hex, k.c);
        EXPECT_EQ(r.edges, k.edges);
        EXPECT_EQ(r.cells, k.cells);
    }
}

}  // namespace
