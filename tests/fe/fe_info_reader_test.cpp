// The info reader: info files read, checked and published as "info_params" (a table of files and
// what the group holds after them), time-series names that are no format of ours, a transfer
// copy removed after reading, a file name that is no regular file (said with its reason), and
// values no data set can have (a table of files, each refused in one line).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_info_reader.h"
#include "src/fe/fe_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

class FeInfoReader : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // A failed ASSERT ends SetUp, and gtest then skips the test body, so no test goes on
        // without the registration and the definitions.
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v"}));
    }
    void TearDown() override { OMtest_reset(); }
    // A new reader given the file → the reader.
    OMobj_id read(const std::string& text, int fe_hpc = 0) {
        // The counter outlives the call, so two files of one test cannot overwrite each other:
        // data1.info, data2.info and so on.
        static int n = 0;
        const std::string file = (fs::path(dir_.path()) / ("data" + std::to_string(++n) + ".info")).string();
        kt_test::writeFile(file, text);
        return read_file(file, fe_hpc);
    }
    OMobj_id read_file(const std::string& file, int fe_hpc = 0) {
        static int n = 0;
        const std::string name = "reader" + std::to_string(++n);
        // fe_hpc and a zero error_code are set at creation, before the file name arrives as a
        // change of its own. A 0 found later therefore means that reading left no code. EXPECT is
        // used because ASSERT needs a function that returns void.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, ("Keltrova.FEKTinfo_reader " + name + " { fe_hpc = " +
                                              std::to_string(fe_hpc) + "; error_code = 0; };").c_str(), 0), 1);
        OMrun_pending_notifies();
        const OMobj_id r = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
        kt::om::Params(r).set("filename", file);
        // The new name is acted on when the pending notifications run; without this call the
        // caller would look at the reader too early.
        OMrun_pending_notifies();
        return r;
    }
    static kt::om::Params info(OMobj_id r) { return kt::om::Params(OMfind_str_subobj(r, "info_params", 0)); }
    kt_test::TempDir dir_;
};

