// Saving captured frames: the capture lists, the calls the save makes of the scene writer found
// by name on its object (order, ids, the user's refusals and interruptions), and a captured
// animation saved through the frame archive's writer and read back equal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/anim/geom_save.h"
#include "src/gfa/gfa_archive.h"
#include "tests/anim/capture_scene_support.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/gfa/gfa_archive_support.h"
#include "tests/gfa/gfa_test_support.h"

namespace geom_save_test {

using gfa_archive_support::expect_same_record;
using gfa_archive_support::fill_record;
using gfa_archive_support::RecordCase;
using capture_scene_support::CapturedScene;

// ---- a writer that only records what it is asked ----

std::vector<std::string>& saveCalls() {
    // The writer functions below are bound as plain function pointers and have nowhere to keep
    // state, so they share this one log. It outlives each test, which is why SetUp clears it, as
    // do tests that save more than once.
    static std::vector<std::string> c;
    return c;
}
void said(const std::string& s) {
    saveCalls().push_back(s);
}
// A made-up handle that is never dereferenced. It only has to be non-null, so that the save takes
// the start as successful and recAbort can tell a started save from one that never began.
GFAFileWrite* const kHandle = reinterpret_cast<GFAFileWrite*>(0x1000);

// The path is ignored and nothing is opened, so tests can pass names in folders that do not exist.
// Format 0 with two frames is logged as "init 0 2".
GFAFileWrite* recInit(const char*, int32_t format, int32_t frames, int32_t, int32_t) {
    said("init " + std::to_string(format) + " " + std::to_string(frames));
    return kHandle;
}
// Like the other int recorders, this returns 1 for success, so the save goes on to its next call.
int recGeometryList(GFAFileWrite*, int32_t n) { said("geometry_list " + std::to_string(n)); return 1; }
// Only the count is logged. The second argument is left out of the log, so the expected lines do
// not depend on it.
int recGeometry(GFAFileWrite*, int32_t, int32_t n) { said("geometry " + std::to_string(n)); return 1; }
int recCache(GFAFileWrite*, const GDcache_entry*) { said("cache"); return 1; }
int recXformList(GFAFileWrite*, int32_t n) { said("xform_list " + std::to_string(n)); return 1; }
int recXform(GFAFileWrite*, int32_t id, const GDxform*) { said("xform " + std::to_string(id)); return 1; }
int recPropsList(GFAFileWrite*, int32_t n) { said("props_list " + std::to_string(n)); return 1; }
int recProps(GFAFileWrite*, int32_t id, const GDprops*) { said("props " + std::to_string(id)); return 1; }
int recModesList(GFAFileWrite*, int32_t n) { said("modes_list " + std::to_string(n)); return 1; }
int recModes(GFAFileWrite*, int32_t id, const GDmodes*) { said("modes " + std::to_string(id)); return 1; }
int recTextureList(GFAFileWrite*, int32_t n) { said("texture_list " + std::to_string(n)); return 1; }
int recTxtrList(GFAFileWrite*, int32_t n) { said("txtrxform_list " + std::to_string(n)); return 1; }
int recCameraList(GFAFileWrite*, int32_t n) { said("camera_list " + std::to_string(n)); return 1; }
int recCamera(GFAFileWrite*, const GDcamera*) { said("camera"); return 1; }
int recFrameList(GFAFileWrite*, int32_t n) { said("frame_list " + std::to_string(n)); return 1; }
int recFrame(GFAFileWrite*, const GDframe*) { said("frame"); return 1; }
int recObject(GFAFileWrite*, int32_t index, int32_t geometry, int32_t xform, int32_t props,
              int32_t modes, int32_t texture, int32_t txtrxform, const GDobject* o) {
    // A positive geometry id is logged as 1 and others as they are: 57 becomes "g1", while -1
    // stays "g-1". The expected lines can then say whether an object has geometry without knowing
    // the block's id. The other ids are logged unchanged.
    said("object " + std::to_string(index) + " " + o->name + " g" +
         std::to_string(geometry > 0 ? 1 : geometry) + " x" + std::to_string(xform) + " p" +
         std::to_string(props) + " m" + std::to_string(modes) + " t" + std::to_string(texture) +
         " tx" + std::to_string(txtrxform));
    return 1;
}
int recEnd(GFAFileWrite*) { said("end"); return 1; }
// The null case has its own text because the save also calls abort when no handle was ever
// obtained.
void recAbort(GFAFileWrite* h) { said(h ? "abort" : "abort null"); }

// The names under which the save looks up its writer. They serve twice: SetUp declares a function
// slot for each, and bindArchive derives the archive's function names from them, so a name added
// here needs a counterpart there.
const char* const kWriterNames[] = {
    "GSinit_animation",  "GSwrite_geometry_list", "GSwrite_geometry", "GSwrite_cache",
    "GSwrite_xform_list", "GSwrite_xform",        "GSwrite_props_list", "GSwrite_props",
    "GSwrite_modes_list", "GSwrite_modes",        "GSwrite_texture_list", "GSwrite_texture",
    "GSwrite_txtrxform_list", "GSwrite_txtrxform", "GSwrite_camera_list", "GSwrite_camera",
    "GSwrite_frame_list", "GSwrite_frame",        "GSwrite_object",   "GSend_animation",
    "GSabort_animation",
};

// Gives each test an object with one empty function slot per writer name. A test fills the slots
// with the recorders or with the archive's own functions and then runs the save on a captured
// scene. The object tree, the status, the yes/no answer and the call log are shared by the whole
// process, hence the resets around each test.
class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMstatus_test_reset();
        saveCalls().clear();
        std::string text = "group saver {";
        for (const char* n : kWriterNames) text += std::string(" func ") + n + ";";
        text += " };\n";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        // The object is looked up once here. The bind functions change its slots in place, so the
        // id stays good for the whole test.
        saver_ = OMfind_str_subobj(OMinst_obj, "saver", 0);
    }
    // The yes/no answer is global, so it is put back here, or a refusal set by one test would also
    // answer the questions of the next.
    void TearDown() override {
        ERRset_yesno_test_answer(-1);
        OMstatus_test_reset();
        OMtest_reset();
    }
    // A failed assertion leaves this helper only and the test carries on, so the slot's name is
    // added to the message.
    void bind(const char* name, OMgeneric_func fn) {
        ASSERT_EQ(OMset_func_val(OMfind_str_subobj(saver_, name, 0), fn), 1) << name;
    }
    // Binds 19 of the 21 names. GSwrite_texture and GSwrite_txtrxform stay empty, which gives the
    // tests a writer with missing functions.
    void bindRecorder() {
        bind("GSinit_animation", OMgeneric(&recInit));
        bind("GSwrite_geometry_list", OMgeneric(&recGeometryList));
        bind("GSwrite_geometry", OMgeneric(&recGeometry));
        bind("GSwrite_cache", OMgeneric(&recCache));
        bind("GSwrite_xform_list", OMgeneric(&recXformList));
        bind("GSwrite_xform", OMgeneric(&recXform));
        bind("GSwrite_props_list", OMgeneric(&recPropsList));
        bind("GSwrite_props", OMgeneric(&recProps));
        bind("GSwrite_modes_list", OMgeneric(&recModesList));
        bind("GSwrite_modes", OMgeneric(&recModes));
        bind("GSwrite_texture_list", OMgeneric(&recTextureList));
        bind("GSwrite_txtrxform_list", OMgeneric(&recTxtrList));
        bind("GSwrite_camera_list", OMgeneric(&recCameraList));
        bind("GSwrite_camera", OMgeneric(&recCamera));
        bind("GSwrite_frame_list", OMgeneric(&recFrameList));
        bind("GSwrite_frame", OMgeneric(&recFrame));
        bind("GSwrite_object", OMgeneric(&recObject));
        bind("GSend_animation", OMgeneric(&recEnd));
        bind("GSabort_animation", OMgeneric(&recAbort));
    }
    // The archive writer's own functions, as the save module's object binds them.
    void bindArchive() {
        // The functions are registered first because the text below refers to them by name.
        ASSERT_EQ(GFAregister_funcs(), 1);
        std::string text = "saver {";
        for (const char* n : kWriterNames) {
            // Skips the two letters "GS" and puts "GFA" in their place: "GSwrite_cache" becomes
            // "GFAwrite_cache".
            std::string gfa = std::string("GFA") + (n + 2);
            text += std::string(" ") + n + " = \"" + gfa + "\";";
        }
        text += " };\n";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    }
    // Runs one save with the default format. With overwrite left at 1 the user is not asked about
    // an existing file. Tests that need another format, or look at the lists afterwards, make
    // their own GeomSave.
    int save(GDview* view, const char* path, int overwrite = 1) {
        GeomSave s(saver_);
        s.setFileName(path);
        s.overwrite = overwrite;
        return GD_save_animation(&s, view);
    }

    OMobj_id saver_ = OMnull_obj;
};

