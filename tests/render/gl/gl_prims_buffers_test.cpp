// Large strips of a cached surface kept in buffer objects beside the parts of its list: the
// picture is the one the whole list draws, pixel for pixel, when compiled and when replayed;
// vertices of one mesh node are stored once; what the last vertex leaves current reaches the
// next record; the parts and buffers go exactly when the list would, and are kept, a bounded
// few, as the storage of the next surface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "src/gd/scene/gd_object.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

// Counts of the calls that make, draw and delete buffers and lists.
struct BufCounts {
    static inline int lists = 0, draws = 0, deleted_buffers = 0, deleted_lists = 0, stored = 0;
    static inline GLsizei last_count = 0;
    static inline decltype(KTglDispatch::DeleteBuffers) real_delete = nullptr;
    static inline decltype(KTglDispatch::BufferData) real_data = nullptr;
    static void New(GLuint l, GLenum m) {
        ++lists;
        glNewList(l, m);
    }
    static void Draw(GLenum mode, GLsizei count, GLenum type, const void* at) {
        ++draws;
        last_count = count;
        glDrawElements(mode, count, type, at);
    }
    static void DelBuffers(GLsizei n, const GLuint* names) {
        deleted_buffers += n;
        real_delete(n, names);
    }
    static void Data(GLenum target, std::ptrdiff_t size, const void* data, GLenum usage) {
        ++stored;
        real_data(target, size, data, usage);
    }
    static void DelLists(GLuint l, GLsizei r) {
        ++deleted_lists;
        glDeleteLists(l, r);
    }
    BufCounts() {
        lists = draws = deleted_buffers = deleted_lists = stored = 0;
        last_count = 0;
        real_delete = KTgl.DeleteBuffers;
        real_data = KTgl.BufferData;
        if (real_data) KTgl.BufferData = &Data;
        KTgl.NewList = &New;
        KTgl.DrawElements = &Draw;
        if (real_delete) KTgl.DeleteBuffers = &DelBuffers;
        KTgl.DeleteLists = &DelLists;
    }
    ~BufCounts() { KTgl_reset_dispatch(); }
};

// Buffer objects on, as the renderer's start-up turns them on where OpenGL has them.
bool buf_enable() {
    KTgl_load_extensions();
    if (!KTgl_has_buffers(KTgl)) return false;
    GDgl_info.ext_flags |= GD_GL_BUFFER_OBJECTS;
    return true;
}

// A padded strip per cell over a grid of nx x ny squares cut into triangles (q0 q0 q1 q2 q2
// q2 per triangle, as cell sets are converted), or, whole, the rows of the grid as one zigzag
// strip joined by repeated vertices. Values per vertex gathered from the grid's nodes, so the
// vertices of one node are alike; a slight relief and varied normals make lighting show.
struct BigStrip {
    int nx, ny;
    std::vector<float> verts, colours, normals, alphas, cell_colours;
    std::vector<int64_t> nodes;
    GDgeom g{};

