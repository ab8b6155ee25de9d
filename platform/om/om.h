// The object manager: a tree of named objects (groups, primitive values, arrays, references)
// with templates and instances, attributes and properties, connections evaluated lazily, and
// sequence numbers that order every change.
//
// Results: 1 on success; value getters give 0 when the value is unset and a small negative
// status on error (OM_ERR_* below). A failed get leaves its output untouched. Every call accepts
// the null id and fails cleanly. All calls run on the main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"

// ---- ids and names ----

struct OMobj_id {
    int64_t elem;
    int32_t proc;
    int32_t pad;
};
inline bool operator==(const OMobj_id& a, const OMobj_id& b) {
    return a.elem == b.elem && a.proc == b.proc;
}
inline bool operator!=(const OMobj_id& a, const OMobj_id& b) {
    return !(a == b);
}

// Every bit of the element word and of the process word is set.
inline constexpr OMobj_id OMnull_obj = {-1, -1, 0};
inline bool OMis_null_obj(const OMobj_id& id) {
    return id.elem == -1;
}

using OMobj_name = int;
inline constexpr OMobj_name OMnull_name = 0;

extern int OMlocal_proc_id;

// The fixed roots: "Root", its template library "Templates" and its instances
// "Root.Applications". They exist from the first call on.
extern const OMobj_id OMroot_obj;
extern const OMobj_id OMtempl_obj;
extern const OMobj_id OMinst_obj;

// Status values of failed calls (small and negative: callers pass them on as their own).
enum : int {
    OM_STAT_UNSET = 0,
    OM_ERR_MISSING = -1,    // null or dead id, missing sub-object
    OM_ERR_TYPE = -2,       // wrong kind of object or value for the call
    OM_ERR_RANGE = -3,      // index or size out of range
    OM_ERR_CYCLE = -4,      // a connection leads back to itself
    OM_ERR_NOMEM = -5,      // allocation refused
    OM_ERR_ARG = -6,        // bad argument (null pointer, bad name)
};

// Interned name tokens: same text, same token. OMname_to_str gives platform-owned text (""
// for OMnull_name and unknown tokens).
OMobj_name OMstr_to_name(const char* text);
const char* OMname_to_str(OMobj_name name);

// ---- kinds of objects (base types) ----

using OMtype_id = int;
enum : OMtype_id {
    OM_type_obj = 1,       // any object
    OM_type_group = 2,     // group of sub-objects ("group", "macro", "library", "module")
    OM_type_link = 3,      // reference holder ("link", "ilink", "olink", "group &x")
    OM_type_prim = 4,      // primitive of any type ("prim")
    OM_type_char = 5,
    OM_type_byte = 6,
    OM_type_short = 7,
    OM_type_int = 8,
    OM_type_float = 9,
    OM_type_double = 10,
    OM_type_raw_long = 11,  // 64-bit integer ("long")
    OM_type_ptr = 12,
    OM_type_string = 13,
    OM_type_val_func = 14,  // function value ("method", "omethod", "func")
    OM_type_val_list = 15,  // list of values or references
    OM_type_first_user = 64,
};
// ("group", "int", ..., "string", or a type path such as "Keltrova.FLDIsosurf") → a base type
// for base words, otherwise the type of the template the path names; 0 when unknown.
OMtype_id OMstr_to_type(const char* text);
// 1 when the object is of (or derives from) the base type.
int OMobj_is_type_of(OMobj_id id, OMtype_id type);
// The template a declaration's type path names when the declaration stands in scope (found as
// OMdeclare_obj finds it), or the null id for a base word or an unknown type.
OMobj_id OMfind_type_templ(OMobj_id scope, const char* type);

// ---- lookup, names, paths ----

// Sub-object by name, or the null id. Modes are hints (0 for writing, 1 for reading, 9 as 1):
// lookups never create. A reference or connection to a group is looked through.
OMobj_id OMfind_subobj(OMobj_id parent, OMobj_name name, int mode);
OMobj_id OMlookup_subobj(OMobj_id parent, OMobj_name name, int mode);
// Dotted path with "[i]" indexes and "<-" for a parent, relative to parent; a first part that
// is not found under parent may name a template under the template library.
OMobj_id OMfind_str_subobj(OMobj_id parent, const char* path, int mode);
// Searches outward: start's sub-objects, then its parent's, up to the root.
OMobj_id OMfind_obj(OMobj_id start, OMobj_name name, int mode);

int OMget_obj_name(OMobj_id id, OMobj_name* name);
const char* OMret_obj_name(OMobj_id id);
int OMset_obj_name(OMobj_id id, OMobj_name name);
// The "user_name" property when set, else the name, copied into buf; null on failure.
char* OMret_obj_user_name(OMobj_id id, char* buf, int size);
int OMget_obj_parent(OMobj_id id, OMobj_id* parent);
OMobj_id OMret_obj_parent(OMobj_id id);

