// The CSV writers through their objects: the exact text of polylines and of nodes with node- and
// cell-data columns, labels that hold separators or quotes, a round trip through a CSV reader of
// this test's own, and inputs that must be refused without touching the old file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/writers/csv_writer.h"
#include "tests/writers/writers_test_util.h"

namespace {

using kt_writers_test::bind;
using kt_writers_test::intVal;
using kt_writers_test::setInt;
using kt_writers_test::setStr;
using kt_writers_test::sub;

// A CSV text split as a spreadsheet reads it: fields in double quotes may hold commas, line ends
// and doubled quotes.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    // Starts with one row holding one empty cell, so rows.back().back() is valid from the first
    // character on, and an empty text needs no special case in the loop.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken afresh for each character: emplace_back on rows or cells can move the strings, and
        // a reference kept from the previous pass would then dangle.
        std::string& cell = rows.back().back();
        if (quoted) {
            // A doubled quote must be tested before a single one, or the first of the pair would
            // end the quoted part. Inside quotes, a""b gives a"b: one quote is kept and ++i steps
            // over the second.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A comma opens a new cell at once, so "a," gives two cells, the second empty.
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else {
            cell += c;
        }
    }
    // The line end after the last row has already opened another row with one empty cell; it is
    // dropped here. "a,b\n" thus gives one row and an empty text gives none. Only the last row is
    // treated so: a blank line in the middle stays as a row with one empty cell.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

// A mesh of 3-D nodes with a polyline set of (first, last) pairs.
OMobj_id polylineMesh(const char* name, std::vector<float> xyz, std::vector<int64_t> pairs) {
    // The node count is a third of the floats and the polyline count half of the indices, so xyz
    // must come in threes and pairs in twos. The pairs are passed on unchecked, which lets the
    // refusal cases build meshes with bad ranges. Cell set 0 is the one just added, as the mesh is
    // new.
    OMobj_id m = FLDcreate(OMinst_obj, "Field", name);
    FLDset_nspace(m, 3);
    FLDset_nnodes(m, static_cast<int64_t>(xyz.size()) / 3);
    FLDset_coord(m, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
    FLDadd_cell_set(m, "Polyline");
    OMobj_id set = OMnull_obj;
    FLDget_cell_set(m, 0, &set);
    FLDset_npolys(set, static_cast<int>(pairs.size() / 2));
    FLDset_poly_connect(set, pairs.data(), static_cast<int64_t>(pairs.size()), 0);
    return m;
}

// Fills one component with one value per node and no units. The caller sets the component count
// with FLDset_node_data_ncomp beforehand; it is not raised here.
void addFloatComp(OMobj_id f, int comp, const char* label, std::vector<float> v) {
    FLDset_node_data_comp(f, comp, 1, label, "");
    FLDset_node_data(f, comp, v.data(), DTYPE_FLOAT, static_cast<int64_t>(v.size()), 0);
}

void addIntComp(OMobj_id f, int comp, const char* label, std::vector<int> v) {
    FLDset_node_data_comp(f, comp, 1, label, "");
    FLDset_node_data(f, comp, v.data(), DTYPE_INT, static_cast<int64_t>(v.size()), 0);
}

class CsvWriter : public kt_writers_test::WritersTest {
  protected:
    // The base class goes first because dir comes from it. The object definitions must be loaded
    // before a test makes a "Keltrova." writer.
    void SetUp() override {
        WritersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_csv.v"}));
        file = dir / "out.csv";
    }
    // Makes a writer that already has its file name but no input and no trigger; each test binds
    // and triggers it. The check is EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    OMobj_id writer(const char* type) {
        OMobj_id w = make(std::string("Keltrova.") + type + " w;", "w");
        EXPECT_FALSE(OMis_null_obj(w));
        setStr(w, "csv_fname", file);
        return w;
    }
    std::string file;
};

// Needs no fixture, since KTcsv_field is called directly. A lone quote becomes four characters:
// the opening quote, the doubled one and the closing quote. A semicolon is no separator here, so
// it brings no quotes.
TEST(CsvField, SeparatorsQuotesAndLineEndsAreQuoted) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"speed", "speed"},
        {"", ""},
        {"temp, K", "\"temp, K\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"\"", "\"\"\"\""},
        {"semi;colon", "semi;colon"},
    };
    for (const auto& c : cases) EXPECT_EQ(KTcsv_field(c.in), c.out) << c.in;
}

