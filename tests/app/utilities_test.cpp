// Text, path and rectangle utilities, the cursor and environment tables, and named locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/os/process.h"
#include "src/app/utilities.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(Utilities, NumbersAreDigitsWithOnePointAndALeadingSign) {
    // No digit is required: a lone point, a lone sign and the empty text all pass, so a true
    // answer does not promise that there is a value to convert.
    for (const char* yes : {"12", "-1.5", "+.5", ".", "", "007", "-"})
        EXPECT_TRUE(KTis_number(yes)) << yes;
    // A second point, a sign anywhere but in front, an exponent, a hexadecimal prefix, a comma and
    // blanks on either side each make the text no number.
    for (const char* no : {"1.2.3", "1-2", "1e5", " 1", "1 ", "+-1", "--", "0x1", "1,5"})
        EXPECT_FALSE(KTis_number(no)) << no;
}

TEST(Utilities, PathsSplitIntoFolderNameAndExtension) {
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* extension;
    };
    // The extension loses its dot only when two or more characters follow it: "a.ab" gives "ab",
    // but "a.v" gives ".v" and "file." gives ".". Only the last dot splits, so "a.tar.gz" keeps
    // "a.tar" as its name, and a dot in a folder, as in "dir.x/name", does not count. The folder
    // keeps its last separator, and a drive's colon ends a folder just as a slash does.
    const Case cases[] = {
        {"C:\\a\\b\\c.txt", "C:\\a\\b\\", "c", "txt"},
        {"/a/b/c.fld", "/a/b/", "c", "fld"},
        {"a.v", "", "a", ".v"},
        {"a.tar.gz", "", "a.tar", "gz"},
        {"a.ab", "", "a", "ab"},
        {"file.", "", "file", "."},
        {"dir.x/name", "dir.x/", "name", ""},
        {"C:name.fld", "C:", "name", "fld"},
        {"/a/b/", "/a/b/", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KTpath_folder(c.path), c.folder) << c.path;
        EXPECT_EQ(KTpath_basename(c.path), c.base) << c.path;
        EXPECT_EQ(KTpath_extension(c.path), c.extension) << c.path;
    }
}

TEST(Utilities, TrailingSeparatorsQuotesAndCase) {
    struct Case {
        const char* path;
        const char* stripped;
        const char* added;
    };
    // At most one separator is taken off, so "/a//" becomes "/a/". One is added only where none
    // ends the path, and it is a forward slash.
    const Case cases[] = {
        {"/a/b/", "/a/b", "/a/b/"},
        {"/a/b", "/a/b", "/a/b/"},
        {"C:\\a\\", "C:\\a", "C:\\a\\"},
        {"/a//", "/a/", "/a//"},
        {"", "", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KTstrip_trailing_backslash(c.path), c.stripped) << c.path;
        EXPECT_EQ(KTadd_trailing_backslash(c.path), c.added) << c.path;
    }
    EXPECT_EQ(KTquote("a b"), "\"a b\"");
    EXPECT_TRUE(KTequal_nocase("Keltrova.V", "keltrova.v"));
    EXPECT_FALSE(KTequal_nocase("abc", "abcd"));
    EXPECT_TRUE(KTcontains_nocase("Data File.FLD", "file.f"));
    EXPECT_TRUE(KTcontains_nocase("abc", ""));
    EXPECT_FALSE(KTcontains_nocase("abc", "abcd"));
}

TEST(Utilities, FilesAndFoldersAreToldApart) {
    // Each check must refuse the other kind: a folder is no file although its path exists, and a
    // file is no folder.
    kt_test::TempDir dir;
    kt_test::writeFile(dir / "f", "x");
    EXPECT_TRUE(KTfolder_exists(dir.path()));
    EXPECT_FALSE(KTfile_exists(dir.path()));
    EXPECT_TRUE(KTfile_exists(dir / "f"));
    EXPECT_FALSE(KTfolder_exists(dir / "f"));
    EXPECT_FALSE(KTfile_exists(dir / "missing"));
    EXPECT_FALSE(KTfolder_exists(""));
}

