// The disc frame store: its cache files made new, owner-only and removed with it; each distinct
// block stored once; frames not on show keeping only serials, and getting their geometry back
// equal when shown or when everything is restored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/os/temp_folder.h"
#include "src/gfa/gfa_store.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/gfa/gfa_archive_support.h"

namespace gfa_store_test {

// Uses lstat, so a symbolic link counts as present even if its target is gone. A null path counts
// as absent, as does any path lstat cannot examine.
bool exists(const char* path) {
    struct stat st;
    return path && ::lstat(path, &st) == 0;
}

// Provides one view with one camera, whose objects are filled with geometry and captured into a
// flipbook. A test typically calls top_object, then give_geometry and capture in turn, then hands
// the view to a store and moves between frames with show and swapFrame. The view points into the
// fixture's own members, so a store must be gone before the fixture is.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        cams_[0] = &camera_;
        scene_.view.cameras = cams_;
        scene_.view.ncams = 1;
    }
    // The flipbooks go first, while the live objects are still whole, then the objects' own
    // caches. The camera's array came from realloc and so goes back through free; it holds only
    // pointers, and the objects themselves stay with objects_ until the fixture is destroyed.
    void TearDown() override {
        GDview_free_flipbooks(&scene_.view);
        for (GDobject* o : live_) GDobject_free_cache(o);
        std::free(camera_.objs);
        OMtest_reset();
    }
    // Adds an object to the camera's list, growing the array by one slot each time; the first call
    // passes null to realloc, which then acts as malloc. The object is also noted in live_ so that
    // TearDown can free its cache.
    GDobject* top_object() {
        GDobject* o = objects_.make();
        live_.push_back(o);
        camera_.objs = static_cast<GDobject**>(
            std::realloc(camera_.objs, sizeof(GDobject*) * static_cast<size_t>(camera_.nobjs + 1)));
        camera_.objs[camera_.nobjs++] = o;
        return o;
    }
    // Replaces the object's geometry with a new block. Frames captured earlier hold on to the old
    // block, which is how tests get frames with different geometry from a single object. The
    // record's arrays come from the same allocator as the record, so they belong to the block too.
    void give_geometry(GDobject* o, int kind, int64_t n) {
        GDobject_free_cache(o);
        auto alloc = [&](size_t bytes) { return GDcache_alloc(o, &scene_.state, bytes); };
        auto* g = static_cast<GDgeom*>(alloc(sizeof(GDgeom)));
        gfa_archive_support::fill_record(g, {"store", kind, n}, alloc);
        GDcache_add_geom(o, g, &scene_.state, kind, nullptr, kind, nullptr);
    }
    void capture() { ASSERT_EQ(GD_camera_capture_frame(&scene_.view, &camera_, 1000, 0), 1); }
    // Counts from 0 at the head of the flipbook, in order of capture. There is no range check: k
    // must be below the number of captured frames.
    GDframe* frame(int k) {
        GDframe* f = camera_.flipbook->head;
        while (k-- > 0) f = f->next;
        return f;
    }
    // Moves the flipbook's pointers only; geometry is exchanged when swapFrame is called
    // afterwards. previous has to be taken from current before current changes, or the frame being
    // left would be lost.
    void show(int k) {
        camera_.flipbook->previous = camera_.flipbook->current;
        camera_.flipbook->current = frame(k);
    }
    // The recording renderer's block of the frame's first object, enough here since the tests
    // capture a single object. Null means that the frame has given its geometry up and keeps only
    // a serial.
    GDcache* block_of(int k) { return frame(k)->objs[0]->cache[GD_RENDERER_REC]; }

    cache_test::Scene scene_;
    GDcamera camera_{};
    GDcamera* cams_[1] = {};
    cache_test::Objects objects_;
    std::vector<GDobject*> live_;
};

TEST_F(StoreTest, CacheFilesAreNewOwnerOnlyUniqueAndGoWithTheStore) {
    // Copies of the paths, because the strings returned by a store cannot be relied on once the
    // inner scope has destroyed it.
    std::string kept[2];
    {
        DiscFrameManager a(&scene_.view), b(&scene_.view);
        ASSERT_EQ(a.createDiscCache(nullptr), 1);
        ASSERT_EQ(b.createDiscCache(nullptr), 1);
        EXPECT_STRNE(a.cachePath(), b.cachePath());
        // rfind with start position 0 can match only at the beginning, so a result of 0 means that
        // the path starts with the temporary root.
        EXPECT_EQ(std::string(a.cachePath()).rfind(kt::os::userTempRoot() + "/", 0), 0u);
        for (const char* p : {a.cachePath(), a.txtrPath()}) {
            struct stat st;
            ASSERT_EQ(::lstat(p, &st), 0) << p;
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
        }
        kept[0] = a.cachePath();
        kept[1] = a.txtrPath();
    }
    EXPECT_FALSE(exists(kept[0].c_str()));
    EXPECT_FALSE(exists(kept[1].c_str()));
}

