// The cache of structured meshes: how much cache a mesh's strips and a cell-set field's records
// are estimated to need, the overflow flag and its one report while a field does not fit, and
// what a change of the data or of the datamap leaves of an object's cache before it is drawn
// again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/gd/gd.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_mesh.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/gd/view_test_util.h"
#include "tests/support/test_support.h"

namespace {

// ---- estimates ----

TEST(MeshCacheEstimate, MeshesCountTheirFirstTwoDimensionsIn64Bits) {
    struct Case {
        std::vector<int64_t> dims;
        int64_t mb;
    } cases[] = {
        // (1999 x 2000 x 36) bytes = 137.26 MB, rounded to the nearest.
        {{2000, 2000}, 137},
        // A third dimension adds nothing: only the first layer is drawn as strips.
        {{2000, 2000, 50}, 137},
        // Beyond 2^31 bytes: 99999 x 100000 x 36 = 359996400000 bytes.
        {{100000, 100000}, 343319},
        {{65536, 65536}, 147454},
        // Too small to matter, or no strips at all.
        {{1000, 2}, 0},
        {{1000, 1}, 0},
        {{1000}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mesh_cache_estimate_mb(c.dims.data(), static_cast<int>(c.dims.size())), c.mb)
            << c.dims[0] << " x " << (c.dims.size() > 1 ? c.dims[1] : 0);
    EXPECT_EQ(mesh_cache_estimate_mb(nullptr, 2), 0);
}

TEST(MeshCacheEstimate, CellSetRecordsCountTheirArraysAndPasses) {
    struct Case {
        const char* what;
        int64_t nverts;
        bool normals, colors, data;
        int has_surface;
        int points, lines, surf;  // modes; 1 is off
        int64_t mb;
    } cases[] = {
        // 12 bytes a vertex for each of coordinates, normals and colours: 36000000 bytes.
        {"one pass", 1000000, true, true, false, 0, 1, 1, 4, 34},
        {"data values count as colours", 1000000, true, false, true, 0, 1, 1, 4, 34},
        // Surfaces of a mesh with surface cells add a pass.
        {"surfaces", 1000000, true, true, false, 1, 1, 1, 4, 69},
        // ... and lines over them another.
        {"surfaces and lines", 1000000, true, true, false, 1, 1, 2, 4, 103},
        {"points only", 1000000, false, false, false, 0, 2, 1, 1, 23},
        {"everything", 1000000, true, true, false, 1, 2, 2, 4, 137},
        {"no vertices", 0, true, true, false, 1, 2, 2, 4, 0},
    };
    for (const Case& c : cases) {
        GDgeom g{};
        float word = 0;
        g.nverts = c.nverts;
        g.has_surface = c.has_surface;
        if (c.normals) g.normals.data = &word;
        if (c.colors) g.colors.data = &word;
        if (c.data) g.data.data = &word;
        GDstate state{};
        state.modes[0] = c.points;
        state.modes[1] = c.lines;
        state.modes[2] = c.surf;
        EXPECT_EQ(GDcell_cache_estimate_mb(&g, &state), c.mb) << c.what;
    }
}

// ---- the overflow flag ----

class MeshCacheOverflow : public view_test::ViewTest {
  protected:
    // A graphics object named "bigfield" on a 2000 x 2000 uniform mesh (137 MB of strips).
    GDobject* big_object(int cache_size) {
        EXPECT_TRUE(
            apply("Mesh_Unif big_mesh { ndim = 2; dims = {2000, 2000}; nspace = 2;"
                  " points = {0, 0, 1, 1}; };\n"
                  "GDM.DefaultObject big { input => <-.big_mesh; name = \"bigfield\";"
                  " cache_size = " +
                  std::to_string(cache_size) + "; };"));
        auto* o = GDlocal<GDobject>(obj("big"));
        EXPECT_NE(o, nullptr);
        return o;
    }
};

const std::string kMeshTooBigBounds =
    "bigfield: Field is too big (137 MB) to be put into GDobject's cache (128 MB). Drawing the "
    "bounds only. Consider increasing the cache size or reducing the field's complexity.";

TEST_F(MeshCacheOverflow, IsToldOnceWhileTheFieldDoesNotFitAndClearedWhenItFits) {
    env_.unset("XP_OLD_CACHE_OVERFLOW");
    GDobject* o = big_object(128);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->cache_size, 128);
    mesh_cache_size_check(o);
    EXPECT_EQ(o->cache_overflow, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{kMeshTooBigBounds});
    // Still too big: the flag stays, nothing more is said.
    mesh_cache_size_check(o);
    EXPECT_EQ(o->cache_overflow, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // 137 MB fit into 137.
    o->cache_size = 137;
    mesh_cache_size_check(o);
    EXPECT_EQ(o->cache_overflow, 0);
    // Too big again: told again.
    o->cache_size = 128;
    mesh_cache_size_check(o);
    EXPECT_EQ(reports(), std::vector<std::string>{kMeshTooBigBounds});
    // An object that is not cached never overflows.
    o->cached = 0;
    mesh_cache_size_check(o);
    EXPECT_EQ(o->cache_overflow, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(MeshCacheOverflow, TheReportSaysTheCacheIsSwitchedOffWhereThatIsWhatHappens) {
    env_.set("XP_OLD_CACHE_OVERFLOW", "1");
    GDobject* o = big_object(100);
    ASSERT_NE(o, nullptr);
    mesh_cache_size_check(o);
    EXPECT_EQ(o->cache_overflow, 1);
    EXPECT_EQ(reports(),
              std::vector<std::string>{
                  "bigfield: Field is too big (137 MB) to be put into GDobject's cache (100 MB). "
                  "Disabling cache automatically. Consider increasing the cache size or reducing "
                  "the field's complexity."});
}

TEST_F(MeshCacheOverflow, ACellSetRecordIsCheckedWithTheSameFlag) {
    env_.unset("XP_OLD_CACHE_OVERFLOW");
    GDobject* o = big_object(30);
    ASSERT_NE(o, nullptr);
    GDgeom g{};
    float word = 0;
    g.nverts = 1000000;
    g.normals.data = &word;
    g.colors.data = &word;
    GDstate state{};
    state.modes[0] = 1;
    state.modes[1] = 1;
    state.modes[2] = 4;
    GDobject_check_cache_size(o, &state, &g);
    EXPECT_EQ(o->cache_overflow, 1);
    const std::vector<std::string> told = reports();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("(34 MB) to be put into GDobject's cache (30 MB)"), std::string::npos)
        << told[0];
    o->cache_size = 34;
    GDobject_check_cache_size(o, &state, &g);
    EXPECT_EQ(o->cache_overflow, 0);
}

// ---- what a change leaves of the cache ----

// A cached first record of the kind given, with data values, colours or neither.
enum class MeshHolds { nothing, data, colors };

struct MeshCheckCase {
    const char* what;
    int cached;
    bool has_block;
    unsigned inval;
    int image_capable;
    int volume;
    int object_dim;
    int camera_dim;
    int kind;  // of the cached first record
    MeshHolds holds;
    // Expected:
    int answer;
    bool block_kept;    // the block of the view's slot
    bool other_kept;    // the block of another renderer's slot
    bool child_kept;    // the child's block
    bool size_checked;  // the overflow flag was worked out (and cleared: the object has no input)
};

void PrintTo(const MeshCheckCase& c, std::ostream* os) {
    *os << c.what;
}

class MeshCacheCheck : public ::testing::TestWithParam<MeshCheckCase> {
  protected:
    void SetUp() override { cache_test::calls().clear(); }
};

TEST_P(MeshCacheCheck, ReplaysOnlyWhatTheDatamapDoesNotColour) {
    const MeshCheckCase& c = GetParam();
    cache_test::Objects objects;
    cache_test::Scene s(GD_RENDERER_REC, c.camera_dim);
    cache_test::Scene other(GD_RENDERER_SW, c.camera_dim);
    GDobject* o = objects.make(1);
    GDobject* child = objects.make(1);
    cache_test::Objects::add_child(o, child);
    o->camera_dim = c.object_dim;
    if (c.has_block) {
        GDgeom* g = cache_test::cached_record(o, s, c.kind);
        if (c.holds == MeshHolds::data)
            g->data.data = GDcache_alloc(o, &s.state, 16);
        else if (c.holds == MeshHolds::colors)
            g->colors.data = GDcache_alloc(o, &s.state, 48);
    }
    cache_test::cached_record(o, other, GD_PRIM_POLYTRI);
    cache_test::cached_record(child, s, GD_PRIM_POLYTRI);
    o->cached = c.cached;
    o->cache_inval = c.inval;
    o->cache_overflow = 1;
    o->input_seq_seen = 7;
    o->input_seq_built = 3;
    cache_test::calls().clear();

    EXPECT_EQ(mesh_cache_check(o, &s.state, c.image_capable, c.volume), c.answer) << c.what;
    EXPECT_EQ(o->cache[GD_RENDERER_REC] != nullptr, c.block_kept) << c.what;
    EXPECT_EQ(o->cache[GD_RENDERER_SW] != nullptr, c.other_kept) << c.what;
    EXPECT_EQ(child->cache[GD_RENDERER_REC] != nullptr, c.child_kept) << c.what;
    EXPECT_EQ(o->cache_overflow, c.size_checked ? 0 : 1) << c.what;
    // A replay draws the cached record with the view's operations.
    EXPECT_EQ(cache_test::calls().empty(), c.answer == 0) << c.what;
    EXPECT_EQ(o->input_seq_built, 7) << c.what;

    for (GDobject* x : {o, child}) GDobject_free_cache(x);
}

constexpr unsigned kMeshData = GD_CACHE_DATA;
constexpr unsigned kMeshDmap = GD_CACHE_DMAP;

INSTANTIATE_TEST_SUITE_P(
    Cases, MeshCacheCheck,
    ::testing::Values(
        // No block for the view's slot: nothing to replay; strips are checked for size.
        MeshCheckCase{"no block", 1, false, kMeshDmap, 0, 0, 3, 3, GD_PRIM_POLYTRI,
                      MeshHolds::nothing, 0, false, true, true, true},
        // Images and volumes share their arrays with the field: no size check.
        MeshCheckCase{"no block, image", 1, false, kMeshDmap, 1, 0, 2, 2, GD_PRIM_IMAGE,
                      MeshHolds::nothing, 0, false, true, true, false},
        MeshCheckCase{"no block, volume", 1, false, kMeshDmap, 1, 1, 3, 3, GD_PRIM_VOLUME,
                      MeshHolds::nothing, 0, false, true, true, false},
        // Caching switched off: the slot's block goes, the others stay, no size check.
        MeshCheckCase{"not cached", 0, true, 0, 0, 0, 3, 3, GD_PRIM_POLYTRI, MeshHolds::colors, 0,
                      false, true, true, false},
        // New data: every slot of the object goes (not the child's: it has an input of its
        // own), and strips are checked for size again.
        MeshCheckCase{"new data", 1, true, kMeshData | kMeshDmap, 0, 0, 3, 3, GD_PRIM_POLYTRI,
                      MeshHolds::colors, 0, false, false, true, true},
        MeshCheckCase{"new data for an image", 1, true, kMeshData | kMeshDmap, 1, 0, 2, 2,
                      GD_PRIM_IMAGE, MeshHolds::data, 0, false, false, true, false},
        // A new datamap: an image or a volume is drawn again as it is.
        MeshCheckCase{"image of values", 1, true, kMeshDmap, 1, 0, 2, 2, GD_PRIM_IMAGE,
                      MeshHolds::data, 1, true, true, true, false},
        MeshCheckCase{"image of colours", 1, true, kMeshDmap, 1, 0, 2, 2, GD_PRIM_IMAGE,
                      MeshHolds::colors, 1, true, true, true, false},
        MeshCheckCase{"volume of values", 1, true, kMeshDmap, 1, 1, 3, 3, GD_PRIM_VOLUME,
                      MeshHolds::data, 1, true, true, true, false},
        // Strips hold colours mapped from the old datamap: the object's tree is dropped, also
        // where the object could have been an image or a volume.
        MeshCheckCase{"image object drawn as strips", 1, true, kMeshDmap, 1, 0, 2, 2,
                      GD_PRIM_POLYTRI, MeshHolds::data, 0, false, false, false, false},
        MeshCheckCase{"volume drawn as strips", 1, true, kMeshDmap, 1, 1, 3, 3, GD_PRIM_POLYTRI,
                      MeshHolds::colors, 0, false, false, false, false},
        MeshCheckCase{"image without colours", 1, true, kMeshDmap, 1, 0, 2, 2, GD_PRIM_IMAGE,
                      MeshHolds::nothing, 0, false, false, false, false},
        MeshCheckCase{"not an image object", 1, true, kMeshDmap, 1, 0, 3, 2, GD_PRIM_IMAGE,
                      MeshHolds::data, 0, false, false, false, false},
        MeshCheckCase{"strips", 1, true, kMeshDmap, 0, 0, 3, 3, GD_PRIM_POLYTRI, MeshHolds::colors,
                      0, false, false, false, false},
        // No change bit: nothing dropped, nothing replayed.
        MeshCheckCase{"no change", 1, true, 0, 0, 0, 3, 3, GD_PRIM_POLYTRI, MeshHolds::colors, 0,
                      true, true, true, false}),
    [](const ::testing::TestParamInfo<MeshCheckCase>& i) {
        std::string n;
        for (const char* p = i.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

}  // namespace
