// The label-list modules, the cell-set selection and the field match through their object
// definitions: string arrays of component and set names, sets chosen by reference, and a field
// routed to the first link whose type takes it.
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Runs each module on a strip of quadrilaterals by parsing an object whose input refers to a
// field, then reads the module's output arrays, references or index. Most tests keep that one
// object and point its input at another field, or change a parameter, so they also check that
// results of the previous input do not stay behind. The fixture adds the further definitions these
// modules need and two readers that turn object arrays into vectors. Fields must be created before
// the parsed text that names them.
class LabelsSelect : public ModulesTest {
  protected:
    // The base set-up comes first because it resets the object manager; definitions loaded before
    // it would be lost.
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_arith.v"}));
    }
    // The entries of a string array; nullopt-like -1 size when it has no value.
    std::vector<std::string> strings_of(const char* path) {
        std::vector<std::string> out;
        int n = 0;
        // An array without a value and one of size zero both give an empty vector. A test that
        // must tell them apart asks OMvalid_obj as well.
        if (OMget_array_size(obj(path), &n) != 1) return out;
        for (int i = 0; i < n; ++i) {
            char* s = nullptr;
            // The string is copied into the vector before it is freed. An entry that cannot be
            // read is skipped, so the entries after it move up by one.
            if (OMget_str_array_val(obj(path), i, &s, 0) == 1 && s) out.emplace_back(s);
            std::free(s);
        }
        return out;
    }
    std::vector<double> doubles_of(const char* path) {
        std::vector<double> out;
        // Passed in as the wanted type, so that p can be read as doubles even when the array
        // stores floats.
        int type = DTYPE_DOUBLE;
        double* p = nullptr;
        int n = 0;
        if (OMget_array_sz(obj(path), &type, &p, &n, OM_GET_ARRAY_RD) == 1 && p)
            out.assign(p, p + n);
        // The array may be released only now that its values are copied.
        ARRfree(p);
        return out;
    }
};

// With n[1] left at 2 this is 4 x 2 points, so 8 nodes and 3 quadrilaterals in a row. A split of 1
// puts cell 0 in the first set and cells 1 and 2 in the second.
Grid labels_grid(int64_t split = -1) {
    Grid g;
    g.n[0] = 4;
    g.n[2] = 1;
    g.split = split;
    return g;
}

