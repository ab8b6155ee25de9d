/*
 * Builds, at compile time, the case tables for cutting cells at a level: which cell edges are
 * crossed for a given set of corner flags, and how the crossing points join up. For slices, row()
 * turns text into rows, make_tris() cuts each row's polygons into triangles, and slice_type() ties
 * rows, triangles and corner numbering together for one shape. The split table passed to those
 * last two has to be the same one, since it also fixes which way round the triangles go. Isolines
 * use flat edge lists instead, with a start position per row.
 */
#include "src/kernels/iso_tables.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>

#include "platform/fld/cell_catalogue.h"

namespace {

// A row from its crossed edges written "a-b a-b ..." (polygon after polygon) and its polygon
// sizes.
constexpr slice_case_row row(const char* edges, std::initializer_list<int> sizes) {
    // Everything starts at zero, so nedges and npolys serve as write positions too. In a constexpr
    // table, a row with too many edges or polygons fails to build instead of writing past its
    // arrays.
    slice_case_row r{};
    for (const char* p = edges; *p;) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        // Node numbers are single digits: in "1-4", p[0] gives 1 and p[2] gives 4, and the step of
        // 3 lands on the space or the end of the text.
        r.edge_a[r.nedges] = static_cast<int8_t>(p[0] - '0');
        r.edge_b[r.nedges] = static_cast<int8_t>(p[2] - '0');
        ++r.nedges;
        p += 3;
    }
    // The sizes have to add up to nedges, because a polygon is found by summing the sizes before
    // it: {3, 3} goes with six edges.
    for (int s : sizes) r.poly_size[r.npolys++] = static_cast<int8_t>(s);
    return r;
}

// Stands for the first and last case of a table, where all corners are on the same side. With
// npolys at 0, loops over its polygons do nothing.
constexpr slice_case_row kEmpty{};

}  // namespace

#include "src/kernels/iso_tables.inc"

// The index has one bit per corner, here simply bit v for vertex v. Case 3 sets vertices 0 and 1,
// so edge 0-1 is not crossed and the other four edges at these two vertices form a quadrilateral.
constexpr slice_case_row slice_table_tet[16] = {
    kEmpty,
    row("0-1 0-3 0-2", {3}),
    row("0-1 1-2 1-3", {3}),
    row("0-2 1-2 1-3 0-3", {4}),
    row("1-2 0-2 2-3", {3}),
    row("0-1 0-3 2-3 1-2", {4}),
    row("0-1 0-2 2-3 1-3", {4}),
    row("2-3 1-3 0-3", {3}),
    row("2-3 0-3 1-3", {3}),
    row("0-1 1-3 2-3 0-2", {4}),
    row("0-1 1-2 2-3 0-3", {4}),
    row("0-2 1-2 2-3", {3}),
    row("1-2 0-2 0-3 1-3", {4}),
    row("0-1 1-3 1-2", {3}),
    row("0-1 0-2 0-3", {3}),
    kEmpty,
};

// Bits 0 to 3 are vertices 1 to 4 and bit 4 is vertex 0, as in the bit order given to kSlicePyr.
// Case 5 sets vertices 1 and 3, which share no edge, so it holds two separate triangles.
constexpr slice_case_row slice_table_pyr[32] = {
    kEmpty,
    row("1-2 0-1 1-4", {3}),
    row("0-2 1-2 2-3", {3}),
    row("0-2 0-1 1-4 2-3", {4}),
    row("0-3 2-3 3-4", {3}),
    row("1-2 0-1 1-4 0-3 2-3 3-4", {3, 3}),
    row("0-2 1-2 3-4 0-3", {4}),
    row("0-2 0-1 1-4 3-4 0-3", {5}),
    row("0-4 3-4 1-4", {3}),
    row("1-2 0-1 0-4 3-4", {4}),
    row("0-2 1-2 2-3 0-4 3-4 1-4", {3, 3}),
    row("0-2 0-1 0-4 3-4 2-3", {5}),
    row("0-3 2-3 1-4 0-4", {4}),
    row("1-2 0-1 0-4 0-3 2-3", {5}),
    row("0-2 1-2 1-4 0-4 0-3", {5}),
    row("0-2 0-1 0-4 0-3", {4}),
    row("0-1 0-2 0-3 0-4", {4}),
    row("1-2 0-2 0-3 0-4 1-4", {5}),
    row("0-1 1-2 2-3 0-3 0-4", {5}),
    row("2-3 0-3 0-4 1-4", {4}),
    row("0-1 0-2 2-3 3-4 0-4", {5}),
    row("1-2 0-2 2-3 3-4 0-4 1-4", {6}),
    row("0-1 1-2 3-4 0-4", {4}),
    row("3-4 0-4 1-4", {3}),
    row("0-1 0-2 0-3 3-4 1-4", {5}),
    row("1-2 0-2 0-3 3-4", {4}),
    row("0-1 1-2 2-3 0-3 3-4 1-4", {6}),
    row("2-3 0-3 3-4", {3}),
    row("0-1 0-2 2-3 1-4", {4}),
    row("1-2 0-2 2-3", {3}),
    row("0-1 1-2 1-4", {3}),
    kEmpty,
};

