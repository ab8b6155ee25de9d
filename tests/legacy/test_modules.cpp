/*
 * Implements two small modules whose compute functions log what they receive in a shared trace,
 * which tests read after a run. Each description function declares ports and parameters and then
 * sets the procedures to call. The counter keeps its total in the instance pointer: init allocates
 * it, compute adds to it and destroy frees it.
 */
#include "tests/legacy/test_modules.h"

#include <cstdlib>
#include <cstring>

#include "src/legacy/cli.h"

namespace legacy_test {

Trace& trace() {
    static Trace t;
    return t;
}

namespace {

int scale_compute(int in, float** out, float* factor, int offset, const char* mode, int enabled) {
    Trace& t = trace();
    t.calls.push_back("scale compute");
    t.last_in = in;
    t.last_factor = factor ? *factor : -1;
    t.last_mode = mode ? mode : "(null)";
    // The change flags are asked before the disabled case returns, so a run that leaves its output
    // alone is traced as well.
    t.in_changed = ZIVinput_changed("in", 0);
    t.factor_changed = ZIVparameter_changed("factor");
    if (!enabled) {
        ZIVmark_output_unchanged("out");
        return 1;
    }
    // A missing factor counts as 1 here, though the trace shows -1. With in 3, offset 1 and factor
    // 2, "multiply" gives (3 + 1) * 2 = 8 and other modes 3 * 2 + 1 = 7.
    const float f = factor ? *factor : 1.0f;
    // An output that holds nothing yet has no cell.
    if (!*out) *out = static_cast<float*>(std::malloc(sizeof(float)));
    **out = (mode && std::strcmp(mode, "multiply") == 0)
                ? (static_cast<float>(in + offset)) * f
                : static_cast<float>(in) * f + static_cast<float>(offset);
    return 1;
}

struct Total {
    int total;
};

int counter_init() {
    trace().calls.push_back("counter init");
    ZIVinstance_pointer() = std::calloc(1, sizeof(Total));
    return 1;
}

int counter_destroy() {
    trace().calls.push_back("counter destroy");
    std::free(ZIVinstance_pointer());
    ZIVinstance_pointer() = nullptr;
    return 1;
}

int counter_compute(int* count, int step, const char* label, int hold) {
    trace().calls.push_back(std::string("counter compute ") + (label ? label : "(null)"));
    auto* total = static_cast<Total*>(ZIVinstance_pointer());
    // The total grows even while hold is set, so the first run after it jumps by the steps held
    // back.
    if (total) total->total += step;
    if (hold) {
        ZIVmark_output_unchanged("count");
        return 1;
    }
    *count = total ? total->total : -1;
    return 1;
}

}  // namespace

int scale_value_desc(ZIVmodule*) {
    ZIVset_module_name("scale value", MODULE_FILTER);
    ZIVcreate_input_port("in", "integer", ZIV_PORT_REQUIRED);
    ZIVcreate_output_port("out", "real");
    ZIVadd_float_parameter("factor", 2.0, 0.0, 10.0);
    ZIVadd_parameter("offset", "integer", 0, -100, 100);
    ZIVadd_parameter("mode", "choice", reinterpret_cast<ZIVslot>("add"),
                     reinterpret_cast<ZIVslot>("add,multiply"), reinterpret_cast<ZIVslot>(","));
    ZIVadd_parameter("enabled", "boolean", 1, 0, 0);
    // The cast hides the signature from the compiler: the function's arguments must match the
    // input, the output and then the parameters in the order added above.
    ZIVset_compute_proc(reinterpret_cast<ZIVcompute>(&scale_compute));
    return 1;
}

int counter_desc(ZIVmodule*) {
    ZIVset_module_name("counter", MODULE_DATA);
    ZIVcreate_output_port("count", "integer");
    const int step = ZIVadd_parameter("step", "integer", 1, 1, 10);
    ZIVconnect_widget(step, "islider");
    ZIVadd_parameter("label", "string", reinterpret_cast<ZIVslot>("ticks"), 0, 0);
    ZIVadd_parameter("hold", "boolean", 0, 0, 0);
    ZIVset_init_proc(&counter_init);
    ZIVset_destroy_proc(&counter_destroy);
    ZIVset_compute_proc(reinterpret_cast<ZIVcompute>(&counter_compute));
    return 1;
}

void bottom_context() {
    if (!CLIcontext_current()) CLIcontext_push("tests", CLIstdin(), CLIstdout(), CLIstderr(), 0);
}

int library_desc(ZIVmodule*) {
    ZIVregister_module(&scale_value_desc);
    ZIVregister_module(&counter_desc);
    return 1;
}

}  // namespace legacy_test
