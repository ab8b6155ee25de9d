// Placeholder fields built from the info parameters: grids of each kind, unstructured lattices
// of each cell type, the box of triangles, component ramps, descriptions that promise more than
// they hold, and the alternation of the two fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_placeholder.h"
#include "src/fe/fe_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt::om::Params;

// Fixture that keeps a parameter object, info, and a placeholder object, dummy, in the object
// tree. A test fills info, calls build to switch dummy on, then reads the resulting field through
// the free helpers below. Members are public because the lambdas in the case tables reach them
// through a plain FePlaceholder reference.
class FePlaceholder : public ::testing::Test {
  public:
    // Starts from a reset object tree. The definitions are loaded before the buffer is parsed
    // because its text instances types from Keltrova. Dummy begins with active = 0, so info can be
    // filled in before a placeholder is asked for, and its info_params refers to the sibling info
    // object.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v",
                                                    "vis_remote_link.v",
                                                    "vis_remote_modules.v"}));
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.FEKTinfo_params info;\n"
                                             "Keltrova.FEKTdummy_data dummy { active = 0; info_params => <-.info; };\n", 0), 1);
        OMrun_pending_notifies();
        info_ = Params(OMfind_str_subobj(OMinst_obj, "info", 0));
        dummy_ = Params(OMfind_str_subobj(OMinst_obj, "dummy", 0));
    }
    void TearDown() override { OMtest_reset(); }

    // Builds a placeholder of the data type → the field "out" refers to.
    OMobj_id build(const char* type) {
        // Info has to be complete by now. Both settings are made first, then the pending notifies
        // are run so that the update happens before out is read.
        dummy_.set("active", 1);
        dummy_.set("data_type", type);
        OMrun_pending_notifies();
        const OMobj_id out = dummy_.object("out");
        // The reference is followed: object gives the field that out points at, while find gives
        // the out element itself, so equal ids would mean out refers to nothing else.
        EXPECT_NE(out, dummy_.find("out"));
        return out;
    }
    // The loop reads dims[0] to dims[2] whatever ndim is, so callers pass three entries and pad
    // unused axes with 1. The extents are fixed at 10, 20 and 30 from a zero corner, and the
    // expected coordinates in the cases derive from them.
    void grid(int kind, int ndim, int nspace, std::vector<int64_t> dims, int64_t factor) {
        info_.set("field", kind);
        info_.set("ndim", ndim);
        info_.set("nspace", nspace);
        for (int a = 0; a < 3; ++a) {
            info_.set(("dim" + std::to_string(a + 1)).c_str(), dims[static_cast<size_t>(a)]);
            info_.set((std::string("downsize_") + "ijk"[a]).c_str(), factor);
        }
        const float lo[3] = {0, 0, 0}, hi[3] = {10, 20, 30};
        info_.set_array("min_ext", lo, 3);
        info_.set_array("max_ext", hi, 3);
    }
    // T is spelled out at each call because it can't be deduced from a braced list; it also
    // decides the element type handed to set_array.
    template <typename T>
    void set(const char* name, std::vector<T> v) {
        info_.set_array(name, v.data(), static_cast<int64_t>(v.size()));
    }

    // Null until SetUp looks the objects up. Each reset of the tree needs a new lookup, which is
    // why the loops below call SetUp again.
    Params info_{OMnull_obj}, dummy_{OMnull_obj};
};

std::vector<int64_t> placeholder_dims(OMobj_id f) {
    int64_t* d = nullptr;
    int n = 0;
    if (FLDget_dims(f, &d, &n) != 1) return {};
    std::vector<int64_t> v(d, d + n);
    ARRfree(d);
    return v;
}
// Takes ownership of p: the values are copied out and the array is released with ARRfree, so the
// caller must not use p afterwards.
std::vector<float> floats(float* p, int64_t n) {
    std::vector<float> v(p, p + n);
    ARRfree(p);
    return v;
}
std::vector<float> points_of(OMobj_id f) {
    float* p = nullptr;
    int64_t n = 0;
    return FLDget_points(f, &p, &n, OM_GET_ARRAY_RD) == 1 ? floats(p, n) : std::vector<float>{};
}
std::vector<float> coord_of(OMobj_id f) {
    float* p = nullptr;
    int64_t n = 0;
    return FLDget_coord(f, &p, &n, OM_GET_ARRAY_RD) == 1 ? floats(p, n) : std::vector<float>{};
}
// An empty result stands for a failed read as well as for no values; the type 0 case relies on
// this. Values come back as floats even for byte data.
std::vector<float> node_values(OMobj_id f, int comp) {
    float* p = nullptr;
    int64_t n = 0;
    return FLDget_node_data_n(f, comp, &p, &n, OM_GET_ARRAY_RD) == 1 ? floats(p, n) : std::vector<float>{};
}
std::vector<int64_t> connect_of(OMobj_id set) {
    int64_t* c = nullptr;
    int64_t n = 0;
    if (FLDget_node_connect(set, &c, &n, OM_GET_ARRAY_RD) != 1) return {};
    std::vector<int64_t> v(c, c + n);
    ARRfree(c);
    return v;
}
// The status is not checked; s starts as the null object in case the call leaves it unset.
OMobj_id set_of(OMobj_id f, int i) {
    OMobj_id s = OMnull_obj;
    FLDget_cell_set(f, i, &s);
    return s;
}

