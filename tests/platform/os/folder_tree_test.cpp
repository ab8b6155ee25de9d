// Emptying and removing folder trees: links are removed as links, never followed, and a folder
// named through a link is refused.
#include "platform/os/folder_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os_test_util.h"

namespace kt::os {
namespace {

namespace fs = std::filesystem;
using test::Scratch;

// Gives the bare names of what lies directly in dir, links under their own names. The sort is
// needed because directory_iterator promises no order, and the callers compare with a fixed list.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FolderTree, EmptyingTakesEverythingBelowButNothingALinkLeadsTo) {
    Scratch s;
    const std::string dir = s / "tree";
    const std::string outside = s / "outside";
    fs::create_directories(dir + "/a/b/c");
    fs::create_directories(outside + "/kept");
    test::writeFile(outside + "/kept/file", "outside");
    test::writeFile(dir + "/a/b/c/deep", "x");
    test::writeFile(dir + "/mark", "");
    test::writeFile(dir + "/a/mark", "not the top one");
    // The four links cover both kinds of target, a link below the top level, and one whose target
    // does not exist. The dangling one must go too, although following it would find nothing.
    fs::create_directory_symlink(outside, dir + "/to_folder");
    fs::create_directory_symlink(outside + "/kept", dir + "/a/b/to_kept");
    fs::create_symlink(outside + "/kept/file", dir + "/to_file");
    fs::create_symlink(s / "nowhere", dir + "/dangling");

    std::string why;
    EXPECT_TRUE(emptyFolder(dir, &why, "mark")) << why;
    // Only the mark at the top stays; the one below went with its folder.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"mark"});
    // This file could be reached through to_folder, to_kept and to_file, so its unchanged text
    // shows that none of the three was followed.
    EXPECT_EQ(test::readFile(outside + "/kept/file"), "outside");

    // With no name to keep, the mark goes as well, but the folder itself stays.
    EXPECT_TRUE(emptyFolder(dir, &why)) << why;
    EXPECT_TRUE(entries(dir).empty());
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST(FolderTree, AFolderNamedThroughALinkIsRefused) {
    Scratch s;
    const std::string real = s / "real";
    fs::create_directories(real);
    test::writeFile(real + "/file", "kept");
    fs::create_directory_symlink(real, s / "link");
    std::string why;
    EXPECT_FALSE(emptyFolder(s / "link", &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
    // Removing must refuse as emptying does: both the target's content and the link itself are
    // still there afterwards.
    EXPECT_FALSE(removeFolderTree(s / "link", &why));
    EXPECT_EQ(test::readFile(real + "/file"), "kept");
    EXPECT_TRUE(fs::is_symlink(s / "link"));
}

TEST(FolderTree, RemovalTakesTheFolderAndCountsAMissingOneAsGone) {
    Scratch s;
    fs::create_directories(s / "gone/sub");
    test::writeFile(s / "gone/sub/f", "x");
    std::string why;
    EXPECT_TRUE(removeFolderTree(s / "gone", &why)) << why;
    EXPECT_FALSE(fs::exists(s / "gone"));
    // The folder is already gone here. Removal still succeeds because the wanted state holds,
    // while emptying fails because there is no folder to open.
    EXPECT_TRUE(removeFolderTree(s / "gone", &why)) << why;
    EXPECT_FALSE(emptyFolder(s / "gone", &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
}

}  // namespace
}  // namespace kt::os
