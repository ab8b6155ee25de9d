// Structured meshes as triangle strips between neighbouring rows, polylines along every row
// and column, and points: each strip, line and point record gathers its coordinates, normals,
// colours, alphas and texture coordinates out of the source record that draw_mesh prepared,
// and is drawn and cached through the view's renderer.
//
// The strip of rows j and j + 1 is described by the node pairs (i, dims[0] + i), indices into
// a buffer of the two rows, the lower row first; read as a triangle strip its vertices
// alternate between the rows. Null removal may drop pairs and add degenerate bridge pairs; the
// cell under each quad of what is left is worked out from its four nodes, so that cell colours
// and normals follow the pairs without reading beyond the cells of the mesh.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_mesh.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kDoMesh = "do_mesh";

// ---- memory ----

// Heap memory for work buffers, retried through the out-of-memory handler; null when it gives
// up (the handler has told the user).
void* mesh_heap_alloc(int64_t count, size_t size, const char* what) {
    if (count <= 0) count = 1;
    return kt::alloc_elements(static_cast<uint64_t>(count), size, what, kt::Fill::none);
}

struct MeshFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MeshHeap = std::unique_ptr<T, MeshFree>;

template <typename T>
MeshHeap<T> mesh_heap(int64_t count, const char* what) {
    return MeshHeap<T>(static_cast<T*>(mesh_heap_alloc(count, sizeof(T), what)));
}

int32_t mesh_owner(const GDmesh_draw& m) {
    return m.heap ? GD_OWNER_HEAP : GD_OWNER_CACHE;
}

// An array of a record: the object's cache memory, or the heap when the record's arrays are
// heap copies.
void* mesh_record_alloc(const GDmesh_draw& m, int64_t count, size_t size, const char* what) {
    if (!m.heap) {
        if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / size) return nullptr;
        return GDcache_alloc(m.object, m.state, static_cast<size_t>(count) * size);
    }
    return mesh_heap_alloc(count, size, what);
}

GDgeom_array mesh_slot(const GDmesh_draw& m, void* data) {
    return GDgeom_array{data, nullptr, data ? mesh_owner(m) : GD_OWNER_NONE};
}

int mesh_value_size(int type, int size) {
    return size > 0 ? size : GDtype_size(type);
}

// ---- sets of records ----

// count consecutive zeroed records, the first prepared for the renderer and named after the
// object; null when there is no memory.
GDgeom* mesh_new_set(const GDmesh_draw& m, int64_t count) {
    if (count < 1) count = 1;
    if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(GDgeom)) return nullptr;
    auto* set = static_cast<GDgeom*>(
        GDcache_alloc(m.object, m.state, static_cast<size_t>(count) * sizeof(GDgeom)));
    if (!set) return nullptr;
    std::memset(static_cast<void*>(set), 0, static_cast<size_t>(count) * sizeof(GDgeom));
    GDgeom_init(set, m.state);
    std::memcpy(set->name, m.source->name, sizeof set->name);
    set->name[sizeof set->name - 1] = '\0';
    return set;
}

// Gives a set that is not drawn back, with the arrays of its first count records (at least
// the first record's renderer data): the cache's memory stays with the cache.
void mesh_drop_set(const GDmesh_draw& m, GDgeom* set, int64_t count = 1) {
    if (!set) return;
    for (int64_t i = 0; i < count; ++i) set[i].ngeoms = count;
    if (m.cacheable)
        GDgeom_release(set);
    else
        GDgeom_free(set);
}

// The operation that draws a record of a kind: the 2D one under a 2D camera, and under a 3D
// camera for objects drawn in 2D when the renderer has it; else the 3D one.
GDprim_op mesh_pick_draw(const GDmesh_draw& m, GDprim_op draw_2d, GDprim_op draw_3d) {
    if (m.state->camera_dim == 2) return draw_2d;
    if (m.object->space && draw_2d) return draw_2d;
    return draw_3d;
}

// Builds and draws a set of count records, then hands it to the cache or releases it.
void mesh_finish_set(const GDmesh_draw& m, GDgeom* set, int64_t count, int kind, GDprim_op draw_2d,
                     GDprim_op draw_3d) {
    if (!set) return;
    if (count <= 0) {
        mesh_drop_set(m, set);
        return;
    }
    for (int64_t i = 0; i < count; ++i) set[i].ngeoms = count;
    GDgeom_renderer_build(m.object, set, m.state);
    if (GDprim_op draw = mesh_pick_draw(m, draw_2d, draw_3d)) draw(set, m.state);
    if (!m.cacheable) {
        GDgeom_free(set);
        return;
    }
    if (!GDcache_add_geom(m.object, set, m.state, kind, draw_2d, kind, draw_3d))
        GDgeom_release(set);
}

