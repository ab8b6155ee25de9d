/*
 * Builds graphics objects, fills them with geometry and attributes, and frees them. An object's
 * type selects which body is in use; the adders find the matching list there, append or replace
 * its contents, and then set bits in the object's data field recording which attributes are
 * present. The own argument runs through nearly all of it: non-zero hands over a malloc-style
 * block to be adopted or freed, zero means the input is copied. Polytriangle objects instead hold
 * parallel arrays with one list per strip or polyline, so a strip or line has to be added before
 * attributes can be attached to it by index. Objects are reference counted, and the last
 * GFAdestroy_obj frees the body, names and values.
 */
#include "src/gfa/gfa_obj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/base/alloc.h"
#include "src/gfa/gfa_error.h"

namespace {

// The room of a list of `elements` elements of `unit` bytes, asked through the out-of-memory
// handler → null when it cannot be had (or the size overflows).
void* grow_block(void* block, int64_t elements, size_t unit, const char* what) {
    // A negative count has to be refused before the cast, since size_t would turn -1 into an
    // enormous request. A null block starts a new allocation and a non-null one is resized, so the
    // result may lie at another address and callers must store it back.
    if (elements < 0) return nullptr;
    return block ? kt::realloc_elements(block, size_t(elements), unit, what)
                 : kt::alloc_elements(size_t(elements), unit, what);
}

// The append rule shared by every list: `width` values of T per element.
template <class T>
bool append_values(int64_t& alloc, int64_t& used, T*& buf, int width, T* data, int64_t n,
                   int64_t growth, int own, const char* add_what, const char* realloc_what) {
    // The alloc and used counters are in elements, not in single values of T: a vertex list with
    // width 3 and used 10 holds 30 floats. Three cases follow: adopt the caller's block, allocate
    // a first one, or enlarge the present one.
    if (n < 0) return false;
    // Growth is a minimum step that keeps one-at-a-time appends cheap. With n 1 and growth 100,
    // the first copied append makes room for 100 elements; the 101st finds 100 + 1 > 100 and
    // resizes to 100 + 100 = 200.
    const int64_t g = std::max(n, growth);
    // An empty list can take over an owned block without copying. Its room is then exactly n, so
    // the next non-empty append has to resize it, which is why owned data must come from the
    // allocator family that realloc and free work with.
    if (alloc == 0 && own) {
        buf = data;
        used += n;
        alloc = n;
        return true;
    }
    if (alloc == 0) {
        void* p = grow_block(nullptr, g, sizeof(T) * width, add_what);
        if (!p) return false;
        buf = static_cast<T*>(p);
        alloc = g;
    } else if (used + n > alloc) {
        // The result goes into a separate pointer first, so a failed resize returns with buf,
        // alloc and used still agreeing with each other.
        void* p = grow_block(buf, used + g, sizeof(T) * width, realloc_what);
        if (!p) return false;
        buf = static_cast<T*>(p);
        alloc = used + g;
    }
    // In the copying cases, null data means room only: the block has been allocated or enlarged,
    // but used stays as it was because no element was written.
    if (!data) return true;
    std::memcpy(buf + used * width, data, size_t(n) * width * sizeof(T));
    used += n;
    // The values now live in the list's own block, so an owned source is finished with here. The
    // caller must not touch it after a successful call, whether it was adopted or copied.
    if (own) std::free(data);
    return true;
}

bool append_verts(GFAvert_list& l, float* data, int64_t n, int64_t growth, int own) {
    return append_values(l.alloc, l.n, l.verts, 3, data, n, growth, own,
                         "malloc failed adding vertices", "malloc failed reallocing vertices");
}
bool append_scalars(GFAscalar_list& l, float* data, int64_t n, int64_t growth, int own) {
    return append_values(l.alloc, l.n, l.vals, 1, data, n, growth, own,
                         "malloc failed adding scalars", "malloc failed reallocing scalars");
}
bool append_ints(GFAint_list& l, int32_t* data, int64_t n, int64_t growth, int own) {
    return append_values(l.alloc, l.n, l.vals, 1, data, n, growth, own, "malloc failed adding ints",
                         "malloc failed reallocing ints");
}
bool append_longs(GFAlong_list& l, int64_t* data, int64_t n, int64_t growth, int own) {
    return append_values(l.alloc, l.n, l.vals, 1, data, n, growth, own,
                         "malloc failed adding longs", "malloc failed reallocing longs");
}

// Adding a single element suggests more single adds will follow, so it reserves 100; a bulk add
// asks for just its own size. append_values takes the larger of n and this result.
int64_t growth_for(int64_t n) {
    return n == 1 ? 100 : n;
}

// The list-fill rule: an entry set wholly from its arguments.
template <class T>
bool fill_values(int64_t& alloc, int64_t& used, T*& buf, int width, T* data, int64_t n, int own,
                 const char* what) {
    // The old block is remembered and released only once the new one exists, so running out of
    // memory leaves the previous contents and counts in place. Unlike append_values, nothing of
    // the old list is kept on success.
    T* old = buf;
    const bool had = alloc != 0;
    // Taking over an owned block cannot fail, so false is returned only when a copy was asked for.
    // Callers rely on that: their drop after a failed fill has no owned block of this list left to
    // free twice.
    if (own) {
        buf = data;
    } else if (n > 0 && data) {
        void* p = grow_block(nullptr, n, sizeof(T) * width, what);
        if (!p) return false;
        std::memcpy(p, data, size_t(n) * width * sizeof(T));
        buf = static_cast<T*>(p);
    } else {
        buf = nullptr;
    }
    // The comparison covers a caller handing back the very block the list already holds; freeing
    // it would leave the list pointing at released memory.
    if (had && old != buf) std::free(old);
    if (!data) {
        alloc = used = 0;
        buf = nullptr;
        return true;
    }
    alloc = n;
    used = n;
    return true;
}

// A negative n is raised to 0 here, so the shared fill never computes a copy size from a negative
// count. The scalar and int versions do the same.
bool fill_verts(GFAvert_list& l, float* data, int64_t n, int own) {
    return fill_values(l.alloc, l.n, l.verts, 3, data, std::max<int64_t>(n, 0), own,
                       "malloc fails allocating vert list");
}
bool fill_scalars(GFAscalar_list& l, float* data, int64_t n, int own) {
    return fill_values(l.alloc, l.n, l.vals, 1, data, std::max<int64_t>(n, 0), own,
                       "malloc fails allocating scalar list");
}
bool fill_ints(GFAint_list& l, int32_t* data, int64_t n, int own) {
    return fill_values(l.alloc, l.n, l.vals, 1, data, std::max<int64_t>(n, 0), own,
                       "malloc fails allocating int list");
}
bool fill_vals(GFAval_list& l, unsigned char* data, int64_t n, int32_t valtype, int64_t valsize,
               int own) {
    // This refusal comes before the bytes are taken over, so an owned block still belongs to the
    // caller on a false return, and the callers drop it. The size is also cast to size_t below,
    // where a negative value would become huge.
    if (valsize < 0) return false;
    unsigned char* old = l.vals;
    const bool had = l.alloc != 0;
    unsigned char* buf = nullptr;
    if (own) {
        buf = data;
    } else if (n > 0 && data) {
        void* p = grow_block(nullptr, n, size_t(valsize), "malloc fails allocating value list");
        if (!p) return false;
        std::memcpy(p, data, size_t(n * valsize));
        buf = static_cast<unsigned char*>(p);
    }
    if (had && old != buf) std::free(old);
    // Null data empties the list, yet the value type and size of the call are still recorded. Both
    // counters are in items, each valsize bytes wide: 10 items of 4 bytes occupy 40 bytes.
    l.vals = data ? buf : nullptr;
    l.alloc = data ? n : 0;
    l.n = data ? n : 0;
    l.valtype = valtype;
    l.valsize = valsize;
    return true;
}

// A non-zero alloc is the sign that a list owns its block, and the free_ helpers release only on
// that sign. Resetting the whole list afterwards makes a second call harmless, as alloc is then 0.
void free_vert(GFAvert_list& l) {
    if (l.alloc) std::free(l.verts);
    l = {};
}
void free_scalar(GFAscalar_list& l) {
    if (l.alloc) std::free(l.vals);
    l = {};
}
void free_int(GFAint_list& l) {
    if (l.alloc) std::free(l.vals);
    l = {};
}
void free_long(GFAlong_list& l) {
    if (l.alloc) std::free(l.vals);
    l = {};
}
void free_val(GFAval_list& l) {
    if (l.alloc) std::free(l.vals);
    l = {};
}

// Grows a per-strip or per-polyline array from `count` to count + 1 entries (or creates it with
// count + 1 empty entries) → false when memory runs out, the array as it was.
template <class L>
bool grow_array(L*& array, int64_t count, const char* what) {
    // The array is resized to exactly count + 1 entries on each call, which may move it, so
    // pointers or references to earlier entries must not be kept across a call. The new last entry
    // is cleared explicitly because a resize is not relied on to do it.
    void* p = grow_block(array, count + 1, sizeof(L), what);
    if (!p) return false;
    array = static_cast<L*>(p);
    array[count] = L{};
    return true;
}

template <class L>
bool ensure_array(L*& array, int64_t count, const char* what) {
    // An existing array is taken to have an entry for each index below count already; its length
    // is not stored anywhere and cannot be checked here. A count of 0 still yields one entry, so
    // the result is never a zero-sized request.
    if (array) return true;
    void* p = grow_block(nullptr, std::max<int64_t>(count, 1), sizeof(L), what);
    if (!p) return false;
    array = static_cast<L*>(p);  // zeroed: every entry empty
    return true;
}

template <class L, class F>
void free_array(L*& array, int64_t count, F free_entry) {
    // Count must not exceed the number of entries really allocated. The array pointer is taken by
    // reference and nulled, so a later ensure_array or free_array sees it as absent.
    if (!array) return;
    for (int64_t i = 0; i < count; ++i) free_entry(array[i]);
    std::free(array);
    array = nullptr;
}

// Polygons, quads and triangles share the one polygon body, so the selectors below test this in
// their default branch instead of listing three cases.
bool is_polygon(int32_t t) {
    return t == GFA_POLYGON || t == GFA_QUAD || t == GFA_TRIANGLE;
}

// Null means the type has no single vertex list. That includes GFA_POLYTRI, whose vertices are
// split over strips, polylines and disjoint lines; GFAadd_vertices and GFAget_obj_vertex deal with
// that type before they get here.
GFAvert_list* vertex_list(GFAobj* o) {
    switch (o->type) {
    case GFA_MESH: return &o->mesh.verts;
    case GFA_POLYH: return &o->polyh.verts;
    case GFA_SPHERE: return &o->sphere.verts;
    case GFA_LABEL: return &o->label.verts;
    case GFA_VOLUME: return &o->volume.verts;
    case GFA_IMAGE: return &o->image.verts;
    case GFA_IMAGE_TILED: return &o->image_tiled.verts;
    default: return is_polygon(o->type) ? &o->polygon.verts : nullptr;
    }
}

// Volumes and images yield null as they have no colour list here, and polytriangles do too because
// their colours sit per strip or line. Callers turn null into an error message and a 0 result.
GFAvert_list* colour_list(GFAobj* o) {
    switch (o->type) {
    case GFA_MESH: return &o->mesh.colors;
    case GFA_POLYH: return &o->polyh.colors;
    case GFA_SPHERE: return &o->sphere.colors;
    case GFA_LABEL: return &o->label.colors;
    default: return is_polygon(o->type) ? &o->polygon.colors : nullptr;
    }
}

GFAvert_list* normal_list(GFAobj* o) {
    switch (o->type) {
    case GFA_MESH: return &o->mesh.normals;
    case GFA_POLYH: return &o->polyh.normals;
    case GFA_SPHERE: return &o->sphere.normals;
    default: return is_polygon(o->type) ? &o->polygon.normals : nullptr;
    }
}

GFAscalar_list* uv_list(GFAobj* o) {
    switch (o->type) {
    case GFA_MESH: return &o->mesh.uvs;
    case GFA_POLYH: return &o->polyh.uvs;
    default: return is_polygon(o->type) ? &o->polygon.uvs : nullptr;
    }
}

// Labels and polytriangles are the known types left out: the first have no such list, the second
// keep one per strip, one per polyline and one for the disjoint lines.
GFAval_list* vdata_list(GFAobj* o) {
    switch (o->type) {
    case GFA_MESH: return &o->mesh.vdata;
    case GFA_POLYH: return &o->polyh.vdata;
    case GFA_SPHERE: return &o->sphere.vdata;
    case GFA_VOLUME: return &o->volume.vdata;
    case GFA_IMAGE: return &o->image.vdata;
    case GFA_IMAGE_TILED: return &o->image_tiled.vdata;
    default: return is_polygon(o->type) ? &o->polygon.vdata : nullptr;
    }
}

// Every list the body holds; lists that were never filled are empty and cost nothing.
void free_body(GFAobj* o) {
    switch (o->type) {
    case GFA_MESH: {
        GFAmesh& m = o->mesh;
        free_vert(m.verts);
        free_vert(m.normals);
        free_vert(m.colors);
        free_scalar(m.uvs);
        free_val(m.vdata);
        free_int(m.pdata);
        free_scalar(m.vtrans);
        break;
    }
    case GFA_POLYH: {
        GFApolyh& p = o->polyh;
        free_vert(p.verts);
        free_vert(p.normals);
        free_vert(p.colors);
        free_scalar(p.uvs);
        if (p.polys.alloc) std::free(p.polys.plist);
        p.polys = {};
        free_val(p.vdata);
        free_int(p.pdata);
        free_scalar(p.vtrans);
        break;
    }
    case GFA_POLYTRI: {
        GFApolytri& t = o->polytri;
        // Strip arrays and line arrays have separate lengths, and each must be walked with its own
        // count. A failed add may have left an array one entry longer than the count, but that
        // entry was never filled, so stopping at the count loses nothing.
        const int64_t ns = t.npolytris, nl = t.npolylines;
        free_array(t.ptverts, ns, free_vert);
        free_array(t.ptnormals, ns, free_vert);
        free_array(t.ptcolors, ns, free_vert);
        free_array(t.ptuvs, ns, free_scalar);
        free_array(t.ptcell_colors, ns, free_vert);
        free_array(t.ptcell_normals, ns, free_vert);
        free_array(t.ptvdata, ns, free_val);
        free_array(t.ptpdata, ns, free_int);
        free_array(t.ptvtrans, ns, free_scalar);
        free_array(t.plverts, nl, free_vert);
        free_array(t.plcolors, nl, free_vert);
        free_array(t.plcell_colors, nl, free_vert);
        free_array(t.plvdata, nl, free_val);
        free_array(t.plpdata, nl, free_int);
        free_vert(t.dlverts);
        free_vert(t.dlcolors);
        free_vert(t.dlcell_colors);
        free_val(t.dlvdata);
        free_int(t.dlpdata);
        break;
    }
    case GFA_SPHERE: {
        GFAsphere& s = o->sphere;
        free_vert(s.verts);
        free_scalar(s.radii);
        free_vert(s.colors);
        free_vert(s.normals);
        free_val(s.vdata);
        free_scalar(s.vtrans);
        free_vert(s.cell_colors);
        break;
    }
    case GFA_LABEL: {
        GFAlabel& l = o->label;
        // The pointer is tested here rather than alloc, because GFAadd_labels can store a one-slot
        // array while alloc and n are both 0. Only the first n slots hold texts; the spare ones
        // beyond them have not been written.
        if (l.labels.labels) {
            for (int64_t i = 0; i < l.labels.n; ++i) std::free(l.labels.labels[i]);
            std::free(l.labels.labels);
        }
        free_vert(l.verts);
        free_vert(l.offsets);
        free_vert(l.colors);
        break;
    }
    case GFA_VOLUME:
        free_vert(o->volume.verts);
        free_val(o->volume.vdata);
        break;
    case GFA_IMAGE:
        free_vert(o->image.verts);
        free_val(o->image.vdata);
        break;
    case GFA_IMAGE_TILED:
        free_vert(o->image_tiled.verts);
        free_val(o->image_tiled.vdata);
        break;
    default:
        if (is_polygon(o->type)) {
            GFApolygon& p = o->polygon;
            free_vert(p.verts);
            free_vert(p.normals);
            free_vert(p.colors);
            free_scalar(p.uvs);
            free_long(p.cells);
            free_vert(p.cell_colors);
            free_val(p.vdata);
        }
        break;
    }
}

// Frees what an adder was handed but did not keep.
template <class T>
void drop(T* data, int own) {
    if (own) std::free(data);
}

}  // namespace

