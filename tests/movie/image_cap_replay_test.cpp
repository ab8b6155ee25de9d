// The image capture module as a wrapper class: its entry points by name, playback of the
// captured pictures into the output field "LFrameBuffer" (as captured, or upside down), the
// replay timer stepping the picture shown on the event loop's ticks, and the one-line refusals.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "src/anim/anim_methods.h"
#include "src/movie/capture_modules.h"
#include "src/movie/image_cap.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace image_cap_replay_test {

namespace fs = std::filesystem;

// Drives the image capture module through its object parameters and checks the pictures it plays
// back. The fixture makes the module in the object tree and changes its input field three times,
// which leaves three captured pictures. Tests then set parameters, which is what makes the module
// act, and read the output field back as bytes. Timer steps come from turns of the event loop,
// which the tests run by hand on a test clock. The object tree is global, so each test starts from
// a reset one.
constexpr int kW = 6, kH = 4;

// Picture k: every pixel different, and different from the same pixel of every other picture,
// so that a row out of place or a picture out of turn shows.
std::vector<unsigned char> picture(int k) {
    std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = 255;
            // Picture 5 ends at 205, within a byte, and steps of 40 exceed the width of 6, so no
            // value recurs between pictures.
            p[1] = static_cast<unsigned char>(40 * k + x);
            p[2] = static_cast<unsigned char>(10 * y);
            p[3] = static_cast<unsigned char>(200 - k);
        }
    return px;
}

// Reverses the order of the rows and leaves each row as it is. A row is 6 x 4 = 24 bytes, so bytes
// 0 to 23 land at 72 to 95.
std::vector<unsigned char> upside_down(const std::vector<unsigned char>& px) {
    std::vector<unsigned char> out(px.size());
    const size_t row = static_cast<size_t>(kW) * 4;
    for (int y = 0; y < kH; ++y)
        std::copy(px.begin() + static_cast<long>(y * row), px.begin() + static_cast<long>((y + 1) * row),
                  out.begin() + static_cast<long>((kH - 1 - y) * row));
    return out;
}

std::string as_values(const std::vector<unsigned char>& px) {
    std::ostringstream t;
    // The cast to int prints numbers; an unsigned char would go into the stream as a character.
    for (size_t i = 0; i < px.size(); ++i) t << (i ? "," : "") << int(px[i]);
    return t.str();
}

// Captured images carry the same numbers, 0 to 2, as the argument of picture, so tests use one
// number for both.
class ImageReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        EVtest_reset();
        EVuse_test_clock(1);
        OMtest_reset();
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/kt_image_replay_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Definitions and methods both come before the module is made: the object text names
        // ANIM.ImageCap, and its methods are found by their registered names.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_anim.v", "templ_anim_imagecap.v"}));
        ASSERT_EQ(KTmovie_register(), 1);
        // Three pictures taken from the input field as it changes, kept in memory.
        ASSERT_TRUE(parse("Field_Unif img { ndim = 2; dims = {" + std::to_string(kW) + ", " +
                          std::to_string(kH) + "}; nspace = 2; points = {0,0, 5,3}; nnode_data = 1;"
                          " node_data[0] { veclen = 4; values = {" + as_values(picture(5)) + "}; }; };\n"
                          "ANIM.ImageCap cap { LInputFrameBuffer => <-.img; LAnimTempDir = \"" + dir_ +
                          "\"; LMode = 2; };\n"));
        // Each parse replaces the field's values, and the module takes one picture per change. The
        // total of 3 shows that the starting values, picture 5, were not captured.
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(parse("img.node_data[0].values = {" + as_values(picture(k)) + "};\n"));
        ASSERT_EQ(cap().get<int>("LTotalImages", -1), 3);
        // Taken once the module exists, so that anything registered by then is not mistaken for a
        // running replay timer.
        baseline_ = EVtest_count();
    }
    // Objects go first, while the event loop and the picture directory are still there. The
    // error_code form of remove_all reports a failure instead of throwing.
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
        EVtest_reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
    // Looked up anew on each call, so tests keep no handle to a module that has been replaced or
    // removed.
    static kt::om::Params cap() { return kt::om::Params(OMfind_str_subobj(OMinst_obj, "cap", 0)); }
    // The output field's size and pixels (empty when it holds no picture).
    static std::vector<unsigned char> shown(int* w = nullptr, int* h = nullptr) {
        const OMobj_id fb = cap().find("LFrameBuffer");
        ArrBlock<int64_t> dims;
        int ndim = 0;
        // w and h are set before the later checks, so an empty vector, not the size, is the sign
        // that there is no picture.
        if (FLDget_dims(fb, dims.out(), &ndim) != 1 || ndim != 2 || !dims) return {};
        if (w) *w = static_cast<int>(dims[0]);
        if (h) *h = static_cast<int>(dims[1]);
        int veclen = 0;
        if (FLDget_node_data_veclen(fb, 0, &veclen) != 1 || veclen != 4) return {};
        int type = DTYPE_BYTE;
        ArrBlock<unsigned char> data;
        int64_t n = 0;
        if (FLDget_node_data(fb, 0, &type, data.out(), &n, OM_GET_ARRAY_RD) != 1 || !data) return {};
        // n counts bytes, not nodes: 6 x 4 x 4 = 96. The copy is unaffected by later changes to
        // the field, which the test with a number past the end relies on.
        return std::vector<unsigned char>(data.get(), data.get() + n);
    }
    std::string dir_;
    int baseline_ = 0;
};

