// The environment-parameter set's place in the user's settings store: the sub-key
// "Environment" of the product key holds one value per value of the set (the stereo switch
// "STEREO" lives under "Viewer"). The loaders and savers are the methods of the carrier types
// Keltrova.KTgetenv_params and Keltrova.KTsetenv_params.
//
// Reals are stored as the shortest text that reads back as the same single-precision number
// ("45", "0.3", "1e-07"); texts of older stores ("45.000000") read the same. A stored value that
// is of the other type, is not a number where one is wanted, or is a text longer than a value
// may be is reported (one report per load, naming each such value) and gives the value's
// default; a missing value gives its default without a report.
#pragma once

#include <string_view>

namespace kt_env {

inline constexpr const char* kProductKey = "SOFTWARE\\Norvane\\Keltrova12.0";
inline constexpr const char* kEnvironmentKey = "SOFTWARE\\Norvane\\Keltrova12.0\\Environment";
inline constexpr const char* kViewerKey = "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer";

// The longest text a value keeps: 259 characters (a buffer of 260 with its terminating zero).
inline constexpr size_t kMaxText = 259;

// The default of a text value ("ENV_DIRCONFIG_READDATA" → "$XP_PATH<0>/data/"), or null for a
// name that has none.
const char* text_default(std::string_view name);

}  // namespace kt_env
