// Legacy modules of a small library, registered and run as object-manager elements: changing
// a sub-object runs the compute procedure, the command interpreter runs a script over them, and
// the user-interface macros written for them are read back by the V parser into panels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/legacy/ac_elems.h"
#include "src/legacy/ac_ui.h"
#include "src/legacy/cli.h"
#include "tests/legacy/test_modules.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using legacy_test::trace;

// The library's modules, registered once per process (the registry keeps them for its life).
void register_library() {
    static bool done = false;
    if (done) return;
    done = true;
    // ASSERT_EQ returns from the enclosing function on failure, so it can only stand in a void
    // one; registration is then skipped.
    ASSERT_EQ(ACinit_types(), 1);
    ZIVregister_module(&legacy_test::library_desc);
}

// Elements are made from the test library's descriptions, changed through their sub-objects, and
// observed through the shared trace, which is emptied before each test.
class LegacyElements : public testing::Test {
  protected:
    void SetUp() override {
        register_library();
        legacy_test::bottom_context();
        trace() = legacy_test::Trace{};
    }
    // Instances go after each test while the registered modules stay, so element names are free
    // again for the next one.
    void TearDown() override { kt_test::destroyInstances(); }

    static OMobj_id sub(OMobj_id elem, const char* name) {
        return OMfind_str_subobj(elem, name, 0);
    }
    // Returns -1 when the object has no real value to give, so a missing sub-object does not pass
    // for a 0.0 such as factor_min.
    static double real(OMobj_id o) {
        double d = -1;
        OMget_real_val(o, &d);
        return d;
    }
    // The fallback of -999 lies outside the values these tests expect, so a failed read shows up
    // as a mismatch.
    static int integer(OMobj_id o) {
        int v = -999;
        OMget_int_val(o, &v);
        return v;
    }
};

TEST_F(LegacyElements, AnElementHasOneSubObjectPerPortAndParameterWithTheirValues) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    ASSERT_FALSE(OMis_null_obj(elem));
    EXPECT_STREQ(OMret_obj_name(elem), "scale_value") << "blanks become '_'";
    EXPECT_EQ(real(sub(elem, "factor")), 2.0);
    EXPECT_EQ(real(sub(elem, "factor_min")), 0.0);
    EXPECT_EQ(real(sub(elem, "factor_max")), 10.0);
    EXPECT_EQ(integer(sub(elem, "offset_min")), -100);
    EXPECT_EQ(integer(sub(elem, "mode")), 0) << "a choice is its position on the object";
    EXPECT_TRUE(OMis_null_obj(sub(elem, "mode_min"))) << "only numbers have bounds";
    EXPECT_FALSE(OMis_null_obj(sub(elem, "in")));
    EXPECT_FALSE(OMis_null_obj(sub(elem, "out")));
}

TEST_F(LegacyElements, ChangingAParameterRunsComputeAndWritesTheOutput) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    ASSERT_EQ(OMset_int_val(sub(elem, "in"), 3), 1);
    // Writing a sub-object only queues the change; the module runs here. Draining the queue and
    // then clearing the trace separates this first run from the one being tested.
    OMrun_pending_notifies();
    trace().calls.clear();
    ASSERT_EQ(OMset_real_val(sub(elem, "factor"), 4.0), 1);
    OMrun_pending_notifies();
    ASSERT_FALSE(trace().calls.empty()) << "the change ran the module";
    EXPECT_EQ(trace().last_factor, 4.0f);
    EXPECT_EQ(trace().factor_changed, 1);
    EXPECT_EQ(trace().in_changed, 0) << "the input did not change since the last run";
    // The offset is still at its default of 0, so the output is 3 * 4.0 = 12.
    EXPECT_EQ(real(sub(elem, "out")), 12.0);

    // A choice reaches the procedure as its text.
    ASSERT_EQ(OMset_int_val(sub(elem, "offset"), 1), 1);
    ASSERT_EQ(OMset_int_val(sub(elem, "mode"), 1), 1);
    OMrun_pending_notifies();
    EXPECT_EQ(trace().last_mode, "multiply");
    // In "multiply" mode the offset is added first: (3 + 1) * 4.0 = 16.
    EXPECT_EQ(real(sub(elem, "out")), 16.0);

    // An output marked unchanged keeps its old value.
    ASSERT_EQ(OMset_int_val(sub(elem, "enabled"), 0), 1);
    ASSERT_EQ(OMset_int_val(sub(elem, "in"), 10), 1);
    OMrun_pending_notifies();
    // The module did run, since it saw the new input 10; only the write to "out" was held back.
    EXPECT_EQ(trace().last_in, 10);
    EXPECT_EQ(real(sub(elem, "out")), 16.0);
}