// Sub-objects in declaration order. Mode 0x40000 / 0x40001 count and list inherited ones too
// (every sub-object is listed here, so the modes agree with 0 / 1).
int OMget_num_subobjs(OMobj_id id, int* n);
int OMget_num_subobjs_n(OMobj_id id, int64_t* n);
int OMget_num_subobjs_mode(OMobj_id id, int* n, int mode);
int OMget_array_subobj(OMobj_id parent, int64_t index, OMobj_id* sub, int mode);

// Full dotted path from the root ("Root.Applications.a.b") into buf; null when it does not
// fit or the id is dead.
char* OMret_obj_path(OMobj_id id, char* buf, int size);
// Path relative to another object: "a.b" below it, "<-.x" beside it and so on.
char* OMret_obj_path_to(OMobj_id id, OMobj_id relative_to, char* buf, int size, int mode = 0);
// The same path as a text of any length; empty when id names no object.
std::string OMobj_path_text(OMobj_id id, OMobj_id relative_to);
int OMget_obj_path_to(OMobj_id id, OMobj_id relative_to, char* buf, int size);

// Most specific type name: the template path an object was made from ("Keltrova.FLDIsosurf"),
// else its base type word ("group", "int").
int OMget_user_class_name(OMobj_id id, char* buf, int size);
// The classes of an object in merge order (its own template first, then merged ones, then
// their bases).
int OMget_user_classes(OMobj_id id, OMobj_id* classes, int* n, int max, int unused1,
                       int unused2);
// The type text a declaration of the object starts with ("int", "group", "Keltrova.X").
int OMget_obj_type(OMobj_id id, char* buf, int size);

// 1 when the id names a live object.
int OMis_valid_obj(OMobj_id id);
// 1 when the object exists and has a value, possibly through connections (a group: when it
// exists); 0 when unset or missing.
int OMvalid_obj(OMobj_id id, OMobj_id templ, int flags);
// Ids with their lowest bit set are indirect; this maps them to the object they stand for.
OMobj_id OMmap_indirect_id(OMobj_id id);

// A name not used among parent's sub-objects: the name itself when free, else "name#N".
OMobj_name OMget_uniq_name(OMobj_id parent, OMobj_name name, int mode);
// A legal object name made from any text: every other character becomes "_"; a leading digit
// gets "_" in front. Null when the result does not fit.
char* OMret_valid_obj_name(const char* text, char* out, int size);

// Non-zero when b matches a. Bit 0x20: b is an instance of a (or derives from it); bit 1: same
// structure; bit 2 (mode 35): values equal too.
int OMmatch_obj(OMobj_id a, OMobj_id b, int mode);
// 1 when the link's declared type accepts the object.
int OMref_to_match_obj(OMobj_id link, OMobj_id obj, int flags);

// ---- scalar values ----

// Integers read from reals truncate toward zero; conversions saturate.
int OMget_int_val(OMobj_id id, int* value);
int OMset_int_val(OMobj_id id, int value);
int OMget_long_val(OMobj_id id, int64_t* value);
int OMset_long_val(OMobj_id id, int64_t value);
int OMget_real_val(OMobj_id id, double* value);
int OMset_real_val(OMobj_id id, double value);
// Size 0: *text becomes a malloc'ed copy the caller frees; size n: *text must point to a buffer
// of n bytes, which gets at most n-1 characters. Non-string values give their text form.
int OMget_str_val(OMobj_id id, char** text, int size);
// For a non-string value the text is converted to the value's type.
int OMset_str_val(OMobj_id id, const char* text);
char* OMret_str_val(OMobj_id id, char* buf, int size);
int OMget_ptr_val(OMobj_id id, void** value, int mode);
int OMset_ptr_val(OMobj_id id, void* value, int flags);
// Function values: set by name (a registered function) or by pointer; 1 only when a function
// is there.
int OMget_func_val(OMobj_id id, OMgeneric_func* fn);
int OMset_func_val(OMobj_id id, OMgeneric_func fn);

// By-name forms: (parent, name token, ...).
int OMget_name_int_val(OMobj_id parent, OMobj_name name, int* value);
int OMset_name_int_val(OMobj_id parent, OMobj_name name, int value);
int OMget_name_long_val(OMobj_id parent, OMobj_name name, int64_t* value);
int OMset_name_long_val(OMobj_id parent, OMobj_name name, int64_t value);
int OMget_name_real_val(OMobj_id parent, OMobj_name name, double* value);
int OMset_name_real_val(OMobj_id parent, OMobj_name name, double value);
int OMget_name_str_val(OMobj_id parent, OMobj_name name, char** text, int size);
char* OMret_name_str_val(OMobj_id parent, OMobj_name name, char* buf, int size);
int OMset_name_str_val(OMobj_id parent, OMobj_name name, const char* text);
int OMget_name_ptr_val(OMobj_id parent, OMobj_name name, void** value, int mode);
int OMset_name_ptr_val(OMobj_id parent, OMobj_name name, void* value, int flags);

// Data-type codes: 0-6 numeric (DTYPE_*), 7 pointer, 8 string, 13 unset "prim". Fails for
// groups.
enum : int { OM_TYPE_PTR = 7, OM_TYPE_STRING = 8, OM_TYPE_GROUP = 9, OM_TYPE_UNSET = 13 };
int OMget_data_type(OMobj_id id, int* type);
int OMset_data_type(OMobj_id id, int type);

