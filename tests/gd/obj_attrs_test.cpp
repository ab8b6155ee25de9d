// The object's attributes by name: range checks as the update makes them, the values written
// in place of out-of-range ones, texts written only when they change, and arrays read into the
// caller's buffer without running past it.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gd/obj_test_util.h"

namespace {

using obj_test::ObjTest;

// One call of a setter and what must hold afterwards. The getter has to return the same number as
// "stored", and the name may differ from the accessor's, as surf_chunk does from surf_chunk_size.
struct IntCase {
    const char* name;  // the sub-object
    int (*set)(OMobj_id, int);
    int (*get)(OMobj_id, int*);  // null: none
    int value;
    int result;
    int stored;          // the object's value afterwards
    const char* report;  // null: none
};

class ObjAttrsInt : public ObjTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ObjAttrsInt, WritesOrRefuses) {
    const IntCase& c = GetParam();
    // Starts from 42, so a refused write is recognised by the 42 still being there.
    object("o", std::string(c.name) + " = 42;");
    EXPECT_EQ(c.set(id("o"), c.value), c.result);
    EXPECT_EQ(int_of(std::string("o.") + c.name), c.stored);
    // GDobject_set_active is listed without a getter. For the others, out starts at -1, which no
    // case stores, so a getter that writes nothing is noticed.
    if (c.get) {
        int out = -1;
        EXPECT_EQ(c.get(id("o"), &out), 1);
        EXPECT_EQ(out, c.stored);
    }
    // The whole list is compared, so a case without a report also fails if a replaced value is
    // reported.
    const std::vector<std::string> expected =
        c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{};
    EXPECT_EQ(reports(), expected);
}

