// Which side of a surface the software renderer lights: a flat sheet drawn square to the view,
// its normals towards the viewer or away, under each backface cull, opaque and half
// transparent, flat and smooth. A face is lit from the side it is seen from where that side is
// shown on purpose (the back faces that culling the front faces leaves, and the back faces of
// a transparent surface seen through it), as the OpenGL renderer lights them; an opaque sheet
// seen from behind without culling keeps its one-sided light.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/render/sw/sw_scene_util.h"

namespace sw_sides_test {

using sw_scene::Image;
using sw_scene::Rgb;

constexpr int kSide = 48;

// A 3 x 3 sheet of side 4 at z = 0, lit orange, seen straight on; `away` lays its cells out so
// that its normals point away from the viewer.
std::string sheet_scene(int mode, int cull, double transparency, bool away) {
    std::string coords;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double x = away ? 2 - 2 * i : -2 + 2 * i, y = -2 + 2 * j;
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      ",0";
        }
    return "Field_Struct pane { ndim = 2; dims = {3, 3}; nspace = 3; coordinates { values = {" +
           coords + "}; }; ncell_sets = 1; };\n" +
           "GDM.DefaultModes m { mode = {0, 0, " + std::to_string(mode) + ", 0, 0}; };\n" +
           "GDM.DefaultProps p { color = {1, 0.6, 0.2}; cull = " + std::to_string(cull) +
           "; transparency = " + std::to_string(1.0 - transparency) + "; };\n" +
           "GDM.DefaultObject o { input => <-.pane; modes => <-.m; props => <-.p; };\n"
           "GDM.DefaultCamera cam { objects => {<-.o}; };\n";
}

class SwSides : public sw_scene::SwSceneTest {
  protected:
    // The colour at the centre of the sheet.
    Rgb centre(int mode, int cull, double transparency, bool away) {
        const Image im = render(sheet_scene(mode, cull, transparency, away), kSide, kSide,
                                "cameras => {<-.cam}; back_col = {0, 0, 0};");
        if (im.empty()) {
            ADD_FAILURE() << "no picture";
            return {-1, -1, -1};
        }
        const Rgb c = im.rgb(kSide / 2, kSide / 2);
        kt_test::destroyInstances();
        return c;
    }
};

bool close(const Rgb& a, const Rgb& b) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > 2) return false;
    return true;
}

TEST_F(SwSides, AFaceShownOnPurposeIsLitFromTheSideItIsSeenFrom) {
    enum Expect { kLitAsFront, kBackground, kUnlitSide };
    struct Case {
        const char* what;
        int cull;
        double transparency;
        bool away;
        Expect expect;
    };
    const Case cases[] = {
        {"culling the front faces leaves the back face, lit from the viewer's side", 2, 0.0,
         true, kLitAsFront},
        {"culling the front faces removes a face turned to the viewer", 2, 0.0, false,
         kBackground},
        {"culling the back faces removes the back face", 1, 0.0, true, kBackground},
        {"a transparent back face seen through", 0, 0.5, true, kLitAsFront},
        {"a transparent back face with the normals flipped", 3, 0.5, false, kLitAsFront},
        {"a transparent front face with the normals flipped", 3, 0.5, true, kLitAsFront},
        {"a transparent back face left by culling the front faces", 2, 0.5, true, kLitAsFront},
        {"an opaque back face drawn without culling keeps its one-sided light", 0, 0.0, true,
         kUnlitSide},
    };
    for (const int mode : {3, 4}) {
        const Rgb opaque_front = centre(mode, 0, 0.0, false);
        const Rgb glass_front = centre(mode, 0, 0.5, false);
        // The lit front is bright: the light falls on it square.
        EXPECT_GT(opaque_front[0], 200) << "surface mode " << mode;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", surface mode " + std::to_string(mode));
            const Rgb got = centre(mode, c.cull, c.transparency, c.away);
            const Rgb& front = c.transparency > 0 ? glass_front : opaque_front;
            switch (c.expect) {
            case kLitAsFront:
                EXPECT_TRUE(close(got, front)) << got[0] << " " << got[1] << " " << got[2]
                                               << ", lit front " << front[0] << " " << front[1]
                                               << " " << front[2];
                break;
            case kBackground: EXPECT_EQ(got, (Rgb{0, 0, 0})); break;
            case kUnlitSide: EXPECT_LT(got[0], front[0] / 2); break;
            }
        }
    }
}

}  // namespace sw_sides_test
