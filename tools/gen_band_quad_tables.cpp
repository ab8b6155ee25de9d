// Writes the band case tables of the quadrilateral as C++ arrays to standard output; the output
// is checked in as src/kernels/band_quad_tables.inc, included by src/kernels/band_quad_tables.cpp.
//
//     gen_band_quad_tables > src/kernels/band_quad_tables.inc
//
// Two tables:
// - single-cut segments: for each case of the quadrilateral cut table (bit v set when vertex v
//   is kept), the pieces of the level line inside the cell, each a pair of new nodes in the cut
//   table's own numbering, running with the kept vertices on their left. Built by rule from the
//   cut table: two new nodes make one segment; four (kept vertices on one diagonal) make two,
//   edge 01 with edge 12 and edge 23 with edge 30, so that the corners at V1 and V3 are cut off
//   just as the cut table's triangles do.
// - the band table, for a cell that crosses both levels: per (A, L) pair, A the mask of
//   vertices above the upper level and L of those at or above the lower level. Numbered by rule
//   (pairs with A != 0, A within L and L != 15, in increasing A then L). The band polygons, their
//   diagonals and the upper segments are fixed below as text; the new nodes (lower level first,
//   each level in edge order 01, 12, 23, 30), the triangles (the faces of polygon plus
//   diagonals, counter-clockwise) and the lower segments (earlier edge to later edge) are derived.
//
// Row text: "case|states V0..V3|polygons ';'-separated|diagonals|upper segments", a node written
// V0..V3, Lab or Uab (the lower or upper level's node on edge ab), a segment "X>Y".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "src/kernels/cut_tables.h"

