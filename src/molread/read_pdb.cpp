/*
 * Reads a PDB file by going over the same stream up to three times: one pass counts the atom
 * records, the next builds the atoms, and a last one runs only when CONECT records were seen. The
 * serial numbers tie the passes together, since the atom pass notes both the atoms kept and the
 * serials passed over, and the CONECT pass turns the numbers it meets into atom indices through
 * them. KTmol_detect_bonds then receives the atoms with the CONECT bonds already in the list.
 * KTread_pdb hands this parser to KTmol_build, and the record at the end makes it reachable as a
 * reader. A failed parse returns -2 with no atoms left in the result.
 */
#include "src/molread/read_pdb.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/molread/mol_read_util.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kPdb = "KTread_pdb";
// The three passes share this limit, so they cut the text at the same places and agree on which
// pieces are records.
constexpr size_t kPdbLine = 511;
// CONECT records are read in five-column fields from column 7 up to column 61.
constexpr size_t kConectFirst = 7;
constexpr size_t kConectLast = 61;

// A line shorter than the word compares unequal, so short and empty lines need no length test of
// their own.
bool starts(const std::string& line, const char* word) {
    return line.compare(0, std::strlen(word), word) == 0;
}

bool atom_record(const std::string& line) {
    return starts(line, "ATOM") || starts(line, "HETATM");
}

// "END" and the lines beginning with it end the records read, "ENDMDL" only a model.
bool end_record(const std::string& line) {
    return starts(line, "END") && !starts(line, "ENDMDL");
}

// Columns first..last (from 1) of a line; columns past its end are empty.
std::string columns(const std::string& line, size_t first, size_t last) {
    // The test is needed because substr throws when its start lies beyond the end. A line that
    // stops inside the range yields the part that is there.
    if (first > line.size()) return {};
    return line.substr(first - 1, last - first + 1);
}

std::string trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(' ');
    // A field of blanks alone becomes empty, which callers treat as a missing value.
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

