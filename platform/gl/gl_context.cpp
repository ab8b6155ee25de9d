// The registry of back ends and the contexts they made: which back end serves a surface, the
// hub every context shares with, the current context, and the reason of the last failure.
#include "platform/gl/gl_context.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/gl/gl_backend.h"
#include "platform/gl/gl_registry.h"

namespace {

struct Registered {
    kt::gl::Backend* backend;
    int live = 0;  // contexts it made that are not destroyed yet, the hub included
    // Whether it can make an off-screen context: 0 untried, 1 yes, -1 no (and why not).
    int offscreen_probe = 0;
    std::string offscreen_why;
};

struct Registry {
    std::vector<Registered> backends;  // in the order added; the EGL one first
    KTglContext* hub = nullptr;
    KTglContext* current = nullptr;
    std::string error;

    Registry() { backends.push_back({&kt::gl::egl_offscreen_backend(), 0, 0, {}}); }
};

Registry& reg() {
    static auto* r = new Registry;  // outlives every static that may still hold a context
    return *r;
}

void fail(std::string why) { reg().error = std::move(why); }

Registered* entry_of(const kt::gl::Backend* b) {
    for (auto& e : reg().backends)
        if (e.backend == b) return &e;
    return nullptr;
}

bool serves(const kt::gl::Backend* b, bool offscreen) {
    return offscreen ? b->offscreen() : b->windows();
}

// The hub's back end when it makes this kind of surface, so that sharing stays within one
// driver interface where it can; otherwise the one added last that makes it.
kt::gl::Backend* backend_for(bool offscreen) {
    Registry& r = reg();
    if (r.hub && serves(r.hub->backend, offscreen)) return r.hub->backend;
    for (auto it = r.backends.rbegin(); it != r.backends.rend(); ++it)
        if (serves(it->backend, offscreen)) return it->backend;
    return nullptr;
}

// Asks the back end for a context and records who made it.
KTglContext* make(kt::gl::Backend* b, const KTglSurfaceDesc& desc, const KTglContext* share) {
    std::string why;
    KTglContext* ctx = b->create(desc, share, why);
    if (!ctx) {
        fail(why.empty() ? std::string("the ") + b->name() + " back end made no context" : why);
        return nullptr;
    }
    ctx->backend = b;
    ++entry_of(b)->live;
    return ctx;
}

void drop(KTglContext* ctx) {
    if (Registered* e = entry_of(ctx->backend)) --e->live;
    delete ctx;
}

KTglSurfaceDesc sized(const KTglSurfaceDesc& desc) {
    KTglSurfaceDesc d = desc;
    if (d.width < 1) d.width = 1;
    if (d.height < 1) d.height = 1;
    return d;
}

KTglContext* hub_for(const KTglSurfaceDesc* desc) {
    Registry& r = reg();
    if (r.hub) return r.hub;
    const bool offscreen = !desc || desc->offscreen;
    // With no back end for that kind of surface the hub is still made (off screen), and the
    // context asked for is what fails.
    kt::gl::Backend* b = backend_for(offscreen);
    if (!b) b = backend_for(true);
    if (!b) {
        fail(offscreen ? "OpenGL off screen is not available in this build"
                       : "OpenGL in windows is not available in this build");
        return nullptr;
    }
    const KTglSurfaceDesc hub{1, 1, 1, 0, 0, nullptr};
    r.hub = make(b, hub, nullptr);
    return r.hub;
}

}  // namespace

void kt::gl::add_backend(Backend& backend) {
    if (!entry_of(&backend)) reg().backends.push_back({&backend, 0, 0, {}});
}

bool kt::gl::remove_backend(Backend& backend) {
    auto& list = reg().backends;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Registered& e) { return e.backend == &backend; });
    if (it == list.end()) return true;
    if (it->live > 0 || &backend == &egl_offscreen_backend()) return false;
    list.erase(it);
    dispatch_forget(&backend);
    return true;
}

kt::gl::Backend* kt::gl::lookup_backend() {
    Registry& r = reg();
    if (r.current) return r.current->backend;
    if (r.hub) return r.hub->backend;
    return backend_for(true);
}

