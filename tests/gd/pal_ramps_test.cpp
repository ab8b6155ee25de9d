// Colour ramps: collected from the objects drawn with dither technique 1, shared by equal
// datamaps, compared with the ramps in use, budgeted and filled from the datamaps' colours.
#include <deque>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "src/dmap/dmap.h"
#include "tests/gd/pal_test_util.h"

namespace {

// Builds a view with one camera and a tree of drawn objects from plain records owned by the
// fixture, so a test can steer which datamaps the ramp collection meets.
class PalRamps : public pal_test::PalTest {
  protected:
    void SetUp() override {
        PalTest::SetUp();
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"dmap.v"}));
        // A cube of 6 leaves 20 entries, and the ramp sizes expected in the tests follow from
        // that.
        vp_ = attached(6);
        view_ = view_of(vp_);
        cams_.emplace_back();
        cam_list_.push_back(&cams_.back());
        view_->ncams = 1;
        // The view borrows this array. The list gets no second camera, so the pointer stays valid.
        view_->cameras = cam_list_.data();
    }
    // The datamaps go the way the program removes them, so that each releases its tables.
    void TearDown() override {
        // Runs before the base class cleanup, while the palette system is still up.
        kt_test::destroyInstances();
        PalTest::TearDown();
    }

    static OMobj_id dmap(const char* name, const char* templ = "GreyDatamap", int size = 256) {
        std::string text = std::string("DMAP.") + templ + " " + name + ";";
        // 256 is taken as the template's own size, so the member is written only for another one.
        // For d with 64 the text ends in "d.DataRange[0].size = 64;".
        if (size != 256) text += std::string(name) + ".DataRange[0].size = " + std::to_string(size) + ";";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_str_subobj(OMinst_obj, name, 1);
    }

    // A graphics object record; a top object of the camera unless it has a parent.
    GDobject* object(OMobj_id map, int dith_tech, GDobject* parent = nullptr) {
        // A deque does not move its elements when it grows, so pointers to earlier objects stay
        // valid.
        objs_.emplace_back();
        GDobject* o = &objs_.back();
        o->dmap = map;
        o->dith_tech = dith_tech;
        if (parent) {
            // The parent's present children are copied into a new array and the new one is added.
            // For a first child the range is empty. Older arrays stay in children_ unused.
            children_.emplace_back(parent->children, parent->children + parent->nchildren);
            children_.back().push_back(o);
            // Taken after the push, which may have moved the array.
            parent->children = children_.back().data();
            parent->nchildren = static_cast<int>(children_.back().size());
        } else {
            top_.push_back(o);
            // Refreshed on each call, because adding to top_ can move its storage.
            cams_.back().objs = top_.data();
            cams_.back().nobjs = static_cast<int>(top_.size());
        }
        return o;
    }

    PALsys_entry* entry() const { return PALsys_find_virt(vp_); }

    // Copies the datamaps sharing ramp i, in the order they were collected.
    std::vector<OMobj_id> ramp_maps(int i) const {
        const PALramp* r = entry()->ramps[i];
        return std::vector<OMobj_id>(r->dmaps, r->dmaps + r->ndmaps);
    }

    PALvirt* vp_ = nullptr;
    GDview* view_ = nullptr;
    std::deque<GDcamera> cams_;
    std::vector<GDcamera*> cam_list_;
    std::deque<GDobject> objs_;
    std::vector<GDobject*> top_;
    std::deque<std::vector<GDobject*>> children_;
};

// The cube ends at entry 225, so the ramp asks for 256 but gets 226 to 245.
TEST_F(PalRamps, OneRampOf256GetsTheLastTwentyEntries) {
    const OMobj_id g = dmap("g");
    object(g, 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_ADDED);
    // Collecting only lists the ramps; this step shares out the entries and fills in the colours.
    ASSERT_EQ(PALsys_reallocate(vp_), 1);
    ASSERT_EQ(entry()->nramps, 1);
    const PALramp* r = entry()->ramps[0];
    EXPECT_EQ(r->requested, 256);
    EXPECT_EQ(r->granted, 20);
    EXPECT_EQ(r->first_index, 226);
    uint32_t colours[20] = {};
    // The table is requested at the granted length, not the 256 asked for, so its colours match
    // the entries one to one.
    ASSERT_EQ(DmapGetColorTable(g, 20, colours), 1);
    for (int i = 0; i < 20; ++i) {
        const GDpalette_entry& e = vp_->info->palette->entries[226 + i];
        // Red is in bits 8 to 15, green in 16 to 23 and blue in 24 to 31. A colour of 0x80402010
        // has red 0x20, green 0x40 and blue 0x80.
        EXPECT_EQ(e.red, (colours[i] >> 8) & 0xff) << i;
        EXPECT_EQ(e.green, (colours[i] >> 16) & 0xff) << i;
        EXPECT_EQ(e.blue, (colours[i] >> 24) & 0xff) << i;
        EXPECT_EQ(e.flags, GD_PALETTE_RESERVED);
    }
    // A grey ramp runs from dark to light.
    EXPECT_LT(vp_->info->logpal.entries[226].red, 16);
    EXPECT_GT(vp_->info->logpal.entries[245].red, 240);
    EXPECT_EQ(vp_->info->logpal.entries[246].red, 255) << "the static colours stay";
}

