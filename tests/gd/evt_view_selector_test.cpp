// The view selector's exclusive flags and the view creator's new views, scenes and removals.
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::EvtTest;

// The least of the view, camera, group and scene templates that the creator builds from (the
// scene core's own definitions hold far more).
constexpr const char* kTemplates = R"(
library GDM {
   macro Uview { group View { group &cameras[]; group &light_info; int renderer = 1;
                              int selected = 0; }; };
   macro Mcamera { group Camera { group &objects[]; int type = 0; }; };
   macro GroupObject { group obj; group &child_objs[]; };
   macro Uscene { group Top { group &child_objs[]; }; group Top2D { group &child_objs[]; };
                  Uview View; };
   Uscene Uscene3D;
   Uscene Uscene2D;
};
)";

// A network: its selector and one scene with a view, a camera showing "shown" (a group object
// under "holder"), and lights.
constexpr const char* kNetwork = R"(
macro net {
   GDM.ViewSelector Scene_Selector;
   macro scene {
      group lights;
      macro holder { group &child_objs[]; group shown; };
      macro cam1 { group Camera { group &objects[]; int type = 0; }; };
      macro view1 { group View { group &cameras[]; group &light_info; int renderer = 1;
                                 int selected = 1; }; };
   };
};
)";

// Fixture for the selector and creator tests. Each test gets a network with one scene whose view1
// lists cam1's camera, which in turn shows holder.shown. All these links are references, so the
// shown object stays under holder and a new camera can refer to it as well. The creator's
// current_view points at view1, the view that new ones are modelled on.
class Views : public EvtTest {
  protected:
    // The order matters. The templates go in first, then the network, then the references, which
    // need both of their ends to exist. The creator comes last because its current_view names
    // net.scene.view1.View.
    void SetUp() override {
        EvtTest::SetUp();
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kTemplates, 0), 1);
        parse(kNetwork);
        ASSERT_EQ(
            OMadd_obj_ref(obj("net.scene.cam1.Camera.objects"), obj("net.scene.holder.shown"), 0),
            1);
        ASSERT_EQ(
            OMadd_obj_ref(obj("net.scene.view1.View.cameras"), obj("net.scene.cam1.Camera"), 0), 1);
        // light_info holds a single reference, not an array, so it is linked instead of being
        // added to with OMadd_obj_ref.
        link("net.scene.view1.View.light_info", "net.scene.lights");
        parse("GDM.ViewCreator creator { &current_view => net.scene.view1.View; };");
    }
    // Calls the creation method directly and returns its status: 1 when something was built, 0
    // when it stopped. In the tests below scene_mode 0 makes a new scene, 1 shows the same
    // objects, 2 puts them under a new top group, 3 hangs an empty-handed top group beside them,
    // and 9 shows no objects. camera_mode 0 gives a 3D camera, 1 a 2D one and 2 both.
    int create(int scene_mode, int camera_mode) {
        set_int("creator.scene_mode", scene_mode);
        set_int("creator.camera_mode", camera_mode);
        return GDview_creator_create(obj("creator"), 0, 0);
    }
    // Element i of a list of references, followed.
    static OMobj_id element(const std::string& list, int i) {
        // An index that cannot be read gives the null object. An element that does not resolve to
        // a target is returned itself, so a comparison with obj() works either way.
        OMobj_id e = OMnull_obj;
        OMobj_id t = OMnull_obj;
        if (OMget_array_val(obj(list), i, &e, 1) != 1) return OMnull_obj;
        return OMget_obj_val(e, &t) == 1 ? t : e;
    }
    // Starts from -1 so that a list whose size was not delivered cannot pass for an empty one,
    // which gives 0.
    static int size(const std::string& list) {
        int n = -1;
        OMget_array_size(obj(list), &n);
        return n;
    }
    // An empty result means that the property could not be read on the object, which the tests use
    // to check that no levels were set.
    static std::vector<int> port_levels(const std::string& path) {
        int values[4] = {};
        int n = 0;
        if (OMget_obj_iarray_prop(obj(path), OMstr_to_name("NEportLevels"), &n, values, 4) != 1)
            return {};
        return std::vector<int>(values, values + n);
    }
};

// ---- selector ----