// Strings in string arrays: size 0 allocates (caller frees).
int OMget_str_array_val(OMobj_id id, int64_t index, char** text, int size);
int OMset_str_array_val(OMobj_id id, int64_t index, const char* text);

// ---- arrays ----

// Access modes of arrays handed out.
enum : int { OM_GET_ARRAY_RD = 0, OM_GET_ARRAY_WR = 1, OM_GET_ARRAY_RW = 2 };
// Modes of arrays handed in.
enum : int { OM_SET_ARRAY_COPY = 0, OM_SET_ARRAY_FREE = 1, OM_SET_ARRAY_STATIC = 2 };

int OMget_array_size(OMobj_id id, int* n);
int OMget_array_size_n(OMobj_id id, int64_t* n);
int OMset_array_size(OMobj_id id, int64_t n);
// ndim > 0 for an array, 0 for a scalar; fails for groups and dead ids. dims has room for 8.
int OMget_array_dims(OMobj_id id, int* ndim, int* dims);
int OMget_array_dims_n(OMobj_id id, int* ndim, int64_t* dims);
int OMset_array_dims(OMobj_id id, int ndim, const int64_t* dims);
int OMset_array_dims(OMobj_id id, int ndim, const int* dims);

// Element i of an array of groups or references (mode 1 for writing); on a value list, entry i.
int OMget_array_val(OMobj_id id, int64_t index, OMobj_id* elem, int mode);
// Every element at once, as OMget_array_val gives them one by one: a list connected to an
// expression is evaluated once, not once per element.
int OMget_array_vals(OMobj_id id, std::vector<OMobj_id>* elems);
// index -666 (or the size) appends.
int OMset_array_val(OMobj_id id, int64_t index, OMobj_id value);
int OMadd_array_val(OMobj_id id, OMobj_id value);
int OMdel_array_val(OMobj_id id, OMobj_id elem);
int OMget_iarray_val(OMobj_id id, int64_t index, int* value);

// Numeric arrays handed out: *type asks for a converted view (13 = the array's own type) and
// gives the type delivered. Read mode gives the storage itself (no copy) when no conversion is
// asked; write and read-write modes commit at ARRfree. Missing, unset or empty: 0 and a null
// pointer.
int OMget_array_sz_v(OMobj_id id, int* type, void** ptr, int64_t* count, int mode);
// The same with an int count: an array of more elements than an int holds is refused (told
// once, OM_ERR_RANGE), never handed over with its count cut short.
int OMget_array_sz_int(OMobj_id id, int* type, void** ptr, int* count, int mode);
template <typename T>
int OMget_array_sz(OMobj_id id, int* type, T** ptr, int* count, int mode) {
    void* p = nullptr;
    int r = OMget_array_sz_int(id, type, &p, count, mode);
    if (r == 1)
        *ptr = static_cast<T*>(p);
    return r;
}
template <typename T>
int OMget_array_sz_n(OMobj_id id, int type, T** ptr, int64_t* count, int mode) {
    void* p = nullptr;
    int r = OMget_array_sz_v(id, &type, &p, count, mode);
    if (r == 1)
        *ptr = static_cast<T*>(p);
    return r;
}
// As OMget_array_sz, with the dimensions: ndim and dims (room for 8) out.
int OMget_array_v(OMobj_id id, int* type, void** ptr, int* ndim, int64_t* dims, int mode);
template <typename T>
int OMget_array(OMobj_id id, int* type, T** ptr, int* ndim, int64_t* dims, int mode) {
    void* p = nullptr;
    int r = OMget_array_v(id, type, &p, ndim, dims, mode);
    if (r == 1)
        *ptr = static_cast<T*>(p);
    return r;
}
// (id, mode, &size, &type) → the array in its own type, or null (missing, unset or empty). The
// type is only given back: callers pass it uninitialised.
void* OMret_array_ptr(OMobj_id id, int mode, int* size, int* type);
void* OMret_array_ptr_n(OMobj_id id, int mode, int64_t* size, int* type);
void* OMret_name_array_ptr(OMobj_id parent, OMobj_name name, int mode, int* size, int* type);
void* OMret_name_array_ptr_n(OMobj_id parent, OMobj_name name, int mode, int64_t* size,
                             int* type);
// Mode 0 copies; 1 takes over an ARRalloc_f block; 2 shares an ARRalloc_f block (one more
// reference; anything else is copied).
int OMset_array(OMobj_id id, int type, void* values, int64_t count, int mode);
int OMset_name_array(OMobj_id parent, OMobj_name name, int type, void* values, int64_t count,
                     int mode);

