// The streamline module: one line per seed node of "probe", traced through a vector component of
// "in", as polylines carrying the vector and the speed at every point, or as ribbons (a strip of
// quadrilaterals per line) carrying the speed. The traces run in the own space of "in": seeds are
// taken there through the probe's transform and the inverse of the field's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/stream.h"
#include "src/modules/interp_probe.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/stream_trace.h"

namespace {

constexpr char kStreamRoutine[] = "stream";
// Size in bytes of the label and units buffers in stream_write, passed to the field calls as their
// limit too.
constexpr int kStreamText = 1024;
// Degrees to radians as the ribbons have always turned: 3.14 / 180, so that stored networks
// draw the same ribbons.
constexpr double kStreamDegree = 0.017444444444444446;

using kt_modules::fail;
using kt_modules::StreamBuild;
using kt_modules::StreamTrace;

// Takes the output back to no cell sets, nodes, coordinates or components. The worker calls it
// before any check, so a run that is refused or stopped before stream_write leaves an empty field
// instead of the last run's lines. stream_write relies on it as well: the cell set it adds has
// number 0 only because none is left.
int stream_empty_output(OMobj_id out) {
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kStreamRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kStreamRoutine, "Error setting nnodes");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kStreamRoutine, "Error setting coord");
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kStreamRoutine, "Error setting nnode_data");
    return 1;
}

// The traced component as the tracing service takes it.
struct StreamComp {
    int index;
    int type;
    int veclen;
    const void* values;
    int null_flag;
    const char* null_value;
};

// The speed of every node of the lines (the length of its vector) as component 1, with its
// range → 1, or 0 after reporting.
int stream_write_speed(OMobj_id out, const StreamBuild& b) {
    // The node count is the divisor, so the caller comes here only with at least one node. The
    // vectors lie packed: 300 floats for 100 nodes give a length of 3.
    const int64_t veclen = b.data.size() / b.nnodes;
    ArrBlock<float> speed;
    if (!speed.alloc(b.nnodes)) return fail(kStreamRoutine, "cannot allocate data");
    const float* v = b.data.data();
    float lo = 0, hi = 0;
    for (int64_t n = 0; n < b.nnodes; ++n) {
        // Summed in double, because the square of a large float does not fit a float: 1e20 squared
        // is 1e40, beyond the float range of about 3.4e38.
        double sum = 0;
        for (int64_t k = 0; k < veclen; ++k) sum += double(v[n * veclen + k]) * v[n * veclen + k];
        speed[n] = static_cast<float>(std::sqrt(sum));
        // The first node sets both bounds. Starting from 0 would pin the lower bound there, as no
        // speed is negative.
        lo = n == 0 ? speed[n] : std::min(lo, speed[n]);
        hi = n == 0 ? speed[n] : std::max(hi, speed[n]);
    }
    // release() gives the block up and OM_SET_ARRAY_FREE hands it to the field, so it has one
    // owner and is not freed a second time when this function ends.
    if (FLDset_node_data(out, 1, speed.release(), DTYPE_FLOAT, b.nnodes, OM_SET_ARRAY_FREE) != 1)
        return fail(kStreamRoutine, "Error setting node data");
    if (FLDset_node_data_minmax(out, 1, reinterpret_cast<const char*>(&lo),
                                reinterpret_cast<const char*>(&hi), DTYPE_FLOAT) != 1)
        return fail(kStreamRoutine, "Error setting node minmax");
    return 1;
}

