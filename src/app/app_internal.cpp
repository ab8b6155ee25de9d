// Helpers shared by the units of src/app.
#include "src/app/app_internal.h"

#include <cstdarg>
#include <cstdio>

#include "platform/os/dialog_service.h"

namespace kt_app {

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // An empty result or a formatting error gives an empty string.
    if (n > 0) {
        // One extra place holds the terminating null and is cut off again: "abc" takes 4, then 3.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::string_view trim_trailing_blanks(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    // The result points into the caller's text.
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

void message_box(std::string_view caption, std::string_view text) {
    kt::os::ask(kt::os::DialogButtons::Ok, caption, text);
}

}  // namespace kt_app
