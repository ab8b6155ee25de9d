// Mesh geometry: sizes, dimensions, points, coordinates (stored, or generated for uniform and
// rectilinear grids), units, extents, transforms and sub-blocks of coordinates and node data.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"

using fld::names;

namespace {

// Largest number of grid axes and of space axes. The fixed arrays, the three nested loops of
// fill_grid_rows and the range checks all rest on it.
constexpr int kMaxDims = 3;

// Product of n counts, or -1 when one is negative or the product overflows.
int64_t checked_product(const int64_t* d, int n) {
    // The limit is tested by division before multiplying, because signed overflow is undefined.
    // {4, 3, 2} gives 24, {4, 0, 2} gives 0, and an empty list gives 1.
    int64_t p = 1;
    for (int a = 0; a < n; ++a) {
        if (d[a] < 0) return -1;
        if (d[a] != 0 && p > INT64_MAX / d[a]) return -1;
        p *= d[a];
    }
    return p;
}

// Uses the same -1 mark as checked_product, so a result has to be tested for being negative before
// it serves as a size.
int64_t checked_mul(int64_t a, int64_t b) {
    if (a < 0 || b < 0 || (b != 0 && a > INT64_MAX / b)) return -1;
    return a * b;
}

// A null field or a field without coordinates gives the null id, which the fld helpers turn into
// OM_ERR_MISSING.
OMobj_id coordinates_of(OMobj_id field) {
    return fld::sub(field, names().coordinates);
}

// The dimensions of a structured mesh: 1 with ndim (1..3) and dims, else a failure.
int read_dims(OMobj_id field, int* ndim, int64_t* dims) {
    int nd = 0;
    int r = fld::get_int(field, names().ndim, &nd);
    if (r != 1) return r;
    OMobj_id d = fld::sub(field, names().dims);
    if (OMis_null_obj(d)) return OM_ERR_MISSING;
    // Checked before the copy below, since dims has room for kMaxDims entries and no more.
    if (nd < 1 || nd > kMaxDims) return OM_ERR_RANGE;
    // Asking for 64-bit integers makes the delivered block match the memcpy below, whatever
    // integer type dims is stored in.
    int type = DTYPE_LONG;
    ArrBlock<void> values;
    int64_t n = 0;
    r = fld::get_array(d, &type, values.out(), &n, 0);
    if (r != 1) return r;
    // A longer list is accepted and its tail ignored: ndim 2 with dims {4, 3, 9} reads as 4 x 3.
    if (n < nd) return OM_ERR_RANGE;
    // Entries from nd on are left as the caller set them, which is why callers that look at all
    // three start with ones.
    std::memcpy(dims, values.get(), sizeof(int64_t) * static_cast<size_t>(nd));
    for (int a = 0; a < nd; ++a)
        if (dims[a] < 0) return OM_ERR_RANGE;
    *ndim = nd;
    return 1;
}

// ---- uniform and rectilinear grids: coordinates from the points ----

struct Grid {
    int kind = 0;  // FLD_GRID_UNIF or FLD_GRID_RECT
    int ndim = 0;
    int64_t dims[kMaxDims] = {1, 1, 1};
    int nspace = 0;
    int64_t nnodes = 0;
    // uniform: lower corner and spacing per space axis
    float lo[kMaxDims] = {};
    float step[kMaxDims] = {};
    // rectilinear: the points and where each axis's grid lines start among them
    const float* points = nullptr;
    // Counted in points, not floats; value() multiplies by nspace.
    int64_t offset[kMaxDims] = {};
    // Keeps the points block alive while `points` refers into it, so a Grid has to outlive the use
    // of its rectilinear values.
    ArrBlock<void> hold;

