// The object selector: the lines it lists for a view's objects, and which object is current
// after a pick in the view or a line chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/om/params.h"
#include "src/gd/interact/gd_interact.h"
#include "tests/interact/interact_test_util.h"

namespace {

using interact_test::InteractTest;

class ObjectSelector : public InteractTest {
  protected:
    void SetUp() override {
        InteractTest::SetUp();
        ASSERT_TRUE(apply("GDM.DefaultObject leaf { name = \"leaf\"; };\n"
                          "GDM.DefaultObject mid { name = \"mid\"; objects => {<-.leaf}; };\n"
                          "GDM.DefaultObject top { name = \"top\"; objects => {<-.mid}; };\n"
                          "GDM.DefaultObject unnamed;\n"
                          "GDM.DefaultCamera camera { objects => {<-.top, <-.unnamed}; };\n"
                          "GDM.DefaultHandle handle { width = 100; height = 100; };\n"
                          "DefaultView view { handle => <-.handle; renderer = 6;"
                          " cameras => {<-.camera}; };\n"
                          "GDM.ObjectSelector sel { view => <-.view; };"));
    }
    static std::vector<std::string> lines() {
        const kt::om::Params p(obj("sel"));
        std::vector<std::string> out;
        const int n = p.get("sdims", 0);
        for (int i = 0; i < n; ++i) out.push_back(p.get_string("strings", i).value_or("?"));
        return out;
    }
    static OMobj_id current() {
        OMobj_id o = OMnull_obj;
        GDget_refer_db(obj("sel"), "cur_obj", &o);
        return o;
    }
};

TEST_F(ObjectSelector, ListsTheTreeIndentedAndFollowsPicksAndChoices) {
    ASSERT_EQ(GDobj_sel_update(obj("sel"), 0, 0), 1);
    // Depth first under the camera, three spaces a level; an object without a name by its path.
    EXPECT_EQ(lines(), (std::vector<std::string>{"top", "   mid", "      leaf", "unnamed"}));
    // A pick in the view makes the picked object current.
    ASSERT_TRUE(apply("view { picked_obj => <-.mid; };"));
    ASSERT_EQ(GDobj_sel_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(current(), obj("mid"));
    EXPECT_EQ(kt::om::Params(obj("sel")).get("curobj_index", -1), 1);
    EXPECT_EQ(kt::om::Params(obj("sel")).get_string("curobj_name").value_or(""), "mid");
    // A line chosen makes its object current.
    ASSERT_TRUE(apply("sel { curobj_index = 2; };"));
    ASSERT_EQ(GDobj_sel_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(current(), obj("leaf"));
    // A line outside the list names no object: told on the console, the current one stays...
    testing::internal::CaptureStdout();
    ASSERT_TRUE(apply("sel { curobj_index = 9; };"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't find obj_id"), std::string::npos);
    EXPECT_EQ(current(), obj("leaf"));
    // ... until the next update, which makes the first line's object current.
    ASSERT_EQ(GDobj_sel_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(current(), obj("top"));
    EXPECT_EQ(kt::om::Params(obj("sel")).get("curobj_index", -1), 0);
}

}  // namespace
