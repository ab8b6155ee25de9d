/*
 * Three independent update functions, each driven by a flag on its own object: "minmax_init" for
 * the first, "trigger" for the others. Values are read from sub-objects by name, computed on local
 * copies and written back to the same object; nothing is kept between calls. The first clears its
 * flag, while the other two leave "trigger" set.
 */
#include "src/ui/kt_value_modules.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/dtype.h"
#include "platform/om/params.h"

namespace kt::ui {

// 2.5 prints as "2.500000000000"; dropping zeros leaves "2.5", so the result is 1. 3.0 stops at
// "3." and gives 0. Decimals past the twelfth are rounded away, so the result is never above 12.
// Infinity and NaN print without a point and return `current`.
int decimals_needed(double value, int current) {
    // The largest double prints 309 digits before the point, so 512 bytes hold every value.
    char text[512];
    std::snprintf(text, sizeof text, "%24.12f", value);
    const char* point = std::strchr(text, '.');
    if (!point) return current;
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == '0') --end;
    return static_cast<int>(end - static_cast<size_t>(point - text) - 1);
}

}  // namespace kt::ui

int KTUISetvalMinMaxUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get<int>("minmax_init") != 1) return 1;
    // Cleared before the value is read, so a request without a readable "value_in" is used up too.
    p.set("minmax_init", 0);
    const std::optional<double> value = p.get<double>("value_in");
    if (!value) return 1;
    // A missing limit counts as 0: with neither limit set, a value of 5 leaves the minimum alone
    // and sets the maximum to 5.
    const double lo = p.get("min_in", 0.0);
    const double hi = p.get("max_in", 0.0);
    const int precision = p.get("precision_in", 0);
    const int needed = kt::ui::decimals_needed(*value, precision);
    // Written this way round so that a value that is no number also becomes the minimum.
    if (!(*value >= lo)) p.set("min_in", *value);
    if (*value > hi) p.set("max_in", *value);
    // Precision only grows: a value needing 1 decimal leaves a precision of 3 as it is.
    if (needed > precision) p.set("precision_in", needed);
    return 1;
}

int KTsleep_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int seconds = p.get("time", 0);
    const std::optional<int> trigger = p.get<int>("trigger");
    if (trigger && *trigger != 0) {
        // Blocks the calling thread. A zero or negative time skips the pause, but "trigger" is
        // still written below.
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
        p.set("trigger", *trigger);
    }
    return 1;
}

namespace {

struct FreeText {
    void operator()(char* s) const { std::free(s); }
};

// Copies "in_value" into "def_value" and into an unset "value", read and written as T →
// the status of the last set.
template <typename T>
int copy_param(OMobj_id in, OMobj_id def, OMobj_id value, int (*get)(OMobj_id, T*),
               int (*set)(OMobj_id, T)) {
    T v{};
    // An input that cannot be read is copied as zero.
    if (get(in, &v) != 1) v = T{};
    int status = set(def, v);
    T old{};
    // A value that already reads is kept, and the status stays that of the default's set.
    if (get(value, &old) != 1) status = set(value, v);
    return status;
}

}  // namespace

int KTset_param_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<int> trigger = p.get<int>("trigger");
    if (!trigger || *trigger == 0) return 0;
    // Paired with the pop at the end; no path between them returns early.
    OMpush_ctx(obj, 0, 0, 0);
    const OMobj_id value = p.find("value");
    const OMobj_id in = p.find("in_value");
    const OMobj_id def = p.find("def_value");
    int t_in = OM_TYPE_UNSET, t_def = OM_TYPE_UNSET, t_value = OM_TYPE_UNSET;
    const int in_status = OMget_data_type(in, &t_in);
    if (in_status != 1) t_in = OM_TYPE_UNSET;
    if (OMget_data_type(def, &t_def) != 1) t_def = OM_TYPE_UNSET;
    if (OMget_data_type(value, &t_value) != 1) t_value = OM_TYPE_UNSET;
    // The input's type wins, then the default's, then the value's. With an untyped input and an
    // int default, all three become int.
    int type = t_in != OM_TYPE_UNSET ? t_in : t_def != OM_TYPE_UNSET ? t_def : t_value;
    if (type != OM_TYPE_UNSET) {
        OMset_data_type(in, type);
        OMset_data_type(def, type);
        OMset_data_type(value, type);
    }
    // When the input's type query fails, nothing is copied and that status is returned, even if a
    // type was assigned above.
    int status = in_status;
    if (in_status == 1) {
        switch (type) {
            case DTYPE_CHAR:
            case DTYPE_BYTE:
            case DTYPE_SHORT:
            case DTYPE_INT:
                status = copy_param<int>(in, def, value, OMget_int_val, OMset_int_val);
                break;
            case DTYPE_LONG:
                status = copy_param<int64_t>(in, def, value, OMget_long_val, OMset_long_val);
                break;
            case DTYPE_FLOAT:
            case DTYPE_DOUBLE:
                status = copy_param<double>(in, def, value, OMget_real_val, OMset_real_val);
                break;
            case OM_TYPE_STRING: {
                char* raw = nullptr;
                if (OMget_str_val(in, &raw, 0) != 1) raw = nullptr;
                std::unique_ptr<char, FreeText> text(raw);
                const char* v = text ? text.get() : "";
                status = OMset_str_val(def, v);
                char* old = nullptr;
                // This read only tests whether "value" has a text; the allocated copy is freed at
                // once.
                if (OMget_str_val(value, &old, 0) == 1 && old) {
                    std::free(old);
                } else {
                    status = OMset_str_val(value, v);
                }
                break;
            }
            case OM_TYPE_PTR:
                std::fputs("KTset_param: Sorry!; PTR type is Not Supported\n", stderr);
                status = 0;
                break;
            default: break;
        }
    }
    OMpop_ctx(obj);
    return status;
}
