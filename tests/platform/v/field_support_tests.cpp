// Object-manager behaviour the field types are built on: node and point counts computed from
// dimensions, arrays of groups that follow a count through deletions, and link type tests of
// classes made by combining others.
#include "tests/platform/v/parse_apply_util.h"
#include "tests/support/test_support.h"

namespace {

using parse_test::TreeTest;

using CountFunctions = TreeTest;

TEST_F(CountFunctions, ProductAndSumOfDimensions) {
    build(R"(
        long dims[] = {4, 5, 6};
        long n => prod_array(dims);
        long p => sum_array(dims);
        long one => prod_array(7);
        long big[2] = {4611686018427387904, 4};
        long sat => prod_array(big);
        long empty[];
        long none => prod_array(empty);
    )");
    EXPECT_EQ(ival("n"), 120);
    EXPECT_EQ(ival("p"), 15);
    EXPECT_EQ(ival("one"), 7);
    int64_t sat = 0;
    ASSERT_EQ(OMget_long_val(obj("sat"), &sat), 1);
    EXPECT_EQ(sat, INT64_MAX);
    EXPECT_EQ(ival("none"), std::nullopt);
    build("dims = {2, 2};");
    EXPECT_EQ(ival("n"), 4);
    EXPECT_EQ(ival("p"), 4);
}

using OpenTypes = TreeTest;

// A component's type is declared before its values arrive.
TEST_F(OpenTypes, AnOpenTypedValueKeepsTheTypeItWasGivenBeforeItHasValues) {
    build("prim p; prim q[];");
    for (const char* name : {"p", "q"}) {
        int type = -1;
        ASSERT_EQ(OMget_data_type(obj(name), &type), 1);
        EXPECT_EQ(type, OM_TYPE_UNSET) << name;
        ASSERT_EQ(OMset_data_type(obj(name), DTYPE_FLOAT), 1);
        ASSERT_EQ(OMget_data_type(obj(name), &type), 1);
        EXPECT_EQ(type, DTYPE_FLOAT) << name;
    }
}

// An expression module binds an open-typed output and then gives it the type its user asked for:
// what the expression computes arrives in that type; without a type it keeps the result's own.
TEST_F(OpenTypes, AConnectedOpenTypedValueTakesTheTypeItIsGiven) {
    build("float src[3] = {1.5, 2.5, -3.5}; prim out[];");
    ASSERT_EQ(OMparse_obj_ref(obj("out"), "src * 2"), 1);
    int type = -1;
    ASSERT_EQ(OMget_data_type(obj("out"), &type), 1);
    EXPECT_EQ(type, DTYPE_FLOAT) << "the result's own type";
    ASSERT_EQ(OMset_data_type(obj("out"), DTYPE_INT), 1);
    int want = OM_TYPE_UNSET, count = 0;
    int* v = nullptr;
    ASSERT_EQ(OMget_array_sz(obj("out"), &want, &v, &count, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(want, DTYPE_INT);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[2], -7);
    ARRfree(v);
    // Connected afresh, it is open again.
    ASSERT_EQ(OMparse_obj_ref(obj("out"), "src / 2"), 1);
    ASSERT_EQ(OMget_data_type(obj("out"), &type), 1);
    EXPECT_EQ(type, DTYPE_FLOAT);
}

// An expression that cannot be computed is told with the object whose value it is.
TEST_F(OpenTypes, AnExpressionErrorNamesItsConnection) {
    build("int a = 6; int z = 0; group g { int q => <-.a / <-.z; };");
    kt_test::Capture cap;
    int q = 0;
    EXPECT_LT(OMget_int_val(obj("g.q"), &q), 1);
    EXPECT_NE(cap.text().find("division by zero in the connection of Root.Applications.g.q"),
              std::string::npos)
        << cap.text();
}

using GroupArrayCount = TreeTest;

TEST_F(GroupArrayCount, DeletingAnElementLowersItsCount) {
    build(R"(
        group Item { int v; };
        group Holder { int n = 0; Item items[n]; };
    )", OMtempl_obj);
    build("Holder h { n = 3; items[0].v = 10; items[1].v = 11; items[2].v = 12; };");
    OMobj_id items = obj("h.items");
    OMobj_id second;
    ASSERT_EQ(OMget_array_val(items, 1, &second, 0), 1);
    ASSERT_EQ(OMdel_array_val(items, second), 1);
    EXPECT_EQ(ival("h.n"), 2);
    EXPECT_EQ(ival("h.items[1].v"), 12);
    // The array still follows its count afterwards.
    build("h.n = 4;");
    int size = 0;
    ASSERT_EQ(OMget_array_size(items, &size), 1);
    EXPECT_EQ(size, 4);
    build("h.n = 0;");
    ASSERT_EQ(OMget_array_size(items, &size), 1);
    EXPECT_EQ(size, 0);
}

using LinkClasses = TreeTest;

// Classes shaped like the field types: a base, a derived kind, and combinations of them.
TEST_F(LinkClasses, CombinationClassesAcceptObjectsOfAllTheirParts) {
    build(R"(
        group Mesh { int nnodes; };
        Mesh Mesh_Struct { int ndim; };
        Mesh_Struct Mesh_Unif { int npoints; };
        Mesh_Struct Mesh_Rect { int npoints; };
        group Node_Data { int nnode_data; };
        Mesh+Node_Data Field;
        Mesh_Unif+Node_Data Field_Unif;
        Mesh+Node_Data Extended { int extra; };
    )", OMtempl_obj);
    build(R"(
        Mesh m;
        Mesh_Unif+Node_Data u;
        Mesh_Rect+Node_Data r;
        Field f;
        Mesh_Unif bare;
    )");
    struct Case {
        const char* link_type;
        const char* target;
        int accepted;
    };
    const Case cases[] = {
        {"Field", "u", 1},        {"Field", "r", 1},       {"Field", "f", 1},
        {"Field", "m", 0},        {"Field", "bare", 0},    {"Field_Unif", "u", 1},
        {"Field_Unif", "r", 0},   {"Field_Unif", "f", 0},  {"Mesh_Struct", "u", 1},
        {"Mesh_Struct", "m", 0},  {"Mesh", "bare", 1},
        // A class with members of its own is no mere combination: only its own objects fit.
        {"Extended", "f", 0},
    };
    for (const Case& c : cases) {
        std::string link = std::string(c.link_type) + "_link_" + c.target;
        build(std::string(c.link_type) + " &" + link + ";");
        EXPECT_EQ(OMref_to_match_obj(obj(link.c_str()), obj(c.target), 0), c.accepted)
            << c.link_type << " <- " << c.target;
    }
}

}  // namespace
