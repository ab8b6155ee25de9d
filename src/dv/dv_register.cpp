#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"
#include "src/dv/lic_texture.h"
#include "src/dv/voxel_scatter.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
    {OMgeneric(lic_texture_func), "lic_texture_func"},
    {OMgeneric(scatuniADD_update), "scatuniADD_update"},
};

}  // namespace

int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
