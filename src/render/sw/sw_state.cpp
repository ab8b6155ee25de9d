// The renderer's record of a render state, its lights and the shading model the rasteriser
// uses: Blinn-Phong with directional lights and a tabulated specular power, and linear depth
// cueing towards the background colour.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_internal.h"

namespace {

// Vertices lit per pass: world normals for that many sit on the stack.
constexpr int kLightChunk = GD_SW_BATCH;

// The transpose of the inverse of the object matrix, made again only when that matrix changes:
// a batch of at most 32 vertices is lit at a time, and inverting per batch cost more than the
// lighting itself.
const float (*normal_matrix(GDstate* state, GDswState* sw))[4] {
    if (!sw->normal_ready ||
        std::memcmp(sw->normal_key, state->obj_matrix, sizeof sw->normal_key) != 0) {
        Matr4 inv;
        MATmat4_inverse(inv, state->obj_matrix);
        MATmat4_transpose(sw->normal_matrix, inv);
        std::memcpy(sw->normal_key, state->obj_matrix, sizeof sw->normal_key);
        sw->normal_ready = 1;
    }
    return sw->normal_matrix;
}

// Up to kLightChunk normals in the world, normalised, one array per coordinate. The arithmetic
// is that of MATxform_vecs and MATnormalize_vecs, step for step, so that lit colours do not
// move by a bit; laid out by coordinate, the square roots and divisions go several at a time.
struct WorldNormals {
    float x[kLightChunk], y[kLightChunk], z[kLightChunk];

    void make(const float (*m)[4], int count, const float* normals) {
        const float w = 0.0f;
        float rx[kLightChunk], ry[kLightChunk], rz[kLightChunk];
        double len[kLightChunk];
        for (int i = 0; i < count; ++i) {
            const float* p = normals + 3 * i;
            const float nx = p[0], ny = p[1], nz = p[2];
            rx[i] = nx * m[0][0] + ny * m[1][0] + nz * m[2][0] + w * m[3][0];
            ry[i] = nx * m[0][1] + ny * m[1][1] + nz * m[2][1] + w * m[3][1];
            rz[i] = nx * m[0][2] + ny * m[1][2] + nz * m[2][2] + w * m[3][2];
        }
        for (int i = 0; i < count; ++i)
            len[i] = std::sqrt(static_cast<double>(rx[i]) * rx[i] +
                               static_cast<double>(ry[i]) * ry[i] +
                               static_cast<double>(rz[i]) * rz[i]);
        // A zero vector stays as it is: divided by 1 (exact), with no branch in the way.
        for (int i = 0; i < count; ++i) {
            const double l = len[i] == 0.0 ? 1.0 : len[i];
            x[i] = static_cast<float>(rx[i] / l);
            y[i] = static_cast<float>(ry[i] / l);
            z[i] = static_cast<float>(rz[i] / l);
        }
    }
};

// What every vertex of one call shares: the ambient term, the material and, per light, its
// direction, colour and (with a specular term) the normalised half vector.
struct LightSet {
    float ka_ambient[3];
    float kd, ks;
    float spec_colour[3];
    bool specular;
    int n;
    struct One {
        float L[3];
        float colour[3];
        float h[3];
    } light[GD_STATE_LIGHTS];
};

void light_set(GDstate* state, GDswState* sw, LightSet* s) {
    const float ka = state->material[0];
    s->kd = state->material[1];
    s->ks = state->material[2];
    for (int c = 0; c < 3; ++c) {
        s->ka_ambient[c] = ka * sw->ambient[c];
        s->spec_colour[c] = state->specular_color[c];
    }
    s->specular = s->ks > 0.001f;
    // A zeroed record holds no table yet, even for an exponent of 0: a built table never ends
    // in 0.
    if (s->specular && (state->material[3] != sw->spec_exponent || sw->spec_table[255] == 0.0f))
        GDsw_specular_table(state);
    const float* v = sw->camera.view_dir;
    s->n = sw->ndir_lights;
    for (int i = 0; i < s->n; ++i) {
        const GDstate_light* l = sw->dir_lights[i];
        LightSet::One& o = s->light[i];
        for (int c = 0; c < 3; ++c) {
            o.L[c] = l->direction[c];
            o.colour[c] = l->color[c];
        }
        float h[3] = {v[0] + o.L[0], v[1] + o.L[1], v[2] + o.L[2]};
        MATnormalize_vecs(1, h);
        o.h[0] = h[0], o.h[1] = h[1], o.h[2] = h[2];
    }
}

// Diffuse (with ambient) and specular sums of one world normal: the lit colour of a base
// colour B is min(1, D * B + P) per channel.
struct LightSums {
    float d[3];
    float p[3];
};

inline LightSums light_sums(const LightSet& s, const float* spec_table, const WorldNormals& w,
                            int v) {
    const float n[3] = {w.x[v], w.y[v], w.z[v]};
    LightSums r{};
    for (int c = 0; c < 3; ++c) r.d[c] = s.ka_ambient[c];
    for (int i = 0; i < s.n; ++i) {
        const LightSet::One& l = s.light[i];
        const float ndotl = n[0] * l.L[0] + n[1] * l.L[1] + n[2] * l.L[2];
        const float d = ndotl > 0.0f ? ndotl : 0.0f;
        const float kdd = s.kd * d;
        for (int c = 0; c < 3; ++c) r.d[c] += kdd * l.colour[c];
        if (s.specular && ndotl >= 0.0f) {
            float ndoth = n[0] * l.h[0] + n[1] * l.h[1] + n[2] * l.h[2];
            if (!(ndoth > 0.0f)) ndoth = 0.0f;
            int k = static_cast<int>(ndoth * 256.0f);
            if (k > 255) k = 255;
            const float t = spec_table[k] * s.ks;
            for (int c = 0; c < 3; ++c) r.p[c] += t * s.spec_colour[c] * l.colour[c];
        }
    }
    return r;
}

// Three values equal bit for bit (a NaN equals itself; 0 and -0 differ).
inline bool same_floats(const float* a, const float* b) {
    return std::memcmp(a, b, 3 * sizeof(float)) == 0;
}

inline void lit(const LightSums& s, const float* base, float* out) {
    for (int c = 0; c < 3; ++c) {
        const float v = s.d[c] * base[c] + s.p[c];
        out[c] = v < 1.0f ? v : 1.0f;
    }
}

}  // namespace

