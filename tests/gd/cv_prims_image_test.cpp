// Image placement and clipping, and the image hit test: the size, position, turn, mirroring and
// tile borders of an image record under a matrix made in the test, the placement kept in the
// record while only the translation changes, the clip of plain and turned images to the
// window, and the pixel a pick lands on.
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

// A window of 200 x 100 pixels without a camera (the viewport is the whole window), and a
// matrix that shows object x 0..99 as pixels 0..100 and y 0..49 as the top 50 rows.
class ImgScene {
  public:
    ImgScene() : s_(std::make_unique<GDstate>()) {
        s_->width = 200;
        s_->height = 100;
        s_->pick.info = &info_;
        set_matrix(1.0f / 99, 1.0f / 49, -1, 0);
    }
    ~ImgScene() { std::free(info_.picks); }
    ImgScene(const ImgScene&) = delete;
    ImgScene& operator=(const ImgScene&) = delete;

    GDstate* state() { return s_.get(); }
    // Scale (sx, sy), turn (degrees) and translation (tx, ty) to normalised screen units.
    void set_matrix(float sx, float sy, float tx, float ty, float degrees = 0) {
        Matr4 sc, rot, m;
        MATmat4_scale(sc, sx, sy, 1);
        MATmat4_z_rotate(rot, degrees);
        MATmat4_multiply(sc, rot, m);
        m[3][0] = tx;
        m[3][1] = ty;
        MATmat4_copy(m, s_->comp_matrix);
    }
    std::vector<GDpick_data> picks() const {
        return std::vector<GDpick_data>(info_.picks, info_.picks + info_.npicked);
    }

  private:
    std::unique_ptr<GDstate> s_;
    GDpick_info info_{};
};

struct ImgRecord {
    std::vector<float> corners;
    GDgeom g{};
    explicit ImgRecord(std::vector<float> c, int nspace = 2) : corners(std::move(c)) {
        g.type = GD_PRIM_IMAGE;
        g.nspace = nspace;
        g.rspace = 2;
        g.nverts = 2;
        g.verts.data = corners.data();
    }
};

struct ImgPlace {
    int ok;
    float angle, x, y, w, h, xb, yb;
};

ImgPlace img_place(ImgScene& sc, GDgeom* g) {
    ImgPlace p{};
    p.ok = GDutil_image_geom(sc.state(), g, &p.angle, &p.x, &p.y, &p.w, &p.h, &p.xb, &p.yb);
    return p;
}

// ---- placement ----

