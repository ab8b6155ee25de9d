/*
 * Answers questions about the user's language from environment variables alone, and keeps one
 * process-wide table of font families per locale number. The Japanese test runs first when the
 * locale text is built, and the other variables are parsed only if it says no. The calls that add,
 * fetch and clear families share the table through one accessor and hold its mutex while they
 * touch it.
 */
#include "platform/file/kanji.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>

namespace {

int copy_unconverted(const char* in, char* out) {
    if (!out) return 0;
    if (!in) {
        out[0] = '\0';
        return 0;
    }
    // The buffers may overlap, so memmove is needed; the extra byte carries the terminator.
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
    // Read as unsigned: where plain char is signed, bytes from 0x80 up would be negative and never
    // reach 0xC2.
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
        // The first non-empty variable ends the search: LC_ALL=C gives 0 even when
        // LANG=ja_JP.UTF-8.
        if (v && *v) return begins_ja_jp(v) ? 1 : 0;
    }
    return 0;
}

namespace {

struct FontFamilies {
    std::mutex mutex;
    std::map<int, std::vector<LOCALEfamily>> by_locale;
};
FontFamilies& font_families() {
    static FontFamilies f;
    return f;
}

}  // namespace

int LOCALEcharset_code(const char* name) {
    static const struct {
        const char* name;
        int code;
    } codes[] = {{"ANSI_CHARSET", LOCALE_ANSI_CHARSET},
                 {"SHIFTJIS_CHARSET", LOCALE_SHIFTJIS_CHARSET},
                 {"GB2312_CHARSET", LOCALE_GB2312_CHARSET},
                 {"HANGEUL_CHARSET", LOCALE_HANGEUL_CHARSET},
                 {"CHINESEBIG5_CHARSET", LOCALE_CHINESEBIG5_CHARSET}};
    if (!name) return 0;
    for (const auto& c : codes)
        if (std::strcmp(name, c.name) == 0) return c.code;
    // The same value as LOCALE_ANSI_CHARSET, so callers cannot tell an unknown name from that one.
    return 0;
}

int LOCALEadd_font_families(int locale, const LOCALEfont_family* families, int count) {
    FontFamilies& f = font_families();
    std::lock_guard lock(f.mutex);
    std::vector<LOCALEfamily>& list = f.by_locale[locale];
    // Repeated calls append, and duplicates stay; entries with a null or empty name are skipped.
    for (int i = 0; families && i < count; ++i)
        if (families[i].family && *families[i].family)
            list.push_back({families[i].family, families[i].charset});
    return 1;
}

std::vector<LOCALEfamily> LOCALEfont_families(int locale) {
    FontFamilies& f = font_families();
    std::lock_guard lock(f.mutex);
    auto it = f.by_locale.find(locale);
    // The copy is made under the lock, so the caller's list survives a later add or clear.
    return it == f.by_locale.end() ? std::vector<LOCALEfamily>{} : it->second;
}

std::string LOCALEuser_locale() {
    if (LOCALEget_cset() == 1) return "ja_JP";
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string s(v);
        // Cutting comes before the comparison, so "C.UTF-8" becomes "C" and yields an empty text;
        // "de_DE@euro" becomes "de_DE".
        const size_t cut = s.find_first_of(".@");
        if (cut != std::string::npos) s.resize(cut);
        return s == "C" || s == "POSIX" ? std::string() : s;
    }
    return {};
}

void LOCALEclear_font_families() {
    FontFamilies& f = font_families();
    std::lock_guard lock(f.mutex);
    f.by_locale.clear();
}
