// The streams of data files: what a writer is refused without waiting, how files are written
// anew or added to, what makes a close fail (a full disc, a converter that fails), what an
// abandoned output leaves behind, and what a reader may open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/temp_folder.h"
#include "src/io/command.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"
#include "tests/support/test_support.h"

namespace {

using kt_io::OutputFile;

const std::string kNotRegular = "it is not a regular file (a device, pipe or socket)";
const std::string kFolder = "it is a folder, not a file";

std::string converterTemp(const char* prefix) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(getpid()));
    return kt::os::userTempRoot() + "/" + prefix + pid;
}

class FileStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.unset("KT_DEBUG");
    }
    void TearDown() override { std::filesystem::remove(converterTemp(".y")); }
    kt_test::TempDir dir;
    kt_test::EnvGuard env;
};

// Every name that is no regular file or new name is refused at once, with the reason, and
// nothing reaches it.
TEST_F(FileStreams, OutputRefusesWhatIsNoRegularFile) {
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    const struct {
        std::string name;
        std::string why;
    } cases[] = {
        {fifo.path(), kNotRegular},
        {"/dev/null", kNotRegular},
        {"/dev/full", kNotRegular},
        {dir.path(), kFolder},
        {dir / "no/such/folder/out", "No such file or directory"},
        {"$KT_NO_SUCH_VARIABLE_FOR_A_TEST/out", "its name cannot be expanded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;  // the bad variable is reported where it is expanded
        OutputFile out = OutputFile::open(c.name.c_str(), "wb");
        EXPECT_FALSE(out);
        EXPECT_EQ(out.why(), c.why);
        EXPECT_EQ(kt_io::output_refusal(c.name),
                  c.why == kNotRegular || c.why == kFolder ? c.why : std::string());
        EXPECT_FALSE(out.close()) << "nothing was opened";
    }
    EXPECT_EQ(fifo.received(), "");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.path()));
}

// A regular file is written anew, added to or changed in place as the mode says; a new name
// is made, except for a mode that needs the file to be there.
TEST_F(FileStreams, ModesOfARegularFile) {
    const struct {
        const char* mode;
        std::optional<std::string> before;
        const char* written;
        std::optional<std::string> after;  // nullopt: not opened, and no file made
    } cases[] = {
        {"wb", std::nullopt, "new", "new"}, {"wb", "older and longer", "new", "new"},
        {"w", "old", "text", "text"},       {"wt", "old", "text", "text"},
        {"a", "old", "+more", "old+more"},  {"ab", std::nullopt, "first", "first"},
        {"r+", "old", "N", "Nld"},          {"r+", std::nullopt, "N", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " on " + c.before.value_or("<no file>"));
        const std::string path = dir / ("f" + std::to_string(n++));
        if (c.before) kt_test::writeFile(path, *c.before);
        OutputFile out = OutputFile::open(path.c_str(), c.mode);
        ASSERT_EQ(static_cast<bool>(out), c.after.has_value()) << out.why();
        if (!c.after) {
            EXPECT_EQ(out.why(), "No such file or directory");
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        out.text(c.written);
        EXPECT_TRUE(out.close()) << out.why();
        EXPECT_EQ(kt_test::readFile(path), *c.after);
    }
}

// Output that does not reach the file fails the close with the reason, however it was written;
// what a converter would get is then never handed to it.
TEST_F(FileStreams, FullDiscFailsTheClose) {
    const std::string converted = dir / "converted";
    const std::string block(200000, 'x');  // more than any stream buffer holds
    // A write made on the stream itself is known to have failed, and why.
    const struct {
        const char* what;
        bool through;
        void (*fill)(OutputFile&, const std::string&);
        const char* why;
    } cases[] = {
        {"text that waits in the buffer", false,
         [](OutputFile& f, const std::string&) { f.print("%d", 42); }, "File too large"},
        {"a large block", false,
         [](OutputFile& f, const std::string& b) { f.write(b.data(), std::ssize(b)); },
         "File too large"},
        {"the stream itself", false,
         [](OutputFile& f, const std::string& b) {
             std::fwrite(b.data(), 1, b.size(), f.stream());
         },
         "File too large"},
        {"for a converter", true, [](OutputFile& f, const std::string&) { f.text("lost"); },
         "File too large"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / ("full" + std::to_string(n++));
        const std::string command = "cp /dev/stdin " + KTquote_arg(converted);
        OutputFile out =
            c.through ? OutputFile::open_through(command.c_str()) : OutputFile::open(path.c_str());
        ASSERT_TRUE(out) << out.why();
        {
            kt_test::FileSizeLimit full(0);
            ASSERT_TRUE(full.ok());
            c.fill(out, block);
            EXPECT_FALSE(out.close());
        }
        EXPECT_NE(out.why().find(c.why), std::string::npos) << out.why();
        EXPECT_FALSE(std::filesystem::exists(converted)) << "the converter ran on a lost output";
        EXPECT_FALSE(std::filesystem::exists(converterTemp(".y")));
    }
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A file that was there is replaced only by a whole new one: whatever the mode, a write cut
// off on the way (as on a full disc) or an output given up leaves it byte for byte with
// nothing beside it, and a new name is not made.
TEST_F(FileStreams, TheFileThatWasThereSurvivesAFailure) {
    const std::string old(20000, 'o');
    const std::string more(50000, 'm');
    const struct {
        const char* mode;
        bool closed;  // false: given up without a close
        bool is_new;
    } cases[] = {
        {"wb", true, false}, {"wb", false, false}, {"w", true, true},   {"wb", false, true},
        {"a", true, false},  {"a", false, false},  {"a", true, true},   {"a", false, true},
        {"r+", true, false}, {"r+", false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.closed ? ", closed" : ", given up") +
                     (c.is_new ? ", a new name" : ""));
        const std::string folder = dir / ("case" + std::to_string(n++));
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/data";
        if (!c.is_new) kt_test::writeFile(path, old);
        {
            OutputFile out = OutputFile::open(path.c_str(), c.mode);
            ASSERT_TRUE(out) << out.why();
            // Room for some of it, not all: the first bytes reach the disc before the cut.
            kt_test::FileSizeLimit cut(old.size() + 8192);
            ASSERT_TRUE(cut.ok());
            out.write(more.data(), std::ssize(more));
            if (c.closed) {
                EXPECT_FALSE(out.close());
                EXPECT_EQ(out.why(), "File too large");
            } else {
                out.text("given up");
            }
        }
        if (c.is_new) {
            EXPECT_EQ(entriesOf(folder), std::vector<std::string>{});
        } else {
            EXPECT_EQ(kt_test::readFile(path), old);
            EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"data"});
        }
    }
}

