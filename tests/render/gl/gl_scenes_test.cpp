// Whole scenes drawn by the OpenGL renderer and by the software renderer, from the same V
// objects through the scene core, compared pixel by pixel: one small scene per surface mode
// (unlit, flat, smooth), wire lines and points over a surface, a transparent
// surface, and spheres. llvmpipe is the OpenGL here; without any OpenGL context the scenes skip.
//
// Both renderers light alike (ambient, diffuse and Blinn-Phong specular of the directional
// lights, the same coefficients and exponent) and put every vertex on the same pixel, so what
// legitimately differs is small:
// - coverage along edges: OpenGL samples pixel centres, the software renderer walks fixed-point
//   edges, so a silhouette or line pixel may belong to the object in one picture and to the
//   background in the other; those pixels differ by up to the whole contrast (hence a share of
//   pixels, not a bound on every pixel);
// - shading precision: OpenGL interpolates colours in floats and evaluates the specular power
//   exactly, the software renderer looks the power up in a 256-entry table and rounds colours
//   to bytes earlier, a few levels per channel inside a face.
// So at most `share` per cent of the pixels may differ by more than `channel` in some channel
// (the edge pixels of the scene: about the length of its outlines over its area), and the mean
// difference over all pixels and channels stays below `mean` (the edges plus a level or two of
// rounding). A lighting fault (a missing specular exponent, a light placed in the wrong space,
// a flipped normal) changes whole faces and breaks both limits by far.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/gl/gl_context.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "src/render/gl/gl_internal.h"
#include "tests/render/sw/sw_scene_util.h"

namespace gl_scenes_test {

using sw_scene::Image;
using sw_scene::Rgb;

constexpr int kW = 128;
constexpr int kH = 96;
const Rgb kBack{25, 25, 51};  // back_col {0.1, 0.1, 0.2}

struct Tolerance {
    int channel;
    double share;  // per cent of the pixels
    double mean;
};

// A cell set added to a field of the scene after its text is loaded: the field, the cell type,
// then the V statements that fill it (run inside the cell set).
struct CellSet {
    const char* field;
    const char* type;
    const char* values;
};

struct Scene {
    const char* name;
    std::string fields;          // loaded first
    std::vector<CellSet> cells;  // then added
    std::string objects;         // then the objects and the camera "cam"
    int min_drawn;               // pixels each picture must show besides the background
    Tolerance tol;
};

std::string PrintToString(const Scene& s) { return s.name; }

// A 9 x 9 sheet bent into a saddle, its node values (0 at one corner to 1 at the other) coloured
// by a blue-to-red datamap.
std::string saddle() {
    std::string coords, values;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double x = -3 + 0.75 * i, y = -3 + 0.75 * j, z = 0.12 * (x * x - y * y);
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(z);
            values += (values.empty() ? "" : ", ") + std::to_string((i + j) / 16.0);
        }
    return "Field_Struct sheet { ndim = 2; dims = {9, 9}; nspace = 3; coordinates { values = {" +
           coords + "}; }; ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; values = {" +
           values + "}; }; };\nDMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 1; };\n";
}

// The saddle tilted towards the viewer, drawn with the five
// modes given (points, lines, surface, volume, bounds) and, when given, the properties.
constexpr const char* kTilted = "0.9,0,0,0, 0,0.55,-0.7,0, 0,0.7,0.55,0, 0,0,0,1";
std::string sheet_object(const std::string& modes, const std::string& props = "",
                         const char* mat = kTilted) {
    return "GDM.DefaultModes m { mode = {" + modes + "}; };\n" +
           (props.empty() ? "" : "GDM.DefaultProps p { " + props + " };\n") +
           "GDM.DefaultObject o { input => <-.sheet; dmap => <-.ramp; modes => <-.m; " +
           (props.empty() ? "" : "props => <-.p; ") +
           "Xform { mat = {" + mat + "}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.o}; };\n";
}

