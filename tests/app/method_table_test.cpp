// The method modules of every data-type code: the list a code gets when no bit of its table is
// set, what single bits select (with and without the array variants), and the codes that offer
// nothing. Expected lists are written in the short form the tables are kept in:
// "FLD[Bounds2D Graph]_ScatUni2D + UCD[Probe]".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "src/app/network.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Turns the short form into full module names by walking it group by group: the text before '['
// goes in front of each word inside the brackets, and the text between ']' and " + " goes behind
// it. "FLD[Bounds2D Graph]_ScatUni2D + UCD[Probe]" becomes FLDBounds2D_ScatUni2D,
// FLDGraph_ScatUni2D, UCDProbe. Groups and words keep their written order, which the tests
// compare. Each '[' must have its ']'.
std::vector<std::string> expand(const std::string& short_form) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < short_form.size()) {
        const size_t open = short_form.find('[', pos);
        // Text without a further bracket ends the walk, so words outside brackets yield no name.
        // An empty short form never enters the loop and gives an empty list.
        if (open == std::string::npos) break;
        const size_t close = short_form.find(']', open);
        // The search starts at the bracket's end, so the suffix belongs to the group just read.
        // The last group has no " + " behind it and runs to the end of the string.
        size_t end = short_form.find(" + ", close);
        if (end == std::string::npos) end = short_form.size();
        std::string family = short_form.substr(pos, open - pos);
        while (!family.empty() && family.front() == ' ') family.erase(0, 1);
        // Empty when ']' is directly followed by " + " or the end, as in "UCD[Probe]"; the names
        // then consist of family and word alone.
        const std::string suffix = short_form.substr(close + 1, end - close - 1);
        std::istringstream words(short_form.substr(open + 1, close - open - 1));
        std::string w;
        while (words >> w) out.push_back(family + w + suffix);
        // Steps over the three characters of " + ". After the last group this lands beyond the end
        // of the string, which stops the loop.
        pos = end + 3;
    }
    return out;
}

// Owned copies of what one call hands back, so that a test can look at them after table() has
// released the buffers. The starting values 0 and -1 differ from what the tests expect, so a call
// that leaves ok or kind unwritten shows up as a failure.
struct Result {
    int ok = 0;
    int kind = -1;
    std::string prefix;
    std::vector<std::string> names;
};

// Makes one call and copies its results before freeing anything. The bits come in unsigned so that
// masks such as 0x80000000 can be written plainly; the cast passes the same bit pattern on as an
// int.
Result table(int code, unsigned bits, int array_flag) {
    Result r;
    int count = -1;
    char* prefix = nullptr;
    const char** names = nullptr;
    // The results come back through the last four arguments. The count starts at -1, so if the
    // call does not write it, the copy loop runs zero times and the check for an empty list is not
    // taken.
    r.ok = KTinit_method_table(code, static_cast<int>(bits), array_flag, &r.kind, &count, &prefix,
                               &names);
    // A null prefix and an empty one both end up as "" in the result.
    if (prefix) r.prefix = prefix;
    for (int i = 0; i < count; ++i) r.names.emplace_back(names[i]);
    // An empty list must come with a null array, not with an allocated array of length zero. Being
    // checked here, the rule holds for every code that any test passes through this helper.
    if (count == 0) {
        EXPECT_EQ(names, nullptr) << "code " << code;
    }
    // The caller owns the prefix and the array of pointers, and both are released with free(). The
    // strings the array points to are not the caller's and must not be freed.
    std::free(prefix);
    std::free(names);
    return r;
}

// The two prefixes the codes are expected to report: F goes with the lists of FLD modules, U with
// those of UCD modules. Some codes, such as 28, report U although their list is empty.
constexpr const char* F = ".field_cmdtools.";
constexpr const char* U = ".ucd_cmdtools.";

// Recurring parts of the lists.
const std::string kIso3 =
    "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D Marker "
    "Isosurf Isonest Isovolume";
// Built from kIso3, so it has to stay below it: objects at namespace scope in one source file are
// initialised from top to bottom. It stands for ten names, from UCDExtedge3D_CellToNode3D to
// UCDIsovolume_CellToNode3D.
const std::string kIsoC2N3 = "UCD[" + kIso3 + "]_CellToNode3D";
const std::string kIso2C2N = "UCD[Extedge2D Graph Contour2D Isoline2D Marker]_CellToNode2D";
// Stops before the volume entries because the codes differ in what follows. Code 5 goes straight
// on with Isovolume, code 13 puts Volren and MVRVolren before it, and code 6 has the name spelled
// Isovoulme. The comparison is exact, so each spelling must stay as the table has it.
const std::string kFld3 =
    "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D "
    "Marker BirdCol3D BirdTex3D Isosurf Isonest";

