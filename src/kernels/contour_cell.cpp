// The solid contour of cell-set meshes: the kept-node map, the band kernels of first-order
// cells and the walk over the cell sets. A band keeps what lies between two levels: whole cells
// inside it, and of a crossed cell the part that the cut tables keep at the lower level, cut
// again at the upper level where that level crosses it too. New nodes of every set meet in one
// band edge table, so an edge shared by two cells or two sets gets one node per level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/contour_band_tables.h"
#include "src/kernels/contour_cell.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/mod_util.h"
#include "src/kernels/tess_chunks.h"

namespace contour_cell_detail {

constexpr const char* kDriver = "UTILcontour";
constexpr const char* kKernel = "UTILcontour";
// Second-order sets are tessellated this many cells at a time.
constexpr int64_t kChunk = 1000;

// A value is left out of the band: the null value (with the null flag) or a NaN, which lies at
// no level.
template <typename T, bool Null>
bool left_out(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>) {
        // A NaN null value marks the NaN values, which are left out anyway.
        if (std::isnan(v)) return true;
        if constexpr (Null) return v == null_value;
        return false;
    } else {
        if constexpr (Null) return v == null_value;
        return false;
    }
}

// Kept nodes are numbered 0, 1, 2 .. in mesh order and the others get -1. Both bounds are
// inclusive: values 1, 5, 3, 9 in a band 3 .. 5 give -1, 0, 1, -1 and the result 2. band_cells
// uses the same conversion to double and the same bounds, so a vertex it finds inside the band has
// a number here.
template <typename T, bool Null>
int64_t node_map(int64_t n, const T* v, T null_value, double lo, double hi, int64_t* map) {
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(v[i]);
        const bool pass = !left_out<T, Null>(v[i], null_value) && d >= lo && d <= hi;
        map[i] = pass ? kept++ : -1;
    }
    return kept;
}

// The output lists of a call: six lists by band output type and their cell counts.
struct Lists {
    ArrList<int64_t>* connect;
    int64_t* ncells;

    // Appends room for one cell and counts it at once, before its nodes are written. The caller
    // must fill the n entries before the next add to this list, since growing it may move its
    // storage.
    int64_t* add(int type, int n) {
        int64_t* at = connect[type].extend(n);
        if (!at) {
            ERRerror(kKernel, 0, ERR_ERROR, "realloc for connect list failed");
            return nullptr;
        }
        ++ncells[type];
        return at;
    }
};

// Boundary segments of one level, two result node numbers each; `want` false when not asked.
struct Lines {
    bool want = false;
    ArrList<int64_t> list;

    bool add(int64_t a, int64_t b) {
        if (!want) return true;
        int64_t* at = list.extend(2);
        if (!at) {
            ERRerror(kKernel, 0, ERR_ERROR, "realloc for line list failed");
            return false;
        }
        at[0] = a;
        at[1] = b;
        return true;
    }
};

// The null band pointer of a volume cell selects its code path: run_kernel then makes no lines,
// and band_cells cuts in two steps instead of looking up a band case.
struct CellType {
    const cut_case_table* cut;
    int nverts;
    int whole;                          // band output type of a whole cell
    const band_case_table* band;        // surface cells only
    const band_cut_segments* segments;  // surface cells only
};

// What a set's kernel is given.
struct Call {
    mesh_info* mi;
    int32_t set;
    double lo, hi;
    int64_t nkept;
    const int64_t* map;
    band_edge_table* table;
    Lists lists;
    Lines* lines;  // two: lower, upper; null for volume cells
};

// Reports progress and polls for a stop on one call in 257: the counter runs from 0 to 256, and
// the call that finds 256 resets it. The percentage comes from the cell's place in the set, not
// from the number of cut cells; in a set of 1000, cell 500 reports 50.
class Progress {
  public:
    explicit Progress(int64_t ncells)
        : per_cell_(static_cast<float>(100.0 / static_cast<double>(ncells))) {}
    // Counts a cut cell → false when the user asked to stop.
    bool tick(int64_t cell) {
        if (counter_ != 256) {
            ++counter_;
            return true;
        }
        counter_ = 0;
        int stop = 0;
        OMstatus_check(static_cast<int>(static_cast<float>(cell) * per_cell_), nullptr, &stop);
        return stop == 0;
    }

