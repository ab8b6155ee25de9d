// What the benchmarks that watch programs on an X display share: the connection, and the walk
// down the window tree that finds a program's windows on a bare display and inside a window
// manager's frames alike. Include it only from files kept out of the unity batches: Xlib's
// macros must stay out of the other benchmark files.
#pragma once

#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace bench_x {

// The display named by DISPLAY, or none (x null) where there is no display.
struct XDisplay {
    Display* x = nullptr;
    XDisplay() {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) x = XOpenDisplay(nullptr);
        // A window can go between listing it and asking about it; Xlib's own handler would end
        // the benchmark for that.
        if (x) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() {
        if (x) XCloseDisplay(x);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
};

// Shows `visit` each window down to `depth` levels below the root, level by level, until it
// answers true → that window, or 0 when it never does.
template <class Visit>
Window walk_windows(Display* d, int depth, Visit visit) {
    std::vector<Window> level{DefaultRootWindow(d)};
    for (int at = 0; at < depth && !level.empty(); ++at) {
        std::vector<Window> next;
        for (Window parent_window : level) {
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, parent_window, &root, &parent, &kids, &n)) continue;
            for (unsigned i = 0; i < n; ++i) {
                if (visit(kids[i])) {
                    const Window found = kids[i];
                    XFree(kids);
                    return found;
                }
                next.push_back(kids[i]);
            }
            if (kids) XFree(kids);
        }
        level = std::move(next);
    }
    return 0;
}

}  // namespace bench_x
