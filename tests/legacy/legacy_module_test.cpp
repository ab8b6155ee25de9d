// The legacy module description interface: description calls, the registry, the run-time
// calls and the parameter write-back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/legacy/ac_elems.h"
#include "src/legacy/ziv_module.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Describes with a function and hands the record and the reports back.
struct Described {
    // Owned by the caller: the tests release it with ZIVmodule_free, and a record comes back even
    // when the description calls were refused.
    ZIVmodule* module;
    std::string reports;
};
// The capture covers the description call alone, and its text is copied into the result before the
// capture ends. Calls made on the module later need a capture of their own.
Described describe(ZIVdescription fn) {
    kt_test::Capture cap;
    ZIVmodule* m = ACdescribe_module(fn);
    return {m, cap.text()};
}

// Table-driven: each row describes a fresh module with a lambda that captures nothing, since only
// such a lambda converts to the plain function pointer ZIVdescription. The reports are compared
// whole, so blank lines and tabs count too.
TEST(LegacyDescription, DescriptionCallsCheckTheirArguments) {
    const struct {
        const char* what;
        ZIVdescription fn;
        // The complete text the description must report; an empty string means it must report
        // nothing.
        const char* reports;
    } kCases[] = {
        {"null name, bad kind", [](ZIVmodule*) { return ZIVset_module_name(nullptr, 7); },
         "ZIVset_module_name: invalid NULL module name\n\n"
         "ZIVset_module_name: Invalid type given -- must be one of: MODULE_DATA, MODULE_FILTER, "
         "MODULE_MAPPER or MODULE_RENDER\n\n\n"},
        {"bad class indices",
         [](ZIVmodule*) {
             // The name comes first because several of the reports below begin with it, as "Module
             // m".
             ZIVset_module_name("m", MODULE_FILTER);
             // No port or parameter exists yet, so index 0 is as invalid as 3 or -1. Adding the
             // results, rather than joining them with a logical operator, makes all seven calls
             // run whatever each one returns.
             return ZIVset_input_class(0, "x") + ZIVset_output_class(3, "x") +
                    ZIVset_parameter_class(-1, "x") + ZIVset_output_flags(0, 1) +
                    ZIVautofree_output(0) + ZIVconnect_widget(0, "dial") +
                    ZIVadd_parameter_prop(0, "p", "real", 1.0);
         },
         "Module m: ZIVset_input_class() called with invalid input port\n\n"
         "Module m: ZIVset_output_class(): invalid output port\n\n"
         "Module m: ZIVset_parameter_class(): invalid parameter port\n\n"
         "Module m: ZIVset_output_flags(): invalid port\n\n"
         "ZIVautofree_output called with bad port number\n\n"
         "Module m: ZIVconnect_widget(): bad parameter number for argument\n\n"
         "ZIVadd_parameter_prop(): bad parameter number for argument\n\n"},
        {"ports of different types",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_FILTER);
             ZIVcreate_input_port("in", "integer", 0);
             ZIVcreate_output_port("out", "field");
             // The first call finds both ports but an integer facing a field; the second names
             // index 1 where each side has one port. That report names no ports, as there is no
             // full pair to name.
             return ZIVinitialize_output(0, 0) + ZIVinitialize_output(0, 1);
         },
         "Module m (ports in, out): ZIVinitialize_output(): \n\tports don't match\n\n"
         "Module m: ZIVinitialize_output(): called with non-existent ports\n\n"},
        {"a type without alloc",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_FILTER);
             ZIVcreate_input_port("in", "integer", 0);
             ZIVcreate_output_port("out", "integer");
             // Both ports are integers, so the check for matching types passes and the later
             // check, for an alloc function, is the one that refuses.
             return ZIVinitialize_output(0, 0);
         },
         "Module m (ports in, out): ZIVinitialize_output(): \n\tcan only be used with types that "
         "have an alloc function\n\t(types are: input \"integer\", output \"integer\")\n\n"},
        {"fields of one shape",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_FILTER);
             ZIVcreate_input_port("in", "field 2D scalar float", 0);
             ZIVcreate_output_port("out", "field 2D scalar float");
             // The accepted counterpart of the two rows above: the types match and can be
             // allocated, so nothing is reported.
             return ZIVinitialize_output(0, 0);
         },
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const Described d = describe(c.fn);
        EXPECT_EQ(d.reports, c.reports);
        ZIVmodule_free(d.module);
    }
    // The first row once more, now for the record it leaves behind: the null name and the kind 7
    // are not stored, and the module holds a default name and kind.
    const Described bad = describe(kCases[0].fn);
    EXPECT_STREQ(bad.module->name, "No Name");
    EXPECT_EQ(bad.module->kind, MODULE_DATA);
    ZIVmodule_free(bad.module);
}