// ---- what records take from the source ----

void mesh_copy_extents(const GDgeom* s, GDgeom* g) {
    g->has_minmax = s->has_minmax;
    std::memcpy(g->vert_min, s->vert_min, sizeof g->vert_min);
    std::memcpy(g->vert_max, s->vert_max, sizeof g->vert_max);
}

// Coordinates of count vertices, element list[i] of src (nspace floats each).
bool mesh_gather_coords(const GDmesh_draw& m, GDgeom* g, int64_t count, const int64_t* list,
                        const float* src) {
    void* v =
        GDgather(GDgather_to{m.object, m.state, nullptr, m.heap},
                 GDgather_from{src, count, list, m.source->nspace, m.nspace_out}, DTYPE_FLOAT);
    if (!v) return false;
    g->verts = mesh_slot(m, v);
    g->nverts = count;
    g->nspace = m.nspace_out;
    return true;
}

// Per-vertex floats of the source (n per node) at the nodes base + list[i].
void* mesh_gather_floats(const GDmesh_draw& m, const void* data, int n, int64_t count,
                         const int64_t* list, int64_t base) {
    if (!data) return nullptr;
    return GDgather(GDgather_to{m.object, m.state, nullptr, m.heap},
                    GDgather_from{static_cast<const float*>(data) + base * n, count, list, n, n},
                    DTYPE_FLOAT);
}

// Vertex colours of count vertices at the nodes base + list[i], the first that applies: float
// colours, packed ARGB bytes (when packed is set), RGB bytes, data values through the datamap
// (the values are kept in the record with their type).
void mesh_vertex_colors(const GDmesh_draw& m, GDgeom* g, int64_t count, const int64_t* list,
                        int64_t base, bool packed) {
    const GDgeom* s = m.source;
    void* c = nullptr;
    if (s->colors.data) {
        c = mesh_gather_floats(m, s->colors.data, 3, count, list, base);
    } else if (packed && s->argbs.data) {
        // Alpha first: the colour starts one byte in.
        c = GDgather_convert(
            GDgather_to{m.object, m.state, nullptr, m.heap},
            GDgather_from{static_cast<const uint8_t*>(s->argbs.data) + 4 * base + 1, count, list, 4,
                          3},
            DTYPE_BYTE, DTYPE_FLOAT);
    } else if (s->rgbs.data) {
        c = GDgather_convert(
            GDgather_to{m.object, m.state, nullptr, m.heap},
            GDgather_from{static_cast<const uint8_t*>(s->rgbs.data) + 3 * base, count, list, 3, 3},
            DTYPE_BYTE, DTYPE_FLOAT);
    } else if (s->data.data) {
        const int size = mesh_value_size(s->data_type, s->data_size);
        void* d = GDgather(
            GDgather_to{m.object, m.state, nullptr, m.heap},
            GDgather_from{static_cast<const char*>(s->data.data) + base * size, count, list, 1, 1},
            s->data_type);
        if (!d) return;
        g->data = mesh_slot(m, d);
        g->data_type = s->data_type;
        g->data_size = size;
        g->null_flag = s->null_flag;
        std::memcpy(g->null_value, s->null_value, sizeof g->null_value);
        if (GDstate_colours_values(m.state)) {
            c = mesh_record_alloc(m, 3 * count, sizeof(float), "Cannot allocate colors");
            if (c) GDgen_colors(count, s->data_type, d, m.state->cmap, static_cast<float*>(c));
        }
    }
    if (c) g->colors = mesh_slot(m, c);
}

void mesh_alphas(const GDmesh_draw& m, GDgeom* g, int64_t count, const int64_t* list,
                 int64_t base) {
    if (void* a = mesh_gather_floats(m, m.source->alphas.data, 1, count, list, base))
        g->alphas = mesh_slot(m, a);
}

// Texture coordinates: three per vertex when the source has them, else two.
void mesh_uvs(const GDmesh_draw& m, GDgeom* g, int64_t count, const int64_t* list, int64_t base) {
    const GDgeom* s = m.source;
    if (s->uvws.data)
        g->uvws = mesh_slot(m, mesh_gather_floats(m, s->uvws.data, 3, count, list, base));
    else
        g->uvs = mesh_slot(m, mesh_gather_floats(m, s->uvs.data, 2, count, list, base));
}

