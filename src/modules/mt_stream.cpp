// Streamlines on several threads: the seeds are cut into contiguous runs, each traced into
// arrays of its own on the thread pool, and the runs are joined in seed order, so the lines,
// their order and their node numbers are those of one thread.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/mt_util.h"
#include "src/modules/stream_trace.h"

namespace {

// Runs of seeds per thread: lines differ widely in length, so a thread that ends its run early
// takes another, and a stop asked for while the threads trace ends the loop at the next run.
constexpr int kMtStreamRunsPerThread = 8;

}  // namespace

const char* UTILmt_streamlines(int nthreads, const kt_modules::StreamTrace& t,
                               kt_modules::StreamBuild& b) {
    using kt_modules::StreamBuild;
    const int nruns = static_cast<int>(
        std::min<int64_t>(t.nseeds, int64_t{std::max(nthreads, 1)} * kMtStreamRunsPerThread));
    if (nruns < 1) return kt_modules::stream_build_init(t, b) ? nullptr : "cannot allocate data";
    std::vector<int64_t> first;
    std::vector<StreamBuild> runs;
    std::vector<const char*> why;
    try {
        first.assign(static_cast<size_t>(nruns) + 1, 0);
        runs.resize(static_cast<size_t>(nruns));
        why.assign(static_cast<size_t>(nruns), nullptr);
    } catch (const std::bad_alloc&) {
        return "cannot allocate data";
    }
    MTUTILpartition(nruns, t.nseeds, first.data() + 1);
    for (size_t k = 0; k < static_cast<size_t>(nruns); ++k) first[k + 1] += first[k];

    // The first seed is traced here, before the threads start: what the mesh cannot do (a
    // tracing method it lacks) is then told once, not once by every thread.
    if (!kt_modules::stream_build_init(t, runs[0])) return "cannot allocate data";
    {
        float scratch[3];
        if (const char* w = kt_modules::stream_trace_seed(t, 0, runs[0], scratch)) return w;
    }

    int stop = 0;
    OMstatus_check(50, "Multi Threading", &stop);
    if (stop) return "streamlines are not created";

    kt::ForOptions options;
    options.grain = 1;
    options.max_workers = nthreads;
    options.check_every = 1;
    const kt::ForResult r = kt::parallel_for(0, nruns, options, [&](int64_t r0, int64_t r1, int) {
        for (int64_t k = r0; k < r1; ++k) {
            const auto run = static_cast<size_t>(k);
            StreamBuild& part = runs[run];
            if (run > 0 && !kt_modules::stream_build_init(t, part)) {
                why[run] = "cannot allocate data";
                return false;
            }
            float scratch[3];
            for (int64_t i = first[run] + (run == 0 ? 1 : 0); i < first[run + 1]; ++i)
                if ((why[run] = kt_modules::stream_trace_seed(t, i, part, scratch))) return false;
            // The tracing scratch is not needed for the join.
            part.velocities.reset();
            part.cells.reset();
            part.local_coords.reset();
            part.speeds.reset();
            part.steps.reset();
        }
        return true;
    });
    if (r == kt::ForResult::kStopped) return "streamlines are not created";
    for (const char* w : why)
        if (w) return w;
    if (r != kt::ForResult::kDone) return "streamlines are not created";

    // The runs' lines end to end, each run copied by a thread into its own stretch.
    const int out_veclen = t.ribbons ? 1 : t.veclen;
    std::vector<int64_t> node_at(static_cast<size_t>(nruns) + 1, 0);
    std::vector<int64_t> connect_at(static_cast<size_t>(nruns) + 1, 0);
    int64_t ncells = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        node_at[k + 1] = node_at[k] + runs[k].nnodes;
        connect_at[k + 1] = connect_at[k] + runs[k].connect.size();
        ncells += runs[k].ncells;
    }
    const int64_t nodes = node_at.back();
    float* xyz = nullptr;
    float* values = nullptr;
    int64_t* connect = nullptr;
    if (!b.coords.reserve(nodes * t.nspace) || !b.data.reserve(nodes * out_veclen) ||
        !b.connect.reserve(connect_at.back()) || !(xyz = b.coords.extend(nodes * t.nspace)) ||
        !(values = b.data.extend(nodes * out_veclen)) ||
        !(connect = b.connect.extend(connect_at.back())))
        return "cannot allocate data";
    b.nnodes = nodes;
    b.ncells = ncells;
    options.check_every = 0;
    kt::parallel_for(0, nruns, options, [&](int64_t r0, int64_t r1, int) {
        for (int64_t k = r0; k < r1; ++k) {
            const auto run = static_cast<size_t>(k);
            StreamBuild& part = runs[run];
            const int64_t first_node = node_at[run];
            std::copy(part.coords.data(), part.coords.data() + part.nnodes * t.nspace,
                      xyz + first_node * t.nspace);
            std::copy(part.data.data(), part.data.data() + part.nnodes * out_veclen,
                      values + first_node * out_veclen);
            const int64_t* from = part.connect.data();
            int64_t* to = connect + connect_at[run];
            for (int64_t i = 0; i < part.connect.size(); ++i) to[i] = from[i] + first_node;
            part = StreamBuild{};
        }
    });
    return nullptr;
}

int DVmt_stream_update(OMobj_id obj, int, int) {
    int stop = 0;
    OMstatus_check(0, "mt_streamlines_update", &stop);
    const kt::om::Params p(obj);
    if (OMis_null_obj(p.find("nthreads")))
        return kt_modules::fail("stream", "cannot get the value of nthreads");
    // Unset or 0: as many threads as loops run on.
    return DVstream_update_threads(obj, kt_modules::thread_count_of(obj, "stream"));
}
