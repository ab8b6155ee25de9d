// The scattered-to-uniform module: the node data of any field, taken as a cloud of points,
// resampled onto a uniform grid by inverse-distance weighting, component by component. Grid
// nodes that no point reaches get the null value, and the component then says so.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/sctintrp.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/sct2unif.h"

namespace {

constexpr char kScatRoutine[] = "FUNCscat_to_unif";
constexpr char kScatUpdateRoutine[] = "DVscat_to_unif_update";

using kt_modules::fail;

// A grid the interpolation can fill → 1, or 0 after saying which value is out of range.
int scat_check_grid(int rndim, const int64_t* rdims, const float* min_xyz, const float* max_xyz,
                    const int* search_cube, int interp_order) {
    char text[160];
    if (rndim < 1 || rndim > 3) {
        std::snprintf(text, sizeof text, "rndim %d is not 1 to 3", rndim);
        return fail(kScatRoutine, text);
    }
    if (!rdims || !min_xyz || !max_xyz || !search_cube)
        return fail(kScatRoutine, "rdims, min_xyz, max_xyz and search_cube must hold rndim values");
    for (int a = 0; a < rndim; ++a) {
        if (rdims[a] < 2) {
            std::snprintf(text, sizeof text, "rdims: axis %d has %lld nodes, fewer than 2", a,
                          static_cast<long long>(rdims[a]));
            return fail(kScatRoutine, text);
        }
        if (search_cube[a] < 1) {
            std::snprintf(text, sizeof text, "search_cube: axis %d reaches %d nodes, fewer than 1",
                          a, search_cube[a]);
            return fail(kScatRoutine, text);
        }
        if (!std::isfinite(min_xyz[a]) || !std::isfinite(max_xyz[a])) {
            std::snprintf(text, sizeof text,
                          "min_xyz %g and max_xyz %g on axis %d: a bound is not a finite number",
                          static_cast<double>(min_xyz[a]), static_cast<double>(max_xyz[a]), a);
            return fail(kScatRoutine, text);
        }
        // Reversed bounds would pile every point onto the first node of the axis, and equal
        // ones put every node of the axis at one place, of which only the first is reached.
        if (max_xyz[a] < min_xyz[a]) {
            std::snprintf(text, sizeof text, "max_xyz is below min_xyz on axis %d", a);
            return fail(kScatRoutine, text);
        }
        if (max_xyz[a] == min_xyz[a]) {
            std::snprintf(text, sizeof text,
                          "min_xyz and max_xyz are both %g on axis %d: the grid has no extent there",
                          static_cast<double>(min_xyz[a]), a);
            return fail(kScatRoutine, text);
        }
    }
    if (interp_order < 0) {
        std::snprintf(text, sizeof text, "interp_order %d is negative", interp_order);
        return fail(kScatRoutine, text);
    }
    return 1;
}

// The points' values with the first value of every point that the input marks as null set to
// the module's null value, which is the one the interpolation skips and fills in: without it
// the input's nulls would be spread as data.
bool scat_mark_nulls(const kt_modules::CompValues& c, int64_t nnodes, const char* module_value,
                     ArrBlock<void>* marked) {
    const int64_t count = nnodes * c.veclen;
    if (!marked->alloc(c.type, count)) return false;
    DTYPEdispatch(c.type, nullptr, [&]<typename T>() {
        T input_null, module_null;
        std::memcpy(&input_null, c.null_value, sizeof(T));
        std::memcpy(&module_null, module_value, sizeof(T));
        const T* from = static_cast<const T*>(c.in);
        T* to = static_cast<T*>(marked->get());
        std::copy(from, from + count, to);
        for (int64_t i = 0; i < count; i += c.veclen)
            if (to[i] == input_null) to[i] = module_null;
    });
    return true;
}

// Whether this machine can hold the grid with the largest component of the input → 1, or 0
// after saying why: a grid refused only once the allocation failed would be left behind,
// nodes without data, for a view to spend forever drawing.
int scat_grid_fits(OMobj_id in, int rndim, const int64_t* rdims) {
    int64_t grid_nodes = 1;
    bool too_many = false;
    for (int a = 0; a < rndim; ++a)
        too_many |= __builtin_mul_overflow(grid_nodes, rdims[a], &grid_nodes);
    // Each component is summed in doubles, a weight and veclen values per node, beside the
    // values it is stored in (at most 8 bytes each).
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;
    int veclen = 1;
    for (int j = 0; j < ncomp; ++j) {
        int v = 0;
        if (FLDget_node_data_veclen(in, j, &v) == 1) veclen = std::max(veclen, v);
    }
    uint64_t bytes = 0;
    too_many =
        too_many ||
        __builtin_mul_overflow(static_cast<uint64_t>(grid_nodes),
                               (2 * static_cast<uint64_t>(veclen) + 1) * sizeof(double), &bytes) ||
        bytes > ARRmax_bytes();
    if (!too_many) return 1;
    double shown = 1;  // the count itself, where it does not fit an integer
    for (int a = 0; a < rndim; ++a) shown *= static_cast<double>(rdims[a]);
    char text[200];
    std::snprintf(text, sizeof text,
                  "rdims: a grid of %.4g nodes needs more memory than this machine has (%llu MB)",
                  shown, static_cast<unsigned long long>(ARRmax_bytes() >> 20));
    return fail(kScatRoutine, text);
}

}  // namespace

