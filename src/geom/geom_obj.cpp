// Geometry objects: creation, per-vertex data, the value list, lists, reference counting and
// the library's reporters.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "src/geom/geom_internal.h"
#include "src/geom/geom_obj.h"
#include "src/geom/geom_util.h"

using namespace geom_detail;

namespace {

// Messages are cut at 1000 characters.
constexpr int kMessageMax = 1000;

void vreport(const char* prefix, const char* format, va_list ap) {
    char text[kMessageMax + 1];
    std::vsnprintf(text, sizeof text, format, ap);
    ERRprint(2, "%s%s\n", prefix, text);
}

[[noreturn]] void out_of_memory(int64_t bytes, const char* message, const char* file, int line,
                                const void* old) {
    if (old)
        ERRprint(2, "%s line %d, %lld bytes, old ptr 0x%p\n", file, line,
                 static_cast<long long>(bytes), old);
    else
        ERRprint(2, "%s line %d, %lld bytes\n", file, line, static_cast<long long>(bytes));
    GEOMfatal("%s", message);
}

// Packed colour bytes 1, 2, 3 (in memory order) as floats 0..1.
void unpack_colors(float* out, const uint32_t* packed, int64_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(packed);
    for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) out[3 * i + c] = bytes[4 * i + 1 + c] * 0.003921569f;
}

// The list of per-vertex data of the object's kind that an operation adds to, or null.
GEOMvert_list* verts_of(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: return &o->mesh.verts;
        case GEOM_POLYHEDRON: return &o->polyh.verts;
        case GEOM_SPHERE: return &o->sphere.verts;
        case GEOM_LABEL: return &o->label.verts;
        default: return nullptr;
    }
}
GEOMvert_list* colors_of(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: return &o->mesh.colors;
        case GEOM_POLYHEDRON: return &o->polyh.colors;
        case GEOM_SPHERE: return &o->sphere.colors;
        case GEOM_LABEL: return &o->label.colors;
        default: return nullptr;
    }
}
GEOMvert_list* normals_of(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: return &o->mesh.normals;
        case GEOM_POLYHEDRON: return &o->polyh.normals;
        case GEOM_SPHERE: return &o->sphere.normals;
        default: return nullptr;
    }
}
GEOMscalar_list* uvs_of(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: return &o->mesh.uvs;
        case GEOM_POLYHEDRON: return &o->polyh.uvs;
        default: return nullptr;
    }
}
GEOMint_list* vdata_of(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: return &o->mesh.vdata;
        case GEOM_POLYHEDRON: return &o->polyh.vdata;
        case GEOM_SPHERE: return &o->sphere.vdata;
        default: return nullptr;
    }
}
GEOMscalar_list* vtrans_of(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: return &o->mesh.vtrans;
        case GEOM_POLYHEDRON: return &o->polyh.vtrans;
        case GEOM_SPHERE: return &o->sphere.vtrans;
        default: return nullptr;
    }
}

// Words of a 0-terminated polygon list: polygons, references and the span with the 0. A
// negative vertex count cannot be walked: the list ends there (its place is reported).
struct PlistScan {
    int64_t polys = 0;
    int64_t refs = 0;
    int64_t words = 1;
    bool cut = false;
};
template <typename W>
PlistScan scan_plist(const W* words) {
    PlistScan s;
    int64_t i = 0;
    while (words[i] != 0) {
        const int64_t k = words[i];
        if (k < 0) {
            GEOMerror("polygon list holds the vertex count %lld at word %lld: the list ends there",
                      static_cast<long long>(k), static_cast<long long>(i));
            s.cut = true;
            break;
        }
        ++s.polys;
        s.refs += k;
        i += k + 1;
    }
    s.words = i + 1;
    return s;
}

// A 64-bit copy of a 32-bit polygon list (w words, the last written as 0).
int64_t* widen_plist(const int32_t* words, int64_t w, const char* message) {
    auto* out = static_cast<int64_t*>(GEOM_MALLOC(bytes_of(w, sizeof(int64_t), message), message));
    for (int64_t i = 0; i + 1 < w; ++i) out[i] = words[i];
    out[w - 1] = 0;
    return out;
}

}  // namespace

