// Object definition files load when what they declare is first used, and the tree is the one
// loading every file in name order gives.
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "tests/platform/start/start_test_util.h"
#include "tests/support/test_support.h"

namespace {

using start_test::RuntimeTest;

class LazyDefinitions : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env_.set("KT_V_PATH", dir_.path());
    }
    void write(const std::string& name, const std::string& text) {
        kt_test::writeFile(dir_ / name, text);
    }
    // Starts as the program does → OMfinish_init's status.
    int start() {
        OMtest_reset();
        OMstart_test_reset();
        return OMfinish_init(0, nullptr, nullptr);
    }
    static OMobj_id templ(const char* path) { return OMfind_str_subobj(OMtempl_obj, path, 1); }
    static int templ_int(const char* path) {
        int v = -1;
        return OMget_int_val(templ(path), &v) == 1 ? v : -1;
    }

    kt_test::TempDir dir_;
    kt_test::EnvGuard env_;
};

// Every way a name is looked up finds a type of a file not loaded yet; a file nobody used is not
// loaded (its fault is not told), and is told once, naming the file, when it is first used.
TEST_F(LazyDefinitions, EveryLookUpFindsWhatAFileDeclaresAndLoadsOnlyThatFile) {
    write("a.v", "library Shapes {\n  group Ball { int r = 2; };\n};\n");
    write("b.v", "library Tools {\n  group Knife {\n    Nothing.Here n;\n  };\n};\n");
    struct Case {
        const char* name;
        bool (*look)();
    };
    const Case cases[] = {
        {"a declaration's type",
         [] { return OMparse_buffer(OMinst_obj, "Shapes.Ball ball;", 0) == 1 && ival("ball.r") == 2; }},
        {"a path from the template library", [] { return templ_int("Shapes.Ball.r") == 2; }},
        {"a connection",
         [] { return OMparse_buffer(OMinst_obj, "int x => Shapes.Ball.r;", 0) == 1 && ival("x") == 2; }},
        {"a type by name",
         [] { return !OMis_null_obj(OMfind_type_templ(OMinst_obj, "Shapes.Ball")); }},
        {"a sub-object by name",
         [] {
             const OMobj_id lib = OMfind_subobj(OMtempl_obj, OMstr_to_name("Shapes"), 1);
             return !OMis_null_obj(OMfind_subobj(lib, OMstr_to_name("Ball"), 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(report_texts(), "");
        const int64_t before = OMtest_live_objects();
        EXPECT_TRUE(c.look());
        EXPECT_GT(OMtest_live_objects(), before);
        EXPECT_EQ(report_texts(), "");  // b.v was not loaded

        EXPECT_FALSE(OMis_null_obj(templ("Tools.Knife")));
        const std::string told = report_texts();
        EXPECT_NE(told.find("b.v:3"), std::string::npos) << told;
        EXPECT_FALSE(OMis_null_obj(templ("Tools.Knife")));
        EXPECT_TRUE(OMis_null_obj(templ("Tools.Spoon")));
        EXPECT_EQ(report_texts(), "");  // once
    }
}

// While a file loads, it sees only what the files before it declare, as when every file loaded
// at start: b.v's "T" is the template library's one, not the library's own from c.v.
TEST_F(LazyDefinitions, AFileSeesOnlyWhatTheFilesBeforeItDeclare) {
    write("a.v", "group T { int v = 1; };\n");
    write("b.v", "library L { T x; };\n");
    write("c.v", "library L { group T { int v = 2; }; T y; };\n");
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(templ_int("L.x.v"), 1);
    EXPECT_EQ(templ_int("L.y.v"), 2);
    EXPECT_EQ(report_texts(), "");
}

// Counting or listing a library's sub-objects loads every file declaring something in it, and
// they come in the order of the files.
TEST_F(LazyDefinitions, ListingALibraryLoadsEveryFileDeclaringInIt) {
    write("a.v", "library L { int a; };\n");
    write("b.v", "library M { int m; };\n");
    write("c.v", "library L { int c; library Inner { int i = 4; }; };\n");
    ASSERT_EQ(start(), 1);
    const OMobj_id lib = templ("L");
    int n = 0;
    ASSERT_EQ(OMget_num_subobjs(lib, &n), 1);
    ASSERT_EQ(n, 3);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub;
        ASSERT_EQ(OMget_array_subobj(lib, i, &sub, 1), 1);
        names.push_back(OMret_obj_name(sub));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "Inner"}));
    EXPECT_EQ(templ_int("L.Inner.i"), 4);

    // The template library's own list holds every file's libraries.
    ASSERT_EQ(start(), 1);
    ASSERT_EQ(OMget_num_subobjs(OMtempl_obj, &n), 1);
    EXPECT_EQ(n, 2);
}

// A file that does more than declare (here: changes a type of an earlier file) loads at start,
// in its place in the order, and what later files make from that type carries the change.
TEST_F(LazyDefinitions, AFileChangingEarlierTypesLoadsAtStartInItsPlace) {
    write("a.v", "library A { group T { int v = 1; }; };\n");
    write("b.v", "A.T.v = 5;\n");
    write("c.v", "library C { A.T U; };\n");
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(templ_int("C.U.v"), 5);
    EXPECT_EQ(templ_int("A.T.v"), 5);
    EXPECT_EQ(report_texts(), "");
}

// A type that a later file declares again takes what that file adds, as when every file loaded
// at start, also when the first file does more than declare.
TEST_F(LazyDefinitions, ATypeDeclaredAgainByALaterFileTakesWhatItAdds) {
    struct Case {
        const char* name;
        const char* first;
    };
    const Case cases[] = {
        {"declarations only", "library A { group R { int r = 1; }; };\n"},
        {"after a change", "library A { group T { int t; }; };\nA.T.t = 2;\n"
                           "library A { group R { int r = 1; }; };\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("a.v", c.first);
        write("b.v", "library B { int b = 7; };\n");
        write("c.v", "library A { group R { int r2 = 5; }; };\n");
        ASSERT_EQ(start(), 1);
        EXPECT_EQ(templ_int("A.R.r"), 1);
        EXPECT_EQ(templ_int("A.R.r2"), 5);
        EXPECT_EQ(report_texts(), "");
    }
}

}  // namespace
