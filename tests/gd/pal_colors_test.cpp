// The colour cube, gamma, the budget of cube and ramps, and the true-colour path.
#include <cstdlib>
#include <ostream>
#include <vector>

#include "tests/gd/pal_test_util.h"

namespace {

using pal_test::PalTest;

// One colour cube and the levels expected per channel. levels is indexed by red, green and blue
// alike, so it needs size values. They fit 256 * i / (size - 1), truncated and capped at 255: for
// size 5, i = 3 gives 192, where scaling by 255 would give 191.25.
struct CubeCase {
    int size;
    std::vector<int> levels;  // with gamma 1
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CubeCase.
void PrintTo(const CubeCase& c, std::ostream* os) {
    *os << "cube " << c.size;
}

class PalCube : public PalTest, public ::testing::WithParamInterface<CubeCase> {};

TEST_P(PalCube, FillsTheProgramsEntriesRedOutermost) {
    const CubeCase& c = GetParam();
    PALvirt* vp = attached(c.size);
    PALsys_entry* sp = PALsys_find_virt(vp);
    // A fatal check, because sp is dereferenced right after it.
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->cur_cube_size, c.size);
    int cube = 0;
    ASSERT_EQ(PALvirt_get_cube_size(vp, &cube), 1);
    EXPECT_EQ(cube, c.size);
    const PALinfo* info = vp->info;
    ASSERT_NE(info, nullptr);
    const int n = c.size;
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) {
                // Blue steps by 1, green by n and red by n * n, starting at entry 10. For n = 6,
                // the colour (1, 2, 3) lands at 10 + (6 + 2) * 6 + 3 = 61.
                const int index = 10 + (r * n + g) * n + b;
                // The lookup table keeps strides of 64, 8 and 1 whatever the cube size, unlike the
                // palette entries, which are packed. For n = 3 the colour (2, 2, 2) sits in slot
                // 146 but names entry 36.
                EXPECT_EQ(info->cube_index[64 * r + 8 * g + b], index) << r << g << b;
                const GDpalette_entry& e = info->logpal.entries[index];
                EXPECT_EQ(e.red, c.levels[r]);
                EXPECT_EQ(e.green, c.levels[g]);
                EXPECT_EQ(e.blue, c.levels[b]);
                EXPECT_EQ(e.flags, GD_PALETTE_RESERVED);
            }
    // The GDI palette holds what the logical palette holds; the static colours stay.
    ASSERT_NE(info->palette, nullptr);
    // The last cube entry has the top level in each channel, so it is white. For n = 2 it is entry
    // 17.
    const GDpalette_entry& last = info->palette->entries[10 + n * n * n - 1];
    EXPECT_EQ(last.red, 255);
    EXPECT_EQ(last.blue, 255);
    EXPECT_EQ(info->palette->entries[249].red, 255);
    // A static colour carries no flags, whereas the program's entries are marked reserved.
    EXPECT_EQ(info->palette->entries[249].flags, 0);
    EXPECT_EQ(info->palette->entries[9].blue, 240);
    // The cube occupies entries from 10 on, yet first_free stays 10: it marks the start of the
    // program's range, not the first entry after the cube.
    EXPECT_EQ(info->first_free, 10);
    // Entries 10 to 245 belong to the program, which leaves ten static colours at each end of the
    // 256.
    EXPECT_EQ(info->usable, 236);
    EXPECT_EQ(info->bytes_per_pixel, 1);
    EXPECT_EQ(info->logpal.version, 0x300);
    EXPECT_EQ(info->logpal.nentries, 256);
}

// Size 6 is the largest that fits: 6 * 6 * 6 = 216 of the 236 usable entries, while 7 would need
// 343.
INSTANTIATE_TEST_SUITE_P(Sizes, PalCube,
                         ::testing::Values(CubeCase{2, {0, 255}}, CubeCase{3, {0, 128, 255}},
                                           CubeCase{4, {0, 85, 170, 255}},
                                           CubeCase{5, {0, 64, 128, 192, 255}},
                                           CubeCase{6, {0, 51, 102, 153, 204, 255}}));

// A requested size of 0 selects the default. The cube's 216 entries end at 10 + 215 = 225, so 226
// to 245 remain for ramps.
TEST_F(PalTest, DefaultCubeIsSixAndFillsTenTo225) {
    PALvirt* vp = attached(0);
    EXPECT_EQ(vp->cube_size, 6);
    EXPECT_EQ(vp->info->cube_index[64 * 5 + 8 * 5 + 5], 225);
    EXPECT_EQ(vp->info->logpal.entries[226].flags, GD_PALETTE_RESERVED);  // reserved, unused
    EXPECT_EQ(vp->info->logpal.entries[226].red, 0);
}

