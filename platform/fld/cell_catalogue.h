// The cell catalogue: every cell kind of the field model described once. The field types, the
// mesh description, the cell library and the readers and writers of cell files read what a
// kind is from here (its code, its name, its shape and order, its node counts, the reference
// coordinates of its nodes, its edges and faces, how a poly set stores it, and what a UCD file
// calls it) instead of keeping copies of their own.
//
// Everything is constexpr: a lookup with a constant argument costs nothing at run time.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

// Cell-type codes (FLDget_cell_type). The first-order surface and line codes are fixed by the
// callers; the volume and second-order codes follow them.
enum : int {
    FLD_CELL_POINT = 1,
    FLD_CELL_LINE = 2,
    FLD_CELL_POLYLINE = 3,
    FLD_CELL_TRI = 4,
    FLD_CELL_QUAD = 5,
    FLD_CELL_POLYTRI = 10,
    FLD_CELL_POLYHEDRON = 19,
    FLD_CELL_TET = 20,
    FLD_CELL_PYR = 21,
    FLD_CELL_PRISM = 22,
    FLD_CELL_HEX = 23,
    FLD_CELL_LINE2 = 24,
    FLD_CELL_TRI2 = 25,
    FLD_CELL_QUAD2 = 26,
    FLD_CELL_TET2 = 27,
    FLD_CELL_PYR2 = 28,
    FLD_CELL_PRISM2 = 29,
    FLD_CELL_HEX2 = 30,
};

