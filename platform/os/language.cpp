/*
 * Picks between English and Japanese texts and measures how many screen columns a UTF-8 text
 * takes. For the width, displayWidth walks the bytes, next_char decodes one character at a time
 * and columns_of looks its code point up in fixed ranges.
 */
#include "platform/os/language.h"

#include <cstdint>
#include <utility>

#include "platform/file/kanji.h"

namespace kt::os {

Language language() {
    return KTis_japanese_language() ? Language::Japanese : Language::English;
}

const char* localText(const char* english, const char* japanese) {
    return language() == Language::Japanese ? japanese : english;
}

namespace {

// Decodes the character at text[i] → its code point and byte count; (-1, 1) for a byte that
// begins no valid character.
std::pair<int32_t, size_t> next_char(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {b, 1};
    size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return {-1, 1};
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E3
    // 81 82 gives 3, then 0xC1, then 0x3042.
    int32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) return {-1, 1};
        c = (c << 6) | (t & 0x3F);
    }
    // Over-long forms and surrogates are no characters.
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return {-1, 1};
    return {c, n};
}

int columns_of(int32_t c) {
    struct Range {
        int32_t from, to;
    };
    static constexpr Range kZero[] = {{0x0300, 0x036F}, {0x200B, 0x200F}, {0x3099, 0x309A},
                                      {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static constexpr Range kWide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    // The zero-width ranges go first because 0x3099 and 0x309A also lie in the wide range 0x3041
    // to 0x33FF.
    for (const Range& r : kZero)
        if (c >= r.from && c <= r.to) return 0;
    for (const Range& r : kWide)
        if (c >= r.from && c <= r.to) return 2;
    return 1;
}

}  // namespace

// next_char moves on by at least one byte, so the loop ends on any input. A character cut off at
// the end counts one column per byte: E3 81 gives 2.
int displayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto [c, n] = next_char(utf8, i);
        width += c < 0 ? 1 : columns_of(c);
        i += n;
    }
    return width;
}

}  // namespace kt::os
