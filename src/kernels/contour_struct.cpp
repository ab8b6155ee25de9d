// Solid contour bands of structured grids, walked slab by slab. The kept nodes are counted
// before the walk, so a new node's output number (kept count + its index) is known when its
// cell is written. Hexahedra crossed by one level are cut once with the hexahedron cut table; those
// crossed by both are cut at the lower level and each tetrahedron of that cut again at the
// upper one. Quadrilaterals crossed by both levels take the band table in one step.
#include "src/kernels/contour_struct.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/contour_band_tables.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mod_util.h"

namespace {

constexpr const char* kBandRoutine = "contour_func_struct";
constexpr int64_t kBandStep = 1000;

// A vertex value the walk cannot place between the levels: the null value, or for floating data
// a value that is not a number (its interpolated nodes would have no position).
template <class T>
bool band_unusable(T v, int32_t null_flag, T null_value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(v)) return true;
        return null_flag && v == null_value;
    } else {
        return null_flag && v == null_value;
    }
}

// Value of a lower-level node as the second cut of a cell compares it with the upper level: the
// lower level in the data's type.
template <class T>
double lower_in_type(double lower) {
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(static_cast<T>(lower));
    else
        return static_cast<double>(static_cast<T>(BandSelect<T>::convert(lower)));
}

// Everything one call builds; handed to the caller only when the whole walk succeeds.
struct BandOut {
    int64_t nkept = 0;
    int64_t* kept = nullptr;  // process heap
    ArrList<int64_t> connect[BAND_NTYPES];
    ArrList<float> coords;
    ArrList<int64_t> segs[2];
    bool want[2] = {false, false};
    band_edge_table* table = nullptr;
    // The new nodes' ends and levels as the walk makes them, for their coordinates slab by slab.
    ArrList<int64_t> ends_lo, ends_hi;
    ArrList<uint8_t> levels;

    ~BandOut() {
        std::free(kept);
        band_edge_table_free(table);
    }
};

template <class T>
struct BandArgs {
    mesh_info* mi;
    const T* data;
    int32_t type;
    int32_t null_flag;
    T null_value;
    double lower, upper;
    int32_t nspace;
};

// Adds n edges at the given levels → 1 with out[] their new nodes; new ones are also recorded
// for the coordinates. 0 when the table fails (it has reported).
bool band_add(BandOut& o, const int64_t* a, const int64_t* b, int32_t n, const int32_t* lv,
              int32_t* out) {
    if (n <= 0) return true;
    if (band_edge_table_add(o.table, a, b, n, lv, out) != 1) return false;
    for (int32_t m = 0; m < n; ++m) {
        if (out[m] != o.ends_lo.size()) continue;  // found again, or made earlier in this call
        if (!o.ends_lo.push_back(std::min(a[m], b[m])) ||
            !o.ends_hi.push_back(std::max(a[m], b[m])) ||
            !o.levels.push_back(static_cast<uint8_t>(lv[m] & 0xff)))
            return false;
    }
    return true;
}

// Room for one cell of type t → where its nodes go; null when the list cannot grow.
int64_t* band_cell(BandOut& o, int t) {
    return o.connect[t].extend(BAND_TYPE_NNODES[t]);
}

bool fetch_layer(mesh_info* mi, int dim, int64_t nx, int64_t ny, int64_t layer_index, float* out) {
    int64_t first[3] = {0, 0, 0}, end[3] = {nx, 1, 1};
    if (dim == 3) {
        end[1] = ny;
        first[2] = layer_index;
        end[2] = layer_index + 1;
    } else {
        first[1] = layer_index;
        end[1] = layer_index + 1;
    }
    if (mi->get_sub_coords && mi->get_sub_coords(mi, first, end, out) >= 1) return true;
    ERRerror("fld_info", 0, ERR_ERROR, "unable to get field sub-coordinates");
    return false;
}

