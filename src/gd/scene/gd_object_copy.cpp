// Frozen copies of graphics objects for flipbook frames: what cannot change is shared, what can
// is snapshotted; copies of cache blocks whose records borrow arrays or hold images; the change
// test that keeps an unchanged scene from being captured twice; the serial numbers the frame
// archive stores blocks and textures under.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/gd/gd_attr.h"
#include "src/dmap/dmap.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_cache_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Next numbers for cache_serial and texture_serial, counted separately. Both start at 1 because a
// serial of 0 marks a block or texture that has not been numbered yet.
int g_next_cache_id = 1;
int g_next_obj_id = 1;

// Hands out the current number and steps the counter. The counter stops at INT_MAX rather than
// wrapping, so no serial turns negative or falls back to 0; from then on INT_MAX is given out
// repeatedly.
int take_serial(int& counter) {
    const int s = counter;
    if (counter < INT_MAX) ++counter;
    return s;
}

// Tells the image kinds, for which GDcache_needs_copy asks for a copy in mode 0.
bool is_frozen_kind(int type) {
    return type == GD_PRIM_IMAGE || type == GD_PRIM_IMAGE_TILED;
}

// The first record of a set carries the number of records in ngeoms. A count of 0 or less still
// means one record, so ngeoms 0 and 1 both give 1, and 5 gives 5.
int64_t copy_set_size(const GDgeom* set) {
    return set->ngeoms > 1 ? set->ngeoms : 1;
}

int64_t at_least_0(int64_t n) {
    return n > 0 ? n : 0;
}

// Elements of per-cell arrays by primitive kind.
int64_t cell_count(const GDgeom& g) {
    // The result has to match the real length of the per-cell arrays, since copy_array reads that
    // many elements from the source.
    const int64_t n = g.nverts;
    switch (g.type) {
    case GD_PRIM_POINTS:
    case GD_PRIM_SPHERES: return at_least_0(n);
    // With cell_per_segment 1, a polyline of 5 vertices has 4 cells; otherwise the whole line is
    // one cell. An empty line would give -1, which at_least_0 turns into 0.
    case GD_PRIM_POLYLINE: return g.cell_per_segment == 1 ? at_least_0(n - 1) : 1;
    // Two vertices make a line, and an odd one left over is ignored: 6 or 7 vertices give 3 cells.
    case GD_PRIM_LINES: return at_least_0(n / 2);
    // After the first two vertices each further one adds a triangle, so 5 vertices give 3 cells.
    case GD_PRIM_POLYTRI: return at_least_0(n - 2);
    case GD_PRIM_POLYGONS:
    case GD_PRIM_TRIS:
    case GD_PRIM_QUADS: return at_least_0(g.ncells);
    // With 0 cells, copy_array leaves the per-cell slots of the copy absent.
    default: return 0;
    }
}

// Elements of data, argbs and rgbs: pixels, voxels, characters or vertices.
int64_t sample_count(const GDgeom& g) {
    switch (g.type) {
    // Images and volumes count by their dims, not by nverts: an image of 640 by 480 has 307200
    // samples. A negative dimension counts as 0.
    case GD_PRIM_IMAGE: return at_least_0(g.dims[0]) * at_least_0(g.dims[1]);
    case GD_PRIM_IMAGE_TILED:
    case GD_PRIM_VOLUME:
        return at_least_0(g.dims[0]) * at_least_0(g.dims[1]) * at_least_0(g.dims[2]);
    default: return at_least_0(g.nverts);
    }
}

// Copies count elements of size bytes from a slot of the source into the block → false when
// the memory cannot be had (the destination slot is then absent).
bool copy_array(GDcache* block, GDgeom_array& dst, const GDgeom_array& src, int64_t count,
                size_t size) {
    // The destination starts as a byte copy of the source record and so still points at the
    // source's array. Clearing it first means that every early return leaves the slot absent
    // instead of borrowing. The two slots must be different objects, or src would be lost here.
    dst = GDgeom_array{nullptr, nullptr, GD_OWNER_NONE};
    if (!src.data) return true;
    size_t bytes = 0;
    if (!gd_cache_detail::bytes_of(count, size, &bytes)) return false;
    if (bytes == 0) return true;
    // The memory comes from the block, hence the GD_OWNER_CACHE mark below: the array belongs to
    // the block and not to the single record.
    void* p = GDcache_alloc_mem(block, bytes);
    if (!p) return false;
    std::memcpy(p, src.data, bytes);
    dst = GDgeom_array{p, nullptr, GD_OWNER_CACHE};
    return true;
}

