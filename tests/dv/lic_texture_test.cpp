// The line-integral-convolution module on small vector fields: the noise, the walk from pixel
// edge to pixel edge, the kernel weights, the image's special pixels, its independence of the
// thread count, and the inputs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dv/lic_texture.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// A W x H grid of veclen-vectors, rows with x fastest.
struct LicField {
    // Node (i, j) has its components at v[veclen * (j * W + i)] onwards, so v must hold W * H *
    // veclen floats; module() passes v.size() on as the data length.
    int64_t W = 0, H = 0;
    int veclen = 2;
    std::vector<float> v;
};

// Rotation about the centre of the grid (a vortex), with the centre node still when the size
// is odd.
LicField lic_vortex(int64_t W, int64_t H, int veclen = 2) {
    LicField f{W, H, veclen, {}};
    // The centre lies on a node only when the size is odd: 11 nodes give cx = 5, 12 nodes give cx
    // = 5.5, and then no node has a zero vector.
    const double cx = 0.5 * static_cast<double>(W - 1), cy = 0.5 * static_cast<double>(H - 1);
    for (int64_t j = 0; j < H; ++j)
        for (int64_t i = 0; i < W; ++i) {
            // The vector at (i, j) is (-(j - cy), i - cx), so its length is the distance from the
            // centre. On a 12 x 12 grid node (0, 0) gets (5.5, -5.5).
            f.v.push_back(static_cast<float>(-(static_cast<double>(j) - cy)));
            f.v.push_back(static_cast<float>(static_cast<double>(i) - cx));
            // Components after the second get a constant that does not belong to the rotation, so
            // a vector of three still describes the same vortex in its first two.
            for (int e = 2; e < veclen; ++e) f.v.push_back(7.0f);
        }
    return f;
}

// Each test builds a field and a module with module(), calls lic_texture_func on the result
// itself, and reads the image back with pixels(). Everything hangs below OMinst_obj under the
// fixed names "in" and "lic", so a test that builds a second module first resets the object
// manager and loads the definitions again.
class LicTextureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
    }
    void TearDown() override {
        // The failure hook and the thread count are set through free functions and outlast the
        // fixture object. Putting both to 0 here keeps one test's settings out of the next, also
        // when an ASSERT has left the test early.
        ARRtest_fail_nth(0);
        kt::set_thread_count(0);
        OMtest_reset();
    }

    // The module on the field, with the members set by `members` (V statements).
    OMobj_id module(const LicField& f, const std::string& members = "", int type = DTYPE_FLOAT) {
        // The name has to be "in", because the module text below connects in_fld to <-.in, its
        // neighbour under OMinst_obj. The checks are EXPECT and not ASSERT since ASSERT can only
        // be used in functions returning void.
        OMobj_id in = FLDcreate(OMinst_obj, "Field_Unif", "in");
        EXPECT_EQ(FLDset_ndim(in, 2), 1);
        const int64_t dims[2] = {f.W, f.H};
        EXPECT_EQ(FLDset_dims(in, dims), 1);
        EXPECT_EQ(FLDset_nspace(in, 2), 1);
        // A uniform grid is given by two corners, lowest first, so four floats suffice for two
        // dimensions. With nodes one unit apart the far corner is (W - 1, H - 1). The array is a
        // local, hence the copy mode in the call.
        float pts[4] = {0, 0, static_cast<float>(f.W - 1), static_cast<float>(f.H - 1)};
        EXPECT_EQ(FLDset_points(in, pts, 4, OM_SET_ARRAY_COPY), 1);
        EXPECT_EQ(FLDset_node_data_ncomp(in, 1), 1);
        EXPECT_EQ(FLDset_node_data_veclen(in, 0, f.veclen), 1);
        if (type == DTYPE_FLOAT) {
            EXPECT_EQ(FLDset_node_data(in, 0, const_cast<float*>(f.v.data()), DTYPE_FLOAT,
                                       static_cast<int64_t>(f.v.size()), OM_SET_ARRAY_COPY),
                      1);
        } else {
            // Every type other than DTYPE_FLOAT is stored as 64-bit integers. The conversion cuts
            // fractions off, 1.5 becoming 1, which does no harm where the type alone is under
            // test.
            std::vector<int64_t> l(f.v.begin(), f.v.end());
            EXPECT_EQ(FLDset_node_data(in, 0, l.data(), DTYPE_LONG, static_cast<int64_t>(l.size()),
                                       OM_SET_ARRAY_COPY),
                      1);
        }
        // The caller's members come after the connection inside the same braces, so each must be a
        // complete V statement ending in a semicolon.
        const std::string text = "Keltrova.KTlic_texture lic { in_fld => <-.in; " + members + " };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        return OMfind_str_subobj(OMinst_obj, "lic", 0);
    }

    // The pixels of "out_fld" (4 bytes each), empty when it has none.
    static std::vector<unsigned char> pixels(OMobj_id m) {
        const OMobj_id out = OMfind_str_subobj(m, "out_fld", 0);
        unsigned char* p = nullptr;
        int type = DTYPE_BYTE;
        int64_t size = 0;
        std::vector<unsigned char> r;
        // A failed read and a null array both leave r empty. Tests of refused input rely on that,
        // and tests of good input check the size before they compare images.
        if (FLDget_node_data(out, 0, &type, &p, &size, OM_GET_ARRAY_RD) == 1 && p)
            r.assign(p, p + size);
        ARRfree_f(p);
        return r;
    }
    static std::vector<int> pixel(const std::vector<unsigned char>& img, int64_t W, int64_t i,
                                  int64_t j) {
        // Rows run with x fastest and four bytes to a pixel: in an image 12 wide, pixel (5, 5)
        // starts at byte 4 * (5 * 12 + 5) = 260. Neither i nor j is checked against the image.
        const size_t k = static_cast<size_t>(4 * (j * W + i));
        // The bytes are widened to int so that they compare with lists of plain numbers and a
        // failure prints numbers, not characters.
        return {img[k], img[k + 1], img[k + 2], img[k + 3]};
    }
};

