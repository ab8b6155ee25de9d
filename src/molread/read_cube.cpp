/*
 * Turns a Gaussian cube file into a three-dimensional field with one node data component for the
 * density or for each orbital, and points the reader object's "out" at it. KTread_cube first scans
 * the words for the kind, which rewinds the stream; read_cube then takes heading, atom count, grid
 * lines, atoms, orbital numbers and values in that order. Counts are checked against the bytes
 * left before arrays are sized by them. The field is made after the last value is read and
 * installed once it is filled, so a failure on the way leaves "out" alone.
 */
#include "src/molread/read_cube.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/om/pending_object.h"
#include "src/molread/mol_read_util.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kCube = "KTread_cube";
constexpr size_t kCubeLine = 79;
constexpr const char* kDensityLabel = "Density or Potential";
constexpr const char* kCubeUnits = "Angstroms";

int cube_fail(const char* file, int code, const char* format, const std::string& detail = {}) {
    std::string text = "\"" + std::string(file) + "\": ";
    text += format;
    ERRverror(kCube, ERR_ERROR, text.c_str(), detail.c_str());
    return code;
}

// The same, naming the line of the stream's position: the line of the word just read.
int cube_fail_here(FILE* fp, const char* file, int code, const char* format,
                   const std::string& detail = {}) {
    std::string text = "\"" + std::string(file) + "\", line " +
                       std::to_string(KTmol_line_at(fp)) + ": ";
    text += format;
    ERRverror(kCube, ERR_ERROR, text.c_str(), detail.c_str());
    return code;
}

// The size of a point or atom count whose sign only marks its meaning; the most negative count
// has no positive twin and stands for the largest.
int64_t magnitude(int64_t v) {
    if (v >= 0) return v;
    // Negating INT64_MIN would overflow; turned into the largest count, it fails read_cube's check
    // against the file size instead.
    return v == INT64_MIN ? INT64_MAX : -v;
}

// The text starting in one of the first `ncols` columns of the line.
bool text_within(const std::string& line, const char* text, size_t ncols) {
    const size_t n = std::strlen(text);
    for (size_t p = 0; p < ncols; ++p)
        if (line.compare(p, n, text) == 0) return true;
    return false;
}


// What read_cube gathers before it makes the field. axis[k] is the step from one grid point to the
// next along index k, so three such vectors and the origin place every point.
struct CubeGrid {
    float origin[3] = {};
    int64_t n[3] = {};
    float axis[3][3] = {};
    std::vector<float> atoms;  // 5 per atom: number, charge, x, y, z
    // The orbital numbers that go into the component labels; empty for a density.
    std::vector<int64_t> orbitals;
    std::vector<float> values;  // file order
};

