// The capture, replay and save modules on a view made from the object definitions: frames
// recorded on request and per render, shown, deleted and cleared through the module's values,
// the refusals the user sees, and the captured frames saved and loaded back by the modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/om/params.h"
#include "src/anim/anim_methods.h"
#include "src/anim/geom_cap.h"
#include "src/gd/scene/gd_stack.h"
#include "tests/gd/view_test_util.h"
#include "tests/support/v_defs.h"

namespace geom_cap_module_test {

// Each test works on the same small scene: object a is shown by camera cam, cam by view v, and the
// capture module cap is attached to v. The tests drive the modules by applying definition text
// that sets their values, then compare three things: the module's own values through value(), the
// view's record, and the messages from reports(). Reading the messages also uses them up, so every
// reports() call covers what was said since the one before.
class CapModules : public view_test::ViewTest {
  protected:
    // The order matters: the animation methods are registered before a module is made, and each
    // definition refers to one made earlier. The closing reports() drops messages from the set-up,
    // so that a test sees its own alone.
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(KTanim_register(), 1);
        ASSERT_TRUE(apply("GDM.DefaultObject a;\n"
                          "GDM.DefaultCamera cam { objects => {<-.a}; };\n"));
        ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.cam};"));
        ASSERT_TRUE(apply("ANIM_CAP.GeomCap cap { CGDView => <-.v; };"));
        reports();
    }
    // Every file of v/ in name order, as the start-up loads the definition folder.
    bool load_definitions() override { return kt_test::loadEveryObjectDefinition(); }
    // The result starts at -99, which no test expects, so a value that could not be read fails the
    // comparison instead of passing as 0.
    static int value(const char* path) {
        int v = -99;
        OMget_int_val(obj(path), &v);
        return v;
    }
};