TEST_F(FeInfoReader, EachFileIsPublishedOrRefusedWithItsCode) {
    using P = kt::om::Params;
    // A code and a refusal are separate things: 9201, 9206 and 9208 come with info_update 1, so
    // the values are published all the same, while 9202 and 9204 come with 0. Rows with a null
    // check test the code and the flags only.
    struct Case {
        const char* what;
        const char* text;
        int error_code;
        int published;
        std::function<void(const P&)> check;
    } const cases[] = {
        {"an empty file: the defaults, and no data file", "", 9201, 1,
         [](const P& i) {
             EXPECT_EQ(i.get<int>("ndim", 0), 3);
             EXPECT_EQ(i.get<int>("downsize", 0), 8);
             EXPECT_EQ(i.get_string("endian"), "xdr");
         }},
        {"node components with their lengths", "# ZIV\nfilename = v.inp\nnode_veclen 2 3 1\n", 0, 1,
         [](const P& i) {
             // The first number of node_veclen counts the components and the others are their
             // vector lengths: "2 3 1" is two components of lengths 3 and 1. The published array
             // keeps the count in front.
             EXPECT_EQ(i.get<int>("veclen", 0), 2);
             const auto lens = i.get_array<int>("node_veclen");
             EXPECT_EQ(std::vector<int>(lens.begin(), lens.end()), (std::vector<int>{2, 3, 1}));
             // One maximum for each component, two here, not one for each vector element, which
             // would be 3 + 1 = 4. The file gives no range, so 100 is the default.
             const auto hi = i.get_array<double>("node_max_val");
             EXPECT_EQ(std::vector<double>(hi.begin(), hi.end()), (std::vector<double>{100, 100}));
         }},
        {"a time series: the step formatted into the name",
         "# ZIV\nfilename = run%03d.fld\nstart_index 5\nend_index 9\ncurrent_step 1\n", 0, 1,
         [](const P& i) {
             // Both ends count: steps 5 to 9 are 9 - 5 + 1 = 5 files. The file's current_step 1
             // lies before the start and comes out as 5, which "%03d" turns into run005.fld; the
             // pattern itself is kept in time_filename_base for other steps.
             EXPECT_EQ(i.get<int>("nfiles", 0), 5);
             EXPECT_EQ(i.get<int>("current_step", 0), 5);
             EXPECT_EQ(i.get<int>("step_max", 0), 9);
             EXPECT_EQ(i.get_string("filename"), "run005.fld");
             EXPECT_EQ(i.get_string("time_filename_base"), "run%03d.fld");
         }},
        {"data from the transfer component", "# ZIV\ndata_source 1\n", 0, 1,
         [](const P& i) {
             // The text has no filename line, yet the code stays 0, unlike the 9201 of the empty
             // file: data_source 1 is enough to settle the suffix.
             EXPECT_EQ(i.get_string("suffix"), ".fld");
             EXPECT_EQ(i.get<int>("have_grid", 0), 1);
         }},
        {"a byte order that contradicts the data type is told, not refused",
         "# ZIV\nfilename a.fld\nendian big\ndata xdr_float\n", 9206, 1,
         [](const P& i) { EXPECT_EQ(i.get_string("endian"), "big"); }},
        {"unstructured data without components", "# ZIV\nfilename = mesh.inp\nveclen 0\n", 9208, 1, nullptr},
        {"a data file of no kind the front end takes", "# ZIV\nfilename = table.dat\n", 9202, 0, nullptr},
        {"swap 0 is big-endian", "# ZIV\nfilename a.fld\nswap 0\n", 0, 1,
         [](const P& i) {
             EXPECT_EQ(i.get_string("endian"), "big");
             // The default of -1 keeps a missing parameter from passing as the expected 0.
             EXPECT_EQ(i.get<int>("portable", -1), 0);
             // The published swap is no copy of the file's number: "swap 0" comes out as 1.
             EXPECT_EQ(i.get<int>("swap", -1), 1);
         }},
        {"more dimensions than coordinates", "# ZIV\nfilename a.fld\nndim 3\nnspace 2\n", 9204, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own reader, so a code left by one file cannot show up in the next row.
        const OMobj_id r = read(c.text);
        const P p(r);
        EXPECT_EQ(p.get<int>("error_code", -1), c.error_code);
        EXPECT_EQ(p.get<int>("info_update", -1), c.published);
        // Expected after a refusal as well as after publishing; the default of 0 makes a missing
        // parameter fail.
        EXPECT_EQ(p.get<int>("data_type_detail", 0), -1);
        if (c.check) c.check(info(r));
    }
}

// The server's file name is no format: one integer conversion and "%%" are all it may hold.
TEST_F(FeInfoReader, AStepNameIsFormattedOnlyWithOneNumber) {
    // The function has one integer to pass. "%s" would take it for a pointer, "%n" would write
    // through it, and a second "%d" would read an argument that is not there. The width 99999 is
    // refused although it is a single integer conversion. A refused pattern gives an empty name.
    struct Case {
        const char* pattern;
        bool ok;
        const char* name;
    } const cases[] = {
        {"run%03d.fld", true, "run007.fld"}, {"100%%_%d.fld", true, "100%_7.fld"},
        {"run%s.fld", false, ""},            {"run%d_%d.fld", false, ""},
        {"run%n.fld", false, ""},            {"run%99999d.fld", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Starts as true, so a false afterwards must have been written by the function.
        bool ok = true;
        EXPECT_EQ(FEKTformat_step_name(c.pattern, 7, &ok), c.name);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(FeInfoReader, ATransferCopyIsRemovedAndAPipeIsNotRead) {
    const std::string file = (fs::path(dir_.path()) / "copy.info").string();
    kt_test::writeFile(file, "# ZIV\nfilename = table.dat\n");
    // The 1 is fe_hpc, which marks the file as a transfer copy. A table.dat is refused with 9202,
    // so this covers removal after a refusal.
    read_file(file, 1);
    EXPECT_FALSE(fs::exists(file));  // also when the record was refused

    const std::string pipe = (fs::path(dir_.path()) / "pipe.info").string();
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here:
    // a reader that opened it would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Capture begins after the first read, so only what is told about the pipe is counted.
    ERRcapture_start();
    const OMobj_id r = read_file(pipe, 1);
    const std::vector<ErrRecord> told = ERRcapture_stop();
    // ASSERT, because told[0] is used next and must exist.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text.find("pipe.info"), std::string::npos);
    EXPECT_TRUE(fs::exists(pipe));  // not opened, so not removed
    EXPECT_EQ(kt::om::Params(r).get<int>("info_update", 0), 0);
}

// A name that is no regular file is said to be what it is, not with a stale system error.
TEST_F(FeInfoReader, ANameThatIsNoRegularFileIsToldWhatItIs) {
    const std::string pipe = (fs::path(dir_.path()) / "named.info").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        // A std::string, since most of these paths are built at run time and the row must own its
        // text.
        std::string name;
        const char* says;
    } const cases[] = {
        {pipe, "it is not a regular file"},
        {dir_.path(), "it is a folder"},
        {"/dev/zero", "it is not a regular file"},
        {(fs::path(dir_.path()) / "none.info").string(), "No such file or directory"},
    };
    // Only none.info may be told with the system's text. errno holds ENOENT before each read, so a
    // message made from a leftover errno would say "No such file or directory" for the pipe, the
    // folder and the device too, and miss the words expected of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed call before leaves a stale error behind.
        errno = ENOENT;
        ERRcapture_start();
        const OMobj_id r = read_file(c.name);
        const std::vector<ErrRecord> told = ERRcapture_stop();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].text.find(c.name), std::string::npos) << told[0].text;
        EXPECT_NE(told[0].text.find(c.says), std::string::npos) << told[0].text;
        EXPECT_EQ(kt::om::Params(r).get<int>("info_update", 0), 0);
    }
}

