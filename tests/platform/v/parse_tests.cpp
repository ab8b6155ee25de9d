// The parser alone: which tree each form of statement and expression reads into, and how
// broken text is reported and skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/om/om_expr.h"
#include "platform/v/parser.h"
#include "platform/v/v.h"
#include "tests/platform/v/parse_tree_util.h"

namespace {

using parse_test::dump;
using parse_test::parse_text;
using parse_test::Parsed;
using parse_test::sx;

// Feeds short texts to the parser and compares what comes back with expectations written out by
// hand. Statement texts go through parse_text, which yields the printed statements and the error
// messages as two lists; single expressions go through OMparse_expr, which yields a tree or fills
// in an error text. Where a test is a table, SCOPED_TRACE names the failing row, and no parse
// result passes from one row to the next. Trees and messages are mostly compared word for word, so
// a change of wording or of the printed form has to be made here too.
struct FormCase {
    const char* text;
    std::vector<std::string> stmts;
};

// Each row lists one string per top-level statement, with the contents of a block inside its
// braces. In this notation reals end in "r", strings stand in square brackets, and attributes
// follow the name: "int+nosave cells_3d[ncells];" gives "decl int cells_3d +nosave[ncells]".
// Numbers keep their spelling, so "{-1.000000,-0,1e+2}" gives "{-1.000000r, -0, 1e+2r}", in which
// -0 stays an integer.
TEST(ParseStatements, EachFormReadsIntoItsTree) {
    const std::vector<FormCase> cases = {
        // declarations
        {"Keltrova.Keltrovacontroller Keltrovacontroller;",
         {"decl Keltrova.Keltrovacontroller Keltrovacontroller"}},
        {"int+nosave cells_3d[ncells];", {"decl int cells_3d +nosave[ncells]"}},
        {"int+nres FLDIsosurf => <-.<-.FLDIsosurf.do;",
         {"decl int FLDIsosurf +nres => <-.<-.FLDIsosurf.do"}},
        {"long  min<user_name=\"crop_min\">[3] = {0,0,0};",
         {"decl long min[3] <user_name=[crop_min]> = {0, 0, 0}"}},
        {"float  crop_min<user_name=\"min\">[3] = {-1.000000,-0,1e+2};",
         {"decl float crop_min[3] <user_name=[min]> = {-1.000000r, -0, 1e+2r}"}},
        {"double m[2][] <a=1, b=-2.5, c={3,-4}, d=\"x\">;",
         {"decl double m[2][] <a=1, b=-2.5r, c={3, -4}, d=[x]>"}},
        {"group+write net_cdf_out;", {"decl group net_cdf_out +write"}},
        // Words after the type that are no attributes name classes merged in.
        {"DMAP.DatamapValue+Movable+GDM.Pickable+write net_cdf_out;",
         {"decl DMAP.DatamapValue+Movable+GDM.Pickable net_cdf_out +write"}},
        {"omethod+nosave+notify_val KTWriteKeyframeUpdateFucn(.script_params.keyframe) "
         "=\"KTWriteKeyframeUpdate\";",
         {"decl omethod KTWriteKeyframeUpdateFucn +nosave +notify_val"
          "(.script_params.keyframe) = [KTWriteKeyframeUpdate]"}},
        {"method f(); func g(a, b[1]);", {"decl method f()", "decl func g(a, b[1])"}},
        {"group &info_params;", {"decl group &info_params"}},
        {"macro ds;", {"decl macro ds"}},
        {"library+buffered ACU_Filters {\n\n};", {"decl library ACU_Filters +buffered { }"}},
        {"Keltrova.ucd_cmdtools.UCDIsosurf UCDIsosurf{do=1;};",
         {"decl Keltrova.ucd_cmdtools.UCDIsosurf UCDIsosurf { path do = 1 }"}},
        {"olink output0=>M.P;", {"decl olink output0 => M.P"}},
        {"UCDContour3D UCDContour3D<NEvisible=1> { };",
         {"decl UCDContour3D UCDContour3D <NEvisible=1> { }"}},
        // assignments, connections, blocks, properties
        {"Params.params.fe_hpc+nosave=1;", {"path Params.params.fe_hpc +nosave = 1"}},
        {"x =12.500000; y = -0; s = \"a\\\"b\";",
         {"path x = 12.500000r", "path y = -0", "path s = [a\"b]"}},
        {"downsize=;x =;objs_out = ;",
         {"path downsize = <empty>", "path x = <empty>", "path objs_out = <empty>"}},
        {"error_codes =>;id => ;", {"path error_codes => <empty>", "path id => <empty>"}},
        {"arr ={};path = { \"a\", \"b\"};", {"path arr = {}", "path path = {[a], [b]}"}},
        {"outSample={.data_unif};", {"path outSample = {.data_unif}"}},
        {"visible=>0; out3D_link=> .dummy;", {"path visible => 0", "path out3D_link => .dummy"}},
        {"&filename => M.P;", {"path filename => &M.P"}},
        {"relative+nres => Keltrova.FLDScatUni3D;",
         {"path relative +nres => Keltrova.FLDScatUni3D"}},
        {"objs_out => {.legend_objs[2].legend_in , .legend_objs[0].legend_in};",
         {"path objs_out => {.legend_objs[2].legend_in, .legend_objs[0].legend_in}"}},
        {"parent<NEportLevels={3,0}>;", {"path parent <NEportLevels={3, 0}>"}},
        {"cell_set[0] { ncells = 4; }; a[2].b = 1;",
         {"path cell_set[0] { path ncells = 4 }", "path a[2].b = 1"}},
        {"Keltrovacontroller{ ds {\n FLDIso.do=0;\n};};",
         {"path Keltrovacontroller { path ds { path FLDIso.do = 0 } }"}},
        {"Root.Applications.x.names;", {"path Root.Applications.x.names"}},
        {"<-.x = 1; .y => <-.<-.z;", {"path <-.x = 1", "path .y => <-.<-.z"}},
        // A ">" glued to the operator after it closes the properties.
        {"int a<p=1>= 5; int b<p=2>=> a;", {"decl int a <p=1> = 5", "decl int b <p=2> => a"}},
        {"-Control.ControlRecentFileList;", {"delete Control.ControlRecentFileList"}},
        {";\n;", {"empty", "empty"}},
        // directives
        {"$push\n$push -usr\n$pop", {"$push", "$push -usr", "$pop"}},
        {"$link Keltrova.KTviewer.objs_in Keltrova.sample1.obj",
         {"$link Keltrova.KTviewer.objs_in Keltrova.sample1.obj"}},
        {"$add_obj_ref a b\n$del_elem_ref a.b <-.c",
         {"$add_obj_ref a b", "$del_elem_ref a.b <-.c"}},
        {"$insert_link objs -666 a\n$insert_obj_ref objs 2 list[1]",
         {"$insert_link objs -666 a", "$insert_obj_ref objs 2 list[1]"}},
        {"$set_obj_name Keltrova.FLDIsosurf#1 iso#2",
         {"$set_obj_name Keltrova.FLDIsosurf#1 iso#2"}},
        {" $int Keltrova.viewers.KTviewer2D.viewer_params.x // shown",
         {"$int Keltrova.viewers.KTviewer2D.viewer_params.x"}},
        {"$save Keltrova > /tmp/my work/a.kva", {"$save Keltrova /tmp/my work/a.kva"}},
        // Directives end at the line end, inside blocks and after statements alike.
        {"a { $push\n b = 1;$pop\n}; $pop\nc;",
         {"path a { $push; path b = 1; $pop }", "$pop", "path c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse_text(c.text);
        // Checked beside the statements because the parser skips a broken statement and reads on;
        // the message then tells why one is absent from the list.
        EXPECT_EQ(p.errors, std::vector<std::string>{});
        EXPECT_EQ(p.stmts, c.stmts);
    }
}

// The tree is in prefix form: an operator and its operands in parentheses, so "a - b - c" is "(-
// (- a b) c)". Calls, lists and paths keep their usual shape, with operators inside them in prefix
// form.
struct ExprCase {
    const char* text;
    const char* tree;
};

// From loosest to tightest the levels are ||, &&, comparisons, + and -, * and %, then unary signs.
// In "a || b && c == d < e + f * -g" the comparisons group from the left, so (== c d) becomes the
// left operand of "<". A minus directly before a number can belong to the number: "a - -5" gives
// "(- a -5)", while "-(5)" is a unary minus. That is what lets -9223372036854775808 be read, as
// its digits alone are out of range. "a<-1" must be a comparison although "<-" can also begin a
// path.
TEST(ParseExpressions, PrecedenceCallsListsAndPaths) {
    const std::vector<ExprCase> cases = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"a - b - c", "(- (- a b) c)"},
        // Comparisons share one level and group from the left.
        {"a || b && c == d < e + f * -g", "(|| a (&& b (< (== c d) (+ e (* f (- g))))))"},
        {"a <= b != c >= d", "(>= (!= (<= a b) c) d)"},
        {"!a && b % 2", "(&& (! a) (% b 2))"},
        {"- -x", "(- (- x))"},
        {"-(5)", "(- 5)"},
        {"a - -5", "(- a -5)"},
        {"a<-1", "(< a -1)"},
        {"+x", "(+ x)"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"UIshell.clientWidth <+> (-2 * .x)", "(<+> UIshell.clientWidth (* -2 .x))"},
        {"viewer_shell_width-10", "(- viewer_shell_width 10)"},
        {"cache(in1.node_data[0].values*2+in2.node_data[0].values)",
         "cache((+ (* in1.node_data[0].values 2) in2.node_data[0].values))"},
        {"cache()", "cache()"},
        {"min_array(values,0,0)", "min_array(values, 0, 0)"},
        {"cache(in2.coordinates.values[][1])", "cache(in2.coordinates.values[][1])"},
        {"in1.cell_set[0].cell_data[0].values", "in1.cell_set[0].cell_data[0].values"},
        {"values[i + 1]", "values[(+ i 1)]"},
        {"{a, b}", "{a, b}"},
        {"{}", "{}"},
        {"{{1,2},{3}}", "{{1, 2}, {3}}"},
        {"&a.b", "&a.b"},
        {"Root.Applications.Keltrovacontroller.Params.params.viewer_shell_x",
         "Root.Applications.Keltrovacontroller.Params.params.viewer_shell_x"},
        {"\"  -1:\" + \"KTERR_CANT_OPEN\" + \"\\n\"", "(+ (+ [  -1:] [KTERR_CANT_OPEN]) [\n])"},
        {"inf", "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        OMexpr_ptr e = OMparse_expr(c.text, &error);
        // ASSERT rather than EXPECT, because the tree is used right below; a failure here also
        // ends the test before the remaining rows.
        ASSERT_TRUE(e) << error;
        EXPECT_EQ(sx(e.get()), c.tree);
        // What the expression printer makes of it reads back into the same tree.
        OMexpr_ptr back = OMparse_expr(OMexpr_to_text(*e).c_str(), &error);
        // The message shows the printed text, since a failure here may lie in the printer as well
        // as in the parser.
        ASSERT_TRUE(back) << OMexpr_to_text(*e) << ": " << error;
        EXPECT_EQ(sx(back.get()), c.tree);
    }
}

TEST(ParseExpressions, NumbersKeepTheirSpellingAndType) {
    std::string error;
    OMexpr_ptr e = OMparse_expr("{-0, 12.500000, 7, -7, 1e3}", &error);
    ASSERT_TRUE(e) << error;
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(e->args.size(), 5u);
    EXPECT_TRUE(e->args[0]->is_int);
    EXPECT_EQ(e->args[0]->ival, 0);
    EXPECT_EQ(e->args[0]->text, "-0");
    EXPECT_FALSE(e->args[1]->is_int);
    EXPECT_DOUBLE_EQ(e->args[1]->dval, 12.5);
    EXPECT_EQ(e->args[1]->text, "12.500000");
    EXPECT_EQ(e->args[3]->ival, -7);
    // An exponent alone makes a number real, even without a decimal point: 1e3 is 1000.0.
    EXPECT_FALSE(e->args[4]->is_int);
    EXPECT_DOUBLE_EQ(e->args[4]->dval, 1000.0);
}

// Text left over after a complete expression is an error, not something to ignore: "a b" fails
// after "a". Only a plain name can be called, once, so "f(x)(y)" stops after "f(x)" and "a.b(1)"
// after "a.b". The largest integer is 9223372036854775807; one more is refused, not wrapped or
// turned into a real.
TEST(ParseExpressions, ExpressionTextMustBeOneWholeExpression) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "expression:1: expected a value, found end of text"},
        {"a b", "expression:1: expected the end of the expression after \"a\""},
        {"cache(a", "expression:1: expected \")\" after \"cache(a\" at end of text"},
        {"1 +", "expression:1: expected a value after \"1 +\" at end of text"},
        {"a.", "expression:1: expected a name after \"a.\" at end of text"},
        {"f(x)(y)", "expression:1: expected the end of the expression after \"f(x)\""},
        {"a.b(1)", "expression:1: expected the end of the expression after \"a.b\""},
        {"99999999999999999999", "expression:1: integer out of range \"99999999999999999999\""},
        {"9223372036854775808", "expression:1: integer out of range \"9223372036854775808\""},
        {"\"abc", "expression:1: end of text inside a string"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        // Failure shows as a null result, with the reason in error; both are part of what callers
        // can rely on.
        EXPECT_FALSE(OMparse_expr(text, &error));
        EXPECT_EQ(error, message);
    }
}