// Per-cell values of the source, one element of size bytes per entry of cells.
MeshHeap<char> mesh_cell_values(const void* data, int size, int64_t count, const int64_t* cells,
                                const char* what) {
    MeshHeap<char> out = mesh_heap<char>(count * size, what);
    if (!out) return out;
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(out.get() + i * size, static_cast<const char*>(data) + cells[i] * size,
                    static_cast<size_t>(size));
    return out;
}

// Colours of count primitives whose cells are cells[i]: the source's cell colours, else its
// cell values through the datamap. Null when the source has neither.
void* mesh_cell_colors(const GDmesh_draw& m, int64_t count, const int64_t* cells,
                       const char* colors_what, const char* values_what) {
    const GDgeom* s = m.source;
    const bool by_values = s->cell_data.data && GDstate_colours_values(m.state);
    if (count <= 0 || (!s->cell_colors.data && !by_values)) return nullptr;
    auto* c = static_cast<float*>(mesh_record_alloc(m, 3 * count, sizeof(float), colors_what));
    if (!c) return nullptr;
    if (s->cell_colors.data) {
        const auto* src = static_cast<const float*>(s->cell_colors.data);
        for (int64_t i = 0; i < count; ++i) std::memcpy(c + 3 * i, src + 3 * cells[i], 12);
        return c;
    }
    const int size = mesh_value_size(s->cell_data_type, s->cell_data_size);
    MeshHeap<char> values = mesh_cell_values(s->cell_data.data, size, count, cells, values_what);
    if (!values) {
        // The colours stay unset: drop what was taken for them.
        if (m.heap) std::free(c);
        return nullptr;
    }
    GDgen_colors(count, s->cell_data_type, values.get(), m.state->cmap, c);
    return c;
}

// ---- strips ----

// The cell column under quad q of a strip's pair list: the smallest column among its four
// nodes, which is the quad's own column for a pair of neighbouring pairs and the column of
// the dropped cell for the degenerate quads of a bridge; kept within the row's cells.
int64_t mesh_quad_column(const int64_t* pairs, int64_t q, int64_t d0) {
    int64_t c = INT64_MAX;
    for (int k = 0; k < 4; ++k) {
        int64_t x = pairs[2 * q + k];
        if (x >= d0) x -= d0;
        c = std::min(c, x);
    }
    return std::clamp<int64_t>(c, 0, d0 - 2);
}

// The cell of each triangle of a strip of npairs pairs: both triangles of a quad share it.
MeshHeap<int64_t> mesh_triangle_cells(const int64_t* pairs, int64_t npairs, int64_t d0,
                                      int64_t cell_base) {
    const int64_t ntris = 2 * (npairs - 1);
    MeshHeap<int64_t> cells = mesh_heap<int64_t>(ntris, "Cannot allocate triangle data");
    if (!cells) return cells;
    for (int64_t q = 0; q + 1 < npairs; ++q)
        cells.get()[2 * q] = cells.get()[2 * q + 1] = cell_base + mesh_quad_column(pairs, q, d0);
    return cells;
}

// The strip's own pair list after null removal; frees a list the removal made and the cell
// values it filtered (the records take cell values through the pair list instead).
class MeshStripPairs {
  public:
    MeshStripPairs(GDgeom* source, int64_t npairs, int64_t node_base, int64_t cell_base,
                   int64_t* strip_conn)
        : source_(source), given_(strip_conn), list_(strip_conn) {
        count_ = GDremove_null_row_cells(npairs, node_base, cell_base, source, &list_);
        if (count_ <= 0) list_ = nullptr;  // the removal gave its list back itself
    }
    ~MeshStripPairs() {
        if (list_ && list_ != given_) std::free(list_);
        if (source_->cell_data_nonull_owned) {
            std::free(source_->cell_data_nonull);
            source_->cell_data_nonull = nullptr;
            source_->cell_data_nonull_owned = 0;
        }
    }
    MeshStripPairs(const MeshStripPairs&) = delete;
    MeshStripPairs& operator=(const MeshStripPairs&) = delete;
    int64_t count() const { return count_; }
    const int64_t* list() const { return list_; }

  private:
    GDgeom* source_;
    int64_t* given_;
    int64_t* list_;
    int64_t count_ = 0;
};

