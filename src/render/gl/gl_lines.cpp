// Points, lines and ribbons: the drawing behind the point, line and polyline entry points. The
// point and line modes pick the style: plain points and lines, a short line or a cross along
// each point's normal, solid glyphs (gl_glyphs.cpp) or flat ribbons along polylines.
//
// Every record of a set is checked before it is drawn: a record whose counts do not fit is
// left out (and reported once per call), and a record that cannot take the set's style (no
// normals for directed points, glyphs or ribbons; too short or not a polyline for a ribbon) is
// drawn as plain points or lines, so that nothing reads past an array the record does not have.
#include <cmath>
#include <cstring>

#include "platform/base/err.h"
#include "src/render/gl/gl_internal.h"

// Draws point and line sets in immediate mode. OGLdraw_points and OGLdraw_lines settle one style
// for the whole set, set lighting and shading for it, then walk the records, pass each through
// OGLrecord_fits and hand it to the routine for its style. Those routines send colours, normals
// and vertices but leave lighting and shade model alone, so these must be right before each call.
// A colour_index of 0 selects the records' own colour arrays; otherwise the current GL colour
// stays in force.
void OGLpoints_lines(GDgeom* g, GDstate* s, int prim, int colour_index);
void OGLdirected_points(GDgeom* g, GDstate* s, int colour_index);
void OGLribbon_polyline(GDgeom* g, GDstate* s, int colour_index);
void OGLribbon_segment(const float p0[3], const float p1[3], const float w0[3], const float* c0,
                       const float w1[3], const float* c1, int steps);

// Only the first refusal of an object is reported; later ones return at once, so a set with many
// bad records gives one message. The name's length is bounded by its array, so it need not be
// null-terminated.
void OGLrefusal::operator()(const GDgeom* g, const char* why) {
    if (said_) return;
    said_ = true;
    const int len = g ? static_cast<int>(strnlen(g->name, sizeof g->name)) : 0;
    ERRerror(routine_, 3, ERR_ERROR, "object \"%.*s\": %s", len, g ? g->name : "", why);
}

// Checks only the vertex count and the coordinate count, which is also the stride through the
// vertex array. Whether the arrays are there is left to the drawing routines.
bool OGLrecord_fits(const GDgeom* g, OGLrefusal& refuse) {
    if (g->nverts <= 0) {
        refuse(g, "the record has no vertices");
        return false;
    }
    if (g->nspace != 2 && g->nspace != 3) {
        refuse(g, "the vertices have neither 2 nor 3 coordinates");
        return false;
    }
    return true;
}