// By polygon size: fans from position 0, hexagons and heptagons closing off position 3.
constexpr poly_split_entry poly_split_hex[8] = {
    {},
    {},
    {},
    {1, {{0, 1, 2}}},
    {2, {{0, 1, 2}, {0, 2, 3}}},
    {3, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
    {4, {{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 5}}},
    {5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 6}, {3, 4, 6}, {4, 5, 6}}},
};

// The same fans turned the other way: the tetrahedron rows list their polygons the other way
// round.
constexpr poly_split_entry poly_split_tet[8] = {
    {},
    {},
    {},
    {1, {{0, 2, 1}}},
    {2, {{0, 2, 1}, {0, 3, 2}}},
    {3, {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}}},
    {4, {{0, 2, 1}, {0, 3, 2}, {0, 5, 3}, {3, 5, 4}}},
    {},
};

namespace {

constexpr int8_t kTriNsegs[4] = {0, 1, 1, 1};
constexpr int8_t kTriNedges[4] = {0, 2, 2, 2};
// Row r owns kTriNedges[r] entries of the edge lists from here on: row 3 (vertices 0 and 1 set)
// reads entries 4 and 5, edges 1-2 and 0-2.
constexpr int8_t kTriStart[4] = {0, 0, 2, 4};
constexpr int8_t kTriEdgeA[6] = {0, 0, 0, 1, 1, 0};
constexpr int8_t kTriEdgeB[6] = {1, 2, 1, 2, 2, 2};

// Row 5 (vertices 0 and 2 set; row 10 reads it too) goes round vertex 1, then round vertex 3.
constexpr int8_t kQuadNsegs[8] = {0, 1, 1, 1, 1, 2, 1, 1};
constexpr int8_t kQuadNedges[8] = {0, 2, 2, 2, 2, 4, 2, 2};
// The running sum of kQuadNedges. Row 5 takes four entries, 8 to 11, so row 6 starts at 12;
// changing the edge count of a row moves the start of those after it.
constexpr int8_t kQuadStart[8] = {0, 0, 2, 4, 6, 8, 12, 14};
constexpr int8_t kQuadEdgeA[16] = {0, 0, 0, 1, 1, 0, 1, 2, 0, 1, 2, 0, 0, 2, 2, 0};
constexpr int8_t kQuadEdgeB[16] = {1, 3, 1, 2, 2, 3, 2, 3, 1, 2, 3, 3, 1, 3, 3, 3};

// A shape's isoline table: one case per combination of corner flags, the first half of them
// with rows of their own.
constexpr isoline_case_table isoline_table(fld::CellShape shape, const int8_t* nsegs,
                                           const int8_t* nedges, const int8_t* start,
                                           const int8_t* edge_a, const int8_t* edge_b) {
    // Three corners give max_case 7 and half 3. Flipping all the flags crosses the same edges, so
    // cases 4 to 7 need no rows: case 6 has the edges of case 1.
    const int32_t max_case = (1 << fld::shape_info(shape).ncorners) - 1;
    return {max_case, max_case / 2, nsegs, nedges, start, edge_a, edge_b};
}

}  // namespace

constexpr isoline_case_table isoline_table_tri =
    isoline_table(fld::CellShape::tri, kTriNsegs, kTriNedges, kTriStart, kTriEdgeA, kTriEdgeB);
constexpr isoline_case_table isoline_table_quad = isoline_table(
    fld::CellShape::quad, kQuadNsegs, kQuadNedges, kQuadStart, kQuadEdgeA, kQuadEdgeB);
