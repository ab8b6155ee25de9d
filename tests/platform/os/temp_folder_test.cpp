// Temporary folders and dynamic libraries.
#include "platform/os/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <string>

#include "os_test_util.h"
#include "platform/os/dynamic_library.h"

namespace kt::os {
namespace {

namespace fs = std::filesystem;
using test::Capture;
using test::EnvVar;
using test::Scratch;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits: a directory with st_mode 040700
// gives 0700. A failed call gives 0, which cannot pass for 0700.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class TempFolderTest : public ::testing::Test {
  protected:
    // Each test gets its own temporary root, so that nothing here touches the real one.
    Scratch scratch;
    // Must stay below scratch: members are initialised in declaration order, and this one reads
    // scratch.path().
    EnvVar tmpdir{"TMPDIR", scratch.path()};
};

TEST_F(TempFolderTest, InstancesAreUniqueAndPrivate) {
    std::string root = userTempRoot();
    EXPECT_EQ(root, scratch / ("kltv-" + std::to_string(::geteuid())));
    EXPECT_EQ(modeOf(root), 0700u);
    TempFolder a = TempFolder::create("viewer");
    TempFolder b = TempFolder::create("viewer");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_NE(a.path(), b.path());
    for (const auto* t : {&a, &b}) {
        EXPECT_EQ(fs::path(t->path()).parent_path(), fs::path(root));
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the name begins with "viewer-".
        EXPECT_EQ(fs::path(t->path()).filename().string().rfind("viewer-", 0), 0u);
        EXPECT_EQ(modeOf(t->path()), 0700u);
    }
    // A prefix cannot lead out of the root.
    TempFolder c = TempFolder::create("../../escape");
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(fs::path(c.path()).parent_path(), fs::path(root));
}

TEST_F(TempFolderTest, RemovalTakesOnlyItsOwnFolder) {
    TempFolder mine = TempFolder::create();
    TempFolder sibling = TempFolder::create();
    ASSERT_TRUE(mine.valid() && sibling.valid());
    const std::string other = sibling.path();
    test::writeFile(other + "/keep.txt", "sibling data");
    fs::create_directories(scratch / "outside/deep");
    test::writeFile(scratch / "outside/deep/keep.txt", "outside data");

    fs::create_directories(mine.path() + "/a/b/c");
    test::writeFile(mine.path() + "/a/b/c/file", "x");
    test::writeFile(mine.path() + "/top", "x");
    // Links out of the folder are removed as links; what they point at stays.
    fs::create_directory_symlink(other, mine.path() + "/link-to-sibling");
    fs::create_symlink(other + "/keep.txt", mine.path() + "/a/link-to-file");
    fs::create_directory_symlink(scratch / "outside", mine.path() + "/a/b/link-outside");

    // Copied first, because mine gives up its folder in remove() and the checks below still need
    // the name.
    const std::string path = mine.path();
    EXPECT_TRUE(mine.remove());
    EXPECT_FALSE(mine.valid());
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(test::readFile(other + "/keep.txt"), "sibling data");
    EXPECT_EQ(test::readFile(scratch / "outside/deep/keep.txt"), "outside data");
    EXPECT_TRUE(sibling.valid());
    EXPECT_TRUE(mine.remove());  // nothing left to do
}

TEST_F(TempFolderTest, DestructionAndMoveKeepOneOwner) {
    std::string path;
    {
        // The inner scope ends both owners before the final check, while path outlives them. The
        // file written below means the destructor has to clear a folder that is not empty.
        TempFolder t = TempFolder::create();
        path = t.path();
        TempFolder moved = std::move(t);
        EXPECT_FALSE(t.valid());
        EXPECT_EQ(moved.path(), path);
        test::writeFile(path + "/f", "x");
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempFolderTest, RootThatIsALinkOrForeignIsRefused) {
    fs::create_directory(scratch / "elsewhere");
    // The link sits at the exact name userTempRoot() would use and leads to a real directory, so a
    // check that followed links would accept it.
    fs::create_directory_symlink(scratch / "elsewhere",
                                 scratch / ("kltv-" + std::to_string(::geteuid())));
    Capture capture;
    EXPECT_EQ(userTempRoot(), "");
    TempFolder t = TempFolder::create();
    EXPECT_FALSE(t.valid());
    // Two refused calls, userTempRoot() and create(), leave two messages in total.
    EXPECT_EQ(capture.count(), 2u) << capture.text();
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

TEST(DynamicLibrary, OpensLooksUpAndReportsFailures) {
    DynamicLibrary lib = DynamicLibrary::open("libm.so.6");
    ASSERT_TRUE(lib.valid());
    using CosFn = double (*)(double);
    auto fn = reinterpret_cast<CosFn>(lib.symbol("cos"));
    // Stops the test here on a failed lookup, before the call through fn.
    ASSERT_NE(fn, nullptr);
    EXPECT_DOUBLE_EQ(fn(0.0), 1.0);

    Capture capture;
    EXPECT_EQ(lib.symbol("kt_no_such_symbol"), nullptr);
    EXPECT_NE(capture.text().find("kt_no_such_symbol"), std::string::npos);
    DynamicLibrary moved = std::move(lib);
    EXPECT_FALSE(lib.valid());
    EXPECT_TRUE(moved.valid());
    moved.close();
    EXPECT_FALSE(moved.valid());

    Scratch scratch;
    test::writeFile(scratch / "fake.so", "not a library");
    // The failed lookup above has already been captured, so the loop is measured against this
    // count.
    size_t before = capture.count();
    for (const std::string& path : {scratch / "missing.so", scratch / "fake.so"}) {
        DynamicLibrary bad = DynamicLibrary::open(path);
        EXPECT_FALSE(bad.valid());
        EXPECT_EQ(bad.symbol("x"), nullptr);
    }
    // Two paths, each with a failed open and a failed lookup on the invalid library, make four
    // messages.
    EXPECT_EQ(capture.count(), before + 4);
    EXPECT_NE(capture.text().find("fake.so"), std::string::npos);
}

}  // namespace
}  // namespace kt::os
