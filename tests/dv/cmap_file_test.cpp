// The colour-map text file: the reductions of values to six decimals, the exact text a save
// writes, a save and a load that give back every value, and files that are no colour map (or no
// file at all), which are reported by name and change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dv_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// The eleven values in the order of the file.
const char* const kValueNames[] = {"curmin", "curmax", "min_col_val", "min_r",
                                   "min_g",  "min_b",  "max_col_val", "max_r",
                                   "max_g",  "max_b",  "color_size"};

const std::string kNotRegular = "it is not a regular file (a device, pipe or socket)";

// Three of the fourteen fields are constants and not among the eleven values: the leading 2, and
// the second field of the next two lines, 0 for the minimum and 1 for the maximum. The others
// follow the order of kValueNames, so the second line ends with min_b, whose default is 1.
const std::string kDefaultsText =
    "2 0.000000 255.000000\n"
    " 0.000000 0.000000 0.000000 0.000000 1.000000\n"
    " 0.000000 1.000000 0.000000 0.000000 1.000000\n"
    " 256\n";

// SetUp empties the object tree, calls KTdv_register and then reads the V definitions. Its checks
// are fatal, so a failure there keeps the test body from running on a half-built tree.
class CmapFile : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override { OMtest_reset(); }

    // EXPECT is used because the fatal ASSERT macros can stand only in functions that return void.
    // After a failed parse the lookup still runs, and the test goes on with whatever it returns.
    static OMobj_id make(const std::string& v_text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, v_text.c_str(), 0), 1);
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }
    // The path is pasted between the quotes as it is, so it must hold no character with a meaning
    // inside a V string. The object's name is fixed, which is why loops that make one per case
    // destroy it each time.
    static OMobj_id saver(const std::string& file) {
        return make("Keltrova.KTDVsave_cmap saver { filename = \"" + file + "\"; };", "saver");
    }
    static OMobj_id loader(const std::string& file) {
        return make("Keltrova.KTDVload_cmap loader { filename = \"" + file + "\"; };", "loader");
    }
    // Sets "save" or "load" to 1 and lets the module run as the program would.
    static void trigger(OMobj_id m, const char* name) {
        ASSERT_EQ(OMset_name_int_val(m, OMstr_to_name(name), 1), 1);
        // The module's method runs inside this call, so its file and its reports are there when
        // trigger returns. Values set beforehand with setValues are in place when the method reads
        // them.
        OMrun_pending_notifies();
    }
    // Expects eleven values in the order of kValueNames; v[10] is read without a check of the
    // size. The colour count is set as an int, and a double holds even the largest one,
    // 2147483647, exactly.
    static void setValues(OMobj_id m, const std::vector<double>& v) {
        for (size_t k = 0; k < 10; ++k)
            ASSERT_EQ(OMset_name_real_val(m, OMstr_to_name(kValueNames[k]), v[k]), 1);
        ASSERT_EQ(OMset_name_int_val(m, OMstr_to_name("color_size"), static_cast<int>(v[10])), 1);
    }
    // The count is read through the real getter too, so that one vector can be compared whole: 256
    // comes back as 256.0. Where the getter writes nothing, -12345 stays and shows up in the
    // comparison.
    static std::vector<double> values(OMobj_id m) {
        std::vector<double> out;
        for (const char* name : kValueNames) {
            double v = -12345;
            OMget_name_real_val(m, OMstr_to_name(name), &v);
            out.push_back(v);
        }
        return out;
    }

    kt_test::TempDir dir;
};

