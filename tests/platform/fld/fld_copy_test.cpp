// Reference copies: the copy reports everything the source has while sharing its arrays, and
// no write to the copy reaches the source (nor one to the source the copy); sequence numbers of
// a field's mesh and node data move apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Each value is followed by a comma and the run closes with a semicolon, so {1, 2} gives "1,2,;"
// and an empty array gives ";". That keeps neighbouring arrays apart in the text. The unary plus
// promotes char-sized elements to int, so they print as numbers.
template <typename T>
void put(std::ostringstream& out, const T* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        out << +p[i] << ",";
    out << ";";
}

// Everything the field calls can tell about a field, as text.
std::string describe(OMobj_id f) {
    std::ostringstream out;
    // Counts start at -1, so a getter that leaves its output alone shows as -1 in the text and not
    // as a believable zero, and the loops below then run no times.
    int64_t nn = -1;
    int nspace = -1, nsets = -1, ncomp = -1;
    FLDget_nnodes(f, &nn);
    FLDget_nspace(f, &nspace);
    out << "nodes " << nn << " space " << nspace << "\n";
    float* xyz = nullptr;
    int64_t n = 0;
    // Each array a getter hands out carries a reference that is dropped right after printing; one
    // kept here would fail the block count in TearDown.
    if (FLDget_coord(f, &xyz, &n, 0) == 1) {
        out << "coord ";
        put(out, xyz, n);
        ARRfree(xyz);
    }
    float mat[16];
    if (FLDget_xform(f, mat) == 1) {
        out << "xform ";
        put(out, mat, 16);
    }
    FLDget_ncell_sets(f, &nsets);
    out << "\nsets " << nsets << "\n";
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set{};
        FLDget_cell_set(f, s, &set);
        char name[64] = {};
        int64_t ncells = -1;
        int cnn = -1, cd = -1;
        FLDget_cell_set_name(set, name, sizeof name);
        FLDget_ncells(set, &ncells);
        FLDget_cell_set_nnodes(set, &cnn);
        out << name << " cells " << ncells << " x " << cnn << " connect ";
        // The same pointer serves connectivity and then the poly list, so the first array has to
        // be freed before the second read overwrites it.
        int64_t* list = nullptr;
        if (FLDget_node_connect(set, &list, &n, 0) == 1) {
            put(out, list, n);
            ARRfree(list);
        }
        // Only sets that answer the poly count get this part, which is how the text tells the
        // Polyline set from the Tri set.
        int npolys = 0;
        if (FLDget_npolys(set, &npolys) == 1) {
            out << " polys " << npolys << " ";
            if (FLDget_poly_connect(set, &list, &n, 0) == 1) {
                put(out, list, n);
                ARRfree(list);
            }
        }
        FLDget_cell_data_ncomp(set, &cd);
        for (int k = 0; k < cd; ++k) {
            float* v = nullptr;
            out << " data ";
            if (FLDget_cell_data_n(set, k, &v, &n, 0) == 1) {
                put(out, v, n);
                ARRfree(v);
            }
        }
        out << "\n";
    }
    FLDget_node_data_ncomp(f, &ncomp);
    out << "comps " << ncomp << "\n";
    for (int k = 0; k < ncomp; ++k) {
        int veclen = 0, flag = 0, type = 0;
        char label[32] = {};
        FLDget_node_data_veclen(f, k, &veclen);
        FLDget_node_data_label(f, k, label, sizeof label);
        FLDget_node_data_type(f, k, &type);
        out << label << " x" << veclen << " type " << type << " values ";
        float* v = nullptr;
        if (FLDget_node_data_n(f, k, &v, &n, 0) == 1) {
            put(out, v, n);
            ARRfree(v);
        }
        // Raw buffers of eight aligned bytes hold one value of any type up to a double; the
        // component's type tells buf_to_double how to read them.
        alignas(8) char nv[8], lo[8], hi[8];
        FLDget_node_null_data(f, k, &flag, nv);
        out << " null " << flag << ":" << fld::buf_to_double(nv, type);
        if (FLDget_node_data_minmax(f, k, lo, hi) == 1)
            out << " range " << fld::buf_to_double(lo, type) << ".."
                << fld::buf_to_double(hi, type);
        out << "\n";
    }
    return out.str();
}