// A snapshot of a live record: the existing one while its source has not advanced since it was
// taken, else a byte copy holding its own single reference (the old one released). snap_seq is
// renewed either way, so that an unchanged object does not count as changed.
template <typename Rec, typename RefSet, typename RefDec>
Rec* snapshot(Rec* live, Rec*& snap, int seq, int& snap_seq, const char* what, RefSet ref_set,
              RefDec ref_dec) {
    Rec* result = nullptr;
    // An object that lost its record drops the snapshot too. Frames that took the old snapshot
    // keep it through the references they added themselves.
    if (!live) {
        ref_dec(snap);
        snap = nullptr;
    } else if (snap && seq <= snap_seq) {
        result = snap;
    } else {
        auto* fresh = static_cast<Rec*>(gd_cache_detail::alloc(sizeof(Rec), what, false));
        if (fresh) {
            // The byte copy also brings along the live record's reference count, which ref_set
            // replaces. The one reference left is held by the object's snapshot field; each frame
            // copy adds its own.
            std::memcpy(fresh, live, sizeof(Rec));
            ref_set(fresh);
        }
        // If the allocation failed, the snapshot becomes null. The next call then tries again
        // although snap_seq is renewed below, because reuse requires a snapshot that is not null.
        ref_dec(snap);
        snap = fresh;
        result = fresh;
    }
    snap_seq = seq;
    return result;
}

}  // namespace

// ---- serials and datamap references ----

namespace gd_cache_detail {

int cache_serial(GDcache* block) {
    if (!block) return 0;
    // Numbered on first demand and kept in the block, so frames that share a block report the same
    // serial.
    if (block->serial == 0) block->serial = take_serial(g_next_cache_id);
    return block->serial;
}

int texture_serial(GDtexture* texture) {
    if (!texture) return 0;
    if (texture->serial == 0) texture->serial = take_serial(g_next_obj_id);
    return texture->serial;
}

}  // namespace gd_cache_detail

// Sets where block numbering goes on. Values below 1 become 1, which keeps 0 free for blocks
// without a number.
void GDcopy_set_next_cache_id(int next) {
    g_next_cache_id = next > 0 ? next : 1;
}

void GDcopy_set_next_obj_id(int next) {
    g_next_obj_id = next > 0 ? next : 1;
}

// Takes two references, one counted by the datamap code and one by the object manager.
// GDdmap_unref gives back both, so the calls must be paired. A null id takes nothing and returns
// 0.
int GDdmap_ref(OMobj_id dmap) {
    if (OMis_null_obj(dmap)) return 0;
    DmapAddRef(dmap);
    OMadd_to_refcnt(dmap, 1);
    return 1;
}

int GDdmap_unref(OMobj_id dmap) {
    if (OMis_null_obj(dmap)) return 0;
    DmapDelete(dmap);
    OMdestroy_obj(dmap, 0);
    return 1;
}

// ---- copies of blocks ----

int GDcache_needs_copy(GDcache* block, int copy_mode) {
    // Decides whether a frame may share the block. Mode 0 asks for a copy only when a set is of an
    // image kind, judged by its first record. Any other mode looks through all records of each set
    // for arrays marked GD_OWNER_ARRAY, which the block does not own.
    if (!block) return 0;
    for (const GDcache_entry* e = block->head; e; e = e->next) {
        const GDgeom* set = e->geom;
        if (!set) continue;
        if (copy_mode == 0) {
            if (is_frozen_kind(set->type)) return 1;
            continue;
        }
        const int64_t n = copy_set_size(set);
        for (int64_t i = 0; i < n; ++i) {
            const GDgeom& g = set[i];
            for (const GDgeom_array* a :
                 {&g.verts, &g.nnodes_array, &g.normals, &g.radii, &g.colors, &g.argbs, &g.rgbs,
                  &g.cell_normals, &g.cell_colors, &g.data, &g.cell_data, &g.alphas, &g.uvs,
                  &g.uvws})
                if (a->owner == GD_OWNER_ARRAY) return 1;
            if (g.conn_owner == GD_OWNER_ARRAY) return 1;
        }
    }
    return 0;
}