// The shares are 20 * 256 / 320 = 16 and 20 * 64 / 320 = 4. Ramps are laid end to end in
// collection order, so the second starts at 226 + 16 = 242.
TEST_F(PalRamps, RampsOf256And64ShareTheTwentyEntries) {
    object(dmap("g"), 1);
    object(dmap("d", "DefaultDatamap", 64), 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    ASSERT_EQ(PALsys_reallocate(vp_), 1);
    ASSERT_EQ(entry()->nramps, 2);
    EXPECT_EQ(entry()->ramps[0]->granted, 16);
    EXPECT_EQ(entry()->ramps[1]->granted, 4);
    EXPECT_EQ(entry()->ramps[0]->first_index, 226);
    EXPECT_EQ(entry()->ramps[1]->first_index, 242);
    // The default datamap starts blue.
    EXPECT_EQ(vp_->info->logpal.entries[242].blue, 255);
    EXPECT_EQ(vp_->info->logpal.entries[242].red, 0);
}

// g1 and g2 are separate objects with equal contents, so one ramp serves both. g2 hangs on a
// child, which shows that the collection descends into children.
TEST_F(PalRamps, EqualDatamapsShareOneRamp) {
    const OMobj_id g1 = dmap("g1");
    const OMobj_id g2 = dmap("g2");
    const OMobj_id d = dmap("d", "DefaultDatamap");
    GDobject* top = object(g1, 1);
    object(g2, 1, top);
    object(g1, 1);  // the same datamap again: listed once
    object(d, 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    ASSERT_EQ(entry()->nramps, 2);
    EXPECT_EQ(ramp_maps(0), (std::vector<OMobj_id>{g1, g2}));
    EXPECT_EQ(ramp_maps(1), std::vector<OMobj_id>{d});
}

// The technique is judged per object, while a missing datamap is taken from the parent. In the
// second case the parent itself brings nothing, yet its datamap makes a ramp through the child.
TEST_F(PalRamps, WhichObjectsBringARamp) {
    struct Case {
        const char* what;
        int parent_tech, child_tech;
        bool parent_map, child_map;
        int ramps;
    };
    const Case cases[] = {
        {"dither technique 0 brings none", 0, 0, true, false, 0},
        {"a child inherits its parent's datamap", 0, 1, true, false, 1},
        {"a child's own datamap wins", 1, 1, true, true, 2},
        {"no datamap at all", 1, 1, false, false, 0},
    };
    const OMobj_id g = dmap("g");
    const OMobj_id d = dmap("d", "DefaultDatamap");
    for (const Case& c : cases) {
        // Starts the case with a new top object; object() then points the camera at the new list.
        top_.clear();
        GDobject* parent = object(c.parent_map ? g : OMnull_obj, c.parent_tech);
        object(c.child_map ? d : OMnull_obj, c.child_tech, parent);
        // The result is not checked, since it depends on the ramps the previous case left behind.
        PALsys_update_ramps(vp_);
        EXPECT_EQ(entry()->nramps, c.ramps) << c.what;
    }
}

TEST_F(PalRamps, ASecondCollectionFindsTheSameRamps) {
    object(dmap("g"), 1);
    object(dmap("d", "DefaultDatamap", 64), 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    ASSERT_EQ(PALsys_reallocate(vp_), 1);
    // Comparing the address later shows that the ramp record itself was kept, and with it the
    // granted count.
    PALramp* first = entry()->ramps[0];
    EXPECT_EQ(PALsys_update_ramps(vp_), 3);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_SAME);
    EXPECT_EQ(entry()->ramps[0], first);
    EXPECT_EQ(first->granted, 16);
    EXPECT_EQ(entry()->ramps[1]->granted, 4);
    // The freshly collected list is dropped once it proves equal to the ramps in use.
    EXPECT_EQ(entry()->nnew_ramps, 0);
}

// The results seen in these tests are 0 for lack of memory, 1 for true colour, 2 for no ramps
// before or now, 3 for the same ramps and 4 for a change. ramp_status then tells what kind of
// change it was.
TEST_F(PalRamps, ComparisonStatus) {
    const OMobj_id g = dmap("g");
    const OMobj_id d = dmap("d", "DefaultDatamap");
    object(g, 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    // A ramp more, a resized one, another datamap, none.
    object(d, 1);
    EXPECT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_ADDED);
    // The datamap stays the same object and only its size changes, so the ramp counts as resized.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "d.DataRange[0].size = 32;", 0), 1);
    EXPECT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_RESIZED);
    EXPECT_EQ(entry()->ramps[1]->requested, 32);
    // Both datamaps are swapped in place. The number of ramps stays at two, yet the status is
    // ADDED.
    top_[1]->dmap = dmap("e", "DefaultDatamap", 16);
    top_[0]->dmap = dmap("f");
    EXPECT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_ADDED);
    top_.pop_back();
    // object() updates the count only when adding, so it is lowered by hand to match top_.
    cams_.back().nobjs = 1;
    EXPECT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_FEWER);
    cams_.back().nobjs = 0;
    EXPECT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->ramp_status, PAL_RAMPS_FEWER);
    EXPECT_EQ(entry()->nramps, 0);
    // Ramps were already gone after the previous call, so this one finds nothing to compare.
    EXPECT_EQ(PALsys_update_ramps(vp_), 2);
}

