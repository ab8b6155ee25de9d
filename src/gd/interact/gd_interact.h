// The interaction modules of the graphics display: the trackball that turns pointer drags over a
// view into changes of an object's, camera's or light's transform, pick processing, the object
// selector and the attribute editors. Each is an object-manager module registered by name; they
// read their inputs by name, change the scene through the scene core's setters and leave the
// redraw to it. Main thread only.
#pragma once

#include "platform/om/om.h"

// Registers the methods of every interaction module and hands the trackball's roll to the
// scene core → 1 when every name was registered.
int GDinteract_register();

// ---- trackball ----

int GDtrack_edit_update(OMobj_id module, int event_mask, int seq);
int GDtrack_edit_delete(OMobj_id module, int event_mask, int seq);

// The roll, as the scene core and tests see it: one transform at a time rolls on ticks of the
// event loop until GDtrack_stop_rolling.
// Frames drawn since the running roll started (0 when none runs).
int GDtrack_roll_frames();
// One tick of the roll, as the event loop gives it (tests drive it without a loop).
void GDtrack_roll_tick(void* unused);

// Told of every press (1), drag step (2) and release (3) of a drag that a trackball has
// handled, once it has handled it; null removes it. The application's multi-view follows the
// drags through it.
using GDtrack_event_hook = void (*)(OMobj_id module, int event);
void GDtrack_set_event_hook(GDtrack_event_hook hook);

// Hands the roll's stop and state to the scene core (part of GDinteract_register).
void GDtrack_install_roll();
// While held (holds nest), a release starts no roll: a drag the program replays ends where its
// last step leaves the view, however fast its steps were stamped.
void GDtrack_hold_rolls(bool hold);

// ---- attribute editors ----

int GDview_edit_update(OMobj_id editor, int event_mask, int seq);
int GDobj_edit_update(OMobj_id editor, int event_mask, int seq);
int GDmodes_edit_update(OMobj_id editor, int event_mask, int seq);
int GDtexture_edit_update(OMobj_id editor, int event_mask, int seq);
int GDlinfo_edit_update(OMobj_id editor, int event_mask, int seq);
int GDlight_edit_update(OMobj_id editor, int event_mask, int seq);
int GDxform_edit_update(OMobj_id editor, int event_mask, int seq);
int GDcamera_edit_update(OMobj_id editor, int event_mask, int seq);
int GDprops_edit_update(OMobj_id editor, int event_mask, int seq);
// A 4 x 4 matrix (row-major, row vectors) as scale factors and rotation angles in degrees about
// x, y and z: *scale_flag is always 1 (factors below 1e-35 are given as 1), *angle_flag 1 when
// the rotation part could be decomposed (the angles are left alone otherwise).
void GDxform_matrix_to_angles(const float* m16, int* scale_flag, float* scales, int* angle_flag,
                              float* angles);

// ---- object selector ----

int GDobj_sel_update(OMobj_id selector, int event_mask, int seq);
int GDobj_sel_delete(OMobj_id selector, int event_mask, int seq);

// ---- pick processing ----

int GDpick_process_update(OMobj_id module, int event_mask, int seq);
