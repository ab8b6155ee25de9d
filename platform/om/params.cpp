#include "platform/om/params.h"

#include <cstdlib>

namespace kt::om {

namespace {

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

}  // namespace kt::om