int FUNCmt_scat_to_unif(int nthreads, OMobj_id in, int rndim, const int64_t* rdims,
                        const float* min_xyz, const float* max_xyz, const int* search_cube,
                        int interp_order, int null_flag, double null_value, OMobj_id out) {
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(kScatRoutine, "Error setting nnode_data");
    // The grid has no node until it is known to be one the module can fill: a refused grid
    // leaves an empty output.
    {
        const int64_t none[3] = {0, 0, 0};
        int ndim = 0;
        if (FLDget_ndim(out, &ndim) == 1 && ndim >= 1 && ndim <= 3 && FLDset_dims(out, none) != 1)
            return fail(kScatRoutine, "Error setting dims");
    }
    if (scat_check_grid(rndim, rdims, min_xyz, max_xyz, search_cube, interp_order) != 1) return 0;
    if (scat_grid_fits(in, rndim, rdims) != 1) return 0;
    int ndim = 0;
    if (FLDget_ndim(out, &ndim) != 1 || ndim != rndim) {
        char text[128];
        std::snprintf(text, sizeof text, "the output grid has %d axes where rndim is %d", ndim,
                      rndim);
        return fail(kScatRoutine, text);
    }
    // The first rndim values of rdims, as every other array is read.
    if (FLDset_dims(out, rdims) != 1) return fail(kScatRoutine, "Error setting dims");

    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kScatRoutine, "cannot get nnodes");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kScatRoutine, "cannot get nspace");
    ArrBlock<float> xyz;
    if (nnodes > 0) {
        int64_t csize = 0;
        if (FLDget_coord(in, xyz.out(), &csize, OM_GET_ARRAY_RD) != 1 || !xyz ||
            csize < nnodes * nspace)
            return fail(kScatRoutine, "cannot get coordinates");
        if (nspace < rndim) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "the input has %d coordinates per node, fewer than the grid's %d axes",
                          nspace, rndim);
            return fail(kScatRoutine, text);
        }
    }
    {
        ArrBlock<float> corners;
        int64_t psize = 0;
        if (FLDget_points(out, corners.out(), &psize, OM_GET_ARRAY_WR) != 1 || !corners ||
            psize < 2 * rndim)
            return fail(kScatRoutine, "Error getting points");
        for (int a = 0; a < rndim; ++a) {
            corners[a] = min_xyz[a];
            corners[rndim + a] = max_xyz[a];
        }
    }

    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1)
        return fail(kScatRoutine, "Error getting nnode_data");
    if (FLDset_node_data_ncomp(out, ncomp) != 1)
        return fail(kScatRoutine, "Error setting nnode_data");

    for (int j = 0; j < ncomp; ++j) {
        // Each component starts from the module's own null setting, whatever the one before
        // it met: a component's nulls do not depend on its neighbours.
        int flag = 0;
        char value[8] = {};
        bool ran = false;
        auto fill = [&](const kt_modules::CompValues& c) {
            char module_value[8] = {};
            UTILdouble_to_type(module_value, null_flag ? null_value : 0.0, c.type);
            const char* use = module_value;
            if (c.null_flag) {
                flag = 1;
                if (!null_flag) use = c.null_value;
            }
            for (int b = 0; b < 8; ++b) value[b] = use[b];
            const void* points = c.in;
            ArrBlock<void> marked;
            if (c.null_flag && null_flag && nnodes > 0) {
                if (!scat_mark_nulls(c, nnodes, value, &marked))
                    return fail(kScatRoutine, "cannot allocate arrays");
                points = marked.get();
            }
            int cube[3] = {1, 1, 1};
            for (int a = 0; a < rndim; ++a) cube[a] = search_cube[a];
            int r = 0;
            {
                kt_modules::StatusRange range(100 * j / ncomp, 100 * (j + 1) / ncomp);
                r = nthreads > 1
                        ? UTILmt_scat_interp(nthreads, nnodes, nspace, xyz.get(), c.type, c.veclen,
                                             points, min_xyz, max_xyz, rndim, rdims, cube,
                                             interp_order, &flag, value, c.out)
                        : UTILscat_interp(nnodes, nspace, xyz.get(), c.type, c.veclen, points,
                                          min_xyz, max_xyz, rndim, rdims, cube, interp_order, &flag,
                                          value, c.out);
            }
            ran = r == 1;
            return r == 1 ? 1 : 0;
        };
        if (kt_modules::carry_node_comp(in, j, out, j, kScatRoutine, fill) != 1) {
            // A failed or stopped interpolation leaves no component half made.
            if (FLDset_node_data_ncomp(out, 0) != 1)
                return fail(kScatRoutine, "Error setting nnode_data");
            return 0;
        }
        if (!ran) continue;
        int type = OM_TYPE_UNSET;
        if (FLDget_node_data_type(out, j, &type) != 1)
            return fail(kScatRoutine, "cannot get null data");
        if (flag) {
            if (FLDset_node_null_data(out, j, value, type) != 1)
                return fail(kScatRoutine, "Error setting null value");
        } else if (FLDset_node_null_flag(out, j, 0) != 1) {
            return fail(kScatRoutine, "Error setting null flag");
        }
    }
    return 1;
}

