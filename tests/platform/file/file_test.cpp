/*
 * Checks the path and file helpers: expanding variables, taking names apart, finding and opening
 * files along a list of folders, and reading at a given place. Two fixtures set XP_PATH and then
 * call OMinit_install_dirs, after which $XP_PATH<n> stands for the n-th element of the list,
 * counted from 0. One needs no real files, the other builds a small tree in a temporary folder.
 * Both capture error reports, because an unresolved variable is reported while a file not found
 * gives just a null result.
 */
#include "platform/file/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <memory>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/file/paths.h"
#include "platform/file/regular_file.h"
#include "tests/support/test_support.h"

namespace {

using kt_test::EnvGuard;
using kt_test::TempDir;
using ::testing::HasSubstr;

// The platform path for these tests: two folders.
class FileVariables : public ::testing::Test {
  protected:
    // The blank parts XP_PATH into two elements, and these decide the results, not the program
    // path passed to OMinit_install_dirs. TMPDIR is unset so that $TEMP means /tmp.
    void SetUp() override {
        env.set("XP_PATH", "/opt/kt /srv/extra");
        env.set("HOME", "/home/tester");
        env.set("KT_TEST_VAR", "value");
        env.set("KT_EMPTY", "");
        env.unset("KT_NOT_SET");
        env.unset("TMPDIR");
        OMinit_install_dirs("/unused/bin/keltrova");
        ERRcapture_start();
    }
    void TearDown() override { ERRcapture_stop(); }
    EnvGuard env;
};

struct MapCase {
    const char* in;
    const char* out;  // null: a bad name, reported
};

TEST_F(FileVariables, ExpandsEachVariableAndReportsBadNames) {
    // Text around a variable is kept, except that backslashes come out as slashes. An element
    // number that is missing, unclosed or out of range makes the whole call fail instead of
    // staying in the text.
    const MapCase cases[] = {
        {"$XP_PATH<0>/bin", "/opt/kt/bin"},
        {"$XP_PATH<1>/data/a.fld", "/srv/extra/data/a.fld"},
        {"x$XP_PATH<0>", "x/opt/kt"},
        {"$XP_PATH<2>/bin", nullptr},            // no third element
        {"$XP_PATH<>/bin", nullptr},             // no number
        {"$XP_PATH<0/bin", nullptr},             // no closing '>'
        {"$XP_PATH<99999999999>/bin", nullptr},  // absurd number
        {"$XP_PATH", "/opt/kt /srv/extra"},      // the environment variable itself
        {"$XP_PATHS/x", nullptr},                // a different, unknown name
        {"$TEMP/k.tmp", "/tmp/k.tmp"},
        {"$HOME/.keltrova", "/home/tester/.keltrova"},
        {"$KT_TEST_VAR.txt", "value.txt"},  // '.' ends the name
        {"$KT_TEST_VAR/x", "value/x"},
        {"$KT_TEST_VAR_2", nullptr},  // '_' and digits belong to the name
        {"a$KT_EMPTY.b", "a.b"},      // set but empty
        {"$KT_NOT_SET/x", nullptr},
        {"100$ and $$", "100$ and $$"},  // a '$' without a name stays
        {"end$", "end$"},
        {"C:\\data\\run 1\\a.fld", "C:/data/run 1/a.fld"},
        {"$XP_PATH<0>\\v\\appl.vo", "/opt/kt/v/appl.vo"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ERRcapture_stop();
        ERRcapture_start();
        char out[256];
        char* r = FILEmap_variables(c.in, out, sizeof out);
        auto reports = ERRcapture_peek();
        // Success returns the caller's own buffer and reports nothing; failure returns null with
        // exactly one error that quotes the input.
        if (c.out) {
            ASSERT_EQ(r, out);
            EXPECT_STREQ(out, c.out);
            EXPECT_TRUE(reports.empty());
        } else {
            EXPECT_EQ(r, nullptr);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].routine, "FILEmap_variables");
            EXPECT_EQ(reports[0].flags, ERR_ERROR);
            EXPECT_THAT(reports[0].text, HasSubstr(c.in));
        }
    }
}

