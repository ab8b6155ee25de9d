// The geometry cache: arenas, entering and replaying records through the operations bound to
// each kind, the drops that each kind of change causes (and the changes that cause none),
// moving a block to another renderer slot, and the size "XP_CACHE_SIZE" forces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_cache_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace gd_cache_test {

using cache_test::calls;
using cache_test::cached_record;
using cache_test::count_of;
using cache_test::Objects;
using cache_test::ops_called;
using cache_test::Scene;
using Ops = std::vector<std::string>;

// Each test builds a Scene whose operations log into calls(), enters records with cached_record,
// replays them with GDcache_render and compares the log with the operations expected. The log and
// the flag that makes geom_init mark a record prepared are statics shared by all tests, so SetUp
// resets them, and TearDown ends forced allocation failures before it compares the count of live
// platform arrays with the one taken at the start. Objects frees the object records but not their
// caches, so a test that fills a cache drops it itself, as a rule with GDobject_free_cache.
class CacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls().clear();
        // One test switches this off and the static keeps its value. Left off, unchanged records
        // would be prepared again at each replay and the logs that expect only draws would not
        // match.
        cache_test::init_marks_prepared() = true;
        live_before_ = ARRtest_live_blocks();
    }
    void TearDown() override {
        // Done here and not only in the test body, because a failed ASSERT leaves the body early
        // while TearDown still runs; otherwise the next test would start with failing allocations.
        kt::alloc_test_fail_from(0);
        ERRset_outofmem_retry_limit(3);
        // This counts platform arrays only; a leaked heap block does not show here and is left to
        // the sanitizer.
        EXPECT_EQ(ARRtest_live_blocks(), live_before_);
    }

    static int arenas(const GDcache* b) {
        int n = 0;
        for (const GDcache_arena* a = b->arena; a; a = a->next) ++n;
        return n;
    }
    // The part handed out plus the part left, so the sum stays the same however much has been
    // taken. After a request of 100 bytes it is 104 + 65432 = 65536.
    static int64_t arena_size(const GDcache_arena* a) { return (a->next_free - a->base) + a->left; }
    static int entries(const GDcache* b) {
        int n = 0;
        for (const GDcache_entry* e = b->head; e; e = e->next) ++n;
        return n;
    }

    // Destroyed with the fixture after TearDown, so object records stay valid for the whole test
    // body.
    Objects objects_;
    int64_t live_before_ = 0;
};

// ---- arenas ----

TEST_F(CacheTest, AllocationsArePackedAtEightBytes) {
    GDcache* b = GDcache_create();
    const struct {
        size_t ask;
        int64_t taken;
    } cases[] = {{1, 8}, {8, 8}, {9, 16}, {24, 24}, {0, 8}};
    // Each size is rounded up to a multiple of 8, and a request of 0 still takes 8. The five
    // requests take 8 + 8 + 16 + 24 + 8 = 64 bytes, so one arena serves them all.
    for (const auto& c : cases) {
        // A new block has no arena until its first request, so the first round measures against
        // the size that arena is expected to get.
        const int64_t left = b->arena ? b->arena->left : 65536;
        auto* p = static_cast<unsigned char*>(GDcache_alloc_mem(b, c.ask));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(left - b->arena->left, c.taken) << c.ask;
    }
    EXPECT_EQ(arenas(b), 1);
    EXPECT_EQ(arena_size(b->arena), 65536);
    // GDcache_create hands out a block with a count of 0. Raising it to 1 and dropping it again is
    // what frees the block here, in place of GDcache_free.
    GDcache_ref_inc(b);
    GDcache_ref_dec(b);
}

TEST_F(CacheTest, ArenasAreAtLeast64KAndFirstFit) {
    GDcache* b = GDcache_create();
    // Rounded to 104, which leaves 65432 bytes: too few for the 70000 asked next, enough for the
    // 1000 after that.
    ASSERT_NE(GDcache_alloc_mem(b, 100), nullptr);
    EXPECT_EQ(arena_size(b->arena), 65536);
    ASSERT_NE(GDcache_alloc_mem(b, 70000), nullptr);  // does not fit the first
    ASSERT_EQ(arenas(b), 2);
    // A request above the minimum gets an arena of its own size, and 70000 is already a multiple
    // of 8, so nothing is left over.
    EXPECT_EQ(arena_size(b->arena->next), 70000);
    EXPECT_EQ(b->arena->next->left, 0);
    // Fits the first arena's remainder: served from there, not from a new last arena.
    unsigned char* first_free = b->arena->next_free;
    EXPECT_EQ(GDcache_alloc_mem(b, 1000), first_free);
    EXPECT_EQ(arenas(b), 2);
    // The first arena is down to 65432 - 1000 = 64432 bytes and the second has none, so a third is
    // made, again at the 65536 minimum.
    ASSERT_NE(GDcache_alloc_mem(b, 65000), nullptr);  // neither has room
    EXPECT_EQ(arenas(b), 3);
    EXPECT_EQ(arena_size(b->arena->next->next), 65536);
    GDcache_free(b);
}

