/*
 * Splits the text of a field file header into tokens: keywords, strings, numbers, equals signs,
 * line ends and the end-of-header mark. A call of next() looks at characters through peek(), which
 * has fill() draw them from the stream into a buffer, and drops them with consume() once a rule
 * has matched. Runs of word or number characters then go to the keyword table or the number
 * converters. The dialect given at construction decides which keywords count, how integers are
 * read and how long a value may be.
 */
#include "src/fieldfile/ldrf_lexer.h"

#include "platform/base/err.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Longest text kept of one token; values are cut shorter (1023, or 200 in the older dialect).
constexpr size_t kMaxTokenText = 4096;
constexpr size_t kMaxValueCurrent = 1023;
constexpr size_t kMaxValueOlder = 200;

bool isLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
// Characters of an integer run; a real run also has '.'.
bool inNumberRun(int c) {
    // '+' belongs here but not in a word, so it ends a word run while a number run goes on. The -1
    // that peek() gives at the end of input is in none of these classes, which ends the run and
    // quote loops there.
    return isDigit(c) || c == '+' || c == '-' || c == '.';
}
// Characters of a word; a word needs at least one "qualifying" character.
bool inWordRun(int c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '\\' ||
           c == ':';
}
bool qualifiesWord(int c) {
    // Digits, '-' and '.' do not qualify, so a run made of them alone stays a number.
    return isLetter(c) || c == '_' || c == '/' || c == '\\' || c == ':';
}
bool inQuoted(int c) {
    // A line end is not included, so a quoted string cannot reach past its line.
    return inWordRun(c) || c == ' ' || c == '\t';
}
bool isSeparator(int c) {
    return c == ' ' || c == '\t' || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' ||
           c == '{' || c == '}';
}

// Several names may share one kw. axis is the number at the end of names such as DIM2, counted
// from 1, and 0 where the name carries none.
struct Keyword {
    const char* name;
    KTLDRFkw kw;
    int axis;
    bool current_only;  // not a keyword of the older dialect
};

