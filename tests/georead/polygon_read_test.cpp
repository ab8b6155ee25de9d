// The polygon reader: OBJ with MTL materials, PLY (ASCII and binary) and legacy VTK, read
// through the reader framework into "outFld".
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/georead/poly_test_util.h"

namespace poly_test {
namespace {

// One row of the table that the first test walks: a file to write, and the mesh the reader must
// make of it. A row describes a sound file, because the test also demands that reading it raises
// no report.
struct PolyCase {
    const char* what;
    const char* file;     // name, its extension choosing the format
    // Only a pointer is held, so the text must outlive the table. Literals do, and the strings
    // built in polygon_cases() are static for that reason.
    const char* content;
    int64_t nnodes;
    // Per set: user name, node counts, nodes, colours (empty: no colour component).
    struct S {
        const char* name;
        std::vector<int32_t> counts;
        // Counted from 0, whatever the file format counts from. Left empty, the node list is not
        // compared and only the counts are, as for the face of 300 vertices.
        std::vector<int64_t> nodes;
        std::vector<float> colours;
    };
    std::vector<S> sets;
};

const char* const kTenVertices =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nv 2 0 0\nv 2 1 0\n";

std::string ten(const char* rest) { return std::string(kTenVertices) + rest; }

const std::vector<PolyCase>& polygon_cases() {
    static const std::string slash_face = ten("f 1/1/1 2/2/2 3/3/3\n");
    // With ten vertices read, -1 is the last one, node 9. So -3 -2 -1 become 10-3, 10-2 and 10-1,
    // that is nodes 7, 8 and 9.
    static const std::string negative = ten("f -3 -2 -1\n");
    static const std::string groups = ten("g a\ng b\nf 1 2 3\nf 1 3 4\n");
    // Two blanks stand before the name and one after it. The expected name is "tail " because the
    // leading blanks are skipped and the trailing one is kept.
    static const std::string late_group = ten("g a\nf 1 2 3\ng  tail \n");
    // The first face ends in a carriage return and the second in a blank. Neither may add a vertex
    // or spoil the last index, so both faces must count four.
    static const std::string quads = ten("o thing\ns 1\nvt 0 0\nvn 0 0 1\nf 1 2 3 4\r\nf 5 6 7 8 \n");
    // Builds the vertex lines and the one face line side by side, then joins them so that the
    // vertices come first. The face line is 1093 characters long, which a reader with a short line
    // buffer would cut into pieces.
    static const std::string long_face = [] {
        std::string s;
        std::string f = "f";
        for (int i = 0; i < 300; ++i) {
            s += "v " + std::to_string(i) + " 0 0\n";
            // OBJ indices start at 1, so vertex i of the loop is named i + 1.
            f += " " + std::to_string(i + 1);
        }
        return s + f + "\n";
    }();
    // Two rows show less obvious rules. In the PLY row the last face is broken over two lines and
    // still read as 0 1 2. In the VTK polydata row the line cell "3 0 1 2" becomes two segments,
    // 0-1 and 1-2, so its counts are 2, 2 and then 4 for the polygon; the point data that follows
    // adds nothing.
    static const std::vector<PolyCase> cases = {
        {"slashed OBJ indices keep the vertex numbers", "a.obj", slash_face.c_str(), 10,
         {{"", {3}, {0, 1, 2}, {}}}},
        {"negative OBJ indices count back from the vertices read", "b.obj", negative.c_str(), 10,
         {{"", {3}, {7, 8, 9}, {}}}},
        {"a group with no face yet is taken over by the next, keeping its name", "c.OBJ",
         groups.c_str(), 10, {{"a", {3, 3}, {0, 1, 2, 0, 2, 3}, {}}}},
        {"a group after the last face gives an empty last set", "d.obj", late_group.c_str(), 10,
         {{"a", {3}, {0, 1, 2}, {}}, {"tail ", {}, {}, {}}}},
        {"object, smoothing, texture and normal lines add nothing", "e.obj", quads.c_str(), 10,
         {{"", {4, 4}, {0, 1, 2, 3, 4, 5, 6, 7}, {}}}},
        {"an OBJ face of 300 vertices is kept whole", "big.obj", long_face.c_str(), 300,
         {{"", {300}, {}, {}}}},
        {"ASCII PLY", "a.ply",
         "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 4\nproperty float x\n"
         "property float y\nproperty float z\nelement face 2\n"
         "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
         "4 0 1 2 3\n3 0 1\n2\n",
         4, {{"", {4, 3}, {0, 1, 2, 3, 0, 1, 2}, {}}}},
        {"VTK polydata: points over lines, polygons and line segments", "a.vtk",
         "# vtk DataFile Version 3.0\ntitle\nASCII\nDATASET POLYDATA\nPOINTS 4 float\n"
         "0 0 0 1 0 0\n1 1 0\n0 1 0\nLINES 1 4\n3 0 1 2\nPOLYGONS 1 5\n4 0 1 2 3\n"
         "POINT_DATA 4\nSCALARS s float\nLOOKUP_TABLE default\n1\n2\n3\n4\n",
         4, {{"", {2, 2, 4}, {0, 1, 1, 2, 0, 1, 2, 3}, {}}}},
        {"a VTK unstructured grid of faces", "quad.VTK",
         "# vtk DataFile Version 2.0\nquad\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 double\n"
         "0 0 0 1 0 0 1 1 0 0 1 0\nCELLS 2 9\n4 0 1 2 3\n3 0 1 2\nCELL_TYPES 2\n9 5\n",
         4, {{"", {4, 3}, {0, 1, 2, 3, 0, 1, 2}, {}}}},
    };
    return cases;
}

TEST_F(PolyReadTest, PolygonFilesGiveTheirNodesAndPolygons) {
    for (const PolyCase& c : polygon_cases()) {
        SCOPED_TRACE(c.what);
        // Made before the read and renewed for each row, so the count at the end of the loop body
        // belongs to this file alone.
        kt_test::Capture capture;
        const Mesh m = read_polygons(fixture(c.file, c.content));
        EXPECT_EQ(m.nnodes, c.nnodes);
        // Must stop the test on a mismatch, since the loop below indexes m.sets by the expected
        // number of sets. Stopping leaves the whole test, so later rows are then not tried.
        ASSERT_EQ(m.sets.size(), c.sets.size());
        for (size_t i = 0; i < c.sets.size(); ++i) {
            const Set& got = m.sets[i];
            EXPECT_EQ(got.type, "Polyhedron");
            EXPECT_EQ(got.name, c.sets[i].name);
            EXPECT_EQ(got.counts, c.sets[i].counts);
            if (!c.sets[i].nodes.empty()) {
                EXPECT_EQ(got.nodes, c.sets[i].nodes);
            }
            EXPECT_EQ(got.colours, c.sets[i].colours);
        }
        EXPECT_EQ(capture.count(), 0u) << capture.text();
    }
}

TEST_F(PolyReadTest, ObjVerticesAndFaceOrderAreKept) {
    // The added line is the eleventh vertex, so the face index 11 is node 10. Listing it first in
    // the face shows that the corners are neither sorted nor rotated: 11 1 2 must come out as 10,
    // 0, 1.
    const Mesh m = read_polygons(fixture("n.obj", ten("v 5 6 7 8\nf 11 1 2\n")));
    ASSERT_EQ(m.nnodes, 11);
    EXPECT_EQ(node(m, 10), (std::vector<float>{5, 6, 7}));  // a fourth number is not read
    ASSERT_EQ(m.sets.size(), 1u);
    EXPECT_EQ(m.sets[0].nodes, (std::vector<int64_t>{10, 0, 1}));
    const OMobj_id r = OMfind_subobj(OMinst_obj, OMstr_to_name("r1"), 0);
    // The same value is expected after a refused file in RefusedFilesLeaveAnEmptyFieldAndSayWhy,
    // so it tells that the reader ran, not that it succeeded.
    EXPECT_EQ(int_of(r, "done"), 53);
}

TEST_F(PolyReadTest, MaterialsColourTheFacesFromTheirUseOn) {
    // Written before the OBJ file is read, because the mtllib line there refers to it by name. The
    // second Kd of red and the two-number Kd of grey are the odd entries whose effect is checked
    // below.
    fixture("m.mtl",
            "# materials\nnewmtl red\nKa 0 0 0\nKd 1 0 0\nKd 0 1 0\n"
            "newmtl unfinished\nnewmtl blue\nKd 0 0 1\nnewmtl grey\nKd 0.5 0.5\n");
    // The faces are placed so that a colour change shows up between neighbours. Only lines before
    // a face can affect it: the first face precedes any usemtl, and the second follows red.
    const Mesh m = read_polygons(fixture(
        "m.obj", ten("mtllib m.mtl\nf 1 2 3\nusemtl red\nf 1 2 3\ng second\nusemtl nothing\n"
                     "f 2 3 4\nusemtl blue\nf 3 4 5\nusemtl unfinished\nf 1 2 3\nusemtl grey\n"
                     "f 1 2 3\ng empty\n")));
    ASSERT_EQ(m.sets.size(), 3u);
    // White before the first material; red taken from the first Kd; an unknown material, a
    // material without Kd and one with an incomplete Kd keep the colour.
    EXPECT_EQ(m.sets[0].colours, (std::vector<float>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(m.sets[1].name, "second");
    // One colour triple for each of the four faces. The first is still red although a new group
    // has begun, so a group does not reset the colour. The second is blue, and the last two stay
    // blue because neither unfinished nor grey supplies a whole Kd.
    EXPECT_EQ(m.sets[1].colours,
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(m.sets[2].ncomp, 0);  // no polygons, no colours
}

TEST_F(PolyReadTest, ObjWithoutMaterialOrWithMissingLibraryHasNoColours) {
    // A usemtl line with no library line, with a library line that names no file, and with one
    // whose file does not exist. In these cases the set has no colour component at all, unlike the
    // white given to a face that precedes the first material of a library that was read.
    for (const char* lib : {"", "mtllib\n", "mtllib missing.mtl\n"}) {
        SCOPED_TRACE(lib);
        const Mesh m = read_polygons(fixture("p.obj", ten((std::string(lib) + "usemtl red\nf 1 2 3\n").c_str())));
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].ncomp, 0);
    }
}

// Faces of one or two vertices, or of words, are left out with one warning for each file that
// has them, naming it; line and point elements are passed over silently.
TEST_F(PolyReadTest, ShortFacesAreLeftOutWithOneWarningNamingTheFile) {
    // Two files with the same faults are read in one run, so a warning that is given once per
    // process instead of once per file would fail on the second.
    for (const char* name : {"l.obj", "l2.obj"}) {
        SCOPED_TRACE(name);
        kt_test::Capture capture;
        const std::string path = fixture(name, ten("l 1 2\np 3\nf 1 2\nf 3\nf a b c\nf 1 2 3\n"));
        const Mesh m = read_polygons(path);
        EXPECT_EQ(m.nnodes, 10);
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].counts, (std::vector<int32_t>{3}));
        const auto records = capture.records();
        // Stops here on a wrong count, because the next line reads records[0].
        ASSERT_EQ(records.size(), 1u) << capture.text();
        EXPECT_EQ(records[0].flags, ERR_WARNING);
        EXPECT_NE(capture.text().find("\"" + path + "\", line 13: a face of fewer than three "
                                      "vertices"),
                  std::string::npos)
            << capture.text();
        EXPECT_NE(capture.text().find("the 3 such faces are left out"), std::string::npos)
            << capture.text();
    }
}

// Polygons that name a node the file does not hold are left out with one report; the rest stay.
TEST_F(PolyReadTest, PolygonsOutsideTheNodeListAreLeftOutAndTold) {
    struct Bad {
        const char* file;
        const char* content;
        std::vector<int64_t> kept;
    };
    // With ten vertices, 11 lies past the end, 0 is no OBJ index, and -11 would count back to
    // 10-11 = -1, before the first vertex. Only the first and last faces stay, giving nodes 0 1 2
    // and 3 4 5.
    const std::string obj = ten("f 1 2 3\nf 1 2 11\nf 0 1 2\nf -11 1 2\nf 4 5 6\n");
    const std::vector<Bad> cases = {
        {"bad.obj", obj.c_str(), {0, 1, 2, 3, 4, 5}},
        {"bad.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nelement face 2\nend_header\n0 0 0\n1 0 0\n"
         "0 1 0\n3 0 1 7\n3 -1 1 2\n3 2 1 0\n",
         {2, 1, 0}},
        {"bad.vtk",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n"
         "POLYGONS 2 8\n3 0 1 2\n3 0 1 99999999999\n",
         {0, 1, 2}},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.file);
        kt_test::Capture capture;
        const std::string path = fixture(c.file, c.content);
        const Mesh m = read_polygons(path);
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].nodes, c.kept);
        // One report for the file, however many of its polygons were dropped: the OBJ case drops
        // three.
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_NE(capture.text().find(path), std::string::npos) << capture.text();
    }
}

