// The range panel's actions, the option box's two selection lists and the output switch and
// read-data check, each on a small object of plain values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "platform/base/func_registry.h"
#include "src/dv/dv_register.h"
#include "src/dv/panel_actions.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// real() returns this when a member cannot be read, and a test can expect it to show that an
// action left a member without a value.
constexpr double kUnset = -12345.0;

class PanelObjects : public ::testing::Test {
  protected:
    void SetUp() override { OMtest_reset(); }
    void TearDown() override { OMtest_reset(); }

    // The body becomes a group named m below OMinst_obj and is looked up by that name. A test that
    // calls this in a loop must reset or destroy the earlier m first, or the lookup could meet the
    // old one.
    OMobj_id make(const std::string& body) {
        const std::string text = "group m {" + body + "};";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_str_subobj(OMinst_obj, "m", 0);
    }
    static double real(OMobj_id m, const char* name) {
        double v = kUnset;
        // The status is not checked: a failed read leaves the preset value in v, and the
        // comparison in the test then fails or, where that is wanted, matches.
        OMget_name_real_val(m, OMstr_to_name(name), &v);
        return v;
    }
    static int integer(OMobj_id m, const char* name) {
        int v = -99;
        OMget_name_int_val(m, OMstr_to_name(name), &v);
        return v;
    }
};

// Members declared here without a value, such as user_min or field_max, count as unreadable until
// a test assigns them in the text it appends. The flags and set_margin start at 0, so by default
// no end is held and no margin is applied.
constexpr const char* kRangePanel =
    "int user_min_ui; int user_max_ui; int user_min_flag = 0; int user_max_flag = 0; "
    "double user_min; double user_max; double field_min; double field_max; int set_margin = 0; "
    "double margin_rate; double min_val; double max_val; double val;";

// ---- range panel ----

TEST_F(PanelObjects, NewDataMovesTheUserEndsOutwardsByTheMarginAndFittingMovesThemInwards) {
    const OMobj_id m = make(std::string(kRangePanel) +
                            " field_min = 0; field_max = 10; set_margin = 1; margin_rate = 0.1;"
                            " user_min = 0; user_max = 10;");
    // The margin is 0.1 * (10 - 0) = 1, giving user ends of -1 and 11.
    KTDVUISetUserMinMax_field_min(m, 0, 0);
    KTDVUISetUserMinMax_field_max(m, 0, 0);
    EXPECT_DOUBLE_EQ(real(m, "user_min"), -1);
    EXPECT_DOUBLE_EQ(real(m, "user_max"), 11);
    // Fitting starts again from the data range and not from the present user ends: 0 + 1 = 1 and
    // 10 - 1 = 9. The limits min_val and max_val take the data range without a margin, and val
    // goes to its middle.
    KTDVUISetUserMinMax_fit_data(m, 0, 0);
    EXPECT_DOUBLE_EQ(real(m, "user_min"), 1);
    EXPECT_DOUBLE_EQ(real(m, "user_max"), 9);
    EXPECT_DOUBLE_EQ(real(m, "min_val"), 0);
    EXPECT_DOUBLE_EQ(real(m, "max_val"), 10);
    EXPECT_DOUBLE_EQ(real(m, "val"), 5);
}

