// Flipbook frames of a camera: capture of the camera's top object trees as copies, insertion
// by position, deletion, clearing; the view's frame counters that follow them.
#include "src/gd/scene/gd_flipbook.h"

#include <cstdlib>

#include "src/gd/scene/gd_cache_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace {

// The frame at index (0-based) and the one before it; null when there is none.
GDframe* frame_at(GDflipbook* fb, int index, GDframe** before) {
    *before = nullptr;
    if (index < 0) return nullptr;
    GDframe* f = fb->head;
    for (int i = 0; f && i < index; ++i) {
        *before = f;
        f = f->next;
    }
    return f;
}

}  // namespace

// Returns 1 only when every object tree was copied; 0 can still mean that a partial frame was
// added to the list.
int GD_camera_capture_frame(GDview* view, GDcamera* camera, int position, int copy_mode) {
    if (!view || !camera) return 0;
    if (!camera->flipbook) {
        camera->flipbook = static_cast<GDflipbook*>(gd_cache_detail::alloc(
            sizeof(GDflipbook), "GD_camera_capture_frame : cannot malloc GDflipbook", true));
        if (!camera->flipbook) return 0;
    }
    GDflipbook* fb = camera->flipbook;
    // The record has to arrive zeroed: nobjs is counted up from its initial value, and next is
    // read below without being set when the frame is appended.
    auto* frame = static_cast<GDframe*>(
        gd_cache_detail::alloc(sizeof(GDframe), "GD_camera_capture_frame : cannot malloc GDframe", true));
    if (!frame) return 0;
    int ok = 1;
    if (camera->nobjs > 0 && camera->objs) {
        size_t bytes = 0;
        gd_cache_detail::bytes_of(camera->nobjs, sizeof(GDobject*), &bytes);
        frame->objs = static_cast<GDobject**>(gd_cache_detail::alloc(
            bytes, "GD_camera_capture_frame : cannot malloc GDobject* ", true));
        if (!frame->objs) ok = 0;
        for (int i = 0; frame->objs && i < camera->nobjs; ++i) {
            auto* copy = static_cast<GDobject*>(gd_cache_detail::alloc(
                sizeof(GDobject), "GD_camera_capture_frame : cannot malloc GDobject", true));
            if (!copy) {
                ok = 0;
                break;
            }
            // Counted before its tree is filled, so that GDflipbook_delete_frame also releases a
            // copy that fails halfway.
            frame->objs[frame->nobjs++] = copy;
            if (!GDcopy_object_hierarchy(view, copy, camera->objs[i], 1, copy_mode)) ok = 0;
        }
    }
    // A frame short of memory is kept with what could be copied: the frame counts stay in step
    // across the view's cameras.
    GDframe* before = nullptr;
    GDframe* at = frame_at(fb, position, &before);
    // The new frame goes after the one at position: with frames A B C, position 1 gives A B N C. A
    // negative position or one past the end, such as -1 or 3 here, appends.
    if (at) {
        frame->next = at->next;
        at->next = frame;
    } else {
        if (fb->tail)
            fb->tail->next = frame;
        else
            fb->head = frame;
    }
    if (!frame->next) fb->tail = frame;
    ++fb->count;
    fb->previous = fb->current;
    fb->current = frame;
    return ok;
}

// Returns 1 when a frame was removed, 0 for a null flipbook or an index without a frame.
int GDflipbook_delete_frame(GDflipbook* flipbook, int index) {
    if (!flipbook) return 0;
    GDframe* before = nullptr;
    GDframe* frame = frame_at(flipbook, index, &before);
    if (!frame) return 0;
    for (int i = 0; i < frame->nobjs; ++i) GDobject_free_copy(frame->objs[i]);
    // The frame is about to be freed, so current and previous are cleared rather than moved to a
    // neighbour.
    if (flipbook->current == frame) flipbook->current = nullptr;
    if (flipbook->previous == frame) flipbook->previous = nullptr;
    // Deleting the only frame leaves before null, which empties both tail and head.
    if (flipbook->tail == frame) flipbook->tail = before;
    if (before)
        before->next = frame->next;
    else
        flipbook->head = frame->next;
    std::free(frame->objs);
    std::free(frame);
    --flipbook->count;
    return 1;
}

// Deletes at index 0 until head is null, which needs no list walk; the flipbook record itself
// stays usable.
int GDflipbook_clear(GDflipbook* flipbook) {
    if (!flipbook) return 0;
    while (flipbook->head) GDflipbook_delete_frame(flipbook, 0);
    return 1;
}

// The caller's pointer is left dangling and has to be reset, as GDview_free_flipbooks does.
int GDflipbook_free(GDflipbook* flipbook) {
    if (!flipbook) return 0;
    GDflipbook_clear(flipbook);
    std::free(flipbook);
    return 1;
}

int GDview_delete_frame(GDview* view, int index) {
    if (!view) return 0;
    bool all = true;
    for (int c = 0; c < view->ncams; ++c) {
        GDcamera* cam = view->cameras ? view->cameras[c] : nullptr;
        if (!cam || !GDflipbook_delete_frame(cam->flipbook, index)) all = false;
    }
    // The counters move only when each camera gave up a frame at index.
    if (!all || view->nframes <= 0) return 1;
    --view->nframes;
    // Keeps the index in range when it pointed at the last frame: with 3 frames and cur_frame 2,
    // nframes becomes 2 and cur_frame 1.
    if (view->cur_frame == view->nframes) --view->cur_frame;
    if (view->last_frame == view->nframes) --view->last_frame;
    return 1;
}

int GDview_clear_frames(GDview* view) {
    if (!view) return 0;
    view->nframes = 0;
    view->cur_frame = 0;
    view->last_frame = 0;
    for (int c = 0; c < view->ncams; ++c)
        if (GDcamera* cam = view->cameras ? view->cameras[c] : nullptr) GDflipbook_clear(cam->flipbook);
    return 1;
}

int GDview_free_flipbooks(GDview* view) {
    if (!view) return 0;
    GDview_clear_frames(view);
    for (int c = 0; c < view->ncams; ++c) {
        GDcamera* cam = view->cameras ? view->cameras[c] : nullptr;
        if (!cam) continue;
        GDflipbook_free(cam->flipbook);
        // GD_camera_capture_frame tests this pointer and allocates a new flipbook when it is null.
        cam->flipbook = nullptr;
    }
    return 1;
}
