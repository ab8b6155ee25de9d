/*
 * Converts between object units and pixels and turns numbers into the texts that controls show.
 * One function-local static holds the scale factors: sizes read from an object are multiplied by
 * the object-to-pixel pair, geometry written back by the pixel-to-object pair. Formatting goes in
 * steps: UInumberFormat builds a printf format, print applies it, and the text is parsed back into
 * the caller's number. The two formatting functions keep separate static strings, so a call of one
 * leaves the other's last result intact.
 */
#include "src/ui/ui_scale_format.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/om/params.h"
#include "platform/raster/raster.h"

namespace {

struct DisplayScale {
    double objToPixelX = 1.0;
    double objToPixelY = 1.0;
    double pixelToObjX = 1.0;
    double pixelToObjY = 1.0;
};

DisplayScale& scale() {
    static DisplayScale s;
    return s;
}

// The formatted texts grow with what they hold: a value of 1e300 in fixed form, or many
// decimals, is longer than any fixed buffer.
std::string& number_text() {
    static std::string s;
    return s;
}
std::string& value_text() {
    static std::string s;
    return s;
}

// Formats twice: the first call only measures, the second writes into a string with one extra byte
// for the terminating NUL, which the last resize drops. A failed or empty conversion gives an
// empty text.
std::string print(const std::string& format, double value) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The width "d + 2" of a format, kept within what printf takes.
int padded_width(int decimals) {
    // The width stays at 1 or more: for -5 decimals the sum would be -3, and printf would read its
    // minus sign as the left-align flag.
    return decimals > 1000 ? 1002 : decimals < -1 ? 1 : decimals + 2;
}

}  // namespace

void UIinitDisplayScale() {
    scale() = DisplayScale{};
}

void UIgetDisplayScale(double* x, double* y) {
    if (x) *x = scale().objToPixelX;
    if (y) *y = scale().objToPixelY;
}

void UIgetPixelScale(double* x, double* y) {
    if (x) *x = scale().pixelToObjX;
    if (y) *y = scale().pixelToObjY;
}

std::string UInumberFormat(int decimals, int mode) {
    const int d = decimals > 1000 ? 1000 : decimals;
    if (mode == 0) return "%.10g";
    char buf[64];
    if (mode == 2) {
        std::snprintf(buf, sizeof buf, "%%0%d.%de", padded_width(d), d < 0 ? 0 : d);
        return buf;
    }
    if (d > 0) {
        // Three decimals give "%05.3f", which prints 1.5 as "1.500". With d capped at 1000 the
        // longest format still fits buf easily.
        std::snprintf(buf, sizeof buf, "%%0%d.%df", padded_width(d), d);
        return buf;
    }
    return "%01.0f";
}

const char* UIformatNumber(double* value, int decimals, int mode) {
    std::string& out = number_text();
    const double v = value ? *value : 0.0;
    out = print(UInumberFormat(decimals, mode), v);
    // In mode 1 with two decimals, 3.14159 prints as "3.14" and the caller's number becomes 3.14.
    // A null pointer prints 0.
    if (value) *value = std::atof(out.c_str());
    return out.c_str();
}

const char* UIformatValue(OMobj_id id, double* value, int decimals, int mode) {
    std::string& out = value_text();
    const std::string format = UInumberFormat(decimals, mode);
    const kt::om::Params p(id);
    // The object's "value" only decides which text is used; the number printed is the caller's.
    if (p.get<double>("value")) {
        out = print(format, value ? *value : 0.0);
        if (value) *value = std::atof(out.c_str());
        return out.c_str();
    }
    out = p.get_string("nullString").value_or(std::string());
    return out.c_str();
}

void UIcomputeDefaultSize(OMobj_id id, int kind, const char* text, int* width, int* height) {
    int tw = 0, th = 0;
    if (text) {
        RSdc* dc = RSdc_create();
        RSdc_select_font(dc, RSfont_stock_fixed());
        if (!RSdc_text_extent(dc, text, static_cast<int>(std::char_traits<char>::length(text)),
                              &tw, &th)) {
            // A failed measurement counts as no text, so kind 1 is then 16 pixels wide.
            tw = th = 0;
        }
        RSdc_delete(dc);
    }
    const kt::om::Params p(id);
    const DisplayScale& s = scale();
    int w, h;
    if (const std::optional<double> ow = p.get<double>("width")) {
        // The cast drops the fraction: 100.7 at a factor of 1.0 gives 100. Width and height are
        // decided separately, so one can come from the object and the other from the text.
        w = static_cast<int>(s.objToPixelX * *ow);
    } else if (kind == 1) {
        w = tw + 16;
    } else if (kind >= 2 && kind <= 4) {
        w = tw + 20;
    } else {
        w = tw;
    }
    if (const std::optional<double> oh = p.get<double>("height")) {
        h = static_cast<int>(s.objToPixelY * *oh);
    } else if (kind >= 1 && kind <= 4) {
        h = 24;
    } else {
        h = th;
    }
    if (width) *width = w;
    if (height) *height = h;
}

namespace {
void store_scaled(OMobj_id id, int x, int y, const int* width, const int* height) {
    if (OMis_null_obj(id)) return;
    const DisplayScale& s = scale();
    OMpush_ctx(id, 2, 2, 0);
    const auto put = [&](const char* name, double v) {
        const OMobj_id sub = OMfind_subobj(id, OMstr_to_name(name), 0);
        if (!OMis_null_obj(sub)) OMset_real_val(sub, v);
    };
    put("x", x * s.pixelToObjX);
    put("y", y * s.pixelToObjY);
    // A null width or height means that only the position is stored.
    if (width) put("width", *width * s.pixelToObjX);
    if (height) put("height", *height * s.pixelToObjY);
    OMpop_ctx(id);
}
}  // namespace

void UIstoreGeometryScaled(OMobj_id id, int x, int y, int width, int height) {
    store_scaled(id, x, y, &width, &height);
}

void UIstorePositionScaled(OMobj_id id, int x, int y) {
    store_scaled(id, x, y, nullptr, nullptr);
}
