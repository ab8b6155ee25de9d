// How the front end shows received results: the animation selector and shot control of its
// viewers, the legends of received display objects and one polygon object per received
// polygon field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_register.h"
#include "tests/support/v_defs.h"

namespace {

// The tests drive the modules by parsing text into the instance tree and read the outcome back by
// path, so the object names in the parsed text and in the paths must agree.
class FeDisplayCtrl : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "vis_remote_link.v", "vis_remote_modules_play.v"}));
    }
    void TearDown() override { OMtest_reset(); }
    // A failed parse ends only this helper, not the test that called it, so the text is added to
    // the message to show which step went wrong. The tests read results straight after a parse,
    // without running pending notifications themselves.
    void parse(const std::string& text) { ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text; }
    static kt::om::Params at(const std::string& path) {
        return kt::om::Params(OMfind_str_subobj(OMinst_obj, path.c_str(), 0));
    }
    // -99 is left in place when no value can be read, so a missing object does not pass for a 0 or
    // a 1.
    static int int_at(const std::string& path) {
        int v = -99;
        OMget_int_val(OMfind_str_subobj(OMinst_obj, path.c_str(), 0), &v);
        return v;
    }
    static std::vector<OMobj_id> listed(const std::string& path) {
        std::vector<OMobj_id> out;
        OMget_array_vals(OMfind_str_subobj(OMinst_obj, path.c_str(), 0), &out);
        return out;
    }
};

// The same text for the 2D and the 3D variant: "#" stands for 2 or 3.
std::string variant(std::string text, char d) {
    // The text is taken by value, so the caller's pattern stays as it was and can be filled in
    // again for the other variant.
    for (char& c : text)
        if (c == '#') c = d;
    return text;
}

// Kind 0 goes with the extract button, 1 with sampling and 3 with polygon. Switching the animator
// on goes to sampling without a dialog, while a change of kind during a run waits for OK: index 2
// stays 2 with the dialog up, then becomes 0. Asking for the kind already in use opens no dialog,
// and an inactive selector keeps its index even when the animator is switched on.
TEST_F(FeDisplayCtrl, AnimationSelectorSwitchesKindDirectlyOrThroughTheDialog) {
    struct Case {
        const char* what;
        const char* state;   // the selector before the user acts
        const char* action;  // what the user does
        int index, dialog, sampling_flag;
        const char* after_ok;  // then, before OK ("" no OK)
        int index_after_ok;
    } const cases[] = {
        {"switched on: sampling at once", "animator#d = 0; prev_animator#d = 0; fe_anim#d_index = 2;",
         "animator#d = 1", 1, 0, 0, "", -1},
        {"switched on, sampling already", "animator#d = 0; prev_animator#d = 0; fe_anim#d_index = 1;",
         "animator#d = 1", 1, 0, 0, "", -1},
        {"running: extract asks first", "animator#d = 1; prev_animator#d = 1; fe_anim#d_index = 2;",
         "new_fe_anim#d_index = 0; anim#d_extract = 1", 2, 1, 0, "ok = 1", 0},
        {"running: sampling is remembered", "animator#d = 1; prev_animator#d = 1; fe_anim#d_index = 0;",
         "new_fe_anim#d_index = 1; anim#d_sampling = 1", 0, 1, 1, "new_fe_anim#d_index = 3; ok = 1", 1},
        {"running: the kind in use changes nothing", "animator#d = 1; prev_animator#d = 1; fe_anim#d_index = 3;",
         "new_fe_anim#d_index = 3; anim#d_polygon = 1", 3, 0, 0, "", -1},
        {"inactive", "active = 0; animator#d = 0; prev_animator#d = 0; fe_anim#d_index = 2;", "animator#d = 1", 2, 0,
         0, "", -1},
    };
    for (char d : {'2', '3'}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + d + "D");
            parse(variant("Keltrova.FEKTanim_exec_#d a { " + std::string(c.state) + " };", d));
            // Clears whatever creating the selector may have set, so that the dialog and flag
            // checked below come from the action alone.
            parse(variant("a { dialog_#d = 0; sampling_flag = 0; };", d));
            // In the actions that press a button, the new index stands before the button, so the
            // wanted kind is known when the button fires.
            parse(variant("a { " + std::string(c.action) + "; };", d));
            const kt::om::Params a = at("a");
            EXPECT_EQ(a.get<int>(variant("fe_anim#d_index", d).c_str(), -1), c.index);
            EXPECT_EQ(a.get<int>(variant("dialog_#d", d).c_str(), -1), c.dialog);
            EXPECT_EQ(a.get<int>("sampling_flag", -1), c.sampling_flag);
            // In the remembered-sampling case the wanted index is moved to 3 before OK, yet the
            // result is 1: sampling_flag decides, not the index at the time of OK.
            if (*c.after_ok) {
                parse(variant("a { " + std::string(c.after_ok) + "; };", d));
                EXPECT_EQ(a.get<int>(variant("fe_anim#d_index", d).c_str(), -1), c.index_after_ok);
                EXPECT_EQ(a.get<int>(variant("animator#d", d).c_str(), -1), 1);
                // OK uses the flag up. Left at 1, it would turn the next confirmed choice into
                // sampling too.
                EXPECT_EQ(a.get<int>("sampling_flag", -1), 0);
            }
            // The next case creates its selector under the same name, so this one has to go first.
            parse("-a;");
        }
    }
}

