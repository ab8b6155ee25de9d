// The object hierarchy and an object's attribute bindings: parents and children, cameras and
// views (both sides of every link), and the props, modes, texture, transforms, pick
// information, datamap and alternate object a graphics object's record points at.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_links.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_object_internal.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Alternate object → the objects holding it as alternate.
std::unordered_map<const GDobject*, std::vector<GDobject*>>& alternate_holders() {
    static auto* m = new std::unordered_map<const GDobject*, std::vector<GDobject*>>;
    return *m;
}

GDobject* record_of(OMobj_id id) {
    if (OMis_null_obj(id)) return nullptr;
    return GDlocal<GDobject>(id, &GDobject_create);
}

// The graphics object a reference of the object names; one of another kind is reported and
// ignored.
GDobject* object_named(const char* routine, const GDobject* o, const char* name, OMobj_id id) {
    return GDlocal_ref<GDobject>(routine, o->id, name, id, &GDobject_create);
}

// Whether the transform a reference of the object names is one; one of another kind is
// reported and ignored.
bool xform_fits(const char* routine, const GDobject* o, const char* name, OMobj_id xform) {
    return GDref_fits(routine, o->id, name, xform, GDlocal_kind::xform);
}

// Writes (or, with the null id, clears) the object's reference of that name when asked to.
void write_reference(GDobject* o, const char* name, OMobj_id target, int set_reference) {
    if (set_reference) GDset_refer_db(o->id, name, target);
}

// Whether `to` is reached from `from` through children and alternate objects (the links the
// drawing walk follows), `from` itself included. Searched from both ends in turn, down from
// `from` and up from `to` through parents and the objects holding it as alternate, so that the
// search ends with the smaller side: attaching a leaf, or attaching under a top object, looks at
// a few objects however deep or wide the tree is.
bool reaches(GDobject* from, const GDobject* to) {
    if (from == to) return true;
    auto* target = const_cast<GDobject*>(to);
    std::vector<GDobject*> down{from};
    std::vector<GDobject*> up{target};
    std::unordered_set<const GDobject*> below{from};
    std::unordered_set<const GDobject*> above{to};
    const auto& holders = alternate_holders();
    // A link met from one side to an object the other side has seen closes the path.
    auto step_down = [&](GDobject* o) {
        if (above.count(o)) return true;
        if (below.insert(o).second) down.push_back(o);
        return false;
    };
    auto step_up = [&](GDobject* o) {
        if (below.count(o)) return true;
        if (above.insert(o).second) up.push_back(o);
        return false;
    };
    while (!down.empty() && !up.empty()) {
        GDobject* o = down.back();
        down.pop_back();
        for (int i = 0; i < o->nchildren; ++i)
            if (step_down(o->children[i])) return true;
        if (o->altobj && step_down(o->altobj)) return true;
        GDobject* p = up.back();
        up.pop_back();
        for (int i = 0; i < p->nparents; ++i)
            if (step_up(p->parents[i])) return true;
        if (auto it = holders.find(p); it != holders.end())
            for (GDobject* h : it->second)
                if (step_up(h)) return true;
    }
    // One side has seen all it reaches, and none of it on the other side: no path.
    return false;
}

// Whether `item` occurs among the first `n` entries of a list (an entry met before).
template <typename T>
bool listed_before(T* const* list, int n, const T* item) {
    for (int i = 0; i < n; ++i)
        if (list[i] == item) return true;
    return false;
}

}  // namespace

namespace gd_obj_detail {

void note_alternate(GDobject* holder, GDobject* alternate) {
    if (holder && alternate) alternate_holders()[alternate].push_back(holder);
}

void drop_alternate(GDobject* holder, GDobject* alternate) {
    auto& m = alternate_holders();
    auto it = m.find(alternate);
    if (it == m.end()) return;
    auto& v = it->second;
    auto pos = std::find(v.begin(), v.end(), holder);
    if (pos != v.end()) v.erase(pos);
    if (v.empty()) m.erase(it);
}

void forget_alternate(GDobject* object) {
    auto& m = alternate_holders();
    auto it = m.find(object);
    if (it == m.end()) return;
    const std::vector<GDobject*> holders = std::move(it->second);
    m.erase(it);
    for (GDobject* h : holders)
        if (h->altobj == object) h->altobj = nullptr;
}

}  // namespace gd_obj_detail