bool all_digits(const std::string& text) {
    // Empty text is no number, so a blank field cannot pass for a serial.
    if (text.empty()) return false;
    // The cast matters because isdigit is undefined for negative values, which bytes above 127
    // become where char is signed.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The serial number of an atom line: the digits of columns 7-12, 0 when there are none.
int64_t serial_of(const std::string& line) {
    int64_t serial = 0;
    // Characters other than digits are skipped rather than refused, so "  42  " gives 42. Six
    // columns hold at most 999999, which keeps the result a valid index into the `passed` vector
    // of KTpdb_parse.
    for (char c : columns(line, 7, 12))
        if (std::isdigit(static_cast<unsigned char>(c))) serial = serial * 10 + (c - '0');
    return serial;
}

// A coordinate field: one number filling the field but for blanks, and finite.
bool coordinate(const std::string& field, float& value) {
    const std::string text = trimmed(field);
    if (text.empty()) return false;
    char* stop = nullptr;
    const double v = std::strtod(text.c_str(), &stop);
    // The number must reach the end of the trimmed text, so "1.5 2" and "1.2.3" fail. The range is
    // tested while the value is still a double, because converting one beyond the range of float
    // is undefined.
    if (stop != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > FLT_MAX)
        return false;
    value = static_cast<float>(v);
    return true;
}

// The element symbols by atomic number; entry 0 is the atom table's symbol of no element.
constexpr const char* kSymbols[KTmol_nelements] = {
    "X",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db",
};

// The compressor whose signature the file begins with, or null.
const char* compressed_with(FILE* fp) {
    // Fewer than six bytes may be read from a short file. The count guards the comparison below,
    // so the zeros of the unread tail are not taken for signature bytes.
    unsigned char head[6] = {};
    const size_t n = std::fread(head, 1, sizeof head, fp);
    // The passes that follow need the text from its first byte, whether or not a signature
    // matches.
    std::rewind(fp);
    struct Signature {
        const char* name;
        unsigned char bytes[6];
        size_t size;
    };
    static constexpr Signature kSignatures[] = {
        {"gzip", {0x1f, 0x8b}, 2},
        {"bzip2", {'B', 'Z', 'h'}, 3},
        {"xz", {0xfd, '7', 'z', 'X', 'Z', 0x00}, 6},
        {"zstd", {0x28, 0xb5, 0x2f, 0xfd}, 4},
    };
    for (const Signature& s : kSignatures)
        if (n >= s.size && std::memcmp(head, s.bytes, s.size) == 0) return s.name;
    return nullptr;
}

// The residue of an atom line, alternate locations aside: chain, residue number and insertion
// code (columns 22-27).
uint64_t residue_key(const std::string& line) {
    uint64_t key = 0;
    // Six columns of eight bits fill at most 48 of the 64 bits, so distinct full fields give
    // distinct keys. The alternate location itself, column 17, stays out of the key, as it is what
    // gets compared within one residue.
    for (char c : columns(line, 22, 27)) key = key << 8 | static_cast<unsigned char>(c);
    return key;
}

// Two-letter symbols by first letter: the lower-case second letters and their elements, and the
// element of the first letter alone (-1: none).
struct FirstLetter {
    const char* seconds;
    const int* elements;
    int alone;
};

// Entry i is the element for letter i of the matching `seconds` string, so the two must be edited
// together. For 'A' the letters "cglmrstu" put 'l' third, and the third number is 13, aluminium.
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
constexpr int kP[] = {91, 82, 46, 61, 84, 59, 78, 94};
constexpr int kR[] = {88, 37, 75, 45, 86, 44};
constexpr int kS[] = {51, 21, 34, 14, 62, 50, 38};
constexpr int kT[] = {73, 65, 43, 52, 90, 22, 81, 69};
constexpr int kX[] = {54};
constexpr int kY[] = {70};
constexpr int kZ[] = {30, 40};

// Indexed by the letter minus 'A', so the rows for letters that start no symbol must stay. Their
// empty `seconds` ends the search at once, which is why a null `elements` is not dereferenced.
constexpr FirstLetter kLetters[26] = {
    {"cglmrstu", kA, -1},   {"aeikr", kB, 5},       {"adeflmorsu", kC, 6},   {"fy", kD, -1},
    {"rsu", kE, -1},        {"emr", kF, 9},         {"ade", kG, -1},         {"efgo", kH, 1},
    {"nr", kI, 53},         {"", nullptr, -1},      {"r", kK, 19},           {"airu", kL, -1},
    {"dgno", kM, -1},       {"abdeiop", kN, 7},     {"s", kO, 8},            {"abdmortu", kP, 15},
    {"", nullptr, -1},      {"abehnu", kR, -1},     {"bceimnr", kS, 16},     {"abcehilm", kT, -1},
    {"", nullptr, 92},      {"", nullptr, 23},      {"", nullptr, 74},       {"e", kX, -1},
    {"b", kY, 39},          {"nr", kZ, -1},
};

int refuse(KTmol_parse_result& out) {
    // Dropping the atoms and bonds gathered so far keeps a caller from using half a molecule.
    out = KTmol_parse_result{};
    return -2;
}

}  // namespace

