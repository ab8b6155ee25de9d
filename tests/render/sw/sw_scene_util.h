// Whole scenes on the software renderer, headless: the program's start-up for the graphics
// display (every object definition of v/ in name order, the scene core, the conversions, the
// datamaps and the software renderer registered), V text loaded into the instance tree, a view
// on renderer 0 drawing off screen into W x H pixels, and the image it shows.
//
//   class MyScene : public sw_scene::SwSceneTest {};
//   TEST_F(MyScene, Something) {
//       const sw_scene::Image im = render(
//           "GDM.DefaultObject obj { input => <-.square; };\n"
//           "GDM.DefaultCamera cam { objects => {<-.obj}; };\n",
//           64, 48, "cameras => {<-.cam}; back_col = {0, 0, 1};");
//       EXPECT_EQ(im.rgb(0, 0), (sw_scene::Rgb{0, 0, 255}));
//       EXPECT_TRUE(sw_scene::matches_reference(im, "render/sw/something.png", 2));
//   }
//
// The view is "sw_view" with the handle "sw_handle"; render() adds both after the scene text.
// render_view() takes text that makes its own view and reads the view named. Reports made
// while loading and drawing are kept (reports()); nothing reaches standard error.
//
// References live under tests/data (KT_TEST_DATA). With KT_UPDATE_REFERENCES set in the
// environment, matches_reference writes the image as the reference instead of comparing (look
// at every such file before checking it in).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/file/image.h"
#include "platform/gd/gd.h"
#include "platform/gd/palette.h"
#include "platform/om/om.h"
#include "platform/raster/raster.h"
#include "src/dmap/dmap.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace sw_scene {

using Rgb = std::array<int, 3>;

// An image as the view shows it: width x height pixels of red, green, blue, alpha (alpha 255),
// rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width <= 0 || height <= 0 || rgba.empty(); }
    const uint8_t* at(int x, int y) const {
        return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
    Rgb rgb(int x, int y) const {
        const uint8_t* p = at(x, y);
        return {p[0], p[1], p[2]};
    }
    // Pixels whose colour differs from the given one (e.g. the background).
    int count_not(const Rgb& c) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += rgb(x, y) != c ? 1 : 0;
        return n;
    }
};

// From pixels of four bytes alpha, red, green, blue (the frame buffer's byte order, and that of
// GDimage and the image files).
inline Image from_argb(const uint8_t* argb, int width, int height) {
    Image im;
    if (!argb || width <= 0 || height <= 0) return im;
    im.width = width;
    im.height = height;
    im.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        im.rgba[4 * i] = argb[4 * i + 1];
        im.rgba[4 * i + 1] = argb[4 * i + 2];
        im.rgba[4 * i + 2] = argb[4 * i + 3];
        im.rgba[4 * i + 3] = 255;
    }
    return im;
}

inline std::vector<uint8_t> to_argb(const Image& im) {
    std::vector<uint8_t> out(im.rgba.size());
    for (size_t i = 0; i + 3 < im.rgba.size(); i += 4) {
        out[i] = 255;
        out[i + 1] = im.rgba[i];
        out[i + 2] = im.rgba[i + 1];
        out[i + 3] = im.rgba[i + 2];
    }
    return out;
}

// The image the view shows now (its get_image operation), empty when it has none.
inline Image view_image(GDview* view) {
    if (!view || !view->ops.view_get_image) return {};
    GDimage gi{};
    view->ops.view_get_image(view, &gi);
    Image im = from_argb(gi.pixels, gi.width, gi.height);
    std::free(gi.pixels);
    return im;
}

// The view's frame buffer as an image (the 3D drawing before it reaches the window), empty
// when it has none.
inline Image frame_image(GDview* view) {
    GDswState* sw = view ? GDsw_priv(view->state) : nullptr;
    if (!sw || !sw->frame || sw->fb_count <= 0) return {};
    return from_argb(reinterpret_cast<const uint8_t*>(sw->frame), view->state->width,
                     view->state->height);
}