TEST_F(ImageReplay, PlaybackWritesEachPictureIntoTheOutputFieldAsCapturedOrUpsideDown) {
    ERRcapture_start();
    ASSERT_TRUE(cap().set("LMode", 4));
    for (int flip = 0; flip <= 1; ++flip) {
        ASSERT_TRUE(cap().set("LFlipFrameBuffer", flip));
        // No number follows itself, even across the change of flip (1, then 2), so each set is a
        // real change after the first.
        for (int k : {2, 0, 1}) {
            SCOPED_TRACE("flip " + std::to_string(flip) + ", picture " + std::to_string(k));
            ASSERT_TRUE(cap().set("LCurrentImage", k));
            int w = 0, h = 0;
            const std::vector<unsigned char> got = shown(&w, &h);
            EXPECT_EQ(w, kW);
            EXPECT_EQ(h, kH);
            EXPECT_EQ(got, flip ? upside_down(picture(k)) : picture(k));
        }
    }
    int id = 0;
    ASSERT_EQ(FLDget_node_data_id(cap().find("LFrameBuffer"), 0, &id), 1);
    EXPECT_EQ(id, FLD_ID_BYTE_COLORS);
    // A picture number past the end leaves the field showing what it showed.
    const std::vector<unsigned char> before = shown();
    // Valid numbers are 0 to 2. The number 7 is passed over in silence: the error capture that
    // ends below must be empty.
    ASSERT_TRUE(cap().set("LCurrentImage", 7));
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(ERRcapture_stop().empty());
}

TEST_F(ImageReplay, SwappedOutPicturesArePlayedAndStaySwappedOut) {
    ASSERT_TRUE(cap().set("LCaptureMode", 0));
    ASSERT_TRUE(cap().set("LRecord", 0));  // any update swaps them out
    auto files = [&] {
        int n = 0;
        // is_regular_file gives a bool, so each plain file adds one and anything else adds
        // nothing.
        for (const auto& e : fs::directory_iterator(dir_)) n += e.is_regular_file();
        return n;
    };
    ASSERT_EQ(files(), 3);
    ASSERT_TRUE(cap().set("LMode", 4));
    ASSERT_TRUE(cap().set("LFlipFrameBuffer", 1));
    ASSERT_TRUE(cap().set("LCurrentImage", 1));
    EXPECT_EQ(shown(), upside_down(picture(1)));
    // Still three files: playing a picture neither removes its file nor leaves a new one behind.
    EXPECT_EQ(files(), 3);
}

