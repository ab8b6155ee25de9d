// Cell-set records, surfaces and edges: the rules every cell-set render method follows (where
// records and arrays live, which colours they carry, how they are drawn and cached), the
// methods of triangle and quadrilateral sets, and the builders the other methods share: strips
// of a chunk of cells, indexed cells that share the field's arrays, and the unique edges of
// cells as lines, polylines and points.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/convert/gd_polyh.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace gd_cells {

// Colours of a value array through the datamap, made once for a whole draw and then gathered by
// every strip and edge run of it: a strip names each node several times (six vertices per
// triangle on the padded path) and each cell once per triangle, and the datamap lookup costs
// more than the copy. Made on first use, so a draw that colours nothing pays nothing. The draw
// hands them to its pieces in their context (Ctx::colours).
struct CsColours {
    const GDgeom* source = nullptr;
    const GDstate* state = nullptr;
    const void* values = nullptr;
    int type = 0;
    int64_t count = 0;  // values coloured (every index a gather may name is below it)
    bool tried = false;
    float* rgb = nullptr;
};

}  // namespace gd_cells

namespace {

using gd_cells::CsColours;

// Opens the sharing of one kind of colours for the builders called while it lives; within a
// draw that already shares them it does nothing.
class CsColourScope {
  public:
    CsColourScope(CsColours*& slot, const GDgeom* source, const GDstate* state,
                  const void* values, int type, int64_t count)
        : slot_(slot) {
        if (slot_ || !values || count <= 0) return;
        mine_ = CsColours{source, state, values, type, count, false, nullptr};
        slot_ = &mine_;
        active_ = true;
    }
    ~CsColourScope() {
        if (!active_) return;
        std::free(mine_.rgb);
        slot_ = nullptr;
    }
    CsColourScope(const CsColourScope&) = delete;
    CsColourScope& operator=(const CsColourScope&) = delete;

  private:
    CsColours*& slot_;
    CsColours mine_;
    bool active_ = false;
};

}  // namespace