// Each case plays one computation: exec starts it, background 1 keeps it going and background 0
// ends it. Autoshot is put by at the start and given back only at the end, so no picture is taken
// of a result that is not yet there.
TEST_F(FeDisplayCtrl, ShotControlHoldsTheCaptureBackWhileAResultIsComputed) {
    struct Case {
        const char* what;
        char d;
        // The kind goes in as the selector's index. A single shot is expected in 2D only when kind
        // and mode belong together, as 2 with 0 or 0 with 3; kind 2 with mode 1, or a kind of 7,
        // gives none.
        int kind, mode, background;  // the background switch once the result is in
        // A oneshot of -1 is the default of the read below, expected for the 3D control.
        int autoshot, oneshot;
    } const cases[] = {
        {"2D, the kind shows the mode", '2', 2, 0, 0, 1, 1},
        {"2D, another mode", '2', 2, 1, 0, 1, 0},
        {"2D, extract", '2', 0, 3, 0, 1, 1},
        {"2D, a kind outside the table", '2', 7, 0, 0, 1, 0},
        {"2D, still in the background", '2', 2, 0, 1, 0, 0},
        {"3D", '3', 3, 1, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Autoshot starts at 1, so that holding it back and giving it back both show as a change.
        parse(variant("Keltrova.FEKTanim_mode_ctrl_#d m { autoshot = 1; fe_anim#d_index = " + std::to_string(c.kind) +
                          "; mode = " + std::to_string(c.mode) + "; };",
                      c.d));
        const kt::om::Params m = at("m");
        parse("m.exec = 1;");
        EXPECT_EQ(m.get<int>("autoshot", -1), 0);
        // The user's setting is kept in prev_autoshot, from which it can be restored once the
        // result is in.
        EXPECT_EQ(m.get<int>("prev_autoshot", -1), 1);
        // Update is cleared first, so the 1 read below must have been written in answer to the
        // background switch.
        parse("m.update = 0; m.background = 1;");
        EXPECT_EQ(m.get<int>("autoshot", -1), 0);
        EXPECT_EQ(m.get<int>("update", -1), 1);
        // The case that stays in the background skips this step, and its autoshot must still be
        // held at 0.
        if (c.background == 0) parse("m.background = 0;");
        EXPECT_EQ(m.get<int>("autoshot", -1), c.autoshot);
        EXPECT_EQ(m.get<int>("oneshot", -1), c.oneshot);
        parse("-m;");
    }
}

// Received display objects: a multi-field object whose three fields each carry a legend, an
// isosurface with a legend among its objects, objects that show no legends.
const char kReceived[] = R"(
group multi {
   string name = "NOOBJLISTFEFLDMULTI_3";
   group f1 { string name = "temperature"; group L { string name = "L"; int visible = 1; }; group &objects[] => {L}; };
   group f2 { string name = "pressure"; group L { string name = "L"; int visible = 1; }; group &objects[] => {L}; };
   group f3 { string name = "speed"; group L { string name = "L"; int visible = 0; }; group &objects[] => {L}; };
   group &objects[] => {f1, f2, f3};
};
group iso1 {
   string name = "iso1";
   group Surf { string name = "surface"; int visible = 1; };
   group Leg { string name = "Legend1"; int visible = 1; };
   group &objects[] => {Surf, Leg};
};
group plain {
   string name = "noobjlist_cut";
   group Leg { string name = "Legend2"; int visible = 1; };
   group &objects[] => {Leg};
};
group lookalike {
   string name = "NOOBJLISTFEFLDMUL_2";
   group Leg { string name = "Legend3"; int visible = 1; };
   group &child_objs[] => {Leg};
};
)";