int read_cube(OMobj_id reader, const char* file, FILE* fp, bool orbitals) try {
    const char* kind = orbitals ? "SCF Molecular Orbitals" : "SCF Total Density";
    std::string line;
    // The first line is passed over; `line` then holds the second, where the search for the kind
    // text starts.
    if (!KTmol_read_piece(fp, kCubeLine, line) || !KTmol_read_piece(fp, kCubeLine, line))
        return cube_fail(file, -13, "the file ends within its first two lines");
    bool found = text_within(line, kind, 4);
    for (int l = 3; !found && l <= 5 && KTmol_read_piece(fp, kCubeLine, line); ++l)
        found = text_within(line, kind, l == 5 ? 1 : 4);
    if (!found) return cube_fail(file, -2, "no \"%s\" in lines 2 to 5", kind);

    CubeGrid g;
    int64_t natoms = 0;
    std::string word;
    if (!KTmol_read_long(fp, natoms, &word))
        return cube_fail_here(fp, file, -2, "the atom count is no number (\"%s\")", word);
    // The sign tells the two kinds apart: -3 means three atoms in an orbital file but is refused
    // in a density file, while 0 passes in both.
    if (orbitals ? natoms >= 1 : natoms < 0)
        return cube_fail(file, -13,
                         orbitals ? "the atom count of an orbital file must be 0 or negative"
                                  : "the atom count of a density file must not be negative");
    natoms = magnitude(natoms);
    // Once a number fails, `ok` keeps the later reads from running, so `word` still holds the
    // failing word, or is empty at the end of the file.
    bool ok = true;
    for (float& v : g.origin) ok = ok && KTmol_read_float(fp, v, &word);
    for (int k = 0; k < 3 && ok; ++k) {
        ok = KTmol_read_long(fp, g.n[k], &word);
        for (float& v : g.axis[k]) ok = ok && KTmol_read_float(fp, v, &word);
    }
    if (!ok && word.empty()) return cube_fail(file, -2, "the file ends within the grid lines");
    if (!ok) return cube_fail_here(fp, file, -2, "the grid lines are damaged (at \"%s\")", word);
    // A negative point count only says the axis is in angstrom: the count is its size.
    for (int64_t& n : g.n) {
        n = magnitude(n);
        if (n == 0) return cube_fail(file, -2, "a grid axis has no points");
    }

    // Counts are checked against what the rest of the file can hold before anything is made
    // for them: a number takes at least one character and a separator.
    const int64_t left = KTmol_bytes_left(fp);
    // With 100 bytes left this allows 51 numbers, the extra one covering a last number without a
    // separator. When the size is unknown, the limit of INT64_MAX / 8 still keeps 5 * natoms and 3
    // * nnodes from overflowing.
    const int64_t most = left < 0 ? INT64_MAX / 8 : left / 2 + 1;
    if (natoms > most / 5)
        return cube_fail(file, -2, "the file is too short for its %s atoms",
                         std::to_string(natoms));
    g.atoms.resize(static_cast<size_t>(5 * natoms));
    for (int64_t a = 0; a < natoms; ++a) {
        int64_t number = 0;
        float* at = &g.atoms[static_cast<size_t>(5 * a)];
        if (!KTmol_read_long(fp, number, &word) || !KTmol_read_float(fp, at[1], &word) ||
            !KTmol_read_float(fp, at[2], &word) || !KTmol_read_float(fp, at[3], &word) ||
            !KTmol_read_float(fp, at[4], &word))
            return word.empty()
                       ? cube_fail(file, -2, "the file ends within atom line %s",
                                   std::to_string(a + 1))
                       : cube_fail_here(fp, file, -2, "atom line %s is damaged",
                                        std::to_string(a + 1) + " (at \"" + word + "\")");
        at[0] = static_cast<float>(number);
        // Progress runs from 10 towards 50. The division is sound because the loop body does not
        // run for 0 atoms.
        OMstatus_check(static_cast<int>(10 + 40 * a / natoms), "", nullptr);
    }

    // The number of values stored at each grid point: 1 for a density, the orbital count
    // otherwise.
    int64_t m = 1;
    if (orbitals) {
        m = 0;
        // Numbers below 1 are passed over until a positive one comes, so m is at least 1 when
        // `most` is divided by it below.
        while (m < 1)
            if (!KTmol_read_long(fp, m, &word))
                return word.empty()
                           ? cube_fail(file, -2, "the file ends before its orbital count")
                           : cube_fail_here(fp, file, -2, "no orbital count before \"%s\"", word);
        // The INT_MAX limit is there because m and the orbital index are later cast to int for the
        // field calls.
        if (m > most || m > INT_MAX)
            return cube_fail(file, -2, "the file is too short for %s orbitals",
                             std::to_string(m));
        g.orbitals.resize(static_cast<size_t>(m));
        for (int64_t& o : g.orbitals)
            if (!KTmol_read_long(fp, o, &word))
                return cube_fail_here(fp, file, -2, "an orbital number is damaged (at \"%s\")",
                                      word);
    }

    int64_t nnodes = 1;
    for (int64_t n : g.n) {
        // Comparing with a quotient keeps the product from overflowing; n is at least 1 by the
        // check above. With most = 51 and a 4 x 4 x 4 grid, nnodes goes 1, 4, 16, and 16 exceeds
        // 51 / 4 = 12, so the grid is refused.
        if (n > most || nnodes > most / n)
            return cube_fail(file, -2, "the file is too short for its grid of %s points",
                             std::to_string(g.n[0]) + " x " + std::to_string(g.n[1]) + " x " +
                                 std::to_string(g.n[2]));
        nnodes *= n;
    }
    if (nnodes > most / m)
        return cube_fail(file, -2, "the file is too short for %s values",
                         std::to_string(nnodes) + " x " + std::to_string(m));
    const int64_t total = nnodes * m;
    g.values.resize(static_cast<size_t>(total));
    // All values are held before any go into the field, because the file keeps the orbitals of one
    // point together while the field takes one array per orbital.
    for (int64_t i = 0; i < total; ++i) {
        if (!KTmol_read_float(fp, g.values[static_cast<size_t>(i)], &word)) {
            if (word.empty())
                return cube_fail(file, -2, "the file ends after %s values",
                                 std::to_string(i) + " of " + std::to_string(total));
            return cube_fail_here(fp, file, -2, "value %s",
                                  std::to_string(i + 1) + " is no finite number (\"" + word +
                                      "\")");
        }
    }

    // The field: first index fastest, where the file runs the third index fastest.
    kt::om::PendingObject field;
    field.id = FLDcreate(reader, "Mesh_Struct Node_Data", nullptr);
    if (OMis_null_obj(field.id)) return cube_fail(file, -2, "cannot make the output field");
    // Read again from the file when a saved network is loaded; a save keeps none of it.
    OMset_obj_atts(field.id, OM_atts_nosave);
    const int64_t n1 = g.n[0], n2 = g.n[1], n3 = g.n[2];
    ArrBlock<float> xyz;
    if (!xyz.alloc(3 * nnodes)) return cube_fail(file, -2, "out of memory for the coordinates");
    float* c = xyz.get();
    // The axes may be skewed, so each coordinate adds a share of all three axis vectors: point (1,
    // 2, 0) is origin + axis[0] + 2 * axis[1]. The sum is formed in double and rounded once. The
    // loop order must stay the same as in the value loops below, or values land on the wrong
    // points.
    for (int64_t i3 = 0; i3 < n3; ++i3)
        for (int64_t i2 = 0; i2 < n2; ++i2)
            for (int64_t i1 = 0; i1 < n1; ++i1)
                for (int d = 0; d < 3; ++d)
                    *c++ = static_cast<float>(double(g.origin[d]) + i1 * double(g.axis[0][d]) +
                                              i2 * double(g.axis[1][d]) +
                                              i3 * double(g.axis[2][d]));
    const int64_t dims[3] = {n1, n2, n3};
    // Taken before the call below, since function arguments are evaluated in no fixed order and
    // release() could come first.
    const int64_t ncoord = xyz.size();
    // release() gives up the array and OM_SET_ARRAY_FREE passes it to the field. The chain stops
    // at the first failure, so xyz keeps its array when one of the earlier calls fails.
    if (FLDset_ndim(field.id, 3) != 1 || FLDset_dims(field.id, dims) != 1 ||
        FLDset_nspace(field.id, 3) != 1 ||
        FLDset_coord(field.id, xyz.release(), ncoord, OM_SET_ARRAY_FREE) != 1 ||
        FLDset_node_data_ncomp(field.id, static_cast<int>(m)) != 1)
        return cube_fail(file, -2, "cannot set the grid of the output field");
    for (int64_t o = 0; o < m; ++o) {
        const std::string label =
            orbitals ? "MO number=" + std::to_string(g.orbitals[static_cast<size_t>(o)])
                     : kDensityLabel;
        ArrBlock<float> comp;
        if (!comp.alloc(nnodes)) return cube_fail(file, -2, "out of memory for the values");
        float* v = comp.get();
        // In the file the orbital index runs fastest, then i3, i2 and i1. With m = 2 and a 2 x 3 x
        // 4 grid, o = 1 at point (1, 2, 3) reads index 1 + 2 * (3 + 4 * (2 + 3 * 1)) = 47, the
        // last of 48 values.
        for (int64_t i3 = 0; i3 < n3; ++i3)
            for (int64_t i2 = 0; i2 < n2; ++i2)
                for (int64_t i1 = 0; i1 < n1; ++i1)
                    *v++ = g.values[static_cast<size_t>(o + m * (i3 + n3 * (i2 + n2 * i1)))];
        if (FLDset_node_data_comp(field.id, static_cast<int>(o), 1, label.c_str(), kCubeUnits) !=
                1 ||
            FLDset_node_data(field.id, static_cast<int>(o), comp.release(), DTYPE_FLOAT, nnodes,
                             OM_SET_ARRAY_FREE) != 1)
            return cube_fail(file, -2, "cannot set the values of the output field");
    }
    const int64_t natom_values = static_cast<int64_t>(g.atoms.size());
    // The array is added even when there are no atoms; only the filling is skipped then. It is
    // copied because g frees its own storage on return.
    if (FLDadd_float_array(field.id, "out_atom_data", natom_values) != 1 ||
        (natom_values > 0 && FLDset_array_float(field.id, "out_atom_data", natom_values,
                                                g.atoms.data(), OM_SET_ARRAY_COPY) != 1))
        return cube_fail(file, -2, "cannot set the atoms of the output field");
    for (int64_t a = 0; a < natoms; ++a)
        OMstatus_check(static_cast<int>(50 + 30 * a / natoms), "", nullptr);

    // Kept apart so that the reference set below does not depend on what install() leaves in
    // `field`.
    const OMobj_id made = field.id;
    field.install(reader, "cube_field");
    OMobj_id out = kt::om::Params(reader).find("out");
    OMset_obj_ref_mode(out, 1);
    OMset_obj_ref(out, made, 0);
    return 0;
} catch (const std::bad_alloc&) {
    // The function's locals are already destroyed when this handler runs, which frees the large
    // arrays; the parameters can still be used.
    return cube_fail(file, -2, "out of memory for the grid");
}

}  // namespace

