/*
 * Connects the colour-map editor's C++ classes to their objects in the object manager. Each
 * constructor passes an object's id, name, mode and parent to the OMXgroup base and binds its
 * fields to sub-objects by name and type. Nested groups are C++ members built from the enclosing
 * object. The free functions at the end are the entry points: an __inst function makes the C++
 * object, the __stub functions run one method on it, and __free releases it. The class name handed
 * to a stub's OMXrun is the one the class's class_cast answers to, so the two must stay equal.
 */
#include "src/cmap/cmap_classes.h"

#include <cstring>

#include "platform/om/omx_entry.h"

namespace {

// A null name matches nothing; own must be a real string, as it goes to strcmp unchecked.
bool is(const char* name, const char* own) {
    return name && std::strcmp(name, own) == 0;
}

}  // namespace

// Initialises a nested group member: the enclosing object's id, the member's name as text, the
// member mode and the enclosing group as parent. The member must therefore be spelled like its
// sub-object. Calling obj_id here is allowed because the OMXgroup base is complete before the
// members are built. The second argument is not used and is left empty at each call.
#define CMAP_GROUP_MEMBER(name, type) name(OMXgroup::obj_id(1), #name, OMX_MEMBER, static_cast<OMXgroup*>(this))

// ---- member classes ----

modPointEditor_interactor::modPointEditor_interactor(OMX_CTOR_PARAMS)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, "CMAP_EDTR.modPointEditor.interactor"),
      OMX_BIND(x, "int"),
      OMX_BIND(y, "int"),
      OMX_BIND(state, "int") {}
modPointEditor_interactor::~modPointEditor_interactor() = default;
// Hands out this object under its exact class name and nullptr under another. The result is a
// void*, so the caller must turn it back into this very class; the cast to another base could give
// a wrong address.
void* modPointEditor_interactor::class_cast(const char* name) {
    return is(name, "modPointEditor_interactor") ? static_cast<void*>(this) : nullptr;
}

// For nested groups that bind no fields of their own: it defines the constructor and class_cast,
// but no destructor, unlike the classes written out in full. #cls makes the text that class_cast
// compares, so renaming a class here also changes the name it answers to.
#define CMAP_EMPTY_MEMBER_CLASS(cls, path)                                                   \
    cls::cls(OMX_CTOR_PARAMS) : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, path) {} \
    void* cls::class_cast(const char* name) {                                                \
        return is(name, #cls) ? static_cast<void*>(this) : nullptr;                          \
    }
// The first argument is the C++ name with an underscore, the second the object's dotted type path.
// They are separate strings, and class_cast knows only the first.
CMAP_EMPTY_MEMBER_CLASS(modPointEditor_view, "CMAP_EDTR.modPointEditor.view")
CMAP_EMPTY_MEMBER_CLASS(modPointEditor_camera, "CMAP_EDTR.modPointEditor.camera")
CMAP_EMPTY_MEMBER_CLASS(modPointEditor_point_object, "CMAP_EDTR.modPointEditor.point_object")
CMAP_EMPTY_MEMBER_CLASS(modPointEditor_datamap, "CMAP_EDTR.modPointEditor.datamap")
#undef CMAP_EMPTY_MEMBER_CLASS

modHistogram_in_obj::modHistogram_in_obj(OMX_CTOR_PARAMS)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, "CMAP_EDTR.modHistogram.in_obj"),
      OMX_BIND(input, "Node_Data") {}
modHistogram_in_obj::~modHistogram_in_obj() = default;
// Answers to the nested class's own name, not to that of modHistogram, which holds it.
void* modHistogram_in_obj::class_cast(const char* name) {
    return is(name, "modHistogram_in_obj") ? static_cast<void*>(this) : nullptr;
}

