// Named values and arrays on any object (module parameter records, working records): plain
// reads and writes by name with the field layer's results and array modes.
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"

namespace {

// Null and empty names both become OMnull_name, so callers have a single value to test.
OMobj_name name_of(const char* name) {
    return (name && *name) ? OMstr_to_name(name) : OMnull_name;
}

// Shared body of the typed getters: finds the member by name and has fld::get_array deliver it as
// the type asked for. The early error returns leave *size untouched.
int get_typed_array(OMobj_id obj, const char* name, int type, void** array, int64_t* size,
                    int mode, const char* routine) {
    if (!array)
        return OM_ERR_ARG;
    *array = nullptr;
    OMobj_name n = name_of(name);
    if (n == OMnull_name)
        return OM_ERR_ARG;
    OMobj_id id = fld::sub(obj, n);
    // A missing array is silent in read mode, so callers can probe for optional ones. In the other
    // modes it is reported, unless the object itself is null.
    if (OMis_null_obj(id)) {
        if (mode != OM_GET_ARRAY_RD && !OMis_null_obj(obj))
            fld::report_s(routine, "no array \"%s\"", name);
        return OM_ERR_MISSING;
    }
    // Arrays of another type come converted; written ones are converted back when released.
    int t = type;
    // The type is passed by address from a local copy, so a change to it does not reach the
    // caller.
    int r = fld::get_array(id, &t, array, size, mode);
    if (r != 1 && mode != OM_GET_ARRAY_RD)
        fld::report_s(routine, "cannot hand out the array \"%s\"", name);
    return r;
}

// Shared body of the typed setters. With OM_SET_ARRAY_FREE the caller gives up the block even if
// the call fails, so each path has to reach fld::set_array.
int set_typed_array(OMobj_id obj, const char* name, int type, void* array, int64_t size,
                    int mode, const char* routine) {
    OMobj_name n = name_of(name);
    // A missing name becomes a null object instead of an early return, which would leave a
    // handed-over block unreleased.
    OMobj_id id = n == OMnull_name ? OMnull_obj : fld::sub(obj, n);
    // Size 0 with a null array is accepted; size 3 with a null array, or size -1, is refused.
    if (size < 0 || (size > 0 && !array)) {
        fld::report_s(routine, "bad values for the array \"%s\"", name ? name : "");
        if (mode == OM_SET_ARRAY_FREE)
            fld::set_array(OMnull_obj, type, array, 0, mode);
        return OM_ERR_ARG;
    }
    // fld::set_array releases a block handed over even when there is nowhere to put it.
    int r = fld::set_array(id, type, array, size, mode);
    if (r != 1)
        fld::report_s(routine, "cannot store the array \"%s\"", name ? name : "");
    return r;
}

}  // namespace

// Failures come back as a result code without a report from here, unlike in FLDset_long.
int FLDget_long(OMobj_id obj, const char* name, int64_t* value) {
    OMobj_name n = name_of(name);
    if (n == OMnull_name)
        return OM_ERR_ARG;
    return fld::get_long(obj, n, value);
}

int FLDset_long(OMobj_id obj, const char* name, int64_t value) {
    OMobj_name n = name_of(name);
    // A missing name takes the same route as a failed store, so both are reported below.
    int r = n == OMnull_name ? OM_ERR_ARG : fld::set_long(obj, n, value);
    if (r != 1)
        fld::report_s("FLDset_long", "cannot set \"%s\"", name ? name : "");
    return r;
}

int FLDget_int(OMobj_id obj, const char* name, int* value) {
    OMobj_name n = name_of(name);
    if (n == OMnull_name)
        return OM_ERR_ARG;
    return fld::get_int(obj, n, value);
}

// The shared getter fills a void pointer that starts null, so a request refused before the fetch
// leaves *array null.
int FLDget_array_int(OMobj_id obj, const char* name, int** array, int64_t* size, int mode) {
    void* p = nullptr;
    int r = get_typed_array(obj, name, DTYPE_INT, &p, size, mode, "FLDget_array_int");
    if (array)
        *array = static_cast<int*>(p);
    return r;
}

int FLDget_array_float(OMobj_id obj, const char* name, float** array, int64_t* size, int mode) {
    void* p = nullptr;
    int r = get_typed_array(obj, name, DTYPE_FLOAT, &p, size, mode, "FLDget_array_float");
    if (array)
        *array = static_cast<float*>(p);
    return r;
}

// Size comes before the array here, whereas FLDset_array_long takes the array first.
int FLDset_array_float(OMobj_id obj, const char* name, int64_t size, float* array, int mode) {
    return set_typed_array(obj, name, DTYPE_FLOAT, array, size, mode, "FLDset_array_float");
}

int FLDset_array_long(OMobj_id obj, const char* name, int64_t* array, int64_t size, int mode) {
    return set_typed_array(obj, name, DTYPE_LONG, array, size, mode, "FLDset_array_long");
}

// Makes sure a one-dimensional array of the given size exists under the name. A missing member is
// created as float; an existing one is taken as it is and only resized.
int FLDadd_float_array(OMobj_id obj, const char* name, int64_t size) {
    const char* routine = "FLDadd_float_array";
    OMobj_name n = name_of(name);
    if (OMis_null_obj(obj) || n == OMnull_name || size < 0) {
        fld::report(routine, "no object, no name or a negative size");
        // A null object takes precedence: with a negative size as well, the result is still
        // OM_ERR_MISSING.
        return OMis_null_obj(obj) ? OM_ERR_MISSING : OM_ERR_ARG;
    }
    OMobj_id id = fld::sub(obj, n);
    if (OMis_null_obj(id)) {
        int r = OMcreate_obj(n, OM_type_float, obj, OMnull_obj, OMlocal_proc_id, &id);
        // Creation counts only if it also gave an object: a result of 1 with a null id returns
        // OM_ERR_TYPE.
        if (r != 1 || OMis_null_obj(id)) {
            fld::report_s(routine, "cannot declare the array \"%s\"", name);
            return r < 0 ? r : OM_ERR_TYPE;
        }
    }
    // An array that exists keeps its values up to the new size.
    int r = OMset_array_dims(id, 1, &size);
    if (r != 1)
        fld::report_s(routine, "cannot size the array \"%s\"", name);
    // Callers see 1 or an error: a negative code passes through, and a result such as 0 becomes
    // OM_ERR_TYPE.
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}
