// The input frame and Z buffers a network feeds into a view.
#include "platform/fld/fld.h"
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::EvtTest;

// Every test follows the same path: a view "v" is made first, buffers() builds a group "bufs" and
// links it to v.buffers, and GDview_update_buffers() is then called directly. The outcome is read
// from the view's record (fb_valid, fb_data, zb_valid, zb_data, accel_valid) and from the
// collected reports.
class InputBuffers : public EvtTest {
  protected:
    // A buffers object: both fields of width x height, the frame buffer with `fb_veclen` bytes
    // per node, the Z buffer of floats.
    void buffers(int width, int height, int fb_type = 1, int zb_type = 2, int fb_veclen = 4) {
        parse("group bufs { int fb_type = " + std::to_string(fb_type) + "; int zb_type = " +
              std::to_string(zb_type) + "; Field_Unif framebuffer; Field_Unif zbuffer; };");
        for (const char* f : {"bufs.framebuffer", "bufs.zbuffer"}) {
            const OMobj_id field = obj(f);
            const int64_t dims[2] = {width, height};
            ASSERT_EQ(FLDset_nspace(field, 2), 1);
            ASSERT_EQ(FLDset_ndim(field, 2), 1);
            ASSERT_EQ(FLDset_dims(field, dims), 1);
            ASSERT_EQ(FLDset_node_data_ncomp(field, 1), 1);
        }
        // The cast comes before the multiplication, so the product is formed in 64 bits.
        const int64_t n = static_cast<int64_t>(width) * height;
        ASSERT_EQ(FLDset_node_data_veclen(obj("bufs.framebuffer"), 0, fb_veclen), 1);
        std::vector<uint8_t> pixels(static_cast<size_t>(n * fb_veclen), 7);
        // The length counts bytes, not nodes: 4 x 3 nodes of 4 bytes give 48. The vector ends with
        // this function while the tests read the values later, hence the copy mode.
        ASSERT_EQ(FLDset_node_data(obj("bufs.framebuffer"), 0, pixels.data(), DTYPE_BYTE,
                                   static_cast<int64_t>(pixels.size()), OM_SET_ARRAY_COPY),
                  1);
        std::vector<float> depth(static_cast<size_t>(n), 0.5f);
        ASSERT_EQ(FLDset_node_data(obj("bufs.zbuffer"), 0, depth.data(), DTYPE_FLOAT, n,
                                   OM_SET_ARRAY_COPY),
                  1);
        link("v.buffers", "bufs");
    }
};

