/*
 * Turns a molecule, read by a parser that the caller passes in, into fields of the reader object:
 * points for atoms, line segments for bonds and text labels. KTmol_build finds and reads the atom
 * table first, because radii, colours and symbols come from it, so a missing or damaged table ends
 * the read before the parser runs. KTmol_detect_bonds is a separate service that KTmol_build does
 * not call; it uses the built-in bond radii instead of the table. It lists a bond from both ends,
 * which suits the sticks, where each pair draws only the half beside its first atom.
 */
#include "src/molread/mol_build.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"

namespace {

constexpr const char* kBuild = "KTmol_build";

// Bond radii in angstrom by atomic number; entry 0 serves atoms of no known element.
constexpr double kBondRadius[KTmol_nelements] = {
    0,     0.354, 0.849, 1.336, 1.01,  0.838, 0.757, 0.7,   0.658, 0.668,  // 0
    0.92,  1.539, 1.421, 1.244, 1.117, 1.101, 1.064, 1.044, 1.032, 1.953,  // 10
    1.761, 1.513, 1.412, 1.402, 1.345, 1.382, 1.27,  1.241, 1.164, 1.302,  // 20
    1.193, 1.26,  1.197, 1.211, 1.19,  1.192, 1.147, 2.26,  2.052, 1.698,  // 30
    1.564, 1.473, 1.467, 1.322, 1.478, 1.332, 1.338, 1.386, 1.403, 1.459,  // 40
    1.398, 1.407, 1.386, 1.382, 1.267, 2.57,  2.277, 1.943, 1.841, 1.823,  // 50
    1.816, 1.801, 1.78,  1.771, 1.735, 1.732, 1.71,  1.696, 1.673, 1.66,   // 60
    1.637, 1.671, 1.611, 1.511, 1.392, 1.372, 1.372, 1.371, 1.364, 1.262,  // 70
    1.34,  1.518, 1.459, 1.512, 1.5,   1.545, 1.42,  2.88,  2.512, 1.983,  // 80
    1.721, 1.711, 1.684, 1.666, 1.657, 1.66,  1.801, 1.761, 1.75,  1.724,  // 90
    1.712, 1.689, 1.679, 1.698, 1.85,  1.85,                               // 100
};

// Slack on the sum of two bond radii. Two atoms of element 6 count as bonded up to 1.3 * (0.757 +
// 0.757) = 1.9682.
constexpr double kBondFactor = 1.3;
constexpr double kNoRadiusReach = 3.5;  // the pair distance of two atoms without a radius

// The atom table entry of an element, entry 0 for an element outside the table.
const KTmol_element& entry(const KTmol_table& t, int element) {
    return (element < 0 || element >= KTmol_nelements) ? t.elements[0] : t.elements[element];
}

// The member pointer picks which of the radii is read. A table slot marked "*" is stored as -1,
// and such an element takes the value of entry 0.
float radius_of(const KTmol_table& t, int element, float KTmol_element::*field) {
    const float v = entry(t, element).*field;
    return v == -1.0f ? t.elements[0].*field : v;
}

void colour_of(const KTmol_table& t, int element, float* rgb) {
    const KTmol_element* e = &entry(t, element);
    // Red alone decides: with red at -1 the whole colour comes from entry 0, so that no mixture of
    // two entries appears.
    if (e->red == -1.0f) e = &t.elements[0];
    rgb[0] = e->red;
    rgb[1] = e->green;
    rgb[2] = e->blue;
}

const char* symbol_of(const KTmol_table& t, int element) {
    return entry(t, element).symbol;
}

// ---- the atom table ----

constexpr size_t kTableLine = 511;

// The next line without its end, at most kTableLine characters (the rest of a longer line is
// dropped); false at the end of the file.
bool table_line(FILE* fp, std::string& line) {
    line.clear();
    int c = std::getc(fp);
    // Only an end of file before the first character counts as the end. A last line without a
    // newline is still delivered, and an empty line is a success with an empty string.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(fp))
        if (line.size() < kTableLine) line += static_cast<char>(c);
    // Lines ending in CR LF leave the CR behind, which would otherwise count as text of the last
    // column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Passes over blank lines, and also over leading blanks of the next line with text. The columns of
// that line are counted from its first character that is no blank, so it has to start in column 1.
void skip_space(FILE* fp) {
    int c;
    while ((c = std::getc(fp)) != EOF && std::isspace(c)) {
    }
    if (c != EOF) std::ungetc(c, fp);
}

// The value slot of five columns from column `col` (from 1): "*" gives -1; otherwise a number
// of at most four characters after leading blanks.
bool table_slot(const std::string& line, size_t col, float& value) {
    size_t at = col - 1;
    if (at >= line.size()) return false;
    // The star counts only in the first column of the slot; elsewhere it is read as part of a
    // number.
    if (line[at] == '*') {
        value = -1;
        return true;
    }
    // The slot ends after five columns or with the line. For column 21 that is offsets 20 to 24: "
    // 1.2" gives 1.2, while "1.755" loses its fifth character and gives 1.75.
    const size_t end = std::min(line.size(), at + 5);
    while (at < end && line[at] == ' ') ++at;
    const std::string text = line.substr(at, std::min<size_t>(4, end - at));
    if (text.empty()) return false;
    char* stop = nullptr;
    const double v = std::strtod(text.c_str(), &stop);
    // Text that does not begin with a number is refused, and so are infinities and NaN, which
    // strtod accepts.
    if (stop == text.c_str() || !std::isfinite(v)) return false;
    value = static_cast<float>(v);
    return true;
}

// The words of an element line between column 5 and the first value slot.
bool table_words(const std::string& line, KTmol_element& e) {
    if (line.size() < 5) return false;
    // Columns 5 to 20, which keeps the words clear of the first value slot at column 21.
    const std::string part = line.substr(4, 16);
    std::vector<std::string> words;
    size_t i = 0;
    while (i < part.size() && words.size() < 2) {
        while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
        size_t j = i;
        while (j < part.size() && !std::isspace(static_cast<unsigned char>(part[j]))) ++j;
        if (j > i) words.push_back(part.substr(i, j - i));
        i = j;
    }
    // The limits guard the copies below: with the closing zero, at most 3 bytes go into the symbol
    // and 14 into the name.
    if (words.size() < 2 || words[0].size() > 2 || words[1].size() > 13) return false;
    std::memcpy(e.symbol, words[0].c_str(), words[0].size() + 1);
    std::memcpy(e.name, words[1].c_str(), words[1].size() + 1);
    return true;
}

// ---- bonds ----

// A cell of the search grid: cell indices clamped to a range that cannot overflow, which only
// puts far atoms into shared cells.
struct CellKey {
    int32_t i, j, k;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    size_t operator()(const CellKey& c) const {
        // The cast to unsigned makes the hash of negative indices well defined. Different cells
        // may share a hash, as operator== tells them apart.
        uint64_t h = static_cast<uint32_t>(c.i);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(c.j);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(c.k);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Rounds down and not towards zero: with size 2, -0.5 falls into cell -1 and 0.5 into cell 0,
// where truncation would put both into cell 0 and make it twice as wide. The limit of 2^28 leaves
// room for the search to add or subtract 1. v must be no NaN, which finite_atom sees to.
int32_t cell_index(float v, double size) {
    constexpr double kLimit = 1 << 28;
    const double c = std::floor(static_cast<double>(v) / size);
    return static_cast<int32_t>(std::clamp(c, -kLimit, kLimit));
}

bool finite_atom(const KTmol_atom& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

bool bonded(const KTmol_atom& a, const KTmol_atom& b, double ra, double rb) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // The squares are taken in double, so even far apart atoms give a finite distance.
    const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                               static_cast<double>(dz) * dz);
    double r = ra + rb;
    // Only two atoms without a radius give a sum of 0. With the factor below they are bonded up to
    // 1.3 * 3.5 = 4.55. If just one lacks a radius, the other's radius alone decides.
    if (r == 0) r = kNoRadiusReach;
    return d <= kBondFactor * r;
}

// ---- the model's fields ----

bool fail(const char* file, const char* what) {
    ERRverror(kBuild, ERR_ERROR, "\"%s\": %s", file, what);
    return false;
}

// Coordinates of the atoms, in atom order.
std::vector<float> atom_coords(const std::vector<KTmol_atom>& atoms) {
    std::vector<float> xyz;
    xyz.reserve(3 * atoms.size());
    for (const KTmol_atom& a : atoms) {
        xyz.push_back(a.x);
        xyz.push_back(a.y);
        xyz.push_back(a.z);
    }
    return xyz;
}

bool set_coords(OMobj_id field, const std::vector<float>& xyz) {
    // Without atoms or bonds there is no array to hand over; the node count of 0 set by the caller
    // says it all.
    if (xyz.empty()) return true;
    return FLDset_coord(field, const_cast<float*>(xyz.data()), static_cast<int64_t>(xyz.size()),
                        OM_SET_ARRAY_COPY) == 1;
}

bool set_component(OMobj_id field, int comp, int veclen, const char* label, int id,
                   const std::vector<float>& values) {
    if (FLDset_node_data_comp(field, comp, veclen, label, "") != 1) return false;
    if (FLDset_node_data_id(field, comp, id) != 1) return false;
    if (values.empty()) return true;
    return FLDset_node_data(field, comp, const_cast<float*>(values.data()), DTYPE_FLOAT,
                            static_cast<int64_t>(values.size()), OM_SET_ARRAY_COPY) == 1;
}

// One "Point" cell or "Line" cell per group of `per` nodes, numbered in order.
bool set_cells(OMobj_id field, const char* type, int64_t ncells, int per) {
    // Old cell sets are removed first, so a second read into the same field does not add to them
    // and the new set has number 0.
    if (FLDset_ncell_sets(field, 0) != 1 || FLDadd_cell_set(field, type) != 1) return false;
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &set) != 1 || FLDset_ncells(set, ncells) != 1) return false;
    if (ncells == 0) return true;
    std::vector<int64_t> connect(static_cast<size_t>(ncells * per));
    // No node is shared between cells, so the connectivity just counts up: with per 2 the cells
    // are (0, 1), (2, 3) and so on.
    for (size_t i = 0; i < connect.size(); ++i) connect[i] = static_cast<int64_t>(i);
    // The vector ends with this function, hence the copying flag.
    return FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()),
                               OM_SET_ARRAY_COPY) == 1;
}

