// The registry of entry points by name: methods, class stubs, renderer operations, kernel slots
// and the other functions that object definitions name are registered at start-up and looked
// up by name. Guarded by a mutex.
//
// Every entry is {name, function, family}. The family tags the slot the function serves, and
// with it the signature it is called through. Two typed layers register and look up through
// the family, so that a name bound to a function of the wrong family is reported (once per
// name) and gives null instead of being called through the wrong signature:
//   - OMfunc_family_of maps a function type to its family (OMadd_typed_func,
//     OMname_to_typed_func), for slots whose function types differ;
//   - OMfunc_slot names a slot by its function type and its family (OMadd_slot_func,
//     OMname_to_slot_func), for slots that share a function type, such as a shape function and
//     its derivative.
// Plain OMadd_named_func(s) registrations carry no family and match any.
#pragma once

// The stored form of every function pointer; cast back to the real type before calling.
using OMgeneric_func = void (*)();

template <typename R, typename... A>
inline OMgeneric_func OMgeneric(R (*fn)(A...)) {
    return reinterpret_cast<OMgeneric_func>(fn);
}

enum OMfunc_family : int {
    OM_FUNC_UNTYPED = 0,       // registered without a signature; matches every family
    OM_FUNC_METHOD = 1,        // int (OMobj_id, int event_mask, int seq)
    OM_FUNC_STUB = 2,          // int (OMXgroup*, int event_mask, int seq)
    OM_FUNC_INST = 3,          // OMXgroup* (OMobj_id)
    OM_FUNC_FREE = 4,          // void (OMXgroup*)
    OM_FUNC_RENDER_OP = 5,     // renderer operations on views, states and geometry records
    OM_FUNC_DATAMAP = 6,       // datamap callbacks
    OM_FUNC_SCENE_WRITER = 7,  // scene-writer functions

    // Kernel slots (platform/fld/mesh_info.h): one family per slot of mesh_methods, in slot
    // order ...
    OM_FUNC_MESH_INTERP_INIT = 8,
    OM_FUNC_MESH_FIND_CELL,
    OM_FUNC_MESH_INTERP_CELL,
    OM_FUNC_MESH_INTERP_DATA,
    OM_FUNC_MESH_CELL_EXTENT,
    OM_FUNC_MESH_COORD_LIST,
    OM_FUNC_MESH_DATA_LIST,
    OM_FUNC_MESH_ISOSURF,
    OM_FUNC_MESH_ISOLINE,
    OM_FUNC_MESH_CUT,
    OM_FUNC_MESH_EVAL_COORD,
    OM_FUNC_MESH_GLYPH,
    OM_FUNC_MESH_THRESH_NULL,
    OM_FUNC_MESH_RSLICE,
    OM_FUNC_MESH_GRAD,
    OM_FUNC_MESH_CURL,
    OM_FUNC_MESH_DIV,
    OM_FUNC_MESH_DERIV3D,
    OM_FUNC_MESH_DERIV2D,
    OM_FUNC_MESH_CONTOUR,
    OM_FUNC_MESH_CELL_TO_NODE,
    // ... and one per named slot of a cell set's method block, in slot order.
    OM_FUNC_CELL_SHAPE_FUNC,
    OM_FUNC_CELL_SHAPE_DERIV,
    OM_FUNC_CELL_REV_PAR,
    OM_FUNC_CELL_SLICE_CELL,
    OM_FUNC_CELL_CUT_CELL,
    OM_FUNC_CELL_ISOLINE,
    OM_FUNC_CELL_VOL_INTEGR,
    OM_FUNC_CELL_CONTOUR_CELL,
    OM_FUNC_CELL_TESSELATE,

    // Renderer operations bound into a view (src/gd/scene/gd_render_ops.h), one family per function
    // type, so that a view's sub-element naming an operation of another type is refused.
    OM_FUNC_RENDER_VIEW,            // int (GDview*)
    OM_FUNC_RENDER_VIEW_IMAGE,      // int (GDview*, GDimage*)
    OM_FUNC_RENDER_STATE_INT,       // int (GDview*, int)
    OM_FUNC_RENDER_STATE_FLOAT,     // int (GDview*, float)
    OM_FUNC_RENDER_STATE_FLOATS,    // int (GDview*, const float*)
    OM_FUNC_RENDER_STATE_INTS,      // int (GDview*, const int*)
    OM_FUNC_RENDER_STATE_TEXT,      // int (GDview*, const char*)
    OM_FUNC_RENDER_STATE_ID,        // int (GDview*, OMobj_id)
    OM_FUNC_RENDER_STATE_CAMERA,    // int (GDview*, GDcamera*)
    OM_FUNC_RENDER_STATE_TEXTURE,   // int (GDview*, GDtexture*, const float*)
    OM_FUNC_RENDER_STATE_VIEWPORT,  // int (GDview*, const float*, int)
    OM_FUNC_RENDER_STATE_ANCHOR,    // int (GDview*, const char*, const char*)
    OM_FUNC_RENDER_STATE_STEREO,    // int (GDview*, float, float)
    OM_FUNC_RENDER_PRIM,            // int (GDgeom*, GDstate*)
    OM_FUNC_RENDER_GEOM_FREE,       // void (GDgeom*)
    OM_FUNC_RENDER_GEOM_BUILD,      // int (GDobject*, GDgeom*, GDstate*)
    OM_FUNC_RENDER_GEOM_FORMAT,     // int (GDstate*, int*, int*, int*, int*)
    OM_FUNC_RENDER_OUTPUT_WRITE,    // int (const int64_t*, const uint8_t*, const void*, GDoutput*)

