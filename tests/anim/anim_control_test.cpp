// The animation control on small V networks: the holder list's operations, discovery of the
// properties marked animatable, the interpolators made for them, and key frames recorded,
// played back through the interpolators, deleted and cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/object_state.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_control.h"
#include "src/anim/anim_discover.h"
#include "src/anim/anim_holders.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// ---- the holder list on its own ----

AnimObjBase* named_holder(const char* name) {
    // The list operations tested here go by objName and marked, so the value type is arbitrary and
    // an int of 0 will do. The tests append the result to an AnimObjList built with 1, whose
    // destructor frees it.
    auto* h = new AnimObj<int>(0);
    // Bounding the copy by the array's own size cuts an overlong path instead of running past
    // objName.
    std::snprintf(h->objName, sizeof h->objName, "%s", name);
    // New holders start out marked, so a test that wants some of them pruned has to unmark the
    // list first.
    h->marked = 1;
    return h;
}

// Walks the raw nodes instead of using the list's own operations, which stop at a null item. A
// null item shows up as "(null)", so the holders behind it can be checked too.
std::vector<std::string> holder_names(const AnimObjList& list) {
    std::vector<std::string> out;
    for (UtListNode* n = list.list.head; n; n = n->next)
        out.push_back(n->data ? static_cast<AnimObjBase*>(n->data)->objName : "(null)");
    return out;
}

TEST(AnimHolderList, MarkingPruningAndSearchingByPath) {
    AnimObjList list(1);
    EXPECT_EQ(findAndMarkAnimObj("app.a", &list), 0);
    removeUnmarkedAnimObjs(&list);  // an empty list: nothing to do
    // The repeated "app.b" is deliberate: with four holders, pruning has to unlink the first node,
    // one in the middle and the last.
    for (const char* n : {"app.a", "app.b", "app.c", "app.b"}) list.append(named_holder(n));

    // The order used here is the one a rescan needs: unmark everything, mark what is still found,
    // then remove the rest. Without the first step the holders would keep the mark they were
    // created with and none would be removed.
    unmarkAnimObjs(&list);
    EXPECT_EQ(findAndMarkAnimObj("app.b", &list), 1);
    EXPECT_EQ(findAndMarkAnimObj("app.zz", &list), 0);
    // Only the first of two equal names is ever marked, so a rescan drops the second.
    removeUnmarkedAnimObjs(&list);
    // app.a, app.c and the second app.b were left unmarked and are gone. The search for app.zz
    // returned 0 and marked nothing.
    EXPECT_EQ(holder_names(list), (std::vector<std::string>{"app.b"}));

    // Removing the last remaining node must reset head and tail together, since a tail left
    // pointing at a freed node would break the next append.
    unmarkAnimObjs(&list);
    removeUnmarkedAnimObjs(&list);
    EXPECT_EQ(list.list.head, nullptr);
    EXPECT_EQ(list.list.tail, nullptr);
}

// The list is app.a, null, app.c. Searching, unmarking and pruning treat the null as the end,
// while destruction goes on past it.
TEST(AnimHolderList, ANullItemEndsTheWalksButClearingStillDestroysWhatFollows) {
    AnimObjList list(1);
    list.append(named_holder("app.a"));
    // The null goes in through the plain list call, which updates head and tail, so the following
    // append still lands behind it.
    UtListAppend(list.list.head, list.list.tail, nullptr);
    list.append(named_holder("app.c"));
    // app.c is in the list but lies behind the null item, so the search answers 0 just as for an
    // unknown name.
    EXPECT_EQ(findAndMarkAnimObj("app.c", &list), 0);
    unmarkAnimObjs(&list);
    removeUnmarkedAnimObjs(&list);  // unlinks app.a, stops at the null item
    EXPECT_EQ(holder_names(list), (std::vector<std::string>{"(null)", "app.c"}));
    // The list's destructor frees app.c (the sanitizer build would report a leak otherwise).
}

TEST(AnimHolderList, OwningHoldersFreeTheirArraysAndAMissingArrayIsFine) {
    AnimObjList list(1);
    // The holder takes over the array, so it must come from new[] and must not be deleted by the
    // test as well.
    list.append(new AnimArrPtrObj<float>(new float[3]{1, 2, 3}));
    list.append(new AnimArrPtrObj<char>(nullptr));
    // The list is emptied while still in scope, so its destructor afterwards runs on a list with
    // no nodes and must not free anything twice.
    EXPECT_EQ(list.clear(1), 0);
    EXPECT_EQ(list.list.head, nullptr);
}

