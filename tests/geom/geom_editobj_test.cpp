// Edit lists applied to graphics objects: names and keys, one graphics object per kind of
// geometry, names made unique, render modes, selection, backface, subdivision, visibility -1
// and edits without handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_object.h"
#include "src/geom/geom_edit.h"
#include "src/geom/geom_editobj.h"
#include "src/geom/geom_obj.h"
#include "tests/geom/geom_test_support.h"
#include "tests/support/v_defs.h"

using geom_test::heap;

namespace {

// Applies edit lists to an output object and checks the graphics objects that result. The fixture
// creates the instance "reader_out" and a key for it; tests fill the shared list, send it with
// that key, and read the outcome back from the key's name table and from the attributes of the
// created objects. Sending leaves the entries in the list, so a test that sends again empties it
// first, while the name table carries over between sends. Some tests call the single edit
// functions directly on a created object.
class GeomEditObjTest : public ::testing::Test {
  protected:
    // The order matters: the definitions must be loaded before the instance can be created, and
    // the instance must exist before a key is asked for, since an unknown output name yields -1.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(GDobject_register_funcs(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "gd_palette.v", "templ.v", "templ_scene.v"}));
        out_ = GDcreate_instance(OMinst_obj, "GDM.DefaultObject", "reader_out");
        ASSERT_FALSE(OMis_null_obj(out_));
        key_ = GEOMobj_names_create(OMinst_obj, "reader_out");
        ASSERT_GE(key_, 0);
        list_ = GEOMinit_edit_list(nullptr);
    }
    // Also runs after a fatal failure in SetUp, when the list may still be null; destroying a null
    // list is allowed.
    void TearDown() override {
        GEOMdestroy_edit_list(list_);
        GEOMobj_names_destroy(key_, 1);
        kt_test::destroyInstances();
        OMtest_reset();
    }

    static GEOMobj* triangle() {
        // The connectivity reads as a vertex count of 3, the vertices 1, 2 and 3 counted from one,
        // and a closing 0.
        return GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3,
                                  heap<int64_t>({3, 1, 2, 3, 0}), 0, 1);
    }
    static GEOMobj* label() {
        GEOMobj* l = GEOMcreate_label(nullptr, 0x81);
        const float p[3] = {0, 0, 0};
        GEOMadd_label(l, "text", p, nullptr, 0.1f, nullptr, -1);
        return l;
    }
    // Adds the object to the list and drops the creator's reference.
    void geometry(const char* name, GEOMobj* o) {
        GEOMedit_geometry(list_, name, o);
        // Must come after the append. The list holds its own reference by then, whereas dropping
        // this one first would destroy the object before it is added.
        GEOMdestroy_obj(o);
    }
    // Returns the graphics objects' names in creation order; an unknown name and a name without
    // objects both give an empty vector.
    std::vector<std::string> created_names(const char* name) {
        std::vector<std::string> out;
        GEOMname_list* l = GEOMobj_names_lookup(key_);
        for (auto& e : l->entries)
            if (e->name == name)
                for (const OMobj_id& id : e->created) {
                    // Starts as null on each pass so that the free below is harmless when the
                    // lookup yields no string.
                    char* s = nullptr;
                    if (GDget_str_val(id, "name", &s) == 1 && s) out.push_back(s);
                    std::free(s);
                }
        return out;
    }
    // Gives the null object when nothing was created for the name, so callers check the result
    // before using it.
    OMobj_id first_created(const char* name) {
        for (auto& e : GEOMobj_names_lookup(key_)->entries)
            if (e->name == name && !e->created.empty()) return e->created.front();
        return OMnull_obj;
    }
    // Sends nothing itself: it empties the list for the next round and leaves the name table
    // alone, so numbering of created objects continues.
    void resend() {
        GEOMinit_edit_list(list_);
    }

    OMobj_id out_ = OMnull_obj;
    int key_ = -1;
    GEOMedit_list* list_ = nullptr;
};