namespace {

// Lengths below this count as zero, which keeps the divisions by a length away from it.
constexpr float kTiny = 1e-7f;

// A record's point k with z = 0 for 2D records.
inline void lines_point(const GDgeom* g, int64_t k, float p[3]) {
    const float* v = static_cast<const float*>(g->verts.data) + k * g->nspace;
    p[0] = v[0];
    p[1] = v[1];
    p[2] = g->nspace == 3 ? v[2] : 0.0f;
}

inline void lines_cross(const float a[3], const float b[3], float r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

inline float lines_length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Glyph style of a set: open above the level of detail, else the process-wide style.
int lines_glyph_style(const GDgeom* g) {
    // Counted over the whole set, so that all its records get the same glyph style; records with a
    // negative count add nothing.
    int64_t total = 0;
    const int64_t n = OGLset_count(g);
    for (int64_t r = 0; r < n; ++r)
        if (g[r].nverts > 0) total += g[r].nverts;
    return total > GDgl_info.glyph_lod ? 1 : GDgl_info.glyph_style_open;
}

// Sends a vertex by the vertex rule: three coordinates in a 3D view of a 3D record, else two.
template <bool Three>
inline void lines_vertex(const float* v) {
    if constexpr (Three)
        glVertex3fv(v);
    else
        glVertex2fv(v);
}

enum LinesColour : int { LC_NONE, LC_VERTEX, LC_CELL };

// Plain points or lines of one record, one loop per colour source and vertex size.
template <bool Three, int Colour>
void lines_plain(const GDgeom* g, int prim) {
    // Colour and vertex size are template parameters, so their tests are settled at compile time
    // and do not cost anything per vertex. With `prim` 0 every vertex is a point, whatever the
    // record's type; otherwise the type decides how vertices are joined, and a type that is
    // neither lines nor polyline draws nothing.
    const float* v = static_cast<const float*>(g->verts.data);
    const int64_t step = g->nspace;
    const int64_t n = g->nverts;
    const float* vc = static_cast<const float*>(g->colors.data);
    const float* cc = static_cast<const float*>(g->cell_colors.data);
    if (prim == 0) {
        glBegin(GL_POINTS);
        for (int64_t i = 0; i < n; ++i) {
            if constexpr (Colour == LC_VERTEX) glColor3fv(vc + 3 * i);
            if constexpr (Colour == LC_CELL) glColor3fv(cc + 3 * i);
            lines_vertex<Three>(v + i * step);
        }
        glEnd();
        return;
    }
    if (g->type == GD_PRIM_LINES) {
        // The division drops an unpaired last vertex: 5 vertices give 2 lines.
        const int64_t pairs = n / 2;
        glBegin(GL_LINES);
        for (int64_t k = 0; k < pairs; ++k) {
            if constexpr (Colour == LC_CELL) glColor3fv(cc + 3 * k);
            // Pair k starts at vertex 2k, and with three floats per colour that is float 6k: pair
            // 2 reads its colours at 12 and 15, for vertices 4 and 5.
            if constexpr (Colour == LC_VERTEX) glColor3fv(vc + 6 * k);
            lines_vertex<Three>(v + 2 * k * step);
            if constexpr (Colour == LC_VERTEX) glColor3fv(vc + 6 * k + 3);
            lines_vertex<Three>(v + (2 * k + 1) * step);
        }
        glEnd();
        return;
    }
    if (g->type != GD_PRIM_POLYLINE) return;
    if constexpr (Colour == LC_CELL) {
        // Colours per segment cannot go down a strip, where neighbouring segments share a vertex,
        // so each segment is sent with both its ends: 4 vertices become 3 lines of 6 vertices.
        if (g->cell_per_segment == 1) {
            glBegin(GL_LINES);
            for (int64_t k = 0; k + 1 < n; ++k) {
                glColor3fv(cc + 3 * k);
                lines_vertex<Three>(v + k * step);
                lines_vertex<Three>(v + (k + 1) * step);
            }
            glEnd();
            return;
        }
        glColor3fv(cc);  // one colour for the whole polyline
    }
    glBegin(GL_LINE_STRIP);
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (Colour == LC_VERTEX) glColor3fv(vc + 3 * i);
        lines_vertex<Three>(v + i * step);
    }
    glEnd();
}

template <bool Three>
void lines_plain_by_colour(const GDgeom* g, int prim, int colour) {
    // Turns the run-time colour source into the matching instance of the loop.
    switch (colour) {
    case LC_VERTEX: lines_plain<Three, LC_VERTEX>(g, prim); break;
    case LC_CELL: lines_plain<Three, LC_CELL>(g, prim); break;
    default: lines_plain<Three, LC_NONE>(g, prim); break;
    }
}

inline void lines_emit(const float p[3], bool three) {
    if (three)
        glVertex3fv(p);
    else
        glVertex2fv(p);
}

bool lines_ribbonable(const GDgeom* g) {
    // Stricter than OGLribbon_polyline itself, which also takes a two-point line with normals, or
    // a longer one without them.
    return g->type == GD_PRIM_POLYLINE && g->nverts > 2 && g->verts.data && g->normals.data;
}

}  // namespace

void OGLpoints_lines(GDgeom* g, GDstate* s, int prim, int colour_index) {
    if (!g || !s || g->nverts <= 0 || !g->verts.data) return;
    if (g->nspace != 2 && g->nspace != 3) return;
    int colour = LC_NONE;
    // Vertex colours win over cell colours. With neither, no colour is sent and the current one
    // applies.
    if (colour_index == 0) {
        if (g->colors.data)
            colour = LC_VERTEX;
        else if (g->cell_colors.data)
            colour = LC_CELL;
    }
    // A 3D record in a 2D view sends only x and y, while the stride through its array stays 3.
    if (s->camera_dim == 3 && g->nspace == 3)
        lines_plain_by_colour<true>(g, prim, colour);
    else
        lines_plain_by_colour<false>(g, prim, colour);
}

