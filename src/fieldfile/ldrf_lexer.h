#pragma once

// Token scanner of field-file headers. Hand-written; it follows the header's lexical rules:
// the longest match wins, and on equal length the earlier rule (keyword before word, and so on).

#include <cstdint>
#include <cstdio>
#include <string>

enum class KTLDRFtok {
    End,  // end of the input (or a scanner fault: see KTLDRFlexer::failed)
    Newline,
    Equals,
    EndOfHeader,  // two form feeds, "QUIT" or "DONE"
    Integer,
    Real,
    String,  // a quoted string or a word
    Keyword,
};

// Keywords; several spellings map to one (DATA/TYPE/FILETYPE, COORD/POINTS, ...).
enum class KTLDRFkw {
    None,
    CropMin,
    CropMax,
    Downsize,   // DOWNSIZE
    DownsizeK,  // DOWNSIZE1..3, axis in KTLDRFtoken::axis
    NullVal,
    AllNullVal,
    AllMaxVal,
    AllMinVal,
    Swap,
    Portable,
    Flip,
    Field,
    File,
    Ndim,
    Dim,
    DimK,  // DIM1..DIM10, axis in KTLDRFtoken::axis
    Dimension,
    Nspace,
    Veclen,
    Size,
    Data,
    MinExt,
    MaxExt,
    MinVal,
    MaxVal,
    Label,
    Unit,
    Byte,
    Short,
    XdrShort,
    Int,
    XdrInt,
    Long,
    XdrLong,
    Float,
    XdrFloat,
    Double,
    XdrDouble,
    Uniform,
    Rectilinear,
    Irregular,
    Coord,
    Variable,
    Skip,
    Offset,
    Stride,
    Close,
    Ascii,
    Unformatted,
    Binary,
    Time,
    Value,
    Nstep,
    Eot,
    Do,
    Enddo,
};

// Which header language the scanner speaks. The older one has no null-value, all-component,
// swap/portable/flip or long-type keywords (they scan as words), converts integers as decimal
// 32-bit numbers and keeps at most 200 characters of a token.
enum class KTLDRFdialect { Current, Older };

struct KTLDRFtoken {
    KTLDRFtok kind = KTLDRFtok::End;
    KTLDRFkw kw = KTLDRFkw::None;
    int axis = 0;      // DIMk / DOWNSIZEk
    int64_t ival = 0;  // Integer
    float fval = 0;    // Real
    std::string text;  // the token as written (a quoted string with its quotes)
    std::string str;   // String: its value (without quotes)
};

class KTLDRFlexer {
  public:
    // Scans fp from its current position. Characters no rule accepts are echoed through
    // ERRprint to standard output unless echo is false.
    KTLDRFlexer(FILE* fp, KTLDRFdialect dialect, bool echo = true);

    // The next token; End at the end of the input and after a fault.
    KTLDRFtoken next();

    bool failed() const { return !fault_.empty(); }
    const std::string& fault() const { return fault_; }

  private:
    int peek(size_t ahead);  // byte at pos_ + ahead, or -1 past the end of the input
    void consume(size_t n);
    void fill(size_t need);
    void echo(int c);

    FILE* fp_;
    KTLDRFdialect dialect_;
    bool echo_;
    bool eof_ = false;
    std::string buf_;
    size_t pos_ = 0;
    std::string fault_;
};

// Value of an integer token of the current language: 64-bit, automatic base (a leading 0 makes
// it octal), conversion stopping at the first character that does not fit.
int64_t KTLDRFinteger_value(const std::string& text);
// Value of an integer token of the older language: decimal, signed 32-bit.
int64_t KTLDRFdecimal_value(const std::string& text);
// Value of a real token: the leading decimal number as a 32-bit float (0 without digits).
float KTLDRFreal_value(const std::string& text);
