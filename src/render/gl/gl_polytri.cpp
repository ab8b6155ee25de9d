// Triangle strips and polygons in immediate mode. Per record the drawing decides where
// colours, alphas, normals and texture coordinates come from and at what rate (per vertex,
// per triangle or polygon, one for all), fixes the strip's front face, and hands the arrays to
// one loop of a family written out per combination: no loop tests per vertex what is present.
// Large isosurfaces are compiled through these loops.
//
// Triangles with two corners at the same place cover no pixel and are not sent. A strip made
// of such padding for the most part (one strip per cell joins its cells by repeating vertices:
// one triangle in six covers anything) goes out as the triangles that cover something, each
// in the order and with the last vertex the strip would give it: the same picture from half
// the vertices, which is what a display list is compiled from and replays.
//
// Per-triangle values live in arrays of one entry per vertex, entry k + 2 holding triangle k:
// with flat shading OpenGL takes a strip triangle's colour and normal from its last vertex,
// so such an array goes down the strip like a per-vertex one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

int OGLstrip_orientation(const float* verts, const float* first_normal, int nspace);
int OGLstrip_mean_colors(int64_t n, const float* colours, float** result);
int OGLstrip_mean_alphas(int64_t n, const float* alphas, float** result);
int OGLstrip_mean_normals(int64_t n, const float* normals, float** result, int flip);
int OGLstrip_facet_normals(int64_t n, const float* verts, float** result, int flip, int nspace);
int OGLshift_array(int64_t n, int shift, const float* cells, float** result);
int OGLnegate_normals(int64_t n, const float* normals, float** result);
void OGLpolytri_strip(int64_t n, const float* verts, const float* colours,
                      const float* single_colour, const float* alphas, const float* single_alpha,
                      const float* normals, const float* tex, int tex_dim, const GDgeom* g,
                      const GDstate* s);
void OGLpolytri_flatcol(int64_t n, const float* verts, const float* colours,
                        const float* single_colour, const float* alphas,
                        const float* single_alpha, const float* normals, const float* tex,
                        int tex_dim, const GDgeom* g, const GDstate* s);
void OGLpolytri_flatlit(int64_t n, const float* verts, const float* colours,
                        const float* single_colour, const float* alphas,
                        const float* single_alpha, const float* normals, const float* tex,
                        int tex_dim, const GDgeom* g, const GDstate* s);
void OGLpolygon(int64_t n, const float* verts, const float* colours, const float* polygon_colour,
                const float* single_colour, const float* alphas, const float* single_alpha,
                const float* normals, const float* tex, int tex_dim, const GDgeom* g,
                const GDstate* s);