// ---- discovery, key arrays and the control on objects ----

// An application with properties of every kind: animatable ones of each type the control
// keys, animatable ones it cannot key, plain ones, and a property reached only through a
// reference (never walked).
constexpr char kNetwork[] =
    "group app {\n"
    "   int level<animate=1> = 5;\n"
    "   float scale<animate=1> = 1.5;\n"
    "   float mat<animate=1>[4][4] = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};\n"
    "   float row<animate=1>[16];\n"
    "   int triple<animate=1>[3] = {1, 2, 3};\n"
    "   string label<animate=1> = \"start\";\n"
    "   double ratio<animate=1> = 0.5;\n"
    "   int plain = 4;\n"
    "   group other { int depth<animate=1> = 2; };\n"
    "   group &seen => <-.other;\n"
    "   ANIM.AnimControl ctl { frameDelta = 10; };\n"
    "};\n";

// Gives each test a fresh object tree with the control's definitions and methods in place. Tests
// build a network, change properties and press the control's buttons through the object manager,
// then look at the control's parameters, its holder list and the interpolators under
// app.ctl.InterpolatorGroup. Ids and state are looked up on each use and not stored, because the
// tests delete objects as they go.
class AnimControlObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // Definitions and methods have to be in place before build(), whose network text names
        // ANIM types.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v", "templ_anim_ctl.v"}));
        ASSERT_EQ(KTanim_register(), 1);
    }
    void TearDown() override {
        // Removing the application runs the control's removal, which frees what it keeps.
        if (!OMis_null_obj(id("app"))) OMuser_destroy_obj(id("app"));
        OMtest_reset();
        OMstatus_test_reset();
    }
    // A failed ASSERT in a helper ends only the helper. The test is marked as failed, but its body
    // carries on after the call.
    void build(const char* text = kNetwork) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
    }
    // Paths are relative to OMinst_obj. Tests use the null id given for a path that does not exist
    // to check that an object was deleted.
    OMobj_id id(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    kt::om::Params ctl() { return kt::om::Params(id("app.ctl")); }
    AnimControlState* state() { return ANIM_control_state(id("app.ctl"), "test"); }
    // Returns a copy, so the result stays valid when the array is resized later. An empty vector
    // means either that the array could not be read or that it has no elements.
    std::vector<float> floats(const char* path, const char* name) {
        ArrBlock<const float> a = kt::om::Params(id(path)).get_array<float>(name);
        return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
    }
    void set_int(const char* path, int v) { ASSERT_EQ(OMset_int_val(id(path), v), 1); }
    // A button is an int parameter that fires on a change of value. Adding one to the present
    // value, or to 0 when none is set, makes each press a real change, so the same button can be
    // pressed repeatedly.
    void press(const char* button) {
        const kt::om::Params c = ctl();
        ASSERT_TRUE(c.set(button, c.get<int>(button, 0) + 1));
    }
    // Looks a holder up by its full path and, unlike the list's own search, steps over null items.
    // The list keeps ownership, so the pointer is no longer usable once a rescan or deletion has
    // dropped that holder.
    AnimObjBase* holder(const char* name) {
        for (UtListNode* n = state()->holders.list.head; n; n = n->next)
            if (n->data && std::string(static_cast<AnimObjBase*>(n->data)->objName) == name)
                return static_cast<AnimObjBase*>(n->data);
        return nullptr;
    }
    // Gives the class name of an interpolator in the control's group, such as
    // "ANIM.ScalarInterpolator". The buffer starts empty, so a lookup that writes nothing yields
    // an empty string and the comparison fails.
    std::string interp_type(const char* name) {
        char buf[128] = "";
        OMget_user_class_name(id((std::string("app.ctl.InterpolatorGroup.") + name).c_str()), buf,
                              sizeof buf);
        return buf;
    }
};