// The multi-field object gives one entry for each of its fields, under the field's name, while
// iso1 gives one under its own name. The entries are thus 0 temperature, 1 pressure, 2 speed and 3
// iso1. The lower-case "noobjlist_cut" gives none, so the prefix counts in either case of letters.
TEST_F(FeDisplayCtrl, LegendEntriesOfTheReceivedObjects) {
    parse(kReceived);
    parse("Keltrova.FEKTimage_legend lg { objs_in => {<-.multi, <-.iso1, <-.plain, <-.lookalike}; };");
    parse("lg.num_objects = 4;");
    const kt::om::Params lg = at("lg");
    // The multi-field prefix is compared whole: a name that shares only its first 17
    // characters begins with "NOOBJLIST" and so shows no legends.
    EXPECT_EQ(lg.get_strings("obj_names"), (std::vector<std::string>{"temperature", "pressure", "speed", "iso1"}));
    EXPECT_EQ(lg.array_size("legend_objs"), 4);
    EXPECT_FALSE(lg.get<int>("error_code"));
    EXPECT_EQ(listed("lg.legend_objs[3].legend_in").size(), 1u);
    // Compares object ids, so the entry must refer to the received legend itself and not to a copy
    // of it.
    EXPECT_EQ(listed("lg.legend_objs[3].legend_in")[0], OMfind_str_subobj(OMinst_obj, "iso1.Leg", 0));

    struct Case {
        const char* what;
        const char* selection;
        std::vector<int> on;
        // The first case shows two legends although that of speed is hidden: an explicit choice of
        // entry 2 counts, whereas select all below passes it over.
        size_t shown;
    } const cases[] = {
        {"two, in the user's order", "{2, 0}", {1, 0, 1, 0}, 2},
        {"indexes past the entries are passed over", "{7, 1, -2}", {0, 1, 0, 0}, 1},
        {"nothing", "{}", {0, 1, 0, 0}, 0},
    };
    // The cases share one legend module and their order matters. The empty selection leaves the
    // switches as the case before set them, {0, 1, 0, 0}, though its output list is empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERRcapture_start();
        parse(std::string("lg.selectedItems = ") + c.selection + ";");
        for (int k = 0; k < 4; ++k) EXPECT_EQ(int_at("lg.legend_objs[" + std::to_string(k) + "].legend_on"), c.on[k]) << k;
        EXPECT_EQ(listed("lg.objs_out").size(), c.shown);
        // Turns each captured message into a failure with its routine and text, so an index out of
        // range must be passed over silently.
        for (const ErrRecord& e : ERRcapture_stop()) ADD_FAILURE() << e.routine << ": " << e.text;
    }
    // Select all: the visible entries (speed's legend is hidden).
    parse("lg.select_all = 1;");
    const ArrBlock<const int> all = lg.get_array<int>("selectedItems");
    EXPECT_EQ(std::vector<int>(all.begin(), all.end()), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(listed("lg.objs_out").size(), 3u);
    // The switch falls back to 0 by itself, so that setting it to 1 again is a new change.
    EXPECT_EQ(lg.get<int>("select_all", -1), 0);
    // The same number of objects again: nothing is rebuilt.
    parse("lg.objs_in => {<-.plain}; lg.num_objects = 4;");
    // Only one object that shows no legends is connected now, yet the four old entries remain, as
    // the count did not change.
    EXPECT_EQ(lg.array_size("legend_objs"), 4);
}

TEST_F(FeDisplayCtrl, LegendErrorsWhenThereIsNothingToShow) {
    parse(kReceived);
    // The legend of speed is hidden from the start, so after this no entry of iso1 or multi is
    // visible.
    parse("iso1.Leg.visible = 0; multi.f1.L.visible = 0; multi.f2.L.visible = 0;");
    parse("Keltrova.FEKTimage_legend lg { objs_in => {<-.plain}; };");
    const kt::om::Params lg = at("lg");
    parse("lg.num_objects = 1;");  // no legend entry at all
    EXPECT_EQ(lg.get<int>("error_code", 0), 9007);
    // Entries, none visible: told once.
    parse("lg { error_code = 0; objs_in => {<-.iso1, <-.multi}; num_objects = 2; };");
    EXPECT_EQ(lg.get<int>("error_code", 0), 9007);
    EXPECT_EQ(lg.get<int>("show_error", -1), 0);
    // A new count makes the module look again, with the code cleared first. It stays 0 because the
    // message was given once and show_error is now 0.
    parse("lg { error_code = 0; num_objects = 3; };");
    EXPECT_EQ(lg.get<int>("error_code", -1), 0);
    // Select all with nothing visible: an empty output, the selection as it was.
    parse("lg.selectedItems = {1};");
    parse("lg.select_all = 1;");
    EXPECT_TRUE(listed("lg.objs_out").empty());
    // The selection made before, entry 1, is still there: select all replaces it only when it
    // finds something to select.
    EXPECT_EQ(lg.array_size("selectedItems"), 1);
}

