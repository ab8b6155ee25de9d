// Value helpers: values of sub-objects by name, with change tracking by sequence numbers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_internal.h"

namespace gd_detail {

// Gives the object a reference leads to. An id that yields no object value comes back unchanged,
// null included, so callers can pass an id without checking what kind it is.
OMobj_id canon(OMobj_id id) {
    OMobj_id t = OMnull_obj;
    if (OMis_null_obj(id) || OMget_obj_val(id, &t) != 1) return id;
    return t;
}

// A null object gives a null id, so lookups can be nested and callers need to test just the last
// result.
OMobj_id sub(OMobj_id obj, const char* name) {
    if (!name || !*name || OMis_null_obj(obj)) return OMnull_obj;
    return OMfind_subobj(obj, OMstr_to_name(name), 1);
}

namespace {

template <typename T>
bool read_array(OMobj_id s, T* out, int n, int dtype) {
    if (OMis_null_obj(s) || !out) return false;
    // type goes in as the wanted type and is tested after the call together with the count. out is
    // filled when both match; asking for 3 floats from an array of 4 gives false and leaves out
    // alone.
    int type = dtype;
    T* p = nullptr;
    int count = 0;
    if (OMget_array_sz(s, &type, &p, &count, OM_GET_ARRAY_RD) != 1 || !p) return false;
    bool ok = count == n && type == dtype;
    if (ok) std::memcpy(out, p, sizeof(T) * static_cast<size_t>(n));
    ARRfree_f(p);
    return ok;
}

}  // namespace

bool read_floats(OMobj_id s, float* out, int n) {
    return read_array(s, out, n, DTYPE_FLOAT);
}

bool read_ints(OMobj_id s, int* out, int n) {
    return read_array(s, out, n, DTYPE_INT);
}

int write_floats(OMobj_id s, const float* values, int n) {
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    // Copy mode leaves the values alone.
    return OMset_array(s, DTYPE_FLOAT, const_cast<float*>(values), n, OM_SET_ARRAY_COPY);
}

int write_ints(OMobj_id s, const int* values, int n) {
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    return OMset_array(s, DTYPE_INT, const_cast<int*>(values), n, OM_SET_ARRAY_COPY);
}

// A value is unset by giving it a null reference. Writing 0 or an empty string instead would make
// it count as set.
int unset(OMobj_id s) {
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    return OMset_obj_val(s, OMnull_obj, 0);
}

// Callers depend on the zeros: clear in pick.cpp frees picks and path of a new record before it
// sets them.
void* alloc_zeroed(size_t size, const char* what) {
    return kt::alloc_bytes(size, what);
}

}  // namespace gd_detail