using Calls = std::vector<std::string>;

TEST_F(SaveTest, CallsComeInTheirOrderWithSharedItemsListedOnce) {
    bindRecorder();
    // Two frames are the least that can show sharing: an item listed once per frame would appear
    // twice.
    CapturedScene s;
    s.capture(2);
    ERRcapture_start();
    EXPECT_EQ(save(s.view(), "/nonexistent/never-opened.gfa"), 1);
    // The texture and texture-transform item writers are unbound: reported, and skipped.
    const auto errs = ERRcapture_stop();
    EXPECT_FALSE(errs.empty());
    // Top copies share their live object's transform, which "points" shares too; below the top
    // a copy takes a snapshot of its own. The copies share the geometry blocks of their live
    // objects.
    const Calls& c = saveCalls();
    // Makes the first two reads valid. The loop below then checks the index before each group it
    // reads.
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0], "init 0 2");
    EXPECT_EQ(c[1], "geometry_list 3");
    size_t i = 2;
    // Three objects with geometry over two frames make six uses, but there are only three blocks.
    // Each is announced with one cache entry, which follows at once.
    for (int g = 0; g < 3; ++g) {
        ASSERT_LT(i, c.size());
        EXPECT_EQ(c[i++], "geometry 1");
        EXPECT_EQ(c[i++], "cache");
    }
    ASSERT_LT(i, c.size());
    // Two transforms serve both frames. The object lines below refer to them by these ids: 0 for
    // top and 1 for points.
    EXPECT_EQ(c[i++], "xform_list 2");
    EXPECT_EQ(c[i++], "xform 0");
    EXPECT_EQ(c[i++], "xform 1");
    EXPECT_EQ(c[i++], "props_list 1");
    EXPECT_EQ(c[i++], "props 0");
    EXPECT_EQ(c[i++], "modes_list 1");
    EXPECT_EQ(c[i++], "modes 0");
    // An empty list still gets its count written, and no item calls follow it.
    EXPECT_EQ(c[i++], "texture_list 0");
    EXPECT_EQ(c[i++], "txtrxform_list 0");
    // The remaining calls are compared as one list, so an extra call at the end fails too.
    const Calls rest(c.begin() + static_cast<long>(i), c.end());
    // Each camera writes its own frame list. Within a frame the objects come parent first and
    // their index starts again at 0. An id of -1 means that the object has no such item of its
    // own, so tris, with geometry alone, has -1 everywhere else.
    const Calls expected = {
        "camera_list 2",
        "camera",
        "frame_list 2",
        "frame",
        "object 0 top g-1 x0 p0 m0 t-1 tx-1",
        "object 1 tris g1 x-1 p-1 m-1 t-1 tx-1",
        "object 2 points g1 x1 p-1 m-1 t-1 tx-1",
        "frame",
        "object 0 top g-1 x0 p0 m0 t-1 tx-1",
        "object 1 tris g1 x-1 p-1 m-1 t-1 tx-1",
        "object 2 points g1 x1 p-1 m-1 t-1 tx-1",
        "camera",
        "frame_list 2",
        "frame",
        "object 0 line g1 x-1 p-1 m-1 t-1 tx-1",
        "frame",
        "object 0 line g1 x-1 p-1 m-1 t-1 tx-1",
        "end",
    };
    EXPECT_EQ(rest, expected);
}

