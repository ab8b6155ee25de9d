// Collection of transparent triangles while depth sorting: each triangle of a transparent strip
// becomes a self-contained record in normalised device coordinates, appended to the state's
// list, to be ordered and drawn when the view's transparent pass ends (sw_transp.cpp).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_transp.h"

namespace {

constexpr int64_t kListStep = 1000;  // records the list starts with and grows by
// Divides the three clip-space vertices of triangle i of a strip by their w, takes the facet
// normal and bounding box, and applies the cull mode. False when the triangle is not collected.
bool collect_corners(const GDstate* state, const float* hverts, int i, int orientation,
                     GDswTranspTri& r) {
    for (int j = 0; j < 3; ++j) {
        const float* v = hverts + 4 * (i + j);
        const float w = v[3];
        for (int k = 0; k < 3; ++k) r.corner[j][k] = v[k] / w;
        r.corner[j][3] = 1.0f;
        // A vertex at w = 0 has no place on the screen; projecting it would convert an infinity
        // to an integer.
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(r.corner[j][k])) return false;
    }
    const float* a = r.corner[0];
    const float* b = r.corner[1];
    const float* c = r.corner[2];
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    if ((i & 1) == orientation)
        for (float& v : n) v = -v;
    if (std::fabs(n[0]) < 1e-6f && std::fabs(n[1]) < 1e-6f && std::fabs(n[2]) < 1e-6f)
        return false;
    if (state->backface_cull == 1 && !(n[2] >= 0.0f)) return false;
    if (state->backface_cull == 2 && !(n[2] <= 0.0f)) return false;
    for (int k = 0; k < 3; ++k) r.normal[k] = n[k];
    r.plane_d = 0.0;
    r.xmin = std::fmin(a[0], std::fmin(b[0], c[0]));
    r.xmax = std::fmax(a[0], std::fmax(b[0], c[0]));
    r.ymin = std::fmin(a[1], std::fmin(b[1], c[1]));
    r.ymax = std::fmax(a[1], std::fmax(b[1], c[1]));
    r.zmin = std::fmin(a[2], std::fmin(b[2], c[2]));
    r.zmax = std::fmax(a[2], std::fmax(b[2], c[2]));
    r.mark = 0;
    return true;
}

// Appends a collected record. The sequence is its collection number, so that records with
// equal depth ranges sort in the order they were drawn. On failure collecting stops for the
// rest of the pass: the failure has been reported once, and later transparent triangles are
// blended as they arrive instead of failing again one by one.
bool append_collected(GDswState* sw, GDstate* state, GDswTranspTri& r) {
    r.sequence = sw->ntransp + 1;
    if (GDsw_transp_add(state, &r) == 0) return true;
    sw->collecting = 0;
    return false;
}

}  // namespace

// A byte count of 0 is a list too long to count: it is refused after asking the handler, as a
// failed allocation is.
void* GDsw_transp_alloc(size_t bytes, const char* message) {
    return kt::alloc_retry(message, [&] { return bytes ? std::malloc(bytes) : nullptr; });
}

void* GDsw_transp_realloc(void* block, size_t bytes, const char* message) {
    return kt::alloc_retry(message, [&] { return bytes ? std::realloc(block, bytes) : nullptr; });
}

void GDsw_transp_free(void* block) {
    std::free(block);
}

size_t GDsw_transp_list_bytes(int64_t count) {
    if (count <= 0) return 0;
    if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / sizeof(GDswTranspTri))
        return 0;
    return static_cast<size_t>(count) * sizeof(GDswTranspTri);
}

void GDsw_transp_clear(GDswState* sw) {
    GDsw_transp_free(sw->transp);
    sw->transp = nullptr;
    sw->ntransp = 0;
    sw->transp_cap = 0;
}

int GDsw_transp_add(GDstate* state, const GDswTranspTri* record) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !record) return -1;
    if (sw->ntransp >= sw->transp_cap) {
        GDswTranspTri* grown;
        int64_t cap;
        if (!sw->transp) {
            cap = kListStep;
            grown = static_cast<GDswTranspTri*>(
                GDsw_transp_alloc(GDsw_transp_list_bytes(cap), "can't allocate tri list"));
        } else {
            cap = sw->ntransp <= std::numeric_limits<int64_t>::max() - kListStep
                      ? sw->ntransp + kListStep
                      : 0;
            grown = static_cast<GDswTranspTri*>(GDsw_transp_realloc(
                sw->transp, GDsw_transp_list_bytes(cap), "can't reallocate tri list"));
        }
        if (!grown) return -1;
        sw->transp = grown;
        sw->transp_cap = cap;
    }
    sw->transp[sw->ntransp++] = *record;
    return 0;
}

void GDsw_collect_flat_strip(GDstate* state, int count, const float* hverts,
                             const float* facet_colours, const float* facet_transparencies,
                             int orientation) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !hverts || count < 3) return;
    for (int i = 0; i + 2 < count; ++i) {
        GDswTranspTri r;
        std::memset(&r, 0, sizeof r);
        if (!collect_corners(state, hverts, i, orientation, r)) continue;
        r.kind = 0;
        const float* colour = facet_colours ? facet_colours + 3 * i : state->color;
        for (int k = 0; k < 3; ++k) r.colour[0][k] = colour[k];
        r.alpha[0] = facet_transparencies ? facet_transparencies[i] : state->transparency;
        if (!append_collected(sw, state, r)) return;
    }
}

int GDsw_collect_smooth_strip(GDstate* state, int count, const float* hverts, int corner_colours,
                              const float* colours, const float* opacities, int orientation) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !hverts || count < 3) return corner_colours;
    for (int i = 0; i + 2 < count; ++i) {
        GDswTranspTri r;
        std::memset(&r, 0, sizeof r);
        if (!collect_corners(state, hverts, i, orientation, r)) continue;
        for (int j = 0; j < 3; ++j) {
            const float* colour = !colours        ? state->color
                                  : corner_colours ? colours + 9 * i + 3 * j
                                                   : colours + 3 * (i + j);
            for (int k = 0; k < 3; ++k) r.colour[j][k] = colour[k];
        }
        if (opacities) {
            r.kind = 2;
            for (int j = 0; j < 3; ++j) r.alpha[j] = opacities[i + j];
        } else {
            r.kind = 1;
            r.alpha[0] = state->transparency;
        }
        if (!append_collected(sw, state, r)) return -1;
    }
    return corner_colours;
}