TEST_F(LicTextureTest, NoiseDependsOnTheRateAndNothingElse) {
    std::vector<unsigned char> a(4096), b(4096), none(4096), all(4096);
    KTlic_noise(4096, 0.5, a.data());
    KTlic_noise(4096, 0.5, b.data());
    KTlic_noise(4096, 0.0, none.data());
    KTlic_noise(4096, 1.0, all.data());
    EXPECT_EQ(a, b);
    int black = 0;
    // The three rates are compared position by position, which works because the draws are the
    // same for each rate and only the threshold moves. A pixel black at rate 0 must therefore be
    // black at 0.5 too, and at rate 1 all are black.
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_TRUE(a[k] == 0 || a[k] == 255);
        black += a[k] == 0;
        EXPECT_EQ(all[k], 0);
        // Rate 0 blackens only draws of exactly 0.
        if (none[k] == 0) {
            EXPECT_EQ(a[k], 0);
        }
    }
    // The tolerance accepts 1844 to 2252 black pixels out of 4096. For independent draws the share
    // has a standard deviation of about 0.008, so 0.05 is more than six of them.
    EXPECT_NEAR(black / 4096.0, 0.5, 0.05);
}

TEST_F(LicTextureTest, AStepEndsOnTheNearestEdgeOfThePixel) {
    struct Case {
        const char* what;
        // The position is in pixel units, so 0.5, 0.5 is the centre of pixel (0, 0), and vx, vy is
        // the direction there; its length does not matter to the expected step.
        double x, y, vx, vy;
        // The edge crossed to get here: 1 for a move towards -y, 2 for +y, 3 for +x, 4 for -x, and
        // 0 at the start of a walk. A returned side of 0 with no displacement means that the walk
        // stops.
        int side;
        double want_dx, want_dy;
        int want_side;
    };
    // For the steep case (1, 2) the vertical edge is 0.5 / 1 = 0.5 away in time and the horizontal
    // one 0.5 / 2 = 0.25, so the step is (0.25, 0.5) through side 2. A coordinate of exactly 1.0
    // already belongs to pixel 1, so moves in a negative direction go 0.0001 further to leave the
    // pixel, which is why later positions read 0.9999.
    const Case cases[] = {
        {"right from the centre", 0.5, 0.5, 1, 0, 0, 0.5, 0, 3},
        {"left from the centre, pushed past the edge", 0.5, 0.5, -1, 0, 0, -0.5001, 0, 4},
        {"up and a little right", 0.5, 0.5, 0.1, 1, 0, 0.05, 0.5, 2},
        {"down and a little right, pushed past the edge", 0.5, 0.5, 0.1, -1, 0, 0.05, -0.5001, 1},
        {"steep: the horizontal edge is nearer", 0.5, 0.5, 1, 2, 0, 0.25, 0.5, 2},
        {"flat: the vertical edge is nearer", 0.5, 0.5, 2, 1, 0, 0.5, 0.25, 3},
        {"on the left edge after moving right", 1.0, 0.5, 1, 0.2, 3, 1.0, 0.2, 3},
        {"a diagonal tie takes the vertical edge", 0.5, 0.5, 1, 1, 0, 0.5, 0.5, 3},
        {"straight up ties with the lower-left edge, which wins", 0.5, 0.5, 0, 1, 0, -0.5001, 0, 4},
        {"no turning back across the edge just crossed (+x)", 1.0, 0.5, -1, 0, 3, 0, 0, 0},
        {"no turning back (-y)", 0.5, 0.9999, 0, 1, 1, 0, 0, 0},
        {"no turning back (+y)", 0.5, 1.0, 0, -1, 2, 0, 0, 0},
        {"no turning back (-x)", 0.9999, 0.5, 1, 0, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KTlicStep s = lic_cell_step(c.x, c.y, c.vx, c.vy, c.side);
        EXPECT_EQ(s.side, c.want_side);
        // The tolerance is far below the 0.0001 push, so a step that stops exactly on the edge
        // where the push is expected fails.
        EXPECT_NEAR(s.dx, c.want_dx, 1e-12);
        EXPECT_NEAR(s.dy, c.want_dy, 1e-12);
    }
}

// The kernel weight against the integral summed in small steps, also where a closed form has a
// zero denominator.
TEST_F(LicTextureTest, KernelWeightsAreTheKernelsIntegral) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* what;
        // The interval is a to b, c is the rate of the wide bell, d the rate of the ripple and e
        // the ripple's phase. With c = pi / 9.5 the bell 1 + cos(c * s) falls to zero at s = 9.5
        // and -9.5, and d is the cycle number times c.
        double a, b, c, d, e;
    };
    // Integrating the product of the two cosines divides by d, c - d and c + d. Cycle 0 makes the
    // first of these zero, cycle 1 the second and cycle -1 the third, and the first two cases keep
    // clear of all three.
    const Case cases[] = {
        {"a ripple kernel", -0.5, 0.5, pi / 9.5, 3 * pi / 9.5, 1.2},
        {"far out on the kernel", 6.5, 7.5, pi / 9.5, 4 * pi / 9.5, 0.0},
        {"no ripple (cycle 0)", 0.5, 1.5, pi / 9.5, 0.0, 2.5},
        {"one ripple (cycle 1)", -3.5, -2.5, pi / 9.5, pi / 9.5, 0.7},
        {"one ripple backwards (cycle -1)", 1.5, 2.5, pi / 9.5, -pi / 9.5, 0.7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        double sum = 0;
        const int n = 20000;
        // This is the midpoint rule. Each interval is one unit long, so h is 0.00005 and the error
        // of the sum is around 1e-10, far below the 1e-6 allowed for the float result.
        const double h = (k.b - k.a) / n;
        for (int i = 0; i < n; ++i) {
            const double s = k.a + (i + 0.5) * h;
            sum += 0.25 * (1 + std::cos(k.c * s)) * (1 + std::cos(k.d * s + k.e)) * h;
        }
        const float w = lic_kernel_integral(k.a, k.b, k.c, k.d, k.e);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_NEAR(w, sum, 1e-6);
    }
}

