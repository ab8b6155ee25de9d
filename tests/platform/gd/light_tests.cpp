// Lights and light information: the view's light information lists the lights' own records,
// setters and resets write through and keep the records in step, and a light's transform
// record follows the transform calls.
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

using Lights = GdTest;

TEST_F(Lights, InformationListsTheLightRecords) {
    build("GDM.DefaultLightInfo li;");
    OMobj_id li = obj("li");
    auto* info = GDlocal<GDlight_info>(li, &GDlight_info_create);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->nlights, 4);
    EXPECT_EQ(info->amb_state, 1);
    EXPECT_EQ(info->show, 0);
    const char* names[] = {"li.Light1", "li.Light2", "li.Light3", "li.Light4"};
    for (int i = 0; i < 4; ++i) {
        GDlight* l = GDlight_create(obj(names[i]));
        EXPECT_EQ(l, info->lights[i]) << names[i];
        EXPECT_EQ(l->state, i == 0 ? 1 : 0) << names[i];
        EXPECT_EQ(l->angle, 45) << names[i];
        ASSERT_NE(l->xform, nullptr) << names[i];
        EXPECT_EQ(l->xform->obj, obj((std::string(names[i]) + ".xform").c_str()));
    }

    // Information values through the setters, then a reset.
    const float amb[3] = {0.1f, 0.2f, 0.3f};
    ASSERT_EQ(GDlight_info_set_show(li, 1), 1);
    ASSERT_EQ(GDlight_info_set_amb_state(li, 0), 1);
    ASSERT_EQ(GDlight_info_set_amb_color(li, amb), 1);
    EXPECT_EQ(info->show, 1);
    EXPECT_EQ(info->amb_state, 0);
    EXPECT_EQ(info->amb_color[2], 0.3f);
    int v = 0;
    float c[3] = {};
    ASSERT_EQ(GDlight_info_get_show(li, &v), 1);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(GDlight_info_get_amb_color(li, c), 1);
    EXPECT_EQ(c[1], 0.2f);
    ASSERT_EQ(GDlight_info_reset(li), 1);
    EXPECT_EQ(info->show, 0);
    EXPECT_EQ(info->amb_state, 1);
    EXPECT_EQ(info->amb_color[0], 1);

    // A light gone from the view: the information still holds a valid record until it is read
    // again, and then lists the three others.
    ASSERT_EQ(OMuser_destroy_obj(obj("li.Light2")), 1);
    EXPECT_EQ(info->lights[1]->angle, 45);
    ASSERT_EQ(GDlight_info_update(li), 1);
    ASSERT_EQ(info->nlights, 3);
    EXPECT_EQ(info->lights[1], GDlight_create(obj("li.Light3")));
}

// The information's count names how many of the listed lights are used; a count beyond the list
// (a huge one included) is cut to the list instead of being walked.
TEST_F(Lights, CountIsBoundedByTheList) {
    struct Case {
        const char* count;
        int nlights;
    } cases[] = {{"2", 2}, {"6", 4}, {"2000000000", 4}, {"-3", 0}};
    int made = 0;
    for (const Case& c : cases) {
        std::string name = "li" + std::to_string(++made);
        build("GDM.DefaultLightInfo " + name + " { nlights => " + c.count + "; };");
        auto* info = GDlocal<GDlight_info>(obj(name.c_str()), &GDlight_info_create);
        ASSERT_NE(info, nullptr) << c.count;
        ASSERT_EQ(info->nlights, c.nlights) << c.count;
        for (int i = 0; i < info->nlights; ++i)
            EXPECT_EQ(info->lights[i],
                      GDlight_create(obj((name + ".Light" + std::to_string(i + 1)).c_str())))
                << c.count;
    }
}

