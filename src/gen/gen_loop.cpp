/*
 * Drives two records from the event loop: a counter that moves on idle passes and a value that
 * grows on timer ticks. The update functions react to a change set and add or remove the matching
 * callback. LoopUpdate and both callbacks then give OMcstruct_update_om a bit mask of the members
 * they wrote. The record itself is the callback argument, so its registered flag has to mirror the
 * event loop, and the delete functions must run before the record goes away.
 */
#include "src/gen/gen_loop.h"

#include <cstddef>
#include <iterator>

#include "platform/base/err.h"
#include "platform/ev/ev.h"

namespace {

// The type code must agree with the field in LoopStruct: 3 for the int members, 5 for the double
// ones.
#define LOOP_MEMBER(m, t) {#m, t, 0, 3, static_cast<int>(offsetof(LoopStruct, m))}
const OMcstruct_member kLoopMembers[] = {
    LOOP_MEMBER(reset, 3),     LOOP_MEMBER(reset_back, 3), LOOP_MEMBER(run, 3),
    LOOP_MEMBER(run_back, 3),  LOOP_MEMBER(step, 3),       LOOP_MEMBER(step_back, 3),
    LOOP_MEMBER(cycle, 3),     LOOP_MEMBER(done, 3),       LOOP_MEMBER(start_val, 5),
    LOOP_MEMBER(end_val, 5),   LOOP_MEMBER(incr, 5),       LOOP_MEMBER(count, 5),
};
#undef LOOP_MEMBER
const OMcstruct_desc kLoopDesc = {static_cast<int>(sizeof(LoopStruct)), 8,
                                  static_cast<int>(std::size(kLoopMembers)), kLoopMembers};

// One bit per entry of kLoopMembers, in the same order: reset is entry 0 and 0x1, count is entry
// 11 and 0x800. Moving an entry means renumbering these.
enum : uint64_t {
    kReset = 0x1, kResetBack = 0x2, kRun = 0x4, kRunBack = 0x8, kStep = 0x10, kStepBack = 0x20,
    kCycle = 0x40, kDone = 0x80, kStartVal = 0x100, kEndVal = 0x200, kIncr = 0x400, kCount = 0x800,
};

#define TIMER_MEMBER(m, t) {#m, t, 0, 3, static_cast<int>(offsetof(TimerStruct, m))}
const OMcstruct_member kTimerMembers[] = {
    TIMER_MEMBER(TimeStep, 3), TIMER_MEMBER(Active, 3), TIMER_MEMBER(Val, 4),
    TIMER_MEMBER(ValStep, 4),
};
#undef TIMER_MEMBER
const OMcstruct_desc kTimerDesc = {static_cast<int>(sizeof(TimerStruct)), 8,
                                   static_cast<int>(std::size(kTimerMembers)), kTimerMembers};

// ValStep has no bit here because no function tests or publishes it; a tick reads its current
// value.
enum : uint64_t { kTimeStep = 0x1, kActive = 0x2, kVal = 0x4 };

// Callers need not test registered first. The arguments repeat those in register_idle, and the two
// calls have to change together.
void unregister(LoopStruct* l) {
    if (l->registered) EVdel_select(EV_IDLE, 0, LoopIdle, nullptr, l, 0);
    l->registered = 0;
}

enum class Toward { End, Start };

// The value one step toward a limit, and whether it passes that limit.
bool passes(const LoopStruct* l, Toward t, double* c) {
    // The sign of incr tells which side of a limit lies beyond it: counting from 10 down to 0 by
    // -3, the step from 1 gives -2, which is below end_val and passes. Landing exactly on a limit
    // does not pass.
    if (t == Toward::End) {
        *c = l->count + l->incr;
        return l->incr > 0 ? *c > l->end_val : *c < l->end_val;
    }
    *c = l->count - l->incr;
    return l->incr > 0 ? *c < l->start_val : *c > l->start_val;
}

// One step in the direction asked: true when it moved on (wrapped or turned included), false
// when it stopped at the limit it passed (*limit_end: that limit is the end value).
bool move(LoopStruct* l, bool forward, uint64_t* mask, bool* limit_end) {
    // A bounce turns the motion without touching the run flags, so a forward run with reversed set
    // heads for the start and a backward one for the end.
    const Toward t = (forward != static_cast<bool>(l->reversed)) ? Toward::End : Toward::Start;
    double c = 0;
    if (!passes(l, t, &c)) {
        l->count = c;
        *mask |= kCount;
        return true;
    }
    const bool at_end = t == Toward::End;
    const double limit = at_end ? l->end_val : l->start_val;
    // With start 0, end 10 and incr 3, the step from 9 would give 12. Bounce settles on 10 and
    // turns, so the next step gives 7.
    if (l->cycle == 2) {
        l->count = limit;
        l->reversed = !l->reversed;
        *mask |= kCount;
        return true;
    }
    // Repeat drops the overshoot: the same step from 9 lands on 0, not on 2.
    if (l->cycle == 1) {
        l->count = at_end ? l->start_val : l->end_val;
        *mask |= kCount;
        return true;
    }
    *limit_end = at_end;
    return false;
}

void tick(LoopStruct* l, bool forward, uint64_t* mask) {
    bool at_end = false;
    if (move(l, forward, mask, &at_end)) return;
    // In once mode the count ends on the limit itself even when incr does not divide the range: 9
    // goes to 10, not 12.
    const double limit = at_end ? l->end_val : l->start_val;
    if (l->count != limit) *mask |= kCount;
    l->count = limit;
    l->done = 1;
    *mask |= kDone;
    if (forward) {
        l->run = 0;
        *mask |= kRun;
    } else {
        l->run_back = 0;
        *mask |= kRunBack;
    }
    unregister(l);
    l->reversed = 0;
    // With started left set, the next run in the same direction would resume at the limit and stop
    // again at once.
    l->started = 0;
}

// Cancels any run first, so the count moves once and stays. Reversed is kept, so repeated steps in
// bounce mode turn at the limits as a run does.
void single_step(LoopStruct* l, bool forward, uint64_t* mask) {
    unregister(l);
    l->run = 0;
    l->run_back = 0;
    *mask |= kRun | kRunBack;
    if (forward) {
        l->step = 0;
        *mask |= kStep;
    } else {
        l->step_back = 0;
        *mask |= kStepBack;
    }
    bool at_end = false;
    if (!move(l, forward, mask, &at_end)) {
        l->count = at_end ? l->end_val : l->start_val;
        ERRverror("LoopUpdate", ERR_WARNING, "%s",
                  at_end ? "Can't step past end value in once mode"
                         : "Can't step past start value in once mode");
    }
    *mask |= kCount;
}

// The guard keeps one registration per record, so a single unregister undoes it.
void register_idle(LoopStruct* l) {
    if (l->registered) return;
    EVadd_select(EV_IDLE, 0, LoopIdle, nullptr, l, 0);
    l->registered = 1;
}

}  // namespace