namespace {

// clang-format off
const char* const kBandRows[] = {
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

constexpr int kCases = 52;  // 0 and 51 empty
constexpr int kEdgeA[4] = {0, 1, 2, 0};  // edge e joins kEdgeA[e] and kEdgeB[e]: 01 12 23 30
constexpr int kEdgeB[4] = {1, 2, 3, 3};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "gen_band_quad_tables: %s\n", why.c_str());
    std::exit(1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A node of a case: vertex 0..3, or a new node on edge e (0..3) at level lvl (0 lower, 1 upper).
struct Node {
    bool is_new;
    int v;  // vertex, or edge
    int lvl;
    bool operator==(const Node&) const = default;
};

int edge_of(const std::string& ab) {
    for (int e = 0; e < 4; ++e) {
        const std::string x = std::to_string(kEdgeA[e]) + std::to_string(kEdgeB[e]);
        const std::string y = std::to_string(kEdgeB[e]) + std::to_string(kEdgeA[e]);
        if (ab == x || ab == y) return e;
    }
    fail("no edge " + ab);
}

Node parse_node(const std::string& w) {
    if (w.size() == 2 && w[0] == 'V') return {false, w[1] - '0', 0};
    if (w.size() == 3 && (w[0] == 'L' || w[0] == 'U')) return {true, edge_of(w.substr(1)), w[0] == 'U'};
    fail("bad node " + w);
}

template <typename T>
void write_array(const char* ctype, const std::string& name, const std::vector<T>& v) {
    std::printf("constexpr %s %s[] = {", ctype, name.c_str());
    for (size_t i = 0; i < v.size(); ++i)
        std::printf("%s%d,", i % 16 == 0 ? "\n    " : " ", static_cast<int>(v[i]));
    std::printf("\n};\n");
}

// Index of the new node (edge, level) within a case's new-node list.
int index_of(const std::vector<Node>& nodes, const Node& n) {
    for (size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k] == n) return static_cast<int>(k);
    fail("node not among the case's new nodes");
}

// The level line's pieces between crossed edges (given in edge order): two crossings make one
// piece, four make the pieces 01-12 and 23-30.
std::vector<std::pair<int, int>> pair_crossings(const std::vector<int>& edges) {
    if (edges.size() == 2) return {{edges[0], edges[1]}};
    if (edges.size() == 4) return {{0, 1}, {2, 3}};
    if (edges.empty()) return {};
    fail("odd number of crossings");
}

void single_cut_segments() {
    std::vector<int32_t> count, first;
    std::vector<uint8_t> nodes;
    for (int c = 0; c < 16; ++c) {
        count.push_back(0);
        first.push_back(static_cast<int32_t>(nodes.size()));
        if (c == 0 || c == 15) continue;
        // New node of the cut table on each crossed edge.
        int on_edge[4] = {-1, -1, -1, -1};
        const int32_t e0 = cut_table_quad.edge_first[c];
        for (int j = 0; j < cut_table_quad.nnew[c]; ++j) {
            const int a = cut_table_quad.edge_lo[e0 + j], b = cut_table_quad.edge_hi[e0 + j];
            on_edge[edge_of(std::to_string(a) + std::to_string(b))] = j;
        }
        std::vector<int> crossed;
        for (int e = 0; e < 4; ++e)
            if (((c >> kEdgeA[e]) & 1) != ((c >> kEdgeB[e]) & 1)) {
                if (on_edge[e] < 0) fail("cut table lacks a crossed edge");
                crossed.push_back(e);
            }
        for (auto [p, q] : pair_crossings(crossed)) {
            // With the kept part on the left, a piece starts on the edge whose first vertex
            // counter-clockwise is the kept one.
            const auto first_vertex = [](int e) { return e == 3 ? 3 : kEdgeA[e]; };
            const bool p_first = ((c >> first_vertex(p)) & 1) != 0;
            const int from = p_first ? p : q, to = p_first ? q : p;
            nodes.push_back(static_cast<uint8_t>(on_edge[from]));
            nodes.push_back(static_cast<uint8_t>(on_edge[to]));
            ++count.back();
        }
    }
    write_array("int32_t", "k_band_quad_seg_count", count);
    write_array("int32_t", "k_band_quad_seg_first", first);
    write_array("uint8_t", "k_band_quad_seg_nodes", nodes);
}

void band_table() {
    // Case map by rule.
    std::vector<int32_t> map(256, -1);
    int number = 0;
    int a_of[kCases] = {}, l_of[kCases] = {};
    for (int a = 1; a < 16; ++a)
        for (int l = 0; l < 15; ++l)
            if ((a & l) == a) {
                map[static_cast<size_t>(a * 16 + l)] = ++number;
                a_of[number] = a;
                l_of[number] = l;
            }
    if (number != 50) fail("case map does not hold 50 cases");

    std::vector<int32_t> nnew, ncells, nlower, nupper, new_first, cell_first, node_first,
        lower_first, upper_first;
    std::vector<uint8_t> new_a, new_b, new_level, cell_type, cell_nnodes, node_ref, node_is_new,
        lower_seg, upper_seg;
    const auto push_case = [&] {
        new_first.push_back(static_cast<int32_t>(new_a.size()));
        cell_first.push_back(static_cast<int32_t>(cell_type.size()));
        node_first.push_back(static_cast<int32_t>(node_ref.size()));
        lower_first.push_back(static_cast<int32_t>(lower_seg.size()));
        upper_first.push_back(static_cast<int32_t>(upper_seg.size()));
    };
    for (int c = 0; c < kCases; ++c) {
        push_case();
        if (c == 0 || c == kCases - 1) {
            for (auto* v : {&nnew, &ncells, &nlower, &nupper}) v->push_back(0);
            continue;
        }
        const std::vector<std::string> f = split(kBandRows[c - 1], '|');
        if (f.size() != 5 || std::stoi(f[0]) != c) fail("row " + std::to_string(c) + " malformed");
        // The states must be those of the case map's pair.
        int a = 0, l = 0;
        for (int v = 0; v < 4; ++v) {
            const char s = f[1][static_cast<size_t>(v)];
            if (s == 'A') a |= 1 << v;
            if (s == 'A' || s == 'I') l |= 1 << v;
        }
        if (a != a_of[c] || l != l_of[c]) fail("row " + f[0] + ": states do not match its case");
        // New nodes by rule: lower-level crossings, then upper-level ones, in edge order.
        std::vector<Node> nodes;
        std::vector<int> lower_edges, upper_edges;
        for (int lvl = 0; lvl < 2; ++lvl)
            for (int e = 0; e < 4; ++e) {
                const int mask = lvl == 0 ? l : a;
                if (((mask >> kEdgeA[e]) & 1) != ((mask >> kEdgeB[e]) & 1)) {
                    nodes.push_back({true, e, lvl});
                    (lvl == 0 ? lower_edges : upper_edges).push_back(e);
                }
            }
        for (const Node& n : nodes) {
            // The end on the below side first for a lower node, the inside side for an upper one.
            int p = kEdgeA[n.v], q = kEdgeB[n.v];
            const int mask = n.lvl == 0 ? l : a;
            if ((mask >> p) & 1) std::swap(p, q);
            new_a.push_back(static_cast<uint8_t>(p));
            new_b.push_back(static_cast<uint8_t>(q));
            new_level.push_back(static_cast<uint8_t>(n.lvl));
        }
        nnew.push_back(static_cast<int32_t>(nodes.size()));
        // Polygons: every inside vertex and every new node exactly once.
        std::vector<std::vector<Node>> polys;
        std::vector<Node> all;
        for (const std::string& p : split(f[2], ';')) {
            polys.emplace_back();
            for (const std::string& w : words(p)) {
                polys.back().push_back(parse_node(w));
                all.push_back(polys.back().back());
            }
        }
        size_t expect = nodes.size();
        for (int v = 0; v < 4; ++v)
            if (((l >> v) & 1) && !((a >> v) & 1)) {
                ++expect;
                if (std::find(all.begin(), all.end(), Node{false, v, 0}) == all.end())
                    fail("row " + f[0] + ": inside vertex missing from the polygons");
            }
        for (const Node& n : nodes)
            if (std::find(all.begin(), all.end(), n) == all.end())
                fail("row " + f[0] + ": new node missing from the polygons");
        if (all.size() != expect) fail("row " + f[0] + ": polygon corners are not the case's nodes");
        // Diagonals; the triangles are the 3-cliques of polygon sides and diagonals, whose
        // corners are taken in polygon order (counter-clockwise).
        std::vector<std::pair<Node, Node>> diag;
        for (const std::string& d : words(f[3])) {
            const auto ends = split(d, '-');
            if (ends.size() != 2) fail("row " + f[0] + ": bad diagonal " + d);
            diag.emplace_back(parse_node(ends[0]), parse_node(ends[1]));
        }
        int32_t cells = 0;
        size_t ndiag_used = 0;
        for (const auto& poly : polys) {
            const int n = static_cast<int>(poly.size());
            const auto joined = [&](int x, int y) {
                if ((x + 1) % n == y || (y + 1) % n == x) return true;
                for (const auto& [p, q] : diag)
                    if ((p == poly[static_cast<size_t>(x)] && q == poly[static_cast<size_t>(y)]) ||
                        (q == poly[static_cast<size_t>(x)] && p == poly[static_cast<size_t>(y)]))
                        return true;
                return false;
            };
            int found = 0;
            for (int x = 0; x < n; ++x)
                for (int y = x + 1; y < n; ++y)
                    for (int z = y + 1; z < n; ++z)
                        if (joined(x, y) && joined(y, z) && joined(x, z)) {
                            cell_type.push_back(CUT_SLOT_TRI);
                            cell_nnodes.push_back(3);
                            for (int k : {x, y, z}) {
                                const Node& m = poly[static_cast<size_t>(k)];
                                node_is_new.push_back(m.is_new ? 1 : 0);
                                node_ref.push_back(
                                    static_cast<uint8_t>(m.is_new ? index_of(nodes, m) : m.v));
                            }
                            ++found;
                        }
            if (found != n - 2) fail("row " + f[0] + ": diagonals do not triangulate a polygon");
            for (const auto& [p, q] : diag)
                if (std::find(poly.begin(), poly.end(), p) != poly.end() &&
                    std::find(poly.begin(), poly.end(), q) != poly.end())
                    ++ndiag_used;
            cells += found;
        }
        if (ndiag_used != diag.size()) fail("row " + f[0] + ": a diagonal joins two polygons");
        ncells.push_back(cells);
        // Lower segments by rule; upper ones as the row gives them, checked against the rule's
        // pairing.
        const auto lower = pair_crossings(lower_edges);
        for (auto [p, q] : lower) {
            lower_seg.push_back(static_cast<uint8_t>(index_of(nodes, {true, p, 0})));
            lower_seg.push_back(static_cast<uint8_t>(index_of(nodes, {true, q, 0})));
        }
        nlower.push_back(static_cast<int32_t>(lower.size()));
        const auto upper = pair_crossings(upper_edges);
        const auto segs = words(f[4]);
        if (segs.size() != upper.size()) fail("row " + f[0] + ": wrong number of upper segments");
        for (const std::string& s : segs) {
            const auto ends = split(s, '>');
            const Node p = parse_node(ends.at(0)), q = parse_node(ends.at(1));
            if (!p.is_new || !q.is_new || p.lvl != 1 || q.lvl != 1)
                fail("row " + f[0] + ": an upper segment not between upper nodes");
            const auto pr = std::make_pair(std::min(p.v, q.v), std::max(p.v, q.v));
            if (std::find(upper.begin(), upper.end(), pr) == upper.end())
                fail("row " + f[0] + ": upper segment " + s + " pairs the wrong nodes");
            upper_seg.push_back(static_cast<uint8_t>(index_of(nodes, p)));
            upper_seg.push_back(static_cast<uint8_t>(index_of(nodes, q)));
        }
        nupper.push_back(static_cast<int32_t>(segs.size()));
    }
    write_array("int32_t", "k_band_quad_case_map", map);
    write_array("int32_t", "k_band_quad_nnew", nnew);
    write_array("int32_t", "k_band_quad_ncells", ncells);
    write_array("int32_t", "k_band_quad_nlower", nlower);
    write_array("int32_t", "k_band_quad_nupper", nupper);
    write_array("int32_t", "k_band_quad_new_first", new_first);
    write_array("int32_t", "k_band_quad_cell_first", cell_first);
    write_array("int32_t", "k_band_quad_node_first", node_first);
    write_array("int32_t", "k_band_quad_lower_first", lower_first);
    write_array("int32_t", "k_band_quad_upper_first", upper_first);
    write_array("uint8_t", "k_band_quad_new_a", new_a);
    write_array("uint8_t", "k_band_quad_new_b", new_b);
    write_array("uint8_t", "k_band_quad_new_level", new_level);
    write_array("uint8_t", "k_band_quad_cell_type", cell_type);
    write_array("uint8_t", "k_band_quad_cell_nnodes", cell_nnodes);
    write_array("uint8_t", "k_band_quad_node_ref", node_ref);
    write_array("uint8_t", "k_band_quad_node_is_new", node_is_new);
    write_array("uint8_t", "k_band_quad_lower_seg", lower_seg);
    write_array("uint8_t", "k_band_quad_upper_seg", upper_seg);
}

}  // namespace

int main() {
    std::printf("// Written by tools/gen_band_quad_tables.cpp; change the generator, not this file.\n");
    single_cut_segments();
    band_table();
    return 0;
}