TEST_F(LicTextureTest, TheImageIsTheSameOnEveryThreadCount) {
    const LicField f = lic_vortex(16, 16);
    const std::string settings[] = {
        "rate = 0.5;",
        "rate = 0.4; filvecflag = 1; colvecflag = 1;",
        "rate = 0.5; animflag = 1; cycle = 3; phase = 2;",
    };
    for (const std::string& s : settings) {
        SCOPED_TRACE(s);
        std::vector<unsigned char> first;
        // One thread comes first, so its image is the reference for the others. The counts include
        // 3, which does not divide the 16 rows evenly.
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            OMtest_reset();
            ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
            kt::set_thread_count(threads);
            const OMobj_id m = module(f, s);
            ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
            const std::vector<unsigned char> img = pixels(m);
            // Without this size check a run that gave no image would leave first empty, and later
            // empty images would be taken as new references without a comparison.
            ASSERT_EQ(img.size(), 4u * 16 * 16);
            if (first.empty())
                first = img;
            else
                EXPECT_EQ(img, first);
        }
    }
}

TEST_F(LicTextureTest, TheOutputIsAByteColourImageOfTheGridsSize) {
    const LicField f = lic_vortex(12, 7);
    const OMobj_id m = module(f);
    ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
    const OMobj_id out = OMfind_str_subobj(m, "out_fld", 0);
    int ndim = 0, nspace = 0, veclen = 0, id = 0;
    int64_t* dims = nullptr;
    ASSERT_EQ(FLDget_dims(out, &dims, &ndim), 1);
    EXPECT_EQ(ndim, 2);
    EXPECT_EQ(dims[0], 12);
    EXPECT_EQ(dims[1], 7);
    ARRfree_f(dims);
    EXPECT_EQ(FLDget_nspace(out, &nspace), 1);
    EXPECT_EQ(nspace, 2);
    float* pts = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_points(out, &pts, &n, OM_GET_ARRAY_RD), 1);
    // n counts floats, not points: two corners of two coordinates each. It has to be an ASSERT
    // because the next line reads four values.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::vector<float>(pts, pts + 4), (std::vector<float>{0, 0, 11, 6}));
    ARRfree_f(pts);
    EXPECT_EQ(FLDget_node_data_veclen(out, 0, &veclen), 1);
    EXPECT_EQ(veclen, 4);
    EXPECT_EQ(FLDget_node_data_id(out, 0, &id), 1);
    EXPECT_EQ(id, 669);
    int type = -1;
    EXPECT_EQ(FLDget_node_data_type(out, 0, &type), 1);
    EXPECT_EQ(type, DTYPE_BYTE) << "colours above 127 must not turn negative";
    const std::vector<unsigned char> img = pixels(m);
    ASSERT_EQ(img.size(), 4u * 12 * 7);
    // The first byte of each pixel is 0 and the three colour bytes follow it, the order that the
    // expected pixels of the other tests use as well.
    for (size_t k = 0; k < img.size(); k += 4) EXPECT_EQ(img[k], 0);
}

