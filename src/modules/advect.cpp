// The particle advection module: particles placed on the polylines of a traced field (the
// streamline module's output) where a point moving with the segments' mean velocities has
// travelled for a given time. Several releases at a regular interval put several particles on
// each line; the output is a field of points carrying the velocity where each one lies.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kAdvectRoutine[] = "advec";
constexpr int kAdvectText = 1024;
// Particles the arrays are made for at first.
constexpr int64_t kAdvectFirstRoom = 256;
// More releases per line than any picture can show; a count beyond it comes from an interval
// far too small for the time span, and is refused rather than allocated.
constexpr double kAdvectMostReleases = 1 << 30;

using kt_modules::fail;

int advect_empty_output(OMobj_id out) {
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kAdvectRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kAdvectRoutine, "Error setting nnodes");
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kAdvectRoutine, "Error setting nnode_data");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kAdvectRoutine, "Error setting coord");
    return 1;
}

// The input's lines as the placement reads them.
struct AdvectLines {
    int64_t nnodes;
    int nspace;
    const float* xyz;
    int veclen;
    const float* v;
};

// The particles placed so far: nspace coordinates and veclen values each.
struct AdvectParticles {
    ArrList<float> xyz;
    ArrList<float> values;
    int64_t count = 0;
};

// Places the particles of the polyline from node a to node b (a < b, both nodes of the input)
// for the ascending travel times → 1, or 0 after reporting.
int advect_line(const AdvectLines& in, int64_t a, int64_t b, const double* times, int64_t n,
                int direction, AdvectParticles* out) {
    double t_total = 0.0;
    int64_t k = 0;
    for (int64_t m = a; m < b && k < n; ++m) {
        float vel[3] = {0, 0, 0};
        float s2 = 0.0f;
        for (int c = 0; c < in.veclen; ++c) {
            vel[c] = (in.v[m * in.veclen + c] + in.v[(m + 1) * in.veclen + c]) * 0.5f;
            s2 += vel[c] * vel[c];
        }
        const float speed = std::sqrt(s2);
        const float* p0 = in.xyz + m * in.nspace;
        const float* p1 = p0 + in.nspace;
        float d2 = 0.0f;
        for (int c = 0; c < in.nspace; ++c) d2 += (p1[c] - p0[c]) * (p1[c] - p0[c]);
        const double u = speed != 0.0f ? static_cast<double>(std::sqrt(d2)) / speed : 0.0;
        t_total += u;
        for (; k < n && times[k] <= t_total; ++k) {
            const auto f = static_cast<float>((u - t_total + times[k]) * direction);
            float* at = out->xyz.extend(in.nspace);
            float* val = out->values.extend(in.veclen);
            if (!at || !val) return fail(kAdvectRoutine, "cannot allocate coordinates");
            for (int c = 0; c < in.nspace; ++c) at[c] = p0[c] + f * (c < 3 ? vel[c] : 0.0f);
            for (int c = 0; c < in.veclen; ++c) val[c] = vel[c];
            ++out->count;
        }
    }
    return 1;
}

