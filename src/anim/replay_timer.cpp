#include "src/anim/replay_timer.h"

#include <algorithm>

#include "platform/ev/ev.h"
#include "platform/om/params.h"

// One step of a running replay: the frame value moves by its step; the modules' methods bring
// it back into range (or end a one-way run), and the item it settles on is the one shown.
void ReplayTicker::tick(void* arg) {
    auto* t = static_cast<ReplayTicker*>(arg);
    const kt::om::Params p(t->module);
    if (p.get<int>("LTimerActive", 0) != 1) {
        t->stop();
        return;
    }
    const int next = p.get<int>("LTimerFrameVal", 0) + p.get<int>("LTimerFrameStep", 1);
    p.set_watched("LTimerFrameVal", next);
    OMrun_pending_notifies();
    const int value = p.get<int>("LTimerFrameVal", 0);
    if (value >= 0 && value < p.get<int>(t->total_, 0) && value != p.get<int>(t->current_, -1))
        p.set_watched(t->current_, value);
    OMrun_pending_notifies();
}

void ReplayTicker::stop() {
    if (tick_ms_ > 0) EVdel_select(EV_TIMER, 0, tick, nullptr, this, tick_ms_);
    tick_ms_ = 0;
}

void ReplayTicker::sync(const DelayRep& delay) {
    if (OMis_null_obj(module)) return;
    const kt::om::Params p(module);
    const bool active = p.get<int>("LTimerActive", 0) == 1 && delay.isTimerActive();
    if (!active) {
        stop();
        return;
    }
    const int step = std::max(1, p.get<int>("LTimerStep", 10));
    if (step == tick_ms_) return;
    stop();
    if (EVadd_select(EV_TIMER, 0, tick, nullptr, this, step) == 1) tick_ms_ = step;
}

int UpdatePlaybackTimer(OMobj_id id, DelayRep& d, int current, int count, bool delay_changed,
                        bool forward_changed, bool back_changed, bool frame_value_changed) {
    const kt::om::Params p(id);
    // The once flag of a one-way run is kept in the record's fourth flag.
    if (delay_changed) {
        const int v = p.get<int>("LPBDelay", 0);
        p.set_watched("LTimerStep", v * 10);
        d.setDelay(v);
    }
    if (forward_changed || back_changed) {
        const int forward = p.get<int>("LRunForward", 0);
        const int back = p.get<int>("LRunBack", 0);
        int running = 0;
        if (forward || back) {
            p.set_watched("LTimerFrameStep", back ? -1 : 1);
            running = 1;
        } else if (d.isCycling()) {
            // A one-way run goes on to its end: the release of its button does not stop it.
            d.setCycling(0);
            running = 1;
        }
        d.setRunning(running);
    }
    if (!d.isTimerActive() && d.getDelay() > 0 && d.isRunning()) {
        int start = current;
        if (p.get<int>("LCycleType", 0) == 0) {
            start = p.get<int>("LTimerFrameStep", 1) < 0 ? count - 1 : 0;
            d.setCycling(1);
        } else {
            d.setCycling(0);
        }
        p.set_watched("LTimerFrameVal", start);
        p.set_watched("LTimerActive", 1);
        d.setTimerActive(1);
    } else if (d.isTimerActive() && (d.getDelay() == 0 || !d.isRunning())) {
        p.set_watched("LTimerActive", 0);
        d.setCycling(0);
        d.setTimerActive(0);
        p.set_watched("LLoopCount", current);
    }
    if (!frame_value_changed) return 0;
    int v = p.get<int>("LTimerFrameVal", 0);
    if (v >= 0 && v < count) return 0;
    const int type = p.get<int>("LCycleType", 0);
    int step = 0;
    if (type == 2) step = -p.get<int>("LTimerFrameStep", 1);
    if (v < 0) {
        v = type == 2 ? 1 : type == 1 ? count - 1 : 0;
    } else {
        v = type == 2 ? count - 2 : type == 1 ? 0 : count - 1;
    }
    // A single frame has nothing to bounce between.
    if (count == 1) v = 0;
    if (type == 2) p.set_watched("LTimerFrameStep", step);
    p.set_watched("LTimerFrameVal", v);
    if (type == 0) {
        p.set_watched("LTimerActive", 0);
        d.setCycling(0);
        d.setRunning(0);
        d.setTimerActive(0);
        p.set_watched("LLoopCount", v);
        return 1;
    }
    return 0;
}

