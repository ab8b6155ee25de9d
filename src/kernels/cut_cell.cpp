#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/tess_chunks.h"
#include "src/kernels/threshold.h"

namespace {

constexpr const char* kRoutine = "UTILcut";
constexpr int64_t kStep = 1024;

// Lists grow by half their size (at least kStep entries): a fixed step copies the whole list at
// every growth once the allocator cannot extend it in place, which is quadratic on big meshes.
int64_t grown_capacity(int64_t cap, int64_t need) {
    const int64_t by_half = cap + std::max(kStep, cap / 2);
    return std::max(by_half, need);
}
// Room kept free at the end of a connect list: the largest cell has 8 nodes.
constexpr int64_t kMargin = 10;

// ---- node map ----

template <typename T>
bool is_null(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

template <typename T, bool Null, bool Up>
int64_t node_map(int64_t n, const T* v, T null_value, double level, int64_t* map) {
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        bool pass;
        if (Null && is_null(v[i], null_value)) {
            pass = false;
        } else {
            // A NaN fails both comparisons, so it is never kept.
            const double d = static_cast<double>(v[i]);
            pass = Up ? d >= level : d <= level;
        }
        map[i] = pass ? kept++ : -1;
    }
    return kept;
}

// ---- slot lists ----

// The slot arrays of one call, as the kernels see them.
struct Slots {
    int64_t* ncells;
    int64_t** connect;
    int64_t* size;
    int64_t* cap;
};

// Room for one more cell in the slot's connect list.
bool connect_room(const Slots& s, int slot) {
    if (s.size[slot] <= s.cap[slot] - kMargin) return true;
    const int64_t cap = grown_capacity(s.cap[slot], s.size[slot] + kMargin);
    auto* grown = static_cast<int64_t*>(
        ARRrealloc_f(s.connect[slot], DTYPE_LONG, cap, nullptr, __FILE__, __LINE__));
    if (!grown) {
        ERRerror(kRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return false;
    }
    s.connect[slot] = grown;
    s.cap[slot] = cap;
    return true;
}

// A set's map list for one slot, with the room it really has.
struct MapList {
    int64_t* count;
    int64_t** list;
    int64_t cap;
};

bool map_append(MapList& m, int64_t cell) {
    if (*m.count >= m.cap) {
        const int64_t cap = grown_capacity(std::max(m.cap, *m.count), *m.count + 1);
        auto* grown = static_cast<int64_t*>(
            ARRrealloc_f(*m.list, DTYPE_LONG, cap, nullptr, __FILE__, __LINE__));
        if (!grown) {
            ERRerror(kRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return false;
        }
        *m.list = grown;
        m.cap = cap;
    }
    (*m.list)[(*m.count)++] = cell;
    return true;
}

// ---- the per-set kernel ----

struct CellType {
    const cut_case_table* table;
    int nverts;
    int whole_slot;
};

int cut_cells(const CellType& type, mesh_info* mi, int32_t set, const uint8_t* flags, int32_t side,
              int64_t nkept, const int64_t* map, iso_edge_table* table, const Slots& slots,
              int64_t* map_counts, int64_t** map_lists) {
    if (!mi || !flags || !map || set < 0 || set >= mi->ncell_sets) return 0;
    const int64_t* conn = kt_kernels::mesh_set_connect(mi, set);
    if (!conn) return 0;
    const int64_t ncells = mi->ncells[set];
    const int32_t stride = mi->cell_nnodes[set];
    const int nv = type.nverts;
    if (ncells > 0 && stride < nv) {
        ERRerror(kRoutine, 0, ERR_ERROR, "cell set has fewer nodes per cell than its type");
        return 0;
    }
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        if (slots.cap[s] > 0 && slots.connect[s]) continue;
        ARRfree_f(slots.connect[s]);
        slots.connect[s] = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, kStep, nullptr));
        if (!slots.connect[s]) {
            slots.cap[s] = 0;
            ERRerror(kRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return 0;
        }
        slots.cap[s] = kStep;
        slots.size[s] = 0;
    }
    MapList maps[CUT_NSLOTS] = {};
    const bool with_maps = map_counts && map_lists;
    if (with_maps)
        for (int s = 0; s < CUT_NSLOTS; ++s) {
            const size_t k = static_cast<size_t>(set) * CUT_NSLOTS + static_cast<size_t>(s);
            const int64_t have = ARRget_count(map_lists[k]);
            maps[s] = {&map_counts[k], &map_lists[k], have > 0 ? have : 0};
        }

    const cut_case_table& tab = *type.table;
    const int32_t max_case = tab.max_case;
    const float per_cell = static_cast<float>(100.0 / static_cast<double>(ncells));
    int counter = 0;
    int64_t ends_a[CUT_MAX_NEW], ends_b[CUT_MAX_NEW];
    int32_t out[CUT_MAX_NEW];
    for (int64_t i = 0; i < ncells; ++i) {
        if (counter == 256) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(i) * per_cell), nullptr, &stop);
            counter = 0;
            if (stop) return 0;
        } else {
            ++counter;
        }
        const int64_t* v = conn + i * stride;
        int32_t c = 0;
        bool skip = false;
        for (int k = 0; k < nv; ++k) {
            if (v[k] < 0 || v[k] >= mi->nnodes) {
                ERRerror(kRoutine, 0, ERR_ERROR, "cell node outside the mesh");
                return 0;
            }
            const uint8_t f = flags[v[k]];
            // Null and not-a-number nodes are neither above nor below the level.
            skip |= f == 2;
            c |= static_cast<int32_t>(f == 1) << k;
        }
        if (skip) continue;
        if (side < 0) c = max_case - c;
        if (c <= 0 || c > max_case) continue;

        if (c == max_case) {
            const int s = type.whole_slot;
            if (!connect_room(slots, s)) return 0;
            int64_t* dst = slots.connect[s] + slots.size[s];
            for (int k = 0; k < nv; ++k) dst[k] = map[v[k]];
            slots.size[s] += nv;
            ++slots.ncells[s];
            if (with_maps && !map_append(maps[s], i)) return 0;
            continue;
        }

        const int32_t nnew = tab.nnew[c];
        const int32_t e0 = tab.edge_first[c];
        for (int32_t j = 0; j < nnew; ++j) {
            ends_a[j] = v[tab.edge_lo[e0 + j]];
            ends_b[j] = v[tab.edge_hi[e0 + j]];
        }
        if (nnew > 0 && iso_edge_table_add(table, ends_a, ends_b, nnew, out) != 1) return 0;
        int32_t p = tab.node_first[c];
        const int32_t o0 = tab.out_first[c];
        for (int32_t m = 0; m < tab.nout[c]; ++m) {
            const int s = tab.out_slot[o0 + m];
            const int n = tab.out_nnodes[o0 + m];
            if (!connect_room(slots, s)) return 0;
            int64_t* dst = slots.connect[s] + slots.size[s];
            for (int k = 0; k < n; ++k, ++p)
                dst[k] =
                    tab.node_is_new[p] ? nkept + out[tab.node_ref[p]] : map[v[tab.node_ref[p]]];
            slots.size[s] += n;
            ++slots.ncells[s];
            if (with_maps && !map_append(maps[s], i)) return 0;
        }
    }
    return 1;
}

