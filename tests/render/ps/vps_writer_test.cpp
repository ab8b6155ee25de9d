// The text the PostScript writer puts in a file: header and bounding box, prolog sections,
// numbers at their precisions, line attributes, colours and escaped texts, and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/render/ps/vps_ps.h"
#include "tests/support/test_support.h"

namespace {

using kt_test::readFile;

// A writer whose file is opened by `open` and whose text comes back from `text`.
struct WriterFile {
    // Declared before path, which is built from it, and destroyed after ps, so the folder object
    // outlives the writer that uses it.
    kt_test::TempDir dir;
    std::string path = dir / "w.ps";
    VpsPS ps;

    // Settings that shape the prolog go to ps before this call. b is either null, which keeps the
    // default box, or points to four floats in the order x0, y0, x1, y1.
    bool open(int fullPage = 0, const char* orientation = "Landscape",
              float b[4] = nullptr) {
        float box[4] = {10.5f, 20.25f, 300.75f, 400.9f};
        if (b) for (int i = 0; i < 4; ++i) box[i] = b[i];
        return ps.open(path.c_str(), "today", "tester", "title", orientation, fullPage, box[0],
                       box[1], box[2], box[3]) == 0;
    }
    // Closing comes first because the page's end is written and the target file takes its new
    // content only then. Everything to be drawn must therefore be written before this or body() is
    // called.
    std::string text() {
        EXPECT_EQ(ps.close(), 0);
        return readFile(path);
    }
    // The body written after the prolog: the lines after the last "} def".
    std::string body() {
        const std::string t = text();
        // The 6 is the length of "} def" with its newline, so the result starts at the first line
        // after it. A text without any such line is returned whole.
        const size_t at = t.rfind("} def\n");
        return at == std::string::npos ? t : t.substr(at + 6);
    }
};

TEST(VpsWriter, HeaderBoxFollowsTheOrientationAndTruncatesTowardZero) {
    struct Case {
        const char* orientation;
        float box[4];
        const char* hires;
        const char* integer;
    };
    // Portrait swaps x and y within each corner, so 10.5 20.25 becomes 20.25 10.5. The last case
    // tells truncation from rounding down: -3.7 must give -3, where floor would give -4.
    const Case cases[] = {
        {"Landscape", {10.5f, 20.25f, 300.75f, 400.9f}, "%%HiResBoundingBox: 10.5 20.25 300.75 400.9",
         "%%BoundingBox: 10 20 300 400"},
        {"Portrait", {10.5f, 20.25f, 300.75f, 400.9f}, "%%HiResBoundingBox: 20.25 10.5 400.9 300.75",
         "%%BoundingBox: 20 10 400 300"},
        {"Landscape", {-3.7f, 0, 5, 6}, "%%HiResBoundingBox: -3.7 0 5 6", "%%BoundingBox: -3 0 5 6"},
    };
    for (const Case& c : cases) {
        WriterFile w;
        // open takes a pointer to non-const floats and the case is const, hence the copy.
        float b[4] = {c.box[0], c.box[1], c.box[2], c.box[3]};
        ASSERT_TRUE(w.open(0, c.orientation, b));
        const std::string t = w.text();
        // rfind with position 0 can match only at the start, so this is a test for a prefix.
        EXPECT_EQ(t.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u) << c.orientation;
        EXPECT_NE(t.find(std::string(c.hires) + "\n"), std::string::npos) << t.substr(0, 200);
        EXPECT_NE(t.find(std::string(c.integer) + "\n"), std::string::npos) << t.substr(0, 200);
        EXPECT_NE(t.find("\nshowpage\n\n%%EOF\n"), std::string::npos);
    }
    // A full page is no EPS picture: the first line lacks the EPSF mark and neither of the two
    // bounding box comments is written.
    WriterFile full;
    ASSERT_TRUE(full.open(1));
    const std::string t = full.text();
    EXPECT_EQ(t.rfind("%!PS-Adobe-3.0\n%%CreationDate: today\n", 0), 0u);
    EXPECT_EQ(t.find("BoundingBox"), std::string::npos);
}

TEST(VpsWriter, PrologHoldsTheProceduresOfItsFormatAndColourSubdivision) {
    struct Case {
        int format, sub, gammaMode;
        std::vector<const char*> present, absent;
    };
    // Format 0 is RGB and 1 is grey. The brace in the wanted names matters: "/LINRGB {" is not
    // satisfied by "/LINRGBSUB {". The unwanted names leave it out, so that any longer name
    // starting with them fails as well.
    const Case cases[] = {
        {0, 0, 1, {"/PNTRGB {", "/LINRGB {", "/TRIRGB {", "/TXTRGB {"},
         {"/PNTGRY", "/MAX2", "/colorTol", "TRIRGBSUB", "settransfer"}},
        {1, 0, 0, {"/PNTGRY {", "/LINGRY {", "/TRIGRY {", "/TXTGRY {"}, {"/PNTRGB", "/MAX3"}},
        {0, 2, 2, {"/colorTol 0.1 def", "/gamma 1.8 def", "{ 1.0 gamma div exp } settransfer",
                   "/MAX2 {", "/MAX3 {", "/AV2 {", "/AV3 {", "/LINRGBSUB {", "/TRIRGBSUB {"},
         {"/LINGRYSUB", "/TRIGRYSUB"}},
        {1, 2, 0, {"/LINGRYSUB {", "/TRIGRYSUB {"}, {"/LINRGBSUB", "/gamma"}},
    };
    for (const Case& c : cases) {
        WriterFile w;
        // These three come before open because the choice of procedures in the prolog depends on
        // them.
        w.ps.setColorFormat(c.format);
        w.ps.setColorSub(c.sub);
        w.ps.setGammaMode(c.gammaMode);
        ASSERT_TRUE(w.open());
        const std::string t = w.text();
        for (const char* p : c.present) EXPECT_NE(t.find(p), std::string::npos) << p;
        for (const char* a : c.absent) EXPECT_EQ(t.find(a), std::string::npos) << a;
    }
}

TEST(VpsWriter, IndentationFollowsTheNestingOnlyWhenAskedFor) {
    for (bool indent : {true, false}) {
        WriterFile w;
        w.ps.setColorSub(2);
        w.ps.setColorFormat(0);
        w.ps.setIndent(indent ? 1 : 0);
        ASSERT_TRUE(w.open());
        VpsStream& s = w.ps.stream();
        // push writes its line at the present depth and then goes one deeper, while pop comes back
        // first and then writes. So gsave stands at 0, newpath and closepath at 1, and grestore at
        // 0 again.
        s.push("gsave");
        s.push("newpath");
        s.pop("closepath");
        s.pop("grestore");
        const std::string t = w.text();
        if (indent) {
            // Each level is one space, so this TRIRGB lies five blocks deep in the prolog.
            EXPECT_NE(t.find("\n     TRIRGB\n"), std::string::npos);
            EXPECT_NE(t.find("\ngsave\n newpath\n closepath\ngrestore\n"), std::string::npos);
        } else {
            EXPECT_EQ(t.find("\n "), std::string::npos);
            EXPECT_NE(t.find("\ngsave\nnewpath\nclosepath\ngrestore\n"), std::string::npos);
        }
    }
}

TEST(VpsWriter, AnUnmatchedCloseOfABlockIsToldOnceAndTheDepthStaysAtZero) {
    WriterFile w;
    ASSERT_TRUE(w.open());
    // Created after open, so that only what the unmatched pop reports is counted.
    kt_test::Capture capture;
    w.ps.stream().pop("} def");
    EXPECT_EQ(w.ps.stream().depth(), 0);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.text().find("Invalid nesting of output nodes"), std::string::npos);
    w.ps.stream().push("gsave");
    // A depth of 1 shows that the failed pop did not leave a hidden -1 for the next push to use
    // up.
    EXPECT_EQ(w.ps.stream().depth(), 1);
    w.ps.stream().pop();
}

