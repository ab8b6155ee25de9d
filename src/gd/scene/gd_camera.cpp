// The record of a camera object and its update: what changed is re-read by sequence number,
// the matrices are rebuilt when a value they depend on changed, the object list follows the
// camera's "objects", and the views are asked to redraw. Also the accessors of the camera's
// values by name and the helpers that copy values between a camera and a camera editor.
#include "src/gd/scene/gd_camera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_attr_table.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kUpdate = "GDcamera_update";

// The initial values of a camera, also what a reset writes: its object definition's.
namespace cam = gd_attrs::camera;
// The key is the index into the table, so the order of the keys and the order of the table rows
// must stay the same.
constexpr const gd_attrs::Attr& camera_attr(cam::Key key) {
    return cam::kTable[key];
}
constexpr int camera_int(cam::Key key) {
    return gd_attrs::int_default(camera_attr(key));
}
constexpr float camera_real(cam::Key key) {
    return gd_attrs::real_default(camera_attr(key));
}
void camera_copy(cam::Key key, float* out) {
    gd_attrs::copy_default(camera_attr(key), out);
}

// Passes no creator, unlike the lookup in GDcamera_update, so callers here must be ready for an
// object that has no record and get null.
GDcamera* camera_record(OMobj_id camera) {
    return GDlocal<GDcamera>(camera);
}

// Both ends are left out: 180 fails while the largest float below it passes, and a NaN fails
// because every comparison with it is false.
bool fov_valid(float fov) {
    const double f = fov;
    return f > 1e-10 && f < 179.9999999999;
}

// Three floats from a value that may hold any number of them: at most three are taken, and a
// shorter array leaves out as it was.
bool take_vector(const char* name, int count, const float* array, float* out,
                 const char* routine) {
    if (count < 3 || !array) {
        ERRerror(routine, 2, ERR_ERROR, "%s needs 3 values, has %d", name, count);
        return false;
    }
    std::memcpy(out, array, 3 * sizeof(float));
    return true;
}

// Re-reads a vector value when it changed; true when it was taken.
bool reread_vector(GDcamera* c, const char* name, unsigned* stamp, float* out) {
    // The holder releases the array when the function returns, so the values have to be copied
    // into out before that. A changed value that is too short returns false as well, and the
    // caller then marks nothing for a rebuild.
    int count = 0;
    ArrBlock<float> array;
    if (!GDget_newfloat_array(c->id, name, stamp, &count, array.out())) return false;
    return take_vector(name, count, array.get(), out, kUpdate);
}

// Type 0 is a 3D camera and gives its objects dimension 3, any other type gives 2. The objects
// keep this themselves, so it must run again after a change of type and after new objects are
// attached.
void set_objects_dim(GDcamera* c) {
    for (int i = 0; i < c->nobjs; ++i)
        if (c->objs[i]) GDobject_set_camera_dim(c->objs[i], c->type == 0 ? 3 : 2);
}

// The number is 0 without a transform. GDcamera_update compares it with the one stored in the
// record to notice that the transform moved while the camera's own values stayed the same.
unsigned xform_seq(const GDcamera* c) {
    if (!c->xform) return 0;
    return static_cast<unsigned>(OMget_obj_seq(c->xform->obj, OMnull_obj, 3));
}

