// The expression modules through their object definitions: the expression each binds, the
// values the object manager computes from it, and the texts and inputs refused, which leave
// the output without a value rather than with the last one.
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Drives three math modules, for node data, coordinates and cell data, by parsing V text that
// creates a module, connects its inputs and sets its operation. A mark such as #1 in that
// operation becomes a path into the input, and the whole is bound to an output array inside
// cache(...). The tests check both ends: the bound text through text_of, and the computed numbers
// through readers such as values_at and node_values. Steps within a test build on each other,
// because the module keeps its parameters until a later parse changes them.
class ExprMath : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test parses a module
        // whose definitions did not load.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_arith.v"}));
    }
    // The module's V text, where its bindings show as "target => expression".
    std::string text_of(const char* name) {
        std::string text;
        OMwrite_obj_to_string(obj(name), 0, text);
        return text;
    }
    // Elements are converted one by one to double, stepping by the size of the type the call
    // reports, so integer and float arrays compare with the same literals. If no array is obtained
    // the result is an empty vector, which the tests read as "no values".
    std::vector<double> values_at(const char* path) {
        void* p = nullptr;
        int type = OM_TYPE_UNSET;
        int64_t n = 0;
        std::vector<double> out;
        if (OMget_array_sz_v(obj(path), &type, &p, &n, OM_GET_ARRAY_RD) == 1 && p)
            for (int64_t i = 0; i < n; ++i)
                out.push_back(
                    UTILtype_to_double(type, static_cast<char*>(p) + i * DTYPEtype_size_of(type)));
        ARRfree(p);
        return out;
    }
};

const NodeComp kExprX{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
const NodeComp kExprY{"y", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[1]; }};
// Same numbers as kExprX but stored as integers, which the division by zero case needs to reach
// integer arithmetic.
const NodeComp kExprIntX{"ix", 1, DTYPE_INT, [](const float* p, double* o) { o[0] = p[0]; }};

// Three nodes along x (0, 1, 2) and two across y: x = 0 1 2 0 1 2, y = 0 0 0 1 1 1.
Grid expr_grid() {
    // The y count is left at the Grid default of two, which gives the 3 x 2 x 1 layout.
    Grid g;
    g.n[0] = 3;
    g.n[2] = 1;
    return g;
}

TEST_F(ExprMath, NodeDataFollowTheExpressionAndTheInputs) {
    grid_field("f", expr_grid(), {kExprX});
    grid_field("h", expr_grid(), {kExprY});
    ASSERT_TRUE(
        parse("Keltrova.DVdata_math m { &in1 => <-.f; &in2 => <-.h; "
              "operation = \"#1*2+#2\"; };"));
    EXPECT_NE(text_of("m").find(
                  "values => cache(in1.node_data[0].values * 2 + in2.node_data[0].values);"),
              std::string::npos)
        << text_of("m");
    // With x from "f" and y from "h" this is x*2+y: 0, 2, 4 in the first row, where y is 0, and 1,
    // 3, 5 in the second.
    EXPECT_EQ(node_values(obj("m.out_nd"), 0), (std::vector<double>{0, 2, 4, 1, 3, 5}));
    // The drawable field: the first input's mesh with the result.
    EXPECT_EQ(nnodes_of(obj("m.out_fld")), 6);
    EXPECT_EQ(set_names(obj("m.out_fld")), std::vector<std::string>{"Quad"});
    EXPECT_EQ(node_values(obj("m.out_fld"), 0), (std::vector<double>{0, 2, 4, 1, 3, 5}));

    // A change of an input is computed again; a new text is bound anew.
    ASSERT_TRUE(parse("h.node_data[0].values = {10, 10, 10, 20, 20, 20};"));
    // Now x*2 plus the new values: 0+10, 2+10, 4+10, then the same with 20.
    EXPECT_EQ(node_values(obj("m.out_nd"), 0), (std::vector<double>{10, 12, 14, 20, 22, 24}));
    ASSERT_TRUE(parse("m.operation = \"max(#1, #2 - 15)\";"));
    // #2 - 15 is -5 in the first row, so x wins there (0, 1, 2), and 5 in the second, which beats
    // every x.
    EXPECT_EQ(node_values(obj("m.out_nd"), 0), (std::vector<double>{0, 1, 2, 5, 5, 5}));
    // The data type asked for, whatever the expression gives.
    ASSERT_TRUE(parse("m { operation = \"#1 / 4 + #2\"; data_type = 3; };"));
    int type = -1;
    ASSERT_EQ(FLDget_node_data_type(obj("m.out_nd"), 0, &type), 1);
    EXPECT_EQ(type, DTYPE_INT);
    // The sums are 10, 10.25, 10.5 and 20, 20.25, 20.5; stored as integers they lose the fraction.
    EXPECT_EQ(node_values(obj("m.out_nd"), 0), (std::vector<double>{10, 10, 10, 20, 20, 20}));
    // An empty text binds the empty expression: no values.
    ASSERT_TRUE(parse("m.operation = \"\";"));
    EXPECT_NE(text_of("m").find("values => cache();"), std::string::npos) << text_of("m");
    EXPECT_TRUE(node_values(obj("m.out_nd"), 0).empty());
}

