// The language of the user's texts: Japanese when "XP_LANG" begins "ja_JP" or equals
// "Japanese_Japan.932", English otherwise. The environment is read at each call.
#pragma once

#include <string_view>

namespace kt::os {

enum class Language { English, Japanese };

Language language();

// The text for the user's language.
const char* localText(const char* english, const char* japanese);

// The columns a UTF-8 text takes on the screen: 2 for a wide (CJK, full-width) character, 0 for
// a combining mark, 1 for any other character, half-width kana included. A byte that begins no
// valid character counts as one column, so a text in another encoding still gets a width.
int displayWidth(std::string_view utf8);

}  // namespace kt::os
