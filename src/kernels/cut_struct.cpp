// The cut of structured, uniform and rectilinear meshes: only the grid's topology is used, so
// one walk serves all three kinds. The walk goes slab by slab (two neighbouring planes, or two
// rows in 2D) and keeps only two planes of node maps, node flags and edge keys at a time.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_pieces.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/stct_edge_table.h"
#include "src/kernels/thresh_struct.h"

namespace {

using kt_kernels::CutResult;

constexpr const char* kCutStructRoutine = "UTILcut";
constexpr int64_t kCutStructStep = 1024;

// Node flags of `n` nodes starting at node `first`.
bool flag_nodes(int64_t first, int64_t n, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level, uint8_t* flags) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return kt_kernels::cut_node_flags(n, bytes + first * DTYPEtype_size_of(type), type, null_flag,
                                      null_value, level, flags);
}

// Two flag buffers of n bytes each, zeroed; retried after the out-of-memory report.
std::unique_ptr<uint8_t[]> alloc_flags(int64_t n) {
    return kt::make_array_retry<uint8_t>(static_cast<size_t>(2 * n), "Cannot alloc flags array");
}

// Where the corners of cell (i, j) of a slab lie, in the vertex order of the cell type: their
// positions within the layers and whether that is the upper layer. 3D: the upper plane's quad
// (i,j) (i+1,j) (i+1,j+1) (i,j+1) first, then the lower plane's; 2D: (i, j) (i+1, j) on the
// lower row, then (i+1, j+1) (i, j+1) on the upper row.
template <int Dim>
struct Corners {
    static constexpr int kVerts = Dim == 3 ? 8 : 4;
    int64_t pos[kVerts];
    bool upper[kVerts];

    Corners(int64_t i, int64_t j, int64_t nx) {
        if constexpr (Dim == 3) {
            const int64_t q[4] = {i + nx * j, i + 1 + nx * j, i + 1 + nx * (j + 1),
                                  i + nx * (j + 1)};
            for (int v = 0; v < 4; ++v) {
                pos[v] = pos[v + 4] = q[v];
                upper[v] = true;
                upper[v + 4] = false;
            }
        } else {
            const int64_t q[4] = {i, i + 1, i + 1, i};
            for (int v = 0; v < 4; ++v) {
                pos[v] = q[v];
                upper[v] = v >= 2;
            }
        }
    }

    // The cell's case, bits set for the kept side's vertices; -1 when the cell is left out (a
    // null or NaN vertex, or nothing kept).
    int32_t cut_case(const uint8_t* lo_flags, const uint8_t* hi_flags, int32_t side,
                     int32_t max_case) const {
        int32_t c = 0;
        bool skip = false;
        for (int v = 0; v < kVerts; ++v) {
            const uint8_t f = (upper[v] ? hi_flags : lo_flags)[pos[v]];
            skip |= f == 2;
            c |= static_cast<int32_t>(f == 1) << v;
        }
        if (skip) return -1;
        if (side < 0) c = max_case - c;
        return c <= 0 || c > max_case ? -1 : c;
    }
};

struct Args {
    mesh_info* mi;
    const void* data;
    int32_t type;
    int32_t null_flag;
    const void* null_value;
    double level;
    int32_t side;
};

