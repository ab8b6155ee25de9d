// Solid glyphs: arrows and cones at points along their normals, tubes and arrows along line
// segments. Each glyph is built along +z from GLU cylinders, disks and spheres (or a coloured
// cone side) and turned onto its direction; the open style leaves the ends uncapped.
#include <cmath>
#include <cstdlib>

#include "src/render/gl/gl_internal.h"

// One glyph's parameters, built along +z.
struct OGLglyph {
    int kind;  // 0 open tube, 1 capped tube, 2 tube with joint sphere, 3 open cone,
               // 4 capped cone, 5 open arrow, 6 capped arrow
    float start_radius;
    float end_radius;
    float length;
    const float* start_colour;  // RGB at z = 0, or null
    const float* end_colour;    // RGB at z = length, or null
    float head_radius;
    float head_length;
    int slices;
};

void OGLdraw_glyph(const OGLglyph* glyph);
void OGLcone_side(float a, const float* ca, float b, const float* cb, float h, int m);

namespace {

constexpr float kGlyphTiny = 1e-7f;

// Unit vectors round the circle for coloured tube sides, kept while the slice count stays.
struct GlyphCircle {
    float* xy = nullptr;  // cos, sin pairs, m + 1 of them
    int m = 0;
};
GlyphCircle OGLcircle_table;

void glyph_circle_build(int m) {
    if (OGLcircle_table.m == m && OGLcircle_table.xy) return;
    float* xy = static_cast<float*>(GDgl_alloc(sizeof(float) * 2 * (static_cast<size_t>(m) + 1)));
    if (!xy) return;
    for (int i = 0; i <= m; ++i) {
        const float theta = static_cast<float>(i) * -6.283185305179586f / static_cast<float>(m);
        xy[2 * i] = std::cos(theta);
        xy[2 * i + 1] = std::sin(theta);
    }
    std::free(OGLcircle_table.xy);
    OGLcircle_table.xy = xy;
    OGLcircle_table.m = m;
}

// The process-wide quadrics: spheres use the first, cylinders and disks the second. Made
// here when the views have not made them yet; null only when GLU cannot make one.
GLUquadric* glyph_quadric(int which) {
    if (!GDgl_quadric[which]) GDgl_quadric[which] = gluNewQuadric();
    return GDgl_quadric[which];
}

void glyph_cylinder(float base, float top, float height, int slices) {
    gluCylinder(GDgl_quadric[1], base, top, height, slices, 1);
}
void glyph_disk(float r, int slices) { gluCylinder(GDgl_quadric[1], 0.0, r, 0.0, slices, 1); }
void glyph_sphere(float r, int slices) { gluSphere(GDgl_quadric[0], r, slices, slices); }

// Turns +z onto the unit direction n.
void glyph_orient(const float n[3]) {
    if (std::fabs(n[0]) > kGlyphTiny || std::fabs(n[1]) > kGlyphTiny) {
        const float z = n[2] > 1.0f ? 1.0f : (n[2] < -1.0f ? -1.0f : n[2]);
        glRotatef(static_cast<float>(std::acos(z) * 180.0 / M_PI), -n[1], n[0], 0.0f);
    } else if (n[2] < 0.0f) {
        glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    }
}

inline void glyph_point(const GDgeom* g, int64_t k, float p[3]) {
    const float* v = static_cast<const float*>(g->verts.data) + k * g->nspace;
    p[0] = v[0];
    p[1] = v[1];
    p[2] = g->nspace == 3 ? v[2] : 0.0f;
}

}  // namespace

void OGLcone_side(float a, const float* ca, float b, const float* cb, float h, int m) {
    if (m <= 1 || (a < kGlyphTiny && b < kGlyphTiny)) return;
    glyph_circle_build(m);
    if (OGLcircle_table.m != m) return;
    const float* xy = OGLcircle_table.xy;
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= m; ++i) {
        const float c = xy[2 * i];
        const float s = xy[2 * i + 1];
        glNormal3f(c, s, 0.0f);
        if (ca) glColor3fv(ca);
        glVertex3f(a * c, a * s, 0.0f);
        if (cb) glColor3fv(cb);
        glVertex3f(b * c, b * s, h);
    }
    glEnd();
}

void OGLdraw_glyph(const OGLglyph* gl) {
    if (!gl || !GDgl_quadric[0] || !GDgl_quadric[1]) return;
    const bool coloured = gl->start_colour && gl->end_colour;
    const int m = gl->slices;
    // The tube's side: coloured at both ends, or a plain cylinder.
    const auto side = [&] {
        if (coloured)
            OGLcone_side(gl->start_radius, gl->start_colour, gl->end_radius, gl->end_colour,
                         gl->length, m);
        else
            glyph_cylinder(gl->start_radius, gl->end_radius, gl->length, m);
    };
    switch (gl->kind) {
    case 0:
        side();
        break;
    case 1:
        if (coloured) glColor3fv(gl->start_colour);
        glyph_disk(gl->start_radius, m);
        side();
        glTranslatef(0.0f, 0.0f, gl->length);
        if (coloured) glColor3fv(gl->end_colour);
        glyph_disk(gl->end_radius, m);
        break;
    case 2:
        if (coloured) glColor3fv(gl->start_colour);
        glyph_sphere(gl->start_radius, m);
        side();
        break;
    case 3:
    case 4:
        if (coloured) break;
        if (gl->kind == 4) glyph_disk(gl->head_radius, m);
        glyph_cylinder(gl->head_radius, 0.0f, gl->length, m);
        break;
    case 5:
    case 6:
        if (coloured) break;
        if (gl->kind == 6) glyph_disk(gl->start_radius, m);
        // An arrow no longer than its head has no shaft; its head still ends at the length.
        if (gl->length > gl->head_length)
            glyph_cylinder(gl->start_radius, gl->end_radius, gl->length - gl->head_length, m);
        glTranslatef(0.0f, 0.0f, gl->length - gl->head_length);
        if (gl->kind == 6) glyph_disk(gl->head_radius, m);
        glyph_cylinder(gl->head_radius, 0.0f, gl->head_length, m);
        break;
    default:
        break;
    }
}

