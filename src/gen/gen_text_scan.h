// A scanner of the values of a text file from the stream's current position, with the
// conversions of the C scan formats the text readers use: one character ("%c"), a blank-
// delimited word that is dropped ("%s"), shorts, ints and 64-bit integers ("%hd", "%d", "%lld")
// and reals ("%f" in single, "%lf" in double precision). It reads the stream in large blocks
// and converts in place, so a text column file is read at the pace of a plain strtod loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kt_gen {

class TextScan {
  public:
    explicit TextScan(FILE* fp, size_t block = size_t(1) << 20);
    bool character(char* c);
    bool skip_word();
    bool integer(int64_t* v);
    bool real(double* v);
    bool real_single(float* v);
    // False once allocation of the block failed.
    bool ok() const { return !buf_.empty(); }

  private:
    // Makes the next token (after blanks) wholly present; false at the end of the data.
    bool token(const char** begin, const char** end);
    bool fill();
    void compact();
    FILE* fp_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
};

}  // namespace kt_gen
