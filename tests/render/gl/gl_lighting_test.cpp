// The fixed-function lighting worked out here against OpenGL's own: points with varied
// normals and colours are lit by GL under a few lights, materials and transforms, each point on
// a pixel of its own, and every pixel is set beside the colour the equation gives for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/render/gl/gl_lighting.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

// Holds OGLlight_model_read and OGLlight_vertex to what GL draws, to within one level in 255 per
// channel. A table of light cases supplies GL state; for each, the test places the lights, turns
// and scales the model, reads the light model back from GL, then draws kSide x kSide points and
// lights the same points itself. The arrays share one index, so point p is also pixel p of the
// readback. A second test checks which GL states the reader declines.
constexpr int kSide = 16;

struct LightCase {
    const char* what;
    // Has to run while the model-view matrix is identity: GL transforms a light's position and
    // spot direction by the matrix current at the glLight call.
    void (*setup)();
    float angle, axis[3], scale[3];  // the model-view turn (degrees) and scale
};

void lt_material(float r, float g, float b, float shine) {
    const float spec[4] = {r, g, b, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spec);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shine);
}

const LightCase kLightCases[] = {
    {"a head light and the vertex colours as ambient and diffuse",
     [] {
         const float dir[4] = {0.3f, 0.2f, 1, 0}, amb[4] = {0.2f, 0.2f, 0.2f, 1};
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
         glLightfv(GL_LIGHT0, GL_POSITION, dir);
         glEnable(GL_LIGHT0);
         lt_material(0.6f, 0.6f, 0.6f, 20);
         glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
         glEnable(GL_COLOR_MATERIAL);
     },
     0, {0, 0, 1}, {1, 1, 1}},
    {"a near light fading with distance, seen from close by",
     [] {
         // The last component, 1, makes this a positional light, so attenuation applies: at
         // distance 2 the factor is 1 / (0.8 + 0.2 + 0.2), about 0.83.
         const float pos[4] = {0.5f, -0.4f, -3, 1}, dif[4] = {1, 0.9f, 0.7f, 1};
         glLightfv(GL_LIGHT0, GL_POSITION, pos);
         glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
         glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.8f);
         glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.1f);
         glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.05f);
         glEnable(GL_LIGHT0);
         // The direction to the viewer is now taken from each point to the eye instead of being
         // the constant (0, 0, 1), which shifts the highlights.
         glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
         lt_material(0.9f, 0.8f, 0.3f, 7);
         // Chosen before the enable below, because enabling copies the current colour at once into
         // whichever material colours are tracked; the default would overwrite ambient too.
         glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
         glEnable(GL_COLOR_MATERIAL);
     },
     35, {1, 1, 0}, {1, 1, 1}},
    {"a spot and a second light over a fixed material that glows",
     [] {
         const float pos[4] = {0, 0, 2, 1}, spot[3] = {0, 0, -1};
         const float dir[4] = {-1, 0.5f, 0.4f, 0}, dif2[4] = {0.3f, 0.5f, 0.9f, 1};
         glLightfv(GL_LIGHT0, GL_POSITION, pos);
         glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot);
         // At z = -4 the cone's radius is 6 tan 12°, about 1.28, and the corner pixels lie 1.33
         // off the axis, so a corner point near that depth gets no spot light while the rest of
         // the grid does.
         glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 12);
         glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 5);
         glEnable(GL_LIGHT0);
         glLightfv(GL_LIGHT3, GL_POSITION, dir);
         // Lights other than GL_LIGHT0 start with black diffuse, so without this the second light
         // would add nothing.
         glLightfv(GL_LIGHT3, GL_DIFFUSE, dif2);
         glEnable(GL_LIGHT3);
         const float dif[4] = {0.7f, 0.4f, 0.2f, 0.6f}, emit[4] = {0.05f, 0.1f, 0, 1};
         glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, dif);
         glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emit);
         lt_material(1, 1, 1, 60);
         glDisable(GL_COLOR_MATERIAL);
     },
     -20, {0, 1, 0}, {1, 1, 1}},
    {"a stretched model whose normals are made unit again",
     [] {
         const float dir[4] = {0.2f, 0.7f, 0.6f, 0};
         glLightfv(GL_LIGHT0, GL_POSITION, dir);
         glEnable(GL_LIGHT0);
         lt_material(0.5f, 0.5f, 0.5f, 30);
         glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
         glEnable(GL_COLOR_MATERIAL);
         // The uneven scale changes the length of transformed normals by direction, which no
         // single factor can undo.
         glEnable(GL_NORMALIZE);
     },
     50, {1, 0.3f, 0.2f}, {2, 0.5f, 1.5f}},
    {"an evenly scaled model with its normals rescaled",
     [] {
         const float dir[4] = {0.1f, -0.2f, 1, 0};
         glLightfv(GL_LIGHT0, GL_POSITION, dir);
         glEnable(GL_LIGHT0);
         lt_material(0.4f, 0.4f, 0.4f, 10);
         glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
         glEnable(GL_COLOR_MATERIAL);
         // Undoes only the matrix's scale, so the normals keep the uneven lengths they were given.
         glEnable(GL_RESCALE_NORMAL);
     },
     10, {0, 0, 1}, {0.7f, 0.7f, 0.7f}},
};

