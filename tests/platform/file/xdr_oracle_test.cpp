// The project's XDR coder against the system's RPC library, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/file/xdr.h"
#include "tests/platform/file/xdr_oracle.h"

namespace {

using oracle::Bytes;

// Encodes the values one after another into a 64 KiB memory stream and returns just the bytes
// written. The && stops at the first refused value, so the result then holds what went out before
// it. With `ok` null a refusal fails the test; a caller that expects one passes `ok` and judges
// it.
template <typename T>
Bytes ours_encode(const std::vector<T>& values, bool_t (*fn)(XDR*, T*), bool* ok = nullptr) {
    std::vector<char> buf(1 << 16);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    bool good = true;
    for (T v : values) good = good && fn(&x, &v);
    if (ok)
        *ok = good;
    else
        EXPECT_TRUE(good);
    return Bytes(buf.begin(), buf.begin() + xdr_getpos(&x));
}

// Decodes n items of one type and also requires that they use up the input exactly, so a decoder
// that reads too few or too many bytes fails here even when its values look right.
template <typename T>
std::vector<T> ours_decode(const Bytes& b, size_t n, bool_t (*fn)(XDR*, T*)) {
    std::vector<char> buf(b.begin(), b.end());
    // The extra byte gives an empty input a buffer with a real address. It stays outside the
    // stream, which is told b.size().
    buf.push_back(0);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<unsigned>(b.size()), XDR_DECODE);
    std::vector<T> out(n);
    for (auto& v : out) EXPECT_TRUE(fn(&x, &v));
    EXPECT_EQ(xdr_getpos(&x), b.size());
    return out;
}

// Bitwise comparison, so that NaN payloads and the sign of zero count.
template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    // The sizes are compared first, so memcmp stays within both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Compares both directions in one go: our encoder must give the reference bytes, and our decoder
// must turn those same reference bytes back into the values. Values that change on the wire
// therefore cannot be used here. A failed ASSERT leaves this helper, not the calling test, so the
// types after it are still checked.
template <typename T>
void check_encoding(const char* what, const std::vector<T>& values, bool_t (*ours)(XDR*, T*),
                    oracle::Encoded (*theirs)(const std::vector<T>&)) {
    SCOPED_TRACE(what);
    oracle::Encoded ref = theirs(values);
    ASSERT_TRUE(ref.ok);
    Bytes mine = ours_encode(values, ours);
    EXPECT_EQ(mine, ref.bytes);
    EXPECT_TRUE(same_bits(ours_decode(ref.bytes, values.size(), ours), values));
}

TEST(XdrOracle, IntegersAgree) {
    const int imin = std::numeric_limits<int>::min(), imax = std::numeric_limits<int>::max();
    check_encoding<int>("int", {0, 1, -1, 255, 256, -256, 0x12345678, imin, imax}, xdr_int,
                        oracle::encode_int);
    check_encoding<unsigned>("u_int", {0u, 1u, 0x80000000u, 0xFFFFFFFFu}, xdr_u_int,
                             oracle::encode_u_int);
    check_encoding<short>("short", {0, 1, -1, 255, -32768, 32767}, xdr_short, oracle::encode_short);
    check_encoding<unsigned short>("u_short", {0, 1, 0x8000, 0xFFFF}, xdr_u_short,
                                   oracle::encode_u_short);
    check_encoding<char>("char", {0, 'a', -1, -128, 127}, xdr_char, oracle::encode_char);
    check_encoding<unsigned char>("u_char", {0, 1, 128, 255}, xdr_u_char, oracle::encode_u_char);
    check_encoding<int>("enum", {0, 3, -2, imax}, xdr_enum, oracle::encode_enum);
    // The values straddle the two 32-bit halves, so swapped or wrongly carried halves show: 1 <<
    // 32 has high word 1 and low word 0, and -(1 << 32) - 1 is 0xFFFFFFFE followed by 0xFFFFFFFF.
    check_encoding<int64_t>(
        "hyper",
        {0, 1, -1, int64_t{1} << 32, -(int64_t{1} << 32) - 1, std::numeric_limits<int64_t>::min(),
         std::numeric_limits<int64_t>::max(), 0x0123456789ABCDEF},
        xdr_hyper, oracle::encode_hyper);
    check_encoding<int64_t>("int64_t", {-3, 1234567890123}, xdr_int64_t, oracle::encode_int64_t);
    // Stays within the int range, because the two coders differ on wider longs;
    // EachSideRunsItsOwnCoder covers those.
    check_encoding<long>("long", {0, 1, -1, imin, imax}, xdr_long, oracle::encode_long);

    // Booleans: any non-zero value goes out as 1 on both sides.
    oracle::Encoded ref = oracle::encode_bool({0, 1, 42, -1});
    ASSERT_TRUE(ref.ok);
    // Compares the encoding alone: 42 is 1 on the wire, so check_encoding could not get the
    // original value back.
    EXPECT_EQ(ours_encode<bool_t>({0, 1, 42, -1}, xdr_bool), ref.bytes);
}