// Expands to two table fields at once: OBJ_ACC(type) gives GDobject_set_type, GDobject_get_type,
// in the order the struct expects.
#define OBJ_ACC(n) GDobject_set_##n, GDobject_get_##n
// Three kinds of setter show up here. Some take any listed value as it is (visible stores -7).
// Some refuse with a report and keep the old value (type 2 leaves 42). Others succeed silently but
// store a replacement: surf_subdiv 6 becomes 1, distrib_render 2 becomes 0, distrib_display_mode 7
// becomes 2. Where limits are checked, the cases sit on both sides of them, such as 100 and 99, or
// 100000 and 100001, for surf_chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjAttrsInt,
    ::testing::Values(
        IntCase{"visible", OBJ_ACC(visible), -7, 1, -7, nullptr},
        IntCase{"pickable", OBJ_ACC(pickable), 0, 1, 0, nullptr},
        IntCase{"cached", OBJ_ACC(cached), 1, 1, 1, nullptr},
        IntCase{"type", OBJ_ACC(type), 1, 1, 1, nullptr},
        IntCase{"type", OBJ_ACC(type), 2, 0, 42, "GDobject_set_type: Object type out of range"},
        IntCase{"type", OBJ_ACC(type), -1, 0, 42, "GDobject_set_type: Object type out of range"},
        IntCase{"dith_tech", OBJ_ACC(dith_tech), 3, 1, 3, nullptr},
        IntCase{"dith_tech", OBJ_ACC(dith_tech), 4, 0, 42,
                "GDobject_set_dith_tech: Dither technique out of range"},
        IntCase{"dith_tech", OBJ_ACC(dith_tech), -1, 0, 42,
                "GDobject_set_dith_tech: Dither technique out of range"},
        IntCase{"interp_type", OBJ_ACC(interp_type), 7, 1, 7, nullptr},
        IntCase{"interp_type", OBJ_ACC(interp_type), 8, 0, 42,
                "GDobject_set_interp_type: Interpolation type out of range"},
        IntCase{"use_altobj", OBJ_ACC(use_altobj), 1, 1, 1, nullptr},
        IntCase{"space", OBJ_ACC(space), 1, 1, 1, nullptr},
        IntCase{"tmap_method", OBJ_ACC(tmap_method), 9, 1, 9, nullptr},
        IntCase{"tri_subdiv_type", OBJ_ACC(tri_subdiv_type), 2, 1, 2, nullptr},
        IntCase{"tri_subdiv_aval", OBJ_ACC(tri_subdiv_aval), 3, 1, 3, nullptr},
        IntCase{"tri_subdiv_fval", OBJ_ACC(tri_subdiv_fval), 4, 1, 4, nullptr},
        IntCase{"xform_mode", OBJ_ACC(xform_mode), 3, 1, 3, nullptr},
        IntCase{"xform_mode", OBJ_ACC(xform_mode), 4, 0, 42,
                "GDobject_set_xform_mode: Transform mode out of range"},
        IntCase{"surf_conv", OBJ_ACC(surf_conv), 2, 1, 2, nullptr},
        IntCase{"surf_conv", OBJ_ACC(surf_conv), 3, 0, 42,
                "GDobject_set_surf_conv: Surface conversion out of range"},
        IntCase{"chunk", OBJ_ACC(chunk), 1, 1, 1, nullptr},
        IntCase{"surf_chunk", OBJ_ACC(surf_chunk_size), 100, 1, 100, nullptr},
        IntCase{"surf_chunk", OBJ_ACC(surf_chunk_size), 100000, 1, 100000, nullptr},
        IntCase{"surf_chunk", OBJ_ACC(surf_chunk_size), 99, 0, 42,
                "GDobject_set_surf_chunk_size: Surface chunk size out of range"},
        IntCase{"surf_chunk", OBJ_ACC(surf_chunk_size), 100001, 0, 42,
                "GDobject_set_surf_chunk_size: Surface chunk size out of range"},
        IntCase{"line_chunk", OBJ_ACC(line_chunk_size), 100, 1, 100, nullptr},
        IntCase{"line_chunk", OBJ_ACC(line_chunk_size), 100001, 0, 42,
                "GDobject_set_line_chunk_size: Line chunk size out of range"},
        IntCase{"active", GDobject_set_active, nullptr, 1, 1, 1, nullptr},
        IntCase{"cache_size", OBJ_ACC(cache_size), 65536, 1, 65536, nullptr},
        IntCase{"cache_size", OBJ_ACC(cache_size), 1, 1, 1, nullptr},
        IntCase{"cache_size", OBJ_ACC(cache_size), 0, 0, 42,
                "GDobject_set_cache_size: Cache size out of range"},
        IntCase{"cache_size", OBJ_ACC(cache_size), 65537, 0, 42,
                "GDobject_set_cache_size: Cache size out of range"},
        IntCase{"surf_subdiv", OBJ_ACC(surf_subdiv), 3, 1, 3, nullptr},
        IntCase{"surf_subdiv", OBJ_ACC(surf_subdiv), 0, 1, 1, nullptr},
        IntCase{"surf_subdiv", OBJ_ACC(surf_subdiv), 6, 1, 1, nullptr},
        IntCase{"distrib_render", OBJ_ACC(distrib_render), 1, 1, 1, nullptr},
        IntCase{"distrib_render", OBJ_ACC(distrib_render), 2, 1, 0, nullptr},
        IntCase{"distrib_display_mode", OBJ_ACC(distrib_display_mode), 0, 1, 0, nullptr},
        IntCase{"distrib_display_mode", OBJ_ACC(distrib_display_mode), 7, 1, 2, nullptr},
        IntCase{"distrib_display_mode", OBJ_ACC(distrib_display_mode), -1, 1, 2, nullptr},
        IntCase{"distrib_col_mode", OBJ_ACC(distrib_col_mode), 0, 1, 0, nullptr},
        IntCase{"distrib_col_mode", OBJ_ACC(distrib_col_mode), 5, 1, 1, nullptr}),
    [](const ::testing::TestParamInfo<IntCase>& i) {
        // Test names must be unique within the suite, and many cases share a sub-object, so the
        // index is added: the three type cases become type_3, type_4 and type_5.
        return std::string(i.param.name) + "_" + std::to_string(i.index);
    });
#undef OBJ_ACC

class ObjAttrs : public ObjTest {};

