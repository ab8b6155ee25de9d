/*
 * Spreads values given at scattered points onto the nodes of a regular 2-D or 3-D grid, combining
 * what meets at a node by mean, extreme, sum or count. scatter_update checks the parameters and
 * the input field, fills the outputs with the null value, calls KTvoxel_scatter and hands the
 * arrays to the output field. KTvoxel_scatter sorts the points into slabs of node layers, combines
 * slab by slab, and for the mean divides by the weight sums at the end. A node belongs to one slab
 * and a slab to one worker, so the shared arrays need no locks.
 */
#include "src/dv/voxel_scatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"

namespace {

// Messages of this module go out with an empty routine name and these flags; their texts end
// in a line feed.
constexpr int kVoxelFlags = 96;

// Node layers per slab of the pool: fixed, so the result does not depend on the thread count.
constexpr int64_t kVoxelSlabLayers = 4;

// Points per chunk of the placement pass.
constexpr int64_t kVoxelPointGrain = 16384;

// Returns 0 so that a caller can tell the error and leave in one statement. The "%s" keeps a
// percent sign in the text from being read as a format.
int voxel_fail(const char* text) {
    ERRverror("", kVoxelFlags, "%s", text);
    return 0;
}

// A point's place in the grid: its cell, or cell[0] = -1 when it lies outside, and its offset
// from the grid's minimum corner.
struct VoxelPlace {
    // KTvoxel_scatter keeps arrays of this struct inside an int32_t block, so its members must
    // stay 4 bytes wide: six of them now, 24 bytes in all.
    int32_t cell[3];
    float o[3];
};

template <class T>
double voxel_read(const void* values, int64_t k) {
    return static_cast<double>(static_cast<const T*>(values)[k]);
}

double voxel_value(const KTvoxelSource& s, int64_t point) {
    // The elements of a point lie side by side: point 5 of a component with veclen 3, element 1,
    // is value 5 * 3 + 1 = 16.
    const int64_t k = point * s.veclen + s.element;
    switch (s.type) {
        case DTYPE_CHAR:
            return voxel_read<int8_t>(s.values, k);
        case DTYPE_BYTE:
            return voxel_read<uint8_t>(s.values, k);
        case DTYPE_SHORT:
            return voxel_read<int16_t>(s.values, k);
        case DTYPE_INT:
            return voxel_read<int32_t>(s.values, k);
        case DTYPE_FLOAT:
            return voxel_read<float>(s.values, k);
        case DTYPE_DOUBLE:
            return voxel_read<double>(s.values, k);
        case DTYPE_LONG:
            // A double holds 53 bits of precision, so integers beyond 2^53 may lose their lowest
            // digits here.
            return voxel_read<int64_t>(s.values, k);
        default:
            return 0;
    }
}

// A real number as T: integers truncated toward zero; what lies beyond an integer type's range
// wraps at its width (the arithmetic of the integer types wraps too).
template <class T>
T voxel_as(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Written as a negated "less than" so that NaN, which fails every comparison, also gives
        // 0. The bound lies just under the int64_t limit, beyond which the cast below would be
        // undefined.
        if (!(std::fabs(v) < 9.2e18)) return 0;
        // The step through int64_t does the wrapping: 70000 as int16_t becomes 70000 - 65536 =
        // 4464.
        return static_cast<T>(static_cast<int64_t>(v));
    }
}

template <class T>
T voxel_add(T s, T v) {
    // Bytes stop at the top instead of wrapping: 200 + 100 gives 255.
    if constexpr (std::is_same_v<T, uint8_t>) {
        const int sum = int{s} + int{v};
        return static_cast<T>(sum > 255 ? 255 : sum);
    } else if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        // Signed values are added as unsigned ones because signed overflow is undefined. An
        // int16_t sum of 32767 + 1 thus wraps to -32768.
        return static_cast<T>(static_cast<U>(static_cast<U>(s) + static_cast<U>(v)));
    } else {
        return s + v;
    }
}

template <class T>
T voxel_square(T v) {
    // decltype(v + 0) is the type after promotion, at least as wide as int. Multiplying in its
    // unsigned form keeps the product defined before it is cut to T: 300 as int16_t gives 90000,
    // stored as 24464.
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<decltype(v + 0)>;
        return static_cast<T>(static_cast<U>(static_cast<U>(v) * static_cast<U>(v)));
    } else {
        return v * v;
    }
}

template <class T>
T voxel_magnitude(T v) {
    if constexpr (std::is_unsigned_v<T>) {
        return v;
    } else if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        // Negated as unsigned, since the lowest value has no positive counterpart and plain
        // negation of an int would overflow. That value stays as it is: -32768 remains -32768 in
        // int16_t.
        return v < 0 ? static_cast<T>(static_cast<U>(0u - static_cast<U>(v))) : v;
    } else {
        return std::fabs(v);
    }
}

// v * w in the component's type (floating point, integers truncated toward zero).
template <class T>
T voxel_weighted(double v, float w) {
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(v) * w;
    } else if constexpr (std::is_same_v<T, double>) {
        return v * static_cast<double>(w);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        const double p = v * static_cast<double>(w);
        // The product saturates as voxel_add does for bytes: 200 at weight 100 gives 255.
        return p >= 255 ? 255 : (p > 0 ? static_cast<uint8_t>(p) : 0);
    } else {
        return voxel_as<T>(v * static_cast<double>(w));
    }
}

