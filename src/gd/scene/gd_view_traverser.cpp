/*
 * Walks a view's cameras, then the flipbook frames or live objects that mode selects, then each
 * object tree depth first, calling a virtual visit at each step. A visit ends the walk through the
 * shared stop flag, which the callers test as each nested call returns. getWriterFunc stands apart
 * from the walk and finds a function by name under the traverser's own object.
 */
#include "src/gd/scene/gd_view_traverser.h"

#include "platform/base/err.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

void GDViewTraverser::traverse() {
    if (!view_) return;
    stop = 0;
    // Runs after the flag is cleared, so a begin() that sets stop ends the walk before the first
    // camera.
    begin();
    for (int c = 0; c < view_->ncams && !stop; ++c) traverseCamera(view_->cameras[c]);
}

void GDViewTraverser::traverseCamera(GDcamera* camera) {
    if (!camera) return;
    stop = 0;
    visitCamera(camera);
    if (stop) return;
    // A camera that never captured is not descended into, not even for its live objects: the
    // frame stores rely on this.
    GDflipbook* fb = camera->flipbook;
    if (!fb) return;
    switch (mode) {
    case kAllFrames:
        for (GDframe* f = fb->head; f && !stop; f = f->next) traverseFrame(f);
        break;
    case kCurrentFrame: traverseFrame(fb->current); break;
    case kAllButCurrent:
        for (GDframe* f = fb->head; f && !stop; f = f->next)
            if (f != fb->current) traverseFrame(f);
        break;
    case kLiveObjects:
        for (int i = 0; i < camera->nobjs && !stop; ++i) traverseObject(camera->objs[i]);
        break;
    case kPreviousFrame: traverseFrame(fb->previous); break;
    default: break;
    }
}

void GDViewTraverser::traverseFrame(GDframe* frame) {
    if (!frame) return;
    stop = 0;
    visitFrame(frame);
    if (stop) return;
    for (int i = 0; i < frame->nobjs; ++i) {
        if (!frame->objs[i]) continue;
        traverseObject(frame->objs[i]);
        if (stop) return;
    }
}

void GDViewTraverser::traverseObject(GDobject* object) {
    if (!object) return;
    stop = 0;
    visitObject(object);
    if (stop) return;
    // The alternate object is walked in addition to the children, not in their place, and before
    // them.
    if (object->altobj && object->use_altobj) {
        traverseObject(object->altobj);
        if (stop) return;
    }
    for (int i = 0; i < object->nchildren; ++i) {
        traverseObject(object->children[i]);
        if (stop) return;
    }
    leaveObject(object);
}

OMgeneric_func GDViewTraverser::getWriterFunc(const char* name) const {
    const OMobj_id sub = OMfind_subobj(id_, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) {
        ERRerror("GD OM_get_virt_func", 1, ERR_ERROR, "Can't get writer function: %s\n", name);
        return nullptr;
    }
    OMgeneric_func fn = nullptr;
    // A lookup that succeeds but yields a null function is reported like a failed one, so callers
    // need only test for null.
    if (OMget_func_val(sub, &fn) != 1 || !fn) {
        ERRerror("GD OM_get_virt_func", 1, ERR_ERROR, "No writer function for %s\n", name);
        return nullptr;
    }
    return fn;
}