TEST_F(FileVariables, TempFollowsTmpdir) {
    // The value ends in a slash and the rest begins with one, yet the result has a single slash
    // there. An empty TMPDIR counts like an unset one.
    env.set("TMPDIR", "/var/tmp/kt_user/");
    char out[64];
    EXPECT_STREQ(FILEmap_variables("$TEMP/a", out, sizeof out), "/var/tmp/kt_user/a");
    env.set("TMPDIR", "");
    EXPECT_STREQ(FILEmap_variables("$TEMP/a", out, sizeof out), "/tmp/a");
}

TEST_F(FileVariables, NeverWritesPastTheBufferSize) {
    const std::string want = "/opt/kt/bin/x";  // 13 characters
    // The sizes lie around the limit: 13 characters need 14 bytes with the terminating zero, so 1,
    // 5 and 13 fail, while 14 and 15 succeed.
    for (size_t size : {size_t{1}, size_t{5}, want.size(), want.size() + 1, want.size() + 2}) {
        SCOPED_TRACE(size);
        ERRcapture_stop();
        ERRcapture_start();
        // Exactly `size` bytes on the heap, so the sanitizer catches any write past them.
        auto buf = std::make_unique<char[]>(size);
        char* r = FILEmap_variables("$XP_PATH<0>/bin/x", buf.get(), size);
        if (size > want.size()) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::string(r), want);
        } else {
            EXPECT_EQ(r, nullptr);
            auto reports = ERRcapture_peek();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_THAT(reports[0].text, HasSubstr("longer than"));
        }
    }
}

TEST_F(FileVariables, DefaultSizeIs1024AndSameBufferWorks) {
    std::string long_name(1100, 'a');
    env.set("KT_LONG", long_name);
    // Without a size the call assumes 1024 bytes, so the buffer must hold that many. 1100
    // characters do not fit; 1023 and the terminating zero fill it exactly.
    auto buf = std::make_unique<char[]>(1024);
    EXPECT_EQ(FILEmap_variables("$KT_LONG", buf.get()), nullptr);
    env.set("KT_LONG", long_name.substr(0, 1023));
    EXPECT_EQ(FILEmap_variables("$KT_LONG", buf.get()), buf.get());

    // Input and output may be the same buffer; the result then replaces the text it was made from.
    char same[64] = "$XP_PATH<1>\\runtime";
    EXPECT_STREQ(FILEmap_variables(same, same, sizeof same), "/srv/extra/runtime");
}

TEST_F(FileVariables, NullArgumentsFailWithAReport) {
    char out[16];
    EXPECT_EQ(FILEmap_variables(nullptr, out, sizeof out), nullptr);
    EXPECT_EQ(FILEmap_variables("a", nullptr, 16), nullptr);
    EXPECT_EQ(FILEmap_variables("a", out, 0), nullptr);
    EXPECT_EQ(ERRcapture_peek().size(), 3u);
}

// ---- name helpers ----

struct ExtCase {
    const char* name;
    int offset;  // position of the dot in `name`, -1 for none
};