TEST_F(StoreTest, NamesThatAreTakenGetTheNextLetter) {
    kt::os::TempFolder dir = kt::os::TempFolder::create("gfa-test");
    ASSERT_TRUE(dir.valid());
    const std::string prefix = dir.path() + "/run";
    const std::string plain = prefix + ".cache" + std::to_string(::getpid());
    EXPECT_EQ(GFAdisc_cache_name(prefix.c_str(), "cache"), plain);
    std::string last;
    // 25 rounds: c = 0 is the plain name and c = 1 to 24 add the letters a to x, so c = 2 gives
    // the suffix b. Each round creates the file it was offered, which is what pushes the next call
    // on to the following letter.
    for (char c = 0; c <= 'x' - 'a' + 1; ++c) {
        last = c == 0 ? plain : plain + char('a' + c - 1);
        EXPECT_EQ(GFAdisc_cache_name(prefix.c_str(), "cache"), last);
        std::fclose(std::fopen(last.c_str(), "w"));
    }
    EXPECT_EQ(last, plain + "x");
    EXPECT_EQ(GFAdisc_cache_name(prefix.c_str(), "cache"), "");  // all 25 taken
}

TEST_F(StoreTest, AStoreNamedAfterAnArchiveKeepsItsFilesInAFolderOfItsOwn) {
    // Capture passes the archive's name: nothing may appear beside the archive, and a file that
    // happens to bear a cache file's name there is left as it was.
    kt::os::TempFolder dir = kt::os::TempFolder::create("gfa-test");
    ASSERT_TRUE(dir.valid());
    const std::string archive = dir.path() + "/run.gfa";
    // The name a store would choose if it put its files next to the archive. It is taken in
    // advance by a file with known content, so that any overwriting or removal shows.
    const std::string beside = GFAdisc_cache_name(archive.c_str(), "cache");
    FILE* f = std::fopen(beside.c_str(), "w");
    std::fputs("mine", f);
    std::fclose(f);
    std::string files[2];
    {
        DiscFrameManager store(&scene_.view);
        ASSERT_EQ(store.createDiscCache(archive.c_str()), 1);
        files[0] = store.cachePath();
        files[1] = store.txtrPath();
        for (const std::string& p : files) {
            EXPECT_EQ(p.rfind(kt::os::userTempRoot() + "/gfa-", 0), 0u) << p;
            // Needed besides the check above: the test's own folder is also made with a name
            // starting with gfa-, so the prefix alone might not tell the two folders apart.
            EXPECT_EQ(p.rfind(dir.path() + "/", 0), std::string::npos) << p;
        }
        // Still called after the archive, so that a user can tell whose files they are.
        EXPECT_NE(files[0].find("/run.gfa.cache"), std::string::npos) << files[0];
        EXPECT_NE(files[1].find("/run.gfa.txtr"), std::string::npos) << files[1];
    }
    EXPECT_FALSE(exists(files[0].c_str()));
    EXPECT_FALSE(exists(files[1].c_str()));
    FILE* g = std::fopen(beside.c_str(), "r");
    // Zeroed and larger than the 4 bytes expected, so the text read stays terminated for the
    // string comparison.
    char text[8] = {};
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::fread(text, 1, sizeof text, g), 4u);
    std::fclose(g);
    EXPECT_STREQ(text, "mine");
    EXPECT_FALSE(exists(GFAdisc_cache_name(archive.c_str(), "txtr").c_str()));
}

