// Graphics-display helpers of the runtime: records attached to objects ("local records") and
// the value helpers through which the scene core, the interaction modules and the colour-map
// modules read and write the values of views, cameras, objects and modules by name, with
// change tracking by sequence numbers.
//
// Results of the value getters: non-zero when the value was read; a failed read leaves the
// output as it was. Setters give 1 or a small negative status (OM_ERR_*). Everything runs on
// the object manager's thread.
#pragma once

#include "platform/om/om.h"

// ---- local records ----
//
// A record is attached to an object id (a reference to a group stands for the group) as one
// kind of record, and is read back only as that kind: an object holds one record at most, a
// caller asking for another kind gets none, and no record is made for an object that is
// plainly of another kind. It stays attached until GDclear_local or until the object is
// destroyed: the attachment goes once the object's removal methods have run, so a destroyed
// object never yields a record.

// The kinds of object the graphics display tells apart. The first ten hold records here; the
// others are named in reports only.
enum class GDlocal_kind : unsigned char {
    none = 0,  // an object nothing tells the kind of
    view,
    camera,
    object,  // a graphics object
    output,
    light,
    light_info,
    props,
    modes,
    texture,
    pick_info,
    xform,
    datamap,
    pick_ctrl,
    palette,  // a virtual palette
};

// "a view", "a graphics object", ...: the kind as reports name it.
const char* GDlocal_kind_name(GDlocal_kind kind);

// What the object is: the kind of the record it holds, else the kind of the graphics-display
// template it is made from (directly or through templates of its own), else none.
GDlocal_kind GDlocal_kind_of(OMobj_id id);

// Makes and attaches the record of an object (calling GDset_local) → 1; 0 when it cannot.
using GDlocal_create_func = int (*)(OMobj_id id);

// The record of that kind attached to the object; without one, the create function (when
// given) makes it, unless the object is of another kind. Null when none can be had, and
// whenever the object holds a record of another kind.
void* GDget_local(OMobj_id id, GDlocal_kind kind, GDlocal_create_func create);
// Attaches a record of that kind (null detaches the one of that kind) → 1; OM_ERR_MISSING for
// an id that names no object, OM_ERR_TYPE (reported) when the object holds a record of another
// kind or is of another kind.
int GDset_local(OMobj_id id, GDlocal_kind kind, void* record);
// Detaches the record of that kind without freeing it (its owner frees it; a record the runtime
// made for the object loses the object's reference) → 1, 0 when none of that kind was attached.
int GDclear_local(OMobj_id id, GDlocal_kind kind);

// References. `target` is what the reference `name` of `owner` names ("objects[1]" for an entry
// of a list). GDref_fits tells whether it may be taken as an object of the kind expected: yes
// unless it is of another kind. One that is not gets one line naming the reference and the
// kind expected, once per owner, reference and target, under the routine given; the caller
// ignores it.
bool GDref_fits(const char* routine, OMobj_id owner, const char* name, OMobj_id target,
                GDlocal_kind expected);
// The record of that kind the reference leads to, made by create when there is none; null for
// a target of another kind (reported as GDref_fits does) or when none can be had.
void* GDget_local_ref(const char* routine, OMobj_id owner, const char* name, OMobj_id target,
                      GDlocal_kind kind, GDlocal_create_func create);

// Typed forms: the record's type names its kind, so that no caller can read a record as another
// type. Each record type declares its kind beside it (GDlocal_record_kind<T>::value).
template <typename T>
struct GDlocal_record_kind;

template <typename T>
T* GDlocal(OMobj_id id, GDlocal_create_func create = nullptr) {
    return static_cast<T*>(GDget_local(id, GDlocal_record_kind<T>::value, create));
}
template <typename T>
int GDlocal_set(OMobj_id id, T* record) {
    return GDset_local(id, GDlocal_record_kind<T>::value, record);
}
template <typename T>
int GDlocal_clear(OMobj_id id) {
    return GDclear_local(id, GDlocal_record_kind<T>::value);
}
template <typename T>
T* GDlocal_ref(const char* routine, OMobj_id owner, const char* name, OMobj_id target,
               GDlocal_create_func create) {
    return static_cast<T*>(
        GDget_local_ref(routine, owner, name, target, GDlocal_record_kind<T>::value, create));
}

// The runtime's own records (platform/gd/gd_attr.h).
struct GDlight;
struct GDlight_info;
struct GDprops;
struct GDmodes;
struct GDtexture;
struct GDpick_info;
#define GD_LOCAL_RECORD_KIND(type, kind)                          \
    template <>                                                   \
    struct GDlocal_record_kind<type> {                            \
        static constexpr GDlocal_kind value = GDlocal_kind::kind; \
    }
