#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
};

}  // namespace

int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
