// Vertex batches: clip masks, projection to the drawing area, colour conversion, the screen
// gradients of a triangle and the per-facet values of a strip.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_raster.h"

namespace {

// User clip planes live in the state's enabled entries: an on flag and the four plane
// coefficients a, b, c, d (float bits) applied to clip-space x, y, z, w.
int user_planes(const GDstate* state) {
    // The count is held between 0 and what is left of GD_SW_MAX_MASKS after the six view planes,
    // so the mask array cannot be overrun by the user planes.
    int n = state->nenabled;
    return n < 0 ? 0 : (n > GD_SW_MAX_MASKS - 6 ? GD_SW_MAX_MASKS - 6 : n);
}

int clip_codes(GDstate* state, int count, const float* h, uint32_t* masks, uint32_t* or_mask,
               bool points) {
    // One call handles at most GD_SW_BATCH vertices and ignores the rest, because each vertex owns
    // one bit of a 32-bit mask.
    if (count > GD_SW_BATCH) count = GD_SW_BATCH;
    if (count < 0) count = 0;
    uint32_t m[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const float* v = h + 4 * i;
        float x = v[0], y = v[1], z = v[2], w = v[3];
        uint32_t bit = 1u << i;
        // Each mask stands for one plane and each bit for one vertex: vertex 2 with x 3 and w 2
        // sets bit 2, value 4, in mask 1. For points a vertex exactly on the left or lower edge is
        // already outside, while for other primitives it is inside; the remaining planes treat
        // both alike.
        if (points ? x <= -w : x < -w) m[0] |= bit;
        if (x > w) m[1] |= bit;
        if (points ? y <= -w : y < -w) m[2] |= bit;
        if (y > w) m[3] |= bit;
        if (z < -w) m[4] |= bit;
        if (z > w) m[5] |= bit;
        // A vertex whose coordinates are not numbers lies beyond every plane.
        if (x != x || y != y || z != z || w != w) m[0] |= bit;
    }
    uint32_t all = 0;
    for (int k = 0; k < 6; ++k) {
        masks[k] = m[k];
        all |= m[k];
    }
    int nuser = user_planes(state);
    for (int p = 0; p < nuser; ++p) {
        const int* e = state->enabled_entries[p];
        uint32_t mask = 0;
        // A plane that is switched off still fills its place with an empty mask, so plane p is
        // found at masks[6 + p] whichever others are on.
        if (e[0]) {
            float c[4];
            // The entry holds ints, so the float bits are copied out rather than read through a
            // cast pointer.
            std::memcpy(c, e + 1, sizeof c);
            for (int i = 0; i < count; ++i) {
                const float* v = h + 4 * i;
                // The negative side of the plane is outside; a vertex lying on it is kept.
                if (c[0] * v[0] + c[1] * v[1] + c[2] * v[2] + c[3] * v[3] < 0) mask |= 1u << i;
            }
        }
        masks[6 + p] = mask;
        all |= mask;
    }
    // The combined mask is optional. Zero means that no vertex of the batch is outside any plane.
    // The result is the number of masks written.
    if (or_mask) *or_mask = all;
    return 6 + nuser;
}

}  // namespace

int GDsw_clip_codes_3d(GDstate* state, int count, const float* hverts, uint32_t* masks,
                       uint32_t* or_mask) {
    return clip_codes(state, count, hverts, masks, or_mask, false);
}

int GDsw_clip_codes_points(GDstate* state, int count, const float* hverts, uint32_t* masks,
                           uint32_t* or_mask) {
    return clip_codes(state, count, hverts, masks, or_mask, true);
}

GDswPoint GDsw_project_vertex(const float* h, int width, int height, float depth_offset) {
    return GDsw_project(h, width, height, depth_offset);
}

GDswExactPoint GDsw_project_exact(const float* h, int width, int height, float depth_offset) {
    // The depth offset cuts the near end off the range, and the rest is spread over z/w from -1 to
    // 1. With offset 0, half is 32767, so -1 gives 0 and 1 gives 65534. In an area 200 by 100, x/w
    // and y/w of 0.5 give x 150 and y 25, since y runs downwards. Nothing is rounded here, and w
    // must not be zero.
    const int32_t off = GDsw_trunc_int(depth_offset * 65534.0f);
    const int32_t half = (65534 - off) >> 1;
    const double w = h[3];
    GDswExactPoint p;
    p.x = 0.5 * (width + width * (h[0] / w));
    p.y = 0.5 * (height - height * (h[1] / w));
    p.z = (h[2] / w + 1.0) * half + off;
    return p;
}

