// Null-cell removal on connectivity lists, on the rows of structured meshes (pairs and bridges)
// and on their lines (spans), by node and by cell values of every data type; lists and
// compacted values are released on every path (the live platform arrays are counted, the
// sanitizer sees the heap).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/util_type.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/support/test_support.h"

namespace {

// Values of one kind (node or cell) for a mesh record; no values when empty.
struct NcData {
    int type = DTYPE_FLOAT;
    // The record borrows these after conversion to `type`. When they are empty the data slot stays
    // as GDgeom_init left it, but the type, flag and null value are still set, so a flag without
    // values can be tested.
    std::vector<double> values;
    // With false, a value equal to `null` is an ordinary value and its cell is kept.
    bool flag = false;
    double null = 0;
};

// Each test compares the count of live platform arrays before and after its body. A list or
// compacted array that a case fails to give back therefore shows up in TearDown, even if its own
// checks pass.
class CvSvcNullCells : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken before the body allocates anything, so the count in TearDown has to come back to
        // exactly this number.
        live_ = ARRtest_live_blocks();
        ERRcapture_start();
    }
    void TearDown() override {
        // Closes the capture that is still open, either the one from SetUp or the one reports()
        // restarted.
        ERRcapture_stop();
        EXPECT_EQ(ARRtest_live_blocks(), live_);
    }
    // A mesh record of nverts nodes over the values (kept by the fixture).
    GDgeom record(const NcData& node, const NcData& cell, int64_t nverts = 0) {
        // The returned record points into node_bytes_ and cell_bytes_, so it is usable until the
        // next call, which refills those buffers. Use one record at a time, and finish with it
        // before building another.
        GDgeom g;
        GDgeom_init(&g, nullptr);
        g.nverts = nverts;
        fill(node, &node_bytes_, &g.data, &g.data_type, &g.data_size, &g.null_flag, g.null_value);
        fill(cell, &cell_bytes_, &g.cell_data, &g.cell_data_type, &g.cell_data_size,
             &g.cell_null_flag, g.cell_null_value);
        return g;
    }
    // The list has to come from ARRalloc because GDremove_null_cells and GDremove_null_cells_done
    // take charge of it. The tests don't release it themselves, and the live count in TearDown
    // tells whether it was given back.
    static int64_t* platform_list(const std::vector<int64_t>& v) {
        auto* p = static_cast<int64_t*>(
            ARRalloc(nullptr, DTYPE_LONG, static_cast<int64_t>(v.size()), nullptr));
        std::memcpy(p, v.data(), v.size() * sizeof(int64_t));
        return p;
    }
    // Reads the first n compacted cell values back as doubles, stepping by the size of the
    // record's cell type. A record without compacted values gives an empty vector, so for n above
    // zero an empty result means that none were made.
    static std::vector<double> nonull(const GDgeom& g, int64_t n) {
        std::vector<double> out;
        if (!g.cell_data_nonull) return out;
        const int size = GDtype_size(g.cell_data_type);
        for (int64_t i = 0; i < n; ++i)
            out.push_back(
                UTILtype_to_double(as_type(g.cell_data_type),
                                   static_cast<const char*>(g.cell_data_nonull) + i * size));
        return out;
    }
    // Stopping the capture hands over the text gathered so far, and starting it again lets the
    // next case of a table see its own reports alone. The restart also leaves TearDown a capture
    // to stop.
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
    // Codes beyond the types hold bytes.
    static int as_type(int code) {
        return code >= DTYPE_CHAR && code <= DTYPE_LONG ? code : DTYPE_BYTE;
    }

  private:
    // Converts the doubles of d to the type under test, packed at that type's size, and points the
    // record's slot at them. GD_OWNER_NONE marks the bytes as borrowed, since they belong to the
    // fixture's vectors.
    static void fill(const NcData& d, std::vector<unsigned char>* bytes, GDgeom_array* slot,
                     int32_t* type, int32_t* size, int32_t* flag, unsigned char* null) {
        *type = d.type;
        *size = GDtype_size(d.type);
        *flag = d.flag ? 1 : 0;
        // Written before the early return, so that a record with a flag and no values still
        // carries its null value.
        UTILdouble_to_type(null, d.null, as_type(d.type));
        if (d.values.empty()) return;
        bytes->assign(d.values.size() * static_cast<size_t>(*size), 0);
        for (size_t i = 0; i < d.values.size(); ++i)
            UTILdouble_to_type(bytes->data() + i * static_cast<size_t>(*size), d.values[i],
                               as_type(d.type));
        *slot = GDgeom_array{bytes->data(), nullptr, GD_OWNER_NONE};
    }
    std::vector<unsigned char> node_bytes_;
    std::vector<unsigned char> cell_bytes_;
    // Live platform arrays at the start of the test.
    int64_t live_ = 0;
};