// Parts of arrays: the block [lower, upper) (per dimension, fastest first, upper exclusive) of
// an array with the stated dimensions (at most 8), converted into a packed destination of the
// element type. An object whose type has the part slot of that type answers through it; any
// other gives the part out of its whole array (OMarray_get_sub_*, which part slots may call
// themselves). A request outside the dimensions or beyond the array's elements is reported
// and refused (OM_ERR_RANGE); an unset array gives 0.
int OMget_sub_array(OMobj_id id, int type, int ndim, const int64_t* dims, const int64_t* lower,
                    const int64_t* upper, void* dst);
int OMarray_get_sub_array(OMobj_id id, int type, int ndim, const int64_t* dims,
                          const int64_t* lower, const int64_t* upper, void* dst);
#define KT_OM_TYPED_PART_DECL(suffix)                                                          \
    int OMget_sub_##suffix(OMobj_id id, int ndim, const int64_t* dims, const int64_t* lower,   \
                           const int64_t* upper, void* dst);                                   \
    int OMarray_get_sub_##suffix(OMobj_id id, int ndim, const int64_t* dims,                   \
                                 const int64_t* lower, const int64_t* upper, void* dst);
KT_OM_TYPED_PART_DECL(barray)  // bytes
KT_OM_TYPED_PART_DECL(sarray)  // shorts
KT_OM_TYPED_PART_DECL(iarray)  // ints
KT_OM_TYPED_PART_DECL(larray)  // 64-bit ints
KT_OM_TYPED_PART_DECL(rarray)  // doubles
KT_OM_TYPED_PART_DECL(farray)  // floats
#undef KT_OM_TYPED_PART_DECL

// ---- references and connections ----

// Follows references and connections to the end of the chain.
int OMget_obj_val(OMobj_id id, OMobj_id* target);
// With a source: a connection (id follows source); with the null id: unsets the value or cuts
// the reference.
int OMset_obj_val(OMobj_id id, OMobj_id source, int mode);
// One hop: the object the reference or connection names; 0 with the null id when none.
int OMget_obj_ref(OMobj_id id, OMobj_id* target, int mode);
int OMget_obj_ref_mode(OMobj_id id, int* mode);
int OMset_obj_ref_mode(OMobj_id id, int mode);
// Mode 0 sets a reference (null clears, a list too); mode 2 connects.
int OMset_obj_ref(OMobj_id id, OMobj_id target, int mode);
int OMadd_obj_ref(OMobj_id list, OMobj_id target, int mode);
int OMdel_obj_ref(OMobj_id list, OMobj_id target, int mode = 0);
int OMget_num_refs(OMobj_id list, int* n);
int OMget_array_ref(OMobj_id list, int64_t index, OMobj_id* target);
// Every object the list names, in order (the list of OMget_array_ref).
int OMget_array_refs(OMobj_id list, std::vector<OMobj_id>* targets);
// position -666 appends.
int OMinsert_link_objs(OMobj_id list, int64_t position, OMobj_id target);
// a follows b; on a reference list b is appended.
int OMlink_objs(OMobj_id a, OMobj_id b);
int OMget_obj_pval(OMobj_id id, OMobj_id* end, int flags);
int OMadd_to_refcnt(OMobj_id id, int delta);

// ---- creation, copying, destruction ----

// (name, type, parent, template or null, process, &id) → 1. A type from OMstr_to_type or a
// base type; an unnamed object (OMnull_name) gets a unique name. With the null parent the
// object stands alone until OMadd_subobj places it.
int OMcreate_obj(OMobj_name name, OMtype_id type, OMobj_id parent, OMobj_id templ, int proc,
                 OMobj_id* id);
// (type path, name or null, parent) → the new object or null. A null name picks a unique one.
OMobj_id OMcreate_obj_from_path(const char* type_path, const char* name, OMobj_id parent);
// An instance of templ under parent (mode 4 instantiates).
OMobj_id OMcopy_obj(OMobj_id templ, OMobj_name name, OMobj_id parent, int proc, int mode);
OMobj_id OMcopy_obj(OMobj_id templ, const char* name, OMobj_id parent, int proc, int mode);
// Merges the sub-objects of src missing from obj into obj and adds src to obj's classes; flag
// 16 copies src's values over obj's too.
int OMmerge_obj(OMobj_id src, OMobj_id obj, int flags);
// Moves an existing object under obj (into its entries when obj is a value list).
int OMadd_subobj(OMobj_id obj, OMobj_id sub);
int OMdel_subobj(OMobj_id parent, OMobj_id sub);
// Destroys an object and everything below it; a locked object is refused.
int OMuser_destroy_obj(OMobj_id id);
// As above, or drops one reference taken with OMadd_to_refcnt.
int OMdestroy_obj(OMobj_id id, int mode);
// Empties an object: removes the sub-objects of a group or the elements of an array, unsets a
// value.
int OMreset_obj(OMobj_id id, int mode = 0);
// A "dims" value list with one entry per "[...]" of the text ("[]": one unset entry), standing
// alone until OMadd_subobj places it in an object, whose dimensions it then gives.
OMobj_id OMparse_dims_to_obj(OMobj_id obj, const char* dims_text);

// ---- attributes ----

