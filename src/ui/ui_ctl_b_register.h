// Registration by name of the choice controls' methods (radio and option boxes, option menus,
// lists, combo boxes), the command labels and the application's small value modules.
#pragma once

#include <span>

#include "platform/base/func_registry.h"

std::span<const OMnamed_func> UIchoice_funcs();
// → 1 when every method was registered.
int UIchoice_register();