// The message is the complete expected text, including the "buffer" name used when parse_text is
// given no other and the line number.
struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(ParseErrors, MessagesNameTheLineAndWhatWasExpected) {
    const std::vector<ErrorCase> cases = {
        {"x = 1\ny = 2;", "buffer:1: expected \";\" after \"x = 1\""},
        {"a {\n b = 1;\n", "buffer:2: end of text inside the block opened at line 1"},
        {"a = \"abc\nb = 1;", "buffer:1: end of text inside a string"},
        {"\n\na = \"abc", "buffer:3: end of text inside a string"},
        {"x = (1 + 2;", "buffer:1: expected \")\" after \"x = (1 + 2\""},
        {"x = 1 +;", "buffer:1: expected a value after \"x = 1 +\""},
        {"= 5;", "buffer:1: expected a statement, found \"=\""},
        {"}", "buffer:1: expected a statement, found \"}\""},
        {"x 5;", "buffer:1: expected \"=\", \"=>\", \"{\", \"<\" or \";\" after \"x\""},
        {"x = 12abc;", "buffer:1: bad number \"12abc\""},
        {"x = @;", "buffer:1: unexpected character \"@\""},
        {"x+bogus = 1;", "buffer:1: unknown attribute \"bogus\""},
        {"x<p=a>;",
         "buffer:1: expected a property value (a number, a string or a list of "
         "integers) after \"x<p=\""},
        {"x<p={1,2.5}>;", "buffer:1: a property list holds integers only"},
        {"x<p=3000000000>;", "buffer:1: property value out of range \"3000000000\""},
        {"a[] = 1;", "buffer:1: a statement cannot name a slice (\"[]\")"},
        {"-a[];", "buffer:1: cannot delete a slice"},
        {"&a = b;", "buffer:1: \"&\" connects by reference to a path: \"&name => path;\""},
        {"a[1] b;", "buffer:1: expected a type name before the declared name"},
        {"int x[2;", "buffer:1: expected \"]\" after \"int x[2\""},
        // Messages quote the innermost statement.
        {"Keltrova{ macro ds { int a } };", "buffer:1: expected \";\" after \"int a\""},
        {"$frob a", "buffer:1: unknown directive \"$frob\""},
        {"$", "buffer:1: expected a directive name after \"$\""},
        {"$link a", "buffer:1: \"$link\" takes two objects"},
        {"$link a b[]", "buffer:1: bad object path \"b[]\""},
        {"$push now", "buffer:1: \"$push\" takes nothing or \"-usr\""},
        {"$pop x", "buffer:1: \"$pop\" takes nothing"},
        {"$insert_link a two b", "buffer:1: bad index \"two\" in \"$insert_link\""},
        {"$set_obj_name a 2b", "buffer:1: bad name \"2b\" in \"$set_obj_name\""},
        {"$save a b", "buffer:1: \"$save\" takes an object, \">\" and a file"},
        {"$save a >", "buffer:1: \"$save\" takes an object, \">\" and a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse_text(c.text);
        // Guards the access to errors[0] and catches follow-up messages caused by the same fault.
        // When the text was accepted by mistake, the first statement read is shown.
        ASSERT_EQ(p.errors.size(), 1u) << (p.stmts.empty() ? "" : p.stmts[0]);
        EXPECT_EQ(p.errors[0], c.message);
    }
}

// A long statement is cut at its front, because the fault lies at its end. Here the quote keeps
// the last 37 characters, which with the three dots makes 40. The stray "x" is not quoted, as the
// quote ends before the unexpected word.
TEST(ParseErrors, LongStatementsAreQuotedByTheirEnd) {
    Parsed p = parse_text("width = viewer_params.viewer_shell_width_for_3D - 10 x;");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0],
              "buffer:1: expected \";\" after \"...params.viewer_shell_width_for_3D - 10\"");
}

