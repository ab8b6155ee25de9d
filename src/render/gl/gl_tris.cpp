// Triangle and quadrilateral cells handed over on the direct path: the node arrays of the mesh
// and its connectivity, with colours and normals per node or per cell. Each record is drawn by
// the immediate-mode drawer that fits its bindings (chunks of cells gathered into small
// arrays) or, when colours and normals are both per vertex or absent, by vertex arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

namespace {

// Draws the records of a triangle or quad set. For each record a choice of colour and normal
// bindings is made, the connectivity is checked, and the cells then go either to vertex arrays or
// to an immediate-mode loop. That loop pulls one chunk of cells at a time, expanded from node
// indices into flat arrays, emits it and frees it. The choice is carried from record to record, so
// a record can inherit settings from the one before. The gathering code indexes nodes without
// bounds checks, so the connectivity check has to come first.
constexpr int64_t kChunkCells = 1000;

const float* fl(const GDgeom_array& a) {
    return static_cast<const float*>(a.data);
}

// The size is in floats, not bytes. The result can be null and belongs to the chunk, which gives
// it back through OGL_direct_free_chunk.
float* chunk_array(int64_t floats) {
    return static_cast<float*>(GDgl_alloc(static_cast<size_t>(floats) * sizeof(float)));
}

// Which of the three immediate-mode drawers runs; they differ only in where normals and
// colours go in the emission of a cell.
enum class Drawer { FlatLit, FlatCol, FlatFlat };

// Binding 0 means one value per vertex and 1 one per cell; with any other binding the gatherer
// leaves the array null. The sources tell where a per-cell value comes from: 1 is the mean of the
// cell's nodes for both, 3 is the cell colour array for colours, while for normals 2 is the cell
// normal array and 3 a normal computed from the facet.
struct DrawArgs {
    int n;
    int flip;
    int colour_source, colour_binding, normal_source, normal_binding;
    float alpha;
};

void emit_vertex(const float* p, int dim3) {
    if (dim3)
        glVertex3fv(p);
    else
        glVertex2fv(p);
}

void draw_direct(Drawer kind, const char* routine, const GDgeom* g, const GDstate* s,
                 const DrawArgs& a) {
    GLenum prim;
    if (a.n == 3) {
        prim = GL_TRIANGLES;
    } else if (a.n == 4) {
        prim = GL_QUADS;
    } else {
        // Leaving here comes before glBegin, so no primitive is left open.
        ERRverror(routine, ERR_ERROR, "neither tris nor quads");
        return;
    }
    const int n = a.n;
    const int ns = g->nspace;
    // A mesh in 3-space under a camera that is not 3D is sent as x and y only; a mesh in 2-space
    // has no third coordinate to send, so OpenGL places it at z = 0.
    const int dim3 = s->camera_dim == 3 && ns == 3;
    const int normals_out = s->camera_dim == 3;
    // One glBegin spans all the chunks. This works because each cell emits exactly n vertices, so
    // a chunk boundary never splits a primitive. A chunk whose allocation failed comes back with
    // count 0 and adds nothing, and the loop goes on to the next.
    glBegin(prim);
    // With 2500 cells the chunks are 0, 1 and 2, the last holding 500 cells; chunk 3 would start
    // at 3000 and ends the loop.
    for (int64_t c = 0; g->ncells > 0 && c * kChunkCells < g->ncells; ++c) {
        OGLtris_chunk ch{};
        OGL_direct_gather_chunk(g, s, n, a.flip, a.colour_source, a.colour_binding,
                                a.normal_source, a.normal_binding, c, kChunkCells, &ch);
        const int uvc = ch.uv_components;
        for (int64_t k = 0; k < ch.count; ++k) {
            const float* cell_colour = nullptr;
            const float* cell_normal = nullptr;
            if (ch.colours && kind != Drawer::FlatLit) cell_colour = ch.colours + 3 * k;
            if (ch.normals && kind != Drawer::FlatCol) cell_normal = ch.normals + 3 * k;
            // The current colour and normal persist in OpenGL, so setting them once ahead of the
            // cell's first vertex covers all n of its vertices.
            if (cell_colour)
                glColor4f(cell_colour[0], cell_colour[1], cell_colour[2], a.alpha);
            if (cell_normal && normals_out) glNormal3fv(cell_normal);
            for (int v = 0; v < n; ++v) {
                // Index of the vertex within the chunk: for quads, vertex 1 of cell 2 is 2 * 4 + 1
                // = 9, and its colour starts at float 27.
                const int64_t j = k * n + v;
                if (kind == Drawer::FlatLit && ch.colours) {
                    const float* c3 = ch.colours + 3 * j;
                    glColor4f(c3[0], c3[1], c3[2], a.alpha);
                }
                if (kind == Drawer::FlatCol && ch.normals && normals_out)
                    glNormal3fv(ch.normals + 3 * j);
                if (uvc == 3)
                    glTexCoord3fv(ch.uvs + 3 * j);
                else if (uvc == 2)
                    glTexCoord2fv(ch.uvs + 2 * j);
                // The stride follows the space of the mesh, not the camera: 3D coordinates stay
                // three floats apart even when only two of them are sent.
                emit_vertex(ch.coords + j * (ns == 3 ? 3 : 2), dim3);
            }
        }
        OGL_direct_free_chunk(&ch);
    }
    glEnd();
    glFlush();
}

// The three drawers by their own names (what a report names).
void OGL_direct_flatlit_tris_and_quads(const GDgeom* g, const GDstate* s, const DrawArgs& a) {
    draw_direct(Drawer::FlatLit, "OGL_direct_flatlit_tris_and_quads", g, s, a);
}
void OGL_direct_flatcol_tris_and_quads(const GDgeom* g, const GDstate* s, const DrawArgs& a) {
    draw_direct(Drawer::FlatCol, "OGL_direct_flatcol_tris_and_quads", g, s, a);
}
void OGL_direct_flatflat_tris_and_quads(const GDgeom* g, const GDstate* s, const DrawArgs& a) {
    draw_direct(Drawer::FlatFlat, "OGL_direct_flatflat_tris_and_quads", g, s, a);
}

}  // namespace