// The contributions of one point to the nodes of one slab, per output component.
struct VoxelContribution {
    // The four arrays run in parallel with count entries each. They are borrowed from the worker's
    // scratch and hold only until the next point is taken up.
    const int64_t* nodes;
    const float* weights;
    // Nonzero where no earlier point has reached the node, so that the target still holds its fill
    // value.
    const uint8_t* first;
    // The node's weight total with this point's own weight already added.
    const float* sums;
    int64_t count;
};

// Merges one point's value into its nodes for one component. A first contact replaces the target
// instead of combining with it, which keeps the null fill out of the result: with a fill of -999
// and a sum of 3 and 4, the node goes from -999 to 3 and then to 7.
template <class T>
void voxel_combine(int option, const VoxelContribution& c, double value, void* target) {
    T* s = static_cast<T*>(target);
    // Converted once for all nodes. The weighted mean goes back to the double instead, so that the
    // weight is applied before an integer component is truncated: 7 at weight 0.5 adds 3.
    const T v = option == KT_VOXEL_COUNT ? T(1) : voxel_as<T>(value);
    for (int64_t k = 0; k < c.count; ++k) {
        T& t = s[c.nodes[k]];
        const bool first = c.first[k] != 0;
        switch (option) {
            case KT_VOXEL_MEAN:
                // A weight can underflow to 0 in float when the distance or the order is large.
                // Nothing is stored while the node's sum is 0, and voxel_divide passes over such
                // nodes too.
                if (c.sums[k] != 0) {
                    const T p = voxel_weighted<T>(value, c.weights[k]);
                    t = first ? p : voxel_add<T>(t, p);
                }
                break;
            case KT_VOXEL_MAX:
                if (first || t < v) t = v;
                break;
            case KT_VOXEL_MIN:
                if (first || v < t) t = v;
                break;
            case KT_VOXEL_MAX_MAGNITUDE: {
                // The magnitude itself is stored, without the sign: from -7 and 5 the largest
                // magnitude gives 7 and the smallest 5.
                const T m = voxel_magnitude(v);
                if (first || t < m) t = m;
                break;
            }
            case KT_VOXEL_MIN_MAGNITUDE: {
                const T m = voxel_magnitude(v);
                if (first || m < t) t = m;
                break;
            }
            case KT_VOXEL_SUM:
            // Counting is a sum of ones, as v was set to 1 above.
            case KT_VOXEL_COUNT:
                t = first ? v : voxel_add<T>(t, v);
                break;
            case KT_VOXEL_SUM_SQUARES: {
                const T q = voxel_square(v);
                t = first ? q : voxel_add<T>(t, q);
                break;
            }
            default:
                break;
        }
    }
}

// Picks the instance for the target's type; the value arrives as a double whatever the source's
// type. Types without a case here, such as DTYPE_CHAR and DTYPE_LONG, leave the target untouched.
void voxel_combine_any(int type, int option, const VoxelContribution& c, double value,
                       void* target) {
    switch (type) {
        case DTYPE_BYTE:
            voxel_combine<uint8_t>(option, c, value, target);
            break;
        case DTYPE_SHORT:
            voxel_combine<int16_t>(option, c, value, target);
            break;
        case DTYPE_INT:
            voxel_combine<int32_t>(option, c, value, target);
            break;
        case DTYPE_FLOAT:
            voxel_combine<float>(option, c, value, target);
            break;
        case DTYPE_DOUBLE:
            voxel_combine<double>(option, c, value, target);
            break;
        default:
            break;
    }
}

// Turns weighted sums into means for nodes n0 up to but not including n1. A sum of 0 marks a node
// without a contribution, which keeps its null value. Integer means are truncated: a sum of 7 from
// two points of weight 1 gives 3.
template <class T>
void voxel_divide(T* s, const float* sums, int64_t n0, int64_t n1) {
    for (int64_t n = n0; n < n1; ++n) {
        if (sums[n] == 0) continue;
        if constexpr (std::is_floating_point_v<T>)
            s[n] = static_cast<T>(s[n] / sums[n]);
        else
            s[n] = voxel_as<T>(static_cast<double>(s[n]) / static_cast<double>(sums[n]));
    }
}

void voxel_divide_any(int type, void* s, const float* sums, int64_t n0, int64_t n1) {
    switch (type) {
        case DTYPE_BYTE:
            voxel_divide(static_cast<uint8_t*>(s), sums, n0, n1);
            break;
        case DTYPE_SHORT:
            voxel_divide(static_cast<int16_t*>(s), sums, n0, n1);
            break;
        case DTYPE_INT:
            voxel_divide(static_cast<int32_t*>(s), sums, n0, n1);
            break;
        case DTYPE_FLOAT:
            voxel_divide(static_cast<float*>(s), sums, n0, n1);
            break;
        case DTYPE_DOUBLE:
            voxel_divide(static_cast<double*>(s), sums, n0, n1);
            break;
        default:
            break;
    }
}

