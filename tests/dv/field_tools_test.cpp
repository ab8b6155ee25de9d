// The field tools on small fields built in place: principal stresses and their glyphs, index-space
// vectors, downsizing, lines between two points and vectors of scalar components, with the
// inputs each must refuse in one line and without touching its output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/dv/dv_register.h"
#include "src/dv/field_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Every test follows one path: parse a group holding inputs and an output, fill the input through
// these helpers, call the module function with two zeros and read the output back. SetUp resets
// the object tree, registers the functions and loads the V files the groups draw their types from,
// so no test depends on objects left by another.
class FieldTools : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(
            kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v",
                                            "templ_modules_arith.v", "templ_modules_stress.v"}));
    }
    void TearDown() override { OMtest_reset(); }

    // The text may define several groups. The one called name is returned, and the others have to
    // be looked up under OMinst_obj. EXPECT stands here in place of ASSERT because ASSERT returns
    // without a value, which a function with a result cannot do.
    OMobj_id parse(const std::string& text, const char* name = "m") {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }
    static OMobj_id sub(OMobj_id m, const char* path) { return OMfind_str_subobj(m, path, 0); }

    // The size handed on counts floats, not nodes, so xyz must hold nspace values for each node
    // the field already has. An ASSERT that fails in here ends this helper and marks the test
    // failed, but the caller goes on unless it checks for that.
    static void set_coords(OMobj_id f, int nspace, const std::vector<float>& xyz) {
        ASSERT_EQ(FLDset_nspace(f, nspace), 1);
        ASSERT_EQ(FLDset_coord(f, const_cast<float*>(xyz.data()), static_cast<int64_t>(xyz.size()),
                               OM_SET_ARRAY_COPY),
                  1);
    }
    // The veclen goes in before the data, and v holds veclen values per node one node after
    // another. T also selects the stored data type, and callers with a braced list must name it
    // because T cannot be deduced from such a list.
    template <typename T>
    static void set_comp(OMobj_id f, int comp, int veclen, const std::vector<T>& v) {
        ASSERT_EQ(FLDset_node_data_veclen(f, comp, veclen), 1);
        ASSERT_EQ(FLDset_node_data(f, comp, const_cast<T*>(v.data()), DTYPEcode_of<T>::value,
                                   static_cast<int64_t>(v.size()), OM_SET_ARRAY_COPY),
                  1);
    }
    // An empty result stands for a failed read as well as for missing data, so check the size
    // before indexing. Components of int and double are read through here too and arrive as
    // floats; a test that cares about the stored type has to ask for it separately.
    static std::vector<float> floats(OMobj_id f, int comp) {
        ArrBlock<float> d;
        int64_t n = 0;
        if (FLDget_node_data_n(f, comp, d.out(), &n, OM_GET_ARRAY_RD) != 1 || !d) return {};
        return std::vector<float>(d.get(), d.get() + n);
    }
    static std::vector<float> coords(OMobj_id f) {
        ArrBlock<float> d;
        int64_t n = 0;
        if (FLDget_coord(f, d.out(), &n, OM_GET_ARRAY_RD) != 1 || !d) return {};
        return std::vector<float>(d.get(), d.get() + n);
    }
    // The count starts at -1 so that a field on which it was never set gives a negative number.
    // The refusal tests therefore accept anything up to 0 as an untouched output.
    static int64_t nnodes(OMobj_id f) {
        int64_t n = -1;
        FLDget_nnodes(f, &n);
        return n;
    }
};

// ---- principal stresses ----

TEST_F(FieldTools, PrincipalStressesOfAPlaneFieldLieAtZZeroOnEitherInput) {
    // A switch of 1 reads fld_in and 0 reads fld2_in. The other field stays without nodes, so a
    // module that read the wrong one could not produce the values below.
    for (int which : {1, 0}) {
        // Both passes parse a group named m, so the tree is emptied and the setup done again
        // before the second one.
        OMtest_reset();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        const OMobj_id m =
            parse("group m { int fld_switch = " + std::to_string(which) +
                  "; Mesh+Node_Data fld_in { nnode_data = 1; }; Mesh+Node_Data fld2_in { "
                  "nnode_data = 1; };"
                  " double minPstress; double MaxPstress; Mesh+Node_Data fld_out; };");
        const OMobj_id in = sub(m, which ? "fld_in" : "fld2_in");
        ASSERT_EQ(FLDset_nnodes(in, 3), 1);
        set_coords(in, 2, {1, 2, 3, 4, 5, 6});
        // Three nodes of six values, the normal stresses first and then the shears. Node 0 has the
        // diagonal 2, 1, 0, node 1 is the zero tensor, and node 2 has a single shear of 5, whose
        // principal values are 5, 0 and -5.
        set_comp<float>(in, 0, 6, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0});
        kt_test::Capture cap;
        ASSERT_EQ(princStrVec_comp_func(m, 0, 0), 1) << cap.text();
        const OMobj_id out = sub(m, "fld_out");
        // The input has two coordinates per node and the output three, with z filled in as 0.
        EXPECT_EQ(coords(out), (std::vector<float>{1, 2, 0, 3, 4, 0, 5, 6, 0}))
            << "input " << which;
        const std::vector<float> v = floats(out, 0);
        // Component 0 holds three principal stresses per node, largest first: node 0 begins at
        // v[0] and node 2 at v[6], so v[8] is the smallest value of node 2.
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[0], 2);
        EXPECT_EQ(v[2], 0);
        EXPECT_NEAR(v[6], 5, 1e-5);
        EXPECT_NEAR(v[8], -5, 1e-5);
        // Component 1 holds the directions, three vectors of three numbers for each of the three
        // nodes, which makes 27.
        EXPECT_EQ(floats(out, 1).size(), 27u);
        // The zero tensor's values take part in the range.
        const kt::om::Params p(m);
        // The default of 99 lies outside the expected range, so a member that was never written
        // fails the comparison.
        EXPECT_NEAR(p.get("minPstress", 99.0), -5, 1e-5);
        EXPECT_NEAR(p.get("MaxPstress", 99.0), 5, 1e-5);
    }
}