TEST(CvPrimsImage, PlacementSizePositionTurnAndMirroring) {
    struct Case {
        const char* name;
        float sx, sy, tx, ty, degrees;
        std::vector<float> corners;
        ImgPlace want;
    };
    const Case cases[] = {
        {"plain", 1.0f / 99, 1.0f / 49, -1, 0, 0, {0, 0, 99, 49}, {1, 0, 0, 0, 100, 50, 0, 0}},
        // The corners in either order.
        {"corners swapped",
         1.0f / 99,
         1.0f / 49,
         -1,
         0,
         0,
         {99, 49, 0, 0},
         {1, 0, 0, 0, 100, 50, 0, 0}},
        {"moved",
         1.0f / 99,
         1.0f / 49,
         -0.5f,
         -0.5f,
         0,
         {0, 0, 99, 49},
         {1, 0, 50, 25, 100, 50, 0, 0}},
        // Mirrored left to right: the width negative, x moved left by it, half a turn added.
        {"mirrored across",
         -1.0f / 99,
         1.0f / 49,
         0,
         0,
         0,
         {0, 0, 99, 49},
         {1, 180, 0, 0, -100, 50, 0, 0}},
        // Upside down: the height negative, (x, y) still the top-left corner.
        {"upside down",
         1.0f / 99,
         -1.0f / 49,
         -1,
         1,
         0,
         {0, 0, 99, 49},
         {1, 0, 0, 0, 100, -50, 0, 0}},
        // A turn of 0.05 degrees is drawn unturned.
        {"nearly straight",
         1.0f / 99,
         1.0f / 49,
         -1,
         0,
         0.05f,
         {0, 0, 99, 49},
         {1, 0, 0, 0, 100, 50, 0, 0}},
        // Smaller than a pixel: not drawn.
        {"half a pixel wide",
         1.0f / 99,
         1.0f / 49,
         -1,
         0,
         0,
         {0, 0, 0.495f, 49},
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImgScene sc;
        sc.set_matrix(c.sx, c.sy, c.tx, c.ty, c.degrees);
        ImgRecord r(c.corners);
        const ImgPlace p = img_place(sc, &r.g);
        ASSERT_EQ(p.ok, c.want.ok);
        if (!p.ok) continue;
        EXPECT_NEAR(p.angle, c.want.angle, 1e-3f);
        EXPECT_NEAR(p.x, c.want.x, 1e-3f);
        EXPECT_NEAR(p.y, c.want.y, 1e-3f);
        EXPECT_NEAR(p.w, c.want.w, 1e-3f);
        EXPECT_NEAR(p.h, c.want.h, 1e-3f);
    }
}

TEST(CvPrimsImage, PlacementOfATurnedImage) {
    ImgScene sc;
    sc.state()->width = 200;
    sc.state()->height = 200;
    // A quarter turn: the image's width runs down the screen.
    sc.set_matrix(1.0f / 99, 1.0f / 99, 0, 0, 90);
    ImgRecord r({0, 0, 99, 49});
    const ImgPlace p = img_place(sc, &r.g);
    ASSERT_EQ(p.ok, 1);
    EXPECT_NEAR(std::fabs(p.angle), 90, 1e-3f);
    EXPECT_NEAR(p.w, 100, 1e-2f);
    EXPECT_NEAR(p.h, 100 * 49.0f / 99, 1e-2f);
    // Thirty degrees: the sizes are those of the unturned image.
    sc.set_matrix(1.0f / 99, 1.0f / 49, 0, 0, 30);
    ImgRecord r30({0, 0, 99, 49});
    const ImgPlace q = img_place(sc, &r30.g);
    ASSERT_EQ(q.ok, 1);
    EXPECT_NEAR(std::fabs(q.angle), 30, 1e-2f);
    EXPECT_NEAR(q.w, 100, 0.5f);
}

TEST(CvPrimsImage, TileBordersShareTheFrameOutPerTile) {
    ImgScene sc;
    // 10 pixels per unit both ways; two tiles across, one down, a border of 1 unit round each.
    sc.set_matrix(0.1f, 0.2f, -1, -1);
    ImgRecord r({0, 0, 10, 10});
    r.g.type = GD_PRIM_IMAGE_TILED;
    r.g.tile_border_width = 1;
    r.g.tile_width = 2;
    r.g.tile_height = 1;
    const ImgPlace p = img_place(sc, &r.g);
    ASSERT_EQ(p.ok, 1);
    EXPECT_NEAR(p.w, 60, 1e-3f);
    EXPECT_NEAR(p.h, 80, 1e-3f);
    EXPECT_NEAR(p.xb, 10, 1e-3f);
    EXPECT_NEAR(p.yb, 10, 1e-3f);
    // The top moves up by the borders of the tiles down.
    EXPECT_NEAR(p.y, 100 - 0 - 80 - 2 * 10, 1e-3f);
    // No tiles across or down: no border to share out (and no division by zero).
    ImgRecord none({0, 0, 10, 10});
    none.g.tile_border_width = 1;
    const ImgPlace q = img_place(sc, &none.g);
    EXPECT_EQ(q.xb, 0);
    EXPECT_EQ(q.yb, 0);
}

TEST(CvPrimsImage, PlacementIsKeptWhileOnlyTheTranslationChanges) {
    ImgScene sc;
    ImgRecord r({0, 0, 99, 49});
    ASSERT_EQ(img_place(sc, &r.g).w, 100);
    // The same view again, and a pan: the kept size stands (the corners changed in between
    // would have given another size had it been worked out again).
    r.corners[2] = 198;
    EXPECT_EQ(img_place(sc, &r.g).w, 100);
    sc.set_matrix(1.0f / 99, 1.0f / 49, -0.5f, 0);
    const ImgPlace panned = img_place(sc, &r.g);
    EXPECT_EQ(panned.w, 100);
    EXPECT_NEAR(panned.x, 50, 1e-3f);
    // A zoom works it out again.
    sc.set_matrix(2.0f / 99, 1.0f / 49, -1, 0);
    EXPECT_NEAR(img_place(sc, &r.g).w, 400, 1e-2f);
}

TEST(CvPrimsImage, RecordsWithoutCornersOrOfAWrongDimensionAreReported) {
    kt_test::Capture cap;
    ImgScene sc;
    ImgRecord none({});
    none.g.verts.data = nullptr;
    EXPECT_EQ(img_place(sc, &none.g).ok, 0);
    ImgRecord four({0, 0, 0, 0, 1, 1, 1, 1}, 4);
    EXPECT_EQ(img_place(sc, &four.g).ok, 0);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_peek()),
              (std::vector<std::string>{"GDutil_image_geom: No vertex data?!",
                                        "GDutil_image_geom: data nspace must be 2 or 3"}));
}

// ---- clipping ----

