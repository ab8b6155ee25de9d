// The isosurface and isoline case tables checked against their construction rule with the cell
// library's own vertex positions: each row lists exactly the crossed edges, consecutive polygon
// edges are joined across a face as the saddle rule says, and every join runs the way that
// gives the polygon its stated orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/kernels/cell_lib.h"
#include "src/kernels/iso_tables.h"

namespace {

using kt_kernels::slice_cell_type;

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

using TableEdge = std::pair<int, int>;
// Puts the lower vertex first, so 5-2 and 2-5 become the same pair. Edges read from the tables,
// from face cycles and from strings all pass through here, which is what lets the tests compare
// them with == and collect them in sets.
TableEdge edge(int a, int b) {
    return a < b ? TableEdge{a, b} : TableEdge{b, a};
}

// Bit b of a case number stands for vertex bits[b], which need not be vertex b. For the prism
// bits[0] is 5, so case 1 puts vertex 5 alone at or above the level and the crossed edges are 2-5,
// 4-5 and 3-5.
struct Shape {
    const slice_cell_type* type;
    const char* kind;                     // cell library name
    std::vector<int> bits;                // vertex of each case bit
    std::vector<std::vector<int>> faces;  // vertex cycles, either way round
    bool normal_to_above;                 // polygon normals toward the at-or-above vertices
};

const Shape kShapes[] = {
    {&kt_kernels::kSliceHex,
     "hex",
     {0, 1, 4, 5, 3, 2, 7, 6},
     {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
     true},
    {&kt_kernels::kSlicePrism,
     "prism",
     {5, 2, 0, 3, 1, 4},
     {{0, 1, 2}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}},
     true},
    {&kt_kernels::kSlicePyr,
     "pyr",
     {1, 2, 3, 4, 0},
     {{1, 2, 3, 4}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}},
     true},
    {&kt_kernels::kSliceTet,
     "tet",
     {0, 1, 2, 3},
     {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}},
     false},
};

struct Geometry {
    std::vector<V3> verts;
    std::vector<std::vector<int>> faces;  // counter-clockwise seen from outside
    std::vector<V3> normals;              // outward
};

// Turns each face outward by testing its normal against the cell's centre. The normals keep
// whatever length the cross product gives, so callers may rely on their direction but not on their
// size.
Geometry geometry(const Shape& s) {
    Geometry g;
    const auto* kind = kt_kernels::find_cell_kind(s.kind, 1);
    for (int v = 0; v < kind->nnodes; ++v)
        g.verts.push_back(
            {kind->node_rst[3 * v], kind->node_rst[3 * v + 1], kind->node_rst[3 * v + 2]});
    // The mean of the vertices lies inside each of these convex cells, so a vector from it to a
    // face corner has a positive product with that face's outward normal.
    V3 centre{0, 0, 0};
    for (V3 v : g.verts) centre = {centre.x + v.x, centre.y + v.y, centre.z + v.z};
    centre = {centre.x / g.verts.size(), centre.y / g.verts.size(), centre.z / g.verts.size()};
    // The face is copied, as it may have to be reversed and kShapes is const.
    for (std::vector<int> f : s.faces) {
        V3 n = cross(g.verts[f[1]] - g.verts[f[0]], g.verts[f[2]] - g.verts[f[0]]);
        if (dot(n, g.verts[f[0]] - centre) < 0) {
            // Reversing the cycle and negating the normal belong together: doing just one would
            // leave the face clockwise about its own normal and flip the side test made later.
            std::reverse(f.begin(), f.end());
            n = {-n.x, -n.y, -n.z};
        }
        g.faces.push_back(f);
        g.normals.push_back(n);
    }
    return g;
}

std::vector<TableEdge> face_edges(const std::vector<int>& f) {
    std::vector<TableEdge> e;
    // The modulo closes the cycle: face {0, 1, 2} gives 0-1, 1-2 and, from the pair (2, 0), 0-2.
    for (size_t i = 0; i < f.size(); ++i) e.push_back(edge(f[i], f[(i + 1) % f.size()]));
    return e;
}