TEST_F(AnimControlObjects, DiscoveryFindsTheAnimatablePropertiesOfTheTypesItKeys) {
    build();
    std::vector<std::string> found = holder_names(state()->holders);
    // Holders stand in network order, with nested properties under their full path. Missing are
    // ratio, a double the control does not key, plain, which is not marked animatable, and a
    // second entry for depth by way of the reference seen.
    EXPECT_EQ(found, (std::vector<std::string>{"app.level", "app.scale", "app.mat", "app.row",
                                               "app.triple", "app.label", "app.other.depth"}));
    AnimObjBase* triple = holder("app.triple");
    ASSERT_NE(triple, nullptr);
    EXPECT_EQ(triple->dataType, 3);
    // The interpolator name is the path without the application, with dots turned into
    // underscores: app.triple gives "triple" and app.other.depth gives "other_depth".
    EXPECT_STREQ(triple->interpName, "triple");
    // The cast has to match the kind of property: int arrays sit in AnimArrPtrObj<int>, a single
    // float in AnimObj<float> and a string in AnimArrPtrObj<char>. The value was captured at
    // discovery and belongs to the holder.
    const int* captured = static_cast<AnimArrPtrObj<int>*>(triple)->value;
    EXPECT_EQ(std::vector<int>(captured, captured + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(static_cast<AnimObj<float>*>(holder("app.scale"))->value, 1.5f);
    EXPECT_STREQ(static_cast<AnimArrPtrObj<char>*>(holder("app.label"))->value, "start");
    EXPECT_STREQ(holder("app.other.depth")->interpName, "other_depth");

    // A second walk over the same tree adds nothing and marks every holder.
    unmarkAnimObjs(&state()->holders);
    ANIM_find_animatable(OMnull_obj, 0, OMinst_obj, &state()->holders);
    EXPECT_EQ(holder_names(state()->holders), found);
    // Calling data on each node without a null check is fine here, because the names compared just
    // before contain no "(null)".
    for (UtListNode* n = state()->holders.list.head; n; n = n->next)
        EXPECT_EQ(static_cast<AnimObjBase*>(n->data)->marked, 1);
}

TEST_F(AnimControlObjects, EachKindOfPropertyGetsTheInterpolatorThatFitsIt) {
    build();
    AnimControlState* st = state();
    struct Case {
        const char* path;
        const char* interp;
        const char* type;
    };
    // Shape decides as well as type: mat and row both hold 16 floats, but only the 4 by 4 one gets
    // the matrix interpolator. A string gets its own kind, since it cannot be blended like
    // numbers.
    const Case cases[] = {
        {"app.level", "level", "ANIM.ScalarInterpolator"},
        {"app.mat", "mat", "ANIM.TransformMatrixInterpolator"},
        {"app.row", "row", "ANIM.ArrayInterpolator"},
        {"app.triple", "triple", "ANIM.ArrayInterpolator"},
        {"app.label", "label", "ANIM.StringInterpolator"},
    };
    // Made but given no values yet, the interpolators complain when they next run.
    kt_test::Capture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // No interpolator exists before this call. Asking for room for one more key creates it in
        // the group, which the class name read next confirms.
        ASSERT_EQ(incrementArraySizes(holder(c.path), st->interpolatorGroupId, st->countId), 1);
        EXPECT_EQ(interp_type(c.interp), c.type);
    }
    const kt::om::Params tri(id("app.ctl.InterpolatorGroup.triple"));
    // After one call there is room for one key: triple has three elements, so one block of three
    // values, a result of three and a single key time.
    EXPECT_EQ(tri.array_size("valuesArray"), 3);
    EXPECT_EQ(tri.array_size("resultArray"), 3);
    EXPECT_EQ(tri.array_size("keysArray"), 1);
}

TEST_F(AnimControlObjects, KeyTimesGoInOrderAndValueBlocksFollowThem) {
    build();
    AnimControlState* st = state();
    AnimObjBase* tri = holder("app.triple");
    const OMobj_id g = st->interpolatorGroupId;
    // Keys at 0 and 20 hold the values then; a key at 10 goes between them.
    int64_t k = -1;
    // The times arrive as 0, 20, 10, so the third one has to be inserted between two existing keys
    // and not simply appended.
    for (auto [t, v] : {std::pair{0.0f, 1}, std::pair{20.0f, 3}, std::pair{10.0f, 2}}) {
        // Only the first element differs from key to key (1, 3, 2), which is enough to tell the
        // value blocks apart later.
        const int now[3] = {v, 2, 3};
        ASSERT_TRUE(kt::om::Params(id("app")).set_array<int>("triple", now, 3));
        // One key is added as one step, as the control adds it.
        OMbegin_op();
        // The order matters: the arrays grow first, then the time is placed in order and its index
        // reported in k, then the current values go into block k. Using another index would pair
        // the values with the wrong time.
        ASSERT_EQ(incrementArraySizes(tri, g, st->countId), 1);
        ASSERT_EQ(insertKeyTime(tri, g, t, &k), 1);
        ASSERT_EQ(addCurrentValue(tri, g, k), 1);
        OMend_op();
    }
    // 10 was inserted last and sits between 0 and 20, hence index 1.
    EXPECT_EQ(k, 1);
    EXPECT_EQ(floats("app.ctl.InterpolatorGroup.triple", "keysArray"),
              (std::vector<float>{0, 10, 20}));
    ArrBlock<const int> vals =
        kt::om::Params(id("app.ctl.InterpolatorGroup.triple")).get_array<int>("valuesArray");
    // Three keys of three values each.
    ASSERT_EQ(vals.size(), 9);
    // Block k starts at element 3 * k: {1,2,3} belongs to time 0, {2,2,3} to time 10 and {3,2,3}
    // to time 20. The block for 20 had to move from elements 3 to 5 up to 6 to 8.
    EXPECT_EQ(std::vector<int>(vals.get(), vals.get() + 9),
              (std::vector<int>{1, 2, 3, 2, 2, 3, 3, 2, 3}));
    // The middle key goes with its block; a time that is no key changes nothing.
    ASSERT_EQ(removeKeyTime(tri, g, 15.0f, &k), 1);
    // A time without a key is not an error: the call returns 1 and k becomes -1. Callers must
    // check k before removing a value block.
    EXPECT_EQ(k, -1);
    ASSERT_EQ(removeKeyTime(tri, g, 10.0f, &k), 1);
    // The block is removed by the index that removeKeyTime has just reported, here 1, so elements
    // 3 to 5 go and six values remain.
    ASSERT_EQ(removeValuesAt(tri, g, k), 1);
    vals = kt::om::Params(id("app.ctl.InterpolatorGroup.triple")).get_array<int>("valuesArray");
    ASSERT_EQ(vals.size(), 6);
    EXPECT_EQ(std::vector<int>(vals.get(), vals.get() + 6), (std::vector<int>{1, 2, 3, 3, 2, 3}));
}

TEST_F(AnimControlObjects, RecordedKeyFramesPlayBackThroughTheInterpolators) {
    build();
    set_int("app.level", 10);
    press("addFrameBtn");
    // The first frame is recorded at time 0. The control then moves on by frameDelta, so
    // currentTime becomes 0 + 10 and currentFrame 1.
    EXPECT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0}));
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 1);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 10.0);

    // This change is recorded at time 10, where the previous press left the control. Level now has
    // keys 0 and 10 with the values 10 and 30.
    set_int("app.level", 30);
    ASSERT_EQ(OMset_str_val(id("app.label"), "end"), 1);
    press("addFrameBtn");
    EXPECT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0, 10}));
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 2);
    // The label first changed at the second frame: its first key holds the value found.
    EXPECT_EQ(floats("app.ctl.InterpolatorGroup.label", "keysArray"),
              (std::vector<float>{0, 10}));
    EXPECT_EQ(kt::om::Params(id("app.ctl.InterpolatorGroup.label")).get_string("valuesArray", 0),
              "start");

    // Setting count plays the frames at that time. At 5, halfway between the keys, level becomes
    // 10 + (30 - 10) * 5 / 10 = 20.
    ASSERT_TRUE(ctl().set("count", 5.0));
    EXPECT_EQ(kt::om::Params(id("app")).get<int>("level", -1), 20);
    // Strings are not blended: at 5 the label still has the value of the key at 0, and it changes
    // when the key at 10 is reached.
    EXPECT_EQ(kt::om::Params(id("app")).get_string("label"), "start");
    ASSERT_TRUE(ctl().set("count", 10.0));
    EXPECT_EQ(kt::om::Params(id("app")).get<int>("level", -1), 30);
    EXPECT_EQ(kt::om::Params(id("app")).get_string("label"), "end");
}

