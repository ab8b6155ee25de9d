/*
 * Formats an array of doubles as fixed-point strings on the same object, after checking the number
 * of decimals against the allowed range.
 */
#include "src/dv/value_texts.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/om/params.h"

namespace {

constexpr const char kTextsRoutine[] = "KTvalue_texts";
constexpr int kMostDecimals = 20;

}  // namespace

int KTvalue_texts_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int decimals = p.get("decimals", 2);
    if (!p.check(kTextsRoutine, "decimals", decimals, 0, kMostDecimals)) {
        p.set_strings("texts", {});
        return 0;
    }
    const ArrBlock<const double> values = p.get_array<double>("values");
    std::vector<std::string> texts;
    const int64_t n = values ? values.size() : 0;
    texts.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double v = values.get()[i];
        // The first call only measures: 3.14159 with 2 decimals gives 4, so the buffer gets 5
        // bytes to hold the terminator and is then cut back to 4.
        const int len = std::snprintf(nullptr, 0, "%.*f", decimals, v);
        std::string t(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
        if (len > 0) std::snprintf(t.data(), t.size(), "%.*f", decimals, v);
        t.resize(static_cast<size_t>(len > 0 ? len : 0));
        texts.push_back(std::move(t));
    }
    p.set_strings("texts", texts);
    return 1;
}
