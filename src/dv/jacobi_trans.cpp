// Vectors of a curvilinear structured grid expressed along its index directions, on a uniform
// field of the same dims. The output is written only after everything has been read.
#include <algorithm>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/dv/field_tools.h"
#include "src/kernels/stress_tensor.h"

namespace {

constexpr int kJacobiFlags = 96;

// Returns 0 so that a caller can report and leave in one statement; 0 is the module's failure
// result.
int jacobi_fail(const char* text) {
    ERRverror("", kJacobiFlags, "%s", text);
    return 0;
}

}  // namespace

// Checks coordinates, dims and vectors in turn, lets jacobian_transform fill a block of its own,
// then hands that block and the corner points to the output field. The early returns before the
// first FLDset call leave "fld_out" as it was.
int JacobiTransVec_comp_func(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    const OMobj_id in = p.object("fld_in");
    if (OMis_null_obj(in))
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't get fld_in_id\n");
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || nnodes < 0)
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't get fld_in_nnodes\n");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1)
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't get fld_in_nnspace\n");
    ArrBlock<float> coords;
    int64_t csize = 0;
    // Coordinates are taken as the field stores them, nspace per node.
    if (FLDget_coord(in, coords.out(), &csize, OM_GET_ARRAY_RD) != 1 || nspace < 1 || nspace > 3 ||
        csize < nnodes * nspace || (!coords && nnodes > 0))
        return jacobi_fail(
            "KTDVJacobiTransVec_comp_func error: Can't get in_fld_coord, in_fld_size\n");

    // This range stands when the coordinates group is missing or its extent cannot be read:
    // neither ends the run, since the range only scales the output box and never enters the
    // vectors.
    double min = 0, max = 1;
    const OMobj_id cgroup = OMfind_subobj(in, OMstr_to_name("coordinates"), 0);
    if (OMis_null_obj(cgroup)) {
        ERRverror("", kJacobiFlags,
                  "KTDVJacobiTransVec_comp_func error: Can't get coordinates ID\n");
    } else {
        // The smallest and largest of all the coordinates, as stored or else computed.
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        if (FLDget_coord_extent(in, lo, hi) == 1 && nspace >= 1 && nspace <= 3) {
            // One range for all axes together: extents of 0 to 2 in x and -1 to 5 in y give min -1
            // and max 5, a span of 6.
            min = *std::min_element(lo, lo + nspace);
            max = *std::max_element(hi, hi + nspace);
        }
    }

    ArrBlock<int64_t> dims_in;
    int ndim = 0;
    if (FLDget_dims(in, dims_in.out(), &ndim) != 1 || !dims_in || ndim < 1)
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't get fld_in_dims\n");
    // Missing axes count as one node, so a two-dimensional grid is handled as a single layer of a
    // three-dimensional one.
    const int64_t dims[3] = {dims_in[0], ndim > 1 ? dims_in[1] : 1, ndim > 2 ? dims_in[2] : 1};
    // Without two nodes along i and j there is no frame to carry a vector into.
    if (ndim > 3 || dims[0] < 2 || dims[1] < 2 || dims[2] < 1 ||
        dims[0] * dims[1] * dims[2] != nnodes) {
        ERRverror("", kJacobiFlags,
                  "KTDVJacobiTransVec_comp_func error: the grid of %d dims (%lld x %lld x %lld) "
                  "needs two or three dims of at least 2 nodes along i and j, and as many nodes "
                  "as its %lld coordinates\n",
                  ndim, static_cast<long long>(dims[0]), static_cast<long long>(dims[1]),
                  static_cast<long long>(dims[2]), static_cast<long long>(nnodes));
        return 0;
    }

    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1 || ncomp != 1) {
        ERRverror("", kJacobiFlags, "fld_in_ncomp=%d. input ncomp must be 1 (veclen 3)\n", ncomp);
        return 0;
    }
    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1 || veclen != 3) return 0;
    ArrBlock<float> vectors;
    int64_t vsize = 0;
    // The size counts single values, three to a node. The kernel below receives bare pointers and
    // dims but no lengths, so this test and those on the coordinates and the dims are what keep
    // its reads inside the arrays.
    if (FLDget_node_data_n(in, 0, vectors.out(), &vsize, OM_GET_ARRAY_RD) != 1 ||
        vsize < 3 * nnodes || !vectors)
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't get fld_in_node_data\n");

    ArrBlock<float> result, points;
    const int out_ndim = ndim;
    if (!result.alloc(3 * nnodes) || !points.alloc(2 * out_ndim))
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: out of memory\n");
    jacobian_transform(coords.get(), nspace, result.get(), vectors.get(), 3, dims);
    const int64_t longest = *std::max_element(dims_in.get(), dims_in.get() + ndim);
    // The second half of points is the far corner of the uniform box. The longest axis gets the
    // whole span and the others their share by node count: dims 40 x 20 x 10 with a span of 2 give
    // 2, 1 and 0.5.
    for (int a = 0; a < out_ndim; ++a)
        points[out_ndim + a] = static_cast<float>(static_cast<double>(dims_in[a]) * (max - min) /
                                                  static_cast<double>(longest));

    const OMobj_id out = p.find("fld_out");
    if (OMis_null_obj(out))
        return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't get fld_out_id\n");
    // Each later step runs only while ok holds, so after a failure no further block is released
    // and the field gets no more settings.
    int ok = FLDset_ndim(out, out_ndim) == 1 && FLDset_dims(out, dims_in.get()) == 1 &&
             FLDset_nspace(out, out_ndim) == 1;
    // The sizes are read before the release calls because the order in which a call's arguments
    // are evaluated is not fixed.
    const int64_t np = points.size(), nr = result.size();
    ok = ok && FLDset_points(out, points.release(), np, OM_SET_ARRAY_FREE) == 1;
    ok = ok && FLDset_node_data_ncomp(out, 1) == 1 && FLDset_node_data_veclen(out, 0, 3) == 1 &&
         FLDset_node_data(out, 0, result.release(), DTYPE_FLOAT, nr, OM_SET_ARRAY_FREE) == 1;
    if (!ok) return jacobi_fail("KTDVJacobiTransVec_comp_func error: Can't set fld_out\n");
    return 1;
}
