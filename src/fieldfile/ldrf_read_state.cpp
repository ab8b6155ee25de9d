// What a field reader keeps between updates: its state on the reader object, the step-capacity
// prescan, and the error block it publishes.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/fieldfile/ldrf_read_internal.h"

namespace {

// A count above the reader's step limit is passed on as one more than the limit, which the
// header read refuses: a header declaring billions of steps never becomes an allocation.
constexpr int64_t kMaxSteps = KTLDRF_MAX_STEPS + 1;

std::string slashes(const std::string& text) {
    if (text.empty()) return " ";
    std::string out = text;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace

void KTLDRFfail(KTLDRFerrors& errors, const char* path, int code, const char* detail) {
    if (code != 0) errors.add(code);
    ERRverror(ldrf::kRoutine, ERR_ERROR, "Problem reading file %s: %s", path ? path : "",
              detail ? detail : "");
}

KTLDRFstate* KTLDRFstate_of(OMobj_id reader) {
    return kt::om::ObjectState<KTLDRFstate>(reader, "local_ptr").get_or_make();
}

int KTLDRFcount_steps(FILE* fp, KTLDRFheader& hdr) {
    // The prescan only sizes the per-step arrays; it reads the statements the way the header
    // scanner does (any case, anywhere on a line, comments left out) so that it never counts
    // fewer steps than the scanner will find. It goes through the header a character at a
    // time and keeps no more than one short word: a header without line ends, however long,
    // costs no memory.
    int64_t eots = 0, declared = 0;
    bool loop = false;
    std::rewind(fp);
    enum class State { FirstLine, Text, Comment, Count };
    State state = State::FirstLine;
    std::string word;  // the word being read, upper case, cut after kWordKept characters
    std::string number;
    constexpr size_t kWordKept = 8;
    auto end_word = [&] {
        if (word == "EOT") {
            eots = std::min(eots + 1, kMaxSteps);
        } else if (word == "DO") {
            loop = true;
        } else if (word == "NSTEP") {
            state = State::Count;
            number.clear();
        }
        word.clear();
    };
    auto end_count = [&] {
        long long v = std::strtoll(number.c_str(), nullptr, 10);
        declared = std::max<int64_t>(declared, std::min<long long>(v, kMaxSteps));
        state = State::Text;
    };
    int prev = 0;
    for (int ch; (ch = std::getc(fp)) != EOF; prev = ch) {
        // The header ends at the first pair of form feeds, often on the line of its last
        // statement: the data behind it is never looked at.
        if (ch == '\f' && prev == '\f') break;
        if (state == State::FirstLine) {  // "# ZIV ..." is no statement
            if (ch == '\n') state = State::Text;
            continue;
        }
        if (state == State::Comment) {
            if (ch == '\n') state = State::Text;
            continue;
        }
        if (state == State::Count) {
            // The value after NSTEP: blanks, ':' and '=' before it, an optional sign, digits.
            const bool lead = number.empty() && ch != 0 && std::strchr(" \t:=", ch);
            const bool sign = number.empty() && (ch == '+' || ch == '-');
            const bool digit = std::isdigit(ch) && number.size() < 20;
            if (lead) continue;
            if (sign || digit) {
                number += static_cast<char>(ch);
                continue;
            }
            end_count();
        }
        if (std::isalnum(ch) || ch == '_') {
            // A word longer than kept is longer than any keyword counted here.
            if (word.size() <= kWordKept) word += static_cast<char>(std::toupper(ch));
            continue;
        }
        end_word();
        if (ch == '#') state = State::Comment;
    }
    if (state == State::Count) end_count();
    end_word();
    if (state == State::Count) end_count();  // "NSTEP" as the last word of the file
    // Statements after the last "EOT" describe one step more. Only a loop makes steps of its
    // own (NSTEP of them); without one a large NSTEP gives no room that no step would use.
    int64_t cap = std::clamp<int64_t>(loop ? std::max(declared, eots + 1) : eots + 1, 1, kMaxSteps);
    hdr.maxtime = static_cast<int32_t>(cap);
    std::rewind(fp);
    return hdr.maxtime;
}

int KTLDRFfree_saved_state(OMobj_id reader) {
    kt::om::ObjectState<KTLDRFstate>(reader, "local_ptr").reset();
    return 1;
}

int KTLDRFreport_errors(OMobj_id reader, const KTLDRFerrors& he) {
    const kt::om::Params p(reader);
    if (he.codes.empty()) {
        p.set("KTERR_NULL", 100000);
        p.set("error_numbers_size", 0);
        p.set("header_error_str", " ");
        p.set("file_error_str", " ");
        return 1;
    }
    auto n = static_cast<int64_t>(he.codes.size());
    if (!p.set_array("error_numbers", he.codes.data(), n))
        ERRverror(ldrf::kRoutine, ERR_ERROR, "cannot publish the error codes");
    p.set("error_numbers_size", static_cast<int>(n));
    p.set("header_error_line", he.line);
    p.set("data_read_done", he.requested);
    p.set("data_read_total", he.obtained);
    p.set("data_read_comp", he.comp + 1);
    p.set("data_read_item", he.item + 1);
    p.set("header_error_str", slashes(he.token));
    p.set("file_error_str", slashes(he.file_error));
    // The definitions react to the trigger once, with every other value in place.
    OMpush_ctx(reader, 2, 0, 0);
    p.set("error_trigger", 100000);
    OMpop_ctx(reader);
    return 1;
}