// What a code must give when nothing is selected. The kind is 0, 2 or 3 in the cases below. It
// does not follow from the prefix: code 32 and code 33 both report U, with kind 3 and kind 0.
struct DefaultCase {
    int code;
    int kind;
    const char* prefix;
    std::string defaults;  // short form; "" for none
};

// Covers the codes 4 to 45, 47, 48 and 55 to 67; the numbers left out between them are tested as
// codes without modules. The list is built on the first call and kept, so the returned reference
// stays valid. Code 23 is listed here although it has no names, no prefix and kind 0.
const std::vector<DefaultCase>& default_cases() {
    static const std::vector<DefaultCase> cases = {
        {4, 2, F,
         "FLD[Marker Graph ScatUni2D Probe] + FLD[Bounds2D Graph Contour2D Isoline2D Marker "
         "BirdCol2D BirdTex2D]_ScatUni2D"},
        {5, 3, F, "FLD[Marker ScatUni3D Probe] + FLD[" + kFld3 + " Isovolume]_ScatUni3D"},
        {6, 3, F,
         "FLD[Marker ScatUni3D Probe] + FLD[" + kFld3 +
             " Volren MVRVolren Isovoulme Brick3D]_ScatUni3D"},
        {7, 2, F,
         "FLD[Marker Graph Vector1D Advect1D Stream1D ScatUni2D Probe] + FLD[Bounds2D Graph "
         "Contour2D Isoline2D Marker BirdCol2D BirdTex2D Vector2D Advect2D Stream2D "
         "LicTexture2D]_ScatUni2D"},
        {8, 3, F,
         "FLD[Marker Vector1D Advect1D Stream1D ScatUni3D Probe] + FLD[" + kFld3 +
             " Isovolume Vector3D ArVector3D ArAdvect3D ArStream3D LicTexture3D]_ScatUni3D"},
        {9, 3, F,
         "FLD[Marker Vector1D Advect1D Stream1D ScatUni3D Probe] + FLD[" + kFld3 +
             " Volren MVRVolren Isovoulme Brick3D Vector3D ArVector3D ArAdvect3D ArStream3D "
             "LicTexture3D]_ScatUni3D"},
        {10, 0, F, "FLD[Bounds2D Graph Contour2D Isoline2D Marker BirdCol2D BirdTex2D Probe]"},
        {11, 0, F,
         "FLD[Bounds2D Graph Contour2D Isoline2D Marker BirdCol2D BirdTex2D Probe Vector2D "
         "Advect2D Stream2D LicTexture2D]"},
        {12, 0, F, "FLD[" + kFld3 + " Isovolume Probe]"},
        {13, 0, F, "FLD[" + kFld3 + " Volren MVRVolren Isovolume Brick3D Probe]"},
        {14, 0, F,
         "FLD[" + kFld3 +
             " Isovolume Probe Vector3D ArVector3D ArAdvect3D ArStream3D "
             "LicTexture3D]"},
        {15, 0, F,
         "FLD[" + kFld3 +
             " Volren MVRVolren Isovolume Brick3D Probe Vector3D ArVector3D "
             "ArAdvect3D ArStream3D]"},
        {16, 0, U, "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe]"},
        {17, 0, U, "UCD[" + kIso3 + " Probe]"},
        {18, 0, U,
         "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe Vector2D Advect2D Stream2D "
         "Offset2D]"},
        {19, 0, U, "UCD[" + kIso3 + " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D]"},
        {20, 0, F,
         "FLD[Marker Graph ScatUni2D Probe] + FLD[Bounds2D Graph Contour2D Isoline2D Marker "
         "BirdCol2D BirdTex2D]_ScatUni2D"},
        {21, 0, F,
         "FLD[Marker Graph Vector1D Advect1D Stream1D ScatUni2D Probe] + FLD[Bounds2D Graph "
         "Contour2D Isoline2D Marker BirdCol2D BirdTex2D Vector2D Advect2D Stream2D]_ScatUni2D"},
        {22, 0, U, "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe]"},
        {23, 0, "", ""},
        {24, 3, F,
         "FLD[Marker ScatUni3D Probe] + FLD[" + kFld3 + " Volren MVRVolren Isovoulme]_ScatUni3D"},
        {25, 3, F,
         "FLD[Marker Vector1D Advect1D Stream1D ScatUni3D Probe] + FLD[" + kFld3 +
             " Volren MVRVolren Isovoulme Brick3D Vector3D ArVector3D ArAdvect3D ArStream3D "
             "LicTexture3D]_ScatUni3D"},
        {26, 0, F, "FLD[" + kFld3 + " Volren MVRVolren Isovolume Probe]"},
        {27, 0, F,
         "FLD[" + kFld3 +
             " Volren MVRVolren Isovolume Probe Vector3D ArVector3D ArAdvect3D "
             "ArStream3D LicTexture3D]"},
        {28, 3, U, ""},
        {29, 3, U, "UCD[CellExtface Probe CellToNode2D] + " + kIso2C2N},
        {30, 3, U, "UCD[CellExtface Probe CellToNode3D] + " + kIsoC2N3},
        {31, 3, U, ""},
        {32, 3, U,
         "UCD[CellExtface Probe CellToNode2D] + " + kIso2C2N +
             " + UCD[CellVector2D] + UCD[Vector2D Advect2D Stream2D Offset2D]_CellToNode2D"},
        {33, 0, U,
         "UCD[CellExtface Probe CellToNode3D] + " + kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D]_CellToNode3D"},
        {34, 3, U, ""},
        {35, 3, U,
         "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe CellExtface CellToNode2D] + " +
             kIso2C2N},
        {36, 3, U, "UCD[" + kIso3 + " Probe CellExtface CellToNode3D] + " + kIsoC2N3},
        {37, 3, U, ""},
        {38, 3, U,
         "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe CellExtface CellToNode2D] + " +
             kIso2C2N +
             " + UCD[CellVector2D] + UCD[Vector2D Advect2D Stream2D Offset2D]_CellToNode2D"},
        {39, 3, U,
         "UCD[" + kIso3 + " Probe CellExtface CellToNode3D] + " + kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D]_CellToNode3D"},
        {40, 3, U, ""},
        {41, 3, U,
         "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe Vector2D Advect2D Stream2D "
         "Offset2D CellExtface CellToNode2D] + " +
             kIso2C2N},
        {42, 3, U,
         "UCD[" + kIso3 +
             " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D CellExtface "
             "CellToNode3D] + " +
             kIsoC2N3},
        {43, 3, U, ""},
        {44, 3, U,
         "UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe Vector2D Advect2D Stream2D "
         "Offset2D CellExtface CellToNode2D] + " +
             kIso2C2N +
             " + UCD[CellVector2D] + UCD[Vector2D Advect2D Stream2D Offset2D]_CellToNode2D"},
        {45, 3, U,
         "UCD[" + kIso3 +
             " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D CellExtface "
             "CellToNode3D] + " +
             kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D]_CellToNode3D"},
        {47, 0, F,
         "FLD[Bounds3D Contour3D ArContour3D Isoline3D ArIsoline3D Isosurf Isonest Isovolume "
         "Probe]"},
        {48, 0, F,
         "FLD[Bounds3D Contour3D ArContour3D Isoline3D ArIsoline3D Isosurf Isonest Isovolume "
         "Probe]_MolOrbital + FLD[MolOrbital]"},
        {55, 3, F,
         "FLD[Marker Vector1D Advect1D Stream1D ScatUni3D Probe] + FLD[" + kFld3 +
             " Isovolume Vector3D ArVector3D ArAdvect3D ArStream3D LicTexture3D "
             "psGlyph3D]_ScatUni3D"},
        {56, 3, F,
         "FLD[Marker Vector1D Advect1D Stream1D ScatUni3D Probe] + FLD[" + kFld3 +
             " Volren MVRVolren Isovoulme Brick3D Vector3D ArVector3D ArAdvect3D ArStream3D "
             "LicTexture3D psGlyph3D]_ScatUni3D"},
        {57, 3, F,
         "FLD[Marker Vector1D Advect1D Stream1D ScatUni3D Probe] + FLD[" + kFld3 +
             " Volren MVRVolren Isovoulme Brick3D Vector3D ArVector3D ArAdvect3D ArStream3D "
             "LicTexture3D psGlyph3D]_ScatUni3D"},
        {58, 0, F,
         "FLD[" + kFld3 +
             " Isovolume Probe Vector3D ArVector3D ArAdvect3D ArStream3D "
             "LicTexture3D psGlyph3D]"},
        {59, 0, F,
         "FLD[" + kFld3 +
             " Volren MVRVolren Isovolume Brick3D Probe Vector3D ArVector3D "
             "ArAdvect3D ArStream3D LicTexture3D psGlyph3D]"},
        {60, 0, F,
         "FLD[" + kFld3 +
             " Volren MVRVolren Isovolume Probe Vector3D ArVector3D ArAdvect3D "
             "ArStream3D LicTexture3D psGlyph3D]"},
        {61, 0, U,
         "UCD[" + kIso3 + " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D psGlyph3D]"},
        {62, 0, U,
         "UCD[CellExtface Probe CellToNode3D] + UCD[" + kIso3 +
             " Vector3D ArVector3D]_CellToNode3D + UCD[CellVector3D ArCellVector3D] + "
             "UCD[ArAdvect3D ArStream3D Offset3D psGlyph3D]_CellToNode3D"},
        {63, 3, U,
         "UCD[" + kIso3 + " Probe CellExtface CellToNode3D] + " + kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D psGlyph3D]_CellToNode3D"},
        {64, 3, U,
         "UCD[" + kIso3 +
             " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D CellExtface "
             "psGlyph3D CellToNode3D] + " +
             kIsoC2N3},
        {65, 3, U,
         "UCD[" + kIso3 +
             " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D CellExtface "
             "psGlyph3D CellToNode3D] + " +
             kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D]_CellToNode3D"},
        {66, 3, U,
         "UCD[" + kIso3 +
             " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D CellExtface "
             "psGlyph3D CellToNode3D] + " +
             kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D psGlyph3D]_CellToNode3D"},
        {67, 3, U,
         "UCD[" + kIso3 +
             " Probe Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D CellExtface "
             "psGlyph3D CellToNode3D] + " +
             kIsoC2N3 +
             " + UCD[CellVector3D ArCellVector3D] + UCD[Vector3D ArVector3D ArAdvect3D "
             "ArStream3D Offset3D]_CellToNode3D"},
    };
    return cases;
}

