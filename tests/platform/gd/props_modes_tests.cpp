// Properties and render modes: each setter sets its value and exactly its flag, in the object
// and in the record; getters read back; reset and update bring record and object together.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

// These fractions are exact in binary, so they compare equal with == even after being parsed from
// text, as the update test does.
const float kRgb[3] = {0.25f, 0.5f, 0.75f};
// All four components differ from the defaults 0.3, 0.7, 0.4 and 12, so a setter that did nothing
// cannot pass.
const float kMaterial[4] = {0.1f, 0.2f, 0.3f, 40};

// Exact comparison is right here because the values are stored and copied, never computed.
bool same3(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// One row per integer property. The member pointer lets a single loop read a different record
// field for each row, next to the setter, the getter and the flag that belong to it.
struct IntCase {
    const char* what;
    int flag;
    int (*set)(OMobj_id, int);
    int (*get)(OMobj_id, int*);
    int GDprops::*field;
    int value;
};
const IntCase kIntCases[] = {
    {"draw mode", GD_PROPS_DRAW_MODE, &GDprops_set_draw_mode, &GDprops_get_draw_mode,
     &GDprops::draw_mode, 2},
    {"line width", GD_PROPS_LINE_WIDTH, &GDprops_set_line_width, &GDprops_get_line_width,
     &GDprops::line_width, 3},
    {"line style", GD_PROPS_LINE_STYLE, &GDprops_set_line_style, &GDprops_get_line_style,
     &GDprops::line_style, 2},
    {"line aa", GD_PROPS_LINE_AA, &GDprops_set_line_aa, &GDprops_get_line_aa, &GDprops::line_aa, 1},
    {"subdiv", GD_PROPS_SUBDIV, &GDprops_set_subdiv, &GDprops_get_subdiv, &GDprops::subdiv, 9},
    {"jitter", GD_PROPS_JITTER, &GDprops_set_jitter, &GDprops_get_jitter, &GDprops::jitter, 5},
    {"cull", GD_PROPS_CULL, &GDprops_set_cull, &GDprops_get_cull, &GDprops::cull, 3},
    {"vox interp", GD_PROPS_VOX_INTERP, &GDprops_set_vox_interp, &GDprops_get_vox_interp,
     &GDprops::vox_interp, 0},
    {"ray algo", GD_PROPS_RAY_ALGO, &GDprops_set_ray_algo, &GDprops_get_ray_algo,
     &GDprops::ray_algo, 2},
    {"ray norm", GD_PROPS_RAY_NORM, &GDprops_set_ray_norm, &GDprops_get_ray_norm,
     &GDprops::ray_norm, 1},
    {"fat ray", GD_PROPS_FAT_RAY, &GDprops_set_fat_ray, &GDprops_get_fat_ray, &GDprops::fat_ray, 0},
};

// The same layout as IntCase for float properties; the values in the table are binary fractions,
// so == is exact.
struct FloatCase {
    const char* what;
    int flag;
    int (*set)(OMobj_id, float);
    int (*get)(OMobj_id, float*);
    float GDprops::*field;
    float value;
};
const FloatCase kFloatCases[] = {
    {"transparency", GD_PROPS_TRANSPARENCY, &GDprops_set_transparency, &GDprops_get_transparency,
     &GDprops::transparency, 0.5f},
    {"dir pt size", GD_PROPS_DIR_PT_SIZE, &GDprops_set_dir_pt_size, &GDprops_get_dir_pt_size,
     &GDprops::dir_pt_size, 2.5f},
    {"sfp absorb", GD_PROPS_SFP_ABSORB, &GDprops_set_sfp_absorb, &GDprops_get_sfp_absorb,
     &GDprops::sfp_absorb, 0.75f},
    {"sfp emit", GD_PROPS_SFP_EMIT, &GDprops_set_sfp_emit, &GDprops_get_sfp_emit,
     &GDprops::sfp_emit, 0.125f},
};

// The field is a pointer to a three-float array member, so r.*c.field decays to the const float*
// that same3 takes. There is no value column because the rows share kRgb.
struct RgbCase {
    const char* what;
    int flag;
    int (*set)(OMobj_id, const float*);
    int (*get)(OMobj_id, float*);
    float (GDprops::*field)[3];
};
// Both highlight colours raise the same flag, so the mask cannot tell them apart; only the getter
// and the field of each row show which colour was written.
const RgbCase kRgbCases[] = {
    {"color", GD_PROPS_COLOR, &GDprops_set_color, &GDprops_get_color, &GDprops::color},
    {"specular", GD_PROPS_SPECULAR, &GDprops_set_specular_color, &GDprops_get_specular_color,
     &GDprops::specular_color},
    {"highlight 1", GD_PROPS_HIGHLIGHT, &GDprops_set_hi1_col, &GDprops_get_hi1_col,
     &GDprops::hi1_col},
    {"highlight 2", GD_PROPS_HIGHLIGHT, &GDprops_set_hi2_col, &GDprops_get_hi2_col,
     &GDprops::hi2_col},
};

class Props : public GdTest {
  protected:
    // One setter on a fresh properties object: it sets exactly its flag in the record, and a
    // record made afterwards finds the same in the object; check reads the value back from the
    // getter and the record.
    template <typename Set, typename Check>
    void one_setter(const char* what, int flag, Set set, Check check) {
        // Earlier objects stay under the holder, so each call needs a new name: p1, p2 and so on.
        std::string name = "p" + std::to_string(++made_);
        // The test must have built the group "holder" before the first call, since the new object
        // is placed under it.
        OMobj_id p = GDcreate_instance(obj("holder"), "DefaultProps", name.c_str());
        ASSERT_FALSE(OMis_null_obj(p)) << what;
        auto* rec = GDlocal<GDprops>(p, &GDprops_create);
        ASSERT_NE(rec, nullptr) << what;
        EXPECT_EQ(rec->mask, 0) << what;
        ASSERT_EQ(set(p), 1) << what;
        // Equality, not a bit test: a setter that also raised a neighbouring flag would fail here.
        EXPECT_EQ(rec->mask, flag) << what;
        check(p, *rec);
        // Detaching drops the object's own reference: the record goes.
        ASSERT_EQ(GDlocal_clear<GDprops>(p), 1);
        // The old rec must not be used from here on. The new record is filled from the object
        // alone, so finding the flag and the value again proves that the setter wrote the object
        // and not just the record.
        auto* fresh = GDlocal<GDprops>(p, &GDprops_create);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->mask, flag) << what;
        check(p, *fresh);
    }
    int made_ = 0;
};