TEST_F(LicTextureTest, SpecialPixels) {
    // The vortex of odd size stands still at its centre (5, 5); that of even size turns slowest
    // about (5.5, 5.5) and fastest at its corners.
    const LicField odd = lic_vortex(11, 11), even = lic_vortex(12, 12);
    struct Case {
        const char* what;
        const LicField* field;
        std::string members;
        int64_t i, j;
        std::vector<int> want;
    };
    // Rates 0 and 1 make the noise uniform, so averaging along a line cannot change it and the
    // tint can be read off exactly. On the even grid (5, 5) has the shortest vector, (0.5, -0.5),
    // and (0, 0) one of the longest. The tint halves the other two colours, 255 / 2 giving 127.
    // The still pixel gets 50 whatever its noise.
    const Case cases[] = {
        {"a still pixel amid the flow is grey", &odd, "rate = 0.5;", 5, 5, {0, 50, 50, 50}},
        {"rate 0: white wherever the flow moves", &odd, "rate = 0;", 2, 7, {0, 255, 255, 255}},
        {"rate 1: black wherever the flow moves", &odd, "rate = 1;", 9, 1, {0, 0, 0, 0}},
        {"the weakest vector tinted blue",
         &even,
         "rate = 0; colvecflag = 1;",
         5,
         5,
         {0, 127, 127, 255}},
        {"the strongest vector tinted red",
         &even,
         "rate = 0; colvecflag = 1;",
         0,
         0,
         {0, 255, 127, 127}},
        {"the animated kernel ignores the tint",
         &even,
         "rate = 0; colvecflag = 1; animflag = 1;",
         0,
         0,
         {0, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
        const OMobj_id m = module(*c.field, c.members);
        ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
        EXPECT_EQ(pixel(pixels(m), c.field->W, c.i, c.j), c.want);
    }
}

TEST_F(LicTextureTest, LineOneAveragesEachPixelsOwnNoise) {
    // The width is even, so i - 4.5 is never zero and no node stands still; a still node would
    // come out as 50 and not as its noise. The third component also shows that longer vectors are
    // accepted.
    const LicField f = lic_vortex(10, 9, 3);
    const OMobj_id m = module(f, "rate = 0.5; line = 1;");
    ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
    std::vector<unsigned char> noise(90);
    // The expected image is worked out from the noise function itself, with the same count and
    // rate as the module uses for 10 x 9 pixels. This relies on equal arguments giving equal
    // noise.
    KTlic_noise(90, 0.5, noise.data());
    const std::vector<unsigned char> img = pixels(m);
    ASSERT_EQ(img.size(), 4u * 90);
    for (int64_t p = 0; p < 90; ++p) {
        const int z = noise[static_cast<size_t>(p)];
        // Pixel number p stands at column p % 10 and row p / 10, so number 47 is (7, 4).
        EXPECT_EQ(pixel(img, 10, p % 10, p / 10), (std::vector<int>{0, z, z, z})) << p;
    }
}

// Steps of five make whole ripple periods, so an animation loops: a phase far along is the
// phase 0 image again.
TEST_F(LicTextureTest, AnAnimationLoopsAfterWholePeriods) {
    const LicField f = lic_vortex(24, 24);
    std::vector<unsigned char> at_zero;
    // Phase 0 has to run first, since it supplies the image that the other is held against. 500000
    // is a multiple of five, and the bytes must match exactly, so rounding at a large phase may
    // not show in the image.
    for (int phase : {0, 500000}) {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
        const OMobj_id m = module(f, "rate = 0.5; animflag = 1; cycle = 4; line = 12; phase = " +
                                         std::to_string(phase) + ";");
        ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
        if (phase == 0)
            at_zero = pixels(m);
        else
            EXPECT_EQ(pixels(m), at_zero);
    }
    // Two empty images would also have compared equal, so the loop alone does not show that an
    // image was made.
    ASSERT_FALSE(at_zero.empty());
}

TEST_F(LicTextureTest, UnusableInputIsRefusedInOneLine) {
    struct Case {
        const char* what;
        LicField field;
        std::string members;
        int type;
        const char* says;
    };
    LicField flat = lic_vortex(4, 4);
    flat.veclen = 1;
    // The 4 x 4 vortex holds 32 floats. With one component to a node only 16 belong to the grid,
    // and the data length passed to the field must agree with that.
    flat.v.resize(16);
    // Each text to look for names the offending value, so a message about another member would not
    // match. The vectors have components 0 and 1, which makes comp_y = 2 the first index past the
    // end.
    const Case cases[] = {
        {"vectors of one component", flat, "", DTYPE_FLOAT, "at least 2"},
        {"comp_y beyond the vector", lic_vortex(4, 4), "comp_y = 2;", DTYPE_FLOAT, "comp_y 2"},
        {"a negative comp_x", lic_vortex(4, 4), "comp_x = -1;", DTYPE_FLOAT, "comp_x -1"},
        {"64-bit vectors", lic_vortex(4, 4), "", DTYPE_LONG, "data type 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
        const OMobj_id m = module(c.field, c.members, c.type);
        // The capture starts after the module is built, so the count below covers what
        // lic_texture_func reports and nothing from the set-up.
        kt_test::Capture cap;
        EXPECT_EQ(lic_texture_func(m, 0, 0), 0);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.says), std::string::npos) << cap.text();
        EXPECT_TRUE(pixels(m).empty());
    }
}

// A kernel longer than the image's pixels (or shorter than one sample) is bounded by them, said
// in one line, and the image is the one of the bound: no length makes it never end or take the
// memory.
TEST_F(LicTextureTest, TheKernelIsBoundedByTheImage) {
    struct Case {
        const char* what;
        std::string members;
        std::string bounded;  // the same module with the line it is bounded to
        const char* says;
    };
    const Case cases[] = {
        {"the longest line", "rate = 0.5; line = 2147483647;", "rate = 0.5; line = 240;",
         "lic: line 2147483647 is more samples than the image's 240 pixels: 240 are taken"},
        {"a long animated kernel", "rate = 0.5; animflag = 1; cycle = 4; line = 300000000;",
         "rate = 0.5; animflag = 1; cycle = 4; line = 240;",
         "lic: line 300000000 is more samples than the image's 240 pixels: 240 are taken"},
        {"a long kernel growing with the vectors", "rate = 0.5; filvecflag = 1; line = 100000;",
         "rate = 0.5; filvecflag = 1; line = 240;",
         "lic: line 100000 is more samples than the image's 240 pixels: 240 are taken"},
        {"no line", "rate = 0.5; line = 0;", "rate = 0.5; line = 1;",
         "lic: line 0 is below 1: 1 is taken"},
        {"a negative line", "rate = 0.5; norm = 1; line = -7;", "rate = 0.5; norm = 1; line = 1;",
         "lic: line -7 is below 1: 1 is taken"},
    };
    // The image has 16 * 15 = 240 pixels, the bound named in the cases. The even width again
    // leaves no still node.
    const LicField f = lic_vortex(16, 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
        // The module with the bounded line runs first and gives the wanted image. It runs before
        // the capture exists, so its messages do not enter the count of one that the second run
        // must meet.
        OMobj_id m = module(f, c.bounded);
        ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
        const std::vector<unsigned char> want = pixels(m);
        ASSERT_EQ(want.size(), 4u * 240);

        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
        m = module(f, c.members);
        kt_test::Capture cap;
        ASSERT_EQ(lic_texture_func(m, 0, 0), 1);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.says), std::string::npos) << cap.text();
        EXPECT_EQ(pixels(m), want);
    }
}