// Writes the output of a run: units, the nodes and their component, the one cell set, the
// coordinates and the connectivity → 1, or 0 after reporting.
int stream_write(OMobj_id in, OMobj_id out, int nspace, const StreamComp& comp, int ribbons,
                 StreamBuild& b) {
    if (kt_modules::copy_coord_units(in, out, kStreamRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kStreamRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, b.nnodes) != 1) return fail(kStreamRoutine, "Error setting nnodes");
    // Lines carry the speed beside the vector: a vector alone takes no colour from the
    // object's datamap, which colours by the first scalar component.
    if (FLDset_node_data_ncomp(out, ribbons ? 1 : 2) != 1)
        return fail(kStreamRoutine, "Error setting nnode_data");
    char label[kStreamText] = {};
    char units[kStreamText] = {};
    // A component without a label or units is no error. The buffer is cut to an empty string in
    // case the failed call left something in it.
    if (FLDget_node_data_label(in, comp.index, label, kStreamText) != 1) label[0] = '\0';
    if (FLDget_node_data_units(in, comp.index, units, kStreamText) != 1) units[0] = '\0';
    // Ribbons have one component, the scalar speed. Lines keep the full vector as component 0 and
    // get the speed as component 1.
    const int out_veclen = ribbons ? 1 : comp.veclen;
    if (FLDset_node_data_comp(out, 0, out_veclen, label, units) != 1 ||
        (!ribbons && FLDset_node_data_comp(out, 1, 1, "speed", units) != 1))
        return fail(kStreamRoutine, "Error setting node component");
    // This comes before b.data.take() below, since the speeds are worked out from the vectors in
    // that list.
    if (!ribbons && b.nnodes > 0 && stream_write_speed(out, b) != 1) return 0;
    // When no seed gave a line there are no arrays to set. The cell set is still added further
    // down, with a count of 0, so the output keeps its form.
    if (b.nnodes > 0) {
        ArrBlock<float> data = b.data.take();
        // The size is read ahead of the call: arguments may be evaluated in any order, and
        // release() could otherwise empty the block first.
        const int64_t n = data.size();
        if (FLDset_node_data(out, 0, data.release(), DTYPE_FLOAT, n, OM_SET_ARRAY_FREE) != 1)
            return fail(kStreamRoutine, "Error setting node data");
        // The range comes from the input component and is not measured on the traced points,
        // unlike that of component 1, which stream_write_speed measures.
        if (FLDcopy_node_minmax(in, out, comp.index, 0) != 1 ||
            (!ribbons && FLDcopy_node_minmax_vec(in, out, comp.index, 0) != 1))
            return fail(kStreamRoutine, "Error copying node minmax");
    }
    if (FLDadd_cell_set(out, ribbons ? "Quad" : "Polyline") != 1)
        return fail(kStreamRoutine, "Error setting cell type");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(out, 0, &set) != 1) return fail(kStreamRoutine, "Error getting cell set");
    // b.ncells counts quadrilaterals for ribbons and whole lines otherwise, so each form has its
    // own call for the count and, below, for the connectivity.
    if (ribbons) {
        if (FLDset_ncells(set, b.ncells) != 1) return fail(kStreamRoutine, "Error setting ncells");
    } else if (FLDset_npolys(set, static_cast<int>(b.ncells)) != 1) {
        return fail(kStreamRoutine, "Error setting npolys");
    }
    if (b.nnodes > 0) {
        ArrBlock<float> xyz = b.coords.take();
        const int64_t n = xyz.size();
        if (FLDset_coord(out, xyz.release(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kStreamRoutine, "Error setting coord");
    }
    // The list holds four node numbers per quadrilateral, or the first and last node of each
    // polyline.
    if (b.ncells > 0) {
        ArrBlock<int64_t> list = b.connect.take();
        const int64_t n = list.size();
        const int r = ribbons ? FLDset_node_connect(set, list.release(), n, OM_SET_ARRAY_FREE)
                              : FLDset_poly_connect(set, list.release(), n, OM_SET_ARRAY_FREE);
        if (r != 1) return fail(kStreamRoutine, "Error setting cell connect list");
    }
    return 1;
}

}  // namespace