TEST_F(PolyReadTest, RefusedFilesLeaveAnEmptyFieldAndSayWhy) {
    struct Refusal {
        const char* file;
        const char* content;
        const char* message;
    };
    // The first line of a PLY file is matched with its case, so "PLY" is refused. Extensions are
    // accepted in lower case and in upper case, as c.OBJ and quad.VTK show earlier, but the mixed
    // "Obj" is not, even though the content would be a valid vertex line.
    const std::vector<Refusal> cases = {
        {"x.ply", "PLY\nformat ascii 1.0\n", "Not a PLY file"},
        {"x2.ply", "ply\nformat binary_middle_endian 1.0\nend_header\n",
         "Cannot read binary PLY file"},
        {"y.vtk", "# something else\n", "Not a VTK file"},
        {"y2.vtk", "# vtk DataFile Version 3.0\nt\nBINARY\nDATASET POLYDATA\n",
         "Cannot read BINARY files"},
        {"z.Obj", "v 0 0 0\n", "Unknown file extension: Obj"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.file);
        kt_test::Capture capture;
        // Calls the reader directly, and not through read_polygons, to keep the object r, whose
        // "done" value is read after the mesh has been looked at.
        const OMobj_id r = reader("KTpolygonReader", fixture(c.file, c.content));
        const Mesh m = view(out_of(r));
        EXPECT_EQ(m.nnodes, 0);
        EXPECT_TRUE(m.sets.empty());
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
        EXPECT_EQ(int_of(r, "done"), 53);  // the record's update reports no failure itself
    }
}

