// Geometry records: initialisation for the view's renderer, release of every ownership kind
// (the sanitizer reports what leaks or is freed twice), records held by two cache entries,
// and the element sizes of data-type codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/support/test_support.h"

namespace geom_test {

using cache_test::calls;
using cache_test::ops_called;
using cache_test::Scene;

class GeomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls().clear();
        cache_test::init_marks_prepared() = true;
        live_before_ = ARRtest_live_blocks();
    }
    void TearDown() override { EXPECT_EQ(ARRtest_live_blocks(), live_before_); }

    static GDgeom* heap_set(int n) {
        auto* set = static_cast<GDgeom*>(std::calloc(static_cast<size_t>(n), sizeof(GDgeom)));
        set[0].ngeoms = n;
        return set;
    }

    int64_t live_before_ = 0;
};

TEST_F(GeomTest, InitWithoutStateOnlyClears) {
    GDgeom g;
    std::memset(&g, 0x5a, sizeof g);
    ASSERT_EQ(GDgeom_init(&g, nullptr), 1);
    GDgeom zero{};
    EXPECT_EQ(std::memcmp(&g, &zero, sizeof g), 0);
    GDgeom_release(&g);  // no renderer function to call
    EXPECT_TRUE(calls().empty());
}

TEST_F(GeomTest, InitWithStatePreparesForTheViewsRenderer) {
    Scene s;
    GDgeom g;
    std::memset(&g, 0x5a, sizeof g);
    ASSERT_EQ(GDgeom_init(&g, &s.state), 1);
    EXPECT_EQ(ops_called(), std::vector<std::string>{"geom_init"});
    EXPECT_EQ(g.geom_free, s.view.ops.geom_free);
    EXPECT_EQ(g.vol_free, s.view.ops.vol_free);
    EXPECT_EQ(g.nverts, 0);
    EXPECT_EQ(g.verts.data, nullptr);

    // Without hooks bound, the record has none.
    Scene bare;
    bare.view.ops = GDrender_ops{};
    GDgeom h;
    GDgeom_init(&h, &bare.state);
    EXPECT_EQ(h.geom_free, nullptr);
    EXPECT_EQ(h.vol_free, nullptr);
    EXPECT_EQ(h.render_cache, nullptr);
}

TEST_F(GeomTest, FreeGivesEveryOwnershipKindBackOnce) {
    // Owner 2 with and without a base, owner 3 with and without a base, owner 0 borrowed, and
    // conn on the heap: the sanitizer and the live-block count see every release.
    float* arr = cache_test::platform_floats(12);
    float* arr_base = cache_test::platform_floats(30);
    auto* heap = static_cast<float*>(std::malloc(12 * sizeof(float)));
    auto* heap_base = static_cast<float*>(std::malloc(30 * sizeof(float)));
    float borrowed[3] = {1, 2, 3};
    auto* conn = static_cast<int64_t*>(std::malloc(6 * sizeof(int64_t)));

    GDgeom* g = heap_set(1);
    g->verts = {arr, nullptr, GD_OWNER_ARRAY};
    g->normals = {arr_base + 3, arr_base, GD_OWNER_ARRAY};
    g->colors = {heap, nullptr, GD_OWNER_HEAP};
    g->uvws = {heap_base + 6, heap_base, GD_OWNER_HEAP};
    g->radii = {borrowed, nullptr, GD_OWNER_NONE};
    g->conn = conn;
    g->conn_owner = GD_OWNER_HEAP;
    g->geom_free = cache_test::record_geom_free;
    g->vol_free = cache_test::record_vol_free;
    GDgeom_free(g);
    EXPECT_EQ(ops_called(), (std::vector<std::string>{"geom_free", "vol_free"}));
    EXPECT_EQ(borrowed[2], 3.0f);
}

TEST_F(GeomTest, FreeReleasesOneRecordForACountOfZeroOrOne) {
    for (int64_t count : {0, 1}) {
        SCOPED_TRACE(count);
        // Room for two records; the second holds an array a wrong count would give back.
        float* second = cache_test::platform_floats(3);
        auto* set = static_cast<GDgeom*>(std::calloc(2, sizeof(GDgeom)));
        set[0].ngeoms = count;
        set[0].verts = {cache_test::platform_floats(3), nullptr, GD_OWNER_ARRAY};
        set[1].verts = {second, nullptr, GD_OWNER_ARRAY};
        GDgeom_free(set);
        EXPECT_EQ(ARRget_refcnt(second), 1);
        ARRfree_f(second);
    }
}

