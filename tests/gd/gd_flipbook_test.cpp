// Flipbook frames: capture of a camera's object trees as copies, inserted by position; what a
// copy shares and what it snapshots; caches shared or copied by copy mode and the exact
// element counts a record copy takes; serial numbers; the change test; deleting and clearing
// frames with the view's counters. The sanitizer shows every reference a copy fails to give
// back or gives back twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_cache_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/support/test_support.h"

namespace flipbook_test {

using cache_test::cached_record;
using cache_test::Objects;
using cache_test::Scene;

// Live attribute records as the object update makes them: each held once by its object.
GDxform* live_xform() {
    // Hands back a record held once. GDxform_alloc leaves the count at 0, so the increment makes
    // the object's own reference; a captured top copy then brings it to 2, as the transform test
    // below expects.
    GDxform* x = GDxform_alloc(OMnull_obj);
    GDxform_ref_inc(x);
    return x;
}
// Works for record types with a ref_count and an obj field. The zeroed memory leaves the other
// fields at 0 or null, and the count of 1 stands for the owning object; TearDown gives it back
// through the matching ref_dec.
template <typename Rec>
Rec* live_record() {
    auto* r = static_cast<Rec*>(std::calloc(1, sizeof(Rec)));
    r->ref_count = 1;
    r->obj = OMnull_obj;
    return r;
}

// One view with one camera whose objects the tests build by hand. Captures hang their frames on
// camera_.flipbook, and the live records stay reachable through live_, so TearDown can drop the
// references the live side holds after the frames have dropped theirs.
class FlipbookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // The baseline is read after the reset, and TearDown compares before its own reset, so the
        // difference covers just what the test itself allocated and released.
        live_before_ = ARRtest_live_blocks();
        camera_.objs = nullptr;
        cams_[0] = &camera_;
        scene_.view.cameras = cams_;
        scene_.view.ncams = 1;
    }
    void TearDown() override {
        // Injected allocation failures must end before any cleanup runs, and the retry limit goes
        // back to 3 for the tests that follow, since one test sets it to 0.
        kt::alloc_test_fail_from(0);
        ERRset_outofmem_retry_limit(3);
        // Frames hold extra references on live transforms, textures, snapshots and cache blocks.
        // With those returned here, the decrements below drop the last ones.
        GDview_free_flipbooks(&scene_.view);
        // What the object's delete method gives back.
        for (GDobject* o : live_) {
            GDxform_ref_dec(o->xform);
            GDxform_ref_dec(o->xform_snap);
            GDxform_ref_dec(o->txtr_xform);
            GDprops_ref_dec(o->props);
            GDprops_ref_dec(o->props_snap);
            GDmodes_ref_dec(o->modes);
            GDmodes_ref_dec(o->modes_snap);
            GDtexture_ref_dec(o->texture);
            GDobject_free_cache(o);
        }
        std::free(camera_.objs);
        // An array reference that a copy or a record failed to give back shows up here as a block
        // still live.
        EXPECT_EQ(ARRtest_live_blocks(), live_before_);
        OMtest_reset();
    }

    GDobject* object() {
        GDobject* o = objects_.make();
        live_.push_back(o);
        return o;
    }
    // Appends to camera_.objs, which the fixture owns and TearDown frees. A test may set nobjs
    // back to 0 to start a new list: the array is then resized and refilled from index 0, while
    // the earlier objects stay in live_ for cleanup.
    GDobject* top_object() {
        GDobject* o = object();
        camera_.objs = static_cast<GDobject**>(
            std::realloc(camera_.objs, sizeof(GDobject*) * static_cast<size_t>(camera_.nobjs + 1)));
        camera_.objs[camera_.nobjs++] = o;
        return o;
    }
    GDobject* child_of(GDobject* parent) {
        GDobject* c = object();
        Objects::add_child(parent, c);
        return c;
    }
    GDflipbook* book() { return camera_.flipbook; }
    // A position is the index of the frame to insert after, and an index with no frame appends.
    // The default of 1000 lies beyond any list built here, so a plain capture() appends.
    int capture(int position = 1000, int copy_mode = 0) {
        return GD_camera_capture_frame(&scene_.view, &camera_, position, copy_mode);
    }
    // Walks from the head and gives null when index is at or past the end: with 2 frames, frame(2)
    // is null. The flipbook must exist, as book() is dereferenced unchecked.
    GDframe* frame(int index) {
        GDframe* f = book()->head;
        for (int i = 0; f && i < index; ++i) f = f->next;
        return f;
    }
    // Identifies frames by the name their first object had when captured, so each frame in the
    // list must hold at least one object. Tests rename one live object between captures to tell
    // the frames apart.
    std::vector<std::string> frame_names() {
        std::vector<std::string> out;
        for (GDframe* f = book()->head; f; f = f->next) out.push_back(f->objs[0]->name);
        return out;
    }

    Scene scene_;
    GDcamera camera_{};
    GDcamera* cams_[1] = {};
    Objects objects_;
    // Holds children and alternates as well as top objects, each once, so TearDown drops each
    // object's references exactly once however the objects are linked.
    std::vector<GDobject*> live_;
    int64_t live_before_ = 0;
};

