/*
 * Keeps a record for each interactor object, links it on the list of the window its "view" names,
 * and turns pointer events into values written back to the objects on that list. The update
 * methods fill the records from the objects; UIpointer_dispatch takes live and replayed events
 * alike and hands them to the press, move, release or wheel step, which walks the list.
 * Mouse-events interactors are served first, then at most one one-point or two-point interactor. A
 * two-point gesture runs from press to release on the record's active flag and the shared
 * g_dragging, while the capture variables say which window holds the pointer.
 */
#include "src/ui/ui_interactors.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_register.h"

namespace {

// ---- event texts ----

struct EventName {
    const char* name;
    int number;
};

// Searched in this order; the first match wins.
constexpr EventName kEventTable[] = {
    {"BtnLDown", 1},   {"Btn1Down", 1},   {"BtnMDown", 2},   {"Btn2Down", 2},
    {"BtnRDown", 3},   {"Btn3Down", 3},   {"BtnLMotion", 4}, {"Btn1Motion", 4},
    {"BtnMMotion", 5}, {"Btn2Motion", 5}, {"BtnRMotion", 6}, {"Btn3Motion", 6},
    {"BtnLUp", 7},     {"Btn1Up", 7},     {"BtnMUp", 8},     {"Btn2Up", 8},
    {"BtnRUp", 9},     {"Btn3Up", 9},
};

// Compares the whole text before the bracket, so a combination such as "ShiftControl" or a stray
// blank gives 0 and the event counts as one without a modifier.
int modifier_of(std::string_view text) {
    if (text == "Shift") return UI_EVENT_SHIFT;
    if (text == "Control") return UI_EVENT_CONTROL;
    if (text == "Alt") return UI_EVENT_ALT;
    return 0;
}

// The code of the event string `name` of the interactor; 0 when it cannot be read.
int event_of(OMobj_id obj, const char* name) {
    // A string that is missing or cannot be read gives 0, the same as one that does not parse.
    const std::optional<std::string> text = kt::om::Params(obj).get_string(name);
    return text ? UIparse_event(text->c_str()) : 0;
}

// ---- records and their windows ----

enum Kind : int { kOnePoint = 1, kTwoPoint = 2, kMouseEvents = 3, kWheel = 4 };

// Create, update and destroy all reach the record through this one accessor, so they agree on the
// element that holds it.
kt::om::ObjectState<UIinteractRec> record_state(OMobj_id obj) {
    return kt::om::ObjectState<UIinteractRec>(obj, "local_ptr");
}

// Walks the links rather than the records, so the head of the list and a later entry are unlinked
// by the same assignment. A record without a window just has its two pointers cleared.
void detach(UIinteractRec* rec) {
    if (rec->window) {
        for (UIinteractRec** link = &rec->window->interactors; *link; link = &(*link)->next) {
            if (*link == rec) {
                *link = rec->next;
                break;
            }
        }
    }
    rec->next = nullptr;
    rec->window = nullptr;
}

// The window of the object "view" refers to, at the head of whose list the record goes; a view
// that does not resolve, or has no window, leaves the record detached.
void attach_to_view(OMobj_id obj, UIinteractRec* rec) {
    const OMobj_id ref = kt::om::Params(obj).find("view");
    OMobj_id view = OMnull_obj;
    // Three cases end here with the record detached: no "view" element, a reference that yields no
    // value, and a reference to a null object.
    if (OMis_null_obj(ref) || OMget_obj_val(ref, &view) != 1 || OMis_null_obj(view)) return;
    UIwindow* window = UIgetCxxHandle(view);
    if (!window) return;
    rec->window = window;
    // Going in at the head means the interactor attached last is asked first, which matters
    // because a press stops at its first match.
    rec->next = window->interactors;
    window->interactors = rec;
}

// Whether the value changed since the method last ran (seq is the first event it has not seen).
bool changed_after(OMobj_id obj, const char* name, int seq) {
    const OMobj_id sub = kt::om::Params(obj).find(name);
    return !OMis_null_obj(sub) && OMchanged(sub, seq) == 1;
}

// Both settings fall back to 1 when absent: values are then reported while a button is down, and
// the mask 1 asks for the left button (bit 0).
void read_mouse_settings(OMobj_id obj, UIinteractRec* rec) {
    const kt::om::Params p(obj);
    rec->onButtonDown = p.get<int>("onButtonDown").value_or(1);
    rec->buttonRequestMask = p.get<int>("buttonRequestMask").value_or(1);
}

// Fills the record from scratch for a new or re-instanced object. The detach has to precede the
// reset, because it finds the list through rec->window, which the reset clears.
int create(OMobj_id obj, int kind) {
    const auto state = record_state(obj);
    UIinteractRec* rec = state.get_or_make();
    if (!rec) {
        // No record can be held: allocation failed or the object has no "local_ptr".
        if (kind == kTwoPoint)
            std::printf("[UItwoPoint]: Couldn't create UItwoPoint.\n");
        else if (kind == kOnePoint)
            std::printf("[UIonePoint]: Couldn't create UIonePoint.\n");
        else if (kind == kMouseEvents)
            std::printf("[UImouseEvents]: Couldn't create UImouseEvents.\n");
        else
            std::printf("[UIwheel]: Couldn't create UIwheel.\n");
        return 0;
    }
    // Instanced again: the record is filled anew and must not sit on a list twice.
    detach(rec);
    *rec = UIinteractRec{};
    rec->object = obj;
    rec->kind = kind;
    if (kind == kTwoPoint) {
        rec->startEvent = event_of(obj, "startEvent");
        rec->runEvent = event_of(obj, "runEvent");
        rec->stopEvent = event_of(obj, "stopEvent");
    } else if (kind == kOnePoint) {
        rec->runEvent = event_of(obj, "runEvent");
    }
    attach_to_view(obj, rec);
    if (kind == kMouseEvents) read_mouse_settings(obj, rec);
    return 1;
}

int update(OMobj_id obj, int mask, int seq, int kind) {
    // Instancing rebuilds the record whatever else the mask holds; any other event only refreshes
    // values in a record that already exists.
    if (mask & OM_EVENT_INST) return create(obj, kind);
    UIinteractRec* rec = record_state(obj).get();
    // Without a record there is nothing to refresh, and the result differs by kind: 1 for a
    // two-point interactor, 0 for the others.
    if (!rec) return kind == kTwoPoint ? 1 : 0;
    if (kind == kTwoPoint) {
        if (changed_after(obj, "startEvent", seq)) rec->startEvent = event_of(obj, "startEvent");
        if (changed_after(obj, "runEvent", seq)) rec->runEvent = event_of(obj, "runEvent");
        if (changed_after(obj, "stopEvent", seq)) rec->stopEvent = event_of(obj, "stopEvent");
    } else if (kind == kOnePoint) {
        if (changed_after(obj, "runEvent", seq)) rec->runEvent = event_of(obj, "runEvent");
    }
    // Even if the new reference names the same window, the record is unlinked and goes back in at
    // the head, so its place in the press order can change.
    if (changed_after(obj, "view", seq)) {
        detach(rec);
        attach_to_view(obj, rec);
    }
    // Read at each update without a change test; buttonsDown is left alone, so a press in progress
    // is kept.
    if (kind == kMouseEvents) read_mouse_settings(obj, rec);
    return 1;
}

// ---- the dispatch ----

// One two-point gesture at a time across all windows, and the window that took the capture.
bool g_dragging = false;
// Used for address comparison and not dereferenced, unlike the widget below, which becomes null by
// itself when Qt destroys it.
const UIwindow* g_capture_window = nullptr;
QPointer<QWidget> g_capture_widget;

// Notes the owner even when no grab is made, so the release logic works the same for a hidden
// widget or off screen.
void take_capture(UIwindow& window) {
    g_capture_window = &window;
    g_capture_widget = window.widget();
    // Qt holds the pointer for the pressed window by itself; the grab keeps it there for a
    // gesture that ends over another window.
    // Qt's off-screen platform has no pointer to grab.
    if (g_capture_widget && g_capture_widget->isVisible() &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        g_capture_widget->grabMouse();
}

void release_capture() {
    // Another widget may have grabbed the mouse since; its grab is left in place and just the
    // bookkeeping is cleared.
    if (g_capture_widget && QWidget::mouseGrabber() == g_capture_widget)
        g_capture_widget->releaseMouse();
    g_capture_window = nullptr;
    g_capture_widget = nullptr;
}

// The button of the key flags, left before middle before right: 0, 1, 2, or -1 for none.
int button_index(unsigned keys) {
    if (keys & UI_MK_LBUTTON) return 0;
    if (keys & UI_MK_MBUTTON) return 1;
    if (keys & UI_MK_RBUTTON) return 2;
    return -1;
}

// Adds up the modifiers held, where mod_type below names a single one, Shift before Control before
// Alt. Shift with Alt gives 1 + 4 = 5 here and 1 there.
int mod_mask(unsigned keys, bool alt) {
    return ((keys & UI_MK_SHIFT) ? 1 : 0) | ((keys & UI_MK_CONTROL) ? 2 : 0) | (alt ? 4 : 0);
}

int mod_type(unsigned keys, bool alt) {
    if (keys & UI_MK_SHIFT) return 1;
    if (keys & UI_MK_CONTROL) return 2;
    return alt ? 3 : 0;
}

// The values written into one interactor object, between a push and a pop of its context, so
// that what depends on them runs once, at the pop.
class Report {
public:
    explicit Report(OMobj_id obj) : obj_(obj) { OMpush_ctx(obj_, 1, 2, 0); }
    ~Report() { OMpop_ctx(obj_); }
    // A copy would pop the object's context a second time, so copying is ruled out.
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    void set(const char* name, int value) const { UIsetNameIntVal(obj_, name, value); }
    void position(int x, int y, uint32_t time) const {
        set("x", x);
        set("y", y);
        // The milliseconds of a clock that wraps, as the time of the window system's events.
        set("time", static_cast<int>(time));
    }

private:
    OMobj_id obj_;
};

void live_pointer_input(UIwindow& window, const UIpointerInput& input) {
    UIpointerEvent event;
    event.input = input;
    // Read when the message is handled, as a window system's key state would be.
    event.alt = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits of a steady millisecond count, which start again at 0 after about 49.7
    // days.
    event.time = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    UIpointer_dispatch(window, event);
}

}  // namespace

// Reads the modifier from the text before the first '<' and the event from between the brackets;
// whatever follows '>' is ignored. For "Control<Btn2Up>" the bracket is at 7, the name gives 8,
// and the result is 512 | 8 = 520.
int UIparse_event(const char* text) {
    if (!text) return 0;
    const std::string_view all(text);
    const size_t open = all.find('<');
    if (open == std::string_view::npos) return 0;
    // Searching from behind the '<' keeps a '>' that stands earlier in the text from closing the
    // name.
    const size_t close = all.find('>', open + 1);
    if (close == std::string_view::npos) return 0;
    const std::string_view name = all.substr(open + 1, close - open - 1);
    for (const EventName& e : kEventTable)
        if (name == e.name) return modifier_of(all.substr(0, open)) | e.number;
    return 0;
}

int UItwoPointUpdate(OMobj_id obj, int mask, int seq) { return update(obj, mask, seq, kTwoPoint); }
int UIonePointUpdate(OMobj_id obj, int mask, int seq) { return update(obj, mask, seq, kOnePoint); }
int UImouseEventsUpdate(OMobj_id obj, int mask, int seq) {
    return update(obj, mask, seq, kMouseEvents);
}
int UIwheelUpdate(OMobj_id obj, int mask, int seq) { return update(obj, mask, seq, kWheel); }

int UIinteractDestroy(OMobj_id obj, int, int) {
    const auto state = record_state(obj);
    UIinteractRec* rec = state.get();
    // An object whose record was not made, or is already gone, reports 0 and changes nothing.
    if (!rec) return 0;
    // The gesture in progress ends with the record that held it.
    if (rec->kind == kTwoPoint && rec->active) g_dragging = false;
    // Must come before the reset: the window's list would otherwise keep a pointer to a freed
    // record.
    detach(rec);
    state.reset();
    return 1;
}

int UIinteractors_register() {
    const OMnamed_func methods[] = {
        {OMgeneric(UItwoPointUpdate), "UItwoPointUpdate"},
        {OMgeneric(UIonePointUpdate), "UIonePointUpdate"},
        {OMgeneric(UImouseEventsUpdate), "UImouseEventsUpdate"},
        {OMgeneric(UIwheelUpdate), "UIwheelUpdate"},
        {OMgeneric(UIinteractDestroy), "UIinteractDestroy"},
        {OMgeneric(UIpointerReplayUpdate), "UIpointerReplayUpdate"},
        {OMgeneric(UIpointerReplayDelete), "UIpointerReplayDelete"},
    };
    int ok = 1;
    for (const OMnamed_func& m : methods)
        if (OMadd_named_func(m.func, m.name) != 1) ok = 0;
    UIset_pointer_handler(&live_pointer_input);
    return ok;
}

// Serves the mouse-events records of the window, each keeping its own set of held buttons in
// buttonsDown. The press, move and release steps call it before they look for a one-point or
// two-point match.
int UIinteractorMotion(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time,
                       int state) {
    int handled = 0;
    const int button = button_index(keys);
    // Left is bit 1, middle 2 and right 4, the numbering that buttonsDown and buttonRequestMask
    // share; no button gives 0.
    const int bit = button >= 0 ? 1 << button : 0;
    for (UIinteractRec* rec = window.interactors; rec; rec = rec->next) {
        if (rec->kind != kMouseEvents) continue;
        // A motion or release that belongs to a press this record did not see, such as a drag
        // begun elsewhere, is ignored.
        if (rec->onButtonDown && rec->buttonsDown == 0 && (state == 2 || state == 3)) continue;
        if (state == 1) rec->buttonsDown |= bit;
        if (state == 3) rec->buttonsDown &= ~bit;
        // The released button has already left buttonsDown, so its release needs the second test
        // to get through. With mask 1, a left release leaves 0 held, yet bit 1 is in the mask and
        // the release is reported.
        if (rec->onButtonDown && !(rec->buttonsDown & rec->buttonRequestMask) &&
            !(state == 3 && (rec->buttonRequestMask & bit)))
            continue;
        handled = 1;
        // Lives for one pass of the loop, so what depends on this object runs before the next
        // record is looked at.
        const Report report(rec->object);
        report.position(x, y, time);
        bool write_state = true;
        // A release of another button than the one stored in "buttonType" still reports position
        // and masks, but leaves "state" as it was. With 0 stored, a release of button 2 does not
        // write 3.
        if (state == 3) {
            const std::optional<int> type = kt::om::Params(rec->object).get<int>("buttonType");
            if (type && *type != button) write_state = false;
        }
        if (write_state) {
            report.set("state", state);
            if (state == 1) report.set("buttonType", button);
        }
        if (state == 1 || state == 3) report.set("buttonMask", rec->buttonsDown);
        report.set("modMask", mod_mask(keys, alt));
        report.set("modType", mod_type(keys, alt));
    }
    return handled;
}

// Compares the full code, modifiers included. Shift with the middle button gives (1 + 1) | 256 =
// 258, which matches "Shift<BtnMDown>" but not "<BtnMDown>", whose code is 2.
void UIinteractorPress(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time) {
    if (!window.interactors) return;
    const int handled = UIinteractorMotion(window, x, y, keys, alt, time, 1);
    const int code = (button_index(keys) + 1) | ((keys & UI_MK_SHIFT) ? UI_EVENT_SHIFT : 0) |
                     ((keys & UI_MK_CONTROL) ? UI_EVENT_CONTROL : 0) | (alt ? UI_EVENT_ALT : 0);
    for (UIinteractRec* rec = window.interactors; rec; rec = rec->next) {
        const bool one = rec->kind == kOnePoint && rec->runEvent == code;
        const bool two = rec->kind == kTwoPoint && rec->startEvent == code;
        if (!one && !two) continue;
        {
            // The inner block closes the report, and so runs what depends on the values, before
            // the gesture is marked as active.
            const Report report(rec->object);
            report.position(x, y, time);
            report.set("state", 1);
        }
        if (two) {
            rec->active = 1;
            // A gesture already under way keeps its capture; this record becomes active without
            // taking it over.
            if (!g_dragging) {
                g_dragging = true;
                take_capture(window);
            }
        }
        // The first match ends the press, so interactors further down the list with the same event
        // get nothing, and the capture for mouse-events interactors below is not taken.
        return;
    }
    if (handled) take_capture(window);
}

void UIinteractorMove(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time) {
    if (!window.interactors) return;
    UIinteractorMotion(window, x, y, keys, alt, time, 2);
    if (!g_dragging) return;
    const int button = button_index(keys);
    // Motion events are numbered 4 to 6, so the left button (0) becomes 4; without a button the
    // code 0 rules out every record.
    const int code = button >= 0 ? button + 4 : 0;
    for (UIinteractRec* rec = window.interactors; rec; rec = rec->next) {
        // The low byte drops the modifiers: "Shift<Btn1Motion>" is 260, and 260 & 0xFF is 4, so
        // Shift may be let go during the drag.
        if (!code || rec->kind != kTwoPoint || !rec->active || (rec->runEvent & 0xFF) != code)
            continue;
        // An object whose "state" already stands at 3 or more takes no further motion; a missing
        // "state" counts as 0.
        if (kt::om::Params(rec->object).get<int>("state").value_or(0) >= 3) continue;
        const Report report(rec->object);
        report.position(x, y, time);
        report.set("state", 2);
        return;
    }
}

void UIinteractorRelease(UIwindow& window, int x, int y, unsigned keys, bool alt, uint32_t time) {
    if (!window.interactors) return;
    const int handled = UIinteractorMotion(window, x, y, keys, alt, time, 3);
    const bool holds = UIinteractorHoldsCapture(window);
    // No two-point gesture is running, so a capture held here was taken for the mouse-events
    // interactors and ends with their release.
    if (!g_dragging) {
        if (handled && holds) release_capture();
        return;
    }
    const int button = button_index(keys);
    // Release events are numbered 7 to 9, so the right button (2) becomes 9.
    const int code = button >= 0 ? button + 7 : 0;
    for (UIinteractRec* rec = window.interactors; rec; rec = rec->next) {
        if (!code || rec->kind != kTwoPoint || !rec->active || (rec->stopEvent & 0xFF) != code)
            continue;
        // The gesture is closed and the capture given back before the values go out, so whatever
        // the report sets off already finds no drag in progress.
        rec->active = 0;
        g_dragging = false;
        if (UIinteractorHoldsCapture(window)) release_capture();
        const Report report(rec->object);
        report.position(x, y, time);
        report.set("state", 3);
        return;
    }
    if (handled && holds) release_capture();
}

void UIinteractorWheel(UIwindow& window, int x, int y, int steps, uint32_t time) {
    // A turn of no whole notch writes nothing, not even the position.
    if (steps == 0) return;
    for (UIinteractRec* rec = window.interactors; rec; rec = rec->next) {
        if (rec->kind != kWheel) continue;
        const Report report(rec->object);
        report.position(x, y, time);
        report.set("steps", steps);
    }
}

void UIpointer_dispatch(UIwindow& window, const UIpointerEvent& event) {
    const UIpointerInput& in = event.input;
    switch (in.kind) {
    case UIpointer::press:
        UIinteractorPress(window, in.x, in.y, in.keys, event.alt, event.time);
        break;
    case UIpointer::motion:
        UIinteractorMove(window, in.x, in.y, in.keys, event.alt, event.time);
        break;
    case UIpointer::release: {
        // The released button counts as held, as the window's release handlers give it.
        unsigned keys = in.keys;
        if (in.button == UI_BUTTON_LEFT) keys |= UI_MK_LBUTTON;
        if (in.button == UI_BUTTON_MIDDLE) keys |= UI_MK_MBUTTON;
        if (in.button == UI_BUTTON_RIGHT) keys |= UI_MK_RBUTTON;
        UIinteractorRelease(window, in.x, in.y, keys, event.alt, event.time);
        break;
    }
    case UIpointer::wheel:
        UIinteractorWheel(window, in.x, in.y, in.steps, event.time);
        break;
    }
}

// Returns how many events were handed on, which is less than the list holds when the window goes
// away midway.
int UIpointer_replay(OMobj_id view, const std::vector<UIpointerEvent>& events) {
    UIwindow* window = UIgetCxxHandle(view);
    if (!window) return 0;
    int n = 0;
    // A window taken down by what an event set off receives nothing more.
    for (const UIpointerEvent& e : events) {
        // Looks the window up again before each event, because the handling of the previous one
        // may have destroyed or replaced it.
        if (UIgetCxxHandle(view) != window) break;
        UIpointer_dispatch(*window, e);
        ++n;
    }
    return n;
}

bool UIinteractorDragging() { return g_dragging; }

bool UIinteractorHoldsCapture(const UIwindow& window) { return g_capture_window == &window; }
