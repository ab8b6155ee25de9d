// The triangle reader: RAW, TIN, ASCII STL, SLP and binary STL with merged corners, read
// through the reader framework into "outFld".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/georead/poly_test_util.h"

namespace poly_test {
namespace {

// Feeds small hand-written triangle files to the reader and checks the nodes, sets, colours and
// messages that come back. A test writes its text or bytes with fixture, reads the file, and
// compares the resulting mesh with literal node numbers, while a capture object collects what was
// reported. Expected node numbers follow the order in which points are first used, so a repeated
// point within a set shows as a repeated number. A capture has to be constructed before the read
// whose messages it is to hold, and its scope ends before the next one starts.
struct TriCase {
    const char* what;
    // The extension chooses the format, so the content has to be in the form its name promises;
    // the table mixes upper-case and less usual spellings with the plain ones.
    const char* file;
    const char* content;
    // Nodes of the whole mesh after merging, summed over the sets, since a point is shared within
    // a set but not between two.
    int64_t nnodes;
    struct S {
        const char* name;
        // Three node numbers for each triangle, counted from 0 across the whole mesh: where the
        // first set takes nodes 0 to 2, the second starts at 3.
        std::vector<int64_t> nodes;
        // Three components for each triangle, in triangle order; empty when the set is to come
        // back without colours.
        std::vector<float> colours;
    };
    std::vector<S> sets;
};

// The first row shows how the numbers arise: (0,0,0), (1,0,0), (0,1,0) become nodes 0, 1, 2; the
// second triangle finds (1,0,0) as 1, adds (1,1,0) as 3 and finds (0,1,0) as 2, which gives 1, 3,
// 2 and four nodes in all.
const std::vector<TriCase>& triangle_cases() {
    // Rules the rows rely on: a facet of four corners is split from its first corner into 0,1,2
    // and 0,2,3. A colour line stays in force across a new solid, so set b of the SLP row is red
    // without a colour line of its own. Points are merged by value and not by bytes, or -0 and 0
    // would give two nodes.
    static const std::vector<TriCase> cases = {
        {"RAW: two triangles sharing an edge share two nodes", "a.raw",
         "0 0 0 1 0 0 0 1 0\n1 0 0 1 1 0 0 1 0\n", 4, {{"", {0, 1, 2, 1, 3, 2}, {}}}},
        {"RAW: twelve numbers a line carry a colour in front", "b.RAW",
         "1 0 0 0 0 0 1 0 0 0 1 0\n0 0 1 1 0 0 1 1 0 0 1 0\n", 4,
         {{"", {0, 1, 2, 1, 3, 2}, {1, 0, 0, 0, 0, 1}}}},
        {"RAW: a word before the data names the set; a word between runs starts another",
         "c.raw",
         "# a comment\nwing\n0 0 0 1 0 0 0 1 0\n\n   \ntail piece\n0 0 0 1 0 0 0 1 0\n", 6,
         {{"wing", {0, 1, 2}, {}}, {"tail", {3, 4, 5}, {}}}},
        {"RAW: a line short of a triangle is passed over", "d.raw",
         "0 0 0 1 0 0 0 1 0\n1 2 3 4\n0 0 0 1 0 0 0 0 1\n", 4,
         {{"", {0, 1, 2, 0, 1, 3}, {}}}},
        {"TIN: t and nine numbers; any other line names the next set", "e.tin",
         "t 0 0 0 1 0 0 0 1 0\nhill\nt 0 0 0 1 0 0 0 1 0\nt 1 0 0 1 1 0 0 1 0\n", 7,
         {{"", {0, 1, 2}, {}}, {"hill", {3, 4, 5, 4, 6, 5}, {}}}},
        {"STL: two solids, named by their first words, a quadrilateral facet", "f.stl",
         "solid first part\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
         "   vertex 1 0 0\n   vertex 1 1 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid\n"
         "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
         "endloop\nendfacet\nendsolid\n",
         7, {{"first", {0, 1, 2, 0, 2, 3}, {}}, {"", {4, 5, 6}, {}}}},
        {"SLP: a red colour gives every set colours, white before it", "g.slp",
         "solid a\ncolor 1 1 1\nfacet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
         "endloop\ncolor 1 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\n"
         "solid b\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\n",
         7, {{"a", {0, 1, 2, 0, 1, 3}, {1, 1, 1, 1, 0, 0}}, {"b", {4, 5, 6}, {1, 0, 0}}}},
        {"STL: white colour lines only give no colours", "h.stla",
         "solid x\ncolor 1 1 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n",
         3, {{"x", {0, 1, 2}, {}}}},
        {"STL: facets before any solid line go into a set without a name", "i.sla",
         "outer loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n", 3,
         {{"", {0, 1, 2}, {}}}},
        {"STL: -0 and 0 are one point", "j.stl",
         "solid z\nfacet normal 0 0 1\nouter loop\nvertex -0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
         "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 0 1 0\n"
         "vertex 0 0 1\nendloop\nendfacet\nendsolid z\n",
         4, {{"z", {0, 1, 2, 0, 2, 3}, {}}}},
    };
    return cases;
}

TEST_F(PolyReadTest, TriangleFilesGiveMergedNodesAndNamedSets) {
    for (const TriCase& c : triangle_cases()) {
        SCOPED_TRACE(c.what);
        kt_test::Capture capture;
        const OMobj_id r = reader("KTtriangleReader", fixture(c.file, c.content));
        const Mesh m = view(out_of(r));
        EXPECT_EQ(m.nnodes, c.nnodes);
        // The loop below indexes both lists with one counter, so the sizes must agree first; a
        // mismatch ends the whole test, with the rows still to come.
        ASSERT_EQ(m.sets.size(), c.sets.size());
        for (size_t i = 0; i < c.sets.size(); ++i) {
            EXPECT_EQ(m.sets[i].type, "Tri");
            EXPECT_EQ(m.sets[i].name, c.sets[i].name);
            EXPECT_EQ(m.sets[i].nodes, c.sets[i].nodes);
            // Six node numbers make two cells; the reader's own cell count has to agree with the
            // length of its node list.
            EXPECT_EQ(m.sets[i].ncells, int64_t(c.sets[i].nodes.size() / 3));
            EXPECT_EQ(m.sets[i].colours, c.sets[i].colours);
        }
        // Short lines, comments and blank lines are among the inputs, and none of them may cause a
        // message.
        EXPECT_EQ(capture.count(), 0u);
        EXPECT_EQ(int_of(r, "done"), 54);
    }
}

// Merging stops at the border of a set: the same three points under two names give six nodes, so
// each set can be used without touching the other's nodes.
TEST_F(PolyReadTest, CoincidentPointsOfDifferentSetsStaySeparateNodes) {
    const Mesh m = read_triangles(fixture(
        "k.raw", "left\n0 0 0 1 0 0 0 1 0\nright\n0 0 0 1 0 0 0 1 0\n"));
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.nnodes, 6);
    EXPECT_EQ(m.sets[1].nodes, (std::vector<int64_t>{3, 4, 5}));
    // Node 4 is the second corner of the second set, (1,0,0) again, a copy of node 1.
    EXPECT_EQ(node(m, 4), (std::vector<float>{1, 0, 0}));
}

// Facets of more than four corners keep their first four, with one warning for each file that
// has them, naming it.
TEST_F(PolyReadTest, FiveVertexFacetKeepsFourAndWarnsOncePerFile) {
    // The fifth and sixth corners lie far from the square, so either of them slipping into the
    // mesh would show as an extra node.
    const std::string five =
        "solid p\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\n"
        "vertex 9 9 9\nvertex 8 8 8\nendloop\n";
    // Two files in a row show that the warning is counted for each file: the second one must warn
    // again, although the first has already done so.
    for (const char* name : {"five.stl", "five2.stl"}) {
        SCOPED_TRACE(name);
        kt_test::Capture capture;
        // Dropping the first 8 characters, "solid p" and its line end, appends the same facet once
        // more to the same solid, so one set holds two oversized facets.
        const std::string path = fixture(name, five + five.substr(8) + "endsolid\n");
        const Mesh m = read_triangles(path);
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].nodes, (std::vector<int64_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}));
        // Both facets use the same four corners, and the corners that were cut off leave no nodes
        // behind.
        EXPECT_EQ(m.nnodes, 4);
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << capture.text();
        EXPECT_EQ(records[0].flags, ERR_WARNING);
        EXPECT_NE(capture.text().find("\"" + path + "\", line 8: a facet of more than four "
                                      "corners"),
                  std::string::npos)
            << capture.text();
        // One message covers both facets, so the number of them has to be in its text.
        EXPECT_NE(capture.text().find("the 2 such facets keep their first four"),
                  std::string::npos)
            << capture.text();
    }
}

