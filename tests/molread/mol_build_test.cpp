// The atom table, the bonds found by distance and the model a molecule read leaves behind.
#include <cmath>
#include <random>

#include "tests/molread/molread_test_util.h"

namespace molread_test {
namespace {

// The stream is rewound so that the reader starts at the first byte. The caller closes it, and the
// temporary file goes with it.
FILE* tableStream(const std::string& text) {
    FILE* fp = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), fp);
    std::rewind(fp);
    return fp;
}

int readTable(const std::string& text, KTmol_table& t, std::string& why) {
    FILE* fp = tableStream(text);
    const int r = KTmol_read_atom_table(fp, t, why);
    std::fclose(fp);
    return r;
}

// The shipped table with line `z` of the elements replaced.
std::string tableWithLine(int z, const std::string& line) {
    std::string t = shipped_table();
    char head[8];
    // The number is padded to three columns, as the table writes it: 6 becomes "6" and three
    // blanks. The newline in front keeps 6 from matching the end of 16, and also means that the
    // table's very first line cannot be replaced this way.
    std::snprintf(head, sizeof head, "\n%-3d ", z);
    const size_t at = t.find(head);
    const size_t end = t.find('\n', at + 1);
    // The first part keeps the newline before the old line and the last part starts with the one
    // after it, so the new line is passed without a line end.
    return t.substr(0, at + 1) + line + t.substr(end);
}

TEST(MolAtomTable, ShippedTableReadsWhole) {
    KTmol_table t;
    std::string why;
    ASSERT_EQ(readTable(shipped_table(), t, why), 0) << why;
    EXPECT_STREQ(t.elements[6].symbol, "C");
    EXPECT_STREQ(t.elements[6].name, "Carbon");
    EXPECT_FLOAT_EQ(t.elements[6].vdw_radius, 1.70f);
    EXPECT_FLOAT_EQ(t.elements[6].ion_radius, -1.0f);  // "*": none given
    EXPECT_FLOAT_EQ(t.elements[8].red, 1.0f);
    EXPECT_STREQ(t.elements[104].name, "Rutherfordium");  // a name that fills its columns
    EXPECT_STREQ(t.elements[105].symbol, "Db");
    EXPECT_FLOAT_EQ(t.const_radius, 0.30f);
    // Entry 0 is every fallback: it must give every value.
    const KTmol_element& e0 = t.elements[0];
    // A value that is not given reads as -1, as with carbon's ion radius above, so a value of at
    // least 0 was really in the table.
    for (float v : {e0.vdw_radius, e0.ion_radius, e0.user_radius, e0.red, e0.green, e0.blue})
        EXPECT_GE(v, 0.0f);
}

