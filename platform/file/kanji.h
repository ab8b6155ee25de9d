// Text encodings and the language of the user.
//
// Texts are UTF-8 throughout, so there is nothing to convert between the Japanese byte encodings;
// the language still decides which texts (messages, fonts) the program shows.
#pragma once

#include <string>
#include <vector>

// Copy `in` to `out` (which must hold strlen(in) + 1 bytes; the two may be the same) and return
// 0: nothing was converted.
int KANJIsjis_to_euc(const char* in, char* out);
int KANJIeuc_to_sjis(const char* in, char* out);

// Non-zero when the text holds a multi-byte character (a byte of 0xC2 or above, a UTF-8 lead).
int KANJIencoding(const char* text);

// 1 when "XP_LANG" begins "ja_JP" or equals "Japanese_Japan.932", else 0.
int KTis_japanese_language();

// 1 when the user's language is Japanese: "XP_LANG" decides when it is set and not empty (see
// KTis_japanese_language); otherwise the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty, when it begins "ja_JP". Reads the environment only; the process locale is never
// changed.
int LOCALEget_cset();

// ---- font families per language ----

// Character sets of a family: the codes of the classic font-set names.
enum : int {
    LOCALE_ANSI_CHARSET = 0,
    LOCALE_SHIFTJIS_CHARSET = 128,
    LOCALE_HANGEUL_CHARSET = 129,
    LOCALE_GB2312_CHARSET = 134,
    LOCALE_CHINESEBIG5_CHARSET = 136,
};
// The code of a character-set name ("ANSI_CHARSET", "SHIFTJIS_CHARSET", "GB2312_CHARSET",
// "HANGEUL_CHARSET", "CHINESEBIG5_CHARSET"); 0 for any other text.
int LOCALEcharset_code(const char* name);

struct LOCALEfont_family {
    const char* family;  // UTF-8, a name fontconfig knows
    int charset;
};
struct LOCALEfamily {
    std::string family;
    int charset;
};
// Adds the families (copied) to those of the locale: 0 the default, else the object-manager
// name of the locale's text ("ja_JP") → 1. The windows draw text in the families of the user's
// language first, then in those of the default.
int LOCALEadd_font_families(int locale, const LOCALEfont_family* families, int count);
// The families of a locale, in the order they were added.
std::vector<LOCALEfamily> LOCALEfont_families(int locale);
// The user's language as a locale text: "ja_JP" when LOCALEget_cset says Japanese, else the
// language and country of the first of LC_ALL, LC_MESSAGES and LANG that is set ("zh_CN" of
// "zh_CN.UTF-8"); empty for none, "C" or "POSIX".
std::string LOCALEuser_locale();
// Forgets every family (tests).
void LOCALEclear_font_families();