// The states of a cell's N vertices: *L has bit q set where vertex q is at or above the lower
// level, *U where it is at or below the upper one; val[] their values. False when the cell is
// left out: a vertex the walk cannot place, the cell wholly below or above the band, or a band
// of no width that would cut it (such a band keeps whole cells at its level, no flat pieces).
template <class T, int N>
bool band_states(const BandArgs<T>& a, const int64_t* v, double* val, int* L, int* U) {
    constexpr int kAll = (1 << N) - 1;
    int lo = 0, above = 0;
    for (int q = 0; q < N; ++q) {
        const T x = a.data[v[q]];
        if (band_unusable(x, a.null_flag, a.null_value)) return false;
        val[q] = static_cast<double>(x);
        lo |= (val[q] >= a.lower) << q;
        above |= (val[q] > a.upper) << q;
    }
    *L = lo;
    *U = kAll - above;
    if (lo == 0 || *U == 0) return false;
    return !(a.lower == a.upper && (lo != kAll || *U != kAll));
}

// The kept number of vertex q. A kept vertex whose number the node map lacks (selection and
// states disagree for values a double cannot hold exactly) is a failure, not a wrong index.
bool band_kept(const int64_t* mp, int q, int64_t* dst) {
    if (mp[q] < 0) {
        ERRerror(kBandRoutine, 0, ERR_ERROR, "band vertex missing from the kept nodes");
        return false;
    }
    *dst = mp[q];
    return true;
}

// A cell wholly inside the band, kept as it is.
bool band_whole(BandOut& o, int type, int n, const int64_t* mp) {
    int64_t* dst = band_cell(o, type);
    if (!dst) return false;
    for (int q = 0; q < n; ++q)
        if (!band_kept(mp, q, dst + q)) return false;
    return true;
}

// One cell of a 3D slab. v[] are the input nodes of vertices 0..7 (cut-table numbering), mp[]
// their kept numbers (-1 when not kept).
template <class T>
bool band_hex(const BandArgs<T>& a, BandOut& o, const int64_t* v, const int64_t* mp) {
    double val[8];
    int L = 0, U = 0;
    if (!band_states<T, 8>(a, v, val, &L, &U)) return true;
    const int64_t K = o.nkept;
    if (L == 255 && U == 255) return band_whole(o, BAND_HEX, 8, mp);
    const cut_case_table& hex = cut_table_hex;
    int64_t ea[CUT_MAX_NEW], eb[CUT_MAX_NEW];
    int32_t lv[CUT_MAX_NEW], t[CUT_MAX_NEW];
    const bool single = L == 255 || U == 255;
    const int c = single ? std::min(L, U) : L;
    const int32_t g = (single && L == 255) ? 1 : 0;
    const int32_t nn = hex.nnew[c], e0 = hex.edge_first[c];
    for (int32_t e = 0; e < nn; ++e) {
        ea[e] = v[hex.edge_lo[e0 + e]];
        eb[e] = v[hex.edge_hi[e0 + e]];
        lv[e] = g;
    }
    if (!band_add(o, ea, eb, nn, lv, t)) return false;
    int32_t p = hex.node_first[c];
    const int32_t o0 = hex.out_first[c];
    const double lower_value = lower_in_type<T>(a.lower);
    for (int32_t m = 0; m < hex.nout[c]; ++m) {
        const int type = hex.out_slot[o0 + m];
        const int n = hex.out_nnodes[o0 + m];
        if (single) {
            int64_t* dst = band_cell(o, type);
            if (!dst) return false;
            for (int u = 0; u < n; ++u, ++p) {
                if (hex.node_is_new[p])
                    dst[u] = K + t[hex.node_ref[p]];
                else if (!band_kept(mp, hex.node_ref[p], dst + u))
                    return false;
            }
            continue;
        }
        // The piece of the lower cut, cut again at the upper level.
        int64_t id[8], outno[8];
        int pa = 0;
        for (int u = 0; u < n; ++u, ++p) {
            const int r = hex.node_ref[p];
            double x;
            if (hex.node_is_new[p]) {
                id[u] = a.mi->nnodes + t[r];
                outno[u] = K + t[r];
                x = lower_value;
            } else {
                id[u] = v[r];
                outno[u] = mp[r];
                x = val[r];
            }
            pa |= (x > a.upper) << u;
        }
        const int full = (1 << n) - 1;
        const int I = full - pa;
        if (I == 0) continue;
        const cut_case_table& pt = *band_cut_table(type);
        auto out_of = [&](int u, int64_t* dst) {
            if (outno[u] < 0) {
                ERRerror(kBandRoutine, 0, ERR_ERROR, "band vertex missing from the kept nodes");
                return false;
            }
            *dst = outno[u];
            return true;
        };
        if (I == full) {
            int64_t* dst = band_cell(o, type);
            if (!dst) return false;
            for (int u = 0; u < n; ++u)
                if (!out_of(u, dst + u)) return false;
            continue;
        }
        int64_t fa[CUT_MAX_NEW], fb[CUT_MAX_NEW];
        int32_t flv[CUT_MAX_NEW], t2[CUT_MAX_NEW];
        const int32_t n2 = pt.nnew[I], f0 = pt.edge_first[I];
        for (int32_t e = 0; e < n2; ++e) {
            fa[e] = id[pt.edge_lo[f0 + e]];
            fb[e] = id[pt.edge_hi[f0 + e]];
            flv[e] = 1;
        }
        if (!band_add(o, fa, fb, n2, flv, t2)) return false;
        int32_t p2 = pt.node_first[I];
        const int32_t q0 = pt.out_first[I];
        for (int32_t m2 = 0; m2 < pt.nout[I]; ++m2) {
            const int type2 = pt.out_slot[q0 + m2];
            const int n3 = pt.out_nnodes[q0 + m2];
            int64_t* dst = band_cell(o, type2);
            if (!dst) return false;
            for (int u = 0; u < n3; ++u, ++p2) {
                if (pt.node_is_new[p2])
                    dst[u] = K + t2[pt.node_ref[p2]];
                else if (!out_of(pt.node_ref[p2], dst + u))
                    return false;
            }
        }
    }
    return true;
}

