// The virtual palette object: its record, instance, update and removal methods.
#include <vector>

#include "platform/gd/gd.h"
#include "tests/gd/pal_test_util.h"

namespace {

class PalObject : public pal_test::PalTest {
  protected:
    // Objects go before the base class cleans up. A test may have removed its palette itself, so a
    // name that no longer resolves is skipped.
    void TearDown() override {
        for (const std::string& name : names_)
            if (!OMis_null_obj(obj(name.c_str()))) remove(name.c_str());
        PalTest::TearDown();
    }
    // A palette object, its record validated and attached the way a renderer accepts a view.
    PALvirt* object(const char* name, const char* values = "") {
        // For the name p and the values "share = 0;" this parses "GDM.DefaultVirtPal p {share =
        // 0;};".
        const std::string text = std::string("GDM.DefaultVirtPal ") + name + " {" + values + "};";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        // Recorded so that TearDown can remove the object.
        names_.push_back(name);
        auto* vp = static_cast<PALvirt*>(OMcstruct_ret_ptr(obj(name)));
        EXPECT_NE(vp, nullptr);
        return vp;
    }
    // Validation comes before acceptance, the same order a renderer follows. Returns null when the
    // object has no record.
    PALvirt* attached_object(const char* name, const char* values = "") {
        PALvirt* vp = object(name, values);
        if (!vp) return nullptr;
        EXPECT_EQ(PALvirt_validate(nullptr, vp), 1);
        EXPECT_EQ(accept(vp), 1);
        return vp;
    }
    // The path may name a palette or one of its members, such as "b.cube_size".
    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 1); }
    // The assertion returns from this helper only, so the calling test runs on after a failure.
    static void set_int(const char* path, int v) { ASSERT_EQ(OMset_int_val(obj(path), v), 1); }
    static void remove(const char* name) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, (std::string("-") + name + ";").c_str(), 0), 1);
    }
    std::vector<std::string> names_;
};