  private:
    float per_cell_;
    int counter_ = 0;
};

// Cuts a piece of type `tab` with case `code`: its new nodes go into the edge table at `level`
// (keys from ids[], the vertices' node ids), then its output pieces into the lists, a vertex as
// `vertex(ids[k])`, a new node as nkept + its table index. tab_idx receives the table indices.
template <typename VertexNumber>
bool cut_piece(const Call& call, const cut_case_table& tab, int code, const int64_t* ids, int level,
               int32_t* tab_idx, VertexNumber vertex) {
    int64_t ends_a[CUT_MAX_NEW], ends_b[CUT_MAX_NEW];
    int32_t levels[CUT_MAX_NEW];
    const int32_t nnew = tab.nnew[code];
    // The edges of all cases are packed end to end and e0 is where this case starts. They are
    // keyed by node ids, not by local vertex numbers, which is how neighbouring cells arrive at
    // the same new node.
    const int32_t e0 = tab.edge_first[code];
    for (int32_t j = 0; j < nnew; ++j) {
        ends_a[j] = ids[tab.edge_lo[e0 + j]];
        ends_b[j] = ids[tab.edge_hi[e0 + j]];
        levels[j] = level;
    }
    if (nnew > 0 && band_edge_table_add(call.table, ends_a, ends_b, nnew, levels, tab_idx) != 1)
        return false;
    // The call is const and add is not, so a copy is used; it holds only pointers and still fills
    // the shared lists.
    Lists lists = call.lists;
    // p is not reset between pieces: the node entries of a case's pieces follow one another, so it
    // must advance by exactly n for each piece.
    int32_t p = tab.node_first[code];
    const int32_t o0 = tab.out_first[code];
    for (int32_t m = 0; m < tab.nout[code]; ++m) {
        const int n = tab.out_nnodes[o0 + m];
        int64_t* dst = lists.add(tab.out_slot[o0 + m], n);
        if (!dst) return false;
        for (int k = 0; k < n; ++k, ++p)
            dst[k] = tab.node_is_new[p] ? call.nkept + tab_idx[tab.node_ref[p]]
                                        : vertex(ids[tab.node_ref[p]]);
    }
    return true;
}

// A volume cell crossed by both levels: cut at the lower level, then each piece at the upper.
bool cut_both_3d(const Call& call, const CellType& type, int code_lo, const int64_t* c,
                 const double* val) {
    const cut_case_table& tab = *type.cut;
    const int64_t nnodes = call.mi->nnodes;
    int32_t idx[CUT_MAX_NEW];
    const int32_t nnew = tab.nnew[code_lo];
    {
        int64_t ends_a[CUT_MAX_NEW], ends_b[CUT_MAX_NEW];
        int32_t levels[CUT_MAX_NEW];
        const int32_t e0 = tab.edge_first[code_lo];
        for (int32_t j = 0; j < nnew; ++j) {
            ends_a[j] = c[tab.edge_lo[e0 + j]];
            ends_b[j] = c[tab.edge_hi[e0 + j]];
            levels[j] = BAND_LEVEL_LOWER;
        }
        if (band_edge_table_add(call.table, ends_a, ends_b, nnew, levels, idx) != 1) return false;
    }
    // During the second cut a new node of the lower level carries the id nnodes + its table index,
    // which the edge table accepts as a larger end. With nnodes 100 and nkept 40, id 107 becomes
    // result node 47, while a mesh id goes through the map.
    const auto number = [&](int64_t id) {
        return id < nnodes ? call.map[id] : id - nnodes + call.nkept;
    };
    int32_t p = tab.node_first[code_lo];
    const int32_t o0 = tab.out_first[code_lo];
    for (int32_t m = 0; m < tab.nout[code_lo]; ++m) {
        const int t = tab.out_slot[o0 + m];
        const int n = tab.out_nnodes[o0 + m];
        const cut_case_table& sub = *band_cut_table(t);
        const int full = (1 << n) - 1;
        int64_t ids[8];
        int keep = full;
        for (int k = 0; k < n; ++k, ++p) {
            if (tab.node_is_new[p]) {
                // A new node lies at the lower level, never above the upper one.
                ids[k] = nnodes + idx[tab.node_ref[p]];
            } else {
                ids[k] = c[tab.node_ref[p]];
                // Only mesh vertices can lose their bit. In a tetrahedron with vertex 2 above the
                // upper level, keep goes from 15 to 11.
                if (val[tab.node_ref[p]] > call.hi) keep &= ~(1 << k);
            }
        }
        // The piece lies wholly above the band. p has already passed its nodes, so the next piece
        // starts at the right entry.
        if (keep == 0) continue;
        if (keep == full) {
            Lists lists = call.lists;
            int64_t* dst = lists.add(t, n);
            if (!dst) return false;
            for (int k = 0; k < n; ++k) dst[k] = number(ids[k]);
            continue;
        }
        int32_t sub_idx[CUT_MAX_NEW];
        // An edge crossed here joins a kept vertex to a dropped one, and dropped vertices are mesh
        // nodes. One end is therefore below nnodes, as the edge table demands of the smaller end,
        // even when the other is a new node of the lower level.
        if (!cut_piece(call, sub, keep, ids, BAND_LEVEL_UPPER, sub_idx, number)) return false;
    }
    return true;
}

