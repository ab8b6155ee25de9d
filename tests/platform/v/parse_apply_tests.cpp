// What V text does to the object tree: declarations, values and connections, deletion,
// directives, defines, properties and attributes, and what happens around errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/om/om_expr.h"
#include "platform/v/v.h"
#include "tests/platform/v/parse_apply_util.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class ParseApply : public parse_test::TreeTest {};

TEST_F(ParseApply, DeclarationsAndValueBlocksBuildAndFillTheTree) {
    build(
        "group Tool {\n"
        "   int do = 0;\n"
        "   group Params { double level = 0.5; string label; };\n"
        "};\n",
        OMtempl_obj);
    build(
        "group net {\n"
        "   Tool t1 { do = 1; Params { label = \"first\"; }; };\n"
        "   Tool t2;\n"
        "   macro ds;\n"
        "   int+nosave cells[3] = {1,2,3};\n"
        "   omethod+nosave+notify_val f(.t1.do) = \"fn\";\n"
        "   group &ref => t1;\n"
        "};\n"
        "net.t2.Params.level = 2.5;\n"
        "net { t2 { do = 1; }; };\n");
    EXPECT_EQ(ival("net.t1.do"), 1);
    EXPECT_EQ(sval("net.t1.Params.label"), "first");
    EXPECT_EQ(rval("net.t1.Params.level"), 0.5);  // from the template
    EXPECT_EQ(rval("net.t2.Params.level"), 2.5);
    EXPECT_EQ(ival("net.t2.do"), 1);
    char cls[64] = "";
    OMget_user_class_name(obj("net.t1"), cls, sizeof cls);
    EXPECT_STREQ(cls, "Tool");
    int n = -1;
    EXPECT_EQ(OMget_num_subobjs(obj("net.ds"), &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ivals("net.cells"), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(OMget_obj_atts(obj("net.cells"), OM_atts_nosave));
    std::vector<OMexpr_ptr> args = OMget_decl_args(obj("net.f"));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(OMexpr_to_text(*args[0]), ".t1.do");
    EXPECT_TRUE(OMget_obj_atts(obj("net.f"), OM_atts_notify_val));
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_obj_val(obj("net.ref"), &target), 1);
    EXPECT_EQ(target, obj("net.t1"));
}

TEST_F(ParseApply, RedeclaringKeepsTheObjectAndTakesTheNewValues) {
    build("group xml;");
    const OMobj_id xml = obj("xml");
    build(
        "long  min<user_name=\"crop_min\">[3] = {0,0,0};\n"
        "int factor<user_name=\"factor\">[3] = {30,30,34};\n",
        xml);
    const OMobj_id min = obj("xml.min");
    build(
        "long  min<user_name=\"crop_min\">[3] = {49,39,1};\n"
        "int factor<user_name=\"factor\">[3] = {8,2,1};\n",
        xml);
    EXPECT_EQ(obj("xml.min"), min);
    EXPECT_EQ(ivals("xml.min"), (std::vector<int>{49, 39, 1}));
    EXPECT_EQ(ivals("xml.factor"), (std::vector<int>{8, 2, 1}));
    char user[32] = "";
    EXPECT_EQ(OMget_obj_sprop(min, OM_prop_user_name, user, sizeof user), 1);
    EXPECT_STREQ(user, "crop_min");
    int subs = 0;
    OMget_num_subobjs(xml, &subs);
    EXPECT_EQ(subs, 2);

    // What the new declaration does not set keeps its value.
    build("group g { int a = 1; int b = 2; };\ngroup g { b = 3; };");
    EXPECT_EQ(ival("g.a"), 1);
    EXPECT_EQ(ival("g.b"), 3);

    // Another type under the same name is refused; the object and its values stay.
    EXPECT_EQ(OMparse_buffer(xml, "\nstring min = \"x\";", 0), 0);
    EXPECT_THAT(reports(), testing::Contains(
                               HasSubstr("buffer:2: cannot declare \"min\" of type \"string\"")));
    EXPECT_EQ(ivals("xml.min"), (std::vector<int>{49, 39, 1}));
}

TEST_F(ParseApply, AssignCopiesConstantsAndConnectionsFollowTheirSource) {
    build(
        "group g { int src = 1; int copy; int linked; int by_path; int computed; "
        "string msg; };\n"
        "g.copy = 5;\n"
        "g.linked => g.src;\n"
        "g.by_path = g.src;\n"  // a path on the right connects, like "=>"
        "g.computed => src * 10 + 1;\n"
        "g.msg => \"  -1:\" + \"KTERR_CANT_OPEN\" + \"\\n\";\n");
    build("g.src = 7;");
    EXPECT_EQ(ival("g.copy"), 5);
    EXPECT_EQ(ival("g.linked"), 7);
    EXPECT_EQ(ival("g.by_path"), 7);
    EXPECT_EQ(ival("g.computed"), 71);
    EXPECT_EQ(sval("g.msg"), "  -1:KTERR_CANT_OPEN\n");

    build("g.linked =>;\ng.copy = ;\ng { by_path =; };\ng.src = 9;");
    EXPECT_NE(ival("g.linked"), 9);           // no longer follows
    EXPECT_EQ(ival("g.copy"), std::nullopt);  // unset
    EXPECT_EQ(ival("g.by_path"), std::nullopt);
    EXPECT_EQ(ival("g.computed"), 91);
}

TEST_F(ParseApply, ReferenceListsAndLinkDirectives) {
    build("group g { int a = 1; int b = 2; group &objs_in[]; group &one; int &val; };");
    build("$link g.objs_in g.a\n$link g.objs_in g.b\n");
    EXPECT_THAT(refs("g.objs_in"), ElementsAre("a", "b"));
    build("$insert_link g.objs_in 0 g.b\n");
    EXPECT_THAT(refs("g.objs_in"), ElementsAre("b", "a", "b"));
    build("$del_elem_ref g.objs_in g.b\n");
    EXPECT_THAT(refs("g.objs_in"), ElementsAre("a", "b"));
    build("$insert_obj_ref g.objs_in -666 g.a\n$add_obj_ref g.objs_in g.b\n");
    EXPECT_THAT(refs("g.objs_in"), ElementsAre("a", "b", "a", "b"));

    build("$link g.one g.a\ng { &val => b; };");
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_obj_val(obj("g.one"), &target), 1);
    EXPECT_EQ(target, obj("g.a"));
    OMexpr_ptr e = OMget_obj_expr(obj("g.val"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->reference);
}

// A reference list bound to a list of paths lists their objects.
TEST_F(ParseApply, ReferenceListsTakeListsOfPaths) {
    build("group g { int a = 1; int b = 2; group &objs_in[]; group &out[]; };");
    build("g { objs_in => {.b , .a}; out = {.a}; };");
    EXPECT_THAT(refs("g.objs_in"), ElementsAre("b", "a"));
    EXPECT_THAT(refs("g.out"), ElementsAre("a"));
}

TEST_F(ParseApply, DeletionAndRenaming) {
    build("group g { int a; int b; group c { int d; }; };");
    build("-g.a;\n$set_obj_name g.b bee\n-g.c.d;");
    EXPECT_FALSE(exists("g.a"));
    EXPECT_FALSE(exists("g.b"));
    EXPECT_TRUE(exists("g.bee"));
    EXPECT_TRUE(exists("g.c"));
    EXPECT_FALSE(exists("g.c.d"));

    EXPECT_EQ(OMparse_buffer(OMinst_obj, "-g.zzz;\ng.bee = 4;", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("buffer:1: cannot delete \"g.zzz\": no such object"));
    EXPECT_EQ(ival("g.bee"), 4);
}

TEST_F(ParseApply, PropertiesOfEveryKind) {
    build(
        "group g { int x<a=1, b=-2.5, c={3,0}, d=\"text\">; group parent; };\n"
        "g { x<a=7>; parent<NEportLevels={3,0}>; };\n");
    std::vector<OMprop_value> props;
    ASSERT_EQ(OMget_obj_props(obj("g.x"), &props), 1);
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[0].kind, 0);
    int a = 0;
    EXPECT_EQ(OMget_obj_iprop(obj("g.x"), OMstr_to_name("a"), &a), 1);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(props[1].kind, 2);
    EXPECT_EQ(props[1].real, -2.5);
    EXPECT_EQ(props[2].kind, 1);
    EXPECT_EQ(props[2].ints, (std::vector<int>{3, 0}));
    EXPECT_EQ(props[3].kind, 3);
    EXPECT_EQ(props[3].text, "text");
    int levels[4] = {};
    int n = 0;
    EXPECT_EQ(OMget_obj_iarray_prop(obj("g.parent"), OMstr_to_name("NEportLevels"), &n, levels, 4),
              1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(levels[0], 3);
}

TEST_F(ParseApply, AttributesAndMergedClasses) {
    build("group Base { int base_value = 3; };\ngroup Extra { int extra_value = 4; };",
          OMtempl_obj);
    build(
        "group g { int+nres a; int b; };\n"
        "g.b+nosave = 1;\n"
        "Base+Extra+write both;\n");
    EXPECT_TRUE(OMget_obj_atts(obj("g.a"), OM_atts_nres));
    EXPECT_TRUE(OMget_obj_atts(obj("g.b"), OM_atts_nosave));
    EXPECT_EQ(ival("g.b"), 1);
    EXPECT_EQ(ival("both.base_value"), 3);
    EXPECT_EQ(ival("both.extra_value"), 4);
    EXPECT_TRUE(OMget_obj_atts(obj("both"), OM_atts_write));

    // An unknown class makes the whole declaration fail: nothing is declared.
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "Base+NoSuchClass z { base_value = 1; };", 0), 0);
    EXPECT_FALSE(exists("z"));
    EXPECT_THAT(reports(), testing::Contains(HasSubstr("buffer:1: cannot declare \"z\"")));
}

