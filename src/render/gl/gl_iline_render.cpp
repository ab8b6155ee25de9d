// Illuminated polylines drawn in OpenGL: each polyline lit through the illumination texture,
// looked up with its nodes' tangents, behind halos that keep crossing lines apart, and with an
// optional pattern running along it that varies opacity or width.
//
// One routine draws all the variants (animation none / opacity / width, 2D or 3D, one colour
// or a colour per node, textured when light 0 is on); what it reads is checked against the
// arrays before the first GL call, so a bad cell set is reported once and nothing is drawn.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/gl/gl_iline.h"
#include "src/render/gl/gl_internal.h"

namespace {

constexpr const char* kRenderRoutine = "illuminated lines";

enum class IlAnim { none, opacity, width };

// Everything one drawing needs, checked.
struct IlDraw {
    const iline_params* p;
    IlAnim anim;
    int nspace;
    bool textured;
    bool positional;
    const float* verts;
    const float* node_rgb;  // 3 per drawn node in running order, or null: the single colour
    float rgb[3];           // the single colour
    const float* tangents;  // nspace per drawn node in running order
    const uint8_t* texmap;
    const float* effect;
    int64_t neffect;
    const int64_t* conn;
    int64_t npolys;
};

// The widest line the context draws.
float il_max_line_width() {
    GLfloat range[2] = {1, 1};
    glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    GLfloat aliased[2] = {1, 1};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, aliased);
    return std::max({range[1], aliased[1], 1.0f});
}

// A line width OpenGL takes: positive and at most the widest; 0 when the value cannot be drawn
// (a non-number, or nothing left of it).
float il_line_width(float w, float widest) {
    if (!(w > 0)) return 0;
    return std::min(w, widest);
}

float il_pattern(const IlDraw& d, int64_t k) {
    return d.effect[iline_pattern_index(d.neffect, d.p->effectStep, k)];
}

void il_vertex(const IlDraw& d, int64_t node) {
    const float* v = d.verts + node * d.nspace;
    if (d.nspace == 3)
        glVertex3fv(v);
    else
        glVertex2fv(v);
}

void il_texcoord(const IlDraw& d, int64_t running) {
    const float* t = d.tangents + running * d.nspace;
    if (d.nspace == 3)
        glTexCoord3fv(t);
    else
        glTexCoord2fv(t);
}

// Writes depth where the lines and their halos lie, without colour; afterwards lines pass
// their own halo (GL_LEQUAL, slightly nearer range) and fail behind another line's.
void il_halo_pass(const IlDraw& d, float widest) {
    const iline_params& p = *d.p;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthRange(0.001, 1.0);
    if (d.anim == IlAnim::width) {
        for (int64_t q = 0; q < d.npolys; ++q) {
            const int64_t f = d.conn[2 * q], e = d.conn[2 * q + 1];
            for (int64_t j = f; j < e; ++j) {
                const float w = il_line_width(il_pattern(d, j - f) + 2.0f * p.haloWidth, widest);
                if (w == 0) continue;
                glLineWidth(w);
                glBegin(GL_LINES);
                il_vertex(d, j);
                il_vertex(d, j + 1);
                glEnd();
            }
        }
    } else {
        GLfloat w0 = 1;
        glGetFloatv(GL_LINE_WIDTH, &w0);
        const float w = il_line_width(w0 + 2.0f * static_cast<float>(p.haloWidth), widest);
        glLineWidth(w > 0 ? w : w0);
        for (int64_t q = 0; q < d.npolys; ++q) {
            glBegin(GL_LINE_STRIP);
            for (int64_t j = d.conn[2 * q]; j <= d.conn[2 * q + 1]; ++j) il_vertex(d, j);
            glEnd();
        }
        glLineWidth(w0);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 0.999);
}

