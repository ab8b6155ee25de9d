/*
 * Checks the older record formats of colormaps, user data and fields, and the text forms of
 * colormaps and fields, by building an object, writing it and reading it back. Binary tests go
 * through legacy_written and legacy_read, which run a caller's step on a stream over a scratch
 * file at a chosen protocol version and hand over raw bytes, so a test can count, patch or cut
 * them. Refusals are judged by the null result and the message printed. User data definitions are
 * kept by name for the whole process, so the tests that define one use names of their own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/geom/geom_io.h"
#include "src/geom/ziv_colormap.h"
#include "src/geom/ziv_field.h"
#include "src/geom/ziv_udata.h"

namespace {

using RecBytes = std::vector<unsigned char>;

// A scratch file holding the bytes of one stream, removed at the end.
struct LegacyScratch {
    std::string path;
    int fd = -1;
    LegacyScratch() {
        // mkstemp replaces the X's in place, so the template has to be a writable array, and path
        // is copied only after the call, when the name is final.
        char name[] = "/tmp/kt_legacy_rec_XXXXXX";
        fd = mkstemp(name);
        path = name;
    }
    ~LegacyScratch() {
        // fd is negative when mkstemp failed, and then there is nothing to close.
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
};

// What a writing step puts on a fresh stream at a protocol version.
RecBytes legacy_written(int version, const std::function<void(ZIVunixio*)>& put) {
    LegacyScratch f;
    ZIVunixio* s = ZIVunixio_create(f.fd);
    ZIVunixio_set_proto_version(s, version);
    put(s);
    EXPECT_EQ(ZIVunixio_close(s), 0);
    RecBytes b;
    // Writing moved the descriptor's offset to the end; without the rewind the loop would find no
    // bytes.
    lseek(f.fd, 0, SEEK_SET);
    unsigned char c[4096];
    // read gives 0 at the end of the file and a negative count on an error, and either one ends
    // the loop. Records longer than the 4096-byte buffer are gathered over several rounds.
    for (ssize_t n; (n = read(f.fd, c, sizeof c)) > 0;) b.insert(b.end(), c, c + n);
    return b;
}

// Runs a reading step on a stream over the bytes → the bytes the step left unread.
int64_t legacy_read(const RecBytes& b, int version, const std::function<void(ZIVunixio*)>& get) {
    LegacyScratch f;
    EXPECT_EQ(write(f.fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    // The bytes were written through the same descriptor the stream will use, so the shared offset
    // has to go back to 0 before the stream is created.
    lseek(f.fd, 0, SEEK_SET);
    ZIVunixio* s = ZIVunixio_create(f.fd);
    ZIVunixio_set_proto_version(s, version);
    get(s);
    ZIVunixio_close(s);
    // The offset is taken after the stream is closed. If the stream reads ahead, closing has to
    // put the offset back just behind the last byte consumed, or the counts that callers compare
    // with 0 would not hold.
    const off_t at = lseek(f.fd, 0, SEEK_CUR);
    return static_cast<int64_t>(b.size()) - at;
}

// ---- colormaps ----

ZIVcolormap* ramp(int n) {
    ZIVcolormap* c = ZIVcolormap_alloc(nullptr, &n);
    ZIVcolormap_default(c);
    c->lower = -1.5f;
    c->upper = 7;
    return c;
}

TEST(LegacyColormap, AllocatesAndFillsTheDefaultRamp) {
    ZIVcolormap* c = ZIVcolormap_alloc(nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size, 256);
    EXPECT_EQ(c->lower, 0);
    EXPECT_EQ(c->upper, 255);
    // The default ramp of more than one entry ends with alpha 1, so a 0 in the last entry shows
    // that allocation alone does not fill in the ramp.
    EXPECT_EQ(c->alpha[255], 0);
    ZIVcolormap_free(c);
    ZIVcolormap* r = ramp(3);
    // Over three entries the hue falls evenly from 2/3 to 0, while alpha does not rise evenly: the
    // middle entry has 0.25, the square of its position 1/2.
    EXPECT_FLOAT_EQ(r->hue[0], 2.0f / 3);
    EXPECT_FLOAT_EQ(r->hue[1], 1.0f / 3);
    EXPECT_FLOAT_EQ(r->hue[2], 0);
    EXPECT_FLOAT_EQ(r->alpha[1], 0.25f);
    EXPECT_FLOAT_EQ(r->alpha[2], 1);
    EXPECT_EQ(r->saturation[2], 1);
    ZIVcolormap_free(r);
    // With one entry there is no distance between first and last to divide by; the entry has to
    // take the values of the ramp's start, hue 2/3 and alpha 0.
    ZIVcolormap* one = ramp(1);
    EXPECT_FLOAT_EQ(one->hue[0], 2.0f / 3);
    EXPECT_EQ(one->alpha[0], 0);
    ZIVcolormap_free(one);
}

TEST(LegacyColormap, RoundTripsAtEveryVersion) {
    ZIVcolormap* c = ramp(5);
    for (int version : {7, 10, 23}) {
        SCOPED_TRACE(version);
        const RecBytes b = legacy_written(version, [&](ZIVunixio* s) {
            EXPECT_EQ(ZIVcolormap_write(nullptr, s, c, version), 1);
        });
        // Four header words and four channels of five floats: 4 * (4 + 20) = 96 bytes, the same at
        // each version tried.
        EXPECT_EQ(b.size(), 4u * (4 + 4 * 5));
        // The first word holds 2 at each version, but the byte order differs: at 7 the low byte
        // comes first (02 00 00 00), at 10 and 23 it comes last (00 00 00 02).
        EXPECT_EQ(b[version < 8 ? 0 : 3], 2);
        ZIVcolormap* back = nullptr;
        EXPECT_EQ(legacy_read(b, version,
                              [&](ZIVunixio* s) {
                                  EXPECT_EQ(ZIVcolormap_read(nullptr, s, &back, version), 1);
                              }),
                  0);
        EXPECT_EQ(ZIVcolormap_compare(back, c), 0);
        ZIVcolormap_free(back);
    }
    ZIVcolormap_free(c);
}

TEST(LegacyColormap, DamagedRecordsLeaveTheSlotAlone) {
    ZIVcolormap* c = ramp(4);
    // Version 10 puts the high byte of a word first, which fixes the offsets patched below: byte 3
    // is the low byte of the leading version word, bytes 4 to 7 are the size. The record has 4 *
    // (4 + 16) = 80 bytes.
    const RecBytes good =
        legacy_written(10, [&](ZIVunixio* s) { ZIVcolormap_write(nullptr, s, c, 10); });
    struct Case {
        const char* what;
        RecBytes bytes;
        int64_t left;  // bytes left on the stream after the refusal (-1: not checked)
    };
    RecBytes wrong_version = good;
    wrong_version[3] = 3;
    RecBytes huge = good;
    // Changing the high byte of the size turns 4 into 0x7F000004, far above any sensible count but
    // still positive.
    huge[4] = 0x7F;
    RecBytes negative = good;
    // 0xFF in the high byte sets the sign bit: 0xFF000004 is -16777212 as a 32-bit int.
    negative[4] = 0xFF;
    RecBytes too_many = good;
    too_many[7] = 200;  // 200 entries in a record of 4
    // Only the wrong version has an exact remainder: the reader must stop after that one word,
    // leaving 80 - 4 = 76 bytes. The two cut records keep 10 bytes, which ends inside the third
    // header word, and 77 bytes, which ends inside the last float.
    const std::vector<Case> cases = {
        {"version not 2", wrong_version, static_cast<int64_t>(good.size()) - 4},
        {"size above the limit", huge, -1},
        {"negative size", negative, -1},
        {"more entries than the record holds", too_many, -1},
        {"cut inside the header", RecBytes(good.begin(), good.begin() + 10), -1},
        {"cut inside the channels", RecBytes(good.begin(), good.end() - 3), -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ZIVcolormap* slot = nullptr;
        testing::internal::CaptureStderr();
        const int64_t left = legacy_read(k.bytes, 10, [&](ZIVunixio* s) {
            EXPECT_EQ(ZIVcolormap_read(nullptr, s, &slot, 10), 0);
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(slot, nullptr);
        EXPECT_NE(err.find("ZIVcolormap_read"), std::string::npos) << err;
        if (k.left >= 0) {
            EXPECT_EQ(left, k.left);
        }
    }
    ZIVcolormap_free(c);
}

TEST(LegacyColormap, CopyCompareGetAndSet) {
    ZIVcolormap* a = ramp(4);
    ZIVcolormap* b = ramp(6);
    // Colormaps of different sizes compare as unequal, and so does a null second argument, with
    // the same -1.
    EXPECT_EQ(ZIVcolormap_compare(a, b), -1);
    EXPECT_EQ(ZIVcolormap_compare(a, nullptr), -1);
    // The destination comes first. Before the copy b->hue[3] is 2/3 * (1 - 3/5), about 0.27, and
    // a->hue[3] is 0, so the equality below holds only if the entry was copied. The larger
    // destination keeps its size of 6.
    EXPECT_EQ(ZIVcolormap_copy(b, a), 1);  // the first four entries
    EXPECT_EQ(b->hue[3], a->hue[3]);
    EXPECT_EQ(b->size, 6);
    float h[4], s[4], v[4], al[4], lo, hi;
    int n = 0;
    EXPECT_EQ(ZIVcolormap_get(a, 4, &n, &lo, &hi, h, s, v, al), 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(al[3], 1);
    testing::internal::CaptureStderr();
    // The arrays hold four entries and b has six, so the call has to refuse instead of filling
    // them past their end.
    EXPECT_EQ(ZIVcolormap_get(b, 4, &n, &lo, &hi, h, s, v, al), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds given array size (6)"),
              std::string::npos);
    // A change of size gives the one-block colormap arrays of its own, released with it.
    EXPECT_EQ(ZIVcolormap_set(b, 4, lo, hi, a->hue, a->saturation, a->value, a->alpha), 1);
    EXPECT_EQ(ZIVcolormap_compare(a, b), 0);
    ZIVcolormap_free(a);
    ZIVcolormap_free(b);
}

// ---- user data ----

UDATdefinition* define(const char* name,
                       const std::vector<std::pair<const char*, const char*>>& members) {
    for (const auto& [kind_and_size, member] : members) {
        const std::string k = kind_and_size;
        const size_t bracket = k.find('[');
        // No handle passes between these calls, so the library itself holds the definition being
        // built. The order matters: the keyword sets the type of the entry that follows, an array
        // size applies to the entry just added, and UDATcomplete_definition ends the sequence.
        UDATmatch_keyword(k.substr(0, bracket).c_str());
        UDATadd_entry(member);
        if (bracket != std::string::npos) UDATadd_array_size(k.c_str() + bracket + 1);
    }
    return UDATcomplete_definition(name);
}

TEST(LegacyUserData, DefinitionsLayMembersOutWithNativeAlignment) {
    UDATdefinition* d = define("udat_layout", {{"int", "a"}, {"double", "b"}, {"char[3", "c"}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nentries, 3);
    // The int has 4 bytes of data, but its native size is 8 because it takes in the padding that
    // puts the double at offset 8. The total is 8 + 8 + 3 = 19 with no padding at the end, while
    // the XDR size counts data alone: 4 + 8 + 3 = 15.
    EXPECT_EQ(d->first->native_size, 8);
    EXPECT_EQ(d->first->next->native_size, 8);
    EXPECT_EQ(d->first->next->next->native_size, 3);
    EXPECT_EQ(d->native_size, 19);
    EXPECT_EQ(d->xdr_size, 15);
    // A second definition of the name is the known one.
    EXPECT_EQ(define("udat_layout", {{"float", "z"}}), d);
    EXPECT_EQ(d->nentries, 3);
}

TEST(LegacyUserData, ValuesRoundTripAndKeepTheirBytes) {
    UDATdefinition* d = define("udat_rt", {{"int", "a"}, {"double", "b"}, {"char[3", "c"}});
    void* v = UDATalloc_value(d);
    const int a = -7;
    const double bval = 2.5;
    EXPECT_EQ(ZIVudata_set_int(v, "a", &a, 1), 1);
    EXPECT_EQ(ZIVudata_set_double(v, "b", &bval, 1), 1);
    EXPECT_EQ(ZIVudata_set_string(v, "c", "xyz", 3), 1);
    for (int version : {6, 7, 10}) {
        SCOPED_TRACE(version);
        const RecBytes b = legacy_written(
            version, [&](ZIVunixio* s) { EXPECT_EQ(UDATwrite(nullptr, s, v, version), 1); });
        if (version == 10) {
            // At version 10 strings are padded to a multiple of 4: the name takes 4 + 8 bytes and
            // the three chars take 4 behind their two leading words, 60 bytes in all. At version 7
            // neither is padded, giving 11 and 11 and a total of 58.
            EXPECT_EQ(b.size(), 12u + 4 + (12 + 16 + 12) + 4);  // "udat_rt" padded to 8
        }
        if (version == 7) {
            EXPECT_EQ(b.size(), 11u + 4 + (12 + 16 + 11) + 4);
        }
        void* back = nullptr;
        EXPECT_EQ(
            legacy_read(b, version, [&](ZIVunixio* s) { UDATread(nullptr, s, &back, version); }),
            0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(UDATvalue_definition(back), d);
        // The 19 bytes include the padding at 4 to 7, so both blocks must hold the same filler
        // there as well as equal members.
        EXPECT_EQ(std::memcmp(back, v, 19), 0);
        UDATfree_value(back);
    }
    // Reading the scalar copies its own four bytes, not the padding after it.
    unsigned char out[8];
    // The marker bytes show how far the copy reaches: out[4] must still be 0xEE although the
    // member's native size is 8.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(ZIVudata_get_int(v, "a", reinterpret_cast<int*>(out), 1), 1);
    EXPECT_EQ(std::memcmp(out, v, 4), 0);
    EXPECT_EQ(out[4], 0xEE);
    UDATfree_value(v);
}

TEST(LegacyUserData, AnUnknownNameBuildsADefinitionOfUnknownMembers) {
    UDATdefinition* d = define("udat_sender", {{"float[4", "f"}, {"char[5", "s"}, {"int", "i"}});
    void* v = UDATalloc_value(d);
    const RecBytes b = legacy_written(10, [&](ZIVunixio* s) { UDATwrite(nullptr, s, v, 10); });
    // The receiver has never seen the name.
    RecBytes renamed = b;
    // Four length bytes come before the name, and the letter s has index 5 in it. Changing only
    // its case keeps the length and all later offsets, yet makes a name that has not been defined.
    renamed[4 + 5] = 'S';  // "udat_sender" → "udat_Sender"
    void* back = nullptr;
    legacy_read(renamed, 10, [&](ZIVunixio* s) { UDATread(nullptr, s, &back, 10); });
    ASSERT_NE(back, nullptr);
    const UDATdefinition* got = UDATvalue_definition(back);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->name, "udat_Sender");
    ASSERT_EQ(got->nentries, 3);
    // The record carries kinds, counts and values but no member names, so a definition built from
    // it calls its members "unknown". The size of the char array stays 5, without the padding it
    // has on the stream, and the single int comes back as a scalar with no array sizes.
    EXPECT_STREQ(got->first->name, "unknown");
    EXPECT_EQ(got->first->kind, 1);
    EXPECT_EQ(got->first->array_sizes[0], 4);
    EXPECT_EQ(got->first->next->xdr_size, 5);
    EXPECT_EQ(got->first->next->next->narray_sizes, 0);
    EXPECT_EQ(got->xdr_size, d->xdr_size);
    UDATfree_value(back);
    UDATfree_value(v);
}

TEST(LegacyUserData, AccessChecksNamesKindsAndCounts) {
    UDATdefinition* d = define("udat_access", {{"int", "a"}, {"int[5", "list"}});
    void* v = UDATalloc_value(d);
    int buf[5] = {};
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* says;
    };
    // The lambdas hold v and buf by reference and run only in the loop below, so both must outlive
    // the table.
    const std::vector<Case> cases = {
        {"scalar read as an array", [&] { return ZIVudata_get_int(v, "a", buf, 2); },
         "is scalar not an array"},
        {"array too short", [&] { return ZIVudata_get_int(v, "list", buf, 3); },
         "requires 5 array elements"},
        {"wrong kind", [&] { return ZIVudata_get_float(v, "a", reinterpret_cast<float*>(buf), 1); },
         "incorrect data element type"},
        {"unknown member", [&] { return ZIVudata_get_int(v, "nope", buf, 1); },
         "unknown user data element (nope)"},
        {"no value", [&] { return ZIVudata_get_int(nullptr, "a", buf, 1); },
         "user data pointer is NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.says), std::string::npos);
    }
    EXPECT_EQ(ZIVudata_get_int(v, "list", buf, 5), 1);
    // Two int members need no padding between them, so the list starts right behind the 4 bytes of
    // a.
    EXPECT_EQ(static_cast<char*>(ZIVudata_data_ptr(v, "list")) - static_cast<char*>(v), 4);
    UDATfree_value(v);
}

TEST(LegacyUserData, DamagedRecordsAreRefused) {
    UDATdefinition* d = define("udat_hostile", {{"int", "a"}, {"char[6", "c"}});
    void* v = UDATalloc_value(d);
    const RecBytes good = legacy_written(10, [&](ZIVunixio* s) { UDATwrite(nullptr, s, v, 10); });
    // name "udat_hostile" = 4 + 12 bytes, then the XDR size at 16, the first member at 20.
    auto with = [&](size_t at, uint32_t value) {
        RecBytes b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
        return b;
    };
    RecBytes unknown_kind = with(24, 9);
    // Byte 9 is the first letter after the underscore. With the name changed there is no known
    // definition to compare with, so the kind itself has to be refused.
    unknown_kind[9] = 'H';
    // The members need 4 + 6 = 10 bytes and the size now says 8. A name other than the one in the
    // case above keeps the two from sharing a definition.
    RecBytes past = with(16, 4 + 4);  // unknown name, members larger than the size read
    past[9] = 'X';
    past = RecBytes(past);
    // Kind 1 is float, so the disagreeing member has the same 4 bytes as the int it replaces and
    // differs from the known definition in its kind alone.
    const std::vector<std::pair<const char*, RecBytes>> cases = {
        {"huge size", with(16, 0x7FFFFFF0)},
        {"negative size", with(16, 0xFFFFFFFF)},
        {"unknown kind", unknown_kind},
        {"members past the size", past},
        {"member that disagrees with the definition", with(24, 1)},
        {"cut short", RecBytes(good.begin(), good.end() - 6)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // A non-null start value shows that a refused read sets the result to null itself; a null
        // start would pass even if the reader never touched it.
        void* back = reinterpret_cast<void*>(1);
        testing::internal::CaptureStderr();
        legacy_read(bytes, 10, [&](ZIVunixio* s) { UDATread(nullptr, s, &back, 10); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(back, nullptr);
        EXPECT_NE(err.find("UDATread"), std::string::npos) << err;
    }
    UDATfree_value(v);
}

// ---- fields ----

ZIVfield* parse_type(const char* text) {
    std::vector<std::string> words;
    for (const char* p = text; *p;) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        // Trailing spaces leave p equal to start at the end of the text, and the test keeps an
        // empty word from being added.
        if (p > start) words.emplace_back(start, p);
    }
    std::vector<char*> argv;
    // The pointers are taken only once all words are in place, since a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (std::string& w : words) argv.push_back(w.data());
    return ZIVfield_parse_type(static_cast<int>(argv.size()), argv.data());
}

TEST(LegacyField, TypeDeclarationsGiveTemplates) {
    ZIVfield* t = parse_type("field 3D 3-space 2-vector uniform float");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ndim, 3);
    EXPECT_EQ(t->nspace, 3);
    EXPECT_EQ(t->veclen, 2);
    // The kind is a code, not a truth value: 0 stands for uniform. What a declaration leaves out
    // is -1 in the template, as the second declaration shows for nspace and the kind.
    EXPECT_EQ(t->uniform, 0);
    EXPECT_EQ(t->type, 2);
    EXPECT_EQ(t->size, 4);
    ZIVfield_free_template(t);
    t = parse_type("field 2D scalar byte");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->veclen, 1);
    EXPECT_EQ(t->type, 0);
    EXPECT_EQ(t->nspace, -1);
    EXPECT_EQ(t->uniform, -1);
    ZIVfield_free_template(t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_type("field 2D bogus"), nullptr);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("Invalid data specifier for type field: bogus"),
        std::string::npos);
}

// The template is released and dims goes away on return while callers go on using f->dimensions,
// so the field must not depend on either.
ZIVfield* sample_field(const char* decl, std::vector<int> dims) {
    ZIVfield* t = parse_type(decl);
    ZIVfield* f = ZIVfield_alloc(t, dims.data());
    ZIVfield_free_template(t);
    return f;
}

TEST(LegacyField, UniformFieldsGetTheirDefaultPoints) {
    ZIVfield* f = sample_field("field 2D scalar uniform float", {10, 20});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nspace, 3);
    // A uniform field stores just a first and a last coordinate for each axis: 2 * 3 = 6 values.
    // For dimensions 10 and 20 these are 0 to 9 and 0 to 19, and the third axis, which has no
    // dimension, gets 0 and 0.
    EXPECT_EQ(ZIVfield_point_count(f->uniform, f->ndim, f->nspace, f->dimensions), 6);
    const float expect[6] = {0, 9, 0, 19, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f->points[i], expect[i]);
    // Two more references take three releases.
    EXPECT_EQ(ZIVfield_equiv_to_input(f), f);
    EXPECT_EQ(ZIVfield_equiv_to_input(f), f);
    ZIVfield_free(f);
    ZIVfield_free(f);
    // A new field starts with one reference, so two more make 3, and two releases bring it back to
    // 1. The last release frees the field, which is why the count is read before it.
    EXPECT_EQ(f->refcnt, 1);
    ZIVfield_free(f);
}

// Gives each part of a field recognizable contents. Two dimensions are read without looking at
// ndim, so the field must have at least two.
void fill(ZIVfield* f) {
    const int64_t n = int64_t{f->dimensions[0]} * f->dimensions[1] * f->veclen;
    for (int64_t i = 0; i < n; ++i) {
        switch (f->type) {
            case 0:
                // The values repeat once i * 7 passes 255; the largest byte field used here has 3
                // * 5 * 2 = 30 values and ends at 203.
                static_cast<unsigned char*>(f->field_data)[i] = static_cast<unsigned char>(i * 7);
                break;
            case 1:
                static_cast<int*>(f->field_data)[i] = static_cast<int>(-i * 1000);
                break;
            case 2:
                static_cast<float*>(f->field_data)[i] = 0.5f * i;
                break;
            case 3:
                static_cast<double*>(f->field_data)[i] = 1e-3 * i;
                break;
            default:
                static_cast<short*>(f->field_data)[i] = static_cast<short>(-i);
                break;
        }
    }
    const int64_t np = ZIVfield_point_count(f->uniform, f->ndim, f->nspace, f->dimensions);
    for (int64_t i = 0; i < np; ++i) f->points[i] = 0.25f * i - 1;
    // The axes get different extents, axis 1 running from -1 to 2, so mixed-up axes or swapped
    // bounds can be told apart.
    for (int i = 0; i < f->nspace; ++i) f->min_extent[i] = -i, f->max_extent[i] = i + 1;
    std::strcpy(f->labels, "pressure;speed");
    std::strcpy(f->units, "Pa;m/s");
    // The smallest and largest data hold one value per vector component in the field's own type,
    // hence size * veclen bytes. They are raw patterns that are only compared bytewise, not real
    // limits of the data.
    std::memset(f->min_data, 0x11, static_cast<size_t>(f->size * f->veclen));
    std::memset(f->max_data, 0x22, static_cast<size_t>(f->size * f->veclen));
    f->flags |= ZIV_FIELD_EXTENTS_VALID | ZIV_FIELD_LABELS_VALID | ZIV_FIELD_MINMAX_VALID |
                ZIV_FIELD_UNITS_VALID;
}

TEST(LegacyField, EveryTypeAndKindRoundTripsAtEveryVersion) {
    const char* const decls[] = {
        "field 2D 2-vector irregular byte", "field 2D 3-space scalar rectilinear int",
        "field 2D 3-space 3-vector irregular float", "field 2D 2-space scalar uniform double",
        "field 2D 3-space 3-vector irregular short"};
    for (const char* decl : decls) {
        // The versions lie on both sides of the format changes checked below: flags, labels and
        // limits from 5 on, units from 11, the points of uniform fields from 14 and the mesh id
        // from 22.
        for (int version : {4, 5, 10, 14, 22}) {
            SCOPED_TRACE(std::string(decl) + " at " + std::to_string(version));
            ZIVfield* f = sample_field(decl, {3, 5});
            ASSERT_NE(f, nullptr);
            fill(f);
            const RecBytes b = legacy_written(version, [&](ZIVunixio* s) {
                EXPECT_EQ(ZIVfield_write(nullptr, s, f, version), 1);
            });
            ZIVfield* back = nullptr;
            EXPECT_EQ(legacy_read(b, version,
                                  [&](ZIVunixio* s) {
                                      EXPECT_EQ(ZIVfield_read(nullptr, s, &back, version, 0), 1);
                                  }),
                      0);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->ndim, 2);
            EXPECT_EQ(back->veclen, f->veclen);
            EXPECT_EQ(back->type, f->type);
            // 3 * 5 = 15 nodes; a 3-vector of floats takes 15 * 3 * 4 = 180 bytes.
            const size_t bytes = 15u * f->veclen * f->size;
            EXPECT_EQ(std::memcmp(back->field_data, f->field_data, bytes), 0);
            const int64_t np = ZIVfield_point_count(f->uniform, 2, f->nspace, f->dimensions);
            // Uniform points are compared only where the record carries them. At version 4 the
            // reader has to supply the defaults, so points[1] is 3 - 1 = 2 and not the -0.75 that
            // fill stored.
            if (f->uniform != 0 || version >= 14) {
                EXPECT_EQ(std::memcmp(back->points, f->points, 4 * size_t(np)), 0);
            }
            if (f->uniform == 0 && version <= 4) {
                EXPECT_EQ(back->points[1], 2);  // the default
            }
            // From version 5 on the flags travel whole, so at 5 and 10 the units bit comes back
            // set although the units text is empty.
            EXPECT_EQ(back->flags, version == 4 ? 0 : f->flags);
            if (version >= 5) {
                EXPECT_STREQ(back->labels, "pressure;speed");
                EXPECT_EQ(std::memcmp(back->max_data, f->max_data, size_t(f->size * f->veclen)), 0);
                EXPECT_EQ(back->max_extent[1], 2);
            }
            EXPECT_STREQ(back->units, version >= 11 ? "Pa;m/s" : "");
            if (version >= 22) {
                EXPECT_EQ(back->mesh_id, f->mesh_id);
            }
            ZIVfield_free(back);
            ZIVfield_free(f);
        }
    }
}

TEST(LegacyField, LongLabelsAreCut) {
    // Built by hand on the stack over local arrays, so it must not go to ZIVfield_free. The labels
    // are longer than a field's own text takes, which is why they are not copied into an allocated
    // one.
    ZIVfield f{};
    int dims[1] = {2};
    float points[2] = {0, 1};
    float data[2] = {1, 2};
    std::string label(2000, 'L');
    f.ndim = 1;
    f.nspace = 1;
    f.veclen = 1;
    f.type = 2;  // float
    f.size = 4;
    f.uniform = 1;
    f.dimensions = dims;
    f.points = points;
    f.field_data = data;
    float ext[2] = {0, 1};
    f.min_extent = ext;
    f.max_extent = ext + 1;
    f.labels = label.data();
    f.units = label.data();
    f.min_data = data;
    f.max_data = data + 1;
    f.refcnt = 1;
    const RecBytes b =
        legacy_written(11, [&](ZIVunixio* s) { ZIVfield_write(nullptr, s, &f, 11); });
    ZIVfield* back = nullptr;
    legacy_read(b, 11, [&](ZIVunixio* s) { ZIVfield_read(nullptr, s, &back, 11, 0); });
    ASSERT_NE(back, nullptr);
    // 1023 characters and the terminating 0 make 1024 bytes.
    EXPECT_EQ(std::strlen(back->labels), 1023u);
    EXPECT_EQ(std::strlen(back->units), 1023u);
    ZIVfield_free(back);
}

TEST(LegacyField, DamagedRecordsAreRefusedBeforeAllocating) {
    ZIVfield* f = sample_field("field 2D 3-space scalar irregular float", {3, 5});
    fill(f);
    const RecBytes good =
        legacy_written(22, [&](ZIVunixio* s) { ZIVfield_write(nullptr, s, f, 22); });
    // ndim 0, veclen 4, type 8, uniform 12, nspace 16, flags 20, mesh_id 24, key 28, dims 32.
    auto with = [&](size_t at, uint32_t value) {
        RecBytes b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
        return b;
    };
    // The first two cases hit the dimensions 3 and 5 at 32 and 36: 0x7FFFFFFF times 5 no longer
    // fits in 32 bits, and 0xFFFFFFFE reads as -2. The key at 28 is 0 in an ordinary record, and a
    // field that lies in shared memory is refused.
    const std::vector<std::pair<const char*, RecBytes>> cases = {
        {"huge dimension", with(32, 0x7FFFFFFF)},
        {"negative dimension", with(36, 0xFFFFFFFE)},
        {"huge dimension count", with(0, 100000)},
        {"negative vector length", with(4, 0xFFFFFFFF)},
        {"unknown type", with(8, 7)},
        {"unknown kind", with(12, 5)},
        {"field in shared memory", with(28, 1234)},
        {"cut short", RecBytes(good.begin(), good.end() - 9)},
        {"cut in the header", RecBytes(good.begin(), good.begin() + 10)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ZIVfield* back = nullptr;
        testing::internal::CaptureStderr();
        legacy_read(bytes, 22,
                    [&](ZIVunixio* s) { EXPECT_EQ(ZIVfield_read(nullptr, s, &back, 22, 0), 0); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(back, nullptr);
        EXPECT_NE(err.find("ZIVfield_read"), std::string::npos) << err;
    }
    ZIVfield_free(f);
}

}  // namespace

namespace {

TEST(LegacyColormapText, ParsesHeadersEntriesAndItsOwnPrint) {
    ZIVcolormap* cm = nullptr;
    EXPECT_EQ(ZIVcolormap_parse_text("$NULL", nullptr, &cm), 0);
    EXPECT_EQ(cm, nullptr);
    // The text may stand in quotes. The numbers before the entries are the size and the two
    // bounds, and each entry gives hue, saturation, value and alpha in that order.
    ASSERT_EQ(ZIVcolormap_parse_text("\"{ 4 0 1 {0.5,0.25,0.75,0.1}{0.2,0.3}}\"", nullptr, &cm), 1);
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->size, 4);
    EXPECT_EQ(cm->upper, 1);
    EXPECT_FLOAT_EQ(cm->alpha[0], 0.1f);
    EXPECT_FLOAT_EQ(cm->saturation[1], 0.3f);
    EXPECT_EQ(cm->value[1], 1);  // two numbers set hue and saturation only
    // The header promises four entries and the text gives two; the rest must be filled with hue 0
    // and 1 in the other channels.
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(cm->hue[i], 0);
        EXPECT_EQ(cm->saturation[i], 1);
        EXPECT_EQ(cm->value[i], 1);
        EXPECT_EQ(cm->alpha[i], 1);
    }
    // What printing gives parses back as equal, with the header or without (the default size).
    for (int n : {5, 256}) {
        SCOPED_TRACE(n);
        ZIVcolormap* own = ZIVcolormap_alloc(nullptr, &n);
        ZIVcolormap_default(own);
        // Text without a header has no place for bounds, so the map of 256 entries keeps its
        // default ones and only the smaller map gets a changed upper bound.
        if (n != 256) own->upper = 3.25f;
        char* text = nullptr;
        size_t len = 0;
        FILE* out = open_memstream(&text, &len);
        ZIVcolormap_print_text(own, out);
        // open_memstream sets text and len only when the stream is flushed or closed, so the close
        // has to come before text is read. The buffer belongs to the caller and goes back with
        // free.
        std::fclose(out);
        EXPECT_EQ(std::string(text).find(" 5  0 3.25\\\n") != std::string::npos, n == 5) << text;
        ZIVcolormap* got = nullptr;
        // With a colormap to compare against, a result of 2 means the text parsed to an equal one,
        // where 1 above means a new colormap was stored.
        EXPECT_EQ(ZIVcolormap_parse_text(text, own, &got), 2);
        std::free(text);
        ZIVcolormap_free(own);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZIVcolormap_parse_text("{ 2 0 1 {x}}", nullptr, &cm), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error reading colormap"),
              std::string::npos);
    testing::internal::CaptureStderr();
    // Four float channels of two billion entries would take 32 GB, so the size has to be refused
    // before memory is asked for.
    EXPECT_EQ(ZIVcolormap_parse_text("{ 2000000000 0 1 {1}}", nullptr, &cm), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
}

TEST(LegacyFieldText, BraceListsBecomeFloatFields) {
    ZIVfield* f = ZIVfield_parse_text("{1, 2, 3}");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ndim, 1);
    EXPECT_EQ(f->dimensions[0], 3);
    EXPECT_EQ(f->uniform, 1);
    EXPECT_EQ(static_cast<float*>(f->field_data)[2], 3);
    ZIVfield_free(f);
    // An empty place between commas counts as an element with value 0, so the length is 3 and not
    // 2.
    f = ZIVfield_parse_text("{1,,3}");
    ASSERT_NE(f, nullptr);
    const float* v = static_cast<float*>(f->field_data);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 3);
    ZIVfield_free(f);
    // Rows of unequal length: the longest sets the dimension, missing values are 0.
    f = ZIVfield_parse_text("{{1,2},{3,4,5}}");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ndim, 2);
    EXPECT_EQ(f->dimensions[0], 2);
    EXPECT_EQ(f->dimensions[1], 3);
    v = static_cast<float*>(f->field_data);
    // The rows are the first dimension and the last index runs fastest: the 3 that opens the
    // second row is at 1 * 3 + 0 = 3, behind the 0 that fills up the first row.
    const float expect[6] = {1, 2, 0, 3, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], expect[i]);
    ZIVfield_free(f);
    struct Case {
        const char* text;
        const char* says;
    };
    // The depth is settled by what the text opens with: a list that starts with numbers takes no
    // inner list, and one that starts with lists takes no bare number.
    const Case bad[] = {
        {"{1, x}", "vector element x is not a real number"},
        {"1, 2", "Open brace ({) expected to begin vector"},
        {"{1, 2} 3", "Improperly formatted vector"},
        {"{{1},{{2}}}", "too many dimensions"},
        {"{1, {2}}", "too many dimensions"},
        {"{{1}, 2}", "Open brace ({) expected"},
        {"{1, 2", "Improperly formatted vector"},
        {"{}", "Improperly formatted vector"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZIVfield_parse_text(c.text), nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Besides its particular message, each refusal ends in the same general line.
        EXPECT_NE(err.find("ZIVfield_parse: Improperly formatted vector"), std::string::npos);
    }
    // Nesting deeper than any field may have is refused, not followed down.
    std::string deep(300, '{');
    deep += "1";
    deep += std::string(300, '}');
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZIVfield_parse_text(deep.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too many dimensions"),
              std::string::npos);
}

}  // namespace
