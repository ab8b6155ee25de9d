// The wrappers behind SwCallLog (see sw_call_log.h).
#include "tests/render/sw/sw_call_log.h"

#include <cmath>

#include "src/gd/scene/gd_services.h"
#include "src/render/sw/sw_internal.h"

namespace {

// The log that receives entries, or null when the wrappers should only forward. A SwCallLog sets
// it for its own lifetime, so a test turns recording on by creating one and off by letting it go
// out of scope. There is one slot and no nesting: a second log takes over, and the destructor
// leaves null behind, not the earlier log.
SwCallLog* g_log = nullptr;

// Takes a snapshot of n floats, because the caller's array need not live as long as the log. A
// null pointer and a count of 0 or less both give an empty vector. The has_ flags in SwCall are
// therefore set from the pointers, so a test can still tell an absent array from an empty one.
std::vector<float> copy(const float* p, int n) {
    return p && n > 0 ? std::vector<float>(p, p + n) : std::vector<float>();
}

// Appends an entry with the fields common to the logged drawing calls and hands it back for the
// helper to fill in. It uses g_log unchecked, so callers test that first. Treat the reference as
// good only until the next call to record, since it points into the log's own storage.
SwCall& record(const char* fn, GDstate* state, int count) {
    SwCall c;
    c.fn = fn;
    c.count = count;
    if (state) {
        // The state is copied as it stands on entry, before the real routine runs, so later
        // changes to the colour or the depth offset do not alter the entry. With a null state
        // these fields stay as SwCall sets them up.
        for (int k = 0; k < 3; ++k) c.colour[k] = state->color[k];
        c.depth_offset = state->depth_offset;
    }
    g_log->calls.push_back(std::move(c));
    return g_log->calls.back();
}

// Shared by the drawn and the clipped strip. The array lengths are worked out from count here, so
// each non-null array must really hold that many floats or the copy reads past its end.
void strip_call(const char* fn, GDstate* state, int count, const float* verts,
                const float* hverts, const float* normals, const float* facet_colours,
                const float* vertex_colours, const float* facet_alphas,
                const float* vertex_alphas, const float* tex2, const float* tex3,
                const uint32_t* masks, int nmasks, int orientation) {
    SwCall& c = record(fn, state, count);
    // A strip of n vertices has n - 2 triangles: 5 vertices give 3 facets, so 9 facet colour
    // floats and 3 facet alphas are copied. Below 3 vertices the result is held at 0.
    const int facets = count > 2 ? count - 2 : 0;
    c.verts = copy(verts, 3 * count);
    c.hverts = copy(hverts, 4 * count);
    // The pointer turns into a bool here: true for a non-null array, whatever its length.
    c.has_normals = normals;
    c.normals = copy(normals, 3 * count);
    c.has_facet_colours = facet_colours;
    c.facet_colours = copy(facet_colours, 3 * facets);
    c.has_vertex_colours = vertex_colours;
    c.vertex_colours = copy(vertex_colours, 3 * count);
    c.has_facet_alphas = facet_alphas;
    c.facet_alphas = copy(facet_alphas, facets);
    c.has_vertex_alphas = vertex_alphas;
    c.vertex_alphas = copy(vertex_alphas, count);
    c.has_tex2 = tex2;
    c.tex2 = copy(tex2, 2 * count);
    c.has_tex3 = tex3;
    c.tex3 = copy(tex3, 3 * count);
    // The unclipped strip passes null, which leaves masks empty. The clipped one passes one 32-bit
    // word per plane, nmasks in all, not one per vertex.
    if (masks) c.masks.assign(masks, masks + nmasks);
    c.orientation = orientation;
}

// Shared by the drawn and the clipped lines. The colour array is read according to mode, and the
// number of segments according to step.
void lines_call(const char* fn, GDstate* state, int count, const float* verts,
                const float* hverts, const float* segment_colours, const float* vertex_colours,
                int step, const uint32_t* masks, int nmasks, int mode) {
    SwCall& c = record(fn, state, count);
    c.verts = copy(verts, 3 * count);
    c.hverts = copy(hverts, 4 * count);
    // With step 2 the vertices are taken in separate pairs, otherwise as one connected line. Six
    // vertices are thus 3 segments with step 2 and 5 with any other step. An odd last vertex adds
    // no segment to the pairs, and a single vertex makes none in either form.
    const int segments = step == 2 ? count / 2 : (count > 1 ? count - 1 : 0);
    c.has_segment_colours = segment_colours;
    // Mode 1 means one colour per segment; any other mode reads a single colour. In that case 3
    // floats are read from a non-null array even when there are no segments.
    c.segment_colours = copy(segment_colours, 3 * (mode == 1 ? segments : 1));
    c.has_vertex_colours = vertex_colours;
    c.vertex_colours = copy(vertex_colours, 3 * count);
    c.step = step;
    c.mode = mode;
    if (masks) c.masks.assign(masks, masks + nmasks);
}

// A plain version of the 3D clip test, used in place of the real one when a log asks for it. Bit i
// of masks[p] is set when vertex i lies beyond plane p, in the order x low, x high, y low, y high,
// z low, z high. One word holds a plane's bits, so count must not exceed 32.
int own_codes(int count, const float* h, uint32_t* masks, uint32_t* or_mask, bool points) {
    for (int p = 0; p < 6; ++p) masks[p] = 0;
    for (int i = 0; i < count; ++i) {
        const float x = h[4 * i], y = h[4 * i + 1], z = h[4 * i + 2], w = h[4 * i + 3];
        // For points the low x and y edges count as outside, for other shapes they do not. The
        // vertex (-1, -1, 0, 1) sets its bit in masks[0] and masks[2] when points is true and in
        // no mask when it is false. A comparison with NaN is false, so a NaN coordinate marks
        // nothing here.
        const bool out[6] = {points ? x <= -w : x < -w, x > w, points ? y <= -w : y < -w,
                             y > w, z < -w, z > w};
        for (int p = 0; p < 6; ++p)
            if (out[p]) masks[p] |= 1u << i;
    }
    *or_mask = 0;
    // The union has a bit for each vertex that fails at least one plane; 0 means no vertex was
    // marked.
    for (int p = 0; p < 6; ++p) *or_mask |= masks[p];
    // The count covers the six view planes only. State is not passed in, so user clip planes play
    // no part in these masks, whereas the real routine reports 7 once one user plane is enabled.
    return 6;
}

// The 2D counterpart: one code per vertex instead of one mask per plane. Vertices exactly on -1 or
// 1 count as inside, for points too; the points flag changes only how all_outside is decided.
void own_codes_2d(int count, const float* xy, uint16_t* codes, int* all_outside,
                  int* all_inside, bool points) {
    // Starts with all bits set so that the AND below keeps just the sides shared by every vertex.
    // With a count of 0 nothing is narrowed down and both all_inside and all_outside come out as
    // 1.
    uint16_t all = 0xffff;
    bool inside = true, none_zero = true;
    for (int i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        uint16_t c = 0;
        // NaN has to be tested by name, because x < -1 and x > 1 are both false for it and the
        // vertex would pass as inside. It is filed under the low side, and the same goes for y.
        if (x < -1 || std::isnan(x)) c |= 1;
        else if (x > 1) c |= 2;
        if (y < -1 || std::isnan(y)) c |= 4;
        else if (y > 1) c |= 8;
        codes[i] = c;
        // A non-zero AND means all vertices lie beyond one common side, which is what rules out a
        // line or polygon. Take (-1.5, 0) and (0, 1.5): codes 1 and 8, both outside, yet their AND
        // is 0 and the segment between them crosses the view at (-0.75, 0.75). Separate points
        // have nothing between them, so for them it is enough that no code is 0.
        all &= c;
        inside = inside && c == 0;
        none_zero = none_zero && c != 0;
    }
    *all_inside = inside;
    *all_outside = points ? none_zero : (none_zero && all != 0);
}

// Shared by the dc_ wrappers, which reuse SwCall fields with other meanings. hverts holds 2 floats
// per vertex here instead of 4, segment_colours holds the first colour array whether it is per
// point, segment, facet or polygon, and masks holds one code per vertex instead of one word per
// plane.
void dc_call(const char* fn, GDstate* state, int count, const int16_t* points, const float* xy,
             const float* first, int nfirst, const float* vertex_colours, int binding,
             const uint16_t* codes) {
    SwCall& c = record(fn, state, count);
    // Each wrapper supplies either integer pixel positions or float xy and passes null for the
    // other, so just one of pixels and hverts is filled.
    if (points) c.pixels.assign(points, points + 2 * count);
    c.hverts = copy(xy, 2 * count);
    c.has_segment_colours = first;
    // The caller works out nfirst, the number of colours and not of floats. A negative value, such
    // as n - 1 for an empty polyline, simply gives an empty vector.
    c.segment_colours = copy(first, 3 * nfirst);
    c.has_vertex_colours = vertex_colours;
    c.vertex_colours = copy(vertex_colours, 3 * count);
    c.mode = binding;
    if (codes) c.masks.assign(codes, codes + count);
}

}  // namespace

