// What a view and a camera are linked to: a view's cameras, objects, light information,
// output, pick control and virtual palette, and a camera's objects and transform. Each attach
// adds the link on both records (and, when asked, writes the object manager's reference too);
// each detach removes it from both.
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_links.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_view.h"

using gd_links::sub;

namespace {

GDview* view_of(OMobj_id id) {
    if (OMis_null_obj(id)) return nullptr;
    return GDlocal<GDview>(id, &GDview_init);
}

GDcamera* camera_of(OMobj_id id) {
    if (OMis_null_obj(id)) return nullptr;
    return GDlocal<GDcamera>(id, &GDcamera_create);
}

// What a reference of the owner names, as the kind the reference expects; a target of another
// kind is reported and ignored.
GDcamera* camera_named(const char* routine, OMobj_id owner, const char* name, OMobj_id id) {
    return GDlocal_ref<GDcamera>(routine, owner, name, id, &GDcamera_create);
}

GDobject* object_named(const char* routine, OMobj_id owner, const char* name, OMobj_id id) {
    return GDlocal_ref<GDobject>(routine, owner, name, id, &GDobject_create);
}

// The "upd" of the view's palette object while the palette is live, else the null id.
OMobj_id palette_upd(PALvirt* vp) {
    if (!vp || OMcstruct_resolve_ptr(vp) != 1) return OMnull_obj;
    const OMobj_id obj = OMcstruct_lookup_ptr(vp);
    if (OMis_null_obj(obj)) return OMnull_obj;
    return sub(obj, "upd");
}

// The palette updates when a camera of its views updates, and the view's palette method
// when the palette does.
void add_palette_deps(GDview* v, OMobj_id upd) {
    for (int i = 0; i < v->ncams; ++i)
        if (v->cameras[i]) OMadd_func_dep(upd, v->cameras[i]->upd_func, 1, 0);
    const OMobj_id pal_func = sub(v->id, "pal_func");
    if (!OMis_null_obj(pal_func)) OMadd_func_dep(pal_func, upd, 1, 0);
}

void remove_palette_deps(GDview* v, OMobj_id upd) {
    for (int i = 0; i < v->ncams; ++i)
        if (v->cameras[i]) OMdel_func_dep(upd, v->cameras[i]->upd_func);
    const OMobj_id pal_func = sub(v->id, "pal_func");
    if (!OMis_null_obj(pal_func)) OMdel_func_dep(pal_func, upd);
}

void write_reference(OMobj_id owner, const char* name, OMobj_id target, int flag) {
    if (flag) GDset_refer_db(owner, name, target);
}

template <typename T>
bool met_before(T* const* list, int n, const T* item) {
    for (int i = 0; i < n; ++i)
        if (list[i] == item) return true;
    return false;
}

}  // namespace

// ---- cameras of a view ----

int GDview_attach_camera(OMobj_id view, OMobj_id camera, int flag) {
    GDview* v = view_of(view);
    GDcamera* c = v ? camera_named("GDview_attach_camera", v->id, "cameras", camera) : nullptr;
    if (!v || !c) return 0;
    if (!gd_links::append(v->cameras, v->ncams, c, "can't alloc camera ptr",
                          "can't realloc camera ptr"))
        return 0;
    if (!gd_links::append_once(c->views, c->nviews, v, "can't alloc view ptr",
                               "can't realloc view ptr")) {
        gd_links::remove_first(v->cameras, v->ncams, c);
        return 0;
    }
    const OMobj_id upd = palette_upd(v->virtpal);
    if (!OMis_null_obj(upd)) OMadd_func_dep(upd, c->upd_func, 1, 0);
    if (flag) OMset_obj_val(sub(v->id, "cameras"), c->id, 0);
    // Fits asked for before the camera was in any view are made now that it is in one.
    if (c->norm_waiting && c->nviews == 1) {
        const int waiting = c->norm_waiting;
        c->norm_waiting = 0;
        GDcamera_auto_norm(c, waiting);
    }
    return 1;
}

int GDview_detach_cameras(OMobj_id view) {
    GDview* v = view_of(view);
    if (!v) return 0;
    const OMobj_id upd = palette_upd(v->virtpal);
    for (int i = 0; i < v->ncams; ++i) {
        GDcamera* c = v->cameras[i];
        if (!OMis_null_obj(upd)) OMdel_func_dep(upd, c->upd_func);
        gd_links::remove_first(c->views, c->nviews, v);
    }
    gd_links::clear(v->cameras, v->ncams);
    return 1;
}