// Segments of a 2D cell crossed by one level, as pairs of the cut case's new nodes.
bool cut_segments_2d(const Call& call, const CellType& type, int code, int level,
                     const int32_t* idx) {
    // Must follow the cut_piece call for the same cell and case, which fills idx. The segments go
    // to the list of the level that was cut, lower in slot 0 and upper in slot 1.
    Lines& lines = call.lines[level];
    if (!lines.want) return true;
    const band_cut_segments& segs = *type.segments;
    const int n = segs.nseg[code];
    const uint8_t* pair = segs.seg + 2 * segs.seg_first[code];
    for (int s = 0; s < n; ++s)
        if (!lines.add(call.nkept + idx[pair[2 * s]], call.nkept + idx[pair[2 * s + 1]]))
            return false;
    return true;
}

// A surface cell crossed by both levels, from its band case in one step.
bool cut_both_2d(const Call& call, const CellType& type, int code, const int64_t* c) {
    const band_case_table& b = *type.band;
    int64_t ends_a[BAND_MAX_NEW], ends_b[BAND_MAX_NEW];
    int32_t levels[BAND_MAX_NEW], idx[BAND_MAX_NEW];
    const int nnew = b.nnew[code];
    const int e0 = b.edge_first[code];
    for (int j = 0; j < nnew; ++j) {
        ends_a[j] = c[b.edge_a[e0 + j]];
        ends_b[j] = c[b.edge_b[e0 + j]];
        levels[j] = b.edge_level[e0 + j];
    }
    if (band_edge_table_add(call.table, ends_a, ends_b, nnew, levels, idx) != 1) return false;
    Lists lists = call.lists;
    const int t0 = b.tri_first[code];
    for (int m = 0; m < b.ntri[code]; ++m) {
        int64_t* dst = lists.add(BAND_TRI, 3);
        if (!dst) return false;
        for (int k = 0; k < 3; ++k) {
            // A reference of 16 or more is a new node: 18 means new node 2, so nkept + idx[2]. A
            // smaller one is a vertex of the cell that lies inside the band and so has a number in
            // the map.
            const int ref = b.tri_ref[3 * (t0 + m) + k];
            dst[k] =
                ref >= BAND_NEW_BASE ? call.nkept + idx[ref - BAND_NEW_BASE] : call.map[c[ref]];
        }
    }
    for (int level = 0; level < 2; ++level) {
        Lines& lines = call.lines[level];
        if (!lines.want) continue;
        const int s0 = b.seg_first[level][code];
        for (int s = 0; s < b.nseg[level][code]; ++s) {
            const uint8_t* pair = b.seg[level] + 2 * (s0 + s);
            if (!lines.add(call.nkept + idx[pair[0]], call.nkept + idx[pair[1]])) return false;
        }
    }
    return true;
}