// Unlike voxel_as this clamps: a null value of -999 becomes 0 in a byte array, and 100000 becomes
// 32767 in an int16_t one. A fraction is dropped, and NaN becomes 0 in integer types.
template <class T>
void voxel_fill(T* s, int64_t n, double v) {
    T value;
    if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(v);
    } else {
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        value = std::isnan(v) ? T(0) : static_cast<T>(std::trunc(std::clamp(v, lo, hi)));
    }
    std::fill(s, s + n, value);
}

// The point's place: offsets, upper faces moved into the last cell, cells.
VoxelPlace voxel_place(const KTvoxelGrid& g, const float* p) {
    VoxelPlace r{};
    for (int a = 0; a < 3; ++a) {
        // Axes beyond nspace get offset 0 without reading p, which holds just nspace values per
        // point.
        float o = a < g.nspace ? p[a] - g.min[a] : 0.0f;
        // The negated test also turns away NaN coordinates, for which a plain "o < 0" would be
        // false.
        if (!(o >= 0) || o > g.size[a]) {
            r.cell[0] = -1;
            return r;
        }
        // A point on the upper face belongs to the last cell.
        if (o >= g.size[a]) o -= static_cast<float>(std::ldexp(g.cell[a], -(g.nlayer + 1)));
        // The moved offset is what distances are measured from later. On an axis of size 10 with
        // cells of 2 and nlayer 0, a point at 10 is moved by half a cell to 9 and falls into cell
        // 4.
        r.o[a] = o;
        int64_t c = 0;
        if (a < g.nspace && g.cell[a] > 0) c = static_cast<int64_t>(std::floor(o / g.cell[a]));
        // The clamp catches a quotient that rounding has pushed past the end. An axis of 6 nodes
        // has cells 0 to 4, and an axis of one node has cell 0 alone.
        r.cell[a] =
            static_cast<int32_t>(std::clamp<int64_t>(c, 0, std::max<int64_t>(g.dims[a] - 2, 0)));
    }
    return r;
}