void set_initial_values(GDcamera* c) {
    // The window is held as xmin, ymin, xmax, ymax, the order in which GDcamera_update fills it;
    // the start is the full range from 0 to 1 on both axes.
    c->window[0] = 0;
    c->window[1] = 0;
    c->window[2] = 1;
    c->window[3] = 1;
    c->type = camera_int(cam::type);
    c->mode = camera_int(cam::mode);
    c->auto_norm = camera_int(cam::auto_norm);
    c->norm_scale = camera_real(cam::norm_scale);
    c->norm_invisible = camera_int(cam::norm_invisible);
    c->jitter_scale = camera_real(cam::jitter_scale);
    c->extents = camera_int(cam::extents);
    c->mapping = camera_int(cam::mapping);
    c->image_pass = camera_int(cam::image_pass);
    c->pickable = camera_int(cam::pickable);
    c->normalised = 0;
    camera_copy(cam::from, c->from);
    camera_copy(cam::up, c->up);
    camera_copy(cam::at, c->at);
    c->scale = camera_real(cam::scale);
    // Must be null before the first update, which tells by this pointer whether a referenced
    // transform is to be attached or only brought up to date.
    c->xform = nullptr;
    MATmat4_identity(c->orient);
    c->front = camera_real(cam::front);
    c->back = camera_real(cam::back);
    c->fov = camera_real(cam::fov);
    c->wsize = camera_real(cam::wsize);
    MATmat4_identity(c->project);
    MATmat4_identity(c->matrix);
    c->depth_sort = camera_int(cam::depth_sort);
    c->perspec = camera_int(cam::perspec);
    c->hither = camera_int(cam::hither);
    c->depth_cue = camera_int(cam::depth_cue);
    c->depth_front = camera_real(cam::depth_front);
    c->depth_back = camera_real(cam::depth_back);
    c->depth_scale = camera_real(cam::depth_scale);
}

}  // namespace

// ---- record and update ----

int GDcamera_create(OMobj_id camera) {
    void* p = kt::alloc_bytes(sizeof(GDcamera), "can't allocate camera");
    if (!p) return 0;
    auto* c = static_cast<GDcamera*>(p);
    c->id = camera;
    // The record is registered before the update below, because that update looks it up through
    // the object and names this function as the creator for an object without one. When
    // registering fails nothing else refers to the record, so it is freed here.
    if (GDlocal_set(camera, c) != 1) {
        std::free(c);
        return 0;
    }
    c->upd_func = OMfind_subobj(camera, OMstr_to_name("upd_func"), 1);
    // The defaults and matrices come first, so that the update starts from a complete record and
    // has only to replace what the object says differently.
    set_initial_values(c);
    GDcamera_set_orient(c);
    GDcamera_set_project(c);
    return GDcamera_update(camera, 0, 0);
}

