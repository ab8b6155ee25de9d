// The view's window events, its virtual palette, its pick control and its own objects.
#include "platform/fld/fld.h"
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::calls;
using evt_test::EvtTest;
using Calls = std::vector<std::string>;

class ViewEvents : public EvtTest {
  protected:
    GDview* v_ = nullptr;
    void SetUp() override {
        EvtTest::SetUp();
        v_ = view("v", 64, 48);
        static PALvirt palette{};
        v_->virtpal = &palette;  // attached: the renderer has the view
    }
    void TearDown() override {
        if (v_) v_->virtpal = nullptr;
        EvtTest::TearDown();
    }
    void event(int e) {
        set_int("v_handle.event", e);
        calls().clear();
        reports();
        EXPECT_EQ(GDview_event(obj("v"), 0, 0), 1);
    }
};

TEST_F(ViewEvents, EachEventCallsItsOperation) {
    struct Case {
        int event;
        Calls calls;
        int trigger;
        std::vector<std::string> reports;
        bool window;
    };
    // What binding a view and drawing one without cameras ask of its renderer.
    const Calls bound_and_drawn{"view_available", "view_create", "view_clear", "view_swap1",
                                "view_swap2"};
    Calls gone{"view_delete"};
    gone.insert(gone.end(), bound_and_drawn.begin(), bound_and_drawn.end());
    const Case cases[] = {
        // Gone; the off-screen handle gives the window back, the renderer is bound again and
        // the view updated (its trigger set).
        {1, gone, 1, {}, true},
        {2, {"view_resize"}, 0, {}, true},
        {3, {"view_refresh"}, 2, {}, true},
        {7, {}, 0, {"GDview_event: Unknown event"}, true},
    };
    for (const Case& c : cases) {
        set_int("v.trigger", 0);
        event(c.event);
        EXPECT_EQ(calls(), c.calls) << c.event;
        EXPECT_EQ(get_int("v.trigger"), c.trigger) << c.event;
        EXPECT_EQ(reports(), c.reports) << c.event;
        EXPECT_EQ(v_->window_info != nullptr, c.window) << c.event;
    }
}

TEST_F(ViewEvents, AResizeChecksHeldInputBuffersAgainstTheNewSize) {
    // Buffers of the old size, held.
    parse(
        "group bufs { int fb_type = 1; int zb_type = 2; Field_Unif framebuffer; "
        "Field_Unif zbuffer; };");
    for (const char* f : {"bufs.framebuffer", "bufs.zbuffer"}) {
        const int64_t dims[2] = {64, 48};
        ASSERT_EQ(FLDset_nspace(obj(f), 2), 1);
        ASSERT_EQ(FLDset_ndim(obj(f), 2), 1);
        ASSERT_EQ(FLDset_dims(obj(f), dims), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(obj(f), 1), 1);
    }
    ASSERT_EQ(FLDset_node_data_veclen(obj("bufs.framebuffer"), 0, 4), 1);
    std::vector<uint8_t> pixels(64 * 48 * 4, 1);
    std::vector<float> depth(64 * 48, 1.0f);
    ASSERT_EQ(FLDset_node_data(obj("bufs.framebuffer"), 0, pixels.data(), DTYPE_BYTE,
                               static_cast<int64_t>(pixels.size()), OM_SET_ARRAY_COPY),
              1);
    ASSERT_EQ(FLDset_node_data(obj("bufs.zbuffer"), 0, depth.data(), DTYPE_FLOAT,
                               static_cast<int64_t>(depth.size()), OM_SET_ARRAY_COPY),
              1);
    link("v.buffers", "bufs");
    GDview_update_buffers(v_);
    GDview_update_buffers(v_);
    ASSERT_EQ(v_->fb_valid, 1);
    // The window grows; the event updates the view, which drops the buffers and draws (a view
    // without cameras swaps its buffers).
    v_->window_info->width = 80;
    event(2);
    EXPECT_EQ(calls(), (Calls{"view_resize", "view_swap2"}));
    EXPECT_EQ(v_->fb_valid, 0);
    EXPECT_EQ(v_->zb_valid, 0);
}

TEST_F(ViewEvents, AResizeWithoutBuffersOnlyResizes) {
    event(2);
    EXPECT_EQ(calls(), Calls{"view_resize"});
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ViewEvents, EventsWithoutAPaletteDoNotReachTheRenderer) {
    v_->virtpal = nullptr;
    for (int e : {2, 3}) {
        set_int("v.trigger", 0);
        event(e);
        EXPECT_EQ(calls(), Calls{}) << e;
        EXPECT_EQ(get_int("v.trigger"), e == 3 ? 2 : 0) << e;
    }
}