// Damaged OBJ, MTL and VTK files: refused with one line naming the file and the line, or read as
// far as their data goes with one report naming the file.
TEST_F(PolyReadTest, DamagedObjMtlAndVtkAreRefusedOrReadAsFarAsTheyGoAndTold) {
    fixture("nan.mtl", "newmtl red\nKd 1 0 0\nnewmtl bad\nKd nan 0 0\n");
    fixture("good.mtl", "newmtl red\nKd 1 0 0\n");
    const std::string vtk_head =
        "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\n";
    struct Damaged {
        const char* name;
        std::string content;
        int64_t nnodes;  // -1: refused, an empty field
        int64_t ncells;
        // Usually the file being read, but for faults in a material library it is the library,
        // such as gone.mtl or nan.mtl.
        const char* named;  // the file the report names
        const char* told;
    };
    const std::vector<Damaged> cases = {
        {"nan.obj", "v 0 0 0\nv 1 0 0\nv 0 nan 0\nf 1 2 3\n", -1, 0, "nan.obj",
         "line 3: a coordinate that is not a finite number"},
        {"short.obj", "v 0 0 0\nv 1 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 3, 1, "short.obj",
         "1 vertex lines hold fewer than three numbers (the first at line 2)"},
        {"nomtl.obj", ten("mtllib gone.mtl\nusemtl red\nf 1 2 3\n"), 10, 1, "gone.mtl",
         "cannot read its material file"},
        {"unknown.obj", ten("mtllib good.mtl\nusemtl blue\nf 1 2 3\nusemtl blue\n"), 10, 1,
         "unknown.obj", "2 uses of materials that its library does not hold (the first, \"blue\", "
                        "at line 12)"},
        {"badkd.obj", ten("mtllib nan.mtl\nusemtl red\nf 1 2 3\n"), 10, 1, "nan.mtl",
         "line 4: a colour that is not a finite number"},
        {"inf.vtk", vtk_head + "POINTS 3 float\n0 0 0 1 0 0\n0 1 inf\nPOLYGONS 1 4\n3 0 1 2\n",
         -1, 0, "inf.vtk", "line 7: a coordinate that is not a finite number"},
        {"count.vtk", vtk_head + "POINTS 2.5 float\n0 0 0 1 0 0\n", -1, 0, "count.vtk",
         "line 5: a point count that is not a whole number"},
        {"index.vtk", vtk_head + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 2.5\n",
         -1, 0, "index.vtk", "line 8: an index that is not a whole number"},
        {"fewpoints.vtk", vtk_head + "POINTS 5 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 2\n",
         3, 1, "fewpoints.vtk", "line 5: holds 3 of the 5 points it announces"},
        {"fewcells.vtk",
         vtk_head + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 4 16\n3 0 1 2\nCELL_DATA 1\n", 3,
         1, "fewcells.vtk", "line 7: holds 1 of the 4 cells it announces"},
        // Files that hold nothing to show are refused, naming the file.
        {"empty.obj", "", -1, 0, "empty.obj", "holds no vertices"},
        {"words.obj", "this is\nno model at all\n", -1, 0, "words.obj", "holds no vertices"},
        {"facesonly.obj", "f 1 2 3\n", -1, 0, "facesonly.obj", "holds no vertices"},
        {"cut.vtk", "# vtk DataFile Version 3.0\n", -1, 0, "cut.vtk",
         "holds no dataset of type POLYDATA or UNSTRUCTURED_GRID"},
        {"garbage.vtk", "# vtk DataFile Version 3.0\n\x01\x02\xff\xfe\nPOINTS 3 float\n", -1, 0,
         "garbage.vtk", "holds no dataset of type POLYDATA or UNSTRUCTURED_GRID"},
        {"nopoints.vtk", vtk_head + "something else\n", -1, 0, "nopoints.vtk",
         "holds no points"},
        // Counts that lie the other way: what the section holds beyond them is told.
        {"morecells.vtk",
         vtk_head + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 2\n3 1 2 0\n"
                    "\n3 2 0 1\nCELL_DATA 1\n",
         3, 1, "morecells.vtk",
         "line 9: more cells follow than the section at line 7 announces; the 2 lines"},
        {"morepoints.vtk",
         vtk_head + "POINTS 2 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 3\n2 0 1\n", 2, 1,
         "morepoints.vtk",
         "line 8: more points follow than the section at line 5 announces; the 1 lines"},
        {"size.vtk", vtk_head + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 9\n3 0 1 2\n", 3,
         1, "size.vtk", "line 7: its 1 cells hold 4 numbers, not the 9 it announces"},
        // Solids of an unstructured grid are read as one polygon through their nodes, and told.
        {"hex.VTK",
         "# vtk DataFile Version 2.0\nhex\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 8 double\n"
         "0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1\nCELLS 1 9\n8 0 1 2 3 4 5 6 7\n"
         "CELL_TYPES 1\n12\n",
         8, 1, "hex.VTK",
         "line 10: 1 cells of the grid are solids (the first of type 12); each is read as one "
         "polygon"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        const std::string path = fixture(c.name, c.content);
        const Mesh m = read_polygons(path);
        // Turns the -1 that marks a refusal into 0, the node count of an empty field.
        EXPECT_EQ(m.nnodes, std::max<int64_t>(c.nnodes, 0));
        int64_t cells = 0;
        // Summed over the sets, so the expected number does not depend on how the reader divides
        // the polygons.
        for (const Set& set : m.sets) cells += set.ncells;
        EXPECT_EQ(cells, c.ncells);
        // Exactly one report is required, and the next line relies on it when it takes
        // records()[0].
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        // A refusal is an error (a failed run); a file read as far as it goes, a warning.
        EXPECT_EQ(capture.records()[0].flags, c.nnodes < 0 ? ERR_ERROR : ERR_WARNING);
        // The closing quote is part of the search, so the name must stand at the end of a quoted
        // path and not merely somewhere in the message.
        EXPECT_NE(capture.text().find(std::string(c.named) + "\""), std::string::npos)
            << capture.text();
        EXPECT_NE(capture.text().find(c.told), std::string::npos) << capture.text();
    }
}

TEST_F(PolyReadTest, VtkOfAnotherDatasetTypeIsToldAndGivesNoPolygons) {
    kt_test::Capture capture;
    // A well-formed file whose dataset type is known to VTK but is not polygonal. The message
    // differs from the "holds no dataset" one that cut.vtk gets, where no DATASET line exists at
    // all.
    const Mesh m = read_polygons(fixture(
        "s.vtk", "# vtk DataFile Version 3.0\nt\nASCII\nDATASET STRUCTURED_POINTS\n"
                 "DIMENSIONS 2 2 2\n"));
    EXPECT_EQ(m.nnodes, 0);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.text().find("Can only read datasets of type POLYDATA and UNSTRUCTURED_GRID"),
              std::string::npos);
}