TEST_F(ParseApply, NamesResolveOutwardFromTheContext) {
    build("group Scheduler { int percent_done; };", OMroot_obj);
    build("group Tmpl { int v; };", OMtempl_obj);
    build("group ctl { macro ds { int x; }; };");
    build("ctl{ macro ds {\n$push\nScheduler.percent_done=50;$pop\nx = 1;\n};};");
    EXPECT_EQ(ival("Scheduler.percent_done", OMroot_obj), 50);
    EXPECT_EQ(ival("ctl.ds.x"), 1);

    const OMobj_id ds = obj("ctl.ds");
    build("<-.<-.<-.Scheduler.percent_done = 60;\n.x = 3;\n", ds);
    EXPECT_EQ(ival("ctl.ds.x"), 3);
    build("Root.Applications.ctl.ds.x = 4;\nTmpl.v = 9;\n", ds);
    EXPECT_EQ(ival("Scheduler.percent_done", OMroot_obj), 60);
    EXPECT_EQ(ival("ctl.ds.x"), 4);
    EXPECT_EQ(ival("Tmpl.v", OMtempl_obj), 9);

    // A leading dot looks only inside the context.
    EXPECT_EQ(OMparse_buffer(ds, ".Scheduler.percent_done = 1;", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("buffer:1: no object \".Scheduler.percent_done\""));
}

// A library holding a type of its own name (the application type "Keltrova" in the library
// "Keltrova"): a type path through the library still resolves inside the library's other types.
TEST_F(ParseApply, ATypeNamedLikeItsLibraryDoesNotHideTheLibrary) {
    build("library Lib {\n"
          "   group Lib { int app; };\n"
          "   group Tool { int level = 5; };\n"
          "   library inner { group Method { Lib.Tool tool; }; };\n"
          "};\n",
          OMtempl_obj);
    EXPECT_THAT(reports(), ElementsAre());
    build("Lib.inner.Method m;\nLib.Lib app;\n");
    EXPECT_EQ(ival("m.tool.level"), 5);
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(obj("app"), "Tool", 0)));
}

