// Operations on a finished geometry object: its bounding box, fitting it into the cube from -1
// to 1, its normals, single vertices and colours, removal of optional data and of list
// elements, and arithmetic on whole lists.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "src/geom/geom_internal.h"
#include "src/geom/geom_obj.h"

using namespace geom_detail;

namespace {

constexpr float kEmptyMin = 1e30f;
constexpr float kEmptyMax = -1e30f;

struct Box {
    float e[6] = {kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax};
    bool used = false;
    void add(const float* p, float r = 0) {
        for (int a = 0; a < 3; ++a) {
            e[2 * a] = std::min(e[2 * a], p[a] - r);
            e[2 * a + 1] = std::max(e[2 * a + 1], p[a] + r);
        }
        used = true;
    }
    void add_list(const GEOMvert_list& l) {
        for (int64_t i = 0; i < l.n; ++i) add(l.l + 3 * i);
    }
};

// Calls f on every vertex list of the object that holds points (not normals or colours).
template <typename F>
void for_point_lists(GEOMobj* o, F f) {
    switch (o->type) {
        case GEOM_MESH: f(o->mesh.verts); break;
        case GEOM_POLYHEDRON: f(o->polyh.verts); break;
        case GEOM_POLYTRI:
            for (int64_t i = 0; i < o->polytri.npts; ++i) f(o->polytri.ptverts[i]);
            for (int64_t i = 0; i < o->polytri.npls; ++i) f(o->polytri.plverts[i]);
            f(o->polytri.dlverts);
            break;
        case GEOM_SPHERE: f(o->sphere.verts); break;
        case GEOM_LABEL: f(o->label.verts); break;
        default: break;
    }
}

// Calls f on every normal list of a mesh, a polyhedron or the strips of a polytriangle.
template <typename F>
void for_normal_lists(GEOMobj* o, F f) {
    switch (o->type) {
        case GEOM_MESH: f(o->mesh.normals); break;
        case GEOM_POLYHEDRON: f(o->polyh.normals); break;
        case GEOM_POLYTRI:
            if (o->polytri.ptnormals)
                for (int64_t i = 0; i < o->polytri.npts; ++i) f(o->polytri.ptnormals[i]);
            break;
        default: break;
    }
}

// Half-sizes and centres of the object's extent (computed first when it has none).
void halves(GEOMobj* o, float half[3], float centre[3]) {
    if (!o->has_extent) GEOMupdate_extent(o);
    for (int a = 0; a < 3; ++a) {
        half[a] = (o->extent[2 * a + 1] - o->extent[2 * a]) / 2;
        centre[a] = o->extent[2 * a] + half[a];
    }
}

void fit_points(GEOMobj* o, const float centre[3], const float factor[3]) {
    for_point_lists(o, [&](GEOMvert_list& l) {
        for (int64_t i = 0; i < l.n; ++i)
            for (int a = 0; a < 3; ++a) l.l[3 * i + a] = (l.l[3 * i + a] - centre[a]) * factor[a];
    });
}

// The list an element operation works on, or null after the report.
GEOMvert_list* chosen_list(GEOMobj* o, int64_t strip, int selector, bool colors) {
    switch (o->type) {
        case GEOM_MESH: return colors ? &o->mesh.colors : &o->mesh.verts;
        case GEOM_POLYHEDRON: return colors ? &o->polyh.colors : &o->polyh.verts;
        case GEOM_SPHERE: return colors ? &o->sphere.colors : &o->sphere.verts;
        case GEOM_LABEL: return colors ? &o->label.colors : &o->label.verts;
        case GEOM_POLYTRI: {
            GEOMpolytri& t = o->polytri;
            if (!(selector & 2) && t.npts > 0) {
                if (strip < 0 || strip >= t.npts) {
                    GEOMerror("GEOMget_obj_vertex: not enough polytri strips");
                    return nullptr;
                }
                if (colors) return t.ptcolors ? &t.ptcolors[strip] : nullptr;
                return &t.ptverts[strip];
            }
            if (strip == -1) return colors ? &t.dlcolors : &t.dlverts;
            if (strip < 0 || strip >= t.npls) {
                GEOMerror("GEOMget_obj_vertex: not enough polyline strips");
                return nullptr;
            }
            if (colors) return t.plcolors ? &t.plcolors[strip] : nullptr;
            return &t.plverts[strip];
        }
        default: return nullptr;
    }
}

float* chosen_element(GEOMobj* o, int64_t strip, int64_t index, int selector, bool colors) {
    GEOMvert_list* l = chosen_list(o, strip, selector, colors);
    if (!l) return nullptr;
    if (index < 0 || index >= l->n) {
        GEOMerror("GEOMget_obj_vertex: not enough vertices in object");
        return nullptr;
    }
    return l->l + 3 * index;
}

// Removes element index of width w from a list of n elements (storage released when it was the
// only one); the new count.
template <typename L>
int64_t delete_at(L* l, int64_t index) {
    constexpr int64_t w = kWidth<L>;
    if (index < 0 || index >= l->n) return l->n;
    if (l->n == 1) {
        clear(l);
        return 0;
    }
    std::memmove(l->l + w * index, l->l + w * (index + 1),
                 static_cast<size_t>((l->n - index - 1) * w) * sizeof(*l->l));
    return --l->n;
}

}  // namespace

