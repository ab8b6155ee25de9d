// Texture maps of graphics objects: one OpenGL texture object per texture record (shared by
// every view through the hub context), set up from the record's tile, alpha, filter and mipmap
// values, with texels uploaded only when something that shapes them changed.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

namespace {

const char* const kSetTexture = "GDgl_set_texture";
const char* const kLoadTexture = "OGLload_texture";

// Shared by all textures and dimensions: once one unsupported dimension has been reported, a later
// one is dropped without a message.
bool g_reported_unsupported = false;

// Deletes the GL object and zeroes its name, which makes GDgl_set_texture generate a new one and
// upload again on its next pass. The GDglTexture block itself stays with the record. A null p
// leaves bound_texture to the caller.
void drop_object(GDglTexture* gt, GDglState* p) {
    if (gt && gt->object) {
        KTgl.DeleteTextures(1, &gt->object);
        gt->object = 0;
    }
    if (p) p->bound_texture = 0;
}

bool power_of_two(int v) {
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 12 & 11
    // is 8. The v > 0 test keeps zero out, which would otherwise pass.
    return v > 0 && (v & (v - 1)) == 0;
}

// The smallest power of two not below v, at most the largest size OpenGL takes.
int fitted_size(int v, int max_size) {
    // With a limit of 2048, 300 gives 512 and 3000 stops at 2048. The INT_MAX / 2 test keeps the
    // doubling from overflowing.
    int p = 1;
    while (p < v && p < max_size && p <= INT_MAX / 2) p *= 2;
    return p < max_size ? p : max_size;
}

int max_texture_size() {
    if (GDgl_info.max_texture_size > 0) return GDgl_info.max_texture_size;
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    // 64 is the least size an OpenGL 1.x implementation may report, so it serves when the query
    // gives nothing.
    return v > 0 ? v : 64;
}

int max_3d_texture_size() {
    if (GDgl_info.max_3d_texture_size > 0) return GDgl_info.max_3d_texture_size;
    GLint v = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
    return v > 0 ? v : 16;
}

// Writes two entries, one under the loader's name and one under the failing call's name.
// gluErrorString covers both GL and GLU codes and gives null for a code it doesn't know, hence the
// fallback text.
void report_failure(const char* call, GLenum code) {
    ERRerror(kLoadTexture, 2, ERR_ERROR, "OpenGL error %d in %s", static_cast<int>(code), call);
    const auto* text = reinterpret_cast<const char*>(gluErrorString(code));
    ERRerror(call, 1, ERR_ERROR, "%s", text ? text : "unknown error");
}

// A texel buffer of the given size; texels too many to hold are refused rather than retried
// without end.
unsigned char* texel_buffer(int64_t bytes) {
    // The SIZE_MAX test matters where size_t is 32 bits: a larger count would be cut short by the
    // cast and give a buffer too small for its texels.
    if (bytes <= 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) return nullptr;
    return static_cast<unsigned char*>(
        kt::alloc_bytes(static_cast<size_t>(bytes), "memory allocation failed in OGL renderer", kt::Fill::none));
}

}  // namespace

// Installed as the record's release hook by GDgl_set_texture. The GL name is deleted only if
// GDgl_share_current succeeds, since deleting needs a current context; the block is freed either
// way, and clearing both fields makes a second call do nothing.
void OGLfree_texture(GDtexture* t) {
    if (!t || !t->renderer_data) return;
    auto* gt = static_cast<GDglTexture*>(t->renderer_data);
    if (gt->object && GDgl_share_current()) KTgl.DeleteTextures(1, &gt->object);
    std::free(gt);
    t->renderer_data = nullptr;
    t->release = nullptr;
}