// Sorts each cell by two bit masks, L for vertices at or above the lower level and K for those at
// or below the upper one. A band 2 .. 5 and quad values 1, 3, 6, 4 give L = 14, U = 4 and K = 11;
// neither L nor K is full, so both levels cross the cell. A return of 0 leaves the cells added so
// far in the lists.
template <typename T, bool Null>
int band_cells(const Call& call, const CellType& type, const T* data, T null_value) {
    mesh_info* mi = call.mi;
    const int64_t* conn = kt_kernels::mesh_set_connect(mi, call.set);
    if (!conn) return 0;
    const int64_t ncells = mi->ncells[call.set];
    const int32_t stride = mi->cell_nnodes[call.set];
    const int nv = type.nverts;
    if (ncells > 0 && stride < nv) {
        ERRerror(kKernel, 0, ERR_ERROR, "cell set has fewer nodes per cell than its type");
        return 0;
    }
    // An empty or reversed band, or NaN levels, keep nothing.
    if (!(call.lo <= call.hi)) return 1;
    // A band of zero width has no area or volume inside a crossed cell: only cells lying
    // wholly at the level are kept, and no coincident pair of new nodes is made.
    const bool flat = call.lo == call.hi;
    const int full = (1 << nv) - 1;
    const int64_t nnodes = mi->nnodes;
    Progress progress(ncells);
    for (int64_t i = 0; i < ncells; ++i) {
        const int64_t* c = conn + i * stride;
        double val[8];
        int L = 0, U = 0;
        bool skip = false;
        for (int k = 0; k < nv; ++k) {
            if (c[k] < 0 || c[k] >= nnodes) {
                ERRerror(kKernel, 0, ERR_ERROR, "cell node outside the mesh");
                return 0;
            }
            const T v = data[c[k]];
            // There is no early exit, so the remaining nodes of a null cell are still range
            // checked.
            skip |= left_out<T, Null>(v, null_value);
            val[k] = static_cast<double>(v);
            L |= static_cast<int>(val[k] >= call.lo) << k;
            U |= static_cast<int>(val[k] > call.hi) << k;
        }
        if (skip) continue;
        const int K = full - U;
        if (L == 0 || K == 0) continue;
        if (L == full && K == full) {
            Lists lists = call.lists;
            int64_t* dst = lists.add(type.whole, nv);
            if (!dst) return 0;
            for (int k = 0; k < nv; ++k) dst[k] = call.map[c[k]];
            continue;
        }
        if (flat) continue;
        // Whole and dropped cells do not tick. A stop ends the kernel with 0 just as an error
        // does, and contour_func then releases the partial result.
        if (!progress.tick(i)) return 0;
        if (L == full || K == full) {
            // One mask is full here and the other is not, so the smaller one is the case of the
            // crossed level. For a quad with L = 15 and K = 11 the case is 11 at the upper level.
            const int code = std::min(L, K);
            const int level = K < L ? BAND_LEVEL_UPPER : BAND_LEVEL_LOWER;
            int32_t idx[CUT_MAX_NEW];
            const auto number = [&](int64_t id) { return call.map[id]; };
            if (!cut_piece(call, *type.cut, code, c, level, idx, number)) return 0;
            if (call.lines && !cut_segments_2d(call, type, code, level, idx)) return 0;
        } else if (type.band) {
            // U is the high digit in base 2^nv: for a quad with U = 4 and L = 14 the entry is 4 *
            // 16 + 14 = 78.
            const int code = type.band->map[U * (full + 1) + L];
            if (code <= 0) continue;  // no case: the levels are out of order
            if (!cut_both_2d(call, type, code, c)) return 0;
        } else {
            if (!cut_both_3d(call, type, L, c, val)) return 0;
        }
    }
    return 1;
}

}  // namespace contour_cell_detail

