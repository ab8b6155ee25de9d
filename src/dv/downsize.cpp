// Structured fields reduced by a factor per axis: every output node copies the values of the
// nearest input node, for the coordinates per node, the two corners of a uniform field (kept,
// so the box stays) or the point lists of a rectilinear one.
#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/dv/field_tools.h"
#include "src/kernels/array_ops.h"

namespace {

constexpr const char* kDownsizeRoutine = "downsize";

// The returned 0 also serves as false in the helpers that return bool.
int downsize_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int downsize_fail(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror(kDownsizeRoutine, ERR_ERROR, format, ap);
    va_end(ap);
    return 0;
}

// The kind decides how many floats the mesh holds: one point per node for coords, two corner
// points for uniform, and for rectilinear one list per axis, as long as that axis has nodes. Each
// point has nspace values.
enum class DownsizeGeometry { coords, uniform, rectilinear };

// Filled by read_shape and only read afterwards, so mesh and node data are reduced with the same
// dims. Axes beyond ndim keep the size 1.
struct DownsizeShape {
    int ndim = 0;
    int nspace = 0;
    int64_t dims[3] = {1, 1, 1};
    int64_t out_dims[3] = {1, 1, 1};
    int64_t nnodes = 1;
    int64_t out_nnodes = 1;
};

// Reads dims, ndim and nspace and checks the factors → false after a report.
bool read_shape(OMobj_id in, const float* factor, int64_t nfactor, DownsizeShape* s) {
    ArrBlock<int64_t> dims;
    int ndim_of_dims = 0;
    if (FLDget_dims(in, dims.out(), &ndim_of_dims) != 1 || !dims)
        return downsize_fail("Error getting dims");
    if (FLDget_ndim(in, &s->ndim) != 1) return downsize_fail("Error getting ndim");
    if (FLDget_nspace(in, &s->nspace) != 1) return downsize_fail("Error getting nspace");
    // The upper limit of 3 protects the fixed arrays of the shape, and ndim_of_dims must cover
    // ndim because dims is indexed up to it below.
    if (s->ndim < 1 || s->ndim > 3 || ndim_of_dims < s->ndim || s->nspace < 1)
        return downsize_fail("a field of %d dims and %d coordinates per node cannot be downsized",
                             s->ndim, s->nspace);
    // Each axis needs its own factor: a shorter list would be read past its end.
    if (nfactor < s->ndim)
        return downsize_fail("%lld factors for %d dims, downsize is not performed",
                             static_cast<long long>(nfactor), s->ndim);
    for (int a = 0; a < s->ndim; ++a) {
        s->dims[a] = dims[a];
        // The comparisons are negated so that a nan factor fails them too. A factor between 0 and
        // 1 passes and gives more nodes than the input has.
        if (!(factor[a] > 0) || !(factor[a] < static_cast<float>(dims[a])))
            return downsize_fail("invalid factor value %f, downsize is not performed", factor[a]);
        // The quotient is cut to a whole number and held at 2 or more, so that every axis keeps a
        // segment. Ten nodes with factor 3 give 3; with factor 8 they give 1, raised to 2.
        const int64_t n = static_cast<int64_t>(std::trunc(static_cast<float>(dims[a]) / factor[a]));
        s->out_dims[a] = n < 2 ? 2 : n;
        s->nnodes *= s->dims[a];
        s->out_nnodes *= s->out_dims[a];
    }
    return true;
}

// Reads and measures the input mesh before it changes the output, so a mesh that is too short
// leaves the output as it was. The output's dims and nspace are then set ahead of the array that
// depends on them.
bool write_geometry(OMobj_id in, OMobj_id out, DownsizeGeometry kind, const DownsizeShape& s) {
    ArrBlock<float> src;
    int64_t size = 0;
    const int64_t ns = s.nspace;
    int64_t need = 0, out_count = 0;
    if (kind == DownsizeGeometry::coords) {
        if (FLDget_coord(in, src.out(), &size, OM_GET_ARRAY_RD) != 1 || !src)
            return downsize_fail("cannot get coordinates ");
        need = s.nnodes * ns;
        out_count = s.out_nnodes * ns;
    } else {
        if (FLDget_points(in, src.out(), &size, OM_GET_ARRAY_RD) != 1 || !src)
            return downsize_fail("Error getting points");
        if (kind == DownsizeGeometry::uniform) {
            need = out_count = 2 * ns;
        } else {
            // The axis lists lie one after another, so their lengths add up instead of
            // multiplying. Dims 10 x 5 reduced to 3 x 2 with nspace 2 need 30 values and give 10.
            for (int a = 0; a < s.ndim; ++a) {
                need += s.dims[a] * ns;
                out_count += s.out_dims[a] * ns;
            }
        }
    }
    if (size < need)
        return downsize_fail("the geometry holds %lld values, not the %lld of its dims",
                             static_cast<long long>(size), static_cast<long long>(need));

    if (FLDset_ndim(out, s.ndim) != 1) return downsize_fail("Error setting ndim");
    if (FLDset_dims(out, s.out_dims) != 1) return downsize_fail("Error setting dims");
    char units[1024] = "";
    // Units that cannot be read are simply left out; only a failure to write them ends the update.
    if (FLDget_coord_units(in, units, sizeof units) == 1 && FLDset_coord_units(out, units) != 1)
        return downsize_fail("Error setting units");
    if (FLDset_nspace(out, s.nspace) != 1) return downsize_fail("Error setting nspace");

    ArrBlock<float> dst;
    if (!dst.alloc(out_count)) return downsize_fail("Error setting coordinate array");
    if (kind == DownsizeGeometry::coords) {
        if (UTILresample(s.ndim, s.dims, s.out_dims, s.nspace, DTYPE_FLOAT, src.get(), dst.get()) !=
            1)
            return downsize_fail("Error resampling coordinates");
        // The size is taken in a statement of its own because the order in which call arguments
        // are evaluated is unspecified, and release() might otherwise run first.
        const int64_t n = dst.size();
        if (FLDset_coord(out, dst.release(), n, OM_SET_ARRAY_FREE) != 1)
            return downsize_fail("Error setting coordinate array");
        return true;
    }
    if (kind == DownsizeGeometry::uniform) {
        for (int64_t i = 0; i < out_count; ++i) dst[i] = src[i];
    } else {
        // Each axis is resampled as a one-dimensional field whose values are points of nspace
        // floats. In the 10 x 5 to 3 x 2 case above, the second list is read from offset 20 and
        // written at offset 6.
        int64_t from = 0, to = 0;
        for (int a = 0; a < s.ndim; ++a) {
            if (UTILresample(1, &s.dims[a], &s.out_dims[a], s.nspace, DTYPE_FLOAT, src.get() + from,
                             dst.get() + to) != 1)
                return downsize_fail("Error resampling coordinates");
            from += s.dims[a] * ns;
            to += s.out_dims[a] * ns;
        }
    }
    // Uniform and rectilinear meshes may derive their point count from their dims.
    int npoints = -1;
    // This is 2 for a uniform mesh and the sum of the reduced dims for a rectilinear one, 5 for 3
    // x 2. The count is written only when the output does not already report it.
    const int want = static_cast<int>(out_count / ns);
    if ((FLDget_npoints(out, &npoints) != 1 || npoints != want) && FLDset_npoints(out, want) != 1)
        return downsize_fail("Error setting npoints");
    const int64_t n = dst.size();
    if (FLDset_points(out, dst.release(), n, OM_SET_ARRAY_FREE) != 1)
        return downsize_fail("Error getting points");
    return true;
}

// Handles one component at a time: its description first, then its resampled values, then its null
// value. A failure returns at once and leaves the components already written in place.
bool write_node_data(OMobj_id in, OMobj_id out, const DownsizeShape& s) {
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return downsize_fail("Error getting ncomp");
    if (FLDset_node_data_ncomp(out, ncomp) != 1) return downsize_fail("Error setting nnode_data");
    for (int i = 0; i < ncomp; ++i) {
        char units[1024] = "", label[1024] = "";
        // A missing label or unit becomes an empty string and is no reason to stop.
        if (FLDget_node_data_units(in, i, units, sizeof units) != 1) units[0] = '\0';
        if (FLDget_node_data_label(in, i, label, sizeof label) != 1) label[0] = '\0';
        int veclen = 0;
        if (FLDget_node_data_veclen(in, i, &veclen) != 1 || veclen < 1)
            return downsize_fail("Error getting veclen");
        if (FLDset_node_data_comp(out, i, veclen, label, units) != 1)
            return downsize_fail("Error setting node component");
        int id = 0;
        if (FLDget_node_data_id(in, i, &id) == 1) FLDset_node_data_id(out, i, id);
        // The range is copied from the input, not computed from the reduced values, so the output
        // keeps the input's minimum and maximum even when the nodes holding them are dropped.
        if (FLDcopy_node_minmax(in, out, i, i) != 1 || FLDcopy_node_minmax_vec(in, out, i, i) != 1)
            return downsize_fail("Error copying node minmax");
        int type = -1;
        if (FLDget_node_data_type(in, i, &type) != 1 || type < DTYPE_CHAR || type > DTYPE_LONG)
            return downsize_fail("cannot get the data type of node data component %d", i);
        ArrBlock<void> src;
        int64_t size = 0;
        int got = type;
        // The resampling trusts type and dims, so an array of another type or with fewer than
        // nnodes * veclen values must be refused here.
        if (FLDget_node_data(in, i, &got, src.out(), &size, OM_GET_ARRAY_RD) != 1 || !src ||
            got != type || size < s.nnodes * veclen)
            return downsize_fail("Error getting node data");
        ArrBlock<void> dst;
        if (!dst.alloc(type, s.out_nnodes * veclen))
            return downsize_fail("Error setting node data");
        if (UTILresample(s.ndim, s.dims, s.out_dims, veclen, type, src.get(), dst.get()) != 1)
            return downsize_fail("Error resampling data");
        const int64_t n = s.out_nnodes * veclen;
        if (FLDset_node_data(out, i, dst.release(), type, n, OM_SET_ARRAY_FREE) != 1)
            return downsize_fail("Error setting node data");
        int flag = 0;
        // Holds the raw bytes of a value of the component's type; they are handed on with that
        // type and never converted.
        char null_value[8] = {};
        if (FLDget_node_null_data(in, i, &flag, null_value) != 1)
            return downsize_fail("cannot get null data");
        if (flag) {
            if (FLDset_node_null_data(out, i, null_value, type) != 1)
                return downsize_fail("Error setting null value");
        } else if (FLDset_node_null_flag(out, i, 0) != 1) {
            return downsize_fail("Error setting null flag");
        }
    }
    return true;
}

// The shape is checked before the output is touched, and the mesh is written before the node data.
// Without a "factor" the result is 0 and no report is made here.
int downsize(OMobj_id module, DownsizeGeometry kind) {
    const kt::om::Params p(module);
    const ArrBlock<const float> factor = p.get_array<float>("factor");
    if (!factor) return 0;
    const OMobj_id in = p.object("in");
    const OMobj_id out = p.find("out");
    DownsizeShape s;
    if (!read_shape(in, factor.get(), factor.size(), &s)) return 0;
    if (!write_geometry(in, out, kind, s)) return 0;
    return write_node_data(in, out, s) ? 1 : 0;
}

}  // namespace

int KTDVdownsize_update(OMobj_id module, int, int) {
    return downsize(module, DownsizeGeometry::coords);
}

int KTDVdownsize_unif_update(OMobj_id module, int, int) {
    return downsize(module, DownsizeGeometry::uniform);
}

int KTDVdownsize_rect_update(OMobj_id module, int, int) {
    return downsize(module, DownsizeGeometry::rectilinear);
}
