// Isosurface of structured, uniform and rectilinear meshes: only the grid's index structure is
// used (coordinates come later, from the new nodes' edges). The grid is walked slab by slab with
// two planes of node flags and an edge table keyed on those two planes, so memory does not grow
// with the number of planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/iso_common.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/iso_tables.h"
#include "src/kernels/stct_edge_table.h"

namespace {

using namespace kt_kernels;

constexpr int64_t kStep = 1000;

// The smallest float at or above level, so that float values compare with it as their double
// widening compares with level.
float float_level(double level) {
    if (std::isnan(level)) return std::numeric_limits<float>::quiet_NaN();
    float lf = static_cast<float>(level);
    if (static_cast<double>(lf) < level)
        lf = std::nextafter(lf, std::numeric_limits<float>::infinity());
    return lf;
}

template <typename T>
void plane_flags(const T* v, int64_t n, bool null_flag, T null_value, double level, uint8_t* f) {
    if constexpr (std::is_same_v<T, float>) {
        if (!null_flag) {
            const float lf = float_level(level);
            // Without branches, so that it runs on whole vectors: NaN is neither at or above
            // the level nor equal to itself.
            static_assert(kFlagBelow == 0 && kFlagAbove == 1 && kFlagNone == 2);
            for (int64_t i = 0; i < n; ++i) {
                const float x = v[i];
                f[i] = static_cast<uint8_t>(static_cast<unsigned>(x >= lf) |
                                            static_cast<unsigned>(x != x) << 1);
            }
            return;
        }
    }
    for (int64_t i = 0; i < n; ++i)
        f[i] = no_value(v[i], null_flag, null_value) ? kFlagNone
               : static_cast<double>(v[i]) >= level  ? kFlagAbove
                                                     : kFlagBelow;
}

// Case of each cell of a slab, at the index of its first node within the plane: bits in the
// order of the hexahedron tables (vertices 0, 1, 4, 5, 3, 2, 7, 6). Cells touching a node without
// a value get case 0, which produces nothing. The slab is taken as one run of n positions (all
// but the last row of the plane, less one), so that small grids do not pay a loop per row; the
// positions of a row's last node hold no cell and get a case that is never read.
void slab_cases(const uint8_t* cur, const uint8_t* next, int64_t nx, int64_t n, uint8_t* cases) {
    const uint8_t* a0 = cur;
    const uint8_t* a1 = cur + nx;
    const uint8_t* b0 = next;
    const uint8_t* b1 = next + nx;
    for (int64_t i = 0; i < n; ++i) {
        const unsigned c = (a0[i] & 1u) | (a0[i + 1] & 1u) << 1 | (b0[i] & 1u) << 2 |
                           (b0[i + 1] & 1u) << 3 | (a1[i] & 1u) << 4 | (a1[i + 1] & 1u) << 5 |
                           (b1[i] & 1u) << 6 | (b1[i + 1] & 1u) << 7;
        const unsigned none =
            (a0[i] | a0[i + 1] | b0[i] | b0[i + 1] | a1[i] | a1[i + 1] | b1[i] | b1[i + 1]) &
            kFlagNone;
        cases[i] = static_cast<uint8_t>(none ? 0u : c);
    }
}

// Why a walk over cell layers failed; the caller reports it (a walk may run on a pool thread,
// which never reports).
enum class WalkFail { none, table, connect, map, params };

// Whether the eight cases from p are each 0 or 255 (cells wholly below or wholly at or above
// the level): a byte is either when it equals itself rotated by one bit.
inline bool uniform_cases(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const uint64_t rot = ((w << 1) & 0xfefefefefefefefeULL) | ((w >> 7) & 0x0101010101010101ULL);
    return (w ^ rot) == 0;
}

// The walk over the cell layers of a 3D grid: the table's new nodes, the triangles, the map and,
// with kParams, the nodes' parameters, made as each node is: its ends' values are at hand then,
// where a pass after the walk would fetch them again from all over the volume. The whole grid
// and a slab of its layers take the same steps cell by cell, so a slab makes exactly the nodes
// (in the same order of first appearance) and triangles the whole walk makes in its cells.
template <typename T, bool kParams>
struct SliceWalk {
    const T* data;  // the grid's values from its first node
    bool null_flag;
    T null_value;
    double level;
    bool want_map;
    int64_t nx, ny, plane;
    stct_edge_table* table = nullptr;
    ArrList<int64_t> connect, map;
    ArrList<float> params;
    uint8_t* cur = nullptr;    // flags of the layer's lower node layer
    uint8_t* next = nullptr;   // of its upper one
    uint8_t* cases = nullptr;  // one per position of a node layer

