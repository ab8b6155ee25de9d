// Whole scenes on the software renderer, headless, against checked-in reference pictures:
// what the unit tests of the single drawing routines cannot see, the routines working together
// from V objects through the scene core to the pixels of the view.
//
// Each scene says what its picture must show, checks the pixels that show it, and compares the
// whole picture with its reference under tests/data/render/sw (KT_UPDATE_REFERENCES=1 writes
// them). The tolerance is 0 where every step is integer or fixed-point arithmetic on exact
// inputs, 2 per channel where lighting, blending of floats or text is involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "src/gd/scene/gd_geom.h"
#include "src/render/sw/sw_image.h"
#include "tests/render/sw/sw_scene_util.h"

namespace sw_scenes_test {

using sw_scene::Image;
using sw_scene::Rgb;

constexpr int kW = 96;
constexpr int kH = 72;

// A cell set added to a field the scene text made: its type, then the V statements that fill it
// (run inside the cell set).
struct CellSet {
    const char* field;
    const char* type;
    const char* values;
};

struct Scene {
    const char* name;
    // V text of the fields; the cell sets are added after it, then `prepare` runs, then the
    // objects and the camera "cam" (or whatever `view` names) are loaded.
    std::string fields;
    std::vector<CellSet> cells;
    std::string objects;
    std::string view;  // values of the view besides its handle and renderer
    int tolerance;
    // What the picture must show, in pixels.
    void (*check)(const Image&) = nullptr;
    void (*prepare)() = nullptr;
};

std::string PrintToString(const Scene& s) { return s.name; }

class SwScenes : public sw_scene::SwSceneTest, public ::testing::WithParamInterface<Scene> {
  protected:
    Image draw(const Scene& s) {
        if (!s.fields.empty() && !apply(s.fields)) {
            ADD_FAILURE() << "the fields do not load:\n" << s.fields;
            return {};
        }
        for (const CellSet& c : s.cells) {
            const OMobj_id field = obj(c.field);
            int n = 0;
            FLDget_ncell_sets(field, &n);
            EXPECT_EQ(FLDadd_cell_set(field, c.type), 1) << c.field << " " << c.type;
            const std::string text =
                std::string(c.field) + ".cell_set[" + std::to_string(n) + "] { " + c.values + " };";
            EXPECT_TRUE(apply(text)) << text;
        }
        if (s.prepare) s.prepare();
        return render(s.objects, kW, kH, s.view);
    }
};

// The colour of the view's background in the scenes below.
const Rgb kBack{25, 25, 51};  // {0.1, 0.1, 0.2}, each times 256
constexpr const char* kBackValues = "cameras => {<-.cam}; back_col = {0.1, 0.1, 0.2};";


bool near(const Rgb& a, const Rgb& b, int tol) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tol) return false;
    return true;
}

TEST_P(SwScenes, PictureShowsTheScene) {
    const Scene& s = GetParam();
    const Image im = draw(s);
    ASSERT_EQ(im.width, kW) << ::testing::PrintToString(reports());
    ASSERT_EQ(im.height, kH);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    if (s.check) s.check(im);
    EXPECT_TRUE(sw_scene::matches_reference(im, std::string("render/sw/") + s.name + ".png",
                                            s.tolerance));
}

// ---- the scenes ----

// A view with a 2D camera "cam".
std::string camera_2d(const char* objects) {
    return std::string("GDM.DefaultCamera cam { type = 1; objects => {") + objects + "}; };\n";
}
std::string camera_3d(const char* objects, const char* more = "") {
    return std::string("GDM.DefaultCamera cam { objects => {") + objects + "}; " + more + " };\n";
}

// A 12 x 12 x 12 byte volume of one soft ball, densest (255) at the centre, the node values of
// field "vol".
void byte_ball() {
    constexpr int n = 12;
    std::vector<unsigned char> v(n * n * n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = (i - 5.5) / 5.5, y = (j - 5.5) / 5.5, z = (k - 5.5) / 5.5;
                const double r2 = x * x + y * y + z * z;
                v[(k * n + j) * n + i] = static_cast<unsigned char>(r2 >= 1 ? 0 : 255 * (1 - r2));
            }
    const OMobj_id vol = OMfind_str_subobj(OMinst_obj, "vol", 0);
    ASSERT_EQ(FLDset_node_data(vol, 0, v.data(), DTYPE_BYTE, static_cast<int64_t>(v.size()),
                               OM_SET_ARRAY_COPY),
              1);
}