// Describes one module with a bit of everything, then checks the record field by field and the
// run-time calls that look things up in it. Inside the lambda only EXPECT checks are possible,
// because a failing ASSERT returns without a value and the lambda returns an int.
TEST(LegacyDescription, ADescriptionBuildsPortsAndParametersInOrder) {
    const Described d = describe([](ZIVmodule*) {
        ZIVset_module_name("shape/maker 1", MODULE_MAPPER);
        // A creating call returns the index of the new entry. Inputs, outputs and parameters are
        // numbered separately, so "a", "o" and "n" are each 0.
        EXPECT_EQ(ZIVcreate_input_port("a", "integer", ZIV_PORT_REQUIRED | ZIV_PORT_FLAG8), 0);
        EXPECT_EQ(ZIVcreate_input_port("b", "field", 0), 1);
        EXPECT_EQ(ZIVcreate_output_port("o", "colormap"), 0);
        // 200 lies above the maximum of 100, so the record must end up with 100.
        EXPECT_EQ(ZIVadd_parameter("n", "integer", 200, 0, 100), 0);
        EXPECT_EQ(ZIVadd_float_parameter("r", 0.5, 11.1, 1.0), 1);
        // A choice uses its bounds differently: the minimum slot carries the list of choices and
        // the maximum slot the separator between them.
        EXPECT_EQ(
            ZIVadd_parameter("c", "choice", reinterpret_cast<ZIVslot>("b"),
                             reinterpret_cast<ZIVslot>("a,b,c"), reinterpret_cast<ZIVslot>(",")),
            2);
        EXPECT_EQ(ZIVset_output_class(0, "colours"), 0);
        EXPECT_EQ(ZIVadd_parameter_prop(1, "step", "real", 0.25), 0);
        EXPECT_EQ(ZIVautofree_output(0), 0);
        return 1;
    });
    ZIVmodule* m = d.module;
    EXPECT_EQ(d.reports, "");
    EXPECT_STREQ(m->name, "shape/maker 1");
    EXPECT_EQ(m->kind, MODULE_MAPPER);
    ASSERT_EQ(m->ninputs, 2);
    // Two inputs leave a capacity of 2 while three parameters leave one of 4: capacities grow by
    // doubling, not by one entry at a time.
    EXPECT_EQ(m->input_capacity, 2);
    // ZIV_PORT_FLAG20 was not passed in; the library adds it. The comparison is exact, so any
    // further bit would fail.
    EXPECT_EQ(m->inputs[0].flags, ZIV_PORT_REQUIRED | ZIV_PORT_FLAG8 | ZIV_PORT_FLAG20);
    // -1 means that no input was tied to this output, as ZIVinitialize_output was not called here.
    EXPECT_EQ(m->outputs[0].source, -1);
    // These two bits come from ZIVset_output_class and ZIVautofree_output; the output was created
    // without flags.
    EXPECT_EQ(m->outputs[0].flags, ZIV_PORT_CLASS | ZIV_PORT_AUTOFREE);
    ASSERT_EQ(m->nparameters, 3);
    EXPECT_EQ(m->parameter_capacity, 4) << "arrays double when full";
    EXPECT_EQ(m->parameters[0].value, 100) << "the value is held to the bounds";
    // Giving a parameter its first value does not count as a change, even though that value was
    // clamped.
    EXPECT_EQ(m->parameters[0].changed, 0u);
    EXPECT_EQ(m->parameters[0].flags, ZIV_PORT_FLAG8 | ZIV_PORT_FLAG20);
    // An integer sits in the slot itself, but a real is kept in a float cell and the slot holds
    // its address, hence the cast to a pointer.
    EXPECT_EQ(*reinterpret_cast<float*>(m->parameters[1].value), 0.5f)
        << "a minimum of 11.1 stands for none";
    EXPECT_STREQ(reinterpret_cast<const char*>(m->parameters[2].value), "b");
    ASSERT_NE(m->parameters[1].widget, nullptr);
    // A property added to a parameter is kept with its widget, and a "real" property also goes
    // through a float cell.
    EXPECT_EQ(*reinterpret_cast<float*>(m->parameters[1].widget->props[0].value), 0.25f);

    // The calls below take a name but no module: they search the current one, so it has to be set
    // first.
    ZIVset_current_module(m, OMnull_obj);
    // Choices are numbered from 1, which leaves 0 for a text that is not in the list: "b" is the
    // second of "a,b,c" and gives 2.
    EXPECT_EQ(ZIVchoice_number("c", "b"), 2);
    EXPECT_EQ(ZIVchoice_number("c", "d"), 0);
    // Read after the lookups on purpose: splitting the list in place would have cut it to "a".
    EXPECT_STREQ(reinterpret_cast<const char*>(m->parameters[2].minimum), "a,b,c");
    {
        kt_test::Capture cap;
        EXPECT_EQ(ZIVparameter_changed("nope"), 0);
        EXPECT_EQ(ZIVinput_changed("nope", 0), 0);
        EXPECT_EQ(ZIVmark_output_unchanged("nope"), 0);
        EXPECT_EQ(ZIVport_field("a"), 0);
        EXPECT_EQ(ZIVport_field("b"), 0) << "an empty field port";
        EXPECT_EQ(ZIVchoice_number("nope", "x"), 0);
        // Six calls return 0 but only five lines appear: asking for the empty field port "b" is
        // not an error and stays silent.
        EXPECT_EQ(kt_test::report_lines(cap.records()),
                  (std::vector<std::string>{
                      "<stderr>: ZIVparameter_changed(): parameter nope does not exist in module "
                      "shape/maker 1\n",
                      "<stderr>: ZIVinput_changed(): input port nope is not a port on module "
                      "shape/maker 1\n",
                      "<stderr>: ZIVmark_output_unchanged(): output port nope is not a port on "
                      "module shape/maker 1\n",
                      "ZIVmessage: ZIVport_field: a port is not a field",
                      "ZIVmessage: ZIVchoice_number(): bad parameter name"}));
    }
    // Identifiers take the number after the module name's last '.'.
    EXPECT_EQ(ZIVnext_id(), 0) << "a name without '.'";
    // A bare record with only its name set is enough for ZIVnext_id. It lives on the stack and its
    // name is a literal, so it must not go to ZIVmodule_free.
    ZIVmodule numbered{};
    numbered.name = const_cast<char*>("reader.12");
    ZIVset_current_module(&numbered, OMnull_obj);
    const int first = ZIVnext_id();
    // The low 16 bits hold the module's number and the bits above them a counter. Successive
    // identifiers of "reader.12" therefore differ by 65536 and keep 12 at the bottom.
    EXPECT_EQ(first & 0xFFFF, 12);
    EXPECT_EQ(ZIVnext_id() - first, 1 << 16);
    // Cleared before the stack record goes out of scope, so the current module does not dangle.
    ZIVset_current_module(nullptr, OMnull_obj);
    ZIVmodule_free(m);
}

