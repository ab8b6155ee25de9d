// Writes the band case tables of the quadrilateral and the triangle (the cells of a surface band
// crossed by both levels) and the segment tables of a single cut, as C++ arrays on standard
// output: src/kernels/contour_band_tables.inc, included by src/kernels/contour_band_tables.cpp.
//
//     gen_band_tables > contour_band_tables.inc
//
// The rows of the band cases are fixed below as text; the case map is built by its rule: the
// index U * 2^n + L (U the vertices above the upper level, L those at or above the lower one)
// of every pair with U not empty, U inside L and L not every vertex is numbered 1, 2, ... in
// increasing order; every other entry is -1. The generator checks that row k carries exactly the
// vertex sets of the k-th index, that every new node lies on an edge that its level crosses, and
// that every triangle and segment names nodes of its case.
//
// Row text: the case number; the vertices above; the vertices at or above; the new nodes, each
// "a-b lo" or "a-b up"; the triangles, separated by ';', a node written Vk for vertex k or Nj for
// new node j; the segments on the lower level; the segments on the upper level.
//
// Single-cut segments join the two new nodes of the cut case's level line with the kept vertices
// on their left: odd cases run N0-N1, even cases N1-N0, and the two saddle cases of the
// quadrilateral (5 and 10) add the second piece N2-N3 (case 5) or N3-N2 (case 10).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int number;
    const char* above;
    const char* at_or_above;
    const char* nodes;
    const char* tris;
    const char* lower;
    const char* upper;
};