TEST(ParseErrors, ABrokenStatementIsSkippedAndTheNextOnesAreRead) {
    const char* text =
        "a = ;;\n"                // 1: fine, then an empty statement
        "b = = 1;\n"              // 2: broken
        "c { d = (; e = 1; };\n"  // 3: broken inside a block: the whole block goes
        "f = 2;\n"                // 4
        "g = \"two\n"             // 5: a string may hold a line break
        "lines\" 7;\n"            // 6: broken after the string
        "h = 3;\n"                // 7
        "i = = 1\n"               // 8: no ";": the directive line still counts
        "$pop\n"                  // 9
        "j = 4;\n"                // 10
        "k {\n";                  // 11: a block cut by the end of the text
    // No defines are passed; "app.v" replaces the default name at the start of the messages.
    Parsed p = parse_text(text, nullptr, "app.v");
    // The unfinished block "k" is left out, while the complete statements before it are kept.
    EXPECT_EQ(p.stmts, (std::vector<std::string>{"path a = <empty>", "empty", "path f = 2",
                                                 "path h = 3", "$pop", "path j = 4"}));
    EXPECT_EQ(p.errors, (std::vector<std::string>{
                            "app.v:2: expected a value after \"b =\"",
                            "app.v:3: expected a value after \"d = (\"",
                            "app.v:5: expected \";\" after \"g = \"two lines\"\"",
                            "app.v:8: expected a value after \"i =\"",
                            "app.v:11: end of text inside the block opened at line 11",
                        }));
}

