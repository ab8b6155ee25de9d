// The DXF reader: entities to cells over merged nodes, colours, polylines and meshes, the
// extension rule, and damaged or hostile drawings.
#include <cmath>
#include <filesystem>
#include <initializer_list>

#include "src/georead/dxf_read.h"
#include "src/georead/point_tree.h"
#include "tests/georead/cad_test_util.h"

namespace {

using namespace georead_test;

// A drawing of group pairs: code, value, code, value ...
std::string dxf_text(std::initializer_list<const char*> groups) {
    // Puts each string on a line of its own, so the list must alternate between codes and values.
    std::string s;
    for (const char* g : groups) s += std::string(g) + "\n";
    return s;
}

// The groups inside an ENTITIES section, closed properly.
std::string entities(const std::string& body) {
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

// A colour of -999 leaves group 62 out altogether, which differs from -1, 0 or 256, since those
// are written. Without a colour the entity takes 16 lines of text, a number that the line numbers
// expected in the damage tests rest on.
std::string line(float x0, float y0, float z0, float x1, float y1, float z1, int colour = -999) {
    char buf[512];
    // Nine significant digits bring any float back unchanged, so neighbours such as 1 and
    // 1.0000001f stay apart in the file and -0.0f keeps its sign.
    std::snprintf(buf, sizeof buf,
                  "0\nLINE\n8\n0\n%s10\n%.9g\n20\n%.9g\n30\n%.9g\n11\n%.9g\n21\n%.9g\n31\n%.9g\n",
                  colour == -999 ? "" : ("62\n" + std::to_string(colour) + "\n").c_str(), x0, y0,
                  z0, x1, y1, z1);
    return buf;
}

std::string face(const float (&c)[4][3]) {
    std::string s = "0\n3DFACE\n";
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) {
            char buf[64];
            // The tens digit of the code gives the axis and the units digit the corner: y of the
            // third corner (a = 1, k = 2) is code 22.
            std::snprintf(buf, sizeof buf, "%d\n%.9g\n", 10 * (a + 1) + k, c[k][a]);
            s += buf;
        }
    return s;
}

// Negative flags leave group 70 out, as in plain polylines. The polyface cases pass 192 for
// vertices that carry a position, while face_record writes 128 alone.
std::string vertex(float x, float y, float z, int flags = -1) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "0\nVERTEX\n8\n0\n10\n%.9g\n20\n%.9g\n30\n%.9g\n", x, y, z);
    std::string s = buf;
    if (flags >= 0) s += "70\n" + std::to_string(flags) + "\n";
    return s;
}

// Corner numbers count from 1 within the polyline, and a minus sign hides the edge without
// changing the corner. So (-1, 2, 3, 4) gives the quadrilateral 0 1 2 3, and (1, 3, 4, 4), whose
// last corner repeats, gives the triangle 0 2 3.
std::string face_record(int a, int b, int c, int d) {
    return "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n" + std::to_string(a) + "\n72\n" +
           std::to_string(b) + "\n73\n" + std::to_string(c) + "\n74\n" + std::to_string(d) + "\n";
}

// An expected cell set; connect holds node numbers from 0 in the exact order the reader should
// give them.
struct SetWant {
    const char* type;
    int64_t ncells;
    std::vector<int64_t> connect;
};

// A drawing and the mesh expected from it. An empty sets list means that the field must have no
// cell sets at all.
struct DxfCase {
    const char* name;
    std::string text;
    int64_t nnodes;
    std::vector<SetWant> sets;
    bool colours;
};

class DxfRead : public CadReadTest {
  protected:
    // Makes a reader for the path, which reads the file, and copies its output field. The id given
    // through reader holds only until destroyInstances, whereas the Mesh stays usable.
    Mesh read(const std::string& path, OMobj_id* reader = nullptr) {
        OMobj_id r = makeReader("KTdxfReader", "dxf", path);
        if (reader) *reader = r;
        return view(sub(r, "outFld"));
    }
};

