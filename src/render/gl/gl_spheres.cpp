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
// pixel of a circle, and its highlight (lit at the vertices) the size the software renderer's
// is. A larger subdivision draws finer spheres.
constexpr int kRoundSlices = 24;
// A record of more spheres than this (a large molecule) has each sphere call one unit sphere
// compiled on its own, moved and scaled, instead of holding its whole surface in the record's
// list: a surface each would cost the list hundreds of megabytes. Such spheres are small on the
// screen and take fewer slices, for the time every frame spends lighting their vertices: 16
// keep a highlight within a tenth of the software renderer's in size and brightness (12 left
// it blotched and dim), at under half the vertices of 24.
constexpr int64_t kManySpheres = 4096;
constexpr int kManySlices = 16;

int sphere_slices(int subdiv, bool many) {
    return std::max(subdiv, many ? kManySlices : kRoundSlices);
}

// What a pass of the spheres draws under its mode: the quadric's normals and style, lighting,
// shading, whether the record's colours are used and whether with the transparency; false
// when the pass draws nothing.
struct SpherePass {
    GLenum normals = GLU_NONE;
    GLenum style = GLU_FILL;
    int lit = 0;
    GLenum shade = GL_FLAT;
    bool colours = true;
    bool alpha = false;
};

bool sphere_pass(const GDstate* s, int pass, SpherePass* out) {
    const GDmode_slot slot =
        pass == 0 ? GD_MODE_POINTS : pass == 1 ? GD_MODE_LINES : GD_MODE_SURFACE;
    const int mode = s->modes[slot];
    SpherePass p;
    if (pass == 0 || pass == 1) {
        static_assert(int{GD_POINT_OFF} == int{GD_LINE_OFF});
        if (mode == GD_LINE_OFF) return false;  // points or lines off
        p.style = pass == 0 ? GLU_POINT : GLU_LINE;
    } else {
        switch (mode) {
        case GD_SURF_UNLIT: break;
        case GD_SURF_FLAT: p.normals = GLU_FLAT, p.lit = 1; break;
        case GD_SURF_SMOOTH: p.normals = GLU_SMOOTH, p.lit = 1, p.shade = GL_SMOOTH; break;
        case GD_SURF_BACKGROUND: p.colours = false; break;
        default: return false;
        }
        p.alpha = mode != GD_SURF_BACKGROUND && s->transparent;
    }
    *out = p;
    return true;
}

// The unit sphere of a pass compiled as a list of its own → 0 when the pass draws nothing or no
// list can be made.
GLuint unit_sphere_list(const GDstate* s, int pass) {
    SpherePass sp;
    if (!sphere_pass(s, pass, &sp)) return 0;
    GLUquadric* q = spheres_quadric();
    if (!q) return 0;
    const GLuint list = KTgl.GenLists(1);
    if (!list) return 0;
    gluQuadricTexture(q, GL_FALSE);
    gluQuadricNormals(q, sp.normals);
    gluQuadricDrawStyle(q, sp.style);
    const int slices = sphere_slices(s->subdiv, true);
    KTgl.NewList(list, GL_COMPILE);
    gluSphere(q, 1.0, slices, std::max(s->subdiv, slices / 2));
    KTgl.EndList();
    return list;
}

// One loop per colour form and coordinate count: 2D records stand at z = 0. With a unit
// sphere's list, each sphere calls it scaled to its radius (the view normalises the normals).
template <int Colour, int Space>  // Colour: 0 none, 3 RGB, 4 RGB with the alpha
void spheres_loop(const GDgeom* g, GLUquadric* q, int subdiv, float alpha, GLuint unit) {
    // Without a unit sphere very many spheres take half the slices, for the list's memory.
    const int slices = g->nverts <= kManySpheres ? sphere_slices(subdiv, false)
                                                 : std::max(subdiv, kRoundSlices / 2);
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
        if (unit) {
            glScalef(r[i], r[i], r[i]);
            KTgl.CallList(unit);
        } else {
            gluSphere(q, r[i], slices, stacks);
        }
        glPopMatrix();
    }
}

template <int Space>
void spheres_loop_by_colour(const GDgeom* g, GLUquadric* q, int subdiv, int colour, float alpha,
                            GLuint unit) {
    switch (colour) {
    case 3: spheres_loop<3, Space>(g, q, subdiv, alpha, unit); break;
    case 4: spheres_loop<4, Space>(g, q, subdiv, alpha, unit); break;
    default: spheres_loop<0, Space>(g, q, subdiv, alpha, unit); break;
    }
}