TEST_F(ParseApply, ABrokenStatementAppliesNothingAndTheRestStillRuns) {
    build("group g { int a = 1; int b = 1; int c = 1; };");
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "g { a = 2; b = = 3; };\ng.c = 4;\n", 0), 0);
    EXPECT_EQ(ival("g.a"), 1);
    EXPECT_EQ(ival("g.c"), 4);
    EXPECT_THAT(reports(), ElementsAre("buffer:1: expected a value after \"b =\""));
}

// A text can be checked whole before any of it is applied: a reader that must not change
// anything unless everything reads asks first.
TEST_F(ParseApply, ACheckReadsEveryStatementAndAppliesNone) {
    build("group g { int a = 1; int c = 1; };");
    std::string error;
    EXPECT_EQ(OMcheck_buffer("g.a = 2;\ng.c = 4;\nint+nosave d;", "f.v", &error), 1);
    EXPECT_EQ(OMcheck_buffer("g.a = 2;\ng { b = = 3; };\ng.c = 4;\n", "f.v", &error), 0);
    EXPECT_EQ(error, "f.v:2: expected a value after \"b =\"");
    EXPECT_EQ(ival("g.a"), 1);
    EXPECT_EQ(ival("g.c"), 1);
    EXPECT_THAT(reports(), ElementsAre());
}

TEST_F(ParseApply, AFailingInnerStatementDoesNotStopItsNeighbours) {
    build("group g { int a = 1; int b = 1; int c = 1; };");
    EXPECT_EQ(OMparse_buffer(OMinst_obj,
                             "g {\n a = 5;\n nothere = 1;\n b = 6;\n};\n"
                             "NoSuchType x { a = 1; };\ng.c = 7;",
                             0),
              0);
    EXPECT_EQ(ival("g.a"), 5);
    EXPECT_EQ(ival("g.b"), 6);
    EXPECT_EQ(ival("g.c"), 7);
    EXPECT_FALSE(exists("x"));
    std::vector<std::string> got = reports();
    EXPECT_THAT(got, testing::Contains("buffer:3: no object \"nothere\""));
    EXPECT_THAT(got, testing::Contains(HasSubstr("buffer:6: cannot declare \"x\"")));
}