namespace gd_cells {

// ---- context and modes ----

Ctx make_ctx(GDobject* object, GDgeom* source, GDstate* state) {
    Ctx c{object, source, state, false, 0};
    const int r = state && state->view ? state->view->renderer : -1;
    c.cached = object && object->cached == 1 && GDrenderer_cache_slot(r) >= 0;
    return c;
}

int own_arrays(GDstate* state) {
    if (!state || !state->view || !GDstate_view(state)->ops.geom_format) return 0;
    int copy = 0, a = 0, b = 0, d = 0;
    GDstate_view(state)->ops.geom_format(state, &copy, &a, &b, &d);
    return copy != 0 ? 1 : 0;
}

GDpoint_mode points_mode(const Ctx& c) {
    return GDpoint_mode_of(c.state);
}
GDline_mode lines_mode(const Ctx& c) {
    return GDline_mode_of(c.state);
}
GDsurf_mode surf_mode(const Ctx& c) {
    return GDsurf_mode_of(c.state);
}
int outline_mode(const Ctx& c) {
    return c.state->outline_mode;
}

bool edge_colors(const Ctx& c, int mode_a, int mode_b) {
    static_assert(int{GD_LINE_PLAIN} == int{GD_POINT_PLAIN});
    const int surf = surf_mode(c);
    return c.source->has_surface == 0 || surf == GD_SURF_OFF || surf == GD_SURF_BACKGROUND ||
           (mode_a < GD_LINE_PLAIN && mode_b < GD_LINE_PLAIN) || outline_mode(c) != 0;
}

int64_t chunk_cells(const Ctx& c, int64_t size, int64_t n) {
    if (!c.object || !c.object->chunk || size <= 0) return n;
    return std::min(size, n);
}

// ---- memory ----

namespace {

bool cs_bytes(int64_t count, size_t elem, size_t* out) {
    if (count < 0) return false;
    const auto n = static_cast<uint64_t>(count);
    if (elem != 0 && n > SIZE_MAX / elem) return false;
    *out = static_cast<size_t>(n) * elem;
    return true;
}

}  // namespace

void* heap_elems(int64_t count, size_t elem, const char* what) {
    size_t bytes = 0;
    if (!cs_bytes(count, elem, &bytes)) {
        ERRout_of_memory(what);
        return nullptr;
    }
    return kt::alloc_bytes(bytes, what);
}

void* alloc_elems(const Ctx& c, int64_t count, size_t elem, const char* what) {
    if (c.own || !c.cached) return heap_elems(count, elem, what);
    size_t bytes = 0;
    if (!cs_bytes(count, elem, &bytes)) {
        ERRout_of_memory(what);
        return nullptr;
    }
    return GDcache_alloc(c.object, c.state, bytes);
}

int64_t slot_elems(const GDgeom_array& a, size_t elem) {
    if (!a.data || elem == 0) return 0;
    const void* block = a.base ? a.base : a.data;
    const int64_t count = ARRget_count(block);
    if (count < 0) return INT64_MAX;
    int tsize = DTYPEtype_size_of(ARRget_type(block));
    if (tsize <= 0) tsize = 1;
    const int64_t offset = static_cast<const char*>(a.data) - static_cast<const char*>(block);
    if (count > INT64_MAX / tsize) return INT64_MAX;
    const int64_t bytes = count * tsize - offset;
    return bytes > 0 ? bytes / static_cast<int64_t>(elem) : 0;
}

bool node_slot(const Ctx& c, const GDgeom_array& a, size_t elem) {
    return a.data && slot_elems(a, elem) >= c.source->nverts;
}

int value_size(const Ctx& c) {
    const GDgeom* s = c.source;
    if (!s->data.data) return 0;
    const int size = s->data_size > 0 ? s->data_size : GDtype_size(s->data_type);
    return node_slot(c, s->data, static_cast<size_t>(size)) ? size : 0;
}

// ---- cell-level data ----

CellData cell_data(const GDgeom* s, int64_t compacted) {
    CellData d;
    if (s->cell_normals.data) {
        d.normals = static_cast<const float*>(s->cell_normals.data);
        d.nnormals = slot_elems(s->cell_normals, 3 * sizeof(float));
    }
    if (s->cell_colors.data) {
        d.colors = static_cast<const float*>(s->cell_colors.data);
        d.ncolors = slot_elems(s->cell_colors, 3 * sizeof(float));
    }
    d.type = s->cell_data_type;
    d.size = s->cell_data_size > 0 ? s->cell_data_size : GDtype_size(s->cell_data_type);
    if (s->cell_null_flag && s->cell_data_nonull_owned && s->cell_data_nonull) {
        // One value per cell left after null removal, in the order of the connectivity.
        d.values = s->cell_data_nonull;
        d.nvalues = compacted;
    } else if (s->cell_data.data) {
        d.values = s->cell_data.data;
        d.nvalues = slot_elems(s->cell_data, static_cast<size_t>(d.size));
    }
    return d;
}

void need_cells(CellData& d, int64_t needed, const char* routine, const char* tag) {
    auto drop = [&](auto& ptr, int64_t have, const char* what) {
        if (!ptr || have >= needed) return;
        ptr = nullptr;
        if (!routine) return;
        if (tag)
            ERRerror(routine, 2, ERR_ERROR, "[%s]: fewer %s than cells; they are not drawn", tag,
                     what);
        else
            ERRerror(routine, 1, ERR_ERROR, "fewer %s than cells; they are not drawn", what);
    };
    drop(d.normals, d.nnormals, "cell normals");
    drop(d.colors, d.ncolors, "cell colors");
    drop(d.values, d.nvalues, "cell values");
}

// ---- records ----

GDgeom* new_records(const Ctx& c, int64_t n) {
    size_t bytes = 0;
    if (n < 1 || !cs_bytes(n, sizeof(GDgeom), &bytes)) return nullptr;
    auto* set = static_cast<GDgeom*>(GDcache_alloc(c.object, c.state, bytes));
    if (!set) return nullptr;
    GDgeom_init(set, c.state);
    if (n > 1) std::memset(static_cast<void*>(set + 1), 0, bytes - sizeof(GDgeom));
    int nspace = std::max(c.source->nspace, c.state->camera_dim);
    if (nspace < 2) nspace = 2;
    if (nspace > 3) nspace = 3;
    for (int64_t i = 0; i < n; ++i) {
        GDgeom* g = &set[i];
        std::memcpy(g->name, c.source->name, sizeof g->name);
        g->name[sizeof g->name - 1] = '\0';
        g->ngeoms = n;
        g->nspace = nspace;
        g->has_surface = c.source->has_surface;
        g->has_lines = c.source->has_lines;
    }
    return set;
}

void* gather(const Ctx& c, const Verts& v, const void* src, int type, int step, int n_out,
             int heap) {
    if (!src || v.count <= 0) return nullptr;
    const auto* from = static_cast<const char*>(src);
    if (!v.list && v.first > 0) from += v.first * step * GDtype_size(type);
    return GDgather(GDgather_to{c.object, c.state, nullptr, heap},
                    GDgather_from{from, v.count, v.list, step, n_out}, type);
}

bool gather_slot(const Ctx& c, GDgeom_array& slot, const Verts& v, const void* src, int type,
                 int step, int n_out) {
    void* p = gather(c, v, src, type, step, n_out, c.own);
    if (!p) return false;
    slot = {p, nullptr, c.owner()};
    return true;
}

bool share_slot(const Ctx& c, GDgeom_array& dst, const GDgeom_array& src, int64_t offset,
                size_t elem, int64_t count, bool hold) {
    if (!src.data) return false;
    void* block = src.base ? src.base : src.data;
    void* at = static_cast<char*>(src.data) + offset * static_cast<int64_t>(elem);
    if (ARRget_refcnt(block) > 0) {
        if (!hold) {
            dst = {at, nullptr, GD_OWNER_NONE};
            return true;
        }
        if (ARRincr_refcnt_f(block) == 1) {
            dst = {at, block, GD_OWNER_ARRAY};
            return true;
        }
    }
    // Not a counted array: the record gets a copy that lives as long as it does.
    void* copy = alloc_elems(c, count, elem, "Cannot allocate data array");
    if (!copy) return false;
    std::memcpy(copy, at, static_cast<size_t>(count) * elem);
    dst = {copy, nullptr, c.owner()};
    return true;
}

bool put_coords(const Ctx& c, GDgeom* rec, const Verts& v) {
    return gather_slot(c, rec->verts, v, c.source->verts.data, DTYPE_FLOAT, c.source->nspace,
                       rec->nspace);
}

bool colors_of_values(const Ctx& c, GDgeom_array& slot, int64_t count, int type, const void* values,
                      const char* what) {
    if (count <= 0 || !values || !GDstate_colours_values(c.state)) return false;
    auto* rgb = static_cast<float*>(alloc_elems(c, count, 3 * sizeof(float), what));
    if (!rgb) return false;
    GDgen_colors(count, type, values, c.state->cmap, rgb);
    slot = {rgb, nullptr, c.owner()};
    return true;
}

namespace {

// The shared colours of the values, made now if not yet → null when the draw shares none of
// these values (or memory ran out): the caller then colours its own.
const float* cs_shared_colours(CsColours* k, const Ctx& c, const void* values, int type,
                               const char* what) {
    if (!k || k->source != c.source || k->state != c.state || k->values != values ||
        k->type != type || !GDstate_colours_values(c.state))
        return nullptr;
    if (!k->tried) {
        k->tried = true;
        k->rgb = static_cast<float*>(heap_elems(k->count, 3 * sizeof(float), what));
        if (k->rgb) GDgen_colors(k->count, type, values, c.state->cmap, k->rgb);
    }
    return k->rgb;
}

// The colours of count values gathered by v from the shared colours of src, or made from the
// record's own values when none are shared.
void cs_put_value_colours(const Ctx& c, CsColours* shared, GDgeom_array& slot, const Verts& v,
                          const void* src, int type, const void* own_values, const char* what) {
    if (const float* rgb = cs_shared_colours(shared, c, src, type, what)) {
        gather_slot(c, slot, v, rgb, DTYPE_FLOAT, 3, 3);
        return;
    }
    colors_of_values(c, slot, v.count, type, own_values, what);
}

}  // namespace

void put_colors(const Ctx& c, GDgeom* rec, const Verts& v, bool share, bool hold,
                const char* what) {
    const GDgeom* s = c.source;
    if (node_slot(c, s->colors, 3 * sizeof(float))) {
        if (share)
            share_slot(c, rec->colors, s->colors, v.first, 3 * sizeof(float), v.count, hold);
        else
            gather_slot(c, rec->colors, v, s->colors.data, DTYPE_FLOAT, 3, 3);
        return;
    }
    auto convert = [&](GDgeom_array& slot, int skip, int step, int n_out) {
        const auto* from =
            static_cast<const unsigned char*>(s->argbs.data ? s->argbs.data : s->rgbs.data);
        from += skip;
        if (!v.list && v.first > 0) from += v.first * step;
        void* p = GDgather_convert(GDgather_to{c.object, c.state, nullptr, c.own},
                                   GDgather_from{from, v.count, v.list, step, n_out}, DTYPE_BYTE,
                                   DTYPE_FLOAT);
        if (p) slot = {p, nullptr, c.owner()};
    };
    if (node_slot(c, s->argbs, 4)) {
        // Alpha, red, green, blue: the colour from the last three bytes, the alpha from the
        // first when the field has no alphas of its own.
        convert(rec->colors, 1, 4, 3);
        if (!node_slot(c, s->alphas, sizeof(float))) convert(rec->alphas, 0, 4, 1);
        return;
    }
    if (node_slot(c, s->rgbs, 3)) {
        convert(rec->colors, 0, 3, 3);
        return;
    }
    if (const int size = value_size(c)) {
        const bool ok = share ? share_slot(c, rec->data, s->data, v.first,
                                           static_cast<size_t>(size), v.count, hold)
                              : gather_slot(c, rec->data, v, s->data.data, s->data_type, 1, 1);
        if (!ok) return;
        rec->data_type = s->data_type;
        rec->data_size = size;
        if (share)
            colors_of_values(c, rec->colors, v.count, s->data_type, rec->data.data, what);
        else
            cs_put_value_colours(c, c.colours.nodes, rec->colors, v, s->data.data,
                                 s->data_type, rec->data.data, what);
    }
}

void put_extents(const Ctx& c, GDgeom* rec) {
    rec->has_minmax = c.source->has_minmax;
    std::memcpy(rec->vert_min, c.source->vert_min, sizeof rec->vert_min);
    std::memcpy(rec->vert_max, c.source->vert_max, sizeof rec->vert_max);
}

// ---- drawing and caching ----

GDprim_op pick_op(const Ctx& c, GDprim_op op_2d, GDprim_op op_3d) {
    if (c.state->camera_dim == 2) return op_2d;
    return c.object && c.object->space && op_2d ? op_2d : op_3d;
}

void draw(const Ctx& c, GDgeom* set, Drawn& d, int kind_2d, GDprim_op op_2d, int kind_3d,
          GDprim_op op_3d) {
    if (GDprim_op op = pick_op(c, op_2d, op_3d)) op(set, c.state);
    if (!c.cached) return;
    if (GDcache_add_geom(c.object, set, c.state, kind_2d, op_2d, kind_3d, op_3d)) {
        // Each further entry of the same set releases its own share of the counted arrays.
        if (d.entered) GDgeom_ref_arrays(set);
        d.entered = true;
    }
}

void finish(const Ctx& c, GDgeom* set, const Drawn& d) {
    if (!set) return;
    if (!c.cached)
        GDgeom_free(set);
    else if (!d.entered)
        GDgeom_release(set);
}

// ---- connectivity ----

void report(const ConnectTexts& t, const char* text) {
    if (t.tag)
        ERRerror(t.routine, 2, ERR_ERROR, "[%s]: %s", t.tag, text);
    else
        ERRverror(t.routine, ERR_ERROR, "%s", text);
}

bool read_connect(const Ctx& c, OMobj_id cell_set, const ConnectTexts& t, bool read_nodes,
                  int expect, bool exact, Connect& k) {
    k = Connect{};
    if (FLDget_ncells(cell_set, &k.ncells) != 1) {
        report(t, t.ncells);
        return false;
    }
    if (!read_nodes) {
        k.nodes = expect;
    } else if (FLDget_cell_set_nnodes(cell_set, &k.nodes) != 1) {
        report(t, t.nnodes);
        return false;
    }
    int64_t size = 0;
    if (FLDget_node_connect(cell_set, k.list.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (!k.list && k.ncells > 0)) {
        k = Connect{};
        report(t, t.connect);
        return false;
    }
    int64_t need = 0;
    const bool nodes_ok = k.nodes > 0 && (expect == 0 || k.nodes == expect);
    if (k.ncells < 0 || !nodes_ok || k.ncells > INT64_MAX / k.nodes ||
        (need = k.ncells * k.nodes, exact ? size != need : size < need)) {
        k = Connect{};
        report(t, t.size);
        return false;
    }
    if (need > 0 && UTILcheck_list(k.list.get(), need, 0, c.source->nverts - 1) != 1) {
        k = Connect{};
        report(t, t.range);
        return false;
    }
    return true;
}

int64_t remove_nulls(const Ctx& c, Connect& k, int nodes, int poly) {
    if (k.ncells <= 0) {
        k = Connect{};
        return 0;
    }
    // The removal gives the list back itself and may hand out a new one.
    int64_t* list = k.list.release();
    const int64_t left = GDremove_null_cells(k.ncells, &list, nodes, c.source, poly);
    k.list = ArrBlock<int64_t>(list);
    if (left <= 0) {
        k = Connect{};
        return 0;
    }
    k.ncells = left;
    return left;
}

void release_connect(const Ctx& c, Connect& k) {
    if (k.list) GDremove_null_cells_done(c.source, k.list.release());
    k = Connect{};
}

}  // namespace gd_cells

using namespace gd_cells;

namespace {

constexpr const char* kSurfaceDrawRoutine = "GDdraw_polyh";

// The renderer has the four operations the indexed path draws with.
bool cs_has_indexed_ops(const GDstate* state) {
    const GDrender_ops& o = GDstate_view(state)->ops;
    return o.prim_3d_tris && o.prim_2d_tris && o.prim_3d_quads && o.prim_2d_quads;
}

// One past the largest cell number the cells of a builder refer to.
int64_t cs_cells_needed(int64_t n, const int64_t* table) {
    if (!table) return n;
    int64_t top = -1;
    for (int64_t i = 0; i < n; ++i) top = std::max(top, table[i]);
    return top + 1;
}

// Replaces the chunk's cell numbers of a map by those of the set → false when an entry is no
// cell of the chunk.
bool cs_map_cells(int64_t* cells, int64_t count, const int64_t* table, int64_t n) {
    for (int64_t i = 0; i < count; ++i) {
        if (cells[i] < 0 || cells[i] >= n) return false;
        if (table) cells[i] = table[cells[i]];
    }
    return true;
}

// Draws the cells in chunks of at most `chunk` cells with a table of their numbers in the set
// when the cells carry data of their own.
template <typename Draw>
void cs_chunks(int64_t n, int64_t chunk, bool with_table, Draw draw_chunk) {
    if (chunk >= n) {
        draw_chunk(int64_t{0}, n, static_cast<const int64_t*>(nullptr));
        return;
    }
    int64_t* table = nullptr;
    if (with_table) {
        table = static_cast<int64_t*>(
            heap_elems(chunk, sizeof(int64_t), "can't allocate cell index table"));
        if (!table) return;
    }
    for (int64_t start = 0; start < n; start += chunk) {
        const int64_t m = std::min(chunk, n - start);
        if (table)
            for (int64_t k = 0; k < m; ++k) table[k] = start + k;
        draw_chunk(start, m, static_cast<const int64_t*>(table));
    }
    std::free(table);
}

void cs_surface_chunk(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                      int64_t n, const int64_t* conn, const int64_t* index_table, int own_arrays,
                      const SharedColours& shared);
void cs_cell_edges(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                   int64_t n, const int64_t* conn, const int32_t* sizes,
                   const int64_t* index_table, int own_arrays, const SharedColours& shared);

}  // namespace

// ---- triangles and quadrilaterals ----

void GDdraw_tri_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    Ctx c = make_ctx(object, source, state);
    const ConnectTexts t{kSurfaceDrawRoutine, "GDdraw_tri_cells"};
    Connect k;
    if (!read_connect(c, cell_set, t, true, 0, true, k)) return;
    if (remove_nulls(c, k, k.nodes, 0) == 0) return;
    c.own = own_arrays(state);
    if (source->has_surface) source->has_surface = 2;
    CellData cd = cell_data(source, k.ncells);
    need_cells(cd, k.ncells, kSurfaceDrawRoutine, t.tag);

