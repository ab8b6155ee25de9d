// The animation control's interpolator editor driven as a user drives it: key frames recorded
// on properties of each kind, the editor opened, an interpolator and a key time chosen, the
// value fields edited and applied (or OK'd), and the edited keys played back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_control.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Every kind of property the editor edits (an int, a float, an int triple, a transform) and
// one it shows but cannot edit (a string). "mat_t" comes before "mat" everywhere and begins
// with its name.
constexpr char kEditorNetwork[] =
    "group app {\n"
    "   int level<animate=1> = 0;\n"
    "   float scale<animate=1> = 1;\n"
    "   int triple<animate=1>[3] = {0, 0, 0};\n"
    "   float mat_t<animate=1> = 0;\n"
    "   float mat<animate=1>[4][4] = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};\n"
    "   string label<animate=1> = \"none\";\n"
    "   group other { int x = 0; };\n"
    "   ANIM.AnimControl ctl { frameDelta = 10; };\n"
    "};\n";

// A transform of scale s about every axis, turned by deg about z and moved by (5, 6, 7).
std::vector<float> editorXform(float s, float deg) {
    Matr4 sc, rz, m;
    MATmat4_scale(sc, s, s, s);
    MATmat4_z_rotate(rz, deg);
    MATmat4_multiply(sc, rz, m);
    m[3][0] = 5;
    m[3][1] = 6;
    m[3][2] = 7;
    return std::vector<float>(&m[0][0], &m[0][0] + 16);
}

class AnimControlEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v", "templ_anim_ctl.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kEditorNetwork, 0), 1);
        // Three key frames (times 0, 10, 20), every property changed at each.
        for (int f = 0; f < 3; ++f) {
            const kt::om::Params app(id("app"));
            ASSERT_TRUE(app.set("level", 10 * (f + 1)));
            ASSERT_TRUE(app.set("scale", 2.0 * (f + 1)));
            const int triple[3] = {f + 1, f + 1, f + 1};
            ASSERT_TRUE(app.set_array<int>("triple", triple, 3));
            const std::vector<float> m = editorXform(1.0f, 10.0f * static_cast<float>(f));
            ASSERT_TRUE(app.set_array<float>("mat", m.data(), 16));
            ASSERT_TRUE(app.set("label", "l" + std::to_string(f)));
            ASSERT_TRUE(app.set("mat_t", 0.5 * f));
            press("addFrameBtn");
        }
        ASSERT_EQ(floats("app.ctl", "frameTimes"), (std::vector<float>{0, 10, 20}));
    }
    void TearDown() override {
        if (!OMis_null_obj(id("app"))) OMuser_destroy_obj(id("app"));
        OMtest_reset();
    }
    OMobj_id id(const char* path) const { return OMfind_str_subobj(OMinst_obj, path, 0); }
    OMobj_id ctlId() const { return id("app.ctl"); }
    kt::om::Params ctl() const { return kt::om::Params(ctlId()); }
    kt::om::Params interp(const std::string& name) const {
        return kt::om::Params(id(("app.ctl.InterpolatorGroup." + name).c_str()));
    }
    std::vector<float> floats(const char* path, const char* name) const {
        const ArrBlock<const float> a = kt::om::Params(id(path)).get_array<float>(name);
        return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
    }
    template <typename T>
    std::vector<T> values(const std::string& name) const {
        const ArrBlock<const T> a = interp(name).get_array<T>("valuesArray");
        return a ? std::vector<T>(a.get(), a.get() + a.size()) : std::vector<T>{};
    }
    void press(const char* button) {
        const kt::om::Params c = ctl();
        ASSERT_TRUE(c.set(button, c.get<int>(button, 0) + 1));
    }
    void setCtl(const char* name, int v) { ASSERT_TRUE(ctl().set(name, v)); }
    void setCtl(const char* name, double v) { ASSERT_TRUE(ctl().set(name, v)); }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (int64_t i = 0; i < ctl().array_size("interpolatorList"); ++i)
            out.push_back(ctl().get_string("interpolatorList", i).value_or("?"));
        return out;
    }
    // At key frame time t, the editor open on the named interpolator.
    void openOn(double t, const std::string& name) {
        setCtl("currentTime", t);
        const std::vector<std::string> names = listed();
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        setCtl("interpolatorListIndex", static_cast<int>(at - names.begin()));
        setCtl("interpEditorVisible", 1);
    }
};

