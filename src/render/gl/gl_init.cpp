// Start-up of the OpenGL renderer: its environment settings, the registration of its
// operations, whether it becomes the renderer of new views, and the one-time report of what the
// OpenGL implementation offers (filled from the first view's context and used by every view).
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/gl/gl_internal.h"

GDglInfo GDgl_info;

namespace {

constexpr const char* kOutOfMemory = "memory allocation failed in OGL renderer";
constexpr const char* kLongRule = "------------------------------------------";
constexpr const char* kShortRule = "       -----------------------------------";

// The report is made once per process, from the first context that is current.
bool g_report_due = true;

// Renderer-string names, in the order they are tried: the first that occurs wins.
constexpr const char* kHardware[] = {"IMPACT",  "RE",      "VGX",     "VTX",
                                     "GXT 1000", "GXT 500", "Freedom", "Creator-3D"};

struct ExtensionBit {
    int bit;
    const char* name;
};
constexpr ExtensionBit kExtensions[] = {
    {GD_GL_EXT_TEXTURE3D, "GL_EXT_texture3D"},
    {GD_GL_EXT_BLEND_LOGIC_OP, "GL_EXT_blend_logic_op"},
    {GD_GL_EXT_POLYGON_OFFSET, "GL_EXT_polygon_offset"},
    {GD_GL_SGI_TEXTURE_COLOR_TABLE, "GL_SGI_texture_color_table"},
    {GD_GL_ES_LIT_TEXTURE, "ES_lit_texture"},
    {GD_GL_EXT_VERTEX_ARRAY, "GL_EXT_vertex_array"},
    {GD_GL_EXT_RESCALE_NORMAL, "GL_EXT_rescale_normal"},
};

char* owned_copy(const GLubyte* s, const char* absent) {
    const char* text = s ? reinterpret_cast<const char*>(s) : absent;
    const size_t n = std::strlen(text) + 1;
    auto* out = static_cast<char*>(GDgl_alloc(n));
    if (out) std::memcpy(out, text, n);
    return out;
}

int query_int(GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

// The decimal number at the start of s; 0 when there is none.
int leading_number(const char* s) {
    int v = 0;
    while (*s >= '0' && *s <= '9' && v < 100000) v = v * 10 + (*s++ - '0');
    return v;
}

void free_strings() {
    for (char** s : {&GDgl_info.vendor, &GDgl_info.renderer, &GDgl_info.version,
                     &GDgl_info.extensions}) {
        std::free(*s);
        *s = nullptr;
    }
}

void set_config(const char* path, int value) {
    const OMobj_id v = OMfind_str_subobj(OMtempl_obj, path, 0);
    if (!OMis_null_obj(v)) OMset_int_val(v, value);
}

}  // namespace

void* GDgl_alloc(size_t bytes) {
    return kt::alloc_bytes(bytes, kOutOfMemory);
}

void* GDgl_realloc(void* p, size_t bytes) {
    return kt::realloc_bytes(p, bytes, kOutOfMemory);
}

// Why no OpenGL context can be tried in this process, or null when one can. The scene core asks
// this (a service of the renderer's record) once, when it chooses the renderer of new views.
// Making a context loads and starts the driver, which costs a headless run that never draws
// with OpenGL more than all its other start-up: the first view that needs a context makes it,
// and tells the scene core how that went (GDgl_context_outcome).
const char* GDgl_context_problem() {
    if (KTgl_offscreen_built()) return nullptr;
    const char* why = KTgl_last_error();
    return why && *why ? why : "no context can be made";
}

void GDgl_init() {
    const int hw = GDhw_available();
    if (hw) {
        GDgl_info.info = 0;
        GDgl_info.glyph_style_open = 1;
        GDgl_info.glyph_lod = 100;
        GDgl_info.two_pass_disable = 0;
        if (std::getenv("RADOVUZ_IRE_DEZE") || std::getenv("XP_OGL_INFO")) {
            GDgl_info.info = 1;
            ERRprint(2, "Zedezud: OpenGL renderer info\n");
        }
        if (const char* style = std::getenv("XP_GLYPH_STYLE")) {
            if (std::strcmp(style, "OPEN") == 0) {
                GDgl_info.glyph_style_open = 1;
                if (GDgl_info.info) ERRprint(2, "Zedezud: OpenGL glyph style OPEN\n");
            } else if (std::strcmp(style, "CLOSED") == 0) {
                GDgl_info.glyph_style_open = 0;
                if (GDgl_info.info) ERRprint(2, "Zedezud: OpenGL glyph style CLOSED\n");
                int lod = 0;
                const char* text = std::getenv("XP_GLYPH_LOD");
                if (text && std::sscanf(text, "%d", &lod) == 1 && lod > 0) {
                    GDgl_info.glyph_lod = lod;
                    if (GDgl_info.info) ERRprint(2, "Zedezud: OpenGL glyph LOD %d\n", lod);
                }
            }
        }
        if (std::getenv("XP_2PT_DISABLE")) GDgl_info.two_pass_disable = 1;
        OGLregister_tables();
        // The scene core decides with the same rule once the definitions are loaded (the
        // configuration values are usually not there yet at this point).
        if (!GDsw_renderer_forced() && GDgl_usable()) set_config("Keltrova.CONFIG.gd_default_renderer", 1);
    }
    set_config("Keltrova.CONFIG.gd_gl_active", hw && !GDsw_renderer_forced() ? GDgl_usable() : 0);
}

int GDgl_register_funcs() {
    GDgl_init();
    return 1;
}

int GDgl_report_info() {
    if (!g_report_due) return 0;
    g_report_due = false;
    GDglInfo& gi = GDgl_info;
    free_strings();
    const GLubyte* vendor = glGetString(GL_VENDOR);
    const GLubyte* renderer = glGetString(GL_RENDERER);
    const GLubyte* version = glGetString(GL_VERSION);
    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    gi.vendor = owned_copy(vendor, "<no vendor name>");
    gi.renderer = owned_copy(renderer, "<no renderer name>");
    gi.version = owned_copy(version, "<no version name>");
    gi.extensions = owned_copy(extensions, "<no extension names>");
    if (version) {
        const char* v = reinterpret_cast<const char*>(version);
        gi.version_major = static_cast<int16_t>(leading_number(v));
        gi.version_minor = static_cast<int16_t>(std::strlen(v) > 2 ? leading_number(v + 2) : 0);
        gi.version_number = gi.version_major * 100 + gi.version_minor;
    } else {
        gi.version_major = 1;
        gi.version_minor = 0;
        gi.version_number = 100;
    }
    if (gi.info) {
        ERRprint(1, "%s\n", kLongRule);
        ERRprint(1, "OpenGL Version:     %s\n", gi.version ? gi.version : "");
        ERRprint(1, "       Vendor:      %s\n", gi.vendor ? gi.vendor : "");
        ERRprint(1, "       Hardware:    %s\n", gi.renderer ? gi.renderer : "");
        ERRprint(1, "       Extensions:  %s\n", gi.extensions ? gi.extensions : "");
        ERRprint(1, "%s\n", kShortRule);
    }
    gi.hardware_id = 0;
    if (renderer && *renderer)
        for (int i = 0; i < static_cast<int>(sizeof kHardware / sizeof kHardware[0]); ++i)
            if (std::strstr(reinterpret_cast<const char*>(renderer), kHardware[i])) {
                gi.hardware_id = i + 1;
                break;
            }
    gi.ext_flags = 0;
    if (extensions && *extensions)
        for (const ExtensionBit& e : kExtensions)
            if (std::strstr(reinterpret_cast<const char*>(extensions), e.name)) gi.ext_flags |= e.bit;
    gi.max_texture_size = query_int(GL_MAX_TEXTURE_SIZE);
    if (gi.max_texture_size == 0) gi.max_texture_size = 256;
    int lights = query_int(GL_MAX_LIGHTS);
    if (lights == 0) lights = 8;
    gi.light_limit = GL_LIGHT0 + lights;
    int depth_bits = query_int(GL_DEPTH_BITS);
    if (depth_bits == 0) depth_bits = 16;
    gi.depth_resolution = 1.0f / static_cast<float>(1u << (depth_bits > 31 ? 31 : depth_bits));
    gi.square_volume_textures = gi.hardware_id == 7 ? 1 : 0;
    if (gi.hardware_id == 7 && gi.info)
        ERRprint(2, "       Forcing square volume textures for Freedom\n");
    gi.max_3d_texture_size = 0;
    if (gi.version_number >= 102 || (gi.ext_flags & GD_GL_EXT_TEXTURE3D)) {
        const int size = query_int(GL_MAX_3D_TEXTURE_SIZE);
        // The upload entry point is looked up here: without it 3D textures stay off.
        KTgl_load_extensions();
        if (size != 0 && !std::getenv("XP_NO_TEX3D") && KTgl.TexImage3D) {
            gi.ext_flags |= GD_GL_EXT_TEXTURE3D;
            gi.max_3d_texture_size = size;
        } else {
            gi.ext_flags &= ~GD_GL_EXT_TEXTURE3D;
        }
        if (gi.info) {
            ERRprint(1, (gi.ext_flags & GD_GL_EXT_TEXTURE3D) ? "       GL_EXT_texture3D            enabled\n"
                                                             : "       GL_EXT_texture3D           disabled\n");
            ERRprint(1, "%s\n", kShortRule);
        }
    }
    gi.ext_flags &= ~(GD_GL_EXT_BLEND_LOGIC_OP | GD_GL_EXT_POLYGON_OFFSET |
                      GD_GL_SGI_TEXTURE_COLOR_TABLE);
    KTgl_load_extensions();
    if (gi.version_number >= 105 && KTgl_has_buffers(KTgl)) gi.ext_flags |= GD_GL_BUFFER_OBJECTS;
    if (gi.version_number >= 102 && std::getenv("XP_OGL_RESCALE_NORMALS"))
        gi.ext_flags |= GD_GL_EXT_RESCALE_NORMAL;
    else
        gi.ext_flags &= ~GD_GL_EXT_RESCALE_NORMAL;
    if (gi.info) {
        ERRprint(1, (gi.ext_flags & GD_GL_EXT_RESCALE_NORMAL) ? "       GL_EXT_rescale_normal       enabled\n"
                                                              : "       GL_EXT_rescale_normal      disabled\n");
        ERRprint(1, "%s\n", kShortRule);
    }
    gi.texture_impl = gi.max_3d_texture_size ? 2 : gi.hardware_id ? 1 : 0;
    gi.stereo_available = 0;
    gi.stereo_byte = 0;
    if (gi.info) {
        ERRprint(1, "       r g b a:     %d %d %d %d bits\n", query_int(GL_RED_BITS),
                 query_int(GL_GREEN_BITS), query_int(GL_BLUE_BITS), query_int(GL_ALPHA_BITS));
        ERRprint(1, "       z depth:     %d bits\n", depth_bits);
        ERRprint(1, "       n light:     %d\n", lights);
        ERRprint(1, "       max tex:     %d texels\n", gi.max_texture_size);
        if (gi.ext_flags & GD_GL_EXT_TEXTURE3D)
            ERRprint(1, "       max t3d:     %d texels\n", gi.max_3d_texture_size);
        static const char* const kImpl[] = {"software", "2D hardware", "3D hardware"};
        ERRprint(1, "       tex imp:     %s\n", kImpl[gi.texture_impl]);
        ERRprint(1, "%s\n", kLongRule);
    }
    return 0;
}

void GDgl_test_report_again() {
    g_report_due = true;
}

void GDgl_glu_error(GLenum code) {
    const GLubyte* text = gluErrorString(code);
    ERRprint(2, "GLU error: %d - %s\n", static_cast<int>(code),
             text ? reinterpret_cast<const char*>(text) : "");
}