TEST_F(PolyReadTest, ModuleReaderNeedsANameAndAFile) {
    // Makes a bare group with the two members and no value for filename, so the read function can
    // be called on it directly without the reader object around it.
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "group q { string filename; Field outFld; };", 0), 1);
    const OMobj_id q = OMfind_subobj(OMinst_obj, OMstr_to_name("q"), 0);
    {
        kt_test::Capture capture;
        EXPECT_EQ(read_polygon(q, 1, 0), 0);
        EXPECT_NE(capture.text().find("Can't get filename."), std::string::npos);
    }
    // Only the path is formed here. The file is not written with fixture(), so opening it must
    // fail.
    const std::string missing = dir / "missing.obj";
    OMset_name_str_val(q, OMstr_to_name("filename"), missing.c_str());
    kt_test::Capture capture;
    EXPECT_EQ(read_polygon(q, 1, 0), 0);
    EXPECT_NE(capture.text().find("Can't open data file: " + missing), std::string::npos);
}

// A coloured tetrahedron as modellers write it: vertices with colours, then an element of edges
// (two indices and a colour each) before the faces, and one after them. Only the faces are
// polygons, whatever elements lie around them.
const char* const kColouredTetra =
    "ply\nformat ascii 1.0\ncomment a coloured tetrahedron\nelement vertex 4\nproperty float x\n"
    "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
    "property uchar blue\nelement edge 6\nproperty int vertex1\nproperty int vertex2\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 4\n"
    "property list uchar int vertex_indices\nelement material 1\nproperty float shine\n"
    "end_header\n"
    "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n0 0 1 255 255 255\n"
    "0 1 255 255 255\n1 2 255 255 255\n2 0 255 255 255\n3 0 0 0 0\n3 1 0 0 0\n3 2 0 0 0\n"
    "3 0 2 1\n3 0 1 3\n3 1 2 3\n3 2 0 3\n"
    "0.5\n";

