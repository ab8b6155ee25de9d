// Byte volumes drawn as a stack of blended, textured slices parallel to the volume face that
// looks most towards the viewer. Slices are 2D textures, one display list per slice while the
// object is cached; with 3D textures a cached volume is one 3D texture and the slices only
// sample it. Colours come from the object's datamap as a 256-entry table, or grey with an alpha
// that grows with the square of the value when there is none.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

#ifndef GL_TEXTURE_3D_EXT
#define GL_TEXTURE_3D_EXT 0x806F
#endif
#ifndef GL_TEXTURE_WRAP_R_EXT
#define GL_TEXTURE_WRAP_R_EXT 0x8072
#endif

namespace {

constexpr const char* kEntry = "GDgl_volume";

// What the loaders and drawers need of one volume.
struct VolSlices {
    int64_t count[3];  // voxels along x, y, z
    float min[3];
    float max[3];
    const uint8_t* values;  // x fastest, then y, then z
    int pow2[3];
    int64_t size[3];  // texture size per axis: the smallest power of two not below the count
    int filter;       // GL_NEAREST or GL_LINEAR, by the voxel interpolation
};

const char* glu_text(GLenum code) {
    const GLubyte* s = gluErrorString(code);
    return s ? reinterpret_cast<const char*>(s) : "unknown OpenGL error";
}

int64_t pow2_at_least(int64_t n) {
    int64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Bytes of a counted array from the slot's data pointer on; -1 when the memory is no platform
// array (its length cannot be told).
int64_t known_bytes(const GDgeom_array& a) {
    const void* block = a.base ? a.base : a.data;
    const int64_t n = ARRget_count(block);
    const int size = DTYPEtype_size_of(ARRget_type(block));
    if (n < 0 || size <= 0) return -1;
    return n * size - (static_cast<const char*>(a.data) - static_cast<const char*>(block));
}

// Texel of one voxel value: R, G, B, A from the table (stored alpha, red, green, blue in memory
// order), else luminance and an alpha of value squared over 256.
inline void texel(const uint32_t* table, uint8_t b, uint8_t* out) {
    if (table) {
        const auto* e = reinterpret_cast<const uint8_t*>(table + b);
        out[0] = e[1];
        out[1] = e[2];
        out[2] = e[3];
        out[3] = e[0];
    } else {
        out[0] = b;
        out[1] = static_cast<uint8_t>((static_cast<unsigned>(b) * b) >> 8);
    }
}

// Converts slice k across axis a into buf: rows along v, size[u] texels each; the padding of
// every row and of the rows beyond count[v] stays as the caller cleared it.
void convert_slice(const uint32_t* table, int a, int64_t k, const VolSlices& d, uint8_t* buf) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    const int64_t stride[3] = {1, d.count[0], d.count[0] * d.count[1]};
    const int c = table ? 4 : 2;
    const uint8_t* slice = d.values + k * stride[a];
    for (int64_t r = 0; r < d.count[v]; ++r) {
        const uint8_t* src = slice + r * stride[v];
        uint8_t* dst = buf + r * d.size[u] * c;
        for (int64_t t = 0; t < d.count[u]; ++t) texel(table, src[t * stride[u]], dst + t * c);
    }
}

// Far-edge texture coordinate of an axis: the count over the padded size.
float tex_extent(const VolSlices& d, int axis) {
    return d.pow2[axis] ? 1.0f
                        : static_cast<float>(static_cast<double>(d.count[axis]) /
                                             static_cast<double>(d.size[axis]));
}

// Position along the slice axis of slice i of n in drawing order. A single slice lies midway
// between the corners (there is no step between slices to take).
float slice_position(const VolSlices& d, int a, int L, int64_t i, int64_t n) {
    if (n < 2) return 0.5f * (d.min[a] + d.max[a]);
    const double step = (static_cast<double>(d.max[a]) - d.min[a]) / static_cast<double>(n - 1);
    return static_cast<float>(L > 0 ? d.min[a] + static_cast<double>(i) * step
                                     : d.max[a] - static_cast<double>(i) * step);
}

int percent_of(int64_t i, int64_t n) {
    return n < 2 ? 100 : static_cast<int>(i * 100 / (n - 1));
}

// One slice quad across axis a at position p; tex3 non-null adds the coordinate along the axis.
void slice_quad(const VolSlices& d, int a, float p, const float* tex3) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    const float su = tex_extent(d, u), sv = tex_extent(d, v);
    const float cu[4] = {d.min[u], d.max[u], d.max[u], d.min[u]};
    const float cv[4] = {d.min[v], d.min[v], d.max[v], d.max[v]};
    const float tu[4] = {0.0f, su, su, 0.0f};
    const float tv[4] = {0.0f, 0.0f, sv, sv};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
        float pos[3], tc[3];
        pos[a] = p;
        pos[u] = cu[k];
        pos[v] = cv[k];
        if (tex3) {
            tc[a] = *tex3;
            tc[u] = tu[k];
            tc[v] = tv[k];
            glTexCoord3fv(tc);
        } else {
            glTexCoord2f(tu[k], tv[k]);
        }
        glVertex3fv(pos);
    }
    glEnd();
}