SwCallLog::SwCallLog() { g_log = this; }
SwCallLog::~SwCallLog() { g_log = nullptr; }

// The wrappers and the real routines go by the linker names of the wrapped routines.
void real_draw_strip(GDstate*, int, const float*, const float*, const float*, const float*,
                            const float*, const float*, const float*, const float*, const float*,
                            int) asm("__real__Z15GDsw_draw_stripP7GDstateiPKfS2_S2_S2_S2_S2_S2_S2_S2_i");
// These labels are the mangled C++ names with the linker's __real_ prefix, as used by its --wrap
// option. They spell out the parameter types: in _Z16GDsw_draw_pointsP7GDstateiPKfS2_S2_, 16 is
// the length of the name, P7GDstate a pointer to GDstate, i an int, PKf a const float*, and S2_ a
// repeat of that pointer. A change to a routine's parameters therefore needs both its __real_ and
// its __wrap_ label changed, along with the option given to the linker.
void real_draw_lines(GDstate*, int, const float*, const float*, const float*, const float*,
                            int, int) asm("__real__Z15GDsw_draw_linesP7GDstateiPKfS2_S2_S2_ii");
void real_draw_points(GDstate*, int, const float*, const float*, const float*) asm("__real__Z16GDsw_draw_pointsP7GDstateiPKfS2_S2_");
void real_draw_spheres(GDstate*, int, const float*, const GDswSphereSize*, const float*) asm("__real__Z17GDsw_draw_spheresP7GDstateiPKfPK14GDswSphereSizeS2_");
void real_clip_strip(GDstate*, int, const float*, const float*, const float*, const float*,
                            const float*, const float*, const float*, const float*, const float*,
                            const uint32_t*, int, int) asm("__real__Z15GDsw_clip_stripP7GDstateiPKfS2_S2_S2_S2_S2_S2_S2_S2_PKjii");