GFAobj* GFAcreate_obj(int32_t type, const float* extent) {
    // The block is expected to start as zeros: the names, the value list and the body's lists are
    // not set here, yet GFAdestroy_obj decides from them what to free. That is also why an object
    // can be destroyed at any stage of being built.
    auto* o = static_cast<GFAobj*>(
        kt::alloc_bytes(sizeof(GFAobj), "GFAcreate_obj: malloc failed creating object"));
    if (!o) return nullptr;
    o->type = type;
    // A null extent leaves has_extent at 0, which is how an object without a given extent is told
    // apart from one whose extent happens to be all zeros.
    if (extent) {
        std::memcpy(o->extent, extent, sizeof(o->extent));
        o->has_extent = 1;
    }
    // The creator holds the first reference; one GFAdestroy_obj call gives it back.
    o->refcount = 1;
    return o;
}

GFAobj* GFAcreate_label(const float* extent, int32_t halign, int32_t valign, int32_t text_flags) {
    GFAobj* o = GFAcreate_obj(GFA_LABEL, extent);
    if (o) {
        o->label.halign = halign;
        o->label.valign = valign;
        o->label.text_flags = text_flags;
    }
    return o;
}

GFAobj* GFAcreate_volume(const float* extent, int32_t d0, int32_t d1, int32_t d2) {
    GFAobj* o = GFAcreate_obj(GFA_VOLUME, extent);
    if (o) {
        o->volume.dims[0] = d0;
        o->volume.dims[1] = d1;
        o->volume.dims[2] = d2;
    }
    return o;
}