namespace geom_detail {

int64_t bytes_of(int64_t count, int64_t size, const char* message) {
    if (count < 0 || size < 0 || (size != 0 && count > INT64_MAX / size)) {
        ERRprint(2, "%s: %lld elements of %lld bytes do not fit in memory\n", message,
                 static_cast<long long>(count), static_cast<long long>(size));
        GEOMfatal("%s", message);
    }
    return count * size;
}

void clear_kind(GEOMobj* o) {
    switch (o->type) {
        case GEOM_MESH: {
            GEOMmesh& m = o->mesh;
            clear(&m.verts), clear(&m.normals), clear(&m.colors), clear(&m.uvs);
            clear(&m.vdata), clear(&m.pdata), clear(&m.vtrans);
            break;
        }
        case GEOM_POLYHEDRON: {
            GEOMpolyh& p = o->polyh;
            clear(&p.verts), clear(&p.normals), clear(&p.colors), clear(&p.uvs);
            GEOMclear_plist(&p.ptlist);
            clear(&p.vdata), clear(&p.pdata), clear(&p.vtrans);
            break;
        }
        case GEOM_POLYTRI: {
            GEOMpolytri& t = o->polytri;
            free_array(&t.ptverts, t.npts), free_array(&t.ptcolors, t.npts);
            free_array(&t.ptnormals, t.npts), free_array(&t.ptuvs, t.npts);
            free_array(&t.ptvdata, t.npts), free_array(&t.ptpdata, t.npts);
            free_array(&t.ptvtrans, t.npts);
            free_array(&t.plverts, t.npls), free_array(&t.plcolors, t.npls);
            free_array(&t.plvdata, t.npls), free_array(&t.plpdata, t.npls);
            clear(&t.dlverts), clear(&t.dlcolors), clear(&t.dlvdata), clear(&t.dlpdata);
            break;
        }
        case GEOM_SPHERE: {
            GEOMsphere& s = o->sphere;
            clear(&s.verts), clear(&s.radii), clear(&s.colors), clear(&s.normals);
            clear(&s.vdata), clear(&s.vtrans);
            break;
        }
        case GEOM_LABEL: {
            GEOMlabel& l = o->label;
            GEOMclear_text_list(&l.labels);
            clear(&l.verts), clear(&l.offsets), clear(&l.colors), clear(&l.heights);
            clear(&l.label_flags);
            break;
        }
        default: break;
    }
    zero_kind(o);
}

void zero_kind(GEOMobj* o) {
    std::memset(static_cast<void*>(&o->mesh), 0,
                std::max({sizeof(GEOMmesh), sizeof(GEOMpolyh), sizeof(GEOMpolytri),
                          sizeof(GEOMsphere), sizeof(GEOMlabel)}));
}

}  // namespace geom_detail

// ---- reporters and allocation ----

void GEOMerror(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vreport("GEOM error: ", format, ap);
    va_end(ap);
}

void GEOMfatal(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vreport("GEOM fatal error: ", format, ap);
    va_end(ap);
    std::fflush(nullptr);
    std::exit(1);
}

void* GEOMmalloc_or_die(int64_t bytes, const char* message, const char* file, int line) {
    if (bytes < 0) out_of_memory(bytes, message, file, line, nullptr);
    void* p = std::malloc(bytes == 0 ? 8 : static_cast<size_t>(bytes));
    if (!p) out_of_memory(bytes, message, file, line, nullptr);
    return p;
}

void* GEOMcalloc_or_die(int64_t count, int64_t size, const char* message, const char* file,
                        int line) {
    const int64_t bytes = bytes_of(count, size, message);
    void* p = std::calloc(1, bytes == 0 ? 8 : static_cast<size_t>(bytes));
    if (!p) out_of_memory(bytes, message, file, line, nullptr);
    return p;
}

void* GEOMrealloc_or_die(void* old, int64_t bytes, const char* message, const char* file,
                         int line) {
    if (bytes < 0) out_of_memory(bytes, message, file, line, old);
    void* p = std::realloc(old, bytes == 0 ? 8 : static_cast<size_t>(bytes));
    if (!p) out_of_memory(bytes, message, file, line, old);
    return p;
}

char* GEOMstrdup(const char* text, const char* message) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(GEOM_MALLOC(static_cast<int64_t>(n), message));
    std::memcpy(copy, text, n);
    return copy;
}

// ---- creation ----