TEST_F(PalObject, RecordFollowsTheObject) {
    PALvirt* vp = object("p", "visual_class = 3; share = 0; cube_size = 5; gamma = 1.8;");
    EXPECT_EQ(vp->visual_class, 3);
    EXPECT_EQ(vp->share, 0);
    EXPECT_EQ(vp->cube_size, 5);
    EXPECT_FLOAT_EQ(vp->gamma, 1.8f);
    // The link also works backwards, from the record to its object.
    EXPECT_EQ(OMcstruct_lookup_ptr(vp), obj("p"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A gamma set on the object wins over ZIV_GAMMA; text that is not a number falls back to 1.
TEST_F(PalObject, UnsetGammaComesFromTheEnvironmentAndIsWrittenBack) {
    struct Case {
        const char* env;
        const char* values;
        float gamma;
    };
    const Case cases[] = {
        {nullptr, "", 1.0f},
        {"2.5", "", 2.5f},
        {"junk", "", 1.0f},
        {"2.5", "gamma = 1.2;", 1.2f},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Declared inside the loop, so one case's guard is destroyed before the next case begins.
        kt_test::EnvGuard env;
        if (c.env) env.set("ZIV_GAMMA", c.env);
        // The objects live until TearDown, so each case needs a name of its own.
        const std::string name = "g" + std::to_string(n++);
        PALvirt* vp = object(name.c_str(), c.values);
        EXPECT_FLOAT_EQ(vp->gamma, c.gamma) << c.values;
        float stored = 0;
        // Read from the object rather than the record, which is what shows the value was written
        // back.
        ASSERT_EQ(GDget_float_val(obj(name.c_str()), "gamma", &stored), 1);
        EXPECT_FLOAT_EQ(stored, c.gamma);
    }
}

TEST_F(PalObject, CubeSizeChangeImposesTheSizeAndTellsEveryPalette) {
    PALvirt* a = attached_object("a");
    PALvirt* b = attached_object("b");
    // The rest of the test depends on both palettes sharing one system entry: that is how a size
    // set on b reaches a.
    ASSERT_EQ(PALsys_find_virt(a), PALsys_find_virt(b));
    GDview* va = view_of(a);
    GDview* vb = view_of(b);
    set_int("b.cube_size", 3);
    PALsys_entry* sp = PALsys_find_virt(a);
    EXPECT_EQ(sp->cur_cube_size, 3);
    EXPECT_EQ(a->cube_size, 3);
    // The top corner of a cube of 3 is 2 * 9 + 2 * 3 + 2 = 26 entries after the first.
    EXPECT_EQ(a->info->cube_index[64 * 2 + 8 * 2 + 2], 10 + 26);
    EXPECT_EQ(pal_test::changed_views(), (std::vector<GDview*>{va, vb}));
    EXPECT_EQ(update_of(va), 1);
    EXPECT_EQ(vb->palette_reset, 1);
    // A size out of range is reported and changes nothing.
    pal_test::changed_views().clear();
    // The accepted range is 2 to 6, so the shared entry keeps its size of 3 and no view is told.
    set_int("b.cube_size", 8);
    EXPECT_EQ(sp->cur_cube_size, 3);
    EXPECT_TRUE(pal_test::changed_views().empty());
    EXPECT_EQ(reports(), std::vector<std::string>{"PALvirt_validate: Cube size of 8 is < 2 or > 6.\n"});
}

// A new gamma alters the colours but not the cube's layout, so the views get a reset and an update
// without being recorded as changed.
TEST_F(PalObject, GammaChangeRemakesColoursWithoutPaletteChangedCalls) {
    PALvirt* a = attached_object("a");
    GDview* va = view_of(a);
    ASSERT_EQ(OMset_real_val(obj("a.gamma"), 2.2), 1);
    EXPECT_FLOAT_EQ(a->inv_gamma, 1.0f / 2.2f);
    EXPECT_EQ(a->info->gamma_tables[0][128], 187);
    EXPECT_TRUE(pal_test::changed_views().empty());
    EXPECT_EQ(va->palette_reset, 1);
    EXPECT_EQ(update_of(va), 1);
}

// Only the palette whose share changed loses its views. The other keeps its view pointer and has
// its update member set instead.
TEST_F(PalObject, ShareChangeDetachesTheViewsAndTheRestAttachAgain) {
    PALvirt* a = attached_object("a");
    PALvirt* b = attached_object("b");
    GDview* va = view_of(a);
    GDview* vb = view_of(b);
    set_int("a.share", 0);
    EXPECT_EQ(a->nviews, 0);
    EXPECT_EQ(a->attached, 0);
    EXPECT_EQ(va->virtpal, nullptr);
    EXPECT_EQ(pal_test::deleted_views(), std::vector<GDview*>{va});
    int update = 0;
    ASSERT_EQ(GDget_int_val(obj("b"), "update", &update), 1);
    EXPECT_EQ(update, 1) << "the other palette's views attach again";
    EXPECT_EQ(vb->virtpal, b);
    // A locked palette keeps its views when share changes.
    b->locked = 1;
    set_int("b.share", 0);
    EXPECT_EQ(b->nviews, 1);
}

TEST_F(PalObject, RemovingThePaletteObjectLeavesNoViewPointingAtIt) {
    PALvirt* a = attached_object("a");
    GDview* va = view_of(a);
    // Fetched before the removal, because the lookup needs the palette record. As a was the only
    // palette on the entry, the entry is then released.
    PALsys_entry* sp = PALsys_find_virt(a);
    remove("a");
    EXPECT_EQ(va->virtpal, nullptr);
    EXPECT_EQ(sp->in_use, 0);
}

// With no system entry behind it, a change of size or share has nothing to act on and must stay
// silent.
TEST_F(PalObject, UnattachedPaletteIgnoresChanges) {
    PALvirt* a = object("a", "visual_class = 3;");
    set_int("a.cube_size", 4);
    set_int("a.share", 0);
    EXPECT_EQ(a->attached, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