// The first array of a read, for identity checks (the reference dropped at once).
template <typename T>
const void* block(int (*get)(OMobj_id, T**, int64_t*, int), OMobj_id id) {
    // The address is only compared, not read through, after the reference is dropped. It still
    // identifies the array because the field keeps its own reference.
    T* p = nullptr;
    int64_t n = 0;
    if (get(id, &p, &n, 0) != 1)
        return nullptr;
    ARRfree(p);
    return p;
}

const void* node_block(OMobj_id f, int comp) {
    // The void pointer and the type passed by address let one helper serve both the float and the
    // int component, without asking for a float view as describe does.
    int type = 0;
    void* p = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_v(f, comp, &type, &p, &n, 0) != 1)
        return nullptr;
    ARRfree(p);
    return p;
}

// Builds one source field with a mesh, two kinds of cell set, cell data and two node components,
// and keeps its description as text. The tests copy it, write to one side and compare the other
// side with that text.
class FldCopy : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        fld::drop_coord_cache();
        // The baseline is taken after the reset and the cache drop and before anything is created.
        // TearDown clears the same two things before counting, so the two numbers are comparable.
        blocks = ARRtest_live_blocks();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        src = FLDcreate(OMinst_obj, "Mesh Node_Data", "src");
        ASSERT_FALSE(OMis_null_obj(src));
        ASSERT_EQ(FLDset_nnodes(src, 4), 1);
        ASSERT_EQ(FLDset_nspace(src, 2), 1);
        // Corners of a unit square as x, y pairs: 4 nodes times 2 dimensions is 8 floats.
        float xy[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        ASSERT_EQ(FLDset_coord(src, xy, 8, 0), 1);
        // The shift of 5 and 6 sits in the last row, at indices 12 and 13. It must differ from the
        // identity, because a later case writes the identity and expects the text to change.
        float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
        ASSERT_EQ(FLDset_xform(src, shift), 1);

        OMobj_id tri{}, line{};
        ASSERT_EQ(FLDadd_cell_set(src, "Tri"), 1);
        ASSERT_EQ(FLDadd_cell_set(src, "Polyline"), 1);
        ASSERT_EQ(FLDget_cell_set(src, 0, &tri), 1);
        ASSERT_EQ(FLDget_cell_set(src, 1, &line), 1);
        ASSERT_EQ(FLDset_ncells(tri, 2), 1);
        // Two triangles split the square along the diagonal from node 0 to node 2; 2 cells times 3
        // nodes is 6 entries.
        int64_t conn[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(FLDset_node_connect(tri, conn, 6, 0), 1);
        ASSERT_EQ(FLDset_cell_data_ncomp(tri, 1), 1);
        ASSERT_EQ(FLDset_cell_data_comp(tri, 0, 1, "area", ""), 1);
        float area[2] = {0.5f, 0.5f};
        ASSERT_EQ(FLDset_cell_data(tri, 0, area, DTYPE_FLOAT, 2, 0), 1);
        ASSERT_EQ(FLDset_npolys(line, 1), 1);
        // One polyline takes one pair of entries, here 0 and 3.
        int64_t range[2] = {0, 3};
        ASSERT_EQ(FLDset_poly_connect(line, range, 2, 0), 1);

        ASSERT_EQ(FLDset_node_data_ncomp(src, 2), 1);
        ASSERT_EQ(FLDset_node_data_comp(src, 0, 1, "temp", "K"), 1);
        ASSERT_EQ(FLDset_node_data_comp(src, 1, 2, "uv", ""), 1);
        float temp[4] = {10, 20, 30, 40};
        ASSERT_EQ(FLDset_node_data(src, 0, temp, DTYPE_FLOAT, 4, 0), 1);
        // Wider than the data, which runs from 10 to 40, so a range of 0..50 in the text can only
        // be the one set here.
        float lo = 0, hi = 50;
        ASSERT_EQ(FLDset_node_data_minmax(src, 0, reinterpret_cast<char*>(&lo),
                                          reinterpret_cast<char*>(&hi), DTYPE_FLOAT),
                  1);
        // Two ints per node; the last node holds -1, -1, which matches the null value set below.
        int32_t uv[8] = {1, 2, 3, 4, 5, 6, -1, -1};
        ASSERT_EQ(FLDset_node_data(src, 1, uv, DTYPE_INT, 8, 0), 1);
        int32_t null = -1;
        ASSERT_EQ(FLDset_node_null_data(src, 1, reinterpret_cast<char*>(&null), DTYPE_INT), 1);
        // Taken after the last write to the source. Anything added to the fixture has to go above
        // this line, or the comparisons in the tests will fail.
        source_text = describe(src);
    }
    void TearDown() override {
        // Cached coordinates and live objects can both hold arrays, so both go before the count is
        // compared.
        fld::drop_coord_cache();
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks) << "every array is released";
    }
    OMobj_id fresh_copy(const std::string& name) {
        OMobj_id d = FLDcreate(OMinst_obj, "Mesh Node_Data", name.c_str());
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function
        // has to return an id.
        EXPECT_EQ(FLDcopy_subelem_ref(d, src), 1);
        return d;
    }

    int64_t blocks = 0;
    OMobj_id src{};
    std::string source_text;
};