namespace contour_cell_detail {

constexpr CellType kHex{&cut_table_hex, 8, BAND_HEX, nullptr, nullptr};
constexpr CellType kPrism{&cut_table_prism, 6, BAND_PRISM, nullptr, nullptr};
constexpr CellType kPyr{&cut_table_pyr, 5, BAND_PYR, nullptr, nullptr};
constexpr CellType kTet{&cut_table_tet, 4, BAND_TET, nullptr, nullptr};
constexpr CellType kQuad{&cut_table_quad, 4, BAND_QUAD, &band_table_quad, &band_cut_segments_quad};
constexpr CellType kTri{&cut_table_tri, 3, BAND_TRI, &band_table_tri, &band_cut_segments_tri};

// Boundary lines of one level in the slot form: count (segments) and array. Set 0 starts them
// when the count asks for them; a later set, or a later chunk of a tessellated set 0, goes on
// with the array it finds.
void open_lines(Lines& lines, int32_t set, int64_t* count, int64_t** array) {
    // An array already in the slot is taken over and extended. *count is in segments while the
    // list holds node numbers, hence the factor 2: 7 segments are 14 entries.
    if (*array) {
        lines.want = true;
        lines.list = ArrList<int64_t>(ArrBlock<int64_t>(*array), 2 * *count);
        *array = nullptr;
    } else if (set == 0 && *count != 0) {
        // Room for 1000 segments to begin with. A failure here is reported but only switches the
        // lines off; the contour itself goes on.
        lines.want = lines.list.reserve(2000);
        if (!lines.want) ERRerror(kKernel, 0, ERR_ERROR, "cannot alloc line list");
    }
    *count = 0;
}

// Puts the array back in its slot, where open_lines finds it for the next set or chunk. When lines
// are not wanted the count stays at the 0 that open_lines left.
void close_lines(Lines& lines, int64_t* count, int64_t** array) {
    if (!lines.want) return;
    *count = lines.list.size() / 2;
    *array = lines.list.release(nullptr, nullptr);
}

int run_kernel(const CellType& type, mesh_info* mi, int32_t set, int32_t dtype,
               const void* node_data, int32_t null_flag, const void* null_value, double lo,
               double hi, int64_t nkept, const int64_t* node_map, band_edge_table* table,
               int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* capacity,
               int64_t* nlines_min, int64_t** lines_min, int64_t* nlines_max, int64_t** lines_max) {
    // Both argument checks come before any array is taken over, so a refusal leaves the caller's
    // slots as they were. Volume kernels may be given null line slots; surface kernels may not.
    if (!mi || set < 0 || set >= mi->ncell_sets || !table || !node_map || !ncells || !connect ||
        !connect_size || !capacity || (!node_data && mi->nnodes > 0) ||
        (null_flag && !null_value)) {
        ERRerror(kKernel, 0, ERR_ERROR, "missing argument");
        return 0;
    }
    const bool surface = type.band != nullptr;
    if (surface && (!nlines_min || !lines_min || !nlines_max || !lines_max)) {
        ERRerror(kKernel, 0, ERR_ERROR, "missing argument");
        return 0;
    }
    // The lists take over the caller's arrays for the length of the call, so the cells of
    // successive sets and chunks pile up in the same six lists. With a capacity of 0 a list starts
    // empty, whatever connect_size says.
    ArrList<int64_t> lists[BAND_NTYPES];
    for (int t = 0; t < BAND_NTYPES; ++t)
        lists[t] =
            ArrList<int64_t>(ArrBlock<int64_t>(connect[t]), capacity[t] > 0 ? connect_size[t] : 0);
    Lines lines[2];
    if (surface) {
        // Index 0 must be the lower level and 1 the upper, as the cut functions index these lists
        // with the level byte.
        open_lines(lines[0], set, nlines_min, lines_min);
        open_lines(lines[1], set, nlines_max, lines_max);
    } else {
        // Volume cells make no boundary lines; those of earlier surface sets stay.
        if (nlines_min && lines_min && !*lines_min) *nlines_min = 0;
        // The incoming count is a request, not a number of segments; without an array it becomes 0
        // so that it cannot be read as a length.
        if (nlines_max && lines_max && !*lines_max) *nlines_max = 0;
    }
    const Call call{
        mi, set, lo, hi, nkept, node_map, table, {lists, ncells}, surface ? lines : nullptr};
    int r = 0;
    // An unknown type never runs the lambda and leaves r at 0. *null_value is read only with the
    // null flag; otherwise T{} fills the argument and left_out ignores it.
    if (!DTYPEdispatch(dtype, kKernel, [&]<typename T>() {
            const T* data = static_cast<const T*>(node_data);
            if (null_flag)
                r = band_cells<T, true>(call, type, data, *static_cast<const T*>(null_value));
            else
                r = band_cells<T, false>(call, type, data, T{});
        }))
        r = 0;
    // Done on failure too: a list may have moved while growing, and contour_func can free only
    // what the slots point to.
    for (int t = 0; t < BAND_NTYPES; ++t)
        connect[t] = lists[t].release(&connect_size[t], &capacity[t]);
    if (surface) {
        close_lines(lines[0], nlines_min, lines_min);
        close_lines(lines[1], nlines_max, lines_max);
    }
    return r;
}

// What the chunks of a tessellated set share.
struct ChunkRun {
    contour_cell_fn* kernel;
    int32_t dtype;
    const void* data;
    int32_t null_flag;
    const void* null_value;
    double lo, hi;
    int64_t nkept;
    const int64_t* map;
    band_edge_table* table;
    int64_t *ncells, **connect, *size, *capacity;
    int64_t *nlines_min, **lines_min, *nlines_max, **lines_max;

