// Node data and cell data: the components carried by a field's nodes ("node_data[i]") and by a
// cell set's cells ("cell_data[i]"), their descriptions, their values in every access mode and
// their null values. Both kinds share one implementation; only the names differ.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_data_internal.h"
#include "platform/fld/fld_internal.h"

namespace fld {

// A kind pairs the name of the component count with the name of the component array. The shared
// calls below read the count through kind.count and reach a component through kind.array, so
// passing node_kind() or cell_kind() is all that tells a field's node data from a cell set's cell
// data.
DataKind node_kind() {
    return {names().nnode_data, names().node_data};
}
DataKind cell_kind() {
    return {names().ncell_data, names().cell_data};
}

// The result may be a null object, and each caller below tests for that before touching the
// component.
OMobj_id data_component(OMobj_id obj, const DataKind& kind, int comp) {
    return element(obj, kind.array, comp);
}

// Meant for use after data_component has returned a null object. It tells a null parent
// (OM_ERR_MISSING) from a parent in which the component was not found (OM_ERR_RANGE), for example
// component 5 of a field with two.
int data_missing_status(OMobj_id obj) {
    return OMis_null_obj(obj) ? OM_ERR_MISSING : OM_ERR_RANGE;
}

void report_no_component(const char* routine, OMobj_id obj, int comp) {
    if (OMis_null_obj(obj))
        report(routine, "no object given");
    else
        ERRerror(routine, 1, ERR_ERROR, "no data component %d", comp);
}

// A failed query and a type without a size both come back as OM_TYPE_UNSET, so callers have one
// value to test for "no usable type".
int values_type(OMobj_id comp) {
    int t = OM_TYPE_UNSET;
    if (OMget_data_type(sub(comp, names().values), &t) != 1 || DTYPEtype_size_of(t) == 0)
        return OM_TYPE_UNSET;
    return t;
}

// Returns 1 or 0, not an error code, and sets *type only on success. The buffer must have room for
// 8 bytes whatever the type, because the integer branch clears all 8.
int read_scalar(OMobj_id id, void* buf, int* type) {
    int t = OM_TYPE_UNSET;
    if (OMget_data_type(id, &t) != 1 || DTYPEtype_size_of(t) == 0)
        return 0;
    if (t == DTYPE_FLOAT || t == DTYPE_DOUBLE) {
        double d = 0;
        if (OMget_real_val(id, &d) != 1)
            return 0;
        double_to_buf(d, t, buf);
    } else {
        // Through a 64-bit integer: every integer value is exact (a double is not for longs).
        int64_t v = 0;
        if (OMget_long_val(id, &v) != 1)
            return 0;
        // Clearing first leaves the bytes beyond a short type at zero: a 2-byte value fills bytes
        // 0 and 1, and bytes 2 to 7 stay 0.
        std::memset(buf, 0, 8);
        DTYPEdispatch(t, nullptr, [&]<typename T>() {
            T x = DTYPEconvert<T>(v);
            std::memcpy(buf, &x, sizeof(T));
        });
    }
    *type = t;
    return 1;
}

// The counterpart of read_scalar: buf holds one value in the given type, which is stored through
// the double or the 64-bit integer setter. The value goes in first and the type is set afterwards;
// the reverse order would let the store replace the type again.
int write_scalar(OMobj_id id, const void* buf, int type) {
    if (DTYPEtype_size_of(type) == 0)
        return OM_ERR_TYPE;
    OpBracket op;
    int r;
    if (type == DTYPE_FLOAT || type == DTYPE_DOUBLE) {
        r = OMset_real_val(id, buf_to_double(buf, type));
    } else {
        int64_t v = 0;
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            T x;
            // The buffer is plain bytes with no promised alignment for T, so the value is copied
            // out rather than read through a cast pointer.
            std::memcpy(&x, buf, sizeof(T));
            v = static_cast<int64_t>(x);
        });
        r = OMset_long_val(id, v);
    }
    if (r != 1)
        return r < 0 ? r : OM_ERR_TYPE;
    // A "prim" takes the type of what is stored; the value is held in the type asked for.
    r = OMset_data_type(id, type);
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

