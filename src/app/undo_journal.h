// The undo journal: a global message handler follows every value change in the object manager,
// keeps the state of the mouse gesture under way in the record of the controller's "Undo"
// object, and when a gesture that changed the view ends, writes a small file of V commands
// whose execution brings the view back. Edit > Undo runs that file.
//
// The gestures followed are the drags of the viewer's three buttons (turn, move, scale) and the
// changes a gesture makes in the viewer's transform editors.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// The record of the "Undo" object: the described members in the order of their change-set bits,
// then what only the journal sees.
struct Undo {
    int camera_mode;      // 1 from the press of a drag; 0 once an editor moves inside it
    int vctr_edt;         // the unit-vector editor changed
    int trns_edt;         // the transform editor changed
    int trns_abs;         // the transform editor's absolute values changed
    int start_recording;  // a drag's "x" arrived outside a gesture: its kind is kept
    int undo_start;       // a step is there to take back
    int start_point;      // between press and release
    int end_point;        // the editor's scale arrived inside the gesture
    int mus_flag;         // drag kind: 0 turn, 1 move, 2 scale, -1 none
    int set_flag;         // editor kind: 0 unit vector, 1 transform, 2 absolute, -1 none
    int time_flag;
    int start_x, start_y, start_time;
    int end_x, end_y, end_time;
    float Uni_xcent[2], Uni_ycent[2], Uni_zcent[2], Uni_xtrans[2], Uni_ytrans[2], Uni_ztrans[2],
        Uni_xrot[2], Uni_yrot[2], Uni_zrot[2], Uni_scale[2];
    float Trs_xcent[2], Trs_ycent[2], Trs_zcent[2], Trs_xtrans[2], Trs_ytrans[2], Trs_ztrans[2],
        Trs_xrot[2], Trs_yrot[2], Trs_zrot[2], Trs_scale[2];

    // Not described to the object manager (zeroed when the record is made).
    OMobj_id obj;           // the Undo object, once have_obj is 1
    OMobj_id hndl_elem;     // the handler element below it
    int have_obj;
    int installed;          // 1 while the global handler is installed
    int replaying;          // 1 while Edit > Undo runs the journal: its values are no gesture
    int ended_kind;         // the last gesture's kind and whether it left a step
    int ended_changed;
    void* folder;           // the private folder of the journal file (kt::os::TempFolder)
    int no_folder;          // that folder could not be made (told once)
    void* path;             // the drag's motions between press and release (UndoPath)
};

// The object's methods: update (first run: handler element and handler) → 1, -1 without the
// controller's Undo; removal (handler off, file and folder gone) → 1, -1 without controller or
// Undo.
int Undo_update(void* record, uint64_t* change_set);
int Undo_destroy(void* record);
const OMcstruct_desc* Undo_Desc__stub();

// Creates the handler type "und_hndlr" and sets its methods → 1. Called once at start-up, before
// the definitions load.
int KTundo_create_handler_type();

// Handler methods (called by the object manager for every event of their kind).
int KTundo_on_create(OMobj_id obj);
int KTundo_on_int_value(OMobj_id changed, int value, int unused, int* result);
int KTundo_on_long_value(OMobj_id changed, int64_t value, int unused, int* result);
int KTundo_on_real_value(OMobj_id changed, double value);

// The writers of the journal at a release: 1 written, 2 nothing to take back (the file is left
// as it was), 0 the file cannot be written, -1 no controller or Undo object.
int KTundo_write_track(OMobj_id changed, Undo* u, int kind);
int KTundo_write_editor(OMobj_id changed, Undo* u, int kind);

// Registers the object's functions by name → 1.
int KTundo_register();

// Edit > Undo: runs the journal's step, if there is one, and redraws → 1 when a step was taken
// back, 0 when there was none (or it could not be read, which is reported).
int KTundo_take_back();
// The method of the menu group that runs Edit > Undo when its "do" is 1 (and puts it back) → 1.
int KTundo_menu(OMobj_id menu, int mask, int seq);
