// The wrapper base classes against a real object tree: member reads and writes, strings and
// enumerations, arrays of values, the group interface's defaults and arrays of groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/om/omx.h"
#include "platform/v/v.h"
#include "tests/params/omx_trace.h"
#include "tests/support/test_support.h"

namespace {

using omx_test::Trace;

// Checks the OMX wrapper classes against objects parsed into a real object tree. Each test binds
// wrappers to the group m or g by parent id and member name, then compares what they read and
// write with what the object manager itself returns for the same member. The wrappers look their
// object up when used, so a test may change, add or destroy members behind them. The tree is built
// anew for each test, and tests rely on its starting values.
class OmxMembers : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        // Longer than the 256-byte buffer used in the string test, so that reading names[1] has to
        // cut it. The raw string below is closed and reopened around it to insert the text.
        const std::string long_text(300, 'x');
        std::string text = R"(
            group m {
                int i = 5;
                int unset_i;
                double r = 2.5;
                long l = 5000000000;
                string s = "abc";
                string unset_s;
                prim p;
                string e = "mpeg" { string choices[3] = {"none", "mpeg", "avi"}; };
                string n = "2";
                string names[2] = {"short", ")" + long_text + R"("};
                float arr[3] = {1, 2, 3};
                int src = 41;
            };
            group g {
                int nitems = 3;
                Item items[nitems];
            };
        )";
        // The Item template has to be known before the second parse, because group g declares an
        // array of it. The length of that array follows nitems, which lets tests resize it by
        // writing one integer.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, "group Item { int id; };", 0), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        m = OMfind_str_subobj(OMinst_obj, "m", 1);
        g = OMfind_str_subobj(OMinst_obj, "g", 1);
        ASSERT_FALSE(OMis_null_obj(m));
    }
    void TearDown() override { OMtest_reset(); }

    // Looks the path up again on each call and gives the null id when there is no such object,
    // which tests use to show that something was not created.
    OMobj_id sub(const char* path) const { return OMfind_str_subobj(m, path, 1); }

    OMobj_id m = OMnull_obj;
    OMobj_id g = OMnull_obj;
};

TEST_F(OmxMembers, ReadsAndWritesGoThroughTheObjectManager) {
    OMXint i(m, "i", OMX_MEMBER, nullptr, "int");
    OMXreal r(m, "r", OMX_MEMBER, nullptr, "double");
    OMXlong l(m, "l", OMX_MEMBER, nullptr, "long");
    OMXstr s(m, "s", OMX_MEMBER, nullptr, "string");
    OMXprim p(m, "p", OMX_MEMBER, nullptr, "prim");

    EXPECT_EQ(int(i), 5);
    EXPECT_EQ(double(r), 2.5);
    EXPECT_EQ(int64_t(l), 5000000000LL);
    EXPECT_TRUE(s == "abc");

    // Changed behind the wrappers: they read the new values (nothing is kept).
    ASSERT_EQ(OMset_int_val(sub("i"), 9), 1);
    ASSERT_EQ(OMset_real_val(sub("r"), -1.25), 1);
    ASSERT_EQ(OMset_long_val(sub("l"), -7000000000LL), 1);
    ASSERT_EQ(OMset_str_val(sub("s"), "def"), 1);
    EXPECT_EQ(int(i), 9);
    EXPECT_EQ(double(r), -1.25);
    EXPECT_EQ(int64_t(l), -7000000000LL);
    EXPECT_TRUE(s == "def");

    // Written through the wrappers: the object manager has the values.
    i = 11;
    r = 0.5;
    l = int64_t(1) << 40;
    s = "ghi";
    int iv = 0;
    double rv = 0;
    int64_t lv = 0;
    char* text = nullptr;
    ASSERT_EQ(OMget_int_val(sub("i"), &iv), 1);
    ASSERT_EQ(OMget_real_val(sub("r"), &rv), 1);
    ASSERT_EQ(OMget_long_val(sub("l"), &lv), 1);
    ASSERT_EQ(OMget_str_val(sub("s"), &text, 0), 1);
    EXPECT_EQ(iv, 11);
    EXPECT_EQ(rv, 0.5);
    EXPECT_EQ(lv, int64_t(1) << 40);
    EXPECT_STREQ(text, "ghi");
    // Called with a null pointer and a size of 0, OMget_str_val handed out an allocated string,
    // which the caller has to free.
    std::free(text);

    // An open primitive takes the type of what it is given.
    p = 2.75;
    EXPECT_EQ(double(p), 2.75);
    // Reading a real value as an int drops the fraction, so 2.75 gives 2.
    EXPECT_EQ(int(p), 2);
    p = 4;
    int type = -1;
    ASSERT_EQ(OMget_data_type(sub("p"), &type), 1);
    EXPECT_EQ(type, 3) << "an int written into a prim is an int";
    EXPECT_EQ(int(p), 4);
}

