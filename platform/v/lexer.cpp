/*
 * Cuts V text into tokens, one for each call of next(). lex() skips blanks and comments, picks a
 * reader by the next character and leaves pos_ just behind what it read, which make() records as
 * the token's end. next() sits on top and swaps a defined name for the tokens of its value,
 * parking the rest in pending_. Unreadable input becomes an Error token with the message in its
 * text, and reading goes on behind it. The text and the defines are not copied and have to outlive
 * the lexer.
 */
#include "platform/v/lexer.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kt_v {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// '#' may follow but not start a name: "a#1" is one name, while "#a" begins with an unexpected
// character.
bool is_name_char(char c) {
    return is_letter(c) || is_digit(c) || c == '#';
}

// Reals are read the same whatever locale the program runs in. from_chars refuses values that
// underflow to a denormal or to zero; those are read with strtod in the C locale instead, so
// that every real the writer prints reads back.
double read_real(std::string_view spelling, bool* ok) {
    double value = 0;
    auto res = std::from_chars(spelling.data(), spelling.data() + spelling.size(), value);
    if (res.ec == std::errc() && res.ptr == spelling.data() + spelling.size()) {
        *ok = true;
        return value;
    }
    // Created at the first value that from_chars refuses and kept for the rest of the run; should
    // newlocale fail, plain strtod is used below.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(spelling);
    char* end = nullptr;
    // An overflowing spelling such as "1e999" comes back as infinity and is turned down by
    // isfinite, while "1e-400" gives zero and is accepted.
    value = c_locale ? strtod_l(copy.c_str(), &end, c_locale) : strtod(copy.c_str(), &end);
    *ok = end == copy.c_str() + copy.size() && std::isfinite(value);
    return value;
}

}  // namespace

// The parser passes these spellings to OMexpr_binary and OMexpr_unary as operator names, besides
// putting them in messages, so changing one changes the expressions built.
const char* punct_text(P p) {
    switch (p) {
        case P::None:
            return "";
        case P::Semi:
            return ";";
        case P::LBrace:
            return "{";
        case P::RBrace:
            return "}";
        case P::LParen:
            return "(";
        case P::RParen:
            return ")";
        case P::LBrack:
            return "[";
        case P::RBrack:
            return "]";
        case P::Lt:
            return "<";
        case P::Gt:
            return ">";
        case P::Le:
            return "<=";
        case P::Ge:
            return ">=";
        case P::EqEq:
            return "==";
        case P::Ne:
            return "!=";
        case P::Assign:
            return "=";
        case P::Arrow:
            return "=>";
        case P::Comma:
            return ",";
        case P::Dot:
            return ".";
        case P::Plus:
            return "+";
        case P::Minus:
            return "-";
        case P::Star:
            return "*";
        case P::Slash:
            return "/";
        case P::Percent:
            return "%";
        case P::Not:
            return "!";
        case P::AndAnd:
            return "&&";
        case P::OrOr:
            return "||";
        case P::Amp:
            return "&";
        case P::PlusLink:
            return "<+>";
        case P::Up:
            return "<-";
    }
    return "";
}

bool is_name(std::string_view text) {
    if (text.empty() || !is_letter(text[0])) return false;
    for (char c : text)
        if (!is_name_char(c)) return false;
    return true;
}

Lexer::Lexer(std::string_view text, const Defines* defines, int first_line)
    : text_(text), line_(first_line), defines_(defines) {}

// Tokens left from a define go out before more text is read. They get no second lookup, so a
// define whose value holds its own name still ends.
Token Lexer::next() {
    if (!pending_.empty()) {
        Token t = std::move(pending_.back());
        pending_.pop_back();
        return t;
    }
    for (;;) {
        Token t = lex();
        if (t.kind != Tok::Ident || !defines_ || defines_->empty()) return t;
        auto it = defines_->find(t.text);
        if (it == defines_->end()) return t;
        // The value's tokens stand where the name stood (for messages, too).
        Lexer sub(it->second, nullptr, t.line);
        std::vector<Token> expansion;
        for (Token s = sub.next(); s.kind != Tok::End; s = sub.next()) {
            // Offsets inside the value would mean nothing in the outer text, and the parser cuts
            // its message context from that text by begin and end.
            s.line = t.line;
            s.begin = t.begin;
            s.end = t.end;
            expansion.push_back(std::move(s));
        }
        if (expansion.empty()) continue;  // defined as nothing
        // Stored backwards so that pop_back() gives reading order, and without the first token,
        // which is returned now: "a + b" returns a and leaves b and "+" in pending_.
        pending_.assign(expansion.rbegin(), expansion.rend() - 1);
        return std::move(expansion.front());
    }
}