namespace {

constexpr float kPolyTiny = 1e-7f;
constexpr float kThird = 0.33333334f;

// How a loop sends a colour: none, RGB, RGB with the per-vertex (or per-triangle) alpha, RGB
// with the single alpha, or the single colour with the per-vertex alpha.
enum PolyColour : int { PC_NONE, PC_RGB, PC_RGB_VA, PC_RGB_SA, PC_ONE_VA };

struct PolyArrays {
    const float* verts;
    int64_t step;  // floats per vertex
    const float* colours;
    const float* one;  // single colour
    const float* alphas;
    float single_alpha;
    const float* normals;
    const float* tex;
};

int poly_colour_kind(const float* colours, const float* alphas, const float* single_alpha) {
    if (colours) return alphas ? PC_RGB_VA : (single_alpha ? PC_RGB_SA : PC_RGB);
    return alphas ? PC_ONE_VA : PC_NONE;
}

template <int C>
inline void poly_colour(const PolyArrays& d, int64_t i) {
    if constexpr (C == PC_RGB) glColor3fv(d.colours + 3 * i);
    if constexpr (C == PC_RGB_VA)
        glColor4f(d.colours[3 * i], d.colours[3 * i + 1], d.colours[3 * i + 2], d.alphas[i]);
    if constexpr (C == PC_RGB_SA)
        glColor4f(d.colours[3 * i], d.colours[3 * i + 1], d.colours[3 * i + 2], d.single_alpha);
    if constexpr (C == PC_ONE_VA) glColor4f(d.one[0], d.one[1], d.one[2], d.alphas[i]);
}

template <int T>
inline void poly_tex(const PolyArrays& d, int64_t i) {
    if constexpr (T == 2) glTexCoord2fv(d.tex + 2 * i);
    if constexpr (T == 3) glTexCoord3fv(d.tex + 3 * i);
}

template <int V>
inline void poly_vertex(const PolyArrays& d, int64_t i) {
    if constexpr (V == 3)
        glVertex3fv(d.verts + i * d.step);
    else
        glVertex2fv(d.verts + i * d.step);
}

// Whether the triangle (a, b, c) has two corners at the same place in the V coordinates sent:
// it covers no pixel. Compared bit for bit, so only corners that are the same point count.
template <int V>
inline bool poly_same_point(const float* p, const float* q) {
    uint32_t a[V], b[V];
    std::memcpy(a, p, sizeof a);
    std::memcpy(b, q, sizeof b);
    bool same = a[0] == b[0] && a[1] == b[1];
    if constexpr (V == 3) same = same && a[2] == b[2];
    return same;
}

template <int V>
inline bool poly_flat(const PolyArrays& d, int64_t a, int64_t b, int64_t c) {
    const float* pa = d.verts + a * d.step;
    const float* pb = d.verts + b * d.step;
    const float* pc = d.verts + c * d.step;
    return poly_same_point<V>(pa, pb) || poly_same_point<V>(pb, pc) ||
           poly_same_point<V>(pa, pc);
}

// The triangles of a strip of n vertices that cover something.
template <int V>
int64_t poly_covering(int64_t n, const PolyArrays& d) {
    int64_t kept = 0;
    for (int64_t k = 0; k + 2 < n; ++k) kept += !poly_flat<V>(d, k, k + 1, k + 2);
    return kept;
}

// C: colour form; N: normals sent; T: texture dimension; V: coordinates sent.
struct StripLoop {
    template <int C, bool N, int T, int V>
    static void run(int64_t n, const PolyArrays& d) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int64_t i = 0; i < n; ++i) {
            poly_colour<C>(d, i);
            if constexpr (N) glNormal3fv(d.normals + 3 * i);
            poly_tex<T>(d, i);
            poly_vertex<V>(d, i);
        }
        glEnd();
    }
};

// The strip's triangles that cover something, each on its own: triangle k as the strip draws
// it, (k, k+1, k+2) for even k and (k+1, k, k+2) for odd k, which keeps its winding and its
// last vertex, the one flat shading takes the colour and normal of.
struct StripTrianglesLoop {
    template <int C, bool N, int T, int V>
    static void run(int64_t n, const PolyArrays& d) {
        glBegin(GL_TRIANGLES);
        for (int64_t k = 0; k + 2 < n; ++k) {
            if (poly_flat<V>(d, k, k + 1, k + 2)) continue;
            const int64_t first = k % 2 ? k + 1 : k, second = k % 2 ? k : k + 1;
            for (const int64_t i : {first, second, k + 2}) {
                poly_colour<C>(d, i);
                if constexpr (N) glNormal3fv(d.normals + 3 * i);
                poly_tex<T>(d, i);
                poly_vertex<V>(d, i);
            }
        }
        glEnd();
    }
};

// A strip: whole, or as its covering triangles when those take fewer vertices.
struct StripOrTrianglesLoop {
    template <int C, bool N, int T, int V>
    static void run(int64_t n, const PolyArrays& d) {
        if (3 * poly_covering<V>(n, d) < n)
            StripTrianglesLoop::run<C, N, T, V>(n, d);
        else
            StripLoop::run<C, N, T, V>(n, d);
    }
};