// A torus (ring radius 2, tube radius 0.8) as a closed 33 x 17 sheet whose first and last rows
// and columns meet, its normals pointing out of the tube, lit in a single orange; tipped
// towards the viewer so that the hole and the inside of the far side show.
std::string torus() {
    constexpr double kPi = 3.14159265358979;
    std::string coords;
    for (int j = 0; j < 17; ++j)
        for (int i = 0; i < 33; ++i) {
            const double a = 2 * kPi * i / 32, b = 2 * kPi * j / 16;
            const double x = (2 + 0.8 * std::cos(b)) * std::cos(a);
            const double y = (2 + 0.8 * std::cos(b)) * std::sin(a), z = 0.8 * std::sin(b);
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(z);
        }
    return "Field_Struct ring { ndim = 2; dims = {33, 17}; nspace = 3; coordinates { values = {" +
           coords + "}; }; ncell_sets = 1; };\n";
}

// The torus in smooth surface mode with the backface cull given, seen from above at 50
// degrees.
std::string torus_object(int cull) {
    return "GDM.DefaultModes m { mode = {0, 0, 4, 0, 0}; };\n"
           "GDM.DefaultProps p { color = {1, 0.6, 0.2}; cull = " +
           std::to_string(cull) +
           "; };\n"
           "GDM.DefaultObject o { input => <-.ring; modes => <-.m; props => <-.p; "
           "Xform { mat = {1.2,0,0,0, 0,0.77,-0.92,0, 0,0.92,0.77,0, 0,0,0,1}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.o}; };\n";
}

// A flat 5 x 5 sheet of side 4 at height z, its cells running so that its normals point along
// -z when `away` (away from the viewer of an untilted scene), else along +z.
std::string flat_sheet(const char* name, double z, bool away) {
    std::string coords;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const double x = away ? 2 - i : -2 + i, y = -2 + j;
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(z);
        }
    return std::string("Field_Struct ") + name +
           " { ndim = 2; dims = {5, 5}; nspace = 3; coordinates { values = {" + coords +
           "}; }; ncell_sets = 1; };\n";
}

// A half-transparent light sheet whose normals face away from the viewer, over the opaque
// saddle, both smooth and lit.
std::string glass_over_saddle() {
    return "GDM.DefaultModes m { mode = {0, 0, 4, 0, 0}; };\n"
           "GDM.DefaultProps glass_props { color = {0.9, 0.9, 0.6}; transparency = 0.5; };\n"
           "GDM.DefaultObject floor { input => <-.sheet; dmap => <-.ramp; modes => <-.m; };\n"
           "GDM.DefaultObject glass { input => <-.pane; modes => <-.m; props => "
           "<-.glass_props; };\n"
           "GDM.DefaultObject o { objects => {<-.floor, <-.glass}; Xform { mat = {" +
           std::string(kTilted) +
           "}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.o}; };\n";
}

// A 16 x 16 sheet over -3..3 with its points moved off the grid by up to 0.3 of a cell, so that
// the edges its triangles share run at every slope, gently curved.
std::string irregular_sheet() {
    constexpr int n = 16;
    std::string coords;
    const double cell = 6.0 / (n - 1);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double jx = 0.3 * cell * std::sin(12.9898 * i + 78.233 * j);
            const double jy = 0.3 * cell * std::sin(39.346 * i + 11.135 * j);
            const double x = -3 + cell * i + (i > 0 && i < n - 1 ? jx : 0);
            const double y = -3 + cell * j + (j > 0 && j < n - 1 ? jy : 0);
            const double z = 0.3 * std::sin(1.3 * x) * std::cos(1.1 * y);
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(z);
        }
    return "Field_Struct sheet { ndim = 2; dims = {16, 16}; nspace = 3; coordinates { values = {" +
           coords + "}; }; ncell_sets = 1; };\n";
}

