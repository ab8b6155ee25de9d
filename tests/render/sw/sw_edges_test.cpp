// Edges drawn over their surfaces are lifted towards the viewer just enough to stay in front of
// the faces they bound: an edge behind the surface does not show beyond the corner where it
// leaves the visible ones. A tetrahedron seen with one face square to the view and its fourth
// corner straight behind that face: the three edges to that corner are hidden, and each leaves
// a corner of the outline at about 45 degrees to the view.
#include <gtest/gtest.h>

#include <string>

#include "platform/fld/fld.h"
#include "tests/render/sw/sw_scene_util.h"

namespace sw_edges_test {

using sw_scene::Image;
using sw_scene::Rgb;

class SwEdges : public sw_scene::SwSceneTest {};

TEST_F(SwEdges, AnEdgeBehindTheSurfaceDoesNotShowPastItsCorner) {
    ASSERT_TRUE(apply(
        "Field tet { nnodes = 4; nspace = 3; coordinates { values = {"
        "-3.75,-3,1.25, 3.75,-3,1.25, 0,3.75,1.25, 0,-0.25,-2.5}; }; };\n"));
    const OMobj_id field = obj("tet");
    ASSERT_EQ(FLDadd_cell_set(field, "Tet"), 1);
    ASSERT_TRUE(apply("tet.cell_set[0] { ncells = 1; node_connect_list = {0, 1, 2, 3}; };"));
    constexpr int kSize = 512;
    const Image im = render(
        "GDM.DefaultModes m { mode = {0, 2, 2, 0, 0}; };\n"
        "GDM.DefaultProps p { color = {1, 1, 1}; hi1_col = {0, 0, 0}; };\n"
        "GDM.DefaultObject o { input => <-.tet; modes => <-.m; props => <-.p; };\n"
        "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
        kSize, kSize, "cameras => {<-.cam}; back_col = {0, 0, 1};");
    ASSERT_FALSE(im.empty());
    const Rgb back{0, 0, 255};
    auto dark = [](const Rgb& c) { return c[0] + c[1] + c[2] < 150; };
    // The outline: dark pixels next to the background. An edge pixel deeper inside the face
    // belongs to a hidden edge.
    constexpr int kReach = 3;
    int outline = 0, inside = 0, fx = -1, fy = -1;
    for (int y = kReach; y < kSize - kReach; ++y)
        for (int x = kReach; x < kSize - kReach; ++x) {
            if (!dark(im.rgb(x, y))) continue;
            bool near_back = false;
            for (int dy = -kReach; dy <= kReach && !near_back; ++dy)
                for (int dx = -kReach; dx <= kReach && !near_back; ++dx)
                    near_back = im.rgb(x + dx, y + dy) == back;
            if (near_back) {
                ++outline;
            } else if (inside++ == 0) {
                fx = x;
                fy = y;
            }
        }
    // The face fills much of the view and its three edges are drawn.
    EXPECT_GT(im.count_not(back), kSize * kSize / 8);
    EXPECT_GT(outline, kSize);
    EXPECT_EQ(inside, 0) << "edge pixels inside the face, the first at " << fx << "," << fy;
}

}  // namespace sw_edges_test