void real_clip_lines(GDstate*, int, const float*, const float*, const float*, const float*,
                            int, const uint32_t*, int, int) asm("__real__Z15GDsw_clip_linesP7GDstateiPKfS2_S2_S2_iPKjii");
void real_clip_points(GDstate*, int, const float*, const float*, const float*,
                             const uint32_t*, int) asm("__real__Z16GDsw_clip_pointsP7GDstateiPKfS2_S2_PKji");
void real_clip_spheres(GDstate*, int, const float*, const GDswSphereSize*, const float*,
                              const uint32_t*, int) asm("__real__Z17GDsw_clip_spheresP7GDstateiPKfPK14GDswSphereSizeS2_PKji");
// The return type is not part of the mangled name of an ordinary function, so the linker would not
// notice if the int here stopped matching the real routine.
int real_clip_codes_3d(GDstate*, int, const float*, uint32_t*, uint32_t*) asm("__real__Z18GDsw_clip_codes_3dP7GDstateiPKfPjS3_");
int real_clip_codes_points(GDstate*, int, const float*, uint32_t*, uint32_t*) asm("__real__Z22GDsw_clip_codes_pointsP7GDstateiPKfPjS3_");
void real_clip_codes_2d(GDstate*, int, const float*, uint16_t*, int*, int*) asm("__real__Z18GDsw_clip_codes_2dP7GDstateiPKfPtPiS4_");
void real_clip_codes_2d_points(GDstate*, int, const float*, uint16_t*, int*, int*) asm("__real__Z25GDsw_clip_codes_2d_pointsP7GDstateiPKfPtPiS4_");
void real_dc_points(GDstate*, int, const int16_t*, const float*, const float*) asm("__real__Z14GDsw_dc_pointsP7GDstateiPKsPKfS4_");
void real_dc_points_clipped(GDstate*, int, const int16_t*, const float*, const float*,
                                   const uint16_t*) asm("__real__Z22GDsw_dc_points_clippedP7GDstateiPKsPKfS4_PKt");