TEST(Utilities, TextsSplitByTheCommandLineRules) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Blanks, tabs and line ends separate tokens; quotes hold blanks together and are dropped. An
    // empty pair of quotes ends the splitting, so the "b" after it is lost.
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"  a\tb\nc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a \"\" b", {"a"}},
        {"", {}},
        {" ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(KTsplit_tokens(c.text), c.tokens) << c.text;

    // A split stops at 260 tokens without an error: of t0 to t299 the last one kept is t259,
    // whole, and the other 40 are dropped.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "t" + std::to_string(i) + " ";
    std::vector<std::string> split = KTsplit_tokens(many);
    ASSERT_EQ(split.size(), 260u);
    EXPECT_EQ(split.back(), "t259");

    // The array owns its tokens. Its last slot is filled beforehand so that the second call has
    // something old to clear there.
    std::unique_ptr<char[]> array[4];
    array[3] = std::make_unique<char[]>(4);
    // The limit of 2 leaves "three" out, and the result counts the tokens stored, not those in the
    // text.
    EXPECT_EQ(KTsplit_token_array("one \"two 2\" three", array, 2), 2);
    EXPECT_STREQ(array[0].get(), "one");
    EXPECT_STREQ(array[1].get(), "two 2");
    EXPECT_EQ(KTsplit_token_array("x", array, 4), 1);
    // This slot held "two 2" from the call before; a shorter split must leave no old token behind.
    EXPECT_EQ(array[1], nullptr);
    EXPECT_EQ(array[3], nullptr);  // cleared even though nothing was split into it
}

TEST(Utilities, RectanglesCompareAndScaleOutwards) {
    const KTrect r{1, 1, 3, 3};
    EXPECT_TRUE(KTequal_rect(r, KTrect{1, 1, 3, 3}));
    EXPECT_FALSE(KTequal_rect(r, KTrect{1, 1, 3, 4}));
    struct Inside {
        KTrect outer, inner;
        bool inside;
    };
    // Inside means within the outer rectangle and not equal to it: shared edges are allowed, but
    // one edge beyond, such as a left of -1 or a bottom of 11, is enough to fail.
    const Inside inside[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, false},  // equal
        {{0, 0, 10, 10}, {0, 0, 5, 10}, true},    // edges touch
        {{0, 0, 10, 10}, {2, 2, 8, 8}, true},    {{0, 0, 10, 10}, {-1, 2, 8, 8}, false},
        {{0, 0, 10, 10}, {2, 2, 8, 11}, false},
    };
    for (const Inside& c : inside) EXPECT_EQ(KTrect_inside(c.outer, c.inner), c.inside);

    struct Scale {
        KTrect in;
        double factor;
        bool unscale;
        KTrect out;
    };
    // Left and top round down, right and bottom round up, so the result covers the exact area: 1
    // and 3 times 0.5 are 0.5 and 1.5, giving 0 and 2. Unscaling divides: 1 and 3 by 1.5 give 0
    // and 2. Results beyond an int stop at its limits, as 4000000000 does at INT_MAX. By a factor
    // of zero, 0/0 is not a number and gives 0, while 1/0 gives INT_MAX.
    const Scale scales[] = {
        {{1, 1, 3, 3}, 0.5, false, {0, 0, 2, 2}},
        {{-3, -3, 3, 3}, 0.5, false, {-2, -2, 2, 2}},
        {{0, 0, 2, 2}, 0.5, true, {0, 0, 4, 4}},
        {{1, 1, 3, 3}, 1.5, true, {0, 0, 2, 2}},
        {{0, 0, 2000000000, 2000000000}, 2.0, false, {0, 0, INT_MAX, INT_MAX}},
        {{-2000000000, 0, 0, 0}, 2.0, false, {INT_MIN, 0, 0, 0}},
        {{0, 1, 2, 3}, 0.0, true, {0, INT_MAX, INT_MAX, INT_MAX}},
        {{0, 1, 2, 3}, std::nan(""), false, {0, 0, 0, 0}},
    };
    for (const Scale& c : scales) {
        KTrect got = c.unscale ? KTunscale_rect(c.in, c.factor) : KTscale_rect(c.in, c.factor);
        EXPECT_TRUE(KTequal_rect(got, c.out))
            << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
}

TEST(Utilities, FloorKeepsValuesBeyondTheIntegerRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in, out;
    };
    // Negative values go down, not towards zero: -0.5 gives -1. 9.3e18 lies just above the largest
    // 64-bit integer, about 9.22e18, and -9.2e18 just within the range, so a floor made by a cast
    // to an integer has to leave the large values alone.
    const Case cases[] = {
        {2.5, 2.0},     {-2.5, -3.0}, {-0.5, -1.0},     {7.0, 7.0},
        {1e300, 1e300}, {-inf, -inf}, {9.3e18, 9.3e18}, {-9.2e18, -9.2e18},
    };
    for (const Case& c : cases) EXPECT_EQ(KTfloor(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(KTfloor(std::nan(""))));
}