// Without captured frames every list count is 0, but both cameras are still written, each without
// a frame list, and the save counts as a success.
TEST_F(SaveTest, AViewThatNeverCapturedWritesEmptyListsAndItsCameras) {
    bindRecorder();
    CapturedScene s;
    ERRcapture_start();
    EXPECT_EQ(save(s.view(), "/nonexistent/empty.gfa"), 1);
    ERRcapture_stop();
    const Calls expected = {"init 0 0",      "geometry_list 0", "xform_list 0",
                            "props_list 0",  "modes_list 0",    "texture_list 0",
                            "txtrxform_list 0", "camera_list 2", "camera",
                            "camera",        "end"};
    EXPECT_EQ(saveCalls(), expected);
}

TEST_F(SaveTest, RefusalsAndInterruptionsEndTheSaveCleanly) {
    bindRecorder();
    CapturedScene s;
    s.capture(2);
    // No name: nothing is called.
    {
        // Built by hand because save() always sets a name.
        GeomSave unnamed(saver_);
        ERRcapture_start();
        EXPECT_EQ(GD_save_animation(&unnamed, s.view()), 0);
        const auto errs = ERRcapture_stop();
        // Asserted, since the next lines read the first error.
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "GD_save_animation");
        EXPECT_NE(errs[0].text.find("no filename set"), std::string::npos);
        EXPECT_TRUE(saveCalls().empty());
    }
    // An existing file the user will not have overwritten stays as it was.
    {
        gfa_test::Scratch file;
        file.fill(gfa_test::Bytes{'o', 'l', 'd'});
        // The answer 0 stands for the user's refusal. It is needed because this save runs with
        // overwrite set to 0 on a file that exists.
        ERRset_yesno_test_answer(0);
        ERRcapture_start();
        EXPECT_EQ(save(s.view(), file.path.c_str(), 0), 0);
        ERRcapture_stop();
        EXPECT_TRUE(saveCalls().empty());
        // The old bytes must still be there, which shows that the refusal came before the file was
        // opened for writing.
        EXPECT_EQ(file.contents(), (gfa_test::Bytes{'o', 'l', 'd'}));
    }
    // A stop while the lists are written gives the file up once and keeps no references: the
    // frames' blocks and attributes are held by the frames alone afterwards.
    for (int at : {2, 8}) {
        // Two stop points are tried, so that the clean-up is checked with different amounts of the
        // lists already written.
        SCOPED_TRACE(at);
        saveCalls().clear();
        // The saver is kept in the test because its lists are examined after the call.
        GeomSave saver(saver_);
        saver.setFileName("/nonexistent/stopped.gfa");
        saver.overwrite = 1;
        OMstatus_test_stop_at(at);
        ERRcapture_start();
        EXPECT_EQ(GD_save_animation(&saver, s.view()), 0);
        ERRcapture_stop();
        OMstatus_test_stop_at(0);
        int aborts = 0;
        // The comparison adds 1 for each matching call. The log holds "abort" and not "abort
        // null", because the start had succeeded and its handle must be given back.
        for (const auto& call : saveCalls()) aborts += call == "abort";
        EXPECT_EQ(aborts, 1);
        // Nothing may be called after the abort, as the handle is no longer valid for the writer
        // then.
        EXPECT_EQ(saveCalls().back(), "abort");
        // The saver is still alive here, so empty lists mean that the interrupted save released
        // its items itself and did not leave them to the destructor.
        EXPECT_EQ(saver.lists.geometry.count() + saver.lists.xforms.count() +
                      saver.lists.props.count() + saver.lists.modes.count(),
                  0);
    }
}

