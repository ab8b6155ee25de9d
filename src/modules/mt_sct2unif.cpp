// Scattered data onto a uniform grid on several threads: the grid is cut into slabs of node
// layers along its last axis, and every slab takes all points in input order but adds only to
// its own nodes, so no two threads write one node and each node gets the sums of one thread.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/sctintrp.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/mt_util.h"
#include "src/modules/sct2unif.h"

namespace {

constexpr char kMtScatRoutine[] = "UTILmt_scat_interp";
constexpr int kMtScatMaxThreads = 128;
// Slabs per thread: a thread that ends its slab early takes another, and a stop asked for while
// the threads run ends the loop at the next slab rather than after the last.
constexpr int kMtScatSlabsPerThread = 4;
// Points per chunk of the pass that notes how far each point reaches.
constexpr int64_t kMtScatPointChunk = 16384;

}  // namespace

int UTILmt_scat_interp(int nthreads, int64_t nnodes, int32_t nspace, const float* coords,
                       int32_t type, int32_t veclen, const void* values, const float* min_xyz,
                       const float* max_xyz, int32_t ndim, const int64_t* dims,
                       int32_t* search_cube, int32_t interp_order, int32_t* null_flag,
                       const void* null_value, void* output) {
    kt_kernels::ScatSlabs slabs;
    if (slabs.prepare(nnodes, nspace, coords, type, veclen, values, min_xyz, max_xyz, ndim, dims,
                      search_cube, interp_order, *null_flag, null_value, output) != 1)
        return 0;
    const int64_t nlayers = slabs.nlayers();
    // Every thread gets at least one layer.
    const int threads = static_cast<int>(std::clamp<int64_t>(nthreads, 1, nlayers));
    const int nslabs =
        static_cast<int>(std::min<int64_t>(nlayers, int64_t{threads} * kMtScatSlabsPerThread));
    std::vector<int64_t> first;
    std::vector<char> unreached;
    try {
        first.resize(static_cast<size_t>(nslabs) + 1);
        unreached.assign(static_cast<size_t>(nslabs), 0);
    } catch (const std::bad_alloc&) {
        ERRerror(kMtScatRoutine, 0, ERR_ERROR, "cannot allocate arrays");
        return 0;
    }
    MTUTILpartition(nslabs, nlayers, first.data() + 1);
    first[0] = 0;
    for (int k = 0; k < nslabs; ++k) first[k + 1] += first[k];

    kt::ForOptions options;
    options.max_workers = threads;
    options.grain = kMtScatPointChunk;
    options.check_every = kMtScatPointChunk;
    if (kt::parallel_for(0, slabs.npoints(), options, [&](int64_t p0, int64_t p1, int) {
            slabs.reach_points(p0, p1);
        }) != kt::ForResult::kDone)
        return 0;
    options.grain = 1;
    options.check_every = 1;
    if (kt::parallel_for(0, nslabs, options, [&](int64_t s0, int64_t s1, int) {
            for (int64_t s = s0; s < s1; ++s)
                unreached[static_cast<size_t>(s)] =
                    slabs.layers(first[static_cast<size_t>(s)], first[static_cast<size_t>(s) + 1]);
        }) != kt::ForResult::kDone)
        return 0;
    if (*null_flag == 0 && std::find(unreached.begin(), unreached.end(), 1) != unreached.end())
        *null_flag = 1;
    return 1;
}

int DVmt_scat_to_unif_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (OMis_null_obj(p.find("nthreads")))
        return kt_modules::fail("DVscat_to_unif_update", "Error getting subobject id for nthreads");
    // Unset or 0: as many threads as loops run on.
    int nthreads = p.get("nthreads", 0);
    if (nthreads == 0) nthreads = kt::thread_count();
    if (nthreads < 1 || nthreads > kMtScatMaxThreads) {
        // The last run's components no longer match the parameters.
        FLDset_node_data_ncomp(p.find("out"), 0);
        return kt_modules::fail("FUNCscat_to_unif",
                                "ERROR mt_scat2unif: Invalid value of nthreads");
    }
    return kt_modules::scat_to_unif_update(obj, nthreads);
}