// Names must be in upper case, since equalsNoCase() folds only the header's text, and at most 12
// characters long, the limit in findKeyword().
const Keyword kKeywords[] = {
    {"CROP_MIN", KTLDRFkw::CropMin, 0, false},
    {"CROP_MAX", KTLDRFkw::CropMax, 0, false},
    {"DOWNSIZE", KTLDRFkw::Downsize, 0, false},
    {"DOWNSIZE1", KTLDRFkw::DownsizeK, 1, false},
    {"DOWNSIZE2", KTLDRFkw::DownsizeK, 2, false},
    {"DOWNSIZE3", KTLDRFkw::DownsizeK, 3, false},
    {"NULL_VAL", KTLDRFkw::NullVal, 0, true},
    {"ALL_NULL_VAL", KTLDRFkw::AllNullVal, 0, true},
    {"ALL_MAX_VAL", KTLDRFkw::AllMaxVal, 0, true},
    {"ALL_MIN_VAL", KTLDRFkw::AllMinVal, 0, true},
    {"SWAP", KTLDRFkw::Swap, 0, true},
    {"PORTABLE", KTLDRFkw::Portable, 0, true},
    {"FLIP", KTLDRFkw::Flip, 0, true},
    {"FIELD", KTLDRFkw::Field, 0, false},
    {"FILE", KTLDRFkw::File, 0, false},
    {"NDIM", KTLDRFkw::Ndim, 0, false},
    {"DIM", KTLDRFkw::Dim, 0, false},
    {"DIM1", KTLDRFkw::DimK, 1, false},
    {"DIM2", KTLDRFkw::DimK, 2, false},
    {"DIM3", KTLDRFkw::DimK, 3, false},
    {"DIM4", KTLDRFkw::DimK, 4, false},
    {"DIM5", KTLDRFkw::DimK, 5, false},
    {"DIM6", KTLDRFkw::DimK, 6, false},
    {"DIM7", KTLDRFkw::DimK, 7, false},
    {"DIM8", KTLDRFkw::DimK, 8, false},
    {"DIM9", KTLDRFkw::DimK, 9, false},
    {"DIM10", KTLDRFkw::DimK, 10, false},
    {"DIMENSION", KTLDRFkw::Dimension, 0, false},
    {"NSPACE", KTLDRFkw::Nspace, 0, false},
    {"VECLEN", KTLDRFkw::Veclen, 0, false},
    {"SIZE", KTLDRFkw::Size, 0, false},
    {"DATA", KTLDRFkw::Data, 0, false},
    {"TYPE", KTLDRFkw::Data, 0, false},
    {"FILETYPE", KTLDRFkw::Data, 0, false},
    {"MIN_EXT", KTLDRFkw::MinExt, 0, false},
    {"MAX_EXT", KTLDRFkw::MaxExt, 0, false},
    {"MIN_VAL", KTLDRFkw::MinVal, 0, false},
    {"MAX_VAL", KTLDRFkw::MaxVal, 0, false},
    {"LABEL", KTLDRFkw::Label, 0, false},
    {"UNIT", KTLDRFkw::Unit, 0, false},
    {"UNITS", KTLDRFkw::Unit, 0, false},
    {"BYTE", KTLDRFkw::Byte, 0, false},
    {"CHAR", KTLDRFkw::Byte, 0, false},
    {"SHORT", KTLDRFkw::Short, 0, false},
    {"XDR_SHORT", KTLDRFkw::XdrShort, 0, false},
    {"INT", KTLDRFkw::Int, 0, false},
    {"INTEGER", KTLDRFkw::Int, 0, false},
    {"XDR_INT", KTLDRFkw::XdrInt, 0, false},
    {"XDR_INTEGER", KTLDRFkw::XdrInt, 0, false},
    {"LONG", KTLDRFkw::Long, 0, true},
    {"XDR_LONG", KTLDRFkw::XdrLong, 0, true},
    {"FLOAT", KTLDRFkw::Float, 0, false},
    {"REAL", KTLDRFkw::Float, 0, false},
    {"XDR_FLOAT", KTLDRFkw::XdrFloat, 0, false},
    {"XDR_REAL", KTLDRFkw::XdrFloat, 0, false},
    {"DOUBLE", KTLDRFkw::Double, 0, false},
    {"XDR_DOUBLE", KTLDRFkw::XdrDouble, 0, false},
    {"UNIFORM", KTLDRFkw::Uniform, 0, false},
    {"RECTILINEAR", KTLDRFkw::Rectilinear, 0, false},
    {"IRREGULAR", KTLDRFkw::Irregular, 0, false},
    {"COORD", KTLDRFkw::Coord, 0, false},
    {"POINTS", KTLDRFkw::Coord, 0, false},
    {"VARIABLE", KTLDRFkw::Variable, 0, false},
    {"SKIP", KTLDRFkw::Skip, 0, false},
    {"OFFSET", KTLDRFkw::Offset, 0, false},
    {"STRIDE", KTLDRFkw::Stride, 0, false},
    {"CLOSE", KTLDRFkw::Close, 0, false},
    {"ASCII", KTLDRFkw::Ascii, 0, false},
    {"UNFORMATTED", KTLDRFkw::Unformatted, 0, false},
    {"DIRECT", KTLDRFkw::Binary, 0, false},
    {"BINARY", KTLDRFkw::Binary, 0, false},
    {"TIME", KTLDRFkw::Time, 0, false},
    {"VALUE", KTLDRFkw::Value, 0, false},
    {"NSTEP", KTLDRFkw::Nstep, 0, false},
    {"EOT", KTLDRFkw::Eot, 0, false},
    {"DO", KTLDRFkw::Do, 0, false},
    {"ENDDO", KTLDRFkw::Enddo, 0, false},
};

