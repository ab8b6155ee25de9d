// The render state mirrored into OpenGL: every operation lets the scene core record and store
// the value first (so that a pop re-applies the old one through the same operation) and then
// sets what OpenGL needs; the camera's projection, the lights, and the small switches the
// drawing routines share (lighting, blending, stipple, matrices).
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/gl/gl_internal.h"

namespace {

GDstate* state_of(GDrender_view* view) {
    return view ? view->state : nullptr;
}

void identity16(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void set_specular(const GDstate* s, const float* rgb) {
    const float k = s->material[2];
    const float v[4] = {k * rgb[0], k * rgb[1], k * rgb[2], 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, v);
}

// Exact comparison; a NaN on either side never counts as a change.
bool differs(float a, float b) {
    return !std::isnan(a) && !std::isnan(b) && a != b;
}

// The larger side of the camera's pixel window, 0 when it has none.
float pixel_extent(const GDcamera* c) {
    const float w = static_cast<float>(c->pixel_window[2] - c->pixel_window[0]);
    const float h = static_cast<float>(c->pixel_window[3] - c->pixel_window[1]);
    const float e = w > h ? w : h;
    return e > 0 ? e : 0;
}

// World units to the camera's unit window: the scale GDcamera_set_matrix puts between the
// camera orientation and its projection.
float camera_scale(const GDcamera* c) {
    if (c->mapping == 1) {
        const float e = pixel_extent(c);
        return e > 0 ? 2.0f / e : 1.0f / 250.0f;
    }
    return c->wsize > 0 ? 1.0f / c->wsize : 1.0f;
}

void stereo_projection(const GDrender_view* view, const GDcamera* c, float offset, float balance,
                       float out[16]) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (c->perspec) {
        // A mapping other than 0 or 1 has no focal size of its own: the window size stands in.
        float f = c->wsize;
        if (c->mapping == 1) {
            const float e = pixel_extent(c);
            f = e > 0 ? e / 2.0f : 250.0f;
        }
        if (!(f > 0)) f = 1.0f;
        const double near_plane = c->front / f, far_plane = c->back / f;
        const double top = near_plane * std::tan(c->fov * M_PI / 360.0);
        const double t = 0.1 * offset * -top;
        glFrustum(t * balance - top, t * balance + top, -top, top, near_plane, far_plane);
        glTranslated(t, 0, 0);
    } else {
        const double t = 0.0425 * offset;
        glFrustum(t * balance - 0.425, t * balance + 0.425, -0.425, 0.425, 1, 6);
        glTranslated(t, 0, 0);
    }
    (void)view;
    glGetFloatv(GL_PROJECTION_MATRIX, out);
    glMatrixMode(GL_MODELVIEW);
}

void place_lights(const GDstate* s) {
    const int limit = GDgl_info.light_limit > GL_LIGHT0 ? GDgl_info.light_limit : GL_LIGHT0 + 8;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(&s->view_matrix[0][0]);
    GLenum light = GL_LIGHT0;
    for (int i = 0; i < GD_STATE_LIGHTS && static_cast<int>(light) < limit; ++i) {
        const GDstate_light& l = s->lights[i];
        if (!l.on) continue;
        switch (l.type) {
            case 0: {
                const float pos[4] = {l.direction[0], l.direction[1], l.direction[2], 0};
                glLightf(light, GL_SPOT_CUTOFF, 180);
                glLightf(light, GL_SPOT_EXPONENT, 0);
                glLightfv(light, GL_POSITION, pos);
                glLightf(light, GL_CONSTANT_ATTENUATION, 1);
                glLightf(light, GL_LINEAR_ATTENUATION, 0);
                break;
            }
            case 1: {
                const float pos[4] = {l.position[0], l.position[1], l.position[2], 1};
                glLightf(light, GL_SPOT_CUTOFF, 180);
                glLightf(light, GL_SPOT_EXPONENT, 0);
                glLightfv(light, GL_POSITION, pos);
                glLightf(light, GL_CONSTANT_ATTENUATION, l.params[0]);
                glLightf(light, GL_LINEAR_ATTENUATION, l.params[1]);
                break;
            }
            case 2: {
                const float pos[4] = {l.position[0], l.position[1], l.position[2], 1};
                glLightfv(light, GL_SPOT_DIRECTION, l.direction);
                // Values OpenGL refuses (a cut-off outside 0..90 and not 180, an exponent
                // outside 0..128) would leave the previous ones: they are held to the range.
                float cutoff = l.params[3];
                if (!(cutoff >= 0)) cutoff = 0;
                if (cutoff > 90 && cutoff != 180) cutoff = 90;
                float exponent = l.params[2];
                if (!(exponent >= 0)) exponent = 0;
                if (exponent > 128) exponent = 128;
                glLightf(light, GL_SPOT_CUTOFF, cutoff);
                glLightf(light, GL_SPOT_EXPONENT, exponent);
                glLightfv(light, GL_POSITION, pos);
                glLightf(light, GL_CONSTANT_ATTENUATION, l.params[0]);
                glLightf(light, GL_LINEAR_ATTENUATION, l.params[1]);
                break;
            }
            default:
                break;
        }
        glEnable(light);
        ++light;
    }
    for (; static_cast<int>(light) < limit; ++light) glDisable(light);
    glPopMatrix();
}

}  // namespace