TEST_F(ParseApply, SquashedReportsAreSilentButTheResultStillSaysFailed) {
    build("group g { int a; };");
    {
        ErrSquash squash;
        EXPECT_EQ(OMparse_buffer(OMinst_obj, "g.a = = 1;\n-nothere;\n$pop\n$push\ng.a = 2;", 0), 0);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(ival("g.a"), 2);
    EXPECT_EQ(ERRerror_squashed.load(), 0);
}

TEST_F(ParseApply, PushAndPopArePairedWithinOneText) {
    build("group g { int a; };");
    // A push left open is popped at the end; a pop without push is ignored. Both are
    // reported as warnings and do not fail the text.
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "$push -usr\ng.a = 1;\n", 0), 1);
    EXPECT_THAT(reports(), ElementsAre("buffer: 1 \"$push\" left open at the end, popped"));
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "g.a = 2;\n$pop\n", 0), 1);
    EXPECT_THAT(reports(), ElementsAre("buffer:2: \"$pop\" without \"$push\" ignored"));
    EXPECT_EQ(ival("g.a"), 2);
}

TEST_F(ParseApply, IntPrintsTheValueOfAPath) {
    build("group g { int a = 5; double r => a / 2.0; };");
    build("$int g.a\n$int g.r\n");
    EXPECT_EQ(printed(), "5\n2.5\n");
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "$int g.nothing", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("buffer:1: \"$int\": no object \"g.nothing\""));
    EXPECT_EQ(printed(), "5\n2.5\n");
}

// "$quit" asks the main loop to end with the status; the rest of the text still applies.
// "$quit -offscreen" does so only without windows: on a display (a driver runs the loop) the
// windows stay for the user.
TEST_F(ParseApply, QuitAsksTheLoopToEndWithItsStatus) {
    build("group g { int a; };");
    constexpr int kRefused = -1;
    constexpr int kStays = -2;
    struct Case {
        const char* text;
        bool windows;
        int status;
        const char* report;
    };
    const Case cases[] = {
        {"$quit\ng.a = 1;", false, 0, nullptr},
        {"$quit 3", false, 3, nullptr},
        {"g.a = 2; $quit 255", false, 255, nullptr},
        {"$quit 4", true, 4, nullptr},
        {"$quit -offscreen", false, 0, nullptr},
        {"$quit -offscreen 5", false, 5, nullptr},
        {"$quit -offscreen\ng.a = 2;", true, kStays, nullptr},
        {"$quit -offscreen 5", true, kStays, nullptr},
        {"$quit 256", false, kRefused, "buffer:1: bad status \"256\" in \"$quit\": 0 to 255"},
        {"$quit -1", false, kRefused, "buffer:1: bad status \"-1\" in \"$quit\": 0 to 255"},
        {"$quit x", false, kRefused, "buffer:1: bad status \"x\" in \"$quit\": 0 to 255"},
        {"$quit -offscreen x", false, kRefused,
         "buffer:1: bad status \"x\" in \"$quit\": 0 to 255"},
        {"$quit 1 2", false, kRefused,
         "buffer:1: \"$quit\" takes nothing, \"-offscreen\" or a status from 0 to 255, or both"},
        {"$quit 1 -offscreen", false, kRefused,
         "buffer:1: \"$quit\" takes nothing, \"-offscreen\" or a status from 0 to 255, or both"},
    };
    const EVdriver windows{[](void*) { return 0; }, [](void*) {}, nullptr, nullptr, nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EVtest_reset();
        if (c.windows) EVset_driver(&windows);
        EXPECT_EQ(OMparse_buffer(OMinst_obj, c.text, 0), c.status == kRefused ? 0 : 1);
        int status = -1;
        EXPECT_EQ(EVquit_requested(&status), c.status >= 0 ? 1 : 0);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status);
        }
        if (c.report) {
            EXPECT_THAT(reports(), ElementsAre(c.report));
        } else {
            EXPECT_EQ(reports(), std::vector<std::string>{});
        }
    }
    EXPECT_EQ(ival("g.a"), 2);
    EVtest_reset();
}

TEST_F(ParseApply, SavedObjectsReadBackFromTheFile) {
    kt_test::TempDir dir;
    const std::string file = dir / "saved.v";
    build("group g { int a = 5; string s = \"say \\\"hi\\\"\"; int c => a + 1; };");
    build("$save g > " + file + "\n");
    build("-g;");
    ASSERT_EQ(OMopen_file(OMinst_obj, file.c_str(), 0), 1) << kt_test::readFile(file);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(ival("g.a"), 5);
    EXPECT_EQ(sval("g.s"), "say \"hi\"");
    build("g.a = 6;");
    EXPECT_EQ(ival("g.c"), 7);
}

TEST_F(ParseApply, DefinesNameTheObjectABlockGoesTo) {
    build("group READ1 { group Params { string file; }; };");
    ASSERT_EQ(OMadd_define("FEKT_READER_RESTORE_NAME", "READ1"), 1);
    build("FEKT_READER_RESTORE_NAME{\n   Params{file = \"FEKT_READER_RESTORE_NAME\";};\n\n};\n");
    EXPECT_EQ(sval("READ1.Params.file"), "FEKT_READER_RESTORE_NAME");

    EXPECT_EQ(OMadd_define("2bad", "x"), 0);
    EXPECT_EQ(OMadd_define(nullptr, "x"), 0);
    EXPECT_EQ(reports().size(), 2u);

    OMclear_defines();
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "FEKT_READER_RESTORE_NAME{ };", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("buffer:1: no object \"FEKT_READER_RESTORE_NAME\""));
}

