// The wrapper classes of the geometry capture, replay and save modules: the object manager
// builds one per module, which owns the module's implementation object and answers for it and
// for itself only by the exact names; other wrappers of the same object answer with the kept
// wrapper's implementation, and wrappers of objects without one answer with none.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "src/anim/anim_methods.h"
#include "src/anim/geom_cap.h"
#include "src/anim/geom_save.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace capture_wrapper_test {

class CaptureWrappers : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim_cap.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "ANIM_CAP.GeomCap cap;\n"
                                 "ANIM_CAP.GeomRep rep;\n"
                                 "ANIM_CAP.GeomSave_templ save;\n"
                                 "group plain { int x = 0; };\n",
                                 0),
                  1);
    }
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
    }
    static OMobj_id id(const char* name) { return OMfind_str_subobj(OMinst_obj, name, 0); }
};

struct WrapperCase {
    const char* object;
    const char* wrapper_name;
    const char* key;    // of its implementation object
    const char* other;  // a key of another type
};
const WrapperCase kWrapperCases[] = {
    {"cap", "ANIM_GeomCap", "GeomCap", "GeomSave"},
    // Replay keeps its frames in the capture class: it answers "GeomCap", never "GeomRep".
    {"rep", "ANIM_GeomRep", "GeomCap", "GeomRep"},
    {"save", "ANIM_GeomSave_templ", "GeomSave", "GeomCap"},
};

std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(CaptureWrappers, EachModuleOwnsItsImplementationFoundByItsExactKey) {
    for (const WrapperCase& c : kWrapperCases) {
        SCOPED_TRACE(c.object);
        OMXgroup* w = OMret_omx_ptr(id(c.object), 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->flags, ANIM_WRAPPER_OWNS);
        void* impl = w->ret_class_ptr(c.key, nullptr);
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(w->ret_class_ptr(c.other, nullptr), nullptr);
        EXPECT_EQ(w->ret_class_ptr(lower_case(c.key).c_str(), nullptr), nullptr);
        EXPECT_EQ(w->ret_class_ptr((std::string(c.key) + " ").c_str(), nullptr), nullptr);
        EXPECT_EQ(w->ret_class_ptr(nullptr, nullptr), nullptr);
        // A pointer given is what a matching key answers with, not the module's own object.
        int given = 0;
        EXPECT_EQ(w->ret_class_ptr(c.key, &given), &given);
        EXPECT_EQ(w->ret_class_ptr(c.other, &given), nullptr);
        // The wrapper answers for itself by its own name only.
        EXPECT_NE(w->class_cast(c.wrapper_name), nullptr);
        EXPECT_EQ(w->class_cast(lower_case(c.wrapper_name).c_str()), nullptr);
        EXPECT_EQ(w->class_cast((std::string(c.wrapper_name) + " ").c_str()), nullptr);
        EXPECT_EQ(w->class_cast("ANIM_ImageCap"), nullptr);
    }
    // Each capture record steps its own module's replay timer; the save record writes for its
    // own module.
    auto* cap = static_cast<GeomCap*>(OMret_omx_ptr(id("cap"), 0)->ret_class_ptr("GeomCap", nullptr));
    auto* rep = static_cast<GeomCap*>(OMret_omx_ptr(id("rep"), 0)->ret_class_ptr("GeomCap", nullptr));
    EXPECT_NE(cap, rep);
    EXPECT_TRUE(cap->ticker.module == id("cap"));
    EXPECT_TRUE(rep->ticker.module == id("rep"));
    // Both start with the module's replay delay, so that a run starts without changing it first.
    EXPECT_EQ(cap->delay.getDelay(), 1);
    EXPECT_EQ(rep->delay.getDelay(), 1);
}