TEST_F(AnimControlEditor, ChoosingAnInterpolatorShowsItsKeyAtTheCurrentFrame) {
    kt_test::Capture cap;
    openOn(10.0, "level");
    EXPECT_EQ(ctl().get_string("interpNameStr"), "level");
    EXPECT_EQ(floats("app.ctl", "interpTimes"), (std::vector<float>{0, 10, 20}));
    EXPECT_EQ(ctl().get<int>("timeListIndex", -1), 1);
    EXPECT_EQ(ctl().get<int>("iFrame1Visible", -1), 1);
    EXPECT_EQ(ctl().get<int>("fFrame1Visible", -1), 0);
    EXPECT_EQ(ctl().get<int>("iScalar", -1), 20);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 10.0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 20.0);

    // Another key time of it: the control goes to that frame and shows that key.
    setCtl("timeListIndex", 0);
    EXPECT_EQ(ctl().get<int>("iScalar", -1), 10);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 0.0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 10.0);
    // The list follows the frame, and the selection stays on the interpolator.
    EXPECT_EQ(listed()[static_cast<size_t>(ctl().get<int>("interpolatorListIndex", -1))], "level");

    // Another interpolator in the list.
    const std::vector<std::string> names = listed();
    setCtl("interpolatorListIndex",
           static_cast<int>(std::find(names.begin(), names.end(), "scale") - names.begin()));
    EXPECT_EQ(ctl().get_string("interpNameStr"), "scale");
    EXPECT_EQ(ctl().get<int>("fFrame1Visible", -1), 1);
    EXPECT_EQ(ctl().get<int>("iFrame1Visible", -1), 0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("fScalar", -1), 2.0);
    // No cycle, no complaint: the methods settle on their own.
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
}

TEST_F(AnimControlEditor, TheSelectionFollowsTheInterpolatorIntoTheListOfAnotherFrame) {
    // "level", first in the list, has no key at 20.
    const float keys[2] = {0, 10};
    const int vals[2] = {10, 20};
    OMbegin_op();
    EXPECT_TRUE(interp("level").set_array<float>("keysArray", keys, 2));
    EXPECT_TRUE(interp("level").set_array<int>("valuesArray", vals, 2));
    OMend_op();
    kt_test::Capture cap;
    openOn(10.0, "scale");
    ASSERT_EQ(listed().front(), "level");
    setCtl("timeListIndex", 2);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 20.0);
    EXPECT_EQ(listed().front(), "scale");
    EXPECT_EQ(ctl().get<int>("interpolatorListIndex", -1), 0);
    EXPECT_EQ(ctl().get_string("interpNameStr"), "scale");
    EXPECT_EQ(ctl().get<int>("timeListIndex", -1), 2);
    EXPECT_DOUBLE_EQ(ctl().get<double>("fScalar", -1), 6.0);
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
}

