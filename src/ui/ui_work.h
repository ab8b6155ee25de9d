// Windows that stay alive while long work runs on the main thread.
//
// A module's update, a reader or a view's redraw runs on the thread of the event loop, and
// tells how far it has come through the status checks (OMstatus_check). From those checks the
// windows are kept alive once the work has lasted a moment: their paint and close requests are
// handled, the status line of the window the work serves shows the label and percentage, and
// the pointer shows that the program is busy. Input that could change the network under the
// work (pointer and keys, the platform's own timers and descriptors) waits until it has ended.
//
// Re-entrancy: the checks come from inside a method, where every change a window writes only
// waits for the running notifications to end, so a paint's report to its view is a redraw asked
// for afterwards. What cannot wait is put off instead: a close asked for meanwhile stops the
// work (the status check reports the stop) and closes the window once the work has ended; a
// render view's new size is taken once its renderer no longer draws into the old surface.
#pragma once

#include <cstdint>
#include <string>

class QString;
class QWidget;
class UIwindow;

// Listens to the status checks (OMstatus_set_listener); UIwork_remove gives the listener back
// and forgets what waits.
void UIwork_install();
void UIwork_remove();

// Work runs now: a method of the object manager, or the windows' events handled from one of its
// checks.
bool UIwork_running();
// The windows' events are being handled from inside a status check.
bool UIwork_events();

// What waits for the end of the work, done in the order asked once no work runs.
enum class UIworkLater {
    close,  // the user's close of the window: asked for during work, it also stops the work
    size,   // the window's resize report
};
void UIwork_later(UIwindow* window, UIworkLater what);
// A shell's new caption while its caption shows the progress of the work: kept, and put back
// when the work ends (→ true); false when the caption shows no progress.
bool UIwork_keep_caption(QWidget* shell, const QString& caption);
// A close waits for the work to end (and has stopped it).
bool UIwork_closing();
// Does what waits now when no work runs (between pieces of work that run before the event loop
// does, as the start-up's).
void UIwork_settle();

// The text the status line shows for a check: "<label> <percent>%", the label in a user's
// words where the work names its routine ("Drawing the view" for "view_update"), or
// "Working <percent>%" without a label.
std::string UIwork_progress_text(const char* label, int percent);

// ---- tunables and test hooks ----

// After how long a piece of work starts handling events and showing its progress, and how
// often it handles them afterwards (milliseconds).
struct UIworkTimes {
    int show_after_ms = 250;
    int handle_every_ms = 40;
};
void UIwork_set_times(const UIworkTimes& times);
// How many times the windows' events were handled from checks since the last call.
int UIwork_take_handled_count();