bool set_float_array(OMobj_id obj, const char* name, const std::vector<float>& values) {
    if (FLDadd_float_array(obj, name, static_cast<int64_t>(values.size())) != 1) return false;
    if (values.empty()) return true;
    return FLDset_array_float(obj, name, static_cast<int64_t>(values.size()),
                              const_cast<float*>(values.data()), OM_SET_ARRAY_COPY) == 1;
}

// The balls are drawn as spheres of a quarter of the van der Waals radius: big enough to tell
// the elements apart, small enough to leave the bonds in sight.
constexpr float kBallShare = 0.25f;

bool set_balls(OMobj_id reader, const char* file, const KTmol_table& t,
               const std::vector<KTmol_atom>& atoms, double scale) {
    const kt::om::Params p(reader);
    OMobj_id balls = p.find("Balls");
    if (OMis_null_obj(balls)) return fail(file, "the reader has no \"Balls\" field");
    // Table radii are divided by the length scale of the molecule, while the coordinates go out as
    // the parser gave them. With a scale of 10, a radius of 1.7 becomes 0.17 and is shown as
    // 0.0425.
    const float inv = static_cast<float>(1.0 / scale);
    const size_t n = atoms.size();
    std::vector<float> rgb(3 * n), vdw(n), ion(n), usr(n), shown(n);
    for (size_t i = 0; i < n; ++i) {
        const int e = atoms[i].element;
        colour_of(t, e, &rgb[3 * i]);
        vdw[i] = radius_of(t, e, &KTmol_element::vdw_radius) * inv;
        ion[i] = radius_of(t, e, &KTmol_element::ion_radius) * inv;
        usr[i] = radius_of(t, e, &KTmol_element::user_radius) * inv;
        shown[i] = vdw[i] * kBallShare;
    }
    const int64_t nn = static_cast<int64_t>(n);
    if (FLDset_nnodes(balls, nn) != 1 || FLDset_nspace(balls, 3) != 1 ||
        !set_coords(balls, atom_coords(atoms)) || !set_cells(balls, "Point", nn, 1) ||
        FLDset_node_data_ncomp(balls, 2) != 1 || !set_component(balls, 0, 1, "radius", 668, shown) ||
        !set_component(balls, 1, 3, "colors", 667, rgb))
        return fail(file, "cannot set the \"Balls\" field");
    // The full radii go onto the reader itself, one value per atom in atom order; the field holds
    // only the reduced ones.
    if (!set_float_array(reader, "VdwRadius", vdw) || !set_float_array(reader, "IonRadius", ion) ||
        !set_float_array(reader, "UsrRadius", usr) || !p.set("const_radius", double(t.const_radius)))
        return fail(file, "cannot set the atom radii");
    return true;
}

