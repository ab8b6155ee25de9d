// A plug-in filter of the filter module's tests: the output's nodes are the input's and its
// first node-data component holds twice the input's values.
#include <cstdint>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "src/params/plugin_sdk.h"

extern "C" int KTuser_function() {
    const KTsdk_object* sdk = KTget_sdk_object();
    if (!sdk) return 0;
    float* xyz = nullptr;
    int64_t size = 0;
    if (FLDget_coord(sdk->in, &xyz, &size, OM_GET_ARRAY_RD) != 1) return 0;
    FLDset_coord(sdk->out, xyz, size, OM_SET_ARRAY_COPY);
    ARRfree(xyz);
    float* v = nullptr;
    if (FLDget_node_data_n(sdk->in, 0, &v, &size, OM_GET_ARRAY_RD) != 1) return 0;
    for (int64_t i = 0; i < size; ++i) v[i] *= 2;
    const int ok = FLDset_node_data(sdk->out, 0, v, DTYPE_FLOAT, size, OM_SET_ARRAY_COPY);
    ARRfree(v);
    return ok == 1 ? 1 : 0;
}