TEST_F(ImageReplay, TheTimerStepsThePictureShownOnTheEventLoop) {
    ASSERT_TRUE(cap().set("LMode", 4));
    // Cycle type 0 stops at the last picture; type 1, used further down, goes back to the first.
    ASSERT_TRUE(cap().set("LCycleType", 0));
    // The module's delay counts from the start: the run starts without changing it first.
    ASSERT_TRUE(cap().set("LRunForward", 1));
    EXPECT_EQ(cap().get<int>("LTimerActive", -1), 1);
    EXPECT_EQ(EVtest_count(), baseline_ + 1);
    EXPECT_EQ(EVnext_due_ms(), 10);
    std::vector<int> seen{cap().get<int>("LCurrentImage", -1)};
    // Ten turns are more than three pictures need. Only changes are recorded, so idle turns after
    // the end add nothing to seen.
    for (int i = 0; i < 10; ++i) {
        EVrun_once(100);
        const int cur = cap().get<int>("LCurrentImage", -1);
        if (cur != seen.back()) {
            seen.push_back(cur);
            EXPECT_EQ(shown(), picture(cur)) << "picture " << cur;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cap().get<int>("LTimerActive", -1), 0);
    EXPECT_EQ(EVtest_count(), baseline_);

    // A loop with a new delay goes round until it is switched off; the module's removal ends a
    // running tick.
    ASSERT_TRUE(cap().set("LRunForward", 0));
    ASSERT_TRUE(cap().set("LCycleType", 1));
    ASSERT_TRUE(cap().set("LPBDelay", 3));
    // LRunForward was put back to 0 above, so setting it to 1 is again a change and starts a new
    // run.
    ASSERT_TRUE(cap().set("LRunForward", 1));
    // A delay of 3 gives a step of 30 ms, so one unit is 10 ms.
    EXPECT_EQ(cap().get<int>("LTimerStep", -1), 30);
    seen = {cap().get<int>("LCurrentImage", -1)};
    for (int i = 0; i < 6; ++i) {
        // 30 ms is exactly one step, so each turn moves on by one picture. The run begins at 2,
        // where the first one ended, and the start value plus six steps make seven entries.
        EVrun_once(30);
        seen.push_back(cap().get<int>("LCurrentImage", -1));
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 1, 2, 0, 1, 2}));
    // Removed while the loop is still running: the event count must fall back at once, without
    // another turn.
    ASSERT_EQ(OMdestroy_obj(cap().id(), 0), 1);
    EXPECT_EQ(EVtest_count(), baseline_);
    // A tick still pending would reach a module that no longer exists; getting through these turns
    // is the check.
    for (int i = 0; i < 3; ++i) EVrun_once(100);
}

TEST_F(ImageReplay, PlaybackWithoutAnOutputFieldOrOutsideAPlaybackModeSaysSoOnce) {
    // A template bound to the same class but without LFrameBuffer. Its update method is tied to
    // LMode and LCurrentImage, so the sets below run it.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library KT_TEST_CAP {\n"
                             "   group NoOutput<cxx_class=\"ANIM_ImageCap\"> {\n"
                             "      int LMode = 4;\n"
                             "      int LCaptureMode = 1;\n"
                             "      int LCurrentImage = 0;\n"
                             "      omethod LUpdate(.LMode, .LCurrentImage) = \"ANIM_ImageCap__LUpdate__stub\";\n"
                             "   };\n"
                             "};\n",
                             0),
              1);
    ASSERT_TRUE(parse("KT_TEST_CAP.NoOutput bare;\n"));
    const kt::om::Params bare(OMfind_str_subobj(OMinst_obj, "bare", 0));
    struct Case {
        const kt::om::Params module;
        int mode;
        const char* message;
    };
    const Case cases[] = {
        {bare, 4, "Can't access output field."},
        {cap(), 1, "Mode needs to be set to playback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Set before the error capture starts, so a message caused by the mode change stays out of
        // the count.
        ASSERT_TRUE(c.module.set("LMode", c.mode));
        ERRcapture_start();
        ASSERT_TRUE(c.module.set("LCurrentImage", 1));
        const std::vector<ErrRecord> got = ERRcapture_stop();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].routine, "ImageCapture");
        EXPECT_EQ(got[0].text, c.message);
    }
}