TEST_F(Views, TheViewSelectedLastIsTheOnlyOneSelected) {
    // A plain group with the selector's two members, not a GDM.ViewSelector, so the update runs
    // only where the test calls it. That lets several flags change before a single update.
    parse("group sel { group &input_views[]; group &curr_view; };");
    for (int i = 1; i <= 3; ++i) {
        parse("group w" + std::to_string(i) + " { int selected = 0; };");
        ASSERT_EQ(OMadd_obj_ref(obj("sel.input_views"), obj("w" + std::to_string(i)), 0), 1);
    }
    // Set in the order 1, 3, 2, so the winner w2 is neither first nor last in the list. Only the
    // time of the change can single it out, not the position.
    set_int("w1.selected", 1);
    set_int("w3.selected", 1);
    set_int("w2.selected", 1);
    EXPECT_EQ(GDview_selector_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(get_int("w1.selected"), 0);
    EXPECT_EQ(get_int("w2.selected"), 1);
    EXPECT_EQ(get_int("w3.selected"), 0);
    EXPECT_EQ(ref_target("sel.curr_view"), obj("w2"));
    // Selected again later: view 3.
    set_int("w3.selected", 1);
    // Both w2, left at 1 by the first update, and w3 are set here. The newer change wins and w2 is
    // cleared.
    EXPECT_EQ(GDview_selector_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(get_int("w2.selected"), 0);
    EXPECT_EQ(get_int("w3.selected"), 1);
    EXPECT_EQ(ref_target("sel.curr_view"), obj("w3"));
    // A flag cleared last does not win: the first view stands for none selected.
    set_int("w3.selected", 0);
    // All three flags are 0 now: w1 and w2 from the updates before, w3 from the line above.
    // Although w3 changed last, its value is 0, so the update falls back on the first entry and
    // sets w1 to 1.
    EXPECT_EQ(GDview_selector_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(get_int("w1.selected"), 1);
    EXPECT_EQ(ref_target("sel.curr_view"), obj("w1"));
}

TEST_F(Views, TheSelectorRunsWhenAFlagChanges) {
    parse("group w1 { int selected = 1; }; group w2 { int selected = 0; };");
    parse("GDM.ViewSelector sel;");
    ASSERT_EQ(OMadd_obj_ref(obj("sel.input_views"), obj("w1"), 0), 1);
    ASSERT_EQ(OMadd_obj_ref(obj("sel.input_views"), obj("w2"), 0), 1);
    // Unlike the test above there is no direct call to the update. This write alone has to make
    // the selector clear w1 and move curr_view.
    set_int("w2.selected", 1);
    EXPECT_EQ(get_int("w1.selected"), 0);
    EXPECT_EQ(ref_target("sel.curr_view"), obj("w2"));
}

TEST_F(Views, WithoutReadableViewsTheSelectorChangesNothing) {
    parse("group sel { group &input_views[]; group &curr_view; }; group w { int selected = 0; };");
    // w exists but was not added to input_views, so the list is empty. That counts as success and
    // curr_view stays unset.
    EXPECT_EQ(GDview_selector_update(obj("sel"), 0, 0), 1);
    EXPECT_TRUE(OMis_null_obj(ref_target("sel.curr_view")));
    // This group has neither input_views nor curr_view, and the update still returns 1.
    parse("group bare;");
    EXPECT_EQ(GDview_selector_update(obj("bare"), 0, 0), 1);
}

// ---- creator ----

TEST_F(Views, ANewViewOfTheSameObjectsIn2D) {
    EXPECT_EQ(create(1, 1), 1);
    EXPECT_EQ(get_int("net.scene.View.View.selected"), 1);
    EXPECT_EQ(port_levels("net.scene.View.View"), (std::vector<int>{0, 3}));
    EXPECT_EQ(element("net.scene.View.View.cameras", 0), obj("net.scene.Camera.Camera"));
    // The 2D camera mode departs from both template values: the camera's type goes from 0 to 1 and
    // the view's renderer from 1 to 0.
    EXPECT_EQ(get_int("net.scene.Camera.Camera.type"), 1);
    EXPECT_EQ(get_int("net.scene.View.View.renderer"), 0);
    EXPECT_EQ(element("net.scene.Camera.Camera.objects", 0), obj("net.scene.holder.shown"));
    EXPECT_EQ(ref_target("net.scene.View.View.light_info"), obj("net.scene.lights"));
    // The new view is entry 0 because the fixture leaves the selector's list empty; view1 itself
    // is not in it.
    EXPECT_EQ(element("net.Scene_Selector.input_views", 0), obj("net.scene.View.View"));
}

TEST_F(Views, NewViewsWithANewTopGroup) {
    // The new camera shows the new group's obj, and the old object becomes a child of that group
    // instead of being listed by the camera.
    EXPECT_EQ(create(2, 0), 1);
    EXPECT_EQ(element("net.scene.Camera.Camera.objects", 0), obj("net.scene.Top.obj"));
    EXPECT_EQ(element("net.scene.Top.child_objs", 0), obj("net.scene.holder.shown"));
    EXPECT_EQ(get_int("net.scene.View.View.renderer"), 1);
    // Hung beside the current objects, in a second new view of the same scene.
    EXPECT_EQ(create(3, 0), 1);
    // The creator still works from view1, so this is the scene's second new view. Repeated names
    // are numbered from the second on: View, then View#1, with Top#1 to match.
    EXPECT_EQ(element("net.Scene_Selector.input_views", 1), obj("net.scene.View#1.View"));
    EXPECT_EQ(element("net.scene.holder.child_objs", 0), obj("net.scene.Top#1"));
    // Without objects.
    EXPECT_EQ(create(9, 0), 1);
    // The third new camera, hence #2. Its list must exist and be empty, as a size of 0 shows.
    EXPECT_EQ(size("net.scene.Camera#2.Camera.objects"), 0);
}

TEST_F(Views, ANewSceneBesideTheCurrentOne) {
    struct Case {
        int camera_mode;
        const char* class_name;
        // The levels expected on Top2D.child_objs; empty where the camera mode sets none there.
        std::vector<int> top2d;
    };
    const Case cases[] = {
        {0, "GDM.Uscene3D", {}},
        {1, "GDM.Uscene2D", {}},
        {2, "GDM.Uscene", {4, 1}},
    };
    for (const Case& c : cases) {
        // Rebuilds the network for each case. Otherwise the scene of the case before would still
        // hold the name net.Scene and entry 0 of the selector. The last SetUp is matched by the
        // framework's own TearDown.
        TearDown();
        SetUp();
        EXPECT_EQ(create(0, c.camera_mode), 1);
        char cls[128] = {};
        ASSERT_EQ(OMget_user_class_name(obj("net.Scene"), cls, sizeof cls), 1);
        EXPECT_STREQ(cls, c.class_name);
        EXPECT_EQ(port_levels("net.Scene.Top.child_objs"), (std::vector<int>{4, 1}));
        EXPECT_EQ(port_levels("net.Scene.Top2D.child_objs"), c.top2d);
        EXPECT_EQ(element("net.Scene_Selector.input_views", 0), obj("net.Scene.View.View"));
    }
}

TEST_F(Views, ASecondCameraCopiesThe2DCamerasObject) {
    // Reopens the existing scene to add a second camera of type 1 and an object for it to show.
    parse(
        "net.scene { macro cam2 { group Camera { group &objects[]; int type = 1; }; }; "
        "group flat; };");
    ASSERT_EQ(OMadd_obj_ref(obj("net.scene.cam2.Camera.objects"), obj("net.scene.flat"), 0), 1);
    ASSERT_EQ(OMadd_obj_ref(obj("net.scene.view1.View.cameras"), obj("net.scene.cam2.Camera"), 0),
              1);
    EXPECT_EQ(create(1, 2), 1);
    EXPECT_EQ(size("net.scene.View.View.cameras"), 2);
    // The second new camera takes its object from the current view's camera of type 1, so it shows
    // flat and not holder.shown.
    EXPECT_EQ(element("net.scene.View.View.cameras", 1), obj("net.scene.Camera2D.Camera"));
    EXPECT_EQ(element("net.scene.Camera2D.Camera.objects", 0), obj("net.scene.flat"));
}

TEST_F(Views, TheCreatorStopsAtWhatItCannotRead) {
    // No current view.
    parse("GDM.ViewCreator lost;");
    EXPECT_EQ(GDview_creator_create(obj("lost"), 0, 0), 0);
    // A current view without cameras.
    ASSERT_EQ(OMdel_obj_ref(obj("net.scene.view1.View.cameras"), obj("net.scene.cam1.Camera"), 0),
              1);
    // The camera list of view1 is empty now, so there is nothing to take objects from and the
    // creation returns 0.
    EXPECT_EQ(create(1, 0), 0);
    EXPECT_EQ(OMget_state_mode(), 4);
}

TEST_F(Views, RemovingTheCurrentViewTakesItsCameraAlong) {
    set_int("creator.do_create", 0);
    GDview_creator_view_update(obj("creator"), 0, 0);
    EXPECT_EQ(get_int("creator.destroy_active"), 1);
    EXPECT_EQ(GDview_creator_destroy(obj("creator"), 0, 0), 1);
    // The whole macros view1 and cam1 must go, not just the View and Camera groups inside them,
    // while the scene around them stays.
    EXPECT_TRUE(OMis_null_obj(obj("net.scene.view1")));
    EXPECT_TRUE(OMis_null_obj(obj("net.scene.cam1")));
    EXPECT_FALSE(OMis_null_obj(obj("net.scene")));
}

TEST_F(Views, AViewOfADerivedSceneGoesWithTheScene) {
    // A derived view is not removed by itself, so the removal moves up to its scene, which is not
    // derived. The lock on the network does not prevent this.
    ASSERT_EQ(OMset_obj_atts(obj("net.scene.view1"), OM_atts_derived), 1);
    ASSERT_EQ(OMset_obj_atts(obj("net"), OM_atts_locked), 1);
    GDview_creator_view_update(obj("creator"), 0, 0);
    EXPECT_EQ(get_int("creator.destroy_active"), 1);
    EXPECT_EQ(GDview_creator_destroy(obj("creator"), 0, 0), 1);
    EXPECT_TRUE(OMis_null_obj(obj("net.scene")));
}

TEST_F(Views, AViewInADerivedSceneOfADerivedNetworkStays) {
    // With the scene derived as well, neither level can be removed: the update clears
    // destroy_active, and a direct call to destroy returns 0 and leaves the view in place.
    ASSERT_EQ(OMset_obj_atts(obj("net.scene.view1"), OM_atts_derived), 1);
    ASSERT_EQ(OMset_obj_atts(obj("net.scene"), OM_atts_derived), 1);
    GDview_creator_view_update(obj("creator"), 0, 0);
    EXPECT_EQ(get_int("creator.destroy_active"), 0);
    EXPECT_EQ(GDview_creator_destroy(obj("creator"), 0, 0), 0);
    EXPECT_FALSE(OMis_null_obj(obj("net.scene.view1")));
}

}  // namespace