// Cuts a row's flat edge list into polygons. The position next carries on from one polygon to the
// following one, so sizes {3, 4} take entries 0 to 2 and then 3 to 6; the sizes must add up to
// nedges for this to read just the row's own edges.
std::vector<std::vector<TableEdge>> polygons(const slice_case_row& r) {
    std::vector<std::vector<TableEdge>> p;
    int next = 0;
    for (int k = 0; k < r.npolys; ++k) {
        p.emplace_back();
        for (int i = 0; i < r.poly_size[k]; ++i, ++next)
            p.back().push_back(edge(r.edge_a[next], r.edge_b[next]));
    }
    return p;
}

TEST(SliceTables, EveryRowFollowsTheConstructionRule) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.kind);
        const slice_cell_type& t = *s.type;
        ASSERT_EQ(t.nverts, static_cast<int>(s.bits.size()));
        ASSERT_EQ(std::vector<int>(t.bit_vertex, t.bit_vertex + t.nverts), s.bits);
        const Geometry g = geometry(s);
        // A set, because an edge turns up in both of the faces that meet at it and must count once
        // when the crossed edges are collected.
        std::set<TableEdge> cell_edges;
        for (const auto& f : g.faces)
            for (TableEdge e : face_edges(f)) cell_edges.insert(e);

        // In the first and last case all vertices are on one side of the level, so nothing is
        // crossed. The loop below leaves both out, since it demands at least one polygon per row.
        EXPECT_EQ(t.rows[0].nedges, 0);
        EXPECT_EQ(t.rows[t.ncases - 1].nedges, 0);
        for (int c = 1; c + 1 < t.ncases; ++c) {
            SCOPED_TRACE("case " + std::to_string(c));
            std::vector<int> flag(t.nverts);
            // The array is indexed by vertex, not by bit. Hex case 4 has bit 2 set, and bits[2] is
            // 4, so flag[4] becomes 1.
            for (int b = 0; b < t.nverts; ++b) flag[s.bits[b]] = (c >> b) & 1;
            const slice_case_row& r = t.rows[c];

            // Multisets keep repeats, so a row that lists an edge twice differs from the crossed
            // edges, which hold each edge once.
            std::multiset<TableEdge> listed, crossed;
            for (int e = 0; e < r.nedges; ++e) listed.insert(edge(r.edge_a[e], r.edge_b[e]));
            for (TableEdge e : cell_edges)
                if (flag[e.first] != flag[e.second]) crossed.insert(e);
            ASSERT_EQ(listed, crossed);

            int total = 0;
            ASSERT_GE(r.npolys, 1);
            ASSERT_LE(r.npolys, 4);
            // These sums have to be checked before polygons() is called below, as it trusts the
            // sizes when it walks the edge arrays.
            for (int k = 0; k < r.npolys; ++k) {
                EXPECT_GE(r.poly_size[k], 3);
                total += r.poly_size[k];
            }
            ASSERT_EQ(total, r.nedges);

            for (const auto& poly : polygons(r)) {
                const size_t m = poly.size();
                std::vector<int> join_face(m, -1);  // face of the join poly[i] -> poly[i + 1]
                for (size_t i = 0; i < m; ++i) {
                    const TableEdge p = poly[i], q = poly[(i + 1) % m];
                    int face = -1;
                    // Two faces of these cells share at most one edge, so two different edges have
                    // at most one face in common, and it does not matter that the search runs on
                    // after a match.
                    for (size_t f = 0; f < g.faces.size(); ++f) {
                        const auto fe = face_edges(g.faces[f]);
                        if (std::count(fe.begin(), fe.end(), p) &&
                            std::count(fe.begin(), fe.end(), q))
                            face = static_cast<int>(f);
                    }
                    ASSERT_GE(face, 0) << "edges " << p.first << "-" << p.second << " and "
                                       << q.first << "-" << q.second << " share no face";
                    join_face[i] = face;
                    const std::vector<int>& fv = g.faces[face];
                    // Going round a face the flag changes an even number of times, so a face that
                    // holds a join has 2 or 4 crossed edges. Four is the saddle: hex case 33 has
                    // vertices 0 and 2 above, and face 0, 1, 2, 3 then reads 1, 0, 1, 0.
                    int crossed_on_face = 0;
                    for (TableEdge e : face_edges(fv))
                        crossed_on_face += flag[e.first] != flag[e.second];
                    // The at-or-above vertices the join must have on its left (seen from
                    // outside): the corner it cuts off on a saddle face, else all of them.
                    std::vector<int> above;
                    if (crossed_on_face == 4) {
                        // On a saddle face the two joined edges must meet at a corner; opposite
                        // edges leave this at -1 and fail. In hex case 33 the joins 0-1 to 0-3 and
                        // 2-3 to 1-2 cut off vertices 0 and 2, both above.
                        int shared = -1;
                        for (int v : {p.first, p.second})
                            if (v == q.first || v == q.second) shared = v;
                        ASSERT_GE(shared, 0);
                        ASSERT_EQ(flag[shared], 1) << "a saddle face must cut off its "
                                                      "at-or-above corners";
                        above.push_back(shared);
                    } else {
                        for (int v : fv)
                            if (flag[v]) above.push_back(v);
                    }
                    // Midpoints can stand in for the real crossings: a line through inner points
                    // of the two edges leaves the same corners on each side wherever those points
                    // lie.
                    auto mid = [&](TableEdge e) {
                        const V3 a = g.verts[e.first], b = g.verts[e.second];
                        return V3{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
                    };
                    const V3 mp = mid(p), d = mid(q) - mp;
                    for (int v : above) {
                        // Positive when the vertex is left of the join seen from outside. On a
                        // face with normal (1, 0, 0), a join along (0, 1, 0) and a vertex towards
                        // (0, 0, 1) give 1, and a polygon running that way has its normal pointing
                        // up to that vertex. The tetrahedron's polygons face the other way, hence
                        // the sign change.
                        const double side = dot(cross(d, g.verts[v] - mp), g.normals[face]);
                        EXPECT_GT(s.normal_to_above ? side : -side, 0)
                            << "join " << p.first << "-" << p.second << " -> " << q.first << "-"
                            << q.second << " runs the wrong way round vertex " << v;
                    }
                }
                // An edge's two joins cross its two faces.
                for (size_t i = 0; i < m; ++i) EXPECT_NE(join_face[i], join_face[(i + m - 1) % m]);
            }
        }
    }
}

