// Textures: texels taken from the object, settings written through, and the record shared by
// frame copies: freed at the last reference, the renderer's release first.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

// What the renderer's release saw: the record's texels were still there.
std::vector<std::string> g_released;
// Installed as a record's release hook. It stores the first texel as text, so an entry such as
// "42" shows that data was still allocated when the hook ran, and the length of g_released tells
// how often it ran.
void renderer_release(GDtexture* t) {
    g_released.push_back(t->data ? std::to_string(t->data[0]) : "no texels");
    t->renderer_data = nullptr;
}

using Texture = GdTest;

TEST_F(Texture, TexelsAndSettings) {
    build(R"(
        GDM.DefaultTexture rgb { dims = {2, 2}; data = {9,1,2, 3,4,5, 6,7,8, 9,10,11}; };
        GDM.DefaultTexture vol { dims = {1, 2, 2}; data = {1, 2, 3, 4}; };
        GDM.DefaultTexture odd { dims = {2, 2}; data = {1, 2, 3, 4, 5}; };
        GDM.DefaultTexture none;
    )");
    // The format is the number of values per texel: rgb has 12 values for 2 x 2 texels, so 12 / 4
    // = 3, and vol has 4 values for 1 x 2 x 2, so 1. The 5 values of odd do not divide among 4
    // texels; like none, it still gets a record, but with zero sizes and no texels.
    struct Case {
        const char* name;
        int dim, format, s0, s1, s2;
        bool texels;
    } cases[] = {
        {"rgb", 2, 3, 2, 2, 0, true},
        {"vol", 3, 1, 1, 2, 2, true},
        {"odd", 0, 0, 0, 0, 0, false},
        {"none", 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto* t = GDlocal<GDtexture>(obj(c.name), &GDtexture_create);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->dim, c.dim) << c.name;
        EXPECT_EQ(t->format, c.format) << c.name;
        EXPECT_EQ(t->sizes[0], c.s0) << c.name;
        EXPECT_EQ(t->sizes[1], c.s1) << c.name;
        EXPECT_EQ(t->sizes[2], c.s2) << c.name;
        EXPECT_EQ(t->data != nullptr, c.texels) << c.name;
        EXPECT_EQ(t->ref_count, 1) << c.name;
    }

    // The loop above already made this record, so GDlocal finds it without a create function.
    OMobj_id rgb = obj("rgb");
    auto* t = GDlocal<GDtexture>(rgb);
    struct Setting {
        const char* what;
        int (*set)(OMobj_id, int);
        int (*get)(OMobj_id, int*);
        // A pointer to member lets one loop compare the record's own field as well as what the
        // getter reports.
        int GDtexture::*field;
    } settings[] = {
        {"tile", &GDtexture_set_tile, &GDtexture_get_tile, &GDtexture::tile},
        {"alpha", &GDtexture_set_alpha, &GDtexture_get_alpha, &GDtexture::alpha},
        {"filter", &GDtexture_set_filter, &GDtexture_get_filter, &GDtexture::filter},
        {"type", &GDtexture_set_type, &GDtexture_get_type, &GDtexture::type},
        {"stage", &GDtexture_set_stage, &GDtexture_get_stage, &GDtexture::stage},
    };
    // Incremented before each use, so the settings get 2 to 6. As no two share a value, a getter
    // or field wired to the wrong setting would show.
    int value = 1;
    for (const Setting& s : settings) {
        ++value;
        int before = seq("rgb");
        ASSERT_EQ(s.set(rgb, value), 1) << s.what;
        EXPECT_GT(seq("rgb"), before) << s.what;
        int v = 0;
        ASSERT_EQ(s.get(rgb, &v), 1) << s.what;
        EXPECT_EQ(v, value) << s.what;
        // No GDtexture_update runs in between: the setter itself has to bring the record into line
        // with the object.
        EXPECT_EQ(t->*s.field, value) << s.what;
        EXPECT_EQ(s.set(OMnull_obj, 1), OM_ERR_MISSING) << s.what;
    }

    // New texels arrive with an update, marked changed for the renderer.
    t->data_changed = 0;
    build("rgb.data = {200,1,2, 3,4,5, 6,7,8, 9,10,11};");
    // The update refreshes the same record, so t stays valid, while t->data is read afresh
    // afterwards.
    ASSERT_EQ(GDtexture_update(rgb), 1);
    ASSERT_NE(t->data, nullptr);
    EXPECT_EQ(t->data[0], 200);
    EXPECT_EQ(t->data_changed, 1);
}

// The count runs 1 for the object, 3 with two copies, 2 once the object is gone, then 1 and 0.
TEST_F(Texture, FreedAtTheLastReferenceAfterTheRenderersRelease) {
    build(R"(GDM.DefaultTexture tex { dims = {1, 1}; data = {42}; };)");
    OMobj_id tex = obj("tex");
    auto* t = GDlocal<GDtexture>(tex, &GDtexture_create);
    ASSERT_NE(t, nullptr);
    t->release = &renderer_release;
    t->cmap = static_cast<uint32_t*>(ARRalloc(nullptr, DTYPE_INT, 256, nullptr));
    t->cmap_built = 1;
    ASSERT_EQ(GDtexture_free_colormap(t), 1);
    EXPECT_EQ(t->cmap, nullptr);
    EXPECT_EQ(t->cmap_built, 0);
    // A second colormap stays attached, so the last release meets a record that still owns one.
    t->cmap = static_cast<uint32_t*>(ARRalloc(nullptr, DTYPE_INT, 256, nullptr));

    // Two frame copies hold the texture.
    EXPECT_EQ(GDtexture_ref_inc(t), 2);
    EXPECT_EQ(GDtexture_ref_inc(t), 3);
    g_released.clear();
    // The object goes: its own reference with it, the copies keep the record.
    ASSERT_EQ(OMuser_destroy_obj(tex), 1);
    // Reading t after its object is destroyed is valid only because two references remain.
    EXPECT_EQ(t->ref_count, 2);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(GDlocal<GDtexture>(tex), nullptr);
    EXPECT_EQ(GDtexture_ref_dec(t), 1);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(GDtexture_ref_dec(t), 0);
    // Exactly one entry: the hook ran once, at the change from 1 to 0, with the texel 42 still
    // readable.
    EXPECT_EQ(g_released, std::vector<std::string>{"42"});
    EXPECT_EQ(GDtexture_ref_dec(nullptr), 0);
    EXPECT_EQ(GDtexture_free_colormap(nullptr), 0);
}

}  // namespace
