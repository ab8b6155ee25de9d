// What the files of platform/gl tell each other: the built-in back end, and the back end whose
// contexts are being drawn with, which the dispatch table follows.
#pragma once

#include "platform/gl/gl_backend.h"

namespace kt::gl {

// The EGL off-screen back end, added to the registry before anything else.
Backend& egl_offscreen_backend();
// Opens its display on a thread of its own (once); settle waits for that thread to end.
void egl_offscreen_warm();
void egl_offscreen_settle();

// The back end that looks entry points up now: the current context's, with none current the
// hub's, else the one that serves off-screen surfaces (null when none does).
Backend* lookup_backend();

// Called after a context of `backend` has been made current: the extension slots of KTgl take
// that back end's functions (those a test put there stay).
void dispatch_follow(Backend* backend);
// A back end taken out: what was looked up through it is forgotten.
void dispatch_forget(Backend* backend);

}  // namespace kt::gl