int GDobject_not_ancestor(GDobject* object, OMobj_id id) {
    if (!object) return 1;
    std::vector<GDobject*> todo(object->parents, object->parents + object->nparents);
    std::unordered_set<const GDobject*> seen;
    while (!todo.empty()) {
        GDobject* p = todo.back();
        todo.pop_back();
        if (!seen.insert(p).second) continue;
        if (p->id == id) return 0;
        todo.insert(todo.end(), p->parents, p->parents + p->nparents);
    }
    return 1;
}

int GDobject_attach_object(OMobj_id parent, OMobj_id child, int add_reference) {
    GDobject* p = record_of(parent);
    GDobject* c = p ? object_named("GDobject_attach_object", p, "objects", child) : nullptr;
    if (!p || !c) return 0;
    // A tree that contains itself would be walked without end.
    if (p == c) {
        ERRerror("GDobject_attach_object", 1, ERR_ERROR, "cannot attach %s under itself",
                 gd_links::label(c->id).c_str());
        return 0;
    }
    if (reaches(c, p)) {
        ERRerror("GDobject_attach_object", 2, ERR_ERROR,
                 "cannot attach %s under %s, which lies below it",
                 gd_links::label(c->id).c_str(), gd_links::label(p->id).c_str());
        return 0;
    }
    // The same child may be listed twice (it is then drawn twice); its parent once.
    if (!gd_links::append(p->children, p->nchildren, c, "can't alloc child ptr",
                          "can't realloc child ptr"))
        return 0;
    if (!gd_links::append_once(c->parents, c->nparents, p, "can't alloc parent ptr",
                               "can't realloc parent ptr")) {
        gd_links::remove_first(p->children, p->nchildren, c);
        return 0;
    }
    if (add_reference == 1) OMadd_obj_ref(gd_links::sub(p->id, "objects"), c->id, 0);
    return 1;
}

int GDobject_detach_object(OMobj_id parent, OMobj_id child) {
    GDobject* p = record_of(parent);
    GDobject* c = record_of(child);
    if (!p || !c) return 0;
    if (c->nparents == 0)
        ERRerror("GDobject_detach_object", 0, ERR_ERROR, "Child has no parents");
    if (p->nchildren == 0) {
        ERRerror("GDobject_detach_object", 0, ERR_ERROR, "Parent has no chilren");
        gd_links::remove_first(c->parents, c->nparents, p);
        return 1;
    }
    gd_links::remove_first(p->children, p->nchildren, c);
    // A child listed twice stays the parent's child until its last entry goes.
    if (!gd_links::contains(p->children, p->nchildren, c))
        gd_links::remove_first(c->parents, c->nparents, p);
    return 1;
}

int GDobject_detach_children(OMobj_id object) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    for (int i = 0; i < o->nchildren; ++i) {
        GDobject* c = o->children[i];
        if (c->nparents == 0) {
            // A child listed twice lost this parent at its first entry: no broken link.
            if (!listed_before(o->children, i, c))
                ERRerror("GDobject_detach_children", 0, ERR_ERROR, "Child has no parents");
            continue;
        }
        gd_links::remove_first(c->parents, c->nparents, o);
    }
    gd_links::clear(o->children, o->nchildren);
    return 1;
}

int GDobject_detach_parents(OMobj_id object) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    for (int i = 0; i < o->nparents; ++i) {
        GDobject* p = o->parents[i];
        if (p->nchildren == 0) {
            ERRerror("GDobject_detach_parents", 0, ERR_ERROR, "Parent has no children");
            continue;
        }
        gd_links::remove_all(p->children, p->nchildren, o);
    }
    gd_links::clear(o->parents, o->nparents);
    return 1;
}