TEST_F(SaveTest, AMissingWriterIsReportedAndTheSaveCarriesOn) {
    bindRecorder();
    // Takes away one function from the full recorder, so its absence is the one new difference
    // from a normal save.
    ASSERT_EQ(OMset_func_val(OMfind_str_subobj(saver_, "GSwrite_geometry_list", 0), nullptr), 1);
    CapturedScene s;
    s.capture(1);
    ERRcapture_start();
    EXPECT_EQ(save(s.view(), "/nonexistent/x.gfa"), 1);
    const auto errs = ERRcapture_stop();
    bool named = false;
    // The unbound writers may add errors of their own, so the name is searched for in all of them
    // and not just in the first.
    for (const auto& e : errs) named = named || e.text.find("GSwrite_geometry_list") != std::string::npos;
    EXPECT_TRUE(named);
    // Tests for a prefix, which covers "geometry_list" and "geometry" alike: without the list
    // call, its items are left out too.
    for (const auto& call : saveCalls()) EXPECT_NE(call.rfind("geometry", 0), 0u) << call;
    // The save still reaches the normal end call and is not aborted.
    EXPECT_EQ(saveCalls().back(), "end");
    // Without an init function nothing is written and the abort gets no handle.
    saveCalls().clear();
    ASSERT_EQ(OMset_func_val(OMfind_str_subobj(saver_, "GSinit_animation", 0), nullptr), 1);
    ERRcapture_start();
    EXPECT_EQ(save(s.view(), "/nonexistent/x.gfa"), 0);
    ERRcapture_stop();
    // The start is the one call that cannot be skipped. Without a handle no list is written and
    // the save fails.
    EXPECT_EQ(saveCalls(), (Calls{"abort null"}));
}

