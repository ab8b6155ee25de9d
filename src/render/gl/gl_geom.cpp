// The display-list block every geometry record carries for this renderer, the check that keeps
// a record's connectivity inside its arrays, and the vertex-array path for triangle and
// quadrilateral cells whose colours and normals are per vertex (or absent).
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

namespace {

// Deletes one display list by its name and sets the caller's name to 0, so a second call on the
// same field does nothing. The GL calls need a current context, which GDgl_geom_free arranges
// before it comes here.
void delete_list(GLuint& name) {
    if (name && KTgl.IsList(name)) KTgl.DeleteLists(name, 1);
    name = 0;
}

// Bytes a slot can be read for from its data pointer: known only for platform arrays (the
// record's data may start inside one, at base); INT64_MAX when the length cannot be told.
int64_t slot_bytes(const void* data, const void* base) {
    if (!data) return 0;
    // The length belongs to the whole array, so it is asked of base when there is one; the part
    // before data is then taken off. An array of 12 four-byte floats with data 8 bytes in gives 48
    // - 8 = 40.
    const void* block = base ? base : data;
    const int64_t count = ARRget_count(block);
    if (count < 0) return INT64_MAX;
    const int64_t size = DTYPEtype_size_of(ARRget_type(block));
    const int64_t skip = static_cast<const char*>(data) - static_cast<const char*>(block);
    // An unknown element size, a data pointer before its block or a product past 64 bits all count
    // as a length that cannot be told.
    if (size <= 0 || skip < 0 || count > INT64_MAX / size) return INT64_MAX;
    return count * size - skip;
}

// The slot holds at least count elements of per floats (absent slots pass: nothing is read).
bool slot_holds(const GDgeom_array& a, int64_t count, int per) {
    if (!a.data) return true;
    const int64_t have = slot_bytes(a.data, a.base);
    if (have == INT64_MAX) return true;
    // Dividing first keeps count * per * 4 from overflowing. Ten vertices of 3 floats need 120
    // bytes.
    if (count > INT64_MAX / (4 * per)) return false;
    return have >= count * per * 4;
}

// A 2-component copy of 3-component coordinates.
float* coords_2d(const GDgeom* g) {
    // Reads three floats per vertex, so it fits only records with nspace 3. The caller frees the
    // result.
    auto* out = static_cast<float*>(GDgl_alloc(static_cast<size_t>(g->nverts) * 2 * sizeof(float)));
    if (!out) return nullptr;
    const auto* v = static_cast<const float*>(g->verts.data);
    for (int64_t i = 0; i < g->nverts; ++i) {
        out[2 * i] = v[3 * i];
        out[2 * i + 1] = v[3 * i + 1];
    }
    return out;
}

// RGBA copies of the vertex colours, every alpha the one given.
float* rgba_colours(const GDgeom* g, float alpha) {
    auto* out = static_cast<float*>(GDgl_alloc(static_cast<size_t>(g->nverts) * 4 * sizeof(float)));
    if (!out) return nullptr;
    const auto* c = static_cast<const float*>(g->colors.data);
    for (int64_t i = 0; i < g->nverts; ++i) {
        out[4 * i] = c[3 * i];
        out[4 * i + 1] = c[3 * i + 1];
        out[4 * i + 2] = c[3 * i + 2];
        out[4 * i + 3] = alpha;
    }
    return out;
}

}  // namespace

int GDgl_geom_init(GDgeom* g, GDstate*) {
    if (!g) return 1;
    // A block already here belongs to an earlier preparation whose lists were given back
    // with it (or never made); only the block itself goes.
    if (g->render_cache) std::free(g->render_cache);
    g->render_cache = nullptr;
    auto* c = static_cast<GDglCache*>(GDgl_alloc(sizeof(GDglCache)));
    if (!c) return 0;  // drawn without lists
    c->volume_list_base = -1;
    // Attached only once the block exists: after a failed allocation render_cache stays null.
    g->render_cache = c;
    return 1;
}

int GDgl_geom_build(GDobject*, GDgeom*, GDstate*) {
    return 1;
}

void GDgl_geom_free(GDgeom* g) {
    GDglCache* c = GDgl_cache(g);
    if (!c) return;
    // List and texture names are only meaningful in a current context, so this has to come before
    // the deletions.
    GDgl_share_current();
    delete_list(c->points_list);
    delete_list(c->lines_list);
    OGLdrop_surface(c);
    for (GLuint& unit : c->sphere_units) delete_list(unit);
    delete_list(c->volume_list);
    if (c->volume_texture && KTgl.IsTexture(c->volume_texture)) KTgl.DeleteTextures(1, &c->volume_texture);
    c->volume_texture = 0;
    // GDgl_geom_init starts the base at -1 and a deletion leaves 0, so only a positive base with a
    // positive count names a range to give back.
    if (c->volume_list_base > 0 && c->volume_list_count > 0 &&
        KTgl.IsList(static_cast<GLuint>(c->volume_list_base))) {
        KTgl.DeleteLists(static_cast<GLuint>(c->volume_list_base), c->volume_list_count);
        c->volume_list_base = 0;
        c->volume_list_count = 0;
    }
    if (c->text_cache) OGLfree_text_cache(c);
    std::free(c);
    // GDgl_geom_init frees any block it finds here, so a pointer left behind would be freed twice.
    g->render_cache = nullptr;
}

