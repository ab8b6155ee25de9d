// Helpers shared by the units of src/app only.
#pragma once

#include <string>
#include <string_view>

namespace kt_app {

// printf into a string (no length limit).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text without its trailing blanks.
std::string_view trim_trailing_blanks(std::string_view text);

// A message box with only an OK button, answered at once when there is no display.
void message_box(std::string_view caption, std::string_view text);

}  // namespace kt_app
