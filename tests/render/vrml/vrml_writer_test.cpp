// The VRML writers on their own: the value, list and index formats, the strings, the file
// (opened, refused, written whole or not at all), the viewpoint's orientation, and a table of
// primitives written as whole worlds and read back by the outside readers (Coin for VRML 1.0,
// the toolkit's importer for VRML 2.0) with the shapes, coordinates and faces counted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "src/render/vrml/vrml_backend.h"
#include "src/render/vrml/vrml_proto.h"
#include "tests/render/vrml/vrml_readers.h"
#include "tests/support/test_support.h"

namespace vrml_writer_test {

// What a writer call adds to the text, with the indent flag given.
std::string written(bool indent, const std::function<void(VrmlProto&)>& call) {
    // No file is opened, so the text stays in the writer's buffer; returning by value copies it
    // out before the writer is destroyed.
    VrmlProto2 w;
    w.setIndent(indent);
    call(w);
    return w.pending();
}

// The expected text is compared whole, so one stray space or line break fails the case. The call
// takes the base class, which keeps the cases to what both protocols share.
struct FormatCase {
    const char* what;
    bool indent;
    std::function<void(VrmlProto&)> call;
    const char* text;
};

TEST(VrmlFormats, ListsIndicesAndValuesAreWrittenAsTheGrammarReadsThem) {
    // Static, so that the lambdas below can use these arrays without capturing them.
    static const float third[3] = {1.0f / 3, 0, 0};
    static const float pts[6] = {1, 2, 3, 4, 5, 6};
    static const float nan3[3] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(), 1};
    static const int64_t faces[6] = {0, 2, 5, 5, 2, 0};
    // Six vertices and two faces of three corners: 0, 2 and 5 are used and become 0, 1 and 2, so
    // the second face 5, 2, 0 is written as 2, 1, 0.
    static const std::vector<int64_t> map = VrmlProto::_buildVertexMap(6, 2, faces, 3);
    // The first component lands in the highest byte, which gives 0xff008040.
    static const uint8_t pixel[4] = {255, 0, 128, 64};
    // In the _coordIndex cases the last argument says how to read the vertices: 0 as one polyline,
    // 1 as pairs, 2 as a strip. Five vertices make two segments with vertex 4 dropped, or three
    // triangles. Every other triangle of a strip runs the opposite way, so the first and third
    // have two corners swapped (0, 2, 1 and 2, 4, 3) and all three wind alike.
    const std::vector<FormatCase> cases = {
        {"six digits when none were set", true, [](VrmlProto& w) { w._sfFloat("f", 1.0f / 3); },
         "f 0.333333\n"},
        {"the digits set", true,
         [](VrmlProto& w) {
             w.setFloatPrec(3);
             w._sfVec3f("v", third);
         },
         "v 0.333 0 0\n"},
        {"digits out of range are ignored", true,
         [](VrmlProto& w) {
             // The 2 is taken, and the 0 and 9 after it leave it standing. Had either reset the
             // precision, the value would not come out as 0.33.
             w.setFloatPrec(2);
             w.setFloatPrec(0);
             w.setFloatPrec(9);
             w._sfFloat("f", 1.0f / 3);
         },
         "f 0.33\n"},
        {"a value that is no number is written as 0", true,
         [](VrmlProto& w) { w._sfVec3f("v", nan3); }, "v 0 0 1\n"},
        {"an empty list writes nothing", true, [](VrmlProto& w) { w._mfVec3f("point", 0, pts); },
         ""},
        {"a list of one", true, [](VrmlProto& w) { w._mfVec3f("point", 1, pts); },
         "point [\n 1 2 3,\n]\n"},
        {"a list, compact", false, [](VrmlProto& w) { w._mfVec3f("point", 2, pts); },
         "point[\n1 2 3,\n4 5 6,\n]\n"},
        {"negated vectors", true, [](VrmlProto& w) { w._mfVec3fNeg("vector", 1, pts); },
         "vector [\n -1 -2 -3,\n]\n"},
        {"a polyline of three", true, [](VrmlProto& w) { w._coordIndex("coordIndex", 3, 0); },
         "coordIndex [\n 0, 1, 2, -1\n]\n"},
        {"a polyline of three, compact", false,
         [](VrmlProto& w) { w._coordIndex("coordIndex", 3, 0); }, "coordIndex[\n0,1,2,-1\n]\n"},
        {"a polyline of ten on one line", true,
         [](VrmlProto& w) { w._coordIndex("c", 10, 0); },
         "c [\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1\n]\n"},
        {"a polyline of eleven on two lines", true,
         [](VrmlProto& w) { w._coordIndex("c", 11, 0); },
         "c [\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, \n 10, -1\n]\n"},
        {"segments; a last vertex without a partner makes none", true,
         [](VrmlProto& w) { w._coordIndex("c", 5, 1); }, "c [\n 0, 1, -1,\n 2, 3, -1,\n]\n"},
        {"the triangles of a strip", true, [](VrmlProto& w) { w._coordIndex("c", 5, 2); },
         "c [\n 0, 2, 1, -1,\n 1, 2, 3, -1,\n 2, 4, 3, -1,\n]\n"},
        {"a strip of two vertices has no triangle", true,
         [](VrmlProto& w) { w._coordIndex("c", 2, 2); }, "c [\n]\n"},
        {"faces through the vertex map", true,
         [](VrmlProto& w) { w._faceIndex("c", 2, faces, 3, map.data()); },
         "c [\n 0, 1, 2, -1,\n 2, 1, 0, -1,\n]\n"},
        {"a run of one", true, [](VrmlProto& w) { w._runIndex("i", 1, 2); }, "i [\n 0\n]\n"},
        {"a run of three", true, [](VrmlProto& w) { w._runIndex("i", 3, 2); },
         "i [\n 0, \n 1, \n 2\n]\n"},
        {"an image without pixels writes nothing", true,
         [](VrmlProto& w) { w._sfImage("image", 0, 1, 4, pixel); }, ""},
        {"one pixel of four components", true,
         [](VrmlProto& w) { w._sfImage("image", 1, 1, 4, pixel); },
         "image 1 1 4\n  0xff008040 \n"},
        {"an empty string writes nothing", true, [](VrmlProto& w) { w._sfString("s", ""); }, ""},
        {"quotes and backslashes are escaped", true,
         [](VrmlProto& w) { w._sfString("s", "say \"a\\b\""); }, "s \"say \\\"a\\\\b\\\"\"\n"},
        {"both strings of a pair are escaped", true,
         [](VrmlProto& w) { w._mfString("justify", "a\"", "b\\"); },
         "justify [\n \"a\\\"\", \"b\\\\\"\n]\n"},
        {"a matrix", true,
         [](VrmlProto& w) {
             // Written four to a line in memory order, which puts the translation 4, 5, 6 in the
             // last row.
             const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
             w._sfMatrix("matrix", m);
         },
         "matrix\n 1 0 0 0 \n 0 1 0 0 \n 0 0 1 0 \n 4 5 6 1 \n"},
    };
    // A fresh writer serves each case, so a precision set in one does not leak into the next.
    // EXPECT lets the remaining cases run after a failure.
    for (const FormatCase& c : cases)
        EXPECT_EQ(written(c.indent, c.call), c.text) << c.what;
}