TEST_F(FldCopy, CopyReportsTheSourceAndSharesItsArrays) {
    OMobj_id d = fresh_copy("d");
    EXPECT_EQ(describe(d), source_text);
    // Equal texts would also result if describe left the same thing out for both fields, so two
    // telling pieces are looked for by name.
    EXPECT_NE(source_text.find("Polyline"), std::string::npos);
    EXPECT_NE(source_text.find("range 0..50"), std::string::npos);

    // The text cannot tell a shared array from a duplicate with equal values; comparing addresses
    // can.
    EXPECT_EQ(block(FLDget_coord, d), block(FLDget_coord, src));
    EXPECT_EQ(node_block(d, 0), node_block(src, 0));
    EXPECT_EQ(node_block(d, 1), node_block(src, 1));
    OMobj_id ds{}, ss{};
    ASSERT_EQ(FLDget_cell_set(d, 0, &ds), 1);
    ASSERT_EQ(FLDget_cell_set(src, 0, &ss), 1);
    EXPECT_EQ(block(FLDget_node_connect, ds), block(FLDget_node_connect, ss));
    EXPECT_NE(ds, ss) << "the copy's cell sets are its own";

    // A copy onto an object that had other cell sets ends up with the source's alone.
    OMobj_id other = FLDcreate(OMinst_obj, "Mesh Node_Data", "other");
    // Three sets against the source's two: the copy has to retype the first two and drop the
    // third.
    for (const char* t : {"Hex", "Hex", "Point"})
        ASSERT_EQ(FLDadd_cell_set(other, t), 1);
    ASSERT_EQ(FLDcopy_subelem_ref(other, src), 1);
    EXPECT_EQ(describe(other), source_text);
    int npolys = 0;
    OMobj_id second{};
    ASSERT_EQ(FLDget_cell_set(other, 1, &second), 1);
    EXPECT_EQ(FLDget_npolys(second, &npolys), 1);
    EXPECT_EQ(npolys, 1);
    // The second set was a Hex and is now a Polyline. The text shows its name and counts but not a
    // leftover base class, so the class list is walked as well.
    OMobj_id classes[16];
    int ncls = 0;
    ASSERT_EQ(OMget_user_classes(second, classes, &ncls, 16, 0, 0), 1);
    for (int k = 0; k < ncls; ++k)
        EXPECT_STRNE(OMret_obj_name(classes[k]), "Hex") << "no trace of the set it replaced";
}