// Draws each pair of the bond list as a line from its first atom to the midpoint, in the colour of
// that atom. A bond is seen at full length, with a colour change in the middle, only if the list
// holds it both as (a, b) and as (b, a). The indices are used unchecked and must lie within atoms.
bool set_sticks(OMobj_id reader, const char* file, const KTmol_table& t,
                const std::vector<KTmol_atom>& atoms, const std::vector<int64_t>& bonds) {
    OMobj_id sticks = kt::om::Params(reader).find("Sticks");
    if (OMis_null_obj(sticks)) return fail(file, "the reader has no \"Sticks\" field");
    const size_t m = bonds.size() / 2;
    std::vector<float> xyz(6 * m), rgb(6 * m);
    for (size_t k = 0; k < m; ++k) {
        const KTmol_atom& a = atoms[static_cast<size_t>(bonds[2 * k])];
        const KTmol_atom& b = atoms[static_cast<size_t>(bonds[2 * k + 1])];
        float* p = &xyz[6 * k];
        p[0] = a.x;
        p[1] = a.y;
        p[2] = a.z;
        p[3] = (a.x + b.x) * 0.5f;
        p[4] = (a.y + b.y) * 0.5f;
        p[5] = (a.z + b.z) * 0.5f;
        colour_of(t, a.element, &rgb[6 * k]);
        colour_of(t, a.element, &rgb[6 * k + 3]);
    }
    if (FLDset_nnodes(sticks, static_cast<int64_t>(2 * m)) != 1 ||
        FLDset_nspace(sticks, 3) != 1 || !set_coords(sticks, xyz) ||
        !set_cells(sticks, "Line", static_cast<int64_t>(m), 2))
        return fail(file, "cannot set the \"Sticks\" field");
    // The colours are a courtesy: a stick without them is still a stick.
    if (FLDset_node_data_ncomp(sticks, 1) == 1) set_component(sticks, 0, 3, "colors", 667, rgb);
    return true;
}