// The mesh and node-data parts are built on the member's own object; the shared base is the most
// derived class's to build.
CMAPpoint_mesh::CMAPpoint_mesh(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      FLD_Mesh(omx_id, omx_name, omx_mode, omx_parent, "Mesh"),
      FLD_Node_Data(omx_id, omx_name, omx_mode, omx_parent, "Node_Data"),
      OMX_BIND(nnodes, "long") {}
CMAPpoint_mesh::~CMAPpoint_mesh() = default;
// Asks the mesh part first and the node-data part second, and has no test for its own name. Each
// part is a different base inside the object, so its address has to come from that part's own
// class_cast. A name known to both is answered by the mesh.
void* CMAPpoint_mesh::class_cast(const char* name) {
    if (void* part = FLD_Mesh::class_cast(name)) return part;
    return FLD_Node_Data::class_cast(name);
}

// For the nested point meshes. The path is passed twice: once to OMXgroup, which as the shared
// base is built by the outermost class, and once to CMAPpoint_mesh, whose own initialiser for that
// base is then ignored by the language. class_cast tries the class's name first and then falls
// back to the mesh and node-data parts, so one object can be asked for as any of these.
#define CMAP_POINT_MESH_CLASS(cls, path)                                             \
    cls::cls(OMX_CTOR_PARAMS)                                                   \
        : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, path),                    \
          CMAPpoint_mesh(omx_id, omx_name, omx_mode, omx_parent, path) {}            \
    void* cls::class_cast(const char* name) {                                        \
        return is(name, #cls) ? static_cast<void*>(this) : CMAPpoint_mesh::class_cast(name); \
    }
// The three classes differ only in name and path. The last one's path has "preset_load" where its
// class name has "ColorMap_preset_load".
CMAP_POINT_MESH_CLASS(modMakeDmap_map_field, "CMAP_EDTR.modMakeDmap.map_field")
CMAP_POINT_MESH_CLASS(modSaveLoadColorMap_point_mesh, "CMAP_EDTR.modSaveLoadColorMap.point_mesh")
CMAP_POINT_MESH_CLASS(ColorMap_preset_load_point_mesh, "CMAP_EDTR.preset_load.point_mesh")
#undef CMAP_POINT_MESH_CLASS

// ---- module classes ----

modHSPosConverter::modHSPosConverter(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(calculate_toggle, "string"),
      OMX_BIND(x_position, "double"),
      OMX_BIND(y_position, "double"),
      OMX_BIND(hue, "double"),
      OMX_BIND(saturation, "double") {}
modHSPosConverter::~modHSPosConverter() = default;
// A module answers only to its own class name here; its dotted type path is not accepted.
void* modHSPosConverter::class_cast(const char* name) {
    return is(name, "modHSPosConverter") ? static_cast<void*>(this) : nullptr;
}

// Binds the editor's plain fields and builds its five nested groups: interactor, view, camera,
// point_object and datamap. Fields with nullptr in place of a type name are bound without naming
// one. The members are initialised in the order the class declares them, whatever the order of
// this list, so no initialiser should count on a neighbour listed above it.
modPointEditor::modPointEditor(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(active, "int"),
      OMX_BIND(delete_all, "prim"),
      OMX_BIND(valid_min_x, "double"),
      OMX_BIND(valid_max_x, "double"),
      OMX_BIND(valid_min_y, "double"),
      OMX_BIND(valid_max_y, "double"),
      OMX_BIND(insert_order, "string"),
      OMX_BIND(specified_index, "int"),
      OMX_BIND(no_x_overlap, "int"),
      OMX_BIND(no_y_overlap, "int"),
      OMX_BIND(translation, "string"),
      OMX_BIND(fixed_x_first_point, "int"),
      OMX_BIND(fixed_x_last_point, "int"),
      OMX_BIND(highlight_color, nullptr),
      OMX_BIND(highlight_width, "double"),
      OMX_BIND(draw_mode, "string"),
      CMAP_GROUP_MEMBER(interactor, ),
      CMAP_GROUP_MEMBER(view, ),
      CMAP_GROUP_MEMBER(camera, ),
      CMAP_GROUP_MEMBER(point_object, ),
      OMX_BIND(point_buffer, nullptr),
      OMX_BIND(current_point, nullptr),
      OMX_BIND(current_point_id, "int"),
      OMX_BIND(convert_ratio, "double"),
      OMX_BIND(real_scalar, "double"),
      OMX_BIND(data_min, "double"),
      CMAP_GROUP_MEMBER(datamap, ) {}
modPointEditor::~modPointEditor() = default;
void* modPointEditor::class_cast(const char* name) {
    return is(name, "modPointEditor") ? static_cast<void*>(this) : nullptr;
}

// Node data comes in at two places: in_field is bound directly, while in_obj is a nested group
// that binds an input of its own.
modHistogram::modHistogram(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(in_field, "Node_Data"),
      CMAP_GROUP_MEMBER(in_obj, ),
      OMX_BIND(data_component, "int"),
      OMX_BIND(threshold, "int"),
      OMX_BIND(logmode, "int"),
      OMX_BIND(x_values, nullptr),
      OMX_BIND(hist_values, nullptr),
      OMX_BIND(hist_valid, "int") {}
modHistogram::~modHistogram() = default;
void* modHistogram::class_cast(const char* name) {
    return is(name, "modHistogram") ? static_cast<void*>(this) : nullptr;
}

// Here map_field is a nested group built on this object, while the remaining fields are bound
// singly.
modMakeDmap::modMakeDmap(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(set, "int"),
      OMX_BIND(mode, "int"),
      OMX_BIND(refresh, "int"),
      OMX_BIND(color_model, "int"),
      OMX_BIND(a, "double"),
      OMX_BIND(v2, "double"),
      OMX_BIND(v3, "double"),
      OMX_BIND(v4, "double"),
      OMX_BIND(value, "double"),
      OMX_BIND(delta, "double"),
      OMX_BIND(dataMin, "double"),
      CMAP_GROUP_MEMBER(map_field, ),
      OMX_BIND(curRange, "long"),
      OMX_BIND(regen, "int"),
      OMX_BIND(done, "int") {}
modMakeDmap::~modMakeDmap() = default;
void* modMakeDmap::class_cast(const char* name) {
    return is(name, "modMakeDmap") ? static_cast<void*>(this) : nullptr;
}

// Builds its point_mesh as a nested group with this object as parent, so the mesh has its place
// below the module and not beside it.
modSaveLoadColorMap::modSaveLoadColorMap(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(filename, "string"),
      OMX_BIND(min, "double"),
      OMX_BIND(max, "double"),
      OMX_BIND(regen, "int"),
      OMX_BIND(rescale, "int"),
      OMX_BIND(save_trigger, "int"),
      OMX_BIND(load_trigger, "int"),
      CMAP_GROUP_MEMBER(point_mesh, ) {}
modSaveLoadColorMap::~modSaveLoadColorMap() = default;
void* modSaveLoadColorMap::class_cast(const char* name) {
    return is(name, "modSaveLoadColorMap") ? static_cast<void*>(this) : nullptr;
}

// Has the same member name, point_mesh, as the file module above, but the two belong to different
// parents and so are separate objects.
ColorMap_preset_load::ColorMap_preset_load(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      CMAP_GROUP_MEMBER(point_mesh, ),
      OMX_BIND(preset, nullptr) {}
ColorMap_preset_load::~ColorMap_preset_load() = default;
void* ColorMap_preset_load::class_cast(const char* name) {
    return is(name, "ColorMap_preset_load") ? static_cast<void*>(this) : nullptr;
}

#undef CMAP_GROUP_MEMBER

// ---- registered functions ----

OMXgroup* modHSPosConverter__inst(OMobj_id id) {
    // Makes the C++ side for an existing object id. The type path given here becomes the
    // constructor's omx_type_path, so it has to name the type as the object definitions do.
    return OMXmake<modHSPosConverter>(id, "CMAP_EDTR.modHSPosConverter");
}
// Takes the base pointer that the matching __inst returned; the same form serves every module, as
// OMXrelease needs only the OMXgroup.
void modHSPosConverter__free(OMXgroup* group) {
    OMXrelease(group);
}
// The method is fixed at compile time as a template argument, and the string is the name for
// class_cast. A misspelt string still compiles, but class_cast would answer it with nullptr.
int modHSPosConverter__update__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modHSPosConverter, &modHSPosConverter::update>(group, "modHSPosConverter", event_mask, seq);
}

OMXgroup* modPointEditor__inst(OMobj_id id) {
    return OMXmake<modPointEditor>(id, "CMAP_EDTR.modPointEditor");
}
void modPointEditor__free(OMXgroup* group) {
    OMXrelease(group);
}
// The editor has four stubs that differ only in the method they name. Exchanging two of these
// methods would still compile, so when one is added or changed the function name and the method
// pointer have to be compared by eye.
int modPointEditor__create_buffer__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modPointEditor, &modPointEditor::create_buffer>(group, "modPointEditor", event_mask, seq);
}
int modPointEditor__delete_buffer__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modPointEditor, &modPointEditor::delete_buffer>(group, "modPointEditor", event_mask, seq);
}
int modPointEditor__clear_buffer__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modPointEditor, &modPointEditor::clear_buffer>(group, "modPointEditor", event_mask, seq);
}
int modPointEditor__update__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modPointEditor, &modPointEditor::update>(group, "modPointEditor", event_mask, seq);
}

OMXgroup* modHistogram__inst(OMobj_id id) {
    return OMXmake<modHistogram>(id, "CMAP_EDTR.modHistogram");
}
void modHistogram__free(OMXgroup* group) {
    OMXrelease(group);
}
// The part between the double underscores is the method's name, here with its capital letters
// kept.
int modHistogram__ComputeHistogram__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modHistogram, &modHistogram::ComputeHistogram>(group, "modHistogram", event_mask, seq);
}

OMXgroup* modMakeDmap__inst(OMobj_id id) {
    return OMXmake<modMakeDmap>(id, "CMAP_EDTR.modMakeDmap");
}
void modMakeDmap__free(OMXgroup* group) {
    OMXrelease(group);
}
// init and update are separate entry points on the same C++ object, so what init leaves in its
// members is there when update runs.
int modMakeDmap__init__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modMakeDmap, &modMakeDmap::init>(group, "modMakeDmap", event_mask, seq);
}
int modMakeDmap__update__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modMakeDmap, &modMakeDmap::update>(group, "modMakeDmap", event_mask, seq);
}