    const int nodes = k.nodes;
    // Shared colours pay when the cells name at least as many vertices as get coloured.
    const bool share_nodes = k.ncells >= (source->nverts + nodes - 1) / nodes;
    SharedColours shared;
    CsColourScope node_colours(shared.nodes, source, state,
                               share_nodes && value_size(c) ? source->data.data : nullptr,
                               source->data_type, source->nverts);
    CsColourScope cell_colours(shared.cells, source, state, cd.colors ? nullptr : cd.values,
                               cd.type, k.ncells);
    if (surf_mode(c) != GD_SURF_OFF) {
        if (object && object->surf_conv == 2 && cs_has_indexed_ops(state) &&
            !source->cell_null_flag) {
            GDdraw_indexed_cells(object, source, state, nodes, k.ncells, k.list.get(), c.own);
        } else {
            const int64_t chunk = chunk_cells(c, object ? object->surf_chunk : 0, k.ncells);
            cs_chunks(k.ncells, chunk, cd.any(), [&](int64_t start, int64_t m, const int64_t* tab) {
                cs_surface_chunk(object, source, state, nodes, m, k.list.get() + start * nodes, tab,
                                 c.own, shared);
            });
        }
    }
    if ((lines_mode(c) != GD_LINE_OFF || points_mode(c) != GD_POINT_OFF) && outline_mode(c) == 0) {
        const int64_t chunk = chunk_cells(c, object ? object->line_chunk : 0, k.ncells);
        cs_chunks(k.ncells, chunk, cd.colour(), [&](int64_t start, int64_t m, const int64_t* tab) {
            cs_cell_edges(object, source, state, nodes, m, k.list.get() + start * nodes, nullptr, tab,
                          c.own, shared);
        });
    }
    release_connect(c, k);
}

