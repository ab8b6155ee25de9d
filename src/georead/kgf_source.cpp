/*
 * Reads characters, lines, words and numbers from a FILE through a buffer filled in 64 KiB blocks.
 * The buffer begins at file offset base_ and pos_ is the next unread byte in it; reads look ahead
 * with peek(), which calls fill() for more. The stream itself therefore runs ahead of the reading
 * position, and other code that moves it must be followed by seek(). Line numbers are worked out
 * only when asked for.
 */
#include "src/georead/kgf_source.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kgf {

namespace {

constexpr size_t kBlock = 1 << 16;
// What is kept of a line or a word: no name, keyword or title of the format is longer, and a
// file of one endless word must not fill the memory.
constexpr size_t kMaxWord = 1023;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

Source::Source(FILE* fp) : fp_(fp) {
    const long at = std::ftell(fp);
    base_ = at < 0 ? 0 : at;
    // -1 marks the line count as unknown until line_number() is asked.
    lines_ = base_ == 0 ? 0 : -1;
}

int64_t Source::line_number() {
    if (lines_ < 0) {
        // Counted once, on the first question after a seek: the file up to the offset.
        int64_t n = 0;
        std::vector<char> block(kBlock);
        if (std::fseek(fp_, 0, SEEK_SET) == 0)
            for (int64_t left = base_; left > 0;) {
                const size_t want = static_cast<size_t>(std::min<int64_t>(left, kBlock));
                const size_t got = std::fread(block.data(), 1, want, fp_);
                n += std::count(block.data(), block.data() + got, '\n');
                if (got < want) break;
                left -= static_cast<int64_t>(got);
            }
        // Puts the stream back at the end of the buffered bytes, where the next fill() must go on
        // reading.
        std::fseek(fp_, static_cast<long>(base_ + static_cast<int64_t>(buf_.size())), SEEK_SET);
        lines_ = n;
        counted_ = 0;
    }
    // Only the newlines passed since the last question are added; with three behind pos_ in the
    // file, the result is 4.
    lines_ += std::count(buf_.data() + counted_, buf_.data() + pos_, '\n');
    counted_ = pos_;
    return lines_ + 1;
}

void Source::sync() {
    std::fseek(fp_, static_cast<long>(tell()), SEEK_SET);
}

bool Source::seek(int64_t offset) {
    buf_.clear();
    pos_ = 0;
    // Without this, a seek back after the end was reached would find no more data.
    eof_ = false;
    base_ = offset;
    lines_ = offset == 0 ? 0 : -1;
    counted_ = 0;
    return std::fseek(fp_, static_cast<long>(offset), SEEK_SET) == 0;
}

bool Source::fill(size_t need) {
    while (buf_.size() - pos_ < need) {
        if (eof_) return false;
        if (pos_ > kBlock) {  // drop what was read
            // The newlines must be counted before their bytes are erased. While the count is
            // unknown this can wait, since line_number() then counts the file up to the new base_.
            if (lines_ >= 0) lines_ += std::count(buf_.data() + counted_, buf_.data() + pos_, '\n');
            counted_ = 0;
            buf_.erase(0, pos_);
            base_ += static_cast<int64_t>(pos_);
            pos_ = 0;
        }
        const size_t had = buf_.size();
        buf_.resize(had + kBlock);
        const size_t got = std::fread(buf_.data() + had, 1, kBlock, fp_);
        buf_.resize(had + got);
        if (got < kBlock) eof_ = true;
    }
    return true;
}

int Source::peek(size_t ahead) {
    // The cast keeps a byte of 0xFF at 255, apart from EOF, which is negative.
    return fill(ahead + 1) ? static_cast<unsigned char>(buf_[pos_ + ahead]) : EOF;
}

int Source::get() {
    const int c = peek();
    if (c != EOF) ++pos_;
    return c;
}

// False means the end of the file; an empty line gives true and an empty string. Characters beyond
// kMaxWord are dropped but still consumed, so the next read starts on the next line.
bool Source::line(std::string& out) {
    out.clear();
    int c = get();
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = get())
        if (out.size() < kMaxWord) out += static_cast<char>(c);
    return true;
}

void Source::skip_space() {
    while (is_space(peek())) ++pos_;
}

bool Source::word(std::string& out) {
    out.clear();
    skip_space();
    for (int c = peek(); c != EOF && !is_space(c); c = peek()) {
        if (out.size() < kMaxWord) out += static_cast<char>(c);
        ++pos_;
    }
    return !out.empty();
}

size_t Source::number_run(bool real) {
    size_t n = 0;
    for (;; ++n) {
        const int c = peek(n);
        const bool digit = c >= '0' && c <= '9';
        const bool sign = c == '+' || c == '-';
        const bool more = real && (c == '.' || c == 'e' || c == 'E');
        if (!digit && !sign && !more) break;
        if (n > 400) break;  // no number is longer; the rest is left for the next read
    }
    return n;
}

bool Source::number(int& v) {
    skip_space();
    const size_t n = number_run(false);
    if (n == 0) return false;
    // Taken only after number_run(), whose peeks can refill and move the buffer.
    const char* first = buf_.data() + pos_;
    const char* last = first + n;
    const char* at = first;
    if (*at == '+') ++at;
    long long value = 0;
    auto [end, ec] = std::from_chars(at, last, value);
    if (ec != std::errc() || end == at) return false;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    v = static_cast<int>(value);
    // Only what was converted is consumed: "12-3" gives 12 and leaves "-3". On failure the blanks
    // are gone, but the text stays for another read.
    pos_ += static_cast<size_t>(end - first);
    return true;
}

bool Source::number(float& v) {
    skip_space();
    const size_t n = number_run(true);
    if (n == 0) return false;
    const char* first = buf_.data() + pos_;
    const char* last = first + n;
    const char* at = first;
    if (*at == '+') ++at;
    auto [end, ec] = std::from_chars(at, last, v);
    // A value beyond the float range reads as infinite, as scanf gives it.
    if (ec == std::errc::result_out_of_range) {
        const std::string text(at, static_cast<size_t>(end - at));
        v = std::strtof(text.c_str(), nullptr);
    } else if (ec != std::errc() || end == at) {
        return false;
    }
    pos_ += static_cast<size_t>(end - first);
    return true;
}

}  // namespace kgf
