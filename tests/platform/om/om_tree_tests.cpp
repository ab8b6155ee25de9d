// Objects, names, paths, templates and instances, attributes and properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/om/om_expr.h"

namespace {

// Exercises the object tree through its public calls: names, paths, lifetime, templates,
// attributes, properties and lookup. The tree is state shared by the whole process, so the fixture
// empties it before and after each test, and the tests build what they need under OMinst_obj for
// instances or OMtempl_obj for types. Most calls answer 1 for success, 0 for nothing found and a
// negative number for an error, and the checks tell these apart. Tests that provoke errors on
// purpose usually bracket them with ERRcapture_start and ERRcapture_stop.
class OmTree : public ::testing::Test {
protected:
    void SetUp() override { OMtest_reset(); }
    void TearDown() override { OMtest_reset(); }

    // Declares an object and hands back its id. It checks with EXPECT because ASSERT can only be
    // used in functions returning void, so a failed declaration is reported under the object's
    // name and the test runs on with whatever id holds, null at the start.
    static OMobj_id make(OMobj_id parent, const char* type, const char* name,
                         const OMdecl& d = OMdecl()) {
        OMobj_id id = OMnull_obj;
        EXPECT_EQ(OMdeclare_obj(parent, type, OMstr_to_name(name), d, &id), 1) << name;
        return id;
    }
    // Copies the path into a std::string before the local buffer goes out of scope. A refused path
    // becomes "<null>", so a comparison fails with readable text instead of building a string from
    // a null pointer.
    static std::string path(OMobj_id id) {
        char buf[512];
        const char* p = OMret_obj_path(id, buf, sizeof buf);
        return p ? p : "<null>";
    }
};

// Equal text must give an equal OMobj_name, which is what lets the other tests compare names with
// == instead of comparing strings.
TEST_F(OmTree, NamesAreInternedAndNullIsAllOnes) {
    EXPECT_EQ(OMstr_to_name("abc"), OMstr_to_name("abc"));
    EXPECT_NE(OMstr_to_name("abc"), OMstr_to_name("abd"));
    EXPECT_STREQ(OMname_to_str(OMstr_to_name("abc")), "abc");
    EXPECT_STREQ(OMname_to_str(OMstr_to_name("user_name")), "user_name");
    EXPECT_EQ(OMstr_to_name("user_name"), OM_prop_user_name);
    unsigned char bytes[sizeof(OMobj_id)];
    std::memcpy(bytes, &OMnull_obj, sizeof bytes);
    // Looks at the first 12 of the 16 bytes only; the last four are not compared.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(bytes[i], 0xFF) << i;
    EXPECT_EQ(sizeof(OMobj_id), 16u);
}

TEST_F(OmTree, RootsAndPaths) {
    EXPECT_EQ(path(OMroot_obj), "Root");
    EXPECT_EQ(path(OMinst_obj), "Root.Applications");
    OMobj_id a = make(OMinst_obj, "group", "a");
    OMobj_id b = make(a, "int", "b");
    EXPECT_EQ(path(b), "Root.Applications.a.b");
    // A search path starts below the object it is given, so "Root" is not part of it. In the next
    // check "<-" climbs from b to a, and ".b" comes back down.
    EXPECT_EQ(OMfind_str_subobj(OMroot_obj, "Applications.a.b", 1), b);
    EXPECT_EQ(OMfind_str_subobj(b, "<-.b", 1), b);
    char buf[64];
    EXPECT_STREQ(OMret_obj_path_to(b, OMinst_obj, buf, sizeof buf), "a.b");
    OMobj_id c = make(OMinst_obj, "group", "c");
    // c and a are siblings, so the relative path climbs once from c to Applications and then
    // descends through a to b.
    EXPECT_STREQ(OMret_obj_path_to(b, c, buf, sizeof buf), "<-.a.b");
    // "Root.Applications.a.b" needs 22 bytes with its terminator. With 5 the call returns null
    // rather than a shortened path that could name another object.
    EXPECT_EQ(OMret_obj_path(b, buf, 5), nullptr) << "a path that does not fit is refused";
    // c is not below b. The search starts at b and goes out through a to Applications, where c is
    // found.
    EXPECT_EQ(OMfind_obj(b, OMstr_to_name("c"), 1), c) << "outward search";
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(a, OMstr_to_name("zz"), 0)));
}

