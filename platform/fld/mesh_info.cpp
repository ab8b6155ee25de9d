// mesh_info records: sizes read when the record is built, caches filled on demand through the
// callbacks, method slots bound by name from the function registry.
//
// Everything a callback hands out is held by the record's shared state (the `owner`), so that
// kernels that fetch through copies of the record (second-order chunks) never leak and never
// free: the state keeps one reference on the field's stored blocks or owns what it generated,
// and FLDfree_mesh_info drops them. Fills are serialised by one mutex per state, so two threads
// fetching through two copies of one record are safe (what the callbacks fetch from the object
// manager still has to be fetched on the main thread first: FLDinterp_init does that).
#include "platform/fld/mesh_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/interp_table.h"

namespace {

constexpr const char* kGetRoutine = "FLDget_mesh_info";
constexpr const char* kFetchRoutine = "fld_info";

enum class Kind { cells, structured, uniform, rectilinear };

const char* kind_suffix(Kind k) {
    switch (k) {
        case Kind::cells:
            return "_func";
        case Kind::structured:
            return "_func_struct";
        case Kind::uniform:
            return "_func_unif";
        case Kind::rectilinear:
            return "_func_rect";
    }
    return "_func";
}

// The parametric node positions a set's kernels read: those of the catalogue, for kinds with
// shape functions. Kernels only read node_uvw; the tables stay in read-only storage.
float* uvw_table(const fld::CellKind& kind) {
    return kind.shaped ? const_cast<float*>(fld::reference_nodes(kind)) : nullptr;
}

// ---- the shared state behind a record ----

// Where a set's connect list comes from.
enum class Source { stored, polyline, polytri, structured, none };

struct SetInfo {
    OMobj_id id = OMnull_obj;
    Source source = Source::none;
    int64_t ncells = 0;
    int32_t nnodes = 0;
};

struct MeshState {
    mesh_info record{};
    OMobj_id mesh = OMnull_obj;
    Kind kind = Kind::cells;
    int32_t nspace = 0;
    int64_t nnodes = 0;
    mesh_methods methods{};
    std::vector<int64_t> dims;
    std::vector<SetInfo> sets;

    // The per-set arrays of the record.
    std::vector<int64_t> cell_start, ncells;
    std::vector<int32_t> cell_nnodes, cell_ndim, cell_order;
    std::vector<int64_t*> connect;  // the record's cache entries (kernels write them)
    std::vector<float*> node_uvw;
    std::vector<cell_method_block> cell_methods;

    // What the callbacks hand out, held until the record goes.
    std::mutex mutex;
    float* coords = nullptr;
    float* points = nullptr;
    std::vector<int64_t*> held_connect;

