// What a view's objects report while it is drawn again and again: a condition that persists is
// told at the first draw that meets it, per view, and told again once it went away and came back.
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "src/gd/gd_cache.h"
#include "src/gd/gd_camera.h"
#include "src/gd/gd_geom.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_render_ops.h"
#include "src/gd/gd_state.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// What the converter of the test's field reports at each conversion: nothing when empty.
std::vector<std::string>& conversion_complaints() {
    static std::vector<std::string> texts;
    return texts;
}

// A converter that draws nothing and reports what the test asks for, as a converter that meets a
// field it cannot draw does.
void convert_complaining(GDobject* o, GDstate*) {
    for (const std::string& t : conversion_complaints())
        ERRerror("GDtest_convert", 2, ERR_ERROR, "%s: %s", o ? o->name : "?", t.c_str());
}

class ViewReports : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        conversion_complaints().clear();
        static const OMnamed_func kFuncs[] = {
            {OMgeneric(&convert_complaining), "view_reports_test_convert"}};
        ASSERT_EQ(OMadd_named_funcs(kFuncs, 1), 1);
        ASSERT_TRUE(apply(R"(
group field { func render = "view_reports_test_convert"; };
GDM.DefaultObject thing { name = "thing"; input => <-.field; };
GDM.DefaultCamera cam { objects => {<-.thing}; };
)"));
        ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.cam};"));
        ASSERT_TRUE(view("w", GD_RENDERER_REC, "cameras => {<-.cam};"));
        reports();
    }
    void TearDown() override {
        conversion_complaints().clear();
        ViewTest::TearDown();
    }

    // One full redraw of the view (its objects converted again), and what it reported.
    std::vector<std::string> redraw(const char* view) {
        GDview* v = record(view);
        EXPECT_NE(v, nullptr);
        if (!v) return {};
        GDview_free_caches(v);
        GDview_update(v->id, 0, 0);
        return reports();
    }
};

TEST_F(ViewReports, APersistingConditionIsToldAtTheFirstDrawThatMeetsIt) {
    using Told = std::vector<std::string>;
    const std::string no_mesh = "GDtest_convert: thing: no mesh";
    const std::string bad_type = "GDtest_convert: thing: bad type";
    struct Step {
        const char* what;
        const char* view;
        std::vector<std::string> complaints;
        Told told;
    } steps[] = {
        {"first draw", "v", {"no mesh"}, {no_mesh}},
        {"drawn again", "v", {"no mesh"}, {}},
        {"and again", "v", {"no mesh"}, {}},
        {"a second view of the object", "w", {"no mesh"}, {no_mesh}},
        {"a new condition besides", "v", {"no mesh", "bad type"}, {bad_type}},
        {"the same twice in one draw", "v", {"bad type", "bad type"}, {}},
        {"mended", "v", {}, {}},
        {"broken again", "v", {"no mesh"}, {no_mesh}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        conversion_complaints() = s.complaints;
        EXPECT_EQ(redraw(s.view), s.told);
    }
}

// A view deleted and made again under the same name is a new view: it tells what it meets.
TEST_F(ViewReports, ANewViewStartsAfresh) {
    conversion_complaints() = {"no mesh"};
    ASSERT_EQ(redraw("v").size(), 1u);
    ASSERT_TRUE(apply("-v;"));
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.cam};"));
    std::vector<std::string> told = reports();
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    GDview_free_caches(v);
    GDview_update(v->id, 0, 0);
    for (const std::string& r : reports()) told.push_back(r);
    EXPECT_EQ(told, std::vector<std::string>{"GDtest_convert: thing: no mesh"});
}

}  // namespace
