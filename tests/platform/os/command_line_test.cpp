/*
 * Checks how a command line is split into the commands of a pipeline, how an argument is quoted so
 * that the split gives it back, and what a run of the line returns. The parse tests compare
 * argument lists and redirection names without starting a process. The run tests start real
 * programs, a helper child as well as cat and tr, and read back the files these wrote in a Scratch
 * folder. Capture collects the error records, which tell a reported failure from a program that
 * just ended with a nonzero status.
 */
#include "platform/os/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/os/os_test_util.h"

namespace kt::os {
namespace {

using test::Capture;
using test::childProgram;
using test::readFile;
using test::Scratch;
using test::writeFile;

using Args = std::vector<std::string>;

// One line of input with one expected entry for each command of the pipeline. A file name left
// empty means that this stream is not redirected.
struct ParseCase {
    const char* text;
    std::vector<PipelineCommand> expected;
};

// Bare and quoted parts that touch form one word, so x"y z"'w v'u is the single argument "xy zw
// vu". Outside quotes a backslash, a semicolon, $ and * are plain characters, while |, < and > act
// as operators even without blanks around them. When an output is named twice, the later name is
// kept.
TEST(CommandLineParse, WordsQuotesOperators) {
    const ParseCase cases[] = {
        {"a b\tc", {{{"a", "b", "c"}, "", ""}}},
        {"   a   ", {{{"a"}, "", ""}}},
        {R"("a  b" c)", {{{"a  b", "c"}, "", ""}}},
        // Inside double quotes only \" and \\ are escapes.
        {R"("a\"b\\c\d\n")", {{{R"(a"b\c\d\n)"}, "", ""}}},
        {R"('a "b\ c' d)", {{{R"(a "b\ c)", "d"}, "", ""}}},
        {R"(x"y z"'w v'u)", {{{"xy zw vu"}, "", ""}}},
        {R"("" '')", {{{"", ""}, "", ""}}},
        {R"(a\b c\)", {{{R"(a\b)", R"(c\)"}, "", ""}}},
        {"a;b & $(c) `d` * ~ (e) $HOME",
         {{{"a;b", "&", "$(c)", "`d`", "*", "~", "(e)", "$HOME"}, "", ""}}},
        {"a <in >out", {{{"a"}, "in", "out"}}},
        {"a<in>out b", {{{"a", "b"}, "in", "out"}}},
        {R"(a > "o u t" < 'i n')", {{{"a"}, "i n", "o u t"}}},
        {"a > first > second", {{{"a"}, "", "second"}}},
        {"a|b c | d", {{{"a"}, "", ""}, {{"b", "c"}, "", ""}, {{"d"}, "", ""}}},
        {"a < in | b > out", {{{"a"}, "in", ""}, {{"b"}, "", "out"}}},
        {R"(a "|" '<' ">")", {{{"a", "|", "<", ">"}, "", ""}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parseCommandLine(c.text);
        ASSERT_TRUE(p.has_value());
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(p->size(), c.expected.size());
        for (size_t i = 0; i < p->size(); ++i) {
            EXPECT_EQ((*p)[i].argv, c.expected[i].argv);
            EXPECT_EQ((*p)[i].stdinFile, c.expected[i].stdinFile);
            EXPECT_EQ((*p)[i].stdoutFile, c.expected[i].stdoutFile);
        }
    }
}

// Each bad line must give no result and exactly one record. In a "b\" the last quote is escaped
// and so belongs to the word, which leaves the string open. A command made up of a redirection
// alone, as in "> x", is an error too.
TEST(CommandLineParse, ErrorsAreReported) {
    const char* cases[] = {
        R"(a "bc)", R"(a 'bc)", R"(a "b\")", "a >", "a <",   "a > | b", "a < > x",
        "| a",      "a |",      "a || b",    "",    "  \t ", "> x",     "< x | b",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Capture cap;
        EXPECT_FALSE(parseCommandLine(text).has_value());
        auto records = cap.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].routine, "command line");
    }
}

TEST(CommandLineParse, QuotedArgumentComesBackWhole) {
    const char* texts[] = {
        "plain",     "",      "a b\tc", R"(say "hi")", R"(back\slash)",
        R"(trail\)", R"(\")", R"(\\")", "'single'",    "x; rm -rf y & $(touch z) `w` | < >",
        "new\nline",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string quoted = quoteCommandArg(text);
        auto p = parseCommandLine("prog " + quoted + quoted + " tail");
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p->size(), 1u);
        EXPECT_EQ((*p)[0].argv, (Args{"prog", std::string(text) + text, "tail"}));
    }
}

