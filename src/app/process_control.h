// Process-control objects (Keltrova.KTcontrol_process): one external program per object,
// started from "commands" when "mode" is 1 (waited for when "modal" is not 0) and ended when
// "mode" is 2, at the next start and when the object is deleted.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

// The methods, registered by these names.
int KTcontrol_process_instance(OMobj_id obj, int mask, int seq);
int KTcontrol_process_update(OMobj_id obj, int mask, int seq);
int KTcontrol_process_delete(OMobj_id obj, int mask, int seq);

// The argument vector of a command line: its tokens by the command line's rules (blanks,
// double-quoted tokens), platform variables expanded in each. *ok is false (and the vector
// empty) after a variable could not be expanded (reported).
std::vector<std::string> KTcommand_arguments(const std::string& commands, bool* ok);
