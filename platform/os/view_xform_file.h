// The file through which the viewer processes of one multi-view session share the master's
// view transform. It lives in the user's private temporary root, never under a fixed name in
// the shared temporary folder, where another user could put a file or a link in its place.
#pragma once

#include <string>

namespace kt::os {

// "<the user's temporary root>/xfm_master.xfm" (see temp_folder.h); empty, reported, when the
// root cannot be had. The writer, the readers and the session's clean-up all take the name from
// here.
std::string sharedViewXformFile();

}  // namespace kt::os
