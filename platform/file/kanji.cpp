#include "platform/file/kanji.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

int copy_unconverted(const char* in, char* out) {
    if (!out) return 0;
    if (!in) {
        out[0] = '\0';
        return 0;
    }
    if (in != out) std::memmove(out, in, std::strlen(in) + 1);
    return 0;
}

bool begins_ja_jp(const char* s) {
    return s && std::strncmp(s, "ja_JP", 5) == 0;
}

}  // namespace

int KANJIsjis_to_euc(const char* in, char* out) {
    return copy_unconverted(in, out);
}

int KANJIeuc_to_sjis(const char* in, char* out) {
    return copy_unconverted(in, out);
}

int KANJIencoding(const char* text) {
    if (!text) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0xC2) return 1;
    return 0;
}

int KTis_japanese_language() {
    const char* lang = std::getenv("XP_LANG");
    if (!lang) return 0;
    return begins_ja_jp(lang) || std::strcmp(lang, "Japanese_Japan.932") == 0 ? 1 : 0;
}

int LOCALEget_cset() {
    if (const char* xp = std::getenv("XP_LANG"); xp && *xp) return KTis_japanese_language();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return begins_ja_jp(v) ? 1 : 0;
    }
    return 0;
}
