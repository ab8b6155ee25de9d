// The widget layer's methods, registered by name at start-up.
#pragma once

#include <span>

#include "platform/base/func_registry.h"

// Update methods of the display and font objects (registered before the layer's start-up).
std::span<const OMnamed_func> UIdisplay_font_funcs();
// Every other method of the windows of this layer's core: shells, the application shell, the
// destroy method of windows, dynamic windows.
std::span<const OMnamed_func> UIwindow_funcs();
// The methods of the mouse interactors, and the hand-over of every window's pointer input to
// them (ui_interactors.h) → 1 when every name was registered.
int UIinteractors_register();
