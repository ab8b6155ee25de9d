// A scene of the object definitions on the recording renderer for the interaction modules: a
// view of a given size drawing off screen, its camera and a graphics object "surface", with the
// interaction modules registered and reports captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace interact_test {

class InteractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
        EVtest_reset();
        env_.unset("XP_OLD_LIGHTS");
        env_.unset("XP_DEFAULT_RENDERER");
        ASSERT_EQ(PALregister(), 1);
        ASSERT_EQ(GDinit(nullptr, nullptr), 1);
        for (int (*step)() : {GDview_register_funcs, GDstate_register_funcs,
                              GDcamera_register_funcs, GDobject_register_funcs, GDrec_register,
                              GDconvert_register_funcs, GDinteract_register})
            ASSERT_EQ(step(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v", "gd.v", "gd_palette.v",
                                                    "templ.v", "templ_scene.v",
                                                    "templ_scene_recorder.v",
                                                    "templ_gd_interact.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        EVtest_reset();
        GDrec_clear_all();
        OMtest_reset();
        PALsys_test_reset();
    }

    static bool apply(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }

    // A view of width x height pixels on the recording renderer, a camera and the object
    // "surface" (with its own transform) showing a small square mesh, drawn once.
    static bool scene(int width, int height, const std::string& object_extra = "") {
        const std::string text =
            "GDM.DefaultHandle handle { width = " + std::to_string(width) +
            "; height = " + std::to_string(height) +
            "; };\n"
            "Field_Unif square { ndim = 2; dims = {3, 3}; nspace = 2; points = {-1, -1, 1, 1}; };\n"
            "GDM.DefaultObject surface { input => <-.square; " + object_extra + " };\n"
            "GDM.DefaultCamera camera { objects => {<-.surface}; };\n"
            "DefaultView view { handle => <-.handle; renderer = 6; cameras => {<-.camera}; };";
        if (!apply(text)) return false;
        GDview* v = GDlocal<GDview>(obj("view"));
        return v && v->state && GDview_render(v) == 1;
    }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }

    kt_test::EnvGuard env_;
};

}  // namespace interact_test