// The saddle sampled at n x n points (-3 to 3 each way) as an unstructured field of
// quadrilaterals (added as its cell set), its node values 0 at one corner to 1 at the other.
std::string saddle_cells_field(int n) {
    std::string coords, values;
    const double step = 6.0 / (n - 1);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = -3 + step * i, y = -3 + step * j, z = 0.12 * (x * x - y * y);
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(z);
            values += (values.empty() ? "" : ", ") + std::to_string((i + j) / (2.0 * (n - 1)));
        }
    return "Field quads { nnodes = " + std::to_string(n * n) +
           "; nspace = 3; coordinates { values = {" + coords +
           "}; }; nnode_data = 1; node_data[0] { veclen = 1; values = {" + values +
           "}; }; };\nDMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 1; };\n";
}

CellSet saddle_quads(int n) {
    static std::deque<std::string> kept;  // the cell sets' texts live as long as the scenes
    std::string list;
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = n * j + i;
            for (int k : {a, a + 1, a + n + 1, a + n})
                list += (list.empty() ? "" : ", ") + std::to_string(k);
        }
    kept.push_back("ncells = " + std::to_string((n - 1) * (n - 1)) + "; node_connect_list = {" +
                   list + "};");
    return {"quads", "Quad", kept.back().c_str()};
}

// The quadrilaterals lit and coloured, their edges drawn over them in a dark highlight colour,
// seen in perspective from close by, the near corner turned towards the viewer; with the
// properties and camera settings given besides.
std::string edges_in_perspective(const std::string& props, const std::string& camera) {
    return "GDM.DefaultModes m { mode = {0, 2, 4, 0, 0}; };\n"
           "GDM.DefaultProps p { hi1_col = {0.05, 0.05, 0.05}; " +
           props +
           " };\n"
           "GDM.DefaultObject o { input => <-.quads; dmap => <-.ramp; modes => <-.m; "
           "props => <-.p; Xform { mat = {0.78,0.25,-0.4,0, -0.45,0.45,-0.6,0, 0,0.72,0.55,0, "
           "0,0,0,1}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.o}; perspec = 1; from = {0, 0, 7}; " +
           camera + " };\n";
}