TEST_F(ParseApply, FilesAreReadUnderTheirNameAndAMissingFileChangesNothing) {
    kt_test::TempDir dir;
    const std::string file = dir / "app.v";
    kt_test::writeFile(file, "// header\r\ngroup f {\r\n  int x = 1;\r\n};\r\nf.y = 2;\r\n");
    EXPECT_EQ(OMopen_file(OMinst_obj, file.c_str(), 0), 0);
    EXPECT_THAT(reports(), ElementsAre(file + ":5: no object \"f.y\""));
    EXPECT_EQ(ival("f.x"), 1);

    const int64_t live = OMtest_live_objects();
    const std::string missing = dir / "missing.v";
    EXPECT_EQ(OMopen_file(OMinst_obj, missing.c_str(), 0), 0);
    EXPECT_EQ(OMread_desc(OMinst_obj, missing.c_str(), 2), 0);
    EXPECT_THAT(reports(), ElementsAre("cannot read file \"" + missing + "\": No such file or directory",
                                       "cannot read file \"" + missing + "\": No such file or directory"));
    EXPECT_EQ(OMtest_live_objects(), live);
}

// A name that is no V file is refused at once with one line naming it and saying why, by every
// way a file is read: a pipe is not waited on, a device or a huge file is not read into memory.
TEST_F(ParseApply, ANameThatIsNoVFileIsRefusedWithoutReadingIt) {
    kt_test::TempDir dir;
    const std::string fifo = dir / "pipe.v";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir / "huge.v";
    kt_test::writeFile(huge, "int x = 1;\n");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{600} << 20), 0);  // sparse: takes no disc
    struct Case {
        std::string name;
        std::string why;
    } cases[] = {
        {fifo, "it is not a regular file (a device, pipe or socket)"},
        {"/dev/zero", "it is not a regular file (a device, pipe or socket)"},
        {dir.path(), "it is a folder, not a file"},
        {huge, "it is larger than 512 MiB"},
    };
    const int64_t live = OMtest_live_objects();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OMopen_file(OMinst_obj, c.name.c_str(), 0), 0);
        EXPECT_EQ(OMread_desc(OMinst_obj, c.name.c_str(), 0), 0);
        const std::string line = "cannot read file \"" + c.name + "\": " + c.why;
        EXPECT_THAT(reports(), ElementsAre(line, line));
    }
    EXPECT_EQ(OMtest_live_objects(), live);
}

TEST_F(ParseApply, ReadDescReplacesOrMergesExistingObjects) {
    kt_test::TempDir dir;
    const std::string file = dir / "script.v";
    kt_test::writeFile(file, "group g { int a = 5; };\n");
    build("group g { int a = 1; int b = 2; };");
    ASSERT_EQ(OMread_desc(OMinst_obj, file.c_str(), 2), 1);
    EXPECT_EQ(ival("g.a"), 5);
    EXPECT_EQ(ival("g.b"), 2);  // merged: what the file does not set stays
    ASSERT_EQ(OMread_desc(OMinst_obj, file.c_str(), 0), 1);
    EXPECT_EQ(ival("g.a"), 5);
    EXPECT_FALSE(exists("g.b"));  // replaced: declared anew from the file

    // A declaration that cannot succeed replaces nothing.
    kt_test::writeFile(file, "NoSuchType g;\n");
    EXPECT_EQ(OMread_desc(OMinst_obj, file.c_str(), 0), 0);
    EXPECT_EQ(ival("g.a"), 5);
    // Said once, with the line, the object and the type.
    EXPECT_THAT(reports(), ElementsAre(AllOf(HasSubstr(":1: cannot declare \"g\": unknown type "
                                                       "\"NoSuchType\""),
                                             Not(HasSubstr("wrong kind")))));
}

TEST_F(ParseApply, ObjRefBindsAnExpressionToAValue) {
    build("group m { int in1 = 2; int out; };");
    const OMobj_id out = obj("m.out");
    EXPECT_EQ(OMparse_obj_ref(out, "in1 * 3 + 1"), 1);
    EXPECT_EQ(ival("m.out"), 7);
    build("m.in1 = 3;");
    EXPECT_EQ(ival("m.out"), 10);

    // A text that does not parse binds nothing and keeps the binding there was.
    EXPECT_EQ(OMparse_obj_ref(out, "in1 *"), 0);
    EXPECT_THAT(reports(),
                ElementsAre("expression for Root.Applications.m.out:1: expected a value after "
                            "\"in1 *\" at end of text"));
    EXPECT_EQ(ival("m.out"), 10);
    EXPECT_LT(OMparse_obj_ref(OMnull_obj, "1"), 1);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(ParseApply, NoContextNoTextAndNamedSources) {
    EXPECT_EQ(OMparse_buffer(OMnull_obj, "x = 1;", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("buffer: no object to read into"));
    EXPECT_EQ(OMparse_buffer(OMinst_obj, nullptr, 0), 1);
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "", 0), 1);
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "  // only a comment\n;\n", 0), 1);
    EXPECT_EQ(OMparse_buffer_named(OMinst_obj, "\nx = = 1;", 0, "journal"), 0);
    EXPECT_THAT(reports(), ElementsAre("journal:2: expected a value after \"x =\""));
}