enum : int {
    OM_att_nosave = 0,
    OM_att_nres = 1,
    OM_att_read = 2,
    OM_att_write = 3,
    OM_att_req = 4,
    OM_att_notify = 5,
    OM_att_notify_val = 6,
    OM_att_buffered = 7,
    OM_att_locked = 8,
    OM_att_inst = 9,
    OM_att_virtual = 10,
    OM_att_wasvirtual = 11,
    OM_att_derived = 12,
    OM_att_active = 13,
    OM_att_value = 14,
    OM_att_unmod = 15,
    OM_att_copy_on_rd = 16,
    OM_att_notify_inst = 17,
    OM_att_notify_deinst = 18,
    OM_att_export = 19,
    OM_att_port = 20,
    OM_att_opt = 21,
    OM_att_hidden = 22,
    OM_att_count = 23,
};
inline constexpr unsigned OM_atts_nosave = 1u << OM_att_nosave;
inline constexpr unsigned OM_atts_nres = 1u << OM_att_nres;
inline constexpr unsigned OM_atts_read = 1u << OM_att_read;
inline constexpr unsigned OM_atts_write = 1u << OM_att_write;
inline constexpr unsigned OM_atts_req = 1u << OM_att_req;
inline constexpr unsigned OM_atts_notify = 1u << OM_att_notify;
inline constexpr unsigned OM_atts_notify_val = 1u << OM_att_notify_val;
inline constexpr unsigned OM_atts_buffered = 1u << OM_att_buffered;
inline constexpr unsigned OM_atts_locked = 1u << OM_att_locked;
inline constexpr unsigned OM_atts_inst = 1u << OM_att_inst;
inline constexpr unsigned OM_atts_virtual = 1u << OM_att_virtual;
inline constexpr unsigned OM_atts_wasvirtual = 1u << OM_att_wasvirtual;
inline constexpr unsigned OM_atts_derived = 1u << OM_att_derived;
inline constexpr unsigned OM_atts_active = 1u << OM_att_active;
inline constexpr unsigned OM_atts_value = 1u << OM_att_value;
inline constexpr unsigned OM_atts_unmod = 1u << OM_att_unmod;
inline constexpr unsigned OM_atts_copy_on_rd = 1u << OM_att_copy_on_rd;
inline constexpr unsigned OM_atts_notify_inst = 1u << OM_att_notify_inst;
inline constexpr unsigned OM_atts_notify_deinst = 1u << OM_att_notify_deinst;
// Derived data a method keeps below the object it serves: what changes at or below a hidden
// object reaches the readers of that object, never the watchers of its parents, so a method
// that writes it does not wake the object it draws or what watches that object.
inline constexpr unsigned OM_atts_hidden = 1u << OM_att_hidden;
inline constexpr int OM_att_lock = OM_att_locked;

// The attribute named by a V word ("nosave", "nres", ...), or -1.
int OMatt_from_word(const char* word);
// The V word of an attribute, or null.
const char* OMatt_word(int att);

int OMget_obj_att(OMobj_id id, int att, int* value);
int OMset_obj_att(OMobj_id id, int att, int value);
// Non-zero when any attribute of the mask is set.
int OMget_obj_atts(OMobj_id id, unsigned mask);
int OMset_obj_atts(OMobj_id id, unsigned mask);
int OMclr_obj_atts(OMobj_id id, unsigned mask);

// ---- properties ----

// Well-known property names (tokens fixed from the start).
extern const OMobj_name OM_prop_animate;
extern const OMobj_name OM_prop_instanced;
extern const OMobj_name OM_prop_journal_string;
extern const OMobj_name OM_prop_rdonly;
extern const OMobj_name OM_prop_user_name;
extern const OMobj_name NE_name_NEdisplayMode;
extern const OMobj_name NE_name_NEvisible;
// The sub-object "dims": a list of value objects that gives an array its dimensions.
extern const OMobj_name OM_name_dims;

int OMset_obj_sprop(OMobj_id id, OMobj_name prop, const char* text);
int OMget_obj_sprop(OMobj_id id, OMobj_name prop, char* buf, int size);
int OMset_obj_iprop(OMobj_id id, OMobj_name prop, int value);
int OMget_obj_iprop(OMobj_id id, OMobj_name prop, int* value);
// Mode 0x23 also searches the parents.
int OMget_obj_iprop_mode(OMobj_id id, OMobj_name prop, int* value, int mode);
int OMset_obj_iarray_prop(OMobj_id id, OMobj_name prop, int n, const int* values);
int OMget_obj_iarray_prop(OMobj_id id, OMobj_name prop, int* n, int* values, int max);
int OMset_obj_rprop(OMobj_id id, OMobj_name prop, double value);
int OMdel_obj_prop(OMobj_id id, OMobj_name prop);

// A property with a hook run whenever a V text or a call sets it on an object: (object,
// property, the value as an int, as text or null). flags bit 2: not journaled.
using OMprop_hook = int (*)(OMobj_id obj, OMobj_name prop, int ivalue, const char* text);
OMobj_name OMcreate_prop(const char* name, int flags, int unused, OMprop_hook set_hook,
                         int unused2, int unused3);
int OMlookup_prop(const char* name);

