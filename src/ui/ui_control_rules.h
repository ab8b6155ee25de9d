// The arithmetic of the value controls, kept apart from the windows so that it can be checked
// without a display: which typed characters a numeric field takes, how a typed text becomes a
// number, the line ends of text fields, the sizes of a text field from rows and columns, and
// how a slider maps values to the positions of its bar.
#pragma once

#include <string>

namespace kt::ui {

// ---- typed text ----

// Whether an edit control takes a typed character: every one without the digit filter; with
// it, the digits, '.', '-', '+', 'E', 'e' and the control characters below 0x20.
bool edit_accepts_char(unsigned ch, bool digit_filter);

// The number at the start of a typed text (leading blanks skipped) → true with *value set;
// false, *value untouched, when the text does not start with a number or the number is not
// finite. A text that is no number is never read as 0.
bool parse_typed_number(const char* text, double* value);

// Towards an edit control: a carriage return before every line feed that does not follow one.
std::string text_to_edit(const std::string& text);
// Back from one: every carriage return directly before a line feed removed, in place.
void text_from_edit(std::string& text);

// Sizes of a text field in pixels from its rows and columns and the font's metrics.
int text_rows_height(int rows, int font_height, int external_leading);
int text_columns_width(int columns, int max_char_width);

// ---- sliders ----

// The bar's logical positions run from 0 to this.
constexpr int kSliderSpan = 32767;

// The logical position of a value: 0 when max equals min (or the range is not a number),
// else trunc((v − min) × 32767.999 / (max − min)), held to 0 ... 32767.
int slider_position(double value, double min, double max);
// The value at a logical position: min + (max − min) × p / 32767.
double slider_value(int position, double min, double max);
// Logical position to the thumb position of the bar and back (the same rule both ways):
// horizontal bars run from the left, vertical ones from the bottom; reversed turns either.
int slider_thumb(int position, bool horizontal, bool reversed);
// The thumb position of a value after a scroll: trunc((v − min) / (max − min) × 32767), 0 when
// max equals min.
int slider_scroll_thumb(double value, double min, double max);

// "decimalPoints" as the slider uses it: above 8 becomes 8; a negative one 2 when painting,
// 0 when scrolling. *corrected tells whether the value has to be written back.
int slider_decimals(int raw, bool scrolling, bool* corrected);

// Steps of the arrows and the page areas: a line is 10^-d (1 in integer mode), a page
// "increment" (at least 1 in integer mode).
double slider_line_step(int decimals, bool integer_mode);
double slider_page_step(double increment, bool integer_mode);
// A page that covers the whole range (min ... max) or more is a tenth of the range instead
// (at least 1, whole, in integer mode): a click in the trough moves by a page, not to the end.
double slider_page_within(double page, double min, double max, bool integer_mode);

// The value held to min ... max (below min → min, otherwise above max → max).
double slider_limit(double value, double min, double max);

}  // namespace kt::ui
