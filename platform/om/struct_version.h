// The object tree's structure version, for callers that keep what a path resolves to.
#pragma once

#include <cstdint>

// A number that changes whenever any object is made, removed, renamed or moved (anything that
// can change a path): a path text kept with the number it was made under is still the object's
// path while the number is the same.
uint64_t OMstruct_version();