TEST_F(OmxMembers, UnsetAndMissingValuesReadAsZeroWithoutAReport) {
    kt_test::Capture capture;
    // Two members that exist without a value and one name that does not exist. Wrappers of every
    // kind are tried on each, so the type often does not fit the member either, for example an
    // OMXint on unset_s.
    for (const char* name : {"unset_i", "unset_s", "nothere"}) {
        SCOPED_TRACE(name);
        OMXint i(m, name, OMX_MEMBER, nullptr, "int");
        OMXreal r(m, name, OMX_MEMBER, nullptr, "double");
        OMXlong l(m, name, OMX_MEMBER, nullptr, "long");
        OMXprim p(m, name, OMX_MEMBER, nullptr, "prim");
        OMXstr s(m, name, OMX_MEMBER, nullptr, "string");
        // Starts at 77 so that the zeros checked below must have been written by the failing
        // getters and are not just left over.
        int iv = 77;
        double rv = 77;
        int64_t lv = 77;
        EXPECT_NE(i.get_int_val(&iv), 1);
        EXPECT_NE(r.get_real_val(&rv), 1);
        EXPECT_NE(l.get_long_val(&lv), 1);
        EXPECT_EQ(iv, 0);
        EXPECT_EQ(rv, 0);
        EXPECT_EQ(lv, 0);
        EXPECT_EQ(int(i), 0);
        EXPECT_EQ(double(r), 0);
        EXPECT_EQ(int64_t(l), 0);
        EXPECT_EQ(int(p), 0);
        EXPECT_EQ(double(p), 0);
        EXPECT_EQ(i.valid_obj(), 0);
        // Any address that is not null will do, as it is never read through. It shows that a
        // failed read sets the pointer to null.
        char* text = reinterpret_cast<char*>(&iv);
        EXPECT_NE(s.get_str_val(&text), 1);
        EXPECT_EQ(text, nullptr);
        // The text and its terminator fill all 8 bytes. When the caller supplies the buffer, a
        // failed read leaves an empty string in it instead of the old content.
        char buf[8] = "garbage";
        char* into = buf;
        EXPECT_NE(s.get_str_val(&into, sizeof buf), 1);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(s.ret_str_val(), nullptr);
    }
    OMXint missing(m, "nothere", OMX_MEMBER, nullptr, "int");
    EXPECT_NE(missing.set_int_val(3), 1);
    EXPECT_TRUE(OMis_null_obj(sub("nothere"))) << "a write never creates the sub-object";
    EXPECT_EQ(capture.count(), 0u) << capture.text();
}

// The wrapper is made before its member exists. It finds the member once it has been parsed in,
// and goes back to the null id and the value 0 after it is destroyed, so a wrapper may outlive its
// object.
TEST_F(OmxMembers, AMemberIsLookedUpAtEachUse) {
    OMXint later(m, "later", OMX_MEMBER, nullptr, "int");
    EXPECT_TRUE(OMis_null_obj(later.obj_id()));
    ASSERT_EQ(OMparse_buffer(m, "int later = 3;", 0), 1);
    EXPECT_EQ(later.obj_id(), sub("later"));
    EXPECT_EQ(int(later), 3);
    ASSERT_EQ(OMuser_destroy_obj(sub("later")), 1);
    EXPECT_TRUE(OMis_null_obj(later.obj_id()));
    EXPECT_EQ(int(later), 0);

    // Top-level and element wrappers name their object itself.
    OMXint top(sub("i"), nullptr, OMX_TOP, nullptr, "int");
    EXPECT_EQ(top.obj_id(), sub("i"));
    EXPECT_EQ(int(top), 5);
}

