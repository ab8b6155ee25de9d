// Series of files whose names differ only in a zero-padded step number, and lists of files the
// user picked, stepped through by a file loop. All of these are update methods that work on
// values of their own module object, found by name; none reports errors: missing or unusable
// values make a method return without effect.
//
// Step numbers are formatted with at least the width given ("%0<width>d": width 4 gives 0007 for
// step 7) and never cut: a number that needs more digits keeps them all, so that no two steps
// share a file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/om/om.h"

// The step number text of `step` with at least `width` digits.
std::string KTstep_number_text(int64_t step, int width);

// ---- the sequential saver: the next output file of a folder each time it is triggered ----

// Fills missing or invalid defaults: "current_step" 1 (below -1), "digit" 4, "file_header"
// "kltv_data" → 1.
int KTSeqNumberFileSaveInst(OMobj_id obj, int event_mask, int seq);
int KTSeqNumberFileSaveDeInst(OMobj_id obj, int event_mask, int seq);
// With "active" set, "digit" 1 to 10 and "current_step" 0 or more: "output_fld_filename" becomes
// directory/file_header<step>.suffix, "output_trigger" 1, and "current_step" advances → 1.
int KTSeqNumberFileSaveUpdate(OMobj_id obj, int event_mask, int seq);
// Asks for a folder ("directory_fb" 1) when a save mode is set and no folder is → 1.
int KTSeqNumberFileSaveCheckDir(OMobj_id obj, int event_mask, int seq);

// ---- the numbered input: one example name gives the name of any step ----

int KTSeqNumberFileCtrlInst(OMobj_id obj, int event_mask, int seq);
int KTSeqNumberFileCtrlDeInst(OMobj_id obj, int event_mask, int seq);
// Splits "original_filename" into "filename_prefix", "digit", "start_step" and "filename_suffix"
// → 1; 0 when not active or without a name.
int KTSeqNumberFileCtrlOriginalFilenameUpdate(OMobj_id obj, int event_mask, int seq);
// Sets "filename" to the file of "current_step" (raised to "start_step" first) → 1; 0 when not
// active.
int KTSeqNumberFileCtrlStepUpdate(OMobj_id obj, int event_mask, int seq);

// ---- the file loop: start, end, step and playing mode ----

int KTFileLoopCtrlInst(OMobj_id obj, int event_mask, int seq);
int KTFileLoopCtrlStop(OMobj_id obj, int event_mask, int seq);
int KTFileLoopCtrlOneTime(OMobj_id obj, int event_mask, int seq);
int KTFileLoopCtrlCycle(OMobj_id obj, int event_mask, int seq);
int KTFileLoopCtrlBounce(OMobj_id obj, int event_mask, int seq);
int KTFileLoopCtrlSetStart(OMobj_id obj, int event_mask, int seq);
int KTFileLoopCtrlSetEnd(OMobj_id obj, int event_mask, int seq);

// ---- the list of files picked ----

int KTMultipleFileCtrlInst(OMobj_id obj, int event_mask, int seq);
int KTMultipleFileCtrlDeInst(OMobj_id obj, int event_mask, int seq);
int KTMultipleFileCtrlEdit(OMobj_id obj, int event_mask, int seq);
// Appends "multiple_filenames" to "filename_list" and sets the loop range to the list → 1; 0 when
// not active.
int KTMultipleFileCtrlUpdateList(OMobj_id obj, int event_mask, int seq);
// Empties the list → 1; 0 when not active.
int KTMultipleFileCtrlClear(OMobj_id obj, int event_mask, int seq);
// Moves the selected entry one place up (towards the start) or down, or removes it → 1.
int KTMultipleFileCtrlUP(OMobj_id obj, int event_mask, int seq);
int KTMultipleFileCtrlDown(OMobj_id obj, int event_mask, int seq);
int KTMultipleFileCtrlDelete(OMobj_id obj, int event_mask, int seq);
// Loads the selected entry, or the entry of the loop's current step, as "filename" → 1; 0 when
// not active.
int KTMultipleFileCtrlSelectIndex(OMobj_id obj, int event_mask, int seq);
int KTMultipleFileCtrlStepUpdate(OMobj_id obj, int event_mask, int seq);