// Resetting the whole struct nulls the pointers and the count, so a second call is harmless and a
// loop over the cells finds none.
void OGL_direct_free_chunk(OGLtris_chunk* ch) {
    if (!ch) return;
    std::free(ch->coords);
    std::free(ch->colours);
    std::free(ch->normals);
    std::free(ch->uvs);
    *ch = OGLtris_chunk{};
}

// Expands one chunk of cells into arrays that need no connectivity: per-vertex data is repeated
// for each corner in drawing order, per-cell data has one entry per cell. Data the bindings don't
// ask for, or the record lacks, stays null. If any allocation fails, everything gathered so far is
// freed and the chunk is left empty, never half filled.
void OGL_direct_gather_chunk(const GDgeom* g, const GDstate* s, int n, int flip, int csrc,
                             int cb, int nsrc, int nb, int64_t chunk, int64_t size,
                             OGLtris_chunk* out) {
    *out = OGLtris_chunk{};
    if (!g || !s || (n != 3 && n != 4) || size <= 0 || chunk < 0) return;
    const int64_t first = chunk * size;
    if (first >= g->ncells) return;
    // The last chunk is cut at the end of the record: with 2500 cells and size 1000, chunk 2 has
    // first = 2000, end = 2500 and k = 500.
    const int64_t end = g->ncells < first + size ? g->ncells : first + size;
    const int64_t k = end - first;
    out->count = k;
    const int ns = g->nspace;
    const int cw = ns == 3 ? 3 : 2;  // coordinates kept per vertex
    const int64_t* conn = g->conn + first * n;
    const float* verts = fl(g->verts);

    out->coords = chunk_array(k * n * cw);

    // The count was set above, so this must go through the free routine, which puts it back to 0;
    // otherwise the drawer would read null coordinates.
    if (!out->coords) return OGL_direct_free_chunk(out);
    if (ns == 2 || ns == 3)
        for (int64_t i = 0; i < k * n; ++i)
            std::memcpy(out->coords + i * cw, verts + conn[i] * ns, sizeof(float) * cw);

    const float* colours = fl(g->colors);
    const float* cell_colours = fl(g->cell_colors);
    const float mean = n == 3 ? 0.33333334f : 0.25f;
    if (cb == 0 && csrc == 0 && colours) {
        out->colours = chunk_array(k * n * 3);
        if (!out->colours) return OGL_direct_free_chunk(out);
        for (int64_t i = 0; i < k * n; ++i)
            std::memcpy(out->colours + 3 * i, colours + 3 * conn[i], sizeof(float) * 3);
    } else if (cb == 1 && csrc == 1 && colours) {
        // One colour per cell, the mean of its corners: a triangle with reds 1, 0 and 0.5 sums to
        // 1.5 and gets about 0.5.
        out->colours = chunk_array(k * 3);
        if (!out->colours) return OGL_direct_free_chunk(out);
        for (int64_t c = 0; c < k; ++c) {
            float sum[3] = {0, 0, 0};
            for (int v = 0; v < n; ++v)
                for (int d = 0; d < 3; ++d) sum[d] += colours[3 * conn[c * n + v] + d];
            for (int d = 0; d < 3; ++d) out->colours[3 * c + d] = sum[d] * mean;
        }
    } else if (cb == 1 && csrc == 3 && cell_colours) {
        out->colours = chunk_array(k * 3);
        if (!out->colours) return OGL_direct_free_chunk(out);
        // Cell colours are stored in cell order, so the chunk is one contiguous block and the
        // connectivity plays no part.
        std::memcpy(out->colours, cell_colours + 3 * first, sizeof(float) * 3 * k);
    }

    const float* normals = fl(g->normals);
    const float* cell_normals = fl(g->cell_normals);
    const float sign = flip ? -1.0f : 1.0f;
    if (nb == 0 && normals) {
        out->normals = chunk_array(k * n * 3);
        if (!out->normals) return OGL_direct_free_chunk(out);
        for (int64_t i = 0; i < k * n; ++i)
            for (int d = 0; d < 3; ++d) out->normals[3 * i + d] = sign * normals[3 * conn[i] + d];
    } else if (nb == 1 && nsrc == 1 && normals) {
        out->normals = chunk_array(k * 3);
        if (!out->normals) return OGL_direct_free_chunk(out);
        for (int64_t c = 0; c < k; ++c) {
            float sum[3] = {0, 0, 0};
            for (int v = 0; v < n; ++v)
                for (int d = 0; d < 3; ++d) sum[d] += normals[3 * conn[c * n + v] + d];
            // The mean is not brought back to unit length here, unlike the facet normals below:
            // three unit normals at right angles to each other give a length of about 0.58.
            for (int d = 0; d < 3; ++d) out->normals[3 * c + d] = sign * sum[d] * mean;
        }
    } else if (nb == 1 && nsrc == 2 && cell_normals) {
        out->normals = chunk_array(k * 3);
        if (!out->normals) return OGL_direct_free_chunk(out);
        for (int64_t i = 0; i < k * 3; ++i) out->normals[i] = sign * cell_normals[3 * first + i];
    } else if (nb == 1 && nsrc == 3) {
        // The facet normal is the cross product of the edges from the first corner to the second
        // and third; a quad's fourth corner has no say. Corners (0,0,0), (1,0,0), (0,1,0) give
        // (0,0,1), so counter-clockwise order faces the viewer, and flip turns it to (0,0,-1).
        out->normals = chunk_array(k * 3);
        if (!out->normals) return OGL_direct_free_chunk(out);
        for (int64_t c = 0; c < k; ++c) {
            float* f = out->normals + 3 * c;
            if (ns != 2 && ns != 3) continue;  // left (0, 0, 0)
            const float* p0 = verts + conn[c * n] * ns;
            const float* p1 = verts + conn[c * n + 1] * ns;
            const float* p2 = verts + conn[c * n + 2] * ns;
            if (ns == 3) {
                const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                f[0] = e1[1] * e2[2] - e1[2] * e2[1];
                f[1] = e1[2] * e2[0] - e1[0] * e2[2];
                f[2] = e1[0] * e2[1] - e1[1] * e2[0];
            } else {
                // In the plane only the z component of that cross product can differ from zero; it
                // is positive for counter-clockwise corners.
                f[2] = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
            }
            OGLnormalize(f);
            for (int d = 0; d < 3; ++d) f[d] *= sign;
        }
    }

    if (GDsurf_mode_of(s) != GD_SURF_BACKGROUND) {
        // Three-component texture coordinates win when a record has both kinds. The component
        // count stored with them is what the drawer uses to pick its call, and 0 means none are
        // sent.
        const float* uv = g->uvws.data ? fl(g->uvws) : fl(g->uvs);
        const int uvc = g->uvws.data ? 3 : g->uvs.data ? 2 : 0;
        if (uvc) {
            out->uv_components = uvc;
            out->uvs = chunk_array(k * n * uvc);
            if (!out->uvs) return OGL_direct_free_chunk(out);
            for (int64_t i = 0; i < k * n; ++i)
                std::memcpy(out->uvs + uvc * i, uv + uvc * conn[i], sizeof(float) * uvc);
        }
    }
}