std::vector<Scene> scenes() {
    const Tolerance surface{48, 2.0, 3.0};
    const int sheet = kW * kH / 6;  // the tilted saddle covers about a quarter of the picture
    return {
        {"surface_unlit", saddle(), {}, sheet_object("0, 0, 2, 0, 0"), sheet, surface},
        {"surface_flat", saddle(), {}, sheet_object("0, 0, 3, 0, 0"), sheet, surface},
        {"surface_smooth", saddle(), {}, sheet_object("0, 0, 4, 0, 0"), sheet, surface},
        // Lines of a structured field reach both renderers marked as having no surface, so
        // neither lifts them off it and each loses other stretches to the surface: hence the
        // looser limits.
        {"wire_over_surface", saddle(), {}, sheet_object("0, 2, 4, 0, 0"), sheet,
         {48, 6.0, 6.0}},
        // 81 single pixels.
        {"points", saddle(), {}, sheet_object("2, 1, 1, 0, 0"), 60, {48, 1.0, 2.0}},
        {"transparent_surface", saddle(), {},
         sheet_object("0, 0, 4, 0, 0", "transparency = 0.5;"), sheet, surface},
        // Three balls of radii 1.2, 0.8 and 0.5 in a row, the nearer ones in front.
        {"spheres",
         "Field balls { nnodes = 3; nspace = 3; coordinates { values = "
         "{-1.6,0,0, 0.4,0,1, 1.8,0.2,2}; }; nnode_data = 1; node_data[0] { veclen = 1; "
         "id = 668; values = {1.2, 0.8, 0.5}; }; };\n",
         {{"balls", "Point", "ncells = 3; node_connect_list = {0, 1, 2};"}},
         "GDM.DefaultProps orange { color = {1, 0.6, 0.2}; subdiv = 32; };\n"
         "GDM.DefaultObject o { input => <-.balls; props => <-.orange; };\n"
         "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
         kW * kH / 12, surface},
        // The same balls at the default subdivision, round on both renderers (as octahedra
        // their mean difference is near 4 levels).
        {"spheres_default_subdivision",
         "Field balls { nnodes = 3; nspace = 3; coordinates { values = "
         "{-1.6,0,0, 0.4,0,1, 1.8,0.2,2}; }; nnode_data = 1; node_data[0] { veclen = 1; "
         "id = 668; values = {1.2, 0.8, 0.5}; }; };\n",
         {{"balls", "Point", "ncells = 3; node_connect_list = {0, 1, 2};"}},
         "GDM.DefaultProps orange { color = {1, 0.6, 0.2}; };\n"
         "GDM.DefaultObject o { input => <-.balls; props => <-.orange; };\n"
         "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
         kW * kH / 12, {16, 6.0, 2.5}},
        // The torus with each backface cull: 0 and 1 show its outside; 2 its inside, the far
        // half of the tube seen through the hole and past the near half, lit from the side it
        // is seen from; 3 the outside lit as if its normals pointed into the tube.
        {"torus_cull_0", torus(), {}, torus_object(0), kW * kH / 5, surface},
        {"torus_cull_1", torus(), {}, torus_object(1), kW * kH / 5, surface},
        {"torus_cull_2", torus(), {}, torus_object(2), kW * kH / 8, surface},
        {"torus_cull_3", torus(), {}, torus_object(3), kW * kH / 5, surface},
        // A transparent surface seen from the side its normals face away from, over an opaque
        // one.
        {"glass_facing_away", saddle() + flat_sheet("pane", 1.2, true), {}, glass_over_saddle(),
         sheet, surface},
        // A transparent lit surface of irregular triangles: every edge inside it is shared.
        {"glass_shared_edges", irregular_sheet(), {},
         "GDM.DefaultModes m { mode = {0, 0, 4, 0, 0}; };\n"
         "GDM.DefaultProps p { color = {1, 0.6, 0.2}; transparency = 0.5; };\n"
         "GDM.DefaultObject o { input => <-.sheet; modes => <-.m; props => <-.p; "
         "Xform { mat = {" +
             std::string(kTilted) +
             "}; }; };\n"
             "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
         sheet, surface},
        // Edges over a surface in perspective land on the surface, at the same places on both
        // renderers; with a depth offset of the whole object as well (its surfaces are offset
        // too), where they still do.
        // Edges over a surface in perspective, with and without a depth offset of the whole
        // object (its surfaces offset too): both renderers' lines land on the surface, at the
        // same places. Their lines may run a pixel apart over a stretch (each renderer has its
        // own rule for the pixels a line crosses), and a line pixel differs by the whole
        // contrast: hence the larger share.
        {"edges_in_perspective", saddle_cells_field(4), {saddle_quads(4)},
         edges_in_perspective("", ""), sheet, {48, 4.0, 6.0}},
        {"edges_in_perspective_offset", saddle_cells_field(4), {saddle_quads(4)},
         edges_in_perspective("jitter = 2;", "jitter_scale = 5;"), sheet, {48, 4.0, 6.0}},
    };
}

class GlScenes : public sw_scene::SwSceneTest {
  protected:
    void SetUp() override {
        sw_scene::SwSceneTest::SetUp();
        ASSERT_EQ(GDgl_register_funcs(), 1);
    }

    // The scene loaded into its own group `side`, seen by the view `side`_view on the renderer
    // given, kW x kH off screen; one redraw → what the view shows.
    Image draw(const std::string& side, const Scene& scene, int renderer) {
        if (!apply("group " + side + " {\n" + scene.fields + "};\n")) {
            ADD_FAILURE() << "the fields do not load:\n" << scene.fields;
            return {};
        }
        for (const CellSet& c : scene.cells) {
            const std::string path = side + "." + c.field;
            const OMobj_id field = obj(path.c_str());
            int n = 0;
            FLDget_ncell_sets(field, &n);
            EXPECT_EQ(FLDadd_cell_set(field, c.type), 1) << path << " " << c.type;
            const std::string text =
                path + ".cell_set[" + std::to_string(n) + "] { " + c.values + " };";
            EXPECT_TRUE(apply(text)) << text;
        }
        if (!apply(side + " {\n" + scene.objects + "};\n")) {
            ADD_FAILURE() << "the objects do not load:\n" << scene.objects;
            return {};
        }
        const std::string view = side + "_view";
        return render_view("GDM.DefaultHandle " + side + "_handle { width = " +
                               std::to_string(kW) + "; height = " + std::to_string(kH) +
                               "; };\nDefaultView " + view + " { handle => <-." + side +
                               "_handle; renderer = " + std::to_string(renderer) +
                               "; cameras => {<-." + side +
                               ".cam}; back_col = {0.1, 0.1, 0.2}; };\n",
                           view.c_str());
    }
};