// Appends segments (pairs of case-local new-node numbers) to a level's list.
bool band_segments(BandOut& o, int level, const uint8_t* pairs, int32_t n, const int32_t* t) {
    if (!o.want[level] || n <= 0) return true;
    int64_t* dst = o.segs[level].extend(2 * n);
    if (!dst) return false;
    for (int32_t s = 0; s < 2 * n; ++s) dst[s] = o.nkept + t[pairs[s]];
    return true;
}

// One cell of a 2D strip: v[] the input nodes of V0..V3 (counter-clockwise), mp[] their kept
// numbers.
template <class T>
bool band_quad(const BandArgs<T>& a, BandOut& o, const int64_t* v, const int64_t* mp) {
    double val[4];
    int L = 0, U = 0;
    if (!band_states<T, 4>(a, v, val, &L, &U)) return true;
    const int64_t K = o.nkept;
    if (L == 15 && U == 15) return band_whole(o, BAND_QUAD, 4, mp);
    int64_t ea[BAND_MAX_NEW], eb[BAND_MAX_NEW];
    int32_t lv[BAND_MAX_NEW], t[BAND_MAX_NEW];
    if (L == 15 || U == 15) {
        const cut_case_table& quad = cut_table_quad;
        const int c = std::min(L, U);
        const int32_t g = L == 15 ? 1 : 0;
        const int32_t nn = quad.nnew[c], e0 = quad.edge_first[c];
        for (int32_t e = 0; e < nn; ++e) {
            ea[e] = v[quad.edge_lo[e0 + e]];
            eb[e] = v[quad.edge_hi[e0 + e]];
            lv[e] = g;
        }
        if (!band_add(o, ea, eb, nn, lv, t)) return false;
        int32_t p = quad.node_first[c];
        const int32_t o0 = quad.out_first[c];
        for (int32_t m = 0; m < quad.nout[c]; ++m) {
            const int type = quad.out_slot[o0 + m];
            const int n = quad.out_nnodes[o0 + m];
            int64_t* dst = band_cell(o, type);
            if (!dst) return false;
            for (int u = 0; u < n; ++u, ++p) {
                if (quad.node_is_new[p])
                    dst[u] = K + t[quad.node_ref[p]];
                else if (!band_kept(mp, quad.node_ref[p], dst + u))
                    return false;
            }
        }
        const band_cut_segments& cs = band_cut_segments_quad;
        return band_segments(o, g, cs.seg + 2 * cs.seg_first[c], cs.nseg[c], t);
    }
    const band_case_table& bt = band_table_quad;
    const int b = bt.map[(15 - U) * 16 + L];
    if (b < 1 || b > bt.ncases) return true;  // no band case: lower above upper
    const int32_t nn = bt.nnew[b], e0 = bt.edge_first[b];
    for (int32_t e = 0; e < nn; ++e) {
        ea[e] = v[bt.edge_a[e0 + e]];
        eb[e] = v[bt.edge_b[e0 + e]];
        lv[e] = bt.edge_level[e0 + e];
    }
    if (!band_add(o, ea, eb, nn, lv, t)) return false;
    const uint8_t* ref = bt.tri_ref + 3 * bt.tri_first[b];
    for (int32_t m = 0; m < bt.ntri[b]; ++m) {
        int64_t* dst = band_cell(o, BAND_TRI);
        if (!dst) return false;
        for (int u = 0; u < 3; ++u, ++ref) {
            if (*ref >= BAND_NEW_BASE)
                dst[u] = K + t[*ref - BAND_NEW_BASE];
            else if (!band_kept(mp, *ref, dst + u))
                return false;
        }
    }
    for (int l = 0; l < 2; ++l)
        if (!band_segments(o, l, bt.seg[l] + 2 * bt.seg_first[l][b], bt.nseg[l][b], t))
            return false;
    return true;
}