// Separate triangles in pairs (k, k+1, k+2), (k+3, k+2, k+1), which keeps the strip's
// winding; an odd strip ends with one more (k, k+1, k+2).
template <class Triangle>
inline void poly_pairs(int64_t n, Triangle tri) {
    int64_t k = 0;
    for (; k + 3 < n; k += 2) {
        tri(k, k + 1, k + 2, k + 2);
        tri(k + 3, k + 2, k + 1, k + 3);
    }
    if (k + 2 < n) tri(k, k + 1, k + 2, k + 2);
}

// One colour per triangle (entry t), per-vertex normals.
struct FlatColLoop {
    template <int C, bool N, int T, int V>
    static void run(int64_t n, const PolyArrays& d) {
        glBegin(GL_TRIANGLES);
        poly_pairs(n, [&](int64_t a, int64_t b, int64_t c, int64_t t) {
            if (poly_flat<V>(d, a, b, c)) return;
            poly_colour<C>(d, t);
            for (const int64_t i : {a, b, c}) {
                if constexpr (N) glNormal3fv(d.normals + 3 * i);
                poly_tex<T>(d, i);
                poly_vertex<V>(d, i);
            }
        });
        glEnd();
    }
};

// One normal per triangle (entry t), per-vertex colours.
struct FlatLitLoop {
    template <int C, bool N, int T, int V>
    static void run(int64_t n, const PolyArrays& d) {
        glBegin(GL_TRIANGLES);
        poly_pairs(n, [&](int64_t a, int64_t b, int64_t c, int64_t t) {
            if (poly_flat<V>(d, a, b, c)) return;
            if constexpr (N) glNormal3fv(d.normals + 3 * t);
            for (const int64_t i : {a, b, c}) {
                poly_colour<C>(d, i);
                poly_tex<T>(d, i);
                poly_vertex<V>(d, i);
            }
        });
        glEnd();
    }
};

// One polygon; the polygon colour, when there is one, is sent before the loop.
struct PolygonLoop {
    template <int C, bool N, int T, int V>
    static void run(int64_t n, const PolyArrays& d) {
        glBegin(GL_POLYGON);
        for (int64_t i = 0; i < n; ++i) {
            poly_colour<C>(d, i);
            poly_tex<T>(d, i);
            poly_vertex<V>(d, i);
        }
        glEnd();
    }
};

using PolyLoopFn = void (*)(int64_t, const PolyArrays&);

template <class L, int C, bool N, int T>
PolyLoopFn poly_pick_v(int v) {
    return v == 3 ? &L::template run<C, N, T, 3> : &L::template run<C, N, T, 2>;
}
template <class L, int C, bool N>
PolyLoopFn poly_pick_t(int t, int v) {
    if (t == 2) return poly_pick_v<L, C, N, 2>(v);
    if (t == 3) return poly_pick_v<L, C, N, 3>(v);
    return poly_pick_v<L, C, N, 0>(v);
}
template <class L, int C>
PolyLoopFn poly_pick_n(bool n, int t, int v) {
    return n ? poly_pick_t<L, C, true>(t, v) : poly_pick_t<L, C, false>(t, v);
}
template <class L>
PolyLoopFn poly_pick(int c, bool n, int t, int v) {
    switch (c) {
    case PC_RGB: return poly_pick_n<L, PC_RGB>(n, t, v);
    case PC_RGB_VA: return poly_pick_n<L, PC_RGB_VA>(n, t, v);
    case PC_RGB_SA: return poly_pick_n<L, PC_RGB_SA>(n, t, v);
    case PC_ONE_VA: return poly_pick_n<L, PC_ONE_VA>(n, t, v);
    default: return poly_pick_n<L, PC_NONE>(n, t, v);
    }
}