    SliceWalk(const mesh_info* mi, const T* d, int32_t nf, T nv, double lv, bool wm)
        : data(d), null_flag(nf != 0), null_value(nv), level(lv), want_map(wm),
          nx(std::max<int64_t>(mi->dims[0], 0)), ny(std::max<int64_t>(mi->dims[1], 0)),
          plane(nx * ny) {}
    ~SliceWalk() { stct_edge_table_free(table); }
    SliceWalk(const SliceWalk&) = delete;
    SliceWalk& operator=(const SliceWalk&) = delete;

    // Lists and table with room for `crossed` cells' output, the scratch given (two node layers
    // of flags and one of cases, each `plane` bytes, or more).
    // A table and lists already there (a walker's kept memory) are emptied and used again.
    WalkFail start(int64_t crossed, uint8_t* a, uint8_t* b, uint8_t* c) {
        connect.truncate(0);
        map.truncate(0);
        params.truncate(0);
        if (!connect.reserve(reserved(6 * crossed + kStep))) return WalkFail::connect;
        if (table && table->nkeys == 2 * plane) {
            stct_edge_table_restart(table);
        } else {
            stct_edge_table_free(table);
            table = stct_edge_table_new(2 * plane, crossed + kStep);
        }
        if (!table) return WalkFail::table;
        if (want_map && !map.reserve(reserved(2 * crossed + kStep))) return WalkFail::map;
        if (kParams && !params.reserve(crossed + kStep)) return WalkFail::params;
        cur = a;
        next = b;
        cases = c;
        return WalkFail::none;
    }

    // The flags of node layer k, where the walk starts.
    void first_flags(int64_t k) { plane_flags(data + k * plane, plane, null_flag, null_value, level, cur); }

    // Cell layer k, between node layers k and k + 1; the flags of node layer k are in cur.
    WalkFail layer(int64_t k) {
        // Node of each hexahedron vertex relative to the cell's first node.
        const int64_t offset[8] = {0, 1, 1 + nx, nx, plane, plane + 1, plane + 1 + nx, plane + nx};
        int64_t ends_a[12], ends_b[12];
        int32_t out[12];
        plane_flags(data + (k + 1) * plane, plane, null_flag, null_value, level, next);
        const int64_t base = k * plane;
        if (ny > 1 && nx > 1) slab_cases(cur, next, nx, (ny - 1) * nx - 1, cases);
        for (int64_t j = 0; j + 1 < ny; ++j) {
            const uint8_t* row = cases + j * nx;
            for (int64_t i = 0; i + 1 < nx; ++i) {
                // Eight cells at once while all are wholly on one side: most of a grid is.
                while (i + 9 <= nx && uniform_cases(row + i)) i += 8;
                if (i + 1 >= nx) break;
                const unsigned c = row[i];
                if (c == 0 || c == 255) continue;
                const int64_t n0 = base + j * nx + i;
                const slice_case_row& crossing = slice_table_hex[c];
                for (int e = 0; e < crossing.nedges; ++e) {
                    ends_a[e] = n0 + offset[crossing.edge_a[e]];
                    ends_b[e] = n0 + offset[crossing.edge_b[e]];
                }
                if (stct_edge_table_add(table, ends_a, ends_b, base, crossing.nedges, out) != 1)
                    return WalkFail::table;
                if constexpr (kParams) {
                    const int64_t done = params.size();
                    if (table->count > done) {
                        float* t = params.extend(table->count - done);
                        if (!t) return WalkFail::params;
                        for (int64_t e = done; e < table->count; ++e)
                            *t++ = edge_param<T>(data[table->min_node[e]], data[table->max_node[e]],
                                                 level);
                    }
                }
                const slice_case_tris& tris = kSliceHex.tris[c];
                int64_t* w = connect.extend(3 * tris.ntris);
                if (!w) return WalkFail::connect;
                for (int t = 0; t < tris.ntris; ++t) {
                    *w++ = out[tris.tri[t][0]];
                    *w++ = out[tris.tri[t][1]];
                    *w++ = out[tris.tri[t][2]];
                }
                if (want_map) {
                    int64_t* m = map.extend(tris.ntris);
                    if (!m) return WalkFail::map;
                    std::fill(m, m + tris.ntris, i + (nx - 1) * (j + (ny - 1) * k));
                }
            }
        }
        std::swap(cur, next);
        stct_edge_table_reset(table, plane);
        return WalkFail::none;
    }