TEST_F(OmxMembers, StringsCompareAndCopyWithinTheirBuffers) {
    OMXstr s(m, "s", OMX_MEMBER, nullptr, "string");
    OMXstr unset(m, "unset_s", OMX_MEMBER, nullptr, "string");
    OMXstr names(m, "names", OMX_MEMBER, nullptr, "string");

    EXPECT_TRUE(s == "abc");
    EXPECT_TRUE(s != "ab");
    EXPECT_TRUE(s != "abcd");
    EXPECT_TRUE(s != nullptr);
    EXPECT_FALSE(unset == "") << "an unset string equals nothing";
    EXPECT_FALSE(unset == nullptr);
    ASSERT_EQ(OMset_str_val(sub("unset_s"), ""), 1);
    EXPECT_TRUE(unset == "") << "once set to the empty text it equals it";

    EXPECT_STREQ(s.ret_str_val(), "abc");
    // The size counts the terminator: 3 bytes hold "ab" and the closing zero. Cutting the text
    // still counts as success, so the return value does not tell a caller that characters were
    // lost.
    char small[3];
    char* into = small;
    ASSERT_EQ(s.get_str_val(&into, sizeof small), 1);
    EXPECT_STREQ(small, "ab");

    char buf[256];
    // Filled without a terminator, so strlen below gives a sensible length only if the call wrote
    // one. ret_str_array_val takes no size and wrote 256 bytes for the long name, so a caller has
    // to bring a buffer of at least that size.
    std::memset(buf, '#', sizeof buf);
    EXPECT_STREQ(names.ret_str_array_val(0, buf), "short");
    ASSERT_EQ(names.ret_str_array_val(1, buf), buf);
    EXPECT_EQ(std::strlen(buf), 255u) << "300 characters are cut to 255 and the terminator";
    EXPECT_EQ(names.ret_str_array_val(2, buf), nullptr);
    EXPECT_EQ(names.ret_str_array_val(-1, buf), nullptr);
    EXPECT_EQ(s.ret_str_array_val(0, buf), nullptr) << "not an array";
}

// Positions count from 0: "mpeg" is the second of the three choices and reads as 1, and writing 2
// stores the text "avi". Only integer writes are checked against the choices. set_str_val accepts
// "mov", and it is the next integer read that fails and gives 0.
TEST_F(OmxMembers, EnumerationsReadTheirPositionAmongTheChoices) {
    OMXenum e(m, "e", OMX_MEMBER, nullptr, "string");
    OMXenum n(m, "n", OMX_MEMBER, nullptr, "string");
    OMXenum unset(m, "unset_s", OMX_MEMBER, nullptr, "string");
    int v = -1;

    ASSERT_EQ(e.get_int_val(&v), 1);
    EXPECT_EQ(v, 1);
    e = 2;
    EXPECT_TRUE(e == "avi");
    EXPECT_EQ(int(e), 2);
    EXPECT_NE(e.set_int_val(3), 1) << "no fourth choice";
    EXPECT_NE(e.set_int_val(-1), 1);
    EXPECT_TRUE(e == "avi") << "a refused position changes nothing";
    ASSERT_EQ(e.set_str_val("mov"), 1);
    EXPECT_NE(e.get_int_val(&v), 1) << "a text that is no choice has no position";
    EXPECT_EQ(v, 0);

    // Without choices the text is the number.
    ASSERT_EQ(n.get_int_val(&v), 1);
    EXPECT_EQ(v, 2);
    n = 7;
    EXPECT_TRUE(n == "7");
    // The whole text has to be a number; leading digits followed by something else are refused.
    ASSERT_EQ(OMset_str_val(sub("n"), "7x"), 1);
    EXPECT_NE(n.get_int_val(&v), 1);
    EXPECT_EQ(unset.get_int_val(&v), 0) << "unset";
}