// Converts the record's texels to a GL layout and loads them into the texture object bound to the
// target, so the caller must bind first. A nonzero GL or GLU code makes the caller drop the object
// and retry on its next call. Zero means loaded, or refused in a way that a retry would not cure.
int OGLload_texture(GDtexture* t) {
    if (!t || !t->data) return 0;
    const int type = t->dim;
    const int w = t->sizes[0], h = t->sizes[1];
    const int d = type == 2 ? 1 : t->sizes[2];
    if (w <= 0 || h <= 0 || d <= 0) return 0;
    const int64_t n = int64_t{w} * h * d;
    const bool alpha = t->alpha != 0;
    const bool table = t->format == 1 && t->cmap;
    int c = 0;
    GLenum f = 0;
    switch (t->format) {
    case 1:
        // c is the bytes per texel handed to GL, while t->format is the bytes per texel in the
        // record. An indexed texture with alpha therefore reads 1 byte and writes 4, so 4 x 4
        // texels grow from 16 bytes to 64.
        c = table ? (alpha ? 4 : 3) : (alpha ? 2 : 1);
        f = table ? (alpha ? GL_RGBA : GL_RGB) : (alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE);
        break;
    case 3:
        c = 3;
        f = GL_RGB;
        break;
    case 4:
        c = alpha ? 4 : 3;
        f = alpha ? GL_RGBA : GL_RGB;
        break;
    default:
        return 0;
    }

    // Sizes are checked before a byte is read: the texels must be all there, and what is
    // handed to OpenGL and GLU must be a size they can count.
    const int64_t have = ARRget_count(t->data);
    const int64_t table_have = table ? ARRget_count(t->cmap) : -1;
    const int64_t converted = n * c;
    // A negative count means the length is unknown, and the check is then skipped. The table needs
    // 256 entries because a texel byte can index any of them.
    if ((have >= 0 && have < n * t->format) || (table_have >= 0 && table_have < 256)) {
        ERRerror(kLoadTexture, 3, ERR_ERROR,
                 "texture of %d x %d x %d texels holds fewer texel bytes than that", w, h, d);
        return 0;  // like a texture of the wrong shape: not tried again until it changes
    }
    // For example 32768 x 16384 RGBA texels come to 2^31 bytes, one more than INT_MAX. Only 3D
    // sides are held to the driver's limit here, because oversized 2D images are scaled down
    // later.
    if (converted > INT_MAX ||
        (type == 3 && (w > max_3d_texture_size() || h > max_3d_texture_size() ||
                       d > max_3d_texture_size()))) {
        ERRerror(kLoadTexture, 3, ERR_ERROR,
                 "texture of %d x %d x %d texels is larger than OpenGL takes", w, h, d);
        return 0;
    }

    unsigned char* conv = nullptr;
    const unsigned char* texels = t->data;
    // Plain luminance and RGB records already have the byte order GL wants and are passed on
    // without a copy.
    if (!(t->format == 1 && !table && !alpha) && t->format != 3) {
        conv = texel_buffer(converted);
        if (!conv) {
            ERRerror(kLoadTexture, 3, ERR_ERROR,
                     "not enough memory for a texture of %d x %d x %d texels", w, h, d);
            return GL_OUT_OF_MEMORY;
        }
        const unsigned char* src = t->data;
        const auto* tab = reinterpret_cast<const unsigned char*>(t->cmap);  // A, R, G, B
        for (int64_t i = 0; i < n; ++i) {
            unsigned char* o = conv + i * c;
            if (t->format == 1 && table) {
                // Entries are 4 bytes, so index 5 starts at byte 20. An entry of A, R, G, B = 255,
                // 10, 20, 30 is written as 10, 20, 30, 255.
                const unsigned char* e = tab + 4 * src[i];
                o[0] = e[1], o[1] = e[2], o[2] = e[3];
                if (alpha) o[3] = e[0];
            } else if (t->format == 1) {
                // Without a table the one byte serves as both luminance and alpha.
                o[0] = o[1] = src[i];
            } else {  // format 4
                const unsigned char* e = src + 4 * i;
                o[0] = e[1], o[1] = e[2], o[2] = e[3];
                if (alpha) o[3] = e[0];
            }
        }
        texels = conv;
    }

    const GLenum target = type == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    if (GDgl_info.hardware_id == 2) glEnable(target);
    GLenum result = 0;
    unsigned char* scaled = nullptr;
    // Rows are tightly packed. A row of 5 RGB texels is 15 bytes, and GL's default alignment of 4
    // would step 16 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (type == 3) {
        if (!power_of_two(w) || !power_of_two(h) || !power_of_two(d)) {
            // result stays 0, so the caller counts the record as handled and the message does not
            // come back on each call.
            ERRerror(kLoadTexture, 0, ERR_ERROR, "3D texture must be power of 2 on each side");
        } else if (KTgl.TexImage3D) {
            // Clears errors left by earlier calls, so that the glGetError below reports on this
            // upload alone.
            while (glGetError() != GL_NO_ERROR) {
            }
            KTgl.TexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(f), w, h, d, 0, f,
                            GL_UNSIGNED_BYTE, texels);
            result = glGetError();
            if (result) report_failure("glTexImage3DEXT", result);
        }
    } else if (t->mipmap == 1) {
        // GLU scales the image to power-of-two sides itself, so this path needs no fitted_size.
        result = static_cast<GLenum>(
            gluBuild2DMipmaps(GL_TEXTURE_2D, c, w, h, f, GL_UNSIGNED_BYTE, texels));
        if (result) report_failure("gluBuild2DMipmaps", result);
    } else {
        const int max_size = max_texture_size();
        const int W = fitted_size(w, max_size), H = fitted_size(h, max_size);
        const unsigned char* upload = texels;
        if (W != w || H != h) {
            scaled = texel_buffer(int64_t{W} * H * c);
            if (!scaled) {
                ERRerror(kLoadTexture, 3, ERR_ERROR,
                         "not enough memory for a texture of %d x %d x %d texels", W, H, 1);
                result = GL_OUT_OF_MEMORY;
            } else {
                result = static_cast<GLenum>(gluScaleImage(f, w, h, GL_UNSIGNED_BYTE, texels, W,
                                                           H, GL_UNSIGNED_BYTE, scaled));
                if (result) report_failure("gluScaleImage", result);
                upload = scaled;
            }
        }
        if (!result) {
            while (glGetError() != GL_NO_ERROR) {
            }
            KTgl.TexImage2D(GL_TEXTURE_2D, 0, c, W, H, 0, f, GL_UNSIGNED_BYTE, upload);
            result = glGetError();
            if (result) report_failure("glTexImage2D", result);
        }
    }
    if (GDgl_info.hardware_id == 2) glDisable(target);
    // texels may point at the record's own data, so only the two buffers made here are freed;
    // either may be null.
    std::free(conv);
    std::free(scaled);
    return static_cast<int>(result);
}