TEST_F(DxfRead, EntitiesBecomeCellsOverMergedNodes) {
    // A 3DFACE has four corner places, so a triangle repeats its third corner.
    const float tri[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    const float quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // 1.0000001f is the next float above 1, so the fourth corner is a different point and the face
    // stays a quadrilateral of four nodes.
    const float nearly[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1.0000001f, 0}};
    // Node numbers follow the order in which points are first met. In the POINT case the point is
    // node 0, the line's second corner (1,0,0) node 1 and its first corner node 2, giving {2, 1}.
    // In the 2 x 3 mesh, vertex j of row i is node 3i + j and each quadrilateral runs down one
    // row, across and back up, so the first is 0 3 4 1. Cell sets come out as lines, triangles and
    // quadrilaterals, whatever the order of the entities.
    const std::vector<DxfCase> cases = {
        {"empty file", "", 0, {}, false},
        {"no entities section",
         dxf_text({"0", "SECTION", "2", "BLOCKS", "0", "LINE", "10", "1", "11", "2", "0", "ENDSEC",
                   "0", "EOF"}),
         0,
         {},
         false},
        // A LINE inserts its second corner first: (1,0,0) is node 0.
        {"one line", entities(line(0, 0, 0, 1, 0, 0)), 2, {{"Line", 1, {1, 0}}}, false},
        {"shared end point",
         entities(line(0, 0, 0, 1, 0, 0) + line(1, 0, 0, 1, 1, 0)),
         3,
         {{"Line", 2, {1, 0, 0, 2}}},
         false},
        {"end points a last bit apart",
         entities(line(0, 0, 0, 1, 0, 0) + line(1.0000001f, 0, 0, 1, 1, 0)),
         4,
         {{"Line", 2, {1, 0, 3, 2}}},
         false},
        {"minus zero meets zero",
         entities(line(0, 0, 0, 1, 0, 0) + line(-0.0f, 0, 0, 0, 1, 0)),
         3,
         {{"Line", 2, {1, 0, 1, 2}}},
         false},
        {"3DFACE repeating its third corner",
         entities(face(tri)),
         3,
         {{"Tri", 1, {0, 1, 2}}},
         false},
        {"3DFACE of four corners", entities(face(quad)), 4, {{"Quad", 1, {0, 1, 2, 3}}}, false},
        {"3DFACE whose fourth corner differs slightly",
         entities(face(nearly)),
         4,
         {{"Quad", 1, {0, 1, 2, 3}}},
         false},
        {"POINT adds a node without a cell",
         entities("0\nPOINT\n10\n5\n20\n5\n30\n5\n" + line(0, 0, 0, 1, 0, 0)),
         3,
         {{"Line", 1, {2, 1}}},
         false},
        {"lines, triangles and quadrilaterals in that order",
         entities(face(quad) + face(tri) + line(0, 0, 0, 1, 0, 0)),
         4,
         {{"Line", 1, {0, 1}}, {"Tri", 1, {0, 1, 3}}, {"Quad", 1, {0, 1, 2, 3}}},
         false},
        {"open polyline",
         entities("0\nPOLYLINE\n70\n0\n" + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(1, 1, 0) +
                  "0\nSEQEND\n"),
         3,
         {{"Line", 2, {0, 1, 1, 2}}},
         false},
        {"closed polyline of three vertices",
         entities("0\nPOLYLINE\n70\n1\n" + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(1, 1, 0) +
                  "0\nSEQEND\n"),
         3,
         {{"Line", 3, {0, 1, 1, 2, 2, 0}}},
         false},
        {"closed polyline of one vertex",
         entities("0\nPOLYLINE\n70\n1\n" + vertex(2, 2, 2) + "0\nSEQEND\n"),
         1,
         {{"Line", 1, {0, 0}}},
         false},
        {"2 x 3 polygon mesh",
         entities("0\nPOLYLINE\n70\n16\n71\n2\n72\n3\n" + vertex(0, 0, 0) + vertex(1, 0, 0) +
                  vertex(2, 0, 0) + vertex(0, 1, 0) + vertex(1, 1, 0) + vertex(2, 1, 0) +
                  "0\nSEQEND\n"),
         6,
         {{"Quad", 2, {0, 3, 4, 1, 1, 4, 5, 2}}},
         false},
        {"polyface mesh with an invisible edge",
         entities("0\nPOLYLINE\n70\n64\n" + vertex(0, 0, 0, 192) + vertex(1, 0, 0, 192) +
                  vertex(1, 1, 0, 192) + vertex(0, 1, 0, 192) + face_record(-1, 2, 3, 4) +
                  face_record(1, 3, 4, 4) + "0\nSEQEND\n"),
         4,
         {{"Tri", 1, {0, 2, 3}}, {"Quad", 1, {0, 1, 2, 3}}},
         false},
        {"polyface face naming a vertex the polyline lacks",
         entities("0\nPOLYLINE\n70\n64\n" + vertex(0, 0, 0, 192) + vertex(1, 0, 0, 192) +
                  vertex(1, 1, 0, 192) + face_record(1, 2, 9, 9) + face_record(1, 2, 3, 3) +
                  "0\nSEQEND\n"),
         3,
         {{"Tri", 1, {0, 1, 2}}},
         false},
        // The second mesh starts without the first being closed: its faces count from its own
        // first vertex, never from the first mesh's.
        {"polyface after one without SEQEND",
         entities("0\nPOLYLINE\n70\n64\n" + vertex(0, 0, 0, 192) + vertex(1, 0, 0, 192) +
                  vertex(1, 1, 0, 192) + "0\nPOLYLINE\n70\n64\n" + vertex(5, 5, 5, 192) +
                  vertex(6, 5, 5, 192) + vertex(6, 6, 5, 192) + face_record(1, 2, 3, 3) +
                  "0\nSEQEND\n"),
         6,
         {{"Tri", 1, {3, 4, 5}}},
         false},
        {"entities after ENTITIES are read, blocks are not",
         dxf_text(
             {"0", "SECTION", "2", "BLOCKS", "0", "LINE", "10", "7", "11", "8", "0", "ENDSEC"}) +
             entities(line(0, 0, 0, 1, 0, 0)) + line(3, 3, 3, 4, 4, 4) + "0\nEOF\n",
         4,
         {{"Line", 2, {1, 0, 3, 2}}},
         false},
        {"ignored entities",
         entities(
             "0\nCIRCLE\n10\n1\n20\n1\n40\n3\n0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n10\n1\n20\n1\n"
             "0\nINSERT\n2\nB\n10\n0\n0\nTEXT\n1\nhi\n"),
         0,
         {},
         false},
    };
    for (const DxfCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixture("case.dxf", c.text);
        const Mesh m = read(path);
        // The field is three-dimensional even when the drawing gave nothing.
        EXPECT_EQ(m.nspace, 3);
        EXPECT_EQ(m.nnodes, c.nnodes);
        // Stops the test on a mismatch, because the loop below indexes both lists by the same k.
        ASSERT_EQ(m.sets.size(), c.sets.size());
        for (size_t k = 0; k < c.sets.size(); ++k) {
            EXPECT_EQ(m.sets[k].type, c.sets[k].type);
            EXPECT_EQ(m.sets[k].ncells, c.sets[k].ncells);
            EXPECT_EQ(m.sets[k].connect, c.sets[k].connect);
            EXPECT_EQ(m.sets[k].colours.empty(), !c.colours);
        }
        // Every turn makes a reader called "r", so the old one has to go before the next is made.
        kt_test::destroyInstances();
    }
}

