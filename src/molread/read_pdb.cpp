#include "src/molread/read_pdb.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/molread/mol_read_util.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kPdb = "KTread_pdb";
constexpr size_t kPdbLine = 511;
constexpr size_t kConectPiece = 61;

bool starts(const std::string& line, const char* word) {
    return line.compare(0, std::strlen(word), word) == 0;
}

bool atom_record(const std::string& line) {
    return starts(line, "ATOM") || starts(line, "HETATM");
}

// Columns first..last (from 1) of a line; columns past its end are empty.
std::string columns(const std::string& line, size_t first, size_t last) {
    if (first > line.size()) return {};
    return line.substr(first - 1, last - first + 1);
}

double number_of(const std::string& field) {
    std::string kept;
    for (char c : field)
        if (c == '.' || c == '-' || std::isdigit(static_cast<unsigned char>(c))) kept += c;
    return std::strtod(kept.c_str(), nullptr);
}

// Two-letter symbols by first letter: the lower-case second letters and their elements, and the
// element of the first letter alone (-1: none).
struct FirstLetter {
    const char* seconds;
    const int* elements;
    int alone;
};

constexpr int kA[] = {89, 47, 13, 95, 18, 33, 85, 79};
constexpr int kB[] = {56, 4, 83, 97, 35};
constexpr int kC[] = {20, 48, 58, 98, 17, 96, 27, 24, 55, 29};
constexpr int kD[] = {7, 66};
constexpr int kE[] = {68, 99, 63};
constexpr int kF[] = {26, 100, 87};
constexpr int kG[] = {31, 64, 32};
constexpr int kH[] = {2, 72, 80, 67};
constexpr int kI[] = {49, 77};
constexpr int kK[] = {36};
constexpr int kL[] = {57, 3, 103, 71};
constexpr int kM[] = {101, 12, 25, 42};
constexpr int kN[] = {11, 41, 60, 10, 28, 102, 93};
constexpr int kO[] = {76};
constexpr int kP[] = {91, 82, 46, 61, 59, 84, 78, 94};
constexpr int kR[] = {88, 37, 75, 45, 86, 44};
constexpr int kS[] = {51, 21, 34, 14, 62, 50, 38};
constexpr int kT[] = {73, 65, 43, 52, 90, 22, 81, 69};
constexpr int kX[] = {54};
constexpr int kY[] = {70};
constexpr int kZ[] = {30, 40};

constexpr FirstLetter kLetters[26] = {
    {"cglmrstu", kA, -1},   {"aeikr", kB, 5},       {"adefklmrsu", kC, 6},   {"fy", kD, -1},
    {"rsu", kE, -1},        {"emr", kF, 9},         {"ade", kG, -1},         {"efgo", kH, 1},
    {"nr", kI, 53},         {"", nullptr, -1},      {"r", kK, 19},           {"airu", kL, -1},
    {"dgno", kM, -1},       {"abdeiop", kN, 7},     {"s", kO, 8},            {"abdmortu", kP, 15},
    {"", nullptr, -1},      {"abehnu", kR, -1},     {"bceimnr", kS, 16},     {"abcehilm", kT, -1},
    {"", nullptr, 92},      {"", nullptr, 23},      {"", nullptr, 74},       {"e", kX, -1},
    {"b", kY, 39},          {"nr", kZ, -1},
};

}  // namespace