// ---- capture ----

TEST_F(FlipbookTest, FramesAreInsertedAfterThePositionOrAppended) {
    GDobject* o = top_object();
    for (const char* name : {"a", "b", "c"}) {
        std::strcpy(o->name, name);
        ASSERT_EQ(capture(), 1);
    }
    EXPECT_EQ(frame_names(), (std::vector<std::string>{"a", "b", "c"}));
    std::strcpy(o->name, "d");
    capture(0);  // after the first frame
    EXPECT_EQ(frame_names(), (std::vector<std::string>{"a", "d", "b", "c"}));
    GDframe* d = frame(1);
    // A new frame becomes current wherever it was inserted, not just at the end. The capture of
    // "e" below then moves "d" from current to previous.
    EXPECT_EQ(book()->current, d);
    std::strcpy(o->name, "e");
    capture(5);  // no such frame: appended
    EXPECT_EQ(frame_names(), (std::vector<std::string>{"a", "d", "b", "c", "e"}));
    EXPECT_EQ(book()->tail, frame(4));
    EXPECT_EQ(book()->previous, d);
    EXPECT_EQ(book()->count, 5);
    std::strcpy(o->name, "f");
    // Index 4 is "e", the last of five frames. Inserting after it must move the tail pointer too,
    // or the next append would start from the wrong frame.
    capture(4);  // after the tail: the new tail
    EXPECT_EQ(book()->tail, frame(5));
    EXPECT_EQ(GD_camera_capture_frame(&scene_.view, nullptr, 0, 0), 0);
}

TEST_F(FlipbookTest, ACameraWithoutObjectsCapturesAnEmptyFrame) {
    // Having nothing to copy is no failure: the frame still counts, with a null object array. Code
    // that walks frames must therefore check nobjs before reading objs[0].
    ASSERT_EQ(capture(), 1);
    EXPECT_EQ(book()->count, 1);
    EXPECT_EQ(book()->head->nobjs, 0);
    EXPECT_EQ(book()->head->objs, nullptr);
}

// Two rules meet here. A top copy takes one more reference on the live transform record, so it
// follows later changes. A child copy takes the object's xform_snap, a separate frozen record, so
// the child's placement stays as it was at capture.
TEST_F(FlipbookTest, TopCopiesShareTheTransformAndChildrenKeepTheirs) {
    GDobject* top = top_object();
    GDobject* child = child_of(top);
    top->xform = live_xform();
    child->xform = live_xform();
    child->xform->mat[3][0] = 1.0f;
    child->xform->rolling = 1;
    ASSERT_EQ(capture(), 1);
    GDobject* top_copy = frame(0)->objs[0];
    ASSERT_EQ(top_copy->nchildren, 1);
    GDobject* child_copy = top_copy->children[0];
    EXPECT_EQ(top_copy->xform, top->xform);
    EXPECT_EQ(top->xform->ref_count, 2);
    ASSERT_NE(child_copy->xform, nullptr);  // a first snapshot even before any change
    ASSERT_NE(child_copy->xform, child->xform);
    EXPECT_EQ(child_copy->xform, child->xform_snap);
    EXPECT_EQ(child_copy->xform->ref_count, 2);  // the object's snapshot and the copy
    EXPECT_EQ(child_copy->xform->rolling, 0);     // frozen, does not roll on in replay
    EXPECT_EQ(child->xform->rolling, 1);

    // A later rotation of the live objects: the top copy follows, the child copy does not.
    top->xform->mat[0][0] = -1.0f;
    child->xform->mat[3][0] = 2.0f;
    // The sequence number marks the live transform as newer than its snapshot, so the test
    // advances it by hand together with the matrix. The next capture then replaces xform_snap.
    ++child->xform_seq;
    EXPECT_EQ(top_copy->xform->mat[0][0], -1.0f);
    EXPECT_EQ(child_copy->xform->mat[3][0], 1.0f);

    // The next capture takes a new snapshot; the first frame keeps the old one.
    ASSERT_EQ(capture(), 1);
    GDobject* child_copy2 = frame(1)->objs[0]->children[0];
    EXPECT_NE(child_copy2->xform, child_copy->xform);
    EXPECT_EQ(child_copy2->xform->mat[3][0], 2.0f);
    // The old snapshot falls from 2 references to 1: the object has moved on to its new snapshot,
    // and the first frame's copy is the sole holder. The live record below stays at 1 because no
    // child copy ever refers to it.
    EXPECT_EQ(child_copy->xform->ref_count, 1);
    EXPECT_EQ(child->xform->ref_count, 1);
}

