// The modules that route node data by reference: components of two inputs combined into one
// list, and reference copies whose components report another range.
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Both tests share this setup. The arithmetic module definitions load only after the base SetUp
// has run, and the helpers compare object ids as well as values, so a copied component would not
// pass for a reference.
class RefRouting : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_arith.v"}));
    }
    // Gives the ids an array refers to, in array order; an array without entries gives an empty
    // vector.
    std::vector<OMobj_id> refs_of(const char* path) {
        std::vector<OMobj_id> out;
        OMget_array_refs(obj(path), &out);
        return out;
    }
    // Builds a path such as "a.node_data[2]" and resolves it to the id that refs_of should return
    // for that component.
    OMobj_id comp_of(const char* field, int c) {
        return obj((std::string(field) + ".node_data[" + std::to_string(c) + "]").c_str());
    }
    // The range comes back as raw bytes in the component's own type, so the type is read first to
    // decode them; 8 bytes are enough for a double. A failed read gives {-1, -1}, so no test
    // should expect that pair as a real range.
    std::pair<double, double> range_of(OMobj_id f, int c) {
        char lo[8] = {}, hi[8] = {};
        int type = -1;
        FLDget_node_data_type(f, c, &type);
        if (FLDget_node_data_minmax(f, c, lo, hi) != 1) return {-1, -1};
        return {UTILtype_to_double(type, lo), UTILtype_to_double(type, hi)};
    }
};

Grid routing_grid() {
    Grid g;
    g.n[0] = 3;
    g.n[2] = 1;
    return g;
}

// The value at a node is offset plus its x, so each row of three nodes reads offset, offset + 1,
// offset + 2. Offsets at least 10 apart show which component a value came from. The lambda holds
// offset by value because it outlives this call.
NodeComp routing_comp(const char* label, double offset, int type = DTYPE_FLOAT) {
    return {label, 1, type, [offset](const float* p, double* o) { o[0] = offset + p[0]; }};
}

TEST_F(RefRouting, CombinedComponentsInListOrder) {
    grid_field("a", routing_grid(),
               {routing_comp("a0", 0), routing_comp("a1", 10), routing_comp("a2", 20)});
    grid_field("b", routing_grid(), {routing_comp("b0", 100), routing_comp("b1", 110)});
    ASSERT_TRUE(
        parse("Keltrova.DVcomb_comp c { &nd1 => <-.a; &nd2 => <-.b; "
              "comp1 = {0, 2}; comp2 = {1}; };"));
    EXPECT_EQ(refs_of("c.out.node_data"),
              (std::vector<OMobj_id>{comp_of("a", 0), comp_of("a", 2), comp_of("b", 1)}));
    EXPECT_EQ(ncomp_of(obj("c.out")), 3);
    // Entry 2 of the combined list is b's component 1, with offset 110 over two rows of x = 0, 1,
    // 2.
    EXPECT_EQ(node_values(obj("c.out"), 2), (std::vector<double>{110, 111, 112, 110, 111, 112}));
    EXPECT_EQ(set_names(obj("c.out_fld")), std::vector<std::string>{"Quad"});
    EXPECT_EQ(ncomp_of(obj("c.out_fld")), 3);
    EXPECT_EQ(node_values(obj("c.out_fld"), 1), (std::vector<double>{20, 21, 22, 20, 21, 22}));
    // The list follows the inputs: no values were copied.
    ASSERT_TRUE(parse("b.node_data[1].values = {1, 2, 3, 4, 5, 6};"));
    EXPECT_EQ(node_values(obj("c.out"), 2), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The same component twice is referred to twice; lists without entries give no components.
    ASSERT_TRUE(parse("c { comp1 = {1, 1}; comp2 = {}; };"));
    EXPECT_EQ(refs_of("c.out.node_data"),
              (std::vector<OMobj_id>{comp_of("a", 1), comp_of("a", 1)}));
    ASSERT_TRUE(parse("c.comp1 = {};"));
    EXPECT_TRUE(refs_of("c.out.node_data").empty());

    // Start from a list with two entries, so that the empty list below shows the failed update
    // cleared it.
    ASSERT_TRUE(parse("c { comp1 = {0}; comp2 = {0}; };"));
    ASSERT_EQ(refs_of("c.out.node_data").size(), 2u);
    kt_test::Capture cap;
    // b has components 0 and 1 only.
    ASSERT_TRUE(parse("c.comp2 = {2};"));
    EXPECT_EQ(reported(cap),
              "combine_comp: requested component does not exist, combine is not performed\n");
    // The valid entry from comp1 goes too: one bad index empties the whole list.
    EXPECT_TRUE(refs_of("c.out.node_data").empty());
}

TEST_F(RefRouting, RangesResetOrSet) {
    const OMobj_id f =
        grid_field("f", routing_grid(), {routing_comp("s", 3), routing_comp("n", 0, DTYPE_INT)});
    // A stored range wider than the values: 0 to 100 while they span 3 to 5.
    char lo[8] = {}, hi[8] = {};
    UTILdouble_to_type(lo, 0, DTYPE_FLOAT);
    UTILdouble_to_type(hi, 100, DTYPE_FLOAT);
    ASSERT_EQ(FLDset_node_data_minmax(f, 0, lo, hi, DTYPE_FLOAT), 1);
    ASSERT_TRUE(parse("Keltrova.DVreset_minmax r { &in => <-.f; comp = {0}; };"));
    const OMobj_id out = obj("r.out_nd");
    EXPECT_EQ(range_of(out, 0), (std::pair<double, double>{3, 5}));
    EXPECT_EQ(range_of(f, 0), (std::pair<double, double>{0, 100})) << "the input keeps its own";
    EXPECT_EQ(node_values(out, 0), node_values(f, 0));
    EXPECT_EQ(nnodes_of(out), 6);
    EXPECT_EQ(set_names(out), std::vector<std::string>{"Quad"}) << "a copy of the whole field";
    // No components listed: a plain reference copy.
    ASSERT_TRUE(parse("r.comp = {};"));
    EXPECT_EQ(range_of(out, 0), (std::pair<double, double>{0, 100}));
    kt_test::Capture cap;
    ASSERT_TRUE(parse("r.comp = {2};"));
    EXPECT_EQ(reported(cap), "reset_minmax: requested component does not exist\n");

    // Set: converted to the component's type.
    ASSERT_TRUE(
        parse("Keltrova.DVset_minmax s { &in => <-.f; comp = 1; min = -1.5; max = 2.5; };"));
    // Component 1 is an int, so the fractions are cut toward zero: -1.5 becomes -1 and 2.5 becomes
    // 2.
    EXPECT_EQ(range_of(obj("s.out_nd"), 1), (std::pair<double, double>{-1, 2}));
    ASSERT_TRUE(parse("s { comp = 0; max = 8; };"));
    // min is still -1.5 from the definition, and the float component keeps it exactly.
    EXPECT_EQ(range_of(obj("s.out_nd"), 0), (std::pair<double, double>{-1.5, 8}));
    // Without a maximum nothing changes.
    ASSERT_TRUE(parse("s { max = ; min = -7; };"));
    EXPECT_EQ(range_of(obj("s.out_nd"), 0), (std::pair<double, double>{-1.5, 8}));
}

}  // namespace
