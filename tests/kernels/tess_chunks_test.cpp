// Second-order sets walked in tessellated chunks: chunk sizes, what the kernel sees on the copy,
// cells mapped back, and the caller's record untouched after success, failure and interruption.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/tess_chunks.h"
#include "tests/support/v_defs.h"

namespace {

// Not a multiple of 1024 or 1000, so a walk with either size ends in a shorter chunk: 2500 = 1024
// + 1024 + 452.
constexpr int64_t kCells = 2500;
constexpr int32_t kSet = 1;  // the second-order set follows a first-order one

// Four triangles per quadratic triangle, from its own nodes.
constexpr int kSubTris[4][3] = {{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}};

// Atomic because the worker test runs the tessellation from four threads at once. SetUp puts it
// back to 0 for each test.
std::atomic<int> g_tess_calls{0};
int g_tess_fail_at = 0;  // the n-th call fails (0: none)

// Stands in for the tessellation method of the quadratic set. The counts are written before the
// failure check, so a failing call leaves sizes that look valid beside a null list, and only the
// return value and the pointer tell the failure.
int fake_tesselate_tri_2(int64_t n, const int64_t* connect, int64_t* out_ncells,
                         int64_t** out_connect, int32_t* out_nnodes) {
    *out_ncells = 4 * n;
    *out_nnodes = 3;
    // The counter is raised before the comparison, so the first call is number 1 and a
    // g_tess_fail_at of 0 never matches.
    if (++g_tess_calls == g_tess_fail_at) {
        *out_connect = nullptr;
        return 0;
    }
    auto* out = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 12 * n, nullptr));
    *out_connect = out;
    if (!out) return 0;
    // Cell 1 with nodes 6 to 11 becomes (6, 9, 11), (7, 10, 9), (8, 11, 10) and (9, 10, 11). The
    // four triangles of a cell stay together and in cell order, which is what lets a triangle
    // number be mapped back by dividing by 4.
    for (int64_t c = 0; c < n; ++c)
        for (const auto& t : kSubTris)
            for (int k : t) *out++ = connect[6 * c + k];
    return 1;
}

// Passed through the walk's untyped argument: the test fills in the stop rule and the expected
// source state, and record_chunk adds what it saw.
struct ChunkSeen {
    std::vector<int64_t> first, ncells;
    int stop_at = 0;  // the n-th chunk returns `stop_with`
    int stop_with = 1;
    bool ok = true;  // every chunk looked as it should
    const mesh_info* source = nullptr;
    int64_t* source_connect = nullptr;
};

// Gathers its checks into one flag that the test reads after the walk. The return value steers the
// walk: 1 goes on, while 0 (failure) or -1 (interruption) ends it and becomes the walk's own
// result.
int record_chunk(const UTILtess_chunk* c, void* arg) {
    auto* seen = static_cast<ChunkSeen*>(arg);
    seen->first.push_back(c->first);
    seen->ncells.push_back(c->ncells);
    const mesh_info* m = c->mi;
    const int64_t n = c->ncells;
    // The sizes and the pointer are checked first because the block below reads up to entry 12n -
    // 1 of the list.
    bool ok = c->set == kSet && c->set_ncells == kCells && c->sub_ncells == 4 * n &&
              c->sub_nnodes == 3 && m->ncells[kSet] == 4 * n && m->cell_nnodes[kSet] == 3 &&
              m->connect[kSet] != nullptr;
    if (ok) {
        // Cell b of the set has the nodes 6b .. 6b + 5: the chunk's first triangle is
        // (6b, 6b + 3, 6b + 5) and its last one comes from its last cell.
        const int64_t* t = m->connect[kSet];
        // For the second chunk of 1024, b = 1024 and e = 2047: the list starts 6144, 6147, 6149,
        // and its last triangle runs from 12285 to 12287.
        const int64_t b = c->first, e = c->first + n - 1;
        ok = t[0] == 6 * b && t[1] == 6 * b + 3 && t[2] == 6 * b + 5 &&
             t[12 * n - 3] == 6 * e + 3 && t[12 * n - 1] == 6 * e + 5;
    }
    // The caller's record keeps the set as it is while the kernel runs.
    ok = ok && seen->source->ncells[kSet] == kCells && seen->source->cell_nnodes[kSet] == 6 &&
         seen->source->connect[kSet] == seen->source_connect;
    // Triangles 0 and 3 are the ends of the chunk's first cell and 4 begins the next one. In a
    // chunk of one cell, 4 lies past the last triangle and is still expected to give first + 1.
    int64_t cells[] = {0, 3, 4, 4 * n - 1};
    UTILtess_map_cells(c, cells, 4);
    ok = ok && cells[0] == c->first && cells[1] == c->first && cells[2] == c->first + 1 &&
         cells[3] == c->first + n - 1;
    // Only ever cleared, so one bad chunk is not hidden by later good ones.
    if (!ok) seen->ok = false;
    return static_cast<int>(seen->first.size()) == seen->stop_at ? seen->stop_with : 1;
}

