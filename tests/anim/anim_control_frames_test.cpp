// Editing recorded key frames of the animation control on a small V network: frames moved,
// copied, completed into a loop and scaled through the control's buttons, each edit checked in
// the frame times, in the keys and values of the interpolators, and in what playback shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_control.h"
#include "src/anim/anim_keys_om.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// An application with a scalar, a float and an array property, and a control stepping by 1.
constexpr char kFramesNetwork[] =
    "group app {\n"
    "   int level<animate=1> = 5;\n"
    "   float gain<animate=1> = 1;\n"
    "   int triple<animate=1>[3] = {1, 2, 3};\n"
    "   ANIM.AnimControl ctl { frameDelta = 1; };\n"
    "};\n";

using Ints = std::vector<int>;
using Floats = std::vector<float>;

// One report as the user reads it, with its severity.
struct FeLine {
    // Built by fe_lines as routine, colon, text, so a report with the right words from the wrong
    // routine fails the comparison.
    std::string text;
    // Compared along with the text, so a correct message at another severity fails too; the
    // refusals below come with either 2 or 16.
    int flags;
    bool operator==(const FeLine&) const = default;
};

// gtest finds this by argument-dependent lookup when it prints a failed comparison, so it has to
// stay in the same namespace as FeLine.
std::ostream& operator<<(std::ostream& os, const FeLine& l) {
    return os << "[" << l.flags << "] " << l.text;
}

// Converts the captured records in their order. Tests compare the whole vector, so a second or an
// unexpected report fails as surely as a missing one.
std::vector<FeLine> fe_lines(const kt_test::Capture& cap) {
    std::vector<FeLine> out;
    for (const ErrRecord& r : cap.records()) out.push_back({r.routine + ": " + r.text, r.flags});
    return out;
}