// The coordinates of a strip or point record: list holds indices into the two-row buffer,
// which the rows place in their coordinate array.
bool mesh_strip_coords(const GDmesh_draw& m, GDgeom* g, const int64_t* list, int64_t n,
                       const GDmesh_rows& rows) {
    const int64_t d0 = m.dims[0];
    MeshHeap<int64_t> at = mesh_heap<int64_t>(n, "can't allocate strip_conn");
    if (!at || !rows.coords) return false;
    for (int64_t i = 0; i < n; ++i)
        at.get()[i] = list[i] < d0 ? rows.lower + list[i] : rows.upper + list[i] - d0;
    return mesh_gather_coords(m, g, n, at.get(), rows.coords);
}

}  // namespace

int mesh_strip_geom(const GDmesh_draw& m, int64_t npairs, int64_t node_base, int64_t cell_base,
                    GDgeom* g, int64_t* strip_conn, const GDmesh_rows& rows, const float* normals) {
    GDgeom* s = m.source;
    const MeshStripPairs pairs(s, npairs, node_base, cell_base, strip_conn);
    const int64_t n = pairs.count();
    if (n <= 0 || !pairs.list()) return 0;
    const int64_t* list = pairs.list();
    const int64_t nv = 2 * n;
    g->type = GD_PRIM_POLYTRI;
    g->has_surface = s->has_surface;
    g->has_lines = s->has_lines;
    if (!mesh_strip_coords(m, g, list, nv, rows)) return 0;

    const int64_t d0 = m.dims[0];
    const int64_t ntris = nv - 2;
    MeshHeap<int64_t> tri_cells;
    if (ntris > 0 && (s->cell_normals.data || s->cell_colors.data || s->cell_data.data))
        tri_cells = mesh_triangle_cells(list, n, d0, cell_base);

    // Normals: the cells' own, else the nodes', else the rows' computed ones.
    if (s->cell_normals.data && tri_cells) {
        auto* cn = static_cast<float*>(
            mesh_record_alloc(m, 3 * ntris, sizeof(float), "Cannot allocate normals data"));
        if (cn) {
            const auto* src = static_cast<const float*>(s->cell_normals.data);
            for (int64_t t = 0; t < ntris; ++t)
                std::memcpy(cn + 3 * t, src + 3 * tri_cells.get()[t], 12);
            g->cell_normals = mesh_slot(m, cn);
        }
    } else if (s->normals.data) {
        g->normals = mesh_slot(m, mesh_gather_floats(m, s->normals.data, 3, nv, list, node_base));
    } else if (normals) {
        g->normals = mesh_slot(m, mesh_gather_floats(m, normals, 3, nv, list, 0));
    }

    mesh_vertex_colors(m, g, nv, list, node_base, true);
    if (tri_cells)
        g->cell_colors =
            mesh_slot(m, mesh_cell_colors(m, ntris, tri_cells.get(), "Cannot allocate cell colors",
                                          "Cannot allocate triangle data"));
    mesh_alphas(m, g, nv, list, node_base);
    mesh_uvs(m, g, nv, list, node_base);
    mesh_copy_extents(s, g);
    return 1;
}

int mesh_point_geom(const GDmesh_draw& m, int64_t npairs, int64_t node_base, int64_t cell_base,
                    GDgeom* g, int64_t* strip_conn, const GDmesh_rows& rows, const float* normals,
                    int both_rows) {
    GDgeom* s = m.source;
    const MeshStripPairs pairs(s, npairs, node_base, cell_base, strip_conn);
    const int64_t n = pairs.count();
    if (n <= 0 || !pairs.list()) return 0;
    // Every node once over the whole mesh: the top strip gives both its rows, every other
    // strip its lower row (the even entries of its pair list).
    MeshHeap<int64_t> lower;
    const int64_t* list = pairs.list();
    int64_t nv = 2 * n;
    if (!both_rows) {
        lower = mesh_heap<int64_t>(n, "can't allocate strip_conn");
        if (!lower) return 0;
        for (int64_t i = 0; i < n; ++i) lower.get()[i] = list[2 * i];
        list = lower.get();
        nv = n;
    }
    g->type = GD_PRIM_POINTS;
    g->has_surface = s->has_surface;
    g->has_lines = s->has_lines;
    if (!mesh_strip_coords(m, g, list, nv, rows)) return 0;
    if (s->normals.data)
        g->normals = mesh_slot(m, mesh_gather_floats(m, s->normals.data, 3, nv, list, node_base));
    else if (normals)
        g->normals = mesh_slot(m, mesh_gather_floats(m, normals, 3, nv, list, 0));
    // Packed colours are not used for points: they take the data values' colours, if any.
    mesh_vertex_colors(m, g, nv, list, node_base, false);
    mesh_alphas(m, g, nv, list, node_base);
    mesh_copy_extents(s, g);
    return 1;
}

// ---- lines ----

