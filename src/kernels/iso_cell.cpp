// Isosurface of cell-set meshes: triangles from the volume sets (slice kernels of the case
// tables), segments from the surface sets (isoline kernels), all on one set of new nodes.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/dtype.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/iso_common.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/iso_tables.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/tess_chunks.h"
#include "src/kernels/threshold.h"

namespace {

using namespace kt_kernels;

constexpr const char* kSliceRoutine = "UTILslice";
constexpr int64_t kListStep = 1024;

// The checks and the first room of a set's walk, alike with and without the pool: → 1 with
// *cells the set's connect list; 0 when it cannot be fetched; -1 after a report.
template <const slice_cell_type& T>
int slice_set_start(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
                    ArrList<int64_t>& connect, const int64_t** cells) {
    if (!mi || !flags || !table || set < 0 || set >= mi->ncell_sets || !mi->ncells ||
        !mi->cell_nnodes) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    const int64_t ncells = mi->ncells[set];
    const int32_t nn = mi->cell_nnodes[set];
    if (nn < T.nverts) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "cells have too few nodes");
        return -1;
    }
    *cells = mesh_set_connect(mi, set);
    if (!*cells) return 0;
    // A list of its own (not one the walk over the sets passes on) starts with room for two
    // triangles of three nodes for each cell a surface is expected to cross.
    if (!connect.has_block() && !connect.reserve(reserved(6 * surface_cells(ncells) + kListStep))) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return -1;
    }
    return 1;
}

// Triangles of the set's cells, appended to `connect`; with map not null the map gets each
// triangle's cell. → triangles made; 0 when the set's connect list cannot be fetched; -1 after a
// report when interrupted or failed.
template <const slice_cell_type& T>
int slice_set(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
              ArrList<int64_t>& connect, ArrList<int64_t>* map) {
    const int64_t* cells = nullptr;
    const int start = slice_set_start<T>(mi, set, flags, table, connect, &cells);
    if (start <= 0) return start;
    const int64_t ncells = mi->ncells[set];
    const int32_t nn = mi->cell_nnodes[set];

    const uint64_t nnodes = static_cast<uint64_t>(mi->nnodes);
    const float f = static_cast<float>(100.0 / static_cast<double>(ncells));
    int since_check = 0;
    int stop = 0;
    int64_t ntris = 0;
    int64_t ends_a[12], ends_b[12];
    int32_t out[12];
    for (int64_t j = 0; j < ncells; ++j) {
        if (since_check == 256) {
            OMstatus_check(static_cast<int>(static_cast<float>(j) * f), nullptr, &stop);
            since_check = 0;
            if (stop) return -1;
        } else {
            ++since_check;
        }
        const int64_t* cell = cells + j * nn;
        unsigned c = 0, seen = 0;
        bool outside = false;
        for (int b = 0; b < T.nverts; ++b) {
            const int64_t node = cell[T.bit_vertex[b]];
            outside |= static_cast<uint64_t>(node) >= nnodes;
            const unsigned fl = outside ? 0u : flags[node];
            seen |= fl;
            c |= (fl & 1u) << b;
        }
        if (outside) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "cell node outside the mesh");
            return -1;
        }
        if ((seen & kFlagNone) || c == 0 || c == static_cast<unsigned>(T.ncases - 1)) continue;

        const slice_case_row& row = T.rows[c];
        for (int e = 0; e < row.nedges; ++e) {
            ends_a[e] = cell[row.edge_a[e]];
            ends_b[e] = cell[row.edge_b[e]];
        }
        if (iso_edge_table_add(table, ends_a, ends_b, row.nedges, out) != 1) return -1;

        const slice_case_tris& tris = T.tris[c];
        int64_t* w = connect.extend(3 * tris.ntris);
        if (!w) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        for (int t = 0; t < tris.ntris; ++t) {
            // Written (a, c, b): the split's order turned round, so the triangle faces the
            // below side.
            *w++ = out[tris.tri[t][0]];
            *w++ = out[tris.tri[t][2]];
            *w++ = out[tris.tri[t][1]];
        }
        if (map) {
            int64_t* m = map->extend(tris.ntris);
            if (!m) {
                ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                return -1;
            }
            std::fill(m, m + tris.ntris, j);
        }
        ntris += tris.ntris;
    }
    OMstatus_check(100, nullptr, &stop);
    if (stop) return -1;
    return static_cast<int>(ntris);
}