// Fields edited for each kind of number key, applied, and played back at the key's frame.
TEST_F(AnimControlEditor, AppliedFieldsBecomeTheKeyAndPlayBack) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> fields;
        std::vector<double> key;   // the edited key's values afterwards (key at 10)
        std::vector<double> half;  // the property half-way between 0 and 10
        double first;              // the first key's first value, left alone
    };
    const std::vector<Case> cases = {
        {"level", {{"iScalar", 50}}, {50}, {30}, 10},
        {"scale", {{"fScalar", 8.5}}, {8.5}, {5.25}, 2},
        {"triple", {{"iValue1", 7}, {"iValue2", -3}, {"iValue3", 1}}, {7, -3, 1}, {4, -1, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        openOn(10.0, c.name);
        for (const auto& [field, v] : c.fields) {
            if (std::string(field).front() == 'i')
                setCtl(field, static_cast<int>(v));
            else
                setCtl(field, v);
        }
        press("interpEditorApplyBtn");
        EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
        const std::vector<float> vals = values<float>(c.name);
        const size_t u = c.key.size();
        ASSERT_EQ(vals.size(), 3 * u);
        for (size_t i = 0; i < u; ++i) EXPECT_FLOAT_EQ(vals[u + i], c.key[i]);
        EXPECT_FLOAT_EQ(vals[0], c.first);

        for (auto [count, want] : {std::pair{10.0, &c.key}, std::pair{5.0, &c.half}}) {
            ASSERT_TRUE(ctl().set("count", count));
            const kt::om::Params app(id("app"));
            if (u == 1) {
                EXPECT_NEAR(app.get<double>(c.name, -1), (*want)[0], 1e-5) << count;
            } else {
                const ArrBlock<const int> got = app.get_array<int>(c.name);
                ASSERT_EQ(got.size(), static_cast<int64_t>(u));
                for (size_t i = 0; i < u; ++i) EXPECT_EQ(got.get()[i], (*want)[i]) << count;
            }
        }
        setCtl("interpEditorVisible", 0);
    }
}

TEST_F(AnimControlEditor, ATransformKeyIsEditedAsAnglesAndScaleAndKeepsItsTranslation) {
    kt_test::Capture cap;
    openOn(20.0, "mat");
    // The transform's own fields, not those of the scalar whose name begins with its name.
    EXPECT_EQ(ctl().get<int>("fFrame3Visible", -1), 1);
    EXPECT_EQ(ctl().get<int>("fFrame1Visible", -1), 0);
    EXPECT_EQ(listed()[static_cast<size_t>(ctl().get<int>("interpolatorListIndex", -1))], "mat");
    EXPECT_NEAR(ctl().get<double>("matValue3", -1), 20.0, 1e-3);  // the key's turn about z
    EXPECT_NEAR(ctl().get<double>("matValue4", -1), 1.0, 1e-5);
    setCtl("matValue3", 90.0);
    for (const char* f : {"matValue4", "matValue5", "matValue6"}) setCtl(f, 2.0);
    press("interpEditorApplyBtn");
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});

    const std::vector<float> want = editorXform(2.0f, 90.0f);
    const std::vector<float> vals = values<float>("mat");
    ASSERT_EQ(vals.size(), 48u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(vals[32 + i], want[i], 1e-5) << i;
    ASSERT_TRUE(ctl().set("count", 20.0));
    const std::vector<float> played = floats("app", "mat");
    ASSERT_EQ(played.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(played[i], want[i], 1e-4) << i;
}

TEST_F(AnimControlEditor, OkWritesTheFieldsGoesToTheKeysFrameAndClosesTheEditor) {
    kt_test::Capture cap;
    openOn(10.0, "level");
    // The last key: the frame after it is one step on.
    setCtl("timeListIndex", 2);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 20.0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 30.0);
    EXPECT_EQ(ctl().get<int>("iScalar", -1), 30);
    setCtl("iScalar", 33);
    press("interpEditorOkBtn");
    EXPECT_EQ(values<int>("level"), (std::vector<int>{10, 20, 33}));
    EXPECT_EQ(ctl().get<int>("interpEditorVisible", -1), 0);
    EXPECT_TRUE(floats("app.ctl", "interpTimes").empty());
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 20.0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 30.0);
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
    ASSERT_TRUE(ctl().set("count", 20.0));
    EXPECT_EQ(kt::om::Params(id("app")).get<int>("level", -1), 33);
}

