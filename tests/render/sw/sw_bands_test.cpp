// Large strip records drawn in bands of rows on several threads give the same frame and depth
// bytes as on one thread, whatever the shading path: triangles that cross band edges carry
// their attributes over the rows outside, overlapping triangles meet every pixel in the same
// order, and batches that need the clipper are drawn by every band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

// A strip that wanders over the view and a little beyond it (so that some batches go to the
// clipper), with triangles of a few to a few dozen rows that overlap at many depths.
struct BandStrip {
    std::vector<float> verts, normals, colours, alphas;
    std::vector<int64_t> nodes;  // the node each vertex was taken from, when named
    std::vector<float> name_verts, name_normals, name_colours;  // per name, when kept
    GDgeom g;

    explicit BandStrip(int n) {
        uint32_t seed = 12345u;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;  // 0..1
        };
        float p[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                p[k] += (next() - 0.5f) * (k == 2 ? 0.5f : 0.35f);
                const float bound = k == 2 ? 0.9f : 1.25f;
                if (p[k] > bound) p[k] = 2 * bound - p[k];
                if (p[k] < -bound) p[k] = -2 * bound - p[k];
                verts.push_back(p[k]);
            }
            float nx = next() - 0.5f, ny = next() - 0.5f, nz = next() + 0.2f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            normals.insert(normals.end(), {nx / len, ny / len, nz / len});
            colours.insert(colours.end(), {next(), next(), next()});
            alphas.push_back(0.2f + 0.7f * next());
        }
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        g.type = GD_PRIM_POLYTRI;
        g.nspace = 3;
        g.nverts = n;
        g.verts.data = verts.data();
    }
};

struct BandCase {
    const char* name;
    int surface;      // modes[2]
    bool normals, colours, alphas;
    bool transparent;
    bool depth_cue;
    int cull;
    bool perspective;
};

// Frame then depth bytes of the records drawn in turn on the given number of threads, each
// with the strip's arrays from its own first vertex.
std::vector<uint8_t> band_frame(const BandCase& c, BandStrip& s,
                                const std::vector<std::pair<int64_t, int64_t>>& records,
                                int threads, int w = 97, int h = 83) {
    kt::set_thread_count(threads);
    SwTestState t(w, h);
    t.state.modes[2] = c.surface;
    t.state.transparent = c.transparent ? 1 : 0;
    t.state.transparency = 0.35f;
    t.state.depth_cue = c.depth_cue ? 1 : 0;
    t.state.backface_cull = c.cull;
    t.state.lights[0].on = 1;
    t.state.lights[0].type = 0;
    t.state.lights[0].direction[0] = -0.3f;
    t.state.lights[0].direction[1] = -0.4f;
    t.state.lights[0].direction[2] = -0.866f;
    for (int k = 0; k < 3; ++k) t.state.lights[0].color[k] = 1.0f;
    for (int k = 0; k < 3; ++k) t.sw.ambient[k] = 0.25f;
    GDcamera cam;
    std::memset(static_cast<void*>(&cam), 0, sizeof cam);
    if (c.perspective) {
        cam.perspec = 1;
        t.state.camera = &cam;
        t.state.comp_matrix[2][3] = -0.3f;
        t.state.comp_matrix[3][3] = 1.4f;
    }
    std::fill(t.frame.begin(), t.frame.end(), 0x20406000u);
    for (const auto& [first, count] : records) {
        GDgeom g = s.g;
        g.nverts = count;
        g.verts.data = s.verts.data() + 3 * first;
        g.normals.data = c.normals ? s.normals.data() + 3 * first : nullptr;
        g.colors.data = c.colours ? s.colours.data() + 3 * first : nullptr;
        g.alphas.data = c.alphas ? s.alphas.data() + first : nullptr;
        g.vertex_nodes.data = s.nodes.empty() ? nullptr : s.nodes.data() + first;
        GDsw_polytri(&g, &t.state);
    }
    std::vector<uint8_t> out(t.frame.size() * 4 + t.depth.size() * 4);
    std::memcpy(out.data(), t.frame.data(), t.frame.size() * 4);
    std::memcpy(out.data() + t.frame.size() * 4, t.depth.data(), t.depth.size() * 4);
    return out;
}

std::vector<uint8_t> band_frame(const BandCase& c, BandStrip& s, int threads, int w = 97,
                                int h = 83) {
    return band_frame(c, s, {{0, s.g.nverts}}, threads, w, h);
}

// The strip's vertices taken three at a time as triangles, then written as one strip that joins
// them by repeated corners (a b c → a a b c c c), as a surface of cells is drawn; drawn smaller,
// so that nothing needs the clipper.
BandStrip cells_joined(int ncells) {
    BandStrip walk(3 * ncells);
    BandStrip joined(0);
    for (int k = 0; k < ncells; ++k)
        for (int corner : {0, 0, 1, 2, 2, 2}) {
            const size_t i = static_cast<size_t>(3 * k + corner);
            for (int j = 0; j < 3; ++j) {
                joined.verts.push_back(walk.verts[3 * i + j] * (j < 2 ? 0.78f : 1.0f));
                joined.normals.push_back(walk.normals[3 * i + j]);
                joined.colours.push_back(walk.colours[3 * i + j]);
            }
            joined.alphas.push_back(walk.alphas[i]);
            joined.nodes.push_back(static_cast<int64_t>(i));
        }
    joined.g.nverts = 6 * ncells;
    joined.g.verts.data = joined.verts.data();
    return joined;
}