TEST_F(PanelObjects, AnEndTheUserTypedStaysUntilTheRangeIsFittedToTheData) {
    const OMobj_id m = make(std::string(kRangePanel) +
                            " field_min = 0; field_max = 10; user_min = 2; user_max = 8;");
    // The flag depends on the matching _ui member being set when the action runs, not on user_min
    // having a value; both user ends have one here, yet only the minimum gets flagged.
    OMset_name_int_val(m, OMstr_to_name("user_min_ui"), 1);
    KTDVUISetUserMinMax_user_min(m, 0, 0);
    KTDVUISetUserMinMax_user_max(m, 0, 0);  // user_max_ui unset: no flag
    EXPECT_EQ(integer(m, "user_min_flag"), 1);
    EXPECT_EQ(integer(m, "user_max_flag"), 0);
    OMset_name_real_val(m, OMstr_to_name("field_min"), -5);
    OMset_name_real_val(m, OMstr_to_name("field_max"), 20);
    // With the minimum flagged, new data of -5 to 20 moves the maximum alone, from 8 to 20, and
    // the typed 2 stays.
    KTDVUISetUserMinMax_field_min(m, 0, 0);
    KTDVUISetUserMinMax_field_max(m, 0, 0);
    EXPECT_DOUBLE_EQ(real(m, "user_min"), 2);
    EXPECT_DOUBLE_EQ(real(m, "user_max"), 20);
    // This action copies the user ends, 2 and 20, into the limits, and the next puts val at (2 +
    // 20) / 2 = 11. Only the fit to the data afterwards clears the flag and lets user_min go to
    // -5.
    KTDVUISetUserMinMax_fit(m, 0, 0);
    EXPECT_DOUBLE_EQ(real(m, "min_val"), 2);
    EXPECT_DOUBLE_EQ(real(m, "max_val"), 20);
    KTDVUISetUserMinMax_middle(m, 0, 0);
    EXPECT_DOUBLE_EQ(real(m, "val"), 11);
    KTDVUISetUserMinMax_fit_data(m, 0, 0);
    EXPECT_EQ(integer(m, "user_min_flag"), 0);
    EXPECT_DOUBLE_EQ(real(m, "user_min"), -5);
}

