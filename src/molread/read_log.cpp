/*
 * Takes the atoms of a Gaussian log from its last "Standard orientation:" table and finds their
 * bonds by distance. KTlog_parse goes over the stream twice: first for the table's place, layout
 * and atom count, then, after seeking back, to pass its lines one by one through read_atom. Lines
 * keeps the line number on both passes for the messages. KTread_log hands the parser to
 * KTmol_build, and a failed parse leaves an empty result.
 */
#include "src/molread/read_log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/molread/mol_read_util.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kLog = "KTread_log";
constexpr size_t kLogPiece = 79;
// No element has an atomic number above this; -1 marks an atom of no element.
constexpr int64_t kLastElement = 118;

bool holds(const std::string& line, const char* text) {
    return line.find(text) != std::string::npos;
}

// Empties the result along with returning the code, so that no caller sees part of the atoms or
// bonds.
int failed(KTmol_parse_result& out, int code) {
    out = KTmol_parse_result{};
    return code;
}

// Lines read in pieces, each piece with the number of the line it belongs to.
struct Lines {
    FILE* fp;
    int64_t line = 0;
    // True while the last piece stopped at the size limit: the next one then belongs to the same
    // line and is not counted as a new one.
    bool continued = false;

    bool piece(std::string& text) {
        bool cut = false;
        if (!KTmol_read_piece(fp, kLogPiece, text, &cut)) return false;
        if (!continued) ++line;
        continued = cut;
        return true;
    }
    // The whole of the next line.
    bool whole(std::string& text) {
        // A line of 79 characters or more comes in several pieces, joined here until one ends at
        // the line end or the file ends.
        std::string more;
        if (!piece(text)) return false;
        while (continued && piece(more)) text += more;
        return true;
    }
};

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos;) {
        const size_t end = line.find_first_of(" \t", at);
        // A last word with no blank after it passes npos as the length, which substr takes as
        // everything up to the end.
        words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    return words;
}

bool whole_number(const std::string& word, int64_t& value) {
    char* stop = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &stop, 10);
    if (stop == word.c_str() || *stop || errno == ERANGE) return false;
    value = v;
    return true;
}