// ---- extents ----

void GEOMupdate_extent(GEOMobj* obj) {
    if (!obj) return;
    Box b;
    switch (obj->type) {
        case GEOM_SPHERE: {
            const GEOMsphere& s = obj->sphere;
            const bool radii = s.radii.n > 0;
            for (int64_t i = 0; i < s.verts.n; ++i)
                b.add(s.verts.l + 3 * i, radii && i < s.radii.n ? s.radii.l[i] : 0.0f);
            break;
        }
        case GEOM_LABEL:
            for (int64_t i = 0; i < obj->label.verts.n; ++i)
                if (!(GEOMget_label_flags(obj, i) & GEOM_LABEL_TITLE))
                    b.add(obj->label.verts.l + 3 * i);
            break;
        default: for_point_lists(obj, [&](GEOMvert_list& l) { b.add_list(l); }); break;
    }
    std::memcpy(obj->extent, b.e, sizeof b.e);
    obj->has_extent = b.used ? 1 : 0;
}

void GEOMset_extent(GEOMobj* obj, const float* extent) {
    if (!obj || !extent) return;
    std::memcpy(obj->extent, extent, sizeof obj->extent);
    obj->has_extent = 1;
}

void GEOMunion_extent(GEOMobj* obj, GEOMobj* other) {
    if (!obj || !other) return;
    if (!obj->has_extent) GEOMupdate_extent(obj);
    if (!other->has_extent) GEOMupdate_extent(other);
    if (!other->has_extent) return;
    for (int a = 0; a < 3; ++a) {
        obj->extent[2 * a] = std::min(obj->extent[2 * a], other->extent[2 * a]);
        obj->extent[2 * a + 1] = std::max(obj->extent[2 * a + 1], other->extent[2 * a + 1]);
    }
    obj->has_extent = 1;
}

// ---- normalisation ----

void GEOMnormalize_obj_axes(GEOMobj* obj) {
    if (!obj) return;
    float half[3], centre[3], factor[3];
    halves(obj, half, centre);
    // An object without any point keeps its empty box and its (absent) points.
    if (!obj->has_extent) return;
    for (int a = 0; a < 3; ++a) factor[a] = half[a] != 0 ? 1 / half[a] : 1.0f;
    static constexpr float kUnit[6] = {-1, 1, -1, 1, -1, 1};
    std::memcpy(obj->extent, kUnit, sizeof kUnit);
    fit_points(obj, centre, factor);
    if (obj->type == GEOM_SPHERE) {
        const float s = std::min({factor[0], factor[1], factor[2]});
        GEOMscale_scalars(s, &obj->sphere.radii);
    }
}