TEST_F(LegacyElements, ProceduresKeepTheirPrivateDataPerModuleAndRunAtInstanceAndRemoval) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::counter_desc, nullptr);
    OMrun_pending_notifies();
    ASSERT_FALSE(trace().calls.empty());
    EXPECT_EQ(trace().calls.front(), "counter init");
    OMset_int_val(sub(elem, "step"), 5);
    OMrun_pending_notifies();
    // The total so far is read rather than assumed, so the check below does not depend on how
    // often the module has already run.
    const int after_one = integer(sub(elem, "count"));
    OMset_int_val(sub(elem, "step"), 2);
    OMrun_pending_notifies();
    EXPECT_EQ(integer(sub(elem, "count")), after_one + 2) << "the total lives in the instance data";
    OMset_int_val(sub(elem, "step"), 50);
    OMrun_pending_notifies();
    // The step parameter has an upper bound of 10, yet the object is not pulled back to it: bounds
    // do not limit a direct write.
    EXPECT_EQ(integer(sub(elem, "step")), 50) << "the object keeps what was written";
    ASSERT_EQ(OMuser_destroy_obj(elem), 1);
    // No notifications are run in between, so the destroy procedure has to be called from within
    // the destroying call itself.
    EXPECT_EQ(trace().calls.back(), "counter destroy");
}

}  // namespace

