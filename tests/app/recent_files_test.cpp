// The recent-file list: files added and dropped, endings that are never added, the list kept
// in the user's profile, and user files never touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/registry_store.h"
#include "src/app/recent_files.h"
#include "tests/app/parts_test_util.h"

namespace {

using app_test::Files;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr const char* kSection = "SOFTWARE\\Norvane\\Keltrova12.0\\Recent File List";

class RecentFiles : public app_test::PartsTest {
  protected:
    // A control with the given endings and size (0: the type's own).
    OMobj_id control(std::vector<std::string> endings = {}, int size = 0) {
        std::string text = "Keltrova.KTcontrolMRU mru {";
        if (size) text += " maxMRU = " + std::to_string(size) + ";";
        if (!endings.empty()) {
            text += " remove_suffix = {";
            for (size_t i = 0; i < endings.size(); ++i)
                text += (i ? ", " : "") + OMquote_string(endings[i].c_str());
            text += "};";
        }
        text += " };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        return inst("mru");
    }
    static void read(OMobj_id mru, const std::string& path) {
        OMset_name_str_val(mru, OMstr_to_name("read_filename"), path.c_str());
    }
    static void set_int(OMobj_id mru, const char* name, int v) {
        OMset_name_int_val(mru, OMstr_to_name(name), v);
    }
    std::string profile(int i) const {
        std::string text;
        kt::os::RegistryStore store(registry_.path());
        if (store.getString(kSection, "File" + std::to_string(i), &text) != kt::os::RegStatus::Ok)
            return "<none>";
        return text;
    }