TEST(ImageCapEntryPoints, ExactlyTheWrapperEntryPointsAreRegistered) {
    OMtest_reset();
    // Both sets of methods are registered, since a name's absence proves something only after both
    // have had the chance to add it.
    ASSERT_EQ(KTanim_register(), 1);
    ASSERT_EQ(KTmovie_register(), 1);
    const char* const registered[] = {
        "ANIM_GeomCap__CUpdate__stub", "ANIM_GeomCap__free", "ANIM_GeomCap__inst",
        "ANIM_GeomRep__ConInstance__stub", "ANIM_GeomRep__free", "ANIM_GeomRep__inst",
        "ANIM_GeomRep__CUpdate__stub", "ANIM_GeomSave_templ__SGFAUpdate__stub",
        "ANIM_GeomSave_templ__free", "ANIM_GeomSave_templ__inst", "ANIM_ImageCap__ChooseCodec__stub",
        "ANIM_ImageCap__free", "ANIM_ImageCap__inst", "ANIM_ImageCap__LUpdate__stub",
    };
    for (const char* name : registered) EXPECT_NE(OMname_to_func(name), nullptr) << name;
    // The plain methods they replace are gone, so that no object reaches a module's state two
    // ways; the animation control and the interpolators keep their plain methods.
    const char* const gone[] = {
        "ANIM_GeomCap_inst", "ANIM_GeomCap_CUpdate", "ANIM_GeomRep_ConInstance",
        "ANIM_GeomSave_SGFAUpdate", "ANIM_ImageCap_inst", "ANIM_ImageCap_LUpdate",
        "ANIM_ImageCap_free", "ANIM_AnimControl__inst", "ANIM_ScalarInterpolator__inst",
    };
    for (const char* name : gone) EXPECT_EQ(OMname_to_func(name), nullptr) << name;
    OMtest_reset();
}

TEST(ImageCapEntryPoints, TheWrapperAnswersForItsPicturesByTheirKeyAlone) {
    OMtest_reset();
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_anim.v", "templ_anim_imagecap.v"}));
    ASSERT_EQ(KTmovie_register(), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "ANIM.ImageCap cap;\n", 0), 1);
    const OMobj_id id = OMfind_str_subobj(OMinst_obj, "cap", 0);
    OMXgroup* w = OMret_omx_ptr(id, 0);
    ASSERT_NE(w, nullptr);
    // class_cast matches by class name and gives null for another class, as for ANIM_GeomCap
    // below, so the result is checked before use.
    auto* wrapper = static_cast<ANIM_ImageCap*>(w->class_cast("ANIM_ImageCap"));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(w->ret_class_ptr("ImageCap", nullptr), wrapper->impl);
    EXPECT_NE(wrapper->impl, nullptr);
    // Keys match exactly: another case or a trailing blank finds nothing.
    EXPECT_EQ(w->ret_class_ptr("imagecap", nullptr), nullptr);
    EXPECT_EQ(w->ret_class_ptr("ImageCap ", nullptr), nullptr);
    int given = 0;
    // A pointer passed in comes back unchanged; the lookup fills in only a null one.
    EXPECT_EQ(w->ret_class_ptr("ImageCap", &given), &given);
    EXPECT_EQ(w->class_cast("ANIM_GeomCap"), nullptr);
    EXPECT_EQ(ANIM_ImageCap__ChooseCodec__stub(w, 0, 0), 1);
    // A wrapper bound by hand defers to the kept one.
    ANIM_ImageCap by_hand(id, nullptr, OMX_TOP, nullptr, "ANIM.ImageCap");
    // The object already has its wrapper, so this one gets no impl of its own. Releasing it must
    // leave the kept wrapper usable, which the read of LTotalImages goes through.
    by_hand.init_class_ptr();
    EXPECT_EQ(by_hand.impl, nullptr);
    EXPECT_EQ(by_hand.ret_class_ptr("ImageCap", nullptr), wrapper->impl);
    by_hand.free_class_ptr();
    EXPECT_EQ(static_cast<int>(wrapper->LTotalImages), 0);
    OMtest_reset();
}