TEST_F(CsvWriter, PolylinesPointByPoint) {
    // Five nodes and two inclusive ranges: nodes 0 to 2 make a line of three points, nodes 3 to 4
    // a line of two.
    OMobj_id m = polylineMesh("m", {0, 0, 0, 1, 0, 0, 2, 0.5f, 0, 0, 1, 1, 0, 2, 1}, {0, 2, 3, 4});
    OMobj_id w = writer("KTwrite_csv_stream");
    ASSERT_TRUE(bind(w, "in", m));
    kt_test::Capture cap;
    // Setting the trigger runs the writer, so the file can be read right after it.
    setInt(w, "trig", 1);
    EXPECT_EQ(cap.count(), 0u) << kt_writers_test::reports(cap);
    // The first line gives two polylines and five points, then come the column names. Each
    // polyline has its own line with its name and point count, numbered from 1, before its points.
    EXPECT_EQ(kt_test::readFile(file),
              "2,5\nX,Y,Z\n"
              "line1,3\n0,0,0\n1,0,0\n2,0.5,0\nline2,2\n0,1,1\n0,2,1\n");
    // A write that succeeds puts the trigger back to 0; a refused one leaves it at 1, as
    // RefusedInputsLeaveTheOldFile checks.
    EXPECT_EQ(intVal(w, "trig"), 0);
}

TEST_F(CsvWriter, PolylinesWithNodeDataKeepTheirColumnsThroughQuotedLabels) {
    OMobj_id m = polylineMesh("m", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 2});
    FLDset_node_data_ncomp(m, 2);
    addFloatComp(m, 0, "speed, m/s", {1.5f, 2.5f, -3});
    addIntComp(m, 1, "the \"temp\"", {7, 8, 9});
    OMobj_id w = writer("KTwrite_csv_stream");
    ASSERT_TRUE(bind(w, "in", m));
    // With comp_num at 1 both components are still expected as columns.
    setInt(w, "comp_num", 1);
    setInt(w, "trig", 1);
    const std::string text = kt_test::readFile(file);
    // Checked on the raw text first, so that the quoting does not rest on parseCsv alone.
    EXPECT_NE(text.find("X,Y,Z,\"speed, m/s\",\"the \"\"temp\"\"\"\n"), std::string::npos) << text;

    const auto rows = parseCsv(text);
    // Six rows: the counts, the column names, the line for the one polyline, and its three points.
    // Point i is therefore row 3 + i.
    ASSERT_EQ(rows.size(), 6u) << text;
    EXPECT_EQ(rows[1], (std::vector<std::string>{"X", "Y", "Z", "speed, m/s", "the \"temp\""}));
    const float speed[] = {1.5f, 2.5f, -3};
    for (int i = 0; i < 3; ++i) {
        const auto& r = rows[3 + i];
        ASSERT_EQ(r.size(), 5u);
        EXPECT_FLOAT_EQ(std::strtof(r[0].c_str(), nullptr), static_cast<float>(i));
        EXPECT_FLOAT_EQ(std::strtof(r[3].c_str(), nullptr), speed[i]);
        // The integer column is compared as text, so 7 must be written as "7" and not as "7.0".
        EXPECT_EQ(r[4], std::to_string(7 + i));
    }
}

// A 2-D field: every coordinate is followed by a comma, then the columns.
TEST_F(CsvWriter, NodesOfATwoDimensionalFieldWithTheirColumns) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    FLDset_nspace(f, 2);
    FLDset_nnodes(f, 3);
    // Two floats per node: (0,0), (1,0) and (0.25,2).
    float xyz[] = {0, 0, 1, 0, 0.25f, 2};
    FLDset_coord(f, xyz, 6, 0);
    FLDset_node_data_ncomp(f, 2);
    addIntComp(f, 0, "id", {10, 11, 12});
    addFloatComp(f, 1, "p,q", {0.5f, 1, 1.5f});
    OMobj_id w = writer("KTwrite_csv_arline");
    ASSERT_TRUE(bind(w, "in", f));
    setInt(w, "node_ncomp", 2);
    setInt(w, "node_comp_size", 1);
    kt_test::Capture cap;
    setInt(w, "trig", 1);
    EXPECT_EQ(cap.count(), 0u) << kt_writers_test::reports(cap);
    // The first line holds only the node count, as there are no polylines. The last node shows the
    // column order: its coordinates 0.25 and 2, then id 12, then 1.5. Whole floats such as 1 come
    // without a decimal point.
    EXPECT_EQ(kt_test::readFile(file),
              "3\nX,Y,id,\"p,q\"\n0,0,10,0.5\n1,0,11,1\n0.25,2,12,1.5\n");
    EXPECT_EQ(intVal(w, "end_trig"), 1);
    EXPECT_EQ(intVal(w, "trig"), 0);
}

