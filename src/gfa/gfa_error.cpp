/*
 * Turns archive faults into messages on the program's error path, tests a whole object for
 * consistency, and reads and extends its packed value list. GFAcheck_obj builds a Checker around
 * the caller's reporter, picks the object's lists by type and hands them with the expected vertex
 * and primitive counts to Checker::lists, which compares counts before it looks at any value. The
 * verification switch is one process-wide variable, filled by the first query and cleared by the
 * reset. The value list functions share one entry layout of twelve header bytes plus a variable
 * tail, so a change to it must be made in each of them.
 */
#include "src/gfa/gfa_error.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/err.h"

extern char** environ;

int GFAerror(const char* format, ...) {
    char text[1008];
    va_list args;
    va_start(args, format);
    // The result is the length the whole message would have had, so a text of 1500 characters
    // returns 1500 although the buffer keeps 1007 of them. Line feeds removed below are still
    // counted in it.
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Misuse texts of the object library end with a line feed of their own.
    size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
    // The finished text goes through "%s" so that a percent sign inside it is not taken as a
    // format again.
    ERRverror("GFA", ERR_ERROR, "%s", text);
    return n < 0 ? 0 : n;
}

namespace {

// Three states: -1 for not asked, 0 for off, 1 for on. It is shared by all callers in the process.
int g_verify = -1;  // unknown until first asked

// Walks the environment entries, which have the form NAME=value. The value is not looked at, so
// even an empty one counts as present. Requiring '=' right after the compared characters keeps a
// name from matching a longer one: "ABC" matches "abc=1" but not "ABCD=1".
bool env_present_any_case(const char* name) {
    const size_t len = std::strlen(name);
    for (char** e = environ; e && *e; ++e)
        if (::strncasecmp(*e, name, len) == 0 && (*e)[len] == '=') return true;
    return false;
}

bool is_nan_bits(float f) {
    return std::isnan(f);
}

// Carries the reporter through the checks. Its bool methods return false to tell the caller to
// stop with a failed result; a finding that is reported without a false return does not fail the
// object.
class Checker {
  public:
    explicit Checker(GFAreporter reporter) : reporter_(reporter) {}

    // The format attribute counts the implicit this pointer as argument 1, hence 2 and 3 for the
    // format and its first value. Texts longer than the buffer are cut.
    void report(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        if (reporter_)
            reporter_(text);
        else
            ERRverror("GFAcheck_obj", ERR_WARNING, "%s", text);
    }

    // Stops at the first not-a-number, so one array gives at most one such message. A null array
    // passes. The index reported counts single floats: entry 7 of a vertex array is the y of
    // vertex 2.
    bool no_nan(const char* name, const float* v, int64_t count) {
        for (int64_t i = 0; v && i < count; ++i)
            if (is_nan_bits(v[i])) {
                report("nan encountered in %s array entry: %lld", name, static_cast<long long>(i));
                return false;
            }
        return true;
    }

    bool range(const char* name, const float* v, int64_t count, float lo, float hi) {
        // This has to come first: a not-a-number compares false against both limits and would slip
        // through the loop below.
        if (!no_nan(name, v, count)) return false;
        for (int64_t i = 0; v && i < count; ++i)
            if (v[i] > hi || v[i] < lo) {
                // An out-of-range value is reported and the loop goes on, so one array can give
                // many messages, and the result is still true. Both limits themselves are allowed.
                char value[64], limits[128];
                std::snprintf(value, sizeof(value), "%f", double(v[i]));
                std::snprintf(limits, sizeof(limits), "%f - %f", double(lo), double(hi));
                report("%s array entry: %s is out of the range: %s", name, value, limits);
            }
        return true;
    }

    // The lists of one primitive set against its flags and expected counts.
    struct Lists {
        const GFAvert_list* verts = nullptr;
        const GFAvert_list* normals = nullptr;
        const GFAvert_list* colors = nullptr;
        const GFAscalar_list* uvs = nullptr;
        const GFAval_list* vdata = nullptr;
        const GFAint_list* pdata = nullptr;
        const GFAscalar_list* vtrans = nullptr;
        const GFAvert_list* cell_normals = nullptr;
        const GFAvert_list* cell_colors = nullptr;
    };

