// Cell data to node data: plain and inverse-distance averages on every mesh kind, constant data
// kept exactly in every data type, linear fields, nulls, sets averaged together, bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cell_to_node.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/iso_fixture.h"
#include "tests/support/test_support.h"

namespace {

class CellToNode : public iso_test::Meshes {
  protected:
    // The average of per-set cell data (veclen values a cell) through the entry, the sets in
    // order with one pair of work buffers → the result of the last call made.
    template <typename T>
    int average(mesh_info* mi, const std::vector<std::vector<T>>& per_set, int veclen,
                std::vector<T>* out, int power = 0, bool null_flag = false, T null_value = T{}) {
        out->assign(static_cast<size_t>(mi->nnodes * veclen), T{});
        float* weights = nullptr;
        char* marks = nullptr;
        int rc = 0;
        for (size_t s = 0; s < per_set.size(); ++s) {
            rc = UTILcell_to_node(mi, static_cast<int32_t>(s), DTYPEcode_of<T>::value,
                                  per_set[s].data(), veclen, null_flag ? 1 : 0, &null_value, power,
                                  out->data(), &weights, &marks);
            if (rc != 1) break;
        }
        std::free(weights);
        std::free(marks);
        return rc;
    }

    // n^3 nodes from the origin at spacing h as a structured (coordinates), uniform or
    // rectilinear mesh.
    mesh_info* regular(const std::string& kind, int64_t n, float h) {
        std::vector<float> values;
        if (kind == "Mesh_Unif") {
            values = {0, 0, 0, h * (n - 1), h * (n - 1), h * (n - 1)};
        } else if (kind == "Mesh_Rect") {
            for (int a = 0; a < 3; ++a)
                for (int64_t p = 0; p < n; ++p)
                    for (int b = 0; b < 3; ++b) values.push_back(a == b ? h * p : 0);
        } else {
            for (int64_t k = 0; k < n; ++k)
                for (int64_t j = 0; j < n; ++j)
                    for (int64_t i = 0; i < n; ++i)
                        for (float c : {h * i, h * j, h * k}) values.push_back(c);
        }
        return grid(kind.c_str(), 3, {n, n, n}, values);
    }
};

TEST_F(CellToNode, AveragesOfSmallMeshes) {
    // Two quadrilaterals side by side, values 1 and 3.
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    mesh_info* quads = cells(xyz, {{"Quad", {0, 1, 4, 3, 1, 2, 5, 4}}});
    std::vector<float> out;
    EXPECT_EQ(average<float>(quads, {{1, 3}}, 1, &out), 1);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 1, 2, 3}));
    // Integers: values 1 and 2 on a shared node truncate 1.5 to 1; negative ones toward zero.
    std::vector<int32_t> ints;
    EXPECT_EQ(average<int32_t>(quads, {{1, 2}}, 1, &ints), 1);
    EXPECT_EQ(ints, (std::vector<int32_t>{1, 1, 2, 1, 1, 2}));
    EXPECT_EQ(average<int32_t>(quads, {{-1, -2}}, 1, &ints), 1);
    EXPECT_EQ(ints, (std::vector<int32_t>{-1, -1, -2, -1, -1, -2}));
    // Vectors: every component averaged.
    EXPECT_EQ(average<float>(quads, {{1, 10, 3, 30}}, 2, &out), 1);
    EXPECT_EQ(out, (std::vector<float>{1, 10, 2, 20, 3, 30, 1, 10, 2, 20, 3, 30}));

    // A node used by no cell keeps 0.
    mesh_info* loose = cells({0, 0, 0, 1, 0, 0, 5, 5, 5}, {{"Line", {0, 1}}});
    EXPECT_EQ(average<float>(loose, {{7}}, 1, &out), 1);
    EXPECT_EQ(out, (std::vector<float>{7, 7, 0}));
}

