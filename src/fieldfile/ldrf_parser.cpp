// Field header parser: a recursive-descent reading of the header language. Every statement's
// operands (number lists, label lists, source options) are collected before its action runs,
// so the outcome of a header matches that of a bottom-up parser of the same grammar.

#include "src/fieldfile/ldrf_header.h"
#include "src/fieldfile/ldrf_lexer.h"

#include "platform/base/err.h"

#include <sys/types.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

// The arrays start at -1, but a header may give -1 as a real value, so the fill does not tell
// whether a value was set. The bits in flags do that: stmtValues, stmtExtent and stmtNull set
// theirs after copying a list.
KTLDRFstep::KTLDRFstep() {
    std::fill(std::begin(min_val), std::end(min_val), -1.0f);
    std::fill(std::begin(max_val), std::end(max_val), -1.0f);
    std::fill(std::begin(null_val), std::end(null_val), -1.0f);
    std::fill(std::begin(min_ext), std::end(min_ext), -1.0f);
    std::fill(std::begin(max_ext), std::end(max_ext), -1.0f);
}

// Codes past the capacity are dropped, so a full list holds the earliest ones. The same code can
// appear more than once, because nothing here looks for duplicates.
void KTLDRFerrors::add(int32_t code) {
    if (codes.size() < static_cast<size_t>(KTLDRF_MAX_ERRORS)) codes.push_back(code);
}

// A line of -1 stands for no position known. KTLDRFread_field_header does not call this: it
// empties just the message, so codes already in the list before a read are still there afterwards.
void KTLDRFerrors::clear() {
    codes.clear();
    message.clear();
    token.clear();
    line = -1;
    requested = obtained = comp = item = 0;
    file_error.clear();
}