// The choice is both input and output: fields not assigned here keep what the previous record
// left, so the caller must pass the same struct for each record of a set, in order.
void OGLtris_choose(const GDgeom* g, const GDstate* s, OGLtris_choice* c) {
    const GDsurf_binding b = GDbind_surface(g, s, kOGLbinding_rules);
    // A surface mode that draws no surfaces keeps the previous record's colours unless this
    // record has none.
    if (b.resolved || (!g->colors.data && !g->cell_colors.data)) {
        // These codes must match the tests in OGL_direct_gather_chunk. Binding 2 matches none of
        // them, so colours from the state or the background are not put in the chunk, and the
        // immediate-mode drawers then leave the current OpenGL colour alone.
        switch (b.colour) {
        case GDcolour_from::vertices: c->colour_binding = 0, c->colour_source = 0; break;
        case GDcolour_from::vertex_means: c->colour_binding = 1, c->colour_source = 1; break;
        case GDcolour_from::cells: c->colour_binding = 1, c->colour_source = 3; break;
        case GDcolour_from::state: c->colour_binding = 2, c->colour_source = 4; break;
        case GDcolour_from::background: c->colour_binding = 2, c->colour_source = 7; break;
        }
    }
    // An opaque object's colours are fully opaque; a transparent one's carry its opacity.
    c->alpha = b.alpha;
    // Only the vertex array path looks at this flag, to decide whether it is handed the opacity;
    // the immediate-mode drawers send alpha with each colour they set.
    c->alpha_drawn = b.object_alpha ? 1 : 0;
    if (b.resolved) {
        c->lit = b.lit ? 1 : 0;
        switch (b.normals) {
        case GDnormals_from::none: c->normal_binding = 2; break;
        case GDnormals_from::vertices: c->normal_binding = 0, c->normal_source = 0; break;
        case GDnormals_from::vertex_means: c->normal_binding = 1, c->normal_source = 1; break;
        case GDnormals_from::cells: c->normal_binding = 1, c->normal_source = 2; break;
        case GDnormals_from::facets: c->normal_binding = 1, c->normal_source = 3; break;
        }
    }
    c->flip = c->lit && s->backface_cull == 3;
    // Binding 2 counts as not per vertex, so a record with neither colours nor normals of its own
    // also goes to the flat drawer. What remains for vertex arrays is both per vertex, or one per
    // vertex and the other absent.
    if (c->colour_binding != 0 && c->normal_binding != 0)
        c->drawer = OGL_DRAW_FLATFLAT;
    else if (c->colour_binding == 0 && c->normal_binding == 1)
        c->drawer = OGL_DRAW_FLATLIT;
    else if (c->normal_binding == 0 && c->colour_binding == 1)
        c->drawer = OGL_DRAW_FLATCOL;
    else
        c->drawer = OGL_DRAW_VERTEX_ARRAYS;
}

