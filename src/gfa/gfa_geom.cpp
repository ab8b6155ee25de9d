// Cached geometry records to archive objects and back. Archive objects keep three floats per
// vertex; records of two-dimensional geometry keep two, so coordinates are widened on the way in
// (z = 0) and narrowed again on the way out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gfa/gfa_archive.h"

namespace gfa_geom_out {

// A typed view of the slot's memory, with no copy and no change of ownership. An empty slot gives
// null, which the converters use as the test for an absent list.
float* f(const GDgeom_array& a) {
    return static_cast<float*>(a.data);
}
unsigned char* b(const GDgeom_array& a) {
    return static_cast<unsigned char*>(a.data);
}

// Coordinates as three floats per vertex.
std::vector<float> coords3(const GDgeom* g, int64_t n) {
    std::vector<float> out;
    const float* src = f(g->verts);
    if (!src || n <= 0) return out;
    // Any nspace other than 2 is read as three floats per vertex.
    const int ns = g->nspace == 2 ? 2 : 3;
    out.assign(static_cast<size_t>(3 * n), 0.0f);
    // With nspace 2, the source 1 2 3 4 becomes 1 2 0 3 4 0; the zeros come from the fill above.
    for (int64_t i = 0; i < n; ++i)
        for (int k = 0; k < ns; ++k) out[static_cast<size_t>(3 * i + k)] = src[ns * i + k];
    return out;
}
float* ptr(std::vector<float>& v) {
    // Absent coordinates reach the archive calls as a null pointer, whatever data() would give for
    // an empty vector.
    return v.empty() ? nullptr : v.data();
}
int64_t dim_product(const int64_t* dims, int count) {
    int64_t n = 1;
    // A dimension of zero or less counts as 1, so 64, 32, 0 gives 2048 rather than 0.
    for (int i = 0; i < count; ++i) n *= dims[i] > 0 ? dims[i] : 1;
    return n;
}

// Points are stored in a sphere object without radii; their absence is what makes kind_of read
// them back as points.
class GFAPoint : public Geom2GFAConverter {
  public:
    int create(const GDgeom* first) override {
        // Clearing the pointer makes set_common create a new object. The old one is not destroyed
        // here, so this must run on a converter that holds none.
        object = nullptr;
        return set_common(first);
    }
    int add(const GDgeom* g) override {
        auto v = coords3(g, g->nverts);
        // Colors are passed as null here and added by a call of their own below.
        if (!GFAadd_vertices_with_data(object, ptr(v), f(g->normals), nullptr, g->nverts, 0))
            return 0;
        if (f(g->colors)) GFAadd_colors(object, f(g->colors), g->nverts, 0);
        return 1;
    }
};

class GFASphere : public GFAPoint {
  public:
    // The vertices must go in first through the point converter; the sphere's own lists follow for
    // the same nverts.
    int add(const GDgeom* g) override {
        if (!GFAPoint::add(g)) return 0;
        if (f(g->radii)) GFAadd_radii(object, f(g->radii), g->nverts, 0);
        if (f(g->cell_colors)) GFAadd_cell_colors(object, f(g->cell_colors), g->nverts, 0);
        if (f(g->alphas)) GFAadd_vertex_trans(object, f(g->alphas), g->nverts, 0);
        return 1;
    }
};

class GFAPolyLine : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        auto v = coords3(g, g->nverts);
        // Read before the line is appended: the old count is the index of the new line, which the
        // vertex data call below needs.
        const int64_t index = object->polytri.npolylines;
        // The flag tells one cell color per segment from one for the whole line. fill_record reads
        // it back from the object's data bits to know how many colors to expect.
        if (!GFAadd_polyline(object, ptr(v), f(g->colors), f(g->cell_colors),
                             g->cell_per_segment == 1 ? GFA_SEGMENT_COLORS : 0, g->nverts, 0))
            return 0;
        if (b(g->data))
            GFAadd_polyline_vertex_data(object, b(g->data), index, g->nverts, g->data_type,
                                        g->data_size, 0);
        return 1;
    }
};

// Segments share one list in the object, so no index is needed, and kind_of gives them back as a
// single record.
class GFADisjointLine : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        auto v = coords3(g, g->nverts);
        if (!GFAadd_disjoint_lines(object, ptr(v), f(g->colors), f(g->cell_colors), g->nverts, 0))
            return 0;
        if (b(g->data))
            GFAadd_disjoint_vertex_data(object, b(g->data), g->nverts, g->data_type, g->data_size,
                                        0);
        return 1;
    }
};

