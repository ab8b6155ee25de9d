// What the scene core takes from its neighbours: the trackball's entry points and the small
// interaction helpers, and the camera set-up and screen mapping. What it takes from a renderer
// is in gd_renderer.h.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct GDrender_view;
struct GDview;
struct GDcamera;
struct GDobject;
struct GDstate;

// ---- trackball ----

// A trackball module's record (its own header holds the fields).
struct GDtrack;
// Track function: (record, sub-mode, space, x, y, matrix out, translation out) → 1 when the
// pointer moved since the previous step.
using GDtrack_func = int (*)(GDtrack* track, int submode, int space, int x, int y, float* m16,
                             float* xlate);
int GDtrack_rotate(GDtrack* track, int submode, int space, int x, int y, float* m16,
                   float* xlate);
int GDtrack_scale(GDtrack* track, int submode, int space, int x, int y, float* m16,
                  float* xlate);
int GDtrack_xlate(GDtrack* track, int submode, int space, int x, int y, float* m16,
                  float* xlate);
int GDtrack_zlate(GDtrack* track, int submode, int space, int x, int y, float* m16,
                  float* xlate);
// The view's "timer" for the trackball's roll timing.
void GDtrack_set_timer(int timer);
// The last value GDtrack_set_timer stored.
int GDtrack_get_timer();
// 1 while a trackball roll runs.
int GDtrack_is_rolling();
void GDtrack_stop_rolling();
// Rolls are run by the trackball module, above the scene core: it hands in how a roll is
// stopped and asked after, and the two calls above go through them (null: no module).
struct GDtrack_roll_ops {
    void (*stop)();
    int (*is_rolling)();
};
void GDtrack_set_roll_ops(const GDtrack_roll_ops* ops);
// Tests only: marks a roll as running, as the trackball module does when it starts one, so
// that the operations that must stop a roll can be seen doing so.
void GDtrack_test_start_rolling();

// ---- interaction helpers ----

// Empties a field in place → the last platform call's status.
int GDfield_clear(OMobj_id field);
// The object's display name: its "name" when not empty, else its path below the instance
// root; at most size - 1 characters and a terminator.
void GDobject_get_name(OMobj_id object, char* buf, int size);
// Screen pixels of the camera's window to world pairs through the matrix.
void GDmap2d_screen_to_world(GDcamera* camera, const float* m16, int npoints,
                             const int16_t* screen, float* out);
// The matrix from the object's coordinates to normalised device coordinates.
void GDmap_get_matrix(GDview* view, GDcamera* camera, GDobject* object, float* m16,
                      int include_own);

// ---- camera set-up and screen mapping ----

// The camera set-up that picking and screen mapping run whatever renderer draws the view: the
// render state's view matrix, jitter and depth cue, then the renderer's own part (its
// camera_setup service). Also the software renderer's state operation. → 1, 0 without a state.
int GDsw_set_camera_attrs(GDrender_view* view, GDcamera* camera);
void GDsw_ndc_to_pixels_2d(int npoints, const float* ndc, int16_t* out, int x0, int y0, int w,
                           int h);