void OGL_draw_tris_and_quads(GDgeom* g, GDstate* s, int n) {
    if (!g || !s) return;
    const char* routine = n == 4 ? "GDgl_quads" : "GDgl_tris";
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, OGL_CLASS_SURFACES, GDsurf_mode_of(s)));
    // Declared outside the loop so that a record can inherit from the one before it; the first
    // record starts from zeros.
    OGLtris_choice c{};
    bool refused = false;
    const int64_t records = OGLset_count(g);
    for (int64_t r = 0; r < records; ++r) {
        GDgeom* rec = g + r;
        // A record with fewer nodes than one cell needs ends the whole set, so the records after
        // it are not drawn either.
        if (rec->nverts < n || !rec->verts.data) break;
        // The choice is made before the connectivity check, so even a record that is left out
        // passes its settings on.
        OGLtris_choose(rec, s, &c);
        // Bad connectivity or short arrays: this record is left out, reported once per call.
        if (!OGLcells_valid(rec, n, refused ? nullptr : routine)) {
            refused = true;
            continue;
        }
        OGLlighting(c.lit);
        if (c.drawer == OGL_DRAW_VERTEX_ARRAYS) {
            glShadeModel(GL_SMOOTH);
            OGLvertex_array_cells(nullptr, c.alpha_drawn ? &c.alpha : nullptr, rec, s, n);
            continue;
        }
        // Filled by position, and most fields are ints: the order must follow DrawArgs, source
        // before binding, since a swap would still compile.
        const DrawArgs a{n, c.flip, c.colour_source, c.colour_binding, c.normal_source,
                         c.normal_binding, c.alpha};
        if (c.drawer == OGL_DRAW_FLATFLAT) {
            // Colour and normal change at most once per cell here, so one shade per cell is
            // enough.
            glShadeModel(GL_FLAT);
            OGL_direct_flatflat_tris_and_quads(rec, s, a);
        } else {
            // One of the two attributes varies between the corners of a cell, and flat shading
            // would lose that variation.
            glShadeModel(GL_SMOOTH);
            if (c.drawer == OGL_DRAW_FLATLIT)
                OGL_direct_flatlit_tris_and_quads(rec, s, a);
            else
                OGL_direct_flatcol_tris_and_quads(rec, s, a);
        }
    }
}
