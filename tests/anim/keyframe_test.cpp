// The application's key-frame animation from V text: the top transform, child transforms and
// parameters interpolated at a time, keys recorded and edited, and the key-frame file saved,
// loaded back and refused when it is broken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_methods.h"
#include "src/anim/keyframe.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// A quarter turn about z (row vectors: the x axis goes to y).
constexpr char kIdentity[] = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1";
// The last row stays 0,0,0,1 because key-frame objects keep their translations in separate xlate
// arrays.
constexpr char kQuarterZ[] = "0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1";

// Copies the array into a vector, so the result stays valid after the object changes. An array
// without a value gives an empty vector, so a missing array compares unequal to any expected list
// that has entries.
std::vector<float> kfFloats(const kt::om::Params& p, const char* name) {
    const ArrBlock<const float> a = p.get_array<float>(name);
    return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
}

// The angle of a matrix's turn about z, in degrees, from its first row.
double zTurn(const std::vector<float>& m) {
    // A uniform scale cancels out in the ratio, so this measures the turn alone. For kQuarterZ it
    // is atan2(1, 0), which is 90 degrees. Results lie between -180 and 180.
    return std::atan2(m[1], m[0]) * 180.0 / std::numbers::pi;
}

// Fixture for the key-frame tests: a fresh object tree with the animation types registered, and a
// temporary folder of its own for key files. The tests drive a key-frame object in two ways, by
// setting a parameter that runs a method or by calling the method directly when its return value
// matters.
class KeyFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kt_keyframe_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        // With an error code remove_all does not throw for a file system error, so the resets
        // below still run.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        OMtest_reset();
        OMstatus_test_reset();
    }
    // Adds the text to OMinst_obj, the object that paths in these tests reach as
    // Root.Applications. The same call creates objects and later assigns to their members.
    bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
    kt::om::Params obj(const char* name) {
        return kt::om::Params(OMfind_str_subobj(OMinst_obj, name, 0));
    }
    // A key-frame object "kf" with the given top keys at times 0 and 10.
    void twoKeys(const char* first, const char* second, const char* extra = "") {
        // The second key moves to (2, 4, 6), so a fraction u should give the translation (2u, 4u,
        // 6u). The extra text lands inside the braces of kf and can set further members. A failed
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(parse(std::string("Keltrova.animators.ANIM_UTIL.KeyFrames kf { keys_array = {0, 10};"
                                      " keys_xform_array = {") + first + ", " + second +
                          "}; keys_xlate_array = {0,0,0, 2,4,6}; " + extra + " };\n"));
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(KeyFrames, HalfWayThroughAQuarterTurnIsAt45DegreesLinearAndEased) {
    twoKeys(kIdentity, kQuarterZ);
    const kt::om::Params kf = obj("kf");
    for (int rotation : {0, 1}) {
        for (int order = 0; order <= 3; ++order) {
            SCOPED_TRACE("quatOrEuler " + std::to_string(rotation) + ", interpType " + std::to_string(order));
            ASSERT_TRUE(kf.set("quatOrEuler", rotation));
            ASSERT_TRUE(kf.set("interpType", order));
            // Going back to time 0 first puts key 0 into the outputs. Without it the 45 degrees
            // left by the previous pass could satisfy the checks even if nothing was computed.
            ASSERT_TRUE(kf.set("cur_time", 0.0));
            ASSERT_TRUE(kf.set("cur_time", 5.0));
            const std::vector<float> m = kfFloats(kf, "out_xform");
            ASSERT_EQ(m.size(), 16u);
            EXPECT_NEAR(zTurn(m), 45.0, 1e-3);
            // A turn keeps the first row at length 1. Blending the matrix entries would shrink it
            // to about 0.707 while the angle still read 45 degrees.
            EXPECT_NEAR(std::hypot(m[0], m[1]), 1.0, 1e-5) << "no scale crept in";
            EXPECT_NEAR(m[10], 1.0, 1e-6);
            const std::vector<float> t = kfFloats(kf, "out_xlate");
            ASSERT_EQ(t.size(), 3u);
            // Every easing is symmetric about the middle.
            EXPECT_NEAR(t[0], 1.0, 1e-5);
            EXPECT_NEAR(t[1], 2.0, 1e-5);
            EXPECT_NEAR(t[2], 3.0, 1e-5);
        }
    }
}

TEST_F(KeyFrames, EasingShapesTheTurnBetweenKeys) {
    twoKeys(kIdentity, kQuarterZ);
    const kt::om::Params kf = obj("kf");
    // At a quarter of the way the fraction is 0.25 linear, 0.15625 cubic, 0.103516 quintic and
    // sin²(π/8) = 0.146447 for the sine easing.
    const double expect[] = {0.25, 0.15625, 0.103515625, 0.1464466};
    for (int order = 0; order <= 3; ++order) {
        SCOPED_TRACE(order);
        ASSERT_TRUE(kf.set("interpType", order));
        ASSERT_TRUE(kf.set("cur_time", 2.5));
        // The eased fraction scales the whole quarter turn: 22.5 degrees for the linear order and
        // about 14.06 for the cubic one. The y translation of 4 follows the same fraction.
        EXPECT_NEAR(zTurn(kfFloats(kf, "out_xform")), 90.0 * expect[order], 1e-2);
        EXPECT_NEAR(kfFloats(kf, "out_xlate")[1], 4.0 * expect[order], 1e-4);
        // Back to the first key, so the next order has to compute time 2.5 again instead of
        // finding the old result in place.
        ASSERT_TRUE(kf.set("cur_time", 0.0));
    }
}

TEST_F(KeyFrames, KeyTimesGiveTheKeysAndTimesOutsideChangeNothing) {
    // With TmCtlcreate_flag set, a time that gives a transform is also appended to the all_
    // arrays, together with the value of no_of_gfa_frames.
    twoKeys(kIdentity, kQuarterZ, "TmCtlcreate_flag = 1; no_of_gfa_frames = 7;");
    const kt::om::Params kf = obj("kf");
    ASSERT_TRUE(kf.set("cur_time", 10.0));
    EXPECT_NEAR(zTurn(kfFloats(kf, "out_xform")), 90.0, 1e-4);
    EXPECT_EQ(kfFloats(kf, "out_xlate"), (std::vector<float>{2, 4, 6}));
    ASSERT_TRUE(kf.set("cur_time", 0.0));
    EXPECT_EQ(kfFloats(kf, "out_xform"), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Outside the keys nothing is written, and nothing is added to the time control.
    ASSERT_TRUE(kf.set("cur_time", 11.0));
    // The outputs still hold the key at time 0 that was set just before 11.
    EXPECT_EQ(kfFloats(kf, "out_xlate"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Intrp_Xform(kf.id(), 0, 0), 0);
    const std::vector<float> times = kfFloats(kf, "all_time");
    // Entries are kept in the order they were played, not sorted by time. Two entries mean 2 * 16
    // matrix floats and 2 * 3 translation floats, so the all_ arrays must grow together.
    EXPECT_EQ(times, (std::vector<float>{10, 0}));
    EXPECT_EQ(kfFloats(kf, "all_xform").size(), 32u);
    EXPECT_EQ(kfFloats(kf, "all_xlate").size(), 6u);
    const ArrBlock<const int> frames = kf.get_array<int>("all_gfaFrame");
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1], 7);
}

TEST_F(KeyFrames, ABadRotationModeWritesNoMadeUpMatrix) {
    twoKeys(kIdentity, kQuarterZ);
    const kt::om::Params kf = obj("kf");
    // Fills the outputs from key 0 while the mode is still valid, which gives the checks below
    // known values to find unchanged.
    ASSERT_TRUE(kf.set("cur_time", 0.0));
    ASSERT_TRUE(kf.set("quatOrEuler", 2));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(kf.set("cur_time", 5.0));
    EXPECT_EQ(Intrp_Xform(kf.id(), 0, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quatOrEuler = 2 != [0,1]"), std::string::npos) << err;
    EXPECT_EQ(kfFloats(kf, "out_xform"), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // The translation could be blended without a valid rotation mode, yet it is left alone too.
    // The outputs stay a matching pair from one time.
    EXPECT_EQ(kfFloats(kf, "out_xlate"), (std::vector<float>{0, 0, 0}));
}

TEST_F(KeyFrames, ParametersAndChildTransformsFollowTheTime) {
    // Three parameter tracks share one key-frame object: a float whose keys start late and end
    // early, an integer that falls, and one whose path leads to no object. The last must not stop
    // the others from being written. The child track turns and moves the group part.
    ASSERT_TRUE(parse(
        "float level = 0;\nint steps = 0;\ngroup part { float mat[16]; float xlate[3]; };\n"
        "Keltrova.animators.ANIM_UTIL.KeyFrames kf { keys_array = {0, 10};"
        " keys_xform_array = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1, 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};"
        " keys_xlate_array = {0,0,0, 0,0,0};"
        " ParamArrays {"
        "  Keltrova.animators.ANIM_UTIL.kyFrm_intrpObj level { path = \"Root.Applications.level\";"
        "   array_size = 2; keys_array = {2, 6}; values_array = {0.5, 1.5}; };"
        "  Keltrova.animators.ANIM_UTIL.kyFrm_intrpObj down { path = \"Root.Applications.steps\";"
        "   array_size = 2; keys_array = {0, 10}; values_array = {5, 2}; };"
        "  Keltrova.animators.ANIM_UTIL.kyFrm_intrpObj lost { path = \"Root.Applications.nothing\";"
        "   array_size = 1; keys_array = {0}; values_array = {1}; }; };"
        " ChildArrays {"
        "  Keltrova.animators.ANIM_UTIL.kyFrm_intrpObjx part { path = \"Root.Applications.part\";"
        "   keys_array = {0, 10};"
        "   xform_array = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1, 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};"
        "   xlate_array = {0,0,0, 10,0,0}; center_array = {0,0,0, 0,0,0}; }; };"
        " };\n"));
    const kt::om::Params kf = obj("kf");
    const kt::om::Params app(OMinst_obj);
    struct Case {
        double time;
        double level;
        int steps;  // 5 to 2: each value holds until the blend reaches the next integer down
    };
    // Before its first key at 2, level takes the first value, and after its last key at 6 it keeps
    // the 1.5 it had. At 5 it is 0.5 + 0.75 = 1.25. For steps the blend at 4 is 5 - 1.2 = 3.8,
    // shown as 4, and at 7 it is 2.9, shown as 3.
    const Case cases[] = {{0, 0.5, 5}, {1, 0.5, 5}, {4, 1.0, 4}, {5, 1.25, 4}, {6, 1.5, 4}, {7, 1.5, 3},
                          {10, 1.5, 2}, {12, 1.5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(kf.set("cur_time", c.time));
        EXPECT_NEAR(app.get<double>("level", -1), c.level, 1e-6);
        EXPECT_EQ(app.get<int>("steps", -1), c.steps);
    }
    // The loop ended past the last key, so the time goes back inside the track: half of the
    // quarter turn and half of the move by 10.
    ASSERT_TRUE(kf.set("cur_time", 5.0));
    const kt::om::Params part = obj("part");
    EXPECT_NEAR(zTurn(kfFloats(part, "mat")), 45.0, 1e-3);
    EXPECT_NEAR(kfFloats(part, "xlate")[0], 5.0, 1e-5);
}

TEST_F(KeyFrames, RecordingAppendsOnlyLaterKeys) {
    ASSERT_TRUE(parse("float level = 0.5;\nKeltrova.animators.ANIM_UTIL.KeyFrames kf;\n"));
    const kt::om::Params kf = obj("kf");
    ASSERT_TRUE(kf.set("cur_frame", 5.0));
    // Setting get_xform records a key at cur_frame, which therefore has to be set first.
    ASSERT_TRUE(kf.set("get_xform", 1));
    EXPECT_EQ(kfFloats(kf, "keys_array"), (std::vector<float>{5}));
    EXPECT_EQ(getKey_Xform(kf.id(), 0, 0), 0) << "a second key at the same time is refused";
    ASSERT_TRUE(kf.set("cur_frame", 10.0));
    // The transform to record is read from cur_xform and cur_xlate. The first key was taken before
    // cur_xlate was given here, and it shows up below as 0,0,0.
    ASSERT_TRUE(parse(std::string("kf.cur_xform = {") + kQuarterZ + "};\nkf.cur_xlate = {1,2,3};\n"));
    EXPECT_EQ(getKey_Xform(kf.id(), 0, 0), 1);
    EXPECT_EQ(kfFloats(kf, "keys_xform_array").size(), 32u);
    EXPECT_EQ(kfFloats(kf, "keys_xlate_array"), (std::vector<float>{0, 0, 0, 1, 2, 3}));

    // A parameter first recorded at 20 holds its value from 0; the next key at 40 is a third.
    ASSERT_TRUE(kf.set("cur_frame", 20.0));
    // The path comes first in str_key and the value to record comes last. The key object made for
    // it is named level, after the path without its Root.Applications prefix.
    ASSERT_TRUE(kf.set("str_key", "Root.Applications.level x 0.5"));
    ASSERT_TRUE(kf.set("get_params", 1));
    const kt::om::Params level(OMfind_str_subobj(kf.find("ParamArrays"), "level", 0));
    EXPECT_EQ(level.get<int>("array_size", -1), 2);
    EXPECT_EQ(kfFloats(level, "keys_array"), (std::vector<float>{0, 20}));
    ASSERT_TRUE(kf.set("cur_frame", 40.0));
    ASSERT_TRUE(kf.set("str_key", "Root.Applications.level x 0.75"));
    EXPECT_EQ(getKey_Params(kf.id(), 0, 0), 1);
    // The first 0.5 belongs to the added key at time 0 and the second to the one at 20. Without
    // the key at 0 the track would have no value of its own for the start.
    EXPECT_EQ(kfFloats(level, "values_array"), (std::vector<float>{0.5f, 0.5f, 0.75f}));

    // Completing ends where the animation began; deleting removes a key everywhere it is.
    ASSERT_TRUE(kf.set("cur_frame", 50.0));
    ASSERT_TRUE(kf.set("complete", 1));
    // The closing key at 50 copies the first key of each track: translation 0,0,0 for the top and
    // 0.5 for level, not the 0.75 recorded last.
    EXPECT_EQ(kfFloats(kf, "keys_array"), (std::vector<float>{5, 10, 50}));
    EXPECT_EQ(kfFloats(kf, "keys_xlate_array"), (std::vector<float>{0, 0, 0, 1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(kfFloats(level, "keys_array"), (std::vector<float>{0, 20, 40, 50}));
    EXPECT_EQ(kfFloats(level, "values_array"), (std::vector<float>{0.5f, 0.5f, 0.75f, 0.5f}));
    // The index counts from 0 in the top keys, so 2 selects time 50. In level that time sits at
    // index 3, so the key to delete there is matched by its time and not by its index.
    ASSERT_TRUE(kf.set("select_frame_id", 2));
    ASSERT_TRUE(kf.set("delete_key", 1));
    EXPECT_EQ(kfFloats(kf, "keys_array"), (std::vector<float>{5, 10}));
    EXPECT_EQ(kfFloats(level, "keys_array"), (std::vector<float>{0, 20, 40}));
    // Two top keys remain, so the selection moves back to index 1, the last one left.
    EXPECT_EQ(kf.get<int>("select_frame_id", -1), 1);
    ASSERT_TRUE(kf.set("frame_delta", 10.0));
    EXPECT_EQ(edit_time_ctl(kf.id(), 0, 0), 1);
    EXPECT_EQ(kf.get<double>("cur_frame_time", -1), 10.0);
    // The next time lies frame_delta after the current one: 10 + 10 = 20.
    EXPECT_EQ(kf.get<double>("next_frame_time", -1), 20.0);
    ASSERT_TRUE(kf.set("clear_sub", 1));
    // Starts at -1 so that the 0 expected below must have been stored by the call.
    int64_t left = -1;
    ASSERT_EQ(OMget_num_subobjs_n(kf.find("ParamArrays"), &left), 1);
    EXPECT_EQ(left, 0);
}

TEST_F(KeyFrames, ChildTransformsAreRecordedFromTheList) {
    // The list reaches its two groups through references. part has a matrix, a translation and a
    // centre with values, while bare has only a matrix without a value, so bare must produce no
    // key object.
    ASSERT_TRUE(parse(std::string(
        "group part { group xform { float mat[16] = {") + kQuarterZ + "};"
        " float xlate[3] = {1,2,3}; float center[3] = {0.5,0.5,0.5}; }; };\n"
        "group bare { group xform { float mat[16]; }; };\n"
        "group objects { group &first => <-.part; group &second => <-.bare; };\n"
        "group &list => objects;\n"
        "Keltrova.animators.ANIM_UTIL.KeyFrames kf { ChildObj_in => <-.list; cur_frame = 10; };\n"));
    const kt::om::Params kf = obj("kf");
    ASSERT_TRUE(kf.set("get_subobj", 1));
    std::vector<OMobj_id> children;
    ASSERT_TRUE(kt_kf::key_objects(kf.id(), "ChildArrays", &children, nullptr));
    ASSERT_EQ(children.size(), 1u) << "an object without a whole transform is skipped";
    const kt::om::Params part(children[0]);
    EXPECT_STREQ(OMret_obj_name(part.id()), "part");
    // This first recording happens at 10, so the same transform is also stored at time 0, as for
    // parameters. xform_array_size counts floats, 2 * 16 = 32, and not keys.
    EXPECT_EQ(kfFloats(part, "keys_array"), (std::vector<float>{0, 10}));
    EXPECT_EQ(part.get<int>("xform_array_size", -1), 32);
    EXPECT_EQ(kfFloats(part, "xlate_array"), (std::vector<float>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(kfFloats(part, "center_array").size(), 6u);
    // Played back, the key object drives the object it was recorded from.
    ASSERT_TRUE(parse("part.xform.mat = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};\n"
                      "kf.keys_array = {0, 10};\n"
                      "kf.keys_xform_array = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,"
                      " 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};\n"
                      "kf.keys_xlate_array = {0,0,0, 0,0,0};\n"));
    ASSERT_TRUE(kf.set("cur_time", 5.0));
    EXPECT_NEAR(zTurn(kfFloats(kt::om::Params(OMfind_str_subobj(obj("part").id(), "xform", 0)), "mat")), 90.0, 1e-4);
}

TEST_F(KeyFrames, PathsAndKeyObjectNames) {
    ASSERT_TRUE(parse("group a { group b { int c = 4; }; };\n"));
    // The search starts from a itself, which has no member called a. That a.b is still found shows
    // that the first name of a path is not looked up only among the members of the start object.
    const OMobj_id from = OMfind_str_subobj(OMinst_obj, "a", 0);
    struct Case {
        const char* path;
        const char* found;  // name of the object found, or "" for none
    };
    const std::string longName(300, 'x');
    // An empty path, an empty name between two dots or a missing name in the middle gives the null
    // object, never the part of the path that could be followed.
    const Case cases[] = {
        {"Root.Applications.a.b.c", "c"},
        {"a.b", "b"},
        {"a.missing.c", ""},
        {"", ""},
        {"a..b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const OMobj_id id = intrp_find_path(from, c.path);
        EXPECT_EQ(OMis_null_obj(id) ? std::string() : std::string(OMret_obj_name(id)), c.found);
    }
    EXPECT_TRUE(OMis_null_obj(intrp_find_path(from, ("a." + longName).c_str())));
    // Root.Applications and a leading Keltrova are dropped and the other names are joined with
    // underscores. The result has to serve as one object name, where a dot would split it. The
    // first two paths give the same name.
    EXPECT_EQ(KF_param_key_name("Root.Applications.Keltrova.iso.level"), "iso_level");
    EXPECT_EQ(KF_param_key_name("Root.Applications.iso.level"), "iso_level");
    EXPECT_EQ(KF_param_key_name("elsewhere.level"), "elsewhere_level");
}

// A key-frame object with keys of every kind, saved.
constexpr char kFullKeys[] =
    "float level = 0;\ngroup part { float mat[16]; float xlate[3]; };\n"
    "Keltrova.animators.ANIM_UTIL.KeyFrames kf { keys_array = {0, 10, 20};"
    " keys_xform_array = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1, 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1,"
    "                     0.5,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1};"
    " keys_xlate_array = {0,0,0, 1.25,-2,3, 4,5,6};"
    " ParamArrays { Keltrova.animators.ANIM_UTIL.kyFrm_intrpObj level {"
    "   path = \"Root.Applications.level\"; array_size = 2; keys_array = {0, 20};"
    "   values_array = {0.125, -7.5}; }; };"
    " ChildArrays { Keltrova.animators.ANIM_UTIL.kyFrm_intrpObjx part {"
    "   path = \"Root.Applications.part\"; keys_array = {0, 10}; keys_array_size = 2;"
    "   xform_array = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1, 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};"
    "   xlate_array = {0,0,0, 10,0,0}; center_array = {1,1,1, 2,2,2}; }; };"
    " };\n";

// The key data of one key-frame object as plain values, for comparing the state before and after a
// load. Child objects come before parameter objects, each group in its stored order, so a change
// of order counts as a difference.
struct Snapshot {
    std::vector<std::vector<float>> arrays;
    std::vector<std::string> paths;
    // Compares floats exactly, which works across the file because the values in kFullKeys, such
    // as 1.25, -7.5 and 0.125, are exact in binary and fit in six decimals. A NaN would make a
    // snapshot differ even from itself.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(OMobj_id kf) {
    Snapshot s;
    const kt::om::Params p(kf);
    for (const char* a : {"keys_array", "keys_xform_array", "keys_xlate_array"}) s.arrays.push_back(kfFloats(p, a));
    for (const char* g : {"ChildArrays", "ParamArrays"}) {
        std::vector<OMobj_id> subs;
        kt_kf::key_objects(kf, g, &subs, nullptr);
        for (OMobj_id ko : subs) {
            const kt::om::Params k(ko);
            s.paths.push_back(std::string(OMret_obj_name(ko)) + " " + k.get_string("path").value_or(""));
            // The two kinds of key object have different arrays. One list serves both, since an
            // array that an object lacks simply adds an empty vector.
            for (const char* a : {"keys_array", "values_array", "xform_array", "xlate_array", "center_array"})
                s.arrays.push_back(kfFloats(k, a));
        }
    }
    return s;
}

TEST_F(KeyFrames, KeyFileRoundTrips) {
    ASSERT_TRUE(parse(kFullKeys));
    const kt::om::Params kf = obj("kf");
    const Snapshot saved = snapshot(kf.id());
    ASSERT_TRUE(kf.set("key_filename", path("keys.key")));
    ASSERT_TRUE(kf.set("save_keys", 1));
    ASSERT_TRUE(fs::exists(path("keys.key")));
    // Everything changed, then loaded back.
    ASSERT_TRUE(kf.set("trig", 1));
    ASSERT_TRUE(kf.set("clear_sub", 1));
    // Other top keys go in and the key objects are gone, so a load that did nothing, or that
    // merged instead of replacing, could not match the saved snapshot.
    ASSERT_TRUE(parse("kf.keys_array = {3};\nkf.keys_xform_array = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};\n"
                      "kf.keys_xlate_array = {9,9,9};\n"));
    ASSERT_TRUE(kf.set("load_keys", 1));
    // Compared with == inside EXPECT_TRUE because Snapshot has no printer of its own that would
    // make a failure readable.
    EXPECT_TRUE(snapshot(kf.id()) == saved);
    // The file reads as the format says.
    std::ifstream in(path("keys.key"));
    std::string first, blank, count;
    std::getline(in, first);
    std::getline(in, blank);
    std::getline(in, count);
    EXPECT_EQ(first, "////Keltrova Key-Frame File Ver1.0");
    EXPECT_EQ(count, "key_all 3");

    // Fewer frames asked for than keys writes the first ones only.
    ASSERT_TRUE(kf.set("frame_num", 2));
    ASSERT_TRUE(kf.set("save_keys", 2));
    ASSERT_TRUE(kf.set("load_keys", 2));
    EXPECT_EQ(kfFloats(kf, "keys_array"), (std::vector<float>{0, 10}));
}

TEST_F(KeyFrames, AFileWithoutKeyObjectsLoadsToNone) {
    ASSERT_TRUE(parse(kFullKeys));
    const kt::om::Params kf = obj("kf");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the load. It is written with bare integers where a save writes six decimals, which
    // shows that the numbers are read by value and not by width.
    std::ofstream(path("top.key")) << "////Keltrova Key-Frame File Ver1.0\n\nkey_all 1\n2.000000\n\n"
                                      "Top_xform 1\n 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n\n"
                                      "Top_xlate 1\n 1 2 3\n\n##Sub_Matrix 0\n##Viz_Params 0\n";
    ASSERT_TRUE(kf.set("key_filename", path("top.key")));
    EXPECT_EQ(loadKey_Frame(kf.id(), 0, 0), 1);
    EXPECT_EQ(kfFloats(kf, "keys_array"), (std::vector<float>{2}));
    EXPECT_EQ(kfFloats(kf, "keys_xlate_array"), (std::vector<float>{1, 2, 3}));
    // kFullKeys had one object of each kind. A count of 0 in the file has to remove them, or old
    // tracks would go on playing beside the loaded keys.
    EXPECT_TRUE(snapshot(kf.id()).paths.empty());
}

TEST_F(KeyFrames, BrokenKeyFilesAreRefusedWithOneLineAndChangeNothing) {
    ASSERT_TRUE(parse(kFullKeys));
    const kt::om::Params kf = obj("kf");
    ASSERT_TRUE(kf.set("key_filename", path("good.key")));
    ASSERT_EQ(saveKey_Frame(kf.id(), 0, 0), 1);
    std::ifstream in(path("good.key"));
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    // The state that each refused load must leave behind. It is taken once, outside the loop, so
    // damage done by one case would show in the later ones as well.
    const Snapshot before = snapshot(kf.id());
    // Makes a broken copy by changing the first place where the text occurs. If the text is
    // missing, the EXPECT fails, so a change in the saved format cannot turn a case into a test of
    // the good file without notice.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        const char* label;
        std::string text;
    };
    // Each entry breaks one thing in a file that otherwise loads. The two truncations inside
    // blocks come after complete top keys, so they show that nothing is stored until the whole
    // file has been read. Changing 20 to 5 puts the top times out of order as 0, 10, 5. The last
    // entry gives its length because a plain literal would end at the NUL.
    const Case cases[] = {
        {"empty", ""},
        {"wrong header", replace("Keltrova Key-Frame", "Keltrova Key-Frames")},
        {"wrong version", replace("Ver1.0", "Ver2.0")},
        {"no key_all", replace("key_all 3", "keys 3")},
        {"truncated in the top keys", good.substr(0, good.find("Top_xlate"))},
        {"truncated in a child block", good.substr(0, good.find("center"))},
        {"truncated in a parameter block", good.substr(0, good.find("value"))},
        {"huge count", replace("key_all 3", "key_all 2000000000")},
        {"huge child count", replace("##Sub_Matrix 1", "##Sub_Matrix 99999999")},
        {"negative count", replace("##Viz_Params 1", "##Viz_Params -4")},
        {"misspelt keyword", replace("xform\n", "xfrom\n")},
        {"short matrix line", replace(" 0.000000 1.000000\n", " 0.000000\n")},
        {"not a number", replace("10.000000\n", "ten\n")},
        {"counts that differ", replace("Top_xlate 3", "Top_xlate 2")},
        {"times that go back", replace("20.000000\n", "5.000000\n")},
        {"a name that is no object name", replace("\npart 2", "\npa.rt 2")},
        {"text after the last block", good + "more\n"},
        {"a NUL byte", replace("key_all", std::string("key\0all", 7))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            // Binary mode writes the bytes as they are, and the enclosing block closes the file
            // before it is loaded.
            std::ofstream out(path("bad.key"), std::ios::binary);
            out << c.text;
        }
        ASSERT_TRUE(kf.set("key_filename", path("bad.key")));
        testing::internal::CaptureStderr();
        // The counter runs on for the whole process, so the tests compare differences and not its
        // value.
        const long errors = ERRerror_count();
        EXPECT_EQ(loadKey_Frame(kf.id(), 0, 0), 0);
        // One report, naming the file.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ERRerror_count() - errors, 1);
        EXPECT_NE(err.find("bad.key"), std::string::npos) << err;
        EXPECT_TRUE(snapshot(kf.id()) == before) << "nothing half-loaded";
    }
    // Names that are no file.
    mkfifo(path("fifo").c_str(), 0600);
    for (const std::string& name : {path("missing.key"), dir_, path("fifo")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kf.set("key_filename", name));
        const long errors = ERRerror_count();
        EXPECT_EQ(loadKey_Frame(kf.id(), 0, 0), 0);
        EXPECT_EQ(ERRerror_count() - errors, 1);
        EXPECT_TRUE(snapshot(kf.id()) == before);
    }
}

// "nan" and "inf" read as numbers, but no key has a place for them: a file holding one is
// refused in one line that names the file and the line, and a key that is one is not saved.
TEST_F(KeyFrames, KeysThatAreNoFiniteNumbersAreNeitherLoadedNorSaved) {
    ASSERT_TRUE(parse(kFullKeys));
    const kt::om::Params kf = obj("kf");
    ASSERT_TRUE(kf.set("key_filename", path("good.key")));
    ASSERT_EQ(saveKey_Frame(kf.id(), 0, 0), 1);
    std::ifstream in(path("good.key"));
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    const Snapshot before = snapshot(kf.id());
    const struct {
        const char* what;
        std::string from, to;
        size_t after = 0;  // where to look for `from`: after the first line that begins so
        // Text after which the search for from begins; empty means from the start of the file. The
        // centre needs it so that its row of numbers is looked for after the center keyword.
        const char* below = "";
    } cases[] = {
        {"a key time", "\n10.000000\n", "\nnan\n"},
        {"a matrix entry", " 0.500000 ", " inf "},
        {"a translation", " 1.250000 ", " -inf "},
        {"a child's centre", " 2.000000 2.000000 2.000000", " 2.000000 NaN 2.000000", 0, "center\n"},
        {"a parameter value", "\n-7.500000\n", "\ninfinity\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = good;
        const size_t at = text.find(c.from, *c.below ? text.find(c.below) : 0);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        // Some patterns begin with the newline that ends the line before. The bad number then
        // starts one character later, and without this step the line computed below would be one
        // too small.
        const size_t bad = at + (c.to[0] == '\n' ? 1 : 0);
        const long line = std::count(text.begin(), text.begin() + long(bad), '\n') + 1;
        {
            std::ofstream out(path("bad.key"), std::ios::binary);
            out << text;
        }
        ASSERT_TRUE(kf.set("key_filename", path("bad.key")));
        testing::internal::CaptureStderr();
        const long errors = ERRerror_count();
        EXPECT_EQ(loadKey_Frame(kf.id(), 0, 0), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ERRerror_count() - errors, 1);
        EXPECT_NE(err.find("bad.key"), std::string::npos) << err;
        // The line is counted from 1, which is why 1 is added to the number of newlines before the
        // bad text.
        EXPECT_NE(err.find("is no finite number at line " + std::to_string(line)), std::string::npos)
            << err;
        EXPECT_TRUE(snapshot(kf.id()) == before) << "nothing half-loaded";
    }

    // Saving: a top key that is no number keeps the old file; a key object that holds one is
    // left out, the others saved.
    const std::vector<float> xlates_were = kfFloats(kf, "keys_xlate_array");
    std::vector<float> xlates = xlates_were;
    // Index 4 is the y translation of the second key, since each key has three floats.
    xlates[4] = std::nanf("");
    kt_kf::set_floats(kf.id(), "keys_xlate_array", xlates);
    ASSERT_TRUE(kf.set("key_filename", path("good.key")));
    long errors = ERRerror_count();
    EXPECT_EQ(saveKey_Frame(kf.id(), 0, 0), 0);
    EXPECT_EQ(ERRerror_count() - errors, 1);
    std::ifstream again(path("good.key"));
    // The file is compared byte for byte with its old content. A save that emptied the file first
    // and then found the bad key would fail here.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), good);

    // The top keys must be finite again, because a bad one refuses the whole save before the key
    // objects matter.
    kt_kf::set_floats(kf.id(), "keys_xlate_array", xlates_were);
    const OMobj_id part = OMfind_str_subobj(kf.id(), "ChildArrays.part", 0);
    std::vector<float> centres = kfFloats(kt::om::Params(part), "center_array");
    centres[1] = std::numeric_limits<float>::infinity();
    kt_kf::set_floats(part, "center_array", centres);
    errors = ERRerror_count();
    // Returns 1 although one object was dropped, so the single report is the only sign of the
    // loss. A caller who needs to know must not rely on the return value alone.
    EXPECT_EQ(saveKey_Frame(kf.id(), 0, 0), 1);
    EXPECT_EQ(ERRerror_count() - errors, 1);
    std::ifstream saved(path("good.key"));
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    // The count of child objects in the file is 0 and not 1. It has to match the blocks actually
    // written, or the file could not be loaded again. The parameter block follows with both of its
    // keys.
    EXPECT_NE(text.find("##Sub_Matrix 0\n##Viz_Params 1\nlevel 2\n"), std::string::npos) << text;
}

TEST_F(KeyFrames, AFailedSaveLeavesTheOldFile) {
    ASSERT_TRUE(parse(kFullKeys));
    const kt::om::Params kf = obj("kf");
    ASSERT_TRUE(kf.set("key_filename", dir_));  // a folder takes no key-frame file
    const long errors = ERRerror_count();
    EXPECT_EQ(saveKey_Frame(kf.id(), 0, 0), 0);
    EXPECT_EQ(ERRerror_count() - errors, 1);
    // The failed save must not have replaced or removed what stood under that name.
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(KeyFrames, TimeControlFileIsNamedAfterTheArchive) {
    EXPECT_EQ(KF_time_control_name("/data/run.gfa"), "/data/run.tctl");
    EXPECT_EQ(KF_time_control_name("/data/run"), "/data/run.tctl");
    EXPECT_EQ(KF_time_control_name("/data.d/run.gfa"), "/data.tctl");
    twoKeys(kIdentity, kQuarterZ, "TmCtlcreate_flag = 1; no_of_gfa_frames = 3;");
    const kt::om::Params kf = obj("kf");
    // Playing one time inside the keys adds the single entry that the file is expected to hold.
    ASSERT_TRUE(kf.set("cur_time", 5.0));
    ASSERT_TRUE(kf.set("gfa_filename", path("movie.gfa")));
    ASSERT_TRUE(kf.set("save_time_ctl", 1));
    std::ifstream in(path("movie.tctl"));
    std::string header, count, entry;
    std::getline(in, header);
    std::getline(in, count);
    std::getline(in, entry);
    EXPECT_EQ(header, "////Keltrova Time Control File Ver1.0");
    EXPECT_EQ(count, "1");
    // An entry is one line: the time, the frame number, 16 matrix floats and 3 translation floats.
    std::istringstream fields(entry);
    double t = 0;
    int frame = 0;
    fields >> t >> frame;
    EXPECT_EQ(t, 5.0);
    EXPECT_EQ(frame, 3);
    std::vector<double> rest;
    for (double v; fields >> v;) rest.push_back(v);
    // 16 + 3 = 19 numbers follow the frame. Those at 16 and 17 are the x and y translation, half
    // of 2 and 4 at the middle of the track.
    ASSERT_EQ(rest.size(), 19u);
    EXPECT_NEAR(rest[16], 1.0, 1e-6);
    EXPECT_NEAR(rest[17], 2.0, 1e-6);
}

TEST_F(KeyFrames, ViewerSelectionLinksTheChosenView) {
    // Only in_view2 is connected, and index 2 selects it. view refers to link, so the choice shows
    // up as the target of link and is read from there.
    ASSERT_TRUE(parse("group v1 { int trigger; };\ngroup v2 { int trigger; };\ngroup &link;\n"
                      "Keltrova.animators.ANIM_UTIL.AnimSelectViews sel { view => <-.link;"
                      " in_view2 => <-.v2; index = 2; mode = 1; };\n"));
    const kt::om::Params sel = obj("sel");
    const OMobj_id link = OMfind_str_subobj(OMinst_obj, "link", 0);
    EXPECT_EQ(KTAnimSelectViewsUpdate(sel.id(), 0, 0), 1);
    OMobj_id target = OMnull_obj;
    ASSERT_EQ(OMget_obj_ref(link, &target, 0), 1);
    EXPECT_STREQ(OMret_obj_name(target), "v2");
    // Index 5 only detaches; index 0 takes the first input there is; mode 0 detaches.
    auto linked = [&] {
        OMobj_id t = OMnull_obj;
        return OMget_obj_ref(link, &t, 0) == 1 && !OMis_null_obj(t) ? std::string(OMret_obj_name(t))
                                                                       : std::string();
    };
    ASSERT_TRUE(sel.set("index", 5));
    EXPECT_EQ(linked(), "");
    ASSERT_TRUE(sel.set("index", 0));
    // in_view2 is the only input connected, so the first one found is v2 again. It also shows that
    // a link can be made anew after index 5 removed it.
    EXPECT_EQ(linked(), "v2");
    ASSERT_TRUE(sel.set("mode", 0));
    EXPECT_EQ(linked(), "");
}

}  // namespace