// A large strip of a surface list being compiled goes into buffers (gl_buffers.cpp) → false
// when it is to be sent here after all. What the loop would leave current is set after it.
bool poly_buffered(int64_t n, const PolyArrays& d, int c, bool normals, int t, int v,
                   const int64_t* ids) {
    OGLstrip_source src{};
    src.n = n;
    src.verts = d.verts;
    src.step = static_cast<int>(d.step);
    src.vertex_size = v;
    src.normal_size = normals ? 3 : 0;
    src.colour_size = c == PC_NONE ? 0 : c == PC_RGB ? 3 : 4;
    src.tex_size = t;
    src.normals = d.normals;
    src.colours = c == PC_ONE_VA ? nullptr : d.colours;
    src.one = d.one;
    src.alphas = nullptr;
    src.single_alpha = d.single_alpha;
    src.tex = d.tex;
    src.ids = ids;
    int64_t last = -1;
    if (!OGLprogram_take_strip(src, &last)) return false;
    if (last < 0) return true;
    switch (c) {
    case PC_RGB: poly_colour<PC_RGB>(d, last); break;
    case PC_RGB_SA: poly_colour<PC_RGB_SA>(d, last); break;
    default: break;
    }
    if (normals) glNormal3fv(d.normals + 3 * last);
    if (t == 2) poly_tex<2>(d, last);
    if (t == 3) poly_tex<3>(d, last);
    return true;
}

// ids: the mesh node of each vertex when every array holds values per node (not per triangle).
template <class L>
void poly_run(int64_t n, const float* verts, const float* colours, const float* single_colour,
              const float* alphas, const float* single_alpha, const float* normals,
              const float* tex, int tex_dim, const GDgeom* g, const GDstate* s,
              const int64_t* ids = nullptr) {
    if (n <= 0 || !verts || !g || !s) return;
    const int nspace = g->nspace == 2 ? 2 : 3;
    static const float white[3] = {1.0f, 1.0f, 1.0f};
    const PolyArrays d{verts,
                       nspace,
                       colours,
                       single_colour ? single_colour : white,
                       alphas,
                       single_alpha ? *single_alpha : 1.0f,
                       normals,
                       tex};
    const int c = poly_colour_kind(colours, alphas, single_alpha);
    const bool send_normals = normals && s->camera_dim == 3;
    const int v = s->camera_dim == 3 && nspace == 3 ? 3 : 2;
    const int t = tex && (tex_dim == 2 || tex_dim == 3) ? tex_dim : 0;
    // Alphas per vertex stay in the list: drawn from a buffer they do not blend to the same
    // bytes.
    if constexpr (std::is_same_v<L, StripOrTrianglesLoop>)
        if (n >= OGL_BUFFER_STRIP_FROM && c != PC_RGB_VA && c != PC_ONE_VA &&
            OGLprogram_building() && poly_buffered(n, d, c, send_normals, t, v, ids))
            return;
    poly_pick<L>(c, send_normals, t, v)(n, d);
}

float* poly_alloc(int64_t n, int per) {
    return static_cast<float*>(GDgl_alloc(sizeof(float) * static_cast<size_t>(n) * per));
}

inline void poly_point(const float* v, int nspace, float p[3]) {
    p[0] = v[0];
    p[1] = v[1];
    p[2] = nspace == 3 ? v[2] : 0.0f;
}

// Temporary arrays of one record, freed when it is done.
struct PolyTemps {
    float* colours = nullptr;
    float* alphas = nullptr;
    float* normals = nullptr;
    PolyTemps() = default;
    PolyTemps(const PolyTemps&) = delete;
    PolyTemps& operator=(const PolyTemps&) = delete;
    ~PolyTemps() {
        std::free(colours);
        std::free(alphas);
        std::free(normals);
    }
};

enum PolyRate : int { RATE_NONE, RATE_ALL, RATE_TRIANGLE, RATE_VERTEX };
enum PolyNormalSource : int { NS_NONE, NS_VERTEX, NS_CELL, NS_MEAN, NS_FACET };

