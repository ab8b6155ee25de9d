// An example plug-in filter: the output takes the input's nodes and every node-data component
// scaled to 0 .. 1 over its own range (a constant component becomes 0), as floats.
//
// Build a filter of your own the same way: a shared library with KTuser_function (and
// KTuser_function_name for the filter list), placed in the functions folder. It reads the ids
// from KTget_sdk_object and works through the field calls, which the program provides.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "src/params/plugin_sdk.h"

namespace {

// The input's nodes: the corner or axis points of a uniform or rectilinear grid, else every
// node's coordinates.
bool copy_nodes(OMobj_id in, OMobj_id out) {
    int grid = -1;
    float* xyz = nullptr;
    int64_t size = 0;
    if (FLDget_grid_type(in, &grid) == 1 && grid != 0) {
        if (FLDget_points(in, &xyz, &size, OM_GET_ARRAY_RD) != 1 || !xyz) return false;
        const bool ok = FLDset_points(out, xyz, size, OM_SET_ARRAY_COPY) == 1;
        ARRfree(xyz);
        return ok;
    }
    if (FLDget_coord(in, &xyz, &size, OM_GET_ARRAY_RD) != 1 || !xyz) return false;
    const bool ok = FLDset_coord(out, xyz, size, OM_SET_ARRAY_COPY) == 1;
    ARRfree(xyz);
    return ok;
}

bool normalise(OMobj_id in, OMobj_id out, int comp) {
    float* v = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_n(in, comp, &v, &n, OM_GET_ARRAY_RD) != 1 || !v) return false;
    float lo = n > 0 ? v[0] : 0.0f, hi = lo;
    for (int64_t i = 0; i < n; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    auto* scaled = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, n > 0 ? n : 1, nullptr));
    if (!scaled) {
        ARRfree(v);
        return false;
    }
    const float span = hi - lo;
    for (int64_t i = 0; i < n; ++i) scaled[i] = span > 0 ? (v[i] - lo) / span : 0.0f;
    ARRfree(v);
    return FLDset_node_data(out, comp, scaled, DTYPE_FLOAT, n, OM_SET_ARRAY_FREE) == 1;
}

}  // namespace

extern "C" void KTuser_function_name(char* name) {
    std::strcpy(name, "Normalise 0-1");
}

extern "C" int KTuser_function() {
    const KTsdk_object* sdk = KTget_sdk_object();
    if (!sdk) return 0;
    if (!copy_nodes(sdk->in, sdk->out)) return 0;
    int ncomp = 0;
    if (FLDget_node_data_ncomp(sdk->in, &ncomp) != 1) ncomp = 0;
    for (int c = 0; c < ncomp; ++c)
        if (!normalise(sdk->in, sdk->out, c)) return 0;
    return 1;
}
