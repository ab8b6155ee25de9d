/*
 * Places particles on polylines by comparing their ages with the travel time summed along each
 * line, then writes them as points and, if asked, their tails as polylines. KTtailed_advect_update
 * reads the module's values and either passes "in" straight on or maintains the accumulated paths
 * in "isolines" first. KTtailed_advect_func then checks the path arrays, builds one ascending list
 * of ages, walks the lines with it into growable lists, and hands those lists to the output
 * fields. The walk relies on the checks made before it, since it indexes nodes directly. Between
 * updates the state lives in the module's fields and in "time_step_number", not in this code.
 */
#include "src/dv/tailed_advect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/dv/advect_paths.h"

namespace {

// Size of the buffers for labels and units, terminator included.
constexpr int kTailText = 1024;
// Room for this many particles (and tails) at first; the lists grow from there.
constexpr int64_t kTailFirstRoom = 256;
// More releases than any picture can show: a count beyond it comes from an interval far too
// small for the time span, and is refused rather than allocated.
constexpr double kTailMostReleases = 1 << 30;

// The path field as the walk reads it, every array checked to hold what its count promises.
struct TailPath {
    // KTtailed_advect_func fills nnodes first, because tail_read_path measures the array sizes
    // against it.
    int64_t nnodes = 0;
    // B is the number of velocity values per node and nspace the number of coordinates per node;
    // both are held to 1 to 3, which the fixed v[3] in tail_walk_line depends on.
    int nspace = 0, B = 0;
    ArrBlock<float> xyz, v, td;  // td: the time values, read with the velocity's stride
};

// Parallel lists: particle i owns nspace floats in xyz, B floats in data and, only when tails are
// wanted, the node pair 2i, 2i + 1 in tails. count goes up only after a particle's entries are
// complete, and the writers size their arrays by it.
struct TailParticles {
    ArrList<float> xyz, data;
    ArrList<int64_t> tails;
    int64_t count = 0;
};

// Fills the rest of *in and may turn *use_time off. A missing second component is tolerated, while
// one that is present but too short is an error, as the walk would read past its end.
int tail_read_path(OMobj_id path, bool* use_time, TailPath* in) {
    int ncomp = 0;
    if (FLDget_node_data_ncomp(path, &ncomp) != 1) return advec_fail("Error getting ncomp");
    if (ncomp < 1) return advec_fail("advec: no time  component in the input field");
    if (FLDget_node_data_veclen(path, 0, &in->B) != 1) return advec_fail("Error getting veclen");
    if (in->B < 1 || in->B > 3)
        return advec_fail("the velocity has %d values per node, not 1 to 3", in->B);
    int64_t size = 0;
    if (FLDget_node_data_n(path, 0, in->v.out(), &size, OM_GET_ARRAY_RD) != 1 || !in->v)
        return advec_fail("cannot get node data");
    if (size < in->nnodes * in->B)
        return advec_fail("the velocity holds %lld values, too few for %lld nodes of %d",
                          static_cast<long long>(size), static_cast<long long>(in->nnodes), in->B);
    if (*use_time) {
        if (ncomp < 2 ||
            FLDget_node_data_n(path, 1, in->td.out(), &size, OM_GET_ARRAY_RD) != 1 || !in->td) {
            *use_time = false;  // no time values: the particles carry the velocity
            in->td.reset();
        } else if (size < in->nnodes * in->B) {
            return advec_fail("the time values are %lld, too few for %lld nodes of %d",
                              static_cast<long long>(size), static_cast<long long>(in->nnodes),
                              in->B);
        }
    }
    if (FLDget_nspace(path, &in->nspace) != 1) return advec_fail("cannot get nspace");
    if (in->nspace < 1 || in->nspace > 3)
        return advec_fail("the paths have %d coordinates per node, not 1 to 3", in->nspace);
    if (FLDget_coord(path, in->xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !in->xyz)
        return advec_fail("cannot get coordinates");
    if (size < in->nnodes * in->nspace)
        return advec_fail("the paths have %lld coordinates, too few for %lld nodes of %d",
                          static_cast<long long>(size), static_cast<long long>(in->nnodes),
                          in->nspace);
    return 1;
}

// The travel times of the released particles, ascending, each at least 0; n 0 before the first
// release.
int tail_ages(double time, double start_time, double interval, ArrBlock<double>* ages) {
    // An interval of 0 means a single release, whose particle has the age `time`.
    int64_t n = 1;
    if (interval != 0.0) {
        // The 1 counts the release at the start itself, and the extra 0.0001 keeps a release that
        // rounding puts just short of its moment. With start 0, interval 1 and time 2.5 this gives
        // 3.5001, so 3 particles.
        const double releases = (time - start_time) / interval + 1.0001;
        // Written as a negation so that NaN also ends here. The list stays empty, which the caller
        // recognises by its size.
        if (!(releases >= 1.0)) return 1;
        // This test must precede the cast below, because converting a double too large for int64_t
        // is undefined.
        if (releases > kTailMostReleases) return advec_fail("cannot allocate time array");
        n = static_cast<int64_t>(releases);
    }
    if (!ages->alloc(n)) return advec_fail("cannot allocate time array");
    double a = time;
    // Filled from the back so that the list ascends, as the single pass in tail_walk_line
    // requires. Time 2.5 with interval 1 and 3 releases gives 0.5, 1.5, 2.5.
    for (int64_t k = n - 1; k >= 0; --k) {
        // The tolerance in the count can admit a release slightly ahead of its moment: time
        // 1.99995 with start 0 and interval 1 counts 3 releases, and the youngest would get the
        // age -0.00005.
        if (!(a >= 0.0)) a = 0.0;
        (*ages)[k] = a;
        a -= interval;
    }
    return 1;
}

// The particles of polyline (s, e) whose ages its travel time reaches.
int tail_walk_line(const TailPath& in, bool use_time, const ArrBlock<double>& ages, int64_t s,
                   int64_t e, int64_t tail_length, int tail_style, TailParticles* out) {
    const int B = in.B, nspace = in.nspace;
    const int64_t n = ages.size();
    float total = 0.0f;
    // J is the youngest particle not yet placed. Ages and total both ascend, so J never has to go
    // back, and particles older than the whole line's travel time are left out.
    int64_t J = 0;
    for (int64_t l = s; l < e && J < n; ++l) {
        float v[3] = {0, 0, 0};
        float s2 = 0.0f;
        for (int c = 0; c < B; ++c) {
            // The segment's velocity is the mean of its two end nodes. Reading l + 1 is within
            // range because l < e and tail_walk has checked e against nnodes.
            v[c] = 0.5f * (in.v[l * B + c] + in.v[(l + 1) * B + c]);
            s2 += v[c] * v[c];
        }
        const float speed = std::sqrt(s2);
        const float* p0 = in.xyz.get() + l * nspace;
        float d2 = 0.0f;
        for (int c = 0; c < nspace; ++c) d2 += (p0[c] - p0[nspace + c]) * (p0[c] - p0[nspace + c]);
        // A segment with zero mean velocity adds no time, which avoids a division by zero; the
        // walk passes over it as if it took no time at all.
        total += speed != 0.0f ? std::sqrt(d2) / speed : 0.0f;
        if (!(ages[J] <= total)) continue;
        const float t = use_time ? 0.5f * (in.td[l * B] + in.td[(l + 1) * B]) : 0.0f;
        // One segment may take several particles. They sit on its first node, without
        // interpolation: with two segments of travel time 1 each, the age 0.5 lands on node s and
        // the age 1.5 on node s + 1.
        for (; J < n && ages[J] <= total; ++J) {
            float* at = out->xyz.extend(nspace);
            float* d = out->data.extend(B);
            if (!at || !d) return advec_fail("Memory allocation error");
            for (int c = 0; c < nspace; ++c) at[c] = p0[c];
            // With time values the first component carries the segment's mean time and the others
            // are 0, so the data keeps B values per node in both cases.
            for (int c = 0; c < B; ++c) d[c] = use_time ? (c == 0 ? t : 0.0f) : v[c];
            if (tail_length >= 1) {
                const KTtail tail = KTtail_of(s, l, tail_length, tail_style);
                int64_t* pair = out->tails.extend(2);
                if (!pair) return advec_fail("Memory allocation error");
                pair[0] = tail.first;
                pair[1] = tail.last;
            }
            ++out->count;
        }
    }
    return 1;
}

// Runs the same ages over every polyline of every cell set, so each line gets its own train of
// particles. Nothing is written to the output fields here; an error part way leaves only the local
// lists partly filled.
int tail_walk(OMobj_id path, const TailPath& in, bool use_time, const ArrBlock<double>& ages,
              int64_t tail_length, int tail_style, TailParticles* out) {
    int nsets = 0;
    if (FLDget_ncell_sets(path, &nsets) != 1) return advec_fail("cannot get nsets");
    for (int c = 0; c < nsets; ++c) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(path, c, &set) != 1) return advec_fail("cannot get cell set");
        int npolys = 0;
        if (FLDget_npolys(set, &npolys) != 1 || npolys < 0) return advec_fail("cannot get ncells");
        if (npolys == 0) continue;
        ArrBlock<int64_t> list;
        int64_t size = 0;
        if (FLDget_poly_connect(set, list.out(), &size, OM_GET_ARRAY_RD) != 1 || !list ||
            size < 2 * int64_t{npolys})
            return advec_fail("cannot get cell connectivity");
        for (int p = 0; p < npolys; ++p) {
            const int64_t s = list[2 * p], e = list[2 * p + 1];
            // The nodes between s and e are taken to be consecutive, so checking the two ends
            // covers the whole run. A line with s >= e passes and simply yields no particles.
            if (s < 0 || e < 0 || s >= in.nnodes || e >= in.nnodes)
                return advec_fail("polyline %d of cell set %d runs from node %lld to %lld, outside "
                                  "the %lld nodes",
                                  p, c, static_cast<long long>(s), static_cast<long long>(e),
                                  static_cast<long long>(in.nnodes));
            if (tail_walk_line(in, use_time, ages, s, e, tail_length, tail_style, out) != 1)
                return 0;
        }
    }
    return 1;
}