bool set_string_array(OMobj_id obj, const std::vector<std::string>& texts) {
    if (OMis_null_obj(obj) || OMset_array_size(obj, static_cast<int64_t>(texts.size())) != 1)
        return false;
    for (size_t i = 0; i < texts.size(); ++i)
        if (OMset_str_array_val(obj, static_cast<int64_t>(i), texts[i].c_str()) != 1)
            return false;
    return true;
}

// Labels are optional: a reader without a text field is left alone, and the results of the calls
// below are not looked at, so nothing here can make KTmol_build report a failure.
void set_labels(OMobj_id reader, const KTmol_table& t, const std::vector<KTmol_atom>& atoms) {
    const kt::om::Params p(reader);
    OMobj_id text = p.find("TextField");
    if (OMis_null_obj(text)) return;
    std::vector<std::string> symbols, numbered;
    symbols.reserve(atoms.size());
    numbered.reserve(atoms.size());
    for (const KTmol_atom& a : atoms) {
        symbols.emplace_back(symbol_of(t, a.element));
        // The serial number comes first: an atom with serial 12 and symbol C is labelled "12C".
        numbered.push_back(std::to_string(a.serial) + symbols.back());
    }
    FLDset_nnodes(text, static_cast<int64_t>(atoms.size()));
    FLDset_nspace(text, 3);
    set_coords(text, atom_coords(atoms));
    set_string_array(p.find("atom_symbols"), symbols);
    set_string_array(p.find("atom_symbols_and_num"), numbered);
    const kt::om::Params tp(text);
    tp.set("align_horiz", 1);
    tp.set("align_vert", 2);
}

}  // namespace

double KTmol_bond_radius(int element) {
    // The clamp keeps the index inside the array. A negative element reads entry 0, whose radius
    // of 0 means "no radius" to bonded.
    return kBondRadius[std::clamp(element, 0, KTmol_nelements - 1)];
}