TEST_F(Props, EachSetterSetsItsValueAndOnlyItsFlag) {
    build("group holder;");
    // The lambdas capture c by reference, which is fine because one_setter calls them before it
    // returns.
    for (const IntCase& c : kIntCases)
        one_setter(
            c.what, c.flag, [&](OMobj_id p) { return c.set(p, c.value); },
            [&](OMobj_id p, const GDprops& r) {
                // No row uses -99, so a getter that returned 1 without writing its output would be
                // caught.
                int v = -99;
                EXPECT_EQ(c.get(p, &v), 1) << c.what;
                EXPECT_EQ(v, c.value) << c.what;
                EXPECT_EQ(r.*c.field, c.value) << c.what;
            });
    for (const FloatCase& c : kFloatCases)
        one_setter(
            c.what, c.flag, [&](OMobj_id p) { return c.set(p, c.value); },
            [&](OMobj_id p, const GDprops& r) {
                float v = -99;
                EXPECT_EQ(c.get(p, &v), 1) << c.what;
                EXPECT_EQ(v, c.value) << c.what;
                EXPECT_EQ(r.*c.field, c.value) << c.what;
            });
    for (const RgbCase& c : kRgbCases)
        one_setter(
            c.what, c.flag, [&](OMobj_id p) { return c.set(p, kRgb); },
            [&](OMobj_id p, const GDprops& r) {
                float v[3] = {};
                EXPECT_EQ(c.get(p, v), 1) << c.what;
                EXPECT_TRUE(same3(v, kRgb)) << c.what;
                EXPECT_TRUE(same3(r.*c.field, kRgb)) << c.what;
            });
    // Material has four components, so it does not fit RgbCase and is checked on its own, byte for
    // byte over all four floats.
    one_setter(
        "material", GD_PROPS_MATERIAL,
        [](OMobj_id p) { return GDprops_set_material(p, kMaterial); },
        [](OMobj_id p, const GDprops& r) {
            float v[4] = {};
            EXPECT_EQ(GDprops_get_material(p, v), 1);
            EXPECT_EQ(std::memcmp(v, kMaterial, sizeof v), 0);
            EXPECT_EQ(std::memcmp(r.material, kMaterial, sizeof v), 0);
        });
    one_setter(
        "font", GD_PROPS_FONT, [](OMobj_id p) { return GDprops_set_font(p, "Helvetica-12"); },
        [](OMobj_id p, const GDprops& r) {
            // Eight bytes hold seven characters and the terminator, so "Helvetica-12" comes back
            // as "Helveti". The getter still returns 1, and the record keeps the full name.
            char buf[8] = {};
            EXPECT_EQ(GDprops_get_font(p, buf, sizeof buf), 1);
            EXPECT_STREQ(buf, "Helveti") << "cut to the caller's buffer";
            EXPECT_STREQ(r.font, "Helvetica-12");
        });
}