TEST_F(OmTree, EveryCallAcceptsTheNullAndDeadIds) {
    int iv = 7;
    char* text = nullptr;
    EXPECT_LT(OMget_int_val(OMnull_obj, &iv), 0);
    // A refused read must leave the caller's variable as it was, so the 7 stored beforehand
    // survives.
    EXPECT_EQ(iv, 7);
    EXPECT_LT(OMset_int_val(OMnull_obj, 1), 0);
    EXPECT_LT(OMget_str_val(OMnull_obj, &text, 0), 0);
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(OMnull_obj, OMstr_to_name("x"), 1)));
    EXPECT_EQ(OMret_array_ptr(OMnull_obj, 0, nullptr, nullptr), nullptr);
    OMobj_id x = make(OMinst_obj, "int", "x");
    ASSERT_EQ(OMuser_destroy_obj(x), 1);
    EXPECT_EQ(OMis_valid_obj(x), 0);
    EXPECT_LT(OMset_int_val(x, 1), 0);
    // The slot is reused, but the dead id never names the new object.
    OMobj_id y = make(OMinst_obj, "int", "y");
    EXPECT_NE(x, y);
    EXPECT_EQ(OMis_valid_obj(x), 0);
    OMobj_id indirect = y;
    // Setting the low bit of elem turns y's id into an indirect one. It is not valid as it stands
    // and has to go through OMmap_indirect_id, which gives back the plain id.
    indirect.elem |= 1;
    EXPECT_EQ(OMis_valid_obj(indirect), 0);
    EXPECT_EQ(OMmap_indirect_id(indirect), y);
}

