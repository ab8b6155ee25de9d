// Illuminated polylines: the parameter group, the illumination texture, the animation pattern
// and the tangents, with the methods that keep them on the module object.
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/render/gl/gl_iline.h"
#include "src/render/gl/gl_internal.h"

namespace {

// Reads the line-drawing parameters from an object's "param" group and turns them into three
// arrays on that object: a lighting texture, a repeating pattern and per-node tangents. Each
// object method follows the same path: read and check the inputs, obtain the array, then hand
// plain pointers to a fill function that touches no object. The fill functions do not check buffer
// sizes, so the methods compare sizes before calling them. Failures are reported through ERRerror
// and return 0 or false. No state is kept between calls; the methods meet only through the object
// and are registered by name at the end.
constexpr const char* kParamRoutine = "iline";

// The largest texture the module makes: its byte count must fit the size OpenGL takes.
constexpr int64_t kMaxTexels = std::numeric_limits<int32_t>::max() / 4;

// Tells a missing value ("bad local param") from one that is there but does not read as an int
// ("bad int val"). On either failure out keeps its former value, which is how the defaults in
// iline_params survive.
bool iline_read_int(const kt::om::Params& g, const char* name, int& out) {
    if (OMis_null_obj(g.find(name))) {
        ERRerror(kParamRoutine, 0, ERR_ERROR, "bad local param");
        return false;
    }
    const std::optional<int> v = g.get<int>(name);
    if (!v) {
        ERRerror(kParamRoutine, 0, ERR_ERROR, "bad int val");
        return false;
    }
    out = *v;
    return true;
}

// Same contract as iline_read_int, for doubles: out is written only after a successful read.
bool iline_read_real(const kt::om::Params& g, const char* name, double& out) {
    if (OMis_null_obj(g.find(name))) {
        ERRerror(kParamRoutine, 0, ERR_ERROR, "bad local param");
        return false;
    }
    const std::optional<double> v = g.get<double>(name);
    if (!v) {
        ERRerror(kParamRoutine, 0, ERR_ERROR, "bad real val");
        return false;
    }
    out = *v;
    return true;
}

// A sub-group of "param", reported like a missing value when absent.
bool iline_group(const kt::om::Params& parent, const char* name, OMobj_id& out) {
    // Unlike the value readers, this overwrites out even on failure, leaving the null id there, so
    // callers must return before using it.
    out = parent.find(name);
    if (OMis_null_obj(out)) {
        ERRerror(kParamRoutine, 0, ERR_ERROR, "bad local param");
        return false;
    }
    return true;
}

// Truncated toward zero into a byte; out-of-range values are clamped, a non-number is 0.
int iline_byte(double v) {
    // Written as a negated test so that a non-number, which fails every comparison, also ends here
    // and not in the cast.
    if (!(v > 0)) return 0;
    // Infinity and large values must be caught before the cast, since converting a double that
    // does not fit an int is undefined.
    if (v >= 255) return 255;
    return static_cast<int>(v);
}

// The width and height of "param" and the terms of "IlluminationModel" (Trans is not needed).
bool iline_texmap_params(OMobj_id obj, iline_params& p) {
    // Reads less than iline_get_params on purpose of use: a missing value in "HaloModel" or
    // "AnimationEffect" does not stop the texture from being made. Fields not read here keep what
    // the caller's record held.
    const kt::om::Params top(obj);
    OMobj_id param_id = OMnull_obj;
    if (!iline_group(top, "param", param_id)) return false;
    const kt::om::Params param(param_id);
    if (!iline_read_int(param, "width", p.width) || !iline_read_int(param, "height", p.height))
        return false;
    OMobj_id model_id = OMnull_obj;
    if (!iline_group(param, "IlluminationModel", model_id)) return false;
    const kt::om::Params m(model_id);
    return iline_read_real(m, "Ka", p.Ka) && iline_read_real(m, "Kd", p.Kd) &&
           iline_read_real(m, "Ks", p.Ks) && iline_read_real(m, "n", p.n) &&
           iline_read_real(m, "p", p.p) && iline_read_real(m, "Blend", p.Blend);
}

// The ramp of x over the L entries of the effect part; inverse swaps rise and fall, and the
// middle entry of an odd stair takes the spacing value.
bool iline_ramp(int type, bool inverse, float x, float spacing, int L, float* out) {
    // With L = 0 this divisor is 0, but then no loop below runs and nothing is written.
    const float fl = static_cast<float>(L);
    const int h = L / 2;
    const float fh = static_cast<float>(h);
    switch (type) {
        case 0:
            for (int k = 0; k < L; ++k) {
                // Falls to 0 at the last entry without ever starting at the full x: L = 4 and x =
                // 1 give 0.75, 0.5, 0.25, 0, and inverse gives 0.25, 0.5, 0.75, 1.
                const float f = static_cast<float>(L - 1 - k) / fl;
                out[k] = inverse ? x * (1.0f - f) : x * f;
            }
            return true;
        case 1:
            for (int k = 0; k < L; ++k) {
                // Rises from 0 and stops one step short of x: L = 4 and x = 1 give 0, 0.25, 0.5,
                // 0.75, and inverse gives 1, 0.75, 0.5, 0.25.
                const float f = static_cast<float>(k) / fl;
                out[k] = inverse ? x * (1.0f - f) : x * f;
            }
            return true;
        case 2:
            // h is 0 only for L = 1, which leaves the middle entry alone: no division by it.
            for (int k = 0; k < h; ++k) {
                // First half of the stair, divided by the half length: L = 5 and x = 1 give h = 2
                // and the entries 0, 0.5, then the middle 1, then 0.5, 0 from the second loop. An
                // even L = 4 has no middle entry and gives 0, 0.5, 0.5, 0.
                const float f = static_cast<float>(k) / fh;
                out[k] = inverse ? x * (1.0f - f) : x * f;
            }
            if (L % 2 == 1) out[h] = inverse ? spacing : x;
            for (int t = 1; t <= h; ++t) {
                const float f = static_cast<float>(t) / fh;
                // Counting from L - h skips the middle entry of an odd L: for L = 5, t = 1 and 2
                // land on entries 3 and 4.
                out[L - h + t - 1] = inverse ? x * f : x * (1.0f - f);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

bool iline_get_params(OMobj_id obj, iline_params& p) {
    // Clears whatever an earlier call left in the record, so after a failed read the fields not
    // reached hold defaults and not stale values.
    p = iline_params{};
    const kt::om::Params top(obj);
    OMobj_id param_id = OMnull_obj;
    if (!iline_group(top, "param", param_id)) return false;
    const kt::om::Params param(param_id);
    if (!iline_read_int(param, "width", p.width) || !iline_read_int(param, "height", p.height) ||
        !iline_read_int(param, "illuminationOn", p.illuminationOn))
        return false;
    OMobj_id id = OMnull_obj;
    if (!iline_group(param, "IlluminationModel", id)) return false;
    const kt::om::Params m(id);
    if (!iline_read_real(m, "Ka", p.Ka) || !iline_read_real(m, "Kd", p.Kd) ||
        !iline_read_real(m, "Ks", p.Ks) || !iline_read_real(m, "n", p.n) ||
        !iline_read_real(m, "p", p.p) || !iline_read_real(m, "Trans", p.Trans) ||
        !iline_read_real(m, "Blend", p.Blend))
        return false;
    if (!iline_group(param, "HaloModel", id)) return false;
    const kt::om::Params h(id);
    if (!iline_read_int(h, "haloWidth", p.haloWidth) ||
        !iline_read_int(h, "lineWidth", p.lineWidth) ||
        !iline_read_int(h, "doDepthMask", p.doDepthMask) ||
        !iline_read_int(h, "doAntialiasHalo", p.doAntialiasHalo) ||
        !iline_read_int(h, "doSmoothShade", p.doSmoothShade))
        return false;
    if (!iline_group(param, "AnimationEffect", id)) return false;
    const kt::om::Params a(id);
    // The && chain stops at the first failed read, so one call reports one error, not one for each
    // value after it.
    return iline_read_int(a, "animationOn", p.animationOn) &&
           iline_read_int(a, "StairDash", p.StairDash) &&
           iline_read_int(a, "StairType", p.StairType) &&
           iline_read_int(a, "effectLength", p.effectLength) &&
           iline_read_int(a, "effectSpacing", p.effectSpacing) &&
           iline_read_int(a, "TranspWidth", p.TranspWidth) &&
           iline_read_int(a, "InverseEffect", p.InverseEffect) &&
           iline_read_int(a, "effectStep", p.effectStep);
}

void iline_fill_texmap(const iline_params& p, uint8_t* texels) {
    for (int i = 0; i < p.height; ++i) {
        // Runs from -1 up to, but not including, 1: a height of 4 gives -1, -0.5, 0, 0.5. The
        // square root below therefore never sees a negative number.
        const double v = 2.0 * i / p.height - 1.0;
        const double sv = std::sqrt(1.0 - v * v);
        for (int j = 0; j < p.width; ++j) {
            const double l = 2.0 * j / p.width - 1.0;
            const double sl = std::sqrt(1.0 - l * l);
            const double diffuse = p.Kd * std::pow(sl, p.p);
            // With v and l as cosines of two angles and sv and sl as their sines, this is minus
            // the cosine of the angles' sum. A negative r gets no specular term, which also keeps
            // pow away from a negative base.
            const double r = sv * sl - v * l;
            const double specular = r >= 0 ? p.Ks * std::pow(r, p.n) : 0.0;
            // Exponents below zero give infinities where a term is 0, and a factor 0 with them
            // a non-number: each byte is clamped rather than wrapped.
            const int s8 = r >= 0 ? iline_byte(specular * 255.0) : 0;
            // Truncated, not rounded: at v = l = 0 with Ka = 0.125, Kd = 0.25, Ks = 0.5 the sum is
            // 0.875, and 223.125 becomes 223.
            const int grey = iline_byte((specular + diffuse + p.Ka) * 255.0);
            // The highlight raises alpha above the level set by Blend. It is added as an already
            // truncated byte: Blend = 0.5 and a specular term of 0.5 give 127.5 + 127 = 254.5,
            // stored as 254.
            const int alpha = iline_byte((1.0 - p.Blend) * 255.0 + s8);
            // The index is widened before multiplying, so the row offset is computed in 64 bits.
            uint8_t* t = texels + 4 * (static_cast<int64_t>(i) * p.width + j);
            t[0] = t[1] = t[2] = static_cast<uint8_t>(grey);
            t[3] = static_cast<uint8_t>(alpha);
        }
    }
}

bool iline_fill_effect(const iline_params& p, float* out) {
    const int L = p.effectLength;
    const int S = p.effectSpacing;
    const float a = static_cast<float>(p.Trans);
    const float w = static_cast<float>(p.lineWidth);
    const bool inverse = p.InverseEffect != 0;
    // Chooses what the pattern holds: values derived from lineWidth when set, values derived from
    // Trans otherwise.
    const bool width = p.TranspWidth != 0;
    float effect = 0, spacing = 0;
    bool ramp = false;
    float ramp_of = 0;
    // Dash mode uses one constant for the effect part and one for the spacing, and ignores
    // StairType. With Trans = 0.25 the pair is 0 and 0.25, or 1 and 0.75 when inverse; with
    // widths, inverse exchanges 1 and lineWidth.
    if (p.StairDash == 1) {
        if (!inverse) {
            effect = width ? 1.0f : 0.0f;
            spacing = width ? w : a;
        } else {
            effect = width ? w : 1.0f;
            spacing = width ? 1.0f : 1.0f - a;
        }
    } else if (!width) {
        spacing = inverse ? 1.0f - a : a;
        ramp = true;
        ramp_of = a;
    } else {
        spacing = inverse ? 1.0f : w;
        // A ramp of widths is made only above 1. Otherwise effect and spacing get the same value,
        // so the whole pattern is flat and StairType is not looked at.
        if (w > 1) {
            ramp = true;
            ramp_of = w;
        } else {
            effect = inverse ? 1.0f : w;
        }
    }
    if (ramp) {
        // The ramp goes first because it alone can fail; returning before the spacing is written
        // keeps out untouched.
        if (!iline_ramp(p.StairType, inverse, ramp_of, spacing, L, out)) return false;
    } else {
        for (int k = 0; k < L; ++k) out[k] = effect;
    }
    for (int k = 0; k < S; ++k) out[L + k] = spacing;
    return true;
}

void iline_fill_tangents(int nspace, int64_t nnodes, const float* coords, int64_t npolys,
                         const int64_t* conn, float* tangents) {
    for (int64_t q = 0; q < npolys; ++q) {
        const int64_t f = conn[2 * q], e = conn[2 * q + 1];
        // Skips a bad pair silently so that no index leaves the arrays; iline_calc_tangents
        // reports such pairs before it calls this.
        if (f < 0 || e < f || e >= nnodes) continue;
        for (int64_t i = f; i < e; ++i) {
            // A polyline's nodes are consecutive in coords, so node i's tangent comes from the
            // segment to node i + 1.
            const float* c0 = coords + i * nspace;
            const float* c1 = c0 + nspace;
            // Three elements bound nspace: a larger value would write past the end.
            float d[3] = {0, 0, 0};
            float len2 = 0;
            for (int k = 0; k < nspace; ++k) {
                d[k] = c1[k] - c0[k];
                len2 += d[k] * d[k];
            }
            // The zero test keeps repeated nodes from dividing by 0. A step of (3, 4) has len2 =
            // 25 and scale 0.2, giving (0.6, 0.8).
            const float scale = len2 != 0 ? std::sqrt(1.0f / len2) : 0.0f;
            for (int k = 0; k < nspace; ++k) tangents[i * nspace + k] = d[k] * scale;
        }
        // The last node takes its last segment's tangent; a polyline of one node has none.
        for (int k = 0; k < nspace; ++k)
            tangents[e * nspace + k] = e > f ? tangents[(e - 1) * nspace + k] : 0.0f;
    }
}

int iline_calc_texmap(OMobj_id obj, int, int) {
    const char* const routine = "iline_calc_texmap";
    iline_params p;
    if (!iline_texmap_params(obj, p)) return 0;
    // The product is taken in 64 bits, since two valid ints can overflow an int. Passing this test
    // also means that four bytes per texel still fit a 32-bit size.
    if (p.width <= 0 || p.height <= 0 ||
        static_cast<int64_t>(p.width) * p.height > kMaxTexels) {
        ERRerror(routine, 2, ERR_ERROR, "texture size %d x %d is out of range", p.width,
                 p.height);
        return 0;
    }
    int type = DTYPE_BYTE;
    void* raw = nullptr;
    int64_t count = 0;
    if (OMget_array_sz_v(kt::om::Params(obj).find("TexMap"), &type, &raw, &count,
                         OM_GET_ARRAY_WR) != 1 ||
        !raw) {
        ERRerror(routine, 0, ERR_ERROR, "Can't get texture map array.");
        return 0;
    }
    // Wrapped before the size check, so the early return and the normal end both leave the array
    // to the block's destructor.
    ArrBlock<uint8_t> texmap(static_cast<uint8_t*>(raw), count);
    const int64_t want = static_cast<int64_t>(p.width) * p.height * 4;
    // The fill writes exactly this many bytes with no bound of its own, so the sizes must agree:
    // 64 x 32 needs 8192.
    if (count != want) {
        ERRerror(routine, 2, ERR_ERROR, "texture not correct size %lld != %lld",
                 static_cast<long long>(count), static_cast<long long>(want));
        return 0;
    }
    iline_fill_texmap(p, texmap.get());
    return 1;
}

int iline_create_effect_data(OMobj_id obj, int, int) {
    const char* const routine = "iline_create_effect_data";
    iline_params p;
    if (!iline_get_params(obj, p)) return 0;
    // Without animation this counts as success, and effect_data is neither fetched nor changed.
    if (p.animationOn == 0) return 1;
    // Either part may be 0, but not both, since iline_pattern_index takes a remainder by the
    // pattern length. The upper limit lets the sum be held in an int below.
    if (p.effectLength < 0 || p.effectSpacing < 0 ||
        static_cast<int64_t>(p.effectLength) + p.effectSpacing == 0 ||
        static_cast<int64_t>(p.effectLength) + p.effectSpacing > std::numeric_limits<int32_t>::max()) {
        ERRerror(routine, 2, ERR_ERROR,
                 "effectLength %d and effectSpacing %d give no pattern: neither may be negative "
                 "and together they need at least one entry",
                 p.effectLength, p.effectSpacing);
        return 0;
    }
    // Checked before the array is fetched for writing. After this test iline_fill_effect cannot
    // fail, which is why its result is not looked at below.
    if (p.StairDash != 1 && (p.StairType < 0 || p.StairType > 2)) {
        ERRerror(routine, 1, ERR_ERROR, "StairType %d is not 0, 1 or 2", p.StairType);
        return 0;
    }
    int type = DTYPE_FLOAT;
    void* raw = nullptr;
    int64_t count = 0;
    if (OMget_array_sz_v(kt::om::Params(obj).find("effect_data"), &type, &raw, &count,
                         OM_GET_ARRAY_WR) != 1 ||
        !raw) {
        ERRerror(routine, 0, ERR_ERROR, "can't get effect_data array");
        return 0;
    }
    ArrBlock<float> effect(static_cast<float*>(raw), count);
    const int want = p.effectLength + p.effectSpacing;
    if (count != want) {
        // The expected size is printed first, then the one found, cut to the int range because the
        // format takes an int.
        ERRerror(routine, 2, ERR_ERROR, "effect_data array has wrong size %d != %d", want,
                 static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max())));
        return 0;
    }
    iline_fill_effect(p, effect.get());
    return 1;
}

int iline_calc_tangents(OMobj_id obj, int, int) {
    const char* const routine = "iline_calc_tangents";
    const kt::om::Params m(obj);
    const OMobj_id coords_id = m.find("coords");
    int ndim = 0;
    int64_t dims[8] = {};
    if (OMget_array_dims_n(coords_id, &ndim, dims) != 1) {
        ERRerror(routine, 0, ERR_ERROR, "can't get coords dims");
        return 0;
    }
    if (ndim != 2) {
        ERRerror(routine, 0, ERR_ERROR, "coords array is not 2 dimensional");
        return 0;
    }
    // Declared [nodes][nspace]: the dimensions come slowest first.
    const int64_t nnodes = dims[0];
    // Coordinates per node. Zero is treated as nothing to do and returns before the tangents are
    // touched.
    const int64_t nspace = dims[1];
    if (nspace == 0) return 1;
    // Gives the tangents the shape of coords, [nodes][nspace], before any values exist; the later
    // OMset_array passes only a total count. A failure further down leaves this new shape in
    // place.
    if (OMset_array_dims(m.find("tangents"), 2, dims) != 1) {
        ERRerror(routine, 0, ERR_ERROR, "can't set tangents dims");
        return 0;
    }
    const ArrBlock<const float> coords = m.get_array<float>("coords");
    if (!coords.get()) {
        ERRerror(routine, 0, ERR_ERROR, "can't get coords array");
        return 0;
    }
    const ArrBlock<const int64_t> conn = m.get_array<int64_t>("conn");
    if (!conn.get()) {
        ERRerror(routine, 0, ERR_ERROR, "can't get conn array");
        return 0;
    }
    // Must come before the fill, whose difference vector has room for three components; 4 is
    // refused just like 1.
    if (nspace != 2 && nspace != 3) {
        ERRerror(routine, 0, ERR_ERROR, "field has nspace==1 !");
        return 0;
    }
    // The shape and the values were fetched by separate calls, so the length is checked against
    // the shape before any node is read.
    if (coords.size() < nspace * nnodes) {
        ERRerror(routine, 2, ERR_ERROR, "coords hold %lld values, not %lld",
                 static_cast<long long>(coords.size()), static_cast<long long>(nspace * nnodes));
        return 0;
    }
    // Two entries per polyline; an odd entry at the end is ignored.
    const int64_t npolys = conn.size() / 2;
    // Every pair is checked before anything is allocated, so one bad pair fails the whole call and
    // no partial tangents are stored. The last node is inclusive, hence e must stay below nnodes.
    for (int64_t q = 0; q < npolys; ++q) {
        const int64_t f = conn.get()[2 * q], e = conn.get()[2 * q + 1];
        if (f < 0 || e < f || e >= nnodes) {
            ERRerror(routine, 4, ERR_ERROR, "conn pair %lld (%lld, %lld) is outside nodes 0..%lld",
                     static_cast<long long>(q), static_cast<long long>(f),
                     static_cast<long long>(e), static_cast<long long>(nnodes - 1));
            return 0;
        }
    }
    ArrBlock<float> tangents;
    if (!tangents.alloc(nspace * nnodes)) {
        ERRerror(routine, 0, ERR_ERROR, "failed to allocate memory for tangents array");
        return 0;
    }
    iline_fill_tangents(static_cast<int>(nspace), nnodes, coords.get(), npolys, conn.get(),
                        tangents.get());
    // Taken before release() gives the buffer up in the call below.
    const int64_t n = tangents.size();
    // OM_SET_ARRAY_FREE passes the released buffer to the object manager, so it must not be used
    // or freed here afterwards.
    if (OMset_array(m.find("tangents"), DTYPE_FLOAT, tangents.release(), n, OM_SET_ARRAY_FREE) !=
        1) {
        ERRerror(routine, 0, ERR_ERROR, "failed to set tangent array");
        return 0;
    }
    return 1;
}

int GDgl_iline_register_funcs() {
    // Each string is the name its function is looked up by, so renaming a function must not change
    // the string unless the users of that name change too.
    const OMnamed_func funcs[] = {
        {OMgeneric(iline_calc_texmap), "iline_calc_texmap"},
        {OMgeneric(iline_create_effect_data), "iline_create_effect_data"},
        {OMgeneric(iline_calc_tangents), "iline_calc_tangents"},
        {OMgeneric(Illuminated_Polylines_Render), "Illuminated_Polylines_Render"},
    };
    // The count follows from the table, so a new row needs no other edit here. Any result other
    // than 1 is turned into 0.
    return OMadd_named_funcs(funcs, static_cast<int>(sizeof funcs / sizeof funcs[0])) == 1 ? 1 : 0;
}