    int run(mesh_info* mi, int32_t set) const {
        return kernel(mi, set, dtype, data, null_flag, null_value, lo, hi, nkept, map, table,
                      ncells, connect, size, capacity, nlines_min, lines_min, nlines_max,
                      lines_max);
    }
};

int band_chunk(const UTILtess_chunk* chunk, void* arg) {
    const auto* run = static_cast<const ChunkRun*>(arg);
    // Keeps the percentages from dividing by zero. In a set of 2500 cells, the chunk of 1000 that
    // starts at cell 1000 covers 40 .. 80.
    const int64_t n = chunk->set_ncells > 0 ? chunk->set_ncells : 1;
    OMpush_status_range(static_cast<int>(chunk->first * 100 / n),
                        static_cast<int>((chunk->first + chunk->ncells) * 100 / n));
    const int r = run->run(chunk->mi, chunk->set);
    // Popped before the result is looked at, so a failed chunk leaves the status ranges balanced.
    OMpop_status_range();
    return r == 1 ? 1 : 0;
}

}  // namespace contour_cell_detail

int64_t UTILcontour_node_map(int64_t nnodes, int32_t dtype, const void* data, int32_t null_flag,
                             const void* null_value, double level_min, double level_max,
                             int64_t* map) {
    // Stays -1 for an unknown data type, and map is then untouched. contour_func checks the type
    // first, so it does not meet this value.
    int64_t kept = -1;
    DTYPEdispatch(dtype, "UTILcontour_node_map", [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        if (null_flag)
            kept = contour_cell_detail::node_map<T, true>(
                nnodes, v, *static_cast<const T*>(null_value), level_min, level_max, map);
        else
            kept =
                contour_cell_detail::node_map<T, false>(nnodes, v, T{}, level_min, level_max, map);
    });
    return kept;
}

#define KT_CONTOUR_CELL(name, type)                                                               \
    int name(mesh_info* mi, int32_t set, int32_t dtype, const void* node_data, int32_t null_flag, \
             const void* null_value, double level_min, double level_max, int64_t nkept,           \
             const int64_t* node_map, band_edge_table* table, int64_t* ncells, int64_t** connect, \
             int64_t* connect_size, int64_t* capacity, int64_t* nlines_min, int64_t** lines_min,  \
             int64_t* nlines_max, int64_t** lines_max) {                                          \
        return contour_cell_detail::run_kernel(type, mi, set, dtype, node_data, null_flag,        \
                                               null_value, level_min, level_max, nkept, node_map, \
                                               table, ncells, connect, connect_size, capacity,    \
                                               nlines_min, lines_min, nlines_max, lines_max);     \
    }

