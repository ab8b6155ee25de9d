// Numbered file series, the file loop, lists of picked files and the multi-field writer, through
// their objects: the names they form (numbers wider than their width included) and the values
// they set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/writers/file_series.h"
#include "src/writers/multi_field_writer.h"
#include "tests/writers/writers_test_util.h"

namespace {

using kt_writers_test::intVal;
using kt_writers_test::setInt;
using kt_writers_test::setStr;
using kt_writers_test::strVal;
using kt_writers_test::sub;

// Fixture for the objects built from the writers' definitions. Most tests set a member and read
// the results straight afterwards, since the objects' methods run on the change; others call a
// method directly to check its return value or a button's effect.
class FileSeries : public kt_writers_test::WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_csv.v"}));
    }
    // Reads a string array member. An entry without a value comes back as a marker, so it cannot
    // be taken for an empty name, and n stays 0 if no size is delivered.
    static std::vector<std::string> list(OMobj_id obj, const char* name) {
        std::vector<std::string> out;
        int64_t n = 0;
        OMget_array_size_n(sub(obj, name), &n);
        for (int64_t i = 0; i < n; ++i) {
            char* s = nullptr;
            // The string handed out belongs to the caller, which is why it is freed after copying.
            OMget_str_array_val(sub(obj, name), i, &s, 0);
            out.push_back(s ? s : "<unset>");
            std::free(s);
        }
        return out;
    }
    // The whole list in one change, as the file dialog sets it.
    static void setList(OMobj_id obj, const char* name, const std::vector<std::string>& v) {
        // Resizing and filling are separate changes. Without the bracket the file list could react
        // to a half-filled array, and it empties this array once it has taken the names.
        OMbegin_op();
        setEntries(obj, name, v);
        OMend_op();
    }
    static void setEntries(OMobj_id obj, const char* name, const std::vector<std::string>& v) {
        OMobj_id arr = sub(obj, name);
        // The size comes first because the entries are then set by index.
        OMset_array_size(arr, static_cast<int64_t>(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            OMset_str_array_val(arr, static_cast<int64_t>(i), v[i].c_str());
    }
};

// The width is a minimum: 10000 at width 4 keeps five digits. A minus sign counts towards it, so
// -3 at width 4 becomes -003.
TEST(StepNumberText, PaddedToItsWidthAndNeverCut) {
    const struct {
        long long step;
        int width;
        const char* text;
    } cases[] = {
        {7, 4, "0007"},   {12, 1, "12"},          {10000, 4, "10000"},
        {0, 4, "0000"},   {123456789012, 4, "123456789012"}, {5, 0, "5"},
        {-3, 4, "-003"},  {1, 10, "0000000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(KTstep_number_text(c.step, c.width), c.text);
    // A width no file name can hold is not honoured to the letter, but the number is whole.
    const std::string wide = KTstep_number_text(42, 100000);
    // 255 is the usual limit for one file name. The padding may be shortened to fit it, but the
    // digits at the end must remain.
    EXPECT_LE(wide.size(), 255u);
    EXPECT_EQ(wide.substr(wide.size() - 2), "42");
}

TEST_F(FileSeries, SaverNamesTheNextFileAndAdvances) {
    OMobj_id s = make("Keltrova.KTSeqNumberFileSave s;", "s");
    EXPECT_EQ(intVal(s, "current_step"), 1);
    EXPECT_EQ(intVal(s, "digit"), 4);
    EXPECT_EQ(strVal(s, "file_header"), "kltv_data");
    setStr(s, "directory", "/data/out");
    // The suffix is given without a dot; the saver puts one between number and suffix.
    setStr(s, "suffix", "fld");
    setInt(s, "current_step", 7);
    setInt(s, "active", 1);
    // The name is formed from the step as it stands, and only then does the step advance: 7 gives
    // 0007 and leaves 8 for the next save.
    EXPECT_EQ(KTSeqNumberFileSaveUpdate(s, 0, 0), 1);
    EXPECT_EQ(strVal(s, "output_fld_filename"), "/data/out/kltv_data0007.fld");
    EXPECT_EQ(intVal(s, "output_trigger"), 1);
    EXPECT_EQ(intVal(s, "current_step"), 8);
    // A folder that ends in a separator gets no second one; a step past the width keeps all
    // its digits, so that no two steps share a file.
    setStr(s, "directory", "/data/out/");
    setInt(s, "current_step", 12345);
    KTSeqNumberFileSaveUpdate(s, 0, 0);
    EXPECT_EQ(strVal(s, "output_fld_filename"), "/data/out/kltv_data12345.fld");
}

TEST_F(FileSeries, SaverDoesNothingWithUnusableValues) {
    OMobj_id s = make("Keltrova.KTSeqNumberFileSave s;", "s");
    setStr(s, "directory", "/d");
    setStr(s, "suffix", "fld");
    setInt(s, "active", 1);
    const struct {
        // A width of 0 or 11 and a negative step are refused. The step must then stay where it is,
        // or a number would be skipped without a file.
        int digit, step;
    } cases[] = {{0, 1}, {11, 1}, {4, -1}};
    for (const auto& c : cases) {
        setInt(s, "digit", c.digit);
        setInt(s, "current_step", c.step);
        KTSeqNumberFileSaveUpdate(s, 0, 0);
        EXPECT_EQ(strVal(s, "output_fld_filename"), "<unset>") << c.digit << " " << c.step;
        EXPECT_EQ(intVal(s, "current_step"), c.step);
    }
    // The last step there is: the next would come round to a negative number.
    setInt(s, "digit", 4);
    // This is the largest 32-bit int, so advancing would overflow. The saver writes no name, and
    // unlike the rows above this case is checked for exactly one report.
    setInt(s, "current_step", 2147483647);
    kt_test::Capture cap;
    KTSeqNumberFileSaveUpdate(s, 0, 0);
    EXPECT_EQ(strVal(s, "output_fld_filename"), "<unset>");
    EXPECT_EQ(cap.count(), 1u);
    // A save mode without a folder asks for one.
    setStr(s, "mode", "series");
    // The folder given at the start is taken away again, so the check finds a mode that saves but
    // nowhere to save to.
    OMset_obj_val(sub(s, "directory"), OMnull_obj, 0);
    KTSeqNumberFileSaveCheckDir(s, 0, 0);
    EXPECT_EQ(intVal(s, "directory_fb"), 1);
}

TEST_F(FileSeries, NumberedInputFromAnExampleName) {
    OMobj_id c = make("Keltrova.KTSeqNumberFileCtrl c;", "c");
    // The control must be active before the example name is set, because the name is taken apart
    // as soon as it changes.
    setInt(c, "active", 1);
    // The example is split around its number: scan0001.fld gives the prefix up to scan, the suffix
    // .fld, width 4 and first step 1. The width comes from the digits found, so t000000 gives 6,
    // and a later step may outgrow it, as p01 with step 100 becomes p100.
    const struct {
        const char* example;
        const char* prefix;
        const char* suffix;
        int digit, start, step;
        const char* file;
    } cases[] = {
        {"/runs/scan0001.fld", "/runs/scan", ".fld", 4, 1, 12, "/runs/scan0012.fld"},
        {"/runs/t000000.inp", "/runs/t", ".inp", 6, 0, 3, "/runs/t000003.inp"},
        // The widest number wins over a digit elsewhere; a series of folders is a series too.
        {"/run1/p01.dat", "/run1/p", ".dat", 2, 1, 100, "/run1/p100.dat"},
        {"/run1/out.fld", "/run", "/out.fld", 1, 1, 2, "/run2/out.fld"},
        {"/r/a0001.f", "/r/a", ".f", 4, 1, 123456, "/r/a123456.f"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.example);
        setStr(c, "original_filename", k.example);
        EXPECT_EQ(strVal(c, "filename_prefix"), k.prefix);
        EXPECT_EQ(strVal(c, "filename_suffix"), k.suffix);
        EXPECT_EQ(intVal(c, "digit"), k.digit);
        EXPECT_EQ(intVal(c, "start_step"), k.start);
        setInt(c, "current_step", k.step);
        EXPECT_EQ(strVal(c, "filename"), k.file);
    }
    // A step below the first is raised to it.
    setInt(c, "current_step", -5);
    EXPECT_EQ(intVal(c, "current_step"), 1);
    EXPECT_EQ(strVal(c, "filename"), "/r/a0001.f");
    // No step number: the last four characters are the suffix, the width stays.
    setStr(c, "original_filename", "/q/abc.xyz");
    EXPECT_EQ(strVal(c, "filename_suffix"), ".xyz");
    EXPECT_EQ(strVal(c, "filename_prefix"), "/q/abc");
    EXPECT_EQ(intVal(c, "digit"), 4);
    // With fewer than four characters the whole name becomes the suffix, and the prefix keeps its
    // earlier value rather than being emptied.
    setStr(c, "original_filename", "ab");
    EXPECT_EQ(strVal(c, "filename_suffix"), "ab");
    EXPECT_EQ(strVal(c, "filename_prefix"), "/q/abc");
    // An inactive control reports 0, which means it did nothing.
    setInt(c, "active", 0);
    EXPECT_EQ(KTSeqNumberFileCtrlStepUpdate(c, 0, 0), 0);
}

TEST_F(FileSeries, LoopButtonsSetPlayingModes) {
    OMobj_id c = make("Keltrova.KTSeqNumberFileCtrl c;", "c");
    const struct {
        // Each button is a plain method that sets two members: cycle tells how the loop goes on at
        // its end, run whether it is playing.
        int (*method)(OMobj_id, int, int);
        int cycle, run;
    } cases[] = {{KTFileLoopCtrlBounce, 2, 1},
                 {KTFileLoopCtrlCycle, 1, 1},
                 {KTFileLoopCtrlOneTime, 0, 1},
                 {KTFileLoopCtrlStop, 0, 0}};
    for (const auto& k : cases) {
        EXPECT_EQ(k.method(c, 0, 0), 1);
        EXPECT_EQ(intVal(c, "cycle"), k.cycle);
        EXPECT_EQ(intVal(c, "run"), k.run);
    }
    KTFileLoopCtrlInst(c, 0, 0);
    EXPECT_EQ(intVal(c, "end_step"), 100);
    setInt(c, "active", 1);
    // Prefix and suffix are set directly here, without an example name, so the width of four
    // digits in the names below is the control's default.
    setStr(c, "filename_prefix", "s");
    setStr(c, "filename_suffix", ".fld");
    // Moving either end of the range takes the current step along, so the file at the new end is
    // shown: 40 gives s0040.fld, and a start of 3 then gives s0003.fld.
    setInt(c, "end_step", 40);
    EXPECT_EQ(intVal(c, "current_step"), 40);
    EXPECT_EQ(strVal(c, "filename"), "s0040.fld");
    setInt(c, "start_step", 3);
    EXPECT_EQ(strVal(c, "filename"), "s0003.fld");
}

TEST_F(FileSeries, FileListPickReorderDeleteAndLoad) {
    OMobj_id l = make("Keltrova.KTMultipleFileCtrl l;", "l");
    setInt(l, "active", 1);
    // multiple_filenames works as an inbox: its names are appended to filename_list and it is
    // emptied. That is why the second pick of c.fld below extends the list instead of replacing
    // it.
    setList(l, "multiple_filenames", {"a.fld", "b.fld"});
    EXPECT_EQ(list(l, "filename_list"), (std::vector<std::string>{"a.fld", "b.fld"}));
    EXPECT_EQ(list(l, "multiple_filenames").size(), 0u);
    EXPECT_EQ(intVal(l, "filename_list_size"), 2);
    EXPECT_EQ(intVal(l, "start_step"), 1);
    EXPECT_EQ(intVal(l, "end_step"), 2);
    EXPECT_EQ(intVal(l, "max_step"), 2);
    EXPECT_EQ(intVal(l, "current_step"), 1);
    setList(l, "multiple_filenames", {"c.fld"});
    EXPECT_EQ(list(l, "filename_list"), (std::vector<std::string>{"a.fld", "b.fld", "c.fld"}));

    // select_index counts from 0 and current_step from 1. Moving c.fld up from index 2 leaves the
    // selection on it at index 1, which is step 2.
    setInt(l, "select_index", 2);
    KTMultipleFileCtrlUP(l, 0, 0);
    EXPECT_EQ(list(l, "filename_list"), (std::vector<std::string>{"a.fld", "c.fld", "b.fld"}));
    EXPECT_EQ(intVal(l, "select_index"), 1);
    EXPECT_EQ(intVal(l, "current_step"), 2);
    // The first entry cannot go up and the last cannot go down; both calls must leave the order
    // alone.
    setInt(l, "select_index", 0);
    KTMultipleFileCtrlUP(l, 0, 0);
    setInt(l, "select_index", 2);
    KTMultipleFileCtrlDown(l, 0, 0);
    EXPECT_EQ(list(l, "filename_list"), (std::vector<std::string>{"a.fld", "c.fld", "b.fld"}));

    // An index past the end is taken as the last entry, so 5 in a list of three selects b.fld at
    // step 3. The step 7 below is limited in the same way and carries the selection with it.
    setInt(l, "select_index", 5);
    EXPECT_EQ(strVal(l, "filename"), "b.fld");
    EXPECT_EQ(intVal(l, "current_step"), 3);
    setInt(l, "current_step", 7);
    EXPECT_EQ(strVal(l, "filename"), "b.fld");
    EXPECT_EQ(intVal(l, "select_index"), 2);

    setInt(l, "select_index", 0);
    KTMultipleFileCtrlDelete(l, 0, 0);
    EXPECT_EQ(list(l, "filename_list"), (std::vector<std::string>{"c.fld", "b.fld"}));
    // Two more deletes meet a list of two, yet b.fld remains. Emptying the list is left to the
    // clear method.
    KTMultipleFileCtrlDelete(l, 0, 0);
    KTMultipleFileCtrlDelete(l, 0, 0);
    EXPECT_EQ(list(l, "filename_list"), (std::vector<std::string>{"b.fld"}));

    // While inactive, clear returns 0 and the remaining entry must survive it.
    setInt(l, "active", 0);
    EXPECT_EQ(KTMultipleFileCtrlClear(l, 0, 0), 0);
    EXPECT_EQ(list(l, "filename_list").size(), 1u);
    setInt(l, "active", 1);
    EXPECT_EQ(KTMultipleFileCtrlClear(l, 0, 0), 1);
    EXPECT_EQ(list(l, "filename_list").size(), 0u);
    EXPECT_EQ(intVal(l, "filename_list_size"), 0);
}

// The index counts from 0 and the number from 1, padded to four digits: index 2 gives 0003 and
// index 9999 gives 10000. A dot in a folder name is no extension, so /a.d/out gets its number at
// the end. A single field keeps the base name whatever its index.
TEST(MultiFieldFileName, NumberBeforeTheExtensionOfTheFilesOwnName) {
    const struct {
        const char* base;
        int64_t index;
        bool several;
        const char* name;
    } cases[] = {
        {"out.fld", 0, true, "out0001.fld"},  {"out.fld", 2, true, "out0003.fld"},
        {"out", 0, true, "out0001"},          {"out.fld", 5, false, "out.fld"},
        {"/a.d/out", 1, true, "/a.d/out0002"}, {"/a.d/out.x.fld", 0, true, "/a.d/out.x0001.fld"},
        {"o.fld", 9999, true, "o10000.fld"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KTmulti_field_file_name(c.base, c.index, c.several), c.name) << c.base;
}

// Each chosen field's index and file name are set in turn, and what depends on them runs for
// each before the next: a recorder method here stands for the writer.
std::vector<std::string> g_multi_seen;
// The method runs on a change of output_filename, so reading index here also checks that the index
// was set before the name. The results go to a global because a named method is a plain function
// without state of its own.
int recordMultiField(OMobj_id obj, int, int) {
    g_multi_seen.push_back(std::to_string(intVal(obj, "index")) + " " +
                           strVal(obj, "output_filename"));
    return 1;
}

TEST_F(FileSeries, MultiFieldWriterSetsEachChosenFieldInTurn) {
    // The function is registered before the buffer is parsed, since the definition refers to it by
    // this name.
    ASSERT_EQ(OMadd_named_func(OMgeneric(recordMultiField), "recordMultiField"), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Field f0; Field f1; Field f2; Field f3;\n"
                             "Keltrova.KTmulti_field_writer m {\n"
                             "  omethod record(.output_filename) = \"recordMultiField\";\n"
                             "};\n",
                             0),
              1);
    OMobj_id m = sub(OMinst_obj, "m");
    // f3 is defined but held back, so at first there are three fields for four visibility entries.
    for (const char* f : {"f0", "f1", "f2"}) OMadd_obj_ref(sub(m, "in"), sub(OMinst_obj, f), 0);
    int visible[] = {0, 1, 0, 1};
    OMset_array(sub(m, "visible"), DTYPE_INT, visible, 4, OM_SET_ARRAY_COPY);
    // Building the module may already have run the recorder; clearing leaves only what the new
    // file name causes.
    g_multi_seen.clear();
    setStr(m, "filename", "/o/a.fld");
    // Entry 3 is past the three fields: only field 1 is written, under the base name.
    EXPECT_EQ(g_multi_seen, (std::vector<std::string>{"1 /o/a.fld"}));
    EXPECT_EQ(intVal(m, "update"), 1);

    // With the fourth field present, entry 3 counts and two fields are chosen. Their numbers
    // follow their places in the input, 0002 and 0004, and are not renumbered as 1 and 2.
    OMadd_obj_ref(sub(m, "in"), sub(OMinst_obj, "f3"), 0);
    g_multi_seen.clear();
    setStr(m, "filename", "/o/b.fld");
    EXPECT_EQ(g_multi_seen, (std::vector<std::string>{"1 /o/b0002.fld", "3 /o/b0004.fld"}));
}

}  // namespace
