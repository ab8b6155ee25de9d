// Validation, sharing, the table, detaching and the failures of the palette table.
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/alloc.h"
#include "tests/gd/pal_test_util.h"

namespace {

using pal_test::PalTest;

// Exercises the path a palette takes from validation to a shared entry in the process-wide table,
// and back out again. A palette is validated first, then either joins an entry that matches it or
// gets an entry and colours of its own; palettes on one entry share its info, so a change made
// through one reaches the others, their views and their callbacks. Removal runs the other way and
// is held up while views remain. The fixture resets the table around its tests, and reading the
// captured reports also empties them, so a check sees only what was reported since the last read.
TEST_F(PalTest, ValidationRefusals) {
    struct Case {
        int screen_bits, visual_class, cube_size, ok, mode;
        std::vector<std::string> reports;
    };
    // With 8 bits the mode comes out as 3, with 24 or 32 as 5. A bad cube size is refused only
    // after the mode is set, hence ok 0 with mode 3; in mode 5 the size is not checked, so 9
    // passes.
    const Case cases[] = {
        {8, 9, 0, 0, 0, {"<stderr>: [PALvirt_validate]: Visual class out of range\n"}},
        {8, -1, 0, 0, 0, {"<stderr>: [PALvirt_validate]: Visual class out of range\n"}},
        {8, 3, 7, 0, 3, {"PALvirt_validate: Cube size of 7 is < 2 or > 6.\n"}},
        {8, 3, 1, 0, 3, {"PALvirt_validate: Cube size of 1 is < 2 or > 6.\n"}},
        {8, 3, 2, 1, 3, {}},
        {8, 5, 0, 1, 3, {"<stderr>: [PALvirt_validate]: Can't use true color mode.\n"}},
        {24, 3, 0, 1, 5, {"<stderr>: [PALvirt_validate]: Can't use pseudo palette mode.\n"}},
        {24, 3, 9, 1, 5, {"<stderr>: [PALvirt_validate]: Can't use pseudo palette mode.\n"}},
        {32, 4, 0, 1, 5, {}},
        {24, 2, 0, 1, 5, {}},
    };
    for (const Case& c : cases) {
        GDset_screen_bits_per_pixel(c.screen_bits);
        PALvirt vp{};
        vp.visual_class = c.visual_class;
        vp.cube_size = c.cube_size;
        vp.share = 1;
        // Snapshot taken after the inputs are filled in, so the byte comparison below covers the
        // whole struct.
        PALvirt before = vp;
        EXPECT_EQ(PALvirt_validate(nullptr, &vp), c.ok) << c.visual_class << " " << c.cube_size;
        EXPECT_EQ(vp.mode, c.mode);
        EXPECT_EQ(reports(), c.reports);
        if (c.mode == 0) {
            EXPECT_EQ(std::memcmp(&vp, &before, sizeof vp), 0) << "a refused class changes nothing";
        }
        if (c.ok) {
            EXPECT_EQ(vp.visual, vp.mode);
            // Depth is not simply the screen's bit count: a 32-bit screen also gives 24.
            EXPECT_EQ(vp.depth, c.screen_bits == 8 ? 8 : 24);
            EXPECT_EQ(vp.share_in_use, 1);
            EXPECT_EQ(vp.inv_gamma, 1.0f);
        }
    }
}

TEST_F(PalTest, SharingRules) {
    struct Case {
        const char* what;
        float gamma;
        int share;
        int locked;
        bool shares;
    };
    const Case cases[] = {
        {"same gamma, share 1", 1.0f, 1, 0, true},
        {"another gamma", 2.2f, 1, 0, false},
        {"share 0", 1.0f, 0, 0, false},
        {"locked", 1.0f, 1, 1, false},
    };
    // Nothing is removed between cases, so later cases run against a table that still holds the
    // entries of earlier ones.
    for (const Case& c : cases) {
        PALvirt* first = attached(0);
        PALvirt* second = palette(3, 0, c.gamma, c.share);
        // Set after validation but before the match, because the lock has to be seen when an entry
        // is looked for.
        second->locked = c.locked;
        EXPECT_EQ(PALsys_find_match(second) != nullptr, c.shares) << c.what;
        EXPECT_EQ(PALsys_match_virt(second), c.shares ? 1 : 0) << c.what;
        // A failed match leaves the palette unattached; accept then adds an entry and creates its
        // colours, so the checks below hold on both paths.
        if (!c.shares) {
            EXPECT_EQ(accept(second), 1) << c.what;
        }
        EXPECT_EQ(PALsys_find_virt(first) == PALsys_find_virt(second), c.shares) << c.what;
        EXPECT_EQ(second->info == first->info, c.shares) << c.what;
        EXPECT_EQ(second->attached, 1);
        // The requested size was 0, which ends up as 6 on an 8-bit screen whether the entry is
        // shared or new.
        EXPECT_EQ(second->cube_size, 6);
        EXPECT_EQ(reports(), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(PalTest, SharedPaletteWithAnotherCubeSizeImposesIt) {
    PALvirt* first = attached(0);
    // The view must be in place before the match, since the notification goes to the views
    // attached at that moment.
    GDview* first_view = view_of(first);
    PALvirt* second = palette(3, 4);
    ASSERT_EQ(PALsys_match_virt(second), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "PALsys_match_virt: Matched palette but resources are different than "
                             "requested. Cube size of virtual palette (4) is different than cube "
                             "size of system palette (6). Using cube size in virtual palette\n"});
    PALsys_entry* sp = PALsys_find_virt(second);
    ASSERT_EQ(sp, PALsys_find_virt(first));
    // The latest request wins: 4 replaces the 6 that the first palette had been given, in the
    // entry and in the first palette itself.
    EXPECT_EQ(sp->req_cube_size, 4);
    EXPECT_EQ(sp->cur_cube_size, 4);
    // The index checked next is cell (3,3,3) of a table with strides 64 and 8. In a cube of side 4
    // that is 3*16 + 3*4 + 3 = 63, the last of 64 cells, added to 10.
    EXPECT_EQ(first->cube_size, 4);
    // The colours were made again with the smaller cube, and the first palette's view heard.
    EXPECT_EQ(first->info->cube_index[64 * 3 + 8 * 3 + 3], 10 + 63);
    EXPECT_EQ(pal_test::changed_views(), std::vector<GDview*>{first_view});
    EXPECT_EQ(first_view->palette_reset, 1);
    // The view's object starts with update = 0, so a 1 here can only come from the notification.
    EXPECT_EQ(update_of(first_view), 1);
}

TEST_F(PalTest, ForcingTheCubeSetsEveryPaletteOfTheEntry) {
    PALvirt* a = attached(5);
    PALvirt* b = attached(0);
    // Cleared again because attaching may already have filled in a size; forcing from 0 gives 6,
    // which also replaces the 5 asked for by the other palette on the entry.
    b->cube_size = 0;
    ASSERT_EQ(PALvirt_force_cube(b), 1);
    PALsys_entry* sp = PALsys_find_virt(a);
    EXPECT_EQ(a->cube_size, 6);
    EXPECT_EQ(sp->req_cube_size, 6);
    EXPECT_EQ(sp->cur_cube_size, 6);
    EXPECT_EQ(sp->ramp_status, PAL_RAMPS_CUBE_SET);
    b->locked = 1;
    EXPECT_EQ(PALvirt_force_cube(b), 0);
    // A valid mode is not enough: this palette belongs to no entry, so there is nothing to force.
    PALvirt loose{};
    loose.mode = PAL_MODE_PSEUDO;
    EXPECT_EQ(PALvirt_force_cube(&loose), 0);
}

TEST_F(PalTest, MatchingAnAttachedPaletteRefreshesItsEntry) {
    PALvirt* vp = attached(6);
    EXPECT_EQ(PALsys_match_virt(vp), 1);
    // The attached flag alone does not count as a match; the palette must also be found in an
    // entry.
    PALvirt loose{};
    loose.attached = 1;
    EXPECT_EQ(PALsys_match_virt(&loose), 0);
}

TEST_F(PalTest, TableGrowsByFive) {
    std::vector<PALvirt*> pals;
    // Distinct gammas keep the palettes from sharing, so five palettes take five entries and fill
    // the first block.
    for (int i = 0; i < 5; ++i) pals.push_back(attached(0, 1.0f + static_cast<float>(i)));
    EXPECT_EQ(PALsys_test_capacity(), 5);
    PALsys_entry* fifth = PALsys_find_virt(pals[4]);
    pals.push_back(attached(0, 9.0f));
    EXPECT_EQ(PALsys_test_capacity(), 10);
    // Code holds on to PALsys_entry pointers, so growing must not move existing entries.
    EXPECT_EQ(PALsys_find_virt(pals[4]), fifth) << "entries keep their place";
    for (size_t i = 0; i < pals.size(); ++i)
        for (size_t j = i + 1; j < pals.size(); ++j)
            EXPECT_NE(PALsys_find_virt(pals[i]), PALsys_find_virt(pals[j]));
    // A freed entry is used again before the table grows.
    PALsys_remove_virt(pals[2]);
    EXPECT_EQ(pals[2]->attached, 0);
    EXPECT_EQ(pals[2]->info, nullptr);
    // Six entries less the freed one leaves five, and five more make exactly 10. Without reuse an
    // eleventh place would be needed and the capacity would go to 15.
    for (int i = 0; i < 5; ++i) attached(0, 20.0f + static_cast<float>(i));
    EXPECT_EQ(PALsys_test_capacity(), 10);
}

TEST_F(PalTest, InitMakesTheTableOnce) {
    ASSERT_EQ(PALsys_init(), 1);
    EXPECT_EQ(PALsys_test_capacity(), 5);
    attached(0);
    // A second call must leave the existing table alone, or the entry made above would be lost.
    ASSERT_EQ(PALsys_init(), 1);
    EXPECT_EQ(PALsys_test_capacity(), 5);
}

TEST_F(PalTest, RemovingTheLastPaletteFreesTheEntry) {
    PALvirt* a = attached(0);
    PALvirt* b = attached(0);
    PALsys_entry* sp = PALsys_find_virt(a);
    ASSERT_EQ(sp, PALsys_find_virt(b));
    GDview* v = view_of(a);
    PALsys_remove_virt(a);
    EXPECT_EQ(a->attached, 1) << "a palette with views stays";
    // Only the count is cleared; the views array itself is released by TearDown.
    a->nviews = 0;
    PALsys_remove_virt(a);
    EXPECT_EQ(a->attached, 0);
    EXPECT_EQ(a->info, nullptr);
    EXPECT_EQ(sp->npals, 1);
    // The list is closed up on removal, so the remaining palette sits at the front.
    EXPECT_EQ(sp->pals[0], b);
    EXPECT_EQ(sp->in_use, 1);
    PALsys_remove_virt(b);
    // The entry's slot stays in the table after it is freed, which is why sp can still be read.
    EXPECT_EQ(sp->in_use, 0);
    EXPECT_EQ(sp->info, nullptr);
    EXPECT_EQ(PALsys_find_virt(b), nullptr);
    (void)v;
}

TEST_F(PalTest, DestroyingAPaletteWithViewsIsRefused) {
    PALvirt* vp = attached(0);
    view_of(vp);
    EXPECT_EQ(PALvirt_destroy(vp), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "PALvirt_destroy: Can't destroy virtual palette because it has "
                             "attached views"});
    // Refusal leaves the palette attached and usable; TearDown clears the view count first so that
    // its own destroy succeeds.
    EXPECT_NE(PALsys_find_virt(vp), nullptr);
}

TEST_F(PalTest, CreateTakesGammaFromTheEnvironment) {
    struct Case {
        const char* gamma;
        const char* ui_gamma;
        float expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1.0f}, {"2.2", nullptr, 2.2f}, {"x", nullptr, 1.0f},
        {"2.2", "1.8", 1.8f},     {"2.2", "bad", 2.2f},   {nullptr, "1.5", 1.5f},
    };
    // ZIV_UI_GAMMA wins when it parses, then ZIV_GAMMA, then 1.0: "2.2" with "bad" gives 2.2, and
    // "x" alone gives 1.0. A null sets nothing.
    for (const Case& c : cases) {
        kt_test::EnvGuard env;
        if (c.gamma) env.set("ZIV_GAMMA", c.gamma);
        if (c.ui_gamma) env.set("ZIV_UI_GAMMA", c.ui_gamma);
        PALvirt* vp = PALvirt_create(3, 1, 1, 4);
        ASSERT_NE(vp, nullptr);
        EXPECT_FLOAT_EQ(vp->gamma, c.expected);
        EXPECT_EQ(vp->palette_option, 1);
        EXPECT_EQ(vp->cube_size, 4);
        // Made without the fixture's helper, so TearDown does not know this palette and it must be
        // destroyed here.
        EXPECT_EQ(PALvirt_destroy(vp), 1);
    }
}

TEST_F(PalTest, ChangeCallbacksHearAFullNotification) {
    PALvirt* first = attached(6);
    GDview* v = view_of(first);
    // Static because the callbacks are plain function pointers and their lambdas cannot capture;
    // cleared below in case the test runs more than once.
    static std::vector<std::pair<PALvirt*, void*>> heard;
    heard.clear();
    int token = 0;
    ASSERT_EQ(PALvirt_add_change_callback(
                  first, [](PALvirt* p, void* d) { heard.emplace_back(p, d); }, &token),
              1);
    ASSERT_EQ(PALvirt_add_change_callback(
                  first, [](PALvirt* p, void* d) { heard.emplace_back(p, d); }, nullptr),
              1);
    // Asking for cube size 3 where the entry has 6 is what makes the match change the colours and
    // notify.
    PALvirt* second = palette(3, 3);
    ASSERT_EQ(PALsys_match_virt(second), 1);
    reports();
    ASSERT_EQ(heard.size(), 2u);
    // Callbacks run in the order they were added, each with the data pointer it was registered
    // with.
    EXPECT_EQ(heard[0], std::make_pair(first, static_cast<void*>(&token)));
    EXPECT_EQ(pal_test::changed_views(), std::vector<GDview*>{v});
}

TEST_F(PalTest, DetachingViewsDeletesThemFromTheRenderer) {
    PALvirt* vp = attached(0);
    GDview* a = view_of(vp);
    GDview* b = view_of(vp);
    ASSERT_EQ(PALvirt_detach_views(vp), 1);
    EXPECT_EQ(vp->nviews, 0);
    EXPECT_EQ(vp->attached, 0);
    // The views can still be read here because the test's delete operation only records the call
    // and the fixture owns the objects.
    EXPECT_EQ(a->virtpal, nullptr);
    EXPECT_EQ(b->virtpal, nullptr);
    EXPECT_EQ(pal_test::deleted_views(), (std::vector<GDview*>{a, b}));
}

TEST_F(PalTest, RealizeGivesThePaletteToEveryWindow) {
    static std::vector<std::pair<void*, GDpalette*>> given;
    given.clear();
    WTset_palette_handler([](void* w, GDpalette* p) { given.emplace_back(w, p); });
    PALvirt* vp = attached(0);
    GDview* a = view_of(vp);
    GDview* b = view_of(vp);
    // A view without window info is skipped, so only one window is handed the palette.
    b->window_info = nullptr;
    GDpalette_dc dc{};
    EXPECT_EQ(PALvirt_realize(nullptr, &dc, vp), 1);
    // The handler is global; it is removed before the first ASSERT, which could leave the test
    // early with it still installed.
    WTset_palette_handler(nullptr);
    EXPECT_EQ(dc.palette, vp->info->palette);
    EXPECT_EQ(dc.realized, 1);
    EXPECT_EQ(vp->realized, 1);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0], std::make_pair(static_cast<void*>(a), vp->info->palette));
    PALsys_remove_virt(vp);  // views remain: nothing happens
    EXPECT_EQ(vp->realized, 1);
}

