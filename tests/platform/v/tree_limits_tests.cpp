// Limits of trees and arrays: sizes an array cannot have are refused before anything is
// allocated, with one line each; trees far deeper than the program's stack are made, copied,
// instanced, searched and removed without running out of it; lists hand out all their
// elements at once, in order.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/platform/v/parse_apply_util.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TreeLimits : public parse_test::TreeTest {};

// Each dimension that is no count is told once, naming the array; the array has no value, and
// what assigns it fails.
TEST_F(TreeLimits, ArraySizesThatAreNoCountAreRefusedWithOneLine) {
    struct Case {
        const char* what;
        const char* text;  // declares "a", its dimensions computed from "n" where there is one
        const char* told;
    };
    const Case cases[] = {
        {"a negative size", "int a[-1];", "array Root.Applications.a[-1]: a negative dimension"},
        {"a negative size from a value", "int n = -5; float a[n];",
         "array Root.Applications.a[-5]: a negative dimension"},
        {"a negative second dimension", "int a[3][-2];",
         "array Root.Applications.a[3][-2]: a negative dimension"},
        {"not a number", "float a[0.0 / 0.0];",
         "array Root.Applications.a[nan]: a dimension that is not a number"},
        {"an infinite size", "double a[1.0 / 0.0];",
         "array Root.Applications.a[inf]: an infinite dimension"},
        {"a negative real size", "int a[-2.5];",
         "array Root.Applications.a[-2.5]: a negative dimension"},
        {"more elements than kept", "long n = 2000000000000; char a[n];",
         "array Root.Applications.a[2000000000000]: more than 1099511627776 elements"},
        {"an array of groups too large", "group a[100000000];",
         "array Root.Applications.a[100000000]: more than 16777216 elements in an array of "
         "groups"},
        {"an array of groups of a negative size", "group a[-3];",
         "array Root.Applications.a[-3]: a negative dimension"},
    };
    for (const Case& c : cases) {
        OMtest_reset();
        reports();
        const int64_t before = OMtest_live_objects();
        EXPECT_EQ(OMparse_buffer(OMinst_obj, c.text, 0), 1) << c.what;
        EXPECT_THAT(reports(), ElementsAre(c.told)) << c.what;
        // Nothing was made for the elements.
        EXPECT_LE(OMtest_live_objects() - before, 2) << c.what;
        int64_t size = -1;
        EXPECT_LT(OMget_array_size_n(obj("a"), &size), 1) << c.what;
        // Looked at again, the refusal is not told again.
        OMget_array_size_n(obj("a"), &size);
        EXPECT_THAT(reports(), ElementsAre()) << c.what;
    }
}

// A refused size keeps the array without a value until its size is one it can hold.
TEST_F(TreeLimits, ARefusedArrayTakesAValueOnceItsSizeIsACount) {
    build("int n = 3;");
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "n = -1; int a[n];\na = {7, 8};\n", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("array Root.Applications.a[-1]: a negative dimension",
                                       "buffer:2: cannot assign \"a\": out of range"));
    build("n = 2; a = {7, 8};\n$int a\n");
    EXPECT_EQ(printed(), "{7,8}\n");
    // A later bad size is told again.
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "n = -4;\n$int a\n", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("array Root.Applications.a[-4]: a negative dimension",
                                       "buffer:2: \"$int\" failed: out of range"));
}

// Calls that count in int are refused a count beyond it, once, instead of a count cut short;
// the 64-bit calls give it.
TEST_F(TreeLimits, IntCountsBeyondTheirRangeAreRefusedNotCutShort) {
    build("long n = 3000000000; char big[n]; int small[4];");
    int size = -1;
    EXPECT_EQ(OMget_array_size(obj("big"), &size), OM_ERR_RANGE);
    EXPECT_EQ(size, -1);
    int ndim = 0;
    int dims[8] = {0};
    EXPECT_EQ(OMget_array_dims(obj("big"), &ndim, dims), OM_ERR_RANGE);
    EXPECT_THAT(reports(), ElementsAre("array Root.Applications.big has 3000000000 elements, "
                                       "more than a count of type int holds"));
    EXPECT_EQ(OMget_array_size(obj("big"), &size), OM_ERR_RANGE);
    EXPECT_THAT(reports(), ElementsAre());
    int64_t size64 = 0;
    ASSERT_EQ(OMget_array_size_n(obj("big"), &size64), 1);
    EXPECT_EQ(size64, 3000000000);
    ASSERT_EQ(OMget_array_size(obj("small"), &size), 1);
    EXPECT_EQ(size, 4);
    ASSERT_EQ(OMget_array_dims(obj("small"), &ndim, dims), 1);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(dims[0], 4);
}