    // Coordinate a of the node with grid indices idx.
    float value(int a, const int64_t* idx) const {
        // A space axis beyond the grid's axes is constant at the lower corner: a 2D grid in 3D
        // space lies in the plane z = lo[2].
        if (kind == FLD_GRID_UNIF)
            return a < ndim ? static_cast<float>(idx[a]) * step[a] + lo[a] : lo[a];
        // With dims {3, 2} and nspace 2 the second axis starts at point 3, so its index 1 reads
        // points[(3 + 1) * 2 + 1], which is points[9].
        return a < ndim ? points[(offset[a] + idx[a]) * nspace + a] : points[a];
    }
};

// 1 with g filled when the field is a uniform or rectilinear grid whose points are complete;
// 0 when it is no such grid (explicit coordinates); negative when it is one but cannot be used.
int read_grid(OMobj_id field, Grid* g) {
    int type = 0;
    if (fld::get_int(field, names().grid_type, &type) != 1 ||
        (type != FLD_GRID_UNIF && type != FLD_GRID_RECT))
        return 0;
    g->kind = type;
    int r = read_dims(field, &g->ndim, g->dims);
    // An unset value must not come back as 0 here: 0 tells the caller that this is no such grid
    // and sends it to the stored coordinates.
    if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
    r = fld::get_int(field, names().nspace, &g->nspace);
    if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
    if (g->nspace < 1 || g->nspace > kMaxDims) return OM_ERR_RANGE;
    g->nnodes = checked_product(g->dims, g->ndim);
    // Once this passes, nnodes * nspace fits in 64 bits, and generated_coords multiplies the two
    // without another check.
    if (g->nnodes < 0 || checked_mul(g->nnodes, g->nspace) < 0) return OM_ERR_RANGE;
    int ptype = DTYPE_FLOAT;
    int64_t n = 0;
    r = fld::get_array(fld::sub(field, names().points), &ptype, g->hold.out(), &n, 0);
    if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
    const float* pts = static_cast<const float*>(g->hold.get());
    const int ns = g->nspace;
    if (type == FLD_GRID_UNIF) {
        // The first nspace floats are the lower corner and the next nspace the opposite corner, so
        // two complete points are needed.
        if (n < 2 * ns) return OM_ERR_RANGE;
        for (int a = 0; a < ns; ++a) {
            g->lo[a] = pts[a];
            // An axis with a single node keeps step 0, which avoids dividing by zero. Corners 0
            // and 10 with 11 nodes give a step of 1; a second corner below the first gives a
            // negative step.
            if (a < g->ndim && g->dims[a] > 1)
                g->step[a] = (pts[ns + a] - pts[a]) / static_cast<float>(g->dims[a] - 1);
        }
    } else {
        // The axes' grid lines follow one another in the points: dims {3, 2} puts axis 0 at points
        // 0 to 2 and axis 1 at points 3 and 4, five points in all.
        int64_t total = 0;
        for (int a = 0; a < g->ndim; ++a) {
            g->offset[a] = total;
            total += g->dims[a];
        }
        // Axes beyond the grid's take the first point's coordinates: one point at least.
        if (checked_mul(std::max<int64_t>(total, 1), ns) < 0 ||
            n < std::max<int64_t>(total, 1) * ns)
            return OM_ERR_RANGE;
        g->points = pts;
    }
    return 1;
}

// Writes the coordinates of every node, row by row: the first axis's values are made once,
// the other axes' values once per row.
template <int NS>
void fill_grid_rows(const Grid& g, float* out) {
    // Axes the grid does not have count as one node, so the three loops serve grids of one, two
    // and three dimensions.
    const int64_t ni = g.ndim >= 1 ? g.dims[0] : 1;
    const int64_t nj = g.ndim >= 2 ? g.dims[1] : 1;
    const int64_t nk = g.ndim >= 3 ? g.dims[2] : 1;
    // Works because a coordinate on one axis depends on that axis's index alone, so the same
    // first-axis values fit every row.
    std::vector<float> xs(static_cast<size_t>(ni));
    int64_t idx[kMaxDims] = {0, 0, 0};
    for (int64_t i = 0; i < ni; ++i) {
        idx[0] = i;
        xs[static_cast<size_t>(i)] = g.value(0, idx);
    }
    for (int64_t k = 0; k < nk; ++k) {
        for (int64_t j = 0; j < nj; ++j) {
            idx[0] = 0;
            idx[1] = j;
            idx[2] = k;
            float c1 = NS > 1 ? g.value(1, idx) : 0.0f;
            float c2 = NS > 2 ? g.value(2, idx) : 0.0f;
            for (int64_t i = 0; i < ni; ++i) {
                out[0] = xs[static_cast<size_t>(i)];
                // The compile-time tests keep the writes within NS floats per node; out needs room
                // for nnodes * NS floats.
                if constexpr (NS > 1) out[1] = c1;
                if constexpr (NS > 2) out[2] = c2;
                out += NS;
            }
        }
    }
}

// Picks the loop by nspace once, so the inner loop has no branch on it. read_grid admits 1 to 3,
// so the default case stands for 3.
void fill_grid(const Grid& g, float* out) {
    switch (g.nspace) {
        case 1:
            fill_grid_rows<1>(g, out);
            break;
        case 2:
            fill_grid_rows<2>(g, out);
            break;
        default:
            fill_grid_rows<3>(g, out);
            break;
    }
}

// Generated coordinates stay alive between reads as long as the grid does not change: keyed
// by the mesh and the sequence numbers of what they are made from. A read hands out one more
// reference, which the reader's ARRfree gives back.
struct CachedCoords {
    OMobj_id mesh;
    // In the order in which grid_seqs fills them.
    int seqs[5];
    ArrBlock<float> block;
    // Value of g_cache_tick at the last hit or at creation; the smallest one is evicted first.
    uint64_t last_use;
};

// Bounds the memory held between reads, since each entry keeps a whole coordinate array. A fifth
// mesh pushes out the least recently used one.
constexpr size_t kCacheEntries = 4;

// Guards both the cache and g_cache_tick. It is not recursive, so code running under it must not
// call drop_coord_cache.
std::mutex g_cache_mutex;
// Callers hold g_cache_mutex for as long as they use the returned reference.
std::vector<CachedCoords>& coord_cache() {
    static std::vector<CachedCoords> c;
    return c;
}
uint64_t g_cache_tick = 0;

// These are the five parts read_grid works from. Another input added there needs its number here
// too, or a change to it would go on returning the old coordinates.
void grid_seqs(OMobj_id field, int* seqs) {
    const fld::Names& n = names();
    const OMobj_name parts[5] = {n.points, n.dims, n.ndim, n.nspace, n.grid_type};
    for (int k = 0; k < 5; ++k) seqs[k] = OMget_obj_seq(fld::sub(field, parts[k]), OMnull_obj, 3);
}

// Looks for an entry with the same mesh and sequence numbers, else builds the coordinates and
// stores them. The lock is held throughout, so two readers do not build the same grid side by
// side.
int generated_coords(OMobj_id field, float** coord, int64_t* size) {
    int seqs[5];
    // Taken before the grid is read: if a part changes in between, the entry carries the older
    // numbers and the next read misses.
    grid_seqs(field, seqs);
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    auto& cache = coord_cache();
    for (CachedCoords& e : cache) {
        if (e.mesh == field && std::equal(seqs, seqs + 5, e.seqs)) {
            e.last_use = ++g_cache_tick;
            *coord = e.block.share();
            *size = e.block.size();
            return 1;
        }
    }
    // A miss: drop what is stale or belongs to meshes that are gone.
    std::erase_if(
        cache, [&](const CachedCoords& e) { return e.mesh == field || !OMis_valid_obj(e.mesh); });
    Grid g;
    int r = read_grid(field, &g);
    // A 0 would mean "unset" to the reader of the coordinates, so a field that turns out to be no
    // such grid becomes OM_ERR_TYPE.
    if (r != 1) return r < 0 ? r : OM_ERR_TYPE;
    const int64_t count = g.nnodes * g.nspace;
    // A grid with a zero dimension has no coordinates to hand out and is not cached.
    if (count == 0) return 0;
    ArrBlock<float> block;
    if (!block.alloc(count)) {
        fld::report("FLDget_coord", "cannot allocate the coordinates of the grid");
        return OM_ERR_NOMEM;
    }
    fill_grid(g, block.get());
    // Room is made after the coordinates are filled, so a failed read does not cost another live
    // mesh its entry.
    if (cache.size() >= kCacheEntries) {
        auto oldest = std::min_element(
            cache.begin(), cache.end(),
            [](const CachedCoords& a, const CachedCoords& b) { return a.last_use < b.last_use; });
        cache.erase(oldest);
    }
    *coord = block.share();
    *size = count;
    // The reader's reference was taken just above, before block is moved into the entry; the entry
    // keeps a reference of its own.
    CachedCoords e{field, {}, std::move(block), ++g_cache_tick};
    std::copy(seqs, seqs + 5, e.seqs);
    cache.push_back(std::move(e));
    return 1;
}

// ---- sub-blocks ----

// Where the values of a sub-block come from: for each node, a vector of `veclen` values.
struct NodeSource {
    // When set, it takes precedence over `values`, and `type` is not looked at.
    const Grid* grid = nullptr;    // generated coordinates
    const void* values = nullptr;  // stored vectors, nnodes x veclen of `type`
    int type = DTYPE_FLOAT;
    int veclen = 0;
    int ndim = 1;  // grid axes, for turning node numbers into indices
    int64_t dims[kMaxDims] = {1, 1, 1};
};

// Copies components [c0, c1) of the `count` nodes from `first` on into out (advanced).
void copy_run(const NodeSource& s, int64_t first, int64_t count, int c0, int c1, int out_type,
              char*& out) {
    const int width = c1 - c0;
    const size_t out_size = static_cast<size_t>(DTYPEtype_size_of(out_type));
    if (s.grid) {
        // Splits a node number into grid indices, first axis fastest: with dims {4, 3}, node 6
        // becomes index 2 on axis 0 and 1 on axis 1. The dims are not zero here, because
        // copy_sub_block has accepted a non-empty block inside them.
        int64_t idx[kMaxDims] = {0, 0, 0};
        int64_t rest = first;
        for (int a = 0; a < s.ndim; ++a) {
            idx[a] = rest % s.dims[a];
            rest /= s.dims[a];
        }
        float v[kMaxDims];
        for (int64_t n = 0; n < count; ++n) {
            for (int a = c0; a < c1; ++a) v[a - c0] = s.grid->value(a, idx);
            // Converts the selected components node by node, since they exist only in v.
            DTYPEcvt_copy_array(out, out_type, v, DTYPE_FLOAT, width);
            out += out_size * static_cast<size_t>(width);
            // Counts like an odometer: an axis that reaches its end returns to 0 and passes the
            // step on. With dims {4, 3}, {3, 0} is followed by {0, 1}.
            for (int a = 0; a < s.ndim && ++idx[a] == s.dims[a]; ++a) idx[a] = 0;
        }
        return;
    }
    const size_t in_size = static_cast<size_t>(DTYPEtype_size_of(s.type));
    const char* in = static_cast<const char*>(s.values);
    // Whole vectors lie side by side in the stored block, so the run is converted in a single
    // call.
    if (c0 == 0 && c1 == s.veclen) {
        DTYPEcvt_copy_array(out, out_type, in + static_cast<size_t>(first * s.veclen) * in_size,
                            s.type, count * width);
        out += out_size * static_cast<size_t>(count * width);
        return;
    }
    // Part of a vector needs one step per node: with veclen 3 and c0 = 1, node 2 starts at value 2
    // * 3 + 1 = 7.
    for (int64_t n = first; n < first + count; ++n) {
        DTYPEcvt_copy_array(out, out_type, in + static_cast<size_t>(n * s.veclen + c0) * in_size,
                            s.type, width);
        out += out_size * static_cast<size_t>(width);
    }
}

// The shared part of FLDget_sub_coord and FLDget_sub_node_data. The block is either a block of
// the structured grid (extents {veclen, dims...}) or a node range of any mesh (extents
// {veclen, nnodes}); bounds are checked before anything is read.
int copy_sub_block(OMobj_id field, const NodeSource& base, int64_t nnodes, int ndim,
                   const int64_t* extents, const int64_t* min, const int64_t* max, int out_type,
                   void* out) {
    // ndim counts the component axis as well, so a block over a 3D grid has ndim 4 and a node
    // range has ndim 2.
    if (!extents || !min || !max || !out || ndim < 2 || ndim > kMaxDims + 1) return OM_ERR_ARG;
    // max is exclusive and an empty range is refused, so at least one value is copied per axis.
    for (int a = 0; a < ndim; ++a)
        if (min[a] < 0 || min[a] >= max[a] || max[a] > extents[a]) return OM_ERR_RANGE;
    // Ties the component range to the real vector length, which is also what makes the casts of
    // min[0] and max[0] to int fit.
    if (extents[0] != base.veclen) return OM_ERR_RANGE;
    NodeSource s = base;
    int gnd = 0;
    int64_t gdims[kMaxDims] = {1, 1, 1};
    // A failure here just means the mesh is not structured; the block can then still be a node
    // range.
    const bool structured = read_dims(field, &gnd, gdims) == 1;
    if (structured) {
        s.ndim = gnd;
        std::copy(gdims, gdims + kMaxDims, s.dims);
    } else if (s.grid) {
        // Generated coordinates need the dims to turn node numbers into indices.
        return OM_ERR_TYPE;
    }
    const int naxes = ndim - 1;
    // A 4 x 3 grid with nspace 2 accepts extents {2, 4, 3} as a grid block or {2, 12} as a node
    // range.
    bool as_grid = structured && naxes == gnd;
    for (int a = 0; as_grid && a < naxes; ++a) as_grid = extents[a + 1] == gdims[a];
    const bool as_range = naxes == 1 && extents[1] == nnodes;
    if (!as_grid && !as_range) return OM_ERR_RANGE;
    // The row starts below are computed from the dims while the stored values were checked against
    // nnodes; if the two disagreed, a row could lie beyond the values.
    if (structured && checked_product(gdims, gnd) != nnodes) return OM_ERR_RANGE;
    const int c0 = static_cast<int>(min[0]);
    const int c1 = static_cast<int>(max[0]);
    char* o = static_cast<char*>(out);
    // Rows along the first node axis; the other axes counted in idx.
    int64_t idx[kMaxDims] = {};
    for (int a = 1; a < naxes; ++a) idx[a] = min[a + 1];
    const int64_t row = max[1] - min[1];
    for (;;) {
        // Turns the row's start into a node number: with dims {4, 3} and a block starting at {1,
        // 1}, the first row starts at node 1 + 1 * 4 = 5.
        int64_t first = min[1];
        int64_t stride = extents[1];
        for (int a = 1; a < naxes; ++a) {
            first += idx[a] * stride;
            stride *= extents[a + 1];
        }
        copy_run(s, first, row, c0, c1, out_type, o);
        int a = 1;
        // Steps to the next row. An axis that reaches its max goes back to its min and carries
        // into the next one; when the last axis carries too, or there is only one node axis, the
        // copy is done.
        for (; a < naxes; ++a) {
            if (++idx[a] < max[a + 1]) break;
            idx[a] = min[a + 1];
        }
        if (a >= naxes) break;
    }
    return 1;
}

// ---- transforms ----

void identity16(float* m) {
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, hence the test by 5.
    for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

// Reads up to n floats of the array parent.name into v (v keeps its contents where the array
// is missing or shorter).
void read_floats(OMobj_id parent, OMobj_name name, float* v, int n) {
    int type = DTYPE_FLOAT;
    ArrBlock<void> values;
    int64_t count = 0;
    if (fld::get_array(fld::sub(parent, name), &type, values.out(), &count, 0) != 1) return;
    std::memcpy(v, values.get(), sizeof(float) * static_cast<size_t>(std::min<int64_t>(count, n)));
}

}  // namespace

namespace fld {

void drop_coord_cache() {
    // Clearing gives up the cache's own references; it takes the lock because generated_coords may
    // be using the entries.
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    coord_cache().clear();
}

}  // namespace fld

// ---- sizes ----

int FLDget_nnodes(OMobj_id field, int64_t* n) {
    return fld::get_long(field, names().nnodes, n);
}

// Here the count is 64-bit in both forms, so this one simply forwards.
int FLDget_nnodes_n(OMobj_id field, int64_t* n) {
    return FLDget_nnodes(field, n);
}

int FLDset_nnodes(OMobj_id field, int64_t n) {
    // Refused before anything is written, so the old count stays.
    if (n < 0) {
        fld::report("FLDset_nnodes", "negative node count");
        return OM_ERR_RANGE;
    }
    int r = fld::set_long(field, names().nnodes, n);
    if (r != 1) fld::report("FLDset_nnodes", "cannot set the node count");
    return r;
}

int FLDget_nspace(OMobj_id field, int* nspace) {
    return fld::get_int(field, names().nspace, nspace);
}

int FLDset_nspace(OMobj_id field, int nspace) {
    if (nspace < 1 || nspace > kMaxDims) {
        fld::report("FLDset_nspace", "nspace must be 1, 2 or 3");
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(field, names().nspace, nspace);
    if (r != 1) fld::report("FLDset_nspace", "cannot set nspace");
    return r;
}

int FLDget_ndim(OMobj_id field, int* ndim) {
    return fld::get_int(field, names().ndim, ndim);
}

int FLDset_ndim(OMobj_id field, int ndim) {
    if (ndim < 1 || ndim > kMaxDims) {
        fld::report("FLDset_ndim", "ndim must be 1, 2 or 3");
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(field, names().ndim, ndim);
    if (r != 1) fld::report("FLDset_ndim", "cannot set ndim (no structured mesh)");
    return r;
}

int FLDget_dims(OMobj_id field, int64_t** dims, int* ndim) {
    if (!dims || !ndim) return OM_ERR_ARG;
    int nd = 0;
    int64_t d[kMaxDims];
    int r = read_dims(field, &nd, d);
    if (r != 1) return r;
    ArrBlock<int64_t> out;
    // The caller gets a new array of its own, not the stored one, and both outputs are set only
    // once it is filled.
    if (!out.alloc(nd)) return OM_ERR_NOMEM;
    std::copy(d, d + nd, out.get());
    *dims = out.release();
    *ndim = nd;
    return 1;
}

int FLDget_dims_n(OMobj_id field, int32_t** dims, int* ndim) {
    if (!dims || !ndim) return OM_ERR_ARG;
    int nd = 0;
    int64_t d[kMaxDims];
    int r = read_dims(field, &nd, d);
    if (r != 1) return r;
    // All dimensions are checked before the allocation, so a value that does not fit in 32 bits
    // fails the call instead of being cut.
    for (int a = 0; a < nd; ++a)
        if (d[a] > INT32_MAX) return OM_ERR_RANGE;
    ArrBlock<int32_t> out;
    if (!out.alloc(nd)) return OM_ERR_NOMEM;
    for (int a = 0; a < nd; ++a) out[a] = static_cast<int32_t>(d[a]);
    *dims = out.release();
    *ndim = nd;
    return 1;
}

int FLDset_dims(OMobj_id field, const int64_t* dims) {
    const char* routine = "FLDset_dims";
    if (!dims) {
        fld::report(routine, "no dimensions given");
        return OM_ERR_ARG;
    }
    // ndim decides how many entries of dims are read, so it has to be set before the dimensions
    // are.
    int nd = 0;
    if (fld::get_int(field, names().ndim, &nd) != 1 || nd < 1 || nd > kMaxDims) {
        fld::report(routine, "the mesh has no valid ndim (set ndim first)");
        return OM_ERR_MISSING;
    }
    // Checked before the write, so a bad list leaves the stored dims as they were.
    int64_t total = checked_product(dims, nd);
    if (total < 0) {
        fld::report(routine, "negative dimension or too many nodes");
        return OM_ERR_RANGE;
    }
    int r = fld::set_array(fld::sub(field, names().dims), DTYPE_LONG, const_cast<int64_t*>(dims),
                           nd, OM_SET_ARRAY_COPY);
    if (r != 1) {
        fld::report(routine, "cannot set dims");
        return r;
    }
    // The node count follows the dimensions through its connection; a count written earlier
    // replaces that connection, so it is written here too.
    int64_t nn = -1;
    // Writes the count only when it does not already follow: with dims {4, 3}, a count of 12 is
    // left alone, and an older 10 or an unset count is replaced by 12.
    if (FLDget_nnodes(field, &nn) != 1 || nn != total) return FLDset_nnodes(field, total);
    return 1;
}

int FLDget_npoints(OMobj_id field, int* n) {
    return fld::get_int(field, names().npoints, n);
}

int FLDset_npoints(OMobj_id field, int n) {
    if (n < 0) {
        fld::report("FLDset_npoints", "negative point count");
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(field, names().npoints, n);
    if (r != 1) fld::report("FLDset_npoints", "cannot set the point count");
    return r;
}

int FLDget_points(OMobj_id field, float** points, int64_t* size, int mode) {
    if (!points) return OM_ERR_ARG;
    int type = DTYPE_FLOAT;
    void* p = nullptr;
    int r = fld::get_array(fld::sub(field, names().points), &type, &p, size, mode);
    // The output is assigned on success alone; a caller's pointer survives a failed or empty read.
    if (r == 1) *points = static_cast<float*>(p);
    return r;
}

int FLDset_points(OMobj_id field, float* points, int64_t size, int mode) {
    // With the mode that hands the block over, the caller must not touch it afterwards even when
    // the call fails, as set_array also disposes of blocks it refuses.
    int r = fld::set_array(fld::sub(field, names().points), DTYPE_FLOAT, points, size, mode);
    if (r != 1) fld::report("FLDset_points", "cannot set the points");
    return r;
}

int FLDset_rspace(OMobj_id field, int rspace) {
    int r = fld::set_int(field, names().rspace, rspace);
    if (r != 1) fld::report("FLDset_rspace", "cannot set rspace");
    return r;
}

int FLDget_grid_type(OMobj_id field, int* type) {
    return fld::get_int(field, names().grid_type, type);
}

// ---- coordinates ----

int FLDget_coord(OMobj_id field, float** coord, int64_t* size, int mode) {
    if (!coord) return OM_ERR_ARG;
    if (OMis_null_obj(field)) return OM_ERR_MISSING;
    int64_t count = 0;
    int gtype = 0;
    // These grids have their coordinates built by generated_coords; other fields read the stored
    // values below, where the mode is passed on.
    if (fld::get_int(field, names().grid_type, &gtype) == 1 &&
        (gtype == FLD_GRID_UNIF || gtype == FLD_GRID_RECT)) {
        // Generated from the points: there is nothing stored to write into.
        if (mode != OM_GET_ARRAY_RD) return OM_ERR_TYPE;
        float* p = nullptr;
        int r = generated_coords(field, &p, &count);
        if (r == 1) {
            *coord = p;
            if (size) *size = count;
        }
        return r;
    }
    int type = DTYPE_FLOAT;
    void* p = nullptr;
    int r =
        fld::get_array(fld::sub(coordinates_of(field), names().values), &type, &p, &count, mode);
    if (r == 1) {
        *coord = static_cast<float*>(p);
        if (size) *size = count;
    }
    return r;
}

int FLDget_coord_n(OMobj_id field, float** coord, int64_t* size, int mode) {
    return FLDget_coord(field, coord, size, mode);
}

int FLDset_coord(OMobj_id field, float* coord, int64_t size, int mode) {
    OMobj_id values = fld::sub(coordinates_of(field), names().values);
    int r;
    // A null pointer with size 0 asks for the coordinates to be unset rather than for an empty
    // array to be stored. For uniform and rectilinear grids FLDget_coord does not look at these
    // values.
    if (!coord && size == 0)
        r = OMis_null_obj(values) ? OM_ERR_MISSING : (OMreset_obj(values) == 1 ? 1 : OM_ERR_TYPE);
    else
        r = fld::set_array(values, DTYPE_FLOAT, coord, size, mode);
    if (r != 1) fld::report("FLDset_coord", "cannot set the coordinates");
    return r;
}

int FLDget_coord_units(OMobj_id field, char* buf, int size) {
    return fld::get_str(coordinates_of(field), names().units, buf, size);
}

int FLDset_coord_units(OMobj_id field, const char* units) {
    int r = fld::set_str(coordinates_of(field), names().units, units);
    if (r != 1) fld::report("FLDset_coord_units", "cannot set the coordinate units");
    return r;
}

// ---- extent ----

namespace {

// One scanned extent, found again by the values object, its sequence number and nspace. A result
// of 0 is kept as well, so an array without a usable number is not scanned again until it changes.
struct ExtentMemo {
    OMobj_id values;
    int seq;
    int nspace;
    int result;
    float lo[kMaxDims];
    float hi[kMaxDims];
};

// Field calls run on the main thread only.
std::vector<ExtentMemo>& extent_memo() {
    static std::vector<ExtentMemo> memo;
    return memo;
}

}  // namespace

// Tries three sources in turn: the stored min and max, the points of a uniform or rectilinear
// grid, and a scan of the coordinates. Three floats are written to min and to max whatever nspace
// is, so both arrays need that room.
int FLDget_coord_extent(OMobj_id field, float* min, float* max) {
    if (!min || !max) return OM_ERR_ARG;
    int nspace = 0;
    int r = FLDget_nspace(field, &nspace);
    if (r != 1) return r;
    if (nspace < 1 || nspace > kMaxDims) return OM_ERR_RANGE;
    float lo[kMaxDims] = {0, 0, 0};
    float hi[kMaxDims] = {0, 0, 0};
    OMobj_id coords = coordinates_of(field);
    {
        float smin[kMaxDims];
        float smax[kMaxDims];
        int t1 = DTYPE_FLOAT, t2 = DTYPE_FLOAT;
        ArrBlock<void> p1, p2;
        int64_t n1 = 0, n2 = 0;
        bool stored = fld::get_array(fld::sub(coords, names().min), &t1, p1.out(), &n1, 0) == 1;
        stored =
            fld::get_array(fld::sub(coords, names().max), &t2, p2.out(), &n2, 0) == 1 && stored;
        // Both arrays have to be there with an entry per space axis; otherwise the extent is
        // computed as if none were stored.
        if (stored && n1 >= nspace && n2 >= nspace) {
            std::memcpy(smin, p1.get(), sizeof(float) * static_cast<size_t>(nspace));
            std::memcpy(smax, p2.get(), sizeof(float) * static_cast<size_t>(nspace));
            for (int a = 0; a < kMaxDims; ++a) {
                min[a] = a < nspace ? smin[a] : 0.0f;
                max[a] = a < nspace ? smax[a] : 0.0f;
            }
            return 1;
        }
    }
    Grid g;
    r = read_grid(field, &g);
    // A grid that cannot be used ends the call here; falling through would scan coordinates that
    // do not describe it.
    if (r < 0) return r;
    if (r == 1) {
        if (g.nnodes == 0) return 0;
        for (int a = 0; a < nspace; ++a) {
            if (g.kind == FLD_GRID_UNIF) {
                int64_t last[kMaxDims] = {};
                // Along a uniform axis the values run steadily from the first node to the last, so
                // these two nodes give the extent without generating the grid.
                for (int b = 0; b < g.ndim; ++b) last[b] = g.dims[b] - 1;
                float v0 = g.lo[a];
                float v1 = g.value(a, last);
                // The step can be negative: corners 10 and 0 still give lo 0 and hi 10.
                lo[a] = std::min(v0, v1);
                hi[a] = std::max(v0, v1);
            } else if (a < g.ndim) {
                lo[a] = FLT_MAX;
                hi[a] = -FLT_MAX;
                // All grid lines of the axis are looked at because nothing checks that they are
                // sorted. Only coordinate a of each point counts, as in Grid::value.
                for (int64_t i = 0; i < g.dims[a]; ++i) {
                    float v = g.points[(g.offset[a] + i) * nspace + a];
                    lo[a] = std::min(lo[a], v);
                    hi[a] = std::max(hi[a], v);
                }
            } else {
                lo[a] = hi[a] = g.points[a];
            }
        }
    } else {
        // Scanned once per change of the coordinates: every mesh description built on the
        // field asks for the extent.
        OMobj_id values = fld::sub(coords, names().values);
        // Read before the scan, so the remembered extent belongs to the state the scan started
        // from.
        int seq = OMget_obj_seq(values, OMnull_obj, 3);
        for (const ExtentMemo& m : extent_memo())
            if (m.values == values && m.seq == seq && m.nspace == nspace &&
                !OMis_null_obj(values)) {
                for (int a = 0; a < kMaxDims; ++a) {
                    min[a] = m.lo[a];
                    max[a] = m.hi[a];
                }
                return m.result;
            }
        ArrBlock<float> hold;
        int64_t n = 0;
        r = FLDget_coord(field, hold.out(), &n, 0);
        if (r != 1) return r;
        const float* c = hold.get();
        // Whole vectors only, and no more than the declared node count: 10 floats with nspace 3
        // give 3 nodes, and a declared count of 2 limits the scan to 2.
        int64_t nn = n / nspace;
        int64_t declared = 0;
        if (FLDget_nnodes(field, &declared) == 1 && declared < nn) nn = declared;
        // Captures lo and hi by reference, so it has to be called once they are final. With 16
        // entries stored, the one added first makes room.
        auto remember = [&](int result) {
            std::vector<ExtentMemo>& memo = extent_memo();
            if (memo.size() >= 16) memo.erase(memo.begin());
            ExtentMemo m{values, seq, nspace, result, {}, {}};
            for (int a = 0; a < kMaxDims; ++a) {
                m.lo[a] = result == 1 && a < nspace ? lo[a] : 0.0f;
                m.hi[a] = result == 1 && a < nspace ? hi[a] : 0.0f;
            }
            memo.push_back(m);
            return result;
        };
        bool any = false;
        for (int a = 0; a < nspace; ++a) {
            lo[a] = FLT_MAX;
            hi[a] = -FLT_MAX;
        }
        for (int64_t i = 0; i < nn; ++i) {
            const float* v = c + i * nspace;
            for (int a = 0; a < nspace; ++a) {
                // A NaN is skipped for its own axis alone; the node's other coordinates still
                // count.
                if (std::isnan(v[a])) continue;
                any = true;
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
        if (!any) return remember(0);
        // An axis holding nothing but NaN still has its starting values FLT_MAX and -FLT_MAX, and
        // becomes 0 to 0 instead of an inverted range. This comes before remember(1), so the memo
        // holds the corrected values.
        for (int a = 0; a < nspace; ++a)
            if (lo[a] > hi[a]) lo[a] = hi[a] = 0.0f;
        remember(1);
    }
    for (int a = 0; a < kMaxDims; ++a) {
        min[a] = lo[a];
        max[a] = hi[a];
    }
    return 1;
}

int FLDset_coord_extent(OMobj_id field, const float* min, const float* max, int nspace) {
    const char* routine = "FLDset_coord_extent";
    if (!min || !max || nspace < 1 || nspace > kMaxDims) {
        fld::report(routine, "bad extent arguments");
        return OM_ERR_ARG;
    }
    OMobj_id coords = coordinates_of(field);
    // The cast is there because set_array takes a non-const pointer; the copy mode leaves the
    // array with the caller.
    int r = fld::set_array(fld::sub(coords, names().min), DTYPE_FLOAT, const_cast<float*>(min),
                           nspace, OM_SET_ARRAY_COPY);
    if (r == 1)
        r = fld::set_array(fld::sub(coords, names().max), DTYPE_FLOAT, const_cast<float*>(max),
                           nspace, OM_SET_ARRAY_COPY);
    if (r != 1) fld::report(routine, "cannot set the coordinate extent");
    return r;
}

int FLDreset_coord_extent(OMobj_id field) {
    OMobj_id coords = coordinates_of(field);
    OMobj_id mn = fld::sub(coords, names().min);
    OMobj_id mx = fld::sub(coords, names().max);
    // Both parts are looked up before either is reset, so a missing one does not leave half an
    // extent behind.
    if (OMis_null_obj(mn) || OMis_null_obj(mx)) {
        fld::report("FLDreset_coord_extent", "the field has no coordinate extent");
        return OM_ERR_MISSING;
    }
    // Once these are unset, FLDget_coord_extent works the extent out from the grid or the
    // coordinates again.
    OMreset_obj(mn);
    OMreset_obj(mx);
    return 1;
}

// ---- transform ----

int FLDget_xform(OMobj_id field, float* mat16) {
    if (!mat16) return OM_ERR_ARG;
    if (OMis_null_obj(field) || !OMis_valid_obj(field)) return OM_ERR_MISSING;
    // Written first, so a result of 0 still leaves the caller a matrix to use.
    identity16(mat16);
    OMobj_id xf = fld::sub(field, names().xform);
    if (OMis_null_obj(xf)) return 0;
    // Identity and zero stand in for parts that are unset or too short, so a transform with just
    // xlate set is a plain translation.
    float m[16];
    identity16(m);
    float xlate[3] = {0, 0, 0};
    float center[3] = {0, 0, 0};
    read_floats(xf, names().mat, m, 16);
    read_floats(xf, names().xlate, xlate, 3);
    read_floats(xf, names().center, center, 3);
    // p' = (p - c) . mat + c + xlate: row 3 of T(-c) . mat, then c + xlate added.
    float out[16];
    std::memcpy(out, m, sizeof(out));
    // Folds the center into the last row. Scaling by 2 about center x = 1 gives 0 - 1 * 2 = -2
    // here and -1 after the center is added back below, so x = 1 maps to 1 * 2 - 1 = 1 and stays
    // in place.
    for (int col = 0; col < 4; ++col) {
        float s = m[12 + col];
        for (int k = 0; k < 3; ++k) s -= center[k] * m[4 * k + col];
        out[12 + col] = s;
    }
    for (int k = 0; k < 3; ++k) out[12 + k] += center[k] + xlate[k];
    std::memcpy(mat16, out, sizeof(out));
    // An exact comparison: 0 tells the caller the transform can be skipped, and the slightest
    // rounding difference counts as a transform.
    for (int k = 0; k < 16; ++k)
        if (out[k] != ((k % 5 == 0) ? 1.0f : 0.0f)) return 1;
    return 0;
}

int FLDset_xform(OMobj_id field, const float* mat16) {
    const char* routine = "FLDset_xform";
    if (!mat16) {
        fld::report(routine, "no matrix given");
        return OM_ERR_ARG;
    }
    OMobj_id xf = fld::sub(field, names().xform);
    if (OMis_null_obj(xf)) {
        fld::report(routine, "the object has no transform");
        return OM_ERR_MISSING;
    }
    float m[16];
    std::memcpy(m, mat16, sizeof(m));
    // The translation moves from the matrix's last row into xlate, and the row is cleared; left in
    // both places it would be applied twice when FLDget_xform adds them.
    float xlate[3] = {m[12], m[13], m[14]};
    // An old center would shift the result, since FLDget_xform adds c - c . mat. With zero,
    // reading back gives the matrix that was set.
    float center[3] = {0, 0, 0};
    m[12] = m[13] = m[14] = 0.0f;
    int r = fld::set_array(fld::sub(xf, names().mat), DTYPE_FLOAT, m, 16, OM_SET_ARRAY_COPY);
    if (r == 1)
        r = fld::set_array(fld::sub(xf, names().xlate), DTYPE_FLOAT, xlate, 3, OM_SET_ARRAY_COPY);
    if (r == 1)
        r = fld::set_array(fld::sub(xf, names().center), DTYPE_FLOAT, center, 3, OM_SET_ARRAY_COPY);
    if (r != 1) fld::report(routine, "cannot set the transform");
    return r;
}

// ---- sub-blocks ----

int FLDget_sub_coord(OMobj_id field, int ndim, const int64_t* extents, const int64_t* min,
                     const int64_t* max, float* out) {
    if (OMis_null_obj(field)) return OM_ERR_MISSING;
    int nspace = 0;
    int r = FLDget_nspace(field, &nspace);
    if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
    if (nspace < 1 || nspace > kMaxDims) return OM_ERR_RANGE;
    NodeSource s;
    s.veclen = nspace;
    s.type = DTYPE_FLOAT;
    // Both the grid and the held block are declared at this level because s refers into them until
    // copy_sub_block returns.
    Grid g;
    ArrBlock<float> hold;
    int64_t nnodes = 0;
    r = read_grid(field, &g);
    if (r < 0) return r;
    if (r == 1) {
        // Values are computed for the nodes of the block alone; the whole grid is neither
        // generated nor cached.
        s.grid = &g;
        nnodes = g.nnodes;
    } else {
        if (FLDget_nnodes(field, &nnodes) != 1) return OM_ERR_MISSING;
        int64_t n = 0;
        r = FLDget_coord(field, hold.out(), &n, 0);
        if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
        // An overflowing product is -1, which the first comparison lets pass, so the second one is
        // needed to refuse it.
        if (n < checked_mul(nnodes, nspace) || checked_mul(nnodes, nspace) < 0) return OM_ERR_RANGE;
        s.values = hold.get();
    }
    return copy_sub_block(field, s, nnodes, ndim, extents, min, max, DTYPE_FLOAT, out);
}

int FLDget_sub_node_data(OMobj_id field, int comp, int type, int ndim, const int64_t* extents,
                         const int64_t* min, const int64_t* max, void* out) {
    // The type sets the width of every write to out, so an unknown one is refused before anything
    // is looked up.
    if (DTYPEtype_size_of(type) == 0) {
        DTYPEreport_unknown("FLDget_sub_node_data", type);
        return OM_ERR_ARG;
    }
    OMobj_id data = fld::element(field, names().node_data, comp);
    if (OMis_null_obj(data)) return OM_ERR_MISSING;
    int veclen = 0;
    int64_t nnodes = 0;
    if (fld::get_int(data, names().veclen, &veclen) != 1 || veclen < 1 ||
        FLDget_nnodes(field, &nnodes) != 1)
        return OM_ERR_MISSING;
    // Takes the values in their stored type and leaves the conversion to copy_run, so only the
    // requested block is converted.
    int vtype = OM_TYPE_UNSET;
    ArrBlock<void> values;
    int64_t n = 0;
    int r = fld::get_array(fld::sub(data, names().values), &vtype, values.out(), &n, 0);
    if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
    // Every node must have a full vector: 12 nodes with veclen 3 need 36 values. copy_sub_block
    // checks the block against nnodes and relies on this for the size of the values.
    const int64_t need = checked_mul(nnodes, veclen);
    if (need < 0 || n < need || DTYPEtype_size_of(vtype) == 0) return OM_ERR_RANGE;
    NodeSource s;
    s.values = values.get();
    s.type = vtype;
    s.veclen = veclen;
    // The grid pointer stays null, so values come from the stored array even on uniform grids; the
    // mesh's dims serve only to place the block.
    return copy_sub_block(field, s, nnodes, ndim, extents, min, max, type, out);
}
