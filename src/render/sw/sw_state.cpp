// The renderer's record of a render state, its lights and the shading model the rasteriser
// uses: Blinn-Phong with directional lights and a tabulated specular power, and linear depth
// cueing towards the background colour.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/gd_state.h"
#include "src/gd/gd_view.h"
#include "src/render/sw/sw_internal.h"

namespace {

// Normals in the world: the transpose of the inverse of the object matrix, normalised. Null
// when no memory could be had (the caller then lights nothing).
float* world_normals(GDstate* state, int count, const float* normals) {
    const size_t bytes = static_cast<size_t>(count) * 3 * sizeof(float);
    float* out = nullptr;
    while (!(out = static_cast<float*>(std::malloc(bytes))))
        if (!ERRout_of_memory("can't allocate normals")) return nullptr;
    Matr4 inv, it;
    MATmat4_inverse(inv, state->obj_matrix);
    MATmat4_transpose(it, inv);
    MATxform_vecs(count, normals, it, out);
    MATnormalize_vecs(count, out);
    return out;
}

// Diffuse (with ambient) and specular sums of one world normal: the lit colour of a base
// colour B is min(1, D * B + P) per channel.
struct LightSums {
    float d[3];
    float p[3];
};

LightSums light_sums(GDstate* state, GDswState* sw, const float* n) {
    const float ka = state->material[0], kd = state->material[1], ks = state->material[2];
    const float e = state->material[3];
    LightSums r{};
    for (int c = 0; c < 3; ++c) r.d[c] = ka * sw->ambient[c];
    const float* v = sw->camera.view_dir;
    for (int i = 0; i < sw->ndir_lights; ++i) {
        const GDstate_light* l = sw->dir_lights[i];
        const float* L = l->direction;
        const float ndotl = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
        const float d = ndotl > 0.0f ? ndotl : 0.0f;
        for (int c = 0; c < 3; ++c) r.d[c] += kd * d * l->color[c];
        if (ks > 0.001f && ndotl >= 0.0f) {
            if (e != sw->spec_exponent) GDsw_specular_table(state);
            float h[3] = {v[0] + L[0], v[1] + L[1], v[2] + L[2]};
            MATnormalize_vecs(1, h);
            float ndoth = n[0] * h[0] + n[1] * h[1] + n[2] * h[2];
            if (!(ndoth > 0.0f)) ndoth = 0.0f;
            int k = static_cast<int>(ndoth * 256.0f);
            if (k > 255) k = 255;
            const float t = sw->spec_table[k] * ks;
            for (int c = 0; c < 3; ++c) r.p[c] += t * state->specular_color[c] * l->color[c];
        }
    }
    return r;
}

void lit(const LightSums& s, const float* base, float* out) {
    for (int c = 0; c < 3; ++c) {
        const float v = s.d[c] * base[c] + s.p[c];
        out[c] = v < 1.0f ? v : 1.0f;
    }
}

}  // namespace

int GDsw_state_create(GDview* view) {
    if (!view || !view->state) return 1;
    void* p = nullptr;
    while (!(p = std::calloc(1, sizeof(GDswState))))
        if (!ERRout_of_memory("can't allocate SW state")) return 0;
    auto* sw = static_cast<GDswState*>(p);
    sw->camera.tag = GD_SW_CAMERA_TAG;
    sw->camera.view_dir[2] = 1.0f;
    for (int i = 0; i < 4; ++i) sw->camera.rotation[i][i] = 1.0f;
    view->state->priv = sw;
    return 1;
}

int GDsw_state_delete(GDview* view) {
    if (!view || !view->state) return 1;
    GDswState* sw = GDsw_priv(view->state);
    if (!sw) return 1;
    // The view's delete has freed these already; a state deleted on its own leaks nothing.
    std::free(sw->frame);
    std::free(sw->depth);
    std::free(sw->accel_frame);
    std::free(sw->accel_depth);
    std::free(sw->image_buf);
    std::free(sw->transp);
    std::free(sw->font_name);
    std::free(sw);
    view->state->priv = nullptr;
    return 1;
}

int GDsw_state_init(GDview* view) {
    if (!view || !view->state) return 1;
    GDstate_init(view);
    if (GDswState* sw = GDsw_priv(view->state))
        for (float& a : sw->ambient) a = 1.0f;
    return 1;
}