// ---- through the archive ----

void expectSameTree(const GDobject* a, const GDobject* b) {
    // Walks both trees in step and compares them node by node. A failed assertion ends the
    // comparison of this node and its children, while the caller goes on with the next sibling.
    ASSERT_NE(b, nullptr);
    // The traces nest with the recursion, so a failure prints the names from the node up to its
    // root.
    SCOPED_TRACE(a->name);
    EXPECT_STREQ(a->name, b->name);
    // Must hold before the recursion at the end, which indexes both child arrays with a's count.
    ASSERT_EQ(a->nchildren, b->nchildren);
    // Both sides must agree on having a transform, so that testing a alone is enough before both
    // are read. The same pattern guards props, modes and the cache.
    ASSERT_EQ(a->xform == nullptr, b->xform == nullptr);
    if (a->xform) {
        // Twelve bytes are the three floats of the position, compared bit for bit and so without
        // tolerance.
        EXPECT_EQ(std::memcmp(a->xform->xlate, b->xform->xlate, 12), 0);
    }
    ASSERT_EQ(a->props == nullptr, b->props == nullptr);
    if (a->props) {
        EXPECT_EQ(a->props->color[0], b->props->color[0]);
    }
    ASSERT_EQ(a->modes == nullptr, b->modes == nullptr);
    if (a->modes) {
        EXPECT_EQ(a->modes->mode[1], b->modes->mode[1]);
    }
    const GDcache* ca = a->cache[GD_RENDERER_REC];
    const GDcache* cb = b->cache[GD_RENDERER_REC];
    ASSERT_EQ(ca == nullptr, cb == nullptr);
    if (ca) {
        // The two entry lists are walked together. If b runs out first, the assertion in the loop
        // catches it. If b has entries left over, the check after the loop does.
        const GDcache_entry* eb = cb->head;
        for (const GDcache_entry* ea = ca->head; ea; ea = ea->next, eb = eb->next) {
            ASSERT_NE(eb, nullptr);
            expect_same_record(ea->geom, eb->geom);
        }
        EXPECT_EQ(eb, nullptr);
    }
    for (int i = 0; i < a->nchildren; ++i) expectSameTree(a->children[i], b->children[i]);
}