bool KTpdb_parse_atom(const std::string& line, KTmol_atom& atom, std::string* why) {
    // The reset clears what an earlier line left in the atom. On failure the serial, the name and
    // the coordinates before the bad one have already been stored.
    atom = KTmol_atom{};
    atom.serial = static_cast<int32_t>(serial_of(line));
    std::string letters, digits;
    for (char c : columns(line, 13, 16)) {
        if (std::isalpha(static_cast<unsigned char>(c))) letters += c;
        else if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // Letters go before digits, so a name written "1HB" becomes "HB1" and its first character can
    // be used to find the element. Without letters the name is empty, and KTpdb_element answers -2
    // for it.
    const std::string name = letters.empty() ? std::string() : letters + digits;
    // Four columns give at most four characters, so at most five bytes are written with the
    // terminator.
    std::memcpy(atom.name, name.c_str(), name.size() + 1);
    struct Axis {
        size_t first;
        float* value;
        const char* name;
    };
    // The fields are eight columns wide and adjoin: 31-38, 39-46 and 47-54. They are cut by
    // position, as neighbouring numbers may touch without a blank between them.
    for (const Axis& a : {Axis{31, &atom.x, "x"}, Axis{39, &atom.y, "y"}, Axis{47, &atom.z, "z"}}) {
        const std::string field = columns(line, a.first, a.first + 7);
        if (coordinate(field, *a.value)) continue;
        if (why) {
            const std::string text = trimmed(field);
            *why = text.empty() ? std::string("the atom has no ") + a.name + " coordinate"
                                : std::string("the ") + a.name + " coordinate \"" + text +
                                      "\" is no finite number";
        }
        return false;
    }
    return true;
}

int KTpdb_element(const char* name) {
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // An empty name fails here too, since its first character is the terminator.
    if (first < 'A' || first > 'Z') return -2;
    const FirstLetter& f = kLetters[first - 'A'];
    const char second = name[1];
    // Only a lower-case second letter can form a two-letter symbol. "Ca" gives calcium, 20, while
    // "CA", the usual name of an alpha carbon, falls through to the single letter and gives 6. An
    // unlisted second letter falls through in the same way.
    if (second >= 'a' && second <= 'z')
        for (int i = 0; f.seconds[i]; ++i)
            if (f.seconds[i] == second) return f.elements[i];
    return f.alone;
}

int KTpdb_element_columns(const std::string& line) {
    const std::string text = trimmed(columns(line, 77, 78));
    if (text.empty() || text.size() > 2) return -1;
    // The case is normalised to that of the symbol table, so "CL" and "cl" both become "Cl" and
    // give 17.
    std::string symbol(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    if (text.size() == 2) symbol += static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
    if (symbol == "D") return 1;  // deuterium
    // The search starts at 1 so that the placeholder "X" of entry 0 is answered as unknown and not
    // as element 0.
    for (int z = 1; z < KTmol_nelements; ++z)
        if (symbol == kSymbols[z]) return z;
    return -1;
}

// The handler belongs to the whole function body, so running out of memory in any pass ends in
// `refuse`. The parameter `out` is still usable there, while the locals are already gone.
int KTpdb_parse(FILE* fp, const char* file, KTmol_parse_result& out) try {
    out = KTmol_parse_result{};
    out.length_scale = 1.0;
    OMstatus_check(5, "", nullptr);
    std::rewind(fp);
    // Tested before the passes, so that a packed file is named as such and not reported as one
    // without atom records.
    if (const char* how = compressed_with(fp)) {
        ERRverror(kPdb, ERR_ERROR,
                  "\"%s\" is compressed (%s): compressed files are not read; unpack it first", file,
                  how);
        return -2;
    }

    // Counting pass: the atom records of the first model (an NMR file's models are versions of
    // one molecule; read together they would be bonded across).
    int64_t count = 0;
    bool has_conect = false, first_model = true;
    std::string line;
    while (KTmol_read_piece(fp, kPdbLine, line)) {
        if (atom_record(line)) {
            // The count stops at the limit, and the increment that reaches it prints the warning,
            // so it appears once however many records follow.
            if (first_model && count < KTpdb_max_atoms && ++count == KTpdb_max_atoms)
                std::fprintf(stderr, "Warning: PDB reader: serial no. is over %d.\n",
                             static_cast<int>(KTpdb_max_atoms));
        } else if (starts(line, "CONECT")) {
            has_conect = true;
        } else if (starts(line, "ENDMDL")) {
            first_model = first_model && count == 0;  // a model without atoms is no model
        } else if (end_record(line)) {
            break;
        }
    }
    OMstatus_check(30, "", nullptr);
    if (count == 0) {
        ERRverror(kPdb, ERR_ERROR, "\"%s\" holds no ATOM or HETATM records", file);
        return -2;
    }
    out.atoms.reserve(static_cast<size_t>(count));

    // Atom pass. Of a residue with alternate locations, the location met first is read and the
    // others are passed over: read together, each atom would be bonded to its own twin. The
    // serial numbers of the records passed over are kept, so that CONECT records naming them
    // are known to be sound.
    std::rewind(fp);
    // One flag for each possible serial, 0 to KTpdb_max_serial, so a serial from the six columns
    // needs no range check.
    std::vector<bool> passed(static_cast<size_t>(KTpdb_max_serial) + 1);
    // Keeps for each residue the first alternate location met in it.
    std::unordered_map<uint64_t, char> location;
    int64_t taken = 0, line_no = 0;
    first_model = true;
    std::string why;
    while (KTmol_read_piece(fp, kPdbLine, line)) {
        ++line_no;
        if (starts(line, "ENDMDL")) first_model = first_model && taken == 0;
        if (end_record(line)) break;
        if (!atom_record(line)) continue;
        const int64_t serial = serial_of(line);
        if (!first_model || taken >= count) {
            passed[static_cast<size_t>(serial)] = true;
            continue;
        }
        // Counted before the alternate location is looked at, because the counting pass counted
        // those records too. Both passes therefore stop at the same record when the limit is
        // reached.
        ++taken;
        const char alt = columns(line, 17, 17).c_str()[0];
        // emplace leaves an existing entry alone and returns it. If a residue first shows 'A', its
        // later 'A' atoms compare equal and are kept, and its 'B' atoms are passed over. Atoms
        // with a blank column 17 belong to no alternative and skip the test.
        if (alt != '\0' && alt != ' ' &&
            location.emplace(residue_key(line), alt).first->second != alt) {
            passed[static_cast<size_t>(serial)] = true;
            continue;
        }
        KTmol_atom a;
        if (!KTpdb_parse_atom(line, a, &why)) {
            ERRverror(kPdb, ERR_ERROR, "\"%s\", line %lld: %s", file,
                      static_cast<long long>(line_no), why.c_str());
            return refuse(out);
        }
        a.element = KTpdb_element_columns(line);
        // The name is consulted only when the element columns give nothing. A result of -1 stays
        // in the atom as an unknown element, while -2 refuses the file.
        if (a.element < 0) a.element = KTpdb_element(a.name);
        if (a.element == -2) {
            ERRverror(kPdb, ERR_ERROR,
                      "\"%s\", line %lld: the atom name \"%s\" begins with no capital letter",
                      file, static_cast<long long>(line_no), a.name);
            return refuse(out);
        }
        out.atoms.push_back(a);
    }
    OMstatus_check(40, "", nullptr);

    // The atoms and the passed-over serials must be complete by now, as the CONECT pass resolves
    // its numbers against both.
    if (has_conect) {
        std::rewind(fp);
        OMstatus_check(50, "", nullptr);
        KTpdb_read_conect(fp, file, out.atoms, passed, out.bonds);
    }
    OMstatus_check(80, "", nullptr);
    if (KTmol_detect_bonds(out.atoms, out.bonds, KTmol_pdb_bond_capacity) != 0) {
        ERRverror(kPdb, ERR_ERROR, "\"%s\": out of memory for the bonds", file);
        return refuse(out);
    }
    OMstatus_check(100, "", nullptr);
    return 0;
} catch (const std::bad_alloc&) {
    ERRverror(kPdb, ERR_ERROR, "\"%s\": out of memory for the atoms", file);
    return refuse(out);
}

namespace {

// The numbers of a CONECT record as written: its five-column fields, blank ones left out. A
// record whose fields are not numbers (written with single blanks between the numbers) is read
// as blank-separated words instead.
void conect_words(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    // The fields begin at columns 7, 12 and so on up to 57, eleven in all, the last ending at
    // column 61.
    for (size_t c = kConectFirst; c + 4 <= kConectLast; c += 5) {
        const std::string field = trimmed(columns(line, c, c + 4));
        if (field.empty()) continue;
        if (!all_digits(field)) {
            // The numbers already taken are dropped and the record is read again from column 7. In
            // "CONECT 1 2 3" the first field is "1 2", no single number, so the words become 1, 2
            // and 3.
            words.clear();
            const std::string rest = columns(line, kConectFirst, kConectLast);
            for (size_t at = rest.find_first_not_of(' '); at != std::string::npos;) {
                const size_t end = rest.find(' ', at);
                words.push_back(rest.substr(at, end == std::string::npos ? end : end - at));
                at = end == std::string::npos ? end : rest.find_first_not_of(' ', end);
            }
            return;
        }
        words.push_back(field);
    }
}

}  // namespace

// `passed` must hold KTpdb_max_serial + 1 entries, since it is indexed by numbers of up to six
// digits. The stream is read from where it stands, so the caller rewinds it first.
int KTpdb_read_conect(FILE* fp, const char* file, const std::vector<KTmol_atom>& atoms,
                      const std::vector<bool>& passed, std::vector<int64_t>& bonds) {
    std::unordered_map<int64_t, int64_t> index;
    // Filled from the last atom to the first, so that where serials repeat the earliest atom has
    // the final say.
    for (size_t i = atoms.size(); i-- > 0;) index[atoms[i].serial] = static_cast<int64_t>(i);
    std::unordered_set<uint64_t> given;
    // The list holds atom indices two by two. Pairs already in it are noted so that the records do
    // not add them again.
    for (size_t k = 0; k + 1 < bonds.size(); k += 2)
        given.insert(static_cast<uint64_t>(bonds[k]) << 32 | static_cast<uint64_t>(bonds[k + 1]));

    std::string line, first_unknown;
    std::vector<std::string> words;
    int64_t line_no = 0, unknown = 0, unknown_line = 0;
    while (KTmol_read_piece(fp, kPdbLine, line)) {
        ++line_no;
        if (end_record(line)) break;
        if (!starts(line, "CONECT")) continue;
        conect_words(line, words);
        int64_t from = -1;
        for (size_t k = 0; k < words.size(); ++k) {
            const std::string& w = words[k];
            if (w[0] == '0' && all_digits(w)) break;  // a zero ends the record's list
            int64_t to = -1;
            // The fallback reading can deliver words that are longer or not numeric. They stay at
            // -1 and count as unknown, and the length limit keeps the index into `passed` in
            // range.
            if (all_digits(w) && w.size() <= 6) {
                const int64_t serial = std::strtoll(w.c_str(), nullptr, 10);
                const auto it = index.find(serial);
                if (it != index.end()) to = it->second;
                else if (passed[static_cast<size_t>(serial)]) to = -2;
            }
            if (to == -1) {
                // Occurrences are counted, not distinct numbers. Only the first is kept for the
                // message.
                if (unknown++ == 0) {
                    first_unknown = w;
                    unknown_line = line_no;
                }
            }
            if (k == 0) {
                if (to < 0) break;  // the record's own atom is not read: nor are its bonds
                from = to;
                continue;
            }
            if (to < 0) continue;
            // The indices stay below one million, so each fits its half of the key. The order
            // matters: 1 to 2 and 2 to 1 are different keys, and both are stored when the file
            // lists both.
            const uint64_t key = static_cast<uint64_t>(from) << 32 | static_cast<uint64_t>(to);
            if (!given.insert(key).second) continue;  // repeated: drawn once
            bonds.push_back(from);
            bonds.push_back(to);
        }
    }
    if (unknown == 1)
        ERRverror(kPdb, ERR_WARNING,
                  "\"%s\", line %lld: CONECT names atom %s, which no ATOM or HETATM record has; "
                  "its bonds are left out",
                  file, static_cast<long long>(unknown_line), first_unknown.c_str());
    else if (unknown > 1)
        ERRverror(kPdb, ERR_WARNING,
                  "\"%s\", line %lld: CONECT names atom %s, which no ATOM or HETATM record has; "
                  "the bonds of it and of %lld more such numbers are left out",
                  file, static_cast<long long>(unknown_line), first_unknown.c_str(),
                  static_cast<long long>(unknown - 1));
    return 0;
}

int KTread_pdb(const char* file, FILE* fp, OMobj_id obj, OMobj_id, int) {
    OMstatus_check(10, "", nullptr);
    // The parser reports its own steps from 5 to 100, so a range is pushed around the build and
    // must be popped again before the next report.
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
    // The record has static storage, so the pointer stays valid for the whole run and must not be
    // freed.
    return &kPdbDesc;
}