// Widens one value of the given type into an 8-byte buffer. The buffer is zeroed even when the
// call returns 0, so it never holds leftovers: a 4-byte value fills bytes 0 to 3 and the rest are
// 0.
int load_value(const void* src, int type, void* buf8) {
    std::memset(buf8, 0, 8);
    int size = DTYPEtype_size_of(type);
    if (size == 0 || !src)
        return 0;
    std::memcpy(buf8, src, static_cast<size_t>(size));
    return 1;
}

// A null id is ignored, so callers can pass the result of fld::sub directly without checking that
// the sub-object exists.
void unset_value(OMobj_id id) {
    if (!OMis_null_obj(id))
        OMset_obj_val(id, OMnull_obj, 0);
}

}  // namespace fld

namespace {

using fld::cell_kind;
using fld::DataKind;
using fld::names;
using fld::node_kind;
using fld::OpBracket;
using fld::values_type;

bool numeric(int type) {
    return DTYPEtype_size_of(type) > 0;
}

// A block handed over in mode 1 is the platform's even when the call fails.
void drop_handed_over(void* values, int mode) {
    // Only OM_SET_ARRAY_FREE transfers ownership; in the other modes the caller keeps the block. A
    // pointer for which ARRget_count is negative is left alone.
    if (mode == OM_SET_ARRAY_FREE && values && ARRget_count(values) >= 0)
        ARRfree_f(values);
}

// The values, null value and stored range of a component move to a new data type together:
// the null value and the range are kept in the values' type.
int retype(OMobj_id c, int type) {
    OpBracket op;
    const fld::Names& nm = names();
    for (OMobj_name name : {nm.null_value, nm.min, nm.max}) {
        OMobj_id id = fld::sub(c, name);
        // A null value or range bound that is not set is skipped, so changing the type touches
        // only those that hold something.
        if (OMvalid_obj(id, OMnull_obj, 0) == 1)
            OMset_data_type(id, type);
    }
    // The values go last, and their status alone is what the caller gets.
    int r = OMset_data_type(fld::sub(c, nm.values), type);
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

// A declaration with another vector length makes the earlier values meaningless; either way a
// new declaration drops the stored range so that the next read computes it from the values.
void declare_veclen(OMobj_id c, int veclen) {
    const fld::Names& nm = names();
    int old = 0;
    // A length that cannot be read counts as a change. Going from 3 to 1 drops the values, while
    // declaring 3 again keeps them. The values are unset before the new length is written, so the
    // old block is never paired with a length it was not made for.
    if (fld::get_int(c, nm.veclen, &old) != 1 || old != veclen) {
        fld::unset_value(fld::sub(c, nm.values));
        fld::set_int(c, nm.veclen, veclen);
    }
    for (OMobj_name name : {nm.min, nm.max, nm.min_vec, nm.max_vec})
        fld::unset_value(fld::sub(c, name));
}

// ---- the calls, for either kind ----

int get_ncomp(OMobj_id obj, const DataKind& k, int* n) {
    if (!n)
        return OM_ERR_ARG;
    return fld::get_int(obj, k.count, n);
}

// Zero is a valid count; only negative numbers are refused, before the object is touched.
int set_ncomp(OMobj_id obj, const DataKind& k, int n, const char* routine) {
    if (n < 0) {
        ERRerror(routine, 1, ERR_ERROR, "negative number of data components (%d)", n);
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(obj, k.count, n);
    if (r != 1)
        fld::report(routine, "the object holds no data components");
    return r;
}

// The component lookup and the length check both come before the first write, so a refused call
// leaves the component as it was. Label and units are replaced as a pair: passing null for either
// removes the earlier text, it does not mean "keep it".
int set_comp(OMobj_id obj, const DataKind& k, int comp, int veclen, const char* label,
             const char* units, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    if (veclen < 1) {
        ERRerror(routine, 1, ERR_ERROR, "vector length %d is not positive", veclen);
        return OM_ERR_RANGE;
    }
    OpBracket op;
    declare_veclen(c, veclen);
    const fld::Names& nm = names();
    // No label (a null text) leaves the component without one rather than with an empty one.
    if (label)
        fld::set_str(c, nm.labels, label);
    else
        fld::unset_value(fld::sub(c, nm.labels));
    if (units)
        fld::set_str(c, nm.units, units);
    else
        fld::unset_value(fld::sub(c, nm.units));
    return 1;
}

// The getters return a status without reporting anything, apart from the array reads; the setters
// also report under the name of the public routine they are given.
int get_veclen(OMobj_id obj, const DataKind& k, int comp, int* veclen) {
    if (!veclen)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    return fld::get_int(c, names().veclen, veclen);
}

int set_veclen(OMobj_id obj, const DataKind& k, int comp, int veclen, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    if (veclen < 1) {
        ERRerror(routine, 1, ERR_ERROR, "vector length %d is not positive", veclen);
        return OM_ERR_RANGE;
    }
    int old = 0;
    // An unchanged length returns early and so keeps the stored range. This differs from set_comp,
    // which goes through declare_veclen even for an equal length and therefore drops the range
    // each time.
    if (fld::get_int(c, names().veclen, &old) == 1 && old == veclen)
        return 1;
    OpBracket op;
    declare_veclen(c, veclen);
    return 1;
}

// The name selects which text is read: the public calls pass names().labels or names().units. The
// same holds for set_text.
int get_text(OMobj_id obj, const DataKind& k, int comp, OMobj_name name, char* buf, int size) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    return fld::get_str(c, name, buf, size);
}

int set_text(OMobj_id obj, const DataKind& k, int comp, OMobj_name name, const char* text,
             const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    // A null text is not turned into an unset value here, as set_comp does; it goes to set_str as
    // given.
    int r = fld::set_str(c, name, text);
    if (r != 1)
        fld::report(routine, "cannot set the text");
    return r;
}

int get_id(OMobj_id obj, const DataKind& k, int comp, int* id) {
    if (!id)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    return fld::get_int(c, names().id, id);
}

int set_id(OMobj_id obj, const DataKind& k, int comp, int id, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    // The id is stored as given, with no check against the ids of the other components.
    return fld::set_int(c, names().id, id);
}

// Values that have no type yet are not an error: the call returns 1 with OM_TYPE_UNSET in *type,
// so callers must look at the type as well as the status.
int get_type(OMobj_id obj, const DataKind& k, int comp, int* type) {
    if (!type)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    *type = values_type(c);
    return 1;
}

int set_type(OMobj_id obj, const DataKind& k, int comp, int type, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    if (!numeric(type)) {
        DTYPEreport_unknown(routine, type);
        return OM_ERR_TYPE;
    }
    // An equal type returns before retype, which leaves the values, null value and range
    // untouched.
    if (values_type(c) == type)
        return 1;
    return retype(c, type);
}

int get_values(OMobj_id obj, const DataKind& k, int comp, int* type, void** data, int64_t* size,
               int mode, const char* routine) {
    // Gives access to the values in the type they are held in. In write mode a numeric *type first
    // changes that type, null value and range included; in the other modes *type is output only.
    if (!data)
        return OM_ERR_ARG;
    *data = nullptr;
    // Relies on the read mode being the lowest and the read-write mode the highest of the access
    // modes.
    if (mode < OM_GET_ARRAY_RD || mode > OM_GET_ARRAY_RW)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        // A plain read of a missing component stays silent, so callers can probe for one and judge
        // by the status; the modes that write also report it.
        if (mode != OM_GET_ARRAY_RD)
            fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    // The type asked for counts in write mode only: readers may pass it uninitialised.
    int want = OM_TYPE_UNSET;
    if (mode == OM_GET_ARRAY_WR && type && numeric(*type)) {
        want = *type;
        // The type is changed before the array is asked for, so the block is made in the new type.
        // With float values and DTYPE_DOUBLE in *type, the component becomes double here and
        // get_array is then asked for double. The new type stays even if get_array fails
        // afterwards.
        if (values_type(c) != want) {
            int r = retype(c, want);
            if (r != 1) {
                fld::report(routine, "cannot change the data type of the values");
                return r;
            }
        }
    }
    // OM_TYPE_UNSET going in asks for no particular type. After success t is handed to the caller
    // as the type of the block.
    int t = want;
    int r = fld::get_array(fld::sub(c, names().values), &t, data, size, mode);
    if (r != 1) {
        // Only write mode reports here. The text depends on whether a type was asked for, since
        // without one the values may have no type to be made in.
        if (mode == OM_GET_ARRAY_WR)
            fld::report(routine, want == OM_TYPE_UNSET
                                     ? "the values have no data type: ask for one"
                                     : "cannot make the values (is the number of them known?)");
        return r;
    }
    if (type)
        *type = t;
    return 1;
}

// A float view (own_copy false) hands out float values as they are stored; a typed read (own_copy
// true) always gives an array of the caller's own, which it may change freely.
int get_typed(OMobj_id obj, const DataKind& k, int comp, int type, void** data, int64_t* size,
              int mode, bool own_copy, const char* routine) {
    if (!data)
        return OM_ERR_ARG;
    *data = nullptr;
    // Unlike get_values, the type is a requirement in every mode, so a type without a size is
    // refused at once. The component's own type is never changed by retype on this path.
    if (!numeric(type)) {
        DTYPEreport_unknown(routine, type);
        return OM_ERR_TYPE;
    }
    if (mode < OM_GET_ARRAY_RD || mode > OM_GET_ARRAY_RW)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        if (mode != OM_GET_ARRAY_RD)
            fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    // Values of another type come as a converted copy; in write and read-write mode the object
    // manager converts the copy back into the values' own type when it is released.
    int t = type;
    // The count is kept locally because the copy below needs it even when the caller passes no
    // size.
    int64_t n = 0;
    int r = fld::get_array(fld::sub(c, names().values), &t, data, &n, mode);
    if (r != 1) {
        if (mode != OM_GET_ARRAY_RD)
            fld::report(routine, "cannot make the values (is the number of them known?)");
        return r;
    }
    // When t equals the values' own type no conversion took place, so the block may be the stored
    // one and has to be duplicated. Integer values asked for as double already arrived as a
    // converted copy and are not copied twice. Write and read-write modes skip this, since a
    // detached copy would lose the caller's changes.
    if (own_copy && mode == OM_GET_ARRAY_RD && t == values_type(c)) {
        void* mine = ARRalloc(nullptr, type, n, nullptr);
        if (mine)
            std::memcpy(mine, *data, static_cast<size_t>(n) * DTYPEtype_size_of(type));
        // The reference from get_array is released only after the bytes are copied, and also when
        // the allocation failed. In that case *data ends up null and the call returns
        // OM_ERR_NOMEM.
        ARRfree(*data);
        *data = mine;
        if (!mine)
            return OM_ERR_NOMEM;
    }
    // The size is written on success only.
    if (size)
        *size = n;
    return 1;
}

// With OM_SET_ARRAY_FREE the block changes hands as soon as the call is made, so each refusal
// before set_array goes through drop_handed_over. A new early return added here must do the same
// or the block leaks. The component, the type, the arguments and the count are checked in that
// order, before anything is stored.
int set_values(OMobj_id obj, const DataKind& k, int comp, void* values, int type, int64_t count,
               int mode, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        drop_handed_over(values, mode);
        return fld::data_missing_status(obj);
    }
    if (!numeric(type)) {
        DTYPEreport_unknown(routine, type);
        drop_handed_over(values, mode);
        return OM_ERR_TYPE;
    }
    // A null pointer is accepted together with a count of 0, which stands for an empty array.
    if (count < 0 || (count > 0 && !values) || mode < 0 || mode > 2) {
        ERRerror(routine, 1, ERR_ERROR, "bad values (%lld of them, or none given)",
                 static_cast<long long>(count));
        drop_handed_over(values, mode);
        return OM_ERR_ARG;
    }
    // A count that does not match nvals x veclen would be cut or padded silently.
    int64_t nvals = 0;
    int veclen = 1;
    // The count is a number of scalars, not of nodes or cells: 100 values of vector length 3 need
    // 300, and passing 100 is refused. The check applies only when both nvals and veclen can be
    // read; otherwise the count is taken as given.
    if (fld::get_long(c, names().nvals, &nvals) == 1 &&
        fld::get_int(c, names().veclen, &veclen) == 1 && count != nvals * veclen) {
        ERRerror(routine, 2, ERR_ERROR, "%lld values given, %lld expected",
                 static_cast<long long>(count), static_cast<long long>(nvals * veclen));
        drop_handed_over(values, mode);
        return OM_ERR_RANGE;
    }
    int r = fld::set_array(fld::sub(c, names().values), type, values, count, mode);
    if (r != 1)
        fld::report(routine, "cannot store the values");
    return r;
}

// Returns 1 for a component without a null value too, with *flag at 0. The caller may pass a null
// value pointer to learn the flag alone; otherwise the buffer needs 8 bytes, whatever the data
// type.
int get_null(OMobj_id obj, const DataKind& k, int comp, int* flag, char* value) {
    if (!flag)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    if (value)
        std::memset(value, 0, 8);
    int f = 0;
    // A flag that cannot be read means "no null value", not an error.
    if (fld::get_int(c, names().null_flag, &f) != 1)
        f = 0;
    *flag = f;
    if (!f || !value)
        return 1;
    unsigned char raw[8] = {};
    int t = OM_TYPE_UNSET;
    // With the flag on but no readable null value, the caller still gets the flag and 1, and the
    // buffer keeps the zeros written above.
    if (fld::read_scalar(fld::sub(c, names().null_value), raw, &t) != 1)
        return 1;
    // The caller gets the null value in the type of the values, ready to compare with them. While
    // the values have no type, it comes in the type it was stored in.
    int own = values_type(c);
    fld::convert_buf(raw, t, value, own == OM_TYPE_UNSET ? t : own);
    return 1;
}

// The value is given as the raw bytes of one scalar of the given type and is stored in the type of
// the values. An integer -999 given for float values is kept as the float -999.
int set_null(OMobj_id obj, const DataKind& k, int comp, const char* value, int type,
             const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    if (!numeric(type)) {
        DTYPEreport_unknown(routine, type);
        return OM_ERR_TYPE;
    }
    if (!value) {
        fld::report(routine, "no null value given");
        return OM_ERR_ARG;
    }
    // Before the values have a type there is nothing to convert to, so the null value keeps the
    // type it was given in.
    int own = values_type(c);
    if (own == OM_TYPE_UNSET)
        own = type;
    unsigned char given[8], buf[8];
    fld::load_value(value, type, given);
    fld::convert_buf(given, type, buf, own);
    // Lives until the function returns and so spans both the value and the flag; write_scalar
    // opens one of its own inside it.
    OpBracket op;
    // The flag is raised only after the value is stored, so a failed store cannot switch on a null
    // value that was never written.
    int r = fld::write_scalar(fld::sub(c, names().null_value), buf, own);
    if (r == 1)
        r = fld::set_int(c, names().null_flag, 1);
    if (r != 1)
        fld::report(routine, "cannot store the null value");
    return r;
}

int set_null_flag(OMobj_id obj, const DataKind& k, int comp, int flag, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    // Any nonzero flag is stored as 1. The null value itself is not touched, so switching the flag
    // off and on again brings back the earlier one.
    return fld::set_int(c, names().null_flag, flag ? 1 : 0);
}

}  // namespace