TEST_F(AnimControlObjects, RecordingTwiceAtATimeOrWithNothingChangedAddsNoFrame) {
    build();
    set_int("app.level", 10);
    press("addFrameBtn");
    // Capturing starts after the first recording, so the lines compared below come only from the
    // two presses that are refused.
    kt_test::Capture cap;
    press("addFrameBtn");  // nothing changed since
    // 0.0004 is not equal to 0 but lies within the tolerance of 0.001. Level is changed as well,
    // so that the refusal comes from the time and not from the lack of a change.
    ASSERT_TRUE(ctl().set("currentTime", 0.0004));
    set_int("app.level", 11);
    press("addFrameBtn");  // within 0.001 of the frame at 0
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{
                  "ANIM_AnimControl::updateInterpolators: Nothing changed, no frame will be added",
                  "ANIM_AnimControl::updateInterpolators: Time already exists in AnimControl's "
                  "frametimes list, no frame added"}));
    EXPECT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0}));
    // A refused recording also leaves currentFrame where it was.
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 1);
}

TEST_F(AnimControlObjects, DeletingFramesMovesTheCurrentTimeAndDropsEmptyInterpolators) {
    build();
    // Records level as 10, 20 and 30 at the times 0, 10 and 20.
    for (int v : {10, 20, 30}) {
        set_int("app.level", v);
        press("addFrameBtn");
    }
    EXPECT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0, 10, 20}));
    // The last recording left currentTime at 30, where no frame exists, so it has to be set back
    // to the frame that is to be deleted.
    ASSERT_TRUE(ctl().set("currentTime", 10.0));
    press("deleteFrameBtn");
    EXPECT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0, 20}));
    EXPECT_EQ(floats("app.ctl.InterpolatorGroup.level", "keysArray"), (std::vector<float>{0, 20}));
    // Deleting a frame in the middle moves on to the next one: time 20, now the second of two
    // frames.
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 20.0);
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 2);

    {
        kt_test::Capture cap;
        // No frame exists at 7. The inner scope ends the capture before the remaining deletions.
        ASSERT_TRUE(ctl().set("currentTime", 7.0));
        press("deleteFrameBtn");
        EXPECT_EQ(kt_test::report_lines(cap.records()),
                  (std::vector<std::string>{"ANIM_AnimControl::deleteFrame: Frame time does not "
                                            "exist. Time not deleted"}));
    }
    // The time is set explicitly before each press, so the loop does not depend on where the
    // previous deletion left it. The second pass removes the very last frame.
    for (double t : {20.0, 0.0}) {
        ASSERT_TRUE(ctl().set("currentTime", t));
        press("deleteFrameBtn");
    }
    EXPECT_TRUE(floats("app.ctl", "frameTimes").empty());
    // With no frames left the time goes back to 0. Level's interpolator has lost its last key and
    // is removed from the group.
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 0.0);
    EXPECT_TRUE(OMis_null_obj(id("app.ctl.InterpolatorGroup.level")));
}

