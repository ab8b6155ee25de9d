// The crop module: an index box of a structured field, first and last node inclusive on every
// axis, as a structured field of the same kind with all the node data of the box. Bounds past
// the mesh are brought back to it with a warning; a box without two nodes on every axis is
// refused. One update method per mesh kind: explicit coordinates, uniform, rectilinear.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace crop_detail {

constexpr char kRoutine[] = "crop";
using kt_modules::fail;

// Selects the geometry that is read and written: one coordinate per node, two corner points, or
// one list of points per axis.
enum class Kind { coords, uniform, rectilinear };

// The block reads' view: the vector of one node first, then the axes.
struct Block {
    // Number of dimensions in use, the vector included. Four slots are enough because crop()
    // admits at most three axes.
    int n = 0;
    int64_t extents[4] = {};
    // The box is half open: lo is the first index taken, hi the one after the last.
    int64_t lo[4] = {};
    int64_t hi[4] = {};
};

// Turns the inclusive node box into a half-open block. For 3-vectors on a 10 by 8 grid with min
// {2, 1} and max {5, 4}, extents are {3, 10, 8}, lo is {0, 2, 1} and hi is {3, 6, 5}.
Block block(int ndim, const int64_t* dims, const int* min, const int* max, int veclen) {
    Block b;
    b.n = ndim + 1;
    b.extents[0] = b.hi[0] = veclen;
    for (int a = 0; a < ndim; ++a) {
        b.extents[a + 1] = dims[a];
        b.lo[a + 1] = min[a];
        b.hi[a + 1] = static_cast<int64_t>(max[a]) + 1;
    }
    return b;
}

// The output's points of a uniform crop: the box's corners on the axes, the input's beyond.
int unif_points(const float* in, int ndim, int nspace, const int64_t* dims, const int* min,
                const int* max, float* out) {
    // The input holds two points of nspace floats each, the first corner and then the opposite
    // one.
    const float* p = in;
    const float* q = in + nspace;
    for (int a = 0; a < nspace; ++a) {
        if (a >= ndim) {
            out[a] = p[a];
            out[nspace + a] = q[a];
            continue;
        }
        // Number of cells along the axis. It cannot be 0, since crop() has already required 0 <=
        // min < max <= dims - 1. For corners 0 and 10 with 11 nodes, min 2 and max 5, the new
        // corners are 20 / 10 = 2 and 50 / 10 = 5.
        const double span = static_cast<double>(dims[a] - 1);
        // The product is formed in float, and only the division and sum run in double; reordering
        // this can change the last bits of the corners.
        const float lo = (q[a] - p[a]) * static_cast<float>(min[a]);
        const float hi = (q[a] - p[a]) * static_cast<float>(max[a]);
        out[a] = static_cast<float>(lo / span + p[a]);
        out[nspace + a] = static_cast<float>(hi / span + p[a]);
    }
    return 1;
}

// The output's point lists of a rectilinear crop: every point of axis k holds its own grid
// line on axis k and the box's first corner on the other axes; a component beyond the axes is
// the point's own.
void rect_points(const float* in, int ndim, int nspace, const int64_t* dims, const int* min,
                 const int* max, float* out) {
    // Index of each axis's first point in the input, where the axes' lists follow one another:
    // dims {4, 3, 2} give {0, 4, 7}.
    std::vector<int64_t> in_first(static_cast<size_t>(ndim), 0);
    for (int a = 1; a < ndim; ++a) in_first[a] = in_first[a - 1] + dims[a - 1];
    // Runs on across the axes, so the output lists are packed one after another in the same way.
    int64_t at = 0;
    for (int k = 0; k < ndim; ++k) {
        for (int64_t h = 0; h <= max[k] - min[k]; ++h, ++at) {
            const int64_t own = in_first[k] + min[k] + h;
            for (int i = 0; i < nspace; ++i) {
                // With dims {4, 3} and min {1, 1}, the first output point of axis 0 takes its x
                // from input point 1 and its y from point 4 + 1 = 5, the box's first line on axis
                // 1.
                const int64_t from = i >= ndim ? own : i == k ? own : in_first[i] + min[i];
                out[at * nspace + i] = in[from * nspace + i];
            }
        }
    }
}