void real_dc_lines(GDstate*, int, const int16_t*, const float*, const float*) asm("__real__Z13GDsw_dc_linesP7GDstateiPKsPKfS4_");
void real_dc_lines_clipped(GDstate*, int, const float*, const float*, const float*,
                                  const uint16_t*) asm("__real__Z21GDsw_dc_lines_clippedP7GDstateiPKfS2_S2_PKt");
void real_dc_polyline(GDstate*, int, const int16_t*, const float*, const float*, int) asm("__real__Z16GDsw_dc_polylineP7GDstateiPKsPKfS4_i");
void real_dc_polyline_clipped(GDstate*, int, const float*, const float*, const float*, int,
                                     const uint16_t*) asm("__real__Z24GDsw_dc_polyline_clippedP7GDstateiPKfS2_S2_iPKt");
void real_dc_tris(GDstate*, int, const int16_t*, const float*, const float*) asm("__real__Z12GDsw_dc_trisP7GDstateiPKsPKfS4_");
void real_dc_tris_clipped(GDstate*, int, const int16_t*, const float*, const float*,
                                 const uint16_t*) asm("__real__Z20GDsw_dc_tris_clippedP7GDstateiPKsPKfS4_PKt");
void real_dc_polygon(GDstate*, int, const int16_t*, const float*, const float*) asm("__real__Z15GDsw_dc_polygonP7GDstateiPKsPKfS4_");

// The label sits on a separate declaration because GCC does not accept one on a function
// definition. The declaration must come first, so that the definition below is emitted under the
// __wrap_ name. The other wrappers follow the same pattern.
void wrap_draw_strip(GDstate* s, int n, const float* v, const float* h, const float* nr,
                            const float* fc, const float* vc, const float* fa, const float* va,
                            const float* t2, const float* t3, int o) asm("__wrap__Z15GDsw_draw_stripP7GDstateiPKfS2_S2_S2_S2_S2_S2_S2_S2_i");
void wrap_draw_strip(GDstate* s, int n, const float* v, const float* h, const float* nr,
                            const float* fc, const float* vc, const float* fa, const float* va,
                            const float* t2, const float* t3, int o) {
    // The entry is made before the real routine runs. If that routine goes on to call another
    // wrapped one, the inner entry follows the outer one, and the log reads in order of entry. The
    // arguments are passed on unchanged, so drawing is the same with or without a log.
    if (g_log) strip_call("draw_strip", s, n, v, h, nr, fc, vc, fa, va, t2, t3, nullptr, 0, o);
    real_draw_strip(s, n, v, h, nr, fc, vc, fa, va, t2, t3, o);
}
void wrap_clip_strip(GDstate* s, int n, const float* v, const float* h, const float* nr,
                            const float* fc, const float* vc, const float* fa, const float* va,
                            const float* t2, const float* t3, const uint32_t* m, int nm, int o) asm("__wrap__Z15GDsw_clip_stripP7GDstateiPKfS2_S2_S2_S2_S2_S2_S2_S2_PKjii");
void wrap_clip_strip(GDstate* s, int n, const float* v, const float* h, const float* nr,
                            const float* fc, const float* vc, const float* fa, const float* va,
                            const float* t2, const float* t3, const uint32_t* m, int nm, int o) {
    if (g_log) strip_call("clip_strip", s, n, v, h, nr, fc, vc, fa, va, t2, t3, m, nm, o);
    real_clip_strip(s, n, v, h, nr, fc, vc, fa, va, t2, t3, m, nm, o);
}
void wrap_draw_lines(GDstate* s, int n, const float* v, const float* h, const float* sc,
                            const float* vc, int step, int mode) asm("__wrap__Z15GDsw_draw_linesP7GDstateiPKfS2_S2_S2_ii");