TEST_F(AnimControlObjects, ClearingEmptiesTheFramesAndTheGroupButKeepsTheHolders) {
    build();
    for (int v : {10, 20}) {
        set_int("app.level", v);
        press("addFrameBtn");
    }
    const size_t holders = holder_names(state()->holders).size();
    press("clearFramesBtn");
    EXPECT_TRUE(floats("app.ctl", "frameTimes").empty());
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 0.0);
    // Starting at -1 keeps a count that was never written from passing for an empty group.
    int n = -1;
    ASSERT_EQ(OMget_num_subobjs(id("app.ctl.InterpolatorGroup"), &n), 1);
    EXPECT_EQ(n, 0);
    // Holders describe the application's properties and not the recorded frames, so clearing
    // leaves them alone and recording can start again without a rescan.
    EXPECT_EQ(holder_names(state()->holders).size(), holders);
    // The next change makes the interpolator anew.
    set_int("app.level", 40);
    press("addFrameBtn");
    // A single key at 0 shows that neither the old keys nor the old current time survived the
    // clearing.
    EXPECT_EQ(floats("app.ctl.InterpolatorGroup.level", "keysArray"), (std::vector<float>{0}));
}

TEST_F(AnimControlObjects, RescanDropsPropertiesNoLongerAnimatableAndDeletionDropsVanished) {
    build();
    ASSERT_EQ(OMset_obj_iprop(id("app.scale"), OM_prop_animate, 0), 1);
    // Looking for new properties only adds holders, so scale keeps its holder although it is no
    // longer animatable. The rescan below is what drops it.
    ASSERT_EQ(ANIM_AnimControl_addNewAnimObjs(id("app.ctl"), 0, 0), 1);
    EXPECT_NE(holder("app.scale"), nullptr);
    press("reScanBtn");
    EXPECT_EQ(holder("app.scale"), nullptr);

    // Changing and recording depth gives it an interpolator, so that the deletion has both a
    // holder and an interpolator to remove.
    set_int("app.other.depth", 7);
    press("addFrameBtn");
    ASSERT_FALSE(OMis_null_obj(id("app.ctl.InterpolatorGroup.other_depth")));
    ASSERT_EQ(OMuser_destroy_obj(id("app.other")), 1);
    // The deletion method is called by hand here, after the property has gone, and still has to
    // answer 1. The next test leaves this to the object manager's events.
    ASSERT_EQ(ANIM_AnimControl_deleteObject(id("app.ctl"), OM_EVENT_DEL, 0), 1);
    EXPECT_EQ(holder("app.other.depth"), nullptr);
    EXPECT_TRUE(OMis_null_obj(id("app.ctl.InterpolatorGroup.other_depth")));
}