int GDobject_detach_cameras(OMobj_id object) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    for (int i = 0; i < o->ncameras; ++i) {
        GDcamera* c = o->cameras[i];
        if (c->nobjs == 0) {
            ERRerror("GDobject_detach_cameras", 0, ERR_ERROR, "Camera has no objects");
            continue;
        }
        // Every entry: a camera that listed the object twice must not keep a stale one.
        gd_links::remove_all(c->objs, c->nobjs, o);
    }
    gd_links::clear(o->cameras, o->ncameras);
    return 1;
}

int GDobject_detach_views(OMobj_id object) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    for (int i = 0; i < o->nviews; ++i) {
        GDview* v = o->views[i];
        if (v->nobjs == 0) {
            ERRerror("GDobject_detach_views", 0, ERR_ERROR, "View has no objects");
            continue;
        }
        gd_links::remove_all(v->objs, v->nobjs, o);
    }
    gd_links::clear(o->views, o->nviews);
    return 1;
}

// ---- alternate object and datamap ----

int GDobject_attach_altobj(OMobj_id object, OMobj_id alternate, int set_reference) {
    GDobject* o = record_of(object);
    GDobject* a = o ? object_named("GDobject_attach_altobj", o, "altobj", alternate) : nullptr;
    if (!o || !a) return 0;
    // The drawing walk draws the alternate in the object's place: an alternate that is the
    // object or holds it would be walked without end.
    if (reaches(a, o)) {
        if (a == o)
            ERRerror("GDobject_attach_altobj", 1, ERR_ERROR,
                     "cannot make %s its own alternate object", gd_links::label(o->id).c_str());
        else
            ERRerror("GDobject_attach_altobj", 2, ERR_ERROR,
                     "cannot make %s the alternate object of %s: it holds that object",
                     gd_links::label(a->id).c_str(), gd_links::label(o->id).c_str());
        return 0;
    }
    if (o->altobj != a) {
        gd_obj_detail::drop_alternate(o, o->altobj);
        gd_obj_detail::note_alternate(o, a);
        o->altobj = a;
    }
    GDobject_set_camera_dim(a, o->camera_dim);
    write_reference(o, "altobj", a->id, set_reference);
    return 1;
}

int GDobject_detach_altobj(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    gd_obj_detail::drop_alternate(o, o->altobj);
    o->altobj = nullptr;
    write_reference(o, "altobj", OMnull_obj, set_reference);
    return 1;
}

int GDobject_attach_dmap(OMobj_id object, OMobj_id dmap, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    if (!GDref_fits("GDobject_attach_dmap", o->id, "dmap", dmap, GDlocal_kind::datamap)) return 0;
    o->dmap = dmap;
    o->dmap_seq = OMget_obj_seq(dmap, OMnull_obj, 3);
    write_reference(o, "dmap", dmap, set_reference);
    return 1;
}

int GDobject_detach_dmap(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    o->dmap = OMnull_obj;
    o->dmap_seq = 0;
    write_reference(o, "dmap", OMnull_obj, set_reference);
    return 1;
}

// ---- attribute records ----
//
// The object holds a reference on each platform record it points at, so that a record whose
// attribute object goes stays readable until the object's next update lets go of it.

int GDobject_attach_modes(OMobj_id object, OMobj_id modes, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    auto* r = GDlocal_ref<GDmodes>("GDobject_attach_modes", o->id, "modes", modes, &GDmodes_create);
    if (!r) return 0;
    if (r != o->modes) {
        GDmodes_ref_inc(r);
        GDmodes_ref_dec(o->modes);
        o->modes = r;
    }
    o->modes_seq = OMget_obj_seq(modes, OMnull_obj, 3);
    write_reference(o, "modes", modes, set_reference);
    return 1;
}

int GDobject_detach_modes(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    GDmodes_ref_dec(o->modes);
    o->modes = nullptr;
    o->modes_seq = 0;
    write_reference(o, "modes", OMnull_obj, set_reference);
    return 1;
}

int GDobject_attach_props(OMobj_id object, OMobj_id props, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    auto* r = GDlocal_ref<GDprops>("GDobject_attach_props", o->id, "props", props, &GDprops_create);
    if (!r) return 0;
    if (r != o->props) {
        GDprops_ref_inc(r);
        GDprops_ref_dec(o->props);
        o->props = r;
    }
    write_reference(o, "props", props, set_reference);
    return 1;
}