bool equalsNoCase(const std::string& text, const char* name) {
    size_t n = std::strlen(name);
    if (text.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        // Folds ASCII letters only, so the locale has no influence on what matches.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}

const Keyword* findKeyword(const std::string& text, KTLDRFdialect dialect) {
    // The longest name in the table, ALL_NULL_VAL, has 12 characters; a longer new keyword needs
    // this limit raised or it would never be found.
    if (text.size() > 12) return nullptr;
    for (const Keyword& k : kKeywords) {
        // In the older dialect such a word is passed over here and comes out of next() as a plain
        // string.
        if (k.current_only && dialect == KTLDRFdialect::Older) continue;
        if (equalsNoCase(text, k.name)) return &k;
    }
    return nullptr;
}

}  // namespace

int64_t KTLDRFinteger_value(const std::string& text) {
    // Automatic base as strtoll with base 0 gives it; the token holds only digits and signs,
    // so no hexadecimal prefix can occur. Out-of-range values saturate.
    errno = 0;
    // A leading zero means octal: "010" gives 8 here but 10 in KTLDRFdecimal_value(). Conversion
    // stops at the first character that does not fit, so "1+2" gives 1 and "08" gives 0.
    long long v = std::strtoll(text.c_str(), nullptr, 0);
    return static_cast<int64_t>(v);
}

int64_t KTLDRFdecimal_value(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Saturates to the 32-bit range although the result is 64 bits wide: "3000000000" gives
    // 2147483647.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int64_t>(v);
}

float KTLDRFreal_value(const std::string& text) {
    // Written by hand rather than with strtof so the locale's decimal point cannot change it.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Collects sign-free text for from_chars, which accepts no leading '+'. Whatever follows the
    // first complete number is ignored: "1.2.3" gives 1.2.
    std::string digits;
    bool any = false, nonzero_int = false;
    while (i < text.size() && isDigit(text[i])) {
        if (text[i] != '0') nonzero_int = true;
        digits += text[i++];
        any = true;
    }
    // Gives ".5" a leading zero, so it is converted as "0.5".
    if (digits.empty()) digits = "0";
    if (i < text.size() && text[i] == '.') {
        digits += '.';
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            digits += text[i++];
            any = true;
        }
    }
    // A sign or point without a digit, such as "-.", counts as zero.
    if (!any) return 0.0f;
    double d = 0;
    auto res =
        std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::fixed);
    // from_chars leaves d unchanged when out of range and does not say in which direction. A
    // nonzero digit before the point means too large; otherwise the value was too small and
    // becomes 0.
    if (res.ec == std::errc::result_out_of_range) d = nonzero_int ? DBL_MAX : 0.0;
    // Clamped before the cast, because converting a double beyond the float range is undefined.
    if (d > FLT_MAX) d = FLT_MAX;
    float f = static_cast<float>(d);
    return negative ? -f : f;
}

KTLDRFlexer::KTLDRFlexer(FILE* fp, KTLDRFdialect dialect, bool echo)
    : fp_(fp), dialect_(dialect), echo_(echo) {}

// Buffers characters until the one `need` places after pos_ is there, or until the input ends or
// fails.
void KTLDRFlexer::fill(size_t need) {
    // One character at a time (the stream buffers), so the stream never runs ahead of the
    // scanner by more than its look-ahead: after two form feeds it stands at the next byte.
    while (buf_.size() - pos_ <= need && !eof_ && fault_.empty()) {
        // Drops the consumed front only when it is over 64 KiB and more than half of the buffer,
        // so the moving stays cheap. Look-ahead counts from pos_, so resetting it disturbs no scan
        // in progress.
        if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        // A null stream reads as empty input.
        int c = fp_ ? std::getc(fp_) : EOF;
        if (c == EOF) {
            if (fp_ && std::ferror(fp_)) fault_ = "input in scanner failed";
            eof_ = true;
            break;
        }
        buf_.push_back(static_cast<char>(c));
    }
}

int KTLDRFlexer::peek(size_t ahead) {
    if (buf_.size() - pos_ <= ahead) fill(ahead);
    if (buf_.size() - pos_ <= ahead) return -1;
    // The cast keeps bytes above 127 positive, so none is mistaken for the -1 that marks the end.
    return static_cast<unsigned char>(buf_[pos_ + ahead]);
}

void KTLDRFlexer::consume(size_t n) {
    // There is no bounds check: n must not exceed what peek() has already seen, or the unsigned
    // subtraction in fill() and peek() would wrap.
    pos_ += n;
}

void KTLDRFlexer::echo(int c) {
    if (echo_) ERRprint(1, "%c", c);
}

