// Start-up of the widget layer: its command-line options, the handlers it gives the platform,
// its global objects (one display and one font object linked under the root), the hidden shell
// and its exit; the update methods of the display, font and dynamic-window objects; and the
// start of windows on a display (the application, the loop driver, the main shell).
#pragma once

#include "platform/om/om.h"

// Handlers that the start-up gives the platform: the dialogs of yes/no questions and of
// exhausted memory (not with "-no_dialog_wait" or "-offscreen"), and the palette handler
// (always). Set by the parts of the layer that make them, before UIglobal_init runs.
// The display scale factors are started by UIsystem_init (displayScale).
struct UIstartHandlers {
    void (*dialogs)() = nullptr;
    void (*palette)() = nullptr;
    void (*displayScale)() = nullptr;
};
void UIset_start_handlers(const UIstartHandlers& handlers);

// Walks the arguments from the second, removing "-no_dialog_wait" and "-offscreen" (the count
// drops by one for each); "-offscreen" sets UIoffscreenMode. Then installs the handlers and
// links the global user-interface data under the root ("UIdata"). Definitions without that
// data are reported only where windows are shown, the only users of it.
void UIglobal_init(int* argc, char** argv);
// Display scale, hidden shell, exit function.
void UIsystem_init();
// The exit function: takes the hidden shell down.
void UIsystem_exit(void* unused);

// Update methods → 0 (display and font) and 1 (dynamic windows).
int UIdisplayUpdate(OMobj_id obj, int mask, int seq);
int UIfontUpdate(OMobj_id obj, int mask, int seq);
int UIdyn_wind_update(OMobj_id obj, int mask, int seq);
int UIdyn_wind_destroy(OMobj_id obj, int mask, int seq);
// Calls the "module_register" function of the nearest ancestor that has one with (ancestor,
// object) → its result; 1 without such an ancestor; -1 (reported) when it cannot be read.
int UImodule_init(OMobj_id obj);

// Counts from 0 to 100 in steps of "percent_increment" (1 by default; a step of 0 or less counts
// as 1), sleeping "time_per_percent" milliseconds (100 by default, none when negative) before
// each, and reports each percentage as progress. A stop asked for by the user ends it with
// "Interrupted at: <percent> percent" on standard error → 0; → 1 when it reached the end.
int UIprogress_test(OMobj_id obj);

// ---- windows on a display ----

// Whether windows can be shown: false off screen ("-offscreen"), without a display, or when
// the display named by DISPLAY cannot be reached. Asks the display only, makes no application.
bool UIdisplay_reachable(bool offscreen);
// Makes the application and installs the Qt loop driver → true when windows will be shown.
// Nothing (false) when UIdisplay_reachable says no. argc and argv must outlive the application.
bool UIstart_windows(int& argc, char** argv, bool offscreen);
// For a start with nothing to draw yet, called after UIstart_windows and before the
// definitions load: the OpenGL driver, which would be started on a thread of its own from then
// on, is started once the window of `shell` has first been painted
// (UIprepare_gl_after_first_paint; at once when `shell` has no window). A view that needs it
// sooner starts it then.
void UIhold_gl_preparation();
void UIprepare_gl_after_first_paint(OMobj_id shell);
// 1 while windows can be made: the application exists and the program is not off screen.
bool UIwindows_available();
// Takes the loop driver out and ends the application (at the end of the program).
void UIstop_windows();
// The shell whose close ends the program (status 0); the null id for none.
void UIset_main_shell(OMobj_id shell);
OMobj_id UIget_main_shell();
// Marks the shells shown now, other than the main shell and dialog boxes, as those of the V
// text that made them: the user's close of the last of them shown ends the program, as the
// main shell's does → how many were marked.
int UIclaim_text_shells();
// Asked before a close of the user's ends the program: false keeps the program (and the
// window) open. The application asks about work not saved; without a check the program ends.
void UIset_quit_check(bool (*check)());
bool UIquit_allowed();