TEST_F(PanelObjects, RangeEdgeCases) {
    struct Case {
        const char* name;
        const char* values;
        // The actions share one signature, so the table can name the one to run; out then names
        // the member to look at afterwards.
        int (*action)(OMobj_id, int, int);
        const char* out;
        double want;
    };
    // The cases keep the ends in order: a data minimum of 7 with a user maximum of 4 gives min(7,
    // 4) = 4. A margin needs both data ends, so with field_max unreadable user_min is the bare 3.
    const Case cases[] = {
        {"a data minimum above the user maximum stops at it", "field_min = 7; user_max = 4;",
         KTDVUISetUserMinMax_field_min, "user_min", 4},
        {"an unreadable user maximum takes the data minimum", "field_min = 7;",
         KTDVUISetUserMinMax_field_min, "user_max", 7},
        {"an unreadable data maximum gives no margin", "field_min = 3; user_max = 9; set_margin = 1; margin_rate = 0.5;",
         KTDVUISetUserMinMax_field_min, "user_min", 3},
        {"a data maximum below the user minimum stops at it", "field_max = 1; user_min = 4;",
         KTDVUISetUserMinMax_field_max, "user_max", 4},
        {"fitting to a minimum above the maximum uses the maximum", "field_min = 9; field_max = 3;",
         KTDVUISetUserMinMax_fit_data, "user_min", 3},
        {"fitting without a data minimum leaves the user minimum", "field_max = 3; user_min = 1;",
         KTDVUISetUserMinMax_fit_data, "user_min", 1},
        {"the middle needs both ends", "field_min = 3;", KTDVUISetUserMinMax_middle, "val",
         kUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        const OMobj_id m = make(std::string(kRangePanel) + " " + c.values);
        // The action reports success even where it has nothing to write, as when the middle lacks
        // an end.
        EXPECT_EQ(c.action(m, 0, 0), 1);
        EXPECT_DOUBLE_EQ(real(m, c.out), c.want);
    }
}

// ---- option box ----

class OptionBox : public PanelObjects {
  protected:
    // The two list arguments are the text after the declaration, either " = {...}" or nothing for
    // a list without a value. The veclen of -1 cannot be a list length, so finding it afterwards
    // shows that the action wrote nothing.
    OMobj_id box(const std::string& user, const std::string& param, int max, int entries) {
        // The Entry type must be defined before make() parses the body that uses it, and again
        // after each reset of the object manager.
        EXPECT_EQ(OMparse_buffer(OMtempl_obj, "group Entry { int set = 0; int active = 0; };", 0), 1);
        std::string body = "int selectedItems_user[]" + user + "; int selectedItems_param[]" +
                           param + "; int veclen = -1; int max = " + std::to_string(max) +
                           "; group label_cmd { Entry cmd[" + std::to_string(entries) + "]; };";
        return make(body);
    }
    static std::vector<int> list(OMobj_id m, const char* name) {
        std::vector<int> out;
        int n = 0, type = 0;
        int* p = static_cast<int*>(OMret_name_array_ptr(m, OMstr_to_name(name), OM_GET_ARRAY_RD, &n, &type));
        // An impossible entry stands for a list that could not be read, which keeps it apart from
        // a list that is merely empty.
        if (!p) return {-1000};
        out.assign(p, p + n);
        // The values have been copied into out by now; the array obtained from the object is
        // released on this path, and the early return above has none to release.
        ARRfree(p);
        return out;
    }
    static std::vector<int> entries(OMobj_id m, const char* what) {
        std::vector<int> out;
        const OMobj_id cmd = OMfind_str_subobj(m, "label_cmd.cmd", 0);
        int n = 0;
        OMget_array_size(cmd, &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id e;
            // The entries are read in index order, so position i of the result is the entry that
            // the number i in a selection list refers to.
            OMget_array_val(cmd, i, &e, 0);
            out.push_back(integer(e, what));
        }
        return out;
    }
};

TEST_F(OptionBox, TheUserListReachesTheParameterListOnlyWhenTheyDiffer) {
    struct Case {
        const char* name;
        const char* user;
        const char* param;
        std::vector<int> param_after;
        int veclen;
    };
    // The second case guards against comparing only the common length: {0, 2} agrees with {0, 2,
    // 3} as far as it goes, but must still replace it. When the list is written veclen becomes its
    // length, 2 here, and otherwise it stays -1.
    const Case cases[] = {
        {"equal lists write nothing", " = {1, 3}", " = {1, 3}", {1, 3}, -1},
        {"a shorter user list is different", " = {0, 2}", " = {0, 2, 3}", {0, 2}, 2},
        {"an unset parameter list takes the user's", " = {4}", "", {4}, 1},
        {"an unset user list writes nothing", "", " = {5}", {5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        const OMobj_id m = box(c.user, c.param, 0, 6);
        EXPECT_EQ(KTSetOptionboxItemsUserUpdateFunc(m, 0, 0), 1);
        EXPECT_EQ(list(m, "selectedItems_param"), c.param_after);
        EXPECT_EQ(integer(m, "veclen"), c.veclen);
    }
}

TEST_F(OptionBox, TheParameterListIsShownAndTheLimitLeavesOnlyTheSelectedActive) {
    struct Case {
        const char* name;
        const char* param;
        int max;
        std::vector<int> set, active;
        int veclen;
    };
    // A selected position sets its entry, and max limits how many may be selected, 0 meaning no
    // limit. With {0, 2} and max 2 the limit is reached, so entries 1 and 3 turn inactive; with
    // {3} one more may be chosen and all stay active. Position 9 sets no entry but still counts in
    // veclen.
    const Case cases[] = {
        {"limit reached", " = {0, 2}", 2, {1, 0, 1, 0}, {1, 0, 1, 0}, 2},
        {"below the limit", " = {3}", 2, {0, 0, 0, 1}, {1, 1, 1, 1}, 1},
        {"no limit", " = {0, 1, 2}", 0, {1, 1, 1, 0}, {1, 1, 1, 1}, 3},
        {"a position beyond the list selects nothing", " = {1, 9}", 0, {0, 1, 0, 0}, {1, 1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        // The user list {0, 2, 3} differs from the parameter list of each case. That matters
        // because the action leaves the box alone when the two lists agree.
        const OMobj_id m = box(" = {0, 2, 3}", c.param, c.max, 4);
        kt_test::Capture cap;
        EXPECT_EQ(KTSetOptionboxItemsParamUpdateFunc(m, 0, 0), 1);
        EXPECT_EQ(entries(m, "set"), c.set);
        EXPECT_EQ(entries(m, "active"), c.active);
        EXPECT_EQ(integer(m, "veclen"), c.veclen);
        // Both sides are truth values, so the message must appear in the case that has a 9 and
        // must be absent from the others.
        EXPECT_EQ(cap.text().find("9 is not among") != std::string::npos,
                  std::string(c.param).find('9') != std::string::npos);
    }
}

TEST_F(OptionBox, EqualListsLeaveTheBoxAlone) {
    // Had the action gone on, entries 0 and 2 would have been set and veclen would be 2, so the
    // untouched defaults below show that it stopped early.
    const OMobj_id m = box(" = {0, 2}", " = {0, 2}", 1, 3);
    EXPECT_EQ(KTSetOptionboxItemsParamUpdateFunc(m, 0, 0), 1);
    EXPECT_EQ(entries(m, "set"), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(integer(m, "veclen"), -1);
}

// ---- output switch ----

TEST_F(PanelObjects, TheSwitchConnectsTheFieldThroughOrAroundTheConverter) {
    struct Case {
        int on;
        bool in_connected, out_from_fld_in;
    };
    // Values 0 and 2 lead the field around the converter, 1 leads it through, and 3 is a value
    // that the switch does not act on.
    const Case cases[] = {{0, false, true}, {1, true, false}, {2, false, true}, {3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        OMtest_reset();
        // The field holds 4 and the converter's output 8, so the value read from fld_out tells
        // where it is connected. The group starts with the converter in use, so cases 0 and 2 must
        // undo both connections.
        const OMobj_id m = make("int s2t_on = " + std::to_string(c.on) +
                                "; int fld_in = 4; int fld_out; int out = 8; int in => fld_in;");
        OMparse_buffer(m, "fld_out => out;\n", 0);
        EXPECT_EQ(Change_s2tOut_update(m, 0, 0), 1);
        int v = -1;
        // The member in has no value of its own; it can be read only while it is connected to
        // fld_in.
        const bool in_has = OMget_int_val(OMfind_str_subobj(m, "in", 0), &v) == 1;
        if (c.on == 3) {
            EXPECT_TRUE(in_has);  // nothing parsed: the connections stay
            continue;
        }
        EXPECT_EQ(in_has, c.in_connected);
        // Resetting v makes a failed read show up as -1, which matches neither source.
        v = -1;
        OMget_int_val(OMfind_str_subobj(m, "fld_out", 0), &v);
        EXPECT_EQ(v, c.out_from_fld_in ? 4 : 8);
    }
}

// ---- read-data check ----

TEST_F(PanelObjects, RangesThatLookLikeBytesInTheWrongOrderAreFlagged) {
    OMtest_reset();
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    struct Case {
        const char* name;
        double cmin, cmax;
        int type;
        double dmin, dmax;
        int err_coord, err_node;
    };
    // The limits for node data depend on the type: 3e-25 is suspicious in float data but passes in
    // double data. A minimum of zero is not taken as too small. When the coordinates are already
    // flagged the node data is not examined, so the first case expects err_node 0 despite its
    // 3e-25.
    const Case cases[] = {
        {"coordinates too large: data not looked at", 0, 1e25, DTYPE_FLOAT, 3e-25, 1, 1, 0},
        {"float data too small", 0, 1, DTYPE_FLOAT, 3e-25, 1, 0, 1},
        {"the same range in double data passes", 0, 1, DTYPE_DOUBLE, 3e-25, 1, 0, 0},
        {"double data too large", 0, 1, DTYPE_DOUBLE, -1e120, 1, 0, 1},
        {"integer data of any range passes", 0, 1, DTYPE_INT, 0, 2000000000, 0, 0},
        {"zero coordinates pass", 0, 0, DTYPE_FLOAT, 0, 1, 0, 0},
        {"coordinates too small", 1e-30, 1, DTYPE_FLOAT, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both error members start at 7, a value that the action never expects to leave, so a pass
        // has to write 0 and not merely skip them.
        const OMobj_id m = make("int check = 1; int err_coord = 7; int err_node = 7; "
                                "Mesh_Unif+Node_Data in { nspace = 1; ndim = 1; dims = {2}; "
                                "nnode_data = 1; node_data[0] { veclen = 1; }; };");
        const OMobj_id in = OMfind_str_subobj(m, "in", 0);
        const OMobj_id coords = OMfind_str_subobj(in, "coordinates", 0);
        float lo = static_cast<float>(c.cmin), hi = static_cast<float>(c.cmax);
        ASSERT_EQ(OMset_array(OMfind_str_subobj(coords, "min", 0), DTYPE_FLOAT, &lo, 1, OM_SET_ARRAY_COPY), 1);
        ASSERT_EQ(OMset_array(OMfind_str_subobj(coords, "max", 0), DTYPE_FLOAT, &hi, 1, OM_SET_ARRAY_COPY), 1);
        const double values[2] = {c.dmin, c.dmax};
        int type = c.type;
        ASSERT_EQ(FLDset_node_data(in, 0, const_cast<double*>(values), DTYPE_DOUBLE, 2, OM_SET_ARRAY_COPY), 1);
        // Double data is finished at this point. The guard also keeps the -1e120 of a double case
        // away from the conversions below, which are undefined for values outside the target
        // type's range.
        if (type != DTYPE_DOUBLE) {
            // Stored in the case's own type.
            const float f[2] = {static_cast<float>(c.dmin), static_cast<float>(c.dmax)};
            const int i[2] = {static_cast<int>(c.dmin), static_cast<int>(c.dmax)};
            ASSERT_EQ(FLDset_node_data(in, 0, type == DTYPE_FLOAT ? (void*)f : (void*)i, type, 2,
                                       OM_SET_ARRAY_COPY), 1);
        }
        EXPECT_EQ(KTDVxdr_check_update(m, 0, 0), 1);
        EXPECT_EQ(integer(m, "err_coord"), c.err_coord);
        EXPECT_EQ(integer(m, "err_node"), c.err_node);
        // The object is destroyed in place of a full reset, which would also throw away the
        // definitions loaded once before the loop. The next round can then create its own m.
        OMdestroy_obj(m, 0);
    }
}

// Readers store no extent: the range is then the coordinates' own, of every axis, or the corners
// of a uniform grid.
TEST_F(PanelObjects, CoordinatesWithoutAStoredExtentAreCheckedByTheirValues) {
    OMtest_reset();
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    // A mesh lists its coordinates node by node, so 1e25 in the first case is the y of the third
    // node, and each axis has to be searched for it. A uniform grid lists two corners, where the
    // far one reaches 1e25 in y. Without nodes there is no range to judge, and the mesh passes.
    const struct {
        const char* name;
        const char* in;
        int err_coord;
    } cases[] = {
        {"a huge coordinate among the nodes",
         "Mesh in { nnodes = 3; nspace = 3; coordinates { values = {0,0,0, 1,2,3, 4,1e25,6}; }; };",
         1},
        {"a tiny coordinate at an end of an axis",
         "Mesh in { nnodes = 2; nspace = 2; coordinates { values = {1e-30,1, 2,3}; }; };", 1},
        {"plausible coordinates",
         "Mesh in { nnodes = 3; nspace = 3; coordinates { values = {0,0,0, 1,2,3, -4,1e5,6}; }; };",
         0},
        {"a uniform grid reaching too far",
         "Mesh_Unif in { nspace = 2; ndim = 2; dims = {2, 2}; points = {0,0, 1,1e25}; };", 1},
        {"a plausible uniform grid",
         "Mesh_Unif in { nspace = 2; ndim = 2; dims = {2, 2}; points = {0,0, 1,2}; };", 0},
        {"no nodes", "Mesh in { nnodes = 0; nspace = 3; };", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OMobj_id m =
            make(std::string("int check = 1; int err_coord = 7; int err_node = 7; ") + c.in);
        EXPECT_EQ(KTDVxdr_check_update(m, 0, 0), 1);
        EXPECT_EQ(integer(m, "err_coord"), c.err_coord);
        // The objects have no node data, so this flag must be brought from 7 to 0 even when the
        // coordinates are flagged.
        EXPECT_EQ(integer(m, "err_node"), 0);
        OMdestroy_obj(m, 0);
    }
}

}  // namespace

namespace {

// The object types run the actions on their own as their values change.
class PanelTypes : public PanelObjects {
  protected:
    // The functions are registered before the definitions are loaded, so that the methods in the
    // module templates can find them by name. Clearing the table first gives each test a fresh
    // registration.
    void SetUp() override {
        PanelObjects::SetUp();
        OMclear_named_funcs();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_plugin.v"}));
    }
    void TearDown() override {
        OMclear_named_funcs();
        PanelObjects::TearDown();
    }
};

TEST_F(PanelTypes, TheRangePanelFollowsNewDataUntilTheUserTypesAnEnd) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTuser_minmax r { set_margin = 1; margin_rate = 0.1; };", 0),
              1);
    const OMobj_id r = OMfind_str_subobj(OMinst_obj, "r", 0);
    // The maximum is assigned first because the margin needs both data ends: by the time field_min
    // changes, the range is 0 to 10 and user_min becomes 0 - 1 = -1.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "r.field_max = 10; r.field_min = 0;", 0), 1);
    EXPECT_DOUBLE_EQ(real(r, "user_min"), -1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "r.fit_data = 1;", 0), 1);
    EXPECT_DOUBLE_EQ(real(r, "user_min"), 1);
    EXPECT_DOUBLE_EQ(real(r, "user_max"), 9);
    EXPECT_DOUBLE_EQ(real(r, "val"), 5);
    // The _ui member is assigned after user_min and before the new data, so the flag is up when
    // field_min changes. Without it the margin of 0.1 * 15 = 1.5 would carry user_min to -6.5.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "r.user_min = 2; r.user_min_ui = 1; r.field_min = -5;", 0), 1);
    EXPECT_EQ(integer(r, "user_min_flag"), 1);
    EXPECT_DOUBLE_EQ(real(r, "user_min"), 2);
}

TEST_F(PanelTypes, TheOptionBoxListsMeetThroughTheirMethods) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, "group Entry { int set = 0; int active = 0; };", 0), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group box { Entry cmd[3]; };"
                             "Keltrova.KToptionbox_items o { label_cmd => <-.box; max = 1; };",
                             0),
              1);
    const OMobj_id o = OMfind_str_subobj(OMinst_obj, "o", 0);
    // No action is called by name here: assigning the user list has to trigger the copy to the
    // parameter list, whose length 1 then appears in veclen.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "o.selectedItems_user = {2};", 0), 1);
    EXPECT_EQ(integer(o, "veclen"), 1);
    const ArrBlock<const int> param = kt::om::Params(o).get_array<int>("selectedItems_param");
    ASSERT_EQ(param.size(), 1);
    EXPECT_EQ(param[0], 2);
    // Now the lists differ the other way round, {2} against {1}, so the change to the parameter
    // list is shown in the box and entry 1 becomes set. With max = 1 the limit is reached, which
    // leaves entry 0 inactive.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "o.selectedItems_param = {1};", 0), 1);
    EXPECT_EQ(integer(OMfind_str_subobj(OMinst_obj, "box.cmd[1]", 0), "set"), 1);
    EXPECT_EQ(integer(OMfind_str_subobj(OMinst_obj, "box.cmd[0]", 0), "active"), 0);
}

}  // namespace
