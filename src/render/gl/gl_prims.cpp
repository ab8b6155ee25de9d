// The primitive operations the views bind: each sets the colour, texture and blending of its
// primitive class, compiles the object's drawing into a display list kept in the record (or
// replays the list) when the object is cached (a surface's large strips kept in buffers beside
// the parts of its list, gl_buffers.cpp), calls the drawing routine of its kind, and
// undoes its settings. Transparent surfaces go in two passes, back faces first; the 2D
// variants draw with the depth test always passing.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

namespace {

using DrawFn = void (*)(GDgeom* g, GDstate* s);

void drop_list(GLuint& name) {
    if (name && KTgl.IsList(name)) KTgl.DeleteLists(name, 1);
    name = 0;
}

// Exact comparison in which a NaN never counts as a change.
bool changed(float a, float b) {
    return a != b && !std::isnan(a) && !std::isnan(b);
}

bool cached(const GDstate* s) {
    return s->object && s->object->cached == 1;
}

// Step 3 of every entry: replay the record's list (or its parts), compile it first when
// missing, or draw directly for an object that is not cached.
void draw_cached(GDgeom* g, GDstate* s, GLuint GDglCache::*list, DrawFn draw) {
    GDglCache* c = GDgl_cache(g);
    if (!cached(s) || !c) {
        draw(g, s);
        return;
    }
    OGLcache_check(g, s);
    const bool surface = list == &GDglCache::surface_list;
    if (c->*list) {
        if (surface && c->surface_program)
            OGLprogram_run(c->surface_program);
        else
            KTgl.CallList(c->*list);
        return;
    }
    const GLuint name = KTgl.GenLists(1);
    if (!name) {  // no list names left: draw as an uncached object would
        draw(g, s);
        return;
    }
    c->*list = name;
    // A surface list may be compiled in parts around the buffers of its large strips.
    const bool parts = surface && OGLprogram_open(name);
    KTgl.NewList(name, GL_COMPILE);
    draw(g, s);
    KTgl.EndList();
    if (parts) c->surface_program = OGLprogram_close();
    if (c->surface_program)
        OGLprogram_run(c->surface_program);
    else
        KTgl.CallList(name);
}

int entry(GDgeom* g, GDstate* s, int cls, GLuint GDglCache::*list, DrawFn draw) {
    if (!g || !s || !GDgl_priv(s)) return 1;
    OGLbegin(g, s, cls, cls == OGL_CLASS_SURFACES ? 0 : OGLcolour_index(g, s, cls));
    const bool keep_depth = cls != OGL_CLASS_SURFACES && s->transparent;
    if (keep_depth) glDepthMask(GL_TRUE);
    draw_cached(g, s, list, draw);
    if (keep_depth) glDepthMask(GL_FALSE);
    OGLend(g, s, cls);
    return 1;
}

// Transparent surfaces (or surfaces with their own alphas) are drawn back faces first, then
// front faces, when the object culls nothing; the culling value is put back afterwards.
void two_pass(GDgeom* g, GDstate* s, DrawFn draw) {
    const int cull = s->backface_cull;
    const bool transparent = s->transparent || g->alphas.data;
    if (!transparent || GDgl_info.two_pass_disable || (cull != 0 && cull != 3)) {
        draw(g, s);
        return;
    }
    GDrender_view* v = s->view;
    GDgl_set_backface_cull(v, cull == 0 ? 2 : 1);
    draw(g, s);
    GDgl_set_backface_cull(v, cull == 0 ? 1 : 2);
    draw(g, s);
    GDgl_set_backface_cull(v, cull);
}

void draw_polytri(GDgeom* g, GDstate* s) {
    two_pass(g, s, &OGLdraw_polytri);
}
void draw_polygons(GDgeom* g, GDstate* s) {
    two_pass(g, s, &OGLdraw_polygons);
}
void draw_tris(GDgeom* g, GDstate* s) {
    OGL_draw_tris_and_quads(g, s, 3);
}
void draw_quads(GDgeom* g, GDstate* s) {
    OGL_draw_tris_and_quads(g, s, 4);
}

// Vertex of a 2D driver: three coordinates under a 3D camera for 3D records, else two.
void vertex(const GDgeom* g, const GDstate* s, int64_t i) {
    const float* p = static_cast<const float*>(g->verts.data) + i * g->nspace;
    if (s->camera_dim == 3 && g->nspace == 3)
        glVertex3fv(p);
    else
        glVertex2fv(p);
}

const float* colour_at(const GDgeom_array& a, int64_t i) {
    return static_cast<const float*>(a.data) + 3 * i;
}

void points_2d(GDgeom* g, GDstate* s) {
    const int ci = OGLcolour_index(g, s, OGL_CLASS_POINTS);
    int mode = GDpoint_mode_of(s);
    if (mode == GD_POINT_OFF && !g->has_surface && !g->has_lines) mode = GD_POINT_PLAIN;
    if (mode > GD_POINT_PLAIN && !g->normals.data) mode = GD_POINT_PLAIN;
    glShadeModel(GL_FLAT);
    OGLlighting(0);
    OGLdepth_bracket bracket(s, 2);
    if (mode != GD_POINT_PLAIN) return;
    const int64_t records = OGLset_count(g);
    for (int64_t r = 0; r < records; ++r) {
        const GDgeom* rec = g + r;
        if (!rec->verts.data || rec->nverts <= 0 || (rec->nspace != 2 && rec->nspace != 3))
            continue;
        glBegin(GL_POINTS);
        for (int64_t i = 0; i < rec->nverts; ++i) {
            if (ci == 0) {
                if (rec->colors.data)
                    glColor3fv(colour_at(rec->colors, i));
                else if (rec->cell_colors.data)
                    glColor3fv(colour_at(rec->cell_colors, i));
            }
            vertex(rec, s, i);
        }
        glEnd();
    }
}

void lines_2d(GDgeom* g, GDstate* s) {
    const int ci = OGLcolour_index(g, s, OGL_CLASS_LINES);
    int mode = GDline_mode_of(s);
    if (mode == GD_LINE_OFF && !g->has_surface) mode = GD_LINE_PLAIN;
    OGLdepth_bracket bracket(s, 1);
    if (mode != GD_LINE_PLAIN) return;
    OGLlighting(0);
    glShadeModel(g->colors.data && ci == 0 ? GL_SMOOTH : GL_FLAT);
    const int64_t records = OGLset_count(g);
    for (int64_t r = 0; r < records; ++r) {
        const GDgeom* rec = g + r;
        if (!rec->verts.data || rec->nverts < 2 || (rec->nspace != 2 && rec->nspace != 3))
            continue;
        const bool vcol = ci == 0 && rec->colors.data;
        const bool ccol = ci == 0 && rec->cell_colors.data;
        auto v = [&](int64_t i) {
            if (vcol) glColor3fv(colour_at(rec->colors, i));
            vertex(rec, s, i);
        };
        if (rec->type == GD_PRIM_POLYLINE) {
            if (ccol && rec->cell_per_segment) {
                for (int64_t i = 0; i + 1 < rec->nverts; ++i) {
                    glColor3fv(colour_at(rec->cell_colors, i));
                    glBegin(GL_LINES);
                    v(i);
                    v(i + 1);
                    glEnd();
                }
            } else {
                if (ccol) glColor3fv(colour_at(rec->cell_colors, 0));
                glBegin(GL_LINE_STRIP);
                for (int64_t i = 0; i < rec->nverts; ++i) v(i);
                glEnd();
            }
        } else if (rec->type == GD_PRIM_LINES) {
            glBegin(GL_LINES);
            for (int64_t j = 0; 2 * j + 1 < rec->nverts; ++j) {
                if (ccol) glColor3fv(colour_at(rec->cell_colors, j));
                v(2 * j);
                v(2 * j + 1);
            }
            glEnd();
        }
    }
}

// A 2D entry: the depth test always passes around the 3D one.
int always_passes(int (*entry3d)(GDgeom*, GDstate*), GDgeom* g, GDstate* s) {
    if (!g || !s) return 1;
    glDepthFunc(GL_ALWAYS);
    entry3d(g, s);
    glDepthFunc(GL_LESS);
    return 1;
}

const float kWhite[3] = {1, 1, 1};

}  // namespace

