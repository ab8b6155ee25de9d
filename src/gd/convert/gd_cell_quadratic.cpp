// Second-order cell sets: lines of 3 nodes, triangles of 6 and quadrilaterals of 8. Renderers
// have no curved primitives, so each cell is split into first-order pieces made of its own
// corner and middle nodes (the cell library's tessellation), drawn with the builders of the
// first-order sets; the edges run through the middle nodes. A pick splits the cells the same
// way, hit-tests the pieces and names the second-order cell and its node for every hit.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/kernels/cell_lib.h"

using namespace gd_cells;

// Drawing and picking of second-order cells share one path: read and check the connectivity, drop
// null cells, split what is left, then work on the pieces. A constant QuadKind per cell type
// carries the sizes, the splitter and the table that leads back from a piece vertex to a cell
// node. Lines become one record whose cell colours are doubled by GDdup_elements, while triangles
// and quadrilaterals go chunk by chunk to the shared builders. Picks build throwaway heap records,
// run the view's hit test and rewrite the new entries. Once null removal leaves cells, each exit
// must release the connectivity.
void* GDdup_elements(int64_t count, int veclen, int type, const void* src) {
    if (count <= 0 || veclen <= 0 || !src) return nullptr;
    const size_t elem = static_cast<size_t>(veclen) * static_cast<size_t>(GDtype_size(type));
    if (static_cast<uint64_t>(count) > SIZE_MAX / 2 / elem) return nullptr;
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(count) * 2 * elem));
    if (!out) return nullptr;
    const auto* in = static_cast<const char*>(src);
    for (int64_t i = 0; i < count; ++i) {
        std::memcpy(out + 2 * i * elem, in + i * elem, elem);
        std::memcpy(out + (2 * i + 1) * elem, in + i * elem, elem);
    }
    return out;
}