// Makes dst a copy of src with arrays of its own in block. The record is first copied byte by
// byte, then each pointer taken over that way is either cleared or replaced by copy_array. A
// pointer field newly added to GDgeom needs the same treatment, or the copy would share it with
// the source.
int GDcache_copy_geom(GDcache* block, GDgeom* dst, const GDgeom* src) {
    if (!block || !dst || !src) return 0;
    const GDgeom& s = *src;
    std::memcpy(dst, src, sizeof *dst);
    // What belongs to the source's renderer and holders stays with the source; the compacted
    // cell values are a conversion's scratch on its mesh record.
    dst->geom_free = nullptr;
    dst->vol_free = nullptr;
    dst->render_cache = nullptr;
    dst->render_spare = nullptr;
    dst->extra_holders = 0;
    dst->cell_data_nonull = nullptr;
    dst->cell_data_nonull_owned = 0;
    // The copy draws without the vertices' nodes (a renderer then keeps every vertex).
    dst->vertex_nodes = GDgeom_array{};
    dst->vertex_nodes_alike = 0;
    dst->node_count = 0;
    dst->node_verts = GDgeom_array{};
    dst->node_normals = GDgeom_array{};
    dst->node_colors = GDgeom_array{};

    const int64_t n = at_least_0(s.nverts);
    const int64_t d = at_least_0(s.nspace);
    // Images and volumes hold 2 coordinate points however many samples they have; other kinds hold
    // one per vertex. With nspace 3 that is 6 floats for a volume and 300 for a mesh of 100
    // vertices.
    const int64_t nv = (s.type == GD_PRIM_IMAGE || s.type == GD_PRIM_IMAGE_TILED ||
                        s.type == GD_PRIM_VOLUME) ? 2 : n;
    // Text is marked by -1, because its length comes from the string and not from a count in the
    // record.
    const int64_t m = s.type == GD_PRIM_TEXT ? -1 : sample_count(s);
    const int64_t p = cell_count(s);
    const size_t f = sizeof(float);
    // An explicit data_size wins over the size of the data type; the type decides only when
    // data_size is 0 or less.
    const size_t data_size = s.data_size > 0 ? static_cast<size_t>(s.data_size)
                                             : static_cast<size_t>(GDtype_size(s.data_type));
    const size_t cell_size = s.cell_data_size > 0 ? static_cast<size_t>(s.cell_data_size)
                                                  : static_cast<size_t>(GDtype_size(s.cell_data_type));
    bool ok = true;
    // Counts beyond what 64 bits hold fail in bytes_of; products of two counts are checked here.
    const int64_t coords = (d != 0 && nv > INT64_MAX / d) ? -1 : nv * d;
    // The results are joined with &= so that every call runs even after one has failed. A
    // short-circuiting && would skip later slots and leave them pointing at the source's arrays.
    ok &= copy_array(block, dst->verts, s.verts, coords, f);
    ok &= copy_array(block, dst->nnodes_array, s.nnodes_array, at_least_0(s.ncells), sizeof(int32_t));
    ok &= copy_array(block, dst->normals, s.normals, n, 3 * f);
    ok &= copy_array(block, dst->radii, s.radii, n, f);
    ok &= copy_array(block, dst->colors, s.colors, n, 3 * f);
    ok &= copy_array(block, dst->alphas, s.alphas, n, f);
    ok &= copy_array(block, dst->uvs, s.uvs, n, 2 * f);
    ok &= copy_array(block, dst->uvws, s.uvws, n, 3 * f);
    if (m < 0) {  // text: the string and its terminator
        const int64_t len = s.data.data ? static_cast<int64_t>(std::strlen(static_cast<const char*>(s.data.data))) + 1 : 0;
        ok &= copy_array(block, dst->data, s.data, len, 1);
        // A count of 0 copies nothing but still clears the slot, which otherwise would keep the
        // source's pointer.
        ok &= copy_array(block, dst->argbs, s.argbs, 0, 4);
        ok &= copy_array(block, dst->rgbs, s.rgbs, 0, 3);
    } else {
        ok &= copy_array(block, dst->data, s.data, m, data_size);
        ok &= copy_array(block, dst->argbs, s.argbs, m, 4);
        ok &= copy_array(block, dst->rgbs, s.rgbs, m, 3);
    }
    ok &= copy_array(block, dst->cell_normals, s.cell_normals, p, 3 * f);
    ok &= copy_array(block, dst->cell_colors, s.cell_colors, p, 3 * f);
    ok &= copy_array(block, dst->cell_data, s.cell_data, p, cell_size);

    // Node numbers per cell: 10 triangles have 30 entries and 10 quads 40. Other kinds count 0,
    // which leaves conn null in the copy.
    const int per_cell = s.type == GD_PRIM_TRIS ? 3 : s.type == GD_PRIM_QUADS ? 4 : 0;
    // The connectivity is a bare pointer with a separate owner field, so it is wrapped into array
    // slots for copy_array and unpacked afterwards.
    GDgeom_array conn_dst{};
    const GDgeom_array conn_src{s.conn, nullptr, s.conn_owner};
    ok &= copy_array(block, conn_dst, conn_src, per_cell * at_least_0(s.ncells), sizeof(int64_t));
    dst->conn = static_cast<int64_t*>(conn_dst.data);
    dst->conn_owner = conn_dst.owner;
    // After a 0 the record is still consistent: the arrays that failed are absent and the others
    // belong to the block.
    return ok ? 1 : 0;
}