// Runs as a method of the camera object and also directly from GDcamera_create. The values are
// read first and two flags collect which matrices they touch, so that any number of changes costs
// one rebuild. The object list and the views come last, when the record already holds the new
// values. The event mask and sequence arguments are not used.
int GDcamera_update(OMobj_id camera, int /*event_mask*/, int /*seq*/) {
    auto* c = GDlocal<GDcamera>(camera, &GDcamera_create);
    if (!c) return 0;
    const OMobj_id id = c->id;
    // Requests are gathered afresh in each run: GDcamera_update_objects adds its bits when the
    // list changed, and the end of this function acts on them.
    c->upd_requests = 0;

    int iv = 0;
    float fv = 0;
    if (GDget_newint_val(id, "type", &c->type_seq, &iv)) {
        // Only 0 and 1 name a kind of camera; any other number would leave the camera out of
        // every pass of the view, which then draws and writes nothing. Taken as the type
        // setter takes it: non-zero is 2D.
        if (iv != 0 && iv != 1) {
            char path[512];
            ERRerror(kUpdate, 2, ERR_ERROR,
                     "camera %s: type %d is neither 0 (3D) nor 1 (2D); it is drawn as a 2D "
                     "camera",
                     OMret_obj_path(id, path, sizeof path), iv);
            iv = 1;
        }
        c->type = iv;
        set_objects_dim(c);
    }
    if (GDget_newint_val(id, "image_pass", &c->image_pass_seq, &iv)) c->image_pass = iv;
    if (GDget_newint_val(id, "mode", &c->mode_seq, &iv)) {
        c->mode = iv;
        GDget_obj_seq(id, "update", &c->update_seq, 3);
    }
    if (GDget_newint_val(id, "auto_norm", &c->auto_norm_seq, &iv)) c->auto_norm = iv;
    if (GDget_newfloat_val(id, "norm_scale", &c->norm_scale_seq, &fv)) c->norm_scale = fv;
    if (GDget_newint_val(id, "norm_invisible", &c->norm_invisible_seq, &iv))
        c->norm_invisible = iv;
    if (GDget_newint_val(id, "extents", &c->extents_seq, &iv)) c->extents = iv;
    if (GDget_newint_val(id, "pickable", &c->pickable_seq, &iv)) c->pickable = iv;
    if (GDget_newint_val(id, "depth_sort", &c->depth_sort_seq, &iv)) c->depth_sort = iv;
    if (GDget_newfloat_val(id, "jitter_scale", &c->jitter_scale_seq, &fv)) c->jitter_scale = fv;

    bool project_dirty = false;
    bool orient_dirty = false;
    // The mapping counts for both the projection and the orientation, so a change of it sets both
    // flags.
    if (GDget_newint_val(id, "mapping", &c->mapping_seq, &iv)) {
        c->mapping = iv;
        project_dirty = orient_dirty = true;
    }
    // The window and depth cue values set neither flag. A change of them reaches the picture
    // through the redraw asked for at the end of the update.
    if (GDget_newfloat_val(id, "xmin", &c->xmin_seq, &fv)) c->window[0] = fv;
    if (GDget_newfloat_val(id, "ymin", &c->ymin_seq, &fv)) c->window[1] = fv;
    if (GDget_newfloat_val(id, "xmax", &c->xmax_seq, &fv)) c->window[2] = fv;
    if (GDget_newfloat_val(id, "ymax", &c->ymax_seq, &fv)) c->window[3] = fv;
    if (GDget_newint_val(id, "depth_cue", &c->depth_cue_seq, &iv)) c->depth_cue = iv;
    if (GDget_newfloat_val(id, "depth_front", &c->depth_front_seq, &fv)) c->depth_front = fv;
    if (GDget_newfloat_val(id, "depth_back", &c->depth_back_seq, &fv)) c->depth_back = fv;
    if (GDget_newfloat_val(id, "depth_scale", &c->depth_scale_seq, &fv)) c->depth_scale = fv;

    OMobj_id xform = OMnull_obj;
    // A reference with no record yet is attached, one with a record refreshes it, and a record
    // whose reference is gone is detached. No flag is set for any of these; the comparison of
    // sequence numbers further down finds a moved transform.
    if (GDget_refer_db(id, "xform", &xform) == 1) {
        if (c->xform)
            GDxform_update(xform, c->xform);
        else
            GDcamera_attach_xform(id, xform, 0);
    } else if (c->xform) {
        GDcamera_detach_xform(id, 0);
    }

    if (reread_vector(c, "from", &c->from_seq, c->from)) orient_dirty = true;
    if (reread_vector(c, "up", &c->up_seq, c->up)) orient_dirty = true;
    if (reread_vector(c, "at", &c->at_seq, c->at)) orient_dirty = true;
    if (GDget_newfloat_val(id, "scale", &c->scale_seq, &fv)) {
        // A scale of zero would shrink the whole scene to a point, so the record takes 1 instead.
        // The value in the object itself is not rewritten here.
        if (fv == 0.0f) {
            ERRerror(kUpdate, 0, ERR_ERROR, "Scale of 0.0 is invalid");
            fv = 1.0f;
        }
        c->scale = fv;
        orient_dirty = true;
    }

    // Kept before the new value overwrites it, because the front plane below is put back only on a
    // real switch from perspective to orthographic, not when 0 is written over 0.
    const int was_perspec = c->perspec;
    bool perspec_read = false;
    if (GDget_newint_val(id, "perspec", &c->perspec_seq, &iv)) {
        c->perspec = iv;
        project_dirty = perspec_read = true;
    }
    if (GDget_newint_val(id, "hither", &c->hither_seq, &iv)) {
        c->hither = iv;
        project_dirty = true;
    }
    if (GDget_newfloat_val(id, "front", &c->front_seq, &fv)) {
        c->front = fv;
        project_dirty = true;
    }
    if (GDget_newfloat_val(id, "back", &c->back_seq, &fv)) {
        c->back = fv;
        project_dirty = true;
    }
    // The clipping planes follow a switch of the projection, as in the camera editor: the
    // orthographic default front plane lies behind the eye, where a perspective view sees
    // nothing, so switching perspective on brings it before the eye, and switching it off again
    // takes the orthographic default back.
    if (perspec_read) {
        // Switching perspective on with front 0 gives 1, while a front of 5 stays 5. Switching it
        // off with front exactly 1 and hither off gives the default; with hither on, or with any
        // other front, the plane is left alone.
        float front = c->front;
        if (c->perspec && c->front <= 0)
            front = 1.0f;
        else if (!c->perspec && was_perspec && !c->hither && c->front == 1.0f)
            front = camera_real(cam::front);
        if (front != c->front) {
            // The new plane goes into the record and into the object, so that both agree. Writing
            // the object raises its sequence number, and taking that number into the stamp keeps
            // the next update from reading this write as a change by the user. The projection flag
            // is already set by the perspective change.
            c->front = front;
            GDcamera_set_front(id, front);
            GDget_obj_seq(id, "front", &c->front_seq, 3);
        }
    }
    if (GDget_newfloat_val(id, "fov", &c->fov_seq, &fv)) {
        if (!fov_valid(fv)) {
            ERRerror(kUpdate, 0, ERR_ERROR, "Field of View must be between 0 and 180 degrees");
            return 0;
        }
        c->fov = fv;
        project_dirty = true;
    }
    if (GDget_newfloat_val(id, "wsize", &c->wsize_seq, &fv)) {
        // A size that is zero, negative or NaN is reported and dropped: the record keeps the last
        // good one and the update goes on.
        if (static_cast<double>(fv) > 1e-10) {
            c->wsize = fv;
            project_dirty = orient_dirty = true;
        } else {
            ERRerror(kUpdate, 0, ERR_ERROR, "Window size must be positive");
        }
    }

    // The combined matrix is set last in each branch, after the parts that changed. Storing the
    // transform's sequence number here keeps the third branch from running in the next update
    // unless the transform changes again.
    if (project_dirty) {
        GDcamera_set_project(c);
        if (orient_dirty) GDcamera_set_orient(c);
        GDcamera_set_matrix(c);
        c->xform_seq = xform_seq(c);
    } else if (orient_dirty) {
        GDcamera_set_orient(c);
        GDcamera_set_matrix(c);
        c->xform_seq = xform_seq(c);
    } else if (c->xform && xform_seq(c) != c->xform_seq) {
        // Reached only when no camera value asked for a rebuild, so the transform alone has moved.
        // It changes from, up, at and scale, which is why the stamps of just these four are
        // renewed below.
        c->xform_seq = xform_seq(c);
        GDcamera_apply_xform(c);
        GDcamera_set_matrix(c);
        // The values the transform wrote back are not changes of the user's.
        GDget_obj_seq(id, "from", &c->from_seq, 3);
        GDget_obj_seq(id, "up", &c->up_seq, 3);
        GDget_obj_seq(id, "at", &c->at_seq, 3);
        GDget_obj_seq(id, "scale", &c->scale_seq, 3);
    }

    // The dimension is handed out once more after the list is brought up to date, since objects
    // attached just now have not had it from the type change above.
    GDcamera_update_objects(c);
    set_objects_dim(c);

    // A changed object list sets 0x12, which is 0x10 + 0x2, and so triggers both calls: the
    // palettes and the list notice to the views. The plain redraw request after them does not
    // depend on a request bit.
    if (c->upd_requests & 0x2) GDcamera_update_virtpals(c);
    if (c->upd_requests & 0x10) GDcamera_list_update_views(c);
    GDcamera_update_views(c);
    return 1;
}

