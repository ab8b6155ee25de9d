// Views made from the object definitions (DefaultView, GDM.DefaultHandle, the cameras and
// objects of GDM) on the recording renderer, with an off-screen handle, reports captured, and
// the recorder's log filtered to what a redraw asks of the renderer at the level of the view.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace view_test {

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
        env_.unset("XP_OLD_LIGHTS");
        env_.unset("XP_DEFAULT_RENDERER");
        ASSERT_EQ(PALregister(), 1);
        // What the program's start-up registers for the graphics display.
        ASSERT_EQ(GDinit(nullptr, nullptr), 1);
        for (int (*step)() : {GDview_register_funcs, GDstate_register_funcs,
                              GDcamera_register_funcs, GDobject_register_funcs, GDrec_register})
            ASSERT_EQ(step(), 1);
        ASSERT_TRUE(load_definitions());
        ERRcapture_start();
    }
    // The object definitions the views need; a fixture may load more.
    virtual bool load_definitions() {
        return kt_test::loadObjectDefinitions({"Keltrova.v", "gd.v", "gd_palette.v", "templ.v",
                                               "templ_scene.v", "templ_scene_recorder.v"});
    }
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        GDrec_clear_all();
        OMtest_reset();
        PALsys_test_reset();
    }

    static bool apply(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    static OMobj_id obj(const char* path) {
        return OMfind_str_subobj(OMinst_obj, path, 0);
    }
    static GDview* record(const char* path) { return GDlocal<GDview>(obj(path)); }

    // A view named name on the renderer given, drawing off screen into an extra block of text.
    static bool view(const std::string& name, int renderer, const std::string& extra = "") {
        return apply("GDM.DefaultHandle " + name + "_handle;\nDefaultView " + name +
                     " { handle => <-." + name + "_handle; renderer = " +
                     std::to_string(renderer) + "; " + extra + " };");
    }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }

    // The lines of the recorder's log that show what the view asks: view operations, the
    // cameras made current, stereo values.
    static std::vector<std::string> view_calls(const GDview* v) {
        std::vector<std::string> out;
        std::istringstream in(GDrec_log(v));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("view_", 0) == 0 || l.rfind("state_set_camera_attrs", 0) == 0 ||
                l.rfind("state_set_stereo_attrs", 0) == 0)
                out.push_back(l);
        return out;
    }

    kt_test::EnvGuard env_;
};

}  // namespace view_test