int FUNCscat_to_unif(OMobj_id in, int rndim, const int64_t* rdims, const float* min_xyz,
                     const float* max_xyz, const int* search_cube, int interp_order, int null_flag,
                     double null_value, OMobj_id out) {
    return FUNCmt_scat_to_unif(1, in, rndim, rdims, min_xyz, max_xyz, search_cube, interp_order,
                               null_flag, null_value, out);
}

int kt_modules::scat_to_unif_update(OMobj_id obj, int nthreads) {
    const kt::om::Params p(obj);
    char text[128];
    for (const char* name : {"in", "out", "rndim", "rdims", "min_xyz", "max_xyz", "search_cube",
                             "interp_order", "null_value"}) {
        if (OMis_null_obj(p.find(name))) {
            std::snprintf(text, sizeof text, "Error getting subobject id for %s", name);
            return fail(kScatUpdateRoutine, text);
        }
    }
    const OMobj_id out = p.find("out");
    const auto rndim = p.get<int>("rndim");
    const ArrBlock<const int64_t> rdims = p.get_array<int64_t>("rdims");
    const ArrBlock<const float> min_xyz = p.get_array<float>("min_xyz");
    const ArrBlock<const float> max_xyz = p.get_array<float>("max_xyz");
    const ArrBlock<const int> search_cube = p.get_array<int>("search_cube");
    const auto interp_order = p.get<int>("interp_order");
    // Each array is read as its first rndim values: a shorter one has no value for the grid.
    // An rndim the grid cannot have is the worker's to refuse.
    const int64_t need = rndim && *rndim >= 1 && *rndim <= 3 ? *rndim : 0;
    const char* missing = !rndim                      ? "ndim"
                          : rdims.size() < need       ? "dims"
                          : min_xyz.size() < need     ? "min_xyz"
                          : max_xyz.size() < need     ? "max_xyz"
                          : search_cube.size() < need ? "search_cube"
                          : !interp_order             ? "interp_order"
                                                      : nullptr;
    if (missing) {
        // The last run's components no longer match the parameters.
        FLDset_node_data_ncomp(out, 0);
        std::snprintf(text, sizeof text, "Error getting subobject value for %s", missing);
        return fail(kScatUpdateRoutine, text);
    }
    const auto null_value = p.get<double>("null_value");
    return FUNCmt_scat_to_unif(nthreads, p.find("in"), *rndim, rdims.get(), min_xyz.get(),
                               max_xyz.get(), search_cube.get(), *interp_order, null_value ? 1 : 0,
                               null_value.value_or(0.0), out) != 0
               ? 1
               : 0;
}

int DVscat_to_unif_update(OMobj_id obj, int, int) {
    return kt_modules::scat_to_unif_update(obj, 1);
}