int GDcamera_delete(OMobj_id camera, int /*event_mask*/, int /*seq*/) {
    if (OMis_null_obj(camera)) return 0;
    // The detach calls take the object and not the record, so they run while the record is still
    // registered and its arrays still exist. The arrays go next and the record itself last. An
    // object without a record skips all this and only has its link cleared.
    if (GDcamera* c = camera_record(camera)) {
        GDcamera_detach_view(camera);
        GDcamera_detach_objects(camera);
        GDcamera_detach_xform(camera, 0);
        GDflipbook_free(c->flipbook);
        std::free(c->views);
        std::free(c->objs);
        std::free(c->saved_objs);
        std::free(c);
    }
    GDlocal_clear<GDcamera>(camera);
    return 1;
}

int GDcamera_update_views(GDcamera* camera) {
    if (!camera) return 0;
    // Only views in mode 1 are asked. The result is 1 even when no view qualified, so it says that
    // there was a camera and not that a redraw will follow.
    for (int i = 0; i < camera->nviews; ++i) {
        GDview* v = camera->views[i];
        // A view with a redraw on its way draws what the camera has then.
        if (v && v->mode == 1 && !v->redraw_pending) GDset_int_val(v->id, "update", 1);
    }
    return 1;
}

int GDcamera_list_update_views(GDcamera* camera) {
    if (!camera) return 0;
    // Unlike the redraw request, this has no test for the view's mode or for a pending redraw:
    // each attached view is told that the list changed.
    for (int i = 0; i < camera->nviews; ++i)
        if (GDview* v = camera->views[i]) GDset_int_val(v->id, "list_update", 1);
    return 1;
}