    MeshState() = default;
    MeshState(const MeshState&) = delete;
    MeshState& operator=(const MeshState&) = delete;
    ~MeshState() {
        ARRfree_f(coords);
        ARRfree_f(points);
        for (int64_t* c : held_connect) ARRfree_f(c);
    }
};

MeshState* state_of(const mesh_info* mi) {
    return mi ? static_cast<MeshState*>(mi->owner) : nullptr;
}

bool mul_fits(int64_t a, int64_t b, int64_t* out) {
    return a >= 0 && b >= 0 && !__builtin_mul_overflow(a, b, out);
}

template <typename T>
T* empty_block(int dtype) {
    return static_cast<T*>(ARRalloc(nullptr, dtype, 0, nullptr));
}

// ---- fills (called with the state's mutex held) ----

bool fill_coords(MeshState& s) {
    int64_t want = 0;
    if (!mul_fits(s.nnodes, s.nspace, &want)) return false;
    if (want == 0) {
        s.coords = empty_block<float>(DTYPE_FLOAT);
        return s.coords != nullptr;
    }
    float* p = nullptr;
    int64_t size = 0;
    if (FLDget_coord(s.mesh, &p, &size, 0) != 1 || !p) return false;
    if (size < want) {
        ERRverror(kFetchRoutine, ERR_ERROR,
                  "the mesh has %lld coordinate values where %lld nodes of %d need %lld",
                  static_cast<long long>(size), static_cast<long long>(s.nnodes), s.nspace,
                  static_cast<long long>(want));
        ARRfree_f(p);
        return false;
    }
    s.coords = p;
    return true;
}

int64_t points_wanted(const MeshState& s) {
    if (s.kind == Kind::uniform) return 2;
    int64_t n = 0;
    for (int64_t d : s.dims) n += d;
    return n;
}

bool fill_points(MeshState& s) {
    if (s.kind != Kind::uniform && s.kind != Kind::rectilinear) return false;
    int64_t want = 0;
    if (!mul_fits(points_wanted(s), s.nspace, &want)) return false;
    float* p = nullptr;
    int64_t size = 0;
    if (FLDget_points(s.mesh, &p, &size, 0) != 1 || !p) return false;
    if (size < want) {
        ERRverror(kFetchRoutine, ERR_ERROR, "the mesh has %lld point values where it needs %lld",
                  static_cast<long long>(size), static_cast<long long>(want));
        ARRfree_f(p);
        return false;
    }
    s.points = p;
    return true;
}

// The (first, last) runs of a Polyline or Polytri set. Every run must lie within the mesh's
// nodes and run forward; the cells of a run are its segments (polylines) or the triangles of its
// strip (polytri). → the cell count, or -1 after a report.
int64_t poly_cells(const MeshState& s, const int64_t* runs, int64_t npolys, bool strips) {
    int64_t total = 0;
    for (int64_t p = 0; p < npolys; ++p) {
        const int64_t first = runs[2 * p], last = runs[2 * p + 1];
        if (first < 0 || last < first || last >= s.nnodes) {
            ERRverror(kGetRoutine, ERR_ERROR,
                      "poly %lld runs from node %lld to node %lld of a mesh of %lld nodes",
                      static_cast<long long>(p), static_cast<long long>(first),
                      static_cast<long long>(last), static_cast<long long>(s.nnodes));
            return -1;
        }
        const int64_t span = last - first;  // nodes - 1
        total += strips ? (span >= 2 ? span - 1 : 0) : span;
    }
    return total;
}

// Reads a poly set's runs (the stored block, no copy). → 1 with *runs (release with ARRfree_f;
// null when there are none), 0 after a report.
int read_runs(OMobj_id set, int64_t** runs, int64_t* npolys) {
    *runs = nullptr;
    int n = 0;
    if (FLDget_npolys(set, &n) < 0) return 0;
    *npolys = n > 0 ? n : 0;
    if (*npolys == 0) return 1;
    int64_t size = 0;
    if (FLDget_poly_connect(set, runs, &size, 0) != 1 || !*runs || size < 2 * *npolys) {
        ERRverror(kGetRoutine, ERR_ERROR, "a poly set of %lld polys has %lld run entries",
                  static_cast<long long>(*npolys), static_cast<long long>(size));
        ARRfree_f(*runs);
        *runs = nullptr;
        return 0;
    }
    return 1;
}

void write_poly_cells(const int64_t* runs, int64_t npolys, bool strips, int64_t* out) {
    for (int64_t p = 0; p < npolys; ++p) {
        const int64_t first = runs[2 * p], last = runs[2 * p + 1];
        if (!strips) {
            for (int64_t n = first; n < last; ++n) {
                *out++ = n;
                *out++ = n + 1;
            }
            continue;
        }
        // Every other triangle of a strip turns the other way round: swapping its first two
        // nodes makes all of them face the same way.
        for (int64_t n = first; n + 2 <= last; ++n) {
            const bool odd = ((n - first) & 1) != 0;
            *out++ = odd ? n + 1 : n;
            *out++ = odd ? n : n + 1;
            *out++ = n + 2;
        }
    }
}

bool fill_connect(MeshState& s, int set) {
    const SetInfo& info = s.sets[set];
    int64_t want = 0;
    if (info.source == Source::none || !mul_fits(info.ncells, info.nnodes, &want)) return false;
    if (want == 0) {
        s.held_connect[set] = empty_block<int64_t>(DTYPE_LONG);
        return s.held_connect[set] != nullptr;
    }
    switch (info.source) {
        case Source::stored: {
            int64_t* p = nullptr;
            int64_t size = 0;
            if (FLDget_node_connect(info.id, &p, &size, 0) != 1 || !p) return false;
            if (size < want) {
                ERRverror(kFetchRoutine, ERR_ERROR,
                          "cell set %d has %lld connect entries where %lld cells of %d nodes "
                          "need %lld",
                          set, static_cast<long long>(size), static_cast<long long>(info.ncells),
                          info.nnodes, static_cast<long long>(want));
                ARRfree_f(p);
                return false;
            }
            s.held_connect[set] = p;
            return true;
        }
        case Source::structured: {
            auto* p = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, want, nullptr));
            if (!p) return false;
            get_connect_struct(static_cast<int>(s.dims.size()), s.dims.data(), 0, info.ncells, p);
            s.held_connect[set] = p;
            return true;
        }
        case Source::polyline:
        case Source::polytri: {
            const bool strips = info.source == Source::polytri;
            int64_t* runs = nullptr;
            int64_t npolys = 0;
            if (!read_runs(info.id, &runs, &npolys)) return false;
            // The runs may have changed since the record was built.
            const int64_t cells = poly_cells(s, runs, npolys, strips);
            int64_t* p = nullptr;
            if (cells == info.ncells)
                p = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, want, nullptr));
            if (p) write_poly_cells(runs, npolys, strips, p);
            ARRfree_f(runs);
            s.held_connect[set] = p;
            return p != nullptr;
        }
        case Source::none:
            break;
    }
    return false;
}