// clang-format off
// case, above, at or above, new nodes, triangles, lower segments, upper segments
const Row kQuadRows[] = {
    {1, "0", "0", "0-1 lo, 0-3 lo, 0-3 up, 0-1 up", "N1 N3 N0; N1 N2 N3", "N0-N1", "N2-N3"},
    {2, "0", "0,1", "1-2 lo, 0-3 lo, 0-1 up, 0-3 up", "N0 N2 V1; N1 N2 N0; N1 N3 N2", "N0-N1", "N2-N3"},
    {3, "0", "0,2", "0-1 lo, 1-2 lo, 2-3 lo, 0-3 lo, 0-1 up, 0-3 up", "N2 N1 V2; N4 N0 N1; N2 N4 N1; N5 N4 N2; N3 N5 N2", "N0-N1, N2-N3", "N4-N5"},
    {4, "0", "0,1,2", "2-3 lo, 0-3 lo, 0-1 up, 0-3 up", "V2 N2 V1; N0 N2 V2; N1 N3 N2; N1 N2 N0", "N0-N1", "N2-N3"},
    {5, "0", "0,3", "0-1 lo, 2-3 lo, 0-3 up, 0-1 up", "N1 N2 N0; N2 N3 N0; V3 N2 N1", "N0-N1", "N2-N3"},
    {6, "0", "0,1,3", "1-2 lo, 2-3 lo, 0-1 up, 0-3 up", "N0 N2 V1; N1 N2 N0; N3 N2 N1; V3 N3 N1", "N0-N1", "N2-N3"},
    {7, "0", "0,2,3", "0-1 lo, 1-2 lo, 0-3 up, 0-1 up", "V2 N2 N1; N2 N0 N1; V3 N2 V2; N2 N3 N0", "N0-N1", "N2-N3"},
    {8, "1", "1", "0-1 lo, 1-2 lo, 0-1 up, 1-2 up", "N1 N2 N3; N0 N2 N1", "N0-N1", "N2-N3"},
    {9, "1", "0,1", "1-2 lo, 0-3 lo, 0-1 up, 1-2 up", "N0 N2 N3; N1 N2 N0; N1 V0 N2", "N0-N1", "N2-N3"},
    {10, "1", "1,2", "0-1 lo, 2-3 lo, 1-2 up, 0-1 up", "V2 N1 N2; N0 N3 N2; N1 N0 N2", "N0-N1", "N2-N3"},
    {11, "1", "0,1,2", "2-3 lo, 0-3 lo, 0-1 up, 1-2 up", "V2 N0 N3; N0 N2 N3; N1 N2 N0; N1 V0 N2", "N0-N1", "N2-N3"},
    {12, "1", "1,3", "0-1 lo, 1-2 lo, 2-3 lo, 0-3 lo, 0-1 up, 1-2 up", "V3 N3 N2; N0 N5 N1; N0 N4 N5", "N0-N1, N2-N3", "N4-N5"},
    {13, "1", "0,1,3", "1-2 lo, 2-3 lo, 0-1 up, 1-2 up", "N0 N2 N3; N1 N2 N0; V3 V0 N2; V3 N2 N1", "N0-N1", "N2-N3"},
    {14, "1", "1,2,3", "0-1 lo, 0-3 lo, 1-2 up, 0-1 up", "V3 N2 V2; V3 N1 N2; N1 N3 N2; N1 N0 N3", "N0-N1", "N2-N3"},
    {15, "0,1", "0,1", "1-2 lo, 0-3 lo, 1-2 up, 0-3 up", "N1 N2 N0; N1 N3 N2", "N0-N1", "N2-N3"},
    {16, "0,1", "0,1,2", "2-3 lo, 0-3 lo, 1-2 up, 0-3 up", "N0 N2 V2; N0 N3 N2; N1 N3 N0", "N0-N1", "N2-N3"},
    {17, "0,1", "0,1,3", "1-2 lo, 2-3 lo, 0-3 up, 1-2 up", "N0 N1 N3; N1 N2 N3; V3 N2 N1", "N0-N1", "N2-N3"},
    {18, "2", "2", "1-2 lo, 2-3 lo, 1-2 up, 2-3 up", "N2 N1 N0; N3 N1 N2", "N0-N1", "N2-N3"},
    {19, "2", "0,2", "0-1 lo, 1-2 lo, 2-3 lo, 0-3 lo, 1-2 up, 2-3 up", "N4 N0 N1; N5 N0 N4; N3 N0 N5; N2 N3 N5; N3 V0 N0", "N0-N1, N2-N3", "N4-N5"},
    {20, "2", "1,2", "0-1 lo, 2-3 lo, 1-2 up, 2-3 up", "N2 N0 V1; N1 N0 N2; N3 N1 N2", "N0-N1", "N2-N3"},
    {21, "2", "0,1,2", "2-3 lo, 0-3 lo, 1-2 up, 2-3 up", "N2 V0 V1; N1 V0 N2; N3 N1 N2; N0 N1 N3", "N0-N1", "N2-N3"},
    {22, "2", "2,3", "1-2 lo, 0-3 lo, 2-3 up, 1-2 up", "N2 N0 N3; N2 N1 N0; V3 N1 N2", "N0-N1", "N2-N3"},
    {23, "2", "0,2,3", "0-1 lo, 1-2 lo, 2-3 up, 1-2 up", "N3 N0 N1; N2 N0 N3; V3 V0 N2; N2 V0 N0", "N0-N1", "N2-N3"},
    {24, "2", "1,2,3", "0-1 lo, 0-3 lo, 1-2 up, 2-3 up", "N2 N0 V1; N3 N0 N2; N3 N1 N0; V3 N1 N3", "N0-N1", "N2-N3"},
    {25, "0,2", "0,2", "0-1 lo, 1-2 lo, 2-3 lo, 0-3 lo, 0-1 up, 1-2 up, 2-3 up, 0-3 up", "N5 N0 N1; N5 N4 N0; N2 N3 N7; N2 N7 N6", "N0-N1, N2-N3", "N4-N5, N6-N7"},
    {26, "0,2", "0,1,2", "2-3 lo, 0-3 lo, 0-1 up, 1-2 up, 2-3 up, 0-3 up", "V1 N3 N2; N0 N1 N5; N0 N5 N4", "N0-N1", "N2-N3, N4-N5"},
    {27, "0,2", "0,2,3", "0-1 lo, 1-2 lo, 2-3 up, 0-3 up, 0-1 up, 1-2 up", "V3 N3 N2; N0 N1 N5; N0 N5 N4", "N0-N1", "N2-N3, N4-N5"},
    {28, "1,2", "1,2", "0-1 lo, 2-3 lo, 2-3 up, 0-1 up", "N1 N3 N2; N1 N0 N3", "N0-N1", "N2-N3"},
    {29, "1,2", "0,1,2", "2-3 lo, 0-3 lo, 0-1 up, 2-3 up", "N0 N1 N3; N1 N2 N3; N1 V0 N2", "N0-N1", "N2-N3"},
    {30, "1,2", "1,2,3", "0-1 lo, 0-3 lo, 2-3 up, 0-1 up", "N1 N0 N3; N2 N1 N3; V3 N1 N2", "N0-N1", "N2-N3"},
    {31, "0,1,2", "0,1,2", "2-3 lo, 0-3 lo, 2-3 up, 0-3 up", "N0 N3 N2; N1 N3 N0", "N0-N1", "N2-N3"},
    {32, "3", "3", "2-3 lo, 0-3 lo, 0-3 up, 2-3 up", "N3 N1 N0; N2 N1 N3", "N0-N1", "N2-N3"},
    {33, "3", "0,3", "0-1 lo, 2-3 lo, 0-3 up, 2-3 up", "N2 N0 N1; N3 N2 N1; N2 V0 N0", "N0-N1", "N2-N3"},
    {34, "3", "1,3", "0-1 lo, 1-2 lo, 2-3 lo, 0-3 lo, 0-3 up, 2-3 up", "V1 N1 N0; N3 N2 N5; N3 N5 N4", "N0-N1, N2-N3", "N4-N5"},
    {35, "3", "0,1,3", "1-2 lo, 2-3 lo, 0-3 up, 2-3 up", "N0 V0 V1; N2 V0 N0; N1 N2 N0; N3 N2 N1", "N0-N1", "N2-N3"},
    {36, "3", "2,3", "1-2 lo, 0-3 lo, 2-3 up, 0-3 up", "N2 N0 V2; N2 N1 N0; N3 N1 N2", "N0-N1", "N2-N3"},
    {37, "3", "0,2,3", "0-1 lo, 1-2 lo, 2-3 up, 0-3 up", "V2 N2 N1; N2 N0 N1; N2 N3 N0; N3 V0 N0", "N0-N1", "N2-N3"},
    {38, "3", "1,2,3", "0-1 lo, 0-3 lo, 2-3 up, 0-3 up", "V2 N0 V1; N2 N0 V2; N3 N1 N2; N2 N1 N0", "N0-N1", "N2-N3"},
    {39, "0,3", "0,3", "0-1 lo, 2-3 lo, 0-1 up, 2-3 up", "N1 N2 N0; N3 N2 N1", "N0-N1", "N2-N3"},
    {40, "0,3", "0,1,3", "1-2 lo, 2-3 lo, 0-1 up, 2-3 up", "N0 N2 V1; N1 N3 N0; N3 N2 N0", "N0-N1", "N2-N3"},
    {41, "0,3", "0,2,3", "0-1 lo, 1-2 lo, 2-3 up, 0-1 up", "N2 N1 V2; N3 N0 N1; N2 N3 N1", "N0-N1", "N2-N3"},
    {42, "1,3", "1,3", "0-1 lo, 1-2 lo, 2-3 lo, 0-3 lo, 0-3 up, 0-1 up, 1-2 up, 2-3 up", "N0 N5 N6; N0 N6 N1; N2 N4 N3; N2 N7 N4", "N0-N1, N2-N3", "N4-N7, N5-N6"},
    {43, "1,3", "0,1,3", "1-2 lo, 2-3 lo, 0-1 up, 0-3 up, 1-2 up, 2-3 up", "N1 N2 N0; N2 N4 N0; N3 N2 N1; N5 N3 N1; N3 V0 N2", "N0-N1", "N2-N4, N3-N5"},
    {44, "1,3", "1,2,3", "0-1 lo, 0-3 lo, 1-2 up, 2-3 up, 0-3 up, 0-1 up", "V2 N3 N2; N0 N5 N2; N3 N0 N2; N1 N0 N3; N4 N1 N3", "N0-N1", "N2-N5, N3-N4"},
    {45, "0,1,3", "0,1,3", "1-2 lo, 2-3 lo, 1-2 up, 2-3 up", "N1 N2 N0; N1 N3 N2", "N0-N1", "N2-N3"},
    {46, "2,3", "2,3", "1-2 lo, 0-3 lo, 0-3 up, 1-2 up", "N2 N0 N3; N2 N1 N0", "N0-N1", "N2-N3"},
    {47, "2,3", "0,2,3", "0-1 lo, 1-2 lo, 0-3 up, 1-2 up", "N3 N0 N1; N2 N0 N3; N2 V0 N0", "N0-N1", "N2-N3"},
    {48, "2,3", "1,2,3", "0-1 lo, 0-3 lo, 1-2 up, 0-3 up", "N2 N0 V1; N3 N0 N2; N3 N1 N0", "N0-N1", "N2-N3"},
    {49, "0,2,3", "0,2,3", "0-1 lo, 1-2 lo, 0-1 up, 1-2 up", "N2 N1 N3; N2 N0 N1", "N0-N1", "N2-N3"},
    {50, "1,2,3", "1,2,3", "0-1 lo, 0-3 lo, 0-3 up, 0-1 up", "N2 N0 N3; N2 N1 N0", "N0-N1", "N2-N3"},
};
// case, above, at or above, new nodes, triangles, lower segments, upper segments
const Row kTriRows[] = {
    {1, "0", "0", "0-1 lo, 0-2 lo, 0-2 up, 0-1 up", "N1 N3 N0; N1 N2 N3", "N0-N1", "N2-N3"},
    {2, "0", "0,1", "1-2 lo, 0-2 lo, 0-1 up, 0-2 up", "N0 N2 V1; N1 N3 N0; N0 N3 N2", "N0-N1", "N2-N3"},
    {3, "0", "0,2", "0-1 lo, 1-2 lo, 0-1 up, 0-2 up", "N1 N2 N0; N3 N2 N1; V2 N3 N1", "N0-N1", "N2-N3"},
    {4, "1", "1", "0-1 lo, 1-2 lo, 0-1 up, 1-2 up", "N0 N2 N3; N1 N0 N3", "N0-N1", "N2-N3"},
    {5, "1", "0,1", "1-2 lo, 0-2 lo, 0-1 up, 1-2 up", "N0 N2 N3; N0 N1 N2; N1 V0 N2", "N0-N1", "N2-N3"},
    {6, "1", "1,2", "0-1 lo, 0-2 lo, 0-1 up, 1-2 up", "N3 N0 N2; N1 N0 N3; V2 N1 N3", "N0-N1", "N2-N3"},
    {7, "0,1", "0,1", "1-2 lo, 0-2 lo, 1-2 up, 0-2 up", "N0 N3 N2; N1 N3 N0", "N0-N1", "N2-N3"},
    {8, "2", "2", "1-2 lo, 0-2 lo, 0-2 up, 1-2 up", "N3 N1 N0; N2 N1 N3", "N0-N1", "N2-N3"},
    {9, "2", "0,2", "0-1 lo, 1-2 lo, 0-2 up, 1-2 up", "N3 N0 N1; N3 N2 N0; N2 V0 N0", "N0-N1", "N2-N3"},
    {10, "2", "1,2", "0-1 lo, 0-2 lo, 1-2 up, 0-2 up", "N2 N0 V1; N3 N1 N2; N1 N0 N2", "N0-N1", "N2-N3"},
    {11, "0,2", "0,2", "0-1 lo, 1-2 lo, 0-1 up, 1-2 up", "N1 N2 N0; N3 N2 N1", "N0-N1", "N2-N3"},
    {12, "1,2", "1,2", "0-1 lo, 0-2 lo, 0-1 up, 0-2 up", "N3 N0 N2; N3 N1 N0", "N0-N1", "N2-N3"},
};
// clang-format on

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "gen_band_tables: %s\n", what.c_str());
    std::exit(1);
}

