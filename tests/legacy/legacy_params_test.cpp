// The legacy parameter types: how each one holds, bounds, parses and prints its value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "src/legacy/ac_elems.h"
#include "src/legacy/cli.h"
#include "src/legacy/ziv_module.h"
#include "src/legacy/ziv_params.h"
#include "tests/legacy/test_modules.h"
#include "tests/support/test_support.h"

namespace {

// String values travel in a slot as the address of their text.
ZIVslot text(const char* s) {
    return reinterpret_cast<ZIVslot>(s);
}
// A real is handed over as the address of a float, not as its bits, so the float has to live as
// long as the slot is in use.
ZIVslot cell(const float* f) {
    return reinterpret_cast<ZIVslot>(f);
}

// One parameter of a module of its own, described with its type, value and bounds.
struct Param {
    ZIVmodule* module = nullptr;
    // Points into the module's own array, so it is valid only as long as the module is.
    ZIVparameter* p = nullptr;
    // The description must be a plain function pointer, so its lambda cannot capture the
    // arguments. They pass through static variables, which a lambda may use without capturing and
    // which each new Param overwrites.
    Param(const char* type, ZIVslot value, ZIVslot lo, ZIVslot hi) {
        static const char* g_type;
        static ZIVslot g_value, g_lo, g_hi;
        g_type = type;
        g_value = value;
        g_lo = lo;
        g_hi = hi;
        module = ACdescribe_module([](ZIVmodule*) {
            ZIVset_module_name("params", MODULE_FILTER);
            return ZIVadd_parameter("p", g_type, g_value, g_lo, g_hi);
        });
        p = &module->parameters[0];
    }
    ~Param() { ZIVmodule_free(module); }
    // Returns 1 when the value changed and 2 when the text names the value already held. 0 means
    // the value stayed although the text asked for something else: it was refused, or the bounds
    // brought it back to what was held.
    int parse(const char* t) { return p->type.type->parse_value(p, t); }
    // Stores a value directly, without going through a text.
    void set(ZIVslot v) { ZIVport_free_data(p, v); }
    // The buffer's text may be null when nothing was printed, and it is copied before the buffer
    // is destroyed.
    std::string print() {
        CLIbuffer* b = CLIbuffer_create(nullptr, 0);
        p->type.type->print_value(b, p);
        std::string s = b->text ? b->text : "";
        CLIbuffer_destroy(b);
        return s;
    }
};

// Each row builds a parameter, parses one text and checks the result, the printed value and the
// report. For an integer held to 0..10, "15" stores 10 over 3 and returns 1; "11" over a held 10
// ends at 10 again and returns 0 without a report.
TEST(LegacyParameters, TextsParseIntoTheTypesValues) {
    // The rows hold the addresses of these floats, so they have to outlive the table.
    float lo = 0.0f, hi = 10.0f, none = 11.1f, one = 1.0f, v0 = 2.0f;
    const struct {
        const char* type;
        // For a choice the last two are the list and the separator. A number parsed for a choice
        // counts from 0, so "1" picks "green" from "red,green,blue".
        ZIVslot value, lo, hi;
        const char* text;
        int result;
        const char* printed;
        // Written without the blank line that ends a report; the comparison below adds that
        // newline.
        const char* error;
    } kCases[] = {
        {"integer", 3, 0, 10, "15", 1, "10", ""},
        {"integer", 10, 0, 10, "10", 2, "10", ""},
        {"integer", 3, 0, 10, "7x", 0, "3", "ZIVinteger_parse: 7x is not a integer\n"},
        {"integer", 3, 0, 10, "12", 1, "10", ""},
        {"integer", 0, kZIVintUnbound, kZIVintUnbound, "-2000000", 1, "-2000000", ""},
        {"integer", 10, 0, 10, "11", 0, "10", ""},
        {"real", cell(&v0), cell(&lo), cell(&hi), "2.5", 1, "2.5", ""},
        {"real", cell(&v0), cell(&lo), cell(&hi), "2", 2, "2", ""},
        {"real", cell(&v0), cell(&lo), cell(&hi), "x", 0, "2",
         "ZIVreal_parse: x is not a real number\n"},
        // The minimum stands for none, the maximum holds: 5 is stored as 1, as was 2 before.
        {"real", cell(&v0), cell(&none), cell(&one), "5", 0, "1", ""},
        {"real", cell(&v0), cell(&none), cell(&one), "-5", 1, "-5", ""},
        {"real", cell(&v0), cell(&none), cell(&none), "-1e6", 1, "-1000000", ""},
        {"boolean", 1, 0, 0, ".false.", 1, "false", ""},
        {"boolean", 0, 0, 0, "true", 1, "true", ""},
        {"boolean", 0, 0, 0, "7", 1, "true", ""},
        {"boolean", 0, 0, 0, "TRUE", 0, "false", "ZIVboolean_parse: TRUE is not a boolean\n"},
        {"string", 0, 0, 0, "$NULL", 2, "$NULL", ""},
        {"string", 0, 0, 0, "abc", 1, "abc", ""},
        {"string", text("abc"), 0, 0, "abc", 2, "abc", ""},
        {"string", text("abc"), 0, 0, "two words", 1, "\"two words\"", ""},
        {"string", text("abc"), 0, 0, "$NULL", 1, "$NULL", ""},
        {"choice", text("red"), text("red,green,blue"), text(","), "1", 1, "green", ""},
        {"choice", text("red"), text("red,green,blue"), text(","), "green", 1, "green", ""},
        {"choice", text("red"), text("red,green,blue"), text(","), "5", 0, "red", ""},
        {"choice", text("red"), text("red green"), text(""), "1", 1, "green", ""},
        {"tristate", 0, 0, 0, "7", 1, "2", ""},
        {"oneshot", 0, 0, 0, "1", 1, "1", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        Param p(c.type, c.value, c.lo, c.hi);
        // Started after the parameter is built, so that only reports from parsing and printing are
        // compared.
        kt_test::Capture cap;
        legacy_test::bottom_context();
        // The text is parsed inside an interpreter context of its own, which is popped again by
        // the same name before the value is printed.
        CLIcontext_push("params", nullptr, CLIstdout(), nullptr, 0);
        EXPECT_EQ(p.parse(c.text), c.result);
        CLIcontext_pop("params");
        EXPECT_EQ(p.print(), c.printed);
        EXPECT_EQ(cap.text(), *c.error ? std::string(c.error) + "\n" : "");
    }
}

TEST(LegacyParameters, SettersHoldValuesToWhatTheTypeAllows) {
    const struct {
        const char* type;
        // Written one after the other to the same parameter, because a oneshot adds up: two writes
        // of 1 hold 2, and a 0 then resets it.
        std::initializer_list<int> writes;
        int held;
    } kCases[] = {{"tristate", {7}, 2},      {"tristate", {-3}, 0}, {"oneshot", {1, 1}, 2},
                  {"oneshot", {1, 1, 0}, 0}, {"boolean", {-4}, 1},  {"byte", {300}, 0},
                  {"integer", {-50}, -10}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        // All rows start from 0 with bounds -10 and 10, yet a tristate is held to 0..2 and a
        // boolean to 0 or 1, whatever those bounds say. The integer follows them: -50 becomes -10.
        Param p(c.type, 0, -10, 10);
        for (int w : c.writes) p.set(w);
        EXPECT_EQ(p.p->value, c.held);
        // All the bits of the mask must be set after a write, even where the value ends at the 0
        // it started from, as for the tristate given -3; other bits may be set as well.
        EXPECT_EQ(p.p->changed & 0x601u, 0x601u);
    }
    Param shot("oneshot", 0, 0, 0);
    // The flag comes from the type name alone; the description passes no flags.
    EXPECT_TRUE(shot.p->flags & ZIV_PARAM_ONESHOT);
    // A choice keeps its list; only a text that a choice begins is taken.
    Param colour("choice", text("red"), text("red,green"), text(","));
    // "greenish" begins with the choice "green", so it is accepted, and it is stored whole rather
    // than cut to the choice. "blue" begins with no choice and leaves the held text alone.
    colour.set(text("greenish"));
    EXPECT_STREQ(reinterpret_cast<const char*>(colour.p->value), "greenish");
    colour.set(text("blue"));
    EXPECT_STREQ(reinterpret_cast<const char*>(colour.p->value), "greenish");
    EXPECT_STREQ(reinterpret_cast<const char*>(colour.p->minimum), "red,green");
}

TEST(LegacyParameters, ArgumentsArePassedByTypeAndStringsAreRefused) {
    ZIVslot argv[8] = {};
    int argc = 0;
    ZIVdata_type* integer = ZIVtype_by_index(1);
    // add_args appends at argv[argc] and advances argc, so a caller can line up several values by
    // passing the same counter on.
    EXPECT_EQ(integer->add_args(argv, &argc, 42, nullptr, 0), 0);
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(argv[0], 42);
    kt_test::Capture cap;
    // A refused argument leaves argc where it was, so nothing may be read from argv[1].
    ZIVtype_by_index(3)->add_args(argv, &argc, text("s"), nullptr, 0);
    EXPECT_EQ(argc, 1) << "string arguments are not passed";
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.text().find("Fortran string args function ("), std::string::npos);
}

TEST(LegacyParameters, StructValuesPassTheirMembersOneByOne) {
    // The definition is fed as a parser would do it: the type keyword first, then the member's
    // name, then its array size if it has one, each applying to what came just before.
    UDATmatch_keyword("int");
    UDATadd_entry("n");
    UDATmatch_keyword("double");
    UDATadd_entry("d");
    UDATadd_array_size("2");
    UDATmatch_keyword("char");
    UDATadd_entry("name");
    UDATadd_array_size("4");
    UDATmatch_keyword("float");
    UDATadd_entry("f");
    ASSERT_NE(UDATcomplete_definition("params_rec"), nullptr);
    ZIVtype_holder h{};
    ZIVset_type_holder("struct params_rec", &h);
    EXPECT_STREQ(static_cast<const char*>(h.parsed), "params_rec");
    ZIVslot argv[8] = {};
    int argc = 0;
    // A null cell makes UDATadd_args allocate a new value and store its address here; the test
    // frees it at the end.
    ZIVslot cell = 0;
    {
        kt_test::Capture cap;
        ASSERT_EQ(UDATadd_args(argv, &argc, &cell, "params_rec", 1), 1);
        EXPECT_EQ(cap.count(), 1u) << "the char member is refused";
    }
    ASSERT_NE(cell, 0);
    // Four members but three arguments, since the char array is reported and passed over. It still
    // takes its room in the layout.
    ASSERT_EQ(argc, 3);
    char* base = reinterpret_cast<char*>(cell);
    EXPECT_EQ(argv[0], cell);
    // The int fills bytes 0 to 3 and the double needs a multiple of 8, so d starts at 8. Its two
    // elements end at 24, where the four chars begin, and f follows at 28.
    EXPECT_EQ(argv[1], reinterpret_cast<ZIVslot>(base + 8)) << "the double starts aligned";
    EXPECT_EQ(argv[2], reinterpret_cast<ZIVslot>(base + 24 + 4)) << "past the char array, aligned";
    EXPECT_EQ(std::string(base + 24, 3), "   ") << "a new value's char arrays are blank-filled";
    // Four chars give three blanks and a terminator at 24 + 3.
    EXPECT_EQ(base[27], '\0');
    ZIVdata_type* st = h.type;
    void* copy = st->alloc(h.parsed, nullptr, st);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(st->match(h.parsed, "params_rec"), 1);
    EXPECT_EQ(st->match(h.parsed, "other"), 0);
    // Both values go back through the type's own free before the holder that supplied the type is
    // released.
    st->free(copy);
    st->free(reinterpret_cast<void*>(cell));
    ZIVtype_holder_free(&h);
}

}  // namespace