TEST_F(PolyReadTest, PlyElementsOtherThanFacesArePassedOverByTheirLayout) {
    kt_test::Capture capture;
    // Some edge records could pass for triangles: "3 0 0 0 0" and "3 1 0 0 0" both start with 3.
    // Only by using the announced layout, five numbers for each of the six edges, does the reader
    // reach the true faces. The material record after them must not become a polygon either.
    const Mesh m = read_polygons(fixture("colored_tetra.ply", kColouredTetra));
    EXPECT_EQ(m.nnodes, 4);
    // The vertex record holds six numbers, "0 0 1 255 255 255"; only x, y and z become the node.
    EXPECT_EQ(node(m, 3), (std::vector<float>{0, 0, 1}));
    ASSERT_EQ(m.sets.size(), 1u);
    EXPECT_EQ(m.sets[0].counts, (std::vector<int32_t>{3, 3, 3, 3}));
    EXPECT_EQ(m.sets[0].nodes, (std::vector<int64_t>{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3}));
    EXPECT_EQ(capture.count(), 0u) << capture.text();
}

// A damaged PLY file is refused with one line naming the file and the line, or read as far as
// its data goes with one report naming the file.
TEST_F(PolyReadTest, DamagedPlyIsRefusedOrReadAsFarAsItGoesAndTold) {
    const std::string head =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
    const std::string verts = "0 0 0\n1 0 0\n0 1 0\n";
    // Returns a changed copy of the header followed by the body, leaving head as it was for the
    // other cases. The text to replace must occur in head: a failed find would make replace throw.
    auto with = [&](const std::string& from, const std::string& to, const std::string& body) {
        std::string h = head;
        h.replace(h.find(from), from.size(), to);
        return h + body;
    };
    struct Damaged {
        const char* name;
        std::string content;
        int64_t nnodes;  // -1: refused, an empty field
        const char* told;
    };
    // In fewer.ply the header asks for five vertices, so the face line "3 0 1 2" is taken as the
    // fourth, which gives 4 nodes and "4 of the 5". In longlist.ply the list asks for nine indices
    // and the file ends after three, so the three vertices stay and no face does. In
    // layoutless.ply the elements have no properties, yet the vertex lines are still read as
    // coordinates.
    const std::vector<Damaged> cases = {
        {"count.ply", with("vertex 3", "vertex 3.5", verts + "3 0 1 2\n"), -1,
         "line 3: an element count that is not a whole number"},
        {"negative.ply", with("face 1", "face -1", verts), -1,
         "line 7: an element count that is not a whole number"},
        {"listcount.ply", head + verts + "2.5 0 1 2\n", -1,
         "line 13: a list count that is not a whole number"},
        {"index.ply", head + verts + "3 0 1 1.5\n", -1,
         "line 13: an index that is not a whole number"},
        {"nan.ply", head + "0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n", -1,
         "line 11: a coordinate that is not a finite number"},
        {"inf.ply", head + "0 0 0\n1 0 0\n0 1 -inf\n3 0 1 2\n", -1,
         "line 12: a coordinate that is not a finite number"},
        {"short.ply", head + "0 0 0\n1 0\n0 1 0\n3 0 1 2\n", -1,
         "line 11: a vertex without its coordinates"},
        {"header.ply", head.substr(0, head.find("end_header")), -1, "ends inside its header"},
        {"fewer.ply", with("vertex 3", "vertex 5", verts + "3 0 1 2\n"), 4,
         "ends after 4 of the 5 vertex records its header announces"},
        {"longlist.ply", head + verts + "9 0 1 2\n", 3,
         "ends after 0 of the 1 face records its header announces"},
        {"layoutless.ply", "ply\nformat ascii 1.0\nelement vertex 3\nelement face 1\nend_header\n"
                           "0 0 0\n0 inf 0\n",
         -1, "line 7: a coordinate that is not a finite number"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        const std::string path = fixture(c.name, c.content);
        const Mesh m = read_polygons(path);
        EXPECT_EQ(m.nnodes, std::max<int64_t>(c.nnodes, 0));
        // A refusal must leave no sets either, while a file read in part may still have some.
        if (c.nnodes < 0) {
            EXPECT_TRUE(m.sets.empty());
        }
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_NE(capture.text().find("\"" + path + "\""), std::string::npos) << capture.text();
        EXPECT_NE(capture.text().find(c.told), std::string::npos) << capture.text();
    }
}

// Binary PLY of both byte orders, with properties around the coordinates and other elements.
std::string binary_ply(bool big) {
    // Appends the n bytes of a value, last byte first for big endian. The bytes are taken as the
    // host holds them, so the names of the two orders are right on a little-endian host.
    auto put = [big](std::string& s, const void* v, int n) {
        const char* b = static_cast<const char*>(v);
        for (int i = 0; i < n; ++i) s += b[big ? n - 1 - i : i];
    };
    std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\nelement vertex 4\nproperty uchar flag\nproperty float x\nproperty float y\n"
                    "property double z\nproperty list uchar short extra\nelement face 2\n"
                    "property list uchar int vertex_indices\nproperty float quality\nend_header\n";
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // One vertex record is 1 + 4 + 4 + 8 bytes for flag, x, y and z, then 1 + 2 + 2 for the list
    // of two shorts: 22 in all. Later tests compute offsets from this size, so a change of layout
    // here must be carried over to them.
    for (int i = 0; i < 4; ++i) {
        const unsigned char flag = 7;
        put(s, &flag, 1);
        put(s, &xy[i][0], 4);
        put(s, &xy[i][1], 4);
        // A double between float coordinates, so z must be converted by its own type. Vertex 3
        // gets 1.5, which float holds exactly and the test can compare for equality.
        const double z = 0.5 * i;
        put(s, &z, 8);
        const unsigned char two = 2;
        const int16_t e = 9;
        put(s, &two, 1);
        put(s, &e, 2);
        put(s, &e, 2);
    }
    // A face record is a count byte, 4 bytes for each index and a 4-byte float: 1 + 16 + 4 = 21
    // and 1 + 12 + 4 = 17, together 38. Other tests find the first face by going back 38 bytes
    // from the end.
    const std::vector<std::vector<int32_t>> faces = {{0, 1, 2, 3}, {3, 2, 1}};
    for (const auto& f : faces) {
        const unsigned char n = static_cast<unsigned char>(f.size());
        put(s, &n, 1);
        for (int32_t v : f) put(s, &v, 4);
        const float q = 1;
        put(s, &q, 4);
    }
    return s;
}

TEST_F(PolyReadTest, BinaryPlyOfEitherByteOrderIsRead) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        kt_test::Capture capture;
        // The two byte orders get different file names, and the same mesh is expected from both.
        const Mesh m = read_polygons(fixture(big ? "be.ply" : "le.ply", binary_ply(big)));
        ASSERT_EQ(m.nnodes, 4);
        EXPECT_EQ(node(m, 2), (std::vector<float>{1, 1, 1}));
        EXPECT_EQ(node(m, 3), (std::vector<float>{0, 1, 1.5}));
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].counts, (std::vector<int32_t>{4, 3}));
        EXPECT_EQ(m.sets[0].nodes, (std::vector<int64_t>{0, 1, 2, 3, 3, 2, 1}));
        EXPECT_EQ(capture.count(), 0u);
    }
}