TEST(VrmlFormats, TheVertexMapKeepsOnlyTheVerticesFacesUseAndRefusesOnesOutside) {
    // Vertices 1, 3 and 4 belong to no face and map to -1; the used ones are numbered without
    // gaps.
    const int64_t faces[3] = {0, 2, 5};
    EXPECT_EQ(VrmlProto::_buildVertexMap(6, 1, faces, 3),
              (std::vector<int64_t>{0, -1, 1, -1, -1, 2}));
    // Six vertices allow indices 0 to 5, so 6 is the first one outside. A single bad index empties
    // the whole map instead of leaving a hole in it.
    const int64_t outside[3] = {0, 2, 6};
    EXPECT_TRUE(VrmlProto::_buildVertexMap(6, 1, outside, 3).empty());
    // Five corners to a face are refused as well. The array holds three indices, so this relies on
    // the count being turned down before the indices are read.
    EXPECT_TRUE(VrmlProto::_buildVertexMap(6, 1, faces, 5).empty());
}

TEST(VrmlFormats, ErrorsAreOneLineNamingTheRoutineAndTheCause) {
    // Declared before the writer, so it is destroyed after it and still listens to anything the
    // writer reports on its way out.
    kt_test::Capture capture;
    VrmlProto2 w;
    // A routine name that already carries its class is not prefixed again, while _fileEnd below
    // gets its class put in front. The code 42 has no text of its own and is shown as a number; 11
    // has one.
    w.errorText("VrmlProto", "VrmlProto::vrmlClose", 42, "");
    w.errorText("VrmlProto2", "_fileEnd", 11, "");
    const std::vector<std::string> lines = kt_test::report_lines(capture.records());
    // The size is asserted because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Output VRML: VRML Kit error in VrmlProto::vrmlClose: Unknown error: 42");
    EXPECT_EQ(lines[1],
              "Output VRML: VRML Kit error in VrmlProto2::_fileEnd: Invalid nesting of output nodes");
}

// ---- the file ----

