// The walk over a view's cameras, flipbook frames and object trees: the order of the visits in
// each mode, the stop rule, and the writer lookup by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_view_traverser.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace view_traverser_test {

// Writes every visit as a short word: "B" begin, "C0" camera 0, "F1" frame 1, "o:x" object x
// visited, "l:x" left.
class Recorder : public GDViewTraverser {
  public:
    std::vector<std::string> log;
    std::string stop_at;  // the visit word that sets the stop flag
    std::vector<GDcamera*> cams;
    std::vector<GDframe*> frames;

  protected:
    void note(const std::string& w) {
        EXPECT_EQ(stop, 0) << "the flag is clear inside every visit";
        log.push_back(w);
        if (w == stop_at) stop = 1;
    }
    void begin() override { note("B"); }
    void visitCamera(GDcamera* c) override {
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i] == c) note("C" + std::to_string(i));
    }
    void visitFrame(GDframe* f) override {
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] == f) note("F" + std::to_string(i));
    }
    void visitObject(GDobject* o) override { note(std::string("o:") + o->name); }
    void leaveObject(GDobject* o) override { log.push_back(std::string("l:") + o->name); }
};

// Camera 0: live object "live"; flipbook of three frames, frame 1 current, frame 0 previous.
// Frame 0: "a" (children "a1", "a2"), a null slot, "b" (alternate "alt" in use).
// Frame 1: "c" (alternate "unused" not in use). Frame 2: "d".
// Camera 1: no flipbook, live object "e". Camera 2: flipbook with no current or previous frame.
class Walk : public ::testing::Test {
  protected:
    void SetUp() override {
        GDobject* a = obj("a");
        child(a, obj("a1"));
        child(a, obj("a2"));
        GDobject* b = obj("b");
        b->altobj = obj("alt");
        b->use_altobj = 1;
        GDobject* c = obj("c");
        c->altobj = obj("unused");
        frames_[0] = frame({a, nullptr, b});
        frames_[1] = frame({c});
        frames_[2] = frame({obj("d")});
        frames_[0]->next = frames_[1];
        frames_[1]->next = frames_[2];
        books_[0] = {3, frames_[0], frames_[2], frames_[1], frames_[0]};
        books_[1] = {};
        cams_[0].flipbook = &books_[0];
        top(cams_[0], obj("live"));
        top(cams_[1], obj("e"));
        cams_[2].flipbook = &books_[1];
        view_ = static_cast<GDview*>(std::calloc(1, sizeof(GDview)));
        view_->ncams = 3;
        view_->cameras = camera_list_;
        rec_.setView(view_);
        rec_.cams = {&cams_[0], &cams_[1], &cams_[2]};
        rec_.frames = {frames_[0], frames_[1], frames_[2]};
    }
    void TearDown() override {
        for (GDobject* o : objs_) {
            std::free(o->children);
            std::free(o);
        }
        for (GDframe* f : frames_) {
            std::free(f->objs);
            std::free(f);
        }
        for (GDcamera& c : cams_) std::free(c.objs);
        std::free(view_);
    }

    GDobject* obj(const char* name) {
        auto* o = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        std::snprintf(o->name, sizeof o->name, "%s", name);
        objs_.push_back(o);
        return o;
    }
    static void child(GDobject* parent, GDobject* c) {
        parent->children = static_cast<GDobject**>(
            std::realloc(parent->children, sizeof(GDobject*) * size_t(parent->nchildren + 1)));
        parent->children[parent->nchildren++] = c;
    }
    static void top(GDcamera& cam, GDobject* o) {
        cam.objs = static_cast<GDobject**>(
            std::realloc(cam.objs, sizeof(GDobject*) * size_t(cam.nobjs + 1)));
        cam.objs[cam.nobjs++] = o;
    }
    static GDframe* frame(std::vector<GDobject*> objs) {
        auto* f = static_cast<GDframe*>(std::calloc(1, sizeof(GDframe)));
        f->nobjs = static_cast<int>(objs.size());
        f->objs = static_cast<GDobject**>(std::calloc(objs.size(), sizeof(GDobject*)));
        for (size_t i = 0; i < objs.size(); ++i) f->objs[i] = objs[i];
        return f;
    }

    std::vector<std::string> run(int mode, const std::string& stop_at = "") {
        rec_.log.clear();
        rec_.mode = mode;
        rec_.stop_at = stop_at;
        rec_.traverse();
        return rec_.log;
    }

    std::vector<GDobject*> objs_;
    GDframe* frames_[3]{};
    GDflipbook books_[2]{};
    GDcamera cams_[3]{};
    GDcamera* camera_list_[3] = {&cams_[0], &cams_[1], &cams_[2]};
    GDview* view_ = nullptr;
    Recorder rec_;
};

