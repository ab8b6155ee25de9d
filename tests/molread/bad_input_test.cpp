// The molecule readers given what is no file of their kind: a missing file, a folder, a FIFO,
// an empty, cut or binary file, a wrong heading, counts the file cannot hold, values that are no
// finite number. Each is refused with one report naming the file, and no model is left made.
#include <sys/stat.h>

#include "tests/molread/molread_test_util.h"

namespace molread_test {
namespace {

// One whole record with its line end, so that in the cut case the damage lies in the second record
// alone.
const std::string kPdbAtom =
    "ATOM      1  C   ALA A   1       0.000   0.000   0.000  1.00  0.00           C\n";
// The 600 blanks carry the head past the 512 bytes that KTcheck_log asks for, so a short case is
// not refused merely for its size.
const std::string kGaussianHead = " Entering Gaussian System\n Copyright (c) 2009, Gaussian, Inc.\n" +
                                  std::string(600, ' ') + "\n";
const std::string kDashes = " " + std::string(60, '-') + "\n";
// Ends with the dashes that open the table body, so a case appends its atom lines and then kDashes
// to close the table. It is built from kDashes, which has to stay above it: strings at namespace
// scope are initialized in the order they are defined in a file.
const std::string kOrientation =
    " Standard orientation:\n" + kDashes + " Center     Atomic      Atomic             Coordinates\n" +
    " Number     Number       Type             X           Y           Z\n" + kDashes;
const std::string kCubeHead = " title\n SCF Total Density\n";

class MolBadInput : public MolreadTest {};

TEST_F(MolBadInput, RefusedWithOneReportNamingTheFile) {
    const fs::path dir(dir_.path());
    fs::create_directories(dir / "folder.pdb");
    // Nothing ever opens the writing end, so a reader that opened the FIFO in the ordinary
    // blocking way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.pdb").c_str(), 0600), 0);
    struct Case {
        const char* what;
        const char* reader;  // object type
        const char* type;    // data type
        const char* name;
        std::string text;  // written unless the name is a special file made above
    };
    const std::string gauss = kGaussianHead + kOrientation;
    // The log and cube cases reuse folder.pdb and fifo.pdb, as the data type is given by the type
    // member and not by the file name. The huge grid asks for 2000000000 cubed, 8e27 points, where
    // an int64_t ends near 9.2e18, so a plain product of the counts would overflow. The most
    // negative count has no positive counterpart in an int64_t, so plain negation would overflow
    // too.
    const Case cases[] = {
        // Special files, for each data type.
        {"missing", "KTmolReader", "pdb", "absent.pdb", ""},
        {"folder", "KTmolReader", "pdb", "folder.pdb", ""},
        {"FIFO", "KTmolReader", "pdb", "fifo.pdb", ""},
        {"missing", "KTmolReader", "log", "absent.log", ""},
        {"folder", "KTmolReader", "log", "folder.pdb", ""},
        {"FIFO", "KTmolReader", "log", "fifo.pdb", ""},
        {"missing", "KTcubeReader", "cube", "absent.cube", ""},
        {"folder", "KTcubeReader", "cube", "folder.pdb", ""},
        {"FIFO", "KTcubeReader", "cube", "fifo.pdb", ""},
        // PDB.
        {"empty", "KTmolReader", "pdb", "empty.pdb", ""},
        {"binary", "KTmolReader", "pdb", "garbage.pdb", bytes("\0\1\2\3ATOM\xff\xfe\n")},
        {"gzip", "KTmolReader", "pdb", "x.pdb.gz", bytes("\x1f\x8b\x08\0\0\0\0\0\0\x03")},
        {"cut in an atom record", "KTmolReader", "pdb", "cut.pdb", kPdbAtom + "ATOM      2  O"},
        {"NaN coordinate", "KTmolReader", "pdb", "nan.pdb",
         "ATOM      1  C   ALA A   1         NaN   0.000   0.000\n"},
        // Gaussian output.
        {"no table", "KTmolReader", "log", "none.log", kGaussianHead + " SCF Done\n"},
        {"cut in the table", "KTmolReader", "log", "cut.log",
         kGaussianHead + kOrientation + "      1          6           0        1.0\n" + kDashes},
        {"infinite coordinate", "KTmolReader", "log", "inf.log",
         gauss + "      1          6           0        inf    0.0    0.0\n" + kDashes},
        {"NaN coordinate", "KTmolReader", "log", "nan.log",
         gauss + "      1          6           0        0.0    NaN    0.0\n" + kDashes},
        {"a word for a coordinate", "KTmolReader", "log", "word.log",
         gauss + "      1          6           0        0.0    0.0    zero\n" + kDashes},
        {"a word for the atomic number", "KTmolReader", "log", "wordz.log",
         gauss + "      1     carbon           0        0.0    0.0    0.0\n" + kDashes},
        {"atomic number of no element", "KTmolReader", "log", "z.log",
         gauss + "      1        200           0        0.0    0.0    0.0\n" + kDashes},
        // Cube.
        {"empty", "KTcubeReader", "cube", "empty.cube", ""},
        {"wrong heading", "KTcubeReader", "cube", "head.cube", " title\n SCF Orbitals of a kind\n"},
        {"cut in the grid lines", "KTcubeReader", "cube", "cut.cube", kCubeHead + "0 0 0 0\n2 1"},
        {"huge grid", "KTcubeReader", "cube", "huge.cube",
         kCubeHead + "0 0 0 0\n2000000000 1 0 0\n2000000000 0 1 0\n2000000000 0 0 1\n1.0\n"},
        {"most negative count", "KTcubeReader", "cube", "min.cube",
         kCubeHead + "0 0 0 0\n-9223372036854775808 1 0 0\n1 0 1 0\n1 0 0 1\n1.0\n"},
        {"NaN value", "KTcubeReader", "cube", "nan.cube",
         kCubeHead + "0 0 0 0\n1 1 0 0\n1 0 1 0\n2 0 0 1\n1.0 nan\n"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.type);
        const fs::path path = dir / c.name;
        // Text that is not empty is written. Empty text makes an empty file only where nothing
        // exists yet and the case is not "missing": empty.pdb is created, absent.pdb stays away,
        // and the folder and the FIFO are left as they are. Opening the FIFO for writing here
        // would block.
        if (!c.text.empty() || (!fs::exists(path) && std::string(c.what) != "missing"))
            kt_test::writeFile(path, c.text);
        const std::string name = "bad" + std::to_string(k++);
        // Opened before the reader is made and anew for each case, so the count below covers the
        // reports of this one read.
        kt_test::Capture cap;
        OMobj_id r = makeReader(c.reader, c.type, path.string(), name.c_str());
        // Just the sign is tested, because the code depends on the fault: the cube tests expect
        // -2, -13 and -22 for different ones.
        EXPECT_LT(intOf(r, "err_no", 0), 0);
        EXPECT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.name), std::string::npos) << cap.text();
        const bool mol = std::string(c.reader) == "KTmolReader";
        // Starting at -1 lets the check accept both a field of 0 nodes and a call that leaves n as
        // it was.
        int64_t n = -1;
        FLDget_nnodes(mol ? sub(r, "Balls") : outOf(r), &n);
        EXPECT_LE(n, 0);
    }
}

}  // namespace
}  // namespace molread_test