namespace kt_modules {

// Sizes everything for the longest line possible. The lists coords, data and connect grow from
// seed to seed, while the blocks are scratch that the next trace overwrites. With ribbons,
// max_points 257 and nspace 3, room is 514 points, coords starts with 1542 floats and connect with
// 4 * 256 = 1024 entries. max_points must be at least 1.
bool stream_build_init(const StreamTrace& t, StreamBuild& b) {
    const int64_t room = int64_t{t.ribbons ? 2 : 1} * t.max_points;
    const int out_veclen = t.ribbons ? 1 : t.veclen;
    bool ok = b.coords.reserve(room * t.nspace) && b.data.reserve(room * out_veclen) &&
              b.connect.reserve(t.ribbons ? 4 * int64_t{t.max_points - 1} : 1024) &&
              b.velocities.alloc(int64_t{t.max_points} * t.veclen);
    // Only ribbons need the cell, the local coordinates, the speed and the step of each point. For
    // lines these blocks stay unallocated.
    if (ok && t.ribbons)
        ok = b.cells.alloc(t.max_points) && b.local_coords.alloc(3 * int64_t{t.max_points}) &&
             b.speeds.alloc(t.max_points) && b.steps.alloc(t.max_points);
    return ok;
}

// Extends the lists by the longest line possible, lets the tracer write straight into them and
// cuts them back to the points really made. Between calls the lengths of coords and data therefore
// match b.nnodes. A seed that gives no line also returns null. After a failure the lists are left
// extended, so b must not be written out.
const char* stream_trace_seed(const StreamTrace& t, int64_t i, StreamBuild& b, float* scratch) {
    const int nspace = t.nspace;
    const int veclen = t.veclen;
    const int out_veclen = t.ribbons ? 1 : veclen;
    const int64_t room = int64_t{t.ribbons ? 2 : 1} * t.max_points;
    // Coordinates the probe lacks stay 0: a probe with two per node has its seeds at z = 0 before
    // the transform is applied.
    float seed[3] = {0, 0, 0};
    for (int a = 0; a < t.probe_nspace; ++a) seed[a] = t.seeds[i * t.probe_nspace + a];
    if (t.has_xform) MATvec3_mat4_multiply(seed, t.xform, seed);

    const int64_t coords_at = b.coords.size();
    const int64_t data_at = b.data.size();
    float* line = b.coords.extend(room * nspace);
    float* data = b.data.extend(room * out_veclen);
    if (!line || !data) return "cannot allocate data";
    int32_t n = 0;
    if (UTILstreamline(t.mi, t.table, t.values, t.type, veclen, t.null_flag, t.null_value, t.order,
                       t.direction, t.nseg, t.min_vel, seed, t.max_points, &n, line,
                       b.velocities.get(), t.ribbons, b.cells.get(), b.local_coords.get(),
                       b.speeds.get(), b.steps.get(), scratch) != 1)
        return "streamlines are not created";
    // A single point makes no segment, so the seed is dropped without an error: both lists go back
    // to their old length and the counts stay as they were. With max_seg 0 there is room for one
    // point only, and every seed ends here.
    if (n <= 1) {
        b.coords.truncate(coords_at);
        b.data.truncate(data_at);
        return nullptr;
    }
    // Node numbers run on across all lines of b, so this line starts at the count so far.
    const int64_t first = b.nnodes;
    if (!t.ribbons) {
        std::copy(b.velocities.get(), b.velocities.get() + int64_t{n} * veclen, data);
        // A polyline is stored as its first and last node only, which works because its points are
        // consecutive. After a line of 10 points, one of 5 adds the pair 10, 14.
        const int64_t pair[2] = {first, first + n - 1};
        if (!b.connect.append(pair, 2)) return "cannot allocate connectivity";
        b.nnodes += n;
        b.ncells += 1;
    } else {
        // Local to one seed, so no ribbon starts from a value that another line left behind.
        float last_width = 0.0f, last_angle = 0.0f;
        if (UTILribbon(t.mi, n, nspace, line, b.velocities.get(), b.cells.get(),
                       b.local_coords.get(), b.speeds.get(), b.steps.get(), veclen, t.values,
                       t.type, t.null_flag, t.null_value, t.rib_width, t.rib_angle, &last_width,
                       &last_angle) != 1)
            return "Error creating ribbons";
        int64_t* quads = b.connect.extend(4 * int64_t{n - 1});
        if (!quads) return "cannot allocate connectivity";
        // Nodes first to first + n - 1 are one edge of the strip and the next n the other, and
        // each quadrilateral goes round its four corners. With first 10 and n 3 the quads are 10,
        // 11, 14, 13 and 11, 12, 15, 14.
        for (int64_t j = 0; j + 1 < n; ++j, quads += 4) {
            quads[0] = first + j;
            quads[1] = first + j + 1;
            quads[2] = first + n + j + 1;
            quads[3] = first + n + j;
        }
        // The two nodes across the ribbon share the speed of their trace point, so the speed
        // changes along the strip but not over its width.
        std::copy(b.speeds.get(), b.speeds.get() + n, data);
        std::copy(b.speeds.get(), b.speeds.get() + n, data + n);
        b.nnodes += 2 * int64_t{n};
        b.ncells += n - 1;
    }
    b.coords.truncate(b.nnodes * nspace);
    b.data.truncate(b.nnodes * out_veclen);
    return nullptr;
}

}  // namespace kt_modules