// A binary STL: header, count and the triangles (normal, three corners, attribute word).
std::string binary_stl(const char* header, const std::vector<std::vector<float>>& tris,
                       int32_t count) {
    // The header is 80 bytes whatever its text; blanks fill the rest. Replacing as many characters
    // as are put in keeps that length, provided the text itself is no longer than 80.
    std::string s(80, ' ');
    s.replace(0, std::strlen(header), header);
    // The count is the caller's and is not taken from the list, so a test can announce more or
    // fewer triangles than follow.
    s.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : tris) {
        const float normal[3] = {0, 0, 1};
        s.append(reinterpret_cast<const char*>(normal), 12);
        // Nine floats, so a triangle must hold exactly three corners. With the normal and the
        // attribute word it takes 12 + 36 + 2 = 50 bytes; a file of two is 80 + 4 + 100 = 184
        // bytes long.
        s.append(reinterpret_cast<const char*>(t.data()), 36);
        s.append(2, '\0');
    }
    return s;
}

// The two halves of a unit square: six corners, of which (1,0,0) and (0,1,0) occur twice, leaving
// four nodes.
const std::vector<std::vector<float>> kTwoTriangles = {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                       {1, 0, 0, 1, 1, 0, 0, 1, 0}};

// One of the headers begins with "solid" as a text file would, so the first word cannot settle
// which reader takes the file.
TEST_F(PolyReadTest, BinaryStlMergesCoincidentCorners) {
    // Any letter case, and further letters after ".stl", pass the binary reader's name test.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"part.STL", "binary from a CAD program"},
        {"part.stl", "solid but binary"},
        {"part.stlb", "binary too"},
    };
    for (const auto& [name, header] : cases) {
        SCOPED_TRACE(name);
        const Mesh m = read_triangles(fixture(name, binary_stl(header, kTwoTriangles, 2)));
        EXPECT_EQ(m.nnodes, 4);
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].type, "Tri");
        EXPECT_EQ(m.sets[0].nodes, (std::vector<int64_t>{0, 1, 2, 1, 3, 2}));
        // Node 3 is the one point that the second triangle adds.
        EXPECT_EQ(node(m, 3), (std::vector<float>{1, 1, 0}));
    }
}

