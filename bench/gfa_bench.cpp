// Frame archives of 100 captured frames of a lit, coloured triangle surface the size of the
// isosurface example's (a 101 x 101 grid: 20 000 triangles, its shape changing from frame to
// frame, so that every frame brings its own geometry block): the archive (one gzip stream)
// written and read back, and the disc store's plain cache file written and read back. Rates
// are of the archive's content (the bytes before compression) and of the cache file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_archive.h"
#include "src/gfa/gfa_store.h"

namespace gfa_bench {

// Number of frames captured; the archive is opened for this count, and the read benchmark fails if
// the flipbook it loads holds any other number.
constexpr int kFrames = 100;
// Vertices per side: 101 x 101 = 10,201 vertices and 100 x 100 x 2 = 20,000 triangles. In memory a
// frame takes three float arrays of 122,412 bytes and 480,000 bytes of indices, about 0.85 MB.
constexpr int kGrid = 101;

// A view, state and camera wired together without a running viewer. It serves as the source once
// capture_all has run, and as the empty target of a load before that. The view points at members
// of the same struct, so a copied or moved Capture would still refer to the old one.
struct Capture {
    GDview view{};
    GDstate state{};
    GDcamera camera{};
    GDcamera* cams[1] = {&camera};
    GDobject* object = nullptr;

    Capture() {
        view.state = &state;
        view.renderer = GD_RENDERER_REC;
        view.cameras = cams;
        view.ncams = 1;
        state.view = &view;
        state.camera_dim = 3;
    }
    // The flipbooks go first, while the view and camera they hang on still exist. In a load target
    // the object is null and is skipped.
    ~Capture() {
        GDview_free_flipbooks(&view);
        if (object) {
            GDobject_free_cache(object);
            std::free(object);
        }
        std::free(camera.objs);
    }

    // The surface of frame f in the object's cache.
    void surface(int f) {
        // Releases the object's hold on the previous surface, so that each frame gets a cache
        // block of its own instead of one more geometry in the old block.
        GDobject_free_cache(object);
        auto alloc = [&](size_t n) { return GDcache_alloc(object, &state, n); };
        auto* g = static_cast<GDgeom*>(alloc(sizeof(GDgeom)));
        // Only some of the fields are set below; the rest must read as zero or null.
        std::memset(g, 0, sizeof *g);
        std::strcpy(g->name, "density 0.5");
        const int64_t n = int64_t(kGrid) * kGrid;
        const int64_t cells = int64_t(kGrid - 1) * (kGrid - 1) * 2;
        g->type = GD_PRIM_TRIS;
        g->nverts = n;
        g->nspace = 3;
        g->ncells = cells;
        // 12 bytes per vertex: three floats each for position, normal and colour.
        auto* v = static_cast<float*>(alloc(12 * static_cast<size_t>(n)));
        auto* nm = static_cast<float*>(alloc(12 * static_cast<size_t>(n)));
        auto* c = static_cast<float*>(alloc(12 * static_cast<size_t>(n)));
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const int64_t k = int64_t(j) * kGrid + i;
                const float x = i / float(kGrid - 1), y = j / float(kGrid - 1);
                // Only the phase depends on f, so z changes from frame to frame while x, y,
                // normals, colours and triangles repeat. At x = y = 0 the height is 0 in frame 0
                // and 0.2 * sin(1), about 0.168, in frame 10.
                const float z = 0.2f * std::sin(6.0f * x + 0.1f * f) * std::cos(5.0f * y);
                v[3 * k] = x, v[3 * k + 1] = y, v[3 * k + 2] = z;
                nm[3 * k] = 0, nm[3 * k + 1] = 0, nm[3 * k + 2] = 1;
                c[3 * k] = x, c[3 * k + 1] = 0.5f, c[3 * k + 2] = 1 - x;
            }
        auto* conn = static_cast<int64_t*>(alloc(sizeof(int64_t) * 3 * static_cast<size_t>(cells)));
        int64_t* p = conn;
        for (int j = 0; j + 1 < kGrid; ++j)
            for (int i = 0; i + 1 < kGrid; ++i) {
                // Corners of a cell, counted from 0: b is next to a, d is one row on, e is
                // opposite a. The first cell has a = 0, b = 1, d = 101, e = 102 and gives
                // triangles 0 1 102 and 0 102 101, wound the same way.
                const int64_t a = int64_t(j) * kGrid + i, b = a + 1, d = a + kGrid, e = d + 1;
                *p++ = a, *p++ = b, *p++ = e, *p++ = a, *p++ = e, *p++ = d;
            }
        // The arrays came from the cache allocator, so they are marked as owned by the cache and
        // are not freed one by one here.
        g->verts = {v, nullptr, GD_OWNER_CACHE};
        g->normals = {nm, nullptr, GD_OWNER_CACHE};
        g->colors = {c, nullptr, GD_OWNER_CACHE};
        g->conn = conn;
        g->conn_owner = GD_OWNER_CACHE;
        GDcache_add_geom(object, g, &state, GD_PRIM_TRIS, nullptr, GD_PRIM_TRIS, nullptr);
    }

