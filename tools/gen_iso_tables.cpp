// Writes the isosurface case tables of the hexahedron and the prism (src/kernels/iso_tables.inc)
// from their construction rule:
//   - the crossed edges of a case are the cell edges whose two vertices have different flags;
//   - on every face the crossed edges are joined in pairs, one pair for each run of at-or-above
//     vertices around the face, so a quadrilateral face whose at-or-above vertices sit on one
//     diagonal gets its at-or-above corners cut off and keeps its below corners connected;
//   - the joins close into loops, one polygon each, listed so that the polygon's normal
//     (right-hand rule, parametric frame) points toward the at-or-above vertices.
// A join runs across its face from the run's exit edge to its entry edge (walking the face
// counter-clockwise seen from outside); that puts the at-or-above part of the face on the left of
// the join seen from outside, which is the orientation above.
//
// Usage: gen_iso_tables > src/kernels/iso_tables.inc
// Plain C++ over the cell catalogue (its corners and faces), deterministic output.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/fld/cell_catalogue.h"

namespace {

struct Vec {
    double x, y, z;
};
Vec sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Cell {
    const char* name;
    std::vector<Vec> verts;               // parametric positions, cell library order
    std::vector<std::vector<int>> faces;  // each in cyclic order (either way round)
    std::vector<int> bit_vertex;          // vertex whose flag is bit b of the case
};

// Faces turned counter-clockwise seen from outside the cell.
std::vector<std::vector<int>> outward_faces(const Cell& c) {
    Vec centre{0, 0, 0};
    for (const Vec& v : c.verts) centre = {centre.x + v.x, centre.y + v.y, centre.z + v.z};
    const double n = static_cast<double>(c.verts.size());
    centre = {centre.x / n, centre.y / n, centre.z / n};
    std::vector<std::vector<int>> out;
    for (std::vector<int> f : c.faces) {
        Vec normal{0, 0, 0}, fc{0, 0, 0};
        for (size_t i = 0; i < f.size(); ++i) {
            const Vec a = c.verts[f[i]], b = c.verts[f[(i + 1) % f.size()]];
            normal.x += (a.y - b.y) * (a.z + b.z);
            normal.y += (a.z - b.z) * (a.x + b.x);
            normal.z += (a.x - b.x) * (a.y + b.y);
            fc = {fc.x + a.x, fc.y + a.y, fc.z + a.z};
        }
        if (dot(normal, sub(fc, {centre.x * f.size(), centre.y * f.size(), centre.z * f.size()})) <
            0)
            f = std::vector<int>(f.rbegin(), f.rend());
        out.push_back(f);
    }
    return out;
}

using Edge = std::pair<int, int>;  // lower vertex first

Edge edge(int a, int b) {
    return a < b ? Edge{a, b} : Edge{b, a};
}

struct Row {
    std::vector<Edge> edges;  // polygon after polygon
    std::vector<int> sizes;
};

Row make_row(const Cell& c, const std::vector<std::vector<int>>& faces, int cas) {
    const int nv = static_cast<int>(c.verts.size());
    std::vector<int> flag(nv, 0);
    for (int b = 0; b < nv; ++b) flag[c.bit_vertex[b]] = (cas >> b) & 1;

    // next[e]: the crossed edge that follows e in its polygon.
    std::vector<std::pair<Edge, Edge>> joins;
    for (const std::vector<int>& f : faces) {
        const int m = static_cast<int>(f.size());
        for (int i = 0; i < m; ++i) {
            // Vertex i ends a run of at-or-above vertices: exit edge (i, i + 1).
            if (!flag[f[i]] || flag[f[(i + 1) % m]]) continue;
            int s = i;
            while (flag[f[(s - 1 + m) % m]]) s = (s - 1 + m) % m;
            joins.push_back({edge(f[i], f[(i + 1) % m]), edge(f[(s - 1 + m) % m], f[s])});
        }
    }
    std::vector<Edge> crossed;
    for (int a = 0; a < nv; ++a)
        for (int b = a + 1; b < nv; ++b) {
            if (flag[a] == flag[b]) continue;
            bool is_edge = false;
            for (const std::vector<int>& f : faces)
                for (size_t i = 0; i < f.size(); ++i)
                    if (edge(f[i], f[(i + 1) % f.size()]) == Edge{a, b}) is_edge = true;
            if (is_edge) crossed.push_back({a, b});
        }
    auto next_of = [&](Edge e) {
        int found = 0;
        Edge n{};
        for (const auto& j : joins)
            if (j.first == e) {
                n = j.second;
                ++found;
            }
        if (found != 1) {
            std::fprintf(stderr, "%s case %d: edge %d-%d joined %d times\n", c.name, cas, e.first,
                         e.second, found);
            std::exit(1);
        }
        return n;
    };
    Row row;
    std::vector<bool> used(crossed.size(), false);
    for (size_t k = 0; k < crossed.size(); ++k) {
        if (used[k]) continue;
        int size = 0;
        Edge e = crossed[k];
        do {
            size_t idx = 0;
            while (crossed[idx] != e) ++idx;
            used[idx] = true;
            row.edges.push_back(e);
            ++size;
            e = next_of(e);
        } while (e != crossed[k]);
        row.sizes.push_back(size);
    }
    if (row.edges.size() != crossed.size()) {
        std::fprintf(stderr, "%s case %d: loops do not cover the crossed edges\n", c.name, cas);
        std::exit(1);
    }
    return row;
}

void write_table(const Cell& c, const char* var) {
    const auto faces = outward_faces(c);
    const int ncases = 1 << c.verts.size();
    std::printf("constexpr slice_case_row %s[%d] = {\n", var, ncases);
    for (int cas = 0; cas < ncases; ++cas) {
        Row row = (cas == 0 || cas == ncases - 1) ? Row{} : make_row(c, faces, cas);
        std::string a, b, s, above;
        for (size_t i = 0; i < 12; ++i) {
            const bool in = i < row.edges.size();
            a += (i ? ", " : "") + std::to_string(in ? row.edges[i].first : 0);
            b += (i ? ", " : "") + std::to_string(in ? row.edges[i].second : 0);
        }
        for (size_t i = 0; i < 4; ++i)
            s += (i ? ", " : "") + std::to_string(i < row.sizes.size() ? row.sizes[i] : 0);
        for (int bit = 0; bit < static_cast<int>(c.verts.size()); ++bit)
            if ((cas >> bit) & 1) above += " " + std::to_string(c.bit_vertex[bit]);
        std::printf("    // %d:%s\n", cas, above.empty() ? " none" : above.c_str());
        std::printf("    {%zu, %zu, {%s}, {%s}, {%s}},\n", row.edges.size(), row.sizes.size(),
                    a.c_str(), b.c_str(), s.c_str());
    }
    std::printf("};\n\n");
}

// A shape of the cell catalogue: its corners and faces.
Cell cell_of(fld::CellShape shape, std::vector<int> bit_vertex) {
    const fld::ShapeInfo& sh = fld::shape_info(shape);
    Cell c{sh.name, {}, {}, std::move(bit_vertex)};
    for (int v = 0; v < sh.ncorners; ++v)
        c.verts.push_back({sh.corner[v][0], sh.corner[v][1], sh.corner[v][2]});
    for (int f = 0; f < sh.nfaces; ++f)
        c.faces.emplace_back(sh.face[f].corners, sh.face[f].corners + sh.face[f].ncorners);
    return c;
}

}  // namespace

int main() {
    const Cell hex = cell_of(fld::CellShape::hex, {0, 1, 4, 5, 3, 2, 7, 6});
    const Cell prism = cell_of(fld::CellShape::prism, {5, 2, 0, 3, 1, 4});
    std::printf(
        "// Generated by tools/gen_iso_tables.cpp; do not edit. Isosurface case tables of the\n"
        "// hexahedron and the prism: per case {nedges, npolys, edge_a, edge_b, poly_size}; the\n"
        "// comment names the at-or-above vertices.\n\n");
    write_table(hex, "slice_table_hex");
    write_table(prism, "slice_table_prism");
    return 0;
}