void GDdraw_quad_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    const int subdiv = object ? object->surf_subdiv : 0;
    // Colours given per node leave nothing to interpolate.
    if (GDsurf_mode_of(state) != GD_SURF_OFF && subdiv >= 2 && subdiv <= 5 &&
        !source->colors.data && source->data.data) {
        GDtesselate_quad_cells(object, cell_set, source, state);
        return;
    }
    GDdraw_tri_cells(object, cell_set, source, state);
}

// ---- builders ----

void GDdraw_surface_chunk(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                          int64_t n, const int64_t* conn, const int64_t* index_table,
                          int own_arrays) {
    cs_surface_chunk(object, source, state, nodes_per_cell, n, conn, index_table, own_arrays,
                     SharedColours{});
}

void GDdraw_cell_edges(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                       int64_t n, const int64_t* conn, const int32_t* sizes,
                       const int64_t* index_table, int own_arrays) {
    cs_cell_edges(object, source, state, nodes_per_cell, n, conn, sizes, index_table, own_arrays,
                  SharedColours{});
}

namespace {

// Cells per stretch of the crease passes on the pool; fewer than four stretches are walked on
// this thread.
constexpr int64_t kCornerStretch = int64_t{1} << 14;

bool cs_cell_creased(const GDcrease& crease, int nodes, const int64_t* cell) {
    for (int j = 0; j < nodes; ++j)
        if (GDcrease_at(crease, cell[j])) return true;
    return false;
}

// Whether a corner of the cells lies on a node with a crease. A large chunk is counted on the
// pool in stretches: rank[s] of its creased cells lie before stretch s (rank[nstretch] in
// all), for the corners' names below; a small one, or one whose counts find no room, is
// searched on this thread and rank left empty.
bool cs_count_creased(const GDcrease& crease, int nodes, int64_t n, const int64_t* conn,
                      std::vector<int64_t>* rank) {
    rank->clear();
    const int64_t nstretch = (n + kCornerStretch - 1) / kCornerStretch;
    try {
        if (nstretch >= 4 && kt::thread_count() >= 2)
            rank->assign(static_cast<size_t>(nstretch) + 1, 0);
    } catch (const std::bad_alloc&) {
        rank->clear();
    }
    if (rank->empty()) {
        for (int64_t k = 0; k < n; ++k)
            if (cs_cell_creased(crease, nodes, conn + k * nodes)) return true;
        return false;
    }
    int64_t* counts = rank->data();
    kt::parallel_for(int64_t{0}, nstretch, 1, [&](int64_t s0, int64_t s1, int) {
        for (int64_t s = s0; s < s1; ++s) {
            int64_t count = 0;
            for (int64_t k = s * kCornerStretch, e = std::min(n, k + kCornerStretch); k < e; ++k)
                count += cs_cell_creased(crease, nodes, conn + k * nodes);
            counts[s + 1] = count;
        }
    });
    for (int64_t s = 0; s < nstretch; ++s) counts[s + 1] += counts[s];
    return counts[nstretch] > 0;
}

// The values kept per vertex name beside a strip record (GDgeom::node_count), and the node
// values they come from; null when none are kept.
struct CsNameValues {
    float* verts;
    float* normals;
    float* colours;  // null when the record has no colours
    const float* node_normals;
    const float* node_colours;
};

// The corners of a strip per cell on nodes with a crease take the normals of their own faces.
// Such a corner is no longer its node's vertex: it gets a vertex name of its own, base + 4 × r
// + corner for the r-th cell with a crease, so that renderers that keep one vertex per name
// keep it apart from the node's. Creased cells are few: counted by their order, the names stay
// close above the nodes', and a renderer's table of names is hardly longer than the mesh's.
// With `named`, each creased cell's names also get their values there: its corners' own
// normals where they have them, else their nodes' values.
void cs_crease_corners(const GDcrease& crease, const float* coords, int nodes, int64_t n,
                       const int64_t* conn, const std::vector<int64_t>& rank, float* normals,
                       int64_t* names, int64_t base, const CsNameValues* named) {
    // Which corner each of a cell's six strip vertices is (a a b c c c; a a b d c c).
    static constexpr int kTri[6] = {0, 0, 1, 2, 2, 2};
    static constexpr int kQuad[6] = {0, 0, 1, 3, 2, 2};
    const int* corner_of = nodes == 3 ? kTri : kQuad;
    // Each cell writes its own six vertices; before counts the creased cells ahead of k0.
    auto corners = [&](int64_t k0, int64_t k1, int64_t before) {
        for (int64_t k = k0; k < k1; ++k) {
            const int64_t* cell = conn + k * nodes;
            if (!cs_cell_creased(crease, nodes, cell)) continue;
            const int64_t name = base + 4 * before++;
            if (named) {
                // Every entry of the cell's names, those no vertex takes too (a degenerate
                // cell's, a triangle's fourth).
                for (int q = 0; q < 4; ++q) {
                    const int64_t at = 3 * (name + q);
                    for (int k = 0; k < 3; ++k) {
                        const int64_t from = 3 * cell[q < nodes ? q : 0] + k;
                        named->verts[at + k] = q < nodes ? coords[from] : 0.0f;
                        named->normals[at + k] = q < nodes ? named->node_normals[from] : 0.0f;
                        if (named->colours)
                            named->colours[at + k] = q < nodes ? named->node_colours[from] : 0.0f;
                    }
                }
            }
            // The cell's own normal, once for its corners; a degenerate cell keeps its nodes'.
            float unit[3];
            if (!GDpolyh_cell_normal(nodes, cell, coords, unit)) continue;
            float own[4][3];
            bool mine[4] = {false, false, false, false};
            for (int j = 0; j < nodes; ++j) {
                mine[j] = GDcrease_corner(crease, unit, cell[j], own[j]);
                if (mine[j] && named)
                    std::memcpy(named->normals + 3 * (name + j), own[j], sizeof own[j]);
            }
            for (int j = 0; j < 6; ++j) {
                const int q = corner_of[j];
                if (!mine[q]) continue;
                float* out = normals + 3 * (6 * k + j);
                out[0] = own[q][0];
                out[1] = own[q][1];
                out[2] = own[q][2];
                names[6 * k + j] = name + q;
            }
        }
    };
    if (rank.empty()) {
        corners(0, n, 0);
        return;
    }
    const int64_t nstretch = static_cast<int64_t>(rank.size()) - 1;
    kt::parallel_for(int64_t{0}, nstretch, 1, [&](int64_t s0, int64_t s1, int) {
        for (int64_t s = s0; s < s1; ++s)
            corners(s * kCornerStretch, std::min(n, (s + 1) * kCornerStretch),
                    rank[static_cast<size_t>(s)]);
    });
}

// The per-node colours put_colors gathered the record's from → null when it made them
// otherwise (from bytes, or from the vertices' own values) or made none.
const float* cs_node_colours(const Ctx& c, const GDgeom* rec) {
    const GDgeom* s = c.source;
    if (!rec->colors.data) return nullptr;
    if (node_slot(c, s->colors, 3 * sizeof(float)))
        return static_cast<const float*>(s->colors.data);
    if (node_slot(c, s->argbs, 4) || node_slot(c, s->rgbs, 3) || !value_size(c)) return nullptr;
    return gd_cells::cs_shared_colours(c.colours.nodes, c, s->data.data, s->data_type,
                                       "Cannot allocate color");
}

// Nodes per stretch of the copies of the names' values on the pool.
constexpr int64_t kNameStretch = int64_t{1} << 15;

// Room for the values of `count` vertex names of the strip record, the first the mesh's nodes
// (their values copied in) → false, the record left without, when the record's values are not
// its nodes' as they stand (coordinates widened, normals per cell, colours made per vertex),
// when the record has fewer vertices than the mesh has nodes (a chunk of its cells: the copies
// would cost more than they save) or memory ran out. The rest of the names (creased corners)
// are the caller's to fill.
bool cs_name_values(const Ctx& c, GDgeom* rec, int64_t count, CsNameValues* out) {
    const GDgeom* s = c.source;
    const int64_t nodes = s->nverts;
    if (s->nspace != 3 || rec->nspace != 3 || !rec->verts.data || !rec->normals.data ||
        !node_slot(c, s->normals, 3 * sizeof(float)) || count < nodes || nodes <= 0 ||
        rec->nverts < nodes)
        return false;
    const float* node_colours = cs_node_colours(c, rec);
    if (rec->colors.data && !node_colours) return false;
    const int32_t owner = c.owner();
    auto room = [&](GDgeom_array& slot) {
        auto* p = static_cast<float*>(
            alloc_elems(c, count, 3 * sizeof(float), "Cannot allocate data array"));
        if (p) slot = {p, nullptr, owner};
        return p;
    };
    auto drop = [&] {
        for (GDgeom_array* slot : {&rec->node_verts, &rec->node_normals, &rec->node_colors}) {
            if (slot->data && owner == GD_OWNER_HEAP) std::free(slot->data);
            *slot = GDgeom_array{};
        }
    };
    out->verts = room(rec->node_verts);
    out->normals = room(rec->node_normals);
    out->colours = node_colours ? room(rec->node_colors) : nullptr;
    if (!out->verts || !out->normals || (node_colours && !out->colours)) {
        drop();
        return false;
    }
    out->node_normals = static_cast<const float*>(s->normals.data);
    out->node_colours = node_colours;
    const auto* coords = static_cast<const float*>(s->verts.data);
    auto copy = [&](int64_t i0, int64_t i1) {
        const size_t at = static_cast<size_t>(3 * i0);
        const size_t bytes = static_cast<size_t>(3 * (i1 - i0)) * sizeof(float);
        std::memcpy(out->verts + at, coords + at, bytes);
        std::memcpy(out->normals + at, out->node_normals + at, bytes);
        if (out->colours) std::memcpy(out->colours + at, node_colours + at, bytes);
    };
    if (nodes < 4 * kNameStretch || kt::thread_count() < 2)
        copy(0, nodes);
    else
        kt::parallel_for(int64_t{0}, nodes, kNameStretch,
                         [&](int64_t i0, int64_t i1, int) { copy(i0, i1); });
    rec->node_count = count;
    return true;
}

void cs_surface_chunk(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                      int64_t n, const int64_t* conn, const int64_t* index_table, int own_arrays,
                      const SharedColours& shared) {
    if (!source || !state || !state->view || n <= 0 || !conn) return;
    if (nodes_per_cell != 3 && nodes_per_cell != 4) return;
    Ctx c = make_ctx(object, source, state);
    c.own = own_arrays;
    CellData cd = cell_data(source);
    const int64_t ncells = cs_cells_needed(n, index_table);
    need_cells(cd, ncells, nullptr, nullptr);

    int64_t* strip = nullptr;
    int64_t* cells = nullptr;
    // Strips through shared edges share one normal per node: a chunk with creases is drawn a
    // strip per cell, whose corners are each their own.
    const GDcrease* crease = cd.normals ? nullptr : GDcrease_of(source);
    std::vector<int64_t> creased_before;  // per stretch of cells, when counted on the pool
    if (crease && !cs_count_creased(*crease, nodes_per_cell, n, conn, &creased_before))
        crease = nullptr;
    const bool surf_conv = object && object->surf_conv != 0 && !crease;
    // A cached strip per cell lives in the cache's arena beside the arrays gathered through it:
    // when the data change, the arena of the previous conversion has just been released and
    // its pages serve this one, where fresh heap pages would each be faulted in again.
    int32_t strip_owner = GD_OWNER_HEAP;
    auto drop_strip = [&] {
        if (strip_owner == GD_OWNER_HEAP) std::free(strip);
        strip = nullptr;
    };
    if (surf_conv) {
        GDgraph_cvt(nodes_per_cell, n, conn, &strip, cd.any() ? &cells : nullptr);
    } else if (!cd.any() && c.owner() == GD_OWNER_CACHE && n <= INT64_MAX / 256) {
        strip = static_cast<int64_t*>(
            alloc_elems(c, 6 * n + 2, sizeof(int64_t), "can't allocate return array"));
        strip_owner = GD_OWNER_CACHE;
        if (strip && !GDgraph_cvt_simple_into(nodes_per_cell, n, conn, strip)) strip = nullptr;
    } else {
        GDgraph_cvt_simple(nodes_per_cell, n, conn, &strip, cd.any() ? &cells : nullptr);
    }
    const int64_t nv = strip ? strip[0] : 0;
    const int64_t ntris = nv - 2;
    // A large surface takes long to prepare: between its steps the user may stop the frame,
    // which the caller then throws away whole.
    auto stopped = [](int percent) {
        int stop = 0;
        OMstatus_check(percent, nullptr, &stop);
        return stop != 0;
    };
    if (ntris <= 0 || stopped(10)) {
        drop_strip();
        std::free(cells);
        return;
    }
    // A map that does not name the chunk's cells carries nothing.
    if (cells && (cells[0] < ntris || !cs_map_cells(cells + 1, ntris, index_table, n))) {
        std::free(cells);
        cells = nullptr;
    }
    if (!cells) cd = CellData{};

    // Called on its own, the chunk shares colours among its own vertices and triangles.
    SharedColours mine = shared;
    CsColourScope node_colours(mine.nodes, source, state,
                               nv >= source->nverts && value_size(c) ? source->data.data : nullptr,
                               source->data_type, source->nverts);
    CsColourScope cell_colours(mine.cells, source, state,
                               ntris >= ncells && !cd.colors ? cd.values : nullptr, cd.type,
                               ncells);
    c.colours = mine;
    GDgeom* rec = new_records(c, 1);
    Drawn d;
    if (rec) {
        const GDgeom* s = source;
        const Verts v{nv, strip + 1, 0};
        const Verts tris{ntris, cells ? cells + 1 : nullptr, 0};
        rec->type = GD_PRIM_POLYTRI;
        rec->nverts = nv;
        if (!put_coords(c, rec, v) || stopped(25)) {
            finish(c, rec, d);
            drop_strip();
            std::free(cells);
            return;
        }
        bool crease_corners = false;
        if (cd.normals)
            gather_slot(c, rec->cell_normals, tris, cd.normals, DTYPE_FLOAT, 3, 3);
        else if (node_slot(c, s->normals, 3 * sizeof(float)) &&
                 gather_slot(c, rec->normals, v, s->normals.data, DTYPE_FLOAT, 3, 3))
            crease_corners = crease && nv == 6 * n;
        rec->normals_generated = s->normals_generated;
        if (stopped(40)) {
            finish(c, rec, d);
            drop_strip();
            std::free(cells);
            return;
        }
        put_colors(c, rec, v, false, false, "Cannot allocate color");
        if (cd.colors) {
            gather_slot(c, rec->cell_colors, tris, cd.colors, DTYPE_FLOAT, 3, 3);
        } else if (cd.values && gather_slot(c, rec->cell_data, tris, cd.values, cd.type, 1, 1)) {
            rec->cell_data_type = cd.type;
            rec->cell_data_size = cd.size;
            cs_put_value_colours(c, c.colours.cells, rec->cell_colors, tris, cd.values, cd.type,
                                 rec->cell_data.data, "Cannot allocate cell color");
        }
        if (node_slot(c, s->alphas, sizeof(float)))
            gather_slot(c, rec->alphas, v, s->alphas.data, DTYPE_FLOAT, 1, 1);
        if (node_slot(c, s->uvws, 3 * sizeof(float)))
            gather_slot(c, rec->uvws, v, s->uvws.data, DTYPE_FLOAT, 3, 3);
        else if (node_slot(c, s->uvs, 2 * sizeof(float)))
            gather_slot(c, rec->uvs, v, s->uvs.data, DTYPE_FLOAT, 2, 2);
        // Names past the nodes', four per creased cell, when the corners are renamed below.
        int64_t creased = 0;
        if (crease_corners) {
            if (!creased_before.empty()) {
                creased = creased_before.back();
            } else {
                for (int64_t k = 0; k < n; ++k)
                    creased += cs_cell_creased(*crease, nodes_per_cell, conn + k * nodes_per_cell);
            }
        }
        CsNameValues named{};
        const bool keep_names = cs_name_values(c, rec, s->nverts + 4 * creased, &named);
        // Last, as it renames the creased corners in the strip the gathers above read.
        if (crease_corners)
            cs_crease_corners(*crease, static_cast<const float*>(s->verts.data), nodes_per_cell, n,
                              conn, creased_before, static_cast<float*>(rec->normals.data),
                              strip + 1, s->nverts, keep_names ? &named : nullptr);
        // The strip's node list goes with the record: every per-vertex array above was
        // gathered through it and creased corners carry names of their own, so vertices of
        // one name hold the same values, which a renderer may keep once without comparing.
        rec->vertex_nodes = {strip + 1, strip, strip_owner};
        rec->vertex_nodes_alike = 1;
        strip = nullptr;
    }
    drop_strip();
    std::free(cells);
    if (!rec) return;
    if (stopped(55)) {
        finish(c, rec, d);
        return;
    }
    put_extents(c, rec);
    GDgeom_renderer_build(object, rec, state);
    if (stopped(60)) {
        finish(c, rec, d);
        return;
    }
    const GDrender_ops& o = GDstate_view(state)->ops;
    // The renderer's own checks run in the rest of the object's share.
    OMpush_status_range(60, 100);
    draw(c, rec, d, GD_PRIM_POLYTRI, o.prim_2d_polytri, GD_PRIM_POLYTRI, o.prim_3d_polytri);
    OMpop_status_range();
    finish(c, rec, d);
}

}  // namespace

