// The lists the by-name accessors of cameras, graphics objects and views are made from carry
// the defaults of the object definitions: the records start from them, the camera's reset
// writes them and the getters fall back on them. A value changed on one side only is caught
// here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_attr_table.h"
#include "src/gd/scene/gd_camera.h"
#include "tests/support/v_defs.h"

namespace {

// Pairs a definition with the list that must agree with it. The table is only pointed to, so its
// length has to travel along in size.
struct AttrKindCase {
    const char* templ;  // the definition, from the template library
    const gd_attrs::Attr* table;
    size_t size;
};

// Without this the test framework would print a failing parameter as raw bytes, pointers included.
void PrintTo(const AttrKindCase& c, std::ostream* os) {
    *os << c.templ;
}

// Takes the table by reference so that N is deduced from the array itself and the size cannot
// differ from the table's real length.
template <size_t N>
AttrKindCase attr_kind(const char* templ, const gd_attrs::Attr (&table)[N]) {
    return {templ, table, N};
}

// What differs between the definition's value and the list's default, "" when they agree.
std::string attr_table_mismatch(OMobj_id templ, const gd_attrs::Attr& a) {
    using gd_attrs::Type;
    const std::string name = a.name;
    // Each case returns by itself; a type that matches none of them drops out of the switch to the
    // last line, which reports it as a mismatch.
    switch (a.type) {
        // A pulse is read and compared just like an integer.
        case Type::integer:
        case Type::pulse: {
            int v = 0;
            if (GDget_int_val(templ, a.name, &v) != 1) return name + ": no integer value";
            if (v != gd_attrs::int_default(a))
                return name + ": " + std::to_string(v) + " defined, " +
                       std::to_string(gd_attrs::int_default(a)) + " listed";
            return "";
        }
        case Type::real: {
            // Reals are compared exactly, without a tolerance, so even a difference in the last
            // digit counts as a mismatch. The message may then show two equal numbers, since
            // to_string prints six decimals.
            float v = 0;
            if (GDget_float_val(templ, a.name, &v) != 1) return name + ": no real value";
            if (v != gd_attrs::real_default(a))
                return name + ": " + std::to_string(v) + " defined, " +
                       std::to_string(gd_attrs::real_default(a)) + " listed";
            return "";
        }
        case Type::reals: {
            int n = 0;
            float* values = nullptr;
            if (GDget_float_array(templ, a.name, &n, &values) != 1 || !values)
                return name + ": no array value";
            // The result is collected here instead of being returned at once, so that every path
            // after a successful read reaches the ARRfree_f below.
            std::string out;
            // A differing count fills out, and the loop below then does not run. With 3 values
            // defined and 4 listed only the counts are reported, and no element is read past the
            // end of the shorter side.
            if (n != a.count)
                out = name + ": " + std::to_string(n) + " values defined, " +
                      std::to_string(a.count) + " listed";
            for (int i = 0; out.empty() && i < n; ++i)
                if (values[i] != a.value[i])
                    out = name + "[" + std::to_string(i) + "]: " + std::to_string(values[i]) +
                          " defined, " + std::to_string(a.value[i]) + " listed";
            ARRfree_f(values);
            return out;
        }
        case Type::text: {
            char* text = nullptr;
            if (GDget_str_val(templ, a.name, &text) != 1 || !text) return name + ": no text";
            // Copied before the buffer is freed, since both the comparison and the message need
            // the text afterwards. A null text in the list counts as "".
            const std::string v = text;
            std::free(text);
            if (v != (a.text ? a.text : "")) return name + ": \"" + v + "\" defined";
            return "";
        }
    }
    return name + ": unknown type";
}

// Loads the object definitions afresh for each test and captures the errors raised while it runs.
class AttrDefs : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // The scene's definitions and what they build on, in the start-up's order.
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"Keltrova.v", "gd.v", "gd_palette.v", "templ.v", "templ_scene.v"}));
        // Started after the load, so that what the camera test reads back comes from its own calls
        // and not from parsing the definitions.
        ERRcapture_start();
    }
    // Undoes SetUp in reverse: the instances go while errors are still captured, and the object
    // tree is reset last.
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
    }
};

class AttrTable : public AttrDefs, public ::testing::WithParamInterface<AttrKindCase> {};

