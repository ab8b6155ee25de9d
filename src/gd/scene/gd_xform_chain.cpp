// Transform chains of graphics objects (the composite chain of picking and data mapping, the
// rotation-only chain along a pick path, an object's own matrix), the governing transform and
// its reset, bounding boxes, and the hooks that prepare geometry for the current renderer.
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_xform_chain.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Chains climb by parents[0] alone, so an object with several parents is placed by its first one.
// The null result for a root or a null object is what ends the loops below.
GDobject* first_parent(const GDobject* o) {
    return o && o->nparents > 0 ? o->parents[0] : nullptr;
}

// The transform's matrix or composite as its object holds them; the record's when the object
// cannot be read.
void matrix_of(const GDxform* x, float out[4][4]) {
    if (GDxform_get_matrix(x->obj, out) != 1) std::memcpy(out, x->mat, sizeof x->mat);
}

void comp_of(const GDxform* x, float out[4][4]) {
    if (GDxform_get_comp_matrix(x->obj, out) != 1) std::memcpy(out, x->comp, sizeof x->comp);
}

// mode 2: the alternate transform's matrix, else the own one's, without translation.
void alternate_linear(const GDobject* o, bool live, float out[4][4]) {
    const GDxform* x = o->alt_xform ? o->alt_xform : o->xform;
    if (!x) {
        MATmat4_identity(out);
        return;
    }
    if (live)
        matrix_of(x, out);
    else
        std::memcpy(out, x->mat, sizeof x->mat);
    // The translation is cleared in the caller's copy, after either way of filling it, so the
    // transform's own record keeps its row 3.
    gd_chain::drop_translation(out);
}

}  // namespace

namespace gd_chain {

// Points are row vectors here, so the translation sits in row 3. m[3][3] is not written: row 3
// ends as (0, 0, 0, 1) only when the matrix comes in with 1 there.
void drop_translation(float m[4][4]) {
    m[3][0] = 0;
    m[3][1] = 0;
    m[3][2] = 0;
}

void own_matrix(const GDobject* o, bool live, float out[4][4]) {
    // The identity goes in first, so the early returns (null object, modes 1 and 3, no own
    // transform) still leave a usable matrix.
    MATmat4_identity(out);
    if (!o) return;
    switch (o->xform_mode) {
        case 1:
        case 3:
            return;
        case 2:
            alternate_linear(o, live, out);
            return;
        default:
            if (!o->xform) return;
            if (live)
                comp_of(o->xform, out);
            else
                std::memcpy(out, o->xform->comp, sizeof o->xform->comp);
            return;
    }
}

OMobj_id governing_xform(GDobject* o) {
    if (!o) return OMnull_obj;
    const OMobj_id own = o->xform ? o->xform->obj : OMnull_obj;
    switch (o->xform_mode) {
        case 3:
            return OMnull_obj;
        case 1: {
            OMobj_id owner = OMnull_obj, found = OMnull_obj;
            // GDobject_find_xform prefers a transform further up the chain, so for mode 1 a
            // placement change can land on a parent's transform and move whatever else hangs below
            // that parent.
            if (GDobject_find_xform(o, &owner, &found) == 1 && !OMis_null_obj(found)) return found;
            return own;
        }
        case 2:
            return o->alt_xform ? o->alt_xform->obj : own;
        default:
            return own;
    }
}

// Mode 1 does not climb to the parents as governing_xform does. It yields the copy's own record,
// so a change made through this pointer stays within the copy.
GDxform* governing_record(GDobject* copy) {
    if (!copy || copy->xform_mode == 3) return nullptr;
    if (copy->xform_mode == 2 && copy->alt_xform) return copy->alt_xform;
    return copy->xform;
}

// A point is moved by minus the centre, put through mat, then moved by pivot plus xlate. With
// centre 1, scale 2, pivot 1 and xlate 5 on one axis, row 3 becomes -2 + 6 = 4, and a point at 2
// lands on 2 * 2 + 4 = 8. Call it after changing any of these fields, or comp keeps the old
// placement.
void recompose(GDxform* x) {
    if (!x) return;
    Matr4 to_centre;
    MATmat4_translate(to_centre, -x->center[0], -x->center[1], -x->center[2]);
    MATmat4_multiply(to_centre, x->mat, x->comp);
    for (int k = 0; k < 3; ++k) x->comp[3][k] += x->pivot[k] + x->xlate[k];
}

}  // namespace gd_chain

// ---- chains ----

