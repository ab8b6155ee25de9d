// The render state: its defaults, the recorded setters and what a pop restores through the bound
// operations, transparency, modes, object matrices, textures, lights and the pick set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/gd/gd_cam_test_util.h"
#include "tests/support/test_support.h"

namespace {

using cam_test::StateView;

// StateView sets the state up, so these literals are the start values that later tests expect a
// pop to return to. Changing a default means changing it here and in those tests.
TEST(RenderState, InitialisationGivesTheDefaultsAndRecordsNothing) {
    StateView v;
    GDstate& s = v.state();
    EXPECT_EQ(std::vector<float>(s.color, s.color + 3), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(std::vector<float>(s.material, s.material + 4),
              (std::vector<float>{0.3f, 0.7f, 0.4f, 12.0f}));
    EXPECT_EQ(std::vector<int>(s.modes, s.modes + 5), (std::vector<int>{1, 1, 4, 1, 1}));
    EXPECT_EQ(std::vector<float>(s.highlight_colors, s.highlight_colors + 6),
              (std::vector<float>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(std::vector<float>(s.viewport, s.viewport + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(s.normals_mode, 2);
    EXPECT_EQ(s.transparent, 0);
    EXPECT_EQ(s.transparency, 0.0f);
    EXPECT_EQ(s.dir_pt_size, 0.5f);
    EXPECT_EQ(s.subdiv, 4);
    EXPECT_EQ(s.vox_interp, 1);
    EXPECT_EQ(s.fat_ray, 1);
    EXPECT_EQ(s.sfp_absorb, 0.2f);
    EXPECT_EQ(s.sfp_emit, 0.2f);
    EXPECT_EQ(s.camera_dim, 3);
    EXPECT_EQ(s.stereo_balance, 1.0f);
    EXPECT_TRUE(OMis_null_obj(s.cmap));
    EXPECT_EQ(s.texture, nullptr);
    EXPECT_STREQ(s.font, "");
    EXPECT_TRUE(MATmat_is_identity(s.view_matrix, 4));
    EXPECT_TRUE(MATmat_is_identity(s.texture_matrix, 4));
    // Initialisation is not undone by a pop, and recording is on again afterwards.
    EXPECT_EQ(v.view.stack->count, 0);
    EXPECT_EQ(v.view.stack->enabled, 1);
}

// Every int setter: a pop after a change brings the old value back through the bound operation.
TEST(RenderState, APopRestoresEveryIntSetting) {
    // Pairing each setter with a pointer to the member it writes lets one loop check them all; a
    // new int setter needs only a new row. The name is there for the failure message.
    struct Case {
        const char* name;
        int (*set)(GDrender_view*, int);
        int GDstate::*field;
    } cases[] = {
        {"draw_mode", GDstate_set_draw_mode, &GDstate::draw_mode},
        {"line_width", GDstate_set_line_width, &GDstate::line_width},
        {"line_style", GDstate_set_line_style, &GDstate::line_style},
        {"line_aa", GDstate_set_line_aa, &GDstate::line_aa},
        {"depth_cue", GDstate_set_depth_cue, &GDstate::depth_cue},
        {"mode_normals", GDstate_set_mode_normals, &GDstate::normals_mode},
        {"mode_outline", GDstate_set_mode_outline, &GDstate::outline_mode},
        {"subdiv", GDstate_set_subdiv, &GDstate::subdiv},
        {"backface_cull", GDstate_set_backface_cull, &GDstate::backface_cull},
        {"depth_sort", GDstate_set_depth_sort, &GDstate::depth_sort},
        {"jitter", GDstate_set_jitter, &GDstate::jitter},
        {"vox_interp", GDstate_set_vox_interp, &GDstate::vox_interp},
        {"ray_algo", GDstate_set_ray_algo, &GDstate::ray_algo},
        {"ray_norm", GDstate_set_ray_norm, &GDstate::ray_norm},
        {"blend_mode", GDstate_set_blend_mode, &GDstate::blend_mode},
        {"fat_ray", GDstate_set_fat_ray, &GDstate::fat_ray},
    };
    StateView v;
    for (const Case& c : cases) {
        // The start value is read, not assumed, because defaults differ. Adding 7 and 9 then gives
        // values that differ from it and from each other: subdiv goes 4, 11, 13.
        const int before = v.state().*c.field;
        GDstack_push(&v.view);
        ASSERT_EQ(c.set(&v.view, before + 7), 1) << c.name;
        EXPECT_EQ(v.state().*c.field, before + 7) << c.name;
        // The second change in the same level tests the order of the restores. Undone newest
        // first, subdiv goes 13, 11, 4; oldest first it would end at 11.
        c.set(&v.view, before + 9);
        GDstack_pop(&v.view);
        EXPECT_EQ(v.state().*c.field, before) << c.name;
        // The restores run through setters that normally record, so an entry recorded during the
        // pop would still be counted here.
        EXPECT_EQ(v.view.stack->count, 0) << c.name;
    }
}

// All the changes share one level, so a single pop has to bring back values of different sizes:
// single floats, arrays of three, four and six floats, and an object id.
TEST(RenderState, APopRestoresFloatAndArraySettings) {
    StateView v;
    GDstate& s = v.state();
    GDstack_push(&v.view);
    const float red[3] = {1, 0, 0}, spec[3] = {0.5f, 0.5f, 0.5f};
    const float material[4] = {1, 1, 1, 1}, highlights[6] = {0, 0, 0, 0, 0, 0};
    const float rect[4] = {0.25f, 0.25f, 0.5f, 0.5f};
    GDstate_set_color(&v.view, red);
    GDstate_set_specular_color(&v.view, spec);
    GDstate_set_material(&v.view, material);
    GDstate_set_highlight_colors(&v.view, highlights);
    GDstate_set_viewport(&v.view, rect, 3);
    GDstate_set_dir_pt_size(&v.view, 3.0f);
    GDstate_set_sfp_absorb(&v.view, 0.9f);
    GDstate_set_sfp_emit(&v.view, 0.8f);
    // No object with this id is created in the test. The id only has to differ from the null
    // object, so that both the change and its undoing show.
    OMobj_id some = {5, 0, 0};
    GDstate_set_cmap(&v.view, some);
    // Component 1 is checked because red and the default white both have 1 in component 0, which
    // would prove nothing.
    EXPECT_EQ(s.color[1], 0.0f);
    EXPECT_EQ(s.viewport[0], 0.25f);
    EXPECT_EQ(s.cmap, some);
    GDstack_pop(&v.view);
    EXPECT_EQ(std::vector<float>(s.color, s.color + 3), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(std::vector<float>(s.specular_color, s.specular_color + 3),
              (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(std::vector<float>(s.material, s.material + 4),
              (std::vector<float>{0.3f, 0.7f, 0.4f, 12.0f}));
    EXPECT_EQ(s.highlight_colors[0], 1.0f);
    EXPECT_EQ(std::vector<float>(s.viewport, s.viewport + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(s.dir_pt_size, 0.5f);
    EXPECT_EQ(s.sfp_absorb, 0.2f);
    EXPECT_EQ(s.sfp_emit, 0.2f);
    EXPECT_TRUE(OMis_null_obj(s.cmap));
}

// A renderer's own font setter: the pop calls it with the previous font text.
std::vector<std::string> g_fonts_seen;
// It passes the font on to GDstate_set_font so that the pop really changes the state. Null gets a
// text of its own because a std::string cannot be built from a null pointer.
int recording_font_setter(GDrender_view* view, const char* font) {
    g_fonts_seen.push_back(font ? font : "(null)");
    return GDstate_set_font(view, font);
}

TEST(RenderState, APopCallsTheBoundFontSetterWithThePreviousFont) {
    StateView v;
    // Only the operation bound in this view is replaced. The test calls GDstate_set_font directly,
    // which bypasses the recorder, so the list holds just the calls made by the pop.
    v.view.ops.state_set_font = recording_font_setter;
    GDstate_set_font(&v.view, "Courier");
    g_fonts_seen.clear();
    GDstack_push(&v.view);
    GDstate_set_font(&v.view, "Helvetica-Bold");
    EXPECT_STREQ(v.state().font, "Helvetica-Bold");
    // A null font is stored as empty text, so the field can always be read as a string.
    GDstate_set_font(&v.view, nullptr);
    EXPECT_STREQ(v.state().font, "");
    GDstack_pop(&v.view);
    // The fonts went Courier, Helvetica-Bold, empty. Each entry holds the font before its change,
    // so undoing the newest first passes Helvetica-Bold and then Courier.
    EXPECT_EQ(g_fonts_seen, (std::vector<std::string>{"Helvetica-Bold", "Courier"}));
    EXPECT_STREQ(v.state().font, "Courier");
    // A name longer than the record's room is cut, never written past it.
    const std::string long_name(300, 'x');
    GDstate_set_font(&v.view, long_name.c_str());
    // The last byte is kept for the terminator. The test name must have at least this many
    // characters, so a field grown beyond 301 bytes would need a longer one.
    EXPECT_EQ(std::strlen(v.state().font), sizeof v.state().font - 1);
}

TEST(RenderState, TransparencyIsTakenFromTheOpacity) {
    // Transparency is 1 minus opacity, held to at most 1: 0.97 gives 0.03, and -0.5 gives 1.5, cut
    // to 1. Nearly opaque values snap to fully opaque, so 0.99 gives 0 and not 0.01.
    struct Case {
        float opacity;
        float transparency;
        int transparent;
    } cases[] = {
        {0.99f, 0.0f, 0}, {0.97f, 0.03f, 1}, {-0.5f, 1.0f, 1}, {0.0f, 1.0f, 1}, {1.0f, 0.0f, 0},
        // The float nearest 0.98 lies above 0.98 and counts as opaque.
        {0.98f, 0.0f, 0},
    };
    StateView v;
    for (const auto& c : cases) {
        // A level for each case returns the state to opaque, so no case starts from the result of
        // the one before.
        GDstack_push(&v.view);
        GDstate_set_transparency(&v.view, c.opacity);
        // A tolerance is needed because 1 - 0.97f is not exactly the float 0.03f.
        EXPECT_NEAR(v.state().transparency, c.transparency, 1e-6) << c.opacity;
        EXPECT_EQ(v.state().transparent, c.transparent) << c.opacity;
        // The flag has to be 0 after every call, including those that leave the state opaque.
        EXPECT_EQ(v.state().attrs_applied, 0);
        GDstack_pop(&v.view);
        EXPECT_EQ(v.state().transparency, 0.0f) << c.opacity;
        EXPECT_EQ(v.state().transparent, 0) << c.opacity;
    }
}

TEST(RenderState, ModesChangeOnlyWhereTheNewValueIsSetAndPopRestoresAllFive) {
    StateView v;
    const int all[5] = {3, 3, 3, 3, 3};
    // The threes are set before the push, so the pop must return to them and not to the defaults
    // 1, 1, 4, 1, 1.
    GDstate_set_mode(&v.view, all);
    GDstack_push(&v.view);
    // A zero means that the slot keeps its value, so only slot 2 changes here: 3, 3, 3, 3, 3
    // becomes 3, 3, 2, 3, 3.
    const int surface[5] = {0, 0, 2, 0, 0};
    GDstate_set_mode(&v.view, surface);
    EXPECT_EQ(std::vector<int>(v.state().modes, v.state().modes + 5),
              (std::vector<int>{3, 3, 2, 3, 3}));
    const int points[5] = {1, 0, 0, 0, 0};
    // A second partial change touches a different slot, giving 1, 3, 2, 3, 3. The pop has to undo
    // both changes to get five threes again.
    GDstate_set_mode(&v.view, points);
    GDstack_pop(&v.view);
    EXPECT_EQ(std::vector<int>(v.state().modes, v.state().modes + 5),
              (std::vector<int>{3, 3, 3, 3, 3}));
}

TEST(RenderState, ObjectMatricesComposeAndAnUntransformedObjectGetsTheIdentity) {
    StateView v;
    GDstate& s = v.state();
    Matr4 t, sc;
    MATmat4_translate(t, 1, 2, 3);
    MATmat4_scale(sc, 2, 2, 2);
    GDstate_set_obj_matrix(&v.view, &t[0][0]);
    GDstack_push(&v.view);
    // M × object matrix: the scale applies first, then the translation.
    GDstate_concat_obj_matrix(&v.view, &sc[0][0]);
    // Points are row vectors, with the translation in the last row. Scaling first leaves it at 1,
    // 2, 3; the other order would double it to 2, 4, 6.
    const float want[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    cam_test::expect_matrix(&s.obj_matrix[0][0], want, "concatenated");
    // The view matrix is written straight into the state, so the stack holds no entry for it.
    MATmat4_scale(s.view_matrix, 1, 1, 0.5f);
    GDstate_update_matrix(&v.view);
    // The composite is object matrix times view matrix, so the view halves the z column: 2 becomes
    // 1 and the translation's 3 becomes 1.5.
    const float comp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 2, 1.5f, 1};
    cam_test::expect_matrix(&s.comp_matrix[0][0], comp, "composite");
    GDstack_pop(&v.view);
    cam_test::expect_matrix(&s.obj_matrix[0][0], &t[0][0], "restored by the pop");

    GDobject untransformed{};
    // With this mode on the current object, setting or concatenating a matrix has to give the
    // identity, whatever matrix is passed in.
    untransformed.xform_mode = 3;
    s.object = &untransformed;
    GDstate_concat_obj_matrix(&v.view, &sc[0][0]);
    EXPECT_TRUE(MATmat_is_identity(s.obj_matrix, 4));
    GDstate_set_obj_matrix(&v.view, &t[0][0]);
    GDstate_update_matrix(&v.view);
    // The view matrix was given a z scale of 0.5 above, so an identity composite shows that the
    // view is left out for such an object too.
    EXPECT_TRUE(MATmat_is_identity(s.comp_matrix, 4));
    // The object is a local declared after the view and is destroyed before it, so the state must
    // not keep its address.
    s.object = nullptr;
}

TEST(RenderState, TheDrawableChangesOnlyWithAWindowAndABufferMode) {
    StateView v;
    // Each condition is tested alone: here there is a window but no buffer mode, and at the end a
    // buffer mode but no window. A refusal returns 0 and leaves the drawable as it was.
    v.view.buffer = 0;
    EXPECT_EQ(GDstate_set_drawable(&v.view, 1), 0);
    EXPECT_EQ(v.state().drawable, 0);
    v.view.buffer = 1;
    GDstack_push(&v.view);
    EXPECT_EQ(GDstate_set_drawable(&v.view, 1), 1);
    EXPECT_EQ(v.state().drawable, 1);
    GDstack_pop(&v.view);
    EXPECT_EQ(v.state().drawable, 0);
    v.view.window_info = nullptr;
    EXPECT_EQ(GDstate_set_drawable(&v.view, 1), 0);
    // The pointer is put back so that the view is torn down with the window it was built with.
    v.view.window_info = &v.window;
}

// ---- textures ----

struct TextureFixture {
    GDtexture t{};
    unsigned char texels[16] = {};
    TextureFixture(int dim, int format) {
        t.dim = dim;
        t.format = format;
        t.sizes[0] = t.sizes[1] = 2;
        t.sizes[2] = dim == 3 ? 2 : 0;
        // The texture points into the fixture itself, so a copied fixture would still refer to the
        // texels of the original.
        t.data = texels;
        // Without a colour map object of its own, an indexed texture depends on the colour map in
        // the state.
        t.cmap_obj = OMnull_obj;
        t.obj = OMnull_obj;
        // The flag starts at 1 so that a test can see it cleared when the texture is refused.
        t.valid = 1;
    }
    // Setting an indexed texture builds a colour table that hangs on the texture, and it is
    // released here. The texels are a member and need no freeing.
    ~TextureFixture() { GDtexture_free_colormap(&t); }
};

TEST(RenderState, UnusableTexturesAreDropped) {
    // Each row breaks one condition and keeps the fixture's usable values for the rest, so a
    // failure points to the check concerned.
    struct Case {
        const char* what;
        int dim, format, more_data, size1;
    } cases[] = {
        {"dimension 1", 1, 4, 0, 2},
        {"no second size", 2, 4, 0, 0},
        {"format 2", 2, 2, 0, 2},
        {"RGB with further data", 2, 3, 1, 2},
        {"indices without any colour map", 2, 1, 0, 2},
    };
    StateView v;
    for (const Case& c : cases) {
        // Refusal clears the valid flag in the texture itself, so every row needs a fresh one.
        TextureFixture f(c.dim, c.format);
        f.t.more_data = c.more_data;
        f.t.sizes[1] = c.size1;
        GDstate_set_texture(&v.view, &f.t, nullptr);
        EXPECT_EQ(v.state().texture, nullptr) << c.what;
        EXPECT_EQ(f.t.valid, 0) << c.what;
    }
}

TEST(RenderState, ATextureIsTakenWithItsMatrixAndAPopPutsThePreviousBack) {
    StateView v;
    // The two differ in both dimension and format, so this also shows that 3D with format 4 and 2D
    // with format 3 are accepted.
    TextureFixture first(3, 4), second(2, 3);
    Matr4 m1, m2;
    MATmat4_scale(m1, 2, 3, 4);
    MATmat4_translate(m2, 1, 1, 0);
    GDstate_set_texture(&v.view, &first.t, &m1[0][0]);
    EXPECT_EQ(v.state().texture, &first.t);
    cam_test::expect_matrix(&v.state().texture_matrix[0][0], &m1[0][0], "first matrix");
    // The push comes after the first texture is set, so the pop must return to that texture and
    // its matrix, not to the initial null and identity.
    GDstack_push(&v.view);
    GDstate_set_texture(&v.view, &second.t, &m2[0][0]);
    EXPECT_EQ(v.state().texture, &second.t);
    cam_test::expect_matrix(&v.state().texture_matrix[0][0], &m2[0][0], "second matrix");
    GDstack_pop(&v.view);
    EXPECT_EQ(v.state().texture, &first.t);
    cam_test::expect_matrix(&v.state().texture_matrix[0][0], &m1[0][0], "restored matrix");
}

TEST(RenderState, IndexedTexturesGetAColourTableFromTheStateColourMap) {
    StateView v;
    TextureFixture f(2, 1);
    // A colour map that cannot be reached gives the white of every failed colour lookup.
    OMobj_id dmap = {123456, 0, 0};
    GDstate_set_cmap(&v.view, dmap);
    GDstate_set_texture(&v.view, &f.t, nullptr);
    ASSERT_EQ(v.state().texture, &f.t);
    ASSERT_NE(f.t.cmap, nullptr);
    EXPECT_EQ(f.t.cmap_built, 1);
    // The table has one entry for each value an 8-bit index can take, so no texel can index past
    // its end.
    EXPECT_EQ(ARRget_count(f.t.cmap), 256);
    EXPECT_EQ(f.t.cmap[0], 0xffffffffu);
    // Kept while the object is not marked for a rebuild.
    uint32_t* table = f.t.cmap;
    GDstate_set_texture(&v.view, &f.t, nullptr);
    EXPECT_EQ(f.t.cmap, table);
}

// ---- lights ----

struct Lights {
    // There are twenty lights so that a test can go past the state's sixteen slots.
    GDlight light[20]{};
    GDlight* list[20]{};
    GDlight_info info{};
    explicit Lights(int n) {
        for (int i = 0; i < 20; ++i) {
            light[i].state = 1;
            // The red component carries the light's index, so a test can tell which light filled a
            // given slot.
            light[i].color[0] = static_cast<float>(i);
            light[i].obj = OMnull_obj;
            // The list points into this same struct, so a copy would still refer to the original's
            // lights.
            list[i] = &light[i];
        }
        info.nlights = n;
        info.lights = list;
        info.obj = OMnull_obj;
    }
};

TEST(RenderState, ABiDirectionalLightFillsItsSecondHalfEightSlotsOn) {
    StateView v;
    Lights l(10);
    // Light i of type 3 also fills slot i + 8. Light 2 gets slots 2 and 10, and 10 is free because
    // the ten lights end at slot 9. For light 9 the partner would be 17, past the last slot, 15.
    l.light[2].type = 3;
    l.light[9].type = 3;
    l.light[5].state = 0;
    v.view.light_info = &l.info;
    GDstate_update_lights(&v.view);
    const GDstate& s = v.state();
    EXPECT_EQ(s.lights[2].on, 1);
    // The two-way light is stored as two records with opposite directions, the first of them of
    // type 0.
    EXPECT_EQ(s.lights[2].type, 0);
    EXPECT_EQ(std::vector<float>(s.lights[2].direction, s.lights[2].direction + 3),
              (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(s.lights[10].on, 1);
    // Red 2 shows that slot 10 was filled from light 2.
    EXPECT_EQ(s.lights[10].color[0], 2.0f);
    EXPECT_EQ(std::vector<float>(s.lights[10].direction, s.lights[10].direction + 3),
              (std::vector<float>{0, 0, -1}));
    // In slot 9 the same light fills only its own record.
    EXPECT_EQ(s.lights[9].on, 1);
    EXPECT_EQ(s.lights[1].on, 1);
    // A light that is off leaves its own slot unlit and does not move later lights down; light 9
    // is still found in slot 9.
    EXPECT_EQ(s.lights[5].on, 0);
    EXPECT_EQ(s.lights[11].on, 0);
    // The lights are destroyed before the view, so the view must let go of them first.
    v.view.light_info = nullptr;
}

TEST(RenderState, PointAndSpotLightsFollowTheirTransforms) {
    StateView v;
    Lights l(2);
    GDxform x1{}, x2{};
    // A quarter turn that takes (0, 0, 1) to (1, 0, 0), and a translation.
    MATmat4_y_rotate(x1.mat, 90);
    x1.xlate[0] = 1;
    x1.xlate[1] = 2;
    x1.xlate[2] = 3;
    // Both lights get the same transform, so any difference in the results comes from their type.
    x2 = x1;
    l.light[0].type = 1;
    l.light[0].att[0] = 0.5f;
    l.light[0].att[1] = 0.25f;
    l.light[0].xform = &x1;
    l.light[1].type = 2;
    l.light[1].concen = 4;
    l.light[1].angle = 30;
    l.light[1].xform = &x2;
    v.view.light_info = &l.info;
    GDstate_update_lights(&v.view);
    const GDstate& s = v.state();
    EXPECT_EQ(s.lights[0].type, 1);
    // A point light starts at (0, 0, 1). The turn takes that to (1, 0, 0), and adding the
    // translation (1, 2, 3) gives (2, 2, 3).
    cam_test::expect_near3({s.lights[0].position[0], s.lights[0].position[1],
                            s.lights[0].position[2]},
                           2, 2, 3, "point light position");
    EXPECT_EQ(s.lights[0].params[1], 0.25f);
    EXPECT_EQ(s.lights[1].type, 2);
    // The direction is only turned, not translated: (0, 0, 1) becomes (1, 0, 0).
    cam_test::expect_near3({s.lights[1].direction[0], s.lights[1].direction[1],
                            s.lights[1].direction[2]},
                           1, 0, 0, "spot direction");
    // A spot light starts at the origin, unlike the point light, so its position is just the
    // translation.
    cam_test::expect_near3({s.lights[1].position[0], s.lights[1].position[1],
                            s.lights[1].position[2]},
                           1, 2, 3, "spot position");
    // The four parameters share one array: the attenuation fills the front, with concen at index 2
    // and angle at index 3.
    EXPECT_EQ(s.lights[1].params[2], 4.0f);
    EXPECT_EQ(s.lights[1].params[3], 30.0f);
    v.view.light_info = nullptr;
}

TEST(RenderState, LightsBeyondSixteenAreIgnoredWithOneReport) {
    StateView v;
    Lights l(20);
    v.view.light_info = &l.info;
    // Having too many lights is not a failure: the call still returns 1 and the first sixteen are
    // used.
    ASSERT_EQ(GDstate_update_lights(&v.view), 1);
    for (int i = 0; i < GD_STATE_LIGHTS; ++i) EXPECT_EQ(v.state().lights[i].on, 1) << i;
    EXPECT_EQ(v.state().lights[15].color[0], 15.0f);
    const auto reports = v.reports();
    // Four lights are left over but only one report is expected. The size is asserted first
    // because the next line reads element 0.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("20 lights"), std::string::npos) << reports[0];
    v.view.light_info = nullptr;
}

TEST(RenderState, ARollStepTurnsTheTransformAndPlacesTheTarget) {
    GDxform x{};
    MATmat4_identity(x.mat);
    MATmat4_scale(x.roll_mat, 2, 2, 2);
    const float centre[3] = {1, 1, 1}, step[3] = {1, 0, 0}, pivot[3] = {0, 0, 5};
    std::memcpy(x.center, centre, sizeof centre);
    std::memcpy(x.roll_xlate, step, sizeof step);
    std::memcpy(x.pivot, pivot, sizeof pivot);
    Matr4 target;
    GDstate_roll_xform(&x, target);
    // T(-c) × (I × 2), row 3 += xlate + pivot: (-2, -2, -2) + (1, 0, 0) + (0, 0, 5).
    const float want[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, -2, 3, 1};
    cam_test::expect_matrix(&target[0][0], want, "rolled");
    // The step is also added to the transform's own translation, 0 + 1, and the roll matrix is
    // multiplied into its matrix, 1 x 2. The next roll therefore goes on from here.
    EXPECT_EQ(x.xlate[0], 1.0f);
    EXPECT_EQ(x.mat[0][0], 2.0f);
}

// ---- picking ----

TEST(RenderState, ThePickPointIsInDeviceCoordinatesOfTheCamera) {
    StateView v(200, 100);
    GDcamera c;
    cam_test::init_camera(&c);
    // The camera covers the whole 200 by 100 view, so the pixel position in the view is also the
    // position in the camera.
    c.pixel_window[2] = 200;
    c.pixel_window[3] = 100;
    GDstate_set_pick_point(&v.view, &c, 150, 25, 7);
    const GDstate& s = v.state();
    EXPECT_EQ(s.pick_pixel[0], 150);
    // Across, 2 x 150 / 200 - 1 = 0.5. Pixel rows count down from the top, so y is 1 - 2 x 25 /
    // 100 = 0.5.
    EXPECT_FLOAT_EQ(s.pick_ndc[0], 0.5f);
    EXPECT_FLOAT_EQ(s.pick_ndc[1], 0.5f);
    EXPECT_EQ(s.pick_value, 7);
    EXPECT_EQ(s.pick_depth, -1e23f);
    // A window twice as wide as high, aspect flag off: y is stretched by 2.
    const auto p = cam_test::project(s.view_matrix, 1, 1, 0);
    // The point's 1 becomes 0.2 across and 0.2 x 2 = 0.4 up. Depth is compared with itself, so it
    // is not tested here.
    cam_test::expect_near3(p, 0.2f, 0.4f, p[2], "aspect");
    // With true scale the view's own scale comes first: the camera's 5 by 2.5 centimetres show
    // 10 world units across, so x and y are scaled by 2 and 4 and moved by -5, then as above.
    cam_test::enable_true_scale(v);
    GDstate_set_pick_point(&v.view, &c, 150, 25, 7);
    const auto t = cam_test::project(s.view_matrix, 1, 1, 0);
    // For x, (1 x 2 - 5) x 0.2 = -0.6; for y, (1 x 4 - 5) x 0.4 = -0.4. Applying the two scales in
    // the other order would give different numbers.
    cam_test::expect_near3(t, -0.6f, -0.4f, t[2], "true scale");
}

TEST(RenderState, APickInACameraOrWindowWithoutPixelsStaysFinite) {
    // Device coordinates and the aspect come from dividing by pixel sizes. A plain division by
    // zero would give infinities or NaN, which would spread through the view matrix to every
    // point.
    StateView v(0, 0);
    GDcamera c;
    cam_test::init_camera(&c);
    GDstate_set_pick_point(&v.view, &c, 10, 10, 0);
    EXPECT_TRUE(std::isfinite(v.state().pick_ndc[0]));
    EXPECT_TRUE(std::isfinite(v.state().pick_ndc[1]));
    EXPECT_TRUE(cam_test::all_finite(v.state().view_matrix));
}

TEST(RenderState, ThePickRayRunsFromTheFrontIntoTheScene) {
    StateView v;
    GDstate& s = v.state();
    s.pick_ndc[0] = 0.5f;
    s.pick_ndc[1] = -0.5f;
    // The composite is set directly, so the expected ray depends on this matrix alone and not on a
    // camera.
    MATmat4_scale(s.comp_matrix, 0.5f, 0.5f, 0.5f);
    GDstate_set_pick_ray(&v.view);
    // The ray is taken back through the inverse of the composite, which doubles: (0.5, -0.5, 0)
    // becomes (1, -1, 0) and (0, 0, -1) becomes (0, 0, -2). The direction is not brought to unit
    // length.
    cam_test::expect_near3({s.pick_ray_origin[0], s.pick_ray_origin[1], s.pick_ray_origin[2]}, 1,
                           -1, 0, "origin");
    cam_test::expect_near3({s.pick_ray_dir[0], s.pick_ray_dir[1], s.pick_ray_dir[2]}, 0, 0, -2,
                           "direction");
}

// ---- look-up by name ----

TEST(RenderState, ViewFunctionsAreLookedUpSilentlyAndOnlyInTheirFamily) {
    OMtest_reset();
    // The functions must be registered under their names before the look-ups below can turn the
    // configured text into a pointer.
    ASSERT_EQ(GDstate_register_funcs(), 1);
    // The second entry deliberately names a function that takes floats for an operation that takes
    // an int.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group view { func state_set_color = \"GDstate_set_color\"; "
                             "func state_set_draw_mode = \"GDstate_set_color\"; };",
                             0),
              1);
    GDview view{};
    view.id = OMfind_str_subobj(OMinst_obj, "view", 1);
    // Capture starts before the first look-up, so that a report from any of the three would be
    // seen at the end.
    ERRcapture_start();
    GDstate_floats_op color = nullptr;
    EXPECT_EQ(GDview_lookup_func(&view, "state_set_color", &color), 1);
    EXPECT_EQ(color, &GDstate_set_color);
    GDstate_int_op mode = nullptr;
    // The name exists but belongs to another family. The look-up must fail and leave the pointer
    // null, since calling a function through the wrong pointer type is undefined.
    EXPECT_EQ(GDview_lookup_func(&view, "state_set_draw_mode", &mode), 0);
    EXPECT_EQ(mode, nullptr);
    GDstate_int_op missing = nullptr;
    // Here the view has no entry at all. That too must give 0 without a report, so a caller can
    // probe for optional operations.
    EXPECT_EQ(GDview_lookup_func(&view, "state_set_jitter", &missing), 0);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()), std::vector<std::string>{});
    // The reset removes the view group again, so that later tests do not find it.
    OMtest_reset();
}

}  // namespace