// ---- cells of a connectivity list ----

TEST_F(CvSvcNullCells, CellsTouchingNullsAreRemoved) {
    const std::vector<double> twelve(12, 1.0);
    std::vector<double> twelve_7 = twelve;
    // Node 7 lies strictly inside the run 4..9 of the polyline case, so testing the two ends of a
    // run would miss it.
    twelve_7[7] = -9;
    struct Case {
        const char* what;
        int nodes;
        // When set, each cell is a pair of first and last node, both included: {4, 9} stands for
        // nodes 4 to 9. Otherwise a cell is `nodes` entries of the list.
        int poly;
        std::vector<int64_t> conn;
        NcData node;
        NcData cell;
        int64_t nverts;
        // Zero stands both for a list whose cells are all null and for one with a node out of
        // range; the expected reports tell the two apart.
        int64_t kept;
        // Kept cells move to the front in their old order. With node 3 null, the triangles (1,2,3)
        // and (2,3,4) go, leaving 0,1,2 and 0,2,4.
        std::vector<int64_t> left;   // the list afterwards (kept cells)
        // Filled when the cell values decided what was removed. When node values decide, it stays
        // empty even if the record has flagged cell values, which is how the case where node nulls
        // win is told from a test by cell.
        std::vector<double> values;  // compacted cell values
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"triangles with a null node",
         3,
         0,
         {0, 1, 2, 1, 2, 3, 2, 3, 4, 0, 2, 4},
         {DTYPE_FLOAT, {1, 2, 3, -9, 5}, true, -9},
         {},
         5,
         2,
         {0, 1, 2, 0, 2, 4},
         {},
         {}},
        {"a polyline run with a null inside",
         2,
         1,
         {0, 3, 4, 9, 10, 11},
         {DTYPE_FLOAT, twelve_7, true, -9},
         {},
         12,
         2,
         {0, 3, 10, 11},
         {},
         {}},
        {"quads with a null cell value",
         4,
         0,
         {0, 1, 2, 3, 1, 4, 5, 2, 4, 6, 7, 5},
         {},
         {DTYPE_FLOAT, {1, -1, 3}, true, -1},
         8,
         2,
         {0, 1, 2, 3, 4, 6, 7, 5},
         {1, 3},
         {}},
        {"float nodes without a flag, byte cells with one",
         2,
         0,
         {0, 1, 1, 2, 2, 3},
         {DTYPE_FLOAT, {7, 7, 7, 7}, false, 7},
         {DTYPE_BYTE, {7, 200, 7}, true, 7},
         4,
         1,
         {1, 2},
         {200},
         {}},
        {"strip runs by cell value",
         2,
         1,
         {0, 2, 3, 5},
         {},
         {DTYPE_INT, {-4, 8}, true, -4},
         6,
         1,
         {3, 5},
         {8},
         {}},
        {"node nulls win over cell nulls",
         2,
         0,
         {0, 1, 1, 2},
         {DTYPE_SHORT, {1, 2, 0}, true, 0},
         {DTYPE_FLOAT, {-1, 5}, true, 5},
         3,
         1,
         {0, 1},
         {},
         {}},
        {"a null flag without node values, cell values without one",
         1,
         0,
         {0, 1, 2},
         {DTYPE_FLOAT, {}, true, 0},
         {DTYPE_FLOAT, {0, 0, 0}, false, 0},
         3,
         3,
         {0, 1, 2},
         {},
         {}},
        {"every cell null",
         3,
         0,
         {0, 1, 2, 0, 2, 3},
         {DTYPE_DOUBLE, {-1, -1, -1, -1}, true, -1},
         {},
         4,
         0,
         {},
         {},
         {}},
        {"every cell value null",
         1,
         0,
         {0, 1},
         {},
         {DTYPE_FLOAT, {2, 2}, true, 2},
         2,
         0,
         {},
         {},
         {}},
        {"a node beyond the values",
         3,
         0,
         {0, 1, 2, 1, 2, 5},
         {DTYPE_FLOAT, {1, 2, 3, 4, 5}, true, -1},
         {},
         5,
         0,
         {},
         {},
         {"GDremove_null_cells: connectivity values out of range"}},
        {"a negative node",
         2,
         0,
         {0, 1, -1, 2},
         {DTYPE_FLOAT, {1, 2, 3}, true, -1},
         {},
         3,
         0,
         {},
         {},
         {"GDremove_null_cells: connectivity values out of range"}},
        {"a run beyond the values",
         2,
         1,
         {0, 3, 4, 12},
         {DTYPE_FLOAT, twelve, true, -9},
         {},
         12,
         0,
         {},
         {},
         {"GDremove_null_cells: connectivity values out of range"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDgeom g = record(c.node, c.cell, c.nverts);
        int64_t* conn = platform_list(c.conn);
        // A run takes two entries whatever its length, so six entries make three polylines but two
        // triangles.
        const int64_t ncells = static_cast<int64_t>(c.conn.size()) / (c.poly ? 2 : c.nodes);
        EXPECT_EQ(GDremove_null_cells(ncells, &conn, c.nodes, &g, c.poly), c.kept);
        if (c.kept == 0) {
            // Nothing left: nothing to release afterwards either.
            EXPECT_EQ(conn, nullptr);
            // With no cell left, the function itself must have released the list and dropped any
            // compacted values. The caller is left with null pointers, and the live count would
            // expose a list that was merely forgotten.
            EXPECT_EQ(g.cell_data_nonull, nullptr);
            EXPECT_EQ(g.cell_data_nonull_owned, 0);
        } else {
            ASSERT_NE(conn, nullptr);
            // The first entries are compared and not the length of the array, as the count
            // returned is what tells the caller how much of the list is valid.
            EXPECT_EQ(std::vector<int64_t>(conn, conn + c.left.size()), c.left);
            EXPECT_EQ(g.cell_data_nonull_owned, c.values.empty() ? 0 : 1);
            EXPECT_EQ(nonull(g, c.kept), c.values);
        }
        EXPECT_EQ(reports(), c.reports);
        // Called for every outcome, including a null list, so callers can clean up the same way
        // after success and failure.
        GDremove_null_cells_done(&g, conn);
        EXPECT_EQ(g.cell_data_nonull, nullptr);
    }
}

// Both a flag and values are needed before anything is tested. The first case has values equal to
// the null but no flag, the second has flags but no values; in both the same pointer comes back
// with its contents unchanged.
TEST_F(CvSvcNullCells, WithoutNullsToTestTheListIsTheCallers) {
    const std::vector<int64_t> tris = {0, 1, 2, 1, 2, 3};
    struct Case {
        const char* what;
        NcData node;
        NcData cell;
    };
    const Case cases[] = {
        {"values without a flag",
         {DTYPE_FLOAT, {1, 2, 3, 4}, false, 1},
         {DTYPE_FLOAT, {1, 2}, false, 1}},
        {"flags without any values", {DTYPE_FLOAT, {}, true, 1}, {DTYPE_FLOAT, {}, true, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDgeom g = record(c.node, c.cell, 4);
        int64_t* conn = platform_list(tris);
        int64_t* const before = conn;
        EXPECT_EQ(GDremove_null_cells(2, &conn, 3, &g, 0), 2);
        EXPECT_EQ(conn, before);
        EXPECT_EQ(std::vector<int64_t>(conn, conn + 6), tris);
        // The untouched list is still released through this call, just like a compacted one.
        GDremove_null_cells_done(&g, conn);
    }
}

// The wide nulls are a multiple of a power of two plus 5, and the second value is 5: 261 is 256 +
// 5, 65541 is 65536 + 5 and 4294967301 is 2^32 + 5. A comparison that is too narrow would drop
// element 1, which has to survive.
TEST_F(CvSvcNullCells, EveryTypeComparesInItsOwnWidth) {
    // Values that differ from the null only beyond a byte would be taken for it by a byte
    // comparison; the types too narrow for them use small values.
    struct Type {
        int code;
        std::vector<double> values;
        double null;
    };
    const Type types[] = {
        {DTYPE_CHAR, {-5, 9, -5, 2}, -5},
        {DTYPE_BYTE, {5, 250, 5, 2}, 5},
        {DTYPE_SHORT, {261, 5, 261, 2}, 261},
        {DTYPE_INT, {65541, 5, 65541, 2}, 65541},
        {DTYPE_FLOAT, {0.5, 5.5, 0.5, 2}, 0.5},
        {DTYPE_DOUBLE, {1e-300, 5, 1e-300, 2}, 1e-300},
        {DTYPE_LONG, {4294967301.0, 5, 4294967301.0, 2}, 4294967301.0},
        {9, {5, 9, 5, 2}, 5},
    };
    for (const Type& t : types) {
        SCOPED_TRACE(t.code);
        for (bool by_node : {true, false}) {
            const NcData d{t.code, t.values, true, t.null};
            // With one node per cell, node i and cell i coincide, so the same values must keep
            // cells 1 and 3 whether they are read by node or by cell.
            GDgeom g = by_node ? record(d, {}, 4) : record({}, d, 4);
            int64_t* conn = platform_list({0, 1, 2, 3});
            EXPECT_EQ(GDremove_null_cells(4, &conn, 1, &g, 0), 2);
            EXPECT_EQ(std::vector<int64_t>(conn, conn + 2), (std::vector<int64_t>{1, 3}));
            // Testing by node makes no compacted cell values, so they are checked for the other
            // pass alone. The equality is exact because each kept value fits its type without
            // rounding.
            if (!by_node) {
                EXPECT_EQ(nonull(g, 2), (std::vector<double>{t.values[1], t.values[3]}));
            }
            GDremove_null_cells_done(&g, conn);
        }
    }
}

// ---- rows of structured meshes ----

// The pairs of a row of n columns over a two-row buffer: (i, i + n).
std::vector<int64_t> nc_row(int64_t n) {
    // For n = 3 the list is 0,3, 1,4, 2,5.
    std::vector<int64_t> v;
    for (int64_t i = 0; i < n; ++i) {
        v.push_back(i);
        v.push_back(i + n);
    }
    return v;
}

// Neighbouring pairs bound one cell, so n pairs make n - 1 cells. Where cells drop out, a bridge
// pair joins the last node of one run to the first node of the next: after (1,7) and before (2,8)
// comes (7,2). Its two cells repeat a node and carry the null value, which is why one gap adds two
// nulls to the values however many cells it spans.
TEST_F(CvSvcNullCells, RowsKeepOneStripThroughBridges) {
    constexpr double kN = -1;  // the null value of every case
    struct Case {
        const char* what;
        int64_t npairs;
        NcData node;
        NcData cell;
        // Added to the node numbers when the values are looked up, but not to the pairs returned.
        // With offset 6, node 2 reads value 8, and the strip still counts from 0.
        int64_t node_offset;
        // Index of the row's first cell value: offset 3 with four pairs reads values 3, 4 and 5.
        int64_t cell_offset;
        int64_t nverts;
        // Pairs in the resulting strip, bridges included. A valid pair with no valid neighbour
        // bounds no cell and is left out.
        int64_t count;
        std::vector<int64_t> pairs;
        std::vector<double> values;
        std::vector<std::string> reports;
    };
    std::vector<double> ones12(12, 1.0);
    // Takes the vector by value, so ones12 keeps its ones for the other cases.
    auto with_nulls = [](std::vector<double> v, std::initializer_list<int> at) {
        for (int i : at) v[static_cast<size_t>(i)] = kN;
        return v;
    };
    const Case cases[] = {
        {"cells a, null, b, null, c",
         6,
         {},
         {DTYPE_FLOAT, {1, kN, 2, kN, 3}, true, kN},
         0,
         0,
         12,
         8,
         {0, 6, 1, 7, 7, 2, 2, 8, 3, 9, 9, 4, 4, 10, 5, 11},
         {1, kN, kN, 2, kN, kN, 3},
         {}},
        {"cells of a later row",
         4,
         {},
         {DTYPE_FLOAT, {9, 9, 9, 1, kN, 2}, true, kN},
         0,
         3,
         8,
         5,
         {0, 4, 1, 5, 5, 2, 2, 6, 3, 7},
         {1, kN, kN, 2},
         {}},
        {"two null cells between runs",
         5,
         {},
         {DTYPE_FLOAT, {1, kN, kN, 2}, true, kN},
         0,
         0,
         10,
         5,
         {0, 5, 1, 6, 6, 3, 3, 8, 4, 9},
         {1, kN, kN, 2},
         {}},
        {"a leading null cell",
         3,
         {},
         {DTYPE_FLOAT, {kN, 1}, true, kN},
         0,
         0,
         6,
         2,
         {1, 4, 2, 5},
         {1},
         {}},
        {"trailing null cells lead nowhere",
         4,
         {},
         {DTYPE_FLOAT, {1, kN, kN}, true, kN},
         0,
         0,
         8,
         2,
         {0, 4, 1, 5},
         {1},
         {}},
        {"every cell null", 4, {}, {DTYPE_BYTE, {7, 7, 7}, true, 7}, 0, 0, 8, 0, {}, {}, {}},
        {"a null node in the middle pair",
         6,
         {DTYPE_FLOAT, with_nulls(ones12, {2}), true, kN},
         {},
         0,
         0,
         12,
         6,
         {0, 6, 1, 7, 7, 3, 3, 9, 4, 10, 5, 11},
         {},
         {}},
        {"the same a row further on",
         6,
         {DTYPE_FLOAT, with_nulls(std::vector<double>(18, 1.0), {8}), true, kN},
         {},
         6,
         0,
         18,
         6,
         {0, 6, 1, 7, 7, 3, 3, 9, 4, 10, 5, 11},
         {},
         {}},
        {"a null among the last two pairs, then a lone pair",
         5,
         {DTYPE_FLOAT, with_nulls(std::vector<double>(10, 1.0), {3}), true, kN},
         {},
         0,
         0,
         10,
         3,
         {0, 5, 1, 6, 2, 7},
         {},
         {}},
        {"a bridge that nothing follows is closed on itself",
         6,
         {DTYPE_FLOAT, with_nulls(ones12, {3, 4, 5}), true, kN},
         {},
         0,
         0,
         12,
         4,
         {0, 6, 1, 7, 2, 8, 8, 8},
         {},
         {}},
        {"no two valid pairs side by side",
         4,
         {DTYPE_FLOAT, with_nulls(std::vector<double>(8, 1.0), {1, 3}), true, kN},
         {},
         0,
         0,
         8,
         0,
         {},
         {},
         {}},
        {"a node beyond the values",
         4,
         {DTYPE_FLOAT, std::vector<double>(7, 1.0), true, kN},
         {},
         0,
         0,
         7,
         0,
         {},
         {},
         {"GDremove_null_row_cells: connectivity values out of range"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDgeom g = record(c.node, c.cell, c.nverts);
        const std::vector<int64_t> row = nc_row(c.npairs);
        // The row stays the property of the test's vector. The function swaps the pointer for a
        // strip of its own or for null, and does not take over the row.
        int64_t* pairs = const_cast<int64_t*>(row.data());
        EXPECT_EQ(GDremove_null_row_cells(c.npairs, c.node_offset, c.cell_offset, &g, &pairs),
                  c.count);
        EXPECT_EQ(reports(), c.reports);
        if (c.count == 0) {
            // Null replaces the caller's pointer both when no cell is left and when a node is out
            // of range, so there is nothing to free.
            EXPECT_EQ(pairs, nullptr);
            EXPECT_EQ(g.cell_data_nonull, nullptr);
            continue;
        }
        // Must hold before the free below, which would otherwise be given the vector's own memory.
        ASSERT_NE(pairs, row.data());
        EXPECT_EQ(std::vector<int64_t>(pairs, pairs + 2 * c.count), c.pairs);
        // One value per cell of the strip.
        if (!c.values.empty()) {
            EXPECT_EQ(static_cast<int64_t>(c.values.size()), c.count - 1);
        }
        EXPECT_EQ(nonull(g, static_cast<int64_t>(c.values.size())), c.values);
        std::free(pairs);
        // The strip comes from malloc and was freed above, unlike the platform lists of the
        // connectivity tests. The null list leaves this call just the compacted values to release.
        GDremove_null_cells_done(&g, nullptr);
    }
}

// Node value 2 and cell value 1 both equal their nulls, but neither flag is set. The caller's own
// row comes back, so it must not be freed here.
TEST_F(CvSvcNullCells, RowsWithoutNullsStayAsTheyAre) {
    GDgeom g = record({DTYPE_FLOAT, {1, 2, 3, 4}, false, 2}, {DTYPE_FLOAT, {1}, false, 1}, 4);
    const std::vector<int64_t> row = nc_row(2);
    int64_t* pairs = const_cast<int64_t*>(row.data());
    EXPECT_EQ(GDremove_null_row_cells(2, 0, 0, &g, &pairs), 2);
    EXPECT_EQ(pairs, row.data());
}

// ---- lines of structured meshes ----

TEST_F(CvSvcNullCells, LinesSplitIntoSpans) {
    struct Case {
        const char* what;
        NcData node;
        NcData cell;
        // Node numbers along the line, to which node_offset is added: the column 0,3,6,9 with
        // offset 1 reads values 1, 4, 7 and 10.
        std::vector<int64_t> nodes;
        // Cell numbers between neighbouring nodes, one fewer than the nodes; a longer list, as in
        // the case that passes six, has its tail unused. Empty means that a null pointer is
        // passed.
        std::vector<int64_t> cells;
        int64_t node_offset;
        int64_t cell_offset;
        int64_t nverts;
        int64_t runs;
        // Positions along the line, not node numbers: in the column case 3 is the fourth entry,
        // node 9.
        std::vector<int64_t> start;
        // Lengths count nodes even when cells are tested. With cell 1 of five null, cell 0 spans
        // nodes 0 and 1, and cells 2 to 4 span nodes 2 to 5, giving lengths 2 and 4. Unlike rows,
        // a lone valid node is kept as a run of length 1.
        std::vector<int64_t> length;
        std::vector<std::string> reports;
    };
    const std::vector<int64_t> six = {0, 1, 2, 3, 4, 5};
    const Case cases[] = {
        {"six nodes, node 2 null",
         {DTYPE_FLOAT, {1, 1, -1, 1, 1, 1}, true, -1},
         {},
         six,
         {},
         0,
         0,
         6,
         2,
         {0, 3},
         {2, 3},
         {}},
        {"a column through every third node",
         {DTYPE_INT, {0, 1, 0, 0, 1, 0, 0, 9, 0, 0, 1, 0}, true, 9},
         {},
         {0, 3, 6, 9},
         {},
         1,
         0,
         12,
         2,
         {0, 3},
         {2, 1},
         {}},
        {"five cells, cell 1 null",
         {},
         {DTYPE_FLOAT, {1, -1, 1, 1, 1}, true, -1},
         six,
         six,
         0,
         0,
         6,
         2,
         {0, 2},
         {2, 4},
         {}},
        {"cells of a column",
         {},
         {DTYPE_SHORT, {0, 5, 0, 0, 0, 5, 0, 0, 0, 5}, true, 0},
         {0, 1, 2, 3},
         {0, 4, 8},
         0,
         1,
         4,
         1,
         {0},
         {4},
         {}},
        {"every node null",
         {DTYPE_FLOAT, {-1, -1, -1}, true, -1},
         {},
         {0, 1, 2},
         {},
         0,
         0,
         3,
         0,
         {},
         {},
         {}},
        {"a node beyond the values",
         {DTYPE_FLOAT, {1, 1, 1}, true, -1},
         {},
         {0, 1, 3},
         {},
         0,
         0,
         3,
         0,
         {},
         {},
         {"GDget_null_free_spans: connectivity values out of range"}},
        {"nothing to test: the whole line",
         {DTYPE_FLOAT, {-1, -1, -1}, false, -1},
         {},
         {0, 1, 2},
         {},
         0,
         0,
         3,
         1,
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDgeom g = record(c.node, c.cell, c.nverts);
        // Starting from a pointer that is not null makes the null checks below prove that the
        // function wrote to both outputs.
        int64_t* start = reinterpret_cast<int64_t*>(&g);  // overwritten in every case
        int64_t* length = start;
        EXPECT_EQ(GDget_null_free_spans(
                      static_cast<int64_t>(c.nodes.size()), c.node_offset, c.cell_offset, &g,
                      c.nodes.data(), c.cells.empty() ? nullptr : c.cells.data(), &start, &length),
                  c.runs);
        EXPECT_EQ(reports(), c.reports);
        // Null arrays go with three outcomes: no run left, a node out of range, and nothing to
        // test. The last returns 1, meaning the whole line, so a caller has to look at the count
        // before reading the arrays.
        if (c.start.empty()) {
            EXPECT_EQ(start, nullptr);
            EXPECT_EQ(length, nullptr);
            continue;
        }
        ASSERT_NE(start, nullptr);
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(std::vector<int64_t>(start, start + c.runs), c.start);
        EXPECT_EQ(std::vector<int64_t>(length, length + c.runs), c.length);
        // The two arrays are separate blocks that the caller frees one by one.
        std::free(start);
        std::free(length);
    }
}

}  // namespace