const char* const kByteVolume =
    "Render_Volume+Field_Unif vol { ndim = 3; dims = {12,12,12}; nspace = 3; "
    "points = {-3,-3,-3, 3,3,3}; ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; }; };\n"
    "DMAP.DefaultDatamap density { dataMin = 0; dataMax = 255; DatamapValue[0] { v1 = 0.0; }; "
    "DatamapValue[1] { v1 = 0.6; }; };\n"
    "GDM.DefaultModes ray_cast { mode = {0, 0, 0, 3, 0}; };\n";

int brightness(const Rgb& c) { return c[0] + c[1] + c[2]; }

// The first and last column of a row that are not background, or -1, -1.
std::pair<int, int> row_extent(const Image& im, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < im.width; ++x)
        if (im.rgb(x, y) != kBack) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

// The two glasses: red alone is R = a red + (1 - a) back, blue alone B likewise (a = 0.5).
// Drawn back to front the overlap is a blue + (1 - a) R = B + (R - back) / 2; in list order
// (front first) it is R + (B - back) / 2 instead.
Rgb over(const Rgb& top_alone, const Rgb& under_alone) {
    Rgb o{};
    for (int c = 0; c < 3; ++c) o[c] = top_alone[c] + (under_alone[c] - kBack[c]) / 2;
    return o;
}
constexpr int kRedX = 30, kRedY = 45, kBlueX = 60, kBlueY = 25, kBothX = 47, kBothY = 37;
void check_back_to_front(const Image& im) {
    const Rgb red = im.rgb(kRedX, kRedY), blue = im.rgb(kBlueX, kBlueY);
    EXPECT_GT(red[0], 2 * red[2]);
    EXPECT_GT(blue[2], 2 * blue[0]);
    EXPECT_TRUE(near(im.rgb(kBothX, kBothY), over(blue, red), 2))
        << ::testing::PrintToString(im.rgb(kBothX, kBothY));
}
void check_in_list_order(const Image& im) {
    const Rgb red = im.rgb(kRedX, kRedY), blue = im.rgb(kBlueX, kBlueY);
    EXPECT_TRUE(near(im.rgb(kBothX, kBothY), over(red, blue), 2))
        << ::testing::PrintToString(im.rgb(kBothX, kBothY));
    EXPECT_FALSE(near(im.rgb(kBothX, kBothY), over(blue, red), 20));
}

// The grid's third column of tiles crosses the right edge of the window: its visible part is
// drawn up to the last column, nothing spills past the grid on the other sides.
void check_tiles(const Image& im) {
    for (int y = 2; y < 62; ++y) {
        EXPECT_NE(im.rgb(kW - 1, y), kBack) << y;
        EXPECT_EQ(im.rgb(10, y), kBack) << y;
    }
    for (int x = 0; x < kW; ++x) EXPECT_EQ(im.rgb(x, kH - 1), kBack) << x;
}

// Every row of tiles starts at the same column: the grid stands upright.
void check_unturned(const Image& im) {
    int first = -1, rows = 0;
    for (int y = 0; y < kH; ++y) {
        const int f = row_extent(im, y).first;
        if (f < 0) continue;
        ++rows;
        if (first < 0) first = f;
        EXPECT_EQ(f, first) << y;
    }
    EXPECT_GT(rows, 30);
}

// The densest values (248 next to the middle, nearly red) are what the middle ray finds
// brightest; rays further out find less dense values, bluer.
void check_mip(const Image& im) {
    const Rgb mid = im.rgb(kW / 2, kH / 2);
    EXPECT_EQ(mid[0], 255);
    EXPECT_LT(mid[1], 40);
    EXPECT_EQ(mid[2], 0);
    const auto [first, last] = row_extent(im, kH / 2);
    EXPECT_GT(im.rgb(first, kH / 2)[2], 150);
    EXPECT_LT(im.rgb(first, kH / 2)[0], 50);
    EXPECT_EQ(im.rgb(0, 0), kBack);
}
void check_sfp(const Image& im) {
    EXPECT_EQ(im.rgb(0, 0), kBack);
    EXPECT_NE(im.rgb(kW / 2, kH / 2), kBack);
}