TEST(VrmlFile, AFileThatCannotBeMadeIsReportedOnceByNameAndNothingIsWritten) {
    kt_test::TempDir dir;
    kt_test::Capture capture;
    VrmlProto2 w;
    const float back[3] = {0, 0, 0};
    // A path that exists but is no regular file makes the open fail without relying on
    // permissions, which a privileged user would bypass.
    EXPECT_EQ(w.vrmlOpen(UtString(dir.path().c_str()), back), 1);  // a folder
    EXPECT_FALSE(w.isOpen());
    const std::vector<std::string> lines = kt_test::report_lines(capture.records());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Cannot open VRML output file"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(dir.path()), std::string::npos) << lines[0];
    // With nothing open, closing has no work to do and counts as success.
    EXPECT_EQ(w.vrmlClose(), 0);
}

TEST(VrmlFile, AnEmptyNameTakesTheEnvironmentsFileAndASecondOpenChangesNothing) {
    kt_test::TempDir dir;
    kt_test::EnvGuard env("XP_VRML_FILE", dir / "env.wrl");
    // These values are exact in binary, so they print as short decimals that can be searched for
    // below.
    const float back[3] = {0.5f, 0.25f, 0};
    VrmlProto2 w;
    ASSERT_EQ(w.vrmlOpen(UtString(""), back), 0);
    // The opening has already put text in the buffer, so an unchanged size shows that the second
    // open did not begin another world.
    const size_t begun = w.pending().size();
    EXPECT_EQ(w.vrmlOpen(UtString((dir / "other.wrl").c_str()), back), 0);
    EXPECT_EQ(w.pending().size(), begun);
    ASSERT_EQ(w.vrmlClose(), 0);
    const std::string text = kt_test::readFile(dir / "env.wrl");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("#VRML V2.0 utf8\n", 0), 0u) << text;
    EXPECT_NE(text.find("skyColor 0.5 0.25 0"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir / "other.wrl"));
}

TEST(VrmlFile, AWorldThatCannotBeWrittenWholeLeavesTheOldFileAndIsReported) {
    kt_test::TempDir dir;
    const std::string path = dir / "world.wrl";
    kt_test::writeFile(path, "the old world\n");
    // Even in the shortest spelling, 20000 points take more than 100,000 bytes, far beyond the
    // limit of 4096 set below.
    std::vector<float> pts(3 * 20000, 1.0f);
    kt_test::Capture capture;
    {
        // The inner scope destroys the writer first and the limit after it, before the results are
        // looked at.
        kt_test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        VrmlProto2 w;
        const float back[3] = {0, 0, 0};
        // Opening succeeds under the limit; the failure shows up as the result of vrmlClose.
        ASSERT_EQ(w.vrmlOpen(UtString(path.c_str()), back), 0);
        w.drawPoints3d("p", 20000, pts.data(), nullptr, back, 0, nullptr);
        EXPECT_EQ(w.vrmlClose(), 1);
    }
    // The old text survives only if the failed write did not go over this file in place.
    EXPECT_EQ(kt_test::readFile(path), "the old world\n");
    const std::vector<std::string> lines = kt_test::report_lines(capture.records());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
}

// ---- the viewpoint ----

// v turned by the axis and angle (Rodrigues).
std::array<double, 3> turned(const float o[4], std::array<double, 3> v) {
    // The axis must have unit length, otherwise the result is scaled as well as turned. The angle
    // is in radians.
    const double k[3] = {o[0], o[1], o[2]};
    const double c = std::cos(o[3]), s = std::sin(o[3]);
    const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                             k[0] * v[1] - k[1] * v[0]};
    std::array<double, 3> r{};
    // For a half turn about y applied to (0, 0, -1), the cosine is -1 and the sine and dot product
    // are 0, so the result is (0, 0, 1).
    for (int i = 0; i < 3; ++i) r[i] = v[i] * c + cross[i] * s + k[i] * dot * (1 - c);
    return r;
}