KTLDRFtoken KTLDRFlexer::next() {
    KTLDRFtoken tok;
    const size_t value_max = dialect_ == KTLDRFdialect::Older ? kMaxValueOlder : kMaxValueCurrent;
    for (;;) {
        // A fault in the middle of a token still lets that token out; the next call then returns a
        // token with nothing filled in, just as at the end of input.
        if (!fault_.empty()) return tok;
        int c = peek(0);
        if (c < 0) return tok;

        if (c == '#') {  // comment: up to, not including, the end of the line
            consume(1);
            for (int ch = peek(0); ch >= 0 && ch != '\n'; ch = peek(0)) consume(1);
            continue;
        }
        if (c == '\n') {
            consume(1);
            tok.kind = KTLDRFtok::Newline;
            tok.text = "\n";
            return tok;
        }
        if (c == '\r' && peek(1) == '\n') {  // a CR ending a line is part of the line end
            consume(1);
            continue;
        }
        if (c == '=') {
            consume(1);
            tok.kind = KTLDRFtok::Equals;
            tok.text = "=";
            return tok;
        }
        // A single form feed does not match and is dropped at the bottom of the loop.
        if (c == '\f' && peek(1) == '\f') {
            consume(2);
            tok.kind = KTLDRFtok::EndOfHeader;
            tok.text = "\f\f";
            return tok;
        }
        if (c == '"') {
            size_t i = 1;
            while (inQuoted(peek(i))) ++i;
            // At least one character is required between the quotes. If the match fails, only the
            // opening quote is dropped and the text after it is scanned again as ordinary tokens.
            if (i > 1 && peek(i) == '"') {
                tok.kind = KTLDRFtok::String;
                // text keeps the quotes and str does not. Both may be cut, but the whole string is
                // consumed, so no remainder turns up as a further token.
                tok.text.assign(buf_, pos_, std::min(i + 1, kMaxTokenText));
                tok.str.assign(buf_, pos_ + 1, std::min(i - 1, value_max));
                consume(i + 1);
                return tok;
            }
            echo(c);
            consume(1);
            continue;
        }
        // Must come before the run rule: ':' qualifies as a word, so a lone one would otherwise
        // become a string.
        if (c == ':' && !inWordRun(peek(1))) {  // a lone ':' is a separator
            consume(1);
            continue;
        }
        // '+' is named separately because it is the one number character that is not a word
        // character.
        if (inWordRun(c) || c == '+') {
            // The integer, real and word runs all start here. Each rule's longest match is its
            // whole run (a word's if it holds a qualifying character, a real's if it holds a
            // '.'), and the longer of the number run and the word run is always the winner,
            // so the token ends where both runs have ended.
            size_t num_len = 0, word_len = 0;
            bool num_alive = true, word_alive = true, has_dot = false, qualifies = false;
            std::string text;
            for (size_t i = 0; num_alive || word_alive; ++i) {
                int ch = peek(0);
                if (num_alive && inNumberRun(ch)) {
                    num_len = i + 1;
                    if (ch == '.') has_dot = true;
                } else {
                    num_alive = false;
                }
                if (word_alive && inWordRun(ch)) {
                    word_len = i + 1;
                    if (qualifiesWord(ch)) qualifies = true;
                } else {
                    word_alive = false;
                }
                // Leaves before consuming, so the character that ended the run starts the next
                // token.
                if (!num_alive && !word_alive) break;
                // Characters beyond the limit are consumed but not kept.
                if (text.size() < kMaxTokenText) text += static_cast<char>(ch);
                consume(1);
            }
            // A tie goes to the number. "-12" has both lengths 3 and is an integer; "10abc" has 2
            // against 5 and is a string; so is "1.5e3", as exponents are not part of a number run.
            if (word_len > num_len && qualifies) {
                if (const Keyword* k = findKeyword(text, dialect_)) {
                    tok.kind = KTLDRFtok::Keyword;
                    tok.kw = k->kw;
                    tok.axis = k->axis;
                } else if (equalsNoCase(text, "QUIT") || equalsNoCase(text, "DONE")) {
                    tok.kind = KTLDRFtok::EndOfHeader;
                } else {
                    tok.kind = KTLDRFtok::String;
                    tok.str = text.substr(0, value_max);
                }
            } else if (has_dot) {
                tok.kind = KTLDRFtok::Real;
                tok.fval = KTLDRFreal_value(text);
            } else {
                tok.kind = KTLDRFtok::Integer;
                tok.ival = dialect_ == KTLDRFdialect::Older ? KTLDRFdecimal_value(text)
                                                            : KTLDRFinteger_value(text);
            }
            // Done after the conversions above, so the value comes from the longer text.
            if (dialect_ == KTLDRFdialect::Older && text.size() > kMaxValueOlder)
                text.resize(kMaxValueOlder);
            tok.text = std::move(text);
            return tok;
        }
        if (isSeparator(c)) {
            consume(1);
            continue;
        }
        // No rule takes this character, so it is echoed if that is switched on, and skipped
        // without a token.
        echo(c);
        consume(1);
    }
}