template <const cut_case_table& Table, int NVerts, int WholeSlot>
int cut_cell_kernel(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                    int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                    int64_t* map_counts, int64_t** map_lists) {
    if (!ncells || !connect || !connect_size || !connect_cap) return 0;
    return cut_cells({&Table, NVerts, WholeSlot}, mi, set, flags, side, nkept, node_map, table,
                     {ncells, connect, connect_size, connect_cap}, map_counts, map_lists);
}

// ---- cut_func ----

// Everything a call owns until it hands its results over; a failure releases all of it and
// leaves the caller's outputs empty.
struct CutCall {
    int64_t* map = nullptr;
    iso_edge_table* table = nullptr;
    std::unique_ptr<uint8_t[]> flags;
    int64_t cap[CUT_NSLOTS] = {};
    // The caller's outputs.
    int64_t* ncells;
    int64_t** connect;
    int64_t* size;
    int64_t* map_counts = nullptr;
    int64_t** map_lists = nullptr;
    int32_t nsets = 0;
    int32_t sets_with_maps = 0;  // sets whose map entries this call wrote

    ~CutCall() {
        ARRfree_f(map);
        iso_edge_table_free(table);
    }

    int fail() {
        for (int s = 0; s < CUT_NSLOTS; ++s) {
            ARRfree_f(connect[s]);
            connect[s] = nullptr;
            ncells[s] = 0;
            size[s] = 0;
        }
        if (map_counts && map_lists)
            for (int64_t k = 0; k < int64_t{sets_with_maps} * CUT_NSLOTS; ++k) {
                ARRfree_f(map_lists[k]);
                map_lists[k] = nullptr;
                map_counts[k] = 0;
            }
        return 0;
    }
};

using kernel_fn = cell_slot::cut_cell::type;