TEST_F(Props, DefaultsResetAndUpdate) {
    build("GDM.DefaultProps p;");
    OMobj_id p = obj("p");
    auto* rec = GDlocal<GDprops>(p, &GDprops_create);
    ASSERT_NE(rec, nullptr);
    // Checks the object through the getters and the record through rec, so the two cannot drift
    // apart unnoticed. A failed ASSERT leaves only this lambda; the test itself goes on.
    auto expect_defaults = [&](const char* when) {
        float rgb[3], m[4], f = 0;
        int i = 0;
        ASSERT_EQ(GDprops_get_color(p, rgb), 1);
        EXPECT_TRUE(rgb[0] == 1 && rgb[1] == 1 && rgb[2] == 1) << when;
        ASSERT_EQ(GDprops_get_hi2_col(p, rgb), 1);
        EXPECT_TRUE(rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 1) << when;
        ASSERT_EQ(GDprops_get_material(p, m), 1);
        EXPECT_TRUE(m[0] == 0.3f && m[1] == 0.7f && m[2] == 0.4f && m[3] == 12) << when;
        ASSERT_EQ(GDprops_get_transparency(p, &f), 1);
        EXPECT_EQ(f, 1) << when;
        ASSERT_EQ(GDprops_get_subdiv(p, &i), 1);
        EXPECT_EQ(i, 4) << when;
        ASSERT_EQ(GDprops_get_fat_ray(p, &i), 1);
        EXPECT_EQ(i, 1) << when;
        ASSERT_EQ(GDprops_get_inherit(p, &i), 1);
        EXPECT_EQ(i, 1) << when;
        // No flag is raised although the getters return values: the mask marks what was set, not
        // what has a default.
        EXPECT_EQ(rec->mask, 0) << when;
        EXPECT_EQ(rec->subdiv, 4) << when;
        EXPECT_EQ(rec->material[3], 12) << when;
        EXPECT_EQ(rec->inherit, 1) << when;
    };
    expect_defaults("fresh");

    ASSERT_EQ(GDprops_set_color(p, kRgb), 1);
    ASSERT_EQ(GDprops_set_subdiv(p, 2), 1);
    ASSERT_EQ(GDprops_set_inherit(p, 0), 1);
    EXPECT_EQ(rec->inherit, 0);
    // Set by hand, as no properties setter covers it; it must be changed before the reset for the
    // check below to mean anything.
    rec->seen = 1;
    ASSERT_EQ(GDprops_reset(p), 1);
    // The same rec is read again, so the reset has to refresh the existing record in place, not
    // replace it.
    expect_defaults("after reset");
    EXPECT_EQ(rec->seen, 1) << "the scene core's mark survives a reset";

    // Written straight into the object: the record follows at the next update.
    build("p.cull = 2; p.color = {0.25, 0.5, 0.75};");
    // A write that bypasses the setters leaves the record stale; its mask is still 0 from the
    // reset.
    EXPECT_EQ(rec->mask, 0);
    ASSERT_EQ(GDprops_update(p), 1);
    // The update works out the flags from what the object now holds: the two values written and
    // nothing else, since the reset removed the earlier subdiv.
    EXPECT_EQ(rec->mask, GD_PROPS_CULL | GD_PROPS_COLOR);
    EXPECT_EQ(rec->cull, 2);
    EXPECT_TRUE(same3(rec->color, kRgb));

    EXPECT_EQ(GDprops_set_color(OMnull_obj, kRgb), OM_ERR_MISSING);
    float keep[3] = {7, 7, 7};
    EXPECT_EQ(GDprops_get_color(OMnull_obj, keep), OM_ERR_MISSING);
    // A failed getter must not touch the caller's buffer.
    EXPECT_EQ(keep[0], 7);
    EXPECT_EQ(GDprops_update(OMnull_obj), OM_ERR_MISSING);
}

// A frame keeps its snapshot of the properties after the properties object has gone.
TEST_F(Props, SnapshotOutlivesTheObject) {
    build("GDM.DefaultProps p;");
    OMobj_id p = obj("p");
    ASSERT_EQ(GDprops_set_color(p, kRgb), 1);
    auto* live = GDlocal<GDprops>(p, &GDprops_create);
    ASSERT_NE(live, nullptr);
    // The single reference is the object's own, dropped when the record is detached or the object
    // destroyed.
    EXPECT_EQ(live->ref_count, 1);
    auto* snap = static_cast<GDprops*>(std::malloc(sizeof(GDprops)));
    std::memcpy(snap, live, sizeof(GDprops));
    // The memcpy also copied the live record's count, which says nothing about who holds the copy.
    // GDprops_ref_set starts the copy's own count at 1 and the increment makes it 2, so the two
    // decrements below return 1 and then 0. The snapshot must not be used after the second.
    GDprops_ref_set(snap);
    GDprops_ref_inc(snap);
    ASSERT_EQ(OMuser_destroy_obj(p), 1);
    // Without a create function this is a pure lookup, so null means that the record went with the
    // object.
    EXPECT_EQ(GDlocal<GDprops>(p), nullptr);
    EXPECT_TRUE(same3(snap->color, kRgb));
    EXPECT_EQ(GDprops_ref_dec(snap), 1);
    EXPECT_EQ(GDprops_ref_dec(snap), 0);
    EXPECT_EQ(GDprops_ref_dec(nullptr), 0);
}