// One property of an object as stored: kind 0 int, 1 int array, 2 real, 3 string.
struct OMprop_value {
    OMobj_name name = OMnull_name;
    int kind = 0;
    std::vector<int> ints;
    double real = 0;
    std::string text;
};
// Every property in the order set.
int OMget_obj_props(OMobj_id id, std::vector<OMprop_value>* props);

// ---- sequence numbers ----

// Mode 0: the object's own last change; 2: the element itself (value or references); 3: the
// newest change anywhere below it, through references (with a template: only among the
// sub-objects the template lists).
int OMget_obj_seq(OMobj_id id, OMobj_id templ, int mode);
// 1 when the object (a group: anything below it) changed in the event seq or later.
int OMchanged(OMobj_id id, int seq);
int OMchanged_name(OMobj_id parent, OMobj_name name, int seq);
int OMget_cur_seq(OMobj_id id);

// ---- definitions loaded when first used ----
//
// The loader is asked for a name that a library of the template tree (the template library
// itself, or a "library" inside it) lacks when a look-up misses there (by type, path or
// OMfind_subobj), and for all of a library (name null) before its sub-objects are counted or
// listed. library_path is the library's dotted path below the template library ("" for the
// template library). It returns 1 when it loaded something. Null: none.
using OMdefinition_loader = int (*)(const char* library_path, const char* name);
void OMset_definition_loader(OMdefinition_loader loader);

// ---- test hooks ----

// Destroys every object below the roots and every object standing alone; names stay interned.
void OMtest_reset();
// Number of live objects (roots included).
int64_t OMtest_live_objects();

// ---- methods and events ----
//
// A method is a function-valued sub-object of a module ("method", "omethod", "cmethod",
// "func") whose value names a registered function. It is called with (module id, event mask,
// sequence number); a function whose name ends in "__stub" is called with the wrapper the
// module's type made instead of the id, and the methods of a structure-bound module with its
// record. The result is not interpreted.
//  - "+notify_inst": runs with OM_EVENT_INST when the module is instanced.
//  - "+notify_deinst": runs with OM_EVENT_DEINST | OM_EVENT_DEINST_FLAG before the module goes.
//  - an update method (one with arguments, or one with neither of the two attributes above)
//    runs with OM_EVENT_VALUE when what it watches changes: its arguments' objects, or, without
//    arguments, the module's sub-objects marked "+notify" or "+notify_val". It does not run
//    while a sub-object of the module marked "+req" has no value.
// The sequence number is the first one the method has not seen: OMchanged(x, seq) tells whether
// x changed since its last run (0 on the first run: everything counts as changed).

enum : int {
    OM_EVENT_DEFAULT = 1,         // OMsend_event's default
    OM_EVENT_VALUE = 2,           // a watched value changed
    OM_EVENT_DEL = 4,             // a watched object is deleted (notify requests)
    OM_EVENT_INST = 8,            // instanced
    OM_EVENT_DEINST_FLAG = 0x20,  // sent with OM_EVENT_DEINST
    OM_EVENT_LINK = 1024,         // OMsend_event: a link changed
    OM_EVENT_DEINST = 0x4000,     // de-instanced or removed
    OM_EVENT_ANY = 0x10000,       // in a request mask: every value change
};

// ---- contexts and operations (notifications of the changes inside run when the outermost
// bracket closes) ----

int OMpush_ctx(OMobj_id obj, int state_mode, int event_mask, int seq);
int OMpop_ctx(OMobj_id obj);
int OMbegin_op();
int OMend_op();
// State for the next changes (1 user, 2 destroying, 4 run); kept for the callers that ask.
int OMset_state_mode(int mode);
int OMget_state_mode();
// Marks the next changes as the user's (editors, the datamap builder); OMget_state_usr is also 1
// inside a context pushed with state mode 1 ("$push -usr").
int OMset_state_to_usr(int on);
int OMget_state_usr();
// Fires the dependants of the object (mask 1 when 0) as a change would, whatever their last run.
int OMsend_event(OMobj_id id, int mask);
// (null, object, mask, 0): runs the pending instancing and notifications inside the object now.
int OMflush_notifies_mask(OMobj_id unused, OMobj_id obj, int mask, int flags);
// (object, null, method object, null, mask, 0): invoke the method object when the object (or
// anything below it) changes: mask OM_EVENT_VALUE (or OM_EVENT_ANY), OM_EVENT_DEL when it is
// deleted, OM_EVENT_DEFAULT / OM_EVENT_LINK for OMsend_event. The method object is a method
// (called as above) or an object whose type has an invoke slot.
int OMadd_notify_req(OMobj_id obj, OMobj_id unused1, OMobj_id method, OMobj_id unused2, int mask,
                     int flags);
int OMdel_notify_req(OMobj_id obj, OMobj_id unused1, OMobj_id method, OMobj_id unused2, int mask,
                     int flags);
