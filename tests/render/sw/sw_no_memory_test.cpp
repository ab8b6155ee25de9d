// An object whose geometry finds no memory: the failure is an error of that object, told once
// by its name while it lasts; the rest of the scene is drawn, the session goes on, and the
// object is drawn again once there is memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "src/gd/scene/gd_cache.h"
#include "tests/render/sw/sw_scene_util.h"

namespace sw_no_memory_test {

using sw_scene::Rgb;

// Columns of a 40 x 20 picture inside the left and the right sheet.
constexpr int kLeftX = 16, kRightX = 23;

// The corners of a 1.6 x 1.6 sheet whose left edge is at x0.
std::string corners(double x0) {
    std::string coords;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            coords += (coords.empty() ? "" : ", ") + std::to_string(x0 + 1.6 * i) + "," +
                      std::to_string(-0.8 + 1.6 * j) + ",0";
    return "{" + coords + "}";
}

// Two sheets side by side, each its own object.
std::string two_sheets() {
    auto sheet = [](const std::string& name, double x0) {
        return "Field_Struct " + name + "_field { ndim = 2; dims = {2, 2}; nspace = 3; " +
               "coordinates { values = " + corners(x0) + "; }; ncell_sets = 1; };\n" +
               "GDM.DefaultObject " + name + " { input => <-." + name + "_field; };\n";
    };
    return sheet("left", -1.8) + sheet("right", 0.2) +
           "GDM.DefaultCamera cam { objects => {<-.left, <-.right}; };\n";
}

class SwNoMemory : public sw_scene::SwSceneTest {
  protected:
    void TearDown() override {
        kt::alloc_test_fail_from(0);
        ERRset_outofmem_retry_limit(3);
        sw_scene::SwSceneTest::TearDown();
    }
};

TEST_F(SwNoMemory, AnObjectWithoutMemoryIsToldByNameAndTheSceneGoesOn) {
    const sw_scene::Image first =
        render(two_sheets(), 40, 20, "cameras => {<-.cam}; back_col = {0, 0, 0};");
    ASSERT_FALSE(first.empty());
    const Rgb black{0, 0, 0};
    ASSERT_NE(first.rgb(kLeftX, 10), black) << "the left sheet is drawn";
    ASSERT_NE(first.rgb(kRightX, 10), black) << "the right sheet is drawn";
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // Every allocation fails while the view redraws, a few times in a row: the left sheet,
    // whose cache is dropped, finds no memory to be converted again each time; the right one is
    // drawn from its cache.
    GDobject* left = GDlocal<GDobject>(obj("left"));
    ASSERT_NE(left, nullptr);
    ERRset_outofmem_retry_limit(0);
    for (int redraws = 0; redraws < 3; ++redraws) {
        SCOPED_TRACE(redraws);
        GDobject_free_cache(left);
        kt::alloc_test_fail_from(1);
        GDview_render(view_);
        kt::alloc_test_fail_from(0);
        const sw_scene::Image im = sw_scene::view_image(view_);
        ASSERT_FALSE(im.empty());
        EXPECT_NE(im.rgb(kRightX, 10), black) << "the right sheet is still drawn";
        const std::vector<std::string> said = reports();
        if (redraws == 0) {
            EXPECT_EQ(said, std::vector<std::string>{
                                "GDobject_draw: cannot draw the object \"left\": there is not "
                                "enough memory for its geometry"});
        } else {
            EXPECT_EQ(said, std::vector<std::string>{}) << "told once while it lasts";
        }
    }
    // Memory again: the left sheet is drawn.
    GDview_render(view_);
    const sw_scene::Image again = sw_scene::view_image(view_);
    EXPECT_NE(again.rgb(kLeftX, 10), black);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace sw_no_memory_test