// ---- memory that runs out ----

TEST_F(PalTest, AllocationsThatKeepFailingFailCleanly) {
    ERRset_outofmem_retry_limit(2);
    // A first entry for a palette.
    PALvirt* vp = palette(3, 0);
    // From here on allocations fail, starting with the first; 0 turns this off again. The palette
    // is made beforehand so that only the table's own allocation is hit.
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(PALsys_add_virt(vp), 0);
    EXPECT_EQ(vp->attached, 0);
    EXPECT_EQ(PALsys_find_virt(vp), nullptr);
    EXPECT_EQ(PALsys_test_capacity(), 0);
    // The palette information of a new entry.
    kt::alloc_test_fail_from(0);
    ASSERT_EQ(PALsys_add_virt(vp), 1);
    // The entry already exists at this point, so a failure leaves the palette in the table without
    // info, and the caller has to remove it, as accept does.
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(PALsys_create_palette(vp), 0);
    EXPECT_EQ(vp->info, nullptr);
    PALsys_remove_virt(vp);
    EXPECT_EQ(PALsys_find_virt(vp), nullptr);
    // A second palette joining an entry, a callback, a palette of its own.
    kt::alloc_test_fail_from(0);
    PALvirt* first = attached(0);
    PALvirt* second = palette(3, 0);
    kt::alloc_test_fail_from(1);
    // A 0 here means the entry's palette list could not grow, not that nothing matched; the entry
    // must still count one palette.
    EXPECT_EQ(PALsys_match_virt(second), 0);
    EXPECT_EQ(second->attached, 0);
    EXPECT_EQ(PALsys_find_virt(first)->npals, 1);
    EXPECT_EQ(PALvirt_add_change_callback(first, nullptr, nullptr), 0);
    EXPECT_EQ(first->ncallbacks, 0);
    EXPECT_EQ(PALvirt_create(3, 0, 1, 0), nullptr);
    kt::alloc_test_fail_from(0);
    const std::string text = [] {
        std::string all;
        for (const std::string& r : reports()) all += r + "\n";
        return all;
    }();
    // One text for each failure provoked above, in the same order; only its presence is checked,
    // not how often it was reported.
    for (const char* what :
         {"can't alloc system palettes", "can't allocate palette info",
          "can't realloc virt palette ptr", "can't alloc change callback list",
          "Can't alloc virtual palette"})
        EXPECT_NE(text.find(std::string("out of memory: ") + what), std::string::npos) << what;
}

TEST_F(PalTest, GrowingTheTableWithoutMemoryKeepsIt) {
    ERRset_outofmem_retry_limit(1);
    for (int i = 0; i < 5; ++i) attached(0, 1.0f + static_cast<float>(i));
    PALvirt* sixth = palette(3, 0, 9.0f);
    // Five entries fill the table, so adding the sixth has to grow it and fails; the old table
    // stays usable and the same palette is accepted once memory returns.
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(PALsys_add_virt(sixth), 0);
    kt::alloc_test_fail_from(0);
    EXPECT_EQ(PALsys_test_capacity(), 5);
    EXPECT_NE(reports().size(), 0u);
    EXPECT_EQ(accept(sixth), 1);
    EXPECT_EQ(PALsys_test_capacity(), 10);
}

#ifndef NDEBUG
// Uses no fixture, and is built only without NDEBUG. The thread starts inside the death statement,
// so the abort ends the child process and not the test run.
TEST(PalThreadDeathTest, TableIsForTheMainThreadOnly) {
    PALsys_init();
    EXPECT_DEATH(
        {
            std::thread t([] { PALsys_find_virt(nullptr); });
            t.join();
        },
        "PALsys_find_virt: called from a thread other than the main thread");
}
#endif

}  // namespace