kernel_fn set_kernel(const mesh_info* mi, int32_t s) {
    const cell_method_block& block = mi->cell_methods[s];
    return block.cut_cell ? block.cut_cell : block.alt_cut_cell;
}

// What a second-order set's chunks share.
struct ChunkRun {
    CutCall* call;
    kernel_fn kernel;
    int32_t null_flag;
    int32_t side;
    int64_t nkept;
};

int cut_chunk(const UTILtess_chunk* chunk, void* arg) {
    auto* run = static_cast<ChunkRun*>(arg);
    CutCall& call = *run->call;
    const int32_t s = chunk->set;
    const bool with_maps = call.map_counts && call.map_lists;
    // The chunk's cells are mapped to the set's cells before they join the set's lists.
    std::vector<int64_t> counts;
    std::vector<int64_t*> lists;
    const size_t base = static_cast<size_t>(s) * CUT_NSLOTS;
    if (with_maps) {
        counts.assign(static_cast<size_t>(call.nsets) * CUT_NSLOTS, 0);
        lists.assign(counts.size(), nullptr);
        for (int t = 0; t < CUT_NSLOTS; ++t) {
            lists[base + t] = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, kStep, nullptr));
            if (!lists[base + t]) {
                for (int u = 0; u < t; ++u) ARRfree_f(lists[base + u]);
                ERRerror(kRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                return 0;
            }
        }
    }
    struct Release {
        std::vector<int64_t*>& lists;
        ~Release() {
            for (int64_t* l : lists) ARRfree_f(l);
        }
    } release{lists};

    const int64_t n = chunk->set_ncells > 0 ? chunk->set_ncells : 1;
    OMpush_status_range(static_cast<int>(chunk->first * 100 / n),
                        static_cast<int>((chunk->first + chunk->ncells) * 100 / n));
    const int r =
        run->kernel(chunk->mi, s, run->null_flag, call.flags.get(), run->side, run->nkept, call.map,
                    call.table, call.ncells, call.connect, call.size, call.cap,
                    with_maps ? counts.data() : nullptr, with_maps ? lists.data() : nullptr);
    OMpop_status_range();
    if (r != 1) return 0;
    if (!with_maps) return 1;
    for (int t = 0; t < CUT_NSLOTS; ++t) {
        const int64_t add = counts[base + t];
        if (add == 0) continue;
        int64_t*& dst = call.map_lists[base + t];
        const int64_t have = call.map_counts[base + t];
        if (have + add > ARRget_count(dst)) {
            const int64_t cap = grown_capacity(ARRget_count(dst), have + add);
            auto* grown = static_cast<int64_t*>(
                ARRrealloc_f(dst, DTYPE_LONG, cap, nullptr, __FILE__, __LINE__));
            if (!grown) {
                ERRerror(kRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                return 0;
            }
            dst = grown;
        }
        UTILtess_map_cells(chunk, lists[base + t], add);
        std::copy(lists[base + t], lists[base + t] + add, dst + have);
        call.map_counts[base + t] = have + add;
    }
    return 1;
}

template <typename T>
void flag_nan(int64_t n, const T* v, uint8_t* flags) {
    for (int64_t i = 0; i < n; ++i)
        if (std::isnan(v[i])) flags[i] = 2;
}

}  // namespace

namespace kt_kernels {

bool cut_node_flags(int64_t n, const void* data, int32_t type, int32_t null_flag,
                    const void* null_value, double level, uint8_t* flags) {
    if (UTILthreshold_scalar(n, data, type, null_flag, null_value, 1, level, 0, 1, 2, flags) != 1)
        return false;
    // No value is at, above or below a NaN level, and the node map keeps none: counted as
    // below, every node would be a kept vertex for side -1 without an output number.
    if (std::isnan(level)) {
        std::fill_n(flags, n > 0 ? n : 0, uint8_t{2});
        return true;
    }
    // Without a null value a NaN would count as below the level and be cut off on one side
    // and kept on the other; it is neither.
    if (type == DTYPE_FLOAT && !null_flag) flag_nan(n, static_cast<const float*>(data), flags);
    if (type == DTYPE_DOUBLE && !null_flag) flag_nan(n, static_cast<const double*>(data), flags);
    return true;
}

}  // namespace kt_kernels

int64_t UTILcut_node_map(int64_t nnodes, int32_t type, const void* data, int32_t null_flag,
                         const void* null_value, double level, int32_t side, int64_t* map) {
    int64_t kept = 0;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
        if (null_flag)
            kept = side >= 0 ? node_map<T, true, true>(nnodes, v, nv, level, map)
                             : node_map<T, true, false>(nnodes, v, nv, level, map);
        else
            kept = side >= 0 ? node_map<T, false, true>(nnodes, v, nv, level, map)
                             : node_map<T, false, false>(nnodes, v, nv, level, map);
    });
    return kept;
}