int vertex_set(const char* text) {
    int mask = 0;
    for (const char* p = text; *p; ++p)
        if (*p >= '0' && *p <= '9') mask |= 1 << (*p - '0');
    return mask;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        const size_t a = part.find_first_not_of(' ');
        const size_t b = part.find_last_not_of(' ');
        if (a != std::string::npos) out.push_back(part.substr(a, b - a + 1));
    }
    return out;
}

struct Node {
    int a, b, level;
};

// "Vk" → k, "Nj" → kNewBase + j.
constexpr int kNewBase = 16;
int node_ref(const std::string& t, int nnew, const std::string& where) {
    if (t.size() < 2 || (t[0] != 'V' && t[0] != 'N')) fail("bad node " + t + " in " + where);
    const int k = std::atoi(t.c_str() + 1);
    if (t[0] == 'N') {
        if (k >= nnew) fail("new node " + t + " beyond the case in " + where);
        return kNewBase + k;
    }
    return k;
}

struct Table {
    std::vector<int> map, nnew, edge_first, ntri, tri_first, nseg[2], seg_first[2];
    std::vector<int> edge_a, edge_b, edge_level, tri_ref, seg[2];
};

Table build(const Row* rows, int nrows, int nv) {
    const int full = (1 << nv) - 1;
    Table t;
    t.map.assign(static_cast<size_t>((full + 1) * (full + 1)), -1);
    int number = 0;
    std::vector<int> index_of(static_cast<size_t>(nrows) + 1, -1);
    for (int U = 0; U <= full; ++U)
        for (int L = 0; L <= full; ++L)
            if (U != 0 && (U & ~L) == 0 && L != full) {
                t.map[static_cast<size_t>(U * (full + 1) + L)] = ++number;
                if (number <= nrows) index_of[static_cast<size_t>(number)] = U * (full + 1) + L;
            }
    if (number != nrows) fail("the case map and the rows disagree on the number of cases");
    // Case 0 is empty so that a case number indexes the per-case arrays.
    t.nnew.push_back(0);
    t.edge_first.push_back(0);
    t.ntri.push_back(0);
    t.tri_first.push_back(0);
    for (int l = 0; l < 2; ++l) {
        t.nseg[l].push_back(0);
        t.seg_first[l].push_back(0);
    }
    for (int r = 0; r < nrows; ++r) {
        const Row& row = rows[r];
        const std::string where = "case " + std::to_string(row.number);
        if (row.number != r + 1) fail("rows out of order at " + where);
        const int U = vertex_set(row.above), L = vertex_set(row.at_or_above);
        if (index_of[static_cast<size_t>(row.number)] != U * (full + 1) + L)
            fail("vertex sets do not match the case map in " + where);
        std::vector<Node> nodes;
        for (const std::string& n : split(row.nodes, ',')) {
            Node node{n[0] - '0', n[2] - '0', n.substr(4) == "up" ? 1 : 0};
            if (n.size() != 6 || n[1] != '-' || (n.substr(4) != "up" && n.substr(4) != "lo"))
                fail("bad new node " + n + " in " + where);
            // A lower node joins a vertex below the lower level to one at or above it; an upper
            // node one above the upper level to one not above it.
            const int m = node.level ? U : L;
            if (((m >> node.a) & 1) == ((m >> node.b) & 1))
                fail("new node " + n + " on an edge its level does not cross in " + where);
            nodes.push_back(node);
        }
        const int nnew = static_cast<int>(nodes.size());
        t.nnew.push_back(nnew);
        t.edge_first.push_back(static_cast<int>(t.edge_a.size()));
        for (const Node& n : nodes) {
            t.edge_a.push_back(n.a);
            t.edge_b.push_back(n.b);
            t.edge_level.push_back(n.level);
        }
        const std::vector<std::string> tris = split(row.tris, ';');
        t.ntri.push_back(static_cast<int>(tris.size()));
        t.tri_first.push_back(static_cast<int>(t.tri_ref.size() / 3));
        for (const std::string& tri : tris) {
            const std::vector<std::string> v = split(tri, ' ');
            if (v.size() != 3) fail("a triangle without three nodes in " + where);
            for (const std::string& s : v) {
                const int ref = node_ref(s, nnew, where);
                // A vertex in a triangle lies inside the band.
                if (ref < kNewBase && (!((L >> ref) & 1) || ((U >> ref) & 1)))
                    fail("vertex " + s + " outside the band in " + where);
                t.tri_ref.push_back(ref);
            }
        }
        const char* segs[2] = {row.lower, row.upper};
        for (int l = 0; l < 2; ++l) {
            const std::vector<std::string> list = split(segs[l], ',');
            t.nseg[l].push_back(static_cast<int>(list.size()));
            t.seg_first[l].push_back(static_cast<int>(t.seg[l].size() / 2));
            for (const std::string& s : list) {
                const size_t dash = s.find('-');
                if (dash == std::string::npos) fail("bad segment " + s + " in " + where);
                for (const std::string& e : {s.substr(0, dash), s.substr(dash + 1)}) {
                    const int ref = node_ref(e, nnew, where);
                    if (ref < kNewBase || nodes[static_cast<size_t>(ref - kNewBase)].level != l)
                        fail("segment " + s + " leaves its level in " + where);
                    t.seg[l].push_back(ref - kNewBase);
                }
            }
        }
    }
    return t;
}