TEST(CvPrimsImage, Outcodes) {
    struct Case {
        int x, y, code;
    };
    for (const Case& c : {Case{-1, 5, 1}, Case{11, 11, 10}, Case{5, 5, 0}, Case{10, 0, 0},
                          Case{5, -1, 4}, Case{-3, 12, 9}}) {
        int code = -1;
        EXPECT_EQ(GDclip_outcode(c.x, c.y, 0, 10, 0, 10, &code), c.code) << c.x << "," << c.y;
        EXPECT_EQ(code, c.code);
    }
}

TEST(CvPrimsImage, ClipOfAnUnturnedImage) {
    struct Case {
        const char* name;
        int w, h, x, y;
        int ok, a0, a1, b0, b1, ox, oy;
    };
    const Case cases[] = {
        {"inside", 100, 50, 10, 10, 1, 0, 100, 0, 50, 10, 10},
        {"over the left side", 100, 50, -20, 10, 1, 20, 100, 0, 50, 0, 10},
        {"over the right side", 100, 50, 600, 10, 1, 0, 40, 0, 50, 600, 10},
        // Rows count from the bottom: over the top trims the last rows, over the bottom the
        // first.
        {"over the top", 100, 50, 10, -10, 1, 0, 100, 0, 40, 10, 0},
        {"over the bottom", 100, 50, 10, 450, 1, 0, 100, 20, 50, 10, 450},
        {"right of the window", 100, 50, 700, 10, 0, 0, -60, 0, 50, 700, 10},
        {"a negative height counts as its size", 100, -50, 10, 10, 1, 0, 100, 0, 50, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GDimage_place p{c.x, c.y, -1, -1, -1, -1};
        EXPECT_EQ(GDutil_image_clip(640, 480, c.w, c.h, 0.0f, &p), c.ok);
        EXPECT_EQ(p.x0, c.a0);
        EXPECT_EQ(p.x1, c.a1);
        EXPECT_EQ(p.y0, c.b0);
        EXPECT_EQ(p.y1, c.b1);
        EXPECT_EQ(p.x, c.ox);
        EXPECT_EQ(p.y, c.oy);
    }
}

TEST(CvPrimsImage, ClipOfATurnedImage) {
    struct Case {
        const char* name;
        float angle;
        int w, h, x, y;
        int ok, xmin, xmax, ymin, ymax;
    };
    const Case cases[] = {
        // A quarter turn of 20 x 10 pixels: 10 across, 20 down.
        {"quarter turn inside", 90, 20, 10, 10, 10, 1, 0, 10, 0, 20},
        {"quarter turn outside", 90, 20, 10, 500, 10, 0, 100, 100, 0, 20},
        {"wholly below the window", 30, 20, 10, 40, 300, 0, 0, 0, 0, 0},
        // Larger than the window every way: all four sides outside, the window wholly covered.
        {"covering the window", 45, 1000, 1000, 50, -243, 1, 0, 100, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GDimage_place p{c.x, c.y, -1, -1, -1, -1};
        const int ok = GDutil_image_clip(100, 100, c.w, c.h, c.angle, &p);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.x0, c.xmin);
        EXPECT_EQ(p.x1, c.xmax);
        EXPECT_EQ(p.y0, c.ymin);
        EXPECT_EQ(p.y1, c.ymax);
        EXPECT_EQ(p.x, p.x0);
        EXPECT_EQ(p.y, p.y0);
    }
}

// ---- the image hit test ----

struct ImgPick {
    int64_t vert_index;
    float vertex[2], point[2];
};

void img_expect(const std::vector<GDpick_data>& got, const std::vector<ImgPick>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].vert_index, want[i].vert_index);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(got[i].vertex[k], want[i].vertex[k], 1e-4f) << "vertex " << k;
            EXPECT_NEAR(got[i].point[k], want[i].point[k], 1e-4f) << "point " << k;
        }
        EXPECT_EQ(got[i].vertex[2], 0);
        EXPECT_EQ(got[i].point[2], 0);
        EXPECT_EQ(got[i].conn_index, 0);
        EXPECT_EQ(got[i].cell_index, 0);
        EXPECT_EQ(got[i].depth, 0);
    }
}