// The digits after the sixth are dropped, not rounded: 1.23456789 becomes 1.234567, where rounding
// would give 1.234568. The cut goes towards zero, so -1.23456789 becomes -1.234567.
TEST(CmapReduction, DataValuesAreCutAfterTheSixthDecimal) {
    const struct {
        double x, want;
    } cases[] = {
        {1.23456789, 1.234567},
        {255, 255},
        {-1.23456789, -1.234567},
        // Ten decimals are written first, so a value that rounds up there keeps the rounding.
        {0.12345699999, 0.123457},
        {1e20, 1e20},
        {9999999.5, 9999999.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(KTcmap_data_value(c.x), c.want);
    }
    // Only zeros are left of -0.0000004 after the cut, but its sign stays. The comparison with 0.0
    // holds for both zeros, so signbit is needed to tell them apart.
    const double tiny = KTcmap_data_value(-0.0000004);
    EXPECT_EQ(tiny, 0.0);
    EXPECT_TRUE(std::signbit(tiny));
    // The largest doubles have over 300 digits before the point; they come back as they are.
    EXPECT_EQ(KTcmap_data_value(1.7e308), 1.7e308);
    EXPECT_EQ(KTcmap_data_value(-1.7e308), -1.7e308);
    EXPECT_TRUE(std::isinf(KTcmap_data_value(INFINITY)));
    EXPECT_TRUE(std::isnan(KTcmap_data_value(NAN)));
}

// The sign and the whole part are dropped after the cut to six decimals, but exactly 1 stays 1. So
// 1.0000004 is cut to 1.000000 and kept, while 1.0000016 is cut to 1.000001 and leaves 0.000001.
// 0.99999999999 rounds up to 1 at the tenth decimal and is kept as well.
TEST(CmapReduction, ColourComponentsKeepSixDecimalsBelowOne) {
    const struct {
        double x, want;
    } cases[] = {
        {0.1234567, 0.123456}, {1.0, 1.0},           {1.5, 0.5},
        {12.75, 0.75},         {-0.25, 0.25},        {1.0000004, 1.0},
        {1.0000016, 0.000001}, {0.0, 0.0},           {-1.5, 0.5},
        {123.5, 0.5},          {0.99999999999, 1.0}, {1e300, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(KTcmap_color_value(c.x), c.want);
    }
    EXPECT_TRUE(std::isnan(KTcmap_color_value(NAN)));
}

TEST_F(CmapFile, ASaveOfAnObjectWithOnlyAFileNameWritesTheDefaults) {
    const std::string file = dir / "defaults.cmap";
    // A plain group has none of the eleven values, so the text written comes from defaults in the
    // method itself. The group is not the module, hence the direct call.
    const OMobj_id m =
        make("group bare { int save = 1; string filename = \"" + file + "\"; };", "bare");
    kt_test::Capture cap;
    EXPECT_EQ(KTDVsave_cmap_update(m, OM_EVENT_VALUE, 0), 0);
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    EXPECT_EQ(kt_test::readFile(file), kDefaultsText);
}

TEST_F(CmapFile, TheModulesDefaultsAreTheFilesDefaults) {
    const std::string file = dir / "module.cmap";
    // Here the values come from the module's V definition, which must agree with the defaults the
    // method uses for absent members.
    const OMobj_id s = saver(file);
    EXPECT_FALSE(std::filesystem::exists(file)) << "written before \"save\" was set";
    trigger(s, "save");
    EXPECT_EQ(kt_test::readFile(file), kDefaultsText);
}

TEST_F(CmapFile, ValuesAreReducedBeforeTheyAreWritten) {
    const std::string file = dir / "reduced.cmap";
    const OMobj_id s = saver(file);
    // The numbers tell a cut from a rounding: 7.0000009 must be written as 7.000000, while
    // printing it with six decimals would give 7.000001. The data value -1.23456789 keeps its
    // sign, but the colour component -0.25 loses it.
    setValues(s, {-1.23456789, 1e6 + 0.1234567, 2.5, 1.5, 1.0000004, 0.1234567, 7.0000009, 12.75,
                  -0.25, 1.0, 64});
    trigger(s, "save");
    EXPECT_EQ(kt_test::readFile(file),
              "2 -1.234567 1000000.123456\n"
              " 2.500000 0.000000 0.500000 1.000000 0.123456\n"
              " 7.000000 1.000000 0.750000 0.250000 1.000000\n"
              " 64\n");
}

TEST_F(CmapFile, ALoadGivesBackEveryValueSaved) {
    const std::vector<std::vector<double>> maps = {
        {0, 255, 0, 0, 0, 1, 0, 0, 0, 1, 256},
        {-3.14159265, 2.718281828, -1.5, 0.3333333, 0.6666666, 0.999999, 2.0000001, 0.1, 0.25, 0.5,
         17},
        // A value whose whole part is the old reader's marker for a missing field, a value whose
        // line is longer than the old reader's 255 characters, and the largest colour count.
        {9999999.5, 1e300, -9999999.25, 0, 0.5, 1, -1e300, 1, 0.5, 0, 2147483647},
    };
    const std::string file = dir / "round.cmap";
    const OMobj_id s = saver(file);
    const OMobj_id l = loader(file);
    for (const auto& map : maps) {
        SCOPED_TRACE(map[0]);
        setValues(s, map);
        // No expected value is 9, so a value the load fails to set shows in the comparison.
        setValues(l, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        kt_test::Capture cap;
        trigger(s, "save");
        trigger(l, "load");
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        // The file holds reduced values, so the expected ones go through the same reductions:
        // positions 0, 1, 2 and 6 are data values, 3 to 5 and 7 to 9 colour components. The count
        // at position 10 stays as it is.
        std::vector<double> want = map;
        for (int k : {0, 1, 2, 6})
            want[static_cast<size_t>(k)] = KTcmap_data_value(map[static_cast<size_t>(k)]);
        for (int k : {3, 4, 5, 7, 8, 9})
            want[static_cast<size_t>(k)] = KTcmap_color_value(map[static_cast<size_t>(k)]);
        EXPECT_EQ(values(l), want);
        // Saved again, the loaded values give the same file.
        const std::string first = kt_test::readFile(file);
        // Reducing a reduced value must change nothing. The double read from 0.333333 can lie
        // slightly below that decimal, and a bare cut could then give 0.333332; writing ten
        // decimals first brings back 0.3333330000.
        setValues(s, values(l));
        trigger(s, "save");
        EXPECT_EQ(kt_test::readFile(file), first);
    }
}

TEST_F(CmapFile, FilesFromOtherSystemsAndExtraLinesLoad) {
    const struct {
        const char* what;
        std::string text;
    } files[] = {
        {"carriage returns", "2 1.5 2.5\r\n 0.1 0 0.2 0.3 0.4\r\n 0.5 1 0.6 0.7 0.8\r\n 12\r\n"},
        {"no last line feed", "2 1.5 2.5\n 0.1 0 0.2 0.3 0.4\n 0.5 1 0.6 0.7 0.8\n 12"},
        {"lines after the fourth",
         "2 1.5 2.5\n 0.1 0 0.2 0.3 0.4\n 0.5 1 0.6 0.7 0.8\n 12\nrest\n"},
        {"tabs and other constants", "7\t1.5\t2.5\n0.1 5 0.2 0.3 0.4\n0.5 -1 0.6 0.7 0.8\n12\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const std::string file = dir / "other.cmap";
        kt_test::writeFile(file, f.text);
        const OMobj_id l = loader(file);
        kt_test::Capture cap;
        trigger(l, "load");
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        EXPECT_EQ(values(l),
                  (std::vector<double>{1.5, 2.5, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 12}));
        OMuser_destroy_obj(l);
    }
}

TEST_F(CmapFile, AFileThatIsNoColourMapIsReportedAndChangesNothing) {
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    const std::string good = " 0.1 0 0.2 0.3 0.4\n";
    // The wording separates the kinds of fault. 5.5 and 4294967296 are no int, while 0 and
    // -2147483648 are ints but no number of colours; 4294967296 is 2 to the power 32 and would
    // turn into 0 if it were merely cut to 32 bits. 1e999 overflows a double and is refused as not
    // finite, whereas 255 is finite and fails the range from 0 to 1.
    const struct {
        const char* what;
        std::optional<std::string> text;  // nullopt: the name is no regular file or is missing
        std::string file;
        std::string said;
    } cases[] = {
        {"a missing file", std::nullopt, dir / "nothere.cmap",
         "can't open file ! : " + dir / "nothere.cmap" + ": No such file or directory"},
        {"a pipe", std::nullopt, fifo.path(), "it is not a regular file"},
        {"a folder", std::nullopt, dir.path(), "it is a folder, not a file"},
        {"an empty file", "", dir / "bad.cmap",
         "DATA_ERROR: " + dir / "bad.cmap" + ": it ends after 0 lines"},
        {"two lines", "2 1 2\n" + good, dir / "bad.cmap", "it ends after 2 lines"},
        {"three lines", "2 1 2\n" + good + good, dir / "bad.cmap", "it ends after 3 lines"},
        {"four numbers on line 2", "2 1 2\n 0.1 0 0.2 0.3\n" + good + " 5\n", dir / "bad.cmap",
         "line 2 has 4 fields, not 5"},
        {"six numbers on line 3", "2 1 2\n" + good + good.substr(0, good.size() - 1) + " 9\n 5\n",
         dir / "bad.cmap", "line 3 has 6 fields, not 5"},
        {"a word for a number", "2 1 two\n" + good + good + " 5\n", dir / "bad.cmap",
         "field 3 of line 1 (\"two\") is not a number"},
        {"a real for the first integer", "2.5 1 2\n" + good + good + " 5\n", dir / "bad.cmap",
         "field 1 of line 1 (\"2.5\") is not an integer"},
        {"a real for the colour count", "2 1 2\n" + good + good + " 5.5\n", dir / "bad.cmap",
         "field 1 of line 4 (\"5.5\") is not an integer"},
        {"a colour count beyond int", "2 1 2\n" + good + good + " 4294967296\n", dir / "bad.cmap",
         "(\"4294967296\") is not an integer"},
        {"a number glued to text", "2 1 2x\n" + good + good + " 5\n", dir / "bad.cmap",
         "(\"2x\") is not a number"},
        {"an empty line between", "2 1 2\n\n" + good + good + " 5\n", dir / "bad.cmap",
         "line 2 has 0 fields, not 5"},
        {"an endless line", "2 1 2\n" + std::string(100000, ' ') + "\n", dir / "bad.cmap",
         "line 2 is longer than"},
        {"binary data",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         dir / "bad.cmap", "line 1 has 1 fields, not 3"},
        {"a nul byte in a number", std::string("2 1 2\0abc\n", 11) + good + good + " 5\n",
         dir / "bad.cmap", "field 3 of line 1"},
        {"not a number for the range", "2 nan 2\n" + good + good + " 5\n", dir / "bad.cmap",
         "field 2 of line 1 (\"nan\") is not a finite number"},
        {"an infinite data value", "2 1 2\n" + good + " -inf 1 0.2 0.3 0.4\n 5\n",
         dir / "bad.cmap", "field 1 of line 3 (\"-inf\") is not a finite number"},
        {"a colour beyond a double", "2 1 2\n 0.1 0 1e999 0.3 0.4\n" + good + " 5\n",
         dir / "bad.cmap", "field 3 of line 2 (\"1e999\") is not a finite number"},
        {"NAN in capitals", "2 1 2\n" + good + " 0.1 0 0.2 0.3 NAN\n 5\n", dir / "bad.cmap",
         "field 5 of line 3 (\"NAN\") is not a finite number"},
        {"a colour component above 1", "2 1 2\n 0.1 0 0.2 255 0.4\n" + good + " 5\n",
         dir / "bad.cmap", "field 4 of line 2 (255) is no colour component from 0 to 1"},
        {"a negative colour component", "2 1 2\n" + good + " 0.5 1 0.6 0.7 -0.25\n 5\n",
         dir / "bad.cmap", "field 5 of line 3 (-0.25) is no colour component from 0 to 1"},
        // Once saved and loaded without a word.
        {"a negative colour count", "2 1 2\n" + good + good + " -2147483648\n", dir / "bad.cmap",
         "field 1 of line 4 (\"-2147483648\") is no number of colours"},
        {"no colours", "2 1 2\n" + good + good + " 0\n", dir / "bad.cmap",
         "field 1 of line 4 (\"0\") is no number of colours"},
    };
    const std::vector<double> before = {1, 2, 3, 0.1, 0.2, 0.3, 4, 0.4, 0.5, 0.6, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text) kt_test::writeFile(c.file, *c.text);
        const OMobj_id l = loader(c.file);
        setValues(l, before);
        kt_test::Capture cap;
        trigger(l, "load");
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        const ErrRecord r = cap.records()[0];
        // An error of the load method, not a notice: the colour map was not loaded.
        EXPECT_EQ(r.routine, "KTDVload_cmap_update");
        EXPECT_EQ(r.flags, ERR_ERROR);
        EXPECT_NE(r.text.find(c.file), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(c.said), std::string::npos) << r.text;
        EXPECT_EQ(r.text.back(), '\n');
        EXPECT_EQ(values(l), before);
        OMuser_destroy_obj(l);
    }
    EXPECT_EQ(fifo.received(), "");
}

// Opening a pipe for writing can wait for a reader, and /dev/full on Linux opens without complaint
// and fails only when written to. Both have to be refused for what they are, before anything is
// written.
TEST_F(CmapFile, ASaveToANameThatTakesNoFileIsReportedAtOnce) {
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    const struct {
        const char* what;
        std::string file;
        std::string why;
    } cases[] = {
        {"a pipe", fifo.path(), kNotRegular},
        {"a device", "/dev/full", kNotRegular},
        {"a folder", dir.path(), "it is a folder, not a file"},
        {"a missing folder", dir / "no/such.cmap", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id s = saver(c.file);
        kt_test::Capture cap;
        trigger(s, "save");
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_EQ(cap.records()[0].text, "can't open file ! : " + c.file + ": " + c.why + "\n");
        EXPECT_EQ(cap.records()[0].routine, "KTDVsave_cmap_update");
        EXPECT_EQ(cap.records()[0].flags, ERR_ERROR);
        OMuser_destroy_obj(s);
    }
    EXPECT_EQ(fifo.received(), "");
}

TEST_F(CmapFile, ASaveThatDoesNotReachTheDiscIsReported) {
    const std::string file = dir / "full.cmap";
    const OMobj_id s = saver(file);
    kt_test::Capture cap;
    {
        // The limit of 10 falls inside the first line, which has 22 characters with the defaults.
        // Buffered output may fail only at the flush or the close, so a save that ignored those
        // results could miss the error. The block lifts the limit before the checks run.
        kt_test::FileSizeLimit full(10);
        trigger(s, "save");
    }
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_EQ(cap.records()[0].text, "could not write all of " + file + ": File too large\n");
}

// A value that is not a finite number has no place in the file: the save is refused with one
// line naming the value, and the file that was there is kept.
TEST_F(CmapFile, ASaveOfAValueThatIsNoFiniteNumberKeepsTheFile) {
    const std::string file = dir / "kept.cmap";
    const std::vector<double> good = {1, 2, 3, 0.1, 0.2, 0.3, 4, 0.4, 0.5, 0.6, 7};
    for (size_t k = 0; k < 10; ++k) {
        // The eleventh value is an int and can be neither of these. -HUGE_VAL is minus infinity,
        // which the message spells "-inf".
        for (const double bad : {std::nan(""), -HUGE_VAL}) {
            SCOPED_TRACE(std::string(kValueNames[k]) + " " + std::to_string(bad));
            // Opening a file for writing normally empties it, so the old text survives only if the
            // values are checked before the file is touched.
            kt_test::writeFile(file, "old\n");
            const OMobj_id s = saver(file);
            std::vector<double> v = good;
            v[k] = bad;
            setValues(s, v);
            kt_test::Capture cap;
            trigger(s, "save");
            ASSERT_EQ(cap.count(), 1u) << cap.text();
            EXPECT_EQ(cap.records()[0].text, "can't save " + file + ": " + kValueNames[k] + " is " +
                                                 (std::isnan(bad) ? "nan" : "-inf") +
                                                 ", not a finite number\n");
            EXPECT_EQ(kt_test::readFile(file), "old\n");
            OMuser_destroy_obj(s);
        }
    }
}

// A map of no colours, or fewer, is no map: the save is refused and the file kept.
TEST_F(CmapFile, ASaveOfNoColoursKeepsTheFile) {
    const std::string file = dir / "kept.cmap";
    // The smallest int is spelt as a subtraction because 2147483648 does not fit an int: with
    // -2147483648 the two list elements would have different types and the loop would not compile.
    for (const int count : {0, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        kt_test::writeFile(file, "old\n");
        const OMobj_id s = saver(file);
        std::vector<double> v = {1, 2, 3, 0.1, 0.2, 0.3, 4, 0.4, 0.5, 0.6, double(count)};
        setValues(s, v);
        kt_test::Capture cap;
        trigger(s, "save");
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_EQ(cap.records()[0].text, "can't save " + file + ": color_size is " +
                                             std::to_string(count) + ", no number of colours\n");
        EXPECT_EQ(kt_test::readFile(file), "old\n");
        OMuser_destroy_obj(s);
    }
}

TEST_F(CmapFile, NothingHappensWithoutTheTriggerOrAFileName) {
    const std::string file = dir / "any.cmap";
    // The file is a good one with curmin 0, so a load that ran although "load" is 0 would change
    // curmin from 1 and be caught below.
    kt_test::writeFile(file, kDefaultsText);
    const OMobj_id l = loader(file);
    setValues(l, {1, 2, 3, 0.1, 0.2, 0.3, 4, 0.4, 0.5, 0.6, 7});
    {
        kt_test::Capture cap;
        EXPECT_EQ(KTDVload_cmap_update(l, OM_EVENT_VALUE, 0), 0);  // "load" is 0
        EXPECT_EQ(cap.count(), 0u);
    }
    EXPECT_EQ(values(l)[0], 1);

    const OMobj_id s = make("Keltrova.KTDVsave_cmap nameless;", "nameless");
    const OMobj_id l2 =
        make("group bare_loader { int load = 1; double curmin = 5; };", "bare_loader");
    // One capture takes both reports in the order of the calls: record 0 from the save, record 1
    // from the load.
    kt_test::Capture cap;
    trigger(s, "save");
    // The load returns 0 here although it reports an error, just as it does above when it has
    // nothing to do. The return value does not tell the two apart; the reports do.
    EXPECT_EQ(KTDVload_cmap_update(l2, OM_EVENT_VALUE, 0), 0);
    ASSERT_EQ(cap.count(), 2u) << cap.text();
    EXPECT_NE(cap.records()[0].text.find("nameless has no file name"), std::string::npos);
    EXPECT_NE(cap.records()[1].text.find("bare_loader has no file name"), std::string::npos);
    double curmin = 0;
    OMget_name_real_val(l2, OMstr_to_name("curmin"), &curmin);
    EXPECT_EQ(curmin, 5);
}

}  // namespace
