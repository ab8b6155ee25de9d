/*
 * Cuts a stream into lines that hold more than white space and turns their tokens into integers
 * and floats. LineReader::next() looks for a line feed in the unread part of one buffer and calls
 * fill() when there is none; fill() moves that part to the front, grows the buffer if needed and
 * reads on. base_ moves along with the data, so base_ + pos_ stays a file offset that seek() can
 * return to. Numbers take a short exact path where one exists and the library's conversion
 * otherwise.
 */
#include "src/ucd/ucd_text.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace ucd {

namespace {

constexpr size_t kChunk = size_t(1) << 20;

// Ten to the 22nd is the largest power of ten that a double holds exactly; parse_float() relies on
// each entry being exact.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Rounding the double d to float gives the correctly rounded float of the decimal value that d
// was rounded from, unless d sits exactly halfway between two floats (then the first rounding
// may have decided the second) or outside the range of normal floats.
bool float_of_double_is_exact(double d) {
    double a = std::fabs(d);
    if (a == 0) return true;
    if (a < static_cast<double>(std::numeric_limits<float>::min()) ||
        a > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    // 16777217 (2^24 + 1) lies midway between the floats 16777216 and 16777218: of its low 29 bits
    // just bit 28 is set, so the answer is false.
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    // A double has 52 fraction bits, a float 23: the 29 bits in between.
    return (bits & ((uint64_t(1) << 29) - 1)) != (uint64_t(1) << 28);
}

// The slow path: the library's correctly rounded conversion.
bool parse_float_slow(std::string_view token, float& value) {
    const char* b = token.data();
    const char* e = b + token.size();
    bool neg = false;
    if (b < e && (*b == '+' || *b == '-')) {
        neg = *b == '-';
        ++b;
    }
    // from_chars takes a minus sign itself, so without this test "+-5" would pass as a number.
    if (b == e || *b == '+' || *b == '-') return false;
    float v = 0;
    auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
    // Tested before the range error, so that an overflowing number with trailing characters, such
    // as 1e99x, is refused and not turned into infinity.
    if (ptr != e) return false;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range: what strtof gives (infinity or zero, signed).
        std::string copy(b, e);
        v = std::strtof(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return false;
    }
    value = neg ? -v : v;
    return true;
}

}  // namespace

int64_t remaining_bytes(FILE* fp) {
    struct stat st;
    if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int64_t pos = ftello(fp);
    if (pos < 0) return -1;
    return st.st_size > pos ? st.st_size - pos : 0;
}

LineReader::LineReader(FILE* fp) : fp_(fp) {
    base_ = fp ? ftello(fp) : 0;
    if (base_ < 0) base_ = 0;
    int64_t rest = remaining_bytes(fp);
    size_ = rest < 0 ? -1 : base_ + rest;
}

int64_t LineReader::remaining() const {
    if (size_ < 0) return 0;
    int64_t r = size_ - offset();
    return r > 0 ? r : 0;
}

bool LineReader::fill() {
    if (eof_ || io_error_ || !fp_) return false;
    // Keep the unread part, at the front.
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        len_ -= pos_;
        base_ += static_cast<int64_t>(pos_);
        pos_ = 0;
    }
    // Doubles the buffer once less than half a MiB is free: 1, 2, 4 and so on; 64 MiB is still
    // below kMaxLine + kChunk (65 MiB), so the last step leads to 128 MiB.
    if (buf_.size() - len_ < kChunk / 2) {
        if (buf_.size() >= kMaxLine + kChunk) {
            too_long_ = true;
            return false;
        }
        buf_.resize(buf_.empty() ? kChunk : buf_.size() * 2);
    }
    size_t n = std::fread(buf_.data() + len_, 1, buf_.size() - len_, fp_);
    len_ += n;
    if (n == 0) {
        if (std::ferror(fp_)) io_error_ = true;
        eof_ = true;
        return false;
    }
    return true;
}