KT_CONTOUR_CELL(contour_cell_hex_1, contour_cell_detail::kHex)
KT_CONTOUR_CELL(contour_cell_prism_1, contour_cell_detail::kPrism)
KT_CONTOUR_CELL(contour_cell_pyr_1, contour_cell_detail::kPyr)
KT_CONTOUR_CELL(contour_cell_tet_1, contour_cell_detail::kTet)
KT_CONTOUR_CELL(contour_cell_quad_1, contour_cell_detail::kQuad)
KT_CONTOUR_CELL(contour_cell_tri_1, contour_cell_detail::kTri)

int contour_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level_min, double level_max, int64_t* nkept,
                 int64_t** node_map_out, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                 uint8_t** new_level, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                 int32_t nspace, float** coords, int64_t* nlines_min, int64_t** lines_min,
                 int64_t* nlines_max, int64_t** lines_max) {
    // The result slots are cleared only after this check. The line counts and arrays are not
    // cleared with them, because they carry the caller's request into open_lines.
    if (!mi || !nkept || !node_map_out || !nnew || !new_min || !new_max || !new_level || !ncells ||
        !connect || !connect_size || !coords || !nlines_min || !lines_min || !nlines_max ||
        !lines_max) {
        ERRerror(contour_cell_detail::kDriver, 0, ERR_ERROR, "missing argument");
        return 0;
    }
    *nkept = 0;
    *node_map_out = nullptr;
    *nnew = 0;
    *new_min = *new_max = nullptr;
    *new_level = nullptr;
    *coords = nullptr;
    for (int t = 0; t < BAND_NTYPES; ++t) {
        ncells[t] = 0;
        connect[t] = nullptr;
        connect_size[t] = 0;
    }
    const int64_t nnodes = mi->nnodes;
    const int32_t nsets = mi->ncell_sets;
    if (nnodes < 0 || nsets < 0 || (nsets > 0 && !mi->cell_methods) || (!data && nnodes > 0) ||
        (null_flag && !null_value)) {
        ERRerror(contour_cell_detail::kDriver, 0, ERR_ERROR, "missing argument");
        return 0;
    }
    if (static_cast<uint32_t>(type) >= DTYPE_NTYPES) {
        ERRerror(contour_cell_detail::kDriver, 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    // The coordinate list writes the mesh's own count per node.
    if (nspace != mi->nspace || nspace < 1) {
        ERRerror(contour_cell_detail::kDriver, 0, ERR_ERROR,
                 "coordinate count does not match the mesh");
        return 0;
    }
    const float* mesh_xyz = kt_kernels::mesh_coords(mi);
    if (!mesh_xyz) return 0;

    // At least one entry, since malloc(0) may return null and a mesh without nodes would then look
    // like a failed allocation.
    int64_t* map = static_cast<int64_t*>(
        std::malloc(static_cast<size_t>(std::max<int64_t>(nnodes, 1)) * sizeof(int64_t)));
    band_edge_table* table = map ? band_edge_table_new(nnodes) : nullptr;
    if (!table) {
        std::free(map);
        ERRerror(contour_cell_detail::kDriver, 0, ERR_ERROR, "cannot alloc node map");
        return 0;
    }
    const int64_t kept =
        UTILcontour_node_map(nnodes, type, data, null_flag, null_value, level_min, level_max, map);

    int64_t capacity[BAND_NTYPES] = {};
    int64_t* const lines_min_in = *lines_min;
    int64_t* const lines_max_in = *lines_max;
    // With no sets, no kernel runs to turn the request into a count.
    if (nsets == 0) *nlines_min = *nlines_max = 0;
    // Undoes the call after a later failure and returns 0. It captures by reference, so it sees
    // the pointers as they are when it runs, including lists that have grown. ARRfree_f takes the
    // platform arrays, std::free the map from malloc.
    const auto fail = [&]() {
        for (int t = 0; t < BAND_NTYPES; ++t) {
            if (connect[t]) ARRfree_f(connect[t]);
            ncells[t] = 0;
            connect[t] = nullptr;
            connect_size[t] = 0;
        }
        if (*lines_min && *lines_min != lines_min_in) ARRfree_f(*lines_min);
        if (*lines_max && *lines_max != lines_max_in) ARRfree_f(*lines_max);
        *lines_min = lines_min_in;
        *lines_max = lines_max_in;
        *nlines_min = *nlines_max = 0;
        band_edge_table_free(table);
        std::free(map);
        return 0;
    };
    for (int32_t set = 0; set < nsets; ++set) {
        const cell_method_block& block = mi->cell_methods[set];
        contour_cell_fn* kernel = block.contour_cell ? block.contour_cell : block.alt_contour_cell;
        if (!kernel) continue;
        OMpush_status_range(100 * set / nsets, (100 * set + 100) / nsets);
        const contour_cell_detail::ChunkRun run{
            kernel,       type,     data,       null_flag, null_value, level_min,
            level_max,    kept,     map,        table,     ncells,     connect,
            connect_size, capacity, nlines_min, lines_min, nlines_max, lines_max};
        const int32_t order = mi->cell_order ? mi->cell_order[set] : 1;
        // First-order sets go straight to the kernel. Higher orders are tessellated in chunks, and
        // band_chunk calls the same kernel for each. The const_cast only fits the void* argument,
        // as band_chunk reads the run as const.
        const int rc = order < 2
                           ? run.run(mi, set)
                           : UTILtess_chunks(mi, set, contour_cell_detail::kChunk,
                                             contour_cell_detail::band_chunk,
                                             const_cast<contour_cell_detail::ChunkRun*>(&run));
        OMpop_status_range();
        if (rc != 1) return fail();
    }

    int64_t count = 0;
    band_edge_table_finish(table, new_min, new_max, &count, new_level);
    *nnew = count;
    // Kept nodes come first and new nodes after them, the order that nkept + index assumes in the
    // connect lists. With nspace 3, 40 kept and 10 new nodes, 150 floats are needed.
    const int64_t total = kept + count;
    if (total > 0) {
        ArrBlock<float> xyz;
        if (!xyz.alloc(static_cast<int64_t>(nspace) * total)) {
            ERRerror(contour_cell_detail::kDriver, 0, ERR_ERROR, "cannot alloc coordinates");
            // fail does not know these three arrays, so they are released here.
            ARRfree_f(*new_min);
            ARRfree_f(*new_max);
            ARRfree_f(*new_level);
            *new_min = *new_max = nullptr;
            *new_level = nullptr;
            *nnew = 0;
            // The table went with band_edge_table_finish; null keeps fail from freeing it a second
            // time.
            table = nullptr;
            return fail();
        }
        *coords = xyz.release();
    }
    if (kept > 0) UTILcoord_list_func(mi, kept, map, *coords);
    if (count > 0) {
        // UTILeval_contour reads one element through null_value even with the flag at 0, so the
        // pointer must lead to a real float.
        const float zero = 0.0f;
        UTILeval_contour(nnodes, count, 0, type, data, level_min, level_max, *new_min, *new_max,
                         *new_level, nspace, DTYPE_FLOAT, 0, &zero, 0, mesh_xyz,
                         *coords + static_cast<int64_t>(nspace) * kept);
    }
    for (int t = 0; t < BAND_NTYPES; ++t)
        if (ncells[t] == 0 && connect[t]) {
            // A list can hold storage without a single cell; it is freed so that an empty type
            // shows as null.
            ARRfree_f(connect[t]);
            connect[t] = nullptr;
            connect_size[t] = 0;
        }
    *nkept = kept;
    *node_map_out = map;
    return 1;
}