TEST_F(AnimControlEditor, AHiddenEditorOrNoSelectionChangesNothing) {
    kt_test::Capture cap;
    setCtl("currentTime", 10.0);
    // Hidden: choosing in the list or among the times does nothing.
    setCtl("interpolatorListIndex", 1);
    setCtl("timeListIndex", 2);
    EXPECT_EQ(ctl().get_string("interpNameStr").value_or(""), "");
    EXPECT_TRUE(floats("app.ctl", "interpTimes").empty());
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 10.0);
    // Run again with nothing changed since.
    const int seq = OMget_cur_seq(ctlId()) + 1;
    EXPECT_EQ(ANIM_AnimControl_interpolatorSelected(ctlId(), OM_EVENT_VALUE, seq), 1);
    EXPECT_EQ(ANIM_AnimControl_timeSelected(ctlId(), OM_EVENT_VALUE, seq), 1);
    // A first run (no earlier event) takes no button for pressed.
    EXPECT_EQ(ANIM_AnimControl_timeSelected(ctlId(), OM_EVENT_VALUE, 0), 1);

    // Shown, but no entry chosen: 0 without a word, and nothing chosen.
    setCtl("interpolatorListIndex", -1);
    setCtl("interpEditorVisible", 1);
    EXPECT_EQ(ANIM_AnimControl_interpolatorSelected(ctlId(), OM_EVENT_VALUE, 0), 0);
    EXPECT_TRUE(floats("app.ctl", "interpTimes").empty());
    // No key time to take either: the time and value methods write nothing.
    setCtl("timeListIndex", -1);
    EXPECT_EQ(ANIM_AnimControl_timeSelected(ctlId(), OM_EVENT_VALUE, 0), 0);
    EXPECT_EQ(ANIM_AnimControl_interpUIValuesChanged(ctlId(), OM_EVENT_VALUE, 0), 0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 10.0);
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
}

TEST_F(AnimControlEditor, TheEditorClosesWhereThereIsNoKeyToEdit) {
    kt_test::Capture cap;
    // No interpolator has a key after the last frame.
    setCtl("currentTime", 30.0);
    EXPECT_TRUE(listed().empty());
    setCtl("interpolatorListIndex", 0);
    setCtl("interpEditorVisible", 1);
    EXPECT_EQ(ctl().get<int>("interpEditorVisible", -1), 0);

    // The chosen key went away while the editor showed it.
    openOn(10.0, "level");
    ASSERT_EQ(ctl().get<int>("interpEditorVisible", -1), 1);
    const float keys[3] = {0, 10, 25};
    ASSERT_TRUE(interp("level").set_array<float>("keysArray", keys, 3));
    setCtl("timeListIndex", 2);
    EXPECT_EQ(ctl().get<int>("interpEditorVisible", -1), 0);
    EXPECT_TRUE(floats("app.ctl", "interpTimes").empty());
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 10.0);
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
}

TEST_F(AnimControlEditor, AKeyTimeIndexPastTheListTakesTheLastKey) {
    openOn(10.0, "triple");
    setCtl("timeListIndex", 9);
    EXPECT_EQ(ctl().get<int>("timeListIndex", -1), 2);
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 20.0);
    EXPECT_EQ(ctl().get<int>("iValue1", -1), 3);
    // Apply limits the index the same way.
    ASSERT_TRUE(ctl().set("timeListIndex", 7));
    setCtl("iValue1", 70);
    press("interpEditorApplyBtn");
    EXPECT_EQ(values<int>("triple"), (std::vector<int>{1, 1, 1, 2, 2, 2, 70, 3, 3}));
}

TEST_F(AnimControlEditor, AKeyOffTheFrameTimesIsRefusedAndTheFrameStays) {
    // The interpolator has a key at 15, where the control has no frame.
    const float keys[4] = {0, 10, 15, 20};
    const int vals[4] = {10, 20, 25, 30};
    OMbegin_op();
    EXPECT_TRUE(interp("level").set_array<float>("keysArray", keys, 4));
    EXPECT_TRUE(interp("level").set_array<int>("valuesArray", vals, 4));
    OMend_op();
    openOn(10.0, "level");
    ASSERT_EQ(floats("app.ctl", "interpTimes"), (std::vector<float>{0, 10, 15, 20}));
    kt_test::Capture cap;
    setCtl("timeListIndex", 2);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{
                  "ANIM_AnimControl::timeSelected: Error finding time in frameTimes array"}));
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 10.0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 20.0);
}