TEST(CvPrimsImage, PickedPixelOfAnImage) {
    struct Case {
        const char* name;
        float sy, ty;  // upside down with a negative scale
        int64_t nx, ny;
        float lo[2], hi[2];
        int has_minmax;
        int px, py;
        std::vector<ImgPick> want;
    };
    const Case cases[] = {
        // At (0, 0), 100 x 50 pixels, extents 0..99 x 0..49, picked at (10, 5).
        {"pixel index from the extents",
         1.0f / 49,
         0,
         0,
         0,
         {0, 0},
         {99, 49},
         1,
         10,
         5,
         {{4410, {10, 44}, {9.9f, 44.1f}}}},
        {"pixel index from the grid",
         1.0f / 49,
         0,
         100,
         50,
         {0, 0},
         {99, 49},
         1,
         10,
         5,
         {{4410, {10, 44}, {9.9f, 44.1f}}}},
        // Coordinates other than pixel numbers: the grid still names the pixel.
        {"grid of other coordinates",
         1.0f / 49,
         0,
         100,
         50,
         {0, 0},
         {9.9f, 4.9f},
         1,
         10,
         5,
         {{4410, {1, 4.4f}, {0.99f, 4.41f}}}},
        {"no extents", 1.0f / 49, 0, 0, 0, {3, 4}, {0, 0}, 0, 10, 5, {{0, {3, 4}, {3, 4}}}},
        {"outside", 1.0f / 49, 0, 0, 0, {0, 0}, {99, 49}, 1, 150, 5, {}},
        {"below", 1.0f / 49, 0, 0, 0, {0, 0}, {99, 49}, 1, 10, 51, {}},
        // Upside down: the first row at the top.
        {"upside down",
         -1.0f / 49,
         1,
         100,
         50,
         {0, 0},
         {99, 49},
         1,
         10,
         5,
         {{510, {10, 5}, {9.9f, 4.9f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImgScene sc;
        sc.set_matrix(1.0f / 99, c.sy, -1, c.ty);
        sc.state()->pick_pixel[0] = c.px;
        sc.state()->pick_pixel[1] = c.py;
        ImgRecord r({0, 0, 99, 49});
        r.g.dims[0] = c.nx;
        r.g.dims[1] = c.ny;
        r.g.has_minmax = c.has_minmax;
        for (int k = 0; k < 2; ++k) {
            r.g.vert_min[k] = c.lo[k];
            r.g.vert_max[k] = c.hi[k];
        }
        EXPECT_EQ(GDpick_image(&r.g, sc.state()), 1);
        img_expect(sc.picks(), c.want);
        for (const GDpick_data& d : sc.picks()) {
            EXPECT_EQ(d.pixel[0], c.px);
            EXPECT_EQ(d.pixel[1], c.py);
        }
    }
}

TEST(CvPrimsImage, InterpolatingModesPickAPixelFurther) {
    for (int interp : {0, 5, 6, 7}) {
        SCOPED_TRACE(interp);
        ImgScene sc;
        sc.state()->interp_type = interp;
        sc.state()->pick_pixel[0] = 101;
        sc.state()->pick_pixel[1] = 5;
        ImgRecord r({0, 0, 99, 49});
        GDpick_image(&r.g, sc.state());
        EXPECT_EQ(sc.picks().size(), interp == 0 ? 0u : 1u);
        // The record's own corners stay as they were.
        EXPECT_EQ(r.corners, (std::vector<float>{0, 0, 99, 49}));
    }
}

TEST(CvPrimsImage, PickOfATurnedImage) {
    // A quarter turn on a square window of 200 pixels: object x runs down the screen from
    // pixel row 100, object y to the right from column 100, one unit a pixel.
    struct Case {
        const char* name;
        float ymax;
        int px, py;
        std::vector<ImgPick> want;
    };
    const Case cases[] = {
        // Object (9.9, 89.1).
        {"square", 99, 190, 110, {{8910, {10, 89}, {9.9f, 89.1f}}}},
        {"outside the square", 99, 5, 5, {}},
        // A 100 x 50 image covers columns 100..149 only; (140, 180) is object (79.2, 39.6),
        // read off the turned image's corners on whole pixels as (79.2, 40).
        {"oblong", 49, 140, 180, {{4079, {79, 40}, {79.2f, 40}}}},
        {"beside the oblong", 49, 180, 180, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImgScene sc;
        sc.state()->width = 200;
        sc.state()->height = 200;
        sc.set_matrix(1.0f / 99, 1.0f / 99, 0, 0, 90);
        ImgRecord r({0, 0, 99, c.ymax});
        r.g.has_minmax = 1;
        r.g.vert_max[0] = 99;
        r.g.vert_max[1] = c.ymax;
        r.g.dims[0] = 100;
        r.g.dims[1] = static_cast<int64_t>(c.ymax) + 1;
        sc.state()->pick_pixel[0] = c.px;
        sc.state()->pick_pixel[1] = c.py;
        EXPECT_EQ(GDpick_image(&r.g, sc.state()), 1);
        img_expect(sc.picks(), c.want);
    }
}

}  // namespace
