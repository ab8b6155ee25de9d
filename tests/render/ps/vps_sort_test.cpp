// The primitives' comparison and cutting, the painter's ordering of a page, the lights and the
// font names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "src/render/ps/vps_prim.h"
#include "src/render/ps/vps_rend.h"

namespace {

// The tests tell primitives apart by colour: red has channel 0 at 1, blue has channel 2 at 1.
const VpsVec3 kRed(1, 0, 0), kBlue(0, 0, 1);

// The caller owns the result; tests that fill a VpsPrimArray hand it over with release().
std::unique_ptr<VpsPrimTriFlt> tri(VpsVec3 a, VpsVec3 b, VpsVec3 c, VpsVec3 colour = kRed) {
    const VpsVec3 v[3] = {a, b, c};
    return std::make_unique<VpsPrimTriFlt>(true, v, colour);
}

std::unique_ptr<VpsPrimLinFlt> lin(VpsVec3 a, VpsVec3 b) {
    const VpsVec3 v[2] = {a, b};
    return std::make_unique<VpsPrimLinFlt>(true, v, kRed, 1, 1);
}

// A flat triangle at depth z covering the middle of the page.
std::unique_ptr<VpsPrimTriFlt> flat(float z, float x0 = 0.2f, VpsVec3 colour = kRed) {
    // The width is 0.6, so x0 = 0 covers 0 to 0.6 and x0 = 0.7 starts at 0.7: those two do not
    // overlap on the page, whatever their depths.
    return tri({x0, 0.2f, z}, {x0 + 0.6f, 0.2f, z}, {x0 + 0.3f, 0.8f, z}, colour);
}

TEST(VpsCompare, FollowsOnlyWhatItCoversInFront) {
    struct Case {
        const char* what;
        std::unique_ptr<VpsPrim> p, q;
        // What p->compare(q) and q->compare(p) return: 2 when the caller has to be drawn after the
        // other, 1 when it need not be. 2 both ways is a conflict that no order resolves, 1 both
        // ways leaves the order free.
        int pq, qp;
    };
    // Filled with push_back because the cases hold unique_ptrs, and the elements of an initializer
    // list can only be copied.
    std::vector<Case> cases;
    cases.push_back({"side by side", flat(0.9f, 0.0f), flat(0.1f, 0.7f), 1, 1});
    cases.push_back({"nearer over farther", flat(0.8f), flat(0.2f), 2, 1});
    // Two triangles crossing each other's plane, overlapping on the page.
    cases.push_back({"piercing", tri({0.2f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.8f}, {0.5f, 0.8f, 0.5f}),
                     tri({0.2f, 0.2f, 0.8f}, {0.8f, 0.2f, 0.2f}, {0.5f, 0.8f, 0.5f}), 2, 2});
    cases.push_back({"line in the plane", lin({0.4f, 0.4f, 0.5f}, {0.6f, 0.4f, 0.5f}), flat(0.5f), 1, 1});
    // The lines cross on the page at (0.5, 0.5) with depths 0.9 and 0.1, yet neither has to follow
    // the other: two lines are not ordered among themselves.
    cases.push_back({"two lines", lin({0.1f, 0.1f, 0.9f}, {0.9f, 0.9f, 0.9f}),
                     lin({0.1f, 0.9f, 0.1f}, {0.9f, 0.1f, 0.1f}), 1, 1});
    cases.push_back({"line in front", lin({0.4f, 0.4f, 0.7f}, {0.6f, 0.4f, 0.7f}), flat(0.5f), 2, 1});
    {
        // The point is 5e-7 in front of the plane, which still counts as lying in it; the next
        // case, 0.1 in front, does not.
        const VpsVec3 at(0.5f, 0.4f, 0.5f + 5e-7f);
        cases.push_back({"point in the plane", std::make_unique<VpsPrimPnt>(true, at, kRed, 1),
                         flat(0.5f), 1, 1});
        const VpsVec3 front(0.5f, 0.4f, 0.6f);
        cases.push_back({"point in front", std::make_unique<VpsPrimPnt>(true, front, kRed, 1),
                         flat(0.5f), 2, 1});
    }
    for (Case& c : cases) {
        EXPECT_EQ(c.p->compare(*c.q), c.pq) << c.what;
        EXPECT_EQ(c.q->compare(*c.p), c.qp) << c.what;
    }
}

TEST(VpsSplit, CutsAtThePlaneIntoPiecesThatShareItsColours) {
    // split() makes new primitives and leaves the original alone; the caller deletes the pieces.
    // Three is the largest number a triangle gives.
    VpsPrim* pieces[3] = {};
    int n = 0;
    // The plane z = 0.5 through a vertex: two pieces; across two edges: three.
    auto plane = flat(0.5f);
    // One vertex is on the plane and the opposite edge, from z 0.2 to 0.8, is cut at its middle: a
    // triangle on either side.
    auto through_vertex = tri({0.5f, 0.2f, 0.5f}, {0.2f, 0.8f, 0.2f}, {0.8f, 0.8f, 0.8f});
    ASSERT_TRUE(through_vertex->split(*plane, &n, pieces));
    EXPECT_EQ(n, 2);
    for (int i = 0; i < n; ++i) delete pieces[i];
    // Two vertices lie below the plane and one above. The cut leaves a triangle and a four-sided
    // rest, which is divided into two triangles.
    auto across = tri({0.2f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.2f}, {0.5f, 0.8f, 0.8f});
    ASSERT_TRUE(across->split(*plane, &n, pieces));
    EXPECT_EQ(n, 3);
    for (int i = 0; i < n; ++i) delete pieces[i];

    // A crossing near an end (t below 0.001) is not used.
    auto grazing = lin({0.3f, 0.5f, 0.4999f}, {0.3f, 0.6f, 0.7f});
    // The crossing is at t = 0.0001 / 0.2001, about 0.0005. The count still held 3 from the cut
    // before, so the 0 shows that a refusal sets it too.
    EXPECT_FALSE(grazing->split(*plane, &n, pieces));
    EXPECT_EQ(n, 0);

    // The depth runs from 0.2 to 0.8 and meets 0.5 halfway, so the cut end gets half red and half
    // blue. It is the second vertex of the first piece and the first vertex of the second.
    const VpsVec3 v[2] = {{0.3f, 0.4f, 0.2f}, {0.7f, 0.4f, 0.8f}};
    const VpsVec3 c[2] = {kRed, kBlue};
    VpsPrimLinCol line(true, v, c, 1, 1);
    ASSERT_TRUE(line.split(*plane, &n, pieces));
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(pieces[0]->colours[1][0], 0.5f, 1e-5f);
    EXPECT_NEAR(pieces[0]->colours[1][2], 0.5f, 1e-5f);
    EXPECT_NEAR(pieces[1]->colours[0][0], 0.5f, 1e-5f);
    for (int i = 0; i < n; ++i) delete pieces[i];

    // A line seen end-on has no plane and cuts nothing.
    auto end_on = lin({0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.9f});
    EXPECT_FALSE(end_on->hasPlane());
}

// Does no sorting itself: it lists the array's pointers in their present order. The array keeps
// the primitives, so the list must not be used after a later sort that may cut or drop some.
std::vector<VpsPrim*> sorted(VpsPrimArray& a) {
    std::vector<VpsPrim*> out;
    for (uint64_t i = 0; i < a.count(); ++i) out.push_back(a[i]);
    return out;
}

TEST(VpsDepthSort, PutsWhatIsCoveredFirstAndCutsWhatPierces) {
    VpsPS ps;
    {
        // The slanted red triangle starts deeper but lies in front of the flat blue one where
        // they overlap: blue is drawn first.
        VpsPrimArray a;
        a.append(tri({0.2f, 0.2f, 0.1f}, {0.8f, 0.2f, 0.9f}, {0.5f, 0.8f, 0.9f}, kRed).release());
        a.append(tri({0.6f, 0.3f, 0.6f}, {0.9f, 0.3f, 0.6f}, {0.75f, 0.7f, 0.6f}, kBlue).release());
        // The order by depth comes first, and depthSort() then corrects it where a covered surface
        // would be drawn too late.
        a.sortByDepth();
        EXPECT_EQ(sorted(a)[0]->colours[0][0], 1.0f);  // red first by depth alone
        ASSERT_TRUE(a.depthSort(ps));
        // At least two and not exactly two, since the sort is free to cut a triangle on the way.
        // The checks look at the first and the last piece for that reason.
        ASSERT_GE(a.count(), 2u);
        EXPECT_EQ(sorted(a)[0]->colours[0][2], 1.0f) << "blue, the covered one, first";
        EXPECT_EQ(sorted(a).back()->colours[0][0], 1.0f);
    }
    {
        VpsPrimArray a;
        // Depth x against depth 1 - x: each covers the other on one side of x = 0.5, so the sort
        // can finish only by cutting.
        a.append(tri({0.2f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.8f}, {0.5f, 0.8f, 0.5f}).release());
        a.append(tri({0.2f, 0.2f, 0.8f}, {0.8f, 0.2f, 0.2f}, {0.5f, 0.8f, 0.5f}, kBlue).release());
        a.sortByDepth();
        ASSERT_TRUE(a.depthSort(ps));
        EXPECT_GT(a.count(), 2u) << "one of the two was cut";
    }
    {
        // Not overlapping on the page: the order of the pre-sort.
        VpsPrimArray a;
        a.append(flat(0.9f, 0.0f, kRed).release());
        a.append(flat(0.1f, 0.7f, kBlue).release());
        a.sortByDepth();
        ASSERT_TRUE(a.depthSort(ps));
        ASSERT_EQ(a.count(), 2u);
        // Blue, at 0.1, is the deeper one and stays first although it was appended second.
        EXPECT_EQ(sorted(a)[0]->colours[0][2], 1.0f);
    }
    {
        // The small triangles of a fine surface (half a thousandth of the page) keep their plane
        // and are written; one whose corners lie on a line has none and is dropped.
        VpsPrimArray a;
        a.append(tri({0.5f, 0.5f, 0.5f}, {0.5005f, 0.5f, 0.5f}, {0.5f, 0.5005f, 0.5f}).release());
        a.append(tri({0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.5f}, {0.7f, 0.7f, 0.5f}).release());
        ASSERT_TRUE(a.depthSort(ps));
        EXPECT_EQ(a.count(), 1u);
    }
    {
        // An end-on line has no plane: dropped by the sort.
        VpsPrimArray a;
        a.append(lin({0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.9f}).release());
        a.append(flat(0.5f).release());
        ASSERT_TRUE(a.depthSort(ps));
        EXPECT_EQ(a.count(), 1u);
    }
}

TEST(VpsDepthSort, ReportsProgressAndStopsWhenAsked) {
    VpsPS ps;
    OMstatus_test_reset();
    {
        // An empty array still makes its closing report, so a progress display reaches 100
        // percent.
        VpsPrimArray empty;
        OMstatus_record_start();
        EXPECT_TRUE(empty.depthSort(ps));
        const auto records = OMstatus_record_stop();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].percent, 100);
        EXPECT_EQ(records[0].label, "depth sorting");
    }
    VpsPrimArray a;
    for (int i = 0; i < 10; ++i) a.append(flat(0.05f * float(i)).release());
    OMstatus_check(0, "writing", nullptr);
    OMstatus_test_stop_at(1);
    // A stopped sort returns false and empties the array, so no half-sorted page is left to be
    // written.
    EXPECT_FALSE(a.depthSort(ps));
    EXPECT_EQ(a.count(), 0u);
    // Clears the request to stop, which would otherwise reach the tests that follow.
    OMstatus_test_reset();
}