// The walk of a grid of Dim index dimensions → 1 with o filled; 0 on failure or interruption.
template <int Dim, class T>
int band_walk(const BandArgs<T>& a, BandOut& o) {
    mesh_info* mi = a.mi;
    if (!mi || !mi->dims || !a.data || mi->ndim != Dim) return 0;
    const int64_t nx = mi->dims[0], ny = mi->dims[1], nz = Dim == 3 ? mi->dims[2] : 1;
    if (nx < 1 || ny < 1 || nz < 1 || nx > INT64_MAX / ny || nx * ny > INT64_MAX / nz ||
        nx * ny * nz != mi->nnodes) {
        ERRerror(kBandRoutine, 0, ERR_ERROR, "mesh dimensions do not match its node count");
        return 0;
    }
    if (a.nspace < 1 || a.nspace != mi->nspace) {
        ERRerror(kBandRoutine, 0, ERR_ERROR, "coordinate count per node does not match the mesh");
        return 0;
    }
    const int64_t layer = Dim == 3 ? nx * ny : nx;
    const int64_t nlayers = Dim == 3 ? nz : ny;
    const int64_t nrows = Dim == 3 ? ny - 1 : 1;
    const int64_t ns = a.nspace;
    // A band whose levels are reversed or not numbers holds nothing at all.
    const bool ordered = a.lower <= a.upper;

    for (int t = 0; t < BAND_NTYPES; ++t)
        if (!o.connect[t].reserve(kBandStep)) return 0;
    for (int s = 0; s < 2; ++s)
        if (o.want[s] && !o.segs[s].reserve(2 * kBandStep)) return 0;
    std::vector<int64_t> maps;
    std::vector<float> buf;
    try {
        maps.resize(static_cast<size_t>(2 * layer));
        buf.resize(static_cast<size_t>(2 * layer * ns));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int64_t K = ordered ? band_node_count<T>(Dim, mi->dims, a.data, a.null_flag, a.null_value,
                                                   a.lower, a.upper)
                              : 0;
    if (K > 0 && !(o.kept = static_cast<int64_t*>(std::malloc(static_cast<size_t>(K) * 8))))
        return 0;
    o.nkept = K;
    o.table = band_edge_table_new(mi->nnodes);
    if (!o.table) return 0;
    if (!o.coords.reserve((K + kBandStep) * ns) || !o.coords.extend(K * ns)) return 0;
    int64_t counter = 0;
    int64_t* lo_map = maps.data();
    int64_t* hi_map = maps.data() + layer;
    auto number = [&](int64_t start, int64_t* map) {
        if (ordered)
            band_node_map<T>(layer, a.data, a.null_flag, a.null_value, a.lower, a.upper, start,
                             &counter, o.kept, map);
    };
    number(0, lo_map);
    if (!fetch_layer(mi, Dim, nx, ny, 0, buf.data())) return 0;
    const float per_layer = static_cast<float>(100.0 / (static_cast<double>(nlayers) - 1.0));
    const float zero = 0.0f;
    int64_t done = 0;  // new nodes with coordinates
    for (int64_t k = 0; k + 1 < nlayers; ++k) {
        if ((k & 7) == 7) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(k) * per_layer), nullptr, &stop);
            if (stop) return 0;
        }
        const int64_t base = k * layer;
        if (k > 0) std::memcpy(buf.data(), buf.data() + layer * ns, sizeof(float) * layer * ns);
        if (!fetch_layer(mi, Dim, nx, ny, k + 1, buf.data() + layer * ns)) return 0;
        number(base + layer, hi_map);
        if (ordered) {
            for (int64_t j = 0; j < nrows; ++j)
                for (int64_t i = 0; i + 1 < nx; ++i) {
                    if constexpr (Dim == 3) {
                        const int64_t q[4] = {i + nx * j, i + 1 + nx * j, i + 1 + nx * (j + 1),
                                              i + nx * (j + 1)};
                        int64_t v[8], mp[8];
                        for (int c = 0; c < 4; ++c) {
                            v[c] = base + layer + q[c];
                            mp[c] = hi_map[q[c]];
                            v[c + 4] = base + q[c];
                            mp[c + 4] = lo_map[q[c]];
                        }
                        if (!band_hex(a, o, v, mp)) return 0;
                    } else {
                        const int64_t v[4] = {base + i, base + i + 1, base + layer + i + 1,
                                              base + layer + i};
                        const int64_t mp[4] = {lo_map[i], lo_map[i + 1], hi_map[i + 1], hi_map[i]};
                        if (!band_quad(a, o, v, mp)) return 0;
                    }
                }
        }
        const int64_t total = o.ends_lo.size();
        if (total > done) {
            float* at = o.coords.extend((total - done) * ns);
            if (!at) return 0;
            if (UTILeval_contour(mi->nnodes, total - done, done, a.type, a.data, a.lower, a.upper,
                                 o.ends_lo.begin(), o.ends_hi.begin(), o.levels.begin(), a.nspace,
                                 DTYPE_FLOAT, 0, &zero, ns * base, buf.data(), at) != 1)
                return 0;
            done = total;
        }
        std::swap(lo_map, hi_map);
    }
    if (K > 0 && UTILcoord_list_func(mi, K, o.kept, o.coords.begin()) < 1) return 0;
    return 1;
}