bool finite_number(const std::string& word, float& value) {
    char* stop = nullptr;
    const float v = std::strtof(word.c_str(), &stop);
    if (stop == word.c_str() || *stop || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// One atom line of the table: center number, atomic number, the atomic type when the table has
// that column, x, y, z. Empty, or why the line cannot be taken.
std::string read_atom(const std::string& line, bool typed, KTmol_atom& a) {
    const std::vector<std::string> w = words_of(line);
    const size_t want = typed ? 6 : 5;
    // The exact count makes the indices below valid: the last one used, c + 2, is 5 with the type
    // column and 4 without it.
    if (w.size() != want)
        return "it holds " + std::to_string(w.size()) + " values, not " + std::to_string(want);
    int64_t center = 0, number = 0, type = 0;
    if (!whole_number(w[0], center)) return "the center number \"" + w[0] + "\" is no number";
    if (!whole_number(w[1], number)) return "the atomic number \"" + w[1] + "\" is no number";
    if (typed && !whole_number(w[2], type)) return "the atomic type \"" + w[2] + "\" is no number";
    const size_t c = typed ? 3 : 2;
    const char* axes[] = {"x", "y", "z"};
    float* xyz[] = {&a.x, &a.y, &a.z};
    for (int k = 0; k < 3; ++k)
        if (!finite_number(w[c + k], *xyz[k]))
            return std::string("the ") + axes[k] + " coordinate \"" + w[c + k] +
                   "\" is no finite number";
    // The ranges are checked while the numbers are still 64 bits wide, before the casts to int32_t
    // could change them.
    if (center < 1 || center > INT32_MAX)
        return "the center number " + w[0] + " is no atom's";
    if (number < -1 || number > kLastElement)
        return "the atomic number " + w[1] + " is no element's";
    a.serial = static_cast<int32_t>(center);
    a.element = static_cast<int32_t>(number);
    return {};
}

}  // namespace

int KTlog_parse(FILE* fp, const char* file, KTmol_parse_result& out) try {
    out = KTmol_parse_result{};
    out.length_scale = KTlog_bohr;
    OMstatus_check(10, "", nullptr);

    // The last table wins: its heading gives the position and layout at once, its count only
    // once its closing line is there.
    long start = -1;
    int64_t start_line = 0;
    bool typed = false;
    int64_t count = 0;
    std::string line;
    Lines in{fp};
    while (in.piece(line)) {
        if (!holds(line, "Standard orientation:")) continue;
        std::string heading;
        // Of the three lines after the title, the last names the columns and is kept as `heading`.
        // One more line is dropped after it, so `start` is the position of the first atom line.
        for (int i = 0; i < 3 && in.whole(line); ++i) heading = line;
        typed = holds(heading, "Type");
        in.whole(line);
        start = std::ftell(fp);
        start_line = in.line + 1;
        int64_t n = 0;
        bool closed = false;
        while (in.whole(line)) {
            if (holds(line, "---------------")) {
                closed = true;
                break;
            }
            ++n;
        }
        // A table cut off by the end of the file leaves the count of the table before it. If that
        // had 12 atoms and the last table stops after 5 lines, the second pass fails with "after 5
        // of its 12 atoms". If no table was closed, the count stays 0 and the file is refused just
        // below.
        if (closed) count = n;
    }
    OMstatus_check(20, "", nullptr);
    if (start < 0 || count == 0) {
        ERRverror(kLog, ERR_ERROR, "\"%s\" holds no \"Standard orientation:\" table of atoms",
                  file);
        return failed(out, -2);
    }
    // Taken line by line: a table of many lines holding no atoms is refused at its first line,
    // before memory is taken for all of them.
    out.atoms.reserve(static_cast<size_t>(std::min<int64_t>(count, 65536)));
    OMstatus_check(25, "", nullptr);

    // The seek also clears the end-of-file state left by the first pass. The line counter then
    // restarts one below the first atom line, because piece() adds one as it reads a new line.
    if (std::fseek(fp, start, SEEK_SET) != 0) {
        ERRverror(kLog, ERR_ERROR, "\"%s\": cannot return to the table of atoms", file);
        return failed(out, -2);
    }
    in = Lines{fp, start_line - 1};
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        if (!in.whole(line)) {
            ERRverror(kLog, ERR_ERROR,
                      "\"%s\": the file ends within the last orientation table, after %zu of "
                      "its %lld atoms",
                      file, i, static_cast<long long>(count));
            return failed(out, -2);
        }
        // A fresh atom for each line, so nothing carries over from the one before; its name stays
        // empty, as the table gives none.
        KTmol_atom a;
        const std::string why = read_atom(line, typed, a);
        if (!why.empty()) {
            ERRverror(kLog, ERR_ERROR,
                      "\"%s\", line %lld: atom %zu of the last orientation table cannot be read: "
                      "%s",
                      file, static_cast<long long>(in.line), i + 1, why.c_str());
            return failed(out, -2);
        }
        out.atoms.push_back(a);
    }
    OMstatus_check(55, "", nullptr);
    // This has to come before the scaling below: the bond search compares distances with radii in
    // angstrom, and the coordinates are still as the file gives them.
    if (KTmol_detect_bonds(out.atoms, out.bonds, KTmol_log_bond_capacity) != 0) {
        ERRverror(kLog, ERR_ERROR, "\"%s\": out of memory for the bonds", file);
        return failed(out, -2);
    }
    // Brings the coordinates into the unit that length_scale was set to at the start; the two must
    // change together, or the model gets the wrong size.
    for (KTmol_atom& a : out.atoms) {
        a.x = static_cast<float>(a.x * KTlog_per_angstrom);
        a.y = static_cast<float>(a.y * KTlog_per_angstrom);
        a.z = static_cast<float>(a.z * KTlog_per_angstrom);
    }
    OMstatus_check(75, "", nullptr);
    OMstatus_check(100, "", nullptr);
    return 0;
} catch (const std::bad_alloc&) {
    ERRverror(kLog, ERR_ERROR, "\"%s\": out of memory for the atoms", file);
    return failed(out, -2);
}

int KTread_log(const char* file, FILE* fp, OMobj_id obj, OMobj_id, int) {
    // The range is popped before the code is returned, so a failed build leaves no status range
    // behind either.
    OMpush_status_range(10, 80);
    const int r = KTmol_build(fp, file, obj, KTlog_parse);
    OMpop_status_range();
    return r;
}

namespace {
// A log gives one kind of result, so the object is not looked at, unlike in KTcube_type_code.
int log_type_code(OMobj_id) {
    return 49;
}
const KTreader_desc kLogDesc = {nullptr, KTread_log, nullptr, log_type_code};
}  // namespace

const KTreader_desc* KTreader_desc_log() {
    return &kLogDesc;
}
