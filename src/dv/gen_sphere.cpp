// The sphere generator: a latitude-longitude sphere about the origin, poles on the y axis, as one
// cell set of polygons (triangles at the poles, quadrilaterals between the rings).
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/dv/scene_tree.h"

namespace {

constexpr const char* kSphereRoutine = "KTgen_sphere_update";
constexpr double kSphereDegToRad = 0.0174532925;

void sphere_progress(int percent) {
    OMstatus_check(percent, nullptr, nullptr);
}

// Every exit reports the end of the work; the generator's result is 0 whatever happened.
int sphere_finish() {
    sphere_progress(100);
    return 0;
}

// The field is written in one operation, so that no view draws half a sphere.
struct SphereOp {
    SphereOp() { OMbegin_op(); }
    ~SphereOp() { OMend_op(); }
    SphereOp(const SphereOp&) = delete;
    SphereOp& operator=(const SphereOp&) = delete;
};

// The output's one polygon set, made when the field holds another shape.
OMobj_id sphere_polygon_set(OMobj_id field) {
    OMobj_id set = OMnull_obj;
    int nsets = 0;
    int type = -1;
    if (FLDget_ncell_sets(field, &nsets) == 1 && nsets == 1 &&
        FLDget_cell_set(field, 0, &set) == 1 && FLDget_cell_type(set, &type) == 1 &&
        type == kSphereCellType)
        return set;
    if (FLDset_ncell_sets(field, 0) != 1 || FLDadd_cell_set(field, "Polyhedron") != 1 ||
        FLDget_cell_set(field, 0, &set) != 1)
        return OMnull_obj;
    return set;
}

// A refused run leaves an empty field, so that no sphere of other settings stays on show.
void sphere_empty_output(OMobj_id field) {
    if (OMis_null_obj(field)) return;
    const SphereOp op;
    FLDset_nnodes(field, 0);
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &set) == 1) FLDset_npolys(set, 0);
}

}  // namespace

SphereSizes KTsphere_sizes(int n) {
    SphereSizes s;
    if (n < 2 || n > kSphereMaxSubdiv) return s;
    const int64_t m = n;
    s.nnodes = 2 * m * (m - 1) + 2;
    s.npolys = 2 * m * m;
    s.nconnect = 8 * m * m - 4 * m;
    return s;
}

void KTsphere_build(int n, double r, float* xyz, int32_t* counts, int64_t* connect) {
    const int64_t ring = 2 * static_cast<int64_t>(n);
    const double step = 180.0 / n;
    // The angles by repeated addition, as the rings and their nodes are laid out one by one.
    std::vector<double> sin_phi(static_cast<size_t>(ring)), cos_phi(static_cast<size_t>(ring));
    double phi = 0.0;
    for (int64_t k = 0; k < ring; ++k, phi += step) {
        sin_phi[static_cast<size_t>(k)] = std::sin(phi * kSphereDegToRad);
        cos_phi[static_cast<size_t>(k)] = std::cos(phi * kSphereDegToRad);
    }
    xyz[0] = 0.0f, xyz[1] = static_cast<float>(r), xyz[2] = 0.0f;
    xyz[3] = 0.0f, xyz[4] = static_cast<float>(-r), xyz[5] = 0.0f;
    float* p = xyz + 6;
    double theta = step;
    for (int j = 0; j < n - 1; ++j, theta += step) {
        const double st = r * std::sin(theta * kSphereDegToRad);
        const float y = static_cast<float>(r * std::cos(theta * kSphereDegToRad));
        for (int64_t k = 0; k < ring; ++k, p += 3) {
            p[0] = static_cast<float>(st * cos_phi[static_cast<size_t>(k)]);
            p[1] = y;
            p[2] = static_cast<float>(st * sin_phi[static_cast<size_t>(k)]);
        }
    }

    const int64_t nnodes = 2 * static_cast<int64_t>(n) * (n - 1) + 2;
    const int64_t last = nnodes - ring;
    int64_t* c = connect;
    int32_t* cnt = counts;
    // North cap.
    for (int64_t k = 0; k < ring - 1; ++k, c += 3) c[0] = k + 3, c[1] = k + 2, c[2] = 0;
    c[0] = 2, c[1] = ring + 1, c[2] = 0, c += 3;
    // South cap.
    for (int64_t k = 0; k < ring - 1; ++k, c += 3) c[0] = last + k, c[1] = last + k + 1, c[2] = 1;
    c[0] = last + ring - 1, c[1] = last, c[2] = 1, c += 3;
    for (int64_t k = 0; k < 2 * ring; ++k) *cnt++ = 3;
    // Bands between consecutive rings.
    for (int64_t h = 0; h < n - 2; ++h) {
        const int64_t o = ring * h, t = ring * (h + 1);
        for (int64_t u = 0; u < ring - 1; ++u, c += 4)
            c[0] = o + u + 2, c[1] = o + u + 3, c[2] = t + u + 3, c[3] = t + u + 2;
        c[0] = o + ring + 1, c[1] = o + 2, c[2] = t + 2, c[3] = t + ring + 1, c += 4;
        for (int64_t u = 0; u < ring; ++u) *cnt++ = 4;
    }
}

