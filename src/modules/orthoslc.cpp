// The orthoslice module: one node plane of a structured field, taken along an index axis, as a
// structured field of one dimension less with all the node data of the plane's nodes. Nothing
// is interpolated. Meshes with stored coordinates copy the plane's coordinates; uniform and
// rectilinear meshes keep their compact form and are placed back at the plane through their
// transform.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/base/arr_block.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kOrthoRoutine[] = "orthoslice";

using kt_modules::fail;

enum class SliceKind { coords, unif, rect };

// The input axes that become the output's axes, per slice axis.
constexpr int kOtherAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};

// Places output coordinates (u, v) back in the input's space at the plane: the translation's
// entry of the slice axis receives the plane's position.
constexpr float kAxisMatrix[3][16] = {
    {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
};

// A failed slice leaves no nodes and no components rather than the last slice or a part of
// this one: a view drawing the output shows nothing instead of something wrong.
void empty_slice(OMobj_id out) {
    FLDset_node_data_ncomp(out, 0);
    int ndim = 0;
    if (FLDget_ndim(out, &ndim) == 1 && ndim >= 1 && ndim <= 3) {
        const int64_t zero[3] = {0, 0, 0};
        FLDset_dims(out, zero);
    }
}

// Values the output holds already are not written again: each write costs the object
// manager a round of notifications, which for a small plane weighs more than the plane itself.
bool same_xform(OMobj_id out, const float* m) {
    float have[16];
    if (FLDget_xform(out, have) < 0) return false;
    for (int k = 0; k < 16; ++k)
        if (have[k] != m[k]) return false;
    return true;
}

int set_xform(OMobj_id out, const float* m) {
    if (same_xform(out, m)) return 1;
    if (FLDset_xform(out, m) != 1) return fail(kOrthoRoutine, "Error setting xform");
    return 1;
}

int set_nspace(OMobj_id out, int nspace) {
    int have = 0;
    if (FLDget_nspace(out, &have) == 1 && have == nspace) return 1;
    if (FLDset_nspace(out, nspace) != 1) return fail(kOrthoRoutine, "Error setting nspace");
    return 1;
}

int set_shape(OMobj_id out, int ndim, const int64_t* dims) {
    int have = 0, nd = 0;
    ArrBlock<int64_t> d;
    if (FLDget_ndim(out, &have) == 1 && have == ndim && FLDget_dims(out, d.out(), &nd) == 1 &&
        nd == ndim && d) {
        bool same = true;
        for (int a = 0; a < nd; ++a) same = same && d[a] == dims[a];
        if (same) return 1;
    }
    if (FLDset_ndim(out, ndim) != 1) return fail(kOrthoRoutine, "Error setting ndim");
    if (FLDset_dims(out, dims) != 1) return fail(kOrthoRoutine, "Error setting dims");
    return 1;
}

// The plane's block in the platform's block reads: the node's vector first, then the node axes.
struct Slab {
    int ndim = 0;  // of the input
    int64_t dims[3] = {1, 1, 1};
    int64_t lo[4] = {}, hi[4] = {}, ext[4] = {};
    int64_t out_dims[2] = {1, 1};
    int axis = 0;
    int plane = 0;
    // The input axis of output axis j.
    int other(int j) const { return kOtherAxes[axis][j]; }
    void set_vector(int veclen) {
        ext[0] = hi[0] = veclen;
        lo[0] = 0;
    }
};

// The output's mesh for meshes with stored coordinates.
int slice_coords(OMobj_id in, OMobj_id out, int nspace, Slab& s, const float* xform) {
    if (set_nspace(out, nspace) != 1) return 0;
    ArrBlock<float> coords;
    int64_t size = 0;
    if (FLDget_coord(out, coords.out(), &size, OM_GET_ARRAY_WR) != 1 || !coords)
        return fail(kOrthoRoutine, "Error setting coordinate array");
    s.set_vector(nspace);
    if (FLDget_sub_coord(in, s.ndim + 1, s.ext, s.lo, s.hi, coords.get()) != 1)
        return fail(kOrthoRoutine, "Error getting sub coordinate array");
    coords.reset();
    return set_xform(out, xform);
}

// The output's transform: the axis matrix carrying the plane's position, then the input's.
int set_slice_xform(OMobj_id out, const Slab& s, float position, const float* xform) {
    Matr4 axis_matrix, in_xform, result;
    for (int k = 0; k < 16; ++k) {
        axis_matrix[k / 4][k % 4] = kAxisMatrix[s.axis][k];
        in_xform[k / 4][k % 4] = xform[k];
    }
    axis_matrix[3][s.axis] = position;
    MATmat4_multiply(axis_matrix, in_xform, result);
    return set_xform(out, &result[0][0]);
}

// The output's points for uniform (two corners) and rectilinear meshes (the grid lines of each
// axis): the components along the output's axes, the others 0.
int slice_points(OMobj_id in, OMobj_id out, int nspace, SliceKind kind, const Slab& s,
                 const float* xform) {
    ArrBlock<float> points;
    int64_t in_size = 0;
    if (FLDget_points(in, points.out(), &in_size, OM_GET_ARRAY_RD) != 1 || !points)
        return fail(kOrthoRoutine, "Error getting points");
    const int ond = s.ndim - 1;
    const int onsp = nspace - 1;
    int64_t in_start[3] = {0, 0, 0};
    int64_t npoints = 0;
    for (int a = 0; a < s.ndim; ++a) {
        in_start[a] = npoints;
        npoints += kind == SliceKind::unif ? 0 : s.dims[a];
    }
    if (kind == SliceKind::unif) npoints = 2;
    // Points of fewer components than axes, or fewer points than the mesh has grid lines,
    // would be read past their end.
    if (nspace < s.ndim || in_size < npoints * nspace)
        return fail(kOrthoRoutine, "Error getting points");

    int64_t out_npoints = 2;
    if (kind == SliceKind::rect) out_npoints = s.out_dims[0] + (ond > 1 ? s.out_dims[1] : 0);
    if (set_nspace(out, onsp) != 1) return 0;
    if (FLDset_npoints(out, static_cast<int>(out_npoints)) != 1)
        return fail(kOrthoRoutine, "Error setting npoints");
    ArrBlock<float> opoints;
    int64_t out_size = 0;
    if (FLDget_points(out, opoints.out(), &out_size, OM_GET_ARRAY_WR) != 1 || !opoints ||
        out_size < out_npoints * onsp)
        return fail(kOrthoRoutine, "Error getting points");
    const float* p = points.get();
    float* o = opoints.get();
    for (int64_t k = 0; k < out_npoints * onsp; ++k) o[k] = 0.0f;

    float position = 0.0f;
    if (kind == SliceKind::unif) {
        for (int pt = 0; pt < 2; ++pt)
            for (int j = 0; j < ond; ++j) o[pt * onsp + j] = p[pt * nspace + s.other(j)];
        const float lo = p[s.axis];
        const float hi = p[nspace + s.axis];
        const int64_t n = s.dims[s.axis];
        // An axis of one node has its only plane at its minimum.
        const float span = (hi - lo) * static_cast<float>(s.plane);
        position = n > 1 ? static_cast<float>(static_cast<double>(span) /
                                                  static_cast<double>(n - 1) +
                                              static_cast<double>(lo))
                         : lo;
    } else {
        int64_t out_start = 0;
        for (int j = 0; j < ond; ++j) {
            const int64_t first = in_start[s.other(j)];
            for (int64_t k = 0; k < s.out_dims[j]; ++k)
                for (int l = 0; l < ond; ++l)
                    o[(out_start + k) * onsp + l] = p[(first + k) * nspace + s.other(l)];
            out_start += s.out_dims[j];
        }
        position = p[(in_start[s.axis] + s.plane) * nspace + s.axis];
    }
    opoints.reset();
    return set_slice_xform(out, s, position, xform);
}

int slice(OMobj_id in, int plane, int axis, OMobj_id out, SliceKind kind) {
    Slab s;
    if (FLDget_ndim(in, &s.ndim) != 1) return fail(kOrthoRoutine, "Error getting ndim");
    if (s.ndim < 2)
        return fail(kOrthoRoutine, "Invalid ndim in the input field, must be greater than 1");
    char text[128];
    if (axis < 0 || axis >= s.ndim || axis > 2) {
        std::snprintf(text, sizeof text, "invalid axis value %d, orthoslice is not created", axis);
        return fail(kOrthoRoutine, text);
    }
    {
        ArrBlock<int64_t> dims;
        int nd = 0;
        if (FLDget_dims(in, dims.out(), &nd) != 1 || !dims || nd != s.ndim || nd > 3)
            return fail(kOrthoRoutine, "Error getting dims");
        for (int a = 0; a < nd; ++a) s.dims[a] = dims[a];
    }
    if (plane < 0 || plane >= s.dims[axis]) {
        std::snprintf(text, sizeof text, "invalid plane value %d, orthoslice is not created",
                      plane);
        return fail(kOrthoRoutine, text);
    }
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kOrthoRoutine, "Error getting nspace");
    float xform[16];
    if (FLDget_xform(in, xform) < 0) return fail(kOrthoRoutine, "cannot get xform for probe");

    s.axis = axis;
    s.plane = plane;
    for (int a = 0; a < s.ndim; ++a) {
        s.ext[a + 1] = s.dims[a];
        s.lo[a + 1] = a == axis ? plane : 0;
        s.hi[a + 1] = a == axis ? plane + 1 : s.dims[a];
    }
    for (int j = 0; j < s.ndim - 1; ++j) s.out_dims[j] = s.dims[s.other(j)];

    if (set_shape(out, s.ndim - 1, s.out_dims) != 1) return 0;
    if (kt_modules::copy_coord_units(in, out, kOrthoRoutine) != 1) return 0;
    const int geometry = kind == SliceKind::coords ? slice_coords(in, out, nspace, s, xform)
                                                   : slice_points(in, out, nspace, kind, s, xform);
    if (geometry != 1) return 0;

    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return fail(kOrthoRoutine, "Error getting ncomp");
    if (FLDset_node_data_ncomp(out, ncomp) != 1)
        return fail(kOrthoRoutine, "Error setting nnode_data");
    for (int c = 0; c < ncomp; ++c) {
        auto fill = [&](const kt_modules::CompValues& v) {
            s.set_vector(v.veclen);
            if (FLDget_sub_node_data(in, c, v.type, s.ndim + 1, s.ext, s.lo, s.hi, v.out) != 1)
                return fail(kOrthoRoutine, "cannot get node data");
            return 1;
        };
        if (kt_modules::carry_node_comp(in, c, out, c, kOrthoRoutine, fill) != 1) return 0;
    }
    return 1;
}

