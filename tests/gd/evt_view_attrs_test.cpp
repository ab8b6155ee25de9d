// The view's settings as editors read and write them, the clock, the renderers' configuration
// report, whole images, and true scale.
#include <cmath>
#include <thread>

#include "platform/base/mat.h"
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::EvtTest;

// Groups the tests of single settings and services, which need no set-up beyond EvtTest. Each test
// makes a view from V text, calls a setter or getter by object id or record, and compares the
// stored value, the result and the reports.
class ViewAttrs : public EvtTest {};

TEST_F(ViewAttrs, IntegerSettersRefuseValuesOutOfRangeAndWriteNothing) {
    view("v");
    const OMobj_id id = obj("v");
    struct Case {
        int (*set)(OMobj_id, int);
        const char* value_name;
        int value;
        int result;
        // The value expected in the object after the call; for a refused value this is the preset
        // written before it.
        int stored;
        // Null means that the call must not report anything.
        const char* report;
    };
    // The values lie at and around the edges of each range: renderer 7 is taken and 8 refused,
    // buffer 2 taken and 3 refused. Negative values are refused as well.
    const Case cases[] = {
        {GDview_set_renderer, "renderer", 7, 1, 7, nullptr},
        {GDview_set_renderer, "renderer", 8, 0, 0, "GDview_set_renderer: Renderer out of range"},
        {GDview_set_renderer, "renderer", -1, 0, 0, "GDview_set_renderer: Renderer out of range"},
        {GDview_set_accel, "accel", 1, 1, 1, nullptr},
        {GDview_set_accel, "accel", 2, 0, 0, "GDview_set_accel: View accelerate out of range"},
        {GDview_set_accel, "accel", -3, 0, 0, "GDview_set_accel: View accelerate out of range"},
        {GDview_set_render_mode, "mode", 1, 1, 1, nullptr},
        {GDview_set_render_mode, "mode", 2, 0, 0, "GDview_set_render_mode: Mode out of range"},
        {GDview_set_buffer_mode, "buffer", 2, 1, 2, nullptr},
        {GDview_set_buffer_mode, "buffer", 3, 0, 1,
         "GDview_set_buffer_mode: Buffer mode out of range"},
        {GDview_set_buffer_mode, "buffer", -1, 0, 1,
         "GDview_set_buffer_mode: Buffer mode out of range"},
    };
    for (const Case& c : cases) {
        // Every round starts from a known preset, 1 for buffer and 0 for the rest, so an earlier
        // case cannot influence the next and a refused value shows up as the preset.
        parse(std::string("v.") + c.value_name + " = " +
              (std::string(c.value_name) == "buffer" ? "1" : "0") + ";");
        // Drops reports caused by the preset, leaving those of the setter to compare.
        reports();
        EXPECT_EQ(c.set(id, c.value), c.result) << c.value_name << " " << c.value;
        EXPECT_EQ(get_int(std::string("v.") + c.value_name), c.stored) << c.value_name;
        // Without a report the expected list is empty, so an unexpected message fails the case
        // too.
        const std::vector<std::string> want =
            c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{};
        EXPECT_EQ(reports(), want) << c.value_name << " " << c.value;
    }
}

TEST_F(ViewAttrs, RendererIsWrittenOnlyWhenItChanges) {
    view("v");
    const OMobj_id id = obj("v");
    // The sequence number changes when the value is written, so an equal number afterwards shows
    // that no write took place. Reading the value alone could not tell the two apart.
    const int seq = OMget_obj_seq(obj("v.renderer"), OMnull_obj, 0);
    // The view starts with renderer 0, so this asks for what is already there; the answer 0 here
    // means nothing was changed.
    EXPECT_EQ(GDview_set_renderer(id, 0), 0);
    EXPECT_EQ(OMget_obj_seq(obj("v.renderer"), OMnull_obj, 0), seq);
    EXPECT_EQ(GDview_set_renderer(id, 1), 1);
    // Starts at a value the getter must replace, so a getter that writes nothing is caught.
    int r = -1;
    EXPECT_EQ(GDview_get_renderer(id, &r), 1);
    EXPECT_EQ(r, 1);
}

