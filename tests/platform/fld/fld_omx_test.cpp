// The field wrapper classes: members read the field through the object manager, element
// wrappers reach node and cell data, and class_cast answers the names each class stands for.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/arr.h"
#include "platform/fld/fld_omx.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/v_defs.h"

namespace {

// Wrapper objects are laid over fields parsed from text, and their reads, writes and casts are
// checked against that text. Setup builds an explicit four-node field and a uniform 3 by 2 one and
// keeps their ids; each test then constructs its own wrappers on those ids. The wrappers are
// locals of the test body, so they are gone before teardown resets the object manager beneath
// them.
class FieldWrappers : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        // The definitions have to be loaded before the text is parsed, since it creates objects
        // from the Field and Field_Unif templates.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
            Field f {
               nnodes = 4; nspace = 2;
               coordinates { values = {0,0, 1,0, 1,1, 0,1}; units = "mm"; };
               ncell_sets = 1;
               nnode_data = 2;
               node_data[0] { veclen = 1; values = {1.0, 2.0, 3.0, 4.0}; labels = "temp"; };
               node_data[1] { veclen = 2; values = {1,2, 3,4, 5,6, 7,8}; id = 670; };
            };
            Field_Unif u { ndim = 2; dims = {3, 2}; nspace = 2; points = {0,0, 2,1}; };
        )", 0), 1);
        field = OMfind_str_subobj(OMinst_obj, "f", 1);
        unif = OMfind_str_subobj(OMinst_obj, "u", 1);
    }
    void TearDown() override { OMtest_reset(); }
    OMobj_id field{};
    OMobj_id unif{};
};

TEST_F(FieldWrappers, MembersAndElementsReadTheField) {
    FLD_Field w(field, nullptr, OMX_TOP, nullptr, "Field");
    EXPECT_EQ(int64_t(w.nnodes), 4);
    EXPECT_EQ(int(w.nspace), 2);
    EXPECT_EQ(int(w.nnode_data), 2);
    EXPECT_TRUE(w.coordinates.units == "mm");
    int size = 0;
    int type = 0;
    auto* xy = static_cast<float*>(w.coordinates.values.ret_array_ptr(0, &size, &type));
    ASSERT_NE(xy, nullptr);
    // The size counts single numbers: 4 nodes times 2 coordinates is 8. Index 5 is then the y of
    // node 2, which is 1.
    EXPECT_EQ(size, 8);
    EXPECT_EQ(xy[5], 1.0f);
    // The array comes with a reference that the caller has to release.
    ARRfree(xy);

    FLD_Data_Array* second = w.node_data.at(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(int(second->veclen), 2);
    EXPECT_EQ(int(second->id), 670);
    // Eight numbers at two per node make 4 values; the text does not set this count itself.
    EXPECT_EQ(int64_t(second->nvals), 4);
    FLD_Data_Array* first = w.node_data.at(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->labels == "temp");

    // Cell sets are reached element by element; a new cell set appears as the count grows.
    EXPECT_EQ(int(w.ncell_sets), 1);
    FLD_Cell_Set* set = w.cell_set.at(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(int64_t(set->ncells), 0);
    // Writes go through to the object.
    w.nspace = 3;
    int nspace = 0;
    // The value is read by name from the object manager, not through the wrapper, so a write kept
    // only in the wrapper would fail here.
    ASSERT_EQ(OMget_name_int_val(field, OMstr_to_name("nspace"), &nspace), 1);
    EXPECT_EQ(nspace, 3);

    FLD_Mesh_Unif mu(unif, nullptr, OMX_TOP, nullptr, "Mesh_Unif");
    // The text gives only dims = {3, 2}; the node count follows as 3 * 2.
    EXPECT_EQ(int64_t(mu.nnodes), 6);
    EXPECT_EQ(int(mu.ndim), 2);
}

TEST_F(FieldWrappers, ClassCastAnswersTheNamesEachClassStandsFor) {
    FLD_Field f(field, nullptr, OMX_TOP, nullptr, "Field");
    FLD_Mesh_Unif mu(unif, nullptr, OMX_TOP, nullptr, "Mesh_Unif");
    // FLD_Field has both classes as bases, at different addresses. The cast to the base must come
    // before the conversion to void*, which would otherwise keep the address of the whole object.
    void* mesh_part = static_cast<FLD_Mesh*>(&f);
    void* data_part = static_cast<FLD_Node_Data*>(&f);
    ASSERT_NE(mesh_part, data_part);
    struct Case {
        OMXgroup* wrapper;
        const char* name;
        void* answer;
    };
    // The mesh names share one answer, the mesh base, while node data gets the other. The uniform
    // wrapper answers with its own address and refuses FLD_Mesh; unknown and null names give null.
    const Case cases[] = {
        {&f, "FLD_Field", static_cast<void*>(&f)},
        {&f, "FLD_Mesh", mesh_part},
        {&f, "FLD_Grid", mesh_part},
        {&f, "FLD_Cells", mesh_part},
        {&f, "FLD_Xform", mesh_part},
        {&f, "FLD_Node_Data", data_part},
        {&f, "FLD_Mesh_Unif", nullptr},
        {&f, "FLD_Cell_Set", nullptr},
        {&mu, "FLD_Mesh_Unif", static_cast<void*>(&mu)},
        {&mu, "FLD_Grid_Unif", static_cast<void*>(&mu)},
        {&mu, "FLD_Grid_Struct", static_cast<void*>(&mu)},
        {&mu, "FLD_Grid", static_cast<void*>(&mu)},
        {&mu, "FLD_Cells_Struct", static_cast<void*>(&mu)},
        {&mu, "FLD_Cells", static_cast<void*>(&mu)},
        {&mu, "FLD_Xform", static_cast<void*>(&mu)},
        {&mu, "FLD_Mesh", nullptr},
        {&mu, "FLD_Node_Data", nullptr},
        {&mu, nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.wrapper->class_cast(c.name), c.answer) << (c.name ? c.name : "(null)");
}

}  // namespace