int cut_cell_hex_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_hex, 8, CUT_SLOT_HEX>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_prism_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                     int64_t* ncells, int64_t** connect, int64_t* connect_size,
                     int64_t* connect_cap, int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_prism, 6, CUT_SLOT_PRISM>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_pyr_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_pyr, 5, CUT_SLOT_PYR>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_tet_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_tet, 4, CUT_SLOT_TET>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_quad_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                    int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                    int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_quad, 4, CUT_SLOT_QUAD>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_tri_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_tri, 3, CUT_SLOT_TRI>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_line_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                    int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                    int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_line, 2, CUT_SLOT_LINE>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
             const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
             int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
             int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    if (!mi || !nkept || !kept || !nnew || !min_node || !max_node || !ncells || !connect ||
        !connect_size || mi->nnodes < 0 || (mi->ncell_sets > 0 && !mi->cell_methods))
        return 0;
    if (null_flag && !null_value) return 0;
    const bool with_maps = map_counts && map_lists;
    CutCall call;
    call.ncells = ncells;
    call.connect = connect;
    call.size = connect_size;
    call.map_counts = with_maps ? map_counts : nullptr;
    call.map_lists = with_maps ? map_lists : nullptr;
    call.nsets = mi->ncell_sets;
    *nkept = 0;
    *kept = nullptr;
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        ncells[s] = 0;
        connect[s] = nullptr;
        connect_size[s] = 0;
    }
    const int64_t nnodes = mi->nnodes;

    call.map = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, nnodes, nullptr));
    if (!call.map) {
        ERRerror(kRoutine, 0, ERR_ERROR, "cannot alloc node map");
        return 0;
    }
    const int64_t kept_count =
        UTILcut_node_map(nnodes, type, data, null_flag, null_value, level, side, call.map);

    call.table = iso_edge_table_new(nnodes);
    if (!call.table) {
        ERRerror(kRoutine, 0, ERR_ERROR, "cannot alloc edge table");
        return 0;
    }
    while (!(call.flags.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nnodes) + 1]()),
             call.flags))
        if (!ERRout_of_memory("Cannot alloc flags array")) return 0;
    if (!kt_kernels::cut_node_flags(nnodes, data, type, null_flag, null_value, level,
                                    call.flags.get()))
        return 0;

    for (int32_t s = 0; s < mi->ncell_sets; ++s) {
        const size_t base = static_cast<size_t>(s) * CUT_NSLOTS;
        const kernel_fn kernel = set_kernel(mi, s);
        if (with_maps) {
            for (int t = 0; t < CUT_NSLOTS; ++t) {
                map_counts[base + t] = 0;
                map_lists[base + t] = nullptr;
            }
            call.sets_with_maps = s + 1;
        }
        if (!kernel) continue;
        OMpush_status_range(s * 100 / mi->ncell_sets, (s * 100 + 100) / mi->ncell_sets);
        int r = 1;
        if (with_maps)
            for (int t = 0; t < CUT_NSLOTS && r == 1; ++t) {
                map_lists[base + t] =
                    static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, kStep, nullptr));
                if (!map_lists[base + t]) {
                    ERRerror(kRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                    r = 0;
                }
            }
        const int32_t order = mi->cell_order ? mi->cell_order[s] : 1;
        if (r == 1 && order <= 1) {
            r = kernel(mi, s, null_flag, call.flags.get(), side, kept_count, call.map, call.table,
                       ncells, connect, connect_size, call.cap, call.map_counts, call.map_lists);
        } else if (r == 1) {
            ChunkRun run{&call, kernel, null_flag, side, kept_count};
            r = UTILtess_chunks(mi, s, UTIL_TESS_CHUNK_ISO_CUT, cut_chunk, &run);
        }
        OMpop_status_range();
        if (r != 1) return call.fail();
    }

    call.flags.reset();
    if (iso_edge_table_finish(call.table, min_node, max_node, nnew) != 1) return call.fail();
    call.table = nullptr;
    for (int s = 0; s < CUT_NSLOTS; ++s)
        if (ncells[s] == 0) {
            ARRfree_f(connect[s]);
            connect[s] = nullptr;
            connect_size[s] = 0;
        }
    *nkept = kept_count;
    *kept = call.map;
    call.map = nullptr;
    return 1;
}
