/*
 * Turns the nested progress percentages of an operation into one overall figure and carries the
 * stop flag back to the code doing the work. All state sits in one mutex-guarded object. Pushed
 * ranges are stored already converted to overall percentages, so a check needs only the innermost
 * one. A check updates the label and running flag first, then the stop flag, and calls the
 * listener last, after the lock is released.
 */
#include "platform/base/status.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/base/err.h"

namespace {

struct Range {
    double lo, hi;  // overall percentages
};

struct StatusState {
    std::mutex mutex;
    std::vector<Range> ranges;
    std::string label;
    bool running = false;
    bool stop = false;
    OMstatus_listener listener = nullptr;
    void* listener_arg = nullptr;
    // Checks left until a simulated stop; 0 means off.
    int stop_countdown = 0;
    bool recording = false;
    std::vector<OMstatus_record> record;
};

StatusState& status_state() {
    static StatusState s;
    return s;
}

double clamp_percent(double p) {
    return p < 0 ? 0 : (p > 100 ? 100 : p);
}

Range current(const StatusState& s) {
    return s.ranges.empty() ? Range{0, 100} : s.ranges.back();
}

bool is_idle_label(const char* label) {
    return strcasecmp(label, "<idle>") == 0;
}

}  // namespace

int OMstatus_check(int percent, const char* label, int* stop) {
    StatusState& s = status_state();
    std::unique_lock lock(s.mutex);
    if (label) {
        s.label = label;
        if (is_idle_label(label)) {
            // The operation ended: a stop it was asked for is spent.
            s.running = false;
            s.stop = false;
        } else {
            s.running = true;
        }
    } else {
        // A check without a label also counts as work, so one posted after the idle label marks an
        // operation as running again.
        s.running = true;
    }
    // Comes after the label handling: if the counted check is the one that posts the idle label,
    // the countdown is used up without setting a stop.
    if (s.stop_countdown > 0 && --s.stop_countdown == 0 && s.running) s.stop = true;

    const Range r = current(s);
    // In the range 20..60, a check at 50 gives 20 + 40 * 50 / 100 = 40.
    const int overall =
        static_cast<int>(std::lround(r.lo + (r.hi - r.lo) * clamp_percent(percent) / 100.0));
    if (s.recording) s.record.push_back({overall, s.label});
    const int stopped = s.stop ? 1 : 0;
    const OMstatus_listener fn = s.listener;
    void* arg = s.listener_arg;
    // Copied under the lock, because another call may change the label while the listener reads
    // it.
    const std::string shown = fn ? s.label : std::string();
    const int running = s.running ? 1 : 0;
    lock.unlock();

    if (fn) fn(arg, overall, shown.c_str(), running);
    // The value was taken before the listener ran, so a stop requested inside the listener shows
    // up at the next check.
    if (stop) *stop = stopped;
    return stopped;
}

int OMpush_status_range(int lo, int hi) {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    const double l = clamp_percent(lo);
    // A hi below lo gives an empty range at lo, so progress never runs backwards within it.
    const double h = std::max(l, clamp_percent(hi));
    const Range r = current(s);
    const double span = (r.hi - r.lo) / 100.0;
    // Pushing 50..100 inside 20..60 has span 0.4 and stores 40..60.
    s.ranges.push_back({r.lo + span * l, r.lo + span * h});
    return 1;
}

int OMpop_status_range() {
    StatusState& s = status_state();
    std::unique_lock lock(s.mutex);
    if (s.ranges.empty()) {
        // The mutex is not recursive, so it is released before the error report, which may run
        // other code.
        lock.unlock();
        ERRverror("OMpop_status_range", ERR_ERROR, "status range popped without a push");
        return 0;
    }
    s.ranges.pop_back();
    return 1;
}

int OMstatus_request_stop() {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    if (!s.running) return 0;
    s.stop = true;
    return 1;
}

int OMstatus_stop_asked() {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    return s.running && s.stop ? 1 : 0;
}

void OMstatus_set_listener(OMstatus_listener fn, void* arg) {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    s.listener = fn;
    s.listener_arg = fn ? arg : nullptr;
}

void OMstatus_test_stop_at(int n) {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    s.stop_countdown = n > 0 ? n : 0;
}

void OMstatus_record_start() {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    s.recording = true;
    s.record.clear();
}

std::vector<OMstatus_record> OMstatus_record_stop() {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    s.recording = false;
    return std::exchange(s.record, {});
}

int OMstatus_range_depth() {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.ranges.size());
}

// The listener and its argument stay registered.
void OMstatus_test_reset() {
    StatusState& s = status_state();
    std::lock_guard lock(s.mutex);
    s.ranges.clear();
    s.label.clear();
    s.running = false;
    s.stop = false;
    s.stop_countdown = 0;
    s.recording = false;
    s.record.clear();
}
