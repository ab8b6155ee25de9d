// The plane distance module: every node of a field gets the position of its world point along
// the unit normal of a plane, and the module gets the plane's own position along it as "dist",
// so that a cut of the output at "dist" separates the field along the plane. The output is the
// input's mesh (shared, not copied) with that one component. A plane that only slides along its
// normal over an unchanged input changes "dist" alone.
#include <cmath>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/plane_xform.h"

namespace plane_dist_detail {

constexpr char kRoutine[] = "plane_dist";
constexpr char kNormal[] = "plane_norm";
constexpr int kText = 1024;
using kt_modules::fail;

// A failed update leaves no values and no normal that a later update could take as still valid.
class DropUnlessKept {
  public:
    explicit DropUnlessKept(OMobj_id out) : out_(out) {}
    ~DropUnlessKept() {
        if (kept_) return;
        kt_modules::empty_output(out_);
        const OMobj_id normal = OMfind_subobj(out_, OMstr_to_name(kNormal), 0);
        if (!OMis_null_obj(normal)) OMreset_obj(normal);
    }
    DropUnlessKept(const DropUnlessKept&) = delete;
    DropUnlessKept& operator=(const DropUnlessKept&) = delete;
    void keep() { kept_ = true; }

  private:
    OMobj_id out_;
    bool kept_ = false;
};

// The worker; `input_changed` says the input may be another field than at the last update,
// whose mesh need not be newer than the output's values.
int plane_dist(OMobj_id field, OMobj_id plane, OMobj_id out, float* distance, bool input_changed) {
    DropUnlessKept guard(out);
    int pspace = 0;
    if (FLDget_nspace(plane, &pspace) != 1) return fail(kRoutine, "Error getting nspace");
    ArrBlock<float> points;
    int64_t size = 0;
    if (FLDget_points(plane, points.out(), &size, OM_GET_ARRAY_RD) != 1 || !points || pspace < 1 ||
        size < pspace)
        return fail(kRoutine, "Error getting points");
    Matr4 pm;
    if (FLDget_xform(plane, &pm[0][0]) < 0) return fail(kRoutine, "cannot get xform for probe");
    Matr4 fm;
    const int has = FLDget_xform(field, &fm[0][0]);
    if (has < 0) return fail(kRoutine, "cannot get xform for field");
    const bool transformed = has > 0 && !MATmat_is_identity(fm, 4);

    float p[3] = {0, 0, 0};
    for (int a = 0; a < pspace && a < 3; ++a) p[a] = points.get()[a];
    points.reset();
    MATvec3_mat4_multiply(p, pm, p);
    float n[3];
    kt_modules::plane_normal(pm, n);
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || !std::isfinite(length))
        return fail(kRoutine, "the plane's transform leaves it no normal");
    for (float& v : n) v /= length;
    *distance = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];

    ArrBlock<float> previous;
    bool had = false;
    if (OMis_null_obj(OMfind_subobj(out, OMstr_to_name(kNormal), 0))) {
        if (FLDadd_float_array(out, kNormal, 3) != 1)
            return fail(kRoutine, "cannot create normal array");
        OMset_obj_atts(OMfind_subobj(out, OMstr_to_name(kNormal), 0), OM_atts_nosave);
    } else {
        had = FLDget_array_float(out, kNormal, previous.out(), &size, OM_GET_ARRAY_RD) == 1 &&
              previous && size >= 3;
    }

    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) != 1 || nnodes < 0)
        return fail(kRoutine, "cannot get nnodes");
    int mesh_seq = 0, data_seq = 0, out_ncomp = 0;
    int64_t out_nnodes = -1;
    if (had && !input_changed && FLDget_subelem_seq(field, "Mesh", &mesh_seq) == 1 &&
        FLDget_subelem_seq(out, "Node_Data", &data_seq) == 1 && mesh_seq <= data_seq &&
        FLDget_node_data_ncomp(out, &out_ncomp) == 1 && out_ncomp == 1 &&
        FLDget_nnodes(out, &out_nnodes) == 1 && out_nnodes == nnodes) {
        const float* m = previous.get();
        const float cross[3] = {n[1] * m[2] - n[2] * m[1], n[2] * m[0] - n[0] * m[2],
                                n[0] * m[1] - n[1] * m[0]};
        const float turned =
            std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
        if (turned < 0.0001f && n[0] * m[0] + n[1] * m[1] + n[2] * m[2] > 0) {
            guard.keep();
            return 1;
        }
    }
    previous.reset();

    int nspace = 0;
    if (FLDget_nspace(field, &nspace) != 1 || nspace < 1 || nspace > 3)
        return fail(kRoutine, "cannot get nspace");
    ArrBlock<float> xyz;
    if (FLDget_coord(field, xyz.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (nnodes > 0 && (!xyz || size < nnodes * nspace)))
        return fail(kRoutine, "cannot get coordinates");
    // The output is the input's mesh by reference, with the distances as its only component.
    OMobj_id source = field;  // a module's "in" refers to the field the copy takes
    OMget_obj_val(field, &source);
    // The output keeps the classes of every mesh it was made from; after a structured input, a
    // grid type left set would make it read as a grid again.
    int grid = -1;
    if (FLDget_grid_type(source, &grid) != 1 && FLDget_grid_type(out, &grid) == 1)
        OMreset_obj(OMfind_subobj(out, OMstr_to_name("grid_type"), 0));
    // So does the count of its points, which shapes the points the copy brings.
    int npoints = 0, out_npoints = 0;
    if (FLDget_npoints(source, &npoints) == 1 && FLDget_npoints(out, &out_npoints) == 1 &&
        out_npoints != npoints && FLDset_npoints(out, npoints) != 1)
        return fail(kRoutine, "cannot copy the input mesh");
    if (FLDcopy_subelem_ref(out, source) != 1) return fail(kRoutine, "cannot copy the input mesh");
    int64_t have = -1;
    if ((FLDget_nnodes(out, &have) != 1 || have != nnodes) && FLDset_nnodes(out, nnodes) != 1)
        return fail(kRoutine, "Error setting nnodes");
    char units[kText] = {};
    if (FLDget_coord_units(field, units, kText) != 1) units[0] = '\0';
    if (FLDset_node_data_ncomp(out, 0) != 1 || FLDset_node_data_ncomp(out, 1) != 1)
        return fail(kRoutine, "Error setting nnode_data");
    if (FLDset_node_data_comp(out, 0, 1, "distance", units) != 1)
        return fail(kRoutine, "Error setting node component");
    ArrBlock<float> values;
    int type = DTYPE_FLOAT;
    if (FLDget_node_data(out, 0, &type, values.out(), &size, OM_GET_ARRAY_WR) != 1 ||
        type != DTYPE_FLOAT || size < nnodes)
        return fail(kRoutine, "cannot get node data");
    for (int64_t i = 0; i < nnodes; ++i) {
        float x[3] = {0, 0, 0};
        for (int a = 0; a < nspace; ++a) x[a] = xyz.get()[i * nspace + a];
        if (transformed) MATvec3_mat4_multiply(x, fm, x);
        values.get()[i] = n[0] * x[0] + n[1] * x[1] + n[2] * x[2];
    }
    values.reset();
    xyz.reset();
    if (FLDset_node_null_flag(out, 0, 0) != 1) return fail(kRoutine, "Error setting null flag");
    FLDreset_node_minmax(out, 0);
    FLDreset_node_minmax_vec(out, 0);
    if (FLDset_array_float(out, kNormal, 3, n, 0) != 1)
        return fail(kRoutine, "cannot set normal array");
    if (kt_modules::stop_requested(95)) return fail(kRoutine, "no plane distance computed");
    kt_modules::stop_requested(100);
    guard.keep();
    return 1;
}

}  // namespace plane_dist_detail

int FUNCplane_dist(OMobj_id field, OMobj_id plane, OMobj_id out, float* distance) {
    return plane_dist_detail::plane_dist(field, plane, out, distance, false);
}

int DVplane_distance_update(OMobj_id obj, int, int seq) {
    using plane_dist_detail::fail;
    using plane_dist_detail::kRoutine;
    const kt::om::Params p(obj);
    float distance = 0;
    if (plane_dist_detail::plane_dist(p.find("in"), p.find("plane"), p.find("out"), &distance,
                                      p.changed("in", seq)) != 1)
        return 0;
    if (!p.set("dist", static_cast<double>(distance)))
        return fail(kRoutine, "cannot set dist value");
    return 1;
}