// ---- the callbacks ----

int cb_get_coords(mesh_info* mi, float** out) {
    MeshState* s = state_of(mi);
    if (!s || !out) return 0;
    std::lock_guard lock(s->mutex);
    if (!s->coords && !fill_coords(*s)) return 0;
    *out = s->coords;
    return 1;
}

int cb_get_points(mesh_info* mi, float** out) {
    MeshState* s = state_of(mi);
    if (!s || !out) return 0;
    std::lock_guard lock(s->mutex);
    if (!s->points && !fill_points(*s)) return 0;
    *out = s->points;
    return 1;
}

int cb_get_connect(mesh_info* mi, int32_t set, int64_t** out) {
    MeshState* s = state_of(mi);
    if (!s || !out || set < 0 || set >= static_cast<int32_t>(s->sets.size())) return 0;
    std::lock_guard lock(s->mutex);
    if (!s->held_connect[set] && !fill_connect(*s, set)) return 0;
    *out = s->held_connect[set];
    return 1;
}

// Coordinates of a block [first, end) of index space, nspace floats per node, first index
// fastest. Regular meshes compute them from their points, so that no whole coordinate array is
// made for a block.
int cb_get_sub_coords(mesh_info* mi, const int64_t* first, const int64_t* end, float* out) {
    MeshState* s = state_of(mi);
    if (!s || !first || !end || !out || s->kind == Kind::cells) return 0;
    const int ndim = static_cast<int>(s->dims.size());
    int64_t lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    for (int a = 0; a < ndim; ++a) {
        if (first[a] < 0 || first[a] >= end[a] || end[a] > s->dims[a]) return 0;
        lo[a] = first[a];
        hi[a] = end[a];
    }
    const int nspace = s->nspace;
    const float* base = nullptr;
    {
        std::lock_guard lock(s->mutex);
        if (s->kind == Kind::structured) {
            if (!s->coords && !fill_coords(*s)) return 0;
            base = s->coords;
        } else {
            if (!s->points && !fill_points(*s)) return 0;
            base = s->points;
        }
    }
    const int64_t d0 = s->dims[0];
    const int64_t d1 = ndim > 1 ? s->dims[1] : 1;
    if (s->kind == Kind::structured) {
        const size_t row = static_cast<size_t>((hi[0] - lo[0]) * nspace) * sizeof(float);
        for (int64_t k = lo[2]; k < hi[2]; ++k) {
            for (int64_t j = lo[1]; j < hi[1]; ++j) {
                std::memcpy(out, base + (lo[0] + d0 * (j + d1 * k)) * nspace, row);
                out += (hi[0] - lo[0]) * nspace;
            }
        }
        return 1;
    }
    // Per axis, the coordinate of each grid line of the block; components beyond ndim are the
    // first point's.
    std::vector<float> lines[3];
    try {
        int64_t offset = 0;
        for (int a = 0; a < ndim && a < nspace; ++a) {
            lines[a].resize(static_cast<size_t>(hi[a] - lo[a]));
            const int64_t n = s->dims[a];
            for (int64_t i = lo[a]; i < hi[a]; ++i) {
                float v;
                if (s->kind == Kind::uniform) {
                    // The spacing formula of the generated coordinates, so that both agree.
                    const float p0 = base[a];
                    const float step =
                        n > 1 ? (base[nspace + a] - p0) / static_cast<float>(n - 1) : 0.0f;
                    v = static_cast<float>(i) * step + p0;
                } else {
                    v = base[(offset + i) * nspace + a];
                }
                lines[a][static_cast<size_t>(i - lo[a])] = v;
            }
            offset += n;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int64_t k = lo[2]; k < hi[2]; ++k) {
        for (int64_t j = lo[1]; j < hi[1]; ++j) {
            for (int64_t i = lo[0]; i < hi[0]; ++i) {
                const int64_t idx[3] = {i, j, k};
                for (int c = 0; c < nspace; ++c)
                    *out++ = c < ndim ? lines[c][static_cast<size_t>(idx[c] - lo[c])] : base[c];
            }
        }
    }
    return 1;
}

// ---- binding by name ----

// Names are put together by hand: formatting them costs more than looking them up.
class Name {
  public:
    Name& operator<<(const char* text) {
        const size_t n = std::min(std::strlen(text), sizeof buf_ - 1 - len_);
        std::memcpy(buf_ + len_, text, n);
        len_ += n;
        buf_[len_] = '\0';
        return *this;
    }
    const char* c_str() const { return buf_; }

  private:
    char buf_[64] = {};
    size_t len_ = 0;
};

// Binds a slot to the kernel registered under its name for that slot.
template <typename Slot>
void bind(typename Slot::type& field, const Name& name) {
    field = OMname_to_slot_func<Slot>(name.c_str());
}

void bind_mesh_methods(Kind kind, mesh_methods* m) {
    const char* k = kind_suffix(kind);
    bind<mesh_slot::interp_init>(m->interp_init, Name() << "interp_init" << k);
    bind<mesh_slot::find_cell>(m->find_cell, Name() << "find_cell" << k);
    bind<mesh_slot::interp_cell>(m->interp_cell, Name() << "interp_cell" << k);
    bind<mesh_slot::interp_data>(m->interp_data, Name() << "interp_data" << k);
    bind<mesh_slot::cell_extent>(m->cell_extent, Name() << "cell_extent" << k);
    bind<mesh_slot::coord_list>(m->coord_list, Name() << "coord_list" << k);
    bind<mesh_slot::data_list>(m->data_list, Name() << "data_list" << k);
    bind<mesh_slot::isosurf>(m->isosurf, Name() << "isosurf" << k);
    bind<mesh_slot::isoline>(m->isoline, Name() << "isoline" << k);
    bind<mesh_slot::cut>(m->cut, Name() << "cut" << k);
    bind<mesh_slot::eval_coord>(m->eval_coord, Name() << "eval_coord" << k);
    bind<mesh_slot::glyph>(m->glyph, Name() << "glyph" << k);
    bind<mesh_slot::thresh_null>(m->thresh_null, Name() << "thresh_null" << k);
    bind<mesh_slot::rslice>(m->rslice, Name() << "rslice" << k);
    bind<mesh_slot::grad>(m->grad, Name() << "grad" << k);
    bind<mesh_slot::curl>(m->curl, Name() << "curl" << k);
    bind<mesh_slot::div>(m->div, Name() << "div" << k);
    bind<mesh_slot::deriv3d>(m->deriv3d, Name() << "deriv3d" << k);
    bind<mesh_slot::deriv2d>(m->deriv2d, Name() << "deriv2d" << k);
    bind<mesh_slot::contour>(m->contour, Name() << "contour" << k);
    bind<mesh_slot::cell_to_node>(m->cell_to_node, Name() << "cell_to_node" << k);
}

// "<slot>_<shape>_<order>".
Name cell_name(const char* slot, fld::CellShape shape, int order) {
    return Name() << slot << "_" << fld::shape_info(shape).name << (order == 2 ? "_2" : "_1");
}

// The methods of a kind with a shape, of order 1 or 2; every other block stays empty.
void bind_cell_block(const fld::CellKind& kind, cell_method_block* b) {
    const fld::CellShape s = kind.shape;
    const int o = kind.order;
    if (s == fld::CellShape::none || (o != 1 && o != 2)) return;
    bind<cell_slot::shape_func>(b->shape_func, cell_name("shape_func", s, o));
    bind<cell_slot::shape_deriv>(b->shape_deriv, cell_name("shape_deriv", s, o));
    bind<cell_slot::rev_par>(b->rev_par, cell_name("rev_par", s, o));
    bind<cell_slot::slice_cell>(b->slice_cell, cell_name("slice_cell", s, o));
    bind<cell_slot::cut_cell>(b->cut_cell, cell_name("cut_cell", s, o));
    bind<cell_slot::isoline>(b->isoline, cell_name("isoline", s, o));
    bind<cell_slot::vol_integr>(b->vol_integr, cell_name("vol_integr", s, o));
    bind<cell_slot::contour_cell>(b->contour_cell, cell_name("contour_cell", s, o));
    bind<cell_slot::tesselate>(b->tesselate, cell_name("tesselate", s, o));
    if (o == 2) {
        const fld::CellShape t = fld::shape_info(s).tess_shape;
        bind<cell_slot::slice_cell>(b->alt_slice_cell, cell_name("slice_cell", t, 1));
        bind<cell_slot::cut_cell>(b->alt_cut_cell, cell_name("cut_cell", t, 1));
        bind<cell_slot::isoline>(b->alt_isoline, cell_name("isoline", t, 1));
        bind<cell_slot::contour_cell>(b->alt_contour_cell, cell_name("contour_cell", t, 1));
    }
}

// Sets of one kind share their methods: each kind is resolved once per record.
struct BlockMemo {
    int block[fld::CELL_CODE_MAX + 1];
    BlockMemo() { std::fill(std::begin(block), std::end(block), -1); }
};

void bind_set_methods(MeshState& s, int set, const fld::CellKind& kind, BlockMemo& memo) {
    int& done = memo.block[kind.code];
    if (done >= 0) {
        s.cell_methods[static_cast<size_t>(set)] = s.cell_methods[static_cast<size_t>(done)];
        return;
    }
    bind_cell_block(kind, &s.cell_methods[static_cast<size_t>(set)]);
    done = set;
}

// ---- building ----

void size_sets(MeshState& s, size_t n) {
    s.sets.resize(n);
    s.cell_start.assign(n, 0);
    s.ncells.assign(n, 0);
    s.cell_nnodes.assign(n, 0);
    s.cell_ndim.assign(n, 0);
    s.cell_order.assign(n, 0);
    s.connect.assign(n, nullptr);
    s.node_uvw.assign(n, nullptr);
    s.held_connect.assign(n, nullptr);
    s.cell_methods.assign(n, cell_method_block{});
}

bool build_structured(MeshState& s) {
    int64_t* dims = nullptr;
    int ndim = 0;
    if (FLDget_dims(s.mesh, &dims, &ndim) != 1 || !dims) return false;
    s.dims.assign(dims, dims + (ndim > 0 ? ndim : 0));
    ARRfree_f(dims);
    if (ndim < 1 || ndim > 3) {
        ERRverror(kGetRoutine, ERR_ERROR, "a structured mesh of %d dimensions", ndim);
        return false;
    }
    int64_t ncells = 1, nodes = 1;
    for (int64_t d : s.dims) {
        if (d < 0 || !mul_fits(ncells, d > 0 ? d - 1 : 0, &ncells) || !mul_fits(nodes, d, &nodes)) {
            ERRverror(kGetRoutine, ERR_ERROR, "structured dims out of range");
            return false;
        }
    }
    if (nodes != s.nnodes) {
        ERRverror(kGetRoutine, ERR_ERROR, "the mesh has %lld nodes where its dims make %lld",
                  static_cast<long long>(s.nnodes), static_cast<long long>(nodes));
        return false;
    }
    size_sets(s, 1);
    // The cells of a grid are first-order lines, quadrilaterals or hexahedra.
    const fld::CellKind& kind = *fld::cell_by_code(ndim == 1   ? FLD_CELL_LINE
                                                   : ndim == 2 ? FLD_CELL_QUAD
                                                               : FLD_CELL_HEX);
    s.sets[0] = SetInfo{OMnull_obj, Source::structured, ncells, kind.nnodes};
    s.ncells[0] = ncells;
    s.cell_nnodes[0] = kind.nnodes;
    s.cell_ndim[0] = ndim;
    s.cell_order[0] = 1;
    s.node_uvw[0] = uvw_table(kind);
    bind_cell_block(kind, s.cell_methods.data());
    return true;
}

bool build_cell_sets(MeshState& s) {
    int nsets = 0;
    if (FLDget_ncell_sets(s.mesh, &nsets) < 0) return false;
    size_sets(s, static_cast<size_t>(nsets > 0 ? nsets : 0));
    BlockMemo memo;
    for (int i = 0; i < nsets; ++i) {
        SetInfo& info = s.sets[i];
        if (FLDget_cell_set(s.mesh, i, &info.id) != 1) return false;
        int type = 0, nnodes = 0, ndim = 0, order = 0;
        int64_t ncells = 0;
        if (FLDget_cell_type(info.id, &type) < 0 || FLDget_ncells(info.id, &ncells) < 0 ||
            FLDget_cell_set_nnodes(info.id, &nnodes) < 0 || FLDget_cell_ndim(info.id, &ndim) < 0 ||
            FLDget_cell_order(info.id, &order) < 0)
            return false;
        const fld::CellKind* kind = fld::cell_by_code(type);
        const fld::CellPoly poly = kind ? kind->poly : fld::CellPoly::none;
        info.source = Source::stored;
        if (poly == fld::CellPoly::runs || poly == fld::CellPoly::strips) {
            const bool strips = poly == fld::CellPoly::strips;
            int64_t* runs = nullptr;
            int64_t npolys = 0;
            if (!read_runs(info.id, &runs, &npolys)) return false;
            ncells = poly_cells(s, runs, npolys, strips);
            ARRfree_f(runs);
            if (ncells < 0) return false;
            info.source = strips ? Source::polytri : Source::polyline;
            nnodes = kind->nnodes;
            order = kind->order;
        } else if (poly == fld::CellPoly::polygons) {
            int npolys = 0;
            FLDget_npolys(info.id, &npolys);
            ncells = npolys > 0 ? npolys : 0;
            info.source = Source::none;
        } else if (type == FLD_CELL_POINT) {
            nnodes = kind->nnodes;
        }
        if (ncells < 0 || nnodes < 0) {
            ERRverror(kGetRoutine, ERR_ERROR, "cell set %d has %lld cells of %d nodes", i,
                      static_cast<long long>(ncells), nnodes);
            return false;
        }
        info.ncells = ncells;
        info.nnodes = nnodes;
        s.ncells[i] = ncells;
        s.cell_nnodes[i] = nnodes;
        s.cell_ndim[i] = ndim;
        s.cell_order[i] = order;
        if (kind) {
            s.node_uvw[i] = uvw_table(*kind);
            bind_set_methods(s, i, *kind, memo);
        }
    }
    return true;
}

bool build(MeshState& s, OMobj_id field) {
    if (OMis_null_obj(field)) return false;
    s.mesh = field;
    int nspace = 0;
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) < 0 || FLDget_nspace(field, &nspace) < 0) return false;
    if (nnodes < 0 || nspace < 0 || nspace > 3) {
        ERRverror(kGetRoutine, ERR_ERROR, "a mesh of %lld nodes in %d dimensions",
                  static_cast<long long>(nnodes), nspace);
        return false;
    }
    s.nnodes = nnodes;
    s.nspace = nspace;
    int grid_type = -1;
    if (FLDget_grid_type(field, &grid_type) == 1) {
        s.kind = grid_type == FLD_GRID_UNIF   ? Kind::uniform
                 : grid_type == FLD_GRID_RECT ? Kind::rectilinear
                                              : Kind::structured;
        if (!build_structured(s)) return false;
    } else if (!build_cell_sets(s)) {
        return false;
    }
    bind_mesh_methods(s.kind, &s.methods);

    mesh_info& mi = s.record;
    mi.mesh_id = &s.mesh;
    mi.ndim = static_cast<int32_t>(s.dims.size());
    mi.dims = s.dims.empty() ? nullptr : s.dims.data();
    mi.nspace = nspace;
    mi.nnodes = nnodes;
    if (FLDget_coord_extent(field, mi.coord_min, mi.coord_max) != 1) {
        std::fill(mi.coord_min, mi.coord_min + 3, 0.0f);
        std::fill(mi.coord_max, mi.coord_max + 3, 0.0f);
    }
    mi.methods = &s.methods;
    mi.get_coords = cb_get_coords;
    mi.get_sub_coords = cb_get_sub_coords;
    mi.get_points = cb_get_points;
    mi.get_connect = cb_get_connect;
    mi.ncell_sets = static_cast<int32_t>(s.sets.size());
    int64_t total = 0;
    for (size_t i = 0; i < s.sets.size(); ++i) {
        s.cell_start[i] = total;
        total += s.ncells[i];
    }
    mi.total_ncells = total;
    if (!s.sets.empty()) {
        mi.cell_start = s.cell_start.data();
        mi.ncells = s.ncells.data();
        mi.cell_nnodes = s.cell_nnodes.data();
        mi.cell_ndim = s.cell_ndim.data();
        mi.cell_order = s.cell_order.data();
        mi.connect = s.connect.data();
        mi.node_uvw = s.node_uvw.data();
        mi.cell_methods = s.cell_methods.data();
    }
    mi.owner = &s;
    return true;
}

