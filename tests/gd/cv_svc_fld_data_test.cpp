// What conversion reads out of a field: the components with a fixed meaning into the slots of a
// mesh record, the first plain component as its values, pick data, and the extents of a
// graphics object's input (of its coordinates, of "min_vec"/"max_vec", of a tiled volume).
// Fields are V text; every record is released at the end, so the sanitizer sees each reference
// a reader took and did not give back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gd/convert/gd_fld_data.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Base fixture of the file. Each test gets an object manager with gd.v and templ.v loaded and
// error capture running. The helpers build a field from V text, the test runs one reader on it,
// and reports() then gives the messages that reader left. The derived fixtures add cell sets and
// graphics objects.
class CvSvcFldData : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // A fatal failure here makes gtest skip the test body, so no test runs against templates
        // that did not load.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        // Capture starts after the definitions are loaded, so anything said while loading them
        // cannot turn up in a test's first reports().
        ERRcapture_start();
    }
    // Instances are destroyed while the object manager still holds its definitions; the reset that
    // drops the rest comes last.
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
    }
    // The text is parsed into the instance root and the object is then looked up there, so name
    // must be the one the text itself declares. A parse failure is recorded without ending the
    // test, and the lookup still runs.
    static OMobj_id parse(const std::string& text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_str_subobj(OMinst_obj, name, 1);
    }
    // A field "f" of two nodes in 2D with the node-data components given.
    static OMobj_id two_nodes(int ncomp, const std::string& comps) {
        // The count is written ahead of the components, which then index node_data[0] to
        // node_data[ncomp - 1]. With two nodes, a component of vector length 3 needs six numbers
        // in its values.
        return parse(
            "Field f { nnodes = 2; nspace = 2; coordinates { values = {0,0, 1,1}; }; "
            "nnode_data = " +
                std::to_string(ncomp) + "; " + comps + " };",
            "f");
    }
    // Stopping the capture hands over the text gathered so far and starting it again opens a new
    // one. Each call therefore returns only what was reported since the previous call, which lets
    // a loop over cases check every case by itself.
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
};

// The filled slots of a record as "name=v v v ...", n elements each; a slot must hold one
// platform reference of its own (owner "array", no base).
struct SvcSlot {
    // One row describes one array slot of the record. The member pointer lets a single loop visit
    // slots of different meaning, and per_element is the number of scalars a node or cell has in
    // it, such as 4 for argbs.
    const char* name;
    GDgeom_array GDgeom::*slot;
    int type;
    int per_element;
};
// The order of this table is the order of the strings svc_filled returns, whatever the order of
// the components in the field. The case with every kind at once lists normals, alphas, packed
// colours but expects normals, argbs, alphas.
const SvcSlot kSvcNodeSlots[] = {
    {"normals", &GDgeom::normals, DTYPE_FLOAT, 3}, {"colors", &GDgeom::colors, DTYPE_FLOAT, 3},
    {"radii", &GDgeom::radii, DTYPE_FLOAT, 1},     {"argbs", &GDgeom::argbs, DTYPE_BYTE, 4},
    {"rgbs", &GDgeom::rgbs, DTYPE_BYTE, 3},        {"uvs", &GDgeom::uvs, DTYPE_FLOAT, 2},
    {"uvws", &GDgeom::uvws, DTYPE_FLOAT, 3},       {"alphas", &GDgeom::alphas, DTYPE_FLOAT, 1},
};
const SvcSlot kSvcCellSlots[] = {
    {"cell_normals", &GDgeom::cell_normals, DTYPE_FLOAT, 3},
    {"cell_colors", &GDgeom::cell_colors, DTYPE_FLOAT, 3},
};

// Prints n scalars of the given type, stepping by the size of that type and converting each to
// double. The text does not show the type: an int 1 and a float 1 both print as 1, so callers for
// whom the type matters check it separately.
std::string svc_values(const void* data, int type, int64_t n) {
    std::ostringstream s;
    const int size = DTYPEtype_size_of(type);
    for (int64_t i = 0; i < n; ++i)
        s << (i ? " " : "") << UTILtype_to_double(type, static_cast<const char*>(data) + i * size);
    return s.str();
}

// Lists the slots that hold data, reading each with the type its table row demands and not with
// one the record states. Integers left unconverted in a float slot would show up: the bits of int
// 1 read as a float print as 1.4013e-45.
template <size_t N>
std::vector<std::string> svc_filled(const GDgeom& g, const SvcSlot (&slots)[N], int64_t n) {
    std::vector<std::string> out;
    for (const SvcSlot& s : slots) {
        const GDgeom_array& a = g.*(s.slot);
        if (!a.data) continue;
        // Ownership is checked without ending the loop, so one wrong slot still leaves the others
        // listed for comparison.
        EXPECT_EQ(a.owner, GD_OWNER_ARRAY) << s.name;
        EXPECT_EQ(a.base, nullptr) << s.name;
        // For two nodes the normals give 2 * 3 = 6 numbers and the packed colours 2 * 4 = 8.
        out.push_back(std::string(s.name) + "=" + svc_values(a.data, s.type, n * s.per_element));
    }
    return out;
}