GFAobj* GFAcreate_image(const float* extent, int32_t pixel_kind, int32_t d0, int32_t d1) {
    GFAobj* o = GFAcreate_obj(GFA_IMAGE, extent);
    if (o) {
        o->image.pixel_kind = pixel_kind;
        o->image.dims[0] = d0;
        o->image.dims[1] = d1;
    }
    return o;
}

GFAobj* GFAcreate_image_tiled(const float* extent, int32_t pixel_kind, int32_t d0, int32_t d1,
                              int32_t d2, const int32_t* tile_params, const float* tile_matrix) {
    GFAobj* o = GFAcreate_obj(GFA_IMAGE_TILED, extent);
    if (o) {
        GFAimage_tiled& t = o->image_tiled;
        t.pixel_kind = pixel_kind;
        t.dims[0] = d0;
        t.dims[1] = d1;
        t.dims[2] = d2;
        // Tile parameters and matrix are optional. When given they are copied in full, so the
        // caller's arrays need at least as many elements as the object's fields.
        if (tile_params) std::memcpy(t.tile_params, tile_params, sizeof(t.tile_params));
        if (tile_matrix) std::memcpy(t.tile_matrix, tile_matrix, sizeof(t.tile_matrix));
    }
    return o;
}

GFAobj* GFAcreate_mesh(const float* extent, float* verts, int64_t m, int64_t n, int own) {
    if (!verts) {
        GFAerror("GFAcreate_mesh: invalid null vertex list");
        return nullptr;
    }
    GFAobj* o = GFAcreate_obj(GFA_MESH, extent);
    if (!o) return nullptr;
    o->mesh.m = m;
    o->mesh.n = n;
    // A mesh is stored as one flat run of m * n vertices, so a 3 by 4 mesh needs verts to hold 12
    // vertices, or 36 floats. If they cannot be added, the half-built object is destroyed so that
    // the caller gets either a complete mesh or null.
    if (!GFAadd_vertices(o, verts, m * n, own)) {
        GFAdestroy_obj(o);
        return nullptr;
    }
    return o;
}

namespace {
// Packed colours (4 bytes each; the first is not a colour) as floats, for std::free.
float* unpack_colours(const unsigned char* packed, int64_t n) {
    // Each entry reads bytes 4i+1 to 4i+3 and writes floats 3i to 3i+2. For entry 1 that is bytes
    // 5, 6 and 7 into floats 3, 4 and 5. The factor is about 1/255, so a byte of 255 becomes about
    // 1.0 and 128 about 0.502.
    kt::Alloc<float> rgb = kt::Alloc<float>::uninitialised(size_t(3 * n), "malloc failed adding vertices");
    if (!rgb) return nullptr;
    for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) rgb.get()[3 * i + c] = packed[4 * i + 1 + c] * 0.003921569f;
    return rgb.release();
}
}  // namespace

GFAobj* GFAcreate_polyh(const float* extent, float* verts, int64_t n, int64_t* plist,
                        int64_t entries, int own) {
    // Both arrays are needed for a polyhedron, so either one missing ends the call. The drops
    // release whichever was handed over, since std::free accepts the null one.
    if (!verts || !plist) {
        GFAerror("GFAcreate_polyh: invalid null vertex list");
        drop(verts, own);
        drop(plist, own);
        return nullptr;
    }
    GFAobj* o = GFAcreate_obj(GFA_POLYH, extent);
    if (!o) {
        drop(verts, own);
        drop(plist, own);
        return nullptr;
    }
    // From this call on the vertices are no longer this function's to free, so only the polygon
    // list is dropped on failure.
    if (!GFAadd_vertices(o, verts, n, own)) {
        drop(plist, own);
        GFAdestroy_obj(o);
        return nullptr;
    }
    // GFAset_polygons itself drops an owned list that it refuses, so freeing plist here as well
    // would release it twice.
    if (!GFAset_polygons(o, plist, entries, own)) {
        GFAdestroy_obj(o);
        return nullptr;
    }
    return o;
}

GFAobj* GFAcreate_sphere(const float* extent, float* centres, float* radii,
                         unsigned char* packed_colors, float* normals, float* cell_colors,
                         int64_t n, int own) {
    auto drop_all = [&] {
        drop(centres, own);
        drop(radii, own);
        drop(packed_colors, own);
        drop(normals, own);
        drop(cell_colors, own);
    };
    if (!centres || n < 0) {
        GFAerror("GFAcreate_sphere: invalid null vertex list");
        drop_all();
        return nullptr;
    }
    GFAobj* o = GFAcreate_obj(GFA_SPHERE, extent);
    if (!o) {
        drop_all();
        return nullptr;
    }
    // Colours arrive packed and are stored as floats, so they always go through a new block. The
    // packed input can be dropped right after unpacking, and nothing is unpacked when n is 0.
    float* rgb = packed_colors && n > 0 ? unpack_colours(packed_colors, n) : nullptr;
    drop(packed_colors, own);
    if (packed_colors && n > 0 && !rgb) {
        drop(centres, own);
        drop(radii, own);
        drop(normals, own);
        drop(cell_colors, own);
        GFAdestroy_obj(o);
        return nullptr;
    }
    // Every adder takes (or lets go of) what it is handed, whatever becomes of the others.
    int ok = GFAadd_vertices(o, centres, n, own);
    // The results are combined with &= rather than &&, which would skip the remaining adders after
    // one failure and leave their owned arrays with nobody to free them.
    if (radii) ok &= GFAadd_radii(o, radii, n, own);
    // The unpacked colours are passed with own set to 1 whatever the caller chose, because this
    // function allocated them and keeps no other use for them.
    if (rgb) ok &= GFAadd_colors(o, rgb, n, 1);
    if (normals) ok &= GFAadd_normals(o, normals, n, own);
    if (cell_colors) ok &= GFAadd_cell_colors(o, cell_colors, n, own);
    if (!ok) {
        GFAdestroy_obj(o);
        return nullptr;
    }
    return o;
}

namespace {
// The new text is copied before the old one is freed. That keeps the old value when memory runs
// out, and it also lets a caller pass the field's current text back in. Null text simply clears
// the field.
int set_text(char*& field, const char* text, const char* what) {
    char* copy = nullptr;
    if (text) {
        const size_t len = std::strlen(text);
        copy = static_cast<char*>(kt::alloc_bytes(len + 1, what, kt::Fill::none));
        if (!copy) return 0;
        std::memcpy(copy, text, len + 1);
    }
    std::free(field);
    field = copy;
    return 1;
}
}  // namespace

int GFAset_obj_name(GFAobj* obj, const char* name) {
    return set_text(obj->name, name, "malloc fails allocating object name");
}

int GFAset_obj_groupname(GFAobj* obj, const char* name) {
    return set_text(obj->groupname, name, "malloc fails allocating object groupname");
}

void GFAset_obj_has_surface(GFAobj* obj, int32_t value) {
    obj->has_surface = value;
}
void GFAset_obj_has_lines(GFAobj* obj, int32_t value) {
    obj->has_lines = value;
}
void GFAset_obj_nspace(GFAobj* obj, int32_t value) {
    obj->nspace = value;
}