// Node (i, j, k) lies at whole multiples of the cell size from the minimum corner, so both ends of
// the distance are offsets and the result is in coordinate units, not in cells.
float voxel_distance(const KTvoxelGrid& g, const VoxelPlace& pl, int64_t i, int64_t j, int64_t k) {
    const float dx = pl.o[0] - static_cast<float>(i) * g.cell[0];
    const float dy = pl.o[1] - static_cast<float>(j) * g.cell[1];
    const float dz = pl.o[2] - static_cast<float>(k) * g.cell[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The weight of a contribution from distance d: 100 on the node, else 1 / d^order. The first
// two powers are exact products, as the general power would give them, and far cheaper.
float voxel_weight(float d, int order) {
    // The cutoff also keeps a point lying on a node from dividing by zero. Away from it, order 2
    // gives a node at distance 0.5 the weight 4 and one at distance 2 the weight 0.25.
    if (d <= 0.001f) return 100.0f;
    const double dd = d;
    switch (order) {
        case 1:
            return static_cast<float>(1.0 / dd);
        case 2:
            return static_cast<float>(1.0 / (dd * dd));
        default:
            return static_cast<float>(1.0 / std::pow(dd, order));
    }
}

// What one worker keeps for the point at hand.
struct VoxelScratch {
    // The vectors are cleared or resized for each point but not freed, so their memory is reused
    // after the first few points.
    std::vector<int64_t> nodes;
    std::vector<float> weights, sums;
    std::vector<uint8_t> first;
};

}  // namespace

// Derives size, cell and nnodes, and needs nspace, dims, min and max set beforehand. A 2-D grid is
// turned into a single z layer at 0, whatever its third dimension held, so that the rest of the
// code can loop over three axes.
void KTvoxel_grid_finish(KTvoxelGrid* g) {
    if (g->nspace < 3) {
        g->dims[2] = 1;
        g->min[2] = g->max[2] = 0;
    }
    g->nnodes = 1;
    for (int a = 0; a < 3; ++a) {
        g->size[a] = g->max[a] - g->min[a];
        // An axis has one cell fewer than nodes: 0 to 10 with 6 nodes gives cells of 2. An axis of
        // one node gets cell size 0, which voxel_place tests for before it divides.
        g->cell[a] = g->dims[a] >= 2 ? g->size[a] / static_cast<float>(g->dims[a] - 1) : 0.0f;
        g->nnodes *= g->dims[a];
    }
}

// Serves whole output arrays and, with n = 1, the single null value given to the output field, so
// both go through the same conversion. A type without a case leaves the memory as it is.
void KTvoxel_fill_null(void* values, int type, int64_t n, double null_value) {
    switch (type) {
        case DTYPE_CHAR:
            voxel_fill(static_cast<int8_t*>(values), n, null_value);
            break;
        case DTYPE_BYTE:
            voxel_fill(static_cast<uint8_t*>(values), n, null_value);
            break;
        case DTYPE_SHORT:
            voxel_fill(static_cast<int16_t*>(values), n, null_value);
            break;
        case DTYPE_INT:
            voxel_fill(static_cast<int32_t*>(values), n, null_value);
            break;
        case DTYPE_FLOAT:
            voxel_fill(static_cast<float*>(values), n, null_value);
            break;
        case DTYPE_DOUBLE:
            voxel_fill(static_cast<double*>(values), n, null_value);
            break;
        case DTYPE_LONG:
            voxel_fill(static_cast<int64_t*>(values), n, null_value);
            break;
        default:
            break;
    }
}

// Combines the points into targets that must hold g.nnodes values each and be filled beforehand,
// since nodes no point reaches are not written. The sources are not read when counting. A return
// of 0 means the failure has already been told.
int KTvoxel_scatter(const KTvoxelOptions& opt, const KTvoxelGrid& g, int64_t npoints,
                    const float* coords, int ncomp, const KTvoxelSource* sources,
                    const KTvoxelTarget* targets) {
    if (npoints <= 0) return 1;
    // One entry per node, shared by all components. The steps below count on both arrays starting
    // at zero: visited tells a first contact, and sums gathers the weights.
    ArrBlock<uint8_t> visited;
    ArrBlock<float> sums;
    if (!visited.alloc(g.nnodes) || !sums.alloc(g.nnodes))
        return voxel_fail("ERROR : can't alloc memory!\n");

    // The slabs run along the last axis that has more than one node layer; a slab is at least
    // as thick as a window, so that a point reaches at most two of them.
    int axis = 0;
    for (int a = 2; a > 0; --a)
        if (g.dims[a] > 1) {
            axis = a;
            break;
        }
    // Half-widths below 1 are raised to 1, so that the window holds at least the nodes of the
    // point's own cell.
    const int64_t r[3] = {std::max<int64_t>(opt.range[0], 1), std::max<int64_t>(opt.range[1], 1),
                          std::max<int64_t>(opt.range[2], 1)};
    // A window covers 2 * r layers, from c + 1 - r to c + r. A half-width of 3 thus asks for slabs
    // of 6 layers, while 1 keeps the fixed 4. The last slab may be thinner: 10 layers in slabs of
    // 4 make 4, 4 and 2.
    const int64_t thick = std::max(kVoxelSlabLayers, 2 * r[axis]);
    const int64_t nslabs = (g.dims[axis] + thick - 1) / thick;
    // The layers a point of cell layer c reaches along the slab axis.
    auto reach = [&](int64_t c, int64_t* lo, int64_t* hi) {
        // The window is cut at the grid's ends: with r = 2, cell layer 5 reaches layers 4 to 7,
        // but cell layer 0 reaches 0 to 2. With nlayer other than 0 just the two layers bounding
        // the cell come into question.
        if (g.nlayer == 0) {
            *lo = c + std::max(1 - r[axis], -c);
            *hi = c + std::min(r[axis], g.dims[axis] - 1 - c);
        } else {
            *lo = c;
            *hi = std::min(c + 1, g.dims[axis] - 1);
        }
    };

    // Every slab gets the places of the points that reach it, in input order: the points are
    // counted per block and slab, then written block after block at their slab's running
    // offsets.
    const int64_t nblocks = (npoints + kVoxelPointGrain - 1) / kVoxelPointGrain;
    // A row of nslabs counters per block. A worker writes only the rows of its own blocks, so the
    // counting needs no locks.
    std::vector<int64_t> counts(static_cast<size_t>(nblocks * nslabs), 0);
    kt::parallel_for(0, nblocks, 1, [&](int64_t b0, int64_t b1, int) {
        for (int64_t b = b0; b < b1; ++b) {
            int64_t* count = &counts[static_cast<size_t>(b * nslabs)];
            const int64_t p1 = std::min(npoints, (b + 1) * kVoxelPointGrain);
            for (int64_t p = b * kVoxelPointGrain; p < p1; ++p) {
                const VoxelPlace pl = voxel_place(g, coords + p * g.nspace);
                if (pl.cell[0] < 0) continue;
                int64_t lo, hi;
                reach(pl.cell[axis], &lo, &hi);
                // A point whose layers cross a slab border is counted in both slabs: with slabs of
                // 4, layers 3 to 4 touch slabs 0 and 1. The total can therefore exceed npoints.
                for (int64_t sl = lo / thick; sl <= hi / thick; ++sl) ++count[sl];
            }
        }
    });
    std::vector<int64_t> starts(static_cast<size_t>(nslabs + 1), 0);
    std::vector<int64_t> offsets(counts.size(), 0);
    int64_t total = 0;
    // Slabs outside and blocks inside make each slab's list one run in input order. If block 0
    // counted 2 and 1 for two slabs and block 1 counted 3 and 4, slab 0 is written from 0 and 2,
    // slab 1 from 5 and 6, and starts becomes 0, 5, 10.
    for (int64_t sl = 0; sl < nslabs; ++sl) {
        starts[static_cast<size_t>(sl)] = total;
        for (int64_t b = 0; b < nblocks; ++b) {
            offsets[static_cast<size_t>(b * nslabs + sl)] = total;
            total += counts[static_cast<size_t>(b * nslabs + sl)];
        }
    }
    starts[static_cast<size_t>(nslabs)] = total;
    ArrBlock<int32_t> places_block;
    ArrBlock<int64_t> points_block;
    // At least one entry is asked for, as the total is 0 when all points lie outside the grid.
    if (!places_block.alloc(std::max<int64_t>(total, 1) *
                            static_cast<int64_t>(sizeof(VoxelPlace) / sizeof(int32_t))) ||
        !points_block.alloc(std::max<int64_t>(total, 1)))
        return voxel_fail("ERROR : can't alloc memory!\n");
    auto* places = reinterpret_cast<VoxelPlace*>(places_block.get());
    int64_t* which = points_block.get();
    // This pass must accept points and find their slabs exactly as the counting pass did; a
    // difference would make a block write into its neighbour's entries.
    kt::parallel_for(0, nblocks, 1, [&](int64_t b0, int64_t b1, int) {
        for (int64_t b = b0; b < b1; ++b) {
            int64_t* at = &offsets[static_cast<size_t>(b * nslabs)];
            const int64_t p1 = std::min(npoints, (b + 1) * kVoxelPointGrain);
            for (int64_t p = b * kVoxelPointGrain; p < p1; ++p) {
                const VoxelPlace pl = voxel_place(g, coords + p * g.nspace);
                if (pl.cell[0] < 0) continue;
                int64_t lo, hi;
                reach(pl.cell[axis], &lo, &hi);
                for (int64_t sl = lo / thick; sl <= hi / thick; ++sl) {
                    places[at[sl]] = pl;
                    // The offset moves on after both arrays have been written, so places and which
                    // stay in step. From here on offsets no longer holds the beginnings of the
                    // runs, which is why starts is kept apart.
                    which[at[sl]++] = p;
                }
            }
        }
    });

    // One scratch per worker, indexed by the worker number; max_workers below is set to the same
    // count to keep that index within the vector.
    const int nworkers = std::max(1, kt::thread_count());
    std::vector<VoxelScratch> scratch(static_cast<size_t>(nworkers));
    // In all other cases each contribution weighs 1, so for a mean the sums are plain point counts
    // and the result is the ordinary average.
    const bool weighted = opt.option == KT_VOXEL_MEAN && !opt.normal && opt.order != 0;
    const int64_t nx = g.dims[0], ny = g.dims[1];

    kt::ForOptions loop;
    loop.grain = 1;
    loop.max_workers = nworkers;
    const kt::ForResult done =
        kt::parallel_for(0, nslabs, loop, [&](int64_t s0, int64_t s1, int worker) {
            for (int64_t slab = s0; slab < s1; ++slab) {
                // The slab owns layers l0 up to but not including l1 and writes to no others.
                const int64_t l0 = slab * thick, l1 = std::min(g.dims[axis], l0 + thick);
                VoxelScratch& s = scratch[static_cast<size_t>(worker)];
                // The entries are taken in input order, so first contacts and the rounding of
                // floating-point sums do not change with the number of threads.
                for (int64_t e = starts[static_cast<size_t>(slab)];
                     e < starts[static_cast<size_t>(slab + 1)]; ++e) {
                    const VoxelPlace& pl = places[e];
                    const int64_t p = which[e];
                    const int64_t i = pl.cell[0], j = pl.cell[1], k = pl.cell[2];
                    s.nodes.clear();
                    s.weights.clear();
                    if (g.nlayer == 0) {
                        int64_t lo[3], hi[3];
                        const int64_t c[3] = {i, j, k};
                        for (int a = 0; a < 3; ++a) {
                            // The same window as in reach, now on all three axes. On an axis of
                            // one node both limits come out as 0.
                            lo[a] = c[a] + std::max(1 - r[a], -c[a]);
                            hi[a] = c[a] + std::min(r[a], g.dims[a] - 1 - c[a]);
                        }
                        // Cut to the layers this slab owns. The rest of the window is filled from
                        // the neighbouring slab, whose list holds the same point.
                        lo[axis] = std::max(lo[axis], l0);
                        hi[axis] = std::min(hi[axis], l1 - 1);
                        if (lo[axis] > hi[axis] || lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2])
                            continue;
                        for (int64_t z = lo[2]; z <= hi[2]; ++z)
                            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                                for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                                    // x runs fastest, then y, then z: with nx = 6 and ny = 5, node
                                    // (1, 2, 3) has index (3 * 5 + 2) * 6 + 1 = 103.
                                    s.nodes.push_back((z * ny + y) * nx + x);
                                    float w = 1.0f;
                                    if (weighted)
                                        w = voxel_weight(voxel_distance(g, pl, x, y, z), opt.order);
                                    s.weights.push_back(w);
                                }
                    } else {
                        // The nearest corner of the cell; ties keep the corner met first.
                        int64_t best[3] = {i, j, k};
                        float best_d = std::numeric_limits<float>::infinity();
                        // An axis of one node has no upper corner, so its step is left out to keep
                        // the index inside the grid.
                        const int wmax = g.dims[2] > 1 ? 1 : 0, vmax = g.dims[1] > 1 ? 1 : 0,
                                  umax = g.dims[0] > 1 ? 1 : 0;
                        for (int w = 0; w <= wmax; ++w)
                            for (int v = 0; v <= vmax; ++v)
                                for (int u = 0; u <= umax; ++u) {
                                    const float d = voxel_distance(g, pl, i + u, j + v, k + w);
                                    if (d < best_d) {
                                        best_d = d;
                                        best[0] = i + u;
                                        best[1] = j + v;
                                        best[2] = k + w;
                                    }
                                }
                        // The point is listed in each slab its cell touches, but only the slab
                        // owning the nearest corner takes it, so it is not counted twice.
                        if (best[axis] < l0 || best[axis] >= l1) continue;
                        s.nodes.push_back((best[2] * ny + best[1]) * nx + best[0]);
                        float w = 1.0f;
                        if (weighted) w = voxel_weight(best_d, opt.order);
                        s.weights.push_back(w);
                    }
                    const int64_t count = static_cast<int64_t>(s.nodes.size());
                    s.first.resize(static_cast<size_t>(count));
                    s.sums.resize(static_cast<size_t>(count));
                    // Weights are added once per point, ahead of the component loop. The copies of
                    // the sum and of the first-contact mark give all components the same view of
                    // the node.
                    for (int64_t n = 0; n < count; ++n) {
                        const int64_t node = s.nodes[static_cast<size_t>(n)];
                        sums.get()[node] += s.weights[static_cast<size_t>(n)];
                        s.sums[static_cast<size_t>(n)] = sums.get()[node];
                        s.first[static_cast<size_t>(n)] = visited.get()[node] == 0;
                    }
                    const VoxelContribution c{s.nodes.data(), s.weights.data(), s.first.data(),
                                              s.sums.data(), count};
                    for (int comp = 0; comp < ncomp; ++comp) {
                        const double value =
                            opt.option == KT_VOXEL_COUNT ? 1.0 : voxel_value(sources[comp], p);
                        voxel_combine_any(targets[comp].type, opt.option, c, value,
                                          targets[comp].values);
                    }
                    // From the next point on, these nodes combine with what they hold instead of
                    // being replaced.
                    for (int64_t n = 0; n < count; ++n)
                        visited.get()[s.nodes[static_cast<size_t>(n)]] = 1;
                }
            }
        });
    // The scratch vectors grow inside the loop, so a loop that did not finish is told as a lack of
    // memory.
    if (done != kt::ForResult::kDone) return voxel_fail("ERROR : can't alloc memory!\n");

    // Up to this point the targets hold weighted sums. The division has to wait until all slabs
    // are done, and can then be split freely because each node depends on itself alone.
    if (opt.option == KT_VOXEL_MEAN) {
        kt::parallel_for(0, g.nnodes, 65536, [&](int64_t n0, int64_t n1, int) {
            for (int comp = 0; comp < ncomp; ++comp)
                voxel_divide_any(targets[comp].type, targets[comp].values, sums.get(), n0, n1);
        });
    }
    return 1;
}