// Clears the outputs a failed call would otherwise leave stale.
void band_clear(int64_t* nkept, int64_t** kept, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                uint8_t** new_level, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                float** coords) {
    *nkept = 0;
    *kept = nullptr;
    *nnew = 0;
    *new_min = *new_max = nullptr;
    *new_level = nullptr;
    for (int t = 0; t < BAND_NTYPES; ++t) {
        ncells[t] = 0;
        connect[t] = nullptr;
        connect_size[t] = 0;
    }
    *coords = nullptr;
}

// Hands a successful walk's result to the outputs.
bool band_hand_over(BandOut& o, int64_t* nkept, int64_t** kept, int64_t* nnew, int64_t** new_min,
                    int64_t** new_max, uint8_t** new_level, int64_t* ncells, int64_t** connect,
                    int64_t* connect_size, float** coords) {
    int64_t count = 0;
    int64_t *mn = nullptr, *mx = nullptr;
    uint8_t* lv = nullptr;
    if (band_edge_table_finish(o.table, &mn, &mx, &count, &lv) != 1) return false;
    o.table = nullptr;
    *nnew = count;
    *new_min = mn;
    *new_max = mx;
    *new_level = lv;
    for (int t = 0; t < BAND_NTYPES; ++t) {
        const int64_t entries = o.connect[t].size();
        ncells[t] = entries / BAND_TYPE_NNODES[t];
        if (entries == 0) {
            o.connect[t].take();  // released here
            connect[t] = nullptr;
            connect_size[t] = 0;
        } else {
            connect[t] = o.connect[t].release(&connect_size[t], nullptr);
        }
    }
    *coords = o.coords.release(nullptr, nullptr);
    *nkept = o.nkept;
    *kept = o.kept;
    o.kept = nullptr;
    return true;
}

