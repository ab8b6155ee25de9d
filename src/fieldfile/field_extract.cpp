// One time step of the all-steps field as a field of its own: stepping through a file held in
// memory needs no new read. The step's arrays are shared with the all-steps field, not copied.
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/fieldfile/ldrf_read_internal.h"

namespace {

// Stores the error in the caller's list and gives 0, the failure result of the extraction, so that
// each check below can record and leave in one statement.
int fail(KTLDRFerrors& errors, const char* path, int code, const char* detail) {
    KTLDRFfail(errors, path, code, detail);
    return 0;
}

}  // namespace

// Fills out from step (counted from 0) of all and gives 1, or 0 with an error recorded. The shape
// is set first, then the components, then the positions. A failure part way leaves out with
// whatever was set before it, so the caller must not use it after a 0.
int KTLDRFfield_extract(KTLDRFstate& st, int step, const char* path, OMobj_id out, OMobj_id all,
                        std::string& time_text) {
    const KTLDRFheader& h = st.hdr;
    KTLDRFerrors& e = st.hdr.errors;
    path = path ? path : "";
    // With three steps in the header, 0 to 2 pass and 3 is refused. The later uses of
    // h.steps[step] rely on this test.
    if (step < 0 || static_cast<size_t>(step) >= h.steps.size())
        return fail(e, path, 0, "Error getting node id ");
    if (FLDset_ndim(out, h.ndim) != 1) return fail(e, path, 0, "Error setting ndim");
    {
        ArrBlock<int64_t> dims;
        int nd = 0;
        if (FLDget_dims(all, dims.out(), &nd) != 1 || FLDset_dims(out, dims.get()) != 1)
            return fail(e, path, 0, "Error setting dims");
    }
    int64_t nnodes = 0;
    if (FLDget_nnodes(all, &nnodes) != 1) return fail(e, path, 100039, "Error getting nnode");
    int nspace = 0;
    if (FLDget_nspace(all, &nspace) != 1 || FLDset_nspace(out, nspace) != 1)
        return fail(e, path, 0, "Error setting space");
    const int veclen = static_cast<int>(h.veclen);
    if (FLDset_node_data_ncomp(out, veclen) != 1)
        return fail(e, path, 0, "Error setting node_data_ncomp");
    // Labels and units are asked for by step as well as by component, so they come from the header
    // and not from the all-steps field.
    for (int i = 0; i < veclen; ++i) {
        const std::string label = KTLDRFlabel(h, step, i, true);
        const std::string units = KTLDRFlabel(h, step, i, false);
        if (FLDset_node_data_comp(out, i, 1, label.c_str(), units.c_str()) != 1)
            return fail(e, path, 0, "Error setting node data component");
    }
    OMobj_id sd = OMnull_obj;
    if (FLDget_time_node_data(all, step, &sd) != 1)
        return fail(e, path, 100039, "Error getting node id ");
    for (int i = 0; i < veclen; ++i) {
        // Eight bytes hold one value of any type up to a double; type says how they are to be
        // read.
        char mn[8] = {}, mx[8] = {};
        // The header's type is only the starting value: the getter below is given its address, and
        // the limits and null value are then stored with whatever type it leaves there.
        int type = h.type;
        {
            ArrBlock<void> data;
            int64_t size = 0;
            if (FLDget_node_data(sd, i, &type, data.out(), &size, OM_GET_ARRAY_RD) != 1)
                return fail(e, path, 100039, "Error getting node data");
            // The static mode shares the array, so the all-steps field's data has to stay in place
            // for as long as out refers to it.
            if (FLDset_node_data(out, i, data.get(), type, size, OM_SET_ARRAY_STATIC) != 1)
                return fail(e, path, 0, "Error setting node data");
        }
        // Limits are optional: when the step has none to give, the component is still good and the
        // extraction goes on.
        if (FLDget_node_data_minmax(sd, i, mn, mx) == 1)
            FLDset_node_data_minmax(out, i, mn, mx, type);
        int flag = 0;
        char null_value[8] = {};
        // The null value is carried over only when the step has its flag set; otherwise out is
        // left as it is.
        if (FLDget_node_null_data(sd, i, &flag, null_value) == 1 && flag) {
            FLDset_node_null_data(out, i, null_value, type);
            FLDset_node_null_flag(out, i, 1);
        }
    }
    // Grid kind 2 has coordinates for each step, so they are taken from the step's own object. The
    // other kinds are described by points.
    if (h.uniform == 2) {
        OMobj_id cid = OMnull_obj;
        if (FLDget_time_coordinates(all, step, &cid) != 1)
            return fail(e, path, 0, "Error getting coordinates id ");
        {
            ArrBlock<float> coord;
            int64_t size = 0;
            if (FLDget_coord(cid, coord.out(), &size, OM_GET_ARRAY_RD) != 1 ||
                FLDset_coord(out, coord.get(), size, OM_SET_ARRAY_STATIC) != 1)
                return fail(e, path, 100040, "Error getting coordinates");
        }
        float mn[3], mx[3];
        if (FLDget_coord_extent(cid, mn, mx) == 1) FLDset_coord_extent(out, mn, mx, nspace);
    } else if (const auto& sp = st.steps.step_points;
               static_cast<size_t>(step) < sp.size() && !sp[static_cast<size_t>(step)].empty()) {
        // The step's own grid, which the all-steps field cannot hold beside the others.
        std::vector<float> pts = sp[static_cast<size_t>(step)];
        // The points are copied here, unlike the shared arrays elsewhere, because pts is a local
        // vector and its memory goes at the end of this branch.
        if (FLDset_points(out, pts.data(), static_cast<int64_t>(pts.size()), OM_SET_ARRAY_COPY) !=
            1)
            return fail(e, path, 100040, "Error getting coordinates");
    } else {
        // With no points kept for this step, the ones held by the all-steps field serve it too.
        ArrBlock<float> pts;
        int64_t size = 0;
        if (FLDget_points(all, pts.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            FLDset_points(out, pts.get(), size, OM_SET_ARRAY_STATIC) != 1)
            return fail(e, path, 100040, "Error getting coordinates");
    }
    float m[16];
    // Three outcomes: below 0 is an error, 1 means m holds a matrix to pass on, and any other
    // value leaves the transform of out alone.
    int x = FLDget_xform(all, m);
    if (x < 0) return fail(e, path, 0, "Error getting xform");
    if (x == 1 && FLDset_xform(out, m) != 1) return fail(e, path, 0, "Error setting xform");
    // Set last, so a failed extraction leaves the caller's text unchanged.
    time_text = h.steps[static_cast<size_t>(step)].time.text;
    return 1;
}