// Slice buffer bytes of axis a: size[u] x size[v] texels of c bytes.
int64_t slice_bytes(const VolSlices& d, int a, int c) {
    return d.size[(a + 1) % 3] * d.size[(a + 2) % 3] * c;
}

// One display list per slice across axis a, each holding that slice's texture image.
void OGLload_volume_2D(const uint32_t* table, int a, const VolSlices& d, int* count,
                       GLint* base) {
    *count = 0;
    *base = 0;
    const int64_t n = d.count[a];
    const GLuint first = KTgl.GenLists(static_cast<GLsizei>(n));
    if (first == 0) {
        ERRerror("OGLload_volume_2D", 0, ERR_ERROR, "Cannot allocate display lists");
        return;
    }
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    const int c = table ? 4 : 2;
    const GLenum format = table ? GL_RGBA : GL_LUMINANCE_ALPHA;
    const int64_t bytes = slice_bytes(d, a, c);
    auto* buf = static_cast<uint8_t*>(GDgl_alloc(static_cast<size_t>(bytes)));
    if (!buf) {
        KTgl.DeleteLists(first, static_cast<GLsizei>(n));
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool failed = false;
    for (int64_t k = 0; k < n && !failed; ++k) {
        convert_slice(table, a, k, d, buf);
        KTgl.NewList(first + static_cast<GLuint>(k), GL_COMPILE);
        KTgl.TexImage2D(GL_TEXTURE_2D, 0, c, static_cast<GLsizei>(d.size[u]),
                        static_cast<GLsizei>(d.size[v]), 0, format, GL_UNSIGNED_BYTE, buf);
        KTgl.EndList();
        if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
            ERRerror("OGLload_volume_2D", 0, ERR_ERROR, "possible texture memory overflow");
            ERRerror("glTexImage2D", 1, ERR_ERROR, "%s", glu_text(e));
            ERRerror("OGLload_volume_2D", 0, ERR_ERROR, "dropping back to immediate mode rendering");
            failed = true;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::free(buf);
    if (failed) {
        KTgl.DeleteLists(first, static_cast<GLsizei>(n));
        return;
    }
    *count = static_cast<int>(n);
    *base = static_cast<GLint>(first);
}

// Progress while slices are drawn; false when the user asked to stop.
bool progress(int percent, const char* label) {
    int stop = 0;
    return OMstatus_check(percent, label, &stop) == 0 && stop == 0;
}

// Draws the slices from their lists → 0, or 1 after a slice failed (its lists are then to go).
int OGLvolume_2D_cache(GLint base, int L, const VolSlices& d) {
    const int a = (L > 0 ? L : -L) - 1;
    const int64_t n = d.count[a];
    const bool software = GDgl_info.texture_impl == 0;
    int result = 0;
    glEnable(GL_TEXTURE_2D);
    if (!software || progress(1, "Volume BTF")) {
        for (int64_t i = 0; i < n; ++i) {
            if (software && (i & 1)) {
                glFlush();
                if (!progress(percent_of(i, n), nullptr)) break;
            }
            KTgl.CallList(static_cast<GLuint>(base + (L > 0 ? i : n - 1 - i)));
            slice_quad(d, a, slice_position(d, a, L, i, n), nullptr);
            if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
                ERRerror("OGLvolume_2D_cache", 1, ERR_ERROR, "failed to load slice %" PRId64, i);
                ERRerror("glGetError", 1, ERR_ERROR, "%s", glu_text(e));
                result = 1;
                break;
            }
        }
    }
    glDisable(GL_TEXTURE_2D);
    return result;
}

// Converts and uploads each slice just before its quad, without lists.
void OGLvolume_2D_immed(const uint32_t* table, int L, const VolSlices& d) {
    const int a = (L > 0 ? L : -L) - 1;
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    const int64_t n = d.count[a];
    const int c = table ? 4 : 2;
    const GLenum format = table ? GL_RGBA : GL_LUMINANCE_ALPHA;
    const int mask = GDgl_info.texture_impl == 0 ? 1 : 7;
    if (!progress(1, "Volume BTF")) return;
    const int64_t bytes = slice_bytes(d, a, c);
    auto* buf = static_cast<uint8_t*>(GDgl_alloc(static_cast<size_t>(bytes)));
    if (!buf) return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
    for (int64_t i = 0; i < n; ++i) {
        if ((i & mask) && !progress(percent_of(i, n), nullptr)) break;
        convert_slice(table, a, L > 0 ? i : n - 1 - i, d, buf);
        KTgl.TexImage2D(GL_TEXTURE_2D, 0, c, static_cast<GLsizei>(d.size[u]),
                        static_cast<GLsizei>(d.size[v]), 0, format, GL_UNSIGNED_BYTE, buf);
        slice_quad(d, a, slice_position(d, a, L, i, n), nullptr);
        if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
            ERRerror("OGLvolume_2D_immed", 1, ERR_ERROR, "failed to load slice %" PRId64, i);
            ERRerror("glError", 1, ERR_ERROR, "%s", glu_text(e));
            break;
        }
    }
    glDisable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::free(buf);
}