// ---- loop ----

const OMcstruct_desc* LoopStruct_Desc__stub() {
    return &kLoopDesc;
}

void LoopTickForward(LoopStruct* l, uint64_t* mask) {
    tick(l, true, mask);
}
void LoopTickBackward(LoopStruct* l, uint64_t* mask) {
    tick(l, false, mask);
}
void LoopStepForward(LoopStruct* l, uint64_t* mask) {
    single_step(l, true, mask);
}
void LoopStepBackward(LoopStruct* l, uint64_t* mask) {
    single_step(l, false, mask);
}

// Takes the requests in a fixed order: resets, stop, single steps, runs. A step clears both run
// flags, so a step asked together with a run cancels the run. A null change_set counts as
// everything changed.
int LoopUpdate(void* record, uint64_t* change_set) {
    auto* l = static_cast<LoopStruct*>(record);
    if (!l) return 1;
    const uint64_t changed = change_set ? *change_set : ~uint64_t(0);
    uint64_t mask = 0;
    if ((changed & kReset) && l->reset) {
        l->reversed = 0;
        l->reset = 0;
        l->count = l->start_val;
        l->done = 0;
        mask |= kReset | kDone | kCount;
    }
    if ((changed & kResetBack) && l->reset_back) {
        l->count = l->end_val;
        l->reversed = 0;
        l->reset_back = 0;
        l->done = 0;
        mask |= kResetBack | kDone | kCount;
    }
    // Started stays set here, so a later run resumes from the current count instead of loading its
    // starting value.
    if ((((changed & kRun) && !l->run) || ((changed & kRunBack) && !l->run_back)) &&
        l->registered) {
        unregister(l);
        l->run = 0;
        l->run_back = 0;
        mask |= kRun | kRunBack;
    }
    if ((changed & kStep) && l->step) LoopStepForward(l, &mask);
    if ((changed & kStepBack) && l->step_back) LoopStepBackward(l, &mask);
    if ((changed & kRun) && l->run) {
        if (!l->started) {
            l->started = 1;
            l->count = l->start_val;
            mask |= kCount;
        }
        register_idle(l);
        // Keeps LoopIdle from ticking both ways in one pass. When both flags are newly set forward
        // wins, because run_back is already 0 when its own block is reached.
        if (l->run_back) {
            l->run_back = 0;
            mask |= kRunBack;
        }
    }
    if ((changed & kRunBack) && l->run_back) {
        if (!l->started) {
            l->started = 1;
            l->count = l->end_val;
            mask |= kCount;
        }
        register_idle(l);
        if (l->run) {
            l->run = 0;
            mask |= kRun;
        }
    }
    OMcstruct_update_om(l, mask);
    if (change_set) *change_set = 0;
    return 1;
}

