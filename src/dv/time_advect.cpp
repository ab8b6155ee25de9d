/*
 * Prepares the seeds for tracing one time step and labels them, and the lines traced from them,
 * with time values. KTtime_advect_func updates the clocks kept in the module, places the probes in
 * world space through KTprobe_world_coords, and writes carried seeds followed by fresh ones.
 * KTtime_advect_time_data_func later matches streamline j with seed j and copies its value along
 * the line. Both depend on that order. Steps must run in sequence from 1, because the totals and
 * the entry of the previous step's time are carried over from call to call.
 */
#include "src/dv/time_advect.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"

namespace {

constexpr const char* kTimeRoutine = "time_advect";
constexpr size_t kTimeLabel = 256;  // characters of "current_step_label" that are read

int time_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Always returns 0, so that a caller can report and fail in one return statement.
int time_fail(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror(kTimeRoutine, ERR_ERROR, format, ap);
    va_end(ap);
    return 0;
}

// n floats of a float array of the module for reading and writing; empty when it has none.
ArrBlock<float> time_array_rw(OMobj_id id) {
    int type = DTYPE_FLOAT;
    void* p = nullptr;
    int64_t n = 0;
    // Opened for reading and writing because KTtime_advect_func stores the step's time through the
    // returned block.
    if (OMget_array_sz_v(id, &type, &p, &n, OM_GET_ARRAY_RW) != 1 || !p) return {};
    return ArrBlock<float>(static_cast<float*>(p), n);
}

}  // namespace

