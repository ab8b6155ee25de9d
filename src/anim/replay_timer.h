// The replay timer of the geometry capture, geometry replay and image capture modules: the logic
// that starts, bounces, wraps or ends a run on the module's "L..." values, and its ticks on the
// event loop while a run is active.
#pragma once

#include "platform/om/om.h"
#include "src/gfa/gfa_store.h"

// The replay timer on the module's "L..." values: starts, bounces, wraps or ends a run of
// "LTimerFrameVal" by "LCycleType" (0 once, 1 loop, 2 back and forth) → 1 when a one-way run has
// just ended.
int UpdatePlaybackTimer(OMobj_id id, DelayRep& delay, int current, int count,
                        bool delay_changed, bool forward_changed, bool back_changed,
                        bool frame_value_changed);

// Ticks a module's replay timer on the event loop while its "LTimerActive" is 1, every
// "LTimerStep" milliseconds: each tick moves "LTimerFrameVal" by "LTimerFrameStep" and, once the
// module's methods have brought it back into range, makes it the shown item (the sub-object
// named `current`, below the count in `total`).
class ReplayTicker {
  public:
    ReplayTicker(const char* current, const char* total) : current_(current), total_(total) {}
    ReplayTicker(const ReplayTicker&) = delete;
    ReplayTicker& operator=(const ReplayTicker&) = delete;
    // A ticker that goes while it ticks leaves no tick behind that points at it.
    ~ReplayTicker() { stop(); }

    // Starts, retimes or stops the tick after a method of the module ran.
    void sync(const DelayRep& delay);
    void stop();
    // The interval it ticks at (0 while it does not tick).
    int interval() const { return tick_ms_; }

    // The module whose values it steps.
    OMobj_id module = OMnull_obj;

  private:
    static void tick(void* arg);

    const char* current_;
    const char* total_;
    int tick_ms_ = 0;
};