// Follows one control through four lists of names. Polygon objects are matched to the names and
// fields to positions, so an object can outlive a change of the list and be given another field.
TEST_F(FeDisplayCtrl, OnePolygonObjectPerReceivedField) {
    parse("Field_Unif fa { ndim = 1; dims = {2}; nspace = 1; };\n"
          "Field_Unif fb { ndim = 1; dims = {3}; nspace = 1; };\n"
          "group received { group &fields[] => {<-.fa, <-.fb}; };\n"
          "Keltrova.FEKTpolygon_fields_ctrl pc { &fields => <-.received.fields; obj_names = {\"alpha\", \"beta\"}; };");
    const OMobj_id fa = OMfind_str_subobj(OMinst_obj, "fa", 0), fb = OMfind_str_subobj(OMinst_obj, "fb", 0);
    struct Shown {
        std::string name;
        OMobj_id obj, in;
    };
    // Reads the objects in their order in the group. A reference that cannot be followed leaves
    // `in` null, and a missing name reads as "", so both can be checked for objects without a
    // field.
    auto shown = [] {
        std::vector<Shown> out;
        const OMobj_id objects = OMfind_str_subobj(OMinst_obj, "pc.objects", 0);
        int n = 0;
        OMget_num_subobjs(objects, &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id o = OMnull_obj, in = OMnull_obj;
            OMget_array_subobj(objects, i, &o, 0);
            OMget_obj_ref(OMfind_str_subobj(o, "in", 0), &in, 0);
            out.push_back({kt::om::Params(o).get_string("name").value_or(""), o, in});
        }
        return out;
    };
    std::vector<Shown> s = shown();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "alpha");
    EXPECT_EQ(s[0].in, fa);
    EXPECT_EQ(s[1].name, "beta");
    EXPECT_EQ(s[1].in, fb);
    for (const char* list : {"pc.objs_out", "pc.UIcmdLegends", "pc.UIcmdColorMaps", "pc.colmap_params"})
        EXPECT_EQ(listed(list).size(), 2u) << list;
    // The id is kept, since after the next change only the id can tell a kept object from a new
    // one with the same name.
    const OMobj_id beta = s[1].obj;

    // alpha goes, beta stays with the first field, gamma is new with the second.
    parse("pc.obj_names = {\"BETA\", \"gamma\"};");
    s = shown();
    ASSERT_EQ(s.size(), 2u);
    // "BETA" finds the object named "beta", so letter case does not count in the match. The object
    // moves from place 1 to place 0, takes the new spelling and is linked to fa instead of fb.
    EXPECT_EQ(s[0].obj, beta);
    EXPECT_EQ(s[0].name, "BETA");
    EXPECT_EQ(s[0].in, fa);
    EXPECT_EQ(s[1].name, "gamma");
    EXPECT_EQ(s[1].in, fb);

    // More names than fields: the names past the fields get an object without a field.
    ERRcapture_start();
    parse("pc.obj_names = {\"BETA\", \"gamma\", \"delta\", \"epsilon\"};");
    s = shown();
    ASSERT_EQ(s.size(), 4u);
    for (size_t i : {2, 3}) {
        // With four names and two fields, places 2 and 3 have no field. Their names, "delta" and
        // "epsilon", are not given to the objects either.
        EXPECT_EQ(s[i].name, "");
        EXPECT_TRUE(OMis_null_obj(s[i].in));
    }
    // Every object is named in the connection lists.
    for (const char* list : {"pc.objs_out", "pc.UIcmdLegends", "pc.UIcmdColorMaps", "pc.colmap_params"})
        EXPECT_EQ(listed(list).size(), 4u) << list;
    for (const ErrRecord& e : ERRcapture_stop()) ADD_FAILURE() << e.routine << ": " << e.text;

    // No names: no objects, empty lists.
    ERRcapture_start();
    parse("pc.obj_names = {};");
    for (const ErrRecord& e : ERRcapture_stop()) ADD_FAILURE() << e.routine << ": " << e.text;
    // The objects and the four lists that point at them must be emptied together, or the lists
    // would refer to objects that are gone.
    EXPECT_TRUE(shown().empty());
    for (const char* list : {"pc.objs_out", "pc.UIcmdLegends", "pc.UIcmdColorMaps", "pc.colmap_params"})
        EXPECT_TRUE(listed(list).empty()) << list;
}

}  // namespace