// The expected totals can be derived. A cell with n vertices has 2^n - 2 rows with crossings, and
// each edge is crossed in half of all cases: the hexahedron's 12 edges times 128 give 1536, the
// prism's 9 times 32 give 288, the pyramid's 8 times 16 give 128 and the tetrahedron's 6 times 8
// give 48.
TEST(SliceTables, SizesAndPolygonCounts) {
    struct Case {
        const slice_cell_type* type;
        int rows, edges, polys, most_edges, most_polys, most_tris;
    } cases[] = {
        {&kt_kernels::kSliceHex, 254, 1536, 358, 12, 4, 5},
        {&kt_kernels::kSlicePrism, 62, 288, 74, 7, 2, 4},
        {&kt_kernels::kSlicePyr, 30, 128, 32, 6, 2, 4},
        {&kt_kernels::kSliceTet, 14, 48, 14, 4, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->name);
        int rows = 0, edges = 0, polys = 0, most_edges = 0, most_polys = 0, most_tris = 0;
        for (int k = 0; k < c.type->ncases; ++k) {
            const slice_case_row& r = c.type->rows[k];
            rows += r.nedges > 0;
            edges += r.nedges;
            polys += r.npolys;
            most_edges = std::max<int>(most_edges, r.nedges);
            most_polys = std::max<int>(most_polys, r.npolys);
            most_tris = std::max<int>(most_tris, c.type->tris[k].ntris);
            int tris = 0;
            // A polygon of n corners splits into n - 2 triangles, so a single heptagon needs 5
            // while four separate triangles need 4. That is why the largest triangle count need
            // not come from the row with the most polygons.
            for (int p = 0; p < r.npolys; ++p) tris += r.poly_size[p] - 2;
            EXPECT_EQ(c.type->tris[k].ntris, tris) << "case " << k;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(edges, c.edges);
        EXPECT_EQ(polys, c.polys);
        EXPECT_EQ(most_edges, c.most_edges);
        EXPECT_EQ(most_polys, c.most_polys);
        EXPECT_EQ(most_tris, c.most_tris);
    }

    // The hexahedron's polygons by size and its rows by polygon count.
    std::map<int, int> sizes, per_row;
    // Cases 0 and 255 are skipped, as they would add an entry for zero polygons to per_row. The
    // two maps agree with the totals above: 144 + 66 + 72 + 52 + 24 and 162 + 2 * 82 + 3 * 8 + 4 *
    // 2 both make 358.
    for (int k = 1; k < 255; ++k) {
        const slice_case_row& r = slice_table_hex[k];
        ++per_row[r.npolys];
        for (int p = 0; p < r.npolys; ++p) ++sizes[r.poly_size[p]];
    }
    EXPECT_EQ(sizes, (std::map<int, int>{{3, 144}, {4, 66}, {5, 72}, {6, 52}, {7, 24}}));
    EXPECT_EQ(per_row, (std::map<int, int>{{1, 162}, {2, 82}, {3, 8}, {4, 2}}));
    // 105 has bits 0, 3, 5 and 6 set, which are vertices 0, 5, 2 and 7: no two share an edge, so
    // each is cut off by its own triangle. 150 is the complement, 255 - 105, with the other four
    // vertices above.
    EXPECT_EQ(slice_table_hex[105].npolys, 4);
    EXPECT_EQ(slice_table_hex[150].npolys, 4);
}

// A row's polygons with each polygon started at its smallest edge, in sorted order: rows that
// differ only in where polygons start and in their order compare equal.
std::vector<std::vector<TableEdge>> canonical(std::vector<std::vector<TableEdge>> polys) {
    // Rotating keeps the cyclic order, so a polygon that runs the other way round still compares
    // unequal. Prism row 1 stays 2-5, 4-5, 3-5, while row 62 becomes 2-5, 3-5, 4-5.
    for (auto& p : polys) std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
    std::sort(polys.begin(), polys.end());
    return polys;
}

std::vector<std::vector<TableEdge>> parse(const std::string& edges, std::vector<int> sizes) {
    std::vector<TableEdge> all;
    // Each edge takes three characters with one-digit vertices, plus a space. The bound lets the
    // last edge end the string without a space: "2-5 4-5 3-5" has 11 characters and is read at 0,
    // 4 and 8.
    for (size_t i = 0; i + 3 <= edges.size(); i += 4)
        all.push_back(edge(edges[i] - '0', edges[i + 2] - '0'));
    std::vector<std::vector<TableEdge>> polys;
    size_t next = 0;
    // The sizes must not add up to more than the edges parsed, or the range would run past the end
    // of the list.
    for (int s : sizes) {
        polys.emplace_back(all.begin() + next, all.begin() + next + s);
        next += s;
    }
    return polys;
}

TEST(SliceTables, PublishedRowsUpToWherePolygonsStart) {
    struct Case {
        const slice_case_row* table;
        int c;
        const char* edges;
        std::vector<int> sizes;
    } cases[] = {
        {slice_table_prism, 1, "2-5 4-5 3-5", {3}},
        {slice_table_prism, 4, "0-1 0-2 0-3", {3}},
        {slice_table_prism, 5, "2-5 4-5 3-5 0-1 0-2 0-3", {3, 3}},
        {slice_table_prism, 21, "2-5 4-5 3-5 1-4 1-2 0-2 0-3", {3, 4}},
        {slice_table_prism, 27, "1-4 4-5 3-4 0-3 0-2 0-1", {6}},
        {slice_table_prism, 62, "4-5 2-5 3-5", {3}},
        {slice_table_hex, 1, "0-1 0-3 0-4", {3}},
        {slice_table_hex, 3, "1-2 0-3 0-4 1-5", {4}},
        {slice_table_hex, 15, "1-2 0-3 4-7 5-6", {4}},
        {slice_table_hex, 33, "0-1 0-3 0-4 2-3 1-2 2-6", {3, 3}},
        {slice_table_hex, 51, "1-5 2-6 3-7 0-4", {4}},
        {slice_table_hex, 61, "0-1 1-2 2-6 3-7 4-7 5-6 1-5", {7}},
        {slice_table_hex, 105, "0-1 0-3 0-4 2-3 1-2 2-6 5-6 1-5 4-5 6-7 4-7 3-7", {3, 3, 3, 3}},
        {slice_table_hex, 165, "0-1 0-3 4-7 4-5 2-3 1-2 5-6 6-7", {4, 4}},
        {slice_table_hex, 254, "0-3 0-1 0-4", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table == slice_table_hex ? "hex " : "prism ") +
                     std::to_string(c.c));
        EXPECT_EQ(canonical(polygons(c.table[c.c])), canonical(parse(c.edges, c.sizes)));
    }
}