TEST_F(ObjAttrs, TextIsWrittenOnlyWhenItChanges) {
    object("o");
    EXPECT_EQ(GDobject_set_WWW_url(id("o"), "http://a"), 1);
    // The sequence number is taken after the first write. The repeated write returns 0 and leaves
    // it unchanged, so 0 here means that nothing had to be written, not that something failed.
    const int seq = OMget_obj_seq(id("o.WWW_url"), OMnull_obj, 0);
    EXPECT_EQ(GDobject_set_WWW_url(id("o"), "http://a"), 0);
    EXPECT_EQ(OMget_obj_seq(id("o.WWW_url"), OMnull_obj, 0), seq);
    // A non-null dummy, so that the getter has to put its own pointer here before the text can be
    // compared. The text belongs to the caller, who frees it.
    char* text = reinterpret_cast<char*>(1);
    ASSERT_EQ(GDobject_get_WWW_url(id("o"), &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "http://a");
    std::free(text);
    EXPECT_EQ(GDobject_set_WWW_label(id("o"), "label"), 1);
    ASSERT_EQ(GDobject_get_WWW_label(id("o"), &text), 1);
    EXPECT_STREQ(text, "label");
    std::free(text);
    // The caller's pointer is cleared even when nothing can be read.
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(GDobject_get_WWW_url(OMnull_obj, &text), 0);
    EXPECT_EQ(text, nullptr);
}

TEST_F(ObjAttrs, FloatValues) {
    object("o");
    EXPECT_EQ(GDobject_set_missing_val(id("o"), 2.5f), 1);
    float v = 0;
    EXPECT_EQ(GDobject_get_missing_val(id("o"), &v), 1);
    EXPECT_FLOAT_EQ(v, 2.5f);
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    EXPECT_EQ(GDobject_set_missing_rgb(id("o"), rgb), 1);
    float got[3] = {0, 0, 0};
    GDobject_get_missing_rgb(id("o"), got);
    // Checking the last element shows that the full length went through, here index 2 of 3 and for
    // the window index 5 of 6.
    EXPECT_FLOAT_EQ(got[2], 0.75f);
    const float window[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(GDobject_set_window(id("o"), window), 1);
    float w[6] = {};
    GDobject_get_window(id("o"), w);
    EXPECT_FLOAT_EQ(w[5], 5.0f);
}

// An object holding more values than the caller's buffer fills the buffer and no more.
TEST_F(ObjAttrs, ArrayGettersStopAtTheBuffersSize) {
    // A plain group replaces ObjTestObject, whose missing_rgb is fixed at three values; this one
    // holds eight, and nine for the window.
    parse("group o { float missing_rgb[] = {1,2,3,4,5,6,7,8}; float window[] = {1,2,3,4,5,6,7,8,9}; };");
    // The buffer is exactly as large as the getter may fill, on the heap, so that a memory checker
    // can catch a write past its end.
    auto* rgb = static_cast<float*>(std::malloc(3 * sizeof(float)));
    GDobject_get_missing_rgb(id("o"), rgb);
    EXPECT_FLOAT_EQ(rgb[2], 3.0f);
    std::free(rgb);
    auto* window = static_cast<float*>(std::malloc(6 * sizeof(float)));
    GDobject_get_window(id("o"), window);
    EXPECT_FLOAT_EQ(window[5], 6.0f);
    std::free(window);
    // Fewer values fill what they can and leave the rest.
    parse("o.missing_rgb = {9};");
    // The -1 marks elements that were not written: with the single value 9 stored, element 0
    // becomes 9 and element 1 keeps its mark.
    float few[3] = {-1, -1, -1};
    GDobject_get_missing_rgb(id("o"), few);
    EXPECT_FLOAT_EQ(few[0], 9.0f);
    EXPECT_FLOAT_EQ(few[1], -1.0f);
}

// A value that could not be written is no success.
TEST_F(ObjAttrs, WritesToAMissingValueFail) {
    // The group has none of the sub-objects the setters look for, so each call has nowhere to
    // write.
    parse("group bare { int x; };");
    EXPECT_EQ(GDobject_set_visible(id("bare"), 1), 0);
    EXPECT_EQ(GDobject_set_type(id("bare"), 1), 0);
    // 9 is out of range and would be replaced by 1, as the table above shows for 6. The
    // replacement still has to be written, and that failure decides the result.
    EXPECT_EQ(GDobject_set_surf_subdiv(id("bare"), 9), 0);
    EXPECT_EQ(GDobject_set_missing_val(id("bare"), 1.0f), 0);
    const float rgb[3] = {1, 1, 1};
    EXPECT_EQ(GDobject_set_missing_rgb(id("bare"), rgb), 0);
    EXPECT_EQ(GDobject_set_WWW_url(id("bare"), "x"), 0);
    // A failed read leaves the caller's value alone, unlike the text getter, which clears the
    // pointer.
    int v = 7;
    EXPECT_EQ(GDobject_get_visible(id("bare"), &v), 0);
    EXPECT_EQ(v, 7);
    // A missing sub-object shows only in the return value; the range refusals are what gets
    // reported.
    EXPECT_TRUE(reports().empty());
}

}  // namespace