TEST_F(CellToNode, InverseDistanceWeights) {
    // Node 0 lies at distance 1 from the centre of the first line (value 10) and 2 from the
    // second's (value 20): (10 + 20 / 2^p) / (1 + 1 / 2^p).
    mesh_info* lines = cells({0, 0, 0, 2, 0, 0, 4, 0, 0}, {{"Line", {0, 1, 0, 2}}});
    std::vector<double> out;
    EXPECT_EQ(average<double>(lines, {{10, 20}}, 1, &out, 2), 1);
    EXPECT_DOUBLE_EQ(out[0], 12.0);
    EXPECT_DOUBLE_EQ(out[1], 10.0);
    EXPECT_DOUBLE_EQ(out[2], 20.0);
    EXPECT_EQ(average<double>(lines, {{10, 20}}, 1, &out, 1), 1);
    EXPECT_NEAR(out[0], 40.0 / 3.0, 1e-12);

    // The same weights on a structured mesh of the same line: node 1 at x = 2 is 1 from the
    // centre of cell 0 and 2 from that of cell 1, and the power counts there as well.
    mesh_info* grid1 = grid("Mesh_Struct", 3, {3}, {0, 0, 0, 2, 0, 0, 6, 0, 0});
    mesh_info* set1 = cells({0, 0, 0, 2, 0, 0, 6, 0, 0}, {{"Line", {0, 1, 1, 2}}});
    for (int power : {1, 2, 3}) {
        std::vector<double> a, b;
        EXPECT_EQ(average<double>(grid1, {{10, 20}}, 1, &a, power), 1);
        EXPECT_EQ(average<double>(set1, {{10, 20}}, 1, &b, power), 1);
        const double w = 1.0 / std::pow(2.0, power);
        EXPECT_NEAR(a[1], (10 + 20 * w) / (1 + w), 1e-12) << "power " << power;
        EXPECT_EQ(a, b) << "power " << power;
    }

    // A node at the centre of a cell (a point cell) takes that cell's value; of several such
    // cells, their average, whatever the cells around it give.
    mesh_info* points = cells({0, 0, 0, 1, 0, 0}, {{"Point", {0, 0}}, {"Line", {0, 1}}});
    EXPECT_EQ(average<double>(points, {{3, 5}, {100}}, 1, &out, 2), 1);
    EXPECT_DOUBLE_EQ(out[0], 4.0);
    EXPECT_DOUBLE_EQ(out[1], 100.0);
    EXPECT_EQ(average<double>(points, {{3, 5}, {100}}, 1, &out, 0), 1);
    EXPECT_DOUBLE_EQ(out[0], 36.0);
}

TEST_F(CellToNode, NullCellsMakeTheirNodesNull) {
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    mesh_info* quads = cells(xyz, {{"Quad", {0, 1, 4, 3, 1, 2, 5, 4}}});
    for (int power : {0, 1}) {
        std::vector<float> out;
        EXPECT_EQ(average<float>(quads, {{1, -9}}, 1, &out, power, true, -9.0f), 1);
        EXPECT_EQ(out, (std::vector<float>{1, -9, -9, 1, -9, -9})) << power;
        // Without the null flag no value is null, not even 0.
        EXPECT_EQ(average<float>(quads, {{0, 4}}, 1, &out, power), 1);
        EXPECT_EQ(out[1], 2.0f);
        // A NaN is null in floating-point data; so is every value when the null value is NaN.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(average<float>(quads, {{nan, 4}}, 1, &out, power, true, -9.0f), 1);
        EXPECT_EQ(out, (std::vector<float>{-9, -9, 4, -9, -9, 4}));
        EXPECT_EQ(average<float>(quads, {{1, 4}}, 1, &out, power, true, nan), 1);
        for (float v : out) EXPECT_TRUE(std::isnan(v));
    }
    // Vectors are null by their first component.
    std::vector<int16_t> vec;
    EXPECT_EQ(average<int16_t>(quads, {{7, 0, 5, 6}}, 2, &vec, 0, true, int16_t{7}), 1);
    EXPECT_EQ(vec, (std::vector<int16_t>{7, 7, 7, 7, 5, 6, 7, 7, 7, 7, 5, 6}));
}

// Constant cell data come back exactly, plain and weighted, in every data type and on every
// mesh kind; values chosen so that rounded sums would show (0.1 is no binary fraction).
template <typename T>
struct CtnConst;
template <>
struct CtnConst<int8_t> {
    static constexpr int8_t v = -107;
};
template <>
struct CtnConst<uint8_t> {
    static constexpr uint8_t v = 251;
};
template <>
struct CtnConst<int16_t> {
    static constexpr int16_t v = -32001;
};
template <>
struct CtnConst<int32_t> {
    static constexpr int32_t v = 2000000011;
};
template <>
struct CtnConst<float> {
    static constexpr float v = 0.1f;
};
template <>
struct CtnConst<double> {
    static constexpr double v = 0.1;
};
template <>
struct CtnConst<int64_t> {
    static constexpr int64_t v = 9007199254740993;
};

