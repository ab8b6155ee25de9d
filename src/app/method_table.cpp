// The method modules each data-type code offers, the bit of the user's method bit field that
// switches each on, and the list a code gets when no bit of its table is set.
//
// The rows are written in the short form the tables are kept in: a family ("FLD", "UCD"), the
// method words, and a suffix ("_ScatUni3D"...); each word's bit follows from the word alone.
// The expanded names live for the whole process, so callers may keep pointers to them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "src/app/network.h"

namespace {

// One method of a table. A row keeps both spellings of the name, so the choice between plain and
// array form is left to the lookup; the bit is the same for both.
struct Entry {
    std::string name;     // as the method table lists it
    std::string ar_name;  // its array variant (the name itself when it has none)
    // Single bit that switches the method on. At 0 no mask can match it, so the row could not be
    // picked by the user's bits.
    uint32_t bit = 0;
};

// What one data-type code offers. The rows in entries answer the user's bits; defaults answers
// when no row matched. The two are separate lists on purpose: defaults may have another order,
// lack a row's name, or hold a name that no row has and no bit can therefore reach.
struct CodeTable {
    int kind = 0;
    // Points at a string literal and is never freed. The lookup copies it into a 50-byte buffer,
    // so a longer prefix than 49 characters would be cut.
    const char* prefix = "";
    // When false, the lookup skips the rows and hands out defaults whatever bits are given.
    bool bits_consulted = true;
    // The order here is the order in which chosen methods are handed out.
    std::vector<Entry> entries;
    // Holds finished names, with the array form already chosen, so the lookup's array flag has no
    // effect on them.
    std::vector<std::string> defaults;
};

// Maps a method word to its bit, without regard to family or suffix. Words for different
// dimensions share a bit: with 0x1000, code 7 yields both "FLDVector1D" and
// "FLDVector2D_ScatUni2D". The array words ArVector3D, ArContour3D, ArIsoline3D and ArCellVector3D
// have bits of their own, so masking out Vector3D does not remove ArVector3D. Isovolume and
// Isovoulme share 0x10, but the method's name keeps the spelling used in the row.
uint32_t bit_of(const std::string& word) {
    static const std::map<std::string, uint32_t> bits = {
        {"MolOrbital", 0x1},
        {"CellVector2D", 0x2},
        {"CellVector3D", 0x2},
        {"CellExtface", 0x4},
        {"CellToNode2D", 0x8},
        {"CellToNode3D", 0x8},
        {"Isovolume", 0x10},
        {"Isovoulme", 0x10},
        {"Brick3D", 0x20},
        {"ArIsoline3D", 0x40},
        {"Probe", 0x80},
        {"ScatUni2D", 0x100},
        {"ScatUni3D", 0x100},
        {"Volren", 0x200},
        {"Stream1D", 0x400},
        {"Stream2D", 0x400},
        {"Stream3D", 0x400},
        {"Advect1D", 0x800},
        {"Advect2D", 0x800},
        {"Advect3D", 0x800},
        {"Vector1D", 0x1000},
        {"Vector2D", 0x1000},
        {"Vector3D", 0x1000},
        {"Offset2D", 0x2000},
        {"Offset3D", 0x2000},
        {"BirdTex2D", 0x4000},
        {"BirdTex3D", 0x4000},
        {"BirdCol2D", 0x8000},
        {"BirdCol3D", 0x8000},
        {"Marker", 0x10000},
        {"Isosurf", 0x20000},
        {"Extline", 0x40000},
        {"Isoline2D", 0x80000},
        {"Isoline3D", 0x80000},
        {"ArContour3D", 0x100000},
        {"Contour2D", 0x200000},
        {"Contour3D", 0x200000},
        {"Extface", 0x400000},
        {"Extedge2D", 0x800000},
        {"Extedge3D", 0x800000},
        {"Bounds2D", 0x1000000},
        {"Bounds3D", 0x1000000},
        {"Graph", 0x2000000},
        {"ArVector3D", 0x4000000},
        {"ArCellVector3D", 0x8000000},
        {"Isonest", 0x20000000},
        {"LicTexture2D", 0x40000000},
        {"LicTexture3D", 0x40000000},
        {"psGlyph3D", 0x80000000u},
    };
    auto it = bits.find(word);
    // An unknown word is not reported; it gets 0. That does no harm in a list used only for its
    // names, such as the defaults of code 33 with ArAdvect3D and ArStream3D, but a row in entries
    // would become unreachable by bits.
    return it == bits.end() ? 0 : it->second;
}

// One group of the short form: family[words]suffix.
std::vector<Entry> group(const char* family, const char* words, const char* suffix = "") {
    // The words are split at blanks, and adjacent string literals join without one. A literal that
    // is continued on the next line must therefore end in a blank, or two words would merge into
    // one unknown word with bit 0.
    std::vector<Entry> out;
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
        Entry e;
        // For example "FLD", "Advect3D" and "_ScatUni3D" give "FLDAdvect3D_ScatUni3D", with
        // "FLDArAdvect3D_ScatUni3D" as the array form: "Ar" goes between family and word.
        e.name = family + word + suffix;
        // Only the three-dimensional particle paths and streamlines have array forms.
        e.ar_name = (word == "Advect3D" || word == "Stream3D")
                        ? std::string(family) + "Ar" + word + suffix
                        : e.name;
        // Looked up by the bare word, so "FLDMarker" and "FLDMarker_ScatUni2D" both carry 0x10000
        // and are switched on together.
        e.bit = bit_of(word);
        out.push_back(std::move(e));
    }
    return out;
}