// Fills a record cache through its callback, as a kernel would, with the kernels' reports.
bool prefill(mesh_info* mi) {
    MeshState* s = state_of(mi);
    if (s->kind == Kind::cells || s->kind == Kind::structured) {
        if (!mi->coords && (mi->get_coords(mi, &mi->coords) < 1 || !mi->coords)) {
            mi->coords = nullptr;
            ERRerror(kFetchRoutine, 0, ERR_ERROR, "unable to get field coordinates");
            return false;
        }
    } else if (!mi->points && (mi->get_points(mi, &mi->points) < 1 || !mi->points)) {
        mi->points = nullptr;
        ERRerror(kFetchRoutine, 0, ERR_ERROR, "unable to get field points");
        return false;
    }
    // Structured cells are located from their corners; only cell sets read connect lists.
    if (s->kind != Kind::cells) return true;
    for (int set = 0; set < mi->ncell_sets; ++set) {
        if (s->sets[set].source == Source::none || mi->connect[set]) continue;
        if (mi->get_connect(mi, set, &mi->connect[set]) < 1 || !mi->connect[set]) {
            mi->connect[set] = nullptr;
            ERRerror(kFetchRoutine, 0, ERR_ERROR, "unable to get cell set connect list");
            return false;
        }
    }
    return true;
}

}  // namespace

