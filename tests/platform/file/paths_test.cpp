/*
 * Checks how the installation folder is worked out from the program's path, and the path lists
 * built on it. OMinit_install_dirs sets state shared by the whole process, and OMget_path then
 * reads it by number: 0 for the root, 2 for its bin folder, 5 for the runtime and data folders.
 * XP_PATH takes the place of the derived root, so tests of the derivation unset it first. As the
 * state outlives a test, each one calls an init before reading, except the death test, which needs
 * a process where none has run.
 */
#include "platform/file/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <fstream>

#include "tests/support/test_support.h"

namespace {

using kt_test::EnvGuard;
using kt_test::TempDir;

std::string self_root() {
    // The link names the running executable; dropping the file name and then its folder turns
    // /a/tests/prog into /a.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path().parent_path().string();
}

std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

struct InstallCase {
    std::string program;
    std::string root;  // "<cwd>" stands for the current folder
};

TEST(InstallDirs, InstallationFolderIsTheParentOfTheProgramsFolder) {
    EnvGuard env;
    env.unset("XP_PATH");
    // Dots and doubled slashes must collapse, and a relative program path is resolved against the
    // current folder even when nothing exists there.
    const InstallCase cases[] = {
        {"/opt/kt/bin/keltrova", "/opt/kt"},
        {"/opt/kt/tests/file_tests", "/opt/kt"},
        {"/opt/kt/bin/../bin/./keltrova", "/opt/kt"},
        {"/opt//kt/bin//keltrova", "/opt/kt"},
        {"/bin/keltrova", "/"},
        {"no_such_build/bin/keltrova", "<cwd>/no_such_build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // The marker is five characters long, so substr(5) keeps "/no_such_build" to append to the
        // current folder.
        std::string root = c.root.rfind("<cwd>", 0) == 0 ? cwd() + c.root.substr(5) : c.root;
        ASSERT_EQ(OMinit_install_dirs(c.program.c_str()), 1);
        EXPECT_EQ(std::string(OMget_path(0)), root);
        // A root of "/" already ends in a slash; adding another would expect "//bin" instead of
        // "/bin".
        std::string sep = root == "/" ? "" : "/";
        EXPECT_EQ(std::string(OMget_path(2)), root + sep + "bin");
        EXPECT_EQ(std::string(OMget_path(5)),
                  root + sep + "runtime/Keltrova " + root + sep + "data");
    }
}

TEST(InstallDirs, OtherListNumbersAreEmpty) {
    OMinit_install_dirs("/opt/kt/bin/keltrova");
    // These numbers lie below, between and above the used ones 0, 2 and 5; the result is an empty
    // string, not null.
    for (int n : {-1, 1, 3, 4, 6, 100}) EXPECT_STREQ(OMget_path(n), "") << n;
}

TEST(InstallDirs, LinkToTheProgramLeadsToTheRealInstallation) {
    EnvGuard env;
    env.unset("XP_PATH");
    TempDir tmp;
    std::filesystem::create_directories(tmp / "real/bin");
    std::ofstream(tmp / "real/bin/keltrova") << "x";
    std::filesystem::create_directories(tmp / "links/bin");
    std::filesystem::create_symlink(tmp / "real/bin/keltrova", tmp / "links/bin/keltrova");
    // The temporary folder may itself be reached through a link, so the expected root is resolved
    // too.
    std::string real_root = std::filesystem::canonical(tmp / "real").string();
    OMinit_install_dirs((tmp / "links/bin/keltrova").c_str());
    EXPECT_EQ(std::string(OMget_path(0)), real_root);
}

TEST(InstallDirs, BareNameNullAndSelfUseTheRunningProgram) {
    EnvGuard env;
    env.unset("XP_PATH");
    for (const char* program : {static_cast<const char*>(nullptr), "", "keltrova"}) {
        // Another folder is set first, so the check can't pass on a root left by an earlier call.
        OMinit_install_dirs("/elsewhere/bin/keltrova");
        OMinit_install_dirs(program);
        EXPECT_EQ(std::string(OMget_path(0)), self_root()) << (program ? program : "null");
    }
    OMinit_install_dirs("/elsewhere/bin/keltrova");
    EXPECT_EQ(OMinit_install_dirs_from_self(), 1);
    EXPECT_EQ(std::string(OMget_path(0)), self_root());
}

TEST(InstallDirs, XpPathGivesThePlatformPathList) {
    EnvGuard env;
    // A blank separates the two roots, and the slash ending the first must not be doubled in the
    // lists.
    env.set("XP_PATH", "/srv/kt/ /home/u/kt_extra");
    OMinit_install_dirs("/opt/kt/bin/keltrova");
    EXPECT_STREQ(OMget_path(0), "/srv/kt/ /home/u/kt_extra");
    EXPECT_STREQ(OMget_path(2), "/srv/kt/bin /home/u/kt_extra/bin");
    EXPECT_STREQ(OMget_path(5),
                 "/srv/kt/runtime/Keltrova /srv/kt/data "
                 "/home/u/kt_extra/runtime/Keltrova /home/u/kt_extra/data");
    std::string e;
    ASSERT_TRUE(kt_file_detail::platform_path_element(0, e));
    EXPECT_EQ(e, "/srv/kt");
    ASSERT_TRUE(kt_file_detail::platform_path_element(1, e));
    EXPECT_EQ(e, "/home/u/kt_extra");
    EXPECT_FALSE(kt_file_detail::platform_path_element(2, e));
    EXPECT_FALSE(kt_file_detail::platform_path_element(-1, e));

    env.set("XP_PATH", "   ");  // only blanks: as if unset
    OMinit_install_dirs("/opt/kt/bin/keltrova");
    EXPECT_STREQ(OMget_path(0), "/opt/kt");
}

TEST(InstallDirs, FolderWithBlankStaysOneElement) {
    EnvGuard env;
    env.unset("XP_PATH");
    // A blank splits XP_PATH but not a folder derived from the program, so element 0 is the whole
    // path and there is no element 1.
    OMinit_install_dirs("/opt/My Apps/kt/bin/keltrova");
    std::string e;
    ASSERT_TRUE(kt_file_detail::platform_path_element(0, e));
    EXPECT_EQ(e, "/opt/My Apps/kt");
    EXPECT_FALSE(kt_file_detail::platform_path_element(1, e));
}

// Runs in a fresh process (the threadsafe death-test style re-runs the binary for this test
// only), so nothing has set the installation folder yet.
TEST(InstallDirsDeathTest, BeforeAnyInitTheListsComeFromTheRunningProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its unsetenv needs no guard, and its exit code is
    // 0 only when both lists match.
    EXPECT_EXIT(
        {
            unsetenv("XP_PATH");
            std::string want = self_root();
            bool ok =
                std::string(OMget_path(0)) == want && std::string(OMget_path(2)) == want + "/bin";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