TEST(VpsWriter, NumbersTakeThePrecisionOfTheirKind) {
    struct Case {
        int floatPrec;
        const char* line;
    };
    // The precision counts significant digits, not decimals: with 2, 2.27 becomes 2.3 and 8.14
    // becomes 8.1, while 10 and 5 get no trailing zeros. The grey 0.5 follows the colour precision
    // instead. The leading space comes from the push below with indentation on, and ties the match
    // to the start of the number 1.5.
    for (const Case& c : {Case{4, " 1.5 2.27 10 2.27 5 8.14 0.5 TRIGRY\n"},
                          Case{2, " 1.5 2.3 10 2.3 5 8.1 0.5 TRIGRY\n"}}) {
        WriterFile w;
        w.ps.setColorFormat(1);
        w.ps.setGammaMode(0);
        w.ps.setFloatPrec(c.floatPrec);
        w.ps.setColorPrec(3);
        w.ps.setIndent(1);
        ASSERT_TRUE(w.open());
        w.ps.stream().push();
        w.ps.triangleColor({1.5f, 2.27f}, {10, 2.27f}, {5, 8.14f}, {0.5f, 0.5f, 0.5f});
        w.ps.stream().pop();
        EXPECT_NE(w.body().find(c.line), std::string::npos) << w.body();
    }
}

