// Spheres: one GLU sphere per vertex, drawn as surfaces, wire lines and point clouds as the
// object's surface, line and point modes ask, each pass in its own display list when the
// object is cached.
#include <algorithm>
#include <cstdlib>

#include "platform/base/err.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

namespace {

// The sphere quadric: made here when no view has made it yet; null only when GLU cannot.
GLUquadric* spheres_quadric() {
    if (!GDgl_quadric[0]) GDgl_quadric[0] = gluNewQuadric();
    return GDgl_quadric[0];
}

// The default subdivision (4) alone would make every sphere an octahedron, where the software
// renderer draws each one round: a sphere has at least this many slices around and half as many
// stacks from pole to pole, which keeps the outline of a ball a hundred pixels across within a
// pixel of a circle. A record of very many spheres (a large molecule) shows each one small, and
// a finer division would cost its display list hundreds of megabytes: it takes half as many.
// A larger subdivision draws finer spheres.
constexpr int kRoundSlices = 24;
constexpr int64_t kManySpheres = 4096;

int sphere_slices(int64_t nspheres, int subdiv) {
    return std::max(subdiv, nspheres > kManySpheres ? kRoundSlices / 2 : kRoundSlices);
}

// One loop per colour form and coordinate count: 2D records stand at z = 0.
template <int Colour, int Space>  // Colour: 0 none, 3 RGB, 4 RGB with the alpha
void spheres_loop(const GDgeom* g, GLUquadric* q, int subdiv, float alpha) {
    const int slices = sphere_slices(g->nverts, subdiv);
    const int stacks = std::max(subdiv, slices / 2);
    const float* v = static_cast<const float*>(g->verts.data);
    const float* r = static_cast<const float*>(g->radii.data);
    const float* c = static_cast<const float*>(g->colors.data);
    const int64_t n = g->nverts;
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (Colour == 3) glColor3fv(c + 3 * i);
        if constexpr (Colour == 4) glColor4f(c[3 * i], c[3 * i + 1], c[3 * i + 2], alpha);
        glPushMatrix();
        const float* p = v + i * Space;
        if constexpr (Space == 3)
            glTranslatef(p[0], p[1], p[2]);
        else
            glTranslatef(p[0], p[1], 0.0f);
        gluSphere(q, r[i], slices, stacks);
        glPopMatrix();
    }
}

template <int Space>
void spheres_loop_by_colour(const GDgeom* g, GLUquadric* q, int subdiv, int colour, float alpha) {
    switch (colour) {
    case 3: spheres_loop<3, Space>(g, q, subdiv, alpha); break;
    case 4: spheres_loop<4, Space>(g, q, subdiv, alpha); break;
    default: spheres_loop<0, Space>(g, q, subdiv, alpha); break;
    }
}

// Replays the pass's list, or compiles it first; without caching draws directly.
template <class Draw>
void spheres_cached(GDgeom* g, GDstate* s, GLuint GDglCache::*slot, Draw draw) {
    GDglCache* c = GDgl_cache(g);
    if (!(s->object && s->object->cached) || !c) {
        draw();
        return;
    }
    OGLcache_check(g, s);
    GLuint& list = c->*slot;
    if (list) {
        KTgl.CallList(list);
        return;
    }
    list = KTgl.GenLists(1);
    if (!list) {
        draw();
        return;
    }
    KTgl.NewList(list, GL_COMPILE);
    draw();
    KTgl.EndList();
    KTgl.CallList(list);
}

}  // namespace