int GDobject_find_xform(GDobject* object, OMobj_id* owner, OMobj_id* xform) {
    // Both outputs are cleared before anything can fail, so a return of 0 leaves null ids. Either
    // pointer may be null when the caller does not want that value.
    if (owner) *owner = OMnull_obj;
    if (xform) *xform = OMnull_obj;
    if (!object) return 0;
    // The first parent's transform wins over the object's own. A parent in mode 1 passes the
    // search on to its own first parent: with A below B (mode 1) below C (mode 0 with a
    // transform), the answer for A is C's. If C has none, B's own is taken, and only after that
    // A's.
    if (GDobject* p = first_parent(object)) {
        if (p->xform_mode == 1) {
            if (GDobject_find_xform(p, owner, xform) == 1) return 1;
        } else if (p->xform_mode == 2 && p->alt_xform) {
            if (owner) *owner = p->id;
            if (xform) *xform = p->alt_xform->obj;
            return 1;
        } else if (p->xform) {
            if (owner) *owner = p->id;
            if (xform) *xform = p->xform->obj;
            return 1;
        }
    }
    if (!object->xform) return 0;
    if (owner) *owner = object->id;
    if (xform) *xform = object->xform->obj;
    return 1;
}

// Multiplies from the object up to the root, so the innermost matrix is applied to a point first.
// The result holds the identity whenever a non-null m16 comes back with 0, which includes a root
// object asked for without itself.
int GDobject_get_comp_matrix(GDobject* object, float* m16, int include_self) {
    if (!m16) return 0;
    Matr4 out;
    MATmat4_identity(out);
    std::memcpy(m16, out, sizeof out);
    if (!object) return 0;
    const GDobject* start = include_self ? object : first_parent(object);
    if (!start) return 0;
    gd_chain::own_matrix(start, true, out);
    for (const GDobject* p = first_parent(start); p; p = first_parent(p)) {
        if (!p->xform) continue;
        Matr4 m;
        if (p->xform_mode == 2) {
            alternate_linear(p, true, m);
        } else if (p->xform_mode == 1 || p->xform_mode == 3) {
            continue;
        } else {
            comp_of(p->xform, m);
        }
        // The parent's matrix goes on the right: if the object moves by 1 and its parent scales by
        // 2, a point at 3 goes to 4 and then to 8. Swapping the operands would give 7. The result
        // overwrites the left operand, so the multiply has to allow that.
        MATmat4_multiply(out, m, out);
    }
    std::memcpy(m16, out, sizeof out);
    return 1;
}

namespace {

// The rotation and scale a chain entry contributes → false when it contributes nothing.
bool path_contribution(const GDobject* o, bool composite, float m[4][4]) {
    // Callers must tell "nothing" from an identity matrix, because only an entry that contributes
    // can use up their skip. On false, m is not filled.
    switch (o->xform_mode) {
        case 1:
        case 3:
            return false;
        case 2:
            if (!o->alt_xform && !o->xform) return false;
            alternate_linear(o, true, m);
            return true;
        default:
            if (!o->xform) return false;
            if (composite)
                comp_of(o->xform, m);
            else
                matrix_of(o->xform, m);
            gd_chain::drop_translation(m);
            return true;
    }
}

}  // namespace

// Gathers rotation and scale from above the object, never its own. A recorded pick path is
// preferred, as it tells which way the pick came down; otherwise the first parents are followed.
// The path branch reads plain matrices and the parent branch composites, but recompose alters only
// row 3, so a composite it built has the same rows 0 to 2.
int GDobject_get_path_matrix(GDobject* object, float* m16) {
    if (!m16) return 0;
    Matr4 out;
    MATmat4_identity(out);
    if (!object) {
        std::memcpy(m16, out, sizeof out);
        return 0;
    }
    const GDpick_info* pi = object->pick_info;
    if (pi && pi->npath > 0 && pi->path) {
        const int n = pi->npath;
        const auto* last = GDlocal<GDobject>(pi->path[n - 1]);
        bool skip = last && last->xform_mode == 1;
        // Entry n - 1 is the end of the path, so the walk starts above it. With five entries, all
        // contributing, it multiplies 3, 2, 1, 0. If entry 4 is in mode 1, it starts at 2, the
        // skip drops that one, and 1 and 0 are multiplied.
        for (int i = skip ? n - 3 : n - 2; i >= 0; --i) {
            const auto* o = GDlocal<GDobject>(pi->path[i]);
            Matr4 m;
            if (!o || !path_contribution(o, false, m)) continue;
            if (skip) {
                skip = false;
                continue;
            }
            MATmat4_multiply(out, m, out);
        }
    } else {
        bool skip = object->xform_mode == 1;
        for (const GDobject* p = first_parent(object); p; p = first_parent(p)) {
            Matr4 m;
            // Parents in modes 1 and 3 are passed over without using up the skip. For a mode 1
            // object whose parents upwards have modes 3, 0 and 0, the first is ignored, the second
            // is skipped and the third is multiplied in.
            if (!p->xform || !path_contribution(p, true, m)) continue;
            if (skip) {
                skip = false;
                continue;
            }
            MATmat4_multiply(out, m, out);
        }
    }
    std::memcpy(m16, out, sizeof out);
    return 1;
}