TEST_F(FePlaceholder, GridsFollowTheirKind) {
    struct Case {
        const char* what;
        std::function<void(FePlaceholder&)> describe;
        std::function<void(OMobj_id)> check;
    } const cases[] = {
        {"a uniform grid downsized, at least 4 nodes an axis, given by its corners",
         [](FePlaceholder& t) { t.grid(0, 3, 3, {100, 10, 1}, 8); },
         [](OMobj_id f) {
             // 100 / 8 gives 12, while 10 / 8 and 1 / 8 fall below the minimum and become 4. A
             // uniform grid stores two corner points, hence six floats.
             EXPECT_EQ(placeholder_dims(f), (std::vector<int64_t>{12, 4, 4}));
             EXPECT_EQ(points_of(f), (std::vector<float>{0, 0, 0, 10, 20, 30}));
         }},
        {"a rectilinear 2-D grid in 3-D space: x points, then y points",
         [](FePlaceholder& t) { t.grid(1, 2, 3, {4, 5, 1}, 1); },
         [](OMobj_id f) {
             const auto p = points_of(f);
             // 4 x points plus 5 y points make 9 points of 3 floats. The y points therefore start
             // at float 12, with a step of 20 / 4 = 5.
             ASSERT_EQ(p.size(), 27u);
             EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 6), (std::vector<float>{0, 0, 0, 10.0f / 3, 0, 0}));
             EXPECT_EQ(std::vector<float>(p.begin() + 12, p.begin() + 18), (std::vector<float>{0, 0, 0, 0, 5, 0}));
             EXPECT_EQ(p[26], 0);
         }},
        {"an irregular 2-D grid in 3-D space rises in z with the sum of its indexes",
         [](FePlaceholder& t) { t.grid(2, 2, 3, {4, 4, 1}, 1); },
         [](OMobj_id f) {
             const auto c = coord_of(f);
             ASSERT_EQ(c.size(), 48u);
             EXPECT_EQ(c[2], 0);                  // node (0, 0)
             // Node (1, 1) is number 1 + 4 × 1 = 5 as the first index runs fastest, and its z is
             // the third of its three floats.
             EXPECT_FLOAT_EQ(c[3 * 5 + 2], 7.5f);  // node (1, 1): 30 × 2 / 8
             EXPECT_FLOAT_EQ(c[3 * 15], 10);       // node (3, 3)
             EXPECT_FLOAT_EQ(c[3 * 15 + 1], 20);
         }},
        {"an irregular line in the plane zigzags",
         [](FePlaceholder& t) { t.grid(2, 1, 2, {8, 1, 1}, 1); },
         [](OMobj_id f) {
             const auto c = coord_of(f);
             ASSERT_EQ(c.size(), 16u);
             EXPECT_FLOAT_EQ(c[0], 0);   // first run from the lower corner
             // Two floats a node, so index 8 is the x of node 4, the first node of the second half
             // of the eight.
             EXPECT_FLOAT_EQ(c[8], 10);  // second run from the upper x
         }},
        {"node data ramps from the minimum to exactly the maximum",
         [](FePlaceholder& t) {
             t.grid(0, 1, 1, {5, 1, 1}, 1);
             t.info_.set("veclen", 1);
             t.info_.set("data_type", 4);
             t.set<double>("min_val", {1});
             t.set<double>("max_val", {2});
             t.info_.set_strings("label", {"rho"});
         },
         [](OMobj_id f) {
             EXPECT_EQ(node_values(f, 0), (std::vector<float>{1, 1.25f, 1.5f, 1.75f, 2}));
             char label[16] = "";
             FLDget_node_data_label(f, 0, label, sizeof label);
             EXPECT_STREQ(label, "rho");
         }},
        {"byte data below zero is kept within a byte",
         [](FePlaceholder& t) {
             t.grid(0, 1, 1, {5, 1, 1}, 1);
             t.info_.set("veclen", 1);
             t.info_.set("data_type", 1);
             t.set<double>("min_val", {-100});
             t.set<double>("max_val", {300});
         },
         [](OMobj_id f) { EXPECT_EQ(node_values(f, 0), (std::vector<float>{0, 0, 100, 200, 255})); }},
        {"node data of type 0 keeps no values",
         [](FePlaceholder& t) {
             t.grid(0, 1, 1, {5, 1, 1}, 1);
             t.info_.set("veclen", 1);
             t.info_.set("data_type", 0);
         },
         [](OMobj_id f) {
             int n = 0;
             FLDget_node_data_ncomp(f, &n);
             // The component is still counted although it holds no values.
             EXPECT_EQ(n, 1);
             EXPECT_TRUE(node_values(f, 0).empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from fresh objects, so that ranges, labels or dimensions set by one
        // case can't carry over into the next.
        TearDown();
        SetUp();
        c.describe(*this);
        const OMobj_id f = build("field");
        c.check(f);
    }
}

TEST_F(FePlaceholder, UnstructuredDataGetsALatticeOfEachCellType) {
    struct Case {
        std::vector<std::string> cell_type;
        const char* set_type;
        std::vector<int64_t> first_cells;
    } const cases[] = {
        {{}, "Tri", {0, 3, 7, 0, 7, 4, 4, 7, 11}},
        {{"quad2"}, "Quad", {1, 5, 6, 2, 5, 9, 10, 6, 9, 13, 14, 10}},
        {{"hexx"}, "Point", {0, 1, 2}},  // a name no kind begins with
        {{""}, "Point", {0, 1, 2}},
        {{"pr"}, "Prism", {0, 1, 4, 2, 3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_type);
        TearDown();
        SetUp();
        // The first case leaves the parameter untouched rather than setting an empty list.
        if (!c.cell_type.empty()) info_.set_strings("cell_type", c.cell_type);
        const OMobj_id f = build("ucd");
        int64_t nnodes = 0;
        FLDget_nnodes(f, &nnodes);
        EXPECT_EQ(nnodes, 16);
        const OMobj_id set = set_of(f, 0);
        char name[32] = "";
        FLDget_cell_set_name(set, name, sizeof name);
        EXPECT_STREQ(name, c.set_type);
        const auto conn = connect_of(set);
        ASSERT_GE(conn.size(), c.first_cells.size());
        EXPECT_EQ(std::vector<int64_t>(conn.begin(), conn.begin() + static_cast<std::ptrdiff_t>(c.first_cells.size())),
                  c.first_cells);
    }
}

TEST_F(FePlaceholder, UnstructuredComponentsRunOverTheNodesAndCells) {
    // The first entry is the number of components and the rest are their lengths: here one
    // component of 3 values.
    set<int>("node_veclen", {1, 3});
    set<int>("cell_veclen", {1, 2});
    set<double>("cell_min_val", {0});
    set<double>("cell_max_val", {10});
    info_.set_strings("cell_type", {"tri", "line"});
    const OMobj_id f = build("ucd");
    int veclen = 0;
    FLDget_node_data_veclen(f, 0, &veclen);
    EXPECT_EQ(veclen, 3);
    const auto v = node_values(f, 0);
    // 16 nodes with 3 values each.
    ASSERT_EQ(v.size(), 48u);
    EXPECT_EQ(v[0], -100);  // no ranges given: -100 to 100
    EXPECT_EQ(v[47], 100);
    int nsets = 0;
    FLDget_ncell_sets(f, &nsets);
    EXPECT_EQ(nsets, 2);
    float* c = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_cell_data_n(set_of(f, 1), 0, &c, &n, OM_GET_ARRAY_RD), 1);
    // The ramp runs over the cells of this set, 0, 5 and 10, and both values of a cell are equal.
    EXPECT_EQ(floats(c, n), (std::vector<float>{0, 0, 5, 5, 10, 10}));  // three lines, 2 values each
}

TEST_F(FePlaceholder, ACountBeyondItsLengthsIsCutToThem) {
    // Five node components announced, the length of one given.
    set<int>("node_veclen", {5, 2});
    const OMobj_id f = build("ucd");
    int ncomp = 0;
    FLDget_node_data_ncomp(f, &ncomp);
    // Two entries leave one length after the count, so one component is made.
    EXPECT_EQ(ncomp, 1);
}

TEST_F(FePlaceholder, TrianglesMakeABoxAndTheTwoFieldsAlternate) {
    const OMobj_id first = build("triangle");
    EXPECT_EQ(std::string(OMret_obj_name(first)), "out_1");
    const auto conn = connect_of(set_of(first, 0));
    // Two triangles on each of the six box faces make 12, with 3 nodes each; the 24 coordinates
    // are the 8 corners.
    ASSERT_EQ(conn.size(), 36u);
    EXPECT_EQ(std::vector<int64_t>(conn.end() - 3, conn.end()), (std::vector<int64_t>{4, 5, 7}));
    EXPECT_EQ(coord_of(first).size(), 24u);

    // Calling the update directly rebuilds without changing a parameter. The new field takes the
    // other name and the former one is removed, so first must not be used from here on.
    EXPECT_EQ(FEKTDummyDataUpdate(dummy_.id(), 0, 0), 1);
    const OMobj_id second = dummy_.object("out");
    EXPECT_EQ(std::string(OMret_obj_name(second)), "out_2");
    EXPECT_TRUE(OMis_null_obj(dummy_.find("out_1")));
    // A third build returns to out_1, which shows that the names alternate instead of counting up.
    EXPECT_EQ(FEKTDummyDataUpdate(dummy_.id(), 0, 0), 1);
    EXPECT_TRUE(OMis_null_obj(dummy_.find("out_2")));
    EXPECT_FALSE(OMis_null_obj(dummy_.find("out_1")));
}

}  // namespace