class GlScenesPerMode : public GlScenes, public ::testing::WithParamInterface<Scene> {};

::testing::AssertionResult agree(const Image& gl, const Image& sw, const Tolerance& t) {
    if (gl.empty() || sw.empty() || gl.width != sw.width || gl.height != sw.height)
        return ::testing::AssertionFailure() << "no picture, or pictures of different sizes";
    int differ = 0;
    double total = 0;
    for (int y = 0; y < gl.height; ++y)
        for (int x = 0; x < gl.width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                const int e = std::abs(gl.at(x, y)[c] - sw.at(x, y)[c]);
                d = std::max(d, e);
                total += e;
            }
            differ += d > t.channel;
        }
    const double n = static_cast<double>(gl.width) * gl.height;
    const double share = 100.0 * differ / n, mean = total / (3 * n);
    ::testing::AssertionResult r = share <= t.share && mean <= t.mean
                                       ? ::testing::AssertionSuccess()
                                       : ::testing::AssertionFailure();
    return r << share << " % of the pixels differ by more than " << t.channel
             << ", mean difference " << mean << " (limits " << t.share << " %, " << t.mean << ")";
}

TEST_P(GlScenesPerMode, OpenGlAndSoftwareDrawTheSamePicture) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    const Scene& s = GetParam();
    const Image sw = draw("sw_side", s, 0);
    const Image gl = draw("gl_side", s, 1);
    ASSERT_FALSE(sw.empty());
    ASSERT_FALSE(gl.empty());
    // The scene was drawn, by both.
    EXPECT_GT(sw.count_not(kBack), s.min_drawn);
    EXPECT_GT(gl.count_not(kBack), s.min_drawn);
    EXPECT_TRUE(agree(gl, sw, s.tol));
    // KT_KEEP_PICTURES=1 writes both pictures under tests/data/render/gl to look at (with
    // KT_UPDATE_REFERENCES set as well).
    if (std::getenv("KT_KEEP_PICTURES")) {
        sw_scene::matches_reference(gl, std::string("render/gl/") + s.name + "_gl.png", 0);
        sw_scene::matches_reference(sw, std::string("render/gl/") + s.name + "_sw.png", 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlScenesPerMode, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& i) { return i.param.name; });

// A depth offset moves depths only: in perspective the object offset towards the eye (its
// surfaces and, further, its edges) is drawn on the same pixels as without, by both renderers.
TEST_F(GlScenes, ADepthOffsetLeavesThePictureInPerspectiveAsItWas) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    const Scene plain{"plain", saddle_cells_field(4), {saddle_quads(4)},
                      edges_in_perspective("", ""), 0, {}};
    const Scene offset{"offset", saddle_cells_field(4), {saddle_quads(4)},
                       edges_in_perspective("jitter = 2;", "jitter_scale = 5;"), 0, {}};
    for (const int renderer : {0, 1}) {
        SCOPED_TRACE(renderer ? "OpenGL" : "software");
        const std::string r = std::to_string(renderer);
        const Image a = draw("plain" + r, plain, renderer);
        const Image b = draw("offset" + r, offset, renderer);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_GT(a.count_not(kBack), kW * kH / 6);
        EXPECT_TRUE(agree(b, a, {8, 0.1, 0.1}));
    }
}