TEST_F(ViewEvents, AHandleWithoutAnEventIsAWindowGone) {
    parse("-v_handle.event;");
    calls().clear();
    EXPECT_EQ(GDview_event(obj("v"), 0, 0), 1);
    EXPECT_EQ(calls(), Calls{"view_delete"});
    EXPECT_EQ(v_->window_info, nullptr);
    // Nothing more to give up.
    calls().clear();
    EXPECT_EQ(GDview_event(obj("v"), 0, 0), 1);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(ViewEvents, ANewHandleGivesUpTheOldWindow) {
    parse(
        "group other_handle { int event = 3; ptr window; ptr hdc; int offScreen = 1; "
        "int width = 32; int height = 32; };");
    link("v.handle", "other_handle");
    calls().clear();
    EXPECT_EQ(GDview_event(obj("v"), 0, 0), 1);
    // The old window is given up; the new handle's window gets the renderer and a redraw.
    EXPECT_EQ(calls(), (Calls{"view_delete", "view_available", "view_create", "view_clear",
                              "view_swap1", "view_swap2"}));
    EXPECT_EQ(v_->handle, obj("other_handle"));
    ASSERT_NE(v_->window_info, nullptr);
    EXPECT_EQ(v_->window_info->width, 32);
}

TEST_F(ViewEvents, AViewWithoutRecordIsLeftAlone) {
    parse(evt_test::view_text("bare"));
    EXPECT_EQ(GDview_event(obj("bare"), 0, 0), 0);
    EXPECT_EQ(calls(), Calls{});
}

// ---- virtual palette ----

class ViewPalette : public EvtTest {
  protected:
    void SetUp() override {
        EvtTest::SetUp();
        GDset_screen_bits_per_pixel(24);
        parse("GDM.DefaultVirtPal pal { visual_class = 5; };");
        v_ = view("v");
        calls().clear();
    }
    GDview* v_ = nullptr;
};

TEST_F(ViewPalette, TheReferencedPaletteIsAttached) {
    link("v.virtpal", "pal");
    EXPECT_EQ(GDview_update_virtpal(obj("v")), 1);
    EXPECT_EQ(v_->virtpal, OMcstruct_ret_ptr(obj("pal")));
    // The renderer is asked by the attachment, then bound, and the view drawn.
    EXPECT_EQ(calls(), (Calls{"view_available", "view_available", "view_create", "view_clear",
                              "view_swap1", "view_swap2"}));
    // Again: the same palette stays without asking the renderer.
    calls().clear();
    EXPECT_EQ(GDview_update_virtpal(obj("v")), 1);
    EXPECT_EQ(calls(), Calls{});
    // The reference cut: the palette goes.
    ASSERT_EQ(OMset_obj_ref(obj("v.virtpal"), OMnull_obj, 0), 1);
    EXPECT_EQ(GDview_update_virtpal(obj("v")), 1);
    EXPECT_EQ(v_->virtpal, nullptr);
}

TEST_F(ViewPalette, ARefusingRendererFallsBackToSoftware) {
    struct Case {
        int renderer;
        int written;
    };
    const Case cases[] = {{1, 0}, {4, 0}, {0, 0}, {5, 5}, {6, 6}, {7, 7}};
    for (const Case& c : cases) {
        evt_test::available_answer() = 0;
        set_int("v.renderer", c.renderer);
        v_->renderer = c.renderer;
        link("v.virtpal", "pal");
        EXPECT_EQ(GDview_update_virtpal(obj("v")), 1);
        EXPECT_EQ(v_->virtpal, nullptr) << c.renderer;
        EXPECT_EQ(get_int("v.renderer"), c.written) << c.renderer;
    }
}

// ---- pick control and objects ----

TEST_F(ViewEvents, ThePickControlFollowsTheReference) {
    parse("GDM.DefaultPickCtrl pc1; GDM.DefaultPickCtrl pc2;");
    link("v.pick_ctrl", "pc1");
    EXPECT_EQ(GDview_update_pick_ctrl(obj("v")), 1);
    EXPECT_EQ(v_->pick_ctrl, obj("pc1"));
    // Another control named: it replaces the first, without a report.
    link("v.pick_ctrl", "pc2");
    EXPECT_EQ(GDview_update_pick_ctrl(obj("v")), 1);
    EXPECT_EQ(v_->pick_ctrl, obj("pc2"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    ASSERT_EQ(OMset_obj_ref(obj("v.pick_ctrl"), OMnull_obj, 0), 1);
    EXPECT_EQ(GDview_update_pick_ctrl(obj("v")), 1);
    EXPECT_TRUE(OMis_null_obj(v_->pick_ctrl));
}

TEST_F(ViewEvents, OwnObjectsAreAttachedAgainWhenTheirCountChanges) {
    parse("group o1; group o2;");
    GDobject o1{};
    GDobject o2{};
    o1.id = obj("o1");
    o2.id = obj("o2");
    ASSERT_EQ(GDlocal_set(o1.id, &o1), 1);
    ASSERT_EQ(GDlocal_set(o2.id, &o2), 1);
    ASSERT_EQ(OMadd_obj_ref(obj("v.objects"), obj("o1"), 0), 1);
    ASSERT_EQ(OMadd_obj_ref(obj("v.objects"), obj("o2"), 0), 1);
    set_int("v.vobjs", 2);
    EXPECT_EQ(GDview_update_objects(v_), 1);
    ASSERT_EQ(v_->nobjs, 2);
    EXPECT_EQ(v_->objs[0], &o1);
    EXPECT_EQ(v_->objs[1], &o2);
    // The same count: nothing is read again.
    ASSERT_EQ(OMdel_obj_ref(obj("v.objects"), obj("o1"), 0), 1);
    EXPECT_EQ(GDview_update_objects(v_), 1);
    EXPECT_EQ(v_->nobjs, 2);
    set_int("v.vobjs", 1);
    EXPECT_EQ(GDview_update_objects(v_), 1);
    ASSERT_EQ(v_->nobjs, 1);
    EXPECT_EQ(v_->objs[0], &o2);
    // Each object knows the view that shows it, until the view lets it go.
    EXPECT_EQ(o1.nviews, 0);
    ASSERT_EQ(o2.nviews, 1);
    EXPECT_EQ(o2.views[0], v_);
    ASSERT_EQ(GDview_detach_objects(obj("v")), 1);
    EXPECT_EQ(o2.nviews, 0);
    GDlocal_clear<GDobject>(o1.id);
    GDlocal_clear<GDobject>(o2.id);
}

}  // namespace
