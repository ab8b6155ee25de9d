// Pick processing: a pick through the view's pick control, as the scene core's hit test records
// it on the picked object, turned into the module's references and indices; which picks the
// watched tree reports, and the translation through a pick-data node component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_object.h"
#include "tests/interact/interact_test_util.h"

namespace {

using interact_test::InteractTest;

class PickProcess : public InteractTest {
  protected:
    // Two objects on their own fields under a group "top" with a second group "other" beside
    // it; values 10, 11, ... at the nodes of "a" (a 4 x 3 mesh), a 1 x 1 unit square "b" far
    // to the right. "extra_a" adds to a's field.
    void make_scene(const std::string& extra_a = "") {
        ASSERT_TRUE(apply(
            "Field_Unif fa { ndim = 2; dims = {4, 3}; nspace = 2; points = {-1.5, -1, 1.5, 1};"
            " nnode_data = 1; node_data[0] { veclen = 1; values = {10, 11, 12, 13, 14, 15, 16,"
            " 17, 18, 19, 20, 21}; }; " + extra_a + " };\n"
            "Field_Unif fb { ndim = 2; dims = {2, 2}; nspace = 2; points = {1.6, -0.1, 1.8, 0.1}; };\n"
            "GDM.DefaultObject a { input => <-.fa; };\n"
            "GDM.DefaultObject b { input => <-.fb; };\n"
            "GDM.DefaultObject top { objects => {<-.a}; };\n"
            "GDM.DefaultObject other { objects => {<-.b}; };\n"
            "GDM.DefaultCamera camera { objects => {<-.top, <-.other}; };\n"
            "GDM.DefaultHandle handle { width = 200; height = 200; };\n"
            "GDM.DefaultPickCtrl pc;\n"
            "DefaultView view { handle => <-.handle; renderer = 6; cameras => {<-.camera};"
            " pick_ctrl => <-.pc; };\n"
            "GDM.PickProcess picks { obj_in => <-.top; };"));
        GDview* v = GDlocal<GDview>(obj("view"));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(GDview_render(v), 1);
    }
    // A pick at the pixel, then the module's update.
    void pick_at(int x, int y) {
        ASSERT_TRUE(apply("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; };"));
        ASSERT_EQ(GDview_pick(obj("view"), 0, 0), 1);
        ASSERT_EQ(GDpick_process_update(obj("picks"), 0, 0), 1);
    }
    // The first pick the scene core recorded on the object.
    static bool recorded(const char* name, GDpick_data* out) {
        auto* o = GDlocal<GDobject>(obj(name));
        if (!o || !o->pick_info || o->pick_info->npicked < 1) return false;
        *out = o->pick_info->picks[0];
        return true;
    }
    static OMobj_id ref(const char* name) {
        OMobj_id target = OMnull_obj;
        GDget_refer_db(obj("picks"), name, &target);
        return target;
    }
    static int64_t index(const char* name) {
        int64_t v = -1;
        OMget_name_long_val(obj("picks"), OMstr_to_name(name), &v);
        return v;
    }
};

TEST_F(PickProcess, TheOutputsAreTheHitTestOfTheSamePixel) {
    make_scene();
    // Pixels over a's cells, away from its edges and nodes.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{70, 90}, {120, 110}, {104, 96}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        pick_at(x, y);
        GDpick_data hit{};
        ASSERT_TRUE(recorded("a", &hit));
        EXPECT_EQ(ref("field_id"), hit.field);
        EXPECT_EQ(ref("field_id"), obj("fa"));
        EXPECT_EQ(ref("coord_id"), hit.coords);
        EXPECT_EQ(ref("cell_set_id"), hit.cell_set);
        EXPECT_EQ(index("vert_index"), hit.vert_index);
        EXPECT_EQ(index("conn_index"), hit.conn_index);
        EXPECT_EQ(index("cell_index"), hit.cell_index);
        // The value at the picked node, read through the reported node data.
        ASSERT_FALSE(OMis_null_obj(ref("node_data_array_id")));
        EXPECT_EQ(ref("node_data_array_id"), kt::om::Params(obj("fa")).find("node_data"));
        const kt::om::Params values(OMfind_str_subobj(obj("fa"), "node_data[0]", 0));
        const ArrBlock<const float> v = values.get_array<float>("values");
        ASSERT_TRUE(v);
        ASSERT_GE(hit.vert_index, 0);
        ASSERT_LT(hit.vert_index, v.size());
        EXPECT_EQ(v[hit.vert_index], 10 + hit.vert_index);
        // A mesh without cell data reports none.
        EXPECT_TRUE(OMis_null_obj(ref("cell_data_array_id")));
    }
}

TEST_F(PickProcess, APickOutsideTheWatchedTreeWritesNothing) {
    make_scene();
    pick_at(70, 90);
    const int64_t cell = index("cell_index");
    // b lies under "other", not under "top": a pixel over it (looked for across the view).
    GDpick_data hit{};
    bool found = false;
    for (int x = 199; x > 100 && !found; x -= 3)
        for (int y = 60; y < 140 && !found; y += 3) {
            pick_at(x, y);
            found = recorded("b", &hit);
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(ref("field_id"), obj("fa"));
    EXPECT_EQ(index("cell_index"), cell);
    // Watching the camera's other group reports it.
    ASSERT_TRUE(apply("picks { obj_in => <-.other; };"));
    ASSERT_EQ(GDpick_process_update(obj("picks"), 0, 0), 1);
    EXPECT_EQ(ref("field_id"), obj("fb"));
}

TEST_F(PickProcess, PickDataTranslatesTheVertexIntoTheSourceField) {
    // Node data with id 671 holds, per node, the node of the source field it came from.
    make_scene("nnode_data = 2; node_data[1] { veclen = 1; id = 671; values = {100, 101, 102,"
               " 103, 104, 105, 106, 107, 108, 109, 110, 111}; };");
    ASSERT_TRUE(apply("Field_Unif src { ndim = 1; dims = {200}; nspace = 1; points = {0, 1}; };\n"
                      "a.PickInfo { src_field => <-.<-.src; };\n"
                      "picks { use_pick_data = 1; };"));
    pick_at(70, 90);
    GDpick_data hit{};
    ASSERT_TRUE(recorded("a", &hit));
    EXPECT_EQ(ref("field_id"), obj("src"));
    EXPECT_EQ(index("vert_index"), 100 + hit.vert_index);
    EXPECT_TRUE(OMis_null_obj(ref("cell_set_id")));
    EXPECT_EQ(index("cell_index"), 0);
    for (const std::string& r : reports()) EXPECT_EQ(r.find("pick"), std::string::npos) << r;
}

}  // namespace
