// Picking: a pointer position becomes the view's picked camera and object.
#include <cmath>

#include "platform/base/mat.h"
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::EvtTest;

// The stand-in pick method of the test fields (the field converters do this for real fields):
// a hit when the object's origin, in world coordinates, lies at the pick pixel / 10, at a
// depth of the object's "depth" value.
void pick_at_origin(GDobject* object, GDstate* state) {
    // An object's origin (0, 0, 0) is carried by the matrix to its translation row, so that row
    // alone gives the world position.
    const float wx = state->obj_matrix[3][0];
    const float wy = state->obj_matrix[3][1];
    // Half a pixel of tolerance absorbs rounding in the matrices: an origin at x = 3 gives 30 and
    // is hit at pixel 30, but not at 29 or 31.
    if (std::fabs(wx * 10.0f - static_cast<float>(state->pick_pixel[0])) > 0.5f ||
        std::fabs(wy * 10.0f - static_cast<float>(state->pick_pixel[1])) > 0.5f)
        return;
    double depth = 0.0;
    OMget_real_val(OMfind_str_subobj(object->id, "depth", 1), &depth);
    // The record is emptied first so that nothing from an earlier hit stays in it; the depth is
    // the only value filled in here before the hit is added to the list.
    state->pick.data = GDpick_data{};
    state->pick.data.depth = static_cast<float>(depth);
    GDpick_info_add_pick_data(&state->pick);
}

// Tests place objects with at(), call pick() with a pixel, and read the result from the view's
// references through picked_obj() and picked_camera(). In between, GDview_pick() reaches
// pick_at_origin() for the objects of type "fld". World position (x, y) corresponds to pixel (10x,
// 10y), so the 100 x 100 view covers positions from 0 to 10.
class ViewPick : public EvtTest {
  protected:
    void SetUp() override {
        EvtTest::SetUp();
        // The function is registered under its name before the group that refers to that name is
        // parsed.
        OMadd_named_func(pick_at_origin, "evt_pick_at_origin");
        parse("group fld { func pick = \"evt_pick_at_origin\"; };");
        parse("GDM.DefaultPickCtrl pc;");
        v_ = view("v", 100, 100);
        // A view without a palette is not picked at all, so one is attached by hand.
        v_->virtpal = &palette_;
        link("v.pick_ctrl", "pc");
        // Empties the list of reports, so a test sees just those it causes itself.
        reports();
    }
    void TearDown() override {
        // The palette is a member of the fixture and not the view's own, so the view lets go of it
        // before the base class takes things down.
        v_->virtpal = nullptr;
        EvtTest::TearDown();
    }
    // An object of the test field at (x, y) in its parent's coordinates.
    GDobject* at(const std::string& name, GDcamera* c, GDobject* parent, float x, float y,
                 double depth = 0.0) {
        GDobject* o = object(name, c, parent, "fld");
        const float xl[3] = {x, y, 0.0f};
        // The translation is set on the xform object and then brought into the record's own xform
        // by the update that follows.
        EXPECT_EQ(GDxform_set_xlate(obj(name + ".xform"), xl), 1);
        GDxform_update(obj(name + ".xform"), o->xform);
        parse(name + " { double depth = " + std::to_string(depth) + "; };");
        return o;
    }
    void pick(int x, int y, int mode = 0) {
        set_int("pc.x", x);
        set_int("pc.y", y);
        set_int("pc.mode", mode);
        // The result is 1 even when nothing is hit or the pick is not carried out, so tests must
        // look at the picked references to tell the difference.
        EXPECT_EQ(GDview_pick(obj("v"), 0, 0), 1);
    }
    OMobj_id picked_obj() { return ref_target("v.picked_obj"); }
    OMobj_id picked_camera() { return ref_target("v.picked_camera"); }

    PALvirt palette_{};
    GDview* v_ = nullptr;
};