// Checks the parameters, gathers the mesh, values and seeds into one StreamTrace, traces the seeds
// and writes the output once all are done. The record only borrows its pointers: mi, table,
// values, null_value and seeds are locals here and have to live until tracing and writing are
// over. Returns 1, or 0 after reporting.
int FUNCmt_streamlines(int nthreads, OMobj_id in, OMobj_id probe, int order, int forw_back,
                       int nseg, int max_seg, double min_vel, int stream_comp, int ribbons,
                       double rib_width, double rib_angle, OMobj_id out) {
    if (stream_empty_output(out) != 1) return 0;
    int64_t in_nnodes = 0;
    int nspace = 0;
    if (FLDget_nnodes(in, &in_nnodes) != 1 || FLDget_nspace(in, &nspace) != 1)
        return fail(kStreamRoutine, "cannot get nnodes");
    // Nothing to trace through: the output stays empty, as for a field still to be read.
    if (in_nnodes == 0) return 1;

    // Values the tracing cannot work with are refused before anything is made.
    char text[160];
    if (order < 1 || order > 4) {
        std::snprintf(text, sizeof text, "integration order %d is not 1 to 4", order);
        return fail(kStreamRoutine, text);
    }
    if (nseg < 1) {
        std::snprintf(text, sizeof text, "nseg %d must be at least 1", nseg);
        return fail(kStreamRoutine, text);
    }
    if (max_seg < 0) {
        std::snprintf(text, sizeof text, "max_seg %d must not be negative", max_seg);
        return fail(kStreamRoutine, text);
    }
    // A line of more points than an int counts cannot be held.
    if (max_seg == INT32_MAX) return fail(kStreamRoutine, "cannot allocate data");
    if (nspace < 1 || nspace > 3) return fail(kStreamRoutine, "nspace must be 1 to 3");
    int ncomp = 0;
    // A count that cannot be read is taken as 0, so the range check below refuses the component
    // and names it.
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;
    if (stream_comp < 0 || stream_comp >= ncomp) {
        std::snprintf(text, sizeof text, "no node-data component %d to trace (the field has %d)",
                      stream_comp, ncomp);
        return fail(kStreamRoutine, text);
    }
    int veclen = 0;
    if (FLDget_node_data_veclen(in, stream_comp, &veclen) != 1)
        return fail(kStreamRoutine, "Error getting veclen");
    if (veclen < 2) return fail(kStreamRoutine, "cannot create streamlines for scalar");
    // The tracing holds a velocity in three values.
    if (veclen > 3)
        return fail(kStreamRoutine, "cannot create streamlines for more than three components");

    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1)
        return fail(kStreamRoutine, "cannot create cell table");
    kt_modules::InterpTable table;
    if (FLDinterp_init(in, mi.get(), table.out()) != 1)
        return fail(kStreamRoutine, "no block table created");

    ArrBlock<void> values;
    int type = OM_TYPE_UNSET;
    int64_t vsize = 0;
    if (FLDget_node_data_v(in, stream_comp, &type, values.out(), &vsize, OM_GET_ARRAY_RD) != 1 ||
        !values)
        return fail(kStreamRoutine, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, stream_comp, &null_flag, null_value) != 1)
        return fail(kStreamRoutine, "cannot get null data");

    int64_t nseeds = 0;
    if (FLDget_nnodes(probe, &nseeds) != 1)
        return fail(kStreamRoutine, "cannot get nnodes for probe");
    int probe_nspace = 0;
    if (FLDget_nspace(probe, &probe_nspace) != 1)
        return fail(kStreamRoutine, "cannot get nspace for probe");
    ArrBlock<const float> seeds;
    // A probe without nodes is no error: its coordinates are not fetched, the loop over the seeds
    // does nothing, and an empty cell set is written.
    if (nseeds > 0) {
        int64_t ssize = 0;
        if (FLDget_coord(probe, const_cast<float**>(seeds.out()), &ssize, OM_GET_ARRAY_RD) != 1 ||
            !seeds || ssize < nseeds * probe_nspace)
            return fail(kStreamRoutine, "cannot get coordinates for probe");
        // stream_trace_seed copies this many values into an array of three, so a larger count
        // would write past its end.
        if (probe_nspace < 1 || probe_nspace > 3)
            return fail(kStreamRoutine, "the probe's nodes must have 1 to 3 coordinates");
    }
    Matr4 xform;
    bool has_xform = false;
    if (kt_modules::probe_seed_xform(in, probe, kStreamRoutine, &xform[0][0], &has_xform) != 1)
        return 0;

    StreamTrace t;
    t.mi = mi.get();
    t.table = table.get();
    t.values = values.get();
    t.type = type;
    t.veclen = veclen;
    t.null_flag = null_flag;
    t.null_value = null_value;
    t.order = order;
    // Any nonzero forw_back traces along the vectors, 0 against them.
    t.direction = forw_back ? 1 : -1;
    t.nseg = nseg;
    t.min_vel = min_vel;
    t.ribbons = ribbons;
    t.rib_width = rib_width;
    // An angle of 30 degrees becomes about 0.52333 here.
    t.rib_angle = rib_angle * kStreamDegree;
    t.nspace = nspace;
    // A line of max_seg segments has one point more: 256 segments need 257 points. The test
    // against INT32_MAX above keeps this sum from overflowing.
    t.max_points = max_seg + 1;
    t.nseeds = nseeds;
    t.seeds = seeds.get();
    t.probe_nspace = probe_nspace;
    t.has_xform = has_xform;
    MATmat4_copy(xform, t.xform);

    const StreamComp comp{stream_comp, type, veclen, values.get(), null_flag, null_value};
    StreamBuild b;
    // A single seed gives the threads nothing to share, so it takes the serial path. b is passed
    // on as constructed; stream_build_init below serves the serial loop alone.
    if (nthreads > 1 && nseeds > 1) {
        if (const char* why = UTILmt_streamlines(nthreads, t, b)) return fail(kStreamRoutine, why);
        return stream_write(in, out, nspace, comp, ribbons, b);
    }
    if (!kt_modules::stream_build_init(t, b)) return fail(kStreamRoutine, "cannot allocate data");
    float scratch[3];
    for (int64_t i = 0; i < nseeds; ++i) {
        // Progress is shown and a stop asked for at every second seed. With 4 seeds, seed 1
        // reports 25 percent. A stop leaves the output empty, because nothing is written before
        // the loop ends.
        if (i % 2 == 1) {
            int stop = 0;
            OMstatus_check(static_cast<int>(100 * i / nseeds), "streamlines_update", &stop);
            if (stop) return fail(kStreamRoutine, "streamlines are not created");
        }
        if (const char* why = kt_modules::stream_trace_seed(t, i, b, scratch))
            return fail(kStreamRoutine, why);
    }
    return stream_write(in, out, nspace, comp, ribbons, b);
}