TEST_F(SaveTest, ASavedAnimationReadsBackAsCapturedInBothFormats) {
    bindArchive();
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        gfa_test::Scratch file;
        // Both scenes are made anew for each format, so nothing from the first round can stand in
        // for data missing from the second.
        CapturedScene captured;
        captured.capture(3);
        // save() has no parameter for the format, so the saver is set up here.
        GeomSave saver(saver_);
        saver.setFileName(file.path.c_str());
        saver.overwrite = 1;
        saver.format = format;
        // Errors are collected across both the save and the load, and each one is turned into a
        // failure below. A round trip that works but complains does not pass.
        ERRcapture_start();
        EXPECT_EQ(GD_save_animation(&saver, captured.view()), 1);
        CapturedScene loaded(false);
        EXPECT_EQ(GFAload_animation(loaded.view(), nullptr, file.path.c_str(), 0), 1);
        const auto errs = ERRcapture_stop();
        for (const auto& e : errs) ADD_FAILURE() << e.routine << ": " << e.text;
        EXPECT_EQ(loaded.view()->nframes, 3);
        for (int c = 0; c < 2; ++c) {
            const GDflipbook* a = captured.cams[c].flipbook;
            const GDflipbook* b = loaded.cams[c].flipbook;
            ASSERT_NE(b, nullptr);
            // Equal counts are required before the frames are paired up, because the loop ends
            // with the captured list and would not notice extra loaded frames.
            ASSERT_EQ(a->count, b->count);
            const GDframe* fb = b->head;
            for (const GDframe* fa = a->head; fa; fa = fa->next, fb = fb->next) {
                ASSERT_NE(fb, nullptr);
                // Guards the indexing of both object arrays in the next line.
                ASSERT_EQ(fa->nobjs, fb->nobjs);
                for (int i = 0; i < fa->nobjs; ++i) expectSameTree(fa->objs[i], fb->objs[i]);
            }
        }
        // Each frame keeps its own position of top.
        EXPECT_EQ(loaded.cams[0].flipbook->tail->objs[0]->xform->xlate[0], 3.0f);
    }
}

// The folder does not exist, so the writer cannot create the file. The save must return 0, and its
// first error must name the path the user gave.
TEST_F(SaveTest, ASaveThatCannotBeWrittenIsNotReportedAsWritten) {
    bindArchive();
    CapturedScene s;
    s.capture(1);
    ERRcapture_start();
    EXPECT_EQ(save(s.view(), "/nonexistent-folder/anim.gfa"), 0);
    const auto errs = ERRcapture_stop();
    ASSERT_FALSE(errs.empty());
    EXPECT_NE(errs[0].text.find("/nonexistent-folder/anim.gfa"), std::string::npos) << errs[0].text;
}