void print(const char* type, const char* name, const std::vector<int>& v) {
    std::printf("const %s %s[] = {", type, name);
    for (size_t i = 0; i < v.size(); ++i) std::printf("%s%d,", i % 16 == 0 ? "\n    " : " ", v[i]);
    if (v.empty()) std::printf("0");
    std::printf("\n};\n");
}

void print_table(const char* cell, const Table& t) {
    const std::string p = std::string("k_") + cell + "_band_";
    print("int32_t", (p + "map").c_str(), t.map);
    print("uint8_t", (p + "nnew").c_str(), t.nnew);
    print("int32_t", (p + "edge_first").c_str(), t.edge_first);
    print("uint8_t", (p + "edge_a").c_str(), t.edge_a);
    print("uint8_t", (p + "edge_b").c_str(), t.edge_b);
    print("uint8_t", (p + "edge_level").c_str(), t.edge_level);
    print("uint8_t", (p + "ntri").c_str(), t.ntri);
    print("int32_t", (p + "tri_first").c_str(), t.tri_first);
    print("uint8_t", (p + "tri_ref").c_str(), t.tri_ref);
    const char* lv[2] = {"lower", "upper"};
    for (int l = 0; l < 2; ++l) {
        print("uint8_t", (p + "nseg_" + lv[l]).c_str(), t.nseg[l]);
        print("int32_t", (p + "seg_first_" + lv[l]).c_str(), t.seg_first[l]);
        print("uint8_t", (p + "seg_" + lv[l]).c_str(), t.seg[l]);
    }
}

