// Writers and the image reader: a field file of three scalar components interleaved node by
// node, and a ZIV image written and read back row by row straight into the field.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/fieldfile/field_writer.h"
#include "src/image/image_reader.h"
#include "src/image/image_writer.h"
#include "src/writers/writer_dispatch.h"
#include "tests/support/v_defs.h"

namespace {

bool load_types() {
    // A KT_SOURCE_V set by the caller wins. Otherwise the folder is cut from this source's own
    // path, so /a/bench/writers_bench.cpp gives /a/v, and the path compiled in has to contain
    // "/bench/".
    if (!std::getenv("KT_SOURCE_V")) {
        std::string here = __FILE__;
        setenv("KT_SOURCE_V", (here.substr(0, here.rfind("/bench/")) + "/v").c_str(), 0);
    }
    // The library enters a benchmark function once per argument and may enter it again to settle
    // the iteration count, and each entry creates objects under the same fixed names.
    OMtest_reset();
    return kt_test::loadObjectDefinitions(
        {"gd.v", "templ.v", "templ_readers.v", "templ_writers.v"});
}

// The process id keeps two runs at the same time from writing over each other's files.
std::string scratch(const char* name) {
    return "/tmp/kt_bench_" + std::to_string(getpid()) + "_" + name;
}

OMobj_id uniform(int64_t edge, int ndim, int nspace) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field_Unif", "f");
    std::vector<int64_t> dims(ndim, edge);
    // The lower corner comes first, then the upper one: edge 64 in three dimensions gives {0,0,0,
    // 63,63,63}, which puts neighbouring nodes one unit apart.
    std::vector<float> corners(2 * nspace, 0.0f);
    for (int a = 0; a < nspace; ++a) corners[nspace + a] = static_cast<float>(edge - 1);
    FLDset_nspace(f, nspace);
    FLDset_ndim(f, ndim);
    FLDset_dims(f, dims.data());
    FLDset_points(f, corners.data(), static_cast<int64_t>(corners.size()), 0);
    return f;
}

void BM_FieldWriterThreeComponents(benchmark::State& state) {
    if (!load_types()) return state.SkipWithError("cannot load the object definitions");
    const int64_t edge = state.range(0);
    const int64_t n = edge * edge * edge;
    OMobj_id f = uniform(edge, 3, 3);
    FLDset_node_data_ncomp(f, 3);
    std::vector<float> v(n, 1.5f);
    // All three components are filled from the one array of n values, one value per node each.
    for (int c = 0; c < 3; ++c) {
        FLDset_node_data_comp(f, c, 1, "c", "");
        FLDset_node_data(f, c, v.data(), 4, n, 0);
    }
    // The writer gets its arguments from this group: the path as a string and the field through a
    // reference, both set before the timed loop.
    OMparse_buffer(OMinst_obj, "group w { string filename; Field &input; };", 0);
    OMobj_id w = OMfind_subobj(OMinst_obj, OMstr_to_name("w"), 0);
    const std::string path = scratch("f.fld");
    OMset_name_str_val(w, OMstr_to_name("filename"), path.c_str());
    OMset_obj_ref(OMfind_subobj(w, OMstr_to_name("input"), 0), f, 0);
    for (auto _ : state)
        if (KTWriteField_update(w, 0, 0) != 1) state.SkipWithError("write failed");
    // Counts the field values only: edge 64 has 262144 nodes, times 3 components of 4 bytes, so
    // 3145728 bytes a pass.
    state.SetBytesProcessed(state.iterations() * n * 3 * 4);
    std::remove(path.c_str());
}
BENCHMARK(BM_FieldWriterThreeComponents)->Arg(64)->Arg(160)->Unit(benchmark::kMillisecond);

void BM_ImageWriteAndRead(benchmark::State& state) {
    if (!load_types()) return state.SkipWithError("cannot load the object definitions");
    const int64_t edge = state.range(0);
    OMobj_id f = uniform(edge, 2, 2);
    FLDset_node_data_ncomp(f, 1);
    // One component of four bytes per node, so px holds edge * edge * 4 values.
    FLDset_node_data_comp(f, 0, 4, "", "");
    FLDset_node_data_id(f, 0, FLD_ID_BYTE_COLORS);
    std::vector<unsigned char> px(edge * edge * 4, 200);
    FLDset_node_data(f, 0, px.data(), 1, static_cast<int64_t>(px.size()), 0);
    OMobj_id out = FLDcreate(OMinst_obj, "Field_Unif", "out");
    const std::string path = scratch("i.x");
    for (auto _ : state) {
        FILE* fp = std::fopen(path.c_str(), "wb");
        int ok = KTwrite_image(fp, f);
        // Closing flushes the buffered image, so that the reader opening the same path finds all
        // of it.
        std::fclose(fp);
        fp = std::fopen(path.c_str(), "rb");
        // After a failed write the reader is not called, but the file is still closed below.
        ok = ok && KTread_image(path.c_str(), fp, OMnull_obj, out, 0) == 1;
        std::fclose(fp);
        if (!ok) state.SkipWithError("image round trip failed");
    }
    // The factor 2 counts the pixels once written and once read: 2097152 bytes a pass at edge 512.
    state.SetBytesProcessed(state.iterations() * edge * edge * 4 * 2);
    std::remove(path.c_str());
}
BENCHMARK(BM_ImageWriteAndRead)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