void GDdraw_indexed_cells(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                          int64_t n, const int64_t* conn, int own_arrays) {
    if (!source || !state || !state->view || n <= 0 || !conn) return;
    if (nodes_per_cell != 3 && nodes_per_cell != 4) return;
    Ctx c = make_ctx(object, source, state);
    c.own = own_arrays;
    const GDgeom* s = source;
    const int64_t nv = s->nverts;
    if (nv <= 0 || s->nspace < 1 || !node_slot(c, s->verts, sizeof(float) * s->nspace)) return;
    CellData cd = cell_data(source);
    need_cells(cd, n, nullptr, nullptr);

    GDgeom* rec = new_records(c, 1);
    if (!rec) return;
    Drawn d;
    rec->type = nodes_per_cell == 3 ? GD_PRIM_TRIS : GD_PRIM_QUADS;
    rec->nspace = s->nspace;
    rec->ncells = n;
    rec->nverts = nv;
    if (!share_slot(c, rec->verts, s->verts, 0, sizeof(float) * s->nspace, nv, true)) {
        finish(c, rec, d);
        return;
    }
    // The connectivity is the set's own list: the record holds a reference to it.
    auto* list = const_cast<int64_t*>(conn);
    if (ARRget_refcnt(list) > 0 && ARRincr_refcnt_f(list) == 1) {
        rec->conn = list;
        rec->conn_owner = GD_OWNER_ARRAY;
    } else if (auto* copy = static_cast<int64_t*>(alloc_elems(
                   c, n * nodes_per_cell, sizeof(int64_t), "Cannot allocate data array"))) {
        std::memcpy(copy, conn, static_cast<size_t>(n * nodes_per_cell) * sizeof(int64_t));
        rec->conn = copy;
        rec->conn_owner = c.owner();
    } else {
        finish(c, rec, d);
        return;
    }
    if (node_slot(c, s->normals, 3 * sizeof(float)))
        share_slot(c, rec->normals, s->normals, 0, 3 * sizeof(float), nv, true);
    else if (cd.normals)
        share_slot(c, rec->cell_normals, s->cell_normals, 0, 3 * sizeof(float), n, true);
    rec->normals_generated = s->normals_generated;
    if (node_slot(c, s->colors, 3 * sizeof(float))) {
        share_slot(c, rec->colors, s->colors, 0, 3 * sizeof(float), nv, true);
    } else if (const int size = value_size(c)) {
        if (share_slot(c, rec->data, s->data, 0, static_cast<size_t>(size), nv, true)) {
            rec->data_type = s->data_type;
            rec->data_size = size;
            colors_of_values(c, rec->colors, nv, s->data_type, rec->data.data,
                             "Cannot allocate color");
        }
    }
    if (node_slot(c, s->alphas, sizeof(float)))
        share_slot(c, rec->alphas, s->alphas, 0, sizeof(float), nv, true);
    if (node_slot(c, s->uvws, 3 * sizeof(float)))
        share_slot(c, rec->uvws, s->uvws, 0, 3 * sizeof(float), nv, true);
    else if (node_slot(c, s->uvs, 2 * sizeof(float)))
        share_slot(c, rec->uvs, s->uvs, 0, 2 * sizeof(float), nv, true);
    if (cd.colors) {
        share_slot(c, rec->cell_colors, s->cell_colors, 0, 3 * sizeof(float), n, true);
    } else if (cd.values && share_slot(c, rec->cell_data, s->cell_data, 0,
                                       static_cast<size_t>(cd.size), n, true)) {
        rec->cell_data_type = cd.type;
        rec->cell_data_size = cd.size;
        colors_of_values(c, rec->cell_colors, n, cd.type, rec->cell_data.data,
                         "Cannot allocate cell color");
    }
    put_extents(c, rec);
    GDgeom_renderer_build(object, rec, state);
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (rec->type == GD_PRIM_TRIS)
        draw(c, rec, d, GD_PRIM_TRIS, o.prim_2d_tris, GD_PRIM_TRIS, o.prim_3d_tris);
    else
        draw(c, rec, d, GD_PRIM_QUADS, o.prim_2d_quads, GD_PRIM_QUADS, o.prim_3d_quads);
    finish(c, rec, d);
}