namespace {

// GDsw_trunc_int without branches, so that a batch converts several values at a time.
inline int32_t trunc_held(float v) {
    // Converting a float beyond the range of int is undefined, so the value is first held to 2^30
    // either way. A value that is not a number fails both comparisons and ends at the lower bound,
    // which the last line replaces with 0.
    float c = v > 1073741824.0f ? 1073741824.0f : v;
    c = c > -1073741824.0f ? c : -1073741824.0f;
    return static_cast<int32_t>(v != v ? 0.0f : c);
}

}  // namespace

// GDsw_project for a batch, value for value; by coordinate, so that the divisions go several at
// a time.
void GDsw_project_vertices(int count, const float* hverts, GDswPoint* out, int width, int height,
                           float depth_offset) {
    const int32_t off = GDsw_trunc_int(depth_offset * 65534.0f);
    const int32_t half = (65534 - off) >> 1;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const float fhalf = static_cast<float>(half), foff = static_cast<float>(off);
    while (count > 0) {
        // Longer input is worked through in pieces that fit the local arrays; the pointers move on
        // by the size of each piece.
        const int n = count < GD_SW_BATCH ? count : GD_SW_BATCH;
        int32_t px[GD_SW_BATCH], py[GD_SW_BATCH], pz[GD_SW_BATCH];
        for (int i = 0; i < n; ++i) {
            const float* h = hverts + 4 * i;
            const float w = h[3];
            px[i] = trunc_held(fw * h[0] / w);
            py[i] = trunc_held(fh * h[1] / w);
            pz[i] = trunc_held((h[2] / w + 1.0f) * fhalf + foff);
        }
        for (int i = 0; i < n; ++i) {
            // With width 200 and x/w 0.25, px is 50 and x is 250 >> 1 = 125. The shift rounds down
            // on the negative side too: -3 becomes -2, where a division by 2 would give -1.
            out[i].x = (width + px[i]) >> 1;
            out[i].y = (height - py[i]) >> 1;
            out[i].z = pz[i];
        }
        hverts += 4 * n;
        out += n;
        count -= n;
    }
}

void GDsw_project_fine_vertices(int count, const float* hverts, GDswPoint* out, int width,
                                int height, float depth_offset) {
    const int32_t off = GDsw_trunc_int(depth_offset * 65534.0f);
    const int32_t half = (65534 - off) >> 1;
    // Only x and y are scaled to the finer grid of GD_SW_SUB steps per pixel; depth keeps the
    // scale it has in GDsw_project_vertices.
    const float fw = static_cast<float>(width) * GD_SW_SUB;
    const float fh = static_cast<float>(height) * GD_SW_SUB;
    const int32_t w_fine = width * GD_SW_SUB, h_fine = height * GD_SW_SUB;
    const float fhalf = static_cast<float>(half), foff = static_cast<float>(off);
    while (count > 0) {
        const int n = count < GD_SW_BATCH ? count : GD_SW_BATCH;
        int32_t px[GD_SW_BATCH], py[GD_SW_BATCH], pz[GD_SW_BATCH];
        for (int i = 0; i < n; ++i) {
            const float* h = hverts + 4 * i;
            const float w = h[3];
            px[i] = trunc_held(fw * h[0] / w);
            py[i] = trunc_held(fh * h[1] / w);
            pz[i] = trunc_held((h[2] / w + 1.0f) * fhalf + foff);
        }
        for (int i = 0; i < n; ++i) {
            // Held to +-2^30 above, so the sums cannot overflow.
            out[i].x = static_cast<int32_t>((int64_t{w_fine} + px[i]) >> 1);
            out[i].y = static_cast<int32_t>((int64_t{h_fine} - py[i]) >> 1);
            out[i].z = pz[i];
        }
        hverts += 4 * n;
        out += n;
        count -= n;
    }
}

