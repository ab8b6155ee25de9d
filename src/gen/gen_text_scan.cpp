/*
 * Reads a stream through a growing block buffer and converts numbers from it. The unread bytes run
 * from pos_ up to len_; fill moves them to the front and appends more, so the pointers token hands
 * out hold only until the next fill. The number readers call token first and then advance pos_ by
 * just the characters converted, which leaves the rest for the next call: integer on "12abc" gives
 * 12 and leaves "abc".
 */
#include "src/gen/gen_text_scan.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace kt_gen {

namespace {

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

TextScan::TextScan(FILE* fp, size_t block) : fp_(fp) {
    try {
        buf_.resize(block);
    } catch (const std::bad_alloc&) {
        buf_.clear();
    }
}

void TextScan::compact() {
    if (pos_ == 0) return;
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
}

bool TextScan::fill() {
    if (eof_ || buf_.empty()) return false;
    compact();
    if (len_ == buf_.size()) {
        // A token as long as the block: grow it.
        try {
            buf_.resize(buf_.size() * 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, fp_);
    if (got == 0) {
        eof_ = true;
        return false;
    }
    len_ += got;
    return true;
}

bool TextScan::character(char* c) {
    // Blanks are not skipped here, so a space or newline left behind by the previous value is
    // itself returned.
    if (pos_ == len_ && !fill()) return false;
    *c = buf_[pos_++];
    return true;
}

bool TextScan::token(const char** begin, const char** end) {
    for (;;) {
        while (pos_ < len_ && is_blank(buf_[pos_])) ++pos_;
        if (pos_ < len_) break;
        if (!fill()) return false;
    }
    size_t e = pos_;
    for (;;) {
        while (e < len_ && !is_blank(buf_[e])) ++e;
        if (e < len_ || eof_) break;
        // The end is kept as an offset because fill moves the bytes and may reallocate the block:
        // a token from 1000 to 1048 has offset 48, and after the move it starts at 0 and ends at
        // 48.
        const size_t off = e - pos_;
        if (!fill()) break;
        e = pos_ + off;
    }
    *begin = buf_.data() + pos_;
    *end = buf_.data() + e;
    return true;
}

bool TextScan::skip_word() {
    // Words of any length are dropped; nothing is copied.
    for (;;) {
        while (pos_ < len_ && is_blank(buf_[pos_])) ++pos_;
        if (pos_ < len_) break;
        if (!fill()) return false;
    }
    for (;;) {
        while (pos_ < len_ && !is_blank(buf_[pos_])) ++pos_;
        if (pos_ < len_ || !fill()) return true;
    }
}

bool TextScan::integer(int64_t* v) {
    const char *b, *e;
    if (!token(&b, &e)) return false;
    const char* p = b;
    if (p < e && *p == '+') ++p;
    if (p < e && *p == '+') return false;
    auto [ptr, ec] = std::from_chars(p, e, *v);
    // An oversized number is not an error: strtoll clamps it to the nearest 64-bit limit and still
    // consumes its digits, so 99999999999999999999 gives the largest int64_t.
    if (ec == std::errc::result_out_of_range) {
        std::string t(b, static_cast<size_t>(e - b));
        char* stop = nullptr;
        *v = std::strtoll(t.c_str(), &stop, 10);
        pos_ += static_cast<size_t>(stop - t.c_str());
        return true;
    }
    if (ec != std::errc() || ptr == p) return false;
    pos_ += static_cast<size_t>(ptr - b);
    return true;
}

bool TextScan::real(double* v) {
    const char *b, *e;
    if (!token(&b, &e)) return false;
    const char* p = b;
    if (p < e && *p == '+') ++p;
    auto [ptr, ec] = std::from_chars(p, e, *v);
    // from_chars reads "0x10" as 0 and stops at the x, so such a result must not be accepted;
    // strtod below gives 16.
    const bool hex = e - p > 2 && (p[0] == '0' || p[0] == '-') &&
                     (p[1] == 'x' || p[1] == 'X' || (p[0] == '-' && e - p > 3 && p[2] == 'x'));
    if (ec == std::errc() && ptr != p && !hex) {
        pos_ += static_cast<size_t>(ptr - b);
        return true;
    }
    // What the fast conversion does not take (hexadecimal, values beyond the range) goes the way
    // of the C library.
    std::string t(b, static_cast<size_t>(e - b));
    char* stop = nullptr;
    *v = std::strtod(t.c_str(), &stop);
    if (stop == t.c_str()) return false;
    pos_ += static_cast<size_t>(stop - t.c_str());
    return true;
}

bool TextScan::real_single(float* v) {
    const char *b, *e;
    if (!token(&b, &e)) return false;
    // Converts straight to single precision, since going through double would round twice and
    // could end on a neighbouring float.
    std::string t(b, static_cast<size_t>(e - b));
    char* stop = nullptr;
    *v = std::strtof(t.c_str(), &stop);
    if (stop == t.c_str()) return false;
    pos_ += static_cast<size_t>(stop - t.c_str());
    return true;
}

}  // namespace kt_gen