int LoopDel(void* record) {
    auto* l = static_cast<LoopStruct*>(record);
    if (l) unregister(l);
    return 1;
}

void LoopIdle(void* record) {
    auto* l = static_cast<LoopStruct*>(record);
    if (OMcstruct_resolve_ptr(l) != 1) return;
    uint64_t mask = 0;
    if (l->run) LoopTickForward(l, &mask);
    if (l->run_back) LoopTickBackward(l, &mask);
    OMcstruct_update_om(l, mask);
}

// ---- timer ----

const OMcstruct_desc* TimerStruct_Desc__stub() {
    return &kTimerDesc;
}

// Removal uses the interval saved at registration, since TimeStep may already hold the new one:
// going from 100 to 50 removes the entry for 100 and adds one for 50.
int TimerUpdate(void* record, uint64_t* change_set) {
    auto* t = static_cast<TimerStruct*>(record);
    if (!t) return 1;
    const uint64_t changed = change_set ? *change_set : ~uint64_t(0);
    if (changed & (kTimeStep | kActive)) {
        if (t->registered)
            EVdel_select(EV_TIMER, 0, TimerTick, nullptr, t, t->registered_interval);
        t->registered = t->Active ? 1 : 0;
        if (t->Active) EVadd_select(EV_TIMER, 0, TimerTick, nullptr, t, t->TimeStep);
        t->registered_interval = t->TimeStep;
    }
    if (change_set) *change_set = 0;
    return 1;
}

int TimerDel(void* record) {
    auto* t = static_cast<TimerStruct*>(record);
    if (t && t->registered) {
        EVdel_select(EV_TIMER, 0, TimerTick, nullptr, t, t->registered_interval);
        t->registered = 0;
    }
    return 1;
}

void TimerTick(void* record) {
    auto* t = static_cast<TimerStruct*>(record);
    // The members are read only after the record resolves; otherwise the tick is dropped.
    if (OMcstruct_resolve_ptr(t) != 1) return;
    t->Val = t->Val + t->ValStep;
    OMcstruct_update_om(t, kVal);
}
