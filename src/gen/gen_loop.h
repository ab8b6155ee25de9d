// The loop and timer modules: values driven in time from the event loop. The loop counts from
// a start value to an end value in steps of an increment (one step on request, or one step per
// pass of the event loop while it runs), forward or backward, and at the ends stops, wraps
// around or turns back; the timer adds a step to a value at a fixed interval while active.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// The loop's record: the described members first (change-set bits 0x1 ... 0x800 in this order).
struct LoopStruct {
    int reset;       // set to go back to start_val; cleared by the module
    int reset_back;  // set to go to end_val; cleared by the module
    int run;         // running forward
    int run_back;    // running backward
    int step;        // one step forward; cleared by the module
    int step_back;   // one step backward; cleared by the module
    int cycle;       // 1 repeat, 2 bounce, any other value once
    int done;        // a run in once mode reached its end
    double start_val;
    double end_val;
    double incr;
    double count;    // the output

    int registered;  // the idle callback is registered
    int started;     // a run has begun and not ended
    int reversed;    // bounce: moving against the run's direction
};
static_assert(sizeof(LoopStruct) == 80);

// The timer's record: "Active" first in memory, "TimeStep" first in the description.
struct TimerStruct {
    int Active;
    int TimeStep;
    float Val;
    float ValStep;
    int registered;
    int registered_interval;
};
static_assert(sizeof(TimerStruct) == 24);

const OMcstruct_desc* LoopStruct_Desc__stub();
int LoopUpdate(void* record, uint64_t* change_set);
int LoopDel(void* record);
void LoopIdle(void* record);
void LoopTickForward(LoopStruct* l, uint64_t* mask);
void LoopTickBackward(LoopStruct* l, uint64_t* mask);
void LoopStepForward(LoopStruct* l, uint64_t* mask);
void LoopStepBackward(LoopStruct* l, uint64_t* mask);

const OMcstruct_desc* TimerStruct_Desc__stub();
int TimerUpdate(void* record, uint64_t* change_set);
int TimerDel(void* record);
void TimerTick(void* record);