GDcache* GDcache_copy(GDview* view, GDcache* block) {
    if (!block) return nullptr;
    // Created before the older copy is released, so that a failure here leaves the block's
    // frame_copy as it was.
    GDcache* copy = GDcache_create();
    if (!copy) return nullptr;
    GDcache_ref_dec(block->frame_copy);  // an older copy is replaced, not leaked
    block->frame_copy = copy;
    // This reference belongs to the block's frame_copy field. A frame that uses the copy adds its
    // own, as GDcopy_object_data does.
    GDcache_ref_inc(copy);
    for (const GDcache_entry* e = block->head; e; e = e->next) {
        if (!e->geom) continue;
        const int64_t n = copy_set_size(e->geom);
        size_t bytes = 0;
        if (!gd_cache_detail::bytes_of(n, sizeof(GDgeom), &bytes)) continue;
        auto* set = static_cast<GDgeom*>(GDcache_alloc_mem(copy, bytes));
        // A set that gets no memory is left out, and the remaining sets are still copied.
        if (!set) continue;
        for (int64_t i = 0; i < n; ++i) GDcache_copy_geom(copy, &set[i], &e->geom[i]);
        GDcache_append_geom(view, copy, set, e->kind_2d, e->kind_3d);
    }
    return copy;
}

// ---- copies of objects ----