TEST(VpsLights, ShadeAsTheLightsAndMaterialSay) {
    // Zeroed first, so that diffuse and ambient are the material's whole answer to light.
    VpsMaterial m{};
    m.diffuse = 0.5f;
    m.ambient = 0.25f;
    const VpsVec3 base(0.2f, 0.4f, 0.6f), up(0, 0, 1), origin(0, 0, 0);
    struct Case {
        const char* what;
        std::vector<VpsLite*> lights;
        VpsVec3 expect;
    };
    std::vector<Case> cases;
    cases.push_back({"straight on", {new VpsLiteDir({1, 1, 1}, {0, 0, -1})}, {0.1f, 0.2f, 0.3f}});
    cases.push_back({"from behind", {new VpsLiteDir({1, 1, 1}, {0, 0, 1})}, {0, 0, 0}});
    cases.push_back({"ambient", {new VpsLiteAmb({1, 1, 1})}, {0.05f, 0.1f, 0.15f}});
    // Light colours are held to 0..1: (1.5, -0.2, 0.5) counts as (1, 0, 0.5), and blue becomes 0.6
    // * 0.5 * 0.5 = 0.15.
    cases.push_back({"tinted", {new VpsLiteDir({1.5f, -0.2f, 0.5f}, {0, 0, -1})}, {0.1f, 0, 0.15f}});
    // At distance 2 straight above: c / r = 1, attenuation (0, 0, 0) counts as 1.
    cases.push_back({"point", {new VpsLitePos({1, 1, 1}, {0, 0, 2}, {0, 0, 0})}, {0.1f, 0.2f, 0.3f}});
    // At distance zero there is no direction to take a cosine from; the light counts in full, as
    // if straight on.
    cases.push_back({"point at the vertex", {new VpsLitePos({1, 1, 1}, origin, {1, 0, 0})},
                     {0.1f, 0.2f, 0.3f}});
    cases.push_back({"spot", {new VpsLiteSpt({1, 1, 1}, {0, 0, -1}, {0, 0, 2}, {1, 0, 0}, 1, 1)}, {0, 0, 0}});
    for (Case& c : cases) {
        VpsLiteArray lights;
        // The array is given the raw pointers here; the test does not delete them.
        for (VpsLite* l : c.lights) lights.append(l);
        // shade() replaces the colour in place, so each case starts from a fresh copy of the base.
        VpsVec3 colour = base;
        lights.shade(origin, up, m, &colour);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(colour[k], c.expect[k], 1e-5f) << c.what;
    }
    VpsLiteDir tint({1.5f, -0.2f, 0.5f}, {0, 0, 1});
    EXPECT_FALSE(tint.white);
    EXPECT_EQ(tint.colour[0], 1.0f);
    EXPECT_EQ(tint.colour[1], 0.0f);

    // Two lights that reach white stop the sum: a third is not consulted.
    VpsMaterial bright{};
    bright.diffuse = 1;
    VpsLiteArray lights;
    lights.append(new VpsLiteDir({1, 1, 1}, {0, 0, -1}));
    lights.append(new VpsLiteDir({1, 1, 1}, {0, 0, -1}));
    lights.append(new VpsLiteAmb({1, 1, 1}));
    // Each directional light adds 0.7, and the sum of 1.4 is held at 1.
    VpsVec3 c(0.7f, 0.7f, 0.7f);
    lights.shade(origin, up, bright, &c);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k], 1.0f);
}