// Returns 0 only when the object was really freed, and 1 when it was null or is still referenced
// elsewhere. Callers that abandon a new object use the same path, as its count of 1 drops to 0 at
// once.
int GFAdestroy_obj(GFAobj* obj) {
    if (!obj) return 1;
    if (--obj->refcount > 0) return 1;
    // The check has to run before free_body, while the lists it may look at still exist.
    if (GFAverify_on("ZIV_GFA_verify")) GFAcheck_obj(obj, 0, nullptr);
    free_body(obj);
    std::free(obj->name);
    std::free(obj->groupname);
    // Here nvals plays the part that alloc plays in the lists: the block is released only when
    // there are values in it.
    if (obj->nvals) std::free(obj->vals);
    std::free(obj);
    return 0;
}

// ---- whole-object adders ----

namespace {

int add_strip_vertices(GFAobj* obj, float* verts, int64_t n, int own);

}  // namespace

int GFAadd_vertices(GFAobj* obj, float* verts, int64_t n, int own) {
    // For a polytriangle each call starts a new strip instead of extending an existing list.
    // add_strip's rules then apply, so the call is refused once the object carries normals or
    // colours, because none can be passed along here.
    if (obj->type == GFA_POLYTRI) return add_strip_vertices(obj, verts, n, own);
    GFAvert_list* l = vertex_list(obj);
    if (!l) {
        GFAerror("GFAadd_vertices: can't add vertices to object type");
        drop(verts, own);
        return 0;
    }
    // Three floats per vertex whatever the object's nspace: the records carry three, and a list
    // packed two to a vertex would be written with the next vertex's floats in its place.
    return append_verts(*l, verts, n, growth_for(n), own) ? 1 : 0;
}

int GFAadd_normals(GFAobj* obj, float* normals, int64_t n, int own) {
    GFAvert_list* l = normal_list(obj);
    if (!l) {
        GFAerror("GFAadd_normals: can't add normals to object type specified");
        drop(normals, own);
        return 0;
    }
    if (!append_verts(*l, normals, n, growth_for(n), own)) return 0;
    // The flag is set only after the append succeeded, so a refused or failed call does not
    // announce normals that are not there.
    obj->data |= GFA_NORMALS;
    return 1;
}

// Despite the name, n counts elements of three floats, as in every GFAvert_list here: n of 2 reads
// 6 floats. The signature matches GFAcolor_append, which makes this the default append step of
// GFAadd_color_list.
int GFAappend_floats(GFAvert_list* list, float* values, int64_t n, int64_t growth, int own) {
    if (!list) {
        drop(values, own);
        return 0;
    }
    return append_verts(*list, values, n, growth, own) ? 1 : 0;
}

int GFAadd_color_list(GFAobj* obj, float* colors, int64_t n, GFAcolor_append append, int own) {
    GFAvert_list* l = colour_list(obj);
    if (!l) {
        GFAerror("GFAadd_colors: can't add colors to object type specified");
        drop(colors, own);
        return 0;
    }
    // Null colours count as success but leave the flag alone, so optional colours can be passed
    // straight through.
    if (!colors) return 1;
    // The caller may supply its own append function, and null selects GFAappend_floats. The
    // function gets the list, the count, the growth step and the own flag, and must return
    // non-zero on success for GFA_COLORS to be set.
    if (!(append ? append : &GFAappend_floats)(l, colors, n, growth_for(n), own)) return 0;
    obj->data |= GFA_COLORS;
    return 1;
}

int GFAadd_colors(GFAobj* obj, float* colors, int64_t n, int own) {
    return GFAadd_color_list(obj, colors, n, &GFAappend_floats, own);
}

int GFAadd_vertices_with_data(GFAobj* obj, float* verts, float* normals,
                              unsigned char* packed_colors, int64_t n, int own) {
    // Vertices go first because the rest makes no sense without them. If they are refused, the
    // normals and packed colours have not been passed on yet and must be dropped here.
    if (!GFAadd_vertices(obj, verts, n, own)) {
        drop(normals, own);
        drop(packed_colors, own);
        return 0;
    }
    int ok = 1;
    if (normals) ok &= GFAadd_normals(obj, normals, n, own);
    if (packed_colors) {
        float* rgb = unpack_colours(packed_colors, n);
        // The packed bytes are of no further use whether unpacking worked or not, so they are
        // released before the result is tested. The float copy is then handed over with own set to
        // 1.
        drop(packed_colors, own);
        if (!rgb) return 0;
        ok &= GFAadd_colors(obj, rgb, n, 1);
    }
    return ok;
}

int GFAadd_cell_colors(GFAobj* obj, float* colors, int64_t n, int own) {
    // Only spheres and the polygon family keep one flat list of cell colours. Polytriangles take
    // theirs per strip or per line, through GFAadd_polytriangle, GFAadd_polytriangle_ccolors and
    // GFAadd_polyline.
    GFAvert_list* l = obj->type == GFA_SPHERE ? &obj->sphere.cell_colors
                      : is_polygon(obj->type) ? &obj->polygon.cell_colors
                                              : nullptr;
    if (!l) {
        GFAerror("GFAadd_colors: can't add colors to object type specified");
        drop(colors, own);
        return 0;
    }
    if (!append_verts(*l, colors, n, growth_for(n), own)) return 0;
    obj->data |= GFA_CELL_COLORS;
    return 1;
}

namespace {
int add_texture_coordinates(GFAobj* obj, float* uvs, int64_t n, int width, int own) {
    GFAscalar_list* l = uv_list(obj);
    if (!l) {
        GFAerror(width == 2 ? "GFAadd_uvs: can't add u-v to object type"
                            : "GFAadd_uvs: can't add u-v-w to object type");
        drop(uvs, own);
        return 0;
    }
    // The texture list counts single floats, not vertices: 4 vertices with u-v add 8, and with
    // u-v-w they add 12. Anyone reading the list must divide by the width, which GFA_UVS or
    // GFA_UVWS tells.
    const int64_t count = width * n;
    // The single-vertex test looks at n rather than at count, as count is 2 or 3 for one vertex
    // and growth_for would not recognise it as a single add.
    if (!append_scalars(*l, uvs, count, n == 1 ? 100 : count, own)) return 0;
    if (n) obj->data |= width == 2 ? GFA_UVS : GFA_UVWS;
    return 1;
}
}  // namespace

int GFAadd_uvs(GFAobj* obj, float* uvs, int64_t n, int own) {
    return add_texture_coordinates(obj, uvs, n, 2, own);
}

int GFAadd_uvws(GFAobj* obj, float* uvws, int64_t n, int own) {
    return add_texture_coordinates(obj, uvws, n, 3, own);
}

int GFAadd_radii(GFAobj* obj, float* radii, int64_t n, int own) {
    if (obj->type != GFA_SPHERE) {
        GFAerror("GFAadd_radii: can't add radii to obj type");
        drop(radii, own);
        return 0;
    }
    return append_scalars(obj->sphere.radii, radii, n, growth_for(n), own) ? 1 : 0;
}

int GFAadd_vertex_trans(GFAobj* obj, float* values, int64_t n, int own) {
    GFAscalar_list* l = nullptr;
    switch (obj->type) {
    case GFA_MESH: l = &obj->mesh.vtrans; break;
    case GFA_POLYH: l = &obj->polyh.vtrans; break;
    case GFA_SPHERE: l = &obj->sphere.vtrans; break;
    case GFA_POLYTRI:
        GFAerror("GFAadd_vertex_trans:use GFAadd_polytriangle_vertex_trans\n");
        drop(values, own);
        return 0;
    case GFA_LABEL:
        GFAerror("Don't support primitive data for labels");
        drop(values, own);
        return 0;
    default: break;
    }
    if (l && !append_scalars(*l, values, n, growth_for(n), own)) return 0;
    if (!l) drop(values, own);
    obj->data |= GFA_VERTEX_TRANS;
    return 1;
}

int GFAadd_prim_data(GFAobj* obj, int32_t* values, int64_t n, int own) {
    GFAint_list* l = nullptr;
    switch (obj->type) {
    case GFA_MESH: l = &obj->mesh.pdata; break;
    case GFA_POLYH: l = &obj->polyh.pdata; break;
    case GFA_POLYTRI:
        GFAerror("GFAadd_prim_data: use GFAadd_polytriangle_prim_data\n");
        drop(values, own);
        return 0;
    case GFA_SPHERE:
        GFAerror("Don't support primitive data for spheres (use vertex data)");
        drop(values, own);
        return 0;
    case GFA_LABEL:
        GFAerror("Don't support primitive data for labels");
        drop(values, own);
        return 0;
    default: break;
    }
    if (l && !append_ints(*l, values, n, growth_for(n), own)) return 0;
    if (!l) drop(values, own);
    obj->data |= GFA_PRIM_DATA;
    return 1;
}

