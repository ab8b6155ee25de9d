// Particle advection through a sequence of time steps. KTtime_advect_func runs once per step:
// it records the step's time, the time since the previous step, and gives the seeds of the next
// tracing as 3-D world points: the module's probe at the first step, afterwards the particles
// carried over from the step before, joined by fresh seeds every "release_step" steps; with
// "use_time_data" every seed carries a time value, its age or its release time.
// KTtime_advect_time_data_func spreads each seed's time value over the nodes of the streamline
// traced from it, for the tailed advection to read as node data. Main thread only.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

// Update methods: 1 when done or when a value they need is absent, 0 after a report.
int KTtime_advect_func(OMobj_id module, int event_mask, int seq);
int KTtime_advect_time_data_func(OMobj_id module, int event_mask, int seq);

// The probe's nodes placed by its "xform" (its "mat", "xlate" and "center"; an absent part is
// the identity), three floats per node, a 2-D probe lifted to z = 0. → 1 with the points, 0 when
// the probe has no nodes, fewer than two coordinates per node, or no coordinates for them all.
int KTprobe_world_coords(OMobj_id probe, int64_t* count, ArrBlock<float>* points);
