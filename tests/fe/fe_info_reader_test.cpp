// The info reader: info files read, checked and published as "info_params" (a table of files and
// what the group holds after them), time-series names that are no format of ours, a transfer
// copy removed after reading, and a file name that is no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v"}));
    }
    void TearDown() override { OMtest_reset(); }
    // A new reader given the file → the reader.
    OMobj_id read(const std::string& text, int fe_hpc = 0) {
        static int n = 0;
        const std::string file = (fs::path(dir_.path()) / ("data" + std::to_string(++n) + ".info")).string();
        kt_test::writeFile(file, text);
        return read_file(file, fe_hpc);
    }
    OMobj_id read_file(const std::string& file, int fe_hpc = 0) {
        static int n = 0;
        const std::string name = "reader" + std::to_string(++n);
        EXPECT_EQ(OMparse_buffer(OMinst_obj, ("Keltrova.FEKTinfo_reader " + name + " { fe_hpc = " +
                                              std::to_string(fe_hpc) + "; error_code = 0; };").c_str(), 0), 1);
        OMrun_pending_notifies();
        const OMobj_id r = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
        kt::om::Params(r).set("filename", file);
        OMrun_pending_notifies();
        return r;
    }
    static kt::om::Params info(OMobj_id r) { return kt::om::Params(OMfind_str_subobj(r, "info_params", 0)); }
    kt_test::TempDir dir_;
};

TEST_F(FeInfoReader, EachFileIsPublishedOrRefusedWithItsCode) {
    using P = kt::om::Params;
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
             EXPECT_EQ(i.get<int>("veclen", 0), 2);
             const auto lens = i.get_array<int>("node_veclen");
             EXPECT_EQ(std::vector<int>(lens.begin(), lens.end()), (std::vector<int>{2, 3, 1}));
             const auto hi = i.get_array<double>("node_max_val");
             EXPECT_EQ(std::vector<double>(hi.begin(), hi.end()), (std::vector<double>{100, 100}));
         }},
        {"a time series: the step formatted into the name",
         "# ZIV\nfilename = run%03d.fld\nstart_index 5\nend_index 9\ncurrent_step 1\n", 0, 1,
         [](const P& i) {
             EXPECT_EQ(i.get<int>("nfiles", 0), 5);
             EXPECT_EQ(i.get<int>("current_step", 0), 5);
             EXPECT_EQ(i.get<int>("step_max", 0), 9);
             EXPECT_EQ(i.get_string("filename"), "run005.fld");
             EXPECT_EQ(i.get_string("time_filename_base"), "run%03d.fld");
         }},
        {"data from the transfer component", "# ZIV\ndata_source 1\n", 0, 1,
         [](const P& i) {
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
             EXPECT_EQ(i.get<int>("portable", -1), 0);
             EXPECT_EQ(i.get<int>("swap", -1), 1);
         }},
        {"more dimensions than coordinates", "# ZIV\nfilename a.fld\nndim 3\nnspace 2\n", 9204, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id r = read(c.text);
        const P p(r);
        EXPECT_EQ(p.get<int>("error_code", -1), c.error_code);
        EXPECT_EQ(p.get<int>("info_update", -1), c.published);
        EXPECT_EQ(p.get<int>("data_type_detail", 0), -1);
        if (c.check) c.check(info(r));
    }
}

// The server's file name is no format: one integer conversion and "%%" are all it may hold.
TEST_F(FeInfoReader, AStepNameIsFormattedOnlyWithOneNumber) {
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
        bool ok = true;
        EXPECT_EQ(FEKTformat_step_name(c.pattern, 7, &ok), c.name);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(FeInfoReader, ATransferCopyIsRemovedAndAPipeIsNotRead) {
    const std::string file = (fs::path(dir_.path()) / "copy.info").string();
    kt_test::writeFile(file, "# ZIV\nfilename = table.dat\n");
    read_file(file, 1);
    EXPECT_FALSE(fs::exists(file));  // also when the record was refused

    const std::string pipe = (fs::path(dir_.path()) / "pipe.info").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ERRcapture_start();
    const OMobj_id r = read_file(pipe, 1);
    const std::vector<ErrRecord> told = ERRcapture_stop();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text.find("pipe.info"), std::string::npos);
    EXPECT_TRUE(fs::exists(pipe));  // not opened, so not removed
    EXPECT_EQ(kt::om::Params(r).get<int>("info_update", 0), 0);
}

}  // namespace