// One update call collects, budgets and fills the ramps, and informs the views only if the ramps
// differ.
TEST_F(PalRamps, RefreshingRampsTellsTheViews) {
    object(dmap("g"), 1);
    uint64_t mask = PAL_CHANGED_REFRESH_RAMPS;
    ASSERT_EQ(PALvirtif_update(vp_, &mask), 1);
    EXPECT_EQ(entry()->ramps[0]->granted, 20);
    EXPECT_EQ(pal_test::changed_views(), std::vector<GDview*>{view_});
    EXPECT_EQ(view_->palette_reset, 1);
    EXPECT_EQ(update_of(view_), 1);
    // Unchanged ramps: the colours are made again, the views only reset.
    pal_test::changed_views().clear();
    // Cleared so that the second update can be seen to set it again.
    view_->palette_reset = 0;
    // Entry 230 lies inside the ramp at 226 to 245. Its flag can come back only if the colours are
    // written again.
    vp_->info->logpal.entries[230] = GDpalette_entry{};
    ASSERT_EQ(PALvirtif_update(vp_, &mask), 1);
    EXPECT_TRUE(pal_test::changed_views().empty());
    EXPECT_EQ(view_->palette_reset, 1);
    EXPECT_EQ(vp_->info->logpal.entries[230].flags, GD_PALETTE_RESERVED);
}

TEST_F(PalRamps, CollectionWithoutMemoryKeepsTheRampsInUse) {
    object(dmap("g"), 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    // Created before allocations start to fail, so that only the collection runs into the
    // shortage.
    object(dmap("d", "DefaultDatamap"), 1);
    ERRset_outofmem_retry_limit(1);
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(PALsys_update_ramps(vp_), 0);
    // Allocation has to work again before the second collection, which then picks up both ramps.
    kt::alloc_test_fail_from(0);
    ASSERT_EQ(entry()->nramps, 1);
    EXPECT_EQ(entry()->nnew_ramps, 0);
    EXPECT_EQ(PALsys_update_ramps(vp_), 4);
    EXPECT_EQ(entry()->nramps, 2);
}

TEST_F(PalRamps, LastPaletteWithCallbacksDropsItsRampsWhenAnotherLeaves) {
    object(dmap("g"), 1);
    ASSERT_EQ(PALsys_update_ramps(vp_), 4);
    // The default size is also 6, which lets this palette join the same system entry.
    PALvirt* other = attached(0);
    ASSERT_EQ(PALsys_find_virt(other), entry());
    ASSERT_EQ(PALvirt_add_change_callback(other, [](PALvirt*, void*) {}, nullptr), 1);
    std::free(vp_->views);
    // The array is freed by hand and the fields are cleared, so the palette leaves with no views
    // and no stale pointer.
    vp_->views = nullptr;
    vp_->nviews = 0;
    // Saved first, because entry() searches by vp_ and could not find the entry once that palette
    // has left.
    PALsys_entry* sp = entry();
    PALsys_remove_virt(vp_);
    EXPECT_EQ(sp->npals, 1);
    // The remaining palette has a change callback, and the ramps collected for the departed one
    // are not kept for it.
    EXPECT_EQ(sp->nramps, 0);
}

}  // namespace