static_assert(std::size(kTriNsegs) == size_t(isoline_table_tri.half) + 1, "a row per reduced case");
static_assert(std::size(kQuadNsegs) == size_t(isoline_table_quad.half) + 1,
              "a row per reduced case");

namespace {

using kt_kernels::slice_case_tris;

// Flattens each row's polygons into one list of triangles, whose corners are positions in the
// row's whole edge list and not in a single polygon.
template <size_t N>
constexpr std::array<slice_case_tris, N> make_tris(const slice_case_row (&rows)[N],
                                                   const poly_split_entry* split) {
    std::array<slice_case_tris, N> out{};
    for (size_t c = 0; c < N; ++c) {
        // Position of the current polygon's first edge. For sizes {3, 3} it is 0 and then 3, so
        // the triangles become 0, 1, 2 and 3, 4, 5.
        int first = 0;
        for (int p = 0; p < rows[c].npolys; ++p) {
            const poly_split_entry& s = split[rows[c].poly_size[p]];
            for (int t = 0; t < s.ntris; ++t) {
                for (int v = 0; v < 3; ++v)
                    out[c].tri[out[c].ntris][v] = static_cast<int8_t>(first + s.tri[t][v]);
                ++out[c].ntris;
            }
            first += rows[c].poly_size[p];
        }
    }
    return out;
}

constexpr auto kHexTris = make_tris(slice_table_hex, poly_split_hex);
constexpr auto kPrismTris = make_tris(slice_table_prism, poly_split_hex);
constexpr auto kPyrTris = make_tris(slice_table_pyr, poly_split_hex);
// Needs the turned split, as the tetrahedron rows go the other way round. Case 3 becomes positions
// 0, 2, 1 and 0, 3, 2.
constexpr auto kTetTris = make_tris(slice_table_tet, poly_split_tet);

}  // namespace

namespace {

// A shape's cells as the kernels see them: its name and corners from the catalogue, one case
// per combination of corner flags.
template <size_t N>
constexpr kt_kernels::slice_cell_type slice_type(fld::CellShape shape,
                                                 std::initializer_list<int8_t> bit_vertex,
                                                 const slice_case_row (&rows)[N],
                                                 const std::array<slice_case_tris, N>& tris,
                                                 const poly_split_entry* split) {
    const fld::ShapeInfo& sh = fld::shape_info(shape);
    // Rows, triangles and split are passed in by address, so they have to be tables that outlive
    // the cell type; the constants above do.
    kt_kernels::slice_cell_type t{sh.name,     sh.ncorners, 1 << sh.ncorners, {}, rows,
                                  tris.data(), split};
    int b = 0;
    for (int8_t v : bit_vertex) t.bit_vertex[b++] = v;
    return t;
}

// Every table has a row for each case of its shape.
constexpr bool rows_per_case(fld::CellShape shape, size_t rows) {
    return rows == size_t{1} << fld::shape_info(shape).ncorners;
}
static_assert(rows_per_case(fld::CellShape::hex, std::size(slice_table_hex)));
static_assert(rows_per_case(fld::CellShape::prism, std::size(slice_table_prism)));
static_assert(rows_per_case(fld::CellShape::pyr, std::size(slice_table_pyr)));
static_assert(rows_per_case(fld::CellShape::tet, std::size(slice_table_tet)));

}  // namespace

namespace kt_kernels {

// Entry b of the list is the vertex behind bit b of the case, so bit 2 stands for vertex 4 here.
// The order belongs to the row table: changing one without the other pairs flags with the wrong
// corners.
constexpr slice_cell_type kSliceHex = slice_type(fld::CellShape::hex, {0, 1, 4, 5, 3, 2, 7, 6},
                                                 slice_table_hex, kHexTris, poly_split_hex);
constexpr slice_cell_type kSlicePrism = slice_type(fld::CellShape::prism, {5, 2, 0, 3, 1, 4},
                                                   slice_table_prism, kPrismTris, poly_split_hex);
constexpr slice_cell_type kSlicePyr =
    slice_type(fld::CellShape::pyr, {1, 2, 3, 4, 0}, slice_table_pyr, kPyrTris, poly_split_hex);
constexpr slice_cell_type kSliceTet =
    slice_type(fld::CellShape::tet, {0, 1, 2, 3}, slice_table_tet, kTetTris, poly_split_tet);

}  // namespace kt_kernels
