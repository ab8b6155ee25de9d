/*
 * Runs real child processes to check how KTsystem parses and starts command lines, and covers the
 * launcher program, the clearing of folders, the date and time texts and the catalogue tokenizer.
 * The KTsystem tests run twice, with and without a launcher on the program search list, and must
 * give the same exit statuses both ways. For that a temporary installation folder takes the place
 * of the real one through XP_PATH, and the program lists are rebuilt on entry and exit. A marker
 * file written by a wrapper script shows how often the launcher ran.
 */
#include "src/readers/kt_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/paths.h"
#include "platform/os/process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt_test::Capture;
using kt_test::EnvGuard;
using kt_test::readFile;
using kt_test::TempDir;
using kt_test::writeFile;

std::string childProgram() {
    return kt_test::besideTestBinary("kt_test_child");
}

std::string launcherProgram() {
    // Resolves the ".." in the path, and unlike canonical does not fail when the file is absent.
    return fs::weakly_canonical(kt_test::besideTestBinary("../bin/kltvexec")).string();
}

// An installation folder of the test's own: the program search list is its bin/, which holds
// the launcher or not. The platform's lists are rebuilt on entry and, once XP_PATH is back, on
// exit.
class InstallRoot {
  public:
    // env_ is set before this body runs, so the rebuilt lists already point into root_.
    InstallRoot() {
        fs::create_directories(root_ / "bin");
        OMinit_install_dirs_from_self();
    }
    std::string operator/(const std::string& rel) const { return root_ / rel; }

  private:
    // As the first member it is destroyed after env_ and root_, so the lists are rebuilt from the
    // restored XP_PATH.
    struct Rebuild {
        ~Rebuild() { OMinit_install_dirs_from_self(); }
    };
    Rebuild rebuild_;  // destroyed last
    TempDir root_;
    EnvGuard env_{"XP_PATH", root_.path()};
};

// NUL-separated arguments that the child program echoed.
std::vector<std::string> splitNul(const std::string& bytes) {
    // A NUL ends an argument instead of separating two, so "a", NUL, "b", NUL gives two strings
    // and no empty third. Bytes after the last NUL are dropped.
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Keeps one string per record, so that a test can count the messages as well as compare them.
std::vector<std::string> stderrTexts(const Capture& cap) {
    std::vector<std::string> out;
    for (const auto& r : cap.records()) {
        if (r.routine == "<stderr>") out.push_back(r.text);
    }
    return out;
}

// Runs the same checks with and without the launcher on the program search list; with it, a
// wrapper notes each start so that the test sees the launcher really ran.
class KTsystemTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            // The script adds one line to the marker and then replaces itself with the real
            // launcher through exec, so the launcher's exit status reaches KTsystem unchanged. The
            // quoted "$@" passes the command line on as the single argument it came in.
            writeFile(root_ / "bin/kltvexec", "#!/bin/sh\necho started >> '" + marker() +
                                                  "'\nexec '" + launcherProgram() + "' \"$@\"\n");
            // A freshly written file is not executable by default, and without this the script
            // could not be started.
            fs::permissions(root_ / "bin/kltvexec", fs::perms::owner_all);
        }
    }
    std::string marker() const { return scratch_ / "launcher-runs"; }
    // One line in the marker stands for one start of the wrapper.
    int launcherRuns() const {
        std::string text = readFile(marker());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    InstallRoot root_;
    TempDir scratch_;
    // Keeps a KT_DEBUG set outside from adding trace lines to the captured records.
    EnvGuard env_{"KT_DEBUG", std::nullopt};
};

TEST_P(KTsystemTest, ExitStatusOfTheLastCommand) {
    const std::string child = KTquote_arg(childProgram());
    EXPECT_EQ(KTsystem((child + " exit 0").c_str()), 0);
    EXPECT_EQ(KTsystem((child + " exit 3").c_str()), 3);
    // The first command's status 4 is ignored; a pipeline reports that of its last command.
    EXPECT_EQ(KTsystem((child + " exit 4 | " + child + " exit 6").c_str()), 6);
    {
        Capture cap;
        EXPECT_NE(KTsystem("kt-no-such-program-here"), 0);
    }
    // One start for each KTsystem call: the pipeline counts once, and the unknown program still
    // goes through the launcher.
    EXPECT_EQ(launcherRuns(), GetParam() ? 4 : 0);
}

