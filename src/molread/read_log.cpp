#include "src/molread/read_log.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/molread/mol_read_util.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kLog = "KTread_log";
constexpr size_t kLogPiece = 79;

bool holds(const std::string& line, const char* text) {
    return line.find(text) != std::string::npos;
}

int failed(KTmol_parse_result& out, int code) {
    out = KTmol_parse_result{};
    return code;
}

}  // namespace

int KTlog_parse(FILE* fp, const char* file, KTmol_parse_result& out) try {
    out = KTmol_parse_result{};
    out.length_scale = KTlog_bohr;
    OMstatus_check(10, "", nullptr);

    // The last table wins: its heading gives the position and layout at once, its count only
    // once its closing line is there.
    long start = -1;
    bool typed = false;
    int64_t count = 0;
    std::string line;
    while (KTmol_read_piece(fp, kLogPiece, line)) {
        if (!holds(line, "Standard orientation:")) continue;
        std::string heading;
        for (int i = 0; i < 3 && KTmol_read_piece(fp, kLogPiece, line); ++i) heading = line;
        typed = holds(heading, "Type");
        KTmol_read_piece(fp, kLogPiece, line);
        start = std::ftell(fp);
        int64_t n = 0;
        bool closed = false;
        while (KTmol_read_piece(fp, kLogPiece, line)) {
            if (holds(line, "---------------")) {
                closed = true;
                break;
            }
            ++n;
        }
        if (closed) count = n;
    }
    OMstatus_check(20, "", nullptr);
    if (start < 0 || count == 0) {
        ERRverror(kLog, ERR_ERROR, "\"%s\" holds no \"Standard orientation:\" table of atoms",
                  file);
        return failed(out, -2);
    }
    out.atoms.resize(static_cast<size_t>(count));
    OMstatus_check(25, "", nullptr);

    if (std::fseek(fp, start, SEEK_SET) != 0) {
        ERRverror(kLog, ERR_ERROR, "\"%s\": cannot return to the table of atoms", file);
        return failed(out, -2);
    }
    for (size_t i = 0; i < out.atoms.size(); ++i) {
        KTmol_atom& a = out.atoms[i];
        int64_t center = 0, number = 0, type = 0;
        std::string word;
        const bool ok = KTmol_read_long(fp, center, &word) && KTmol_read_long(fp, number, &word) &&
                        (!typed || KTmol_read_long(fp, type, &word)) &&
                        KTmol_read_float(fp, a.x, &word) && KTmol_read_float(fp, a.y, &word) &&
                        KTmol_read_float(fp, a.z, &word);
        if (!ok) {
            ERRverror(kLog, ERR_ERROR,
                      "\"%s\": atom %zu of the last orientation table cannot be read (at \"%s\")",
                      file, i + 1, word.c_str());
            return failed(out, -2);
        }
        a.serial = static_cast<int32_t>(std::clamp<int64_t>(center, INT32_MIN, INT32_MAX));
        a.element = static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
    }
    OMstatus_check(55, "", nullptr);
    if (KTmol_detect_bonds(out.atoms, out.bonds, KTmol_log_bond_capacity) != 0) {
        ERRverror(kLog, ERR_ERROR, "\"%s\": out of memory for the bonds", file);
        return failed(out, -2);
    }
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
    OMpush_status_range(10, 80);
    const int r = KTmol_build(fp, file, obj, KTlog_parse);
    OMpop_status_range();
    return r;
}

namespace {
int log_type_code(OMobj_id) {
    return 49;
}
const KTreader_desc kLogDesc = {nullptr, KTread_log, nullptr, log_type_code};
}  // namespace

const KTreader_desc* KTreader_desc_log() {
    return &kLogDesc;
}