namespace {

// What the update holds of one input component.
struct VoxelInput {
    int veclen = 0;
    int type = 0;
    std::string label;
    // Must live until the scatter is over, since the KTvoxelSource entries point into it without
    // owning it.
    ArrBlock<const void> values;
};

// Holds one scalar output array until release() passes it to the output field; on an early return
// the block still owns it.
struct VoxelOutput {
    int type = 0;
    std::string label;
    ArrBlock<void> values;
};

// Runs from parameters to output field. A result of 1 covers success as well as inputs that are
// not there yet, which end the run quietly; 0 means an error has been told.
int scatter_update(OMobj_id module) {
    const kt::om::Params p(module);
    if (p.get("trigger", 0) == 0) return 1;
    const std::optional<int> crop = p.get<int>("crop_flag");
    if (!crop) return voxel_fail("ERR : can't get crop_flag.\n");
    const ArrBlock<const float> box =
        *crop ? p.get_array<float>("voxel_points") : ArrBlock<const float>();
    const ArrBlock<const int64_t> vdims = p.get_array<int64_t>("voxel_dims");
    const std::optional<int> nlayer = p.get<int>("nlayer");
    // The box is demanded only when cropping is on; otherwise the extent comes from the field
    // itself.
    if ((*crop && !box) || !vdims || !nlayer) return 1;
    KTvoxelOptions opt;
    opt.order = p.get("order", 1);
    // A negative order falls back to 1, while 0 is kept and makes the mean unweighted.
    if (opt.order < 0) opt.order = 1;
    opt.range[0] = p.get("range_i", int64_t{1});
    opt.range[1] = p.get("range_j", int64_t{1});
    opt.range[2] = p.get("range_k", int64_t{1});
    opt.normal = p.get("AMisNormal", 1);
    const int as_unif = p.get("outOnlyL1AsUnif", 1);
    const float null_value = static_cast<float>(p.get("null_value", 0.0));

    const OMobj_id in = p.object("in_fld");
    int nspace = 0;
    int64_t nnodes = 0;
    // A field without nodes (a reader that has read nothing yet) has nothing to scatter.
    if (OMis_null_obj(in) || FLDget_nnodes(in, &nnodes) != 1 || nnodes <= 0) return 1;
    if (FLDget_nspace(in, &nspace) != 1) return voxel_fail("Can't get ucd coords.\n");
    if (nspace != 2 && nspace != 3) {
        ERRverror("", kVoxelFlags, "the points have %d coordinates each; 2 or 3 are taken.\n",
                  nspace);
        return 0;
    }
    // The coordinates hold nspace values per node; a 2-D field has no z to read.
    ArrBlock<const float> coords;
    int64_t ncoords = 0;
    if (FLDget_coord(in, const_cast<float**>(coords.out()), &ncoords, OM_GET_ARRAY_RD) != 1 ||
        (nnodes > 0 && !coords))
        return voxel_fail("Can't get ucd coords.\n");
    // The later passes index coords by node * nspace without a check of their own, so the array's
    // length is settled here.
    if (ncoords < nnodes * nspace) {
        ERRverror("", kVoxelFlags, "%lld coordinates for %lld nodes of %d.\n",
                  static_cast<long long>(ncoords), static_cast<long long>(nnodes), nspace);
        return 0;
    }

    // The extent: the field's points, or the coordinates' range.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    {
        ArrBlock<float> pts;
        int64_t npts = 0;
        if (FLDget_points(in, pts.out(), &npts, OM_GET_ARRAY_RD) == 1 && pts &&
            npts >= 2 * nspace) {
            // The first nspace values are taken as the low corner and the next nspace as the high
            // one.
            for (int a = 0; a < nspace; ++a) {
                lo[a] = pts.get()[a];
                hi[a] = pts.get()[nspace + a];
            }
        } else if (nnodes > 0) {
            // The range starts from the first node and not from 0, which would stretch the extent
            // to the origin for points lying away from it.
            for (int a = 0; a < nspace; ++a) lo[a] = hi[a] = coords.get()[a];
            for (int64_t n = 1; n < nnodes; ++n)
                for (int a = 0; a < nspace; ++a) {
                    const float v = coords.get()[n * nspace + a];
                    lo[a] = std::min(lo[a], v);
                    hi[a] = std::max(hi[a], v);
                }
        }
    }