TEST_F(CaptureWrappers, StubsRunOnlyOnAWrapperOfTheirOwnType) {
    OMXgroup* rep = OMret_omx_ptr(id("rep"), 0);
    OMXgroup* save = OMret_omx_ptr(id("save"), 0);
    ASSERT_NE(rep, nullptr);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(ANIM_GeomRep__ConInstance__stub(rep, 0, 0), 1);
    EXPECT_EQ(ANIM_GeomCap__CUpdate__stub(rep, 0, 0), 0);
    EXPECT_EQ(ANIM_GeomRep__CUpdate__stub(save, 0, 0), 0);
    EXPECT_EQ(ANIM_GeomSave_templ__SGFAUpdate__stub(nullptr, 0, 0), 0);
}

TEST_F(CaptureWrappers, OtherWrappersAnswerWithTheKeptOneOrWithNone) {
    OMXgroup* kept = OMret_omx_ptr(id("rep"), 0);
    ASSERT_NE(kept, nullptr);
    void* own = kept->ret_class_ptr("GeomCap", nullptr);

    // A wrapper bound by hand to the same module makes no implementation of its own and
    // answers with the kept wrapper's.
    ANIM_GeomRep by_hand(id("rep"), nullptr, OMX_TOP, nullptr, "ANIM_CAP.GeomRep");
    by_hand.init_class_ptr();
    EXPECT_EQ(by_hand.flags, ANIM_WRAPPER_DEFERS);
    EXPECT_EQ(by_hand.impl, nullptr);
    EXPECT_EQ(by_hand.ret_class_ptr("GeomCap", nullptr), own);
    int given = 0;
    EXPECT_EQ(by_hand.ret_class_ptr("GeomCap", &given), &given);
    EXPECT_EQ(by_hand.ret_class_ptr("GeomRep", nullptr), nullptr);
    // Its methods act on the module through that implementation.
    EXPECT_EQ(by_hand.ConInstance(0, 0), 1);
    by_hand.free_class_ptr();
    EXPECT_EQ(kept->ret_class_ptr("GeomCap", nullptr), own);

    // On an object the object manager keeps no wrapper for there is nothing to answer with, and
    // the methods fail instead of acting without their record.
    ANIM_GeomCap stray(id("plain"), nullptr, OMX_TOP, nullptr, "ANIM_CAP.GeomCap");
    EXPECT_EQ(stray.ret_class_ptr("GeomCap", nullptr), nullptr);
    EXPECT_EQ(stray.ret_class_ptr("GeomCap", &given), nullptr);
    EXPECT_EQ(stray.CUpdate(0, 0), 0);
    ANIM_GeomSave_templ stray_save(id("plain"), nullptr, OMX_TOP, nullptr, "ANIM_CAP.GeomSave_templ");
    EXPECT_EQ(stray_save.SGFAUpdate(0, 0), 0);
}

TEST_F(CaptureWrappers, MembersReadAndWriteTheModulesValues) {
    auto* rep = static_cast<ANIM_GeomRep*>(OMret_omx_ptr(id("rep"), 0)->class_cast("ANIM_GeomRep"));
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(static_cast<int>(rep->CReplayMode), 1);
    EXPECT_EQ(static_cast<int>(rep->LTimerStep), 10);
    rep->CFullCache = 0;
    int v = -1;
    ASSERT_EQ(OMget_name_int_val(id("rep"), OMstr_to_name("CFullCache"), &v), 1);
    EXPECT_EQ(v, 0);
    auto* save = static_cast<ANIM_GeomSave_templ*>(
        OMret_omx_ptr(id("save"), 0)->class_cast("ANIM_GeomSave_templ"));
    ASSERT_NE(save, nullptr);
    save->SFilename = "frames.gfa";
    EXPECT_TRUE(save->SFilename == "frames.gfa");
}

TEST_F(CaptureWrappers, AModuleRemovedTakesItsWrapperAlongAndANewOneGetsItsOwn) {
    OMXgroup* first = OMret_omx_ptr(id("cap"), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(OMdestroy_obj(id("cap"), 0), 1);
    EXPECT_TRUE(OMis_null_obj(id("cap")));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "ANIM_CAP.GeomCap cap2;\n", 0), 1);
    OMXgroup* second = OMret_omx_ptr(id("cap2"), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->ret_class_ptr("GeomCap", nullptr), nullptr);
}

}  // namespace capture_wrapper_test