void il_draw(const IlDraw& d) {
    const iline_params& p = *d.p;
    const float trans = static_cast<float>(p.Trans);
    float texmat[16] = {};
    texmat[12] = texmat[13] = 0.5f;
    texmat[15] = 1.0f;
    if (d.textured) iline_texture_matrix(texmat, d.positional ? 1 : 0);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glShadeModel(d.node_rgb && p.doSmoothShade ? GL_SMOOTH : GL_FLAT);
    const float widest = il_max_line_width();
    if (p.haloWidth != 0 || p.doDepthMask != 0) {
        il_halo_pass(d, widest);
        if (p.doDepthMask) glDepthMask(GL_FALSE);
    }
    if (d.anim == IlAnim::opacity || trans < 1) {
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
    }
    if (!d.node_rgb && d.anim != IlAnim::opacity) glColor4f(d.rgb[0], d.rgb[1], d.rgb[2], trans);
    if (d.textured) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        KTgl.TexImage2D(GL_TEXTURE_2D, 0, 4, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        d.texmap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        // Pushed here and popped after drawing: later primitives must not find their texture
        // coordinates turned by the lines' matrix.
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadMatrixf(texmat);
        glMatrixMode(GL_MODELVIEW);
    }

    int64_t running = 0;  // drawn nodes of all polylines so far: colours and tangents
    for (int64_t q = 0; q < d.npolys; ++q) {
        const int64_t f = d.conn[2 * q], e = d.conn[2 * q + 1];
        if (d.anim == IlAnim::width) {
            for (int64_t j = f; j < e; ++j) {
                const int64_t r = running + (j - f);
                const float value = il_pattern(d, j - f);
                // Truncated to whole pixels; a segment whose width comes to nothing is not drawn.
                const float w = il_line_width(
                    value >= widest ? widest : static_cast<float>(static_cast<int>(value > 0 ? value : 0)),
                    widest);
                if (w == 0) continue;
                glLineWidth(w);
                if (d.node_rgb) glColor4f(d.node_rgb[3 * r], d.node_rgb[3 * r + 1], d.node_rgb[3 * r + 2], trans);
                if (d.textured) il_texcoord(d, r);
                glBegin(GL_LINES);
                il_vertex(d, j);
                il_vertex(d, j + 1);
                glEnd();
            }
        } else {
            glBegin(GL_LINE_STRIP);
            for (int64_t j = f; j <= e; ++j) {
                const int64_t r = running + (j - f);
                const float alpha = d.anim == IlAnim::opacity ? il_pattern(d, j - f) : trans;
                if (d.node_rgb)
                    glColor4f(d.node_rgb[3 * r], d.node_rgb[3 * r + 1], d.node_rgb[3 * r + 2], alpha);
                else if (d.anim == IlAnim::opacity)
                    glColor4f(d.rgb[0], d.rgb[1], d.rgb[2], alpha);
                if (d.textured) il_texcoord(d, r);
                il_vertex(d, j);
            }
            glEnd();
        }
        running += e - f + 1;
    }

    if (d.textured) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    glPopAttrib();
}

// Elements of a record's array readable from its data pointer, or -1 when it is no platform
// array (trusted to hold what the record says).
int64_t il_slot_elems(const GDgeom_array& a, int elem_bytes) {
    const void* block = a.base ? a.base : a.data;
    const int64_t count = ARRget_count(block);
    if (count < 0) return -1;
    int tsize = DTYPEtype_size_of(ARRget_type(block));
    if (tsize <= 0) tsize = 1;
    const int64_t offset = static_cast<const char*>(a.data) - static_cast<const char*>(block);
    const int64_t bytes = count * tsize - offset;
    return bytes > 0 ? bytes / elem_bytes : 0;
}

void il_refuse(const GDgeom* g, const char* what, long long a, long long b) {
    ERRerror(kRenderRoutine, 3, ERR_ERROR, "%s: %s (%lld, %lld); nothing drawn", g->name, what,
             a, b);
}

}  // namespace