// One input that princStrVec_comp_func turns down. Each of the ncomp components gets the same
// veclen, but values are given to component 0 alone, so values must equal 2 * veclen.
struct StressRefusal {
    std::string name;
    int ncomp, veclen;
    int values;           // values given for the two nodes' component 0
    const char* message;  // null: refused without a message
};

const StressRefusal kStressRefusals[] = {
    {"two_components", 2, 6, 12, "in_fld_ncomp=2. input ncomp must be 1 (veclen 6)\n"},
    {"veclen_3", 1, 3, 6, nullptr},
};

// The fixture supplies the test class and the helpers, and WithParamInterface adds GetParam, so
// one test body runs once per table row. The other parameterised classes here are built the same
// way.
class PrincipalRefusal : public FieldTools, public ::testing::WithParamInterface<StressRefusal> {};

TEST_P(PrincipalRefusal, LeavesTheOutputAlone) {
    const StressRefusal& c = GetParam();
    // The 7 is a marker: a refusal that came after the range had been written would replace it,
    // which the last check would notice. There is no fld_switch in this group, and fld_in is still
    // the field that gets examined.
    const OMobj_id m =
        parse("group m { Mesh+Node_Data fld_in; double minPstress = 7; Mesh+Node_Data fld_out; };");
    const OMobj_id in = sub(m, "fld_in");
    ASSERT_EQ(FLDset_nnodes(in, 2), 1);
    set_coords(in, 3, {0, 0, 0, 1, 1, 1});
    ASSERT_EQ(FLDset_node_data_ncomp(in, c.ncomp), 1);
    // In the two-component row the second component has a veclen but no data, so the refusal has
    // to come from the component count and not from reading its values.
    for (int k = 0; k < c.ncomp; ++k) ASSERT_EQ(FLDset_node_data_veclen(in, k, c.veclen), 1);
    std::vector<float> vals(static_cast<size_t>(c.values), 1.0f);
    ASSERT_EQ(FLDset_node_data(in, 0, vals.data(), DTYPE_FLOAT, c.values, OM_SET_ARRAY_COPY), 1);
    kt_test::Capture cap;
    EXPECT_EQ(princStrVec_comp_func(m, 0, 0), 0);
    if (c.message) {
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
    } else {
        EXPECT_EQ(cap.count(), 0u) << cap.text();
    }
    EXPECT_LE(nnodes(sub(m, "fld_out")), 0);
    EXPECT_EQ(kt::om::Params(m).get("minPstress", 0.0), 7);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PrincipalRefusal, ::testing::ValuesIn(kStressRefusals),
                         [](const auto& info) { return info.param.name; });

// ---- glyphs ----

