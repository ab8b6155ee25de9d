// Binary single-file UCD files of both forms, and the malformed files of both kinds: each gives
// a clear error and an empty field, never a crash, a read beyond the end or a node joined to
// another.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "tests/ucd/ucd_read_test_util.h"

using namespace ucd_test;

namespace {

// Builds UCD files byte by byte and checks what the reader makes of them. Bytes appends numbers in
// the machine's own byte order; form7(), form5() and asText() use it or plain strings to lay out
// one small mesh in three ways, and the text reading is the reference for the binary ones. Two
// larger tests generate their meshes through MeshFile. The malformed cases start from a good file
// and spoil one thing, either through with() or through the arguments of form7() and form5(). The
// last tests refuse memory during a read and check the codes that the reader module stores.
struct Bytes {
    std::string b;
    void i32(int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    // Writes a block of fixed size padded with zeros. At most size - 1 characters are copied, so
    // the block always ends in a zero byte; size must be at least 1. "vel.p" in a block of 100
    // gives 5 characters and 95 zeros.
    void text(const std::string& t, size_t size) {
        std::string block(size, '\0');
        std::memcpy(block.data(), t.data(), std::min(t.size(), size - 1));
        b += block;
    }
};

// One block of node or cell data. In form 7 the number of veclen entries must equal the scalar
// count in the file header, while ncomp says how many of them are in use.
struct Section {
    std::string labels, units;
    int ncomp;
    std::vector<int32_t> veclen;  // n entries, the unused ones after the components
    std::vector<float> values;    // component by component
};

// The mesh of both forms: four nodes, two triangles of material 1 with node numbers 1 2 3 and
// 2 4 3; node data a vector and a scalar, cell data one scalar.
const std::vector<float> kXyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
// One cell record and its node numbers, which go into a separate list in the file. count is kept
// apart from nodes.size() so that a test can make the two disagree.
struct BinCell {
    int32_t id, material, count, type;
    std::vector<int32_t> nodes;
};
// Node numbers count from 1 here; the reader gives positions from 0.
const std::vector<BinCell> kCells = {{1, 1, 3, 2, {1, 2, 3}}, {2, 1, 3, 2, {2, 4, 3}}};

Section nodeSection() {
    // Two components of 3 and 1 scalars make the 4 of the header, so veclen has 4 entries and the
    // last two are unused. Their 99 would spoil the total if the reader added them in.
    Section s{"vel.p", "m/s.Pa", 2, {3, 1, 99, 99}, {}};
    // The vector is stored whole, node after node, and the scalar follows for all nodes: 12 + 4 =
    // 16 values.
    for (int i = 0; i < 4; ++i) s.values.insert(s.values.end(), {float(i), float(2 * i), 0.5f});
    for (int i = 0; i < 4; ++i) s.values.push_back(float(10 + i));
    return s;
}

Section cellSection() {
    return {"c", "-", 1, {1}, {5, 6}};
}

// Writes the newer binary form. A negative list puts the true number of node references in the
// header; any other value is written as it stands, so a test can contradict the cells. The header
// fixes 4 node scalars and 1 cell scalar, so the sections passed in need veclen sizes of 4 and 1.
std::string form7(const std::vector<BinCell>& cells = kCells, int32_t list = -1,
                  const Section& nd = nodeSection(), const Section& cd = cellSection()) {
    Bytes o;
    o.b += char(7);
    int32_t refs = 0;
    for (const BinCell& c : cells) refs += int32_t(c.nodes.size());
    // Nodes, cells, node scalars, cell scalars, a zero and the length of the node list: 4, 2, 4,
    // 1, 0, 6 for the default mesh.
    for (int32_t v : {4, int32_t(cells.size()), 4, 1, 0, list < 0 ? refs : list}) o.i32(v);
    // All cell records come before the first node number, so a reader finds a cell's nodes only by
    // adding up the counts of the cells ahead of it.
    for (const BinCell& c : cells)
        for (int32_t v : {c.id, c.material, c.count, c.type}) o.i32(v);
    for (const BinCell& c : cells)
        for (int32_t n : c.nodes) o.i32(n);
    // Coordinates go axis by axis: x of all four nodes (0 1 0 1), then y (0 0 1 1), then z,
    // whereas kXyz holds them node by node.
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 4; ++i) o.f32(kXyz[size_t(3 * i + axis)]);
    for (const Section* s : {&nd, &cd}) {
        o.text(s->labels, 1024);
        o.text(s->units, 1024);
        o.i32(s->ncomp);
        for (int32_t v : s->veclen) o.i32(v);
        // Two floats per veclen entry, so 8 for the node section and 2 for the cell section. The
        // -1 is not the range of the values that follow.
        for (size_t k = 0; k < 2 * s->veclen.size(); ++k) o.f32(-1);  // minima, maxima
        for (float v : s->values) o.f32(v);
        for (size_t k = 0; k < s->veclen.size(); ++k) o.i32(1);  // active flags
    }
    return o.b;
}

// Writes the older form, whose labels, units and component lengths all sit in a head of fixed
// size. node_ncomp can be set beyond the 20 length slots that the head has room for.
std::string form5(int32_t node_ncomp = 2) {
    Bytes o;
    o.b += char(5);
    Section nd = nodeSection(), cd = cellSection();
    // Six blocks of 100 after the leading byte, 601 in all: the three label blocks first, then the
    // three unit blocks, the third of each kind empty.
    for (const std::string& t : {nd.labels, cd.labels, std::string(), nd.units, cd.units,
                                 std::string()})
        o.text(t, 100);
    EXPECT_EQ(o.b.size(), 601u);
    // Only five counts here; the length of the node list, 6, comes at the end of the head.
    for (int32_t v : {4, 2, 4, 1, 0}) o.i32(v);
    for (int k = 0; k < 60; ++k) o.i32(1);  // active flags
    o.i32(node_ncomp);
    // Only the two lengths in use are copied and the other slots are zero, so the 99s of the
    // section do not reach this form.
    for (int k = 0; k < 20; ++k) o.i32(k < 2 ? nd.veclen[size_t(k)] : 0);
    o.i32(1);
    for (int k = 0; k < 20; ++k) o.i32(k == 0 ? 1 : 0);
    o.i32(0);
    for (int k = 0; k < 20; ++k) o.i32(0);
    o.i32(6);
    // 601 + 20 for the counts + 240 for the flags + 3 x 84 for the component tables + 4 for the
    // list length = 1117.
    EXPECT_EQ(o.b.size(), 1117u);
    for (const BinCell& c : kCells)
        for (int32_t v : {c.id, c.material, c.count, c.type}) o.i32(v);
    for (const BinCell& c : kCells)
        for (int32_t n : c.nodes) o.i32(n);
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 4; ++i) o.f32(kXyz[size_t(3 * i + axis)]);
    for (const Section* s : {&nd, &cd}) {
        // The data blocks carry just minima, maxima and values, since labels, lengths and flags
        // are already in the head.
        for (int k = 0; k < 2 * (s == &nd ? 4 : 1); ++k) o.f32(0);
        for (float v : s->values) o.f32(v);
    }
    return o.b;
}