// ---- node data ----

int FLDget_node_data_ncomp(OMobj_id field, int* n) {
    return get_ncomp(field, node_kind(), n);
}
int FLDset_node_data_ncomp(OMobj_id field, int n) {
    return set_ncomp(field, node_kind(), n, "FLDset_node_data_ncomp");
}
int FLDget_node_ncomp(OMobj_id field, int* n) {
    return get_ncomp(field, node_kind(), n);
}
// Does the same as FLDset_node_data_ncomp; only the routine name in the reports differs.
int FLDset_node_ncomp(OMobj_id field, int n) {
    return set_ncomp(field, node_kind(), n, "FLDset_node_ncomp");
}
int FLDset_node_data_comp(OMobj_id field, int comp, int veclen, const char* label,
                          const char* units) {
    return set_comp(field, node_kind(), comp, veclen, label, units, "FLDset_node_data_comp");
}
int FLDget_node_data_veclen(OMobj_id field, int comp, int* veclen) {
    return get_veclen(field, node_kind(), comp, veclen);
}
int FLDset_node_data_veclen(OMobj_id field, int comp, int veclen) {
    return set_veclen(field, node_kind(), comp, veclen, "FLDset_node_data_veclen");
}
int FLDget_node_data_label(OMobj_id field, int comp, char* buf, int size) {
    return get_text(field, node_kind(), comp, names().labels, buf, size);
}
int FLDset_node_data_label(OMobj_id field, int comp, const char* label) {
    return set_text(field, node_kind(), comp, names().labels, label, "FLDset_node_data_label");
}
int FLDget_node_data_units(OMobj_id field, int comp, char* buf, int size) {
    return get_text(field, node_kind(), comp, names().units, buf, size);
}
int FLDset_node_data_units(OMobj_id field, int comp, const char* units) {
    return set_text(field, node_kind(), comp, names().units, units, "FLDset_node_data_units");
}
int FLDget_node_data_id(OMobj_id field, int comp, int* id) {
    return get_id(field, node_kind(), comp, id);
}
int FLDset_node_data_id(OMobj_id field, int comp, int id) {
    return set_id(field, node_kind(), comp, id, "FLDset_node_data_id");
}
int FLDget_node_data_type(OMobj_id field, int comp, int* type) {
    return get_type(field, node_kind(), comp, type);
}
int FLDset_node_data_type(OMobj_id field, int comp, int type) {
    return set_type(field, node_kind(), comp, type, "FLDset_node_data_type");
}
// In write mode *type is read as well as written, so it must be set to the wanted type or to one
// without a size, such as OM_TYPE_UNSET.
int FLDget_node_data_v(OMobj_id field, int comp, int* type, void** data, int64_t* size,
                       int mode) {
    return get_values(field, node_kind(), comp, type, data, size, mode, "FLDget_node_data");
}
int FLDget_node_data_n(OMobj_id field, int comp, float** data, int64_t* size, int mode) {
    void* p = nullptr;
    // Passing false for own_copy means a read of float values can hand out the stored block
    // itself, so callers of a read must not write to it.
    int r = get_typed(field, node_kind(), comp, DTYPE_FLOAT, &p, size, mode, false,
                      "FLDget_node_data_n");
    // p starts out null, so a refused mode or a missing component gives the caller a null pointer
    // instead of an old one.
    if (data)
        *data = static_cast<float*>(p);
    return r;
}
int FLDget_typed_node_data_v(OMobj_id field, int comp, int type, void** data, int64_t* size,
                             int mode) {
    return get_typed(field, node_kind(), comp, type, data, size, mode, true,
                     "FLDget_typed_node_data");
}
// The count covers all vector parts (nvals x veclen). In mode OM_SET_ARRAY_FREE the caller must
// not use or free the block afterwards, whatever the status.
int FLDset_node_data(OMobj_id field, int comp, void* values, int type, int64_t count, int mode) {
    return set_values(field, node_kind(), comp, values, type, count, mode, "FLDset_node_data");
}
int FLDget_node_null_data(OMobj_id field, int comp, int* flag, char* value) {
    return get_null(field, node_kind(), comp, flag, value);
}
// The value points to raw bytes of the given type, not to text, despite its char pointer.
int FLDset_node_null_data(OMobj_id field, int comp, const char* value, int type) {
    return set_null(field, node_kind(), comp, value, type, "FLDset_node_null_data");
}
int FLDset_node_null_flag(OMobj_id field, int comp, int flag) {
    return set_null_flag(field, node_kind(), comp, flag, "FLDset_node_null_flag");
}