// Whichever allocation fails, the module gives up at once, saying so without repeating
// itself, or succeeds.
TEST_F(LicTextureTest, ExhaustedMemoryIsReportedOnceAndFails) {
    const LicField f = lic_vortex(8, 8);
    int failures = 0;
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
        const OMobj_id m = module(f, "rate = 0.5;");
        kt_test::Capture cap;
        // The failure is armed only once the field and the module exist, so that it strikes inside
        // the call, and disarmed straight after it so that building the next round's objects is
        // not hit.
        ARRtest_fail_nth(nth);
        const int r = lic_texture_func(m, 0, 0);
        ARRtest_fail_nth(0);
        // When nth lies beyond the allocations that the call makes, nothing fails and the call
        // succeeds. Such a run must be silent.
        if (r == 1) {
            EXPECT_EQ(cap.count(), 0u) << cap.text();
            continue;
        }
        ++failures;
        EXPECT_GE(cap.count(), 1u);
        std::vector<std::string> lines = kt_test::report_lines(cap.records());
        // Sorting brings equal lines together, so adjacent_find returns the end exactly when no
        // line was reported twice.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << cap.text();
    }
    // If the hook never struck, each round would succeed and the loop would prove nothing; at
    // least one round has to fail.
    EXPECT_GT(failures, 0);
}

}  // namespace