TEST(VpsWriter, LineWidthAndStyleAreWrittenOnlyWhenTheyChange) {
    WriterFile w;
    ASSERT_TRUE(w.open());
    w.ps.setScale(2, 1);
    w.ps.setLineWidth(3);
    w.ps.setLineWidth(3);
    w.ps.setLineStyle(0);
    w.ps.setLineStyle(1);
    w.ps.setScale(0.5f, 1);
    w.ps.setLineStyle(2);
    w.ps.setLineStyle(5);
    const std::string b = w.body();
    // The whole body is compared, so a superfluous line fails too. The second width of 3 adds
    // nothing, and the last two style calls together add just one return to the solid line. Solid
    // lines go with round caps (1) and dashes with butt caps (0).
    EXPECT_EQ(b, "3 setlinewidth\n[ ] 0 setdash\n1 setlinecap\n[ 4 1 ] 0 setdash\n0 setlinecap\n"
                 "[ ] 0 setdash\n1 setlinecap\n\nshowpage\n\n%%EOF\n");
}

TEST(VpsWriter, ColoursPassTheGammaTableOnlyInTheWritersOwnMode) {
    struct Case {
        int mode;
        const char* grey;
    };
    // With gamma 1 the table changes nothing but the resolution: 0.5 * 255 = 127.5 is cut to entry
    // 127, and 127 / 255 = 0.498039. The modes that bypass the table write 0.5 unchanged.
    for (const Case& c : {Case{1, "0.498039 PNTGRY"}, Case{0, "0.5 PNTGRY"}, Case{2, "0.5 PNTGRY"}}) {
        WriterFile w;
        w.ps.setColorFormat(1);
        w.ps.setGammaMode(c.mode);
        w.ps.setGamma(1);
        w.ps.setColorPrec(6);
        ASSERT_TRUE(w.open());
        w.ps.pointColor({0, 0}, {0.5f, 0.5f, 0.5f});
        EXPECT_NE(w.body().find(c.grey), std::string::npos) << c.mode << w.body();
    }
}

TEST(VpsWriter, ColourPerVertexIsAveragedOrCutIntoSteps) {
    WriterFile mean;
    mean.ps.setGammaMode(0);
    ASSERT_TRUE(mean.open());
    // Without colour subdivision the line stays in one piece and takes the mean of its ends,
    // channel by channel: red and blue give 0.5 0 0.5.
    mean.ps.lineColors({0, 0}, {1, 0, 0}, {1, 1}, {0, 0, 1});
    EXPECT_NE(mean.body().find("0 0 1 1 0.5 0 0.5 LINRGB\n"), std::string::npos) << mean.body();

    WriterFile cut;
    cut.ps.setColorFormat(1);
    cut.ps.setGammaMode(0);
    cut.ps.setColorPrec(3);
    cut.ps.setColorSub(1);
    cut.ps.setColorTol(0.25f);
    ASSERT_TRUE(cut.open());
    // A grey change of 1 at tolerance 0.25 gives five pieces, each 1 long and in the grey of its
    // own middle: 0.5 / 5 = 0.1, then 0.3 and so on up to 0.9.
    cut.ps.lineColors({0, 0}, {0, 0, 0}, {5, 0}, {1, 1, 1});
    EXPECT_EQ(cut.body(), "0 0 1 0 0.1 LINGRY\n1 0 2 0 0.3 LINGRY\n2 0 3 0 0.5 LINGRY\n"
                          "3 0 4 0 0.7 LINGRY\n4 0 5 0 0.9 LINGRY\n\nshowpage\n\n%%EOF\n");

    // n = 2: three small triangles in the first row, one in the second.
    WriterFile tri;
    tri.ps.setColorFormat(1);
    tri.ps.setGammaMode(0);
    tri.ps.setColorSub(1);
    tri.ps.setColorTol(0.6f);
    ASSERT_TRUE(tri.open());
    // The greys span 0 to 1, so tolerance 0.6 needs two steps and every side is halved, which
    // makes 2 * 2 = 4 triangles. The first has its corners at (0,0) and at the midpoints (2,0) and
    // (2,2).
    tri.ps.triangleColors({0, 0}, {0, 0, 0}, {4, 0}, {1, 1, 1}, {4, 4}, {0.5f, 0.5f, 0.5f});
    const std::string b = tri.body();
    size_t n = 0;
    // Counts the calls only, as body() has already cut off the prolog where TRIGRY is defined.
    for (size_t at = b.find("TRIGRY"); at != std::string::npos; at = b.find("TRIGRY", at + 1)) ++n;
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(b.rfind("0 0 2 0 2 2 ", 0), 0u) << b;
}

