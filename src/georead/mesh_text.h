// Scanning of the polygon and triangle text formats: a buffered line reader without a length
// limit, and number scanning on a line in place, without copies, locales or allocation, with
// what a C scanf of "%f" and "%d" takes (leading blanks, a sign, exponents, inf and nan).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace georead {

// Reads a stream line by line. A line is handed out without its line feed and without a
// carriage return before it; it stays valid until the next call.
class LineReader {
  public:
    explicit LineReader(FILE* fp);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line (empty lines included); false at the end of the file or after a read error.
    bool next(std::string_view& line);
    bool io_error() const { return io_error_; }
    // Bytes consumed so far, for progress.
    int64_t offset() const { return consumed_; }
    // The number of the line handed out last, counted from 1.
    int64_t line_number() const { return lines_; }

  private:
    bool fill();

    FILE* fp_;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t len_ = 0;
    int64_t consumed_ = 0;
    int64_t lines_ = 0;
    bool eof_ = false;
    bool io_error_ = false;
};

// A position in a line that numbers and words are taken from one after the other.
struct Cursor {
    const char* p;
    const char* end;
    explicit Cursor(std::string_view s) : p(s.data()), end(s.data() + s.size()) {}

    void skip_blanks() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' ||
                           *p == '\v'))
            ++p;
    }
    bool at_end() {
        skip_blanks();
        return p >= end;
    }
    // A float as "%f" reads it; on failure nothing is consumed.
    bool number(float& v);
    // An integer as "%d" or "%lld" reads it; on failure nothing is consumed. Values beyond the
    // 64-bit range fail.
    bool integer(int64_t& v);
    // The next word (up to a blank); empty when the line holds no more.
    std::string_view word();
    // An integer that is the whole of its word ("3", not "3.5" or "3x"); on failure nothing is
    // consumed. For counts and indices, where a fraction is a damaged file.
    bool whole(int64_t& v);
    // What is left of the line.
    std::string_view rest() const { return {p, static_cast<size_t>(end - p)}; }
    // True, and moved past it, when the line continues with the keyword followed by a blank or
    // the end of the line.
    bool keyword(std::string_view kw);
};

// The line without leading blanks and tabs.
inline std::string_view trim_front(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

inline bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace georead