TEST_F(AnimControlObjects, TheApplicationsChangesAndDeletionsReachTheControlByThemselves) {
    build();
    // A property added to the application is found at the next change in it.
    ASSERT_EQ(OMparse_buffer(id("app"), "float added<animate=1> = 2;\n", 0), 1);
    // plain is not animatable itself. Changing it merely makes the control look at the application
    // again, and that is when added is found.
    set_int("app.plain", 5);
    EXPECT_NE(holder("app.added"), nullptr);
    // A property deleted from it loses its holder and its interpolator.
    set_int("app.other.depth", 7);
    press("addFrameBtn");
    ASSERT_FALSE(OMis_null_obj(id("app.ctl.InterpolatorGroup.other_depth")));
    // No control method is called after this: the holder and the interpolator have to go as a
    // result of the deletion alone.
    ASSERT_EQ(OMuser_destroy_obj(id("app.other")), 1);
    EXPECT_EQ(holder("app.other.depth"), nullptr);
    EXPECT_TRUE(OMis_null_obj(id("app.ctl.InterpolatorGroup.other_depth")));
}

TEST_F(AnimControlObjects, ObjectsThatAreNoControlAreRefusedWithOneLine) {
    build(
        "group app {\n"
        "   ANIM.AnimControl half { -InterpolatorGroup; };\n"
        "   group other { ptr+nosave local_ptr; int x = 0; };\n"
        "   ANIM.ScalarInterpolator interp;\n"
        "};\n");
    struct Case {
        const char* path;
        // The control's methods are called directly through this pointer, so they can be given
        // objects they were never attached to.
        int (*method)(OMobj_id, int, int);
        const char* line;
    };
    // Four ways of not being a usable control: one without its interpolator group, a plain group
    // that happens to have a local_ptr, another ANIM type, and a path that does not exist, whose
    // null id is reported as "(missing object)".
    const Case cases[] = {
        {"app.half", ANIM_AnimControl_onInstance,
         "ANIM_AnimControl::onInstance: interpolatorGroupId is null"},
        {"app.other", ANIM_AnimControl_addFrame,
         "ANIM_AnimControl::addFrame: Root.Applications.app.other is no animation control"},
        {"app.interp", ANIM_AnimControl_clearFrames,
         "ANIM_AnimControl::clearFrames: Root.Applications.app.interp is no animation control"},
        {"app.missing", ANIM_AnimControl_deleteFrame,
         "ANIM_AnimControl::deleteFrame: (missing object) is no animation control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        kt_test::Capture cap;
        EXPECT_EQ(c.method(id(c.path), 0, 0), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), (std::vector<std::string>{c.line}));
    }
    // A pointer another module keeps is left alone.
    EXPECT_EQ(kt::om::Params(id("app.other")).get_ptr("local_ptr"), nullptr);
}

