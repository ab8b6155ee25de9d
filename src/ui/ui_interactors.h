// Mouse interactors: the objects through which pointer input on a window reaches the object
// manager (a one-point interactor for single presses, a two-point one for press-drag-release
// gestures, a mouse-events one for every press, motion and release), their records on the
// windows' interactor lists, and the dispatch of a window's pointer input to them.
//
// The dispatch is one path for the live window and for recorded input: the window's pointer
// handlers hand each event to UIpointer_dispatch (with the time and the Alt key read when it
// happens), and UIpointer_replay hands a recorded list to the same function, so that a drag
// recorded once can be played again without a display.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/om/om.h"
#include "src/ui/ui_window.h"

// Event codes: the event number (1 to 9) in the low byte, plus the modifier bits. Press
// comparisons see the modifiers; motion and release compare the low byte only.
enum : int {
    UI_EVENT_SHIFT = 256,
    UI_EVENT_CONTROL = 512,
    UI_EVENT_ALT = 1024,
};

// "Modifier<Event>" → its event code; 0 for a text without both brackets, an event not in the
// table, or no text.
int UIparse_event(const char* text);

// The methods of the interactor objects, registered by name (UIinteractors_register).
int UItwoPointUpdate(OMobj_id obj, int mask, int seq);
int UIonePointUpdate(OMobj_id obj, int mask, int seq);
int UImouseEventsUpdate(OMobj_id obj, int mask, int seq);
int UIwheelUpdate(OMobj_id obj, int mask, int seq);
int UIinteractDestroy(OMobj_id obj, int mask, int seq);

// The start-up registers these by name and hands every window's pointer input to the dispatch
// below (UIinteractors_register, ui_register.h).

// One pointer event as the window's handlers see it, with what they read beside the message: the
// Alt key and the time in milliseconds. keys holds the buttons held; on a release the released
// button is added (whether or not the recording has it).
struct UIpointerEvent {
    UIpointerInput input;
    bool alt = false;
    uint32_t time = 0;
};

// The dispatch of one event to the interactors attached to the window.
void UIpointer_dispatch(UIwindow& window, const UIpointerEvent& event);
// Plays recorded events through the same dispatch, on the window of the object `view` (the
// object the interactors name in their "view") → the number of events dispatched: 0 when the
// view has no window.
int UIpointer_replay(OMobj_id view, const std::vector<UIpointerEvent>& events);
// The methods of a replay object (UIpointerReplay): a change of its "run" to non-zero plays its
// recorded "events" through UIpointer_replay on the window of its "view", from the event loop,
// one event at a time; "ticks" passes of the loop later "done" counts one more replay and
// "quit" ends the loop. The removal method drops a replay that has not run.
int UIpointerReplayUpdate(OMobj_id obj, int mask, int seq);
int UIpointerReplayDelete(OMobj_id obj, int mask, int seq);

// The steps of the dispatch (the window's handlers run them through UIpointer_dispatch). keys
// are UI_MK_* flags; alt the Alt key; time in milliseconds.
void UIinteractorPress(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time);
void UIinteractorMove(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time);
void UIinteractorRelease(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time);
// A turn of the wheel by `steps` notches at (x, y): written into every wheel interactor of the
// window (their "steps", written again even when it repeats the last turn).
void UIinteractorWheel(UIwindow& window, int x, int y, int steps, uint32_t time);
// The mouse-events interactors' part (state 1 press, 2 motion, 3 release) → 1 when at least one
// of them received values.
int UIinteractorMotion(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time,
                       int state);

// Whether a two-point gesture is in progress (one at a time across all windows), and whether the
// window holds the pointer capture the dispatch took for it.
bool UIinteractorDragging();
bool UIinteractorHoldsCapture(const UIwindow& window);