ProcessOptions inFolder(const std::string& folder) {
    ProcessOptions options;
    options.workingFolder = folder;
    return options;
}

// Reads the NUL-separated arguments that the child echoed.
Args splitNul(const std::string& bytes) {
    Args out;
    size_t start = 0;
    // An argument is taken when its NUL is reached, so bytes after the last NUL are dropped. The
    // bytes of "a b", NUL, "c", NUL give two arguments.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

TEST(CommandLineRun, HostileFileNameReachesTheProgramIntact) {
    Scratch dir;
    const std::string marker = dir / "marker";
    const std::string name = dir / R"(my "data"; $(touch )" + "marker) `touch marker` 'x'.fld";
    const std::string out = dir / "out put";
    std::string line = quoteCommandArg(childProgram()) + " args " + quoteCommandArg(name) +
                       " second > " + quoteCommandArg(out);
    // The scratch folder is the working folder, so a "touch marker" run by a shell would create
    // just the file that is looked for below.
    EXPECT_EQ(runCommandLine(line, inFolder(dir.path())), 0);
    EXPECT_EQ(splitNul(readFile(out)), (Args{name, "second"}));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(dir / "marker) `touch marker` 'x'.fld"));
}

TEST(CommandLineRun, RedirectionsAndPipes) {
    Scratch dir;
    writeFile(dir / "in.txt", "hello pipe\n");
    // Input from a file, through a pipe, output to a file (truncated first).
    writeFile(dir / "out.txt", "old text that is longer than the new one\n");
    std::string line = "cat < " + quoteCommandArg(dir / "in.txt") + " | tr a-z A-Z | cat > " +
                       quoteCommandArg(dir / "out.txt");
    EXPECT_EQ(runCommandLine(line), 0);
    // The old content was longer than these 11 bytes, so without truncation its end would still
    // follow them.
    EXPECT_EQ(readFile(dir / "out.txt"), "HELLO PIPE\n");

    // Arguments with NUL separators pass through a pipe untouched.
    line = quoteCommandArg(childProgram()) + " args 'a b' c | cat > " +
           quoteCommandArg(dir / "args.bin");
    EXPECT_EQ(runCommandLine(line), 0);
    EXPECT_EQ(splitNul(readFile(dir / "args.bin")), (Args{"a b", "c"}));

    // A relative redirection names a file in the commands' working folder.
    EXPECT_EQ(runCommandLine("cat < in.txt > rel.txt", inFolder(dir.path())), 0);
    EXPECT_EQ(readFile(dir / "rel.txt"), "hello pipe\n");
}

// The exit status of earlier commands is dropped, so "exit 5 | cat" gives 0. A line that cannot be
// parsed, or a command or redirection that cannot be set up, gives -1 and a record, wherever it
// stands in the pipeline.
TEST(CommandLineRun, StatusIsThatOfTheLastCommand) {
    Scratch dir;
    const std::string child = quoteCommandArg(childProgram());
    struct Case {
        std::string line;
        int status;
        bool reported;
    };
    const Case cases[] = {
        {child + " exit 0", 0, false},
        {child + " exit 3", 3, false},
        {child + " args x | " + child + " exit 5", 5, false},
        {child + " exit 5 | cat", 0, false},
        {"kt-no-such-program-here", -1, true},
        // The first command cannot start: the next one sees the end of its input at once and
        // ends well, yet the output is not that of the whole line.
        {"kt-no-such-program-here | cat", -1, true},
        {child + " exit 0 | kt-no-such-program-here | cat", -1, true},
        {child + " exit 0 | kt-no-such-program-here", -1, true},
        {"cat < " + quoteCommandArg(dir / "missing"), -1, true},
        {child + " args x > " + quoteCommandArg(dir / "no/such/folder/out"), -1, true},
        {child + " exit 1 \"", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Capture cap;
        EXPECT_EQ(runCommandLine(c.line), c.status);
        EXPECT_EQ(cap.count() > 0, c.reported) << cap.text();
    }
}

}  // namespace
}  // namespace kt::os