    BigStrip(GDstate* s, int nx_, int ny_, bool per_cell) : nx(nx_), ny(ny_) {
        auto node = [&](int i, int j) { return int64_t{j} * (nx + 1) + i; };
        auto put = [&](int64_t n) {
            const int i = static_cast<int>(n % (nx + 1)), j = static_cast<int>(n / (nx + 1));
            const float x = -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(nx);
            const float y = -0.9f + 1.8f * static_cast<float>(j) / static_cast<float>(ny);
            verts.insert(verts.end(), {x, y, 0.2f * std::sin(7.0f * x) * std::cos(5.0f * y)});
            colours.insert(colours.end(), {0.5f + 0.5f * x, 0.5f + 0.5f * y, 0.3f});
            float nrm[3] = {0.4f * std::sin(9.0f * y), 0.4f * std::cos(4.0f * x), 1.0f};
            const float l = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            normals.insert(normals.end(), {nrm[0] / l, nrm[1] / l, nrm[2] / l});
            alphas.push_back(0.3f + 0.6f * static_cast<float>((i + j) % 7) / 6.0f);
            nodes.push_back(n);
        };
        if (per_cell) {
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                    for (const auto& t : {std::array<int64_t, 3>{node(i, j), node(i + 1, j), node(i, j + 1)},
                                          std::array<int64_t, 3>{node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)}})
                        for (const int64_t q : {t[0], t[0], t[1], t[2], t[2], t[2]}) put(q);
        } else {
            for (int j = 0; j < ny; ++j) {
                if (j > 0) put(node(0, j));  // joins the rows
                for (int i = 0; i <= nx; ++i) put(node(i, j)), put(node(i, j + 1));
                if (j + 1 < ny) put(node(nx, j + 1));
            }
        }
        for (size_t k = 0; k + 2 < verts.size() / 3; ++k)
            cell_colours.insert(cell_colours.end(), {0.2f + 0.6f * static_cast<float>(k % 5) / 4.0f, 0.4f, 0.9f});
        GDgl_geom_init(&g, s);
        std::snprintf(g.name, sizeof g.name, "big");
        g.type = GD_PRIM_POLYTRI;
        g.nverts = static_cast<int64_t>(verts.size() / 3);
        g.nspace = 3;
        g.has_surface = 1;
        g.verts.data = verts.data();
        g.vertex_nodes.data = nodes.data();
    }
    ~BigStrip() { GDgl_geom_free(&g); }
};

struct BufCase {
    const char* what;
    bool per_cell;   // the padded strip per cell, else one long strip
    bool nodes;      // the record names its vertices' nodes
    int surf_mode;   // 3 flat (per-triangle colours), 4 smooth
    bool colours, normals, alphas, cell_colours;
    int transparent;
    bool buffered;   // alphas per vertex stay in the list
};

TEST(GlPrimsBuffers, LargeStripsDrawFromBuffersThePictureTheirListDraws) {
    KT_REQUIRE_GL();
    const BufCase cases[] = {
        {"cells: colours and normals per node", true, true, 4, true, true, false, false, 0, true},
        {"cells: without their nodes", true, false, 4, true, true, false, false, 0, true},
        {"cells: transparent in two passes", true, true, 4, true, true, false, false, 1, true},
        {"cells: alphas of the vertices", true, true, 4, true, true, true, false, 0, false},
        {"cells: one colour per triangle, flat", true, true, 3, false, true, false, true, 0, true},
        {"cells: the state's colour, no normals", true, true, 4, false, false, false, false, 0, true},
        {"one long strip", false, true, 4, true, true, false, false, 0, true},
    };
    for (const BufCase& c : cases) {
        SCOPED_TRACE(c.what);
        GlTestState t(96, 96);
        ASSERT_TRUE(t.ok());
        if (!buf_enable()) GTEST_SKIP() << "this OpenGL has no buffer objects";
        const float amb[4] = {0.2f, 0.2f, 0.2f, 1};
        const float dir[4] = {0.3f, 0.2f, 1, 0};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glEnable(GL_LIGHT0);
        t.state.modes[2] = c.surf_mode;
        t.state.transparent = c.transparent;
        t.state.transparency = c.transparent ? 0.4f : 0.0f;
        BigStrip big(&t.state, c.per_cell ? 60 : 200, c.per_cell ? 50 : 90, c.per_cell);
        ASSERT_GE(big.g.nverts, OGL_BUFFER_STRIP_FROM);
        if (c.colours) big.g.colors.data = big.colours.data();
        if (c.normals) big.g.normals.data = big.normals.data();
        if (c.alphas) big.g.alphas.data = big.alphas.data();
        if (c.cell_colours) big.g.cell_colors.data = big.cell_colours.data();
        if (!c.nodes) big.g.vertex_nodes.data = nullptr;

        GDobject obj{};
        obj.cached = 1;
        t.state.object = &obj;
        auto picture = [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            EXPECT_EQ(GDgl_polytri(&big.g, &t.state), 1);
            return t.read();
        };
        // The whole drawing compiled into one list, as without buffer objects.
        GDgl_info.ext_flags &= ~GD_GL_BUFFER_OBJECTS;
        const std::vector<uint8_t> listed = picture();
        EXPECT_EQ(GDgl_cache(&big.g)->surface_program, nullptr);
        int lit = 0;
        for (size_t i = 0; i < listed.size(); i += 4) lit += listed[i] || listed[i + 1];
        EXPECT_GT(lit, 96 * 96 / 2);
        OGLdrop_surface(GDgl_cache(&big.g));
        GDgl_info.ext_flags |= GD_GL_BUFFER_OBJECTS;

        BufCounts n;
        EXPECT_TRUE(picture() == listed) << "compiled";
        EXPECT_TRUE(picture() == listed) << "replayed";
        const int passes = !c.buffered ? 0 : c.transparent ? 2 : 1;
        // Each pass keeps its strip in buffers between two parts of the list; a replay draws them.
        EXPECT_EQ(n.lists, 1 + passes);
        EXPECT_EQ(n.draws, 2 * passes);
        if (c.per_cell && c.buffered) {
            // Three corners per triangle, not the strip's six.
            EXPECT_EQ(n.last_count, 3 * 2 * big.nx * big.ny);
        }
    }
}