int GFAadd_to_valist(GFAval_list* list, unsigned char* bytes, int64_t n, int32_t valtype,
                     int64_t valsize, int64_t growth, int own) {
    if (valsize <= 0 || n < 0) {
        drop(bytes, own);
        return 0;
    }
    // Items lie back to back without any tag of their own, so one type and size must hold for the
    // whole list. An unallocated list has no type yet and takes it from the call that first gives
    // it room.
    if (list->alloc != 0 && (list->valtype != valtype || list->valsize != valsize)) {
        GFAerror("GFAadd_to_valist: value type and size must stay the same");
        drop(bytes, own);
        return 0;
    }
    const int64_t g = std::max(n, growth);
    // This repeats the cases of append_values for items whose size is known only at run time:
    // adopt, allocate, or enlarge. An adopted block again has room for exactly n items.
    if (list->alloc == 0 && own) {
        list->vals = bytes;
        list->n += n;
        list->alloc = n;
        list->valtype = valtype;
        list->valsize = valsize;
        return 1;
    }
    if (list->alloc == 0) {
        void* p = grow_block(nullptr, g, size_t(valsize), "malloc failed adding vals");
        if (!p) return 0;
        list->vals = static_cast<unsigned char*>(p);
        list->alloc = g;
        list->valtype = valtype;
        list->valsize = valsize;
    } else if (list->n + n > list->alloc) {
        void* p = grow_block(list->vals, list->n + g, size_t(valsize), "malloc failed reallocing vals");
        if (!p) return 0;
        list->vals = static_cast<unsigned char*>(p);
        list->alloc = list->n + g;
    }
    // Null bytes reserve room, and on a new list also fix the type and size, without counting any
    // items.
    if (!bytes) return 1;
    // Offsets are in bytes here, so the item count is scaled by valsize: with 10 items of 4 bytes
    // stored, the next one starts at byte 40.
    std::memcpy(list->vals + list->n * valsize, bytes, size_t(n * valsize));
    list->n += n;
    drop(bytes, own);
    return 1;
}

int GFAadd_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t n, int32_t valtype,
                       int64_t valsize, int own) {
    if (obj->type == GFA_POLYTRI) {
        GFAerror("GFAadd_vertex_data: use GFAadd_polytriangle_vertex_data\n");
        drop(bytes, own);
        return 0;
    }
    GFAval_list* l = vdata_list(obj);
    if (!l) {
        GFAerror("Don't support primitive data for labels");
        drop(bytes, own);
        return 0;
    }
    if (!GFAadd_to_valist(l, bytes, n, valtype, valsize, growth_for(n), own)) return 0;
    // Bytes may be null to reserve room only, and then the object must not be marked as having
    // vertex data.
    if (bytes) obj->data |= GFA_VERTEX_DATA;
    return 1;
}

int GFAadd_polygon_cells(GFAobj* obj, int64_t* cells, int64_t n, int own) {
    if (!is_polygon(obj->type)) {
        GFAerror("GFAadd_polygon_cells: can only add polygon data to Polygon, Quad or Triangle \n");
        drop(cells, own);
        return 0;
    }
    return append_longs(obj->polygon.cells, cells, n, growth_for(n), own) ? 1 : 0;
}

// Replaces the whole polygon list after walking it once to validate and count it. The list is a
// run of polygons, each an index count followed by that many indices, closed by a count of 0. It
// is checked before the old list is touched, so a refused list changes nothing in the object.
int GFAset_polygons(GFAobj* obj, int64_t* plist, int64_t entries, int own) {
    if (obj->type != GFA_POLYH || !plist || entries < 1) {
        drop(plist, own);
        return 0;
    }
    int64_t npolys = 0, nindices = 0, at = 0;
    // Only the count positions are compared with 0, so a vertex index of 0 does not end the list.
    // For 3,0,1,2,4,0,2,3,1,0 the walk visits positions 0, 4 and 9 and finds 2 polygons with 7
    // indices.
    while (at < entries && plist[at] != 0) {
        const int64_t k = plist[at];
        // The indices occupy at + 1 to at + k, so k must be smaller than the entries left.
        // Comparing with entries - at instead of adding k to at keeps a huge count from
        // overflowing.
        if (k < 0 || k >= entries - at) {
            GFAerror("GFAset_polygons: polygon list runs past its end");
            drop(plist, own);
            return 0;
        }
        ++npolys;
        nindices += k;
        at += k + 1;
    }
    // Reaching the end exactly means the last polygon fitted but no closing 0 followed. The list
    // 3,0,1,2 with 4 entries stops at position 4 and is refused here.
    if (at >= entries) {
        GFAerror("GFAset_polygons: polygon list is not closed");
        drop(plist, own);
        return 0;
    }
    // One entry per count, one per index and one for the closing 0. In the example above that
    // gives 2 + 7 + 1 = 10. Entries beyond the closing 0 are not copied.
    const int64_t used = npolys + nindices + 1;
    int64_t* buf = plist;
    if (!own) {
        buf = static_cast<int64_t*>(grow_block(nullptr, used, sizeof(int64_t), "malloc fails allocating plist"));
        if (!buf) return 0;
        std::memcpy(buf, plist, size_t(used) * sizeof(int64_t));
    }
    GFAplist& p = obj->polyh.polys;
    if (p.alloc) std::free(p.plist);
    p.plist = buf;
    // An adopted block keeps its full size as room, which may exceed what is used, so
    // GFAadd_polygon can still write into the remainder before it has to resize.
    p.alloc = own ? entries : used;
    p.npolys = npolys;
    p.nindices = nindices;
    return 1;
}

int GFAadd_polygon(GFAobj* obj, const int64_t* indices, int64_t n, int32_t flags) {
    if (obj->type != GFA_POLYH) {
        GFAerror("GFAadd_polygon: Can only add polygons to polyhedron");
        return 0;
    }
    if (n < 0 || (n > 0 && !indices)) return 0;
    GFAplist& p = obj->polyh.polys;
    const bool first = p.alloc == 0;
    // The length in use is derived from the two counters rather than stored, so npolys and
    // nindices have to stay exact whenever the list is changed.
    const int64_t used = p.alloc ? p.npolys + p.nindices + 1 : 0;
    // A new polygon needs its count and n indices, and the closing 0 moves behind them. A first
    // triangle needs 1 + 3 + 1 = 5 entries; a quad after it needs 5 + 4 + 1 = 10.
    const int64_t need = (first ? 1 : used) + n + 1;
    if (need > p.alloc) {
        // Room grows by at least 100 entries, so the first triangle already gets 100 and the
        // following small polygons need no resize.
        const int64_t room = std::max(need, p.alloc + 100);
        void* q = grow_block(p.alloc ? p.plist : nullptr, room, sizeof(int64_t),
                             "malloc fails allocating plist");
        if (!q) return 0;
        p.plist = static_cast<int64_t*>(q);
        p.alloc = room;
    }
    // After that first triangle the closing 0 sits at position 4. The quad's count replaces it,
    // its indices fill 5 to 8, and the new closing 0 goes to 9.
    int64_t at = first ? 0 : used - 1;  // over the closing 0
    p.plist[at++] = n;
    for (int64_t i = 0; i < n; ++i) p.plist[at++] = indices[i];
    p.plist[at] = 0;
    p.npolys += 1;
    p.nindices += n;
    int32_t have = 0;
    // Only the first polygon's flags are considered, only the bits within 0x6, and only if
    // GFAget_val returns 0 for this object. Flags passed with later polygons have no effect here.
    if (first && (flags & 0x6) && !GFAget_val(obj, 6, &have)) GFAset_polygon_flags(obj, flags & 0x6);
    return 1;
}