TEST(VpsFonts, NamesComeFromTheSevenFieldsOfTheFontDescription) {
    struct Case {
        const char* description;
        int standard;
        int result;
        const char* font;
        int size;
    };
    // The size is the number after the pixel size: "18-180" gives 180, and "*" falls back to 12.
    // Without the standard names the family stays as spelt and the slant reads Italic. Symbol has
    // no styles, so its slant is dropped. A description without the fields returns 1 and still
    // yields a usable font, Times at 12.
    const Case cases[] = {
        {"-adobe-helvetica-bold-o-normal--14-*", 1, 0, "/Helvetica-BoldOblique", 12},
        {"-adobe-helvetica-bold-o-normal--14-*", 0, 0, "/helvetica-BoldItalic", 12},
        {"-adobe-courier-medium-r-normal--18-180", 1, 0, "/Courier", 180},
        {"-b-symbol-medium-i-normal--10-100", 1, 0, "/Symbol", 100},
        {"fixed", 1, 1, "/Times", 12},
    };
    for (const Case& c : cases) {
        int family, style, size;
        UtString name;
        EXPECT_EQ(VpsMapFont(c.description, c.standard, &family, &name, &style, &size), c.result)
            << c.description;
        // VpsFontName() builds the name from what VpsMapFont() has just filled in, so the pair is
        // tested together, also after the result 1.
        EXPECT_EQ(VpsFontName(family, name, style), UtString(c.font)) << c.description;
        EXPECT_EQ(size, c.size) << c.description;
    }
}

}  // namespace