int KTgen_sphere_update(OMobj_id obj, int, int) {
    sphere_progress(10);
    const kt::om::Params p(obj);
    int n = p.get("subdiv", 5);
    if (n < 1) n = 5;
    double r = p.get("radius", 0.5);
    if (!(r > 0)) r = 0.5;
    const OMobj_id out = p.find("fld_out");
    // One band has no ring for its caps to meet on; too many bands outgrow what a field holds.
    if (n == 1 || n > kSphereMaxSubdiv) {
        ERRverror(kSphereRoutine, ERR_ERROR, "subdiv %d is out of range: a sphere has 2 to %d bands", n,
                  kSphereMaxSubdiv);
        sphere_empty_output(out);
        return sphere_finish();
    }
    // Coordinates are 32-bit floats: a larger radius would put the nodes at infinity.
    if (!std::isfinite(r) || r > 3.0e38) {
        ERRverror(kSphereRoutine, ERR_ERROR, "radius %g is too large for the coordinates", r);
        sphere_empty_output(out);
        return sphere_finish();
    }
    const SphereSizes s = KTsphere_sizes(n);
    ArrBlock<float> xyz;
    ArrBlock<int32_t> counts;
    ArrBlock<int64_t> connect;
    if (!xyz.alloc(3 * s.nnodes)) {
        ERRverror(kSphereRoutine, ERR_ERROR, "memory allocation error; coordinates value");
        return sphere_finish();
    }
    if (!counts.alloc(s.npolys)) {
        ERRverror(kSphereRoutine, ERR_ERROR, "memory allocation error; poly nodes");
        return sphere_finish();
    }
    if (!connect.alloc(s.nconnect)) {
        ERRverror(kSphereRoutine, ERR_ERROR, "memory allocation error; connect");
        return sphere_finish();
    }
    sphere_progress(20);
    KTsphere_build(n, r, xyz.get(), counts.get(), connect.get());
    sphere_progress(70);
    if (OMis_null_obj(out)) return sphere_finish();
    {
        const SphereOp op;
        const OMobj_id set = sphere_polygon_set(out);
        FLDset_nspace(out, 3);
        FLDset_nnodes(out, s.nnodes);
        if (!OMis_null_obj(set)) FLDset_npolys(set, static_cast<int>(s.npolys));
        const int64_t ncoord = xyz.size();
        FLDset_coord(out, xyz.release(), ncoord, OM_SET_ARRAY_FREE);
        if (!OMis_null_obj(set)) {
            const int64_t npolys = counts.size();
            FLDset_poly_nnodes(set, counts.release(), npolys, OM_SET_ARRAY_FREE);
            const int64_t nconnect = connect.size();
            FLDset_poly_connect(set, connect.release(), nconnect, OM_SET_ARRAY_FREE);
        }
    }
    sphere_progress(90);
    return sphere_finish();
}
