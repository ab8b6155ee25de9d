// Isoline label points: which nodes of which chains of segments are labelled (every n-th chain,
// every m-th node along it from its lowest node in both directions), the point field made of
// them, and connectivity that names nodes the isolines do not have.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/params/object_types.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace isolabel_test {

using Segments = std::vector<std::pair<int64_t, int64_t>>;

// Runs the Keltrova.KTisolabel module on small line fields and checks which nodes come out as
// label points. A test puts a field called lines into the object tree, then creates the module,
// whose text connects to that name, and reads the module's out field. The helper that builds the
// field makes each node's x coordinate equal to its number, so output points can be turned back
// into node numbers. The field must exist before the module is created. Both live in one shared
// object tree, so the table tests rebuild that tree for every row.
class Isolabel : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
    }
    void TearDown() override {
        OMclear_named_funcs();
        OMtest_reset();
    }

    // Isolines of n nodes at (i, 2i, 0) with the value 10 + i, joined by the segments.
    static void lines(int64_t n, const Segments& segs, int data_type = DTYPE_FLOAT) {
        const OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", "lines");
        ASSERT_FALSE(OMis_null_obj(f));
        ASSERT_EQ(FLDset_nspace(f, 3), 1);
        ASSERT_EQ(FLDset_nnodes(f, n), 1);
        ArrBlock<float> xyz;
        ASSERT_TRUE(xyz.alloc(3 * n));
        for (int64_t i = 0; i < n; ++i) {
            xyz.get()[3 * i] = float(i);
            xyz.get()[3 * i + 1] = float(2 * i);
        }
        // release() gives up the test's hold on the buffer and OM_SET_ARRAY_FREE makes the field
        // responsible for freeing it, so xyz must not be used after this call. The connectivity
        // and value arrays below are handed over in the same way.
        ASSERT_EQ(FLDset_coord(f, xyz.release(), 3 * n, OM_SET_ARRAY_FREE), 1);
        ASSERT_EQ(FLDadd_cell_set(f, "Line"), 1);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(f, 0, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, int64_t(segs.size())), 1);
        ArrBlock<int64_t> c;
        // Two node numbers per segment, stored one pair after the other: the segments {0, 1} and
        // {1, 2} become 0, 1, 1, 2. The numbers are not checked against n here, which lets a test
        // pass nodes that do not exist.
        ASSERT_TRUE(c.alloc(2 * int64_t(segs.size())));
        for (size_t k = 0; k < segs.size(); ++k) {
            c.get()[2 * k] = segs[k].first;
            c.get()[2 * k + 1] = segs[k].second;
        }
        ASSERT_EQ(FLDset_node_connect(set, c.release(), 2 * int64_t(segs.size()), OM_SET_ARRAY_FREE), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        ASSERT_EQ(FLDset_node_data_comp(f, 0, 1, "level", ""), 1);
        if (data_type == DTYPE_FLOAT) {
            ArrBlock<float> v;
            ASSERT_TRUE(v.alloc(n));
            for (int64_t i = 0; i < n; ++i) v.get()[i] = 10.0f + float(i);
            ASSERT_EQ(FLDset_node_data(f, 0, v.release(), DTYPE_FLOAT, n, OM_SET_ARRAY_FREE), 1);
        } else {
            ArrBlock<double> v;
            ASSERT_TRUE(v.alloc(n));
            for (int64_t i = 0; i < n; ++i) v.get()[i] = 10.0 + double(i);
            ASSERT_EQ(FLDset_node_data(f, 0, v.release(), DTYPE_DOUBLE, n, OM_SET_ARRAY_FREE), 1);
        }
    }
    static OMobj_id labeller(int contour_freq, int node_freq) {
        // The reference <-.lines is resolved by name, so the field has to be called lines. The
        // frequencies are pasted in as text, zero and negative values included.
        const std::string text = "Keltrova.KTisolabel lab { &in_fld => <-.lines; params { ContourFrequency = " +
                                 std::to_string(contour_freq) + "; NodeFrequency = " +
                                 std::to_string(node_freq) + "; }; };";
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. The pending notifications are run before returning, so callers can read
        // the output straight away.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        return OMfind_str_subobj(OMinst_obj, "lab", 0);
    }
    static OMobj_id out(OMobj_id lab) { return OMfind_str_subobj(lab, "out", 0); }
    // The labelled nodes, told by their x coordinate.
    static std::vector<int64_t> picked(OMobj_id lab) {
        int64_t n = 0;
        FLDget_nnodes(out(lab), &n);
        ArrBlock<float> xyz;
        int64_t size = 0;
        std::vector<int64_t> r;
        // A missing output, a count of zero and unreadable coordinates all end in an empty list. A
        // test expecting no points therefore cannot tell these cases apart.
        if (n > 0 && FLDget_coord(out(lab), xyz.out(), &size, OM_GET_ARRAY_RD) == 1 && xyz)
            for (int64_t k = 0; k < n; ++k) r.push_back(int64_t(xyz.get()[3 * k]));
        return r;
    }
};