bool KTLDRFerrors::has(int32_t code) const {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

namespace {

// Parser results besides the two successful ones.
constexpr int kEndMark = -1;  // an end-of-header mark ended the header
constexpr int kEndInput = 0;  // the input ended after a complete header
// The statement methods share these codes: 0 means the statement is done, and any other result is
// passed straight up by "if (int r = ...) return r". A new failure code must therefore not be 0.
constexpr int kStopped = -2;  // an action stopped the header with an error
constexpr int kAborted = 2;   // the scanner failed; nothing sensible can follow

// Limits the copy of the offending token in errors.token; a quoted string in a header can be much
// longer than this.
constexpr size_t kMaxTokenKept = 511;

// The attribute lets the compiler check the arguments against the format string, which matters
// here because 64-bit values go through PRId64 beside plain int values.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf cuts the text at 511 characters plus the terminator, so a message quoting a very
    // long token loses its end and does not overrun the buffer.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// For fields narrower than the 64-bit token value: 3000000000 becomes 2147483647 instead of
// wrapping to a negative number.
int32_t clampInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A list value truncated to an integer; values beyond the 64-bit range saturate.
int64_t truncToInt64(float v) {
    // Only NaN differs from itself. It has to be caught first, since converting NaN to an integer
    // is undefined.
    if (!(v == v)) return 0;
    // The bound lies a little below 2^63 (about 9.223e18), so whatever passes both tests fits the
    // cast, which is undefined outside the range. Values between are cut towards zero: -3.7 gives
    // -3.
    if (v >= 9.2e18f) return INT64_MAX;
    if (v <= -9.2e18f) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The initial values are what an option left out of a source statement means. They have to agree
// with resetOptions, which puts the same defaults into a step's descriptors.
struct Options {
    int64_t skip = 0, offset = 0, stride = 1;
    int32_t close = 1;
};

// Works with one token of lookahead, tok_. A statement method is entered with its keyword current,
// steps past it, and on success leaves the first token after its operands current, which is where
// run() goes on. The header's steps must not be empty, because steps[0] is written without a
// check.
class Parser {
  public:
    Parser(KTLDRFheader& hdr, KTLDRFlexer& lex)
        : h_(hdr), lex_(lex), older_(hdr.dialect == KTLDRFdialect::Older) {}

    // No newline is needed between statements, so "NDIM = 2 VECLEN = 3" on one line is two
    // statements. A newline does end a number or name list, since it is neither a number nor a
    // string, and one between a keyword and its operand is a syntax error.
    int run() {
        advance();
        for (;;) {
            switch (tok_.kind) {
                case KTLDRFtok::End:
                    // The scanner returns End for a fault as well as for the real end of the
                    // input, so failed() has to be asked before the header can count as complete.
                    return lex_.failed() ? kAborted : kEndInput;
                case KTLDRFtok::Newline:
                    ++line_;
                    advance();
                    continue;
                case KTLDRFtok::EndOfHeader:
                    // An end mark means the data may follow in this same stream. validate() then
                    // no longer asks for a file for the coordinates and variables.
                    h_.file_open = 1;
                    return kEndMark;
                case KTLDRFtok::Keyword: {
                    int r = statement();
                    if (r != 0) return r;
                    continue;
                }
                default:
                    return syntaxError();
            }
        }
    }

    int line() const { return line_; }

  private:
    void advance() { tok_ = lex_.next(); }

    bool isKw(KTLDRFkw kw) const { return tok_.kind == KTLDRFtok::Keyword && tok_.kw == kw; }
    bool isNumber() const {
        return tok_.kind == KTLDRFtok::Integer || tok_.kind == KTLDRFtok::Real;
    }

    int syntaxError() {
        // After a scanner fault the current token is End, which looks like a missing operand here.
        // Reporting the abort instead lets the caller show the scanner's own fault text rather
        // than an unknown keyword.
        if (lex_.failed()) return kAborted;
        h_.errors.message = format("Unknown keyword at or near \"%s\"", tok_.text.c_str());
        h_.errors.token = tok_.text.substr(0, kMaxTokenKept);
        return stopCode(100001);
    }

    int stop(int32_t code, std::string message) {
        h_.errors.message = std::move(message);
        return stopCode(code);
    }
    // Records the code and the line where parsing stood. A caller without a message of its own,
    // such as syntaxError, must have filled in errors.message first, because the failure report
    // prints it.
    int stopCode(int32_t code) {
        h_.errors.add(code);
        h_.errors.line = line_;
        return kStopped;
    }
    // For faults the header can live with: the code goes into the list and parsing continues, so
    // neither errors.line nor the result changes. Without a message the earlier one stays.
    void note(int32_t code, const char* message = nullptr) {
        if (message) h_.errors.message = message;
        h_.errors.add(code);
    }

    // The step the statements describe now, or null past the step capacity.
    KTLDRFstep* current() {
        // stepno counts from 1, so step 1 is steps[0]. The subtraction is done in 64 bits because
        // the first step number comes from the caller and could be the smallest int.
        int64_t idx = static_cast<int64_t>(h_.stepno) - 1;
        if (idx < 0 || idx >= static_cast<int64_t>(h_.steps.size())) return nullptr;
        return &h_.steps[static_cast<size_t>(idx)];
    }
    // The message shows the index counted from 0. With room for one step, a statement after the
    // first EOT has stepno 2 and reports "time step 1 is beyond the step capacity(1)".
    int beyondCapacity() {
        return stop(KTLDRF_ERR_LIMIT, format("time step %d is beyond the step capacity(%d)",
                                             h_.stepno - 1, static_cast<int>(h_.steps.size())));
    }
    // Step 0 collects the bits of the whole header, because validate() looks at steps[0] alone. It
    // gets the bit even when the current step lies past the capacity.
    void flagCurrentAndFirst(uint32_t bit) {
        if (KTLDRFstep* s = current()) {
            s->flags |= bit;
            // The pointer difference is the step's index. An index is kept so that NDIM can find
            // the step again; the same step may be listed twice, which merely clears its bits
            // twice.
            if (bit & kLoopMarks) loop_marked_.push_back(static_cast<size_t>(s - h_.steps.data()));
        }
        h_.steps[0].flags |= bit;
    }

    // "=" may be left out: ':' counts as a blank, so "DIM3 : 6" sets a dimension like
    // "DIM3 = 6" does.
    void skipEquals() {
        if (tok_.kind == KTLDRFtok::Equals) advance();
    }

    // ["="] integer; on success the token after the integer is current.
    int equalsInteger(int64_t& v) {
        // A Real token is refused even if its value is whole. On failure v is left as it was, so
        // callers must return the error before using it.
        skipEquals();
        if (tok_.kind != KTLDRFtok::Integer) return syntaxError();
        v = tok_.ival;
        advance();
        return 0;
    }

    // ["="] one or more numbers; the list keeps the first KTLDRF_MAX_LIST, count is the
    // number given.
    int equalsList() {
        // list_ and list_count_ are shared by all list statements and hold good until the next
        // list is read. Entries at or past list_count_ may be left over from an earlier list, so
        // callers compare the count with NDIM, NSPACE or VECLEN before they read.
        list_count_ = 0;
        skipEquals();
        if (!isNumber()) return syntaxError();
        while (isNumber()) {
            // Integers pass through a 32-bit float too, which holds whole numbers exactly up to
            // 16777216; 16777217 is kept as 16777216.
            float v = tok_.kind == KTLDRFtok::Integer ? static_cast<float>(tok_.ival) : tok_.fval;
            // Numbers past the capacity are still consumed and counted. Otherwise the rest of the
            // list would be left for run(), which would report a syntax error at a number.
            if (list_count_ < KTLDRF_MAX_LIST) list_[list_count_] = v;
            ++list_count_;
            advance();
        }
        return 0;
    }

    int statement() {
        // The keyword and axis are copied before any branch calls advance(), which overwrites
        // tok_.
        KTLDRFkw kw = tok_.kw;
        int axis = tok_.axis;
        switch (kw) {
            case KTLDRFkw::Ndim:
                return stmtNdim();
            case KTLDRFkw::DimK: {
                advance();
                int64_t v = 0;
                if (int r = equalsInteger(v)) return r;
                return setDim(axis, v);
            }
            // Here the axis is a separate number: "DIM 3 = 6" sets the third dimension, and so
            // does "DIM 3 6", because the equals sign may be left out. setDim checks the range.
            case KTLDRFkw::Dim: {
                advance();
                if (tok_.kind != KTLDRFtok::Integer) return syntaxError();
                int64_t k = tok_.ival;
                advance();
                int64_t v = 0;
                if (int r = equalsInteger(v)) return r;
                return setDim(k, v);
            }
            case KTLDRFkw::Nspace:
                return stmtNspace();
            case KTLDRFkw::Veclen:
                return stmtVeclen();
            case KTLDRFkw::Data:
                return stmtData();
            // DATA sets the size as well, so whichever of the two statements comes later in the
            // header decides.
            case KTLDRFkw::Size: {
                advance();
                int64_t v = 0;
                if (int r = equalsInteger(v)) return r;
                h_.size = clampInt32(v);
                return 0;
            }
            case KTLDRFkw::Field:
                return stmtField();
            case KTLDRFkw::Swap:
            case KTLDRFkw::Flip:
            case KTLDRFkw::Portable: {
                advance();
                int64_t v = 0;
                if (int r = equalsInteger(v)) return r;
                // Any count of 1 or more switches the setting on: 5 is stored as 1, while 0 and -2
                // are stored as 0.
                uint32_t flag = v < 1 ? 0u : 1u;
                (kw == KTLDRFkw::Swap   ? h_.swap
                 : kw == KTLDRFkw::Flip ? h_.flip
                                        : h_.portable) = flag;
                return 0;
            }
            case KTLDRFkw::CropMin:
            case KTLDRFkw::CropMax:
                return stmtCrop(kw == KTLDRFkw::CropMin);
            case KTLDRFkw::Downsize:
                return stmtDownsize();
            case KTLDRFkw::DownsizeK:
                return stmtDownsizeAxis(axis);
            case KTLDRFkw::MinExt:
            case KTLDRFkw::MaxExt:
                return stmtExtent(kw == KTLDRFkw::MinExt);
            case KTLDRFkw::MinVal:
            case KTLDRFkw::MaxVal:
                return stmtValues(kw == KTLDRFkw::MinVal);
            case KTLDRFkw::NullVal:
                return stmtNull();
            case KTLDRFkw::AllMinVal:
            case KTLDRFkw::AllMaxVal:
            case KTLDRFkw::AllNullVal:
                return stmtAll(kw);
            case KTLDRFkw::Label:
            case KTLDRFkw::Unit:
                return stmtNames(kw == KTLDRFkw::Label);
            case KTLDRFkw::Coord:
            case KTLDRFkw::Variable:
                return stmtSource(kw == KTLDRFkw::Coord);
            case KTLDRFkw::Time:
                return stmtTime();
            case KTLDRFkw::Nstep: {
                advance();
                skipEquals();
                // The spelling must be copied before equalsInteger moves on. If the token turns
                // out not to be an integer, the copy is dropped with the error.
                std::string text = tok_.text;
                int64_t v = 0;
                if (int r = equalsInteger(v)) return r;
                h_.nstep = clampInt32(v);
                // Keeps the number as given next to the clamped one. ENDDO and the end of the read
                // may change nstep, and validate() still needs to know whether the header asked
                // for less than 1.
                h_.nstep_given = v;
                h_.nstep_text = std::move(text);
                flagCurrentAndFirst(KTLDRF_NSTEP_SEEN);
                return 0;
            }
            case KTLDRFkw::Eot:
                // Guards the increment below against signed overflow. The step capacity is not
                // tested here, so an EOT after the last step that fits is accepted; a later
                // statement that needs the new step is what fails.
                if (h_.stepno == INT32_MAX) return beyondCapacity();
                ++h_.stepno;
                advance();
                return 0;
            case KTLDRFkw::Do:
                return stmtDo();
            case KTLDRFkw::Enddo:
                return stmtEnddo();
            // Keywords that have meaning just inside another statement, such as FILE, SKIP or
            // VALUE, end up here when they come first.
            default:
                return syntaxError();
        }
    }

    // NDIM restarts what depends on it: all dimensions go back to 0 and a DO or ENDDO seen so far
    // is forgotten. Dimensions and loops therefore count only if they come after the last NDIM.
    int stmtNdim() {
        advance();
        int64_t n = 0;
        if (int r = equalsInteger(n)) return r;
        if (n > KTLDRF_MAX_NDIM)
            return stop(KTLDRF_ERR_LIMIT, format("NDIM %" PRId64 " is outside the valid range(%d)",
                                                 n, KTLDRF_MAX_NDIM));
        h_.ndim = clampInt32(n);
        // A negative count gives an empty list. The negative value stays in ndim, where the later
        // tests for a missing NDIM find it.
        h_.dims.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), 0);
        do_seen_ = enddo_seen_ = false;
        // Step 0 is cleared without consulting loop_marked_, because flagCurrentAndFirst marks it
        // without logging it when another step is current.
        h_.steps[0].flags &= ~kLoopMarks;
        for (size_t i : loop_marked_) h_.steps[i].flags &= ~kLoopMarks;
        loop_marked_.clear();
        return 0;
    }

    // The older language tests a count against 0 and a list against the count as they stand:
    // a count that was never set is -1, so that only an explicit 0 meets the first test.
    std::string outOfRange(int64_t k, int n) {
        return format("dimension specification %" PRId64 " is outside the valid range(%d)", k, n);
    }

    // The older language stops at an axis out of range, while the current one notes the code,
    // leaves the dimensions alone and reads on. With NDIM never given, ndim is -1: the older
    // branch lets that past its first test and stops DIM1 with 100017, where the current one stops
    // with 100016.
    int setDim(int64_t k, int64_t v) {
        if (older_) {
            if (h_.ndim == 0) return stop(100016, "cannot set DIMENSIONS until NDIM has been set");
            if (k < 1 || k > h_.ndim) return stop(100017, outOfRange(k, h_.ndim));
            h_.dims[static_cast<size_t>(k - 1)] = v;
            return 0;
        }
        if (h_.ndim < 1) return stop(100016, "cannot set DIMENSIONS until NDIM has been set");
        if (k < 1 || k > h_.ndim) {
            h_.errors.message = format(
                "dimension specification %" PRId64 " is outside the valid range(%d)", k, h_.ndim);
            note(100017);
            return 0;
        }
        h_.dims[static_cast<size_t>(k - 1)] = v;
        return 0;
    }

    int stmtNspace() {
        advance();
        int64_t n = 0;
        if (int r = equalsInteger(n)) return r;
        if (n > KTLDRF_MAX_COORDS)
            return stop(
                KTLDRF_ERR_LIMIT,
                format("NSPACE %" PRId64 " is outside the valid range(%d)", n, KTLDRF_MAX_COORDS));
        h_.nspace = clampInt32(n);
        // The coordinate sources reset are the first NDIM, as the header language defines.
        if (KTLDRFstep* s = current()) {
            // An NDIM not given yet is -1 and clamps to 0, so nothing is reset. With NDIM 3 before
            // NSPACE 2, three descriptors are reset. A step past the capacity is skipped without
            // an error, as this statement stores nothing essential in it.
            int count = std::clamp(h_.ndim, 0, KTLDRF_MAX_COORDS);
            for (int i = 0; i < count; ++i) resetOptions(s->coord[i]);
        }
        return 0;
    }

    int stmtVeclen() {
        advance();
        int64_t n = 0;
        if (int r = equalsInteger(n)) return r;
        if (n > KTLDRF_MAX_VARS)
            return stop(
                KTLDRF_ERR_LIMIT,
                format("VECLEN %" PRId64 " is outside the valid range(%d)", n, KTLDRF_MAX_VARS));
        h_.veclen = n;
        if (KTLDRFstep* s = current()) {
            int64_t count = std::clamp<int64_t>(n, 0, KTLDRF_MAX_VARS);
            // Only skip, offset, stride and close go back to their defaults. A VARIABLE statement
            // placed before VECLEN thus keeps its file and file type but loses its options.
            for (int64_t i = 0; i < count; ++i) resetOptions(s->var[i]);
        }
        return 0;
    }

    static void resetOptions(KTLDRFdesc& d) {
        d.skip = 0;
        d.offset = 0;
        d.stride = 1;
        d.close = 1;
    }

    // Sets the type code and the element size in bytes together. An XDR type has the same code and
    // size as its plain counterpart and differs just in the portable flag.
    int stmtData() {
        advance();
        skipEquals();
        if (tok_.kind != KTLDRFtok::Keyword) return syntaxError();
        int32_t type = -1, size = 0;
        bool xdr = false;
        switch (tok_.kw) {
            case KTLDRFkw::Byte:
                type = 1;
                size = 1;
                break;
            case KTLDRFkw::Short:
                type = 2;
                size = 2;
                break;
            case KTLDRFkw::XdrShort:
                type = 2;
                size = 2;
                xdr = true;
                break;
            case KTLDRFkw::Int:
                type = 3;
                size = 4;
                break;
            case KTLDRFkw::XdrInt:
                type = 3;
                size = 4;
                xdr = true;
                break;
            case KTLDRFkw::Float:
                type = 4;
                size = 4;
                break;
            case KTLDRFkw::XdrFloat:
                type = 4;
                size = 4;
                xdr = true;
                break;
            case KTLDRFkw::Double:
                type = 5;
                size = 8;
                break;
            case KTLDRFkw::XdrDouble:
                type = 5;
                size = 8;
                xdr = true;
                break;
            default:
                return syntaxError();
        }
        h_.type = type;
        h_.size = size;
        // In the current language a plain type leaves the flag alone, so PORTABLE = 1 followed by
        // DATA = FLOAT stays portable.
        if (xdr) h_.portable = 1;
        // In the older language the last data type decides the byte order.
        if (older_) h_.portable = xdr ? 1 : 0;
        advance();
        return 0;
    }

    // The codes matter later: validate() wants a coordinate source per axis for 1 and 2 but none
    // for 0, the value a header without this statement keeps.
    int stmtField() {
        advance();
        skipEquals();
        if (isKw(KTLDRFkw::Uniform))
            h_.uniform = 0;
        else if (isKw(KTLDRFkw::Rectilinear))
            h_.uniform = 1;
        else if (isKw(KTLDRFkw::Irregular))
            h_.uniform = 2;
        else
            return syntaxError();
        advance();
        return 0;
    }

    // The whole list is read before NDIM is checked, so a malformed list is reported as a syntax
    // error first. The older language wants exactly NDIM entries; the current one wants at least
    // NDIM and ignores the rest.
    int stmtCrop(bool is_min) {
        advance();
        if (int r = equalsList()) return r;
        if (older_) {
            if (h_.ndim == 0)
                return stop(100005, is_min ? "cannot set CROP_MIN until NDIM is set!\n"
                                           : "cannot set CROP_MAX until NDIM is set!\n");
            if (list_count_ != h_.ndim)
                return stop(100006, is_min ? "there are not NDIM entries in the CROP_MIN list"
                                           : "there are not NDIM entries in the CROP_MAX list");
        }
        if (h_.ndim < 1)
            return stop(100005, is_min ? "cannot set CROP_MIN until NDIM is set!\n"
                                       : "cannot set CROP_MAX until NDIM is set!\n");
        if (list_count_ < h_.ndim)
            return stop(100006, is_min ? "there are not NDIM entries in the CROP_MIN list"
                                       : "there are not NDIM entries in the CROP_MAX list");
        int64_t* dst = is_min ? h_.c_min : h_.c_max;
        // Crop limits exist for three axes. With NDIM 4 the fourth value must still be given but
        // is not stored. Fractions are cut off, so 2.9 becomes 2.
        for (int a = 0; a < std::min(h_.ndim, 3); ++a) dst[a] = truncToInt64(list_[a]);
        return 0;
    }

    // The older language: "DOWNSIZE" axis "=" real, and "DOWNSIZE1" to "DOWNSIZE3" "=" real.
    int olderDownsize(int64_t k, bool numbered) {
        // An Integer token is refused: the factor has to be written as a real number.
        if (tok_.kind != KTLDRFtok::Real) return syntaxError();
        const float factor = tok_.fval;
        advance();
        if (h_.ndim == 0) return stop(100007, "cannot set DOWNSIZE until NDIM has been set");
        // The lower bound is tested only when the axis was written as a separate number. In the
        // numbered form the keyword itself supplies an axis from 1 to 3. An NDIM never given is
        // -1, so any axis from 1 up fails here.
        if ((!numbered && k < 1) || k > h_.ndim) return stop(10055, outOfRange(k, h_.ndim));
        // Crop and downsize cover the first three axes.
        if (k > 3) return stop(KTLDRF_ERR_LIMIT, outOfRange(k, 3));
        h_.factor[k - 1] = factor;
        return 0;
    }

    int stmtDownsize() {
        advance();
        if (older_) {
            if (tok_.kind != KTLDRFtok::Integer) return syntaxError();
            const int64_t k = tok_.ival;
            advance();
            skipEquals();
            return olderDownsize(k, false);
        }
        if (int r = equalsList()) return r;
        if (h_.ndim < 1) return stop(100007, "cannot set downsize until NDIM is set!\n");
        if (list_count_ < h_.ndim)
            return stop(100008, "there are not NDIM entries in the DOWNSIZE list");
        // Surplus factors are not fatal: the code is recorded and the first NDIM values are used.
        if (list_count_ > h_.ndim) note(100053);
        for (int a = 0; a < std::min(h_.ndim, 3); ++a) h_.factor[a] = list_[a];
        return 0;
    }

    int stmtDownsizeAxis(int axis) {
        advance();
        if (older_) {
            skipEquals();
            return olderDownsize(axis, true);
        }
        if (int r = equalsList()) return r;
        if (h_.ndim < 1) return stop(100007, "cannot set DOWNSIZE until NDIM has been set");
        if (axis > h_.ndim) {
            h_.errors.message =
                format("dimension specification %d is outside the valid range(%d)", axis, h_.ndim);
            note(10055);
        }
        // Only the first number of the list counts. A factor for an axis past NDIM is stored as
        // well, but KTLDRFnormalise_crop sets those axes back to 1, so with NDIM 2 a DOWNSIZE3 has
        // no effect in the end.
        h_.factor[axis - 1] = list_[0];
        return 0;
    }

    int stmtExtent(bool is_min) {
        advance();
        if (int r = equalsList()) return r;
        if (older_) {
            if (h_.nspace == 0)
                return stop(100011, is_min ? "cannot set MIN_EXTENT until NSPACE is set!\n"
                                           : "cannot set MAX_EXTENT until NSPACE is set!\n");
            if (list_count_ != h_.nspace)
                return stop(100012, is_min ? "there are not NSPACE entries in the MIN_EXTENT list"
                                           : "there are not NSPACE entries in the MAX_EXTENT list");
        }
        if (h_.nspace < 1)
            return stop(100011, is_min ? "cannot set MIN_EXTENT until NSPACE is set!\n"
                                       : "cannot set MAX_EXTENT until NSPACE is set!\n");
        if (list_count_ < h_.nspace)
            return stop(100012, is_min ? "there are not NSPACE entries in the MIN_EXTENT list"
                                       : "there are not NSPACE entries in the MAX_EXTENT list");
        if (list_count_ > h_.nspace) note(100056);
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        // nspace is at least 1 here and no larger than the count given, so each value copied comes
        // from this statement. The flag is set only after the copy, when the step is known to
        // exist.
        std::copy_n(list_, h_.nspace, is_min ? s->min_ext : s->max_ext);
        s->flags |= is_min ? KTLDRF_MIN_EXT : KTLDRF_MAX_EXT;
        return 0;
    }

    int stmtValues(bool is_min) {
        advance();
        if (int r = equalsList()) return r;
        if (older_) {
            if (h_.veclen == 0)
                return stop(100013, is_min ? "cannot set MIN_VAL until VECLEN is set!\n"
                                           : "cannot set MAX_VAL until VECLEN is set!\n");
            if (list_count_ != h_.veclen)
                return stop(100014, is_min ? "there are not VECLEN entries in the MIN_VAL list"
                                           : "there are not VECLEN entries in the MAX_VAL list");
        }
        // A header starts with VECLEN 1, so MIN_VAL without any VECLEN takes one value. This error
        // needs an explicit count below 1.
        if (h_.veclen < 1)
            return stop(100013, is_min ? "cannot set MIN_VAL until VECLEN is set!\n"
                                       : "cannot set MAX_VAL until VECLEN is set!\n");
        if (list_count_ < h_.veclen)
            return stop(100014, is_min ? "there are not VECLEN entries in the MIN_VAL list"
                                       : "there are not VECLEN entries in the MAX_VAL list");
        if (list_count_ > h_.veclen) note(100054);
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        std::copy_n(list_, h_.veclen, is_min ? s->min_val : s->max_val);
        s->flags |= is_min ? KTLDRF_MIN_VAL : KTLDRF_MAX_VAL;
        return 0;
    }

    // Has no branch for the older language, whose scanner delivers these names as plain words, so
    // the keyword does not arrive here.
    int stmtNull() {
        advance();
        if (int r = equalsList()) return r;
        if (h_.veclen < 1) return stop(100009, "cannot set NULL_VAL until VECLEN is set!\n");
        if (list_count_ < h_.veclen)
            return stop(100010, "there are not VECLEN entries in the NULL_VAL list");
        if (list_count_ > h_.veclen) note(100057);
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        std::copy_n(list_, h_.veclen, s->null_val);
        s->flags |= KTLDRF_NULL_VAL;
        return 0;
    }

    // One number stands for all components, so VECLEN need not be known yet. Further numbers in
    // the list are read and ignored.
    int stmtAll(KTLDRFkw kw) {
        advance();
        if (int r = equalsList()) return r;
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        if (kw == KTLDRFkw::AllMinVal) {
            s->all_min_val = list_[0];
            s->flags |= KTLDRF_ALL_MIN_VAL;
        } else if (kw == KTLDRFkw::AllMaxVal) {
            s->all_max_val = list_[0];
            s->flags |= KTLDRF_ALL_MAX_VAL;
        } else {
            s->all_null_val = list_[0];
            s->flags |= KTLDRF_ALL_NULL_VAL;
        }
        return 0;
    }

    // Names are appended: a second LABEL statement continues the list of the first instead of
    // replacing it. Quoted strings and bare words both arrive as String tokens and are taken
    // alike.
    int stmtNames(bool is_label) {
        advance();
        skipEquals();
        if (tok_.kind != KTLDRFtok::String) return syntaxError();
        if (older_) return olderNames(is_label);
        std::vector<std::string>& names = is_label ? h_.labels : h_.units;
        while (tok_.kind == KTLDRFtok::String) {
            // One list for the whole file; names past the capacity are dropped.
            if (names.size() < static_cast<size_t>(KTLDRF_MAX_VARS)) names.push_back(tok_.str);
            advance();
        }
        if (h_.veclen == 0)
            return stop(is_label ? 100013 : 100015,
                        is_label ? "cannot set LABELS until VECLEN is set!\n"
                                 : "cannot set UNITS until VECLEN is set!\n");
        // The names belong to the whole file, so a current step past the capacity costs only the
        // flag and is no error, unlike in olderNames.
        if (KTLDRFstep* s = current()) s->flags |= is_label ? KTLDRF_LABELS : KTLDRF_UNITS;
        return 0;
    }

    // Labels and units of the current step.
    int olderNames(bool is_label) {
        // The step is needed before any name is read, because the lists live in it and not in the
        // header.
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        std::vector<std::string>& names = is_label ? s->labels : s->units;
        while (tok_.kind == KTLDRFtok::String) {
            if (names.size() < static_cast<size_t>(KTLDRF_MAX_VARS)) names.push_back(tok_.str);
            advance();
        }
        if (h_.veclen == 0)
            return stop(is_label ? 100013 : 100015,
                        is_label ? "cannot set LABELS until VECLEN is set!\n"
                                 : "cannot set UNITS until VECLEN is set!\n");
        s->flags |= is_label ? KTLDRF_LABELS : KTLDRF_UNITS;
        return 0;
    }

    // [FILE ["="] string] DATA ["="] file type {option ["="] integer}
    int source(bool& has_file, std::string& file, int32_t& filetype, Options& opt) {
        // The outputs are cleared first because FILE may be missing. opt is changed only for the
        // options that appear, so it must arrive holding the defaults.
        has_file = false;
        file.clear();
        if (isKw(KTLDRFkw::File)) {
            advance();
            skipEquals();
            if (tok_.kind != KTLDRFtok::String) return syntaxError();
            has_file = true;
            file = tok_.str;
            advance();
        }
        if (!isKw(KTLDRFkw::Data)) return syntaxError();
        advance();
        skipEquals();
        if (isKw(KTLDRFkw::Ascii))
            filetype = KTLDRF_ASCII;
        else if (isKw(KTLDRFkw::Unformatted))
            filetype = KTLDRF_UNFORMATTED;
        else if (isKw(KTLDRFkw::Binary))
            filetype = KTLDRF_BINARY;
        else
            return syntaxError();
        advance();
        // Options may come in any order or not at all, and a repeated one takes its last value.
        // The first token that is not one of these four ends the statement and stays current for
        // run().
        while (tok_.kind == KTLDRFtok::Keyword &&
               (tok_.kw == KTLDRFkw::Skip || tok_.kw == KTLDRFkw::Offset ||
                tok_.kw == KTLDRFkw::Stride || tok_.kw == KTLDRFkw::Close)) {
            KTLDRFkw which = tok_.kw;
            advance();
            int64_t v = 0;
            if (int r = equalsInteger(v)) return r;
            if (which == KTLDRFkw::Skip)
                opt.skip = v;
            else if (which == KTLDRFkw::Offset)
                opt.offset = v;
            else if (which == KTLDRFkw::Stride)
                opt.stride = v;
            else
                opt.close = clampInt32(v);
        }
        return 0;
    }

    // A negative count has no position in a file to stand for; read as 0 it would quietly take
    // other values than the header names. (A STRIDE of 0 reads as 1, as it always has.)
    int checkOptions(const Options& opt, const std::string& what) {
        // Checked in this order, and the first negative value is the one reported, for example
        // "SKIP of COORD 2 is -4, outside the valid range(0 or more)". CLOSE is not a position or
        // count and is not checked.
        const struct {
            const char* name;
            int64_t value;
        } items[] = {{"SKIP", opt.skip}, {"OFFSET", opt.offset}, {"STRIDE", opt.stride}};
        for (const auto& item : items)
            if (item.value < 0)
                return stop(KTLDRF_ERR_LIMIT,
                            format("%s of %s is %" PRId64 ", outside the valid range(0 or more)",
                                   item.name, what.c_str(), item.value));
        return 0;
    }

    int stmtSource(bool is_coord) {
        advance();
        if (tok_.kind != KTLDRFtok::Integer) return syntaxError();
        int64_t n = tok_.ival;
        advance();
        bool has_file = false;
        std::string file;
        int32_t filetype = -1;
        Options opt;
        if (int r = source(has_file, file, filetype, opt)) return r;
        const int limit = is_coord ? KTLDRF_MAX_COORDS : KTLDRF_MAX_VARS;
        // Tested after the operands are read, so a syntax error in them is reported first. The
        // limit is the array capacity and not NSPACE or VECLEN: VARIABLE 5 under VECLEN 3 is
        // accepted.
        if (n < 1 || n > limit)
            return stop(KTLDRF_ERR_LIMIT, format("%s %" PRId64 " is outside the valid range(%d)",
                                                 is_coord ? "COORD" : "VARIABLE", n, limit));
        if (int r = checkOptions(opt, format("%s %" PRId64, is_coord ? "COORD" : "VARIABLE", n)))
            return r;
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        (is_coord ? s->no_coord : s->no_variable) = 0;
        // Numbers count from 1 and the arrays from 0; the range test above keeps n - 1 inside. The
        // fields below are all overwritten, so a second statement for the same item does not
        // inherit a file or option from the first.
        KTLDRFdesc& d = is_coord ? s->coord[n - 1] : s->var[n - 1];
        d.has_file = has_file;
        d.file = std::move(file);
        d.filetype = filetype;
        d.skip = opt.skip;
        d.offset = opt.offset;
        d.stride = opt.stride;
        d.close = opt.close;
        return 0;
    }

    int stmtTime() {
        advance();
        if (isKw(KTLDRFkw::Value)) {
            advance();
            skipEquals();
            if (tok_.kind == KTLDRFtok::String) {
                // The text is copied before advance() replaces the token. This form leaves
                // time.value untouched, while a number sets both the value and the text.
                std::string text = tok_.str.substr(0, KTLDRF_MAX_TIME_TEXT);
                advance();
                KTLDRFstep* s = current();
                if (!s) return beyondCapacity();
                s->no_time = 0;
                s->time.from_file = 0;
                s->time.text = std::move(text);
                return 0;
            }
            if (!isNumber()) return syntaxError();
            float value =
                tok_.kind == KTLDRFtok::Integer ? static_cast<float>(tok_.ival) : tok_.fval;
            // One number in the older language: a second one starts no statement.
            if (older_)
                advance();
            else
                while (isNumber()) advance();
            KTLDRFstep* s = current();
            if (!s) return beyondCapacity();
            s->no_time = 0;
            s->time.from_file = 0;
            s->time.value = value;
            // Gives a numeric time a text form as well, with two decimals: 3.5 becomes "3.50".
            s->time.text =
                format("%4.2f", static_cast<double>(value)).substr(0, KTLDRF_MAX_TIME_TEXT);
            return 0;
        }
        bool has_file = false;
        std::string file;
        int32_t filetype = -1;
        Options opt;
        if (int r = source(has_file, file, filetype, opt)) return r;
        // Runs before the step is touched, so a refused option leaves the step's time description
        // as it was.
        if (int r = checkOptions(opt, "TIME")) return r;
        KTLDRFstep* s = current();
        if (!s) return beyondCapacity();
        s->no_time = 0;
        KTLDRFtime_desc& t = s->time;
        t.has_file = has_file;
        t.file = std::move(file);
        t.filetype = filetype;
        t.from_file = 1;
        t.skip = opt.skip;
        t.offset = opt.offset;
        t.stride = opt.stride;
        t.close = opt.close;
        return 0;
    }

    int stmtDo() {
        advance();
        // One loop is allowed for each NDIM, since NDIM clears do_seen_.
        if (do_seen_) return stop(100002, "cannot set multiple DO-ENDDO loops !\n");
        do_seen_ = true;
        // The index, counted from 0, of the step that was current at DO. ENDDO measures the length
        // of the loop body from it.
        do_step_ = h_.stepno - 1;
        flagCurrentAndFirst(KTLDRF_DO_SEEN);
        return 0;
    }

    // Repeats the steps between DO and ENDDO until NSTEP steps are filled. NSTEP and the EOT of
    // each body step must come before ENDDO, because the count and the body length are taken here.
    int stmtEnddo() {
        advance();
        if (!do_seen_) return stop(100003, "cannot find  DO  before ENDDO !\n");
        if (enddo_seen_) return stop(100002, "cannot set multiple DO-ENDDO loops !\n");
        enddo_seen_ = true;
        flagCurrentAndFirst(KTLDRF_ENDDO_SEEN);

        int64_t n = h_.nstep;
        // nstep starts at 1, so this needs an explicit NSTEP of 0 or less. It is read as a single
        // step and nothing is copied.
        if (n < 1) {
            h_.nstep = 1;
            return 0;
        }
        const int64_t s0 = do_step_;
        const int64_t last = static_cast<int64_t>(h_.stepno) - 1;  // the step holding ENDDO
        const int64_t body = last - s0;
        if (n == 1 && last == 0) return 0;  // a loop inside the only step: nothing to repeat
        // Without an EOT between DO and ENDDO both lie in the same step, so the body has no length
        // and the division below would be by zero.
        if (body <= 0) return stop(100049, "Can not find EOT.");
        // A first step number below 1 puts DO before step 0: the body is not in the record.
        if (s0 < 0)
            return stop(KTLDRF_ERR_LIMIT, format("time step %d is beyond the step capacity(%d)",
                                                 do_step_, static_cast<int>(h_.steps.size())));
        // Has to come before the copies, which write up to index n - 1 without a check of their
        // own.
        if (n > static_cast<int64_t>(h_.steps.size()))
            return stop(KTLDRF_ERR_LIMIT,
                        format("NSTEP %" PRId64 " is beyond the step capacity(%d)", n,
                               static_cast<int>(h_.steps.size())));
        // w is the number of whole passes that fit, the one in the header included, and m the
        // steps left over. With NSTEP 5 and a body of steps 0 and 1, w is 2 and m is 1: the loops
        // copy 0 to 2 and 1 to 3, then 0 to 4.
        const int64_t w = (n - s0) / body;
        const int64_t m = last == n ? 0 : n - body * w - s0;
        // Every target index stays below n (c*w <= n - s0), so the capacity check covers them.
        for (int64_t r = 1; r < w; ++r)
            for (int64_t j = 0; j < body; ++j) copyStep(s0 + j, s0 + body * r + j);
        for (int64_t i = 0; i < m; ++i) copyStep(s0 + i, s0 + body * w + i);
        h_.nstep = static_cast<int32_t>(n);
        // Makes the last filled step current, index n - 1, so statements after ENDDO change that
        // step. stepno then equals nstep, and the adjustment at the end of the read leaves the
        // count alone.
        h_.stepno = static_cast<int32_t>(n);
        return 0;
    }

    // A copy carries the loop marks of its source, so NDIM has to find it again.
    void copyStep(int64_t from, int64_t to) {
        // Replaces everything the target step held. A copy of step 0 carries both loop marks,
        // because step 0 collects them for the whole header.
        h_.steps[static_cast<size_t>(to)] = h_.steps[static_cast<size_t>(from)];
        loop_marked_.push_back(static_cast<size_t>(to));
    }

    // Only these bits are cleared by NDIM; the other flags of a step, such as the one for MIN_VAL,
    // survive it.
    static constexpr uint32_t kLoopMarks = KTLDRF_DO_SEEN | KTLDRF_ENDDO_SEEN;

    // Both are references to objects of the caller, which must outlive the parser. Results go
    // straight into the header while parsing, so after an error it holds whatever the earlier
    // statements set.
    KTLDRFheader& h_;
    KTLDRFlexer& lex_;
    bool older_;
    KTLDRFtoken tok_;
    int line_ = 2;  // the first line has been read by the caller
    float list_[KTLDRF_MAX_LIST] = {};
    int64_t list_count_ = 0;
    // Kept apart from the flag bits in the steps: these two decide whether DO and ENDDO are
    // allowed now, while the bits are left for validate().
    bool do_seen_ = false, enddo_seen_ = false;
    int do_step_ = 0;
    // Steps besides step 0 that may carry a DO or ENDDO mark since the last NDIM: NDIM clears
    // just these rather than walking every step each time.
    std::vector<size_t> loop_marked_;
};

// fp must stand at the start of the file. The line is consumed, so the scanner begins on the
// second one, and an empty file counts as no match. Any text may follow the five characters
// compared.
bool beginsWithMagic(FILE* fp) {
    char line[256];
    if (!std::fgets(line, sizeof line, fp)) return false;
    return std::strncmp(line, "# ZIV", 5) == 0;
}

// Positions fp right after the first pair of consecutive form feeds, or at the end of the file.
bool seekDataSection(FILE* fp) {
    // Starts again from the beginning, so the result does not depend on how far the scanner has
    // read. The stream must be seekable; on a pipe this fails.
    if (fseeko(fp, 0, SEEK_SET) != 0) return false;
    char buf[8192];
    // Lives outside the read loop so that a pair split between two buffers, one form feed at the
    // end of the first and one at the start of the next, is still found.
    bool prev_ff = false;
    off_t pos = 0;
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, fp);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
            bool ff = buf[i] == '\f';
            // pos is the file offset of the buffer and i the second form feed, so the target is
            // the byte after the pair: form feeds at 100 and 101 lead to 102.
            if (ff && prev_ff) return fseeko(fp, pos + static_cast<off_t>(i) + 1, SEEK_SET) == 0;
            prev_ff = ff;
        }
        pos += static_cast<off_t>(n);
    }
    // fread returns 0 at the end of the file and on a read error alike; only the first means that
    // there is no pair.
    if (std::ferror(fp)) return false;
    return fseeko(fp, 0, SEEK_END) == 0;
}

