// The cube reader: density and orbital files, the grid's node order, the kind of a file, and
// damaged or hostile files.
#include <chrono>

#include "src/molread/read_cube.h"
#include "tests/molread/molread_test_util.h"

namespace molread_test {
namespace {

// A cube file: the kind line, the atom count, a grid with steps 1, 10 and 100 along x, y and z
// from (0.5, 0, 0), `natoms` carbon atoms, the orbital line when given, and `values`.
std::string cube(const std::string& kind_line, int natoms_signed, const int64_t n[3],
                 const std::string& orbital_line, const std::vector<std::string>& values) {
    std::string t = " title line\n" + kind_line + "\n";
    // The sign goes into the file as given. withAtomCount searches for this line by its exact
    // text, the two blanks and "0.5" included, so the two must change together.
    t += std::to_string(natoms_signed) + "  0.5 0.0 0.0\n";
    t += std::to_string(n[0]) + " 1.0 0.0 0.0\n";
    t += std::to_string(n[1]) + " 0.0 10.0 0.0\n";
    t += std::to_string(n[2]) + " 0.0 0.0 100.0\n";
    // A negative count still brings its atom lines, hence the absolute value. The z coordinate is
    // the atom's index, which lets a test tell the atoms apart and check their order.
    for (int a = 0; a < std::abs(natoms_signed); ++a) t += "6 6.0 1.0 2.0 " + std::to_string(a) + "\n";
    t += orbital_line;
    for (size_t i = 0; i < values.size(); ++i) t += values[i] + ((i % 6 == 5) ? "\n" : " ");
    return t + "\n";
}

// Each value equals its own position in the file, so the value found at a node tells which file
// position it was read from.
std::vector<std::string> counting(int64_t count) {
    std::vector<std::string> v;
    for (int64_t i = 0; i < count; ++i) v.push_back(std::to_string(i));
    return v;
}

// Values long enough that the file could hold its grid.
std::vector<std::string> padded(int64_t count) {
    std::vector<std::string> v;
    for (int64_t i = 0; i < count; ++i) v.push_back(std::to_string(i) + ".000000000");
    return v;
}

// The file with its atom count line starting with `count`.
std::string withAtomCount(std::string text, const std::string& count) {
    // The text must come from cube() with an atom count of 0, since the search is for that very
    // line. The newline keeps the match at the start of a line; at + 1 steps over it and the
    // single character "0" is replaced.
    const size_t at = text.find("\n0  0.5");
    return text.replace(at + 1, 1, count);
}

class CubeReadTest : public MolreadTest {
  protected:
    // The name serves both the file and the reader object, so a test that reads several texts
    // passes a different name for each.
    OMobj_id read(const std::string& text, const char* name = "c") {
        return makeReader("KTcubeReader", "cube", fixture(std::string(name) + ".cube", text), name);
    }
};

TEST_F(CubeReadTest, DensityGridFirstIndexFastest) {
    const int64_t n[3] = {2, 3, 4};
    OMobj_id r = read(cube("  SCF Total Density", 2, n, "", counting(24)));
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    // 46 plus the kind that KTcube_classify gives: 47 for a density, 48 for orbitals. CubeClassify
    // checks the same sum on KTcheck_cube.
    EXPECT_EQ(intOf(r, "done"), 47);
    const OMobj_id out = outOf(r);
    int64_t* dims = nullptr;
    int ndim = 0;
    ASSERT_EQ(FLDget_dims(out, &dims, &ndim), 1);
    EXPECT_EQ(std::vector<int64_t>(dims, dims + ndim), (std::vector<int64_t>{2, 3, 4}));
    // The array came from FLDget_dims and is freed here, after the vector above has copied it.
    ARRfree(dims);
    const std::vector<float> xyz = coordsOf(out);
    ASSERT_EQ(xyz.size(), 72u);
    EXPECT_EQ(std::vector<float>(xyz.begin(), xyz.begin() + 9),
              (std::vector<float>{0.5f, 0, 0, 1.5f, 0, 0, 0.5f, 10, 0}));  // nodes 0, 1, 2
    // The last node has indices (1, 2, 3), so it lies at 0.5 + 1 * 1, 2 * 10 and 3 * 100. The
    // different step on each axis would show any two axes being swapped.
    EXPECT_EQ(std::vector<float>(xyz.end() - 3, xyz.end()), (std::vector<float>{1.5f, 20, 300}));
    // The file runs through z fastest, the field through x fastest. Node i1 + 2 * (i2 + 3 * i3)
    // therefore takes the value at file position i3 + 4 * (i2 + 3 * i1). A reader that copied the
    // values straight through would give 1, 2 and 6 at the three nodes tested below.
    const std::vector<float> v = nodeDataOf(out, 0);
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v[1], 12.0f);  // i1 = 1: file position 12
    EXPECT_EQ(v[2], 4.0f);   // i2 = 1: file position 4
    EXPECT_EQ(v[6], 1.0f);   // i3 = 1: file position 1
    char label[64] = "";
    FLDget_node_data_label(out, 0, label, sizeof label);
    // Five numbers for each atom, in the order of its line in the file; the last one is the index
    // that cube() wrote as z.
    EXPECT_STREQ(label, "Density or Potential");
    EXPECT_EQ(floatArrayOf(out, "out_atom_data"),
              (std::vector<float>{6, 6, 1, 2, 0, 6, 6, 1, 2, 1}));
}

TEST_F(CubeReadTest, OrbitalsOneComponentEach) {
    // Four nodes with two orbitals each use up the eight values exactly.
    const int64_t n[3] = {1, 2, 2};
    // Integers before the first positive one are passed over.
    OMobj_id r = read(cube(" SCF Molecular Orbitals", -3, n, "0 -1 2 7 9\n", counting(8)));
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    EXPECT_EQ(intOf(r, "done"), 48);
    const OMobj_id out = outOf(r);
    int ncomp = 0;
    FLDget_node_data_ncomp(out, &ncomp);
    ASSERT_EQ(ncomp, 2);
    char label[64] = "";
    FLDget_node_data_label(out, 1, label, sizeof label);
    // In "0 -1 2 7 9" the 0 and the -1 are skipped, 2 is the number of orbitals, and 7 and 9 are
    // their numbers. Components count from 0, so component 1 carries the 9.
    EXPECT_STREQ(label, "MO number=9");
    // Orbital m of node (0, i2, i3) at file position m + 2 * (i3 + 2 * i2).
    EXPECT_EQ(nodeDataOf(out, 0), (std::vector<float>{0, 4, 2, 6}));
    // Node 1 has i2 = 1 and i3 = 0, so its second orbital is at 1 + 2 * (0 + 2 * 1) = 5; node 2
    // has i3 = 1 and takes position 3.
    EXPECT_EQ(nodeDataOf(out, 1), (std::vector<float>{1, 5, 3, 7}));
    // The count of -3 stands for three atoms, of five numbers each.
    EXPECT_EQ(floatArrayOf(out, "out_atom_data").size(), 15u);
}

TEST_F(CubeReadTest, NoAtomsAndNegativeCounts) {
    // A negative point count marks the unit only: the axis has that many points.
    const int64_t n[3] = {2, -2, 1};
    OMobj_id r = read(cube(" SCF Total Density", 0, n, "", counting(4)));
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    // 2 * 2 * 1 nodes: the sign of the second count does not reduce the grid.
    EXPECT_EQ(nodeDataOf(outOf(r), 0).size(), 4u);
    EXPECT_TRUE(floatArrayOf(outOf(r), "out_atom_data").empty());
}

TEST_F(CubeReadTest, RefusedFiles) {
    struct Case {
        const char* what;
        std::string text;
        int code;
        const char* report;
    };
    // Eight points, so counting(8) fills the grid and a case that uses it fails for its own fault
    // and not for lack of values.
    const int64_t n[3] = {2, 2, 2};
    // The product, 8e27, does not fit an int64_t, so the size has to be judged without multiplying
    // the counts unguarded.
    const int64_t huge[3] = {2000000000, 2000000000, 2000000000};
    const int64_t zero[3] = {2, 0, 2};
    // The codes part the faults: -22 for no cube file at all, -13 for a missing heading line or an
    // atom count whose sign does not suit the kind, -2 for the rest. Line and value numbers in the
    // reports count from 1. The damaged values are written long so that the file passes as big
    // enough and the reader gets to the bad one. The most negative atom count is reported as
    // 9223372036854775807, one less than its true magnitude, since that is the largest int64_t.
    const Case cases[] = {
        {"no SCF", " title\n plain numbers\n 1 2 3\n", -22, "not a cube file"},
        {"potential without the density text",
         " title\n Electrostatic potential from SCF Potential\n 0 0 0 0\n", -2,
         "no \"SCF Total Density\""},
        {"kind text past column four", cube("      SCF Total Density", 0, n, "", counting(8)), -2,
         "lines 2 to 5"},
        {"density with a negative atom count", cube(" SCF Total Density", -1, n, "", counting(8)),
         -13, "must not be negative"},
        {"orbitals with a positive atom count",
         cube(" SCF Molecular Orbitals", 1, n, "1 1\n", counting(8)), -13, "0 or negative"},
        {"one line only", " SCF Total Density", -13, "first two lines"},
        {"values cut short", cube(" SCF Total Density", 0, n, "", padded(5)), -2,
         "ends after 5 of 8 values"},
        {"a value that is no number", cube(" SCF Total Density", 0, n, "", {"1.00000000", "2.00000000", "x.00000000"}), -2,
         "line 7: value 3 is no finite number (\"x.00000000\")"},
        {"a value that is not a number",
         cube(" SCF Total Density", 0, n, "", {"1.0000", "2.0000", "3.0000", "4.0000", "5.0000", "6.0000", "nan", "1.0"}),
         -2, "line 8: value 7 is no finite number (\"nan\")"},
        {"an infinite value", cube(" SCF Total Density", 0, n, "", {"-inf", "2.0000", "3.0000", "4.0000", "5.0000", "6.0000", "7.0000", "1.0"}),
         -2, "line 7: value 1 is no finite number"},
        {"a value past the largest float", cube(" SCF Total Density", 0, n, "", {"1.0000", "1e39", "3.0000", "4.0000", "5.0000", "6.0000", "7.0000", "1.0"}),
         -2, "value 2 is no finite number (\"1e39\")"},
        {"an origin that is not a number",
         " t\n SCF Total Density\n0 nan 0 0\n1 1 0 0\n1 0 1 0\n1 0 0 1\n1.0\n", -2,
         "line 3: the grid lines are damaged (at \"nan\")"},
        {"an infinite step", " t\n SCF Total Density\n0 0 0 0\n1 1 0 0\n1 0 inf 0\n1 0 0 1\n1.0\n",
         -2, "line 5: the grid lines are damaged (at \"inf\")"},
        {"an atom at no finite place",
         " t\n SCF Total Density\n1 0 0 0\n1 1 0 0\n1 0 1 0\n1 0 0 1\n6 6.0 0 NaN 0\n1.0\n", -2,
         "line 7: atom line 1 (at \"NaN\") is damaged"},
        {"the most negative point count",
         " t\n SCF Total Density\n0 0 0 0\n-9223372036854775808 1 0 0\n1 0 1 0\n1 0 0 1\n1.0\n",
         -2, "too short for its grid"},
        {"the most negative atom count",
         " t\n SCF Molecular Orbitals\n-9223372036854775808 0 0 0\n1 1 0 0\n1 0 1 0\n1 0 0 1\n1 1\n1.0\n",
         -2, "too short for its 9223372036854775807 atoms"},
        {"grid lines cut", " t\n SCF Total Density\n0 0 0 0\n1 1 0 0\n1 0", -2,
         "the file ends within the grid lines"},
        {"a grid far larger than the file", cube(" SCF Total Density", 0, huge, "", counting(8)),
         -2, "too short for its grid"},
        {"a huge atom count", withAtomCount(cube(" SCF Total Density", 0, n, "", {}), "999999999"),
         -2, "too short for its 999999999 atoms"},
        {"a huge orbital count",
         cube(" SCF Molecular Orbitals", -1, n, "2000000000000 1\n", counting(8)), -2,
         "too short for 2000000000000 orbitals"},
        {"an axis without points", cube(" SCF Total Density", 0, zero, "", counting(8)), -2,
         "no points"},
        {"orbital file without an orbital count",
         " t\n SCF Molecular Orbitals\n-1 0 0 0\n1 1 0 0\n1 0 1 0\n1 0 0 1\n6 6 0 0 0\n0 0\n", -2,
         "the file ends before its orbital count"},
        {"atom line cut", " t\n SCF Total Density\n1 0 0 0\n1 1 0 0\n1 0 1 0\n1 0 0 1\n6 6 0 0\n",
         -2, "the file ends within atom line 1"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(k++);
        kt_test::Capture cap;
        // Bounds the time of a read whose counts promise far more than the file holds, such as
        // 999999999 atoms. A reader that looped over the count instead of checking it against the
        // file would show up here.
        const auto t0 = std::chrono::steady_clock::now();
        OMobj_id r = read(c.text, name.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << c.what;
        EXPECT_EQ(intOf(r, "err_no"), c.code) << c.what;
        EXPECT_EQ(cap.count(), 1u) << c.what << ": " << cap.text();
        EXPECT_NE(cap.text().find(c.report), std::string::npos) << c.what << ": " << cap.text();
        // The file is named after the case number, so this also proves that the report belongs to
        // this read and not to an earlier one.
        EXPECT_NE(cap.text().find(name + ".cube"), std::string::npos) << c.what;
    }
}

TEST_F(CubeReadTest, FailedReadKeepsTheLastGoodGrid) {
    const int64_t n[3] = {1, 1, 2};
    const std::string path = fixture("k.cube", cube(" SCF Total Density", 0, n, "", {"3", "4"}));
    OMobj_id r = makeReader("KTcubeReader", "cube", path, "k");
    // This must hold first: without a good grid in place the last check of the test would prove
    // nothing.
    ASSERT_EQ(nodeDataOf(outOf(r), 0), (std::vector<float>{3, 4}));
    // The same grid of two points, now with a single value.
    kt_test::writeFile(path, cube(" SCF Total Density", 0, n, "", {"5"}));
    kt_test::Capture cap;
    // The path is the same as before although the file has changed, so the name is taken away and
    // set again. The notifies run after each setting, so that the reader meets the empty name and
    // then the path as two separate changes.
    OMset_name_str_val(r, OMstr_to_name("filename"), "");
    OMrun_pending_notifies();
    OMset_name_str_val(r, OMstr_to_name("filename"), path.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intOf(r, "err_no"), -2);
    // The error code tells of the last read while the values are still those of the read before
    // it. Code that uses the grid therefore cannot take its presence as a sign that the last read
    // went well.
    EXPECT_EQ(nodeDataOf(outOf(r), 0), (std::vector<float>{3, 4}));
}

TEST(CubeClassify, WordsAfterScf) {
    struct Case {
        const char* text;
        int kind;
    };
    // A word counts only behind "SCF": " Potential SCF" gives 0, while "Density SCF Potential"
    // gives 1 through its last word. "Orbitals" decides for kind 2 even when "Density" follows it.
    // The last two texts have no line end, and the empty one must give 0 as well.
    const Case cases[] = {{"t\n SCF Total Density\n", 1},  {"t\n SCF Molecular Orbitals\n", 2},
                          {"t\nSCF x Orbitals Density\n", 2}, {"t\n Potential SCF\n", 0},
                          {"Density SCF Potential", 1},        {"", 0}};
    for (const Case& c : cases) {
        FILE* fp = std::tmpfile();
        std::fputs(c.text, fp);
        std::rewind(fp);
        EXPECT_EQ(KTcube_classify(fp), c.kind) << c.text;
        // The stream has to be back at its start whatever the result, as the next call reads the
        // same stream with no rewind between.
        EXPECT_EQ(std::ftell(fp), 0);
        // A kind of 0 must come out as plain 0, not as 46.
        EXPECT_EQ(KTcheck_cube("x", fp), c.kind ? 46 + c.kind : 0) << c.text;
        std::fclose(fp);
    }
}

TEST_F(CubeReadTest, HandWrittenFile) {
    OMobj_id r = makeReader("KTcubeReader", "cube", data_file("cube/water-density.cube"));
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    const std::vector<float> v = nodeDataOf(outOf(r), 0);
    ASSERT_EQ(v.size(), 24u);
    EXPECT_FLOAT_EQ(v[1], 0.1f);     // i1 = 1
    EXPECT_FLOAT_EQ(v[23], 0.123f);  // the last node is the last value
    // Three atoms of five numbers each.
    EXPECT_EQ(floatArrayOf(outOf(r), "out_atom_data").size(), 15u);
}

}  // namespace
}  // namespace molread_test