void wrap_draw_lines(GDstate* s, int n, const float* v, const float* h, const float* sc,
                            const float* vc, int step, int mode) {
    if (g_log) lines_call("draw_lines", s, n, v, h, sc, vc, step, nullptr, 0, mode);
    real_draw_lines(s, n, v, h, sc, vc, step, mode);
}
void wrap_clip_lines(GDstate* s, int n, const float* v, const float* h, const float* sc,
                            const float* vc, int step, const uint32_t* m, int nm, int mode) asm("__wrap__Z15GDsw_clip_linesP7GDstateiPKfS2_S2_S2_iPKjii");
void wrap_clip_lines(GDstate* s, int n, const float* v, const float* h, const float* sc,
                            const float* vc, int step, const uint32_t* m, int nm, int mode) {
    if (g_log) lines_call("clip_lines", s, n, v, h, sc, vc, step, m, nm, mode);
    real_clip_lines(s, n, v, h, sc, vc, step, m, nm, mode);
}
void wrap_draw_points(GDstate* s, int n, const float* v, const float* h, const float* c) asm("__wrap__Z16GDsw_draw_pointsP7GDstateiPKfS2_S2_");
void wrap_draw_points(GDstate* s, int n, const float* v, const float* h, const float* c) {
    // v goes to the real routine but is not recorded, so verts stays empty in point entries and a
    // test has to look at hverts.
    if (g_log) {
        SwCall& call = record("draw_points", s, n);
        call.hverts = copy(h, 4 * n);
        call.has_vertex_colours = c;
        call.vertex_colours = copy(c, 3 * n);
    }
    real_draw_points(s, n, v, h, c);
}
void wrap_clip_points(GDstate* s, int n, const float* v, const float* h, const float* c,
                             const uint32_t* m, int nm) asm("__wrap__Z16GDsw_clip_pointsP7GDstateiPKfS2_S2_PKji");
void wrap_clip_points(GDstate* s, int n, const float* v, const float* h, const float* c,
                             const uint32_t* m, int nm) {
    if (g_log) {
        SwCall& call = record("clip_points", s, n);
        call.hverts = copy(h, 4 * n);
        call.has_vertex_colours = c;
        call.vertex_colours = copy(c, 3 * n);
        // Unlike in the strip and line helpers, m is not checked for null here, so it must point
        // to nm words.
        call.masks.assign(m, m + nm);
    }
    real_clip_points(s, n, v, h, c, m, nm);
}
void wrap_draw_spheres(GDstate* s, int n, const float* h, const GDswSphereSize* sz,
                              const float* c) asm("__wrap__Z17GDsw_draw_spheresP7GDstateiPKfPK14GDswSphereSizeS2_");
void wrap_draw_spheres(GDstate* s, int n, const float* h, const GDswSphereSize* sz,
                              const float* c) {
    if (g_log) {
        SwCall& call = record("draw_spheres", s, n);
        call.hverts = copy(h, 4 * n);
        // For spheres just the presence of colours is noted; neither their values nor the sizes
        // are copied.
        call.has_vertex_colours = c;
    }
    real_draw_spheres(s, n, h, sz, c);
}
void wrap_clip_spheres(GDstate* s, int n, const float* h, const GDswSphereSize* sz,
                              const float* c, const uint32_t* m, int nm) asm("__wrap__Z17GDsw_clip_spheresP7GDstateiPKfPK14GDswSphereSizeS2_PKji");