void OGLdirected_points(GDgeom* g, GDstate* s, int colour_index) {
    if (!g || !s || g->nverts <= 0 || !g->verts.data || !g->normals.data) return;
    if (g->nspace != 2 && g->nspace != 3) return;
    const float* nrm = static_cast<const float*>(g->normals.data);
    const float* vc = colour_index == 0 ? static_cast<const float*>(g->colors.data) : nullptr;
    const float* radii = static_cast<const float*>(g->radii.data);
    // With backface_cull 3 the normals are reversed, so needles point the other way and crosses
    // are lit from the other side.
    const float sign = s->backface_cull == 3 ? -1.0f : 1.0f;
    const bool three = s->camera_dim == 3 && g->nspace == 3;
    const bool send_normal = s->camera_dim == 3;
    const GDpoint_mode mode = GDpoint_mode_of(s);
    const int64_t n = g->nverts;
    // One glBegin spans all points, so every point must send an even number of vertices, or the
    // lines after it would join the wrong ends.
    glBegin(GL_LINES);
    for (int64_t i = 0; i < n; ++i) {
        float p[3];
        lines_point(g, i, p);
        const float nv[3] = {sign * nrm[3 * i], sign * nrm[3 * i + 1], sign * nrm[3 * i + 2]};
        // A radius per point takes precedence over the state's common size.
        const float size = radii ? radii[i] : s->dir_pt_size;
        if (mode == GD_POINT_CROSS) {
            float u[3], w[3];
            OGLperp_pair(nv, size, u, w);
            if (vc) glColor3fv(vc + 3 * i);
            if (send_normal) glNormal3fv(nv);
            const float a[3] = {p[0] - u[0], p[1] - u[1], p[2] - u[2]};
            const float b[3] = {p[0] + u[0], p[1] + u[1], p[2] + u[2]};
            const float c[3] = {p[0] - w[0], p[1] - w[1], p[2] - w[2]};
            const float d[3] = {p[0] + w[0], p[1] + w[1], p[2] + w[2]};
            lines_emit(a, three);
            lines_emit(b, three);
            lines_emit(c, three);
            lines_emit(d, three);
        } else {
            if (vc) glColor3fv(vc + 3 * i);
            const float len = lines_length(nv);
            // A normal without length gives no direction. Skipping the point before any vertex is
            // sent keeps the pairs intact.
            if (len < kTiny) continue;
            // Makes the needle `size` long whatever the normal's length: normal (0, 0, 2) with
            // size 3 gives f 1.5 and an end 3 above the point.
            const float f = size / len;
            const float e[3] = {p[0] + nv[0] * f, p[1] + nv[1] * f, p[2] + nv[2] * f};
            lines_emit(p, three);
            lines_emit(e, three);
        }
    }
    glEnd();
}

void OGLribbon_segment(const float p0[3], const float p1[3], const float w0[3], const float* c0,
                       const float w1[3], const float* c1, int steps) {
    // Draws the band between edges p + w and p - w, with w half the ribbon's width. Position,
    // width and colour are interpolated linearly, so `steps` 2 gives t = 0, 0.5 and 1: six
    // vertices, four triangles.
    if (steps < 1) return;
    const float m = static_cast<float>(steps);
    float dl[3], dr[3];
    for (int k = 0; k < 3; ++k) {
        // The two edges' steps differ when the width turns or changes along the segment, so each
        // edge gets a normal of its own.
        dl[k] = ((p1[k] + w1[k]) - (p0[k] + w0[k])) / m;
        dr[k] = ((p1[k] - w1[k]) - (p0[k] - w0[k])) / m;
    }
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / m;
        float p[3], w[3], nl[3], nr[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = p0[k] + t * (p1[k] - p0[k]);
            w[k] = w0[k] + t * (w1[k] - w0[k]);
        }
        // Without both end colours the current colour stays, which is how a cell colour set by the
        // caller reaches the ribbon.
        if (c0 && c1)
            glColor3f(c0[0] + t * (c1[0] - c0[0]), c0[1] + t * (c1[1] - c0[1]),
                      c0[2] + t * (c1[2] - c0[2]));
        // The order of the product matches the strip's winding: an edge along +x with w along +y
        // gives a normal along +z, from where the triangles run counter-clockwise. The normals are
        // not scaled to unit length here.
        lines_cross(dl, w, nl);
        lines_cross(dr, w, nr);
        glNormal3fv(nl);
        glVertex3f(p[0] + w[0], p[1] + w[1], p[2] + w[2]);
        glNormal3fv(nr);
        glVertex3f(p[0] - w[0], p[1] - w[1], p[2] - w[2]);
    }
    glEnd();
}