int GDsw_state_create(GDrender_view* view) {
    if (!view || !view->state) return 1;
    void* p = kt::alloc_bytes(sizeof(GDswState), "can't allocate SW state");
    if (!p) return 0;
    auto* sw = static_cast<GDswState*>(p);
    sw->camera.tag = GD_SW_CAMERA_TAG;
    sw->camera.view_dir[2] = 1.0f;
    for (int i = 0; i < 4; ++i) sw->camera.rotation[i][i] = 1.0f;
    // The table of exponent 0 (all ones), so that every user finds a table that matches the
    // exponent it was built for.
    for (float& t : sw->spec_table) t = 1.0f;
    view->state->priv = sw;
    return 1;
}

int GDsw_state_delete(GDrender_view* view) {
    if (!view || !view->state) return 1;
    GDswState* sw = GDsw_priv(view->state);
    if (!sw) return 1;
    // The view's delete has freed these already; a state deleted on its own leaks nothing.
    if (sw->mem_dc) {
        RSdc_select_bitmap(sw->mem_dc, sw->mem_dc_prev);
        RSdc_delete(sw->mem_dc);
    }
    RSbitmap_delete(sw->back_bitmap);
    if (sw->cur_font && sw->cur_font != sw->stock_font) RSfont_delete(sw->cur_font);
    std::free(sw->frame);
    std::free(sw->depth);
    std::free(sw->accel_frame);
    std::free(sw->accel_depth);
    std::free(sw->image_buf);
    std::free(sw->transp);
    std::free(sw->font_name);
    GDsw_free_gather(sw);
    std::free(sw);
    view->state->priv = nullptr;
    return 1;
}

int GDsw_state_init(GDrender_view* view) {
    if (!view || !view->state) return 1;
    GDstate_init(view);
    if (GDswState* sw = GDsw_priv(view->state))
        for (float& a : sw->ambient) a = 1.0f;
    return 1;
}

int GDsw_set_lights(GDrender_view* view) {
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
    const float (*m)[4] = normal_matrix(state, sw);
    GDsw_collect_dir_lights(state);
    LightSet set;
    light_set(state, sw, &set);
    WorldNormals n;
    const int nfacets = count - 2;
    for (int first = 0; first < count; first += kLightChunk) {
        const int left = count - first;
        const int chunk = left < kLightChunk ? left : kLightChunk;
        // A vertex repeated (the padding of a strip per cell repeats every corner it joins by)
        // is lit as the one before it: the same normal and colour give the same light. Only
        // the others' normals are taken to the world.
        bool repeated[kLightChunk];
        float own[3 * kLightChunk];
        int nown = 0;
        for (int c = 0; c < chunk; ++c) {
            const int i = first + c;
            repeated[c] = !per_facet && i > 0 &&
                          same_floats(normals + 3 * i, normals + 3 * (i - 1)) &&
                          (!base || same_floats(base + 3 * i, base + 3 * (i - 1)));
            if (!repeated[c]) std::memcpy(own + 3 * nown++, normals + 3 * i, 3 * sizeof(float));
        }
        n.make(m, nown, own);
        int next = 0;
        for (int c = 0; c < chunk; ++c) {
            const int i = first + c;
            if (repeated[c]) {
                std::memcpy(out + 3 * i, out + 3 * (i - 1), 3 * sizeof(float));
                continue;
            }
            const LightSums s = light_sums(set, sw->spec_table, n, next++);
            if (!per_facet) {
                lit(s, base ? base + 3 * i : state->color, out + 3 * i);
                continue;
            }
            // A strip: corner j of facet k is vertex k + j with facet k's colour; each vertex
            // is lit once for the up to three facets that share it.
            for (int j = 0; j < 3; ++j) {
                const int k = i - j;
                if (k < 0 || k >= nfacets) continue;
                lit(s, base ? base + 3 * k : state->color, out + 9 * k + 3 * j);
            }
        }
    }
}

void GDsw_light_facets(GDstate* state, int count, const float* normals, float* out,
                       const float* base) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || count <= 0 || !normals || !out) return;
    const float (*m)[4] = normal_matrix(state, sw);
    GDsw_collect_dir_lights(state);
    LightSet set;
    light_set(state, sw, &set);
    WorldNormals n;
    for (int first = 0; first < count; first += kLightChunk) {
        const int left = count - first;
        const int chunk = left < kLightChunk ? left : kLightChunk;
        n.make(m, chunk, normals + 3 * first);
        for (int c = 0; c < chunk; ++c) {
            const int k = first + c;
            const LightSums s = light_sums(set, sw->spec_table, n, c);
            for (int j = 0; j < 3; ++j)
                lit(s, base ? base + 3 * (k + j) : state->color, out + 9 * k + 3 * j);
        }
    }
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