// A closed model (an octahedron of eight triangles) read from an ASCII file and from a binary
// one: the same nodes, the same triangles on them, so the same normals and the same picture.
TEST_F(PolyReadTest, TheSameModelInAsciiAndBinaryStlGivesTheSameMesh) {
    // The six tips lie on the axes at distance 1, so the coordinates 0, 1 and -1 survive the trip
    // through decimal text exactly and the two meshes can be compared without a tolerance.
    const float c[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Each face joins one tip of the x axis, one of the y axis and one of the z axis, which gives
    // 2 x 2 x 2 = 8 faces.
    const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    std::vector<std::vector<float>> tris;
    std::string text = "solid octahedron\n";
    for (const auto& f : faces) {
        std::vector<float> t;
        text += "facet normal 0 0 0\nouter loop\n";
        for (int k : f) {
            // The same corner goes into the float list and into the text in the same step, so both
            // files hold their corners in the same order and first use numbers them alike.
            t.insert(t.end(), c[k], c[k] + 3);
            text += "vertex " + std::to_string(c[k][0]) + " " + std::to_string(c[k][1]) + " " +
                    std::to_string(c[k][2]) + "\n";
        }
        text += "endloop\nendfacet\n";
        tris.push_back(t);
    }
    text += "endsolid octahedron\n";
    const Mesh ascii = read_triangles(fixture("octa_ascii.stl", text));
    const Mesh binary = read_triangles(fixture("octa_binary.stl", binary_stl("octa", tris, 8)));
    EXPECT_EQ(ascii.nnodes, 6);
    EXPECT_EQ(binary.nnodes, ascii.nnodes);
    // This compares the order of the nodes as well as their values; two readers numbering
    // differently would fail here even with the same set of points.
    EXPECT_EQ(binary.xyz, ascii.xyz);
    ASSERT_EQ(ascii.sets.size(), 1u);
    ASSERT_EQ(binary.sets.size(), 1u);
    EXPECT_EQ(binary.sets[0].nodes, ascii.sets[0].nodes);
    // Every edge of the closed model is shared by two of its triangles.
    std::map<std::pair<int64_t, int64_t>, int> edges;
    const std::vector<int64_t>& n = binary.sets[0].nodes;
    for (size_t t = 0; t + 2 < n.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            // The remainder closes the triangle: for k = 2 the edge runs from the third corner
            // back to the first.
            const int64_t a = n[t + k], b = n[t + (k + 1) % 3];
            // Neighbouring triangles may run along a shared edge in opposite directions, so the
            // smaller node goes first and both count under one key.
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    // Eight triangles have 24 sides, and two sides meet in each edge: 24 / 2 = 12. Unmerged
    // corners would leave more edges, each used once.
    EXPECT_EQ(edges.size(), 12u);
    for (const auto& [edge, uses] : edges) EXPECT_EQ(uses, 2);
}

// A file that gives no triangle holds nothing to show: it is refused with one error naming it,
// whatever its kind.
TEST_F(PolyReadTest, TriangleFilesWithoutTrianglesAreRefused) {
    // A header alone: 80 bytes, four short of the point where the triangles of a binary file would
    // begin.
    std::string as_written(80, ' ');
    // The explicit length of 27 keeps the zero byte at the end of the text, which building the
    // string from the plain literal would drop.
    as_written.replace(0, 27, std::string("ZIV/Zedezud STL Facet File\0", 27));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"binary.stl", binary_stl("nothing", {}, 0)},
        {"binary-solid.stl", binary_stl("solid empty", {}, 0)},
        {"header.stl", as_written},
        {"empty.stl", ""},
        {"solid.stl", "solid\n"},
        {"ends.stl", "solid x\nendsolid x\n"},
        {"empty.raw", ""},
        {"words.tin", "hill\nvalley\n"},
        {"empty.slp", "\n\n"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        kt_test::Capture capture;
        const std::string path = fixture(name, content);
        const Mesh m = read_triangles(path);
        EXPECT_EQ(m.nnodes, 0);
        EXPECT_TRUE(m.sets.empty());
        const auto records = capture.records();
        // Exactly one record: a file refused as empty must not also be reported as cut short or
        // damaged.
        ASSERT_EQ(records.size(), 1u) << capture.text();
        EXPECT_EQ(records[0].flags, ERR_ERROR);
        EXPECT_NE(capture.text().find("\"" + path + "\" holds no triangles"), std::string::npos)
            << capture.text();
    }
}

// The announced count is not believed. Two stored triangles are read whether the header says 3 or
// 2147483647, and memory for the larger count would be over 100 GB. A negative count gives an
// empty mesh.
TEST_F(PolyReadTest, DamagedBinaryStlReadsWhatItHoldsAndSaysSo) {
    struct Damaged {
        const char* name;
        std::string content;
        int64_t nnodes;
        size_t nsets;
    };
    const std::vector<Damaged> cases = {
        {"short.stl", binary_stl("x", kTwoTriangles, 3), 4, 1},
        {"huge.stl", binary_stl("x", kTwoTriangles, 0x7fffffff), 4, 1},
        {"negative.stl", binary_stl("x", kTwoTriangles, -5), 0, 0},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        const std::string path = fixture(c.name, c.content);
        const Mesh m = read_triangles(path);
        EXPECT_EQ(m.nnodes, c.nnodes);
        EXPECT_EQ(m.sets.size(), c.nsets);
        // One report even for the negative count, where nothing was read.
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_NE(capture.text().find(path), std::string::npos) << capture.text();
    }
}

// A text STL cut short, or with corners that are no numbers, keeps its whole facets and says
// once what it left out, naming the file.
TEST_F(PolyReadTest, DamagedTextStlKeepsItsWholeFacetsAndSaysSo) {
    struct Damaged {
        const char* name;
        const char* content;
        int64_t nnodes;
        const char* told;
    };
    // Eight lines with one good facet, put in front of each case. Lines told in a message
    // therefore start at 9 for the case's own text.
    const char* whole = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                        "vertex 0 1 0\nendloop\nendfacet\n";
    // In nan.stl the bad corner is the fifth line added, 8 + 5 = 13; in nan.sla the fourth, 8 + 4
    // = 12. There -1e39 is written as an ordinary number but lies beyond the range of a float, so
    // it counts as not finite.
    const std::vector<Damaged> cases = {
        {"cut.stl", "facet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 1 0", 3,
         "ends inside a facet"},
        {"bad.stl", "facet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex x y z\n"
                    "vertex 1 1 1\nendloop\nendfacet\nendsolid\n",
         3, "fewer than three readable corners are left out (1)"},
        // Facets with a corner of no finite value are left out; the first one's line is told.
        {"nan.stl", "facet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 1 0 0\n"
                    "vertex nan 1 1\nendloop\nendfacet\nfacet normal 0 0 1\nouter loop\n"
                    "vertex inf 0 1\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n",
         3, "line 13: a corner that is not a finite number; the 2 triangles"},
        {"nan.sla", "outer loop\nvertex 1 0 0\nvertex 1 1 0\nvertex 1 0 -1e39\nendloop\n", 3,
         "line 12: a corner that is not a finite number; the 1 triangles"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        const std::string path = fixture(c.name, std::string(whole) + c.content);
        const Mesh m = read_triangles(path);
        // Three nodes are those of the good facet: corners read before a facet turned out bad,
        // such as (0,0,1), must not stay behind as nodes.
        EXPECT_EQ(m.nnodes, c.nnodes);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_NE(capture.text().find(path), std::string::npos) << capture.text();
        EXPECT_NE(capture.text().find(c.told), std::string::npos) << capture.text();
    }
}

TEST_F(PolyReadTest, RawTrianglesWithCornersOfNoFiniteValueAreLeftOutAndTold) {
    kt_test::Capture capture;
    const std::string path =
        fixture("nan.raw", "0 0 0 1 0 0 0 1 0\n0 0 0 1 0 0 0 1 nan\n0 0 0 -inf 0 0 0 1 0\n");
    const Mesh m = read_triangles(path);
    EXPECT_EQ(m.nnodes, 3);
    ASSERT_EQ(m.sets.size(), 1u);
    EXPECT_EQ(m.sets[0].ncells, 1);
    ASSERT_EQ(capture.count(), 1u);
    // The first bad triangle gives the line number; the second one adds no message of its own.
    EXPECT_NE(capture.text().find("\"" + path + "\", line 2: a corner that is not a finite number"),
              std::string::npos)
        << capture.text();
}

// Text or binary is told by the content, whatever the first lines hold.
TEST_F(PolyReadTest, StlKindIsToldByTheContent) {
    const std::string facet =
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
        "endfacet\n";
    // The line is 6 + 120 + 1 = 127 characters long, so the bytes 80 to 83, where a binary file
    // keeps its count, fall inside the name and would read as a huge number.
    const std::string long_name = "solid " + std::string(120, 'n') + "\n";
    struct Kind {
        const char* what;
        std::string content;
        int64_t nnodes;
        int64_t ncells;
        const char* told;  // the one report expected, null for none
    };
    // The rows pull the two signs apart: a text may begin with a blank line instead of "solid",
    // and a binary header may hold a solid line, a facet line and an outer loop. A count of 0 with
    // 100 bytes of triangles behind it still gives both triangles, along with a report.
    const std::vector<Kind> cases = {
        {"text", "solid a\n" + facet + facet, 3, 2, nullptr},
        {"text with blank lines before its first facet", "solid a\n\n\n\n\n\n" + facet, 3, 1,
         nullptr},
        {"text with a long solid name", long_name + facet, 3, 1, nullptr},
        {"text without a solid line, indented", "\n   " + facet + facet, 3, 2, nullptr},
        {"binary whose header reads like a text facet",
         binary_stl("solid a\nfacet normal 0 0 1\nouter loop", kTwoTriangles, 2), 4, 2, nullptr},
        {"binary whose count was never filled in", binary_stl("solid x", kTwoTriangles, 0), 4, 2,
         "announces no triangles but holds 2"},
    };
    // Numbers the files kind1.stl, kind2.stl and so on, so that no case reads what another has
    // written.
    int made = 0;
    for (const Kind& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture capture;
        const std::string path = fixture("kind" + std::to_string(++made) + ".stl", c.content);
        const Mesh m = read_triangles(path);
        EXPECT_EQ(m.nnodes, c.nnodes);
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].ncells, c.ncells);
        // Without an expected text the read has to be silent, and the checks on the message below
        // do not apply.
        if (!c.told) {
            EXPECT_EQ(capture.count(), 0u) << capture.text();
            continue;
        }
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_NE(capture.text().find(path), std::string::npos) << capture.text();
        EXPECT_NE(capture.text().find(c.told), std::string::npos) << capture.text();
    }
}