// Reports nothing itself and sets *count only on success, so the caller decides whether a failure
// matters.
int KTprobe_world_coords(OMobj_id probe, int64_t* count, ArrBlock<float>* points) {
    int64_t nnodes = 0;
    int nspace = 0;
    if (FLDget_nnodes(probe, &nnodes) != 1 || nnodes <= 0) return 0;
    if (FLDget_nspace(probe, &nspace) != 1 || nspace < 2) return 0;
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (FLDget_coord(probe, xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !xyz ||
        size < nnodes * nspace)
        return 0;
    // Identity matrix, zero shift and zero centre stand in for whatever the xform lacks or holds
    // too short.
    float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float t[3] = {0, 0, 0}, c[3] = {0, 0, 0};
    const OMobj_id xform = OMfind_subobj(probe, OMstr_to_name("xform"), 0);
    if (!OMis_null_obj(xform)) {
        const kt::om::Params x(xform);
        if (auto mat = x.get_array<float>("mat"); mat.size() >= 16)
            std::memcpy(M, mat.get(), sizeof M);
        if (auto xl = x.get_array<float>("xlate"); xl.size() >= 3) std::memcpy(t, xl.get(), sizeof t);
        if (auto ce = x.get_array<float>("center"); ce.size() >= 3)
            std::memcpy(c, ce.get(), sizeof c);
    }
    if (!points->alloc(3 * nnodes)) return 0;
    const int axes = nspace < 3 ? nspace : 3;
    for (int64_t i = 0; i < nnodes; ++i) {
        float d[3] = {-c[0], -c[1], -c[2]};  // a 2-D probe lies at z = 0
        for (int a = 0; a < axes; ++a) d[a] = xyz[i * nspace + a] - c[a];
        float* w = points->get() + 3 * i;
        // Turns and scales about the centre, then shifts. Points are row vectors, so M[0..2] is
        // the image of the x axis. With centre (1, 0, 0), x mapped to y and shift (0, 0, 5), the
        // point (2, 0, 0) has d = (1, 0, 0) and ends at (1, 1, 5).
        for (int a = 0; a < 3; ++a)
            w[a] = d[0] * M[a] + d[1] * M[4 + a] + d[2] * M[8 + a] + c[a] + t[a];
    }
    *count = nnodes;
    return 1;
}

int KTtime_advect_func(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    const auto step = p.get<int>("current_step");
    if (!step) return 1;
    const int k = *step;
    // Step k keeps its time in entry k - 1: there is no entry before the first.
    if (k < 1) return time_fail("current_step is %d, not a step number counted from 1", k);
    const bool first = k == 1;
    const double tau = p.get("time_count", 0.0);

    OMpush_ctx(module, 0, 0, 0);
    double T = 0.0;
    // Each call after the first step adds tau to the stored total, so repeating a step would count
    // its time twice.
    if (!first) T = p.get("total_time_count", 0.0) + tau;
    p.set("total_time_count", T);
    OMpop_ctx(module);

    const int r = p.get("release_step", 0);
    const int use_time = p.get("use_time_data", 0);
    const int mode = p.get("time_data_mode", 0);
    // With r = 3 fresh seeds join at steps 4, 7 and 10. Testing r > 0 first also keeps the
    // remainder from dividing by zero.
    const bool reseed = r > 0 && k > 1 && (k - 1) % r == 0;

    const auto label = p.get_string("current_step_label");
    if (!label) return 1;
    float delta = 0.0f;
    {
        ArrBlock<float> times = time_array_rw(p.find("time"));
        if (!times) return 1;
        if (times.size() < k)
            return time_fail("the time array has %lld entries, none for step %d",
                             static_cast<long long>(times.size()), k);
        // atof reads the leading number of the label and yields 0 when there is none.
        times[k - 1] = static_cast<float>(std::atof(label->substr(0, kTimeLabel).c_str()));
        // Needs the entry that the previous step stored. At the first step delta stays 0.
        if (!first) delta = times[k - 1] - times[k - 2];
    }

    int64_t n_c = 0, n_f = 0;
    ArrBlock<float> carried, fresh;
    if (first) {
        OMpush_ctx(module, 0, 0, 0);
        p.set("calc_time", 0.0);
        OMpop_ctx(module);
        if (KTprobe_world_coords(p.object("in_probe"), &n_f, &fresh) != 1) {
            std::printf("Can not get coordinate.\n");
            return 1;
        }
    } else {
        // An empty carried probe counts as a failure too: the step then ends here with 1 and
        // out_probe keeps its former seeds. in_probe is read only when reseeding.
        if (KTprobe_world_coords(p.object("in_probe2"), &n_c, &carried) != 1 ||
            (reseed && KTprobe_world_coords(p.object("in_probe"), &n_f, &fresh) != 1)) {
            std::printf("Can not get coordinate.\n");
            return 1;
        }
    }
    const int64_t n = n_c + n_f;

    // The carried particles' time values, three each, checked before anything is written.
    ArrBlock<const float> in_time;
    // An absent or empty array is accepted and the seeds get a starting value instead; one that
    // has values but too few is refused.
    const bool later_times = use_time && !first && OMis_null_obj(p.find("in_time_data")) == 0 &&
                             p.array_size("in_time_data") > 0;
    if (later_times) {
        in_time = p.get_array<float>("in_time_data");
        if (in_time.size() < 3 * n_c)
            return time_fail("in_time_data holds %lld values, too few for %lld carried particles "
                             "of 3",
                             static_cast<long long>(in_time.size()), static_cast<long long>(n_c));
    }

    const OMobj_id out_probe = p.object("out_probe");
    OMpush_ctx(module, 0, 0, 0);
    // From here failures go through ok instead of an early return, so that the pop below is
    // reached on every path.
    int ok = FLDset_nnodes(out_probe, n) == 1;
    if (ok && n > 0) {
        ArrBlock<float> seeds;
        ok = seeds.alloc(3 * n);
        if (ok) {
            if (n_c > 0) std::memcpy(seeds.get(), carried.get(), sizeof(float) * 3 * n_c);
            // Fresh seeds follow the carried ones, the same order in which the time values are
            // laid out below.
            if (n_f > 0) std::memcpy(seeds.get() + 3 * n_c, fresh.get(), sizeof(float) * 3 * n_f);
            ok = FLDset_nspace(out_probe, 3) == 1 &&
                 FLDset_coord(out_probe, seeds.release(), 3 * n, OM_SET_ARRAY_FREE) == 1;
        }
    }
    if (ok && use_time) {
        ArrBlock<float> values;
        ok = values.alloc(3 * n);
        if (ok) {
            // Ages grow by the step's time; release times stay. Fresh seeds start now.
            const auto start = static_cast<float>(mode ? T : tau);
            for (int64_t i = 0; i < 3 * n; ++i) values[i] = start;
            if (!first && !later_times) {
                for (int64_t i = 0; i < 3 * n; ++i) values[i] = static_cast<float>(tau);
            } else if (later_times) {
                // With mode 0 a carried value of 0.2 and tau 0.1 give 0.3; with another mode it
                // stays 0.2. Entries from 3 * n_c on belong to the fresh seeds and keep the
                // starting value.
                for (int64_t i = 0; i < 3 * n_c; ++i)
                    values[i] = mode ? in_time[i] : in_time[i] + static_cast<float>(tau);
            }
            // Taken before the call, because release() gives the block up and the order in which
            // arguments are evaluated is not fixed.
            const int64_t count = values.size();
            ok = OMset_array(p.find("out_time_data"), DTYPE_FLOAT, values.release(), count,
                             OM_SET_ARRAY_FREE) == 1;
        }
    }
    if (ok) {
        p.set("out_time", static_cast<double>(delta));
        // calc_time sums the deltas since step 1 reset it: step times 0, 0.5 and 1.25 add 0.5 and
        // 0.75, giving 1.25.
        p.set("calc_time", p.get("calc_time", 0.0) + delta);
    }
    OMpop_ctx(module);
    return ok ? 1 : time_fail("cannot write the seeds of step %d", k);
}

// Missing inputs end it with 1 and leave out_time_data as it was. Only the first cell set is read.
int KTtime_advect_time_data_func(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    const OMobj_id in = p.object("in");
    if (p.get("use_time_data", 0) == 0) return 1;
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || nnodes < 0) return 1;
    ArrBlock<const float> seeds = p.get_array<float>("in_time_data");
    if (!seeds) return 1;
    OMobj_id set = OMnull_obj;
    ArrBlock<int64_t> list;
    int64_t size = 0;
    {
        const ErrSquash quiet;  // a field without lines yet
        if (FLDget_cell_set(in, 0, &set) != 1 ||
            FLDget_poly_connect(set, list.out(), &size, OM_GET_ARRAY_RD) != 1 || !list)
            return 1;
    }
    const int64_t nlines = size / 2;
    if (seeds.size() < 3 * nlines)
        return time_fail("in_time_data holds %lld values, too few for %lld streamlines of 3",
                         static_cast<long long>(seeds.size()), static_cast<long long>(nlines));
    // The lines are all checked before anything is filled, since the loop below writes at their
    // node numbers directly.
    for (int64_t j = 0; j < nlines; ++j) {
        const int64_t a = list[2 * j], b = list[2 * j + 1];
        if (a < 0 || b < 0 || a >= nnodes || b >= nnodes)
            return time_fail("streamline %lld runs from node %lld to %lld, outside the %lld nodes",
                             static_cast<long long>(j), static_cast<long long>(a),
                             static_cast<long long>(b), static_cast<long long>(nnodes));
    }
    ArrBlock<float> values;
    if (!values.alloc(3 * nnodes))  // nodes on no streamline keep 0
        return time_fail("cannot allocate %lld time values", static_cast<long long>(3 * nnodes));
    for (int64_t j = 0; j < nlines; ++j)
        for (int64_t i = list[2 * j]; i <= list[2 * j + 1]; ++i)
            values[3 * i] = values[3 * i + 1] = values[3 * i + 2] = seeds[3 * j];
    const int64_t count = values.size();
    // A field without nodes sets an empty array rather than handing over a block.
    if (OMset_array(p.find("out_time_data"), DTYPE_FLOAT, count > 0 ? values.release() : nullptr,
                    count, OM_SET_ARRAY_FREE) != 1)
        return time_fail("cannot set out_time_data");
    return 1;
}