// Concatenates the groups in the order given. Nothing is sorted or merged, so this order reaches
// the caller of the lookup.
std::vector<Entry> join(std::initializer_list<std::vector<Entry>> groups) {
    std::vector<Entry> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

// Copies the rows that have none of the given bits, in their old order. It derives the table of a
// code without flow methods from the fuller one: code 10 keeps 8 of the 12 rows of c11.
std::vector<Entry> without_bits(const std::vector<Entry>& entries, uint32_t bits) {
    std::vector<Entry> out;
    for (const Entry& e : entries)
        if (!(e.bit & bits)) out.push_back(e);
    return out;
}

// Takes the array form of each name, which is why default lists offer "FLDArAdvect3D" where the
// rows say "FLDAdvect3D", even when the lookup is asked for plain names.
std::vector<std::string> names_of(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.ar_name);
    return out;
}

// Puts name directly behind the first exact match of after. If after is not in the list nothing is
// inserted and nothing is reported, so the text must match the full expanded name, suffix
// included.
void insert_after(std::vector<std::string>& list, const char* after, const char* name) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == after) {
            // The insertion may move the strings, which is harmless here because the function
            // returns at once and nobody holds pointers into the list until the tables are
            // complete.
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, name);
            return;
        }
    }
}

// Removes the first exact match only, and leaves the list alone when there is none. Applied to
// defaults, it leaves the row itself in place, so the user's bit still selects the method.
void remove_name(std::vector<std::string>& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == name) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

constexpr const char* kFld = ".field_cmdtools.";
constexpr const char* kUcd = ".ucd_cmdtools.";
// Stream, Advect and Vector words together (0x1c00). Offset (0x2000), ArVector3D (0x4000000) and
// LicTexture (0x40000000) are not included and have to be added to the mask where a table holds
// them.
constexpr uint32_t kFlowBits = 0x400 | 0x800 | 0x1000;

