/*
 * Pins down when a string holds a buffer, how large that buffer is, and how embedded NULs, null
 * texts and its own characters as a source are handled. Most tests are tables: a lambda makes or
 * edits a string, and a Shape gives the characters, capacity and buffer presence it must end with.
 * The edit runner also compares the buffer address before and after, which tells reuse from
 * reallocation. Strings with NULs are built and read back by length, since a plain text would end
 * at the first one. The later tests cover comparison, stream input and output, and allocations
 * that cannot succeed.
 */
#include "src/util/ut_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using ::testing::HasSubstr;

// The characters in use, embedded NULs included.
std::string bytes(const UtString& s) {
    // Strings with no buffer and with an empty one both give "", so a caller that cares about the
    // difference has to look at buffer() as well.
    return s.buffer() ? std::string(s.buffer(), s.length()) : std::string();
}

// Any bytes, NULs included (the constructor from characters stops copying at a NUL).
UtString fromBytes(const std::string& b) {
    // The fill constructor sets the length first, and the bytes are then stored by index, so no
    // copy can stop early. An empty input still yields a string with a buffer, as a fill of 0
    // does.
    UtString s(b.size(), '\0');
    for (std::size_t i = 0; i < b.size(); ++i) s[i] = b[i];
    return s;
}

// What a string must look like: its characters, its capacity and whether it holds a buffer.
struct Shape {
    // Its size is also the expected length, so values with NULs need an explicit count:
    // std::string("ab\0\0\0", 5) has five characters, while the bare literal would give two.
    std::string chars;
    // Counts characters without the terminating NUL: "abc" has capacity 3.
    std::uint64_t capacity;
    // Capacity cannot stand in for this, as a fill of 0 has capacity 0 and yet holds a buffer.
    bool hasBuffer;
};

void expectShape(const UtString& s, const Shape& want) {
    EXPECT_EQ(bytes(s), want.chars);
    EXPECT_EQ(s.length(), want.chars.size());
    EXPECT_EQ(s.capacity(), want.capacity);
    EXPECT_EQ(s.buffer() != nullptr, want.hasBuffer);
    EXPECT_EQ(s.isEmpty(), want.chars.empty());
    if (s.buffer()) {
        // The terminator belongs at the length, not at the capacity. After an edit that shortens
        // the string in place, the two differ.
        EXPECT_EQ(s.buffer()[s.length()], '\0') << "no NUL at the length";
        EXPECT_EQ(s.end(), s.buffer() + s.length());
    }
}