// Finds pairs of atoms close enough to be bonded and adds to bonds those not yet in it.
// Coordinates must be in angstrom, like the radii. Each pair is met from both ends, so two bonded
// atoms 0 and 1 give (0, 1) and (1, 0) and use up two of capacity. Returns 0, or -2 when memory
// runs out.
int KTmol_detect_bonds(const std::vector<KTmol_atom>& atoms, std::vector<int64_t>& bonds,
                       int64_t capacity) try {
    const size_t n = atoms.size();
    std::vector<double> radius(n);
    double reach = 0;
    for (size_t i = 0; i < n; ++i) {
        radius[i] = KTmol_bond_radius(atoms[i].element);
        // Twice the largest radius bounds the sum for every pair, and the fallback distance joins
        // in as soon as one atom has no radius.
        reach = std::max(reach, 2 * radius[i]);
        if (radius[i] == 0) reach = std::max(reach, kNoRadiusReach);
    }
    // Every bonded pair lies in neighbouring cells of this size: the pairs are examined cell by
    // cell, in the order a test of every pair would find them.
    const double size = kBondFactor * reach * 1.0001;
    std::unordered_map<CellKey, std::vector<int64_t>, CellKeyHash> cells;
    std::vector<CellKey> key(n);
    for (size_t i = 0; i < n && size > 0; ++i) {
        if (!finite_atom(atoms[i])) continue;  // far from everything: bonded to nothing
        key[i] = {cell_index(atoms[i].x, size), cell_index(atoms[i].y, size),
                  cell_index(atoms[i].z, size)};
        cells[key[i]].push_back(static_cast<int64_t>(i));
    }

    std::vector<int64_t> found;
    std::vector<int64_t> near;
    // A capacity of 0 or less skips the search, and the pairs already in bonds stay as they are.
    bool full = capacity <= 0;
    for (size_t j = 0; j < n && !full; ++j) {
        // Such an atom got no key above; its zero key would make it search the cells around the
        // origin.
        if (!finite_atom(atoms[j])) continue;
        near.clear();
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj)
                for (int dk = -1; dk <= 1; ++dk) {
                    const CellKey c{key[j].i + di, key[j].j + dj, key[j].k + dk};
                    const auto it = cells.find(c);
                    if (it != cells.end()) near.insert(near.end(), it->second.begin(), it->second.end());
                }
        // The cells deliver their atoms in grid order, so sorting is what brings the partners of
        // an atom into ascending order. That also settles which pairs are kept when the capacity
        // is reached.
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (int64_t l : near) {
            if (l == static_cast<int64_t>(j)) continue;
            if (!bonded(atoms[j], atoms[static_cast<size_t>(l)], radius[j], radius[static_cast<size_t>(l)]))
                continue;
            found.push_back(static_cast<int64_t>(j));
            found.push_back(l);
            // found holds two entries per pair. The count covers the pairs found here, not those
            // that bonds already had.
            if (static_cast<int64_t>(found.size() / 2) >= capacity) {
                full = true;
                break;
            }
        }
    }

    if (bonds.empty()) {
        bonds = std::move(found);
        return 0;
    }
    std::unordered_set<uint64_t> given;
    auto pair_key = [](int64_t a, int64_t b) {
        // The first index fills the upper 32 bits and the second the lower, so a key is unique for
        // indices below 2^32. Direction matters: a given (0, 1) does not keep (1, 0) from being
        // added.
        return (static_cast<uint64_t>(a) << 32) ^ static_cast<uint64_t>(b);
    };
    for (size_t k = 0; k + 1 < bonds.size(); k += 2) given.insert(pair_key(bonds[k], bonds[k + 1]));
    for (size_t k = 0; k + 1 < found.size(); k += 2)
        if (!given.count(pair_key(found[k], found[k + 1]))) {
            bonds.push_back(found[k]);
            bonds.push_back(found[k + 1]);
        }
    bonds.shrink_to_fit();
    return 0;
} catch (const std::bad_alloc&) {
    return -2;
}

// Reads the table strictly in order: lines starting with "#", one heading, one line per element
// from 0 upwards, then the constant radius. Returns 0, or -2 with the reason in why; the caller
// adds the file names and reports. After a failure the table may be partly filled and must not be
// used.
int KTmol_read_atom_table(FILE* fp, KTmol_table& table, std::string& why) {
    table = KTmol_table{};
    std::string line;
    // Comments, then one heading line.
    do {
        if (!table_line(fp, line)) {
            why = "it holds no element lines";
            return -2;
        }
    } while (!line.empty() && line[0] == '#');
    skip_space(fp);
    for (int z = 0; z < KTmol_nelements; ++z) {
        if (!table_line(fp, line)) {
            why = "it ends before element " + std::to_string(z);
            return -2;
        }
        char* stop = nullptr;
        const long number = std::strtol(line.c_str(), &stop, 10);
        KTmol_element& e = table.elements[z];
        // Every line must carry its own number, so a missing, doubled or empty line is noticed at
        // once and does not shift all later elements by one.
        if (stop == line.c_str() || number != z) {
            why = "line " + std::to_string(z) + " of the elements is not numbered " +
                  std::to_string(z);
            return -2;
        }
        if (!table_words(line, e) || !table_slot(line, 21, e.vdw_radius) ||
            !table_slot(line, 26, e.ion_radius) || !table_slot(line, 31, e.user_radius) ||
            !table_slot(line, 36, e.red) || !table_slot(line, 41, e.green) ||
            !table_slot(line, 46, e.blue)) {
            why = "the line of element " + std::to_string(z) + " is damaged";
            return -2;
        }
    }
    skip_space(fp);
    // The shipped table always ends with the constant radius; a table without it is damaged.
    if (!table_line(fp, line) || line.size() < 21) {
        why = "it has no constant radius after the elements";
        return -2;
    }
    char* stop = nullptr;
    // The value begins in column 21, as the first slot of an element line does. The length test
    // above makes sure there is a character there.
    const char* at = line.c_str() + 20;
    const double r = std::strtod(at, &stop);
    if (stop == at || !std::isfinite(r)) {
        why = "its constant radius is no number";
        return -2;
    }
    table.const_radius = static_cast<float>(r);
    return 0;
}

