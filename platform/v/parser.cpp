/*
 * Turns V text into Stmt records by recursive descent, one top-level statement for each call of
 * next(). Tokens pass through ahead_, filled by peek() and emptied by take(), which also tracks
 * the position and brace depth that messages and recovery need. statement() picks a form from its
 * first tokens; values go through expr(), which works through the operator levels down to
 * path_expr(). A syntax error is stored in error_ and thrown from whatever depth; next() catches
 * it and skips to a place where reading can start again, while expression_only() returns null.
 */
#include "platform/v/parser.h"

#include <algorithm>
#include <climits>

namespace kt_v {

namespace {

constexpr uint64_t kTwoTo63 = uint64_t(1) << 63;

// Operators of each binary level, lowest binding first.
bool in_level(int level, P p) {
    // Operators of one case bind equally and group from the left, so "a < b == c" is "(a < b) ==
    // c". A new level has to be matched in kUnaryLevel.
    switch (level) {
        case 0:
            return p == P::OrOr;
        case 1:
            return p == P::AndAnd;
        case 2:
            return p == P::EqEq || p == P::Ne || p == P::Lt || p == P::Gt || p == P::Le ||
                   p == P::Ge;
        case 3:
            return p == P::Plus || p == P::Minus || p == P::PlusLink;
        case 4:
            return p == P::Star || p == P::Slash || p == P::Percent;
        default:
            return false;
    }
}
constexpr int kUnaryLevel = 5;

// Splits at blanks and tabs with no quoting, and runs of them give no empty word, so callers may
// read the first character of a word without a test.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t b = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > b) words.push_back(text.substr(b, i - b));
    }
    return words;
}

bool has_slice(const OMexpr& path) {
    for (const OMpath_step& s : path.steps)
        if (s.kind == OMpath_step::Slice) return true;
    return false;
}

}  // namespace

// Gives "a.b" for a path of plain names and an empty text for anything with an index, a slice,
// "<-", a leading dot or "&"; decl_statement() takes the empty text as "not a type".
std::string plain_path_text(const OMexpr& path) {
    if (path.kind != OMexpr_kind::Path || path.leading_dot || path.reference) return {};
    std::string out;
    for (const OMpath_step& s : path.steps) {
        if (s.kind != OMpath_step::Name) return {};
        if (!out.empty()) out += '.';
        out += OMname_to_str(s.name);
    }
    return out;
}

Parser::Parser(std::string_view text, std::string source, const Defines* defines, int first_line)
    : lexer_(text, defines, first_line),
      source_(std::move(source)),
      defines_(defines),
      last_line_(first_line) {}

// ---- tokens ----

const Token& Parser::peek(size_t k) {
    while (ahead_.size() <= k) ahead_.push_back(lexer_.next());
    return ahead_[k];
}

Token Parser::take() {
    peek();
    Token t = std::move(ahead_.front());
    ahead_.pop_front();
    // End leaves the position alone, so that messages at the end of the text still point at the
    // last real token.
    if (t.kind != Tok::End) {
        last_end_ = t.end;
        last_line_ = t.line;
    }
    if (t.kind == Tok::Punct) {
        if (t.punct == P::LBrace) ++brace_depth_;
        if (t.punct == P::RBrace) --brace_depth_;
    }
    return t;
}

bool Parser::at(P p, size_t k) {
    const Token& t = peek(k);
    return t.kind == Tok::Punct && t.punct == p;
}

bool Parser::accept(P p) {
    if (!at(p)) return false;
    take();
    return true;
}

void Parser::expect(P p, const char* what) {
    if (accept(p)) return;
    fail_expected(what ? std::string(what) : "\"" + std::string(punct_text(p)) + "\"");
}

// Does not return: the message is kept in error_ and the exception unwinds to the nearest catch.
void Parser::fail(const std::string& message, int line) {
    error_ = source_ + ":" + std::to_string(line) + ": " + message;
    throw SyntaxError{};
}