TEST_F(ExprMath, DrawableFieldOnTheMeshOfAnyKind) {
    uniform_field("u", expr_grid(), {kExprX, kExprY});
    ASSERT_TRUE(parse("Keltrova.DVdata_math m { &in1 => <-.u; operation = \"#1 + 1\"; };"));
    // The id is taken once and used to the end of the test, so the later checks also show that the
    // same output object follows a new input and a new text.
    const OMobj_id out = obj("m.out_fld");
    int grid_type = -1;
    ASSERT_EQ(FLDget_grid_type(out, &grid_type), 1);
    EXPECT_EQ(grid_type, FLD_GRID_UNIF);
    EXPECT_EQ(coords_of(out), coords_of(obj("u")));
    ASSERT_EQ(ncomp_of(out), 1) << "the result only, not the input's components";
    // "u" carries both x and y, and #1 reads its component 0, so the result is x + 1.
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(ncomp_of(obj("u")), 2) << "the input is not written through";
    EXPECT_EQ(node_values(obj("u"), 0), (std::vector<double>{0, 1, 2, 0, 1, 2}));

    // Through a group that stands for the field, as a reader's output does.
    ASSERT_TRUE(parse("group reader { group out; }; m.in1 => <-.reader.out;"));
    // Reference mode comes first, then the reference to "u"; until then "reader.out" is an empty
    // group with no field behind the connection.
    ASSERT_EQ(OMset_obj_ref_mode(obj("reader.out"), 1), 1);
    ASSERT_EQ(OMset_obj_ref(obj("reader.out"), obj("u"), 0), 1);
    ASSERT_TRUE(parse("m.operation = \"#1 * 10\";"));
    // Reset so that the type read earlier cannot satisfy the check below.
    grid_type = -1;
    ASSERT_EQ(FLDget_grid_type(out, &grid_type), 1);
    EXPECT_EQ(grid_type, FLD_GRID_UNIF);
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{0, 10, 20, 0, 10, 20}));
}

