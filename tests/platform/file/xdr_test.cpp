/*
 * Tests the XDR coder on its own, against wire bytes written out by hand and through round trips.
 * One sample record, coded by a single function that serves both directions, passes through a
 * memory stream, a temporary file and a memory stream cut at each possible length. Further tests
 * probe limits on strings, byte arrays and longs. The last group swaps in an operations table
 * backed by a vector, which counts calls and samples the heap to show how the coder reads. Strings
 * and blobs decoded into null pointers belong to the test, which must release them.
 */
#include "platform/file/xdr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's runtime (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that hex values above 127 and character literals can stand in one list; each is
// cut to its low 8 bits.
Bytes bytes_of(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Encodes through `fill` into a memory stream and returns the bytes written.
template <typename F>
Bytes encode_mem(F fill, bool* ok = nullptr) {
    std::vector<char> buf(4096);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    bool good = fill(&x);
    if (ok)
        *ok = good;
    else
        EXPECT_TRUE(good);
    // The position is read while the stream is still alive. After a failed fill it tells how much
    // had been written, which lets callers check that a refused value left no bytes behind.
    unsigned n = xdr_getpos(&x);
    xdr_destroy(&x);
    return Bytes(buf.begin(), buf.begin() + n);
}

// ---- exact wire forms ----

TEST(Xdr, WireFormsFollowTheStandard) {
    struct Case {
        const char* what;
        Bytes got;
        Bytes want;
    };
    // The encoders run while this array is being built, so a refused value is reported before the
    // loop compares any bytes.
    const Case cases[] = {
        {"int -2", encode_mem([](XDR* x) {
             int v = -2;
             return xdr_int(x, &v);
         }),
         bytes_of({0xFF, 0xFF, 0xFF, 0xFE})},
        {"u_int", encode_mem([](XDR* x) {
             unsigned v = 0x01020304;
             return xdr_u_int(x, &v);
         }),
         bytes_of({1, 2, 3, 4})},
        {"short -1", encode_mem([](XDR* x) {
             // A short takes a full four-byte unit and is widened with its sign, so -1 fills all
             // of it with 0xFF; the unsigned short below is widened with zeros.
             short v = -1;
             return xdr_short(x, &v);
         }),
         bytes_of({0xFF, 0xFF, 0xFF, 0xFF})},
        {"u_short", encode_mem([](XDR* x) {
             unsigned short v = 0xFFFF;
             return xdr_u_short(x, &v);
         }),
         bytes_of({0, 0, 0xFF, 0xFF})},
        {"char 'A'", encode_mem([](XDR* x) {
             char v = 'A';
             return xdr_char(x, &v);
         }),
         bytes_of({0, 0, 0, 0x41})},
        {"u_char", encode_mem([](XDR* x) {
             unsigned char v = 0xC8;
             return xdr_u_char(x, &v);
         }),
         bytes_of({0, 0, 0, 0xC8})},
        {"float 1", encode_mem([](XDR* x) {
             float v = 1.0f;
             return xdr_float(x, &v);
         }),
         bytes_of({0x3F, 0x80, 0, 0})},
        {"double -2", encode_mem([](XDR* x) {
             double v = -2.0;
             return xdr_double(x, &v);
         }),
         bytes_of({0xC0, 0, 0, 0, 0, 0, 0, 0})},
        {"hyper", encode_mem([](XDR* x) {
             int64_t v = 0x0102030405060708;
             return xdr_hyper(x, &v);
         }),
         bytes_of({1, 2, 3, 4, 5, 6, 7, 8})},
        {"long -3", encode_mem([](XDR* x) {
             long v = -3;
             return xdr_long(x, &v);
         }),
         bytes_of({0xFF, 0xFF, 0xFF, 0xFD})},
        {"bool", encode_mem([](XDR* x) {
             bool_t v = 42;
             return xdr_bool(x, &v);
         }),
         bytes_of({0, 0, 0, 1})},
        {"string", encode_mem([](XDR* x) {
             // Four bytes of length, five of text and three of zero padding make 12. The
             // terminating zero of the C string is not sent.
             char s[] = "hello";
             char* p = s;
             return xdr_string(x, &p, 100);
         }),
         bytes_of({0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0})},
        {"opaque", encode_mem([](XDR* x) {
             // Fixed-size data carries no length, so both sides must agree on the 2; just the
             // padding up to four bytes is added.
             char d[] = {9, 8};
             return xdr_opaque(x, d, 2);
         }),
         bytes_of({9, 8, 0, 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// ---- round trips ----

struct Record {
    int i = 0;
    unsigned u = 0;
    short s = 0;
    unsigned short us = 0;
    char c = 0;
    unsigned char uc = 0;
    long l = 0;
    int64_t h = 0;
    float f = 0;
    double d = 0;
    bool_t b = 0;
    enum_t e = 0;
    // Five bytes, so that the fixed data needs three bytes of padding.
    char fixed[5] = {};
    // Null asks the decoder to allocate; a non-null pointer would be taken as the caller's own
    // buffer. A record to be decoded into must therefore start with str and blob null, and goes to
    // free_record afterwards.
    char* str = nullptr;
    char* blob = nullptr;
    unsigned blob_size = 0;
};

// Every coder once, in one order, in the handle's direction. The offsets after each item are
// recorded so a test can check the sizes on the wire.
bool code_record(XDR* x, Record& r, std::vector<unsigned>* offsets = nullptr) {
    // Notes the position even when the item failed, then passes the result on so that the && chain
    // below ends at the first failure.
    auto step = [&](bool ok) {
        if (offsets) offsets->push_back(xdr_getpos(x));
        return ok;
    };
    // The order of this chain is the wire format of the record. As encoding and decoding share it
    // they cannot drift apart, but a new or moved item changes the offsets and total sizes that
    // the tests expect.
    return step(xdr_int(x, &r.i)) && step(xdr_u_int(x, &r.u)) && step(xdr_short(x, &r.s)) &&
           step(xdr_u_short(x, &r.us)) && step(xdr_char(x, &r.c)) && step(xdr_u_char(x, &r.uc)) &&
           step(xdr_long(x, &r.l)) && step(xdr_int64_t(x, &r.h)) && step(xdr_float(x, &r.f)) &&
           step(xdr_double(x, &r.d)) && step(xdr_bool(x, &r.b)) && step(xdr_enum(x, &r.e)) &&
           step(xdr_opaque(x, r.fixed, 5)) && step(xdr_string(x, &r.str, 9999999)) &&
           step(xdr_bytes(x, &r.blob, &r.blob_size, 1000));
}

// Builds a record from values at the edges of their types. Its str and blob point at static
// arrays, so copies share them and a sample must not be given to free_record.
Record sample() {
    Record r;
    r.i = std::numeric_limits<int>::min();
    r.u = 0xFFFFFFFFu;
    r.s = -32768;
    r.us = 65535;
    r.c = -5;
    r.uc = 250;
    // The lowest value xdr_long accepts; one less is refused, as
    // LongFillsSixtyFourBitsAndRefusesWideValues shows.
    r.l = -2147483648L;
    r.h = std::numeric_limits<int64_t>::min() + 3;
    r.f = -1.5e-40f;  // a denormal
    // The double next above 1.0 differs from it in the last bit alone, so any rounding on the way
    // is seen.
    r.d = std::nextafter(1.0, 2.0);
    r.b = 1;
    r.e = 7;
    // The zero in the middle shows that opaque data is not treated as text.
    std::memcpy(r.fixed, "ab\0cd", 5);
    // Eight bytes of text, a multiple of four, so the string has no padding; the three-byte blob
    // below needs one byte.
    static char text[] = "r\xC3\xA9sum\xC3\xA9";
    r.str = text;
    static char blob[] = {1, 0, 2};
    r.blob = blob;
    r.blob_size = 3;
    return r;
}

void expect_same(const Record& got, const Record& want) {
    EXPECT_EQ(got.i, want.i);
    EXPECT_EQ(got.u, want.u);
    EXPECT_EQ(got.s, want.s);
    EXPECT_EQ(got.us, want.us);
    EXPECT_EQ(got.c, want.c);
    EXPECT_EQ(got.uc, want.uc);
    EXPECT_EQ(got.l, want.l);
    EXPECT_EQ(got.h, want.h);
    // Compared as bytes, so that a denormal flushed to zero or a changed last bit cannot pass.
    EXPECT_EQ(std::memcmp(&got.f, &want.f, 4), 0);
    EXPECT_EQ(std::memcmp(&got.d, &want.d, 8), 0);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.e, want.e);
    EXPECT_EQ(std::memcmp(got.fixed, want.fixed, 5), 0);
    // The asserts on the pointer and on the blob size come before the compares that rely on them.
    ASSERT_NE(got.str, nullptr);
    EXPECT_STREQ(got.str, want.str);
    ASSERT_EQ(got.blob_size, want.blob_size);
    EXPECT_EQ(std::memcmp(got.blob, want.blob, want.blob_size), 0);
}

// Releases what decoding allocated by running the same coders with XDR_FREE, for which the handle
// needs no memory behind it. It also accepts a record whose str and blob are still null, as left
// by an early decoding failure, and requires both pointers to be null afterwards.
void free_record(Record& r) {
    XDR x;
    xdrmem_create(&x, nullptr, 0, XDR_FREE);
    xdr_string(&x, &r.str, 9999999);
    xdr_bytes(&x, &r.blob, &r.blob_size, 1000);
    EXPECT_EQ(r.str, nullptr);
    EXPECT_EQ(r.blob, nullptr);
}

TEST(Xdr, MemoryRoundTripWithItemSizes) {
    Record in = sample();
    std::vector<unsigned> offsets;
    Bytes wire = encode_mem([&](XDR* x) { return code_record(x, in, &offsets); });
    // int, u_int, short, u_short, char, u_char, long: 4 each; hyper, double: 8; float, bool,
    // enum: 4; opaque 5 + 3; string 4 + 8 + 0; bytes 4 + 3 + 1.
    const std::vector<unsigned> want = {4, 8, 12, 16, 20, 24, 28, 36, 40, 48, 52, 56, 64, 76, 84};
    EXPECT_EQ(offsets, want);

    Record out;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), static_cast<unsigned>(wire.size()),
                  XDR_DECODE);
    ASSERT_TRUE(code_record(&x, out));
    EXPECT_EQ(xdr_getpos(&x), wire.size());
    int extra;
    EXPECT_FALSE(xdr_int(&x, &extra));  // nothing left
    xdr_destroy(&x);
    expect_same(out, in);
    free_record(out);
}

TEST(Xdr, FileRoundTripAndPositions) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Record in = sample();
    XDR x;
    xdrstdio_create(&x, f, XDR_ENCODE);
    ASSERT_TRUE(code_record(&x, in));
    ASSERT_TRUE(code_record(&x, in));
    // Two records of 84 bytes each.
    EXPECT_EQ(xdr_getpos(&x), 168u);
    // Must come before the rewind and the reading below, so that the written bytes are in the
    // file. The FILE itself stays open and is closed by the test.
    xdr_destroy(&x);  // flushes

    std::rewind(f);
    xdrstdio_create(&x, f, XDR_DECODE);
    Record first;
    ASSERT_TRUE(code_record(&x, first));
    expect_same(first, in);
    unsigned second_at = xdr_getpos(&x);
    EXPECT_EQ(second_at, 84u);
    // Offset 4 is where the unsigned value starts, right after the first int. The jump back and
    // the return to second_at show that seeking and reading mix freely.
    ASSERT_TRUE(xdr_setpos(&x, 4));
    unsigned u = 0;
    ASSERT_TRUE(xdr_u_int(&x, &u));
    EXPECT_EQ(u, in.u);
    ASSERT_TRUE(xdr_setpos(&x, second_at));
    Record second;
    ASSERT_TRUE(code_record(&x, second));
    expect_same(second, in);
    int extra;
    EXPECT_FALSE(xdr_int(&x, &extra));
    xdr_destroy(&x);
    std::fclose(f);
    free_record(first);
    free_record(second);
}

TEST(Xdr, MemoryStreamStopsAtItsEnd) {
    // Six bytes hold one four-byte item and leave a rest too small for another.
    char buf[6];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    int v = 1;
    EXPECT_TRUE(xdr_int(&x, &v));
    EXPECT_FALSE(xdr_int(&x, &v));  // 2 bytes left
    double d = 1;
    EXPECT_FALSE(xdr_double(&x, &d));
    // The refused int and double moved nothing: the position is still that after the first int.
    EXPECT_EQ(xdr_getpos(&x), 4u);
    EXPECT_FALSE(xdr_setpos(&x, 7));
    // The end itself is a valid position, though nothing can be coded there; one past it, 7, is
    // refused.
    EXPECT_TRUE(xdr_setpos(&x, 6));
    EXPECT_TRUE(xdr_setpos(&x, 0));
    EXPECT_TRUE(xdr_int(&x, &v));
}

TEST(Xdr, LongFillsSixtyFourBitsAndRefusesWideValues) {
    Bytes wire = bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF});
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), 8, XDR_DECODE);
    // The starting value of a has bits set above the low 32, so a decoder that filled just the
    // lower half would leave them behind and miss -1.
    long a = 12345678901L, b = 0;
    ASSERT_TRUE(xdr_long(&x, &a));
    ASSERT_TRUE(xdr_long(&x, &b));
    EXPECT_EQ(a, -1L);
    EXPECT_EQ(b, 2147483647L);

    // One above the 32-bit maximum, one below the minimum, and a value whose low 32 bits are all
    // zero, which a silent cut would turn into 0.
    for (long wide : {2147483648L, -2147483649L, 1L << 40}) {
        bool ok = true;
        Bytes out = encode_mem([&](XDR* e) { return xdr_long(e, &wide); }, &ok);
        EXPECT_FALSE(ok) << wide;
        EXPECT_TRUE(out.empty()) << wide;
    }
}

