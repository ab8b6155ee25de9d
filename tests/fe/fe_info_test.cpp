// The info file of a data set: a table of small files and what the record holds after the two
// passes, headers good and bad, and files that describe more than the record can take.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_info.h"

namespace {

// Tests the parser by itself: parse() puts a text into a temporary stream and passes it to
// FEKTInfoParse together with a record to fill and the object reader_. That object is a plain
// group, so no front-end class has to be registered. It gives the parser the file name for its
// messages and takes the error code, while the values end up in the record.
class FeInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // A stream has no name of its own, so "pulse.info" is what the messages are expected to
        // quote. error_code starts at 0, so a code found later comes from the parser.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "group reader { string filename = \"pulse.info\"; int error_code = 0; };", 0), 1);
        reader_ = OMfind_str_subobj(OMinst_obj, "reader", 0);
    }
    void TearDown() override { OMtest_reset(); }
    // The text parsed → the parser's result.
    int parse(const std::string& text, FEKTInfoRecord* r) {
        // After the write the stream stands at the end of the text, so the parser has to go back
        // to the start itself. The temporary file vanishes when it is closed.
        FILE* fp = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), fp);
        const int ok = FEKTInfoParse(fp, r, reader_);
        std::fclose(fp);
        return ok;
    }
    OMobj_id reader_ = OMnull_obj;
};

// The six points hold the minima from index 0 and the maxima from index ndim. With ndim 2,
// "max_ext 10 20" fills points 2 and 3, and points 4 and 5 keep their default of 100. With ndim 5,
// only the first maximum still fits, at point 5, and the others are dropped.
std::vector<float> pts(const FEKTInfoRecord& r) { return std::vector<float>(r.points, r.points + 6); }