// Input far beyond the limits must end in one ordinary message, not a crash. Brackets, blocks,
// indexes and unary signs are bounded at 256 levels; a chain of binary operators has its own bound
// of 1024, because it nests in the tree though not in the text.
TEST(ParseErrors, NestingIsBoundedInsteadOfOverflowingTheStack) {
    // The label names the row in a failure, as the texts themselves run to thousands of
    // characters.
    struct Deep {
        const char* label;
        std::string text;
        const char* message;
    };
    const std::string many(10000, '(');
    // Operators group from the left, so "1+1+1" becomes "(+ (+ 1 1) 1)" and each "+1" adds a
    // level. The 2000 added here pass the bound of 1024.
    std::string chain = "x = 1";
    for (int i = 0; i < 2000; ++i) chain += "+1";
    const std::vector<Deep> cases = {
        {"parentheses", "x = " + many + ";", "nesting deeper than 256 levels"},
        {"lists", "x = " + std::string(10000, '{') + ";", "nesting deeper than 256 levels"},
        {"blocks", std::string(10000, '{'), "expected a statement, found \"{\""},
        {"named blocks",
         [] {
             // Each "a{" opens a named block inside the one before. The row above uses bare
             // braces, which fail at the first one because no statement starts with "{".
             std::string t;
             for (int i = 0; i < 10000; ++i) t += "a{";
             return t;
         }(),
         "nesting deeper than 256 levels"},
        {"unary chain", "x = " + std::string(10000, '-') + "y;", "nesting deeper than 256 levels"},
        {"operator chain", chain + ";", "expression nested deeper than 1024 levels"},
        {"indexes",
         "x = a" +
             [] {
                 // Each "[b" starts an index expression inside the previous index, so the nesting
                 // comes from paths and not from parentheses.
                 std::string t;
                 for (int i = 0; i < 10000; ++i) t += "[b";
                 return t;
             }() +
             ";",
         "nesting deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Parsed p = parse_text(c.text);
        // The thousands of levels still open when the bound is hit must not each add a message of
        // their own.
        ASSERT_EQ(p.errors.size(), 1u);
        // Only part of the message is searched for, so the place and any quoted text around it are
        // not checked.
        EXPECT_NE(p.errors[0].find(c.message), std::string::npos) << p.errors[0];
    }
    // Nesting within the bound reads.
    std::string ok = "x = " + std::string(200, '(') + "1" + std::string(200, ')') + ";";
    // 200 levels stay below 256 and 1000 operators below 1024. These rows would catch a bound set
    // too low or a depth count that grows too fast.
    std::string blocks;
    for (int i = 0; i < 200; ++i) blocks += "a{";
    for (int i = 0; i < 200; ++i) blocks += "};";
    std::string chain_ok = "x = 1";
    for (int i = 0; i < 1000; ++i) chain_ok += "+1";
    for (const std::string& text : {ok, blocks, chain_ok + ";"}) {
        Parsed p = parse_text(text);
        // The message after << is evaluated only when the check fails, so errors[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(p.errors.empty()) << p.errors[0];
    }
}

// Replacement works on names, not on raw text: a define is followed as a statement's first name,
// as a declared name, within a path and in the operands of a directive. The same word inside
// quotes stays as written.
TEST(ParseDefines, DefinesStandForNamesEverywhereButStrings) {
    // TARGET stands for a path of two names, so "$link TARGET ..." must come out with "a.b" as its
    // first object.
    const kt_v::Defines defines = {{"FEKT_READER_RESTORE_NAME", "READ1"}, {"TARGET", "a.b"}};
    Parsed p = parse_text(
        "FEKT_READER_RESTORE_NAME{\n   Params{file = \"FEKT_READER_RESTORE_NAME\";};\n};\n"
        "$link TARGET FEKT_READER_RESTORE_NAME.obj\n"
        "int+nres FEKT_READER_RESTORE_NAME => <-.FEKT_READER_RESTORE_NAME.do;",
        &defines);
    EXPECT_EQ(p.errors, std::vector<std::string>{});
    // The first row shows both sides of the rule: the block name becomes READ1, while the string
    // given to file keeps the define's name.
    EXPECT_EQ(p.stmts, (std::vector<std::string>{
                           "path READ1 { path Params { path file = [FEKT_READER_RESTORE_NAME] } }",
                           "$link a.b READ1.obj",
                           "decl int READ1 +nres => <-.READ1.do",
                       }));
}

}  // namespace
