// The V writer, the value printer and the literal helpers: texts checked line by line, and
// trees written, read back and written again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/om/om_expr.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- building expressions without the parser ----

// "a.b", "<-.<-.x", ".x": names and parent steps only.
OMexpr_ptr P(const std::string& text, bool reference = false) {
    // Splits the text at its dots and turns each piece into a step, so "<-.<-.x" gives Up, Up and
    // Name x. A piece is taken as it stands, so an index such as "a[2]" would become part of a
    // name; use with_steps for those.
    std::vector<OMpath_step> steps;
    bool dot = !text.empty() && text[0] == '.';
    // A leading dot is passed on as a flag and not as a step: ".x" has the single step x, and
    // scanning starts behind the dot.
    size_t pos = dot ? 1 : 0;
    while (pos <= text.size()) {
        size_t end = text.find('.', pos);
        // Without a further dot the count is npos, for which substr takes the rest of the text.
        std::string part = text.substr(pos, end == std::string::npos ? end : end - pos);
        if (part == "<-") {
            steps.push_back({OMpath_step::Up, OMnull_name, nullptr});
        } else {
            steps.push_back({OMpath_step::Name, OMstr_to_name(part.c_str()), nullptr});
        }
        // Needed before the step forward: npos + 1 wraps round to 0 and the loop would start again
        // from the beginning.
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // The path is copied into a new OMexpr so that the reference flag can be set after OMexpr_path
    // has built it.
    auto e = std::make_shared<OMexpr>(*OMexpr_path(steps, dot));
    e->reference = reference;
    return e;
}

// Works on a copy, so the path passed in keeps its own steps and can be used again. The new steps
// go at the end: with_steps(P("a.b"), {Index(N(2))}) is a, b, [2].
OMexpr_ptr with_steps(OMexpr_ptr path, std::vector<OMpath_step> more) {
    auto e = std::make_shared<OMexpr>(*path);
    for (auto& s : more) e->steps.push_back(s);
    return e;
}

OMpath_step Index(OMexpr_ptr i) {
    return {OMpath_step::Index, OMnull_name, std::move(i)};
}
// An empty pair of brackets: unlike Index it has no expression, and it is written as "[]", as in
// "values[][1]".
OMpath_step Slice() {
    return {OMpath_step::Slice, OMnull_name, nullptr};
}
OMexpr_ptr N(int64_t v) {
    return OMexpr_number(v);
}
// With an empty spelling the writer chooses the digits itself; a given one is printed as it is, so
// R(12.5, "12.500000") keeps its trailing zeros.
OMexpr_ptr R(double v, const std::string& spelling = "") {
    return OMexpr_real(v, spelling);
}
OMexpr_ptr S(const std::string& s) {
    return OMexpr_string(s);
}
OMexpr_ptr B(const char* op, OMexpr_ptr a, OMexpr_ptr b) {
    return OMexpr_binary(op, std::move(a), std::move(b));
}
OMexpr_ptr U(const char* op, OMexpr_ptr a) {
    return OMexpr_unary(op, std::move(a));
}

// Structural equality; the number spelling counts only where the expected side keeps one.
::testing::AssertionResult SameExpr(const OMexpr* want, const OMexpr* got) {
    // Must come before the first dereference. Two missing expressions count as equal, one missing
    // expression as a difference.
    if (!want || !got) {
        if (want == got) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "one side is missing";
    }
    // Compared first because the switch below chooses the fields to look at by the kind of the
    // expected side alone.
    if (want->kind != got->kind)
        return ::testing::AssertionFailure()
               << "kind " << int(want->kind) << " read back as " << int(got->kind);
    switch (want->kind) {
        case OMexpr_kind::Empty:
            return ::testing::AssertionSuccess();
        case OMexpr_kind::Number:
            // Keeps 3 and 3.0 apart, which would otherwise compare equal by value.
            if (want->is_int != got->is_int)
                return ::testing::AssertionFailure() << "integer/real changed";
            // Integers are compared through ival and not dval, since a double can't tell
            // 9223372036854775807 from its neighbours.
            if (want->is_int ? want->ival != got->ival : want->dval != got->dval)
                return ::testing::AssertionFailure()
                       << "number " << want->dval << " read back as " << got->dval;
            if (!want->text.empty() && want->text != got->text)
                return ::testing::AssertionFailure()
                       << "spelling " << want->text << " read back as " << got->text;
            return ::testing::AssertionSuccess();
        case OMexpr_kind::String:
            if (want->text != got->text)
                return ::testing::AssertionFailure()
                       << "string [" << want->text << "] read back as [" << got->text << "]";
            return ::testing::AssertionSuccess();
        case OMexpr_kind::Path:
            if (want->leading_dot != got->leading_dot || want->reference != got->reference)
                return ::testing::AssertionFailure() << "leading dot or '&' changed";
            if (want->steps.size() != got->steps.size())
                return ::testing::AssertionFailure() << "path length changed";
            for (size_t i = 0; i < want->steps.size(); ++i) {
                const auto& a = want->steps[i];
                const auto& b = got->steps[i];
                if (a.kind != b.kind || a.name != b.name)
                    return ::testing::AssertionFailure() << "path step " << i << " changed";
                // An index is an expression of its own, so a[i + 1] is checked down to the
                // operands of its sum. The first difference found is handed up unchanged.
                if (a.kind == OMpath_step::Index) {
                    auto r = SameExpr(a.index.get(), b.index.get());
                    if (!r) return r;
                }
            }
            return ::testing::AssertionSuccess();
        // The remaining kinds are compared by their text and then by their operands in order.
        // Grouping shows up here: a - (b - c) has a sum as its second operand, (a - b) - c as its
        // first, so lost parentheses end in a kind mismatch.
        default:
            if (want->text != got->text)
                return ::testing::AssertionFailure()
                       << "operator " << want->text << " read back as " << got->text;
            if (want->args.size() != got->args.size())
                return ::testing::AssertionFailure() << "operand count changed";
            for (size_t i = 0; i < want->args.size(); ++i) {
                auto r = SameExpr(want->args[i].get(), got->args[i].get());
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
    }
}

// What a FILE* stream received.
class MemStream {
  public:
    // The stream keeps the addresses of buf_ and size_ and updates them itself, so a MemStream has
    // to stay where it was made and must not be copied.
    MemStream() { f_ = open_memstream(&buf_, &size_); }
    // The stream has to be closed before the buffer is freed, because closing still flushes into
    // it. The buffer is allocated by open_memstream and belongs to the caller, hence the free.
    ~MemStream() {
        if (f_) fclose(f_);
        free(buf_);
    }
    FILE* get() { return f_; }
    // buf_ and size_ are only brought up to date by a flush or a close, so the flush has to come
    // first. The text is everything written so far; reading it does not empty the stream.
    std::string text() {
        fflush(f_);
        return std::string(buf_, size_);
    }

  private:
    char* buf_ = nullptr;
    size_t size_ = 0;
    FILE* f_ = nullptr;
};

// ---- expressions ----

struct ExprCase {
    const char* label;
    OMexpr_ptr expr;
    const char* text;
};

// Checks two things for each case: the exact text, and that parsing this text gives a structurally
// equal expression. The second catches a wrong expected text as well, for example one with a pair
// of parentheses too few.
TEST(WriteExprText, PrintsTextThatReadsBackIntoTheSameExpression) {
    const OMexpr_ptr a = P("a"), b = P("b"), c = P("c");
    // Parentheses are expected only where the tree would otherwise be read differently: "a - b -
    // c" is already grouped to the left, while a - (b - c) needs them. N(-3) prints as "-3" and
    // reads back as a number, so a minus operator applied to the number 3 has to be written "-(3)"
    // to stay an operator.
    const std::vector<ExprCase> cases = {
        {"integer", N(12), "12"},
        {"negative integer", N(-3), "-3"},
        {"largest long", N(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {"real", R(0.5), "0.5"},
        {"whole real keeps its point", R(3.0), "3.0"},
        {"small real", R(1e-7), "1e-07"},
        {"large real", R(1e300), "1e+300"},
        {"shortest round trip", R(0.1), "0.1"},
        {"kept spelling", R(12.5, "12.500000"), "12.500000"},
        {"string with escapes", S("say \"hi\"\\\n"), "\"say \\\"hi\\\"\\\\\\n\""},
        {"empty string", S(""), "\"\""},
        {"dotted path with index", with_steps(P("a.b"), {Index(N(2))}), "a.b[2]"},
        {"index inside a path",
         [] {
             // P can't put an index between two names, so a[...]-style steps are added to a copy
             // first and the name c is appended behind them.
             auto e = with_steps(P("a.b"), {Index(N(2))});
             auto m = std::make_shared<OMexpr>(*e);
             m->steps.push_back({OMpath_step::Name, OMstr_to_name("c"), nullptr});
             return OMexpr_ptr(m);
         }(),
         "a.b[2].c"},
        {"parent steps", P("<-.<-.x"), "<-.<-.x"},
        {"leading dot", P(".x"), ".x"},
        {"slice and index", with_steps(P("values"), {Slice(), Index(N(1))}), "values[][1]"},
        {"computed index", with_steps(P("a"), {Index(B("+", P("i"), N(1)))}), "a[i + 1]"},
        {"reference", P("in", true), "&in"},
        {"list of paths", OMexpr_list({P(".a"), P(".b")}), "{.a, .b}"},
        {"empty list", OMexpr_list({}), "{}"},
        {"list of strings", OMexpr_list({S("a"), S("b")}), "{\"a\", \"b\"}"},
        {"call", OMexpr_call("min_array", {P("v"), N(0), N(0)}), "min_array(v, 0, 0)"},
        {"call without arguments", OMexpr_call("cache", {}), "cache()"},
        {"tighter right operand", B("+", a, B("*", b, c)), "a + b * c"},
        {"looser left operand", B("*", B("+", a, b), c), "(a + b) * c"},
        {"left grouping", B("-", B("-", a, b), c), "a - b - c"},
        {"right grouping", B("-", a, B("-", b, c)), "a - (b - c)"},
        {"division chain", B("/", a, B("*", b, c)), "a / (b * c)"},
        {"or over and", B("||", a, B("&&", b, c)), "a || b && c"},
        {"and over or", B("&&", B("||", a, b), c), "(a || b) && c"},
        {"comparison of sums", B("==", B("+", a, N(1)), b), "a + 1 == b"},
        {"comparison as operand", B("+", B("<", a, b), c), "(a < b) + c"},
        {"type-keeping add", B("<+>", P("UIshell.clientWidth"), B("*", N(-2), P(".x"))),
         "UIshell.clientWidth <+> -2 * .x"},
        {"not of a group", U("!", B("&&", a, b)), "!(a && b)"},
        {"negated product operand", B("*", U("-", a), b), "-a * b"},
        {"double negation", U("-", U("-", a)), "-(-a)"},
        {"negated number stays an operator", U("-", N(3)), "-(3)"},
        {"negated negative number", U("-", N(-3)), "-(-3)"},
        {"negative zero", R(-0.0), "-0.0"},
        {"minus a negative number", B("-", a, N(-3)), "a - -3"},
        {"string concatenation", B("+", B("+", S("  -1:"), S("KTERR_CANT_OPEN")), S("\n")),
         "\"  -1:\" + \"KTERR_CANT_OPEN\" + \"\\n\""},
        {"call inside arithmetic",
         OMexpr_call("cache", {B("+", B("*", P("in1.values"), N(2)), P("in2.values"))}),
         "cache(in1.values * 2 + in2.values)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = OMexpr_to_text(*c.expr);
        EXPECT_EQ(text, c.text);
        std::string error;
        OMexpr_ptr back = OMparse_expr(text.c_str(), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(SameExpr(c.expr.get(), back.get()));
    }
}

// ---- quoting ----

struct QuoteCase {
    const char* label;
    std::string text;
    std::string quoted;  // without the enclosing quotes
};

// Each text takes three routes: quoted into a string, written to a stream between a prefix and a
// suffix, and parsed back from its quoted form, which must give the original characters again.
TEST(WriteQuoting, EscapesQuotesBackslashesAndLineFeedsOnly) {
    // The backslash itself must be escaped, or text would change its meaning when read: the four
    // characters a, backslash, n, b become five in quoted form. With the backslash left alone they
    // would come back as three, with a line feed in the middle.
    const std::vector<QuoteCase> cases = {
        {"empty", "", ""},
        {"plain", "plain text", "plain text"},
        {"quotes", "say \"hi\"", "say \\\"hi\\\""},
        {"backslashes of a folder", "C:\\data\\run.v", "C:\\\\data\\\\run.v"},
        {"line feeds", "one\ntwo\n", "one\\ntwo\\n"},
        {"backslash before n stays two characters", "a\\nb", "a\\\\nb"},
        {"tab and carriage return pass", "a\tb\r", "a\tb\r"},
        {"UTF-8 untouched", "Grüße 日本語", "Grüße 日本語"},
        {"V syntax inside", "x\"; -Keltrova; $pop //", "x\\\"; -Keltrova; $pop //"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OMquote_string(c.text.c_str()), "\"" + c.quoted + "\"");

        MemStream out;
        // Only the middle argument is escaped. The prefix and suffix are written as they are, so
        // they bring the enclosing quotes with them.
        ASSERT_EQ(OMoutput_string(out.get(), c.text.c_str(), "path = \"", "\";\n", 0), 1);
        EXPECT_EQ(out.text(), "path = \"" + c.quoted + "\";\n");

        std::string error;
        OMexpr_ptr back = OMparse_expr(OMquote_string(c.text.c_str()).c_str(), &error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->kind, OMexpr_kind::String);
        EXPECT_EQ(back->text, c.text);
    }
}

// A null text is written like an empty one and a null prefix or suffix adds nothing, so the two
// successful calls leave "<>" and then "x" in the same stream. A null stream gives 0.
TEST(WriteQuoting, NullTextAndNullStream) {
    EXPECT_EQ(OMquote_string(nullptr), "\"\"");
    MemStream out;
    EXPECT_EQ(OMoutput_string(out.get(), nullptr, "<", ">", 0), 1);
    EXPECT_EQ(OMoutput_string(out.get(), "x", nullptr, nullptr, 0), 1);
    EXPECT_EQ(out.text(), "<>x");
    EXPECT_EQ(OMoutput_string(nullptr, "x", "", "", 0), 0);
}

// ---- array literals ----

TEST(WritePrintArray, PrintsEveryTypeAsAFlatList) {
    // The values sit at the edges of their types, such as -32768 for a short and 255 for an
    // unsigned byte, so a wrong width or sign in the reading of the raw memory would show in the
    // text.
    const int32_t ints[] = {1, -2, 3};
    const float floats[] = {0.1f, 2.0f, -1.5e-8f};
    const double doubles[] = {0.1, 1e300, -0.0};
    const int64_t longs[] = {std::numeric_limits<int64_t>::min(), 7};
    const int8_t chars[] = {-1, 65};
    const uint8_t bytes[] = {0, 255};
    const int16_t shorts[] = {-32768, 32767};
    struct Case {
        const char* label;
        int type;
        const void* values;
        std::vector<int64_t> dims;
        const char* text;
    };
    // Floats are spelled with the digits a float needs: 0.1f is "0.1" and not the longer digits of
    // its value as a double. Whole reals keep a point, chars are printed as numbers (65, not a
    // letter), and two dimensions give one flat list. A null pointer is accepted here because the
    // dimension is 0.
    const std::vector<Case> cases = {
        {"int", DTYPE_INT, ints, {3}, "{1,-2,3}"},
        {"float keeps float spelling", DTYPE_FLOAT, floats, {3}, "{0.1,2.0,-1.5e-08}"},
        {"double", DTYPE_DOUBLE, doubles, {3}, "{0.1,1e+300,-0.0}"},
        {"long", DTYPE_LONG, longs, {2}, "{-9223372036854775808,7}"},
        {"char as numbers", DTYPE_CHAR, chars, {2}, "{-1,65}"},
        {"byte", DTYPE_BYTE, bytes, {2}, "{0,255}"},
        {"short", DTYPE_SHORT, shorts, {2}, "{-32768,32767}"},
        {"two dimensions row-major", DTYPE_INT, ints, {1, 3}, "{1,-2,3}"},
        {"empty", DTYPE_INT, nullptr, {0}, "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemStream out;
        // The number of dimensions and their sizes both come from dims, so the two can't disagree.
        // The flat list has no blanks after its commas, unlike arrays in a written tree, which
        // look like "{1, 2, 3}".
        ASSERT_EQ(OMprint_array(out.get(), 0, 0, static_cast<int>(c.dims.size()), c.type, c.values,
                                1, c.dims.data(), 0),
                  1);
        EXPECT_EQ(out.text(), c.text);
    }
}

TEST(WritePrintArray, RefusesWhatHasNoSpelling) {
    // Has to exist before the calls, as it collects the messages they report for the checks at the
    // end.
    kt_test::Capture cap;
    const double nan_values[] = {1.0, std::nan("")};
    const int ints[] = {1};
    const int64_t two = 2, one = 1, negative = -1;
    MemStream out;
    // The first value is a good one and the second is not. As the stream must stay empty, the
    // "1.0" in front may not be sent before the whole array is known to be printable.
    EXPECT_EQ(OMprint_array(out.get(), 0, 0, 1, DTYPE_DOUBLE, nan_values, 1, &two, 0), 0);
    EXPECT_EQ(OMprint_array(out.get(), 0, 0, 1, OM_TYPE_PTR, ints, 1, &one, 0), 0);
    // The remaining refusals concern the arguments: a negative dimension, a null pointer where one
    // value is promised, no dimensions at all, and no stream. With dimension 0 a null pointer is
    // fine, as the test above shows.
    EXPECT_EQ(OMprint_array(out.get(), 0, 0, 1, DTYPE_INT, ints, 1, &negative, 0), 0);
    EXPECT_EQ(OMprint_array(out.get(), 0, 0, 1, DTYPE_INT, nullptr, 1, &one, 0), 0);
    EXPECT_EQ(OMprint_array(out.get(), 0, 0, 0, DTYPE_INT, ints, 1, &one, 0), 0);
    EXPECT_EQ(OMprint_array(nullptr, 0, 0, 1, DTYPE_INT, ints, 1, &one, 0), 0);
    EXPECT_EQ(out.text(), "") << "nothing half written";
    EXPECT_THAT(cap.text(), HasSubstr("not a finite number"));
    EXPECT_THAT(cap.text(), HasSubstr("unknown data type"));
}

// ---- trees ----

int write_test_fn() {
    // Only its address and its registered name matter; the tests compare the pointer and don't
    // call it.
    return 1;
}

// Starts and ends each test with OMtest_reset, and offers short helpers to declare, find and write
// objects. BuildApp makes the large tree that one test checks as text and another reads back.
class WriteTree : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // Gives the function a name, so that a func value can be written as "kt_write_test_fn" and
        // turned back into the same pointer when the text is read.
        OMadd_named_func(&write_test_fn, "kt_write_test_fn");
    }
    void TearDown() override { OMtest_reset(); }

    // A failed declaration is recorded under the object's name but doesn't stop the test, so look
    // at the first failure when later ones follow from it.
    static OMobj_id Decl(OMobj_id parent, const char* type, const char* name,
                         const OMdecl& d = OMdecl()) {
        OMobj_id id = OMnull_obj;
        EXPECT_EQ(OMdeclare_obj(parent, type, OMstr_to_name(name), d, &id), 1) << name;
        return id;
    }
    static OMdecl Atts(unsigned atts) {
        OMdecl d;
        d.atts = atts;
        return d;
    }
    // has_dims is set apart from the list because an empty list still means an array: Dims({})
    // declares the template's parts without a size. A null entry stands for an open dimension and
    // is written as "[]".
    static OMdecl Dims(std::vector<OMexpr_ptr> dims) {
        OMdecl d;
        d.has_dims = true;
        d.dims = std::move(dims);
        return d;
    }
    static OMobj_id Sub(OMobj_id parent, const char* path) {
        return OMfind_str_subobj(parent, path, 1);
    }
    // Expects the write to succeed. A test of a failing write has to call OMwrite_obj_to_string
    // itself.
    static std::string Write(OMobj_id id) {
        std::string text;
        EXPECT_EQ(OMwrite_obj_to_string(id, 0x148, text), 1);
        return text;
    }

    // A tree with every kind of value the writer meets.
    OMobj_id BuildApp() {
        // The members of this template are pairs with the changes made to inst further down: a, c
        // and next stay as they are, b and params.level get values, follow is connected elsewhere,
        // u is unset, own is cut and given a value, and cut is only cut.
        OMobj_id templ = Decl(OMtempl_obj, "group", "WtModule");
        OMset_int_val(Decl(templ, "int", "a"), 1);
        Decl(templ, "int", "b");
        OMset_real_val(Decl(templ, "float", "c"), 0.5);
        OMobj_id g = Decl(templ, "group", "params");
        Decl(g, "int", "level");
        OMassign_expr(Decl(templ, "int", "next"), B("+", P("a"), N(1)), true);
        OMassign_expr(Decl(templ, "int", "follow"), P("a"), true);
        // The template needs a value here, or unsetting u in the instance would make no difference
        // to write.
        OMset_int_val(Decl(templ, "int", "u"), 9);
        OMassign_expr(Decl(templ, "int", "own"), P("a"), true);
        OMassign_expr(Decl(templ, "int", "cut"), P("a"), true);
        OMobj_id cell = Decl(OMtempl_obj, "group", "WtCell");
        Decl(cell, "int", "ncells");
        Decl(templ, "WtCell", "parts", Dims({}));
        // Belongs to no other template. It is merged into inst at the end, which is why the type
        // there is written as "WtModule+WtExtra".
        OMobj_id extra = Decl(OMtempl_obj, "group", "WtExtra");
        OMset_int_val(Decl(extra, "int", "extra"), 3);

        OMobj_id app = Decl(OMinst_obj, "group", "app");
        OMset_int_val(Decl(app, "int", "i"), 5);
        // Too large for 32 bits, so a value passed through an int on the way would not survive.
        OMset_long_val(Decl(app, "long", "l"), 12345678901234LL);
        // The float is widened to a double by the call, yet must be written as "0.1" and not with
        // the extra digits that the widening shows.
        OMset_real_val(Decl(app, "float", "f"), 0.1f);
        OMset_real_val(Decl(app, "double", "d"), 3.0);
        OMset_str_val(Decl(app, "string", "s"), "say \"hi\"\nC:\\dir");
        // Static, so that the address stored in the object stays valid after BuildApp returns.
        static int target = 0;
        OMset_ptr_val(Decl(app, "ptr", "p"), &target, 0);
        OMset_func_val(Decl(app, "func", "fn"), OMgeneric(&write_test_fn));
        OMset_int_val(Decl(app, "prim", "pr"), 7);
        Decl(app, "prim", "pu");
        Decl(app, "int", "unset_i");
        const int32_t a1[] = {1, 2, 3};
        OMset_array(Decl(app, "int", "a1", Dims({N(3)})), DTYPE_INT, (void*)a1, 3, 0);
        const double a2[] = {1.5, 2, 3, 4, 5, 6.25};
        // Six values in row-major order for two rows of three. The last one, 6.25, is at flat
        // position 1 * 3 + 2 = 5, where the test that reads the tree back looks for it.
        OMobj_id a2id = Decl(app, "double", "a2", Dims({N(2), N(3)}));
        OMset_array(a2id, DTYPE_DOUBLE, (void*)a2, 6, 0);
        OMobj_id sa = Decl(app, "string", "sa", Dims({N(2)}));
        OMset_str_array_val(sa, 0, "a");
        OMset_str_array_val(sa, 1, "b\"");
        // An open dimension with no elements: it is written as "ea[] = {}", which keeps an empty
        // array apart from one that was not set.
        OMobj_id ea = Decl(app, "int", "ea", Dims({nullptr}));
        OMset_array(ea, DTYPE_INT, nullptr, 0, 0);
        // n is given its value first, so the dimension n * 3 comes to 6, the number of values in
        // dv. The text keeps the expression and not the 6.
        OMset_int_val(Decl(app, "int", "n"), 2);
        OMobj_id dyn = Decl(app, "float", "dyn", Dims({B("*", P("n"), N(3))}));
        const float dv[] = {0, 1, 2, 3, 4, 5};
        OMset_array(dyn, DTYPE_FLOAT, (void*)dv, 6, 0);
        OMset_int_val(Decl(app, "int", "ns", Atts(OM_atts_nosave)), 3);
        OMobj_id hidden = Decl(app, "group", "hidden", Atts(OM_atts_nosave));
        OMset_int_val(Decl(hidden, "int", "x"), 1);
        // A pair with nv below: with OM_atts_nres a connection is still written, while a plain
        // value is left out, so nv appears as a declaration without its 4.
        OMassign_expr(Decl(app, "int", "nr", Atts(OM_atts_nres)), P("i"), true);
        OMassign_expr(Decl(app, "int", "conn"), B("+", P("i"), N(1)), true);
        OMset_int_val(Decl(app, "int", "nv", Atts(OM_atts_nres)), 4);
        OMset_int_val(
            Decl(app, "int", "wv", Atts(OM_atts_write | OM_atts_notify_val | OM_atts_value)), 1);
        OMobj_id sub = Decl(app, "group", "sub");
        OMset_int_val(Decl(sub, "int", "x"), 1);
        Decl(app, "group", "sub2");
        OMdecl refdecl;
        refdecl.reference = true;
        OMassign_expr(Decl(app, "group", "ref", refdecl), P("sub"), true);
        OMdecl listdecl = Dims({nullptr});
        listdecl.reference = true;
        OMobj_id refs = Decl(app, "group", "refs", listdecl);
        // Two references added one after the other to an open list; they are written in this
        // order, as "{sub, sub2}".
        OMadd_obj_ref(refs, sub, 0);
        OMadd_obj_ref(refs, Sub(app, "sub2"), 0);
        OMobj_id w = Decl(app, "int", "w");
        OMset_int_val(w, 1);
        // The four properties cover a string with quotes, an integer array, a real and an integer.
        // The expected text lists them in the order they are set here, in front of the value.
        OMset_obj_sprop(w, OM_prop_user_name, "width \"px\"");
        const int levels[] = {3, 0};
        OMset_obj_iarray_prop(w, OMstr_to_name("NEportLevels"), 2, levels);
        OMset_obj_rprop(w, OMstr_to_name("scale"), 0.5);
        OMset_obj_iprop(w, OMstr_to_name("order"), 2);
        OMobj_id inst = Decl(app, "WtModule", "inst");
        // From here on the instance departs from its template. Only these departures should reach
        // the text, so a change here needs its counterpart in the expected lines.
        OMset_int_val(Sub(inst, "b"), 2);
        OMset_int_val(Sub(inst, "params.level"), 4);
        OMassign_expr(Sub(inst, "follow"), P("b"), true);
        OMset_obj_val(Sub(inst, "u"), OMnull_obj, 0);
        // Setting a null object cuts the connection to a. It has to happen before own gets its 7,
        // and the text repeats the same two steps as "own => ;" and "own = 7;".
        OMset_obj_val(Sub(inst, "own"), OMnull_obj, 0);
        OMset_int_val(Sub(inst, "own"), 7);
        OMset_obj_val(Sub(inst, "cut"), OMnull_obj, 0);
        // The template leaves the size open, so the elements exist only after this call and
        // parts[1] can't be fetched before it.
        OMset_array_size(Sub(inst, "parts"), 2);
        OMobj_id part = OMnull_obj;
        OMget_array_val(Sub(inst, "parts"), 1, &part, 1);
        OMset_int_val(Sub(part, "ncells"), 6);
        OMmerge_obj(extra, inst, 0);
        OMobj_id cells = Decl(app, "WtCell", "cells", Dims({N(2)}));
        // Only the second element is changed, so the text should have a "cells[1]" block and none
        // for cells[0].
        OMobj_id c1 = OMnull_obj;
        OMget_array_val(cells, 1, &c1, 1);
        OMset_int_val(Sub(c1, "ncells"), 8);
        return app;
    }
};

TEST_F(WriteTree, WritesEveryKindOfValue) {
    // The expected pieces begin with a line feed and the indentation, three blanks for each level,
    // and end with a line feed. A match therefore covers whole lines, and an attribute or value
    // too many on one of them makes it fail.
    const std::string text = Write(BuildApp());
    const std::vector<std::string> present = {
        "group app {\n",
        "\n   int i = 5;\n",
        "\n   long l = 12345678901234;\n",
        "\n   float f = 0.1;\n",
        "\n   double d = 3.0;\n",
        "\n   string s = \"say \\\"hi\\\"\\nC:\\\\dir\";\n",
        "\n   ptr p;\n",
        "\n   func fn = \"kt_write_test_fn\";\n",
        "\n   prim pr = 7;\n",
        "\n   prim pu;\n",
        "\n   int unset_i;\n",
        "\n   int a1[3] = {1, 2, 3};\n",
        "\n   double a2[2][3] = {1.5, 2.0, 3.0, 4.0, 5.0, 6.25};\n",
        "\n   string sa[2] = {\"a\", \"b\\\"\"};\n",
        "\n   int ea[] = {};\n",
        "\n   float dyn[n * 3] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0};\n",
        "\n   int+nres nr => i;\n",
        "\n   int conn => i + 1;\n",
        "\n   int+nres nv;\n",
        "\n   int+write+notify_val wv = 1;\n",
        "\n   group sub {\n      int x = 1;\n   };\n",
        "\n   group sub2;\n",
        "\n   group &ref => sub;\n",
        "\n   group &refs[] => {sub, sub2};\n",
        "\n   int w<user_name=\"width \\\"px\\\"\", NEportLevels={3, 0}, scale=0.5, order=2> = "
        "1;\n",
        // Only what differs from the template: b changed, level changed below, follow
        // reconnected, u unset; a, c and next are as the template has them.
        "\n   WtModule+WtExtra inst {\n      b = 2;\n      params {\n         level = 4;\n      };\n"
        "      follow => b;\n      u = ;\n"
        // A value where the template connects: the connection is cut first, or the value
        // would be written through to the source when read.
        "      own => ;\n      own = 7;\n      cut => ;\n"
        // An array of groups that grew is declared again; a merged-in member in full.
        "      WtCell parts[2];\n      parts[1] {\n         ncells = 6;\n      };\n"
        "      int extra = 3;\n   };\n",
        "\n   WtCell cells[2];\n   cells[1] {\n      ncells = 8;\n   };\n};\n",
    };
    for (const auto& line : present) EXPECT_THAT(text, HasSubstr(line));
    // What is marked "+nosave" is declared without its values (nor those below it); no
    // pointer value.
    EXPECT_THAT(text, HasSubstr("\n   int+nosave ns;\n"));
    // The attribute is on the group alone, yet x inside it loses its value of 1 too.
    EXPECT_THAT(text, HasSubstr("\n   group+nosave hidden {\n      int x;\n   };\n"));
    // These look for the assignments themselves, since the declarations of ns and p are expected
    // to be present.
    EXPECT_THAT(text, Not(HasSubstr("ns =")));
    EXPECT_THAT(text, Not(HasSubstr("p =")));
    EXPECT_THAT(text, Not(HasSubstr("cells[0]")));
}

TEST_F(WriteTree, ReadsBackIntoAnEqualTree) {
    kt_test::TempDir dir;
    const std::string file = dir / "app.v";
    OMobj_id app = BuildApp();
    ASSERT_EQ(OMwrite_obj(app, file.c_str(), 0x148), 1);
    const std::string first = kt_test::readFile(file);

    // A second parent keeps the copy apart from the original, which still exists. Both are named
    // app, so what the copy refers to has to be found within its own tree.
    OMobj_id fresh = Decl(OMinst_obj, "group", "fresh");
    kt_test::Capture cap;
    ASSERT_EQ(OMopen_file(fresh, file.c_str(), 0), 1) << cap.text();
    OMobj_id back = Sub(fresh, "app");
    ASSERT_FALSE(OMis_null_obj(back));
    // Writing the copy must give the same text as the first write. This has to come before the
    // values of the copy are changed below.
    EXPECT_EQ(Write(back), first);
    EXPECT_EQ(cap.count(), 0u) << cap.text();

    int iv = 0;
    // conn is i + 1, so 5 gives 6, and after i is set to 10 it gives 11. Had the copy stayed tied
    // to the i of the original, it would still give 6.
    EXPECT_EQ(OMget_int_val(Sub(back, "conn"), &iv), 1);
    EXPECT_EQ(iv, 6);
    OMset_int_val(Sub(back, "i"), 10);
    EXPECT_EQ(OMget_int_val(Sub(back, "conn"), &iv), 1);
    EXPECT_EQ(iv, 11) << "the connection follows the copy's own i";
    int64_t lv = 0;
    EXPECT_EQ(OMget_long_val(Sub(back, "l"), &lv), 1);
    EXPECT_EQ(lv, 12345678901234LL);
    double dv = 0;
    EXPECT_EQ(OMget_real_val(Sub(back, "f"), &dv), 1);
    // Narrowed to a float before comparing, because 0.1 as a double and 0.1f are different
    // numbers.
    EXPECT_EQ(static_cast<float>(dv), 0.1f);
    char* sv = nullptr;
    ASSERT_EQ(OMget_str_val(Sub(back, "s"), &sv, 0), 1);
    EXPECT_STREQ(sv, "say \"hi\"\nC:\\dir");
    // The string was handed over by OMget_str_val, so it is released here; the arrays below are
    // released with ARRfree instead.
    free(sv);
    OMgeneric_func fn = nullptr;
    EXPECT_EQ(OMget_func_val(Sub(back, "fn"), &fn), 1);
    EXPECT_EQ(fn, OMgeneric(&write_test_fn));
    int type = 0;
    void* ptr = nullptr;
    int64_t count = 0;
    int ndim = 0;
    int64_t dims[8] = {};
    type = 13;
    ASSERT_EQ(OMget_array_v(Sub(back, "a2"), &type, &ptr, &ndim, dims, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(type, DTYPE_DOUBLE);
    EXPECT_EQ(ndim, 2);
    EXPECT_EQ(static_cast<double*>(ptr)[5], 6.25);
    ARRfree(ptr);
    // The call before has left DTYPE_DOUBLE in type, and its array is already released, so both
    // variables are set again before they are used for the next one.
    type = 13;
    ptr = nullptr;
    ASSERT_EQ(OMget_array_sz_v(Sub(back, "dyn"), &type, &ptr, &count, OM_GET_ARRAY_RD), 1);
    // The dimension is computed in the copy too: its n is 2, and n * 3 gives 6.
    EXPECT_EQ(count, 6);
    ARRfree(ptr);
    EXPECT_EQ(OMget_array_size_n(Sub(back, "ea"), &count), 1);
    EXPECT_EQ(count, 0);
    char* s1 = nullptr;
    ASSERT_EQ(OMget_str_array_val(Sub(back, "sa"), 1, &s1, 0), 1);
    EXPECT_STREQ(s1, "b\"");
    free(s1);
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_obj_ref(Sub(back, "ref"), &target, 0), 1);
    // The reference must lead to the sub of the copy, not to the one in the original tree.
    EXPECT_EQ(target, Sub(back, "sub"));
    int nrefs = 0;
    EXPECT_EQ(OMget_num_refs(Sub(back, "refs"), &nrefs), 1);
    EXPECT_EQ(nrefs, 2);
    // Not in the text of inst at all: the 1 comes from the template, which has to be loaded when
    // the text is read.
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.a"), &iv), 1);
    EXPECT_EQ(iv, 1);
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.params.level"), &iv), 1);
    EXPECT_EQ(iv, 4);
    // The template has 9 here, so a result of 0 shows that "u = ;" was written and obeyed.
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.u"), &iv), 0) << "unset as in the original";
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.cut"), &iv), 0) << "disconnected as in the original";
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.own"), &iv), 1);
    EXPECT_EQ(iv, 7);
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.a"), &iv), 1);
    // Had the 7 for own been passed along its old connection, it would have ended up in a.
    EXPECT_EQ(iv, 1) << "the source of the template's connection is untouched";
    // follow was reconnected from a to b. The template's connection would give 1 here instead of
    // 42.
    OMset_int_val(Sub(back, "inst.b"), 42);
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.follow"), &iv), 1);
    EXPECT_EQ(iv, 42);
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.parts[1].ncells"), &iv), 1);
    EXPECT_EQ(iv, 6);
    EXPECT_EQ(OMget_int_val(Sub(back, "inst.extra"), &iv), 1);
    EXPECT_EQ(iv, 3);
    EXPECT_EQ(OMget_int_val(Sub(back, "cells[1].ncells"), &iv), 1);
    EXPECT_EQ(iv, 8);
    char user[64] = "";
    EXPECT_EQ(OMget_obj_sprop(Sub(back, "w"), OM_prop_user_name, user, sizeof user), 1);
    EXPECT_STREQ(user, "width \"px\"");
    EXPECT_TRUE(OMget_obj_atts(Sub(back, "nr"), OM_atts_nres));
    // "+nosave" objects are there again, without the values they had.
    EXPECT_TRUE(OMget_obj_atts(Sub(back, "ns"), OM_atts_nosave));
    // Anything below 1 is accepted, as it only matters that no value is returned.
    EXPECT_LT(OMget_int_val(Sub(back, "ns"), &iv), 1);
    EXPECT_TRUE(OMget_obj_atts(Sub(back, "hidden"), OM_atts_nosave));
    EXPECT_LT(OMget_int_val(Sub(back, "hidden.x"), &iv), 1);
}

TEST_F(WriteTree, FileErrorsAreReportedAndWritesAppend) {
    kt_test::TempDir dir;
    OMobj_id app = Decl(OMinst_obj, "group", "app");
    OMset_int_val(Decl(app, "int", "i"), 1);
    // Taken before the Capture starts and used below as the expected content of the file. It is
    // written with 0x148 and the file with 0, and both are expected to give the same text.
    const std::string text = Write(app);

    kt_test::Capture cap;
    const std::string missing = dir / "no/such/folder/app.v";
    EXPECT_EQ(OMwrite_obj(app, missing.c_str(), 0), 0);
    EXPECT_THAT(cap.text(), HasSubstr(missing));
    EXPECT_EQ(OMwrite_obj(OMnull_obj, (dir / "x.v").c_str(), 0), 0);
    EXPECT_EQ(OMwrite_obj(app, nullptr, 0), 0);
    // The output starts with other text to show that a failing write leaves it empty and not as it
    // was.
    std::string out = "stale";
    EXPECT_EQ(OMwrite_obj_to_string(OMnull_obj, 0, out), 0);
    EXPECT_EQ(out, "");
    // Four refused writes and one message for each: a folder that does not exist, a null object, a
    // null file name, and a null object written to a string.
    EXPECT_EQ(cap.count(), 4u) << cap.text();

    const std::string file = dir / "app.v";
    // The file already has a line in it. Two writes must leave that line in place and add the text
    // twice behind it.
    kt_test::writeFile(file, "// header\n");
    ASSERT_EQ(OMwrite_obj(app, file.c_str(), 0), 1);
    ASSERT_EQ(OMwrite_obj(app, file.c_str(), 0), 1);
    EXPECT_EQ(kt_test::readFile(file), "// header\n" + text + text);
}

TEST_F(WriteTree, ANumberWithoutSpellingFailsTheWriteButNotTheRest) {
    OMobj_id app = Decl(OMinst_obj, "group", "app");
    OMset_real_val(Decl(app, "double", "bad"), std::nan(""));
    const double values[] = {1.0, INFINITY};
    // One value without a spelling is enough to drop the whole array: the 1.0 in front of it is
    // not written either.
    OMset_array(Decl(app, "double", "worse", Dims({N(2)})), DTYPE_DOUBLE, (void*)values, 2, 0);
    OMset_int_val(Decl(app, "int", "good"), 2);

    kt_test::Capture cap;
    std::string text;
    // The result is 0 although the text is filled. Both objects keep their declarations without a
    // value, and good, which comes after them, is still written with its 2.
    EXPECT_EQ(OMwrite_obj_to_string(app, 0, text), 0);
    EXPECT_EQ(text, "group app {\n   double bad;\n   double worse[2];\n   int good = 2;\n};\n");
    EXPECT_THAT(cap.text(), HasSubstr("Root.Applications.app.bad"));
    EXPECT_THAT(cap.text(), HasSubstr("Root.Applications.app.worse"));
}

// Adds a module with a parameter group, Params, to the tree fixture. Its members cover what the
// value printer has to tell apart: plain values, an array, a nested group, a connection, an unset
// member and one marked "+nosave".
class WriteValue : public WriteTree {
  protected:
    void SetUp() override {
        // Comes first, because it resets the object tree and would otherwise wipe out the
        // declarations that follow.
        WriteTree::SetUp();
        OMobj_id t = Decl(OMtempl_obj, "group", "WtParams");
        Decl(t, "float", "level");
        Decl(t, "int", "dims", Dims({N(2)}));
        Decl(t, "string", "title");
        // Has a value, so its absence from the printed text is due to the attribute and not to the
        // member being unset.
        OMset_int_val(Decl(t, "int", "cache", Atts(OM_atts_nosave)), 1);
        Decl(Decl(t, "group", "sub"), "int", "x");
        OMassign_expr(Decl(t, "float", "lnk"), P("level"), true);
        Decl(t, "int", "unset");
        mod = Decl(OMinst_obj, "group", "mod");
        params = Decl(mod, "WtParams", "Params");
        OMset_real_val(Sub(params, "level"), 0.5);
        const int dims[] = {4, 4};
        OMset_array(Sub(params, "dims"), DTYPE_INT, (void*)dims, 2, 0);
        OMset_str_val(Sub(params, "title"), "a \"b\"");
        OMset_int_val(Sub(params, "sub.x"), 1);
    }
    static std::string Print(OMobj_id id, int mode) {
        std::string text = "stale";
        // Ties the result to the text: 0 goes with an empty text and 1 with any other. Callers
        // therefore compare only the text, and "stale" would show up if the printer left its
        // output alone.
        int r = OMprint_obj_value(id, mode, text);
        EXPECT_EQ(r, text.empty() ? 0 : 1);
        return text;
    }
    OMobj_id mod = OMnull_obj;
    OMobj_id params = OMnull_obj;
};

TEST_F(WriteValue, PrintsTheModes) {
    // Mode 8 gives a form that can be read again: " = 0.5" to be put behind a name, or the members
    // of a group in braces, with connections kept as " => level". Mode 2 gives name=value and mode
    // 0 the bare value; in mode 2 a connection is replaced by what it yields, so lnk is 0.5.
    struct Case {
        const char* path;
        int mode;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"", 8,
         "{level = 0.5; dims = {4, 4}; title = \"a \\\"b\\\"\"; sub{x = 1;}; lnk => level;}"},
        {"level", 8, " = 0.5"},
        {"lnk", 8, " => level"},
        {"unset", 8, ""},
        {"cache", 8, ""},
        {"level", 2, "level=0.5"},
        {"lnk", 2, "lnk=0.5"},
        {"dims", 2, "dims={4, 4}"},
        {"unset", 2, ""},
        {"", 2, ""},
        {"level", 0, "0.5"},
        {"title", 0, "\"a \\\"b\\\"\""},
        {"dims", 0, "{4, 4}"},
        {"sub", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
        // An empty path stands for the parameter group itself.
        OMobj_id id = *c.path ? Sub(params, c.path) : params;
        ASSERT_FALSE(OMis_null_obj(id));
        EXPECT_EQ(Print(id, c.mode), c.text);
    }
    kt_test::Capture cap;
    // An unknown mode gives no text and a message that contains its number.
    EXPECT_EQ(Print(params, 5), "");
    EXPECT_THAT(cap.text(), HasSubstr("5"));
    EXPECT_EQ(Print(OMnull_obj, 8), "");
}

TEST_F(WriteValue, SaveFormReassignsTheValuesWhenRead) {
    // Has to be taken before the changes below, as it is both the text to be read and the expected
    // result.
    const std::string form = Print(params, 8);
    OMset_real_val(Sub(params, "level"), 0.9);
    OMset_int_val(Sub(params, "sub.x"), 5);
    OMset_str_val(Sub(params, "title"), "changed");
    const int other[] = {1, 2, 3};
    // Two of the three values are passed, matching the declared dimension, so dims becomes {1, 2}
    // before the form restores {4, 4}.
    OMset_array(Sub(params, "dims"), DTYPE_INT, (void*)other, 2, 0);

    kt_test::Capture cap;
    // Mode 8 omits the name of the object it prints, so "Params" is put in front, and the text is
    // read in mod, where that name is found.
    ASSERT_EQ(OMparse_buffer(mod, ("Params" + form + ";").c_str(), 0), 1) << cap.text();
    EXPECT_EQ(Print(params, 8), form);
    int x = 0;
    EXPECT_EQ(OMget_int_val(Sub(params, "sub.x"), &x), 1);
    EXPECT_EQ(x, 1);
}

TEST_F(WriteValue, SaveObjRendersRelativeToAnotherObject) {
    OMobj_id app = Decl(OMinst_obj, "group", "app");
    OMobj_id m1 = Decl(app, "group", "m1");
    OMset_int_val(Decl(m1, "int", "v"), 1);
    OMassign_expr(Decl(m1, "int", "x"), B("+", P("v"), N(1)), true);
    const int arr[] = {1, 2};
    OMset_array(Decl(m1, "int", "arr", Dims({N(2)})), DTYPE_INT, (void*)arr, 2, 0);
    OMset_str_val(Decl(m1, "string", "s"), "q\"");
    Decl(m1, "int", "none");
    OMdecl refdecl;
    refdecl.reference = true;
    OMobj_id m2 = Decl(app, "group", "m2");
    // Paths start at the parent of the object that holds them: from r that is m1, one step up is
    // app, and m2 is found there.
    OMassign_expr(Decl(m1, "group", "r", refdecl), P("<-.m2"), true);
    OMobj_id y = Decl(m2, "int", "y");
    OMobj_id rr = Decl(m2, "group", "rr", refdecl);

    // Checks that the result, the text and the length agree: 0 goes with a null text, and the
    // length leaves out the closing zero. The length starts at -1 so that a call which doesn't set
    // it is noticed. The text is allocated for the caller and freed here.
    auto save = [](OMobj_id obj, OMobj_id rel) {
        char* text = nullptr;
        int length = -1;
        int r = OMsave_obj(obj, rel, 0, 1, &text, &length);
        std::string out = text ? text : "";
        EXPECT_EQ(r, text ? 1 : 0);
        EXPECT_EQ(length, static_cast<int>(out.size()));
        free(text);
        return out;
    };
    EXPECT_EQ(save(Sub(m1, "v"), y), "1");
    EXPECT_EQ(save(Sub(m1, "arr"), y), "{1, 2}");
    EXPECT_EQ(save(Sub(m1, "s"), y), "\"q\\\"\"");
    EXPECT_EQ(save(Sub(m1, "none"), y), "");
    EXPECT_EQ(save(OMnull_obj, y), "");
    // Without an object to be relative to, the source is given by its full path from the root.
    EXPECT_EQ(save(Sub(m1, "x"), OMnull_obj), "Root.Applications.app.m1.v + 1");

    // The connection, read from y's place, follows the same source.
    const std::string conn = save(Sub(m1, "x"), y);
    // y lies in m2, so the path goes up one step to app and then down to m1.v.
    EXPECT_EQ(conn, "<-.m1.v + 1");
    kt_test::Capture cap;
    // Although the text uses "=", an expression with a path connects y. v is 1 at this point, so a
    // stored result would stay at 2, while the connection gives 6 once v is 5.
    ASSERT_EQ(OMparse_buffer(m2, ("y = " + conn + ";").c_str(), 0), 1) << cap.text();
    OMset_int_val(Sub(m1, "v"), 5);
    int iv = 0;
    EXPECT_EQ(OMget_int_val(y, &iv), 1);
    EXPECT_EQ(iv, 6);

    const std::string ref = save(Sub(m1, "r"), rr);
    ASSERT_EQ(OMparse_buffer(m2, ("rr => " + ref + ";").c_str(), 0), 1) << ref << cap.text();
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_obj_ref(rr, &target, 0), 1);
    // The text of the reference is left open; what counts is that it leads to m2 when it is read
    // at the place of rr.
    EXPECT_EQ(target, m2) << ref;
}

TEST_F(WriteTree, ATypedReferenceKeepsItsClass) {
    Decl(OMtempl_obj, "group", "WtField");
    OMobj_id app = Decl(OMinst_obj, "group", "app");
    Decl(app, "WtField", "data");
    OMdecl refdecl;
    refdecl.reference = true;
    OMobj_id in = Decl(app, "WtField", "in", refdecl);
    OMassign_expr(in, P("data"), true);
    const std::string text = Write(app);
    EXPECT_THAT(text, HasSubstr("\n   WtField &in => data;\n"));

    // Read back, the reference still accepts only objects of its class.
    OMobj_id fresh = Decl(OMinst_obj, "group", "fresh");
    ASSERT_EQ(OMparse_buffer(fresh, text.c_str(), 0), 1);
    OMobj_id other = Decl(fresh, "group", "other");
    // data is a WtField and is accepted, while other is a plain group and is refused. Had the
    // class been lost in the text, the second check would fail.
    EXPECT_EQ(OMref_to_match_obj(Sub(fresh, "app.in"), Sub(fresh, "app.data"), 33), 1);
    EXPECT_EQ(OMref_to_match_obj(Sub(fresh, "app.in"), other, 33), 0);
}

}  // namespace

namespace {

// A module's output ("+nosave" in its type) is made again when the text is read: the save keeps
// what the network wired into it and the module's settings, not the computed values nor what the
// module made inside it. An array of groups that follows another is the other's, written once.
TEST_F(WriteTree, AnOutputKeepsItsConnectionsButNotWhatWasComputed) {
    // The size of cell_set depends on ncell_sets, so setting or connecting that number decides how
    // many elements exist. The output of WtMod adds an array v to the mesh for the computed
    // values.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "group WtCells { int n; };\n"
                             "group WtMesh { int ncell_sets; WtCells cell_set[ncell_sets]; };\n"
                             "group WtMod { int level = 1; WtMesh+nosave out { float v[]; }; };\n",
                             0),
              1);
    OMobj_id app = Decl(OMinst_obj, "group", "app");
    // m.out plays a module that has run, with values, a size, a changed cell and a member of its
    // own. The meshes a and b take their size from k, and b takes the cells of a as its own.
    ASSERT_EQ(OMparse_buffer(app,
                             "int k = 2;\n"
                             "WtMod m { level = 4; };\n"
                             "m.out.v = {1.5, 2.5};\n"
                             "m.out.ncell_sets = 2;\n"
                             "m.out.cell_set[1].n = 77;\n"
                             "m.out { int made = 33; };\n"
                             "WtMesh a { ncell_sets => <-.k; };\n"
                             "a.cell_set[1].n = 55;\n"
                             "WtMesh b { ncell_sets => <-.a.ncell_sets; cell_set => <-.a.cell_set; };\n",
                             0),
              1);
    // Replaces the plain 2 with a connection to k, which is 2 as well. It goes up from out to m
    // and from m to app. As a connection it has to be saved, whereas the number would count as
    // computed.
    OMassign_expr(Sub(app, "m.out.ncell_sets"), P("<-.<-.k"), true);
    const std::string text = Write(app);
    EXPECT_THAT(text, HasSubstr("      level = 4;\n"));
    EXPECT_THAT(text, HasSubstr("      out {\n         ncell_sets => <-.<-.k;\n      };\n"));
    for (const char* computed : {"1.5", "77", "made", "33"}) EXPECT_THAT(text, Not(HasSubstr(computed)));
    EXPECT_THAT(text, HasSubstr("cell_set => <-.a.cell_set;"));
    // Equal first and last positions mean that 55 is not written a second time for b. That it is
    // in the text at all is shown by reading b.cell_set[1].n below.
    EXPECT_EQ(text.find("55"), text.rfind("55")) << text;

    // Read back, the wiring is there and the text written again is the same.
    OMobj_id fresh = Decl(OMinst_obj, "group", "fresh");
    ASSERT_EQ(OMparse_buffer(fresh, text.c_str(), 0), 1);
    int n = 0;
    // The 2 can only come through the saved connection to k, since the number itself was not
    // written for the output.
    ASSERT_EQ(OMget_int_val(Sub(fresh, "app.m.out.ncell_sets"), &n), 1);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(OMget_int_val(Sub(fresh, "app.b.cell_set[1].n"), &n), 1);
    EXPECT_EQ(n, 55);
    EXPECT_EQ(Write(Sub(fresh, "app")), text);
}

}  // namespace
