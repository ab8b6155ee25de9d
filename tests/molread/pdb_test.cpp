// The PDB reader: atom records, element names, CONECT records, and the model through the reader
// module on files of other programs.
#include <fstream>

#include "src/molread/read_pdb.h"
#include "tests/molread/molread_test_util.h"

namespace molread_test {
namespace {

// An ATOM line with the name columns 13-16 and the coordinate columns as given.
std::string atomLine(int serial, const char* name4, const char* x = "   0.000",
                     const char* y = "   0.000", const char* z = "   0.000",
                     const char* record = "ATOM  ") {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%5d %-4.4s ALA A   1    %-8.8s%-8.8s%-8.8s  1.00  0.00\n",
                  record, serial, name4, x, y, z);
    return buf;
}

TEST(PdbElement, NamesGiveElements) {
    struct Case {
        const char* columns;  // 13-16
        const char* name;
        int element;
    };
    const Case cases[] = {
        {" CA ", "CA", 6},   {"CA  ", "CA", 6},   {"Ca  ", "Ca", 20},  {" FE ", "FE", 9},
        {"Fe  ", "Fe", 26},  {"1HB ", "HB1", 1},  {"Df  ", "Df", 7},   {" U  ", "U", 92},
        {" Q  ", "Q", -1},   {"Xe  ", "Xe", 54},  {"XE  ", "XE", -1},  {" N  ", "N", 7},
        {"Zn  ", "Zn", 30},  {"H1' ", "H1", 1},   {"O5* ", "O5", 8},   {"C1  ", "C1", 6},
    };
    for (const Case& c : cases) {
        KTmol_atom a;
        ASSERT_TRUE(KTpdb_parse_atom(atomLine(1, c.columns), a));
        EXPECT_STREQ(a.name, c.name) << "\"" << c.columns << "\"";
        EXPECT_EQ(KTpdb_element(a.name), c.element) << "\"" << c.columns << "\"";
    }
    for (const char* bad : {"ca  ", "12  ", "    "}) {
        KTmol_atom a;
        KTpdb_parse_atom(atomLine(1, bad), a);
        EXPECT_EQ(KTpdb_element(a.name), -2) << "\"" << bad << "\"";
    }
}

TEST(PdbAtom, ColumnsAsWritten) {
    struct Case {
        const char* x;
        float expected;
    };
    // An exponent or a plus sign loses its characters.
    const Case cases[] = {{"  12.500", 12.5f}, {" -3.25  ", -3.25f}, {"1.0E+01 ", 1.001f},
                          {"+2.0    ", 2.0f},   {"        ", 0.0f}};
    for (const Case& c : cases) {
        KTmol_atom a;
        KTpdb_parse_atom(atomLine(42, " C  ", c.x), a);
        EXPECT_FLOAT_EQ(a.x, c.expected) << c.x;
        EXPECT_EQ(a.serial, 42);
    }
    KTmol_atom a;
    KTpdb_parse_atom("ATOM   ", a);  // columns past the end are empty
    EXPECT_STREQ(a.name, "");
    EXPECT_EQ(a.serial, 0);
}

class PdbReadTest : public MolreadTest {
  protected:
    int parse(const std::string& text, KTmol_parse_result& out, std::string* reports = nullptr) {
        const std::string path = fixture("m.pdb", text);
        FILE* fp = std::fopen(path.c_str(), "rb");
        kt_test::Capture cap;
        const int r = KTpdb_parse(fp, path.c_str(), out);
        if (reports) *reports = cap.text();
        std::fclose(fp);
        return r;
    }
};

TEST_F(PdbReadTest, ConectBondsComeFirst) {
    const std::string text = atomLine(1, " C  ") + atomLine(2, " O  ", "   1.200") +
                             atomLine(3, " N  ", "  -1.300") + "CONECT    1    2    3\n" +
                             "CONECT    3    0    2\nEND\n";
    KTmol_parse_result m;
    ASSERT_EQ(parse(text, m), 0);
    ASSERT_EQ(m.atoms.size(), 3u);
    EXPECT_EQ(m.length_scale, 1.0);
    // CONECT (1,2) and (1,3); a list whose number starts with 0 ends there; then the
    // distance bonds not already given in that order.
    EXPECT_EQ(m.bonds, (std::vector<int64_t>{0, 1, 0, 2, 1, 0, 2, 0}));
}

TEST_F(PdbReadTest, FailuresAreReportedWithTheFile) {
    struct Case {
        const char* what;
        std::string text;
        const char* report;
    };
    const Case cases[] = {
        {"CONECT to a serial no atom has", atomLine(1, " C  ") + "CONECT    1    9\n",
         "names atom 9"},
        {"five-digit serials run together", atomLine(1, " C  ") + "CONECT    11234512346\n",
         "names atom"},
        {"lower-case first letter", atomLine(1, "ca  "), "begins with no capital letter"},
        {"name without a letter", atomLine(1, "12  "), "line 1"},
        {"no atoms", "HEADER    NOTHING\nEND\n", "no ATOM or HETATM"},
        {"atoms only after END", "END\n" + atomLine(1, " C  "), "no ATOM or HETATM"},
    };
    for (const Case& c : cases) {
        KTmol_parse_result m;
        std::string reports;
        EXPECT_EQ(parse(c.text, m, &reports), -2) << c.what;
        EXPECT_NE(reports.find(c.report), std::string::npos) << c.what << ": " << reports;
        EXPECT_NE(reports.find("m.pdb"), std::string::npos) << c.what;
        EXPECT_TRUE(m.atoms.empty() && m.bonds.empty()) << c.what;
    }
}

TEST_F(PdbReadTest, ModelsAreOneMoleculeAndConectAfterEndmdlIsNotRead) {
    const std::string text = "MODEL        1\n" + atomLine(1, " C  ") + "ENDMDL\n" +
                             "MODEL        2\n" + atomLine(1, " C  ", "  10.000") + "ENDMDL\n" +
                             "CONECT    1    9\nEND\n";
    KTmol_parse_result m;
    ASSERT_EQ(parse(text, m), 0);  // the CONECT naming atom 9 is never read
    EXPECT_EQ(m.atoms.size(), 2u);
    EXPECT_FLOAT_EQ(m.atoms[1].x, 10.0f);
    EXPECT_TRUE(m.bonds.empty());
}

TEST_F(PdbReadTest, ReaderModuleBuildsTheModel) {
    const std::string path = fixture(
        "w.pdb", "HETATM    1  O   HOH     1       0.000   0.000   0.000\n"
                 "HETATM    2  H1  HOH     1       0.957   0.000   0.000\n"
                 "HETATM    3  H2  HOH     1      -0.240   0.927   0.000\n"
                 "HETATM    4 Q    UNK     2      20.000   0.000   0.000\nEND\n");
    OMobj_id r = makeReader("KTmolReader", "pdb", path);
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    EXPECT_EQ(intOf(r, "done"), 46);
    const OMobj_id balls = sub(r, "Balls");
    int64_t n = 0;
    FLDget_nnodes(balls, &n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(coordsOf(balls)[3], 0.957f);
    // Colours of oxygen and hydrogen from the table; the unknown atom takes entry 0's.
    const std::vector<float> rgb = nodeDataOf(balls, 1);
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.05f);
    EXPECT_FLOAT_EQ(rgb[9], 1.0f);
    EXPECT_FLOAT_EQ(rgb[10], 0.08f);
    EXPECT_EQ(connectOf(balls), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(floatArrayOf(r, "VdwRadius"), (std::vector<float>{1.52f, 1.20f, 1.20f, 1.50f}));
    // Hydrogen has no ionic radius in the table: entry 0's.
    EXPECT_EQ(floatArrayOf(r, "IonRadius"), (std::vector<float>{1.40f, 1.00f, 1.00f, 1.00f}));
    // O-H twice each way, H-H not (1.51 > 1.3 x 0.708), the far atom alone.
    const OMobj_id sticks = sub(r, "Sticks");
    FLDget_nnodes(sticks, &n);
    EXPECT_EQ(n, 8);
    const std::vector<float> sxyz = coordsOf(sticks);
    ASSERT_EQ(sxyz.size(), 24u);
    EXPECT_FLOAT_EQ(sxyz[3], 0.957f * 0.5f);  // the first half-stick ends midway
    EXPECT_EQ(connectOf(sticks), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(stringsOf(r, "atom_symbols"), (std::vector<std::string>{"O", "H", "H", "X"}));
    EXPECT_EQ(stringsOf(r, "atom_symbols_and_num"),
              (std::vector<std::string>{"1O", "2H", "3H", "4X"}));
    EXPECT_EQ(intOf(sub(r, "TextField"), "align_vert"), 2);
}

TEST_F(PdbReadTest, MissingOrDamagedAtomTable) {
    const std::string path = fixture("c.pdb", atomLine(1, " C  "));
    dropTable();
    {
        kt_test::Capture cap;
        OMobj_id r = makeReader("KTmolReader", "pdb", path, "r1");
        EXPECT_EQ(intOf(r, "err_no"), -1);
        EXPECT_EQ(cap.count(), 1u);
        EXPECT_NE(cap.text().find("atom.tab"), std::string::npos) << cap.text();
    }
    const std::string shipped = shipped_table();
    setTable(shipped.substr(0, shipped.find("\n50  ") + 1));
    {
        kt_test::Capture cap;
        OMobj_id r = makeReader("KTmolReader", "pdb", path, "r2");
        EXPECT_EQ(intOf(r, "err_no"), -2);
        EXPECT_EQ(cap.count(), 1u);
        EXPECT_NE(cap.text().find("damaged"), std::string::npos) << cap.text();
    }
}

// Files of other programs: PDB entries with CONECT records, alternate locations and ANISOU
// lines, and HETATM names such as "CL16".
TEST_F(PdbReadTest, FilesOfOtherPrograms) {
    struct Case {
        const char* file;
        int64_t atoms;
    };
    const Case cases[] = {{"pdb/3al1-cut.pdb", 40}, {"pdb/tiny.pdb", 37}, {"pdb/small02.pdb", 36}};
    for (const Case& c : cases) {
        KTmol_parse_result m;
        FILE* fp = std::fopen(data_file(c.file).c_str(), "rb");
        ASSERT_TRUE(fp) << c.file;
        ASSERT_EQ(KTpdb_parse(fp, c.file, m), 0) << c.file;
        std::fclose(fp);
        EXPECT_EQ(int64_t(m.atoms.size()), c.atoms) << c.file;
        EXPECT_FALSE(m.bonds.empty()) << c.file;
        for (const KTmol_atom& a : m.atoms) EXPECT_GE(a.element, 1) << c.file << " " << a.name;
    }
    // Both alternate locations of a side chain are atoms: 3al1's CB A and CB B.
    KTmol_parse_result m;
    FILE* fp = std::fopen(data_file("pdb/3al1-cut.pdb").c_str(), "rb");
    ASSERT_EQ(KTpdb_parse(fp, "3al1-cut.pdb", m), 0);
    std::fclose(fp);
    EXPECT_EQ(m.atoms[10].serial, 11);
    EXPECT_EQ(m.atoms[11].serial, 12);
    EXPECT_STREQ(m.atoms[10].name, "CB");
    EXPECT_STREQ(m.atoms[3].name, "H1");  // "1H" of the acetyl cap
    // The CONECT records of the acetyl cap lead the list: 1-2, 1-3, 1-7, 2-1, 3-1, 3-4 ...
    EXPECT_EQ(std::vector<int64_t>(m.bonds.begin(), m.bonds.begin() + 8),
              (std::vector<int64_t>{0, 1, 0, 2, 0, 6, 1, 0}));
}

}  // namespace
}  // namespace molread_test

namespace molread_test {
namespace {

// Every PDB file of the fetched packages (scripts/fetch-test-models-chem) reads into a model
// without a report: one ball per atom record up to the first END, and sticks for its bonds.
TEST_F(PdbReadTest, EveryFetchedFileReads) {
    const char* env = std::getenv("KT_TEST_MODELS");
    const fs::path models = env ? fs::path(env) : source_root() / "build/test-models";
    const fs::path folder = models / "pymol-data";
    if (!fs::is_directory(folder))
        GTEST_SKIP() << folder << " is absent: scripts/fetch-test-models-chem fetches it";
    int files = 0, k = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".pdb") continue;
        const std::string path = entry.path().string();
        int64_t records = 0;
        {
            std::ifstream in(path);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) ++records;
                else if (line.rfind("END", 0) == 0 && line.rfind("ENDMDL", 0) != 0) break;
            }
        }
        kt_test::Capture cap;
        const std::string name = "f" + std::to_string(k++);
        OMobj_id r = makeReader("KTmolReader", "pdb", path, name.c_str());
        EXPECT_EQ(intOf(r, "err_no", 0), 0) << path << ": " << cap.text();
        EXPECT_EQ(cap.count(), 0u) << path << ": " << cap.text();
        int64_t balls = 0, sticks = 0;
        FLDget_nnodes(sub(r, "Balls"), &balls);
        FLDget_nnodes(sub(r, "Sticks"), &sticks);
        EXPECT_EQ(balls, records) << path;
        EXPECT_GT(sticks, 0) << path;
        ++files;
    }
    EXPECT_GT(files, 5);
}

}  // namespace
}  // namespace molread_test