// ---- helpers ----

int OGLcolour_index(const GDgeom* g, const GDstate* s, int cls) {
    if (cls == OGL_CLASS_SURFACES) return 0;
    return GDbind_edges(g, s, cls == OGL_CLASS_POINTS ? GDedge_part::points : GDedge_part::lines);
}

int OGLdepth_level(const GDgeom* g, const GDstate* s, int cls, int mode) {
    if (!s) return 0;
    int level = s->jitter;
    if (!g || s->outline_mode || !g->has_surface || GDsurf_mode_of(s) == GD_SURF_OFF) return level;
    if (cls == OGL_CLASS_POINTS) {
        if (mode == GD_POINT_PLAIN || mode == GD_POINT_CROSS)
            level += GDline_mode_of(s) != GD_LINE_OFF ? 2 : 1;
        else if (mode >= GD_POINT_NEEDLE && mode <= GD_POINT_CONE)
            level -= 1;
    } else if (cls == OGL_CLASS_LINES && mode == GD_LINE_PLAIN) {
        level += 1;
    }
    return level;
}

// The offset moves the depth range the primitive is drawn into, not the primitive: where it
// lands on the screen stays the same in every projection. Towards the eye the far end of the
// range comes nearer, so that a depth d becomes d x (1 - offset), as the software renderer's
// depth buffer takes its offsets; away from the eye the near end recedes (the range cannot
// reach past the far end), which moves depths in the middle of the range as far. Depth ranges
// are compiled into display lists with the drawing.
void OGLdepth_range(float offset) {
    if (offset > 0.0f)
        glDepthRange(0.0, 1.0 - std::min(offset, 1.0f));
    else if (offset < 0.0f)
        glDepthRange(std::min(-offset, 1.0f), 1.0);
    else
        glDepthRange(0.0, 1.0);
}