// Measures a sphere by moving its centre one radius along x_axis and one along z_axis,
// transforming both points and taking their distance from the centre after the division by w. Each
// sphere yields two values, the x extent and the z extent. hcentres must be the centres under the
// same matrix m, or the differences mean nothing.
void GDsw_sphere_radii(int count, const float* radii, const float* x_axis, const float* z_axis,
                       const float* centres, const float* hcentres, const float* m, float* out) {
    auto transform = [m](const float* v, float* r) {
        for (int j = 0; j < 4; ++j)
            r[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + m[12 + j];
    };
    for (int i = 0; i < count; ++i) {
        // A radius that is negative or not a number becomes 0, and the sphere a point.
        float rad = radii[i] > 0 ? radii[i] : 0.0f;
        const float* c = centres + 3 * i;
        const float* hc = hcentres + 4 * i;
        float px[3], pz[3], hx[4], hz[4];
        for (int k = 0; k < 3; ++k) {
            px[k] = c[k] + rad * x_axis[k];
            pz[k] = c[k] + rad * z_axis[k];
        }
        transform(px, hx);
        transform(pz, hz);
        out[2 * i] = std::fabs(hx[0] / hx[3] - hc[0] / hc[3]);
        out[2 * i + 1] = std::fabs(hz[2] / hz[3] - hc[2] / hc[3]);
    }
}

void GDsw_radii_to_pixels(int count, const float* radii, GDswSphereSize* out, int width) {
    for (int i = 0; i < count; ++i) {
        // The x range from -1 to 1 is two units wide, so width times the radius is the diameter in
        // pixels, halved by the shift below. With width 200 and both extents 0.5, across is 100,
        // the radius 50 and the depth step 0.5 / 100 * 65534, cut to 327. A zero width gets step 0
        // instead of a division by zero.
        float across = static_cast<float>(width) * radii[2 * i];
        out[i].radius = GDsw_trunc_int(across) >> 1;
        out[i].depth_step = across == 0 ? 0 : GDsw_trunc_int(radii[2 * i + 1] / across * 65534.0f);
    }
}

void GDsw_negate_vectors(int count, const float* in, float* out) {
    // Each value is read before its place is written, so in and out may be the same array.
    for (int i = 0; i < 3 * count; ++i) out[i] = -in[i];
}

void GDsw_replicate_vector(int count, const float* vector, float* out) {
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) out[3 * i + k] = vector[k];
}

void GDsw_fill_current_colour(GDstate* state, int count, float* out) {
    GDsw_replicate_vector(count, state->color, out);
}

// Channels below 0 are held at 0 rather than left to wrap when only their low 8 bits are kept.
void GDsw_colours_to_bytes(int count, const float* colours, int32_t* out) {
    for (int i = 0; i < 3 * count; ++i) {
        // Scaling by 256 gives each byte an equal share of the range: 0.5 becomes 128, and 1.0
        // reaches 256 and is held at 255.
        int32_t v = GDsw_trunc_int(colours[i] * 256.0f);
        out[i] = v >= 256 ? 255 : (v < 0 ? 0 : v);
    }
}

void GDsw_colour_to_bytes(int count, const float* colour, int32_t* out) {
    int32_t one[3];
    // The colour is converted once and then copied to each vertex.
    GDsw_colours_to_bytes(1, colour, one);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) out[3 * i + k] = one[k];
}

void GDsw_strip_facet_colours(int count, const float* c, float* out) {
    // Facet k uses vertices k, k + 1 and k + 2, so a strip of 5 vertices fills 3 colours and one
    // of fewer than 3 fills none.
    for (int k = 0; k + 2 < count; ++k)
        for (int j = 0; j < 3; ++j)
            out[3 * k + j] = (c[3 * k + j] + c[3 * k + 3 + j] + c[3 * k + 6 + j]) * 0.3333333f;
}

void GDsw_strip_facet_transparency(int count, const float* a, float* out) {
    // The mean of the three corners is turned round: corners of 1, 1 and 0.4 average 0.8 and give
    // 0.2.
    for (int k = 0; k + 2 < count; ++k) out[k] = 1.0f - (a[k] + a[k + 1] + a[k + 2]) * 0.3333333f;
}