namespace {

void cs_cell_edges(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                   int64_t n, const int64_t* conn, const int32_t* sizes,
                   const int64_t* index_table, int own_arrays, const SharedColours& shared) {
    if (!source || !state || !state->view || n <= 0 || !conn) return;
    if (nodes_per_cell == 0 && !sizes) return;
    Ctx c = make_ctx(object, source, state);
    c.own = own_arrays;
    c.colours = shared;
    CellData cd = cell_data(source);
    need_cells(cd, cs_cells_needed(n, index_table), nullptr, nullptr);

    int64_t* outline = nullptr;
    int64_t* segs = nullptr;
    GDgraph_cvt_wire(nodes_per_cell, n, conn, reinterpret_cast<const int*>(sizes), &outline,
                     cd.colour() ? &segs : nullptr);
    if (!outline) {
        std::free(segs);
        return;
    }
    const GDgeom* s = source;
    const GDrender_ops& o = GDstate_view(state)->ops;
    const int pts = points_mode(c);
    const int lns = lines_mode(c);
    const bool colour = edge_colors(c, pts, lns);
    int64_t at = 0;   // in the outline
    int64_t mat = 0;  // in the segment map
    for (int64_t run = outline[at]; run != 0; at += 1 + std::abs(run), run = outline[at]) {
        const bool polyline = run > 0;
        const int64_t nv = std::abs(run);
        const int64_t nsegs = polyline ? nv - 1 : nv / 2;
        // The cells of the run's segments, when the map has them for this run.
        int64_t* cells = nullptr;
        if (segs) {
            const int64_t count = std::abs(segs[mat]);
            if (count == nsegs && cs_map_cells(segs + mat + 1, nsegs, index_table, n)) {
                cells = segs + mat + 1;
                mat += 1 + count;
            } else {
                std::free(segs);  // out of step with the outline: no cell data from here on
                segs = nullptr;
            }
        }
        if (nv <= 0) continue;
        GDgeom* rec = new_records(c, 1);
        if (!rec) break;
        Drawn d;
        const Verts v{nv, outline + at + 1, 0};
        rec->type = polyline ? GD_PRIM_POLYLINE : GD_PRIM_LINES;
        rec->nverts = nv;
        if (!put_coords(c, rec, v)) {
            finish(c, rec, d);
            continue;
        }
        if (pts >= GD_POINT_NEEDLE && node_slot(c, s->normals, 3 * sizeof(float)))
            gather_slot(c, rec->normals, v, s->normals.data, DTYPE_FLOAT, 3, 3);
        if (colour) {
            put_colors(c, rec, v, false, false, "Cannot allocate color");
            const Verts sv{nsegs, cells, 0};
            if (cells && nsegs > 0 && cd.colors) {
                if (gather_slot(c, rec->cell_colors, sv, cd.colors, DTYPE_FLOAT, 3, 3))
                    rec->cell_per_segment = 1;
            } else if (cells && nsegs > 0 && cd.values &&
                       gather_slot(c, rec->cell_data, sv, cd.values, cd.type, 1, 1)) {
                rec->cell_data_type = cd.type;
                rec->cell_data_size = cd.size;
                rec->cell_per_segment = 1;
                cs_put_value_colours(c, c.colours.cells, rec->cell_colors, sv, cd.values,
                                     cd.type, rec->cell_data.data, "Cannot allocate cell color");
            }
            if (node_slot(c, s->alphas, sizeof(float)))
                gather_slot(c, rec->alphas, v, s->alphas.data, DTYPE_FLOAT, 1, 1);
        }
        put_extents(c, rec);
        GDgeom_renderer_build(object, rec, state);
        if (lns != GD_LINE_OFF) {
            if (polyline)
                draw(c, rec, d, GD_PRIM_POLYLINE, o.prim_2d_polyline, GD_PRIM_POLYLINE,
                     o.prim_3d_polyline);
            else
                draw(c, rec, d, GD_PRIM_LINES, o.prim_2d_lines, GD_PRIM_LINES, o.prim_3d_lines);
        }
        if (pts != GD_POINT_OFF)
            draw(c, rec, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_POINTS, o.prim_3d_points);
        finish(c, rec, d);
    }
    std::free(outline);
    std::free(segs);
}

}  // namespace
