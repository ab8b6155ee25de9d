// The Gaussian output reader: the last orientation table, its two layouts, bohr, and damaged
// listings.
#include "src/molread/read_log.h"
#include "tests/molread/molread_test_util.h"

namespace molread_test {
namespace {

// Writes five lines before the first atom: the title, dashes, two heading lines and dashes. The
// flag typed changes the headings alone, so the caller must pass atom lines that fit: six values
// with the type column, five without. With closed false the dashes that end the table are left
// off, as in a listing cut inside it.
std::string orientation(bool typed, const std::vector<std::string>& atoms, bool closed = true) {
    std::string t = " Standard orientation:\n";
    t += " ---------------------------------------------------------------------\n";
    t += " Center     Atomic      " + std::string(typed ? "Atomic " : "") + "       Coordinates (Angstroms)\n";
    t += " Number     Number      " + std::string(typed ? " Type  " : "") + "     X           Y           Z\n";
    t += " ---------------------------------------------------------------------\n";
    for (const std::string& a : atoms) t += a + "\n";
    if (closed) t += " ---------------------------------------------------------------------\n";
    return t;
}

std::string listing(const std::string& body) {
    std::string head = " Entering Gaussian System, Link 0=g09\n"
                       " Copyright (c) 1988,1990,1992,1993,1995,1998,2003,2009, Gaussian, Inc.\n";
    head += std::string(600, ' ') + "\n";  // the probe reads 512 bytes
    return head + body + " Normal termination of Gaussian 09\n";
}

// A listing that stops where the body ends.
std::string truncated(const std::string& body) {
    // Searches from the back, so the closing line that listing() added is the one removed and the
    // body stays whole.
    std::string t = listing(body);
    return t.erase(t.rfind(" Normal termination"));
}

class LogReadTest : public MolreadTest {
  protected:
    // Returns the parser's own result. The file is g.log for each call, the name the reports are
    // searched for.
    int parse(const std::string& text, KTmol_parse_result& out, std::string* reports = nullptr,
              size_t* count = nullptr) {
        const std::string path = fixture("g.log", text);
        FILE* fp = std::fopen(path.c_str(), "rb");
        // Opened after the file is written, so it covers the parse alone. The text and the count
        // are copied out before it goes out of scope.
        kt_test::Capture cap;
        const int r = KTlog_parse(fp, path.c_str(), out);
        if (reports) *reports = cap.text();
        if (count) *count = cap.count();
        std::fclose(fp);
        return r;
    }
};

TEST_F(LogReadTest, LastTableInBohr) {
    // The two tables differ in length and in the first x, so three atoms with the first at 1.0 can
    // come only from the last table.
    const std::string text = listing(
        orientation(true, {"      1          6           0        0.000000    0.000000    0.000000",
                           "      2          8           0        5.000000    0.000000    0.000000"}) +
        orientation(true, {"      1          6           0        1.000000    0.000000    0.000000",
                           "      2          8           0        2.200000    0.000000    0.000000",
                           "      3          1           0        0.000000    1.000000    0.000000"}));
    KTmol_parse_result m;
    ASSERT_EQ(parse(text, m), 0);
    ASSERT_EQ(m.atoms.size(), 3u);
    EXPECT_EQ(m.length_scale, 0.52917725);
    // The factor is the reciprocal of length_scale. The comparison is exact, so the product has to
    // be formed in double and narrowed to float once, at the end.
    EXPECT_EQ(m.atoms[0].x, static_cast<float>(1.0 * 1.8897259885789233));
    EXPECT_EQ(m.atoms[0].element, 6);
    EXPECT_EQ(m.atoms[2].serial, 3);
    // Bonds found on the angstrom coordinates: C-O at 1.2 and C-H at 1.41.
    EXPECT_EQ(m.bonds, (std::vector<int64_t>{0, 1, 0, 2, 1, 0, 2, 0}));
}

TEST_F(LogReadTest, FiveColumnLayout) {
    const std::string text = listing(orientation(false, {"    1      6      1.000000    2.000000    3.000000"}));
    KTmol_parse_result m;
    ASSERT_EQ(parse(text, m), 0);
    ASSERT_EQ(m.atoms.size(), 1u);
    // z is the last column, so reading this table as the layout with a type column would show up
    // here.
    EXPECT_EQ(m.atoms[0].z, static_cast<float>(3.0 * 1.8897259885789233));
}

TEST_F(LogReadTest, DamagedListingsFail) {
    struct Case {
        const char* what;
        std::string text;
        const char* report;
    };
    const std::string one = "      1          6           0        1.000000    0.000000    0.000000";
    // Builds a line of the six value layout with the type fixed at 0, so a case varies only the
    // field it is about. The values are passed as text because some of them are deliberately no
    // numbers.
    auto atomLine = [](const char* center, const char* number, const char* x, const char* y,
                       const char* z) {
        return "      " + std::string(center) + "          " + number + "           0        " +
               x + "    " + y + "    " + z;
    };
    const std::string second = "      2          8           0        2.200000    0.000000    0.000000";
    // The first atom line of a table in listing() is line 9.
    const Case cases[] = {
        {"no orientation table", listing(" SCF Done\n"), "no \"Standard orientation:\""},
        {"a value that is no number",
         listing(orientation(true, {"      1          6           0        1.0x0000    0.000000    0.000000"})),
         "line 9: atom 1 of the last orientation table cannot be read: the x coordinate "
         "\"1.0x0000\" is no finite number"},
        {"a coordinate that is not a number",
         listing(orientation(true, {one, atomLine("2", "8", "1.000000", "nan", "0.000000")})),
         "line 10: atom 2 of the last orientation table cannot be read: the y coordinate \"nan\""},
        {"an infinite coordinate",
         listing(orientation(true, {atomLine("1", "6", "1.000000", "0.000000", "-inf")})),
         "line 9: atom 1 of the last orientation table cannot be read: the z coordinate \"-inf\""},
        {"a coordinate past the largest float",
         listing(orientation(true, {atomLine("1", "6", "1e39", "0.000000", "0.000000")})),
         "the x coordinate \"1e39\" is no finite number"},
        {"an atomic number of no element",
         listing(orientation(true, {one, atomLine("2", "999", "1.000000", "0.000000", "0.000000")})),
         "line 10: atom 2 of the last orientation table cannot be read: the atomic number 999"},
        {"a negative atomic number",
         listing(orientation(true, {atomLine("1", "-5", "1.000000", "0.000000", "0.000000")})),
         "the atomic number -5 is no element's"},
        {"center number 0", listing(orientation(true, {atomLine("0", "6", "1.0", "0.0", "0.0")})),
         "the center number 0 is no atom's"},
        // Read across lines, the extra value would shift the next atom's values by one.
        {"a line with a value too many", listing(orientation(true, {one + "    7", second})),
         "line 9: atom 1 of the last orientation table cannot be read: it holds 7 values, not 6"},
        {"a line with a value missing",
         listing(orientation(false, {"    1      6      1.000000    2.000000"})),
         "it holds 4 values, not 5"},
        {"a table of many empty lines", listing(orientation(true, std::vector<std::string>(200000))),
         "line 9: atom 1 of the last orientation table cannot be read: it holds 0 values"},
        // Cut inside the last table: its layout and position with the count of the table
        // before, and the file ends early.
        {"truncated in the last table", truncated(orientation(true, {one, one, one}) +
                                                  orientation(true, {one}, false)),
         "the file ends within the last orientation table, after 1 of its 3 atoms"},
    };
    // In the truncated case the first table sets the count at 3 and the second, the last one,
    // stops after one atom, so the report speaks of 1 of 3 atoms. The table of 200000 empty lines
    // must be given up at its first line, with one report and not one for each line.
    for (const Case& c : cases) {
        KTmol_parse_result m;
        std::string reports;
        size_t count = 0;
        EXPECT_EQ(parse(c.text, m, &reports, &count), -2) << c.what;
        EXPECT_EQ(count, 1u) << c.what << ": " << reports;
        EXPECT_NE(reports.find(c.report), std::string::npos) << c.what << ": " << reports;
        EXPECT_NE(reports.find("g.log"), std::string::npos) << c.what;
        // Holds also where good atoms came before the damaged one: a failed parse leaves no
        // partial list behind.
        EXPECT_TRUE(m.atoms.empty()) << c.what;
    }
}

TEST_F(LogReadTest, ProbeWantsFiveHundredTwelveBytes) {
    struct Case {
        size_t size;
        int code;
    };
    // The two sizes on either side of the limit. The texts differ only in the number of blanks at
    // the end, so nothing but the size can decide.
    for (const Case& c : {Case{511, -2}, Case{512, 49}}) {
        std::string text = "Gaussian, Inc.";
        text.resize(c.size, ' ');
        const std::string path = fixture("p.log", text);
        FILE* fp = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(KTcheck_log(path.c_str(), fp), c.code) << c.size;
        // The position is restored after a refusal as well as after a match.
        EXPECT_EQ(std::ftell(fp), 0);
        std::fclose(fp);
    }
}

TEST_F(LogReadTest, ReaderModuleScalesRadii) {
    const std::string path = fixture(
        "m.log", listing(orientation(true, {"      1          6           0        1.000000    0.000000    0.000000"})));
    OMobj_id r = makeReader("KTmolReader", "log", path);
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    EXPECT_EQ(intOf(r, "done"), 49);
    const std::vector<float> vdw = floatArrayOf(r, "VdwRadius");
    ASSERT_EQ(vdw.size(), 1u);
    // The table gives carbon 1.70 in angstroms. As the coordinates are in bohr, the radius is
    // scaled along with them, to about 3.21.
    EXPECT_FLOAT_EQ(vdw[0], 1.70f * static_cast<float>(1.0 / 0.52917725));
    double cr = 0;
    OMget_name_real_val(r, OMstr_to_name("const_radius"), &cr);
    // The same 0.30 as in the shipped table: this radius is not scaled.
    EXPECT_FLOAT_EQ(float(cr), 0.30f);
    // A single atom: no sticks, and still a model.
    int64_t n = -1;
    FLDget_nnodes(sub(r, "Sticks"), &n);
    // n started at -1, so the 0 was truly reported by the call.
    EXPECT_EQ(n, 0);
}

TEST_F(LogReadTest, HandWrittenListing) {
    OMobj_id r = makeReader("KTmolReader", "log", data_file("log/water-opt.log"));
    EXPECT_EQ(intOf(r, "err_no", 0), 0);
    EXPECT_EQ(stringsOf(r, "atom_symbols"), (std::vector<std::string>{"O", "H", "H"}));
    int64_t n = 0;
    FLDget_nnodes(sub(r, "Sticks"), &n);
    // Two O-H bonds, each listed in both orders, make four pairs, and the sticks have two nodes
    // for each pair.
    EXPECT_EQ(n, 8);
}

}  // namespace
}  // namespace molread_test