TEST_F(ViewPick, APickAtAKnownPixelFindsTheObjectThroughNestedTransforms) {
    GDcamera* c = camera(v_, "cam");
    // The top turns its children a quarter: (x, y) becomes (-y, x), then moves them by (5, 5).
    GDobject* top = object("top", c, nullptr);
    // Points are row vectors here: the first row sends the x axis to y, the second sends the y
    // axis to -x.
    const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float xl[3] = {5.0f, 5.0f, 0.0f};
    ASSERT_EQ(GDxform_set_matrix(obj("top.xform"), quarter), 1);
    ASSERT_EQ(GDxform_set_xlate(obj("top.xform"), xl), 1);
    GDxform_update(obj("top.xform"), top->xform);
    GDobject* a = at("a", nullptr, top, 2.0f, 3.0f);
    GDobject* b = at("b", nullptr, top, 1.0f, 1.0f);
    (void)b;
    // a lies at (5 - 3, 5 + 2) = (2, 7): pixel (20, 70).
    pick(20, 70);
    EXPECT_EQ(picked_obj(), a->id);
    EXPECT_EQ(picked_camera(), c->id);
    EXPECT_EQ(a->pick_info->selected, 1);
    EXPECT_EQ(c->inside, 1);
    // The path counts the camera as well: camera, top and a.
    ASSERT_EQ(a->pick_info->npath, 3);
    EXPECT_EQ(a->pick_info->path[0], c->id);
    EXPECT_EQ(a->pick_info->path[1], top->id);
    EXPECT_EQ(a->pick_info->path[2], a->id);
    // b lies at (4, 6).
    pick(40, 60);
    EXPECT_EQ(picked_obj(), obj("b"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The path down from the camera is kept by the objects hit; the objects the pick passed
// without a hit keep none (a copy for each object of a deep tree would grow with the square of
// its depth).
TEST_F(ViewPick, OnlyTheObjectsHitKeepTheirPathDown) {
    GDcamera* c = camera(v_, "cam");
    GDobject* top = object("top", c, nullptr);
    GDobject* a = at("a", nullptr, top, 2.0f, 3.0f);
    GDobject* b = at("b", nullptr, a, 5.0f, 5.0f);
    // b lies at (2 + 5, 3 + 5) = (7, 8): pixel (70, 80).
    pick(70, 80);
    EXPECT_EQ(picked_obj(), b->id);
    ASSERT_EQ(b->pick_info->npath, 4);
    EXPECT_EQ(b->pick_info->path[0], c->id);
    EXPECT_EQ(b->pick_info->path[1], top->id);
    EXPECT_EQ(b->pick_info->path[2], a->id);
    EXPECT_EQ(b->pick_info->path[3], b->id);
    // The search went through a to reach b, but a's own origin is at pixel (20, 30), so it was not
    // hit and holds no path.
    EXPECT_EQ(a->pick_info->npath, 0);
    EXPECT_EQ(a->pick_info->path, nullptr);
    EXPECT_EQ(top->pick_info->npath, 0);
    // Picked next, a keeps its path and b lets go of its own.
    pick(20, 30);
    EXPECT_EQ(picked_obj(), a->id);
    ASSERT_EQ(a->pick_info->npath, 3);
    EXPECT_EQ(a->pick_info->path[2], a->id);
    EXPECT_EQ(b->pick_info->npath, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ViewPick, TenHitsInACameraAreNoneAndNineAreAll) {
    // Nine hits have depths 0 to 8, so o8 is the deepest. A tenth hit makes the whole list count
    // as empty, and the choice falls back to the first object, o0.
    struct Case {
        int n;
        const char* picked;
    };
    // The deepest hit is the last; without hits the camera's first object is taken.
    const Case cases[] = {{9, "o8"}, {10, "o0"}};
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        GDcamera* c = camera(v_, "cam");
        // The loop index doubles as the depth, so every later object lies deeper than the one
        // before.
        for (int i = 0; i < k.n; ++i) at("o" + std::to_string(i), c, nullptr, 3.0f, 3.0f, i);
        pick(30, 30);
        EXPECT_EQ(picked_obj(), obj(k.picked)) << k.n;
    }
}

TEST_F(ViewPick, TheDeepestHitWinsAndTiesGoToTheLater) {
    struct Case {
        double depths[3];
        const char* picked;
    };
    // The largest depth value wins. In the second row o1 replaces o0 at an equal 0.7 and the later
    // 0.2 does not replace o1, so a hit wins when its depth is at least that of the best so far.
    const Case cases[] = {
        {{0.1, 0.9, 0.5}, "o1"},
        {{0.7, 0.7, 0.2}, "o1"},
        {{0.3, 0.3, 0.3}, "o2"},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        GDcamera* c = camera(v_, "cam");
        for (int i = 0; i < 3; ++i)
            at("o" + std::to_string(i), c, nullptr, 3.0f, 3.0f, k.depths[i]);
        pick(30, 30);
        EXPECT_EQ(picked_obj(), obj(k.picked)) << k.picked;
    }
}

TEST_F(ViewPick, AnUnknownPickModeIsReportedAndTakesTheLastHit) {
    GDcamera* c = camera(v_, "cam");
    // The first object is the deeper one, 0.9 against 0.1, so choosing by depth would give o0;
    // getting o1 shows that depth plays no part in an unknown mode.
    at("o0", c, nullptr, 3.0f, 3.0f, 0.9);
    at("o1", c, nullptr, 3.0f, 3.0f, 0.1);
    v_->state->pick_value = 0;
    pick(30, 30, 2);
    EXPECT_EQ(picked_obj(), obj("o1"));
    EXPECT_EQ(reports(), std::vector<std::string>{"GDview_update_picked_obj: Unknown pick mode"});
}

TEST_F(ViewPick, WithA2DCameraAmongSeveralTheLastHitWins) {
    GDcamera* c3 = camera(v_, "cam3");
    GDcamera* c2 = camera(v_, "cam2", 1);
    at("deep", c3, nullptr, 3.0f, 3.0f, 0.9);
    at("flat", c2, nullptr, 3.0f, 3.0f, 0.1);
    // The flag alone decides the rule. With it, the last hit wins although its depth is just 0.1;
    // once it is cleared, the same pixel gives the hit with depth 0.9.
    v_->flags = GD_VIEW_HAS_2D;
    pick(30, 30);
    EXPECT_EQ(picked_obj(), obj("flat"));
    EXPECT_EQ(picked_camera(), c2->id);
    v_->flags = 0;
    pick(30, 30);
    EXPECT_EQ(picked_obj(), obj("deep"));
    EXPECT_EQ(picked_camera(), c3->id);
}

TEST_F(ViewPick, ACameraWithoutPixelsIsNeverPicked) {
    // A camera over the column x = 50 only: its pixel window is 0 wide.
    GDcamera* c = camera(v_, "cam");
    c->window[0] = 0.5f;
    c->window[2] = 0.5f;
    // The origin falls exactly on pixel (50, 50), so the object would be hit if the camera were
    // searched.
    at("o", c, nullptr, 5.0f, 5.0f);
    pick(50, 50);
    EXPECT_EQ(c->inside, 0);
    EXPECT_EQ(objects_[0]->pick_info->npicked, 0);
}

TEST_F(ViewPick, CamerasThatAreNotPickableOrMissedAreNotInside) {
    GDcamera* off = camera(v_, "off");
    GDcamera* left = camera(v_, "left");
    off->pickable = 0;
    // This camera ends at 0.4 of the width, which is 40 of 100 pixels, so the pointer at x = 70
    // misses it.
    left->window[2] = 0.4f;
    at("a", off, nullptr, 3.0f, 3.0f);
    at("b", left, nullptr, 7.0f, 3.0f);
    // Both start as inside, so the zeros below show that the pick resets the mark and does not
    // merely leave it unset.
    off->inside = 1;
    left->inside = 1;
    pick(70, 30);
    EXPECT_EQ(off->inside, 0);
    EXPECT_EQ(left->inside, 0);
}

TEST_F(ViewPick, APickOnStartWaitsForThePress) {
    GDcamera* c = camera(v_, "cam");
    at("o", c, nullptr, 3.0f, 3.0f);
    set_int("pc.on_start", 1);
    // With on_start set, event 2 picks nothing at the very pixel where event 1 then finds the
    // object.
    set_int("pc.event", 2);
    pick(30, 30);
    EXPECT_TRUE(OMis_null_obj(picked_obj()));
    set_int("pc.event", 1);
    pick(30, 30);
    EXPECT_EQ(picked_obj(), obj("o"));
}

TEST_F(ViewPick, NoPickWithoutAControlAWindowOrAPalette) {
    GDcamera* c = camera(v_, "cam");
    at("o", c, nullptr, 3.0f, 3.0f);
    v_->virtpal = nullptr;
    pick(30, 30);
    EXPECT_TRUE(OMis_null_obj(picked_obj()));
    // The palette is put back before the control is cut, so the second empty result is due to the
    // missing control alone.
    v_->virtpal = &palette_;
    ASSERT_EQ(OMset_obj_ref(obj("v.pick_ctrl"), OMnull_obj, 0), 1);
    pick(30, 30);
    EXPECT_TRUE(OMis_null_obj(picked_obj()));
}

TEST_F(ViewPick, ADeepTreeIsPickedAtItsBottom) {
    GDcamera* c = camera(v_, "cam");
    GDobject* parent = nullptr;
    const int levels = 1000;
    for (int i = 0; i < levels; ++i) {
        const std::string name = "d" + std::to_string(i);
        parent = i + 1 < levels ? object(name, c, parent) : at(name, c, parent, 4.0f, 4.0f);
        // Objects above the bottom are not pickable themselves, yet the search must still go down
        // through them to their children.
        if (i + 1 < levels) parent->pickable = 0;
    }
    pick(40, 40);
    EXPECT_EQ(picked_obj(), parent->id);
    // 1000 objects and the camera make 1001 entries.
    EXPECT_EQ(parent->pick_info->npath, levels + 1);
}

// ---- the picked references without hits, and kept valid ----

TEST_F(ViewPick, WithoutHitsTheNextCameraThePointerIsInTakesItsFirstObject) {
    GDcamera* a = camera(v_, "ca");
    GDcamera* b = camera(v_, "cb");
    GDcamera* c = camera(v_, "cc");
    at("oa", a, nullptr, 1.0f, 1.0f);
    at("ob", b, nullptr, 1.0f, 1.0f);
    at("oc", c, nullptr, 1.0f, 1.0f);
    link("v.picked_camera", "ca");
    link("v.picked_obj", "oa");
    // Starting from ca, the round skips cb, which the pointer is not in, and stops at cc.
    a->inside = 1;
    b->inside = 0;
    c->inside = 1;
    // A hit count of 0 with null arrays stands for a pick that found nothing.
    EXPECT_EQ(GDview_update_picked_info(v_, 0, nullptr, nullptr), 1);
    EXPECT_EQ(picked_camera(), c->id);
    EXPECT_EQ(picked_obj(), obj("oc"));
    EXPECT_EQ(objects_[2]->pick_info->top_camera, c->id);
    EXPECT_EQ(objects_[2]->pick_info->top_view, v_->id);
    // From c the round comes back to a.
    EXPECT_EQ(GDview_update_picked_info(v_, 0, nullptr, nullptr), 1);
    EXPECT_EQ(picked_camera(), a->id);
}

TEST_F(ViewPick, PickedReferencesWithoutCamerasOrObjects) {
    parse("group stray;");
    // "stray" is neither a camera nor an object of the view, so both references are emptied; once
    // a camera without objects exists, the camera reference is filled and the object's stays
    // empty.
    link("v.picked_camera", "stray");
    link("v.picked_obj", "stray");
    EXPECT_EQ(GDview_update_picked_info(v_, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(OMis_null_obj(picked_camera()));
    EXPECT_TRUE(OMis_null_obj(picked_obj()));
    GDcamera* c = camera(v_, "cam");
    link("v.picked_obj", "stray");
    EXPECT_EQ(GDview_update_picked_info(v_, 0, nullptr, nullptr), 1);
    EXPECT_EQ(picked_camera(), c->id);
    EXPECT_TRUE(OMis_null_obj(picked_obj()));
}

TEST_F(ViewPick, MissingPickedReferencesAreReported) {
    // This removes the reference member itself, unlike setting it to null, and both functions then
    // fail with 0 and a report under their own name.
    parse("-v.picked_obj;");
    camera(v_, "cam");
    EXPECT_EQ(GDview_update_picked_info(v_, 0, nullptr, nullptr), 0);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDview_update_picked_info: Can't access picked object"});
    EXPECT_EQ(GDview_update_picked_valid(v_), 0);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDview_update_picked_valid: Can't access picked object"});
}

TEST_F(ViewPick, PickedReferencesAreKeptValid) {
    GDcamera* c1 = camera(v_, "c1");
    GDcamera* c2 = camera(v_, "c2");
    GDobject* top = at("top", c1, nullptr, 0, 0);
    at("child", nullptr, top, 0, 0);
    at("other", c2, nullptr, 0, 0);
    parse("group gone;");
    struct Case {
        const char* camera;
        const char* object;
        OMobj_id want_camera;
        const char* want_object;
    };
    // The two references are checked in turn, camera first. In the first row "child" hangs under
    // c1 and is kept although c2 is the picked camera. In the last row "child" is in c1's tree
    // too, but replacing the camera also replaces the object with that camera's first one.
    const Case cases[] = {
        {"c2", "child", c2->id, "child"},  // the object is in some camera's tree: kept
        {"c2", "gone", c2->id, "other"},   // not found: the camera's first object
        {"gone", "child", c1->id, "top"},  // the camera is not the view's: the first camera
    };
    for (const Case& k : cases) {
        link("v.picked_camera", k.camera);
        link("v.picked_obj", k.object);
        EXPECT_EQ(GDview_update_picked_valid(v_), 1);
        EXPECT_EQ(picked_camera(), k.want_camera) << k.camera << " " << k.object;
        EXPECT_EQ(picked_obj(), obj(k.want_object)) << k.camera << " " << k.object;
    }
}

TEST_F(ViewPick, ObjectInTreeSeesEveryDescendantOnce) {
    GDcamera* c = camera(v_, "cam");
    GDobject* top = object("top", c, nullptr);
    GDobject* mid = object("mid", nullptr, top);
    GDobject* leaf = object("leaf", nullptr, mid);
    // A shared child reached twice.
    top->children = static_cast<GDobject**>(std::realloc(top->children, 2 * sizeof(GDobject*)));
    // The leaf is now reachable both through mid and directly from top.
    top->children[top->nchildren++] = leaf;
    parse("group elsewhere;");
    EXPECT_EQ(GDobject_in_tree(top, leaf->id), 1);
    // A tree includes its own root, and the search goes only downwards: mid does not find top. A
    // null root gives 0.
    EXPECT_EQ(GDobject_in_tree(top, top->id), 1);
    EXPECT_EQ(GDobject_in_tree(mid, top->id), 0);
    EXPECT_EQ(GDobject_in_tree(top, obj("elsewhere")), 0);
    EXPECT_EQ(GDobject_in_tree(nullptr, top->id), 0);
}

}  // namespace
