/*
 * Decides when the front end asks the server for data, and for which step, by reading and writing
 * parameters of the object each method is given. A request is made by setting "execute" to 1, so
 * whatever it depends on (mode, sampling switches, step, file name) is written before that. The
 * sampling control issues its request after the initial information and picks its follow-up when
 * data arrives. The two players share one pattern: Run asks for the first step, and each arrival
 * advances the step and asks again until "step_run_status" is 0. The time player must also turn
 * its step into "filename", and a refused pattern is the case where its methods return 0.
 */
#include "src/fe/fe_play.h"

#include <strings.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/fe/fe_ctx.h"
#include "src/fe/fe_info_reader.h"

namespace {

using kt::om::Params;

// In milliseconds, and shared by every player in the process; 0 means no pause.
int g_pause_ms = 500;

using Group = kt::fe::CtxGroup;

// The comparison ignores case. A missing type counts as not being cell data, which sends sampling
// 1 down the direct, single-request path.
bool is_cell_data(const std::optional<std::string>& type) {
    if (!type) return false;
    for (const char* t : {"ucd", "geom", "triangle"})
        if (strcasecmp(type->c_str(), t) == 0) return true;
    return false;
}

// Blocks the calling thread for the whole pause, so the method that called it does not return in
// the meantime.
void pause_before_request() {
    if (g_pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_pause_ms));
}

// The offset player is gated by "time_flag" too, not just the time player.
bool enabled(const Params& p) { return p.get<int>("time_flag", 0) != 0; }

// A run may start when one is asked for and none is in progress.
bool may_run(const Params& p) {
    // Kept optional on purpose: an absent status refuses the run, whereas the absent flags
    // elsewhere simply read as 0. Both players' Inst methods set it to 0.
    const std::optional<int> status = p.get<int>("step_run_status");
    return enabled(p) && p.get<int>("step_run", 0) != 0 && status && *status != 1;
}

void clear_if_set(const Params& p, const char* name) {
    if (p.get<int>(name, 0) != 0) p.set(name, 0);
}

// "filename" for the step; false (nothing written) when there is no pattern or it is not one
// of a step's file names.
bool name_step(const Params& p, int step) {
    const std::optional<std::string> pattern = p.get_string("time_filename_base");
    if (!pattern) return false;
    bool ok = false;
    const std::string name = FEKTformat_step_name(*pattern, step, &ok);
    // A refused pattern is told once, not again at each step the player tries to name with it.
    static std::string told;
    // Object path and pattern together identify a refusal, so the same bad pattern in another
    // player is still reported. The newline separates the two parts and lets the message below cut
    // the path back out.
    char path[512];
    const std::string cause =
        std::string(OMret_obj_path(p.id(), path, sizeof path) ? path : "time player") + '\n' + *pattern;
    if (ok) {
        // Once the same player and pattern yield a name, the memory is dropped, and a later
        // refusal is reported afresh.
        if (told == cause) told.clear();
    } else if (told != cause) {
        told = cause;
        ERRerror("FEKTTimeStepCtrl", 2, ERR_ERROR,
                 "%s: the step file name pattern \"%s\" is refused: it takes one integer conversion for the step and makes names of at most 1023 characters",
                 cause.substr(0, cause.find('\n')).c_str(), pattern->c_str());
    }
    // The short circuit leaves the previous "filename" untouched when the pattern is refused.
    return ok && p.set("filename", name);
}

}  // namespace

namespace kt::fe {
int set_step_pause_ms(int ms) {
    const int old = g_pause_ms;
    // A negative pause is stored as 0: passing -5 while 500 is in force stores 0 and returns 500.
    g_pause_ms = ms < 0 ? 0 : ms;
    return old;
}
}  // namespace kt::fe

// ---- sampling control ----

int FEKTSamplingCtrlInst(OMobj_id obj, int, int) {
    Params(obj).set("exec_done", 0);
    return 1;
}