OGLdepth_bracket::OGLdepth_bracket(GDstate* s, int level) : s_(s), outer_(0.0f), shifted_(false) {
    if (!s || level == 0) return;
    outer_ = s->depth_offset;
    s->depth_offset = outer_ + static_cast<float>(level) * s->jitter_unit;
    OGLdepth_range(s->depth_offset);
    shifted_ = true;
}

OGLdepth_bracket::~OGLdepth_bracket() {
    if (!shifted_) return;
    s_->depth_offset = outer_;
    OGLdepth_range(outer_);
}

float OGLnormalize(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len >= 1e-7f)) {
        v[0] = v[1] = 0.0f;
        v[2] = 1.0f;
        return 0.0f;
    }
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
    return len;
}

void OGLperp_pair(const float v[3], float r, float a[3], float b[3]) {
    const float k = r * 0.125f;
    // z x v
    float za[3] = {-v[1], v[0], 0.0f};
    if (!(std::sqrt(za[0] * za[0] + za[1] * za[1]) >= 1e-7f)) {
        a[0] = k, a[1] = 0, a[2] = 0;
        b[0] = 0, b[1] = k, b[2] = 0;
        return;
    }
    OGLnormalize(za);
    float ab[3] = {za[1] * v[2] - za[2] * v[1], za[2] * v[0] - za[0] * v[2],
                   za[0] * v[1] - za[1] * v[0]};
    OGLnormalize(ab);
    for (int d = 0; d < 3; ++d) {
        a[d] = za[d] * k;
        b[d] = ab[d] * k;
    }
}