// Sets the labels in one go and is refused once any exist; GFAadd_label is the way to add more.
// With own set, both the pointer array and each text in it are handed over, so every refusal has
// to free the texts before the array.
int GFAadd_labels(GFAobj* obj, char** labels, int64_t n, int own) {
    if (obj->type != GFA_LABEL || n < 0) {
        if (own && labels) {
            for (int64_t i = 0; i < n; ++i) std::free(labels[i]);
            std::free(labels);
        }
        return 0;
    }
    GFAlabel_list& l = obj->label.labels;
    if (l.n != 0) {
        GFAerror("GFAadd_labels: can't add to object with existing labels");
        if (own && labels) {
            for (int64_t i = 0; i < n; ++i) std::free(labels[i]);
            std::free(labels);
        }
        return 0;
    }
    if (own) {
        // No texts exist at this point because n was 0, so the old array can be freed by itself;
        // it holds nothing but spare slots. The same holds where the copied array is installed.
        std::free(l.labels);
        l.labels = labels;
        l.alloc = l.n = n;
        return 1;
    }
    // At least one slot is requested so that an empty label set does not become a zero-sized
    // allocation, whose null result could be mistaken for failure.
    auto** copy = static_cast<char**>(grow_block(nullptr, std::max<int64_t>(n, 1), sizeof(char*),
                                                 "can't allocate label list"));
    if (!copy) return 0;
    for (int64_t i = 0; i < n; ++i) {
        // Missing texts are stored as empty strings, so each slot below n holds a real allocation
        // that can be read and freed without a null test.
        const char* text = labels && labels[i] ? labels[i] : "";
        const size_t len = std::strlen(text);
        copy[i] = static_cast<char*>(kt::alloc_bytes(len + 1, "can't allocate label name", kt::Fill::none));
        if (!copy[i]) {
            // Only the copies made before entry i exist, so the clean-up stops there. The object
            // still has its old, empty list, since the new array is installed last.
            for (int64_t j = 0; j < i; ++j) std::free(copy[j]);
            std::free(copy);
            return 0;
        }
        std::memcpy(copy[i], text, len + 1);
    }
    std::free(l.labels);
    l.labels = copy;
    l.alloc = l.n = n;
    return 1;
}

int GFAadd_labels_with_data(GFAobj* obj, char** labels, float* points, float* offsets,
                            float* colors, int64_t n, int own) {
    // Each list is handed to its adder even if an earlier one failed, so owned inputs are not
    // passed over. Points and labels are always sent on; offsets and colours are optional.
    int ok = GFAadd_vertices(obj, points, n, own);
    if (offsets) ok &= GFAadd_offsets(obj, offsets, n, own);
    ok &= GFAadd_labels(obj, labels, n, own);
    if (colors) ok &= GFAadd_colors(obj, colors, n, own);
    return ok;
}

int GFAadd_offsets(GFAobj* obj, float* offsets, int64_t n, int own) {
    if (obj->type != GFA_LABEL) {
        drop(offsets, own);
        return 0;
    }
    return append_verts(obj->label.offsets, offsets, n, growth_for(n), own) ? 1 : 0;
}

int GFAadd_label(GFAobj* obj, const char* text, const float* point, const float* offset,
                 const float* color) {
    if (obj->type != GFA_LABEL) {
        if (color) GFAerror("GFAadd_colors: can't add colors to object type specified");
        return 0;
    }
    GFAlabel& lab = obj->label;
    GFAlabel_list& l = lab.labels;
    // Room is made before anything else is changed, so a failure here leaves the object without a
    // half-added label. Slots grow by 100 at a time: with 100 labels stored in 100 slots, the next
    // call makes 200.
    if (l.n == l.alloc) {
        const int64_t room = l.alloc + 100;
        void* p = grow_block(l.labels, room, sizeof(char*),
                             l.alloc ? "can't realloc label list" : "can't alloc label list");
        if (!p) return 0;
        l.labels = static_cast<char**>(p);
        l.alloc = room;
    }
    const char* s = text ? text : "";
    const size_t len = std::strlen(s);
    char* copy = static_cast<char*>(kt::alloc_bytes(len + 1, "can't allocate label buffer", kt::Fill::none));
    if (!copy) return 0;
    std::memcpy(copy, s, len + 1);
    // The append helpers take a non-const pointer and this input is const, so the values go
    // through small local arrays. Passing own as 0 is essential, as those arrays are on the stack
    // and must not be adopted or freed. A null point places the label at the origin.
    float p3[3] = {0, 0, 0};
    if (point) std::memcpy(p3, point, sizeof(p3));
    if (!append_verts(lab.verts, p3, 1, 100, 0)) {
        std::free(copy);
        return 0;
    }
    if (offset) {
        float o3[3];
        std::memcpy(o3, offset, sizeof(o3));
        append_verts(lab.offsets, o3, 1, 100, 0);
    }
    // The label is counted only after its text and its vertex are both stored, so a failed vertex
    // append leaves the label count unchanged and the text can simply be freed.
    l.labels[l.n++] = copy;
    if (color) {
        float c3[3];
        std::memcpy(c3, color, sizeof(c3));
        if (append_verts(lab.colors, c3, 1, 100, 0)) obj->data |= GFA_COLORS;
    }
    return 1;
}

// ---- polytriangle objects ----

namespace {

// The per-strip arrays a set flag calls for, grown by one entry → false when memory runs out
// (arrays already grown keep their room; the strip count is unchanged, so nothing is seen).
bool grow_strip_arrays(GFApolytri& t, int32_t data) {
    const int64_t ns = t.npolytris;
    auto grow = [&](auto*& array, bool wanted, const char* first, const char* later) {
        if (!wanted) return true;
        // Attributes may first appear on a later strip. If strips 0 and 1 had no normals and strip
        // 2 brings some, ns is 2 and three entries are made, so index 2 still means the same strip
        // in each array.
        if (!array) {
            // Created with an empty entry for every earlier strip and this one.
            void* p = grow_block(nullptr, ns + 1, sizeof(*array), first);
            if (!p) return false;
            array = static_cast<std::remove_reference_t<decltype(*array)>*>(p);
            return true;
        }
        // After an earlier failure this may run again with the same ns. The entry at ns has not
        // been filled then, so clearing it once more loses nothing.
        return grow_array(array, ns, later);
    };
    // Vertices are always wanted, the others only if their bit is set. The chain stops at the
    // first failure, and the caller must then leave npolytris unchanged.
    return grow(t.ptverts, true, "alloc fails on ptri v list", "realloc fails on ptri vert list") &&
           grow(t.ptnormals, data & GFA_NORMALS, "alloc fails on ptri n list",
                "realloc fails on ptri normal list") &&
           grow(t.ptcolors, data & GFA_COLORS, "alloc fails on ptri vc list",
                "realloc fails on ptri vertex color list") &&
           grow(t.ptuvs, data & (GFA_UVS | GFA_UVWS), "alloc fails on ptri v list",
                "realloc fails on ptri uv list") &&
           grow(t.ptvdata, data & GFA_VERTEX_DATA, "alloc fails on ptri vd list",
                "realloc fails on ptri vdata list") &&
           grow(t.ptpdata, data & GFA_PRIM_DATA, "alloc fails on ptri pd list",
                "realloc fails on ptri pdata list") &&
           grow(t.ptvtrans, data & GFA_VERTEX_TRANS, "alloc fails on ptri vt list",
                "realloc fails on ptri vtrans list") &&
           grow(t.ptcell_colors, data & GFA_CELL_COLORS, "alloc fails on ptri cc list",
                "realloc fails on ptri cell color list") &&
           grow(t.ptcell_normals, data & GFA_CELL_NORMALS, "alloc fails on ptri cn list",
                "realloc fails on ptri cell normal list");
}

bool grow_line_arrays(GFApolytri& t, int32_t data) {
    const int64_t nl = t.npolylines;
    auto grow = [&](auto*& array, bool wanted, const char* first, const char* later) {
        if (!wanted) return true;
        if (!array) {
            void* p = grow_block(nullptr, nl + 1, sizeof(*array), first);
            if (!p) return false;
            array = static_cast<std::remove_reference_t<decltype(*array)>*>(p);
            return true;
        }
        return grow_array(array, nl, later);
    };
    // Polylines have no normals, texture coordinates or transparency arrays, so those bits, which
    // strips of the same object may have set, are ignored here.
    return grow(t.plverts, true, "alloc fails on pl v list", "realloc fails on pl vert list") &&
           grow(t.plcolors, data & GFA_COLORS, "alloc fails on pl vc list",
                "realloc fails on pl vertex color list") &&
           grow(t.plcell_colors, data & GFA_CELL_COLORS, "alloc fails on pl cc list",
                "realloc fails on pl cell color list") &&
           grow(t.plvdata, data & GFA_VERTEX_DATA, "alloc fails on pl vd list",
                "realloc fails on pl vdata list") &&
           grow(t.plpdata, data & GFA_PRIM_DATA, "alloc fails on pl pp list",
                "realloc fails on pl pdata list");
}

int add_strip(GFAobj* obj, float* verts, float* normals, float* colors, float* cell_colors,
              float* cell_normals, int64_t n, int own) {
    auto drop_all = [&] {
        drop(verts, own);
        drop(normals, own);
        drop(colors, own);
        drop(cell_colors, own);
        drop(cell_normals, own);
    };
    // An empty strip is accepted as having nothing to do and adds no entry, so strip indices do
    // not advance for it. A negative count is an error.
    if (n <= 0) {
        drop_all();
        return n == 0 ? 1 : 0;
    }
    // The data bits belong to the whole object, so once normals or colours are present each new
    // strip must bring them. Colours given to a polyline or to disjoint lines set the same bit and
    // therefore bind later strips too.
    if ((obj->data & GFA_NORMALS) && !normals) {
        GFAerror("Normals required for polytriangle: ignoring");
        drop_all();
        return 0;
    }
    if ((obj->data & GFA_COLORS) && !colors) {
        GFAerror("Colors required for polytriangle: ignoring");
        drop_all();
        return 0;
    }
    // The new flags are collected in a local copy and written back only after the arrays have
    // grown, so running out of memory there does not leave the object claiming attributes it
    // lacks.
    int32_t data = obj->data;
    if (normals) data |= GFA_NORMALS;
    if (colors) data |= GFA_COLORS;
    if (cell_colors) data |= GFA_CELL_COLORS;
    if (cell_normals) data |= GFA_CELL_NORMALS;
    GFApolytri& t = obj->polytri;
    if (!grow_strip_arrays(t, data)) {
        drop_all();
        return 0;
    }
    const int64_t i = t.npolytris;
    // A strip of n vertices forms n - 2 triangles, each overlapping the previous one by two
    // vertices, so 5 vertices take 3 cell colours and 3 cell normals. Fewer than 3 vertices give
    // 0.
    const int64_t ncell = std::max<int64_t>(n - 2, 0);
    bool ok = fill_verts(t.ptverts[i], verts, n, own);
    // The fill stands before the && on purpose, so it runs even if an earlier one failed. Each
    // owned array thus reaches its entry and is released later with the object.
    if (data & GFA_NORMALS) ok = fill_verts(t.ptnormals[i], normals, n, own) && ok;
    if (data & GFA_COLORS) ok = fill_verts(t.ptcolors[i], colors, n, own) && ok;
    // Cell colours are not demanded of each strip. If the object has them and this strip brings
    // none, the fill turns the null pointer into an empty list, keeping the arrays the same
    // length.
    if (data & GFA_CELL_COLORS) ok = fill_verts(t.ptcell_colors[i], cell_colors, ncell, own) && ok;
    if (data & GFA_CELL_NORMALS)
        ok = fill_verts(t.ptcell_normals[i], cell_normals, ncell, own) && ok;
    obj->data = data;
    // The strip is counted even if one of the copies failed, so that free_body reaches the entries
    // that were filled. The return value still reports the failure.
    t.npolytris = i + 1;
    return ok ? 1 : 0;
}

int add_strip_vertices(GFAobj* obj, float* verts, int64_t n, int own) {
    return add_strip(obj, verts, nullptr, nullptr, nullptr, nullptr, n, own);
}

}  // namespace