// The record keeps the values of names [0, count) beside its vertices (the values of a vertex of
// each name), or none for count 0.
void keep_name_values(BandStrip& s, int64_t count) {
    s.name_verts.assign(3 * static_cast<size_t>(count), 0.0f);
    s.name_normals.assign(3 * static_cast<size_t>(count), 0.0f);
    s.name_colours.assign(3 * static_cast<size_t>(count), 0.0f);
    for (size_t v = 0; v < s.nodes.size(); ++v) {
        const int64_t name = s.nodes[v];
        if (name >= count) continue;
        for (int k = 0; k < 3; ++k) {
            const size_t at = 3 * static_cast<size_t>(name) + static_cast<size_t>(k);
            s.name_verts[at] = s.verts[3 * v + static_cast<size_t>(k)];
            s.name_normals[at] = s.normals[3 * v + static_cast<size_t>(k)];
            s.name_colours[at] = s.colours[3 * v + static_cast<size_t>(k)];
        }
    }
    s.g.node_count = count;
    s.g.node_verts.data = count ? s.name_verts.data() : nullptr;
    s.g.node_normals.data = count ? s.name_normals.data() : nullptr;
    s.g.node_colors.data = count ? s.name_colours.data() : nullptr;
}

class SwBands : public ::testing::Test {
  protected:
    void SetUp() override { kept_ = kt::thread_count(); }
    void TearDown() override { kt::set_thread_count(kept_); }
    int kept_ = 1;
};

TEST_F(SwBands, EveryThreadCountDrawsTheSameBytes) {
    const BandCase cases[] = {
        {"lit, vertex normals and colours", 0, true, true, false, false, false, 0, false},
        {"lit, perspective, back faces culled", 0, true, true, false, false, false, 1, true},
        {"facets lit from the vertices", 0, false, true, false, false, false, 0, false},
        {"flat", 3, true, true, false, false, false, 0, false},
        {"unlit vertex colours", 2, false, true, false, false, false, 0, false},
        {"vertex alphas", 0, true, true, true, false, false, 0, false},
        {"transparent", 0, true, true, false, true, false, 0, false},
        {"flat, transparent, front faces culled", 3, true, false, false, true, false, 2, false},
        {"depth cued", 0, true, true, false, false, true, 0, true},
        {"background", 5, false, false, false, false, false, 0, false},
    };
    BandStrip strip(8500);
    for (const BandCase& c : cases) {
        const std::vector<uint8_t> one = band_frame(c, strip, 1);
        // The scene is drawn at all: a fair share of the frame changed.
        size_t changed = 0;
        for (size_t i = 0; i + 3 < 97 * 83 * 4; i += 4) {
            uint32_t px;
            std::memcpy(&px, one.data() + i, 4);
            changed += px != 0x20406000u;
        }
        EXPECT_GT(changed, 97u * 83u / 2) << c.name;
        for (int threads : {2, 3, 8}) EXPECT_TRUE(band_frame(c, strip, threads) == one) << c.name << ", " << threads << " threads";
    }
}

// A long record (over a hundred thousand vertices, thousands of batches) in a view tall enough
// for many bands gives the one-thread bytes too.
TEST_F(SwBands, LongRecordsInManyBandsDrawTheSameBytes) {
    const BandCase cases[] = {
        {"lit, vertex normals and colours", 0, true, true, false, false, false, 0, false},
        {"unlit, back faces culled", 2, false, true, false, false, false, 1, false},
        {"flat", 3, true, true, false, false, false, 0, false},
        {"vertex alphas", 0, true, true, true, false, false, 0, false},
    };
    BandStrip strip(140000);
    for (const BandCase& c : cases) {
        const std::vector<uint8_t> one = band_frame(c, strip, 1, 61, 400);
        for (int threads : {2, 5, 8})
            EXPECT_TRUE(band_frame(c, strip, threads, 61, 400) == one)
                << c.name << ", " << threads << " threads";
    }
}

// Records too small for bands, and views too low for them, take the one-thread path; the
// results agree as well.
TEST_F(SwBands, SmallRecordsAndLowViewsAgreeToo) {
    const BandCase lit{"lit", 0, true, true, false, false, false, 0, false};
    for (int n : {3, 31, 32, 33, 8191, 8192, 8193}) {
        BandStrip strip(n);
        const std::vector<uint8_t> one = band_frame(lit, strip, 1);
        EXPECT_TRUE(band_frame(lit, strip, 8) == one) << n << " vertices";
    }
    BandStrip strip(9000);
    for (int h : {1, 2, 31, 32, 33}) {
        const std::vector<uint8_t> one = band_frame(lit, strip, 1, 40, h);
        EXPECT_TRUE(band_frame(lit, strip, 8, 40, h) == one) << h << " rows";
    }
}