void wrap_clip_spheres(GDstate* s, int n, const float* h, const GDswSphereSize* sz,
                              const float* c, const uint32_t* m, int nm) {
    if (g_log) {
        SwCall& call = record("clip_spheres", s, n);
        call.hverts = copy(h, 4 * n);
        call.masks.assign(m, m + nm);
    }
    real_clip_spheres(s, n, h, sz, c, m, nm);
}
int wrap_clip_codes_3d(GDstate* s, int n, const float* h, uint32_t* m, uint32_t* o) asm("__wrap__Z18GDsw_clip_codes_3dP7GDstateiPKfPjS3_");
int wrap_clip_codes_3d(GDstate* s, int n, const float* h, uint32_t* m, uint32_t* o) {
    // With own_clip_codes set, the real routine is not called at all and the caller works with the
    // plain masks. Without it, or without a log, the call goes straight through. The clip code
    // routines add no entry of their own in either case.
    if (g_log && g_log->own_clip_codes) return own_codes(n, h, m, o, false);
    return real_clip_codes_3d(s, n, h, m, o);
}
int wrap_clip_codes_points(GDstate* s, int n, const float* h, uint32_t* m, uint32_t* o) asm("__wrap__Z22GDsw_clip_codes_pointsP7GDstateiPKfPjS3_");
int wrap_clip_codes_points(GDstate* s, int n, const float* h, uint32_t* m, uint32_t* o) {
    if (g_log && g_log->own_clip_codes) return own_codes(n, h, m, o, true);
    return real_clip_codes_points(s, n, h, m, o);
}
void wrap_clip_codes_2d(GDstate* s, int n, const float* xy, uint16_t* c, int* out,
                               int* in) asm("__wrap__Z18GDsw_clip_codes_2dP7GDstateiPKfPtPiS4_");
void wrap_clip_codes_2d(GDstate* s, int n, const float* xy, uint16_t* c, int* out,
                               int* in) {
    // Both functions return void, so this return only serves to skip the real routine.
    if (g_log && g_log->own_clip_codes) return own_codes_2d(n, xy, c, out, in, false);
    real_clip_codes_2d(s, n, xy, c, out, in);
}
void wrap_clip_codes_2d_points(GDstate* s, int n, const float* xy, uint16_t* c, int* out,
                                      int* in) asm("__wrap__Z25GDsw_clip_codes_2d_pointsP7GDstateiPKfPtPiS4_");
void wrap_clip_codes_2d_points(GDstate* s, int n, const float* xy, uint16_t* c, int* out,
                                      int* in) {
    if (g_log && g_log->own_clip_codes) return own_codes_2d(n, xy, c, out, in, true);
    real_clip_codes_2d_points(s, n, xy, c, out, in);
}
void wrap_dc_points(GDstate* s, int n, const int16_t* p, const float* cc,
                           const float* vc) asm("__wrap__Z14GDsw_dc_pointsP7GDstateiPKsPKfS4_");
void wrap_dc_points(GDstate* s, int n, const int16_t* p, const float* cc,
                           const float* vc) {
    // One colour per point, hence n as the length of the first array.
    if (g_log) dc_call("dc_points", s, n, p, nullptr, cc, n, vc, 0, nullptr);
    real_dc_points(s, n, p, cc, vc);
}
void wrap_dc_points_clipped(GDstate* s, int n, const int16_t* p, const float* cc,
                                   const float* vc, const uint16_t* codes) asm("__wrap__Z22GDsw_dc_points_clippedP7GDstateiPKsPKfS4_PKt");
void wrap_dc_points_clipped(GDstate* s, int n, const int16_t* p, const float* cc,
                                   const float* vc, const uint16_t* codes) {
    if (g_log) dc_call("dc_points_clipped", s, n, p, nullptr, cc, n, vc, 0, codes);
    real_dc_points_clipped(s, n, p, cc, vc, codes);
}
void wrap_dc_lines(GDstate* s, int n, const int16_t* p, const float* sc,
                          const float* vc) asm("__wrap__Z13GDsw_dc_linesP7GDstateiPKsPKfS4_");
void wrap_dc_lines(GDstate* s, int n, const int16_t* p, const float* sc,
                          const float* vc) {
    // Separate pairs of vertices, so 6 vertices carry 3 line colours.
    if (g_log) dc_call("dc_lines", s, n, p, nullptr, sc, n / 2, vc, 0, nullptr);
    real_dc_lines(s, n, p, sc, vc);
}
void wrap_dc_lines_clipped(GDstate* s, int n, const float* xy, const float* sc,
                                  const float* vc, const uint16_t* codes) asm("__wrap__Z21GDsw_dc_lines_clippedP7GDstateiPKfS2_S2_PKt");