// The pairs are node numbers of the path field, so out_tracer must already be a copy of that path
// when this runs. It takes only the tails list; count and the other lists are still needed by
// tail_write_particles.
int tail_write_tails(OMobj_id out_tracer, TailParticles& p) {
    if (p.count > INT_MAX) return advec_fail("cannot set npolys");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(out_tracer, 0, &set) != 1) return advec_fail("cannot get cell set");
    if (FLDset_cell_set(set, "Polyline") != 1) return advec_fail("cannot set cell type");
    if (FLDset_npolys(set, static_cast<int>(p.count)) != 1) return advec_fail("cannot set npolys");
    // With no particles the set is left with zero polylines and no connectivity array is handed
    // over.
    if (p.count == 0) return 1;
    ArrBlock<int64_t> list = p.tails.take();
    if (FLDset_poly_connect(set, list.release(), 2 * p.count, OM_SET_ARRAY_FREE) != 1)
        return advec_fail("cannot set cell connectivity");
    return 1;
}

// Writes the point field, moving the lists out of p, so it must be the last user of p. Arrays are
// set only when there are particles; the component and the cell set are described even for none.
int tail_write_particles(OMobj_id path, OMobj_id out, const TailPath& in, TailParticles& p) {
    char text[kTailText] = {};
    if (FLDget_coord_units(path, text, kTailText) == 1 && text[0] &&
        FLDset_coord_units(out, text) != 1)
        return advec_fail("Error setting units");
    if (FLDset_nspace(out, in.nspace) != 1) return advec_fail("Error setting nspace");
    if (FLDset_nnodes(out, p.count) != 1) return advec_fail("Error setting nnodes");
    if (p.count > 0) {
        ArrBlock<float> xyz = p.xyz.take();
        if (FLDset_coord(out, xyz.release(), p.count * in.nspace, OM_SET_ARRAY_FREE) != 1)
            return advec_fail("Error setting coord");
    }
    if (FLDset_node_data_ncomp(out, 1) != 1) return advec_fail("Error setting nnode_data");
    char label[kTailText] = {};
    if (FLDget_node_data_label(path, 0, label, kTailText) != 1) label[0] = '\0';
    // text may still hold the coordinate units from above, so it has to be emptied when the data
    // has no units.
    if (FLDget_node_data_units(path, 0, text, kTailText) != 1) text[0] = '\0';
    if (FLDset_node_data_comp(out, 0, in.B, label, text) != 1)
        return advec_fail("Error setting node component");
    if (p.count > 0) {
        ArrBlock<float> data = p.data.take();
        if (FLDset_node_data(out, 0, data.release(), DTYPE_FLOAT, p.count * in.B,
                             OM_SET_ARRAY_FREE) != 1)
            return advec_fail("Error setting node data");
        // The limits are those of the path's component 0, not of the particles at hand, so they do
        // not shift as particles move between nodes.
        if (FLDcopy_node_minmax(path, out, 0, 0) != 1 ||
            FLDcopy_node_minmax_vec(path, out, 0, 0) != 1)
            return advec_fail("Error copying node minmax");
    }
    if (FLDset_ncell_sets(out, 1) != 1) return advec_fail("cannot set nsets");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(out, 0, &set) != 1) return advec_fail("Error getting cell set");
    if (FLDset_cell_set(set, "Point") != 1) return advec_fail("Error setting cell type");
    if (FLDset_ncells(set, p.count) != 1) return advec_fail("Error setting ncells");
    if (p.count > 0) {
        ArrBlock<int64_t> list;
        if (!list.alloc(p.count)) return advec_fail("cannot get cell connectivity");
        // Each point cell refers to the node of the same number.
        for (int64_t i = 0; i < p.count; ++i) list[i] = i;
        if (FLDset_node_connect(set, list.release(), p.count, OM_SET_ARRAY_FREE) != 1)
            return advec_fail("cannot get cell connectivity");
    }
    return 1;
}

}  // namespace

