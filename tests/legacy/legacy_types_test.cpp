// The type core of the legacy runtime: type codes, the registry and its holders, the messages,
// the word splitter and the compute-call helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/geom/ziv_field.h"
#include "src/legacy/ziv_module.h"
#include "src/legacy/ziv_types.h"
#include "tests/support/test_support.h"

namespace {

// Words are matched whole and by case: "Integer" and "int " with its trailing blank both give -1,
// while "int" and "integer" share code 1.
TEST(LegacyTypes, TypeWordsGiveTheirCodesAndSizes) {
    const struct {
        const char* word;
        int code;
        int size;
    } kCases[] = {{"char", 0, 1},  {"byte", 0, 1},      {"int", 1, 4},      {"integer", 1, 4},
                  {"real", 2, 4},  {"float", 2, 4},     {"double", 3, 8},   {"real*8", 3, 8},
                  {"short", 4, 2}, {"integer*2", 4, 2}, {"Integer", -1, 0}, {"int ", -1, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ZIVtype_code(c.word), c.code);
        // The size is asked for known codes alone, because an invalid code makes ZIVtypesize
        // report a message. That path has its own check below, inside a capture.
        if (c.code >= 0) {
            EXPECT_EQ(ZIVtypesize(c.code), c.size);
        }
    }
    kt_test::Capture cap;
    EXPECT_EQ(ZIVtypesize(5), 0);
    EXPECT_EQ(cap.text(), ": ZIVtypesize: invalid type 5\n\n");
}

TEST(LegacyTypes, MessagesAreReportedAsTheyStandAndCutAtTheirRoom) {
    kt_test::Capture cap;
    // "%d%%" with 50 must come out as "50%". The records are compared further down, after the
    // calls have been made.
    EXPECT_STREQ(ZIVmessage("v", 9, nullptr, "f", "Yes|No", "%d%%", 50), "OK");
    // A caller's text is formatted once: its own '%' signs are not read as a format again.
    EXPECT_STREQ(ZIVerror_message("%s", "100% %s %n done"), "OK");
    // A text longer than the room is cut, never written past it.
    const std::string long_text(5000, 'x');
    // Each argument is 5000 characters long, so the first one already fills the room and " and "
    // never shows: the expected record is 1023 times 'x'.
    ZIVmessage_level2("%s and %s", long_text.c_str(), long_text.c_str());
    ZIVmessage(nullptr, 3, nullptr, nullptr, nullptr, "%s", long_text.c_str());
    // The records stand in call order: 0 from ZIVmessage, 1 from ZIVerror_message, 2 from
    // ZIVmessage_level2 and 3 from the last ZIVmessage. The assertion on the count guards the
    // indexing that follows.
    const auto got = cap.records();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].text, std::string(1023, 'x'));
    // Two of the four calls went through other functions, yet each record names ZIVmessage as its
    // routine.
    for (const auto& r : got) EXPECT_EQ(r.routine, "ZIVmessage");
    EXPECT_EQ(got[0].text, "50%");
    EXPECT_EQ(got[1].text, "100% %s %n done");
    EXPECT_EQ(got[2].text, std::string(1023, 'x'));
}

TEST(LegacyTypes, DescriptionsSelectBuiltInOrUserTypes) {
    ZIVtype_holder field{};
    // The first word selects the built-in type at index 10; the words after it are parsed into a
    // template, which is why ndim can be read back as 2.
    ASSERT_EQ(ZIVset_type_holder("field 2D scalar uniform float", &field), 1);
    EXPECT_EQ(ZIVtype_index_of(&field), 10);
    ASSERT_NE(field.parsed, nullptr) << "the field template is kept";
    EXPECT_EQ(static_cast<ZIVfield*>(field.parsed)->ndim, 2);
    EXPECT_STREQ(field.description, "field 2D scalar uniform float");
    ZIVtype_holder_free(&field);

    // User types are numbered after the built-in ones and may already exist when this test runs,
    // so the expected indices are counted from the number found here.
    const int before = ZIVuser_type_count();
    // With `before` user types the last valid index is ZIV_BUILTIN_TYPES + before - 1, so this one
    // is just past the end and must give null, as -1 does.
    EXPECT_EQ(ZIVtype_by_index(ZIV_BUILTIN_TYPES + before), nullptr);
    EXPECT_EQ(ZIVtype_by_index(-1), nullptr);
    ZIVtype_holder a{}, again{}, b{};
    // An unknown word adds a user type. "typetest_shape" takes the next free index, its second use
    // gets the same type, and "typetest_other" lands one index higher.
    ZIVset_type_holder("typetest_shape", &a);
    ZIVset_type_holder("typetest_shape", &again);
    ZIVset_type_holder("typetest_other", &b);
    EXPECT_EQ(ZIVtype_index_of(&a), ZIV_BUILTIN_TYPES + before);
    EXPECT_EQ(again.type, a.type) << "the same word reuses its type";
    EXPECT_EQ(ZIVtype_index_of(&b), ZIV_BUILTIN_TYPES + before + 1);
    EXPECT_EQ(ZIVtype_index("typetest_other"), ZIV_BUILTIN_TYPES + before + 1);
    EXPECT_EQ(ZIVtype_by_index(ZIV_BUILTIN_TYPES + before), a.type);
    EXPECT_EQ(ZIVadd_user_type("typetest_shape"), nullptr) << "names are unique";
    // A lookup goes by the first word, so the text after "colormap" does not matter. Unlike
    // setting a holder, looking up an unknown word adds nothing and gives -1.
    EXPECT_EQ(ZIVtype_index("colormap extra words"), 11);
    EXPECT_EQ(ZIVtype_index("nothing_known"), -1);
    for (ZIVtype_holder* h : {&a, &again, &b}) ZIVtype_holder_free(h);
}