int g_fetches = 0;
mesh_get_connect_fn g_real_get_connect = nullptr;
int counting_get_connect(mesh_info* mi, int32_t set, int64_t** out) {
    ++g_fetches;
    return g_real_get_connect(mi, set, out);
}
int failing_get_connect(mesh_info*, int32_t, int64_t**) {
    return 0;
}

class TessChunks : public ::testing::Test {
  protected:
    // The named function is registered before the mesh record is built; the last assertion
    // confirms that the record picked it up for the second-order set.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(OMadd_named_func(fake_tesselate_tri_2, "tesselate_tri_2"), 1);
        g_tess_calls = 0;
        g_tess_fail_at = 0;
        // A first-order set, then 2500 quadratic triangles with nodes of their own.
        field = FLDcreate(OMinst_obj, "Mesh", "m");
        ASSERT_EQ(FLDset_nnodes(field, 6 * kCells), 1);
        ASSERT_EQ(FLDset_nspace(field, 3), 1);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDadd_cell_set(field, "Tri"), 1);
        ASSERT_EQ(FLDget_cell_set(field, 0, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, 1), 1);
        // This array is on the stack, so it is passed with a last argument of 0. The list below
        // comes from ARRalloc, is passed with 1 and is not freed here.
        int64_t tri[] = {0, 1, 2};
        ASSERT_EQ(FLDset_node_connect(set, tri, 3, 0), 1);
        ASSERT_EQ(FLDadd_cell_set(field, "Tri2"), 1);
        ASSERT_EQ(FLDget_cell_set(field, kSet, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, kCells), 1);
        auto* list = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 6 * kCells, nullptr));
        // Numbering the nodes straight through gives cell b the nodes 6b to 6b + 5, so every
        // expected entry can be worked out from the cell number alone.
        for (int64_t i = 0; i < 6 * kCells; ++i) list[i] = i;
        ASSERT_EQ(FLDset_node_connect(set, list, 6 * kCells, 1), 1);
        ASSERT_EQ(FLDget_mesh_info(field, &mi), 1);
        ASSERT_EQ(mi->cell_methods[kSet].tesselate, fake_tesselate_tri_2);
    }
    void TearDown() override {
        FLDfree_mesh_info(mi);
        OMclear_named_funcs();
        OMtest_reset();
    }

    // Fills the record's list on first use. Tests call it before they count live blocks or start
    // threads, so that the fetch is neither counted as a leftover block nor done by several
    // workers.
    int64_t* fetched_connect() {
        if (!mi->connect[kSet]) mi->get_connect(mi, kSet, &mi->connect[kSet]);
        return mi->connect[kSet];
    }

    OMobj_id field = OMnull_obj;
    mesh_info* mi = nullptr;
};

