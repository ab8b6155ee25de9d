// Capture and replay of a view's scenes: frames recorded into the cameras' flipbooks in memory
// and in a disc frame store and shown again as they were captured, frames deleted and cleared,
// and the replay timer's runs once, in a loop and back and forth.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/anim/geom_cap.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_stack.h"
#include "tests/anim/capture_scene_support.h"

namespace geom_cap_test {

using capture_scene_support::CapturedScene;

// What a frame shows: each object's name with the bytes of its geometry, depth first.
void describeTree(const GDobject* o, std::string& out) {
    out += o->name;
    out += '[';
    if (const GDcache* c = o->cache[GD_RENDERER_REC]) {
        for (const GDcache_entry* e = c->head; e; e = e->next) {
            const GDgeom* g = e->geom;
            out += std::to_string(g->nverts) + ':';
            const auto* v = static_cast<const unsigned char*>(g->verts.data);
            const size_t n = static_cast<size_t>(g->nverts * g->nspace) * sizeof(float);
            if (v) out.append(reinterpret_cast<const char*>(v), n);
        }
    }
    out += ']';
    for (int i = 0; i < o->nchildren; ++i) describeTree(o->children[i], out);
}

std::string picture(GDview* view) {
    std::string out;
    for (int c = 0; c < view->ncams; ++c) {
        const GDflipbook* fb = view->cameras[c]->flipbook;
        out += "camera|";
        if (!fb || !fb->current) continue;
        for (int i = 0; i < fb->current->nobjs; ++i) describeTree(fb->current->objs[i], out);
    }
    return out;
}

// Captures n frames, the points object taking 4 + f vertices in frame f.
std::vector<std::string> captureFrames(CapturedScene& s, GeomCap& cap, int n) {
    std::vector<std::string> pictures;
    GDobject* pts = s.top->children[1];
    for (int f = 0; f < n; ++f) {
        GDobject_free_cache(pts);
        s.geometry(pts, {"points", GD_PRIM_POINTS, 4 + f});
        EXPECT_EQ(cap.captureFrame(s.view(), cap.getFrameCount(s.view()) - 1, 1), 1);
        pictures.push_back(picture(s.view()));
    }
    return pictures;
}

TEST(GeomCapRecord, FramesShownAgainAreThePicturesCapturedInMemoryAndOnDisc) {
    for (bool disc : {false, true}) {
        SCOPED_TRACE(disc ? "disc store" : "memory");
        OMtest_reset();
        CapturedScene s;
        GeomCap cap;
        ERRcapture_start();
        if (disc) {
            ASSERT_EQ(cap.enableDiscStore(s.view()), 1);
        }
        EXPECT_EQ(s.view()->archive != nullptr, disc);
        const std::vector<std::string> pictures = captureFrames(s, cap, 4);
        EXPECT_EQ(cap.getFrameCount(s.view()), 4);
        // Every order of showing, with a frame shown twice.
        for (int i : {2, 0, 3, 3, 1, 2}) {
            cap.showFrame(s.view(), i);
            EXPECT_EQ(s.view()->flipbook_mode, 2);
            EXPECT_EQ(cap.getCurrentFrame(s.view()), i);
            EXPECT_EQ(picture(s.view()), pictures[static_cast<size_t>(i)]) << "frame " << i;
        }
        if (disc) {
            // Back to memory: every frame holds its geometry again, and the files are gone.
            const std::string cache = static_cast<DiscFrameManager*>(s.view()->archive)->cachePath();
            cap.disableDiscStore(s.view());
            EXPECT_EQ(s.view()->archive, nullptr);
            EXPECT_NE(::access(cache.c_str(), F_OK), 0);
            for (int i = 0; i < 4; ++i) {
                cap.showFrame(s.view(), i);
                EXPECT_EQ(picture(s.view()), pictures[static_cast<size_t>(i)]) << "frame " << i;
            }
        }
        for (const auto& e : ERRcapture_stop()) ADD_FAILURE() << e.routine << ": " << e.text;
    }
    OMtest_reset();
}

TEST(GeomCapRecord, FramesMovedToADiscStoreLaterComeBackEqual) {
    OMtest_reset();
    CapturedScene s;
    GeomCap cap;
    const std::vector<std::string> pictures = captureFrames(s, cap, 3);
    ASSERT_EQ(cap.enableDiscStore(s.view()), 1);
    EXPECT_EQ(cap.disc_mode, 1);
    for (int i : {0, 2, 1}) {
        cap.showFrame(s.view(), i);
        EXPECT_EQ(picture(s.view()), pictures[static_cast<size_t>(i)]) << "frame " << i;
    }
    cap.disableDiscStore(s.view());
    // An unusable store falls back to memory.
    GeomCap other;
    CapturedScene t;
    other.setFileName(strdup("/nonexistent-folder/anim"));
    ERRcapture_start();
    const int made = other.enableDiscStore(t.view());
    ERRcapture_stop();
    EXPECT_EQ(t.view()->archive != nullptr, made == 1);
    other.disableDiscStore(t.view());
    OMtest_reset();
}

TEST(GeomCapRecord, LosingTheLastFrameInDiscModeGivesAFreshStore) {
    OMtest_reset();
    CapturedScene s;
    GeomCap cap;
    ASSERT_EQ(cap.enableDiscStore(s.view()), 1);
    captureFrames(s, cap, 2);
    auto* first = static_cast<DiscFrameManager*>(s.view()->archive);
    const std::string first_cache = first->cachePath();
    cap.deleteFrame(s.view(), 0);
    EXPECT_EQ(s.view()->archive, first);
    EXPECT_EQ(cap.getFrameCount(s.view()), 1);
    cap.deleteFrame(s.view(), 0);
    EXPECT_EQ(cap.getFrameCount(s.view()), 0);
    ASSERT_NE(s.view()->archive, nullptr);
    EXPECT_NE(::access(first_cache.c_str(), F_OK), 0);
    captureFrames(s, cap, 2);
    cap.clearFrames(s.view());
    EXPECT_EQ(cap.getFrameCount(s.view()), 0);
    EXPECT_NE(s.view()->archive, nullptr);
    cap.disableDiscStore(s.view());
    OMtest_reset();
}

// ---- the replay timer ----

// A module's timer values, ticked as its object definition would: every tick moves the frame
// value by the step and tells the timer, as long as the timer is active.
class PlaybackTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group t { int LPBDelay = 1; int LRunForward = 0;"
                                 " int LRunBack = 0; int LCycleType = 0; int LLoopCount = 0;"
                                 " int LTimerStep = 0; int LTimerActive = 0;"
                                 " int LTimerFrameStep = 1; int LTimerFrameVal = 0; };\n",
                                 0),
                  1);
        p_ = kt::om::Params(OMfind_str_subobj(OMinst_obj, "t", 0));
    }
    void TearDown() override { OMtest_reset(); }

    // Starts a run and ticks it (at most `ticks` times) → the frames shown.
    std::vector<int> run(int cycle, bool back, int count, int ticks, int current = 0) {
        p_.set("LCycleType", cycle);
        p_.set(back ? "LRunBack" : "LRunForward", 1);
        UpdatePlaybackTimer(p_.id(), delay_, current, count, true, true, true, false);
        std::vector<int> shown;
        for (int t = 0; t < ticks && p_.get<int>("LTimerActive", 0); ++t) {
            shown.push_back(p_.get<int>("LTimerFrameVal", -99));
            p_.set("LTimerFrameVal",
                   p_.get<int>("LTimerFrameVal", 0) + p_.get<int>("LTimerFrameStep", 1));
            const int ended = UpdatePlaybackTimer(p_.id(), delay_, shown.back(), count, false,
                                                  false, false, true);
            if (ended) {
                shown.push_back(p_.get<int>("LTimerFrameVal", -99));
                EXPECT_EQ(p_.get<int>("LTimerActive", 1), 0);
                EXPECT_EQ(p_.get<int>("LLoopCount", -1), shown.back());
            }
        }
        return shown;
    }

    kt::om::Params p_{OMnull_obj};
    DelayRep delay_;
};