void OGLcache_check(GDgeom* g, GDstate* s) {
    GDglCache* c = GDgl_cache(g);
    if (!c || !s) return;
    const GDpoint_mode pm = GDpoint_mode_of(s);
    const GDline_mode lm = GDline_mode_of(s);
    const GDsurf_mode sm = GDsurf_mode_of(s);
    const bool lines_fat = lm == GD_LINE_TUBE || lm == GD_LINE_ARROW || lm == GD_LINE_RIBBON;
    const bool points_lit = pm == GD_POINT_ARROW || pm == GD_POINT_CONE;
    const bool points_along_normals = pm > GD_POINT_PLAIN;
    const bool surface_lit = sm == GD_SURF_FLAT || sm == GD_SURF_SMOOTH;
    if (s->subdiv != c->built_subdiv || s->jitter != c->built_jitter ||
        s->backface_cull != c->built_backface_cull) {
        drop_list(c->points_list);
        drop_list(c->lines_list);
        OGLdrop_surface(c);
    }
    if (changed(s->transparency, c->built_transparency)) {
        if (points_lit) drop_list(c->points_list);
        if (lines_fat) drop_list(c->lines_list);
        if (sm == GD_SURF_UNLIT || surface_lit) OGLdrop_surface(c);
    }
    if (changed(s->dir_pt_size, c->built_dir_pt_size)) {
        if (points_along_normals) drop_list(c->points_list);
        if (lines_fat) drop_list(c->lines_list);
    }
    const int cull_none = s->backface_cull == 3 ? 1 : 0;
    if (cull_none != c->built_cull_none) {
        if (surface_lit) OGLdrop_surface(c);
        if (lm == GD_LINE_RIBBON) drop_list(c->lines_list);
        if (points_along_normals) drop_list(c->points_list);
    }
    c->built_subdiv = s->subdiv;
    c->built_jitter = s->jitter;
    c->built_backface_cull = s->backface_cull;
    c->built_transparency = s->transparency;
    c->built_dir_pt_size = s->dir_pt_size;
    c->built_cull_none = cull_none;
}

void OGLbegin(GDgeom* g, GDstate* s, int cls, int ci) {
    GDglState* p = GDgl_priv(s);
    if (!g || !p) return;
    if (s->draw_mode == 1) {
        p->colour_material_suspended = 1;
        glColor3fv(kWhite);
        glDisable(GL_COLOR_MATERIAL);
        return;
    }
    OGLlighting(1);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    if (cls != OGL_CLASS_SURFACES) {
        const float* c = ci >= 1 && ci <= 2 ? s->highlight_colors + 3 * (ci - 1) : s->color;
        glColor3fv(c);
    } else if (GDsurf_mode_of(s) == GD_SURF_BACKGROUND) {
        glColor3fv(s->view ? s->view->back_col : s->color);
        if (s->transparent) OGLblend_rule(s, 0);
    } else {
        const float* colour = s->color;
        GDtexture* t = s->texture;
        const auto* tex = t ? static_cast<const GDglTexture*>(t->renderer_data) : nullptr;
        const bool tex3d = (GDgl_info.ext_flags & GD_GL_EXT_TEXTURE3D) != 0;
        if (tex && tex->object &&
            ((t->dim == 3 && g->uvws.data) || (t->dim == 2 && g->uvs.data))) {
            p->bound_texture = tex->object;
            if (t->format != 3 && t->alpha == 1) OGLblend_rule(s, 1);
            if (t->dim == 3) {
                if (tex3d) {
                    KTgl.BindTexture(GL_TEXTURE_3D, tex->object);
                    glEnable(GL_TEXTURE_3D);
                }
            } else {
                KTgl.BindTexture(GL_TEXTURE_2D, tex->object);
                glEnable(GL_TEXTURE_2D);
            }
            if (t->alpha == 0) {
                p->colour_material_suspended = 1;
                colour = kWhite;
            }
        }
        if (s->transparent) {
            glColor4f(colour[0], colour[1], colour[2], 1.0f - s->transparency);
        } else if (g->alphas.data) {
            glColor4f(colour[0], colour[1], colour[2], 1.0f - s->transparency);
            OGLblend_rule(s, 1);
        } else {
            glColor3fv(colour);
        }
    }
    if (p->colour_material_suspended) glDisable(GL_COLOR_MATERIAL);
}