void OGLribbon_polyline(GDgeom* g, GDstate* s, int colour_index) {
    if (!g || !s || !g->verts.data || s->subdiv < 1) return;
    if (g->nspace != 2 && g->nspace != 3) return;
    const int64_t n = g->nverts;
    if (n < 2) return;  // no segment to draw
    const float* nrm = static_cast<const float*>(g->normals.data);
    if (!nrm && n < 3) return;  // no binormal without an inner vertex: nothing to span
    const float* vc = nullptr;
    const float* cc = nullptr;
    if (colour_index == 0) {
        vc = static_cast<const float*>(g->colors.data);
        if (!vc) cc = static_cast<const float*>(g->cell_colors.data);
    }
    const float* radii = static_cast<const float*>(g->radii.data);
    // Half-width for records without radii: a dir_pt_size of 1 gives 0.2, a ribbon 0.4 wide.
    float fallback = 0.2f * s->dir_pt_size;
    if (s->backface_cull == 3) {
        glFrontFace(GL_CW);
        fallback = -fallback;
    } else {
        glFrontFace(GL_CCW);
    }

    // Direction of vertex k's width, before scaling.
    auto direction = [&](int64_t k, float out[3]) {
        float a[3], b[3], c[3];
        if (nrm) {
            // The tangent runs from the previous to the next vertex, and at the ends along the one
            // segment there is. Its cross product with the normal lies across the line and in the
            // surface.
            lines_point(g, k == 0 ? 0 : k - 1, a);
            lines_point(g, k == n - 1 ? n - 1 : k + 1, c);
            const float t[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            lines_cross(t, nrm + 3 * k, out);
            return;
        }
        // Without normals the width follows the binormal of the two segments meeting at an inner
        // vertex. The ends borrow their neighbour's: of 5 vertices, 0 uses 1 and 4 uses 3. This
        // needs at least 3 vertices, which the return above ensures.
        const int64_t j = k == 0 ? 1 : (k == n - 1 ? n - 2 : k);
        lines_point(g, j - 1, a);
        lines_point(g, j, b);
        lines_point(g, j + 1, c);
        const float d0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float d1[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        lines_cross(d0, d1, out);
    };
    auto width = [&](int64_t k, const float prev[3], float w[3]) {
        float d[3];
        direction(k, d);
        const float len = lines_length(d);
        const float r = radii ? radii[k] : fallback;
        // On a straight stretch without normals, or where the tangent runs along the normal, there
        // is no direction across. The previous width is then repeated, its radius included, so the
        // ribbon goes on without pinching; the first vertex has none to repeat and takes the z
        // axis.
        if (len < kTiny) {
            if (prev) {
                std::memcpy(w, prev, sizeof(float) * 3);
            } else {
                w[0] = 0.0f, w[1] = 0.0f, w[2] = r;
            }
            return;
        }
        for (int i = 0; i < 3; ++i) w[i] = r * d[i] / len;
    };

    const int steps = s->subdiv;
    // Without normals an end vertex has its neighbour's direction, so the end segments do not
    // twist and one step will do. Where both radii and vertex colours are present they are still
    // subdivided.
    const bool short_ends = !nrm && (!radii || !vc);
    if (cc && g->cell_per_segment != 1) glColor3fv(cc);
    float p0[3], p1[3], w0[3], w1[3];
    lines_point(g, 0, p0);
    width(0, nullptr, w0);
    for (int64_t k = 0; k + 1 < n; ++k) {
        lines_point(g, k + 1, p1);
        // w0 is passed as the width to repeat, so the vertices must be taken in order.
        width(k + 1, w0, w1);
        if (cc && g->cell_per_segment == 1) glColor3fv(cc + 3 * k);
        const bool end_segment = k == 0 || k + 2 == n;
        OGLribbon_segment(p0, p1, w0, vc ? vc + 3 * k : nullptr, w1,
                          vc ? vc + 3 * (k + 1) : nullptr,
                          short_ends && end_segment ? 1 : steps);
        // The end of this segment becomes the start of the next, so neighbouring segments meet in
        // exactly the same edge.
        std::memcpy(p0, p1, sizeof p0);
        std::memcpy(w0, w1, sizeof w0);
    }
}

void OGLdraw_points(GDgeom* g, GDstate* s) {
    if (!g || !s) return;
    const int colour_index = OGLcolour_index(g, s, OGL_CLASS_POINTS);
    // A point set with nothing else to show is drawn as points even with points off; the
    // styles along normals fall back to plain points without them.
    int c = GDpoint_mode_of(s);
    if (c == GD_POINT_OFF && !g->has_surface && !g->has_lines) c = GD_POINT_PLAIN;
    // The first record's normals decide for the whole set. Later records without them are caught
    // one by one in the loop.
    if (c > GD_POINT_PLAIN && !g->normals.data) c = GD_POINT_PLAIN;
    if (c == GD_POINT_PLAIN || c == GD_POINT_NEEDLE) {
        glShadeModel(GL_FLAT);
        OGLlighting(0);
    } else if (c >= GD_POINT_ARROW && c <= GD_POINT_CROSS) {
        glShadeModel(GL_SMOOTH);
        OGLlighting(1);
    } else {
        return;
    }
    // Built from the style after the fallbacks, not the one asked for, and only once it is certain
    // that something will be drawn; it lasts until the function returns.
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, OGL_CLASS_POINTS, c));
    OGLrefusal refuse("OGLdraw_points");
    const int style = lines_glyph_style(g);
    const int64_t count = OGLset_count(g);
    const bool along_normals = c == GD_POINT_NEEDLE || c == GD_POINT_CROSS;
    if (along_normals) {
        // Needles and crosses are drawn solid even when a stipple is on. The loop has no early
        // return, so the pop after it always restores the line state.
        glPushAttrib(GL_LINE_BIT);
        glDisable(GL_LINE_STIPPLE);
    }
    for (int64_t r = 0; r < count; ++r) {
        GDgeom* rec = g + r;
        if (!OGLrecord_fits(rec, refuse)) continue;
        if (c == GD_POINT_PLAIN || !rec->normals.data) {
            // A record of a directed or glyph set without normals is shown as plain points.
            if (c != GD_POINT_PLAIN) OGLlighting(0);
            OGLpoints_lines(rec, s, 0, colour_index);
            // Lighting goes back on for the lit styles, since the next record may have normals.
            // Needles stay unlit, which relies on their mode being ordered below GD_POINT_ARROW.
            if (c >= GD_POINT_ARROW) OGLlighting(1);
        } else if (along_normals) {
            OGLdirected_points(rec, s, colour_index);
        } else {
            OGLdraw_glyphs(rec, s, OGL_CLASS_POINTS, colour_index, style);
        }
    }
    if (along_normals) glPopAttrib();
}

