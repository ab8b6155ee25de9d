// The server's grid report copied into the front-end reader's info parameters: structured and
// unstructured reports (a table of reports and what "info_params" holds after them), the
// computed-grid count check, the sampling field's ranges in the data type, reports that
// exceed the tables, and values no data set can have (a table of reports, each told in one line).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_info_params.h"
#include "src/fe/fe_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt::om::Params;

// The front end's group, a front-end reader and the control object, as the front end's network
// holds them.
constexpr const char* kIpStandIns = R"(
library Keltrova {
   group FEKeltrova { int here = 1; };
   group KTqrvFEReader { FEKTinfo_params info_params; };
   group KTotherReader { FEKTinfo_params info_params; };
   group IPcontrol {
      int mode = 1;
      int sampling_all = 0;
      int outSample_index = 0;
      group &outSample[];
      group &outSample_2[];
      FEKTgrid_params fld_params;
      FEKTgrid_params ucd_params;
      int have_grid = -1;
      int scat_data = -1;
      int error_code = 0;
   };
};
)";

// One data component as a server would report it. A null label means that none is written. The
// type codes show in the expected results: 1 is a byte, 3 an int and 4 a float.
struct Comp {
    double min, max;
    const char* label;
    int type;
};

// Writes the count and then one element per component, under the names given, so one helper serves
// node and cell data in both kinds of report.
void set_components(OMobj_id grid, const char* count, const char* array, const std::vector<Comp>& c) {
    Params(grid).set(count, static_cast<int>(c.size()));
    const OMobj_id arr = Params(grid).find(array);
    for (size_t i = 0; i < c.size(); ++i) {
        OMobj_id e = OMnull_obj;
        ASSERT_EQ(OMget_array_val(arr, static_cast<int64_t>(i), &e, 1), 1);
        const Params p(e);
        p.set("min", c[i].min);
        p.set("max", c[i].max);
        // Leaves the label unset rather than empty, which is what makes the reader parameters fall
        // back on a made-up name such as "data00".
        if (c[i].label) p.set("labels", c[i].label);
        p.set("type", c[i].type);
    }
}

// The members are public because the report functions in the case tables act on a FeInfoParams
// reference. A test is a class derived from this one, and C++ does not let it reach protected
// members through a reference to the base.
class FeInfoParams : public ::testing::Test {
  public:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v"}));
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kIpStandIns, 0), 1);
        // The other reader stands before the real one and has info parameters too, so an update
        // that took the first reader it met would write to the wrong place and leave info_
        // unchanged.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "group Keltrova { Keltrova.KTotherReader other; "
                                             "Keltrova.KTqrvFEReader reader; };\n"
                                             "Keltrova.IPcontrol control;\n", 0), 1);
        // Both handles are looked up anew on each SetUp, as the reset has discarded the objects
        // they stood for.
        control_ = OMfind_str_subobj(OMinst_obj, "control", 0);
        info_ = Params(OMfind_str_subobj(OMinst_obj, "Keltrova.reader.info_params", 0));
        ASSERT_FALSE(OMis_null_obj(control_));
        ASSERT_FALSE(OMis_null_obj(info_.id()));
    }
    void TearDown() override { OMtest_reset(); }

    OMobj_id fld() const { return Params(control_).find("fld_params"); }
    OMobj_id ucd() const { return Params(control_).find("ucd_params"); }

    // A structured report of ndim dimensions over dims, in 3-D space from 0 to 10.
    void structured(int ndim, std::vector<int64_t> dims, int calc, bool extents = true) {
        // Everything goes into the structured half of the control. The unstructured half stays as
        // it was, so it is the suffix set by the test that decides which of the two is read.
        const Params g(fld());
        g.set("ndim", ndim);
        g.set("grid_type", 1);
        g.set("calc_num", calc);
        g.set("nspace", 3);
        g.set_array("dims", dims.data(), static_cast<int64_t>(dims.size()));
        // Without extents the two arrays are left unwritten, which is not the same as a report
        // that gives zeros.
        if (extents) {
            const double lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
            g.set_array("min_ext", lo, 3);
            g.set_array("max_ext", hi, 3);
        }
    }

    OMobj_id control_ = OMnull_obj;
    Params info_{OMnull_obj};
};

// Copies the whole array, so a comparison fails on a wrong length as well as on a wrong value.
template <typename T>
std::vector<T> values(const Params& p, const char* name) {
    const auto a = p.get_array<T>(name);
    return std::vector<T>(a.begin(), a.end());
}

