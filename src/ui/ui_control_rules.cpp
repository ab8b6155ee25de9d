/*
 * Turns typed text into characters and numbers a field accepts, converts line ends for edit
 * controls, and does the size and slider arithmetic, keeping no state between calls. A slider
 * value becomes a logical position in slider_position, and slider_value leads back from there.
 * slider_thumb stands between the logical position and the bar; flipping twice gives the start
 * again, so one function serves both directions.
 */
#include "src/ui/ui_control_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kt::ui {

bool edit_accepts_char(unsigned ch, bool digit_filter) {
    if (!digit_filter || ch < 0x20) return true;
    if (ch >= '0' && ch <= '9') return true;
    switch (ch) {
    case '.': case '-': case '+': case 'E': case 'e': return true;
    default: return false;
    }
}

bool parse_typed_number(const char* text, double* value) {
    if (!text) return false;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also reads "inf" and "nan" and overflows on "1e999", so the result is tested for
    // being finite. Text after the number is ignored: "12abc" gives 12.
    if (end == text || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

std::string text_to_edit(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test looks at the input, so an existing "\r\n" stays as it is while "a\nb" becomes
        // "a\r\nb".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

void text_from_edit(std::string& text) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // w never overtakes i, so writing in place does not touch unread characters. "\r\r\n"
        // becomes "\r\n", because the first '\r' does not stand before a line feed.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[w++] = text[i];
    }
    text.resize(w);
}

int text_rows_height(int rows, int font_height, int external_leading) {
    return rows * (font_height + external_leading) + 7;
}

int text_columns_width(int columns, int max_char_width) {
    return columns * max_char_width + 4;
}

int slider_position(double value, double min, double max) {
    const double range = max - min;
    if (range == 0.0 || !std::isfinite(range) || !std::isfinite(value)) return 0;
    // The surplus of .999 keeps a value made by slider_value from landing one position low when
    // rounding left it slightly small. For 0 to 10, the value 5 gives 16383.
    const double p = std::trunc((value - min) * 32767.999 / range);
    if (!(p > 0.0)) return 0;
    if (p > kSliderSpan) return kSliderSpan;
    return static_cast<int>(p);
}

double slider_value(int position, double min, double max) {
    return min + (max - min) * position / kSliderSpan;
}

int slider_thumb(int position, bool horizontal, bool reversed) {
    // Horizontal bars count from the left, vertical ones from the top: a vertical bar has its
    // minimum at the bottom unless reversed.
    const bool flip = horizontal ? reversed : !reversed;
    return flip ? kSliderSpan - position : position;
}

int slider_scroll_thumb(double value, double min, double max) {
    const double range = max - min;
    if (range == 0.0 || !std::isfinite(range) || !std::isfinite(value)) return 0;
    const double p = std::trunc((value - min) / range * 32767.0);
    if (!(p > 0.0)) return 0;
    if (p > kSliderSpan) return kSliderSpan;
    return static_cast<int>(p);
}

int slider_decimals(int raw, bool scrolling, bool* corrected) {
    int d = raw;
    if (d > 8) d = 8;
    if (d < 0) d = scrolling ? 0 : 2;
    // A raw 12 becomes 8 and a raw -1 becomes 2 or 0, both reported as corrected; a raw 3 passes
    // unreported.
    if (corrected) *corrected = d != raw;
    return d;
}

double slider_line_step(int decimals, bool integer_mode) {
    return integer_mode ? 1.0 : std::pow(10.0, -decimals);
}

double slider_page_step(double increment, bool integer_mode) {
    return integer_mode && increment < 1.0 ? 1.0 : increment;
}

double slider_page_within(double page, double min, double max, bool integer_mode) {
    const double span = std::fabs(max - min);
    if (!(span > 0.0) || !std::isfinite(span) || std::fabs(page) < span) return page;
    // A page as large as the whole range would take one click in the trough to the end.
    const double tenth = span / 10.0;
    // A page of 50 on a range of 40 becomes 4; on a range of 3 in integer mode, 0.3 rounds to 0
    // and is raised to 1.
    return integer_mode ? std::max(1.0, std::round(tenth)) : tenth;
}

double slider_limit(double value, double min, double max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

}  // namespace kt::ui
