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
// Held as a table whose other slots stay null.
struct Extensions {
    kt::gl::Backend* backend;
    KTglDispatch found;
};
std::vector<Extensions> g_extensions;
// The back end whose functions are in the table's extension slots.
kt::gl::Backend* g_table_backend = nullptr;

const Extensions* find(const kt::gl::Backend* b) {
    for (const auto& e : g_extensions)
        if (e.backend == b) return &e;
    return nullptr;
}

// An entry point under its core name, else under its extension's.
template <typename F>
F look_up_fn(kt::gl::Backend* b, const char* core, const char* extension) {
    void* fn = b->proc_address(core);
    return reinterpret_cast<F>(fn ? fn : b->proc_address(extension));
}

// Applies fn(slot of t, slot of a, slot of b) to every extension slot.
template <typename Fn>
void each_extension(KTglDispatch& t, const KTglDispatch& a, const KTglDispatch& b, Fn fn) {
    fn(t.TexImage3D, a.TexImage3D, b.TexImage3D);
    fn(t.GenBuffers, a.GenBuffers, b.GenBuffers);
    fn(t.DeleteBuffers, a.DeleteBuffers, b.DeleteBuffers);
    fn(t.BindBuffer, a.BindBuffer, b.BindBuffer);
    fn(t.BufferData, a.BufferData, b.BufferData);
    fn(t.MapBuffer, a.MapBuffer, b.MapBuffer);
    fn(t.UnmapBuffer, a.UnmapBuffer, b.UnmapBuffer);
}

// Needs a context of b current.
const Extensions& look_up(kt::gl::Backend* b) {
    if (const Extensions* e = find(b)) return *e;
    Extensions e{b, KTglDispatch{}};
    KTglDispatch& f = e.found;
    f.TexImage3D = look_up_fn<TexImage3DFn>(b, "glTexImage3D", "glTexImage3DEXT");
    if (!f.TexImage3D)
        std::fprintf(stderr, "keltrova: OpenGL has no glTexImage3D: 3D textures are turned off\n");
    f.GenBuffers = look_up_fn<decltype(f.GenBuffers)>(b, "glGenBuffers", "glGenBuffersARB");
    f.DeleteBuffers =
        look_up_fn<decltype(f.DeleteBuffers)>(b, "glDeleteBuffers", "glDeleteBuffersARB");
    f.BindBuffer = look_up_fn<decltype(f.BindBuffer)>(b, "glBindBuffer", "glBindBufferARB");
    f.BufferData = look_up_fn<decltype(f.BufferData)>(b, "glBufferData", "glBufferDataARB");
    f.MapBuffer = look_up_fn<decltype(f.MapBuffer)>(b, "glMapBuffer", "glMapBufferARB");
    f.UnmapBuffer = look_up_fn<decltype(f.UnmapBuffer)>(b, "glUnmapBuffer", "glUnmapBufferARB");
    if (!KTgl_has_buffers(f)) {
        // Large surfaces are then compiled into display lists like every other drawing.
        const TexImage3DFn kept = f.TexImage3D;
        f = KTglDispatch{};
        f.TexImage3D = kept;
        std::fprintf(stderr, "keltrova: OpenGL has no buffer objects: large surfaces are compiled "
                             "into display lists\n");
    }
    g_extensions.push_back(e);
    return g_extensions.back();
}

// What the table's extension slots hold from its back end (all null when none).
KTglDispatch table_extensions() {
    const Extensions* e = find(g_table_backend);
    return e ? e->found : KTglDispatch{};
}

// Puts `now` in every extension slot of the table that still holds what `was` put there (a
// function a test put in a slot stays).
void follow_slots(const KTglDispatch& was, const KTglDispatch& now) {
    each_extension(KTgl, was, now, [](auto& slot, auto before, auto after) {
        if (slot == before) slot = after;
    });
}

}  // namespace

KTglDispatch KTgl = library_table();

int KTgl_load_extensions() {
    kt::gl::Backend* b = KTgl_context_current() ? kt::gl::lookup_backend() : nullptr;
    if (!b) return table_extensions().TexImage3D ? 1 : 0;
    if (const Extensions* e = find(b)) return e->found.TexImage3D ? 1 : 0;
    const KTglDispatch& now = look_up(b).found;
    each_extension(KTgl, now, now, [](auto& slot, auto found, auto) { slot = found; });
    g_table_backend = b;
    return now.TexImage3D ? 1 : 0;
}

void kt::gl::dispatch_follow(Backend* backend) {
    if (backend == g_table_backend) return;
    // Nothing looked up yet: the first KTgl_load_extensions does it for this back end.
    if (g_extensions.empty()) {
        g_table_backend = backend;
        return;
    }
    const KTglDispatch was = table_extensions();
    const KTglDispatch now = look_up(backend).found;
    follow_slots(was, now);
    g_table_backend = backend;
}

void kt::gl::dispatch_forget(Backend* backend) {
    if (backend == g_table_backend) {
        // Its functions leave the table; the next context made current brings its own.
        follow_slots(table_extensions(), KTglDispatch{});
        g_table_backend = nullptr;
    }
    for (auto it = g_extensions.begin(); it != g_extensions.end(); ++it)
        if (it->backend == backend) {
            g_extensions.erase(it);
            return;
        }
}

void KTgl_reset_dispatch() {
    const KTglDispatch found = table_extensions();
    KTgl = library_table();
    follow_slots(KTglDispatch{}, found);
}
