// Tokens of V text: the spellings where one character decides what a token is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/v/lexer.h"

namespace {

using kt_v::Defines;
using kt_v::Lexer;
using kt_v::Tok;
using kt_v::Token;

// One word per token: names as they are, numbers with "i" (integer) or "r" (real) after the
// spelling, strings in [brackets], directives with "$", errors with "!".
std::string dump(std::string_view text, const Defines* defines = nullptr) {
    Lexer lx(text, defines);
    std::string out;
    for (Token t = lx.next(); t.kind != Tok::End; t = lx.next()) {
        if (!out.empty()) out += ' ';
        switch (t.kind) {
            case Tok::Ident:
                out += t.text;
                break;
            case Tok::Number:
                out += t.text + (t.is_int ? "i" : "r");
                break;
            case Tok::String:
                out += "[" + t.text + "]";
                break;
            case Tok::Directive:
                out += "$" + t.text;
                break;
            case Tok::Punct:
                out += kt_v::punct_text(t.punct);
                break;
            case Tok::Error:
                out += "!" + t.text;
                break;
            case Tok::End:
                break;
        }
    }
    return out;
}

struct LexCase {
    const char* text;
    const char* tokens;
};

TEST(LexTokens, SpellingsReadAsTheRightTokens) {
    const std::vector<LexCase> cases = {
        // "<-" is the parent step unless a negative number follows a "<".
        {"<-.<-.x", "<- . <- . x"},
        {"a<-1", "a < - 1i"},
        {"x<-.5", "x < - .5r"},
        {"w <+> (-2*.x)", "w <+> ( - 2i * . x )"},
        {"x=>y==z!=w<=v>=u&&t||!s", "x => y == z != w <= v >= u && t || ! s"},
        {"a&b", "a & b"},
        {"iso#1 _x9 name_ FLDIsosurf", "iso#1 _x9 name_ FLDIsosurf"},
        // Numbers: reals need a point or an exponent; a path dot after an index stays a dot.
        {"12 0 1.5 2. .5 1e-3 1E+20 12.500000", "12i 0i 1.5r 2.r .5r 1e-3r 1E+20r 12.500000r"},
        {"a[1].b values[][0]", "a [ 1i ] . b values [ ] [ 0i ]"},
        {"4.9e-324", "4.9e-324r"},
        {"inf nan", "inf nan"},
        {"12abc 7e", "!bad number \"12abc\" !bad number \"7e\""},
        {"1e999", "!number out of range \"1e999\""},
        // Strings resolve four escapes; any other backslash stays.
        {"\"a\\\"b\\\\c\\nd\\te\" \"C:\\data\"", "[a\"b\\c\nd\te] [C:\\data]"},
        {"\"no $push or // here\"", "[no $push or // here]"},
        // Comments run to the line end; directives take the rest of their line.
        {"x // comment ; y\nz", "x z"},
        {"}; $pop // done\nx", "} ; $pop x"},
        {"$push -usr\n$pop", "$push -usr $pop"},
        {"$save Keltrova > /tmp//a b.v", "$save Keltrova > /tmp//a b.v"},
        // Unreadable characters are reported and reading goes on.
        {"a @ b", "a !unexpected character \"@\" b"},
        {"a | b", "a !unexpected character \"|\" b"},
        {"\"abc\ndef\" x", "[abc\ndef] x"},
        {"\"abc\ndef", "!end of text inside a string"},
        {"x \"abc", "x !end of text inside a string"},
        {"a\r\nb", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dump(c.text), c.tokens);
    }
}

TEST(LexTokens, IntegersKeepTheirMagnitudeUpToTwoToThe63) {
    Lexer lx("9223372036854775807 9223372036854775808 18446744073709551616", nullptr);
    Token a = lx.next(), b = lx.next(), c = lx.next();
    EXPECT_EQ(a.magnitude, 9223372036854775807ull);
    EXPECT_FALSE(a.int_overflow);
    // 2^63 is kept: it is the magnitude of the smallest long once negated.
    EXPECT_EQ(b.magnitude, 9223372036854775808ull);
    EXPECT_FALSE(b.int_overflow);
    EXPECT_TRUE(c.int_overflow);
}

TEST(LexTokens, TokensCarryTheLineTheyStartOn) {
    Lexer lx("a\n\n\"s\"\n  $pop\r\nb \"two\nlines\" c \"open", nullptr);
    std::vector<std::pair<Tok, int>> got;
    for (Token t = lx.next(); t.kind != Tok::End; t = lx.next()) got.emplace_back(t.kind, t.line);
    const std::vector<std::pair<Tok, int>> want = {
        {Tok::Ident, 1}, {Tok::String, 3}, {Tok::Directive, 4},
        {Tok::Ident, 5}, {Tok::String, 5}, {Tok::Ident, 6}, {Tok::Error, 6},
    };
    EXPECT_EQ(got, want);
}

TEST(LexDefines, NamesAreReplacedOutsideStringsAndComments) {
    const Defines defines = {
        {"FEKT_READER_RESTORE_NAME", "READ1"},
        {"TWO", "a.b"},
        {"NOTHING", ""},
        {"SELF", "SELF x"},  // values are not expanded again
    };
    EXPECT_EQ(dump("FEKT_READER_RESTORE_NAME{ x = \"FEKT_READER_RESTORE_NAME\"; };"
                   " // FEKT_READER_RESTORE_NAME",
                   &defines),
              "READ1 { x = [FEKT_READER_RESTORE_NAME] ; } ;");
    EXPECT_EQ(dump("TWO.c NOTHING q SELF FEKT_READER_RESTORE_NAME_2", &defines),
              "a . b . c q SELF x FEKT_READER_RESTORE_NAME_2");
}

}  // namespace