TEST_F(CellToNode, ConstantDataStayExactInEveryTypeAndMeshKind) {
    // Tetrahedra (nodes shared by 1 to 24 cells, weights of every size) and three regular
    // kinds with a perturbed structured grid among them.
    const iso_test::GridCells tets = iso_test::grid_cells("tet", 4, 0.37f);
    std::vector<mesh_info*> meshes = {cells(tets.xyz, {{"Tet", tets.connect}})};
    for (const char* kind : {"Mesh_Struct", "Mesh_Unif", "Mesh_Rect"})
        meshes.push_back(regular(kind, 4, 0.37f));
    auto run = [&]<typename T>() {
        for (mesh_info* mi : meshes) {
            const int64_t ncells = mi->ncells[0];
            for (int power : {0, 1, 2, 5}) {
                std::vector<T> out;
                ASSERT_EQ(
                    average<T>(mi, {std::vector<T>(static_cast<size_t>(ncells), CtnConst<T>::v)}, 1,
                               &out, power),
                    1);
                for (T v : out)
                    ASSERT_EQ(v, CtnConst<T>::v) << "type " << DTYPEcode_of<T>::value << " power "
                                                 << power << " cells " << ncells;
            }
        }
    };
    for (int type = 0; type < DTYPE_NTYPES; ++type) EXPECT_TRUE(DTYPEdispatch(type, nullptr, run));
    // Sums past an 8-bit type: 251 from eight cells is still 251 (the node inside the block).
    std::vector<uint8_t> bytes;
    EXPECT_EQ(average<uint8_t>(meshes[1], {std::vector<uint8_t>(27, 251)}, 1, &bytes), 1);
    EXPECT_EQ(bytes[1 + 4 * (1 + 4 * 1)], 251);
}

TEST_F(CellToNode, LinearFieldsAtInnerNodesOfRegularGrids) {
    // Cell values of a linear field at the cells' centres: every inner node of a regular grid
    // sits in the middle of its eight cells, so every average gives the field at the node.
    auto f = [](double x, double y, double z) { return 1 + 2 * x - 3 * y + 0.5 * z; };
    const int64_t n = 5;
    const double h = 0.25;
    for (const char* kind : {"Mesh_Struct", "Mesh_Unif", "Mesh_Rect"}) {
        mesh_info* mi = regular(kind, n, static_cast<float>(h));
        std::vector<double> values;
        for (int64_t k = 0; k + 1 < n; ++k)
            for (int64_t j = 0; j + 1 < n; ++j)
                for (int64_t i = 0; i + 1 < n; ++i)
                    values.push_back(f((i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h));
        for (int power : {0, 1, 2}) {
            std::vector<double> out;
            ASSERT_EQ(average<double>(mi, {values}, 1, &out, power), 1);
            for (int64_t k = 1; k + 1 < n; ++k)
                for (int64_t j = 1; j + 1 < n; ++j)
                    for (int64_t i = 1; i + 1 < n; ++i)
                        EXPECT_NEAR(out[i + n * (j + n * k)], f(i * h, j * h, k * h), 1e-12)
                            << kind << " power " << power;
            // A corner node has one cell.
            EXPECT_DOUBLE_EQ(out[0], values[0]);
        }
    }
}

TEST_F(CellToNode, SetsAreAveragedTogether) {
    // A hexahedron and a prism on top of it share the nodes of one face.
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0,
                                    1, 1, 1, 1, 0, 1, 1, 0, 0, 2, 1, 0, 2, 0, 1, 2};
    mesh_info* mi = cells(xyz, {{"Hex", {0, 1, 2, 3, 4, 5, 6, 7}}, {"Prism", {4, 5, 7, 8, 9, 10}}});
    std::vector<float> out;
    EXPECT_EQ(average<float>(mi, {{2}, {6}}, 1, &out), 1);
    EXPECT_EQ(out, (std::vector<float>{2, 2, 2, 2, 4, 4, 2, 4, 6, 6, 6}));
    // The node data are written once, by the call for the last set: before it they are
    // untouched, and the buffers pass from call to call.
    std::vector<float> nodes(11, -1);
    float* weights = nullptr;
    char* marks = nullptr;
    const float hex[] = {2}, prism[] = {6};
    ASSERT_EQ(
        UTILcell_to_node(mi, 0, DTYPE_FLOAT, hex, 1, 0, nullptr, 0, nodes.data(), &weights, &marks),
        1);
    EXPECT_EQ(nodes, std::vector<float>(11, -1));
    ASSERT_NE(weights, nullptr);
    ASSERT_EQ(UTILcell_to_node(mi, 1, DTYPE_FLOAT, prism, 1, 0, nullptr, 0, nodes.data(), &weights,
                               &marks),
              1);
    EXPECT_EQ(nodes, out);
    EXPECT_EQ(weights, nullptr);
    EXPECT_EQ(marks, nullptr);
}