TEST(LegacyTypes, ValuesAreFreedByTheirTypeOrPlainly) {
    int* kept = static_cast<int*>(std::malloc(sizeof(int)));
    // The block still belongs to the test after this call, so it can be written to and freed
    // below; a type whose free released it would make both steps invalid.
    ZIVdata_free("integer", kept);  // the integer type's free does nothing
    *kept = 3;
    std::free(kept);
    kt_test::Capture cap;
    // The test hands over its only pointer to the block here, so it must not free it again; the
    // type word is reported as unknown.
    ZIVdata_free("typetest_shape", std::malloc(8));
    EXPECT_EQ(cap.text(), ": ZIVdata_free: unknown type typetest_shape\n\n");
    ZIVdata_free("field", nullptr);
}

// A backslash escapes a quote both inside and outside quotes, but \n inside quotes stays as its
// two characters. Quotes join with the text next to them into one word, "" gives an empty word,
// and a lone backslash at the end is dropped.
TEST(LegacyTypes, TheWordSplitterKeepsQuotesEscapesAndItsLimits) {
    const struct {
        const char* text;
        std::vector<std::string> words;
    } kCases[] = {
        {"a \"b c\" \\\"d", {"a", "b c", "\"d"}},
        {"  one\ttwo\nthree  ", {"one", "two", "three"}},
        {"\"\" x", {"", "x"}},
        {"pre\"mid dle\"post", {"premid dlepost"}},
        {"\"in \\\"q\\\" \\n\"", {"in \"q\" \\n"}},
        {"end\\", {"end"}},
        {"", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // makeargv keeps its result in storage reached through ZIVmargc and ZIVmargv, so the words
        // must be read before the next call replaces them. makeargv_buf works on the caller's
        // arrays instead.
        makeargv(c.text);
        ASSERT_EQ(ZIVmargc(), static_cast<int>(c.words.size()));
        for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(ZIVmargv()[i], c.words[i]);
        EXPECT_EQ(ZIVmargv()[ZIVmargc()], nullptr);
        // Words need a separator between them, so a text of n characters cannot hold more than n
        // words; n + 2 pointers leave room for a closing null. The n + 1 characters suffice
        // because each terminator takes the place of a separator or of the text's own end.
        std::vector<char*> argv(std::strlen(c.text) + 2);
        std::vector<char> buf(std::strlen(c.text) + 1);
        EXPECT_EQ(makeargv_buf(c.text, argv.data(), buf.data()), static_cast<int>(c.words.size()));
    }
    std::string many;
    // Of 25 words the first 20 are kept, while the message gives the full count of 25.
    for (int i = 0; i < 25; ++i) many += "w ";
    {
        kt_test::Capture cap;
        makeargv(many.c_str());
        EXPECT_EQ(ZIVmargc(), 20);
        EXPECT_EQ(cap.text(), "makeargv: margv overflow!  margc=25\n\n");
    }
    {
        kt_test::Capture cap;
        // The first word needs 151 characters with its terminator and fits; the second would bring
        // the total to 212, which is more than the buffer takes.
        makeargv((std::string(150, 'a') + " " + std::string(60, 'b') + " c").c_str());
        ASSERT_EQ(ZIVmargc(), 1) << "a word that does not fit is left out, and those after it";
        EXPECT_EQ(std::strlen(ZIVmargv()[0]), 150u);
        EXPECT_NE(cap.text().find("makeargv: argbuf overflow!"), std::string::npos);
    }
}

TEST(LegacyTypes, StringLengthsAndPointerListsGrowWithinTheirRules) {
    // A call with null arguments clears the stored lengths, so that lengths left by earlier code
    // cannot upset the count below.
    ZIVappend_char_lengths(nullptr, nullptr);
    for (int i = 0; i < ZIV_MAX_CHAR_ARGS; ++i) ZIVstore_char_length(i);
    {
        kt_test::Capture cap;
        // This is one length more than the store holds. It is refused with a message, and the
        // lengths stored before it stay as they were.
        ZIVstore_char_length(999);
        EXPECT_EQ(cap.text(), "Too many char arguments (> 128)\n");
    }
    // One slot more than the lengths need, for an argument that is already there. The fill of -1
    // makes a slot that was not written stand out.
    std::vector<ZIVslot> argv(ZIV_MAX_CHAR_ARGS + 1, -1);
    int argc = 1;
    // Lengths are added from argv[argc] on: argc goes from 1 to 129, argv[1] gets the first
    // length, 0, and argv[128] the last, 127.
    ZIVappend_char_lengths(argv.data(), &argc);
    EXPECT_EQ(argc, ZIV_MAX_CHAR_ARGS + 1);
    EXPECT_EQ(argv[1], 0);
    EXPECT_EQ(argv[ZIV_MAX_CHAR_ARGS], ZIV_MAX_CHAR_ARGS - 1);
    ZIVappend_char_lengths(nullptr, nullptr);
    argc = 0;
    ZIVappend_char_lengths(argv.data(), &argc);
    EXPECT_EQ(argc, 0);

    // The list starts as null with no room and is passed by address, because adding allocates it.
    // Growing by 2 gives room for 2, 4 and then 6, so five items end with a capacity of 6.
    void** list = nullptr;
    int count = 0, capacity = 0;
    int items[5];
    for (int& i : items) EXPECT_EQ(ZIVptr_list_add(&list, &count, &capacity, &i, 2), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(capacity, 6);
    // Removing the second item moves the later ones down by one, so items[2] is now at index 1 and
    // the freed last slot holds null. A second removal finds nothing and returns 0.
    EXPECT_EQ(ZIVptr_list_remove(list, &count, 0, &items[1]), 1);
    EXPECT_EQ(ZIVptr_list_remove(list, &count, 0, &items[1]), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(list[1], &items[2]);
    EXPECT_EQ(list[4], nullptr);
    // The array is the caller's to free; the pointers in it lead to the local items, which are
    // not.
    std::free(list);
}

TEST(LegacyTypes, StubsReportThatTheyAreMissing) {
    kt_test::Capture cap;
    ZIVmodule_comm(1, 2);
    ZIVcommand("kernel", "x");
    ZIVmodule_status();
    ZIVparameter_visible();
    EXPECT_EQ(ZIVproto_version(nullptr), 22);
    EXPECT_EQ(ZIVcall_hook(nullptr, nullptr, nullptr, nullptr), 0);
    // Two of the calls above leave a message and the others stay silent, so comparing the full
    // list checks both kinds.
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{"Compat Libraries: ZIVmodule_comm not implemented yet!\n",
                                        "Compat Libraries: ZIVcommand not implemented yet!\n"}));
}

// Writes a typed value with its presence flag and reads it back.
ZIVslot round_trip(const char* type, ZIVslot value, int* present) {
    ZIVdata_type* t = ZIVtype_by_index(ZIVtype_index(type));
    FILE* f = std::tmpfile();
    // The stream gets a duplicate descriptor, so f keeps its own one for the second pass whatever
    // closing the stream does to the copy.
    ZIVunixio* out = ZIVunixio_create(dup(fileno(f)));
    ZIVunixio_set_proto_version(out, 22);
    EXPECT_EQ(ZIVtype_write_value(t, nullptr, out, value), 1);
    ZIVunixio_close(out);
    // Duplicated descriptors share one file offset, which stands at the end after the write.
    // Without the rewind the reader would start there and find no value.
    std::rewind(f);
    ZIVunixio* in = ZIVunixio_create(dup(fileno(f)));
    ZIVunixio_set_proto_version(in, 22);
    // Starting at -1 tells a value that was read as 0 from one that was never set.
    ZIVslot back = -1;
    ZIVtype_read_value(t, nullptr, in, &back, present, 0);
    ZIVunixio_close(in);
    std::fclose(f);
    return back;
}

TEST(LegacyTypes, TypedValuesCrossAStreamWithTheirPresence) {
    int present = -1;
    EXPECT_EQ(round_trip("integer", 42, &present), 42);
    EXPECT_EQ(present, 1);
    float x = 2.5f;
    // An integer travels in the slot itself, but a real is passed by its address and comes back as
    // newly allocated memory, which the caller must free. Strings work the same way.
    ZIVslot back = round_trip("real", reinterpret_cast<ZIVslot>(&x), &present);
    ASSERT_NE(back, 0);
    EXPECT_EQ(*reinterpret_cast<float*>(back), 2.5f);
    std::free(reinterpret_cast<void*>(back));
    back = round_trip("string", reinterpret_cast<ZIVslot>("a text"), &present);
    ASSERT_NE(back, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(back), "a text");
    std::free(reinterpret_cast<void*>(back));
    EXPECT_EQ(round_trip("string", 0, &present), 0) << "an absent value reads as none";
    EXPECT_EQ(present, 0);
    // Type 1 gives 1 without the flag, while type 2 gives 1 when the flag is set and 0 when it is
    // not.
    EXPECT_EQ(ZIVtype_reads_int(ZIVtype_by_index(1), 0), 1);
    EXPECT_EQ(ZIVtype_reads_int(ZIVtype_by_index(2), 0), 0);
    EXPECT_EQ(ZIVtype_reads_int(ZIVtype_by_index(2), 1), 1);
}

}  // namespace
