#include "platform/os/language.h"

#include "platform/file/kanji.h"

namespace kt::os {

Language language() {
    return KTis_japanese_language() ? Language::Japanese : Language::English;
}

const char* localText(const char* english, const char* japanese) {
    return language() == Language::Japanese ? japanese : english;
}

}  // namespace kt::os