// Adds codes but does not fail the read: KTLDRFread_field_header still returns 1 after it. Callers
// have to look at the error list to learn whether the header is usable.
void validate(KTLDRFheader& h) {
    KTLDRFerrors& e = h.errors;
    if (h.ndim < 1 || h.ndim > 3) e.add(100021);
    if (h.nspace < 1 || h.nspace > 3) e.add(100023);
    if (h.veclen < -1) e.add(100022);
    if (h.uniform < 0 || h.uniform > 2) e.add(100035);
    // A header without a DATA statement still has type -1 and is caught here.
    if (h.type < 1 || h.type > 6) e.add(100024);
    const KTLDRFstep& s0 = h.steps[0];
    if (!h.file_open) {
        if (h.uniform == 1 || h.uniform == 2) {
            static const int32_t kNoFile[3] = {100044, 100046, 100048};
            static const int32_t kNoType[3] = {100043, 100045, 100047};
            for (int i = 0; i < std::min(h.nspace, 3); ++i) {
                if (!s0.coord[i].has_file)
                    e.add(kNoFile[i]);
                else if (s0.coord[i].filetype < 0)
                    e.add(kNoType[i]);
            }
        }
        // VECLEN is 1 unless the header says otherwise, so a header without an end mark needs a
        // source for at least the first variable, except when it gives a VECLEN below 1.
        const int64_t nvar = std::clamp<int64_t>(h.veclen, 0, KTLDRF_MAX_VARS);
        for (int64_t c = 0; c < nvar; ++c) {
            if (!s0.var[c].has_file || s0.var[c].filetype < 0) {
                e.add(s0.var[c].has_file ? 100041 : 100042);
                // Stores the index, counted from 0, of the first variable with a gap and stops
                // there, so at most one such variable is reported.
                e.comp = c;
                break;
            }
        }
    }
    // Step 0 holds the marks of all steps, so a DO in a later step is seen here too.
    const bool has_do = s0.flags & KTLDRF_DO_SEEN;
    const bool has_enddo = s0.flags & KTLDRF_ENDDO_SEEN;
    const bool has_nstep = s0.flags & KTLDRF_NSTEP_SEEN;
    if (has_do && !has_enddo) e.add(100004);
    if (has_enddo && !has_do) e.add(100003);
    if ((has_do || has_enddo) && !has_nstep) e.add(100050);
    // A count below 1 never matches the step sections, whatever the read makes of it.
    if (has_nstep && !has_do && (h.nstep != h.stepno - 1 || h.nstep_given < 1)) e.add(100051);
}