// ---- cell data ----

int FLDget_cell_data_ncomp(OMobj_id set, int* n) {
    // The cell calls take a cell set, not the field that contains it, because the count and the
    // components are looked up directly in the object passed.
    return get_ncomp(set, cell_kind(), n);
}
int FLDset_cell_data_ncomp(OMobj_id set, int n) {
    return set_ncomp(set, cell_kind(), n, "FLDset_cell_data_ncomp");
}
int FLDset_cell_data_comp(OMobj_id set, int comp, int veclen, const char* label,
                          const char* units) {
    return set_comp(set, cell_kind(), comp, veclen, label, units, "FLDset_cell_data_comp");
}
int FLDget_cell_data_veclen(OMobj_id set, int comp, int* veclen) {
    return get_veclen(set, cell_kind(), comp, veclen);
}
int FLDset_cell_data_veclen(OMobj_id set, int comp, int veclen) {
    return set_veclen(set, cell_kind(), comp, veclen, "FLDset_cell_data_veclen");
}
int FLDget_cell_data_label(OMobj_id set, int comp, char* buf, int size) {
    return get_text(set, cell_kind(), comp, names().labels, buf, size);
}
int FLDset_cell_data_label(OMobj_id set, int comp, const char* label) {
    return set_text(set, cell_kind(), comp, names().labels, label, "FLDset_cell_data_label");
}
int FLDget_cell_data_units(OMobj_id set, int comp, char* buf, int size) {
    return get_text(set, cell_kind(), comp, names().units, buf, size);
}
int FLDset_cell_data_units(OMobj_id set, int comp, const char* units) {
    return set_text(set, cell_kind(), comp, names().units, units, "FLDset_cell_data_units");
}
int FLDget_cell_data_id(OMobj_id set, int comp, int* id) {
    return get_id(set, cell_kind(), comp, id);
}
int FLDset_cell_data_id(OMobj_id set, int comp, int id) {
    return set_id(set, cell_kind(), comp, id, "FLDset_cell_data_id");
}
int FLDget_cell_data_type(OMobj_id set, int comp, int* type) {
    return get_type(set, cell_kind(), comp, type);
}
int FLDset_cell_data_type(OMobj_id set, int comp, int type) {
    return set_type(set, cell_kind(), comp, type, "FLDset_cell_data_type");
}
// Follows the same type rule as the node call: *type matters on input in write mode only, where it
// can change the type of the stored values.
int FLDget_cell_data_v(OMobj_id set, int comp, int* type, void** data, int64_t* size,
                       int mode) {
    return get_values(set, cell_kind(), comp, type, data, size, mode, "FLDget_cell_data");
}
// Values that are not float arrive as a converted copy, while float values may be the stored
// block, as for the node data view.
int FLDget_cell_data_n(OMobj_id set, int comp, float** data, int64_t* size, int mode) {
    void* p = nullptr;
    int r = get_typed(set, cell_kind(), comp, DTYPE_FLOAT, &p, size, mode, false,
                      "FLDget_cell_data_n");
    if (data)
        *data = static_cast<float*>(p);
    return r;
}
int FLDget_typed_cell_data_v(OMobj_id set, int comp, int type, void** data, int64_t* size,
                             int mode) {
    // With own_copy true, a read gives an array separate from the stored values even when the
    // types already match.
    return get_typed(set, cell_kind(), comp, type, data, size, mode, true,
                     "FLDget_typed_cell_data");
}
// The count is compared with the nvals and veclen of this cell data component, so it is the number
// of cell values times the vector length.
int FLDset_cell_data(OMobj_id set, int comp, void* values, int type, int64_t count, int mode) {
    return set_values(set, cell_kind(), comp, values, type, count, mode, "FLDset_cell_data");
}
int FLDget_cell_null_data(OMobj_id set, int comp, int* flag, char* value) {
    return get_null(set, cell_kind(), comp, flag, value);
}
// Also switches the null flag on; no separate FLDset_cell_null_flag call is needed after it.
int FLDset_cell_null_data(OMobj_id set, int comp, const char* value, int type) {
    return set_null(set, cell_kind(), comp, value, type, "FLDset_cell_null_data");
}
int FLDset_cell_null_flag(OMobj_id set, int comp, int flag) {
    return set_null_flag(set, cell_kind(), comp, flag, "FLDset_cell_null_flag");
}