void GDsw_scale_tex_coords(int count, const float* hverts, const float* tex, int components,
                           float* out, int width, int height, int depth, int perspective) {
    for (int i = 0; i < count; ++i) {
        const float* t = tex + components * i;
        float* o = out + 4 * i;
        o[0] = t[0] * static_cast<float>(width);
        o[1] = t[1] * static_cast<float>(height);
        // The third coordinate is read only when the input has one and the texture has depth; t
        // must have at least two components.
        o[2] = components > 2 && depth > 0 ? t[2] * static_cast<float>(depth) : 0.0f;
        o[3] = 0.0f;
        if (perspective) {
            // A coordinate divided by w changes linearly across the screen, as 1/w does, while the
            // coordinate itself does not. Keeping 1/w as the fourth value lets it be recovered:
            // with w 2, 128 is stored as 64 beside 0.5, and 64 / 0.5 is 128 again.
            float q = 1.0f / hverts[4 * i + 3];
            o[0] *= q;
            o[1] *= q;
            o[2] *= q;
            o[3] = q;
        }
    }
}

void GDsw_copy_words(int count, const uint32_t* source, uint32_t* destination) {
    // The test also stops a negative count, which would turn into a huge size. The two arrays must
    // not overlap.
    if (count > 0) std::memcpy(destination, source, sizeof(uint32_t) * static_cast<size_t>(count));
}

int GDsw_tri_depth_gradient(const int* corners, const GDswPoint* p, int32_t* dzdx,
                            int32_t* dzdy) {
    const GDswPoint& p0 = p[corners[0]];
    const GDswPoint& p1 = p[corners[1]];
    const GDswPoint& p2 = p[corners[2]];
    // The differences are taken in 64 bits, so that corners far apart do not overflow them.
    int64_t a = int64_t(p1.x) - p0.x, b = int64_t(p2.y) - p0.y;
    int64_t c = int64_t(p2.x) - p0.x, d = int64_t(p1.y) - p0.y;
    // Corners on one line have no gradient; the result is -1 and both outputs are left untouched.
    if (c * d == a * b) return -1;
    // Fine points: the steps per pixel are GD_SW_SUB times those per step of the grid.
    double k = 1.0 / static_cast<double>(a * b - c * d) * GD_SW_SUB;
    // The steps come out in 1/256 of a depth unit per pixel. If the second corner lies 16 pixels
    // to the right and 64 deeper, and the third 16 pixels along y at the first one's depth, depth
    // grows by 4 per pixel, so dzdx is 1024 and dzdy 0.
    double s1 = static_cast<double>(int64_t(p1.z) - p0.z);
    double s2 = static_cast<double>(int64_t(p2.z) - p0.z);
    *dzdx = GDsw_trunc_int((s1 * b - s2 * d) * k * 256.0);
    *dzdy = GDsw_trunc_int(-(s1 * c - s2 * a) * k * 256.0);
    return 0;
}

int GDsw_tri_gradients(const int* corners, const int32_t* colours, const float* tex,
                       const float* scalars, const GDswPoint* p, GDswGradients* out) {
    const int64_t area = GDsw_tri_area2(corners, p);
    // A triangle without area is turned away before the reciprocal is taken, and out is not
    // written.
    if (area == 0) return -1;
    GDsw_tri_gradients_inv(corners, colours, tex, scalars, p,
                           1.0 / static_cast<double>(area) * GD_SW_SUB, out);
    return 0;
}

void GDsw_strip_facets(int count, const float* v, const float* corner_values, float* out,
                       int orientation) {
    // Given corner values, the function only averages them per facet; the vertices and the
    // orientation are then not used.
    if (corner_values) {
        for (int k = 0; k + 2 < count; ++k)
            for (int j = 0; j < 3; ++j)
                out[3 * k + j] = (corner_values[3 * k + j] + corner_values[3 * k + 3 + j] +
                                  corner_values[3 * k + 6 + j]) *
                                 0.333333f;
        return;
    }
    // Neighbouring triangles of a strip wind in opposite directions, so the sign flips with each
    // facet to keep the normals on one side. For (0,0,0), (1,0,0), (0,1,0), (1,1,0) the plain
    // cross products point to z +1 and then -1; starting with orientation 1, both come out as +1.
    int o = orientation;
    for (int k = 0; k + 2 < count; ++k, o = !o) {
        const float* a = v + 3 * k;
        float e1[3] = {a[0] - a[3], a[1] - a[4], a[2] - a[5]};
        float e2[3] = {a[0] - a[6], a[1] - a[7], a[2] - a[8]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        float s = o ? 1.0f : -1.0f;
        // The normal is not brought to unit length: its length is twice the facet's area, and a
        // facet with a repeated vertex gets a zero vector.
        for (int j = 0; j < 3; ++j) out[3 * k + j] = s * n[j];
    }
}
