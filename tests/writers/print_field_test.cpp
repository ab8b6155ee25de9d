// The field report: which entries of a list it shows, the exact text of its sections, the
// words it prints for what a field leaves unset, its HTML form, and how an update ends.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/os/temp_folder.h"
#include "src/writers/print_field.h"
#include "tests/writers/writers_test_util.h"

using namespace kt_writers_test;

namespace {

// Drives the field report module and compares the file, messages and notes it produces with
// literal expectations. SetUp makes one module per test, showing at most 4 values of a list and
// writing into the test's own folder. A typical test builds a field, switches sections on with
// select(), runs the update with print(), then examines `text`, `messages` and the module's notes.
// Two roads differ: the sampling rule is called directly as a function, and the last test lets
// notifications alone run the module. Spaces, tabs and line ends are part of what is checked, so a
// change of report layout has to be made here too.
class PrintField : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        pf = make("Keltrova.DVprint_field pf { nvals = 4; };", "pf");
        ASSERT_FALSE(OMis_null_obj(pf));
        path = dir / "report.txt";
        setStr(pf, "filename", path);
    }
    // Sets all five switches on every call, so nothing carries over from an earlier selection;
    // leaving out `html` switches the HTML form off again. A test that never calls this runs with
    // the module's own defaults.
    void select(int grid, int cell, int nodes, int xform, int html = 0) {
        setInt(pf, "gridout", grid);
        setInt(pf, "cellout", cell);
        setInt(pf, "nodesout", nodes);
        setInt(pf, "xformout", xform);
        setInt(pf, "htmlout", html);
    }
    // Runs the update as a change of "trigger" would → its result; the report in `text`.
    int print(OMobj_id field) {
        bind(pf, "field_to_print", field);
        // An older report would bring up the overwrite question, and could be mistaken for the
        // output of this run if the update wrote nothing.
        std::filesystem::remove(path);
        kt_test::Capture cap;
        // The last argument is the sequence number the trigger is compared with: 0 makes it count
        // as changed, while a number past the current one makes the update do nothing, as
        // UpdateOutcomes shows.
        int r = DVprint_field_update(pf, OM_EVENT_VALUE, 0);
        messages = reports(cap);
        text = std::filesystem::exists(path) ? kt_test::readFile(path) : "<no file>";
        return r;
    }
    // The text between two markers (the first after `from`), markers excluded.
    std::string between(const std::string& from, const std::string& to) const {
        size_t a = text.find(from);
        // A missing start marker comes back as text naming it, so the failed comparison shows
        // which marker was absent.
        if (a == std::string::npos) return "<no " + from + ">";
        a += from.size();
        size_t b = text.find(to, a);
        // Without the end marker the rest of the report is returned, which shows in the comparison
        // as surplus text.
        return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
    }
    OMobj_id pf = OMnull_obj;
    // `text` and `messages` belong to the latest print(). Tests that call DVprint_field_update
    // directly must read the file and their own Capture instead, since these two stay as they
    // were.
    std::string path, text, messages;
};

