// Edit lists applied to graphics objects through name lists.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_object.h"
#include "src/geom/geom_edit.h"
#include "src/geom/geom_editobj.h"
#include "src/geom/geom_field.h"
#include "src/geom/geom_obj.h"

namespace {

// Newest first.
std::list<std::unique_ptr<GEOMname_list>> g_lists;
// Keys count up from 0 and are not given out again when a list is destroyed, so an old key finds
// nothing instead of a newer list. -1 is left free as the failure result.
int g_next_key = 0;
// Set only while GEOMsend_edit_list runs. The routines that look up or add names work on this list
// and find nothing when there is none.
GEOMname_list* g_current = nullptr;

// The name an edit addresses: without a leading "%", "null" when missing, at most 256
// characters.
std::string edit_name(const char* name) {
    // One byte more than the limit passed, since GEOMcopy_obj_name writes up to size characters
    // and then the terminator.
    char buf[257];
    GEOMcopy_obj_name(name, buf, 256);
    return buf;
}

// A missing parent gives a missing child, so lookups can be chained, as in sub(sub(a, "x"), "y"),
// with one test at the end.
OMobj_id sub(OMobj_id parent, const char* name) {
    if (OMis_null_obj(parent)) return OMnull_obj;
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

// Unlike sub, this follows the reference held under the name to the object it points at, which may
// live elsewhere. Any result but 1 is turned into the null object, so callers have one thing to
// test.
OMobj_id refer(OMobj_id obj, const char* name) {
    OMobj_id out = OMnull_obj;
    if (GDget_refer_db(obj, name, &out) != 1) return OMnull_obj;
    return out;
}

// The geometry pointers are borrowed from an edit list and are just dropped. The created objects
// are destroyed only on request; otherwise they live on in the scene without being tracked.
void clear_entry(GEOMname_entry* e, bool destroy) {
    if (destroy)
        for (const OMobj_id& id : e->created) OMuser_destroy_obj(id);
    e->created.clear();
    e->geometry.clear();
}

// by_name holds plain pointers to what entries owns, so the two have to be emptied together.
void clear_list(GEOMname_list* l, bool destroy) {
    for (auto& e : l->entries) clear_entry(e.get(), destroy);
    l->entries.clear();
    l->by_name.clear();
}

struct Mode {
    const char* text;
    int points, lines, surf;
};
// The numbers are handed to the points, lines and surface setters in that order. The texts are
// compared whole, so the order of the rows does not matter: "outline_flat" sets 1, 2 and 3 and
// cannot be mistaken for "flat".
constexpr Mode kModes[] = {
    {"lines", 1, 2, 1},           {"gouraud", 1, 1, 4},       {"phong", 1, 1, 4},
    {"inherit", 0, 0, 0},         {"flat", 1, 1, 3},          {"smooth_lines", 1, 2, 1},
    {"no_light", 1, 1, 2},        {"points", 2, 1, 1},        {"outline_gouraud", 1, 2, 4},
    {"outline_flat", 1, 2, 3},    {"outline_nolight", 1, 2, 2},
};

// Edit texts come from files: they are read up to their terminating 0 within the size given.
std::string payload_text(const GEOMedit_entry* d) {
    // The reader keeps the terminator in the size, so an 8-byte payload that begins with "flat"
    // and a zero gives the four letters. Without a zero in range the text ends at the size.
    if (!d->data || d->size <= 0) return "";
    const char* p = static_cast<const char*>(d->data);
    return std::string(p, strnlen(p, size_t(d->size)));
}

// A payload of at least n floats, or none.
const float* floats(const GEOMedit_entry* d, int n) {
    if (!d->data) return nullptr;
    // Three floats need 12 bytes, so a recorded size of 8 gives none and the edit is passed over.
    if (d->size != 0 && d->size < int32_t(n * sizeof(float))) return nullptr;
    return static_cast<const float*>(d->data);
}

}  // namespace

// ---- name lists ----

void GEOMcopy_obj_name(const char* name, char* buf, int size) {
    // The buffer must have room for size + 1 bytes: callers pass 256 with an array of 257. Only
    // one leading "%" is dropped, so "%cube" becomes "cube" and "%%cube" becomes "%cube". Longer
    // names are cut, which can make two of them equal.
    if (!buf || size <= 0) return;
    if (!name) name = "null";
    if (name[0] == '%') ++name;
    std::snprintf(buf, size_t(size) + 1, "%s", name);
}

void GEOMfind_subobj(OMobj_id* result, OMobj_id obj, const char* name) {
    if (result) *result = name ? sub(obj, name) : OMnull_obj;
}

int GEOMobj_names_create(OMobj_id parent, const char* subobj) {
    if (!subobj) return -1;
    // The output object has to exist already. It becomes the first parent of new entries, while
    // the graphics objects themselves are made inside parent.
    const OMobj_id out = sub(parent, subobj);
    if (OMis_null_obj(out)) return -1;
    auto l = std::make_unique<GEOMname_list>();
    l->key = g_next_key++;
    l->parent = parent;
    l->output = out;
    l->entries.reserve(16);
    // Copied out before the move below, after which l no longer points to the list.
    const int key = l->key;
    g_lists.push_front(std::move(l));
    return key;
}

GEOMname_list* GEOMobj_names_lookup(int key) {
    for (auto& l : g_lists)
        if (l->key == key) return l.get();
    return nullptr;
}

int GEOMobj_names_destroy(int key, int destroy) {
    for (auto it = g_lists.begin(); it != g_lists.end(); ++it)
        if ((*it)->key == key) {
            clear_list(it->get(), destroy != 0);
            // Cleared before the erase so that no later lookup goes through a pointer to the
            // released list.
            if (g_current == it->get()) g_current = nullptr;
            g_lists.erase(it);
            return 1;
        }
    return 0;
}

int GEOMobj_names_clear(int key) {
    GEOMname_list* l = GEOMobj_names_lookup(key);
    if (!l) return 0;
    // Destroys the created objects too, but the list keeps its key and can be sent to again.
    clear_list(l, true);
    return 1;
}

GEOMname_entry* GEOMobj_names_find(const char* name) {
    if (!g_current || !name) return nullptr;
    const auto found = g_current->by_name.find(name);
    return found == g_current->by_name.end() ? nullptr : found->second;
}

GEOMname_entry* GEOMobj_names_find_or_add(const char* name, OMobj_id parent) {
    if (!g_current) return nullptr;
    // The parent given matters only for a new entry. An existing one keeps its own, which a parent
    // edit may have changed since.
    if (GEOMname_entry* e = GEOMobj_names_find(name)) return e;
    auto e = std::make_unique<GEOMname_entry>();
    e->name = name ? name : "null";
    e->parent = parent;
    // Entered in the index before the move, while e still owns the entry. The pointer stays good
    // as the vector grows, because the vector moves the owning pointers and not the entries.
    g_current->by_name.emplace(e->name, e.get());
    g_current->entries.push_back(std::move(e));
    return g_current->entries.back().get();
}

std::string GEOMobj_names_unique_name(const GEOMname_entry* entry) {
    // The first object of a name takes the name itself. With one object made, "cube" gives
    // "cube#1"; if another entry is called that, it becomes "cube#1#1". The number comes from
    // created, so the name has to be asked for before the new object is added.
    if (entry->created.empty()) return entry->name;
    std::string n = entry->name + "#" + std::to_string(entry->created.size());
    // Extended again while another entry of the list already has that name.
    while (GEOMobj_names_find(n.c_str())) n += "#" + std::to_string(entry->created.size());
    return n;
}

OMobj_id GEOMobj_names_set_parent(const char* parent, GEOMname_entry* entry) {
    char buf[129];
    GEOMcopy_obj_name(parent, buf, 128);
    const OMobj_id previous = entry->parent;
    const GEOMname_entry* p = GEOMobj_names_find(buf);
    // The new parent is the first object built for that name. A name that is unknown or has no
    // objects yet leaves the parent as it was. The old parent is returned so that the caller can
    // tell whether anything changed and where to detach from.
    if (p && !p->created.empty()) entry->parent = p->created.front();
    return previous;
}

void GEOMobj_names_add_id(GEOMname_entry* entry, OMobj_id id) { entry->created.push_back(id); }

void GEOMobj_names_count_kinds(const GEOMname_entry* entry, int* labels, int* others) {
    int l = 0, o = 0;
    for (const GEOMobj* g : entry->geometry) (g && g->type == GEOM_LABEL ? l : o)++;
    if (labels) *labels = l;
    if (others) *others = o;
}

int GEOM_TO_OBJ(const char* name, GEOMname_entry* entry, GEOMobj* obj) {
    if (!entry) {
        ERRerror("GEOM_TO_OBJ", 1, ERR_ERROR, "can't find object %s in name_list", name ? name : "null");
        return 0;
    }
    if (!obj) {
        ERRerror("GEOM_TO_OBJ", 0, ERR_ERROR, "can't find GEOMobj in edit_list");
        return 0;
    }
    // An entry is either a camera, a light or geometry; refusing here keeps an edit from turning
    // one of the first two into the third.
    if (entry->kind == GEOM_NAME_CAMERA || entry->kind == GEOM_NAME_LIGHT) {
        ERRerror("GEOM_TO_OBJ", 0, ERR_ERROR, "can't add Geometry to camera or light entry");
        return 0;
    }
    entry->kind = GEOM_NAME_GEOMETRY;
    // No reference is taken, so the edit list has to stay alive until the fields have been built
    // from these pointers.
    entry->geometry.push_back(obj);
    return 1;
}

namespace {

// Whether the "objects" list of parent holds child.
bool listed_under(OMobj_id parent, OMobj_id child) {
    std::vector<OMobj_id> elems;
    // The elements of the list are ids of their own, so each is resolved to the object it refers
    // to before the comparison with child.
    if (OMget_array_vals(sub(parent, "objects"), &elems) != 1) return false;
    for (const OMobj_id& e : elems) {
        OMobj_id c = OMnull_obj;
        if (OMget_obj_val(e, &c) == 1 && c == child) return true;
    }
    return false;
}

}  // namespace

OMobj_id GEOMbuild_obj(OMobj_id parent, GEOMname_entry* entry) {
    // Taken before the object is added to the entry below, since the suffix depends on how many
    // there are.
    const std::string unique = GEOMobj_names_unique_name(entry);
    char valid[257];
    // The object manager may not accept the edit's name as an identifier. The valid form names the
    // instance, while the unique text itself is stored in its "name" member further down.
    if (!OMret_valid_obj_name(unique.c_str(), valid, sizeof valid))
        std::snprintf(valid, sizeof valid, "%s", "GEOMobj");
    // A session read back declares the objects a reader made of its file, with the settings
    // the user gave them: the first build of the name takes such an object over rather than
    // failing beside it.
    OMobj_id obj = OMnull_obj;
    // Only the first build of a name looks for an existing object; later ones carry a suffix and
    // are made new. Having an "input" member is what marks the object found as one that can show a
    // field.
    const OMobj_id there = entry->created.empty() ? sub(parent, valid) : OMnull_obj;
    const bool taken_over = !OMis_null_obj(there) && !OMis_null_obj(sub(there, "input"));
    if (taken_over)
        obj = there;
    else
        obj = GDcreate_instance(parent, "GDM.DefaultObject", valid);
    if (OMis_null_obj(obj)) {
        ERRerror("GEOMbuild_obj", 0, ERR_ERROR, "Unable to create object of type GDM.DefaultObject");
        return OMnull_obj;
    }
    const OMobj_id name = sub(obj, "name");
    if (!OMis_null_obj(name)) OMset_str_val(name, unique.c_str());
    GEOMobj_names_add_id(entry, obj);
    OMset_obj_att(obj, OM_att_nosave, 1);
    OMset_obj_iprop(obj, OMstr_to_name("NEportLevels"), 0);
    // An object the session listed already is attached by the list itself.
    if (!taken_over || !listed_under(entry->parent, obj))
        GDobject_attach_object(entry->parent, obj, 1);
    struct Part {
        const char* templ;
        const char* name;
        int (*attach)(OMobj_id, OMobj_id, int);
    };
    // Each row gives the template to create from, the member name under which it is looked for or
    // made, and the routine that attaches it to the graphics object.
    static const Part kParts[] = {{"DefaultProps", "Props", GDobject_attach_props},
                                  {"DefaultModes", "Modes", GDobject_attach_modes},
                                  {"DefaultPickInfo", "PickInfo", GDobject_attach_pick_info},
                                  {"GDM.DefaultTexture", "Texture", GDobject_attach_texture}};
    for (const Part& p : kParts) {
        // The graphics object may carry one of these already (its own pick information): that
        // one is attached rather than a second made beside it.
        OMobj_id a = sub(obj, p.name);
        if (OMis_null_obj(a)) a = GDcreate_instance(obj, p.templ, p.name);
        if (OMis_null_obj(a)) {
            ERRerror("GEOMbuild_obj", 1, ERR_ERROR, "Unable to create object of type %s", p.templ);
            // A part that cannot be made is skipped and the object is still returned, so the
            // handlers test for missing properties or modes themselves.
            continue;
        }
        p.attach(obj, a, 1);
    }
    return obj;
}

int GEOMsend_edit_list(int key, GEOMedit_list* list) {
    if (!list) return 0;
    GEOMname_list* l = GEOMobj_names_lookup(key);
    if (!l) return 0;
    // Current only for the length of the call. A send started from inside another would leave none
    // current when it returns, so the calls must not be nested.
    g_current = l;
    const int r = GEOMeditlist2obj(list);
    g_current = nullptr;
    return r;
}

int GEOMsend_obj(int key, GEOMobj* obj, const char* name) {
    if (!obj || !GEOMobj_names_lookup(key)) return 0;
    GEOMedit_list* list = GEOMinit_edit_list(nullptr);
    // The name falls back in steps: the one given, then the object's own, then "GEOMobj". The
    // temporary list shares the object, and releasing the list gives back only that share, so the
    // caller still has its own.
    GEOMedit_geometry(list, name ? name : obj->name ? obj->name : "GEOMobj", obj);
    const int r = GEOMsend_edit_list(key, list);
    GEOMdestroy_edit_list(list);
    return r;
}

int GEOMeditlist2obj(GEOMedit_list* list) {
    GEOMname_list* r = g_current;
    if (!r || !list) return 0;
    // Pointers from an earlier send may belong to a list that is gone. Only the geometry is
    // dropped: the created objects stay, so sending "cube" again builds "cube#1" beside the first.
    for (auto& e : r->entries) e->geometry.clear();
    for (const GEOMedit_entry* d = list->first; d; d = d->next) {
        // The first pass only collects geometry by name, so several geometry edits for one name
        // end up together in one field instead of one object each.
        if (d->type != GEOM_EDIT_GEOMETRY) continue;
        const std::string name = edit_name(d->name);
        GEOMname_entry* e = GEOMobj_names_find_or_add(name.c_str(), r->output);
        GEOM_TO_OBJ(name.c_str(), e, static_cast<GEOMobj*>(d->data));
    }
    // Entries are not added below, so the loop may hold on to them.
    for (auto& up : r->entries) {
        GEOMname_entry* e = up.get();
        if (e->kind != GEOM_NAME_GEOMETRY || e->geometry.empty()) continue;
        int labels = 0, others = 0;
        GEOMobj_names_count_kinds(e, &labels, &others);
        std::vector<GEOMobj*> lab, oth;
        for (GEOMobj* g : e->geometry) (g->type == GEOM_LABEL ? lab : oth).push_back(g);
        // Labels need a field of a different form, so a name with both kinds gets two objects. On
        // a first send the labels take "cube" and the rest "cube#1".
        if (labels > 0) {
            const OMobj_id obj = GEOMbuild_obj(r->parent, e);
            if (!OMis_null_obj(obj)) {
                const OMobj_id f = GEOMbuild_label_field(obj, "LabelField", labels, lab.data());
                if (!OMis_null_obj(f)) GDset_refer_db(obj, "input", f);
            }
        }
        if (others > 0) {
            const OMobj_id obj = GEOMbuild_obj(r->parent, e);
            if (!OMis_null_obj(obj)) {
                const OMobj_id f = GEOMbuild_field(obj, "Field", others, oth.data());
                if (!OMis_null_obj(f)) {
                    GDset_refer_db(obj, "input", f);
                    // The graphics object is pointed at the field's own transform, so the two
                    // share one. The transform edits below reach it through the object's "xform"
                    // member.
                    const OMobj_id x = sub(f, "xform");
                    if (!OMis_null_obj(x)) GDset_refer_db(obj, "xform", x);
                }
            }
        }
    }
    // The other edits wait until everything is built, so a colour listed before its geometry still
    // takes effect. They run in list order, and names without an entry are passed over.
    for (const GEOMedit_entry* d = list->first; d; d = d->next) {
        const std::string name = edit_name(d->name);
        if (GEOMname_entry* e = GEOMobj_names_find(name.c_str())) GEOMeditlist2obj_compute(d, e);
    }
    return 1;
}

void GEOMeditlist2obj_compute(const GEOMedit_entry* d, GEOMname_entry* e) {
    if (!d || !e) return;
    const int k = d->type;
    OMobj_id previous = e->parent;
    // Done once per entry, ahead of the loop, because the parent belongs to the entry and all its
    // objects must move from the same old parent to the same new one.
    if (k == GEOM_EDIT_PARENT) previous = GEOMobj_names_set_parent(payload_text(d).c_str(), e);
    // A visibility of -1 destroys the objects as they are walked; walk a copy.
    const std::vector<OMobj_id> created = e->created;
    for (const OMobj_id& o : created) {
        switch (k) {
            case GEOM_EDIT_GEOMETRY: break;
            case GEOM_EDIT_SET_MATRIX:
            case GEOM_EDIT_CONCAT_MATRIX:
            case GEOM_EDIT_CENTER:
            case GEOM_EDIT_POSITION: {
                const OMobj_id x = sub(o, "xform");
                // A centre or position needs 3 floats and a matrix 16, which is 12 or 64 bytes
                // when a size is recorded.
                const float* p = floats(d, k == GEOM_EDIT_CENTER || k == GEOM_EDIT_POSITION ? 3 : 16);
                if (e->kind != GEOM_NAME_GEOMETRY || OMis_null_obj(x) || !p) break;
                if (k == GEOM_EDIT_SET_MATRIX) GDxform_set_matrix(x, p);
                if (k == GEOM_EDIT_CONCAT_MATRIX) GDxform_concat_matrix(x, p);
                if (k == GEOM_EDIT_CENTER) GDxform_set_center(x, p);
                if (k == GEOM_EDIT_POSITION) GDxform_set_xlate(x, p);
                break;
            }
            case GEOM_EDIT_COLOR:
                if (const float* p = floats(d, 3)) GEOMprocess_edit_color(o, p);
                break;
            case GEOM_EDIT_RENDER_MODE: GEOMprocess_edit_render_mode(o, payload_text(d).c_str()); break;
            case GEOM_EDIT_VISIBILITY:
                if (d->data) GEOMprocess_edit_visibility(o, *static_cast<const int32_t*>(d->data));
                break;
            case GEOM_EDIT_PROPERTIES:
                if (const float* p = floats(d, 8)) GEOMprocess_edit_properties(o, p);
                break;
            case GEOM_EDIT_PARENT:
                // A parent that was not found leaves the entry's parent equal to previous, so
                // nothing is moved.
                if (!OMis_null_obj(e->parent) && !(e->parent == previous))
                    GEOMprocess_edit_parent(o, previous, e->parent);
                break;
            case GEOM_EDIT_TRANSFORM_MODE: ACedit_transform_mode(o, payload_text(d).c_str()); break;
            case GEOM_EDIT_SELECTION_MODE:
                GEOMprocess_edit_selection_mode(o, payload_text(d).c_str());
                break;
            case GEOM_EDIT_WINDOW:
                if (const float* p = floats(d, 6)) GEOMprocess_edit_window(o, p);
                break;
            case GEOM_EDIT_BACKFACE:
                if (d->data) GEOMprocess_edit_backface(o, *static_cast<const int32_t*>(d->data));
                break;
            case GEOM_EDIT_SUBDIVISION:
                if (const float* p = floats(d, 1)) GEOMprocess_edit_subdiv(o, *p);
                break;
            default:
                // Kinds inside the table that have no case above, such as lights and clip planes,
                // are named in the message; others are shown by number. The message comes once per
                // object, so an entry without objects stays silent.
                if (k < 0 || k >= GEOM_EDIT_KINDS)
                    ERRprint(2, "Warning - unrecognised edit item %d\n", k);
                else
                    ERRprint(2, "[GEOMeditlist2obj_compute]: not implemented \"%s\"\n",
                             GEOMedit_type_name(k));
                break;
        }
    }
    // After the objects are gone their ids must leave the entry too, or the next edit of this name
    // would be applied to them. This waits until the loop has dealt with every object.
    if (k == GEOM_EDIT_VISIBILITY && d->data && *static_cast<const int32_t*>(d->data) == -1)
        GEOMprocess_edit_visibility_entry(-1, e);
}

// ---- handlers ----

int GEOMprocess_edit_xform(OMobj_id obj, int op, int type, const float* data) {
    if (type == GEOM_EDIT_GEOMETRY) return 0;
    // Only this kind does any work; op then selects which part of the transform is set. Geometry
    // returns 0 and the remaining kinds return 1 without touching the object.
    if (type != GEOM_EDIT_SET_MATRIX) return 1;
    const OMobj_id x = sub(obj, "xform");
    if (OMis_null_obj(x) || !data) return 0;
    switch (op) {
        case 0: return GDxform_set_matrix(x, data) == 1;
        case 1: return GDxform_concat_matrix(x, data) == 1;
        case 2: return GDxform_set_center(x, data) == 1;
        case 3: return GDxform_set_xlate(x, data) == 1;
        default: return 0;
    }
}

int GEOMprocess_edit_color(OMobj_id obj, const float* rgb) {
    const OMobj_id props = refer(obj, "props");
    if (OMis_null_obj(props)) {
        ERRprint(2, "[GEOMprocess_edit_color]: Can't get properties\n");
        return 0;
    }
    return GDprops_set_color(props, rgb) == 1;
}

int GEOMprocess_edit_render_mode(OMobj_id obj, const char* mode) {
    const OMobj_id modes = refer(obj, "modes");
    if (OMis_null_obj(modes)) {
        ERRprint(1, "[GEOMprocess_edit_render_mode]: Can't get modes\n");
        return 0;
    }
    // A match sets all three values, so nothing of the previous mode remains. An unknown text
    // changes nothing and returns 0.
    for (const Mode& m : kModes) {
        if (std::strcmp(m.text, mode ? mode : "") != 0) continue;
        GDmodes_set_points(modes, m.points);
        GDmodes_set_lines(modes, m.lines);
        GDmodes_set_surf(modes, m.surf);
        // Line smoothing belongs to the properties and not the modes, hence the second lookup. If
        // that fails the result is 0 although the three modes are already set.
        if (std::strcmp(m.text, "smooth_lines") == 0) {
            const OMobj_id props = refer(obj, "props");
            if (OMis_null_obj(props)) {
                ERRprint(2, "[GEOMprocess_edit_render_mode]: Can't get properties\n");
                return 0;
            }
            GDprops_set_line_aa(props, 1);
        }
        return 1;
    }
    ERRprint(2, "[GEOMprocess_edit_render_mode]: Unrecognised mode %s\n", mode ? mode : "");
    return 0;
}

int GEOMprocess_edit_visibility(OMobj_id obj, int value) {
    if (value == 0 || value == 1) return GDset_int_val(obj, "visible", value) == 1;
    // The id is no longer usable after this. The caller must also reset the entry that lists it,
    // which GEOMprocess_edit_visibility_entry does.
    if (value == -1) return OMuser_destroy_obj(obj) == 1;
    ERRprint(2, "[GEOMprocess_edit_visibility]: illegal value %d\n", value);
    return 0;
}

int GEOMprocess_edit_visibility_entry(int value, GEOMname_entry* entry) {
    if (value == -1) {
        if (entry) {
            // The entry itself stays in the list under its name. With created empty, the next
            // geometry for it starts again with the plain name and no suffix.
            entry->kind = GEOM_NAME_NONE;
            entry->created.clear();
            entry->geometry.clear();
        }
        return 1;
    }
    return value == 0 || value == 1;
}

int GEOMprocess_edit_properties(OMobj_id obj, const float* p) {
    const OMobj_id props = refer(obj, "props");
    if (OMis_null_obj(props)) {
        ERRprint(2, "[GEOMprocess_edit_properties]: Can't get properties\n");
        return 0;
    }
    // Expects all 8 floats: the material values start at p[0], transparency is p[4] and the
    // specular colour is p[5] to p[7]. The caller checks the length.
    GDprops_set_material(props, p);
    GDprops_set_transparency(props, p[4]);
    GDprops_set_specular_color(props, p + 5);
    return 1;
}

int GEOMprocess_edit_parent(OMobj_id obj, OMobj_id old_parent, OMobj_id new_parent) {
    if (OMis_null_obj(new_parent)) return 0;
    if (new_parent == old_parent) return 1;
    const OMobj_id objects = sub(old_parent, "objects");
    // Taken out of the old list first, as the object would otherwise be listed under both parents.
    // An old parent without an "objects" member is no obstacle to attaching.
    if (!OMis_null_obj(objects)) OMdel_obj_ref(objects, obj);
    return GDobject_attach_object(new_parent, obj, 1) == 1;
}

int ACedit_transform_mode(OMobj_id obj, const char* mode) {
    const char* m = mode ? mode : "";
    // Starts as the parent mode, so an unknown text needs only the message and still sets
    // something. Just the first six letters are compared, so "normal" followed by other text
    // counts as normal.
    int value = 1;
    if (std::strncmp(m, "normal", 6) == 0) {
        value = 0;
    } else if (std::strncmp(m, "parent", 6) != 0) {
        ERRprint(2, "[ACedit_transform_mode]: unsupported mode %s\n", m);
        ERRprint(2, "                         using \"parent\" instead\n");
    }
    return GDobject_set_xform_mode(obj, value) == 1;
}

int GEOMprocess_edit_selection_mode(OMobj_id obj, const char* mode) {
    const char* m = mode ? mode : "";
    int value;
    if (std::strncmp(m, "ignore", 6) == 0) {
        value = 0;
    } else if (std::strncmp(m, "normal", 6) == 0) {
        value = 1;
    } else if (std::strncmp(m, "notify", 6) == 0) {
        // Notify and redirect are accepted with a message and act as normal, so the object stays
        // pickable. An unknown text, by contrast, leaves the setting alone and returns 0.
        ERRprint(2, "[GEOMprocess_edit_selection_mode]: unsupported mode 'notify'\n");
        value = 1;
    } else if (std::strncmp(m, "redirect", 8) == 0) {
        ERRprint(2, "[GEOMprocess_edit_selection_mode]: unsupported mode 'redirect'\n");
        value = 1;
    } else {
        ERRprint(2, "[GEOMprocess_edit_selection_mode]: illegal value '%s'\n", m);
        return 0;
    }
    return GDset_int_val(obj, "pickable", value) == 1;
}

int GEOMprocess_edit_window(OMobj_id obj, const float* window) {
    return GDobject_set_window(obj, window) == 1;
}

int GEOMprocess_edit_backface(OMobj_id obj, int value) {
    const OMobj_id props = refer(obj, "props");
    if (OMis_null_obj(props)) {
        ERRprint(2, "[GEOMprocess_edit_backface]: Can't get properties\n");
        return 0;
    }
    if (value < 0 || value > 4) {
        ERRprint(2, "[GEOMprocess_edit_backface]: illegal value %d\n", value);
        return 0;
    }
    // Values 0 to 3 are passed on as they are; 4 is accepted in edits but is set as 0.
    return GDprops_set_cull(props, value == 4 ? 0 : value) == 1;
}

int GEOMprocess_edit_subdiv(OMobj_id obj, float value) {
    const OMobj_id props = refer(obj, "props");
    if (OMis_null_obj(props)) {
        ERRprint(2, "[GEOMprocess_edit_subdiv]: Can't get properties\n");
        return 0;
    }
    // Limited before the conversion, because turning a float outside the range of int into one is
    // undefined. 5e9 gives 1000000000, and values in range lose their fraction: 2.9 gives 2 and
    // -2.9 gives -2.
    const int v = value > 1e9f ? 1000000000 : value < -1e9f ? -1000000000 : int(value);
    return GDprops_set_subdiv(props, v) == 1;
}
