// An owned 8-bit string with an explicit length and capacity. Characters are bytes (NUL bytes
// may sit among them); the buffer, when present, always holds a NUL at index length. Growth is
// exact: the buffer is only ever as large as the longest text it had to hold.
//
// The empty string comes in two forms that compare equal: without a buffer (the default, and
// what every clearing operation leaves) and with one (the fill constructor, or assigning the
// empty text to a string that had a buffer). Readers that need NUL-terminated text treat an
// absent buffer as "".
//
// None of the operations reports a failure. When memory cannot be had even after the
// out-of-memory handler's retries, the operation leaves the string as it was (a constructor
// leaves it empty without a buffer).
#pragma once

#include <cstdint>
#include <iosfwd>

class UtStringArray;

class UtString {
  public:
    UtString() = default;
    // A null or empty text gives the empty string without a buffer. Implicit, so that tables of
    // names can be written as lists of texts.
    UtString(const char* text);  // NOLINT(google-explicit-constructor)
    // n characters filled as strncpy fills them: copying stops at a NUL in chars and the rest
    // is NUL, but the length stays n. Null chars or n == 0 give the empty string.
    UtString(const char* chars, std::uint64_t n);
    UtString(const UtString& other);
    // Up to count characters of other from start; empty when count is 0 or start is at or
    // beyond other's end.
    UtString(const UtString& other, std::uint64_t start, std::uint64_t count);
    // n copies of c; has a buffer even for n == 0.
    UtString(std::uint64_t n, char c);
    ~UtString();

    // An empty other frees the buffer. The empty text keeps an existing buffer; a null text
    // frees it.
    UtString& operator=(const UtString& other);
    UtString& operator=(const char* text);

    // Appending nothing to an empty string leaves it without a buffer. Appending a string to
    // itself is supported.
    UtString& operator+=(const UtString& other);
    UtString& operator+=(const char* text);  // null: no change
    UtString& operator+=(char c);

    // Makes room for n characters; never shrinks.
    void reserve(std::uint64_t n);

    std::uint64_t length() const { return length_; }
    std::uint64_t capacity() const { return capacity_; }
    bool isEmpty() const { return length_ == 0; }
    // Null when the string has no buffer.
    char* buffer() { return buffer_; }
    const char* buffer() const { return buffer_; }
    char* end() { return buffer_ + length_; }
    const char* end() const { return buffer_ + length_; }
    // i must be below the length.
    char& operator[](std::uint64_t i) { return buffer_[i]; }
    char operator[](std::uint64_t i) const { return buffer_[i]; }

    UtString substring(std::uint64_t start, std::uint64_t count) const;

    // In-place edits; the capacity stays. A string without a buffer is left alone.
    void stripBlanks();  // removes every blank and tab
    void trim();         // removes leading and trailing blanks and tabs
    void toLower();      // per byte, in the process's current locale
    void toUpper();

    // Equality compares lengths and bytes; a null text equals the empty string.
    friend bool operator==(const UtString& a, const UtString& b);
    friend bool operator==(const UtString& a, const char* text);
    friend bool operator!=(const UtString& a, const UtString& b) { return !(a == b); }
    friend bool operator!=(const UtString& a, const char* text) { return !(a == text); }

    // Ordering compares bytes as signed values, then lengths; a null text orders before every
    // string, the empty one included.
    friend bool operator<(const UtString& a, const UtString& b);
    friend bool operator<(const UtString& a, const char* text);
    friend bool operator<(const char* text, const UtString& a);
    friend bool operator>(const UtString& a, const UtString& b);
    friend bool operator>(const UtString& a, const char* text);
    friend bool operator>(const char* text, const UtString& a);

    friend UtString operator+(const UtString& s, const char* text);
    friend UtString operator+(const UtString& s, const UtString& other);

    // Writes the characters up to the first NUL (nothing for the empty string); the stream's
    // field width applies.
    friend std::ostream& operator<<(std::ostream& out, const UtString& s);
    // Reads one blank-separated word of at most 1022 characters; the rest of a longer word
    // stays in the stream for the next read. No word leaves the string empty.
    friend std::istream& operator>>(std::istream& in, UtString& s);

  private:
    friend class UtStringArray;

    // Copies of n characters at chars into a fresh buffer; used by the constructors.
    void initFrom(const char* chars, std::uint64_t n);
    // operator=(other) that says whether the memory for it could be had.
    bool assignFrom(const UtString& other);
    void append(const char* chars, std::uint64_t n);
    void release();

    char* buffer_ = nullptr;
    std::uint64_t length_ = 0;
    std::uint64_t capacity_ = 0;
};