// Cells that each slot of the cut will hold, from a walk that only classifies the cells. The
// slot lists are then allocated once at their final size: grown during the walk, each list
// would be copied into fresh memory again and again.
template <int Dim>
bool count_cells(const Args& a, int64_t nx, int64_t nrows, int64_t layer, int64_t k0, int64_t k1,
                 uint8_t* lo_flags, uint8_t* hi_flags, int64_t* cells) {
    const cut_case_table& tab = Dim == 3 ? cut_table_hex : cut_table_quad;
    constexpr int kWholeSlot = Dim == 3 ? CUT_SLOT_HEX : CUT_SLOT_QUAD;
    for (int t = 0; t < CUT_NSLOTS; ++t) cells[t] = 0;
    if (k1 <= k0 || nx < 2 || nrows < 1) return true;
    if (!flag_nodes(k0 * layer, layer, a.data, a.type, a.null_flag, a.null_value, a.level,
                    lo_flags))
        return false;
    for (int64_t k = k0; k < k1; ++k) {
        if (!flag_nodes((k + 1) * layer, layer, a.data, a.type, a.null_flag, a.null_value, a.level,
                        hi_flags))
            return false;
        for (int64_t j = 0; j < nrows; ++j)
            for (int64_t i = 0; i + 1 < nx; ++i) {
                const int32_t c =
                    Corners<Dim>(i, j, nx).cut_case(lo_flags, hi_flags, a.side, tab.max_case);
                if (c < 0) continue;
                if (c == tab.max_case) {
                    ++cells[kWholeSlot];
                    continue;
                }
                if constexpr (Dim == 3) {
                    const Corners<Dim> corners(i, j, nx);
                    int64_t ids[8];
                    for (int v = 0; v < 8; ++v)
                        ids[v] = k * layer + (corners.upper[v] ? layer : 0) + corners.pos[v];
                    CutPiece pieces[kCutPiecesMax];
                    const int np = cut_volume_pieces(fld::CellShape::hex, tab, c, ids, pieces);
                    for (int m = 0; m < np; ++m) ++cells[pieces[m].slot];
                    if (np >= 0) continue;
                }
                const int32_t o0 = tab.out_first[c];
                for (int32_t m = 0; m < tab.nout[c]; ++m) ++cells[tab.out_slot[o0 + m]];
            }
        std::swap(lo_flags, hi_flags);
    }
    return true;
}

// Which cell layers a walk covers: [k0, k1), or all of them (k1 < 0). A part (`part` set) is
// walked on its own: its kept nodes are those of its node layers k0..k1, numbered from 0, its
// new nodes are numbered from its kept count, and it asks no status (it may run on any thread).
struct Layers {
    int64_t k0 = 0;
    int64_t k1 = -1;
    bool part = false;
    kt_kernels::CutSlabInfo* info = nullptr;  // filled for a part
};