    // V and P are the expected numbers of vertices and primitives. For a kind of list whose flag
    // is set the count must match; without the flag the list must be absent. The first
    // disagreement ends the check.
    bool lists(int32_t flags, int64_t V, int64_t P, const Lists& l) {
        auto count = [](const auto* list) -> long long { return list ? list->n : 0; };
        // Reserved room counts as presence too: a list with n of 0 but a nonzero alloc is reported
        // when its flag is missing.
        auto present = [](const auto* list) { return list && (list->n != 0 || list->alloc != 0); };
        const long long v = V, p = P;
        if (count(l.verts) != V) {
            report("number of vertices: %lld does not match the expected number: %lld", count(l.verts), v);
            return false;
        }
        if (flags & GFA_NORMALS) {
            if (count(l.normals) != V) {
                report("number of normals: %lld, does not match the number of verts: %lld", count(l.normals), v);
                return false;
            }
        } else if (present(l.normals)) {
            report("object has normal information but flag is not set");
            return false;
        }
        if (flags & GFA_COLORS) {
            if (count(l.colors) != V) {
                report("number of colors: %lld, does not match the number of verts: %lld", count(l.colors), v);
                return false;
            }
        } else if (present(l.colors)) {
            report("object has color information but flag is not set");
            return false;
        }
        // The list holds single floats, so 4 vertices need 8 values with GFA_UVS or 12 with
        // GFA_UVWS. When both flags are set, GFA_UVS decides.
        if (flags & GFA_UVS) {
            if (count(l.uvs) != 2 * V) {
                report("number of uvs: %lld, does not match the number of 2*verts: %lld", count(l.uvs), v);
                return false;
            }
        } else if (flags & GFA_UVWS) {
            if (count(l.uvs) != 3 * V) {
                report("number of uvws: %lld, does not match the number of 3*verts: %lld", count(l.uvs), v);
                return false;
            }
        } else if (present(l.uvs)) {
            report("object has uv information but flag is not set");
            return false;
        }
        if (flags & GFA_VERTEX_DATA) {
            if (count(l.vdata) != V) {
                report("number of vertex data: %lld, does not match the no. of verts: %lld", count(l.vdata), v);
                return false;
            }
        } else if (present(l.vdata)) {
            report("object has vert data info but flag is not set");
            return false;
        }
        if (flags & GFA_PRIM_DATA) {
            if (count(l.pdata) != P) {
                report("number of prim data: %lld, does not match the number of prims: %lld", count(l.pdata), p);
                return false;
            }
        } else if (present(l.pdata)) {
            report("object has prim data info but flag is not set");
            return false;
        }
        // Cell lists are measured against the primitives, not the vertices.
        if (flags & GFA_CELL_NORMALS) {
            if (count(l.cell_normals) != P) {
                report("number of cell normals: %lld, does not match the number of prims: %lld",
                       count(l.cell_normals), p);
                return false;
            }
        } else if (present(l.cell_normals)) {
            report("object has cell normal info but flag is not set");
            return false;
        }
        if (flags & GFA_CELL_COLORS) {
            if (count(l.cell_colors) != P) {
                report("number of cell color: %lld, does not match the number of prims: %lld", count(l.cell_colors), p);
                return false;
            }
        } else if (present(l.cell_colors)) {
            report("object has cell color info but flag is not set");
            return false;
        }
        // Values are read after the counts have agreed. Vertex-like lists count triples, so their
        // float arrays are 3 * n long, while scalar lists are n long.
        if (l.verts && !no_nan("verts", l.verts->verts, 3 * l.verts->n)) return false;
        if (l.normals && !no_nan("normals", l.normals->verts, 3 * l.normals->n)) return false;
        if (l.colors && !range("colors", l.colors->verts, 3 * l.colors->n, 0.0f, 1.0f)) return false;
        if (l.uvs && !no_nan("uvs", l.uvs->vals, l.uvs->n)) return false;
        // The length of this list is not compared with V; its values alone are examined.
        if (l.vtrans && !range("vertex trans", l.vtrans->vals, l.vtrans->n, 0.0f, 1.0f)) return false;
        return true;
    }

  private:
    GFAreporter reporter_;
};

template <class L>
const L* entry(const L* array, int64_t i) {
    // A missing array of lists gives null, which the checks treat as an empty list, instead of an
    // offset from a null pointer.
    return array ? array + i : nullptr;
}

}  // namespace

bool GFAverify_on(const char* variable) {
    // The first caller's name settles the answer. Later calls do not look at their argument until
    // GFAverify_reset runs.
    if (g_verify < 0) g_verify = env_present_any_case(variable) ? 1 : 0;
    return g_verify == 1;
}

void GFAverify_reset() {
    g_verify = -1;
}