int GDcamera_update_virtpals(GDcamera* camera) {
    if (!camera) return 0;
    for (int i = 0; i < camera->nviews; ++i) {
        GDview* v = camera->views[i];
        // The view holds only a pointer to the palette's record, so the object to notify is looked
        // up from that pointer. Views without a palette are passed over.
        if (v && v->virtpal) GDset_int_val(OMcstruct_lookup_ptr(v->virtpal), "update", 1);
    }
    return 1;
}

int GDcamera_save_objects(GDcamera* camera) {
    if (!camera) return 0;
    // Only the count and the pointer are kept, not a copy of the list. There is room for one save:
    // a second one before the restore would replace the camera's own list with whatever list is in
    // use at that moment, such as a frame's.
    camera->nsaved_objs = camera->nobjs;
    camera->saved_objs = camera->objs;
    return 1;
}

int GDcamera_restore_objects(GDcamera* camera) {
    if (!camera) return 0;
    // Belongs to exactly one earlier save. The saved fields are emptied afterwards, so a second
    // restore in a row would leave the camera with no objects.
    camera->nobjs = camera->nsaved_objs;
    camera->objs = camera->saved_objs;
    camera->nsaved_objs = 0;
    camera->saved_objs = nullptr;
    return 1;
}

int GDcamera_select_frame(GDcamera* camera, int n) {
    if (!camera || !camera->flipbook) return 0;
    GDflipbook* fb = camera->flipbook;
    GDframe* f = fb->head;
    // Counts from 0 at the head: of three frames, 2 selects the last. With 3 the walk runs off the
    // end, the current frame becomes null and the result is 0, though the previous frame is still
    // recorded. A negative number selects the head.
    for (int i = 0; f && i < n; ++i) f = f->next;
    fb->previous = fb->current;
    fb->current = f;
    return f ? 1 : 0;
}

int GDcamera_use_frame(GDcamera* camera) {
    // Without a current frame, as after a selection past the end, the camera's list is left as it
    // is.
    if (!camera || !camera->flipbook || !camera->flipbook->current) return 0;
    const GDframe* f = camera->flipbook->current;
    // The camera borrows the frame's own array here, so its own list must have been put aside with
    // GDcamera_save_objects first, or the pointer to it is lost.
    camera->nobjs = f->nobjs;
    camera->objs = f->objs;
    return 1;
}