TEST_F(FlipbookTest, SnapshotsAreReusedUntilTheirSourceAdvances) {
    GDobject* o = top_object();
    o->props = live_record<GDprops>();
    o->modes = live_record<GDmodes>();
    o->props->color[0] = 0.25f;
    o->props_seq = o->modes_seq = 3;
    capture();
    capture();
    GDobject* c1 = frame(0)->objs[0];
    GDobject* c2 = frame(1)->objs[0];
    EXPECT_EQ(c1->props, c2->props);
    EXPECT_EQ(c1->modes, c2->modes);
    EXPECT_NE(c1->props, o->props);
    EXPECT_EQ(c1->props->color[0], 0.25f);
    // One reference for the object's props_snap and one for each of the two frames. The live
    // record stays at 1, held by its object alone.
    EXPECT_EQ(c1->props->ref_count, 3);
    EXPECT_EQ(o->props->ref_count, 1);

    o->props->color[0] = 0.5f;
    ++o->props_seq;
    capture();
    GDobject* c3 = frame(2)->objs[0];
    EXPECT_NE(c3->props, c1->props);
    EXPECT_EQ(c3->props->color[0], 0.5f);
    EXPECT_EQ(c1->props->color[0], 0.25f);
    // Snapshots are renewed one by one: props_seq advanced and modes_seq did not, so the third
    // frame gets new props but still shares the modes snapshot of the first.
    EXPECT_EQ(c3->modes, c1->modes);

    // Props taken away: the snapshot goes with them.
    GDprops_ref_dec(o->props);
    // Cleared because TearDown drops whatever o->props points to, and the reference has just been
    // given back.
    o->props = nullptr;
    ++o->props_seq;
    capture();
    EXPECT_EQ(frame(3)->objs[0]->props, nullptr);
    EXPECT_EQ(o->props_snap, nullptr);
}

TEST_F(FlipbookTest, CopiesHoldTheirDatamapTextureAndTextureTransform) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group dmap;", 0), 1);
    const OMobj_id dmap = OMfind_str_subobj(OMinst_obj, "dmap", 1);
    GDobject* o = top_object();
    o->dmap = dmap;
    o->texture = live_record<GDtexture>();
    o->txtr_xform = live_xform();
    o->id = dmap;  // any id: it is carried over
    capture();
    GDobject* c = frame(0)->objs[0];
    EXPECT_EQ(c->texture, o->texture);
    EXPECT_EQ(o->texture->ref_count, 2);
    // The copy shares the live texture record rather than a duplicate, and after the capture that
    // record names GD_RENDERER_REC, the same slot the copy draws its cache from.
    EXPECT_EQ(o->texture->renderer, GD_RENDERER_REC);
    EXPECT_EQ(c->txtr_xform, o->txtr_xform);
    EXPECT_EQ(o->txtr_xform->ref_count, 2);
    EXPECT_EQ(c->cached, 1);
    EXPECT_EQ(c->cache_slot, GD_RENDERER_REC);

    GDview_clear_frames(&scene_.view);
    EXPECT_EQ(o->texture->ref_count, 1);
    EXPECT_EQ(o->txtr_xform->ref_count, 1);
    // The copy's datamap reference went with it, and only it: the object's own one is left.
    EXPECT_EQ(OMvalid_obj(dmap, OMnull_obj, 0), 1);
    // Valid before this call and invalid after it: one destroy is enough, so no reference from the
    // copy is outstanding. A forgotten one would keep the group alive, and one returned too often
    // would already have failed the check above.
    OMdestroy_obj(dmap, 0);
    EXPECT_NE(OMvalid_obj(dmap, OMnull_obj, 0), 1);
}

