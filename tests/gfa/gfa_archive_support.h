// Geometry records of every primitive kind with their arrays, the comparison of two record sets,
// and the capture side of an archive: writing a view's flipbooks through the scene writer in
// the order capture calls it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_archive.h"

namespace gfa_archive_support {

using Alloc = std::function<void*(size_t)>;

// A record of the kind with n vertices: coordinates, and the arrays that kind carries, each
// with values that differ from element to element.
struct RecordCase {
    // Becomes the record's name in fill_record, and so also the trace shown when a comparison
    // fails.
    const char* label;
    int kind;
    // The points in the coordinate array. For images and volumes these are two corners, and
    // fill_record then sets the record's own nverts to the number of pixels or samples.
    int64_t nverts;
    int nspace = 3;
};

// Allocates n elements and fills them with start, start + 1 and so on, so a shifted or shortened
// copy differs at once. For bytes the largest array used here, 36 elements from 1, ends at 36 and
// does not wrap round.
template <typename T>
T* filled(const Alloc& alloc, int64_t n, float start) {
    auto* p = static_cast<T*>(alloc(sizeof(T) * static_cast<size_t>(n)));
    for (int64_t i = 0; i < n; ++i) p[i] = static_cast<T>(start + static_cast<float>(i));
    return p;
}

// Points the array at memory of a cache block and marks it as the block's, so it is not released
// on its own.
inline void set(GDgeom_array& a, void* p) {
    a = {p, nullptr, GD_OWNER_CACHE};
}

// Fills the common part first and then what the kind adds. The memory behind the arrays comes from
// alloc and has to outlive the record. An unknown kind keeps coordinates and nothing more.
inline void fill_record(GDgeom* g, const RecordCase& c, const Alloc& alloc) {
    // Arrays that the kind does not carry stay null, which the comparison relies on to find an
    // array that appeared or got lost.
    std::memset(g, 0, sizeof *g);
    std::snprintf(g->name, sizeof g->name, "%s", c.label);
    g->type = c.kind;
    g->ngeoms = 1;
    g->nspace = c.nspace;
    g->nverts = c.nverts;
    const int64_t n = c.nverts;
    set(g->verts, filled<float>(alloc, n * c.nspace, 0.5f));
    // The bounds are invented, -1, -2, -3 and 1, 2, 3, and do not fit the coordinates, which start
    // at 0.5. Equal bounds afterwards show that they were carried over and not worked out again.
    g->has_minmax = 1;
    for (int k = 0; k < 3; ++k) {
        g->vert_min[k] = -1.0f - k;
        g->vert_max[k] = 1.0f + k;
    }
    g->has_surface = 1;
    switch (c.kind) {
    case GD_PRIM_POINTS:
        set(g->colors, filled<float>(alloc, 3 * n, 0.1f));
        break;
    case GD_PRIM_SPHERES:
        set(g->colors, filled<float>(alloc, 3 * n, 0.1f));
        set(g->radii, filled<float>(alloc, n, 2.0f));
        break;
    case GD_PRIM_POLYLINE:
        set(g->colors, filled<float>(alloc, 3 * n, 0.1f));
        set(g->cell_colors, filled<float>(alloc, 3 * (n - 1), 0.2f));
        // A polyline of n points has n - 1 segments, and the flag says that the cell colours go by
        // segment: five points take four colours, 12 floats.
        g->cell_per_segment = 1;
        set(g->data, filled<float>(alloc, n, 7.0f));
        g->data_type = DTYPE_FLOAT;
        g->data_size = 4;
        g->has_lines = 1;
        break;
    case GD_PRIM_LINES:
        set(g->colors, filled<float>(alloc, 3 * n, 0.1f));
        break;
    case GD_PRIM_POLYTRI:
        set(g->normals, filled<float>(alloc, 3 * n, 0.3f));
        set(g->colors, filled<float>(alloc, 3 * n, 0.1f));
        set(g->uvs, filled<float>(alloc, 2 * n, 0.0f));
        break;
    case GD_PRIM_TRIS:
    case GD_PRIM_QUADS: {
        const int nodes = c.kind == GD_PRIM_TRIS ? 3 : 4;
        g->ncells = 2;
        auto* conn = static_cast<int64_t*>(alloc(sizeof(int64_t) * 2 * nodes));
        // Steps through the vertices by three and stays within 0 to n - 1: with n = 5 the two
        // triangles are 0,3,1 and 4,2,0. A number of n or more would make the conversion drop the
        // cells.
        for (int i = 0; i < 2 * nodes; ++i) conn[i] = (i * 3) % n;
        g->conn = conn;
        // The connectivity is a bare pointer and not a GDgeom_array, so its owner is kept in a
        // field of its own.
        g->conn_owner = GD_OWNER_CACHE;
        set(g->normals, filled<float>(alloc, 3 * n, 0.3f));
        set(g->cell_colors, filled<float>(alloc, 6, 0.2f));
        break;
    }
    case GD_PRIM_POLYGONS: {
        g->ncells = 2;
        auto* counts = static_cast<int32_t*>(alloc(8));
        counts[0] = 3;
        // The two counts must add up to n, since polygons that want more vertices than there are
        // get dropped: for n = 7 they are 3 and 4.
        counts[1] = static_cast<int32_t>(n - 3);
        set(g->nnodes_array, counts);
        set(g->colors, filled<float>(alloc, 3 * n, 0.1f));
        break;
    }
    case GD_PRIM_TEXT: {
        const char text[] = "a \"quoted\" label";
        auto* t = static_cast<char*>(alloc(sizeof text));
        // The size takes in the closing zero byte, which the string comparison needs. The
        // quotation marks inside the label check that the text is carried as it stands.
        std::memcpy(t, text, sizeof text);
        set(g->data, t);
        g->data_type = DTYPE_CHAR;
        g->data_size = 1;
        g->text_align_horiz = 1;
        g->text_align_vert = 2;
        g->text_flags = 4;
        g->text_offset[0] = 0.25f;
        set(g->colors, filled<float>(alloc, 3, 0.5f));
        break;
    }
    case GD_PRIM_IMAGE:
        g->dims[0] = 3;
        g->dims[1] = 2;
        // Set after the two corners were stored: from here on nverts counts 3 x 2 = 6 pixels of
        // four bytes each.
        g->nverts = 6;
        set(g->argbs, filled<unsigned char>(alloc, 4 * 6, 1.0f));
        break;
    case GD_PRIM_IMAGE_TILED:
        g->dims[0] = 2;
        g->dims[1] = 2;
        g->dims[2] = 3;
        // Three tiles of 2 x 2 pixels make 12, with three bytes for each pixel.
        g->nverts = 12;
        g->tile_count = 3;
        g->tile_width = 2;
        g->tile_xform[5] = 1.0f;
        set(g->rgbs, filled<unsigned char>(alloc, 3 * 12, 1.0f));
        break;
    case GD_PRIM_VOLUME:
        g->dims[0] = 2;
        g->dims[1] = 3;
        g->dims[2] = 2;
        // One float for each of the 2 x 3 x 2 = 12 samples.
        g->nverts = 12;
        set(g->data, filled<float>(alloc, 12, 1.0f));
        g->data_type = DTYPE_FLOAT;
        g->data_size = 4;
        break;
    default: break;
    }
}

// The bytes a renderer reads of an array, by the record's counts.
inline void expect_same_array(const char* what, const void* a, const void* b, int64_t bytes) {
    // An array present on one side and missing on the other ends this helper; the caller goes on
    // with the next array.
    ASSERT_EQ(a == nullptr, b == nullptr) << what;
    if (a && bytes > 0) {
        EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(bytes)), 0) << what;
    }
}