// An arena of a megabyte or more (the arrays of a large surface) is a platform array of its own,
// a smaller one a heap block; each is writable to its last byte and goes back to where it came
// from when the block is freed (the fixture counts the platform arrays still live), also when a
// second cache takes over the memory the first gave back.
TEST_F(CacheTest, LargeArenasArePlatformArraysAndAreGivenBack) {
    // Each size is larger than what the arenas before it have left, so the four requests make four
    // arenas. The second is 64 bytes short of a megabyte and must still come from the heap; the
    // third is exactly a megabyte and must not.
    const size_t sizes[] = {100, (size_t{1} << 20) - 64, size_t{1} << 20, (size_t{3} << 20) + 8};
    for (int round = 0; round < 2; ++round) {
        GDcache* b = GDcache_create();
        // Taken after the block is made, so the difference checked below comes from the arenas
        // alone.
        const int64_t live = ARRtest_live_blocks();
        int mapped = 0;
        for (size_t size : sizes) {
            auto* p = static_cast<unsigned char*>(GDcache_alloc_mem(b, size));
            ASSERT_NE(p, nullptr) << size;
            // Touching both ends shows that the whole range is mapped and writable, which a
            // non-null pointer alone does not.
            p[0] = 1;
            p[size - 1] = 2;
        }
        for (const GDcache_arena* a = b->arena; a; a = a->next)
            mapped += a->mapped ? 1 : 0;
        EXPECT_EQ(mapped, 2) << round;  // the two arenas of a megabyte and more
        EXPECT_EQ(ARRtest_live_blocks(), live + 2) << round;
        GDcache_free(b);
    }
}

// Arenas made after a large one stay reachable through the block while it lives: the chain runs
// through heap memory, which a leak checker looks through, and never through a mapping, which
// it does not (a checker then took a live scene's arenas for leaks).
TEST_F(CacheTest, ArenasAfterALargeOneAreReachableThroughTheBlock) {
    // Static storage is a root for the leak checker, so the arenas count as reachable only if the
    // chain from this pointer leads to them.
    static GDcache* live = nullptr;
    live = GDcache_create();
    ASSERT_NE(GDcache_alloc_mem(live, size_t{2} << 20), nullptr);
    // Two requests of 60000 do not fit in one arena of 65536, and the 2 MB arena is used up
    // exactly, so each request adds an arena behind the large one: 1 + 4 = 5.
    for (int i = 0; i < 4; ++i) ASSERT_NE(GDcache_alloc_mem(live, 60000), nullptr);
    int arenas = 0;
    for (const GDcache_arena* a = live->arena; a; a = a->next) ++arenas;
    EXPECT_EQ(arenas, 5);
#if defined(__SANITIZE_ADDRESS__)
    // The recoverable form returns nonzero on a leak and lets the process go on, so it can run
    // while the block is still alive.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    GDcache_free(live);
    live = nullptr;
}

// A size beyond 32 bits must not wrap into a small block: it is refused.
TEST_F(CacheTest, HugeSizesAreRefusedNotTruncated) {
    ERRset_outofmem_retry_limit(1);
    kt_test::Capture cap;
    GDcache* b = GDcache_create();
    // Cut to 32 bits, the first two would both become 8. The last overflows when rounded up:
    // adding 7 wraps to 3, and clearing the low three bits gives 0.
    const size_t sizes[] = {(size_t{1} << 40) + 8, (size_t{1} << 32) + 8 + (size_t{1} << 40),
                            SIZE_MAX - 3};
    for (size_t size : sizes) {
        EXPECT_EQ(GDcache_alloc_mem(b, size), nullptr) << size;
        // A refused request must leave the block as it was, with no empty arena linked in.
        EXPECT_EQ(b->arena, nullptr);
    }
    const std::vector<ErrRecord> got = ERRcapture_peek();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].text.find("cannot malloc GD cache"), std::string::npos);
    GDcache_free(b);
}