namespace {

// The interpreter's commands over the elements: "set" writes a parameter of an element through
// its type's parser, "show" prints it through its type's printer.
ZIVparameter* g_shown = nullptr;
// The commands receive only words, so the element they work on is passed through this variable.
// The test sets it before the shell starts and resets it afterwards.
OMobj_id g_script_elem = OMnull_obj;

// Returns a pointer into the module's own parameter array, so a command changes the live
// parameter. An unknown name, or an element without a module, gives null.
ZIVparameter* parameter_of(const char* name) {
    ZIVmodule* m = ACelement_module(g_script_elem);
    for (int i = 0; m && i < m->nparameters; ++i)
        if (std::string(m->parameters[i].name) == name) return &m->parameters[i];
    return nullptr;
}

int set_command(int, char** argv) {
    ZIVparameter* p = parameter_of(argv[1]);
    // An unknown name, or a type without a parser, fails the command before anything is written.
    if (!p || !p->type.type->parse_value) return 0;
    const int r = p->type.type->parse_value(p, argv[2]);
    // Only 1 goes on to write the value back. Zero fails the command, and any other result ends it
    // as a success with the object left alone.
    if (r != 1) return r != 0;
    // The write-back works on the current module and element, so they are set around it and
    // cleared afterwards; otherwise later calls would still see this element as current.
    ZIVset_current_module(ACelement_module(g_script_elem), g_script_elem);
    // The write-back knows no choices: a choice's object holds its position.
    if (get_ziv_type(p->type.type->name) == 5)
        OMset_int_val(OMfind_str_subobj(g_script_elem, argv[1], 0),
                      ZIVchoice_number(argv[1], reinterpret_cast<const char*>(p->value)) - 1);
    else
        ZIVparameter_update(p, 1);
    ZIVset_current_module(nullptr, OMnull_obj);
    return 1;
}

int show_command(int, char** argv) {
    g_shown = parameter_of(argv[1]);
    // The minimum of one argument given at creation guarantees argv[1], but the name may still be
    // unknown and the type may have no printer.
    if (!g_shown || !g_shown->type.type->print_value) return 0;
    // The printer writes the value without a line break, so "show mode" and "show factor" need the
    // one added below to give "multiply" and "3.5" on lines of their own.
    g_shown->type.type->print_value(CLIoutput_buffer(), g_shown);
    CLIoutput("\n");
    return 1;
}

void make_commands() {
    static bool done = false;
    if (done) return;
    done = true;
    CLIcmd_table_create("modules", "Module parameters");
    CLIcmd_create("help", "Describe the commands", "[topic]", &CLIhelp, 0, 0);
    CLIcmd_create("set", "Set a parameter of the module\nfrom its text form", "name value",
                  &set_command, 2, 0);
    CLIcmd_create("show", "Print a parameter of the module", "name", &show_command, 1, 0);
}

// The script goes through the whole chain: the shell splits the lines, the commands parse into the
// module's parameters and copy them to the objects, and the pending notifications then run the
// module.
TEST_F(LegacyElements, TheInterpreterRunsAScriptOverAnElement) {
    make_commands();
    ACziv_module_create(&g_script_elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    OMset_int_val(sub(g_script_elem, "in"), 2);
    OMrun_pending_notifies();
    CLIbuffer* out = CLIbuffer_create(nullptr, 0);
    CLIbuffer* err = CLIbuffer_create(nullptr, 0);
    const char* script =
        "# a legacy session\n"
        "help set\n"
        "set factor 3.5\n"
        "set mode 1   # by position\n"
        "show mode\n"
        "show factor\n"
        "set offset 7x\n";
    // Only "set offset 7x" fails. The earlier lines have taken effect by then and are not undone.
    EXPECT_EQ(CLIshell(nullptr, 0, CLInull(), out, err, script), 0) << "the last line fails";
    OMrun_pending_notifies();
    const std::string printed = out->text ? out->text : "";
    EXPECT_NE(printed.find("set  Set a parameter of the module\nfrom its text form\n"
                           "     Usage: set name value\n"),
              std::string::npos)
        << printed;
    // Both values are printed before the pending notifications run, so they come from the
    // parameters and not from a finished computation.
    EXPECT_NE(printed.find("multiply\n3.5\n"), std::string::npos) << printed;
    const std::string errors = err->text ? err->text : "";
    EXPECT_NE(errors.find("ZIVinteger_parse: 7x is not a integer\n"), std::string::npos);
    EXPECT_NE(errors.find("Error Line 7: set offset 7x\n"), std::string::npos) << errors;
    // The parameters reached the element's objects and ran the module.
    EXPECT_EQ(real(sub(g_script_elem, "factor")), 3.5);
    // "1" was parsed to the text "multiply". ZIVchoice_number counts from 1 and gives 2 for it,
    // and the command subtracts 1 to get the position the object holds.
    EXPECT_EQ(integer(sub(g_script_elem, "mode")), 1);
    EXPECT_EQ(trace().last_mode, "multiply");
    // The refused "7x" left the offset at 0, so the result is (2 + 0) * 3.5 = 7.
    EXPECT_EQ(real(sub(g_script_elem, "out")), 7.0);
    CLIbuffer_destroy(out);
    CLIbuffer_destroy(err);
    // TearDown destroys the element, so the id must not be kept for a later command.
    g_script_elem = OMnull_obj;
}

// The libraries of elements the macros instance, and the controls they are written against.
void load_templates() {
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_TRUE(kt_test::loadObjectDefinitions(
        {"templ_ui.v", "templ_ui_ctl_a.v", "templ_ui_ctl_b.v", "templ_ui_ctl_c.v", "templ_ui_dlg.v",
         "templ_ui_views.v", "vis_legacy_ui.v"}));
    // These libraries have to exist before the macros are written. Each is filled with the
    // registered modules of its zivtype, so the modules must be registered first, which SetUp
    // does.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library Data_Input<zivtype=1>; library Filters<zivtype=2>;"
                             "library Mappers<zivtype=3>; library Data_Output<zivtype=4>;",
                             0),
              1);
}