// ---- helpers of the drawing routines ----

void OGLlighting(int on) {
    if (on == 1) {
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
    } else if (on == 0) {
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
    }
}

void OGLblend_rule(const GDstate* s, int transparent) {
    if (transparent) {
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
    } else {
        glDepthMask(GL_TRUE);
        if (s && s->line_aa)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
    }
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s && s->backface_cull == 2 ? GL_TRUE : GL_FALSE);
}

void OGLline_stipple(int style) {
    GLushort pattern = 0;
    switch (style) {
        case 1: pattern = 0x0F0F; break;
        case 2: pattern = 0x1111; break;
        case 3: pattern = 0x087F; break;
        default:
            glDisable(GL_LINE_STIPPLE);
            return;
    }
    glLineStipple(1, pattern);
    glEnable(GL_LINE_STIPPLE);
}

namespace {

void matrix_op(int op, const float* m) {
    switch (op) {
        case 1: glLoadIdentity(); break;
        case 2: if (m) glLoadMatrixf(m); break;
        case 3:
            glPushMatrix();
            if (m) glLoadMatrixf(m);
            break;
        case 4:
            glPushMatrix();
            glLoadIdentity();
            break;
        case 5: glPopMatrix(); break;
        default: break;
    }
}

}  // namespace

void OGLload_matrices(int mv_op, const float* mv, int proj_op, const float* proj) {
    glMatrixMode(GL_PROJECTION);
    matrix_op(proj_op, proj);
    glMatrixMode(GL_MODELVIEW);
    matrix_op(mv_op, mv);
}

// ---- the private record ----

int GDgl_state_create(GDrender_view* view) {
    GDstate* s = state_of(view);
    if (!s) return 0;
    if (s->priv) return 1;
    s->priv = GDgl_alloc(sizeof(GDglState));
    return s->priv ? 1 : 0;
}

int GDgl_state_delete(GDrender_view* view) {
    GDstate* s = state_of(view);
    GDglState* gl = GDgl_priv(s);
    if (!gl) return 1;
    std::free(gl->accel_colour);
    std::free(gl->accel_depth);
    std::free(gl->read_back);
    std::free(gl);
    s->priv = nullptr;
    return 1;
}

int GDgl_state_init(GDrender_view* view) {
    GDglState* gl = GDgl_priv(state_of(view));
    if (!gl) return 0;
    gl->bound_texture = 0;
    identity16(gl->projection);
    identity16(gl->loaded_projection);
    return GDstate_init(view);
}

// ---- attributes ----

int GDgl_set_color(GDrender_view* view, const float* rgb) {
    return GDstate_set_color(view, rgb);
}

int GDgl_set_font(GDrender_view* view, const char* font) {
    return GDstate_set_font(view, font);
}

int GDgl_set_mode(GDrender_view* view, const int* mode5) {
    return GDstate_set_mode(view, mode5);
}