int GDcopy_object_data(GDview* view, GDobject* copy, GDobject* object, int top, int skip_cache,
                       int copy_mode) {
    // Fills copy from the live object. The record must arrive zeroed: slots not set here, such as
    // the cache of an invisible object, are read as null afterwards. References are taken for the
    // shared records and snapshots, and GDobject_free_copy drops them. A failure returns 0 but the
    // remaining fields are still filled, so the copy can be freed normally.
    if (!view || !copy || !object) return 0;
    const int r = view->renderer;
    int ok = 1;

    std::memcpy(copy->name, object->name, sizeof copy->name);
    copy->cache_slot = r;

    // A top copy follows later changes of its object's transform; copies below it keep theirs.
    GDxform* xform = object->xform;
    if (!top) {
        xform = snapshot(object->xform, object->xform_snap, object->xform_seq,
                         object->xform_snap_seq, "GDcopy_object_data: cannot malloc GDxform",
                         GDxform_ref_set, GDxform_ref_dec);
        // A frozen transform does not roll on while its frame is shown.
        if (xform) xform->rolling = 0;
        // Only a transform that exists and could not be snapshotted is a failure; an object
        // without one simply has none in its copy. The same test follows for props and modes.
        if (object->xform && !xform) ok = 0;
    }
    copy->xform = xform;
    GDxform_ref_inc(xform);

    copy->id = object->id;
    copy->dmap = object->dmap;
    GDdmap_ref(copy->dmap);

    copy->props = snapshot(object->props, object->props_snap, object->props_seq,
                           object->props_snap_seq, "GDcopy_object_data: cannot malloc GDprops",
                           GDprops_ref_set, GDprops_ref_dec);
    if (object->props && !copy->props) ok = 0;
    GDprops_ref_inc(copy->props);

    GDcache* block = GDrenderer_cache_slot(r) >= 0 ? object->cache[r] : nullptr;
    // An invisible object, an empty block or one replaced by an alternate object contributes no
    // geometry, and that does not count as a failure.
    if (!skip_cache && object->visible && block && block->head) {
        GDcache* use = block;
        // A block that needs no copy is shared directly. Otherwise its frame copy is made once and
        // reused by later frames through frame_copy.
        if (GDcache_needs_copy(block, copy_mode))
            use = block->frame_copy ? block->frame_copy : GDcache_copy(view, block);
        if (use) {
            copy->cache[r] = use;
            GDcache_ref_inc(use);
        } else {
            ok = 0;
        }
    }
    // Read from the slot just filled, so it is the serial of the block the frame really holds, be
    // it the shared one or its copy, and 0 when none was taken.
    copy->cache_serial =
        GDrenderer_cache_slot(r) >= 0 ? gd_cache_detail::cache_serial(copy->cache[r]) : 0;

    // The texture and its transform are shared with the live object at every depth, with a
    // reference each and no snapshot.
    copy->texture = object->texture;
    if (copy->texture) {
        copy->texture->renderer = r;
        GDtexture_ref_inc(copy->texture);
    }
    copy->texture_serial = gd_cache_detail::texture_serial(copy->texture);

    copy->txtr_xform = object->txtr_xform;
    GDxform_ref_inc(copy->txtr_xform);

    copy->modes = snapshot(object->modes, object->modes_snap, object->modes_seq,
                           object->modes_snap_seq, "GDcopy_object_data: cannot malloc GDmodes",
                           GDmodes_ref_set, GDmodes_ref_dec);
    if (object->modes && !copy->modes) ok = 0;
    GDmodes_ref_inc(copy->modes);

    copy->extents_valid = object->extents_valid;
    std::memcpy(copy->ext_min, object->ext_min, sizeof copy->ext_min);
    std::memcpy(copy->ext_max, object->ext_max, sizeof copy->ext_max);
    copy->input_xform_set = object->input_xform_set;
    std::memcpy(copy->input_xform, object->input_xform, sizeof copy->input_xform);
    copy->space = object->space;
    copy->active = object->active;
    copy->visible = object->visible;
    copy->render_kind = object->render_kind;
    copy->type = object->type;
    // Taken over as a plain id: no reference is added here, and GDobject_free_copy releases none.
    copy->input = object->input;
    copy->dith_tech = object->dith_tech;
    copy->interp_type = object->interp_type;
    copy->missing_val = object->missing_val;
    std::memcpy(copy->missing_rgb, object->missing_rgb, sizeof copy->missing_rgb);
    copy->tmap_method = object->tmap_method;
    copy->tri_subdiv_type = object->tri_subdiv_type;
    copy->tri_subdiv_aval = object->tri_subdiv_aval;
    copy->tri_subdiv_fval = object->tri_subdiv_fval;
    copy->xform_mode = object->xform_mode;
    copy->data_dim = object->data_dim;
    copy->camera_dim = object->camera_dim;
    copy->pass_flags = object->pass_flags;
    copy->prev_pass_flags = object->prev_pass_flags;
    // Set to 1 whatever the object's own flag says, unlike the fields above, which are taken over.
    copy->cached = 1;
    return ok;
}

