// Pictures of windows taken as the program ends, for demonstrations and checks of what a panel
// shows: the environment variable KT_GRAB_WINDOWS lists "object=file.png" pairs, separated by
// ";", each object a path from the instance root (a window object of the text run with -vcom is
// its name). Each window's widget is drawn into its file as the widget layer stops.
#pragma once

#include <string>

#include "platform/om/om.h"

// Draws the widget of the object's window into a PNG file → true when written; false with the
// reason in `why` (no window, no widget), or with `why` empty when the image writer could not
// write the file and has reported that itself.
bool UIgrab_window(OMobj_id obj, const std::string& file, std::string* why);
// Takes the pictures KT_GRAB_WINDOWS asks for; a failure is reported with the object and file.
void UIgrab_windows_from_env();