int GDobject_reset_xform(GDobject* object) {
    // This comes before the checks, so a rolling motion is stopped even when there turns out to be
    // no transform to reset.
    GDtrack_stop_rolling();
    if (!object || object->xform_mode == 3) return 0;
    const OMobj_id x = gd_chain::governing_xform(object);
    if (OMis_null_obj(x)) return 0;
    return GDxform_reset(x) == 1 ? 1 : 0;
}

// ---- bounding boxes ----

namespace {

constexpr const char* kBounds = "GDdraw_bounds";

// The pointer is taken by reference and moves on with each call, so vertices land in call order.
// Two calls joined by a comma form one line segment.
void put(float*& v, float a, float b) {
    *v++ = a;
    *v++ = b;
}

void put(float*& v, float x, float y, float z) {
    *v++ = x;
    *v++ = y;
    *v++ = z;
}

// Draws a box record as lines: 2D under a 2D camera, or for an object drawn in screen space
// when the renderer has 2D lines.
void draw_lines(GDstate* state, GDgeom* geom, int space) {
    // The view is used unchecked, so callers make sure that state->view is set. Under a 2D camera
    // a renderer without 2D lines draws nothing; there is no fall back to 3D lines.
    const GDrender_ops& op = GDstate_view(state)->ops;
    if (state->camera_dim == 2) {
        if (op.prim_2d_lines) op.prim_2d_lines(geom, state);
    } else if (space && op.prim_2d_lines) {
        op.prim_2d_lines(geom, state);
    } else if (op.prim_3d_lines) {
        op.prim_3d_lines(geom, state);
    }
}

}  // namespace

// Turns vert_min and vert_max into separate line segments, two vertices to an edge: 4 edges give 8
// vertices in 2D, 12 edges give 24 in 3D. The caller sets nspace and the limits beforehand and the
// primitive type afterwards. No vertex memory is held when it returns 0.
int GDbounds_build_geom(GDgeom* geom, GDobject* object, GDstate* state, int use_cache) {
    if (!geom || !object) return 0;
    const GDrender_ops* op = state && state->view ? &GDstate_view(state)->ops : nullptr;
    int own_layout = 0;
    if (op && op->geom_format) {
        int a = 0, b = 0, c = 0;
        op->geom_format(state, &own_layout, &a, &b, &c);
    }
    int nverts = 0;
    if (geom->nspace == 2) {
        nverts = 8;
    } else if (geom->nspace == 3) {
        nverts = 24;
    } else {
        ERRerror(kBounds, 1, ERR_ERROR, "nspace = %d not supported", geom->nspace);
        return 0;
    }
    const size_t bytes = sizeof(float) * static_cast<size_t>(nverts * geom->nspace);
    // The object's cache holds the box only when the object keeps one for this renderer;
    // memory from anywhere else is the record's own to free.
    const bool in_cache = use_cache && !own_layout && object->cached && state && state->view &&
                          GDrenderer_cache_slot(state->view->renderer) >= 0;
    float* verts = nullptr;
    // A cache that yields no memory is not an error: the heap is tried next. The owner mark must
    // match the source, since it tells later code whether the vertices are to be freed with the
    // record.
    if (in_cache) verts = static_cast<float*>(GDcache_alloc(object, state, bytes));
    if (verts) {
        geom->verts.owner = GD_OWNER_CACHE;
    } else {
        verts = static_cast<float*>(kt::alloc_bytes(bytes, "Cannot allocate vertex array", kt::Fill::none));
        if (!verts) return 0;
        geom->verts.owner = GD_OWNER_HEAP;
    }
    geom->verts.data = verts;
    geom->verts.base = nullptr;
    geom->nverts = nverts;
    geom->nverts_alloc = nverts;

    const float x0 = geom->vert_min[0], y0 = geom->vert_min[1], z0 = geom->vert_min[2];
    const float x1 = geom->vert_max[0], y1 = geom->vert_max[1];
    float* v = verts;
    if (geom->nspace == 2) {
        put(v, x0, y0), put(v, x1, y0);
        put(v, x0, y1), put(v, x1, y1);
        put(v, x0, y0), put(v, x0, y1);
        put(v, x1, y0), put(v, x1, y1);
        return 1;
    }
    float z1 = geom->vert_max[2];
    float zmin = z0;
    // Both depths shift by the same amount, so the box keeps its thickness: 0 to 1 becomes 0.02 to
    // 1.02.
    if (object->xform_mode == 3) {
        // An untransformed box sits just in front of what it surrounds.
        zmin = static_cast<float>(static_cast<double>(z0) + 0.02);
        z1 = static_cast<float>(static_cast<double>(z1) + 0.02);
    }
    // Each pass closes one rectangle at a fixed y with 4 edges, 16 vertices over both passes. The
    // four edges along y that follow add 8, which fills the 24 allocated.
    for (const float y : {y0, y1}) {
        put(v, x0, y, zmin), put(v, x1, y, zmin);
        put(v, x1, y, zmin), put(v, x1, y, z1);
        put(v, x1, y, z1), put(v, x0, y, z1);
        put(v, x0, y, z1), put(v, x0, y, zmin);
    }
    put(v, x0, y0, zmin), put(v, x0, y1, zmin);
    put(v, x1, y0, zmin), put(v, x1, y1, zmin);
    put(v, x1, y0, z1), put(v, x1, y1, z1);
    put(v, x0, y0, z1), put(v, x0, y1, z1);
    return 1;
}