int crop(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out, Kind kind) {
    kt_modules::EmptyUnlessKept guard(out);
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(in, dims.out(), &ndim) != 1 || !dims)
        return fail(kRoutine, "Error getting dims");
    // The limit of three axes is what lets out_dims and the arrays in Block have a fixed size.
    if (FLDget_ndim(in, &ndim) != 1 || ndim < 1 || ndim > 3)
        return fail(kRoutine, "Error getting ndim");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1 || nspace < 1)
        return fail(kRoutine, "Error getting nspace");
    // Longer lists are accepted, and the values past the last axis are ignored.
    if (!min || !max || nmin < ndim || nmax < ndim) {
        ERRverror(kRoutine, ERR_ERROR, "min and max need %d values each, crop is not performed",
                  ndim);
        return 0;
    }
    for (int a = 0; a < ndim; ++a) {
        if (min[a] < 0) {
            ERRverror(kRoutine, ERR_WARNING, "invalid min value %d, 0 assumed", min[a]);
            min[a] = 0;
        }
        // The bounds are ints, so the last index is capped to the int range before it is compared.
        const int last = static_cast<int>(std::min<int64_t>(dims.get()[a] - 1, INT32_MAX));
        if (max[a] > last) {
            ERRverror(kRoutine, ERR_WARNING, "invalid max value %d, %d assumed", max[a], last);
            max[a] = last;
        }
        // Tested after the corrections, so it also catches a box wholly outside the mesh. On 10
        // nodes, min 9 and max 12 become 9 and 9 and are refused; a negative max fails too, since
        // min is at least 0 by now.
        if (min[a] >= max[a])
            return fail(kRoutine, "invalid parameters: min >= max, crop is not performed");
    }

    ArrBlock<float> geometry;
    int64_t size = 0;
    int64_t want = 0;
    if (kind == Kind::coords) {
        // For explicit coordinates the array is only tested for presence; the box's values are
        // read from the field by FLDget_sub_coord below.
        if (FLDget_coord(in, geometry.out(), &size, OM_GET_ARRAY_RD) != 1 || !geometry)
            return fail(kRoutine, "cannot get coordinates ");
    } else {
        // A uniform mesh has two corner points and a rectilinear one has the sum of its dims: {4,
        // 3, 2} in 3-space needs 9 points, or 27 floats.
        int64_t npoints = 2;
        if (kind == Kind::rectilinear) {
            npoints = 0;
            for (int a = 0; a < ndim; ++a) npoints += dims.get()[a];
        }
        want = npoints * nspace;
        if (FLDget_points(in, geometry.out(), &size, OM_GET_ARRAY_RD) != 1 || !geometry ||
            size < want)
            return fail(kRoutine, "Error getting points");
    }

    int64_t out_dims[3] = {};
    // The sum of the box's dims, not their product; only the rectilinear point list is sized by
    // it.
    int64_t out_npoints = 0;
    for (int a = 0; a < ndim; ++a) {
        // Both ends belong to the box, so min 2 and max 5 give 4 nodes.
        out_dims[a] = static_cast<int64_t>(max[a]) - min[a] + 1;
        out_npoints += out_dims[a];
    }
    // The output's shape and space are set before its arrays are requested for writing; the sizes
    // those arrays come back with are checked against this shape.
    if (FLDset_ndim(out, ndim) != 1) return fail(kRoutine, "Error setting ndim");
    if (FLDset_dims(out, out_dims) != 1) return fail(kRoutine, "Error setting dims");
    if (kt_modules::copy_coord_units(in, out, kRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kRoutine, "Error setting nspace");

    if (kind == Kind::coords) {
        ArrBlock<float> coords;
        if (FLDget_coord(out, coords.out(), &size, OM_GET_ARRAY_WR) != 1 || !coords ||
            size <
                out_dims[0] * (ndim > 1 ? out_dims[1] : 1) * (ndim > 2 ? out_dims[2] : 1) * nspace)
            return fail(kRoutine, "Error setting coordinate array");
        // The nspace coordinates of a node act as its vector here, so coordinates and node data
        // share the same block layout.
        const Block b = block(ndim, dims.get(), min, max, nspace);
        if (FLDget_sub_coord(in, b.n, b.extents, b.lo, b.hi, coords.get()) != 1)
            return fail(kRoutine, "Error getting sub coordinate array");
    } else {
        const int npoints = kind == Kind::uniform ? 2 : static_cast<int>(out_npoints);
        // Starts at a count no mesh can have; the output's count is written only if it cannot be
        // read or differs.
        int have = -1;
        if ((FLDget_npoints(out, &have) != 1 || have != npoints) &&
            FLDset_npoints(out, npoints) != 1)
            return fail(kRoutine, "Error setting npoints");
        ArrBlock<float> points;
        if (FLDget_points(out, points.out(), &size, OM_GET_ARRAY_WR) != 1 || !points ||
            size < static_cast<int64_t>(npoints) * nspace)
            return fail(kRoutine, "Error getting points");
        if (kind == Kind::uniform)
            unif_points(geometry.get(), ndim, nspace, dims.get(), min, max, points.get());
        else
            rect_points(geometry.get(), ndim, nspace, dims.get(), min, max, points.get());
    }
    geometry.reset();

    if (kt_modules::stop_requested(50)) return fail(kRoutine, "crop is not performed");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return fail(kRoutine, "Error getting ncomp");
    if (FLDset_node_data_ncomp(out, ncomp) != 1) return fail(kRoutine, "Error setting nnode_data");
    for (int c = 0; c < ncomp; ++c) {
        // The block is rebuilt for each component because the vector length may differ. The values
        // come straight from the input field, not through v.in.
        auto fill = [&](const kt_modules::CompValues& v) {
            const Block b = block(ndim, dims.get(), min, max, v.veclen);
            if (FLDget_sub_node_data(in, c, v.type, b.n, b.extents, b.lo, b.hi, v.out) != 1)
                return fail(kRoutine, "cannot get node data");
            return 1;
        };
        if (kt_modules::carry_node_comp(in, c, out, c, kRoutine, fill) != 1) return 0;
    }
    kt_modules::stop_requested(100);
    guard.keep();
    return 1;
}