TEST(Xdr, StringAndBytesLimits) {
    char text[] = "abcdef";
    char* p = text;
    bool ok = true;
    encode_mem([&](XDR* x) { return xdr_string(x, &p, 5); }, &ok);
    EXPECT_FALSE(ok);  // longer than the limit
    // A null string cannot be encoded, which differs from the empty string further down.
    char* none = nullptr;
    encode_mem([&](XDR* x) { return xdr_string(x, &none, 5); }, &ok);
    EXPECT_FALSE(ok);

    // Decoding a length above the limit fails before any byte is read.
    Bytes wire = encode_mem([&](XDR* x) { return xdr_string(x, &p, 100); });
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), static_cast<unsigned>(wire.size()),
                  XDR_DECODE);
    char* got = nullptr;
    EXPECT_FALSE(xdr_string(&x, &got, 5));
    EXPECT_EQ(got, nullptr);

    // Into a buffer of the caller's.
    ASSERT_TRUE(xdr_setpos(&x, 0));
    // Room for six characters and the terminator. The limit passed below is what protects this
    // buffer, so it must be at most the buffer's size less one; a length equal to the limit is
    // accepted.
    char mine[7];
    char* into = mine;
    ASSERT_TRUE(xdr_string(&x, &into, 6));
    EXPECT_EQ(into, mine);
    EXPECT_STREQ(mine, "abcdef");

    // The empty string decodes to an owned "".
    char empty[] = "";
    char* e = empty;
    Bytes zero = encode_mem([&](XDR* enc) { return xdr_string(enc, &e, 10); });
    EXPECT_EQ(zero, bytes_of({0, 0, 0, 0}));
    xdrmem_create(&x, reinterpret_cast<char*>(zero.data()), 4, XDR_DECODE);
    // Set to null again so that the decoder allocates instead of writing through an old pointer.
    got = nullptr;
    ASSERT_TRUE(xdr_string(&x, &got, 10));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "");
    std::free(got);

    unsigned size = 4;
    char blob[] = {1, 2, 3, 4};
    char* bp = blob;
    encode_mem([&](XDR* enc) { return xdr_bytes(enc, &bp, &size, 3); }, &ok);
    EXPECT_FALSE(ok);
}