// One display list that makes the whole volume the current 3D texture. The texels live in a
// texture object the list binds (shared by every view like the list): a list holding the
// upload itself would keep a second copy of the volume and upload it again on every replay,
// and Mesa does not replay such a list reliably once contexts have come and gone.
void OGLload_volume_3D(const uint32_t* table, const VolSlices& d, int* count, GLuint* list,
                       GLuint* texture) {
    if (!*list || !KTgl.IsList(*list)) {
        *list = KTgl.GenLists(1);
        if (!*list) {
            *count = 0;
            return;
        }
        *count = 1;
    }
    const int c = table ? 4 : 2;
    const GLenum format = table ? GL_RGBA : GL_LUMINANCE_ALPHA;
    const int64_t X = d.size[0], Y = d.size[1], Z = d.size[2];
    auto* buf = static_cast<uint8_t*>(GDgl_alloc(static_cast<size_t>(X * Y * Z * c)));
    if (!buf) {
        KTgl.DeleteLists(*list, 1);
        *list = 0;
        *count = 0;
        return;
    }
    // Slices across z are x-by-y images, rows padded to X and slices to Y rows.
    for (int64_t z = 0; z < d.count[2]; ++z) {
        uint8_t* slice = buf + z * X * Y * c;
        for (int64_t y = 0; y < d.count[1]; ++y) {
            const uint8_t* src = d.values + (z * d.count[1] + y) * d.count[0];
            uint8_t* dst = slice + y * X * c;
            for (int64_t x = 0; x < d.count[0]; ++x) texel(table, src[x], dst + x * c);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!*texture || !KTgl.IsTexture(*texture)) KTgl.GenTextures(1, texture);
    KTgl.BindTexture(GL_TEXTURE_3D_EXT, *texture);
    if (KTgl.TexImage3D)
        KTgl.TexImage3D(GL_TEXTURE_3D_EXT, 0, static_cast<GLint>(format), static_cast<GLsizei>(X),
                        static_cast<GLsizei>(Y), static_cast<GLsizei>(Z), 0, format,
                        GL_UNSIGNED_BYTE, buf);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::free(buf);
    const GLenum e = glGetError();
    KTgl.BindTexture(GL_TEXTURE_3D_EXT, 0);
    if (e != GL_NO_ERROR) {
        ERRerror("OGLload_volume_3D", 1, ERR_ERROR, "OpenGL error %d in glTexImage3DEXT",
                 static_cast<int>(e));
        ERRerror("glTexImage3DEXT", 1, ERR_ERROR, "%s", glu_text(e));
        KTgl.DeleteTextures(1, texture);
        *texture = 0;
        KTgl.DeleteLists(*list, 1);
        *list = 0;
        *count = 0;
        return;
    }
    KTgl.NewList(*list, GL_COMPILE);
    KTgl.BindTexture(GL_TEXTURE_3D_EXT, *texture);
    KTgl.EndList();
}

// The slices sampling the 3D texture that the list loads.
void OGLvolume_3D(GLuint list, int L, const VolSlices& d) {
    const int a = (L > 0 ? L : -L) - 1;
    const int64_t n = d.count[a];
    const float sa = tex_extent(d, a);
    glEnable(GL_TEXTURE_3D_EXT);
    KTgl.CallList(list);
    glTexParameteri(GL_TEXTURE_3D_EXT, GL_TEXTURE_MIN_FILTER, d.filter);
    glTexParameteri(GL_TEXTURE_3D_EXT, GL_TEXTURE_MAG_FILTER, d.filter);
    glTexParameteri(GL_TEXTURE_3D_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_3D_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_3D_EXT, GL_TEXTURE_WRAP_R_EXT, GL_CLAMP);
    for (int64_t i = 0; i < n; ++i) {
        float r = n < 2 ? 0.5f * sa
                        : static_cast<float>(static_cast<double>(sa) * static_cast<double>(i) /
                                             static_cast<double>(n - 1));
        if (L < 0) r = sa - r;
        slice_quad(d, a, slice_position(d, a, L, i, n), &r);
    }
    KTgl.BindTexture(GL_TEXTURE_3D_EXT, 0);
    glDisable(GL_TEXTURE_3D_EXT);
}

int volume_max_texture_size() {
    if (GDgl_info.max_texture_size > 0) return GDgl_info.max_texture_size;
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    return v > 0 ? v : 64;
}

bool fits_3d(const VolSlices& d) {
    int limit = GDgl_info.max_3d_texture_size;
    if (limit <= 0) {
        GLint v = 0;
        glGetIntegerv(0x8073 /* GL_MAX_3D_TEXTURE_SIZE */, &v);
        limit = v;
    }
    return limit > 0 && d.size[0] <= limit && d.size[1] <= limit && d.size[2] <= limit;
}

// Checks the record and fills the slice description → false after reporting why not.
bool describe(const GDgeom* g, VolSlices* d) {
    if (g->data_type != DTYPE_BYTE) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: The BTF volume renderer requires byte data", g->name);
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (g->dims[k] < 1) {
            ERRerror(kEntry, 1, ERR_ERROR, "%s: zero or negative dimensions", g->name);
            return false;
        }
    }
    if (!g->verts.data || g->nspace < 3 || !g->data.data) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: volume without corners or voxel values", g->name);
        return false;
    }
    int64_t voxels = 0;
    if (__builtin_mul_overflow(g->dims[0], g->dims[1], &voxels) ||
        __builtin_mul_overflow(voxels, g->dims[2], &voxels)) {
        ERRerror(kEntry, 4, ERR_ERROR,
                 "%s: a volume of %" PRId64 " x %" PRId64 " x %" PRId64 " voxels is too large",
                 g->name, g->dims[0], g->dims[1], g->dims[2]);
        return false;
    }
    if (const int64_t have = known_bytes(g->data); have >= 0 && have < voxels) {
        ERRerror(kEntry, 4, ERR_ERROR,
                 "%s: %" PRId64 " x %" PRId64 " x %" PRId64 " voxels need %" PRId64
                 " bytes, the data holds %" PRId64,
                 g->name, g->dims[0], g->dims[1], g->dims[2], voxels, have);
        return false;
    }
    const auto* corners = static_cast<const float*>(g->verts.data);
    for (int k = 0; k < 3; ++k) {
        d->count[k] = g->dims[k];
        d->min[k] = corners[k];
        d->max[k] = corners[g->nspace + k];
        d->size[k] = pow2_at_least(d->count[k]);
        d->pow2[k] = d->size[k] == d->count[k];
    }
    d->values = static_cast<const uint8_t*>(g->data.data);
    if (GDgl_info.square_volume_textures && d->size[0] != d->size[1]) {
        const int grown = d->size[0] < d->size[1] ? 0 : 1;
        d->size[grown] = d->size[1 - grown];
        d->pow2[grown] = 0;
    }
    const int limit = volume_max_texture_size();
    if (d->size[0] > limit || d->size[1] > limit || d->size[2] > limit) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: X, Y, or Z slice exceeds maximum 2D texture dimension",
                 g->name);
        return false;
    }
    return true;
}

}  // namespace