// A set whose second, small record has no colours of its own: immediate mode draws it in the
// colour the first record's last vertex left current, and so must the buffers.
TEST(GlPrimsBuffers, TheLastVertexColourReachesTheNextRecord) {
    KT_REQUIRE_GL();
    GlTestState t(64, 64);
    ASSERT_TRUE(t.ok());
    if (!buf_enable()) GTEST_SKIP() << "this OpenGL has no buffer objects";
    t.state.modes[2] = 4;
    GDgeom set[2]{};
    BigStrip big(&t.state, 60, 50, true);
    big.g.colors.data = big.colours.data();
    // The big strip lies left of x = 0.2; the small one fills the right edge.
    for (size_t i = 0; i < big.verts.size(); i += 3) big.verts[i] = big.verts[i] * 0.5f - 0.4f;
    float small[12] = {0.5f, -0.9f, 0, 0.9f, -0.9f, 0, 0.5f, 0.9f, 0, 0.9f, 0.9f, 0};
    set[0] = big.g;
    set[0].ngeoms = 2;
    set[1].type = GD_PRIM_POLYTRI;
    set[1].ngeoms = 2;
    set[1].nverts = 4;
    set[1].nspace = 3;
    set[1].verts.data = small;
    GDobject obj{};
    t.state.object = &obj;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GDgl_polytri(set, &t.state);
    const std::vector<uint8_t> immediate = t.read();
    const uint32_t right = t.rgb(56, 32);
    EXPECT_NE(right, 0xffffffu);  // not the state's white: the last vertex's colour
    EXPECT_NE(right, 0u);

    obj.cached = 1;
    for (const char* what : {"compiled", "replayed"}) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GDgl_polytri(set, &t.state);
        EXPECT_TRUE(t.read() == immediate) << what;
    }
    GDgl_geom_free(&set[0]);
    big.g.render_cache = nullptr;  // freed with the set's first record
}