TEST(UtStringTest, ConstructorsFollowTheBufferAndLengthRules) {
    const UtString hello("hello");
    // This string is empty but owns a buffer. Copying it, unlike making it, must give a string
    // without one.
    const UtString emptyWithBuffer(0, 'x');
    const struct {
        const char* name;
        std::function<UtString()> make;
        Shape want;
    } cases[] = {
        {"default", [] { return UtString(); }, {"", 0, false}},
        {"null text", [] { return UtString(static_cast<const char*>(nullptr)); }, {"", 0, false}},
        {"empty text", [] { return UtString(""); }, {"", 0, false}},
        {"text", [] { return UtString("abc"); }, {"abc", 3, true}},
        {"chars, count 0", [] { return UtString("abc", 0); }, {"", 0, false}},
        {"null chars", [] { return UtString(nullptr, 5); }, {"", 0, false}},
        {"chars shorter than the text", [] { return UtString("abcdef", 3); }, {"abc", 3, true}},
        {"chars end early: NUL-filled, length kept",
         [] { return UtString("ab\0cd", 5); },
         {std::string("ab\0\0\0", 5), 5, true}},
        {"copy", [&] { return UtString(hello); }, {"hello", 5, true}},
        {"copy of an empty string with a buffer",
         [&] { return UtString(emptyWithBuffer); },
         {"", 0, false}},
        {"substring past the end", [&] { return UtString(hello, 3, 10); }, {"lo", 2, true}},
        {"substring inside", [&] { return UtString(hello, 1, 3); }, {"ell", 3, true}},
        {"substring at the end", [&] { return UtString(hello, 5, 1); }, {"", 0, false}},
        {"substring beyond the end", [&] { return UtString(hello, 9, 1); }, {"", 0, false}},
        {"substring of count 0", [&] { return UtString(hello, 1, 0); }, {"", 0, false}},
        {"substring member", [&] { return hello.substring(3, 10); }, {"lo", 2, true}},
        {"fill of 0 has a buffer", [] { return UtString(0, 'x'); }, {"", 0, true}},
        {"fill", [] { return UtString(4, 'z'); }, {"zzzz", 4, true}},
        {"fill with NUL", [] { return UtString(3, '\0'); }, {std::string(3, '\0'), 3, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The zero fill case needs the string to arrive here without being copied, since a copy of
        // an empty string drops its buffer.
        expectShape(c.make(), c.want);
    }
}

// Which buffer the string holds after an operation, compared with the one before.
enum class Buf { Kept, Replaced, None };

// One edit, judged by the resulting shape and by what became of the buffer. A table entry passes
// {} as makeStart to leave it unset, and the string is then made from start.
struct EditCase {
    const char* name;
    std::string start;  // made with the text constructor, or by makeStart when set
    // Needed for starting points that a text cannot give: an empty string with a buffer, reserved
    // room, or embedded NULs.
    std::function<UtString()> makeStart;
    std::function<void(UtString&)> op;
    Shape want;
    Buf buf;
};

void runEdits(const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty start gives a string without a buffer, so the address saved below is null, and
        // Replaced then means that a buffer has appeared.
        UtString s = c.makeStart ? c.makeStart() : UtString(c.start.c_str());
        // The edit may free this buffer, so the saved pointer is compared later but never read
        // through.
        const char* before = s.buffer();
        c.op(s);
        expectShape(s, c.want);
        switch (c.buf) {
            case Buf::Kept:
                EXPECT_EQ(s.buffer(), before);
                break;
            case Buf::Replaced:
                // An allocator may hand a freed address out again, so this check suits edits that
                // obtain the new buffer before releasing the old one.
                EXPECT_NE(s.buffer(), before);
                break;
            case Buf::None:
                EXPECT_EQ(s.buffer(), nullptr);
                break;
        }
    }
}

TEST(UtStringTest, AssignmentReusesFreesOrReplacesTheBuffer) {
    const UtString empty;
    const UtString emptyWithBuffer(0, 'x');
    const UtString xy("xy");
    const UtString wxyz("wxyz");
    // The NUL lies inside the three bytes, so the assignment has to copy by length; copied as
    // text, just "a" would arrive.
    const UtString withNul = fromBytes(std::string("a\0b", 3));
    // Empty sources differ by type: an empty text keeps an existing buffer at length 0, while a
    // null text or an empty string frees it. A source that fits is written into the buffer and the
    // capacity stays, as with "xy" in a capacity of 6. A longer one gets a buffer of exactly its
    // length, such as 4 for "wxyz". In the tail case source and target overlap: "cdef" moves down
    // by two characters within one buffer.
    runEdits({
        {"shorter text reuses the buffer",
         "abcdef",
         {},
         [](UtString& s) { s = "xy"; },
         {"xy", 6, true},
         Buf::Kept},
        {"longer text replaces it exactly",
         "ab",
         {},
         [](UtString& s) { s = "wxyz"; },
         {"wxyz", 4, true},
         Buf::Replaced},
        {"empty text keeps the buffer",
         "abc",
         {},
         [](UtString& s) { s = ""; },
         {"", 3, true},
         Buf::Kept},
        {"empty text makes no buffer",
         "",
         {},
         [](UtString& s) { s = ""; },
         {"", 0, false},
         Buf::None},
        {"null text frees",
         "abc",
         {},
         [](UtString& s) { s = static_cast<const char*>(nullptr); },
         {"", 0, false},
         Buf::None},
        {"a tail of its own buffer",
         "abcdef",
         {},
         [](UtString& s) { s = s.buffer() + 2; },
         {"cdef", 6, true},
         Buf::Kept},
        {"empty string frees",
         "abc",
         {},
         [&](UtString& s) { s = empty; },
         {"", 0, false},
         Buf::None},
        {"empty string with a buffer frees too",
         "abc",
         {},
         [&](UtString& s) { s = emptyWithBuffer; },
         {"", 0, false},
         Buf::None},
        {"shorter string reuses the buffer",
         "abcdef",
         {},
         [&](UtString& s) { s = xy; },
         {"xy", 6, true},
         Buf::Kept},
        {"longer string replaces it",
         "ab",
         {},
         [&](UtString& s) { s = wxyz; },
         {"wxyz", 4, true},
         Buf::Replaced},
        {"embedded NUL survives",
         "",
         {},
         [&](UtString& s) { s = withNul; },
         {std::string("a\0b", 3), 3, true},
         Buf::Replaced},
        {"itself",
         "abc",
         {},
         [](UtString& s) {
             // Going through a reference gives a self-assignment without the literal s = s that
             // compilers warn about. An assignment that freed its buffer first would lose its own
             // source here.
             UtString& alias = s;
             s = alias;
         },
         {"abc", 3, true},
         Buf::Kept},
    });
}

TEST(UtStringTest, AppendingGrowsExactlyAndHandlesItsOwnText) {
    const UtString cd("cd");
    // An append that adds nothing keeps what is there, be it no buffer or an empty one. One that
    // fits is written in place; otherwise the buffer is replaced by one of exactly the joined
    // length, 2 + 2 = 4 for "abcd". When the string is its own source, the old characters must
    // stay readable until they are copied, as with "abc" growing to "abcabc".
    runEdits({
        {"empty text to no buffer",
         "",
         {},
         [](UtString& s) { s += ""; },
         {"", 0, false},
         Buf::None},
        {"null text",
         "ab",
         {},
         [](UtString& s) { s += static_cast<const char*>(nullptr); },
         {"ab", 2, true},
         Buf::Kept},
        {"empty string to no buffer",
         "",
         {},
         [](UtString& s) { s += UtString(); },
         {"", 0, false},
         Buf::None},
        {"empty text to an empty buffer",
         "",
         [] { return UtString(0, 'x'); },
         [](UtString& s) { s += ""; },
         {"", 0, true},
         Buf::Kept},
        {"one character to no buffer",
         "",
         {},
         [](UtString& s) { s += 'x'; },
         {"x", 1, true},
         Buf::Replaced},
        {"NUL character",
         "ab",
         {},
         [](UtString& s) { s += '\0'; },
         {std::string("ab\0", 3), 3, true},
         Buf::Replaced},
        {"text grows to the exact length",
         "ab",
         {},
         [](UtString& s) { s += "cd"; },
         {"abcd", 4, true},
         Buf::Replaced},
        {"string", "ab", {}, [&](UtString& s) { s += cd; }, {"abcd", 4, true}, Buf::Replaced},
        {"text into reserved room",
         "ab",
         [] {
             UtString s("ab");
             // With room for 10, the four characters of the result fit, so neither the buffer nor
             // the capacity may change. The case depends on this room surviving the return.
             s.reserve(10);
             return s;
         },
         [](UtString& s) { s += "cd"; },
         {"abcd", 10, true},
         Buf::Kept},
        {"its own text while growing",
         "abc",
         {},
         [](UtString& s) { s += s.buffer(); },
         {"abcabc", 6, true},
         Buf::Replaced},
        {"its own text in place",
         "",
         [] {
             UtString s("abc");
             // The result "abcbc" takes 5 of the 8 places, so source and target share a buffer.
             // The first character appended overwrites the NUL that ends the source, so the
             // source's length must be known before copying starts.
             s.reserve(8);
             return s;
         },
         [](UtString& s) { s += s.buffer() + 1; },
         {"abcbc", 8, true},
         Buf::Kept},
        {"itself", "abc", {}, [](UtString& s) { s += s; }, {"abcabc", 6, true}, Buf::Replaced},
    });
}

TEST(UtStringTest, EveryGrowthAllocatesExactlyTheNewLength) {
    UtString s;
    for (std::uint64_t n = 1; n <= 5; ++n) {
        s += 'x';
        // Capacity follows the length one by one, so appending single characters in a loop
        // reallocates each time unless room was reserved.
        EXPECT_EQ(s.capacity(), n);
    }
    s += "yy";
    // 5 + 2 gives 7, not a doubled 10. The string array grows by doubling, the string does not.
    EXPECT_EQ(s.capacity(), 7u);
    EXPECT_EQ(bytes(s), "xxxxxyy");
}

TEST(UtStringTest, ConcatenationLeavesItsOperandsAlone) {
    const UtString ab("ab");
    const struct {
        const char* name;
        // The results are computed while the table is being built, so the operators have all run
        // before the loop starts.
        UtString result;
        Shape want;
    } cases[] = {
        {"text", ab + "cd", {"abcd", 4, true}},
        {"null text", ab + static_cast<const char*>(nullptr), {"ab", 2, true}},
        {"string", ab + UtString("cd"), {"abcd", 4, true}},
        {"empty and empty", UtString() + "", {"", 0, false}},
        {"empty and text", UtString() + "xy", {"xy", 2, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectShape(c.result, c.want);
    }
    // Checked after the concatenations above, so an operator that appended to its left operand in
    // place would show up here.
    expectShape(ab, {"ab", 2, true});
}

TEST(UtStringTest, ReserveOnlyGrowsAndKeepsTheCharacters) {
    // A larger request sets the capacity to exactly that number, and a smaller one changes
    // nothing. On a string without a buffer, reserve creates one that holds an empty text.
    runEdits({
        {"no buffer", "", {}, [](UtString& s) { s.reserve(5); }, {"", 5, true}, Buf::Replaced},
        {"room enough", "abc", {}, [](UtString& s) { s.reserve(2); }, {"abc", 3, true}, Buf::Kept},
        {"grows", "abc", {}, [](UtString& s) { s.reserve(8); }, {"abc", 8, true}, Buf::Replaced},
    });
}

TEST(UtStringTest, InPlaceEditsKeepTheCapacity) {
    // The length may shrink but the capacity stays: " a b " trims to three characters in a
    // capacity of 5. trim takes blanks and tabs off the ends and leaves the inner blank, while
    // stripBlanks removes that one too. Case changes run over the whole length, past a NUL, and
    // leave bytes such as \x80 and \xff as they are.
    runEdits({
        {"trim of blanks and tabs only",
         "  \t ",
         {},
         [](UtString& s) { s.trim(); },
         {"", 4, true},
         Buf::Kept},
        {"trim both ends", " a b ", {}, [](UtString& s) { s.trim(); }, {"a b", 5, true}, Buf::Kept},
        {"trim tabs", "\ta\t", {}, [](UtString& s) { s.trim(); }, {"a", 3, true}, Buf::Kept},
        {"trim nothing to do",
         "abc",
         {},
         [](UtString& s) { s.trim(); },
         {"abc", 3, true},
         Buf::Kept},
        {"trim without a buffer", "", {}, [](UtString& s) { s.trim(); }, {"", 0, false}, Buf::None},
        {"strip", " a b ", {}, [](UtString& s) { s.stripBlanks(); }, {"ab", 5, true}, Buf::Kept},
        {"strip all", "\t \t", {}, [](UtString& s) { s.stripBlanks(); }, {"", 3, true}, Buf::Kept},
        {"strip without a buffer",
         "",
         {},
         [](UtString& s) { s.stripBlanks(); },
         {"", 0, false},
         Buf::None},
        {"lower",
         "AbC-1Z\x80\xff",
         {},
         [](UtString& s) { s.toLower(); },
         {"abc-1z\x80\xff", 8, true},
         Buf::Kept},
        {"upper",
         "aBc-1z\x80\xff",
         {},
         [](UtString& s) { s.toUpper(); },
         {"ABC-1Z\x80\xff", 8, true},
         Buf::Kept},
        {"upper past an embedded NUL",
         "",
         [] { return fromBytes(std::string("a\0b", 3)); },
         [](UtString& s) { s.toUpper(); },
         {std::string("A\0B", 3), 3, true},
         Buf::Kept},
        {"upper without a buffer",
         "",
         {},
         [](UtString& s) { s.toUpper(); },
         {"", 0, false},
         Buf::None},
    });
}

TEST(UtStringTest, IndexingReadsAndWritesTheBuffer) {
    UtString s("abc");
    EXPECT_EQ(s[1], 'b');
    s[1] = 'X';
    EXPECT_EQ(bytes(s), "aXc");
    // Through a const reference just the const form of operator[] can be called, so this line also
    // shows that one exists.
    const UtString& cs = s;
    EXPECT_EQ(cs[2], 'c');
}

TEST(UtStringTest, EqualityComparesLengthAndEveryByte) {
    const UtString noBuffer;
    const UtString emptyBuffer(0, 'x');
    const struct {
        const char* name;
        UtString a, b;
        bool equal;
    } strings[] = {
        {"same", "abc", "abc", true},
        {"last byte differs", "abc", "abd", false},
        {"prefix", "ab", "abc", false},
        {"empty with and without a buffer", noBuffer, emptyBuffer, true},
        {"bytes after a NUL count", fromBytes(std::string("a\0b", 3)),
         fromBytes(std::string("a\0c", 3)), false},
        {"equal with NULs", fromBytes(std::string("a\0b", 3)), fromBytes(std::string("a\0b", 3)),
         true},
        {"trailing NUL makes it longer", UtString("a\0", 2), "a", false},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Both operand orders and != are checked, so an operator that compares up to the left
        // operand's length alone would fail on "ab" against "abc".
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    const struct {
        const char* name;
        UtString a;
        // May be null, which compares equal to an empty string and unequal to "abc".
        const char* text;
        bool equal;
    } texts[] = {
        {"no buffer, null text", noBuffer, nullptr, true},
        {"no buffer, empty text", noBuffer, "", true},
        {"empty buffer, null text", emptyBuffer, nullptr, true},
        {"empty buffer, empty text", emptyBuffer, "", true},
        {"null text against characters", "abc", nullptr, false},
        {"same", "abc", "abc", true},
        {"text shorter", "abc", "ab", false},
        {"text longer", "ab", "abc", false},
        {"embedded NUL never equals a text", UtString("a\0", 2), "a", false},
        {"embedded NUL against a longer text", fromBytes(std::string("a\0b", 3)), "abb", false},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        // A text ends at its NUL. The two-character string of "a" and a NUL therefore differs from
        // the text "a", whose length is 1.
        EXPECT_EQ(c.a == c.text, c.equal);
        EXPECT_EQ(c.a != c.text, !c.equal);
    }
}

// An operand of an ordering: a string, a text, or the null text.
struct Operand {
    // Selects the overload in order(). The characters of a Null operand are not used as a text
    // there; a null pointer is passed instead.
    enum Kind { Str, Text, Null } kind;
    std::string chars;
};
Operand str(std::string s) {
    return {Operand::Str, std::move(s)};
}
Operand text(std::string s) {
    return {Operand::Text, std::move(s)};
}
const Operand kNull{Operand::Null, ""};

// Applies one ordering through the overload that the operand kinds select.
template <typename Cmp>
bool order(const Operand& l, const Operand& r, Cmp cmp) {
    // Both forms of each operand are prepared whatever its kind. The text pointers refer to the
    // operands' own strings, which outlive the call.
    const UtString ls = fromBytes(l.chars);
    const UtString rs = fromBytes(r.chars);
    const char* lt = l.kind == Operand::Null ? nullptr : l.chars.c_str();
    const char* rt = r.kind == Operand::Null ? nullptr : r.chars.c_str();
    if (l.kind == Operand::Str && r.kind == Operand::Str) return cmp(ls, rs);
    if (l.kind == Operand::Str) return cmp(ls, rt);
    // Reached when the left side is a text or null, and the right side is then taken as a string
    // whatever its kind. A table entry therefore needs a string on at least one side.
    return cmp(lt, rs);
}

TEST(UtStringTest, OrderingComparesSignedBytesThenLengths) {
    // The first differing byte decides, and if there is none the shorter operand is less, so "ab"
    // comes before "abc". Taken as signed, \x80 is -128 and sorts before 'A' at 65. A null text
    // sorts before even an empty string, although == treats those two as equal.
    const struct {
        Operand left, right;
        // Both are given because equal operands must make both false.
        bool less, greater;
    } cases[] = {
        {str("abc"), str("abd"), true, false},
        {str("abd"), str("abc"), false, true},
        {str("ab"), str("abc"), true, false},
        {str("abc"), str("ab"), false, true},
        {str(""), str("a"), true, false},
        {str("abc"), str("abc"), false, false},
        {str(""), str(""), false, false},
        {str("\x80"), str("A"), true, false},  // bytes are signed
        {str("A"), str("\xff"), false, true},
        {str(std::string("a\0b", 3)), str("a"), false, true},
        {str("abc"), text("abd"), true, false},
        {str("b"), text("abc"), false, true},
        {str(std::string("a\0b", 3)), text("a"), false, true},
        {text("abd"), str("abc"), false, true},
        {text("\x80"), str("A"), true, false},
        {text(""), str(""), false, false},
        {text(""), str("a"), true, false},
        {str("a"), kNull, false, true},
        {str(""), kNull, false, true},
        {kNull, str(""), true, false},
        {kNull, str("a"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "'" << c.left.chars << "' (" << c.left.kind << ") vs '"
                                          << c.right.chars << "' (" << c.right.kind << ")");
        // The lambda is generic because the operand types vary: two strings, a string and a text,
        // or a text and a string.
        EXPECT_EQ(order(c.left, c.right, [](const auto& a, const auto& b) { return a < b; }),
                  c.less);
        EXPECT_EQ(order(c.left, c.right, [](const auto& a, const auto& b) { return a > b; }),
                  c.greater);
    }
}

TEST(UtStringTest, WritingStopsAtTheFirstNulAndHonoursTheWidth) {
    const struct {
        const char* name;
        UtString s;
        int width;
        std::string want;
    } cases[] = {
        {"text", "abc", 0, "abc"},
        {"empty", UtString(), 0, ""},
        {"empty with a buffer", UtString(0, 'x'), 0, ""},
        {"embedded NUL", fromBytes(std::string("a\0b", 3)), 0, "a"},
        {"field width", "ab", 5, "   ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        // A width applies to the next output alone, so the string's operator has to use it itself:
        // "ab" in a width of 5 gets three blanks in front.
        if (c.width) out << std::setw(c.width);
        out << c.s;
        EXPECT_EQ(out.str(), c.want);
    }
}

TEST(UtStringTest, ReadingTakesOneWordAtATime) {
    std::istringstream in("one   two\n");
    UtString s;
    ASSERT_TRUE(in >> s);
    EXPECT_EQ(bytes(s), "one");
    ASSERT_TRUE(in >> s);
    EXPECT_EQ(bytes(s), "two");
    // Nothing left: the read fails and the string is emptied but keeps its buffer.
    EXPECT_FALSE(in >> s);
    // Capacity 3 comes from "one"; "two" fitted into the same room.
    expectShape(s, {"", 3, true});

    std::istringstream none("");
    UtString fresh;
    EXPECT_FALSE(none >> fresh);
    // A failed read into a string without a buffer must not create one.
    expectShape(fresh, {"", 0, false});
}

TEST(UtStringTest, ReadingSplitsAWordLongerThanTheLimit) {
    std::string word;
    // The letters run through the alphabet over and over, so a character lost or read twice at the
    // split would shift the rest and show up in the comparison.
    for (int i = 0; i < 2000; ++i) word += static_cast<char>('a' + i % 26);
    std::istringstream in(word + " tail");
    UtString s;
    ASSERT_TRUE(in >> s);
    // One read takes at most 1022 characters and leaves the rest of the word in the stream.
    EXPECT_EQ(bytes(s), word.substr(0, 1022));
    ASSERT_TRUE(in >> s);
    // The remaining 2000 - 1022 = 978 characters are under the limit and come as a word of their
    // own, ended by the blank.
    EXPECT_EQ(bytes(s), word.substr(1022));
    ASSERT_TRUE(in >> s);
    EXPECT_EQ(bytes(s), "tail");
}

TEST(UtStringTest, SizesBeyondMemoryAreReportedAndLeaveTheStringAlone) {
    constexpr std::uint64_t kHuge = UINT64_MAX;  // one more would wrap to an empty request
    // Room for the terminator can still be added to this size without wrapping, so here the
    // request itself is too large to be met.
    constexpr std::uint64_t kTooBig = static_cast<std::uint64_t>(PTRDIFF_MAX);
    const struct {
        const char* name;
        std::function<UtString()> make;
        Shape want;
    } cases[] = {
        {"fill", [] { return UtString(kHuge, 'x'); }, {"", 0, false}},
        {"fill just too big", [] { return UtString(kTooBig, 'x'); }, {"", 0, false}},
        {"chars", [] { return UtString("abc", kHuge); }, {"", 0, false}},
        {"reserve",
         [] {
             UtString s("abc");
             // The failed request must not touch the old buffer: "abc" keeps its capacity of 3.
             s.reserve(kHuge);
             return s;
         },
         {"abc", 3, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before make() is called, because the allocation fails and is reported
        // inside that call.
        kt_test::Capture capture;
        expectShape(c.make(), c.want);
        EXPECT_THAT(capture.text(), HasSubstr("can't alloc string buffer"));
    }
}

// The string is the element type of static name tables: a table built from texts holds them
// and gives them back as NUL-terminated text.
TEST(UtStringTest, TableOfNamesFromTexts) {
    // The table relies on the implicit conversion from a text; an explicit constructor would stop
    // it from compiling.
    static const UtString names[] = {"X_cursor", "arrow", "", "xterm"};
    EXPECT_STREQ(names[0].buffer(), "X_cursor");
    EXPECT_STREQ(names[3].buffer(), "xterm");
    // An empty name has no buffer, so code that walks such a table must expect a null pointer from
    // buffer().
    EXPECT_EQ(names[2].buffer(), nullptr);
    EXPECT_TRUE(names[2] == "");
}

}  // namespace
