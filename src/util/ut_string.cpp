/*
 * Implements a byte string on one owned heap buffer, tracked by a length and a capacity that
 * leaves out the terminating NUL. Constructors, assignment, appending and reserving get their
 * memory from one helper and replace the old buffer only once the new one is in hand, so a failed
 * allocation leaves the string as it was. Edits in place rewrite the bytes, then the length and
 * its NUL. Comparisons go by the stored length, since NUL bytes may occur inside the text.
 */
#include "src/util/ut_string.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <istream>
#include <ostream>

#include "src/util/ut_alloc.h"

namespace {

// Room for n characters and the NUL, or null. n + 1 must not wrap to a tiny request.
char* newBuffer(std::uint64_t n) {
    return ut_detail::allocArray<char>(n < UINT64_MAX ? n + 1 : n, "can't alloc string buffer");
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Sign of the comparison of two byte runs: the first differing byte decides, compared as a
// signed value; without one the shorter run is the smaller.
int compareBytes(const char* a, std::uint64_t na, const char* b, std::uint64_t nb) {
    const std::uint64_t n = std::min(na, nb);
    for (std::uint64_t i = 0; i < n; ++i) {
        // As signed values, bytes from 0x80 up sort before ASCII: 0xE9 is -23 and so comes before
        // 'A', which is 65.
        const auto ca = static_cast<signed char>(a[i]);
        const auto cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (na == nb) return 0;
    return na < nb ? -1 : 1;
}

}  // namespace

// Expects a string that owns no buffer yet, since the old pointer is overwritten without being
// freed. The capacity is exactly n, so a copy does not inherit spare room from its source.
void UtString::initFrom(const char* chars, std::uint64_t n) {
    char* buf = newBuffer(n);
    if (!buf) return;
    if (n) std::memcpy(buf, chars, n);
    buf[n] = '\0';
    buffer_ = buf;
    length_ = capacity_ = n;
}

// Resets the fields as well as freeing, so the string can be filled again afterwards.
void UtString::release() {
    delete[] buffer_;
    buffer_ = nullptr;
    length_ = capacity_ = 0;
}

UtString::UtString(const char* text) {
    if (text && *text) initFrom(text, std::strlen(text));
}

UtString::UtString(const char* chars, std::uint64_t n) {
    if (!chars || n == 0) return;
    char* buf = newBuffer(n);
    if (!buf) return;
    const std::uint64_t copied = strnlen(chars, n);
    std::memcpy(buf, chars, copied);
    // Clears the unused rest and the closing NUL together: for the bytes a, b, NUL, c, d with n =
    // 5, two are copied and 5 - 2 + 1 = 4 are zeroed.
    std::memset(buf + copied, 0, n - copied + 1);
    buffer_ = buf;
    length_ = capacity_ = n;
}

UtString::UtString(const UtString& other) {
    if (other.length_ > 0) initFrom(other.buffer_, other.length_);
}

UtString::UtString(const UtString& other, std::uint64_t start, std::uint64_t count) {
    if (count == 0 || start >= other.length_) return;
    // Subtracting start, which is below the length here, avoids a start + count that could wrap.
    // With length 5, start 3 and count 10, two characters are taken.
    initFrom(other.buffer_ + start, std::min(other.length_ - start, count));
}

UtString::UtString(std::uint64_t n, char c) {
    char* buf = newBuffer(n);
    if (!buf) return;
    std::memset(buf, c, n);
    buf[n] = '\0';
    buffer_ = buf;
    length_ = capacity_ = n;
}

UtString::~UtString() {
    release();
}

// Reuses the present buffer when it is large enough, so the capacity can stay above the new
// length. False means that no memory was had and the old text still stands.
bool UtString::assignFrom(const UtString& other) {
    if (this == &other) return true;
    if (other.length_ == 0 || !other.buffer_) {
        release();
        return true;
    }
    if (capacity_ < other.length_) {
        char* buf = newBuffer(other.length_);
        if (!buf) return false;
        delete[] buffer_;
        buffer_ = buf;
        capacity_ = other.length_;
    }
    // other is not empty here, so a capacity that covers its length also proves that buffer_ is
    // not null.
    std::memcpy(buffer_, other.buffer_, other.length_);
    length_ = other.length_;
    buffer_[length_] = '\0';
    return true;
}

UtString& UtString::operator=(const UtString& other) {
    assignFrom(other);
    return *this;
}

UtString& UtString::operator=(const char* text) {
    if (!text) {
        release();
        return *this;
    }
    const std::uint64_t n = std::strlen(text);
    // A text inside this buffer is never longer than the capacity, so it takes the branch below
    // that moves the bytes. Without a buffer, an empty text matches neither branch and the string
    // stays without one.
    if (capacity_ < n) {
        char* buf = newBuffer(n);
        if (!buf) return *this;
        std::memcpy(buf, text, n + 1);
        delete[] buffer_;
        buffer_ = buf;
        capacity_ = n;
    } else if (buffer_) {
        // The text may be a tail of this very buffer.
        std::memmove(buffer_, text, n + 1);
    }
    length_ = n;
    return *this;
}

// Takes a length instead of looking for a NUL, so NUL bytes in an appended string are kept. For s
// += s, chars is the buffer itself and n the old length; both branches copy before the length
// changes.
void UtString::append(const char* chars, std::uint64_t n) {
    const std::uint64_t newLength = length_ + n;
    // Two empty operands may both lack a buffer, and the NUL written at the end needs one.
    if (newLength == 0) return;
    if (newLength > capacity_) {
        char* buf = newBuffer(newLength);
        if (!buf) return;
        if (length_) std::memcpy(buf, buffer_, length_);
        // chars may lie in the old buffer, so it is freed only after the copy.
        if (n) std::memcpy(buf + length_, chars, n);
        delete[] buffer_;
        buffer_ = buf;
        capacity_ = newLength;
    } else if (n) {
        std::memmove(buffer_ + length_, chars, n);
    }
    length_ = newLength;
    buffer_[length_] = '\0';
}

UtString& UtString::operator+=(const UtString& other) {
    append(other.buffer_, other.length_);
    return *this;
}

UtString& UtString::operator+=(const char* text) {
    if (text) append(text, std::strlen(text));
    return *this;
}

UtString& UtString::operator+=(char c) {
    append(&c, 1);
    return *this;
}

// The copy is sized exactly to s, so appending a non-empty text allocates a second time.
UtString operator+(const UtString& s, const char* text) {
    UtString result(s);
    result += text;
    return result;
}

UtString operator+(const UtString& s, const UtString& other) {
    UtString result(s);
    result += other;
    return result;
}

void UtString::reserve(std::uint64_t n) {
    if (capacity_ >= n) return;
    char* buf = newBuffer(n);
    if (!buf) return;
    if (length_) std::memcpy(buf, buffer_, length_);
    // Needed for a string that had no buffer: it now has one, still with length 0, and must read
    // as empty text.
    buf[length_] = '\0';
    delete[] buffer_;
    buffer_ = buf;
    capacity_ = n;
}

UtString UtString::substring(std::uint64_t start, std::uint64_t count) const {
    return UtString(*this, start, count);
}

void UtString::stripBlanks() {
    if (!buffer_) return;
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < length_; ++i) {
        // kept never runs ahead of i, so a write cannot destroy a byte that has yet to be read.
        if (!isBlank(buffer_[i])) buffer_[kept++] = buffer_[i];
    }
    length_ = kept;
    buffer_[length_] = '\0';
}

void UtString::trim() {
    if (!buffer_) return;
    std::uint64_t first = 0;
    while (first < length_ && isBlank(buffer_[first])) ++first;
    // Stopping at first keeps the subtraction from wrapping when all is blank; n is then 0. For
    // two blanks, "ab" and one blank, first is 2, last is 4 and n is 2.
    std::uint64_t last = length_;
    while (last > first && isBlank(buffer_[last - 1])) --last;
    const std::uint64_t n = last - first;
    if (first && n) std::memmove(buffer_, buffer_ + first, n);
    length_ = n;
    buffer_[length_] = '\0';
}

// <cctype> is defined only for EOF and the values of unsigned char, so each byte goes in as
// one; a signed byte of 0x80 and above would otherwise be undefined behaviour.
void UtString::toLower() {
    for (std::uint64_t i = 0; i < length_; ++i) {
        buffer_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(buffer_[i])));
    }
}