// A long chain of connections is followed as far as is safe and told as such; a cycle is still
// told as a cycle.
TEST_F(TreeLimits, ALongChainOfConnectionsIsToldAsTooDeepNotAsACycle) {
    std::string text = "int c0 = 1;\n";
    for (int i = 1; i < 400; ++i)
        text += "int c" + std::to_string(i) + " => c" + std::to_string(i - 1) + ";\n";
    build(text);
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "$int c399\n", 0), 0);
    std::vector<std::string> got = reports();
    ASSERT_FALSE(got.empty());
    EXPECT_THAT(got[0], HasSubstr("connections nested deeper than 200 levels at "
                                  "Root.Applications.c"));
    for (const std::string& line : got) EXPECT_THAT(line, ::testing::Not(HasSubstr("cycle")));
    // A short chain is followed to its end.
    build("$int c30\n");
    EXPECT_EQ(printed(), "1\n");
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "int x => y; int y => x;\n$int x\n", 0), 0);
    got = reports();
    ASSERT_FALSE(got.empty());
    EXPECT_THAT(got[0], HasSubstr("connection cycle at Root.Applications."));
}

// The nested groups of a deep tree, made through the object manager in one operation: the
// top, and the ids of every level.
std::vector<OMobj_id> make_deep_tree(OMobj_id parent, int levels) {
    std::vector<OMobj_id> ids;
    OMbegin_op();
    OMobj_id cur = parent;
    for (int i = 0; i < levels; ++i) {
        OMobj_id made = OMnull_obj;
        if (OMcreate_obj(OMstr_to_name("g"), OMstr_to_type("group"), cur, OMnull_obj,
                         OMlocal_proc_id, &made) != 1)
            break;
        ids.push_back(made);
        cur = made;
    }
    OMend_op();
    return ids;
}

// 100,000 nested groups (far more than the program's stack could recurse through): locked
// objects deep down keep the top, changes deep down are seen at the top, a copy is made and
// instanced, and everything goes again.
TEST_F(TreeLimits, TreesFarDeeperThanTheStackAreMadeCopiedAndRemoved) {
    constexpr int kLevels = 100000;
    const int64_t before = OMtest_live_objects();
    const std::vector<OMobj_id> deep = make_deep_tree(OMtempl_obj, kLevels);
    ASSERT_EQ(deep.size(), static_cast<size_t>(kLevels));
    EXPECT_EQ(OMtest_live_objects() - before, kLevels);
    // A copy of the deep template is instanced down to its bottom.
    build("g copy;");
    EXPECT_EQ(OMtest_live_objects() - before, 2 * kLevels);
    OMobj_id bottom = obj("copy");
    for (int i = 1; i < kLevels && !OMis_null_obj(bottom); ++i)
        bottom = OMfind_subobj(bottom, OMstr_to_name("g"), 0);
    ASSERT_FALSE(OMis_null_obj(bottom));
    int instanced = 0;
    ASSERT_EQ(OMget_obj_att(bottom, OM_att_inst, &instanced), 1);
    EXPECT_EQ(instanced, 1);
    // A change at the bottom is a change of the top.
    const int seq = OMget_obj_seq(obj("copy"), OMnull_obj, 1);
    build("int v = 1;", bottom);
    EXPECT_GT(OMget_obj_seq(obj("copy"), OMnull_obj, 1), seq);
    // Written, it would nest deeper than the reader takes back: refused in one line.
    std::string text = "kept";
    EXPECT_EQ(OMwrite_obj_to_string(obj("copy"), 0, text), 0);
    EXPECT_EQ(text, "");
    EXPECT_THAT(reports(), ElementsAre("cannot write Root.Applications.copy: it nests deeper "
                                       "than 240 levels, more than the reader takes back"));
    // Locked at the bottom, the copy stays.
    ASSERT_EQ(OMset_obj_atts(bottom, OM_atts_locked), 1);
    EXPECT_LT(OMuser_destroy_obj(obj("copy")), 1);
    EXPECT_THAT(reports(), ElementsAre("object is locked: Root.Applications.copy"));
    ASSERT_EQ(OMclr_obj_atts(bottom, OM_atts_locked), 1);
    ASSERT_EQ(OMuser_destroy_obj(obj("copy")), 1);
    ASSERT_EQ(OMuser_destroy_obj(deep.front()), 1);
    EXPECT_EQ(OMtest_live_objects(), before);
    EXPECT_THAT(reports(), ElementsAre());
}

