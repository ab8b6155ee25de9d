// A type used inside another type is a copy of it as it was then: the copy keeps that, whatever
// happens to its source later, changing the copy changes nothing else, and what a copy shows of
// its sub-objects (values, connections, arrays, what is inherited) is what a whole copy shows.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/platform/v/parse_apply_util.h"

namespace {

using ::testing::ElementsAre;

class TypeCopies : public parse_test::TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        build(R"(
group T {
   int a = 1;
   group sub {
      float x = 2;
      string s = "q";
      int arr[3] = {1, 2, 3};
      int c => <-.a + 1;
      group deeper { int d = 4; };
   };
};
group U { T t; };
)",
              OMtempl_obj);
    }
    static OMobj_id templ(const char* path) { return obj(path, OMtempl_obj); }
    static std::string written(OMobj_id id) {
        std::string text;
        EXPECT_EQ(OMwrite_obj_to_string(id, 0x148, text), 1);
        return text;
    }
    static int count_of(OMobj_id id) {
        int n = -1;
        OMget_num_subobjs(id, &n);
        return n;
    }
};

TEST_F(TypeCopies, ACopyKeepsWhatItsSourceWasWhenItWasMade) {
    // The source changes in every way a copy takes from it: a value, an array written in
    // place, a new member, a new connection.
    ASSERT_EQ(OMset_real_val(templ("T.sub.x"), 5), 1);
    int type = DTYPE_INT;
    int* p = nullptr;
    int n = 0;
    ASSERT_EQ(OMget_array_sz(templ("T.sub.arr"), &type, &p, &n, OM_GET_ARRAY_WR), 1);
    p[0] = 9;
    ARRfree(p);
    ASSERT_EQ(OMparse_buffer(templ("T.sub.deeper"), "int added = 6;", 0), 1);
    ASSERT_EQ(OMparse_buffer(templ("T"), "int b = 3; sub { c => <-.b * 10; };", 0), 1);
    build("group W { T t; };", OMtempl_obj);
    build("U u; W w; T tt;");

    for (const char* path : {"U.t.sub.x", "u.t.sub.x"})
        EXPECT_EQ(rval(path, path[0] == 'U' ? OMtempl_obj : OMinst_obj), 2) << path;
    EXPECT_THAT(ivals("u.t.sub.arr"), ElementsAre(1, 2, 3));
    EXPECT_FALSE(exists("u.t.sub.deeper.added"));
    EXPECT_FALSE(exists("u.t.b"));
    EXPECT_EQ(ival("u.t.sub.c"), 2);
    EXPECT_EQ(ival("u.t.sub.deeper.d"), 4);

    // Copies made after the change see it.
    for (const char* root : {"w.t", "tt"}) {
        const std::string at = root;
        EXPECT_EQ(rval((at + ".sub.x").c_str()), 5) << root;
        EXPECT_THAT(ivals((at + ".sub.arr").c_str()), ElementsAre(9, 2, 3)) << root;
        EXPECT_EQ(ival((at + ".sub.deeper.added").c_str()), 6) << root;
        EXPECT_EQ(ival((at + ".sub.c").c_str()), 30) << root;
    }
}

TEST_F(TypeCopies, ChangingACopyLeavesItsSourceAndEveryOtherCopy) {
    build("group V { T t; }; group X { U u; };", OMtempl_obj);
    ASSERT_EQ(OMset_real_val(templ("U.t.sub.x"), 7), 1);
    ASSERT_EQ(OMparse_buffer(templ("U.t.sub.deeper"), "int own = 8;", 0), 1);
    // X was made before U changed: it keeps the U it copied.
    build("group X2 { U u; };", OMtempl_obj);
    build("U u; V v; X x; X2 x2;");

    EXPECT_EQ(rval("T.sub.x", OMtempl_obj), 2);
    EXPECT_FALSE(exists("T.sub.deeper.own", OMtempl_obj));
    EXPECT_EQ(rval("v.t.sub.x"), 2);
    EXPECT_EQ(rval("x.u.t.sub.x"), 2);
    EXPECT_FALSE(exists("x.u.t.sub.deeper.own"));
    EXPECT_EQ(rval("u.t.sub.x"), 7);
    EXPECT_EQ(ival("u.t.sub.deeper.own"), 8);
    EXPECT_EQ(rval("x2.u.t.sub.x"), 7);

    // An instance's change stays in the instance.
    ASSERT_EQ(OMset_real_val(obj("v.t.sub.x"), 11), 1);
    EXPECT_EQ(rval("V.t.sub.x", OMtempl_obj), 2);
    build("V v2;");
    EXPECT_EQ(rval("v2.t.sub.x"), 2);
}

TEST_F(TypeCopies, ACopyOfACopyShowsWhatAWholeCopyShows) {
    // u.t comes from T through U's copy of it, h.t straight from T.
    build("group Y { U u; }; ", OMtempl_obj);
    build("Y y; group h { T t; }; group g { U u; };");
    EXPECT_EQ(written(obj("y.u.t")), written(obj("h.t")));
    EXPECT_EQ(written(obj("g.u")), written(obj("y.u")));
    EXPECT_EQ(written(templ("U.t")), written(templ("Y.u.t")));
    for (const char* path : {"t", "t.sub", "t.sub.deeper"}) {
        const std::string at = path;
        EXPECT_EQ(count_of(obj(("y.u." + at).c_str())), count_of(obj(("h." + at).c_str())))
            << path;
        EXPECT_EQ(count_of(templ(("Y.u." + at).c_str())), count_of(obj(("h." + at).c_str())))
            << path;
    }
    // Inherited members are inherited in every copy.
    for (const char* path : {"t", "t.a", "t.sub", "t.sub.x", "t.sub.deeper", "t.sub.deeper.d"}) {
        const std::string at = path;
        EXPECT_EQ(OMget_obj_atts(obj(("y.u." + at).c_str()), OM_atts_wasvirtual),
                  OMget_obj_atts(obj(("g.u." + at).c_str()), OM_atts_wasvirtual))
            << path;
        EXPECT_NE(OMget_obj_atts(templ(("Y.u." + at).c_str()), OM_atts_wasvirtual), 0) << path;
    }
    EXPECT_EQ(ival("y.u.t.sub.c"), 2);
    ASSERT_EQ(OMset_int_val(obj("y.u.t.a"), 41), 1);
    EXPECT_EQ(ival("y.u.t.sub.c"), 42);
}

}  // namespace