int FUNCstreamlines(OMobj_id in, OMobj_id probe, int order, int forw_back, int nseg, int max_seg,
                    double min_vel, int stream_comp, int ribbons, double rib_width,
                    double rib_angle, OMobj_id out) {
    return FUNCmt_streamlines(1, in, probe, order, forw_back, nseg, max_seg, min_vel, stream_comp,
                              ribbons, rib_width, rib_angle, out);
}

int DVstream_update(OMobj_id obj, int, int) {
    return DVstream_update_threads(obj, 1);
}

int DVstream_update_threads(OMobj_id obj, int nthreads) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("out");
    const auto order = p.get<int>("order");
    const auto forw_back = p.get<int>("forw_back");
    const auto nseg = p.get<int>("nseg");
    const auto max_seg = p.get<int>("max_seg");
    const auto stream_comp = p.get<int>("stream_comp");
    const auto min_vel = p.get<double>("min_vel");
    const auto ribbons = p.get<int>("ribbons");
    // Names the first parameter without a value, in this order, for the message below.
    const char* missing = !order         ? "order"
                          : !forw_back   ? "forw_back"
                          : !nseg        ? "nseg"
                          : !max_seg     ? "max_seg"
                          : !stream_comp ? "stream_comp"
                          : !min_vel     ? "min_vel"
                          : !ribbons     ? "ribbons"
                                         : nullptr;
    // Width and angle are asked for only when ribbons are on. Lines pass these zeros on, so a
    // missing value does not stop them.
    double rib_width = 0.0, rib_angle = 0.0;
    if (!missing && *ribbons) {
        const auto w = p.get<double>("rib_width");
        const auto a = p.get<double>("rib_angle");
        missing = !w ? "rib_width" : !a ? "rib_angle" : nullptr;
        if (w) rib_width = *w;
        if (a) rib_angle = *a;
    }
    if (missing) {
        // The last run's lines would no longer match the parameters.
        if (stream_empty_output(out) != 1) return 0;
        char text[96];
        std::snprintf(text, sizeof text, "cannot get the value of %s", missing);
        return fail(kStreamRoutine, text);
    }
    // A speed or ribbon of no number would end every line at once, or give it no width: refused
    // with the value's name (the worker refuses counts it cannot trace with).
    const bool usable = p.check(kStreamRoutine, "min_vel", *min_vel) &&
                        (!*ribbons || (p.check(kStreamRoutine, "rib_width", rib_width) &&
                                       p.check(kStreamRoutine, "rib_angle", rib_angle)));
    // The output is emptied here because the worker, which would do it, is not reached.
    if (!usable) {
        stream_empty_output(out);
        return 0;
    }
    return FUNCmt_streamlines(nthreads, p.find("in"), p.find("probe"), *order, *forw_back, *nseg,
                              *max_seg, *min_vel, *stream_comp, *ribbons, rib_width, rib_angle,
                              out) != 0
               ? 1
               : 0;
}