void OGLdraw_glyphs(GDgeom* g, GDstate* s, int cls, int colour_index, int style) {
    if (!g || !s || g->nverts <= 0 || !g->verts.data || s->subdiv <= 0) return;
    if (g->nspace != 2 && g->nspace != 3) return;
    if (!glyph_quadric(0) || !glyph_quadric(1)) return;
    const float* vc = nullptr;
    const float* cc = nullptr;
    if (colour_index == 0) {
        vc = static_cast<const float*>(g->colors.data);
        if (!vc) cc = static_cast<const float*>(g->cell_colors.data);
    }
    const float* radii = static_cast<const float*>(g->radii.data);
    const int64_t n = g->nverts;
    glFrontFace(GL_CCW);
    const float shaft = 0.05f * s->dir_pt_size;
    OGLglyph* glyph = static_cast<OGLglyph*>(GDgl_alloc(sizeof(OGLglyph)));
    if (!glyph) return;
    glyph->head_radius = 0.2f * s->dir_pt_size;
    glyph->head_length = 0.3f * s->dir_pt_size;
    glyph->slices = s->subdiv;
    glyph->start_radius = glyph->end_radius = shaft;

    if (cls == OGL_CLASS_POINTS) {
        const float* nrm = static_cast<const float*>(g->normals.data);
        const GDpoint_mode mode = GDpoint_mode_of(s);
        if (nrm && (mode == GD_POINT_ARROW || mode == GD_POINT_CONE)) {
            float length;
            if (mode == GD_POINT_ARROW) {
                length = s->dir_pt_size;
                glyph->kind = style == 0 ? 6 : 5;
            } else {
                length = 2.0f * glyph->head_length;
                glyph->kind = style == 0 ? 4 : 3;
            }
            const float sign = s->backface_cull == 3 ? -1.0f : 1.0f;
            for (int64_t i = 0; i < n; ++i) {
                if (vc) glColor3fv(vc + 3 * i);
                if (cc) glColor3fv(cc + 3 * i);
                float p[3];
                glyph_point(g, i, p);
                float d[3] = {sign * nrm[3 * i], sign * nrm[3 * i + 1], sign * nrm[3 * i + 2]};
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (len < kGlyphTiny) continue;
                for (float& c : d) c /= len;
                glPushMatrix();
                glTranslatef(p[0], p[1], p[2]);
                glyph_orient(d);
                glyph->length = radii ? radii[i] : length;
                OGLdraw_glyph(glyph);
                glPopMatrix();
            }
        }
        std::free(glyph);
        return;
    }

    const bool polyline = g->type == GD_PRIM_POLYLINE;
    const GDline_mode mode = GDline_mode_of(s);
    if ((!polyline && g->type != GD_PRIM_LINES) ||
        (mode != GD_LINE_TUBE && mode != GD_LINE_ARROW)) {
        std::free(glyph);
        return;
    }
    const int64_t segments = polyline ? n - 1 : n / 2;
    // A polyline with one cell colour takes it once; no other cell colour exists to read.
    if (cc && polyline && g->cell_per_segment != 1) {
        glColor3fv(cc);
        cc = nullptr;
    }
    const bool tube = mode == GD_LINE_TUBE;
    if (tube)
        glyph->kind = style == 0 ? (polyline ? 2 : 1) : 0;
    else
        glyph->kind = style == 0 ? 6 : 5;
    if (glyph->kind == 2) {
        gluQuadricNormals(GDgl_quadric[0], GLU_SMOOTH);
        gluQuadricDrawStyle(GDgl_quadric[0], GLU_FILL);
    }
    for (int64_t k = 0; k < segments; ++k) {
        const int64_t a = polyline ? k : 2 * k;
        const int64_t b = a + 1;
        if (cc) glColor3fv(cc + 3 * k);
        if (tube) {
            glyph->start_radius = radii ? radii[a] : shaft;
            glyph->end_radius = radii ? radii[b] : shaft;
            glyph->start_colour = vc ? vc + 3 * a : nullptr;
            glyph->end_colour = vc ? vc + 3 * b : nullptr;
        } else if (vc) {
            glColor3fv(vc + 3 * a);
        }
        float pa[3], pb[3];
        glyph_point(g, a, pa);
        glyph_point(g, b, pb);
        float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        glPushMatrix();
        glTranslatef(pa[0], pa[1], pa[2]);
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len >= kGlyphTiny) {
            for (float& c : d) c /= len;
            glyph_orient(d);
            glyph->length = len;
            OGLdraw_glyph(glyph);
        }
        glPopMatrix();
    }
    if (glyph->kind == 2 && segments > 0) {
        // The last joint of a tube polyline is closed by one more sphere.
        float p[3];
        glyph_point(g, n - 1, p);
        if (glyph->end_colour) glColor3fv(glyph->end_colour);
        glPushMatrix();
        glTranslatef(p[0], p[1], p[2]);
        glyph_sphere(glyph->end_radius, glyph->slices);
        glPopMatrix();
    }
    std::free(glyph);
}