void Lexer::skip_space_and_comments() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        // Line feeds are counted here and in lex_string(), the two places that step over them; a
        // comment stops in front of its line feed so that it is counted too.
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        } else {
            break;
        }
    }
}

// Takes the end and the line from the current state, so pos_ has to be moved past the token first.
Token Lexer::make(Tok kind, uint32_t begin) {
    Token t;
    t.kind = kind;
    t.line = line_;
    t.begin = begin;
    t.end = static_cast<uint32_t>(pos_);
    return t;
}

Token Lexer::punct(P p, uint32_t begin, size_t len) {
    pos_ = begin + len;
    Token t = make(Tok::Punct, begin);
    t.punct = p;
    return t;
}

Token Lexer::lex() {
    skip_space_and_comments();
    const uint32_t b = static_cast<uint32_t>(pos_);
    if (pos_ >= text_.size()) return make(Tok::End, b);
    const char c = text_[pos_];
    // Looks ahead without running past the end: beyond it a zero byte is returned, which matches
    // none of the tested characters.
    auto at = [&](size_t k) { return pos_ + k < text_.size() ? text_[pos_ + k] : '\0'; };

    if (is_letter(c)) {
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        Token t = make(Tok::Ident, b);
        t.text.assign(text_.substr(b, pos_ - b));
        return t;
    }
    if (is_digit(c) || (c == '.' && is_digit(at(1)))) return lex_number();
    if (c == '"') return lex_string();
    if (c == '$') return lex_directive();

    switch (c) {
        case ';':
            return punct(P::Semi, b, 1);
        case '{':
            return punct(P::LBrace, b, 1);
        case '}':
            return punct(P::RBrace, b, 1);
        case '(':
            return punct(P::LParen, b, 1);
        case ')':
            return punct(P::RParen, b, 1);
        case '[':
            return punct(P::LBrack, b, 1);
        case ']':
            return punct(P::RBrack, b, 1);
        case ',':
            return punct(P::Comma, b, 1);
        case '.':
            return punct(P::Dot, b, 1);
        case '*':
            return punct(P::Star, b, 1);
        case '/':
            return punct(P::Slash, b, 1);
        case '%':
            return punct(P::Percent, b, 1);
        case '+':
            return punct(P::Plus, b, 1);
        case '-':
            return punct(P::Minus, b, 1);
        case '<':
            if (at(1) == '+' && at(2) == '>') return punct(P::PlusLink, b, 3);
            if (at(1) == '=') return punct(P::Le, b, 2);
            // "<-" steps to the parent; "a<-1" and "a<-.5" compare with a negative number.
            if (at(1) == '-' && !is_digit(at(2)) && !(at(2) == '.' && is_digit(at(3))))
                return punct(P::Up, b, 2);
            return punct(P::Lt, b, 1);
        case '>':
            if (at(1) == '=') return punct(P::Ge, b, 2);
            return punct(P::Gt, b, 1);
        case '=':
            if (at(1) == '=') return punct(P::EqEq, b, 2);
            if (at(1) == '>') return punct(P::Arrow, b, 2);
            return punct(P::Assign, b, 1);
        case '!':
            if (at(1) == '=') return punct(P::Ne, b, 2);
            return punct(P::Not, b, 1);
        case '&':
            if (at(1) == '&') return punct(P::AndAnd, b, 2);
            return punct(P::Amp, b, 1);
        case '|':
            if (at(1) == '|') return punct(P::OrOr, b, 2);
            break;
        default:
            break;
    }
    // Stepping over the byte guarantees progress; without it the next call would meet the same
    // character again.
    ++pos_;
    Token t = make(Tok::Error, b);
    char buf[48];
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
        std::snprintf(buf, sizeof buf, "unexpected character \"%c\"", c);
    } else {
        std::snprintf(buf, sizeof buf, "unexpected character (code %u)", u);
    }
    t.text = buf;
    return t;
}