TEST(Xdr, TruncatedInputFailsCleanlyAtEveryCut) {
    Record in = sample();
    Bytes wire = encode_mem([&](XDR* x) { return code_record(x, in); });
    // Runs over 0 to 83 bytes of the 84-byte record. With a cut at 80, for example, the string is
    // complete and allocated, while the blob has its count but none of its data.
    for (size_t cut = 0; cut < wire.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A heap copy of exactly `cut` bytes: the sanitizer sees any read past the end.
        std::unique_ptr<char[]> part(new char[cut + 1]);
        std::memcpy(part.get(), wire.data(), cut);
        XDR x;
        xdrmem_create(&x, part.get(), static_cast<unsigned>(cut), XDR_DECODE);
        Record out;
        EXPECT_FALSE(code_record(&x, out));
        // Whatever was decoded before the cut is released; a failed decode leaves nothing.
        free_record(out);
    }
}

// ---- a stream with operations of its own ----

// Reads from and writes to a vector; counts the calls of each operation.
struct VectorStream {
    // Writing appends at the end and leaves pos alone, so one object can be filled by an encoder
    // and then read from the start by a decoder without a rewind.
    Bytes data;
    size_t pos = 0;
    int getlongs = 0, putlongs = 0, getbytes = 0, putbytes = 0;
    size_t largest_heap = 0;  // the most heap in use seen by getbytes
};

