/*
 * Reads and writes texts and arrays in the object manager and checks numbers against a range. The
 * free functions take an id; the Params methods turn a name into one with find on every call.
 * Allocated texts pass through take_text, which copies and frees them, and sizes through size_of,
 * where an unreadable array counts as empty. Only the range checks report through ERRverror.
 */
#include "platform/om/params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/err.h"

namespace kt::om {

namespace {

// Frees text on failure too; callers start it at null, which free accepts.
std::optional<std::string> take_text(int status, char* text) {
    std::optional<std::string> out;
    if (status == 1 && text) out = text;
    std::free(text);
    return out;
}

int64_t size_of(OMobj_id id) {
    int64_t n = 0;
    return OMget_array_size_n(id, &n) == 1 && n > 0 ? n : 0;
}

}  // namespace

std::optional<std::string> string_value(OMobj_id id) {
    char* text = nullptr;
    const int r = OMget_str_val(id, &text, 0);
    return take_text(r, text);
}

std::vector<std::string> string_values(OMobj_id id) {
    std::vector<std::string> out;
    const int64_t n = size_of(id);
    out.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        char* text = nullptr;
        const int r = OMget_str_array_val(id, i, &text, 0);
        // An unreadable element becomes an empty string, so later ones keep their positions.
        out.push_back(take_text(r, text).value_or(std::string()));
    }
    return out;
}

bool set_string_values(OMobj_id arr, const std::vector<std::string>& values) {
    // The entries are stored even when the size cannot be set (a fixed size that fits them).
    bool all = OMset_array_size(arr, static_cast<int64_t>(values.size())) == 1;
    // The store stands left of &&, so it still runs after an earlier failure.
    for (size_t i = 0; i < values.size(); ++i)
        all = OMset_str_array_val(arr, static_cast<int64_t>(i), values[i].c_str()) == 1 && all;
    return all;
}

OMobj_id Params::object(const char* name) const {
    const OMobj_id sub = find(name);
    OMobj_id target = sub;
    OMget_obj_val(sub, &target);
    return target;
}

std::optional<std::string> Params::get_string(const char* name, int64_t index) const {
    const OMobj_id arr = find(name);
    if (index < 0 || index >= size_of(arr)) return std::nullopt;
    char* text = nullptr;
    const int r = OMget_str_array_val(arr, index, &text, 0);
    return take_text(r, text);
}

int64_t Params::array_size(const char* name) const {
    return size_of(find(name));
}


bool Params::check(const char* routine, const char* name, double value, double lo,
                   double hi) const {
    // Index -1 means a single value: no "[index]" is added to the message.
    return check_element(routine, name, -1, value, lo, hi);
}

bool Params::check_element(const char* routine, const char* name, int64_t index, double value,
                           double lo, double hi) const {
    // Both bounds are allowed values. Infinity needs this test, as an infinite bound would let it
    // through.
    const bool finite = std::isfinite(value);
    if (finite && value >= lo && value <= hi) return true;
    // The value's own object: the parameter followed through its connections.
    OMobj_id id = find(name);
    // The hop limit ends a ring of connections; the walk only serves the message.
    for (int hops = 0; hops < 32 && !OMis_null_obj(id); ++hops) {
        OMobj_id next = OMnull_obj;
        if (OMget_obj_val(id, &next) != 1 || OMis_null_obj(next) || next.elem == id.elem) break;
        id = next;
    }
    char path[512];
    const char* where = OMis_null_obj(id) ? nullptr : OMret_obj_path(id, path, sizeof path);
    std::string what = where ? where : name;
    if (index >= 0) what += "[" + std::to_string(index) + "]";
    // With bounds 0 and 10, 12 is "not 0 to 10"; with hi at kHuge, -2 is "below 0".
    char range[96] = "";
    if (!finite)
        std::snprintf(range, sizeof range, "not a finite number");
    else if (lo > -kHuge && hi < kHuge)
        std::snprintf(range, sizeof range, "not %g to %g", lo, hi);
    else if (lo > -kHuge)
        std::snprintf(range, sizeof range, "below %g", lo);
    else
        std::snprintf(range, sizeof range, "above %g", hi);
    ERRverror(routine, ERR_ERROR, "%s is %g, %s", what.c_str(), value, range);
    return false;
}

}  // namespace kt::om
