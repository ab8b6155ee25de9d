// The statement tree of V text and the parser that builds it. The parser only reads: it knows
// nothing of the object tree, so that a whole top-level statement can be checked before any of
// it is applied (apply.h).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/om/om_expr.h"
#include "platform/v/lexer.h"

namespace kt_v {

// Deepest nesting of blocks, parentheses, lists and indexes, and the deepest expression tree
// (a chain of operators counts one level per operator) the parser accepts.
inline constexpr int kMaxNesting = 256;
inline constexpr int kMaxExprDepth = 1024;

// "<name=value>": value is a Number, a String or a List of integer Numbers.
struct Prop {
    std::string name;
    OMexpr_ptr value;
};

enum class Op : uint8_t { None, Assign, Connect };  // "=", "=>"

struct Stmt {
    enum class Kind : uint8_t { Empty, Decl, Path, Destroy, Directive };
    Kind kind = Kind::Empty;
    int line = 0;

    // Decl: "TYPE[+att|+class...] [&]NAME[<props>][dims][(args)] [= | => value] [{block}]".
    // decl holds the attributes, the reference mark, dimensions, arguments and merged classes.
    std::string type;
    std::string name;
    OMdecl decl;

    // Path (assignment, value block, property form, "path;") and Destroy ("-path;").
    OMexpr_ptr target;      // a Path expression; never a slice
    std::vector<int> atts;  // "path+nosave = ...": attributes set before the value

    // Decl and Path
    std::vector<Prop> props;
    Op op = Op::None;
    OMexpr_ptr value;  // Empty kind for "x = ;" and "x =>;"
    bool has_block = false;
    std::vector<Stmt> block;

    // Directive: "push", "pop", "link", ... with its operands.
    std::string directive;
    bool usr = false;               // "$push -usr"
    bool offscreen_only = false;    // "$quit -offscreen"
    std::vector<OMexpr_ptr> paths;  // object operands in order
    int64_t index = 0;              // $insert_link / $insert_obj_ref; $quit: the status
    std::string word;               // $set_obj_name: the new name; $save: the file
};

class Parser {
  public:
    // source names the text in messages ("buffer", a file name); first_line is the line number
    // of the text's first line within that source.
    Parser(std::string_view text, std::string source, const Defines* defines, int first_line = 1);

    enum class Result { Ok, Failed, End };
    // The next top-level statement, with everything nested in it. After Failed, error() holds
    // the message ("source:line: ..."), and the parser has skipped to the next top-level ";"
    // (or up to a directive line) so that the following statements can still be read.
    Result next(Stmt& out);
    const std::string& error() const { return error_; }

    // The whole text as one expression (nothing may follow it).
    OMexpr_ptr expression_only();

  private:
    struct Expr {
        OMexpr_ptr e;
        int depth = 1;
    };
    struct SyntaxError {};

    const Token& peek(size_t k = 0);
    Token take();
    bool at(P p, size_t k = 0);
    bool accept(P p);
    void expect(P p, const char* what = nullptr);
    [[noreturn]] void fail(const std::string& message, int line);
    [[noreturn]] void fail_expected(const std::string& what);
    std::string describe(const Token& t) const;
    std::string context_text() const;
    void enter();
    void leave() { --nesting_; }
    void recover();

    void statement(Stmt& s);
    void directive(Stmt& s, const Token& t);
    void path_statement(Stmt& s, OMexpr_ptr path, std::vector<std::string> words, bool ref);
    void decl_statement(Stmt& s, OMexpr_ptr type_path, std::vector<std::string> words);
    void props(std::vector<Prop>& out);
    void value(Stmt& s);
    void block(Stmt& s);

    Expr expr();
    Expr binary(int level);
    Expr unary();
    Expr primary();
    Expr path_expr(bool allow_call);
    OMexpr_ptr number(const Token& t, bool negate);
    OMexpr_ptr with_line(const OMexpr_ptr& e, int line);
    std::string dotted_name();
    OMexpr_ptr path_from_word(const std::string& word, int line);
    OMexpr_ptr prop_value();

    Lexer lexer_;
    std::string source_;
    const Defines* defines_;
    std::deque<Token> ahead_;
    std::string error_;
    uint32_t stmt_begin_ = 0;  // start of the innermost statement being read, for messages
    uint32_t last_end_ = 0;    // end of the last token taken
    int last_line_ = 1;        // and its line
    int brace_depth_ = 0;      // braces open since the top-level statement began
    int nesting_ = 0;
};

// Type path text of a plain dotted path ("Keltrova.FLDIsosurf"); empty when the path has
// anything else (indexes, "<-", a leading dot).
std::string plain_path_text(const OMexpr& path);

}  // namespace kt_v
