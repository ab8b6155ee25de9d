/*
 * Puts errno's text in the caller's string and restores errno afterwards.
 */
#include "platform/os/last_error.h"

#include <cerrno>

#include "platform/os/detail.h"

int KTget_last_error_text(std::string* text) {
    const int err = errno;
    if (text) *text = kt::os::detail::errnoText(err);
    errno = err;
    return 1;
}