// The start node is labelled and also counts as the first node of its walk. With a node frequency
// of 3 the walk from node 0 therefore labels 2, 5 and 8, not 3, 6 and 9. Each direction counts
// from the start afresh: in the chain 3-1-0-2-4 with frequency 2, nodes 1 and 2 come second on
// their walks and are labelled, while 3 and 4 come third and are not.
TEST_F(Isolabel, LabelledNodesOfTheChains) {
    Segments open9;
    for (int64_t i = 0; i < 9; ++i) open9.push_back({i, i + 1});
    const struct {
        const char* name;
        int64_t n;
        Segments segs;
        int contour_freq, node_freq;
        std::vector<int64_t> want;
    } cases[] = {
        {"every third node of an open line", 10, open9, 1, 3, {0, 2, 5, 8}},
        {"every node", 10, open9, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a frequency below 1 counts as 1", 4, {{0, 1}, {1, 2}, {2, 3}}, 0, -5, {0, 1, 2, 3}},
        // Lines met first and third (by their lowest node) are labelled, the second is not.
        {"every second line", 9, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {6, 7}, {7, 8}}, 2, 1,
         {0, 1, 2, 6, 7, 8}},
        // Around a loop to the node before the start; the way back ends at once.
        {"a closed loop", 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}, 1, 2, {0, 1, 3, 5}},
        // a -> b and c -> b: the walk goes on through the predecessor.
        {"segments against each other", 3, {{0, 1}, {2, 1}}, 1, 3, {0, 2}},
        // Walks both ways from the lowest node in the middle of the line.
        {"the lowest node inside the line", 5, {{3, 1}, {1, 0}, {0, 2}, {2, 4}}, 1, 2, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row creates objects named lines and lab under the same parent, so the tree is
        // emptied and the types and definitions are loaded again before the next row.
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
        lines(c.n, c.segs);
        // Started after the field is built, so the count covers only what is reported while the
        // module is created and run.
        kt_test::Capture capture;
        const OMobj_id lab = labeller(c.contour_freq, c.node_freq);
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        EXPECT_EQ(picked(lab), c.want);
    }
}

TEST_F(Isolabel, ThePointsCarryTheirLevels) {
    lines(10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}});
    const OMobj_id lab = labeller(1, 3);
    int ncells = -1, ncomp = -1, veclen = -1;
    FLDget_ncell_sets(out(lab), &ncells);
    FLDget_node_data_ncomp(out(lab), &ncomp);
    FLDget_node_data_veclen(out(lab), 0, &veclen);
    EXPECT_EQ(ncells, 0);
    EXPECT_EQ(ncomp, 1);
    EXPECT_EQ(veclen, 1);
    ArrBlock<float> v;
    int type = DTYPE_FLOAT;
    int64_t size = 0;
    ASSERT_EQ(FLDget_node_data(out(lab), 0, &type, v.out(), &size, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(size, 4);
    // Nodes 0, 2, 5 and 8 are picked and node i holds 10 + i, which gives 10, 12, 15 and 18.
    EXPECT_EQ(std::vector<float>(v.get(), v.get() + 4), (std::vector<float>{10, 12, 15, 18}));
    ArrBlock<float> xyz;
    ASSERT_EQ(FLDget_coord(out(lab), xyz.out(), &size, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(xyz.get()[3 * 3 + 1], 16.0f);  // node 8 at (8, 16, 0)
    // Switched off, the points stay as they are.
    const kt::om::Params p(lab);
    // Both parameters change before the notifications run. A node frequency of 1 would label all
    // ten nodes if the module worked again, so the unchanged four points show that Active 0 holds
    // it back.
    ASSERT_TRUE(kt::om::Params(p.find("params")).set("Active", 0));
    ASSERT_TRUE(kt::om::Params(p.find("params")).set("NodeFrequency", 1));
    OMrun_pending_notifies();
    EXPECT_EQ(picked(lab), (std::vector<int64_t>{0, 2, 5, 8}));
}

// The field has nodes 0 to 3. The last row uses a number above 32 bits on purpose: 2 to the power
// 40 cut to 32 bits is 0, a valid node, so the check has to be made on the full 64-bit value.
TEST_F(Isolabel, NodesTheLinesDoNotHaveAreRefusedInOneLine) {
    const struct {
        const char* name;
        Segments segs;
    } cases[] = {
        {"beyond the nodes", {{0, 1}, {1, 12}}},
        {"negative", {{0, 1}, {-3, 2}}},
        {"far beyond", {{0, int64_t(1) << 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
        lines(4, c.segs);
        kt_test::Capture capture;
        const OMobj_id lab = labeller(1, 1);
        const auto said = kt_test::report_lines(capture.records());
        // One line in total, however the bad segment is met, and it has to name the field by its
        // full path.
        ASSERT_EQ(said.size(), 1u) << capture.text();
        EXPECT_NE(said[0].find("KTisolabel: Root.Applications.lines"), std::string::npos) << said[0];
        EXPECT_TRUE(picked(lab).empty());
    }
}

// The field is made by hand instead of through lines(), so it has no coordinates, no cell set and
// no node data besides having no nodes.
TEST_F(Isolabel, WithoutNodesOrValuesThereAreNoPoints) {
    const OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", "lines");
    ASSERT_FALSE(OMis_null_obj(f));
    FLDset_nnodes(f, 0);
    const OMobj_id lab = labeller(1, 1);
    EXPECT_TRUE(picked(lab).empty());
}

}  // namespace isolabel_test
