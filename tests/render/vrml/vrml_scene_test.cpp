// Whole scenes on the VRML renderer: V objects drawn through the scene core by a view on
// renderer 7 whose output object names the world's file; the world read back by Coin (VRML 1.0
// and 2.0) with its shapes, faces and coordinates counted, and the text checked where the
// renderer decides what is written (names, bindings, the viewpoint, the file's life).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fld/fld.h"
#include "src/render/vrml/vrml_backend.h"
#include "tests/render/sw/sw_scene_util.h"
#include "tests/render/vrml/vrml_readers.h"

namespace vrml_scene_test {

class VrmlScene : public sw_scene::SwSceneTest {
  protected:
    void SetUp() override {
        sw_scene::SwSceneTest::SetUp();
        ASSERT_EQ(GDvrml_register(), 1);
        renderer_ = 7;
    }

    // Two triangles of a square in the x-y plane, named "the square".
    void square() {
        ASSERT_TRUE(apply(
            "Field sq { nnodes = 4; nspace = 3; coordinates { values = {"
            "0,0,0, 1,0,0, 1,1,0, 0,1,0}; }; };\n"));
        ASSERT_EQ(FLDadd_cell_set(obj("sq"), "Tri"), 1);
        ASSERT_TRUE(apply("sq.cell_set[0] { ncells = 2; node_connect_list = {0,1,2, 0,2,3}; };"));
    }

    // The scene with a VRML output of the protocol, drawn once → the world's text.
    std::string world(const std::string& scene, int protocol, const std::string& camera = "",
                      const std::string& view = "") {
        path_ = dir_ / ("world" + std::to_string(++worlds_) + ".wrl");
        render(scene + "GDM.DefaultCamera cam { objects => {<-.o}; " + camera +
                   " };\nGDM.DefaultVRMLOutput out { file = \"" + path_ +
                   "\"; protocol = " + std::to_string(protocol) + "; };\n",
               64, 48, "cameras => {<-.cam}; output => <-.out; " + view);
        return kt_test::readFile(path_);
    }

    kt_test::TempDir dir_;
    std::string path_;
    int worlds_ = 0;
};

TEST_F(VrmlScene, ASurfaceIsOneNamedTransformOfItsFacesInBothVersions) {
    square();
    const std::string scene =
        "GDM.DefaultObject o { name = \"the square\"; input => <-.sq; };\n";
    for (int protocol : {0, 1}) {
        SCOPED_TRACE(protocol);
        const std::string text = world(scene, protocol);
        ASSERT_FALSE(text.empty()) << "no world written; reports: " << ::testing::PrintToString(reports());
        EXPECT_EQ(text.rfind(protocol ? "#VRML V2.0 utf8\n" : "#VRML V1.0 ascii\n", 0), 0u);
        EXPECT_NE(text.find(protocol ? "DEF the_square Transform" : "DEF the_square Separator"),
                  std::string::npos)
            << text;
        const vrml_readers::Reading r = vrml_readers::coin(path_);
        if (!r.skip.empty()) GTEST_SKIP() << r.skip;
        ASSERT_TRUE(r.read) << r.output << text;
        EXPECT_EQ(r["face_sets"], 1) << r.output;
        // The square's two triangles, as strips or as faces, with no more than its corners.
        EXPECT_GE(r["faces"], 2) << r.output;
        EXPECT_GE(r["coordinates"], 4) << r.output;
        EXPECT_EQ(r["cameras"], 1) << r.output;
        EXPECT_GE(r["lights"], 1) << r.output;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(VrmlScene, EdgesAndCornersOverASurfaceTakeTheHighlightColoursAndTheirSuffixes) {
    square();
    const std::string text = world(
        "GDM.DefaultModes m { mode = {2, 2, 3, 0, 0}; };\n"
        "GDM.DefaultProps p { hi1_col = {1, 0, 0}; hi2_col = {0, 1, 0}; };\n"
        "GDM.DefaultObject o { name = \"sq\"; input => <-.sq; modes => <-.m; props => <-.p; };\n",
        1);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("DEF sq_outline Transform"), std::string::npos) << text;
    EXPECT_NE(text.find("DEF sq_points Transform"), std::string::npos) << text;
    EXPECT_NE(text.find("emissiveColor 1 0 0"), std::string::npos) << text;
    EXPECT_NE(text.find("emissiveColor 0 1 0"), std::string::npos) << text;
    const vrml_readers::Reading r = vrml_readers::coin(path_);
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    ASSERT_TRUE(r.read) << r.output << text;
    EXPECT_EQ(r["face_sets"], 1) << r.output;
    EXPECT_GE(r["line_sets"], 1) << r.output;
    EXPECT_EQ(r["point_sets"], 1) << r.output;
}

TEST_F(VrmlScene, ACameraLookingTowardPlusZWritesAViewpointTurnedRound) {
    square();
    const std::string text =
        world("GDM.DefaultObject o { input => <-.sq; };\n", 1,
              "from = {0, 0, -12}; at = {0, 0, 0}; up = {0, 1, 0}; perspec = 1;");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("orientation 0 1 0 3.14159"), std::string::npos) << text;
    EXPECT_NE(text.find("position 0 0 -12"), std::string::npos) << text;
}

// The value after the field's name in the world's text, or NaN.
double field_value(const std::string& text, const std::string& field) {
    const size_t at = text.find(field + " ");
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + field.size() + 1);
}

