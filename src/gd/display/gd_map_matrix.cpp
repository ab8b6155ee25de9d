// The matrix from a graphics object's coordinates to normalised device coordinates as a camera
// of a view shows it, composed the way the drawing walk composes it, in a level of the view's
// state stack that is undone afterwards.
#include <cstring>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// The objects from a top object of the camera down to the target, in that order.
bool path_to(GDobject* from, const GDobject* target, std::vector<GDobject*>& path) {
    if (!from) return false;
    path.push_back(from);
    if (from == target) return true;
    for (int i = 0; i < from->nchildren; ++i)
        if (from->children && path_to(from->children[i], target, path)) return true;
    path.pop_back();
    return false;
}

}  // namespace

void GDmap_get_matrix(GDview* view, GDcamera* camera, GDobject* object, float* m16,
                      int include_own) {
    if (!m16) return;
    Matr4 identity;
    MATmat4_identity(identity);
    std::memcpy(m16, identity, sizeof identity);
    if (!view || !camera) {
        ERRerror("GDmap_get_matrix", 0, ERR_ERROR, "View and camera are required");
        return;
    }
    std::vector<GDobject*> path;
    for (int i = 0; object && path.empty() && i < camera->nobjs; ++i)
        if (camera->objs && !path_to(camera->objs[i], object, path)) path.clear();
    if (path.empty() || !view->state) return;

    GDstack_push(view);
    GDstate_set_camera(view, camera, 0);
    GDstate_set_obj_matrix(view, &identity[0][0]);
    for (GDobject* o : path) {
        if (o == object && !include_own) break;
        if (o->xform) GDstate_concat_obj_matrix(view, &o->xform->comp[0][0]);
    }
    // The object's own coordinates are those of its field, which its transform places.
    if (include_own && object->input_xform_set)
        GDstate_concat_obj_matrix(view, &object->input_xform[0][0]);
    GDstate_update_matrix(view);
    std::memcpy(m16, view->state->comp_matrix, 16 * sizeof(float));
    GDstack_pop(view);
}