void Parser::fail_expected(const std::string& what) {
    const Token& t = peek();
    if (t.kind == Tok::Error) fail(t.text, t.line);
    std::string ctx = context_text();
    if (ctx.empty()) fail("expected " + what + ", found " + describe(t), t.line);
    std::string msg = "expected " + what + " after \"" + ctx + "\"";
    if (t.kind == Tok::End) msg += " at end of text";
    fail(msg, last_line_);
}

std::string Parser::describe(const Token& t) const {
    switch (t.kind) {
        case Tok::End:
            return "end of text";
        case Tok::Ident:
        case Tok::Number:
            return "\"" + t.text + "\"";
        case Tok::String:
            return "a string";
        case Tok::Directive:
            return "\"$" + t.text.substr(0, t.text.find(' ')) + "\"";
        case Tok::Punct:
            return "\"" + std::string(punct_text(t.punct)) + "\"";
        case Tok::Error:
            return t.text;
    }
    return {};
}

// The statement read so far, blanks folded, at most its last 40 characters.
std::string Parser::context_text() const {
    std::string_view src = lexer_.source();
    if (last_end_ <= stmt_begin_ || last_end_ > src.size()) return {};
    std::string out;
    bool blank = false;
    for (char c : src.substr(stmt_begin_, last_end_ - stmt_begin_)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    constexpr size_t kMax = 40;
    if (out.size() > kMax) out = "..." + out.substr(out.size() - (kMax - 3));
    return out;
}

// Bounds the recursion so that deeply nested text gives an error instead of exhausting the stack.
// Each enter() is paired with leave() on success; after an error the count stays raised until
// next() or expression_only() sets it to zero.
void Parser::enter() {
    if (++nesting_ > kMaxNesting)
        fail("nesting deeper than " + std::to_string(kMaxNesting) + " levels", peek().line);
}

// Skips to the end of the broken top-level statement: the next ";" outside braces, or a
// directive line outside braces (directives end at the line end, so they start afresh).
void Parser::recover() {
    for (;;) {
        const Token& t = peek();
        if (t.kind == Tok::End) return;
        // The directive is left in ahead_ for the following next(). A stray "}" can make the depth
        // negative, hence the "<=".
        if (t.kind == Tok::Directive && brace_depth_ <= 0) return;
        Token x = take();
        // In "A x { 1; y = 2; }; z = 3;" the error is at 1 with depth 1, so the inner ";" are
        // passed over; "}" brings the depth to 0 and the ";" behind it ends the skipping, so z is
        // read next.
        if (brace_depth_ > 0) continue;
        if (x.kind == Tok::Punct && x.punct == P::Semi) return;
    }
}

// ---- statements ----

Parser::Result Parser::next(Stmt& out) {
    out = Stmt();
    nesting_ = 0;
    brace_depth_ = 0;
    const Token& t = peek();
    if (t.kind == Tok::End) return Result::End;
    // Equal begin and end mark the statement as having no text read yet, so an error at its first
    // token is worded without context.
    stmt_begin_ = t.begin;
    last_end_ = t.begin;
    try {
        statement(out);
        return Result::Ok;
    } catch (const SyntaxError&) {
        recover();
        return Result::Failed;
    }
}

void Parser::statement(Stmt& s) {
    const Token& t = peek();
    // A nested statement gets its own start for message context; the outer one is put back at the
    // end so that a ";" missing behind a block quotes the outer statement.
    const uint32_t saved_begin = stmt_begin_;
    stmt_begin_ = t.begin;
    s.line = t.line;
    if (t.kind == Tok::Error) fail(t.text, t.line);
    if (t.kind == Tok::Directive) {
        Token d = take();
        directive(s, d);
    } else if (at(P::Semi)) {
        take();
        s.kind = Stmt::Kind::Empty;
    } else if (at(P::Minus)) {
        take();
        s.kind = Stmt::Kind::Destroy;
        s.target = path_expr(false).e;
        if (has_slice(*s.target)) fail("cannot delete a slice", s.line);
        expect(P::Semi);
    } else if (at(P::Amp)) {
        take();
        OMexpr_ptr path = path_expr(false).e;
        std::vector<std::string> words;
        while (accept(P::Plus)) words.push_back(dotted_name());
        path_statement(s, path, std::move(words), true);
    } else if (t.kind == Tok::Ident || at(P::Dot) || at(P::Up)) {
        OMexpr_ptr path = path_expr(false).e;
        std::vector<std::string> words;
        while (accept(P::Plus)) words.push_back(dotted_name());
        // One more name, or "&", after the path makes it a declaration: "Light lamp;" against
        // "lamp.x = 1;". The "+" words are read before this is known, so both forms get them as
        // plain text and sort them out themselves.
        if (peek().kind == Tok::Ident || at(P::Amp)) {
            decl_statement(s, path, std::move(words));
        } else {
            path_statement(s, path, std::move(words), false);
        }
    } else {
        fail_expected("a statement");
    }
    stmt_begin_ = saved_begin;
}

std::string Parser::dotted_name() {
    std::string out;
    for (;;) {
        if (peek().kind != Tok::Ident) fail_expected("a name");
        out += take().text;
        if (!at(P::Dot) || peek(1).kind != Tok::Ident) return out;
        take();
        out += '.';
    }
}

// Reads, in this order, the name, properties and dimensions in any mix, arguments, value and
// block; parts given out of order end in an error at the closing ";".
void Parser::decl_statement(Stmt& s, OMexpr_ptr type_path, std::vector<std::string> words) {
    s.kind = Stmt::Kind::Decl;
    s.type = plain_path_text(*type_path);
    if (s.type.empty()) fail("expected a type name before the declared name", s.line);
    for (std::string& w : words) {
        // A word with a dot cannot be an attribute and goes straight to the class names; other
        // words are asked of OMatt_from_word(), and a negative answer makes them classes too.
        int att = w.find('.') == std::string::npos ? OMatt_from_word(w.c_str()) : -1;
        if (att >= 0) {
            s.decl.atts |= 1u << att;
        } else {
            // "Light+Movable x": a further class merged into the new object.
            s.decl.merge_types.push_back(std::move(w));
        }
    }
    if (accept(P::Amp)) s.decl.reference = true;
    if (peek().kind != Tok::Ident) fail_expected("a name");
    s.name = take().text;
    for (;;) {
        if (at(P::Lt)) {
            props(s.props);
        } else if (at(P::LBrack)) {
            take();
            enter();
            s.decl.has_dims = true;
            if (accept(P::RBrack)) {
                // A null entry stands for "[]", a dimension given without a size.
                s.decl.dims.push_back(nullptr);
            } else {
                s.decl.dims.push_back(expr().e);
                expect(P::RBrack);
            }
            leave();
        } else {
            break;
        }
    }
    if (at(P::LParen)) {
        take();
        enter();
        s.decl.has_args = true;
        if (!accept(P::RParen)) {
            do {
                s.decl.args.push_back(expr().e);
            } while (accept(P::Comma));
            expect(P::RParen);
        }
        leave();
    }
    value(s);
    if (at(P::LBrace)) block(s);
    expect(P::Semi);
}

void Parser::path_statement(Stmt& s, OMexpr_ptr path, std::vector<std::string> words, bool ref) {
    s.kind = Stmt::Kind::Path;
    s.target = std::move(path);
    if (has_slice(*s.target)) fail("a statement cannot name a slice (\"[]\")", s.line);
    for (const std::string& w : words) {
        int att = w.find('.') == std::string::npos ? OMatt_from_word(w.c_str()) : -1;
        // Unlike in decl_statement(), there is no list of classes to put the word in, so one that
        // is not an attribute is an error.
        if (att < 0) fail("unknown attribute \"" + w + "\"", s.line);
        s.atts.push_back(att);
    }
    if (at(P::Lt)) props(s.props);
    value(s);
    if (ref) {
        if (s.op != Op::Connect || !s.value || s.value->kind != OMexpr_kind::Path)
            fail("\"&\" connects by reference to a path: \"&name => path;\"", s.line);
        auto copy = std::make_shared<OMexpr>(*s.value);
        copy->reference = true;
        s.value = std::move(copy);
    }
    if (at(P::LBrace)) block(s);
    // A bare "lamp;" is accepted. Anything else without an operator, properties, block or
    // attribute gets the list of what could have come, not just a missing ";".
    if (s.op == Op::None && s.props.empty() && !s.has_block && words.empty() && !at(P::Semi))
        fail_expected("\"=\", \"=>\", \"{\", \"<\" or \";\"");
    expect(P::Semi);
}

void Parser::value(Stmt& s) {
    if (accept(P::Assign)) {
        s.op = Op::Assign;
    } else if (accept(P::Arrow)) {
        s.op = Op::Connect;
    } else {
        return;
    }
    if (at(P::Semi)) {
        // An operator with nothing behind it, as in "x = ;", gets an empty node with a line, which
        // keeps it apart from a statement without a value, where s.value is not set.
        auto empty = std::make_shared<OMexpr>();
        empty->line = peek().line;
        s.value = std::move(empty);
    } else {
        s.value = expr().e;
    }
}

// Expects "<" as the current token. Values are read by prop_value() and not by expr(), which would
// take the closing ">" for a comparison.
void Parser::props(std::vector<Prop>& out) {
    take();  // '<'
    do {
        if (peek().kind != Tok::Ident) fail_expected("a property name");
        Prop p;
        p.name = take().text;
        expect(P::Assign);
        p.value = prop_value();
        out.push_back(std::move(p));
    } while (accept(P::Comma));
    if (at(P::Ge)) {
        // "<a=1>= 2" and "<a=1>=> b": the closing ">" is glued to the operator after it.
        peek(1);
        // The lexer reads ">=>" as ">=" and ">". With offsets 10 to 13 the first is cut to begin
        // at 11 and end at 12; the second begins at 12 and so is joined to it as "=>" from 11 to
        // 13. In ">= >" the offsets do not meet and "=" stays.
        Token& t = ahead_[0];
        last_end_ = t.begin + 1;
        last_line_ = t.line;
        t.punct = P::Assign;
        t.begin += 1;
        const Token& n = ahead_[1];
        if (n.kind == Tok::Punct && n.punct == P::Gt && n.begin == t.end) {
            t.punct = P::Arrow;
            t.end = n.end;
            ahead_.erase(ahead_.begin() + 1);
        }
        return;
    }
    expect(P::Gt);
}

OMexpr_ptr Parser::prop_value() {
    auto integer = [&](bool negate) {
        Token n = take();
        if (n.kind != Tok::Number) fail_expected("a number");
        OMexpr_ptr v = number(n, negate);
        // Integer properties are held to the range of int: 2147483648 is refused and -2147483648
        // passes. Reals are not checked.
        if (v->is_int && (v->ival < INT_MIN || v->ival > INT_MAX))
            fail("property value out of range \"" + v->text + "\"", n.line);
        return v;
    };
    const Token& t = peek();
    if (t.kind == Tok::String) {
        Token s = take();
        return with_line(OMexpr_string(s.text), s.line);
    }
    if (t.kind == Tok::Number) return integer(false);
    if (at(P::Minus) && peek(1).kind == Tok::Number) {
        take();
        return integer(true);
    }
    if (at(P::LBrace)) {
        int line = take().line;
        std::vector<OMexpr_ptr> items;
        if (!accept(P::RBrace)) {
            do {
                bool negate = accept(P::Minus);
                if (peek().kind != Tok::Number) fail_expected("an integer");
                OMexpr_ptr v = integer(negate);
                if (!v->is_int) fail("a property list holds integers only", line);
                items.push_back(std::move(v));
            } while (accept(P::Comma));
            expect(P::RBrace);
        }
        return with_line(OMexpr_list(items), line);
    }
    fail_expected("a property value (a number, a string or a list of integers)");
}

void Parser::block(Stmt& s) {
    const int open_line = take().line;  // '{'
    enter();
    s.has_block = true;
    for (;;) {
        const Token& t = peek();
        if (t.kind == Tok::Punct && t.punct == P::RBrace) {
            take();
            break;
        }
        // Without this test the child would fail as a missing statement, with no hint of which
        // block was left open.
        if (t.kind == Tok::End)
            fail("end of text inside the block opened at line " + std::to_string(open_line),
                 last_line_);
        Stmt child;
        // An error in a child is not caught here: it gives up the whole top-level statement, outer
        // blocks included.
        statement(child);
        s.block.push_back(std::move(child));
    }
    leave();
}

void Parser::directive(Stmt& s, const Token& d) {
    s.kind = Stmt::Kind::Directive;
    std::vector<std::string> w = split_words(d.text);
    if (w.empty()) fail("expected a directive name after \"$\"", d.line);
    s.directive = w[0];
    const std::string& name = w[0];
    auto count = [&](size_t n, const char* form) {
        if (w.size() != n + 1) fail("\"$" + name + "\" takes " + form, d.line);
    };
    if (name == "push") {
        if (w.size() > 2 || (w.size() == 2 && w[1] != "-usr"))
            fail("\"$push\" takes nothing or \"-usr\"", d.line);
        s.usr = w.size() == 2;
    } else if (name == "pop") {
        count(0, "nothing");
    } else if (name == "link" || name == "add_obj_ref" || name == "del_elem_ref") {
        count(2, "two objects");
        s.paths.push_back(path_from_word(w[1], d.line));
        s.paths.push_back(path_from_word(w[2], d.line));
    } else if (name == "insert_link" || name == "insert_obj_ref") {
        count(3, "an object, an index and an object");
        s.paths.push_back(path_from_word(w[1], d.line));
        const std::string& ix = w[2];
        size_t i = (ix[0] == '-') ? 1 : 0;
        // Eighteen digits at most stay below 2^63, so stoll cannot throw; a lone "-" has no digits
        // and is refused.
        bool digits = i < ix.size() && ix.size() - i <= 18 &&
                      std::all_of(ix.begin() + static_cast<long>(i), ix.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) fail("bad index \"" + ix + "\" in \"$" + name + "\"", d.line);
        s.index = std::stoll(ix);
        s.paths.push_back(path_from_word(w[3], d.line));
    } else if (name == "set_obj_name") {
        count(2, "an object and a new name");
        s.paths.push_back(path_from_word(w[1], d.line));
        if (!is_name(w[2])) fail("bad name \"" + w[2] + "\" in \"$set_obj_name\"", d.line);
        s.word = w[2];
    } else if (name == "quit") {
        // "$quit [-offscreen] [status]": the status is the program's exit status, 0 to 255;
        // "-offscreen" ends only a run without windows, whose pictures go to files.
        size_t at = 1;
        if (w.size() > at && w[at] == "-offscreen") {
            s.offscreen_only = true;
            ++at;
        }
        if (w.size() > at + 1)
            fail("\"$quit\" takes nothing, \"-offscreen\" or a status from 0 to 255, or both",
                 d.line);
        if (w.size() == at + 1) {
            const std::string& st = w[at];
            bool digits =
                !st.empty() && st.size() <= 3 &&
                std::all_of(st.begin(), st.end(), [](char c) { return c >= '0' && c <= '9'; });
            // The digits and their number are checked first, so stoi sees at most "999" and cannot
            // throw.
            if (!digits || std::stoi(st) > 255)
                fail("bad status \"" + st + "\" in \"$quit\": 0 to 255", d.line);
            s.index = std::stoi(st);
        }
    } else if (name == "int") {
        count(1, "one object");
        s.paths.push_back(path_from_word(w[1], d.line));
    } else if (name == "save") {
        // "$save OBJ > FILE": the file is the rest of the line (it may hold blanks).
        size_t gt = d.text.find('>');
        // The ">" has to begin a word of its own: "$save a >b" is accepted and "$save a> b" is
        // refused.
        if (w.size() < 3 || gt == std::string::npos || w[2][0] != '>')
            fail("\"$save\" takes an object, \">\" and a file", d.line);
        s.paths.push_back(path_from_word(w[1], d.line));
        // Cut from the unsplit line, so "$save a > my file.v" gives "my file.v" with its blank.
        std::string file = d.text.substr(gt + 1);
        size_t b = file.find_first_not_of(" \t");
        s.word = b == std::string::npos ? std::string() : file.substr(b);
        if (s.word.empty()) fail("\"$save\" takes an object, \">\" and a file", d.line);
    } else {
        fail("unknown directive \"$" + name + "\"", d.line);
    }
}

OMexpr_ptr Parser::path_from_word(const std::string& word, int line) {
    // A directive's text is one token, so a path in it is read by a parser of its own, with the
    // same defines. Its error text is dropped in favour of the message below.
    Parser sub(word, source_, defines_);
    OMexpr_ptr p;
    try {
        sub.stmt_begin_ = 0;
        sub.last_end_ = 0;
        p = sub.path_expr(false).e;
        if (sub.peek().kind != Tok::End || has_slice(*p)) p = nullptr;
    } catch (const SyntaxError&) {
        p = nullptr;
    }
    if (!p) fail("bad object path \"" + word + "\"", line);
    return with_line(p, line);
}

// ---- expressions ----

OMexpr_ptr Parser::with_line(const OMexpr_ptr& e, int line) {
    // Copies the one node and sets its line; nodes below it are shared and keep their own.
    auto m = std::make_shared<OMexpr>(*e);
    m->line = line;
    return m;
}

OMexpr_ptr Parser::number(const Token& t, bool negate) {
    if (t.is_int) {
        if (t.int_overflow || t.magnitude > (negate ? kTwoTo63 : kTwoTo63 - 1))
            fail("integer out of range \"" + std::string(negate ? "-" : "") + t.text + "\"",
                 t.line);
        // For "-9223372036854775808" the magnitude is 2^63, which int64_t cannot hold as a
        // positive value, so INT64_MIN is taken directly and the negation below is left out.
        // Without a minus sign the same digits have failed above.
        int64_t v = t.magnitude == kTwoTo63 ? INT64_MIN : static_cast<int64_t>(t.magnitude);
        if (negate && t.magnitude != kTwoTo63) v = -v;
        auto m = std::make_shared<OMexpr>(*OMexpr_number(v));
        m->text = negate ? "-" + t.text : t.text;
        m->line = t.line;
        return m;
    }
    return with_line(OMexpr_real(negate ? -t.real : t.real, negate ? "-" + t.text : t.text),
                     t.line);
}

Parser::Expr Parser::expr() {
    return binary(0);
}

Parser::Expr Parser::binary(int level) {
    if (level == kUnaryLevel) return unary();
    Expr lhs = binary(level + 1);
    for (;;) {
        const Token& t = peek();
        if (t.kind != Tok::Punct || !in_level(level, t.punct)) return lhs;
        Token op = take();
        // The right side is read one level up, and the loop makes the result the new left side: "a
        // - b - c" becomes "(a - b) - c", and in "1 + 2 * 3" the product is finished before the
        // sum is built.
        Expr rhs = binary(level + 1);
        int line = lhs.e->line;
        lhs.e = with_line(OMexpr_binary(punct_text(op.punct), lhs.e, rhs.e), line);
        // A chain such as "1 + 2 + 3" is read in this loop without enter(), yet its tree gets one
        // level deeper for each operator (1, 2, 3), so the depth is limited on its own.
        lhs.depth = 1 + std::max(lhs.depth, rhs.depth);
        if (lhs.depth > kMaxExprDepth)
            fail("expression nested deeper than " + std::to_string(kMaxExprDepth) + " levels",
                 op.line);
    }
}

Parser::Expr Parser::unary() {
    if (at(P::Minus) || at(P::Plus) || at(P::Not)) {
        Token op = take();
        // Folds the sign into the literal, without which -2^63 would be out of range; "a - 1" does
        // not get here, as binary() takes that "-" first.
        if (op.punct == P::Minus && peek().kind == Tok::Number) return {number(take(), true), 1};
        enter();
        Expr inner = unary();
        leave();
        Expr out{with_line(OMexpr_unary(punct_text(op.punct), inner.e), op.line), inner.depth + 1};
        if (out.depth > kMaxExprDepth)
            fail("expression nested deeper than " + std::to_string(kMaxExprDepth) + " levels",
                 op.line);
        return out;
    }
    return primary();
}

Parser::Expr Parser::primary() {
    const Token& t = peek();
    switch (t.kind) {
        case Tok::Error:
            fail(t.text, t.line);
        case Tok::Number:
            return {number(take(), false), 1};
        case Tok::String: {
            Token s = take();
            return {with_line(OMexpr_string(s.text), s.line), 1};
        }
        case Tok::Ident:
            return path_expr(true);
        case Tok::Punct:
            break;
        default:
            fail_expected("a value");
    }
    switch (t.punct) {
        case P::LParen: {
            take();
            enter();
            Expr e = expr();
            expect(P::RParen);
            leave();
            return e;
        }
        case P::LBrace: {
            int line = take().line;
            enter();
            std::vector<OMexpr_ptr> items;
            int depth = 1;
            if (!accept(P::RBrace)) {
                do {
                    Expr item = expr();
                    depth = std::max(depth, item.depth + 1);
                    items.push_back(std::move(item.e));
                } while (accept(P::Comma));
                expect(P::RBrace);
            }
            leave();
            return {with_line(OMexpr_list(items), line), depth};
        }
        case P::Amp: {
            take();
            Expr p = path_expr(false);
            auto copy = std::make_shared<OMexpr>(*p.e);
            copy->reference = true;
            return {std::move(copy), p.depth};
        }
        case P::Dot:
        case P::Up:
            return path_expr(false);
        default:
            fail_expected("a value");
    }
}

// Builds the steps from left to right: "<-.a[2].b" gives Up, Name a, Index 2, Name b. The depth
// returned is one more than that of the deepest index or argument, or 1 without them.
Parser::Expr Parser::path_expr(bool allow_call) {
    std::vector<OMpath_step> steps;
    bool leading_dot = false;
    const int line = peek().line;
    int depth = 1;
    if (accept(P::Dot)) leading_dot = true;
    for (;;) {
        if (accept(P::Up)) {
            steps.push_back({OMpath_step::Up, OMnull_name, nullptr});
        } else if (peek().kind == Tok::Ident) {
            Token n = take();
            // A call ends the path at once: for "f(x).y" the call is returned and ".y" stays
            // unread. Statement targets pass allow_call as false, so "f(" is no call there.
            if (allow_call && steps.empty() && !leading_dot && at(P::LParen)) {
                // Any name followed by "(" is a call; the object manager knows the functions.
                take();
                enter();
                std::vector<OMexpr_ptr> args;
                if (!accept(P::RParen)) {
                    do {
                        Expr a = expr();
                        depth = std::max(depth, a.depth + 1);
                        args.push_back(std::move(a.e));
                    } while (accept(P::Comma));
                    expect(P::RParen);
                }
                leave();
                return {with_line(OMexpr_call(n.text, args), n.line), depth};
            }
            steps.push_back({OMpath_step::Name, OMstr_to_name(n.text.c_str()), nullptr});
            while (at(P::LBrack)) {
                take();
                enter();
                if (accept(P::RBrack)) {
                    steps.push_back({OMpath_step::Slice, OMnull_name, nullptr});
                } else {
                    Expr ix = expr();
                    depth = std::max(depth, ix.depth + 1);
                    steps.push_back({OMpath_step::Index, OMnull_name, std::move(ix.e)});
                    expect(P::RBrack);
                }
                leave();
            }
        } else {
            fail_expected("a name");
        }
        if (!at(P::Dot)) break;
        // A taken dot obliges the loop to find another step, so "a." is an error.
        take();
    }
    return {with_line(OMexpr_path(steps, leading_dot), line), depth};
}

OMexpr_ptr Parser::expression_only() {
    nesting_ = 0;
    try {
        stmt_begin_ = peek().begin;
        last_end_ = stmt_begin_;
        Expr e = expr();
        // Leftover text is an error: "1 2" returns null and not 1.
        if (peek().kind != Tok::End) fail_expected("the end of the expression");
        return e.e;
    } catch (const SyntaxError&) {
        return nullptr;
    }
}

}  // namespace kt_v