// An expression kept from its last computation follows the references and lists its paths go
// through, as a plain path does: each step changes one of them and reads everything again.
TEST_F(ParseApply, ExpressionsFollowTheReferencesAndListsTheyGoThrough) {
    build("group ga { int v = 1; }; group gb { int v = 2; };\n"
          "group &L[] => {ga}; group &r => ga; group &one; int &iv => ga.v;\n"
          "$link one ga\n"
          "int from_list => L[0].v + 10; int plain_list => L[0].v;\n"
          "int from_ref => r.v * 100; int from_link => one.v + 1000; int from_iv => iv * 3;\n");
    struct Step {
        const char* text;
        int from_list, from_ref, from_link, from_iv;
    };
    const std::vector<Step> steps = {
        {"", 11, 100, 1001, 3},
        {"L => {gb};", 12, 100, 1001, 3},
        {"$del_elem_ref L gb\n$add_obj_ref L ga\n", 11, 100, 1001, 3},
        {"$insert_obj_ref L 0 gb\n", 12, 100, 1001, 3},
        {"&r => gb;", 12, 200, 1001, 3},
        {"$link one gb\n", 12, 200, 1002, 3},
        {"&iv => gb.v;", 12, 200, 1002, 6},
        {"gb.v = 5;", 15, 500, 1005, 15},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        build(s.text);
        EXPECT_EQ(ival("from_list"), s.from_list);
        EXPECT_EQ(ival("plain_list"), s.from_list - 10);
        EXPECT_EQ(ival("from_ref"), s.from_ref);
        EXPECT_EQ(ival("from_link"), s.from_link);
        EXPECT_EQ(ival("from_iv"), s.from_iv);
    }
}

// "&x => path" on a value makes x stand for the value the path names, whatever its type: reads
// give that value, writes go to it.
TEST_F(ParseApply, AValueBoundByReferenceReadsAndWritesTheValueItNames) {
    build("group M { string P = \"x\"; int I = 4; double D = 0.5; group G; };\n"
          "string filename; int i; double d; string to_group;\n"
          "&filename => M.P;\n&i => M.I;\n&d => M.D;\n&to_group => M.G;\n");
    EXPECT_EQ(sval("filename"), "x");
    EXPECT_EQ(ival("i"), 4);
    EXPECT_EQ(rval("d"), 0.5);
    build("$int filename\n");
    EXPECT_EQ(printed(), "x\n");

    build("filename = \"new\"; i = 7; d = 1.5;");
    EXPECT_EQ(sval("M.P"), "new");
    EXPECT_EQ(ival("M.I"), 7);
    EXPECT_EQ(rval("M.D"), 1.5);
    build("M.P = \"again\";");
    EXPECT_EQ(sval("filename"), "again") << "still bound after the write";

    // Bound to a group, the object is what it stands for.
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_obj_val(obj("to_group"), &target), 1);
    EXPECT_EQ(target, obj("M.G"));
}