// A tree as deep as the writer writes is read back into the same tree.
TEST_F(TreeLimits, ATreeAsDeepAsTheWriterWritesIsReadBack) {
    build("group deep;");
    const std::vector<OMobj_id> levels = make_deep_tree(obj("deep"), 240);
    ASSERT_EQ(levels.size(), 240u);
    build("int v = 7;", levels.back());
    std::string text;
    ASSERT_EQ(OMwrite_obj_to_string(obj("deep"), 0, text), 1);
    EXPECT_THAT(reports(), ElementsAre());
    ASSERT_EQ(OMuser_destroy_obj(obj("deep")), 1);
    build(text);
    std::string path = "deep";
    for (int i = 0; i < 240; ++i) path += ".g";
    EXPECT_EQ(ival((path + ".v").c_str()), 7);
}

// Every element at once is what one at a time gives, for each kind of list.
TEST_F(TreeLimits, ListsHandOutEveryElementAtOnceInOrder) {
    build("group a; group b; group c;\n"
          "group &conn[] => {c, a, b};\n"
          "group &refs[];\n"
          "group arr[3];\n"
          "group &through => arr;\n"
          "group &empty[];\n"
          "int value;\n");
    ASSERT_EQ(OMadd_obj_ref(obj("refs"), obj("b"), 0), 1);
    ASSERT_EQ(OMadd_obj_ref(obj("refs"), obj("c"), 0), 1);
    struct Case {
        const char* list;
        std::vector<std::string> want;  // the elements' paths below the instances
    };
    const Case cases[] = {
        {"conn", {"c", "a", "b"}},
        {"refs", {"b", "c"}},
        {"arr", {"arr[0]", "arr[1]", "arr[2]"}},
        {"through", {"arr[0]", "arr[1]", "arr[2]"}},
        {"empty", {}},
    };
    auto path = [](OMobj_id id) {
        char buf[256] = {0};
        return OMret_obj_path_to(id, OMinst_obj, buf, sizeof buf) ? std::string(buf)
                                                                   : std::string("?");
    };
    for (const Case& c : cases) {
        std::vector<OMobj_id> all;
        ASSERT_EQ(OMget_array_vals(obj(c.list), &all), 1) << c.list;
        std::vector<std::string> got;
        for (const OMobj_id& e : all) got.push_back(path(e));
        EXPECT_EQ(got, c.want) << c.list;
        for (size_t i = 0; i < all.size(); ++i) {
            OMobj_id one = OMnull_obj;
            ASSERT_EQ(OMget_array_val(obj(c.list), static_cast<int64_t>(i), &one, 0), 1) << c.list;
            EXPECT_EQ(one, all[i]) << c.list << " " << i;
        }
    }
    std::vector<OMobj_id> refs;
    ASSERT_EQ(OMget_array_refs(obj("conn"), &refs), 1);
    EXPECT_EQ(refs, (std::vector<OMobj_id>{obj("c"), obj("a"), obj("b")}));
    std::vector<OMobj_id> none;
    EXPECT_EQ(OMget_array_vals(obj("value"), &none), OM_ERR_TYPE);
    EXPECT_EQ(OMget_array_vals(OMnull_obj, &none), OM_ERR_MISSING);
}

}  // namespace
