// Polygon and triangle files made by other programs: the small ones kept in tests/data (from
// Debian's assimp-testmodels, BSD licensed; see tests/data/polygon/README), and, when
// scripts/fetch-test-models has unpacked them, every OBJ, PLY, VTK and STL file of
// assimp-testmodels and openscad-testing-data.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/georead/poly_test_util.h"

namespace poly_test {
namespace {

struct RealFile {
    const char* path;  // under tests/data
    const char* reader;
    int64_t nnodes;
    std::vector<int64_t> cells_per_set;
    bool colours;     // the first set has a colour component
    size_t reports;   // reports expected while reading
};

const std::vector<RealFile>& kept_files() {
    static const std::vector<RealFile> files = {
        {"polygon/box.obj", "KTpolygonReader", 8, {6}, false, 0},
        {"polygon/box_without_lineending.obj", "KTpolygonReader", 8, {6}, false, 0},
        // Materials "mtl" and "mtl2" of its library, both white, and "mtl3", which it lacks
        // (told once): the colours are all white.
        {"polygon/cube_usemtl.obj", "KTpolygonReader", 8, {12}, true, 1},
        {"polygon/concave_polygon.obj", "KTpolygonReader", 64, {1}, true, 0},
        // Numbers with signs, exponents and trailing points.
        {"polygon/number_formats.obj", "KTpolygonReader", 15, {1}, false, 0},
        // Faces naming vertex 12 and 0 of eight: left out and told; -1 is the last vertex.
        {"polygon/malformed.obj", "KTpolygonReader", 8, {4}, false, 1},
        {"polygon/cube.ply", "KTpolygonReader", 8, {6}, false, 0},
        {"polygon/cube_binary.ply", "KTpolygonReader", 8, {12}, false, 0},
        {"polygon/float-color.ply", "KTpolygonReader", 3, {1}, false, 0},
        // A vertex element with a list property that its records lack, and no face element:
        // nodes only, and one report of the short records.
        {"polygon/issue623.ply", "KTpolygonReader", 24, {0}, false, 1},
        {"triangle/triangle.stl", "KTtriangleReader", 3, {1}, false, 0},
        {"triangle/triangle_with_two_solids.stl", "KTtriangleReader", 6, {1, 1}, false, 0},
        {"triangle/triangle_with_empty_solid.stl", "KTtriangleReader", 3, {1, 0}, false, 0},
        // ASCII STL from a modeller: 285 facets over 146 distinct corners.
        {"triangle/sphereWithHole.stl", "KTtriangleReader", 146, {285}, false, 0},
    };
    return files;
}

void expect_sound(const Mesh& m) {
    EXPECT_EQ(static_cast<int64_t>(m.xyz.size()), 3 * m.nnodes);
    for (const Set& s : m.sets)
        for (int64_t n : s.nodes) {
            EXPECT_GE(n, 0);
            EXPECT_LT(n, m.nnodes);
        }
}

TEST_F(PolyReadTest, FilesOfOtherProgramsKeptWithTheTests) {
    for (const RealFile& f : kept_files()) {
        SCOPED_TRACE(f.path);
        kt_test::Capture capture;
        const Mesh m = view(out_of(reader(f.reader, test_data(f.path))));
        expect_sound(m);
        std::vector<int64_t> cells;
        for (const Set& s : m.sets) cells.push_back(s.ncells);
        EXPECT_EQ(m.nnodes, f.nnodes);
        EXPECT_EQ(cells, f.cells_per_set);
        ASSERT_FALSE(m.sets.empty());
        EXPECT_EQ(m.sets[0].ncomp == 1, f.colours);
        EXPECT_EQ(capture.count(), f.reports) << capture.text();
    }
}

TEST_F(PolyReadTest, EveryFetchedModelReadsWithoutHarm) {
    const std::string root = fetched_models();
    if (root.empty())
        GTEST_SKIP() << "the downloaded test models are absent; scripts/fetch-test-models "
                        "unpacks them into build/test-models";
    int64_t files = 0;
    std::vector<std::filesystem::directory_entry> entries;
    for (const char* pkg : {"assimp", "openscad"}) {
        const std::filesystem::path top = std::filesystem::path(root) / pkg;
        if (!std::filesystem::exists(top)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 std::filesystem::canonical(top)))
            entries.push_back(e);
    }
    // One line per file: what a reader made of it, to compare with what other programs show.
    for (const auto& e : entries) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        const char* type = nullptr;
        if (ext == ".obj" || ext == ".OBJ" || ext == ".ply" || ext == ".PLY" || ext == ".vtk" ||
            ext == ".VTK")
            type = "KTpolygonReader";
        else if (ext == ".stl" || ext == ".STL")
            type = "KTtriangleReader";
        if (!type) continue;
        SCOPED_TRACE(e.path().string());
        kt_test::Capture capture;
        const Mesh m = view(out_of(reader(type, e.path().string())));
        expect_sound(m);
        int64_t cells = 0;
        for (const Set& s : m.sets) cells += s.ncells;
        std::printf("%s: %lld nodes, %zu sets, %lld cells, %zu reports%s%s\n",
                    e.path().filename().c_str(), (long long)m.nnodes, m.sets.size(),
                    (long long)cells, capture.count(), capture.count() ? ": " : "",
                    capture.count() ? capture.records()[0].text.c_str() : "");
        ++files;
        kt_test::destroyInstances();
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace poly_test