GD_LOCAL_RECORD_KIND(GDlight, light);
GD_LOCAL_RECORD_KIND(GDlight_info, light_info);
GD_LOCAL_RECORD_KIND(GDprops, props);
GD_LOCAL_RECORD_KIND(GDmodes, modes);
GD_LOCAL_RECORD_KIND(GDtexture, texture);
GD_LOCAL_RECORD_KIND(GDpick_info, pick_info);

// ---- value helpers ----

int GDget_int_val(OMobj_id obj, const char* name, int* out);
int GDget_float_val(OMobj_id obj, const char* name, float* out);
// *out becomes a heap copy the caller releases with free.
int GDget_str_val(OMobj_id obj, const char* name, char** out);
// *array becomes a platform array of *count floats the caller releases with ARRfree_f.
int GDget_float_array(OMobj_id obj, const char* name, int* count, float** array);

int GDset_int_val(OMobj_id obj, const char* name, int value);
int GDset_float_val(OMobj_id obj, const char* name, float value);
int GDset_float_array(OMobj_id obj, const char* name, int count, const float* values);
int GDset_int_array(OMobj_id obj, const char* name, int count, const int* values);

// Change tracking. A stamp is the sequence number of the value as last seen; 0 has seen
// nothing. The "new" getters fill out whenever the value can be read and give 1 only when it
// changed after the stamp, which they then renew. An unreadable value gives 0 and leaves the
// stamp, so the change is reported once it can be read.
int GDget_newint_val(OMobj_id obj, const char* name, unsigned* stamp, int* out);
int GDget_newfloat_val(OMobj_id obj, const char* name, unsigned* stamp, float* out);
int GDget_newfloat_array(OMobj_id obj, const char* name, unsigned* stamp, int* count,
                         float** array);
// Writes and renews the stamp, so that the caller's own write is not taken for a change.
int GDset_newint_val(OMobj_id obj, const char* name, unsigned* stamp, int value);

// The change holder of a string: the stamp and the last text seen or written. A zero-filled
// holder has seen nothing; the owner of a holder releases its text with GDstr_holder_free.
struct GDstr_holder {
    unsigned stamp;
    char* last;
};
void GDstr_holder_free(GDstr_holder* holder);
// Gives 1 when the text differs from the holder's last text (which it then replaces); *out is a
// heap copy the caller frees, filled whenever the text can be read.
int GDget_newstr_val(OMobj_id obj, const char* name, GDstr_holder* holder, char** out);
// Writes the text when it differs from the stored one → 1 when it was written, 0 when it was
// already stored, negative on failure. Renews the holder (which may be null) either way.
int GDset_newstr_val(OMobj_id obj, const char* name, GDstr_holder* holder, const char* text);

// Fills out whenever the value can be read; 1 when the value changed at or after seq. Both
// numbers callers hold work: the sequence number a method receives (the first one it has not
// seen) and the sequence number of a method's "upd_func" (its last run, which no value shares).
int GDget_updint_val(OMobj_id obj, const char* name, int seq, int* out);
int GDget_updfloat_val(OMobj_id obj, const char* name, int seq, float* out);

// Renews a stamp without reading: the sequence number of the sub-object in the given mode of
// OMget_obj_seq (1 for a value unchanged since its object was made) → 1, 0 when it is missing.
int GDget_obj_seq(OMobj_id obj, const char* name, unsigned* stamp, int mode);

// References. 1 and the object the named reference leads to (a group sub-object in place of a
// reference stands for itself); 0 when the reference is unset, -1 when there is no such
// sub-object. *out is the null id on failure.
int GDget_refer_db(OMobj_id obj, const char* name, OMobj_id* out);
// The same; used for "input".
int GDget_refer_db2(OMobj_id obj, const char* name, OMobj_id* out);
// Sets the named reference; the null id clears it.
int GDset_refer_db(OMobj_id obj, const char* name, OMobj_id target);
// As GDget_refer_db, and *seq := the reference's sequence number in the given mode (mode 2:
// the reference itself), filled whenever the sub-object exists.
int GDget_seqref_db(OMobj_id obj, const char* name, int mode, OMobj_id* out, int* seq);

// A new instance of a template under parent: the path as given ("GDM.DefaultTexture"), or
// under the graphics-display library when only the template's name is given ("DefaultProps").
// A null name picks a unique one. The null id when the template is unknown or the name taken.
OMobj_id GDcreate_instance(OMobj_id parent, const char* templ_path, const char* name);