    int ncomp = 0;
    // A field without node data counts as having no components; the loops below then do nothing
    // and the output field gets none either.
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;
    std::vector<VoxelInput> inputs(static_cast<size_t>(std::max(ncomp, 0)));
    for (int c = 0; c < ncomp; ++c) {
        VoxelInput& v = inputs[static_cast<size_t>(c)];
        if (FLDget_node_data_veclen(in, c, &v.veclen) != 1 || v.veclen < 1)
            return voxel_fail("ERR: Can't get comp veclen.\n");
        char label[30] = {};
        if (FLDget_node_data_label(in, c, label, sizeof label) != 1)
            return voxel_fail("ERR: Can't get comp label.\n");
        v.label = label;
        // The length must cover nnodes * veclen values, because voxel_value reads without checking
        // bounds.
        int64_t size = 0;
        v.type = -1;
        if (FLDget_node_data_v(in, c, &v.type, const_cast<void**>(v.values.out()), &size,
                               OM_GET_ARRAY_RD) != 1 ||
            (nnodes > 0 && !v.values) || size < nnodes * v.veclen)
            return voxel_fail("ERR : Can't get node_data.\n");
    }

    KTvoxelGrid g;
    g.nspace = nspace;
    g.nlayer = *nlayer;
    if (vdims.size() < 3 || (*crop && box.size() < 2 * nspace)) {
        ERRverror("", kVoxelFlags, "voxel_dims needs 3 values and voxel_points %d.\n", 2 * nspace);
        return 0;
    }
    for (int a = 0; a < 3; ++a) g.dims[a] = vdims.get()[a];
    for (int a = 0; a < nspace; ++a) {
        // The box is laid out as low corner, then high corner: in 2-D that is x and y of the low
        // one followed by x and y of the high one.
        g.min[a] = *crop ? box.get()[a] : lo[a];
        g.max[a] = *crop ? box.get()[nspace + a] : hi[a];
    }
    // Called ahead of the checks so that a 2-D grid already has its third dimension set to 1,
    // whatever voxel_dims gave for it.
    KTvoxel_grid_finish(&g);
    for (int a = 0; a < 3; ++a)
        if (g.dims[a] < 1 || g.dims[a] > (int64_t{1} << 30)) {
            ERRverror("", kVoxelFlags, "voxel_dims %lld %lld %lld is not a grid.\n",
                      static_cast<long long>(g.dims[0]), static_cast<long long>(g.dims[1]),
                      static_cast<long long>(g.dims[2]));
            return 0;
        }
    // The limit is divided by the third dimension because multiplying all three could overflow.
    // Two dimensions of at most 2^30 give at most 2^60, which fits int64_t.
    if (g.dims[0] * g.dims[1] > (int64_t{1} << 40) / g.dims[2]) {
        ERRverror("", kVoxelFlags, "a grid of %lld x %lld x %lld nodes is too large.\n",
                  static_cast<long long>(g.dims[0]), static_cast<long long>(g.dims[1]),
                  static_cast<long long>(g.dims[2]));
        return 0;
    }
    // A box that is no number, or of no width where the grid has several nodes, would put the
    // nodes of an axis at one place (or nowhere) and take no point, or all at the first node.
    for (int a = 0; a < nspace; ++a)
        if (!std::isfinite(g.min[a]) || !std::isfinite(g.max[a]) ||
            (g.dims[a] > 1 && !(g.max[a] > g.min[a]))) {
            ERRverror("", kVoxelFlags, "%s %g to %g on axis %d is no extent for %lld nodes.\n",
                      *crop ? "voxel_points" : "the points' extent", static_cast<double>(g.min[a]),
                      static_cast<double>(g.max[a]), a, static_cast<long long>(g.dims[a]));
            return 0;
        }
    // A half-width below 1 means half the grid; along an axis of one node that is 1.
    for (int a = 0; a < 3; ++a)
        if (opt.range[a] < 1) opt.range[a] = std::max<int64_t>(g.dims[a] / 2, 1);

