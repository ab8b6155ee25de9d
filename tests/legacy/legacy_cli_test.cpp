// The legacy command interpreter: lines, redirection, the shell loop, help and quoting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/legacy/cli.h"
#include "src/legacy/ziv_types.h"
#include "tests/legacy/test_modules.h"
#include "tests/support/test_support.h"

namespace {

// Brackets around each word show where the splitter cut: "a b" as one word prints [a b], as two
// words [a] [b]. With no arguments it prints an empty line.
int echo_cmd(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + "[" + argv[i] + "]";
    CLIoutput("%s\n", line.c_str());
    return 1;
}

// It reads argv[1] and argv[2] without checking argc and relies on the minimum of 2 given when the
// command is created.
int pair_cmd(int, char** argv) {
    CLIoutput("%s+%s\n", argv[1], argv[2]);
    return 1;
}

int fail_cmd(int, char**) {
    return 0;
}

// Commands of the tests' own tables, made once per process.
void make_tables() {
    // The command tables are global to the process while SetUp runs before each test, so the flag
    // keeps a second test from creating the same commands again.
    static bool done = false;
    if (done) return;
    done = true;
    CLIcmd_table_create("clihelp", "Help");
    CLIcmd_create("help", "Describe commands", "[options] [topic]", &CLIhelp, 0, 0);
    CLIcmd_table_create("clitest", "Test commands");
    CLIcmd_create("echo", "Print the words\nin brackets", "[words]", &echo_cmd, 0, 0);
    CLIcmd_create("pair", "Join two words", "first second", &pair_cmd, 2, 0);
    CLIcmd_create("fail", "Always fails", "", &fail_cmd, 0, 0);
    // The last argument holds flags. Help prints this command as [ALIAS] [OBSOLETE] and the one
    // with 2 as [UNSUP], and leaves both kinds out of a plain listing of their table.
    CLIcmd_create("echo2", "Old name of echo", "", &echo_cmd, 0, 1 | 4);
    CLIcmd_table_create("zzother", "Zed tools");
    CLIcmd_create("zap", "Unsupported zap", "", &fail_cmd, 0, 2);
}

// Memory channels for one test, in a context of its own.
class LegacyCli : public testing::Test {
  protected:
    void SetUp() override {
        make_tables();
        legacy_test::bottom_context();
        out_ = CLIbuffer_create(nullptr, 0);
        err_ = CLIbuffer_create(nullptr, 0);
        // Pushed on top of the bottom context, so command output and errors land in these two
        // buffers for the length of the test.
        CLIcontext_push("clitest", nullptr, out_, err_, 0);
    }
    void TearDown() override {
        // The context refers to both buffers, so it has to go before they are destroyed. A test
        // must leave "clitest" on top, since a pop under another name is refused.
        CLIcontext_pop("clitest");
        CLIbuffer_destroy(out_);
        CLIbuffer_destroy(err_);
    }
    // The text pointer may be null while nothing has been written, and the length comes from the
    // used count rather than from a terminator.
    std::string out() const { return out_->text ? std::string(out_->text, out_->used) : ""; }
    std::string err() const { return err_->text ? std::string(err_->text, err_->used) : ""; }
    void clear() {
        CLIbuffer_reset(out_, nullptr, 0, 0);
        CLIbuffer_reset(err_, nullptr, 0, 0);
    }
    CLIbuffer* out_ = nullptr;
    CLIbuffer* err_ = nullptr;
};

// Result 1 means the line was carried out and 0 that it was not. A blank line counts as success.
// Inside quotes \n becomes a line break, while outside them the backslash is just dropped, so e\nf
// arrives as "enf". A failing command adds no message of its own here; the shell does that.
TEST_F(LegacyCli, LinesRunTheirCommandOrSayWhyNot) {
    const struct {
        const char* line;
        int result;
        const char* out;
        const char* err;
    } kCases[] = {
        {"   \t ", 1, "", ""},
        {"echo a  b", 1, "[a] [b]\n", ""},
        {"echo \"a b\" \"c\\nd\" e\\nf", 1, "[a b] [c\nd] [enf]\n", ""},
        {"echo \"\"", 1, "[]\n", ""},
        {"nosuch x", 0, "", "Unknown command: nosuch\n"},
        {"Echo", 0, "", "Unknown command: Echo\n"},
        {"pair x", 0, "", "pair command requires at least 2 args\nUsage: first second\n"},
        {"pair x y", 1, "x+y\n", ""},
        {"fail", 0, "", ""},
        {"echo $HOME", 0, "", "Macro tokens not supported"},
        {"echo x >", 0, "", "echo: Output redirection expected filename\n"},
        {"echo x > /nonexistent-dir/f", 0, "", "echo: Unable to open file /nonexistent-dir/f\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        clear();
        EXPECT_EQ(CLIscript_process_line(c.line), c.result);
        EXPECT_EQ(out(), c.out);
        EXPECT_EQ(err(), c.err);
    }
    // The last line failed at its redirection, yet its command name was already recorded.
    EXPECT_STREQ(CLIcontext_command(), "echo");
}

TEST_F(LegacyCli, OutputGoesToARedirectionFileForOneCommand) {
    kt_test::TempDir dir;
    const std::string file = dir / "out.txt";
    EXPECT_EQ(CLIscript_process_line(("echo one > " + file).c_str()), 1);
    // Redirection needs no blank before the file name. A single > replaces the contents, as the
    // last command of this test shows, and >> appends.
    EXPECT_EQ(CLIscript_process_line(("echo two >>" + file).c_str()), 1);
    EXPECT_EQ(CLIscript_process_line(("echo three >> " + file).c_str()), 1);
    EXPECT_EQ(kt_test::readFile(file), "[one]\n[two]\n[three]\n");
    EXPECT_EQ(CLIscript_process_line("echo back"), 1);
    EXPECT_EQ(out(), "[back]\n") << "the channel is restored after the command";
    EXPECT_EQ(CLIscript_process_line(("echo new >" + file).c_str()), 1);
    EXPECT_EQ(kt_test::readFile(file), "[new]\n");
}

TEST_F(LegacyCli, TheShellJoinsLinesSkipsCommentsAndReportsFailures) {
    // Five characters of "pair " and 55 of 'q' make 60, more than the error report shows. With a
    // single argument the command also fails its minimum of two.
    const std::string long_line = "pair " + std::string(55, 'q');
    const std::string script =
        "# only a comment\n"
        "echo a \\\n"
        "  b\n"
        "echo \"x # y\" # z\n"
        "\n" +
        long_line + "\n" + "fail\n" + "echo end";
    // The result is 0 although the last line succeeds: one failing line is enough, and the lines
    // after it still run.
    EXPECT_EQ(CLIshell(nullptr, 0, CLInull(), out_, err_, script.c_str()), 0);
    EXPECT_EQ(out(), "[a] [b]\n[x # y]\n[end]\n");
    EXPECT_EQ(err(),
              "pair command requires at least 2 args\nUsage: first second\n"
              "Error Line 6: pair " +
                  std::string(50, 'q') +
                  "...\n"
                  "Error Line 7: fail\n");
    clear();
    // Interactive: a prompt before each line, failures only in the result.
    EXPECT_EQ(CLIshell(nullptr, 1, CLInull(), out_, err_, "echo hi\nfail"), 0);
    // Two lines give three prompts, the last one printed before the end of the input is noticed.
    EXPECT_EQ(out(), "ziv+>[hi]\nziv+>ziv+>");
    EXPECT_EQ(err(), "");
    EXPECT_STREQ(CLIcontext_current()->name, "clitest") << "the shell popped its context";
}

// A word names one command, a pattern with * lists the matches with aliases included, and a
// capital letter picks the table whose title starts with it. With -alias or -unsup the table
// listing shows the flagged commands instead.
TEST_F(LegacyCli, HelpDescribesCommandsTablesAndTopics) {
    const struct {
        const char* line;
        const char* out;
    } kCases[] = {
        {"help pair", "pair  Join two words\n     Usage: pair first second\n\n"},
        {"help echo", "echo  Print the words\nin brackets\n     Usage: echo [words]\n\n"},
        {"help ech*",
         "   echo         Print the words\n   echo2        [ALIAS] [OBSOLETE] Old name of echo\n"},
        {"help -usage ech*",
         "   echo         Print the words\n     Usage: echo [words]\n\n"
         "   echo2        [ALIAS] [OBSOLETE] Old name of echo\n\n"},
        {"help T",
         "\nTest commands \n   echo         Print the words\n   pair         Join two words\n"
         "   fail         Always fails\n"},
        {"help -alias T",
         "\nTest commands \n   echo2        [ALIAS] [OBSOLETE] Old name of echo\n"},
        {"help Q", "Q is not a known command set\n"},
        {"help nosuch", "nosuch is not a known topic\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        clear();
        EXPECT_EQ(CLIscript_process_line(c.line), 1);
        EXPECT_EQ(out(), c.out);
    }
    clear();
    // Only the start and some later pieces are compared, because plain help also lists whatever
    // other tables the process has created.
    ASSERT_EQ(CLIscript_process_line("help"), 1);
    EXPECT_EQ(out().rfind("Help provides descriptions of the available commands in the ZIV command "
                          "line\n",
                          0),
              0u);
    EXPECT_NE(out().find("using *. Type \"help help\" for a more detailed description.\n\n"),
              std::string::npos);
    EXPECT_NE(out().find("  Test commands \n"), std::string::npos);
    clear();
    ASSERT_EQ(CLIscript_process_line("help -unsup Z"), 1);
    EXPECT_EQ(out(), "\nZed tools \n   zap          [UNSUP] Unsupported zap\n");
}

TEST_F(LegacyCli, QuotingMakesTextsOneWordAgain) {
    const char* plain = "plain";
    // The comparison is between pointers: no copy is made when there is nothing to quote.
    EXPECT_EQ(CLIquote(plain), plain) << "a plain word is returned as it is";
    const struct {
        const char* text;
        const char* quoted;
    } kCases[] = {{nullptr, "$NULL"},
                  {"", "\"\""},
                  {"a b", "\"a b\""},
                  {"x#y", "\"x#y\""},
                  {"say \"hi\"", "\"say \\\"hi\\\"\""}};
    // "x#y" is quoted although it has no blank, since # otherwise starts a comment. A null pointer
    // has a spelling of its own, so it stays distinct from the empty text.
    for (const auto& c : kCases) EXPECT_STREQ(CLIquote(c.text), c.quoted);
    // The quoted text splits back into the original word.
    char* argv[4];
    char buf[64];
    ASSERT_EQ(makeargv_buf(CLIquote("say \"hi\" now"), argv, buf), 1);
    EXPECT_STREQ(argv[0], "say \"hi\" now");
    // A text of several lines goes on over lines ending in an escaped "\n".
    CLIprint_string(out_, "two\nlines");
    // Each call closes its text with a quote but writes no opening one, as the expected output
    // shows.
    CLIprint_string(out_, " and\nmore");
    EXPECT_EQ(out(), "two\\n\\\nlines\" and\\n\\\nmore\"");
}

TEST_F(LegacyCli, ContextsPopOnlyByTheirNameAndOutputGrows) {
    {
        // The refused pop is reported through the capture, not through err_, and leaves the stack
        // as it was; TearDown can still pop "clitest".
        kt_test::Capture cap;
        CLIcontext_pop("other");
        EXPECT_EQ(cap.text(), "CLIcontext_pop mispop (other, expected clitest)\n\n");
    }
    EXPECT_STREQ(CLIcontext_current()->name, "clitest");
    // 30000 characters force the empty buffer to grow, and the second print must append after them
    // without losing any.
    const std::string big(30000, 'b');
    CLIprintf(out_, "%s", big.c_str());
    CLIprintf(out_, "%d", 7);
    EXPECT_EQ(out(), big + "7");
    CLIcontext_set_sender(nullptr);
    EXPECT_NE(std::string(CLIcontext_source_name()).find(": kernel"), std::string::npos);
    kt_test::TempDir dir;
    EXPECT_EQ(CLIscript_process_line(("cat_missing " + (dir / "x")).c_str()), 0);
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>("/nonexistent-file"), nullptr};
    // The unknown command just above wrote to err_, so without this the comparison below would see
    // two messages.
    clear();
    EXPECT_EQ(CLIcat(2, argv), 0);
    EXPECT_EQ(err(), "Unable to open file /nonexistent-file\n");
}

}  // namespace