TEST_F(PrintField, SamplingRule) {
    struct Case {
        // `m` is the length of the list and `nvals` the number of entries asked for. A `start` of
        // -1 spreads the entries over the whole list; from 0 up it asks for consecutive entries
        // beginning there.
        int64_t m, nvals, start, shown;
        std::vector<int64_t> indices;
    } cases[] = {
        {1000, 10, -1, 10, {0, 111, 222, 333, 444, 555, 666, 777, 888, 999}},
        {6, 4, -1, 4, {0, 2, 4, 5}},
        {11, 10, -1, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {5, 10, -1, 5, {0, 1, 2, 3, 4}},
        {1000, 10, 998, 2, {998, 999}},
        {1000, 10, 5000, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1000, 10, 3, 10, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // nvals below 2 counts as 2
        {5, 1, -1, 2, {0, 4}},
        {5, 0, 0, 2, {0, 1}},
        {0, 10, -1, 0, {}},
        {0, 10, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " " << c.nvals << " " << c.start);
        DVprint_sample s = DVprint_field_sample(c.m, c.nvals, c.start);
        EXPECT_EQ(s.shown, c.shown);
        // `shown` and `indices` are checked separately because the report prints the count in its
        // headings, as in "4 of 6", and the indices in front of the values.
        EXPECT_EQ(s.indices, c.indices);
    }
}

// Every section of a small uniform field, as the report writes it.
TEST_F(PrintField, WholeReportOfAUniformField) {
    // A grid of 3 by 2 nodes spanning (0, 0) to (2, 1), so the spacing is 1 and x runs fastest:
    // node 4 lies at (1, 1) and node 5 at (2, 1).
    OMobj_id f = uniformField("f", {3, 2}, 2, {0, 0, 2, 1});
    FLDset_node_data_ncomp(f, 1);
    FLDset_node_data_comp(f, 0, 1, "temp", "K");
    // Each value is its node index plus 1, so a value printed beside the wrong index stands out:
    // node 4 must show 5.
    std::vector<float> v = {1, 2, 3, 4, 5, 6};
    FLDset_node_data(f, 0, v.data(), DTYPE_FLOAT, 6, 0);
    // No select() here: the module's defaults alone must bring all four sections, in plain text.
    ASSERT_EQ(print(f), 1) << messages;
    const std::string banner =
        "                *********************************************\n"
        "                ******                                  *****\n"
        "                ****          Field Information           ***\n"
        "                ******                                  *****\n"
        "                *********************************************\n\n\n";
    // With 6 nodes and 4 values the sampling rule picks 0, 2, 4 and 5, for the coordinates and the
    // node data alike. Several vector lines end in a line break followed by a space, which
    // therefore stands before the tab of the next line; the literals keep it there.
    EXPECT_EQ(text,
              banner +
                  "\n\n+---------------+\n|  GRID Values  |\n+---------------+\n\n"
                  "grid type:  uniform\n\n"
                  "number of nodes (nnodes):\t\t\t6\n"
                  "physical dimensions (nspace):\t\t\t2\n\n"
                  "number of computational dimensions (ndim):\t2\n\n"
                  "computational dimensions (dims):\t\t3, 2\n\n"
                  "coordinates:\n\n"
                  "\tvector length (veclen):\t  2\n\n"
                  "\tcoordinate values (4 of 6):\n\n"
                  "\t\t0:\t{ 0.000000 0.000000 }\n"
                  "\t\t2:\t{ 2.000000 0.000000 }\n"
                  "\t\t4:\t{ 1.000000 1.000000 }\n"
                  "\t\t5:\t{ 2.000000 1.000000 }\n\n"
                  "\tminimum vector (min_vec): { 0.000000, 0.000000 }\n "
                  "\tmaximum vector (max_vec): { 2.000000, 1.000000 }\n\n"
                  "\tunits:\t\tUNDEFINED\n\n"
                  "number of points (npoints):\t  2\n\n"
                  "points:\n"
                  "\t\t 0:\t{ 0.000000, 0.000000 }\n "
                  "\t\t 1:\t{ 2.000000, 1.000000 }\n "
                  "\n\n"
                  "\n\n+-------------------------------------+\n"
                  "|  CELL Values (Cells and Cell_Data)  |\n"
                  "+-------------------------------------+\n\n"
                  "number of cell sets (ncell_sets):\t0\n\n"
                  "\n\n+--------------------+\n|  NODE_DATA Values  |\n+--------------------+\n\n"
                  "number of node data components (nnode_data):\t1\n\n"
                  "node_data (0):\n\n"
                  "\tvector length (veclen):\t1\n"
                  "\tid:\t\t\tUNDEFINED\n\n"
                  "\tnode data values (4 of 6):\n\n"
                  "\t\t0:\t{ 1.000000 }\n "
                  "\t\t2:\t{ 3.000000 }\n "
                  "\t\t4:\t{ 5.000000 }\n "
                  "\t\t5:\t{ 6.000000 }\n "
                  "\n"
                  "\tnull_flag:\t\t  0\n"
                  "\tnull value:\t\t  0.000000\n\n"
                  "\tdata type:\t\t  DTYPE_FLOAT\n\n"
                  "\tminimum (min):\t\t  1.000000\n"
                  "\tmaximum (max):\t\t  6.000000\n"
                  "\tminimum vector (min_vec): { \t1.000000 }\n"
                  "\tmaximum vector (max_vec): { \t6.000000 }\n\n"
                  "\tlabel:\t\t\t  \"temp\"\n"
                  "\tunits:\t\t\t  \"K\"\n\n"
                  "\n"
                  "\n\n+----------------+\n|  XFORM Values  |\n+----------------+\n\n"
                  "\tThe transformation matrix is undefined.\n\n"
                  "\txlate:\t{ 0.000000, 0.000000, 0.000000 }\n"
                  "\tcenter:\t{ 0.000000, 0.000000, 0.000000 }\n"
                  "\n\n"
                  "\n************     End Field Information    ************");
    EXPECT_EQ(strVal(pf, "message"), "Printing completed");
    // The notes hold one line for each selected category, in the order of the sections.
    EXPECT_EQ(strVal(pf, "notes"),
              "Uniform Grid with nnodes = 6\nCell info data with ncell_number= 0\n"
              "Node data with component_number= 1\nXform values included\n");
}

// A cell set with its connectivity, properties and a vector of cell data in another type; an
// unstructured grid prints no dims and no cell_ndim.
TEST_F(PrintField, CellSetsAndTheirData) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    FLDset_nnodes(f, 4);
    FLDset_nspace(f, 2);
    // The four corners of a unit square, two numbers per node, hence the 8 passed to FLDset_coord
    // for 4 nodes.
    std::vector<float> xy = {0, 0, 1, 0, 1, 1, 0, 1};
    FLDset_coord(f, xy.data(), 8, 0);
    // The count starts at 0 so that the set added next is number 0 and the only one, which is what
    // the report's count of 1 relies on.
    FLDset_ncell_sets(f, 0);
    FLDadd_cell_set(f, "Tri");
    OMobj_id cs = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 0, &cs), 1);
    FLDset_ncells(cs, 2);
    // Two triangles that share the diagonal from node 0 to node 2; three nodes for each of the two
    // cells give the 6 entries.
    std::vector<int64_t> conn = {0, 1, 2, 0, 2, 3};
    FLDset_node_connect(cs, conn.data(), 6, 0);
    FLDset_cell_set_user_name(cs, "skin");
    FLDset_cell_nprops(cs, 2);
    float* props = nullptr;
    int64_t np = 0;
    // The properties are filled in through a writable array. Both values have to be stored before
    // ARRfree gives the array up, and the report below shows that they reached the cell set.
    ASSERT_EQ(FLDget_cell_props(cs, &props, &np, OM_GET_ARRAY_WR), 1);
    props[0] = 7.5f;
    props[1] = 2;
    ARRfree(props);
    FLDset_cell_data_ncomp(cs, 1);
    FLDset_cell_data_comp(cs, 0, 2, "v", "m");
    // Two cells with vectors of length 2: cell 0 holds (1, -2) and cell 1 holds (3, 4).
    std::vector<int16_t> cd = {1, -2, 3, 4};
    FLDset_cell_data(cs, 0, cd.data(), DTYPE_SHORT, 4, 0);
    select(1, 1, 0, 0);
    ASSERT_EQ(print(f), 1) << messages;

    EXPECT_NE(text.find("grid type:  unstructured\n\n"), std::string::npos);
    EXPECT_EQ(text.find("computational dimensions"), std::string::npos);
    // Only 2 cells exist, so asking for 4 values shows "2 of 2".
    EXPECT_EQ(between("number of cell sets (ncell_sets):", "\tcell_data (0)"),
              "\t1\n\n"
              "cell set 0:\n\n"
              "\tnumber of cells (ncells):\t2\n"
              "\tcell set name (name):\t\t\"skin\"\n\n"
              "\tcell type name (cell_name):\t\"Tri\"\n\n"
              "\tnode connectivity list (node_connect_list) (2 of 2):\n"
              "\n\t\t0:\t{ 0 1 2 }"
              "\n\t\t1:\t{ 0 2 3 }\n\n"
              "\tnumber of nodes per cell (cell_nnodes):\t\t3\n"
              "\tnumber of corner nodes (cell_corner_nnodes):\t3\n"
              "\tcell_order:\t\t\t\t\t1\n"
              "\tpoly_flag:\t\t\t\t\t0\n\n"
              "\tnumber of properties (nprops):\t\t\t2\n"
              "\tproperties (props):\t\t\t\t7.500000, 2.000000\n\n\n"
              "\t**  CELL_DATA Values for cell set 0  **\n\n"
              "\tnumber of data components (ncell_data):\t1\n\n");
    // Minimum and maximum are vector lengths, printed in the data's own whole-number type: (1, -2)
    // has length 2.236, shown as 2, and (3, 4) has length 5. The minimum and maximum vectors are
    // taken component by component instead.
    EXPECT_EQ(between("\tcell_data (0):\n\n", "\n\n\n"),
              "\t\tvector length (veclen):\t2\n"
              "\t\tid:\t\t\tUNDEFINED\n\n"
              "\t\tcell data values (2 of 2):\n\n"
              "\t\t\t0:\t{ 1, -2 }\n "
              "\t\t\t1:\t{ 3, 4 }\n "
              "\n"
              "\t\tnull_flag:\t\t  0\n"
              "\t\tnull value:\t\t  0\n\n"
              "\t\tdata type:\t\t  DTYPE_SHORT\n\n"
              "\t\tminimum (min):\t\t  2\n"
              "\t\tmaximum (max):\t\t  5\n"
              "\t\tminimum vector (min_vec): { 1, -2 }\n"
              "\t\tmaximum vector (max_vec): { 3, 4 }\n\n"
              "\t\tlabel:\t\t\t  \"v\"\n"
              "\t\tunits:\t\t\t  \"m\"");
    // Node data and transformation were not selected, so the notes have no line for them.
    EXPECT_EQ(strVal(pf, "notes"),
              "Unstructured Grid with nnodes = 4\nCell info data with ncell_number= 1\n");
}