using Modes = GdTest;

TEST_F(Modes, SettersBuildTheModesAndTheirFlags) {
    build("GDM.DefaultModes m;");
    OMobj_id m = obj("m");
    auto* rec = GDlocal<GDmodes>(m, &GDmodes_create);
    ASSERT_NE(rec, nullptr);
    // Filled with nines so that the zeros read back must come from the getter.
    int mode[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(GDmodes_get_mode(m, mode), 1);
    EXPECT_EQ(std::vector<int>(mode, mode + 5), std::vector<int>(5, 0));
    EXPECT_EQ(rec->mask, 0);

    // The rows build on one another and their order matters. Each flag and mode is the whole state
    // expected after that row, not the setter's own share: "surf" expects {2, 3, 4, 0, 0} because
    // points and lines were set before it.
    struct Case {
        const char* what;
        int (*set)(OMobj_id, int);
        int value;
        int flag;
        std::vector<int> mode;
    } cases[] = {
        {"points", &GDmodes_set_points, 2, GD_MODES_MODE, {2, 0, 0, 0, 0}},
        {"lines", &GDmodes_set_lines, 3, GD_MODES_MODE, {2, 3, 0, 0, 0}},
        {"surf", &GDmodes_set_surf, 4, GD_MODES_MODE, {2, 3, 4, 0, 0}},
        {"volume", &GDmodes_set_volume, 5, GD_MODES_MODE, {2, 3, 4, 5, 0}},
        {"bounds", &GDmodes_set_bounds, 1, GD_MODES_MODE, {2, 3, 4, 5, 1}},
        {"normals", &GDmodes_set_normals, 2, GD_MODES_MODE | GD_MODES_NORMALS, {2, 3, 4, 5, 1}},
        {"colors",
         &GDmodes_set_colors,
         1,
         GD_MODES_MODE | GD_MODES_NORMALS | GD_MODES_COLORS,
         {2, 3, 4, 5, 1}},
        {"outline", &GDmodes_set_outline, 1, 0xf, {2, 3, 4, 5, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.set(m, c.value), 1) << c.what;
        ASSERT_EQ(GDmodes_get_mode(m, mode), 1);
        EXPECT_EQ(std::vector<int>(mode, mode + 5), c.mode) << c.what;
        EXPECT_EQ(std::vector<int>(rec->mode, rec->mode + 5), c.mode) << c.what;
        // The first five setters share GD_MODES_MODE, so the mask stays the same while the array
        // fills. Normals, colors and outline leave the array alone and add one flag each, ending
        // at 0xf.
        EXPECT_EQ(rec->mask, c.flag) << c.what;
    }
    int v = 0;
    ASSERT_EQ(GDmodes_get_normals(m, &v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rec->normals, 2);
    ASSERT_EQ(GDmodes_get_colors(m, &v), 1);
    EXPECT_EQ(rec->colors, 1);
    ASSERT_EQ(GDmodes_get_outline(m, &v), 1);
    EXPECT_EQ(v, 1);

    // The reset has to clear the object as well as the record: the outline read through the getter
    // afterwards is 0 again.
    ASSERT_EQ(GDmodes_reset(m), 1);
    EXPECT_EQ(rec->mask, 0);
    EXPECT_EQ(std::vector<int>(rec->mode, rec->mode + 5), std::vector<int>(5, 0));
    ASSERT_EQ(GDmodes_get_outline(m, &v), 1);
    EXPECT_EQ(v, 0);

    // The whole array written by name (as an archive does), then an update.
    const int archived[5] = {1, 2, 3, 1, 1};
    // This writes the object's array directly, past the mode setters, so GDmodes_update is needed
    // to bring the values and the flag into the record.
    ASSERT_EQ(GDset_int_array(m, "mode", 5, archived), 1);
    ASSERT_EQ(GDmodes_update(m), 1);
    // Only the array's flag returns; normals, colors and outline were cleared by the reset and not
    // written since.
    EXPECT_EQ(rec->mask, GD_MODES_MODE);
    EXPECT_EQ(std::vector<int>(rec->mode, rec->mode + 5), std::vector<int>({1, 2, 3, 1, 1}));

    EXPECT_EQ(GDmodes_set_points(OMnull_obj, 1), OM_ERR_MISSING);
    EXPECT_EQ(GDmodes_get_mode(OMnull_obj, mode), OM_ERR_MISSING);
}

}  // namespace