TEST(FileNames, ExtensionIsTheLastDotOfTheBaseName) {
    // A leading dot starts no extension, so ".profile" has none while ".a.b" has one at 2. Either
    // kind of slash ends a folder name, so dots before it do not count.
    const ExtCase cases[] = {
        {"a/b/c.txt", 5},     {"c.tar.gz", 5},    {".profile", -1},    {"dir/.profile", -1},
        {".a.b", 2},          {"dir.d/file", -1}, {"dir.d\\file", -1}, {"C:\\x.y\\z.fld", 8},
        {"..", -1},           {".", -1},          {"a.", 1},           {"", -1},
        {"/data/run.1/", -1}, {"mesh.UCD", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* r = FILEget_file_extension(c.name);
        // The result points into the name passed in and is no copy, so it is compared as an
        // address and is valid only as long as that name.
        if (c.offset < 0)
            EXPECT_EQ(r, nullptr);
        else
            EXPECT_EQ(r, c.name + c.offset);
    }
    // The cast picks one of the two overloads, as a bare nullptr would fit both.
    EXPECT_EQ(FILEget_file_extension(static_cast<const char*>(nullptr)), nullptr);
    char writable[] = "img.png";
    char* dot = FILEget_file_extension(writable);  // the overload for writable texts
    ASSERT_NE(dot, nullptr);
    *dot = '\0';
    EXPECT_STREQ(writable, "img");
}

struct BaseCase {
    const char* path;
    int flag;
    const char* base;
};

TEST(FileNames, BaseNameWithAndWithoutExtension) {
    // Flag 0 keeps the extension and flag 2 drops it from the last dot on, so "b.tar.gz" becomes
    // "b.tar". A path ending in a slash has an empty base name, not a null one.
    const BaseCase cases[] = {
        {"/a/b/c.txt", 0, "c.txt"},
        {"/a/b/c.txt", 2, "c"},
        {"c.txt", 0, "c.txt"},
        {"C:\\d\\e.fld", 2, "e"},
        {"C:\\d/e.fld", 0, "e.fld"},
        {"noext", 2, "noext"},
        {"dir/", 0, ""},
        {".profile", 2, ".profile"},
        {"a/b.tar.gz", 2, "b.tar"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " flag " + std::to_string(c.flag));
        EXPECT_STREQ(FILEget_base_name(c.path, c.flag), c.base);
    }
    EXPECT_STREQ(FILEget_base_name("/x/y.v"), "y.v");
    EXPECT_EQ(FILEget_base_name(nullptr, 0), nullptr);
}

TEST(FileNames, ReturnedTextsSurviveSevenLaterCalls) {
    const char* first = FILEget_base_name("/a/first.txt", 0);
    const char* dir = FILEget_dir_name("/keep/me/x");
    // With the folder call counted, the first result has seven calls behind it and the second six.
    // The test vouches for no more, so code that keeps a result longer has to copy it.
    for (int i = 0; i < 6; ++i) FILEget_base_name("/b/other.txt", 2);
    EXPECT_STREQ(first, "first.txt");
    EXPECT_STREQ(dir, "/keep/me");
}

TEST(FileNames, DirNameAndConcat) {
    const std::pair<const char*, const char*> dirs[] = {
        {"/a/b/c", "/a/b"}, {"c", nullptr}, {"/c", "/"},          {"C:\\d\\e", "C:\\d"},
        {"a/", "a"},        {"", nullptr},  {"rel/x.obj", "rel"},
    };
    for (const auto& [path, dir] : dirs) {
        SCOPED_TRACE(path);
        const char* r = FILEget_dir_name(path);
        // A path without a folder part gives null, not an empty text. For "/c" the root is kept,
        // and "a/" gives "a".
        if (dir)
            EXPECT_STREQ(r, dir);
        else
            EXPECT_EQ(r, nullptr);
    }
    // A slash is added unless the folder already ends in one of either kind; an empty or null
    // folder leaves the file name alone.
    EXPECT_EQ(FILEconcat_dir_and_file("/a", "b.mtl"), "/a/b.mtl");
    EXPECT_EQ(FILEconcat_dir_and_file("/a/", "b.mtl"), "/a/b.mtl");
    EXPECT_EQ(FILEconcat_dir_and_file("C:\\d\\", "e"), "C:\\d\\e");
    EXPECT_EQ(FILEconcat_dir_and_file("", "b"), "b");
    EXPECT_EQ(FILEconcat_dir_and_file(nullptr, "b"), "b");
    std::string long_dir(3000, 'd');  // no length limit
    EXPECT_EQ(FILEconcat_dir_and_file(long_dir.c_str(), "f").size(), 3002u);
}

TEST(FileNames, AbsolutePaths) {
    // A drive needs a letter, a colon and a slash, so "C:x" and "1:/x" are relative. $XP_PATH<n>
    // makes a path absolute wherever it stands, while $HOME does not even at the start.
    const std::pair<const char*, int> cases[] = {
        {"/x", 1},
        {"x", 0},
        {"./x", 0},
        {"C:\\x", 1},
        {"c:/x", 1},
        {"C:x", 0},
        {"\\\\srv\\s\\x", 1},
        {"$XP_PATH<0>/a", 1},
        {"data/$XP_PATH<1>", 1},
        {"$HOME/x", 0},
        {"", 0},
        {"1:/x", 0},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(FILEis_path_absolute(path), want) << path;
    EXPECT_EQ(FILEis_path_absolute(nullptr), 0);
}

// ---- look-ups on a folder made here ----

class FileLookups : public ::testing::Test {
  protected:
    // The prog in a is executable and the one in b is not, and data.txt differs between the two,
    // so a result shows which folder was taken. The first check stops the set-up if there is no
    // temporary folder.
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        std::filesystem::create_directories(tmp / "a/sub");
        std::filesystem::create_directories(tmp / "b");
        std::filesystem::create_directories(tmp / "bin");
        write("a/prog", "#!/bin/sh\n", 0755);
        write("a/data.txt", "from a\n", 0644);
        write("b/data.txt", "from b\n", 0644);
        write("b/prog", "not a program\n", 0644);
        env.set("XP_PATH", tmp.path());
        OMinit_install_dirs("/unused/bin/keltrova");
        ERRcapture_start();
    }
    void TearDown() override { ERRcapture_stop(); }

    void write(const std::string& rel, const std::string& text, mode_t mode) {
        // The unnamed stream closes at the end of this statement, so the text is written before
        // chmod sets the mode, which a stream cannot be given.
        std::ofstream(tmp / rel) << text;
        chmod((tmp / rel).c_str(), mode);
    }
    static std::string first_line(FILE* f) {
        char line[64] = {};
        // A stream that did not open gives an empty text, so the comparison fails and the test
        // does not crash. Repeated calls read on line by line.
        if (!f || !std::fgets(line, sizeof line, f)) return "";
        return line;
    }
    std::string A() const { return tmp / "a"; }
    std::string B() const { return tmp / "b"; }

    TempDir tmp;
    EnvGuard env;
};

TEST_F(FileLookups, FindHonoursAccessModeAndListOrder) {
    // Both lists put b first. The extra blanks in the second must not count as folders of their
    // own.
    const std::string semi = B() + ";" + A();
    const std::string blank = "  " + B() + "  " + A() + " ";
    // Mode 4 wants an executable file, so the search passes over b and goes on to a. Mode 1 wants
    // a readable file and stops at b.
    const char* r = FILEfind("prog", semi.c_str(), ';', 4, 0, 0);  // b/prog is not executable
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), A() + "/prog");
    r = FILEfind("data.txt", blank.c_str(), 32, 1, 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), B() + "/data.txt");
    EXPECT_EQ(FILEfind("sub", A().c_str(), ';', 1), nullptr);  // a folder is no readable file
    EXPECT_EQ(FILEfind("sub", A().c_str(), ';', 4), nullptr);
    // Mode 0 asks only that the name exists, so a folder will do.
    EXPECT_NE(FILEfind("sub", A().c_str(), ';', 0), nullptr);
    EXPECT_EQ(FILEfind("missing", semi.c_str(), ';', 1), nullptr);
    EXPECT_EQ(FILEfind("", semi.c_str(), ';', 1), nullptr);
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(FileLookups, FindResolvesVariablesAndAbsoluteNamesDirectly) {
    const char* r = FILEfind("$XP_PATH<0>/bin");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), tmp / "bin");
    const std::string abs = A() + "/data.txt";
    r = FILEfind(abs.c_str(), B().c_str(), ';', 1);  // the list plays no part
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), abs);
    r = FILEfind("data.txt", "$XP_PATH<0>/a", ';', 1);  // variables in the list
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), A() + "/data.txt");
    // Unlike a plain miss, an unresolved variable is reported, and this is the test's single
    // report.
    EXPECT_EQ(FILEfind("$NO_SUCH_VARIABLE_KT/x"), nullptr);
    EXPECT_EQ(ERRcapture_peek().size(), 1u);
}