// ---- node data with a meaning ----

TEST_F(CvSvcFldData, NodeDataWithIdsFillTheirSlots) {
    // An empty slots list means the record must stay without any of the tabled arrays, and an
    // empty reports list that the reader must have been silent.
    struct Case {
        const char* what;
        int ncomp;
        const char* comps;
        std::vector<std::string> slots;
        std::vector<std::string> reports;
    };
    // The text lives in a named string because the table keeps only its c_str(), which has to stay
    // valid for the whole loop.
    const std::string normals_3 =
        "node_data[0] { veclen = 3; id = 666; values = {1,2,3, 4,5,6}; };";
    const Case cases[] = {
        {"normals of three", 1, normals_3.c_str(), {"normals=1 2 3 4 5 6"}, {}},
        {"normals given as integers come as floats",
         1,
         "node_data[0] { veclen = 3; id = 666; values = {1,0,0, 0,1,0}; };",
         {"normals=1 0 0 0 1 0"},
         {}},
        {"normals of two",
         1,
         "node_data[0] { veclen = 2; id = 666; values = {1,2, 3,4}; };",
         {},
         {"GDfld_get_node_data_ids: Normals veclen must be 3"}},
        {"the second of two colours",
         2,
         "node_data[0] { veclen = 3; id = 667; values = {1,1,1, 1,1,1}; };"
         "node_data[1] { veclen = 3; id = 667; values = {0.5,0,0, 0,0.25,0}; };",
         {"colors=0.5 0 0 0 0.25 0"},
         {}},
        {"colours of four",
         1,
         "node_data[0] { veclen = 4; id = 667; values = {1,1,1,1, 1,1,1,1}; };",
         {},
         {"GDfld_get_node_data_ids: Colors veclen must be 3"}},
        {"radii",
         1,
         "node_data[0] { veclen = 1; id = 668; values = {0.5, 2}; };",
         {"radii=0.5 2"},
         {}},
        {"packed colours of four bytes",
         1,
         "node_data[0] { veclen = 4; id = 669; values = {255,10,20,30, 128,40,50,60}; };",
         {"argbs=255 10 20 30 128 40 50 60"},
         {}},
        {"RGB bytes",
         1,
         "node_data[0] { veclen = 3; id = 669; values = {10,20,30, 40,50,60}; };",
         {"rgbs=10 20 30 40 50 60"},
         {}},
        {"packed colours of one byte",
         1,
         "node_data[0] { veclen = 1; id = 669; values = {1, 2}; };",
         {},
         {"GDfld_get_node_data_ids: RGB veclen must be 3 or 4"}},
        {"uv",
         1,
         "node_data[0] { veclen = 2; id = 670; values = {0,0.5, 1,0.25}; };",
         {"uvs=0 0.5 1 0.25"},
         {}},
        {"uvw",
         1,
         "node_data[0] { veclen = 3; id = 670; values = {0,0,1, 1,1,0}; };",
         {"uvws=0 0 1 1 1 0"},
         {}},
        {"texture coordinates of one",
         1,
         "node_data[0] { veclen = 1; id = 670; values = {0, 1}; };",
         {},
         {"GDfld_get_node_data_ids: UV veclen must be 2 or 3"}},
        {"alphas",
         1,
         "node_data[0] { veclen = 1; id = 672; values = {0.25, 1}; };",
         {"alphas=0.25 1"},
         {}},
        {"pick data, an unknown id and plain values stay out",
         3,
         "node_data[0] { veclen = 1; id = 671; values = {7, 8}; };"
         "node_data[1] { veclen = 3; id = 12; values = {1,2,3, 4,5,6}; };"
         "node_data[2] { veclen = 3; values = {1,2,3, 4,5,6}; };",
         {},
         {}},
        {"every kind at once",
         3,
         "node_data[0] { veclen = 3; id = 666; values = {0,0,1, 0,0,1}; };"
         "node_data[1] { veclen = 1; id = 672; values = {1, 0.5}; };"
         "node_data[2] { veclen = 4; id = 669; values = {1,2,3,4, 5,6,7,8}; };",
         {"normals=0 0 1 0 0 1", "argbs=1 2 3 4 5 6 7 8", "alphas=1 0.5"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id f = two_nodes(c.ncomp, c.comps);
        GDgeom g;
        // The record is initialised before each read because both svc_filled and GDgeom_release go
        // by what its slots hold.
        GDgeom_init(&g, nullptr);
        // The result is 1 in every case, also when a component is refused or none has a known id.
        // Only the slots and the reports tell what was taken.
        EXPECT_EQ(GDfld_get_node_data_ids(f, &g), 1);
        EXPECT_EQ(svc_filled(g, kSvcNodeSlots, 2), c.slots);
        EXPECT_EQ(reports(), c.reports);
        EXPECT_EQ(g.data.data, nullptr);  // values are another reader's
        // The references are given back before the field they were taken from is destroyed.
        // Destroying the instances then frees the name f for the next case.
        GDgeom_release(&g);
        kt_test::destroyInstances();
    }
}

// Components 0 and 3 are complete, 1 and 2 lack values, so good ones stand on both sides of the
// failures. The second half takes the vector length away from component 0, whose values were
// readable a moment before, so that the length alone is at fault.
TEST_F(CvSvcFldData, UnreadableComponentsAreReportedAndSkipped) {
    // Vector length unset: read as 0 and refused; values never given: the fetch fails. The other
    // components are still taken.
    const OMobj_id f = two_nodes(4,
                                 "node_data[0] { veclen = 3; id = 666; values = {1,2,3, 4,5,6}; };"
                                 "node_data[1] { veclen = 3; id = 667; };"
                                 "node_data[2] { veclen = 1; id = 668; };"
                                 "node_data[3] { veclen = 1; id = 672; values = {1, 0}; };");
    GDgeom g;
    GDgeom_init(&g, nullptr);
    EXPECT_EQ(GDfld_get_node_data_ids(f, &g), 1);
    EXPECT_EQ(svc_filled(g, kSvcNodeSlots, 2),
              (std::vector<std::string>{"normals=1 2 3 4 5 6", "alphas=1 0"}));
    EXPECT_EQ(reports(), (std::vector<std::string>{"GDfld_get_node_data_ids: Cannot get colors",
                                                   "GDfld_get_node_data_ids: Cannot get radii"}));
    GDgeom_release(&g);

    EXPECT_TRUE(kt::om::Params(OMfind_str_subobj(f, "node_data[0]", 1)).unset("veclen"));
    // The same record is used again, which is allowed because it was released just above and is
    // now initialised anew.
    GDgeom_init(&g, nullptr);
    EXPECT_EQ(GDfld_get_node_data_ids(f, &g), 1);
    EXPECT_EQ(g.normals.data, nullptr);
    const std::vector<std::string> r = reports();
    // Components 1 and 2 still lack values and may add their own lines, so only a minimum is
    // asked. The check is fatal because r[0] and r[1] are indexed next.
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], "GDfld_get_node_data_ids: Cannot get normals veclen");
    EXPECT_EQ(r[1], "GDfld_get_node_data_ids: Normals veclen must be 3");
    GDgeom_release(&g);
}