// Sizes come from the counts of a, the record that went in, so b is measured against what was
// written.
inline void expect_same_record(const GDgeom* a, const GDgeom* b) {
    SCOPED_TRACE(a->name);
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->nspace, b->nspace);
    EXPECT_EQ(a->has_minmax, b->has_minmax);
    EXPECT_EQ(std::memcmp(a->vert_min, b->vert_min, sizeof a->vert_min), 0);
    EXPECT_EQ(std::memcmp(a->vert_max, b->vert_max, sizeof a->vert_max), 0);
    EXPECT_EQ(a->has_surface, b->has_surface);
    EXPECT_EQ(a->has_lines, b->has_lines);
    EXPECT_EQ(a->ncells, b->ncells);
    // For these kinds the coordinates are two corners while nverts counts pixels or samples, so
    // coordinate sizes must not be taken from n.
    const bool corners = a->type == GD_PRIM_IMAGE || a->type == GD_PRIM_IMAGE_TILED ||
                         a->type == GD_PRIM_VOLUME;
    const int64_t n = a->nverts;
    EXPECT_EQ(n, b->nverts);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->dims[i], b->dims[i]);
    // Floats of four bytes: five points in 3D are 60 bytes, five in 2D are 40, the two corners of
    // a volume 24, and the anchor of a text 12.
    expect_same_array("verts", a->verts.data, b->verts.data,
                      4 * a->nspace * (corners ? 2 : a->type == GD_PRIM_TEXT ? 1 : n));
    if (!corners) {
        expect_same_array("normals", a->normals.data, b->normals.data, 12 * n);
        expect_same_array("colors", a->colors.data, b->colors.data, 12 * n);
        expect_same_array("radii", a->radii.data, b->radii.data, 4 * n);
        expect_same_array("uvs", a->uvs.data, b->uvs.data, 8 * n);
    }
    expect_same_array("argbs", a->argbs.data, b->argbs.data, 4 * n);
    expect_same_array("rgbs", a->rgbs.data, b->rgbs.data, 3 * n);
    if (a->type != GD_PRIM_TEXT) {
        expect_same_array("data", a->data.data, b->data.data, n * a->data_size);
    } else {
        // A text ends at its zero byte; n x data_size would be 1 here and compare no more than the
        // first letter.
        EXPECT_STREQ(static_cast<const char*>(a->data.data), static_cast<const char*>(b->data.data));
    }
    const int nodes = a->type == GD_PRIM_TRIS ? 3 : 4;
    if (a->type == GD_PRIM_TRIS || a->type == GD_PRIM_QUADS) {
        // Node numbers are 8 bytes each: two triangles take 48 bytes, two quadrilaterals 64.
        expect_same_array("conn", a->conn, b->conn, 8 * nodes * a->ncells);
    }
    if (a->type == GD_PRIM_POLYGONS) {
        expect_same_array("nnodes", a->nnodes_array.data, b->nnodes_array.data, 4 * a->ncells);
    }
    EXPECT_EQ(a->cell_per_segment, b->cell_per_segment);
    EXPECT_EQ(a->text_align_horiz, b->text_align_horiz);
    EXPECT_EQ(a->text_flags, b->text_flags);
    EXPECT_EQ(std::memcmp(a->text_offset, b->text_offset, sizeof a->text_offset), 0);
    EXPECT_EQ(a->tile_count, b->tile_count);
    EXPECT_EQ(std::memcmp(a->tile_xform, b->tile_xform, sizeof a->tile_xform), 0);
}