TEST_F(FlipbookTest, CopiedValuesAndTheAlternate) {
    GDobject* o = top_object();
    GDobject* alt = object();
    o->active = 1;
    o->use_altobj = 1;
    o->altobj = alt;
    o->space = 1;
    o->type = 3;
    o->extents_valid = 1;
    o->ext_max[2] = 9.0f;
    o->missing_rgb[1] = 0.5f;
    o->tri_subdiv_fval = 4;
    o->xform_mode = 2;
    o->data_dim = 3;
    o->camera_dim = 3;
    o->pass_flags = 0x22;
    std::strcpy(alt->name, "alternate");
    // Both objects get a cache so that the null slot expected in the copy means something: the own
    // cache exists and is left out because the alternate is drawn instead. The alternate's block
    // is shared, as copy mode 0 allows for arrays it owns.
    cached_record(o, scene_, GD_PRIM_TRIS);
    cached_record(alt, scene_, GD_PRIM_LINES);
    capture();
    GDobject* c = frame(0)->objs[0];
    EXPECT_EQ(c->space, 1);
    EXPECT_EQ(c->type, 3);
    EXPECT_EQ(c->ext_max[2], 9.0f);
    EXPECT_EQ(c->missing_rgb[1], 0.5f);
    EXPECT_EQ(c->tri_subdiv_fval, 4);
    EXPECT_EQ(c->xform_mode, 2);
    EXPECT_EQ(c->data_dim, 3);
    EXPECT_EQ(c->pass_flags, 0x22u);
    // Drawn through its alternate: the alternate is copied, the object's own cache is not.
    EXPECT_EQ(c->use_altobj, 1);
    ASSERT_NE(c->altobj, nullptr);
    EXPECT_STREQ(c->altobj->name, "alternate");
    EXPECT_EQ(c->cache[GD_RENDERER_REC], nullptr);
    EXPECT_EQ(c->altobj->cache[GD_RENDERER_REC], alt->cache[GD_RENDERER_REC]);
}

// ---- caches in copies ----