bool KTpdb_parse_atom(const std::string& line, KTmol_atom& atom) {
    atom = KTmol_atom{};
    int64_t serial = 0;
    for (char c : columns(line, 7, 12))
        if (std::isdigit(static_cast<unsigned char>(c))) serial = serial * 10 + (c - '0');
    atom.serial = static_cast<int32_t>(serial);
    std::string letters, digits;
    for (char c : columns(line, 13, 16)) {
        if (std::isalpha(static_cast<unsigned char>(c))) letters += c;
        else if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    const std::string name = letters.empty() ? std::string() : letters + digits;
    std::memcpy(atom.name, name.c_str(), name.size() + 1);
    atom.x = static_cast<float>(number_of(columns(line, 31, 38)));
    atom.y = static_cast<float>(number_of(columns(line, 39, 46)));
    atom.z = static_cast<float>(number_of(columns(line, 47, 54)));
    return true;
}

int KTpdb_element(const char* name) {
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (first < 'A' || first > 'Z') return -2;
    const FirstLetter& f = kLetters[first - 'A'];
    const char second = name[1];
    if (second >= 'a' && second <= 'z')
        for (int i = 0; f.seconds[i]; ++i)
            if (f.seconds[i] == second) return f.elements[i];
    return f.alone;
}

int KTpdb_parse(FILE* fp, const char* file, KTmol_parse_result& out) try {
    out = KTmol_parse_result{};
    out.length_scale = 1.0;
    OMstatus_check(5, "", nullptr);
    std::rewind(fp);

    // Counting pass.
    int64_t count = 0;
    bool has_conect = false;
    std::string line;
    while (KTmol_read_piece(fp, kPdbLine, line)) {
        if (atom_record(line)) {
            if (count < KTpdb_max_atoms && ++count == KTpdb_max_atoms)
                std::fprintf(stderr, "Warning: PDB reader: serial no. is over %d.\n",
                             static_cast<int>(KTpdb_max_atoms));
        } else if (starts(line, "CONECT")) {
            has_conect = true;
        } else if (starts(line, "ENDMDL")) {
        } else if (starts(line, "END")) {
            break;
        }
    }
    OMstatus_check(30, "", nullptr);
    if (count == 0) {
        ERRverror(kPdb, ERR_ERROR, "\"%s\" holds no ATOM or HETATM records", file);
        return -2;
    }
    out.atoms.resize(static_cast<size_t>(count));

    // Atom pass.
    std::rewind(fp);
    size_t read = 0;
    std::vector<int64_t> lines(static_cast<size_t>(count));
    int64_t line_no = 0;
    while (read < out.atoms.size() && KTmol_read_piece(fp, kPdbLine, line)) {
        ++line_no;
        if (!atom_record(line)) continue;
        lines[read] = line_no;
        KTpdb_parse_atom(line, out.atoms[read++]);
    }
    out.atoms.resize(read);
    OMstatus_check(40, "", nullptr);
    for (size_t i = 0; i < out.atoms.size(); ++i) {
        KTmol_atom& a = out.atoms[i];
        const int e = KTpdb_element(a.name);
        if (e == -2) {
            ERRverror(kPdb, ERR_ERROR,
                      "\"%s\", line %lld: the atom name \"%s\" begins with no capital letter",
                      file, static_cast<long long>(lines[i]), a.name);
            out = KTmol_parse_result{};
            return -2;
        }
        a.element = e;
    }

    if (has_conect) {
        std::rewind(fp);
        OMstatus_check(50, "", nullptr);
        if (KTpdb_read_conect(fp, file, out.atoms, out.bonds) != 0) {
            out = KTmol_parse_result{};
            return -2;
        }
    }
    OMstatus_check(80, "", nullptr);
    if (KTmol_detect_bonds(out.atoms, out.bonds, KTmol_pdb_bond_capacity) != 0) {
        ERRverror(kPdb, ERR_ERROR, "\"%s\": out of memory for the bonds", file);
        out = KTmol_parse_result{};
        return -2;
    }
    OMstatus_check(100, "", nullptr);
    return 0;
} catch (const std::bad_alloc&) {
    ERRverror(kPdb, ERR_ERROR, "\"%s\": out of memory for the atoms", file);
    out = KTmol_parse_result{};
    return -2;
}

int KTpdb_read_conect(FILE* fp, const char* file, const std::vector<KTmol_atom>& atoms,
                      std::vector<int64_t>& bonds) {
    std::unordered_map<int64_t, int64_t> index;
    for (size_t i = atoms.size(); i-- > 0;) index[atoms[i].serial] = static_cast<int64_t>(i);
    std::string piece;
    std::vector<int64_t> list;
    while (KTmol_read_piece(fp, kConectPiece, piece)) {
        if (starts(piece, "END")) break;
        if (!starts(piece, "CONECT")) continue;
        list.clear();
        size_t at = piece.find_first_of("0123456789");
        while (at != std::string::npos && piece[at] != '0') {
            const char* begin = piece.c_str() + at;
            char* stop = nullptr;
            errno = 0;
            const long long serial = std::strtoll(begin, &stop, 10);
            const auto it = index.find(static_cast<int64_t>(serial));
            if (errno == ERANGE || it == index.end()) {
                ERRverror(kPdb, ERR_ERROR,
                          "\"%s\": a CONECT record names atom %.*s, which no ATOM or HETATM "
                          "record has",
                          file, static_cast<int>(stop - begin), begin);
                return -2;
            }
            list.push_back(it->second);
            const size_t blank = piece.find(' ', at);
            at = blank == std::string::npos ? blank : piece.find_first_of("0123456789", blank);
        }
        for (size_t k = 1; k < list.size(); ++k) {
            bonds.push_back(list[0]);
            bonds.push_back(list[k]);
        }
    }
    return 0;
}

int KTread_pdb(const char* file, FILE* fp, OMobj_id obj, OMobj_id, int) {
    OMstatus_check(10, "", nullptr);
    OMpush_status_range(10, 80);
    const int r = KTmol_build(fp, file, obj, KTpdb_parse);
    OMpop_status_range();
    OMstatus_check(80, "", nullptr);
    return r;
}

namespace {
int pdb_type_code(OMobj_id) {
    return 46;
}
const KTreader_desc kPdbDesc = {nullptr, KTread_pdb, nullptr, pdb_type_code};
}  // namespace

const KTreader_desc* KTreader_desc_pdb() {
    return &kPdbDesc;
}