TEST_F(GeomTest, ASetSharingOneArrayDropsOneReference) {
    float* shared = cache_test::platform_floats(9 * 3);
    ARRincr_refcnt_f(shared);  // the mesh's own reference
    GDgeom* set = heap_set(3);
    for (int i = 0; i < 3; ++i) {
        set[i].ngeoms = 3;
        set[i].verts = {shared + 9 * i, shared, i == 0 ? GD_OWNER_ARRAY : GD_OWNER_NONE};
    }
    GDgeom_free(set);
    EXPECT_EQ(ARRget_refcnt(shared), 1);
    ARRfree_f(shared);
}

TEST_F(GeomTest, CacheMemoryIsReportedOncePerProcessAndLeftAlone) {
    GDgeom_test_rearm_cache_report();
    float arena_a[3], arena_b[3];
    kt_test::Capture cap;
    GDgeom* g = heap_set(1);
    g->verts = {arena_a, nullptr, GD_OWNER_CACHE};
    g->normals = {arena_b, nullptr, GD_OWNER_CACHE};
    GDgeom_free(g);
    GDgeom* h = heap_set(1);
    h->verts = {arena_a, nullptr, GD_OWNER_CACHE};
    GDgeom_free(h);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_peek()),
              std::vector<std::string>{"free_this: attempting to free cached memory?"});
    EXPECT_EQ(ERRcapture_peek()[0].flags, 32);

    // A release of a cached set reports nothing.
    GDgeom_test_rearm_cache_report();
    GDgeom c{};
    c.verts = {arena_a, nullptr, GD_OWNER_CACHE};
    GDgeom_release(&c);
    EXPECT_EQ(ERRcapture_peek().size(), 1u);
}

TEST_F(GeomTest, UnknownOwnersAreLeftAlone) {
    float values[3] = {};
    GDgeom g{};
    g.verts = {values, nullptr, 7};
    g.normals = {values, nullptr, -1};
    GDgeom_release(&g);
    EXPECT_EQ(g.verts.data, values);
    EXPECT_EQ(g.normals.data, values);
}

// A record released twice (entered twice without the extra reference, or dropped twice) gives
// nothing back the second time: no second reference dropped, no second free, no second hook.
TEST_F(GeomTest, ASecondReleaseGivesNothingBack) {
    float* arr = cache_test::platform_floats(6);
    ARRincr_refcnt_f(arr);  // someone else's reference, which must survive
    GDgeom g{};
    g.verts = {arr, nullptr, GD_OWNER_ARRAY};
    g.colors = {std::malloc(24), nullptr, GD_OWNER_HEAP};
    g.conn = static_cast<int64_t*>(std::malloc(16));
    g.conn_owner = GD_OWNER_HEAP;
    g.geom_free = cache_test::record_geom_free;
    GDgeom_release(&g);
    GDgeom_release(&g);
    EXPECT_EQ(ARRget_refcnt(arr), 1);
    EXPECT_EQ(cache_test::count_of("geom_free"), 1);
    EXPECT_EQ(g.verts.data, nullptr);
    EXPECT_EQ(g.conn, nullptr);
    ARRfree_f(arr);
}

// The converter's case: one set entered under two kinds takes one more reference; the two
// releases of the dropped cache leave every shared array as it was before conversion, and
// free the heap arrays and call the renderer's hooks once.
TEST_F(GeomTest, ARecordHeldTwiceIsReleasedTwice) {
    float* shared = cache_test::platform_floats(12);
    const int64_t before = ARRget_refcnt(shared);
    ARRincr_refcnt_f(shared);  // the record's own reference
    GDgeom* set = heap_set(2);
    set[0].verts = {shared, nullptr, GD_OWNER_ARRAY};
    set[1].verts = {shared + 6, shared, GD_OWNER_NONE};
    set[0].colors = {std::malloc(72), nullptr, GD_OWNER_HEAP};
    set[0].geom_free = cache_test::record_geom_free;
    GDgeom_ref_arrays(&set[0]);
    EXPECT_EQ(ARRget_refcnt(shared), before + 2);

    GDgeom_release(set);
    EXPECT_EQ(ARRget_refcnt(shared), before + 1);
    EXPECT_EQ(cache_test::count_of("geom_free"), 0);
    EXPECT_NE(set[0].colors.data, nullptr);  // still drawn by the other entry
    GDgeom_release(set);
    EXPECT_EQ(ARRget_refcnt(shared), before);
    EXPECT_EQ(cache_test::count_of("geom_free"), 1);
    GDgeom_release(set);  // and a third time nothing
    EXPECT_EQ(ARRget_refcnt(shared), before);
    std::free(set);
    ARRfree_f(shared);
}

