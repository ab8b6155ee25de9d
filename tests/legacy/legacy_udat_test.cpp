// User data-type definitions read by the definition parser into the geometry library's types.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/geom/ziv_udata.h"
#include "src/legacy/udat_parse.h"
#include "tests/support/test_support.h"

namespace {

// A definition as "name: kind member[dims]..." (kinds 0 int, 1 float, 2 double, 3 char).
std::string layout(const char* name) {
    // A name that was never defined and one whose definition was refused look the same here: both
    // give "none".
    const UDATdefinition* d = UDATfind_definition(name);
    if (!d) return "none";
    std::string s = std::string(d->name) + ":";
    for (const UDATentry* e = d->first; e; e = e->next) {
        // The kind's digit runs straight into the name, and each dimension follows in brackets:
        // "float v[3][4]" becomes " 1v[3][4]".
        s += " " + std::to_string(e->kind) + e->name;
        for (int i = 0; i < e->narray_sizes; ++i)
            s += "[" + std::to_string(e->array_sizes[i]) + "]";
    }
    return s;
}

// Definitions stay known after their parse, so each row uses names of its own; a reused name could
// be found from an earlier row and hide a failure.
TEST(LegacyUserTypes, DefinitionsTextsBuildTheirTypes) {
    const struct {
        const char* what;
        const char* text;
        int result;
        const char* name;
        const char* layout;
    } kCases[] = {
        {"a tag", "typedef struct tag { int n; float v[3][4]; char name[32], unit[8]; } udp_a;", 0,
         "udp_a", "udp_a: 0n 1v[3][4] 3name[32] 3unit[8]"},
        {"no tag", "typedef struct {\n  int n;\n  double d;\n} udp_b;", 0, "udp_b", "udp_b: 0n 2d"},
        {"a line of '#' first", "#include <x.h>\ntypedef struct { char c; } udp_c;", 0, "udp_c",
         "udp_c: 3c"},
        {"blanks inside brackets", "typedef\n struct { int a[ 2 ]; } udp_d;", 0, "udp_d",
         "udp_d: 0a[2]"},
        {"comments", "/* a comment */ typedef struct { /* ** */ int x; } udp_e; /* open", 0,
         "udp_e", "udp_e: 0x"},
        {"a comment ends at the first '/' after a '*'",
         "/* a * b / typedef struct { int y; } udp_i;", 0, "udp_i", "udp_i: 0y"},
        {"two type names", "typedef struct { int x; } udp_f, udp_f2;", 0, "udp_f2", "none"},
        {"empty text", "", 0, "udp_none", "none"},
        {"a keyword joined to its name", "typedef struct { doublex; } udp_g;", 1, "udp_g", "none"},
        {"unsigned is a name", "typedef struct { unsigned int u; } udp_h;", 1, "udp_h", "none"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture cap;
        // The scanner reads from the text set here, so this must come before each parse. It
        // replaces whatever the row before left unread.
        udat_set_input(c.text);
        EXPECT_EQ(udat_yyparse(), c.result);
        EXPECT_EQ(layout(c.name), c.layout);
        // A refused text gives exactly one message and an accepted one gives none, even when it
        // defines nothing, as with the empty text.
        EXPECT_EQ(cap.count(), c.result ? 1u : 0u) << cap.text();
    }
    EXPECT_EQ(layout("udp_f"), "udp_f: 0x") << "only the first name completes the type";
}

TEST(LegacyUserTypes, StrayCharactersAreReportedWithTheirLine) {
    kt_test::Capture cap;
    udat_set_input("typedef struct {\n  int a;\n  int !b;\n} udp_bad;");
    // The line is read before the parse as a base, so the test does not depend on where counting
    // starts. The '!' stands after two line breaks, hence line + 2 in both messages.
    const int line = udat_yylineno();
    EXPECT_EQ(udat_yyparse(), 1);
    // One stray character gives two messages: the first names the character itself, the second is
    // the parser's refusal of the definition.
    EXPECT_EQ(cap.text(), "User data: syntax error at line number: " + std::to_string(line + 2) +
                              ": !\n\nUser data: syntax error at line number: " +
                              std::to_string(line + 2) + ": syntax error\n\n");
}

// Blanks belong to the token they touch: "int  " takes those after it and "  ]" those before it.
// "intx" is a name because that match is longer than "int", while "typedef structure" yields
// "typedef struct" and leaves "ure" unread.
TEST(LegacyUserTypes, TheScannerTakesTheLongestMatch) {
    const struct {
        const char* text;
        int token;
        const char* value;
        int rule;
    } kCases[] = {{"int  x", UDAT_TYPE, "int  ", 11},
                  {"intx", UDAT_NAME, "intx", 15},
                  {"typedef structure", UDAT_TYPEDEF_STRUCT, "typedef struct", 8},
                  {"  ]", UDAT_RBRACKET, "  ]", 7},
                  {"a$1_b", UDAT_NAME, "a$1_b", 15},
                  {"0042", UDAT_NUMBER, "0042", 10},
                  {"", 0, "", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        udat_set_input(c.text);
        // One token is taken from each text; its text and the number of the rule that matched are
        // read right after it, since they describe the latest token.
        EXPECT_EQ(udat_yylex(), c.token);
        EXPECT_STREQ(udat_yytext(), c.value);
        EXPECT_EQ(udat_yylook(), c.rule);
    }
    // The token is still a name when it is too long; the first 200 of its 300 characters are kept.
    udat_set_input(std::string(300, 'n').c_str());
    EXPECT_EQ(udat_yylex(), UDAT_NAME);
    EXPECT_EQ(std::string(udat_yytext()).size(), 200u) << "a long name is cut to 200 characters";
}

// Sizes are judged one by one and as a product: 100000 fits an int, but 100000 * 100000 is
// 10000000000, far above 2147483647. A size of 0 is refused as well.
TEST(LegacyUserTypes, ArraySizesNoValueCanHoldRefuseTheirDefinition) {
    const struct {
        const char* what;
        const char* text;
        const char* name;
    } kCases[] = {
        {"past the int range", "typedef struct { int n; int big[99999999999]; } udp_big;",
         "udp_big"},
        {"far past the int range",
         "typedef struct { char c[99999999999999999999999]; } udp_huge;", "udp_huge"},
        {"a product past the int range", "typedef struct { double d[100000][100000]; } udp_prod;",
         "udp_prod"},
        {"no elements", "typedef struct { int none[0]; } udp_zero;", "udp_zero"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture cap;
        udat_set_input(c.text);
        // The result is not checked here. What counts is that no definition is left behind and
        // that the message names the type and its array size.
        udat_yyparse();
        EXPECT_EQ(layout(c.name), "none");
        EXPECT_NE(cap.text().find(c.name), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find("array size"), std::string::npos) << cap.text();
    }
    // The refusal does not reach the next definition.
    kt_test::Capture cap;
    udat_set_input("typedef struct { int ok[2]; } udp_after;");
    EXPECT_EQ(udat_yyparse(), 0);
    EXPECT_EQ(layout("udp_after"), "udp_after: 0ok[2]");
    EXPECT_EQ(cap.count(), 0u) << cap.text();
}

TEST(LegacyUserTypes, ALongDefinitionKeepsItsMembersInOrder) {
    std::string text = "typedef struct {";
    const int n = 5000;
    // Even numbers become doubles and odd ones chars, so each char is followed by padding before
    // the next double.
    for (int i = 0; i < n; ++i) text += (i % 2 ? " char m" : " double m") + std::to_string(i) + ";";
    text += " } udp_long;";
    udat_set_input(text.c_str());
    ASSERT_EQ(udat_yyparse(), 0);
    const UDATdefinition* d = UDATfind_definition("udp_long");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nentries, n);
    int i = 0;
    // Walking the list checks the order of the members, and the final count shows that the links
    // reach all 5000 of them, in agreement with nentries.
    for (const UDATentry* e = d->first; e; e = e->next, ++i)
        ASSERT_STREQ(e->name, ("m" + std::to_string(i)).c_str());
    EXPECT_EQ(i, n);
    // Each double with its char and the padding to the next double: 16 bytes a pair.
    EXPECT_EQ(d->native_size, 16 * (n / 2) - 7);
}

TEST(LegacyUserTypes, DefinitionsAreReadFromAFile) {
    kt_test::TempDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "types.h";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before it is read below.
    std::ofstream(file) << "/* the types of a module */\n"
                           "typedef struct { int n; float v[3]; } udp_file_a;\n"
                           "typedef struct { char name[16]; } udp_file_b;\n";
    {
        kt_test::Capture cap;
        EXPECT_EQ(UDATread_definitions(file.c_str()), 1);
        EXPECT_EQ(layout("udp_file_a"), "udp_file_a: 0n 1v[3]");
        EXPECT_EQ(layout("udp_file_b"), "udp_file_b: 3name[16]");
        EXPECT_EQ(cap.count(), 0u) << cap.text();
    }
    // What cannot be read as a file is refused at once (a pipe would otherwise wait for a
    // writer for ever), with one message naming it.
    const std::filesystem::path pipe = std::filesystem::path(dir.path()) / "pipe.h";
    // A pipe without a writer blocks a plain open for reading, so a reader that does not check the
    // kind of file first would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string missing = (std::filesystem::path(dir.path()) / "missing.h").string();
    // Three kinds of bad path are tried: one that does not exist, a directory and a pipe. Each
    // must return 0 with a single message that contains the path.
    for (const std::string& bad : {missing, std::string(dir.path()), pipe.string()}) {
        SCOPED_TRACE(bad);
        kt_test::Capture cap;
        EXPECT_EQ(UDATread_definitions(bad.c_str()), 0);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(bad), std::string::npos) << cap.text();
    }
    // A syntax error is reported with its line; what came before it is kept.
    std::ofstream(file) << "typedef struct { int k; } udp_file_c;\ntypedef struct { int ; } x;\n";
    kt_test::Capture cap;
    // The result is 1 although the second definition is broken: it tells that the file could be
    // read, not that its whole text was accepted.
    EXPECT_EQ(UDATread_definitions(file.c_str()), 1);
    EXPECT_EQ(layout("udp_file_c"), "udp_file_c: 0k");
    EXPECT_NE(cap.text().find("syntax error"), std::string::npos) << cap.text();
}

}  // namespace