template <const slice_cell_type& T>
int slice_cell(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
               int64_t** connect, int64_t* size, int64_t* capacity, int64_t** cell_map) {
    if (!connect || !size || !capacity) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    return with_slot_lists(connect, size, capacity, cell_map,
                           [&](ArrList<int64_t>& list, ArrList<int64_t>* map) {
                               return slice_set<T>(mi, set, flags, table, list, map);
                           });
}

// A stretch of a set's cells walked on a pool thread: the edges its crossed cells meet, cell
// after cell, in the order in which the walk over the whole set enters them into the edge
// table, and its triangles as positions in that list (already turned round as the walk writes
// them), with the cell of each triangle when maps are wanted.
struct SliceStretch {
    std::vector<int64_t> ends_a, ends_b;
    std::vector<int32_t> tris;
    std::vector<int64_t> cells;
    bool outside = false;  // a cell names a node outside the mesh
};

// Cells per stretch: stretches are fixed by the set alone, and they are joined in cell order,
// so the surface is the same on any number of threads.
constexpr int64_t kStretchCells = 16384;

// The cells j0 .. j1 - 1 of the set as slice_set walks them, into `out`. Reports nothing and
// makes no status call (a pool thread runs it); memory that cannot be had throws, which fails
// the loop.
template <const slice_cell_type& T>
void slice_stretch(const int64_t* cells, int32_t nn, int64_t j0, int64_t j1, const uint8_t* flags,
                   uint64_t nnodes, bool want_map, SliceStretch& out) {
    for (int64_t j = j0; j < j1; ++j) {
        const int64_t* cell = cells + j * nn;
        unsigned c = 0, seen = 0;
        bool outside = false;
        for (int b = 0; b < T.nverts; ++b) {
            const int64_t node = cell[T.bit_vertex[b]];
            outside |= static_cast<uint64_t>(node) >= nnodes;
            const unsigned fl = outside ? 0u : flags[node];
            seen |= fl;
            c |= (fl & 1u) << b;
        }
        if (outside) {
            out.outside = true;
            return;
        }
        if ((seen & kFlagNone) || c == 0 || c == static_cast<unsigned>(T.ncases - 1)) continue;
        const slice_case_row& row = T.rows[c];
        const auto base = static_cast<int32_t>(out.ends_a.size());
        for (int e = 0; e < row.nedges; ++e) {
            out.ends_a.push_back(cell[row.edge_a[e]]);
            out.ends_b.push_back(cell[row.edge_b[e]]);
        }
        const slice_case_tris& tris = T.tris[c];
        for (int t = 0; t < tris.ntris; ++t) {
            out.tris.push_back(base + tris.tri[t][0]);
            out.tris.push_back(base + tris.tri[t][2]);
            out.tris.push_back(base + tris.tri[t][1]);
        }
        if (want_map) out.cells.insert(out.cells.end(), static_cast<size_t>(tris.ntris), j);
    }
}

