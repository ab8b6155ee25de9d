// Verification of a geometry object's counts, flags and numbers, and the switches the
// environment sets for the whole library.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "src/geom/geom_obj.h"
#include "src/geom/geom_util.h"

namespace {

// -1 unresolved, else 0 or 1.
int g_verify = -1;
int g_debug = -1;

// Tests the bit pattern: all exponent bits set and a non-zero mantissa. 0x7FC00000 is a NaN, while
// 0x7F800000 is infinity and passes. An integer test also keeps working under compiler options
// that assume NaNs do not occur and would fold away v != v.
bool is_nan(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// Formats messages and delivers them. fail returns false so that a test can report and leave in
// one return statement; note reports and lets the check go on.
class Checker {
  public:
    explicit Checker(GEOMcheck_reporter reporter) : reporter_(reporter) {}

    // The attribute counts the implicit this as argument 1, so the format is 2 and its values
    // start at 3.
    __attribute__((format(printf, 2, 3))) bool fail(const char* format, ...) {
        va_list ap;
        va_start(ap, format);
        say(format, ap);
        va_end(ap);
        return false;
    }
    __attribute__((format(printf, 2, 3))) void note(const char* format, ...) {
        va_list ap;
        va_start(ap, format);
        say(format, ap);
        va_end(ap);
    }

    // Stops at the first NaN. With a count of zero the array is not touched, so an empty list may
    // have a null pointer.
    bool nan_free(const char* name, const float* v, int64_t n) {
        for (int64_t i = 0; i < n; ++i)
            if (is_nan(v[i]))
                return fail("nan encountered in %s array entry: %lld", name, static_cast<long long>(i));
        return true;
    }
    // Values outside the range are told without failing; a NaN fails.
    bool in_range(const char* name, const float* v, int64_t n, float lo, float hi) {
        for (int64_t i = 0; i < n; ++i) {
            // The NaN test has to come first: comparisons with a NaN are false, so the range test
            // below would let it through.
            if (is_nan(v[i]))
                return fail("nan encountered in %s array entry: %lld", name, static_cast<long long>(i));
            if (v[i] < lo || v[i] > hi) {
                // The longest float printed with %f takes 47 characters (sign, 39 digits, point, 6
                // decimals), and two of them with the separator take 97, so both buffers hold any
                // value.
                char value[64], range[128];
                std::snprintf(value, sizeof value, "%f", double(v[i]));
                std::snprintf(range, sizeof range, "%f - %f", double(lo), double(hi));
                note("%s array entry: %s is out of the range: %s", name, value, range);
            }
        }
        return true;
    }

  private:
    void say(const char* format, va_list ap) {
        // Longer messages are cut to 2048 characters. The buffer lives on the stack, so a reporter
        // that wants to keep the text has to copy it.
        char text[2049];
        std::vsnprintf(text, sizeof text, format, ap);
        if (reporter_)
            reporter_(text);
        else
            ERRprint(2, "GEOMcheck_obj error: %s\n", text);
    }
    GEOMcheck_reporter reporter_;
};

// The lists one per-list test looks at; absent ones are null.
struct Lists {
    // These pointers only borrow the object's lists; nothing here frees them.
    const GEOMvert_list* verts = nullptr;
    const GEOMvert_list* normals = nullptr;
    const GEOMvert_list* colors = nullptr;
    const GEOMscalar_list* uvs = nullptr;
    const GEOMint_list* vdata = nullptr;
    const GEOMint_list* pdata = nullptr;
    const GEOMscalar_list* vtrans = nullptr;
};

// An absent list counts as empty, so a set flag with no list behind it fails the count test as
// soon as entries are expected.
template <typename L>
int64_t count_of(const L* l) {
    return l ? l->n : 0;
}
// Stricter than a count: a list with storage but no entries still holds something. Normals,
// colours and uvs are tested this way when their flag is off, while vertex and primitive data are
// judged by their count alone.
template <typename L>
bool holds(const L* l) {
    return l && (l->n > 0 || l->size > 0 || l->l);
}

// V is the expected number of vertices and P of primitives. Flags and counts are compared before
// any values are scanned, and the first failure ends the check with a single error message, though
// range notes may have gone out before it.
bool check_lists(Checker& c, uint32_t flags, int64_t V, int64_t P, const Lists& s) {
    const auto ll = [](int64_t v) { return static_cast<long long>(v); };
    if (count_of(s.verts) != V)
        return c.fail("number of vertices: %lld does not match the expected number: %lld",
                      ll(count_of(s.verts)), ll(V));
    if (flags & GEOM_NORMALS) {
        if (count_of(s.normals) != V)
            return c.fail("number of normals: %lld, does not match the number of verts: %lld",
                          ll(count_of(s.normals)), ll(V));
    } else if (holds(s.normals)) {
        return c.fail("object has normal information but flag is not set");
    }
    if (flags & GEOM_COLORS) {
        if (count_of(s.colors) != V)
            return c.fail("number of colors: %lld, does not match the number of verts: %lld",
                          ll(count_of(s.colors)), ll(V));
    } else if (holds(s.colors)) {
        return c.fail("object has color information but flag is not set");
    }
    // The two-component flag wins when both uv flags are set. The uv list counts single floats, so
    // 10 vertices need 20 entries for uvs or 30 for uvws.
    if (flags & GEOM_UVS) {
        if (count_of(s.uvs) != 2 * V)
            return c.fail("number of uvs: %lld, does not match the number of 2*verts: %lld",
                          ll(count_of(s.uvs)), ll(2 * V));
    } else if (flags & GEOM_UVWS) {
        if (count_of(s.uvs) != 3 * V)
            return c.fail("number of uvws: %lld, does not match the number of 3*verts: %lld",
                          ll(count_of(s.uvs)), ll(3 * V));
    } else if (holds(s.uvs)) {
        return c.fail("object has uv information but flag is not set");
    }
    if (flags & GEOM_VERTEX_DATA) {
        if (count_of(s.vdata) != V)
            return c.fail("number of vertex data: %lld, does not match the no. of verts: %lld",
                          ll(count_of(s.vdata)), ll(V));
    } else if (count_of(s.vdata) > 0) {
        return c.fail("object has vert data info but flag is not set");
    }
    if (flags & GEOM_PRIM_DATA) {
        if (count_of(s.pdata) != P)
            return c.fail("number of prim data: %lld, does not match the number of prims: %lld",
                          ll(count_of(s.pdata)), ll(P));
    } else if (count_of(s.pdata) > 0) {
        return c.fail("object has prim data info but flag is not set");
    }
    // Vertex, normal and colour lists count triples, so three floats per entry are scanned; the uv
    // and transparency lists count single floats.
    if (s.verts && !c.nan_free("verts", s.verts->l, 3 * s.verts->n)) return false;
    if (s.normals && !c.nan_free("normals", s.normals->l, 3 * s.normals->n)) return false;
    if (s.colors && !c.in_range("colors", s.colors->l, 3 * s.colors->n, 0, 1)) return false;
    if (s.uvs && !c.nan_free("uvs", s.uvs->l, s.uvs->n)) return false;
    if (s.vtrans && !c.in_range("vertex trans", s.vtrans->l, s.vtrans->n, 0, 1)) return false;
    return true;
}

// The per-strip arrays may be missing as a whole; a null result then stands for an absent list.
template <typename L>
const L* entry(const L* array, int64_t i) {
    return array ? &array[i] : nullptr;
}

// Checks three groups in turn: the triangle strips, the polylines, and the one list of disjoint
// lines.
bool check_polytri(Checker& c, const GEOMobj* o) {
    const GEOMpolytri& t = o->polytri;
    const uint32_t f = o->data;
    if (t.npts < 0) return c.fail("negative number of polytris: %lld", static_cast<long long>(t.npts));
    if (t.npls < 0)
        return c.fail("negative number of polylines: %lld", static_cast<long long>(t.npls));
    for (int64_t i = 0; i < t.npts; ++i) {
        Lists s;
        s.verts = &t.ptverts[i];
        const int64_t k = s.verts->n;
        // Attribute lists are looked up only when their flag is set, so leftovers without a flag
        // are not reported for this type, unlike for meshes and polyhedra.
        if (f & GEOM_NORMALS) s.normals = entry(t.ptnormals, i);
        if (f & GEOM_COLORS) s.colors = entry(t.ptcolors, i);
        if (f & (GEOM_UVS | GEOM_UVWS)) s.uvs = entry(t.ptuvs, i);
        if (f & GEOM_VERTEX_DATA) s.vdata = entry(t.ptvdata, i);
        if (f & GEOM_PRIM_DATA) s.pdata = entry(t.ptpdata, i);
        if (f & GEOM_VERTEX_TRANS) s.vtrans = entry(t.ptvtrans, i);
        // A strip of k vertices has k - 2 triangles, so 5 vertices call for 3 primitive entries.
        if (!check_lists(c, f, k, k - 2, s)) return false;
    }
    // Lines are tested under a reduced flag set; a flag masked out here demands nothing of the
    // line lists.
    const uint32_t lf = f & 0xF2;
    for (int64_t i = 0; i < t.npls; ++i) {
        Lists s;
        s.verts = &t.plverts[i];
        const int64_t k = s.verts->n;
        if (lf & GEOM_COLORS) s.colors = entry(t.plcolors, i);
        if (lf & GEOM_VERTEX_DATA) s.vdata = entry(t.plvdata, i);
        if (lf & GEOM_PRIM_DATA) s.pdata = entry(t.plpdata, i);
        // A polyline of 4 points has 3 segments, hence k - 1.
        if (!check_lists(c, lf, k, k - 1, s)) return false;
    }
    Lists s;
    s.verts = &t.dlverts;
    const int64_t k = t.dlverts.n;
    if (lf & GEOM_COLORS) s.colors = &t.dlcolors;
    if (lf & GEOM_VERTEX_DATA) s.vdata = &t.dlvdata;
    if (lf & GEOM_PRIM_DATA) s.pdata = &t.dlpdata;
    // Disjoint lines take their points in pairs, so 6 points make 3 segments.
    return check_lists(c, lf, k, k / 2, s);
}

}  // namespace

// The environment is read once and the answer kept. Only the variable's presence counts, so
// setting it to "0" or to nothing also switches verification on.
bool GEOMverify_enabled() {
    if (g_verify < 0) g_verify = std::getenv("ZIV_GEOM_VERIFY") ? 1 : 0;
    return g_verify == 1;
}

bool GEOMdebug_enabled() {
    if (g_debug < 0) g_debug = std::getenv("ZIV_GEOM_DEBUG") ? 1 : 0;
    return g_debug == 1;
}

// Makes the next query of either switch read the environment again; without it, a change made
// after the first query goes unnoticed.
void GEOMreset_env_switches() {
    g_verify = -1;
    g_debug = -1;
}

// Returns 1 when the object passes and 0 at the first failure. The second argument is ignored. The
// comma in the return statements runs fail for its message and then yields the 0.
int GEOMcheck_obj(const GEOMobj* o, int, GEOMcheck_reporter reporter) {
    Checker c(reporter);
    if (!o) return c.fail("NULL object received"), 0;
    // Relies on GEOM_MESH being the lowest and GEOM_LABEL the highest type value.
    if (o->type < GEOM_MESH || o->type > GEOM_LABEL)
        return c.fail("invalid object type %d!", o->type), 0;
    if (o->has_extent == 1) {
        if (!c.nan_free("extent", o->extent, 6)) return 0;
        // The extent holds a minimum and maximum for each axis in turn, at 0 and 1, 2 and 3, 4 and
        // 5. Equal values pass, so a flat object is accepted.
        for (int a = 0; a < 3; ++a)
            if (o->extent[2 * a] > o->extent[2 * a + 1]) {
                char lo[64], hi[64];
                std::snprintf(lo, sizeof lo, "%f", double(o->extent[2 * a]));
                std::snprintf(hi, sizeof hi, "%f", double(o->extent[2 * a + 1]));
                return c.fail("extent min: %s is greater than max: %s", lo, hi), 0;
            }
    }
    const uint32_t f = o->data;
    switch (o->type) {
        case GEOM_MESH: {
            const GEOMmesh& m = o->mesh;
            if (m.m < 0 || m.n < 0) return c.fail("mesh object has negative dims"), 0;
            // The initialisers follow the member order of Lists, so reordering that struct would
            // silently swap lists of the same type.
            Lists s{&m.verts, &m.normals, &m.colors, &m.uvs, &m.vdata, &m.pdata, &m.vtrans};
            // A 4 by 3 mesh has 12 vertices and 3 * 2 = 6 cells. Without the guard an empty 0 by 0
            // mesh would come out as (-1) * (-1) = 1 cell.
            const int64_t cells = (m.m > 0 && m.n > 0) ? (m.m - 1) * (m.n - 1) : 0;
            return check_lists(c, f, m.m * m.n, cells, s) ? 1 : 0;
        }
        case GEOM_POLYHEDRON: {
            const GEOMpolyh& p = o->polyh;
            if (p.ptlist.npolys < 0 || p.ptlist.nrefs < 0)
                return c.fail("polyhedron object has negative polys: (%lld) or verts: (%lld)",
                              static_cast<long long>(p.ptlist.npolys),
                              static_cast<long long>(p.ptlist.nrefs)),
                       0;
            Lists s{&p.verts, &p.normals, &p.colors, &p.uvs, &p.vdata, &p.pdata, &p.vtrans};
            // The expected vertex count is the list's own, so here it serves to measure the other
            // lists.
            return check_lists(c, f, p.verts.n, p.ptlist.npolys, s) ? 1 : 0;
        }
        case GEOM_POLYTRI: return check_polytri(c, o) ? 1 : 0;
        case GEOM_SPHERE: {
            const GEOMsphere& s = o->sphere;
            if (s.verts.n < 0)
                return c.fail("negative number of spheres/dots: %lld",
                              static_cast<long long>(s.verts.n)),
                       0;
            // A radius count that differs from the vertex count is only noted and does not fail
            // the object.
            if (s.radii.n > 0 && s.radii.n != s.verts.n)
                c.note("no. of radii: %lld different from no. of verts: %lld",
                       static_cast<long long>(s.radii.n), static_cast<long long>(s.verts.n));
            if (!c.in_range("radii", s.radii.l, s.radii.n, 0, 1e24f)) return 0;
            Lists l;
            l.verts = &s.verts, l.normals = &s.normals, l.colors = &s.colors;
            l.vdata = &s.vdata, l.vtrans = &s.vtrans;
            return check_lists(c, f, s.verts.n, 0, l) ? 1 : 0;
        }
        case GEOM_LABEL: {
            const GEOMlabel& l = o->label;
            if (!c.nan_free("label offset", l.offsets.l, 3 * l.offsets.n)) return 0;
            if (!c.in_range("label height", l.heights.l, l.heights.n, 0, 1e24f)) return 0;
            Lists s;
            s.verts = &l.verts, s.colors = &l.colors;
            // The label count is the yardstick: one vertex per label, and one colour per label
            // when colours are flagged.
            return check_lists(c, f, l.labels.n, 0, s) ? 1 : 0;
        }
        default: return 0;
    }
}