TEST_F(InputBuffers, BuffersOfTheWindowSizeAreTaken) {
    GDview* v = view("v", 4, 3);
    buffers(4, 3);
    // Set beforehand so that the 0 expected below can only come from the update clearing it.
    v->accel_valid = 1;
    EXPECT_EQ(GDview_update_buffers(v), 1);
    EXPECT_EQ(v->fb_valid, 1);
    EXPECT_EQ(v->zb_valid, 1);
    EXPECT_EQ(v->fb_type, 1);
    EXPECT_EQ(v->zb_type, 2);
    EXPECT_EQ(v->buf_width, 4);
    EXPECT_EQ(v->buf_height, 3);
    ASSERT_NE(v->fb_data, nullptr);
    // The last elements are checked: 4 x 3 x 4 = 48 bytes end at index 47, and 12 floats end at
    // index 11.
    EXPECT_EQ(v->fb_data[47], 7);
    EXPECT_FLOAT_EQ(static_cast<float*>(v->zb_data)[11], 0.5f);
    EXPECT_EQ(v->accel_valid, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(InputBuffers, BuffersNotMeantForTheViewAreIgnoredSilently) {
    // The last two members say which buffer the view should hold afterwards. The two are judged
    // separately, so turning one down leaves the other in place.
    struct Case {
        const char* what;
        int fb_type;
        int zb_type;
        int fb_veclen;
        bool frame;
        bool depth;
    };
    const Case cases[] = {
        {"frame buffer of type 0", 0, 2, 4, false, true},
        {"Z buffer of type 0", 1, 0, 4, true, false},
        {"three bytes per pixel", 1, 2, 3, false, true},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh "v" and "bufs". The pairs still balance, because the framework's
        // own SetUp precedes the first TearDown here and its own TearDown follows the last SetUp.
        TearDown();
        SetUp();
        GDview* v = view("v", 4, 3);
        buffers(4, 3, c.fb_type, c.zb_type, c.fb_veclen);
        GDview_update_buffers(v);
        EXPECT_EQ(v->fb_valid == 1, c.frame) << c.what;
        EXPECT_EQ(v->fb_data != nullptr, c.frame) << c.what;
        EXPECT_EQ(v->zb_valid == 1, c.depth) << c.what;
        EXPECT_EQ(reports(), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(InputBuffers, BuffersOfAnotherSizeAreRefusedWithAReport) {
    GDview* v = view("v", 4, 3);
    // Only the width differs, 5 against 4, which is enough for both buffers to be refused, each
    // with its own report.
    buffers(5, 3);
    GDview_update_buffers(v);
    EXPECT_EQ(v->fb_valid, 0);
    EXPECT_EQ(v->zb_valid, 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "GDview_update_framebuffer: Input frame buffer does not match current "
                             "view size",
                             "GDview_update_zbuffer: Input Z does not match current view size"}));
}

TEST_F(InputBuffers, BuffersWithFewerValuesThanPixelsAreRefused) {
    GDview* v = view("v", 4, 3);
    buffers(4, 3);
    // The fields keep their 4 x 3 dimensions, but their node count is cut loose from them:
    // the arrays shrink to 10 nodes.
    for (const char* f : {"bufs.framebuffer", "bufs.zbuffer"}) {
        parse(std::string(f) + ".nnodes = 10;");
        int64_t n = 0;
        ASSERT_EQ(FLDget_nnodes(obj(f), &n), 1);
        ASSERT_EQ(n, 10);
    }
    // 10 nodes of 4 bytes give 40 values against the 4 x 3 x 4 = 48 needed; the Z buffer has 10
    // against 12. The dimensions still match the window, so the reports are about the count and
    // not about the size.
    std::vector<uint8_t> pixels(40, 7);
    ASSERT_EQ(FLDset_node_data(obj("bufs.framebuffer"), 0, pixels.data(), DTYPE_BYTE, 40,
                               OM_SET_ARRAY_COPY),
              1);
    std::vector<float> depth(10, 0.5f);
    ASSERT_EQ(
        FLDset_node_data(obj("bufs.zbuffer"), 0, depth.data(), DTYPE_FLOAT, 10, OM_SET_ARRAY_COPY),
        1);
    GDview_update_buffers(v);
    EXPECT_EQ(v->fb_valid, 0);
    EXPECT_EQ(v->fb_data, nullptr);
    EXPECT_EQ(v->zb_valid, 0);
    EXPECT_EQ(v->zb_data, nullptr);
    EXPECT_EQ(reports(),
              (std::vector<std::string>{
                  "GDview_update_framebuffer: Input frame buffer "
                  "Root.Applications.bufs.framebuffer holds 40 values where the view needs 48",
                  "GDview_update_zbuffer: Input Z buffer Root.Applications.bufs.zbuffer holds 10 "
                  "values where the view needs 12"}));
}

TEST_F(InputBuffers, BuffersGoWithTheReferenceAndComeBackAfterAChange) {
    GDview* v = view("v", 4, 3);
    buffers(4, 3);
    GDview_update_buffers(v);
    ASSERT_EQ(v->fb_valid, 1);
    // The first update that finds buffers held takes them again and notes the buffers' state.
    GDview_update_buffers(v);
    ASSERT_EQ(v->fb_valid, 1);
    uint8_t* taken = v->fb_data;
    // An update that takes buffers clears this flag. If it stays 1 and the pointer stays the same,
    // the update found nothing changed and took nothing.
    v->accel_valid = 1;
    GDview_update_buffers(v);
    EXPECT_EQ(v->fb_data, taken);
    EXPECT_EQ(v->accel_valid, 1);
    // A new picture in the buffers.
    std::vector<uint8_t> pixels(48, 9);
    ASSERT_EQ(FLDset_node_data(obj("bufs.framebuffer"), 0, pixels.data(), DTYPE_BYTE, 48,
                               OM_SET_ARRAY_COPY),
              1);
    GDview_update_buffers(v);
    ASSERT_EQ(v->fb_valid, 1);
    EXPECT_EQ(v->fb_data[0], 9);
    EXPECT_EQ(v->accel_valid, 0);
    // The reference cut.
    ASSERT_EQ(OMset_obj_ref(obj("v.buffers"), OMnull_obj, 0), 1);
    // Set again because taking the new picture left it 0; dropping the buffers must clear it too.
    v->accel_valid = 1;
    GDview_update_buffers(v);
    EXPECT_EQ(v->fb_valid, 0);
    EXPECT_EQ(v->zb_valid, 0);
    EXPECT_EQ(v->fb_data, nullptr);
    EXPECT_EQ(v->zb_data, nullptr);
    EXPECT_EQ(v->accel_valid, 0);
}

TEST_F(InputBuffers, AWindowOfAnotherSizeDropsTheBuffers) {
    GDview* v = view("v", 4, 3);
    buffers(4, 3);
    GDview_update_buffers(v);
    // The second update notes the buffers' state, so the next one would leave them alone if the
    // window had not changed.
    GDview_update_buffers(v);
    ASSERT_EQ(v->fb_valid, 1);
    // The buffers themselves are untouched; only the comparison of 4 x 3 with the new 8 x 3 window
    // can drop them.
    v->window_info->width = 8;
    GDview_update_buffers(v);
    EXPECT_EQ(v->fb_valid, 0);
    EXPECT_EQ(v->zb_valid, 0);
}

TEST_F(InputBuffers, NothingWithoutWindowInformation) {
    GDview* v = view("v", 4, 3);
    buffers(4, 3);
    // Without window information there is no size to hold the buffers against, so the update
    // returns 0 and takes none, although they would fit.
    GDview_free_window_info(v);
    EXPECT_EQ(GDview_update_buffers(v), 0);
    EXPECT_EQ(v->fb_valid, 0);
}

}  // namespace