// Leaves each edge of a walked stretch once, in the order in which the stretch first meets it,
// its ends lower first as the edge table keeps them, and points the triangles at those: cells
// next to each other share most of the edges they cross, and the edge table, which numbers the
// edges on the calling thread alone, then looks each up once. The table numbers edges by their
// first appearance, so the nodes come out as they would from the whole list.
void unique_edges(SliceStretch& s) {
    const size_t n = s.ends_a.size();
    if (n == 0) return;
    int bits = 4;
    while ((size_t{1} << bits) < 2 * n) ++bits;
    const size_t mask = (size_t{1} << bits) - 1;
    std::vector<int32_t> slots(mask + 1, -1);  // the place of an edge kept, by its ends
    std::vector<int32_t> number(n);
    int64_t* a = s.ends_a.data();
    int64_t* b = s.ends_b.data();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const int64_t lo = std::min(a[i], b[i]), hi = std::max(a[i], b[i]);
        size_t h = static_cast<size_t>(iso_edge_hash(lo, hi) >> (64 - bits));
        for (;; h = (h + 1) & mask) {
            const int32_t k = slots[h];
            if (k < 0) {
                // Kept edges sit before the one read here: writing its place reads nothing
                // still to come.
                slots[h] = static_cast<int32_t>(kept);
                a[kept] = lo;
                b[kept] = hi;
                number[i] = static_cast<int32_t>(kept++);
                break;
            }
            if (a[k] == lo && b[k] == hi) {
                number[i] = k;
                break;
            }
        }
    }
    s.ends_a.resize(kept);
    s.ends_b.resize(kept);
    for (int32_t& t : s.tris) t = number[static_cast<size_t>(t)];
}

// slice_set on the pool: stretches of cells walked side by side, then entered into the edge
// table and appended stretch after stretch on the calling thread, which gives the nodes,
// triangles and map of the walk over the whole set. → as slice_set.
template <const slice_cell_type& T>
int64_t slice_set_pooled(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
                         ArrList<int64_t>& connect, ArrList<int64_t>* map, int threads) {
    const int64_t* cells = nullptr;
    const int start = slice_set_start<T>(mi, set, flags, table, connect, &cells);
    if (start <= 0) return start;
    const int64_t ncells = mi->ncells[set];
    const int32_t nn = mi->cell_nnodes[set];
    const int64_t nstretches = (ncells + kStretchCells - 1) / kStretchCells;
    std::vector<SliceStretch> parts;
    try {
        parts.resize(static_cast<size_t>(nstretches));
    } catch (const std::bad_alloc&) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return -1;
    }
    const auto nnodes = static_cast<uint64_t>(mi->nnodes);
    kt::ForOptions options;
    options.grain = 1;
    options.max_workers = threads;
    options.check_every = 1;
    const kt::ForResult walked =
        kt::parallel_for(0, nstretches, options, [&](int64_t s0, int64_t s1, int) {
            for (int64_t s = s0; s < s1; ++s) {
                SliceStretch& part = parts[static_cast<size_t>(s)];
                slice_stretch<T>(cells, nn, s * kStretchCells,
                                 std::min(ncells, (s + 1) * kStretchCells), flags, nnodes,
                                 map != nullptr, part);
                if (!part.outside) unique_edges(part);
            }
        });
    if (walked == kt::ForResult::kStopped) return -1;
    if (walked == kt::ForResult::kFailed) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return -1;
    }
    int64_t ntris = 0;
    std::vector<int32_t> numbers;
    for (SliceStretch& part : parts) {
        if (part.outside) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "cell node outside the mesh");
            return -1;
        }
        const auto nedges = static_cast<int32_t>(part.ends_a.size());
        try {
            numbers.resize(static_cast<size_t>(nedges));
        } catch (const std::bad_alloc&) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        if (nedges > 0 && iso_edge_table_add(table, part.ends_a.data(), part.ends_b.data(), nedges,
                                             numbers.data()) != 1)
            return -1;
        const auto n = static_cast<int64_t>(part.tris.size());
        int64_t* w = connect.extend(n);
        if (!w) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        for (int64_t i = 0; i < n; ++i) w[i] = numbers[static_cast<size_t>(part.tris[static_cast<size_t>(i)])];
        if (map && !part.cells.empty() &&
            !map->append(part.cells.data(), static_cast<int64_t>(part.cells.size()))) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return -1;
        }
        ntris += n / 3;
        part = SliceStretch{};
    }
    int stop = 0;
    OMstatus_check(100, nullptr, &stop);
    if (stop) return -1;
    return ntris;
}