int GFAcheck_obj(const GFAobj* obj, int, GFAreporter reporter) {
    Checker c(reporter);
    if (!obj) {
        c.report("NULL object received");
        return 0;
    }
    // Types 1 to 5 have a branch below. Others are reported as invalid here, before the union-like
    // per-type parts are touched.
    if (obj->type < 1 || obj->type > 5) {
        c.report("invalid object type %d!", obj->type);
        return 0;
    }
    // The extent is stored as min, max pairs per axis: entries 0 and 1 are x, 2 and 3 are y, 4 and
    // 5 are z. Equal values pass, so a flat object is accepted.
    if (obj->has_extent) {
        if (!c.no_nan("extent", obj->extent, 6)) return 0;
        for (int a = 0; a < 3; ++a)
            if (obj->extent[2 * a + 1] < obj->extent[2 * a]) {
                char lo[64], hi[64];
                std::snprintf(lo, sizeof(lo), "%f", double(obj->extent[2 * a]));
                std::snprintf(hi, sizeof(hi), "%f", double(obj->extent[2 * a + 1]));
                c.report("extent min: %s is greater than max: %s", lo, hi);
                return 0;
            }
    }
    const int32_t d = obj->data;
    switch (obj->type) {
    case GFA_MESH: {
        const GFAmesh& m = obj->mesh;
        if (m.n < 0 || m.m < 0) {
            c.report("mesh object has negative dims");
            return 0;
        }
        Checker::Lists l{&m.verts, &m.normals, &m.colors, &m.uvs, &m.vdata, &m.pdata, &m.vtrans};
        // A grid of n by m vertices has (n - 1) * (m - 1) cells: 4 by 3 gives 12 vertices and 6
        // primitives.
        return c.lists(d, m.n * m.m, (m.n - 1) * (m.m - 1), l) ? 1 : 0;
    }
    case GFA_POLYH: {
        const GFApolyh& p = obj->polyh;
        if (p.polys.npolys < 0 || p.polys.nindices < 0) {
            c.report("polyhedron object has negative polys: (%lld) or verts: (%lld)",
                     static_cast<long long>(p.polys.npolys), static_cast<long long>(p.polys.nindices));
            return 0;
        }
        Checker::Lists l{&p.verts, &p.normals, &p.colors, &p.uvs, &p.vdata, &p.pdata, &p.vtrans};
        // The vertex count is taken from the list itself, so here it serves as the measure for the
        // other per-vertex lists.
        return c.lists(d, p.verts.n, p.polys.npolys, l) ? 1 : 0;
    }
    case GFA_POLYTRI: {
        const GFApolytri& t = obj->polytri;
        if (t.npolytris < 0) {
            c.report("negative number of polytris: %lld", static_cast<long long>(t.npolytris));
            return 0;
        }
        if (t.npolylines < 0) {
            c.report("negative number of polylines: %lld", static_cast<long long>(t.npolylines));
            return 0;
        }
        // Each strip is checked on its own and the first bad one ends the whole check. Optional
        // lists are fetched under their flag, so an unflagged array of strip lists is not looked
        // at.
        for (int64_t i = 0; i < t.npolytris; ++i) {
            Checker::Lists l;
            l.verts = entry(t.ptverts, i);
            if (d & GFA_NORMALS) l.normals = entry(t.ptnormals, i);
            if (d & GFA_COLORS) l.colors = entry(t.ptcolors, i);
            if (d & (GFA_UVS | GFA_UVWS)) l.uvs = entry(t.ptuvs, i);
            if (d & GFA_VERTEX_DATA) l.vdata = entry(t.ptvdata, i);
            if (d & GFA_PRIM_DATA) l.pdata = entry(t.ptpdata, i);
            if (d & GFA_VERTEX_TRANS) l.vtrans = entry(t.ptvtrans, i);
            if (d & GFA_CELL_NORMALS) l.cell_normals = entry(t.ptcell_normals, i);
            if (d & GFA_CELL_COLORS) l.cell_colors = entry(t.ptcell_colors, i);
            const int64_t V = l.verts ? l.verts->n : 0;
            // A strip of V vertices forms V - 2 triangles, for example 5 vertices and 3 triangles.
            if (!c.lists(d, V, V - 2, l)) return 0;
        }
        // Lines carry none of these lists. With the bits left in, lists() would expect a count for
        // lists that are null here and fail valid lines drawn beside flagged strips.
        const int32_t line_flags = d & ~(GFA_NORMALS | GFA_UVS | GFA_UVWS | GFA_VERTEX_TRANS | GFA_CELL_NORMALS);
        for (int64_t i = 0; i < t.npolylines; ++i) {
            Checker::Lists l;
            l.verts = entry(t.plverts, i);
            if (d & GFA_COLORS) l.colors = entry(t.plcolors, i);
            if (d & GFA_VERTEX_DATA) l.vdata = entry(t.plvdata, i);
            if (d & GFA_PRIM_DATA) l.pdata = entry(t.plpdata, i);
            const int64_t V = l.verts ? l.verts->n : 0;
            // A connected line of V vertices has V - 1 segments.
            if (!c.lists(line_flags, V, V - 1, l)) return 0;
        }
        if (t.dlverts.n > 0 || t.dlverts.alloc > 0) {
            Checker::Lists l{&t.dlverts, nullptr, &t.dlcolors, nullptr, &t.dlvdata, &t.dlpdata,
                             nullptr, nullptr, &t.dlcell_colors};
            // Separate segments take two vertices each, so 6 vertices make 3 primitives.
            if (!c.lists(line_flags, t.dlverts.n, t.dlverts.n / 2, l)) return 0;
        }
        return 1;
    }
    case GFA_SPHERE: {
        const GFAsphere& s = obj->sphere;
        if (s.verts.n < 0) {
            c.report("negative number of spheres/dots: %lld", static_cast<long long>(s.verts.n));
            return 0;
        }
        // A differing number of radii is reported but does not fail the object; no radii at all is
        // accepted silently.
        if (s.radii.n != 0 && s.radii.n != s.verts.n)
            c.report("no. of radii: %lld different from no. of verts: %lld",
                     static_cast<long long>(s.radii.n), static_cast<long long>(s.verts.n));
        if (!c.range("radii", s.radii.vals, s.radii.n, 0.0f, 1e24f)) return 0;
        Checker::Lists l{&s.verts, &s.normals, &s.colors, nullptr, &s.vdata, nullptr, &s.vtrans};
        return c.lists(d, s.verts.n, 0, l) ? 1 : 0;
    }
    case GFA_LABEL: {
        const GFAlabel& lab = obj->label;
        if (!c.no_nan("label offset", lab.offsets.verts, 3 * lab.offsets.n)) return 0;
        Checker::Lists l;
        l.verts = &lab.verts;
        l.colors = &lab.colors;
        // The number of labels is the expected vertex count, so each label needs its own vertex,
        // and its own color when GFA_COLORS is set.
        return c.lists(d, lab.labels.n, 0, l) ? 1 : 0;
    }
    default: return 0;
    }
}