int GDsw_set_lights(GDview* view) {
    if (!view || !view->state) return 0;
    GDstate_update_lights(view);
    GDswState* sw = GDsw_priv(view->state);
    if (!sw) return 1;
    const GDlight_info* info = view->light_info;
    for (int c = 0; c < 3; ++c)
        sw->ambient[c] = info && info->amb_state ? info->amb_color[c] : 0.0f;
    return 1;
}

void GDsw_collect_dir_lights(GDstate* state) {
    GDswState* sw = GDsw_priv(state);
    if (!sw) return;
    int n = 0;
    for (GDstate_light& l : state->lights)
        if (l.on && l.type == 0) sw->dir_lights[n++] = &l;
    sw->ndir_lights = n;
}

void GDsw_specular_table(GDstate* state) {
    GDswState* sw = GDsw_priv(state);
    if (!sw) return;
    const float e = state->material[3];
    sw->spec_exponent = e;
    if (e >= 0.001f) {
        for (int k = 0; k < 256; ++k)
            sw->spec_table[k] = std::pow(static_cast<float>(k) * 0.003921569f, e);
    } else {
        for (float& t : sw->spec_table) t = 1.0f;
    }
}

void GDsw_light_vertices(GDstate* state, int count, const float* normals, float* out,
                         const float* base, int per_facet) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || count <= 0 || !normals || !out) return;
    float* n = world_normals(state, count, normals);
    if (!n) return;
    GDsw_collect_dir_lights(state);
    if (!per_facet) {
        for (int i = 0; i < count; ++i) {
            const LightSums s = light_sums(state, sw, n + 3 * i);
            lit(s, base ? base + 3 * i : state->color, out + 3 * i);
        }
    } else {
        // A strip: corner j of facet k is vertex k + j with facet k's colour; each vertex is
        // lit once for the up to three facets that share it.
        const int nfacets = count - 2;
        for (int i = 0; i < count; ++i) {
            const LightSums s = light_sums(state, sw, n + 3 * i);
            for (int j = 0; j < 3; ++j) {
                const int k = i - j;
                if (k < 0 || k >= nfacets) continue;
                lit(s, base ? base + 3 * k : state->color, out + 9 * k + 3 * j);
            }
        }
    }
    std::free(n);
}

void GDsw_light_facets(GDstate* state, int count, const float* normals, float* out,
                       const float* base) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || count <= 0 || !normals || !out) return;
    float* n = world_normals(state, count, normals);
    if (!n) return;
    GDsw_collect_dir_lights(state);
    for (int k = 0; k < count; ++k) {
        const LightSums s = light_sums(state, sw, n + 3 * k);
        for (int j = 0; j < 3; ++j)
            lit(s, base ? base + 3 * (k + j) : state->color, out + 9 * k + 3 * j);
    }
    std::free(n);
}

void GDsw_depth_cue(GDstate* state, int count, const GDswPoint* points, const float* in,
                    float* out, int strip_corners) {
    if (!state || !state->view || count <= 0 || !points || !in || !out) return;
    const float near_factor = state->depth_cue_values[0];
    const float far_factor = state->depth_cue_values[1];
    const int off = static_cast<int>(state->depth_offset * 65534.0f);
    const int half = (65534 - off) >> 1;
    const float near_ndc = (state->depth_cue_values[2] * 2.0f - 1.0f) + 1.0f;
    const float far_ndc = (state->depth_cue_values[3] * 2.0f - 1.0f) + 1.0f;
    const int near_z = static_cast<int>(static_cast<double>(near_ndc) * half);
    const int far_z = static_cast<int>(static_cast<double>(far_ndc) * half);
    const float slope =
        near_z != far_z ? (near_factor - far_factor) / static_cast<float>(near_z - far_z) : 1.0f;
    const float* back = state->view->back_col;
    for (int i = 0; i < count; ++i) {
        // Strip corners: corner j of facet k takes the depth of point k + j.
        const int z = strip_corners ? points[i / 3 + i % 3].z : points[i].z;
        float f;
        if (z > near_z)
            f = near_factor;
        else if (z < far_z)
            f = far_factor;
        else
            f = static_cast<float>(z - far_z) * slope + far_factor;
        for (int c = 0; c < 3; ++c) out[3 * i + c] = f * in[3 * i + c] + (1.0f - f) * back[c];
    }
}