// Every value reads back as the value written, small and large, float and double alike:
// six decimals would make 1e-7 a zero and cut the last digits of the others.
TEST_F(CsvWriter, ValuesReadBackAsTheyWere) {
    // Three nodes of three coordinates. They include a value near the largest float, one below the
    // smallest normal float (1e-38), and ones that need up to nine digits to come back exactly.
    const std::vector<float> xyz = {1.2345678e-7f, 123456.79f, -0.1f,    3.4e38f, 1e-38f,
                                    0.333333343f,  -2.5e-9f,   16777216, 7.0f};
    const std::vector<double> precise = {0.1, 1.0 / 3.0, -6.02214076e23};
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    FLDset_nspace(f, 3);
    FLDset_nnodes(f, 3);
    FLDset_coord(f, const_cast<float*>(xyz.data()), 9, OM_SET_ARRAY_COPY);
    FLDset_node_data_ncomp(f, 2);
    FLDset_node_data_comp(f, 0, 1, "d", "");
    FLDset_node_data(f, 0, const_cast<double*>(precise.data()), DTYPE_DOUBLE, 3,
                     OM_SET_ARRAY_COPY);
    addFloatComp(f, 1, "f", {9.87654321e-12f, 2.7182817f, -1e20f});
    OMobj_id w = writer("KTwrite_csv_arline");
    ASSERT_TRUE(bind(w, "in", f));
    setInt(w, "node_ncomp", 2);
    setInt(w, "node_comp_size", 1);
    kt_test::Capture cap;
    setInt(w, "trig", 1);
    EXPECT_EQ(cap.count(), 0u) << kt_writers_test::reports(cap);
    const std::string text = kt_test::readFile(file);
    const auto rows = parseCsv(text);
    ASSERT_EQ(rows.size(), 5u) << text;
    const float f1[] = {9.87654321e-12f, 2.7182817f, -1e20f};
    for (int i = 0; i < 3; ++i) {
        // Rows 0 and 1 are the node count and the column names, so node i is row i + 2. Its
        // coordinate k is xyz[3 * i + k]: for node 1, y is xyz[4], 1e-38.
        const auto& r = rows[size_t(i) + 2];
        ASSERT_EQ(r.size(), 5u) << text;  // x, y, z, d, f
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::strtof(r[size_t(k)].c_str(), nullptr), xyz[size_t(3 * i + k)]) << r[size_t(k)];
        // Compared with EXPECT_EQ and no tolerance. Each text is parsed in the type it was written
        // from, strtod for the double column and strtof for the floats, so no second rounding
        // blurs the result.
        EXPECT_EQ(std::strtod(r[3].c_str(), nullptr), precise[size_t(i)]) << r[3];
        EXPECT_EQ(std::strtof(r[4].c_str(), nullptr), f1[i]) << r[4];
    }
}

// Without node columns the nodes come from "in_cell", whose component 0 is the chosen cell
// component; the writer says which through "cur_cell_comp_num".
TEST_F(CsvWriter, CellComponentAtTheNodesFromInCell) {
    OMobj_id c = FLDcreate(OMinst_obj, "Field", "c");
    FLDset_nspace(c, 3);
    FLDset_nnodes(c, 2);
    float xyz[] = {0, 0, 0, 1, 1, 1};
    FLDset_coord(c, xyz, 6, 0);
    FLDset_node_data_ncomp(c, 1);
    addFloatComp(c, 0, "pressure", {3, 4});
    OMobj_id w = writer("KTwrite_csv_arline");
    // Only "in_cell" is bound and node_ncomp is left alone, which sends the writer down the
    // cell-data path.
    ASSERT_TRUE(bind(w, "in_cell", c));
    setInt(w, "cell_ncomp", 1);
    setInt(w, "cell_comp_size", 1);
    // The chosen number 2 is not used to index the bound field, which has a single component. It
    // must turn up in cur_cell_comp_num, while the values 3 and 4 come from component 0.
    int chosen[] = {2};
    ASSERT_EQ(OMset_array(sub(w, "cell_comp"), DTYPE_INT, chosen, 1, OM_SET_ARRAY_COPY), 1);
    kt_test::Capture cap;
    setInt(w, "trig", 1);
    EXPECT_EQ(cap.count(), 0u) << kt_writers_test::reports(cap);
    EXPECT_EQ(intVal(w, "cur_cell_comp_num"), 2);
    EXPECT_EQ(kt_test::readFile(file),
              "2\nX,Y,Z,pressure\n0,0,0,3\n1,1,1,4\n");
    EXPECT_EQ(intVal(w, "end_trig"), 1);
}