void OGLdraw_spheres(GDgeom* g, GDstate* s, int pass, int colour_index) {
    if (!g || !s || g->nverts <= 0 || !g->verts.data || s->subdiv < 2 || !g->radii.data) return;
    if (g->nspace != 2 && g->nspace != 3) return;
    const GDmode_slot slot =
        pass == 0 ? GD_MODE_POINTS : pass == 1 ? GD_MODE_LINES : GD_MODE_SURFACE;
    const int mode = s->modes[slot];
    GLenum normals = GLU_NONE;
    GLenum style = GLU_FILL;
    int lit = 0;
    GLenum shade = GL_FLAT;
    bool colours = true;
    bool alpha = false;
    if (pass == 0 || pass == 1) {
        static_assert(int{GD_POINT_OFF} == int{GD_LINE_OFF});
        if (mode == GD_LINE_OFF) return;  // points or lines off
        style = pass == 0 ? GLU_POINT : GLU_LINE;
    } else {
        switch (mode) {
        case GD_SURF_UNLIT: break;
        case GD_SURF_FLAT: normals = GLU_FLAT, lit = 1; break;
        case GD_SURF_SMOOTH: normals = GLU_SMOOTH, lit = 1, shade = GL_SMOOTH; break;
        case GD_SURF_BACKGROUND: colours = false; break;
        default: return;
        }
        alpha = mode != GD_SURF_BACKGROUND && s->transparent;
    }
    GLUquadric* q = spheres_quadric();
    if (!q) return;
    gluQuadricTexture(q, GL_FALSE);
    gluQuadricNormals(q, normals);
    gluQuadricDrawStyle(q, style);
    OGLlighting(lit);
    glShadeModel(shade);
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, pass, mode));
    int colour = 0;
    if (colours && colour_index == 0 && g->colors.data) colour = alpha ? 4 : 3;
    const float a = 1.0f - s->transparency;
    if (g->nspace == 3)
        spheres_loop_by_colour<3>(g, q, s->subdiv, colour, a);
    else
        spheres_loop_by_colour<2>(g, q, s->subdiv, colour, a);
}

int GDgl_spheres(GDgeom* g, GDstate* s) {
    if (!g || !s || !g->radii.data) return 1;
    OGLrefusal refuse("GDgl_spheres");
    if (!OGLrecord_fits(g, refuse)) return 1;
    g->has_surface = 1;
    if (GDsurf_mode_of(s) != GD_SURF_OFF) {
        OGLbegin(g, s, OGL_CLASS_SURFACES, 0);
        spheres_cached(g, s, &GDglCache::surface_list, [&] {
            const int cull = s->backface_cull;
            const bool twice = (s->transparent || g->alphas.data) && !GDgl_info.two_pass_disable &&
                               (cull == 0 || cull == 3);
            if (!twice) {
                OGLdraw_spheres(g, s, 2, 0);
                return;
            }
            // Back faces first, then front faces, then the cull the state had.
            GDgl_set_backface_cull(s->view, cull == 0 ? 2 : 1);
            OGLdraw_spheres(g, s, 2, 0);
            GDgl_set_backface_cull(s->view, cull == 0 ? 1 : 2);
            OGLdraw_spheres(g, s, 2, 0);
            GDgl_set_backface_cull(s->view, cull);
        });
        OGLend(g, s, OGL_CLASS_SURFACES);
    }
    if (GDline_mode_of(s) != GD_LINE_OFF) {
        const int ci = OGLcolour_index(g, s, OGL_CLASS_LINES);
        OGLbegin(g, s, OGL_CLASS_LINES, ci);
        spheres_cached(g, s, &GDglCache::lines_list, [&] { OGLdraw_spheres(g, s, 1, ci); });
        OGLend(g, s, OGL_CLASS_LINES);
    }
    if (GDpoint_mode_of(s) != GD_POINT_OFF) {
        // The point pass takes its colour as lines do, so highlighted wire and points agree.
        const int ci = OGLcolour_index(g, s, OGL_CLASS_LINES);
        OGLbegin(g, s, OGL_CLASS_LINES, ci);
        spheres_cached(g, s, &GDglCache::points_list, [&] { OGLdraw_spheres(g, s, 0, ci); });
        OGLend(g, s, OGL_CLASS_POINTS);
    }
    return 1;
}