// With no bit set (and with bits that no entry of the code has), every code gives its default
// list, its kind and its prefix, whatever the array flag.
TEST(MethodTable, EveryCodeGivesItsDefaultListWhenNoBitOfItsTableIsSet) {
    // Each of the 57 codes is called four times, with both array flags and both masks. The checks
    // are EXPECT, so one wrong code does not hide the ones after it.
    for (const DefaultCase& c : default_cases()) {
        for (int array_flag : {0, 1}) {
            // The second mask is not zero but matches no entry of these codes. It shows that the
            // default list depends on nothing having been selected, not on the mask being 0.
            for (unsigned bits : {0u, 0x10000000u}) {
                // The mask is printed in decimal: 0x10000000 appears as 268435456 in a failure
                // message.
                SCOPED_TRACE("code " + std::to_string(c.code) + " bits " + std::to_string(bits) +
                             " array " + std::to_string(array_flag));
                const Result r = table(c.code, bits, array_flag);
                EXPECT_EQ(r.ok, 1);
                EXPECT_EQ(r.kind, c.kind);
                EXPECT_EQ(r.prefix, c.prefix);
                // Compares length and order as well as the names. For codes with an empty short
                // form it demands an empty list.
                EXPECT_THAT(r.names, ElementsAreArray(expand(c.defaults)));
            }
        }
    }
}