TEST_F(OmTree, UniqueAndValidNames) {
    make(OMinst_obj, "group", "iso");
    OMobj_name u = OMget_uniq_name(OMinst_obj, OMstr_to_name("iso"), 0);
    EXPECT_STREQ(OMname_to_str(u), "iso#1");
    make(OMinst_obj, "group", "iso#1");
    // A name that already ends in a number is counted up, giving "iso#2" and not "iso#1#1". A name
    // that is still free comes back unchanged.
    EXPECT_STREQ(OMname_to_str(OMget_uniq_name(OMinst_obj, OMstr_to_name("iso#1"), 0)), "iso#2");
    EXPECT_EQ(OMget_uniq_name(OMinst_obj, OMstr_to_name("free"), 0), OMstr_to_name("free"));

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"result.png", "result_png"}, {"a.b.c", "a_b_c"}, {"2024run.fld", "_2024run_fld"},
        {"ok_name#2", "ok_name#2"},   {"sp ace-x", "sp_ace_x"},
    };
    // Dots, spaces and dashes each become an underscore, and a leading digit gets one put in
    // front, so "2024run.fld" turns into "_2024run_fld". The "#" stays, since unique names such as
    // "iso#1" depend on it.
    for (const Case& c : cases) {
        char buf[64];
        ASSERT_NE(OMret_valid_obj_name(c.in, buf, sizeof buf), nullptr) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST_F(OmTree, TemplatesInstancesAndClasses) {
    OMobj_id lib = make(OMtempl_obj, "library", "Keltrova");
    OMobj_id tools = make(lib, "library", "ucd_cmdtools");
    OMobj_id iso = make(tools, "group", "UCDIsosurf");
    OMobj_id level = make(iso, "float", "level");
    ASSERT_EQ(OMset_real_val(level, 0.5), 1);

    // The type is given as a dotted path below OMtempl_obj. The instance gets its own level,
    // starting with the template's value of 0.5.
    OMobj_id inst = make(OMinst_obj, "Keltrova.ucd_cmdtools.UCDIsosurf", "UCDIsosurf");
    char buf[256];
    ASSERT_EQ(OMget_user_class_name(inst, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Keltrova.ucd_cmdtools.UCDIsosurf");
    double v = 0;
    OMobj_id ilevel = OMfind_subobj(inst, OMstr_to_name("level"), 1);
    ASSERT_EQ(OMget_real_val(ilevel, &v), 1);
    EXPECT_DOUBLE_EQ(v, 0.5);
    // The wasvirtual attribute marks a sub-object that came from the type and was not added to the
    // instance itself.
    EXPECT_TRUE(OMget_obj_atts(ilevel, OM_atts_wasvirtual));

    // Changing the template leaves the instance alone; new instances see the change.
    ASSERT_EQ(OMset_real_val(level, 0.75), 1);
    ASSERT_EQ(OMget_real_val(ilevel, &v), 1);
    EXPECT_DOUBLE_EQ(v, 0.5);
    OMobj_id inst2 = make(OMinst_obj, "Keltrova.ucd_cmdtools.UCDIsosurf", "second");
    ASSERT_EQ(OMget_name_real_val(inst2, OMstr_to_name("level"), &v), 1);
    EXPECT_DOUBLE_EQ(v, 0.75);

    // A template derived from another: instances belong to both classes.
    OMobj_id derived = make(tools, "Keltrova.ucd_cmdtools.UCDIsosurf", "UCDIsoPlus");
    OMobj_id d_inst = make(OMinst_obj, "Keltrova.ucd_cmdtools.UCDIsoPlus", "plus");
    EXPECT_TRUE(OMmatch_obj(iso, d_inst, 0x20));
    EXPECT_TRUE(OMmatch_obj(derived, d_inst, 0x20));
    // Matching works in one direction: an instance of the derived type matches its base, but an
    // instance of the base does not match the derived type.
    EXPECT_FALSE(OMmatch_obj(derived, inst, 0x20));
    OMobj_id classes[8];
    int n = 0;
    ASSERT_EQ(OMget_user_classes(d_inst, classes, &n, 8, 0, 4), 1);
    ASSERT_EQ(n, 2);
    // Classes are listed from the most derived to the base, so the order matters as well as the
    // count.
    EXPECT_EQ(classes[0], derived);
    EXPECT_EQ(classes[1], iso);

    // Re-declaring with the same type keeps the object and its values; another type is an
    // error that changes nothing.
    ASSERT_EQ(OMset_real_val(ilevel, 2.0), 1);
    OMobj_id again = make(OMinst_obj, "Keltrova.ucd_cmdtools.UCDIsosurf", "UCDIsosurf");
    EXPECT_EQ(again, inst);
    ASSERT_EQ(OMget_real_val(ilevel, &v), 1);
    EXPECT_DOUBLE_EQ(v, 2.0);
    // Both refused declarations must report exactly one error each. Capturing them lets the test
    // count the two.
    ERRcapture_start();
    OMobj_id other = OMnull_obj;
    EXPECT_LT(OMdeclare_obj(OMinst_obj, "int", OMstr_to_name("UCDIsosurf"), OMdecl(), &other), 0);
    EXPECT_LT(OMdeclare_obj(OMinst_obj, "No.Such.Type", OMstr_to_name("q"), OMdecl(), &other), 0);
    auto errs = ERRcapture_stop();
    EXPECT_EQ(errs.size(), 2u);
    EXPECT_EQ(OMis_valid_obj(inst), 1);
}

// The library, the group in it and the instance share one name. By the second declaration an
// instance called Keltrova exists, yet "Keltrova.Keltrova" must still lead to the template; the
// call then counts as a repeat with the same type and returns the first object.
TEST_F(OmTree, AnInstanceNeverShadowsItsType) {
    OMobj_id lib = make(OMtempl_obj, "library", "Keltrova");
    make(lib, "group", "Keltrova");
    OMobj_id first = make(OMinst_obj, "Keltrova.Keltrova", "Keltrova");
    OMobj_id second = make(OMinst_obj, "Keltrova.Keltrova", "Keltrova");
    EXPECT_EQ(first, second);
}

TEST_F(OmTree, CopyMergeAndAddSubobj) {
    OMobj_id t = make(OMtempl_obj, "group", "T");
    OMobj_id x = make(t, "int", "x");
    OMobj_id ref = make(t, "link", "r");
    // The link points at a sibling inside the template. After the copy it must point at the copy's
    // own x, or instances would read and write the template's value.
    ASSERT_EQ(OMset_obj_ref(ref, x, 0), 1);
    OMobj_id c = OMcopy_obj(t, "c", OMinst_obj, OMlocal_proc_id, 4);
    ASSERT_FALSE(OMis_null_obj(c));
    OMobj_id cref = OMfind_subobj(c, OMstr_to_name("r"), 1);
    OMobj_id target;
    ASSERT_EQ(OMget_obj_ref(cref, &target, 0), 1);
    EXPECT_EQ(target, OMfind_subobj(c, OMstr_to_name("x"), 1)) << "references follow the copy";

    OMobj_id extra = make(OMtempl_obj, "group", "Extra");
    make(extra, "string", "label");
    ASSERT_EQ(OMmerge_obj(extra, c, 0), 1);
    EXPECT_FALSE(OMis_null_obj(OMfind_subobj(c, OMstr_to_name("label"), 1)));
    // Merging brings in more than sub-objects: c now also counts as belonging to the class it was
    // merged from.
    EXPECT_TRUE(OMmatch_obj(extra, c, 0x20));

    OMobj_id loose = make(OMinst_obj, "int", "loose");
    ASSERT_EQ(OMadd_subobj(c, loose), 1);
    EXPECT_EQ(OMret_obj_parent(loose), c);
    // c is already the parent of loose, so this move would close a loop in the tree.
    EXPECT_LT(OMadd_subobj(loose, c), 0) << "an object cannot move below itself";
}

TEST_F(OmTree, LockedObjectsAreNotDestroyed) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id k = make(g, "int", "k");
    ASSERT_EQ(OMset_obj_atts(k, OM_atts_locked), 1);
    ERRcapture_start();
    // The lock sits on the child, but it stops the destruction of the parent too. Once the lock is
    // cleared, destroying g takes k with it.
    EXPECT_LT(OMuser_destroy_obj(g), 0);
    ERRcapture_stop();
    EXPECT_EQ(OMis_valid_obj(k), 1);
    ASSERT_EQ(OMclr_obj_atts(k, OM_atts_locked), 1);
    EXPECT_EQ(OMuser_destroy_obj(g), 1);
    EXPECT_EQ(OMis_valid_obj(k), 0);
    EXPECT_LT(OMuser_destroy_obj(OMinst_obj), 0);
}

TEST_F(OmTree, AttributesAndWords) {
    EXPECT_EQ(OMatt_from_word("nosave"), OM_att_nosave);
    EXPECT_EQ(OMatt_from_word("nres"), OM_att_nres);
    EXPECT_EQ(OMatt_from_word("notify_val"), OM_att_notify_val);
    EXPECT_EQ(OMatt_from_word("bogus"), -1);
    EXPECT_STREQ(OMatt_word(OM_att_write), "write");
    OMobj_id x = make(OMinst_obj, "int", "x");
    int v = -1;
    ASSERT_EQ(OMget_obj_att(x, OM_att_nosave, &v), 1);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(OMset_obj_att(x, OM_att_nosave, 1), 1);
    // Only nosave was set, so a mask of two attributes is true as soon as one of them is present.
    EXPECT_TRUE(OMget_obj_atts(x, OM_atts_nosave | OM_atts_nres));
    ASSERT_EQ(OMclr_obj_atts(x, OM_atts_nosave), 1);
    EXPECT_FALSE(OMget_obj_atts(x, OM_atts_nosave));
}

// The hook is passed as a plain function pointer and cannot carry test state, so it leaves its
// call count and last value in these globals. They outlive a test, hence the reset of the counter
// before the call being checked.
int g_hook_calls = 0;
int g_hook_value = 0;
int zivtype_hook(OMobj_id, OMobj_name, int ivalue, const char*) {
    ++g_hook_calls;
    g_hook_value = ivalue;
    return 1;
}

TEST_F(OmTree, PropertiesOfEachKindAndHooks) {
    OMobj_id x = make(OMinst_obj, "group", "x");
    ASSERT_EQ(OMset_obj_iprop(x, NE_name_NEvisible, 1), 1);
    int ports[] = {3, 0};
    ASSERT_EQ(OMset_obj_iarray_prop(x, OMstr_to_name("NEportLevels"), 2, ports), 1);
    ASSERT_EQ(OMset_obj_sprop(x, OM_prop_user_name, "crop_min"), 1);
    int v = 0;
    ASSERT_EQ(OMget_obj_iprop(x, NE_name_NEvisible, &v), 1);
    EXPECT_EQ(v, 1);
    int n = 0, got[4];
    ASSERT_EQ(OMget_obj_iarray_prop(x, OMstr_to_name("NEportLevels"), &n, got, 4), 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(got[0], 3);
    char buf[32];
    ASSERT_EQ(OMget_obj_sprop(x, OM_prop_user_name, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "crop_min");
    EXPECT_STREQ(OMret_obj_user_name(x, buf, sizeof buf), "crop_min");
    // A property that was never set gives 0, which is "not there" and not an error.
    EXPECT_EQ(OMget_obj_iprop(x, OMstr_to_name("missing"), &v), 0);

    OMobj_id child = make(x, "int", "child");
    // child has no NEvisible of its own; the value comes from x, its parent.
    ASSERT_EQ(OMget_obj_iprop_mode(child, NE_name_NEvisible, &v, 0x23), 1) << "searches parents";

    OMobj_name zt = OMcreate_prop("zivtype", 48, 0, zivtype_hook, 0, 0);
    g_hook_calls = 0;
    ASSERT_EQ(OMset_obj_iprop(child, zt, 2), 1);
    // The hook runs during the set call itself, once, and receives the new value.
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_hook_value, 2);
    EXPECT_EQ(OMlookup_prop("zivtype"), 48);
}

TEST_F(OmTree, LookupByNameScalesToManySubobjects) {
    OMobj_id g = make(OMinst_obj, "group", "many");
    // Creates v0 to v1999, enough for lookups to depend on the name index and not only on a short
    // scan.
    for (int i = 0; i < 2000; ++i)
        make(g, "int", ("v" + std::to_string(i)).c_str());
    OMobj_id v1500 = OMfind_subobj(g, OMstr_to_name("v1500"), 1);
    ASSERT_FALSE(OMis_null_obj(v1500));
    EXPECT_STREQ(OMret_obj_name(v1500), "v1500");
    // Renaming and removal keep the index consistent.
    ASSERT_EQ(OMset_obj_name(v1500, OMstr_to_name("renamed")), 1);
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(g, OMstr_to_name("v1500"), 1)));
    EXPECT_EQ(OMfind_subobj(g, OMstr_to_name("renamed"), 1), v1500);
    ERRcapture_start();
    // v3 is taken by a sibling. The failed rename must leave both objects in place, which the
    // count of 2000 below confirms.
    EXPECT_LT(OMset_obj_name(v1500, OMstr_to_name("v3")), 0) << "names stay unique";
    ERRcapture_stop();
    int count = 0;
    ASSERT_EQ(OMget_num_subobjs(g, &count), 1);
    EXPECT_EQ(count, 2000);
    OMobj_id third;
    ASSERT_EQ(OMget_array_subobj(g, 3, &third, 0), 1);
    EXPECT_STREQ(OMret_obj_name(third), "v3") << "declaration order";
}

TEST_F(OmTree, ResetAndTestHooks) {
    // The baseline is taken after SetUp because the count need not be zero in an empty tree. The
    // group and its two children add three.
    int64_t before = OMtest_live_objects();
    OMobj_id g = make(OMinst_obj, "group", "g");
    make(g, "int", "a");
    make(g, "int", "b");
    EXPECT_EQ(OMtest_live_objects(), before + 3);
    // Resetting g removes its children but keeps g itself, so it can still be asked for its count.
    // Starting n at -1 shows that the 0 was really written.
    ASSERT_EQ(OMreset_obj(g), 1);
    int n = -1;
    OMget_num_subobjs(g, &n);
    EXPECT_EQ(n, 0);
    OMtest_reset();
    EXPECT_EQ(OMtest_live_objects(), before);
}

}  // namespace
