// Flipbook frames: frozen copies of a camera's top object trees, captured from the live scene
// and replayed without the object manager.
#pragma once

struct GDobject;
struct GDview;
struct GDcamera;
struct GDcache;

struct GDframe {
    int nobjs;          // the camera's top-object count at capture
    GDobject** objs;    // copies; null when nobjs is 0
    GDframe* next;
};

struct GDflipbook {
    int count;
    GDframe* head;
    GDframe* tail;
    GDframe* current;   // captured last, or shown
    GDframe* previous;  // current before it
};

// ---- capture ----

int GDview_capture_frame(GDview* view, int position, int force, int copy_mode);
int GD_camera_capture_frame(GDview* view, GDcamera* camera, int position, int copy_mode);
int GDcopy_object_hierarchy(GDview* view, GDobject* copy, GDobject* object, int top,
                            int copy_mode);
int GDcopy_object_data(GDview* view, GDobject* copy, GDobject* object, int top, int skip_cache,
                       int copy_mode);
int GDview_capture_changed(GDview* view);
int GDobject_copy_changed(GDobject* object, int top);
int GDcamera_copy_changed(GDcamera* camera);

// ---- replay and frames ----

int GDview_flipbook_replay(GDview* view);
int GDview_flipbook_live(GDview* view);
int GDview_delete_frame(GDview* view, int index);
int GDview_clear_frames(GDview* view);
int GDview_free_flipbooks(GDview* view);
int GDflipbook_free(GDflipbook* flipbook);
int GDflipbook_delete_frame(GDflipbook* flipbook, int index);
int GDflipbook_clear(GDflipbook* flipbook);
void GDobject_free_copy(GDobject* copy);
