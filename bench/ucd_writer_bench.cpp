// UCD writing: a mesh of 64^3 hexahedra with a scalar and a 3-vector per node and a scalar per
// cell, encoded into /dev/null so that only the encoder is measured. The binary form is
// encoded at several GB/s, well above what a disc takes; the text form is bound by number
// formatting (about 3 million cells with their nodes and data per second; printf's "%f" made
// it 0.7 million).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "src/ucd/ucd_writer_encode.h"

namespace {

// Times the UCD encoder on one synthetic mesh, in its binary and its text form. MeshSource fills
// its vectors once and then answers the encoder's calls with pointers into them, so a run measures
// no mesh building. Both benchmarks go through encode(), which shares the single object behind
// mesh() and differs between them only in the binary flag. Cells per second are reported for both
// forms, bytes per second for the binary one alone.
constexpr int kUcdWriterCells = 64;  // per axis
constexpr int kUcdWriterNodes = kUcdWriterCells + 1;

// One object held in plain vectors.
class MeshSource : public KTucd_source {
  public:
    MeshSource() {
        const int64_t nn = int64_t(kUcdWriterNodes) * kUcdWriterNodes * kUcdWriterNodes;
        for (int k = 0; k < kUcdWriterNodes; ++k)
            for (int j = 0; j < kUcdWriterNodes; ++j)
                for (int i = 0; i < kUcdWriterNodes; ++i)
                    xyz_.insert(xyz_.end(), {i * 0.01f, j * 0.01f, k * 0.01f});
        // Node numbers run i fastest, then j, then k, the order in which the coordinates were
        // appended; changing one without the other would scramble the mesh. With 65 nodes per
        // axis, id(1, 2, 3) = 1 + 65 * (2 + 65 * 3) = 12806.
        auto id = [](int i, int j, int k) {
            return i + int64_t(kUcdWriterNodes) * (j + int64_t(kUcdWriterNodes) * k);
        };
        // Corners go round the k face, then round the k + 1 face in the same sense: the first cell
        // is 0, 1, 66, 65, 4225, 4226, 4291, 4290.
        for (int k = 0; k < kUcdWriterCells; ++k)
            for (int j = 0; j < kUcdWriterCells; ++j)
                for (int i = 0; i < kUcdWriterCells; ++i)
                    conn_.insert(conn_.end(),
                                 {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k),
                                  id(i, j + 1, k), id(i, j, k + 1), id(i + 1, j, k + 1),
                                  id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)});
        for (int64_t n = 0; n < nn; ++n) {
            p_.push_back(float(n) * 1e-6f);
            vel_.insert(vel_.end(), {1.0f, -0.5f, float(n) * 2e-6f});
        }
        cells_.assign(conn_.size() / 8, 0.25f);
    }
    int64_t object_count() override { return 1; }
    bool object(int64_t) override { return true; }
    void end_object() override {}
    int64_t nnodes() override { return int64_t(xyz_.size() / 3); }
    int nspace() override { return 3; }
    const float* coordinates() override { return xyz_.data(); }
    void transform(float mat[16], float xlate[3]) override {
        // Indices 0, 5, 10 and 15 are the diagonal, so this is the identity.
        for (int k = 0; k < 16; ++k) mat[k] = k % 5 == 0 ? 1.0f : 0.0f;
        xlate[0] = xlate[1] = xlate[2] = 0;
    }
    int ncell_sets() override { return 1; }
    KTucd_set_shape set_shape(int) override { return {int64_t(conn_.size() / 8), 3, 8, 1, 0}; }
    const int64_t* connect(int) override { return conn_.data(); }
    int material(int) override { return 1; }
    int node_components() override { return 2; }
    bool node_component(int comp, KTucd_component* out) override {
        out->veclen = comp == 0 ? 1 : 3;
        out->label = comp == 0 ? "pressure" : "velocity";
        out->units = comp == 0 ? "Pa" : "m/s";
        out->min.assign(size_t(out->veclen), 0.0f);
        out->max.assign(size_t(out->veclen), 1.0f);
        out->values = comp == 0 ? p_.data() : vel_.data();
        return true;
    }
    int cell_components(int) override { return 1; }
    int cell_veclen(int, int) override { return 1; }
    bool cell_component(int, int, KTucd_component* out) override {
        out->veclen = 1;
        out->label = "stress";
        out->units = "MPa";
        out->min = {0.0f};
        out->max = {1.0f};
        out->values = cells_.data();
        return true;
    }

    // Adds up the size from the mesh's counts instead of measuring output: 52 bytes a cell (8 node
    // ids at 4 bytes among them), 28 a node (3 coordinates and 4 data values as floats) and 4209
    // fixed. For 262,144 cells and 274,625 nodes that is 21,325,197 bytes. The terms must follow
    // any change to the components above.
    size_t binary_bytes() const {
        const size_t nn = xyz_.size() / 3, nc = cells_.size();
        return 1 + 24 + 16 * nc + 4 * conn_.size() + 12 * nn + 2048 + 4 + 16 + 32 + 16 * nn + 16 +
               2048 + 4 + 4 + 8 + 4 * nc + 4;
    }

  private:
    std::vector<float> xyz_, p_, vel_, cells_;
    std::vector<int64_t> conn_;
};

// Built on the first call, which encode() makes before its timed loop.
MeshSource& mesh() {
    static MeshSource m;
    return m;
}

void encode(benchmark::State& state, bool binary) {
    MeshSource& src = mesh();
    KTucd_encode_options opt;
    opt.binary = binary;
    opt.top_name = "bench";
    for (auto _ : state) {
        FILE* fp = std::fopen("/dev/null", binary ? "wb" : "w");
        if (!fp || KTucd_encode(fp, src, opt) != KTucd_status::ok) {
            if (fp) std::fclose(fp);
            state.SkipWithError("encoding failed");
            return;
        }
        // Closing inside the loop makes the flush of stdio's buffer part of the time.
        std::fclose(fp);
    }
    state.SetItemsProcessed(state.iterations() * src.set_shape(0).ncells);
}

void BM_UcdWriteBinary(benchmark::State& state) {
    encode(state, true);
    state.SetBytesProcessed(state.iterations() * int64_t(mesh().binary_bytes()));
}
BENCHMARK(BM_UcdWriteBinary)->Unit(benchmark::kMillisecond);

void BM_UcdWriteAscii(benchmark::State& state) {
    encode(state, false);
}
BENCHMARK(BM_UcdWriteAscii)->Unit(benchmark::kMillisecond);

}  // namespace