void GEOMnormalize_obj(GEOMobj* obj) {
    if (!obj) return;
    float half[3], centre[3];
    halves(obj, half, centre);
    if (!obj->has_extent) return;
    const float largest = std::max({half[0], half[1], half[2]});
    const float f = (half[0] != 0 || half[1] != 0 || half[2] != 0) && largest != 0 ? 1 / largest
                                                                                 : 1.0f;
    for (int a = 0; a < 3; ++a) {
        obj->extent[2 * a] = (obj->extent[2 * a] - centre[a]) * f;
        obj->extent[2 * a + 1] = (obj->extent[2 * a + 1] - centre[a]) * f;
    }
    const float factor[3] = {f, f, f};
    fit_points(obj, centre, factor);
    if (obj->type == GEOM_SPHERE) GEOMscale_scalars(f, &obj->sphere.radii);
    if (obj->type == GEOM_LABEL) GEOMscale_scalars(f, &obj->label.heights);
}

// ---- normals ----

void GEOMflip_normals(GEOMobj* obj) {
    if (!obj) return;
    for_normal_lists(obj, [](GEOMvert_list& l) { GEOMnegate_vecs(&l); });
}

void GEOMnormalize_normals(GEOMobj* obj) {
    if (!obj) return;
    for_normal_lists(obj, [](GEOMvert_list& l) { GEOMnormalize_vecs(&l); });
}

// ---- element access ----

void GEOMget_obj_vertex(GEOMobj* obj, int64_t strip, int64_t index, float* out, int selector) {
    if (!obj || !out) return;
    if (const float* v = chosen_element(obj, strip, index, selector, false))
        std::memcpy(out, v, 3 * sizeof(float));
}

void GEOMset_obj_vertex(GEOMobj* obj, int64_t strip, int64_t index, const float* point,
                        int selector) {
    if (!obj || !point) return;
    if (float* v = chosen_element(obj, strip, index, selector, false))
        std::memcpy(v, point, 3 * sizeof(float));
}

void GEOMset_obj_color(GEOMobj* obj, int64_t strip, int64_t index, const float* color,
                       int selector) {
    if (!obj || !color || !(obj->data & GEOM_COLORS)) return;
    if (float* v = chosen_element(obj, strip, index, selector, true))
        std::memcpy(v, color, 3 * sizeof(float));
}

// ---- removal and deletion ----

void GEOMremove_data(GEOMobj* obj, uint32_t flags) {
    if (!obj || !(obj->data & flags)) return;
    const uint32_t f = flags;
    const bool uv = f & (GEOM_UVS | GEOM_UVWS);
    switch (obj->type) {
        case GEOM_MESH: {
            GEOMmesh& m = obj->mesh;
            if (f & GEOM_NORMALS) clear(&m.normals);
            if (f & GEOM_COLORS) clear(&m.colors);
            if (uv) clear(&m.uvs);
            if (f & GEOM_VERTEX_DATA) clear(&m.vdata);
            if (f & GEOM_PRIM_DATA) clear(&m.pdata);
            if (f & GEOM_VERTEX_TRANS) clear(&m.vtrans);
            break;
        }
        case GEOM_POLYHEDRON: {
            GEOMpolyh& p = obj->polyh;
            if (f & GEOM_NORMALS) clear(&p.normals);
            if (f & GEOM_COLORS) clear(&p.colors);
            if (uv) clear(&p.uvs);
            if (f & GEOM_VERTEX_DATA) clear(&p.vdata);
            if (f & GEOM_PRIM_DATA) clear(&p.pdata);
            if (f & GEOM_VERTEX_TRANS) clear(&p.vtrans);
            break;
        }
        case GEOM_POLYTRI: {
            GEOMpolytri& t = obj->polytri;
            if (f & GEOM_NORMALS) free_array(&t.ptnormals, t.npts);
            if (f & GEOM_COLORS) {
                free_array(&t.ptcolors, t.npts);
                free_array(&t.plcolors, t.npls);
                clear(&t.dlcolors);
            }
            if (uv) free_array(&t.ptuvs, t.npts);
            if (f & GEOM_VERTEX_DATA) {
                free_array(&t.ptvdata, t.npts);
                free_array(&t.plvdata, t.npls);
                clear(&t.dlvdata);
            }
            if (f & GEOM_PRIM_DATA) {
                free_array(&t.ptpdata, t.npts);
                free_array(&t.plpdata, t.npls);
                clear(&t.dlpdata);
            }
            if (f & GEOM_VERTEX_TRANS) free_array(&t.ptvtrans, t.npts);
            break;
        }
        case GEOM_SPHERE: {
            GEOMsphere& s = obj->sphere;
            if (f & GEOM_NORMALS) clear(&s.normals);
            if (f & GEOM_COLORS) clear(&s.colors);
            if (f & GEOM_VERTEX_DATA) clear(&s.vdata);
            if (f & GEOM_VERTEX_TRANS) clear(&s.vtrans);
            break;
        }
        case GEOM_LABEL:
            if (f & GEOM_COLORS) clear(&obj->label.colors);
            if (f & GEOM_LABEL_FLAGS) clear(&obj->label.label_flags);
            break;
        default: break;
    }
    obj->data &= ~flags;
}