// ---- the capture side ----

template <typename Rec>
int id_in(std::vector<Rec*>& list, Rec* rec) {
    // Object records use -1 to say that they have no such attribute.
    if (!rec) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == rec) return static_cast<int>(i) + 1;
    // Numbers start at 1 in the order of first sight, found by pointer and not by content: with A
    // and B in the list, B gives 2 and a new C gives 3.
    list.push_back(rec);
    return static_cast<int>(list.size());
}

// The distinct records that the frames refer to. Geometry and textures go into the file under
// their own serials, the other kinds under their place in the list, so the order of those lists
// must not change once it is in use.
struct CaptureLists {
    std::vector<GDcache*> geometry;
    std::vector<GDxform*> xforms, txtr_xforms;
    std::vector<GDprops*> props;
    std::vector<GDmodes*> modes;
    std::vector<GDtexture*> textures;
};

// Gathers from the object, then its alternate if that is in use, then its children. It has to see
// the whole tree before anything is written, because each list is written with its length in
// front.
inline void collect(CaptureLists& l, GDobject* o, int r) {
    if (!o) return;
    // A block with serial 0 is left out here, and write_tree writes -1 for it.
    if (o->cache[r] && o->cache_serial) {
        bool seen = false;
        for (GDcache* c : l.geometry) seen = seen || c == o->cache[r];
        if (!seen) l.geometry.push_back(o->cache[r]);
    }
    id_in(l.xforms, o->xform);
    id_in(l.txtr_xforms, o->txtr_xform);
    id_in(l.props, o->props);
    id_in(l.modes, o->modes);
    if (o->texture && o->texture_serial) {
        bool seen = false;
        for (GDtexture* t : l.textures) seen = seen || t == o->texture;
        if (!seen) l.textures.push_back(o->texture);
    }
    if (o->use_altobj) collect(l, o->altobj, r);
    for (int i = 0; i < o->nchildren; ++i) collect(l, o->children[i], r);
}

