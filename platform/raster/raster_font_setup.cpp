// Fontconfig's default set-up on a thread of its own (raster.h).
#include <fontconfig/fontconfig.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/raster/raster.h"

namespace {

struct FontSetup {
    std::mutex mutex;
    std::thread thread;
    bool begun = false;

    ~FontSetup() {
        // A set-up still under way when the process ends finishes before its library goes.
        if (thread.joinable()) thread.join();
    }
};

FontSetup& font_setup() {
    static FontSetup setup;
    return setup;
}

}  // namespace

void RSfonts_begin_setup() {
    FontSetup& s = font_setup();
    std::lock_guard lock(s.mutex);
    if (s.begun) return;
    s.begun = true;
    try {
        // FcInit publishes the process's default configuration atomically: should the toolkit
        // ask before this is done, both build one and the first published is kept, so a font
        // asked for early only comes slower.
        s.thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: the toolkit sets fontconfig up itself when it needs it.
    }
}

void RSfonts_finish_setup() {
    FontSetup& s = font_setup();
    std::lock_guard lock(s.mutex);
    if (s.thread.joinable()) s.thread.join();
}