    // Meant to run once per Capture: a second call would overwrite the object and the camera's
    // list without freeing them. The object has to be in the camera's list before the first frame
    // is captured.
    void capture_all() {
        object = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        object->cached = 1;
        object->visible = 1;
        object->dmap = object->input = object->id = OMnull_obj;
        camera.objs = static_cast<GDobject**>(std::malloc(sizeof(GDobject*)));
        camera.objs[0] = object;
        camera.nobjs = 1;
        for (int f = 0; f < kFrames; ++f) {
            surface(f);
            GD_camera_capture_frame(&view, &camera, 1000, 0);
        }
        view.nframes = kFrames;
    }
};

// The archive as capture writes it: the frames' geometry, then the camera with its frames.
int write_archive(GDview* view, const std::string& path) {
    GDflipbook* fb = view->cameras[0]->flipbook;
    std::vector<GDcache*> blocks;
    // Takes the cache of each frame's first object for the view's renderer, in frame order; a
    // frame here has exactly one object.
    for (GDframe* f = fb->head; f; f = f->next) blocks.push_back(f->objs[0]->cache[view->renderer]);
    GFAFileWrite* h = GFAinit_animation(path.c_str(), 0, kFrames, 0, 3 * kFrames);
    if (!h) return 0;
    GFAwrite_geometry_list(h, static_cast<int>(blocks.size()));
    for (GDcache* b : blocks) {
        GFAwrite_geometry(h, b->serial, 1);
        GFAwrite_cache(h, b->head);
    }
    // These tables are written even though they are empty, each with a count of 0.
    for (auto list : {GFAwrite_xform_list, GFAwrite_props_list, GFAwrite_modes_list,
                      GFAwrite_texture_list, GFAwrite_txtrxform_list})
        list(h, 0);
    GFAwrite_camera_list(h, 1);
    GFAwrite_camera(h, view->cameras[0]);
    GFAwrite_frame_list(h, fb->count);
    int index = 0;
    for (GDframe* f = fb->head; f; f = f->next) {
        GFAwrite_frame(h, f);
        const GDobject* o = f->objs[0];
        // The object refers to its geometry by serial number, which is why the blocks were written
        // with theirs above. With the other tables empty it has no entries to name there and
        // passes -1.
        GFAwrite_object(h, index, o->cache_serial, -1, -1, -1, -1, -1, o);
    }
    return GFAend_animation(h);
}

// Counts the bytes after decompression by reading the file through to its end. A file that cannot
// be opened counts as 0, and a read error ends the count early.
int64_t content_bytes(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    int64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (int n; f && (n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0;) total += n;
    if (f) gzclose(f);
    return total;
}

// Built on the first call, ahead of the caller's timed loop, and shared by all the benchmarks. It
// is never deleted, so no teardown runs at exit.
Capture& captured() {
    static Capture* c = [] {
        auto* c = new Capture;
        c->capture_all();
        return c;
    }();
    return *c;
}

void BM_GfaArchiveWrite(benchmark::State& state) {
    Capture& c = captured();
    kt_bench::ScratchFolder dir("gfa_bench");
    const std::string path = dir.file("frames.gfa");
    for (auto _ : state)
        if (!write_archive(&c.view, path)) state.SkipWithError("the archive was not written");
    // Measured after the loop, since it decompresses the whole archive.
    const int64_t bytes = content_bytes(path);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["content_MB"] = bytes / 1e6;
    state.counters["file_MB"] = kt_bench::file_size(path) / 1e6;
}
BENCHMARK(BM_GfaArchiveWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GfaArchiveRead(benchmark::State& state) {
    Capture& c = captured();
    kt_bench::ScratchFolder dir("gfa_bench");
    const std::string path = dir.file("frames.gfa");
    if (!write_archive(&c.view, path)) state.SkipWithError("the archive was not written");
    for (auto _ : state) {
        // A fresh target each time, so the time includes freeing the loaded frames as well as
        // reading them.
        Capture replay;
        if (GFAload_animation(&replay.view, nullptr, path.c_str(), 0) != 1 || !replay.camera.flipbook ||
            replay.camera.flipbook->count != kFrames)
            state.SkipWithError("the archive was not read back");
    }
    state.SetBytesProcessed(state.iterations() * content_bytes(path));
}
BENCHMARK(BM_GfaArchiveRead)->Unit(benchmark::kMillisecond)->UseRealTime();

int64_t size_of(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 ? st.st_size : 0;
}

void BM_GfaDiscStoreWrite(benchmark::State& state) {
    Capture& c = captured();
    int64_t bytes = 0;
    for (auto _ : state) {
        DiscFrameManager store(&c.view);
        if (!store.createDiscCache(nullptr) || !store.writeCache())
            state.SkipWithError("the store was not written");
        // Read while the store still exists, as the path comes from it. Creating and destroying
        // the store are part of the timed work.
        bytes = size_of(store.cachePath());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_MB"] = bytes / 1e6;
}
BENCHMARK(BM_GfaDiscStoreWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GfaDiscStoreRead(benchmark::State& state) {
    Capture& c = captured();
    DiscFrameManager store(&c.view);
    if (!store.createDiscCache(nullptr) || !store.writeCache())
        state.SkipWithError("the store was not written");
    const int64_t bytes = size_of(store.cachePath());
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the frames from memory with the clock stopped, so that restoreAll has to bring
        // them back. The file was written just before, so the system's page cache may serve the
        // reads.
        store.releaseMemory();
        state.ResumeTiming();
        store.restoreAll();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_GfaDiscStoreRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace gfa_bench