// Finds the first reason not to draw, or none. The order matters: signs and overflow are settled
// before the products are formed, and array lengths before the connectivity is read. n is a
// divisor and must be positive. A record with no cells passes.
bool OGLcells_valid(const GDgeom* g, int n, const char* routine) {
    if (!g) return false;
    const char* why = nullptr;
    if (g->ncells < 0 || g->nverts < 0) {
        why = "a negative cell or vertex count";
    } else if (g->ncells > 0 && !g->conn) {
        why = "cells without connectivity";
    } else if (g->ncells > INT64_MAX / n) {
        why = "more cells than can be indexed";
    } else if (g->ncells > 0) {
        const int64_t entries = g->ncells * n;
        const int64_t conn_count = ARRget_count(g->conn);
        const int per_vertex = g->nspace > 0 ? g->nspace : 1;
        // A negative count means the length is not known, and the check is then passed over.
        if (conn_count >= 0 && conn_count < entries) {
            why = "fewer connectivity entries than cells";
        } else if (!slot_holds(g->verts, g->nverts, per_vertex) ||
                   !slot_holds(g->colors, g->nverts, 3) || !slot_holds(g->normals, g->nverts, 3) ||
                   !slot_holds(g->uvs, g->nverts, 2) || !slot_holds(g->uvws, g->nverts, 3) ||
                   !slot_holds(g->cell_colors, g->ncells, 3) ||
                   !slot_holds(g->cell_normals, g->ncells, 3)) {
            why = "arrays shorter than their vertex or cell counts";
        } else {
            // With 4 vertices the last valid index is 3, so an entry of 4 is refused; with no
            // vertices it is -1 and every entry fails.
            const int64_t last = g->nverts - 1;
            for (int64_t i = 0; i < entries; ++i) {
                if (g->conn[i] < 0 || g->conn[i] > last) {
                    why = "connectivity outside its vertices";
                    break;
                }
            }
        }
    }
    if (!why) return true;
    // A null routine makes the check silent.
    if (routine) ERRerror(routine, 2, ERR_ERROR, "%s: %s, nothing drawn", g->name, why);
    return false;
}

void OGLvertex_array_cells(const float* single_colour, const float* single_alpha, GDgeom* g,
                           GDstate* s, int n) {
    static const char* const kRoutine = "OGLvertex_array_cells";
    if (!g || !s || !g->verts.data || g->ncells <= 0) return;
    if (n != 3 && n != 4) return;
    if (!OGLcells_valid(g, n, kRoutine)) return;
    // One draw call takes the whole index list; the indices are narrowed to 32 bits.
    if (g->ncells > INT_MAX / n || g->nverts - 1 > static_cast<int64_t>(UINT32_MAX) ||
        (g->nspace != 2 && g->nspace != 3)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "%s: too many cells or vertices, nothing drawn", g->name);
        return;
    }
    int tex = 0;
    // The value is both the number of texture components and the flag for switching the array off
    // at the end; uvws win over uvs.
    if (GDsurf_mode_of(s) != GD_SURF_BACKGROUND) tex = g->uvws.data ? 3 : g->uvs.data ? 2 : 0;

    float* flat = nullptr;
    float* rgba = nullptr;
    glEnableClientState(GL_VERTEX_ARRAY);
    if (s->camera_dim == 3 && g->nspace == 3) {
        glVertexPointer(3, GL_FLOAT, 0, g->verts.data);
    } else if (g->nspace == 2) {
        glVertexPointer(2, GL_FLOAT, 0, g->verts.data);
    } else {
        // What remains is 3-component coordinates under a camera that is not 3D: the third
        // component is dropped.
        flat = coords_2d(g);
        if (!flat) {
            // Only the vertex array has been enabled so far, so it alone is undone.
            glDisableClientState(GL_VERTEX_ARRAY);
            return;
        }
        glVertexPointer(2, GL_FLOAT, 0, flat);
    }
    if (g->colors.data) {
        glEnableClientState(GL_COLOR_ARRAY);
        // A separate alpha needs a fourth component per vertex. If the copy cannot be made, the
        // three-component colours are used and OpenGL takes alpha as 1.
        if (single_alpha) {
            rgba = rgba_colours(g, *single_alpha);
            if (rgba)
                glColorPointer(4, GL_FLOAT, 0, rgba);
            else
                glColorPointer(3, GL_FLOAT, 0, g->colors.data);
        } else {
            glColorPointer(3, GL_FLOAT, 0, g->colors.data);
        }
    } else if (single_colour) {
        if (single_alpha)
            glColor4f(single_colour[0], single_colour[1], single_colour[2], *single_alpha);
        else
            glColor3fv(single_colour);
    }
    if (g->normals.data) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, g->normals.data);
    }
    if (tex) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(tex, GL_FLOAT, 0, tex == 3 ? g->uvws.data : g->uvs.data);
    }

    const int64_t count = g->ncells * n;
    auto* idx = static_cast<GLuint*>(GDgl_alloc(static_cast<size_t>(count) * sizeof(GLuint)));
    if (idx) {
        // Narrowing loses nothing: each entry was found to lie in 0 to nverts - 1, and that limit
        // was checked against UINT32_MAX.
        for (int64_t i = 0; i < count; ++i) idx[i] = static_cast<GLuint>(g->conn[i]);
        KTgl.DrawElements(n == 4 ? GL_QUADS : GL_TRIANGLES, static_cast<GLsizei>(count),
                          GL_UNSIGNED_INT, idx);
    }
    std::free(idx);

    // The conditions mirror those that enabled each array. One left on would have later draws read
    // through pointers to memory that may be gone, such as the copies freed below.
    glDisableClientState(GL_VERTEX_ARRAY);
    if (g->colors.data) glDisableClientState(GL_COLOR_ARRAY);
    if (g->normals.data) glDisableClientState(GL_NORMAL_ARRAY);
    if (tex) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // OpenGL reads client arrays during the draw call itself, so the copies can go now, but not
    // before it. Either may be null, which free accepts.
    std::free(flat);
    std::free(rgba);
}