TEST_F(CacheTest, ManyRecordsGrowTheArenaAndReplayInOrder) {
    Scene s;
    GDobject* o = objects_.make();
    const int n = 5000;
    std::vector<GDgeom*> made;
    // Odd records are triangles and even ones lines, so the replay can be checked for order by
    // operation as well as by pointer.
    for (int i = 0; i < n; ++i) made.push_back(cached_record(o, s, i % 2 ? GD_PRIM_TRIS : GD_PRIM_LINES, 100));
    GDcache* b = o->cache[GD_RENDERER_REC];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(entries(b), n);
    // The arenas are few and large, and nearly full: first fit wastes less than a record each.
    const size_t per_record = sizeof(GDgeom) + 100 * 3 * sizeof(float) + sizeof(GDcache_entry);
    // Adding 65535 before the division rounds up: 65536 bytes give 1 arena, 65537 give 2.
    // Alignment is not counted, so this is a lower bound.
    const int fewest = static_cast<int>((n * per_record + 65535) / 65536);
    EXPECT_GE(arenas(b), fewest);
    EXPECT_LE(arenas(b), fewest + fewest / 10 + 1);
    GDcache_render(&s.view, o);
    ASSERT_EQ(calls().size(), static_cast<size_t>(n * 3));  // init, build, draw per record
    int k = 0;
    // Each record logs three calls and the draw is the third, so draws sit at 2, 5, 8 and so on,
    // while k counts the records.
    for (size_t c = 2; c < calls().size(); c += 3, ++k) {
        EXPECT_EQ(calls()[c].geom, made[k]);
        EXPECT_EQ(calls()[c].op, k % 2 ? "prim_3d_tris" : "prim_3d_lines");
    }
    GDobject_free_cache(o);
    EXPECT_EQ(o->cache[GD_RENDERER_REC], nullptr);
}

TEST_F(CacheTest, UncachedObjectsAndHighSlotsGetHeapMemory) {
    Scene high(9);
    Scene rec;
    GDobject* cached = objects_.make(1);
    GDobject* plain = objects_.make(0);
    const struct {
        GDobject* object;
        // Each row lacks one thing the cache needs: an object that allows caching, a slot the
        // object has, a state, and an object.
        GDstate* state;
    } cases[] = {{plain, &rec.state}, {cached, &high.state}, {cached, nullptr}, {nullptr, &rec.state}};
    for (const auto& c : cases) {
        void* p = GDcache_alloc(c.object, c.state, 100);
        ASSERT_NE(p, nullptr);
        // Freeing the pointer directly also proves that it did not come from an arena, since an
        // address inside one is no heap block.
        std::free(p);  // the caller's
        GDgeom g{};
        // A result of 0 means that the record was not taken over, which is why one on the stack
        // can be passed.
        EXPECT_EQ(GDcache_add_geom(c.object, &g, c.state, 0, nullptr, 0, nullptr), 0);
    }
    // The refused calls must not leave an empty block behind in any slot.
    for (GDcache* b : cached->cache) EXPECT_EQ(b, nullptr);
    for (GDcache* b : plain->cache) EXPECT_EQ(b, nullptr);
}

// ---- binding and replay ----

