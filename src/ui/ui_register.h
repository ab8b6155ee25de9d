// The widget layer's methods, registered by name at start-up.
#pragma once

#include <span>

#include "platform/base/func_registry.h"

// Update methods of the display and font objects (registered before the layer's start-up).
std::span<const OMnamed_func> UIdisplay_font_funcs();
// Every other method of the windows of this layer's core: shells, the application shell, the
// destroy method of windows, dynamic windows.
std::span<const OMnamed_func> UIwindow_funcs();