// A surface of cells joined by repeated corners, mostly triangles of no area, draws what its
// cells draw each as a strip of its own, on one thread and on several, and so it does when its
// vertices name the nodes they were taken from (each node then lit once).
TEST_F(SwBands, CellsJoinedByRepeatedCornersDrawAsTheCellsAlone) {
    const BandCase cases[] = {
        {"lit, vertex normals and colours", 0, true, true, false, false, false, 0, false},
        {"lit, depth cued, perspective", 0, true, true, false, false, true, 0, true},
        {"lit, no colours, back faces culled", 0, true, false, false, false, false, 1, false},
        {"unlit", 2, false, true, false, false, false, 0, false},
    };
    BandStrip joined = cells_joined(6000);
    const std::vector<int64_t> nodes = joined.nodes;
    std::vector<std::pair<int64_t, int64_t>> alone;
    for (int64_t k = 0; k < 6000; ++k) alone.push_back({6 * k + 1, 3});
    for (const BandCase& c : cases) {
        joined.nodes.clear();
        const std::vector<uint8_t> one = band_frame(c, joined, 1, 90, 300);
        // Culling follows the triangle's place in its strip: only unculled cells compare alone.
        if (c.cull == 0) {
            EXPECT_TRUE(band_frame(c, joined, alone, 1, 90, 300) == one) << c.name;
        }
        // Not named; named; named by a producer that vouches for them (nothing compared).
        for (int named : {0, 1, 2}) {
            joined.nodes = named ? nodes : std::vector<int64_t>{};
            joined.g.vertex_nodes_alike = named == 2 ? 1 : 0;
            for (int threads : {1, 3, 8})
                EXPECT_TRUE(band_frame(c, joined, threads, 90, 300) == one)
                    << c.name << ", named " << named << ", " << threads << " threads";
        }
        // The values of each name kept beside the vertices (read in their place), on any
        // number of threads; kept for fewer names than the vertices name, or by a producer
        // that does not vouch for the names, they leave the record to be drawn as before.
        joined.nodes = nodes;
        const struct {
            const char* what;
            int64_t count;
            int alike;
        } kept[] = {{"every name", 3 * 6000, 1},
                    {"too few names", 3 * 6000 - 1, 1},
                    {"names not vouched for", 3 * 6000, 0}};
        for (const auto& k : kept) {
            keep_name_values(joined, k.count);
            joined.g.vertex_nodes_alike = k.alike;
            for (int threads : {1, 3, 8})
                EXPECT_TRUE(band_frame(c, joined, threads, 90, 300) == one)
                    << c.name << ", values kept for " << k.what << ", " << threads << " threads";
        }
        keep_name_values(joined, 0);
        joined.g.vertex_nodes_alike = 0;
    }
    // The values kept per name are what a vouched-for record is drawn with: other colours there
    // give another picture, and not when the names are not vouched for.
    {
        const BandCase& lit = cases[0];
        joined.nodes = nodes;
        joined.g.vertex_nodes_alike = 1;
        const std::vector<uint8_t> own = band_frame(lit, joined, 1, 90, 300);
        keep_name_values(joined, 3 * 6000);
        for (float& x : joined.name_colours) x = 1.0f - x;
        for (int threads : {1, 8})
            EXPECT_FALSE(band_frame(lit, joined, threads, 90, 300) == own) << threads;
        joined.g.vertex_nodes_alike = 0;
        EXPECT_TRUE(band_frame(lit, joined, 8, 90, 300) == own);
        keep_name_values(joined, 0);
    }
    // Vertices of one node that differ after all (here the first of each cell's doubled
    // corners, which only a triangle of no area uses) are not taken for their node.
    {
        joined.nodes.clear();
        const std::vector<uint8_t> plain = band_frame(cases[0], joined, 1, 90, 300);
        joined.nodes = nodes;
        const std::vector<float> kept = joined.normals;
        for (size_t k = 0; k < 6000; k += 7) joined.normals[3 * 6 * k] += 0.5f;
        for (int threads : {1, 8})
            EXPECT_TRUE(band_frame(cases[0], joined, threads, 90, 300) == plain) << threads;
        joined.normals = kept;
    }
    // The record, then a shorter one over it, in one view: the second finds the memory of the
    // first and draws the same as on one thread.
    const BandCase& lit = cases[0];
    const std::vector<std::pair<int64_t, int64_t>> twice{{0, 6 * 6000}, {6 * 1000, 6 * 2500}};
    const std::vector<uint8_t> one = band_frame(lit, joined, twice, 1, 90, 300);
    for (int threads : {3, 8})
        EXPECT_TRUE(band_frame(lit, joined, twice, threads, 90, 300) == one) << threads;
}

}  // namespace