// Makes the texture current in the view's state, then brings its GL object up to date: bind, set
// parameters, upload if needed. It returns 1 on every path, so failures show only through
// ERRerror.
int GDgl_set_texture(GDrender_view* view, GDtexture* texture, const float* matrix) {
    GDstate_set_texture(view, texture, matrix);
    GDstate* s = view ? view->state : nullptr;
    GDglState* p = GDgl_priv(s);
    if (!s || !p) return 1;
    GDtexture* t = s->texture;
    if (!t) {
        if (texture && texture->renderer_data && p->bound_texture)
            drop_object(static_cast<GDglTexture*>(texture->renderer_data), nullptr);
        p->bound_texture = 0;
        return 1;
    }
    // The block must come zeroed, because object is tested before anything here sets it.
    if (!t->renderer_data) t->renderer_data = GDgl_alloc(sizeof(GDglTexture));
    auto* gt = static_cast<GDglTexture*>(t->renderer_data);
    if (!gt) {  // no memory for it: untextured this time
        p->bound_texture = 0;
        return 1;
    }
    // Whatever this renderer made for the texture goes with the record.
    t->release = &OGLfree_texture;

    const bool tex3d = (GDgl_info.ext_flags & GD_GL_EXT_TEXTURE3D) && KTgl.TexImage3D;
    if (t->dim != 2 && !(t->dim == 3 && tex3d)) {
        if (!g_reported_unsupported) {
            g_reported_unsupported = true;
            ERRerror(kSetTexture, 1, ERR_ERROR, "no support for %dD texture", t->dim);
        }
        drop_object(gt, p);
        return 1;
    }
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(&s->texture_matrix[0][0]);
    glMatrixMode(GL_MODELVIEW);
    const GLenum target = t->dim == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;

    // A GL texture name keeps the target of its first bind, so a record whose data changed from 2D
    // to 3D needs a new name.
    if (t->data_changed) drop_object(gt, p);
    // Alpha counts because it changes the texel layout: format 4 going from alpha 0 to 1 goes from
    // 3 to 4 bytes per texel. Format 3 ignores alpha. Turning mipmaps off needs no upload, since
    // level 0 is already there.
    const bool upload = !gt->object || t->data_changed ||
                        (t->format == 1 && t->cmap &&
                         (t->cmap_built || t->alpha != gt->uploaded_alpha)) ||
                        (t->format != 3 && t->alpha != gt->uploaded_alpha) ||
                        (t->mipmap == 1 && gt->uploaded_mipmap != 1);

    if (!gt->object) KTgl.GenTextures(1, &gt->object);
    KTgl.BindTexture(target, gt->object);
    // A generated name becomes a texture only once it is bound, so this test has to follow
    // BindTexture.
    if (!gt->object || !KTgl.IsTexture(gt->object)) {
        ERRerror(kSetTexture, 0, ERR_ERROR, "cannot create texture object");
        return 1;
    }

    if (t->alpha == 0 || t->alpha == 1)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    else if (t->alpha == 2)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, t->format == 1 ? GL_MODULATE : GL_DECAL);

    if (t->tile == 0 || t->tile == 1 || t->tile == 2) {
        const GLint wrap = t->tile == 1 ? GL_REPEAT : GL_CLAMP;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
        if (t->dim == 3) glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
        if (t->tile != 1) {
            // Under GL_CLAMP, linear filtering blends the border colour in at the edges: tile 2
            // keeps them opaque, tile 0 fades them out.
            const float border[4] = {1, 1, 1, t->tile == 2 ? 1.0f : 0.0f};
            glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
        }
    }

    GLint min_filter, mag_filter;
    const bool linear = t->filter == 1 || t->filter == 2;
    if (t->mipmap == 1) {
        min_filter = t->filter == 1   ? GL_LINEAR_MIPMAP_NEAREST
                     : t->filter == 2 ? GL_LINEAR_MIPMAP_LINEAR
                                      : GL_NEAREST_MIPMAP_NEAREST;
        mag_filter = linear ? GL_LINEAR : GL_NEAREST;
    } else {
        // A filter without mipmaps must be set explicitly: GL's default minifying filter expects a
        // full set of levels, and a texture with level 0 alone would count as incomplete.
        min_filter = mag_filter = linear ? GL_LINEAR : GL_NEAREST;
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag_filter);

    if (upload && OGLload_texture(t) != 0) {
        // Left changed, so that the next call tries again.
        drop_object(gt, p);
        return 1;
    }
    // Reached when nothing needed uploading or the loader returned 0, which includes refused
    // records; these then wait for a change.
    t->data_changed = 0;
    t->cmap_built = 0;
    // Recorded even without an upload, so switching mipmap from 1 to 0 and back to 1 builds the
    // levels again.
    gt->uploaded_mipmap = t->mipmap;
    gt->uploaded_alpha = t->alpha;
    return 1;
}
