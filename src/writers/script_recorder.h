// The recorder of V scripts: it watches the values under its module and writes every change as
// V assignments into an open script file, so that the work can be replayed, and collects the
// values of chosen visualisation parameters as the text of a key frame.
//
// Every text taken from the objects (strings, file names, the command) reaches the script only
// quoted as a V string or inside a comment that it cannot leave, so that replaying the script
// sets values and never runs text that came from a value.
#pragma once

#include <string>

#include "platform/om/om.h"

// Update method of the recorder module: at set-up it declares its two watching methods in the
// module; afterwards it opens or closes the script file as "script_params.active" says and, while
// recording, appends the values that changed, framed by the command and "$push" / "$pop" → 1.
int KTWriteScriptUpdate(OMobj_id module, int event_mask, int seq);

// Method of "script_params.keyframe": 1 collects the changed key values, 3 all of them, 2 hands
// the text collected over as "str_key" → 1.
int KTWriteKeyframeUpdate(OMobj_id module, int event_mask, int seq);

// Removal method: closes the script file and drops a key frame still being collected → 1.
int KTWriteScriptDelete(OMobj_id module, int event_mask, int seq);

// Opens the script file for appending when recording is switched on, closes it when switched off
// → 1; 0 when "script_params" or its "active" is missing.
int KTscript_open_close(OMobj_id module, int event_mask, int seq);

// Writes the line that starts each opening of the script file → 1 when "file_flag" and
// "file_ptr" could be fetched, else 0.
int KTscript_write_header(OMobj_id module);

// Appends the entries of the values under `scanned` that changed in the event seq, entering
// sub-groups while `level` is at most "depth"; `integer_form` writes every number as " = %d" → 1.
int KTscript_dump_values(OMobj_id module, OMobj_id params, OMobj_id scanned, int seq, int level,
                         bool integer_form);

// Appends to the key-frame text the single numeric values directly under `scanned` that changed
// (all of them with `all_values`) and whose paths name a key parameter → 1.
int KTkey_collect_values(OMobj_id module, OMobj_id params, OMobj_id scanned, int seq, int level,
                         bool all_values);

// Appends text to the key-frame text of `params`, growing it as needed → the status of the last
// value set; 0 without a text to append to.
int KTkey_append(OMobj_id params, const std::string& text);