TEST_F(FileLookups, PathFindAndPathFopenTakeTheFirstFolderHoldingTheFile) {
    // The first folder does not exist; the search goes on past it to b.
    const std::string list = tmp / "none" + " " + B() + " " + A();
    const char* r = FILEpath_find("data.txt", list.c_str(), 32);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), B() + "/data.txt");
    r = FILEpath_find("prog", (A() + ";" + B()).c_str(), ';');
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), A() + "/prog");
    EXPECT_EQ(FILEpath_find("sub", A().c_str(), ';'), nullptr);

    FILE* f = FILEpath_fopen("data.txt", "rt", list.c_str(), 32);
    EXPECT_EQ(first_line(f), "from b\n");
    if (f) std::fclose(f);
    // A folder of the same name earlier in the list is passed over.
    write("b/sub", "file in b\n", 0644);
    // On Linux fopen opens a folder for reading without an error, so a successful open alone would
    // stop at a/sub. The text read shows that the search went on to b.
    f = FILEpath_fopen("sub", "r", (A() + " " + B()).c_str(), 32);
    EXPECT_EQ(first_line(f), "file in b\n");
    if (f) std::fclose(f);
    EXPECT_EQ(FILEpath_fopen("missing", "r", list.c_str(), 32), nullptr);
}

