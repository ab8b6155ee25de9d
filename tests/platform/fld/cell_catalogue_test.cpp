// The cell catalogue: it agrees with the cell-type classes of the object definitions in both
// directions, and its lookups of UCD names, codes and node orders behave as a reader needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/v_defs.h"

namespace {

class CellCatalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    }
    void TearDown() override { OMtest_reset(); }
};

int int_value(OMobj_id obj, const char* name) {
    int v = -1;
    return OMget_name_int_val(obj, OMstr_to_name(name), &v) == 1 ? v : -1;
}

// A set of every kind, added by its class name, says of itself what the catalogue says.
TEST_F(CellCatalogue, EveryKindsClassDescribesItAsTheCatalogueDoes) {
    OMobj_id field = FLDcreate(OMinst_obj, "Mesh", "f");
    ASSERT_FALSE(OMis_null_obj(field));
    for (const fld::CellKind& k : fld::kCellKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(FLDadd_cell_set(field, k.name), 1);
        int n = 0;
        ASSERT_EQ(FLDget_ncell_sets(field, &n), 1);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(field, n - 1, &set), 1);
        int v = -1;
        EXPECT_EQ(FLDget_cell_type(set, &v), 1);
        EXPECT_EQ(v, k.code);
        EXPECT_EQ(FLDget_cell_set_nnodes(set, &v), 1);
        EXPECT_EQ(v, k.nnodes);
        EXPECT_EQ(FLDget_cell_corner_nnodes(set, &v), 1);
        EXPECT_EQ(v, k.corner_nnodes);
        EXPECT_EQ(FLDget_cell_ndim(set, &v), 1);
        EXPECT_EQ(v, k.ndim);
        EXPECT_EQ(FLDget_cell_order(set, &v), 1);
        EXPECT_EQ(v, k.order);
        EXPECT_EQ(FLDget_poly_flag(set, &v), 1);
        EXPECT_EQ(v, k.poly == fld::CellPoly::none ? 0 : 1);
        const int poly_type = int_value(set, "poly_type");
        EXPECT_EQ(poly_type < 0 ? 0 : poly_type, fld::poly_type(k));
        char name[64] = {};
        EXPECT_EQ(FLDget_cell_set_name(set, name, sizeof name), 1);
        EXPECT_STREQ(name, k.name);
    }
}

// And no class of the definitions describes a kind the catalogue lacks.
TEST_F(CellCatalogue, EveryCellTypeClassIsACatalogueKind) {
    int n = 0;
    ASSERT_EQ(OMget_num_subobjs(OMtempl_obj, &n), 1);
    std::set<std::string> classes;
    for (int i = 0; i < n; ++i) {
        OMobj_id cls = OMnull_obj;
        if (OMget_array_subobj(OMtempl_obj, i, &cls, 0) != 1) continue;
        const int code = int_value(cls, "cell_type");
        if (code < 0) continue;
        const char* name = OMret_obj_name(cls);
        ASSERT_NE(name, nullptr);
        classes.insert(name);
        const fld::CellKind* k = fld::cell_by_name(name);
        ASSERT_NE(k, nullptr) << name;
        EXPECT_EQ(k->code, code) << name;
    }
    EXPECT_EQ(classes.size(), std::size(fld::kCellKinds));
}

TEST(CellCatalogueLookups, KindsByCodeAndNameAndMidEdgeNodes) {
    EXPECT_STREQ(fld::cell_by_code(FLD_CELL_PRISM2)->name, "Prism2");
    EXPECT_EQ(fld::cell_by_code(0), nullptr);
    EXPECT_EQ(fld::cell_by_code(FLD_CELL_HEX2 + 1), nullptr);
    EXPECT_EQ(fld::cell_by_name("Polytri")->code, FLD_CELL_POLYTRI);
    EXPECT_EQ(fld::cell_by_name("polytri"), nullptr);
    EXPECT_EQ(fld::cell_by_name(""), nullptr);
    // Mid-edge nodes either way round; corners without an edge between them have none.
    EXPECT_EQ(fld::edge_node(fld::CellShape::prism, 0, 3), 12);
    EXPECT_EQ(fld::edge_node(fld::CellShape::prism, 4, 1), 13);
    EXPECT_EQ(fld::edge_node(fld::CellShape::hex, 0, 2), -1);
}