// Writes the particles as the output's nodes with their one "Point" set → 1, or 0 after
// reporting.
int advect_write(OMobj_id in, OMobj_id out, int nspace, int veclen, AdvectParticles& p) {
    if (kt_modules::copy_coord_units(in, out, kAdvectRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kAdvectRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, p.count) != 1) return fail(kAdvectRoutine, "Error setting nnodes");
    if (p.count > 0) {
        ArrBlock<float> xyz = p.xyz.take();
        const int64_t n = xyz.size();
        if (FLDset_coord(out, xyz.release(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kAdvectRoutine, "Error setting coord");
    }
    if (FLDset_node_data_ncomp(out, 1) != 1)
        return fail(kAdvectRoutine, "Error setting nnode_data");
    char label[kAdvectText] = {};
    char units[kAdvectText] = {};
    if (FLDget_node_data_label(in, 0, label, kAdvectText) != 1) label[0] = '\0';
    if (FLDget_node_data_units(in, 0, units, kAdvectText) != 1) units[0] = '\0';
    if (FLDset_node_data_comp(out, 0, veclen, label, units) != 1)
        return fail(kAdvectRoutine, "Error setting node component");
    if (p.count > 0) {
        ArrBlock<float> values = p.values.take();
        const int64_t n = values.size();
        if (FLDset_node_data(out, 0, values.release(), DTYPE_FLOAT, n, OM_SET_ARRAY_FREE) != 1)
            return fail(kAdvectRoutine, "Error setting node data");
        if (FLDcopy_node_minmax(in, out, 0, 0) != 1 || FLDcopy_node_minmax_vec(in, out, 0, 0) != 1)
            return fail(kAdvectRoutine, "Error copying node minmax");
    }
    if (FLDset_ncell_sets(out, 1) != 1) return fail(kAdvectRoutine, "cannot set nsets");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(out, 0, &set) != 1) return fail(kAdvectRoutine, "Error getting cell set");
    if (FLDset_cell_set(set, "Point") != 1) return fail(kAdvectRoutine, "Error setting cell type");
    if (FLDset_ncells(set, p.count) != 1) return fail(kAdvectRoutine, "Error setting ncells");
    if (p.count > 0) {
        ArrBlock<int64_t> list;
        if (!list.alloc(p.count)) return fail(kAdvectRoutine, "cannot get cell connectivity");
        for (int64_t i = 0; i < p.count; ++i) list[i] = i;
        const int64_t n = list.size();
        if (FLDset_node_connect(set, list.release(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kAdvectRoutine, "cannot get cell connectivity");
    }
    return 1;
}

}  // namespace

int FUNCadvect(OMobj_id in, double time, double start_time, double release_interval, int direction,
               OMobj_id out) {
    // Emptied before anything is read, so that no failure leaves the last run's particles.
    if (advect_empty_output(out) != 1) return 0;
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kAdvectRoutine, "cannot get nnodes");
    if (nnodes == 0) return 1;
    char text[160];
    if (direction != 1 && direction != -1) {
        std::snprintf(text, sizeof text, "direction %d is not 1 or -1", direction);
        return fail(kAdvectRoutine, text);
    }
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return fail(kAdvectRoutine, "Error getting ncomp");
    if (ncomp == 0) return fail(kAdvectRoutine, "advec: no time  component in the input field");
    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1)
        return fail(kAdvectRoutine, "Error getting veclen");
    if (veclen < 1 || veclen > 3) {
        std::snprintf(text, sizeof text, "the velocity has %d values per node, not 1 to 3", veclen);
        return fail(kAdvectRoutine, text);
    }
    ArrBlock<float> v;
    int64_t vsize = 0;
    if (FLDget_node_data_n(in, 0, v.out(), &vsize, OM_GET_ARRAY_RD) != 1 || !v ||
        vsize < nnodes * veclen)
        return fail(kAdvectRoutine, "cannot get node data");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1 || nspace < 1)
        return fail(kAdvectRoutine, "cannot get nspace");
    ArrBlock<float> xyz;
    int64_t csize = 0;
    if (FLDget_coord(in, xyz.out(), &csize, OM_GET_ARRAY_RD) != 1 || !xyz ||
        csize < nnodes * nspace)
        return fail(kAdvectRoutine, "cannot get coordinates");

    AdvectParticles particles;
    if (!particles.xyz.reserve(kAdvectFirstRoom * nspace) ||
        !particles.values.reserve(kAdvectFirstRoom * veclen))
        return fail(kAdvectRoutine, "cannot allocate coordinates");

    int64_t n = 1;
    if (release_interval != 0.0) {
        const double releases = (time - start_time) / release_interval + 1.0001;
        // Before the first release (or a count that is not a number): no particles yet.
        if (!(releases >= 1.0)) return 0;
        if (releases > kAdvectMostReleases)
            return fail(kAdvectRoutine, "cannot allocate time array");
        n = static_cast<int64_t>(releases);
    }
    ArrBlock<double> times;
    if (!times.alloc(n)) return fail(kAdvectRoutine, "cannot allocate time array");
    times[n - 1] = time < 0.0 ? 0.0 : time;
    double t = time;
    for (int64_t k = n - 2; k >= 0; --k) {
        t -= release_interval;
        times[k] = t < 0.0 ? 0.0 : t;
    }

    const AdvectLines lines{nnodes, nspace, xyz.get(), veclen, v.get()};
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) nsets = 0;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, s, &set) != 1) return fail(kAdvectRoutine, "cannot get cell set");
        char name[64] = {};
        if (FLDget_cell_set_name(set, name, sizeof name) != 1 ||
            std::strcmp(name, "Polyline") != 0) {
            std::snprintf(text, sizeof text, "cell set %d is not a polyline set", s);
            return fail(kAdvectRoutine, text);
        }
        int npolys = 0;
        if (FLDget_npolys(set, &npolys) != 1) return fail(kAdvectRoutine, "cannot get ncells");
        ArrBlock<int64_t> connect;
        int64_t size = 0;
        if (npolys > 0 && (FLDget_poly_connect(set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 ||
                           !connect || size < 2 * int64_t{npolys}))
            return fail(kAdvectRoutine, "cannot get cell connectivity");
        for (int p = 0; p < npolys; ++p) {
            const int64_t a = connect[2 * p], b = connect[2 * p + 1];
            if (b <= a) continue;
            if (a < 0 || b >= nnodes) {
                std::snprintf(text, sizeof text,
                              "polyline %d of cell set %d runs from node %lld to %lld, outside "
                              "the %lld nodes",
                              p, s, static_cast<long long>(a), static_cast<long long>(b),
                              static_cast<long long>(nnodes));
                return fail(kAdvectRoutine, text);
            }
            if (advect_line(lines, a, b, times.get(), n, direction, &particles) != 1) return 0;
        }
    }
    // A stop once the particles are placed leaves the output as empty as it was made.
    if (kt_modules::stop_requested(95)) return fail(kAdvectRoutine, "no particles placed");
    if (advect_write(in, out, nspace, veclen, particles) != 1) return 0;
    kt_modules::stop_requested(100);
    return 1;
}

int DVadvect_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const auto time = p.get<double>("time");
    const auto direction = p.get<int>("direction");
    if (!time || !direction) return 0;
    const double start_time = p.get("start_time", 0.0);
    const double interval = p.get("release_interval", 0.0);
    if (!p.check(kAdvectRoutine, "time", *time) ||
        !p.check(kAdvectRoutine, "start_time", start_time) ||
        !p.check(kAdvectRoutine, "release_interval", interval, 0.0)) {
        advect_empty_output(p.find("out"));
        return 0;
    }
    return FUNCadvect(p.find("in"), *time, start_time, interval, *direction, p.find("out")) == 1
               ? 1
               : 0;
}