TEST_P(AttrTable, DefaultsAreThoseOfTheObjectDefinition) {
    const AttrKindCase& k = GetParam();
    // Looked up from the template root, so "GDM.DefaultCamera" is found inside its library. A null
    // result ends the test here instead of failing once per attribute.
    const OMobj_id templ = OMfind_str_subobj(OMtempl_obj, k.templ, 0);
    ASSERT_FALSE(OMis_null_obj(templ)) << k.templ;
    for (size_t i = 0; i < k.size; ++i) {
        const gd_attrs::Attr& a = k.table[i];
        // An entry with a default must match the definition's value. One without is only checked
        // to exist there under the same name, which still catches a renamed or removed attribute.
        if (a.has_default) {
            EXPECT_EQ(attr_table_mismatch(templ, a), "") << k.templ;
        } else {
            // Without a default in the list the definition gives no constant either.
            EXPECT_FALSE(OMis_null_obj(OMfind_subobj(templ, OMstr_to_name(a.name), 0)))
                << k.templ << "." << a.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttrTable,
                         ::testing::Values(attr_kind("GDM.DefaultCamera", gd_attrs::camera::kTable),
                                           attr_kind("GDM.DefaultObject", gd_attrs::object::kTable),
                                           attr_kind("DefaultView", gd_attrs::view::kTable)),
                         [](const ::testing::TestParamInfo<AttrKindCase>& i) {
                             const std::string t = i.param.templ;
                             // Keeps what follows "Default", as test names may not contain a dot:
                             // in "GDM.DefaultCamera" it is found at 4, and 4 + 7 = 11 leaves
                             // "Camera"; "DefaultView" leaves "View".
                             return t.substr(t.find("Default") + 7);
                         });

// The camera's reset brings back the definition's values of everything the user moves the
// camera with, and keeps its kind and its part of the view.
TEST_F(AttrDefs, CameraResetWritesTheDefinitionsValues) {
    // Gives the instance its own value for each attribute in the reset list below, plus type and
    // xmax, which the reset must leave alone.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "GDM.DefaultCamera cam { type = 1; xmax = 0.5; auto_norm = 1; "
                             "norm_scale = 2; norm_invisible = 0; from = {1,2,3}; up = {1,0,0}; "
                             "at = {4,5,6}; scale = 3; perspec = 1; hither = 1; front = 1; "
                             "back = 50; fov = 30; wsize = 9; depth_cue = 1; depth_front = 1; "
                             "depth_back = 2; depth_scale = 0.5; depth_sort = 1; "
                             "jitter_scale = 4; };",
                             0),
              1);
    const OMobj_id cam = OMfind_str_subobj(OMinst_obj, "cam", 0);
    const OMobj_id templ = OMfind_str_subobj(OMtempl_obj, "GDM.DefaultCamera", 0);
    ASSERT_FALSE(OMis_null_obj(cam));
    ASSERT_EQ(GDcamera_reset(cam), 1);
    const char* const reset[] = {"auto_norm",   "norm_scale", "norm_invisible", "from",
                                 "up",          "at",         "scale",          "perspec",
                                 "hither",      "front",      "back",           "fov",
                                 "wsize",       "depth_cue",  "depth_front",    "depth_back",
                                 "depth_scale", "depth_sort", "jitter_scale"};
    for (const char* name : reset) {
        // Stays null when the name is not in the camera's table; the assertion after the search
        // then stops the test before the pointer is used.
        const gd_attrs::Attr* a = nullptr;
        for (const gd_attrs::Attr& e : gd_attrs::camera::kTable)
            if (std::string(e.name) == name) a = &e;
        ASSERT_NE(a, nullptr) << name;
        // The camera and the definition are both held against the list. Agreement of both shows
        // that the camera is back at the definition's values and that the reset did not write into
        // the definition.
        EXPECT_EQ(attr_table_mismatch(cam, *a), "");
        EXPECT_EQ(attr_table_mismatch(templ, *a), "");
    }
    int type = 0;
    float xmax = 0;
    EXPECT_EQ(GDget_int_val(cam, "type", &type), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(GDget_float_val(cam, "xmax", &xmax), 1);
    // 0.5 has an exact float form, so plain equality is enough.
    EXPECT_EQ(xmax, 0.5f);
    EXPECT_TRUE(ERRcapture_stop().empty());
    // Stopping the capture was the way to read the messages, so it is started again for TearDown
    // to stop.
    ERRcapture_start();
}

}  // namespace