std::vector<Scene> scenes() {
    std::vector<Scene> v;

    // Three balls of radii 1.2, 0.8 and 0.5 in a row, lit from the upper right by the view's
    // default light: round discs, brighter towards their upper right, each nearer one (larger
    // z) in front where they overlap.
    v.push_back({"spheres",
                 "Field balls { nnodes = 3; nspace = 3; coordinates { values = "
                 "{-1.6,0,0, 0.4,0,1, 1.8,0.2,2}; }; nnode_data = 1; node_data[0] { veclen = 1; "
                 "id = 668; values = {1.2, 0.8, 0.5}; }; };\n",
                 {{"balls", "Point", "ncells = 3; node_connect_list = {0, 1, 2};"}},
                 "GDM.DefaultProps orange { color = {1, 0.6, 0.2}; };\n"
                 "GDM.DefaultObject o { input => <-.balls; props => <-.orange; };\n" +
                     camera_3d("<-.o"),
                 kBackValues, 2,
                 [](const Image& im) {
                     EXPECT_EQ(im.rgb(0, 0), kBack);
                     EXPECT_EQ(im.rgb(kW - 1, kH - 1), kBack);
                     // The big ball (centre 34, 36): lit side bright, far side dark.
                     EXPECT_GT(brightness(im.rgb(39, 31)), 2 * brightness(im.rgb(29, 41)));
                     EXPECT_GT(im.rgb(34, 36)[0], im.rgb(34, 36)[2]);
                 }});

    // A zigzag of three segments three pixels wide and dashed, in yellow, with five single
    // points in white below it.
    v.push_back({"lines_points",
                 "Mesh wire { nnodes = 9; nspace = 3; coordinates { values = "
                 "{-4,1,0, -1.5,3,0, 1.5,0.5,0, 4,2.5,0, -3,-2,0, -1.5,-2,0, 0,-2,0, 1.5,-2,0, 3,-2,0}; }; };\n",
                 {{"wire", "Line", "ncells = 3; node_connect_list = {0,1, 1,2, 2,3};"},
                  {"wire", "Point", "ncells = 5; node_connect_list = {4,5,6,7,8};"}},
                 "GDM.DefaultProps dashed { color = {1, 1, 0}; line_width = 3; line_style = 1; };\n"
                 "GDM.DefaultObject o { input => <-.wire; props => <-.dashed; };\n" +
                     camera_3d("<-.o"),
                 kBackValues, 0,
                 [](const Image& im) {
                     // Yellow only, and the dashes leave gaps: fewer pixels than three solid
                     // segments three wide would cover.
                     const int drawn = im.count_not(kBack);
                     int yellow = 0;
                     for (int y = 0; y < kH; ++y)
                         for (int x = 0; x < kW; ++x) yellow += im.rgb(x, y) == Rgb{255, 255, 0};
                     EXPECT_EQ(drawn, yellow);
                     EXPECT_GT(drawn, 60);
                     EXPECT_LT(drawn, 200);
                     // The five points on their row, one pixel each.
                     int points = 0;
                     for (int x = 0; x < kW; ++x) points += im.rgb(x, 55) != kBack;
                     EXPECT_EQ(points, 5);
                 }});

    // Two half-transparent squares overlapping: blue in front (z = 1), red behind (z = 0),
    // the front one listed first.
    const std::string glass =
        "Mesh_Unif square { ndim = 2; dims = {2, 2}; nspace = 3; points = {0,0,0, 3,3,0}; "
        "ncell_sets = 1; };\n";
    const std::string two_glasses =
        "GDM.DefaultProps blue_glass { color = {0, 0, 1}; transparency = 0.5; };\n"
        "GDM.DefaultProps red_glass { color = {1, 0, 0}; transparency = 0.5; };\n"
        "GDM.DefaultObject front { input => <-.square; props => <-.blue_glass; Xform { xlate = {-0.5,-1,1}; }; };\n"
        "GDM.DefaultObject back { input => <-.square; props => <-.red_glass; Xform { xlate = {-2.5,-2,0}; }; };\n";
    for (int sort : {0, 1, 2}) {
        static const char* const names[] = {"glass_unsorted", "glass_sorted", "glass_sorted_newell"};
        v.push_back({names[sort], glass, {},
                     two_glasses + camera_3d("<-.front, <-.back",
                                             ("depth_sort = " + std::to_string(sort) + ";").c_str()),
                     kBackValues, 2, sort ? check_back_to_front : check_in_list_order});
    }

    // A floor of 5 x 5 nodes at y = -1 running from far behind the origin (z = -12) to behind
    // the eye (z = 16, the eye at 12) under a perspective camera: the part in front of the
    // near plane is cut away and the rest recedes to the horizon. Its node values, 0 at the
    // far left to 1 at the near right, are coloured by the default datamap (blue to red) and
    // lit from above.
    {
        std::string coords, values;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                coords += (coords.empty() ? "" : ", ") + std::to_string(-4 + 2 * i) + ",-1," +
                          std::to_string(-12 + 7 * j);
                values += (values.empty() ? "" : ", ") + std::to_string((i + j) / 8.0);
            }
        v.push_back({"floor_through_the_near_plane",
                     "Field_Struct floor { ndim = 2; dims = {5, 5}; nspace = 3; coordinates { values = {" +
                         coords + "}; }; ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; values = {" +
                         values + "}; }; };\nDMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 1; };\n",
                     {},
                     "GDM.DefaultObject o { input => <-.floor; dmap => <-.ramp; };\n" +
                         camera_3d("<-.o", "perspec = 1; front = 1;"),
                     kBackValues, 2, [](const Image& im) {
                         // The sky is empty; the floor reaches the whole bottom row, redder
                         // towards the right.
                         for (int x = 0; x < kW; ++x) {
                             EXPECT_EQ(im.rgb(x, 0), kBack) << x;
                             EXPECT_NE(im.rgb(x, kH - 1), kBack) << x;
                         }
                         EXPECT_GT(im.rgb(kW - 1, kH - 1)[0], im.rgb(0, kH - 1)[0] + 30);
                     }});
    }

    // Under a 2D camera: a green square and a green triangle as polygons, and a white zigzag
    // polyline of three segments over them.
    v.push_back({"polygons_2d",
                 "Mesh shapes { nnodes = 7; nspace = 2; coordinates { values = "
                 "{-3,-2, -1,-2, -1,0, -3,0,  0.5,-2, 3,-2, 1.5,1.5}; }; };\n"
                 "Mesh zigzag { nnodes = 4; nspace = 2; coordinates { values = "
                 "{-4,2, -2,-1, 1,2, 4,-1}; }; };\n",
                 {{"shapes", "Polyhedron", "ncells = 2; npolys = 2; poly_nnodes = {4, 3}; "
                                           "poly_connect_list = {0,1,2,3, 4,5,6};"},
                  {"zigzag", "Polyline", "ncells = 3; npolys = 1; poly_connect_list = {0, 3};"}},
                 "GDM.DefaultProps green { color = {0.2, 0.8, 0.2}; };\n"
                 "GDM.DefaultObject polygons { input => <-.shapes; props => <-.green; };\n"
                 "GDM.DefaultObject line { input => <-.zigzag; };\n" +
                     camera_2d("<-.polygons, <-.line"),
                 kBackValues, 0, [](const Image& im) {
                     // Unlit flat colours: the green of the props times 256 and the white line.
                     int green = 0, white = 0;
                     for (int y = 0; y < kH; ++y)
                         for (int x = 0; x < kW; ++x) {
                             green += im.rgb(x, y) == Rgb{51, 204, 51};
                             white += im.rgb(x, y) == Rgb{255, 255, 255};
                         }
                     EXPECT_EQ(green + white, im.count_not(kBack));
                     EXPECT_GT(green, 500);
                     EXPECT_GT(white, 60);
                 }});

    // 2D text "Keltrova" in white with its bounds drawn and a background box behind it.
    v.push_back({"text_2d",
                 "Text label { str = \"Keltrova\"; nspace = 2; position = {-3, 0}; bounds = 1; "
                 "background = 1; };\n"
                 "Mesh_Unif square { ndim = 2; dims = {2, 2}; nspace = 2; points = {-4,-1, 0,2}; "
                 "ncell_sets = 1; };\n",
                 {},
                 "GDM.DefaultProps grey { color = {0.5, 0.5, 0.5}; };\n"
                 "GDM.DefaultObject square_obj { input => <-.square; props => <-.grey; };\n"
                 "GDM.DefaultObject o { input => <-.label; };\n" + camera_2d("<-.square_obj, <-.o"),
                 kBackValues, 2, [](const Image& im) {
                     // The grey square shows left of the box; inside the box, between the
                     // bounds and the letters, the background box hides it.
                     EXPECT_EQ(im.rgb(12, 26), (Rgb{128, 128, 128}));
                     EXPECT_EQ(im.rgb(22, 20), kBack);
                     EXPECT_EQ(im.rgb(22, 33), kBack);
                     // The bounds frame in white runs along the top of the box.
                     EXPECT_EQ(im.rgb(40, 15), (Rgb{255, 255, 255}));
                 }});

    // 3D text "P" offset from its point (0, 0, 0) up and to the right, a leader line joining
    // the point to the text.
    v.push_back({"text_3d_leader",
                 "Text label { str = \"P\"; position = {0, 0, 0}; do_offset = 1; offset = {0.2, 0.15, 0}; "
                 "lead_line = 1; };\n",
                 {},
                 "GDM.DefaultObject o { input => <-.label; };\n" + camera_3d("<-.o"),
                 kBackValues, 2, [](const Image& im) {
                     // Only white pixels: the line starts at the point (the middle of the view)
                     // and the letter stands up and to the right.
                     EXPECT_EQ(im.rgb(48, 35), (Rgb{255, 255, 255}));
                     int upper_right = 0;
                     for (int y = 0; y < 20; ++y)
                         for (int x = 64; x < kW; ++x) upper_right += im.rgb(x, y) != kBack;
                     EXPECT_GT(upper_right, 8);
                 }});

    // A 4 x 3 image of the values 0 to 11 through the default datamap, turned 30 degrees
    // anticlockwise by its object's transform (and scaled by 1.5).
    v.push_back({"image_turned",
                 "Field_Unif picture { ndim = 2; dims = {4, 3}; nspace = 2; points = {-2,-1.5, 2,1.5}; "
                 "ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; values = "
                 "{0,1,2,3,4,5,6,7,8,9,10,11}; }; };\n"
                 "DMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 11; };\n",
                 {},
                 "GDM.DefaultObject o { input => <-.picture; dmap => <-.ramp; Xform { mat = "
                 "{1.299038,0.75,0,0, -0.75,1.299038,0,0, 0,0,1,0, 0,0,0,1}; }; };\n" +
                     camera_2d("<-.o"),
                 kBackValues, 0, [](const Image& im) {
                     // Turned: the image's lowest row of pixels is one corner, not a side.
                     int lowest = -1;
                     for (int y = kH - 1; y >= 0 && lowest < 0; --y)
                         if (row_extent(im, y).first >= 0) lowest = y;
                     ASSERT_GE(lowest, 0);
                     const auto [first, last] = row_extent(im, lowest);
                     EXPECT_LT(last - first, 6);
                     // Value 11 (red) at the turned top right corner, 0 (blue) low left.
                     EXPECT_EQ(im.rgb(64, 8), (Rgb{255, 0, 0}));
                 }});

    // The six slices of a 4 x 4 x 6 volume as tiles of a 3 x 2 grid, shifted right so that
    // the right column of tiles lies partly outside the window.
    {
        std::string values;
        for (int i = 0; i < 96; ++i) values += (i ? "," : "") + std::to_string(i);
        v.push_back({"tiled_volume",
                     "Field_Unif vol { ndim = 3; dims = {4,4,6}; nspace = 3; points = {0,0,0, 3,3,5}; "
                     "ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; values = {" +
                         values + "}; }; };\n"
                                  "Render_UnifVol tiles { VolIn => <-.vol; width = 3; height = 2; };\n"
                                  "DMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 95; };\n",
                     {},
                     "GDM.DefaultObject o { input => <-.tiles; dmap => <-.ramp; Xform { xlate = {-3, -3, 0}; }; };\n" +
                         camera_2d("<-.o"),
                     kBackValues, 0, check_tiles});
    }

    // The same tiles under an object transform turned 30 degrees: tiles are never turned, so
    // the picture is the unturned one placed where the turned transform puts the grid.
    {
        std::string values;
        for (int i = 0; i < 96; ++i) values += (i ? "," : "") + std::to_string(i);
        v.push_back({"tiled_volume_turned",
                     "Field_Unif vol { ndim = 3; dims = {4,4,6}; nspace = 3; points = {0,0,0, 3,3,5}; "
                     "ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; values = {" +
                         values + "}; }; };\n"
                                  "Render_UnifVol tiles { VolIn => <-.vol; width = 3; height = 2; };\n"
                                  "DMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 95; };\n",
                     {},
                     "GDM.DefaultObject o { input => <-.tiles; dmap => <-.ramp; Xform { mat = "
                     "{0.8660254,0.5,0,0, -0.5,0.8660254,0,0, 0,0,1,0, 0,0,0,1}; xlate = {-3, -3, 0}; }; };\n" +
                         camera_2d("<-.o"),
                     kBackValues, 0, check_unturned});
    }

    // A soft ball of bytes ray-cast: the brightest value along each ray (2), and the light
    // front swept through the volume (4).
    for (int algo : {2, 4}) {
        v.push_back({algo == 2 ? "volume_mip" : "volume_sfp", kByteVolume, {},
                     "GDM.DefaultProps rays { ray_algo = " + std::to_string(algo) +
                         "; };\n"
                         "GDM.DefaultObject o { input => <-.vol; dmap => <-.density; modes => <-.ray_cast; "
                         "props => <-.rays; };\n" +
                         camera_3d("<-.o"),
                     kBackValues, 2, algo == 2 ? check_mip : check_sfp, byte_ball});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SwScenes, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& i) { return std::string(i.param.name); });

}  // namespace sw_scenes_test