TEST_F(GeomTest, RefArraysCountsEveryCountedSlotButConn) {
    std::vector<float*> arrays;
    GDgeom g{};
    GDgeom_array GDgeom::* slots[] = {&GDgeom::verts,  &GDgeom::nnodes_array, &GDgeom::normals,
                                      &GDgeom::radii,  &GDgeom::colors,       &GDgeom::argbs,
                                      &GDgeom::rgbs,   &GDgeom::cell_normals, &GDgeom::cell_colors,
                                      &GDgeom::data,   &GDgeom::cell_data,    &GDgeom::alphas,
                                      &GDgeom::uvs,    &GDgeom::uvws};
    for (auto s : slots) {
        arrays.push_back(cache_test::platform_floats(4));
        g.*s = {arrays.back() + 1, arrays.back(), GD_OWNER_ARRAY};  // the base is counted
    }
    auto* conn = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 3, nullptr));
    g.conn = conn;
    g.conn_owner = GD_OWNER_ARRAY;
    GDgeom_ref_arrays(&g);
    for (float* a : arrays) EXPECT_EQ(ARRget_refcnt(a), 2);
    EXPECT_EQ(ARRget_refcnt(conn), 1);
    GDgeom_release(&g);
    for (float* a : arrays) EXPECT_EQ(ARRget_refcnt(a), 1);
    GDgeom_release(&g);  // the last holder gives back everything, conn too
}

// One slot given back by its owner: a counted array drops the reference at its base (else at
// its data), heap memory is freed (the sanitizer sees a wrong pointer or a leak), and memory
// the slot does not own stays where it is; the slot itself is left for the caller to empty.
TEST_F(GeomTest, GiveBackReleasesWhatTheSlotOwnsAndNothingElse) {
    float* base = cache_test::platform_floats(8);
    float* alone = cache_test::platform_floats(4);
    ARRincr_refcnt_f(base);
    ARRincr_refcnt_f(alone);  // the references that must survive
    float local[4] = {};
    struct Case {
        const char* what;
        GDgeom_array slot;
        bool owned;
    };
    const Case cases[] = {
        {"a counted array inside its base", {base + 4, base, GD_OWNER_ARRAY}, true},
        {"a counted array of its own", {alone, nullptr, GD_OWNER_ARRAY}, true},
        {"heap memory inside its base", {nullptr, std::malloc(32), GD_OWNER_HEAP}, true},
        {"heap memory of its own", {std::malloc(16), nullptr, GD_OWNER_HEAP}, true},
        {"an empty counted slot", {nullptr, nullptr, GD_OWNER_ARRAY}, true},
        {"borrowed", {local, nullptr, GD_OWNER_NONE}, false},
        {"in the cache arena", {local, nullptr, GD_OWNER_CACHE}, false},
        {"an unknown owner", {local, nullptr, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GDgeom_array before = c.slot;
        EXPECT_EQ(GDgeom_array_give_back(c.slot), c.owned);
        EXPECT_EQ(c.slot.data, before.data);
        EXPECT_EQ(c.slot.base, before.base);
    }
    EXPECT_EQ(ARRget_refcnt(base), 1);
    EXPECT_EQ(ARRget_refcnt(alone), 1);
    ARRfree_f(base);
    ARRfree_f(alone);
}

TEST(GeomTypeSize, EveryCode) {
    const struct {
        int code;
        int size;
    } cases[] = {{DTYPE_CHAR, 1},   {DTYPE_BYTE, 1}, {DTYPE_SHORT, 2}, {DTYPE_INT, 4},
                 {DTYPE_FLOAT, 4},  {DTYPE_DOUBLE, 8}, {DTYPE_LONG, 8}, {7, 1},
                 {-1, 1},           {1000, 1}};
    for (const auto& c : cases) EXPECT_EQ(GDtype_size(c.code), c.size) << c.code;
}

}  // namespace geom_test