void mesh_line_geom(const GDmesh_draw& m, int64_t nnodes, int64_t node_base, int64_t cell_base,
                    const int64_t* nodes, const int64_t* cells, const float* coords, int points,
                    int gather) {
    const GDstate* st = m.state;
    GDgeom* s = m.source;
    const bool lines_on =
        GDline_mode_of(st) != GD_LINE_OFF || (m.curve && GDsurf_mode_of(st) != GD_SURF_OFF);
    if ((!lines_on && !points) || nnodes <= 0 || !coords) return;
    int64_t* starts = nullptr;
    int64_t* lengths = nullptr;
    const int64_t nruns =
        GDget_null_free_spans(nnodes, node_base, cell_base, s, nodes, cells, &starts, &lengths);
    const MeshHeap<int64_t> own_starts(starts);
    const MeshHeap<int64_t> own_lengths(lengths);
    if (nruns <= 0) return;
    GDgeom* set = mesh_new_set(m, nruns);
    if (!set) return;
    // Lines over a lit surface show in the line colour alone.
    const GDsurf_mode surf = GDsurf_mode_of(st);
    const bool plain =
        s->has_surface && surf != GD_SURF_OFF && surf != GD_SURF_BACKGROUND &&
        (GDline_mode_of(st) >= GD_LINE_PLAIN || GDpoint_mode_of(st) >= GD_POINT_PLAIN) &&
        st->outline_mode == 0;
    for (int64_t r = 0; r < nruns; ++r) {
        const int64_t first = starts ? starts[r] : 0;
        const int64_t len = starts && lengths ? lengths[r] : nnodes;
        GDgeom* g = &set[r];
        g->type = GD_PRIM_POLYLINE;
        g->has_surface = s->has_surface;
        g->has_lines = s->has_lines;
        g->nspace = m.nspace_out;
        mesh_copy_extents(s, g);
        if (first < 0 || len <= 0 || first + len > nnodes) continue;
        MeshHeap<int64_t> at = mesh_heap<int64_t>(len, "can't allocate line_conn");
        if (!at) continue;
        for (int64_t k = 0; k < len; ++k) at.get()[k] = node_base + nodes[first + k];
        const bool placed =
            gather ? mesh_gather_coords(m, g, len, at.get(), coords)
                   : mesh_gather_coords(m, g, len, nullptr, coords + first * s->nspace);
        if (!placed || plain) continue;
        mesh_vertex_colors(m, g, len, at.get(), 0, true);
        if (len > 1 && (s->cell_colors.data || s->cell_data.data)) {
            MeshHeap<int64_t> segs = mesh_heap<int64_t>(len - 1, "can't allocate cell line_conn");
            if (segs) {
                for (int64_t k = 0; k + 1 < len; ++k) segs.get()[k] = cell_base + cells[first + k];
                if (void* cc =
                        mesh_cell_colors(m, len - 1, segs.get(), "Cannot allocate cell color",
                                         "Cannot allocate cell data")) {
                    g->cell_colors = mesh_slot(m, cc);
                    g->cell_per_segment = 1;
                }
            }
        }
        mesh_alphas(m, g, len, at.get(), 0);
    }
    for (int64_t r = 0; r < nruns; ++r) set[r].ngeoms = nruns;
    GDgeom_renderer_build(m.object, set, m.state);
    const GDrender_ops& op = GDstate_view(st)->ops;
    bool held = false;
    if (lines_on) {
        if (GDprim_op draw = mesh_pick_draw(m, op.prim_2d_polyline, op.prim_3d_polyline))
            draw(set, m.state);
        if (m.cacheable)
            held = GDcache_add_geom(m.object, set, m.state, GD_PRIM_POLYLINE, op.prim_2d_polyline,
                                    GD_PRIM_POLYLINE, op.prim_3d_polyline) == 1;
    }
    if (points) {
        if (GDprim_op draw = mesh_pick_draw(m, op.prim_2d_points, op.prim_3d_points))
            draw(set, m.state);
        if (m.cacheable) {
            // A second entry of the same set holds its own share of the arrays.
            if (held)
                for (int64_t r = 0; r < nruns; ++r) GDgeom_ref_arrays(&set[r]);
            if (GDcache_add_geom(m.object, set, m.state, GD_PRIM_POINTS, op.prim_2d_points,
                                 GD_PRIM_POINTS, op.prim_3d_points) == 1)
                held = true;
            else if (held)
                GDgeom_release(set);  // the share taken for the entry that was not made
        }
    }
    if (!held) mesh_drop_set(m, set);
}