TEST_F(OmxMembers, ArraysOfValues) {
    OMXobj arr(m, "arr", OMX_MEMBER, nullptr, nullptr);
    int size = -1;
    ASSERT_EQ(arr.get_array_size(&size), 1);
    EXPECT_EQ(size, 3);

    int type = -1;
    size = 0;
    auto* f = static_cast<float*>(arr.ret_array_ptr(OM_GET_ARRAY_RD, &size, &type));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(f[2], 3.0f);
    // The array pointer belongs to the caller and is given back with ARRfree, as are the converted
    // and the re-read arrays below.
    ARRfree(f);

    // The member holds floats, and this call returns them converted to doubles, so the result can
    // be read as double.
    auto* d = static_cast<double*>(arr.ret_typed_array_ptr(5, OM_GET_ARRAY_RD, &size));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[1], 2.0);
    ARRfree(d);

    float rgb[3] = {0.25f, 0.5f, 0.75f};
    // The source is a local array, so it has to be copied; the object must not keep or free its
    // address.
    ASSERT_EQ(arr.set_array(4, rgb, 3, OM_SET_ARRAY_COPY), 1);
    float* back = nullptr;
    int n = 0;
    int want = 4;
    ASSERT_EQ(OMget_array_sz(sub("arr"), &want, &back, &n, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(back[0], 0.25f);
    ARRfree(back);

    OMXobj missing(m, "nothere", OMX_MEMBER, nullptr, nullptr);
    EXPECT_EQ(missing.ret_array_ptr(OM_GET_ARRAY_RD, &size, &type), nullptr);
    // Set to a wrong value first, to show that a failed size query writes 0.
    size = 9;
    EXPECT_NE(missing.get_array_size(&size), 1);
    EXPECT_EQ(size, 0);
}

TEST_F(OmxMembers, PrimitivesReadInTheirOwnTypeAndConnect) {
    OMXbprim b(m, "p", OMX_MEMBER, nullptr, "prim");
    // Stores a link to src, not its present value. All three getters read 41 through it, and the
    // later write to src shows up without another set_obj_val.
    ASSERT_EQ(b.set_obj_val(sub("src")), 1);
    int iv = 0;
    int64_t lv = 0;
    double rv = 0;
    ASSERT_EQ(b.get_int_val(&iv), 1);
    ASSERT_EQ(b.get_long_val(&lv), 1);
    ASSERT_EQ(b.get_real_val(&rv), 1);
    EXPECT_EQ(iv, 41);
    EXPECT_EQ(lv, 41);
    EXPECT_EQ(rv, 41.0);
    ASSERT_EQ(OMset_int_val(sub("src"), 42), 1);
    ASSERT_EQ(b.get_int_val(&iv), 1);
    EXPECT_EQ(iv, 42) << "connected: follows its source";
    ASSERT_EQ(b.set_obj_val(OMnull_obj), 1);
    EXPECT_NE(b.get_int_val(&iv), 1) << "the null id unsets";
}

TEST_F(OmxMembers, TheGroupInterfaceAnswersNothingOfItsOwn) {
    OMXgroup grp(m, nullptr, OMX_TOP, nullptr, "Keltrova.KTthing");
    // Only the address of anchor matters. ret_class_ptr hands the given pointer back when the name
    // matches in full and null otherwise, so the shortened "OMXgrou" is refused.
    int anchor = 0;
    EXPECT_EQ(grp.class_cast("OMXgroup"), nullptr);
    EXPECT_EQ(grp.class_cast(nullptr), nullptr);
    EXPECT_EQ(grp.ret_class_ptr("OMXgroup", &anchor), &anchor);
    EXPECT_EQ(grp.ret_class_ptr("OMXgrou", &anchor), nullptr);
    EXPECT_EQ(grp.ret_class_ptr(nullptr, &anchor), nullptr);
    EXPECT_EQ(grp.update(8, 1), 0);
    EXPECT_EQ(grp.deinstance(), 1);
    EXPECT_EQ(grp.obj_id(), m);
    EXPECT_STREQ(grp.type_name(), "Keltrova.KTthing");
}

TEST_F(OmxMembers, ArrayOfGroupsIndexOutOfRangeIsReportedAndGivesNull) {
    OMXgroup_array items(g, "items", OMX_MEMBER, nullptr);
    ASSERT_EQ(items.size(), 3);
    struct Case {
        int64_t index;
        const char* text;
    };
    const Case cases[] = {
        {-1, "index -1 out of range 0..2 of items"},
        {3, "index 3 out of range 0..2 of items"},
        // Cut to 32 bits this would be element 1.
        {(int64_t(1) << 32) + 1, "index 4294967297 out of range 0..2 of items"},
    };
    // Each index has its own capture, so exactly one report must come from each bad access, and
    // its text must show the full 64-bit index.
    for (const Case& c : cases) {
        ERRcapture_start();
        EXPECT_EQ(items[c.index], nullptr) << c.index;
        std::vector<ErrRecord> reports = ERRcapture_stop();
        ASSERT_EQ(reports.size(), 1u) << c.index;
        EXPECT_EQ(reports[0].routine, "OMXgroup_array");
        EXPECT_EQ(reports[0].text, c.text);
    }

    // With no elements even index 0 is out of range. The null result must again come with one
    // report naming the array.
    ASSERT_EQ(OMset_int_val(OMfind_str_subobj(g, "nitems", 0), 0), 1);
    ERRcapture_start();
    EXPECT_EQ(items[0], nullptr);
    std::vector<ErrRecord> reports = ERRcapture_stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("items"), std::string::npos) << reports[0].text;

    OMXgroup_array missing(g, "nothere", OMX_MEMBER, nullptr);
    ERRcapture_start();
    EXPECT_EQ(missing[0], nullptr);
    EXPECT_EQ(ERRcapture_stop().size(), 1u);
}