class GFATriStrip : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        auto v = coords3(g, g->nverts);
        // As with polylines, the count before the append is the new strip's index, used by the
        // per-strip lists that follow.
        const int64_t index = object->polytri.npolytris;
        const int64_t n = g->nverts;
        if (!GFAadd_polytriangle(object, ptr(v), f(g->normals), f(g->colors), f(g->cell_colors),
                                 f(g->cell_normals), n, 0))
            return 0;
        if (f(g->uvs)) GFAadd_polytriangle_uvs(object, f(g->uvs), index, n, 0);
        if (f(g->uvws)) GFAadd_polytriangle_uvws(object, f(g->uvws), index, n, 0);
        if (b(g->data))
            GFAadd_polytriangle_vertex_data(object, b(g->data), index, n, g->data_type,
                                            g->data_size, 0);
        if (f(g->alphas)) GFAadd_polytriangle_vertex_trans(object, f(g->alphas), index, n, 0);
        return 1;
    }
};

// Vertices and their per-vertex lists, shared by polygons, triangles and quadrilaterals.
int add_surface_vertices(GFAobj* o, const GDgeom* g) {
    auto v = coords3(g, g->nverts);
    const int64_t n = g->nverts;
    if (!GFAadd_vertices_with_data(o, ptr(v), f(g->normals), nullptr, n, 0)) return 0;
    if (f(g->colors)) GFAadd_colors(o, f(g->colors), n, 0);
    if (f(g->uvs)) GFAadd_uvs(o, f(g->uvs), n, 0);
    if (f(g->uvws)) GFAadd_uvws(o, f(g->uvws), n, 0);
    if (b(g->data)) GFAadd_vertex_data(o, b(g->data), n, g->data_type, g->data_size, 0);
    return 1;
}

// Vertices are taken by the polygons one after another, so the cells hold vertex counts per
// polygon, not indices.
class GFAPolygon : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        if (!add_surface_vertices(object, g)) return 0;
        const auto* counts = static_cast<const int32_t*>(g->nnodes_array.data);
        if (counts && g->ncells > 0) {
            // The record keeps 32-bit counts and the archive call takes 64-bit ones, so they are
            // widened into a temporary.
            std::vector<int64_t> wide(counts, counts + g->ncells);
            GFAadd_polygon_cells(object, wide.data(), g->ncells, 0);
        }
        if (f(g->cell_colors)) GFAadd_cell_colors(object, f(g->cell_colors), g->ncells, 0);
        return 1;
    }
};

class GFAQuad : public Geom2GFAConverter {
  public:
    GFAQuad() = default;
    explicit GFAQuad(int nodes) : nodes_(nodes) {}
    int add(const GDgeom* g) override {
        if (!add_surface_vertices(object, g)) return 0;
        // The length passed is in indices, not cells: 2 quadrilaterals give 8, and 2 triangles
        // through the derived class give 6.
        if (g->conn && g->ncells > 0) GFAadd_polygon_cells(object, g->conn, nodes_ * g->ncells, 0);
        if (f(g->cell_colors)) GFAadd_cell_colors(object, f(g->cell_colors), g->ncells, 0);
        return 1;
    }

  protected:
    // Corners per cell; fill_cells uses the same 3 and 4 to turn the index count back into cells.
    int nodes_ = 4;
};

class GFATriangle : public GFAQuad {
  public:
    GFATriangle() : GFAQuad(3) {}
};

// Two corners.
int add_corners(GFAobj* o, const GDgeom* g) {
    auto v = coords3(g, 2);
    // A record without coordinates is no failure: the image or volume is written without corners.
    return v.empty() ? 1 : GFAadd_vertices(o, v.data(), 2, 0);
}

// The order of preference, argbs then rgbs then data, must equal that of add_pixels. Otherwise the
// kind stored at creation would not describe the bytes added later.
int pixel_kind(const GDgeom* g) {
    return g->argbs.data ? 2 : g->rgbs.data ? 1 : g->data.data ? 3 : 0;
}

int add_pixels(GFAobj* o, const GDgeom* g, int64_t pixels) {
    // Colors are stored as single bytes, so a 10 by 10 image adds 400 values here and 300 in the
    // rgbs case. pixels() checks for the same amounts when reading.
    if (g->argbs.data) return GFAadd_vertex_data(o, b(g->argbs), pixels * 4, DTYPE_BYTE, 1, 0);
    if (g->rgbs.data) return GFAadd_vertex_data(o, b(g->rgbs), pixels * 3, DTYPE_BYTE, 1, 0);
    if (g->data.data) return GFAadd_vertex_data(o, b(g->data), pixels, g->data_type, g->data_size, 0);
    return 1;
}