// Twice the signed area of a triangle of a regular polygon's corners.
double area2(int k, int a, int b, int c) {
    // Corner i sits at angle 2 * pi * i / k on the unit circle, so rising corner numbers run
    // counter-clockwise and give a positive area.
    auto p = [k](int i) {
        const double t = 2 * 3.141592653589793 * i / k;
        return std::array<double, 2>{std::cos(t), std::sin(t)};
    };
    const auto A = p(a), B = p(b), C = p(c);
    return (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]);
}

TEST(SliceTables, PolygonSplitsTileTheirPolygonFacingOneWay) {
    for (bool tet : {false, true}) {
        // Entries are looked up by polygon size, so split[k] describes the k-sided polygon. The
        // tet table's triangles run clockwise in corner order, and the signs below are turned for
        // it.
        const poly_split_entry* split = tet ? poly_split_tet : poly_split_hex;
        for (int k = 3; k <= (tet ? 6 : 7); ++k) {
            SCOPED_TRACE(std::string(tet ? "tet " : "hex ") + std::to_string(k));
            ASSERT_EQ(split[k].ntris, k - 2);
            double sum = 0;
            for (int t = 0; t < split[k].ntris; ++t) {
                const double a =
                    area2(k, split[k].tri[t][0], split[k].tri[t][1], split[k].tri[t][2]);
                EXPECT_GT(tet ? -a : a, 0) << "triangle " << t;
                sum += a;
            }
            double whole = 0;
            // The fan from corner 0 gives the reference area. For k = 4 it is two triangles of
            // doubled area 2, so 4 in all, and a split that leaves a part uncovered falls short of
            // it.
            for (int i = 1; i + 1 < k; ++i) whole += area2(k, 0, i, i + 1);
            EXPECT_NEAR(tet ? -sum : sum, whole, 1e-12);
        }
    }
}