int GDcopy_object_hierarchy(GDview* view, GDobject* copy, GDobject* object, int top,
                            int copy_mode) {
    // Copies an object with everything below it, children first and its own data last. The copy
    // must arrive zeroed, since its nchildren is counted up from there. Failures are gathered into
    // the result while the walk goes on where it can.
    if (!view || !copy || !object) return 0;
    int ok = 1;
    // Noted on the live object, not on the copy: GDobject_copy_changed compares against these
    // values to tell whether a new capture is needed.
    object->capture_input_seq = object->input_seq_built;
    object->capture_nchildren = object->nchildren;

    if (object->nchildren > 0 && object->children) {
        size_t bytes = 0;
        gd_cache_detail::bytes_of(object->nchildren, sizeof(GDobject*), &bytes);
        copy->children = static_cast<GDobject**>(gd_cache_detail::alloc(
            bytes, "GDcopy_object_hierarchy: cannot malloc GDobject*", true));
        if (!copy->children) ok = 0;
        for (int i = 0; copy->children && i < object->nchildren; ++i) {
            auto* child = static_cast<GDobject*>(gd_cache_detail::alloc(
                sizeof(GDobject), "GDcopy_object_hierarchy : cannot malloc GDobject", true));
            if (!child) {
                ok = 0;
                break;
            }
            // The child is stored and counted before it is filled. Even a partly filled child is
            // then released with its parent, and after a break nchildren covers only entries that
            // were set.
            copy->children[copy->nchildren++] = child;
            if (!GDcopy_object_hierarchy(view, child, object->children[i], 0, copy_mode)) ok = 0;
        }
    }

    int skip_cache = 0;
    // An active object with an alternate in use gets a copy of the alternate in place of its own
    // cache block, so skip_cache is set even if that copy failed.
    if (object->active && object->use_altobj && object->altobj) {
        copy->use_altobj = object->use_altobj;
        copy->altobj = static_cast<GDobject*>(gd_cache_detail::alloc(
            sizeof(GDobject), "GDcopy_object_hierarchy : cannot malloc GDobject", true));
        if (copy->altobj) {
            if (!GDcopy_object_hierarchy(view, copy->altobj, object->altobj, 0, copy_mode)) ok = 0;
        } else {
            ok = 0;
        }
        skip_cache = 1;
    }
    if (!GDcopy_object_data(view, copy, object, top, skip_cache, copy_mode)) ok = 0;
    return ok;
}

// Releases a copy made by GDcopy_object_hierarchy, not a live object. Shared records only lose the
// reference the copy took. The alternate and the children belong to this copy alone and are freed
// recursively, before the array that lists them.
void GDobject_free_copy(GDobject* copy) {
    if (!copy) return;
    GDprops_ref_dec(copy->props);
    GDtexture_ref_dec(copy->texture);
    GDmodes_ref_dec(copy->modes);
    GDxform_ref_dec(copy->xform);
    GDxform_ref_dec(copy->txtr_xform);
    GDdmap_unref(copy->dmap);
    for (int i = 0; i < GD_CACHE_SLOTS; ++i) GDcache_ref_dec(copy->cache[i]);
    GDobject_free_copy(copy->altobj);
    for (int i = 0; i < copy->nchildren; ++i) GDobject_free_copy(copy->children[i]);
    std::free(copy->children);
    std::free(copy);
}

// ---- change test ----

int GDobject_copy_changed(GDobject* object, int top) {
    // Compares the live object with what the last capture noted. With props_seq 8 and a snapshot
    // taken at 7 the object has changed; the next capture renews the snapshot number to 8 and the
    // test gives 0 again.
    if (!object) return 0;
    if (object->input_seq_built > object->capture_input_seq) return 1;
    if (object->nchildren != object->capture_nchildren) return 1;
    if (object->props_seq > object->props_snap_seq) return 1;
    if (object->modes_seq > object->modes_snap_seq) return 1;
    // A top object's transform is left out because its copy shares the live record, so frames
    // already follow its changes. Children are tested with top 0, matching how they were copied.
    if (!top && object->xform_seq > object->xform_snap_seq) return 1;
    for (int i = 0; object->children && i < object->nchildren; ++i)
        if (GDobject_copy_changed(object->children[i], 0)) return 1;
    return 0;
}

int GDcamera_copy_changed(GDcamera* camera) {
    // The camera's own objects are the top objects of the test. A missing camera or list counts as
    // unchanged.
    if (!camera || !camera->objs) return 0;
    for (int i = 0; i < camera->nobjs; ++i)
        if (GDobject_copy_changed(camera->objs[i], 1)) return 1;
    return 0;
}

int GDview_capture_changed(GDview* view) {
    // One changed object under any camera of the view is enough for a new capture, and the search
    // stops at the first one found.
    if (!view || !view->cameras) return 0;
    for (int c = 0; c < view->ncams; ++c)
        if (GDcamera_copy_changed(view->cameras[c])) return 1;
    return 0;
}