// ---- plain values ----

TEST_F(CvSvcFldData, TheFirstPlainComponentBecomesTheValues) {
    // A plain component here is one of vector length 1 without an id. The type column matters
    // because plain values keep the type of the field: 7.5 in V text arrives as double and 3 as
    // int, while the slots with a fixed meaning are converted.
    struct Case {
        const char* what;
        int ncomp;
        const char* comps;
        int result;
        std::string values;  // empty: none taken
        int type;
        int null_flag;
        double null_value;
    };
    const Case cases[] = {
        {"a vector first, then a scalar", 2,
         "node_data[0] { veclen = 3; values = {1,2,3, 4,5,6}; };"
         "node_data[1] { veclen = 1; values = {7.5, 8.5}; };",
         1, "7.5 8.5", DTYPE_DOUBLE, 0, 0},
        {"a scalar with an id is no value", 2,
         "node_data[0] { veclen = 1; id = 668; values = {1, 2}; };"
         "node_data[1] { veclen = 1; values = {3, 4}; };",
         1, "3 4", DTYPE_INT, 0, 0},
        {"with its null value", 1,
         "node_data[0] { veclen = 1; values = {-1.0, 2.0}; null_flag = 1; null_value = -1.0; };", 1,
         "-1 2", DTYPE_DOUBLE, 1, -1},
        {"the first cannot be read: no other is tried", 2,
         "node_data[0] { veclen = 1; }; node_data[1] { veclen = 1; values = {3, 4}; };", 0, "", 0,
         0, 0},
        {"no plain component", 1, "node_data[0] { veclen = 2; values = {1,2, 3,4}; };", 0, "", 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id f = two_nodes(c.ncomp, c.comps);
        GDgeom g;
        GDgeom_init(&g, nullptr);
        EXPECT_EQ(GDfld_get_node_data(f, &g), c.result);
        if (c.values.empty()) {
            EXPECT_EQ(g.data.data, nullptr);
        } else {
            // Fatal, since svc_values below reads through this pointer.
            ASSERT_NE(g.data.data, nullptr);
            EXPECT_EQ(g.data.owner, GD_OWNER_ARRAY);
            EXPECT_EQ(g.data_type, c.type);
            EXPECT_EQ(g.data_size, GDtype_size(c.type));
            EXPECT_EQ(svc_values(g.data.data, g.data_type, 2), c.values);
            EXPECT_EQ(g.null_flag, c.null_flag);
            // The null value is compared only where the flag is set; for the other cases the test
            // makes no demand on its content.
            if (c.null_flag) {
                // The null value is kept as raw bytes in the type of the data, so it has to be
                // decoded with data_type.
                EXPECT_EQ(UTILtype_to_double(g.data_type, g.null_value), c.null_value);
            }
        }
        // No case may report anything, not even the one whose first component has no values.
        // Failure to read plain values is told by the result 0 alone, unlike the components with
        // ids.
        EXPECT_EQ(reports(), std::vector<std::string>{});
        GDgeom_release(&g);
        kt_test::destroyInstances();
    }
}

// The reader fills only an empty value slot. A result of 0 here means nothing was taken, and both
// the pointer and the type have to be as they were.
TEST_F(CvSvcFldData, ARecordHoldingValuesKeepsThem) {
    const OMobj_id f = two_nodes(1, "node_data[0] { veclen = 1; values = {1.0, 2.0}; };");
    GDgeom g;
    GDgeom_init(&g, nullptr);
    float mine[2] = {5, 6};
    // The array is on the stack and marked as owned by nobody, so the record can be initialised
    // again below without a release.
    g.data = GDgeom_array{mine, nullptr, GD_OWNER_NONE};
    g.data_type = DTYPE_FLOAT;
    EXPECT_EQ(GDfld_get_node_data(f, &g), 0);
    EXPECT_EQ(g.data.data, mine);
    EXPECT_EQ(g.data_type, DTYPE_FLOAT);
    // Taken once, a second read leaves the first in place (no reference taken twice).
    GDgeom_init(&g, nullptr);
    EXPECT_EQ(GDfld_get_node_data(f, &g), 1);
    // The pointer is remembered because the second read must leave exactly this array in place;
    // one release at the end then balances the one reference taken.
    void* first = g.data.data;
    EXPECT_EQ(GDfld_get_node_data(f, &g), 0);
    EXPECT_EQ(g.data.data, first);
    GDgeom_release(&g);
}

// ---- cell data ----

class CvSvcCellData : public CvSvcFldData {
  protected:
    // A field of four nodes with one polyline set of two lines (nodes 0-1 and 2-3).
    OMobj_id polylines() {
        // The four nodes are the corners of the unit square. The cell set is added by template
        // name and then fetched by index 0, being the only one in the field.
        const OMobj_id f = parse(
            "Field f { nnodes = 4; nspace = 2; coordinates { values = {0,0, 1,0, 1,1, 0,1}; }; };",
            "f");
        EXPECT_EQ(FLDadd_cell_set(f, "Polyline"), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, 0, &set), 1);
        EXPECT_EQ(FLDset_npolys(set, 2), 1);
        int64_t pairs[4] = {0, 1, 2, 3};
        // The connectivity is handed over as a copy because pairs is a local array that ends with
        // this function.
        EXPECT_EQ(FLDset_poly_connect(set, pairs, 4, OM_SET_ARRAY_COPY), 1);
        return set;
    }
    // Components of cell data: (veclen, id or 0, values or none).
    struct Comp {
        // An id of 0 leaves the id unset, which makes the component plain, and an empty values
        // list leaves it without data, which makes it unreadable.
        int veclen;
        int id;
        std::vector<float> values;
    };
    // Returns void because the fatal gtest assertions need that. A failure leaves only this
    // helper, and the calling test goes on.
    static void cell_comps(OMobj_id set, const std::vector<Comp>& comps) {
        // The number of components is set first, since the calls in the loop address them by
        // index.
        ASSERT_EQ(FLDset_cell_data_ncomp(set, static_cast<int>(comps.size())), 1);
        for (size_t i = 0; i < comps.size(); ++i) {
            const int c = static_cast<int>(i);
            ASSERT_EQ(FLDset_cell_data_veclen(set, c, comps[i].veclen), 1);
            if (comps[i].id) {
                ASSERT_EQ(FLDset_cell_data_id(set, c, comps[i].id), 1);
            }
            // The setter gets a local copy of the const input. That copy dies at the end of each
            // pass, hence the copying mode in the call.
            std::vector<float> v = comps[i].values;
            if (!v.empty()) {
                ASSERT_EQ(FLDset_cell_data(set, c, v.data(), DTYPE_FLOAT,
                                           static_cast<int64_t>(v.size()), OM_SET_ARRAY_COPY),
                          1);
            }
        }
    }
};