// The update methods share all but the kernel.
int update(OMobj_id obj, Kind kind) {
    const kt::om::Params p(obj);
    const ArrBlock<const int> min = p.get_array<int>("min");
    const ArrBlock<const int> max = p.get_array<int>("max");
    // Both bounds are required; without them the output is emptied and crop() is not called.
    if (!min || !max) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    // The corrections are this run's own; the parameters keep what the user set.
    std::vector<int> lo(min.get(), min.get() + min.size());
    std::vector<int> hi(max.get(), max.get() + max.size());
    return crop(p.find("in"), static_cast<int>(lo.size()), lo.data(), static_cast<int>(hi.size()),
                hi.data(), p.find("out"), kind) == 1
               ? 1
               : 0;
}

}  // namespace crop_detail

// Out-of-range bounds are corrected in the caller's own min and max arrays, here and in the two
// variants below; pass copies to keep the originals, as update() does.
int FUNCcrop(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out) {
    return crop_detail::crop(in, nmin, min, nmax, max, out, crop_detail::Kind::coords);
}
int FUNCcrop_unif(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out) {
    return crop_detail::crop(in, nmin, min, nmax, max, out, crop_detail::Kind::uniform);
}
int FUNCcrop_rect(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out) {
    return crop_detail::crop(in, nmin, min, nmax, max, out, crop_detail::Kind::rectilinear);
}

int DVcrop_update(OMobj_id obj, int, int) {
    return crop_detail::update(obj, crop_detail::Kind::coords);
}
int DVcrop_unif_update(OMobj_id obj, int, int) {
    return crop_detail::update(obj, crop_detail::Kind::uniform);
}
int DVcrop_rect_update(OMobj_id obj, int, int) {
    return crop_detail::update(obj, crop_detail::Kind::rectilinear);
}
