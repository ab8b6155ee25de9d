// The header scanner: which token each text gives (longest match, earlier rule on a tie) and
// the values of numbers, in both header dialects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/fieldfile/ldrf_lexer.h"
#include "tests/fieldfile/header_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Tokens of a text as compact strings: "K:DIM1", "=", "I:8", "R:0.5", "S:abc", "NL", "EOH".
std::vector<std::string> scan(const std::string& text,
                              KTLDRFdialect dialect = KTLDRFdialect::Current) {
    kt_test::MemStream s(text);
    KTLDRFlexer lex(s.fp(), dialect);
    std::vector<std::string> out;
    // End is the lexer's end-of-input token and stops the loop without being recorded. EndOfHeader
    // does not stop it, so "quit Done" yields two EOH entries.
    for (KTLDRFtoken t = lex.next(); t.kind != KTLDRFtok::End; t = lex.next()) {
        switch (t.kind) {
            case KTLDRFtok::Newline:
                out.push_back("NL");
                break;
            case KTLDRFtok::Equals:
                out.push_back("=");
                break;
            case KTLDRFtok::EndOfHeader:
                out.push_back("EOH");
                break;
            case KTLDRFtok::Integer:
                out.push_back("I:" + std::to_string(t.ival));
                break;
            case KTLDRFtok::Real: {
                char buf[32];
                // %g rounds to six significant digits and drops trailing zeros, so "5." appears as
                // R:5 and the float nearest to 1.2 as R:1.2. Expected strings in the table must be
                // written in that form.
                std::snprintf(buf, sizeof buf, "R:%g", static_cast<double>(t.fval));
                out.push_back(buf);
                break;
            }
            case KTLDRFtok::String:
                out.push_back("S:" + t.str);
                break;
            case KTLDRFtok::Keyword:
                // The entry uses the keyword as it was spelled in the input, so dim1 and DIM3 keep
                // their own case although keywords match in either case.
                out.push_back("K:" + t.text);
                break;
            // The loop condition already excludes End; the case is here so that the switch covers
            // it.
            case KTLDRFtok::End:
                break;
        }
    }
    return out;
}

using Tokens = std::vector<std::string>;

TEST(HeaderLexer, TokensOfTheCurrentDialect) {
    struct Case {
        std::string text;
        Tokens tokens;
    };
    // Integers here follow C octal rules and stop at the first character that does not fit. So 010
    // is 8, 08 is 0 because 8 is no octal digit, and 1-2 is a single token of value 1. A sign with
    // no digits still counts as a number and gives 0.
    const std::vector<Case> table = {
        {"dim1=4", {"K:dim1", "=", "I:4"}},
        {"DIM3 : 6", {"K:DIM3", "I:6"}},
        {"DIM3:6", {"S:DIM3:6"}},  // ':' inside a word is part of it
        {"DIM11", {"S:DIM11"}},    // a keyword followed by digits is a word
        {"ndimx NDIM", {"S:ndimx", "K:NDIM"}},
        {"010 08 1-2 -5 - +", {"I:8", "I:0", "I:1", "I:-5", "I:0", "I:0"}},
        {"5. .5 -.25 1.2.3 .", {"R:5", "R:0.5", "R:-0.25", "R:1.2", "R:0"}},
        {"1.5e3 2D x-1", {"S:1.5e3", "S:2D", "S:x-1"}},
        {"1+a", {"I:1", "S:a"}},
        {"12+x", {"I:12", "S:x"}},            // '+' belongs to the number run only
        {"2.5x -abc", {"S:2.5x", "S:-abc"}},  // the longer word run beats the number run
        {"1.5- +-.", {"R:1.5", "R:0"}},
        {"DIM1+5", {"K:DIM1", "I:5"}},    // '+' ends the word, so the keyword stands
        {":abc :+5", {"S::abc", "I:5"}},  // ':' begins a word only when word characters follow
        {"\"a b\"c", {"S:a b", "S:c"}},
        {"../d/f.dat C:\\x\\y /abs", {"S:../d/f.dat", "S:C:\\x\\y", "S:/abs"}},
        {"(1, 2; 3) {4}", {"I:1", "I:2", "I:3", "I:4"}},
        {"\"two words\" \"a:b.c\"", {"S:two words", "S:a:b.c"}},
        {"\"ndim\"", {"S:ndim"}},  // a quoted keyword is a string
        {"::", {"S:::"}},
        {"a # comment = 5\nb", {"S:a", "NL", "S:b"}},
        {"a\r\nb\r\n", {"S:a", "NL", "S:b", "NL"}},
        {"quit Done", {"EOH", "EOH"}},
        {"quitx", {"S:quitx"}},
        {"\f\f", {"EOH"}},
        {"swap Portable flip null_val all_min_val all_max_val all_null_val long xdr_long",
         {"K:swap", "K:Portable", "K:flip", "K:null_val", "K:all_min_val", "K:all_max_val",
          "K:all_null_val", "K:long", "K:xdr_long"}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(c.text), c.tokens);
    }
}

