// The view's flipbook counters, as animation capture and replay use them.
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"

int GDview_get_nframes(GDview* view) {
    return view ? view->nframes : 0;
}

int GDview_set_flipbook_mode(GDview* view, int mode) {
    if (!view) return 0;
    const int old = view->flipbook_mode;
    view->flipbook_mode = mode;
    // Leaving replay shows the live scene again.
    if (old == 2 && mode != 2) GDview_render(view);
    return 1;
}

int GDview_set_cur_frame(GDview* view, int frame) {
    if (!view) return 0;
    for (int i = 0; i < view->ncams; ++i)
        if (view->cameras[i]) GDcamera_select_frame(view->cameras[i], frame);
    view->cur_frame = frame;
    return 1;
}

int GDview_get_cur_frame(GDview* view) {
    return view ? view->cur_frame : 0;
}