TEST_F(PolyReadTest, BinaryPlyOfNoFiniteCoordinateOrOfFractionalCountsIsRefused) {
    const std::string whole = binary_ply(false);
    // "end_header" and its newline are 11 bytes, so this is the offset of the first vertex record.
    const size_t data = whole.find("end_header\n") + 11;
    // Vertex 2's y (records of 22 bytes; y after a flag byte and x) made NaN.
    std::string nan = whole;
    const float q = std::numeric_limits<float>::quiet_NaN();
    // Skips one record of 22 bytes, then the flag byte and the 4 bytes of x. The record is the
    // second in the file, and the message counts records from 1, hence "vertex record 2".
    nan.replace(data + 22 + 5, 4, std::string(reinterpret_cast<const char*>(&q), 4));
    // The faces' counts made floats: the first is 3.5.
    std::string fraction = whole;
    fraction.replace(fraction.find("property list uchar int vertex_indices"), 38,
                     "property list float int vertex_indices");
    const float three_and_a_half = 3.5f;
    // The one count byte of the first face gives way to the four bytes of a float. The offset is
    // taken from the end because the header edit above has already changed the length before it.
    // The second face keeps its byte count, which does not matter, as reading stops at the first.
    fraction.replace(fraction.size() - 38, 1,
                     std::string(reinterpret_cast<const char*>(&three_and_a_half), 4));
    const std::vector<std::pair<std::string, const char*>> cases = {
        {nan, "vertex record 2 holds a coordinate that is not a finite number"},
        {fraction, "Bad list length 3.5"},
    };
    int made = 0;
    for (const auto& [content, told] : cases) {
        SCOPED_TRACE(told);
        kt_test::Capture capture;
        const std::string path = fixture("bin" + std::to_string(++made) + ".ply", content);
        const Mesh m = read_polygons(path);
        EXPECT_EQ(m.nnodes, 0);
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_NE(capture.text().find(path), std::string::npos) << capture.text();
        EXPECT_NE(capture.text().find(told), std::string::npos) << capture.text();
    }
}