int GDgl_volume(GDgeom* g, GDstate* s) {
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        std::fprintf(stderr, "OGL_ERR_CHECK - %s:%d\n", "gl_volume.cpp", __LINE__);
        std::fprintf(stderr, "%s: Warning - OpenGL error %d\n", kEntry, static_cast<int>(e));
        ERRerror("OpenGL", 1, ERR_ERROR, "%s", glu_text(e));
    }
    if (!g || !s || g->type != GD_PRIM_VOLUME) return 1;
    const GDvol_mode mode = GDvol_mode_of(s);
    if (mode == GD_VOLUME_RAYCAST) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            ERRerror(kEntry, 0, ERR_ERROR,
                     "Ray tracer not supported by OpenGL renderer, switch to Software renderer");
        }
        return 1;
    }
    if (mode != GD_VOLUME_TEXTURE) return 1;
    if (s->blend_mode == 1)
        ERRverror(kEntry, ERR_WARNING, "blend mode not supported by OpenGL renderer");
    VolSlices d{};
    if (!describe(g, &d)) return 1;

    GDglCache* c = GDgl_cache(g);
    const bool cached = c && s->object && s->object->cached == 1;
    const bool use3d = cached && (GDgl_info.ext_flags & GD_GL_EXT_TEXTURE3D) && KTgl.TexImage3D &&
                       fits_3d(d);
    const GLenum target = use3d ? GL_TEXTURE_3D_EXT : GL_TEXTURE_2D;

    KTgl.BindTexture(target, use3d ? 0 : GDgl_scratch_texture(GL_TEXTURE_2D));
    const GLint filter = s->vox_interp == 1 || s->vox_interp == 2 ? GL_LINEAR : GL_NEAREST;
    d.filter = filter;  // a texture object keeps filters of its own: the 3D drawing sets them
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (use3d) glTexParameteri(target, GL_TEXTURE_WRAP_R_EXT, GL_CLAMP);
    OGLblend_rule(s, 1);
    OGLlighting(0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glFrontFace(GL_CCW);
    // Slices seen from behind are still drawn: the stack is viewed from either side.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    // The slice axis is the object axis most nearly along the view direction.
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    int a = 0;
    float best = -1.0f;
    for (int k = 0; k < 3; ++k) {
        const float m = mv[k * 4 + 2] < 0 ? -mv[k * 4 + 2] : mv[k * 4 + 2];
        if (m >= best) {
            best = m;
            a = k;
        }
    }
    const int L = mv[a * 4 + 2] < 0 ? -(a + 1) : a + 1;

    bool rebuild = false;
    if (cached) {
        rebuild = c->volume_list_base == -1 ||
                  (s->object->cache_inval & (GD_CACHE_DMAP | GD_CACHE_DATA)) != 0;
        if (!use3d && c->volume_axis != a) {
            c->volume_axis = a;
            rebuild = true;
        }
        // Lists made for another shape (or the other kind of texture) would be called by
        // numbers beyond the ones made.
        const int64_t wanted = use3d ? 1 : d.count[a];
        if (c->volume_list_base > 0 && c->volume_list_count != wanted) rebuild = true;
    }

    uint32_t table_words[256];
    const uint32_t* table = nullptr;
    if (!OMis_null_obj(s->cmap) && s->view && s->view->virtpal) {
        if (GDgen_argb_table(s->cmap, s->view->virtpal, table_words))
            table = table_words;
        else
            ERRerror(kEntry, 1, ERR_WARNING, "%s: Cannot get datamap data", g->name);
    } else {
        ERRerror(kEntry, 1, ERR_WARNING, "%s: Cannot get datamap or virtual palette objects",
                 g->name);
    }

    if (cached && rebuild) {
        if (c->volume_list_base > 0 && c->volume_list_count > 0)
            KTgl.DeleteLists(static_cast<GLuint>(c->volume_list_base), c->volume_list_count);
        int count = 0;
        GLint base = 0;
        if (use3d) {
            GLuint list = 0;
            OGLload_volume_3D(table, d, &count, &list, &c->volume_texture);
            base = static_cast<GLint>(list);
        } else {
            OGLload_volume_2D(table, a, d, &count, &base);
        }
        c->volume_list_base = base;
        c->volume_list_count = count;
    }

    if (!cached || c->volume_list_base < 1) {
        OGLvolume_2D_immed(table, L, d);
    } else if (use3d) {
        OGLvolume_3D(static_cast<GLuint>(c->volume_list_base), L, d);
    } else if (OGLvolume_2D_cache(c->volume_list_base, L, d) == 1) {
        KTgl.DeleteLists(static_cast<GLuint>(c->volume_list_base), c->volume_list_count);
        c->volume_list_base = 0;
        c->volume_list_count = 0;
    }

    if (culling) glEnable(GL_CULL_FACE);
    OGLblend_rule(s, s->transparent);
    return 1;
}