int FLDget_mesh_info(OMobj_id field, mesh_info** out) {
    if (!out) {
        ERRerror(kGetRoutine, 0, ERR_ERROR, "cannot create cell table");
        return 0;
    }
    *out = nullptr;
    try {
        auto s = std::make_unique<MeshState>();
        if (build(*s, field)) {
            *out = &s.release()->record;
            return 1;
        }
    } catch (const std::bad_alloc&) {
    }
    ERRerror(kGetRoutine, 0, ERR_ERROR, "cannot create cell table");
    return 0;
}

int FLDfree_mesh_info(mesh_info* mi) {
    if (!mi) return 1;
    MeshState* s = state_of(mi);
    if (!s || &s->record != mi) {
        // Copies are plain heap records released with free; their state is the source's.
        ERRerror("FLDfree_mesh_info", 0, ERR_ERROR, "not a record made by FLDget_mesh_info");
        return 0;
    }
    delete s;
    return 1;
}

int FLDinterp_init(OMobj_id /*field*/, mesh_info* mi, void** table) {
    static const char kRoutine[] = "FLDinterp_init";
    if (!table || !mi || !state_of(mi)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "no mesh to prepare");
        return 0;
    }
    *table = nullptr;
    if (!prefill(mi)) return 0;
    const mesh_slot::interp_init::type init = mi->methods ? mi->methods->interp_init : nullptr;
    if (!init) {
        ERRerror(kRoutine, 0, ERR_ERROR, "no interp_init function found");
        return 0;
    }
    block_table* t = nullptr;
    const int r = init(mi, &t);
    if (r < 1) {
        // Callers give up on a failed preparation without ending it: a table built part of the
        // way would be left behind.
        FLDinterp_end(t);
        t = nullptr;
    }
    *table = t;
    return r;
}