TEST_F(FlipbookTest, CachesAreSharedOrCopiedByWhatTheyHold) {
    // Frames share the live block unless it holds an image, or copy_mode is 1 and a record borrows
    // an array. Borrowing alone is not enough, and neither is mode 1 alone; the first four rows
    // show the combinations.
    const struct {
        const char* what;
        int kind;
        bool borrows;  // a record holds a field's array by reference
        int copy_mode;
        bool copied;
    } cases[] = {
        {"own arrays, mode 0", GD_PRIM_TRIS, false, 0, false},
        {"own arrays, mode 1", GD_PRIM_TRIS, false, 1, false},
        {"borrowed arrays, mode 0", GD_PRIM_TRIS, true, 0, false},
        {"borrowed arrays, mode 1", GD_PRIM_TRIS, true, 1, true},
        {"images, mode 0", GD_PRIM_IMAGE, false, 0, true},
        {"tiled images, mode 0", GD_PRIM_IMAGE_TILED, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GDview_free_flipbooks(&scene_.view);
        // Each case adds one more top object and the earlier ones stay in the camera, so the
        // object under test is the last. In the third case nobjs is 3 and its copy sits at index 2
        // of the frame.
        GDobject* o = top_object();
        GDgeom* g = cached_record(o, scene_, c.kind);
        float* field = nullptr;
        if (c.borrows) {
            field = cache_test::platform_floats(12);  // the field's reference
            ARRincr_refcnt_f(field);                  // and the record's
            g->normals = {field, nullptr, GD_OWNER_ARRAY};
        }
        GDcache* block = o->cache[GD_RENDERER_REC];
        ASSERT_EQ(GDcache_needs_copy(block, c.copy_mode), c.copied ? 1 : 0);
        ASSERT_EQ(capture(1000, c.copy_mode), 1);
        ASSERT_EQ(capture(1000, c.copy_mode), 1);
        GDcache* first = frame(0)->objs[camera_.nobjs - 1]->cache[GD_RENDERER_REC];
        GDcache* second = frame(1)->objs[camera_.nobjs - 1]->cache[GD_RENDERER_REC];
        EXPECT_EQ(first, second);  // a second capture reuses the block or its copy
        if (c.copied) {
            EXPECT_EQ(first, block->frame_copy);
            // The live block keeps its copy in frame_copy, so the second capture finds it instead
            // of copying again: one reference from the block and two from the frames. In the
            // shared case below, the same 3 is the live object plus two frames.
            EXPECT_EQ(first->ref_count, 3);  // the block's and two frames'
            EXPECT_EQ(block->ref_count, 1);
            // A borrowed array ends up in the copy's own memory, so the copied block no longer
            // depends on the field.
            EXPECT_EQ(first->head->geom->normals.owner, c.borrows ? GD_OWNER_CACHE : GD_OWNER_NONE);
        } else {
            EXPECT_EQ(first, block);
            EXPECT_EQ(block->ref_count, 3);
        }
        // The live object drops its cache: the frames keep drawing theirs.
        GDobject_free_cache(o);
        EXPECT_NE(first->head, nullptr);
        GDview_free_flipbooks(&scene_.view);
        if (field) {
            // The record goes away at different times: with the live cache when the block was
            // copied, with the last frame when it was shared. Either way the count drops from 2 to
            // 1, and the remaining reference is the one freed next.
            EXPECT_EQ(ARRget_refcnt(field), 1);  // the released record's one reference is back
            ARRfree_f(field);
        }
    }
}

TEST_F(FlipbookTest, InvisibleObjectsCarryNoCache) {
    GDobject* o = top_object();
    cached_record(o, scene_, GD_PRIM_TRIS);
    // The live cache is left in place, so it is the visibility at capture that keeps it out of the
    // copy. The serial of 0 means none.
    o->visible = 0;
    capture();
    EXPECT_EQ(frame(0)->objs[0]->cache[GD_RENDERER_REC], nullptr);
    EXPECT_EQ(frame(0)->objs[0]->cache_serial, 0);
}

// A record copy holds exactly the counted elements of each array, in the copy's arena.
TEST_F(FlipbookTest, RecordCopiesTakeTheCountsOfTheirKind) {
    struct Case {
        const char* what;
        int kind;
        int64_t nverts, ncells, dims[3];
        int per_segment;
        int64_t verts, cells, samples, conn;  // expected element counts
    };
    // Cell counts follow the kind. A 5-vertex polyline has 4 cells per segment or 1 as a whole, 6
    // line vertices make 3 cells, and a polytri has nverts - 2, never below 0. Connectivity is 3
    // indices per triangle and 4 per quad. Image samples are the product of the dimensions, 3 x 2
    // = 6 or 3 x 2 x 4 = 24, and images and volumes keep 2 verts whatever nverts says.
    const Case cases[] = {
        {"points", GD_PRIM_POINTS, 5, 0, {0, 0, 0}, 0, 5, 5, 5, 0},
        {"spheres", GD_PRIM_SPHERES, 5, 0, {0, 0, 0}, 0, 5, 5, 5, 0},
        {"polyline per segment", GD_PRIM_POLYLINE, 5, 0, {0, 0, 0}, 1, 5, 4, 5, 0},
        {"polyline", GD_PRIM_POLYLINE, 5, 0, {0, 0, 0}, 0, 5, 1, 5, 0},
        {"lines", GD_PRIM_LINES, 6, 0, {0, 0, 0}, 0, 6, 3, 6, 0},
        {"polytri", GD_PRIM_POLYTRI, 6, 0, {0, 0, 0}, 0, 6, 4, 6, 0},
        {"polytri of one vertex", GD_PRIM_POLYTRI, 1, 0, {0, 0, 0}, 0, 1, 0, 1, 0},
        {"polygons", GD_PRIM_POLYGONS, 7, 2, {0, 0, 0}, 0, 7, 2, 7, 0},
        {"tris", GD_PRIM_TRIS, 4, 2, {0, 0, 0}, 0, 4, 2, 4, 6},
        {"quads", GD_PRIM_QUADS, 6, 2, {0, 0, 0}, 0, 6, 2, 6, 8},
        {"image", GD_PRIM_IMAGE, 4, 0, {3, 2, 0}, 0, 2, 0, 6, 0},
        {"tiled image", GD_PRIM_IMAGE_TILED, 8, 0, {3, 2, 4}, 0, 2, 0, 24, 0},
        {"volume", GD_PRIM_VOLUME, 8, 0, {3, 2, 4}, 0, 2, 0, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sources larger than the counts: the copy must stop at the counts.
        std::vector<float> f(4096, 1.5f);
        std::vector<unsigned char> bytes(4096, 7);
        std::vector<int32_t> sizes(64, 3);
        std::vector<int64_t> conn(64, 1);
        GDgeom src{};
        src.type = c.kind;
        src.nverts = c.nverts;
        src.ncells = c.ncells;
        std::memcpy(src.dims, c.dims, sizeof src.dims);
        src.nspace = 3;
        src.cell_per_segment = c.per_segment;
        src.data_type = DTYPE_SHORT;
        src.data_size = 2;
        src.cell_data_type = DTYPE_DOUBLE;
        src.cell_data_size = 8;
        // All arrays are filled for all kinds, so the byte total below covers every one of them.
        // The vectors own the memory, hence GD_OWNER_NONE.
        for (GDgeom_array* a : {&src.verts, &src.normals, &src.radii, &src.colors, &src.cell_normals,
                                &src.cell_colors, &src.alphas, &src.uvs, &src.uvws})
            *a = {f.data(), nullptr, GD_OWNER_NONE};
        for (GDgeom_array* a : {&src.argbs, &src.rgbs, &src.data, &src.cell_data})
            *a = {bytes.data(), nullptr, GD_OWNER_NONE};
        src.nnodes_array = {sizes.data(), nullptr, GD_OWNER_NONE};
        src.conn = conn.data();
        // The indices belong to the vector as well. The owner mark is set to something the copy
        // must not take over: dst has to end with GD_OWNER_CACHE, or GD_OWNER_NONE when its kind
        // has no connectivity.
        src.conn_owner = GD_OWNER_ARRAY;
        src.geom_free = cache_test::record_geom_free;
        src.render_cache = &src;
        src.extra_holders = 1;
        src.cell_data_nonull = bytes.data();

        GDcache* block = GDcache_create();
        // Declared without an initialiser, so the checks below rely on GDcache_copy_geom setting
        // the fields they read, including those it must leave null.
        GDgeom dst;
        ASSERT_EQ(GDcache_copy_geom(block, &dst, &src), 1);
        // A release function, render cache, holder count or null-mask pointer belongs to the
        // source record. Carried over, they would tie the copy to memory and references it does
        // not hold.
        EXPECT_EQ(dst.geom_free, nullptr);
        EXPECT_EQ(dst.render_cache, nullptr);
        EXPECT_EQ(dst.extra_holders, 0);
        EXPECT_EQ(dst.cell_data_nonull, nullptr);
        const int64_t used = block->arena ? block->arena->next_free - block->arena->base : 0;
        // Each array is rounded up to 8 bytes by itself, so the total is not the rounded sum: 5
        // floats are 20 bytes and take 24. A count of 0 takes nothing.
        auto r8 = [](int64_t b) { return b > 0 ? (b + 7) / 8 * 8 : 0; };
        const int64_t n = c.nverts, fl = 4;
        // For "tris" the terms are 48 + 8 + 48 + 16 + 48 + 16 + 32 + 48 for the vertex arrays and
        // node counts, 8 + 16 + 16 for the samples, 24 x 2 + 16 for the cells and 48 for the six
        // indices: 416 bytes. Copying one element too many or too few can vanish in the rounding,
        // but a wrong count rule does not.
        const int64_t expect = r8(c.verts * 3 * fl) + r8(c.ncells * 4) + r8(n * 3 * fl) +
                               r8(n * fl) + r8(n * 3 * fl) + r8(n * fl) + r8(n * 2 * fl) +
                               r8(n * 3 * fl) + r8(c.samples * 2) + r8(c.samples * 4) +
                               r8(c.samples * 3) + r8(c.cells * 3 * fl) * 2 + r8(c.cells * 8) +
                               r8(c.conn * 8);
        EXPECT_EQ(used, expect);
        for (const GDgeom_array* a : {&dst.verts, &dst.normals, &dst.data})
            if (a->data) {
                EXPECT_EQ(a->owner, GD_OWNER_CACHE);
                EXPECT_EQ(a->base, nullptr);
            }
        EXPECT_EQ(dst.conn_owner, c.conn ? GD_OWNER_CACHE : GD_OWNER_NONE);
        if (c.conn) {
            EXPECT_EQ(dst.conn[c.conn - 1], 1);
        }
        // Releases the memory dst's arrays live in; dst itself is a local record and was not
        // linked into the block.
        GDcache_free(block);
    }
}

TEST_F(FlipbookTest, ATextRecordCopiesItsStringWithTheTerminator) {
    char text[] = "label";
    GDgeom src{};
    src.type = GD_PRIM_TEXT;
    src.nverts = 1;
    src.nspace = 3;
    src.data = {text, nullptr, GD_OWNER_NONE};
    src.data_size = 1;
    GDcache* block = GDcache_create();
    GDgeom dst;
    ASSERT_EQ(GDcache_copy_geom(block, &dst, &src), 1);
    // The length comes from the string, not from nverts, which is 1: "label" needs 6 bytes with
    // its terminator.
    EXPECT_STREQ(static_cast<const char*>(dst.data.data), "label");
    EXPECT_NE(dst.data.data, text);
    GDcache_free(block);
}

// ---- serials ----

TEST_F(FlipbookTest, SerialsComeFromTwoCounters) {
    // Different starting values show which counter a serial came from: cache blocks take 40 and
    // 41, the one texture takes 7, and the object without a texture stays at 0.
    GDcopy_set_next_cache_id(40);
    GDcopy_set_next_obj_id(7);
    GDobject* a = top_object();
    GDobject* b = top_object();
    cached_record(a, scene_, GD_PRIM_TRIS);
    cached_record(b, scene_, GD_PRIM_TRIS);
    a->texture = live_record<GDtexture>();
    capture();
    EXPECT_EQ(frame(0)->objs[0]->cache_serial, 40);
    EXPECT_EQ(frame(0)->objs[1]->cache_serial, 41);
    EXPECT_EQ(frame(0)->objs[0]->texture_serial, 7);
    EXPECT_EQ(frame(0)->objs[1]->texture_serial, 0);
    capture();  // a block keeps its serial
    EXPECT_EQ(frame(1)->objs[0]->cache_serial, 40);
    EXPECT_EQ(frame(1)->objs[0]->texture_serial, 7);
    GDcopy_set_next_cache_id(0);  // serials start at 1: 0 means none
    GDobject* c = top_object();
    cached_record(c, scene_, GD_PRIM_TRIS);
    capture();
    // The first two blocks already carry 40 and 41, so the new object's block is the one that
    // draws from the restarted counter.
    EXPECT_EQ(frame(2)->objs[2]->cache_serial, 1);
    // The counters are set without any view or camera, so they outlast the fixture and are put
    // back to 1 here.
    GDcopy_set_next_cache_id(1);
    GDcopy_set_next_obj_id(1);
}

// ---- change test ----

TEST_F(FlipbookTest, OnlyChangesSinceTheLastCaptureCount) {
    // A row counts as a change when a copy made now would differ from the last one. Advancing the
    // top transform does not, because top copies share the live record and follow it anyway; a
    // child's transform is a snapshot and does.
    const struct {
        const char* change;
        void (*apply)(GDobject* top, GDobject* child);
        bool changed;
    } cases[] = {
        {"nothing", [](GDobject*, GDobject*) {}, false},
        {"new input data", [](GDobject* t, GDobject*) { ++t->input_seq_built; }, true},
        {"props", [](GDobject* t, GDobject*) { ++t->props_seq; }, true},
        {"modes", [](GDobject* t, GDobject*) { ++t->modes_seq; }, true},
        {"top transform", [](GDobject* t, GDobject*) { ++t->xform_seq; }, false},
        {"child transform", [](GDobject*, GDobject* c) { ++c->xform_seq; }, true},
        {"child input", [](GDobject*, GDobject* c) { ++c->input_seq_built; }, true},
        {"child list", [](GDobject* t, GDobject*) { --t->nchildren; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        GDview_free_flipbooks(&scene_.view);
        // Drops the earlier case's objects from the camera so that their altered sequence numbers
        // cannot affect this one. They remain in live_ for cleanup.
        camera_.nobjs = 0;
        GDobject* top = top_object();
        GDobject* child = child_of(top);
        top->input_seq_built = 5;
        top->props_seq = 2;
        child->xform = live_xform();
        child->xform_seq = 4;
        EXPECT_EQ(GDview_capture_changed(&scene_.view), 1);  // never captured
        capture();
        EXPECT_EQ(GDview_capture_changed(&scene_.view), 0);
        c.apply(top, child);
        EXPECT_EQ(GDview_capture_changed(&scene_.view), c.changed ? 1 : 0);
        EXPECT_EQ(GDcamera_copy_changed(&camera_), c.changed ? 1 : 0);
        // Undoes the "child list" row, which lowers the count without unlinking the child; for the
        // other rows the value is already 1.
        top->nchildren = 1;
    }
    EXPECT_EQ(GDview_capture_changed(nullptr), 0);
    EXPECT_EQ(GDobject_copy_changed(nullptr, 1), 0);
}

// ---- deleting and clearing ----

TEST_F(FlipbookTest, DeletingAFrameKeepsTheListWhole) {
    GDobject* o = top_object();
    for (const char* name : {"a", "b", "c", "d"}) {
        std::strcpy(o->name, name);
        capture();
    }
    EXPECT_EQ(GDflipbook_delete_frame(book(), 1), 1);
    EXPECT_EQ(frame_names(), (std::vector<std::string>{"a", "c", "d"}));
    GDframe* tail = book()->tail;
    // "d" was captured last and stays current when an earlier frame goes. Deleting the current
    // frame itself, as the next step does, leaves current null instead of moving it to a
    // neighbour.
    EXPECT_EQ(book()->current, tail);
    EXPECT_EQ(GDflipbook_delete_frame(book(), 2), 1);  // the tail, which was current
    EXPECT_EQ(book()->tail, frame(1));
    EXPECT_EQ(book()->current, nullptr);
    EXPECT_EQ(book()->tail->next, nullptr);
    EXPECT_EQ(book()->count, 2);
    // With two frames left the valid indices are 0 and 1, so 2 is the first one past the end.
    for (int bad : {2, -1, 100}) EXPECT_EQ(GDflipbook_delete_frame(book(), bad), 0) << bad;
    EXPECT_EQ(GDflipbook_delete_frame(nullptr, 0), 0);
    EXPECT_EQ(GDflipbook_delete_frame(book(), 0), 1);
    EXPECT_EQ(GDflipbook_delete_frame(book(), 0), 1);
    EXPECT_EQ(book()->head, nullptr);
    EXPECT_EQ(book()->tail, nullptr);
    std::strcpy(o->name, "z");
    capture();  // an emptied flipbook takes frames again
    EXPECT_EQ(frame_names(), std::vector<std::string>{"z"});
}

TEST_F(FlipbookTest, TheViewsCountersFollowDeletedFrames) {
    top_object();
    for (int i = 0; i < 3; ++i) capture();
    GDview& v = scene_.view;
    // The test sets the view's counters itself, to match the three captured frames. Deleting index
    // 2 leaves 2 frames, so cur_frame 2 would point past the end and drops to 1, as does
    // last_frame.
    v.nframes = 3;
    v.cur_frame = 2;
    v.last_frame = 2;
    EXPECT_EQ(GDview_delete_frame(&v, 2), 1);
    EXPECT_EQ(v.nframes, 2);
    EXPECT_EQ(v.cur_frame, 1);
    EXPECT_EQ(v.last_frame, 1);
    EXPECT_EQ(GDview_delete_frame(&v, 0), 1);  // cur_frame 1 equals the new count: back by one
    EXPECT_EQ(v.nframes, 1);
    EXPECT_EQ(v.cur_frame, 0);
    EXPECT_EQ(v.last_frame, 0);
    // No such frame in a camera: nothing counted.
    EXPECT_EQ(GDview_delete_frame(&v, 5), 1);
    EXPECT_EQ(v.nframes, 1);
    EXPECT_EQ(book()->count, 1);
    EXPECT_EQ(GDview_delete_frame(nullptr, 0), 0);
}

TEST_F(FlipbookTest, ClearingAndFreeingFlipbooks) {
    GDobject* o = top_object();
    o->xform = live_xform();
    child_of(o)->xform = live_xform();
    for (int i = 0; i < 3; ++i) capture();
    GDview& v = scene_.view;
    v.nframes = 3;
    v.cur_frame = 1;
    v.last_frame = 2;
    EXPECT_EQ(GDview_clear_frames(&v), 1);
    EXPECT_EQ(v.nframes + v.cur_frame + v.last_frame, 0);
    // Clearing empties the flipbook but keeps its record, while freeing below removes the record
    // and leaves the camera's pointer null. The top transform, at 4 references with three frames,
    // is back to the object's own 1.
    ASSERT_NE(book(), nullptr);
    EXPECT_EQ(book()->count, 0);
    EXPECT_EQ(o->xform->ref_count, 1);
    capture();
    EXPECT_EQ(GDview_free_flipbooks(&v), 1);
    EXPECT_EQ(book(), nullptr);
    EXPECT_EQ(GDview_clear_frames(nullptr), 0);
    EXPECT_EQ(GDview_free_flipbooks(nullptr), 0);
    EXPECT_EQ(GDflipbook_free(nullptr), 0);
    EXPECT_EQ(GDflipbook_clear(nullptr), 0);
}

TEST_F(FlipbookTest, CaptureShortOfMemoryLeavesAConsistentFlipbook) {
    // With no retries a failed allocation is reported to the caller at once. TearDown restores the
    // limit.
    ERRset_outofmem_retry_limit(0);
    kt_test::Capture cap;
    GDobject* top = top_object();
    GDobject* child = child_of(top);
    child->xform = live_xform();
    child->props = live_record<GDprops>();
    // Allocations fail from the nth one on, so each pass lets the capture get one step further
    // before it runs out of memory.
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        // A new image cache (which frames copy) and new transform and props to snapshot.
        GDobject_free_cache(top);
        cached_record(top, scene_, GD_PRIM_IMAGE);
        ++child->xform_seq;
        ++child->props_seq;
        const int before = book() ? book()->count : 0;
        kt::alloc_test_fail_from(nth);
        // The result is ignored because either outcome is allowed. What must hold is that count
        // matches the list and that at most one frame was added. The flipbook itself may not exist
        // yet if the first capture could not allocate it.
        capture();
        kt::alloc_test_fail_from(0);
        int n = 0;
        for (GDframe* f = book() ? book()->head : nullptr; f; f = f->next) ++n;
        EXPECT_EQ(n, book() ? book()->count : 0);
        EXPECT_LE(n - before, 1);
    }
    GDview_clear_frames(&scene_.view);  // every copy made so far goes back
}

}  // namespace flipbook_test