// Gives the full name of the table, or an empty string when it is in none of the directories.
// list_out receives the searched list in both cases, so that the caller can name the places in its
// message.
std::string KTmol_find_atom_table(std::string* list_out) {
    std::string list = OMget_path(5);
    std::vector<char> expanded(8192);
    if (FILEmap_variables("$XP_PATH<0>/runtime/Keltrova", expanded.data(), expanded.size())) {
        // The blank is the separator that FILEpath_find is told to split the list at.
        list += ' ';
        list += expanded.data();
    }
    const char* found = FILEpath_find("atom.tab", list.c_str(), ' ');
    if (std::getenv("KT_ATOM_TABLE_DEBUG")) {
        std::fprintf(stderr, "atom table search path: %s\n", list.c_str());
        std::fprintf(stderr, "atom table full pathname: %s\n", found ? found : "(null)");
    }
    if (list_out) *list_out = list;
    return found ? found : "";
}

// Returns 0 when the fields are set, -1 when the table is not found or cannot be opened, and -2
// when it is damaged, a field cannot be set or memory runs out. A nonzero result of the parser is
// passed on unchanged and without a message from here.
int KTmol_build(FILE* fp, const char* file, OMobj_id reader, KTmol_parse_fn parse) try {
    // A null name would otherwise reach the "%s" of the messages, that of the out-of-memory
    // handler at the end included.
    if (!file) file = "";
    std::string list;
    const std::string path = KTmol_find_atom_table(&list);
    if (path.empty()) {
        ERRverror(kBuild, ERR_ERROR,
                  "\"%s\" is not read: the atom table \"atom.tab\" is in none of: %s", file,
                  list.c_str());
        return -1;
    }
    std::string why;
    FILE* tf = kt_io::open_input(path);
    if (!tf) {
        ERRverror(kBuild, ERR_ERROR, "Atom table file (atom.tab) can't read... \"%s\": %s",
                  path.c_str(), kt_io::why_unopened(path, errno).c_str());
        return -1;
    }
    const kt::om::Params p(reader);
    // Set before the table is read, so the reader shows which file was chosen even if it turns out
    // damaged.
    p.set("atom_table_file", path);

    auto table = std::make_unique<KTmol_table>();
    OMpush_status_range(0, 20);
    const int read = KTmol_read_atom_table(tf, *table, why);
    // The range is taken off before the result is looked at, so the early return for a damaged
    // table leaves none behind. The parser's range below is handled alike.
    OMpop_status_range();
    std::fclose(tf);
    if (read != 0) {
        ERRverror(kBuild, ERR_ERROR, "\"%s\" is not read: the atom table \"%s\" is damaged: %s",
                  file, path.c_str(), why.c_str());
        return -2;
    }

    KTmol_parse_result mol;
    OMpush_status_range(20, 70);
    const int parsed = parse(fp, file, mol);
    OMpop_status_range();
    if (parsed != 0) return parsed;

    OMstatus_check(70, "", nullptr);
    if (!set_balls(reader, file, *table, mol.atoms, mol.length_scale)) return -2;
    OMstatus_check(75, "", nullptr);
    if (!set_sticks(reader, file, *table, mol.atoms, mol.bonds)) return -2;
    OMstatus_check(85, "", nullptr);
    set_labels(reader, *table, mol.atoms);
    OMstatus_check(100, "", nullptr);
    return 0;
} catch (const std::bad_alloc&) {
    ERRverror(kBuild, ERR_ERROR, "\"%s\": out of memory for the molecule", file);
    return -2;
}
