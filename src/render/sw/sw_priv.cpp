// The renderer's record of a render state, and what its camera set-up keeps there.
#include <cmath>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_internal.h"

GDswState* GDsw_priv(const GDstate* state) {
    if (!state || !state->priv) return nullptr;
    auto* sw = static_cast<GDswState*>(state->priv);
    return sw->camera.tag == GD_SW_CAMERA_TAG ? sw : nullptr;
}

void GDsw_camera_setup(GDrender_view* view, GDcamera* camera) {
    if (!view || !camera) return;
    GDswState* sw = GDsw_priv(view->state);
    if (!sw) return;
    Matr4 rot;
    MATmat4_copy(camera->orient, rot);
    MATmat4_orthonormalize(rot);
    MATmat4_transpose(sw->camera.rotation, rot);

    // The device's z axis in the scene, from the projection near the centre of the view volume
    // that the scene core's set-up has just put in the state.
    Matr4 q, inv;
    MATmat4_sample_perspect(q, view->state->view_matrix);
    MATmat4_inverse(inv, q);
    float dir[3] = {inv[2][0], inv[2][1], inv[2][2]};
    MATnormalize_vecs(1, dir);
    if (dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f) dir[2] = 1.0f;
    for (int k = 0; k < 3; ++k) sw->camera.view_dir[k] = dir[k];
}