// The value is the x position, so it runs from 0 to 3 along the strip.
NodeComp labels_comp(const char* label) {
    return {label, 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
}

TEST_F(LabelsSelect, NodeDataLabels) {
    const OMobj_id f = grid_field("f", labels_grid(), {labels_comp("pressure"), labels_comp("")});
    ASSERT_EQ(FLDset_node_data_label(f, 1, ""), 1);
    grid_field("bare", labels_grid(), {});
    ASSERT_TRUE(parse("Keltrova.DVnode_data_labels l { &in => <-.f; };"));
    EXPECT_EQ(strings_of("l.labels"), (std::vector<std::string>{"pressure", "NO NAME"}));
    // The same object gets a field without components, so the two labels found before must
    // disappear.
    ASSERT_TRUE(parse("l.in => <-.bare;"));
    EXPECT_TRUE(strings_of("l.labels").empty());
    int valid = OMvalid_obj(obj("l.labels"), OMnull_obj, 0);
    EXPECT_EQ(valid, 0) << "no components: the list has no value";
}

TEST_F(LabelsSelect, CellDataLabelsAndRanges) {
    // Two sets (cell 0; cells 1 and 2), each with stress and strain.
    const CellComp stress{"stress", DTYPE_FLOAT, [](int64_t c) { return 10.0 * c; }};
    const CellComp strain{"strain", DTYPE_DOUBLE, [](int64_t c) { return -1.0 * c; }};
    const CellComp unnamed{"", DTYPE_FLOAT, [](int64_t) { return 0.0; }};
    grid_field("f", labels_grid(1), {labels_comp("x")}, {stress, strain});
    ASSERT_TRUE(parse("Keltrova.DVcell_data_labels l { &in => <-.f; };"));
    EXPECT_EQ(strings_of("l.labels"), (std::vector<std::string>{"stress", "strain"}));
    // Over cells 0, 1 and 2 stress is 0, 10, 20 and strain is 0, -1, -2. The first set holds only
    // zeros, so -2 and 20 appear only if the ranges span both sets.
    EXPECT_EQ(doubles_of("l.min_data"), (std::vector<double>{0, -2}));
    EXPECT_EQ(doubles_of("l.max_data"), (std::vector<double>{20, 0}));

    grid_field("g", labels_grid(), {labels_comp("x")}, {unnamed});
    ASSERT_TRUE(parse("l.in => <-.g;"));
    EXPECT_EQ(strings_of("l.labels"), (std::vector<std::string>{"Data 0"}));

    // No cell data at all: no labels and no ranges, and nothing to report.
    grid_field("plain", labels_grid(), {labels_comp("x")});
    {
        // The inner block ends this capture before the one for the label limit is opened.
        kt_test::Capture quiet;
        ASSERT_TRUE(parse("l.in => <-.plain;"));
        EXPECT_EQ(reported(quiet), "");
    }
    EXPECT_TRUE(strings_of("l.labels").empty());
    EXPECT_TRUE(doubles_of("l.min_data").empty());

    // 257 distinct labels are more than the list holds.
    std::vector<CellComp> many;
    for (int c = 0; c < 257; ++c)
        many.push_back({"c" + std::to_string(c), DTYPE_FLOAT, [](int64_t) { return 1.0; }});
    grid_field("h", labels_grid(), {labels_comp("x")}, many);
    kt_test::Capture cap;
    ASSERT_TRUE(parse("l.in => <-.h;"));
    EXPECT_EQ(reported(cap), "data_labels: number of data components exceeds the limit of 256\n");
}

TEST_F(LabelsSelect, CellSetLabels) {
    const OMobj_id f = grid_field("f", labels_grid(1), {labels_comp("x")});
    ASSERT_EQ(FLDset_cell_set_user_name(cell_set(f, 1), "wall"), 1);
    ASSERT_TRUE(parse("Keltrova.DVcell_labels l { &in => <-.f; };"));
    // A label is the set's index, its cell type and its user name, with a space between them. Set
    // 0 was given no user name, so its label ends in the space.
    EXPECT_EQ(strings_of("l.labels"), (std::vector<std::string>{"0 Quad ", "1 Quad wall"}));
    grid_field("none", Grid{{2, 1, 1}, 1, {0, 0, 0}, -1}, {labels_comp("x")});
    // A grid one point wide in y has no cells, yet grid_field still adds one set with zero cells.
    // The count must be cleared to get a field without sets.
    ASSERT_TRUE(parse("none.ncell_sets = 0; l.in => <-.none;"));
    EXPECT_TRUE(strings_of("l.labels").empty());
}

TEST_F(LabelsSelect, SelectedCellSetsInTheInputsOrder) {
    Grid g;
    g.n[0] = 4;
    g.n[2] = 1;
    const OMobj_id f = grid_field("f", g, {labels_comp("x")});
    // Three sets: add two more of the same cells.
    for (int s = 1; s < 3; ++s) {
        ASSERT_EQ(FLDadd_cell_set(f, "Quad"), 1);
        std::vector<int64_t> connect = connect_of(cell_set(f, 0));
        ASSERT_EQ(FLDset_ncells(cell_set(f, s), 3), 1);
        ASSERT_EQ(FLDset_node_connect(cell_set(f, s), connect.data(),
                                      static_cast<int64_t>(connect.size()), 0),
                  1);
    }
    // The order and repeats of the request do not matter: {2, 0} gives sets 0 and 2, and {1, 1, 7}
    // gives set 1 once, as 7 lies beyond the three sets.
    struct Case {
        const char* sets;
        std::vector<int> want;
    } cases[] = {
        {"{2, 0}", {0, 2}},
        {"{1, 1, 7}", {1}},
        {"{}", {}},
    };
    ASSERT_TRUE(parse("Keltrova.DVselect_cells sel { &in => <-.f; };"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets);
        ASSERT_TRUE(parse(std::string("sel.sets = ") + c.sets + ";"));
        std::vector<OMobj_id> refs, want;
        OMget_array_refs(obj("sel.out_cells.cell_set"), &refs);
        // The references are compared with the input's own set objects, so a copy of a set would
        // not match.
        for (int s : c.want) want.push_back(cell_set(f, s));
        EXPECT_EQ(refs, want);
    }
    // The last case left the selection empty, so two sets are chosen again before the count is
    // read and the input is emptied.
    ASSERT_TRUE(parse("sel.sets = {0, 2};"));
    int n = 0;
    ASSERT_EQ(FLDget_ncell_sets(obj("sel.out_cells"), &n), 1);
    EXPECT_EQ(n, 2);
    // An input without cell sets leaves the list empty.
    ASSERT_TRUE(parse("f.ncell_sets = 0;"));
    std::vector<OMobj_id> refs;
    OMget_array_refs(obj("sel.out_cells.cell_set"), &refs);
    EXPECT_TRUE(refs.empty());
}

TEST_F(LabelsSelect, FieldMatchTakesTheFirstLinkThatAccepts) {
    grid_field("irr", labels_grid(), {labels_comp("x")});
    uniform_field("uni", labels_grid(), {labels_comp("x")});
    ASSERT_TRUE(parse("Keltrova.DVfld_match m { &in => <-.irr; };"));
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_obj_ref(obj("m.links.irregular"), &target, 0), 1);
    EXPECT_EQ(target, obj("irr"));
    for (const char* link : {"m.links.unif", "m.links.rect", "m.links.struct"}) {
        // Cleared on each pass so that a reference read earlier cannot pass for this link's.
        target = OMnull_obj;
        OMget_obj_ref(obj(link), &target, 0);
        EXPECT_TRUE(OMis_null_obj(target)) << link;
    }
    int index = -1;
    ASSERT_EQ(OMget_int_val(obj("m.index"), &index), 1);
    // Counted from 0 in the order uniform, rectilinear, structured, irregular, so the irregular
    // link is 3 and the uniform one 0.
    EXPECT_EQ(index, 3);

    // A uniform field: the first link takes it, the irregular one is cut (the structured and the
    // plain mesh links would also take it).
    ASSERT_TRUE(parse("m.in => <-.uni;"));
    ASSERT_EQ(OMget_obj_ref(obj("m.links.unif"), &target, 0), 1);
    EXPECT_EQ(target, obj("uni"));
    for (const char* link : {"m.links.rect", "m.links.struct", "m.links.irregular"}) {
        target = OMnull_obj;
        OMget_obj_ref(obj(link), &target, 0);
        EXPECT_TRUE(OMis_null_obj(target)) << link;
    }
    ASSERT_EQ(OMget_int_val(obj("m.index"), &index), 1);
    EXPECT_EQ(index, 0);
}

}  // namespace