TEST(XdrOracle, FloatsAgreeBitForBit) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    float payload_nan;
    // A NaN with all exponent bits set, the quiet bit set and 0x12345 below it. It is built
    // through memcpy because no literal gives a chosen payload, and it shows whether the coder
    // keeps those low bits.
    uint32_t bits = 0x7FC12345;
    std::memcpy(&payload_nan, &bits, 4);
    check_encoding<float>(
        "float",
        {0.0f, -0.0f, 1.0f, -2.5f, 3.4028235e38f, 1.17549435e-38f, 1e-45f /* smallest denormal */,
         -1.5e-40f, fnan, -fnan, payload_nan, std::numeric_limits<float>::infinity(),
         -std::numeric_limits<float>::infinity()},
        xdr_float, oracle::encode_float);
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    check_encoding<double>("double",
                           {0.0, -0.0, 1.0, -1.0 / 3.0, 1e308, 4.9e-324, -2.2e-310, dnan, -dnan,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 6.02214076e23},
                           xdr_double, oracle::encode_double);
}

TEST(XdrOracle, StringsAndOpaqueAgreeWithPadding) {
    std::vector<std::string> strings = {"", "a", "ab", "abc", "abcd", "abcde", "h\xC3\xA9llo"};
    oracle::Encoded ref = oracle::encode_string(strings);
    ASSERT_TRUE(ref.ok);
    Bytes mine;
    {
        std::vector<char> buf(1024);
        XDR x;
        xdrmem_create(&x, buf.data(), 1024, XDR_ENCODE);
        // Each string is copied because xdr_string takes a char**, which needs writable storage.
        for (auto s : strings) {
            char* p = s.data();
            ASSERT_TRUE(xdr_string(&x, &p, 9999999));
        }
        mine.assign(buf.begin(), buf.begin() + xdr_getpos(&x));
    }
    EXPECT_EQ(mine, ref.bytes);
    // 4 + 0, 4 + 4 (a + 3 pad), ... : the lengths 0..5 with their padding.
    EXPECT_EQ(ref.bytes.size(), 4u + 8 + 8 + 8 + 8 + 12 + 12);
    auto back = oracle::decode_string(mine, strings.size());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.values, strings);

    // Lengths 0 to 6 need 0, 3, 2, 1, 0, 3 and 2 bytes of padding, so each possible padding
    // occurs.
    for (size_t n = 0; n <= 6; ++n) {
        SCOPED_TRACE(n);
        Bytes data;
        // The data bytes are all non-zero, so they cannot be mistaken for the zero padding.
        for (size_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(0xF0 + i));
        std::vector<char> buf(64);
        XDR x;
        xdrmem_create(&x, buf.data(), 64, XDR_ENCODE);
        ASSERT_TRUE(xdr_opaque(&x, reinterpret_cast<char*>(data.data()), static_cast<unsigned>(n)));
        Bytes fixed(buf.begin(), buf.begin() + xdr_getpos(&x));
        EXPECT_EQ(fixed, oracle::encode_opaque(data).bytes);

        // Creating the stream anew puts the position back to 0 and overwrites the opaque form. The
        // counted form has four more bytes in front: for n = 5 it takes 12 bytes, against 8 for
        // the opaque one.
        xdrmem_create(&x, buf.data(), 64, XDR_ENCODE);
        char* p = reinterpret_cast<char*>(data.data());
        unsigned size = static_cast<unsigned>(n);
        ASSERT_TRUE(xdr_bytes(&x, &p, &size, 100));
        Bytes counted(buf.begin(), buf.begin() + xdr_getpos(&x));
        EXPECT_EQ(counted, oracle::encode_bytes(data).bytes);
        auto theirs = oracle::decode_bytes(counted);
        ASSERT_TRUE(theirs.ok);
        EXPECT_EQ(theirs.values, data);
    }
}

// The direction check_encoding leaves out: the system library decodes what our encoder wrote.
TEST(XdrOracle, TheirDecodersReadOurBytes) {
    Bytes ints = ours_encode<int>({-1, 7}, xdr_int);
    auto i = oracle::decode_int(ints, 2);
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.values, (std::vector<int>{-1, 7}));

    Bytes shorts = ours_encode<short>({-2, 300}, xdr_short);
    auto s = oracle::decode_short(shorts, 2);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.values, (std::vector<short>{-2, 300}));

    Bytes hypers = ours_encode<int64_t>({-5, int64_t{1} << 40}, xdr_int64_t);
    auto h = oracle::decode_hyper(hypers, 2);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.values, (std::vector<int64_t>{-5, int64_t{1} << 40}));

    std::vector<double> dv = {-0.0, 1.5, std::numeric_limits<double>::infinity()};
    auto d = oracle::decode_double(ours_encode(dv, xdr_double), dv.size());
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(same_bits(d.values, dv));
    std::vector<float> fv = {-0.0f, 1e-45f};
    auto f = oracle::decode_float(ours_encode(fv, xdr_float), fv.size());
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(same_bits(f.values, fv));
}

// Both coders live in this binary under the same names; each side must run its own. The system
// library cuts a wide long to 32 bits, the project's coder refuses it.
TEST(XdrOracle, EachSideRunsItsOwnCoder) {
    // The low 32 bits of this value are 5, which is what the library writes. Our coder must fail
    // and leave the position at 0, hence the empty result. If both sides were bound to one coder,
    // one half of this test would fail.
    const long wide = (1L << 33) + 5;
    oracle::Encoded ref = oracle::encode_long({wide});
    EXPECT_TRUE(ref.ok);
    EXPECT_EQ(ref.bytes, (Bytes{0, 0, 0, 5}));
    bool ok = true;
    Bytes mine = ours_encode<long>({wide}, xdr_long, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(mine.empty());
}

}  // namespace