TEST_F(CapModules, RequestsRecordShowDeleteAndClearFrames) {
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    // Recording outside capture mode is refused and leaves the view live.
    ASSERT_TRUE(apply("cap.CRecord = 1;"));
    // The whole list is compared, so a second message would fail the test as much as a missing
    // one.
    EXPECT_EQ(reports(), std::vector<std::string>{"GeomCapture: Mode is not set to capture."});
    EXPECT_EQ(value("cap.CMode"), 0);
    EXPECT_EQ(GDview_get_nframes(v), 0);
    // Playback without frames falls back to the view's mode.
    ASSERT_TRUE(apply("cap.CMode = 2;"));
    EXPECT_EQ(value("cap.CMode"), 0);

    ASSERT_TRUE(apply("cap.CMode = 1;"));
    EXPECT_EQ(v->flipbook_mode, 1);
    // The same assignment counts as a new request each time, because the module sets CRecord back
    // to 0 once it has recorded.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(apply("cap.CRecord = 1;"));
    EXPECT_EQ(value("cap.CRecord"), 0);
    EXPECT_EQ(value("cap.CTotalFrames"), 3);
    // Frames are numbered from 0, so after three recordings the newest one is frame 2.
    EXPECT_EQ(value("cap.CCurrentFrame"), 2);
    EXPECT_EQ(GDview_get_nframes(v), 3);

    ASSERT_TRUE(apply("cap.CMode = 2;"));
    EXPECT_EQ(v->flipbook_mode, 2);
    ASSERT_TRUE(apply("cap.CCurrentFrame = 1;"));
    EXPECT_EQ(GDview_get_cur_frame(v), 1);
    // Out of range: nothing new is shown and nothing is said.
    ASSERT_TRUE(apply("cap.CCurrentFrame = 7;"));
    // Valid frames are 0 to 2 here. Frame 7 is ignored and the view stays on frame 1, which was
    // shown before.
    EXPECT_EQ(GDview_get_cur_frame(v), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // CCurrentFrame was last set to 7, so a valid frame is chosen again before the delete is
    // requested. One of three frames goes and two remain.
    ASSERT_TRUE(apply("cap.CCurrentFrame = 1; cap.CDelete = 1;"));
    EXPECT_EQ(value("cap.CTotalFrames"), 2);
    EXPECT_EQ(value("cap.CDelete"), 0);
    ASSERT_TRUE(apply("cap.CClear = 1;"));
    EXPECT_EQ(value("cap.CTotalFrames"), 0);
    // Clearing also ends playback: the module's mode and the view's flipbook mode both return to
    // 0, as there is nothing left to show.
    EXPECT_EQ(value("cap.CMode"), 0);
    EXPECT_EQ(v->flipbook_mode, 0);
    ASSERT_TRUE(apply("cap.CDelete = 1;"));
    EXPECT_EQ(reports(), std::vector<std::string>{"GeomCapture: No frame to delete."});
    ASSERT_TRUE(apply("cap.CCaptureMode = 5;"));
    EXPECT_EQ(reports(), std::vector<std::string>{"GeomCapture: Bad capture mode."});
    // The refused 5 does not stay in the value: it goes back to 1, the memory mode in force
    // before.
    EXPECT_EQ(value("cap.CCaptureMode"), 1);
}

TEST_F(CapModules, ADiscStoreWithoutANameKeepsItsFilesInAFolderOfItsOwn) {
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(apply("cap.CAnimOutFile = \"\";"));
    ASSERT_TRUE(apply("cap.CCaptureMode = 0;"));
    ASSERT_NE(v->archive, nullptr);
    // The path is copied into a string because the manager that owns it is replaced further down,
    // and the check that its file is gone needs the path after that. The cast relies on disc mode
    // having put a DiscFrameManager in archive.
    const std::string cache = static_cast<DiscFrameManager*>(v->archive)->cachePath();
    // Making the path absolute first gives a bare file name the working folder as its parent, so
    // such a name would fail the next check.
    const std::filesystem::path where = std::filesystem::absolute(cache).parent_path();
    EXPECT_NE(where, std::filesystem::current_path()) << cache;
    ASSERT_TRUE(apply("cap.CMode = 1;"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(apply("cap.CRecord = 1;"));
    EXPECT_EQ(value("cap.CTotalFrames"), 3);
    ASSERT_TRUE(apply("cap.CMode = 2;"));
    ASSERT_TRUE(apply("cap.CCurrentFrame = 0;"));
    EXPECT_EQ(GDview_get_cur_frame(v), 0);
    // Deleting every frame gives the view a fresh store; memory mode takes it and its files away.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(apply("cap.CCurrentFrame = 0; cap.CDelete = 1;"));
    // Frame 0 is deleted three times. The later frames move down after each delete, so index 0
    // stays valid while the count goes 3, 2, 1, 0.
    EXPECT_EQ(value("cap.CTotalFrames"), 0);
    EXPECT_EQ(value("cap.CMode"), 0);
    ASSERT_NE(v->archive, nullptr);
    // The view already has its new store at this point, so this shows that the first store's file
    // went with the first store and did not wait for the change to memory mode.
    EXPECT_NE(::access(cache.c_str(), F_OK), 0);
    ASSERT_TRUE(apply("cap.CCaptureMode = 1;"));
    EXPECT_EQ(v->archive, nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(CapModules, SavedFramesAreLoadedByTheReplayModule) {
    ASSERT_TRUE(apply("cap.CMode = 1;"));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(apply("cap.CRecord = 1;"));
    // mkstemp writes the final name into this array, so it must be writable. It also creates the
    // file, and only the name is used afterwards.
    char name[] = "/tmp/kt_geomcap_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The file exists already, so overwrite is set to keep the save from asking the user. Setting
    // SFilename comes last because it starts the save.
    ASSERT_TRUE(apply(std::string("ANIM_CAP.GeomSave_templ save { SGDView => <-.v; overwrite = 1; };\n"
                                  "save.SFilename = \"") + name + "\";"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // mkstemp left the file empty, so any size above 0 was written by the save.
    EXPECT_GT(std::filesystem::file_size(name), 0u);

    // The second view gets a camera of its own with no objects, so the two frames found in it
    // later can only come from the file.
    ASSERT_TRUE(apply("GDM.DefaultCamera cam2;\n"));
    ASSERT_TRUE(view("w", GD_RENDERER_REC, "cameras => {<-.cam2};"));
    ASSERT_TRUE(apply(std::string("ANIM_CAP.GeomRep rep { CGDView => <-.w; };\n"
                                  "rep.CAnimInFile = \"") + name + "\";"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    GDview* w = record("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GDview_get_nframes(w), 2);
    EXPECT_EQ(value("rep.CTotalFrames"), 2);
    // Loading puts the view straight into playback, without CMode being set on the replay module.
    EXPECT_EQ(w->flipbook_mode, 2);
    ASSERT_TRUE(apply("rep.CCurrentFrame = 1;"));
    EXPECT_EQ(GDview_get_cur_frame(w), 1);
    ::unlink(name);
}

TEST_F(CapModules, LoadingGivesTheLiveObjectsTheValuesTheArchiveStartsWith) {
    // The captured values differ from the later ones in every place checked: position, colour,
    // line width and the third mode.
    ASSERT_TRUE(apply("GDM.DefaultProps ap { color = {1,0,0}; line_width = 3; };\n"
                      "GDM.DefaultModes am { mode = {0,0,3,0,0}; };\n"
                      "a.props => <-.ap; a.modes => <-.am; a.Xform.xlate = {1,2,3};"));
    ASSERT_TRUE(apply("cap.CMode = 1;"));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(apply("cap.CRecord = 1;"));
    char name[] = "/tmp/kt_geomcap_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(apply(std::string("ANIM_CAP.GeomSave_templ save { SGDView => <-.v; overwrite = 1; };\n"
                                  "save.SFilename = \"") + name + "\";"));
    // Capture mode is left before the scene is changed, so the new values are set on a live view.
    ASSERT_TRUE(apply("cap.CMode = 0;"));
    // The scene moves on after the capture.
    ASSERT_TRUE(apply("a.Xform.xlate = {7,7,7}; ap.color = {0,0,1}; ap.line_width = 1;"
                      " am.mode = {0,0,1,0,0};"));
    // The archive is loaded into the view it was captured from, so the live a, ap and am are the
    // objects that must get their old values back.
    ASSERT_TRUE(apply(std::string("ANIM_CAP.GeomRep rep { CGDView => <-.v; };\n"
                                  "rep.CAnimInFile = \"") + name + "\";"));
    ::unlink(name);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // Copies the array into a vector that can be compared as a whole. A missing array gives an
    // empty vector, which fails against the three expected numbers.
    auto floats = [](const char* parent, const char* name) {
        const ArrBlock<const float> a = kt::om::Params(obj(parent)).get_array<float>(name);
        return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
    };
    EXPECT_EQ(floats("a.Xform", "xlate"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(floats("ap", "color"), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(value("ap.line_width"), 3);
    const ArrBlock<const int> mode = kt::om::Params(obj("am")).get_array<int>("mode");
    // The size is asserted first because the next line reads the third element.
    ASSERT_EQ(mode.size(), 5);
    EXPECT_EQ(mode[2], 3);
    // The view still held its two captured frames when the file was loaded. A count of 2 and not 4
    // shows that loading replaces frames and does not add to them.
    EXPECT_EQ(GDview_get_nframes(record("v")), 2);
}

TEST_F(CapModules, HostileArchivesAreRefusedWithOneLineNamingTheFile) {
    ASSERT_TRUE(apply("GDM.DefaultCamera cam2;\n"));
    ASSERT_TRUE(view("w", GD_RENDERER_REC, "cameras => {<-.cam2};"));
    ASSERT_TRUE(apply("ANIM_CAP.GeomRep rep { CGDView => <-.w; };"));
    reports();
    char name[] = "/tmp/kt_geomcap_bad_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The contents are kept as strings with a length, so they are written in full whatever bytes
    // they hold. The last case is 2 + 64 = 66 bytes.
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not an archive", "this is not a frame archive at all"},
        {"huge count", std::string("\x1f\x8b", 2) + std::string(64, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases share one file and path. Cutting it to zero removes the previous case, and
        // pwrite at offset 0 does not depend on the file position.
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, c.bytes.data(), c.bytes.size(), 0),
                  static_cast<ssize_t>(c.bytes.size()));
        // The name is changed in between so that setting the same path again is a new value and
        // starts a new load. Messages about this step are dropped.
        ASSERT_TRUE(apply("rep.CAnimInFile = \"\";"));
        reports();
        ASSERT_TRUE(apply(std::string("rep.CAnimInFile = \"") + name + "\";"));
        const std::vector<std::string> said = reports();
        // An assertion and not an expectation, because said[0] is read next.
        ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
        EXPECT_NE(said[0].find(name), std::string::npos) << said[0];
        // A refused archive must leave no frames behind, not even some read before the error was
        // found.
        EXPECT_EQ(GDview_get_nframes(record("w")), 0);
    }
    ::close(fd);
    ::unlink(name);
    // A missing file is said once too.
    ASSERT_TRUE(apply("rep.CAnimInFile = \"/nonexistent-folder/anim.gfa\";"));
    const std::vector<std::string> said = reports();
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find("/nonexistent-folder/anim.gfa"), std::string::npos) << said[0];
}

}  // namespace geom_cap_module_test
