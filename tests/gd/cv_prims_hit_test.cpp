// The primitive hit tests on records made in the test, under a render state set up as a pick
// leaves it (composite matrix, pick pixel and position, pick ray): what each appends for a hit,
// the tolerance, the edges of segments and triangles, perspective picks in front of and behind
// the eye, and the records they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_image_util.h"
#include "src/gd/scene/gd_state.h"
#include "tests/support/test_support.h"

namespace {

// A render state as the pick walk leaves it for one object: window size, composite matrix,
// pick pixel, its position in normalised screen units and the pick ray in object coordinates.
class HitPick {
  public:
    HitPick(int width, int height) : s_(std::make_unique<GDstate>()) {
        s_->width = width;
        s_->height = height;
        s_->camera_dim = 3;
        MATmat4_identity(s_->comp_matrix);
        s_->pick.info = &info_;
        info_.depth = -1e23f;
    }
    ~HitPick() { std::free(info_.picks); }
    HitPick(const HitPick&) = delete;
    HitPick& operator=(const HitPick&) = delete;

    GDstate* state() { return s_.get(); }
    void matrix(const Matr4 m) { MATmat4_copy(m, s_->comp_matrix); }
    // The pick at a position in normalised screen units (the pixel is worked out from it).
    void at_ndc(float x, float y) {
        s_->pick_ndc[0] = x;
        s_->pick_ndc[1] = y;
        s_->pick_pixel[0] = static_cast<int>((x + 1) * 0.5f * static_cast<float>(s_->width));
        s_->pick_pixel[1] = static_cast<int>((1 - y) * 0.5f * static_cast<float>(s_->height));
        ray();
    }
    // The pick at a pixel (y downwards).
    void at_pixel(int x, int y) {
        s_->pick_pixel[0] = x;
        s_->pick_pixel[1] = y;
        s_->pick_ndc[0] = 2.0f * static_cast<float>(x) / static_cast<float>(s_->width) - 1;
        s_->pick_ndc[1] =
            2.0f * static_cast<float>(s_->height - y) / static_cast<float>(s_->height) - 1;
        ray();
    }
    const std::vector<GDpick_data> picks() const {
        return std::vector<GDpick_data>(info_.picks, info_.picks + info_.npicked);
    }
    void clear() {
        std::free(info_.picks);
        info_.picks = nullptr;
        info_.npicked = 0;
    }

  private:
    // The ray through the pick position from screen depth 0 towards -1, in object coordinates.
    void ray() {
        Matr4 inv;
        MATmat4_inverse(inv, s_->comp_matrix);
        float p[6] = {s_->pick_ndc[0], s_->pick_ndc[1], 0, s_->pick_ndc[0], s_->pick_ndc[1], -1};
        MATxform_verts3(2, p, inv, p);
        for (int k = 0; k < 3; ++k) {
            s_->pick_ray_origin[k] = p[k];
            s_->pick_ray_dir[k] = p[3 + k] - p[k];
        }
    }
    std::unique_ptr<GDstate> s_;
    GDpick_info info_{};
};

// A record of one primitive kind over the vertices given.
struct HitRecord {
    std::vector<float> xyz;
    std::vector<float> radii;
    GDgeom g{};
    HitRecord(int type, int nspace, std::vector<float> v, int rspace = 3) : xyz(std::move(v)) {
        g.type = type;
        g.nspace = nspace;
        g.rspace = rspace;
        g.nverts = static_cast<int64_t>(xyz.size()) / nspace;
        g.verts.data = xyz.data();
    }
    GDgeom* operator&() { return &g; }
};

// A perspective composite: the eye at the origin looking down -z, 90 degrees, near 1, far 100.
void hit_perspective(Matr4 m) {
    Matr4 flip, p;
    MATmat4_scale(flip, 1, 1, -1);
    MATmat4_perspect(90, 1, 100, p);
    MATmat4_multiply(flip, p, m);
}

struct PickWant {
    int64_t conn, cell;
    float vertex[3], point[3], depth;
};

void hit_expect(const std::vector<GDpick_data>& got, const std::vector<PickWant>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("pick " + std::to_string(i));
        EXPECT_EQ(got[i].conn_index, want[i].conn);
        EXPECT_EQ(got[i].cell_index, want[i].cell);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[i].vertex[k], want[i].vertex[k], 1e-5f) << "vertex " << k;
            EXPECT_NEAR(got[i].point[k], want[i].point[k], 1e-5f) << "point " << k;
        }
        EXPECT_NEAR(got[i].depth, want[i].depth, 1e-5f);
    }
}

