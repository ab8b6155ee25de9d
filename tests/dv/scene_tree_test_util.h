// A scene of the object definitions on the recording renderer for the modules on the tree of
// graphics objects: the scene core's methods and this folder's modules registered, the object
// definitions loaded, reports captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/dv/dv_register.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace scene_tree_test {

class SceneTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
        ASSERT_EQ(PALregister(), 1);
        ASSERT_EQ(GDinit(nullptr, nullptr), 1);
        for (int (*step)() : {GDview_register_funcs, GDstate_register_funcs,
                              GDcamera_register_funcs, GDobject_register_funcs, GDrec_register,
                              GDconvert_register_funcs, KTdv_register})
            ASSERT_EQ(step(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v", "gd.v", "gd_palette.v",
                                                    "templ.v", "templ_scene.v",
                                                    "templ_scene_recorder.v", "tree_modules.v"}));
        ERRcapture_start();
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
    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    static kt::om::Params values(const char* path) { return kt::om::Params(obj(path)); }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
};

}  // namespace scene_tree_test
