// The input frame and Z buffers a network can feed into a view: two 2D fields of the window's
// size under the object the view's "buffers" reference names. The renderers draw the frame
// buffer as the background and test against the Z buffer.
#include <cstdint>
#include <utility>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

// The view record holds each buffer as one reference of its own, given back here or when a new
// buffer takes its place.
void release_frame(GDview* v) {
    ArrBlock<uint8_t>{std::exchange(v->fb_data, nullptr)}.reset();
    v->fb_valid = 0;
    v->accel_valid = 0;
}

void release_depth(GDview* v) {
    ArrBlock<void>{std::exchange(v->zb_data, nullptr)}.reset();
    v->zb_valid = 0;
    v->accel_valid = 0;
}

bool held(const GDview* v) {
    return v->fb_valid || v->zb_valid || v->fb_data || v->zb_data;
}

// The buffer field of the buffers object when it is a 2D image of two dimensions: its width
// and height; false for anything else (ignored without a word, as a buffer not meant for the
// view).
bool image_field(OMobj_id buffers, const char* name, OMobj_id* field, int64_t* width,
                 int64_t* height) {
    *field = OMfind_subobj(buffers, OMstr_to_name(name), 1);
    if (OMis_null_obj(*field)) return false;
    int nspace = 0;
    int ndim = 0;
    if (FLDget_nspace(*field, &nspace) != 1 || nspace != 2) return false;
    if (FLDget_ndim(*field, &ndim) != 1 || ndim != 2) return false;
    ArrBlock<int64_t> dims;
    int n = 0;
    if (FLDget_dims(*field, dims.out(), &n) != 1 || !dims) return false;
    const bool ok = n == 2;
    if (ok) {
        *width = dims[0];
        *height = dims[1];
    }
    return ok;
}

bool node_comp_veclen(OMobj_id field, int veclen) {
    int ncomp = 0;
    int got = 0;
    return FLDget_node_data_ncomp(field, &ncomp) == 1 && ncomp > 0 &&
           FLDget_node_data_veclen(field, 0, &got) == 1 && got == veclen;
}

void tell_mismatch(const char* routine, const char* what, int64_t count, int64_t want,
                   OMobj_id field) {
    char path[512];
    const char* name = OMret_obj_path(field, path, sizeof path);
    ERRerror(routine, 4, ERR_ERROR, "%s %s holds %lld values where the view needs %lld", what,
             name ? name : "(unnamed)", static_cast<long long>(count),
             static_cast<long long>(want));
}

}  // namespace

int GDview_update_framebuffer(GDview* view, OMobj_id buffers) {
    const char* const routine = "GDview_update_framebuffer";
    if (!view || !view->window_info) return 0;
    OMobj_id field = OMnull_obj;
    if (OMis_null_obj(OMfind_subobj(buffers, OMstr_to_name("framebuffer"), 1))) return 0;
    int type = 0;
    if (!GDget_int_val(buffers, "fb_type", &type) || type == 0) return 0;
    view->fb_type = type;
    int64_t width = 0;
    int64_t height = 0;
    if (!image_field(buffers, "framebuffer", &field, &width, &height)) return 0;
    if (width != view->window_info->width || height != view->window_info->height) {
        release_frame(view);
        ERRerror(routine, 0, ERR_ERROR, "Input frame buffer does not match current view size");
        return 0;
    }
    view->buf_width = static_cast<int>(width);
    view->buf_height = static_cast<int>(height);
    if (!node_comp_veclen(field, 4)) return 0;
    ArrBlock<uint8_t> data;
    int64_t size = 0;
    if (FLDget_typed_node_data(field, 0, DTYPE_BYTE, data.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        !data)
        return 0;
    // The renderers read width x height pixels of four bytes: fewer values would be read
    // past their end.
    const int64_t want = width * height * 4;
    if (size != want) {
        data.reset();
        release_frame(view);
        tell_mismatch(routine, "Input frame buffer", size, want, field);
        return 0;
    }
    ArrBlock<uint8_t>{std::exchange(view->fb_data, data.release())}.reset();
    view->fb_valid = 1;
    return 1;
}

int GDview_update_zbuffer(GDview* view, OMobj_id buffers) {
    const char* const routine = "GDview_update_zbuffer";
    if (!view || !view->window_info) return 0;
    OMobj_id field = OMnull_obj;
    if (OMis_null_obj(OMfind_subobj(buffers, OMstr_to_name("zbuffer"), 1))) return 0;
    int type = 0;
    if (!GDget_int_val(buffers, "zb_type", &type) || type == 0) return 0;
    view->zb_type = type;
    int64_t width = 0;
    int64_t height = 0;
    if (!image_field(buffers, "zbuffer", &field, &width, &height)) return 0;
    if (width != view->window_info->width || height != view->window_info->height) {
        release_depth(view);
        ERRerror(routine, 0, ERR_ERROR, "Input Z does not match current view size");
        return 0;
    }
    view->buf_width = static_cast<int>(width);
    view->buf_height = static_cast<int>(height);
    if (!node_comp_veclen(field, 1)) return 0;
    ArrBlock<void> data;
    int own_type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data(field, 0, &own_type, data.out(), &size, OM_GET_ARRAY_RD) != 1 || !data)
        return 0;
    const int64_t want = width * height;
    if (size != want) {
        data.reset();
        release_depth(view);
        tell_mismatch(routine, "Input Z buffer", size, want, field);
        return 0;
    }
    ArrBlock<void>{std::exchange(view->zb_data, data.release())}.reset();
    view->zb_valid = 1;
    return 1;
}

void GDview_release_buffers(GDview* view) {
    if (!view) return;
    release_frame(view);
    release_depth(view);
}

int GDview_update_buffers(GDview* view) {
    if (!view || !view->window_info) return 0;
    OMobj_id buffers = OMnull_obj;
    if (GDget_refer_db(view->id, "buffers", &buffers) <= 0) {
        if (view->fb_valid || view->fb_data) release_frame(view);
        if (view->zb_valid || view->zb_data) release_depth(view);
        return 1;
    }
    if (!held(view)) {
        GDview_update_framebuffer(view, buffers);
        GDview_update_zbuffer(view, buffers);
        view->accel_valid = 0;
        return 1;
    }
    const int seq = OMget_obj_seq(buffers, OMnull_obj, 3);
    if (seq != view->buffers_seq) {
        release_frame(view);
        release_depth(view);
        GDview_update_framebuffer(view, buffers);
        GDview_update_zbuffer(view, buffers);
        view->buffers_seq = seq;
        view->accel_valid = 0;
    } else if (view->window_info->width != view->buf_width ||
               view->window_info->height != view->buf_height) {
        release_frame(view);
        release_depth(view);
    }
    return 1;
}