namespace sw_scenes_test {

class SwSceneImages : public sw_scene::SwSceneTest {};

// A span list drawn into a real view: rows marked 0x7fff keep what the view showed, the other
// rows show the image over exactly their spans (rows of the list from the bottom of the image).
// Both roads: pixels already in the display's format, and packed colours the drawing converts
// (dithers) first, which reads the span list too.
TEST_F(SwSceneImages, EmptySpanRowsLeaveTheViewUntouched) {
    for (const int display_format : {1, 0}) {
        SCOPED_TRACE(display_format);
        const Image before = render("Mesh_Unif square { ndim = 2; dims = {2, 2}; nspace = 2; "
                                    "points = {-4,-3, -3,-2}; ncell_sets = 1; };\n"
                                    "GDM.DefaultObject o { input => <-.square; };\n" +
                                        camera_2d("<-.o"),
                                    kW, kH, kBackValues);
        ASSERT_EQ(before.width, kW);
        ASSERT_NE(view_, nullptr);
        // 8 x 4 pixels, all one grey: 3 bytes each in the display's format (8 a row: no
        // padding), or 4 (alpha and colour) to be converted, which the drawing frees.
        constexpr int w = 8, h = 4;
        const size_t bytes = static_cast<size_t>(w) * h * (display_format ? 3 : 4);
        auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
        std::fill(pixels, pixels + bytes, uint8_t{200});
        GDgeom geom{};
        geom.argbs.data = pixels;
        const int16_t spans[2 * h] = {0, 7, 0x7fff, 0x7fff, 2, 5, 0x7fff, 0x7fff};
        ASSERT_EQ(GDsw_draw_image_rect(&geom, view_->state, pixels, display_format, 40, 30, w, h,
                                       spans),
                  1);
        if (display_format) std::free(pixels);
        const Image im = sw_scene::view_image(view_);
        ASSERT_EQ(im.width, kW);
        // Window rows 30..33 hold list rows 3..0.
        const Rgb shown = im.rgb(40, 33);
        EXPECT_NE(shown, before.rgb(40, 33));
        EXPECT_EQ(shown[0], shown[1]);
        EXPECT_EQ(shown[1], shown[2]);
        for (int x = 40; x < 48; ++x) {
            EXPECT_EQ(im.rgb(x, 30), before.rgb(x, 30)) << x;
            EXPECT_EQ(im.rgb(x, 31), (x >= 42 && x <= 45) ? shown : before.rgb(x, 31)) << x;
            EXPECT_EQ(im.rgb(x, 32), before.rgb(x, 32)) << x;
            EXPECT_EQ(im.rgb(x, 33), shown) << x;
        }
        // Nothing outside the spans changed.
        int changed = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) changed += im.rgb(x, y) != before.rgb(x, y);
        EXPECT_EQ(changed, 8 + 4);
        kt_test::destroyInstances();
        view_ = nullptr;
    }
}

}  // namespace sw_scenes_test
