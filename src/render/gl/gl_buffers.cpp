// Large strips of a cached surface kept in buffer objects instead of its display list.
//
// Compiling a surface of a million triangles into a display list hands the driver every vertex
// through an immediate-mode call (three per triangle: the strips of cell sets are mostly
// padding), which it then copies and sorts into buffers of its own; that compile was most of
// the first frame after a surface changed. Here the surface's list is compiled in parts: where
// a drawing routine meets a large strip, the list compiled so far ends, the strip's vertices go
// into a vertex buffer and its triangles into an index buffer (written in place, stretches on
// the pool), and a new list takes what follows. Replaying is calling the lists and drawing the
// buffers in the order they were made, so every state call stays where the list had it, and
// the parts are kept and dropped exactly as the list they replace.
//
// The buffers hold what the immediate-mode loop would have sent, vertex for vertex: the same
// values, the same triangles with their corners in the same order (so each is rasterised and
// flat-shaded alike). Vertices of a strip that come from one mesh node (the record's
// vertex_nodes) carry the same values and are stored once, so a triangle's corners are not sent
// three times; without nodes, or when per-triangle values ride on the vertices, each strip
// position is its own vertex. After a strip the current colour, normal and texture coordinate
// are the last vertex's, as immediate mode leaves them.
//
// The buffers of a dropped surface are kept for the next one (a bounded number and size): a
// surface that changed is dropped and built again at about the same size, in as many pieces, and a
// new buffer's storage is allocated and cleared by the driver, and faulted in page by page as it is
// written, before a value of it counts. Storage is made with some room to spare, so that a surface
// a little larger than the last still fits.
#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/thread_pool.h"
#include "src/render/gl/gl_internal.h"

// One strip's buffers and how they are drawn.
struct GDglBufferDraw {
    GLuint vertex_buffer;
    GLuint index_buffer;
    int64_t vertex_bytes, index_bytes;  // the storage of each, what it was made with
    GLenum mode;
    GLsizei count;
    int vertex_size, normal_size, colour_size, tex_size;
};

// A part of a surface program: a list, or the draw of one strip's buffers.
struct GDglProgramStep {
    GLuint list;
    int draw;  // index into the program's draws, -1 for a list
};

struct GDglSurfaceProgram {
    std::vector<GDglProgramStep> steps;
    std::vector<GDglBufferDraw> draws;
};

