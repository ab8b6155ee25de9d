#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"
#include "src/dv/st_color.h"
#include "src/dv/tailed_advect.h"
#include "src/dv/time_advect.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
    {OMgeneric(KTtailed_advect_update), "KTtailed_advect_update"},
    {OMgeneric(KTtime_advect_func), "KTtime_advect_func"},
    {OMgeneric(KTtime_advect_time_data_func), "KTtime_advect_time_data_func"},
    {OMgeneric(KTStColorStartPointUpdate), "KTStColorStartPointUpdate"},
    {OMgeneric(KTStColorEditCoordValue), "KTStColorEditCoordValue"},
    {OMgeneric(KTStColorSetNodeDataUpdate), "KTStColorSetNodeDataUpdate"},
};

}  // namespace

int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