// Gives each test a freshly parsed network and reads its state back through the object tree. The
// helpers look objects up by path at each call, so they keep working after a test tears the
// network down and sets it up again.
class AnimFrameEdits : public ::testing::Test {
  protected:
    // The order matters: kFramesNetwork instantiates ANIM.AnimControl, so the templates must be
    // loaded before it is parsed, and the reset has to precede both.
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v", "templ_anim_ctl.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kFramesNetwork, 0), 1);
    }
    // Destroys the application only if it still exists, so it also copes with a SetUp that stopped
    // at a failed assertion before parsing. CopyingAFrameAddsOneWithItsValues calls it directly
    // too.
    void TearDown() override {
        if (!OMis_null_obj(id("app"))) OMuser_destroy_obj(id("app"));
        OMtest_reset();
        OMstatus_test_reset();
    }

    OMobj_id id(const std::string& path) { return OMfind_str_subobj(OMinst_obj, path.c_str(), 0); }
    kt::om::Params ctl() { return kt::om::Params(id("app.ctl")); }
    kt::om::Params interp(const char* name) {
        return kt::om::Params(id(std::string("app.ctl.InterpolatorGroup.") + name));
    }
    // Returns a copy, so a result taken before an edit stays comparable afterwards. An array that
    // can't be fetched reads as an empty vector.
    Floats frames() {
        ArrBlock<const float> a = ctl().get_array<float>("frameTimes");
        return a ? Floats(a.get(), a.get() + a.size()) : Floats{};
    }
    Floats keys(const char* name) {
        ArrBlock<const float> a = interp(name).get_array<float>("keysArray");
        return a ? Floats(a.get(), a.get() + a.size()) : Floats{};
    }
    // The result is flat: an array property contributes one block per key, so triple with keys at
    // 0 and 1 gives six ints, the first three belonging to key 0.
    template <typename T>
    std::vector<T> values(const char* name) {
        ArrBlock<const T> a = interp(name).get_array<T>("valuesArray");
        return a ? std::vector<T>(a.get(), a.get() + a.size()) : std::vector<T>{};
    }
    // A button is an integer property, and raising it by one is the change that counts as a press;
    // one never set counts as 0. The edit has run by the time this returns, as callers check its
    // results at once. A failed ASSERT leaves only this helper, not the calling test.
    void press(const char* button) {
        const kt::om::Params c = ctl();
        ASSERT_TRUE(c.set(button, c.get<int>(button, 0) + 1));
    }
    // Names the frame to edit by its present time and gives the time it should go to. Later edits
    // overwrite both properties when they succeed, so each edit needs a new call.
    void set_times(double current, double target) {
        ASSERT_TRUE(ctl().set("currentTime", current));
        ASSERT_TRUE(ctl().set("newTime", target));
    }
    // Frames 0, 1, 2: level 10, 20, 30 and gain 2, (held), 3; triple changes only at frame 1,
    // so it has no key at 2. Each frame is set up as a user does it: playback at the frame's
    // time first, then the changes, then the recording.
    void record_three_frames() {
        const kt::om::Params app(id("app"));
        ASSERT_TRUE(app.set("level", 10));
        ASSERT_TRUE(app.set("gain", 2.0));
        press("addFrameBtn");
        // Setting count makes playback write the application's properties, which is what play()
        // relies on. The changes for this frame must therefore come after it, or playback could
        // replace them before they are recorded.
        ASSERT_TRUE(ctl().set("count", 1.0));
        ASSERT_TRUE(app.set("level", 20));
        const int tri[3] = {4, 5, 6};
        ASSERT_TRUE(app.set_array<int>("triple", tri, 3));
        press("addFrameBtn");
        ASSERT_TRUE(ctl().set("count", 2.0));
        ASSERT_TRUE(app.set("level", 30));
        ASSERT_TRUE(app.set("gain", 3.0));
        press("addFrameBtn");
        // The starting point the other tests calculate from: times step by the network's
        // frameDelta of 1. Note that gain has a key at 1 although it was not changed there, while
        // triple ends at 1.
        ASSERT_EQ(frames(), (Floats{0, 1, 2}));
        ASSERT_EQ(keys("level"), (Floats{0, 1, 2}));
        ASSERT_EQ(keys("gain"), (Floats{0, 1, 2}));
        ASSERT_EQ(keys("triple"), (Floats{0, 1}));
    }
    // What playback shows at time t: level, gain and triple.
    struct Shown {
        int level;
        double gain;
        Ints triple;
    };
    // Sets the control's count and reads back what playback wrote, so it changes both the playback
    // time and the application's properties. The fallback of -1 makes a missing property visible,
    // since no expected value is -1. EXPECT is used because ASSERT can't return from a function
    // with a result.
    Shown play(double t) {
        EXPECT_TRUE(ctl().set("count", t));
        const kt::om::Params app(id("app"));
        ArrBlock<const int> tri = app.get_array<int>("triple");
        return {app.get<int>("level", -1), app.get<double>("gain", -1),
                tri ? Ints(tri.get(), tri.get() + tri.size()) : Ints{}};
    }
    // Frame times ascend, and every key of every interpolator is a frame time.
    void expect_frames_consistent() {
        // The comparison is strict, so two frames at one time fail as well. Keys are matched by
        // exact float equality: an edit must store the same float in frameTimes and in the
        // interpolators, not merely a close one.
        const Floats f = frames();
        for (size_t k = 1; k < f.size(); ++k) EXPECT_LT(f[k - 1], f[k]) << "frameTimes " << k;
        for (const char* name : {"level", "gain", "triple"})
            for (float t : keys(name))
                EXPECT_NE(std::find(f.begin(), f.end(), t), f.end()) << name << " key " << t;
    }
};

// Frame 1 goes past frame 2 to time 5, so this is a reordering and not just a new time: the 20
// recorded at 1 must end up behind the 30 recorded at 2.
TEST_F(AnimFrameEdits, MovingAFrameTakesItsKeysAndValuesToTheNewTime) {
    record_three_frames();
    set_times(1, 5);
    press("moveFrameBtn");
    EXPECT_EQ(frames(), (Floats{0, 2, 5}));
    // Moving adds no frame, so the count of three stays.
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 3);
    // After a successful move the control proposes the next time, the target plus frameDelta: 5 +
    // 1 = 6.
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 6.0);
    EXPECT_EQ(keys("level"), (Floats{0, 2, 5}));
    EXPECT_EQ(values<int>("level"), (Ints{10, 30, 20}));
    EXPECT_EQ(values<float>("gain"), (Floats{2, 3, 2}));
    // The array property lacked a key at 2: it gets one holding the value before the move's.
    EXPECT_EQ(keys("triple"), (Floats{0, 2, 5}));
    // Three ints per key: {1, 2, 3} at 0, the same held at the added key 2, then {4, 5, 6}, which
    // travelled with the moved frame to 5.
    EXPECT_EQ(values<int>("triple"), (Ints{1, 2, 3, 1, 2, 3, 4, 5, 6}));
    expect_frames_consistent();

    Shown s = play(5);
    EXPECT_EQ(s.level, 20);
    EXPECT_EQ(s.triple, (Ints{4, 5, 6}));
    s = play(2);
    EXPECT_EQ(s.level, 30);
    EXPECT_DOUBLE_EQ(s.gain, 3.0);
    // Halfway between the keys at 2 and 5, so level is halfway from 30 to 20. This shows that
    // playback interpolates over the reordered keys.
    EXPECT_EQ(play(3.5).level, 25);

    // The first frame moved to the end: the new first frame keeps its keys.
    set_times(0, 7);
    // Works on the result of the first move: removing time 0 from {0, 2, 5} and adding 7 makes 2
    // the first frame, and level's 10 goes from the front of its values to the back.
    press("moveFrameBtn");
    EXPECT_EQ(frames(), (Floats{2, 5, 7}));
    EXPECT_EQ(values<int>("level"), (Ints{30, 20, 10}));
    EXPECT_EQ(play(7).level, 10);
    expect_frames_consistent();
}