TEST(Utilities, CursorNamesMapToEveryOtherGlyph) {
    struct Case {
        const char* name;
        int glyph;
    };
    // In the X cursor font each shape has an even number and its mask the odd one after it, hence
    // the steps of two.
    const Case cases[] = {
        {"X_cursor", 0}, {"arrow", 2},   {"based_arrow_down", 4}, {"crosshair", 34},
        {"hand2", 60},   {"watch", 150}, {"xterm", 152},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KTcursor_glyph(c.name), c.glyph) << c.name;
        EXPECT_STREQ(KTcursor_name(c.glyph), c.name);
        EXPECT_STREQ(KTcursor_name(c.glyph + 1), c.name);  // an odd glyph names its even neighbour
    }
    // 152 and 153 are the last pair, so 154 is the first number without a name. Unknown names give
    // -1, and case matters.
    EXPECT_EQ(KTcursor_name(154), nullptr);
    EXPECT_EQ(KTcursor_name(-1), nullptr);
    EXPECT_EQ(KTcursor_glyph("Arrow"), -1);
    EXPECT_EQ(KTcursor_glyph(""), -1);
}

TEST(Utilities, EnvironmentParametersHaveTheirDefaults) {
    struct Case {
        const char* name;
        const char* value;
    };
    // The defaults come back as written: $XP_PATH<0> and $TEMP are not expanded here.
    const Case cases[] = {
        {"ENV_ARCONTOUR_COLORMAP", ""},
        {"ENV_ISOSURFACE_COLORMAP", ""},
        {"ENV_STREAMLINE_COLORMAP", ""},
        {"ENV_PARTICLE_COLORMAP", ""},
        {"ENV_SURFPLOT_COLORMAP", ""},
        {"ENV_VIEWPORT", ""},
        {"ENV_DIRCONFIG_READDATA", "$XP_PATH<0>/data/"},
        {"ENV_DIRCONFIG_WRITEDATA", "$TEMP/"},
        {"ENV_DIRCONFIG_READAPPL", "$XP_PATH<0>/samples/"},
        {"ENV_DIRCONFIG_WRITEAPPL", "$TEMP/"},
    };
    // EXPECT_STREQ tells a null pointer from an empty text, so a name missing from the table fails
    // here.
    for (const Case& c : cases) EXPECT_STREQ(KTenv_default(c.name), c.value) << c.name;
    EXPECT_EQ(KTenv_default("ENV_OTHER"), nullptr);
}

// ---- named locks ----

std::string unique_lock_name(const char* base) {
    // The process id keeps test programs running at the same time from meeting on one lock.
    return std::string(base) + "-" + std::to_string(::getpid());
}

// A lock held by another process is refused after the wait, and had once that process lets go.
TEST(NamedLock, AnotherProcessHoldsTheLockUntilItLetsGo) {
    kt_test::TempDir dir;
    const std::string name = unique_lock_name("kt-app-lock");
    const std::string ready = dir / "ready";
    const std::string release = dir / "release";
    // The child is given the full name of the lock, while KTNamedLock below gets the bare one: the
    // two meet only because the class adds this suffix itself, so both must change together.
    kt::os::Process child = kt::os::Process::start({kt_test::besideTestBinary("kt_test_child"),
                                                    "lock", name + "NorvaneMutex", ready, release});
    ASSERT_TRUE(child.started());
    // Without this wait the test could take the lock before the child does, and nothing would be
    // refused.
    ASSERT_TRUE(kt_test::waitForFile(ready));

    // The constructor itself tries for the lock and reports the failure, so capturing has to start
    // before it.
    ERRcapture_start();
    {
        KTNamedLock refused(name, 100);
        EXPECT_FALSE(refused.locked());
        std::vector<ErrRecord> r = ERRcapture_stop();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_THAT(r[0].text, ::testing::HasSubstr("was not had within 100 ms"));

        kt_test::writeFile(release, "");
        EXPECT_TRUE(refused.lock());  // waits for the child to end
        EXPECT_TRUE(refused.locked());
        refused.unlock();
        EXPECT_FALSE(refused.locked());
    }
    EXPECT_EQ(child.wait(5000), kt::os::ProcessState::Exited);
    EXPECT_EQ(child.exitCode(), 0);
}

// Two locks of one name in one process exclude each other: the second waits for the first.
TEST(NamedLock, ASecondHolderWaitsForTheFirst) {
    const std::string name = unique_lock_name("kt-app-lock-threads");
    // Held by pointer so that the test can end the lock's life at a chosen moment while the waiter
    // still runs.
    auto first = std::make_unique<KTNamedLock>(name);
    ASSERT_TRUE(first->locked());
    std::atomic<bool> released{false};
    std::atomic<bool> second_locked_early{false};
    std::thread waiter([&] {
        // The constructor blocks until the first lock is gone; its 10 seconds far outlast the 100
        // ms for which the first is kept.
        KTNamedLock second(name, 10000);
        if (!released.load()) second_locked_early = true;
        EXPECT_TRUE(second.locked());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the lock is let go: the other way round, the waiter could get the lock in
    // between, still read false and report itself as too early.
    released = true;
    first.reset();  // the destructor lets go
    // The waiter uses this function's variables by reference, so it must have ended before they
    // are read or go away.
    waiter.join();
    EXPECT_FALSE(second_locked_early.load());
}

}  // namespace