void UtString::toUpper() {
    for (std::uint64_t i = 0; i < length_; ++i) {
        buffer_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer_[i])));
    }
}

bool operator==(const UtString& a, const UtString& b) {
    if (a.length_ != b.length_) return false;
    // The length test comes before memcmp because an empty string may have a null buffer.
    return a.length_ == 0 || std::memcmp(a.buffer_, b.buffer_, a.length_) == 0;
}

bool operator==(const UtString& a, const char* text) {
    if (!text) return a.length_ == 0;
    for (std::uint64_t i = 0; i < a.length_; ++i) {
        // The text's length is unknown, so its NUL ends the loop before anything beyond it is
        // read, even where this string holds a NUL at the same place.
        if (text[i] == '\0' || text[i] != a.buffer_[i]) return false;
    }
    // All characters matched; the text must end here too, so "ab" differs from "abc".
    return text[a.length_] == '\0';
}

bool operator<(const UtString& a, const UtString& b) {
    return compareBytes(a.buffer_, a.length_, b.buffer_, b.length_) < 0;
}

bool operator<(const UtString& a, const char* text) {
    // Null orders before every string, so nothing is less than it; the other overloads that take a
    // text answer by the same rule, and strlen never sees null.
    if (!text) return false;
    return compareBytes(a.buffer_, a.length_, text, std::strlen(text)) < 0;
}

bool operator<(const char* text, const UtString& a) {
    if (!text) return true;
    return compareBytes(text, std::strlen(text), a.buffer_, a.length_) < 0;
}

bool operator>(const UtString& a, const UtString& b) {
    return compareBytes(a.buffer_, a.length_, b.buffer_, b.length_) > 0;
}

bool operator>(const UtString& a, const char* text) {
    if (!text) return true;
    return compareBytes(a.buffer_, a.length_, text, std::strlen(text)) > 0;
}

bool operator>(const char* text, const UtString& a) {
    if (!text) return false;
    return compareBytes(text, std::strlen(text), a.buffer_, a.length_) > 0;
}

std::ostream& operator<<(std::ostream& out, const UtString& s) {
    // An empty string may have no buffer to pass to the stream. Returning early also leaves a
    // pending field width unused.
    if (s.length_ == 0) return out;
    return out << s.buffer_;
}

std::istream& operator>>(std::istream& in, UtString& s) {
    // The width bounds the extraction to the array, so a long word cannot overrun it; what
    // does not fit stays in the stream.
    char word[1024];
    // Makes the assignment below store an empty text if the stream has already failed and
    // extraction never touches the array.
    word[0] = '\0';
    // The width counts the closing NUL, so at most 1022 characters are taken.
    in.width(1023);
    in >> word;
    s = word;
    return in;
}
