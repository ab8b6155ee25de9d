// Datamaps declared in V text get their tables at instance and keep them in step with their
// ranges, control points, models and bounds.
#include "tests/dmap/dmap_test_util.h"

namespace {

using namespace kt_dmap_test;

TEST_F(DmapTest, SmokeGrey) {
    ASSERT_TRUE(parse("DMAP.GreyDatamap g;"));
    Dmap* d = DmapOf(obj("g"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numRanges(), 1);
    EXPECT_EQ(d->range(0)->size(), 256);
    EXPECT_EQ(d->range(0)->maximum(), 255.0f);
    const DmapEntry* e = d->lookupEntry(255.0f);
    EXPECT_EQ(e->packA, 0xFFFFFFFFu);
    ASSERT_TRUE(parse("g.dataMax = 100.0;"));
    EXPECT_EQ(d->range(0)->maximum(), 100.0f);
    ASSERT_TRUE(parse("g.DatamapValue[1].v2 = 0.0;"));
    EXPECT_EQ(byte_of(d->lookupEntry(255.0f)->packA, 1), 0);
}

}  // namespace