int FLDinterp_end(void* table) {
    auto* t = static_cast<block_table*>(table);
    if (!t) return 1;
    ARRfree_f(t->heads);
    ARRfree_f(t->cells);
    ARRfree_f(t->next);
    ARRfree_f(t->boxes);
    std::free(t);
    return 1;
}

int get_connect_struct(int ndim, const int64_t* dims, int64_t first, int64_t end, int64_t* out) {
    if (ndim < 1 || ndim > 3 || !dims || first < 0 || end < first || (!out && end > first))
        return 0;
    int64_t cd[3] = {1, 1, 1};  // cells per axis
    int64_t total = 1;
    for (int a = 0; a < ndim; ++a) {
        if (dims[a] < 1 || !mul_fits(total, dims[a] - 1, &total)) return 0;
        cd[a] = dims[a] - 1;
    }
    if (end > total) return 0;
    if (first == end) return 1;
    const int64_t d0 = dims[0];
    const int64_t d01 = d0 * (ndim > 1 ? dims[1] : 1);
    const int nc = 1 << ndim;
    // Corner offsets from the cell's first node, in the corner order of the structured kernels.
    const int64_t corner[8] = {1, 0, d0, d0 + 1, d01 + 1, d01, d01 + d0, d01 + d0 + 1};
    int64_t i = first % cd[0];
    int64_t j = (first / cd[0]) % cd[1];
    int64_t k = first / (cd[0] * cd[1]);
    int64_t c = i + d0 * (j + (ndim > 1 ? dims[1] : 1) * k);
    for (int64_t cell = first; cell < end; ++cell) {
        for (int n = 0; n < nc; ++n) *out++ = c + corner[n];
        ++c;
        if (++i == cd[0]) {
            i = 0;
            ++c;  // past the row's last node
            if (++j == cd[1]) {
                j = 0;
                c += d0;  // past the layer's last row
                ++k;
            }
        }
    }
    return 1;
}