// Each case fills one report, runs the update and checks what was published. The suffix picks the
// report, structured for ".fld" and unstructured for ".inp", in either case of letters.
TEST_F(FeInfoParams, EachReportIsPublishedInTheInfoParameters) {
    struct Case {
        const char* what;
        const char* suffix;
        std::function<void(FeInfoParams&)> report;
        std::function<void(const Params& info, const Params& control)> check;
    } const cases[] = {
        {"a structured line of points is scattered data", ".fld",
         [](FeInfoParams& t) {
             t.structured(1, {50}, 1);
             set_components(t.fld(), "nnode_data", "node_data", {{1, 2, "temp", 4}});
         },
         [](const Params& i, const Params& c) {
             // One dimension in a 3-D space means loose points. The flag must appear both in the
             // control and in the info parameters, so both are read.
             EXPECT_EQ(c.get("scat_data", -1), 1);
             EXPECT_EQ(i.get("scat_data", -1), 1);
             EXPECT_EQ(c.get("have_grid", -1), 1);
             EXPECT_EQ(i.get<int64_t>("dim1", 0), 50);
             EXPECT_EQ(values<int>(i, "calc_num"), (std::vector<int>{1}));
             EXPECT_EQ(i.get_strings("label"), (std::vector<std::string>{"temp"}));
             EXPECT_EQ(i.get_string("data"), "float");
             EXPECT_EQ(i.get_string("field_str"), "uniform");
         }},
        {"three dimensions computed four times, in upper-case suffix", ".FLD",
         [](FeInfoParams& t) { t.structured(3, {4, 5, 6}, 4); },
         [](const Params& i, const Params& c) {
             EXPECT_EQ(c.get("have_grid", -1), 1);
             EXPECT_EQ(c.get("scat_data", -1), 0);
             // The number of computed grids goes to the last axis and the others get 1, so the
             // total is 1 * 1 * 4 = 4.
             EXPECT_EQ(values<int>(i, "calc_num"), (std::vector<int>{1, 1, 4}));
             EXPECT_EQ(i.get<int64_t>("calc_num_k", 0), 4);
             EXPECT_EQ(i.get<int>("total_calc_num", 0), 4);
             EXPECT_EQ(i.get<int64_t>("dim3", 0), 6);
         }},
        {"a report without extents spans 0 to 100", ".fld",
         [](FeInfoParams& t) { t.structured(2, {8, 8}, 1, false); },
         [](const Params& i, const Params&) {
             EXPECT_EQ(values<float>(i, "min_ext"), (std::vector<float>{0, 0, 0}));
             EXPECT_EQ(values<float>(i, "max_ext"), (std::vector<float>{100, 100, 100}));
         }},
        {"unstructured surface cells with cell data and no node data", ".inp",
         [](FeInfoParams& t) {
             Params(t.ucd()).set("cell_ndim", 2);
             set_components(t.ucd(), "ncell_data", "cell_data", {{0, 9, nullptr, 3}, {1, 2, "p", 3}});
         },
         [](const Params& i, const Params& c) {
             EXPECT_EQ(c.get("have_grid", -1), 0);
             // The cell type follows from cell_ndim alone: 2 gives "tri" here, and 1 gives "pt" in
             // the next case.
             EXPECT_EQ(i.get_strings("cell_type"), (std::vector<std::string>{"tri"}));
             EXPECT_EQ(values<int>(i, "node_veclen"), (std::vector<int>{0}));
             // The first number is the count of components and the rest are their lengths: two
             // components of one value each. Without node data the list is just the count, 0, as
             // in the line above.
             EXPECT_EQ(values<int>(i, "cell_veclen"), (std::vector<int>{2, 1, 1}));
             // The first component came without a label and is named after its index.
             EXPECT_EQ(i.get_strings("cell_labels"), (std::vector<std::string>{"data00", "p"}));
             EXPECT_EQ(values<double>(i, "cell_max_val"), (std::vector<double>{9, 2}));
             // Type 3 of the cell data names the data type, as there is no node data to take it
             // from.
             EXPECT_EQ(i.get_string("data"), "int");
             EXPECT_EQ(i.get<int>("nspace", 0), 3);
         }},
        {"unstructured points with node data", ".inp",
         [](FeInfoParams& t) {
             Params(t.ucd()).set("cell_ndim", 1);
             set_components(t.ucd(), "nnode_data", "node_data", {{-1, 1, "u", 5}});
         },
         [](const Params& i, const Params&) {
             EXPECT_EQ(i.get_strings("cell_type"), (std::vector<std::string>{"pt"}));
             EXPECT_EQ(values<int>(i, "node_veclen"), (std::vector<int>{1, 1}));
             EXPECT_EQ(values<double>(i, "node_min_val"), (std::vector<double>{-1}));
             EXPECT_EQ(i.get_strings("node_labels"), (std::vector<std::string>{"u"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the objects for each case, since values left by an earlier report could make a
        // later check pass. It also renews control_ and info_.
        TearDown();
        SetUp();
        info_.set("suffix", c.suffix);
        info_.set("dims_def", 1);
        // Set to 1 so that the 0 expected below must have been written by the update.
        info_.set("ext_def", 1);
        c.report(*this);
        EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 1);
        c.check(info_, Params(control_));
        EXPECT_EQ(info_.get("gen_dummy", 0), 100);
        EXPECT_EQ(info_.get("ext_def", -1), 0);
    }
}

// Compares the total held from the last report with the new one, 4. Going from 8 to 4 is told with
// code 9010. Staying at 4 is not, nor is going from 1 to 4, so a previous total of 1 does not
// count as a change.
TEST_F(FeInfoParams, AChangedCountOfComputedGridsIsTold) {
    const struct {
        int previous;
        int code;
    } cases[] = {{8, 9010}, {1, 0}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous);
        info_.set("suffix", ".fld");
        // Each update writes its own total here, so the previous one has to be put back before
        // every case.
        info_.set("total_calc_num", c.previous);
        // The cases share one control. Without this, the 9010 of the first would still be read in
        // the second.
        Params(control_).set("error_code", 0);
        structured(3, {4, 4, 4}, 4);
        FEKTInfoParamsUpdate(control_, 0, 0);
        EXPECT_EQ(Params(control_).get("error_code", -1), c.code);
    }
}

// The reported ranges are doubles, but the sampling field holds bytes. Ranges must be converted to
// the field's own type before they are stored, and the labels must be replaced with the reported
// ones.
TEST_F(FeInfoParams, TheSamplingFieldTakesRangesInItsDataType) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Field sample;\n", 0), 1);
    const OMobj_id sample = OMfind_str_subobj(OMinst_obj, "sample", 0);
    FLDset_nnodes(sample, 4);
    FLDset_nspace(sample, 3);
    FLDset_node_data_ncomp(sample, 1);
    FLDset_node_data_comp(sample, 0, 1, "old", nullptr);
    FLDset_node_data_type(sample, 0, 1);
    ASSERT_EQ(FLDadd_cell_set(sample, "Point"), 1);
    // Two cell sets, so the test notices if only the first is given the cell range and label.
    ASSERT_EQ(FLDadd_cell_set(sample, "Tri"), 1);
    for (int s = 0; s < 2; ++s) {
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(sample, s, &set);
        FLDset_cell_data_ncomp(set, 1);
        FLDset_cell_data_comp(set, 0, 1, "old", nullptr);
        FLDset_cell_data_type(set, 0, 1);
    }
    ASSERT_EQ(OMadd_obj_ref(Params(control_).find("outSample"), sample, 0), 1);
    // Mode and sampling_all both start at other values, 1 and 0, so a test that wants the sampling
    // field updated has to set them.
    Params(control_).set("mode", 2);
    Params(control_).set("sampling_all", 1);
    info_.set("suffix", ".inp");
    // Neither bound fits a byte as it is: 2.9 has a fraction and 300.5 is too large as well.
    set_components(ucd(), "nnode_data", "node_data", {{2.9, 300.5, "n", 1}});
    set_components(ucd(), "ncell_data", "cell_data", {{-4, 7.7, "c", 1}});

    EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 1);
    // The range comes back as raw bytes in the field's data type. Eight bytes leave room for a
    // double, though a byte field uses only the first.
    char lo[8] = {}, hi[8] = {};
    ASSERT_EQ(FLDget_node_data_minmax(sample, 0, lo, hi), 1);
    EXPECT_EQ(static_cast<unsigned char>(lo[0]), 2);  // truncated toward zero
    // Read as unsigned, since a plain char may be signed and 255 would then compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(hi[0]), 255);  // and kept within a byte
    char label[32] = "";
    FLDget_node_data_label(sample, 0, label, sizeof label);
    EXPECT_STREQ(label, "n");
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(sample, s, &set);
        ASSERT_EQ(FLDget_cell_data_minmax(set, 0, lo, hi), 1);
        // -4 lies below a byte and becomes 0, while 7.7 loses its fraction and becomes 7. A plain
        // cast of -4 would have given 252.
        EXPECT_EQ(static_cast<unsigned char>(lo[0]), 0);
        EXPECT_EQ(static_cast<unsigned char>(hi[0]), 7);
        FLDget_cell_data_label(set, 0, label, sizeof label);
        EXPECT_STREQ(label, "c");
    }
}

