// The image viewer's sizing: its view and shell take the size of the image it shows times its
// zoom factor, up to the largest size allowed.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/gd/display/gd_modules.h"

namespace {

// An image is a 2D field of 2D coordinates with one node-data component: byte colours (id
// 669, four or three bytes) or scalars without an id.
bool image_size(OMobj_id field, int64_t* width, int64_t* height) {
    int ndim = 0;
    int nspace = 0;
    int ncomp = 0;
    int veclen = 0;
    if (FLDget_ndim(field, &ndim) != 1 || ndim != 2) return false;
    if (FLDget_nspace(field, &nspace) != 1 || nspace != 2) return false;
    if (FLDget_node_data_ncomp(field, &ncomp) != 1 || ncomp != 1) return false;
    if (FLDget_node_data_veclen(field, 0, &veclen) != 1) return false;
    int id = 0;
    if (FLDget_node_data_id(field, 0, &id) == 1) {
        if (id != FLD_ID_BYTE_COLORS || (veclen != 4 && veclen != 3)) return false;
    } else if (veclen != 1) {
        return false;
    }
    ArrBlock<int64_t> dims;
    int n = 0;
    if (FLDget_dims(field, dims.out(), &n) != 1 || !dims) return false;
    const bool ok = n >= 2;
    if (ok) {
        *width = dims[0];
        *height = dims[1];
    }
    return ok;
}

bool get(OMobj_id module, const char* name, double* v) {
    return OMget_real_val(OMfind_str_subobj(module, name, 1), v) == 1;
}
bool get(OMobj_id module, const char* name, int* v) {
    return OMget_int_val(OMfind_str_subobj(module, name, 1), v) == 1;
}
void put(OMobj_id module, const char* name, int v) {
    OMset_int_val(OMfind_str_subobj(module, name, 0), v);
}

// ⌊side × scale⌋ toward zero, at most the largest size (also for scales that would overflow).
int scaled(int64_t side, double scale, int largest) {
    const double s = std::trunc(static_cast<double>(side) * scale);
    if (!(s < static_cast<double>(largest))) return largest;
    return static_cast<int>(std::max(s, static_cast<double>(INT32_MIN)));
}

}  // namespace

int GDdisplay_image(OMobj_id module, int, int) {
    const OMobj_id in = OMfind_str_subobj(module, "in", 1);
    int64_t width = 0;
    int64_t height = 0;
    if (OMis_null_obj(in) || !image_size(in, &width, &height)) return 0;
    double scale = 0.0;
    double cur_scale = 0.0;
    int view_width = 0;
    int view_height = 0;
    int max_width = 0;
    int max_height = 0;
    if (!get(module, "image_scale", &scale) || !get(module, "cur_scale", &cur_scale) ||
        !get(module, "view_width", &view_width) || !get(module, "view_height", &view_height) ||
        !get(module, "max_width", &max_width) || !get(module, "max_height", &max_height))
        return 0;
    const int w = scaled(width, scale, max_width);
    const int h = scaled(height, scale, max_height);
    if (w != view_width || h != view_height) {
        put(module, "view_width", w);
        put(module, "shell_width", w);
        put(module, "view_height", h);
        put(module, "shell_height", h);
    }
    if (scale != 1.0 && scale != cur_scale) {
        OMset_real_val(OMfind_str_subobj(module, "image_scale", 0), scale);
        OMset_real_val(OMfind_str_subobj(module, "cur_scale", 0), scale);
    }
    return 1;
}