GEOMobj* GEOMcreate_obj(int type, const float* extent) {
    auto* o = static_cast<GEOMobj*>(
        GEOM_CALLOC(1, sizeof(GEOMobj), "GEOMcreate_obj: malloc failed creating object"));
    o->type = type;
    o->refcnt = 1;
    if (extent) {
        std::memcpy(o->extent, extent, sizeof o->extent);
        o->has_extent = 1;
    }
    return o;
}

GEOMobj* GEOMcreate_mesh(const float* extent, float* verts, int64_t m, int64_t n, int own) {
    GEOMobj* o = GEOMcreate_obj(GEOM_MESH, extent);
    o->mesh.m = m;
    o->mesh.n = n;
    if (!verts) {
        GEOMerror("GEOMcreate_mesh: invalid null vertex list");
        return o;
    }
    if (m < 0 || n < 0 || (m > 0 && n > INT64_MAX / 3 / m)) {
        GEOMerror("GEOMcreate_mesh: invalid dimensions %lld x %lld: no vertices added",
                  static_cast<long long>(m), static_cast<long long>(n));
        if (own) std::free(verts);
        return o;
    }
    init(&o->mesh.verts, verts, m * n, own, "malloc fails allocating vert list");
    return o;
}

GEOMobj* GEOMcreate_mesh_with_data(const float* extent, float* verts, float* normals,
                                   uint32_t* colors, int64_t m, int64_t n, int own) {
    GEOMobj* o = GEOMcreate_mesh(extent, verts, m, n, own);
    const int64_t count = o->mesh.verts.n;
    if (colors) GEOMadd_colors_packed(o, colors, count, own);
    if (normals) GEOMadd_normals(o, normals, count, own);
    return o;
}

GEOMobj* GEOMcreate_polyh(const float* extent, float* verts, int32_t nverts, int32_t* plist,
                          int64_t plist_len, int own) {
    GEOMobj* o = GEOMcreate_obj(GEOM_POLYHEDRON, extent);
    if (!verts || !plist) GEOMerror("GEOMcreate_polyh: invalid null vertex list");
    init(&o->polyh.verts, verts, verts ? nverts : 0, own, "malloc fails allocating vert list");
    if (plist) GEOMinit_plist(&o->polyh.ptlist, plist, plist_len, own);
    return o;
}

GEOMobj* GEOMcreate_polyh64(const float* extent, float* verts, int64_t nverts, int64_t* plist,
                            int64_t plist_len, int own) {
    GEOMobj* o = GEOMcreate_obj(GEOM_POLYHEDRON, extent);
    if (!verts || !plist) GEOMerror("GEOMcreate_polyh: invalid null vertex list");
    init(&o->polyh.verts, verts, verts ? nverts : 0, own, "malloc fails allocating vert list");
    if (plist) GEOMinit_plist64(&o->polyh.ptlist, plist, plist_len, own);
    return o;
}

GEOMobj* GEOMcreate_polyh_with_data(const float* extent, float* verts, float* normals,
                                    uint32_t* colors, int32_t nverts, int32_t* plist,
                                    int64_t plist_len, int own) {
    GEOMobj* o = GEOMcreate_polyh(extent, verts, nverts, plist, plist_len, own);
    const int64_t count = o->polyh.verts.n;
    if (colors) GEOMadd_colors_packed(o, colors, count, own);
    if (normals) GEOMadd_normals(o, normals, count, own);
    return o;
}

GEOMobj* GEOMcreate_polyh64_with_data(const float* extent, float* verts, float* normals,
                                      uint32_t* colors, int64_t nverts, int64_t* plist,
                                      int64_t plist_len, int own) {
    GEOMobj* o = GEOMcreate_polyh64(extent, verts, nverts, plist, plist_len, own);
    const int64_t count = o->polyh.verts.n;
    if (colors) GEOMadd_colors_packed(o, colors, count, own);
    if (normals) GEOMadd_normals(o, normals, count, own);
    return o;
}

GEOMobj* GEOMcreate_sphere(const float* extent, float* centers, float* radii, float* normals,
                           uint32_t* colors, int64_t n, int own) {
    GEOMobj* o = GEOMcreate_obj(GEOM_SPHERE, extent);
    if (!centers) GEOMerror("GEOMcreate_sphere: invalid null vertex list");
    init(&o->sphere.verts, centers, centers ? n : 0, own, "malloc fails allocating vert list");
    if (radii) init(&o->sphere.radii, radii, n, own, "malloc fails allocating scalar list");
    if (colors) GEOMadd_colors_packed(o, colors, n, own);
    if (normals) GEOMadd_normals(o, normals, n, own);
    return o;
}