// "exec_done" works as a latch: once a request has set it to 1, further initial information
// changes nothing here until it is 0 again.
int FEKTSamplingCtrlInitInfoReceiveUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const int sampling = p.get<int>("sampling", 0);
    const int exec_done = p.get<int>("exec_done", 0);
    const int init_info = p.get<int>("init_info_receive", 0);
    const bool cells = is_cell_data(p.get_string("data_type"));
    if (init_info == 0 || exec_done == 1) return 1;
    {
        // Done for every value of "sampling", so with 0 the mode is reset and no request follows.
        Group g(obj);
        p.set("mode", 0);
    }
    if (sampling == 2) {
        {
            Group g(obj);
            p.set("sampling_all", 0);
            p.set("mode", 2);
        }
        Group g(obj);
        p.set("execute", 1);
        p.set("exec_done", 1);
    } else if (sampling == 1 && !cells) {
        {
            Group g(obj);
            p.set("sampling_ucd", 0);
            p.set("sampling_all", 1);
            p.set("mode", 2);
        }
        Group g(obj);
        p.set("execute", 1);
        p.set("exec_done", 1);
    } else if (sampling == 1) {
        // Cell data is first sampled; the whole set is asked for when that has arrived.
        {
            // "exec_done" stays 0 because this is the first of two requests. "sampling_ucd" at 1
            // is what tells FEKTSamplingCtrlRecvUpdate to send the second.
            Group g(obj);
            p.set("sampling_all", 0);
            p.set("mode", 2);
            p.set("sampling_ucd", 1);
            p.set("exec_done", 0);
        }
        Group g(obj);
        p.set("execute", 1);
    }
    return 1;
}

// For cell data this runs twice. The first arrival finds "sampling_ucd" 1, sets "sampling_all" to
// 1 and asks again; the second finds them 0 and 1 and turns "sampling_data_switch" on. The test of
// "sampling_ucd" must therefore stay ahead of the one of "sampling_all".
int FEKTSamplingCtrlRecvUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    // From here on, new initial information only resets the mode, and FEKTSamplingCtrlDtypeUpdate
    // acts again.
    p.set("sampling", 0);
    const std::optional<int> all = p.get<int>("sampling_all");
    const std::optional<int> ucd = p.get<int>("sampling_ucd");
    if (ucd && *ucd == 1) {
        {
            Group g(obj);
            p.set("sampling_ucd", 1);
            p.set("sampling_all", 1);
            p.set("mode", 2);
            p.set("use_field", 1);
            p.set("exec_done", 0);
        }
        { Group g(obj); }
        {
            Group g(obj);
            p.set("sampling_data_switch", 0);
        }
        { Group g(obj); }
        // Cleared before the request, or the next arrival would take this branch again and ask
        // without end.
        p.set("sampling_ucd", 0);
        Group g(obj);
        p.set("execute", 1);
    } else if (all.value_or(0) == 1) {
        {
            Group g(obj);
            p.set("use_field", 0);
        }
        Group g(obj);
        p.set("sampling_data_switch", 1);
    } else {
        {
            Group g(obj);
            p.set("use_field", 0);
        }
        {
            Group g(obj);
            p.set("dummy_data_update", 1);
        }
        Group g(obj);
        p.set("sampling_data_switch", 0);
    }
    return 1;
}

// Does nothing while a sampling request is still pending, that is, until an arrival has set
// "sampling" back to 0.
int FEKTSamplingCtrlDtypeUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (p.get<int>("sampling", 0) != 0) return 1;
    p.set("dummy_data_update", 1);
    p.set("data_reader_update", 1);
    return 1;
}

// ---- offset player ----

int FEKTOffsetStepCtrlInst(OMobj_id obj, int, int) {
    const Params p(obj);
    p.set("step_run_status", 0);
    p.set("step_run", 0);
    p.set("step_stop", 0);
    // "init_offset" makes this happen once; a later Inst that finds it set keeps the user's step.
    if (p.get<int>("init_offset", 0) == 0) {
        // A new player shows the end of its range.
        p.set("current_step", p.get<double>("step_end", 0.0));
        p.set("init_offset", 1);
    }
    return 1;
}

