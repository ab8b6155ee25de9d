// The window or off-screen surface a view draws into.
#pragma once

struct GDwindow_info {
    void* window;  // the view's window, null off-screen
};