TEST_F(FileLookups, FopenMapsVariablesAndDropsTextMode) {
    FILE* f = FILEfopen("$XP_PATH<0>\\a\\data.txt", "rt");
    EXPECT_EQ(first_line(f), "from a\n");
    if (f) std::fclose(f);

    // The t is dropped and the rest of the mode still counts: "wt" creates the file with one line
    // and "a+t" appends a second, which the two reads below find.
    for (const char* mode : {"wt", "a+t"}) {
        f = FILEfopen("$XP_PATH<0>/out.txt", mode);
        ASSERT_NE(f, nullptr) << mode;
        std::fputs("line\n", f);
        std::fclose(f);
    }
    f = FILEfopen("$XP_PATH<0>/out.txt", "r+t");
    EXPECT_EQ(first_line(f), "line\n");
    EXPECT_EQ(first_line(f), "line\n");
    if (f) std::fclose(f);

    EXPECT_TRUE(ERRcapture_peek().empty());
    EXPECT_EQ(FILEfopen("$XP_PATH<0>/missing.txt", "rb"), nullptr);
    EXPECT_TRUE(ERRcapture_peek().empty());  // the caller names the file it could not open
    EXPECT_EQ(FILEfopen("$NO_SUCH_VARIABLE_KT/a", "r"), nullptr);
    EXPECT_EQ(ERRcapture_peek().size(), 1u);
}

TEST_F(FileLookups, ExistsModes) {
    const std::string file = A() + "/data.txt";
    const std::string dir = A() + "/sub";
    const std::string missing = A() + "/missing";
    // Mode 1 accepts a plain file, 8 a folder, and 2 and 0x124 either; a missing path gives 0 in
    // all four.
    struct Case {
        std::string path;
        int mode;
        int want;
    } cases[] = {
        {file, 1, 1},    {dir, 1, 0},      {missing, 1, 0}, {file, 2, 1},
        {dir, 2, 1},     {missing, 2, 0},  {dir, 8, 1},     {file, 8, 0},
        {missing, 8, 0}, {file, 0x124, 1}, {dir, 0x124, 1}, {missing, 0x124, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FILEexists(c.path.c_str(), c.mode), c.want) << c.path << " mode " << c.mode;
    // The default behaves like mode 1. An empty or null path gives 0 even in mode 2.
    EXPECT_EQ(FILEexists(file.c_str()), 1);
    EXPECT_EQ(FILEexists(dir.c_str()), 0);
    EXPECT_EQ(FILEexists(file.c_str(), 1, nullptr), 1);
    EXPECT_EQ(FILEexists("", 2), 0);
    EXPECT_EQ(FILEexists(nullptr, 2), 0);
}

}  // namespace

// Reads at a place of their own: exactly the bytes asked for, the stream's own position left
// alone, and a read that would run past the end refused rather than handed back short.
TEST(FileReadAt, ReadsExactlyWhatIsAskedWhereItIsAskedOrRefuses) {
    TempDir dir;
    const std::string path = dir / "bytes.bin";
    std::string content;
    // Multiples of 7 cut to a byte repeat only after 256 places, so a read from a slightly wrong
    // place gives different bytes.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
    kt_test::writeFile(path, content);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const int fd = kt::file::stream_descriptor(f);
    ASSERT_GE(fd, 0);
    // With the stream placed at 100, the checks after the read would show if read_at had moved it.
    ASSERT_EQ(std::fseek(f, 100, SEEK_SET), 0);
    char buf[64];
    ASSERT_TRUE(kt::file::read_at(fd, 4000, buf, sizeof buf));
    EXPECT_EQ(std::string(buf, sizeof buf), content.substr(4000, sizeof buf));
    EXPECT_EQ(std::ftell(f), 100);
    EXPECT_EQ(std::fgetc(f), static_cast<unsigned char>(content[100]));
    // Running past the end is no system error, so the refusal must clear the old errno to 0. 4990
    // + 11 is 5001, one more than the 5000 bytes there are, while 4990 + 10 stops exactly at the
    // end.
    errno = EINVAL;
    EXPECT_FALSE(kt::file::read_at(fd, 4990, buf, 11));  // one byte past the end
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(kt::file::read_at(fd, 4990, buf, 10));
    std::fclose(f);
    EXPECT_EQ(kt::file::stream_descriptor(nullptr), -1);
}