TEST_F(ViewAttrs, SwitchesAreWrittenAsZeroOrOne) {
    view("v");
    const OMobj_id id = obj("v");
    struct Case {
        int (*set)(OMobj_id, int);
        int (*get)(OMobj_id, int*);
    };
    const Case cases[] = {
        {GDview_set_stereo, GDview_get_stereo},
        {GDview_set_stereo_enable, GDview_get_stereo_enable},
        {GDview_set_video, GDview_get_video},
        {GDview_set_video_off, GDview_get_video_off},
        {GDview_set_ts_enable, GDview_get_ts_enable},
        {GDview_set_ts_uniform, GDview_get_ts_uniform},
    };
    for (const Case& c : cases) {
        int v = -1;
        // Any non-zero number stands for on: 5 goes in and 1 comes out.
        c.set(id, 5);
        EXPECT_EQ(c.get(id, &v), 1);
        EXPECT_EQ(v, 1);
        c.set(id, 0);
        EXPECT_EQ(c.get(id, &v), 1);
        EXPECT_EQ(v, 0);
    }
}

TEST_F(ViewAttrs, TrueScaleFactorsNotAboveZeroAreWrittenAsOne) {
    view("v");
    const OMobj_id id = obj("v");
    // A NaN fails every comparison, so it counts as not above zero and is stored as 1, like -2 and
    // 0. stored holds the expected result at the same index.
    const float values[] = {-2.0f, 0.0f, NAN, 2.5f};
    const float stored[] = {1.0f, 1.0f, 1.0f, 2.5f};
    for (int i = 0; i < 4; ++i) {
        float s = -1.0f;
        GDview_set_ts_scale(id, values[i]);
        EXPECT_EQ(GDview_get_ts_scale(id, &s), 1);
        EXPECT_FLOAT_EQ(s, stored[i]) << values[i];
        GDview_set_ts_yscale(id, values[i]);
        EXPECT_EQ(GDview_get_ts_yscale(id, &s), 1);
        EXPECT_FLOAT_EQ(s, stored[i]) << values[i];
    }
}