// Replays the pass's list, or compiles it first; without caching draws directly. draw(unit)
// draws the pass, with the unit sphere's list for a record of very many spheres (made before
// the pass's list is compiled, since lists cannot be compiled inside one another).
template <class Draw>
void spheres_cached(GDgeom* g, GDstate* s, GLuint GDglCache::*slot, int pass, Draw draw) {
    const bool many = g->nverts > kManySpheres;
    GDglCache* c = GDgl_cache(g);
    if (!(s->object && s->object->cached) || !c) {
        const GLuint unit = many ? unit_sphere_list(s, pass) : 0;
        draw(unit);
        if (unit) KTgl.DeleteLists(unit, 1);
        return;
    }
    OGLcache_check(g, s);
    GLuint& list = c->*slot;
    if (list) {
        KTgl.CallList(list);
        return;
    }
    GLuint& unit = c->sphere_units[pass];
    if (unit && KTgl.IsList(unit)) KTgl.DeleteLists(unit, 1);
    unit = many ? unit_sphere_list(s, pass) : 0;
    list = KTgl.GenLists(1);
    if (!list) {
        draw(unit);
        return;
    }
    KTgl.NewList(list, GL_COMPILE);
    draw(unit);
    KTgl.EndList();
    KTgl.CallList(list);
}

}  // namespace

void OGLdraw_spheres(GDgeom* g, GDstate* s, int pass, int colour_index, GLuint unit) {
    if (!g || !s || g->nverts <= 0 || !g->verts.data || s->subdiv < 2 || !g->radii.data) return;
    if (g->nspace != 2 && g->nspace != 3) return;
    SpherePass sp;
    if (!sphere_pass(s, pass, &sp)) return;
    GLUquadric* q = spheres_quadric();
    if (!q) return;
    gluQuadricTexture(q, GL_FALSE);
    gluQuadricNormals(q, sp.normals);
    gluQuadricDrawStyle(q, sp.style);
    OGLlighting(sp.lit);
    glShadeModel(sp.shade);
    const int mode =
        s->modes[pass == 0 ? GD_MODE_POINTS : pass == 1 ? GD_MODE_LINES : GD_MODE_SURFACE];
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, pass, mode));
    int colour = 0;
    if (sp.colours && colour_index == 0 && g->colors.data) colour = sp.alpha ? 4 : 3;
    const float a = 1.0f - s->transparency;
    if (g->nspace == 3)
        spheres_loop_by_colour<3>(g, q, s->subdiv, colour, a, unit);
    else
        spheres_loop_by_colour<2>(g, q, s->subdiv, colour, a, unit);
}

int GDgl_spheres(GDgeom* g, GDstate* s) {
    if (!g || !s || !g->radii.data) return 1;
    OGLrefusal refuse("GDgl_spheres");
    if (!OGLrecord_fits(g, refuse)) return 1;
    g->has_surface = 1;
    if (GDsurf_mode_of(s) != GD_SURF_OFF) {
        OGLbegin(g, s, OGL_CLASS_SURFACES, 0);
        spheres_cached(g, s, &GDglCache::surface_list, 2, [&](GLuint unit) {
            const int cull = s->backface_cull;
            const bool twice = (s->transparent || g->alphas.data) && !GDgl_info.two_pass_disable &&
                               (cull == 0 || cull == 3);
            if (!twice) {
                OGLdraw_spheres(g, s, 2, 0, unit);
                return;
            }
            // Back faces first, then front faces, then the cull the state had.
            GDgl_set_backface_cull(s->view, cull == 0 ? 2 : 1);
            OGLdraw_spheres(g, s, 2, 0, unit);
            GDgl_set_backface_cull(s->view, cull == 0 ? 1 : 2);
            OGLdraw_spheres(g, s, 2, 0, unit);
            GDgl_set_backface_cull(s->view, cull);
        });
        OGLend(g, s, OGL_CLASS_SURFACES);
    }
    if (GDline_mode_of(s) != GD_LINE_OFF) {
        const int ci = OGLcolour_index(g, s, OGL_CLASS_LINES);
        OGLbegin(g, s, OGL_CLASS_LINES, ci);
        spheres_cached(g, s, &GDglCache::lines_list, 1,
                       [&](GLuint unit) { OGLdraw_spheres(g, s, 1, ci, unit); });
        OGLend(g, s, OGL_CLASS_LINES);
    }
    if (GDpoint_mode_of(s) != GD_POINT_OFF) {
        // The point pass takes its colour as lines do, so highlighted wire and points agree.
        const int ci = OGLcolour_index(g, s, OGL_CLASS_LINES);
        OGLbegin(g, s, OGL_CLASS_LINES, ci);
        spheres_cached(g, s, &GDglCache::points_list, 0,
                       [&](GLuint unit) { OGLdraw_spheres(g, s, 0, ci, unit); });
        OGLend(g, s, OGL_CLASS_POINTS);
    }
    return 1;
}