int FEKTOffsetStepCtrlUpdate(OMobj_id, int, int) { return 1; }
int FEKTOffsetStepCtrlDeinst(OMobj_id, int, int) { return 1; }
int FEKTOffsetStepCtrlReset(OMobj_id, int, int) { return 1; }

int FEKTOffsetStepCtrlRun(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!may_run(p)) return 1;
    const double start = p.get<double>("step_start", 0.0);
    const double end = p.get<double>("step_end", 0.0);
    p.set("current_step", start);
    // A range of a single value (start equal to end) still gets its one request, but no run
    // follows it.
    p.set("step_run_status", start < end ? 1 : 0);
    p.set("execute", 1);
    return 1;
}

int FEKTOffsetStepCtrlStop(OMobj_id obj, int, int) {
    clear_if_set(Params(obj), "step_run_status");
    return 1;
}

int FEKTOffsetStepCtrlReciveCtrlUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p) || p.get<int>("step_run_status", 0) == 0) return 1;
    const double start = p.get<double>("step_start", 0.0);
    const double end = p.get<double>("step_end", 0.0);
    double c = p.get<double>("current_step", 0.0);
    // NaN compares false with everything, so without this test neither the stop nor the clamp
    // below would take effect and the run would never end.
    if (std::isnan(c) || c < start) c = start;
    // The range may have been shortened during the run; it then stops without another request.
    if (c > end) {
        p.set("step_run_status", 0);
        return 1;
    }
    c += p.get<double>("step_incr", 0.0);
    // The last step is clamped to the end and still requested. With start 0, end 1 and increment
    // 0.4 the steps are 0, 0.4, 0.8 and 1, since 1.2 is cut to 1. The status is cleared ahead of
    // that request so its arrival goes no further.
    if (c >= end) {
        c = end;
        p.set("step_run_status", 0);
    }
    p.set("current_step", c);
    pause_before_request();
    p.set("execute", 1);
    return 1;
}

// Writes only when the step lies outside the range. Should start exceed end, start wins, because
// it is checked last.
int FEKTOffsetStepCtrlCurrentStep(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p)) return 1;
    const double start = p.get<double>("step_start", 0.0);
    const double end = p.get<double>("step_end", 0.0);
    double c = p.get<double>("current_step", 0.0);
    if (c > end) {
        c = end;
        p.set("current_step", c);
    }
    if (c < start) p.set("current_step", start);
    return 1;
}

// Uses the outer limit "step_min", not the "step_start" a run begins from.
int FEKTOffsetStepCtrlSetStart(OMobj_id obj, int, int) {
    const Params p(obj);
    if (enabled(p)) p.set("current_step", p.get<double>("step_min", 0.0));
    return 1;
}

int FEKTOffsetStepCtrlSetEnd(OMobj_id obj, int, int) {
    const Params p(obj);
    if (enabled(p)) p.set("current_step", p.get<double>("step_max", 0.0));
    return 1;
}

// ---- time player ----

int FEKTTimeStepCtrlInst(OMobj_id obj, int, int) {
    const Params p(obj);
    for (const char* name : {"step_run_status", "step_run", "step_stop", "bounce_flag", "cycle_flag"})
        p.set(name, 0);
    return 1;
}

int FEKTTimeStepCtrlUpdate(OMobj_id, int, int) { return 1; }
int FEKTTimeStepCtrlDeinst(OMobj_id, int, int) { return 1; }

namespace {

// Reads "step_start" when it is finally called, so a start changed in the meantime is respected.
int back_to_start(OMobj_id obj) {
    const Params p(obj);
    p.set("current_step", p.get<int>("step_start", 0));
    return 1;
}

// The request of a run's first step.
int start_run(const Params& p) {
    const int start = p.get<int>("step_start", 0);
    const int end = p.get<int>("step_end", 0);
    p.set("current_step", start);
    // A refused pattern ends here: the step already stands at the start, but no run is marked and
    // no request goes out.
    if (!name_step(p, start)) return 0;
    p.set("step_run_status", start < end ? 1 : 0);
    p.set("execute", 1);
    return 1;
}

}  // namespace