TEST_F(CacheTest, EachKindIsBoundToItsOperations) {
    Scene s;
    // A null name means that the kind has no operation for that space. Images bind the 2D
    // operation in both spaces and volumes the 3D one; 12 and -1 lie outside the known kinds and
    // bind nothing.
    const struct {
        int kind;
        const char* two;
        const char* three;
    } cases[] = {
        {GD_PRIM_POINTS, "prim_2d_points", "prim_3d_points"},
        {GD_PRIM_POLYLINE, "prim_2d_polyline", "prim_3d_polyline"},
        {GD_PRIM_LINES, "prim_2d_lines", "prim_3d_lines"},
        {GD_PRIM_POLYTRI, "prim_2d_polytri", "prim_3d_polytri"},
        {GD_PRIM_SPHERES, nullptr, "prim_3d_spheres"},
        {GD_PRIM_IMAGE, "prim_2d_image", "prim_2d_image"},
        {GD_PRIM_TEXT, "prim_2d_text", "prim_3d_text"},
        {GD_PRIM_IMAGE_TILED, "prim_2d_image_tiled", "prim_2d_image_tiled"},
        {GD_PRIM_POLYGONS, "prim_2d_polygons", nullptr},
        {GD_PRIM_VOLUME, "prim_3d_volume", "prim_3d_volume"},
        {GD_PRIM_TRIS, "prim_2d_tris", "prim_3d_tris"},
        {GD_PRIM_QUADS, "prim_2d_quads", "prim_3d_quads"},
        {12, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    // Turns a bound function back into its slot's name by comparing it with what each slot of the
    // view holds. A function found in no slot gives "?", which matches no row.
    auto name_of = [&](GDprim_op op) -> const char* {
        if (!op) return nullptr;
        for (const GDrender_op_slot& slot : GDrender_op_slots)
            if (slot.load(s.view.ops) == OMgeneric(op)) return slot.name;
        return "?";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const char* two = name_of(GDcache_bind_2d(&s.view, c.kind));
        const char* three = name_of(GDcache_bind_3d(&s.view, c.kind));
        // Compared as strings, because EXPECT_EQ on two char pointers would compare addresses;
        // "none" stands for null, which a string cannot be built from.
        EXPECT_EQ(two ? std::string(two) : "none", c.two ? std::string(c.two) : "none");
        EXPECT_EQ(three ? std::string(three) : "none", c.three ? std::string(c.three) : "none");
    }
    // A renderer without 2D images draws them with its 3D image in both spaces.
    s.view.ops.prim_2d_image = nullptr;
    EXPECT_EQ(GDcache_bind_2d(&s.view, GD_PRIM_IMAGE), s.view.ops.prim_3d_image);
    EXPECT_EQ(GDcache_bind_3d(&s.view, GD_PRIM_IMAGE), s.view.ops.prim_3d_image);
}

TEST_F(CacheTest, ReplayChoosesTheOperationByCameraSpaceAndMode) {
    // All rows replay the same four records: triangles, polygons, spheres, points. Polygons have
    // no 3D operation, so a plain 3D replay skips them, while an object in 2D and a frame replay
    // draw them in 2D. Spheres have no 2D operation: an object in 2D falls back to the 3D one, but
    // a 2D camera ends there and never reaches the points.
    const struct {
        const char* what;
        int camera_dim;
        int space;
        int flipbook_mode;
        Ops drawn;
    } cases[] = {
        {"3D camera", 3, 0, 0, {"prim_3d_tris", "prim_3d_spheres", "prim_3d_points"}},
        {"3D camera, object in 2D", 3, 1, 0,
         {"prim_2d_tris", "prim_2d_polygons", "prim_3d_spheres", "prim_2d_points"}},
        {"3D camera replaying frames", 3, 0, 2,
         {"prim_3d_tris", "prim_2d_polygons", "prim_3d_spheres", "prim_3d_points"}},
        // A 2D camera stops at the first entry without a 2D operation.
        {"2D camera", 2, 0, 0, {"prim_2d_tris", "prim_2d_polygons"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(GD_RENDERER_REC, c.camera_dim);
        s.view.flipbook_mode = c.flipbook_mode;
        GDobject* o = objects_.make();
        o->space = c.space;
        for (int kind : {GD_PRIM_TRIS, GD_PRIM_POLYGONS, GD_PRIM_SPHERES, GD_PRIM_POINTS})
            cached_record(o, s, kind);
        // Dropping the previous row's cache logged its geom_free and vol_free calls, which do not
        // belong to this replay.
        calls().clear();
        GDcache_render(&s.view, o);
        Ops drawn;
        // A replay also logs geom_init and geom_build for new records, so only names that begin
        // with "prim_" are kept.
        for (const std::string& op : ops_called())
            if (op.rfind("prim_", 0) == 0) drawn.push_back(op);
        EXPECT_EQ(drawn, c.drawn);
        GDobject_free_cache(o);
    }
}

TEST_F(CacheTest, RecordsArePreparedOnceForTheirRenderer) {
    Scene s;
    GDobject* o = objects_.make();
    GDgeom* g = cached_record(o, s, GD_PRIM_TRIS);
    GDcache_render(&s.view, o);
    // The recording geom_init sets render_cache, and that mark is what lets the second replay
    // below go straight to the draw.
    EXPECT_EQ(ops_called(), (Ops{"geom_init", "geom_build", "prim_3d_tris"}));
    // The record keeps the hooks of the view that prepared it, because GDobject_free_cache gets
    // only the object and has no view to ask.
    EXPECT_EQ(g->geom_free, s.view.ops.geom_free);
    EXPECT_EQ(g->vol_free, s.view.ops.vol_free);
    // An unchanged redraw draws without touching the record again.
    calls().clear();
    GDcache_render(&s.view, o);
    EXPECT_EQ(ops_called(), Ops{"prim_3d_tris"});
    // A renderer that keeps nothing per record prepares it for every replay.
    cache_test::init_marks_prepared() = false;
    // The first replay set the mark; unless it is cleared by hand, the two replays below would
    // still find the record prepared.
    g->render_cache = nullptr;
    calls().clear();
    GDcache_render(&s.view, o);
    GDcache_render(&s.view, o);
    EXPECT_EQ(count_of("geom_init"), 2);
    GDobject_free_cache(o);
    // Freed once, although geom_init ran three times in all: the hooks follow the record, not the
    // number of preparations.
    EXPECT_EQ(count_of("geom_free"), 1);
    EXPECT_EQ(count_of("vol_free"), 1);
}

TEST_F(CacheTest, ReplayNeedsABlockForTheViewsSlot) {
    Scene s;
    Scene other(GD_RENDERER_SW);
    GDobject* o = objects_.make();
    cached_record(o, s, GD_PRIM_TRIS);
    calls().clear();
    // The object has a block only in the first scene's slot. Another slot, a slot out of range, a
    // null view and a null object must each return without a single call.
    GDcache_render(&other.view, o);
    Scene high(12);
    GDcache_render(&high.view, o);
    GDcache_render(nullptr, o);
    GDcache_render(&s.view, nullptr);
    EXPECT_TRUE(calls().empty());
    GDobject_free_cache(o);
}

// ---- invalidation ----

TEST_F(CacheTest, ResetDropsWhatEachChangeInvalidates) {
    // A changed datamap alone reaches furthest: child, alternate and texture go too. Together with
    // changed input data it drops no more than the data change does. Switching caching off drops
    // just the slot of the view that asks and leaves the other renderer's block.
    const struct {
        const char* change;
        unsigned inval;
        int cached;
        bool own_kept;
        bool other_slot_kept;
        bool child_kept;
        bool alternate_kept;
        int texture_hooks;
    } cases[] = {
        {"attributes only", 0, 1, true, true, true, true, 0},
        {"input data", GD_CACHE_DATA, 1, false, false, true, true, 0},
        {"input data and datamap", GD_CACHE_DATA | GD_CACHE_DMAP, 1, false, false, true, true, 0},
        {"datamap", GD_CACHE_DMAP, 1, false, false, false, false, 1},
        {"caching switched off", 0, 0, false, true, true, true, 0},
    };
    // Static, so that the lambda below can use it without a capture; one with a capture would not
    // convert to the plain function pointer that release takes.
    static int texture_hooks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Scene s;
        Scene sw(GD_RENDERER_SW);
        GDobject* o = objects_.make();
        GDobject* child = objects_.make();
        GDobject* alt = objects_.make();
        Objects::add_child(o, child);
        o->altobj = alt;
        GDtexture texture{};
        texture.release = [](GDtexture*) { ++texture_hooks; };
        o->texture = &texture;
        texture_hooks = 0;
        cached_record(o, s, GD_PRIM_TRIS);
        cached_record(o, sw, GD_PRIM_TRIS);
        cached_record(child, s, GD_PRIM_LINES);
        cached_record(alt, s, GD_PRIM_POINTS);
        o->extents_valid = 1;
        o->cache_inval = c.inval;
        o->cached = c.cached;
        o->input_seq_seen = 7;
        GDobject_reset_cache(&s.view, o);
        EXPECT_EQ(o->cache[GD_RENDERER_REC] != nullptr, c.own_kept);
        EXPECT_EQ(o->cache[GD_RENDERER_SW] != nullptr, c.other_slot_kept);
        EXPECT_EQ(child->cache[GD_RENDERER_REC] != nullptr, c.child_kept);
        EXPECT_EQ(alt->cache[GD_RENDERER_REC] != nullptr, c.alternate_kept);
        EXPECT_EQ(texture_hooks, c.texture_hooks);
        // The sequence number is carried over in every row, also when nothing is dropped.
        EXPECT_EQ(o->input_seq_built, 7);
        // The texture lives on this iteration's stack while the object lasts until the fixture
        // goes, so the pointer must not stay.
        o->texture = nullptr;
        for (GDobject* x : {o, child, alt}) GDobject_free_cache(x);
    }
}

TEST_F(CacheTest, DroppingMarksTheExtentsInvalidAndFreesEverySlot) {
    GDobject* o = objects_.make();
    for (int r : {0, 1, 5, 6, 7, 8}) {
        Scene s(r);
        cached_record(o, s, GD_PRIM_TRIS);
    }
    o->extents_valid = 1;
    GDcache* held = o->cache[5];
    // The object holds one reference and this adds a second. Dropping the object's cache empties
    // the slot but leaves the count at 1 and the records in place, until the last line gives the
    // block up.
    GDcache_ref_inc(held);  // a frame still shows it
    GDobject_free_cache(o);
    EXPECT_EQ(o->extents_valid, 0);
    for (GDcache* b : o->cache) EXPECT_EQ(b, nullptr);
    EXPECT_EQ(held->ref_count, 1);
    EXPECT_EQ(entries(held), 1);
    GDcache_ref_dec(held);
}

TEST_F(CacheTest, AViewDropsTheCachesOfEveryCamerasTrees) {
    Scene s;
    GDobject* a = objects_.make();
    GDobject* b = objects_.make();
    GDobject* child = objects_.make();
    // The child is in no camera's list, so it is reached only by walking down from b.
    Objects::add_child(b, child);
    for (GDobject* o : {a, b, child}) cached_record(o, s, GD_PRIM_TRIS);
    GDcamera c1{}, c2{};
    GDobject* objs1[] = {a};
    GDobject* objs2[] = {b};
    c1.objs = objs1;
    c1.nobjs = 1;
    c2.objs = objs2;
    c2.nobjs = 1;
    GDcamera* cams[] = {&c1, &c2};
    s.view.cameras = cams;
    s.view.ncams = 2;
    GDview_free_caches(&s.view);
    for (GDobject* o : {a, b, child}) EXPECT_EQ(o->cache[GD_RENDERER_REC], nullptr);
}

// A record entered twice (under two kinds) after the extra reference: dropping the cache
// releases it twice, leaving its shared array as before and calling the hooks once.
TEST_F(CacheTest, ARecordEnteredTwiceIsReleasedTwiceSafely) {
    Scene s;
    GDobject* o = objects_.make();
    float* coords = cache_test::platform_floats(12);
    // With a count of R here, the next line makes it R + 1 for the first entry and
    // GDgeom_ref_arrays makes it R + 2 for the second. The two releases bring it back to R, and
    // the test's own reference is freed last.
    const int64_t before = ARRget_refcnt(coords);
    ARRincr_refcnt_f(coords);
    auto* g = static_cast<GDgeom*>(GDcache_alloc(o, &s.state, sizeof(GDgeom)));
    // Given a state, this prepares the record at once, so the replay below logs two draws and no
    // geom_init.
    GDgeom_init(g, &s.state);
    g->type = GD_PRIM_POLYTRI;
    g->nverts = 4;
    g->nspace = 3;
    g->verts = {coords, nullptr, GD_OWNER_ARRAY};
    g->colors = {std::malloc(48), nullptr, GD_OWNER_HEAP};  // a renderer wanted heap arrays
    ASSERT_EQ(GDcache_add_geom(o, g, &s.state, GD_PRIM_POLYTRI, s.view.ops.prim_2d_polytri,
                               GD_PRIM_POLYTRI, s.view.ops.prim_3d_polytri), 1);
    // Has to come before the cache is dropped: each entry releases the arrays once, and without
    // this reference the second release would take the test's own.
    GDgeom_ref_arrays(g);
    ASSERT_EQ(GDcache_add_geom(o, g, &s.state, GD_PRIM_POINTS, s.view.ops.prim_2d_points,
                               GD_PRIM_POINTS, s.view.ops.prim_3d_points), 1);
    calls().clear();
    GDcache_render(&s.view, o);
    EXPECT_EQ(ops_called(), (Ops{"prim_3d_polytri", "prim_3d_points"}));
    GDobject_free_cache(o);
    EXPECT_EQ(ARRget_refcnt(coords), before);
    EXPECT_EQ(count_of("geom_free"), 1);
    ARRfree_f(coords);
}

// ---- another renderer slot ----

TEST_F(CacheTest, RebindMovesTheBlockAndPreparesItForTheNewRenderer) {
    Scene gl(GD_RENDERER_GL);
    Scene rec(GD_RENDERER_REC);
    GDobject* copy = objects_.make();
    GDgeom* a = cached_record(copy, gl, GD_PRIM_TRIS);
    GDgeom* b = cached_record(copy, gl, GD_PRIM_IMAGE);
    GDcache_render(&gl.view, copy);  // prepared for the first renderer
    GDcache* block = copy->cache[GD_RENDERER_GL];
    ASSERT_EQ(copy->cache_slot, GD_RENDERER_GL);
    // Takes the 2D image away from the new renderer only, so the image record must be bound afresh
    // and not keep the operation it was entered with.
    rec.view.ops.prim_2d_image = nullptr;

    calls().clear();
    GDcache_rebind(&rec.view, copy);
    // What the first renderer keeps per record is released through its own hooks before they are
    // cleared; after that the record counts as unprepared.
    EXPECT_EQ(ops_called(), (Ops{"geom_free", "vol_free", "geom_free", "vol_free"}));
    for (GDgeom* g : {a, b}) {
        EXPECT_EQ(g->render_cache, nullptr);
        EXPECT_EQ(g->geom_free, nullptr);
        EXPECT_EQ(g->vol_free, nullptr);
    }
    EXPECT_EQ(copy->cache[GD_RENDERER_GL], nullptr);
    EXPECT_EQ(copy->cache[GD_RENDERER_REC], block);
    EXPECT_EQ(copy->cache_slot, GD_RENDERER_REC);
    // The second entry is the image, and it now holds the 3D operation as its fallback.
    EXPECT_EQ(block->head->next->draw_3d, rec.view.ops.prim_3d_image);

    calls().clear();
    GDcache_render(&rec.view, copy);
    EXPECT_EQ(ops_called(), (Ops{"geom_init", "geom_build", "prim_3d_tris", "geom_init",
                                  "geom_build", "prim_3d_image"}));
    for (const cache_test::Call& c : calls()) EXPECT_EQ(c.view, &rec.view);
    GDobject_free_cache(copy);
}

TEST_F(CacheTest, RebindReleasesWhatTheNewSlotHeld) {
    Scene gl(GD_RENDERER_GL);
    Scene rec(GD_RENDERER_REC);
    GDobject* copy = objects_.make();
    cached_record(copy, rec, GD_PRIM_LINES);  // would be lost under the moved block
    cached_record(copy, gl, GD_PRIM_TRIS);
    // Rebinding takes the block from the slot named here, so with both slots filled it must name
    // the one to be moved.
    copy->cache_slot = GD_RENDERER_GL;
    GDcache* moved = copy->cache[GD_RENDERER_GL];
    GDcache_rebind(&rec.view, copy);
    EXPECT_EQ(copy->cache[GD_RENDERER_REC], moved);
    EXPECT_EQ(copy->cache[GD_RENDERER_GL], nullptr);
    GDobject_free_cache(copy);  // the sanitizer reports the lines block if it leaked
}

TEST_F(CacheTest, RebindToTheSameSlotKeepsTheBlock) {
    Scene rec;
    GDobject* copy = objects_.make();
    cached_record(copy, rec, GD_PRIM_TRIS);
    GDcache* block = copy->cache[GD_RENDERER_REC];
    // Source and target are the same slot. Releasing what the target holds before the move would
    // free the very block that is to be kept.
    GDcache_rebind(&rec.view, copy);
    EXPECT_EQ(copy->cache[GD_RENDERER_REC], block);
    calls().clear();
    GDcache_render(&rec.view, copy);
    EXPECT_EQ(count_of("prim_3d_tris"), 1);
    GDobject_free_cache(copy);
}

// ---- blocks ----

TEST_F(CacheTest, BlocksAreCountedAndTakeTheirFrameCopyAlong) {
    GDcache* made = GDcache_new();
    EXPECT_EQ(made->ref_count, 1);
    GDcache* created = GDcache_create();
    EXPECT_EQ(created->ref_count, 0);
    EXPECT_EQ(GDcache_ref_inc(created), 1);
    EXPECT_EQ(GDcache_ref_inc(nullptr), 0);
    GDcache_ref_dec(nullptr);
    // The pointer takes over the reference counted above, so the count stays 1. The frame's makes
    // it 2, freeing the outer block brings it back to 1, and the last call frees the copy.
    made->frame_copy = created;  // the block's reference
    GDcache_ref_inc(created);    // and a frame's
    GDcache_ref_dec(made);       // frees made, drops one reference of the copy
    EXPECT_EQ(created->ref_count, 1);
    GDcache_ref_dec(created);
}

TEST_F(CacheTest, AppendBindsTheViewsOperations) {
    Scene s;
    GDcache* b = GDcache_create();
    // The record lies in the block's own arena, so GDcache_free gives it back with the block and
    // it needs no free of its own.
    GDgeom* g = static_cast<GDgeom*>(GDcache_alloc_mem(b, sizeof(GDgeom)));
    GDgeom_init(g, nullptr);
    ASSERT_EQ(GDcache_append_geom(&s.view, b, g, GD_PRIM_TEXT, GD_PRIM_TEXT), 1);
    EXPECT_EQ(b->head, b->tail);
    EXPECT_EQ(b->head->draw_2d, s.view.ops.prim_2d_text);
    EXPECT_EQ(b->head->draw_3d, s.view.ops.prim_3d_text);
    EXPECT_EQ(GDcache_append_geom(&s.view, nullptr, g, 0, 0), 0);
    GDcache_free(b);
}

TEST_F(CacheTest, FreeSlotDropsOneSlotOnly) {
    GDobject* o = objects_.make();
    for (int r : {1, 6}) {
        Scene s(r);
        cached_record(o, s, GD_PRIM_TRIS);
    }
    GDcache_free_slot(o, 6);
    // Slots out of range and a null object are ignored, so the other block must still be there
    // afterwards.
    GDcache_free_slot(o, 9);
    GDcache_free_slot(o, -1);
    GDcache_free_slot(nullptr, 1);
    EXPECT_EQ(o->cache[6], nullptr);
    EXPECT_NE(o->cache[1], nullptr);
    GDobject_free_cache(o);
}

TEST_F(CacheTest, OutOfMemoryLeavesTheCacheUsable) {
    ERRset_outofmem_retry_limit(0);
    kt_test::Capture cap;
    Scene s;
    // Entered while memory is available, so the object already has a block and an arena with room
    // before allocations begin to fail.
    GDobject* o = objects_.make();
    cached_record(o, s, GD_PRIM_TRIS);
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(GDcache_alloc(o, &s.state, 70000), nullptr);  // needs a new arena
    // The cache keeps a pointer to this record, so it must outlive the drop at the end of the
    // test, which releases it.
    GDgeom g{};
    // The first arena still has room for an entry.
    EXPECT_EQ(GDcache_add_geom(o, &g, &s.state, 0, nullptr, 0, nullptr), 1);
    kt::alloc_test_fail_from(0);
    GDobject* fresh = objects_.make();
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(GDcache_alloc(fresh, &s.state, 8), nullptr);  // no block can be made
    // The slot stays null after the failure, so a later request starts from a clean state and not
    // from a half-made block.
    EXPECT_EQ(fresh->cache[GD_RENDERER_REC], nullptr);
    kt::alloc_test_fail_from(0);
    GDobject_free_cache(o);
}

// ---- forced cache size ----

TEST(CacheForcedSize, OnlyIntegersFrom1To65535) {
    // A result of 0 means that no size is forced. The whole text must be a number, so "12MB" and
    // "1e3" do not count as 12 and 1; 65536 is one past the limit, and the last value is too large
    // for 64 bits.
    const struct {
        const char* value;  // null: unset
        int size;
    } cases[] = {{nullptr, 0}, {"", 0},       {"200", 200},   {"1", 1},   {"65535", 65535},
                 {"65536", 0}, {"0", 0},      {"-5", 0},      {"12MB", 0}, {"abc", 0},
                 {"1e3", 0},   {"99999999999999999999", 0}};
    for (const auto& c : cases) {
        kt_test::EnvGuard env("XP_CACHE_SIZE",
                              c.value ? std::optional<std::string>(c.value) : std::nullopt);
        EXPECT_EQ(GDcache_forced_size(), c.size) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace gd_cache_test
