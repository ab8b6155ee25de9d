// Tokens of V text. The lexer is pulled one token at a time by the parser; it never fails:
// characters it cannot read become Error tokens carrying the message, and it goes on after them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kt_v {

// Names and their replacement texts (OMadd_define).
using Defines = std::unordered_map<std::string, std::string>;

enum class Tok : uint8_t {
    End,
    Ident,      // name: letters, digits, '_' and '#', not starting with a digit
    Number,     // integer or real
    String,     // "..." with its escapes resolved
    Directive,  // "$word ..." up to the end of the line; text holds "word ..."
    Punct,
    Error,  // text holds the message
};

enum class P : uint8_t {
    None,
    Semi,      // ;
    LBrace,    // {
    RBrace,    // }
    LParen,    // (
    RParen,    // )
    LBrack,    // [
    RBrack,    // ]
    Lt,        // <
    Gt,        // >
    Le,        // <=
    Ge,        // >=
    EqEq,      // ==
    Ne,        // !=
    Assign,    // =
    Arrow,     // =>
    Comma,     // ,
    Dot,       // .
    Plus,      // +
    Minus,     // -
    Star,      // *
    Slash,     // /
    Percent,   // %
    Not,       // !
    AndAnd,    // &&
    OrOr,      // ||
    Amp,       // &
    PlusLink,  // <+>
    Up,        // <-
};

// The spelling of a punctuation token.
const char* punct_text(P p);

struct Token {
    Tok kind = Tok::End;
    P punct = P::None;
    int line = 1;
    uint32_t begin = 0;  // source offsets of the spelling
    uint32_t end = 0;
    // Ident: the name; String: the contents; Number: the spelling; Directive: the line after
    // '$'; Error: the message.
    std::string text;
    // Number
    bool is_int = false;
    bool int_overflow = false;  // an integer literal beyond 2^63
    uint64_t magnitude = 0;     // integer literal value (it may be 2^63 when negated later)
    double real = 0;
    // Error: a string cut by the end of its line; the broken statement ends with that line.
};

class Lexer {
  public:
    // defines may be null. Identifiers named in defines are replaced by the tokens of their
    // value (values are not expanded again).
    Lexer(std::string_view text, const Defines* defines, int first_line = 1);

    Token next();
    int line() const { return line_; }
    std::string_view source() const { return text_; }

  private:
    Token lex();
    void skip_space_and_comments();
    Token lex_number();
    Token lex_string();
    Token lex_directive();
    Token make(Tok kind, uint32_t begin);
    Token punct(P p, uint32_t begin, size_t len);

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    const Defines* defines_;
    std::vector<Token> pending_;  // expansion of a define, in reverse order
};

// True for a text that is a whole name (as an Ident token would read it).
bool is_name(std::string_view text);

}  // namespace kt_v