    // The new nodes, triangles, map and parameters to r → false when the table is gone.
    bool finish(NewNodes& nodes, ArrBlock<int64_t>& tris, ArrBlock<int64_t>* cell_map,
                ArrBlock<float>* tpar) {
        if (stct_edge_table_finish(table, &nodes) != 1) return false;
        table = nullptr;
        tris = connect.take();
        if (want_map && cell_map) *cell_map = map.take();
        if (kParams && tpar) *tpar = params.take();
        return true;
    }
};

// The cells of a grid's three axis planes: about as many as a surface through the grid
// crosses. Each crossed cell makes about one new node and two triangles.
int64_t crossed_estimate(int64_t nx, int64_t ny, int64_t nz) {
    const int64_t cx = std::max<int64_t>(nx - 1, 0), cy = std::max<int64_t>(ny - 1, 0),
                  cz = std::max<int64_t>(nz - 1, 0);
    return reserved(cx * cy + cy * cz + cz * cx);
}

void report_walk(WalkFail why) {
    switch (why) {
    case WalkFail::none: return;
    case WalkFail::table: ERRerror("slice_struct", 0, ERR_ERROR, "cannot grow the edge table"); return;
    case WalkFail::connect:
        ERRerror("slice_struct", 0, ERR_ERROR, "realloc for connect list failed");
        return;
    case WalkFail::map: ERRerror("UTILslice", 0, ERR_ERROR, "realloc for cell list failed"); return;
    case WalkFail::params:
        ERRerror("slice_struct", 0, ERR_ERROR, "realloc for the parameter list failed");
        return;
    }
}

template <typename T, bool kParams>
int slice_struct(const mesh_info* mi, const T* data, int32_t null_flag, T null_value, double level,
                 bool want_map, IsoResult& r) {
    if (mi->ndim != 3) return 0;
    const int64_t nz = std::max<int64_t>(mi->dims[2], 0);
    SliceWalk<T, kParams> walk(mi, data, null_flag, null_value, level, want_map);
    FlagArray planes[2], slab;
    if (!alloc_flags(planes[0], walk.plane) || !alloc_flags(planes[1], walk.plane) ||
        !alloc_flags(slab, walk.plane))
        return 0;
    const int64_t crossed = crossed_estimate(walk.nx, walk.ny, nz);
    const WalkFail why = walk.start(crossed, planes[0].p, planes[1].p, slab.p);
    if (why == WalkFail::table) {
        ERRerror("slice_struct", 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    if (why != WalkFail::none) {
        report_walk(why);
        return 0;
    }
    if (nz > 0) walk.first_flags(0);

    const float f = static_cast<float>(100.0 / static_cast<double>(nz - 1));
    for (int64_t k = 0; k + 1 < nz; ++k) {
        if (k % 8 == 7) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(k) * f), nullptr, &stop);
            if (stop) return -1;
        }
        const WalkFail why = walk.layer(k);
        if (why != WalkFail::none) {
            report_walk(why);
            return 0;
        }
    }