TEST_F(ImageReplay, TheCompressorIsChosenAmongFfmpegsEncodersAndWritesTheMovie) {
    const std::vector<KTaviCompressor> all = KTavi_compressors();
    int mjpg = -1;
    // The position in this list is also the answer the dialog expects. Which encoders there are
    // depends on the FFmpeg at hand, hence the search by fourcc.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].fourcc == "MJPG") mjpg = static_cast<int>(i);
    ASSERT_GE(mjpg, 0) << "this FFmpeg offers no Motion JPEG encoder";
    for (const KTaviCompressor& c : all) EXPECT_EQ(c.fourcc.size(), 4u) << c.name;
    ERRcapture_start();
    // Chosen when compression is switched on.
    kt::os::setChoiceTestAnswers({mjpg});
    ASSERT_TRUE(cap().set("AVImode", 1));
    EXPECT_EQ(cap().get_string("AVIfourcc").value_or(""), "MJPG");
    // Cancelled: the choice stays; switched off: no question at all.
    kt::os::setChoiceTestAnswers({-1, 0});
    // Switching off must use up no answer. If it took the -1, switching on would take the 0 and
    // the question asked by hand below would find none left.
    ASSERT_TRUE(cap().set("AVImode", 0));
    ASSERT_TRUE(cap().set("AVImode", 1));
    EXPECT_EQ(cap().get_string("AVIfourcc").value_or(""), "MJPG");
    kt::os::ChoiceRequest probe;
    // The same caption as the module's own question, so the line this one reports is filtered out
    // at the end as well.
    probe.caption = "Choose Compression";
    probe.items = {"left for the next question"};
    EXPECT_EQ(kt::os::askChoice(probe), 0);  // the second scripted answer was never asked for
    // Headless, a run that answers "ok" keeps the compressor the dialog opened with.
    {
        // The scripted answers are used up by now, so the environment variable decides; the guard
        // limits it to this block.
        kt_test::EnvGuard env("KT_DIALOG_ANSWER", std::string("ok"));
        ASSERT_TRUE(cap().set("AVImode", 0));
        ASSERT_TRUE(cap().set("AVImode", 1));
        EXPECT_EQ(cap().get_string("AVIfourcc").value_or(""), "MJPG");
    }
    // The movie is written with it.
    const std::string movie = dir_ + "/chosen.avi";
    // LGenMovie comes last, as it starts the writing and needs the file name, movie mode and frame
    // rate in place.
    ASSERT_TRUE(parse("cap.LAnimOutFile = \"" + movie + "\"; cap.LMovieMode = 0; cap.AVIfps = 5;"
                      " cap.LGenMovie = 1;\n"));
    std::ifstream in(movie, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // In an AVI stream header the stream type "vids" is followed directly by the codec's fourcc,
    // so one search confirms both.
    EXPECT_NE(bytes.find("vidsMJPG"), std::string::npos);
    // A module without pictures asks nothing: the movie's size comes from the first picture.
    kt::os::setChoiceTestAnswers({0});
    ASSERT_TRUE(parse("ANIM.ImageCap empty { LAnimTempDir = \"" + dir_ + "\"; AVImode = 1; };\n"));
    // The scripted 0 is still there for this question, which shows that the module took none.
    EXPECT_EQ(kt::os::askChoice(probe), 0);
    // Clears the script so that later tests find no leftover answers.
    kt::os::setChoiceTestAnswers({});
    // Nothing was reported but the questions' own lines.
    std::vector<std::string> other;
    for (const std::string& line : kt_test::report_lines(ERRcapture_stop()))
        if (line.find("Choose Compression: ") == std::string::npos) other.push_back(line);
    EXPECT_EQ(other, std::vector<std::string>{});
}

}  // namespace image_cap_replay_test