// Binary files have no lines, so the report gives the place of the first bad triangle, counted
// from 1.
TEST_F(PolyReadTest, BinaryStlTrianglesWithCornersOfNoFiniteValueAreLeftOutAndTold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The second and fourth are bad. The fourth shares two corners with the first and fails in the
    // last component of its last corner, so the check has to reach all nine numbers.
    const std::vector<std::vector<float>> tris = {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                  {0, 0, 0, 1, nan, 0, 0, 1, 0},
                                                  {1, 0, 0, 1, 1, 0, 0, 1, 0},
                                                  {0, 0, 0, 1, 0, 0, 0, 1, -inf}};
    kt_test::Capture capture;
    const std::string path = fixture("nan.stl", binary_stl("x", tris, 4));
    const Mesh m = read_triangles(path);
    EXPECT_EQ(m.nnodes, 4);
    ASSERT_EQ(m.sets.size(), 1u);
    // The good triangles, first and third, are numbered as if the bad ones had not been there.
    EXPECT_EQ(m.sets[0].nodes, (std::vector<int64_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(node(m, 3), (std::vector<float>{1, 1, 0}));
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.text().find("\"" + path + "\", triangle 2: a corner that is not a finite "
                                  "number; the 2 triangles"),
              std::string::npos)
        << capture.text();
}

TEST_F(PolyReadTest, ShortStlFallsBackToTheTextReader) {
    // Shorter than a binary header: the text reader takes it.
    const Mesh m = read_triangles(fixture(
        "tiny.stl", "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"));
    // The file is 64 bytes long, under the 84 that a binary header and count take up, so nothing
    // can be read at the place of a count.
    EXPECT_EQ(m.nnodes, 3);
}

// The spellings .raw and .RAW are accepted elsewhere in these tests, but the mixed .Raw is not:
// letter case matters for this extension, unlike the binary reader's ".stl".
TEST_F(PolyReadTest, TriangleReaderRefusesOtherExtensionsAndMissingFiles) {
    {
        kt_test::Capture capture;
        const Mesh m = read_triangles(fixture("a.Raw", "0 0 0 1 0 0 0 1 0\n"));
        EXPECT_EQ(m.nnodes, 0);
        ASSERT_EQ(capture.count(), 1u);
        // The message repeats the extension as it was written, capital letter included.
        EXPECT_NE(capture.text().find("Unknown file extension: Raw"), std::string::npos);
    }
    // An object with just the members that the module functions need, so that they can be called
    // without the framework around them.
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "group q { string filename; Field outFld; };", 0), 1);
    const OMobj_id q = OMfind_subobj(OMinst_obj, OMstr_to_name("q"), 0);
    // No file name has been set yet; the reader gives up with 0 instead of trying to open
    // something.
    EXPECT_EQ(KTread_stl(q, 1, 0), 0);
    const std::string missing = dir / "missing.stl";
    OMset_name_str_val(q, OMstr_to_name("filename"), missing.c_str());
    EXPECT_EQ(KTread_stl(q, 1, 0), 0);
    // Started after the two KTread_stl calls, so the text searched below comes from read_triangle
    // alone.
    kt_test::Capture capture;
    EXPECT_EQ(read_triangle(q, 1, 0), 0);
    EXPECT_NE(capture.text().find("Can't open data file: " + missing), std::string::npos);
}

}  // namespace
}  // namespace poly_test