OMXgroup* modSaveLoadColorMap__inst(OMobj_id id) {
    return OMXmake<modSaveLoadColorMap>(id, "CMAP_EDTR.modSaveLoadColorMap");
}
void modSaveLoadColorMap__free(OMXgroup* group) {
    OMXrelease(group);
}
// save and load share one object and its bound fields, including filename and point_mesh.
int modSaveLoadColorMap__save__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modSaveLoadColorMap, &modSaveLoadColorMap::save>(group, "modSaveLoadColorMap", event_mask, seq);
}
int modSaveLoadColorMap__load__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<modSaveLoadColorMap, &modSaveLoadColorMap::load>(group, "modSaveLoadColorMap", event_mask, seq);
}

OMXgroup* ColorMap_preset_load__inst(OMobj_id id) {
    // The one module whose type path does not end in its class name: the path says "preset_load",
    // while the class and the string in the stub below say "ColorMap_preset_load". Making them
    // alike would break one of the two lookups.
    return OMXmake<ColorMap_preset_load>(id, "CMAP_EDTR.preset_load");
}
void ColorMap_preset_load__free(OMXgroup* group) {
    OMXrelease(group);
}
int ColorMap_preset_load__load__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<ColorMap_preset_load, &ColorMap_preset_load::load>(group, "ColorMap_preset_load", event_mask, seq);
}