void OGLdraw_lines(GDgeom* g, GDstate* s) {
    if (!g || !s) return;
    const int colour_index = OGLcolour_index(g, s, OGL_CLASS_LINES);
    // Lines of a record without surfaces are drawn even with lines off; ribbons need normals.
    int c = GDline_mode_of(s);
    if (c == GD_LINE_OFF && !g->has_surface) c = GD_LINE_PLAIN;
    if (c == GD_LINE_RIBBON && !g->normals.data) c = GD_LINE_PLAIN;
    if (c < GD_LINE_PLAIN || c > GD_LINE_RIBBON) return;
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, OGL_CLASS_LINES, c));
    OGLrefusal refuse("OGLdraw_lines");
    const int64_t count = OGLset_count(g);
    const int style = lines_glyph_style(g);
    // Smooth shading serves only to blend vertex colours along a line; the first record decides it
    // for the set.
    const bool smooth_lines = g->colors.data && colour_index == 0;
    auto plain_setup = [&] {
        OGLlighting(0);
        glShadeModel(smooth_lines ? GL_SMOOTH : GL_FLAT);
    };
    if (c == GD_LINE_TUBE || c == GD_LINE_ARROW) {
        glShadeModel(GL_SMOOTH);
        OGLlighting(1);
        for (int64_t r = 0; r < count; ++r)
            if (OGLrecord_fits(g + r, refuse))
                OGLdraw_glyphs(g + r, s, OGL_CLASS_LINES, colour_index, style);
        return;
    }
    // If the first record cannot be a ribbon, the whole set falls through to the plain lines at
    // the end.
    if (c == GD_LINE_RIBBON && lines_ribbonable(g)) {
        // Tells which GL state is set at the moment, so that it changes only between unlike
        // records: ribbon, line, line, ribbon switches twice.
        bool ribbon = true;
        glShadeModel(GL_SMOOTH);
        OGLlighting(1);
        for (int64_t r = 0; r < count; ++r) {
            GDgeom* rec = g + r;
            if (!OGLrecord_fits(rec, refuse)) continue;
            const bool fits = lines_ribbonable(rec);
            if (fits != ribbon) {
                // Records that cannot be a ribbon are drawn as lines.
                if (fits) {
                    glShadeModel(GL_SMOOTH);
                    OGLlighting(1);
                } else {
                    plain_setup();
                }
                ribbon = fits;
            }
            if (fits)
                OGLribbon_polyline(rec, s, colour_index);
            else
                OGLpoints_lines(rec, s, 1, colour_index);
        }
        return;
    }
    plain_setup();
    for (int64_t r = 0; r < count; ++r)
        if (OGLrecord_fits(g + r, refuse)) OGLpoints_lines(g + r, s, 1, colour_index);
}