// Follows two blocks through three frames. Frames 0 and 1 share one block and frame 2 has another,
// so the test can count writes per block instead of per frame and watch a block pass between
// frames without going to disc.
TEST_F(StoreTest, FramesOffShowKeepSerialsAndGetTheirGeometryBackEqual) {
    GDobject* o = top_object();
    give_geometry(o, GD_PRIM_TRIS, 5);
    capture();
    capture();  // shares the first frame's block
    give_geometry(o, GD_PRIM_POLYTRI, 6);
    capture();
    ASSERT_EQ(block_of(0), block_of(1));
    ASSERT_NE(block_of(1), block_of(2));
    // Keep what the frames held to compare with what comes back.
    std::vector<GDgeom> before;
    // Copies the record structure only; its pointers still lead into the block's memory. The
    // references taken below keep that memory alive after the frames let go, and are given back
    // only when the last comparison is done.
    for (int k = 0; k < 3; ++k) before.push_back(*block_of(k)->head->geom);
    GDcache* first = block_of(0);
    GDcache_ref_inc(first);
    GDcache* last = block_of(2);
    GDcache_ref_inc(last);

    // Made with new because the view takes it over below, and GFAdelete_disc_cache destroys it
    // through view.archive.
    auto* store = new DiscFrameManager(&scene_.view);
    ASSERT_EQ(store->createDiscCache(nullptr), 1);
    const std::string files[2] = {store->cachePath(), store->txtrPath()};
    ASSERT_EQ(store->writeCache(), 1);
    EXPECT_EQ(store->writes(), 2);  // two distinct blocks, each once
    store->releaseMemory();
    EXPECT_EQ(block_of(0), nullptr);
    EXPECT_EQ(block_of(1), nullptr);
    // The frame on show, here the last one captured, keeps its geometry while the others are
    // emptied.
    EXPECT_NE(block_of(2), nullptr);

    show(1);
    store->swapFrame();
    ASSERT_NE(block_of(1), nullptr);
    EXPECT_EQ(block_of(2), nullptr);
    // Frame 1's block was in none of the frames any more, so it had to be read; frame 2, no longer
    // on show, gave its own up in the same step.
    EXPECT_EQ(store->reads(), 1);
    gfa_archive_support::expect_same_record(&before[1], block_of(1)->head->geom);

    show(0);  // the block moves from frame 1 without a read
    store->swapFrame();
    EXPECT_EQ(store->reads(), 1);
    EXPECT_NE(block_of(0), nullptr);
    EXPECT_EQ(block_of(1), nullptr);

    // Afterwards every frame has geometry again, including frame 0, which was on show, and the two
    // that held only serials.
    store->restoreAll();
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(block_of(k), nullptr) << k;
        gfa_archive_support::expect_same_record(&before[k], block_of(k)->head->geom);
    }
    scene_.view.archive = store;
    GFAdelete_disc_cache(&scene_.view);
    EXPECT_EQ(scene_.view.archive, nullptr);
    EXPECT_FALSE(exists(files[0].c_str()));
    EXPECT_FALSE(exists(files[1].c_str()));
    GDcache_ref_dec(first);
    GDcache_ref_dec(last);
}

