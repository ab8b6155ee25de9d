// The renderer's record of a render state.
#include "src/render/sw/sw_internal.h"

GDswState* GDsw_priv(const GDstate* state) {
    if (!state || !state->priv) return nullptr;
    auto* sw = static_cast<GDswState*>(state->priv);
    return sw->camera.tag == GD_SW_CAMERA_TAG ? sw : nullptr;
}
