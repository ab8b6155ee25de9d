#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"
#include "src/dv/panel_actions.h"
#include "src/dv/viewer_defaults.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
    {OMgeneric(KTDVUISetUserMinMax_user_min), "KTDVUISetUserMinMax_user_min"},
    {OMgeneric(KTDVUISetUserMinMax_user_max), "KTDVUISetUserMinMax_user_max"},
    {OMgeneric(KTDVUISetUserMinMax_field_min), "KTDVUISetUserMinMax_field_min"},
    {OMgeneric(KTDVUISetUserMinMax_field_max), "KTDVUISetUserMinMax_field_max"},
    {OMgeneric(KTDVUISetUserMinMax_fit_data), "KTDVUISetUserMinMax_fit_data"},
    {OMgeneric(KTDVUISetUserMinMax_fit), "KTDVUISetUserMinMax_fit"},
    {OMgeneric(KTDVUISetUserMinMax_middle), "KTDVUISetUserMinMax_middle"},
    {OMgeneric(KTSetOptionboxItemsUserUpdateFunc), "KTSetOptionboxItemsUserUpdateFunc"},
    {OMgeneric(KTSetOptionboxItemsParamUpdateFunc), "KTSetOptionboxItemsParamUpdateFunc"},
    {OMgeneric(Change_s2tOut_update), "Change_s2tOut_update"},
    {OMgeneric(KTDVxdr_check_update), "KTDVxdr_check_update"},
    {OMgeneric(KTGDget_window_default_update), "KTGDget_window_default_update"},
    {OMgeneric(KTGDset_window_default_update), "KTGDset_window_default_update"},
    {OMgeneric(KTGDcall_window_default_update), "KTGDcall_window_default_update"},
    {OMgeneric(set_default_window), "set_default_window"},
};

}  // namespace

int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