// Every failed header read is reported here, once; callers add their own code to the list
// and say nothing more.
int reportFailure(const KTLDRFheader& h, const char* name) {
    // The message has to be set before this call. It is passed as an argument and not as the
    // format, so a percent sign quoted from the header prints as it is.
    ERRverror("Read Field", ERR_ERROR, "Problem reading file %s: %s", name,
              h.errors.message.c_str());
    return 0;
}

}  // namespace

// Turns whatever crop and downsize settings stand in the header record into usable ones:
// afterwards each axis has limits inside its range, a factor of at least 1 and a node count. It
// must run after the choice between the caller's and the header's settings.
void KTLDRFnormalise_crop(KTLDRFheader& h) {
    const int axes = std::clamp(h.ndim, 0, 3);
    for (int a = 0; a < axes; ++a) {
        // dims is empty if NDIM was never given and may be shorter than ndim if a caller filled
        // the record; a missing entry counts as 0.
        const int64_t d = static_cast<size_t>(a) < h.dims.size() ? h.dims[a] : 0;
        h.given_dims[a] = d;
        if (!(h.factor[a] > 1.0f)) h.factor[a] = 1.0f;  // also catches NaN
        if (d < 2) {
            // One node (or none): nothing to crop. Keep every index inside the axis; a count
            // below one is left for the reader to refuse.
            h.c_min[a] = 0;
            h.c_max[a] = 0;
            h.out_dims[a] = d;
            h.samp_step[a] = 1.0f;
            continue;
        }
        int64_t& lo = h.c_min[a];
        int64_t& hi = h.c_max[a];
        if (lo < 1) lo = 0;
        // Leaves at least one node above the minimum. With 10 nodes a minimum of 12 becomes 8, and
        // a maximum of 20 becomes 9 below, so two nodes remain.
        if (lo >= d - 1) lo = d - 2;
        if (hi < 1 || hi >= d - 1) hi = d - 1;
        // Crossed limits drop the crop and keep the whole axis: with 10 nodes, minimum 7 and
        // maximum 3 become 0 and 9.
        if (lo >= hi) {
            lo = 0;
            hi = d - 1;
        }
        // Every step-th node from the minimum, as far as the maximum goes, the factor rounded
        // to a whole step: the kept nodes stay evenly spaced, as a uniform grid's points say
        // they are (a step stretched to end on the maximum would pick some nodes a step
        // further apart than others). At least the two ends are kept.
        const int64_t width = hi - lo;  // >= 1, no overflow: 0 <= lo < hi <= d - 1
        // Rounds halves up, so 2.5 becomes 3. The factor is at least 1 by now, so the step cannot
        // be 0 in the division below.
        const double whole = std::floor(static_cast<double>(h.factor[a]) + 0.5);
        // The comparison is made in double before the cast, so a huge or infinite factor is not
        // converted. Limiting the step to the width still yields two nodes.
        const int64_t step =
            whole >= static_cast<double>(width) ? width : static_cast<int64_t>(whole);
        // With limits 2 and 11 the width is 9. Factor 3 gives 9 / 3 + 1 = 4 nodes: 2, 5, 8 and 11.
        // Factor 4 gives 9 / 4 + 1 = 3 nodes: 2, 6 and 10, and the maximum is not reached.
        h.out_dims[a] = width / step + 1;
        h.samp_step[a] = static_cast<float>(step);
    }
    // Axes the field does not have count as one node, so a product over all three axes stays
    // right.
    for (int a = axes; a < 3; ++a) {
        h.c_min[a] = 0;
        h.c_max[a] = 0;
        h.factor[a] = 1.0f;
        h.given_dims[a] = 1;
        h.out_dims[a] = 1;
        h.samp_step[a] = 1.0f;
    }
}