namespace fld {

// ---- shapes ----

// The geometric shape of a cell: what the names of the cell methods carry ("tri" in
// "shape_func_tri_2"). Points and polygons have none.
enum class CellShape : int8_t { none = -1, line, tri, quad, tet, pyr, prism, hex };
inline constexpr int CELL_SHAPE_COUNT = 7;

struct CellEdge {
    int8_t a, b;
};

// Corners in order; the normal (first edge x last edge) points out of the cell.
struct CellFace {
    int8_t ncorners;
    int8_t corners[4];
};

struct ShapeInfo {
    const char* name;  // "line", "tri", "quad", "tet", "pyr", "prism", "hex"
    int8_t ndim;       // parametric dimension
    int8_t ncorners;
    int8_t nedges;
    int8_t nfaces;       // volumes: their boundary; surfaces: the cell itself; lines: none
    float corner[8][3];  // parametric coordinates (r, s, t) of the corners
    // The mid-edge node of edge e of a second-order cell is node ncorners + e, at the
    // parametric midpoint of the edge.
    CellEdge edge[12];
    CellFace face[6];
    // What the tessellation of a second-order cell of the shape is made of: lines for lines,
    // triangles for surfaces, tetrahedra for volumes.
    CellShape tess_shape;
};

// Node numbering and parametric domains (u = 1 - r - s on triangles and prisms, 1 - r - s - t on
// tetrahedra). Lines run along r in [-1, 1]; quadrilaterals and hexahedra span [-1, 1] in every
// direction; the pyramid has its apex at t = +1 over the square base of the quadrilateral.
// clang-format off
inline constexpr ShapeInfo kShapes[CELL_SHAPE_COUNT] = {
    {"line", 1, 2, 1, 0,
     {{-1, 0, 0}, {1, 0, 0}},
     {{0, 1}},
     {},
     CellShape::line},
    {"tri", 2, 3, 3, 1,
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
     {{0, 1}, {1, 2}, {2, 0}},
     {{3, {0, 1, 2}}},
     CellShape::tri},
    {"quad", 2, 4, 4, 1,
     {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
     {{4, {0, 1, 2, 3}}},
     CellShape::tri},
    {"tet", 3, 4, 6, 4,
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
     {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}},
     {{3, {0, 1, 2}}, {3, {0, 3, 1}}, {3, {1, 3, 2}}, {3, {0, 2, 3}}},
     CellShape::tet},
    {"pyr", 3, 5, 8, 5,
     {{0, 0, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
     {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}},
     {{4, {1, 4, 3, 2}}, {3, {0, 1, 2}}, {3, {0, 2, 3}}, {3, {0, 3, 4}}, {3, {0, 4, 1}}},
     CellShape::tet},
    {"prism", 3, 6, 9, 5,
     {{1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, -1}, {0, 1, -1}, {0, 0, -1}},
     // Node 12 lies on edge 0-3 and node 13 on edge 1-4: the tessellation fills the cell only so.
     {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}},
     {{3, {0, 1, 2}}, {3, {3, 5, 4}}, {4, {0, 3, 4, 1}}, {4, {1, 4, 5, 2}}, {4, {2, 5, 3, 0}}},
     CellShape::tet},
    {"hex", 3, 8, 12, 6,
     {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
      {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4},
      {0, 4}, {1, 5}, {2, 6}, {3, 7}},
     {{4, {0, 1, 2, 3}}, {4, {4, 7, 6, 5}}, {4, {0, 4, 5, 1}},
      {4, {1, 5, 6, 2}}, {4, {2, 6, 7, 3}}, {4, {3, 7, 4, 0}}},
     CellShape::tet},
};
// clang-format on

constexpr const ShapeInfo& shape_info(CellShape s) {
    return kShapes[static_cast<int>(s)];
}

// The node of a second-order cell of the shape on the edge between corners a and b (either
// way round), or -1 when they are not joined by an edge.
constexpr int edge_node(CellShape s, int a, int b) {
    const ShapeInfo& sh = shape_info(s);
    for (int e = 0; e < sh.nedges; ++e)
        if ((sh.edge[e].a == a && sh.edge[e].b == b) || (sh.edge[e].a == b && sh.edge[e].b == a))
            return sh.ncorners + e;
    return -1;
}

// ---- kinds ----

// How a set of the kind stores its cells. Poly sets have the class "Cell_Set_Poly".
enum class CellPoly : int8_t {
    none,      // ncells x cell_nnodes node numbers
    runs,      // a (first, last) node pair per polyline; its cells are the segments
    strips,    // a (first, last) node pair per triangle strip; its cells are the triangles
    polygons,  // a node count per polygon and the nodes of all polygons
};

struct CellKind {
    int code;           // FLD_CELL_*
    const char* name;   // the class of its sets and their cell_name
    CellShape shape;    // none for points and polygons
    int order;          // 1, or 2 for quadratic cells with mid-edge nodes
    int nnodes;         // cell_nnodes: nodes per cell (0 for polygons, which count their own)
    int corner_nnodes;  // cell_corner_nnodes
    int ndim;           // cell_ndim
    CellPoly poly;
    // Shape functions, an inverse mapping and parametric node positions exist for the kind:
    // every kind with a shape but the 13-node pyramid, which is only ever tessellated.
    bool shaped;
    const char* ucd_name;  // the kind's name in a UCD file, or null
    int ucd_code;          // its code in a binary UCD file, or -1
    // File node k of a UCD cell is node ucd_nodes[k] here; null when the orders agree.
    const int8_t* ucd_nodes;
};

// A UCD file's 15-node prism puts its node 12 on edge 1-4 and its node 13 on edge 0-3.
inline constexpr int8_t kUcdPrism2Nodes[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 14};

// clang-format off
inline constexpr CellKind kCellKinds[] = {
    {FLD_CELL_POINT,      "Point",      CellShape::none,  1,  1, 1, 0, CellPoly::none,     false, "pt",     0,  nullptr},
    {FLD_CELL_LINE,       "Line",       CellShape::line,  1,  2, 2, 1, CellPoly::none,     true,  "line",   1,  nullptr},
    {FLD_CELL_LINE2,      "Line2",      CellShape::line,  2,  3, 2, 1, CellPoly::none,     true,  "line2",  9,  nullptr},
    {FLD_CELL_POLYLINE,   "Polyline",   CellShape::line,  1,  2, 2, 1, CellPoly::runs,     true,  nullptr,  -1, nullptr},
    {FLD_CELL_TRI,        "Tri",        CellShape::tri,   1,  3, 3, 2, CellPoly::none,     true,  "tri",    2,  nullptr},
    {FLD_CELL_TRI2,       "Tri2",       CellShape::tri,   2,  6, 3, 2, CellPoly::none,     true,  "tri2",   10, nullptr},
    {FLD_CELL_POLYTRI,    "Polytri",    CellShape::tri,   1,  3, 3, 2, CellPoly::strips,   true,  nullptr,  -1, nullptr},
    {FLD_CELL_QUAD,       "Quad",       CellShape::quad,  1,  4, 4, 2, CellPoly::none,     true,  "quad",   3,  nullptr},
    {FLD_CELL_QUAD2,      "Quad2",      CellShape::quad,  2,  8, 4, 2, CellPoly::none,     true,  "quad2",  11, nullptr},
    {FLD_CELL_TET,        "Tet",        CellShape::tet,   1,  4, 4, 3, CellPoly::none,     true,  "tet",    4,  nullptr},
    {FLD_CELL_TET2,       "Tet2",       CellShape::tet,   2, 10, 4, 3, CellPoly::none,     true,  "tet2",   12, nullptr},
    {FLD_CELL_PYR,        "Pyr",        CellShape::pyr,   1,  5, 5, 3, CellPoly::none,     true,  "pyr",    5,  nullptr},
    {FLD_CELL_PYR2,       "Pyr2",       CellShape::pyr,   2, 13, 5, 3, CellPoly::none,     false, "pyr2",   13, nullptr},
    {FLD_CELL_PRISM,      "Prism",      CellShape::prism, 1,  6, 6, 3, CellPoly::none,     true,  "prism",  6,  nullptr},
    {FLD_CELL_PRISM2,     "Prism2",     CellShape::prism, 2, 15, 6, 3, CellPoly::none,     true,  "prism2", 14, kUcdPrism2Nodes},
    {FLD_CELL_HEX,        "Hex",        CellShape::hex,   1,  8, 8, 3, CellPoly::none,     true,  "hex",    7,  nullptr},
    {FLD_CELL_HEX2,       "Hex2",       CellShape::hex,   2, 20, 8, 3, CellPoly::none,     true,  "hex2",   15, nullptr},
    {FLD_CELL_POLYHEDRON, "Polyhedron", CellShape::none,  1,  0, 0, 2, CellPoly::polygons, false, nullptr,  -1, nullptr},
};
// clang-format on

inline constexpr int CELL_KIND_COUNT = static_cast<int>(std::size(kCellKinds));

// The most nodes a cell of any kind has: the size of a work array for one cell's nodes.
inline constexpr int CELL_MAX_NODES = [] {
    int most = 0;
    for (const CellKind& k : kCellKinds) most = k.nnodes > most ? k.nnodes : most;
    return most;
}();

// The largest cell-type code: tables indexed by code have CELL_CODE_MAX + 1 entries.
inline constexpr int CELL_CODE_MAX = [] {
    int most = 0;
    for (const CellKind& k : kCellKinds) most = k.code > most ? k.code : most;
    return most;
}();

// What the tables above must agree on, checked as they are compiled.
namespace detail {

constexpr bool face_edges_are_edges(const ShapeInfo& sh, CellShape s) {
    for (int f = 0; f < sh.nfaces; ++f)
        for (int k = 0; k < sh.face[f].ncorners; ++k)
            if (edge_node(s, sh.face[f].corners[k],
                          sh.face[f].corners[(k + 1) % sh.face[f].ncorners]) < 0)
                return false;
    return true;
}

constexpr bool kinds_fit_their_shapes() {
    for (const CellKind& k : kCellKinds) {
        if (k.shape == CellShape::none) continue;
        const ShapeInfo& sh = shape_info(k.shape);
        if (k.corner_nnodes != sh.ncorners || k.ndim != sh.ndim ||
            k.nnodes != sh.ncorners + (k.order == 2 ? sh.nedges : 0) ||
            !face_edges_are_edges(sh, k.shape))
            return false;
    }
    return true;
}

constexpr bool kinds_are_distinct() {
    for (const CellKind& a : kCellKinds)
        for (const CellKind& b : kCellKinds)
            if (&a != &b && (a.code == b.code || std::string_view(a.name) == b.name ||
                             (a.ucd_code >= 0 && a.ucd_code == b.ucd_code)))
                return false;
    return true;
}

static_assert(kinds_fit_their_shapes(), "a kind's node counts or dimension are not its shape's");
static_assert(kinds_are_distinct(), "two kinds share a code or a name");

}  // namespace detail

// ---- lookups (null when nothing matches) ----

constexpr const CellKind* cell_by_code(int code) {
    for (const CellKind& k : kCellKinds)
        if (k.code == code) return &k;
    return nullptr;
}

// By the class name of its sets ("Tri2").
constexpr const CellKind* cell_by_name(std::string_view name) {
    for (const CellKind& k : kCellKinds)
        if (name == k.name) return &k;
    return nullptr;
}

// The "poly_type" value of a poly set's class: 2 for strips, 1 for polygons, 0 for none.
constexpr int poly_type(const CellKind& k) {
    return k.poly == CellPoly::strips ? 2 : k.poly == CellPoly::polygons ? 1 : 0;
}

// ---- reference nodes ----

namespace detail {

struct NodeTable {
    float rst[3 * CELL_MAX_NODES];
};

// The corners, then for a second-order cell the midpoint of each edge in edge order.
constexpr NodeTable make_nodes(CellShape s, int order) {
    const ShapeInfo& sh = shape_info(s);
    NodeTable t{};
    int n = 0;
    for (int c = 0; c < sh.ncorners; ++c, ++n)
        for (int a = 0; a < 3; ++a) t.rst[3 * n + a] = sh.corner[c][a];
    if (order == 2) {
        for (int e = 0; e < sh.nedges; ++e, ++n)
            for (int a = 0; a < 3; ++a)
                t.rst[3 * n + a] = (sh.corner[sh.edge[e].a][a] + sh.corner[sh.edge[e].b][a]) / 2;
    }
    return t;
}

struct NodeTables {
    NodeTable order[CELL_SHAPE_COUNT][2];
};

constexpr NodeTables make_node_tables() {
    NodeTables t{};
    for (int s = 0; s < CELL_SHAPE_COUNT; ++s)
        for (int order = 1; order <= 2; ++order)
            t.order[s][order - 1] = make_nodes(static_cast<CellShape>(s), order);
    return t;
}

inline constexpr NodeTables kNodeTables = make_node_tables();

}  // namespace detail

// The parametric coordinates of the kind's nodes, three floats (r, s, t) per node in node
// order; null for kinds without a shape.
constexpr const float* reference_nodes(const CellKind& k) {
    if (k.shape == CellShape::none || (k.order != 1 && k.order != 2)) return nullptr;
    return detail::kNodeTables.order[static_cast<int>(k.shape)][k.order - 1].rst;
}

// ---- UCD files ----

// The kinds a UCD file can hold, indexed in the order of their binary codes: the text reader's
// index of a kind. A name matched by prefix takes the first kind in this order that fits.
inline constexpr int UCD_CELL_KIND_COUNT = [] {
    int n = 0;
    for (const CellKind& k : kCellKinds) n += k.ucd_code >= 0 ? 1 : 0;
    return n;
}();

namespace detail {

struct UcdOrder {
    const CellKind* kind[UCD_CELL_KIND_COUNT];
};

constexpr UcdOrder make_ucd_order() {
    UcdOrder o{};
    int n = 0;
    for (int code = 0; n < UCD_CELL_KIND_COUNT; ++code)
        for (const CellKind& k : kCellKinds)
            if (k.ucd_code == code) o.kind[n++] = &k;
    return o;
}

inline constexpr UcdOrder kUcdOrder = make_ucd_order();

}  // namespace detail

constexpr const CellKind& ucd_cell(int index) {
    return *detail::kUcdOrder.kind[index];
}

// The index of the kind a UCD text names: the whole token, or (prefix) the first kind whose
// name begins with it; -1 for none and for an empty token.
constexpr int ucd_cell_index(std::string_view token, bool prefix) {
    if (token.empty()) return -1;
    for (int i = 0; i < UCD_CELL_KIND_COUNT; ++i) {
        const std::string_view name = ucd_cell(i).ucd_name;
        if (prefix ? name.substr(0, token.size()) == token : name == token) return i;
    }
    return -1;
}

// The index of the kind of a binary UCD type code, or -1.
constexpr int ucd_cell_index_of_code(int32_t code) {
    for (int i = 0; i < UCD_CELL_KIND_COUNT; ++i)
        if (ucd_cell(i).ucd_code == code) return i;
    return -1;
}

// Puts the nodes of one cell read from a UCD file into the order of the kind here.
template <typename T>
void from_ucd_order(const CellKind& k, T* nodes) {
    if (!k.ucd_nodes) return;
    T file[CELL_MAX_NODES];
    for (int i = 0; i < k.nnodes; ++i) file[i] = nodes[i];
    for (int i = 0; i < k.nnodes; ++i) nodes[k.ucd_nodes[i]] = file[i];
}

}  // namespace fld