TEST_F(Lights, SettersResetAndTheTransform) {
    build("GDM.DefaultLight light;");
    OMobj_id light = obj("light");
    GDlight* l = GDlight_create(light);
    ASSERT_NE(l, nullptr);
    const float rgb[3] = {1, 0.5f, 0}, att[2] = {0.5f, 0.25f};
    ASSERT_EQ(GDlight_set_state(light, 1), 1);
    ASSERT_EQ(GDlight_set_type(light, 2), 1);
    ASSERT_EQ(GDlight_set_color(light, rgb), 1);
    ASSERT_EQ(GDlight_set_att(light, att), 1);
    ASSERT_EQ(GDlight_set_concen(light, 8), 1);
    ASSERT_EQ(GDlight_set_angle(light, 30), 1);
    EXPECT_EQ(l->state, 1);
    EXPECT_EQ(l->type, 2);
    EXPECT_EQ(l->color[1], 0.5f);
    EXPECT_EQ(l->att[1], 0.25f);
    EXPECT_EQ(l->concen, 8);
    EXPECT_EQ(l->angle, 30);
    float got[3] = {};
    ASSERT_EQ(GDlight_get_att(light, got), 1);
    EXPECT_EQ(got[0], 0.5f);
    float a = 0;
    ASSERT_EQ(GDlight_get_angle(light, &a), 1);
    EXPECT_EQ(a, 30);

    ASSERT_EQ(GDlight_reset(light), 1);
    EXPECT_EQ(l->state, 0);
    EXPECT_EQ(l->type, 0);
    EXPECT_EQ(std::vector<float>(l->color, l->color + 3), std::vector<float>(3, 1.0f));
    EXPECT_EQ(l->att[0], 1);
    EXPECT_EQ(l->concen, 1);
    EXPECT_EQ(l->angle, 45);

    // A drag turns the light's transform object; the record the render state reads follows.
    OMobj_id xform = OMnull_obj;
    ASSERT_EQ(GDget_refer_db(light, "xform", &xform), 1);
    const float turn[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(GDxform_reset(xform), 1);
    ASSERT_EQ(GDxform_concat_matrix(xform, turn), 1);
    EXPECT_EQ(std::memcmp(&l->xform->mat[0][0], turn, sizeof turn), 0);
    const float up[3] = {0, 2, 0};
    ASSERT_EQ(GDxform_concat_xlate(xform, up), 1);
    EXPECT_EQ(l->xform->xlate[1], 2);
    EXPECT_EQ(l->xform->comp[3][1], 2);

    EXPECT_EQ(GDlight_create(OMnull_obj), nullptr);
    EXPECT_EQ(GDlight_set_state(OMnull_obj, 1), OM_ERR_MISSING);
}

// The start-up switch to the old lighting writes the identity into the light transform
// template: lights follow it until their own transform is written.
TEST_F(Lights, TransformsFollowTheTemplateUntilWritten) {
    build("GDM.DefaultLight early;");
    OMobj_id templ = OMfind_str_subobj(OMtempl_obj, "GDM.Mlights.LightXform", 1);
    ASSERT_FALSE(OMis_null_obj(templ));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float turn[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m[16];
    ASSERT_EQ(GDxform_get_matrix(obj("early.xform"), m), 1);
    EXPECT_NE(std::memcmp(m, identity, sizeof m), 0) << "lights start turned";
    ASSERT_EQ(GDset_float_array(templ, "mat", 16, identity), 1);
    build("GDM.DefaultLightInfo li;");
    for (const char* x : {"early.xform", "li.Light1.xform", "li.Light4.xform"}) {
        ASSERT_EQ(GDxform_get_matrix(obj(x), m), 1);
        EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0) << x;
    }
    // A light's own write stays its own.
    ASSERT_EQ(GDxform_set_matrix(obj("li.Light1.xform"), turn), 1);
    ASSERT_EQ(GDxform_get_matrix(obj("li.Light2.xform"), m), 1);
    EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0);
    ASSERT_EQ(GDxform_get_matrix(templ, m), 1);
    EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0);
    ASSERT_EQ(GDxform_get_matrix(obj("li.Light1.xform"), m), 1);
    EXPECT_EQ(std::memcmp(m, turn, sizeof m), 0);
}

}  // namespace