// Builds all tables in one pass. Lists named after a code (c7, c15...) are shared by several
// codes, so a change to one affects each code that is set from it, directly or through
// without_bits or join.
std::map<int, CodeTable> build_tables() {
    std::map<int, CodeTable> t;
    // Stores one code's table and returns a pointer to it, so that the caller can adjust defaults
    // afterwards. The pointer stays good while further codes are added, since a std::map does not
    // move its elements. The rows come by value, so adjusting one code leaves the shared list
    // untouched.
    auto set = [&t](int code, int kind, const char* prefix, std::vector<Entry> entries) {
        CodeTable& c = t[code];
        c.kind = kind;
        c.prefix = prefix;
        // Must come before the move below, which empties entries.
        c.defaults = names_of(entries);
        c.entries = std::move(entries);
        return &c;
    };
    // Adds the MVR volume renderer behind Volren in the default list only. It has no row, so bit
    // 0x200 gives "FLDVolren" without it. The flag scat must agree with the suffix used in the
    // table, because the insertion looks for the exact name.
    auto volren_mvr = [](CodeTable* c, bool scat) {
        if (scat)
            insert_after(c->defaults, "FLDVolren_ScatUni3D", "FLDMVRVolren_ScatUni3D");
        else
            insert_after(c->defaults, "FLDVolren", "FLDMVRVolren");
    };

    // Field data.
    const auto c4 =
        join({group("FLD", "Marker Graph ScatUni2D Probe"),
              group("FLD", "Bounds2D Graph Contour2D Isoline2D Marker BirdCol2D BirdTex2D",
                    "_ScatUni2D")});
    set(4, 2, kFld, c4);
    set(5, 3, kFld,
        join({group("FLD", "Marker ScatUni3D Probe"),
              group("FLD",
                    "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D Marker "
                    "BirdCol3D BirdTex3D Isosurf Isonest Isovolume",
                    "_ScatUni3D")}));
    volren_mvr(set(6, 3, kFld,
                   join({group("FLD", "Marker ScatUni3D Probe"),
                         group("FLD",
                               "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D "
                               "ArIsoline3D Marker BirdCol3D BirdTex3D Isosurf Isonest Volren "
                               "Isovoulme Brick3D",
                               "_ScatUni3D")})),
               true);
    // Used for codes 7 and 21. Code 21 takes LicTexture2D out of its defaults but still gives it
    // for bit 0x40000000.
    const auto c7 = join({group("FLD", "Marker Graph Vector1D Advect1D Stream1D ScatUni2D Probe"),
                          group("FLD",
                                "Bounds2D Graph Contour2D Isoline2D Marker BirdCol2D BirdTex2D "
                                "Vector2D Advect2D Stream2D LicTexture2D",
                                "_ScatUni2D")});
    set(7, 2, kFld, c7);
    set(8, 3, kFld,
        join({group("FLD", "Marker Vector1D Advect1D Stream1D ScatUni3D Probe"),
              group("FLD",
                    "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D Marker "
                    "BirdCol3D BirdTex3D Isosurf Isonest Isovolume Vector3D ArVector3D Advect3D "
                    "Stream3D LicTexture3D",
                    "_ScatUni3D")}));
    // Used unchanged for codes 9 and 25.
    const auto c9 = join({group("FLD", "Marker Vector1D Advect1D Stream1D ScatUni3D Probe"),
                          group("FLD",
                                "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D "
                                "ArIsoline3D Marker BirdCol3D BirdTex3D Isosurf Isonest Volren "
                                "Isovoulme Brick3D Vector3D ArVector3D Advect3D Stream3D "
                                "LicTexture3D",
                                "_ScatUni3D")});
    volren_mvr(set(9, 3, kFld, c9), true);
    // Full two-dimensional list of code 11; code 10 is the same without flow methods and
    // LicTexture2D.
    const auto c11 = group("FLD",
                           "Bounds2D Graph Contour2D Isoline2D Marker BirdCol2D BirdTex2D Probe "
                           "Vector2D Advect2D Stream2D LicTexture2D");
    set(10, 0, kFld, without_bits(c11, kFlowBits | 0x40000000));
    set(11, 0, kFld, c11);
    // Full list of code 14; code 12 drops Vector3D, ArVector3D, Advect3D, Stream3D and
    // LicTexture3D from it.
    const auto c14 = group("FLD",
                           "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D "
                           "Marker BirdCol3D BirdTex3D Isosurf Isonest Isovolume Probe Vector3D "
                           "ArVector3D Advect3D Stream3D LicTexture3D");
    // As c14 with Volren and Brick3D added. Code 15 uses it whole, code 13 without the flow
    // methods and LicTexture3D.
    const auto c15 = group("FLD",
                           "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D "
                           "Marker BirdCol3D BirdTex3D Isosurf Isonest Volren Isovolume Brick3D "
                           "Probe Vector3D ArVector3D Advect3D Stream3D LicTexture3D");
    set(12, 0, kFld, without_bits(c14, kFlowBits | 0x4000000 | 0x40000000));
    volren_mvr(set(13, 0, kFld, without_bits(c15, kFlowBits | 0x4000000 | 0x40000000)), false);
    set(14, 0, kFld, c14);
    {
        CodeTable* c = set(15, 0, kFld, c15);
        volren_mvr(c, false);
        // Leaves the row in entries: code 15 offers LicTexture3D when bit 0x40000000 is set, but
        // not by default.
        remove_name(c->defaults, "FLDLicTexture3D");
    }

    // Unstructured data, node data.
    const auto c18 = group("UCD",
                           "Extedge2D Graph Contour2D Isoline2D Marker Probe Vector2D Advect2D "
                           "Stream2D Offset2D");
    // All 16 rows serve code 19. Code 17 keeps 11, losing Vector3D, ArVector3D, Advect3D, Stream3D
    // and Offset3D.
    const auto c19 = group("UCD",
                           "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D Marker "
                           "Isosurf Isonest Isovolume Probe Vector3D ArVector3D Advect3D Stream3D "
                           "Offset3D");
    set(16, 0, kUcd, without_bits(c18, kFlowBits | 0x2000));
    set(17, 0, kUcd, without_bits(c19, kFlowBits | 0x2000 | 0x4000000));
    set(18, 0, kUcd, c18);
    set(19, 0, kUcd, c19);
    set(20, 0, kFld, c4);
    remove_name(set(21, 0, kFld, c7)->defaults, "FLDLicTexture2D_ScatUni2D");
    {
        // Code 22 has no rows, only a fixed default list, so the bits make no difference. The
        // names are the six that code 16 has as its defaults.
        CodeTable* c = set(22, 0, kUcd, {});
        c->bits_consulted = false;
        c->defaults = names_of(group("UCD", "Extedge2D Graph Contour2D Isoline2D Marker Probe"));
    }
    set(23, 0, "", {});
    volren_mvr(set(24, 3, kFld,
                   join({group("FLD", "Marker ScatUni3D Probe"),
                         group("FLD",
                               "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D "
                               "ArIsoline3D Marker BirdCol3D BirdTex3D Isosurf Isonest Volren "
                               "Isovoulme",
                               "_ScatUni3D")})),
               true);
    volren_mvr(set(25, 3, kFld, c9), true);
    // Like c15 but without Brick3D; the base of codes 26 and 27.
    const auto c27 = group("FLD",
                           "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D "
                           "Marker BirdCol3D BirdTex3D Isosurf Isonest Volren Isovolume Probe "
                           "Vector3D ArVector3D Advect3D Stream3D LicTexture3D");
    volren_mvr(set(26, 0, kFld, without_bits(c27, kFlowBits | 0x4000000 | 0x40000000)), false);
    volren_mvr(set(27, 0, kFld, c27), false);

    // Unstructured data with cell data. Lines with cell data (28) offer nothing, as the other
    // line codes (31, 34, 37, 40, 43) do.
    const auto c32 =
        join({group("UCD", "CellExtface Probe CellToNode2D"),
              group("UCD", "Extedge2D Graph Contour2D Isoline2D Marker", "_CellToNode2D"),
              group("UCD", "CellVector2D"),
              group("UCD", "Vector2D Advect2D Stream2D Offset2D", "_CellToNode2D")});
    // Base of codes 30 and 33. Code 33 replaces its defaults with a list of the same names in
    // another order: there the cell vectors precede Vector3D and ArVector3D, while a choice by
    // bits follows the order here.
    const auto c33 = join({group("UCD", "CellExtface Probe CellToNode3D"),
                           group("UCD",
                                 "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D "
                                 "Marker Isosurf Isonest Isovolume Vector3D ArVector3D",
                                 "_CellToNode3D"),
                           group("UCD", "CellVector3D ArCellVector3D"),
                           group("UCD", "Advect3D Stream3D Offset3D", "_CellToNode3D")});
    set(28, 3, kUcd, {});
    set(29, 3, kUcd, without_bits(c32, 0x2 | kFlowBits | 0x2000));
    set(30, 3, kUcd, without_bits(c33, 0x2 | kFlowBits | 0x2000 | 0x4000000 | 0x8000000));
    set(31, 3, kUcd, {});
    set(32, 3, kUcd, c32);
    set(33, 0, kUcd, c33)->defaults = names_of(join(
        {group("UCD", "CellExtface Probe CellToNode3D"),
         group("UCD",
               "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D Marker Isosurf "
               "Isonest Isovolume",
               "_CellToNode3D"),
         group("UCD", "CellVector3D ArCellVector3D"),
         group("UCD", "Vector3D ArVector3D ArAdvect3D ArStream3D Offset3D", "_CellToNode3D")}));
    set(34, 3, kUcd, {});
    // Each method appears twice, plain and with "_CellToNode2D", and both share a bit: with
    // 0x80000, code 35 gives "UCDIsoline2D" and "UCDIsoline2D_CellToNode2D". Probe, CellExtface
    // and CellToNode2D appear once.
    const auto c2d_cells =
        join({group("UCD",
                    "Extedge2D Graph Contour2D Isoline2D Marker Probe "
                    "CellExtface CellToNode2D"),
              group("UCD", "Extedge2D Graph Contour2D Isoline2D Marker", "_CellToNode2D")});
    // Shared tail of c3d_cells, c42 and c64, so a change here reaches the codes built from all
    // three.
    const auto c3d_iso_c2n = group("UCD",
                                   "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D "
                                   "Marker Isosurf Isonest Isovolume",
                                   "_CellToNode3D");
    const auto c3d_cells = join({group("UCD",
                                       "Extedge3D Extface Extline ArContour3D Isoline3D "
                                       "ArIsoline3D Marker Isosurf Isonest Isovolume Probe "
                                       "CellExtface CellToNode3D"),
                                 c3d_iso_c2n});
    // Appended to the cell tables of codes 38 and 44. Code 44 then has two Vector2D rows, plain
    // and "_CellToNode2D", where code 38 has only the latter.
    const auto cell_vec2 =
        join({group("UCD", "CellVector2D"),
              group("UCD", "Vector2D Advect2D Stream2D Offset2D", "_CellToNode2D")});
    const auto cell_vec3 =
        join({group("UCD", "CellVector3D ArCellVector3D"),
              group("UCD", "Vector3D ArVector3D Advect3D Stream3D Offset3D", "_CellToNode3D")});
    set(35, 3, kUcd, c2d_cells);
    set(36, 3, kUcd, c3d_cells);
    set(37, 3, kUcd, {});
    set(38, 3, kUcd, join({c2d_cells, cell_vec2}));
    set(39, 3, kUcd, join({c3d_cells, cell_vec3}));
    set(40, 3, kUcd, {});
    const auto c41 =
        join({group("UCD",
                    "Extedge2D Graph Contour2D Isoline2D Marker Probe Vector2D "
                    "Advect2D Stream2D Offset2D CellExtface CellToNode2D"),
              group("UCD", "Extedge2D Graph Contour2D Isoline2D Marker", "_CellToNode2D")});
    const auto c42 = join({group("UCD",
                                 "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D "
                                 "Marker Isosurf Isonest Isovolume Probe Vector3D ArVector3D "
                                 "Advect3D Stream3D Offset3D CellExtface CellToNode3D"),
                           c3d_iso_c2n});
    set(41, 3, kUcd, c41);
    set(42, 3, kUcd, c42);
    set(43, 3, kUcd, {});
    set(44, 3, kUcd, join({c41, cell_vec2}));
    set(45, 3, kUcd, join({c42, cell_vec3}));

    // Gaussian cube files.
    set(47, 0, kFld,
        group("FLD",
              "Bounds3D Contour3D ArContour3D Isoline3D ArIsoline3D Isosurf Isonest Isovolume "
              "Probe"));
    set(48, 0, kFld,
        join({group("FLD",
                    "Bounds3D Contour3D ArContour3D Isoline3D ArIsoline3D Isosurf Isonest "
                    "Isovolume Probe",
                    "_MolOrbital"),
              group("FLD", "MolOrbital")}));

    // Field data with time steps or coordinates of their own.
    set(55, 3, kFld,
        join({group("FLD", "Marker Vector1D Advect1D Stream1D ScatUni3D Probe"),
              group("FLD",
                    "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D Marker "
                    "BirdCol3D BirdTex3D Isosurf Isonest Isovolume Vector3D ArVector3D Advect3D "
                    "Stream3D LicTexture3D psGlyph3D",
                    "_ScatUni3D")}));
    const auto c56 = join({group("FLD", "Marker Vector1D Advect1D Stream1D ScatUni3D Probe"),
                           group("FLD",
                                 "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D "
                                 "ArIsoline3D Marker BirdCol3D BirdTex3D Isosurf Isonest Volren "
                                 "Isovoulme Brick3D Vector3D ArVector3D Advect3D Stream3D "
                                 "LicTexture3D psGlyph3D",
                                 "_ScatUni3D")});
    volren_mvr(set(56, 3, kFld, c56), true);
    volren_mvr(set(57, 3, kFld, c56), true);
    set(58, 0, kFld,
        group("FLD",
              "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D Marker "
              "BirdCol3D BirdTex3D Isosurf Isonest Isovolume Probe Vector3D ArVector3D Advect3D "
              "Stream3D LicTexture3D psGlyph3D"));
    volren_mvr(set(59, 0, kFld,
                   group("FLD",
                         "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D "
                         "Marker BirdCol3D BirdTex3D Isosurf Isonest Volren Isovolume Brick3D "
                         "Probe Vector3D ArVector3D Advect3D Stream3D LicTexture3D psGlyph3D")),
               false);
    volren_mvr(set(60, 0, kFld,
                   group("FLD",
                         "Bounds3D Extface Extline Contour3D ArContour3D Isoline3D ArIsoline3D "
                         "Marker BirdCol3D BirdTex3D Isosurf Isonest Volren Isovolume Probe "
                         "Vector3D ArVector3D Advect3D Stream3D LicTexture3D psGlyph3D")),
               false);

    // Unstructured data with time steps or further cell kinds.
    set(61, 0, kUcd,
        group("UCD",
              "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D Marker Isosurf Isonest "
              "Isovolume Probe Vector3D ArVector3D Advect3D Stream3D Offset3D psGlyph3D"));
    set(62, 0, kUcd,
        join({group("UCD", "CellExtface Probe CellToNode3D"),
              group("UCD",
                    "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D Marker Isosurf "
                    "Isonest Isovolume Vector3D ArVector3D",
                    "_CellToNode3D"),
              group("UCD", "CellVector3D ArCellVector3D"),
              group("UCD", "Advect3D Stream3D Offset3D psGlyph3D", "_CellToNode3D")}));
    // cell_vec3 with psGlyph3D at the end, for codes 63, 65 and 66.
    const auto cell_vec3_glyph =
        join({group("UCD", "CellVector3D ArCellVector3D"),
              group("UCD", "Vector3D ArVector3D Advect3D Stream3D Offset3D psGlyph3D",
                    "_CellToNode3D")});
    set(63, 3, kUcd, join({c3d_cells, cell_vec3_glyph}));
    // c42 with a plain psGlyph3D between CellExtface and CellToNode3D; the base of codes 64, 66
    // and 67.
    const auto c64 = join({group("UCD",
                                 "Extedge3D Extface Extline ArContour3D Isoline3D ArIsoline3D "
                                 "Marker Isosurf Isonest Isovolume Probe Vector3D ArVector3D "
                                 "Advect3D Stream3D Offset3D CellExtface psGlyph3D CellToNode3D"),
                           c3d_iso_c2n});
    set(64, 3, kUcd, c64);
    {
        // Rows and defaults differ for code 65. Bit 0x80000000 selects
        // "UCDpsGlyph3D_CellToNode3D", whereas the default list offers the plain "UCDpsGlyph3D" in
        // its place, behind CellExtface. The result is the same default list as that of code 67.
        CodeTable* c = set(65, 3, kUcd, join({c42, cell_vec3_glyph}));
        insert_after(c->defaults, "UCDCellExtface", "UCDpsGlyph3D");
        remove_name(c->defaults, "UCDpsGlyph3D_CellToNode3D");
    }
    set(66, 3, kUcd, join({c64, cell_vec3_glyph}));
    set(67, 3, kUcd, join({c64, cell_vec3}));
    return t;
}