void poly_strip_record(GDgeom* g, GDstate* s) {
    int64_t n = g->nverts;
    const int nspace = g->nspace;
    const float* v = static_cast<const float*>(g->verts.data);
    if (!v || n < 3) return;
    const int64_t* nodes = static_cast<const int64_t*>(g->vertex_nodes.data);
    const float* vc = static_cast<const float*>(g->colors.data);
    const float* cc = static_cast<const float*>(g->cell_colors.data);
    const float* vn = static_cast<const float*>(g->normals.data);
    const float* cn = static_cast<const float*>(g->cell_normals.data);
    const float* va = nullptr;
    const float* tex = nullptr;
    int tex_dim = 0;
    const float* one = s->color;
    float single_alpha = 0.0f;
    bool has_single_alpha = false;

    const GDsurf_binding b = GDbind_surface(g, s, kOGLbinding_rules);
    int col_rate = RATE_ALL;
    bool mean_colours = false;
    switch (b.colour) {
    case GDcolour_from::vertices: col_rate = RATE_VERTEX, cc = nullptr; break;
    case GDcolour_from::vertex_means: col_rate = RATE_TRIANGLE, mean_colours = true; break;
    case GDcolour_from::cells: col_rate = RATE_TRIANGLE; break;
    case GDcolour_from::state: break;
    case GDcolour_from::background:
        one = s->view ? s->view->back_col : s->color;
        vc = cc = nullptr;
        break;
    }
    if (b.texture == 3) {
        tex = static_cast<const float*>(g->uvws.data);
        tex_dim = 3;
    } else if (b.texture == 2) {
        tex = static_cast<const float*>(g->uvs.data);
        tex_dim = 2;
    }
    if (b.vertex_alphas) va = static_cast<const float*>(g->alphas.data);
    if (b.object_alpha) {
        single_alpha = b.alpha;
        has_single_alpha = true;
    }

    // Lighting and normals.
    const bool lit = b.lit;
    int nrm_rate = RATE_NONE;
    int nrm_source = NS_NONE;
    switch (b.normals) {
    case GDnormals_from::none: break;
    case GDnormals_from::vertices: nrm_rate = RATE_VERTEX, nrm_source = NS_VERTEX; break;
    case GDnormals_from::vertex_means: nrm_rate = RATE_TRIANGLE, nrm_source = NS_MEAN; break;
    case GDnormals_from::cells: nrm_rate = RATE_TRIANGLE, nrm_source = NS_CELL; break;
    case GDnormals_from::facets: nrm_rate = RATE_TRIANGLE, nrm_source = NS_FACET; break;
    }
    bool flip = b.flip;

    // Orientation: a degenerate first triangle drops the first vertex.
    const float* first_normal = (vn && lit) ? vn : nullptr;
    int orient;
    while ((orient = OGLstrip_orientation(v, first_normal, nspace)) == 2) {
        --n;
        if (n < 3) return;
        v += nspace;
        if (nodes) nodes += 1;
        if (vc) vc += 3;
        if (va) va += 1;
        if (vn) vn += 3;
        if (first_normal) first_normal += 3;
        if (tex) tex += tex_dim;
        // Per-triangle values move with their triangles.
        if (cc) cc += 3;
        if (cn) cn += 3;
        flip = !flip;
    }
    const bool ccw = (orient == 0) != flip;
    glFrontFace(ccw ? GL_CCW : GL_CW);

    const bool want_normals = s->camera_dim == 3;
    PolyTemps tmp;
    const float* tri_colours = nullptr;
    const float* tri_alphas = nullptr;
    const float* normals = nullptr;
    if (col_rate == RATE_TRIANGLE) {
        if (mean_colours ? !OGLstrip_mean_colors(n, vc, &tmp.colours)
                         : !OGLshift_array(n, 2, cc, &tmp.colours))
            return;
        tri_colours = tmp.colours;
    }
    const bool flat_alphas = va && col_rate != RATE_VERTEX && nrm_rate != RATE_VERTEX;
    if (va && (col_rate == RATE_TRIANGLE || flat_alphas)) {
        if (!OGLstrip_mean_alphas(n, va, &tmp.alphas)) return;
        tri_alphas = tmp.alphas;
    }
    if (want_normals) {
        int ok = 1;
        switch (nrm_source) {
        case NS_VERTEX:
            if (flip)
                ok = OGLnegate_normals(n, vn, &tmp.normals);
            else
                normals = vn;
            break;
        case NS_CELL:
            if (flip) {
                float* neg = nullptr;
                ok = OGLnegate_normals(n - 2, cn, &neg);
                if (ok) ok = OGLshift_array(n, 2, neg, &tmp.normals);
                std::free(neg);
            } else {
                ok = OGLshift_array(n, 2, cn, &tmp.normals);
            }
            break;
        case NS_MEAN: ok = OGLstrip_mean_normals(n, vn, &tmp.normals, flip); break;
        case NS_FACET: ok = OGLstrip_facet_normals(n, v, &tmp.normals, flip, nspace); break;
        default: break;
        }
        if (!ok) return;
        if (tmp.normals) normals = tmp.normals;
    }

    OGLlighting(lit ? 1 : 0);
    const float* sa = has_single_alpha ? &single_alpha : nullptr;
    const bool flat_colours = col_rate == RATE_ALL || col_rate == RATE_TRIANGLE;
    if (flat_colours && (nrm_rate == RATE_NONE || nrm_rate == RATE_TRIANGLE)) {
        glShadeModel(GL_FLAT);
        OGLpolytri_strip(n, v, tri_colours, one, tri_alphas, sa, normals, tex, tex_dim, g, s);
    } else if (col_rate == RATE_VERTEX && nrm_rate == RATE_TRIANGLE) {
        glShadeModel(GL_SMOOTH);
        OGLpolytri_flatlit(n, v, vc, one, va, sa, normals, tex, tex_dim, g, s);
    } else if (col_rate == RATE_TRIANGLE && nrm_rate == RATE_VERTEX) {
        glShadeModel(GL_SMOOTH);
        OGLpolytri_flatcol(n, v, tri_colours, one, tri_alphas, sa, normals, tex, tex_dim, g, s);
    } else {
        // Every array sent holds values per vertex, so vertices of one node are alike.
        glShadeModel(GL_SMOOTH);
        poly_run<StripOrTrianglesLoop>(n, v, vc, one, va, sa, normals, tex, tex_dim, g, s, nodes);
    }
}

}  // namespace