TEST_F(GeomEditObjTest, KeysAndMissingOutput) {
    EXPECT_EQ(GEOMobj_names_create(OMinst_obj, "no_such_object"), -1);
    const int k = GEOMobj_names_create(OMinst_obj, "reader_out");
    // Keys are handed out in sequence, even for an output object that already has one.
    EXPECT_EQ(k, key_ + 1);
    EXPECT_EQ(GEOMobj_names_destroy(k, 0), 1);
    // The key is gone after the first call, so destroying it again returns 0 rather than failing
    // hard.
    EXPECT_EQ(GEOMobj_names_destroy(k, 0), 0);
    EXPECT_EQ(GEOMsend_edit_list(12345, list_), 0);
}

TEST_F(GeomEditObjTest, OneGraphicsObjectPerKindWithUniqueNames) {
    // The leading "%" is dropped: the lookups below use "part1".
    geometry("%part1", triangle());
    geometry("%part1", label());
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    // The first object takes the plain name; the second, of another kind, gets "#1" to stay unique
    // below the same parent.
    EXPECT_EQ(created_names("part1"), (std::vector<std::string>{"part1", "part1#1"}));
    // Both hang below the reader's output object and show fields.
    int n = 0;
    GDget_int_val(out_, "nobjs", &n);
    EXPECT_EQ(n, 2);
    OMobj_id input = OMnull_obj;
    EXPECT_EQ(GDget_refer_db(first_created("part1"), "input", &input), 1);
    EXPECT_FALSE(OMis_null_obj(input));

    // Sent again without clearing: two more, named from the count made so far.
    resend();
    geometry("part1", triangle());
    geometry("part1", label());
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    // Two objects already exist for this name, so the new ones continue with "#2" and "#3", and
    // the earlier two remain.
    EXPECT_EQ(created_names("part1"),
              (std::vector<std::string>{"part1", "part1#1", "part1#2", "part1#3"}));
}