// The parts and buffers go with the surface list: when a state value the list was built under
// changes, and when the record is freed; a change the list keeps keeps them. Buffers that go are
// kept and become the storage of the next surface that fits, none is made anew for it.
TEST(GlPrimsBuffers, PartsAndBuffersGoExactlyWithTheSurfaceList) {
    KT_REQUIRE_GL();
    GlTestState t(32, 32);
    ASSERT_TRUE(t.ok());
    if (!buf_enable()) GTEST_SKIP() << "this OpenGL has no buffer objects";
    OGLbuffer_pool_clear();
    t.state.modes[2] = 4;
    GDobject obj{};
    obj.cached = 1;
    t.state.object = &obj;
    auto big = std::make_unique<BigStrip>(&t.state, 60, 50, true);
    big->g.colors.data = big->colours.data();
    big->g.normals.data = big->normals.data();
    BufCounts n;
    GDgl_polytri(&big->g, &t.state);
    GDglCache* cache = GDgl_cache(&big->g);
    ASSERT_NE(cache->surface_program, nullptr);
    ASSERT_NE(cache->surface_list, 0u);
    EXPECT_EQ(n.stored, 2);  // the vertices' and the triangles'

    t.state.color[0] = 0.3f;  // not built into the list
    GDgl_polytri(&big->g, &t.state);
    EXPECT_EQ(n.deleted_buffers, 0);
    EXPECT_EQ(n.lists, 2);
    EXPECT_EQ(OGLbuffer_pool_count(), 0);

    t.state.jitter = 1;  // built into it: both parts and both buffers go, and come again
    GDgl_polytri(&big->g, &t.state);
    EXPECT_EQ(n.deleted_lists, 2);
    EXPECT_EQ(n.lists, 4);
    EXPECT_NE(cache->surface_program, nullptr);
    EXPECT_EQ(n.stored, 2) << "the buffers that went hold the surface made again";
    EXPECT_EQ(OGLbuffer_pool_count(), 0);
    EXPECT_EQ(n.deleted_buffers, 0);

    big.reset();  // the record's release: its buffers are kept, and go when the pool is cleared
    EXPECT_EQ(n.deleted_lists, 4);
    EXPECT_EQ(OGLbuffer_pool_count(), 2);
    OGLbuffer_pool_clear();
    EXPECT_EQ(n.deleted_buffers, 2);
    EXPECT_EQ(OGLbuffer_pool_count(), 0);
}

// The kept buffers are bounded: beyond the pool's count the ones kept first are deleted; a
// surface much smaller than a kept buffer gets storage of its own rather than pin it.
TEST(GlPrimsBuffers, KeptBuffersAreBounded) {
    KT_REQUIRE_GL();
    GlTestState t(32, 32);
    ASSERT_TRUE(t.ok());
    if (!buf_enable()) GTEST_SKIP() << "this OpenGL has no buffer objects";
    OGLbuffer_pool_clear();
    t.state.modes[2] = 4;
    GDobject obj{};
    obj.cached = 1;
    t.state.object = &obj;
    BufCounts n;
    constexpr int kSurfaces = OGL_BUFFER_POOL_COUNT / 2 + 2;
    std::vector<std::unique_ptr<BigStrip>> surfaces;
    for (int k = 0; k < kSurfaces; ++k) {
        surfaces.push_back(std::make_unique<BigStrip>(&t.state, 60, 50, true));
        GDgl_polytri(&surfaces.back()->g, &t.state);
        ASSERT_NE(GDgl_cache(&surfaces.back()->g)->surface_program, nullptr);
    }
    EXPECT_EQ(n.stored, 2 * kSurfaces);
    surfaces.clear();
    EXPECT_EQ(OGLbuffer_pool_count(), OGL_BUFFER_POOL_COUNT);
    EXPECT_EQ(n.deleted_buffers, 2 * kSurfaces - OGL_BUFFER_POOL_COUNT);
    EXPECT_LE(OGLbuffer_pool_bytes(), OGL_BUFFER_POOL_BYTES);
    OGLbuffer_pool_clear();

    auto large = std::make_unique<BigStrip>(&t.state, 120, 100, true);
    GDgl_polytri(&large->g, &t.state);
    large.reset();
    EXPECT_EQ(OGLbuffer_pool_count(), 2);
    const int stored = n.stored;
    auto small = std::make_unique<BigStrip>(&t.state, 60, 50, true);
    GDgl_polytri(&small->g, &t.state);
    EXPECT_EQ(n.stored, stored + 2);
    EXPECT_EQ(OGLbuffer_pool_count(), 2);
    small.reset();
    OGLbuffer_pool_clear();
    EXPECT_EQ(OGLbuffer_pool_count(), 0);
}

}  // namespace