TEST_F(ExprMath, RefusedTextsAndInputsLeaveNoValues) {
    grid_field("f", expr_grid(), {kExprX});
    grid_field("fi", expr_grid(), {kExprIntX});
    grid_field("bare", expr_grid(), {});
    // This module serves the whole table; each case starts from the values restored at the top of
    // the loop.
    ASSERT_TRUE(parse("Keltrova.DVdata_math m { &in1 => <-.f; operation = \"#1\"; };"));
    // Two of the long texts fail for different reasons. 1100 digits are too many by themselves,
    // while 1000 digits and "+#1" are only 1003 characters as typed, but #1 grows to the 23
    // characters of "in1.node_data[0].values", which with "cache(", ")" and the terminator makes
    // 1032, past the 1024 available.
    struct Case {
        const char* what;
        std::string setup;
        const char* message;  // a part of the one report
    } cases[] = {
        {"port 5", "m.operation = \"#5 + 1\";", "data_math: Bad port index must be [1-4]"},
        {"port 0", "m.operation = \"#0\";", "data_math: Bad port index must be [1-4]"},
        {"no digit", "m.operation = \"#a\";", "data_math: Bad port index must be [1-4]"},
        {"mark at the end", "m.operation = \"1 + #\";", "data_math: Bad port index must be [1-4]"},
        {"too long", "m.operation = \"" + std::string(1100, '1') + "\";",
         "data_math: Expression is too long"},
        {"references past the room", "m.operation = \"" + std::string(1000, '1') + "+#1\";",
         "data_math: Expression is too long"},
        {"input without node data", "m { &in2 => <-.bare; operation = \"#1 + #2\"; };",
         "data_math: input 2 has no node data"},
        {"not the language", "m.operation = \"#1 +* 2\";",
         "OMparse: expression for Root.Applications.m.out_nd.node_data[0].values:1: "},
        {"integer division by zero", "m { &in1 => <-.fi; operation = \"#1 / 0\"; };",
         "OMeval: division by zero in the connection of "
         "Root.Applications.m.out_nd.node_data[0].values"},
        {"no data type", "m.data_type = 9;", "OMset_data_type: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes whatever the case before changed: the first input, the second connection, the
        // text and the data type.
        ASSERT_TRUE(parse("m { &in1 => <-.f; in2 =>; operation = \"#1 * 3\"; data_type = 4; };"));
        // Values must exist before the bad setup, or finding none afterwards would prove nothing.
        ASSERT_EQ(node_values(obj("m.out_nd"), 0), (std::vector<double>{0, 3, 6, 0, 3, 6}));
        kt_test::Capture cap;
        parse(c.setup);
        // The values are read before the report is taken, so a message raised while the expression
        // is evaluated is captured too.
        EXPECT_TRUE(node_values(obj("m.out_nd"), 0).empty()) << "no value of the last text";
        const std::string said = reported(cap);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    // A text that fills the 1024 characters with "cache(", ")" and the terminator is taken.
    ASSERT_TRUE(parse("m.data_type = 4;"));
    kt_test::Capture cap;
    // #1*0 expands to 25 characters; with 991 spaces that is 1016, and the 8 for "cache(", ")" and
    // the terminator make exactly 1024.
    ASSERT_TRUE(parse("m.operation = \"#1*0" + std::string(991, ' ') + "\";"));
    EXPECT_EQ(node_values(obj("m.out_nd"), 0), (std::vector<double>(6, 0))) << reported(cap);
    // One more space makes 1025, the first length refused.
    ASSERT_TRUE(parse("m.operation = \"#1*0" + std::string(992, ' ') + "\";"));
    // The capture has been open since before the accepted text, so an exact match also shows that
    // the accepted one reported nothing.
    EXPECT_EQ(reported(cap), "data_math: Expression is too long\n");
}

TEST_F(ExprMath, CoordinatesPerAxis) {
    grid_field("f", expr_grid(), {kExprX});
    // The same six nodes standing in x and z: x = 0 1 2 0 1 2, z = 0 0 0 1 1 1.
    Grid g;
    g.n[0] = 3;
    g.n[1] = 1;
    g.n[2] = 2;
    grid_field("v", g, {kExprX});
    kt_test::Capture cap;
    // "nspace" 2: only x and y are built, the (wrong) text for z is not read.
    ASSERT_TRUE(
        parse("Keltrova.DVcoord_math cm { &in1 => <-.f; &in2 => <-.v; nspace = 2; "
              "operation_x = \"#1X + #2z\"; operation_y = \"#1y * 2\"; "
              "operation_z = \"#1q\"; };"));
    EXPECT_EQ(reported(cap), "");
    EXPECT_NE(text_of("cm").find("x_coord => cache(in1.coordinates.values[][0] + "
                                 "in2.coordinates.values[][2]);"),
              std::string::npos)
        << text_of("cm");
    // x of "f" plus z of "v", node by node: 0+0, 1+0, 2+0, then 0+1, 1+1, 2+1. The axis letter is
    // taken in either case.
    EXPECT_EQ(values_at("cm.x_coord"), (std::vector<double>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(values_at("cm.y_coord"), (std::vector<double>{0, 0, 0, 2, 2, 2}));
    EXPECT_TRUE(values_at("cm.z_coord").empty());

    struct Case {
        const char* what;
        const char* setup;
        const char* message;
    } cases[] = {
        {"no axis letter", "cm.nspace = 3;", "coord_math: Bad coordinate,  must be x, y or z"},
        {"no port", "cm.operation_z = \"#x\";", "coord_math: Bad port index must be [1-4]"},
        {"an axis the input lacks", "cm.operation_z = \"#1z\";",
         "coord_math: input 1 has no z coordinate"},
    };
    // The cases run in order and are not reset: the first raises nspace to 3, and without that the
    // z texts of the next two would not be read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture refused;
        parse(c.setup);
        // An exact match, so the x and y texts, bound again or not, add no message of their own.
        EXPECT_EQ(reported(refused), std::string(c.message) + "\n");
        EXPECT_TRUE(values_at("cm.z_coord").empty());
        // The axes bound before stay.
        EXPECT_EQ(values_at("cm.y_coord"), (std::vector<double>{0, 0, 0, 2, 2, 2}));
    }
    // A good text recovers the axis after three refusals: z of "v" is 0 or 1, plus 1.
    ASSERT_TRUE(parse("cm.operation_z = \"#2Z + 1\";"));
    EXPECT_EQ(values_at("cm.z_coord"), (std::vector<double>{1, 1, 1, 2, 2, 2}));
}

TEST_F(ExprMath, CellDataPerCellSet) {
    Grid g;
    g.n[0] = 5;
    g.n[2] = 1;
    g.split = 1;  // two sets: cell 0, cells 1..3
    // The function gets the cell's number in the whole mesh, not in its set, so the second set
    // holds 1, 2, 3.
    const CellComp index{"index", DTYPE_FLOAT, [](int64_t c) { return static_cast<double>(c); }};
    const CellComp ten{"ten", DTYPE_FLOAT, [](int64_t) { return 10.0; }};
    grid_field("f", g, {kExprX}, {index});
    grid_field("h", g, {kExprX}, {ten});
    ASSERT_TRUE(
        parse("Keltrova.DVcell_data_math m { &in1 => <-.f; &in2 => <-.h; "
              "operation = \"#1 * #2 + 1\"; };"));
    const OMobj_id out = obj("m.out_cd");
    ASSERT_EQ(set_names(out).size(), 2u);
    EXPECT_EQ(cell_values(cell_set(out, 0), 0), (std::vector<double>{1}));
    // index * 10 + 1 for cells 1, 2 and 3.
    EXPECT_EQ(cell_values(cell_set(out, 1), 0), (std::vector<double>{11, 21, 31}));
    // The output refers to the module's sets in array order.
    for (int s = 0; s < 2; ++s) {
        OMobj_id ref = OMnull_obj;
        ASSERT_EQ(OMget_array_ref(obj("m.out_cd.cell_set"), s, &ref), 1);
        EXPECT_EQ(ref, obj(("m.out_sets[" + std::to_string(s) + "].out_set").c_str()));
    }
    EXPECT_NE(text_of("m").find("values => cache(in1.cell_set[1].cell_data[0].values * "
                                "in2.cell_set[1].cell_data[0].values + 1);"),
              std::string::npos)
        << text_of("m");

    // A set without cell data is named; no set keeps the last values.
    kt_test::Capture cap;
    // The capture is opened before this change, because removing the data may already make the
    // module run and report; the check below therefore searches the report instead of matching it
    // whole.
    ASSERT_TRUE(parse("h.cell_set[1].ncell_data = 0;"));
    ASSERT_TRUE(parse("m.operation = \"#2\";"));
    EXPECT_NE(reported(cap).find("cell_data_math: input 2 has no cell data in cell set 1\n"),
              std::string::npos);
    // 10 is the value of "ten" under the new text, where the old text gave 1, so the intact set
    // was computed again.
    EXPECT_EQ(cell_values(cell_set(out, 0), 0), (std::vector<double>{10}));
    EXPECT_TRUE(cell_values(cell_set(out, 1), 0).empty());
    kt_test::Capture bad;
    ASSERT_TRUE(parse("m.operation = \"#9\";"));
    // One message although the mesh has two sets: a bad port is reported once, and set 0, which
    // still has usable data, is emptied too.
    EXPECT_EQ(reported(bad), "cell_data_math: Bad port index must be [1-4]\n");
    EXPECT_TRUE(cell_values(cell_set(out, 0), 0).empty());
}

}  // namespace