TEST_F(FieldTools, GlyphsOfPrincipalStressesSkipNullNodesWhicheverOrderTheComponentsCome) {
    const OMobj_id m = parse(
        "group m { float scale = 1; int glyph_type = 1; Mesh+Node_Data fld_in; Mesh+Node_Data "
        "fld_out; };");
    // Here the directions are component 0 and the stresses component 1, the reverse of what the
    // memory test at the end uses. The module must tell them apart by veclen, 9 against 3.
    const OMobj_id in = sub(m, "fld_in");
    ASSERT_EQ(FLDset_nnodes(in, 2), 1);
    set_coords(in, 3, {0, 0, 0, 5, 0, 0});
    ASSERT_EQ(FLDset_node_data_ncomp(in, 2), 1);
    set_comp<float>(in, 0, 9, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The first node carries the null value in all three stresses and must yield no glyph, so
    // whatever comes out belongs to the second node at x = 5.
    set_comp<float>(in, 1, 3, {-1, -1, -1, 4, 1, 0});
    // The null value belongs to the stress component and is passed as raw bytes, so its C++ type
    // has to match the type code given with it.
    const float null_value = -1;
    ASSERT_EQ(FLDset_node_null_data(in, 1, reinterpret_cast<const char*>(&null_value), DTYPE_FLOAT),
              1);
    kt_test::Capture cap;
    ASSERT_EQ(stress_glyph_func(m, 0, 0), 1) << cap.text();
    const OMobj_id out = sub(m, "fld_out");
    // A single glyph of glyph_type 1 makes 18 nodes and 15 line cells. Had the null node not been
    // skipped, both counts would be larger.
    EXPECT_EQ(nnodes(out), 18);
    OMobj_id set;
    ASSERT_EQ(FLDget_cell_set(out, 0, &set), 1);
    int64_t ncells = 0;
    ASSERT_EQ(FLDget_ncells(set, &ncells), 1);
    EXPECT_EQ(ncells, 15);
    char name[32] = "";
    FLDget_cell_set_name(set, name, sizeof name);
    EXPECT_STREQ(name, "Line");
    const std::vector<float> c = coords(out);
    ASSERT_EQ(c.size(), 54u);
    EXPECT_EQ(c[0], 7);  // the second node's x tip: 5 + sqrt(4)
    // The arm's length follows the square root of the stress, 2 here, while the value stored at
    // the tip is the stress itself, 4.
    EXPECT_EQ(floats(out, 0)[0], 4);
}

// Two components of veclen 3 pass a check on the number of components but leave no directions to
// draw along, so the check on veclen has to catch them.
TEST_F(FieldTools, GlyphsRefuseAFieldWithoutDirections) {
    const OMobj_id m = parse("group m { Mesh+Node_Data fld_in; Mesh+Node_Data fld_out; };");
    const OMobj_id in = sub(m, "fld_in");
    ASSERT_EQ(FLDset_nnodes(in, 1), 1);
    set_coords(in, 3, {0, 0, 0});
    ASSERT_EQ(FLDset_node_data_ncomp(in, 2), 1);
    set_comp<float>(in, 0, 3, {1, 2, 3});
    set_comp<float>(in, 1, 3, {1, 2, 3});
    kt_test::Capture cap;
    EXPECT_EQ(stress_glyph_func(m, 0, 0), 0);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{": stress_glyph_func : input veclen must be 3 and 9\n"}));
    EXPECT_LE(nnodes(sub(m, "fld_out")), 0);
}

// ---- index space ----