TEST_F(FeInfo, EachFileGivesItsRecord) {
    struct Case {
        const char* what;
        const char* text;
        // Each row needs a check: the loop calls it without asking, and calling an empty
        // std::function throws.
        std::function<void(const FEKTInfoRecord&)> check;
    } const cases[] = {
        {"an empty file gives the defaults", "",
         [](const FEKTInfoRecord& r) {
             EXPECT_EQ(r.ndim, 3);
             EXPECT_EQ(r.dim[0], 100);
             EXPECT_EQ(r.veclen, 1);
             EXPECT_EQ(r.endian, 2);
             // The defaults include a label for the first component, so an empty file still gives
             // a usable name.
             EXPECT_EQ(r.node_labels[0], "data0");
         }},
        {"2-D extents fill the points after ndim",
         "# ZIV info\nndim 2\nnspace = 2\nmin_ext 0 0\nmax_ext 10 20\n",
         [](const FEKTInfoRecord& r) { EXPECT_EQ(pts(r), (std::vector<float>{0, 0, 10, 20, 100, 100})); }},
        {"without ndim the points are the extents", "# D_ZIV\nmin_ext 1 2 3\nmax_ext 4 5 6\n",
         [](const FEKTInfoRecord& r) { EXPECT_EQ(pts(r), (std::vector<float>{1, 2, 3, 4, 5, 6})); }},
        {"node_veclen sets veclen and ranges 0 to 100", "# ZIV\nnode_veclen 2 3 1\n",
         [](const FEKTInfoRecord& r) {
             EXPECT_EQ(r.veclen, 2);
             EXPECT_EQ(r.node_veclen, (std::vector<int>{2, 3, 1}));
             // One entry for each of the two components, whatever their vector lengths.
             EXPECT_EQ(r.node_min, (std::vector<double>{0, 0}));
             EXPECT_EQ(r.node_max, (std::vector<double>{100, 100}));
         }},
        {"cell types by their name and one more character", "# ZIV\ncell_type tri, quad, tri2\n",
         [](const FEKTInfoRecord& r) { EXPECT_EQ(r.cell_types, (std::vector<int>{2, 3, 2})); }},
        {"a data_source line is no data line", "# ZIV\ndata float\ndata_source 1\n",
         [](const FEKTInfoRecord& r) {
             // "data_source" begins with "data"; the type set by "data float" must survive the
             // line after it.
             EXPECT_EQ(r.data_type, 4);
             EXPECT_EQ(r.filename, "QW.fld");
             // QW.fld was filled in by data_source and not named by the file, and this flag keeps
             // the two apart.
             EXPECT_EQ(r.filename_given, 0);
         }},
        {"a later filename replaces QW.fld", "# ZIV\ndata_source 1\nfilename=run.fld\n",
         [](const FEKTInfoRecord& r) {
             EXPECT_EQ(r.filename, "run.fld");
             EXPECT_EQ(r.filename_given, 1);
         }},
        {"keywords compare their first characters", "# ZIV\nsamp 2\ndims 7\n",
         [](const FEKTInfoRecord& r) {
             // The shortened keyword "samp" is accepted for the sampling value.
             EXPECT_EQ(r.sampling, 2);
             EXPECT_EQ(r.sampling_all, 0);
         }},
        {"two form feeds end the header", "# ZIV\nveclen 2\n\f\f\nveclen 5\n",
         [](const FEKTInfoRecord& r) { EXPECT_EQ(r.veclen, 2); }},
        {"labels, units and ranges per component",
         "# ZIV\nveclen 2\nlabel density temperature\nunit kg K\nmin_val 0 -5\nmax_val 1 50\n",
         [](const FEKTInfoRecord& r) {
             // Stops the row before components[1] is read if there are fewer than two.
             ASSERT_EQ(r.components.size(), 2u);
             EXPECT_EQ(r.components[1].label, "temperature");
             EXPECT_EQ(r.components[1].unit, "K");
             // Values go by position: the second number, like the second label and unit, belongs
             // to component 1, counted from 0.
             EXPECT_EQ(r.min_values, (std::vector<double>{0, -5}));
             EXPECT_EQ(r.max_values, (std::vector<double>{1, 50}));
         }},
        {"calc grids of every process", "# ZIV\ncalc_num 2 2 1\ncalc_grid_i 0 50 0 50\n",
         [](const FEKTInfoRecord& r) {
             // The product of the three counts, 2 * 2 * 1 = 4, which is also how many values
             // calc_grid_i lists. The file gives no other calc_grid line, so the next axis stays
             // empty.
             EXPECT_EQ(r.total_calc_num, 4);
             EXPECT_EQ(r.calc_grid[0], (std::vector<int>{0, 50, 0, 50}));
             EXPECT_TRUE(r.calc_grid[1].empty());
         }},
        {"a variable beyond the components says nothing",
         "# ZIV\nveclen 1\nvariable 7 file x.dat stride 3\nvariable 1 filetype ascii file v.dat stride 4\n",
         [](const FEKTInfoRecord& r) {
             // "variable 7" is skipped and does not enlarge the list. Variables count from 1 in
             // the file and from 0 in the record, so "variable 1" fills components[0].
             ASSERT_EQ(r.components.size(), 1u);
             EXPECT_EQ(r.components[0].filename, "v.dat");
             EXPECT_EQ(r.components[0].filetype, 0);
             EXPECT_EQ(r.components[0].stride, 4);
         }},
        {"extents past the third axis and a large ndim stay in the points",
         "# ZIV\nndim 5\nnspace 9\nmax_ext 1 2 3 4 5 6\n",
         [](const FEKTInfoRecord& r) { EXPECT_EQ(pts(r), (std::vector<float>{0, 0, 0, 100, 100, 1})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each row, so nothing from an earlier file can pass for a default.
        FEKTInfoRecord r;
        ASSERT_EQ(parse(c.text, &r), 1);
        c.check(r);
    }
}

TEST_F(FeInfo, AFileWithoutTheHeaderIsRefused) {
    FEKTInfoRecord r;
    EXPECT_EQ(parse("# ZIP\nveclen 4\n", &r), 0);
    EXPECT_EQ(kt::om::Params(reader_).get<int>("error_code", 0), 9203);
    // Nothing after the bad header is applied: veclen keeps its default of 1 and does not become
    // 4.
    EXPECT_EQ(r.veclen, 1);
}

// A file from outside may announce any count: the record takes what it can hold and says so
// once.
TEST_F(FeInfo, CountsBeyondTheRecordAreClippedAndTold) {
    FEKTInfoRecord r;
    ERRcapture_start();
    // 70000 cubed is 3.43e14, far beyond a 32-bit int. The total is expected to be 0, not a
    // clipped number, so calc_grid_i has no process to fill and its list stays empty.
    ASSERT_EQ(parse("# ZIV\nveclen 2000000000\nndomains 99999999\ncalc_num 70000 70000 70000\n"
                    "calc_grid_i 1 2 3\nnode_label a b\n",
                    &r),
              1);
    const std::vector<ErrRecord> told = ERRcapture_stop();
    EXPECT_EQ(r.veclen, kFEKTInfoMaxComponents);
    EXPECT_EQ(r.components.size(), static_cast<size_t>(kFEKTInfoMaxComponents));
    EXPECT_EQ(r.domain_start.size(), static_cast<size_t>(kFEKTInfoMaxDomains));
    EXPECT_EQ(r.total_calc_num, 0);
    EXPECT_TRUE(r.calc_grid[0].empty());
    // The label line follows the oversized counts, so this shows that parsing goes on after them.
    EXPECT_EQ(r.node_labels[1], "b");
    // One record for each of veclen, ndomains and calc_num: the second pass must not tell them
    // again.
    EXPECT_EQ(told.size(), 3u);
    for (const ErrRecord& e : told) EXPECT_NE(e.text.find("pulse.info"), std::string::npos) << e.text;
}

}  // namespace