TEST_F(CellToNode, BadInputIsReportedAndLeavesTheNodeDataAsTheyWere) {
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    mesh_info* two = cells(xyz, {{"Line", {0, 1}}, {"Line", {1, 2}}});
    const float v[] = {1, 2};
    struct Case {
        const char* what;
        int32_t set, type, veclen;
        bool with_buffers_of_set0;
        int32_t veclen_of_set0;
    } cases[] = {
        {"a data type code past the last", 0, 7, 1, false, 1},
        {"a negative data type code", 0, -1, 1, false, 1},
        {"a set the mesh does not have", 2, DTYPE_FLOAT, 1, false, 1},
        {"a later set without the first set's buffers", 1, DTYPE_FLOAT, 1, false, 1},
        {"buffers of an average of another vector length", 1, DTYPE_FLOAT, 1, true, 2},
        {"no components", 0, DTYPE_FLOAT, 0, false, 1},
    };
    for (const Case& c : cases) {
        float* weights = nullptr;
        char* marks = nullptr;
        std::vector<float> nodes(6, -1);
        if (c.with_buffers_of_set0) {
            ASSERT_EQ(UTILcell_to_node(two, 0, DTYPE_FLOAT, v, c.veclen_of_set0, 0, nullptr, 0,
                                       nodes.data(), &weights, &marks),
                      1);
        }
        kt_test::Capture cap;
        EXPECT_EQ(UTILcell_to_node(two, c.set, c.type, v, c.veclen, 0, nullptr, 0, nodes.data(),
                                   &weights, &marks),
                  0)
            << c.what;
        EXPECT_EQ(nodes, std::vector<float>(6, -1)) << c.what;
        EXPECT_GE(cap.count(), 1u) << c.what;
        std::free(weights);
        std::free(marks);
    }

    // A cell naming a node outside the mesh, in a record made by hand.
    int64_t bad[] = {0, 1, 1, 7};
    int64_t* conn[] = {bad};
    int64_t ncells[] = {2};
    int32_t nn[] = {2};
    mesh_info mi{};
    mi.nnodes = 3;
    mi.nspace = 3;
    mi.ncell_sets = 1;
    mi.ncells = ncells;
    mi.cell_nnodes = nn;
    mi.connect = conn;
    std::vector<float> nodes(3, -1);
    kt_test::Capture cap;
    EXPECT_EQ(
        cell_to_node_func(&mi, 0, DTYPE_FLOAT, v, 1, 0, nullptr, 0, nodes.data(), nullptr, nullptr),
        0);
    EXPECT_EQ(nodes, std::vector<float>(3, -1));
    EXPECT_NE(cap.text().find("lists node 7"), std::string::npos);
}

TEST_F(CellToNode, KindsWithoutTheMethodAreReported) {
    mesh_info none{};
    mesh_methods empty{};
    none.methods = &empty;
    kt_test::Capture cap;
    std::vector<float> nodes(1);
    EXPECT_EQ(UTILcell_to_node(&none, 0, DTYPE_FLOAT, nodes.data(), 1, 0, nullptr, 0, nodes.data(),
                               nullptr, nullptr),
              0);
    EXPECT_NE(cap.text().find("UTILcell_to_node: no function found"), std::string::npos);
}

}  // namespace