void OGLend(GDgeom* g, GDstate* s, int cls) {
    GDglState* p = GDgl_priv(s);
    if (!g || !p) return;
    if (cls == OGL_CLASS_SURFACES) {
        if (GDsurf_mode_of(s) == GD_SURF_BACKGROUND && s->transparent) {
            OGLblend_rule(s, 1);
        } else if (p->bound_texture) {
            p->bound_texture = 0;
            OGLblend_rule(s, s->transparent);
            if (GDgl_info.ext_flags & GD_GL_EXT_TEXTURE3D) glDisable(GL_TEXTURE_3D);
            glDisable(GL_TEXTURE_2D);
        }
        // Surfaces with their own alphas blended whatever the object; the object's own
        // blending comes back (a transparent object stays blended for what follows).
        if (g->alphas.data) OGLblend_rule(s, s->transparent);
    }
    if (p->colour_material_suspended) {
        glEnable(GL_COLOR_MATERIAL);
        p->colour_material_suspended = 0;
    }
}

// ---- entry points ----

int GDgl_points(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_POINTS, &GDglCache::points_list, &OGLdraw_points);
}
int GDgl_polyline(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_LINES, &GDglCache::lines_list, &OGLdraw_lines);
}
int GDgl_lines(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_LINES, &GDglCache::lines_list, &OGLdraw_lines);
}
int GDgl_polytri(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_SURFACES, &GDglCache::surface_list, &draw_polytri);
}
int GDgl_polygons(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_SURFACES, &GDglCache::surface_list, &draw_polygons);
}
int GDgl_tris(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_SURFACES, &GDglCache::surface_list, &draw_tris);
}
int GDgl_quads(GDgeom* g, GDstate* s) {
    return entry(g, s, OGL_CLASS_SURFACES, &GDglCache::surface_list, &draw_quads);
}

int GDgl_image(GDgeom* g, GDstate* s) {
    if (!g || !s || !GDgl_priv(s) || g->type != GD_PRIM_IMAGE) return 1;
    KTgl.BindTexture(GL_TEXTURE_2D, GDgl_scratch_texture(GL_TEXTURE_2D));
    OGLbegin(g, s, OGL_CLASS_SURFACES, 0);
    glDepthFunc(GL_ALWAYS);
    GDglCache* c = GDgl_cache(g);
    if (cached(s) && c && s->object->cache_inval) OGLdrop_surface(c);
    draw_cached(g, s, &GDglCache::surface_list, &OGLdraw_image);
    glDepthFunc(GL_LESS);
    OGLend(g, s, OGL_CLASS_SURFACES);
    return 1;
}

int GDgl_2d_points(GDgeom* g, GDstate* s) {
    if (!g || !s) return 1;
    glDepthFunc(GL_ALWAYS);
    entry(g, s, OGL_CLASS_POINTS, &GDglCache::points_list, &points_2d);
    glDepthFunc(GL_LESS);
    return 1;
}
int GDgl_2d_lines(GDgeom* g, GDstate* s) {
    if (!g || !s) return 1;
    glDepthFunc(GL_ALWAYS);
    entry(g, s, OGL_CLASS_LINES, &GDglCache::lines_list, &lines_2d);
    glDepthFunc(GL_LESS);
    return 1;
}
int GDgl_2d_polyline(GDgeom* g, GDstate* s) {
    return GDgl_2d_lines(g, s);
}
int GDgl_2d_text(GDgeom* g, GDstate* s) {
    return always_passes(&GDgl_text, g, s);
}
int GDgl_2d_polytri(GDgeom* g, GDstate* s) {
    return always_passes(&GDgl_polytri, g, s);
}
int GDgl_2d_tris(GDgeom* g, GDstate* s) {
    return always_passes(&GDgl_tris, g, s);
}
int GDgl_2d_quads(GDgeom* g, GDstate* s) {
    return always_passes(&GDgl_quads, g, s);
}
int GDgl_2d_polygons(GDgeom* g, GDstate* s) {
    return always_passes(&GDgl_polygons, g, s);
}