GEOMobj* GEOMcreate_label(const float* extent, int32_t flags) {
    GEOMobj* o = GEOMcreate_obj(GEOM_LABEL, extent);
    o->label.flags = flags;
    return o;
}

int32_t GEOMmake_label_flags(int font, int title, int option2, int option3, int align,
                             int option4) {
    int32_t f = font & 0xFF;
    if (title) f |= GEOM_LABEL_TITLE;
    if (option2) f |= GEOM_LABEL_OPTION2;
    if (option3) f |= GEOM_LABEL_OPTION3;
    f |= align;
    if (option4) f |= GEOM_LABEL_OPTION4;
    return f;
}

void GEOMset_name(GEOMobj* obj, const char* name) {
    if (!obj) return;
    std::free(obj->name);
    obj->name = GEOMstrdup(name, "malloc fails allocating object name");
}

void GEOMset_group(GEOMobj* obj, const char* name) {
    if (!obj) return;
    std::free(obj->groupname);
    obj->groupname = GEOMstrdup(name, "malloc fails allocating object groupname");
}

// ---- per-vertex and per-primitive data ----

void GEOMadd_vertices(GEOMobj* obj, float* verts, int64_t n, int own) {
    if (!obj) return;
    if (obj->type == GEOM_POLYTRI) {
        if (obj->data & GEOM_NORMALS) {
            GEOMerror("Normals required for polytriangle: ignoring");
            return;
        }
        if (obj->data & GEOM_COLORS) {
            GEOMerror("Colors required for polytriangle: ignoring");
            return;
        }
        GEOMadd_polytriangle(obj, verts, nullptr, nullptr, n, own);
        return;
    }
    GEOMvert_list* list = verts_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_vertices: can't add vertices to object type");
        return;
    }
    GEOMappend_verts(list, verts, n, reserve_for(n), own);
}

void GEOMadd_normals(GEOMobj* obj, float* normals, int64_t n, int own) {
    if (!obj) return;
    GEOMvert_list* list = normals_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_normals: can't add normals to object type specified");
        return;
    }
    if (!normals) return;
    GEOMappend_verts(list, normals, n, reserve_for(n), own);
    obj->data |= GEOM_NORMALS;
}

void GEOMadd_colors(GEOMobj* obj, void* colors, int64_t n, GEOMcolor_appender appender,
                    int own) {
    if (!obj || !colors) return;
    GEOMvert_list* list = colors_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_colors: can't add colors to object type specified");
        return;
    }
    appender(list, colors, n, reserve_for(n), own);
    obj->data |= GEOM_COLORS;
}

void GEOMadd_colors_float(GEOMobj* obj, float* colors, int64_t n, int own) {
    GEOMadd_colors(obj, colors, n, GEOMappend_verts, own);
}

void GEOMadd_colors_packed(GEOMobj* obj, uint32_t* colors, int64_t n, int own) {
    GEOMadd_colors(obj, colors, n, GEOMappend_packed_colors, own);
}

void GEOMadd_vertices_with_data(GEOMobj* obj, float* verts, float* normals, uint32_t* colors,
                                int64_t n, int own) {
    GEOMadd_vertices(obj, verts, n, own);
    if (normals) GEOMadd_normals(obj, normals, n, own);
    if (colors) GEOMadd_colors_packed(obj, colors, n, own);
}

void GEOMadd_uvs(GEOMobj* obj, float* uvs, int64_t n, int own) {
    if (!obj) return;
    GEOMscalar_list* list = uvs_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_uvs: can't add u-v to object type");
        return;
    }
    GEOMappend_scalars(list, uvs, 2 * n, n == 1 ? 100 : 2 * n, own);
    if (n != 0) obj->data |= GEOM_UVS;
}

void GEOMadd_uvws(GEOMobj* obj, float* uvws, int64_t n, int own) {
    if (!obj) return;
    GEOMscalar_list* list = uvs_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_uvs: can't add u-v-w to object type");
        return;
    }
    GEOMappend_scalars(list, uvws, 3 * n, n == 1 ? 100 : 3 * n, own);
    if (n != 0) obj->data |= GEOM_UVWS;
}