// Returns 1 for a header that was read and 0 after reporting a failure. The caller sets dialect,
// maxtime and crop_state beforehand, along with the crop values if crop_state is 1. first_step is
// the number of the first step, counted from 1.
int KTLDRFread_field_header(KTLDRFheader& h, FILE*& fp, const char* path, int first_step) {
    const char* name = path ? path : "";
    if (!fp) {
        h.errors.message = "no input stream";
        return reportFailure(h, name);
    }
    if (!beginsWithMagic(fp)) {
        // A capacity of 0 shows the caller that no steps were set up.
        h.maxtime = 0;
        h.errors.message = "File is not an ZIV field file? (\"# ZIV\" in first line)";
        h.errors.add(100020);
        return reportFailure(h, name);
    }

    // Reset the record; the flags and the crop settings are the caller's.
    h.ndim = -1;
    // -1 means not given, which the parser's checks tell apart from an explicit 0.
    h.nspace = -1;
    h.veclen = 1;
    h.uniform = 0;
    h.type = -1;
    h.size = 0;
    h.nstep = 1;
    h.nstep_given = 1;
    h.nstep_text.clear();
    h.stepno = first_step;
    h.time_value = 0;
    h.file_open = 0;
    h.dims.clear();
    h.labels.clear();
    h.units.clear();
    h.errors.message.clear();
    // Emptied before the resize further down so that every step is built anew; a plain resize
    // would keep steps from an earlier read.
    h.steps.clear();
    // At least one step must exist: the parser, validate() and the loop marks use steps[0] without
    // a check.
    if (h.maxtime < 1) h.maxtime = 1;
    if (h.maxtime > KTLDRF_MAX_STEPS) {
        h.errors.message = format("%d time steps are more than the reader can hold(%d)", h.maxtime,
                                  KTLDRF_MAX_STEPS);
        h.errors.add(KTLDRF_ERR_LIMIT);
        h.errors.line = 2;
        return reportFailure(h, name);
    }
    try {
        h.steps.resize(static_cast<size_t>(h.maxtime));
    } catch (const std::bad_alloc&) {
        h.errors.message = format("cannot allocate %d time steps", h.maxtime);
        h.errors.add(KTLDRF_ERR_LIMIT);
        h.errors.line = 2;
        return reportFailure(h, name);
    }

    // Saved because crop_state is overwritten after the parse. A value of 1 means the caller's
    // crop settings win over the header's.
    const int32_t entry_state = h.crop_state;
    int64_t kept_min[3], kept_max[3];
    float kept_factor[3];
    std::copy_n(h.c_min, 3, kept_min);
    std::copy_n(h.c_max, 3, kept_max);
    std::copy_n(h.factor, 3, kept_factor);
    // The marks for unset values replace the caller's settings during the parse, so that
    // afterwards it can be seen whether the header itself gave any. The copies above bring the
    // caller's values back.
    std::fill_n(h.c_min, 3, KTLDRF_CROP_UNSET);
    std::fill_n(h.c_max, 3, KTLDRF_CROP_UNSET);
    std::fill_n(h.factor, 3, KTLDRF_FACTOR_UNSET);

    int result;
    std::string fault;
    try {
        KTLDRFlexer lex(fp, h.dialect);
        Parser parser(h, lex);
        result = parser.run();
        if (result == kAborted) {
            // The text is copied because the lexer that holds it is destroyed at the end of this
            // block.
            fault = lex.fault();
            h.errors.line = parser.line();
        }
    } catch (const std::bad_alloc&) {
        result = kAborted;
        fault = "out of dynamic memory in the scanner";
    }
    // The parser has already filled in the message, code and line. An aborted scan below adds a
    // message but no code.
    if (result == kStopped) return reportFailure(h, name);
    if (result == kAborted) {
        // A scanner fault ends the read, never the process.
        h.errors.message = fault;
        return reportFailure(h, name);
    }

    // The older language goes on from where its end-of-header mark ended, which the scanner
    // read up to and no further; the current one from the file's first pair of form feeds.
    const bool older = h.dialect == KTLDRFdialect::Older;
    if (!older && !seekDataSection(fp)) {
        h.errors.message = "input in scanner failed";
        return reportFailure(h, name);
    }
    // Takes the count from the EOT marks if NSTEP is missing or too small: starting at step 1,
    // three EOTs leave stepno at 4, and an nstep of 1 becomes 3. A header without EOT keeps its
    // single step.
    if (h.nstep < h.stepno) h.nstep = h.stepno - 1;

    bool any = false;
    for (int a = 0; a < std::clamp(h.ndim, 0, 3); ++a)
        any = any || h.factor[a] != KTLDRF_FACTOR_UNSET || h.c_min[a] != KTLDRF_CROP_UNSET ||
              h.c_max[a] != KTLDRF_CROP_UNSET;
    // 2 records that the header set a crop or downsize value on one of its first three axes, 0
    // that it set none. Settings for axes past NDIM do not count.
    h.crop_state = any ? 2 : 0;
    // Comes after the search for header settings, which would otherwise find the caller's values,
    // and before the normalising, which must work on the settings that win.
    if (entry_state == 1) {
        std::copy_n(kept_min, 3, h.c_min);
        std::copy_n(kept_max, 3, h.c_max);
        std::copy_n(kept_factor, 3, h.factor);
        h.crop_state = 1;
    }
    KTLDRFnormalise_crop(h);
    if (!older) validate(h);
    return 1;
}