TEST_F(AnimFrameEdits, RefusedMovesReportOneLineAndChangeNothing) {
    record_three_frames();
    struct Case {
        double current;
        double target;
        const char* line;
    };
    // 2.0004 counts as the existing frame 2, because times match within a tolerance of about a
    // thousandth. The key lookup test below narrows it down: 1.0009 finds the key at 1 and 1.0011
    // does not.
    const Case cases[] = {
        {7, 5, "ANIM_AnimControl::moveFrame: Original time doesn't exist, frame not moved"},
        {1, 2, "ANIM_AnimControl::moveFrame: New time already exists, frame not moved"},
        {1, 2.0004, "ANIM_AnimControl::moveFrame: New time already exists, frame not moved"},
        // A frame time at which no interpolator has a key.
        {1.5, 9, "ANIM_AnimControl::moveFrame: Error in moveFrame, frame not moved"},
    };
    // The extra frame at 1.5 is written straight into frameTimes, bypassing recording, so no
    // interpolator has a key for it. 1.5 is exact in a float, which lets the exact comparison
    // below hold.
    const float with_empty_frame[] = {0, 1, 1.5f, 2};
    ASSERT_TRUE(ctl().set_array<float>("frameTimes", with_empty_frame, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        set_times(c.current, c.target);
        // Starts after the times are set, so only reports caused by the press are compared.
        kt_test::Capture cap;
        press("moveFrameBtn");
        EXPECT_EQ(fe_lines(cap), (std::vector<FeLine>{{c.line, 2}}));
        EXPECT_EQ(frames(), (Floats{0, 1, 1.5f, 2}));
        EXPECT_EQ(keys("level"), (Floats{0, 1, 2}));
        EXPECT_EQ(values<int>("level"), (Ints{10, 20, 30}));
        // A move that went through would have advanced newTime by frameDelta, so finding the
        // target unchanged shows that the refusal left the control's own fields alone too.
        EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), c.target);
    }
}

// Completing appends a frame one frameDelta after the last, at 2 + 1 = 3, holding each property's
// value from the first frame, so that playback ends where it began.
TEST_F(AnimFrameEdits, CompletingClosesTheAnimationIntoALoop) {
    record_three_frames();
    press("completeFramesBtn");
    EXPECT_EQ(frames(), (Floats{0, 1, 2, 3}));
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 4);
    // The control now stands on the appended frame, with newTime one further step on.
    EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), 3.0);
    EXPECT_DOUBLE_EQ(ctl().get<double>("newTime", -1), 4.0);
    EXPECT_EQ(keys("level"), (Floats{0, 1, 2, 3}));
    EXPECT_EQ(values<int>("level"), (Ints{10, 20, 30, 10}));
    EXPECT_EQ(values<float>("gain"), (Floats{2, 2, 3, 2}));
    // The array property held its frame-1 value at frame 2 without a key there: it keeps
    // showing it at 2, and only then returns to its first value.
    EXPECT_EQ(keys("triple"), (Floats{0, 1, 2, 3}));
    EXPECT_EQ(values<int>("triple"), (Ints{1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3}));
    expect_frames_consistent();

    EXPECT_EQ(play(2).triple, (Ints{4, 5, 6}));
    const Shown end = play(3);
    EXPECT_EQ(end.level, 10);
    EXPECT_DOUBLE_EQ(end.gain, 2.0);
    EXPECT_EQ(end.triple, (Ints{1, 2, 3}));
    // Halfway between 30 at time 2 and the closing 10 at time 3, which gives 20: the way back to
    // the start is interpolated as well.
    EXPECT_EQ(play(2.5).level, 20);
}