void GEOMadd_radii(GEOMobj* obj, float* radii, int64_t n, int own) {
    if (!obj) return;
    if (obj->type != GEOM_SPHERE) {
        GEOMerror("GEOMadd_radii: can't add radii to obj type");
        return;
    }
    GEOMappend_scalars(&obj->sphere.radii, radii, n, reserve_for(n), own);
}

void GEOMadd_vertex_data(GEOMobj* obj, int32_t* data, int64_t n, int own) {
    if (!obj) return;
    if (obj->type == GEOM_POLYTRI) {
        GEOMerror("GEOMadd_vertex_data: use GEOMadd_polytriangle_vertex_data\n");
        return;
    }
    if (obj->type == GEOM_LABEL) {
        GEOMerror("Don't support primitive data for labels");
        return;
    }
    GEOMint_list* list = vdata_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_vertex_data: can't add vertex data to object type");
        return;
    }
    GEOMappend_ints(list, data, n, reserve_for(n), own);
    obj->data |= GEOM_VERTEX_DATA;
}

void GEOMadd_prim_data(GEOMobj* obj, int32_t* data, int64_t n, int own) {
    if (!obj) return;
    GEOMint_list* list = nullptr;
    switch (obj->type) {
        case GEOM_MESH: list = &obj->mesh.pdata; break;
        case GEOM_POLYHEDRON: list = &obj->polyh.pdata; break;
        case GEOM_POLYTRI:
            GEOMerror("GEOMadd_prim_data: use GEOMadd_polytriangle_prim_data\n");
            return;
        case GEOM_SPHERE:
            GEOMerror("Don't support primitive data for spheres (use vertex data)");
            return;
        case GEOM_LABEL: GEOMerror("Don't support primitive data for labels"); return;
        default: GEOMerror("GEOMadd_prim_data: can't add primitive data to object type"); return;
    }
    GEOMappend_ints(list, data, n, reserve_for(n), own);
    obj->data |= GEOM_PRIM_DATA;
}

void GEOMadd_vertex_trans(GEOMobj* obj, float* trans, int64_t n, int own) {
    if (!obj) return;
    if (obj->type == GEOM_POLYTRI) {
        GEOMerror("GEOMadd_vertex_trans:use GEOMadd_polytriangle_vertex_trans\n");
        return;
    }
    if (obj->type == GEOM_LABEL) {
        GEOMerror("Don't support primitive data for labels");
        return;
    }
    GEOMscalar_list* list = vtrans_of(obj);
    if (!list) {
        GEOMerror("GEOMadd_vertex_trans: can't add transparency to object type");
        return;
    }
    GEOMappend_scalars(list, trans, n, reserve_for(n), own);
    obj->data |= GEOM_VERTEX_TRANS;
}

// ---- value list ----

int64_t GEOMval_bytes(const GEOMobj* obj) {
    if (!obj || !obj->vals) return 0;
    int64_t at = 0;
    for (int32_t i = 0; i < obj->nvals; ++i) {
        GEOMval v;
        std::memcpy(&v, obj->vals + at, sizeof v);
        at += 12 + (v.size > 0 ? v.size : 0);
    }
    return at;
}

int GEOMval_at(const GEOMobj* obj, int32_t i, GEOMval* entry, const unsigned char** extra) {
    if (!obj || !obj->vals || i < 0 || i >= obj->nvals) return 0;
    int64_t at = 0;
    GEOMval v;
    for (int32_t k = 0;; ++k) {
        std::memcpy(&v, obj->vals + at, sizeof v);
        if (k == i) break;
        at += 12 + (v.size > 0 ? v.size : 0);
    }
    if (entry) *entry = v;
    if (extra) *extra = obj->vals + at + 12;
    return 1;
}

void GEOMadd_val(GEOMobj* obj, int32_t key, int32_t value) {
    if (!obj) return;
    const GEOMval v{key, 0, value};
    const int64_t bytes = GEOMval_bytes(obj);
    if (obj->nvals == 0 || !obj->vals) {
        std::free(obj->vals);
        obj->vals = static_cast<unsigned char*>(GEOM_MALLOC(12, "malloc fails allocating a geom val"));
        obj->nvals = 0;
        std::memcpy(obj->vals, &v, 12);
    } else {
        obj->vals = static_cast<unsigned char*>(
            GEOM_REALLOC(obj->vals, bytes + 12, "reallocating a value list fails"));
        std::memcpy(obj->vals + bytes, &v, 12);
    }
    ++obj->nvals;
}