// An output given up without a close, and one closed, with nothing written.
TEST_F(FileStreams, AnOutputGivenUpChangesNothing) {
    const std::string path = dir / "kept";
    kt_test::writeFile(path, "old");
    {
        OutputFile out = OutputFile::open(path.c_str(), "wb");
        ASSERT_TRUE(out);
        out.text("new and longer");
        OutputFile moved = std::move(out);  // the one that holds it gives it up
        EXPECT_FALSE(out.close());
    }
    EXPECT_EQ(kt_test::readFile(path), "old");
    {
        OutputFile out = OutputFile::open(path.c_str(), "wb");
        EXPECT_TRUE(out.close()) << out.why();
    }
    EXPECT_EQ(kt_test::readFile(path), "");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"kept"});
}

// The new content takes the old file's place with its permissions, and where a name is a
// link it goes where the link leads (also where that file is still to be made), the link
// staying a link.
TEST_F(FileStreams, AReplacedFileKeepsItsPermissionsAndItsLinks) {
    namespace fs = std::filesystem;
    const std::string plain = dir / "plain";
    kt_test::writeFile(plain, "old");
    ASSERT_EQ(::chmod(plain.c_str(), 0604), 0);
    fs::create_directory(dir / "sub");
    const std::string target = dir / "sub/target";
    kt_test::writeFile(target, "old target");
    fs::create_symlink("sub/target", dir / "link");         // relative, from the link's folder
    fs::create_symlink(dir / "link", dir / "link2");        // a link to a link
    fs::create_symlink("not/yet", dir / "sub/dangling");    // leads to a file still to be made
    fs::create_directory(dir / "sub/not");
    const struct {
        std::string name;     // written
        std::string written;  // the file that gets the text
    } cases[] = {
        {plain, plain},
        {dir / "link", target},
        {dir / "link2", target},
        {dir / "sub/dangling", dir / "sub/not/yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile out = OutputFile::open(c.name.c_str(), "w");
        ASSERT_TRUE(out) << out.why();
        out.text(c.name.c_str());
        ASSERT_TRUE(out.close()) << out.why();
        EXPECT_EQ(kt_test::readFile(c.written), c.name);
    }
    struct stat st {};
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub/dangling"));
    EXPECT_EQ(entriesOf(dir / "sub"), (std::vector<std::string>{"dangling", "not", "target"}));
    EXPECT_EQ(entriesOf(dir / "sub/not"), std::vector<std::string>{"yet"});
}

// A converter gets the whole output on its standard input at the close, and its failure is
// the close's; an output that is abandoned is never converted, and its temporary file goes.
TEST_F(FileStreams, ConverterOutput) {
    const std::string converted = dir / "converted file";
    const std::string command = "cp /dev/stdin " + KTquote_arg(converted);
    {
        OutputFile out = OutputFile::open_through(command.c_str());
        ASSERT_TRUE(out) << out.why();
        out.print("line %d\n", 1);
        EXPECT_FALSE(std::filesystem::exists(converted)) << "nothing runs before the close";
        EXPECT_TRUE(out.close()) << out.why();
        EXPECT_EQ(kt_test::readFile(converted), "line 1\n");
        EXPECT_FALSE(std::filesystem::exists(converterTemp(".y")));
    }
    std::filesystem::remove(converted);
    {
        OutputFile out = OutputFile::open_through(command.c_str());
        out.text("abandoned");
    }
    EXPECT_FALSE(std::filesystem::exists(converted));
    EXPECT_FALSE(std::filesystem::exists(converterTemp(".y")));
    {
        OutputFile out = OutputFile::open_through("false");
        ASSERT_TRUE(out);
        out.text("refused");
        EXPECT_FALSE(out.close());
        EXPECT_EQ(out.why().rfind("the converter did not succeed (status 1): false < ", 0), 0u)
            << out.why();
        EXPECT_FALSE(std::filesystem::exists(converterTemp(".y")));
    }
    EXPECT_FALSE(OutputFile::open_through(""));
}

// A reader opens regular files only, and never waits on a pipe without a writer.
TEST_F(FileStreams, InputIsARegularFileOnly) {
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int err;
    } refused[] = {{fifo, ENODEV}, {"/dev/null", ENODEV}, {dir.path(), EISDIR}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        errno = 0;
        EXPECT_EQ(kt_io::open_input(c.path), nullptr);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(kt_io::why_unopened(c.path, errno), c.err == EISDIR ? kFolder : kNotRegular);
    }
    const std::string data = dir / "data";
    kt_test::writeFile(data, "abc");
    FILE* fp = kt_io::open_input(data);
    ASSERT_NE(fp, nullptr);
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, fp), 3u);
    EXPECT_STREQ(buf, "abc");
    std::string why;
    EXPECT_TRUE(kt_io::close_stream(fp, false, nullptr, &why));
}

}  // namespace