TEST_F(FeInfoParams, AReportWithoutExtentsOrRangesLeavesTheSampledFieldItsOwn) {
    // The sampled box [-1,1]^3 with values 0 to 1; the grid report has neither extents nor
    // ranges (the info parameters still read their stand-ins, 0 to 100).
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Field_Unif sample { ndim = 3; dims = {2, 2, 2}; nspace = 3; points = {-1, -1, -1, 1, 1, 1};\n"
                             "   nnode_data = 1; node_data[0] { veclen = 1; values = {0, 1, 0, 1, 0, 1, 0.5, 0.5}; }; };\n",
                             0), 1);
    const OMobj_id sample = OMfind_str_subobj(OMinst_obj, "sample", 0);
    float before_lo[3] = {}, before_hi[3] = {};
    // The extent and range are read before the update, to show first that the field has its own
    // and to have something to compare with afterwards.
    ASSERT_EQ(FLDget_coord_extent(sample, before_lo, before_hi), 1);
    double range_before[2] = {};
    ASSERT_EQ(FLDget_node_data_minmax(sample, 0, reinterpret_cast<char*>(&range_before[0]),
                                      reinterpret_cast<char*>(&range_before[1])), 1);
    ASSERT_EQ(OMadd_obj_ref(Params(control_).find("outSample"), sample, 0), 1);
    Params(control_).set("mode", 2);
    Params(control_).set("sampling_all", 1);
    info_.set("suffix", ".fld");
    // Extents are left out, and the next line reports one component without giving it a minimum or
    // a maximum. The report thus says that data exists but nothing about its range.
    structured(3, {2, 2, 2}, 1, false);
    Params(fld()).set("nnode_data", 1);

    EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 1);
    EXPECT_EQ(values<float>(info_, "max_ext"), (std::vector<float>{100, 100, 100}));
    float lo[3] = {}, hi[3] = {};
    ASSERT_EQ(FLDget_coord_extent(sample, lo, hi), 1);
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(lo[a], -1) << a;
        EXPECT_FLOAT_EQ(hi[a], 1) << a;
    }
    double range[2] = {};
    ASSERT_EQ(FLDget_node_data_minmax(sample, 0, reinterpret_cast<char*>(&range[0]), reinterpret_cast<char*>(&range[1])), 1);
    // Compared exactly, since the values must not have been touched at all.
    EXPECT_EQ(range[0], range_before[0]);
    EXPECT_EQ(range[1], range_before[1]);
}