TEST_F(FldCopy, NoWriteToTheCopyReachesTheSource) {
    // Looks the set up in the copy it is given, since each copy has cell sets of its own and an id
    // from another field would write elsewhere.
    auto set0 = [](OMobj_id d) {
        OMobj_id s{};
        EXPECT_EQ(FLDget_cell_set(d, 0, &s), 1);
        return s;
    };
    // Each write has to change something describe prints, or the loop's first check fails.
    struct Case {
        const char* what;
        std::function<void(OMobj_id)> write;
    };
    const Case cases[] = {
        {"delete a cell set",
         [&](OMobj_id d) { ASSERT_EQ(FLDdel_cell_set(d, set0(d)), 1); }},
        {"write connectivity in place",
         [&](OMobj_id d) {
             // Mode 2 gives a pointer for writing, where describe reads with 0. The copy has to
             // stop sharing before the pointer is handed out, since the write itself goes through
             // no field call.
             int64_t* p = nullptr;
             int64_t n = 0;
             ASSERT_EQ(FLDget_node_connect(set0(d), &p, &n, 2), 1);
             p[0] = 3;
             ARRfree(p);
         }},
        {"set connectivity",
         [&](OMobj_id d) {
             int64_t conn[6] = {3, 2, 1, 3, 1, 0};
             ASSERT_EQ(FLDset_node_connect(set0(d), conn, 6, 0), 1);
         }},
        {"retype a cell set", [&](OMobj_id d) { ASSERT_EQ(FLDset_cell_set(set0(d), "Line"), 1); }},
        {"write cell data",
         [&](OMobj_id d) {
             // Changes the second triangle's area from 0.5 to 9.
             float* p = nullptr;
             int64_t n = 0;
             ASSERT_EQ(FLDget_cell_data_n(set0(d), 0, &p, &n, 2), 1);
             p[1] = 9;
             ARRfree(p);
         }},
        {"write node data",
         [&](OMobj_id d) {
             // The same kind of write through mode 1 and an explicit type; node 0 goes from 10 to
             // 99.
             int type = DTYPE_FLOAT;
             float* p = nullptr;
             int64_t n = 0;
             ASSERT_EQ(FLDget_node_data(d, 0, &type, &p, &n, 1), 1);
             p[0] = 99;
             ARRfree(p);
         }},
        {"write a float view of int data",
         [&](OMobj_id d) {
             // The component is stored as int, so the value goes in through a float array. The 42
             // must still show in the copy's next read, where 1 stood.
             float* p = nullptr;
             int64_t n = 0;
             ASSERT_EQ(FLDget_node_data_n(d, 1, &p, &n, 2), 1);
             p[0] = 42;
             ARRfree(p);
         }},
        {"set node data",
         [&](OMobj_id d) {
             // Doubles replace floats, so the component's type changes along with its values.
             double v[4] = {4, 3, 2, 1};
             ASSERT_EQ(FLDset_node_data(d, 0, v, DTYPE_DOUBLE, 4, 0), 1);
         }},
        {"reset the range", [&](OMobj_id d) { ASSERT_EQ(FLDreset_node_minmax(d, 0), 1); }},
        {"set the range",
         [&](OMobj_id d) {
             // This range leaves out all the data, 10 to 40, so the text must show the bounds as
             // given and not ones worked out from the values.
             float lo = -5, hi = 5;
             ASSERT_EQ(FLDset_node_data_minmax(d, 0, reinterpret_cast<char*>(&lo),
                                               reinterpret_cast<char*>(&hi), DTYPE_FLOAT),
                       1);
         }},
        {"clear the null flag", [&](OMobj_id d) { ASSERT_EQ(FLDset_node_null_flag(d, 1, 0), 1); }},
        {"relabel", [&](OMobj_id d) { ASSERT_EQ(FLDset_node_data_label(d, 0, "heat"), 1); }},
        {"remove the node data", [&](OMobj_id d) { ASSERT_EQ(FLDset_node_data_ncomp(d, 0), 1); }},
        {"write coordinates",
         [&](OMobj_id d) {
             float* p = nullptr;
             int64_t n = 0;
             ASSERT_EQ(FLDget_coord(d, &p, &n, 2), 1);
             p[0] = -1;
             ARRfree(p);
         }},
        {"set the transform",
         [&](OMobj_id d) {
             // The identity removes the fixture's shift of 5 and 6, which makes the write visible.
             float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             ASSERT_EQ(FLDset_xform(d, id), 1);
         }},
        {"remove the cell sets", [&](OMobj_id d) { ASSERT_EQ(FLDset_ncell_sets(d, 0), 1); }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy per case, under its own name (d0, d1 and so on), so no write builds on or
        // hides an earlier one. Earlier copies stay alive, so the source's arrays have several
        // sharers by the end.
        OMobj_id d = fresh_copy("d" + std::to_string(k++));
        c.write(d);
        // Without this check a write that did nothing would pass, as the source would be unchanged
        // anyway.
        EXPECT_NE(describe(d), source_text) << "the write shows on the copy";
        EXPECT_EQ(describe(src), source_text);
    }
}

TEST_F(FldCopy, NoWriteToTheSourceReachesTheCopy) {
    OMobj_id d = fresh_copy("d");
    float* p = nullptr;
    int64_t n = 0;
    // One write in place, turning node 3 from 40 to -40, and below it one whole replacement of an
    // array: the two ways sharing could leak into the copy.
    ASSERT_EQ(FLDget_node_data_n(src, 0, &p, &n, 2), 1);
    p[3] = -40;
    ARRfree(p);
    OMobj_id set{};
    ASSERT_EQ(FLDget_cell_set(src, 0, &set), 1);
    int64_t conn[6] = {1, 2, 3, 1, 3, 0};
    ASSERT_EQ(FLDset_node_connect(set, conn, 6, 0), 1);
    EXPECT_EQ(describe(d), source_text);
}

TEST_F(FldCopy, CellSetsAndMeshKindsCopyToo) {
    // A cell set onto a set of another field: its type, counts and arrays.
    OMobj_id out = FLDcreate(OMinst_obj, "Mesh", "out");
    // The receiving set is given no cell type here, so the type checked below can only come from
    // the copy.
    ASSERT_EQ(FLDset_ncell_sets(out, 1), 1);
    OMobj_id dset{}, sset{};
    ASSERT_EQ(FLDget_cell_set(out, 0, &dset), 1);
    ASSERT_EQ(FLDget_cell_set(src, 0, &sset), 1);
    ASSERT_EQ(FLDcopy_subelem_ref(dset, sset), 1);
    int type = 0, cnn = 0;
    int64_t ncells = 0;
    EXPECT_EQ(FLDget_cell_type(dset, &type), 1);
    EXPECT_EQ(type, FLD_CELL_TRI);
    EXPECT_EQ(FLDget_ncells(dset, &ncells), 1);
    EXPECT_EQ(ncells, 2);
    EXPECT_EQ(FLDget_cell_set_nnodes(dset, &cnn), 1);
    EXPECT_EQ(cnn, 3);
    EXPECT_EQ(block(FLDget_node_connect, dset), block(FLDget_node_connect, sset));

    // A plain mesh takes a uniform source's kind: its generated coordinates read the same.
    OMobj_id unif = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", "unif");
    // 2 by 3 nodes between the corners (0, 0) and (1, 2) gives a spacing of 1 on both axes.
    // Coordinates are never set one by one for this field.
    int64_t dims[2] = {2, 3};
    ASSERT_EQ(FLDset_nspace(unif, 2), 1);
    ASSERT_EQ(FLDset_ndim(unif, 2), 1);
    ASSERT_EQ(FLDset_dims(unif, dims), 1);
    float corners[4] = {0, 0, 1, 2};
    ASSERT_EQ(FLDset_points(unif, corners, 4, 0), 1);
    OMobj_id plain = FLDcreate(OMinst_obj, "Mesh Node_Data", "plain");
    ASSERT_EQ(FLDcopy_subelem_ref(plain, unif), 1);
    int grid = -1;
    EXPECT_EQ(FLDget_grid_type(plain, &grid), 1);
    EXPECT_EQ(grid, FLD_GRID_UNIF);
    EXPECT_EQ(describe(plain), describe(unif));
}

TEST_F(FldCopy, TimeStepsCopyWithTheirTimes) {
    OMobj_id t = FLDcreate(OMinst_obj, "Time_Mesh_Struct Time_Node_Data", "t");
    int64_t dims[1] = {2};
    ASSERT_EQ(FLDset_nspace(t, 1), 1);
    ASSERT_EQ(FLDset_ndim(t, 1), 1);
    ASSERT_EQ(FLDset_dims(t, dims), 1);
    ASSERT_EQ(FLDset_time_nsteps(t, 2), 1);
    // Both times are exact in binary, so reading them back as float can be compared for equality.
    const double times[2] = {0.25, 0.75};
    ASSERT_EQ(FLDset_time_values(t, times, 2), 1);
    for (int s = 0; s < 2; ++s) {
        OMobj_id cs{};
        ASSERT_EQ(FLDget_time_coordinates(t, s, &cs), 1);
        // Step 0 holds 0 and 0.5, step 1 holds 1 and 1.5. The values differ, so a copy that
        // repeated the first step would be caught when step 1 is read.
        float x[2] = {float(s), float(s) + 0.5f};
        ASSERT_EQ(FLDset_coord(cs, x, 2, 0), 1);
    }
    // Created without any time elements, so the step count, times and coordinates per step must
    // all arrive with the copy.
    OMobj_id d = FLDcreate(OMinst_obj, "Mesh Node_Data", "d");
    ASSERT_EQ(FLDcopy_subelem_ref(d, t), 1);
    int nsteps = 0;
    ASSERT_EQ(FLDget_time_nsteps(d, &nsteps), 1);
    EXPECT_EQ(nsteps, 2);
    float* tv = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_array_float(d, "time", &tv, &n, 0), 1);
    EXPECT_EQ(std::vector<float>(tv, tv + n), (std::vector<float>{0.25f, 0.75f}));
    ARRfree(tv);
    OMobj_id cs{};
    ASSERT_EQ(FLDget_time_coordinates(d, 1, &cs), 1);
    float* x = nullptr;
    ASSERT_EQ(FLDget_coord(cs, &x, &n, 0), 1);
    EXPECT_EQ(std::vector<float>(x, x + n), (std::vector<float>{1, 1.5f}));
    ARRfree(x);
}