// Writes an object ahead of its alternate and its children and counts index up through all of
// them. The id_in calls just look up what collect has found; a record first seen here would get a
// number that the written lists do not hold.
inline void write_tree(GFAFileWrite* h, CaptureLists& l, GDobject* o, int& index) {
    GFAwrite_object(h, index++, o->cache_serial ? o->cache_serial : -1, id_in(l.xforms, o->xform),
                    id_in(l.props, o->props), id_in(l.modes, o->modes),
                    o->texture_serial ? o->texture_serial : -1, id_in(l.txtr_xforms, o->txtr_xform),
                    o);
    // The alternate comes directly after its object and before the children.
    if (o->use_altobj && o->altobj) write_tree(h, l, o->altobj, index);
    for (int i = 0; i < o->nchildren; ++i) write_tree(h, l, o->children[i], index);
}

// Writes the view's flipbooks as capture does → GFAend_animation's result.
inline int write_view(GDview* view, const char* path, int format) {
    CaptureLists l;
    const int r = view->renderer;
    for (int c = 0; c < view->ncams; ++c)
        if (GDflipbook* fb = view->cameras[c]->flipbook)
            for (GDframe* f = fb->head; f; f = f->next)
                for (int i = 0; i < f->nobjs; ++i) collect(l, f->objs[i], r);
    int entries = 0;
    for (GDcache* g : l.geometry)
        for (GDcache_entry* e = g->head; e; e = e->next) ++entries;
    const int total = 2 * static_cast<int>(l.geometry.size()) + static_cast<int>(
        l.xforms.size() + l.props.size() + l.modes.size() + l.textures.size() +
        l.txtr_xforms.size()) + view->nframes;
    GFAFileWrite* h = GFAinit_animation(path, format, view->nframes, 0, total);
    if (!h) return 0;
    GFAwrite_geometry_list(h, static_cast<int>(l.geometry.size()));
    for (GDcache* g : l.geometry) {
        int n = 0;
        for (GDcache_entry* e = g->head; e; e = e->next) ++n;
        // The number of entries goes in front of them, so the chain is walked once to count and
        // once to write.
        GFAwrite_geometry(h, g->serial, n);
        for (GDcache_entry* e = g->head; e; e = e->next) GFAwrite_cache(h, e);
    }
    GFAwrite_xform_list(h, static_cast<int>(l.xforms.size()));
    // The i + 1 matches the numbers that id_in gives to the objects.
    for (size_t i = 0; i < l.xforms.size(); ++i) GFAwrite_xform(h, int(i) + 1, l.xforms[i]);
    GFAwrite_props_list(h, static_cast<int>(l.props.size()));
    for (size_t i = 0; i < l.props.size(); ++i) GFAwrite_props(h, int(i) + 1, l.props[i]);
    GFAwrite_modes_list(h, static_cast<int>(l.modes.size()));
    for (size_t i = 0; i < l.modes.size(); ++i) GFAwrite_modes(h, int(i) + 1, l.modes[i]);
    GFAwrite_texture_list(h, static_cast<int>(l.textures.size()));
    for (GDtexture* t : l.textures) GFAwrite_texture(h, t->serial, t);
    GFAwrite_txtrxform_list(h, static_cast<int>(l.txtr_xforms.size()));
    for (size_t i = 0; i < l.txtr_xforms.size(); ++i)
        GFAwrite_txtrxform(h, int(i) + 1, l.txtr_xforms[i]);
    GFAwrite_camera_list(h, view->ncams);
    for (int c = 0; c < view->ncams; ++c) {
        GDcamera* cam = view->cameras[c];
        GFAwrite_camera(h, cam);
        // A camera that captured nothing leaves its camera record and no frame list.
        if (!cam->flipbook) continue;
        GFAwrite_frame_list(h, cam->flipbook->count);
        for (GDframe* f = cam->flipbook->head; f; f = f->next) {
            GFAwrite_frame(h, f);
            // The index starts again at 0 in each frame and runs on over all of that frame's top
            // objects.
            int index = 0;
            for (int i = 0; i < f->nobjs; ++i) write_tree(h, l, f->objs[i], index);
        }
    }
    return GFAend_animation(h);
}

}  // namespace gfa_archive_support