// The same mesh as text.
std::string asText() {
    // Here each value line joins the components of one node: "2 1 2 0.5 11" is node 2 with vel (1,
    // 2, 0.5) and p 11, which the binary forms store far apart.
    return "4 2 4 1 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 1 1 0\n"
           "1 1 tri 1 2 3\n2 1 tri 2 4 3\n"
           "2 3 1\nvel, m/s\np, Pa\n"
           "1 0 0 0.5 10\n2 1 2 0.5 11\n3 2 4 0.5 12\n4 3 6 0.5 13\n"
           "1 1\nc, -\n1 5\n2 6\n";
}

TEST_F(UcdReadTest, BothBinaryFormsReadAsTheirText) {
    int code = 0;
    Mesh text = read(fixture("mesh.inp", asText()), &code, "t");
    ASSERT_EQ(code, 1);
    ASSERT_EQ(text.sets.size(), 1u);
    // Pins the reference itself to known numbers, 1 2 3 and 2 4 3 less one, so the comparisons
    // below cannot pass on three readings that are wrong in the same way.
    EXPECT_EQ(text.sets[0].connect, (std::vector<int64_t>{0, 1, 2, 1, 3, 2}));
    const std::pair<const char*, std::string> forms[] = {{"form 7", form7()},
                                                         {"form 5", form5()}};
    int i = 0;
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        std::string f = "b" + std::to_string(i++);
        Mesh m = read(fixture(f + ".inp", bytes), &code, f.c_str());
        ASSERT_EQ(code, 1);
        EXPECT_EQ(m, text);
    }
}