TEST_F(CsvWriter, NothingAskedWritesNothing) {
    OMobj_id m = polylineMesh("m", {0, 0, 0, 1, 0, 0}, {0, 1});
    OMobj_id w = writer("KTwrite_csv_stream");
    ASSERT_TRUE(bind(w, "in", m));
    // The trigger was never set, so the direct call returns 1, the same as success, and makes no
    // file.
    EXPECT_EQ(write_csv_stream(w, 0, 0), 1);
    OMobj_id a = make("Keltrova.KTwrite_csv_arline a;", "a");
    setStr(a, "csv_fname", file);
    setInt(a, "node_ncomp", 1);
    setInt(a, "node_comp_size", 1);
    // This writer has no input bound at all; without a trigger that is not an error either.
    EXPECT_EQ(write_csv_arline(a, 0, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Inputs that would write another node's values, or none, are refused with one report naming
// the file, and the file that was there stays as it was.
TEST_F(CsvWriter, RefusedInputsLeaveTheOldFile) {
    kt_test::writeFile(file, "old\n");
    struct Case {
        const char* what;
        std::vector<int64_t> pairs;
        std::vector<float> speed;
    };
    // The mesh has nodes 0 and 1 only. The first range ends at node 5, the second runs from 1 down
    // to 0, and the third is a good range with one value for two nodes.
    const Case cases[] = {
        {"a polyline past the last node", {0, 5}, {1, 2}},
        {"a polyline running backwards", {1, 0}, {1, 2}},
        {"fewer values than nodes", {0, 1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMobj_id m = polylineMesh("m", {0, 0, 0, 1, 0, 0}, c.pairs);
        FLDset_node_data_ncomp(m, 1);
        FLDset_node_data_comp(m, 0, 1, "speed", "");
        FLDset_node_data(m, 0, const_cast<float*>(c.speed.data()), DTYPE_FLOAT,
                         static_cast<int64_t>(c.speed.size()), OM_SET_ARRAY_COPY);
        OMobj_id w = writer("KTwrite_csv_stream");
        ASSERT_TRUE(bind(w, "in", m));
        setInt(w, "comp_num", 1);
        // Made after the mesh and the writer are set up, so that only what the write reports is
        // counted.
        kt_test::Capture cap;
        OMset_name_int_val(w, OMstr_to_name("trig"), 1);
        // Called directly to check the return value: 0 for a refusal, against 1 when nothing is
        // asked.
        EXPECT_EQ(write_csv_stream(w, 0, 0), 0);
        ASSERT_GE(cap.count(), 1u);
        EXPECT_NE(cap.records()[0].text.find(file), std::string::npos) << cap.records()[0].text;
        EXPECT_EQ(kt_test::readFile(file), "old\n");
        EXPECT_EQ(intVal(w, "trig"), 1);
        // Both objects go at the end of each pass because the next one makes its own "m" and "w".
        OMuser_destroy_obj(w);
        OMuser_destroy_obj(m);
    }
}

TEST_F(CsvWriter, NoFileNameIsReportedWhenAWriteIsAsked) {
    // Made here and not with writer(), which would set csv_fname.
    OMobj_id w = make("Keltrova.KTwrite_csv_arline w;", "w");
    kt_test::Capture cap;
    setInt(w, "trig", 1);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.records()[0].routine, "write_csv");
    // Returns 0, unlike the untriggered calls in NothingAskedWritesNothing: a missing file name is
    // a failure once a write is asked.
    EXPECT_EQ(write_csv_arline(w, 0, 0), 0);
}

}  // namespace
