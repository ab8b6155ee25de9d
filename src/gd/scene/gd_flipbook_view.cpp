// A view's flipbook modes: capturing a frame of every camera, replaying captured frames and
// going back to the live scene, each redrawing the view when the mode it leaves asks for it.
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_view.h"

int GDview_capture_frame(GDview* view, int position, int force, int copy_mode) {
    if (!view) return 0;
    if (!force && !GDview_capture_changed(view)) return 0;
    const int was = view->flipbook_mode;
    view->flipbook_mode = 1;
    // Replay showed frames in place of the live objects: the live scene is drawn again first.
    if (was == 2) GDview_render(view);
    for (int c = 0; c < view->ncams; ++c)
        if (GDcamera* cam = view->cameras ? view->cameras[c] : nullptr)
            GD_camera_capture_frame(view, cam, position, copy_mode);
    ++view->nframes;
    view->last_frame = position;
    return 1;
}

int GDview_flipbook_replay(GDview* view) {
    if (!view) return 0;
    view->flipbook_mode = 2;
    int normalised = 0;
    for (int c = 0; c < view->ncams; ++c)
        if (GDcamera* cam = view->cameras ? view->cameras[c] : nullptr)
            if (GDcamera_flipbook_auto_norm(cam, 8)) normalised = 1;
    // A normalisation has asked for its own redraw.
    if (normalised) return 1;
    GDview_render(view);
    GDset_int_val(view->id, "trigger", 1);
    return 1;
}

int GDview_flipbook_live(GDview* view) {
    if (!view) return 0;
    const int was = view->flipbook_mode;
    view->flipbook_mode = 0;
    if (was == 2) GDview_render(view);
    return 1;
}
