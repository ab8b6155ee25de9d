// Progress and interruption of long operations. Main thread only, like the object manager,
// though every call is guarded so that a stray call from elsewhere cannot corrupt the state.
//
// Percentages nest: OMpush_status_range(lo, hi) makes a later 0..100 land in lo..hi of the
// enclosing range, so a kernel reports 0..100 whatever part of its caller's work it is.
//
// A stop asked for by the user stays asked for until the operation ends, which an operation
// says by posting the label "<Idle>" (in any case). While no operation runs there is nothing to
// stop, and a request is dropped.
#pragma once

#include <string>
#include <vector>

// (percent 0..100 in the current range, label or null, stop flag out or null) → the stop flag,
// also stored in *stop: non-zero when the user asked to stop. A null label keeps the current
// label, "" clears it.
int OMstatus_check(int percent, const char* label, int* stop);

// Nests a range (clamped to 0..100) → 1.
int OMpush_status_range(int lo, int hi);
// Restores the enclosing range → 1; without a matching push, reports it and returns 0.
int OMpop_status_range();

// The user's stop request (the stop button) → 1, or 0 when no operation runs.
int OMstatus_request_stop();
// Whether the operation under way was asked to stop (by the user) → 1, else 0. Unlike a check
// it reports no progress, so that work which has ended because of the stop can tell that
// without a check of its own.
int OMstatus_stop_asked();

// The progress display: receives every check as the overall percentage, the current label
// (never null) and whether an operation runs. One listener; null removes it. It is called
// outside the status lock and may itself check the status.
using OMstatus_listener = void (*)(void* arg, int percent, const char* label, int running);
void OMstatus_set_listener(OMstatus_listener fn, void* arg);

// ---- test hooks (off by default) ----

struct OMstatus_record {
    int percent;  // overall, after the ranges
    std::string label;
};

// Requests a stop, as the user would, at the n-th check from now (1 = the next); 0 turns it
// off.
void OMstatus_test_stop_at(int n);
// Starts keeping a record of every check; stop returns it and ends recording.
void OMstatus_record_start();
std::vector<OMstatus_record> OMstatus_record_stop();
// Current range depth.
int OMstatus_range_depth();
// Back to the start state: no ranges, no label, no operation, no stop, hooks off.
void OMstatus_test_reset();