// ---- light information, output, objects, pick control ----

int GDview_attach_light_info(OMobj_id view, OMobj_id light_info, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    auto* info = GDlocal_ref<GDlight_info>("GDview_attach_light_info", v->id, "light_info",
                                           light_info, &GDlight_info_create);
    if (!info && !OMis_null_obj(light_info)) return 0;
    v->light_info = info;
    write_reference(v->id, "light_info", light_info, flag);
    return 1;
}

int GDview_detach_light_info(OMobj_id view, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    v->light_info = nullptr;
    write_reference(v->id, "light_info", OMnull_obj, flag);
    return 1;
}

int GDview_attach_output(OMobj_id view, OMobj_id output, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    if (!GDref_fits("GDview_attach_output", v->id, "output", output, GDlocal_kind::output))
        return 0;
    void* p = nullptr;
    if (OMget_ptr_val(sub(output, "local_ptr"), &p, 0) != 1 || !p) return 0;
    // Modules of every kind keep their state under "local_ptr": only an output's own record
    // is taken.
    if (GDlocal<GDoutput>(output) != p) return 0;
    v->output = static_cast<GDoutput*>(p);
    v->output->view = v->id;
    write_reference(v->id, "output", output, flag);
    return 1;
}

int GDview_detach_output(OMobj_id view, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    if (!v->output) return 1;
    v->output->view = OMnull_obj;
    v->output = nullptr;
    write_reference(v->id, "output", OMnull_obj, flag);
    return 1;
}

int GDview_attach_object(OMobj_id view, OMobj_id object, int flag) {
    GDview* v = view_of(view);
    GDobject* o = v ? object_named("GDview_attach_object", v->id, "objects", object) : nullptr;
    if (!v || !o) return 0;
    if (!gd_links::append(v->objs, v->nobjs, o, "can't alloc object ptr",
                          "can't realloc object ptr"))
        return 0;
    if (!gd_links::append_once(o->views, o->nviews, v, "can't alloc view ptr",
                               "can't realloc view ptr")) {
        gd_links::remove_first(v->objs, v->nobjs, o);
        return 0;
    }
    if (flag) OMadd_obj_ref(sub(v->id, "objects"), o->id, 0);
    return 1;
}

int GDview_detach_objects(OMobj_id view) {
    GDview* v = view_of(view);
    if (!v) return 0;
    for (int i = 0; i < v->nobjs; ++i) {
        GDobject* o = v->objs[i];
        gd_links::remove_first(o->views, o->nviews, v);
    }
    gd_links::clear(v->objs, v->nobjs);
    return 1;
}

int GDview_attach_pick_ctrl(OMobj_id view, OMobj_id pick_ctrl, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    if (v->pick_ctrl == pick_ctrl) return 1;
    if (!OMis_null_obj(v->pick_ctrl)) {
        ERRerror("GDview_attach_pick_ctrl", 0, ERR_ERROR, "Pick control already attached to view");
        return 0;
    }
    write_reference(v->id, "pick_ctrl", pick_ctrl, flag);
    v->pick_ctrl = pick_ctrl;
    return 1;
}

int GDview_detach_pick_ctrl(OMobj_id view, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    write_reference(v->id, "pick_ctrl", OMnull_obj, flag);
    v->pick_ctrl = OMnull_obj;
    return 1;
}

// ---- virtual palette ----

int GDview_attach_virtpal(OMobj_id view, OMobj_id palette, int flag) {
    GDview* v = view_of(view);
    if (v && !OMis_null_obj(palette) &&
        !GDref_fits("GDview_attach_virtpal", v->id, "virtpal", palette, GDlocal_kind::palette))
        return 0;
    if (v) GDview_free_caches(v);
    auto* vp = static_cast<PALvirt*>(OMis_null_obj(palette) ? nullptr : OMcstruct_ret_ptr(palette));
    if (vp) OMcstruct_resolve_ptr(vp);
    if (!v || !vp || vp->visual_class == 0 || !v->window_info) return 0;
    if (!gd_links::append_once(vp->views, vp->nviews, v, "can't alloc view ptr",
                               "can't realloc view ptr"))
        return 0;
    v->virtpal = vp;
    if (GDview_call_func(v, "view_available", 1) == 0) {
        // The renderer refused the view: this view leaves the palette's list, no other.
        gd_links::remove_all(vp->views, vp->nviews, v);
        v->virtpal = nullptr;
        return 0;
    }
    const OMobj_id upd = palette_upd(vp);
    if (!OMis_null_obj(upd)) add_palette_deps(v, upd);
    write_reference(v->id, "virtpal", palette, flag);
    return 1;
}