TEST(VpsWriter, SettersKeepTheirValueOutsideTheirRange) {
    VpsPS ps;
    // Values this small are ignored and the default 0.1 stays, so this loop has to run before any
    // accepted value is set. Too large a value is treated differently: 5 is brought down to 1.
    for (float t : {0.0005f, 0.0f, -1.0f}) {
        ps.setColorTol(t);
        EXPECT_FLOAT_EQ(ps.colorTol(), 0.1f) << t;
    }
    ps.setColorTol(5);
    EXPECT_FLOAT_EQ(ps.colorTol(), 1.0f);
    ps.setColorTol(0.002f);
    EXPECT_FLOAT_EQ(ps.colorTol(), 0.002f);
    ps.setGamma(0);
    EXPECT_FLOAT_EQ(ps.gamma(), 1.8f);
    // Entry i of the table is (i / 255) to the power 1 / gamma. The rejected gamma of 0 must leave
    // the table of 1.8 in place too, about 0.682 here.
    EXPECT_NEAR(ps.gammaEntry(128), std::pow(128 / 255.0, 1 / 1.8), 1e-6);
    ps.setGamma(1);
    // 51 / 255 = 0.2 exactly, so this holds only if setGamma has refilled the table.
    EXPECT_NEAR(ps.gammaEntry(51), 0.2, 1e-6);
}

TEST(VpsWriter, TextsAreEscapedAndPolygonsClosed) {
    WriterFile w;
    w.ps.setGammaMode(0);
    w.ps.setScale(1, 1);
    ASSERT_TRUE(w.open());
    // Both parentheses and the backslash get a backslash before them, as they delimit and escape
    // PostScript strings.
    w.ps.text({1, 2}, "a(b)\\c", "/Times", 12, 1);
    // A single point is the smallest path: there is a moveto and no lineto, and it is still closed
    // and filled.
    const VpsVec2 one[1] = {{3, 4}};
    w.ps.polygon(1, one);
    const std::string b = w.body();
    EXPECT_NE(b.find("(a\\(b\\)\\\\c) 1 1 2 /Times 12 TXT\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\n%% polygon\nnewpath\n3 4 moveto\nclosepath fill\n"), std::string::npos) << b;
    EXPECT_EQ(VpsPS::escape("plain"), UtString("plain"));
}

TEST(VpsWriter, OpeningAndClosingReportFailuresAndWriteNothingTwice) {
    // Closing a writer that was never opened is no error.
    VpsPS never;
    EXPECT_EQ(never.close(), 0);

    kt_test::TempDir dir;
    VpsPS ps;
    {
        kt_test::Capture capture;
        EXPECT_EQ(ps.open((dir / "no/such/folder/x.eps").c_str(), "", "", "", "Landscape", 0, 0, 0,
                          1, 1),
                  1);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_NE(capture.text().find("Cannot open PS output file"), std::string::npos);
        EXPECT_NE(capture.text().find("no/such/folder/x.eps"), std::string::npos);
    }
    const std::string path = dir / "twice.eps";
    // The same writer is used again, so the failed open must have left it closed and usable.
    ASSERT_EQ(ps.open(path.c_str(), "", "", "", "Landscape", 0, 0, 0, 1, 1), 0);
    const std::string before = ps.isOpen() ? "open" : "";
    // Opening while a file is open reports success but keeps the first file, and the other name is
    // not created.
    EXPECT_EQ(ps.open((dir / "other.eps").c_str(), "", "", "", "Landscape", 0, 0, 0, 1, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.eps"));
    EXPECT_EQ(ps.close(), 0);
    EXPECT_EQ(before, "open");
}

TEST(VpsWriter, AnEmptyNameTakesTheEnvironmentsFile) {
    kt_test::TempDir dir;
    kt_test::EnvGuard env;
    // Must be set before open, which looks the variable up when the given name is empty.
    env.set("XP_VPS_FILE", dir / "from-env.eps");
    VpsPS ps;
    ASSERT_EQ(ps.open("", "", "", "", "Landscape", 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(ps.close(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "from-env.eps"));
}

// A page dropped before its end (the writer destroyed while open) leaves the file that was
// there as it was.
TEST(VpsWriter, APageNotEndedLeavesTheOldFile) {
    kt_test::TempDir dir;
    const std::string path = dir / "kept.eps";
    kt_test::writeFile(path, "old picture\n");
    {
        // The inner block destroys the writer without close before the file is read back. The old
        // text must survive both the open and the destructor, even though a point was drawn.
        VpsPS ps;
        ASSERT_EQ(ps.open(path.c_str(), "", "", "", "Landscape", 0, 0, 0, 1, 1), 0);
        ps.point({0.5f, 0.5f});
    }
    EXPECT_EQ(readFile(path), "old picture\n");
}

}  // namespace