TEST_F(AnimControlObjects, KeyArrayOperationsRefuseMissingHoldersAndInterpolators) {
    build();
    AnimControlState* st = state();
    AnimObjBase* level = holder("app.level");
    AnimObjBase* label = holder("app.label");
    kt_test::Capture cap;
    EXPECT_EQ(incrementArraySizes(nullptr, st->interpolatorGroupId, st->countId), 0);
    // Nothing has been recorded yet, so level and label have holders but no interpolators, and
    // there is nowhere to put a value.
    EXPECT_EQ(addCurrentValue(level, st->interpolatorGroupId, 0), 0);
    EXPECT_EQ(addCurrentValue(label, st->interpolatorGroupId, 0), 0);
    EXPECT_EQ(incrementArraySizes(level, OMnull_obj, st->countId), 0);
    int64_t k = 5;
    // Removing a key from an interpolator that does not exist counts as nothing to do: it returns
    // 1, overwrites the 5 in k with -1 and reports no line.
    EXPECT_EQ(removeKeyTime(level, st->interpolatorGroupId, 0.0f, &k), 1);
    EXPECT_EQ(k, -1);
    // Four lines for the four refused calls, in the order of the calls.
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{
                  "incrementArraySizes: animObjPtr is null",
                  ": Error getting interpId for integer values array of:  level \n",
                  ": Error getting interpId for string values array of: label \n",
                  "incrementArraySizes: interpolatorId is null"}));
    // An empty list of strings is one write of nothing at index 0.
    EXPECT_EQ(replaceStringArray(OMfind_str_subobj(id("app.ctl"), "interpolatorList", 0), nullptr,
                                 0),
              1);
}

}  // namespace

namespace {

// A property keyed by the control must not look changed when its interpolator runs again and
// finds the same value: the next recording would take that for a user's change.
TEST_F(AnimControlObjects, InterpolatorsLeaveAnUnchangedResultAlone) {
    // These interpolators stand alone, without an application or control, and loopCount puts each
    // at a time its keys cover.
    build(
        "ANIM.ScalarInterpolator si { keysArray = {0, 10}; valuesArray = {0.0, 10.0};"
        " loopCount = 5; };\n"
        "ANIM.ArrayInterpolator ai { keysArray = {0, 10}; valuesArray = {0.0, 0.0, 10.0, 20.0};"
        " loopCount = 5; };\n"
        "ANIM.TransformMatrixInterpolator ti { keysArray = {0}; loopCount = 0;"
        " valuesArray = {1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1}; };\n");
    struct Case {
        const char* obj;
        const char* result;
    };
    for (const Case& c : {Case{"si", "result"}, Case{"ai", "resultArray"},
                          Case{"ti", "resultArray"}}) {
        SCOPED_TRACE(c.obj);
        const OMobj_id result = kt::om::Params(id(c.obj)).find(c.result);
        ASSERT_EQ(OMvalid_obj(result, OMnull_obj, 0), 1);
        // The sequence number moves on when an object is written, even with an equal value, so it
        // shows a needless write that comparing values would miss.
        const int before = OMget_obj_seq(result, OMnull_obj, 0);
        // The interpolator is prompted twice, by an event and by setting interpType. Neither may
        // write the result again.
        ASSERT_EQ(OMsend_event(id(c.obj), OM_EVENT_VALUE), 1);
        ASSERT_TRUE(kt::om::Params(id(c.obj)).set("interpType", 0));
        EXPECT_EQ(OMget_obj_seq(result, OMnull_obj, 0), before);
    }
    // Between 0 at time 0 and 10 at time 10, time 5 gives 5, which shows that the interpolator did
    // compute a result and the test did not pass merely because nothing ran.
    EXPECT_NEAR(kt::om::Params(id("si")).get<double>("result", -1), 5.0, 1e-6);
}

}  // namespace

namespace {

// Recording at a time that is no number would put a frame nowhere in the order.
TEST_F(AnimControlObjects, RecordingAtATimeThatIsNoFiniteNumberIsRefused) {
    build();
    set_int("app.level", 10);
    press("addFrameBtn");
    // Comparisons with NaN are false, so such a time could be neither matched to a frame nor put
    // in order.
    ASSERT_TRUE(ctl().set("currentTime", std::nan("")));
    // A real change, so that the time is the reason for the refusal.
    set_int("app.level", 20);
    kt_test::Capture cap;
    press("addFrameBtn");
    // An ASSERT, because the next lines index the first record and need it to exist.
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].routine + ": " + cap.records()[0].text,
              "ANIM_AnimControl::updateInterpolators: currentTime is not a finite number, no "
              "frames changed");
    EXPECT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0}));
    EXPECT_EQ(floats("app.ctl.InterpolatorGroup.level", "keysArray"), (std::vector<float>{0}));
}

}  // namespace