    if (!walk.finish(r.nodes, r.tris, want_map ? &r.set_maps[0] : nullptr, &r.tpar)) return 0;
    int stop = 0;
    OMstatus_check(100, nullptr, &stop);
    return 1;
}

// The walker of one thread: one table and one set of lists for all the slabs it walks, borrowed
// from the store for as long as it lives.
template <typename T, bool kParams>
class SlabWalker final : public IsoSlabWalker {
  public:
    SlabWalker(const mesh_info* mi, const T* data, int32_t null_flag, T null_value, double level,
               bool want_map, IsoSlabStore& store)
        : walk_(mi, data, null_flag, null_value, level, want_map),
          nz_(std::max<int64_t>(mi->dims[2], 0)), store_(store) {
        walk_.table = std::exchange(store.table, nullptr);
        walk_.connect = std::move(store.connect);
        walk_.map = std::move(store.map);
        walk_.params = std::move(store.params);
    }
    ~SlabWalker() override {
        store_.table = std::exchange(walk_.table, nullptr);
        store_.connect = std::move(walk_.connect);
        store_.map = std::move(walk_.map);
        store_.params = std::move(walk_.params);
    }
    SlabWalker(const SlabWalker&) = delete;
    SlabWalker& operator=(const SlabWalker&) = delete;

    bool start(int64_t cells) {
        const int64_t plane = walk_.plane;
        if (store_.flags.size() < 3 * plane && !store_.flags.resize_for_overwrite(3 * plane))
            return false;
        uint8_t* scratch = store_.flags.get();
        return walk_.start(cells, scratch, scratch + plane, scratch + 2 * plane) ==
               WalkFail::none;
    }

    bool slab(int64_t first, IsoLayerSource& layers, IsoSlabRange& r) override {
        if (!walk_.table || first < 0) return false;
        // The keys of the last slab name edges this one never meets.
        stct_edge_table_reset(walk_.table, walk_.table->nkeys);
        const int64_t begin = walk_.table->count;
        r = IsoSlabRange{};
        r.node_begin = begin;
        r.tri_begin = walk_.connect.size();
        r.map_begin = walk_.map.size();
        int64_t before_last = begin;
        for (int64_t k = first; layers.take(); ++k) {
            if (k + 1 >= nz_) return false;
            if (k == first) walk_.first_flags(first);
            before_last = walk_.table->count;
            if (walk_.layer(k) != WalkFail::none) return false;
            if (k == first) r.first_count = walk_.table->count - begin;
        }
        r.last_count = walk_.table->count - before_last;
        r.node_end = walk_.table->count;
        r.tri_end = walk_.connect.size();
        r.map_end = walk_.map.size();
        return true;
    }

    IsoSlabLists lists() const override {
        IsoSlabLists l;
        if (walk_.table) {
            l.min_node = walk_.table->min_node.begin();
            l.max_node = walk_.table->max_node.begin();
        }
        l.tris = walk_.connect.begin();
        l.map = walk_.map.begin();
        l.tpar = walk_.params.begin();
        return l;
    }

  private:
    SliceWalk<T, kParams> walk_;
    int64_t nz_;
    IsoSlabStore& store_;
};

}  // namespace

