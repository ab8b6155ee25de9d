// Edit lists applied to graphics objects. A reader creates a name list for its output object;
// every edit list it sends then makes, for each object name that receives geometry, graphics
// objects showing that geometry as fields, and applies the edits addressed to the name
// (transforms, colours, render modes, visibility, parents, ...) to the graphics objects made
// for it. The name list remembers them, so that later lists change them and the reader can
// clear or destroy them. Everything runs on the object manager's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/om/om.h"

struct GEOMobj;
struct GEOMedit_entry;
struct GEOMedit_list;

// Kinds of a name-list entry.
enum : int { GEOM_NAME_NONE = 0, GEOM_NAME_GEOMETRY = 1, GEOM_NAME_CAMERA = 2, GEOM_NAME_LIGHT = 3 };

struct GEOMname_entry {
    std::string name;
    int kind = GEOM_NAME_NONE;
    OMobj_id parent = OMnull_obj;      // graphics object that new objects are attached to
    std::vector<OMobj_id> created;     // graphics objects made for the name, in order
    std::vector<GEOMobj*> geometry;    // geometry of the list being sent (not counted)
};

struct GEOMname_list {
    int key = 0;
    OMobj_id parent = OMnull_obj;  // where graphics objects are created
    OMobj_id output = OMnull_obj;  // the default graphics parent of new entries
    std::vector<std::unique_ptr<GEOMname_entry>> entries;
    // The entries by name (the first of a name), so that a list of many names is found in time
    // proportional to them.
    std::unordered_map<std::string, GEOMname_entry*> by_name;
};

// ---- for readers ----

// A new name list over the named sub-object of parent: its key, or -1 when there is no such
// sub-object.
int GEOMobj_names_create(OMobj_id parent, const char* subobj);
// Forgets every entry (destroying its graphics objects when destroy is not 0) and the list.
int GEOMobj_names_destroy(int key, int destroy);
// Destroys the graphics objects of every entry and forgets the entries.
int GEOMobj_names_clear(int key);
int GEOMsend_edit_list(int key, GEOMedit_list* list);
// One object sent as a list of one geometry entry, named by name, else the object's name, else
// "GEOMobj".
int GEOMsend_obj(int key, GEOMobj* obj, const char* name);

// ---- steps, on the list being sent ----

int GEOMeditlist2obj(GEOMedit_list* list);
void GEOMeditlist2obj_compute(const GEOMedit_entry* edit, GEOMname_entry* entry);
OMobj_id GEOMbuild_obj(OMobj_id parent, GEOMname_entry* entry);
int GEOM_TO_OBJ(const char* name, GEOMname_entry* entry, GEOMobj* obj);
GEOMname_entry* GEOMobj_names_find(const char* name);
GEOMname_entry* GEOMobj_names_find_or_add(const char* name, OMobj_id parent);
GEOMname_list* GEOMobj_names_lookup(int key);
std::string GEOMobj_names_unique_name(const GEOMname_entry* entry);
OMobj_id GEOMobj_names_set_parent(const char* parent, GEOMname_entry* entry);
void GEOMobj_names_add_id(GEOMname_entry* entry, OMobj_id id);
void GEOMobj_names_count_kinds(const GEOMname_entry* entry, int* labels, int* others);
// At most size characters (buf holds size + 1): the name without a leading "%", or "null".
void GEOMcopy_obj_name(const char* name, char* buf, int size);
void GEOMfind_subobj(OMobj_id* result, OMobj_id obj, const char* name);

// ---- edit handlers: 1 when applied ----

int GEOMprocess_edit_xform(OMobj_id obj, int op, int type, const float* data);
int GEOMprocess_edit_color(OMobj_id obj, const float* rgb);
int GEOMprocess_edit_render_mode(OMobj_id obj, const char* mode);
int GEOMprocess_edit_visibility(OMobj_id obj, int value);
int GEOMprocess_edit_visibility_entry(int value, GEOMname_entry* entry);
int GEOMprocess_edit_properties(OMobj_id obj, const float* props);
int GEOMprocess_edit_parent(OMobj_id obj, OMobj_id old_parent, OMobj_id new_parent);
int ACedit_transform_mode(OMobj_id obj, const char* mode);
int GEOMprocess_edit_selection_mode(OMobj_id obj, const char* mode);
int GEOMprocess_edit_window(OMobj_id obj, const float* window);
int GEOMprocess_edit_backface(OMobj_id obj, int value);
int GEOMprocess_edit_subdiv(OMobj_id obj, float value);