TEST_F(PlaybackTimer, RunsOnceInALoopOrBackAndForth) {
    const struct {
        const char* label;
        int cycle;
        bool back;
        int current;
        std::vector<int> shown;
    } cases[] = {
        // Once: from the first frame to the last, which is shown as the run ends.
        {"once forward", 0, false, 2, {0, 1, 2, 3, 4, 4}},
        {"once backward", 0, true, 2, {4, 3, 2, 1, 0, 0}},
        // A loop starts at the frame shown and wraps around both ways.
        {"loop forward", 1, false, 3, {3, 4, 0, 1, 2, 3, 4, 0}},
        {"loop backward", 1, true, 1, {1, 0, 4, 3, 2, 1, 0, 4}},
        {"back and forth", 2, false, 2, {2, 3, 4, 3, 2, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        delay_ = DelayRep();
        EXPECT_EQ(run(c.cycle, c.back, 5, 8, c.current), c.shown);
    }
}

TEST_F(PlaybackTimer, StoppingAndTheDelay) {
    // A delay of 0 sets the running flag but starts nothing.
    p_.set("LPBDelay", 0);
    p_.set("LRunForward", 1);
    EXPECT_EQ(UpdatePlaybackTimer(p_.id(), delay_, 0, 5, true, true, false, false), 0);
    EXPECT_EQ(delay_.isRunning(), 1);
    EXPECT_EQ(p_.get<int>("LTimerActive", -1), 0);
    // With a delay the run starts, with a timer step ten times the delay.
    p_.set("LPBDelay", 3);
    p_.set("LCycleType", 1);
    UpdatePlaybackTimer(p_.id(), delay_, 2, 5, true, false, false, false);
    EXPECT_EQ(p_.get<int>("LTimerStep", 0), 30);
    EXPECT_EQ(p_.get<int>("LTimerActive", 0), 1);
    EXPECT_EQ(p_.get<int>("LTimerFrameVal", -1), 2);
    // Releasing the run stops a loop where it is.
    p_.set("LRunForward", 0);
    UpdatePlaybackTimer(p_.id(), delay_, 4, 5, false, true, false, false);
    EXPECT_EQ(p_.get<int>("LTimerActive", 1), 0);
    EXPECT_EQ(p_.get<int>("LLoopCount", -1), 4);
    // A run once goes on when its button is released.
    p_.set("LCycleType", 0);
    p_.set("LRunForward", 1);
    UpdatePlaybackTimer(p_.id(), delay_, 0, 5, false, true, false, false);
    ASSERT_EQ(p_.get<int>("LTimerActive", 0), 1);
    p_.set("LRunForward", 0);
    UpdatePlaybackTimer(p_.id(), delay_, 1, 5, false, true, false, false);
    EXPECT_EQ(p_.get<int>("LTimerActive", 0), 1);
    // A single frame has nothing to bounce between.
    p_.set("LCycleType", 2);
    p_.set("LTimerFrameVal", 1);
    UpdatePlaybackTimer(p_.id(), delay_, 0, 1, false, false, false, true);
    EXPECT_EQ(p_.get<int>("LTimerFrameVal", -1), 0);
}

}  // namespace geom_cap_test