// The cell counterpart of the node table: only normals (666) and colours (667) have a slot here,
// so an id such as 668, which fills the radii for nodes, is ignored for cells.
TEST_F(CvSvcCellData, CellNormalsAndColoursWithTheirChecks) {
    struct Case {
        const char* what;
        std::vector<Comp> comps;
        std::vector<std::string> slots;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"normals and colours",
         {{3, 666, {0, 0, 1, 0, 1, 0}}, {3, 667, {1, 0, 0, 0, 0, 1}}},
         {"cell_normals=0 0 1 0 1 0", "cell_colors=1 0 0 0 0 1"},
         {}},
        {"normals of two",
         {{2, 666, {1, 2, 3, 4}}},
         {},
         {"GDfld_get_cell_data_ids: Normal veclen must be 3"}},
        {"colours of one",
         {{1, 667, {1, 2}}},
         {},
         {"GDfld_get_cell_data_ids: Colors veclen must be 3"}},
        {"colours without values",
         {{3, 667, {}}},
         {},
         {"GDfld_get_cell_data_ids: Cannot get cell colors"}},
        {"other ids and plain values stay out",
         {{1, 668, {1, 2}}, {3, 0, {1, 2, 3, 4, 5, 6}}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id set = polylines();
        cell_comps(set, c.comps);
        GDgeom g;
        GDgeom_init(&g, nullptr);
        // As with node data, the result is 1 even when a component is refused.
        EXPECT_EQ(GDfld_get_cell_data_ids(set, &g), 1);
        EXPECT_EQ(svc_filled(g, kSvcCellSlots, 2), c.slots);
        EXPECT_EQ(reports(), c.reports);
        GDgeom_release(&g);
        kt_test::destroyInstances();
    }
}

// Whether colours or values belong to lines or to single segments is decided by comparing their
// number with the number of lines. Both the colour reader and the value reader set the flag.
TEST_F(CvSvcCellData, PolylineColoursPerLineOrPerSegment) {
    // One colour per line: as many triples as lines.
    OMobj_id set = polylines();
    // Six floats make two triples for two lines, so the colours are per line.
    cell_comps(set, {{3, 667, {1, 0, 0, 0, 1, 0}}});
    GDgeom g;
    GDgeom_init(&g, nullptr);
    // The flag starts at the wrong value, so the 0 expected below proves that the reader writes it
    // and does not just leave it alone.
    g.cell_per_segment = 1;
    GDfld_get_cell_data_ids(set, &g);
    EXPECT_EQ(g.cell_per_segment, 0);
    GDgeom_release(&g);
    kt_test::destroyInstances();

    // Three segments' colours on two lines.
    set = polylines();
    // The cell count goes up to 3 while the connectivity keeps its two lines. Nine colour floats
    // are then three triples, more than the lines, and the plain component has three values
    // likewise.
    ASSERT_EQ(FLDset_ncells(set, 3), 1);
    cell_comps(set, {{3, 667, {1, 0, 0, 0, 1, 0, 0, 0, 1}}, {1, 0, {4, 5, 6}}});
    GDgeom_init(&g, nullptr);
    GDfld_get_cell_data_ids(set, &g);
    EXPECT_EQ(g.cell_per_segment, 1);
    // The values say the same.
    g.cell_per_segment = 0;
    // The flag was cleared just above, so it is the value reader itself that has to find three
    // values on two lines.
    EXPECT_EQ(GDfld_get_cell_data(set, &g), 1);
    EXPECT_EQ(g.cell_per_segment, 1);
    GDgeom_release(&g);
}

// Cell values differ from node values in this: GDfld_get_node_data gives up when the first plain
// component cannot be read, while the cell reader moves on. Component 0 has no values, component 1
// has an id, and component 2 is the one taken.
TEST_F(CvSvcCellData, AnUnreadableCellComponentIsPassedOver) {
    constexpr float kNull = -3.0f;
    const OMobj_id set = polylines();
    cell_comps(set, {{1, 0, {}}, {1, 667, {1, 2}}, {1, 0, {-3, 9}}});
    // The null value is passed as the raw bytes of a float together with its type, and belongs to
    // component 2 only.
    ASSERT_EQ(FLDset_cell_null_data(set, 2, reinterpret_cast<const char*>(&kNull), DTYPE_FLOAT), 1);
    GDgeom g;
    GDgeom_init(&g, nullptr);
    EXPECT_EQ(GDfld_get_cell_data(set, &g), 1);
    ASSERT_NE(g.cell_data.data, nullptr);
    EXPECT_EQ(g.cell_data.owner, GD_OWNER_ARRAY);
    EXPECT_EQ(g.cell_data_type, DTYPE_FLOAT);
    EXPECT_EQ(g.cell_data_size, 4);
    EXPECT_EQ(svc_values(g.cell_data.data, DTYPE_FLOAT, 2), "-3 9");
    EXPECT_EQ(g.cell_null_flag, 1);
    float null = 0;
    // The record keeps the null value as bytes, so it is copied into a float and not read through
    // a cast pointer.
    std::memcpy(&null, g.cell_null_value, sizeof null);
    EXPECT_EQ(null, kNull);
    // Two values on two lines are one per line.
    EXPECT_EQ(g.cell_per_segment, 0);
    // A record that holds cell values keeps them.
    void* held = g.cell_data.data;
    EXPECT_EQ(GDfld_get_cell_data(set, &g), 0);
    EXPECT_EQ(g.cell_data.data, held);
    // Passing over the component without values is silent.
    EXPECT_EQ(reports(), std::vector<std::string>{});
    GDgeom_release(&g);
}

// ---- ranges ----

TEST_F(CvSvcFldData, TheNodeRangeOfTheFirstPlainComponentThatHasOne) {
    // The range search goes on past a plain component without values, where GDfld_get_node_data
    // stops. In the row without any range, 99 stands for outputs that were not written.
    struct Case {
        const char* what;
        int ncomp;
        const char* comps;
        int result;
        double lo;
        double hi;
    };
    const Case cases[] = {
        {"components with a meaning or of vectors are passed over", 3,
         "node_data[0] { veclen = 1; id = 668; values = {-50, 50}; };"
         "node_data[1] { veclen = 2; values = {-60,0, 0,60}; };"
         "node_data[2] { veclen = 1; values = {4, -3}; };",
         1, -3, 4},
        {"one without values has no range: the next one counts", 2,
         "node_data[0] { veclen = 1; }; node_data[1] { veclen = 1; values = {2.5, 1.5}; };", 1, 1.5,
         2.5},
        {"none", 1, "node_data[0] { veclen = 3; values = {1,2,3, 4,5,6}; };", 0, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id f = two_nodes(c.ncomp, c.comps);
        // Both limits start at 99, a number in none of the fields, so an output left alone can be
        // told from one computed.
        double lo = 99;
        double hi = 99;
        EXPECT_EQ(GDfld_get_node_minmax(f, &lo, &hi), c.result);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
        kt_test::destroyInstances();
    }
}

TEST_F(CvSvcCellData, TheCellRangeSpansEveryCellSet) {
    // Per set only its first plain component counts; a set where that one has no values adds
    // nothing, even when a later component has some.
    const OMobj_id f = parse("Field f { nnodes = 4; nspace = 2; };", "f");
    // Set 0 gives 3 to 7, because its first component has an id and is skipped. Set 1 gives -2 to
    // 4 and its second component is ignored. Set 2 gives nothing, as its first plain component has
    // no values, and set 3 has only vectors. Together they span -2 to 7.
    const std::vector<std::vector<Comp>> sets = {
        {{1, 667, {-100, 100}}, {1, 0, {3, 7}}},
        {{1, 0, {-2, 4}}, {1, 0, {-50, 50}}},
        {{1, 0, {}}, {1, 0, {-70, 70}}},
        {{3, 0, {1, 2, 3, 4, 5, 6}}},
    };
    for (size_t s = 0; s < sets.size(); ++s) {
        ASSERT_EQ(FLDadd_cell_set(f, "Line"), 1);
        OMobj_id set = OMnull_obj;
        // Sets are added one at a time, so index s is the set just made.
        ASSERT_EQ(FLDget_cell_set(f, static_cast<int>(s), &set), 1);
        ASSERT_EQ(FLDset_ncells(set, 2), 1);
        cell_comps(set, sets[s]);
    }
    double lo = 99;
    double hi = 99;
    EXPECT_EQ(GDfld_get_cell_minmax(f, &lo, &hi), 1);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 7);

    // A field without cell sets has no range: the result is 0 and both limits keep their 99.
    const OMobj_id bare = parse("Field g { nnodes = 4; nspace = 2; };", "g");
    lo = hi = 99;
    EXPECT_EQ(GDfld_get_cell_minmax(bare, &lo, &hi), 0);
    EXPECT_EQ(lo, 99);
    EXPECT_EQ(hi, 99);
}

// ---- pick data ----

TEST_F(CvSvcFldData, PickDataIsTheLastComponentThatCanBeRead) {
    const OMobj_id f = two_nodes(4,
                                 "node_data[0] { veclen = 1; id = 671; values = {1, 2}; };"
                                 "node_data[1] { veclen = 1; values = {5.0, 6.0}; };"
                                 "node_data[2] { veclen = 1; id = 671; values = {30, 40}; };"
                                 "node_data[3] { veclen = 1; id = 671; };");
    // The outputs start at values the reader would not produce, which shows below whether it wrote
    // them.
    int64_t count = -1;
    int type = -1;
    void* values = nullptr;
    EXPECT_EQ(GDfld_get_pick_node_data(f, &count, &type, &values), 1);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(svc_values(values, type, 2), "30 40");
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDfld_get_pick_node_data: Cannot get pick data"});
    // The array returned belongs to the caller, who gives the reference back here.
    ARRfree(values);

    // The only component has no pick id, so the reader returns 0 and leaves the count and the
    // pointer untouched.
    const OMobj_id none = parse(
        "Field g { nnodes = 2; nspace = 2; nnode_data = 1; "
        "node_data[0] { veclen = 1; values = {1, 2}; }; };",
        "g");
    values = nullptr;
    count = -1;
    EXPECT_EQ(GDfld_get_pick_node_data(none, &count, &type, &values), 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(count, -1);
}

// ---- extents ----

class CvSvcExtents : public CvSvcFldData {
  protected:
    // The record is freed before the base class takes the instances down. A test that never made
    // one frees a null pointer, which does nothing.
    void TearDown() override {
        std::free(object_);
        CvSvcFldData::TearDown();
    }
    // A graphics object record on the input, made as the scene core makes it.
    GDobject* object_on(OMobj_id input) {
        // Only one record exists at a time: a pointer from an earlier call is dead after this one.
        std::free(object_);
        object_ = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        // The record starts zeroed, which leaves extents_valid at 0 so that the first computation
        // really measures. The object ids are set by hand so as not to rely on zero bytes being
        // the null object.
        object_->id = OMnull_obj;
        object_->dmap = OMnull_obj;
        object_->input = input;
        return object_;
    }
    GDobject* object_ = nullptr;
};

TEST_F(CvSvcExtents, OfTheInputsCoordinatesOrItsOwnCorners) {
    // dim is checked on failure too: with no nodes or with corners that are too short the space of
    // the field is still recorded, while a space of four leaves 0.
    struct Case {
        const char* what;
        const char* field;
        int result;
        int dim;
        float lo[3];
        float hi[3];
    };
    constexpr float kU = 7.0f;  // what an unchanged record holds
    const Case cases[] = {
        {"2D coordinates",
         "Field f { nnodes = 3; nspace = 2; coordinates { values = {-1,4, 3,-2, 0,0}; }; };",
         1,
         2,
         {-1, -2, 0},
         {3, 4, 0}},
        {"3D coordinates",
         "Field f { nnodes = 2; nspace = 3; coordinates { values = {1,2,3, -1,5,0}; }; };",
         1,
         3,
         {-1, 2, 0},
         {1, 5, 3}},
        {"a uniform grid",
         "Field_Unif f { ndim = 2; dims = {3, 2}; nspace = 2; points = {1,1, 5,2}; };",
         1,
         2,
         {1, 1, 0},
         {5, 2, 0}},
        {"four dimensions are none",
         "Field f { nnodes = 1; nspace = 4; coordinates { values = {1,2,3,4}; }; };",
         0,
         0,
         {kU, kU, kU},
         {kU, kU, kU}},
        {"no nodes", "Field f { nnodes = 0; nspace = 2; };", 0, 2, {kU, kU, kU}, {kU, kU, kU}},
        {"corners in min_vec and max_vec",
         "Field f { nnodes = 2; nspace = 2; float min_vec[2] = {-1,-2}; float max_vec[2] = {3,4}; "
         "};",
         1,
         2,
         {-1, -2, 0},
         {3, 4, 0}},
        {"corners shorter than the space",
         "Field f { nnodes = 2; nspace = 3; float min_vec[2] = {-1,-2}; float max_vec[2] = {3,4}; "
         "};",
         0,
         3,
         {kU, kU, kU},
         {kU, kU, kU}},
        {"one corner only",
         "Field f { nnodes = 2; nspace = 2; float min_vec[2] = {-1,-2}; };",
         0,
         2,
         {kU, kU, kU},
         {kU, kU, kU}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDobject* o = object_on(parse(c.field, "f"));
        // Presetting all six limits shows two things: a failed computation changes none of them,
        // and a 2D one really writes 0 to the third axis, where 7 would remain otherwise.
        for (int a = 0; a < 3; ++a) o->ext_min[a] = o->ext_max[a] = kU;
        EXPECT_EQ(GDfld_compute_extents(o), c.result);
        EXPECT_EQ(o->extents_valid, c.result);
        EXPECT_EQ(o->data_dim, c.dim);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(o->ext_min[a], c.lo[a]) << a;
            EXPECT_EQ(o->ext_max[a], c.hi[a]) << a;
        }
        kt_test::destroyInstances();
    }
}

// Extents are measured once and then reused. After the coordinates change, the second call still
// answers with the old maximum of 1, and only clearing extents_valid brings in the new -5 to 5.
// Code that changes the input has to clear the flag.
TEST_F(CvSvcExtents, ValidExtentsAreKeptUntilInvalidated) {
    const OMobj_id f =
        parse("Field f { nnodes = 2; nspace = 2; coordinates { values = {0,0, 1,1}; }; };", "f");
    GDobject* o = object_on(f);
    ASSERT_EQ(GDfld_compute_extents(o), 1);
    float xy[4] = {-5, -5, 5, 5};
    ASSERT_EQ(FLDset_coord(f, xy, 4, OM_SET_ARRAY_COPY), 1);
    EXPECT_EQ(GDfld_compute_extents(o), 1);
    EXPECT_EQ(o->ext_max[0], 1.0f);
    o->extents_valid = 0;
    EXPECT_EQ(GDfld_compute_extents(o), 1);
    EXPECT_EQ(o->ext_min[0], -5.0f);
    EXPECT_EQ(o->ext_max[1], 5.0f);
    // Without an input there is nothing to measure.
    EXPECT_EQ(GDfld_compute_extents(object_on(OMnull_obj)), 0);
    // The record o was freed by the object_on call just above and must not be used from here on.
    EXPECT_EQ(GDfld_compute_extents(nullptr), 0);
}

// Each tile is a slice of 10 by 20 with the border on both sides. Three across give 3 * (10 + 2) =
// 36 and two down give 2 * (20 + 2) = 44; the square mode takes the larger, 44, for both. The size
// counts nodes, so one tile without border is 10 by 20 although the points end at 9 and 19.
TEST_F(CvSvcExtents, ATiledVolumeSpansItsTiles) {
    struct Case {
        const char* what;
        const char* volume;
        const char* tiling;
        int result;
        float hi[2];
    };
    const char* v10x20x5 =
        "Field_Unif vol { ndim = 3; dims = {10, 20, 5}; nspace = 3; points = {0,0,0, 9,19,4}; };";
    const Case cases[] = {
        {"3 across, 2 down, border 1",
         v10x20x5,
         "int width = 3; int height = 2; int border_width = 1; int mode = 0;",
         1,
         {36, 44}},
        {"the same, square",
         v10x20x5,
         "int width = 3; int height = 2; int border_width = 1; int mode = 1;",
         1,
         {44, 44}},
        {"one tile by default", v10x20x5, "", 1, {10, 20}},
        {"a 2D field is no volume",
         "Field_Unif vol { ndim = 2; dims = {10, 20}; nspace = 2; points = {0,0, 9,19}; };",
         "",
         0,
         {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The volume is parsed first because the group refers to it by name as a neighbour under
        // the same parent.
        parse(c.volume, "vol");
        const OMobj_id in =
            parse(std::string("group tv { Field_Unif &VolIn => <-.vol; ") + c.tiling + " };", "tv");
        // The limits start at -1, which no layout gives. On success the lower corner and the third
        // axis must become 0, and on failure all of them must stay at -1.
        float lo[3] = {-1, -1, -1};
        float hi[3] = {-1, -1, -1};
        EXPECT_EQ(GDtiled_volume_extent(in, lo, hi), c.result);
        const float lo_want = c.result ? 0.0f : -1.0f;
        EXPECT_EQ(lo[0], lo_want);
        EXPECT_EQ(lo[2], lo_want);
        EXPECT_EQ(hi[0], c.hi[0]);
        EXPECT_EQ(hi[1], c.hi[1]);
        EXPECT_EQ(hi[2], c.result ? 0.0f : -1.0f);
        kt_test::destroyInstances();
    }
    // Nothing to lay out.
    const OMobj_id empty = parse("group tv2 { int width = 2; };", "tv2");
    float lo[3];
    float hi[3];
    // The group has a width but no VolIn, so there is no slice size to multiply. Only the result
    // is checked, which is why the limits were left without starting values.
    EXPECT_EQ(GDtiled_volume_extent(empty, lo, hi), 0);
}

}  // namespace