// Values no data set can have: the file is refused in one line that names it and the value,
// and nothing is published.
TEST_F(FeInfoReader, ImpossibleValuesAreRefusedInOneLine) {
    // The messages count in two ways. Values of a line count from 1, so the nan in "min_val 0 nan"
    // is value 2. Components count from 0, so in "node_veclen 2 3 -1" the length -1 belongs to
    // component 1.
    struct Case {
        const char* what;
        // The limit depends on the keyword: 1e400 is beyond a double, while 1e39 would fit a
        // double but not a float (about 3.4e38), and max_ext refuses it.
        const char* text;
        // Down-sizing divides each axis. With the default of 8, 2147483647 nodes become 268435455,
        // rounded down; with downsize 4, 4096 becomes 1024 on each axis, and 1024 cubed is
        // 1073741824.
        const char* says;
    } const cases[] = {
        {"a nan minimum", "# ZIV\nfilename a.fld\nveclen 2\nmin_val 0 nan\n",
         "min_val value 2 \"nan\" is no finite number"},
        {"an infinite maximum", "# ZIV\nfilename a.fld\nmax_val inf\n",
         "max_val value 1 \"inf\" is no finite number"},
        {"a maximum beyond a double", "# ZIV\nfilename a.fld\nmax_val 1e400\n",
         "max_val value 1 \"1e400\" is no finite number"},
        {"a nan node minimum", "# ZIV\nfilename a.inp\nnode_veclen 1 1\nnode_min_val -nan\n",
         "node_min_val value 1 \"-nan\" is no finite number"},
        {"an infinite cell maximum", "# ZIV\nfilename a.inp\ncell_veclen 2 1 1\ncell_max_val 1 -inf\n",
         "cell_max_val value 2 \"-inf\" is no finite number"},
        {"an extent beyond a float", "# ZIV\nfilename a.fld\nmax_ext 10 1e39 10\n",
         "max_ext value 2 \"1e39\" is no finite number"},
        {"a negative veclen", "# ZIV\nfilename a.fld\nveclen -3\n", "veclen -3 is negative"},
        {"a negative number of node components", "# ZIV\nfilename a.inp\nnode_veclen -2\n",
         "node_veclen -2: a negative number of components"},
        {"a negative vector length", "# ZIV\nfilename a.inp\nnode_veclen 2 3 -1\n",
         "node_veclen: component 1 has the vector length -1, below 1"},
        {"an axis of no nodes", "# ZIV\nfilename a.fld\ndim2 0\n", "dim2 0 is below 1"},
        {"axes of 2^31-1 nodes",
         "# ZIV\nfilename a.fld\ndim1 2147483647\ndim2 2147483647\ndim3 2147483647\n",
         "a grid of 2147483647 x 2147483647 x 2147483647 nodes is more than any data set holds"},
        {"one axis of 2^31-1 nodes", "# ZIV\nfilename a.fld\nndim 1\nnspace 1\ndim1 2147483647\n",
         "a grid of 2147483647 nodes down-sized to 268435455 nodes is more than the front end can "
         "show"},
        {"a stand-in too large for its downsize",
         "# ZIV\nfilename a.fld\ndim1 4096\ndim2 4096\ndim3 4096\ndownsize 4\n",
         "down-sized to 1073741824 nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERRcapture_start();
        const OMobj_id r = read(c.text);
        const std::vector<ErrRecord> told = ERRcapture_stop();
        ASSERT_EQ(told.size(), 1u);
        // read() numbers its files, so only the end of the quoted name is compared.
        EXPECT_NE(told[0].text.find(".info\" is refused: "), std::string::npos) << told[0].text;
        EXPECT_NE(told[0].text.find(c.says), std::string::npos) << told[0].text;
        EXPECT_EQ(kt::om::Params(r).get<int>("info_update", 0), 0);
    }
    // The largest grid a file may describe, down-sized enough, is still taken.
    const OMobj_id r = read(
        "# ZIV\nfilename a.fld\ndim1 1024\ndim2 1024\ndim3 1048576\ndownsize_k 2048\n");
    EXPECT_EQ(kt::om::Params(r).get<int>("info_update", 0), 1);
    // The size published is the file's own, not the down-sized one. The grid has 1024 * 1024 *
    // 1048576 = 2^40 nodes, more than a 32-bit count can hold.
    EXPECT_EQ(info(r).get<int64_t>("dim3", 0), 1048576);
}

}  // namespace