TEST_F(StoreTest, TheSearcherFindsTheFirstObjectCarryingASerialWhereItIsAsked) {
    GDobject* o = top_object();
    give_geometry(o, GD_PRIM_TRIS, 5);
    capture();
    give_geometry(o, GD_PRIM_POLYTRI, 6);
    capture();  // frame 1 is current, frame 0 previous; the live object holds frame 1's block
    const int32_t a = block_of(0)->serial, b = block_of(1)->serial;
    ASSERT_NE(a, b);
    GDobject* f0 = frame(0)->objs[0];
    GDobject* f1 = frame(1)->objs[0];
    // A copy is found by the block it holds even when its own serial says nothing.
    f0->cache_serial = 0;
    MemorySearcher search(&scene_.view);
    const struct {
        const char* what;
        // A pointer to member function, so that one table can run the live, current, previous and
        // texture searches through the same loop.
        GDobject* (MemorySearcher::*find)(int32_t);
        int32_t serial;
        GDobject* expected;
    } cases[] = {
        {"live b", &MemorySearcher::findGeometryLive, b, o},
        {"live a", &MemorySearcher::findGeometryLive, a, nullptr},
        {"current b", &MemorySearcher::findGeometryCurrent, b, f1},
        {"current a", &MemorySearcher::findGeometryCurrent, a, nullptr},
        {"previous a", &MemorySearcher::findGeometryPrevious, a, f0},
        {"previous b", &MemorySearcher::findGeometryPrevious, b, nullptr},
        {"texture", &MemorySearcher::findTextureCurrent, b, nullptr},
        {"nobody's", &MemorySearcher::findGeometryLive, b + 100, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ((search.*c.find)(c.serial), c.expected) << c.what;
    // In the mode last set: every frame, the first match in frame order.
    search.mode = GDViewTraverser::kAllFrames;
    EXPECT_EQ(search.findGeometry(a), f0);
    EXPECT_EQ(search.findGeometry(b), f1);
    f0->cache_serial = a;
}

TEST_F(StoreTest, GeometryTheLiveSceneHoldsIsSharedInsteadOfReadFromDisc) {
    GDobject* o = top_object();
    give_geometry(o, GD_PRIM_TRIS, 5);
    capture();
    give_geometry(o, GD_PRIM_POLYTRI, 6);
    capture();
    // The live object still holds the block that frame 1 captured, so frame 1 can regain its
    // geometry from there. Frame 0's block belongs to no live object.
    GDcache* live = o->cache[GD_RENDERER_REC];
    ASSERT_EQ(block_of(1), live);
    const GDgeom before = *block_of(0)->head->geom;
    GDcache* first = block_of(0);  // kept alive to compare with what comes back
    // The extra reference keeps the block's memory but attaches it to no object, so the store
    // cannot find it and must read. It also stops the address from being reused, without which the
    // pointer comparison near the end would prove nothing.
    GDcache_ref_inc(first);

    DiscFrameManager store(&scene_.view);
    ASSERT_EQ(store.createDiscCache(nullptr), 1);
    ASSERT_EQ(store.writeCache(), 1);
    store.releaseMemory();
    show(0);
    store.swapFrame();  // frame 0's block is nowhere in memory: read
    EXPECT_EQ(store.reads(), 1);
    EXPECT_EQ(block_of(1), nullptr);
    show(1);
    store.swapFrame();  // frame 1's block is the live one
    EXPECT_EQ(store.reads(), 1);
    EXPECT_EQ(block_of(1), live);
    EXPECT_EQ(block_of(0), nullptr);
    show(0);
    store.swapFrame();
    // Frame 0 lost its block when frame 1 was shown, so it is read a second time. restoreAll then
    // needs no further read: frame 0 is on show and frame 1 shares the live block.
    EXPECT_EQ(store.reads(), 2);
    ASSERT_EQ(block_of(1), nullptr);
    store.restoreAll();  // frame 1 takes the live block again; nothing else is read
    EXPECT_EQ(store.reads(), 2);
    EXPECT_EQ(block_of(1), live);
    ASSERT_NE(block_of(0), nullptr);
    gfa_archive_support::expect_same_record(&before, block_of(0)->head->geom);
    EXPECT_NE(block_of(0), first);
    GDcache_ref_dec(first);
}

TEST_F(StoreTest, ProgressOfTheWholeStorePassesIsReported) {
    GDobject* o = top_object();
    give_geometry(o, GD_PRIM_TRIS, 5);
    capture();
    give_geometry(o, GD_PRIM_POLYTRI, 6);
    capture();
    give_geometry(o, GD_PRIM_POINTS, 4);  // nothing live is shared with the frames
    DiscFrameManager store(&scene_.view);
    ASSERT_EQ(store.createDiscCache(nullptr), 1);
    // The recorder is started after the store is created, so only the passes below are seen. It is
    // reset here and at the end to keep entries from other tests out.
    OMstatus_test_reset();
    OMstatus_record_start();
    ASSERT_EQ(store.writeCache(), 1);
    store.releaseMemory();
    show(0);
    store.swapFrame();
    store.restoreAll();
    const std::vector<OMstatus_record> seen = OMstatus_record_stop();
    std::vector<std::string> steps;
    for (const OMstatus_record& r : seen) steps.push_back(std::to_string(r.percent) + " " + r.label);
    // Writing: two blocks; restoring: frame 0 on show is remembered, frame 1 read back.
    const std::vector<std::string> expected = {
        "0 GFA DiscCache", "0 GFA DiscCache", "50 GFA DiscCache", "100 <idle>",
        "0 GFA DiscCache", "0 GFA DiscCache", "50 GFA DiscCache", "100 <idle>"};
    EXPECT_EQ(steps, expected);
    OMstatus_test_reset();
}

TEST_F(StoreTest, LoadingAnArchiveTakesTheViewsOldStoreAndItsFilesAway) {
    GDobject* o = top_object();
    give_geometry(o, GD_PRIM_POINTS, 4);
    capture();
    scene_.view.nframes = 1;
    // A writable array, since mkstemp replaces the X characters in place. The descriptor is closed
    // at once because the archive is written and loaded by name.
    char name[] = "/tmp/kt_gfa_store_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(gfa_archive_support::write_view(&scene_.view, name, 0), 1);
    auto* store = new DiscFrameManager(&scene_.view);
    ASSERT_EQ(store->createDiscCache(nullptr), 1);
    const std::string cache = store->cachePath();
    scene_.view.archive = store;
    // With null as the new store, the load destroys the one the view had and leaves archive null.
    // The test must therefore not delete store itself.
    EXPECT_EQ(GFAload_animation(&scene_.view, nullptr, name, 0), 1);
    ::unlink(name);
    EXPECT_EQ(scene_.view.archive, nullptr);
    EXPECT_FALSE(exists(cache.c_str()));
    ASSERT_NE(camera_.flipbook, nullptr);
    EXPECT_EQ(camera_.flipbook->count, 1);
}

TEST_F(StoreTest, AnArchiveLoadedIntoAStoreLeavesTheFramesOnlyTheirSerials) {
    GDobject* o = top_object();
    give_geometry(o, GD_PRIM_TRIS, 5);
    capture();
    give_geometry(o, GD_PRIM_POLYTRI, 6);
    capture();
    scene_.view.nframes = 2;
    // A structure copy whose arrays still lie in the block; the reference below keeps them valid
    // after the load has replaced the frames.
    const GDgeom before = *block_of(1)->head->geom;
    GDcache* kept = block_of(1);
    GDcache_ref_inc(kept);
    char name[] = "/tmp/kt_gfa_store_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(gfa_archive_support::write_view(&scene_.view, name, 0), 1);

    auto* old = new DiscFrameManager(&scene_.view);
    ASSERT_EQ(old->createDiscCache(nullptr), 1);
    const std::string old_cache = old->cachePath();
    scene_.view.archive = old;
    auto* store = new DiscFrameManager(&scene_.view);
    ASSERT_EQ(store->createDiscCache(name), 1);
    ERRcapture_start();
    // The store passes to the view, and the one installed before is destroyed along with its
    // files. The error capture around the call shows that a successful load reports nothing.
    EXPECT_EQ(GFAload_animation(&scene_.view, store, name, 0), 1);
    EXPECT_TRUE(ERRcapture_stop().empty());
    ::unlink(name);
    EXPECT_EQ(scene_.view.archive, store);
    EXPECT_FALSE(exists(old_cache.c_str()));
    EXPECT_EQ(store->writes(), 2);
    ASSERT_EQ(camera_.flipbook->count, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(block_of(k), nullptr) << k;
        // The serial is all that connects a frame to its stored geometry, so it has to be non-zero
        // even though the block is gone.
        EXPECT_NE(frame(k)->objs[0]->cache_serial, 0) << k;
    }
    show(1);
    // The archive has been unlinked by now, so the geometry cannot come from opening it again by
    // name.
    store->swapFrame();
    ASSERT_NE(block_of(1), nullptr);
    gfa_archive_support::expect_same_record(&before, block_of(1)->head->geom);
    GDcache_ref_dec(kept);
    GFAdelete_disc_cache(&scene_.view);
}

TEST_F(StoreTest, AStoreGivenToALoadThatFailsIsDestroyed) {
    auto* store = new DiscFrameManager(&scene_.view);
    ASSERT_EQ(store->createDiscCache(nullptr), 1);
    const std::string cache = store->cachePath();
    ERRcapture_start();
    // The load owns the store from the moment it is called, even when it returns 0, so the caller
    // must not delete it afterwards. The view never gets to see it.
    EXPECT_EQ(GFAload_animation(&scene_.view, store, "/nonexistent/archive.gfa", 0), 0);
    ERRcapture_stop();
    EXPECT_EQ(scene_.view.archive, nullptr);
    EXPECT_FALSE(exists(cache.c_str()));  // the sanitizer would see the store leak otherwise
}

TEST(DelayRepTest, HoldsWhatIsSetAndStartsAtZero) {
    DelayRep d;
    // Joined with OR, the result is 0 only if all four values are 0.
    EXPECT_EQ(d.getDelay() | d.isRunning() | d.isTimerActive() | d.isCycling(), 0);
    d.setDelay(250);
    d.setRunning(1);
    d.setTimerActive(1);
    d.setCycling(1);
    EXPECT_EQ(d.getDelay(), 250);
    // A sum of 3 needs each flag to come back as 1, given that they are plain 0 or 1 values.
    EXPECT_EQ(d.isRunning() + d.isTimerActive() + d.isCycling(), 3);
}

}  // namespace gfa_store_test