namespace {

using gd_detail::sub;

// A stamp of a value that exists: never 0, which stands for "seen nothing". A value that has
// not changed since its object was made (a template's default) has sequence number 0; it counts
// as changed at 1, before any real change, so that a fresh stamp sees it once.
unsigned stamp_of(int seq) {
    return seq > 0 ? static_cast<unsigned>(seq) : 1u;
}

// The newest change of the value: its own, its sources' and, for a group, anything below.
unsigned seq_of(OMobj_id s) {
    return stamp_of(OMget_obj_seq(s, OMnull_obj, 3));
}

bool read_int(OMobj_id s, int* v) {
    return !OMis_null_obj(s) && OMget_int_val(s, v) == 1;
}

bool read_float(OMobj_id s, float* v) {
    double d = 0;
    if (OMis_null_obj(s) || OMget_real_val(s, &d) != 1) return false;
    *v = static_cast<float>(d);
    return true;
}

// On success the text is the caller's to release with std::free, as GDset_newstr_val does.
bool read_text(OMobj_id s, char** text) {
    char* t = nullptr;
    if (OMis_null_obj(s) || OMget_str_val(s, &t, 0) != 1 || !t) return false;
    *text = t;
    return true;
}

// On success the array passes to the caller, who releases it with ARRfree_f as read_array does. On
// failure count and array are left alone.
bool read_float_array(OMobj_id s, int* count, float** array) {
    if (OMis_null_obj(s) || !count || !array) return false;
    int type = DTYPE_FLOAT;
    float* p = nullptr;
    int n = 0;
    if (OMget_array_sz(s, &type, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return false;
    *count = n;
    *array = p;
    return true;
}

// Renews a stamp and tells whether the value changed after it.
bool renew(unsigned* stamp, OMobj_id s) {
    unsigned seq = seq_of(s);
    // Without a stamp there is nothing to compare with, so the value counts as new. With a stamp
    // of 0, a never-changed value gives 1 and is new once; the next call compares 1 with 1 and
    // gives false.
    if (!stamp) return true;
    if (seq <= *stamp) return false;
    *stamp = seq;
    return true;
}

// The stamp is renewed even when the text is the same; the held copy is replaced just when the
// text differs.
void hold_text(GDstr_holder* h, const char* text, OMobj_id s) {
    if (!h) return;
    h->stamp = seq_of(s);
    if (h->last && std::strcmp(h->last, text) == 0) return;
    std::free(h->last);
    h->last = strdup(text);
}

// Returns -1 when there is no such sub-object, 0 when the reference is unset and 1 when a target
// is found. A sub-object that is not a link is its own target. A given out is written in all three
// cases, with null for the first two.
int get_reference(OMobj_id obj, const char* name, OMobj_id* out) {
    OMobj_id s = sub(obj, name);
    OMobj_id target = OMnull_obj;
    int r = -1;
    if (!OMis_null_obj(s)) {
        r = 1;
        target = s;
        if (OMobj_is_type_of(s, OM_type_link)) {
            // The end of the chain of references; an unset one ends at a reference.
            if (OMget_obj_val(s, &target) != 1 || OMobj_is_type_of(target, OM_type_link)) {
                target = OMnull_obj;
                r = 0;
            }
        }
    }
    if (out) *out = target;
    return r;
}

}  // namespace

int GDget_int_val(OMobj_id obj, const char* name, int* out) {
    int v = 0;
    if (!out || !read_int(sub(obj, name), &v)) return 0;
    *out = v;
    return 1;
}

int GDget_float_val(OMobj_id obj, const char* name, float* out) {
    float v = 0;
    if (!out || !read_float(sub(obj, name), &v)) return 0;
    *out = v;
    return 1;
}

int GDget_str_val(OMobj_id obj, const char* name, char** out) {
    char* t = nullptr;
    if (!out || !read_text(sub(obj, name), &t)) return 0;
    *out = t;
    return 1;
}

int GDget_float_array(OMobj_id obj, const char* name, int* count, float** array) {
    return read_float_array(sub(obj, name), count, array) ? 1 : 0;
}

int GDset_int_val(OMobj_id obj, const char* name, int value) {
    OMobj_id s = sub(obj, name);
    return OMis_null_obj(s) ? OM_ERR_MISSING : OMset_int_val(s, value);
}

int GDset_float_val(OMobj_id obj, const char* name, float value) {
    OMobj_id s = sub(obj, name);
    return OMis_null_obj(s) ? OM_ERR_MISSING : OMset_real_val(s, value);
}

int GDset_float_array(OMobj_id obj, const char* name, int count, const float* values) {
    // A count of 0 may come with null values; a count above 0 may not.
    if (count < 0 || (count > 0 && !values)) return OM_ERR_ARG;
    return gd_detail::write_floats(sub(obj, name), values, count);
}

int GDset_int_array(OMobj_id obj, const char* name, int count, const int* values) {
    if (count < 0 || (count > 0 && !values)) return OM_ERR_ARG;
    return gd_detail::write_ints(sub(obj, name), values, count);
}

// out is filled whether or not the value is new. A return of 0 means unchanged or unreadable, so a
// caller that must tell them apart has to preset out.
int GDget_newint_val(OMobj_id obj, const char* name, unsigned* stamp, int* out) {
    OMobj_id s = sub(obj, name);
    int v = 0;
    if (!out || !read_int(s, &v)) return 0;
    *out = v;
    return renew(stamp, s) ? 1 : 0;
}

int GDget_newfloat_val(OMobj_id obj, const char* name, unsigned* stamp, float* out) {
    OMobj_id s = sub(obj, name);
    float v = 0;
    if (!out || !read_float(s, &v)) return 0;
    *out = v;
    return renew(stamp, s) ? 1 : 0;
}

int GDget_newfloat_array(OMobj_id obj, const char* name, unsigned* stamp, int* count,
                         float** array) {
    OMobj_id s = sub(obj, name);
    // Once this read succeeds the caller owns the array, even if the return is 0 for an unchanged
    // value. Presetting the pointer to null shows whether there is one to free.
    if (!read_float_array(s, count, array)) return 0;
    return renew(stamp, s) ? 1 : 0;
}

int GDset_newint_val(OMobj_id obj, const char* name, unsigned* stamp, int value) {
    OMobj_id s = sub(obj, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = OMset_int_val(s, value);
    // The stamp is taken after the write, so GDget_newint_val with the same stamp does not report
    // the caller's own change.
    if (r == 1 && stamp) *stamp = seq_of(s);
    return r;
}

// Frees the held text but not the holder, which is left as if nothing had been seen and can be
// used again.
void GDstr_holder_free(GDstr_holder* holder) {
    if (!holder) return;
    std::free(holder->last);
    holder->last = nullptr;
    holder->stamp = 0;
}

int GDget_newstr_val(OMobj_id obj, const char* name, GDstr_holder* holder, char** out) {
    OMobj_id s = sub(obj, name);
    char* text = nullptr;
    if (!out || !read_text(s, &text)) return 0;
    // Decided by the text and not by sequence number, so the same text written again is not new.
    // It has to be worked out before hold_text, which may replace last.
    bool changed = !holder || !holder->last || std::strcmp(holder->last, text) != 0;
    hold_text(holder, text, s);
    *out = text;
    return changed ? 1 : 0;
}

int GDset_newstr_val(OMobj_id obj, const char* name, GDstr_holder* holder, const char* text) {
    OMobj_id s = sub(obj, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    if (!text) text = "";
    char* current = nullptr;
    // Equal text is not written again, so no needless change is made to the value. An unreadable
    // value counts as different; current is then null, which free accepts.
    bool differs = !read_text(s, &current) || std::strcmp(current, text) != 0;
    std::free(current);
    if (differs) {
        int r = OMset_str_val(s, text);
        if (r != 1) return r;
    }
    hold_text(holder, text, s);
    return differs ? 1 : 0;
}

int GDget_updint_val(OMobj_id obj, const char* name, int seq, int* out) {
    OMobj_id s = sub(obj, name);
    int v = 0;
    if (!out || !read_int(s, &v)) return 0;
    *out = v;
    // Compares the raw sequence number, without stamp_of, and includes seq itself: with seq 40, a
    // value last changed at 40 or later gives 1.
    return OMget_obj_seq(s, OMnull_obj, 3) >= seq ? 1 : 0;
}

int GDget_updfloat_val(OMobj_id obj, const char* name, int seq, float* out) {
    OMobj_id s = sub(obj, name);
    float v = 0;
    if (!out || !read_float(s, &v)) return 0;
    *out = v;
    return OMget_obj_seq(s, OMnull_obj, 3) >= seq ? 1 : 0;
}

// The number goes through stamp_of, so an existing value never gives 0. The caller picks the mode
// here, where the other stamp helpers use 3.
int GDget_obj_seq(OMobj_id obj, const char* name, unsigned* stamp, int mode) {
    OMobj_id s = sub(obj, name);
    if (OMis_null_obj(s) || !stamp) return 0;
    *stamp = stamp_of(OMget_obj_seq(s, OMnull_obj, mode));
    return 1;
}

int GDget_refer_db(OMobj_id obj, const char* name, OMobj_id* out) {
    return get_reference(obj, name, out);
}

int GDget_refer_db2(OMobj_id obj, const char* name, OMobj_id* out) {
    return get_reference(obj, name, out);
}

int GDset_refer_db(OMobj_id obj, const char* name, OMobj_id target) {
    OMobj_id s = sub(obj, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    if (!OMobj_is_type_of(s, OM_type_link)) return OM_ERR_TYPE;
    return OMset_obj_ref(s, target, 0);
}

int GDget_seqref_db(OMobj_id obj, const char* name, int mode, OMobj_id* out, int* seq) {
    OMobj_id s = sub(obj, name);
    // seq gets the raw number, which can be 0, and keeps its old content when the sub-object is
    // missing.
    if (seq && !OMis_null_obj(s)) *seq = OMget_obj_seq(s, OMnull_obj, mode);
    return get_reference(obj, name, out);
}

OMobj_id GDcreate_instance(OMobj_id parent, const char* templ_path, const char* name) {
    if (!templ_path || !*templ_path || !OMis_valid_obj(parent)) return OMnull_obj;
    std::string path = templ_path;
    // The path is tried as given, then under GDM: "Texture" becomes "GDM.Texture". The lookup
    // comes before the creation, so an unknown template gives a null id and nothing is created.
    if (OMis_null_obj(OMfind_str_subobj(OMtempl_obj, path.c_str(), 1))) {
        path = "GDM." + path;
        if (OMis_null_obj(OMfind_str_subobj(OMtempl_obj, path.c_str(), 1))) return OMnull_obj;
    }
    return OMcreate_obj_from_path(path.c_str(), name && *name ? name : nullptr, parent);
}