int OGLstrip_orientation(const float* verts, const float* first_normal, int nspace) {
    float a[3], b[3], c[3];
    poly_point(verts, nspace, a);
    poly_point(verts + nspace, nspace, b);
    poly_point(verts + 2 * nspace, nspace, c);
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float x[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                        u[0] * w[1] - u[1] * w[0]};
    if (first_normal) {
        const float dot = x[0] * first_normal[0] + x[1] * first_normal[1] + x[2] * first_normal[2];
        if (dot > kPolyTiny) return 0;
        if (dot < kPolyTiny) return 1;
        return 2;
    }
    for (const float e : x)
        if (std::fabs(e) >= 1e-35f) return 1;
    return 2;
}

int OGLshift_array(int64_t n, int shift, const float* cells, float** result) {
    *result = poly_alloc(n, 3);
    if (!*result) return 0;
    if (n > shift)
        std::memcpy(*result + 3 * shift, cells, sizeof(float) * 3 * static_cast<size_t>(n - shift));
    return 1;
}

int OGLnegate_normals(int64_t n, const float* normals, float** result) {
    *result = poly_alloc(n, 3);
    if (!*result) return 0;
    for (int64_t i = 0; i < 3 * n; ++i) (*result)[i] = -normals[i];
    return 1;
}

