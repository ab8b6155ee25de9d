// A fresh object tree and palette table per test, an 8-bit screen, reports captured, and small
// helpers that make palettes and views the way the renderers and the view attachment do.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/gd/palette.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace pal_test {

// Views whose palette_changed ran, in order.
inline std::vector<GDview*>& changed_views() {
    static std::vector<GDview*> v;
    return v;
}
inline int record_changed(GDview* v) {
    changed_views().push_back(v);
    return 1;
}
inline std::vector<GDview*>& deleted_views() {
    static std::vector<GDview*> v;
    return v;
}
inline int record_view_delete(GDrender_view* v) {
    deleted_views().push_back(GDview_of(v));
    return 1;
}

class PalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        PALsys_test_reset();
        ASSERT_EQ(PALregister(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd_palette.v"}));
        env_.unset("ZIV_GAMMA");
        env_.unset("ZIV_UI_GAMMA");
        GDset_screen_bits_per_pixel(8);
        changed_views().clear();
        deleted_views().clear();
        ERRcapture_start();
    }
    void TearDown() override {
        kt::alloc_test_fail_from(0);
        ERRset_outofmem_retry_limit(3);
        for (PALvirt* vp : made_) {
            std::free(vp->views);
            vp->views = nullptr;
            vp->nviews = 0;
            PALvirt_destroy(vp);
        }
        ERRcapture_stop();
        OMtest_reset();
        PALsys_test_reset();
        GDset_screen_bits_per_pixel(24);
    }

    // A palette as the renderer validates it (not yet attached).
    PALvirt* palette(int visual_class, int cube_size, float gamma = 1.0f, int share = 1) {
        PALvirt* vp = PALvirt_create(visual_class, 0, share, cube_size);
        EXPECT_NE(vp, nullptr);
        if (!vp) return nullptr;
        made_.push_back(vp);
        vp->gamma = gamma;
        EXPECT_EQ(PALvirt_validate(nullptr, vp), 1);
        return vp;
    }

    // What a renderer does to accept a view: share a system palette, else make a new one.
    static int accept(PALvirt* vp) {
        if (PALsys_match_virt(vp)) return 1;
        if (!PALsys_add_virt(vp)) return 0;
        if (!PALsys_create_palette(vp)) {
            PALsys_remove_virt(vp);
            return 0;
        }
        return 1;
    }

    PALvirt* attached(int cube_size, float gamma = 1.0f) {
        PALvirt* vp = palette(3, cube_size, gamma);
        EXPECT_EQ(accept(vp), 1);
        return vp;
    }

    // A view object with an "update" value, its record appended to the palette's views.
    GDview* view_of(PALvirt* vp) {
        const std::string name = "view" + std::to_string(views_.size());
        EXPECT_EQ(OMparse_buffer(OMinst_obj, ("group " + name + " { int update = 0; };").c_str(), 0),
                  1);
        views_.emplace_back();
        windows_.emplace_back();
        GDview* v = &views_.back();
        windows_.back().window = v;
        v->id = OMfind_str_subobj(OMinst_obj, name.c_str(), 1);
        v->window_info = &windows_.back();
        v->palette_changed = record_changed;
        v->ops.view_delete = record_view_delete;
        v->virtpal = vp;
        vp->views = static_cast<GDview**>(
            std::realloc(vp->views, sizeof(GDview*) * static_cast<size_t>(vp->nviews + 1)));
        vp->views[vp->nviews++] = v;
        return v;
    }

    static int update_of(const GDview* v) {
        int u = -1;
        OMget_int_val(OMfind_str_subobj(v->id, "update", 1), &u);
        return u;
    }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }

    kt_test::EnvGuard env_;
    std::vector<PALvirt*> made_;
    std::deque<GDview> views_;
    std::deque<GDwindow_info> windows_;
};

}  // namespace pal_test