TEST_P(KTsystemTest, FileNamesAndRedirectionsPassUnharmed) {
    // Holds blanks, both kinds of quote, a semicolon and two forms of command substitution. A
    // shell that expanded the name would create a file called "hacked", which is looked for below
    // in the current and the scratch folder.
    const std::string name = scratch_ / R"(in "put"; $(touch hacked) `touch hacked` 'q'.fld)";
    const std::string out = scratch_ / "out file.bin";
    std::string line =
        KTquote_arg(childProgram()) + " args " + KTquote_arg(name) + " > " + KTquote_arg(out);
    ASSERT_EQ(KTsystem(line.c_str()), 0);
    // One element means that the name arrived as a single argument, byte for byte.
    EXPECT_EQ(splitNul(readFile(out)), std::vector<std::string>{name});
    EXPECT_FALSE(fs::exists("hacked"));
    EXPECT_FALSE(fs::exists(scratch_ / "hacked"));

    writeFile(scratch_ / "in.txt", "converter input\n");
    // The output file still holds the echoed name from above, so the exact match below also shows
    // that the redirection replaces old content.
    line = "cat < " + KTquote_arg(scratch_ / "in.txt") + " | cat > " + KTquote_arg(out);
    ASSERT_EQ(KTsystem(line.c_str()), 0);
    EXPECT_EQ(readFile(out), "converter input\n");
}

TEST_P(KTsystemTest, BadLineIsRefusedBeforeAnythingStarts) {
    Capture cap;
    // A redirection without a file name. The command before it is valid, so the launcher count of
    // zero shows that the whole line is parsed before a process starts.
    EXPECT_EQ(KTsystem((KTquote_arg(childProgram()) + " exit 0 > ").c_str()), -1);
    EXPECT_EQ(KTsystem("\"unterminated"), -1);
    EXPECT_EQ(KTsystem(nullptr), -1);
    EXPECT_EQ(launcherRuns(), 0);
    // Three calls are refused but only two records are expected, so not every refusal leaves a
    // message.
    EXPECT_EQ(cap.records().size(), 2u) << cap.text();
}

TEST_P(KTsystemTest, DebugTraceShowsTheLines) {
    EnvGuard debug("KT_DEBUG", "1");
    Capture cap;
    const std::string line = KTquote_arg(childProgram()) + " exit 0";
    ASSERT_EQ(KTsystem(line.c_str()), 0);
    auto texts = stderrTexts(cap);
    // With the launcher there is a second line for the command that is really started, in which
    // the whole original line is quoted as one argument.
    ASSERT_EQ(texts.size(), GetParam() ? 2u : 1u);
    EXPECT_EQ(texts[0], "KTsystem(" + line + ")\n");
    if (GetParam()) {
        EXPECT_EQ(texts[1],
                  "KTsystem(" + (root_ / "bin/kltvexec") + " " + KTquote_arg(line) + ")\n");
    }
}

// Bool() supplies false and true, and the lambda turns them into the readable test name endings.
INSTANTIATE_TEST_SUITE_P(Launcher, KTsystemTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "With" : "Without"; });

TEST(Kltvexec, UsageAndStartFailures) {
    const std::string launcher = launcherProgram();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The launcher takes exactly one argument, a complete command line. A wrong count or a line
    // that cannot be parsed gives 2, and a program that cannot be started gives 127, even when the
    // last command of the pipeline could have run. Otherwise the command's own status comes back,
    // here 9.
    const Case cases[] = {
        {{}, 2},
        {{"a", "b"}, 2},
        {{"'open"}, 2},
        {{"cat |"}, 2},
        {{"kt-no-such-program-here"}, 127},
        {{"kt-no-such-program-here | cat"}, 127},
        {{KTquote_arg(childProgram()) + " exit 9"}, 9},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{launcher};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        kt::os::ProcessOptions quiet;
        // The failing cases are expected, so their messages are kept out of the test output.
        quiet.stderrFile = "/dev/null";
        EXPECT_EQ(kt::os::runAndWait(argv, quiet), c.status) << testing::PrintToString(c.args);
    }
}