int GEOMfind_val(const GEOMobj* obj, int32_t key, int32_t* value) {
    if (!obj) return 0;
    GEOMval v;
    for (int32_t i = 0; GEOMval_at(obj, i, &v, nullptr); ++i)
        if (v.key == key) {
            if (value) *value = v.value;
            return 1;
        }
    return 0;
}

void GEOMadd_val_key1(GEOMobj* obj, int32_t value) { GEOMadd_val(obj, GEOM_VAL_KEY1, value); }
void GEOMadd_val_key5(GEOMobj* obj, int32_t value) { GEOMadd_val(obj, GEOM_VAL_KEY5, value); }
void GEOMadd_polygon_hints(GEOMobj* obj, int32_t hints) {
    GEOMadd_val(obj, GEOM_VAL_POLYGON_HINTS, hints);
}
int32_t GEOMget_polygon_hints(const GEOMobj* obj) {
    int32_t v = 0;
    return GEOMfind_val(obj, GEOM_VAL_POLYGON_HINTS, &v) ? v : 0;
}

// ---- reference counting ----

int GEOMdestroy_obj(GEOMobj* obj) {
    if (!obj) return 1;
    if (--obj->refcnt > 0) return 1;
    if (GEOMverify_enabled()) GEOMcheck_obj(obj, 0, nullptr);
    // Every list the object holds is its own, whatever its flags say: a list whose flag was
    // cleared, or that only had room reserved, is released all the same.
    clear_kind(obj);
    std::free(obj->name);
    std::free(obj->groupname);
    std::free(obj->vals);
    std::free(obj);
    return 0;
}

// ---- list operations ----

void GEOMinit_vert_list(GEOMvert_list* list, float* verts, int64_t n, int own) {
    init(list, verts, n, own, "malloc fails allocating vert list");
}

void GEOMinit_scalar_list(GEOMscalar_list* list, float* values, int64_t n, int own) {
    init(list, values, n, own, "malloc fails allocating scalar list");
}

void GEOMinit_int_list(GEOMint_list* list, int32_t* values, int64_t n, int own) {
    init(list, values, n, own, "malloc fails allocating int list");
}

void GEOMinit_packed_colors(GEOMvert_list* list, uint32_t* colors, int64_t n, int own) {
    list->size = list->n = 0;
    list->l = nullptr;
    if (!colors) return;
    if (n > 0) {
        list->l = static_cast<float*>(GEOM_MALLOC(bytes_of(n, 3 * sizeof(float),
                                                           "malloc fails allocating vert list"),
                                                  "malloc fails allocating vert list"));
        unpack_colors(list->l, colors, n);
        list->size = list->n = n;
    }
    if (own) std::free(colors);
}

void GEOMinit_plist64(GEOMplist* plist, int64_t* words, int64_t, int own) {
    *plist = GEOMplist{};
    if (!words) return;
    const PlistScan s = scan_plist(words);
    if (own) {
        plist->l = words;
        if (s.cut) words[s.words - 1] = 0;
    } else {
        plist->l = static_cast<int64_t*>(GEOM_MALLOC(
            bytes_of(s.words, sizeof(int64_t), "malloc fails allocating plist"),
            "malloc fails allocating plist"));
        std::memcpy(plist->l, words, static_cast<size_t>(s.words - 1) * sizeof(int64_t));
        plist->l[s.words - 1] = 0;
    }
    plist->size = s.words;
    plist->npolys = s.polys;
    plist->nrefs = s.refs;
}

void GEOMinit_plist(GEOMplist* plist, int32_t* words, int64_t, int own) {
    *plist = GEOMplist{};
    if (!words) return;
    const PlistScan s = scan_plist(words);
    plist->l = widen_plist(words, s.words, "malloc fails allocating plist");
    plist->size = s.words;
    plist->npolys = s.polys;
    plist->nrefs = s.refs;
    if (own) std::free(words);
}

void GEOMappend_verts(GEOMvert_list* list, const void* verts, int64_t n, int64_t reserve,
                      int own) {
    append(list, verts, n, reserve, own, "malloc failed adding vertices",
           "malloc failed reallocing vertices");
}