int OGLstrip_mean_colors(int64_t n, const float* colours, float** result) {
    *result = poly_alloc(n, 3);
    if (!*result) return 0;
    float* r = *result;
    for (int64_t k = 0; k + 2 < n; ++k)
        for (int j = 0; j < 3; ++j)
            r[3 * (k + 2) + j] =
                (colours[3 * k + j] + colours[3 * (k + 1) + j] + colours[3 * (k + 2) + j]) * kThird;
    return 1;
}

int OGLstrip_mean_alphas(int64_t n, const float* alphas, float** result) {
    *result = poly_alloc(n, 1);
    if (!*result) return 0;
    float* r = *result;
    for (int64_t k = 0; k + 2 < n; ++k) r[k + 2] = (alphas[k] + alphas[k + 1] + alphas[k + 2]) * kThird;
    return 1;
}

int OGLstrip_mean_normals(int64_t n, const float* normals, float** result, int flip) {
    *result = poly_alloc(n, 3);
    if (!*result) return 0;
    float* r = *result;
    const float f = flip ? -kThird : kThird;
    for (int64_t k = 0; k + 2 < n; ++k)
        for (int j = 0; j < 3; ++j)
            r[3 * (k + 2) + j] =
                (normals[3 * k + j] + normals[3 * (k + 1) + j] + normals[3 * (k + 2) + j]) * f;
    return 1;
}

int OGLstrip_facet_normals(int64_t n, const float* verts, float** result, int flip, int nspace) {
    *result = poly_alloc(n, 3);
    if (!*result) return 0;
    float* r = *result;
    const float sign = flip ? 1.0f : -1.0f;
    for (int64_t k = 0; k + 2 < n; ++k) {
        float a[3], b[3], c[3];
        poly_point(verts + k * nspace, nspace, a);
        poly_point(verts + (k + 1) * nspace, nspace, b);
        poly_point(verts + (k + 2) * nspace, nspace, c);
        float u[3], w[3];
        for (int j = 0; j < 3; ++j) {
            // Odd triangles run the other way round in a strip.
            u[j] = (k % 2 == 0 ? b[j] : c[j]) - a[j];
            w[j] = (k % 2 == 0 ? c[j] : b[j]) - a[j];
        }
        float x[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                      u[0] * w[1] - u[1] * w[0]};
        OGLnormalize(x);
        for (int j = 0; j < 3; ++j) r[3 * (k + 2) + j] = sign * x[j];
    }
    return 1;
}

void OGLpolytri_strip(int64_t n, const float* verts, const float* colours,
                      const float* single_colour, const float* alphas, const float* single_alpha,
                      const float* normals, const float* tex, int tex_dim, const GDgeom* g,
                      const GDstate* s) {
    poly_run<StripOrTrianglesLoop>(n, verts, colours, single_colour, alphas, single_alpha,
                                   normals, tex, tex_dim, g, s);
}

void OGLpolytri_flatcol(int64_t n, const float* verts, const float* colours, const float*,
                        const float* alphas, const float* single_alpha, const float* normals,
                        const float* tex, int tex_dim, const GDgeom* g, const GDstate* s) {
    poly_run<FlatColLoop>(n, verts, colours, nullptr, colours ? alphas : nullptr, single_alpha,
                          normals, tex, tex_dim, g, s);
}

void OGLpolytri_flatlit(int64_t n, const float* verts, const float* colours, const float*,
                        const float* alphas, const float* single_alpha, const float* normals,
                        const float* tex, int tex_dim, const GDgeom* g, const GDstate* s) {
    poly_run<FlatLitLoop>(n, verts, colours, nullptr, colours ? alphas : nullptr, single_alpha,
                          normals, tex, tex_dim, g, s);
}