// Bytes allocated at this moment. Without the sanitizer, glibc counts large blocks obtained by
// mmap apart from the rest, so both numbers are added; a huge request would show up in the second.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#endif
}

VectorStream& vs(XDR* x) {
    return *static_cast<VectorStream*>(x->x_private);
}

// The call is counted and the heap sampled before the length check, so a read that fails is
// recorded too. The sample catches the decoder's destination buffer, which has to exist by the
// time it is passed in. As pos stays within data.size(), the subtraction cannot wrap.
bool_t vs_getbytes(XDR* x, char* addr, unsigned len) {
    VectorStream& s = vs(x);
    ++s.getbytes;
    s.largest_heap = std::max(s.largest_heap, heap_in_use());
    if (s.data.size() - s.pos < len) return 0;
    std::memcpy(addr, s.data.data() + s.pos, len);
    s.pos += len;
    return 1;
}

bool_t vs_putbytes(XDR* x, const char* addr, unsigned len) {
    VectorStream& s = vs(x);
    ++s.putbytes;
    s.data.insert(s.data.end(), addr, addr + len);
    return 1;
}

// Puts the value together with the high byte first. Each byte is widened to uint32_t before its
// shift, since shifting a promoted int by 24 could reach the sign bit.
bool_t vs_getlong(XDR* x, int32_t* v) {
    VectorStream& s = vs(x);
    ++s.getlongs;
    if (s.data.size() - s.pos < 4) return 0;
    const uint8_t* p = s.data.data() + s.pos;
    *v = static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                              p[3]);
    s.pos += 4;
    return 1;
}