int GFAadd_polytriangle(GFAobj* obj, float* verts, float* normals, float* colors,
                        float* cell_colors, float* cell_normals, int64_t n, int own) {
    if (obj->type != GFA_POLYTRI) {
        drop(verts, own);
        drop(normals, own);
        drop(colors, own);
        drop(cell_colors, own);
        drop(cell_normals, own);
        return 0;
    }
    return add_strip(obj, verts, normals, colors, cell_colors, cell_normals, n, own);
}

int GFAadd_polyline(GFAobj* obj, float* verts, float* colors, float* cell_colors,
                    int32_t segment_mode, int64_t n, int own) {
    auto drop_all = [&] {
        drop(verts, own);
        drop(colors, own);
        drop(cell_colors, own);
    };
    if (obj->type != GFA_POLYTRI || n <= 0) {
        drop_all();
        return obj->type == GFA_POLYTRI && n == 0 ? 1 : 0;
    }
    if ((obj->data & GFA_COLORS) && !colors) {
        GFAerror("Colors required for polyline: ignoring");
        drop_all();
        return 0;
    }
    // Stricter than for strips: once the object has cell colours, from whichever kind of
    // primitive, each further polyline must supply them too.
    if ((obj->data & GFA_CELL_COLORS) && !cell_colors) {
        GFAerror("Cell colors required for polyline: ignoring");
        drop_all();
        return 0;
    }
    int32_t data = obj->data;
    if (colors) data |= GFA_COLORS;
    if (cell_colors) {
        data |= GFA_CELL_COLORS;
        // The segment bit is never cleared here, so after one polyline with a colour per segment,
        // later ones on this object are read the same way whatever segment_mode they pass.
        if (segment_mode == GFA_SEGMENT_COLORS) data |= GFA_SEGMENT_COLORS;
    }
    GFApolytri& t = obj->polytri;
    if (!grow_line_arrays(t, data)) {
        drop_all();
        return 0;
    }
    const int64_t i = t.npolylines;
    bool ok = fill_verts(t.plverts[i], verts, n, own);
    if (data & GFA_COLORS) ok = fill_verts(t.plcolors[i], colors, n, own) && ok;
    if (data & GFA_CELL_COLORS) {
        // The choice follows the object's bit and not this call's argument. A line of 5 points has
        // 4 segments and so reads 4 colours; without the bit a single colour serves the whole
        // line.
        const int64_t nc = (data & GFA_SEGMENT_COLORS) ? std::max<int64_t>(n - 1, 0) : 1;
        ok = fill_verts(t.plcell_colors[i], cell_colors, nc, own) && ok;
    }
    obj->data = data;
    t.npolylines = i + 1;
    return ok ? 1 : 0;
}

int GFAadd_disjoint_lines(GFAobj* obj, float* verts, float* colors, float* cell_colors, int64_t n,
                          int own) {
    if (obj->type != GFA_POLYTRI) {
        GFAerror("Can't add disjoint lines to non-polytriangle objects");
        drop(verts, own);
        drop(colors, own);
        drop(cell_colors, own);
        return 0;
    }
    if (n <= 0) return 1;
    GFApolytri& t = obj->polytri;
    // Disjoint lines come as pairs of vertices, so adding one line means n is 2. The test n < 3
    // treats that as a single add and reserves room for 100.
    const int64_t g = n < 3 ? 100 : n;
    bool ok = append_verts(t.dlverts, verts, n, g, own);
    if (colors) {
        ok = append_verts(t.dlcolors, colors, n, g, own) && ok;
        obj->data |= GFA_COLORS;
    }
    if (cell_colors) {
        // There is one cell colour per line and not per vertex, hence half the count: 6 vertices
        // make 3 lines and read 3 colours.
        ok = append_verts(t.dlcell_colors, cell_colors, n / 2, n < 3 ? 100 : n / 2, own) && ok;
        obj->data |= GFA_CELL_COLORS;
    }
    return ok ? 1 : 0;
}

namespace {
// One strip's or polyline's list of three floats set wholly from the arguments; the array made
// on first use with an empty entry per strip or polyline.
int fill_entry(GFAobj* obj, GFAvert_list*& array, int64_t count, float* values, int64_t index,
               int64_t n, int own, int32_t flag, const char* refusal, const char* when,
               const char* what) {
    // The strip or polyline must exist already, as its index selects the entry. The refusal text
    // contains a %s that the second string fills in.
    if (obj->type != GFA_POLYTRI || index < 0 || index >= count) {
        GFAerror(refusal, when);
        drop(values, own);
        return 0;
    }
    // An owned array is adopted by fill_verts without a way to fail, so the drop below frees
    // something only when the array of entries could not be made.
    if (!ensure_array(array, count, what) || !fill_verts(array[index], values, n, own)) {
        drop(values, own);
        return 0;
    }
    if (values) obj->data |= flag;
    return 1;
}
}  // namespace

int GFAadd_polytriangle_colors(GFAobj* obj, float* colors, int64_t index, int64_t n, int own) {
    return fill_entry(obj, obj->polytri.ptcolors, obj->polytri.npolytris, colors, index, n, own,
                      GFA_COLORS, "GFAadd_polytriangle_colors: must add colors %s",
                      "after you add polytriangle vertices", "alloc fails on ptri vc list");
}

int GFAadd_polytriangle_ccolors(GFAobj* obj, float* colors, int64_t index, int64_t n, int own) {
    return fill_entry(obj, obj->polytri.ptcell_colors, obj->polytri.npolytris, colors, index, n,
                      own, GFA_CELL_COLORS, "GFAadd_polytriangle_ccolors: must add cell colors %s",
                      "after you add polytriangle vertices", "alloc fails on ptri cc list");
}