TEST_F(AnimFrameEdits, CompletingNeedsTwoFramesAndAStepPastTheLast) {
    const kt::om::Params app(id("app"));
    ASSERT_TRUE(app.set("level", 10));
    press("addFrameBtn");
    {
        kt_test::Capture cap;
        press("completeFramesBtn");
        EXPECT_EQ(fe_lines(cap),
                  (std::vector<FeLine>{
                      {"ANIM_AnimControl::completeFrames: Need at least two keyframes to use "
                       "complete",
                       16}}));
    }
    EXPECT_EQ(frames(), (Floats{0}));
    EXPECT_EQ(ctl().get<int>("currentFrame", -1), 1);
    EXPECT_EQ(keys("level"), (Floats{0}));

    ASSERT_TRUE(app.set("level", 20));
    press("addFrameBtn");
    // With the last frame at 1, a step of 0.0005 lands within the matching tolerance of that
    // frame, so it is refused just like no step or a step backwards.
    for (double delta : {0.0, 0.0005, -1.0}) {
        SCOPED_TRACE(delta);
        ASSERT_TRUE(ctl().set("frameDelta", delta));
        kt_test::Capture cap;
        press("completeFramesBtn");
        EXPECT_EQ(fe_lines(cap),
                  (std::vector<FeLine>{{"ANIM_AnimControl::completeFrames: frameDelta must step "
                                        "past the last keyframe to use complete",
                                        16}}));
        EXPECT_EQ(frames(), (Floats{0, 1}));
        EXPECT_EQ(keys("level"), (Floats{0, 1}));
    }
}