// Built on the first call and constant from then on. The lookup hands out pointers into these
// strings, so the tables must never be changed or rebuilt after that.
const std::map<int, CodeTable>& tables() {
    static const std::map<int, CodeTable> t = build_tables();
    return t;
}

}  // namespace

// Picks the rows whose bit is in bits, or the defaults if none is, and fills the outputs that are
// not null. Code 4 with 0x10000 gives "FLDMarker" and "FLDMarker_ScatUni2D"; with 0x200, which
// none of its rows has, it gives all 11 defaults. The prefix and the names array are malloc'ed for
// the caller to free, but the strings in the array belong to the tables and must not be freed.
// Returns 1, or 0 when an allocation failed.
int KTinit_method_table(int code, int bits, int array_flag, int* kind, int* count, char** prefix,
                        const char*** names) {
    const auto& all = tables();
    auto it = all.find(code);
    // Stands for a code without a table: kind 0, an empty prefix and no names. The call still
    // returns 1, so an unknown code shows only in a count of 0, just as code 23 does.
    static const CodeTable none;
    const CodeTable& t = it == all.end() ? none : it->second;

    std::vector<const char*> chosen;
    if (t.bits_consulted) {
        // psGlyph3D uses the top bit, which makes bits negative as an int; the unsigned copy keeps
        // the test plain.
        const auto mask = static_cast<uint32_t>(bits);
        for (const Entry& e : t.entries)
            if (e.bit & mask) chosen.push_back(array_flag ? e.ar_name.c_str() : e.name.c_str());
    }
    // Also reached when bits are set but match nothing in this table, not only when bits is 0.
    if (chosen.empty())
        for (const std::string& name : t.defaults) chosen.push_back(name.c_str());

    int ok = 1;
    if (kind) *kind = t.kind;
    // Set before the allocations, so after a return of 0 the count can be positive while the names
    // pointer is null.
    if (count) *count = static_cast<int>(chosen.size());
    if (prefix) {
        *prefix = static_cast<char*>(std::malloc(50));
        if (*prefix)
            std::snprintf(*prefix, 50, "%s", t.prefix);
        else
            ok = 0;
    }
    // With nothing chosen the pointer stays null and the call still succeeds, so callers must go
    // by the count.
    if (names) {
        *names = nullptr;
        if (!chosen.empty()) {
            *names = static_cast<const char**>(std::malloc(chosen.size() * sizeof(const char*)));
            // Copies only the pointers; chosen goes away on return while the strings they point to
            // stay in the tables.
            if (*names)
                std::memcpy(*names, chosen.data(), chosen.size() * sizeof(const char*));
            else
                ok = 0;
        }
    }
    return ok;
}