TEST_F(ViewAttrs, GettersOfAViewWithoutTheValuesGiveTheirDefaults) {
    parse("group bare { int other = 3; };");
    const OMobj_id id = obj("bare");
    float f = -7.0f;
    int i = -7;
    // The result 0 says the value is missing, but the default is written all the same: 1 for the
    // two scales, 0 for the origin and the switch.
    EXPECT_EQ(GDview_get_ts_scale(id, &f), 0);
    EXPECT_FLOAT_EQ(f, 1.0f);
    // Put back to -7 before each call, so that a default left from the call before cannot pass for
    // a new one.
    f = -7.0f;
    EXPECT_EQ(GDview_get_ts_yscale(id, &f), 0);
    EXPECT_FLOAT_EQ(f, 1.0f);
    f = -7.0f;
    EXPECT_EQ(GDview_get_ts_xorig(id, &f), 0);
    EXPECT_FLOAT_EQ(f, 0.0f);
    EXPECT_EQ(GDview_get_ts_enable(id, &i), 0);
    EXPECT_EQ(i, 0);
    // The others leave the caller's value.
    i = -7;
    // Here the caller's variable must keep its content, so callers of these getters have to set it
    // beforehand or check the result.
    EXPECT_EQ(GDview_get_accel(id, &i), 0);
    EXPECT_EQ(i, -7);
    float rgb[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(GDview_get_back_col(id, rgb), 0);
    EXPECT_FLOAT_EQ(rgb[0], 0.5f);
}

TEST_F(ViewAttrs, BackgroundColourTakesAtMostThreeValuesOfAnyArray) {
    view("v");
    const float rgb[3] = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(GDview_set_back_col(obj("v"), rgb), 1);
    // One element more than a colour needs: the 9 in the last place must survive, which shows that
    // no fourth value is written.
    float got[4] = {9, 9, 9, 9};
    EXPECT_EQ(GDview_get_back_col(obj("v"), got), 1);
    EXPECT_FLOAT_EQ(got[0], 0.1f);
    EXPECT_FLOAT_EQ(got[2], 0.3f);
    EXPECT_FLOAT_EQ(got[3], 9.0f);
    // A shorter array fills only what it has.
    parse("group w { float back_col[] = {0.7}; };");
    // One value in the object is enough for the result 1. Only element 0 is replaced and the
    // caller's other elements stay at 9.
    float short_got[3] = {9, 9, 9};
    EXPECT_EQ(GDview_get_back_col(obj("w"), short_got), 1);
    EXPECT_FLOAT_EQ(short_got[0], 0.7f);
    EXPECT_FLOAT_EQ(short_got[1], 9.0f);
}

TEST_F(ViewAttrs, TimeKinds) {
    double first = -1.0;
    double second = -1.0;
    // Kind 3 starts the clock anew and gives 0. These calls return 0 for success and 1 for
    // failure, the reverse of the setters and getters above.
    EXPECT_EQ(GDview_get_time(3, &first), 0);
    EXPECT_EQ(first, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GDview_get_time(2, &second), 0);
    // Kind 2 gives the seconds since that start. The sleep is 20 ms; the lower bound of 15 ms
    // leaves room for coarse timers, and the wide upper bound still catches an answer in
    // milliseconds.
    EXPECT_GE(second, 0.015);
    EXPECT_LT(second, 10.0);
    double secs = 0.0;
    // Kind 1 writes an int and the others used here a double, so the variable must fit the kind.
    int ms = 0;
    EXPECT_EQ(GDview_get_time(0, &secs), 0);
    EXPECT_EQ(GDview_get_time(1, &ms), 0);
    EXPECT_GT(secs, 0.0);
    // A null result pointer is accepted quietly, as the empty list of reports below confirms.
    EXPECT_EQ(GDview_get_time(2, nullptr), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(GDview_get_time(4, &secs), 1);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDview_get_time: Time requested in unknown units"});
}

TEST_F(ViewAttrs, ConfigFlagsAreWrittenOnlyWhenTheyDiffer) {
    GDview* v = view("v");
    // The arguments stand for bits 0 to 3 in order, and any non-zero value sets its bit. Here 1,
    // 0, 7, 0 sets bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(GDview_set_config_flags(v, 1, 0, 7, 0), 1);
    EXPECT_EQ(get_int("v.config_flags"), 0x5);
    const int seq = OMget_obj_seq(obj("v.config_flags"), OMnull_obj, 0);
    // Other numbers but the same bits: the call succeeds and the sequence number shows that
    // nothing was written.
    EXPECT_EQ(GDview_set_config_flags(v, 2, 0, 1, 0), 1);
    EXPECT_EQ(OMget_obj_seq(obj("v.config_flags"), OMnull_obj, 0), seq);
    // Bits 1 and 3 give 2 + 8 = 0xA; the earlier bits are replaced, not added to.
    EXPECT_EQ(GDview_set_config_flags(v, 0, 1, 0, 1), 1);
    EXPECT_EQ(get_int("v.config_flags"), 0xA);
    // The leading minus deletes the member, after which there is nowhere to store the flags and
    // the call gives 0.
    parse("-v.config_flags;");
    EXPECT_EQ(GDview_set_config_flags(v, 1, 1, 1, 1), 0);
}

int g_puts = 0;
// Does not write to the call log, so the log compared below can hold nothing but the swap.
int put_image(GDrender_view*, GDimage*) {
    ++g_puts;
    return 1;
}

TEST_F(ViewAttrs, PutImageShowsOverlaysAgainOnlyForTheSoftwareRendererWithThem) {
    GDview* v = view("v");
    v->ops.view_put_image = put_image;
    // The software renderer is not in this program: a record of its capabilities stands in.
    GDrenderer software = GDrenderer_named(GD_RENDERER_SW, "software");
    software.caps.hardware = false;
    software.caps.swap_after_put_image = true;
    ASSERT_EQ(GDrenderer_register(software), 1);
    struct Case {
        int renderer;
        int flags;
        bool swap;
    };
    // A swap is expected for renderer 0 when either of the two flags is set. Without flags there
    // is none, and renderer 1 does without it even when it has 2D content.
    const Case cases[] = {
        {0, 0, false},
        {0, GD_VIEW_HAS_2D, true},
        {0, 0x1000, true},
        {1, GD_VIEW_HAS_2D, false},
    };
    for (const Case& c : cases) {
        evt_test::calls().clear();
        // Set directly in the record, since it is the record that is passed to GDview_put_image.
        v->renderer = c.renderer;
        v->flags = c.flags;
        GDimage img{};
        EXPECT_EQ(GDview_put_image(v, &img), 1);
        EXPECT_EQ(evt_test::calls(),
                  c.swap ? std::vector<std::string>{"view_swap2"} : std::vector<std::string>{})
            << c.renderer << " " << c.flags;
    }
    // The renderer registration outlasts the view and the fixture does not undo it, so it is
    // dropped here to keep it out of later tests.
    GDrenderer_test_forget(GD_RENDERER_SW);
}

TEST_F(ViewAttrs, ImagesOfARendererWithoutThemAreRefusedWithAReport) {
    GDview* v = view("v");
    // The pixel pointer is just some non-null address, and the sizes are non-zero, so that the
    // refused read below can be seen to clear them.
    GDimage img{reinterpret_cast<uint8_t*>(&img), 3, 4};
    // The record from view() has no image operations set, which is the case under test.
    EXPECT_EQ(GDview_get_image(v, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(GDview_put_image(v, &img), 0);
    // One report for the read and one for the write.
    EXPECT_EQ(reports().size(), 2u);
}

// ---- true scale ----

class TrueScale : public EvtTest {
  protected:
    // A view of 400 x 300 pixels on a screen of 1000 pixels to 250 mm (4 pixels per mm) both
    // ways; a camera over the whole view with window size 5.
    void SetUp() override {
        // The base set-up has to run first: view() needs its registered operations and loaded
        // definitions.
        EvtTest::SetUp();
        v_ = view("v", 400, 300);
        v_->window_info->screen_width = 1000;
        v_->window_info->screen_height = 1000;
        v_->window_info->screen_width_mm = 250;
        v_->window_info->screen_height_mm = 250;
        c_ = camera(v_, "c");
        // Written by hand because nothing here calls GDstate_set_camera. Elements 0 and 1 stay 0
        // from the camera's creation, so 2 and 3 are the width and height.
        c_->pixel_window[2] = 400;
        c_->pixel_window[3] = 300;
        // Switched on in the record alone; the object's ts_enable is still 0, which matters as
        // soon as GDview_update_true_scale reads the object.
        v_->ts_enable = 1;
    }
    // Both point to records the fixture owns and change with each SetUp, so a copy taken before a
    // TearDown must not be used afterwards.
    GDview* v_ = nullptr;
    GDcamera* c_ = nullptr;
};

TEST_F(TrueScale, ScaleAndOriginFollowThePhysicalSizeOfTheCameraWindow) {
    // 400 pixels are 10 cm, 300 pixels 7.5 cm.
    struct Case {
        int renderer;
        int uniform;
        float scale, yscale, xorig, yorig;
        float sx, sy, tx, ty;
    };
    // Window size 5 means 10 units across. In x that is 10 / 10 cm / scale 2 = 0.5, in y 10 / 7.5
    // cm / 2 = 2/3. The uniform case ignores the y scale of 9; the next one uses 4 and gets 1/3.
    // The origin moves the result by its scaled value: -5 - 1 x 0.5 = -5.5 and -5 - 3 x 1/3 = -6.
    // For the page it is 10 / 25 = 0.4.
    const Case cases[] = {
        {0, 1, 2.0f, 9.0f, 0.0f, 0.0f, 0.5f, 2.0f / 3.0f, -5.0f, -5.0f},
        {0, 0, 2.0f, 4.0f, 1.0f, 3.0f, 0.5f, 1.0f / 3.0f, -5.5f, -6.0f},
        // The page: 25 cm both ways.
        {5, 1, 1.0f, 1.0f, 0.0f, 0.0f, 0.4f, 0.4f, -5.0f, -5.0f},
    };
    for (const Case& c : cases) {
        v_->renderer = c.renderer;
        v_->ts_uniform = c.uniform;
        v_->ts_scale = c.scale;
        v_->ts_yscale = c.yscale;
        v_->ts_xorig = c.xorig;
        v_->ts_yorig = c.yorig;
        Matr4 m;
        MATmat4_identity(m);
        EXPECT_EQ(GDview_apply_true_scale(v_, c_, &m[0][0]), 1);
        EXPECT_NEAR(m[0][0], c.sx, 1e-6) << c.renderer << " " << c.uniform;
        EXPECT_NEAR(m[1][1], c.sy, 1e-6);
        // Depth is not scaled in any of the cases.
        EXPECT_NEAR(m[2][2], 1.0f, 1e-6);
        EXPECT_NEAR(m[3][0], c.tx, 1e-5);
        EXPECT_NEAR(m[3][1], c.ty, 1e-5);
    }
}

TEST_F(TrueScale, TheScaleIsAppliedBeforeTheGivenMatrix) {
    v_->ts_scale = 2.0f;
    Matr4 m;
    MATmat4_translate(m, 10.0f, 20.0f, 30.0f);
    EXPECT_EQ(GDview_apply_true_scale(v_, c_, &m[0][0]), 1);
    // (scale with its translation) x (translation).
    EXPECT_NEAR(m[0][0], 0.5f, 1e-6);
    // The given translation is added unscaled: -5 + 10 = 5. In the other order it would be scaled
    // first and give 10 x 0.5 - 5 = 0.
    EXPECT_NEAR(m[3][0], -5.0f + 10.0f, 1e-5);
    EXPECT_NEAR(m[3][2], 30.0f, 1e-5);
}

TEST_F(TrueScale, OffLeavesTheMatrix) {
    v_->ts_enable = 0;
    Matr4 m;
    MATmat4_identity(m);
    // The result 0 tells the caller that the matrix is as it was passed in.
    EXPECT_EQ(GDview_apply_true_scale(v_, c_, &m[0][0]), 0);
    EXPECT_EQ(MATmat_is_identity(m, 4), 1);
}

TEST_F(TrueScale, ZeroSizesLeaveTheMatrixWithOneNoticePerView) {
    struct Case {
        const char* what;
        // Spoils one value of an otherwise valid set-up. The lambdas capture nothing, so they
        // convert to this plain function pointer.
        void (*spoil)(GDview*, GDcamera*);
    };
    const Case cases[] = {
        {"camera without pixels", [](GDview*, GDcamera* c) { c->pixel_window[2] = 0; }},
        {"screen not measured", [](GDview* v, GDcamera*) { v->window_info->screen_width = 0; }},
        {"screen without millimetres",
         [](GDview* v, GDcamera*) { v->window_info->screen_height_mm = 0; }},
        {"page without millimetres",
         [](GDview* v, GDcamera*) {
             // With renderer 5 the page's size in millimetres is what counts, so that is the value
             // to take away.
             v->renderer = 5;
             v->window_info->screen_width_mm = 0;
         }},
        {"zero scale", [](GDview* v, GDcamera*) { v->ts_scale = 0.0f; }},
        {"zero y scale", [](GDview* v, GDcamera*) { v->ts_yscale = 0.0f; }},
    };
    for (const Case& c : cases) {
        // A new view for every case: the notice comes once per view, so with a shared one the
        // later cases would stay silent. v_ and c_ point to new records afterwards.
        TearDown();
        SetUp();
        c.spoil(v_, c_);
        Matr4 m;
        MATmat4_identity(m);
        EXPECT_EQ(GDview_apply_true_scale(v_, c_, &m[0][0]), 0) << c.what;
        // The second call must fail in the same way but add no second notice, hence the single
        // report expected below.
        EXPECT_EQ(GDview_apply_true_scale(v_, c_, &m[0][0]), 0) << c.what;
        // A division by one of the zero sizes would leave infinities or NaN in the matrix.
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite((&m[0][0])[i])) << c.what;
        EXPECT_EQ(MATmat_is_identity(m, 4), 1) << c.what;
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << c.what;
        // The notice gives the view's full path from the root, not just its own name.
        EXPECT_NE(got[0].find("True scale not applied to view Root.Applications.v"),
                  std::string::npos)
            << got[0];
    }
}

TEST_F(TrueScale, UpdateMarksAChangeOnlyWhileTrueScaleIsOnOrSwitched) {
    // Brings the record back in line with the object, where ts_enable is still 0 from view_text.
    v_->ts_enable = 0;
    GDview_update_true_scale(v_);  // takes in the values as they are
    v_->ts_changed = 0;
    set_int("v.ts_uniform", 1);
    GDview_update_true_scale(v_);
    EXPECT_EQ(v_->ts_uniform, 1);
    // The new value is taken into the record, but while true scale is off it has no effect on the
    // picture and so is not marked as a change.
    EXPECT_EQ(v_->ts_changed, 0);
    ASSERT_EQ(OMset_real_val(obj("v.ts_scale"), 3.0), 1);
    GDview_update_true_scale(v_);
    EXPECT_FLOAT_EQ(v_->ts_scale, 3.0f);
    EXPECT_EQ(v_->ts_changed, 0);
    set_int("v.ts_enable", 1);
    GDview_update_true_scale(v_);
    EXPECT_EQ(v_->ts_enable, 1);
    // Switching on counts as a change by itself, even though the factors were taken in earlier.
    EXPECT_EQ(v_->ts_changed, 1);
    v_->ts_changed = 0;
    GDview_update_true_scale(v_);
    // Nothing has changed since the last update, so the mark the test cleared stays clear.
    EXPECT_EQ(v_->ts_changed, 0);
    ASSERT_EQ(OMset_real_val(obj("v.ts_xorig"), 2.0), 1);
    GDview_update_true_scale(v_);
    EXPECT_FLOAT_EQ(v_->ts_xorig, 2.0f);
    // With true scale on, a new origin alone is enough to set the mark.
    EXPECT_EQ(v_->ts_changed, 1);
}

}  // namespace
