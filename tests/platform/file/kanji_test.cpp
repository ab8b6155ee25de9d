/*
 * Checks the kanji text conversions and the rules that turn environment variables into a language
 * and a character set. The conversions are expected to copy the text unchanged and return 0, while
 * the encoding check reports multi-byte text by a non-zero result. The language tests put XP_LANG,
 * LC_ALL, LC_MESSAGES and LANG into a known state through an EnvGuard before asking, so the
 * machine's own settings don't reach the result.
 */
#include "platform/file/kanji.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "tests/support/test_support.h"

namespace {

using kt_test::EnvGuard;

TEST(Kanji, ConversionsCopyAndReportNothingConverted) {
    const char* name = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.fld";  // UTF-8 Japanese
    char out[32];
    // Filling with 'x' leaves no zero byte in the buffer, so the comparison holds only if the
    // conversion writes the terminator itself.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(KANJIsjis_to_euc(name, out), 0);
    EXPECT_STREQ(out, name);
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(KANJIeuc_to_sjis(name, out), 0);
    EXPECT_STREQ(out, name);
    char same[] = "plain.txt";
    // Source and target are the same buffer here, so a conversion must not clear its target before
    // reading.
    EXPECT_EQ(KANJIsjis_to_euc(same, same), 0);
    EXPECT_STREQ(same, "plain.txt");
    // A null source must still leave a valid, empty string; out held the name until now.
    EXPECT_EQ(KANJIeuc_to_sjis(nullptr, out), 0);
    EXPECT_STREQ(out, "");
}

TEST(Kanji, EncodingSeesMultiByteLeads) {
    // A byte above 0x7F is not enough: C1 can't start a valid UTF-8 sequence and 80 BF are
    // continuation bytes without a lead, so both want 0.
    const std::pair<const char*, int> cases[] = {
        {"plain ascii", 0}, {"", 0},         {"caf\xC3\xA9", 1},      {"\xE3\x83\x87", 1},
        {"\xC1\x80", 0},    {"\x80\xBF", 0}, {"\xF0\x9F\x98\x80", 1},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(KANJIencoding(text) != 0, want != 0) << text;
    EXPECT_EQ(KANJIencoding(nullptr), 0);
}

struct LangCase {
    const char* xp_lang;  // null: unset
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    int japanese;  // KTis_japanese_language
    int cset;      // LOCALEget_cset
};

TEST(Kanji, LanguageRules) {
    // KTis_japanese_language is 1 only through XP_LANG, while LOCALEget_cset falls back to the
    // first non-empty of LC_ALL, LC_MESSAGES and LANG. So LANG=ja_JP.eucJP alone gives 0 and 1. An
    // empty variable counts as unset, and case matters in the names.
    const LangCase cases[] = {
        {"ja_JP.UTF-8", nullptr, nullptr, nullptr, 1, 1},
        {"ja_JP", nullptr, nullptr, "en_US.UTF-8", 1, 1},
        {"Japanese_Japan.932", nullptr, nullptr, nullptr, 1, 1},
        {"japanese_japan.932", nullptr, nullptr, nullptr, 0, 0},
        {"ja", nullptr, nullptr, nullptr, 0, 0},
        {"C", nullptr, nullptr, "ja_JP.UTF-8", 0, 0},  // XP_LANG decides when set
        {nullptr, nullptr, nullptr, "ja_JP.eucJP", 0, 1},
        {"", nullptr, nullptr, "ja_JP.UTF-8", 0, 1},
        {nullptr, "en_GB.UTF-8", nullptr, "ja_JP.UTF-8", 0, 0},  // LC_ALL first
        {nullptr, "", "ja_JP.UTF-8", "en_US", 0, 1},
        {nullptr, nullptr, nullptr, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        EnvGuard env;
        auto put = [&](const char* name, const char* value) {
            if (value)
                env.set(name, value);
            else
                env.unset(name);
        };
        put("XP_LANG", c.xp_lang);
        put("LC_ALL", c.lc_all);
        put("LC_MESSAGES", c.lc_messages);
        put("LANG", c.lang);
        SCOPED_TRACE(std::string("XP_LANG=") + (c.xp_lang ? c.xp_lang : "<unset>") +
                     " LANG=" + (c.lang ? c.lang : "<unset>"));
        EXPECT_EQ(KTis_japanese_language(), c.japanese);
        EXPECT_EQ(LOCALEget_cset(), c.cset);
    }
}

TEST(Kanji, AskingTheCharacterSetLeavesTheLocaleAlone) {
    EnvGuard env;
    env.set("LANG", "ja_JP.UTF-8");
    env.unset("XP_LANG");
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    // Kept as a std::string because a later setlocale call may overwrite the text its result
    // points to.
    std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(LOCALEget_cset(), 1);
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

}  // namespace