TEST_F(GeomEditObjTest, AttributeEdits) {
    geometry("p", triangle());
    GEOMedit_render_mode(list_, "p", "outline_flat");
    GEOMedit_backface(list_, "p", 4);
    auto* sub = static_cast<float*>(std::malloc(sizeof(float)));
    *sub = 7.9f;
    GEOMedit_append(list_, "p", GEOM_EDIT_SUBDIVISION, sub, 4);
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    const OMobj_id o = first_created("p");
    ASSERT_FALSE(OMis_null_obj(o));
    OMobj_id modes = OMnull_obj, props = OMnull_obj;
    ASSERT_EQ(GDget_refer_db(o, "modes", &modes), 1);
    ASSERT_EQ(GDget_refer_db(o, "props", &props), 1);
    int mode[5] = {};
    ASSERT_EQ(GDmodes_get_mode(modes, mode), 1);
    EXPECT_EQ(mode[0], 1);
    EXPECT_EQ(mode[1], 2);
    EXPECT_EQ(mode[2], 3);
    int v = -1;
    GDprops_get_cull(props, &v);
    EXPECT_EQ(v, 0);
    GDprops_get_subdiv(props, &v);
    EXPECT_EQ(v, 7);

    kt_test::Capture cap;
    // An unrecognised mode name is reported and refused with 0.
    EXPECT_EQ(GEOMprocess_edit_render_mode(o, "Flat"), 0);
    EXPECT_EQ(GEOMprocess_edit_backface(o, 5), 0);
    // Reported as unsupported, yet it returns 1 and leaves the object pickable; "ignore" then
    // turns picking off.
    EXPECT_EQ(GEOMprocess_edit_selection_mode(o, "notify"), 1);
    GDget_int_val(o, "pickable", &v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(GEOMprocess_edit_selection_mode(o, "ignore"), 1);
    GDget_int_val(o, "pickable", &v);
    EXPECT_EQ(v, 0);
    const std::string t = cap.text();
    EXPECT_NE(t.find("[GEOMprocess_edit_render_mode]: Unrecognised mode Flat"), std::string::npos) << t;
    EXPECT_NE(t.find("[GEOMprocess_edit_backface]: illegal value 5"), std::string::npos) << t;
    EXPECT_NE(t.find("[GEOMprocess_edit_selection_mode]: unsupported mode 'notify'"),
              std::string::npos)
        << t;
}

TEST_F(GeomEditObjTest, VisibilityMinusOneStartsTheNameAfresh) {
    geometry("v", triangle());
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    const OMobj_id first = first_created("v");
    ASSERT_FALSE(OMis_null_obj(first));
    resend();
    // Unlike an ordinary visibility change, -1 removes the objects made for the name, so the
    // output's child count drops to 0.
    GEOMedit_visibility(list_, "v", -1);
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    EXPECT_TRUE(created_names("v").empty());
    int n = -1;
    GDget_int_val(out_, "nobjs", &n);
    EXPECT_EQ(n, 0);
    resend();
    geometry("v", triangle());
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    // The count restarts as well; otherwise the new object would be called "v#1".
    EXPECT_EQ(created_names("v"), (std::vector<std::string>{"v"}));
}

TEST_F(GeomEditObjTest, EditsWithoutHandlingAreReported) {
    geometry("l", triangle());
    GEOMedit_light(list_, "l", "light1", 1);
    GEOMedit_color(list_, "nobody", nullptr);  // no graphics object for this name: nothing done
    kt_test::Capture cap;
    // An edit kind without handling is reported but does not make the send fail.
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    EXPECT_NE(cap.text().find("[GEOMeditlist2obj_compute]: not implemented \"GEOM_EDIT_LIGHT\""),
              std::string::npos)
        << cap.text();
    EXPECT_TRUE(created_names("nobody").empty());
}

TEST_F(GeomEditObjTest, SendObjAndParents) {
    GEOMobj* o = triangle();
    GEOMset_name(o, "named");
    // With a null name argument the object's own name, set just above, is used.
    ASSERT_EQ(GEOMsend_obj(key_, o, nullptr), 1);
    // Back to the creator's reference alone: nothing taken during the send is still held.
    EXPECT_EQ(o->refcnt, 1);
    EXPECT_EQ(created_names("named"), (std::vector<std::string>{"named"}));
    // A child attached below the named object's graphics object.
    geometry("child", triangle());
    // The "%" prefix is accepted for a parent too, and the parent may come from an earlier send.
    GEOMedit_parent(list_, "child", "%named");
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    const OMobj_id parent = first_created("named");
    int n = -1;
    GDget_int_val(parent, "nobjs", &n);
    EXPECT_EQ(n, 1);
    GEOMdestroy_obj(o);
}

TEST_F(GeomEditObjTest, TitleLabelsGetTheirFontAndKeepANumericTransformMode) {
    // The font size can be scaled by this environment variable, so it is unset to keep the
    // expected 12 independent of the machine.
    kt_test::EnvGuard env("XP_GEOM_FONT_SF", std::nullopt);
    GEOMobj* l = GEOMcreate_label(nullptr, 0x8E | 0x800);
    const float p[3] = {0, 0, 0};
    GEOMadd_label(l, "title", p, nullptr, 0.05f, nullptr, -1);
    geometry("t", l);
    ASSERT_EQ(GEOMsend_edit_list(key_, list_), 1);
    const OMobj_id o = first_created("t");
    ASSERT_FALSE(OMis_null_obj(o));
    OMobj_id props = OMnull_obj;
    ASSERT_EQ(GDget_refer_db(o, "props", &props), 1);
    char* font = nullptr;
    ASSERT_EQ(GDget_str_val(props, "font", &font), 1);
    EXPECT_STREQ(font, "-adobe-times-bold-i-*-*-12-*-*-*-*-*-*-*");
    std::free(font);
    int mode = -1;
    GDget_int_val(o, "xform_mode", &mode);
    // The starting value -1 shows that 0 was really read from the object.
    EXPECT_EQ(mode, 0);
}

}  // namespace