int FEKTTimeStepCtrlRun(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!may_run(p)) return 1;
    // Flags left by an earlier cycle would otherwise make this run wrap instead of stopping at the
    // end.
    clear_if_set(p, "cycle_flag");
    clear_if_set(p, "bounce_flag");
    return start_run(p);
}

// Needs neither "step_run" nor an idle player: it starts over from the first step even in the
// middle of a run.
int FEKTTimeStepCtrlCycle(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p)) return 1;
    if (p.get<int>("cycle_flag", 0) != 1) p.set("cycle_flag", 1);
    return start_run(p);
}

// A request already sent is not withdrawn; its result finds the status 0 in
// FEKTTimeStepCtrlReciveCtrlUpdate and triggers nothing more.
int FEKTTimeStepCtrlStop(OMobj_id obj, int, int) {
    const Params p(obj);
    const int status = p.get<int>("step_run_status", 0);
    const int bounce = p.get<int>("bounce_flag", 0);
    const int cycle = p.get<int>("cycle_flag", 0);
    if (status != 0) p.set("step_run_status", 0);
    if (cycle != 0) p.set("cycle_flag", 0);
    if (bounce != 0) p.set("bounce_flag", 0);
    return 1;
}

int FEKTTimeStepCtrlReciveCtrlUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p) || p.get<int>("step_run_status", 0) == 0) return 1;
    const int start = p.get<int>("step_start", 0);
    const int end = p.get<int>("step_end", 0);
    const bool cycle = p.get<int>("cycle_flag", 0) == 1;
    int c = p.get<int>("current_step", 0);
    if (c < start) c = start;
    if (c > end) {
        if (!cycle) {
            p.set("step_run_status", 0);
            return 1;
        }
        // One below the start, because the increment that follows brings it back: with start 0 it
        // becomes -1, then 0.
        c = start - 1;
    }
    ++c;
    bool wrap = false;
    if (c >= end) {
        if (cycle)
            wrap = true;
        else
            p.set("step_run_status", 0);
    }
    // Named before the step is stored, so a refusal leaves "current_step" as it was and sends
    // nothing.
    if (!name_step(p, c)) return 0;
    p.set("current_step", c);
    pause_before_request();
    p.set("execute", 1);
    // The request goes out once this method's writes are dispatched: the step goes back to
    // the start only after that, or the request would read the start in place of the end.
    if (wrap) OMrun_when_settled(obj, back_to_start);
    return 1;
}

// Clamps only the step used for the name; "current_step" itself is not written. With end 10 and a
// step of 12, "filename" is that of step 10.
int FEKTTimeStepCtrlCurrentStep(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p)) return 1;
    int c = p.get<int>("current_step", 0);
    const int end = p.get<int>("step_end", 0);
    const int start = p.get<int>("step_start", 0);
    if (c > end) c = end;
    if (c < start) c = start;
    return name_step(p, c) ? 1 : 0;
}

int FEKTTimeStepCtrlSetStart(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p)) return 1;
    const int step = p.get<int>("step_min", 0);
    p.set("current_step", step);
    return name_step(p, step) ? 1 : 0;
}

int FEKTTimeStepCtrlSetEnd(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p)) return 1;
    const int step = p.get<int>("step_max", 0);
    p.set("current_step", step);
    return name_step(p, step) ? 1 : 0;
}

int FEKTTimeStepCtrlReset(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!enabled(p)) return 1;
    // The range is restored before the step is moved, so that anything clamping the step reads the
    // full limits.
    p.set("step_end", p.get<int>("step_max", 0));
    p.set("step_start", p.get<int>("step_min", 0));
    p.set("step_run_status", 0);
    p.set("bounce_flag", 0);
    p.set("current_step", 0);
    p.set("current_step", p.get<int>("step_min", 0));
    return 1;
}
