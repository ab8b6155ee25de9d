#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"
#include "src/dv/field_tools.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
    {OMgeneric(princStrVec_comp_func), "princStrVec_comp_func"},
    {OMgeneric(stress_glyph_func), "stress_glyph_func"},
    {OMgeneric(JacobiTransVec_comp_func), "JacobiTransVec_comp_func"},
    {OMgeneric(KTDVdownsize_update), "KTDVdownsize_update"},
    {OMgeneric(KTDVdownsize_unif_update), "KTDVdownsize_unif_update"},
    {OMgeneric(KTDVdownsize_rect_update), "KTDVdownsize_rect_update"},
    {OMgeneric(crt_line_update), "crt_line_update"},
    {OMgeneric(KTextr_vector_update), "KTextr_vector_update"},
};

}  // namespace

int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