// Numbers in 0..1 from a fixed seed.
struct LtRandom {
    uint32_t s = 12345;
    float next() {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and stay below 1; the first value is 342300 /
        // 16777216, about 0.0204.
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

TEST(GlLighting, LitHereAsGlLights) {
    KT_REQUIRE_GL();
    for (const LightCase& c : kLightCases) {
        SCOPED_TRACE(c.what);
        GlTestState t(kSide, kSide);
        ASSERT_TRUE(t.ok());
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_DITHER);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, 0.1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        c.setup();  // lights placed in eye coordinates
        glTranslatef(0, 0, -6);
        glRotatef(c.angle, c.axis[0], c.axis[1], c.axis[2]);
        glScalef(c.scale[0], c.scale[1], c.scale[2]);
        glEnable(GL_LIGHTING);

        // Read once lights, material and matrix are all set, since OGLlight_vertex is later handed
        // model coordinates and no matrix.
        OGLlight_model m;
        ASSERT_TRUE(OGLlight_model_read(&m));
        // Each pixel's centre in eye coordinates, at depths from -4 to -8, taken back into the
        // model: through the inverse of the turn and scale.
        float mv[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        LtRandom rnd;
        std::vector<float> xyz, normals, colours;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                // With this projection x and y do not depend on depth: i = 0 gives -0.9375, the
                // centre of the leftmost pixel.
                const float eye[3] = {-1 + (2 * i + 1) / float(kSide),
                                      -1 + (2 * j + 1) / float(kSide), -4 - 4 * rnd.next()};
                const float d[3] = {eye[0] - mv[12], eye[1] - mv[13], eye[2] - mv[14]};
                // Columns of the upper 3x3 are the turned axes times their scale.
                for (int k = 0; k < 3; ++k) {
                    const float* col = mv + 4 * k;
                    const float len2 = col[0] * col[0] + col[1] * col[1] + col[2] * col[2];
                    // Dividing by the squared length undoes the scale as well as the projection:
                    // for an axis scaled by 2, an offset of 2 along it gives 2 * 2 / 4 = 1.
                    xyz.push_back((col[0] * d[0] + col[1] * d[1] + col[2] * d[2]) / len2);
                }
                for (int k = 0; k < 3; ++k) normals.push_back(2 * rnd.next() - 1);
                normals.back() += 1.2f;  // most of them towards the viewer
                for (int k = 0; k < 4; ++k) colours.push_back(k == 3 ? 0.5f + 0.5f * rnd.next() : rnd.next());
            }
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glPointSize(1);
        glBegin(GL_POINTS);
        for (int p = 0; p < kSide * kSide; ++p) {
            // Colour and normal go before the vertex, which takes whatever values are current.
            glColor4fv(&colours[4 * p]);
            glNormal3fv(&normals[3 * p]);
            glVertex3fv(&xyz[3 * p]);
        }
        glEnd();
        std::vector<uint8_t> px(static_cast<size_t>(kSide * kSide * 4));
        // Rows come back bottom first, matching j, and 64-byte rows need no padding at the default
        // alignment.
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, px.data());

        int bright = 0;
        for (int p = 0; p < kSide * kSide; ++p) {
            float lit[4];
            OGLlight_vertex(m, &xyz[3 * p], 3, &normals[3 * p], &colours[4 * p], lit);
            for (int k = 0; k < 4; ++k) {
                // No clamping is done here, so lit must already lie in 0..1: a 1.2 would ask for
                // 306 where GL stores 255.
                const int want = static_cast<int>(std::lround(lit[k] * 255));
                const int got = px[static_cast<size_t>(4 * p + k)];
                const int d = std::abs(got - want);
                EXPECT_LE(d, 1) << "pixel " << p << " channel " << k << ": GL " << got
                                << ", here " << want;
            }
            bright += lit[0] + lit[1] + lit[2] > 0.3f;
        }
        // The case lights something: not a comparison of black with black.
        EXPECT_GT(bright, kSide * kSide / 4);
    }
}

// What is not evaluated here is left to GL: lighting off, both sides lit.
TEST(GlLighting, StatesNotEvaluatedHereAreLeftToGl) {
    KT_REQUIRE_GL();
    GlTestState t(4, 4);
    ASSERT_TRUE(t.ok());
    OGLlight_model m;
    glDisable(GL_LIGHTING);
    EXPECT_FALSE(OGLlight_model_read(&m));
    glEnable(GL_LIGHTING);
    // Shows that the refusals around it come from the state being changed, not from a reader that
    // declines everything.
    EXPECT_TRUE(OGLlight_model_read(&m));
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    EXPECT_FALSE(OGLlight_model_read(&m));
    // Put back first, so that the last refusal can come only from the separate specular colour.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    EXPECT_FALSE(OGLlight_model_read(&m));
}

}  // namespace