using PooledSliceFn = int64_t (*)(mesh_info*, int32_t, const uint8_t*, iso_edge_table*,
                                  ArrList<int64_t>&, ArrList<int64_t>*, int);

// The pooled walk of a set whose kernel is one of this file's first-order slice kernels; null
// for any other kernel (a plug-in's, a tessellation's), which runs as it is.
PooledSliceFn pooled_walk(iso_cell_fn kernel);

// The node flags of node_flags, computed in stretches on the pool.
bool node_flags_pooled(int64_t n, const ScalarLevel& s, FlagArray& flags, int threads) {
    const int64_t size = DTYPEtype_size_of(s.type);
    if (threads < 2 || size == 0 || n < 2 * kStretchCells) return node_flags(n, s, flags);
    if (!alloc_flags(flags, n)) return false;
    kt::ForOptions options;
    options.grain = 4 * kStretchCells;
    options.max_workers = threads;
    kt::parallel_for(0, n, options, [&](int64_t i0, int64_t i1, int) {
        const void* at = static_cast<const char*>(s.data) + i0 * size;
        UTILthreshold_scalar(i1 - i0, at, s.type, s.null_flag, s.null_value, 1, s.level,
                             kFlagBelow, kFlagAbove, kFlagNone, flags.p + i0);
        auto mark_nan = [&]<typename T>() {
            const T* v = static_cast<const T*>(s.data);
            for (int64_t i = i0; i < i1; ++i)
                if (v[i] != v[i]) flags.p[i] = kFlagNone;
        };
        if (s.type == DTYPE_FLOAT) mark_nan.operator()<float>();
        if (s.type == DTYPE_DOUBLE) mark_nan.operator()<double>();
    });
    return true;
}

// Pops the range it pushed on every path.
struct StatusRange {
    StatusRange(int lo, int hi) { OMpush_status_range(lo, hi); }
    StatusRange(const StatusRange&) = delete;
    StatusRange& operator=(const StatusRange&) = delete;
    ~StatusRange() { OMpop_status_range(); }
};

}  // namespace

