// The language of the user's texts: Japanese when "XP_LANG" begins "ja_JP" or equals
// "Japanese_Japan.932", English otherwise. The environment is read at each call.
#pragma once

namespace kt::os {

enum class Language { English, Japanese };

Language language();

// The text for the user's language.
const char* localText(const char* english, const char* japanese);

}  // namespace kt::os