// The tables hold 100 components, so of 120 the first 100 are kept and the update still succeeds.
TEST_F(FeInfoParams, AReportBeyondTheTablesIsClipped) {
    info_.set("suffix", ".fld");
    structured(3, {4, 4, 4}, 1);
    std::vector<Comp> many(120, Comp{0, 1, nullptr, 4});
    set_components(fld(), "nnode_data", "node_data", many);
    ERRcapture_start();
    EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 1);
    const auto errs = ERRcapture_stop();
    EXPECT_EQ(info_.get("veclen", 0), 100);
    EXPECT_EQ(info_.get_strings("label").size(), 100u);
    // One message for all 20 dropped components, and it gives the number reported, not the number
    // kept.
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].text.find("120"), std::string::npos) << errs[0].text;

    // A grid of more than three dimensions is read as three.
    structured(5, {4, 5, 6, 7, 8}, 2);
    EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 1);
    EXPECT_EQ(info_.get("ndim", 0), 3);
    // The count of computed grids goes to the third axis, the last one kept, and not to the fifth.
    // The sizes 7 and 8 are dropped, so dim3 is 6.
    EXPECT_EQ(values<int>(info_, "calc_num"), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(info_.get<int64_t>("dim3", 0), 6);
}

// A range or extent that is no finite number is not taken (the stand-in stays) and a grid of no
// nodes, or of more than any server computes, is not taken at all; each is told in one line.
TEST_F(FeInfoParams, ValuesNoDataSetCanHaveAreToldAndNotTaken) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        const char* suffix;
        std::function<void(FeInfoParams&)> report;
        // A bad range or extent costs only itself and the update returns 1. A grid size that
        // cannot be used makes the whole report worthless, and the update returns 0.
        int result;
        const char* says;
        std::function<void(const Params& info)> check;
    } const cases[] = {
        {"a nan minimum", ".fld",
         [&](FeInfoParams& t) {
             t.structured(3, {4, 4, 4}, 1);
             set_components(t.fld(), "nnode_data", "node_data", {{kNaN, 2, "t", 4}});
         },
         1, "the range nan to 2 for node-data component 0",
         [](const Params& i) {
             EXPECT_EQ(values<double>(i, "min_val"), (std::vector<double>{0}));
             EXPECT_EQ(values<double>(i, "max_val"), (std::vector<double>{100}));
         }},
        {"an infinite cell maximum", ".inp",
         [&](FeInfoParams& t) {
             Params(t.ucd()).set("cell_ndim", 3);
             set_components(t.ucd(), "ncell_data", "cell_data", {{0, 1, "a", 4}, {0, -kInf, "b", 4}});
         },
         1, "the range 0 to -inf for cell-data component 1",
         [](const Params& i) {
             // Only component 1 falls back to 100. Component 0 keeps its reported maximum of 1, so
             // one bad component does not spoil its neighbours.
             EXPECT_EQ(values<double>(i, "cell_max_val"), (std::vector<double>{1, 100}));
         }},
        {"an extent beyond a float", ".fld",
         [&](FeInfoParams& t) {
             t.structured(3, {4, 4, 4}, 1, false);
             // 1e39 is a finite double but exceeds the largest float, about 3.4e38, and would
             // become infinite in the float extents.
             const double lo[3] = {0, 0, 0}, hi[3] = {10, 1e39, 10};
             Params(t.fld()).set_array("min_ext", lo, 3);
             Params(t.fld()).set_array("max_ext", hi, 3);
         },
         1, "the extent 0 to 1e+39 on axis 1",
         [](const Params& i) {
             // One bad axis discards the extents of all three, although 10 on the other two was
             // usable.
             EXPECT_EQ(values<float>(i, "max_ext"), (std::vector<float>{100, 100, 100}));
         }},
        {"an axis of no nodes", ".fld", [](FeInfoParams& t) { t.structured(3, {4, 0, 4}, 1); }, 0,
         "a grid of 4 x 0 x 4 nodes", [](const Params& i) { EXPECT_EQ(i.get<int64_t>("dim2", -1), 100); }},
        {"axes of 2^31-1 nodes", ".fld",
         [](FeInfoParams& t) { t.structured(3, {2147483647, 2147483647, 2147483647}, 1); }, 0,
         "a grid of 2147483647 x 2147483647 x 2147483647 nodes",
         [](const Params& i) { EXPECT_EQ(i.get<int64_t>("dim1", -1), 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        info_.set("suffix", c.suffix);
        // Known values are put in before the report, so a refused grid can be told from one taken
        // in part: dim1 and dim2 must still read 100.
        info_.set("dim1", int64_t{100});
        info_.set("dim2", int64_t{100});
        // The unnamed vector lives until the end of this statement, so its data pointer holds only
        // if set_array is done with it on return.
        info_.set_array("max_ext", std::vector<float>{100, 100, 100}.data(), 3);
        c.report(*this);
        ERRcapture_start();
        // In the last case each axis fits a 64-bit integer, but the product of the three, about
        // 1e28, does not. The number of nodes has to be judged without letting that product
        // overflow.
        EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), c.result);
        const auto errs = ERRcapture_stop();
        // Exactly one message: a second would mean the same value was reported twice, and none
        // that it was dropped in silence.
        ASSERT_EQ(errs.size(), 1u);
        // The message must carry the offending values and the component or axis, which are counted
        // from 0.
        EXPECT_NE(errs[0].text.find(c.says), std::string::npos) << errs[0].text;
        c.check(info_);
    }
}

// The two cases give different results. Without a reader the update returns 0; without the
// application group it returns 1 and leaves the control alone.
TEST_F(FeInfoParams, WithoutTheApplicationOrAReaderNothingIsWritten) {
    info_.set("suffix", ".fld");
    structured(1, {9}, 1);
    // Only the real reader goes. The other one stays in the group and must not be taken in its
    // place. From this line on info_ refers to a destroyed object and must not be used.
    OMuser_destroy_obj(OMfind_str_subobj(OMinst_obj, "Keltrova.reader", 0));
    EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 0);
    OMuser_destroy_obj(OMfind_str_subobj(OMinst_obj, "Keltrova", 0));
    EXPECT_EQ(FEKTInfoParamsUpdate(control_, 0, 0), 1);
    // -1 is the control's starting value. The read defaults to 0, so a missing member would not
    // pass for an untouched one.
    EXPECT_EQ(Params(control_).get("have_grid", 0), -1);
    // The front end's group was made on the way.
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "FEKeltrova", 0)));
}

}  // namespace