TEST_F(AnimControlEditor, AStringKeyIsShownWithoutFieldsAndNothingIsWritten) {
    kt_test::Capture cap;
    openOn(10.0, "label");
    EXPECT_EQ(ctl().get_string("interpNameStr"), "label");
    for (const char* f :
         {"iFrame1Visible", "iFrame2Visible", "fFrame1Visible", "fFrame2Visible", "fFrame3Visible"})
        EXPECT_EQ(ctl().get<int>(f, -1), 0) << f;
    const std::string before = interp("label").get_string("valuesArray", 1).value_or("?");
    press("interpEditorApplyBtn");
    EXPECT_EQ(ANIM_AnimControl_interpUIValuesChanged(ctlId(), OM_EVENT_VALUE, 0), 1);
    EXPECT_EQ(interp("label").get_string("valuesArray", 1), before);
    EXPECT_EQ(before, "l1");
    EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{});
}

TEST_F(AnimControlEditor, RightAfterAMoveTheMovedFramesKeyIsChosen) {
    openOn(10.0, "level");
    setCtl("interpEditorVisible", 0);
    setCtl("newTime", 30.0);
    // The move is seen when the selection runs within the same step: newTime - frameDelta.
    const int seq = OMget_cur_seq(ctlId()) + 1;
    OMbegin_op();
    EXPECT_TRUE(ctl().set("moveFrameBtn", 1));
    EXPECT_TRUE(ctl().set("interpEditorVisible", 1));
    EXPECT_EQ(ANIM_AnimControl_interpolatorSelected(ctlId(), OM_EVENT_VALUE, seq), 1);
    EXPECT_EQ(ctl().get<int>("timeListIndex", -1), 2);
    // Without a move since, the current time's key.
    EXPECT_EQ(
        ANIM_AnimControl_interpolatorSelected(ctlId(), OM_EVENT_VALUE, OMget_cur_seq(ctlId()) + 1),
        1);
    EXPECT_EQ(ctl().get<int>("timeListIndex", -1), 1);
    OMend_op();
}

TEST_F(AnimControlEditor, FailuresAreOneLineEach) {
    struct Case {
        const char* what;
        int (*method)(OMobj_id, int, int);
        const char* path;
        const char* line;
    };
    const Case cases[] = {
        {"no control", ANIM_AnimControl_interpolatorSelected, "app.gone",
         "ANIM_AnimControl::interpolatorSelected: Error in getting AnimControlID"},
        {"no control", ANIM_AnimControl_timeSelected, "app.gone",
         "ANIM_AnimControl::timeSelected: Error in getting AnimControlID"},
        {"no control", ANIM_AnimControl_interpUIValuesChanged, "app.gone",
         "ANIM_AnimControl::interpUIValuesChanged: Error in getting AnimControlID"},
        {"no editor", ANIM_AnimControl_interpolatorSelected, "app.other",
         "ANIM_AnimControl::interpolatorSelected: Error in getting interpEditorVisible ID"},
        {"no editor", ANIM_AnimControl_deleteEditorDialog, "app.other",
         "ANIM_AnimControl::deleteEditorDialog: Error in deleting Interpolator Editor Dialog"},
        {"no control state", ANIM_AnimControl_interpUIValuesChanged, "app.other",
         "ANIM_AnimControl::interpUIValuesChanged: Root.Applications.app.other is no animation "
         "control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.path);
        kt_test::Capture cap;
        EXPECT_EQ(c.method(id(c.path), OM_EVENT_VALUE, 0), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), (std::vector<std::string>{c.line}));
    }

    // An entry past the end of the list of interpolators.
    setCtl("currentTime", 10.0);
    kt_test::Capture cap;
    setCtl("interpolatorListIndex", 40);
    setCtl("interpEditorVisible", 1);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{
                  "ANIM_AnimControl::interpolatorSelected: Error in getInterpIdAndName"}));
}

}  // namespace
