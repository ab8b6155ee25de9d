// Value helpers: reads that keep the caller's value on failure, change tracking by stamps and
// sequence numbers, the string change holder, references, and instances of templates.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

using ValueHelpers = GdTest;

TEST_F(ValueHelpers, ReadsAndFailedReadsKeepTheOutput) {
    build(R"(
        group m {
            int i = 4; float f = 2.5; string s = "text"; float arr[3] = {1, 2, 3};
            int unset_i; float unset_f; string unset_s; float unset_arr[3];
        };
    )");
    OMobj_id m = obj("m");
    int i = -1;
    float f = -1;
    char* s = nullptr;
    ASSERT_EQ(GDget_int_val(m, "i", &i), 1);
    ASSERT_EQ(GDget_float_val(m, "f", &f), 1);
    ASSERT_EQ(GDget_str_val(m, "s", &s), 1);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_STREQ(s, "text");
    // The getters hand over ownership: strings are released with free, arrays with ARRfree_f.
    std::free(s);
    int n = 0;
    float* arr = nullptr;
    ASSERT_EQ(GDget_float_array(m, "arr", &n, &arr), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(arr[2], 3.0f);
    ARRfree_f(arr);

    // The unset names are declared without a value, whereas "missing" is not declared at all. The
    // getters answer 0 for both and do not tell the two apart.
    for (const char* name : {"unset_i", "unset_f", "unset_s", "unset_arr", "missing", ""}) {
        // The outputs start at values no getter would deliver here, so one that zeroed its output
        // before failing would be caught.
        int iv = 11;
        float fv = 12;
        char* sv = nullptr;
        int count = 13;
        float* av = nullptr;
        EXPECT_EQ(GDget_int_val(m, name, &iv), 0) << name;
        EXPECT_EQ(GDget_float_val(m, name, &fv), 0) << name;
        EXPECT_EQ(GDget_str_val(m, name, &sv), 0) << name;
        EXPECT_EQ(GDget_float_array(m, name, &count, &av), 0) << name;
        EXPECT_EQ(iv, 11) << name;
        EXPECT_EQ(fv, 12) << name;
        EXPECT_EQ(sv, nullptr) << name;
        EXPECT_EQ(count, 13) << name;
        EXPECT_EQ(av, nullptr) << name;
    }
    int iv = 11;
    EXPECT_EQ(GDget_int_val(OMnull_obj, "i", &iv), 0);
    EXPECT_EQ(iv, 11);
}

TEST_F(ValueHelpers, WritesAndTheirFailures) {
    build("group m { int i; float f; float arr[6]; int mode[5]; };");
    OMobj_id m = obj("m");
    const float window[6] = {0, 1, 0, 2, 0, 3};
    const int mode[5] = {1, 2, 4, 1, 1};
    EXPECT_EQ(GDset_int_val(m, "i", 5), 1);
    EXPECT_EQ(GDset_float_val(m, "f", 0.25f), 1);
    EXPECT_EQ(GDset_float_array(m, "arr", 6, window), 1);
    EXPECT_EQ(GDset_int_array(m, "mode", 5, mode), 1);
    // Cleared before reading back, so 5 and 0.25 can only have come from the object.
    int i = 0;
    float f = 0;
    ASSERT_EQ(GDget_int_val(m, "i", &i), 1);
    ASSERT_EQ(GDget_float_val(m, "f", &f), 1);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(f, 0.25f);
    int n = 0;
    float* arr = nullptr;
    ASSERT_EQ(GDget_float_array(m, "arr", &n, &arr), 1);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(arr[5], 3.0f);
    ARRfree_f(arr);

    // Setters do distinguish failures, unlike the getters above: an absent name or a null object
    // is OM_ERR_MISSING, and a null source array is OM_ERR_ARG even though the member exists.
    EXPECT_EQ(GDset_int_val(m, "missing", 1), OM_ERR_MISSING);
    EXPECT_EQ(GDset_float_val(OMnull_obj, "f", 1), OM_ERR_MISSING);
    EXPECT_EQ(GDset_float_array(m, "missing", 6, window), OM_ERR_MISSING);
    EXPECT_EQ(GDset_int_array(m, "mode", 5, nullptr), OM_ERR_ARG);
}

TEST_F(ValueHelpers, StampsSeeOtherWritesButNotOwnOnes) {
    build("group m { int i = 1; float f = 1; float arr[2] = {1, 2}; int later; };");
    OMobj_id m = obj("m");
    // One stamp per value. A getter compares the value's sequence number with the stamp, returns 1
    // if it is newer and moves the stamp up, so sharing a stamp between values would hide changes.
    unsigned si = 0, sf = 0, sa = 0, sl = 0;
    int i = 0;
    float f = 0;
    int n = 0;
    float* arr = nullptr;
    // A zero stamp has seen nothing.
    EXPECT_EQ(GDget_newint_val(m, "i", &si, &i), 1);
    EXPECT_EQ(GDget_newfloat_val(m, "f", &sf, &f), 1);
    EXPECT_EQ(GDget_newfloat_array(m, "arr", &sa, &n, &arr), 1);
    ARRfree_f(arr);
    // Read again: unchanged, but the value is still delivered.
    i = 0;
    EXPECT_EQ(GDget_newint_val(m, "i", &si, &i), 0);
    EXPECT_EQ(i, 1);
    arr = nullptr;
    EXPECT_EQ(GDget_newfloat_array(m, "arr", &sa, &n, &arr), 0);
    // A result of 0 means unchanged, not empty: an array is still handed over and the caller has
    // to free it in both cases.
    ASSERT_NE(arr, nullptr);
    ARRfree_f(arr);
    // Someone else's write is a change, once.
    build("m.i = 2; m.f = 3;");
    EXPECT_EQ(GDget_newint_val(m, "i", &si, &i), 1);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(GDget_newint_val(m, "i", &si, &i), 0);
    EXPECT_EQ(GDget_newfloat_val(m, "f", &sf, &f), 1);
    EXPECT_EQ(f, 3.0f);
    // The caller's own write is not.
    EXPECT_EQ(GDset_newint_val(m, "i", &si, 9), 1);
    EXPECT_EQ(GDget_newint_val(m, "i", &si, &i), 0);
    EXPECT_EQ(i, 9);
    // A stamp renewed without reading.
    build("m.f = 4;");
    // This brings sf up to the write of 4 without fetching the value, so the read that follows has
    // nothing new to report.
    ASSERT_EQ(GDget_obj_seq(m, "f", &sf, 3), 1);
    EXPECT_EQ(GDget_newfloat_val(m, "f", &sf, &f), 0);
    // A value that cannot be read yet keeps the stamp: its change shows once it is set.
    i = 77;
    EXPECT_EQ(GDget_newint_val(m, "later", &sl, &i), 0);
    EXPECT_EQ(i, 77);
    // Had the failed read moved the stamp, a caller polling for the first value could miss it.
    // With sl still 0, the assignment of 5 is reported.
    EXPECT_EQ(sl, 0u);
    build("m.later = 5;");
    EXPECT_EQ(GDget_newint_val(m, "later", &sl, &i), 1);
    EXPECT_EQ(i, 5);
}

// A record made zero-filled for a fresh instance must pick up the values the template gave,
// which no write has touched since: a zero stamp sees each of them once.
TEST_F(ValueHelpers, ZeroStampSeesTemplateDefaultsOnce) {
    build("GDM.DefaultLight l;");
    OMobj_id l = obj("l");
    // Each rewrite assigns the value the member already has. It must still count as a change,
    // because stamps follow writes and not contents; the string holder tested further down does
    // the opposite.
    struct Case {
        const char* what;
        const char* name;
        const char* rewrite;                 // writes the same value again
        std::function<int(unsigned*)> read;  // → the getter's result; checks the value read
    } cases[] = {
        {"int", "type", "l.type = 0;",
         [&](unsigned* st) {
             // Starts away from the expected 0, so a getter that delivers nothing fails the check.
             int v = -1;
             int r = GDget_newint_val(l, "type", st, &v);
             EXPECT_EQ(v, 0);
             return r;
         }},
        {"float", "angle", "l.angle = 45;",
         [&](unsigned* st) {
             float v = -1;
             int r = GDget_newfloat_val(l, "angle", st, &v);
             EXPECT_EQ(v, 45.0f);
             return r;
         }},
        {"float array", "color", "l.color = {1, 1, 1};",
         [&](unsigned* st) {
             int n = 0;
             float* a = nullptr;
             int r = GDget_newfloat_array(l, "color", st, &n, &a);
             EXPECT_EQ(n, 3);
             // Guards the element check, so a getter that delivers no array fails the test instead
             // of crashing it.
             if (a) {
                 EXPECT_EQ(a[0], 1.0f);
             }
             ARRfree_f(a);
             return r;
         }},
    };
    for (const Case& c : cases) {
        unsigned st = 0;
        // The order matters: the first read moves st from 0 to the current sequence number, which
        // is why the second returns 0.
        EXPECT_EQ(c.read(&st), 1) << c.what << ": first read";
        EXPECT_EQ(c.read(&st), 0) << c.what << ": read again";
        // Renewed without reading: nothing to report either.
        unsigned renewed = 0;
        ASSERT_EQ(GDget_obj_seq(l, c.name, &renewed, 3), 1) << c.what;
        EXPECT_EQ(c.read(&renewed), 0) << c.what << ": after a renewal";
        // A later write is a change for both.
        build(c.rewrite);
        EXPECT_EQ(c.read(&st), 1) << c.what << ": after a write";
        // The two stamps are independent, so the read through st does not use up the change for
        // renewed.
        EXPECT_EQ(c.read(&renewed), 1) << c.what << ": after a write";
    }
}

TEST_F(ValueHelpers, StringHolderComparesTexts) {
    build(R"(group m { string s = "a"; };)");
    OMobj_id m = obj("m");
    // Zero-filled means no text seen yet. The holder keeps the last text in h.last and the getter
    // compares contents, so a write that leaves the text the same is no change.
    GDstr_holder h{};
    char* out = nullptr;
    // The steps share the holder and the object, so each depends on the ones before: "b" counts as
    // changed only because the holder last saw "a".
    struct Step {
        const char* what;
        const char* assign;  // V statement run first, or null
        int changed;
        const char* text;
    } steps[] = {
        {"an empty holder sees the text", nullptr, 1, "a"},
        {"read again", nullptr, 0, "a"},
        {"the same text written again", R"(m.s = "a";)", 0, "a"},
        {"another text", R"(m.s = "b";)", 1, "b"},
    };
    for (const Step& st : steps) {
        if (st.assign) build(st.assign);
        EXPECT_EQ(GDget_newstr_val(m, "s", &h, &out), st.changed) << st.what;
        EXPECT_STREQ(out, st.text) << st.what;
        // The getter delivers a new string on every step, changed or not, so it is freed each
        // time.
        std::free(out);
        out = nullptr;
    }
    // The caller's own write: reported as written, then not seen as a change.
    EXPECT_EQ(GDset_newstr_val(m, "s", &h, "mine"), 1);
    EXPECT_EQ(GDget_newstr_val(m, "s", &h, &out), 0);
    EXPECT_STREQ(out, "mine");
    std::free(out);
    // Writing the stored text again writes nothing.
    int before = seq("m.s");
    EXPECT_EQ(GDset_newstr_val(m, "s", &h, "mine"), 0);
    // Without a holder there is no remembered text to compare with, so the 0 shows that the
    // comparison is made with the text stored in the object.
    EXPECT_EQ(GDset_newstr_val(m, "s", nullptr, "mine"), 0);
    EXPECT_EQ(seq("m.s"), before);
    EXPECT_EQ(GDset_newstr_val(m, "missing", &h, "x"), OM_ERR_MISSING);
    GDstr_holder_free(&h);
    // The pointer is cleared as well as freed, so the holder does not keep a dangling text.
    EXPECT_EQ(h.last, nullptr);
}

// An update method asks which of its values changed since its last run, with the sequence
// number it was given.
int g_changed_a = -1, g_changed_b = -1;
// Runs inside build, when a write to .a or .b triggers it, so the results go out through globals
// that the test reads afterwards. Their initial -1 differs from both changed (1) and unchanged
// (0), so a method that never ran is noticed.
int upd_method(OMobj_id mod, int, int seq) {
    int v = 0;
    g_changed_a = GDget_updint_val(mod, "a", seq, &v);
    float f = 0;
    g_changed_b = GDget_updfloat_val(mod, "b", seq, &f);
    return 1;
}

TEST_F(ValueHelpers, UpdatedSinceAMethodRan) {
    // The function is registered before the build, since the omethod refers to it only by this
    // name.
    OMadd_named_func(&upd_method, "gd_test_upd");
    build(R"(group mod { int a = 1; float b = 2; omethod upd(.a, .b) = "gd_test_upd"; };)");
    // This write runs the method with a sequence number older than the new a but not older than b,
    // giving 1 and 0. The write to b below reverses the two, which shows that a's change is not
    // reported twice.
    build("mod.a = 5;");
    EXPECT_EQ(g_changed_a, 1);
    EXPECT_EQ(g_changed_b, 0);
    build("mod.b = 6;");
    EXPECT_EQ(g_changed_a, 0);
    EXPECT_EQ(g_changed_b, 1);
    // Against the last run of the method's own object.
    int last = OMget_obj_seq(obj("mod.upd"), OMnull_obj, 0);
    int v = 0;
    EXPECT_EQ(GDget_updint_val(obj("mod"), "a", last, &v), 0);
    EXPECT_EQ(v, 5);
}

TEST_F(ValueHelpers, References) {
    build(R"(
        group target; group other;
        group m { group &set => <-.target; group &unset; group inplace; int value = 1;
                  group &chain => <-.m.unset; };
    )");
    OMobj_id m = obj("m");
    // The result is 1 for an object found, 0 for a reference that leads nowhere, and -1 for a name
    // that does not exist. A reference to an unset reference, as in chain, also counts as leading
    // nowhere, and a plain subobject such as inplace is returned itself.
    struct Case {
        const char* name;
        int result;
        OMobj_id expect;
    } cases[] = {
        {"set", 1, obj("target")},        {"unset", 0, OMnull_obj},    {"chain", 0, OMnull_obj},
        {"inplace", 1, obj("m.inplace")}, {"missing", -1, OMnull_obj},
    };
    for (const Case& c : cases) {
        // Starts as a real object, so the null expected for 0 and -1 proves that the output is
        // cleared on failure. The value getters, by contrast, leave theirs alone.
        OMobj_id out = obj("other");
        EXPECT_EQ(GDget_refer_db(m, c.name, &out), c.result) << c.name;
        EXPECT_EQ(out, c.expect) << c.name;
        out = obj("other");
        EXPECT_EQ(GDget_refer_db2(m, c.name, &out), c.result) << c.name;
        EXPECT_EQ(out, c.expect) << c.name;
    }

    OMobj_id out = OMnull_obj;
    int s1 = 0, s2 = 0;
    ASSERT_EQ(GDget_seqref_db(m, "unset", 2, &out, &s1), 0);
    ASSERT_EQ(GDset_refer_db(m, "unset", obj("other")), 1);
    ASSERT_EQ(GDget_seqref_db(m, "unset", 2, &out, &s2), 1);
    EXPECT_EQ(out, obj("other"));
    // Pointing the reference at another object has to raise its sequence number, or a caller
    // watching that number would keep using the old target.
    EXPECT_GT(s2, s1);
    // Setting the null object clears the reference and counts as success.
    ASSERT_EQ(GDset_refer_db(m, "unset", OMnull_obj), 1);
    EXPECT_EQ(GDget_refer_db(m, "unset", &out), 0);
    // An embedded group is not a reference and cannot be redirected, which is a different error
    // from a name that is absent.
    EXPECT_EQ(GDset_refer_db(m, "inplace", obj("other")), OM_ERR_TYPE);
    EXPECT_EQ(GDset_refer_db(m, "missing", obj("other")), OM_ERR_MISSING);
}

TEST_F(ValueHelpers, InstancesOfTemplates) {
    build("group parent;");
    OMobj_id parent = obj("parent");
    // A null name leaves the naming to GDcreate_instance, so for that row only the parent and the
    // probe are checked. Paths may be dotted to reach a template inside a library.
    struct Case {
        const char* path;
        const char* name;
        const char* probe;  // a sub-object the instance must have
    } cases[] = {
        {"DefaultProps", "Props", "inherit"},         {"DefaultModes", "Modes", "mode"},
        {"DefaultPickInfo", "PickInfo", "pick_data"}, {"GDM.DefaultTexture", "Texture", "tile"},
        {"GDM.DefaultXform", nullptr, "mat"},
    };
    for (const Case& c : cases) {
        OMobj_id made = GDcreate_instance(parent, c.path, c.name);
        ASSERT_FALSE(OMis_null_obj(made)) << c.path;
        EXPECT_EQ(OMret_obj_parent(made), parent) << c.path;
        if (c.name) {
            EXPECT_STREQ(OMret_obj_name(made), c.name) << c.path;
        }
        EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(made, c.probe, 1))) << c.path;
    }
    // An unknown template and a null parent both give the null object, so callers must test the
    // result before using it.
    EXPECT_TRUE(OMis_null_obj(GDcreate_instance(parent, "NoSuchTemplate", "x")));
    EXPECT_TRUE(OMis_null_obj(GDcreate_instance(OMnull_obj, "DefaultProps", "x")));
    ERRcapture_stop();
    ERRcapture_start();
    // The loop above already made an instance called "Props" under this parent, and a second one
    // is refused rather than renamed.
    EXPECT_TRUE(OMis_null_obj(GDcreate_instance(parent, "DefaultProps", "Props")))
        << "the name is taken";
    reports();
}

}  // namespace