namespace {

using Tesselate = int (*)(int64_t, const int64_t*, int64_t*, int64_t**, int32_t*);

// One kind of second-order cell: its nodes, the first-order pieces of one cell and, for every
// vertex of the pieces in order, its position in the cell's node list.
struct QuadKind {
    const char* draw_routine;
    const char* pick_routine;
    int nodes;
    int pieces;
    int piece_nodes;
    Tesselate split;
    // Has pieces * piece_nodes entries in the order the splitter emits vertices. Picks index it
    // with a vertex position modulo that length, so a change of order in the splitter must be
    // matched here.
    const int* vertex_node;
};

// Nodes 0 and 1 are the ends and 2 is the middle, giving the halves 0-2 and 2-1.
constexpr int kLineNodes[] = {0, 2, 2, 1};
// Three corner triangles (0 3 5, 1 4 3, 2 5 4), then the inner one made of the middle nodes 3 4 5.
constexpr int kTriNodes[] = {0, 3, 5, 1, 4, 3, 2, 5, 4, 3, 4, 5};
// Four corner triangles come first; the inner quadrilateral 4 5 6 7 is then cut along 5-7 into 4 5
// 7 and 6 7 5.
constexpr int kQuadNodes[] = {0, 4, 7, 1, 5, 4, 2, 6, 5, 3, 7, 6, 4, 5, 7, 6, 7, 5};

constexpr QuadKind kLine2{
    "GDdraw_line2_cells", "GDpick_line2_cells", 3, 2, 2, tesselate_line_2, kLineNodes};
constexpr QuadKind kTri2{
    "GDdraw_tri2_cells", "GDpick_tri2_cells", 6, 4, 3, tesselate_tri_2, kTriNodes};
constexpr QuadKind kQuad2{
    "GDdraw_quad2_cells", "GDpick_quad2_cells", 8, 6, 3, tesselate_quad_2, kQuadNodes};

// Splits m cells → the pieces' node list, or empty after the report.
ArrBlock<int64_t> q_split(const QuadKind& q, int64_t m, const int64_t* cells, int64_t* npieces) {
    ArrBlock<int64_t> split;
    int32_t per_piece = 0;
    *npieces = 0;
    // The piece size is compared too, because callers compute vertex counts and table positions
    // from q.piece_nodes. Callers must test the returned list, not the piece count, to detect
    // failure.
    if (q.split(m, cells, npieces, split.out(), &per_piece) != 1 || !split ||
        per_piece != q.piece_nodes) {
        split.reset();
        ERRverror(q.draw_routine, ERR_ERROR, "%s", "Tesselation function failed");
    }
    return split;
}

// ---- drawing ----

void q_draw_line2(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    const QuadKind& q = kLine2;
    Ctx c = make_ctx(object, source, state);
    const int pts = points_mode(c);
    const int lns = lines_mode(c);
    const int surf = surf_mode(c);
    // With a surface shown and lines off, lines of a field that has a surface are not drawn.
    // Without a surface, the surface mode alone is enough to draw them.
    if (surf != GD_SURF_OFF && lns == GD_LINE_OFF && source->has_surface) return;
    const ConnectTexts t{q.draw_routine, nullptr};
    Connect k;
    if (!read_connect(c, cell_set, t, true, q.nodes, true, k)) return;
    // A result of 0 has already given the list back, so this exit has nothing to release.
    if (remove_nulls(c, k, q.nodes, 0) == 0) return;
    const GDgeom* s = source;
    const int64_t n = k.ncells;
    GDgeom* rec = new_records(c, 1);
    if (!rec) {
        release_connect(c, k);
        return;
    }
    Drawn d;
    // Must be set before the arrays are made: alloc_elems and owner() choose between heap and
    // object cache from it.
    c.own = own_arrays(state);
    int64_t pieces = 0;
    ArrBlock<int64_t> split = q_split(q, n, k.list.get(), &pieces);
    // Vertices are written out per piece, without sharing: 3 lines give 6 pieces and 12 vertices.
    const Verts v{2 * pieces, split.get(), 0};
    rec->nverts = 2 * pieces;
    // The test of split comes first, so put_coords never gathers through an empty list.
    if (!split || !put_coords(c, rec, v)) {
        split.reset();
        finish(c, rec, d);
        release_connect(c, k);
        return;
    }
    if (edge_colors(c, lns, 0)) {
        put_colors(c, rec, v, false, false, "Cannot allocate color");
        // Only a node array with a value for every vertex is gathered, since the list may name any
        // vertex of the source.
        if (node_slot(c, s->alphas, sizeof(float)))
            gather_slot(c, rec->alphas, v, s->alphas.data, DTYPE_FLOAT, 1, 1);
        CellData cd = cell_data(s, n);
        // Parts with fewer than n entries are dropped here, so the doubling below cannot read past
        // their end.
        need_cells(cd, n, q.draw_routine, nullptr);
        // Both halves of a line take the line's colour.
        if (cd.colors) {
            // Colours A, B of two lines become A, A, B, B, one for each of the four pieces. If
            // memory runs out, the lines are still drawn, without cell colours.
            if (void* twice = GDdup_elements(n, 3, DTYPE_FLOAT, cd.colors)) {
                rec->cell_colors = {twice, nullptr, GD_OWNER_HEAP};
                rec->cell_per_segment = 1;
            }
        } else if (cd.values) {
            // Values are doubled before the colour map is applied, so the map yields 2 * n
            // colours. The doubled values are only a temporary and are freed below, while the
            // colours have an array of their own.
            if (void* twice = GDdup_elements(n, 1, cd.type, cd.values)) {
                if (colors_of_values(c, rec->cell_colors, 2 * n, cd.type, twice,
                                     "Cannot allocate cell color"))
                    rec->cell_per_segment = 1;
                std::free(twice);
            }
        }
    }
    // The gathers have copied what they need from the source, so the list can go before the record
    // is built and drawn.
    split.reset();
    rec->type = GD_PRIM_LINES;
    put_extents(c, rec);
    GDgeom_renderer_build(object, rec, state);
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (!(surf == GD_SURF_OFF && lns == GD_LINE_OFF))
        draw(c, rec, d, GD_PRIM_LINES, o.prim_2d_lines, GD_PRIM_LINES, o.prim_3d_lines);
    if (s->has_surface == 0 && pts != GD_POINT_OFF)
        draw(c, rec, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_POINTS, o.prim_3d_points);
    // Both draws above share d, which tells finish whether a cache entry holds the record or it
    // must be given back here.
    finish(c, rec, d);
    release_connect(c, k);
}

void q_draw_surface(const QuadKind& q, GDobject* object, OMobj_id cell_set, GDgeom* source,
                    GDstate* state) {
    Ctx c = make_ctx(object, source, state);
    ConnectTexts t{q.draw_routine, nullptr};
    t.ncells = " Cannot get number of cells";
    t.range = "Cell connectivity values out of range";
    Connect k;
    // Unlike the line method, this accepts a list longer than the cells need (exact is false).
    if (!read_connect(c, cell_set, t, true, q.nodes, false, k)) return;
    if (remove_nulls(c, k, q.nodes, 0) == 0) return;
    const int64_t n = k.ncells;
    c.own = own_arrays(state);
    // Changes the caller's record, before the builders receive it; a flag of 0 stays 0.
    if (source->has_surface) source->has_surface = 2;
    CellData cd = cell_data(source, n);
    need_cells(cd, n, q.draw_routine, nullptr);

    if (surf_mode(c) != GD_SURF_OFF) {
        const int64_t chunk = chunk_cells(c, object ? object->surf_chunk : 0, n);
        // Every piece of a cell carries the cell's number in the set.
        int64_t* table = nullptr;
        if (cd.any()) {
            // Sized for a full chunk and refilled for each one, which works because the builders
            // keep no reference to it.
            table = static_cast<int64_t*>(
                heap_elems(chunk * q.pieces, sizeof(int64_t), "can't allocate cell index table"));
            if (!table) {
                release_connect(c, k);
                return;
            }
        }
        for (int64_t start = 0; start < n; start += chunk) {
            // The last chunk may be short: 10 cells in chunks of 4 give 4, 4 and 2.
            const int64_t m = std::min(chunk, n - start);
            int64_t pieces = 0;
            const ArrBlock<int64_t> split = q_split(q, m, k.list.get() + start * q.nodes, &pieces);
            if (!split) {
                std::free(table);
                release_connect(c, k);
                return;
            }
            // For quadrilaterals with start 4, piece 2 of cell j = 1 is entry 1 * 6 + 2 = 8 and
            // holds cell number 5.
            if (table)
                for (int64_t j = 0; j < m; ++j)
                    for (int p = 0; p < q.pieces; ++p) table[j * q.pieces + p] = start + j;
            GDdraw_surface_chunk(object, source, state, 3, pieces, split.get(), table, c.own);
        }
        std::free(table);
    }
    if (lines_mode(c) != GD_LINE_OFF || points_mode(c) != GD_POINT_OFF) {
        const int64_t chunk = chunk_cells(c, object ? object->line_chunk : 0, n);
        int64_t* table = nullptr;
        // A single chunk needs no table, because positions in it already are cell numbers. Normals
        // alone do not call for one here, unlike in the surface pass.
        if (chunk < n && cd.colour())
            table = static_cast<int64_t*>(
                heap_elems(chunk, sizeof(int64_t), "can't allocate cell index table"));
        // When a needed table could not be allocated, the edges and points are skipped rather than
        // drawn with the colours of the wrong cells.
        if (chunk >= n || table || !cd.colour()) {
            for (int64_t start = 0; start < n; start += chunk) {
                const int64_t m = std::min(chunk, n - start);
                if (table)
                    for (int64_t j = 0; j < m; ++j) table[j] = start + j;
                // Gets the unsplit cells with 6 or 8 nodes, so the inner edges made by the split
                // are not drawn.
                GDdraw_cell_edges(object, source, state, q.nodes, m, k.list.get() + start * q.nodes,
                                  nullptr, table, c.own);
            }
        }
        std::free(table);
    }
    release_connect(c, k);
}

// ---- picking ----

// A heap record of the source's vertices v for a hit test in the camera's space.
GDgeom* q_pick_record(const Ctx& c, const Verts& v) {
    auto* g = static_cast<GDgeom*>(kt::alloc_bytes(sizeof(GDgeom), "can't allocate ren_data"));
    if (!g) return nullptr;
    GDgeom_init(g, c.state);
    std::memcpy(g->name, c.source->name, sizeof g->name);
    g->name[sizeof g->name - 1] = '\0';
    g->nverts = v.count;
    // Wide enough for both source and camera, within 2 to 3: a 2D field under a 3D camera gets 3
    // coordinates per vertex.
    g->nspace = std::clamp(std::max(c.source->nspace, c.state->camera_dim), 2, 3);
    g->rspace = c.state->camera_dim;
    // The last argument asks for heap memory, matching the heap owner set below, so GDgeom_free
    // can release the array with the record.
    void* xyz = gather(c, v, c.source->verts.data, DTYPE_FLOAT, c.source->nspace, g->nspace, 1);
    if (!xyz) {
        GDgeom_free(g);
        return nullptr;
    }
    g->verts = {xyz, nullptr, GD_OWNER_HEAP};
    return g;
}

// Runs the view's hit test of that name on the record; every hit it adds is rewritten (rewrite
// gets the entry) and named by the field and the cell set → true when there were hits.
template <typename Rewrite>
bool q_hit_test(const Ctx& c, OMobj_id cell_set, const char* name, GDgeom* rec, Rewrite rewrite) {
    GDprim_op test = nullptr;
    // A null name or record counts as no hit, so callers pass on a failed record or a mode with
    // nothing to test unchecked.
    if (!name || !rec || GDview_find_func(GDstate_view(c.state), name, &test) != 1 || !test)
        return false;
    GDpick_info* info = c.state->pick.info;
    // Entries from earlier tests, including earlier chunks of this set, are already rewritten;
    // starting here keeps them from being converted twice.
    const int before = info ? info->npicked : 0;
    test(rec, c.state);
    if (!info || !info->hit) return false;
    float m[16];
    GDobject_get_comp_matrix(c.object, m, 0);
    GDpick_info_set_matricies(&c.state->pick, m);
    const OMobj_id field = c.object ? c.object->input : OMnull_obj;
    for (int e = std::max(before, 0); e < info->npicked; ++e) {
        rewrite(info->picks[e]);
        GDpick_info_set_ids(&c.state->pick, &info->picks[e], field, cell_set);
    }
    // Cleared so that a test of the next chunk that finds nothing is not taken for a hit.
    info->hit = 0;
    return true;
}

// The node of a hit at connectivity position pos (left as it is outside the list).
void q_name_node(GDpick_data& e, const Connect& k, int nodes) {
    // The position counts over the whole set, so chunked picks must add their chunk's offset
    // before calling this.
    if (e.conn_index >= 0 && e.conn_index < k.ncells * nodes) e.vert_index = k.list[e.conn_index];
}

// False means nothing is held in k, so callers return without releasing; after true they must call
// release_connect.
bool q_pick_prepare(const QuadKind& q, const Ctx& c, OMobj_id cell_set, Connect& k) {
    const ConnectTexts t{q.pick_routine, nullptr};
    if (!read_connect(c, cell_set, t, true, q.nodes, false, k)) return false;
    return remove_nulls(c, k, q.nodes, 0) > 0;
}

int q_pick_line2(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    const QuadKind& q = kLine2;
    const Ctx c = make_ctx(object, source, state);
    Connect k;
    if (!q_pick_prepare(q, c, cell_set, k)) return 0;
    const int64_t n = k.ncells;
    const bool as_points = surf_mode(c) == GD_SURF_OFF && lines_mode(c) == GD_LINE_OFF;
    ArrBlock<int64_t> split;
    int64_t pieces = 0;
    // Points need no split: the connectivity list itself serves as the vertex list.
    if (!as_points && !(split = q_split(q, n, k.list.get(), &pieces))) {
        release_connect(c, k);
        return 0;
    }
    GDgeom* rec = as_points ? q_pick_record(c, Verts{n * q.nodes, k.list.get(), 0})
                            : q_pick_record(c, Verts{2 * pieces, split.get(), 0});
    const char* test =
        as_points ? (points_mode(c) != GD_POINT_OFF ? "pick_points" : nullptr) : "pick_lines";
    const bool hit = q_hit_test(c, cell_set, test, rec, [&](GDpick_data& e) {
        if (as_points) {
            // Each point is one connectivity entry, so point 7 belongs to cell 7 / 3 = 2 and
            // conn_index already fits the list.
            e.cell_index /= q.nodes;
        } else if (e.conn_index >= 0) {
            // Piece 5 with vertex position 10 gives cell 5 / 2 = 2; 10 % 4 = 2 selects node 2 in
            // the table, so conn_index becomes 2 * 3 + 2 = 8.
            const int64_t cell = e.cell_index / q.pieces;
            e.cell_index = cell;
            e.conn_index =
                cell * q.nodes + q.vertex_node[e.conn_index % (q.pieces * q.piece_nodes)];
        }
        q_name_node(e, k, q.nodes);
    });
    GDgeom_free(rec);
    split.reset();
    release_connect(c, k);
    return hit ? 1 : 0;
}

int q_pick_surface(const QuadKind& q, GDobject* object, OMobj_id cell_set, GDgeom* source,
                   GDstate* state) {
    const Ctx c = make_ctx(object, source, state);
    Connect k;
    if (!q_pick_prepare(q, c, cell_set, k)) return 0;
    const int64_t n = k.ncells;
    // The surface chunk size applies to wireframe and point tests as well; without an object or a
    // positive size, all cells form one chunk.
    const int64_t chunk =
        object && object->surf_chunk > 0 ? std::min<int64_t>(object->surf_chunk, n) : n;
    const int surf = surf_mode(c);
    const int lns = lines_mode(c);
    const bool as_points = surf == GD_SURF_OFF && lns == GD_LINE_OFF;
    // Only the first active mode is tested, in the order surface, lines, points. With all three
    // off the name is null and the loop below does not run.
    const char* test = surf != GD_SURF_OFF              ? "pick_tris"
                       : lns != GD_LINE_OFF             ? "pick_wiretris"
                       : points_mode(c) != GD_POINT_OFF ? "pick_points"
                                                        : nullptr;
    const int per_cell = q.pieces * q.piece_nodes;
    bool hit = false;
    for (int64_t start = 0; test && start < n; start += chunk) {
        const int64_t m = std::min(chunk, n - start);
        const int64_t* cells = k.list.get() + start * q.nodes;
        ArrBlock<int64_t> split;
        int64_t pieces = 0;
        if (!as_points && !(split = q_split(q, m, cells, &pieces))) {
            release_connect(c, k);
            return 0;
        }
        GDgeom* rec = as_points ? q_pick_record(c, Verts{m * q.nodes, cells, 0})
                                : q_pick_record(c, Verts{pieces * q.piece_nodes, split.get(), 0});
        // Hits add up over the chunks, and a hit in one does not stop the tests of the others.
        hit |= q_hit_test(c, cell_set, test, rec, [&](GDpick_data& e) {
            if (as_points) {
                // Both indices are relative to the chunk; start turns them into positions in the
                // whole set, which q_name_node needs.
                e.cell_index = e.cell_index / q.nodes + start;
                e.conn_index += start * q.nodes;
            } else if (e.conn_index >= 0) {
                // For quadrilaterals with start 100, piece 8 and vertex position 25: the cell is 8
                // / 6 + 100 = 101, 25 % 18 = 7 selects node 6, and conn_index is 101 * 8 + 6 =
                // 814.
                const int64_t cell = e.cell_index / q.pieces + start;
                e.cell_index = cell;
                e.conn_index = cell * q.nodes + q.vertex_node[e.conn_index % per_cell];
            }
            q_name_node(e, k, q.nodes);
        });
        GDgeom_free(rec);
    }
    release_connect(c, k);
    return hit ? 1 : 0;
}

// The view is required because the drawing and hit tests use it without a check of their own. A
// null object is let through.
bool q_usable(GDgeom* source, GDstate* state) {
    return source && state && state->view;
}

}  // namespace

void GDdraw_line2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (q_usable(source, state)) q_draw_line2(object, cell_set, source, state);
}

void GDdraw_tri2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (q_usable(source, state)) q_draw_surface(kTri2, object, cell_set, source, state);
}

void GDdraw_quad2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (q_usable(source, state)) q_draw_surface(kQuad2, object, cell_set, source, state);
}

// Returns 0 for unusable arguments and failed reads as well as for a plain miss, so the result
// alone does not tell them apart.
int GDpick_line2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    return q_usable(source, state) ? q_pick_line2(object, cell_set, source, state) : 0;
}

int GDpick_tri2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    return q_usable(source, state) ? q_pick_surface(kTri2, object, cell_set, source, state) : 0;
}

int GDpick_quad2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    return q_usable(source, state) ? q_pick_surface(kQuad2, object, cell_set, source, state) : 0;
}