void wrap_dc_lines_clipped(GDstate* s, int n, const float* xy, const float* sc,
                                  const float* vc, const uint16_t* codes) {
    // The clipped lines arrive as float xy and not as pixels, so this entry fills hverts and
    // leaves pixels empty, the reverse of dc_lines.
    if (g_log) dc_call("dc_lines_clipped", s, n, nullptr, xy, sc, n / 2, vc, 0, codes);
    real_dc_lines_clipped(s, n, xy, sc, vc, codes);
}
void wrap_dc_polyline(GDstate* s, int n, const int16_t* p, const float* pc,
                             const float* vc, int binding) asm("__wrap__Z16GDsw_dc_polylineP7GDstateiPKsPKfS4_i");
void wrap_dc_polyline(GDstate* s, int n, const int16_t* p, const float* pc,
                             const float* vc, int binding) {
    // Binding 1 gives each of the n - 1 segments a colour, so 5 vertices have 4; any other binding
    // reads one colour for the whole line. The clipped version must count the same way.
    if (g_log) dc_call("dc_polyline", s, n, p, nullptr, pc, binding == 1 ? n - 1 : 1, vc, binding,
                       nullptr);
    real_dc_polyline(s, n, p, pc, vc, binding);
}
void wrap_dc_polyline_clipped(GDstate* s, int n, const float* xy, const float* pc,
                                     const float* vc, int binding, const uint16_t* codes) asm("__wrap__Z24GDsw_dc_polyline_clippedP7GDstateiPKfS2_S2_iPKt");
void wrap_dc_polyline_clipped(GDstate* s, int n, const float* xy, const float* pc,
                                     const float* vc, int binding, const uint16_t* codes) {
    if (g_log) dc_call("dc_polyline_clipped", s, n, nullptr, xy, pc, binding == 1 ? n - 1 : 1, vc,
                       binding, codes);
    real_dc_polyline_clipped(s, n, xy, pc, vc, binding, codes);
}
void wrap_dc_tris(GDstate* s, int n, const int16_t* p, const float* fc, const float* vc) asm("__wrap__Z12GDsw_dc_trisP7GDstateiPKsPKfS4_");
void wrap_dc_tris(GDstate* s, int n, const int16_t* p, const float* fc, const float* vc) {
    if (g_log) dc_call("dc_tris", s, n, p, nullptr, fc, n > 2 ? n - 2 : 0, vc, 0, nullptr);
    real_dc_tris(s, n, p, fc, vc);
}
void wrap_dc_tris_clipped(GDstate* s, int n, const int16_t* p, const float* fc,
                                 const float* vc, const uint16_t* codes) asm("__wrap__Z20GDsw_dc_tris_clippedP7GDstateiPKsPKfS4_PKt");
void wrap_dc_tris_clipped(GDstate* s, int n, const int16_t* p, const float* fc,
                                 const float* vc, const uint16_t* codes) {
    // The clipped triangles still come as pixel positions, unlike the clipped lines, with the
    // codes beside them. The facet count follows the strip rule, n - 2 and not below 0.
    if (g_log) dc_call("dc_tris_clipped", s, n, p, nullptr, fc, n > 2 ? n - 2 : 0, vc, 0, codes);
    real_dc_tris_clipped(s, n, p, fc, vc, codes);
}
void wrap_dc_polygon(GDstate* s, int n, const int16_t* p, const float* pc,
                            const float* vc) asm("__wrap__Z15GDsw_dc_polygonP7GDstateiPKsPKfS4_");
void wrap_dc_polygon(GDstate* s, int n, const int16_t* p, const float* pc,
                            const float* vc) {
    // A polygon is a single face, so one colour is read whatever n is.
    if (g_log) dc_call("dc_polygon", s, n, p, nullptr, pc, 1, vc, 0, nullptr);
    real_dc_polygon(s, n, p, pc, vc);
}
