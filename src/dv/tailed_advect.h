// Particles with tails along precomputed streamlines. For the animation's "time" a train of
// particles is released at the start of every polyline of the path field (one every
// "release_interval" since "start_time"), each carried along its line by the travel time its age
// allows: "out" holds the particles as points with their velocity (or, with "use_time_data",
// the time value of the path), "out_tracer" one polyline per particle behind it, its tail.
//
// In direct mode ("time_advect" non-zero) the particles ride on the lines of "in". Otherwise
// the module keeps its own paths in "isolines": at every step boundary of "time_step_interval"
// it hands the particles out as the seeds of the next step ("new_probe"); the lines traced from
// them come back as "in" and are spliced onto the paths travelled so far, so that the particles
// follow a flow that changes from step to step. Main thread only.
#pragma once

#include "platform/om/om.h"

// Update method: the worker's result; 0 when "time" or "direction" is missing, or a value is
// not a finite number.
int KTtailed_advect_update(OMobj_id module, int event_mask, int seq);

// The tail of the particle on node l of the polyline that starts at node s, for a tail of
// `length` path segments laid in `style` (0: from the line's start, at most `length` segments;
// 1: the last `length` segments up to the particle; any other: the whole way from the start).
struct KTtail {
    int64_t first, last;
};
KTtail KTtail_of(int64_t s, int64_t l, int64_t length, int style);

// The worker on one path field → 1 (also for a path field without nodes, which empties both
// outputs), 0 after a report, or 0 without one before the first release (time before start).
// The time-step interval and the direction are carried along and not used.
int KTtailed_advect_func(OMobj_id path, double time, double start_time, double release_interval,
                         double time_step_interval, int direction, int tail_length, int tail_style,
                         OMobj_id out, OMobj_id out_tracer, int use_time_data);