TEST(LegacyDescription, CallsOutsideADescriptionAreRefused) {
    kt_test::Capture cap;
    // No description is running here, so each call has no module to work on. A braced list
    // evaluates its elements from left to right, which fixes the order of the reports.
    const int results[] = {ZIVset_module_name("x", 1),
                           ZIVcreate_input_port("a", "integer", 0),
                           ZIVcreate_output_port("b", "integer"),
                           ZIVadd_parameter("c", "integer", 0, 0, 0),
                           ZIVset_compute_proc(nullptr),
                           ZIVset_output_flags(0, 1)};
    for (int r : results) EXPECT_EQ(r, -1);
    // Six calls are refused with -1 but five report it; ZIVset_output_flags refuses silently.
    EXPECT_EQ(cap.text(),
              "ZIVset_module_name called when not initializing a module!\n\n"
              "ZIVcreate_input_port called when not initializing a module!\n\n"
              "ZIVcreate_output_port called when not initializing a module!\n\n"
              "ZIVadd_parameter called when not initializing a module!\n\n"
              "ZIVset_compute_proc called when not initializing a module!\n\n");
}

int reg_beta(ZIVmodule*) {
    return ZIVset_module_name("regtest beta", MODULE_FILTER);
}
// Same name as reg_beta but another kind, so that the test can tell the two entries apart.
int reg_beta_again(ZIVmodule*) {
    ZIVset_module_name("regtest beta", MODULE_DATA);
    return 1;
}
int reg_alpha(ZIVmodule*) {
    return ZIVset_module_name("regtest alpha", MODULE_FILTER);
}
int reg_gamma(ZIVmodule*) {
    return ZIVset_module_name("regtest gamma", MODULE_MAPPER);
}
// A description that registers others from inside itself, gamma before alpha, so that name order
// cannot come from registration order.
int reg_library(ZIVmodule*) {
    ZIVregister_module(&reg_gamma);
    ZIVregister_module(&reg_alpha);
    // The library's own description ended with the inner registrations.
    EXPECT_EQ(ZIVset_module_name("library itself", MODULE_DATA), -1);
    return 1;
}