class GFAVolume : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        if (!add_corners(object, g)) return 0;
        if (b(g->data))
            GFAadd_vertex_data(object, b(g->data), dim_product(g->dims, 3), g->data_type,
                               g->data_size, 0);
        return 1;
    }
};

class GFAImage : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        return add_corners(object, g) && add_pixels(object, g, dim_product(g->dims, 2));
    }
};

class GFAImageTiled : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        // Unlike the plain image, the third dimension multiplies the pixel count here.
        return add_corners(object, g) && add_pixels(object, g, dim_product(g->dims, 3));
    }
};

class GFALabel : public Geom2GFAConverter {
  public:
    int add(const GDgeom* g) override {
        // A label has a single vertex. Its text is handed over without a length.
        auto v = coords3(g, 1);
        return GFAadd_label(object, static_cast<const char*>(g->data.data), ptr(v),
                            g->text_offset, f(g->colors));
    }
};

}  // namespace gfa_geom_out

using namespace gfa_geom_out;

// The converter owns its object. Whoever takes the object over must set the pointer to null before
// the converter goes away.
Geom2GFAConverter::~Geom2GFAConverter() {
    if (object) GFAdestroy_obj(object);
    object = nullptr;
}

int Geom2GFAConverter::create(const GDgeom* first) {
    return set_common(first);
}

// Creates the object by the record's kind when there is none yet, then its common attributes.
int Geom2GFAConverter::set_common(const GDgeom* g) {
    float extent[6];
    // Stays null when the record has no bounds, so that the create calls can tell this from bounds
    // of zero.
    const float* ext = nullptr;
    if (g->has_minmax) {
        for (int k = 0; k < 3; ++k) {
            // The record keeps minima and maxima apart; the archive interleaves them per axis.
            // Minima 0 1 2 and maxima 5 6 7 become 0 5 1 6 2 7.
            extent[2 * k] = g->vert_min[k];
            extent[2 * k + 1] = g->vert_max[k];
        }
        ext = extent;
    }
    // An object that already exists keeps its type and dimensions; the attributes at the end are
    // set again.
    if (!object) {
        const int32_t d0 = static_cast<int32_t>(g->dims[0]), d1 = static_cast<int32_t>(g->dims[1]),
                      d2 = static_cast<int32_t>(g->dims[2]);
        switch (g->type) {
        case GD_PRIM_POINTS:
        case GD_PRIM_SPHERES: object = GFAcreate_obj(GFA_SPHERE, ext); break;
        case GD_PRIM_POLYLINE:
        case GD_PRIM_LINES:
        case GD_PRIM_POLYTRI: object = GFAcreate_obj(GFA_POLYTRI, ext); break;
        case GD_PRIM_IMAGE: object = GFAcreate_image(ext, pixel_kind(g), d0, d1); break;
        case GD_PRIM_TEXT:
            object = GFAcreate_label(ext, g->text_align_horiz, g->text_align_vert, g->text_flags);
            break;
        case GD_PRIM_IMAGE_TILED: {
            // The order is part of the stored format: fill_record takes tile_params 0 to 7 back in
            // the same sequence.
            const int32_t words[8] = {g->tile_start,       g->tile_count,  g->tile_width,
                                      g->tile_height,      g->tile_orientation,
                                      g->tile_border_width, g->tile_mode, g->tile_xform_identity};
            object = GFAcreate_image_tiled(ext, pixel_kind(g), d0, d1, d2, words, g->tile_xform);
            break;
        }
        case GD_PRIM_POLYGONS: object = GFAcreate_obj(GFA_POLYGON, ext); break;
        case GD_PRIM_VOLUME: object = GFAcreate_volume(ext, d0, d1, d2); break;
        case GD_PRIM_TRIS: object = GFAcreate_obj(GFA_TRIANGLE, ext); break;
        case GD_PRIM_QUADS: object = GFAcreate_obj(GFA_QUAD, ext); break;
        default: return 0;
        }
    }
    if (!object) return 0;
    char name[sizeof g->name];
    // The copy is forced to end in a null byte, since a name that fills the record's array may
    // have none.
    std::memcpy(name, g->name, sizeof name);
    name[sizeof name - 1] = '\0';
    GFAset_obj_name(object, name);
    GFAset_obj_has_surface(object, g->has_surface);
    GFAset_obj_has_lines(object, g->has_lines);
    // Vertices are stored with three floats in either case, so this is what lets the reader narrow
    // them to two again.
    GFAset_obj_nspace(object, g->nspace == 2 ? 2 : 3);
    return 1;
}