inline std::string data_path(const std::string& relative) {
    const char* dir = std::getenv("KT_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + relative;
}

// The image against a reference PNG under tests/data: same size, and every channel of every
// pixel within tolerance. The failure names the first differing pixel, how many differ and the
// largest difference.
inline ::testing::AssertionResult matches_reference(const Image& im, const std::string& relative,
                                                    int tolerance) {
    const std::string path = data_path(relative);
    if (std::getenv("KT_UPDATE_REFERENCES")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int dims[2] = {im.width, im.height};
        const std::vector<uint8_t> argb = to_argb(im);
        if (im.empty() || UTILwrite_image(dims, argb.data(), path.c_str(), 0) != 1)
            return ::testing::AssertionFailure() << "cannot write the reference " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    if (UTILread_image(dims, &argb, path.c_str(), 0) != 1)
        return ::testing::AssertionFailure() << "cannot read the reference " << path;
    const Image ref = from_argb(argb, dims[0], dims[1]);
    std::free(argb);
    if (ref.width != im.width || ref.height != im.height)
        return ::testing::AssertionFailure() << "size " << im.width << " x " << im.height
                                             << ", reference " << ref.width << " x "
                                             << ref.height << " (" << path << ")";
    int differ = 0, worst = 0, fx = -1, fy = -1;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(im.at(x, y)[c] - ref.at(x, y)[c]));
            if (d > tolerance) {
                if (differ++ == 0) {
                    fx = x;
                    fy = y;
                }
            }
            worst = std::max(worst, d);
        }
    if (differ == 0) return ::testing::AssertionSuccess();
    const Rgb a = im.rgb(fx, fy), b = ref.rgb(fx, fy);
    return ::testing::AssertionFailure()
           << differ << " pixels differ by more than " << tolerance << " (largest " << worst
           << "); first at " << fx << "," << fy << ": " << a[0] << " " << a[1] << " " << a[2]
           << ", reference " << b[0] << " " << b[1] << " " << b[2] << " (" << path << ")";
}

// The start-up of the graphics display with the software renderer, and the scene helpers.
class SwSceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        PALsys_test_reset();
        env_.unset("XP_OLD_LIGHTS");
        env_.unset("XP_DEFAULT_RENDERER");
        ASSERT_EQ(PALregister(), 1);
        ASSERT_EQ(GDinit(nullptr, nullptr), 1);
        for (int (*step)() : {GDview_register_funcs, GDstate_register_funcs,
                              GDcamera_register_funcs, GDobject_register_funcs,
                              GDconvert_register_funcs, KTdmap_register,
                              GDdisplay_register_funcs, GDsw_register_funcs,
                              GDsw_volume_register_funcs, GDrec_register})
            ASSERT_EQ(step(), 1);
        ASSERT_TRUE(load_all_definitions());
        ERRcapture_start();
    }
    void TearDown() override {
        GDset_screen_bits_per_pixel(24);
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
        PALsys_test_reset();
    }

    // Every file of v/ in name order, as the start-up loads the definition folder.
    static bool load_all_definitions() { return kt_test::loadEveryObjectDefinition(); }

    static bool apply(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    static GDview* view_record(const char* path) { return GDlocal<GDview>(obj(path)); }

    // The scene text, then the view "sw_view" on renderer `renderer_` (0 unless a test of
    // another renderer sets it) with the values given (its cameras
    // among them), off screen at width x height; one redraw → what the view shows.
    Image render(const std::string& scene, int width, int height, const std::string& view_values) {
        const std::string text = scene + "\nGDM.DefaultHandle sw_handle { width = " +
                                 std::to_string(width) + "; height = " + std::to_string(height) +
                                 "; };\nDefaultView sw_view { handle => <-.sw_handle; renderer = " +
                                 std::to_string(renderer_) + "; " +
                                 view_values + " };\n";
        return render_view(text, "sw_view");
    }

    // Text that makes its own view (on renderer 0, off screen); one redraw of the view named
    // → what it shows.
    Image render_view(const std::string& text, const char* view_name) {
        if (!apply(text)) {
            ADD_FAILURE() << "the scene text does not load:\n" << text;
            return {};
        }
        view_ = view_record(view_name);
        if (!view_) {
            ADD_FAILURE() << "no view " << view_name;
            return {};
        }
        GDview_render(view_);
        return view_image(view_);
    }

    // Redraws the view of the last render and reads it again (after the test changed values).
    Image redraw() {
        if (!view_) return {};
        GDview_update(view_->id, 0, 0);
        return view_image(view_);
    }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }

    GDview* view_ = nullptr;
    int renderer_ = 0;  // of the views render() makes
    kt_test::EnvGuard env_;
};

}  // namespace sw_scene