int GFAadd_polyline_colors(GFAobj* obj, float* colors, int64_t index, int64_t n, int own) {
    return fill_entry(obj, obj->polytri.plcolors, obj->polytri.npolylines, colors, index, n, own,
                      GFA_COLORS, "GFAadd_polyline_colors: must add colors %s",
                      "after you add polyline vertices", "alloc fails on pl vc list");
}

// Copies one vertex out of an object. For a polytriangle, index picks the strip or line and -1
// stands for the disjoint lines; for other types index is ignored because there is one vertex
// list.
int GFAget_obj_vertex(const GFAobj* obj, int64_t index, int64_t vertex, float* point,
                      int32_t flags) {
    if (!obj || !point) return 0;
    const GFAvert_list* l = nullptr;
    if (obj->type == GFA_POLYTRI) {
        const GFApolytri& t = obj->polytri;
        if (index == -1) {
            // Polylines are searched when the flag asks for them, and also when the object has no
            // strips at all, so a lines-only object can be read without the flag.
            l = &t.dlverts;
        } else if ((flags & GFA_VERTEX_FROM_POLYLINE) || t.npolytris == 0) {
            if (index < 0 || index >= t.npolylines || !t.plverts) {
                GFAerror("GFAget_obj_vertex: not enough polyline strips");
                return 0;
            }
            l = &t.plverts[index];
        } else {
            if (index < 0 || index >= t.npolytris || !t.ptverts) {
                GFAerror("GFAget_obj_vertex: not enough polytri strips");
                return 0;
            }
            l = &t.ptverts[index];
        }
    } else {
        // The cast is needed because vertex_list is shared with the adders and takes a mutable
        // object; the list is only read here.
        l = vertex_list(const_cast<GFAobj*>(obj));
    }
    // One test serves all the branches above and also catches types without a vertex list. It
    // guarantees that the three floats read below, 12 to 14 for vertex 4, lie within the stored
    // vertices.
    if (!l || vertex < 0 || vertex >= l->n || !l->verts) {
        GFAerror("GFAget_obj_vertex: not enough vertices in object");
        return 0;
    }
    std::memcpy(point, l->verts + 3 * vertex, 3 * sizeof(float));
    return 1;
}

namespace {
int strip_uvs(GFAobj* obj, float* uvs, int64_t index, int64_t n, int width, int own) {
    GFApolytri& t = obj->polytri;
    // An empty request succeeds even for a bad index or a wrong type, as the return value looks
    // only at n. Any other mismatch gives 0.
    if (obj->type != GFA_POLYTRI || n == 0 || index < 0 || index >= t.npolytris) {
        drop(uvs, own);
        return n == 0 ? 1 : 0;
    }
    if (!ensure_array(t.ptuvs, t.npolytris, "alloc fails on ptri v list")) {
        drop(uvs, own);
        return 0;
    }
    // As in the flat texture lists, the entry counts floats: 10 vertices with u-v-w store 30.
    // Calling again for the same strip replaces its coordinates, with either width.
    if (!fill_scalars(t.ptuvs[index], uvs, width * n, own)) return 0;
    if (uvs) obj->data |= width == 2 ? GFA_UVS : GFA_UVWS;
    return 1;
}
}  // namespace

int GFAadd_polytriangle_uvs(GFAobj* obj, float* uvs, int64_t index, int64_t n, int own) {
    return strip_uvs(obj, uvs, index, n, 2, own);
}

int GFAadd_polytriangle_uvws(GFAobj* obj, float* uvws, int64_t index, int64_t n, int own) {
    return strip_uvs(obj, uvws, index, n, 3, own);
}

int GFAadd_polytriangle_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t index, int64_t n,
                                    int32_t valtype, int64_t valsize, int own) {
    GFApolytri& t = obj->polytri;
    if (obj->type != GFA_POLYTRI || index < 0 || index >= t.npolytris) {
        GFAerror("GFAadd_polytriangle_vertex_data: must add vertex data %s",
                 "after you add polytriangles");
        drop(bytes, own);
        return 0;
    }
    // If the array cannot be made the bytes were never passed on, and fill_vals refuses a negative
    // size before taking them. In both cases an owned block is still this function's to drop.
    if (!ensure_array(t.ptvdata, t.npolytris, "alloc fails on ptri vdata") ||
        !fill_vals(t.ptvdata[index], bytes, n, valtype, valsize, own)) {
        drop(bytes, own);
        return 0;
    }
    if (bytes) obj->data |= GFA_VERTEX_DATA;
    return 1;
}

int GFAadd_polytriangle_vertex_trans(GFAobj* obj, float* values, int64_t index, int64_t n,
                                     int own) {
    GFApolytri& t = obj->polytri;
    if (obj->type != GFA_POLYTRI || index < 0 || index >= t.npolytris) {
        GFAerror("GFAadd_polytriangle_vertex_trans: must add vertex data %s",
                 "after you add polytriangles");
        drop(values, own);
        return 0;
    }
    if (!ensure_array(t.ptvtrans, t.npolytris, "alloc fails on ptrivtrans") ||
        !fill_scalars(t.ptvtrans[index], values, n, own)) {
        drop(values, own);
        return 0;
    }
    if (values) obj->data |= GFA_VERTEX_TRANS;
    return 1;
}

int GFAadd_polytriangle_prim_data(GFAobj* obj, int32_t* values, int64_t index, int64_t n,
                                  int own) {
    GFApolytri& t = obj->polytri;
    if (obj->type != GFA_POLYTRI || index < 0 || index >= t.npolytris) {
        drop(values, own);
        return 0;
    }
    if (!ensure_array(t.ptpdata, t.npolytris, "alloc fails on ptri pdata") ||
        !fill_ints(t.ptpdata[index], values, n, own)) {
        drop(values, own);
        return 0;
    }
    if (values) obj->data |= GFA_PRIM_DATA;
    return 1;
}

int GFAadd_polyline_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t index, int64_t n,
                                int32_t valtype, int64_t valsize, int own) {
    // Polyline data is indexed by polyline, independently of the strips, so index 0 here and index
    // 0 in the strip functions name different primitives. The GFA_VERTEX_DATA bit is shared by
    // both, so later strips and lines get an empty data entry until theirs is filled.
    GFApolytri& t = obj->polytri;
    if (obj->type != GFA_POLYTRI || index < 0 || index >= t.npolylines) {
        drop(bytes, own);
        return 0;
    }
    if (!ensure_array(t.plvdata, t.npolylines, "alloc fails on pline vdata") ||
        !fill_vals(t.plvdata[index], bytes, n, valtype, valsize, own)) {
        drop(bytes, own);
        return 0;
    }
    if (bytes) obj->data |= GFA_VERTEX_DATA;
    return 1;
}

int GFAadd_polyline_prim_data(GFAobj* obj, int32_t* values, int64_t index, int64_t n, int own) {
    GFApolytri& t = obj->polytri;
    if (obj->type != GFA_POLYTRI || index < 0 || index >= t.npolylines) {
        drop(values, own);
        return 0;
    }
    if (!ensure_array(t.plpdata, t.npolylines, "alloc fails on pline pdata") ||
        !fill_ints(t.plpdata[index], values, n, own)) {
        drop(values, own);
        return 0;
    }
    if (values) obj->data |= GFA_PRIM_DATA;
    return 1;
}

int GFAadd_disjoint_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t n, int32_t valtype,
                                int64_t valsize, int own) {
    if (obj->type != GFA_POLYTRI || n <= 0) {
        drop(bytes, own);
        return n == 0 ? 1 : 0;
    }
    // Disjoint lines have a single list for the whole object, so this appends where the strip and
    // polyline versions replace. The value type and size must match those of earlier calls.
    if (!GFAadd_to_valist(&obj->polytri.dlvdata, bytes, n, valtype, valsize, n < 3 ? 100 : n, own))
        return 0;
    if (bytes) obj->data |= GFA_VERTEX_DATA;
    return 1;
}

int GFAadd_disjoint_prim_data(GFAobj* obj, int32_t* values, int64_t n, int own) {
    if (obj->type != GFA_POLYTRI || n <= 0) {
        drop(values, own);
        return n == 0 ? 1 : 0;
    }
    if (!append_ints(obj->polytri.dlpdata, values, n, n < 3 ? 100 : n, own)) return 0;
    if (values) obj->data |= GFA_PRIM_DATA;
    return 1;
}
