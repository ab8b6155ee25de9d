// A plug-in filter of the filter module's tests that writes part of its output and then says it
// failed.
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "src/params/plugin_sdk.h"

extern "C" int KTuser_function() {
    const KTsdk_object* sdk = KTget_sdk_object();
    if (!sdk) return 7;
    float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    FLDset_node_data(sdk->out, 0, half, DTYPE_FLOAT, 4, OM_SET_ARRAY_COPY);
    return 0;
}