// ---- whole meshes ----

namespace {

// The coordinates of the mesh's rows: read one at a time into three row slots (do_mesh), or
// addressed in the whole coordinate array (do_mesh_full). Lines read one row or column at a
// time into a buffer of their own.
class MeshRowReader {
  public:
    MeshRowReader(const GDmesh_draw& m, const float* whole) : m_(m), whole_(whole) {}

    // The three row slots → false after the handler gave up.
    bool prepare_rows() {
        if (whole_) return true;
        block_ = mesh_heap<float>(3 * m_.dims[0] * m_.source->nspace, "can't allocate sub_coords");
        return block_ != nullptr;
    }

    // Row j into the slot of the row furthest up (rows are read from the top down, so that is
    // the one no strip needs any more) → false after a report.
    bool read(int64_t j) {
        if (whole_) return true;
        int slot = 0;
        for (int s = 1; s < 3; ++s)
            if (held_[s] < 0 || (held_[slot] >= 0 && held_[s] > held_[slot])) slot = s;
        held_[slot] = -1;
        if (!read_block(j, -1, block_.get() + slot * m_.dims[0] * m_.source->nspace)) return false;
        held_[slot] = j;
        return true;
    }

    // Where row j starts, in nodes of coords().
    int64_t position(int64_t j) const {
        if (whole_) return j * m_.dims[0];
        for (int s = 0; s < 3; ++s)
            if (held_[s] == j) return s * m_.dims[0];
        return 0;
    }
    const float* coords() const { return whole_ ? whole_ : block_.get(); }
    const float* row(int64_t j) const { return coords() + position(j) * m_.source->nspace; }

    // A row (j) or a column (i) for a line: its nodes one after the other, or the whole array.
    const float* line(int64_t j, int64_t i) {
        if (whole_) return whole_;
        if (!line_) {
            const int64_t n = std::max(m_.dims[0], m_.dims[1]);
            line_ = mesh_heap<float>(n * m_.source->nspace, "can't allocate sub_coords");
            if (!line_) return nullptr;
        }
        return read_block(j, i, line_.get()) ? line_.get() : nullptr;
    }

  private:
    // Row j (i < 0) or column i of the mesh's first layer → false after a report.
    bool read_block(int64_t j, int64_t i, float* out) const {
        const int nd = m_.ndim;
        int64_t ext[4] = {m_.source->nspace, m_.dims[0], m_.dims[1], m_.dims[2]};
        int64_t lo[4] = {0, 0, 0, 0};
        int64_t hi[4] = {m_.source->nspace, m_.dims[0], m_.dims[1], 1};
        if (i < 0) {
            lo[2] = j;
            hi[2] = j + 1;
        } else {
            lo[1] = i;
            hi[1] = i + 1;
        }
        if (FLDget_sub_coord(m_.object->input, nd + 1, ext, lo, hi, out) == 1) return true;
        ERRerror(kDoMesh, 0, ERR_ERROR, "Error reading sub coords");
        return false;
    }

