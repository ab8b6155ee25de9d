/*
 * Splits a stream into lines and takes numbers and words from a line in place. LineReader keeps
 * its unread bytes between pos_ and len_ of one buffer; next looks there for a line feed and calls
 * fill when it finds none. The line it returns points into that buffer and a Cursor scans those
 * same bytes, so both must be finished with before the next call.
 */
#include "src/georead/mesh_text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace georead {

namespace {
constexpr size_t kChunk = size_t(1) << 20;
}

LineReader::LineReader(FILE* fp) : fp_(fp), buf_(kChunk) {}

bool LineReader::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        // Makes room by moving the unread rest to the front: with pos_ 900 and len_ 1000, 100
        // bytes move and reading goes on at 100.
        std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    // A line longer than the buffer makes it grow; lines have no length limit.
    if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
    const size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, fp_);
    if (got == 0) {
        eof_ = true;
        if (std::ferror(fp_)) io_error_ = true;
        return false;
    }
    len_ += got;
    return true;
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        const char* start = buf_.data() + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        if (nl) {
            const char* e = static_cast<const char*>(nl);
            const size_t n = static_cast<size_t>(e - start);
            pos_ += n + 1;
            // Counts the line feed and any carriage return too, so that offset() is the byte after
            // the line, where read_ply starts on binary records.
            consumed_ += static_cast<int64_t>(n + 1);
            ++lines_;
            line = std::string_view(start, n);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            return true;
        }
        if (!fill()) {
            if (pos_ >= len_) return false;
            // The last line of a file without a final line feed.
            line = std::string_view(buf_.data() + pos_, len_ - pos_);
            consumed_ += static_cast<int64_t>(len_ - pos_);
            pos_ = len_;
            ++lines_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            return true;
        }
    }
}

bool Cursor::number(float& v) {
    skip_blanks();
    const char* b = p;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over here.
    if (b < end && *b == '+') ++b;
    if (b >= end) return false;
    auto [q, ec] = std::from_chars(b, end, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range: what strtof gives (infinity or zero, with the sign).
        std::string copy(b, q);
        v = std::strtof(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return false;
    }
    p = q;
    return true;
}

bool Cursor::integer(int64_t& v) {
    skip_blanks();
    const char* b = p;
    if (b < end && *b == '+') ++b;
    long long x = 0;
    auto [q, ec] = std::from_chars(b, end, x);
    if (ec != std::errc()) return false;
    v = x;
    p = q;
    return true;
}

bool Cursor::whole(int64_t& v) {
    const char* start = p;
    if (!integer(v)) return false;
    if (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' &&
        *p != '\v') {
        // For "3.5" integer stops at the point and the position goes back, but v already holds 3
        // and must not be used.
        p = start;
        return false;
    }
    return true;
}

std::string_view Cursor::word() {
    skip_blanks();
    const char* b = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    return {b, static_cast<size_t>(p - b)};
}

bool Cursor::keyword(std::string_view kw) {
    skip_blanks();
    const size_t left = static_cast<size_t>(end - p);
    if (left < kw.size() || std::string_view(p, kw.size()) != kw) return false;
    // What follows must be a blank, so "v" does not match a line that starts with "vn".
    if (left > kw.size()) {
        const char c = p[kw.size()];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    p += kw.size();
    return true;
}

}  // namespace georead