TEST_F(FieldTools, IndexSpaceVectorsOfAPlaneGridOnAUniformField) {
    const OMobj_id m = parse(
        "group m { Field_Struct fld_in { ndim = 2; dims = {3, 2}; nnode_data = 1; }; Field_Unif "
        "fld_out; };");
    const OMobj_id in = sub(m, "fld_in");
    // Nodes run along i first: x goes 0, 2, 4 while y stays 0, then again with y = 2. Neighbours
    // are thus 2 apart along both axes.
    set_coords(in, 2, {0, 0, 2, 0, 4, 0, 0, 2, 2, 2, 4, 2});
    set_comp<float>(in, 0, 3,
                    std::vector<float>{2, 4, 5, 2, 4, 5, 2, 4, 5, 2, 4, 5, 2, 4, 5, 2, 4, 5});
    kt_test::Capture cap;
    ASSERT_EQ(JacobiTransVec_comp_func(m, 0, 0), 1) << cap.text();
    const OMobj_id out = sub(m, "fld_out");
    const std::vector<float> v = floats(out, 0);
    ASSERT_EQ(v.size(), 18u);
    // Each vector is (2, 4, 5). Dividing by the spacing of 2 along i and j gives 1 and 2, while
    // the third component has no grid axis in a plane field and passes through as 5.
    for (int n = 0; n < 6; ++n) {
        EXPECT_FLOAT_EQ(v[3 * n], 1);
        EXPECT_FLOAT_EQ(v[3 * n + 1], 2);
        EXPECT_FLOAT_EQ(v[3 * n + 2], 5);
    }
    // A uniform field in two dimensions stores two corners of two coordinates. Entries 2 and 3 are
    // the far corner, and its 2/3 follows the node counts 3 and 2, not the y extent of 2 in the
    // input.
    ArrBlock<float> pts;
    int64_t np = 0;
    ASSERT_EQ(FLDget_points(out, pts.out(), &np, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(np, 4);
    // The longest axis spans max - min of the coordinates (0 .. 4), the other 2/3 of it.
    EXPECT_FLOAT_EQ(pts[2], 4);
    EXPECT_FLOAT_EQ(pts[3], 4.0f * 2 / 3);
}

// With a single node along j there is no neighbour to take a step from, so the transformation has
// no j column and the module must stop before it writes any vectors.
TEST_F(FieldTools, IndexSpaceRefusesAGridWithoutTwoNodesAlongIAndJ) {
    const OMobj_id m = parse(
        "group m { Field_Struct fld_in { ndim = 2; dims = {3, 1}; nnode_data = 1; }; Field_Unif "
        "fld_out; };");
    const OMobj_id in = sub(m, "fld_in");
    set_coords(in, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0});
    set_comp<float>(in, 0, 3, std::vector<float>(9, 1.0f));
    kt_test::Capture cap;
    EXPECT_EQ(JacobiTransVec_comp_func(m, 0, 0), 0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.text().find("at least 2 nodes along i and j"), std::string::npos) << cap.text();
    EXPECT_TRUE(floats(sub(m, "fld_out"), 0).empty());
}

// ---- downsizing ----

struct DownsizeCase {
    std::string name;
    // Node count along the first axis. The second axis has 2 nodes and a factor of 1 in every
    // case, so both rows survive.
    int64_t dims;
    float factor;
    std::vector<float> want;  // the values kept, the input's value of node i being i
};

// An axis keeps the whole part of dims / factor nodes, at least 2, spread evenly with both ends
// included. For 10 and 3 that is 3 nodes at 0, 4.5 and 9, where the half goes down to 4. For 6 and
// 1.5 it is 4 nodes at 0, 1.67, 3.33 and 5, which pick 0, 2, 3 and 5.
const DownsizeCase kDownsize[] = {
    {"factor_1_keeps_all", 4, 1, {0, 1, 2, 3}},
    {"dims_5_factor_2", 5, 2, {0, 4}},
    {"dims_10_factor_3_halfway_goes_low", 10, 3, {0, 4, 9}},
    {"dims_5_factor_4_raised_to_2", 5, 4, {0, 4}},
    {"dims_6_factor_1_5", 6, 1.5f, {0, 2, 3, 5}},
};

class Downsize : public FieldTools, public ::testing::WithParamInterface<DownsizeCase> {};

TEST_P(Downsize, PicksTheNearestNodesOfEveryComponentAndTheCoordinates) {
    const DownsizeCase& c = GetParam();
    const OMobj_id m =
        parse("group m { Field_Struct in { ndim = 2; dims = {" + std::to_string(c.dims) +
              ", 2}; nnode_data = 1; }; float factor[] = {" + std::to_string(c.factor) +
              ", 1}; Field_Struct out; };");
    const OMobj_id in = sub(m, "in");
    std::vector<float> xyz;
    std::vector<int> vals;
    for (int j = 0; j < 2; ++j)
        for (int64_t i = 0; i < c.dims; ++i) {
            xyz.insert(xyz.end(), {float(i), float(10 * j)});
            // The value encodes the node's place, i plus 100 per row, so a wrong pick on either
            // axis shows up in the number.
            vals.push_back(static_cast<int>(i + 100 * j));
        }
    set_coords(in, 2, xyz);
    set_comp<int>(in, 0, 1, vals);
    ASSERT_EQ(FLDset_node_data_label(in, 0, "pressure"), 1);
    // The label and the null value describe the component and not single nodes, so they must reach
    // the output along with the picked values.
    const int null_value = 7;
    ASSERT_EQ(FLDset_node_null_data(in, 0, reinterpret_cast<const char*>(&null_value), DTYPE_INT),
              1);
    kt_test::Capture cap;
    ASSERT_EQ(KTDVdownsize_update(m, 0, 0), 1) << cap.text();
    const OMobj_id out = sub(m, "out");
    const size_t n = c.want.size();
    ASSERT_EQ(nnodes(out), static_cast<int64_t>(2 * n));
    const std::vector<float> v = floats(out, 0), oc = coords(out);
    ASSERT_EQ(v.size(), 2 * n);
    // The output has n nodes per row, so node n + i sits above node i in the second row and
    // differs from it by 100.
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(v[i], c.want[i]) << "node " << i;
        EXPECT_EQ(v[n + i], c.want[i] + 100) << "node " << n + i;
        EXPECT_EQ(oc[2 * i], c.want[i]) << "x of node " << i;
    }
    char label[64] = "";
    FLDget_node_data_label(out, 0, label, sizeof label);
    EXPECT_STREQ(label, "pressure");
    int flag = 0;
    char nv[8] = {};
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, nv), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(*reinterpret_cast<int*>(nv), 7);
}

INSTANTIATE_TEST_SUITE_P(Factors, Downsize, ::testing::ValuesIn(kDownsize),
                         [](const auto& info) { return info.param.name; });

struct DownsizeRefusal {
    std::string name;
    // Written as a V array and pasted into the group text, which lets a row give fewer factors
    // than the field has axes.
    std::string factor;
    const char* message;
};

// A factor has to be above 0 and below the node count of its axis. On 5 nodes a factor of 5 is
// refused while the table above accepts 4. In second_axis the first 2 suits 5 nodes, and it is the
// second 2, against 2 nodes, that stops the call.
const DownsizeRefusal kDownsizeRefusals[] = {
    {"zero", "{0, 1}", "invalid factor value 0.000000, downsize is not performed"},
    {"negative", "{-2, 1}", "invalid factor value -2.000000, downsize is not performed"},
    {"equal_to_dims", "{5, 1}", "invalid factor value 5.000000, downsize is not performed"},
    {"second_axis", "{2, 2}", "invalid factor value 2.000000, downsize is not performed"},
    // One factor for two axes: the second would be read past the array.
    {"too_few", "{2}", "1 factors for 2 dims, downsize is not performed"},
};

class DownsizeRefused : public FieldTools, public ::testing::WithParamInterface<DownsizeRefusal> {};