// Step i of n runs from 0 to n - 1, and level is the expected 8-bit result.
struct GammaCase {
    float inv_gamma;
    int i, n, level;
};

// The expected values fit (i / (n - 1)) ** inv_gamma * 256, truncated and capped at 255. Step 128
// of 256 at 1 / 2.2 gives 0.731 * 256 = 187.1, so 187; scaling by 255 would give 186.
TEST_F(PalTest, GammaLevels) {
    const GammaCase cases[] = {
        {1.0f, 77, 256, 77},          {1.0f, 0, 6, 0},        {1.0f, 5, 6, 255},
        {1.0f, 1, 6, 51},             {1.0f / 2.2f, 1, 6, 123}, {1.0f / 2.2f, 128, 256, 187},
        {2.0f, 128, 256, 64},         {0.5f, 255, 256, 255},  {1.0f / 2.2f, 0, 256, 0},
    };
    for (const GammaCase& c : cases)
        EXPECT_EQ(PALgamma_level(c.inv_gamma, c.i, c.n), c.level)
            << c.inv_gamma << " " << c.i << "/" << c.n;
}

TEST_F(PalTest, GammaTablesAndCubeFollowTheGamma) {
    PALvirt* vp = attached(6, 2.2f);
    EXPECT_FLOAT_EQ(vp->inv_gamma, 1.0f / 2.2f);
    // There is one table per colour channel, and a single gamma fills all three alike.
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(vp->info->gamma_tables[t][128], 187);
        EXPECT_EQ(vp->info->gamma_tables[t][0], 0);
        EXPECT_EQ(vp->info->gamma_tables[t][255], 255);
    }
    // Level 1 of 6 is 0.2 ** (1 / 2.2) of the way.
    EXPECT_EQ(vp->info->logpal.entries[10 + 36].red, 123);
    PALvirt* plain = palette(3, 6, 1.0f, 0);
    ASSERT_EQ(accept(plain), 1);
    // Gamma 1 must map each value to itself. The values near the top are the delicate ones: 254 /
    // 255 * 256 is 254.996, which truncates to 254, and 255 reaches 256 and is capped.
    for (int v : {0, 1, 128, 254, 255}) EXPECT_EQ(plain->info->gamma_tables[1][v], v);
}

// ---- the budget ----

struct BudgetCase {
    const char* what;
    // cube is used as both the requested and the current size before the call.
    int cube, usable;
    std::vector<int> requested;
    int result, cube_after;
    // Compared only when result is 1, so a refused case can leave it empty.
    std::vector<int> granted;
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.what;
}

class PalBudget : public PalTest, public ::testing::WithParamInterface<BudgetCase> {};

// The system entry, palette and ramps are built by hand on the stack, so the budget is tested
// without attaching anything or allocating colours.
TEST_P(PalBudget, FitsCubeAndRamps) {
    const BudgetCase& c = GetParam();
    PALvirt vp{};
    vp.mode = PAL_MODE_PSEUDO;
    PALinfo info{};
    info.valid = 1;
    info.usable = c.usable;
    // Sized once and never grown afterwards, because list holds pointers to its elements.
    std::vector<PALramp> ramps(c.requested.size());
    std::vector<PALramp*> list;
    for (size_t i = 0; i < ramps.size(); ++i) {
        ramps[i].requested = c.requested[i];
        list.push_back(&ramps[i]);
    }
    PALsys_entry sp{};
    sp.in_use = 1;
    sp.info = &info;
    sp.req_cube_size = sp.cur_cube_size = c.cube;
    sp.nramps = static_cast<int>(list.size());
    sp.ramps = list.data();
    EXPECT_EQ(PALsys_budget_ramps(&sp, &vp), c.result);
    EXPECT_EQ(sp.cur_cube_size, c.cube_after);
    // On refusal c.granted is empty, so indexing it would run past its end.
    if (c.result == 1) {
        for (size_t i = 0; i < ramps.size(); ++i) EXPECT_EQ(ramps[i].granted, c.granted[i]) << i;
    }
}