void GEOMappend_packed_colors(GEOMvert_list* list, const void* colors, int64_t n,
                              int64_t reserve, int own) {
    append(list, nullptr, n, reserve, 0, "malloc failed adding vertices",
           "malloc failed reallocing vertices");
    if (!colors || n <= 0) {
        if (own) std::free(const_cast<void*>(colors));
        return;
    }
    unpack_colors(list->l + 3 * list->n, static_cast<const uint32_t*>(colors), n);
    list->n += n;
    if (own) std::free(const_cast<void*>(colors));
}

void GEOMappend_scalars(GEOMscalar_list* list, float* values, int64_t n, int64_t reserve,
                        int own) {
    append(list, values, n, reserve, own, "malloc failed adding scalars",
           "malloc failed reallocing scalars");
}

void GEOMappend_ints(GEOMint_list* list, int32_t* values, int64_t n, int64_t reserve, int own) {
    append(list, values, n, reserve, own, "malloc failed adding ints",
           "malloc failed reallocing ints");
}

void GEOMappend_verts_xyz(GEOMvert_list* list, float* x, float* y, float* z, int64_t n,
                          int64_t reserve, int own) {
    append(list, nullptr, n, reserve, 0, "malloc failed adding vertices",
           "malloc failed reallocing vertices");
    if (x && y && z && n > 0) {
        float* out = list->l + 3 * list->n;
        for (int64_t i = 0; i < n; ++i) {
            out[3 * i] = x[i];
            out[3 * i + 1] = y[i];
            out[3 * i + 2] = z[i];
        }
        list->n += n;
    }
    if (own) {
        std::free(x);
        std::free(y);
        std::free(z);
    }
}

void GEOMappend_plist(GEOMobj* obj, GEOMplist* plist, int64_t* words, int32_t hints, int own) {
    if (!words) return;
    const PlistScan s = scan_plist(words);
    if (s.cut && own) words[s.words - 1] = 0;
    if (plist->size == 0 && !plist->l) {
        if ((hints & (GEOM_HINT_CONCAVE | GEOM_HINT_4)) && obj &&
            !GEOMfind_val(obj, GEOM_VAL_POLYGON_HINTS, nullptr))
            GEOMadd_val(obj, GEOM_VAL_POLYGON_HINTS, hints & (GEOM_HINT_CONCAVE | GEOM_HINT_4));
        if (own) {
            plist->l = words;
            plist->size = s.words;
            plist->npolys = s.polys;
            plist->nrefs = s.refs;
            return;
        }
        plist->l = static_cast<int64_t*>(GEOM_MALLOC(
            bytes_of(s.words, sizeof(int64_t), "malloc fails allocating plist"),
            "malloc fails allocating plist"));
        plist->size = s.words;
        plist->npolys = plist->nrefs = 0;
        plist->l[0] = 0;
    } else if (plist->npolys + plist->nrefs + s.words > plist->size) {
        plist->size = plist->npolys + plist->nrefs + s.words;
        plist->l = static_cast<int64_t*>(GEOM_REALLOC(
            plist->l, bytes_of(plist->size, sizeof(int64_t), "reallocing plist fails"),
            "reallocing plist fails"));
    }
    const int64_t at = plist->npolys + plist->nrefs;
    std::memcpy(plist->l + at, words, static_cast<size_t>(s.words - 1) * sizeof(int64_t));
    plist->npolys += s.polys;
    plist->nrefs += s.refs;
    plist->l[plist->npolys + plist->nrefs] = 0;
    if (own) std::free(words);
}

void GEOMclear_list(GEOMvert_list* list) { clear(list); }
void GEOMclear_list(GEOMscalar_list* list) { clear(list); }
void GEOMclear_list(GEOMint_list* list) { clear(list); }
void GEOMclear_plist(GEOMplist* plist) {
    std::free(plist->l);
    *plist = GEOMplist{};
}
void GEOMclear_text_list(GEOMtext_list* list) {
    if (list->l)
        for (int64_t i = 0; i < list->n; ++i) std::free(list->l[i]);
    clear(list);
}

void GEOMcopy_strided_floats(float* dst, int64_t dst_stride, const float* src,
                             int64_t src_stride, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i * dst_stride] = src[i * src_stride];
}

void GEOMcopy_strided_ints(int32_t* dst, int64_t dst_stride, const int32_t* src,
                           int64_t src_stride, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i * dst_stride] = src[i * src_stride];
}