// ---- points ----

TEST(CvPrimsHit, PointsWithinFivePixelsOfTheMeanWindowSize) {
    // A mean size of 160 pixels: five of them are 1/16 in normalised units, exactly.
    struct Case {
        const char* name;
        float x;
        bool hit;
    };
    const Case cases[] = {
        {"at the tolerance", 0.0625f, false},
        {"a little nearer", 0.0624f, true},
        {"on the pick", 0.0f, true},
        {"far", 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitPick pick(200, 120);
        pick.at_ndc(0, 0);
        HitRecord r(GD_PRIM_POINTS, 3, {c.x, 0, 0.25f});
        EXPECT_EQ(GDpick_points(&r, pick.state()), 1);
        if (c.hit)
            hit_expect(pick.picks(), {{0, 0, {c.x, 0, 0.25f}, {c.x, 0, 0.25f}, 0.25f}});
        else
            EXPECT_TRUE(pick.picks().empty());
    }
}

TEST(CvPrimsHit, PointsOfEveryHitInOrderWithDepthAndFlatData) {
    HitPick pick(100, 100);
    pick.state()->jitter = 2;
    pick.state()->jitter_scale = 0.125f;  // the depth moves by 0.25
    pick.at_ndc(0.5f, 0.5f);
    HitRecord r(GD_PRIM_POINTS, 3, {0.5f, 0.5f, 0.1f, 0, 0, 0, 0.51f, 0.5f, -0.2f});
    GDpick_points(&r, pick.state());
    hit_expect(pick.picks(), {{0, 0, {0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, 0.35f},
                              {2, 2, {0.51f, 0.5f, -0.2f}, {0.51f, 0.5f, -0.2f}, 0.05f}});
    for (const GDpick_data& d : pick.picks()) {
        EXPECT_EQ(d.pixel[0], 75);
        EXPECT_EQ(d.pixel[1], 25);
    }
    // A 2D pick takes z as 0 and reports no depth; 2D data report z 0.
    pick.clear();
    HitRecord flat(GD_PRIM_POINTS, 3, {0.5f, 0.5f, 7}, 2);
    GDpick_points(&flat, pick.state());
    hit_expect(pick.picks(), {{0, 0, {0.5f, 0.5f, 7}, {0.5f, 0.5f, 7}, 0}});
    pick.clear();
    HitRecord two(GD_PRIM_POINTS, 2, {0.5f, 0.5f});
    GDpick_points(&two, pick.state());
    hit_expect(pick.picks(), {{0, 0, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 0.25f}});
}

// A view without pixels has no place to pick in: every point would lie within an infinite
// tolerance.
TEST(CvPrimsHit, AViewWithoutSizePicksNothingOnTheScreen) {
    HitPick pick(0, 0);
    pick.at_ndc(0, 0);
    HitRecord points(GD_PRIM_POINTS, 3, {0.9f, -0.9f, 0, 0, 0, 0});
    GDpick_points(&points, pick.state());
    HitRecord lines(GD_PRIM_LINES, 3, {0.9f, 0.9f, 0, 0.8f, 0.9f, 0});
    GDpick_lines(&lines, pick.state());
    EXPECT_TRUE(pick.picks().empty());
}

// ---- perspective: only what lies in front of the near plane ----

TEST(CvPrimsHit, PerspectivePicksOnlyInFrontOfTheNearPlane) {
    Matr4 m;
    hit_perspective(m);
    struct Case {
        const char* name;
        int type;
        std::vector<float> v;
        size_t hits;
    };
    // (x, y, z) in front at z = -2 lands where (-x, -y, 2) behind the eye does.
    const Case cases[] = {
        {"point in front", GD_PRIM_POINTS, {0.5f, 0.5f, -2}, 1},
        {"point behind the eye", GD_PRIM_POINTS, {-0.5f, -0.5f, 2}, 0},
        {"point between eye and near plane", GD_PRIM_POINTS, {0.125f, 0.125f, -0.5f}, 0},
        {"segment in front", GD_PRIM_LINES, {0.5f, 0.25f, -2, 0.5f, 0.75f, -2}, 1},
        {"segment behind the eye", GD_PRIM_LINES, {-0.5f, -0.25f, 2, -0.5f, -0.75f, 2}, 0},
        // From in front to behind the eye: the whole segment's projection passes the pick, its
        // part in front of the near plane does not.
        {"segment through the eye plane", GD_PRIM_LINES, {1, 0.25f, -2, 0, -0.5f, 2}, 0},
        {"triangle in front", GD_PRIM_TRIS, {0, 0, -2, 2, 0, -2, 0, 2, -2}, 1},
        {"triangle behind the eye", GD_PRIM_TRIS, {0, 0, 2, -2, 0, 2, 0, -2, 2}, 0},
        {"quad behind the eye", GD_PRIM_QUADS, {0, 0, 2, -2, 0, 2, -2, -2, 2, 0, -2, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitPick pick(100, 100);
        pick.matrix(m);
        pick.at_ndc(0.25f, 0.25f);
        HitRecord r(c.type, 3, c.v);
        if (c.type == GD_PRIM_POINTS) GDpick_points(&r, pick.state());
        if (c.type == GD_PRIM_LINES) GDpick_lines(&r, pick.state());
        if (c.type == GD_PRIM_TRIS) GDpick_tris(&r, pick.state());
        if (c.type == GD_PRIM_QUADS) GDpick_quads(&r, pick.state());
        EXPECT_EQ(pick.picks().size(), c.hits);
    }
}

TEST(CvPrimsHit, PerspectiveNearPlaneAndDepths) {
    Matr4 m;
    hit_perspective(m);
    // Depth 1 at the near plane (z = -1), -1 at the far plane (z = -100).
    struct Case {
        float z;
        size_t hits;
    };
    for (const Case& c : {Case{-0.99f, 0}, Case{-1.01f, 1}, Case{-50, 1}}) {
        SCOPED_TRACE(c.z);
        HitPick pick(100, 100);
        pick.matrix(m);
        pick.at_ndc(0, 0);
        HitRecord tri(GD_PRIM_TRIS, 3, {-1, -1, c.z, 1, -1, c.z, 0, 1, c.z});
        GDpick_tris(&tri, pick.state());
        ASSERT_EQ(pick.picks().size(), c.hits);
        if (!c.hits) continue;
        const double z = -c.z;
        EXPECT_NEAR(pick.picks()[0].depth, (200 - 101 * z) / (99 * z), 1e-5);
        EXPECT_NEAR(pick.picks()[0].point[2], c.z, 1e-5f);
    }
    // A segment from in front through the eye to behind it is cut at the near plane: only its
    // front end can be the nearer one.
    HitPick pick(100, 100);
    pick.matrix(m);
    pick.at_ndc(0, 0);
    HitRecord line(GD_PRIM_LINES, 3, {0, 0, -3, 0, 0, 3});
    GDpick_lines(&line, pick.state());
    ASSERT_EQ(pick.picks().size(), 1u);
    EXPECT_EQ(pick.picks()[0].conn_index, 0);
    EXPECT_LE(pick.picks()[0].point[2], -1.0f);
}

// ---- segments ----

TEST(CvPrimsHit, SegmentsNearerEndsAndPoints) {
    struct Case {
        const char* name;
        int type;
        std::vector<float> v;
        float px, py;
        std::vector<PickWant> want;
    };
    const Case cases[] = {
        {"zero length: its first end",
         GD_PRIM_LINES,
         {0.2f, 0.2f, 0, 0.2f, 0.2f, 0},
         0.21f,
         0.2f,
         {{0, 0, {0.2f, 0.2f, 0}, {0.2f, 0.2f, 0}, 0}}},
        {"closest at the midpoint: the second end",
         GD_PRIM_LINES,
         {-0.5f, 0, 0, 0.5f, 0, 0.5f},
         0,
         0.01f,
         {{1, 0, {0.5f, 0, 0.5f}, {0, 0, 0.25f}, 0.25f}}},
        {"nearer the first end",
         GD_PRIM_LINES,
         {-0.5f, 0, 0, 0.5f, 0, 0},
         -0.25f,
         0,
         {{0, 0, {-0.5f, 0, 0}, {-0.25f, 0, 0}, 0}}},
        {"beyond an end", GD_PRIM_LINES, {-0.5f, 0, 0, 0.5f, 0, 0}, 0.6f, 0, {}},
        {"pairs: the last of an odd count ignored",
         GD_PRIM_LINES,
         {-1, 0.5f, 0, -0.9f, 0.5f, 0, 0, -0.5f, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0},
         0,
         0,
         {{3, 1, {0, 0.5f, 0}, {0, 0, 0}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitPick pick(100, 100);
        pick.at_ndc(c.px, c.py);
        HitRecord r(c.type, 3, c.v);
        GDpick_lines(&r, pick.state());
        hit_expect(pick.picks(), c.want);
    }
}

TEST(CvPrimsHit, PolylineSegmentsAndPolygonOutlines) {
    // A polyline: every segment hit appends, with the segment's index.
    HitPick pick(100, 100);
    pick.at_ndc(0, 0);
    HitRecord line(GD_PRIM_POLYLINE, 2, {-0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f});
    GDpick_polyline(&line, pick.state());
    hit_expect(pick.picks(), {{1, 0, {0, 0, 0}, {0, 0, 0}, 0}, {1, 1, {0, 0, 0}, {0, 0, 0}, 0}});

    // A polygon outline of 40 vertices on a circle, picked near the gap between the last
    // vertex and the first: the closing segment is tested (its second end is vertex 0) unless
    // the last vertex repeats the first.
    auto ring = [](bool closed) {
        std::vector<float> v;
        const int n = closed ? 39 : 40;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / 40;
            v.push_back(static_cast<float>(0.5 * std::cos(a)));
            v.push_back(static_cast<float>(0.5 * std::sin(a)));
        }
        if (closed) {
            v.push_back(v[0]);
            v.push_back(v[1]);
        }
        return v;
    };
    const double a = 2 * M_PI * 39.6 / 40;
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "last vertex repeats the first" : "open ring");
        HitPick p(100, 100);
        p.at_ndc(static_cast<float>(0.4995 * std::cos(a)),
                 static_cast<float>(0.4995 * std::sin(a)));
        HitRecord r(GD_PRIM_POLYGONS, 2, ring(closed));
        GDpick_polyline(&r, p.state());
        const auto got = p.picks();
        ASSERT_EQ(got.size(), 1u);
        // The nearer end: the repeated first vertex, or vertex 0 through the closing segment.
        EXPECT_EQ(got[0].conn_index, closed ? 39 : 0);
        EXPECT_EQ(got[0].cell_index, closed ? 38 : 39);
    }
    // A polyline of one vertex has no segment.
    HitPick single(100, 100);
    single.at_ndc(0, 0);
    HitRecord one(GD_PRIM_POLYLINE, 2, {0, 0});
    GDpick_polyline(&one, single.state());
    EXPECT_TRUE(single.picks().empty());
}

TEST(CvPrimsHit, WireCellsGiveOnePickPerCellFromTheFirstEdgeHit) {
    HitPick pick(100, 100);
    pick.at_ndc(0, 0);
    // Both triangles have a corner at the pick: two of their edges pass through it.
    HitRecord tris(GD_PRIM_TRIS, 2, {0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 0, 0, -0.5f, 0.5f});
    GDpick_wiretris(&tris, pick.state());
    hit_expect(pick.picks(), {{0, 0, {0, 0, 0}, {0, 0, 0}, 0}, {4, 1, {0, 0, 0}, {0, 0, 0}, 0}});
    pick.clear();
    // The pick on the third edge of the second quad only.
    HitRecord quads(GD_PRIM_QUADS, 2,
                    {-1, -1, -0.9f, -1, -0.9f, -0.9f, -1, -0.9f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f,
                     0.5f, -0.5f, 0.5f});
    pick.at_ndc(0.2f, 0.5f);
    GDpick_wirequads(&quads, pick.state());
    hit_expect(pick.picks(), {{6, 1, {0.5f, 0.5f, 0}, {0.2f, 0.5f, 0}, 0}});
}

// ---- triangles and quads ----

TEST(CvPrimsHit, TrianglesAndQuadsAgainstThePickRay) {
    struct Case {
        const char* name;
        int type;
        std::vector<float> v;
        float px, py;
        std::vector<PickWant> want;
    };
    const Case cases[] = {
        // At equal distance from all three corners: V1.
        // At equal distance from all three corners (the middle of the long side): V1.
        {"equidistant corners",
         GD_PRIM_TRIS,
         {-0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0},
         0,
         0,
         {{1, 0, {0, 0.5f, 0}, {0, 0, 0}, 0}}},
        {"nearest corner and depth",
         GD_PRIM_TRIS,
         {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f},
         0.8f,
         0.1f,
         {{4, 1, {1, 0, 0.5f}, {0.8f, 0.1f, 0.5f}, 0.5f}}},
        {"outside", GD_PRIM_TRIS, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0.6f, 0.6f, {}},
        // On the diagonal shared by the quad's two triangles: one pick, from the first.
        {"quad on its diagonal",
         GD_PRIM_QUADS,
         {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0},
         0.25f,
         -0.25f,
         {{1, 0, {0.5f, -0.5f, 0}, {0.25f, -0.25f, 0}, 0}}},
        {"quad's second triangle",
         GD_PRIM_QUADS,
         {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0},
         0.3f,
         0.4f,
         {{2, 0, {0.5f, 0.5f, 0}, {0.3f, 0.4f, 0}, 0}}},
        // Seen edge on, the ray runs parallel to the triangle.
        {"parallel to the ray",
         GD_PRIM_TRIS,
         {0, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f},
         0,
         0,
         {}},
        // Orthographic: the infinite pick line meets triangles wherever they are.
        {"behind the viewer, orthographic",
         GD_PRIM_TRIS,
         {0, 0, 5, 1, 0, 5, 0, 1, 5},
         0.1f,
         0.1f,
         {{0, 0, {0, 0, 5}, {0.1f, 0.1f, 5}, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitPick pick(100, 100);
        pick.at_ndc(c.px, c.py);
        std::vector<float> v = c.v;
        if (std::string(c.name) == "nearest corner and depth") {
            // A miss first, then the triangle: the cell index counts triangles.
            v.insert(v.begin(), {5, 5, 0, 6, 5, 0, 5, 6, 0});
        }
        HitRecord r(c.type, 3, v);
        if (c.type == GD_PRIM_TRIS) GDpick_tris(&r, pick.state());
        if (c.type == GD_PRIM_QUADS) GDpick_quads(&r, pick.state());
        hit_expect(pick.picks(), c.want);
    }
}

TEST(CvPrimsHit, StripTrianglesAndShortStrips) {
    HitPick pick(100, 100);
    pick.at_ndc(0.6f, 0.2f);
    // Triangles (0,1,2), (1,2,3), (2,3,4) of a strip along x.
    HitRecord strip(GD_PRIM_POLYTRI, 2, {0, 0, 0, 1, 0.5f, 0, 0.5f, 1, 1, 0});
    GDpick_polytri(&strip, pick.state());
    hit_expect(pick.picks(), {{2, 2, {0.5f, 0, 0}, {0.6f, 0.2f, 0}, 0}});
    // Fewer than three vertices hold no triangle (and are no negative count of them).
    for (int n : {0, 1, 2}) {
        HitPick p(100, 100);
        p.at_ndc(0, 0);
        HitRecord r(GD_PRIM_POLYTRI, 2, std::vector<float>(2 * static_cast<size_t>(n), 0.0f));
        EXPECT_EQ(GDpick_polytri(&r, p.state()), 1);
        EXPECT_TRUE(p.picks().empty()) << n;
    }
}

// ---- spheres ----

TEST(CvPrimsHit, SpheresByRayOrByTheirCentre) {
    HitPick pick(100, 100);
    pick.at_ndc(0.1f, 0);
    // A sphere of radius 0.5 about (0, 0, 0): the ray from depth 0 towards -1 in these
    // coordinates runs down -z, so the nearer meeting is on the +z side.
    HitRecord big(GD_PRIM_SPHERES, 3, {0, 0, 0});
    big.radii = {0.5f};
    big.g.radii.data = big.radii.data();
    GDpick_spheres(&big, pick.state());
    const float z = static_cast<float>(std::sqrt(0.25 - 0.01));
    hit_expect(pick.picks(), {{0, 0, {0, 0, 0}, {0.1f, 0, z}, z}});
    // Below 3/256 of the half screen a sphere is a point: hit within the tolerance.
    pick.clear();
    HitRecord small(GD_PRIM_SPHERES, 3, {0.12f, 0, 0.3f, 0.5f, 0.5f, 0});
    small.radii = {0.01f, 0.01f};
    small.g.radii.data = small.radii.data();
    GDpick_spheres(&small, pick.state());
    hit_expect(pick.picks(), {{0, 0, {0.12f, 0, 0.3f}, {0.12f, 0, 0.3f}, 0.3f}});
}

TEST(CvPrimsHit, PerspectiveSpheresInFrontOfTheNearPlane) {
    Matr4 m;
    hit_perspective(m);
    struct Case {
        const char* name;
        float centre_z, radius;
        size_t hits;
        float point_z;
    };
    const Case cases[] = {
        {"in front", -5, 1, 1, -4},
        {"behind the eye", 5, 1, 0, 0},
        // The eye inside the sphere: only its far side lies in front.
        {"around the eye", 0, 3, 1, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitPick pick(100, 100);
        pick.matrix(m);
        pick.at_ndc(0, 0);
        HitRecord r(GD_PRIM_SPHERES, 3, {0, 0, c.centre_z});
        r.radii = {c.radius};
        r.g.radii.data = r.radii.data();
        GDpick_spheres(&r, pick.state());
        ASSERT_EQ(pick.picks().size(), c.hits);
        if (c.hits) {
            EXPECT_NEAR(pick.picks()[0].point[2], c.point_z, 1e-4f);
        }
    }
}

// ---- polygons ----

TEST(CvPrimsHit, PolygonsByTheirProjection) {
    HitPick pick(200, 100);
    // An L-shaped polygon; the pick pixel (140, 60) is (0.4, -0.2).
    HitRecord l(GD_PRIM_POLYGONS, 3,
                {-0.5f, -0.5f, 0.2f, 0.5f, -0.5f, 0.2f, 0.5f, 0, 0.2f, 0, 0, 0.2f, 0, 0.5f, 0.2f,
                 -0.5f, 0.5f, 0.2f});
    pick.at_pixel(140, 60);
    GDpick_polygon(&l, pick.state());
    const float* o = pick.state()->pick_ray_origin;
    hit_expect(pick.picks(), {{2, 0, {0.5f, 0, 0.2f}, {o[0], o[1], o[2]}, 0.2f}});
    // In the notch of the L.
    pick.clear();
    pick.at_pixel(140, 30);
    GDpick_polygon(&l, pick.state());
    EXPECT_TRUE(pick.picks().empty());
    // Two vertices enclose nothing; wrong dimensions are passed over without a report.
    kt_test::Capture cap;
    HitRecord two(GD_PRIM_POLYGONS, 2, {-1, -1, 1, 1});
    pick.at_pixel(100, 50);
    GDpick_polygon(&two, pick.state());
    HitRecord bad(GD_PRIM_POLYGONS, 2, {-1, -1, 1, -1, 0, 1}, 4);
    EXPECT_EQ(GDpick_polygon(&bad, pick.state()), 0);
    EXPECT_TRUE(pick.picks().empty());
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST(CvPrimsHit, PerspectivePolygonsInFrontOfTheNearPlane) {
    Matr4 m;
    hit_perspective(m);
    struct Case {
        const char* name;
        std::vector<float> v;
        size_t hits;
        int64_t conn;
    };
    const Case cases[] = {
        {"in front", {-1, -1, -2, 1, -1, -2, 1, 1, -2, -1, 1, -2}, 1, 0},
        {"behind the eye", {-1, -1, 2, 1, -1, 2, 1, 1, 2, -1, 1, 2}, 0, 0},
        // Reaching behind the eye: the part in front is tested, and the nearest vertex is one
        // of those in front.
        {"half behind the eye", {-1, -1, -2, 1, -1, -2, 1, 1, 1, -1, 1, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitPick pick(100, 100);
        pick.matrix(m);
        pick.at_pixel(40, 70);
        HitRecord r(GD_PRIM_POLYGONS, 3, c.v);
        GDpick_polygon(&r, pick.state());
        ASSERT_EQ(pick.picks().size(), c.hits);
        if (c.hits) {
            EXPECT_EQ(pick.picks()[0].conn_index, c.conn);
        }
    }
}

// ---- records the tests refuse ----

TEST(CvPrimsHit, WrongDimensionsAreReportedUnderTheTestsName) {
    struct Case {
        int (*fn)(GDgeom*, GDstate*);
        int nspace, rspace;
        const char* report;
    };
    const Case cases[] = {
        {GDpick_points, 4, 3, "GDpick_points: nspace must be 2 or 3"},
        {GDpick_points, 3, 0, "GDpick_points: rspace must be 2 or 3"},
        {GDpick_lines, 1, 3, "GDpick_all_lines: nspace must be 2 or 3"},
        {GDpick_polyline, 3, 5, "GDpick_all_lines: rspace must be 2 or 3"},
        {GDpick_wiretris, 0, 3, "GDpick_wiretris: nspace must be 2 or 3"},
        {GDpick_wirequads, 3, 1, "GDpick_wirequads: rspace must be 2 or 3"},
        {GDpick_tris, 5, 3, "GDpick_all_tris: nspace must be 2 or 3"},
        {GDpick_polytri, 3, 4, "GDpick_all_tris: rspace must be 2 or 3"},
        {GDpick_quads, 6, 3, "GDpick_quads: nspace must be 2 or 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        kt_test::Capture cap;
        HitPick pick(100, 100);
        pick.at_ndc(0, 0);
        std::vector<float> v(24, 0.0f);
        HitRecord r(GD_PRIM_POINTS, 3, v, c.rspace);
        r.g.nspace = c.nspace;
        EXPECT_EQ(c.fn(&r, pick.state()), 0);
        EXPECT_TRUE(pick.picks().empty());
        EXPECT_EQ(kt_test::report_lines(ERRcapture_peek()), std::vector<std::string>{c.report});
    }
}

}  // namespace