int GDview_detach_virtpal(OMobj_id view, int flag) {
    GDview* v = view_of(view);
    if (!v) return 0;
    GDview_free_caches(v);
    PALvirt* vp = v->virtpal;
    if (vp && OMcstruct_resolve_ptr(vp) == 1) {
        const OMobj_id upd = palette_upd(vp);
        if (!OMis_null_obj(upd)) remove_palette_deps(v, upd);
        if (vp->nviews == 0)
            ERRerror("GDview_detach_virtpal", 0, ERR_ERROR, "Virtual palette has no views");
        else
            gd_links::remove_all(vp->views, vp->nviews, v);
        PALsys_remove_virt(vp);
    }
    // The renderer lets go of what it made for the view; the next binding makes it again.
    if (v->ops.view_delete) v->ops.view_delete(v);
    v->virtpal = nullptr;
    write_reference(v->id, "virtpal", OMnull_obj, flag);
    return 1;
}

// ---- objects and transform of a camera ----

int GDcamera_attach_object(OMobj_id camera, OMobj_id object, int flag) {
    GDcamera* c = camera_of(camera);
    GDobject* o = c ? object_named("GDcamera_attach_object", c->id, "objects", object) : nullptr;
    if (!c || !o) return 0;
    if (flag) {
        // The object becomes the list's last entry; a count that does not follow the list by
        // itself is written too.
        const OMobj_id nobjs = sub(c->id, "nobjs");
        OMadd_obj_ref(sub(c->id, "objects"), o->id, 0);
        int n = -1;
        if (OMget_int_val(nobjs, &n) != 1 || n != c->nobjs + 1) OMset_int_val(nobjs, c->nobjs + 1);
    }
    if (!gd_links::append(c->objs, c->nobjs, o, "can't alloc object ptr",
                          "can't realloc object ptr"))
        return 0;
    if (!gd_links::append_once(o->cameras, o->ncameras, c, "can't alloc camera ptr",
                               "can't realloc camera ptr")) {
        gd_links::remove_first(c->objs, c->nobjs, o);
        return 0;
    }
    return 1;
}

int GDcamera_detach_objects(OMobj_id camera) {
    GDcamera* c = camera_of(camera);
    if (!c) return 0;
    for (int i = 0; i < c->nobjs; ++i) {
        GDobject* o = c->objs[i];
        if (o->ncameras == 0) {
            // An object listed twice lost this camera at its first entry: no broken link.
            if (!met_before(c->objs, i, o))
                ERRerror("GDcamera_detach_objects", 0, ERR_ERROR, "Object has no cameras");
            continue;
        }
        if (gd_links::remove_first(o->cameras, o->ncameras, c) && o->ncameras == 0)
            GDobject_free_cache_tree(o);
    }
    gd_links::clear(c->objs, c->nobjs);
    return 1;
}

int GDcamera_detach_view(OMobj_id camera) {
    GDcamera* c = camera_of(camera);
    if (!c) return 0;
    for (int i = 0; i < c->nviews; ++i) {
        GDview* v = c->views[i];
        const OMobj_id upd = palette_upd(v->virtpal);
        if (!OMis_null_obj(upd)) OMdel_func_dep(upd, c->upd_func);
        if (v->ncams == 0) {
            ERRerror("GDcamera_detach_view", 0, ERR_ERROR, "View has no cameras");
            continue;
        }
        // Every entry: a view that listed the camera twice must not keep a stale one.
        gd_links::remove_all(v->cameras, v->ncams, c);
    }
    gd_links::clear(c->views, c->nviews);
    return 1;
}

int GDcamera_attach_xform(OMobj_id camera, OMobj_id xform, int flag) {
    GDcamera* c = camera_of(camera);
    if (!c) return 0;
    if (!GDref_fits("GDcamera_attach_xform", c->id, "xform", xform, GDlocal_kind::xform)) return 0;
    GDxform* r = GDxform_alloc(xform);
    if (!r) return 0;
    GDxform_update(xform, r);
    if (c->xform) GDxform_ref_dec(c->xform);
    c->xform = r;
    write_reference(c->id, "xform", xform, flag);
    return 1;
}

int GDcamera_detach_xform(OMobj_id camera, int flag) {
    GDcamera* c = camera_of(camera);
    if (!c) return 0;
    if (c->xform) GDxform_ref_dec(c->xform);
    c->xform = nullptr;
    write_reference(c->id, "xform", OMnull_obj, flag);
    return 1;
}
