// Recorded pointer input played on a window from the object manager: the events of a gesture,
// as the window's handlers would have seen them, handed to the same dispatch, so that a gesture
// can be replayed by a script or a test run without a user. Like live input the events are
// played from the event loop, each on its own, so that every module they reach runs at each
// event; afterwards a number of passes of the loop lets what they started (a trackball's roll)
// run on before "done" counts the replay.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_interactors.h"

namespace {

constexpr const char* kReplayRoutine = "UIpointerReplayUpdate";
constexpr int64_t kPerEvent = 6;  // kind, button, x, y, time, modifiers

// A replay waiting for the loop or running in it, on the replay object's "local_ptr".
struct UIreplayJob {
    OMobj_id obj = OMnull_obj;
    std::vector<UIpointerEvent> events;
    int ticks_left = 0;
    bool played = false;
    bool registered = false;
};

void replay_pass(void* arg);

void replay_unregister(UIreplayJob* job) {
    if (job->registered) EVdel_select(EV_IDLE, 0, replay_pass, nullptr, job, 0);
    job->registered = false;
}

// One pass of the loop: the events at the first, then the passes asked for, then done.
void replay_pass(void* arg) {
    auto* job = static_cast<UIreplayJob*>(arg);
    const kt::om::Params p(job->obj);
    if (!job->played) {
        job->played = true;
        const OMobj_id view = p.object("view");
        int played = 0;
        // One event at a time: each is a change of its own, as live input is.
        for (const UIpointerEvent& e : job->events) {
            if (UIpointer_replay(view, {e}) != 1) break;
            ++played;
        }
        if (played == 0 && !job->events.empty())
            ERRerror(kReplayRoutine, 1, ERR_ERROR,
                     "%s: the view has no window to play the events on", OMret_obj_name(job->obj));
        p.set("played", played);
        return;
    }
    if (job->ticks_left > 0) {
        --job->ticks_left;
        return;
    }
    replay_unregister(job);
    const bool quit = p.get("quit", 0) != 0;
    // The last thing this pass does with the job: what "done" sets off may start it again.
    p.set("done", p.get("done", 0) + 1);
    if (quit) EVquit(0);
}

int button_of(int b) {
    return b == 1 ? UI_BUTTON_MIDDLE : b == 2 ? UI_BUTTON_RIGHT : UI_BUTTON_LEFT;
}
unsigned button_key(int b) {
    return b == 1 ? UI_MK_MBUTTON : b == 2 ? UI_MK_RBUTTON : UI_MK_LBUTTON;
}

// The recorded numbers as events → false (reported) when they are not six per event of the
// known kinds.
bool replay_events(OMobj_id obj, const ArrBlock<const int>& recorded,
                   std::vector<UIpointerEvent>* out) {
    const int64_t n = recorded ? recorded.size() : 0;
    if (n % kPerEvent != 0) {
        ERRerror(kReplayRoutine, 2, ERR_ERROR, "\"events\" of %s holds %lld values, not six per event",
                 OMret_obj_name(obj), static_cast<long long>(n));
        return false;
    }
    int held = -1;  // the button of the gesture in progress, for the motions' key state
    for (int64_t i = 0; i < n; i += kPerEvent) {
        const int kind = recorded[i], button = recorded[i + 1], mods = recorded[i + 5];
        UIpointerEvent e;
        e.input.x = recorded[i + 2];
        e.input.y = recorded[i + 3];
        e.time = static_cast<uint32_t>(recorded[i + 4]);
        e.alt = (mods & 4) != 0;
        unsigned keys = ((mods & 1) ? UI_MK_SHIFT : 0u) | ((mods & 2) ? UI_MK_CONTROL : 0u);
        if (kind == 1) {
            e.input.kind = UIpointer::press;
            e.input.button = button_of(button);
            held = button;
            keys |= button_key(button);
        } else if (kind == 2) {
            e.input.kind = UIpointer::motion;
            if (held >= 0) keys |= button_key(held);
        } else if (kind == 3) {
            e.input.kind = UIpointer::release;
            e.input.button = button_of(button);
            held = -1;
        } else if (kind == 4) {
            e.input.kind = UIpointer::wheel;
            e.input.steps = button;
            if (held >= 0) keys |= button_key(held);
        } else {
            ERRerror(kReplayRoutine, 3, ERR_ERROR,
                     "event %lld of %s is of kind %d, not 1 (press), 2 (motion), 3 (release) "
                     "or 4 (wheel)",
                     static_cast<long long>(i / kPerEvent), OMret_obj_name(obj), kind);
            return false;
        }
        e.input.keys = keys;
        out->push_back(e);
    }
    return true;
}

}  // namespace

int UIpointerReplayUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get("run", 0) == 0) return 1;
    const kt::om::ObjectState<UIreplayJob> state(obj, "local_ptr");
    // A replay asked for again while one runs starts over.
    if (UIreplayJob* old = state.get()) replay_unregister(old);
    auto job = std::make_unique<UIreplayJob>();
    job->obj = obj;
    if (!replay_events(obj, p.get_array<int>("events"), &job->events)) return 0;
    job->ticks_left = p.get("ticks", 0);
    UIreplayJob* held = job.get();
    if (!state.reset(std::move(job))) return 0;
    held->registered = EVadd_select(EV_IDLE, 0, replay_pass, nullptr, held, 0) == 1;
    return held->registered ? 1 : 0;
}

int UIpointerReplayDelete(OMobj_id obj, int, int) {
    const kt::om::ObjectState<UIreplayJob> state(obj, "local_ptr");
    if (UIreplayJob* job = state.get()) replay_unregister(job);
    state.reset();
    return 1;
}