    Files files;
};

// Which files join the list: endings are tested at the end of the path only, and an ending
// that also occurs earlier in the path still keeps the file out.
TEST_F(RecentFiles, EndingsKeepFilesOut) {
    struct Case {
        const char* what;
        std::vector<std::string> endings;
        const char* name;
        bool added;
    } cases[] = {
        {"no endings", {}, "a.fld", true},
        {"an ending", {".tmp", ".bak"}, "a.bak", false},
        {"an ending inside the name only", {".tmp"}, "a.tmp.fld", true},
        {"an ending that also occurs earlier", {".v"}, "a.v.v", false},
        {"an ending that also occurs in the folder", {".v"}, "old.v/net.v", false},
        {"case counts", {".V"}, "net.v", true},
        {"an empty ending keeps nothing out", {""}, "b.fld", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = files.make(c.name, "data");
        OMobj_id mru = control(c.endings);
        read(mru, path);
        EXPECT_EQ(strings(mru, "MRU"),
                  c.added ? std::vector<std::string>{path} : std::vector<std::string>{});
        OMset_name_str_val(mru, OMstr_to_name("clear"), "1");
        EXPECT_EQ(OMparse_buffer(OMinst_obj, "-mru;", 0), 1);
    }
    EXPECT_THAT(reports(), IsEmpty());
}

// The newest first, a file read again moves to the front, and the list keeps its size (5
// when "maxMRU" is 0).
TEST_F(RecentFiles, TheNewestComeFirstUpToTheSize) {
    struct Case {
        int size;
        size_t kept;
    } cases[] = {{0, 5}, {-3, 5}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        OMobj_id mru = control({}, c.size);
        std::vector<std::string> paths;
        for (int i = 0; i < 7; ++i)
            paths.push_back(files.make(std::to_string(c.size) + "f" + std::to_string(i) + ".fld"));
        for (const std::string& p : paths) read(mru, p);
        read(mru, paths[4]);
        std::vector<std::string> want = {paths[4], paths[6], paths[5], paths[3], paths[2]};
        want.resize(c.kept);
        EXPECT_EQ(strings(mru, "MRU"), want);
        set_int(mru, "clear", 1);
        EXPECT_THAT(strings(mru, "MRU"), IsEmpty());
        EXPECT_EQ(profile(1), "");
        EXPECT_EQ(OMparse_buffer(OMinst_obj, "-mru;", 0), 1);
    }
}

// Files that are gone drop out, two in a row at once; a file added before it is written stays
// until the next look. No file is created, opened or removed on the way, a symbolic link
// whose target is missing included.
TEST_F(RecentFiles, MissingFilesDropOutAndNoFileIsTouched) {
    OMobj_id mru = control();
    const std::string a = files.make("a.fld", "a"), b = files.make("b.fld", "b"),
                      c = files.make("c.fld", "c"), d = files.make("d.fld", "keep me");
    for (const std::string& p : {a, b, c, d}) read(mru, p);
    std::filesystem::remove(b);
    std::filesystem::remove(c);
    const std::string link = files.path("link.fld"), target = files.path("target.fld");
    std::filesystem::create_symlink(target, link);
    const std::string unwritten = files.path("new.v");
    read(mru, unwritten);
    EXPECT_THAT(strings(mru, "MRU"), ElementsAre(unwritten, d, a));
    read(mru, link);
    EXPECT_THAT(strings(mru, "MRU"), ElementsAre(link, d, a));
    EXPECT_FALSE(std::filesystem::exists(unwritten));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(kt_test::readFile(d), "keep me");
    EXPECT_THAT(reports(), IsEmpty());
}

// Removal by index (from 0), by name and by ending; an index outside the list removes nothing.
// Each removal writes the profile.
TEST_F(RecentFiles, EntriesAreRemovedByIndexNameAndEnding) {
    OMobj_id mru = control();
    std::vector<std::string> p;
    for (const char* name : {"a.fld", "b.fld", "c.fld", "d.fld"}) p.push_back(files.make(name));
    for (const std::string& f : p) read(mru, f);
    ASSERT_THAT(strings(mru, "MRU"), ElementsAre(p[3], p[2], p[1], p[0]));
    struct Case {
        const char* what;
        int index;
        std::string name;
        std::vector<std::string> left;
    } cases[] = {
        {"index = size", 5, "", {p[3], p[2], p[1], p[0]}},
        {"negative index", -2, "", {p[3], p[2], p[1], p[0]}},
        {"index 1", 1, "", {p[3], p[1], p[0]}},
        {"a name", -1, p[0], {p[3], p[1]}},
        {"a name not in the list", -1, files.path("x.fld"), {p[3], p[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in_one_op([&] {
            set_int(mru, "remove_index", c.index);
            if (!c.name.empty())
                OMset_name_str_val(mru, OMstr_to_name("remove_filename"), c.name.c_str());
        });
        EXPECT_EQ(strings(mru, "MRU"), c.left);
        EXPECT_EQ(profile(1), c.left[0]);
    }
    // An ending given later removes what ends in it, at the next removal.
    const std::string v = files.make("net.v");
    read(mru, v);
    OMset_str_array_val(OMfind_subobj(mru, OMstr_to_name("remove_suffix"), 1), 0, ".v");
    set_int(mru, "remove_index", 9);
    EXPECT_THAT(strings(mru, "MRU"), ElementsAre(p[3], p[1]));
    EXPECT_EQ(profile(3), "");
}

// The list outlives the control in the user's profile; a new control takes it up and making
// it does not empty it.
TEST_F(RecentFiles, TheListIsKeptInTheProfile) {
    const std::string a = files.make("a.fld"), b = files.make("b v \"q\".fld");
    OMobj_id mru = control();
    set_int(mru, "always_update", 0);
    read(mru, a);
    read(mru, b);
    EXPECT_EQ(profile(1), "<none>");
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "-mru;", 0), 1);
    EXPECT_EQ(profile(1), b);
    EXPECT_EQ(profile(2), a);
    EXPECT_EQ(profile(3), "");
    mru = control();
    EXPECT_THAT(strings(mru, "MRU"), ElementsAre(b, a));
    // A control whose reads are connected when it is made.
    EXPECT_EQ(OMparse_buffer(OMinst_obj,
                             "string name = \"\"; Keltrova.KTcontrolMRU mru2 { read_filename => "
                             "<-.name; };",
                             0),
              1);
    EXPECT_THAT(strings(inst("mru2"), "MRU"), ElementsAre(b, a));
    EXPECT_THAT(reports(), IsEmpty());
}

// Two instances that read files and end one after the other: the list keeps what each read,
// and one's removal takes out only that entry.
TEST_F(RecentFiles, TwoInstancesEndingKeepEachOthersFiles) {
    const std::string a = files.make("a.fld"), b = files.make("b.fld"), c = files.make("c.fld"),
                      d = files.make("d.fld");
    kt::os::RegistryStore(registry_.path()).setString(kSection, "File1", d);
    EXPECT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTcontrolMRU one { always_update = 0; };\n"
                             "Keltrova.KTcontrolMRU two { always_update = 0; };",
                             0),
              1);
    OMobj_id one = inst("one"), two = inst("two");
    read(one, a);
    read(one, c);
    read(two, b);
    OMset_name_str_val(two, OMstr_to_name("remove_filename"), d.c_str());
    // The removal is written at once: b in d's place.
    EXPECT_EQ(profile(1), b);
    EXPECT_EQ(profile(2), "");
    for (const char* end : {"-one;", "-two;"}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(OMparse_buffer(OMinst_obj, end, 0), 1);
        EXPECT_EQ(profile(1), c);
        EXPECT_EQ(profile(2), a);
        EXPECT_EQ(profile(3), b);
        EXPECT_EQ(profile(4), "");
    }
    EXPECT_THAT(reports(), IsEmpty());
}

TEST(RecentFileList, EntryNamesTakeTheNumberOnlyForTheirFirstPercentD) {
    EXPECT_EQ(KTrecent_file_list("s", "File%d", 5).entry_name(0), "File1");
    EXPECT_EQ(KTrecent_file_list("s", "%s%d%n", 5).entry_name(2), "%s3%n");
    EXPECT_EQ(KTrecent_file_list("s", "Entry", 5).entry_name(4), "Entry5");
}

}  // namespace