void print_cut_segments(const char* cell, int nv) {
    const int full = (1 << nv) - 1;
    std::vector<int> nseg, first, pairs;
    for (int c = 0; c <= full; ++c) {
        first.push_back(static_cast<int>(pairs.size() / 2));
        if (c == 0 || c == full) {
            nseg.push_back(0);
            continue;
        }
        const bool odd = c % 2 == 1;
        pairs.push_back(odd ? 0 : 1);
        pairs.push_back(odd ? 1 : 0);
        int n = 1;
        if (nv == 4 && (c == 5 || c == 10)) {
            pairs.push_back(c == 5 ? 2 : 3);
            pairs.push_back(c == 5 ? 3 : 2);
            ++n;
        }
        nseg.push_back(n);
    }
    const std::string p = std::string("k_") + cell + "_cut_";
    print("uint8_t", (p + "nseg").c_str(), nseg);
    print("uint8_t", (p + "seg_first").c_str(), first);
    print("uint8_t", (p + "seg").c_str(), pairs);
}

}  // namespace

int main() {
    std::printf("// Written by tools/gen_band_tables.cpp; do not edit.\n");
    print_table("quad", build(kQuadRows, static_cast<int>(std::size(kQuadRows)), 4));
    print_table("tri", build(kTriRows, static_cast<int>(std::size(kTriRows)), 3));
    print_cut_segments("quad", 4);
    print_cut_segments("tri", 3);
    return 0;
}