int GDdraw_bounds(GDobject* object, GDgeom* source, GDstate* state) {
    if (!object || !source || !state || !state->view) return 0;
    if (!source->has_minmax) {
        ERRerror(kBounds, 0, ERR_ERROR, "No vert min/max");
        return 0;
    }
    auto* geom = static_cast<GDgeom*>(GDcache_alloc(object, state, sizeof(GDgeom)));
    if (!geom) return 0;
    GDgeom_init(geom, state);
    std::memcpy(geom->name, source->name, sizeof geom->name);
    geom->name[sizeof geom->name - 1] = '\0';
    // The larger dimension wins: a 2D source under a 3D camera becomes a 24-vertex box, and a 3D
    // source keeps its depth under a 2D camera.
    geom->nspace = source->nspace > state->camera_dim ? source->nspace : state->camera_dim;
    std::memcpy(geom->vert_min, source->vert_min, sizeof geom->vert_min);
    std::memcpy(geom->vert_max, source->vert_max, sizeof geom->vert_max);
    geom->has_minmax = 1;
    // The record lives in the object's cache exactly when the cache keeps it afterwards.
    const bool keep = object->cached == 1 && GDrenderer_cache_slot(state->view->renderer) >= 0;
    if (GDbounds_build_geom(geom, object, state, 1) != 1) {
        if (keep)
            GDgeom_release(geom);
        else
            GDgeom_free(geom);
        return 0;
    }
    geom->type = GD_PRIM_LINES;
    const GDrender_ops& op = GDstate_view(state)->ops;
    if (op.geom_build) op.geom_build(object, geom, state);
    draw_lines(state, geom, object->space);
    // The record goes either to the cache or to GDgeom_free, never both, because the cache goes on
    // using what it was given.
    if (keep)
        GDcache_add_geom(object, geom, state, GD_PRIM_LINES, op.prim_2d_lines, GD_PRIM_LINES,
                         op.prim_3d_lines);
    else
        GDgeom_free(geom);
    return 1;
}

int GDdraw_object_bounds(GDview* view, GDobject* object) {
    if (!view || !view->state || !object) return 0;
    GDstate* state = view->state;
    const Matr4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float e[6];
    if (GDobject_get_extent(object, &identity[0][0], e, 0, 1) != 1) return 0;
    GDgeom geom;
    GDgeom_init(&geom, state);
    geom.nspace = state->camera_dim;
    // The extent comes as minimum and maximum pairs for each axis, so x takes e[0] and e[1], y
    // takes e[2] and e[3].
    geom.vert_min[0] = e[0];
    geom.vert_max[0] = e[1];
    geom.vert_min[1] = e[2];
    geom.vert_max[1] = e[3];
    geom.vert_min[2] = e[4];
    geom.vert_max[2] = e[5];
    geom.has_minmax = 1;
    if (GDbounds_build_geom(&geom, object, state, 0) != 1) return 0;
    geom.type = GD_PRIM_LINES;
    if (view->ops.geom_build) view->ops.geom_build(object, &geom, state);
    const int space = object->altobj ? object->altobj->space : object->space;
    draw_lines(state, &geom, space);
    // The record is on the stack and its vertices are on the heap, because the build was told not
    // to use the cache. Only the vertices are freed, and the pointer is cleared before the
    // renderer's hook sees the record.
    std::free(geom.verts.data);
    geom.verts.data = nullptr;
    if (geom.geom_free) geom.geom_free(&geom);
    return 1;
}