int run_slice(OMobj_id in, int plane, int axis, OMobj_id out, SliceKind kind) {
    if (slice(in, plane, axis, out, kind) == 1) return 1;
    empty_slice(out);
    return 0;
}

// Reads "plane" and "axis"; 0 after reporting the first that cannot be read.
int read_slice_params(OMobj_id obj, int* plane, int* axis) {
    const kt::om::Params p(obj);
    const std::optional<int> pl = p.get<int>("plane");
    if (!pl) return fail(kOrthoRoutine, "Can't get plane");
    const std::optional<int> ax = p.get<int>("axis");
    if (!ax) return fail(kOrthoRoutine, "Can't get axis");
    *plane = *pl;
    *axis = *ax;
    return 1;
}

int update_slice(OMobj_id obj, SliceKind kind) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("out");
    int plane = 0, axis = 0;
    if (read_slice_params(obj, &plane, &axis) != 1) {
        empty_slice(out);
        return 0;
    }
    return run_slice(p.find("in"), plane, axis, out, kind);
}

// The forms over arrays of fields: every pair of input and output fields is sliced alike.
int update_slice_array(OMobj_id obj, SliceKind kind) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    const OMobj_id out = p.find("out");
    int n = 0;
    if (OMget_array_size(in, &n) != 1 || OMset_array_size(out, n) != 1) return 0;
    int plane = 0, axis = 0;
    if (read_slice_params(obj, &plane, &axis) != 1) return 0;
    for (int i = 0; i < n; ++i) {
        OMobj_id in_i = OMnull_obj, out_i = OMnull_obj;
        if (OMget_array_val(in, i, &in_i, 1) == 1 && OMget_array_val(out, i, &out_i, 0) == 1)
            run_slice(in_i, plane, axis, out_i, kind);
    }
    return 1;
}

}  // namespace