Token Lexer::lex_number() {
    const uint32_t b = static_cast<uint32_t>(pos_);
    bool is_int = true;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        // "1.5", "2." but not the dot of a path ("a[1].b").
        char n = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
        // For "1.b" the dot stays unread and the token is the integer 1; "1.5", "2." and ".5"
        // become reals.
        if (!is_letter(n) && n != '.') {
            is_int = false;
            ++pos_;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        // The exponent is looked at through k and taken only if a digit follows: "2e-3" is a real,
        // while "2e" keeps pos_ at the 'e' and fails just below.
        size_t k = pos_ + 1;
        if (k < text_.size() && (text_[k] == '+' || text_[k] == '-')) ++k;
        if (k < text_.size() && is_digit(text_[k])) {
            is_int = false;
            pos_ = k;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
    }
    if (pos_ < text_.size() && is_name_char(text_[pos_])) {
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        Token t = make(Tok::Error, b);
        t.text = "bad number \"" + std::string(text_.substr(b, pos_ - b)) + "\"";
        return t;
    }
    Token t = make(Tok::Number, b);
    t.text.assign(text_.substr(b, pos_ - b));
    t.is_int = is_int;
    if (is_int) {
        constexpr uint64_t kLimit = uint64_t(1) << 63;
        uint64_t v = 0;
        for (char d : t.text) {
            uint64_t digit = static_cast<uint64_t>(d - '0');
            // Tested before multiplying, so v cannot wrap. At the last digit of
            // 9223372036854775808 v is 922337203685477580 and the bound (2^63 - 8) / 10 is the
            // same, so it passes; a last digit 9 lowers the bound by one and sets int_overflow.
            if (v > (kLimit - digit) / 10) {
                t.int_overflow = true;
                break;
            }
            v = v * 10 + digit;
        }
        // After an overflow this holds just the digits before the break; the parser tests
        // int_overflow first.
        t.magnitude = v;
        t.real = static_cast<double>(v);
    } else {
        bool ok = false;
        t.real = read_real(t.text, &ok);
        if (!ok) {
            t.kind = Tok::Error;
            t.text = "number out of range \"" + t.text + "\"";
        }
    }
    return t;
}

Token Lexer::lex_string() {
    const uint32_t b = static_cast<uint32_t>(pos_);
    // A string may span lines, so the line of its opening quote is kept for the token in place of
    // the one make() would take.
    const int start_line = line_;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            Token t = make(Tok::String, b);
            t.line = start_line;
            t.text = std::move(out);
            return t;
        }
        if (c == '\n' || (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')) {
            // A line break inside the quotes belongs to the string (message texts are composed
            // that way); a "\r\n" from a file written on Windows counts as one line feed.
            if (c == '\r')
                ++pos_;
            ++pos_;
            ++line_;
            out += '\n';
            continue;
        }
        // A backslash before a line feed is not taken as an escape: it is copied as it is and the
        // line feed is left to the branch above, which counts it. Since n and t are escapes,
        // "C:\temp" needs its backslash doubled.
        if (c == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '\n') {
            char e = text_[pos_ + 1];
            pos_ += 2;
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    // Any other backslash stands for itself ("C:\data" keeps its backslash).
                    out += '\\';
                    out += e;
                    break;
            }
            continue;
        }
        out += c;
        ++pos_;
    }
    // Everything up to the end of the text has been consumed by now, so the next token is End. The
    // line reported is that of the opening quote.
    Token t = make(Tok::Error, b);
    t.line = start_line;
    t.text = "end of text inside a string";
    return t;
}

// Takes the raw rest of the line as one token, wherever the '$' stands. Names from the defines are
// not replaced in it here.
Token Lexer::lex_directive() {
    const uint32_t b = static_cast<uint32_t>(pos_);
    size_t e = text_.find('\n', pos_);
    if (e == std::string_view::npos) e = text_.size();
    std::string_view body = text_.substr(pos_ + 1, e - pos_ - 1);
    // A comment may follow the directive; "//" inside a word (a file name) is kept.
    for (size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] == '/' && body[i + 1] == '/' &&
            (i == 0 || body[i - 1] == ' ' || body[i - 1] == '\t')) {
            body = body.substr(0, i);
            break;
        }
    }
    // '\r' is trimmed too, as a file with Windows line ends leaves one in front of the line feed.
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\r'))
        body.remove_suffix(1);
    pos_ = e;
    Token t = make(Tok::Directive, b);
    t.text.assign(body);
    return t;
}

}  // namespace kt_v