    const GDmesh_draw& m_;
    const float* whole_;
    MeshHeap<float> block_;
    MeshHeap<float> line_;
    int64_t held_[3] = {-1, -1, -1};
};

// Strips and point records, sets of them from the top row down → false when the drawing of
// the mesh ends (a row could not be read or a work buffer made).
bool mesh_strips(const GDmesh_draw& m, MeshRowReader& rows) {
    const GDgeom* s = m.source;
    GDstate* st = m.state;
    const int64_t d0 = m.dims[0];
    const int64_t d1 = m.dims[1];
    const int ns = s->nspace;
    const bool surfaces = GDsurf_mode_of(st) != GD_SURF_OFF;
    const bool point_sets = GDpoint_mode_of(st) > GD_POINT_PLAIN;

    MeshHeap<float> normals = mesh_heap<float>(6 * d0, "can't allocate strip normals");
    if (!normals || !rows.prepare_rows()) return false;
    float* lower_n = normals.get();
    float* upper_n = normals.get() + 3 * d0;
    if (m.planar)
        for (int64_t i = 0; i < 2 * d0; ++i) {
            float* n = normals.get() + 3 * i;
            n[0] = 0.0f;
            n[1] = 0.0f;
            n[2] = 1.0f;
        }
    const bool computed = !m.planar && !s->normals.data && st->normals_mode == GD_NORMALS_COMPUTE;
    const float* strip_normals = m.planar || computed ? normals.get() : nullptr;

    if (!rows.read(d1 - 1) || !rows.read(d1 - 2)) return false;
    if (computed) mesh_edge_normals(rows.row(d1 - 1), rows.row(d1 - 2), d0, ns, upper_n, 1);

    MeshHeap<int64_t> conn = mesh_heap<int64_t>(2 * d0, "can't allocate strip_conn");
    if (!conn) return false;
    for (int64_t i = 0; i < d0; ++i) {
        conn.get()[2 * i] = i;
        conn.get()[2 * i + 1] = d0 + i;
    }

    // About surf_chunk vertices per set, 2 x dims[0] per strip.
    const int64_t per_set = std::max<int64_t>(m.object->surf_chunk, 0) / (2 * d0);
    const int64_t nper = per_set == 0 ? 1 : std::min(d1 - 1, per_set);
    const GDrender_ops& op = GDstate_view(st)->ops;
    for (int64_t top = d1 - 2; top >= 0; top -= nper) {
        const int64_t nset = std::min(nper, top + 1);
        GDgeom* strip_set = surfaces ? mesh_new_set(m, nset) : nullptr;
        GDgeom* point_set = point_sets ? mesh_new_set(m, nset) : nullptr;
        int64_t nstrips = 0;
        int64_t npoints = 0;
        for (int64_t j = top; j > top - nset; --j) {
            if (j > 0 && !rows.read(j - 1)) {
                mesh_drop_set(m, strip_set, nstrips);
                mesh_drop_set(m, point_set, npoints);
                return false;
            }
            if (computed) {
                if (j > 0)
                    mesh_row_normals(rows.row(j - 1), rows.row(j), rows.row(j + 1), d0, ns,
                                     lower_n);
                else
                    mesh_edge_normals(rows.row(0), rows.row(1), d0, ns, lower_n, 0);
            }
            const GDmesh_rows pair{rows.coords(), rows.position(j), rows.position(j + 1)};
            if (strip_set) {
                GDgeom* g = &strip_set[nstrips];
                if (nstrips > 0) std::memset(static_cast<void*>(g), 0, sizeof *g);
                if (mesh_strip_geom(m, d0, j * d0, j * (d0 - 1), g, conn.get(), pair,
                                    strip_normals))
                    ++nstrips;
            }
            if (point_set) {
                GDgeom* g = &point_set[npoints];
                if (npoints > 0) std::memset(static_cast<void*>(g), 0, sizeof *g);
                if (mesh_point_geom(m, d0, j * d0, j * (d0 - 1), g, conn.get(), pair, strip_normals,
                                    j == d1 - 2))
                    ++npoints;
            }
            if (computed)
                std::memcpy(upper_n, lower_n, 3 * static_cast<size_t>(d0) * sizeof(float));
        }
        mesh_finish_set(m, strip_set, nstrips, GD_PRIM_POLYTRI, op.prim_2d_polytri,
                        op.prim_3d_polytri);
        mesh_finish_set(m, point_set, npoints, GD_PRIM_POINTS, op.prim_2d_points,
                        op.prim_3d_points);
    }
    return true;
}

// Polylines along every row (lines mode on) and every column; the columns also draw the
// nodes as points when the points mode is 2 (or 0).
void mesh_lines(const GDmesh_draw& m, MeshRowReader& rows, bool gather) {
    const int64_t d0 = m.dims[0];
    const int64_t d1 = m.dims[1];
    MeshHeap<int64_t> row_nodes = mesh_heap<int64_t>(d0, "can't allocate line_conn");
    MeshHeap<int64_t> row_cells = mesh_heap<int64_t>(d0, "can't allocate cell line_conn");
    MeshHeap<int64_t> col_nodes = mesh_heap<int64_t>(d1, "can't allocate line_conn");
    MeshHeap<int64_t> col_cells = mesh_heap<int64_t>(d1, "can't allocate cell line_conn");
    if (!row_nodes || !row_cells || !col_nodes || !col_cells) return;
    for (int64_t k = 0; k < d0; ++k) row_nodes.get()[k] = row_cells.get()[k] = k;
    for (int64_t k = 0; k < d1; ++k) {
        col_nodes.get()[k] = k * d0;
        col_cells.get()[k] = k * (d0 - 1);
    }
    if (GDline_mode_of(m.state) != GD_LINE_OFF) {
        for (int64_t j = 0; j < d1; ++j) {
            const float* line = rows.line(j, -1);
            if (!line) return;
            mesh_line_geom(m, d0, j * d0, std::min(j, d1 - 2) * (d0 - 1), row_nodes.get(),
                           row_cells.get(), line, 0, gather);
        }
    }
    const int points =
        GDpoint_mode_of(m.state) != GD_POINT_OFF && GDpoint_mode_of(m.state) <= GD_POINT_PLAIN;
    for (int64_t i = 0; i < d0; ++i) {
        const float* line = rows.line(-1, i);
        if (!line) return;
        mesh_line_geom(m, d1, i, std::min(i, d0 - 2), col_nodes.get(), col_cells.get(), line,
                       points, gather);
    }
}

// A one-dimensional mesh as its one line, and its nodes as points when the points mode is on.
void mesh_curve(const GDmesh_draw& m, MeshRowReader& rows, bool gather) {
    const int64_t n = m.dims[0];
    // Node k and segment k of the line are node k and cell k of the mesh.
    MeshHeap<int64_t> offsets = mesh_heap<int64_t>(n, "can't allocate line_conn");
    if (!offsets) return;
    for (int64_t k = 0; k < n; ++k) offsets.get()[k] = k;
    const float* line = rows.line(0, -1);
    if (!line) return;
    mesh_line_geom(m, n, 0, 0, offsets.get(), offsets.get(), line,
                   GDpoint_mode_of(m.state) != GD_POINT_OFF, gather);
}

// What every record of the mesh shares → false when the mesh is too small for strips and is
// no curve either.
bool mesh_setup(GDobject* object, GDstate* state, GDgeom* source, int planar, GDmesh_draw* m) {
    if (!object || !state || !state->view || !source) return false;
    *m = GDmesh_draw{};
    m->object = object;
    m->state = state;
    m->source = source;
    m->dims[0] = source->dims[0];
    m->dims[1] = source->dims[1];
    m->dims[2] = source->dims[2];
    m->planar = planar;
    // Rows and columns are read by the field's own number of dimensions.
    if (FLDget_ndim(object->input, &m->ndim) != 1 || m->ndim < 1 || m->ndim > 3)
        m->ndim = source->dims[2] > 0 ? 3 : 2;
    if (source->nspace < 1 || source->nspace > 3) return false;
    m->curve = m->ndim == 1 && m->dims[0] >= 2;
    if (!m->curve && (m->dims[0] < 2 || m->dims[1] < 2)) return false;
    const int r = state->view->renderer;
    m->cacheable = object->cached == 1 && GDrenderer_cache_slot(r) >= 0;
    int copy = 0;
    int a = 0;
    int b = 0;
    int c = 0;
    if (GDgeom_format_op format = GDstate_view(state)->ops.geom_format)
        format(state, &copy, &a, &b, &c);
    m->heap = !m->cacheable || copy != 0;
    const int dim = object->camera_dim > 0 ? object->camera_dim : state->camera_dim;
    m->nspace_out = std::max(source->nspace, dim);
    return true;
}

void mesh_draw_all(const GDmesh_draw& m, MeshRowReader& rows, bool gather) {
    if (m.curve) return mesh_curve(m, rows, gather);
    if (GDsurf_mode_of(m.state) != GD_SURF_OFF || GDpoint_mode_of(m.state) > GD_POINT_PLAIN)
        if (!mesh_strips(m, rows)) return;
    if (GDline_mode_of(m.state) != GD_LINE_OFF || GDpoint_mode_of(m.state) == GD_POINT_PLAIN)
        mesh_lines(m, rows, gather);
}

}  // namespace

void do_mesh(GDobject* object, GDstate* state, GDgeom* source, int planar) {
    GDmesh_draw m;
    if (!mesh_setup(object, state, source, planar, &m)) return;
    MeshRowReader rows(m, nullptr);
    mesh_draw_all(m, rows, false);
}

void do_mesh_full(GDobject* object, GDstate* state, GDgeom* source, int planar) {
    GDmesh_draw m;
    if (!mesh_setup(object, state, source, planar, &m)) return;
    if (!source->verts.data) {
        ArrBlock<float> xyz;
        int64_t size = 0;
        const int r = FLDget_coord(object->input, xyz.out(), &size, OM_GET_ARRAY_RD);
        // The first layer is all that is drawn; a shorter array than the dims say is refused.
        if (r != 1 || !xyz || size < m.dims[0] * m.dims[1] * source->nspace) {
            xyz.reset();
            ERRerror("do_mesh_full", 0, ERR_ERROR, "Error reading coords");
            return;
        }
        source->verts = GDgeom_array{xyz.release(), nullptr, GD_OWNER_ARRAY};
    }
    MeshRowReader rows(m, static_cast<const float*>(source->verts.data));
    mesh_draw_all(m, rows, true);
}