TEST_P(DownsizeRefused, InOneLineWithNothingWritten) {
    const DownsizeRefusal& c = GetParam();
    const OMobj_id m = parse(
        "group m { Field_Unif in { ndim = 2; dims = {5, 2}; nspace = 2;"
        " points = {0, 0, 4, 1}; nnode_data = 1; }; float factor[] = " +
        c.factor + "; Field_Unif out; };");
    // Ten values for the 5 by 2 nodes, so the input is complete and the factor is the one thing
    // left to object to.
    set_comp<float>(sub(m, "in"), 0, 1, std::vector<float>(10, 1.0f));
    kt_test::Capture cap;
    EXPECT_EQ(KTDVdownsize_unif_update(m, 0, 0), 0);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{std::string("downsize: ") + c.message}));
    // The output's ndim is read from a start of -1, so both an unset and a zero dimension count as
    // nothing written.
    int ndim = -1;
    FLDget_ndim(sub(m, "out"), &ndim);
    EXPECT_LE(ndim, 0);
}

INSTANTIATE_TEST_SUITE_P(Factors, DownsizeRefused, ::testing::ValuesIn(kDownsizeRefusals),
                         [](const auto& info) { return info.param.name; });

// A uniform field keeps its two corners whatever the new node counts are, since the end nodes
// stay. A rectilinear field lists its x lines as (x, 0) pairs followed by its y lines as (0, y)
// pairs, and there the dropped lines must vanish from the list. Neither input has node data.
TEST_F(FieldTools, DownsizedUniformAndRectilinearFieldsKeepTheirBox) {
    const OMobj_id m = parse(
        "group m { Field_Unif in { ndim = 2; dims = {9, 5}; nspace = 2; points = {1, 2, 9, 6}; };"
        " float factor[] = {2, 2}; Field_Unif out; };"
        "group r { Field_Rect in { ndim = 2; dims = {5, 3}; nspace = 2;"
        " points = {0, 0, 1, 0, 3, 0, 6, 0, 10, 0, 0, 0, 0, 5, 0, 7}; };"
        " float factor[] = {2, 1}; Field_Rect out; };");
    kt_test::Capture cap;
    ASSERT_EQ(KTDVdownsize_unif_update(m, 0, 0), 1) << cap.text();
    ArrBlock<float> pts;
    int64_t np = 0;
    ASSERT_EQ(FLDget_points(sub(m, "out"), pts.out(), &np, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(std::vector<float>(pts.get(), pts.get() + np), (std::vector<float>{1, 2, 9, 6}));
    const OMobj_id r = OMfind_str_subobj(OMinst_obj, "r", 0);
    ASSERT_EQ(KTDVdownsize_rect_update(r, 0, 0), 1) << cap.text();
    ASSERT_EQ(FLDget_points(sub(r, "out"), pts.out(), &np, OM_GET_ARRAY_RD), 1);
    // x lines 0, 1, 3, 6, 10 keep 0 and 10; the y lines all stay.
    EXPECT_EQ(std::vector<float>(pts.get(), pts.get() + np),
              (std::vector<float>{0, 0, 10, 0, 0, 0, 0, 5, 0, 7}));
}

// ---- a line between two points ----

struct LineCase {
    std::string name;
    int n;
    // The end points may have two or three coordinates, but want has three per point, with z at 0
    // for points in the plane.
    std::vector<float> a, b, want;
};

// Point k lies at a + (b - a) * k / (n - 1), so five points from x = 0 to 4 are 1 apart. In
// far_both even the difference of the ends, 6e38, is beyond the largest float of about 3.4e38, so
// the step cannot be formed in float.
const LineCase kLines[] = {
    {"two_points", 2, {1, 1, 1}, {1, 1, 3}, {1, 1, 1, 1, 1, 3}},
    {"five_points", 5, {0, 0, 0}, {4, 0, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}},
    {"plane_points", 3, {0, 0}, {0, 2}, {0, 0, 0, 0, 1, 0, 0, 2, 0}},
    // Far points: the length's square overflows a float.
    {"far_end", 3, {0, 0, 0}, {1e30f, 0, 0}, {0, 0, 0, 5e29f, 0, 0, 1e30f, 0, 0}},
    {"far_both", 2, {-3e38f, 0, 0}, {3e38f, 1, 0}, {-3e38f, 0, 0, 3e38f, 1, 0}},
};

class Line : public FieldTools, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Line, EqualStepsFromStartToEnd) {
    const LineCase& c = GetParam();
    // std::to_string writes plain decimals with six places, so 1e30 becomes a long run of digits.
    // The coordinates in the table are whole numbers, and nothing is lost to the six places.
    auto list = [](const std::vector<float>& v) {
        std::string s;
        for (float x : v) s += (s.empty() ? "" : ", ") + std::to_string(x);
        return "{" + s + "}";
    };
    const OMobj_id m = parse("Keltrova.KTcrt_line m { line_dims = " + std::to_string(c.n) +
                             "; start_p = " + list(c.a) + "; end_p = " + list(c.b) + "; };");
    // Setting the flag already runs the method once. The direct call that follows runs it again,
    // to see its return value and that a repeat gives the same line.
    ASSERT_EQ(kt::om::Params(m).set("create_flag", 1), true);
    kt_test::Capture cap;
    ASSERT_EQ(crt_line_update(m, 0, 0), 1) << cap.text();
    const ArrBlock<const float> xyz = kt::om::Params(m).get_array<float>("line_coord");
    EXPECT_EQ(std::vector<float>(xyz.begin(), xyz.end()), c.want);
    const ArrBlock<const int64_t> cn = kt::om::Params(m).get_array<int64_t>("line_connect");
    std::vector<int64_t> want_cn;
    // The connectivity has one pair of node numbers per segment: five points give 0 1, 1 2, 2 3, 3
    // 4.
    for (int k = 0; k + 1 < c.n; ++k) want_cn.insert(want_cn.end(), {k, k + 1});
    EXPECT_EQ(std::vector<int64_t>(cn.begin(), cn.end()), want_cn);
    EXPECT_EQ(coords(sub(m, "line")), c.want);
    // A finished line leaves the flag at 1, so the module stays active for later runs.
    EXPECT_EQ(kt::om::Params(m).get("create_flag", 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Points, Line, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return info.param.name; });

struct LineRefusal {
    std::string name;
    std::string members;
    const char* message;
    // The flag after the refusal. Coinciding points clear it to 0, while too few points leave it
    // at 1.
    int flag_after;
};

const LineRefusal kLineRefusals[] = {
    {"one_point", "line_dims = 1;", "crt_line: a line needs at least 2 points, not 1", 1},
    {"no_points", "line_dims = 0;", "crt_line: a line needs at least 2 points, not 0", 1},
    {"negative", "line_dims = -4;", "crt_line: a line needs at least 2 points, not -4", 1},
    {"same_point", "line_dims = 4; start_p = {1, 2, 3}; end_p = {1, 2, 3};",
     "crt_line: the start and end points of the line coincide", 0},
};

class LineRefused : public FieldTools, public ::testing::WithParamInterface<LineRefusal> {};

TEST_P(LineRefused, InOneLineWithNothingWritten) {
    const LineRefusal& c = GetParam();
    const OMobj_id m = parse("Keltrova.KTcrt_line m { " + c.members + " };");
    kt_test::Capture cap;
    // Setting the flag runs the method.
    ASSERT_EQ(kt::om::Params(m).set("create_flag", 1), true);
    // The report is checked before the direct call, because a row whose flag stays at 1 is refused
    // a second time there and adds another line to the capture.
    EXPECT_EQ(kt_test::report_lines(cap.records()), (std::vector<std::string>{c.message}));
    // With the flag still at 1 the call refuses again and returns 0. Where the flag was cleared
    // the method has nothing to do and returns 1.
    EXPECT_EQ(crt_line_update(m, 0, 0), c.flag_after ? 0 : 1);
    EXPECT_FALSE(kt::om::Params(m).get_array<float>("line_coord"));
    EXPECT_EQ(kt::om::Params(m).get("create_flag", -1), c.flag_after);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LineRefused, ::testing::ValuesIn(kLineRefusals),
                         [](const auto& info) { return info.param.name; });

// A point that is no finite number is named, and no line of nan points is made.
TEST_F(FieldTools, LineBetweenPointsThatAreNoNumbersIsRefused) {
    // The message has to give the full path of the object and the index of the bad element, so
    // each row names both the member and the element it spoils.
    const struct {
        const char* point;
        int element;
        float bad;
        const char* message;
    } cases[] = {
        {"start_p", 1, std::numeric_limits<float>::quiet_NaN(),
         "crt_line: Root.Applications.m.start_p[1] is nan, not a finite number"},
        {"end_p", 0, std::numeric_limits<float>::infinity(),
         "crt_line: Root.Applications.m.end_p[0] is inf, not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        const OMobj_id m =
            parse("Keltrova.KTcrt_line m { line_dims = 3; start_p = {0, 0, 0}; end_p = {1, 1, 1}; };");
        // The array repeats the point from the V text and then has one element replaced. It must
        // be in place before the flag is set, since setting the flag is what starts the method.
        std::vector<float> v{0, 0, 0};
        if (std::string(c.point) == "end_p") v = {1, 1, 1};
        v[static_cast<size_t>(c.element)] = c.bad;
        ASSERT_TRUE(kt::om::Params(m).set_array(c.point, v.data(), 3));
        kt_test::Capture cap;
        ASSERT_EQ(kt::om::Params(m).set("create_flag", 1), true);
        EXPECT_EQ(kt_test::report_lines(cap.records()), (std::vector<std::string>{c.message}));
        EXPECT_FALSE(kt::om::Params(m).get_array<float>("line_coord"));
        // The next pass parses another group named m, so this one is removed to keep the lookup by
        // name from finding it.
        OMuser_destroy_obj(m);
    }
}

// A line_dims of 0 is refused once the flag is set. Success without a report here shows that the
// flag is tested before the number of points.
TEST_F(FieldTools, LineWaitsForItsFlag) {
    const OMobj_id m = parse("Keltrova.KTcrt_line m { line_dims = 0; };");
    kt_test::Capture cap;
    EXPECT_EQ(crt_line_update(m, 0, 0), 1);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_FALSE(kt::om::Params(m).get_array<float>("line_coord"));
}

// ---- a vector of scalar components ----

TEST_F(FieldTools, VectorOfChosenComponentsAndZeros) {
    // The element members count from 1, and 0 stands for a column of zeros. With x = 2, y = 0 and
    // z = 1, node 0 becomes (10, 0, 1), that is, the second component, zero and the first.
    const OMobj_id m = parse(
        "group m { Node_Data in { nnodes = 3; nnode_data = 2; }; int select_opt = 1;"
        " int x_element = 2; int y_element = 0; int z_element = 1; Node_Data out; };");
    const OMobj_id in = sub(m, "in");
    set_comp<double>(in, 0, 1, {1, 2, 3});
    set_comp<double>(in, 1, 1, {10, 20, 30});
    kt_test::Capture cap;
    ASSERT_EQ(KTextr_vector_update(m, 0, 0), 1) << cap.text();
    const OMobj_id out = sub(m, "out");
    EXPECT_EQ(floats(out, 0), (std::vector<float>{10, 0, 1, 20, 0, 2, 30, 0, 3}));
    int type = -1, flag = -1;
    // The output keeps the double type of its input, which floats() would hide because it hands
    // back floats either way.
    FLDget_node_data_type(out, 0, &type);
    EXPECT_EQ(type, DTYPE_DOUBLE);
    char nv[8];
    FLDget_node_null_data(out, 0, &flag, nv);
    EXPECT_EQ(flag, 0);

    // y_element is 0 already, so clearing x and z leaves no component chosen. The module still
    // succeeds with zeros throughout, but now flags the output as having a null value, where the
    // first run left that flag at 0.
    ASSERT_EQ(kt::om::Params(m).set("x_element", 0), true);
    ASSERT_EQ(kt::om::Params(m).set("z_element", 0), true);
    ASSERT_EQ(KTextr_vector_update(m, 0, 0), 1) << cap.text();
    EXPECT_EQ(floats(out, 0), std::vector<float>(9, 0.0f));
    FLDget_node_null_data(out, 0, &flag, nv);
    EXPECT_EQ(flag, 1);
}

struct VectorRefusal {
    std::string name;
    // These describe the second input component. The first is a float scalar in every row and sets
    // what the second must match.
    int veclen1, type1;
    int select_opt;
    // A select_opt of 0 counts as success, so that row expects 1 with no report and an output that
    // is still empty.
    int result;
    const char* message;  // null: no report
};

// The messages number components from 0, unlike the element members: y_element = 2 selects what
// the report calls component 1.
const VectorRefusal kVectorRefusals[] = {
    {"switched_off", 1, DTYPE_FLOAT, 0, 1, nullptr},
    // A vector component or a second data type would be copied with its own size into arrays
    // sized and typed by the first component.
    {"vector_component", 3, DTYPE_FLOAT, 1, 0, "component 1 of m has 3 values per node of type 4"},
    {"mixed_types", 1, DTYPE_DOUBLE, 1, 0, "component 1 of m has 1 values per node of type 5"},
};

class VectorRefused : public FieldTools, public ::testing::WithParamInterface<VectorRefusal> {};

TEST_P(VectorRefused, LeavesTheOutputAlone) {
    const VectorRefusal& c = GetParam();
    const OMobj_id m =
        parse("group m { Node_Data in { nnodes = 2; nnode_data = 2; }; int select_opt = " +
              std::to_string(c.select_opt) +
              "; int x_element = 1; int y_element = 2; int z_element = 0; Node_Data out; };");
    const OMobj_id in = sub(m, "in");
    set_comp<float>(in, 0, 1, {1, 2});
    if (c.type1 == DTYPE_DOUBLE)
        set_comp<double>(in, 1, c.veclen1,
                         std::vector<double>(static_cast<size_t>(2 * c.veclen1), 5.0));
    else
        set_comp<float>(in, 1, c.veclen1,
                        std::vector<float>(static_cast<size_t>(2 * c.veclen1), 5.0f));
    kt_test::Capture cap;
    EXPECT_EQ(KTextr_vector_update(m, 0, 0), c.result);
    if (c.message) {
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
    } else {
        EXPECT_EQ(cap.count(), 0u) << cap.text();
    }
    EXPECT_LE(nnodes(sub(m, "out")), 0);
}

INSTANTIATE_TEST_SUITE_P(Components, VectorRefused, ::testing::ValuesIn(kVectorRefusals),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// Whichever allocation fails, the module says so once, gives up and leaves its output empty;
// past the last allocation it succeeds.
TEST_F(FieldTools, ExhaustedMemoryIsReportedOnceAndFails) {
    // One text defines both groups: m feeds the principal stresses and g the glyphs. parse returns
    // m, so g is looked up by name.
    const OMobj_id m = parse(
        "group m { float scale = 1; Mesh+Node_Data fld_in; Mesh+Node_Data fld_out; };"
        "group g { float scale = 1; Mesh+Node_Data fld_in; Mesh+Node_Data fld_out; };");
    const OMobj_id g = OMfind_str_subobj(OMinst_obj, "g", 0);
    for (OMobj_id mod : {m, g}) {
        const OMobj_id in = sub(mod, "fld_in");
        ASSERT_EQ(FLDset_nnodes(in, 2), 1);
        set_coords(in, 3, {0, 0, 0, 1, 0, 0});
    }
    ASSERT_EQ(FLDset_node_data_ncomp(sub(m, "fld_in"), 1), 1);
    set_comp<float>(sub(m, "fld_in"), 0, 6, {1, 2, 3, 0.5f, 0, 0, 0, 0, 1, 0, 0, 2});
    ASSERT_EQ(FLDset_node_data_ncomp(sub(g, "fld_in"), 2), 1);
    set_comp<float>(sub(g, "fld_in"), 0, 3, {3, 2, 1, 2, 1, 0});
    set_comp<float>(sub(g, "fld_in"), 1, 9, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    using Method = int (*)(OMobj_id, int, int);
    const std::pair<OMobj_id, Method> runs[] = {{m, princStrVec_comp_func}, {g, stress_glyph_func}};
    for (const auto& [mod, method] : runs) {
        bool done = false;
        // Each pass makes a later allocation fail, until nth is past the last one and the method
        // succeeds. The bound of 40 ends the loop if that never happens, and done then stays false
        // and fails the test.
        for (int64_t nth = 1; nth < 40 && !done; ++nth) {
            kt_test::Capture cap;
            // The failure is armed just before the call and switched off with 0 right after it, so
            // that allocations made by the checks below are not the ones that fail.
            ARRtest_fail_nth(nth);
            const int r = method(mod, 0, 0);
            ARRtest_fail_nth(0);
            if (r == 1) {
                done = true;
                continue;
            }
            EXPECT_EQ(cap.count(), 1u) << "allocation " << nth << ": " << cap.text();
            // This holds because the loop stops at the first success: until then no pass has
            // filled the output, so any nodes found here were left behind by the failed call.
            EXPECT_LE(nnodes(sub(mod, "fld_out")), 0) << "allocation " << nth;
        }
        EXPECT_TRUE(done);
    }
}

}  // namespace

namespace {

struct PlacementCase {
    std::string name;
    // True connects mat_fld_in to src.mat; false declares the same reference but leaves it
    // pointing at nothing.
    bool matrix_port;
    float want_out_x;  // translation x of the output's transform
};

// The centres follow the input's transform; the output takes the transform of "mat_fld_in"
// while it refers to a field, else the input's.
const PlacementCase kPlacements[] = {
    {"input_transform", false, 1},
    {"matrix_port", true, 5},
};

class GlyphPlacement : public FieldTools, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(GlyphPlacement, CentresAndOutputTransform) {
    const PlacementCase& c = GetParam();
    const OMobj_id m =
        parse(std::string("group src { Mesh mat; }; group m { float scale = 1; "
                          "Mesh+Node_Data fld_in; Mesh &mat_fld_in") +
              (c.matrix_port ? " => <-.src.mat" : "") + "; Mesh+Node_Data fld_out; };");
    const OMobj_id in = sub(m, "fld_in");
    ASSERT_EQ(FLDset_nnodes(in, 1), 1);
    set_coords(in, 3, {0, 0, 0});
    ASSERT_EQ(FLDset_node_data_ncomp(in, 2), 1);
    set_comp<float>(in, 0, 3, {1, 1, 1});
    set_comp<float>(in, 1, 9, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The translation sits in elements 12 to 14 of the sixteen, here (1, 2, 3), which is why the
    // output's x shift is read from element 12.
    const float shift_in[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const float shift_mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    ASSERT_EQ(FLDset_xform(in, shift_in), 1);
    // src.mat gets its transform in both rows, so the first row also shows that it has no effect
    // while nothing refers to it.
    ASSERT_EQ(FLDset_xform(OMfind_str_subobj(OMinst_obj, "src.mat", 0), shift_mat), 1);
    kt_test::Capture cap;
    ASSERT_EQ(stress_glyph_func(m, 0, 0), 1) << cap.text();
    const std::vector<float> xyz = coords(sub(m, "fld_out"));
    // Without a glyph_type the single node gives 6 output nodes of three coordinates, fewer than
    // the 18 nodes of type 1.
    ASSERT_EQ(xyz.size(), 18u);
    // The node at the origin moves to (1, 2, 3) and the arm adds sqrt(1) * scale = 1 along x,
    // giving 2. Both rows expect this tip, so the transform from the port must not move the
    // centres.
    EXPECT_EQ(xyz[0], 2);  // the tip of e1 from the centre (1, 2, 3)
    EXPECT_EQ(xyz[1], 2);
    EXPECT_EQ(xyz[2], 3);
    float out[16] = {};
    FLDget_xform(sub(m, "fld_out"), out);
    EXPECT_EQ(out[12], c.want_out_x);
}

INSTANTIATE_TEST_SUITE_P(Transforms, GlyphPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return info.param.name; });

}  // namespace