int GDcamera_update_objects(GDcamera* camera) {
    if (!camera) return 0;
    const OMobj_id id = camera->id;
    int nobjs = 0;
    // A count that cannot be read or is negative is taken as 0, which empties the camera's list.
    if (GDget_int_val(id, "nobjs", &nobjs) != 1 || nobjs < 0) nobjs = 0;
    const OMobj_id list = OMfind_subobj(id, OMstr_to_name("objects"), 1);
    // The list counts as unchanged when its sequence number is the stored one and the count adds
    // up: 5 asked for, 3 attached and 2 skipped give 5 = 3 + 2. Without the skipped entries in the
    // sum, such a list would be rebuilt in each update.
    const int seq = OMget_obj_seq(list, OMnull_obj, 2);
    // Entries left out (of another kind, gone) stay out until the list changes.
    if (seq == camera->objects_seq && nobjs == camera->nobjs + camera->objects_skipped) return 1;
    camera->upd_requests |= 0x12;
    camera->objects_seq = seq;
    // Everything is detached and then attached again in list order; no attempt is made to find
    // which entries differ.
    if (camera->nobjs > 0) GDcamera_detach_objects(id);
    // The list in one piece (element by element, a connected list is evaluated each time).
    std::vector<OMobj_id> elems;
    // When the list cannot be read it is treated as empty, and with a count of 4 all 4 are booked
    // as skipped below, so the attempt is not repeated until the list or the count changes.
    if (OMget_array_vals(list, &elems) != 1) elems.clear();
    for (size_t i = 0; i < elems.size() && i < static_cast<size_t>(nobjs); ++i) {
        const OMobj_id elem = elems[i];
        OMobj_id target = OMnull_obj;
        // An element may hold a reference to the object or be the object itself. When it yields no
        // reference, the element stands for itself.
        if (OMget_obj_val(elem, &target) != 1 || OMis_null_obj(target)) target = elem;
        if (!OMis_valid_obj(target)) continue;
        GDcamera_attach_object(id, target, 0);
    }
    // Taken from what was really attached, so entries refused by the attach call count as well as
    // invalid ones: 5 asked for and 3 attached make 2.
    camera->objects_skipped = nobjs > camera->nobjs ? nobjs - camera->nobjs : 0;
    // The list changed: fit the new objects when the camera asks for it (a camera in no view
    // yet keeps the request for its first view).
    bool replaying = false;
    for (int i = 0; i < camera->nviews; ++i)
        if (camera->views[i] && camera->views[i]->flipbook_mode == 2) replaying = true;
    // One view that replays a flipbook is enough to have the fit made by the flipbook's variant
    // instead of the ordinary one.
    if (replaying)
        GDcamera_flipbook_auto_norm(camera, 8);
    else
        GDcamera_auto_norm(camera, 8);
    return 1;
}

int GDcamera_reset(OMobj_id camera) {
    // Comes before the test for a null camera, so that rolling ends in any case and cannot go on
    // moving the camera after the reset.
    GDtrack_stop_rolling();
    if (OMis_null_obj(camera)) return 0;
    // Every value the user moves the camera with, in this order; the part of the view, the
    // kind and the object list stay.
    static constexpr cam::Key kReset[] = {
        cam::auto_norm,  cam::norm_scale,  cam::norm_invisible, cam::from,      cam::up,
        cam::at,         cam::scale,       cam::perspec,        cam::hither,    cam::front,
        cam::back,       cam::fov,         cam::wsize,          cam::depth_cue, cam::depth_front,
        cam::depth_back, cam::depth_scale, cam::depth_sort,     cam::jitter_scale,
    };
    for (const cam::Key key : kReset) gd_attrs::write_default(camera, camera_attr(key));
    // A camera that has no record yet is finished at this point: its object holds the defaults,
    // and the record will read them when it is made.
    GDcamera* c = camera_record(camera);
    if (!c) return 1;
    // The record is set at once for the values that place and project the camera and for the depth
    // cue. The other five, auto_norm, norm_scale, norm_invisible, depth_sort and jitter_scale, are
    // only written to the object here, and GDcamera_update reads them from there.
    c->normalised = 0;
    camera_copy(cam::from, c->from);
    camera_copy(cam::at, c->at);
    camera_copy(cam::up, c->up);
    c->scale = camera_real(cam::scale);
    MATmat4_identity(c->orient);
    MATmat4_identity(c->project);
    c->perspec = camera_int(cam::perspec);
    c->hither = camera_int(cam::hither);
    c->depth_cue = camera_int(cam::depth_cue);
    c->depth_front = camera_real(cam::depth_front);
    c->depth_back = camera_real(cam::depth_back);
    c->depth_scale = camera_real(cam::depth_scale);
    c->wsize = camera_real(cam::wsize);
    // The planes and the field of view as written, so that the projection is rebuilt from them.
    c->front = camera_real(cam::front);
    c->back = camera_real(cam::back);
    c->fov = camera_real(cam::fov);
    // Both matrices are rebuilt from the fields set above, so these calls must stay behind the
    // last assignment.
    GDcamera_set_orient(c);
    GDcamera_set_project(c);
    return 1;
}