// Opening a FIFO for writing normally waits until someone reads from it. Nobody does here, so a
// save that simply opened the path would hang the test.
TEST_F(SaveTest, AFifoOrADeviceAsTheFileIsRefusedWithoutWaitingOnIt) {
    bindArchive();
    CapturedScene s;
    s.capture(1);
    // mkfifo needs a name that does not exist yet, so a new folder is made to hold it instead of a
    // temporary file.
    char dir[] = "/tmp/kt_geomsave_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/pipe.gfa";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // Asked whether to overwrite, and refused: nothing is opened.
        ERRset_yesno_test_answer(0);
        // Capturing keeps this refusal's messages out of the second capture, where the first error
        // must name the path.
        ERRcapture_start();
        EXPECT_EQ(save(s.view(), path.c_str(), 0), 0);
        ERRcapture_stop();
        // Told to overwrite: the writer refuses it with a report naming it.
        ERRcapture_start();
        // With overwrite set, the question is skipped, so the refusal has to come from the writer
        // itself.
        EXPECT_EQ(save(s.view(), path.c_str(), 1), 0);
        const auto errs = ERRcapture_stop();
        ASSERT_FALSE(errs.empty());
        EXPECT_NE(errs[0].text.find(path), std::string::npos) << errs[0].text;
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir);
}

// Checks the reference counts by hand. The test holds one reference to each item, so a count of 2
// means that a list holds it as well, and 1 that the list has let go. The inner blocks end the
// life of the lists before the final counts are read.
TEST(CaptureLists, IdsReferencesAndCursorLookups) {
    GDxform* a = GDxform_alloc(OMnull_obj);
    GDxform* b = GDxform_alloc(OMnull_obj);
    GDxform_ref_inc(a);
    GDxform_ref_inc(b);
    {
        XformList l;
        // A null item gets no entry and uses up no id: a, added next, still gets 0.
        EXPECT_EQ(l.add(nullptr), nullptr);
        XformListEntry* ea = l.add(a);
        XformListEntry* eb = l.add(b);
        // Adding an item again returns its first entry. It takes no second reference either, so
        // the count checked below is 2 and not 3.
        EXPECT_EQ(l.add(a), ea);
        EXPECT_EQ(ea->id, 0);
        EXPECT_EQ(eb->id, 1);
        EXPECT_EQ(l.count(), 2);
        EXPECT_EQ(a->ref_count, 2);
        // b is already listed, so its entry comes back and the 7 does not lead to a new one.
        EXPECT_EQ(l.findOrAdd(b, 7), eb);
        // This is the -1 that the object calls carry for an item they do not have.
        EXPECT_EQ(XformListEntry::idOf(nullptr), -1);
        // A lookup with the cursor leaves it on the entry found, so items asked for in list order
        // are met one after the other.
        l.rewind();
        EXPECT_EQ(l.findByItemWithCursor(a), ea);
        EXPECT_EQ(l.findByItemWithCursor(b), eb);
        EXPECT_EQ(l.cursor(), eb);
        // a lies before the cursor, which stands on b, so the lookup has to find entries behind it
        // as well.
        EXPECT_EQ(l.findByItemWithCursor(a), ea);
        EXPECT_EQ(l.cursor(), ea);
        EXPECT_EQ(l.findByItemWithCursor(nullptr), nullptr);
    }
    // The list went out of scope without a clear(), so its destructor must have given back the
    // references.
    EXPECT_EQ(a->ref_count, 1);
    EXPECT_EQ(b->ref_count, 1);
    {
        GeometryList g;
        GDcache* block = GDcache_create();
        GDcache_ref_inc(block);
        // Geometry is found by id and not by pointer, so an entry can exist before its block is
        // known.
        GeometryListEntry* e = g.findOrAddById(nullptr, 5);
        EXPECT_EQ(e->item, nullptr);
        // An entry listed without its block (moved to a disc store) takes it when met again.
        EXPECT_EQ(g.findOrAddById(block, 5), e);
        EXPECT_EQ(e->item, block);
        // One reference is the test's and one was taken when the entry received the block.
        EXPECT_EQ(block->ref_count, 2);
        g.clear();
        EXPECT_EQ(block->ref_count, 1);
        EXPECT_EQ(g.count(), 0);
        // The test's own reference goes last, so the count could still be read after the list was
        // cleared.
        GDcache_ref_dec(block);
    }
    GDxform_ref_dec(a);
    GDxform_ref_dec(b);
}

}  // namespace geom_save_test