void OGLpolygon(int64_t n, const float* verts, const float* colours, const float* polygon_colour,
                const float* single_colour, const float* alphas, const float* single_alpha,
                const float*, const float* tex, int tex_dim, const GDgeom* g, const GDstate* s) {
    if (n <= 0 || !verts) return;
    if (polygon_colour) {
        if (single_alpha)
            glColor4f(polygon_colour[0], polygon_colour[1], polygon_colour[2], *single_alpha);
        else
            glColor3fv(polygon_colour);
        colours = nullptr;
        alphas = nullptr;
    }
    poly_run<PolygonLoop>(n, verts, colours, single_colour, alphas,
                          colours ? single_alpha : nullptr, nullptr, tex, tex_dim, g, s);
}

void OGLdraw_polytri(GDgeom* g, GDstate* s) {
    if (!g || !s) return;
    const int m = GDsurf_mode_of(s);
    if (m < GD_SURF_UNLIT || m > GD_SURF_BACKGROUND) return;  // no surfaces in any other mode
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, OGL_CLASS_SURFACES, m));
    OGLrefusal refuse("OGLdraw_polytri");
    const int64_t count = OGLset_count(g);
    for (int64_t r = 0; r < count; ++r)
        if (OGLrecord_fits(g + r, refuse)) poly_strip_record(g + r, s);
}

void OGLdraw_polygons(GDgeom* g, GDstate* s) {
    if (!g || !s) return;
    const int m = GDsurf_mode_of(s);
    if (m < GD_SURF_UNLIT || m > GD_SURF_BACKGROUND) return;
    OGLdepth_bracket bracket(s, OGLdepth_level(g, s, OGL_CLASS_SURFACES, m));
    OGLrefusal refuse("OGLdraw_polygons");
    if (!OGLrecord_fits(g, refuse) || !g->verts.data) return;
    const int32_t* counts = static_cast<const int32_t*>(g->nnodes_array.data);
    if (g->ncells <= 0 || !counts) {
        refuse(g, "the record has no polygon vertex counts");
        return;
    }
    int64_t total = 0;
    for (int64_t i = 0; i < g->ncells; ++i) {
        if (counts[i] < 0) {
            refuse(g, "a polygon has a negative vertex count");
            return;
        }
        total += counts[i];
    }
    if (total > g->nverts) {
        refuse(g, "the polygons use more vertices than the record has");
        return;
    }

    const float* v = static_cast<const float*>(g->verts.data);
    const float* vc = static_cast<const float*>(g->colors.data);
    const float* cc = static_cast<const float*>(g->cell_colors.data);
    const float* one = s->color;
    const float* tex = nullptr;
    int tex_dim = 0;
    // A polygon takes no means: one colour per polygon from its vertices is its last vertex's,
    // drawn flat.
    const GDsurf_binding b = GDbind_surface(g, s, kOGLbinding_rules);
    switch (b.colour) {
    case GDcolour_from::vertices:
    case GDcolour_from::vertex_means: cc = nullptr; break;
    case GDcolour_from::cells: vc = nullptr; break;
    case GDcolour_from::state: break;
    case GDcolour_from::background:
        one = s->view ? s->view->back_col : s->color;
        vc = cc = nullptr;
        break;
    }
    if (b.texture == 3) {
        tex = static_cast<const float*>(g->uvws.data);
        tex_dim = 3;
    } else if (b.texture == 2) {
        tex = static_cast<const float*>(g->uvs.data);
        tex_dim = 2;
    }
    float single_alpha = b.alpha;
    const float* sa = b.object_alpha ? &single_alpha : nullptr;
    OGLlighting(b.lit ? 1 : 0);
    glShadeModel(vc && b.colour == GDcolour_from::vertices ? GL_SMOOTH : GL_FLAT);

    const int nspace = g->nspace;
    for (int64_t i = 0; i < g->ncells; ++i) {
        const int64_t k = counts[i];
        if (k >= 3)
            OGLpolygon(k, v, vc, cc, one, nullptr, sa, nullptr, tex, tex_dim, g, s);
        v += k * nspace;
        if (vc) vc += 3 * k;
        if (tex) tex += tex_dim * k;
        if (cc) cc += 3;
    }
}