// ---- value accessors, generated from the camera's list in gd_attr_table.h ----

#define GD_CAMERA_FUNCS(...) GD_ATTR_FUNCS(GDcamera, camera, __VA_ARGS__)
// Each entry of the list is expanded into its accessors, so a value added there needs no code
// here. The editor helpers below call them by their generated names.
GD_CAMERA_ATTRS(GD_CAMERA_FUNCS)
#undef GD_CAMERA_FUNCS

// ---- camera editor helpers ----

namespace {

// The editor's three values name_x, name_y, name_z → 1 when any changed at or after seq.
int editor_vector(OMobj_id editor, const char* name, int seq, float* v3) {
    static const char* const kAxes[3] = {"_x", "_y", "_z"};
    int changed = 0;
    for (int k = 0; k < 3; ++k) {
        char key[64];
        // The name from gives the keys from_x, from_y and from_z. An axis that did not change
        // leaves its place in v3 alone, so the caller has to fill v3 beforehand.
        std::snprintf(key, sizeof key, "%s%s", name, kAxes[k]);
        if (GDget_updfloat_val(editor, key, seq, &v3[k])) changed = 1;
    }
    return changed;
}

int edit_get_vector(OMobj_id editor, OMobj_id camera, int seq, const char* name,
                    int (*get)(OMobj_id, float*), int (*set)(OMobj_id, const float*)) {
    // Starts from the camera's present vector and lays the changed axes over it: with (1, 2, 3) in
    // the camera and only y edited to 5, (1, 5, 3) is written. When no axis changed nothing is
    // set, so the camera does not see a change that never happened.
    float v[3];
    get(camera, v);
    if (!editor_vector(editor, name, seq, v)) return 0;
    set(camera, v);
    return 1;
}

void write_front(OMobj_id editor, OMobj_id camera, float front) {
    // The plane is written to camera and editor together, so that the editor shows the value the
    // camera really uses.
    GDcamera_set_front(camera, front);
    GDset_float_val(editor, "front", front);
}

void write_back(OMobj_id editor, OMobj_id camera, float back) {
    GDcamera_set_back(camera, back);
    GDset_float_val(editor, "back", back);
}

}  // namespace

int GDcamera_edit_get_from(OMobj_id editor, OMobj_id camera, int seq) {
    return edit_get_vector(editor, camera, seq, "from", GDcamera_get_from, GDcamera_set_from);
}

int GDcamera_edit_get_up(OMobj_id editor, OMobj_id camera, int seq) {
    return edit_get_vector(editor, camera, seq, "up", GDcamera_get_up, GDcamera_set_up);
}

int GDcamera_edit_get_at(OMobj_id editor, OMobj_id camera, int seq) {
    return edit_get_vector(editor, camera, seq, "at", GDcamera_get_at, GDcamera_set_at);
}

int GDcamera_edit_set_project(OMobj_id editor, OMobj_id camera) {
    float f = 0;
    // Copies from the camera to the editor; GDcamera_edit_get_project goes the other way. One
    // variable serves all four values in turn, so each must be written before the next is fetched.
    GDcamera_get_wsize(camera, &f);
    GDset_float_val(editor, "wsize", f);
    GDcamera_get_fov(camera, &f);
    GDset_float_val(editor, "fov", f);
    GDcamera_get_front(camera, &f);
    GDset_float_val(editor, "front", f);
    GDcamera_get_back(camera, &f);
    GDset_float_val(editor, "back", f);
    int perspec = 0, current = 0;
    GDcamera_get_perspec(camera, &perspec);
    // Written only when the editor's value differs or cannot be read, so an equal setting does not
    // touch the editor's value.
    if (GDget_int_val(editor, "perspec", &current) != 1 || current != perspec)
        GDset_int_val(editor, "perspec", perspec);
    int hither = 0;
    GDcamera_get_hither(camera, &hither);
    GDset_int_val(editor, "hither", hither);
    return 1;
}

