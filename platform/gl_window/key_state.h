// The keyboard as it is now, asked of the X server rather than learnt from the key events the
// program has handled: work that runs on the main thread sees a key held down before its event
// is delivered. Main thread only, with the Qt application's X11 connection.
#pragma once

namespace kt::gl {

// Whether the key of a virtual-key code (the codes of the program's key bindings: 0x1B Escape,
// 0x30-0x39 digits, 0x41-0x5A letters, 0x70-0x87 F1-F24, 0x10-0x12 either Shift, Control or
// Alt, ...) is held down now. False for a code without a key here, and without an X11 display
// (headless, or another window system).
bool key_down_now(int virtual_key);

}  // namespace kt::gl