    const std::optional<int> method = p.get<int>("interpMethod");
    if (!method) return voxel_fail("Can't get interpMethod.\n");
    if (*method != 0 && *method != 1) return voxel_fail("wrong interpolation method ID is set.\n");
    const std::optional<int> option = p.get<int>("interpOption");
    if (!option) return voxel_fail("Can't get interpOption.\n");
    if (*option < 0 || *option > 7) return voxel_fail("wrong interpolation Option ID is set.\n");
    opt.option = *option;

    // One scalar output component per element of every input component.
    std::vector<VoxelOutput> outputs;
    std::vector<KTvoxelSource> sources;
    for (const VoxelInput& v : inputs)
        for (int e = 0; e < v.veclen; ++e) {
            VoxelOutput o;
            // Counts are integers whatever the input holds; the other options keep the input's
            // type.
            o.type = opt.option == KT_VOXEL_COUNT ? DTYPE_INT : v.type;
            o.label = v.label;
            outputs.push_back(std::move(o));
            // A component with veclen 3 gives three sources that share one array and differ in the
            // element they read.
            sources.push_back(KTvoxelSource{v.values.get(), v.type, v.veclen, e});
        }
    std::vector<KTvoxelTarget> targets;
    for (VoxelOutput& o : outputs) {
        // Refused here because voxel_combine_any would pass over an unknown type without a word.
        // The test leans on the numeric order of the DTYPE constants.
        if (o.type < DTYPE_BYTE || o.type > DTYPE_DOUBLE)
            return voxel_fail("ERR: wrong data type (string).\n");
        if (!o.values.alloc(o.type, g.nnodes)) return voxel_fail("ERROR : can't alloc memory!\n");
        // Has to come before the scatter, which leaves alone the nodes no point reaches; they must
        // already read as null.
        KTvoxel_fill_null(o.values.get(), o.type, g.nnodes, null_value);
        targets.push_back(KTvoxelTarget{o.values.get(), o.type});
    }