TEST(KTclear_directory, EmptiesNestedFoldersWithoutFollowingLinks) {
    // The second folder holds the link targets, whose files must survive when the links themselves
    // are removed.
    TempDir dir, outside;
    writeFile(outside / "keep.txt", "keep");
    fs::create_directories(outside / "folder/inner");
    writeFile(outside / "folder/inner/keep2.txt", "keep");

    const std::string target = dir / "target";
    fs::create_directories(target + "/a/b/c");
    fs::create_directories(target + "/empty");
    writeFile(target + "/top.txt", "x");
    writeFile(target + "/.hidden", "x");
    writeFile(target + "/a/b/c/deep.txt", "x");
    writeFile(target + "/a/b/readonly.txt", "x");
    // On POSIX systems deleting a file needs write permission on its folder, not on the file, so
    // this one must go too.
    fs::permissions(target + "/a/b/readonly.txt", fs::perms::owner_read);
    fs::create_symlink(outside / "keep.txt", target + "/link-to-file");
    fs::create_symlink(outside / "folder", target + "/a/link-to-folder");
    // Points to nothing, so a check that follows links would report it as absent; the entry still
    // has to be removed.
    fs::create_symlink(dir / "nowhere", target + "/dangling");

    const fs::path before = fs::current_path();
    EXPECT_EQ(KTclear_directory(target.c_str()), 1);
    EXPECT_EQ(fs::current_path(), before);
    // The folder itself stays and only its content goes.
    ASSERT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(readFile(outside / "keep.txt"), "keep");
    EXPECT_EQ(readFile(outside / "folder/inner/keep2.txt"), "keep");
}

TEST(KTclear_directory, RefusesWhatItCannotOrMustNotEmpty) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    writeFile(dir / "sub/file", "x");
    writeFile(dir / "plain", "x");
    const fs::path before = fs::current_path();
    // From inside sub, both "." and ".." name existing folders with content, so a result of 0 is a
    // refusal and not a failed lookup.
    fs::current_path(dir / "sub");
    EXPECT_EQ(KTclear_directory("."), 0);
    EXPECT_EQ(KTclear_directory(".."), 0);
    // Put back before the remaining checks, and before the temporary folder that was current is
    // removed.
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir / "sub/file"));
    EXPECT_TRUE(fs::exists(dir / "plain"));
    EXPECT_EQ(KTclear_directory((dir / "missing").c_str()), 0);
    EXPECT_EQ(KTclear_directory((dir / "plain").c_str()), 0);
    EXPECT_EQ(KTclear_directory(""), 0);
    EXPECT_EQ(KTclear_directory(nullptr), 0);
}

TEST(KTget_date_time_strings, DateAndTimeTexts) {
    // Filled with old text so that a call that leaves them untouched fails the patterns below.
    std::string date = "old", time = "old";
    EXPECT_EQ(KTget_date_time_strings(date, time), 1);
    EXPECT_THAT(date, testing::MatchesRegex("[0-9]{2} [A-Z][a-z]+ [0-9]{4}"));
    EXPECT_THAT(time, testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

// Each step starts at the position the step before returned, so a wrong position also upsets the
// tokens after it.
TEST(KTread_token, CutsTokensAsTheCataloguesNeed) {
    struct Step {
        const char* token;
        size_t position;  // offset of the returned position
    };
    struct Case {
        const char* text;
        std::vector<Step> steps;
    };
    // Blanks, tabs, line feeds and backslashes separate words: "a\b" gives "a" ending at 1 and "b"
    // ending at 3. A quote groups text only at the start of a token; inside a word it is an
    // ordinary character. An open quote runs to the end of the text. A carriage return is no
    // separator and stays in the token.
    const Case cases[] = {
        {"  builtin  field", {{"builtin", 9}, {"field", 16}, {"", 16}}},
        {"\"a comment with blanks\" next", {{"a comment with blanks", 23}, {"next", 28}}},
        {"   \t ", {{"", 5}}},
        {"", {{"", 0}}},
        {"a\\b", {{"a", 1}, {"b", 3}}},
        {"\t\n\\\\word\n", {{"word", 8}, {"", 9}}},
        {"\"open to the end", {{"open to the end", 16}}},
        {"\"\"x y", {{"", 2}, {"x", 3}, {"y", 5}}},
        {"a\"b c\"", {{"a\"b", 3}, {"c\"", 6}}},
        {"cr\r end\r", {{"cr\r", 3}, {"end\r", 8}}},
    };
    for (const Case& c : cases) {
        // Printed in escaped form, so that tabs and carriage returns are visible in a failure
        // message.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const char* pos = c.text;
        // Must be overwritten even at the end of the text, where the token is expected to be
        // empty.
        std::string token = "stale";
        for (const Step& s : c.steps) {
            pos = KTread_token(pos, token);
            EXPECT_EQ(token, s.token);
            EXPECT_EQ(static_cast<size_t>(pos - c.text), s.position);
        }
    }
}

}  // namespace