// The exact word "SCF" may stand anywhere, and the first matching word after it decides: "SCF
// Total Density" gives 1, "SCF Molecular Orbitals" gives 2. Without a match the whole file is
// read. The rewind matters because read_cube counts its heading lines from the top.
int KTcube_classify(FILE* fp) {
    std::string word;
    bool scf = false;
    int kind = 0;
    while (KTmol_read_word(fp, word)) {
        if (!scf) {
            scf = word == "SCF";
        } else if (word == "Density" || word == "Potential") {
            kind = 1;
            break;
        } else if (word == "Orbitals") {
            kind = 2;
            break;
        }
    }
    std::rewind(fp);
    return kind;
}

int KTread_cube_density(OMobj_id reader, const char* file, FILE* fp) {
    return read_cube(reader, file, fp, false);
}

int KTread_cube_orbitals(OMobj_id reader, const char* file, FILE* fp) {
    return read_cube(reader, file, fp, true);
}

int KTread_cube(const char* file, FILE* fp, OMobj_id obj, OMobj_id, int) {
    // cube_fail builds a std::string from the name, which must not be null.
    if (!file) file = "";
    const int kind = KTcube_classify(fp);
    OMstatus_check(10, "", nullptr);
    int r = -22;
    if (kind == 1) {
        r = KTread_cube_density(obj, file, fp);
    } else if (kind == 2) {
        r = KTread_cube_orbitals(obj, file, fp);
    } else {
        cube_fail(file, -22, "no \"SCF\" followed by \"Density\", \"Potential\" or \"Orbitals\": "
                             "not a cube file");
    }
    OMstatus_check(80, "", nullptr);
    return r;
}

// Goes by the label read_cube gave the first component: kDensityLabel means 47, another label such
// as "MO number=5" means 48. The buffer has to stay longer than kDensityLabel, or the comparison
// could not match.
int KTcube_type_code(OMobj_id out) {
    int n = 0;
    if (FLDget_node_data_ncomp(out, &n) != 1 || n < 1) return 0;
    char label[30] = "";
    if (FLDget_node_data_label(out, 0, label, sizeof label) != 1) return 0;
    return std::strcmp(label, kDensityLabel) == 0 ? 47 : 48;
}

namespace {
// Static storage keeps the pointer handed out below valid while the program runs.
const KTreader_desc kCubeDesc = {nullptr, KTread_cube, nullptr, KTcube_type_code};
}  // namespace

const KTreader_desc* KTreader_desc_cube() {
    return &kCubeDesc;
}
