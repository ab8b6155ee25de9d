// What the streamline module shares with its threaded form: the record that tracing one seed
// reads (shared read-only by every thread), the arrays the lines are built into (one set per
// thread) and the output written from them.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

struct mesh_info;

namespace kt_modules {

// The traces of a run, and the scratch of one trace.
struct StreamBuild {
    ArrList<float> coords;
    ArrList<float> data;
    ArrList<int64_t> connect;
    int64_t nnodes = 0;
    int64_t ncells = 0;
    ArrBlock<float> velocities;
    ArrBlock<int64_t> cells;
    ArrBlock<float> local_coords;
    ArrBlock<float> speeds;
    ArrBlock<float> steps;
};

// Everything the tracing of one seed reads; nothing in it is written while lines are traced.
struct StreamTrace {
    mesh_info* mi = nullptr;
    void* table = nullptr;
    const void* values = nullptr;
    int type = 0;
    int veclen = 0;
    int null_flag = 0;
    const char* null_value = nullptr;
    int order = 0;
    int direction = 1;
    int nseg = 0;
    double min_vel = 0;
    int ribbons = 0;
    double rib_width = 0;
    double rib_angle = 0;  // radians
    int nspace = 0;
    int32_t max_points = 0;
    int64_t nseeds = 0;
    const float* seeds = nullptr;
    int probe_nspace = 0;
    bool has_xform = false;
    float xform[4][4] = {};
};

// Room for one line and the scratch of a trace → false when memory cannot be had.
bool stream_build_init(const StreamTrace& t, StreamBuild& b);
// Traces seed i into b → null, or what failed ("cannot allocate data", ...). Reports nothing:
// it may run on any thread.
const char* stream_trace_seed(const StreamTrace& t, int64_t i, StreamBuild& b, float* scratch);

}  // namespace kt_modules

// The seeds of t traced on `nthreads` threads into b, in seed order → null, or what failed
// (the user's stop: "streamlines are not created").
const char* UTILmt_streamlines(int nthreads, const kt_modules::StreamTrace& t,
                               kt_modules::StreamBuild& b);
// The streamline worker on `nthreads` threads (1: the calling thread alone).
int FUNCmt_streamlines(int nthreads, OMobj_id in, OMobj_id probe, int order, int forw_back,
                       int nseg, int max_seg, double min_vel, int stream_comp, int ribbons,
                       double rib_width, double rib_angle, OMobj_id out);
// The update of a streamline module object on `nthreads` threads.
int DVstream_update_threads(OMobj_id obj, int nthreads);