namespace kt_kernels {

int isosurface(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r, int threads) {
    const int32_t nsets = mi->ncell_sets;
    std::vector<ArrList<int64_t>> maps;
    if (want_maps) {
        try {
            maps.resize(static_cast<size_t>(std::max(nsets, 0)));
            r.set_maps.resize(maps.size());
        } catch (const std::bad_alloc&) {
            ERRerror("isosurf_func", 0, ERR_ERROR, "cannot allocate the cell maps");
            return 0;
        }
    }
    iso_edge_table* table =
        iso_edge_table_new(mi->nnodes, reserved(surface_cells(mi->total_ncells) + kListStep));
    if (!table) {
        ERRerror("isosurf_func", 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    struct Release {
        iso_edge_table*& t;
        ~Release() { iso_edge_table_free(t); }
    } release{table};
    threads = std::min(threads, kt::thread_count());
    FlagArray flags;
    if (!node_flags_pooled(mi->nnodes, s, flags, threads)) return 0;

    ArrList<int64_t> lines, tris;
    for (int32_t set = 0; set < nsets; ++set) {
        const int32_t dim = mi->cell_ndim ? mi->cell_ndim[set] : 0;
        if (dim != 2 && dim != 3) continue;
        const iso_cell_fn kernel =
            dim == 3 ? find_set_kernel(mi, set, &cell_method_block::slice_cell,
                                               &cell_method_block::alt_slice_cell)
                     : find_set_kernel(mi, set, &cell_method_block::isoline,
                                               &cell_method_block::alt_isoline);
        if (!kernel) continue;
        StatusRange range(set * 100 / nsets, (set * 100 + 100) / nsets);
        const int64_t ncells = mi->ncells ? mi->ncells[set] : 0;
        const int64_t map_room =
            reserved(dim == 3 ? 2 * surface_cells(ncells) : line_cells(ncells)) + kListStep;
        ArrList<int64_t>* map = want_maps ? &maps[static_cast<size_t>(set)] : nullptr;
        const bool first_order = !mi->cell_order || mi->cell_order[set] < 2;
        const PooledSliceFn pooled = dim == 3 && first_order && threads > 1 &&
                                             ncells >= 2 * kStretchCells
                                         ? pooled_walk(kernel)
                                         : nullptr;
        int64_t n = 0;
        if (pooled) {
            if (map && !map->reserve(map_room)) {
                ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                return 0;
            }
            n = pooled(mi, set, flags.p, table, tris, map, threads);
        } else {
            n = run_set(mi, set, kernel, s.null_flag, flags.p, table, dim == 3 ? tris : lines,
                        UTIL_TESS_CHUNK_ISO_CUT, map_room, map, kSliceRoutine);
        }
        if (n < 0) return 0;
    }

    if (iso_edge_table_finish(table, &r.nodes) != 1) return 0;
    table = nullptr;
    r.lines = lines.take();
    r.tris = tris.take();
    for (size_t m = 0; m < maps.size(); ++m) r.set_maps[m] = maps[m].take();
    return 1;
}

}  // namespace kt_kernels

int slice_cell_hex_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSliceHex>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int slice_cell_prism_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                       iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                       int64_t** cell_map) {
    return slice_cell<kSlicePrism>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int slice_cell_pyr_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSlicePyr>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int slice_cell_tet_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSliceTet>(mi, set, flags, table, connect, size, capacity, cell_map);
}

namespace {

PooledSliceFn pooled_walk(iso_cell_fn kernel) {
    if (kernel == &slice_cell_hex_1) return &slice_set_pooled<kSliceHex>;
    if (kernel == &slice_cell_prism_1) return &slice_set_pooled<kSlicePrism>;
    if (kernel == &slice_cell_pyr_1) return &slice_set_pooled<kSlicePyr>;
    if (kernel == &slice_cell_tet_1) return &slice_set_pooled<kSliceTet>;
    return nullptr;
}

}  // namespace

int isosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                 int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                 int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    return isosurf_func_threads(1, mi, data, type, null_flag, null_value, level, nnew, min_node,
                                max_node, nlines, line_connect, line_connect_size, ntris,
                                tri_connect, tri_connect_size, set_counts, set_maps);
}

int isosurf_func_threads(int nthreads, mesh_info* mi, const void* data, int32_t type,
                         int32_t null_flag, const void* null_value, double level, int64_t* nnew,
                         int64_t** min_node, int64_t** max_node, int64_t* nlines,
                         int64_t** line_connect, int64_t* line_connect_size, int64_t* ntris,
                         int64_t** tri_connect, int64_t* tri_connect_size, int64_t* set_counts,
                         int64_t** set_maps) {
    *nnew = *nlines = *line_connect_size = *ntris = *tri_connect_size = 0;
    *min_node = *max_node = *line_connect = *tri_connect = nullptr;
    const bool maps = set_counts && set_maps;
    if (maps) {
        std::fill(set_counts, set_counts + mi->ncell_sets, 0);
        std::fill(set_maps, set_maps + mi->ncell_sets, nullptr);
    }
    kt_kernels::IsoResult r;
    const int rc =
        kt_kernels::isosurface(mi, {data, type, null_flag, null_value, level}, maps, r, nthreads);
    if (rc != 1) return rc;
    kt_kernels::hand_over(
        r, {nnew, min_node, max_node, nlines, line_connect, line_connect_size, ntris, tri_connect,
            tri_connect_size, maps ? set_counts : nullptr, maps ? set_maps : nullptr});
    return 1;
}