int GDobject_detach_props(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    GDprops_ref_dec(o->props);
    o->props = nullptr;
    write_reference(o, "props", OMnull_obj, set_reference);
    return 1;
}

int GDobject_attach_texture(OMobj_id object, OMobj_id texture, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    auto* r = GDlocal_ref<GDtexture>("GDobject_attach_texture", o->id, "texture", texture,
                                     &GDtexture_create);
    if (!r) return 0;
    if (r != o->texture) {
        GDtexture_ref_inc(r);
        GDtexture_ref_dec(o->texture);
        o->texture = r;
    }
    write_reference(o, "texture", texture, set_reference);
    return 1;
}

int GDobject_detach_texture(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    GDtexture_ref_dec(o->texture);
    o->texture = nullptr;
    write_reference(o, "texture", OMnull_obj, set_reference);
    return 1;
}

int GDobject_attach_pick_info(OMobj_id object, OMobj_id pick_info, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    auto* r = GDlocal_ref<GDpick_info>("GDobject_attach_pick_info", o->id, "pick_info", pick_info,
                                       &GDpick_info_create);
    if (!r) return 0;
    o->pick_info = r;
    write_reference(o, "pick_info", pick_info, set_reference);
    return 1;
}

int GDobject_detach_pick_info(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    o->pick_info = nullptr;
    write_reference(o, "pick_info", OMnull_obj, set_reference);
    return 1;
}

// ---- transforms: private records ----

int GDobject_attach_xform(OMobj_id object, OMobj_id xform, int set_reference) {
    GDobject* o = record_of(object);
    if (!o || !xform_fits("GDobject_attach_xform", o, "xform", xform)) return 0;
    GDxform* r = GDxform_alloc(xform);
    if (!r) return 0;
    GDxform_ref_inc(r);
    GDxform_update(xform, r);
    // A record held before is let go, not leaked.
    GDxform_ref_dec(o->xform);
    o->xform = r;
    write_reference(o, "xform", xform, set_reference);
    return 1;
}

int GDobject_detach_xform(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    // Only a reference: a frame copy may still hold the record.
    if (o->xform) GDxform_ref_dec(o->xform);
    o->xform = nullptr;
    write_reference(o, "xform", OMnull_obj, set_reference);
    return 1;
}

int GDobject_attach_alt_xform(OMobj_id object, OMobj_id xform, int set_reference) {
    GDobject* o = record_of(object);
    if (!o || !xform_fits("GDobject_attach_alt_xform", o, "alt_xform", xform)) return 0;
    GDxform* r = GDxform_alloc(xform);
    if (!r) return 0;
    GDxform_update(xform, r);
    // Owned alone (count 0): letting go frees it.
    if (o->alt_xform) GDxform_ref_dec(o->alt_xform);
    o->alt_xform = r;
    write_reference(o, "alt_xform", xform, set_reference);
    return 1;
}

int GDobject_detach_alt_xform(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    if (o->alt_xform) GDxform_ref_dec(o->alt_xform);
    o->alt_xform = nullptr;
    write_reference(o, "alt_xform", OMnull_obj, set_reference);
    return 1;
}

int GDobject_attach_txtr_xform(OMobj_id object, OMobj_id xform, int set_reference) {
    GDobject* o = record_of(object);
    if (!o || !xform_fits("GDobject_attach_txtr_xform", o, "txtr_xform", xform)) return 0;
    GDxform* r = GDxform_alloc(xform);
    if (!r) return 0;
    GDxform_ref_inc(r);
    GDxform_update(xform, r);
    GDxform_ref_dec(o->txtr_xform);
    o->txtr_xform = r;
    write_reference(o, "txtr_xform", xform, set_reference);
    return 1;
}

int GDobject_detach_txtr_xform(OMobj_id object, int set_reference) {
    GDobject* o = record_of(object);
    if (!o) return 0;
    if (o->txtr_xform) GDxform_ref_dec(o->txtr_xform);
    o->txtr_xform = nullptr;
    write_reference(o, "txtr_xform", OMnull_obj, set_reference);
    return 1;
}
