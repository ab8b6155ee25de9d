// The KGF reader's view of its stream: lines, words and numbers with the look-ahead that a
// number read needs to leave a word that is no number where it was (as scanf does), so that a
// short object never swallows the keyword of the next one. Reads in blocks; the stream's own
// position is not kept in step until sync().
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kgf {

class Source {
  public:
    explicit Source(FILE* fp);
    // The stream put at the logical position (what was read so far).
    void sync();
    // The file offset of the next character.
    int64_t tell() const { return base_ + static_cast<int64_t>(pos_); }
    bool seek(int64_t offset);

    int peek(size_t ahead = 0);
    int get();
    // The next line without its line feed (a carriage return stays), at most 1023 characters
    // of it kept; false at the end.
    bool line(std::string& out);
    // The next word (blanks, tabs and line ends separate words), at most 1023 characters of it
    // kept; false at the end.
    bool word(std::string& out);
    // The next number; false, with nothing consumed but white space, when the text there is
    // no number (or an integer outside the int range).
    bool number(int& v);
    bool number(float& v);
    bool at_end() { return peek() == EOF; }
    // The number of the line the cursor is on, counted from 1 (after a seek, the lines before
    // the offset are counted from the start of the file, once). Lines are counted as the cursor
    // moves on, so that asking at every object costs nothing more.
    int64_t line_number();

    // The file's name and the line of the object being read, for the reports of damaged
    // objects, and how many were told and how many more were found.
    std::string file;
    int64_t object_line = 0;
    int64_t told = 0;
    int64_t untold = 0;

  private:
    bool fill(size_t need);
    void skip_space();
    // The longest run at the cursor of the characters a number may hold.
    size_t number_run(bool real);

    FILE* fp_;
    std::string buf_;
    size_t pos_ = 0;
    int64_t base_ = 0;
    // Line ends before buf_[counted_], -1 when those before buf_ are not yet counted.
    int64_t lines_ = 0;
    size_t counted_ = 0;
    bool eof_ = false;
};

}  // namespace kgf
