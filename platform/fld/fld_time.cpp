// Time steps of fields and cell sets: the number of steps, their times, and each step's
// coordinates, node data or cell data, which take the same calls as a field or a cell set.
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_data_internal.h"
#include "platform/fld/fld_internal.h"

namespace {

using fld::names;

// A cell set has cells, a field nodes.
bool is_cell_set(OMobj_id obj) {
    return !OMis_null_obj(fld::sub(obj, names().ncells));
}

// Gives an object without steps the classes that hold them: a cell set its cell data per
// step; a field its node data per step and, when its coordinates are explicit (no "points"),
// its coordinates per step too.
int add_time_classes(OMobj_id obj, const char* routine) {
    const fld::Names& nm = names();
    const char* classes[2] = {nullptr, nullptr};
    if (is_cell_set(obj)) {
        classes[0] = "Time_Cell_Data";
    } else {
        classes[0] = "Time_Node_Data";
        if (OMis_null_obj(fld::sub(obj, nm.points)) &&
            !OMis_null_obj(fld::sub(obj, nm.coordinates)))
            classes[1] = "Time_Coords";
    }
    for (const char* name : classes) {
        if (!name)
            continue;
        OMobj_id templ = OMfind_str_subobj(OMtempl_obj, name, 1);
        if (OMis_null_obj(templ) || OMmerge_obj(templ, obj, 0) != 1) {
            fld::report_s(routine, "cannot give the object time steps (\"%s\")", name);
            return OM_ERR_TYPE;
        }
    }
    return 1;
}

int step_of(OMobj_id obj, OMobj_name array, int step, OMobj_id* id) {
    if (!id)
        return OM_ERR_ARG;
    OMobj_id arr = fld::sub(obj, array);
    if (OMis_null_obj(arr))
        return OM_ERR_MISSING;
    OMobj_id e = fld::element(obj, array, step);
    if (OMis_null_obj(e))
        return OM_ERR_RANGE;
    *id = e;
    return 1;
}

}  // namespace

int FLDset_time_nsteps(OMobj_id obj, int n) {
    const char* routine = "FLDset_time_nsteps";
    if (OMis_null_obj(obj) || !OMis_valid_obj(obj)) {
        fld::report(routine, "no object given");
        return OM_ERR_MISSING;
    }
    if (n < 0) {
        ERRerror(routine, 1, ERR_ERROR, "negative number of time steps (%d)", n);
        return OM_ERR_RANGE;
    }
    fld::OpBracket op;
    if (OMis_null_obj(fld::sub(obj, names().nsteps))) {
        int r = add_time_classes(obj, routine);
        if (r != 1)
            return r;
    }
    int r = fld::set_int(obj, names().nsteps, n);
    if (r != 1)
        fld::report(routine, "cannot set the number of time steps");
    return r;
}

int FLDget_time_nsteps(OMobj_id obj, int* n) {
    if (!n)
        return OM_ERR_ARG;
    return fld::get_int(obj, names().nsteps, n);
}

int FLDset_time_values(OMobj_id obj, const double* values, int n) {
    const char* routine = "FLDset_time_values";
    if (n < 0 || (n > 0 && !values)) {
        fld::report(routine, "no time values given");
        return OM_ERR_ARG;
    }
    OMobj_id time = fld::sub(obj, names().time);
    if (OMis_null_obj(time)) {
        fld::report(routine, "the object has no time steps");
        return OM_ERR_MISSING;
    }
    int nsteps = 0;
    if (fld::get_int(obj, names().nsteps, &nsteps) == 1 && nsteps != n) {
        ERRerror(routine, 2, ERR_ERROR, "%d time values for %d steps", n, nsteps);
        return OM_ERR_RANGE;
    }
    int r = fld::set_array(time, DTYPE_DOUBLE, const_cast<double*>(values), n,
                           OM_SET_ARRAY_COPY);
    if (r != 1)
        fld::report(routine, "cannot store the time values");
    return r;
}

int FLDget_time_coordinates(OMobj_id field, int step, OMobj_id* id) {
    return step_of(field, names().time_coordinates, step, id);
}

int FLDget_time_node_data(OMobj_id field, int step, OMobj_id* id) {
    return step_of(field, names().time_node_data, step, id);
}

int FLDget_time_cell_data(OMobj_id set, int step, OMobj_id* id) {
    return step_of(set, names().time_cell_data, step, id);
}
