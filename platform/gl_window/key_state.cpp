// Qt's headers come before Xlib's, whose macros would otherwise meet Qt's names.
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/gl_window/key_state.h"

namespace {

// The keysyms of a virtual-key code: a key of one side or the other counts for the codes that
// do not name a side.
int keysyms_of(int vk, KeySym out[2]) {
    // Letters map to the unshifted keysym, so 'C' (0x43) becomes XK_a + 2, which is XK_c. Shift
    // plays no part, as the keysym serves only to find the key.
    if (vk >= 'A' && vk <= 'Z') {
        out[0] = XK_a + (vk - 'A');
        return 1;
    }
    if (vk >= '0' && vk <= '9') {
        out[0] = XK_0 + (vk - '0');
        return 1;
    }
    // Keypad digits have keysyms of their own, apart from the top row: 0x63 gives XK_KP_0 + 3.
    if (vk >= 0x60 && vk <= 0x69) {
        out[0] = XK_KP_0 + (vk - 0x60);
        return 1;
    }
    // The 24 codes run in step with the keysyms: 0x7B gives XK_F1 + 11, which is XK_F12.
    if (vk >= 0x70 && vk <= 0x87) {
        out[0] = XK_F1 + (vk - 0x70);
        return 1;
    }
    struct Pair {
        int vk;
        KeySym a, b;
    };
    // A second keysym of 0 marks a code with one key only; the return value then is 1 and the
    // caller tries just that one.
    static const Pair kKeys[] = {
        {0x08, XK_BackSpace, 0},      {0x09, XK_Tab, 0},          {0x0D, XK_Return, XK_KP_Enter},
        {0x10, XK_Shift_L, XK_Shift_R}, {0x11, XK_Control_L, XK_Control_R},
        {0x12, XK_Alt_L, XK_Alt_R},   {0x13, XK_Pause, 0},        {0x14, XK_Caps_Lock, 0},
        {0x1B, XK_Escape, 0},         {0x20, XK_space, 0},        {0x21, XK_Prior, 0},
        {0x22, XK_Next, 0},           {0x23, XK_End, 0},          {0x24, XK_Home, 0},
        {0x25, XK_Left, 0},           {0x26, XK_Up, 0},           {0x27, XK_Right, 0},
        {0x28, XK_Down, 0},           {0x2C, XK_Print, 0},        {0x2D, XK_Insert, 0},
        {0x2E, XK_Delete, 0},         {0x5B, XK_Super_L, 0},      {0x5C, XK_Super_R, 0},
        {0x6A, XK_KP_Multiply, 0},    {0x6B, XK_KP_Add, 0},       {0x6D, XK_KP_Subtract, 0},
        {0x6E, XK_KP_Decimal, 0},     {0x6F, XK_KP_Divide, 0},    {0x90, XK_Num_Lock, 0},
        {0x91, XK_Scroll_Lock, 0},    {0xA0, XK_Shift_L, 0},      {0xA1, XK_Shift_R, 0},
        {0xA2, XK_Control_L, 0},      {0xA3, XK_Control_R, 0},    {0xA4, XK_Alt_L, 0},
        {0xA5, XK_Alt_R, 0},
    };
    for (const Pair& p : kKeys) {
        if (p.vk != vk) continue;
        out[0] = p.a;
        out[1] = p.b;
        return p.b ? 2 : 1;
    }
    return 0;
}

// The connection is Qt's own, borrowed here and not to be closed. Null without a QGuiApplication
// or on a platform other than xcb.
Display* app_display() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->display() : nullptr;
}

}  // namespace

namespace kt::gl {

bool key_down_now(int virtual_key) {
    KeySym syms[2] = {0, 0};
    const int n = keysyms_of(virtual_key, syms);
    if (n == 0) return false;
    Display* d = app_display();
    if (!d) return false;
    char keys[32] = {};
    // The server fills 32 bytes with one bit for each of the 256 possible keycodes.
    XQueryKeymap(d, keys);
    for (int i = 0; i < n; ++i) {
        // Keycode 38 is looked up in byte 4, bit 6. A code of 0 means that no key on this keyboard
        // carries the keysym.
        const KeyCode code = XKeysymToKeycode(d, syms[i]);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
    }
    return false;
}

}  // namespace kt::gl