// The first record chooses the class and sets up the object, but its geometry is not added: add
// must be called for it as for the others. The caller owns the result. Null comes back for a null
// record, an unknown type or a failed create.
Geom2GFAConverter* GFAnew_converter(const GDgeom* first) {
    Geom2GFAConverter* c = nullptr;
    switch (first ? first->type : -1) {
    case GD_PRIM_POINTS: c = new GFAPoint; break;
    case GD_PRIM_POLYLINE: c = new GFAPolyLine; break;
    case GD_PRIM_LINES: c = new GFADisjointLine; break;
    case GD_PRIM_POLYTRI: c = new GFATriStrip; break;
    case GD_PRIM_SPHERES: c = new GFASphere; break;
    case GD_PRIM_IMAGE: c = new GFAImage; break;
    case GD_PRIM_TEXT: c = new GFALabel; break;
    case GD_PRIM_IMAGE_TILED: c = new GFAImageTiled; break;
    case GD_PRIM_POLYGONS: c = new GFAPolygon; break;
    case GD_PRIM_VOLUME: c = new GFAVolume; break;
    case GD_PRIM_TRIS: c = new GFATriangle; break;
    case GD_PRIM_QUADS: c = new GFAQuad; break;
    default:
        ERRverror("GFAFileWrite", ERR_ERROR, "Invalid geom cache type %d", first ? first->type : -1);
        return nullptr;
    }
    if (!c->create(first)) {
        // Deleting the converter through the base also destroys an object it may already hold.
        delete c;
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------------------------------------
// Archive objects into record sets.

namespace gfa_geom_in {

// Copies archive lists into record slots and hides where the memory comes from. Lists that are
// missing or too short leave their slot as it was, so the records must be zeroed beforehand.
class Filler {
  public:
    Filler(GDcache* block, bool heap) : block_(block), heap_(heap) {}
    // Once set it stays set. The fill functions can go on after a failed allocation, and
    // GFAobj_to_geom tests it once at the end.
    bool failed = false;

    // The heap argument is independent of the member heap_, because some arrays have a fixed
    // owner. Zero bytes give null without counting as a failure.
    void* alloc(size_t bytes, bool heap) {
        if (bytes == 0) return nullptr;
        void* p = heap ? std::malloc(bytes) : GDcache_alloc_mem(block_, bytes);
        if (!p) failed = true;
        return p;
    }
    // A copy of bytes into the slot, owned as the conversion says.
    void copy(GDgeom_array& slot, const void* src, int64_t bytes, bool force_cache = false) {
        if (!src || bytes <= 0) return;
        const bool heap = heap_ && !force_cache;
        void* p = alloc(static_cast<size_t>(bytes), heap);
        if (!p) return;
        std::memcpy(p, src, static_cast<size_t>(bytes));
        slot.data = p;
        slot.base = nullptr;
        // The owner must name the allocator that supplied the memory, because it is the record's
        // one trace of how the memory has to be given back.
        slot.owner = heap ? GD_OWNER_HEAP : GD_OWNER_CACHE;
    }
    // Lists shorter than the geometry needs are left out: a renderer reads as many elements
    // as the record's counts say, whatever the archive held.
    void vec3(GDgeom_array& slot, const GFAvert_list& l, int64_t need) {
        // 12 is three floats of 4 bytes. A list longer than needed is copied whole.
        if (l.n >= need) copy(slot, l.verts, 12 * l.n);
    }
    void scalars(GDgeom_array& slot, const GFAscalar_list& l, int64_t need) {
        if (l.n >= need) copy(slot, l.vals, 4 * l.n);
    }
    void values(GDgeom* g, const GFAval_list& l, int64_t need) {
        // Type and size are set together with data and only for values of 1 to 8 bytes, so a
        // rejected list leaves no description without its values.
        if (l.n <= 0 || !l.vals || l.n < need || l.valsize <= 0 || l.valsize > 8) return;
        g->data_type = l.valtype;
        g->data_size = static_cast<int32_t>(l.valsize);
        copy(g->data, l.vals, l.n * l.valsize);
    }
    // Coordinates in the record's own width.
    void coords(GDgeom* g, const GFAvert_list& l, int64_t first = 0, int64_t count = -1) {
        // A negative count means everything from first to the end of the list.
        if (count < 0) count = l.n - first;
        // A range that reaches past the list is dropped whole, not shortened.
        if (count <= 0 || !l.verts || first + count > l.n) return;
        const int ns = g->nspace == 2 ? 2 : 3;
        const float* src = l.verts + 3 * first;
        if (ns == 3) {
            copy(g->verts, src, 12 * count);
            return;
        }
        // The reverse of coords3: 1 2 0 3 4 0 becomes 1 2 3 4, which is 8 bytes per vertex. The
        // temporary can go afterwards because copy makes the record's own version.
        std::vector<float> narrow(static_cast<size_t>(2 * count));
        for (int64_t i = 0; i < count; ++i) {
            narrow[static_cast<size_t>(2 * i)] = src[3 * i];
            narrow[static_cast<size_t>(2 * i + 1)] = src[3 * i + 1];
        }
        copy(g->verts, narrow.data(), 8 * count);
    }

  private:
    GDcache* block_;
    bool heap_;
};

// Gives the record type for an object and the number of records it splits into. -1 marks a type
// that has no record form.
int kind_of(const GFAobj* o, int64_t* records) {
    *records = 1;
    switch (o->type) {
    case GFA_POLYTRI:
        // One record set has one type, so the order matters: strips come before polylines, and
        // separate lines are the answer when neither is there.
        if (o->polytri.npolytris > 0) {
            *records = o->polytri.npolytris;
            return GD_PRIM_POLYTRI;
        }
        if (o->polytri.npolylines > 0) {
            *records = o->polytri.npolylines;
            return GD_PRIM_POLYLINE;
        }
        return GD_PRIM_LINES;
    case GFA_SPHERE:
        // The archive type is the same for both, so the presence of radii decides.
        return o->sphere.radii.n > 0 && o->sphere.radii.vals ? GD_PRIM_SPHERES : GD_PRIM_POINTS;
    case GFA_LABEL:
        // A label is drawn at its vertex: labels without one are left out.
        *records = std::min(o->label.labels.n, o->label.verts.n);
        return GD_PRIM_TEXT;
    case GFA_VOLUME: return GD_PRIM_VOLUME;
    case GFA_IMAGE: return GD_PRIM_IMAGE;
    case GFA_POLYGON: return GD_PRIM_POLYGONS;
    case GFA_QUAD: return GD_PRIM_QUADS;
    case GFA_TRIANGLE: return GD_PRIM_TRIS;
    case GFA_IMAGE_TILED: return GD_PRIM_IMAGE_TILED;
    default: return -1;
    }
}

int64_t dims_count(const int32_t* dims, int count) {
    int64_t n = 1;
    for (int i = 0; i < count; ++i) {
        if (dims[i] < 0) return 0;
        // A zero in the third place is skipped, while a zero in the first two makes the count 0:
        // 64, 32, 0 gives 2048 and 64, 0, 8 gives 0.
        if (i < 2 || dims[i] > 0) n *= dims[i];
    }
    return n;
}

// The two corners of an image or a volume.
void corners(Filler& m, GDgeom* g, const GFAvert_list& l) {
    // With fewer than two vertices the record gets no coordinates.
    if (l.n >= 2) m.coords(g, l, 0, 2);
}

// Pixels of an image by their kind, when the archive holds all of them.
void pixels(Filler& m, GDgeom* g, int kind, const GFAval_list& l) {
    // nverts holds the pixel count at this point, so the caller must set it from the dimensions
    // first.
    const int64_t n = g->nverts;
    // kind + 2 is the number of bytes per pixel: 3 for kind 1 and 4 for kind 2. An image of 100
    // pixels thus needs 300 or 400 bytes.
    if ((kind == 1 || kind == 2) && l.valsize == 1 && l.vals && l.n >= n * (kind + 2))
        m.copy(kind == 2 ? g->argbs : g->rgbs, l.vals, l.n);
    if (kind == 3) m.values(g, l, n);
}

template <typename L>
const L* at(const L* lists, int64_t count, int64_t k) {
    // Covers both a missing array and an index past the count, so that the callers test one
    // pointer.
    return lists && k < count ? &lists[k] : nullptr;
}

// Fills record k, whose type and nspace must already be set because coords and the switch depend
// on them. Each case sets nverts before copying the other lists, as it is the length they are
// measured against.
void fill_record(Filler& m, GDgeom* g, const GFAobj* o, int64_t k) {
    switch (g->type) {
    case GD_PRIM_POLYTRI: {
        const GFApolytri& p = o->polytri;
        const int64_t n = p.npolytris;
        const GFAvert_list* v = at(p.ptverts, n, k);
        g->nverts = v ? v->n : 0;
        if (v) m.coords(g, *v);
        // A strip of 5 vertices has 3 triangles, and one with fewer than 3 vertices has none.
        const int64_t nv = g->nverts, nc = nv > 2 ? nv - 2 : 0;
        if (auto* l = at(p.ptcolors, n, k)) m.vec3(g->colors, *l, nv);
        if (auto* l = at(p.ptnormals, n, k)) m.vec3(g->normals, *l, nv);
        if (auto* l = at(p.ptcell_colors, n, k)) m.vec3(g->cell_colors, *l, nc);
        if (auto* l = at(p.ptcell_normals, n, k)) m.vec3(g->cell_normals, *l, nc);
        if (auto* l = at(p.ptvdata, n, k)) m.values(g, *l, nv);
        if (auto* l = at(p.ptvtrans, n, k)) m.scalars(g->alphas, *l, nv);
        if (auto* l = at(p.ptuvs, n, k)) {
            // The length alone tells the two kinds apart: for 4 vertices, 8 values are uvs and 12
            // are uvws. Other lengths are left out.
            if (l->n == 2 * nv) m.scalars(g->uvs, *l, 2 * nv);
            else if (l->n == 3 * nv) m.scalars(g->uvws, *l, 3 * nv);
        }
        break;
    }
    case GD_PRIM_POLYLINE: {
        const GFApolytri& p = o->polytri;
        const int64_t n = p.npolylines;
        const GFAvert_list* v = at(p.plverts, n, k);
        g->nverts = v ? v->n : 0;
        if (v) m.coords(g, *v);
        const int64_t nv = g->nverts;
        if (auto* l = at(p.plcolors, n, k)) m.vec3(g->colors, *l, nv);
        g->cell_per_segment = (o->data & GFA_SEGMENT_COLORS) ? 1 : 0;
        // A line of 5 vertices needs 4 colors when they are per segment, otherwise one for the
        // whole line.
        const int64_t nc = g->cell_per_segment ? nv - 1 : 1;
        if (auto* l = at(p.plcell_colors, n, k)) m.vec3(g->cell_colors, *l, nc);
        if (auto* l = at(p.plvdata, n, k)) m.values(g, *l, nv);
        break;
    }
    case GD_PRIM_LINES: {
        const GFApolytri& p = o->polytri;
        g->nverts = p.dlverts.n;
        m.coords(g, p.dlverts);
        m.vec3(g->colors, p.dlcolors, g->nverts);
        // Two vertices make a segment, hence half as many cell colors.
        m.vec3(g->cell_colors, p.dlcell_colors, g->nverts / 2);
        m.values(g, p.dlvdata, g->nverts);
        break;
    }
    case GD_PRIM_SPHERES:
    case GD_PRIM_POINTS: {
        const GFAsphere& s = o->sphere;
        g->nverts = s.verts.n;
        m.coords(g, s.verts);
        m.vec3(g->colors, s.colors, g->nverts);
        m.vec3(g->normals, s.normals, g->nverts);
        m.vec3(g->cell_colors, s.cell_colors, g->nverts);
        if (g->type == GD_PRIM_SPHERES) {
            m.scalars(g->radii, s.radii, g->nverts);
            m.scalars(g->alphas, s.vtrans, g->nverts);
        }
        break;
    }
    case GD_PRIM_TEXT: {
        const GFAlabel& l = o->label;
        g->text_align_horiz = l.halign;
        g->text_align_vert = l.valign;
        g->text_flags = l.text_flags;
        // A null label becomes an empty text, so the record still gets a terminated string of one
        // byte.
        const char* text = l.labels.labels[k] ? l.labels.labels[k] : "";
        // The length includes the terminating null. The label's copies pass true and therefore lie
        // in the cache block even when the conversion asked for the heap.
        m.copy(g->data, text, static_cast<int64_t>(std::strlen(text)) + 1, true);
        g->data_type = DTYPE_CHAR;
        g->data_size = 1;
        g->nverts = 1;
        if (k < l.verts.n) {
            const int ns = g->nspace == 2 ? 2 : 3;
            // The archive always steps three floats per vertex; a two-dimensional record takes
            // just the first two of them.
            m.copy(g->verts, l.verts.verts + 3 * k, 4 * ns, true);
        }
        if ((o->data & GFA_COLORS) && k < l.colors.n)
            m.copy(g->colors, l.colors.verts + 3 * k, 12, true);
        // The offset lives inside the record itself, so nothing is allocated; without one it keeps
        // the zeros of the cleared record.
        if (k < l.offsets.n) std::memcpy(g->text_offset, l.offsets.verts + 3 * k, 12);
        break;
    }
    case GD_PRIM_VOLUME: {
        const GFAvolume& v = o->volume;
        for (int i = 0; i < 3; ++i) g->dims[i] = v.dims[i];
        // The corners give two vertices, but nverts counts the grid points, because the values are
        // measured against it.
        g->nverts = dims_count(v.dims, 3);
        corners(m, g, v.verts);
        m.values(g, v.vdata, g->nverts);
        break;
    }
    case GD_PRIM_IMAGE: {
        const GFAimage& im = o->image;
        g->dims[0] = im.dims[0];
        g->dims[1] = im.dims[1];
        g->dims[2] = 0;
        g->nverts = dims_count(im.dims, 2);
        corners(m, g, im.verts);
        pixels(m, g, im.pixel_kind, im.vdata);
        break;
    }
    case GD_PRIM_IMAGE_TILED: {
        const GFAimage_tiled& im = o->image_tiled;
        for (int i = 0; i < 3; ++i) g->dims[i] = im.dims[i];
        // Same order as the words array in set_common.
        g->tile_start = im.tile_params[0];
        g->tile_count = im.tile_params[1];
        g->tile_width = im.tile_params[2];
        g->tile_height = im.tile_params[3];
        g->tile_orientation = im.tile_params[4];
        g->tile_border_width = im.tile_params[5];
        g->tile_mode = im.tile_params[6];
        g->tile_xform_identity = im.tile_params[7];
        std::memcpy(g->tile_xform, im.tile_matrix, sizeof g->tile_xform);
        g->nverts = dims_count(im.dims, 3);
        corners(m, g, im.verts);
        pixels(m, g, im.pixel_kind, im.vdata);
        break;
    }
    case GD_PRIM_POLYGONS: {
        const GFApolygon& p = o->polygon;
        g->nverts = p.verts.n;
        m.coords(g, p.verts);
        m.vec3(g->colors, p.colors, g->nverts);
        m.vec3(g->normals, p.normals, g->nverts);
        m.values(g, p.vdata, g->nverts);
        // Polygons take their vertices one after another: counts that run past the vertices
        // leave the record without polygons.
        int64_t used = 0;
        bool fits = p.cells.vals != nullptr;
        for (int64_t i = 0; fits && i < p.cells.n; ++i) {
            const int64_t c = p.cells.vals[i];
            // The limit of INT32_MAX is needed since the counts are narrowed to 32 bits below. The
            // running sum decides the rest: with 7 vertices, counts 3 and 4 fit, while 3 and 5
            // reach 8 and clear the whole list. Stopping at the first misfit also keeps the sum
            // small.
            fits = c >= 0 && c <= INT32_MAX && (used += c) <= g->nverts;
        }
        g->ncells = fits ? p.cells.n : 0;
        if (g->ncells > 0) m.vec3(g->cell_colors, p.cell_colors, g->ncells);
        if (g->ncells > 0) {
            // This array comes from the heap whatever the conversion asked for, and the slot's
            // owner below says so.
            auto* counts = static_cast<int32_t*>(m.alloc(4 * static_cast<size_t>(p.cells.n), true));
            if (counts) {
                for (int64_t i = 0; i < p.cells.n; ++i)
                    counts[i] = static_cast<int32_t>(p.cells.vals[i]);
                g->nnodes_array = {counts, nullptr, GD_OWNER_HEAP};
            }
        }
        break;
    }
    default: break;
    }
}

// Triangles and quadrilaterals: the connectivity as whole cells.
void fill_cells(Filler& m, GDgeom* g, const GFAobj* o, bool heap) {
    const GFApolygon& p = o->polygon;
    const int nodes = g->type == GD_PRIM_TRIS ? 3 : 4;
    // Triangle and quadrilateral objects keep their lists in the polygon part, with vertex indices
    // in cells.
    g->nverts = p.verts.n;
    m.coords(g, p.verts);
    m.vec3(g->colors, p.colors, g->nverts);
    m.vec3(g->normals, p.normals, g->nverts);
    m.values(g, p.vdata, g->nverts);
    // Indices left over after the last whole cell are dropped: 7 indices make 2 triangles.
    g->ncells = p.cells.vals ? p.cells.n / nodes : 0;
    // A cell naming a vertex the record does not have would be drawn from outside its arrays.
    for (int64_t i = 0; i < g->ncells * nodes; ++i)
        if (p.cells.vals[i] < 0 || p.cells.vals[i] >= g->nverts) g->ncells = 0;
    // Setting ncells to 0 also ended the loop above. Such a record keeps its vertices but gets
    // neither cell colors nor connectivity.
    if (g->ncells > 0) m.vec3(g->cell_colors, p.cell_colors, g->ncells);
    if (g->ncells > 0) {
        const size_t bytes = sizeof(int64_t) * static_cast<size_t>(g->ncells * nodes);
        auto* conn = static_cast<int64_t*>(m.alloc(bytes, heap));
        if (conn) {
            std::memcpy(conn, p.cells.vals, bytes);
            g->conn = conn;
            // Set along with conn, so a failed allocation leaves both at their cleared values.
            g->conn_owner = heap ? GD_OWNER_HEAP : GD_OWNER_CACHE;
        }
    }
}

}  // namespace gfa_geom_in

using namespace gfa_geom_in;

// Returns an array of records, each carrying the array's length in ngeoms. On failure the result
// is null and *why points to a constant text; on success *why is null.
GDgeom* GFAobj_to_geom(const GFAobj* obj, GDcache* block, bool heap, const char** why) {
    *why = nullptr;
    if (!obj || !block) {
        *why = "failed to read GFAObj";
        return nullptr;
    }
    if (obj->type < 1 || obj->type > 11) {
        *why = "unknown GFAObj type";
        return nullptr;
    }
    int64_t records = 1;
    const int kind = kind_of(obj, &records);
    if (kind < 0) {
        *why = "unexpected GFAobj type";
        return nullptr;
    }
    // Reached for example by a label object that has texts but no vertices.
    if (records <= 0) {
        *why = "GFAobj without records";
        return nullptr;
    }
    // Guards the multiplication below, which could otherwise wrap round to a small size and leave
    // the loop writing past the block.
    if (static_cast<uint64_t>(records) > SIZE_MAX / sizeof(GDgeom)) {
        *why = "cannot alloc GFA data";
        return nullptr;
    }
    const size_t bytes = sizeof(GDgeom) * static_cast<size_t>(records);
    // The record array itself is taken from the cache block in either mode; heap affects the
    // arrays the records point to.
    auto* set = static_cast<GDgeom*>(GDcache_alloc_mem(block, bytes));
    if (!set) {
        *why = "cannot alloc GFA data";
        return nullptr;
    }
    // The fill functions skip what the archive lacks, so the slots must start out null. The
    // release after a failure relies on this as well.
    std::memset(set, 0, bytes);
    Filler m(block, heap);
    for (int64_t k = 0; k < records; ++k) {
        GDgeom* g = &set[k];
        if (obj->name) {
            std::strncpy(g->name, obj->name, sizeof g->name - 1);
            g->name[sizeof g->name - 1] = '\0';
        }
        // Type and nspace must be in place before the fill calls, which read both.
        g->type = kind;
        g->ngeoms = records;
        g->nspace = obj->nspace == 2 ? 2 : 3;
        g->has_surface = obj->has_surface;
        g->has_lines = obj->has_lines;
        if (obj->has_extent) {
            g->has_minmax = 1;
            for (int i = 0; i < 3; ++i) {
                // Undoes the interleaving of set_common: even entries are minima and odd ones
                // maxima.
                g->vert_min[i] = obj->extent[2 * i];
                g->vert_max[i] = obj->extent[2 * i + 1];
            }
        }
        if (kind == GD_PRIM_TRIS || kind == GD_PRIM_QUADS)
            fill_cells(m, g, obj, heap);
        else
            fill_record(m, g, obj, k);
    }
    if (m.failed) {
        // Some arrays may have been filled before the failure, so the set is released as a whole.
        GDgeom_release(set);
        *why = "cannot alloc GFA data";
        return nullptr;
    }
    return set;
}