TEST(VrmlViewpoint, TheOrientationTurnsTheDefaultViewOntoTheCamerasWhereverItLooks) {
    struct Case {
        const char* what;
        float from[3], at[3], up[3];
    };
    // The hard cases are views along z, where the cross product of the default and wanted
    // directions vanishes and gives no axis, and an up vector along the view, which leaves the
    // roll open. The slightly turned view sits just beside the half turn, where rounding hurts
    // most.
    const Case cases[] = {
        {"down -z", {0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {"toward +z", {0, 0, -10}, {0, 0, 0}, {0, 1, 0}},
        {"toward +z, slightly off", {0.01f, 0, -10}, {0, 0, 0}, {0, 1, 0}},
        {"down -y, up along the view", {0, 10, 0}, {0, 0, 0}, {0, 1, 0}},
        {"toward +y, up along the view", {0, -10, 0}, {0, 0, 0}, {0, 1, 0}},
        {"down -y with a usable up", {0, 10, 0}, {0, 0, 0}, {0, 0, -1}},
        {"oblique, rolled", {3, -4, 5}, {1, 1, 1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        float o[4];
        ASSERT_TRUE(VrmlViewOrientation(c.from, c.at, c.up, o)) << c.what;
        // A division by a vanished axis would show up here as NaN, before the comparisons below.
        for (float v : o) ASSERT_TRUE(std::isfinite(v)) << c.what;
        EXPECT_NEAR(o[0] * o[0] + o[1] * o[1] + o[2] * o[2], 1.0, 1e-5) << c.what;
        double d[3] = {double(c.at[0]) - c.from[0], double(c.at[1]) - c.from[1],
                       double(c.at[2]) - c.from[2]};
        const double e = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // An unturned VRML viewpoint looks along -z with +y up, so turning these two vectors shows
        // where the written camera looks and how it is rolled.
        const std::array<double, 3> look = turned(o, {0, 0, -1});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(look[i], d[i] / e, 1e-5) << c.what << " axis " << i;
        // Up stays up wherever the camera's up is not along the view.
        const double u[3] = {c.up[0], c.up[1], c.up[2]};
        // Takes the part of up that lies along the view out of it, leaving the direction the top
        // of the picture should have. In the oblique case the view is (-2, 5, -4) with squared
        // length 45 and up is (1, 1, 0), so 3 / 45 of the view is removed, which leaves about
        // (1.133, 0.667, 0.267).
        double along = 0;
        for (int i = 0; i < 3; ++i) along += u[i] * d[i] / e;
        double y[3], yl = 0;
        for (int i = 0; i < 3; ++i) y[i] = u[i] - along * d[i] / e, yl += y[i] * y[i];
        // When up is parallel to the view nothing is left to normalise, and any roll is accepted.
        if (yl > 1e-6) {
            const std::array<double, 3> top = turned(o, {0, 1, 0});
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(top[i], y[i] / std::sqrt(yl), 1e-5) << c.what << " up " << i;
        }
    }
    float o[4];
    const float p[3] = {1, 2, 3};
    // Eye and target coincide, so there is no direction to turn to, and the function says so by
    // its result.
    EXPECT_FALSE(VrmlViewOrientation(p, p, p, o));
}

TEST(VrmlViewpoint, ACameraLookingTowardPlusZIsTurnedRoundNotLeftLookingAway) {
    const float from[3] = {0, 0, -10}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    // Both writers are checked, since each produces its own text for the camera.
    for (bool two : {false, true}) {
        std::string text;
        if (two) {
            VrmlProto2 w;
            w.camera("c", 1, 0.5f, from, at, up);
            text = w.pending();
        } else {
            VrmlProto1 w;
            w.camera("c", 1, 0.5f, from, at, up);
            text = w.pending();
        }
        // A half turn about y brings -z to +z and leaves +y up. A half turn about x would face the
        // same way but upside down, so the axis matters as much as the angle.
        EXPECT_NE(text.find("orientation 0 1 0 3.14159"), std::string::npos) << text;
    }
}

TEST(VrmlViewpoint, AParallelCameraIsANarrowPerspectiveFromTenTimesTheDistance) {
    const float from[3] = {0, 0, 5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    VrmlProto2 w;
    // Eight digits, to match the %.8g used for the expected text.
    w.setFloatPrec(8);
    w.camera("", 0, 0.5f, from, at, up);
    EXPECT_NE(w.pending().find("position 0 0 50\n"), std::string::npos) << w.pending();
    char fov[64];
    // Ten times the distance needs a tenth of the tangent to show the same width at the target: 5
    // * tan(0.25) = 50 * (0.1 * tan(0.25)), about 1.277 either side. The sum stays in float until
    // the cast, because eight digits would reveal a result worked out in double.
    std::snprintf(fov, sizeof fov, "fieldOfView %.8g\n",
                  static_cast<double>(2 * std::atan(0.1f * std::tan(0.25f))));
    EXPECT_NE(w.pending().find(fov), std::string::npos) << w.pending();
}

// ---- pieces of the primitives ----

TEST(VrmlPieces, NodeNamesMatricesAndFonts) {
    // A name may not begin with a digit, so an underscore goes in front, and the hyphen becomes
    // one too.
    EXPECT_EQ(GDvrml_node_name("3dPart-A"), "_3dPart_A");
    EXPECT_EQ(GDvrml_node_name(""), "");
    // The space, both quotes and the backslash each become an underscore, giving a__b__ before the
    // suffix is added.
    EXPECT_EQ(GDvrml_node_name("a \"b\"\\", "_outline"), "a__b___outline");
    // The name is cut to 121 characters so that the 7 of the suffix still fit in 128. Cutting
    // after joining would lose the suffix that tells the parts of an object apart.
    const std::string longer = GDvrml_node_name(std::string(200, 'x').c_str(), "_points");
    EXPECT_EQ(longer.size(), 128u);
    EXPECT_EQ(longer.substr(121), "_points");

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Without rotation no axis is defined; z with angle 0 is the answer expected.
    VrmlTransform t = GDvrml_decompose_matrix(identity);
    EXPECT_EQ(std::vector<float>(t.scale, t.scale + 3), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(std::vector<float>(t.axis, t.axis + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(t.angle, 0);
    // Vectors are rows here: the lengths of the first three rows are the scales, and the
    // translation is in the last.
    const float stretched[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    t = GDvrml_decompose_matrix(stretched);
    EXPECT_EQ(std::vector<float>(t.scale, t.scale + 3), (std::vector<float>{2, 1, 1}));
    EXPECT_EQ(std::vector<float>(t.translation, t.translation + 3), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(t.angle, 0);
    // A quarter turn about z (x goes to y in the row-vector convention), scaled by 3.
    const float turned_z[16] = {0, 3, 0, 0, -3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    t = GDvrml_decompose_matrix(turned_z);
    EXPECT_NEAR(t.scale[0], 3, 1e-6);
    // The product is compared because +z with a positive angle and -z with a negative one are the
    // same turn.
    EXPECT_NEAR(t.axis[2] * t.angle, 1.5707963, 1e-5);
    // A half turn about x: the trace is negative.
    const float half_x[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    // The rotation's diagonal sums to -1, so one plus the trace is 0 and a formula dividing by its
    // root would break down.
    t = GDvrml_decompose_matrix(half_x);
    // Half turns about x and -x are equal, so either sign will do.
    EXPECT_NEAR(std::fabs(t.axis[0]), 1, 1e-6);
    EXPECT_NEAR(t.angle, 3.14159265, 1e-5);

    struct Font {
        const char* name;
        const char* family;
        const char* style;
        int size;
        int result;
    };
    // The expected size is the seventh non-empty field: 140 in the first name, but 12 in the
    // lucida one, where "sans" fills a field the others leave empty. Names not in this form give
    // the defaults and a result of 1.
    const Font fonts[] = {
        {"-adobe-helvetica-bold-o-normal--14-140-75-75-p-77-iso8859-1", "SANS", "BOLDITALIC", 140, 0},
        {"-adobe-courier-medium-r-normal--12-120-75-75-m-70-iso8859-1", "TYPEWRITER", "PLAIN", 120, 0},
        {"-misc-times-bold-r-normal--10-100-75-75-p-0-iso8859-1", "SERIF", "BOLD", 100, 0},
        {"-b&h-lucida-medium-i-normal-sans-12-120-75-75-p-0-iso8859-1", "SANS", "ITALIC", 12, 0},
        {"fixed", "SERIF", "PLAIN", 12, 1},
        {"", "SERIF", "PLAIN", 12, 1},
    };
    for (const Font& f : fonts) {
        UtString family, style;
        // Starts at a value no case expects, so the defaults must be stored even when the name is
        // not understood.
        int size = 0;
        EXPECT_EQ(GDvrml_map_font(f.name, &family, &style, &size), f.result) << f.name;
        EXPECT_TRUE(family == f.family) << f.name;
        EXPECT_TRUE(style == f.style) << f.name;
        EXPECT_EQ(size, f.size) << f.name;
    }
}

// ---- whole worlds through the outside readers ----

const float kRed[3] = {1, 0, 0};
// Goes round the square, as a face needs. Read as a strip, the same order gives triangles 0, 1, 2
// and 1, 2, 3, which overlap but both have area, so neither is dropped.
const float kQuad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const float kNormals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const float kColours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
const float kUvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
// The two triangles share the diagonal from 0 to 2, so six indices need just four coordinates.
const int64_t kTwoTris[6] = {0, 1, 2, 0, 2, 3};
const int64_t kOneQuad[4] = {0, 1, 2, 3};
// Faces that leave vertex 1 out: it is not written.
const int64_t kSkipOne[3] = {0, 2, 3};
// Two squares in one strip of 10 vertices, joined through repeated vertices: 8 triangles, of
// which the 4 of the join have no area; with a colour per triangle, the join's grey.
const float kJoinedStrip[30] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0,
                                2, 0, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0, 3, 1, 0};
// Vertices 3 and 4 coincide, and so do 5 and 6, which flattens triangles 2 to 5. The other four
// use vertices 0 to 3 and 6 to 9, hence the 8 coordinates expected of VRML 2.0 against 10 in VRML
// 1.0.
const float kJoinedColours[24] = {1, 0, 0, 1, 0, 0, .5f, .5f, .5f, .5f, .5f, .5f,
                                  .5f, .5f, .5f, .5f, .5f, .5f, 0, 0, 1, 0, 0, 1};

VrmlMaterial lit_material() {
    // Fields not set below are zero; opacity would be too, so it is set explicitly.
    VrmlMaterial m{};
    m.color[0] = 0.2f, m.color[1] = 0.6f, m.color[2] = 0.9f;
    m.ambient = 0.3f, m.diffuse = 0.7f, m.specular = 0.4f, m.shininess = 0.5f;
    m.specularColor[0] = m.specularColor[1] = m.specularColor[2] = 1;
    m.opacity = 1;
    return m;
}

using Counts = std::map<std::string, long>;

// The same draw function is run on both writers. The maps name just the counts that matter to a
// case; other keys a reader prints are ignored.
struct WorldCase {
    const char* what;
    std::function<void(VrmlProto&)> draw;
    // Coin's counts of the VRML 1.0 world and of the VRML 2.0 one, then the toolkit's of the
    // VRML 2.0 one (none: its reader is not asked, as for strings with escaped quotes).
    std::map<std::string, long> one;
    std::map<std::string, long> two;
    std::optional<std::map<std::string, long>> toolkit;
};

// A world: lights, a viewpoint, the primitive in a named transform.
void write_world(VrmlProto& w, const std::string& path, const WorldCase& c) {
    const float back[3] = {0.1f, 0.1f, 0.2f};
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(w.vrmlOpen(UtString(path.c_str()), back), 0);
    const float white[3] = {1, 1, 1}, dir[3] = {0, 0, -1};
    const float from[3] = {0.5f, 0.5f, 5}, at[3] = {0.5f, 0.5f, 0}, up[3] = {0, 1, 0};
    const float att[3] = {1, 0, 0};
    // VRML 1.0 has node types for the directional, point and spot lights but none for an ambient
    // one, which is why the test expects 3 lights there and 4 in VRML 2.0.
    w.ambientLight(white);
    w.directionalLight(kRed, dir);
    w.pointLight(white, from, att);
    w.spotLight(white, from, dir, att, 0.5f, 1);
    w.camera("front view", 1, 0.8f, from, at, up);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Begin and end must balance around the drawing, since the nesting is checked when the file
    // ends.
    w.transformBegin("thing", GDvrml_decompose_matrix(m));
    c.draw(w);
    w.transformEnd();
    // The readers open the file by its path, so it has to be finished before they run.
    ASSERT_EQ(w.vrmlClose(), 0);
}

void expect_counts(const vrml_readers::Reading& r, const std::map<std::string, long>& want,
                   const std::string& text) {
    ASSERT_TRUE(r.read) << r.output << text;
    // A key the reader did not print reads as -1, so a missing count fails instead of passing for
    // zero.
    for (const auto& [key, value] : want) EXPECT_EQ(r[key], value) << key << "\n" << r.output;
}

TEST(VrmlWorlds, EveryPrimitiveReadsBackInTheStandardReadersWithItsCounts) {
    const VrmlMaterial lit = lit_material();
    VrmlMaterial unlit = lit;
    // With the three lighting terms at zero, the colours have to reach the world by another way
    // than diffuse shading.
    unlit.ambient = unlit.diffuse = unlit.specular = 0;
    const std::vector<WorldCase> cases = {
        {"points with colours",
         [](VrmlProto& w) { w.drawPoints3d("p", 4, kQuad, kColours, kRed, 0, nullptr); },
         {{"point_sets", 1}, {"coordinates", 4}, {"material_colours", 4}},
         {{"point_sets", 1}, {"coordinates", 4}, {"colour_nodes", 1}},
         Counts{{"shapes", 1}, {"points", 4}, {"vertices", 4}, {"coloured", 1}}},
        {"a polyline lifted along its normals",
         [](VrmlProto& w) { w.drawLines3d("l", 0, 4, kQuad, nullptr, kRed, 0.1f, kNormals); },
         {{"line_sets", 1}, {"lines", 1}, {"coordinates", 4}},
         {{"line_sets", 1}, {"lines", 1}, {"coordinates", 4}},
         Counts{{"shapes", 1}, {"points", 4}, {"lines", 1}}},
        {"separate segments with colours",
         [](VrmlProto& w) { w.drawLines3d("l", 1, 4, kQuad, kColours, kRed, 0, nullptr); },
         {{"line_sets", 1}, {"lines", 2}, {"coordinates", 4}},
         {{"line_sets", 1}, {"lines", 2}, {"colour_nodes", 1}},
         Counts{{"shapes", 1}, {"lines", 2}, {"coloured", 1}}},
        {"normals as needles",
         [](VrmlProto& w) { w.drawNormals3d("n", 4, kQuad, kNormals, nullptr, kRed, 0.5f); },
         {{"line_sets", 1}, {"lines", 4}, {"coordinates", 8}},
         {{"line_sets", 1}, {"lines", 4}, {"coordinates", 8}},
         Counts{{"shapes", 1}, {"points", 8}, {"lines", 4}}},
        {"spheres of one radius",
         [lit](VrmlProto& w) { w.drawSpheres3d("s", 3, kQuad, nullptr, nullptr, lit, 0.2f); },
         {{"spheres", 3}, {"separators", 5}},
         {{"spheres", 3}, {"shapes", 3}},
         // The toolkit makes a shape of each use of a shared geometry besides the spheres.
         std::nullopt},
        {"spheres of their own radii and colours",
         [lit](VrmlProto& w) {
             const float radii[3] = {0.1f, 0.2f, 0.3f};
             w.drawSpheres3d("s", 3, kQuad, kColours, radii, lit, 0.2f);
         },
         {{"spheres", 3}, {"material_nodes", 3}},
         {{"spheres", 3}, {"shapes", 3}},
         Counts{{"shapes", 3}}},
        {"a strip with vertex normals and colours",
         [lit](VrmlProto& w) {
             // The first binding is for the colours and the second for the normals. They are
             // writer state, so they must be set before the draw call that uses them.
             w.setBindings(VRML_BIND_VERTEX, VRML_BIND_VERTEX);
             w.drawPolytri3d("t", 4, kQuad, kNormals, kColours, nullptr, lit, 0, 0);
         },
         {{"face_sets", 1}, {"faces", 2}, {"coordinates", 4}, {"material_colours", 4}},
         {{"face_sets", 1}, {"faces", 2}, {"coordinates", 4}, {"colour_nodes", 1}},
         Counts{{"shapes", 1}, {"points", 4}, {"polygons", 2}, {"coloured", 1}}},
        {"a strip with face normals and colours, culled",
         [lit](VrmlProto& w) {
             // Bound per face, the two triangles take two of the four colours, hence the count of
             // 2 where the vertex binding above gives 4.
             w.setBindings(VRML_BIND_FACE, VRML_BIND_FACE);
             w.drawPolytri3d("t", 4, kQuad, kNormals, kColours, nullptr, lit, 2, 0);
         },
         {{"face_sets", 1}, {"faces", 2}, {"material_colours", 2}},
         {{"face_sets", 1}, {"faces", 2}, {"colour_nodes", 1}},
         Counts{{"shapes", 1}, {"polygons", 2}, {"coloured", 1}}},
        // VRML 2.0 leaves out the triangles of the join, and their colours.
        {"two strips joined through triangles without area",
         [lit](VrmlProto& w) {
             w.setBindings(VRML_BIND_FACE, VRML_BIND_NONE);
             w.drawPolytri3d("t", 10, kJoinedStrip, nullptr, kJoinedColours, nullptr, lit, 0, 0);
         },
         {{"face_sets", 1}, {"faces", 8}, {"coordinates", 10}},
         {{"face_sets", 1}, {"faces", 4}, {"coordinates", 8}, {"colour_nodes", 1}},
         Counts{{"shapes", 1}, {"points", 8}, {"polygons", 4}, {"coloured", 1}}},
        {"unlit triangles with colours",
         [unlit](VrmlProto& w) {
             w.setBindings(VRML_BIND_VERTEX, VRML_BIND_NONE);
             // The last argument of the call is the number of corners of a face: 3 splits the six
             // indices into two triangles.
             w.drawTrisAndQuads3d("t", 4, 2, kQuad, kTwoTris, nullptr, kColours, nullptr, unlit,
                                  0, 0, 3);
         },
         {{"face_sets", 1}, {"faces", 2}, {"coordinates", 4}},
         {{"face_sets", 1}, {"faces", 2}, {"coordinates", 4}},
         Counts{{"shapes", 1}, {"points", 4}, {"polygons", 2}, {"coloured", 1}}},
        {"a triangle that leaves a vertex out",
         [lit](VrmlProto& w) {
             // The normals are bound per vertex, so when vertex 1 is dropped they have to be
             // renumbered along with the coordinates to stay in step.
             w.setBindings(VRML_BIND_NONE, VRML_BIND_VERTEX);
             w.drawTrisAndQuads3d("t", 4, 1, kQuad, kSkipOne, kNormals, nullptr, nullptr, lit, 1,
                                  0.05f, 3);
         },
         {{"face_sets", 1}, {"faces", 1}, {"coordinates", 3}},
         {{"face_sets", 1}, {"faces", 1}, {"coordinates", 3}},
         Counts{{"shapes", 1}, {"points", 3}, {"polygons", 1}}},
        {"a textured quadrilateral, twice",
         [lit](VrmlProto& w) {
             // Two by two pixels of three components make these 12 bytes.
             const uint8_t px[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
             w.textureBegin(false, 2, 2, 3, px);
             w.setBindings(VRML_BIND_NONE, VRML_BIND_NONE);
             w.drawTrisAndQuads3d("q", 4, 1, kQuad, kOneQuad, nullptr, nullptr, kUvs, lit, 0, 0, 4);
             w.drawTrisAndQuads3d("q", 4, 1, kQuad, kOneQuad, nullptr, nullptr, kUvs, lit, 0, 0, 4);
             w.textureEnd();
         },
         {{"face_sets", 2}, {"faces", 2}, {"textures", 2}},
         // One texture, defined once and used again.
         {{"face_sets", 2}, {"faces", 2}, {"textures", 2}},
         Counts{{"shapes", 2}, {"polygons", 2}}},
        {"a text and an anchor with quotes and backslashes in their strings",
         [lit](VrmlProto& w) {
             // The anchor encloses the text, so one bad escape in the address, the label or the
             // text would spoil the reading of the whole world.
             w.anchorBegin("http://x/\"a\"\\b", "label \"x\"");
             const float off[3] = {0, 0, 0};
             w.drawText3d("x", "a \"quoted\" \\ text", 1, 0, off, 0, lit, "SANS", "BOLD", 12, 10);
             w.anchorEnd();
         },
         {{"anchors", 1}},
         {{"anchors", 1}, {"texts", 1}},
         std::nullopt},
    };
    kt_test::TempDir dir;
    std::string skipped;
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The names are reused, as each case's worlds are read back before the next case writes
        // over them.
        const std::string one = dir / "one.wrl", two = dir / "two.wrl";
        {
            VrmlProto1 w;
            write_world(w, one, c);
        }
        {
            VrmlProto2 w;
            write_world(w, two, c);
        }
        const std::string text1 = kt_test::readFile(one), text2 = kt_test::readFile(two);
        // A texture node stands only inside an appearance: never at the top of the world.
        EXPECT_EQ(text2.find("\nDEF Texture_"), std::string::npos) << text2;
        // Both worlds go through the same tool, so its absence is looked for once, on the first
        // reading.
        const vrml_readers::Reading r1 = vrml_readers::coin(one);
        if (r1.skip.empty()) {
            expect_counts(r1, c.one, text1);
            EXPECT_EQ(r1["lights"], 3) << r1.output;
            EXPECT_EQ(r1["cameras"], 1) << r1.output;
            const vrml_readers::Reading r2 = vrml_readers::coin(two);
            expect_counts(r2, c.two, text2);
            EXPECT_EQ(r2["lights"], 4) << r2.output;
            EXPECT_EQ(r2["cameras"], 1) << r2.output;
        } else {
            skipped = r1.skip;
        }
        if (!c.toolkit) continue;
        const vrml_readers::Reading r3 = vrml_readers::toolkit(two);
        if (r3.skip.empty())
            expect_counts(r3, *c.toolkit, text2);
        else
            skipped += (skipped.empty() ? "" : "; ") + r3.skip;
    }
    // Skipping waits until here so that both writers have run on every case and whichever reader
    // is installed has checked its counts.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(VrmlWorlds, TheTextureIsDefinedInTheFirstAppearanceThatShowsItAndUsedAfter) {
    VrmlProto2 w;
    const VrmlMaterial lit = lit_material();
    // One pixel of three components is enough, because the test is about where the texture node
    // goes, not what it holds.
    const uint8_t px[3] = {1, 2, 3};
    w.textureBegin(true, 1, 1, 3, px);
    w.drawTrisAndQuads3d("q", 4, 1, kQuad, kOneQuad, nullptr, nullptr, kUvs, lit, 0, 0, 4);
    w.drawTrisAndQuads3d("q", 4, 1, kQuad, kOneQuad, nullptr, nullptr, kUvs, lit, 0, 0, 4);
    w.textureEnd();
    // No texture is active any more: the colours are drawn instead of texture coordinates.
    w.setBindings(VRML_BIND_VERTEX, VRML_BIND_NONE);
    // Texture coordinates are passed again although the texture has ended, so their absence from
    // this third drawing is the writer's decision.
    w.drawTrisAndQuads3d("q", 4, 1, kQuad, kOneQuad, nullptr, kColours, kUvs, lit, 0, 0, 4);
    const std::string& t = w.pending();
    EXPECT_NE(t.find("  texture DEF Texture_1 PixelTexture {\n"), std::string::npos) << t;
    EXPECT_NE(t.find("  texture USE Texture_1\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("Texture_2"), std::string::npos) << t;
    size_t texcoords = 0;
    // Moves on by one character from each match, so the same one is not found twice.
    for (size_t at = t.find("texCoord "); at != std::string::npos; at = t.find("texCoord ", at + 1))
        ++texcoords;
    // One for each of the two textured drawings and none for the third.
    EXPECT_EQ(texcoords, 2u) << t;
    EXPECT_NE(t.find("color Color"), std::string::npos) << t;
}

}  // namespace vrml_writer_test