// A single unlit ball at the default subdivision covers the same disc on both renderers, but
// for the pixels along its outline (an octahedron seen along an axis covers 2/pi of it).
TEST_F(GlScenes, ABallAtTheDefaultSubdivisionIsRound) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    const Scene ball{"ball",
                     "Field ball { nnodes = 1; nspace = 3; coordinates { values = {0,0,0}; }; "
                     "nnode_data = 1; node_data[0] { veclen = 1; id = 668; values = {1.5}; }; };\n",
                     {{"ball", "Point", "ncells = 1; node_connect_list = {0};"}},
                     "GDM.DefaultModes unlit { mode = {0, 0, 2, 0, 0}; };\n"
                     "GDM.DefaultObject o { input => <-.ball; modes => <-.unlit; };\n"
                     "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
                     0,
                     {}};
    const Image swi = draw("sw_ball", ball, 0), gli = draw("gl_ball", ball, 1);
    ASSERT_FALSE(swi.empty());
    ASSERT_FALSE(gli.empty());
    const int sw = swi.count_not(swi.rgb(0, 0)), gl = gli.count_not(gli.rgb(0, 0));
    ASSERT_GT(sw, kW * kH / 20);
    EXPECT_NEAR(gl, sw, 0.08 * sw);
}

// The cut of a linear field is flat: a grid of 6 x 6 x 6 hexahedra, turned so that no cell
// face lies along the level, cut where its height z is 0, the part below kept. Its cut face
// looks straight at the viewer and is lit alike everywhere on both renderers; pieces of
// neighbouring cells that did not meet face to face left faces inside the field whose normals
// bent those of the cut face along the cells' borders, light and dark ridges across it.
TEST_F(GlScenes, TheCutOfALinearFieldIsEvenlyLit) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    ASSERT_EQ(UTILregister_mod_util(), 1);
    constexpr int n = 6;
    const double ca = std::cos(0.5), sa = std::sin(0.5), cb = std::cos(0.35), sb = std::sin(0.35);
    std::string coords, conn;
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                // A cube of side 5 about the origin, turned about x, then about y.
                const double x = 5 * (i / double(n) - 0.5), y0 = 5 * (j / double(n) - 0.5),
                             z0 = 5 * (k / double(n) - 0.5);
                const double y = ca * y0 - sa * z0, z1 = sa * y0 + ca * z0;
                const double xr = cb * x + sb * z1, zr = -sb * x + cb * z1;
                coords += (coords.empty() ? "" : ", ") + std::to_string(xr) + "," +
                          std::to_string(y) + "," + std::to_string(zr);
            }
    auto id = [&](int i, int j, int k) { return i + (n + 1) * (j + (n + 1) * k); };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int c : {id(i, j + 1, k + 1), id(i, j, k + 1), id(i + 1, j, k + 1),
                              id(i + 1, j + 1, k + 1), id(i, j + 1, k), id(i, j, k),
                              id(i + 1, j, k), id(i + 1, j + 1, k)})
                    conn += (conn.empty() ? "" : ", ") + std::to_string(c);
    ASSERT_TRUE(apply("Field grid { nnodes = " + std::to_string((n + 1) * (n + 1) * (n + 1)) +
                      "; nspace = 3; coordinates { values = {" + coords + "}; }; };\n"));
    const OMobj_id grid = obj("grid");
    ASSERT_EQ(FLDadd_cell_set(grid, "Hex"), 1);
    ASSERT_TRUE(apply("grid.cell_set[0] { ncells = " + std::to_string(n * n * n) +
                      "; node_connect_list = {" + conn + "}; };"));
    mesh_info* mi = nullptr;
    ASSERT_EQ(FLDget_mesh_info(grid, &mi), 1);
    float* xyz = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_coord(grid, &xyz, &size, OM_GET_ARRAY_RD), 1);
    std::vector<float> height;
    for (int64_t v = 0; v < size / 3; ++v) height.push_back(xyz[3 * v + 2]);
    ARRfree(xyz);

    int64_t nkept = 0, nnew = 0, ncells[CUT_NSLOTS] = {}, csize[CUT_NSLOTS] = {};
    int64_t *kept = nullptr, *lo = nullptr, *hi = nullptr, *cells[CUT_NSLOTS] = {};
    ASSERT_EQ(UTILcut(mi, height.data(), DTYPE_FLOAT, 0, nullptr, 0.0, -1, &nkept, &kept, &nnew,
                      &lo, &hi, ncells, cells, csize, nullptr, nullptr),
              1);
    std::vector<float> out(static_cast<size_t>(3 * (nkept + nnew)) + 3), t(nnew + 1);
    ASSERT_EQ(UTILcoord_list_func(mi, nkept, kept, out.data()), 1);
    ASSERT_EQ(UTILget_param(nnew, DTYPE_FLOAT, height.data(), 0.0, lo, hi, t.data()), 1);
    ASSERT_EQ(UTILeval_coord_func(mi, nnew, lo, hi, t.data(), out.data() + 3 * nkept), 1);
    std::string pieces_xyz;
    for (int64_t v = 0; v < 3 * (nkept + nnew); ++v)
        pieces_xyz += (v ? ", " : "") + std::to_string(out[static_cast<size_t>(v)]);
    static std::deque<std::string> texts;  // the cell sets' texts live as long as the scene
    std::vector<CellSet> sets;
    const char* kinds[CUT_NSLOTS] = {"Tet", "Prism", "Pyr", "Hex", "Tri", "Quad", "Line"};
    for (int sl = 0; sl < CUT_NSLOTS; ++sl) {
        if (ncells[sl] > 0) {
            std::string list;
            for (int64_t e = 0; e < csize[sl]; ++e)
                list += (e ? ", " : "") + std::to_string(cells[sl][e]);
            texts.push_back("ncells = " + std::to_string(ncells[sl]) + "; node_connect_list = {" +
                            list + "};");
            sets.push_back({"cut", kinds[sl], texts.back().c_str()});
        }
        ARRfree(cells[sl]);
    }
    ARRfree(kept);
    ARRfree(lo);
    ARRfree(hi);
    FLDfree_mesh_info(mi);
    ASSERT_FALSE(sets.empty());

    const Scene scene{"cut_face",
                      "Field cut { nnodes = " + std::to_string(nkept + nnew) +
                          "; nspace = 3; coordinates { values = {" + pieces_xyz + "}; }; };\n",
                      sets,
                      "GDM.DefaultModes m { mode = {0, 0, 4, 0, 0}; };\n"
                      "GDM.DefaultProps p { color = {0.9, 0.8, 0.5}; };\n"
                      "GDM.DefaultObject o { input => <-.cut; modes => <-.m; props => <-.p; };\n"
                      "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
                      0,
                      {}};
    for (int renderer : {0, 1}) {
        SCOPED_TRACE(renderer ? "OpenGL" : "software");
        const std::string side = renderer ? "gl_cut" : "sw_cut";
        const Image im = draw(side, scene, renderer);
        ASSERT_FALSE(im.empty());
        if (std::getenv("KT_KEEP_PICTURES"))
            sw_scene::matches_reference(im, "render/gl/cut_face_" + side + ".png", 0);
        // The middle of the picture lies on the cut face: its pixels within a few levels of one
        // another.
        int low = 255, high = 0, covered = 0;
        for (int y = kH / 2 - 12; y < kH / 2 + 12; ++y)
            for (int x = kW / 2 - 16; x < kW / 2 + 16; ++x) {
                const Rgb c = im.rgb(x, y);
                if (c == kBack) continue;
                ++covered;
                const int g = (c[0] + c[1] + c[2]) / 3;
                low = std::min(low, g);
                high = std::max(high, g);
            }
        EXPECT_EQ(covered, 24 * 32);
        EXPECT_LE(high - low, 6) << "levels from " << low << " to " << high;
    }
}