TEST(MolAtomTable, DamagedTablesAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        const char* why;
    };
    const std::string shipped = shipped_table();
    const Case cases[] = {
        {"line numbered 7 in position 6", tableWithLine(6, "7   C  Carbon         1.70*     0.76 0.56 0.56 0.56"), "not numbered 6"},
        {"a slot that is no number", tableWithLine(6, "6   C  Carbon         x.70*     0.76 0.56 0.56 0.56"), "element 6 is damaged"},
        {"a line cut before its colours", tableWithLine(6, "6   C  Carbon         1.70*     0.76"), "element 6 is damaged"},
        {"no name", tableWithLine(6, "6   C"), "element 6 is damaged"},
        {"short table", shipped.substr(0, shipped.find("\n50  ") + 1), "ends before element 50"},
        {"no constant radius", shipped.substr(0, shipped.rfind("constant radius")), "no constant radius"},
        {"constant radius no number", shipped.substr(0, shipped.rfind("constant radius")) + "constant radius      abc\n", "no number"},
        {"empty", "", "no element lines"},
    };
    for (const Case& c : cases) {
        KTmol_table t;
        std::string why;
        EXPECT_EQ(readTable(c.text, t, why), -2) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

KTmol_atom atomAt(int element, float x, float y = 0, float z = 0, int serial = 0) {
    KTmol_atom a;
    a.element = element;
    a.x = x;
    a.y = y;
    a.z = z;
    a.serial = serial;
    return a;
}

TEST(MolDetectBonds, DistanceLimits) {
    struct Case {
        const char* what;
        int e1, e2;
        float d;
        bool bonded;
    };
    // Two atoms bond up to 1.3 times the sum of their bond radii. For two carbons that is 1.3 *
    // 1.514 = 1.9682, between the two distances tested. Without an element both radii are 0 and
    // the sum is taken as 3.5, giving 4.55. Element 200 counts as 105 with radius 1.85, so that
    // pair reaches 4.81.
    const Case cases[] = {
        {"no element, within 4.55", 0, 0, 4.549f, true},
        {"no element, past 4.55", -1, -1, 4.551f, false},
        {"unknown and entry 0 alike", -1, 0, 4.5f, true},
        {"carbon pair at 1.968", 6, 6, 1.968f, true},
        {"carbon pair at 1.969", 6, 6, 1.969f, false},
        {"element above the table counts as 105", 200, 105, 4.80f, true},
    };
    for (const Case& c : cases) {
        std::vector<KTmol_atom> atoms = {atomAt(c.e1, 0), atomAt(c.e2, c.d)};
        std::vector<int64_t> bonds;
        ASSERT_EQ(KTmol_detect_bonds(atoms, bonds, 100), 0);
        EXPECT_EQ(bonds, c.bonded ? std::vector<int64_t>({0, 1, 1, 0}) : std::vector<int64_t>{})
            << c.what;
    }
}

TEST(MolDetectBonds, MergesWithGivenBondsByOrder) {
    // Neighbours are 1.5 apart and bond; the outer two are 3.0 apart, past the limit of 1.968.
    const std::vector<KTmol_atom> atoms = {atomAt(6, 0), atomAt(6, 1.5f), atomAt(6, 3.0f)};
    // (0,1) given in the same order is not added again; (2,1) given reversed adds (1,2).
    std::vector<int64_t> bonds = {0, 1, 2, 1};
    ASSERT_EQ(KTmol_detect_bonds(atoms, bonds, 100), 0);
    // The search finds (0,1), (1,0), (1,2) and (2,1) in that order. The first and the last are
    // given already, so the other two are appended behind the given pairs, which keep their
    // places.
    EXPECT_EQ(bonds, (std::vector<int64_t>{0, 1, 2, 1, 1, 0, 1, 2}));
}

TEST(MolDetectBonds, StopsWhenTheListIsFull) {
    const std::vector<KTmol_atom> atoms = {atomAt(6, 0), atomAt(6, 1.5f), atomAt(6, 3.0f)};
    std::vector<int64_t> bonds;
    ASSERT_EQ(KTmol_detect_bonds(atoms, bonds, 3), 0);
    // The limit counts ordered pairs, not list entries: three pairs make six numbers. The fourth
    // pair, (2,1), is dropped without an error, so a full list can hold a bond in one order only.
    EXPECT_EQ(bonds, (std::vector<int64_t>{0, 1, 1, 0, 1, 2}));
}

TEST(MolDetectBonds, AtomsWithoutAPlaceBondToNothing) {
    const float inf = INFINITY, nan = NAN;
    // Two atoms both at infinity differ by NaN, which no comparison accepts as near. The last two
    // are finite, but their difference of 6e38 is past the largest float. The good pair behind
    // them must still be found under its own indices, 3 and 4.
    const std::vector<KTmol_atom> atoms = {atomAt(6, inf), atomAt(6, inf), atomAt(6, nan),
                                           atomAt(6, 0), atomAt(6, 1.5f),
                                           atomAt(6, 3e38f), atomAt(6, -3e38f)};
    std::vector<int64_t> bonds;
    ASSERT_EQ(KTmol_detect_bonds(atoms, bonds, 100), 0);
    EXPECT_EQ(bonds, (std::vector<int64_t>{3, 4, 4, 3}));
}

// The search grid must find exactly what a test of every ordered pair finds, in the same order.
TEST(MolDetectBonds, SameAsEveryPairTested) {
    // The fixed seed repeats the same atoms from run to run. The order in which the arguments
    // below draw from it does not matter, as the expected list is worked out from the finished
    // atoms.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-8.0f, 8.0f);
    std::uniform_int_distribution<int> el(-1, 40);
    std::vector<KTmol_atom> atoms;
    for (int i = 0; i < 400; ++i) atoms.push_back(atomAt(el(rng), pos(rng), pos(rng), pos(rng)));
    std::vector<int64_t> expected;
    for (size_t j = 0; j < atoms.size(); ++j)
        for (size_t l = 0; l < atoms.size(); ++l) {
            if (l == j) continue;
            // Subtracted in float, then squared and summed in double. Another mix of the two could
            // round a pair that lies right at the limit to the other side.
            const float dx = atoms[j].x - atoms[l].x, dy = atoms[j].y - atoms[l].y,
                        dz = atoms[j].z - atoms[l].z;
            const double d = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz);
            double r = KTmol_bond_radius(atoms[j].element) + KTmol_bond_radius(atoms[l].element);
            // Applies only when both radii are 0. A carbon beside an atom of no element keeps the
            // sum 0.757 and bonds up to about 0.98.
            if (r == 0) r = 3.5;
            if (d <= 1.3 * r) {
                expected.push_back(int64_t(j));
                expected.push_back(int64_t(l));
            }
        }
    std::vector<int64_t> bonds;
    // The capacity has to exceed the number of pairs found, or the list would stop early and
    // differ from the expected one.
    ASSERT_EQ(KTmol_detect_bonds(atoms, bonds, KTmol_pdb_bond_capacity), 0);
    EXPECT_EQ(bonds, expected);
    // Two empty lists would agree as well, so this makes sure that the comparison had something to
    // compare.
    EXPECT_FALSE(expected.empty());
}

TEST(MolBondRadius, ClampsElementNumbers) {
    // The result 0 is what brings in the 3.5 fallback when both atoms of a pair have no element.
    EXPECT_EQ(KTmol_bond_radius(-1), 0.0);
    EXPECT_EQ(KTmol_bond_radius(6), 0.757);
    EXPECT_EQ(KTmol_bond_radius(105), 1.85);
    EXPECT_EQ(KTmol_bond_radius(500), 1.85);
}

}  // namespace
}  // namespace molread_test