// Many cells of several types and materials, some with more node numbers than their type has:
// both forms give one set per type and material, in the order of the cell-set table and, within
// a type, of first appearance, each with its own cells' nodes and values. The binary node list
// and cell records are long enough to be read in several pieces, with cells across the seams.
TEST_F(UcdReadTest, ManyCellsOfSeveralGroupsReadAlikeFromBothForms) {
    // name is the word in the text file, set the expected cell-set name, nnodes what the type
    // needs and place its rank in the cell-set table. Only the order of the places matters here.
    const struct {
        const char* name;
        const char* set;
        int nnodes;
        int place;
    } kTypes[] = {{"hex", "Hex", 8, 7}, {"tet", "Tet", 4, 4}, {"tri", "Tri", 3, 2},
                  {"prism", "Prism", 6, 6}, {"quad", "Quad", 4, 3}};
    MeshFile f;
    const int nnodes = 2000;
    // A grid of 20 x 10 x 10 nodes; node 237 lies at (17, 1, 1).
    for (int i = 0; i < nnodes; ++i)
        f.xyz.insert(f.xyz.end(), {float(i % 20), float(i / 20 % 10), float(i / 200)});
    f.node = {{1}, {"n"}, {"-"}, {}};
    for (int i = 0; i < nnodes; ++i) f.node.values.push_back(float(i));
    // Cell values are held cell by cell, two for v and one for s: cell 4 has 4, 4.5 and -4.
    f.cell = {{2, 1}, {"v", "s"}, {"m", "K"}, {}};
    const int ncells = 20000;
    // A fixed seed gives the same mesh on every run, and unsigned arithmetic may wrap without
    // harm.
    uint32_t seed = 7;
    for (int i = 0; i < ncells; ++i) {
        const auto& t = kTypes[i % 5];
        // Types rotate with i % 5 and materials run from 1 to 3 in an uneven pattern: cell 8 is a
        // prism of material 1 + (1 + 1) % 3 = 3. Ids go up in steps of 3, so they are not
        // positions.
        MeshFile::Cell c{100 + 3 * i, 1 + (i / 5 + i / 7) % 3, t.name, {}};
        // Every third cell lists two node numbers too many. As 3 and 5 share no factor, this
        // reaches every type. Cell 0, a hex, lists 10, of which the first 8 are expected back.
        const int extra = i % 3 == 0 ? 2 : 0;
        for (int k = 0; k < t.nnodes + extra; ++k) {
            // The low bits of such a generator repeat after short periods, so they are shifted
            // out. The result lies between 1 and 2000, a valid node number.
            seed = seed * 1103515245u + 12345u;
            c.nodes.push_back(int32_t(1 + (seed >> 8) % nnodes));
        }
        f.cells.push_back(c);
        f.cell.values.insert(f.cell.values.end(), {float(i), float(i) + 0.5f, float(-i)});
    }

    // The sets as they must come out.
    struct Key {
        int type;
        int32_t material;
    };
    std::vector<Key> keys;
    std::vector<std::vector<int>> members;
    for (int i = 0; i < ncells; ++i) {
        Key k{i % 5, f.cells[size_t(i)].material};
        size_t g = 0;
        while (g < keys.size() && (keys[g].type != k.type || keys[g].material != k.material)) ++g;
        // A pair of type and material opens its group when first met, so keys stays in order of
        // appearance.
        if (g == keys.size()) {
            keys.push_back(k);
            members.emplace_back();
        }
        members[g].push_back(i);
    }
    std::vector<size_t> order(keys.size());
    for (size_t g = 0; g < order.size(); ++g) order[g] = g;
    // The sort has to be stable: materials of one type compare equal and must keep their order of
    // appearance.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return kTypes[keys[a].type].place < kTypes[keys[b].type].place;
    });
    Mesh want;
    want.nnodes = nnodes;
    want.xyz = f.xyz;
    want.node_data = {{1, "n", "-", f.node.values}};
    for (size_t g : order) {
        const auto& t = kTypes[keys[g].type];
        Set s{t.set, int64_t(members[g].size()), {}, {float(keys[g].material)}, {}};
        Comp v{2, "v", "m", {}}, sc{1, "s", "K", {}};
        for (int i : members[g]) {
            const auto& nodes = f.cells[size_t(i)].nodes;
            // Takes only as many nodes as the type has, dropping the extra ones, and turns numbers
            // from 1 into positions from 0.
            for (int k = 0; k < t.nnodes; ++k) s.connect.push_back(nodes[size_t(k)] - 1);
            v.values.insert(v.values.end(), {float(i), float(i) + 0.5f});
            sc.values.push_back(float(-i));
        }
        s.cell_data = {v, sc};
        want.sets.push_back(s);
    }
    // Five types in three materials. Fewer groups would mean that the generated mesh no longer
    // covers every pairing.
    ASSERT_EQ(want.sets.size(), 15u);

    const std::pair<const char*, std::string> forms[] = {{"text", f.text()},
                                                         {"binary", f.binary()}};
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        kt_test::Capture cap;
        int code = 0;
        Mesh m = read(fixture(std::string(name) + ".inp", bytes), &code, name);
        ASSERT_EQ(code, 1) << reports(cap.records());
        EXPECT_TRUE(m == want);
    }
}