    // The function values of a datamap's models (src/dmap/dmap.h), so that a model naming a
    // function of another kind is refused instead of called.
    OM_FUNC_DMAP_INTERPOLATE,  // a range model's "interpolate"
    OM_FUNC_DMAP_CONVERT,      // a colour model's "convertToRGB" and "convertFromRGB"

    OM_FUNC_FAMILY_COUNT
};

// Text of a family for messages and listings ("untyped", "method", ...).
const char* OMfunc_family_name(int family);

struct OMnamed_func {
    OMgeneric_func func;
    const char* name;
};

// Registers fn under name → 1 (0 after reporting a null function or an empty name). A name
// registered again is bound to the last function given; the same function again is a no-op.
int OMadd_named_func(OMgeneric_func fn, const char* name);
template <typename R, typename... A>
int OMadd_named_func(R (*fn)(A...), const char* name) {
    return OMadd_named_func(OMgeneric(fn), name);
}
// Registers a table → 1 when every entry was registered, else 0.
int OMadd_named_funcs(const OMnamed_func* table, int count);

// With a family: a name re-registered under another family is reported once and rebound.
int OMadd_named_func_family(OMgeneric_func fn, const char* name, int family);
int OMadd_named_funcs_family(const OMnamed_func* table, int count, int family);

// The function bound to name, or null.
OMgeneric_func OMname_to_func(const char* name);
// The same, for a slot of the given family: a name bound in another family is reported (once
// per name) and gives null.
OMgeneric_func OMname_to_func_family(const char* name, int family);
// The name a function was first registered under, or null.
const char* OMfunc_to_name(OMgeneric_func fn);
template <typename R, typename... A>
const char* OMfunc_to_name(R (*fn)(A...)) {
    return OMfunc_to_name(OMgeneric(fn));
}

// The typed layer: specialise OMfunc_family_of for each slot's function type, e.g.
//     template <> struct OMfunc_family_of<OMmethod_func> { static constexpr int value =
//     OM_FUNC_METHOD; };
template <typename Fn>
struct OMfunc_family_of;

template <typename Fn>
int OMadd_typed_func(Fn fn, const char* name) {
    return OMadd_named_func_family(OMgeneric(fn), name, OMfunc_family_of<Fn>::value);
}

template <typename Fn>
Fn OMname_to_typed_func(const char* name) {
    return reinterpret_cast<Fn>(OMname_to_func_family(name, OMfunc_family_of<Fn>::value));
}

// A slot: the type of the functions it holds and the family they are registered in. The only
// cast back from the stored form is the one below, made for the family the function was
// registered in, and so always to the type it was registered with.
template <typename Fn, int Family>
struct OMfunc_slot {
    using type = Fn;
    static constexpr int family = Family;
};

template <typename Slot>
int OMadd_slot_func(typename Slot::type fn, const char* name) {
    return OMadd_named_func_family(OMgeneric(fn), name, Slot::family);
}

template <typename Slot>
typename Slot::type OMname_to_slot_func(const char* name) {
    return reinterpret_cast<typename Slot::type>(OMname_to_func_family(name, Slot::family));
}

// A table of functions for slots, each entry made with OMslot_entry<Slot> so that its function
// has the slot's type.
struct OMslot_func {
    OMgeneric_func func;
    const char* name;
    int family;
};

template <typename Slot>
OMslot_func OMslot_entry(typename Slot::type fn, const char* name) {
    return {OMgeneric(fn), name, Slot::family};
}

// Registers every entry in its family → 1 when every entry was registered, else 0.
int OMadd_slot_funcs(const OMslot_func* table, int count);

// ---- test hooks ----

// Visits every binding in name order.
void OMlist_named_funcs(void (*visit)(void* arg, const char* name, int family), void* arg);
// Forgets every binding.
void OMclear_named_funcs();