// What a UCD file calls each kind, in the order of the file format's type codes: point, the
// first-order kinds, then the second-order ones (binary code 8 is nobody's).
TEST(CellCatalogueUcd, NamesAndCodesInTheFilesOrder) {
    const char* names[] = {"pt",    "line", "tri",   "quad", "tet",  "pyr",    "prism", "hex",
                           "line2", "tri2", "quad2", "tet2", "pyr2", "prism2", "hex2"};
    const int codes[] = {FLD_CELL_POINT, FLD_CELL_LINE,   FLD_CELL_TRI,   FLD_CELL_QUAD,
                         FLD_CELL_TET,   FLD_CELL_PYR,    FLD_CELL_PRISM, FLD_CELL_HEX,
                         FLD_CELL_LINE2, FLD_CELL_TRI2,   FLD_CELL_QUAD2, FLD_CELL_TET2,
                         FLD_CELL_PYR2,  FLD_CELL_PRISM2, FLD_CELL_HEX2};
    ASSERT_EQ(fld::UCD_CELL_KIND_COUNT, 15);
    for (int i = 0; i < fld::UCD_CELL_KIND_COUNT; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(fld::ucd_cell(i).ucd_name, names[i]);
        EXPECT_EQ(fld::ucd_cell(i).code, codes[i]);
        EXPECT_EQ(fld::ucd_cell_index(names[i], false), i);
        EXPECT_EQ(fld::ucd_cell_index_of_code(i < 8 ? i : i + 1), i);
    }
    for (int32_t code : {-1, 8, 16, 1000}) EXPECT_EQ(fld::ucd_cell_index_of_code(code), -1) << code;
}

TEST(CellCatalogueUcd, NameMatching) {
    struct Case {
        const char* token;
        bool prefix;
        int index;
    } cases[] = {
        {"tri", false, 2},  {"tri2", false, 9},  {"tr", false, -1},      {"tri22", false, -1},
        {"TRI", false, -1}, {"", false, -1},     {"", true, -1},         {"t", true, 2},
        {"te", true, 4},    {"tet2", true, 11},  {"p", true, 0},         {"pr", true, 6},
        {"py", true, 5},    {"hex2x", true, -1}, {"Polytri", false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fld::ucd_cell_index(c.token, c.prefix), c.index)
            << '"' << c.token << "\" prefix " << c.prefix;
}

// A UCD 15-node prism names its nodes 12 and 13 the other way round; nothing else moves.
TEST(CellCatalogueUcd, NodesComeIntoTheOrderHere) {
    std::vector<int64_t> prism(15);
    for (int i = 0; i < 15; ++i) prism[i] = 100 + i;
    fld::from_ucd_order(*fld::cell_by_code(FLD_CELL_PRISM2), prism.data());
    std::vector<int64_t> want(15);
    for (int i = 0; i < 15; ++i) want[i] = 100 + i;
    std::swap(want[12], want[13]);
    EXPECT_EQ(prism, want);

    for (const fld::CellKind& k : fld::kCellKinds) {
        if (k.ucd_code < 0 || k.code == FLD_CELL_PRISM2) continue;
        SCOPED_TRACE(k.name);
        std::vector<int32_t> nodes(static_cast<size_t>(k.nnodes));
        for (int i = 0; i < k.nnodes; ++i) nodes[i] = 7 * i;
        const std::vector<int32_t> before = nodes;
        fld::from_ucd_order(k, nodes.data());
        EXPECT_EQ(nodes, before);
    }
}

}  // namespace
