// Number parsing of UCD text: every real rounds to the float the C library gives, integers are
// whole tokens, and anything else is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "src/ucd/ucd_text.h"

namespace {

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void expectLikeStrtof(const std::string& text) {
    float got = 12345;
    ASSERT_TRUE(ucd::parse_float(text, got)) << text;
    const float want = std::strtof(text.c_str(), nullptr);
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << text;
    } else {
        EXPECT_EQ(bits(got), bits(want)) << text << " " << got << " " << want;
    }
}

TEST(UcdNumbers, RealsRoundLikeTheCLibrary) {
    const char* cases[] = {
        "0", "-0", "+1", "1.", ".5", "-.5", "0.000000", "12.345678", "3.14159265358979323846",
        "1e10", "1E+05", "2.5e-3", "-7.25E-12", "16777217", "16777216.5", "0.1", "1e22", "1e23",
        "123456789012345678901234567890", "0.30000000000000004", "1e-40", "-1e-45", "1e-50",
        "3.4028235e38", "3.4028236e38", "1e39", "-1e39", "inf", "-inf", "nan",
        // Exactly halfway between two floats, and a hair on either side of it.
        "1.00000005960464477539062500", "1.00000005960464477539062499",
        "1.00000005960464477539062501", "33554433", "33554435",
    };
    for (const char* c : cases) expectLikeStrtof(c);

    // Random decimals of every length and exponent the files hold.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        if (rng() % 2) s += '-';
        const int ndig = 1 + int(rng() % 20);
        const int point = int(rng() % (ndig + 1));
        for (int d = 0; d < ndig; ++d) {
            if (d == point) s += '.';
            s += char('0' + rng() % 10);
        }
        if (rng() % 3 == 0) s += "e" + std::to_string(int(rng() % 80) - 40);
        expectLikeStrtof(s);
    }
}

TEST(UcdNumbers, MalformedTokensAreRefused) {
    float f = 0;
    for (const char* bad : {"", "-", "+", ".", "e5", "1e", "1e+", "1.2.3", "1,5", "0x10", "--1",
                            "+-1", "1f", "abc", "1e5x"})
        EXPECT_FALSE(ucd::parse_float(bad, f)) << bad;
    int64_t v = 0;
    for (const char* bad : {"", "-", "1.0", "1e3", "12a", "9223372036854775808", "+-3"})
        EXPECT_FALSE(ucd::parse_int(bad, v)) << bad;
    ASSERT_TRUE(ucd::parse_int("-9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    ASSERT_TRUE(ucd::parse_int("+42", v));
    EXPECT_EQ(v, 42);
}

}  // namespace
