#pragma once

#include <optional>
#include <string>

#include "platform/om/om.h"

// The viewer window's default renderer, size and stereo mode, kept in the user's settings store
// under "Viewer" for up to five numbered settings ("KTVVIEW1" .. "KTVVIEW5"), the one named by
// "DEFAULT" being the default.

// Reads the defaults into "index", "renderer", "width", "height", "stereo" when "go" is 1. → 1.
int KTGDget_window_default_update(OMobj_id module, int event_mask, int seq);
// Stores "stereo" and the renderer, width and height of the default setting when "go" is 1. → 1.
int KTGDset_window_default_update(OMobj_id module, int event_mask, int seq);
// Runs the defaults editor ("kteditpanel" of the program's bin folder) when "go" is 1 and waits
// for it to end. → 0 when the bin folder cannot be found, else 1.
int KTGDcall_window_default_update(OMobj_id module, int event_mask, int seq);
// Chooses whether the window settings come from the inputs or the built-in defaults. → 1.
int set_default_window(OMobj_id module, int event_mask, int seq);

// The prefix of setting n ("KTVVIEW1" .. "KTVVIEW5"); empty for any other n.
std::string KTviewer_setting_prefix(int n);

// The default setting as stored: a value the store lacks (or holds as anything but a number) is
// empty. "index" is the setting "DEFAULT" names, 1 when it names none. The store is read as it
// is now and never written; a damaged store file is told once and reads as empty.
struct KTviewer_stored_defaults {
    int index = 1;
    std::optional<int> renderer;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> stereo;
};
KTviewer_stored_defaults KTread_viewer_defaults();
// Whether a stored width or height is one the defaults editor offers (16 to 16384 pixels): the
// viewer takes no other, and keeps its own size in its place.
bool KTviewer_size_usable(int pixels);
