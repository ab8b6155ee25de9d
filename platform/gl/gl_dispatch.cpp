#include "platform/gl/gl_dispatch.h"

#include <cstdio>
#include <vector>

#include "platform/gl/gl_context.h"
#include "platform/gl/gl_registry.h"

namespace {

using TexImage3DFn = decltype(KTglDispatch::TexImage3D);

KTglDispatch library_table() {
    KTglDispatch t{};
    t.GenLists = glGenLists;
    t.NewList = glNewList;
    t.EndList = glEndList;
    t.CallList = glCallList;
    t.DeleteLists = glDeleteLists;
    t.IsList = glIsList;
    t.GenTextures = glGenTextures;
    t.DeleteTextures = glDeleteTextures;
    t.BindTexture = glBindTexture;
    t.IsTexture = glIsTexture;
    t.TexImage2D = glTexImage2D;
    t.TexImage3D = nullptr;
    t.DrawElements = glDrawElements;
    return t;
}

// The extension functions of each back end, looked up through it with one of its contexts
// current: an entry point from one driver interface need not work with another's contexts.
struct Extensions {
    kt::gl::Backend* backend;
    TexImage3DFn tex_image_3d;
};
std::vector<Extensions> g_extensions;
// The back end whose functions are in the table's extension slots.
kt::gl::Backend* g_table_backend = nullptr;

const Extensions* find(const kt::gl::Backend* b) {
    for (const auto& e : g_extensions)
        if (e.backend == b) return &e;
    return nullptr;
}

// Needs a context of b current.
const Extensions& look_up(kt::gl::Backend* b) {
    if (const Extensions* e = find(b)) return *e;
    auto fn = reinterpret_cast<TexImage3DFn>(b->proc_address("glTexImage3D"));
    if (!fn) fn = reinterpret_cast<TexImage3DFn>(b->proc_address("glTexImage3DEXT"));
    if (!fn)
        std::fprintf(stderr, "keltrova: OpenGL has no glTexImage3D: 3D textures are turned off\n");
    g_extensions.push_back({b, fn});
    return g_extensions.back();
}

TexImage3DFn table_tex_image_3d() {
    const Extensions* e = find(g_table_backend);
    return e ? e->tex_image_3d : nullptr;
}

}  // namespace

KTglDispatch KTgl = library_table();

int KTgl_load_extensions() {
    kt::gl::Backend* b = KTgl_context_current() ? kt::gl::lookup_backend() : nullptr;
    if (!b) return table_tex_image_3d() ? 1 : 0;
    if (const Extensions* e = find(b)) return e->tex_image_3d ? 1 : 0;
    const TexImage3DFn fn = look_up(b).tex_image_3d;
    KTgl.TexImage3D = fn;
    g_table_backend = b;
    return fn ? 1 : 0;
}

void kt::gl::dispatch_follow(Backend* backend) {
    if (backend == g_table_backend) return;
    // Nothing looked up yet: the first KTgl_load_extensions does it for this back end.
    if (g_extensions.empty()) {
        g_table_backend = backend;
        return;
    }
    const TexImage3DFn old = table_tex_image_3d();
    const TexImage3DFn fn = look_up(backend).tex_image_3d;
    if (KTgl.TexImage3D == old) KTgl.TexImage3D = fn;
    g_table_backend = backend;
}

void kt::gl::dispatch_forget(Backend* backend) {
    if (backend == g_table_backend) {
        // Its functions leave the table; the next context made current brings its own.
        if (KTgl.TexImage3D == table_tex_image_3d()) KTgl.TexImage3D = nullptr;
        g_table_backend = nullptr;
    }
    for (auto it = g_extensions.begin(); it != g_extensions.end(); ++it)
        if (it->backend == backend) {
            g_extensions.erase(it);
            return;
        }
}

void KTgl_reset_dispatch() {
    KTgl = library_table();
    KTgl.TexImage3D = table_tex_image_3d();
}