template <int Dim, class T>
int band_entry(mesh_info* mi, const T* data, int32_t type, int32_t null_flag, T null_value,
               double lower, double upper, int64_t* nkept, int64_t** kept, int64_t* nnew,
               int64_t** new_min, int64_t** new_max, uint8_t** new_level, int64_t* ncells,
               int64_t** connect, int64_t* connect_size, int32_t nspace, float** coords,
               int64_t* nlines_min, int64_t** lines_min, int64_t* nlines_max, int64_t** lines_max) {
    if (!nkept || !kept || !nnew || !new_min || !new_max || !new_level || !ncells || !connect ||
        !connect_size || !coords)
        return 0;
    BandOut o;
    int64_t* counts[2] = {nlines_min, nlines_max};
    int64_t** lists[2] = {lines_min, lines_max};
    for (int s = 0; s < 2; ++s) {
        o.want[s] = Dim == 2 && counts[s] && lists[s] && *counts[s] != 0;
        if (counts[s] && Dim == 2) *counts[s] = 0;
    }
    band_clear(nkept, kept, nnew, new_min, new_max, new_level, ncells, connect, connect_size,
               coords);
    if (band_walk<Dim, T>({mi, data, type, null_flag, null_value, lower, upper, nspace}, o) != 1)
        return 0;
    if (!band_hand_over(o, nkept, kept, nnew, new_min, new_max, new_level, ncells, connect,
                        connect_size, coords))
        return 0;
    for (int s = 0; s < 2; ++s)
        if (o.want[s]) {
            int64_t entries = 0;
            *lists[s] = o.segs[s].release(&entries, nullptr);
            *counts[s] = entries / 2;
        }
    return 1;
}

template <class T>
int band_dispatch(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                  const void* null_value, double lower, double upper, int64_t* nkept,
                  int64_t** kept, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                  uint8_t** new_level, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                  int32_t nspace, float** coords, int64_t* nlines_min, int64_t** lines_min,
                  int64_t* nlines_max, int64_t** lines_max) {
    T nv{};
    if (null_value) std::memcpy(&nv, null_value, sizeof(T));
    const T* d = static_cast<const T*>(data);
    if (mi->ndim == 3)
        return contour_struct<T>(mi, d, type, null_flag, nv, lower, upper, nkept, kept, nnew,
                                 new_min, new_max, new_level, ncells, connect, connect_size, nspace,
                                 coords);
    return contour_struct_2d<T>(mi, d, type, null_flag, nv, lower, upper, nkept, kept, nnew,
                                new_min, new_max, new_level, ncells, connect, connect_size, nspace,
                                coords, nlines_min, lines_min, nlines_max, lines_max);
}

}  // namespace

template <class T>
int contour_struct(mesh_info* mi, const T* data, int32_t type, int32_t null_flag, T null_value,
                   double lower, double upper, int64_t* nkept, int64_t** kept, int64_t* nnew,
                   int64_t** new_min, int64_t** new_max, uint8_t** new_level, int64_t* ncells,
                   int64_t** connect, int64_t* connect_size, int32_t nspace, float** coords) {
    return band_entry<3, T>(mi, data, type, null_flag, null_value, lower, upper, nkept, kept, nnew,
                            new_min, new_max, new_level, ncells, connect, connect_size, nspace,
                            coords, nullptr, nullptr, nullptr, nullptr);
}