// a's function runs when b changes.
int OMadd_func_dep(OMobj_id a, OMobj_id b, int mode, int flags);
int OMdel_func_dep(OMobj_id a, OMobj_id b);
// Runs what is pending when no bracket is open (the event loop calls it after each callback).
void OMrun_pending_notifies();
// 1 while notifications are dispatched or a method runs: what changes now waits for them to
// end. The event loop's helpers ask it before doing anything that might run methods in turn.
int OMnotify_running();
// Puts fn(obj) off until the notifications now running have settled: it runs once every method
// they wake has run, and what it changes is dispatched after it. With no notification running
// and no bracket open it runs at once. A request for the same object and function that is still
// waiting is not made twice, so work asked for by several methods runs once; an object removed
// meanwhile is passed over. → 1; 0 for a null function, OM_ERR_MISSING for no object.
int OMrun_when_settled(OMobj_id obj, int (*fn)(OMobj_id));
// The same, but what fn changes is dispatched as a change of nobody's making, as the user's: the
// methods whose runs led to the request are woken by it like any others instead of being cut as
// a cycle. For work a method hands on that changes what that method watches itself (the values
// a loaded archive gives the live scene its view shows).
int OMrun_when_settled_afresh(OMobj_id obj, int (*fn)(OMobj_id));
// Between OMbegin_afresh and its OMend_afresh, what changes is of nobody's making, as the
// user's, whatever method runs now: it wakes every watcher, those whose runs led to the method
// too, as it would after the method. For the window system's events handled from inside a
// method (its progress checks, a box it waits on): they are the user's or the window's own,
// and would otherwise count as caused by the method and read as a cycle back to what woke it.
// The pairs nest. → 1; OMend_afresh without an open OMbegin_afresh is reported and → 0.
int OMbegin_afresh();
int OMend_afresh();
// Test hook: called before every method run with (method, mask, seq).
void OMset_notify_trace(void (*trace)(OMobj_id method, int mask, int seq));
// Test hook: changes, creations, events and put-off work waiting for the end of a bracket.
int OMnotify_pending();
// Test hook: 1 when the watch index kept piece by piece agrees with one built afresh.
int OMtest_check_index();

// ---- types with method slots ----
//
// OMcreate_type(name, base, private size) makes a type whose objects route reads, writes,
// invocation, deletion, copying and matching through the functions set on its slots. Each
// slot's function has the signature listed; cast it with OMgeneric.

enum : int {
    OM_SLOT_CREATED = 0,    // handler: (OMobj_id obj)
    OM_SLOT_DELETE = 1,     // (OMobj_id obj); handler: object deleted
    OM_SLOT_MATCH = 4,      // (OMobj_id a, OMobj_id b, int mode) → non-zero when matching
    OM_SLOT_RENAME = 9,     // handler: (OMobj_id hndlr, OMobj_id obj, OMobj_name name, int mode)
    OM_SLOT_GET_INT = 15,   // (OMobj_id, int*)
    OM_SLOT_SET_INT = 16,   // (OMobj_id, int value, int unused, int* result)
    OM_SLOT_GET_LONG = 17,  // (OMobj_id, int64_t*)
    OM_SLOT_SET_LONG = 18,  // (OMobj_id, int64_t value, int unused, int* result)
    OM_SLOT_GET_REAL = 19,  // (OMobj_id, double*)
    OM_SLOT_SET_REAL = 20,  // (OMobj_id, double)
    OM_SLOT_GET_STR = 21,   // (OMobj_id, char** text, int size)
    OM_SLOT_SET_STR = 22,   // (OMobj_id, const char* text)
    OM_SLOT_GET_FUNC = 25,  // (OMobj_id, OMgeneric_func*)
    OM_SLOT_SET_FUNC = 26,  // (OMobj_id, OMgeneric_func)
    OM_SLOT_SET_ARRAY = 27,  // handler: (OMobj_id, int type, const void* values, int64_t count)
    // (OMobj_id, int* type (in: wanted, 13 own; out), void** array (an ARR block), int* ndim,
    // int64_t* dims (room for 8), int mode)
    OM_SLOT_GET_ARRAY = 28,
    // A part of the array in one element type: (OMobj_id, int ndim, const int64_t* dims,
    // const int64_t* lower, const int64_t* upper, void* destination) → 1 or a failed status.
    OM_SLOT_GET_SUB_BARRAY = 29,
    OM_SLOT_GET_SUB_SARRAY = 30,
    OM_SLOT_GET_SUB_IARRAY = 31,
    OM_SLOT_GET_SUB_LARRAY = 32,
    OM_SLOT_GET_SUB_RARRAY = 33,
    OM_SLOT_GET_SUB_FARRAY = 34,
    OM_SLOT_ARRAY_DIMS = 43,   // (OMobj_id, int* ndim, int64_t* dims)
    OM_SLOT_SET_OBJ_VAL = 35,  // handler: (OMobj_id obj, OMobj_id value)
    OM_SLOT_DATA_TYPE = 52,    // (OMobj_id, int* type)
    OM_SLOT_SET_PROP = 55,     // handler: (OMobj_id obj, OMobj_name prop, OMobj_id unused)
    OM_SLOT_SET_ATT = 58,      // (OMobj_id, int att, int value, int extra)
    OM_SLOT_SET_REF = 61,      // handler: (OMobj_id obj, OMobj_id target, int flags)
    OM_SLOT_DEL_REF = 62,      // handler: (OMobj_id obj, OMobj_id target)
    OM_SLOT_COPY = 65,         // (OMobj_id from, OMobj_id to, int flags)
    OM_SLOT_INVOKE = 72,       // (OMobj_id obj, OMobj_id unused, int mask) → 1 or -2
    OM_SLOT_VALID = 77,        // (OMobj_id obj, OMobj_id unused, int flags) → 1 valid / 0
    OM_SLOT_PUSH_CTX = 85,     // handler: (OMobj_id ctx, int mode, int mask, int seq, int, int*)
    OM_SLOT_POP_CTX = 86,      // handler: (OMobj_id ctx, int unused, int* result)
    OM_SLOT_INSERT_REF = 102,  // handler: (OMobj_id obj, int64_t index, OMobj_id target, int)
    OM_SLOT_COUNT = 128,
};