void iline_texture_matrix(float m[16], int positional) {
    GLfloat mv[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    const float V[3] = {mv[2], mv[6], mv[10]};
    const float lv = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    // A degenerate matrix leaves the row at 0 (the texture's middle) rather than non-numbers.
    const float sv = lv > 0 ? 0.5f / lv : 0.0f;
    m[1] = V[0] * sv;
    m[5] = V[1] * sv;
    m[9] = V[2] * sv;
    if (positional) {
        m[0] = m[1];
        m[4] = m[5];
        m[8] = m[9];
        return;
    }
    GLfloat pos[4] = {0, 0, 1, 0};
    glGetLightfv(GL_LIGHT0, GL_POSITION, pos);
    const float L[3] = {mv[0] * pos[0] + mv[1] * pos[1] + mv[2] * pos[2],
                        mv[4] * pos[0] + mv[5] * pos[1] + mv[6] * pos[2],
                        mv[8] * pos[0] + mv[9] * pos[1] + mv[10] * pos[2]};
    const float ll = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    const float sl = ll > 0 ? 0.5f / ll : 0.0f;
    m[0] = L[0] * sl;
    m[4] = L[1] * sl;
    m[8] = L[2] * sl;
}

void Illuminated_Polylines_Render(GDobject* object, OMobj_id cell_set, GDgeom* geom,
                                  GDstate* state) {
    if (!geom || !state || !state->view) return;
    iline_params p;
    const bool have = iline_get_params(cell_set, p);
    // Without a whole parameter group there is nothing to illuminate with, and a view this
    // renderer does not draw has no OpenGL to illuminate with: plain lines.
    if (state->view->renderer != GDgl_renderer().number || !have || p.illuminationOn == 0) {
        GDdraw_polyline_cells(object, cell_set, geom, state);
        return;
    }
    const kt::om::Params cs(cell_set);
    const int poly_flag = cs.get("poly_flag", 0);
    const int64_t npolys = cs.get<int64_t>("npolys", 0);
    if (poly_flag == 0 || npolys <= 0) {
        ERRerror(kRenderRoutine, 0, ERR_ERROR,
                 "Input must be a polyline (npolys > 0 and poly_flag == 1)");
        return;
    }
    const ArrBlock<const int64_t> conn = cs.get_array<int64_t>("poly_connect_list");
    if (!conn.get()) {
        ERRerror(kRenderRoutine, 0, ERR_ERROR, "Can't get poly_connect_list.");
        return;
    }
    const ArrBlock<const float> tangent = cs.get_array<float>("tangent");
    if (!tangent.get()) {
        ERRerror(kRenderRoutine, 0, ERR_ERROR, "Can't get tangent array.");
        return;
    }
    const ArrBlock<const uint8_t> texmap = cs.get_array<uint8_t>("TexMap");
    if (!texmap.get()) {
        ERRerror(kRenderRoutine, 0, ERR_ERROR, "Can't get texture map array.");
        return;
    }
    ArrBlock<const float> effect;
    if (p.animationOn) {
        effect = cs.get_array<float>("effect_data");
        if (!effect.get()) {
            ERRerror(kRenderRoutine, 0, ERR_ERROR, "Can't get effect_data array.");
            return;
        }
    }

    // What the drawing reads, checked before anything reaches OpenGL.
    const int nspace = geom->nspace;
    if ((nspace != 2 && nspace != 3) || !geom->verts.data || geom->nverts <= 0) {
        il_refuse(geom, "the lines need 2 or 3 coordinates for each of their nodes (nspace, nodes)",
                  nspace, static_cast<long long>(geom->nverts));
        return;
    }
    if (conn.size() / 2 < npolys) {
        il_refuse(geom, "poly_connect_list holds fewer pairs than npolys",
                  static_cast<long long>(conn.size() / 2), static_cast<long long>(npolys));
        return;
    }
    int64_t drawn = 0;
    for (int64_t q = 0; q < npolys; ++q) {
        const int64_t f = conn.get()[2 * q], e = conn.get()[2 * q + 1];
        if (f < 0 || e < f || e >= geom->nverts) {
            ERRerror(kRenderRoutine, 5, ERR_ERROR,
                     "%s: polyline %lld runs from node %lld to %lld, outside nodes 0..%lld; "
                     "nothing drawn",
                     geom->name, static_cast<long long>(q), static_cast<long long>(f),
                     static_cast<long long>(e), static_cast<long long>(geom->nverts - 1));
            return;
        }
        drawn += e - f + 1;
    }
    if (tangent.size() / nspace < drawn) {
        il_refuse(geom, "tangent holds fewer tangents than the lines have nodes",
                  static_cast<long long>(tangent.size() / nspace), static_cast<long long>(drawn));
        return;
    }
    if (p.width <= 0 || p.height <= 0 ||
        texmap.size() != static_cast<int64_t>(p.width) * p.height * 4) {
        ERRerror(kRenderRoutine, 4, ERR_ERROR,
                 "%s: TexMap holds %lld bytes, not width %d x height %d x 4; nothing drawn",
                 geom->name, static_cast<long long>(texmap.size()), p.width, p.height);
        return;
    }
    const int64_t vert_elems = il_slot_elems(geom->verts, static_cast<int>(sizeof(float)) * nspace);
    if (vert_elems >= 0 && vert_elems < geom->nverts) {
        il_refuse(geom, "the coordinates hold fewer nodes than the record",
                  static_cast<long long>(vert_elems), static_cast<long long>(geom->nverts));
        return;
    }

    // Values with no datamap leave the lines in the object's own colour.
    ArrBlock<float> colors;
    if (geom->data.data && GDstate_colours_values(state)) {
        if (drawn > geom->nverts) {
            il_refuse(geom, "the lines draw more nodes than have colours",
                      static_cast<long long>(drawn), static_cast<long long>(geom->nverts));
            return;
        }
        const int vsize = DTYPEtype_size_of(geom->data_type);
        const int64_t values = vsize > 0 ? il_slot_elems(geom->data, vsize) : 0;
        if (vsize <= 0 || (values >= 0 && values < geom->nverts)) {
            il_refuse(geom, "the node values do not cover the nodes",
                      static_cast<long long>(values), static_cast<long long>(geom->nverts));
            return;
        }
        if (!colors.alloc(geom->nverts * 3)) {
            ERRerror(kRenderRoutine, 0, ERR_ERROR, "Can't alloc color vector");
            return;
        }
        GDgen_colors(geom->nverts, geom->data_type, geom->data.data, state->cmap, colors.get());
    }

    IlDraw d{};
    d.p = &p;
    d.anim = !p.animationOn ? IlAnim::none : p.TranspWidth ? IlAnim::width : IlAnim::opacity;
    d.nspace = nspace;
    d.textured = state->lights[0].on != 0;
    d.positional = state->lights[0].type != 0 && state->lights[0].type != 3;
    d.verts = static_cast<const float*>(geom->verts.data);
    d.node_rgb = colors.get();
    std::memcpy(d.rgb, state->color, sizeof d.rgb);
    d.tangents = tangent.get();
    d.texmap = texmap.get();
    d.effect = effect.get();
    d.neffect = effect.size();
    d.conn = conn.get();
    d.npolys = npolys;

    KTgl.BindTexture(GL_TEXTURE_2D, GDgl_scratch_texture(GL_TEXTURE_2D));
    if (GDglState* priv = GDgl_priv(state)) priv->bound_texture = 0;
    il_draw(d);
}