// A mesh, which has no node data at all, is reported whole: no components, and the sections
// after them.
TEST_F(PrintField, AMeshWithoutNodeData) {
    OMobj_id m = FLDcreate(OMinst_obj, "Mesh", "m");
    FLDset_nnodes(m, 3);
    FLDset_nspace(m, 2);
    std::vector<float> xy = {0, 0, 1, 0, 0, 1};
    FLDset_coord(m, xy.data(), 6, 0);
    FLDset_ncell_sets(m, 0);
    select(1, 1, 1, 1);
    ASSERT_EQ(print(m), 1) << messages;
    // A return of 1 is not enough: the absent node data must not raise a message either.
    EXPECT_EQ(messages, "");
    EXPECT_NE(text.find("number of node data components (nnode_data):\t0\n\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("XFORM Values"), std::string::npos);
    EXPECT_EQ(strVal(pf, "notes"),
              "Unstructured Grid with nnodes = 3\nCell info data with ncell_number= 0\n"
              "Node data with component_number= 0\nXform values included\n");
}

// A field its reader left without coordinates (after saying why) has no extent either: the report
// says so instead of adding an error of its own.
TEST_F(PrintField, AFieldWithoutCoordinatesHasNoExtent) {
    OMobj_id m = FLDcreate(OMinst_obj, "Mesh", "m");
    // Only the space is set, with neither node count nor coordinates, so there is nothing to
    // compute an extent from.
    FLDset_nspace(m, 3);
    select(1, 0, 0, 0);
    ASSERT_EQ(print(m), 1) << messages;
    EXPECT_EQ(messages, "");
    EXPECT_NE(text.find("\tminimum vector (min_vec):\tUNDEFINED\n"
                        "\tmaximum vector (max_vec):\tUNDEFINED\n"),
              std::string::npos)
        << text;
}

// A transformation, and the words the report prints for what the field leaves unset. Values
// left unset end the node data, and the sections after it are skipped.
TEST_F(PrintField, TransformAndUndefinedValues) {
    OMobj_id f = uniformField("f", {2}, 1, {0, 1});
    // The translation sits in the last row of the matrix. The report prints it there and again as
    // xlate, (5, 6, 7), while center stays zero because only the matrix is set.
    const float mat[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    FLDset_xform(f, mat);
    select(0, 0, 0, 1);
    ASSERT_EQ(print(f), 1) << messages;
    // The start marker is the lower rule of the XFORM heading; the upper rule is followed by a
    // single line break and does not match.
    EXPECT_EQ(between("+----------------+\n\n", "\n************"),
              "transformation matrix (mat):\n"
              "\t{ 2.000000, 0.000000, 0.000000, 0.000000 }\n"
              "\t{ 0.000000, 1.000000, 0.000000, 0.000000 }\n"
              "\t{ 0.000000, 0.000000, 1.000000, 0.000000 }\n"
              "\t{ 5.000000, 6.000000, 7.000000, 1.000000 }\n\n"
              "\txlate:\t{ 5.000000, 6.000000, 7.000000 }\n"
              "\tcenter:\t{ 0.000000, 0.000000, 0.000000 }\n\n\n");

    // Announces one component but gives it no values. The report can still print its vector
    // length, then has to stop at the value array.
    FLDset_node_data_ncomp(f, 1);
    select(0, 0, 1, 1);
    ASSERT_EQ(print(f), 1) << messages;
    EXPECT_EQ(between("node_data (0):\n\n", "\n************"),
              "\tvector length (veclen):\t1\n"
              "\tid:\t\t\tUNDEFINED\n\n"
              "\tvalues array is\t\tUNDEFINED\n\n\n");
    EXPECT_EQ(text.find("XFORM Values"), std::string::npos) << "skipped after a failed section";
    // The notes follow the selection, so the transformation is named here although its section is
    // not in the text.
    EXPECT_EQ(strVal(pf, "notes"), "Node data with component_number= 1\nXform values included\n");
}

TEST_F(PrintField, HtmlPage) {
    OMobj_id f = uniformField("f", {2}, 1, {0, 1});
    select(1, 0, 0, 1, 1);
    ASSERT_EQ(print(f), 1) << messages;
    // The banner opens with a run of spaces, so cutting at the first six leaves just the HTML
    // head.
    EXPECT_EQ(text.substr(0, text.find("      ")),
              "<A NAME=\"TOP\"></A>\n"
              "<html><title>ZIV/Zedezud Grid Data</title><body>\n"
              "<pre>\n");
    // The index links only the selected sections: grid and transformation, with no entry for cells
    // or node data. The last line is already the anchor of the first section.
    EXPECT_EQ(between("*****\n\n\n", "\n\n+"),
              "<A HREF=\"#Grid_Values\">Grid Values</A>\n"
              "<A HREF=\"#XFORM_Values\">Transformation Values</A>\n"
              "<A NAME=\"Grid_Values\"></A>\n");
    EXPECT_NE(
        text.find("|  GRID Values  |\n+---------------+\n\n<A HREF=\"#TOP\">Go to Top</A><br>\n"
                  "grid type:"),
        std::string::npos);
    EXPECT_NE(text.find("<A NAME=\"XFORM_Values\"></A>\n\n\n+"), std::string::npos);
    // The closing text is exactly 22 characters long, line breaks included, so nothing may follow
    // it.
    EXPECT_EQ(text.substr(text.size() - 22), "\n</pre></body></html>\n");
}

// How an update ends: nothing to do, refusals, an existing file, the default output.
TEST_F(PrintField, UpdateOutcomes) {
    OMobj_id f = uniformField("f", {2}, 1, {0, 1});
    select(0, 0, 0, 0);
    // Refused before the output file is opened, so none is created.
    EXPECT_EQ(print(f), 0);
    EXPECT_EQ(messages, "print_field: No data selected: please select a category\n");
    EXPECT_EQ(text, "<no file>");

    select(1, 0, 0, 0);
    // Called directly because print() passes 0. A sequence number past the current one means that
    // nothing changed, which counts as success, unlike the refusal above.
    EXPECT_EQ(DVprint_field_update(pf, OM_EVENT_VALUE, OMget_cur_seq(pf) + 1), 1);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the trigger did not change";

    // The existing file is overwritten only when the user agrees. Without a window the user
    // did not answer, and learns that the file was kept.
    kt_test::writeFile(path, "keep");
    ERRset_yesno_test_answer(0);
    // An empty DISPLAY stands for having no window, ":99" for having one. The answer is no both
    // times and the file is kept both times; what differs is whether the user is told.
    for (const char* display : {"", ":99"}) {
        SCOPED_TRACE(display);
        kt_test::EnvGuard env("DISPLAY", display);
        kt_test::Capture cap;
        EXPECT_EQ(DVprint_field_update(pf, OM_EVENT_VALUE, 0), 0);
        EXPECT_EQ(kt_test::readFile(path), "keep");
        const std::string kept =
            "print_field: the report was not written: \"" + path + "\" exists and was kept\n";
        // `!*display` is true only for the empty string, so the notice is required without a
        // window and must be absent with one.
        EXPECT_EQ(reports(cap).find(kept) != std::string::npos, !*display) << reports(cap);
        // The question names the file it would replace.
        EXPECT_NE(cap.text().find("Output file \"" + path + "\" exists, OK to overwrite?"),
                  std::string::npos)
            << cap.text();
    }
    ERRset_yesno_test_answer(1);
    EXPECT_EQ(DVprint_field_update(pf, OM_EVENT_VALUE, 0), 1);
    EXPECT_NE(kt_test::readFile(path).find("GRID Values"), std::string::npos);
    ERRset_yesno_test_answer(-1);

    // A stop at the grid section: the part written so far stays, and the update is done.
    // The stop is spent with it: the next report runs to its end.
    OMstatus_test_stop_at(2);
    // Stopping still returns 1, whereas the failed write further down returns 0. print() removes
    // the old file first, so what is read here was written before the stop.
    EXPECT_EQ(print(f), 1);
    EXPECT_NE(text.find("Field Information"), std::string::npos);
    EXPECT_EQ(text.find("GRID Values"), std::string::npos);
    EXPECT_EQ(print(f), 1);
    EXPECT_NE(text.find("End Field Information"), std::string::npos);

    // A disc that is full: the report did not reach the file.
    ERRset_yesno_test_answer(1);
    // Declared outside the block so that the messages can still be read once the size limit is
    // gone. The report of the last print() still exists, which is why the overwrite question needs
    // a yes beforehand.
    kt_test::Capture full;
    {
        kt_test::FileSizeLimit limit(0);
        EXPECT_TRUE(limit.ok());
        EXPECT_EQ(DVprint_field_update(pf, OM_EVENT_VALUE, 0), 0);
    }
    EXPECT_NE(reports(full).find("print_field: could not write the output file \"" + path +
                                 "\": File too large\n"),
              std::string::npos)
        << reports(full);
    ERRset_yesno_test_answer(-1);

    // No field to print.
    OMobj_id bare = make(
        "group bare { prim trigger; string filename; int gridout = 1; "
        "int cellout = 0; int nodesout = 0; int xformout = 0; int htmlout = 0; "
        "int allout = 0; long nvals = 2; long start_index = 0; string message; "
        "string notes; };",
        "bare");
    setStr(bare, "filename", dir / "bare.txt");
    kt_test::Capture cap2;
    EXPECT_EQ(DVprint_field_update(bare, OM_EVENT_VALUE, 0), 0);
    EXPECT_EQ(reports(cap2), "print_field: can't get object id of field to print\n");

    // Without a file name the report goes to the user's own temporary folder.
    const std::string fallback = kt::os::userTempRoot() + "/fld.out";
    // A leftover from another run would bring up the overwrite question or pass for this run's
    // output.
    std::filesystem::remove(fallback);
    OMset_obj_val(sub(pf, "filename"), OMnull_obj, 0);
    EXPECT_EQ(print(f), 1);
    // print() looks only at `path`, which is not used here, so the fallback file is read directly
    // and then removed, as it lies outside the test's folder.
    EXPECT_NE(messages.find("will use " + fallback), std::string::npos) << messages;
    EXPECT_NE(kt_test::readFile(fallback).find("GRID Values"), std::string::npos);
    std::filesystem::remove(fallback);
}

// The lead's road: a field read by a reader module, reported through V values alone.
TEST_F(PrintField, ReportOfAReadImageThroughV) {
    std::string img = dir / "pic.x";
    // Two four-byte integers, low byte first, give width 2 and height 1; then come two pixels of
    // four bytes each, (9, 1, 2, 3) and (9, 4, 5, 6). The checks below look for these as dims "2,
    // 1" and as the vector of node 0.
    kt_test::writeFile(img, bytesOf({2, 0, 0, 0, 1, 0, 0, 0, 9, 1, 2, 3, 9, 4, 5, 6}));
    std::string out = dir / "pic.txt";
    // The report takes its field by reference from the reader's output, and setting `trigger` in
    // the same text is what asks for a report; no C++ call to the update is made.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             ("Keltrova.KTimageReader rd { module = \"builtin\"; "
                              "data_type = \"image\"; filename = \"" +
                              img +
                              "\"; };"
                              "Keltrova.DVprint_field rep { &field_to_print => <-.rd.out; "
                              "filename = \"" +
                              out + "\"; trigger = 1; };")
                                 .c_str(),
                             0),
              1);
    // Runs the notifications still waiting, so that the reader and the report have finished before
    // their results are read.
    OMrun_pending_notifies();
    OMobj_id rep = sub(OMinst_obj, "rep");
    EXPECT_EQ(strVal(rep, "message"), "Printing completed");
    std::string report = kt_test::readFile(out);
    EXPECT_NE(report.find("computational dimensions (dims):\t\t2, 1\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\t\t0:\t{ 9, 1, 2, 3 }\n"), std::string::npos) << report;
}

}  // namespace
