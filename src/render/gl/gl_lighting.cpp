// The fixed-function lighting equation of OpenGL (one-sided, single colour), term for term as
// the GL defines it, over state read back from the context.
#include "src/render/gl/gl_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/render/gl/gl_internal.h"

namespace {

// Lights a vertex on the CPU from a snapshot of the GL state. OGLlight_model_read fills the model
// by querying the current context, so it must run on the thread that has that context, and it
// returns false for a state that OGLlight_vertex does not cover. OGLlight_vertex then works from
// the model and its arguments alone, without a GL call, so different vertices can be lit in
// parallel from one model. Both work in eye coordinates, where the GL keeps its lights.
float lt_dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// a scaled to unit length; left as it is when it has none.
void lt_unit(float* a) {
    const float len = std::sqrt(lt_dot3(a, a));
    if (len > 0)
        for (int k = 0; k < 3; ++k) a[k] /= len;
}

void lt_get_light(GLenum light, OGLlight* l) {
    glGetLightfv(light, GL_AMBIENT, l->ambient);
    glGetLightfv(light, GL_DIFFUSE, l->diffuse);
    glGetLightfv(light, GL_SPECULAR, l->specular);
    glGetLightfv(light, GL_POSITION, l->position);
    glGetLightfv(light, GL_SPOT_DIRECTION, l->spot_direction);
    // At unit length, the dot product with a unit ray is a cosine, which OGLlight_vertex compares
    // with spot_cos_cutoff.
    lt_unit(l->spot_direction);
    glGetLightfv(light, GL_SPOT_EXPONENT, &l->spot_exponent);
    float cutoff = 180;
    glGetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
    // -2 lies below every cosine, so it cannot be mistaken for a real cone; a cut-off of 60
    // degrees gives 0.5.
    l->spot_cos_cutoff =
        cutoff >= 180 ? -2.0f : static_cast<float>(std::cos(cutoff * 3.14159265358979323846 / 180));
    glGetLightfv(light, GL_CONSTANT_ATTENUATION, &l->attenuation[0]);
    glGetLightfv(light, GL_LINEAR_ATTENUATION, &l->attenuation[1]);
    glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &l->attenuation[2]);
}

// The inverse transpose of the upper 3x3 of a column-major 4x4 → false when it is singular.
bool lt_normal_matrix(const float* m, float* out) {
    auto a = [m](int r, int c) { return static_cast<double>(m[c * 4 + r]); };
    double cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically builds the cofactor's sign into the
            // order of the factors: r 0, c 1 gives a(1,2)*a(2,0) - a(1,0)*a(2,2).
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    const double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
    // Written as a negation so that a NaN determinant is rejected too.
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
    // Cofactors over the determinant are the inverse already transposed. A scale of 2 along x has
    // det 2 and cof[0][0] 1, so out[0] is 0.5.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = static_cast<float>(cof[r][c] / det);
    return true;
}

}  // namespace

// On false the model may be half filled and must not be used.
bool OGLlight_model_read(OGLlight_model* m) {
    if (!glIsEnabled(GL_LIGHTING)) return false;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program != 0) return false;
    GLboolean two_side = GL_FALSE, local = GL_FALSE;
    glGetBooleanv(GL_LIGHT_MODEL_TWO_SIDE, &two_side);
    if (two_side) return false;
    GLint control = GL_SINGLE_COLOR;
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &control);
    if (control != GL_SINGLE_COLOR) return false;
    glGetBooleanv(GL_LIGHT_MODEL_LOCAL_VIEWER, &local);
    m->local_viewer = local != GL_FALSE;
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, m->scene_ambient);

    GLint max_lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &max_lights);
    m->nlights = 0;
    for (int i = 0; i < max_lights; ++i) {
        const GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
        if (!glIsEnabled(light)) continue;
        // A ninth enabled light does not fit the array; giving up here avoids lighting with some
        // lights left out.
        if (m->nlights == OGL_LIGHTS_MAX) return false;
        lt_get_light(light, &m->lights[m->nlights++]);
    }
    glGetMaterialfv(GL_FRONT, GL_EMISSION, m->emission);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, m->ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, m->diffuse);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, m->specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &m->shininess);
    m->tracked = 0;
    if (glIsEnabled(GL_COLOR_MATERIAL)) {
        GLint face = 0, mode = 0;
        glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
        glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &mode);
        if (face == GL_FRONT || face == GL_FRONT_AND_BACK) m->tracked = static_cast<unsigned>(mode);
    }
    glGetFloatv(GL_MODELVIEW_MATRIX, m->modelview);
    if (!lt_normal_matrix(m->modelview, m->normal_matrix)) return false;
    m->normalize = glIsEnabled(GL_NORMALIZE);
    m->rescale = 1;
    if (!m->normalize && glIsEnabled(GL_RESCALE_NORMAL)) {
        // The third row of the inverse of the upper 3x3: the normal matrix's third column.
        const float* n = m->normal_matrix;
        // A uniform scale of 2 leaves 0.5 on the normal matrix's diagonal, so len is 0.5 and the
        // factor 2 brings unit normals back to unit length.
        const float len = std::sqrt(n[2] * n[2] + n[5] * n[5] + n[8] * n[8]);
        if (len > 0) m->rescale = 1 / len;
    }
    return true;
}