// A round trip: the macros are generated from the filled libraries, parsed back as templates and
// instanced, and a control is then moved to see that it reaches the element's parameter.
TEST_F(LegacyElements, TheMacroWritersTextIsReadBackIntoPanels) {
    load_templates();
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Filters.scale_value", 0)))
        << "the property filled the library with the filter modules";
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Filters.counter", 0)));

    kt_test::TempDir dir;
    const std::string path = dir.path() + "/legacy_ui.v";
    ACmake_ui_v(path.c_str());
    const std::string text = kt_test::readFile(path);
    EXPECT_NE(text.find("library+buffered ACU_Filters {\n\n//\n// ACU_scale_value\n"),
              std::string::npos);
    {
        kt_test::Capture cap;
        // Success alone is not enough: the capture also shows that the parser had nothing to
        // report about the generated text.
        ASSERT_EQ(OMopen_file(OMtempl_obj, path.c_str(), 0), 1) << cap.text();
        EXPECT_EQ(cap.count(), 0u) << cap.text();
    }
    // Each module library gets a macro library named with the prefix ACU_, and so does each
    // element. The counter is found under Data_Input, which fits its absence from Filters above.
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj,
                       "ACU_Filters.ACU_scale_value scale; ACU_Data_Input.ACU_counter count;", 0),
        1);
    OMrun_pending_notifies();
    const OMobj_id scale = OMfind_str_subobj(OMinst_obj, "scale", 0);
    ASSERT_FALSE(OMis_null_obj(scale));
    // The panel has one control per parameter, bound to the element's objects.
    char title[64] = "";
    OMret_str_val(OMfind_str_subobj(scale, "UIpanel.title", 0), title, sizeof title);
    EXPECT_STREQ(title, "scale_value");
    // A choice gets a control for itself and one for each of its texts, hence "mode" together with
    // "add" and "multiply".
    for (const char* control : {"factor", "offset", "enabled", "mode", "add", "multiply"})
        EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(scale, control, 0))) << control;
    OMset_real_val(OMfind_str_subobj(scale, "factor.value", 0), 5.0);
    OMrun_pending_notifies();
    EXPECT_EQ(real(OMfind_str_subobj(scale, "scale_value.factor", 0)), 5.0)
        << "the slider's value is the element's parameter";
    OMset_int_val(OMfind_str_subobj(scale, "offset.value", 0), 4);
    OMset_int_val(OMfind_str_subobj(scale, "input0", 0), 0);
    const OMobj_id count = OMfind_str_subobj(OMinst_obj, "count", 0);
    // The parameter's upper bound has become the limit of its control.
    EXPECT_EQ(integer(OMfind_str_subobj(count, "step.max", 0)), 10);
}

}  // namespace

namespace {

// Each argument lands in its own decimal digit, so 1, 2, 3 gives 123 and a swapped or dropped
// argument changes the result.
intptr_t three(intptr_t a, intptr_t b, intptr_t c) {
    return a * 100 + b * 10 + c;
}

TEST(LegacyApply, ComputeCallsTakeUpToEightyArguments) {
    // One slot more than the limit, filled with 1 to 81, so the refused call is turned down for
    // its count and not for want of arguments.
    ZIVslot argv[81];
    for (int i = 0; i < 81; ++i) argv[i] = i + 1;
    EXPECT_EQ(ZIV_pf_apply(reinterpret_cast<void (*)()>(&three), 3, argv), 123);
    kt_test::Capture cap;
    // The routine would return 123 for these slots, so 0 shows that it was not called at all.
    EXPECT_EQ(ZIV_pf_apply(reinterpret_cast<void (*)()>(&three), 81, argv), 0);
    EXPECT_EQ(cap.text(),
              "ERROR ZIV_pf_apply: no more than 80 arguments can be passed to a routine\n\n");
    // A negative count is refused with 0 too. It comes after the text comparison, so whether it
    // also reports is left open.
    EXPECT_EQ(ZIV_pf_apply(reinterpret_cast<void (*)()>(&three), -1, argv), 0);
}

}  // namespace