// Second-order cells, one of each kind listed from the largest down: the binary form gives each
// code its kind and the nodes in the order the text form gives them (the file's 15-node prism
// has its nodes 12 and 13 on each other's edges), the sets in the order of the codes.
TEST_F(UcdReadTest, SecondOrderCellsReadAlikeFromBothForms) {
    const struct {
        const char* name;
        int nnodes;
    } kTypes[] = {{"hex2", 20}, {"prism2", 15}, {"pyr2", 13}, {"tet2", 10},
                  {"quad2", 8}, {"tri2", 6},    {"line2", 3}};
    MeshFile f;
    int32_t next = 1, id = 1, prism_first = 0;
    for (const auto& t : kTypes) {
        if (std::strcmp(t.name, "prism2") == 0) prism_first = next;
        MeshFile::Cell c{id++, 1, t.name, {}};
        // Each cell gets nodes of its own, numbered on without a gap up to 75, so a node's number
        // tells both its cell and its place in it.
        for (int k = 0; k < t.nnodes; ++k) c.nodes.push_back(next++);
        f.cells.push_back(c);
    }
    for (int32_t i = 1; i < next; ++i)
        f.xyz.insert(f.xyz.end(), {float(i), float(i % 7), float(i % 3)});

    kt_test::Capture cap;
    int code = 0;
    Mesh text = read(fixture("second_text.inp", f.text()), &code, "t");
    ASSERT_EQ(code, 1) << reports(cap.records());
    Mesh binary = read(fixture("second_binary.inp", f.binary()), &code, "b");
    ASSERT_EQ(code, 1) << reports(cap.records());
    EXPECT_TRUE(binary == text);
    std::vector<std::string> types;
    for (const Set& s : binary.sets) types.push_back(s.type);
    // The reverse of the order in the file, so the sets cannot simply follow first appearance.
    EXPECT_EQ(types, (std::vector<std::string>{"Line2", "Tri2", "Quad2", "Tet2", "Pyr2", "Prism2",
                                               "Hex2"}));
    ASSERT_EQ(binary.sets.size(), 7u);
    const std::vector<int64_t>& prism = binary.sets[5].connect;
    ASSERT_EQ(prism.size(), 15u);
    // The hex2 takes nodes 1 to 20, so prism_first is 21 and the positions run from 20 to 34.
    // Entries 11 to 14 must be 31, 33, 32, 34: the middle two exchanged and their neighbours in
    // place.
    EXPECT_EQ(prism[11], prism_first - 1 + 11);
    EXPECT_EQ(prism[12], prism_first - 1 + 13);
    EXPECT_EQ(prism[13], prism_first - 1 + 12);
    EXPECT_EQ(prism[14], prism_first - 1 + 14);
}

// ---- malformed files ----

std::string kGood =
    "3 1 1 0 0\n10 0 0 0\n20 1 0 0\n30 0 1 0\n1 1 tri 10 20 30\n1 1\nt, K\n1 1\n2 2\n3 3\n";