// A code without modules is not an error: the call still returns 1, with kind 0, an empty prefix
// and no names. The values include a negative number, numbers between the used ranges, and numbers
// beyond the last one.
TEST(MethodTable, CodesWithoutMethodModulesGiveNothingWithAnEmptyPrefix) {
    for (int code : {-1, 0, 1, 2, 3, 46, 49, 50, 51, 52, 53, 54, 68, 69, 70, 71, 1000}) {
        // With every bit set, anything selectable would be selected, so an empty list here means
        // that the code has no entries at all.
        for (unsigned bits : {0u, 0xffffffffu}) {
            SCOPED_TRACE("code " + std::to_string(code));
            const Result r = table(code, bits, 1);
            EXPECT_EQ(r.ok, 1);
            EXPECT_EQ(r.kind, 0);
            EXPECT_EQ(r.prefix, "");
            EXPECT_THAT(r.names, IsEmpty());
        }
    }
}

TEST(MethodTable, BitsSelectTheirEntriesInTableOrder) {
    // One call and the complete list it must give. Names that are not written in the short form
    // must be absent from the result.
    struct Case {
        int code;
        unsigned bits;
        int array_flag;
        std::string names;
    };
    // One matching bit is enough to replace the default list: code 5 with 0x20000 gives a single
    // name. One bit can also pick an entry in several groups, as 0x800 does for code 8, where the
    // array flag turns Advect3D into ArAdvect3D but leaves Advect1D alone. Order follows the
    // table, not the bit values: code 13 gives Volren (0x200) before Brick3D (0x20). Code 21
    // offers LicTexture2D by its bit although its default list lacks it.
    const Case cases[] = {
        {5, 0x20000, 0, "FLD[Isosurf]_ScatUni3D"},
        {5, 0x100, 1, "FLD[ScatUni3D]"},
        {8, 0x800, 0, "FLD[Advect1D] + FLD[Advect3D]_ScatUni3D"},
        {8, 0x800, 1, "FLD[Advect1D] + FLD[ArAdvect3D]_ScatUni3D"},
        // Code 10 leaves out the flow methods of code 11: their bits select nothing.
        {10, 0x1000 | 0x20000 | 0x80, 0, "FLD[Probe]"},
        {45, 0x400, 1, "UCD[ArStream3D] + UCD[ArStream3D]_CellToNode3D"},
        {45, 0x400, 0, "UCD[Stream3D] + UCD[Stream3D]_CellToNode3D"},
        {42, 0x400, 1, "UCD[ArStream3D]"},
        {48, 0x1, 0, "FLD[MolOrbital]"},
        {48, 0x80, 0, "FLD[Probe]_MolOrbital"},
        {60, 0x80000000u, 0, "FLD[psGlyph3D]"},
        {21, 0x10000, 0, "FLD[Marker] + FLD[Marker]_ScatUni2D"},
        {21, 0x40000000, 0, "FLD[LicTexture2D]_ScatUni2D"},
        {6, 0x10, 0, "FLD[Isovoulme]_ScatUni3D"},
        {6, 0x200, 0, "FLD[Volren]_ScatUni3D"},
        {13, 0x200 | 0x20, 0, "FLD[Volren Brick3D]"},
        {33, 0x8 | 0x2, 0, "UCD[CellToNode3D] + UCD[CellVector3D]"},
        {33, 0x8000000, 0, "UCD[ArCellVector3D]"},
        // The unscattered glyphs of code 65 are in its default list only.
        {65, 0x80000000u, 0, "UCD[psGlyph3D]_CellToNode3D"},
        {62, 0x80000000u | 0x400, 1, "UCD[ArStream3D psGlyph3D]_CellToNode3D"},
        {4, 0x2000000, 0, "FLD[Graph] + FLD[Graph]_ScatUni2D"},
        {19, 0x1000000 | 0x800000, 0, "UCD[Extedge3D]"},
        {36, 0x4 | 0x80, 0, "UCD[Probe CellExtface]"},
        {47, 0x100000 | 0x40, 0, "FLD[ArContour3D ArIsoline3D]"},
        {58, 0x4000 | 0x8000, 0, "FLD[BirdCol3D BirdTex3D]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " bits " + std::to_string(c.bits));
        // Kind and prefix are not compared here; the test of the default lists covers them.
        const Result r = table(c.code, c.bits, c.array_flag);
        EXPECT_EQ(r.ok, 1);
        EXPECT_THAT(r.names, ElementsAreArray(expand(c.names)));
    }
}

// The unstructured code 22 offers its list whatever the bits say.
TEST(MethodTable, Code22IgnoresTheBits) {
    // These are the same six names that the default test expects of code 22 for mask 0, so the two
    // extremes of the mask give one list.
    EXPECT_THAT(table(22, 0xffffffffu, 0).names,
                ElementsAreArray(expand("UCD[Extedge2D Graph Contour2D Isoline2D Marker Probe]")));
}

// Calls the function directly because table() copies the names and would hide how long the
// original strings live.
TEST(MethodTable, NamesStayValidAfterTheArrayIsReleased) {
    int kind = 0, count = 0;
    char* prefix = nullptr;
    const char** names = nullptr;
    // ASSERT, because names[0] is read next and needs a filled array.
    ASSERT_EQ(KTinit_method_table(5, 0, 0, &kind, &count, &prefix, &names), 1);
    // Keeps the pointer to the characters, not a copy, so that the comparison below reads the
    // string after the array is gone.
    const char* first = names[0];
    std::free(names);
    // The prefix goes as well before the name is read, so the name may lie in neither of the two
    // buffers. FLDMarker is the first entry of code 5's default list.
    std::free(prefix);
    EXPECT_STREQ(first, "FLDMarker");
    // Null out-pointers are tolerated.
    EXPECT_EQ(KTinit_method_table(5, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
}

}  // namespace