// (name, base type, private size) → the type id (0 after a report: empty or taken name, bad
// base). The name becomes a type word of V.
OMtype_id OMcreate_type(const char* name, OMtype_id base, int private_size);
// (slot, type, function) → 1.
int OMset_method(int slot, OMtype_id type, OMgeneric_func fn);
// The base type's function of the slot (the platform's default for groups where it has one).
OMgeneric_func OMget_super_method(int slot, OMtype_id type);
// Copies of objects of the type take no properties / attributes (0).
int OMset_type_copy_props(OMtype_id type, int on);
int OMset_type_copy_atts(OMtype_id type, int on);
int OMset_type_iprop(OMtype_id type, OMobj_name prop, int value);
int OMget_type_iprop(OMtype_id type, OMobj_name prop, int* value);
// The private part of an object of a type made with a private size, or null.
void* OMret_obj_private(OMobj_id id);
// The user type of an object (0 for none).
OMtype_id OMget_obj_user_type(OMobj_id id);
// Platform defaults that overriding slots call first.
int OMgroup_set_obj_att(OMobj_id id, int att, int value, int extra);
int OMgroup_copy_obj(OMobj_id from, OMobj_id to, int flags);
int OMreal_get_int_val(OMobj_id id, int* value);
int OMreal_get_long_val(OMobj_id id, int64_t* value);
int OMlong_get_int_val(OMobj_id id, int* value);
int OMfunc_valid_obj(OMobj_id id, OMobj_id unused, int flags);
int OMptr_match_obj(OMobj_id a, OMobj_id b, int mode);

// ---- global message handlers ----
//
// (handler element, mode, 0): every tree operation anywhere calls the slot function of the
// element's type for it. Mode bits: 1 value changes (16, 18, 20, 22, 27, 35), 2 tree changes
// (0, 1, 9, 55, 61, 62, 65, 102), 4 contexts (85, 86). Before each call the platform sets bit
// 31 of OMstate and makes OM_hndlr_obj the element (as an indirect id); the handler clears the
// bit. Changes a handler makes reach no handler.
int OMadd_global_msg_hndlr(OMobj_id handler, int mode, int flags);
int OMdel_global_msg_hndlr(OMobj_id handler, int mode, int flags);
extern unsigned OMstate;
extern OMobj_id OM_hndlr_obj;

// ---- structure-bound objects ----
//
// A group whose string property "cstruct" names a record type X is bound, when instanced, to a
// record laid out as the descriptor that the registered function "X_Desc__stub" returns. The
// platform keeps the record's described members in step with the sub-objects of the same
// names. Its methods receive the record: update methods (record, uint64_t* change set), with
// bit i set when member i changed since the method's last run; after an update returns, the
// members whose bits are still set and whose record values differ are written back. Removal
// methods receive (record). Private members after the described ones start zeroed.

struct OMcstruct_member {
    const char* name;
    int type;    // 3 int, 4 float, 5 double, 6 64-bit int, 7 pointer, 8 string (char*)
    int count;   // 0 scalar, n an array of n
    int access;  // 3 (read and write)
    int offset;  // byte offset in the record
};
struct OMcstruct_desc {
    int size;     // of the whole record, private members included
    int version;  // 8
    int nmembers;
    const OMcstruct_member* members;
};
// The object bound to a record, or the null id.
OMobj_id OMcstruct_lookup_ptr(const void* record);
// Refreshes the record's members from its object → 1 when the record is live.
int OMcstruct_resolve_ptr(void* record);
// The same for the members changed after seq.
int OMcstruct_resolve_ptr_seqnum(void* record, int seq);
// Writes the members whose bits are set into the object → 1.
int OMcstruct_update_om(void* record, uint64_t change_set);
// The record bound to an object, or null.
void* OMcstruct_ret_ptr(OMobj_id id);
// Inside a global message handler's call: clears the handler bit of OMstate and returns the
// record bound to the handler element's parent (the object that installed the handler); null
// outside a handler call or when the parent has no record.
void* OMhandler_owner_record();