// Deleting an element of an array of groups sized by an integer value lowers the value; an
// array of another size gives its size up to the deletions.
TEST_F(ParseApply, DeletingAnElementOfAnArrayOfGroupsLowersItsCount) {
    build("group CS { int k; };", OMtempl_obj);
    build("group F { int ncell_sets = 3; CS cell_set[ncell_sets]; CS fixed[2]; };\n"
          "F.cell_set[1].k = 1; F.cell_set[2].k = 2;\n");
    build("-F.cell_set[0];");
    EXPECT_EQ(ival("F.ncell_sets"), 2);
    int size = 0;
    ASSERT_EQ(OMget_array_size(obj("F.cell_set"), &size), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(ival("F.cell_set[0].k"), 1);
    EXPECT_EQ(ival("F.cell_set[1].k"), 2);
    build("-F.cell_set[1];");
    EXPECT_EQ(ival("F.ncell_sets"), 1);
    EXPECT_EQ(ival("F.cell_set[0].k"), 1);

    build("-F.fixed[0];");
    ASSERT_EQ(OMget_array_size(obj("F.fixed"), &size), 1);
    EXPECT_EQ(size, 1);
}

// "+nosave" keeps an object's values out of a save, not the object: it is declared again
// (with its attributes, dimensions and connection) when the file is read back.
TEST_F(ParseApply, SavedTextsDeclareNosaveObjectsWithoutTheirValues) {
    kt_test::TempDir dir;
    const std::string file = dir / "saved.v";
    build("group T { int+nosave cache = 1; int keep = 2; };", OMtempl_obj);
    build("group g { int+nosave a = 3; int+nosave arr[2] = {1, 2}; string+nosave s = \"x\";\n"
          "   int b = 4; int+nosave c => b + 1; group+nosave sub { int x = 5; };\n"
          "   T t { cache = 9; keep = 8; };\n"
          "};");
    build("$save g > " + file + "\n");
    const std::string text = kt_test::readFile(file);
    EXPECT_THAT(text, HasSubstr("   int+nosave a;\n"));
    EXPECT_THAT(text, HasSubstr("   int+nosave arr[2];\n"));
    EXPECT_THAT(text, HasSubstr("   string+nosave s;\n"));
    EXPECT_THAT(text, HasSubstr("   int+nosave c => b + 1;\n"));
    EXPECT_THAT(text, HasSubstr("   group+nosave sub {\n      int x;\n   };\n"));
    EXPECT_THAT(text, Not(HasSubstr("cache")));

    build("-g;");
    ASSERT_EQ(OMopen_file(OMinst_obj, file.c_str(), 0), 1) << text;
    EXPECT_EQ(reports(), std::vector<std::string>{});
    for (const char* path : {"g.a", "g.s", "g.sub.x"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(exists(path));
        EXPECT_EQ(ival(path), std::nullopt);
    }
    EXPECT_TRUE(OMget_obj_atts(obj("g.a"), OM_atts_nosave));
    int size = 0;
    ASSERT_EQ(OMget_array_size(obj("g.arr"), &size), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(ival("g.c"), 5);
    EXPECT_EQ(ival("g.t.cache"), 1) << "the template's value";
    EXPECT_EQ(ival("g.t.keep"), 8);
}

// A connection to an object that does not exist is reported once, when it is read (at the end
// of the text that read it: the text may declare the object further on). An input that is only
// not connected yet is no error.
TEST_F(ParseApply, AConnectionToAMissingObjectIsReportedOnce) {
    struct Case {
        const char* text;
        const char* printed;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"int x => nothere.v + 1;\n$int x\n$int x\n",
         "\n\n",
         {"the connection of Root.Applications.x names no object: \"nothere.v\""}},
        {"int m; &m => nothere;\n$int m\n",
         "\n",
         {"the connection of Root.Applications.m names no object: \"nothere\""}},
        {"group g { int v = 1; }; int y => g.v + 1;\n$int y\n$set_obj_name g h\n$int y\n$int y\n",
         "2\n\n\n",
         {"the connection of Root.Applications.y names no object: \"g.v\""}},
        {"group &L[] => {ok, gone}; group ok;\n$int L\n",
         "{Root.Applications.ok}\n",
         {"the connection of Root.Applications.L names no object: \"gone\""}},
        // declared further on
        {"int z => later + 1;\n$int z\nint later = 4;\n$int z\n", "\n5\n", {}},
        // an input not connected yet, and a group with no such member behind a reference
        {"group &in; int nn => in.n;\n$int nn\ngroup e; &in => e;\n$int nn\n", "\n\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        printed();
        EXPECT_EQ(OMparse_buffer(OMinst_obj, c.text, 0), 1);
        EXPECT_EQ(reports(), c.reports);
        OMtest_reset();
    }
}

// A text that must come whole has the connections it makes checked as if read, at its end:
// those that still miss their object are told though nothing read them; "nres" ones and those
// of types are not. Outside the scope, a connection nothing reads is not looked at.
TEST_F(ParseApply, ATextThatMustComeWholeHasItsConnectionsChecked) {
    struct Case {
        const char* text;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"int q => nowhere.v;\n",
         {"the connection of Root.Applications.q names no object: \"nowhere.v\""}},
        {"group g { int q => <-.gone; };\n",
         {"the connection of Root.Applications.g.q names no object: \"<-.gone\""}},
        {"int q => made.v;\ngroup made { int v = 1; };\n", {}},
        {"int+nres q => nowhere.v;\n", {}},
        {"group &in; int nn => in.n;\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        {
            const OMcheck_connections_scope whole;
            EXPECT_EQ(OMparse_buffer(OMinst_obj, c.text, 0), 1);
        }
        EXPECT_EQ(reports(), c.reports);
        OMtest_reset();
        EXPECT_EQ(OMparse_buffer(OMinst_obj, c.text, 0), 1);
        EXPECT_EQ(reports(), std::vector<std::string>{});
        OMtest_reset();
    }
    // The types' connections wait for the objects made of them.
    {
        const OMcheck_connections_scope whole;
        EXPECT_EQ(OMparse_buffer(OMtempl_obj, "group T { int q => <-.later; };\n", 0), 1);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Read outside of a text, the missing object is reported at once, and again only after the
// connection found its object in between.
TEST_F(ParseApply, AMissingObjectReadOutsideATextIsReportedAtOnce) {
    build("int v = 1; int y => v * 2;");
    OMset_obj_name(obj("v"), OMstr_to_name("w"));
    EXPECT_EQ(ival("y"), std::nullopt);
    EXPECT_THAT(reports(),
                ElementsAre("the connection of Root.Applications.y names no object: \"v\""));
    EXPECT_EQ(ival("y"), std::nullopt);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    OMset_obj_name(obj("w"), OMstr_to_name("v"));
    EXPECT_EQ(ival("y"), 2);
    OMset_obj_name(obj("v"), OMstr_to_name("w"));
    EXPECT_EQ(ival("y"), std::nullopt);
    EXPECT_EQ(reports().size(), 1u);
}

// "$int" of a long array prints its first elements and the number left out.
TEST_F(ParseApply, IntPrintsTheStartOfALongArray) {
    build("int big[2500]; int small[3] = {1, 2, 3};");
    std::vector<int> values(2500);
    for (int i = 0; i < 2500; ++i) values[static_cast<size_t>(i)] = i;
    ASSERT_EQ(OMset_array(obj("big"), DTYPE_INT, values.data(), 2500, 0), 1);
    build("$int big\n$int small\n");
    const std::string out = printed();
    std::string want = "{0";
    for (int i = 1; i < static_cast<int>(kPrintedElements); ++i) want += "," + std::to_string(i);
    want += ",... " + std::to_string(2500 - kPrintedElements) + " more}\n{1,2,3}\n";
    EXPECT_EQ(out, want);
}

// A dimension beyond what the machine can hold is refused before anything is allocated, and
// told once, naming the array and its size.
TEST_F(ParseApply, ADimensionTheMachineCannotHoldIsRefused) {
    EXPECT_EQ(OMparse_buffer(OMinst_obj,
                             "long n = 1000000000000; long m = 2000000000000;\n"
                             "int a[n]; char c[m];\n",
                             0),
              1);
    std::vector<std::string> got = reports();
    ASSERT_EQ(got.size(), 2u) << ::testing::PrintToString(got);
    EXPECT_THAT(got[0], HasSubstr("array Root.Applications.a[1000000000000]: 1000000000000 "
                                  "elements need 4000000000000 bytes, more than this "
                                  "machine's memory ("));
    EXPECT_EQ(got[1], "array Root.Applications.c[2000000000000]: more than 1099511627776 elements");
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "a = 0;\n$int a\nc = 0;\n", 0), 0);
    EXPECT_THAT(reports(), ElementsAre("buffer:1: cannot assign \"a\": out of memory",
                                       "buffer:2: \"$int\" failed: out of memory",
                                       "buffer:3: cannot assign \"c\": out of range"));
    // A size it can hold is taken again.
    build("n = 4; a = 0;\n$int a\n");
    EXPECT_EQ(printed(), "{0,0,0,0}\n");
}

}  // namespace

namespace {

// A merge that copies values copies the elements of arrays of groups too: the target takes the
// source's number of elements and their values, and elements it had beyond them go.
TEST_F(ParseApply, MergingValuesCopiesArraysOfGroups) {
    build("group P { double v = 1.0; };", OMtempl_obj);
    build("group src { P pts[3]; pts[0].v = 10.0; pts[2].v = 30.0; int n = 3; };");
    struct Case {
        const char* what;
        int size;
    };
    const Case cases[] = {{"a shorter array grows", 1}, {"a longer array shrinks", 5}};
    for (const Case& c : cases) {
        build("group dst { P pts[" + std::to_string(c.size) + "]; pts[0].v = -1.0; int n = 0; };");
        ASSERT_EQ(OMmerge_obj(obj("src"), obj("dst"), 16), 1) << c.what;
        int64_t n = 0;
        ASSERT_EQ(OMget_array_size_n(obj("dst.pts"), &n), 1) << c.what;
        EXPECT_EQ(n, 3) << c.what;
        EXPECT_EQ(rval("dst.pts[0].v"), 10.0) << c.what;
        EXPECT_EQ(rval("dst.pts[1].v"), 1.0) << c.what;
        EXPECT_EQ(rval("dst.pts[2].v"), 30.0) << c.what;
        EXPECT_EQ(ival("dst.n"), 3) << c.what;
        ASSERT_EQ(OMuser_destroy_obj(obj("dst")), 1);
    }
    // Without the flag only what is missing is added.
    build("group keep { P pts[1]; pts[0].v = -1.0; };");
    ASSERT_EQ(OMmerge_obj(obj("src"), obj("keep"), 0), 1);
    EXPECT_EQ(rval("keep.pts[0].v"), -1.0);
    EXPECT_EQ(ival("keep.n"), 3);
}

}  // namespace