// Shifts of 24, 16, 8 and 0 send the high byte first: -7 goes out as FF FF FF F9.
bool_t vs_putlong(XDR* x, const int32_t* v) {
    VectorStream& s = vs(x);
    ++s.putlongs;
    uint32_t u = static_cast<uint32_t>(*v);
    for (int shift = 24; shift >= 0; shift -= 8) s.data.push_back(static_cast<uint8_t>(u >> shift));
    return 1;
}

// A fixed answer, whatever has been read; the test below uses it to see that xdr_getpos asks this
// table.
unsigned vs_getpostn(XDR*) {
    return 0;
}
bool_t vs_setpostn(XDR*, unsigned) {
    return 1;
}
// Null says that there is no memory to hand out directly, so items have to come through the
// counted operations.
int32_t* vs_inline(XDR*, unsigned) {
    return nullptr;
}
void vs_destroy(XDR*) {}

// Filled by position, so the order must match the members of xdr_ops.
const xdr_ops kVectorOps = {vs_getlong,  vs_putlong,  vs_getbytes, vs_putbytes,
                            vs_getpostn, vs_setpostn, vs_inline,   vs_destroy};

// Fills in the handle by hand, as no create function knows this stream. It keeps a pointer to s,
// which must outlive it.
XDR vector_handle(VectorStream& s, xdr_op op) {
    XDR x;
    x.x_op = op;
    x.x_ops = &kVectorOps;
    x.x_public = nullptr;
    x.x_private = &s;
    x.x_base = nullptr;
    x.x_handy = 0;
    return x;
}