TEST(IsolineTables, RowsCrossExactlyTheChangingEdgesAndSaddlesCutOffVertices1And3) {
    for (const isoline_case_table* t : {&isoline_table_tri, &isoline_table_quad}) {
        // A triangle has three bits, so its last case is 7; any other table is taken as the
        // quadrilateral's.
        const int nv = t->max_case == 7 ? 3 : 4;
        SCOPED_TRACE(nv == 3 ? "tri" : "quad");
        for (int c = 1; c < t->max_case; ++c) {
            SCOPED_TRACE("case " + std::to_string(c));
            // The row is read at the reduced case r, while the expected crossings come from the
            // full case c, so the reduction is checked along with the table.
            const int r = kt_kernels::isoline_reduce_case(*t, c);
            std::multiset<TableEdge> listed, crossed;
            for (int e = 0; e < t->nedges[r]; ++e)
                listed.insert(
                    edge(t->edge_a[t->edge_start[r] + e], t->edge_b[t->edge_start[r] + e]));
            // Here bit v is simply vertex v, unlike in the slice tables, and the cell's edges join
            // each vertex to the next one round.
            for (int v = 0; v < nv; ++v) {
                const int w = (v + 1) % nv;
                if (((c >> v) & 1) != ((c >> w) & 1)) crossed.insert(edge(v, w));
            }
            ASSERT_EQ(listed, crossed);
            ASSERT_EQ(t->nsegs[r] * 2, t->nedges[r]);
            // 5 sets bits 0 and 2, and 10 sets bits 1 and 3. In both cases all four edges are
            // crossed, so the edge check above cannot tell which pairs are joined.
            if (nv == 4 && (c == 5 || c == 10)) {
                // Each segment joins the two edges round vertex 1 or round vertex 3.
                std::set<int> corners;
                // Segment s takes entries 2 * s and 2 * s + 1 of the row. Opposite edges share no
                // vertex and would add nothing, so reaching {1, 3} takes one segment from 0-1 to
                // 1-2 and one from 2-3 to 0-3.
                for (int s = 0; s < 2; ++s) {
                    const int i = t->edge_start[r] + 2 * s;
                    const TableEdge p = edge(t->edge_a[i], t->edge_b[i]);
                    const TableEdge q = edge(t->edge_a[i + 1], t->edge_b[i + 1]);
                    for (int v : {p.first, p.second})
                        if (v == q.first || v == q.second) corners.insert(v);
                }
                EXPECT_EQ(corners, (std::set<int>{1, 3}));
            }
        }
    }
}

}  // namespace