// Finds the nth module of that name, counting from 0, or returns -1. The countdown stands last in
// the condition, so it moves only when a name matches: with nth 1 the first match lowers it to 0
// and the second is returned.
int index_of(const char* name, int nth) {
    for (int i = 0; i < ZIVmodule_count(); ++i)
        if (std::strcmp(ZIVmodule_at(i)->name, name) == 0 && nth-- == 0) return i;
    return -1;
}

TEST(LegacyDescription, TheRegistryKeepsModulesInNameOrder) {
    // The registry outlives the test, so a second run in the same process would find the modules
    // of the first and the counts and positions would be off.
    static bool done = false;
    ASSERT_FALSE(done) << "registers once per process";
    done = true;
    // Counting from here keeps the check independent of modules registered earlier.
    const int before = ZIVmodule_count();
    kt_test::Capture cap;
    const ZIVdescription list[] = {&reg_beta, &reg_library, &reg_beta_again};
    ZIVregister_modules(list, 3);
    // The four are beta, gamma, alpha and the second beta.
    EXPECT_EQ(ZIVmodule_count(), before + 4) << "the library adds its two modules, not itself";
    const int alpha = index_of("regtest alpha", 0), beta = index_of("regtest beta", 0),
              beta2 = index_of("regtest beta", 1), gamma = index_of("regtest gamma", 0);
    EXPECT_LT(alpha, beta);
    EXPECT_EQ(beta2, beta + 1);
    EXPECT_EQ(ZIVmodule_at(beta)->kind, MODULE_FILTER) << "equal names stay in registration order";
    EXPECT_EQ(ZIVmodule_at(beta2)->kind, MODULE_DATA);
    EXPECT_LT(beta2, gamma);
    EXPECT_EQ(index_of("library itself", 0), -1);
    // A description can also be looked up as a function, under "AC" plus the module name. Of two
    // equal names the later registration wins there, while the registry keeps both.
    EXPECT_EQ(OMname_to_func("ACregtest alpha"), reinterpret_cast<OMgeneric_func>(&reg_alpha));
    EXPECT_EQ(OMname_to_func("ACregtest beta"), reinterpret_cast<OMgeneric_func>(&reg_beta_again));
}