int KTgl_offscreen_built() {
    reg().error.clear();
    if (backend_for(true)) return 1;
    fail("OpenGL off screen is not available in this build");
    return 0;
}

int KTgl_offscreen_available() {
    Registry& r = reg();
    r.error.clear();
    kt::gl::Backend* b = backend_for(true);
    if (!b) {
        fail("OpenGL off screen is not available in this build");
        return 0;
    }
    // A configuration is not yet a context: the back end makes one once to be sure.
    Registered* e = entry_of(b);
    if (!e->offscreen_probe) {
        if (r.hub && r.hub->backend == b) {
            e->offscreen_probe = 1;
        } else {
            std::string why;
            const KTglSurfaceDesc desc{1, 1, 1, 0, 0, nullptr};
            if (KTglContext* c = b->create(desc, nullptr, why)) {
                e->offscreen_probe = 1;
                delete c;
            } else {
                e->offscreen_probe = -1;
                e->offscreen_why = why;
            }
        }
    }
    if (e->offscreen_probe < 0) fail(e->offscreen_why);
    return e->offscreen_probe > 0 ? 1 : 0;
}

void KTgl_offscreen_warm() {
    // Only the built-in back end opens ahead; one added later serves off screen by itself.
    if (backend_for(true) == &kt::gl::egl_offscreen_backend()) kt::gl::egl_offscreen_warm();
}

void KTgl_offscreen_settle() {
    kt::gl::egl_offscreen_settle();
}

KTglContext* KTgl_share_hub(const KTglSurfaceDesc* desc) {
    reg().error.clear();
    return hub_for(desc);
}

KTglContext* KTgl_context_create(const KTglSurfaceDesc* desc, KTglContext* /*share*/) {
    reg().error.clear();
    if (!desc) {
        fail("no surface described");
        return nullptr;
    }
    kt::gl::Backend* b = backend_for(desc->offscreen != 0);
    if (!b) {
        fail(desc->offscreen ? "OpenGL off screen is not available in this build"
                             : "OpenGL in windows is not available in this build");
        return nullptr;
    }
    // Whatever context the caller names, it shares with the hub, and so does the new one.
    KTglContext* hub = hub_for(desc);
    if (!hub) return nullptr;
    // The hub may have been made just now by another back end that serves this kind too.
    b = backend_for(desc->offscreen != 0);
    return make(b, sized(*desc), hub);
}

int KTgl_context_make_current(KTglContext* ctx) {
    Registry& r = reg();
    r.error.clear();
    if (!ctx) return 0;
    // One context is current on a thread across every driver interface: the old back end
    // lets go first.
    if (r.current && r.current->backend != ctx->backend) {
        r.current->backend->release_current();
        r.current = nullptr;
    }
    std::string why;
    if (!ctx->make_current(why)) {
        fail(why);
        return 0;
    }
    r.current = ctx;
    kt::gl::dispatch_follow(ctx->backend);
    return 1;
}

void KTgl_context_release_current() {
    Registry& r = reg();
    if (r.current) r.current->backend->release_current();
    r.current = nullptr;
}

KTglContext* KTgl_context_current() { return reg().current; }

int KTgl_context_resize(KTglContext* ctx, int width, int height) {
    Registry& r = reg();
    r.error.clear();
    if (!ctx) return 0;
    std::string why;
    if (ctx->resize(width, height, r.current == ctx, why)) return 1;
    fail(why);
    return 0;
}

int KTgl_context_swap(KTglContext* ctx) { return ctx && ctx->swap() ? 1 : 0; }

void KTgl_context_destroy(KTglContext* ctx) {
    Registry& r = reg();
    if (!ctx || ctx == r.hub) return;
    if (r.current == ctx) KTgl_context_release_current();
    drop(ctx);
}

int KTgl_context_describe(const KTglContext* ctx, KTglSurfaceInfo* info) {
    return ctx && info && ctx->describe(*info) ? 1 : 0;
}

void* KTgl_proc_address(const char* name) {
    kt::gl::Backend* b = name ? kt::gl::lookup_backend() : nullptr;
    return b ? b->proc_address(name) : nullptr;
}

const char* KTgl_last_error() { return reg().error.c_str(); }
