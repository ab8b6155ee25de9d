// What the reader framework registers at start-up: the methods that the object definitions of
// the data, typing, probe and reader objects name, and the probes that exist.
#pragma once

#include <span>

#include "platform/base/func_registry.h"

// Every method of the reader framework, by the name the object definitions use.
std::span<const OMnamed_func> KTreaders_named_funcs();

// Plugs the probes of the data types that have one into the probe table → 1.
int KTreaders_register_probes();