TEST(LegacyDescription, ModifyingAParameterClampsItAndWritesItsObjects) {
    // Each parameter is matched by name to an object of the group, with its bounds in objects
    // ending in _min and _max.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group mod { int level; int level_min; int level_max; "
                             "float a_b_c; float a_b_c_min; float a_b_c_max; string label; };",
                             0),
              1);
    const OMobj_id mod = OMfind_str_subobj(OMinst_obj, "mod", 0);
    const Described d = describe([](ZIVmodule*) {
        ZIVset_module_name("mod", MODULE_FILTER);
        ZIVadd_parameter("level", "integer", 5, 0, 100);
        ZIVadd_float_parameter("a b/c", 1.0, 0.0, 2.0);
        ZIVadd_parameter("label", "string", reinterpret_cast<ZIVslot>("x"), 0, 0);
        return 1;
    });
    ZIVmodule* m = d.module;
    // Joins the record to the OM object that the modify calls write into; they take neither as an
    // argument.
    ZIVset_current_module(m, mod);
    // A bit planted by hand, to show that modifying a parameter leaves the mask alone.
    m->parameters[0].changed = 0x10;
    // The second argument selects the parts to modify: 1 the value, 2 the minimum, 4 the maximum.
    // With 1 the two zeros given as bounds are ignored, so 200 is clamped by the old maximum to
    // 100.
    EXPECT_EQ(ZIVmodify_parameter("level", 1, 200, 0, 0), 1);
    EXPECT_EQ(m->parameters[0].value, 100);
    EXPECT_EQ(m->parameters[0].changed, 0x10u) << "the changed bits are kept";
    int v = 0;
    OMget_int_val(OMfind_str_subobj(mod, "level", 0), &v);
    EXPECT_EQ(v, 100);
    // New bounds clamp the current value; only the flagged parts are written.
    OMset_int_val(OMfind_str_subobj(mod, "level", 0), -5);
    // 6 is 2 + 4, so both bounds are taken and the value argument 0 is ignored. The held 100 falls
    // to the new maximum of 50 in the record, while the object keeps the -5 planted above.
    EXPECT_EQ(ZIVmodify_parameter("level", 6, 0, 10, 50), 1);
    EXPECT_EQ(m->parameters[0].value, 50);
    OMget_int_val(OMfind_str_subobj(mod, "level", 0), &v);
    EXPECT_EQ(v, -5) << "the value was not asked for";
    OMget_int_val(OMfind_str_subobj(mod, "level_max", 0), &v);
    EXPECT_EQ(v, 50);
    // 7 modifies all three parts, and the new bounds apply to the new value: 3.0 becomes 1.5, not
    // the 2.0 the old maximum would have given.
    EXPECT_EQ(ZIVmodify_float_parameter("a b/c", 7, 3.0, 0.5, 1.5), 1);
    double r = 0;
    OMget_real_val(OMfind_str_subobj(mod, "a_b_c", 0), &r);
    EXPECT_EQ(r, 1.5) << "blanks and '/' become '_' in the object's name";
    OMget_real_val(OMfind_str_subobj(mod, "a_b_c_min", 0), &r);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(ZIVmodify_parameter("label", 1, reinterpret_cast<ZIVslot>("new"), 0, 0), 1);
    char text[16] = "";
    OMret_str_val(OMfind_str_subobj(mod, "label", 0), text, sizeof text);
    EXPECT_STREQ(text, "new");
    {
        kt_test::Capture cap;
        // An unknown parameter gives 0, while a bad property type below gives -1.
        EXPECT_EQ(ZIVmodify_parameter("missing", 1, 0, 0, 0), 0);
        EXPECT_EQ(cap.text(), "ZIVmodify_parameter called with unknown parameter: missing\n");
    }
    {
        kt_test::Capture cap;
        EXPECT_EQ(ZIVmodify_parameter_prop("level", "p", "colour", 1), -1);
        EXPECT_EQ(cap.text(),
                  "Module mod: ZIVmodify_parameter_prop(): invalid type \"colour\"\n\n");
    }
    // The current module is cleared before its record is freed, so nothing is left pointing at it.
    ZIVset_current_module(nullptr, OMnull_obj);
    ZIVmodule_free(m);
    kt_test::destroyInstances();
}

TEST(LegacyDescription, NamesMapOntoObjectNamesAndKinds) {
    char out[80];
    ACmake_obj_name("a b/c d", out, sizeof out);
    EXPECT_STREQ(out, "a_b_c_d");
    const struct {
        const char* type;
        // Two separate numberings of the same type names. They group differently: "choice" has its
        // own number, 5, in the first but shares 8 with "string" in the second.
        int ziv;
        int ivan;
    } kCases[] = {{"integer", 1, 3}, {"oneshot", 1, 3}, {"real", 2, 4},
                  {"float", 2, 4},   {"string", 3, 8},  {"choice", 5, 8},
                  {"field", 4, 7},   {"struct", 4, 7},  {"geom", 4, 7}};
    for (const auto& c : kCases) {
        EXPECT_EQ(get_ziv_type(c.type), c.ziv) << c.type;
        EXPECT_EQ(get_ivan_type(c.type), c.ivan) << c.type;
    }
    kt_test::Capture cap;
    // An unknown name is reported and still gets a number, the same 4 that "field" has.
    EXPECT_EQ(get_ziv_type("mystery"), 4);
    EXPECT_EQ(cap.text(), "AC get_ziv_type: unknown data type: mystery\n\n");
    EXPECT_EQ(ZIVhash_name(""), 0);
    // The characters are summed and reduced modulo 10: 97 + 98 is 195, which gives 5.
    EXPECT_EQ(ZIVhash_name("ab"), (97 + 98) % 10);
    // As a signed character 0xff is -1, and the C++ remainder keeps the sign, so a hash can be
    // negative.
    EXPECT_EQ(ZIVhash_name("\xff"), -1) << "characters count as signed";
}

}  // namespace