// For a line from s = 10 with the particle on l = 15 and length 3, style 0 gives 10 to 13, style 1
// gives 12 to 15 and any other 10 to 15. The min and max keep a tail within the line behind the
// particle: at l = 11 all three give 10 to 11.
KTtail KTtail_of(int64_t s, int64_t l, int64_t length, int style) {
    switch (style) {
        case 0:
            return {s, std::min(l, s + length)};
        case 1:
            return {std::max(s, l - length), l};
        default:
            return {s, l};
    }
}

int KTtailed_advect_func(OMobj_id path, double time, double start_time, double release_interval,
                         double /*time_step_interval*/, int /*direction*/, int tail_length,
                         int tail_style, OMobj_id out, OMobj_id out_tracer, int use_time_data) {
    TailPath in;
    if (FLDget_nnodes(path, &in.nnodes) != 1 || in.nnodes < 0)
        return advec_fail("cannot get nnodes");
    if (in.nnodes == 0) {
        KTfield_clear(out);
        KTfield_clear(out_tracer);
        return 1;
    }
    bool use_time = use_time_data != 0;
    // Read before the outputs are cleared, so a path that fails these checks leaves the previous
    // outputs in place.
    if (tail_read_path(path, &use_time, &in) != 1) return 0;

    KTfield_clear(out);
    KTfield_clear(out_tracer);
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1 ||
        FLDset_coord(out_tracer, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return advec_fail("Error setting coord");

    TailParticles particles;
    if (!particles.xyz.reserve(kTailFirstRoom * in.nspace))
        return advec_fail("cannot allocate coordinates");
    if (!particles.data.reserve(kTailFirstRoom * in.B))
        return advec_fail("cannot allocate coordinates");

    ArrBlock<double> ages;
    if (tail_ages(time, start_time, release_interval, &ages) != 1) return 0;
    if (ages.size() < 1) return 0;  // before the first release: nothing to show yet

    // Copied only once there is something to show, so before the first release out_tracer stays
    // cleared. With no tail length it remains this plain copy of the path.
    KTfield_copy(path, out_tracer);
    if (tail_length >= 1) {
        if (FLDset_ncell_sets(out_tracer, 1) != 1) return advec_fail("cannot set nsets");
        if (!particles.tails.reserve(2 * kTailFirstRoom))
            return advec_fail("cannot allocate tracer node list");
    }
    if (tail_walk(path, in, use_time, ages, tail_length, tail_style, &particles) != 1) return 0;
    if (tail_length >= 1 && tail_write_tails(out_tracer, particles) != 1) return 0;
    return tail_write_particles(path, out, in, particles);
}

int KTtailed_advect_update(OMobj_id module, int, int seq) {
    const kt::om::Params p(module);
    const OMobj_id in = p.find("in"), out = p.find("out"), out_tracer = p.find("out_tracer");
    const OMobj_id isolines = p.find("isolines"), new_probe = p.find("new_probe");
    const auto time = p.get<double>("time");
    const auto direction = p.get<int>("direction");
    if (!time || !direction) return 0;
    const double start_time = p.get("start_time", 0.0);
    const double interval = p.get("release_interval", 0.0);
    const double step_interval = p.get("time_step_interval", 0.0);
    const int tail_length = p.get("tracer_len", 0);
    const int tail_style = p.get("tracer_style", 0);
    const int step_number = p.get("time_step_number", 0);
    const int direct = p.get("time_advect", 0);
    const int use_time = p.get("use_time_data", 0);
    if (!p.check("advec", "time", *time) || !p.check("advec", "start_time", start_time) ||
        !p.check("advec", "release_interval", interval) ||
        !p.check("advec", "time_step_interval", step_interval))
        return 0;

    if (direct)
        return KTtailed_advect_func(in, *time, start_time, interval, step_interval, *direction,
                                    tail_length, tail_style, out, out_tracer, use_time);

    // At the start time the accumulated paths are dropped and begin again as a copy of "in".
    if (*time == start_time) {
        KTfield_clear(out);
        KTfield_clear(out_tracer);
        KTfield_clear(isolines);
        KTfield_copy(in, isolines);
    } else if (OMchanged(in, seq) == 1) {
        // The splice needs the particles from which the new lines were traced: those saved in
        // new_probe at a step boundary, or the last output when there are no steps. It must come
        // before the worker call, which clears out.
        const OMobj_id from = step_interval != 0.0 && step_number != 0 ? new_probe : out;
        if (KTfield_splice_paths(in, isolines, from) != 1) return 0;
    }
    const int result = KTtailed_advect_func(isolines, *time, start_time, interval, step_interval,
                                            *direction, tail_length, tail_style, out, out_tracer,
                                            use_time);
    if (step_interval != 0.0) {
        // A step counts as reached 1% of its length early, which absorbs rounding in the time.
        // With an interval of 2, time 3.99 gives 2.005, so step 2, while 3.97 gives 1.995, still
        // step 1.
        const double n = std::trunc((step_interval * 0.01 + *time) / step_interval);
        // The range test comes first because casting a double outside int is undefined; NaN fails
        // it as well.
        if (n >= INT_MIN && n <= INT_MAX && static_cast<int>(n) != step_number) {
            OMpush_ctx(module, 0, 0, 0);
            p.set("time_step_number", static_cast<int>(n));
            OMpop_ctx(module);
            // Done after the worker, so that new_probe receives the particles of the current time.
            KTfield_copy(out, new_probe);
        }
    }
    return result;
}