TEST_F(VrmlScene, TheViewpointShowsWhatTheViewShowsAcrossItsShorterSide) {
    square();
    // 64 x 48 pixels: the camera's window (5 either side) spans the width, so the height shows
    // 3.75 either side of the centre.
    std::string text = world("GDM.DefaultObject o { input => <-.sq; };\n", 1,
                             "from = {0, 0, 12}; at = {0, 0, 0}; wsize = 5; perspec = 0;");
    EXPECT_NEAR(field_value(text, "fieldOfView"), 2 * std::atan(3.75 / 120), 1e-5) << text;
    EXPECT_NE(text.find("position 0 0 120"), std::string::npos) << text;
    text = world("GDM.DefaultObject o { input => <-.sq; };\n", 1,
                 "from = {0, 0, 12}; at = {0, 0, 0}; fov = 40; perspec = 1;");
    const double half = 20 * M_PI / 180;
    EXPECT_NEAR(field_value(text, "fieldOfView"), 2 * std::atan(std::tan(half) * 0.75), 1e-5)
        << text;
    // A view that keeps its window's aspect spans the shorter side with the camera's angle.
    text = world("GDM.DefaultObject o { input => <-.sq; };\n", 1,
                 "from = {0, 0, 12}; at = {0, 0, 0}; fov = 40; perspec = 1;", "aspect = 1;");
    EXPECT_NEAR(field_value(text, "fieldOfView"), 2 * half, 1e-5) << text;
}

TEST_F(VrmlScene, AnUnknownProtocolWritesNothingAndSaysSo) {
    square();
    const std::string text = world("GDM.DefaultObject o { input => <-.sq; };\n", 2);
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(std::filesystem::exists(path_));
    const std::vector<std::string> got = reports();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].find("unsupported www protocol"), std::string::npos) << got[0];
    EXPECT_EQ(GDvrml_writer(), nullptr);
}

TEST_F(VrmlScene, AnOutputOfAnotherKindIsRefusedByName) {
    square();
    render("GDM.DefaultObject o { input => <-.sq; };\n"
           "GDM.DefaultCamera cam { objects => {<-.o}; };\n"
           "GDM.DefaultFileOutput out { filename = \"" + dir_ / "x.png" + "\"; };\n",
           32, 32, "cameras => {<-.cam}; output => <-.out;");
    const std::vector<std::string> got = reports();
    bool told = false;
    for (const std::string& l : got) told = told || l.find("no view output vrml") != std::string::npos;
    EXPECT_TRUE(told) << ::testing::PrintToString(got);
    EXPECT_EQ(GDvrml_writer(), nullptr);
}

TEST_F(VrmlScene, EachRedrawWritesTheWholeWorldAgainAndClosesIt) {
    square();
    const std::string first = world("GDM.DefaultObject o { input => <-.sq; };\n", 1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(GDvrml_writer(), nullptr);
    EXPECT_EQ(GDvrml_camera_count(), -1);
    std::filesystem::remove(path_);
    ASSERT_TRUE(apply("sw_view.back_col = {0, 1, 0};"));
    redraw();
    const std::string second = kt_test::readFile(path_);
    EXPECT_NE(second.find("skyColor 0 1 0"), std::string::npos) << second;
    EXPECT_NE(second.find("IndexedFaceSet"), std::string::npos) << second;
    EXPECT_EQ(GDvrml_writer(), nullptr);
}

}  // namespace vrml_scene_test