void OGLlight_vertex(const OGLlight_model& m, const float* xyz, int dims, const float n[3],
                     const float c[4], float out[4]) {
    const float* mv = m.modelview;
    const float z = dims == 3 ? xyz[2] : 0.0f;
    // The matrix's bottom row is not used: the eye position is taken to have w 1.
    const float eye[3] = {mv[0] * xyz[0] + mv[4] * xyz[1] + mv[8] * z + mv[12],
                          mv[1] * xyz[0] + mv[5] * xyz[1] + mv[9] * z + mv[13],
                          mv[2] * xyz[0] + mv[6] * xyz[1] + mv[10] * z + mv[14]};
    const float* nm = m.normal_matrix;
    float normal[3] = {nm[0] * n[0] + nm[1] * n[1] + nm[2] * n[2],
                       nm[3] * n[0] + nm[4] * n[1] + nm[5] * n[2],
                       nm[6] * n[0] + nm[7] * n[1] + nm[8] * n[2]};
    if (m.normalize)
        lt_unit(normal);
    else if (m.rescale != 1)
        for (float& v : normal) v *= m.rescale;

    const bool amb = m.tracked == GL_AMBIENT || m.tracked == GL_AMBIENT_AND_DIFFUSE;
    const bool dif = m.tracked == GL_DIFFUSE || m.tracked == GL_AMBIENT_AND_DIFFUSE;
    // A tracked colour replaces the material's own wherever it is used below, alpha included, so
    // `c` needs all four entries.
    const float* a_cm = amb ? c : m.ambient;
    const float* d_cm = dif ? c : m.diffuse;
    const float* s_cm = m.tracked == GL_SPECULAR ? c : m.specular;
    const float* e_cm = m.tracked == GL_EMISSION ? c : m.emission;

    float sum[3];
    // Emission and scene ambient belong to no light, so they stay outside the attenuation and spot
    // factors.
    for (int k = 0; k < 3; ++k) sum[k] = e_cm[k] + a_cm[k] * m.scene_ambient[k];
    float to_eye[3] = {0, 0, 1};
    if (m.local_viewer) {
        for (int k = 0; k < 3; ++k) to_eye[k] = -eye[k];
        lt_unit(to_eye);
    }
    for (int i = 0; i < m.nlights; ++i) {
        const OGLlight& l = m.lights[i];
        float to_light[3];
        float att = 1;
        if (l.position[3] == 0) {
            for (int k = 0; k < 3; ++k) to_light[k] = l.position[k];
            lt_unit(to_light);
        } else {
            for (int k = 0; k < 3; ++k) to_light[k] = l.position[k] / l.position[3] - eye[k];
            const float d = std::sqrt(lt_dot3(to_light, to_light));
            // A vertex exactly at the light keeps a zero vector, so ndotl is 0 and it gets only
            // the ambient term.
            if (d > 0)
                for (float& v : to_light) v /= d;
            // With factors 1, 0 and 0.25 at distance 2 the denominator is 1 + 0 + 1, so att is
            // 0.5.
            const float denom = l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d;
            att = denom != 0 ? 1 / denom : 0;
        }
        if (l.spot_cos_cutoff > -2) {
            const float from[3] = {-to_light[0], -to_light[1], -to_light[2]};
            const float t = lt_dot3(from, l.spot_direction);
            // For a cut-off cosine of 0.5 and exponent 2, a ray at cosine 0.8 keeps 0.64 of the
            // light and one at 0.4 gets none. The cone also scales the light's ambient term.
            att *= t >= l.spot_cos_cutoff ? std::pow(std::max(t, 0.0f), l.spot_exponent) : 0.0f;
        }
        if (att == 0) continue;
        float term[3];
        for (int k = 0; k < 3; ++k) term[k] = a_cm[k] * l.ambient[k];
        const float ndotl = lt_dot3(normal, to_light);
        // A surface turned away from the light gets no highlight either, even where the half
        // vector would give one.
        if (ndotl > 0) {
            float half[3] = {to_light[0] + to_eye[0], to_light[1] + to_eye[1],
                             to_light[2] + to_eye[2]};
            lt_unit(half);
            // Held at 0 because a negative base with a fractional shininess would give NaN.
            const float ndoth = std::max(lt_dot3(normal, half), 0.0f);
            const float shine = std::pow(ndoth, m.shininess);
            for (int k = 0; k < 3; ++k)
                term[k] += ndotl * d_cm[k] * l.diffuse[k] + shine * s_cm[k] * l.specular[k];
        }
        for (int k = 0; k < 3; ++k) sum[k] += att * term[k];
    }
    // Clamped only after all lights are added, so that a negative light colour can still take away
    // from a sum above 1.
    for (int k = 0; k < 3; ++k) out[k] = std::clamp(sum[k], 0.0f, 1.0f);
    out[3] = std::clamp(d_cm[3], 0.0f, 1.0f);
}