TEST_F(FldCopy, BadArgumentsFailCleanly) {
    kt_test::Capture cap;
    EXPECT_LT(FLDcopy_subelem_ref(OMnull_obj, src), 0);
    EXPECT_LT(FLDcopy_subelem_ref(src, OMnull_obj), 0);
    // One captured report for each of the two failing calls; the count is checked before the
    // self-copy, which must succeed.
    EXPECT_EQ(cap.count(), 2u);
    // Copying a field onto itself must leave it whole; clearing the target before reading the
    // source would empty both.
    EXPECT_EQ(FLDcopy_subelem_ref(src, src), 1);
    EXPECT_EQ(describe(src), source_text);
}

TEST_F(FldCopy, MeshAndNodeDataSequenceNumbersMoveApart) {
    // The numbers are only compared with earlier readings of the same element, so the test does
    // not depend on where they start or how far they step.
    int mesh0 = 0, data0 = 0, mesh1 = 0, data1 = 0;
    ASSERT_EQ(FLDget_subelem_seq(src, "Mesh", &mesh0), 1);
    ASSERT_EQ(FLDget_subelem_seq(src, "Node_Data", &data0), 1);
    float temp[4] = {1, 2, 3, 4};
    ASSERT_EQ(FLDset_node_data(src, 0, temp, DTYPE_FLOAT, 4, 0), 1);
    ASSERT_EQ(FLDget_subelem_seq(src, "Mesh", &mesh1), 1);
    ASSERT_EQ(FLDget_subelem_seq(src, "Node_Data", &data1), 1);
    EXPECT_EQ(mesh1, mesh0);
    EXPECT_GT(data1, data0);

    OMobj_id set{};
    ASSERT_EQ(FLDget_cell_set(src, 0, &set), 1);
    // The write goes to a cell set, yet the Mesh number read from the field that owns it has to
    // rise, while Node_Data stays put.
    int64_t conn[6] = {1, 2, 3, 1, 3, 0};
    ASSERT_EQ(FLDset_node_connect(set, conn, 6, 0), 1);
    int mesh2 = 0, data2 = 0;
    ASSERT_EQ(FLDget_subelem_seq(src, "Mesh", &mesh2), 1);
    ASSERT_EQ(FLDget_subelem_seq(src, "Node_Data", &data2), 1);
    EXPECT_GT(mesh2, mesh1);
    EXPECT_EQ(data2, data1);

    int seq = 0;
    // An element name the call does not accept and a null object both give a negative result.
    EXPECT_LT(FLDget_subelem_seq(src, "Cells", &seq), 0);
    EXPECT_LT(FLDget_subelem_seq(OMnull_obj, "Mesh", &seq), 0);
}

}  // namespace