int GDgl_set_material(GDrender_view* view, const float* m) {
    GDstate* s = state_of(view);
    if (!s || !m) return GDstate_set_material(view, m);
    if (const GDlight_info* li = view->light_info) {
        if (differs(m[0], s->material[0]) && li->amb_state) {
            const float a[4] = {m[0] * li->amb_color[0], m[0] * li->amb_color[1],
                                m[0] * li->amb_color[2], 1.0f};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, a);
        }
        if (differs(m[1], s->material[1])) {
            const int limit = GDgl_info.light_limit > GL_LIGHT0 ? GDgl_info.light_limit : GL_LIGHT0 + 8;
            GLenum light = GL_LIGHT0;
            for (int i = 0; i < GD_STATE_LIGHTS && static_cast<int>(light) < limit; ++i) {
                const GDstate_light& l = s->lights[i];
                if (!l.on) continue;
                const float d[4] = {m[1] * l.color[0], m[1] * l.color[1], m[1] * l.color[2], 1.0f};
                glLightfv(light++, GL_DIFFUSE, d);
            }
        }
        if (differs(m[2], s->material[2])) {
            const float v[4] = {m[2] * s->specular_color[0], m[2] * s->specular_color[1],
                                m[2] * s->specular_color[2], 1.0f};
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, v);
        }
        if (differs(m[3], s->material[3])) {
            // OpenGL refuses exponents outside 0..128 and would keep the old one.
            float e = m[3] < 0 ? 0 : m[3] > 128 ? 128 : m[3];
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, e);
        }
    }
    return GDstate_set_material(view, m);
}

int GDgl_set_specular_color(GDrender_view* view, const float* rgb) {
    const int r = GDstate_set_specular_color(view, rgb);
    if (GDstate* s = state_of(view); s && rgb) set_specular(s, s->specular_color);
    return r;
}

int GDgl_set_depth_cue(GDrender_view* view, int value) {
    const int r = GDstate_set_depth_cue(view, value);
    if (value)
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
    return r;
}

int GDgl_set_line_width(GDrender_view* view, int value) {
    const int r = GDstate_set_line_width(view, value);
    const float w = value > 0 ? static_cast<float>(value) : 1.0f;
    glLineWidth(w);
    glPointSize(w);
    return r;
}

int GDgl_set_line_style(GDrender_view* view, int value) {
    const int r = GDstate_set_line_style(view, value);
    OGLline_stipple(value);
    return r;
}

int GDgl_set_line_aa(GDrender_view* view, int value) {
    const int r = GDstate_set_line_aa(view, value);
    if (value) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
    } else {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
    }
    if (GDstate* s = state_of(view)) OGLblend_rule(s, s->transparent);
    return r;
}

int GDgl_set_transparency(GDrender_view* view, float opacity) {
    const int r = GDstate_set_transparency(view, opacity);
    if (GDstate* s = state_of(view)) OGLblend_rule(s, s->transparent);
    return r;
}