TEST_F(PolyReadTest, TruncatedOrHugeBinaryPlyFailsCleanly) {
    const std::string whole = binary_ply(false);
    std::string huge = whole;
    // Announces 2000000000 records of 22 bytes, about 44 thousand million bytes, while only four
    // are there. A reader that trusted the header would try to set aside memory for all of them.
    huge.replace(huge.find("vertex 4"), 8, "vertex 2000000000");
    std::string empty_elements = whole;
    // A length of 0 makes this an insertion before the face element. The count lies just below the
    // largest signed 64-bit value, so it can be held, but looping over it would not end in useful
    // time.
    empty_elements.replace(empty_elements.find("element face"), 0,
                           "element nothing 9000000000000000000\n");
    // The first face's index count (a uchar) made an int list of a thousand million entries.
    std::string long_list = whole;
    long_list.replace(long_list.find("property list uchar int vertex_indices"), 38,
                      "property list int int vertex_indices");
    // The faces: a count byte, four or three indices and a float each, 38 bytes in all.
    const size_t first_face = long_list.size() - 38;
    // The length is given because the first byte is zero and would otherwise end the string at
    // once. Read as a little-endian int, the four bytes are 0x3b9aca00, which is 1000000000.
    long_list.replace(first_face, 1, std::string("\x00\xca\x9a\x3b", 4));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"list.ply", long_list},
        {"cut.ply", whole.substr(0, whole.size() - 20)},
        {"header.ply", whole.substr(0, whole.find("end_header"))},
        {"huge.ply", huge},
    };
    {
        // An element of records without properties takes no time, however many it announces.
        const Mesh m = read_polygons(fixture("nothing.ply", empty_elements));
        EXPECT_EQ(m.nnodes, 4);
    }
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        kt_test::Capture capture;
        const Mesh m = read_polygons(fixture(name, content));
        // At least one report, not exactly one: the test leaves open how many there are and how
        // much of the mesh is kept. What it does fix is that no polygon left in the sets names a
        // node at or past the end of the node list.
        EXPECT_GE(capture.count(), 1u);
        EXPECT_NE(capture.text().find(name), std::string::npos) << capture.text();
        for (const Set& s : m.sets)
            for (int64_t n : s.nodes) EXPECT_LT(n, m.nnodes);
    }
}

}  // namespace
}  // namespace poly_test