TEST_F(TessChunks, ChunkSizesOfTheKernels) {
    struct Case {
        int64_t size;
        std::vector<int64_t> ncells;
    } cases[] = {
        {UTIL_TESS_CHUNK_ISO_CUT, {1024, 1024, 452}},
        {UTIL_TESS_CHUNK_LINE_CONTOUR, {1000, 1000, 500}},
        {kCells, {kCells}},
        {1, std::vector<int64_t>(kCells, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ChunkSeen seen;
        seen.source = mi;
        seen.source_connect = fetched_connect();
        const int64_t live = ARRtest_live_blocks();
        EXPECT_EQ(UTILtess_chunks(mi, kSet, c.size, record_chunk, &seen), 1);
        EXPECT_EQ(seen.ncells, c.ncells);
        int64_t expect_first = 0;
        for (size_t k = 0; k < c.ncells.size(); ++k) {
            EXPECT_EQ(seen.first[k], expect_first);
            expect_first += c.ncells[k];
        }
        EXPECT_TRUE(seen.ok);
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }
}

// Each case stops the walk at a different point. With the second tessellation failing, the kernel
// has seen one chunk; with the kernel stopping at chunk 2, it has seen two.
TEST_F(TessChunks, TheRecordIsLeftAsItWasOnEveryPath) {
    struct Case {
        const char* name;
        int stop_at, stop_with, tess_fail_at;
        int result;
        size_t chunks;
    } cases[] = {
        {"success", 0, 1, 0, 1, 3},
        {"kernel failure", 2, 0, 0, 0, 2},
        {"interruption", 2, -1, 0, -1, 2},
        {"tessellation failure", 0, 1, 2, 0, 1},
        {"first tessellation fails", 0, 1, 1, 0, 0},
    };
    int64_t* const connect = fetched_connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_tess_calls = 0;
        g_tess_fail_at = c.tess_fail_at;
        ChunkSeen seen;
        seen.source = mi;
        seen.source_connect = connect;
        seen.stop_at = c.stop_at;
        seen.stop_with = c.stop_with;
        // Taken after the connect list was fetched, so an equal count afterwards means that each
        // path released its tessellated lists.
        const int64_t live = ARRtest_live_blocks();
        EXPECT_EQ(UTILtess_chunks(mi, kSet, 1024, record_chunk, &seen), c.result);
        EXPECT_EQ(seen.first.size(), c.chunks);
        EXPECT_TRUE(seen.ok);
        EXPECT_EQ(mi->ncells[kSet], kCells);
        EXPECT_EQ(mi->cell_nnodes[kSet], 6);
        EXPECT_EQ(mi->connect[kSet], connect);
        EXPECT_EQ(mi->ncells[0], 1);
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }
}

TEST_F(TessChunks, SetsWithoutTessellationAreSkipped) {
    ChunkSeen seen;
    seen.source = mi;
    EXPECT_EQ(UTILtess_chunks(mi, 0, 1024, record_chunk, &seen), 1);
    EXPECT_TRUE(seen.first.empty());
    EXPECT_EQ(g_tess_calls.load(), 0);

    // Only sets 0 and 1 exist. A bad set index, a zero chunk size and a missing kernel are refused
    // with 0, unlike a set with nothing to tessellate, which counts as success.
    EXPECT_EQ(UTILtess_chunks(mi, 2, 1024, record_chunk, &seen), 0);
    EXPECT_EQ(UTILtess_chunks(mi, kSet, 0, record_chunk, &seen), 0);
    EXPECT_EQ(UTILtess_chunks(mi, kSet, 1024, nullptr, &seen), 0);
    EXPECT_TRUE(seen.first.empty());
}

TEST_F(TessChunks, TheConnectListIsFetchedOnce) {
    // Saved before the swap, because counting_get_connect forwards to it.
    g_real_get_connect = mi->get_connect;
    mi->get_connect = counting_get_connect;
    g_fetches = 0;
    for (int run = 0; run < 2; ++run) {
        ChunkSeen seen;
        seen.source = mi;
        // The list is not fetched yet, so there is no pointer to compare with; this test looks at
        // the chunk count and leaves the ok flag alone.
        seen.source_connect = nullptr;
        EXPECT_EQ(UTILtess_chunks(mi, kSet, 1024, record_chunk, &seen), 1);
        EXPECT_EQ(seen.ncells.size(), 3u);
    }
    // Two walks of three chunks share one fetch, since the first leaves the list in the caller's
    // record.
    EXPECT_EQ(g_fetches, 1);
    int64_t* stored = nullptr;
    int64_t size = 0;
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(field, kSet, &set), 1);
    ASSERT_EQ(FLDget_node_connect(set, &stored, &size, 0), 1);
    EXPECT_EQ(mi->connect[kSet], stored);
    ARRfree(stored);

    // A list that cannot be had ends the walk with the kernels' report.
    mi->connect[kSet] = nullptr;
    mi->get_connect = failing_get_connect;
    ChunkSeen seen;
    ERRcapture_start();
    EXPECT_EQ(UTILtess_chunks(mi, kSet, 1024, record_chunk, &seen), 0);
    auto reports = ERRcapture_stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].routine, "fld_info");
    EXPECT_EQ(reports[0].text, "unable to get cell set connect list");
    EXPECT_TRUE(seen.first.empty());
    mi->get_connect = g_real_get_connect;
}

// Workers that chunk the same set at once each see their own chunk on their own copy.
int check_own_chunk(const UTILtess_chunk* c, void* arg) {
    auto* bad = static_cast<std::atomic<int>*>(arg);
    // Looking again and again, with a yield between, gives the other workers time to move to other
    // chunks. Were the record shared, their sizes or lists would show up here.
    for (int k = 0; k < 50; ++k) {
        const int64_t* t = c->mi->connect[kSet];
        if (c->mi->ncells[kSet] != 4 * c->ncells || t[0] != 6 * c->first) {
            ++*bad;
            return 0;
        }
        std::this_thread::yield();
    }
    return 1;
}

TEST_F(TessChunks, WorkersChunkOneRecordAtOnce) {
    // Fetched up front so that the workers only find the list in place and none has to store it in
    // the shared record.
    fetched_connect();
    std::atomic<int> bad{0};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // Chunks of 7 give each worker 358 rounds, 357 full ones and one of a single cell, so
            // the walks overlap many times.
            if (UTILtess_chunks(mi, kSet, 7, check_own_chunk, &bad) == 1) ++done;
        });
    for (auto& t : workers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(mi->ncells[kSet], kCells);
}

}  // namespace