// The slab walk over a grid of nx * ny * nz nodes, in 3D (Dim 3: planes of nx * ny nodes,
// hexahedra) or 2D (Dim 2: rows of nx nodes, quadrilaterals).
template <int Dim>
int cut_slabs(const Args& a, bool with_maps, CutResult& r, Layers span = {}) {
    if (!a.mi || !a.mi->dims || (a.null_flag && !a.null_value)) return 0;
    const int64_t* dims = a.mi->dims;
    const int64_t nx = dims[0], ny = dims[1], nz = Dim == 3 ? dims[2] : 1;
    if (nx < 1 || ny < 1 || nz < 1) return 0;
    if (DTYPEtype_size_of(a.type) == 0) {
        ERRerror("UTILnnode_thresh_struct", 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    // A layer: the nodes of one plane (3D) or row (2D); the walk goes over nlayers layers.
    const int64_t layer = Dim == 3 ? nx * ny : nx;
    const int64_t nlayers = Dim == 3 ? nz : ny;
    // In 3D a slab is a plane of cells (rows j); in 2D a single row of cells.
    const int64_t nrows = Dim == 3 ? ny - 1 : 1;
    const int64_t k0 = span.k0;
    const int64_t k1 = span.k1 < 0 ? nlayers - 1 : span.k1;
    if (k0 < 0 || k1 > nlayers - 1 || (span.part && k1 <= k0)) return 0;

    // A part runs on a pool thread, which must not ask the out-of-memory handler.
    std::unique_ptr<uint8_t[]> flags(span.part ? new (std::nothrow) uint8_t[2 * layer]()
                                               : alloc_flags(layer).release());
    if (!flags) return 0;
    uint8_t* lo_flags = flags.get();
    uint8_t* hi_flags = flags.get() + layer;
    int64_t slot_cells[CUT_NSLOTS];
    if (!count_cells<Dim>(a, nx, nrows, layer, k0, k1, lo_flags, hi_flags, slot_cells)) return 0;
    // The lists start at the size the walk needs, so they never grow during it.
    ArrList<int64_t> connect[CUT_NSLOTS], maps[CUT_NSLOTS];
    for (int t = 0; t < CUT_NSLOTS; ++t) {
        if (slot_cells[t] > 0 && !connect[t].reserve(slot_cells[t] * CUT_SLOT_NNODES[t])) return 0;
        if (with_maps && !maps[t].reserve(slot_cells[t])) return 0;
    }
    std::vector<int64_t> lower_map, upper_map;
    try {
        lower_map.resize(static_cast<size_t>(layer));
        upper_map.resize(static_cast<size_t>(layer));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int64_t part_dims[3] = {nx, ny, k1 - k0 + 1};
    const int64_t count =
        span.part ? UTILnnode_thresh_struct(
                        3, part_dims,
                        static_cast<const char*>(a.data) + k0 * layer * DTYPEtype_size_of(a.type),
                        a.type, a.null_flag, a.null_value, a.level, a.side)
                  : UTILnnode_thresh_struct(Dim, dims, a.data, a.type, a.null_flag, a.null_value,
                                            a.level, a.side);
    ArrBlock<int64_t> kept;
    if (count > 0 && !kept.alloc(count)) return 0;
    stct_edge_table* table = stct_edge_table_new(2 * layer, kCutStructStep);
    if (!table) return 0;
    struct Release {
        stct_edge_table*& t;
        ~Release() { stct_edge_table_free(t); }
    } release{table};

    int64_t listed = 0;
    int64_t* lo_map = lower_map.data();
    int64_t* hi_map = upper_map.data();
    UTILnode_list_thresh_struct(layer, a.data, a.type, a.null_flag, a.null_value, a.level, a.side,
                                k0 * layer, &listed, kept.get(), lo_map);
    if (!flag_nodes(k0 * layer, layer, a.data, a.type, a.null_flag, a.null_value, a.level,
                    lo_flags))
        return 0;

    const cut_case_table& tab = Dim == 3 ? cut_table_hex : cut_table_quad;
    constexpr int kVerts = Dim == 3 ? 8 : 4;
    constexpr int kWholeSlot = Dim == 3 ? CUT_SLOT_HEX : CUT_SLOT_QUAD;
    const int32_t max_case = tab.max_case;
    const float per_layer = static_cast<float>(100.0 / (static_cast<double>(nlayers) - 1.0));
    int64_t ends_a[CUT_MAX_NEW], ends_b[CUT_MAX_NEW];
    int32_t out[CUT_MAX_NEW];
    int64_t node[kVerts];   // input node of each cell vertex
    int64_t outno[kVerts];  // its output number, where it is kept
    // Room for one more output cell of n nodes in slot t, and its input cell in the slot's map →
    // where its nodes go; null when a list cannot grow.
    auto add_cell = [&](int t, int n, int64_t cell) -> int64_t* {
        int64_t* at = connect[t].extend(n);
        if (!at) return nullptr;
        if (with_maps && !maps[t].push_back(cell)) {
            if (!span.part)
                ERRerror(kCutStructRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return nullptr;
        }
        return at;
    };

    int64_t top_first = 0;  // kept nodes before the last node layer
    for (int64_t k = k0; k < k1; ++k) {
        if (k + 1 == k1) {
            top_first = listed;
            if (span.info) span.info->last_layer_first_new = table->count;
        }
        const int percent = static_cast<int>(static_cast<float>(k) * per_layer);
        if (!span.part && (k & 7) == 7) {
            int stop = 0;
            OMstatus_check(percent, nullptr, &stop);
            if (stop) return 0;
        }
        // A part on the pool ends with its loop (a stop, or another part out of memory), so
        // that a stop does not wait for every part under way to be cut.
        if (span.part && ((k & 7) == 7 ? kt::loop_check(percent) : kt::loop_halted())) return -1;
        const int64_t base = k * layer;
        UTILnode_list_thresh_struct(layer, a.data, a.type, a.null_flag, a.null_value, a.level,
                                    a.side, base + layer, &listed, kept.get(), hi_map);
        if (!flag_nodes(base + layer, layer, a.data, a.type, a.null_flag, a.null_value, a.level,
                        hi_flags))
            return 0;
        for (int64_t j = 0; j < nrows; ++j) {
            for (int64_t i = 0; i + 1 < nx; ++i) {
                const Corners<Dim> corners(i, j, nx);
                const int32_t c = corners.cut_case(lo_flags, hi_flags, a.side, max_case);
                if (c < 0) continue;
                const int64_t* pos = corners.pos;
                const int64_t* mp[kVerts];
                for (int v = 0; v < kVerts; ++v) {
                    mp[v] = corners.upper[v] ? hi_map : lo_map;
                    node[v] = base + (corners.upper[v] ? layer : 0) + pos[v];
                }
                const int64_t cell =
                    Dim == 3 ? i + (nx - 1) * (j + (ny - 1) * k) : i + (nx - 1) * k;

                if (c == max_case) {
                    int64_t* dst = add_cell(kWholeSlot, kVerts, cell);
                    if (!dst) return 0;
                    for (int v = 0; v < kVerts; ++v) dst[v] = mp[v][pos[v]];
                    continue;
                }
                const int32_t nn = tab.nnew[c];
                const int32_t e0 = tab.edge_first[c];
                for (int32_t e = 0; e < nn; ++e) {
                    ends_a[e] = node[tab.edge_lo[e0 + e]];
                    ends_b[e] = node[tab.edge_hi[e0 + e]];
                }
                if (nn > 0 && stct_edge_table_add(table, ends_a, ends_b, base, nn, out) != 1)
                    return 0;
                for (int v = 0; v < kVerts; ++v) outno[v] = ((c >> v) & 1) ? mp[v][pos[v]] : -1;
                if constexpr (Dim == 3) {
                    // Split so that the pieces meet those of the neighbouring cells.
                    CutPiece pieces[kCutPiecesMax];
                    const int np = cut_volume_pieces(fld::CellShape::hex, tab, c, node, pieces);
                    for (int m = 0; m < np; ++m) {
                        const int s = pieces[m].slot, n = CUT_SLOT_NNODES[s];
                        int64_t* dst = add_cell(s, n, cell);
                        if (!dst) return 0;
                        for (int v = 0; v < n; ++v) {
                            const int ref = pieces[m].node[v];
                            dst[v] = ref >= kCutPieceNew ? count + out[ref - kCutPieceNew]
                                                         : outno[ref];
                        }
                    }
                    if (np >= 0) continue;
                }
                int32_t p = tab.node_first[c];
                const int32_t o0 = tab.out_first[c];
                for (int32_t m = 0; m < tab.nout[c]; ++m) {
                    const int n = tab.out_nnodes[o0 + m];
                    int64_t* dst = add_cell(tab.out_slot[o0 + m], n, cell);
                    if (!dst) return 0;
                    for (int v = 0; v < n; ++v, ++p)
                        dst[v] = tab.node_is_new[p] ? count + out[tab.node_ref[p]]
                                                    : outno[tab.node_ref[p]];
                }
            }
        }
        std::swap(lo_flags, hi_flags);
        std::swap(lo_map, hi_map);
        stct_edge_table_reset(table, layer);
    }
    if (span.info) span.info->top_kept = listed - top_first;
    if (stct_edge_table_finish(table, &r.nodes) != 1) return 0;
    table = nullptr;
    for (int t = 0; t < CUT_NSLOTS; ++t) {
        if (!connect[t].empty()) r.connect[t] = connect[t].take();
        if (with_maps) r.maps[static_cast<size_t>(t)] = maps[t].take();
    }
    r.nkept = count;
    r.kept = std::move(kept);
    return 1;
}

// The entry functions' form of a cut of Dim index dimensions.
template <int Dim>
int cut_entry(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
              const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
              int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
              int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    if (!mi || !nkept || !kept || !nnew || !min_node || !max_node || !ncells || !connect ||
        !connect_size)
        return 0;
    const bool maps = map_counts && map_lists;
    const kt_kernels::CutOutputs out{nkept,
                                     kept,
                                     nnew,
                                     min_node,
                                     max_node,
                                     ncells,
                                     connect,
                                     connect_size,
                                     maps ? map_counts : nullptr,
                                     maps ? map_lists : nullptr,
                                     CUT_NSLOTS};
    CutResult r;
    if (maps) {
        try {
            r.maps.resize(CUT_NSLOTS);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    kt_kernels::clear(out);
    if (cut_slabs<Dim>({mi, data, type, null_flag, null_value, level, side}, maps, r) != 1)
        return 0;
    kt_kernels::hand_over(r, out);
    return 1;
}

}  // namespace

namespace kt_kernels {

int cut_grid(mesh_info* mi, const ScalarLevel& s, int32_t side, bool want_maps, CutResult& r) {
    if (!mi || (mi->ndim != 2 && mi->ndim != 3)) return 0;
    if (want_maps) {
        try {
            r.maps.resize(CUT_NSLOTS);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    const Args a{mi, s.data, s.type, s.null_flag, s.null_value, s.level, side};
    return mi->ndim == 3 ? cut_slabs<3>(a, want_maps, r) : cut_slabs<2>(a, want_maps, r);
}

int cut_grid_part(mesh_info* mi, const ScalarLevel& s, int32_t side, bool want_maps, int64_t first,
                  int64_t end, CutResult& r, CutSlabInfo& info) {
    if (!mi || mi->ndim != 3) return 0;
    if (want_maps) {
        try {
            r.maps.resize(CUT_NSLOTS);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    info = CutSlabInfo{};
    const Args a{mi, s.data, s.type, s.null_flag, s.null_value, s.level, side};
    return cut_slabs<3>(a, want_maps, r, Layers{first, end, true, &info});
}

}  // namespace kt_kernels

int cut_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
               const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
               int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
               int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    return cut_entry<3>(mi, data, type, null_flag, null_value, level, side, nkept, kept, nnew,
                        min_node, max_node, ncells, connect, connect_size, map_counts, map_lists);
}

int cut_struct_2d(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                  const void* null_value, double level, int32_t side, int64_t* nkept,
                  int64_t** kept, int64_t* nnew, int64_t** min_node, int64_t** max_node,
                  int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* map_counts,
                  int64_t** map_lists) {
    return cut_entry<2>(mi, data, type, null_flag, null_value, level, side, nkept, kept, nnew,
                        min_node, max_node, ncells, connect, connect_size, map_counts, map_lists);
}

int cut_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                    const void* null_value, double level, int32_t side, int64_t* nkept,
                    int64_t** kept, int64_t* nnew, int64_t** min_node, int64_t** max_node,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* map_counts,
                    int64_t** map_lists) {
    if (!mi) return 0;
    if (mi->ndim == 3)
        return cut_struct(mi, data, type, null_flag, null_value, level, side, nkept, kept, nnew,
                          min_node, max_node, ncells, connect, connect_size, map_counts, map_lists);
    if (mi->ndim == 2)
        return cut_struct_2d(mi, data, type, null_flag, null_value, level, side, nkept, kept, nnew,
                             min_node, max_node, ncells, connect, connect_size, map_counts,
                             map_lists);
    return 0;
}