    if (*method == 0 &&
        KTvoxel_scatter(opt, g, nnodes, coords.get(), static_cast<int>(outputs.size()),
                        sources.data(), targets.data()) != 1)
        return 0;  // told once, where the memory ran out
    if (!as_unif) return 1;

    const OMobj_id out = p.find("out_fld");
    if (OMis_null_obj(out)) return voxel_fail("ERR : can't set nspace.\n");
    if (FLDset_nspace(out, nspace) != 1) return voxel_fail("ERR : can't set nspace.\n");
    if (FLDset_ndim(out, nspace) != 1 || FLDset_dims(out, g.dims) != 1)
        return voxel_fail("ERR : can't set ndim.\n");
    // The uniform output grid is described by two corners, the low one first.
    ArrBlock<float> corners;
    if (!corners.alloc(2 * nspace)) return voxel_fail("ERROR : can't alloc memory!\n");
    for (int a = 0; a < nspace; ++a) {
        corners.get()[a] = g.min[a];
        corners.get()[nspace + a] = g.max[a];
    }
    // release() gives up the block and OM_SET_ARRAY_FREE leaves the freeing to the field, so
    // corners must not be used after this call.
    if (FLDset_points(out, corners.release(), 2 * nspace, OM_SET_ARRAY_FREE) != 1)
        return voxel_fail("ERR : can't set points.\n");
    if (FLDset_node_data_ncomp(out, static_cast<int>(outputs.size())) != 1)
        return voxel_fail("ERR: can't set nnode_data.\n");
    for (size_t c = 0; c < outputs.size(); ++c) {
        VoxelOutput& o = outputs[c];
        const int comp = static_cast<int>(c);
        // Eight bytes hold the widest output type, a double. The conversion is the one used for
        // the arrays, so the field's null value equals what unreached nodes contain.
        char null_bytes[8] = {};
        KTvoxel_fill_null(null_bytes, o.type, 1, null_value);
        // Read before the call below, where release() empties the block and the order in which
        // arguments are evaluated is not fixed.
        const int64_t n = o.values.size();
        if (FLDset_node_data_veclen(out, comp, 1) != 1 ||
            FLDset_node_data_label(out, comp, o.label.c_str()) != 1 ||
            FLDset_node_data_type(out, comp, o.type) != 1 ||
            FLDset_node_data(out, comp, o.values.release(), o.type, n, OM_SET_ARRAY_FREE) != 1)
            return voxel_fail("ERR: can't set node_data.\n");
        FLDset_node_null_flag(out, comp, 1);
        FLDset_node_null_data(out, comp, null_bytes, o.type);
    }
    return 1;
}

}  // namespace

int scatuniADD_update(OMobj_id module, int, int) {
    // The messages keep their own words and carry no routine name: the module's path, shown
    // with each of them, says whose they are.
    const std::string path = OMobj_path_text(module, OMnull_obj);
    ERRpush_error_ctx(0, path.c_str(), 0);
    // The work sits in a function of its own so that each of its early returns comes back here and
    // the error context is popped.
    const int result = scatter_update(module);
    ERRpop_error_ctx(0, 0);
    return result;
}