// Copies frame 1 once past the end and once between existing frames. The source frame must survive
// in both cases, so level's 20 appears twice in the expected values.
TEST_F(AnimFrameEdits, CopyingAFrameAddsOneWithItsValues) {
    struct Case {
        double target;
        Floats frames;
        Ints level;
        // Kept apart from frames because triple need not have a key at each frame: in the 0.5 case
        // it has none at 2, before or after the copy.
        Floats triple_keys;
        Ints triple;
    };
    const Case cases[] = {
        // After the last frame: the array property gets a key at 2 holding its frame-1 value.
        {4, {0, 1, 2, 4}, {10, 20, 30, 20}, {0, 1, 2, 4}, {1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}},
        // Between frames: the value blocks after the copy move one key on.
        {0.5, {0, 0.5, 1, 2}, {10, 20, 20, 30}, {0, 0.5, 1}, {1, 2, 3, 4, 5, 6, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The fixture has already run SetUp once, and gtest runs TearDown after the last case, so
        // calling them in this order keeps the pairs matched. A fresh network is needed because
        // record_three_frames asserts exactly three frames.
        TearDown();  // each case starts from a network of its own
        SetUp();
        record_three_frames();
        set_times(1, c.target);
        press("copyFrameBtn");
        EXPECT_EQ(frames(), c.frames);
        // The number of frames after the copy, also when the copy lands in the middle of them.
        EXPECT_EQ(ctl().get<int>("currentFrame", -1), 4);
        // Advances from the copy's time and not from the last frame: with frameDelta 1, a copy to
        // 4 gives 5 and a copy to 0.5 gives 1.5.
        EXPECT_DOUBLE_EQ(ctl().get<double>("currentTime", -1), c.target + 1);
        EXPECT_EQ(values<int>("level"), c.level);
        EXPECT_EQ(keys("triple"), c.triple_keys);
        EXPECT_EQ(values<int>("triple"), c.triple);
        expect_frames_consistent();
        const Shown s = play(c.target);
        EXPECT_EQ(s.level, 20);
        EXPECT_EQ(s.triple, (Ints{4, 5, 6}));
    }
}

// The first press comes before anything is recorded, to reach the refusal for an empty animation;
// the remaining cases need the recorded frames.
TEST_F(AnimFrameEdits, RefusedCopiesReportOneLineAndChangeNothing) {
    {
        kt_test::Capture cap;
        press("copyFrameBtn");
        EXPECT_EQ(fe_lines(cap),
                  (std::vector<FeLine>{
                      {"ANIM_AnimControl::copyFrame: Need at least one keyframe to copy", 2}}));
    }
    record_three_frames();
    struct Case {
        double current;
        double target;
        FeLine line;
    };
    // The severities differ: times that don't fit are reported with 16, while the frame at 1.5,
    // which exists but has no keys to copy, gives 2. The target 1.0006 collides with the source
    // frame itself.
    const Case cases[] = {
        {1, 2, {"ANIM_AnimControl::copyFrame: New time already exists, copy not done", 16}},
        {1, 1.0006, {"ANIM_AnimControl::copyFrame: New time already exists, copy not done", 16}},
        {7, 4, {"ANIM_AnimControl::copyFrame: Original time doesn't exist, copy not done", 16}},
        {1.5, 4, {"ANIM_AnimControl::copyFrame: Error in copyFrame, frame not copied", 2}},
    };
    const float with_empty_frame[] = {0, 1, 1.5f, 2};
    ASSERT_TRUE(ctl().set_array<float>("frameTimes", with_empty_frame, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.text);
        set_times(c.current, c.target);
        kt_test::Capture cap;
        press("copyFrameBtn");
        EXPECT_EQ(fe_lines(cap), (std::vector<FeLine>{c.line}));
        EXPECT_EQ(frames(), (Floats{0, 1, 1.5f, 2}));
        // Still the 3 left by recording, although frameTimes was given four entries directly; a
        // refused copy doesn't recount.
        EXPECT_EQ(ctl().get<int>("currentFrame", -1), 3);
        EXPECT_EQ(keys("level"), (Floats{0, 1, 2}));
        EXPECT_EQ(keys("triple"), (Floats{0, 1}));
    }
}

TEST_F(AnimFrameEdits, ScalingStretchesTimesAndValuesInsideTheRange) {
    record_three_frames();
    // Every interpolator's times, the array property's key at 1 among them though its last key
    // lies inside the range.
    ASSERT_TRUE(ctl().set("scaleBeginTime", 1.0));
    ASSERT_TRUE(ctl().set("scaleEndTime", 2.0));
    ASSERT_TRUE(ctl().set("scaleValue", 2.0));
    press("scaleFramesBtn");
    // Times are multiplied as they stand, not stretched from the start of the range: the factor 2
    // takes 1 to 2 and 2 to 4, while 0 lies outside the range and stays.
    EXPECT_EQ(frames(), (Floats{0, 2, 4}));
    EXPECT_EQ(keys("level"), (Floats{0, 2, 4}));
    EXPECT_EQ(keys("triple"), (Floats{0, 2}));
    EXPECT_EQ(values<int>("level"), (Ints{10, 20, 30}));
    expect_frames_consistent();
    // The key for 20 now sits at 2, so time 1 falls halfway between 10 and 20.
    EXPECT_EQ(play(1).level, 15);
    EXPECT_EQ(play(4).level, 30);

    // The values of one interpolator only, whole blocks for the array property.
    const kt::om::Params c = ctl();
    // With scaleAll off, the edit applies only to the interpolator named in scaleInterpolatorName.
    // The range below is given in the already scaled times, since both its ends must be existing
    // frame times.
    ASSERT_TRUE(c.set("scaleAll", 0));
    ASSERT_TRUE(c.set("scaleTimes", 0));
    ASSERT_TRUE(c.set("scaleValues", 1));
    ASSERT_TRUE(c.set("scaleBeginTime", 2.0));
    ASSERT_TRUE(c.set("scaleEndTime", 4.0));
    ASSERT_TRUE(c.set("scaleValue", 0.5));
    ASSERT_TRUE(c.set("scaleInterpolatorName", "level"));
    press("scaleFramesBtn");
    // The keys at 2 and 4 are in the range, so 20 and 30 are halved; the 10 at time 0 is outside
    // it.
    EXPECT_EQ(values<int>("level"), (Ints{10, 10, 15}));
    EXPECT_EQ(values<float>("gain"), (Floats{2, 2, 3}));
    ASSERT_TRUE(c.set("scaleInterpolatorName", "triple"));
    ASSERT_TRUE(c.set("scaleValue", 2.0));
    press("scaleFramesBtn");
    // Only triple's second block, at key 2, is in the range, and all three of its ints are
    // doubled: {4, 5, 6} becomes {8, 10, 12}.
    EXPECT_EQ(values<int>("triple"), (Ints{1, 2, 3, 8, 10, 12}));
    EXPECT_EQ(frames(), (Floats{0, 2, 4}));
    // Triple's last key is at 2, and its value is held from there on.
    EXPECT_EQ(play(4).triple, (Ints{8, 10, 12}));

    // One interpolator's times move alone; the frames stay.
    ASSERT_TRUE(c.set("scaleInterpolatorName", "gain"));
    ASSERT_TRUE(c.set("scaleTimes", 1));
    ASSERT_TRUE(c.set("scaleValues", 0));
    ASSERT_TRUE(c.set("scaleValue", 1.5));
    press("scaleFramesBtn");
    // The range is still 2 to 4, so the factor 1.5 gives 3 and 6. These are no frame times, so
    // expect_frames_consistent would not hold from here on.
    EXPECT_EQ(keys("gain"), (Floats{0, 3, 6}));
    EXPECT_EQ(keys("level"), (Floats{0, 2, 4}));
    EXPECT_EQ(frames(), (Floats{0, 2, 4}));
}

TEST_F(AnimFrameEdits, RefusedScalesReportOneLineAndChangeNothing) {
    record_three_frames();
    struct Case {
        double begin;
        double end;
        double factor;
        int all;
        // Matters only when all is 0; the cases with all set to 1 leave it empty.
        const char* name;
        FeLine line;
    };
    // Both ends of the range must be frame times: 0.5 fails as the beginning and 3 as the end. The
    // order check applies to a single interpolator too, where level's key at 1 would go to 3, past
    // its key at 2.
    const Case cases[] = {
        {0.5,
         2,
         2,
         1,
         "",
         {"ANIM_AnimControl::scaleFrames: Time doesn't exist, no frames scaled", 2}},
        {1,
         3,
         2,
         1,
         "",
         {"ANIM_AnimControl::scaleFrames: Time doesn't exist, no frames scaled", 2}},
        // Frame 1 scaled by 3 would pass frame 2; by 0 it would fall onto frame 0.
        {0,
         1,
         3,
         1,
         "",
         {"ANIM_AnimControl::scaleFrames: Scaled times would pass other keyframes, no frames "
          "scaled",
          2}},
        {1,
         1,
         0,
         1,
         "",
         {"ANIM_AnimControl::scaleFrames: Scaled times would pass other keyframes, no frames "
          "scaled",
          2}},
        {1,
         1,
         3,
         0,
         "level",
         {"ANIM_AnimControl::scaleFrames: Scaled times would pass other keyframes, no frames "
          "scaled",
          2}},
        {0,
         2,
         2,
         0,
         "nothing",
         {"ANIM_AnimControl::scaleFrames: No interpolator named \"nothing\", no frames scaled",
          16}},
    };
    const kt::om::Params c = ctl();
    // Scaling of values is switched on so that a refusal coming only after the values were scaled
    // would show in the checks of level and triple below.
    ASSERT_TRUE(c.set("scaleValues", 1));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line.text);
        ASSERT_TRUE(c.set("scaleBeginTime", k.begin));
        ASSERT_TRUE(c.set("scaleEndTime", k.end));
        ASSERT_TRUE(c.set("scaleValue", k.factor));
        ASSERT_TRUE(c.set("scaleAll", k.all));
        ASSERT_TRUE(c.set("scaleInterpolatorName", k.name));
        kt_test::Capture cap;
        press("scaleFramesBtn");
        EXPECT_EQ(fe_lines(cap), (std::vector<FeLine>{k.line}));
        EXPECT_EQ(frames(), (Floats{0, 1, 2}));
        EXPECT_EQ(keys("level"), (Floats{0, 1, 2}));
        EXPECT_EQ(values<int>("level"), (Ints{10, 20, 30}));
        EXPECT_EQ(values<int>("triple"), (Ints{1, 2, 3, 4, 5, 6}));
    }
}

