// Text encodings and the language of the user.
//
// Texts are UTF-8 throughout, so there is nothing to convert between the Japanese byte encodings;
// the language still decides which texts (messages, fonts) the program shows.
#pragma once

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