int FUNCorthoslice(OMobj_id in, int plane, int axis, OMobj_id out) {
    return run_slice(in, plane, axis, out, SliceKind::coords);
}

int FUNCorthoslice_unif(OMobj_id in, int plane, int axis, OMobj_id out) {
    return run_slice(in, plane, axis, out, SliceKind::unif);
}

int FUNCorthoslice_rect(OMobj_id in, int plane, int axis, OMobj_id out) {
    return run_slice(in, plane, axis, out, SliceKind::rect);
}

int DVorthoslice_update(OMobj_id obj, int, int) {
    return update_slice(obj, SliceKind::coords);
}

int DVorthoslice_unif_update(OMobj_id obj, int, int) {
    return update_slice(obj, SliceKind::unif);
}

int DVorthoslice_rect_update(OMobj_id obj, int, int) {
    return update_slice(obj, SliceKind::rect);
}

int DV_ARRorthoslice_update(OMobj_id obj, int, int) {
    return update_slice_array(obj, SliceKind::coords);
}

int DV_ARRorthoslice_unif_update(OMobj_id obj, int, int) {
    return update_slice_array(obj, SliceKind::unif);
}

int DV_ARRorthoslice_rect_update(OMobj_id obj, int, int) {
    return update_slice_array(obj, SliceKind::rect);
}