TEST(XdrOwnStream, ItemsGoThroughTheHandlesOperations) {
    VectorStream s;
    XDR enc = vector_handle(s, XDR_ENCODE);
    int i = -7;
    short sh = 300;
    float f = 2.5f;
    double d = -0.0;
    int64_t h = -1;
    char text[] = "abcde";
    char* str = text;
    ASSERT_TRUE(xdr_int(&enc, &i));
    ASSERT_TRUE(xdr_short(&enc, &sh));
    ASSERT_TRUE(xdr_float(&enc, &f));
    ASSERT_TRUE(xdr_double(&enc, &d));
    ASSERT_TRUE(xdr_int64_t(&enc, &h));
    ASSERT_TRUE(xdr_string(&enc, &str, 9999999));
    xdr_destroy(&enc);
    // int, short, float: 1 each; double, hyper: 2 each; string length: 1.
    EXPECT_EQ(s.putlongs, 8);
    EXPECT_EQ(s.putbytes, 2);  // the text and its padding
    EXPECT_EQ(s.data.size(), 4u + 4 + 4 + 8 + 8 + 12);

    XDR dec = vector_handle(s, XDR_DECODE);
    int i2 = 0;
    short sh2 = 0;
    float f2 = 0;
    // Starts at 1 so that a decoded zero is known to have been written.
    double d2 = 1;
    int64_t h2 = 0;
    char* str2 = nullptr;
    ASSERT_TRUE(xdr_int(&dec, &i2));
    ASSERT_TRUE(xdr_short(&dec, &sh2));
    ASSERT_TRUE(xdr_float(&dec, &f2));
    ASSERT_TRUE(xdr_double(&dec, &d2));
    ASSERT_TRUE(xdr_int64_t(&dec, &h2));
    ASSERT_TRUE(xdr_string(&dec, &str2, 9999999));
    EXPECT_EQ(s.getlongs, 8);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(sh2, sh);
    EXPECT_EQ(f2, f);
    // -0.0 == 0.0 is true, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(d2) && d2 == 0.0);
    EXPECT_EQ(h2, h);
    ASSERT_NE(str2, nullptr);
    EXPECT_STREQ(str2, "abcde");
    // Released the way the geometry stream does it: the same call with the operation switched.
    dec.x_op = XDR_FREE;
    EXPECT_TRUE(xdr_string(&dec, &str2, 9999999));
    EXPECT_EQ(str2, nullptr);
    dec.x_op = XDR_DECODE;
    // 40 bytes have been read by now, so this 0 can come from vs_getpostn alone.
    EXPECT_EQ(xdr_getpos(&dec), 0u);
}

TEST(XdrOwnStream, HostileStringLengthFailsWithoutAHugeAllocation) {
    // The limit the geometry library uses, and the largest a caller could ask for.
    for (unsigned limit : {9999999u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(limit);
        VectorStream s;
        s.data = bytes_of({0, 0, 0, 0});
        uint32_t len = limit;
        // Writes the length with its high byte first: 9999999 becomes 00 98 96 7F.
        for (int i = 0; i < 4; ++i) s.data[i] = static_cast<uint8_t>(len >> (24 - 8 * i));
        s.data.insert(s.data.end(), 100, 'x');  // far fewer bytes than announced
        XDR x = vector_handle(s, XDR_DECODE);
        size_t before = heap_in_use();
        char* got = nullptr;
        EXPECT_FALSE(xdr_string(&x, &got, limit));
        EXPECT_EQ(got, nullptr);
        // Shows that the length passed the limit and that the decoder went on to read. Without a
        // read, largest_heap would stay 0 and the next check would prove nothing.
        EXPECT_GT(s.getbytes, 0);
        // One megabyte of slack covers growth in steps, but not a buffer of the announced size,
        // which is about ten megabytes for the smaller limit.
        EXPECT_LT(s.largest_heap, before + (1u << 20)) << "allocated for the announced length";
    }
    // One above the limit is refused before any byte is read.
    VectorStream s;
    s.data = bytes_of({0, 0x98, 0x96, 0x80});  // 10000000
    XDR x = vector_handle(s, XDR_DECODE);
    char* got = nullptr;
    EXPECT_FALSE(xdr_string(&x, &got, 9999999));
    EXPECT_EQ(s.getbytes, 0);
    // The largest length of all cannot be terminated.
    s.data = bytes_of({0xFF, 0xFF, 0xFF, 0xFF});
    // The refused length above was itself read and moved pos to 4.
    s.pos = 0;
    EXPECT_FALSE(xdr_string(&x, &got, 0xFFFFFFFFu));
    EXPECT_EQ(got, nullptr);
}

TEST(XdrOwnStream, LongStringArrivingInPiecesDecodes) {
    // Larger than one growth step, with padding.
    std::string text(200001, 'k');
    // One different letter inside the run makes a piece stored at the wrong place visible.
    text[12345] = 'q';
    VectorStream s;
    XDR enc = vector_handle(s, XDR_ENCODE);
    char* p = text.data();
    ASSERT_TRUE(xdr_string(&enc, &p, 9999999));
    EXPECT_EQ(s.data.size(), 4u + 200004);
    XDR dec = vector_handle(s, XDR_DECODE);
    char* got = nullptr;
    ASSERT_TRUE(xdr_string(&dec, &got, 9999999));
    // Reaching the end shows that the padding was consumed as well, so a following item would
    // start at the right byte.
    EXPECT_EQ(s.pos, s.data.size());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), text);
    std::free(got);
}

}  // namespace