// Replaces the first match only, so from must be long enough to hit the right spot: "1 1" alone
// would match inside the header, "1 1\nt" finds the component line. If from is absent, the check
// fails and replace() then throws.
std::string with(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// message is a fragment looked for in the report, not the whole line.
struct BadFile {
    const char* name;
    std::string bytes;
    std::string message;
};

TEST_F(UcdReadTest, MalformedFilesFailWithAClearError) {
    std::string b7 = form7();
    Section badVeclen = nodeSection();
    // Lengths 3 and 3 add up to 6 scalars where the header announces 4.
    badVeclen.veclen = {3, 3, 0, 0};
    // The byte counts expected for text files work out as 8 per node line, 2 + 2n per value line
    // of n numbers and 9 for the cell line. With 2147483647 node scalars on 3 nodes that is 3 x (8
    // + 2 + 4294967294) + 9 = 12884901921, which does not fit 32 bits. Line numbers in the
    // messages count from 1 and include comments and blank lines.
    const BadFile cases[] = {
        {"undefined node id", with(kGood, "tri 10 20 30", "tri 10 20 55"),
         "cell 1 names node 55, which is not defined"},
        {"cell naming too few nodes", with(kGood, "tri 10 20 30", "tri 10 20"),
         "cell 1 lacks node ids for its type"},
        {"node count larger than the file", with(kGood, "3 1 1 0 0", "3000000 1 1 0 0"),
         "the header counts need at least 36000009 bytes"},
        {"bad cell type", with(kGood, "tri", "tetra"), "unknown cell type \"tetra\" (line 5)."},
        {"bad cell type after comments and a blank line",
         "# a\n# b\n\n" + with(kGood, "tri", "triangle"),
         "unknown cell type \"triangle\" (line 8)."},
        {"cell type shown without its control characters", with(kGood, "tri", "t\x01ri"),
         "unknown cell type \"t?ri\" (line 5)."},
        {"cell line without a type", with(kGood, "1 1 tri 10 20 30", "1 1"),
         "cell 1 has no cell type (line 5)."},
        {"node-data count of 2^31 - 1", with(kGood, "3 1 1 0 0", "3 1 2147483647 0 0"),
         "the header counts need at least 12884901921 bytes"},
        {"cell-data count of 2^31 - 1", with(kGood, "3 1 1 0 0", "3 1 1 2147483647 0"),
         "the header counts need at least 4294967341 bytes"},
        {"component count of 2^31 - 1 on no nodes",
         "0 0 2147483647 0 0\n2147483647 1 1\nt, K\n", "bad number of components"},
        {"duplicate node id", with(kGood, "30 0 1 0", "10 0 1 0"), "node id 10 is defined twice"},
        {"value line not numbers", with(kGood, "2 2\n", "2 x\n"),
         "can't read the node data of item 2 (line 9)"},
        {"file ending among the cells",
         "3 2 0 0 0\n10 0 0 0\n20 1 0 0\n30 0 1 0\n1 1 tri 10 20 30\n",
         "the file ends before the cells are complete"},
        {"components beyond the values", with(kGood, "1 1\nt", "2 1 1\nt"),
         "bad number of components"},
        {"label without comma", with(kGood, "t, K", "t K"), "labels string is too long"},
        {"node line not numbers", with(kGood, "20 1 0 0", "20 1 x 0"),
         "can't read node 2 (line 3)"},
        {"header of four counts", with(kGood, "3 1 1 0 0", "3 1 1 0"), "five counts"},
        {"negative count", with(kGood, "3 1 1 0 0", "3 -1 1 0 0"), "bad count -1"},
        {"binary block cut short", b7.substr(0, b7.size() - 10),
         "need at least " + std::to_string(b7.size()) + " bytes, the file holds " +
             std::to_string(b7.size() - 10)},
        {"binary node number beyond the nodes", form7({kCells[0], {2, 1, 3, 2, {2, 9, 3}}}),
         "cell 2 names node 9, which is not defined"},
        {"binary node number 0", form7({{1, 1, 3, 2, {0, 2, 3}}}), "names node 0"},
        {"binary node number beyond the nodes, cell ids out of order",
         form7({{5, 1, 3, 2, {1, 2, 3}}, {9, 2, 4, 3, {1, 2, 3, 4}}, {6, 1, 3, 2, {2, 7, 3}}},
               -1, nodeSection(), {"c", "-", 1, {1}, {5, 6, 7}}),
         "cell 6 names node 7, which is not defined"},
        {"binary type code", form7({kCells[0], {2, 1, 3, 8, {2, 4, 3}}}),
         "cell record 2 has the type code 8"},
        {"binary node count against the list", form7({kCells[0], {2, 1, 4, 2, {2, 4, 3, 1}}}, 6),
         "the cells name 7 node numbers, the node list holds 6"},
        {"binary node count below the type's", form7({{1, 1, 2, 2, {1, 2}}}),
         "cell 1 lacks node ids"},
        {"binary vector lengths", form7(kCells, -1, badVeclen), "bad number of components"},
        {"binary older form with 21 components", form5(21), "bad number of components"},
    };
    int i = 0;
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = "f" + std::to_string(i++);
        kt_test::Capture cap;
        int code = 0;
        const std::string path = fixture(f + ".inp", c.bytes);
        // Platform arrays are out of the leak checker's sight: every block the failed read
        // made (the coordinates of a binary file among them) must be gone with its field.
        const int64_t live = ARRtest_live_blocks();
        Mesh m = read(path, &code, f.c_str());
        // The field has to go before the blocks are counted, since whatever it still owns would
        // look like a leak. The checks on m after this work on its own copy.
        OMuser_destroy_obj(sub(OMinst_obj, f.c_str()));
        EXPECT_EQ(ARRtest_live_blocks(), live);
        EXPECT_EQ(code, -2);
        std::string text = reports(cap.records());
        // One report, naming the file.
        EXPECT_EQ(cap.count(), 1u) << text;
        EXPECT_NE(text.find("read ucd:  Error in read_ucd: " + dir / (f + ".inp: ")),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(m.nnodes, 0);
        EXPECT_TRUE(m.sets.empty());
        EXPECT_TRUE(m.node_data.empty());
    }
}

// Memory refused at any allocation of a read: the read fails with a message, or (when the
// platform itself gets by) succeeds; it never crashes or leaks, and the arrays of the mesh are
// reported by name.
TEST_F(UcdReadTest, RefusedMemoryFailsTheReadCleanly) {
    // message names an array whose refusal must be reported at some point of the loop, whichever
    // allocation that turns out to be.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } forms[] = {{"text", asText(), "can't alloc cells ids."},
                 {"binary", form7(), "can't alloc cells."}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string path = fixture(std::string(form.name) + ".inp", form.bytes);
        std::string seen;
        // Refuses the first allocation, then the second and so on. The loop ends at the first read
        // that succeeds without a report, because n has then passed the last allocation; 400 is
        // only an upper bound.
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE(n);
            OMobj_id f = makeField("f");
            kt_test::Capture cap;
            // Armed after the field and the capture exist, so the count starts with the read
            // itself, and disarmed right after it, so that gathering reports and destroying the
            // field get their memory.
            ARRtest_fail_nth(n);
            const int code = KTucd_read_file(path.c_str(), f);
            ARRtest_fail_nth(0);
            const std::string text = reports(cap.records());
            OMuser_destroy_obj(f);
            if (code == 1 && text.empty()) break;  // the read needs fewer allocations
            EXPECT_TRUE(code == 1 || code == -2) << code;
            // A failed read must say why. A read that returns 1 but has reported something does
            // not end the loop.
            if (code == -2) {
                EXPECT_FALSE(text.empty());
            }
            // Reports are gathered over all passes, because which n hits the named array depends
            // on the order of allocations.
            seen += text;
        }
        EXPECT_NE(seen.find(form.message), std::string::npos) << seen;
    }
}

// The codes the reader module stores in "err_no".
TEST_F(UcdReadTest, ReaderResultCodes) {
    // The second file has no lines after its header and still expects -32 rather than the -2 of a
    // single-step file that cannot be read. All five cases must leave -999 in "done", so only
    // "err_no" tells them apart.
    const struct {
        const char* name;
        std::string text;
        int err_no;
    } cases[] = {
        {"empty file", "", -14},
        {"no node data and no cell data", "8 1 0 0 0\n", -32},
        {"step count below 1", "# c\n0\ndata\n", -30},
        {"no cycle type after the step count", "2\nbogus\nstep1\n", -31},
        {"single-step file that cannot be read", with(kGood, "tri", "tetra"), -2},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "r" + std::to_string(i++);
        kt_test::Capture cap;
        OMobj_id r = makeReader(name.c_str(), fixture(name + ".inp", c.text));
        EXPECT_EQ(intVal(r, "err_no"), c.err_no);
        EXPECT_EQ(intVal(r, "done"), -999);
    }
}

}  // namespace