template <class T>
int contour_struct_2d(mesh_info* mi, const T* data, int32_t type, int32_t null_flag, T null_value,
                      double lower, double upper, int64_t* nkept, int64_t** kept, int64_t* nnew,
                      int64_t** new_min, int64_t** new_max, uint8_t** new_level, int64_t* ncells,
                      int64_t** connect, int64_t* connect_size, int32_t nspace, float** coords,
                      int64_t* nlines_min, int64_t** lines_min, int64_t* nlines_max,
                      int64_t** lines_max) {
    return band_entry<2, T>(mi, data, type, null_flag, null_value, lower, upper, nkept, kept, nnew,
                            new_min, new_max, new_level, ncells, connect, connect_size, nspace,
                            coords, nlines_min, lines_min, nlines_max, lines_max);
}

#define KT_BAND_MEMBERS(T)                                                                         \
    template int contour_struct<T>(mesh_info*, const T*, int32_t, int32_t, T, double, double,      \
                                   int64_t*, int64_t**, int64_t*, int64_t**, int64_t**, uint8_t**, \
                                   int64_t*, int64_t**, int64_t*, int32_t, float**);               \
    template int contour_struct_2d<T>(mesh_info*, const T*, int32_t, int32_t, T, double, double,   \
                                      int64_t*, int64_t**, int64_t*, int64_t**, int64_t**,         \
                                      uint8_t**, int64_t*, int64_t**, int64_t*, int32_t, float**,  \
                                      int64_t*, int64_t**, int64_t*, int64_t**);
KT_BAND_MEMBERS(int8_t)
KT_BAND_MEMBERS(uint8_t)
KT_BAND_MEMBERS(int16_t)
KT_BAND_MEMBERS(int32_t)
KT_BAND_MEMBERS(float)
KT_BAND_MEMBERS(double)
KT_BAND_MEMBERS(int64_t)
#undef KT_BAND_MEMBERS

int contour_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level_min, double level_max, int64_t* nkept,
                        int64_t** kept, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                        uint8_t** new_level, int64_t* ncells, int64_t** connect,
                        int64_t* connect_size, int32_t nspace, float** coords, int64_t* nlines_min,
                        int64_t** lines_min, int64_t* nlines_max, int64_t** lines_max) {
    if (!mi) return 0;
    if (mi->ndim == 3) {
        if (nlines_min) *nlines_min = 0;
        if (nlines_max) *nlines_max = 0;
        if (lines_min) *lines_min = nullptr;
        if (lines_max) *lines_max = nullptr;
    } else if (mi->ndim != 2) {
        return 0;
    }
    if (static_cast<uint32_t>(type) >= static_cast<uint32_t>(DTYPE_NTYPES)) return 0;
    // A null flag without a null value to compare with cannot be honoured.
    if (null_flag && !null_value) {
        ERRerror(kBandRoutine, 0, ERR_ERROR, "null flag set without a null value");
        return 0;
    }
    switch (type) {
#define KT_BAND_CASE(code, T)                                                                    \
    case code:                                                                                   \
        return band_dispatch<T>(mi, data, type, null_flag, null_value, level_min, level_max,     \
                                nkept, kept, nnew, new_min, new_max, new_level, ncells, connect, \
                                connect_size, nspace, coords, nlines_min, lines_min, nlines_max, \
                                lines_max);
        KT_BAND_CASE(DTYPE_CHAR, int8_t)
        KT_BAND_CASE(DTYPE_BYTE, uint8_t)
        KT_BAND_CASE(DTYPE_SHORT, int16_t)
        KT_BAND_CASE(DTYPE_INT, int32_t)
        KT_BAND_CASE(DTYPE_FLOAT, float)
        KT_BAND_CASE(DTYPE_DOUBLE, double)
        KT_BAND_CASE(DTYPE_LONG, int64_t)
#undef KT_BAND_CASE
    }
    return 0;
}