int GDcamera_edit_get_project(OMobj_id editor, OMobj_id camera, int seq) {
    float f = 0;
    // Only values edited since seq reach the camera. The planes typed by the user are taken first;
    // the corrections below come later and may replace them.
    if (GDget_updfloat_val(editor, "wsize", seq, &f)) GDcamera_set_wsize(camera, f);
    if (GDget_updfloat_val(editor, "fov", seq, &f)) GDcamera_set_fov(camera, f);
    if (GDget_updfloat_val(editor, "front", seq, &f)) GDcamera_set_front(camera, f);
    if (GDget_updfloat_val(editor, "back", seq, &f)) GDcamera_set_back(camera, f);
    int perspec = 0, hither = 0;
    const int perspec_changed = GDget_updint_val(editor, "perspec", seq, &perspec);
    if (perspec_changed) GDcamera_set_perspec(camera, perspec);
    const int hither_changed = GDget_updint_val(editor, "hither", seq, &hither);
    if (hither_changed) GDcamera_set_hither(camera, hither);

    // The clipping planes follow: a perspective camera needs a front plane before the eye, and
    // the hither setting has planes of its own.
    if (perspec_changed) {
        // Read without regard to seq, because the check below needs the plane the editor shows now
        // even when only the projection was switched.
        float front = 0;
        GDget_float_val(editor, "front", &front);
        // Switching perspective on with front 0 writes 1, and a front of 3 is kept. A front of
        // exactly 1 goes back to the default when perspective and hither are both off.
        if (perspec && front <= 0)
            write_front(editor, camera, 1.0f);
        else if (!perspec && !hither && front == 1.0f)
            write_front(editor, camera, camera_real(cam::front));
    }
    // Comes after the perspective step and so has the last word on the front plane. With both
    // switched on and front 0, front becomes 1 first and then 7, with back at 17. Switching hither
    // off restores the default back plane, and a front that suits the projection.
    if (hither_changed) {
        if (hither) {
            write_front(editor, camera, 7.0f);
            write_back(editor, camera, 17.0f);
        } else {
            write_front(editor, camera, perspec ? 1.0f : camera_real(cam::front));
            write_back(editor, camera, camera_real(cam::back));
        }
    }
    return 1;
}

// Writes all four values whether or not they differ, which brings an editor in line with the
// camera it shows.
int GDcamera_edit_set_depth_cue(OMobj_id editor, OMobj_id camera) {
    int cue = 0;
    GDcamera_get_depth_cue(camera, &cue);
    GDset_int_val(editor, "depth_cue", cue);
    float f = 0;
    GDcamera_get_depth_front(camera, &f);
    GDset_float_val(editor, "depth_front", f);
    GDcamera_get_depth_back(camera, &f);
    GDset_float_val(editor, "depth_back", f);
    GDcamera_get_depth_scale(camera, &f);
    GDset_float_val(editor, "depth_scale", f);
    return 1;
}

int GDcamera_edit_get_depth_cue(OMobj_id editor, OMobj_id camera, int seq) {
    int cue = 0;
    // Each setter runs only when its own value was edited, so settings made on the camera by other
    // means are not overwritten with older ones from the editor.
    if (GDget_updint_val(editor, "depth_cue", seq, &cue)) GDcamera_set_depth_cue(camera, cue);
    float f = 0;
    if (GDget_updfloat_val(editor, "depth_front", seq, &f)) GDcamera_set_depth_front(camera, f);
    if (GDget_updfloat_val(editor, "depth_back", seq, &f)) GDcamera_set_depth_back(camera, f);
    if (GDget_updfloat_val(editor, "depth_scale", seq, &f)) GDcamera_set_depth_scale(camera, f);
    return 1;
}

int GDcamera_register_funcs() {
    // The second registration is tried even when the first fails, and 1 is returned only when both
    // succeed. The update keeps its name in one place here and in kUpdate for its messages.
    int ok = 1;
    if (OMadd_named_func_family(OMgeneric(&GDcamera_update), "GDcamera_update", OM_FUNC_METHOD) !=
        1)
        ok = 0;
    if (OMadd_named_func_family(OMgeneric(&GDcamera_delete), "GDcamera_delete", OM_FUNC_METHOD) !=
        1)
        ok = 0;
    return ok;
}