TEST_F(DxfRead, CoordinatesSitAtTheirNodeNumbers) {
    // The line's second corner (4,5,6) is inserted first and becomes node 0, so its coordinates
    // lead the array.
    const Mesh m = read(fixture("a.dxf", entities(line(1, 2, 3, 4, 5, 6))));
    EXPECT_EQ(m.xyz, (std::vector<float>{4, 5, 6, 1, 2, 3}));
}

// Colours are three floats per cell, and they exist only once some entity has a colour that
// switches them on. Numbers 7, 256 and -1 do not, whereas 0 does although it is black.
TEST_F(DxfRead, ColourNumbersGiveCellColours) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<float> line_colours;  // empty: no cell data
    };
    // Cells made before the switch are filled in as white: in the second case the first line gives
    // 1 1 1 and the red one 1 0 0. A colour also carries over to later entities that name none, so
    // the third case is green twice.
    const std::vector<Case> cases = {
        {"white, by layer and by block switch nothing on",
         line(0, 0, 0, 1, 0, 0, 7) + line(0, 0, 0, 2, 0, 0, 256) + line(0, 0, 0, 3, 0, 0, -1),
         {}},
        {"red switches colours on, white before it",
         line(0, 0, 0, 1, 0, 0) + line(0, 0, 0, 2, 0, 0, 1),
         {1, 1, 1, 1, 0, 0}},
        {"an entity without a colour takes the one before",
         line(0, 0, 0, 1, 0, 0, 3) + line(0, 0, 0, 2, 0, 0),
         {0, 1, 0, 0, 1, 0}},
        {"black switches colours on", line(0, 0, 0, 1, 0, 0, 0), {0, 0, 0}},
        {"grey and light grey",
         line(0, 0, 0, 1, 0, 0, 8) + line(0, 0, 0, 2, 0, 0, 9),
         {0.5f, 0.5f, 0.5f, 0.75f, 0.75f, 0.75f}},
        {"a number above 9 is white",
         line(0, 0, 0, 1, 0, 0, 5) + line(0, 0, 0, 2, 0, 0, 42),
         {0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = read(fixture("c.dxf", entities(c.body)));
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].colours, c.line_colours);
        // The id is checked only with colours present, since a set without cell data has none.
        if (!c.line_colours.empty()) {
            EXPECT_EQ(m.sets[0].colour_id, 667);
        }
        kt_test::destroyInstances();
    }
    // Once one entity is coloured, every set carries colours.
    const float tri[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    // The triangle comes first in the file and has no colour of its own, yet its set comes second
    // and is white; the later line's colour 4 gives 0 1 1.
    const Mesh m = read(fixture("d.dxf", entities(face(tri) + line(0, 0, 0, 1, 0, 0, 4))));
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.sets[0].colours, (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(m.sets[1].colours, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(m.sets[0].user_name, "line");
    EXPECT_EQ(m.sets[1].user_name, "tri");
}

// The extension is accepted wholly in upper or wholly in lower case; a mixture such as Dxf is
// refused, although the content is the same good line in all three files.
TEST_F(DxfRead, ReaderModuleRecordsItsTypeCodeAndRefusals) {
    struct Case {
        const char* file;
        bool read;
        const char* report;  // expected in the reports, or "" for none
    };
    const std::vector<Case> cases = {
        {"upper.DXF", true, ""},
        {"lower.dxf", true, ""},
        {"mixed.Dxf", false, "Unknown file extension: Dxf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(c.file, entities(line(0, 0, 0, 1, 0, 0)));
        // The capture has to exist before the reader is made, because the reading and its reports
        // happen inside that call.
        kt_test::Capture cap;
        OMobj_id r = OMnull_obj;
        const Mesh m = read(path, &r);
        // A refused file is a failed read, not one done.
        EXPECT_EQ(intVal(r, "done"), c.read ? 52 : -999);
        EXPECT_EQ(intVal(r, "err_no"), c.read ? -999 : -1);
        EXPECT_EQ(m.nnodes, c.read ? 2 : 0);
        EXPECT_EQ(m.sets.size(), c.read ? 1u : 0u);
        if (*c.report) {
            ASSERT_EQ(cap.count(), 1u) << cap.text();
            EXPECT_EQ(cap.records()[0].routine, "read_dxf");
            EXPECT_NE(cap.text().find(c.report), std::string::npos) << cap.text();
        } else {
            EXPECT_EQ(cap.count(), 0u) << cap.text();
        }
        kt_test::destroyInstances();
    }
}

TEST_F(DxfRead, TheModuleMethodReportsAMissingName) {
    // The module is made directly instead of through makeReader, which always sets a filename.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTdxfReader plain;", 0), 1);
    kt_test::Capture cap;
    EXPECT_EQ(read_dxf(sub(OMinst_obj, "plain"), 1, 0), 0);
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_EQ(cap.records()[0].text, "Can't get filename.");
    // With a name set, the same call gets one step further and fails at opening the file. The
    // capture keeps the first report, so the later check searches the whole text instead of
    // counting.
    OMset_name_str_val(sub(OMinst_obj, "plain"), OMstr_to_name("filename"),
                       (dir / "absent.dxf").c_str());
    EXPECT_EQ(read_dxf(sub(OMinst_obj, "plain"), 1, 0), 0);
    // The / binds tighter than the +, so the path is joined before it is added to the message.
    EXPECT_NE(cap.text().find("Can't open data file: " + dir / "absent.dxf"), std::string::npos)
        << cap.text();
}

TEST_F(DxfRead, AReaderWithoutOutputFieldFailsWithOneLine) {
    const std::string path = fixture("g.dxf", entities(line(0, 0, 0, 1, 0, 0)));
    kt_test::Capture cap;
    // KTreader_templ with the data type "dxf" runs the DXF reading on a module that has no outFld.
    // The failure must set err_no and be reported once, not again at each level it passes through.
    const OMobj_id r = makeReader("KTreader_templ", "dxf", path, "generic");
    EXPECT_EQ(intVal(r, "err_no"), -1);
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_NE(cap.text().find("outFld"), std::string::npos) << cap.text();
}

// A damaged drawing keeps the entities completed before the damage and gives at most one report.
// An entity is completed when the next group 0 arrives, so one still being read when the text
// breaks off is dropped.
TEST_F(DxfRead, DamagedDrawingsKeepWhatWasReadAndSaySo) {
    // Kept as an array because the text contains zero bytes: a std::string made from the pointer
    // alone would end at the first of them. The size less one leaves out the literal's own
    // terminator.
    static const char kBinaryDxf[] = "AutoCAD Binary DXF\r\n\x1a\0\x00\x00";
    const std::string good = line(0, 0, 0, 1, 0, 0);
    struct Case {
        const char* name;
        std::string text;
        int64_t nnodes;
        int64_t ncells;
        const char* report;  // "" for none
    };
    // In the zz case the second line is still pending when the bad code comes, so one cell
    // remains. The 5 x 2 mesh has five vertices: two whole rows of two give one quadrilateral, and
    // the fifth vertex begins a row that is never filled. The mesh of 2000000000 x 2000000000 asks
    // for 4e18 vertices, so its size must not be reckoned in 32 bits nor used before it is
    // compared with the three there are.
    const std::vector<Case> cases = {
        // The entity pending at the end is never made.
        {"cut after a group code", "0\nSECTION\n2\nENTITIES\n" + good + "0\nLINE\n10", 2, 1, ""},
        {"cut inside a line", "0\nSECTION\n2\nENTITIES\n" + good + "0\nLINE\n10\n5\n11\n6", 2, 1,
         ""},
        {"a code that is no number", "0\nSECTION\n2\nENTITIES\n" + good + good + "zz\nLINE\n", 2, 1,
         "line 37"},
        {"a coordinate that is no number",
         "0\nSECTION\n2\nENTITIES\n" + good + "0\nLINE\n10\nabc\n" + good, 2, 1, "a number"},
        {"binary DXF", std::string(kBinaryDxf, sizeof kBinaryDxf - 1), 0, 0, "a group code"},
        {"a line far longer than any value",
         "0\nSECTION\n2\nENTITIES\n999\n" + std::string(100000, 'x') + "\n" + good + "0\nEOF\n", 2,
         1, ""},
        {"a huge polygon mesh over three vertices",
         entities("0\nPOLYLINE\n70\n16\n71\n2000000000\n72\n2000000000\n" + vertex(0, 0, 0) +
                  vertex(1, 0, 0) + vertex(1, 1, 0) + "0\nSEQEND\n"),
         3, 0, "has only 3"},
        {"a mesh with more rows than vertices",
         entities("0\nPOLYLINE\n70\n16\n71\n5\n72\n2\n" + vertex(0, 0, 0) + vertex(1, 0, 0) +
                  vertex(0, 1, 0) + vertex(1, 1, 0) + vertex(0, 2, 0) + "0\nSEQEND\n"),
         5, 1, "5 x 2 vertices has only 5"},
        {"face indices far outside",
         entities("0\nPOLYLINE\n70\n64\n" + vertex(0, 0, 0, 192) +
                  face_record(2147483647, -2147483647, 1, 1) + face_record(0, 0, 0, 0) +
                  "0\nSEQEND\n"),
         1, 0, "polyface faces that name vertices their mesh does not hold before them are left "
               "out (2)"},
        {"a polyface face before its vertices",
         entities("0\nPOLYLINE\n70\n64\n" + face_record(1, 2, 3, 3) + vertex(0, 0, 0, 192) +
                  vertex(1, 0, 0, 192) + vertex(1, 1, 0, 192) + face_record(1, 2, 3, 3) +
                  "0\nSEQEND\n"),
         3, 1, "polyface faces that name vertices their mesh does not hold before them are left "
               "out (1)"},
        // A corner of no finite value ends the reading, as a value that is no number does.
        {"a coordinate that is not a number",
         "0\nSECTION\n2\nENTITIES\n" + good + "0\nLINE\n10\n1\n20\nnan\n" + good, 2, 1,
         "line 26, which should hold a finite number"},
        {"a coordinate beyond the float range",
         "0\nSECTION\n2\nENTITIES\n" + good + "0\nLINE\n10\n-1e39\n" + good, 2, 1,
         "line 24, which should hold a finite number"},
        {"a group code beyond the codes there are",
         "0\nSECTION\n2\nENTITIES\n" + good + good + "5000\nx\n" + good, 2, 1,
         "line 37, which should hold a group code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        OMobj_id r = OMnull_obj;
        const Mesh m = read(fixture("bad.dxf", c.text), &r);
        EXPECT_EQ(m.nnodes, c.nnodes);
        // Cells are added up over all sets, since these cases are about how many survive and not
        // of which type.
        int64_t cells = 0;
        for (const CellSet& s : m.sets) cells += s.ncells;
        EXPECT_EQ(cells, c.ncells);
        for (const CellSet& s : m.sets) {
            // Whatever the damage, no connection may point outside the nodes that were kept.
            for (int64_t v : s.connect) EXPECT_TRUE(v >= 0 && v < m.nnodes);
        }
        if (*c.report) {
            // One report per file, however many faults it has: two bad polyface faces, for
            // example, are told together as (2).
            ASSERT_EQ(cap.count(), 1u) << cap.text();
            EXPECT_NE(cap.text().find(c.report), std::string::npos) << cap.text();
            EXPECT_NE(cap.text().find("bad.dxf"), std::string::npos) << cap.text();
        } else {
            EXPECT_EQ(cap.count(), 0u) << cap.text();
        }
        kt_test::destroyInstances();
    }
}

// Entities of kinds the reader does not draw are told once a file, with their counts; a drawing
// that gives nothing is a failed read, told in one line.
TEST_F(DxfRead, KindsPassedOverAreToldAndANothingIsAFailure) {
    // Circle stands both before and after the others in the first case, so its count is 2 and it
    // is still named first: kinds are listed in the order they are first met.
    const std::string circle = "0\nCIRCLE\n10\n1\n20\n1\n40\n3\n";
    const std::string others =
        "0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n10\n1\n20\n1\n0\nARC\n10\n0\n40\n1\n";
    // The entries of an OBJECTS section are not entities; DICTIONARY and LAYOUT must not show up
    // among the kinds passed over.
    const std::string objects = "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n0\nLAYOUT\n0\nENDSEC\n";
    struct Case {
        const char* name;
        std::string text;
        bool read;
        const char* told;  // the one report
    };
    const std::vector<Case> cases = {
        {"only kinds passed over", entities(circle + others + circle) + objects, false,
         "nothing to draw; it holds only entities of kinds this reader does not draw (2 CIRCLE, "
         "1 LWPOLYLINE, 1 ARC)"},
        {"some drawn, some passed over",
         entities(circle + line(0, 0, 0, 1, 0, 0) + others) + objects, true,
         "entities of kinds this reader does not draw are left out (1 CIRCLE, 1 LWPOLYLINE, "
         "1 ARC)"},
        {"an empty file", "", false, "nothing to draw"},
        {"a drawing without entities", dxf_text({"0", "SECTION", "2", "HEADER", "0", "ENDSEC"}),
         false, "nothing to draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        OMobj_id r = OMnull_obj;
        const std::string path = fixture("kinds.dxf", c.text);
        const Mesh m = read(path, &r);
        EXPECT_EQ(m.nnodes, c.read ? 2 : 0);
        EXPECT_EQ(intVal(r, "done"), c.read ? 52 : -999);
        EXPECT_EQ(intVal(r, "err_no"), c.read ? -999 : -1);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        // The same sort of message is a warning when something was drawn and an error when nothing
        // was, in step with done and err_no.
        EXPECT_EQ(cap.records()[0].flags, c.read ? ERR_WARNING : ERR_ERROR);
        // Builds the report's text as the quoted path, a colon and the expected words, so the path
        // must stand directly before the message.
        EXPECT_NE(cap.text().find("\"" + path + "\": " + c.told), std::string::npos) << cap.text();
        kt_test::destroyInstances();
    }
}

// insert returns the number of an equal point met before, or the next free number. Equality is
// exact in all three coordinates and depends on their order, so (3,2,1) is not (1,2,3).
TEST(DxfPointTree, MergesOnlyExactlyEqualPointsInFirstSeenOrder) {
    point_tree t;
    EXPECT_EQ(t.insert(1, 2, 3), 0);
    EXPECT_EQ(t.insert(3, 2, 1), 1);
    EXPECT_EQ(t.insert(1, 2, 3), 0);
    // The nearest float above 1 already makes a new node; there is no tolerance.
    EXPECT_EQ(t.insert(std::nextafter(1.0f, 2.0f), 2, 3), 2);
    EXPECT_EQ(t.insert(0.0f, 0, 0), 3);
    // Zero and minus zero differ in their bits but compare equal, so they must share node 3.
    EXPECT_EQ(t.insert(-0.0f, -0.0f, 0), 3);
    const float nan = std::nanf("");
    EXPECT_EQ(t.insert(nan, 0, 0), 4);
    EXPECT_EQ(t.insert(nan, 0, 0), 5);  // not a number equals nothing
    // Many points, each met twice: every second insert finds the first.
    for (int i = 0; i < 100000; ++i) {
        // The pairs (i % 317, i / 317) are all different, and z = 0.5 keeps them apart from the
        // six points above, so each turn adds exactly one node.
        const float x = float(i % 317), y = float(i / 317), z = 0.5f;
        const int64_t a = t.insert(x, y, z);
        EXPECT_EQ(t.insert(x, y, z), a);
    }
    EXPECT_EQ(t.count(), 6 + 100000);
    ArrBlock<float> xyz = t.take_coords();
    ASSERT_EQ(xyz.size(), 3 * (6 + 100000));
    // Coordinates lie three to a node in number order, so index 3 is the x of node 1, the point
    // (3,2,1).
    EXPECT_EQ(xyz.get()[3], 3.0f);
}

// With four arguments the first is a set key: points merge only within one set, while the node
// numbers run on through all sets. The form without a key works in set 0.
TEST(DxfPointTree, SetKeysKeepSetsApartAndNumberNodesThroughAllSets) {
    point_tree t;
    EXPECT_EQ(t.insert(7, 1, 2, 3), 0);
    EXPECT_EQ(t.insert(7, 1, 2, 3), 0);
    EXPECT_EQ(t.insert(8, 1, 2, 3), 1);  // the same point in another set
    EXPECT_EQ(t.insert(8, -0.0f, 0, 0), 2);
    EXPECT_EQ(t.insert(8, 0.0f, 0, 0), 2);
    EXPECT_EQ(t.insert(7, 0.0f, 0, 0), 3);
    EXPECT_EQ(t.insert(7, 1, 2, 3), 0);  // back in a set met before: its nodes still count
    EXPECT_EQ(t.insert(8, 1, 2, 3), 1);
    // Set 9 is left for set 10 and entered again two lines on; its point must still be found as
    // node 4.
    EXPECT_EQ(t.insert(9, 5, 5, 5), 4);  // a set that stays empty of new points in between
    EXPECT_EQ(t.insert(10, 1, 2, 3), 5);
    EXPECT_EQ(t.insert(9, 5, 5, 5), 4);
    EXPECT_EQ(t.insert(1, 2, 3), 6);  // no key: the set 0
    EXPECT_EQ(t.insert(0, 1, 2, 3), 6);
    // One point in many sets, each met twice, across the table's growth.
    for (int32_t set = 100; set < 20100; ++set) {
        const int64_t a = t.insert(set, 4, 4, 4);
        EXPECT_EQ(a, 7 + (set - 100));
        EXPECT_EQ(t.insert(set, 4, 4, 4), a);
    }
    // Looks up a sample of the early and late sets once more after all the growth, to show that
    // entries keep their numbers when the table is rebuilt.
    for (int32_t set = 100; set < 20100; set += 997)
        EXPECT_EQ(t.insert(set, 4, 4, 4), 7 + (set - 100));
    EXPECT_EQ(t.count(), 7 + 20000);
    ArrBlock<float> xyz = t.take_coords();
    ASSERT_EQ(xyz.size(), 3 * (7 + 20000));
    // Node 5 is the point (1,2,3) of set 10, so its x is 1.
    EXPECT_EQ(xyz.get()[3 * 5], 1.0f);
    // Taking the coordinates also empties the index. Were old entries left behind, a later insert
    // could return a number that has no coordinates.
    EXPECT_EQ(t.insert(3, 1, 2, 3), 0);  // an emptied index starts again from node 0
}

// ---- files made by other programs ----

TEST_F(DxfRead, KeptDrawingsFromOtherPrograms) {
    // max_nodes limits the node count where the exact number is not fixed. For the egg, 288 faces
    // with at least three corners each would give 864 or more nodes if nothing were merged, so a
    // limit of 288 can be met only by merging.
    struct Case {
        const char* file;
        int64_t nnodes;  // -1: not counted here
        int64_t ncells;
        int64_t max_nodes;
        bool coloured;
    };
    // lineTest.dxf: a quadrilateral, a triangle and a line, all red, sharing corners;
    // PinkEggFromLW.dxf: 288 3DFACEs of a closed egg, exported by a modeller.
    const std::vector<Case> cases = {
        {"dxf/lineTest.dxf", 6, 3, 6, true},
        {"dxf/PinkEggFromLW.dxf", -1, 288, 288, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string src = dataFile(c.file);
        // These drawings belong to the test data, so a missing one is a failure and not a reason
        // to skip.
        ASSERT_TRUE(std::filesystem::exists(src)) << src;
        // The drawing is copied into the test's folder under its own file name, which keeps the
        // extension that the reader checks.
        const std::string path =
            fixture(std::filesystem::path(src).filename().string(), kt_test::readFile(src));
        kt_test::Capture cap;
        const Mesh m = read(path);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        if (c.nnodes >= 0) {
            EXPECT_EQ(m.nnodes, c.nnodes);
        }
        EXPECT_LE(m.nnodes, c.max_nodes);  // the corners of neighbouring faces are merged
        int64_t cells = 0;
        for (const CellSet& s : m.sets) {
            cells += s.ncells;
            // Colours are all or nothing over the drawing: three floats for every cell, or an
            // empty list in every set.
            EXPECT_EQ(s.colours.size(), c.coloured ? size_t(3 * s.ncells) : 0u);
            for (int64_t v : s.connect) ASSERT_TRUE(v >= 0 && v < m.nnodes);
        }
        EXPECT_EQ(cells, c.ncells);
        kt_test::destroyInstances();
    }
}

// The content of these drawings is not known here, so the test checks what must hold for any file:
// it is read or refused in one line, and connections stay within the nodes.
TEST_F(DxfRead, DownloadedDrawingsReadWithoutFaults) {
    std::vector<std::string> files;
    for (const char* package : {"assimp-testmodels", "openscad-testing-data"}) {
        const std::string root = modelPackage(package);
        // A missing package is passed over, so one alone is enough to run the test; it is skipped
        // when no drawing is found in either.
        if (root.empty()) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ".dxf") files.push_back(e.path());
    }
    if (files.empty())
        GTEST_SKIP() << "the downloaded model packages are absent: run scripts/fetch-test-models";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        OMobj_id r = OMnull_obj;
        kt_test::Capture cap;
        const Mesh m = read(file, &r);
        // Read, or a failure told in one line: the drawing holds nothing this reader draws.
        if (m.nnodes > 0) {
            EXPECT_EQ(intVal(r, "done"), 52);
        } else {
            EXPECT_EQ(intVal(r, "err_no"), -1);
            ASSERT_EQ(cap.count(), 1u) << cap.text();
            EXPECT_NE(cap.text().find("nothing to draw"), std::string::npos) << cap.text();
        }
        // Prints each file's node count and first report, so that whoever runs the test can see
        // what became of drawings with no fixed expectations.
        std::printf("%s: %lld nodes%s%s\n", std::filesystem::path(file).filename().c_str(),
                    static_cast<long long>(m.nnodes), cap.count() ? ": " : "",
                    cap.count() ? cap.records()[0].text.c_str() : "");
        for (const CellSet& s : m.sets) {
            for (int64_t v : s.connect) ASSERT_TRUE(v >= 0 && v < m.nnodes);
        }
        kt_test::destroyInstances();
    }
}

}  // namespace