void GEOMdestroy_uvs(GEOMobj* obj) {
    if (!obj || !(obj->data & (GEOM_UVS | GEOM_UVWS))) return;
    switch (obj->type) {
        case GEOM_MESH: clear(&obj->mesh.uvs); break;
        case GEOM_POLYHEDRON: clear(&obj->polyh.uvs); break;
        case GEOM_POLYTRI: free_array(&obj->polytri.ptuvs, obj->polytri.npts); break;
        default: break;
    }
    obj->data &= ~uint32_t(GEOM_UVS | GEOM_UVWS);
}

void GEOMdelete_label(GEOMobj* obj, int64_t index) {
    if (!obj || obj->type != GEOM_LABEL) return;
    GEOMlabel& l = obj->label;
    delete_at(&l.verts, index);
    delete_at(&l.offsets, index);
    GEOMdelete_text(&l.labels, index);
    delete_at(&l.heights, index);
    if (obj->data & GEOM_LABEL_FLAGS) delete_at(&l.label_flags, index);
    if (obj->data & GEOM_COLORS) delete_at(&l.colors, index);
}

void GEOMdelete_text(GEOMtext_list* list, int64_t index) {
    if (!list || index < 0 || index >= list->n) return;
    std::free(list->l[index]);
    if (list->n == 1) {
        clear(list);
        return;
    }
    std::memmove(list->l + index, list->l + index + 1,
                 static_cast<size_t>(list->n - index - 1) * sizeof(char*));
    --list->n;
}

int64_t GEOMdelete_scalar(GEOMscalar_list* list, int64_t index) {
    return list ? delete_at(list, index) : 0;
}
int64_t GEOMdelete_scalar(GEOMint_list* list, int64_t index) {
    return list ? delete_at(list, index) : 0;
}
int64_t GEOMdelete_vert(GEOMvert_list* list, int64_t index) {
    return list ? delete_at(list, index) : 0;
}

// ---- bulk arithmetic ----

void GEOMscale_verts(float sx, float sy, float sz, GEOMvert_list* list) {
    if (!list) return;
    for (int64_t i = 0; i < list->n; ++i) {
        list->l[3 * i] *= sx;
        list->l[3 * i + 1] *= sy;
        list->l[3 * i + 2] *= sz;
    }
}

void GEOMtranslate_verts(float tx, float ty, float tz, GEOMvert_list* list) {
    if (!list) return;
    for (int64_t i = 0; i < list->n; ++i) {
        list->l[3 * i] += tx;
        list->l[3 * i + 1] += ty;
        list->l[3 * i + 2] += tz;
    }
}

void GEOMscale_scalars(float s, GEOMscalar_list* list) {
    if (!list) return;
    for (int64_t i = 0; i < list->n; ++i) list->l[i] *= s;
}

void GEOMnormalize_vecs(GEOMvert_list* list) {
    if (!list) return;
    for (int64_t i = 0; i < list->n; ++i) {
        float* v = list->l + 3 * i;
        const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        if (len == 0) continue;
        for (int a = 0; a < 3; ++a) v[a] = static_cast<float>(v[a] / len);
    }
}

void GEOMnegate_vecs(GEOMvert_list* list) {
    if (!list) return;
    for (int64_t i = 0; i < 3 * list->n; ++i) list->l[i] = -list->l[i];
}