TEST_F(OmxMembers, ArrayOfGroupsKeepsOneWrapperPerElement) {
    Trace trace;
    // Held by pointer so the test can destroy the array wrapper while the trace, declared before
    // it, is still recording.
    auto items = std::make_unique<OMXgroup_array>(g, "items", OMX_MEMBER, nullptr);
    OMobj_id e1 = OMnull_obj;
    ASSERT_EQ(OMget_array_val(OMfind_str_subobj(g, "items", 1), 1, &e1, 0), 1);

    OMXgroup* w1 = (*items)[1];
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(w1->obj_id(), e1);
    EXPECT_EQ(w1->mode(), OMX_ELEMENT);
    EXPECT_EQ(w1->name(), OMnull_name);
    EXPECT_EQ(w1->type_name(), nullptr);
    EXPECT_EQ(w1->parent(), nullptr);
    EXPECT_EQ((*items)[1], w1) << "the same element keeps its wrapper";
    OMXgroup* w0 = (*items)[0];
    ASSERT_NE(w0, nullptr);
    EXPECT_NE(w0, w1);

    // The array shrinks: the wrapper of the element that is gone goes with it; element 0 keeps
    // its wrapper.
    OMobj_id n = OMfind_str_subobj(g, "nitems", 0);
    ASSERT_EQ(OMset_int_val(n, 1), 1);
    // Cleared after the resize, so the one destruction seen next is caused by the access to
    // element 0. Wrappers of lost elements are dropped at the next indexing, not when nitems
    // changes, and w1 must not be used from there on.
    trace.clear();
    EXPECT_EQ((*items)[0], w0);
    std::vector<omx_test::Bound> gone = trace.gone();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].wrapper, w1);

    // Grown again, index 1 holds a new element, which gets a wrapper of its own.
    ASSERT_EQ(OMset_int_val(n, 3), 1);
    OMobj_id e1_new = OMnull_obj;
    ASSERT_EQ(OMget_array_val(OMfind_str_subobj(g, "items", 1), 1, &e1_new, 0), 1);
    // The ids are compared, not the wrapper addresses, because a new wrapper may be placed at the
    // address of the destroyed one.
    ASSERT_NE(e1_new, e1);
    OMXgroup* w1_new = (*items)[1];
    ASSERT_NE(w1_new, nullptr);
    EXPECT_EQ(w1_new->obj_id(), e1_new);
    EXPECT_EQ((*items)[0], w0);

    // Every element wrapper goes with the array wrapper.
    trace.clear();
    items.reset();
    // The three are the wrappers of elements 0 and 1 and the array wrapper itself. Element 2 was
    // never asked for, and wrappers are made on first access, so it has none.
    EXPECT_EQ(trace.gone().size(), 3u);
}

}  // namespace