TEST_F(AnimFrameEdits, ObjectsThatAreNoControlAreRefusedWithOneLine) {
    struct Case {
        // The methods are called directly here, since an object that is no control has no button
        // to press.
        int (*method)(OMobj_id, int, int);
        const char* line;
    };
    const Case cases[] = {
        {ANIM_AnimControl_moveFrame,
         "ANIM_AnimControl::moveFrame: Root.Applications.app.level "
         "is no animation control"},
        {ANIM_AnimControl_completeFrames,
         "ANIM_AnimControl::completeFrames: "
         "Root.Applications.app.level is no animation control"},
        {ANIM_AnimControl_copyFrame,
         "ANIM_AnimControl::copyFrame: Root.Applications.app.level "
         "is no animation control"},
        {ANIM_AnimControl_scaleFrames,
         "ANIM_AnimControl::scaleFrames: "
         "Root.Applications.app.level is no animation control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kt_test::Capture cap;
        // level exists but is a plain integer, so this tests the check of the object's kind and
        // not a failed lookup.
        EXPECT_EQ(c.method(id("app.level"), 0, 0), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), (std::vector<std::string>{c.line}));
    }
}

// ---- the key operations by holder that the edits are built on ----

TEST_F(AnimFrameEdits, KeyLookupsByHolderTellAMissingInterpolatorFromAMissingKey) {
    record_three_frames();
    AnimControlState* st = ANIM_control_state(id("app.ctl"), "test");
    ASSERT_NE(st, nullptr);
    AnimObjBase* triple = nullptr;
    // Finds the holder by its interpolator's name, as the list's order is not something the test
    // should depend on. The node data is untyped, hence the casts.
    for (UtListNode* n = st->holders.list.head; n; n = n->next)
        if (std::string(static_cast<AnimObjBase*>(n->data)->interpName) == "triple")
            triple = static_cast<AnimObjBase*>(n->data);
    ASSERT_NE(triple, nullptr);
    const OMobj_id g = st->interpolatorGroupId;
    Floats k;
    EXPECT_EQ(AnimatorClass::getInterpKeysArray(triple, g, &k), 1);
    EXPECT_EQ(k, (Floats{0, 1}));
    // 7 is neither a valid index here nor the -1 for a missing key, so it shows whether a call
    // wrote the index at all.
    int64_t index = 7;
    EXPECT_EQ(AnimatorClass::findTimeInKeysArray(triple, g, 1.0009f, &index), 1);
    EXPECT_EQ(index, 1);
    // Triple has no key at 2, yet the lookup itself succeeded: the result is 1 and only the index
    // of -1 tells that the key is missing.
    EXPECT_EQ(AnimatorClass::findTimeInKeysArray(triple, g, 2, &index), 1);
    EXPECT_EQ(index, -1);
    const OMobj_id keys_id = interp("triple").find("keysArray");
    index = 7;
    // Unlike findTimeInKeysArray, this lookup returns 0 for a missing key and leaves the index
    // untouched, so callers must test the result before using the index.
    EXPECT_EQ(AnimatorClass::findKeyIndex(keys_id, 1.0011f, &index), 0);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(AnimatorClass::findKeyIndex(keys_id, 0.9995f, &index), 1);
    EXPECT_EQ(index, 1);

    // Without its interpolator: -1 from the keys, a silent 0 from the lookup.
    kt_test::Capture cap;
    // Removes the interpolator but keeps the holder pointer, which the calls below still use.
    ASSERT_EQ(OMuser_destroy_obj(id("app.ctl.InterpolatorGroup.triple")), 1);
    EXPECT_EQ(AnimatorClass::getInterpKeysArray(triple, g, &k), -1);
    EXPECT_TRUE(k.empty());
    // The index is -1 just as for a missing key, so only the return value tells the two situations
    // apart.
    EXPECT_EQ(AnimatorClass::findTimeInKeysArray(triple, g, 1, &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(AnimatorClass::findKeyIndex(OMnull_obj, 1, &index), 0);
    EXPECT_EQ(cap.count(), 0u) << cap.text();
}

TEST_F(AnimFrameEdits, ACopiedValueBlockGoesToItsKeyPositionInEachType) {
    // Three keys X, Y, Z and room for a fourth, as the arrays stand after growth and the new
    // key time's insertion.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "ANIM.ArrayInterpolator fe_a { keysArray = {0, 1, 2, 3};"
                             " valuesArray = {1, 2, 3, 4, 5, 6, 0, 0}; };\n"
                             "ANIM.StringInterpolator fe_s { keysArray = {0, 1, 2, 3};"
                             " valuesArray = {\"x\", \"y\", \"z\", \"\"}; };\n"
                             "ANIM.ScalarInterpolator fe_bare { };\n",
                             0),
              1);
    struct Case {
        // Counted before the insertion. For 1 to 0 the source is {3, 4}; it must be read before
        // the blocks from 0 on move up by one, or the wrong block would be copied.
        int64_t from;
        // The block's position after the insertion. 3 is the free slot at the end, so nothing has
        // to move there; with 1 to 1 the copy sits directly before its source.
        int64_t to;
        Ints ints;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        {1, 0, {3, 4, 1, 2, 3, 4, 5, 6}, {"y", "x", "y", "z"}},
        {1, 1, {1, 2, 3, 4, 3, 4, 5, 6}, {"x", "y", "y", "z"}},
        {0, 3, {1, 2, 3, 4, 5, 6, 1, 2}, {"x", "y", "z", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // copyArrayValue changes the array in place, so each case writes the starting values
        // again. Eight ints for four keys make blocks of two.
        const int start[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        const kt::om::Params a(id("fe_a"));
        ASSERT_TRUE(a.set_array<int>("valuesArray", start, 8));
        const kt::om::Params s(id("fe_s"));
        const char* const texts[4] = {"x", "y", "z", ""};
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(OMset_str_array_val(s.find("valuesArray"), k, texts[k]), 1);
        ASSERT_EQ(AnimatorClass::copyArrayValue(id("fe_a"), c.from, c.to), 1);
        ASSERT_EQ(AnimatorClass::copyArrayValue(id("fe_s"), c.from, c.to), 1);
        ArrBlock<const int> v = a.get_array<int>("valuesArray");
        EXPECT_EQ(Ints(v.get(), v.get() + v.size()), c.ints);
        std::vector<std::string> got;
        // A string that can't be read becomes a question mark, so it can't pass for one of the
        // expected texts.
        for (int k = 0; k < 4; ++k) got.push_back(s.get_string("valuesArray", k).value_or("?"));
        EXPECT_EQ(got, c.strings);
    }
    kt_test::Capture quiet;
    // An interpolator declared without arrays and a null id both give 0.
    EXPECT_EQ(AnimatorClass::copyArrayValue(id("fe_bare"), 0, 1), 0);
    EXPECT_EQ(AnimatorClass::copyArrayValue(OMnull_obj, 0, 1), 0);
}

}  // namespace

namespace {

// A time or factor that is no finite number (NaN, an infinity, or a double beyond a float) is
// refused before anything changes: it would match no frame and be taken in as one, out of order.
TEST_F(AnimFrameEdits, TimesThatAreNoFiniteNumberAreRefusedWithOneLine) {
    record_three_frames();
    struct Case {
        const char* button;
        // Names the property that receives the bad number; the expected report quotes the same
        // name.
        const char* value;
        // 1e300 is finite as a double but too large for a float, the type in which frame times are
        // stored.
        double bad;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"moveFrameBtn", "newTime", nan},         {"moveFrameBtn", "currentTime", -inf},
        {"moveFrameBtn", "newTime", 1e300},       {"copyFrameBtn", "newTime", nan},
        {"copyFrameBtn", "frameDelta", inf},      {"completeFramesBtn", "frameDelta", nan},
        {"scaleFramesBtn", "scaleValue", nan},    {"scaleFramesBtn", "scaleEndTime", inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.value);
        // Good values are restored in each round, and the bad one is written last. Moving or
        // copying 1 to 4 would otherwise succeed, so the refusal can come only from the bad value.
        set_times(1, 4);
        ASSERT_TRUE(ctl().set("frameDelta", 1.0));
        ASSERT_TRUE(ctl().set("scaleBeginTime", 0.0));
        ASSERT_TRUE(ctl().set("scaleEndTime", 2.0));
        ASSERT_TRUE(ctl().set("scaleValue", 2.0));
        ASSERT_TRUE(ctl().set(c.value, c.bad));
        kt_test::Capture cap;
        press(c.button);
        // Cuts the three letters of Btn off the button's name to get the method's: moveFrameBtn
        // gives moveFrame.
        const std::string method = std::string(c.button).substr(0, std::strlen(c.button) - 3);
        EXPECT_EQ(fe_lines(cap),
                  (std::vector<FeLine>{{"ANIM_AnimControl::" + method + ": " + c.value +
                                            " is not a finite number, no frames changed",
                                        2}}));
        EXPECT_EQ(frames(), (Floats{0, 1, 2}));
        EXPECT_EQ(keys("level"), (Floats{0, 1, 2}));
        EXPECT_EQ(values<int>("level"), (Ints{10, 20, 30}));
    }
}

}  // namespace