namespace kt_kernels {

int isosurface_struct(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r,
                      bool want_params) {
    if (!mi->dims || mi->ndim < 2 || mi->ndim > 3) return 0;
    if (mi->ndim == 2) return isoline_struct(mi, s, want_maps, r);
    if (want_maps) {
        try {
            r.set_maps.resize(1);
        } catch (const std::bad_alloc&) {
            ERRerror("isosurf_func_struct", 0, ERR_ERROR, "cannot allocate the cell maps");
            return 0;
        }
    }
    int rc = 0;
    DTYPEdispatch(s.type, "isosurf_func_struct", [&]<typename T>() {
        const T nv = s.null_flag ? *static_cast<const T*>(s.null_value) : T{};
        const T* v = static_cast<const T*>(s.data);
        rc = want_params ? slice_struct<T, true>(mi, v, s.null_flag, nv, s.level, want_maps, r)
                         : slice_struct<T, false>(mi, v, s.null_flag, nv, s.level, want_maps, r);
    });
    return rc;
}

int64_t iso_crossed_cells(const mesh_info* mi) {
    if (!mi || !mi->dims || mi->ndim != 3) return 1;
    return crossed_estimate(mi->dims[0], mi->dims[1], mi->dims[2]);
}

IsoSlabStore::~IsoSlabStore() { stct_edge_table_free(table); }

int64_t IsoSlabStore::bytes() const {
    int64_t n = 8 * (connect.capacity() + map.capacity()) + 4 * params.capacity() + flags.size();
    if (table)
        n += 4 * (table->nkeys + table->next.capacity()) +
             8 * (table->min_node.capacity() + table->max_node.capacity() +
                  table->touched.capacity());
    return n;
}

std::unique_ptr<IsoSlabWalker> iso_slab_walker(const mesh_info* mi, const ScalarLevel& s,
                                               bool want_map, bool want_params, int64_t cells,
                                               IsoSlabStore& store) {
    if (!mi || !mi->dims || mi->ndim != 3) return nullptr;
    std::unique_ptr<IsoSlabWalker> made;
    auto make = [&]<typename T, bool kParams>() {
        const T nv = s.null_flag ? *static_cast<const T*>(s.null_value) : T{};
        auto* w = new (std::nothrow) SlabWalker<T, kParams>(
            mi, static_cast<const T*>(s.data), s.null_flag, nv, s.level, want_map, store);
        made.reset(w);
        if (w && !w->start(cells)) made.reset();
    };
    DTYPEdispatch(s.type, nullptr, [&]<typename T>() {
        if (want_params)
            make.template operator()<T, true>();
        else
            make.template operator()<T, false>();
    });
    return made;
}

}  // namespace kt_kernels

int isosurf_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                        int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                        int64_t* tri_connect_size, int64_t* map_count, int64_t** map) {
    return isosurf_func_struct_param(mi, data, type, null_flag, null_value, level, nnew, min_node,
                                     max_node, nlines, line_connect, line_connect_size, ntris,
                                     tri_connect, tri_connect_size, map_count, map, nullptr);
}

int isosurf_func_struct_param(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                              const void* null_value, double level, int64_t* nnew,
                              int64_t** min_node, int64_t** max_node, int64_t* nlines,
                              int64_t** line_connect, int64_t* line_connect_size, int64_t* ntris,
                              int64_t** tri_connect, int64_t* tri_connect_size, int64_t* map_count,
                              int64_t** map, float** tpar) {
    *nlines = *line_connect_size = *ntris = *tri_connect_size = 0;
    *line_connect = *tri_connect = nullptr;
    *nnew = 0;
    *min_node = *max_node = nullptr;
    if (tpar) *tpar = nullptr;
    const bool maps = map_count && map;
    if (maps) {
        *map_count = 0;
        *map = nullptr;
    }
    IsoResult r;
    const int rc = kt_kernels::isosurface_struct(mi, {data, type, null_flag, null_value, level},
                                                 maps, r, tpar != nullptr);
    if (rc != 1) return rc;
    hand_over(r, {nnew, min_node, max_node, nlines, line_connect, line_connect_size, ntris,
                  tri_connect, tri_connect_size, maps ? map_count : nullptr, maps ? map : nullptr});
    if (tpar) *tpar = r.tpar.release();
    return 1;
}