std::vector<int> ones_then_zeros(int ones, int zeros) {
    std::vector<int> v(static_cast<size_t>(ones), 1);
    v.insert(v.end(), static_cast<size_t>(zeros), 0);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PalBudget,
    ::testing::Values(
        BudgetCase{"one ramp of 256 gets the 20 left", 6, 236, {256}, 1, 6, {20}},
        BudgetCase{"256 and 64 share 20 as 16 and 4", 6, 236, {256, 64}, 1, 6, {16, 4}},
        BudgetCase{"ramps that fit get what they ask", 6, 236, {12, 8}, 1, 6, {12, 8}},
        BudgetCase{"shares are truncated, at least one", 6, 236, {256, 2, 64}, 1, 6, {15, 1, 3}},
        BudgetCase{"a ramp asking nothing gets nothing", 6, 236, {256, 0}, 1, 6, {20, 0}},
        BudgetCase{"every ramp gets one until none is left", 6, 236,
                   std::vector<int>(25, 100), 1, 6, ones_then_zeros(20, 5)},
        BudgetCase{"the cube shrinks below the usable entries", 6, 100, {50}, 1, 4, {36}},
        BudgetCase{"a cube of 3 fits 30 entries at 2", 3, 20, {40, 40}, 1, 2, {6, 6}},
        BudgetCase{"no cube below 2", 2, 7, {5}, 0, 2, {}},
        BudgetCase{"ramps asking nothing", 6, 236, {0, 0}, 1, 6, {0, 0}}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) {
        // Test names may not contain spaces, so the index is used here and the description appears
        // through PrintTo.
        return "case" + std::to_string(info.index);
    });

TEST_F(PalTest, BudgetRefusesTrueColour) {
    PALsys_entry sp{};
    PALinfo info{};
    // There are plenty of entries, so the refusal can only come from the mode.
    info.usable = 236;
    sp.info = &info;
    PALvirt vp{};
    vp.mode = PAL_MODE_TRUE;
    EXPECT_EQ(PALsys_budget_ramps(&sp, &vp), 0);
}

TEST_F(PalTest, DegradedCubeIsReported) {
    PALvirt* vp = attached(6);
    PALsys_entry* sp = PALsys_find_virt(vp);
    // Shrinking the range after attaching makes the next allocation too small for 216 or 125
    // colours, so the cube falls to 4, which needs 64. The call still succeeds.
    sp->info->usable = 100;
    ASSERT_EQ(PALvirt_alloc_8bit_colors(sp, vp), 1);
    EXPECT_EQ(sp->cur_cube_size, 4);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "<stderr>: [PALvirt_alloc_8bit_colors]: Color use degraded - using "
                             "cube size of 4\n"});
}

// ---- true colour ----

TEST_F(PalTest, TrueColourHoldsGammaTablesOnly) {
    // The depth has to be set before the palette is made, since the record already carries mode
    // and depth before it is accepted.
    GDset_screen_bits_per_pixel(24);
    PALvirt* vp = palette(5, 0, 2.2f);
    EXPECT_EQ(vp->mode, PAL_MODE_TRUE);
    EXPECT_EQ(vp->depth, 24);
    ASSERT_EQ(accept(vp), 1);
    PALsys_entry* sp = PALsys_find_virt(vp);
    ASSERT_NE(sp, nullptr);
    // The current size is 0 because no cube exists, while the requested size keeps its default.
    EXPECT_EQ(sp->cur_cube_size, 0);
    EXPECT_EQ(sp->req_cube_size, 6);
    ASSERT_NE(vp->info, nullptr);
    EXPECT_EQ(vp->info->palette, nullptr);
    EXPECT_EQ(vp->info->bytes_per_pixel, 4);
    EXPECT_EQ(vp->info->gamma_tables[2][128], 187);
    // The -1 shows that a failed query leaves the caller's variable untouched.
    int cube = -1;
    EXPECT_EQ(PALvirt_get_cube_size(vp, &cube), 0);
    EXPECT_EQ(cube, -1);
    EXPECT_EQ(PALsys_update_ramps(vp), 1);
    EXPECT_EQ(PALsys_budget_ramps(sp, vp), 0);
    // Colours of a true-colour palette are never realized into a window.
    GDpalette_dc dc{};
    // dc starts zeroed, so a palette that is still null afterwards shows that nothing was selected
    // into it.
    EXPECT_EQ(PALvirt_realize(nullptr, &dc, vp), 0);
    EXPECT_EQ(dc.palette, nullptr);
}

}  // namespace