TEST(HeaderLexer, KeywordsMapToTheirToken) {
    struct Kw {
        const char* text;
        KTLDRFkw kw;
        int axis;
    };
    // Several spellings share one keyword value, such as type and FILETYPE. Numbered keywords
    // carry their suffix in axis, counted from 1 as written: dim10 gives DimK with axis 10. The
    // rows for other keywords expect axis 0.
    const std::vector<Kw> table = {
        {"type", KTLDRFkw::Data, 0},     {"FILETYPE", KTLDRFkw::Data, 0},
        {"points", KTLDRFkw::Coord, 0},  {"units", KTLDRFkw::Unit, 0},
        {"direct", KTLDRFkw::Binary, 0}, {"char", KTLDRFkw::Byte, 0},
        {"integer", KTLDRFkw::Int, 0},   {"xdr_real", KTLDRFkw::XdrFloat, 0},
        {"dim10", KTLDRFkw::DimK, 10},   {"downsize3", KTLDRFkw::DownsizeK, 3},
        {"Value", KTLDRFkw::Value, 0},   {"dimension", KTLDRFkw::Dimension, 0},
    };
    for (const Kw& k : table) {
        SCOPED_TRACE(k.text);
        kt_test::MemStream s(k.text);
        KTLDRFlexer lex(s.fp(), KTLDRFdialect::Current);
        KTLDRFtoken t = lex.next();
        EXPECT_EQ(t.kind, KTLDRFtok::Keyword);
        EXPECT_EQ(t.kw, k.kw);
        EXPECT_EQ(t.axis, k.axis);
    }
}

TEST(HeaderLexer, OlderDialectDifferences) {
    // These words are keywords only in the current dialect. Here they must come through as plain
    // strings, which is why the older grammar cannot accept them as statements or types.
    EXPECT_EQ(scan("swap portable flip null_val all_min_val long xdr_long", KTLDRFdialect::Older),
              (Tokens{"S:swap", "S:portable", "S:flip", "S:null_val", "S:all_min_val", "S:long",
                      "S:xdr_long"}));
    // The older dialect reads integers as decimal, so 010 is 10 and not 8, and a value too large
    // for 32 bits stops at 2147483647.
    EXPECT_EQ(scan("010 1-2 - +7 99999999999", KTLDRFdialect::Older),
              (Tokens{"I:10", "I:1", "I:0", "I:7", "I:2147483647"}));
    // A word is cut to 200 characters, and the remaining 100 are dropped: they do not come back as
    // a second token.
    EXPECT_EQ(scan(std::string(300, 'a'), KTLDRFdialect::Older),
              (Tokens{"S:" + std::string(200, 'a')}));
}

TEST(HeaderLexer, UnknownCharactersAreEchoedAndSkipped) {
    // The capture has to exist before the scan, since the echo is produced while the tokens are
    // being read.
    kt_test::Capture cap;
    // One form feed alone is not an end-of-header mark, and a carriage return counts towards a
    // newline only when a line feed follows. An empty pair of quotes gives no String token; both
    // quotes are echoed instead.
    EXPECT_EQ(scan("$a<\r\f\"\"b"), (Tokens{"S:a", "S:b"}));
    std::string echoed;
    // The records are joined before comparing, so the test does not depend on how the echo is
    // divided among them.
    for (const auto& r : cap.records()) echoed += r.text;
    EXPECT_EQ(echoed, "$<\r\f\"\"");
}

TEST(HeaderLexer, StreamStandsAfterTheEndOfHeaderMark) {
    // The probe leaves the stream where its scan stopped; nothing of the data is taken.
    kt_test::MemStream s("ndim=1\n\f\f\x01\x02");
    KTLDRFlexer lex(s.fp(), KTLDRFdialect::Older);
    KTLDRFtoken t;
    // Stopping on End as well lets a missed mark show up as a failed kind check below instead of a
    // loop that keeps asking for tokens.
    do {
        t = lex.next();
    } while (t.kind != KTLDRFtok::EndOfHeader && t.kind != KTLDRFtok::End);
    EXPECT_EQ(t.kind, KTLDRFtok::EndOfHeader);
    // "ndim=1" and its newline take 7 bytes and the two form feeds 2 more, so the next byte to be
    // read is the first data byte, \x01.
    EXPECT_EQ(std::ftell(s.fp()), 9);
}

TEST(HeaderLexer, NumberValues) {
    // Out-of-range integers stop at the limit of their type and do not wrap: 64 bits for
    // KTLDRFinteger_value, 32 bits for KTLDRFdecimal_value.
    EXPECT_EQ(KTLDRFinteger_value("0777777777777777777777"), INT64_MAX);
    EXPECT_EQ(KTLDRFinteger_value("-99999999999999999999"), INT64_MIN);
    // Only one leading sign is taken. The second one ends the number before any digit is seen,
    // which leaves 0; the real -+1.5 behaves the same way.
    EXPECT_EQ(KTLDRFinteger_value("+-5"), 0);
    EXPECT_EQ(KTLDRFdecimal_value("-99999999999"), INT32_MIN);
    EXPECT_FLOAT_EQ(KTLDRFreal_value("+."), 0.0f);
    EXPECT_FLOAT_EQ(KTLDRFreal_value("-+1.5"), 0.0f);
    EXPECT_FLOAT_EQ(KTLDRFreal_value("1-2.5"), 1.0f);
    // Sixty nines lie far above the largest float, about 3.4e38, and a 1 after 400 zeros lies far
    // below the smallest. EXPECT_FLOAT_EQ compares within four units in the last place, not
    // exactly.
    EXPECT_FLOAT_EQ(KTLDRFreal_value(std::string(60, '9') + ".0"), 3.4028235e38f);
    EXPECT_FLOAT_EQ(KTLDRFreal_value("." + std::string(400, '0') + "1"), 0.0f);
}

}  // namespace
