// The hit tests reach the pick methods through a view: the view definitions name them as the
// view's "pick_*" functions, and registration puts them where those names find them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_image_util.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

class CvPrimsRegister : public ViewTest {};

TEST_F(CvPrimsRegister, EveryViewPickFunctionIsTheHitTestOfItsKind) {
    ASSERT_EQ(GDconv_register_prims(), 1);
    ASSERT_TRUE(view("v", 6));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    const std::vector<std::pair<const char*, GDprim_op>> names = {
        {"pick_points", GDpick_points},       {"pick_spheres", GDpick_spheres},
        {"pick_lines", GDpick_lines},         {"pick_polyline", GDpick_polyline},
        {"pick_polytri", GDpick_polytri},     {"pick_tris", GDpick_tris},
        {"pick_wiretris", GDpick_wiretris},   {"pick_quads", GDpick_quads},
        {"pick_wirequads", GDpick_wirequads}, {"pick_polygon", GDpick_polygon},
        {"pick_image", GDpick_image},
    };
    for (const auto& [name, fn] : names) {
        GDprim_op got = nullptr;
        EXPECT_EQ(GDview_find_func(v, name, &got), 1) << name;
        EXPECT_EQ(got, fn) << name;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