namespace {

// Vertices per stretch of the pool's passes.
constexpr int64_t kBufStretch = int64_t{1} << 16;
// Node numbers up to this many times the strip's length get a table of their own; a strip
// whose nodes lie further apart is stored by position.
constexpr int64_t kBufSparseNodes = 4;

constexpr size_t kPoolBuffers = OGL_BUFFER_POOL_COUNT;
constexpr int64_t kPoolBytes = OGL_BUFFER_POOL_BYTES;

struct PooledBuffer {
    GLenum target;
    GLuint name;
    int64_t bytes;
};
std::vector<PooledBuffer> g_pool;  // the one kept last at the end

void pool_trim(size_t count, int64_t bytes) {
    int64_t total = 0;
    for (const PooledBuffer& b : g_pool) total += b.bytes;
    while (!g_pool.empty() && (g_pool.size() > count || total > bytes)) {
        const PooledBuffer b = g_pool.front();
        g_pool.erase(g_pool.begin());
        total -= b.bytes;
        if (KTgl.DeleteBuffers) KTgl.DeleteBuffers(1, &b.name);
    }
}

void pool_put(GLenum target, GLuint name, int64_t bytes) {
    if (!name) return;
    if (bytes <= 0 || bytes > kPoolBytes) {
        if (KTgl.DeleteBuffers) KTgl.DeleteBuffers(1, &name);
        return;
    }
    try {
        g_pool.push_back({target, name, bytes});
    } catch (...) {
        if (KTgl.DeleteBuffers) KTgl.DeleteBuffers(1, &name);
        return;
    }
    pool_trim(kPoolBuffers, kPoolBytes);
}

// Binds storage of at least `bytes` to target: a kept buffer that holds it without wasting
// more than half of itself, else new storage with an eighth to spare. Its bytes, or 0 (nothing
// bound) when none can be had.
int64_t bind_storage(GLenum target, GLuint* name, int64_t bytes) {
    auto best = g_pool.end();
    for (auto it = g_pool.begin(); it != g_pool.end(); ++it)
        if (it->target == target && it->bytes >= bytes && it->bytes <= 2 * bytes &&
            (best == g_pool.end() || it->bytes < best->bytes))
            best = it;
    if (best != g_pool.end()) {
        const PooledBuffer b = *best;
        g_pool.erase(best);
        KTgl.BindBuffer(target, b.name);
        *name = b.name;
        return b.bytes;
    }
    if (!*name) KTgl.GenBuffers(1, name);
    if (!*name) return 0;
    constexpr int64_t kGrain = int64_t{1} << 16;
    const int64_t room = (bytes + bytes / 8 + kGrain - 1) / kGrain * kGrain;
    KTgl.BindBuffer(target, *name);
    KTgl.BufferData(target, static_cast<std::ptrdiff_t>(room), nullptr, GL_STATIC_DRAW);
    return room;
}

// Whether the coordinates of two strip positions are the same point, bit for bit, in the
// components sent.
inline bool buf_same_point(const float* p, const float* q, int v) {
    uint32_t a[3] = {}, b[3] = {};
    std::memcpy(a, p, sizeof(float) * static_cast<size_t>(v));
    std::memcpy(b, q, sizeof(float) * static_cast<size_t>(v));
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Triangle k of the strip covers no pixel. Two corners on one mesh node are one point without
// a look at their coordinates: most triangles of a strip per cell are told so.
inline bool buf_flat(const OGLstrip_source& s, int64_t k) {
    if (s.ids) {
        const int64_t* n = s.ids + k;
        if ((n[0] >= 0 && (n[0] == n[1] || n[0] == n[2])) || (n[1] >= 0 && n[1] == n[2]))
            return true;
    }
    const float* a = s.verts + k * s.step;
    const float* b = a + s.step;
    const float* c = b + s.step;
    return buf_same_point(a, b, s.vertex_size) || buf_same_point(b, c, s.vertex_size) ||
           buf_same_point(a, c, s.vertex_size);
}

// The corners of triangle k as the strip draws it.
inline void buf_corners(int64_t k, int64_t out[3]) {
    out[0] = k % 2 ? k + 1 : k;
    out[1] = k % 2 ? k : k + 1;
    out[2] = k + 2;
}

class BufBuilder {
  public:
    explicit BufBuilder(const OGLstrip_source& s) : s_(s) {}

    // Fills the two bound buffers → false when anything cannot be had (nothing drawn then).
    bool build(GDglBufferDraw* out, int64_t* last) {
        const int64_t n = s_.n;
        const int64_t ntri = n - 2;
        const int64_t nstretch = (ntri + kBufStretch - 1) / kBufStretch;
        constexpr int64_t kWords = kBufStretch / 64;
        // Per stretch: its covering triangles (counted from the strip's start after the sum
        // below) and its highest node; one bit per triangle that covers something.
        // Each stretch writes its own words whole: the bits need no clearing first.
        ArrBlock<int64_t> counts, highest;
        ArrBlock<int64_t> bits;  // the words as signed, the kind a platform array holds
        if (!counts.alloc(nstretch + 1) || !highest.alloc(nstretch) ||
            !bits.resize_for_overwrite(nstretch * kWords))
            return false;
        kt::parallel_for(0, nstretch, 1, [&](int64_t a, int64_t b, int) {
            for (int64_t t = a; t < b; ++t) {
                const int64_t k0 = t * kBufStretch, k1 = std::min(ntri, k0 + kBufStretch);
                int64_t m = 0;
                for (int64_t w = 0; w < kWords; ++w) {
                    uint64_t word = 0;
                    const int64_t from = k0 + 64 * w, to = std::min(k1, from + 64);
                    for (int64_t k = from; k < to; ++k)
                        if (!buf_flat(s_, k)) word |= uint64_t{1} << (k - from);
                    bits[t * kWords + w] = static_cast<int64_t>(word);
                    m += std::popcount(word);
                }
                counts[t + 1] = m;
                int64_t hi = -1;
                if (s_.ids) {
                    // Negative nodes make every node unusable (below).
                    for (int64_t i = k0; i < std::min(n, k1 + 2); ++i)
                        hi = s_.ids[i] < 0 ? INT64_MAX : std::max(hi, s_.ids[i]);
                }
                highest[t] = hi;
            }
        });
        int64_t top = -1;
        for (int64_t t = 0; t < nstretch; ++t) {
            counts[t + 1] += counts[t];
            top = std::max(top, highest[t]);
        }
        const int64_t covering = counts[nstretch];
        // As the immediate-mode loop chooses: the covering triangles when they take fewer
        // vertices than the strip, else the strip.
        triangles_ = 3 * covering < n;
        const int64_t nidx = triangles_ ? 3 * covering : n;
        if (nidx <= 0 || nidx > INT_MAX) return false;
        auto covers = [&](int64_t k) {
            return (static_cast<uint64_t>(bits[k >> 6]) >> (k & 63)) & 1u;
        };

        // Identities: the nodes when given and not far apart, else the positions.
        ids_ = s_.ids && top < kBufSparseNodes * n ? s_.ids : nullptr;
        const int64_t nids = ids_ ? top + 1 : n;
        // Per used identity its first strip position, as n - position (0 unused): vertices
        // go into the buffer in the order in which the strip first meets them, which keeps the
        // corners of neighbouring triangles near each other for the driver's vertex cache.
        ArrBlock<int64_t> first;
        if (!first.alloc(nids)) return false;
        auto use = [&](int64_t i) {
            std::atomic_ref<int64_t> at(first[id(i)]);
            int64_t seen = at.load(std::memory_order_relaxed);
            while (seen < n - i && !at.compare_exchange_weak(seen, n - i, std::memory_order_relaxed)) {
            }
        };
        if (triangles_) {
            kt::parallel_for(0, nstretch, 1, [&](int64_t a, int64_t b, int) {
                for (int64_t k = a * kBufStretch; k < std::min(ntri, b * kBufStretch); ++k)
                    if (covers(k)) use(k), use(k + 1), use(k + 2);
            });
        } else {
            kt::parallel_for(0, n, kBufStretch, [&](int64_t a, int64_t b, int) {
                for (int64_t i = a; i < b; ++i) use(i);
            });
        }
        auto is_first = [&](int64_t i) { return first[id(i)] == n - i; };
        // Vertices first met in each stretch of positions, then their places.
        const int64_t npos = (n + kBufStretch - 1) / kBufStretch;
        ArrBlock<int64_t> firsts;
        if (!firsts.alloc(npos + 1)) return false;
        kt::parallel_for(0, npos, 1, [&](int64_t a, int64_t b, int) {
            for (int64_t t = a; t < b; ++t) {
                int64_t m = 0;
                for (int64_t i = t * kBufStretch; i < std::min(n, (t + 1) * kBufStretch); ++i)
                    m += is_first(i);
                firsts[t + 1] = m;
            }
        });
        for (int64_t t = 0; t < npos; ++t) firsts[t + 1] += firsts[t];
        const int64_t nverts = firsts[npos];
        if (nverts <= 0 || nverts > INT32_MAX) return false;
        ArrBlock<int32_t> place;
        if (!place.resize_for_overwrite(nids)) return false;

        const int stride = s_.vertex_size + s_.normal_size + s_.colour_size + s_.tex_size;
        out->vertex_bytes = bind_storage(GL_ARRAY_BUFFER, &out->vertex_buffer, nverts * stride * 4);
        out->index_bytes = bind_storage(GL_ELEMENT_ARRAY_BUFFER, &out->index_buffer, nidx * 4);
        if (!out->vertex_bytes || !out->index_bytes) return false;
        auto* vb = static_cast<float*>(KTgl.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
        auto* ib = static_cast<uint32_t*>(KTgl.MapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY));
        if (vb && ib) {
            // The vertices, read in strip order, stretch by stretch.
            kt::parallel_for(0, npos, 1, [&](int64_t a, int64_t b, int) {
                for (int64_t t = a; t < b; ++t) {
                    int64_t at = firsts[t];
                    for (int64_t i = t * kBufStretch; i < std::min(n, (t + 1) * kBufStretch); ++i) {
                        if (!is_first(i)) continue;
                        place[id(i)] = static_cast<int32_t>(at);
                        put_vertex(i, vb + at * stride);
                        ++at;
                    }
                }
            });
            auto index = [&](int64_t i) { return static_cast<uint32_t>(place[id(i)]); };
            if (triangles_) {
                kt::parallel_for(0, nstretch, 1, [&](int64_t a, int64_t b, int) {
                    for (int64_t t = a; t < b; ++t) {
                        uint32_t* w = ib + 3 * counts[t];
                        const int64_t k1 = std::min(ntri, (t + 1) * kBufStretch);
                        for (int64_t k = t * kBufStretch; k < k1; ++k) {
                            if (!covers(k)) continue;
                            int64_t c[3];
                            buf_corners(k, c);
                            for (const int64_t i : c) *w++ = index(i);
                        }
                    }
                });
            } else {
                kt::parallel_for(0, n, kBufStretch, [&](int64_t a, int64_t b, int) {
                    for (int64_t i = a; i < b; ++i) ib[i] = index(i);
                });
            }
        }
        const bool vb_ok = KTgl.UnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE && vb;
        const bool ib_ok = KTgl.UnmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE && ib;
        if (!vb_ok || !ib_ok) return false;

        out->mode = triangles_ ? GL_TRIANGLES : GL_TRIANGLE_STRIP;
        out->count = static_cast<GLsizei>(nidx);
        out->vertex_size = s_.vertex_size;
        out->normal_size = s_.normal_size;
        out->colour_size = s_.colour_size;
        out->tex_size = s_.tex_size;
        *last = -1;
        if (!triangles_) {
            *last = n - 1;
        } else {
            for (int64_t k = ntri - 1; k >= 0 && *last < 0; --k)
                if (covers(k)) *last = k + 2;
        }
        return true;
    }

  private:
    int64_t id(int64_t i) const { return ids_ ? ids_[i] : i; }

    // Strip position i's values in the order of the layout: position, normal, colour, texture.
    void put_vertex(int64_t i, float* w) const {
        const float* p = s_.verts + i * s_.step;
        for (int k = 0; k < s_.vertex_size; ++k) *w++ = p[k];
        if (s_.normal_size) {
            const float* q = s_.normals + 3 * i;
            *w++ = q[0], *w++ = q[1], *w++ = q[2];
        }
        if (s_.colour_size) {
            const float* c = s_.colours ? s_.colours + 3 * i : s_.one;
            *w++ = c[0], *w++ = c[1], *w++ = c[2];
            if (s_.colour_size == 4) *w++ = s_.alphas ? s_.alphas[i] : s_.single_alpha;
        }
        for (int k = 0; k < s_.tex_size; ++k) *w++ = s_.tex[i * s_.tex_size + k];
    }

    const OGLstrip_source& s_;
    const int64_t* ids_ = nullptr;
    bool triangles_ = false;
};

// The buffers of a draw given back: kept for a new surface while they fit in the pool.
void buf_delete(const GDglBufferDraw& d) {
    pool_put(GL_ARRAY_BUFFER, d.vertex_buffer, d.vertex_bytes);
    pool_put(GL_ELEMENT_ARRAY_BUFFER, d.index_buffer, d.index_bytes);
}

// The compile under way: the program it makes and the list being compiled now.
struct BufCompile {
    GDglSurfaceProgram* program = nullptr;
    GLuint current = 0;
    bool open = false;
};
BufCompile g_build;

}  // namespace

bool OGLprogram_open(GLuint first_list) {
    if (g_build.open || !first_list || !(GDgl_info.ext_flags & GD_GL_BUFFER_OBJECTS) ||
        !KTgl_has_buffers(KTgl))
        return false;
    g_build = BufCompile{nullptr, first_list, true};
    return true;
}

bool OGLprogram_building() {
    return g_build.open;
}

GDglSurfaceProgram* OGLprogram_close() {
    if (!g_build.open) return nullptr;
    GDglSurfaceProgram* p = g_build.program;
    if (p) p->steps.push_back({g_build.current, -1});
    g_build = BufCompile{};
    return p;
}

bool OGLprogram_take_strip(const OGLstrip_source& s, int64_t* last) {
    *last = -1;
    if (!g_build.open || s.n < OGL_BUFFER_STRIP_FROM || !s.verts) return false;
    if (!g_build.program) {
        g_build.program = new (std::nothrow) GDglSurfaceProgram;
        if (!g_build.program) return false;
    }
    GDglSurfaceProgram& p = *g_build.program;
    // The list that follows the strip is named first: without it the strip stays in the list.
    const GLuint next = KTgl.GenLists(1);
    if (!next) return false;
    try {
        p.steps.reserve(p.steps.size() + 3);
        p.draws.reserve(p.draws.size() + 1);
    } catch (...) {
        KTgl.DeleteLists(next, 1);
        return false;
    }
    KTgl.EndList();
    p.steps.push_back({g_build.current, -1});
    g_build.current = next;

    // The buffers are named as storage is bound to them (kept ones or new).
    GDglBufferDraw d{};
    BufBuilder b(s);
    const bool built = b.build(&d, last);
    KTgl.BindBuffer(GL_ARRAY_BUFFER, 0);
    KTgl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (built) {
        p.steps.push_back({0, static_cast<int>(p.draws.size())});
        p.draws.push_back(d);
    } else {
        buf_delete(d);
    }
    // What follows (the strip itself when its buffers could not be made) goes in the next list.
    KTgl.NewList(next, GL_COMPILE);
    return built;
}

void OGLprogram_run(const GDglSurfaceProgram* p) {
    if (!p) return;
    for (const GDglProgramStep& st : p->steps) {
        if (st.draw < 0) {
            KTgl.CallList(st.list);
            continue;
        }
        const GDglBufferDraw& d = p->draws[static_cast<size_t>(st.draw)];
        if (!KTgl_has_buffers(KTgl)) continue;
        const GLsizei stride =
            static_cast<GLsizei>(4 * (d.vertex_size + d.normal_size + d.colour_size + d.tex_size));
        KTgl.BindBuffer(GL_ARRAY_BUFFER, d.vertex_buffer);
        KTgl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.index_buffer);
        size_t at = 0;
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(d.vertex_size, GL_FLOAT, stride, reinterpret_cast<const void*>(at));
        at += 4 * static_cast<size_t>(d.vertex_size);
        if (d.normal_size) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(at));
            at += 12;
        }
        if (d.colour_size) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(d.colour_size, GL_FLOAT, stride, reinterpret_cast<const void*>(at));
            at += 4 * static_cast<size_t>(d.colour_size);
        }
        if (d.tex_size) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(d.tex_size, GL_FLOAT, stride, reinterpret_cast<const void*>(at));
        }
        KTgl.DrawElements(d.mode, d.count, GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        if (d.normal_size) glDisableClientState(GL_NORMAL_ARRAY);
        if (d.colour_size) glDisableClientState(GL_COLOR_ARRAY);
        if (d.tex_size) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        KTgl.BindBuffer(GL_ARRAY_BUFFER, 0);
        KTgl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void OGLprogram_free(GDglSurfaceProgram* p) {
    if (!p) return;
    for (const GDglProgramStep& st : p->steps)
        if (st.draw < 0 && st.list && KTgl.IsList(st.list)) KTgl.DeleteLists(st.list, 1);
    for (const GDglBufferDraw& d : p->draws) buf_delete(d);
    delete p;
}

int OGLbuffer_pool_count() {
    return static_cast<int>(g_pool.size());
}

int64_t OGLbuffer_pool_bytes() {
    int64_t total = 0;
    for (const PooledBuffer& b : g_pool) total += b.bytes;
    return total;
}

void OGLbuffer_pool_clear() {
    pool_trim(0, 0);
}

void OGLdrop_surface(GDglCache* c) {
    if (!c) return;
    if (c->surface_program) {
        OGLprogram_free(c->surface_program);
        c->surface_program = nullptr;
        c->surface_list = 0;
        return;
    }
    if (c->surface_list && KTgl.IsList(c->surface_list)) KTgl.DeleteLists(c->surface_list, 1);
    c->surface_list = 0;
}
