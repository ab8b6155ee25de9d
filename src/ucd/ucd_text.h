// Line and number scanning for UCD text files: a buffered line reader that knows the byte
// offset of every line it hands out (the step tables seek back to them), and number parsing
// that works on a token in place, without copies, locales or allocation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace ucd {

// One line without its line end; a carriage return before the line feed is dropped.
struct Line {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::string_view view() const { return {begin, static_cast<size_t>(end - begin)}; }
};

// Reads a stream line by line from its current position. Lines live in the reader's buffer and
// stay valid until the next call. Lines that hold only white space are passed over everywhere:
// no section of the format is made of them, and a writer's stray blank line must not shift
// every later count by one.
class LineReader {
  public:
    // The longest line accepted; a longer one fails the read (too_long()).
    static constexpr size_t kMaxLine = size_t(64) << 20;

    explicit LineReader(FILE* fp);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line that holds more than white space; false at the end of the file, after a
    // read error or after a line longer than kMaxLine.
    bool next(Line& line);
    // Moves to a byte offset of the file; false when the stream cannot seek there.
    bool seek(int64_t offset);

    // Offset of the first byte of the line last returned, and of the next unread byte.
    int64_t line_offset() const { return line_offset_; }
    int64_t offset() const { return base_ + static_cast<int64_t>(pos_); }
    // Bytes of the file after the next unread byte (0 when the size is unknown).
    int64_t remaining() const;
    // Number of the line last returned, blank lines counted, from the start or the last seek.
    int64_t line_number() const { return line_no_; }
    bool io_error() const { return io_error_; }
    bool too_long() const { return too_long_; }

  private:
    bool fill();

    FILE* fp_;
    std::vector<char> buf_;
    size_t pos_ = 0;  // next unread byte in buf_
    size_t len_ = 0;  // bytes held in buf_
    int64_t base_ = 0;  // file offset of buf_[0]
    int64_t size_ = -1; // file size, -1 when unknown
    int64_t line_offset_ = 0;
    int64_t line_no_ = 0;
    bool eof_ = false;
    bool io_error_ = false;
    bool too_long_ = false;
};

// Bytes from the stream's position to its end; -1 when the stream cannot tell.
int64_t remaining_bytes(FILE* fp);

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The next white-space separated token of [p, end) → false when none is left; p moves past it.
inline bool next_token(const char*& p, const char* end, std::string_view& token) {
    while (p < end && is_space(*p)) ++p;
    if (p == end) return false;
    const char* b = p;
    while (p < end && !is_space(*p)) ++p;
    token = std::string_view(b, static_cast<size_t>(p - b));
    return true;
}

// The whole token as a decimal integer (optional sign) → false for anything else or overflow.
bool parse_int(std::string_view token, int64_t& value);
// The whole token as a real in decimal or exponent notation, rounded once to the nearest float
// → false for anything else.
bool parse_float(std::string_view token, float& value);

// Leading integers of a line, at most max of them; stops at the first token that is not one.
int count_leading_ints(const Line& line, int64_t* values, int max);

}  // namespace ucd