int GDgl_set_draw_mode(GDrender_view* view, int value) {
    GDstate* s = state_of(view);
    if (value == 1) {
        glEnable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    } else {
        if (s) OGLblend_rule(s, s->transparent);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    return GDstate_set_draw_mode(view, value);
}

int GDgl_set_backface_cull(GDrender_view* view, int value) {
    const int r = GDstate_set_backface_cull(view, value);
    if (value == 1) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    } else if (value == 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    } else {
        glDisable(GL_CULL_FACE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    }
    return r;
}

// ---- matrices, camera, lights ----

int GDgl_update_matrix(GDrender_view* view) {
    GDstate* s = state_of(view);
    GDglState* gl = GDgl_priv(s);
    if (!s || !gl) return 0;
    if (s->object && s->object->xform_mode == 3) {
        // Drawn in the window's own coordinates: no camera, z mirrored.
        std::memset(s->comp_matrix, 0, sizeof s->comp_matrix);
        for (int i = 0; i < 4; ++i) s->comp_matrix[i][i] = 1.0f;
        const float mirror[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(mirror);
    } else {
        MATmat4_multiply(s->obj_matrix, s->view_matrix, s->comp_matrix);
        std::memcpy(gl->loaded_projection, gl->projection, sizeof gl->projection);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(gl->loaded_projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&s->comp_matrix[0][0]);
    }
    place_lights(s);
    return 1;
}

int GDgl_set_camera_attrs(GDrender_view* view, GDcamera* c) {
    GDstate* s = state_of(view);
    GDglState* gl = GDgl_priv(s);
    if (!s || !gl || !c) return 0;
    if (c->depth_cue) {
        GDstate_set_depth_cue(view, 1);
        glEnable(GL_FOG);
    }
    // Camera orientation and scale stay in the model-view (lights and fog work in that space);
    // the projection is the rest of the software renderer's matrix to device coordinates (the
    // camera's projection, the unit cube to -1..1, true scale and the window's aspect), with z
    // turned round because OpenGL looks down -z. Both renderers then put a point on the same
    // pixel.
    Matr4 scale;
    const float k = camera_scale(c);
    MATmat4_scale(scale, k, k, k);
    MATmat4_multiply(c->orient, scale, s->view_matrix);
    s->jitter_scale = c->jitter_scale;
    const int eye = s->eye;
    if (eye == 1 || eye == 2) {
        float stereo[16];
        stereo_projection(view, c, eye == 1 ? -s->stereo_offset : s->stereo_offset,
                          s->stereo_balance, stereo);
        float ax = 1, ay = 1;
        const int w = view->window_info ? view->window_info->width : s->width;
        const int h = view->window_info ? view->window_info->height : s->height;
        if (!view->ts_enable && w > 0 && h > 0) {
            if ((w > h) != (view->aspect != 0))
                ay = static_cast<float>(w) / static_cast<float>(h);
            else
                ax = static_cast<float>(h) / static_cast<float>(w);
        }
        Matr4 a, p;
        MATmat4_scale(a, ax, ay, 1);
        std::memcpy(p, stereo, sizeof p);
        Matr4 out;
        MATmat4_multiply(p, a, out);
        std::memcpy(gl->projection, &out[0][0], sizeof gl->projection);
    } else {
        // The same chain as GDstate_view_matrix, started from the projection alone.
        GDcamera proj = *c;
        std::memcpy(proj.matrix, c->project, sizeof proj.matrix);
        Matr4 m;
        GDstate_view_matrix(view, &proj, !view->ts_enable, m);
        for (int r = 0; r < 4; ++r) m[r][2] = -m[r][2];
        std::memcpy(gl->projection, &m[0][0], sizeof gl->projection);
    }
    // The depth offset unit, as the software renderer's: the depth a surface at 45 degrees to
    // the view changes across GD_DEPTH_STEP_PIXELS pixels near the middle of the view volume,
    // in device units (a pixel is 2 / width of them along x, and a step in the scene along x
    // counts x / z times as many device units along z). Primitives are offset by moving the
    // depth range they are drawn into, which leaves where they land on the screen alone, so
    // the unit is that depth itself, as the software renderer's depth buffer takes it.
    Matr4 proj, vp, q, inv;
    std::memcpy(proj, gl->projection, sizeof proj);
    MATmat4_multiply(s->view_matrix, proj, vp);
    MATmat4_sample_perspect(q, vp);
    float unit = 0;
    if (MATmat4_inverse(inv, q) && s->width > 0) {
        const float x = std::sqrt(inv[0][0] * inv[0][0] + inv[0][1] * inv[0][1] + inv[0][2] * inv[0][2]);
        const float z = std::sqrt(inv[2][0] * inv[2][0] + inv[2][1] * inv[2][1] + inv[2][2] * inv[2][2]);
        const float depth = GD_DEPTH_STEP_PIXELS * (2.0f / static_cast<float>(s->width)) * (x / z);
        if (z > 0 && std::isfinite(depth)) unit = depth * c->jitter_scale;
    }
    s->jitter_unit = unit;
    const float ws = c->wsize > 0 ? c->wsize : 1.0f;
    glFogf(GL_FOG_START, c->depth_front / ws);
    glFogf(GL_FOG_END, c->depth_back / ws);
    return 1;
}

int GDgl_set_lights(GDrender_view* view) {
    GDstate* s = state_of(view);
    if (!s) return 0;
    GDstate_update_lights(view);
    const GDlight_info* li = view->light_info;
    float ambient[4] = {0, 0, 0, 1};
    if (li && li->amb_state)
        for (int k = 0; k < 3; ++k) ambient[k] = 0.3f * li->amb_color[k];
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const int limit = GDgl_info.light_limit > GL_LIGHT0 ? GDgl_info.light_limit : GL_LIGHT0 + 8;
    GLenum light = GL_LIGHT0;
    for (int i = 0; i < GD_STATE_LIGHTS && static_cast<int>(light) < limit; ++i) {
        const GDstate_light& l = s->lights[i];
        if (!l.on) continue;
        const float zero[4] = {0, 0, 0, 0};
        const float specular[4] = {l.color[0], l.color[1], l.color[2], 0};
        const float diff[4] = {0.7f * l.color[0], 0.7f * l.color[1], 0.7f * l.color[2], 0};
        glLightfv(light, GL_AMBIENT, zero);
        glLightfv(light, GL_SPECULAR, specular);
        glLightfv(light, GL_DIFFUSE, diff);
        ++light;
    }
    place_lights(s);
    return 1;
}