bool LineReader::next(Line& line) {
    for (;;) {
        const char* start = buf_.data() + pos_;
        const char* nl =
            len_ > pos_ ? static_cast<const char*>(std::memchr(start, '\n', len_ - pos_)) : nullptr;
        const char* stop = nl;
        if (!nl) {
            if (len_ - pos_ > kMaxLine) {
                too_long_ = true;
                return false;
            }
            if (fill()) continue;
            if (io_error_ || too_long_ || pos_ == len_) return false;
            // The last line of a file without a final line end.
            start = buf_.data() + pos_;
            stop = buf_.data() + len_;
        }
        // For "ab\r\n" at offset 100 this is 4, so the next line starts at 104, although the line
        // handed out is the 2 characters "ab".
        const size_t consumed = static_cast<size_t>(stop - start) + (nl ? 1 : 0);
        const int64_t at = offset();
        pos_ += consumed;
        ++line_no_;
        const char* end = stop;
        if (end > start && end[-1] == '\r') --end;
        const char* p = start;
        while (p < end && is_space(*p)) ++p;
        // A blank line has already been consumed and counted, but line_offset_ keeps the offset of
        // the last line handed out.
        if (p == end) continue;
        line.begin = start;
        line.end = end;
        line_offset_ = at;
        return true;
    }
}

bool LineReader::seek(int64_t offset) {
    if (!fp_ || fseeko(fp_, offset, SEEK_SET) != 0) return false;
    // The buffered bytes belong to the old position and are dropped; a failed seek leaves these
    // members untouched. size_ stays, being the size of the whole file.
    base_ = offset;
    pos_ = len_ = 0;
    eof_ = false;
    io_error_ = false;
    too_long_ = false;
    line_no_ = 0;
    std::clearerr(fp_);
    return true;
}

bool parse_int(std::string_view token, int64_t& value) {
    const char* p = token.data();
    const char* e = p + token.size();
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    if (p == e) return false;
    uint64_t v = 0;
    // The negative range reaches one further: -9223372036854775808 is accepted,
    // +9223372036854775808 is not.
    const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                               : uint64_t(std::numeric_limits<int64_t>::max());
    for (; p < e; ++p) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d > 9) return false;
        // Tests v * 10 + d against the limit without computing it. With v = 922337203685477580 and
        // the positive limit, d = 7 passes and d = 8 is refused, as (limit - 8) / 10 is one less
        // than v.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    value = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool parse_float(std::string_view token, float& value) {
    const char* p = token.data();
    const char* e = p + token.size();
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    // Digits into a 64-bit mantissa and a power of ten; anything the fast path cannot take
    // exactly goes to the library.
    uint64_t mant = 0;
    int digits = 0;  // significant digits taken into mant
    int exp10 = 0;
    bool any = false;
    for (; p < e; ++p) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d > 9) break;
        any = true;
        // Leading zeros do not use up the 19 digits; behind the point they still lower exp10, so
        // 0.0125 becomes mant 125 and exp10 -4.
        if (mant == 0 && d == 0) continue;
        if (++digits > 19) return parse_float_slow(token, value);
        mant = mant * 10 + d;
    }
    if (p < e && *p == '.') {
        for (++p; p < e; ++p) {
            unsigned d = static_cast<unsigned char>(*p) - '0';
            if (d > 9) break;
            any = true;
            --exp10;
            if (mant == 0 && d == 0) continue;
            if (++digits > 19) return parse_float_slow(token, value);
            mant = mant * 10 + d;
        }
    }
    if (!any) return parse_float_slow(token, value);  // "inf", "nan" or not a number
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-')) {
            eneg = *p == '-';
            ++p;
        }
        if (p == e) return false;
        int ev = 0;
        for (; p < e; ++p) {
            unsigned d = static_cast<unsigned char>(*p) - '0';
            if (d > 9) return false;
            // ev stays below 1000000, so it cannot overflow however many exponent digits follow.
            if (ev < 100000) ev = ev * 10 + static_cast<int>(d);
        }
        exp10 += eneg ? -ev : ev;
    }
    if (p != e) return false;
    if (mant == 0) {
        value = neg ? -0.0f : 0.0f;
        return true;
    }
    if (mant > (uint64_t(1) << 53) || exp10 < -22 || exp10 > 22)
        return parse_float_slow(token, value);
    // Both operands are exact doubles, so the one operation rounds once.
    double d = static_cast<double>(mant);
    // Divides for a negative exponent because 1e-1 and its like have no exact double: 0.1 is
    // computed as 1 / 10.
    d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
    if (!float_of_double_is_exact(d)) return parse_float_slow(token, value);
    float f = static_cast<float>(d);
    value = neg ? -f : f;
    return true;
}

// "3 4 x 5" gives 2; values past the returned count are left as they were, since parse_int()
// writes on success alone.
int count_leading_ints(const Line& line, int64_t* values, int max) {
    const char* p = line.begin;
    std::string_view tok;
    int n = 0;
    while (n < max && next_token(p, line.end, tok) && parse_int(tok, values[n])) ++n;
    return n;
}

}  // namespace ucd