using Words = std::vector<std::string>;

const Words kFrame0 = {"F0", "o:a", "o:a1", "l:a1", "o:a2", "l:a2", "l:a",
                       "o:b", "o:alt", "l:alt", "l:b"};
const Words kFrame1 = {"F1", "o:c", "l:c"};
const Words kFrame2 = {"F2", "o:d", "l:d"};

Words join(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Walk, EachModeVisitsItsFramesInOrderDepthFirst) {
    const struct {
        int mode;
        Words expected;
    } cases[] = {
        {GDViewTraverser::kAllFrames, join({{"B", "C0"}, kFrame0, kFrame1, kFrame2, {"C1", "C2"}})},
        {GDViewTraverser::kCurrentFrame, join({{"B", "C0"}, kFrame1, {"C1", "C2"}})},
        {GDViewTraverser::kAllButCurrent, join({{"B", "C0"}, kFrame0, kFrame2, {"C1", "C2"}})},
        // Live objects only of cameras that captured: "e" of camera 1 is not visited.
        {GDViewTraverser::kLiveObjects, {"B", "C0", "o:live", "l:live", "C1", "C2"}},
        {GDViewTraverser::kPreviousFrame, join({{"B", "C0"}, kFrame0, {"C1", "C2"}})},
        {7, {"B", "C0", "C1", "C2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(run(c.mode), c.expected);
    }
}

TEST_F(Walk, AVisitThatStopsEndsTheWholeWalk) {
    const struct {
        const char* stop_at;
        Words expected;
    } cases[] = {
        {"B", {"B"}},
        {"C0", {"B", "C0"}},
        // The first object of the first frame: no leave, no second frame, no second camera.
        {"o:a", {"B", "C0", "F0", "o:a"}},
        {"o:a1", {"B", "C0", "F0", "o:a", "o:a1"}},
        {"o:alt", {"B", "C0", "F0", "o:a", "o:a1", "l:a1", "o:a2", "l:a2", "l:a", "o:b", "o:alt"}},
        {"F1", join({{"B", "C0"}, kFrame0, {"F1"}})},
        {"C1", join({{"B", "C0"}, kFrame0, kFrame1, kFrame2, {"C1"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop_at);
        EXPECT_EQ(run(GDViewTraverser::kAllFrames, c.stop_at), c.expected);
        EXPECT_EQ(rec_.isStopped(), 1);
    }
}

TEST_F(Walk, NothingHappensWithoutAViewAndTheSceneIsLeftAsItWas) {
    rec_.setView(nullptr);
    EXPECT_TRUE(run(GDViewTraverser::kAllFrames).empty());
    rec_.setView(view_);
    // A current frame that is null visits the camera only.
    books_[0].current = nullptr;
    EXPECT_EQ(run(GDViewTraverser::kCurrentFrame), (Words{"B", "C0", "C1", "C2"}));
    books_[0].current = frames_[1];
    run(GDViewTraverser::kAllFrames);
    EXPECT_EQ(books_[0].current, frames_[1]);
    EXPECT_EQ(books_[0].previous, frames_[0]);
    EXPECT_EQ(frames_[0]->objs[1], nullptr);
    // A stop left over from an earlier walk does not hinder the next.
    rec_.stop = 1;
    EXPECT_EQ(run(GDViewTraverser::kCurrentFrame).size(), 7u);
    rec_.clearStop();
    EXPECT_EQ(rec_.isStopped(), 0);
}

void traverser_test_fn() {}

TEST(ViewTraverserWriter, FunctionsAreFoundByNameAndMissingOnesReported) {
    OMtest_reset();
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group saver { func GSfound; func GSempty; };\n", 0), 1);
    const OMobj_id saver = OMfind_str_subobj(OMinst_obj, "saver", 0);
    ASSERT_EQ(OMset_func_val(OMfind_str_subobj(saver, "GSfound", 0),
                             OMgeneric(&traverser_test_fn)),
              1);
    GDViewTraverser t(saver);
    ERRcapture_start();
    EXPECT_EQ(t.getWriterFunc("GSfound"), OMgeneric(&traverser_test_fn));
    EXPECT_TRUE(ERRcapture_stop().empty());
    ERRcapture_start();
    EXPECT_EQ(t.getWriterFunc("GSempty"), nullptr);
    EXPECT_EQ(t.getWriterFunc("GSabsent"), nullptr);
    const std::vector<ErrRecord> said = ERRcapture_stop();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].routine, "GD OM_get_virt_func");
    EXPECT_NE(said[0].text.find("No writer function for GSempty"), std::string::npos);
    EXPECT_NE(said[1].text.find("Can't get writer function: GSabsent"), std::string::npos);
    OMtest_reset();
}

}  // namespace view_traverser_test