// The same material gives the same highlight on both renderers: a lit ball of a shiny material
// shows a highlight of the same area and the same peak on both (the software renderer's
// spheres once took the reflected ray's angle to the viewer for the half vector's angle to the
// normal, which at the same exponent makes a highlight a quarter the size). OpenGL lights a
// sphere at its vertices only, so a high exponent is tried on a finely divided ball.
TEST_F(GlScenes, TheSameMaterialGivesTheSameHighlight) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    struct Shine {
        const char* name;
        const char* material;
        int subdiv;
        int hidden;  // tiny spheres inside the ball, in the same record
    };
    // A record of as many spheres as a large molecule (over 4096) lights each as one alone.
    const Shine cases[] = {
        {"exponent_12", "0.3, 0.7, 0.8, 12", 4, 0},
        {"exponent_60", "0.3, 0.7, 0.8, 60", 96, 0},
        {"exponent_12_many", "0.3, 0.7, 0.8, 12", 4, 4200},
    };
    for (const Shine& c : cases) {
        SCOPED_TRACE(c.name);
        std::string coords = "0,0,0", radii = "1.5", nodes = "0";
        for (int k = 1; k <= c.hidden; ++k) {
            coords += ", 0,0,0";
            radii += ", 0.001";
            nodes += ", " + std::to_string(k);
        }
        const std::string count = std::to_string(c.hidden + 1);
        const std::string cells = "ncells = " + count + "; node_connect_list = {" + nodes + "};";
        const Scene s{c.name,
                      "Field ball { nnodes = " + count +
                          "; nspace = 3; coordinates { values = {" + coords +
                          "}; }; nnode_data = 1; node_data[0] { veclen = 1; id = 668; values = {" +
                          radii + "}; }; };\n",
                      {{"ball", "Point", cells.c_str()}},
                      std::string("GDM.DefaultProps shiny { color = {0.2, 0.3, 0.8}; "
                                  "specular_color = {1, 1, 1}; subdiv = ") +
                          std::to_string(c.subdiv) + "; material = {" + c.material +
                          "}; };\n"
                          "GDM.DefaultObject o { input => <-.ball; props => <-.shiny; };\n"
                          "GDM.DefaultCamera cam { objects => {<-.o}; };\n",
                      0,
                      {}};
        const Image sw = draw(std::string("sw_") + c.name, s, 0);
        const Image gl = draw(std::string("gl_") + c.name, s, 1);
        ASSERT_FALSE(sw.empty());
        ASSERT_FALSE(gl.empty());
        if (std::getenv("KT_KEEP_PICTURES")) {
            sw_scene::matches_reference(gl, std::string("render/gl/") + c.name + "_gl.png", 0);
            sw_scene::matches_reference(sw, std::string("render/gl/") + c.name + "_sw.png", 0);
        }
        // The highlight: pixels whose red (the blue base colour has little) is well above what
        // the diffuse light gives.
        auto highlight = [](const Image& im, int* peak) {
            int n = 0;
            *peak = 0;
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x) {
                    const int r = im.at(x, y)[0];
                    *peak = std::max(*peak, r);
                    n += r > 128;
                }
            return n;
        };
        int sw_peak = 0, gl_peak = 0;
        const int sw_area = highlight(sw, &sw_peak), gl_area = highlight(gl, &gl_peak);
        EXPECT_GT(gl_area, 10);
        EXPECT_NEAR(sw_area, gl_area, 0.2 * gl_area + 4) << "software " << sw_area << " px";
        EXPECT_NEAR(sw_peak, gl_peak, 24);
    }
}

// A fresh view lights with the state's default material from its first picture on: the
// material setter decides what OpenGL needs by comparing with the state's previous material,
// so the defaults must reach it as a change (an exponent left at OpenGL's 0 spreads the full
// specular term over every lit face and cuts it off hard at the shadow line).
TEST_F(GlScenes, AFreshViewLightsWithTheDefaultMaterial) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    const Image gl = draw("gl_side", scenes()[2], 1);
    ASSERT_FALSE(gl.empty());
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(GDgl_make_current(view_), 1);
    float shininess = -1, specular[4] = {-1, -1, -1, -1}, diffuse[4] = {-1, -1, -1, -1};
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glGetMaterialfv(GL_BACK, GL_SPECULAR, specular);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(shininess, 12.0f);
    EXPECT_FLOAT_EQ(specular[0], 0.4f);
    EXPECT_FLOAT_EQ(diffuse[0], 0.7f);
}

}  // namespace gl_scenes_test