// Adds up 12 + size per entry: sizes 0 and 8 give 12 + 20 = 32. A count of zero or less gives 0.
int64_t GFAval_bytes(const unsigned char* vals, int64_t bytes, int32_t count) {
    int64_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (bytes - at < 12) return -1;
        int32_t size;
        std::memcpy(&size, vals + at + 4, 4);
        // Comparing size with what remains, rather than adding it to the position first, keeps the
        // test free of overflow. The line above guarantees the remainder is not negative.
        if (size < 0 || size > bytes - at - 12) return -1;
        at += 12 + size;
    }
    return at;
}

// Returns 1 with the value of the first entry that has the key; otherwise 0, and *value stays
// untouched. The walk has no byte limit of its own and relies on nvals matching well-formed
// entries.
int GFAget_val(const GFAobj* obj, int32_t key, int32_t* value) {
    int64_t at = 0;
    for (int32_t i = 0; obj->vals && i < obj->nvals; ++i) {
        int32_t k, size, v;
        // The fields are copied out with memcpy because an entry with a size such as 5 leaves the
        // next one at an unaligned address.
        std::memcpy(&k, obj->vals + at, 4);
        std::memcpy(&size, obj->vals + at + 4, 4);
        std::memcpy(&v, obj->vals + at + 8, 4);
        if (k == key) {
            *value = v;
            return 1;
        }
        at += 12 + size;
    }
    return 0;
}

// Appends without looking for the key, so after a second add of the same key GFAget_val still
// finds the earlier entry. The list may move, which makes pointers kept from before the call
// stale.
unsigned char* GFAadd_val(GFAobj* obj, int32_t key, int32_t value) {
    // The object stores the number of entries but no byte length, so the end is found by walking
    // them with an unlimited area.
    const int64_t used = obj->vals ? GFAval_bytes(obj->vals, INT64_MAX, obj->nvals) : 0;
    void* p = obj->vals ? kt::realloc_bytes(obj->vals, size_t(used + 12), "reallocating a value list fails")
                        : kt::alloc_bytes(12, "malloc fails allocating a geom val");
    // Without memory the list pointer and nvals stay as they were; nvals shows whether an entry
    // was added.
    if (!p) return obj->vals;
    obj->vals = static_cast<unsigned char*>(p);
    // A size of 0 means no further bytes follow the value, so the entry takes exactly 12 bytes.
    const int32_t entry[3] = {key, 0, value};
    std::memcpy(obj->vals + used, entry, 12);
    obj->nvals += 1;
    return obj->vals;
}

unsigned char* GFAset_polygon_flags(GFAobj* obj, int32_t flags) {
    // Kept as an ordinary entry under key 6, readable through GFAget_val with that key.
    return GFAadd_val(obj, 6, flags);
}
