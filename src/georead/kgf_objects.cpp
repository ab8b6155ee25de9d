// The object blocks of a KGF step: each kind's reader builds one geometry object from its words
// and adds it to the edit list, or abandons it whole after one message.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/geom/geom_edit.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"
#include "src/georead/kgf_reader.h"
#include "src/georead/kgf_source.h"

namespace {

using kgf::Source;
using Floats = std::vector<float>;

// Counts come from the file: storage grows with what is actually read, never by the count alone.
constexpr int64_t kReserveCap = 1 << 16;

// How many damaged objects of one read are told one by one; the rest are counted, and the count
// is told at the end, so that a file of thousands of bad objects does not bury the user.
constexpr int64_t kToldObjects = 10;

// Tells why an object is left out, naming the file and the line where the object begins.
void say(Source& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(Source& s, const char* format, ...) {
    // Both counters live in the Source, so the limit of ten spans everything read through it.
    // KTkgf_read_objects also uses told as the sign that some object was damaged, and reports
    // untold at its end.
    if (s.told >= kToldObjects) {
        ++s.untold;
        return;
    }
    ++s.told;
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Many of the messages end in a newline, which would split the sentence that the text is set
    // into below.
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
    ERRverror("KTread_kgf", ERR_ERROR, "\"%s\", line %lld: %s; the object is left out",
              s.file.c_str(), static_cast<long long>(s.object_line), text);
}

// One reference held until the object is added or abandoned.
class Held {
  public:
    // Takes over the reference that the GEOMcreate call returned, so any early return in a reader
    // releases the half-built object. Copies are forbidden because two holders would release the
    // same reference twice.
    explicit Held(GEOMobj* o) : o_(o) {}
    ~Held() { GEOMdestroy_obj(o_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    GEOMobj* get() const { return o_; }

  private:
    GEOMobj* o_;
};

// A complete object joins the list under its name; the list keeps its own reference.
int add(GEOMedit_list* list, const std::string& name, GEOMobj* obj) {
    // The extent is brought up to date before the object is handed over. The result is 1 in every
    // case, so that a reader can end with "return add(...)".
    GEOMupdate_extent(obj);
    GEOMedit_geometry(list, name.c_str(), obj);
    return 1;
}

// Stops at the first value that cannot be read. The values before it are already stored in v and
// used up in the source, so a caller has to give up the object and cannot try again.
bool floats(Source& s, float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!s.number(v[i])) return false;
    return true;
}

// Appends n values read from the source to out.
bool append(Source& s, Floats& out, int n) {
    // The buffer limits n to 16; the readers pass 3. Because the values go through it first, out
    // is unchanged when one of them is missing.
    float v[16];
    if (!floats(s, v, n)) return false;
    out.insert(out.end(), v, v + n);
    return true;
}

void reserve(Floats& v, int64_t items, int width) {
    // The cap applies to the items, before the width: a count of 2000000000 with width 3 reserves
    // room for 65536 * 3 = 196608 floats. Beyond that the vector grows as values really arrive.
    v.reserve(static_cast<size_t>(std::min(items, kReserveCap) * width));
}

// Reports the failure itself, so callers just return 0.
bool name_of(Source& s, std::string& name, const char* kind) {
    if (s.word(name)) return true;
    say(s, "%s: cannot read object name\n", kind);
    return false;
}

// The test is negated so that a NaN, for which both comparisons are false, is refused along with
// values outside 0 to 1.
bool color_ok(const float* c) {
    for (int i = 0; i < 3; ++i)
        if (!(c[i] >= 0.0f && c[i] <= 1.0f)) return false;
    return true;
}

// The axis of a plane number (0 x, 1 y, 2 z); false for any other number.
bool plane_axis(int plane, double n[3]) {
    if (plane < 0 || plane > 2) return false;
    n[0] = n[1] = n[2] = 0.0;
    n[plane] = 1.0;
    return true;
}

// Local x along b, local y along a, local z along the normal n (normalised here).
struct Basis {
    double b[3], a[3], n[3];
    // For points: the local offset is added to the centre. The sum is made in double and rounded
    // to float once, at the end.
    void place(const float* centre, double x, double y, double z, float* out) const {
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>(centre[i] + x * b[i] + y * a[i] + z * n[i]);
    }
    // For directions: no centre is added, and since the axes have length 1 the result keeps the
    // length of the vector passed in.
    void turn(double x, double y, double z, float* out) const {
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(x * b[i] + y * a[i] + z * n[i]);
    }
};

// out must be a different array from u and v, because its first components are written while the
// inputs are still needed.
void cross(const double u[3], const double v[3], double out[3]) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

void normalise(double v[3]) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays as it is instead of being divided by zero.
    if (len != 0.0)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

// False for a normal of zero length.
bool make_basis(const double normal[3], Basis& out) {
    // Builds two axes at right angles to the normal, such that b, a and n are right-handed: a ring
    // that runs from b towards a turns counterclockwise when seen from the tip of n. For the
    // normal (0,0,1), a becomes (0,1,0) and b becomes (1,0,0).
    for (int i = 0; i < 3; ++i) out.n[i] = normal[i];
    if (out.n[0] == 0.0 && out.n[1] == 0.0 && out.n[2] == 0.0) return false;
    normalise(out.n);
    static const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0};
    // The cross product with x shrinks to nothing as n nears the x axis. When its squared length
    // is below 0.01, which means n is within about 6 degrees of that axis, y is used instead. For
    // n = (1,0,0) this gives a = (0,0,1) and b = (0,1,0).
    cross(out.n, kX, out.a);
    if (out.a[0] * out.a[0] + out.a[1] * out.a[1] + out.a[2] * out.a[2] < 0.01)
        cross(out.n, kY, out.a);
    normalise(out.a);
    cross(out.a, out.n, out.b);
    normalise(out.b);
    return true;
}

// The angle step of a ring of d points, as the format has always computed it.
float ring_step(int d) {
    // The step is rounded to float, so d steps need not add up to exactly one full turn; rings are
    // closed by copying or by numbering, not by a last step. Callers check that d is at least 3.
    return static_cast<float>(6.283185305179586 / d);
}

// The order matters: KTkgf_read_column uses the value as the index into its table of messages, so
// a change here needs the same change there. The two dvertex kinds are recognised by that reader
// alone.
enum VertexKind { kVertex, kColor, kNormal, kNormalColor, kScalar, kDvertex, kDvertexColor };

// The two switches say which words the calling object accepts besides "vertex" and "color": only
// the mesh passes scalar as true. For a word that is refused, k is left unset and must not be
// used.
bool vertex_kind(const std::string& w, bool scalar, bool normals, VertexKind& k) {
    if (w == "vertex")
        k = kVertex;
    else if (w == "color")
        k = kColor;
    else if (normals && w == "normal")
        k = kNormal;
    else if (normals && w == "normal_and_color")
        k = kNormalColor;
    else if (scalar && w == "scalar")
        k = kScalar;
    else
        return false;
    return true;
}

// ---- sphere ----

int KTkgf_read_sphere(Source& s, GEOMedit_list* list) {
    // Expects a name, a vertex type and a count, then for each sphere its centre, its radius and,
    // for "color", three colour values.
    std::string name, type;
    if (!name_of(s, name, "sphere")) return 0;
    if (!s.word(type)) return say(s, "sphere: cannot read vertex type\n"), 0;
    int n = 0;
    if (!s.number(n)) return say(s, "sphere: cannot read number of spheres\n"), 0;
    if (n < 1) return say(s, "sphere: number of spheres is less than 1.\n"), 0;
    Held obj(GEOMcreate_obj(GEOM_SPHERE, nullptr));
    if (type == "vertex" || type == "color") {
        const bool color = type == "color";
        Floats verts, radii, colors;
        reserve(verts, n, 3);
        reserve(radii, n, 1);
        if (color) reserve(colors, n, 3);
        for (int i = 0; i < n; ++i) {
            // One sphere in file order: 0 to 2 are the centre, 3 is the radius and 4 to 6 are the
            // colour. Without colours just the first four are read.
            float v[7];
            if (!floats(s, v, color ? 7 : 4)) {
                say(s, color ? "sphere: cannot read vertex, radius or color\n"
                          : "sphere: cannot read vertex or radius\n");
                return 0;
            }
            verts.insert(verts.end(), v, v + 3);
            radii.push_back(v[3]);
            if (color) colors.insert(colors.end(), v + 4, v + 7);
        }
        // The object gets its data only after the whole list has been read, one radius and at most
        // one colour for each centre.
        GEOMadd_vertices(obj.get(), verts.data(), n, 0);
        GEOMadd_radii(obj.get(), radii.data(), n, 0);
        if (color) GEOMadd_colors_float(obj.get(), colors.data(), n, 0);
    }
    return add(list, name, obj.get());
}

// ---- disjoint polygon, disjoint line, polyline ----

// "smooth" → 0, "facet" → 1.
bool normal_mode(const std::string& w, int& mode) {
    // mode is left unchanged for any other word. The polygon and polyhedron readers pass it on to
    // GEOMgen_normals.
    if (w == "smooth")
        mode = 0;
    else if (w == "facet")
        mode = 1;
    else
        return false;
    return true;
}

// Reads polygons that each bring their own vertex count and coordinates, in contrast to the
// polyhedron, whose polygons share one list. A fault in any polygon drops the earlier ones too,
// since all of them belong to the one held object.
int KTkgf_read_disjoint_polygon(Source& s, GEOMedit_list* list) {
    const char* kind = "disjoint polygon";
    std::string name, ntype, vtype;
    int mode = 0;
    if (!name_of(s, name, kind)) return 0;
    if (!s.word(ntype)) return say(s, "disjoint polygon: cannot read normal type\n"), 0;
    if (!normal_mode(ntype, mode)) return say(s, "disjoint polygon: incorrect normal type\n"), 0;
    if (!s.word(vtype)) return say(s, "disjoint polygon: cannot read vertex type\n"), 0;
    if (vtype != "vertex" && vtype != "color")
        return say(s, "disjoint polygon: incorrect vertex type\n"), 0;
    const bool color = vtype == "color";
    int p = 0;
    if (!s.number(p)) return say(s, "disjoint polygon: cannot read number of polygons\n"), 0;
    if (p < 1) return say(s, "disjoint polygon: number of polygons is less than 1.\n"), 0;
    Held obj(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    const int32_t flags = mode == 0 ? 2 : 3;
    Floats verts, colors;
    for (int i = 0; i < p; ++i) {
        int k = 0;
        if (!s.number(k)) return say(s, "disjoint polygon: cannot read number of vertices\n"), 0;
        if (k < 1) return say(s, "disjoint polygon: number of vertices is less than 1.\n"), 0;
        // The buffers are shared by all polygons of the object: clearing drops the previous
        // polygon's values but keeps the storage.
        verts.clear();
        colors.clear();
        reserve(verts, k, 3);
        for (int j = 0; j < k; ++j) {
            if (!append(s, verts, 3) || (color && !append(s, colors, 3))) {
                say(s, color ? "disjoint polygon: cannot read vertex or color\n"
                          : "disjoint polygon: cannot read vertex\n");
                return 0;
            }
        }
        GEOMadd_disjoint_polygon(obj.get(), verts.data(), nullptr, color ? colors.data() : nullptr,
                                 k, flags, 0);
    }
    // The file holds no normals for this kind, so they are worked out once all polygons are in the
    // object.
    GEOMgen_normals(obj.get(), mode);
    return add(list, name, obj.get());
}

// Disjoint lines and polylines: n items, then one polytriangle object.
int read_lines(Source& s, GEOMedit_list* list, bool disjoint) {
    // Only the messages and the final call differ between the two kinds; the layout in the file is
    // the same.
    const char* kind = disjoint ? "disjoint line" : "polyline";
    std::string name, vtype;
    if (!name_of(s, name, kind)) return 0;
    if (!s.word(vtype)) return say(s, "%s: cannot read vertex type\n", kind), 0;
    if (vtype != "vertex" && vtype != "color") return say(s, "%s: incorrect vertex type\n", kind), 0;
    const bool color = vtype == "color";
    int n = 0;
    if (!s.number(n)) {
        say(s, disjoint ? "disjoint line: cannot read number of vertices\n"
                     : "polyline: cannot read number of vertices \n");
        return 0;
    }
    // A single point makes no line.
    if (n < 2) return say(s, "%s: number of vertices is less than 2.\n", kind), 0;
    Floats verts, colors;
    reserve(verts, n, 3);
    if (color) reserve(colors, n, 3);
    for (int i = 0; i < n; ++i) {
        // The file alternates between a vertex and its colour, while the object takes two separate
        // arrays. Reading both in one pass keeps entry i of one matched to entry i of the other.
        if (!append(s, verts, 3) || (color && !append(s, colors, 3))) {
            say(s, color ? "%s: cannot read vertex or color\n" : "%s: cannot read vertex\n", kind);
            return 0;
        }
    }
    Held obj(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    // A null pointer stands for "no colours" in both calls below.
    float* c = color ? colors.data() : nullptr;
    if (disjoint)
        GEOMadd_disjoint_line(obj.get(), verts.data(), c, n, 0);
    else
        GEOMadd_polyline(obj.get(), verts.data(), c, n, 0);
    return add(list, name, obj.get());
}

int KTkgf_read_disjoint_line(Source& s, GEOMedit_list* list) {
    return read_lines(s, list, true);
}

int KTkgf_read_polyline(Source& s, GEOMedit_list* list) {
    return read_lines(s, list, false);
}

// ---- polyhedron ----

int KTkgf_read_polyhedron(Source& s, GEOMedit_list* list) {
    // The file gives one vertex list first, then each polygon as a count followed by vertex
    // numbers that start at 1. Colours belong to the vertices, so polygons that share a vertex
    // share its colour too.
    std::string name, ntype, vtype;
    int mode = 0;
    if (!name_of(s, name, "polyhedron")) return 0;
    if (!s.word(ntype)) return say(s, "polyhedron: cannot read normal type\n"), 0;
    if (!normal_mode(ntype, mode)) return say(s, "polyhedron: incorrect normal type\n"), 0;
    if (!s.word(vtype)) return say(s, "polyhedron: cannot read vertex type\n"), 0;
    if (vtype != "vertex" && vtype != "color") return say(s, "polyhedron: incorrect vertex type\n"), 0;
    const bool color = vtype == "color";
    int n = 0;
    if (!s.number(n)) return say(s, "polyhedron: cannot read total number of vertices\n"), 0;
    if (n < 1) return say(s, "polyhedron: number of vertices is less than 1.\n"), 0;
    Floats verts, colors;
    reserve(verts, n, 3);
    if (color) reserve(colors, n, 3);
    for (int i = 0; i < n; ++i) {
        if (!append(s, verts, 3) || (color && !append(s, colors, 3))) {
            say(s, color ? "polyhedron: cannot read vertex or color\n"
                      : "polyhedron: cannot read vertex\n");
            return 0;
        }
    }
    int p = 0;
    if (!s.number(p)) return say(s, "polyhedron: cannot read number of polygons\n"), 0;
    if (p < 1) return say(s, "polyhedron: number of polygons is less than 1.\n"), 0;
    Held obj(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    GEOMadd_vertices(obj.get(), verts.data(), n, 0);
    if (color) GEOMadd_colors_float(obj.get(), colors.data(), n, 0);
    std::vector<int32_t> numbers;
    for (int i = 0; i < p; ++i) {
        int k = 0;
        if (!s.number(k)) return say(s, "polyhedron: cannot read number of vertices\n"), 0;
        if (k < 1) return say(s, "polyhedron: number of vertices is less than 1.\n"), 0;
        numbers.clear();
        // As in reserve, a polygon's count alone does not decide how much storage is taken.
        numbers.reserve(static_cast<size_t>(std::min<int64_t>(k, kReserveCap)));
        for (int j = 0; j < k; ++j) {
            int v = 0;
            if (!s.number(v)) return say(s, "polyhedron: cannot read vertices list\n"), 0;
            // A polygon over a vertex the object does not have would be drawn from memory
            // outside the vertex list.
            if (v < 1 || v > n) {
                say(s, "polyhedron %s: vertex number %d is not between 1 and %d\n", name.c_str(), v,
                    n);
                return 0;
            }
            // The numbers are handed on as they stand in the file, counted from 1; with n = 8 they
            // run from 1 to 8. Subtracting 1 here would shift every polygon by one vertex.
            numbers.push_back(v);
        }
        GEOMadd_polygon(obj.get(), k, numbers.data(), 2, 0);
    }
    GEOMgen_normals(obj.get(), mode);
    return add(list, name, obj.get());
}

// ---- mesh and polytri ----

// n items of the vertex kind: coordinates (a height only for "scalar"), then normal, then colour.
bool read_items(Source& s, const char* kind, VertexKind vk, int64_t n, int m, Floats& verts,
                Floats& normals, Floats& colors) {
    // Shared by the mesh and polytri readers. The values of each item are interleaved in the file
    // and split here into up to three arrays; an array that the kind does not use stays empty, and
    // the callers test for that. After a failure the arrays are partly filled and are to be
    // dropped.
    const bool has_normal = vk == kNormal || vk == kNormalColor;
    const bool has_color = vk == kColor || vk == kNormalColor;
    reserve(verts, n, 3);
    if (has_normal) reserve(normals, n, 3);
    if (has_color) reserve(colors, n, 3);
    for (int64_t i = 0; i < n; ++i) {
        // The file gives only a height, and x and y come from the position in the grid, with the
        // first dimension running fastest: for m = 3, item 4 lies at x = 4 % 3 = 1 and y = 4 / 3 =
        // 1. m must therefore not be 0, which the mesh reader has checked.
        if (vk == kScalar) {
            float z = 0;
            if (!s.number(z)) return say(s, "%s: cannot read vertex\n", kind), false;
            verts.push_back(static_cast<float>(i % m));
            verts.push_back(static_cast<float>(i / m));
            verts.push_back(z);
            continue;
        }
        if (!append(s, verts, 3)) return say(s, "%s: cannot read vertex\n", kind), false;
        if (has_normal && !append(s, normals, 3))
            return say(s, "%s: cannot read normal vector\n", kind), false;
        if (has_color && !append(s, colors, 3)) return say(s, "%s: cannot read color\n", kind), false;
    }
    return true;
}

// Reads a grid of m by n points, with one item per point. Normals are taken from the file when the
// vertex kind has them and are otherwise generated.
int KTkgf_read_mesh(Source& s, GEOMedit_list* list) {
    std::string name, vtype;
    if (!name_of(s, name, "mesh")) return 0;
    if (!s.word(vtype)) return say(s, "mesh: cannot read vertex type\n"), 0;
    VertexKind vk;
    if (!vertex_kind(vtype, true, true, vk)) return say(s, "mesh: incorrect vertex type\n"), 0;
    int m = 0, n = 0;
    if (!s.number(m) || !s.number(n)) return say(s, "mesh: cannot read total number of vertices\n"), 0;
    if (m < 1 || n < 1) return say(s, "mesh: number of mesh points is less than 1.\n"), 0;
    Floats verts, normals, colors;
    // The product is formed in 64 bits: a grid of 100000 by 100000 has 10000000000 points, more
    // than an int can hold.
    if (!read_items(s, "mesh", vk, int64_t(m) * n, m, verts, normals, colors)) return 0;
    Held obj(GEOMcreate_mesh(nullptr, verts.data(), m, n, 0));
    // As m and n are both at least 1, an empty array can only mean that the vertex kind has no
    // such values.
    if (!normals.empty()) GEOMadd_normals(obj.get(), normals.data(), int64_t(m) * n, 0);
    if (!colors.empty()) GEOMadd_colors_float(obj.get(), colors.data(), int64_t(m) * n, 0);
    if (normals.empty()) GEOMgen_normals(obj.get(), 0);
    return add(list, name, obj.get());
}

// Enters the same vertices twice, as a polytriangle and as a polyline through them; both carry the
// colours, but only the polytriangle is given the normals.
int KTkgf_read_polytri(Source& s, GEOMedit_list* list) {
    std::string name, vtype;
    if (!name_of(s, name, "polytri")) return 0;
    if (!s.word(vtype)) return say(s, "polytri: cannot read vertex type\n"), 0;
    VertexKind vk;
    if (!vertex_kind(vtype, false, true, vk)) return say(s, "polytri: incorrect vertex type\n"), 0;
    int n = 0;
    if (!s.number(n)) return say(s, "polytri: cannot read total number of vertices\n"), 0;
    if (n < 1) return say(s, "polytri: number of mesh points is less than 1.\n"), 0;
    Floats verts, normals, colors;
    // The width of 1 is just a filler: it matters for "scalar" alone, and vertex_kind has refused
    // that word above.
    if (!read_items(s, "polytri", vk, n, 1, verts, normals, colors)) return 0;
    Held obj(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    float* c = colors.empty() ? nullptr : colors.data();
    GEOMadd_polytriangle(obj.get(), verts.data(), normals.empty() ? nullptr : normals.data(), c, n,
                         0);
    GEOMadd_polyline(obj.get(), verts.data(), c, n, 0);
    if (normals.empty()) GEOMgen_normals(obj.get(), 0);
    return add(list, name, obj.get());
}

// ---- circle ----

int KTkgf_read_circle(Source& s, GEOMedit_list* list) {
    // One header (fill or empty, vertex type, divisions, count) holds for all circles that follow.
    // "vertex" and "color" give a plane number, centre and radius; the normal kinds give centre,
    // normal and radius; a colour comes last where there is one. A fault in any circle abandons
    // them all.
    std::string name, ctype, vtype;
    if (!name_of(s, name, "circle")) return 0;
    if (!s.word(ctype)) return say(s, "circle: cannot read circle type\n"), 0;
    if (ctype != "fill" && ctype != "empty") return say(s, "circle: incorrect circle type\n"), 0;
    const bool fill = ctype == "fill";
    if (!s.word(vtype)) return say(s, "circle: cannot read vertex type\n"), 0;
    VertexKind vk;
    if (!vertex_kind(vtype, false, true, vk)) return say(s, "circle: incorrect vertex type\n"), 0;
    int d = 0, c = 0;
    if (!s.number(d)) return say(s, "circle: cannot read number of divide\n"), 0;
    // Three points are the fewest that enclose an area, and the upper limit keeps the ring buffer
    // small.
    if (d < 3 || d > 360) return say(s, "divide num must be between 3 and 360.\n"), 0;
    if (!s.number(c)) return say(s, "circle: cannot read number of circle\n"), 0;
    if (c < 1) return say(s, "circle: number of circle is less than 1\n"), 0;
    const bool has_color = vk == kColor || vk == kNormalColor;
    const bool planar = vk == kVertex || vk == kColor;
    Held obj(GEOMcreate_obj(fill ? GEOM_POLYHEDRON : GEOM_POLYTRI, nullptr));
    const float step = ring_step(d);
    // Room for d points and a repeat of the first: 15 floats for d = 4. The ring is overwritten
    // for each circle, as its size depends on d alone.
    Floats ring(size_t(3 * (d + 1))), colors;
    for (int item = 0; item < c; ++item) {
        int plane = 0;
        float centre[3], normal[3] = {0, 0, 0}, r = 0, rgb[3] = {0, 0, 0};
        // The chain stops at the first value that fails, and the colour is not tried after that,
        // so nothing further is used up from the source.
        bool ok = planar ? s.number(plane) && floats(s, centre, 3) && s.number(r)
                         : floats(s, centre, 3) && floats(s, normal, 3) && s.number(r);
        if (ok && has_color) ok = floats(s, rgb, 3);
        if (!ok) {
            say(s, vk == kVertex  ? "circle: cannot read plane,vertex,radius\n"
                : vk == kColor ? "circle: cannot read plane,vertex,radius,color\n"
                               : "circle: cannot read vertex,normal,radius,color\n");
            return 0;
        }
        // Written as a negation so that a NaN radius is refused as well as zero and negative ones.
        if (!(r > 0)) return say(s, "radius value must be greater than 0.\n"), 0;
        // Starts as the normal from the file. For the planar kinds that is still zero, and
        // plane_axis replaces it with the unit axis of the plane number.
        double axis[3] = {normal[0], normal[1], normal[2]};
        if (planar && !plane_axis(plane, axis)) return say(s, "direction is not correct.\n"), 0;
        if (has_color && !color_ok(rgb))
            return say(s, "color value must be between 0.0 and 1.0.\n"), 0;
        Basis basis;
        if (!make_basis(axis, basis)) return say(s, "normal is too small.\n"), 0;
        // For d = 4, radius 1, plane 2 and a centre at the origin, the points are, up to rounding,
        // (1,0,0), (0,1,0), (-1,0,0) and (0,-1,0).
        for (int j = 0; j < d; ++j) {
            const float angle = static_cast<float>(j) * step;
            const float px = static_cast<float>(r * std::cos(static_cast<double>(angle)));
            const float py = static_cast<float>(r * std::sin(static_cast<double>(angle)));
            basis.place(centre, px, py, 0.0, &ring[size_t(3 * j)]);
        }
        // The closing point is a copy of the first, not one computed from the angle d * step, so
        // that rounding cannot leave a gap in the outline.
        for (int i = 0; i < 3; ++i) ring[size_t(3 * d + i)] = ring[size_t(i)];
        colors.clear();
        if (has_color)
            for (int j = 0; j <= d; ++j) colors.insert(colors.end(), rgb, rgb + 3);
        // One colour for the whole circle, repeated for each of the d + 1 points, the closing one
        // included.
        float* cp = has_color ? colors.data() : nullptr;
        if (fill)
            GEOMadd_disjoint_polygon(obj.get(), ring.data(), nullptr, cp, d + 1, 3, 0);
        else
            GEOMadd_polyline(obj.get(), ring.data(), cp, d + 1, 0);
    }
    GEOMupdate_extent(obj.get());
    if (fill) GEOMgen_normals(obj.get(), 1);
    return add(list, name, obj.get());
}

// ---- column ----

int KTkgf_read_column(Source& s, GEOMedit_list* list) {
    // Each column becomes two caps and d side faces, and all columns go into one polyhedron.
    // Direction and height come from a plane number, from a normal, or, for the dvertex kinds,
    // from a second end point; the first two also read a height.
    std::string name, vtype;
    if (!name_of(s, name, "column")) return 0;
    if (!s.word(vtype)) return say(s, "column: cannot read vertex type\n"), 0;
    VertexKind vk;
    if (vtype == "dvertex")
        vk = kDvertex;
    else if (vtype == "dvertex_and_color")
        vk = kDvertexColor;
    else if (!vertex_kind(vtype, false, true, vk))
        return say(s, "column: incorrect vertex type\n"), 0;
    int d = 0, c = 0;
    if (!s.number(d)) return say(s, "column: cannot read number of divide\n"), 0;
    if (d < 3 || d > 360) return say(s, "divide num must be between 3 and 360.\n"), 0;
    if (!s.number(c)) return say(s, "column: cannot read number of column\n"), 0;
    if (c < 1) return say(s, "column: number of column is less than 1\n"), 0;
    const bool has_color = vk == kColor || vk == kNormalColor || vk == kDvertexColor;
    const bool planar = vk == kVertex || vk == kColor;
    const bool dvertex = vk == kDvertex || vk == kDvertexColor;
    // Indexed by VertexKind. The empty entry is the place of kScalar, which vertex_kind refuses
    // here.
    static const char* const kShort[] = {"column: cannot read plane,vertex,radius,height\n",
                                         "column: cannot read plane,vertex,radius,height,color\n",
                                         "column: cannot read vertex,normal,radius,height\n",
                                         "column: cannot read vertex,normal,radius,height,color\n",
                                         "",
                                         "column: cannot read vertex1,vertex2,radius\n",
                                         "column: cannot read vertex1,vertex2,radius,color\n"};
    Held obj(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    const float step = ring_step(d);
    // Each rim point is stored twice, because it needs one normal for the cap and another for the
    // side. The vertices lie in four runs of d: bottom cap, top cap, lower side edge, upper side
    // edge. For d = 4 that makes 16 vertices per column.
    const size_t nv = size_t(4 * d);
    Floats verts(3 * nv), normals(3 * nv), colors;
    std::vector<int64_t> plist;
    for (int item = 0; item < c; ++item) {
        int plane = 0;
        // other holds the normal or the second end point, depending on the kind, and stays zero
        // for the planar kinds.
        float base[3], other[3] = {0, 0, 0}, r = 0, h = 0, rgb[3] = {0, 0, 0};
        bool ok;
        if (planar)
            ok = s.number(plane) && floats(s, base, 3) && s.number(r) && s.number(h);
        else if (dvertex)
            ok = floats(s, base, 3) && floats(s, other, 3) && s.number(r);
        else
            ok = floats(s, base, 3) && floats(s, other, 3) && s.number(r) && s.number(h);
        if (ok && has_color) ok = floats(s, rgb, 3);
        if (!ok) return say(s, "%s", kShort[vk]), 0;
        if (!(r > 0)) return say(s, "radius value must be greater than 0.\n"), 0;
        double axis[3] = {other[0], other[1], other[2]};
        if (dvertex) {
            // The axis runs from the first point to the second and its length is the height: from
            // (0,0,0) to (0,0,5) gives h = 5. Points that coincide have no direction and are
            // refused.
            for (int i = 0; i < 3; ++i) axis[i] = double(other[i]) - base[i];
            h = static_cast<float>(
                std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]));
            if (!(h > 0)) return say(s, "height value is too small.\n"), 0;
        } else {
            if (h == 0) return say(s, "height value is too small.\n"), 0;
            if (planar) {
                if (!plane_axis(plane, axis)) return say(s, "direction is not correct.\n"), 0;
            } else if (!(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] > 0)) {
                return say(s, "normal value is too small.\n"), 0;
            }
        }
        if (has_color && !color_ok(rgb))
            return say(s, "color value must be between 0.0 and 1.0.\n"), 0;
        Basis basis;
        // The result needs no check: a zero axis, the one case in which make_basis fails, has been
        // refused on each path above.
        make_basis(axis, basis);
        for (int k = 0; k < d; ++k) {
            const float angle = static_cast<float>(k) * step;
            const double cx = r * std::cos(static_cast<double>(angle));
            const double cy = r * std::sin(static_cast<double>(angle));
            float* bottom = &verts[size_t(3 * k)];
            float* top = &verts[size_t(3 * (d + k))];
            basis.place(base, cx, cy, 0.0, bottom);
            basis.place(base, cx, cy, h, top);
            // The bottom cap faces against the axis and the top cap along it. The side normals
            // point straight out from the axis, and the lower and upper point at the same angle
            // share the same one.
            basis.turn(0, 0, -1, &normals[size_t(3 * k)]);
            basis.turn(0, 0, 1, &normals[size_t(3 * (d + k))]);
            basis.turn(cx, cy, 0, &normals[size_t(3 * (2 * d + k))]);
            basis.turn(cx, cy, 0, &normals[size_t(3 * (3 * d + k))]);
        }
        // The side edges lie exactly on the cap rims, so the first 2 * d points (6 * d floats) are
        // copied to the second half. The loop above fills just that first half of the positions,
        // but all four runs of normals.
        std::copy(verts.begin(), verts.begin() + 6 * d, verts.begin() + 6 * d);
        // The number of vertices that earlier columns have put into the object. Vertex numbers
        // count from 1 over the whole object: with d = 8, the third column (item 2) has o = 64 and
        // starts at vertex 65. It is 64-bit because with d = 360 the product passes the int range
        // after about 1.5 million columns.
        const int64_t o = int64_t(4) * d * item;
        // The list holds each polygon as its vertex count followed by its vertex numbers, and a
        // single 0 ends it. The two caps come first, then the side faces.
        plist.clear();
        plist.push_back(d);
        for (int k = 1; k <= d; ++k) plist.push_back(o + k);
        plist.push_back(d);
        for (int k = 1; k <= d; ++k) plist.push_back(o + d + k);
        // Each side face joins two neighbouring points of the lower edge to the two above them.
        // For d = 4 and o = 0 the first is 9, 10, 14, 13. The loop makes d - 1 faces, because the
        // last one has to wrap round.
        for (int k = 0; k + 1 < d; ++k)
            plist.insert(plist.end(), {4, o + 2 * d + 1 + k, o + 2 * d + 2 + k, o + 3 * d + 2 + k,
                                       o + 3 * d + 1 + k});
        // The last face leads from the final point back to the first: 12, 9, 13, 16 for d = 4 and
        // o = 0. The 0 at the end closes the list; without it the list would have no end mark.
        plist.insert(plist.end(), {4, o + 3 * d, o + 2 * d + 1, o + 3 * d + 1, o + 4 * d, 0});
        GEOMadd_vertices(obj.get(), verts.data(), int64_t(nv), 0);
        GEOMadd_normals(obj.get(), normals.data(), int64_t(nv), 0);
        GEOMadd_polygons64(obj.get(), plist.data(), 3, 0);
        if (has_color) {
            colors.clear();
            // One colour per vertex, so that the colours stay in step with the 4 * d vertices
            // added for each column.
            for (size_t j = 0; j < nv; ++j) colors.insert(colors.end(), rgb, rgb + 3);
            GEOMadd_colors_float(obj.get(), colors.data(), int64_t(nv), 0);
        }
    }
    GEOMupdate_extent(obj.get());
    return add(list, name, obj.get());
}

// ---- label ----

constexpr const char* kFonts[] = {"Courier", "Helvetica", "New Century", "Times",      "Charter",
                                  "Symbol",  "Roman",     "Script",      "Mathematics"};
// Counted in characters kept, so a backslash that merely escapes a quote does not count.
constexpr int kMaxText = 300;

// A flag of 0 or 1.
int read_flag(Source& s, const char* what, int& v) {
    // what names the flag in both messages, so one function serves bold, italic and title.
    if (!s.number(v)) return say(s, "label: cannot read %s\n", what), 0;
    if (v != 0 && v != 1) return say(s, "label: %s is not correct\n", what), 0;
    return 1;
}

// The text between the next double quote and the next one without a backslash before it.
bool label_text(Source& s, std::string& text) {
    text.clear();
    int c;
    // Everything before the opening quote is skipped, whatever it is.
    while ((c = s.get()) != EOF && c != '"') {
    }
    if (c == EOF) return say(s, "label: text is not found\n"), false;
    for (;;) {
        c = s.get();
        if (c == EOF) return say(s, "label: end of text is not found\n"), false;
        if (c == '"') return true;
        // Peeking first means that a backslash is dropped only in front of a quote and is
        // otherwise kept as text: a\"b is stored as the three characters a"b, while a\b keeps its
        // backslash.
        if (c == '\\' && s.peek() == '"') c = s.get();
        // Tested before the character is added, so a text of exactly 300 characters passes and the
        // 301st is refused.
        if (static_cast<int>(text.size()) == kMaxText)
            return say(s, "label: text is too long\n"), false;
        text += static_cast<char>(c);
    }
}

// Font, height, style flags, alignment and offset are read once and hold for all labels of the
// object. After them, each label gives its point, an optional colour and a quoted text.
int KTkgf_read_label(Source& s, GEOMedit_list* list) {
    std::string name, vtype, font;
    if (!name_of(s, name, "label")) return 0;
    if (!s.word(vtype)) return say(s, "label: cannot read vertex type\n"), 0;
    if (vtype != "vertex" && vtype != "color") return say(s, "label: incorrect vertex type\n"), 0;
    const bool color = vtype == "color";
    if (!s.word(font)) return say(s, "label: cannot read font\n"), 0;
    // The one font name made of two words: it arrives in two reads and is joined again before the
    // comparison with the table.
    if (font == "New") {
        std::string second;
        if (!s.word(second)) return say(s, "label: cannot read font\n"), 0;
        if (second != "Century") return say(s, "label: font is not correct\n"), 0;
        font = "New Century";
    }
    bool known = false;
    // The name must match an entry exactly, upper and lower case included.
    for (const char* f : kFonts) known = known || font == f;
    if (!known) return say(s, "label: font is not correct\n"), 0;
    float height = 0;
    if (!s.number(height)) return say(s, "label: cannot read height\n"), 0;
    int bold = 0, italic = 0, title = 0, align = 0;
    if (!read_flag(s, "bold", bold) || !read_flag(s, "italic", italic) ||
        !read_flag(s, "title", title))
        return 0;
    if (!s.number(align)) return say(s, "label: cannot read alignment\n"), 0;
    // The value is used as an index into kAlign below, so the range has to be checked first.
    if (align < 0 || align > 2) return say(s, "label: alignment is not correct\n"), 0;
    float offset[3];
    if (!floats(s, offset, 3)) return say(s, "label: cannot read offset\n"), 0;
    int n = 0;
    if (!s.number(n)) return say(s, "label: cannot read number of labels\n"), 0;
    if (n < 1) return say(s, "label: number of labels must be greater than 0\n"), 0;
    static const int32_t kAlign[] = {GEOM_LABEL_ALIGN0, GEOM_LABEL_ALIGN1, GEOM_LABEL_ALIGN2};
    const int32_t flags = GEOMmake_label_flags(GEOMget_font_number(font.c_str(), bold, italic),
                                               title, 0, 0, kAlign[align], 0);
    Held obj(GEOMcreate_label(nullptr, flags));
    std::string text;
    for (int i = 0; i < n; ++i) {
        // rgb is filled only for "color"; otherwise it holds no values, which is why a null
        // pointer is passed in its place.
        float point[3], rgb[3];
        if (!floats(s, point, 3)) return say(s, "label: cannot read coordinate\n"), 0;
        if (color && !floats(s, rgb, 3)) return say(s, "label: cannot read color\n"), 0;
        // label_text has already told what was wrong, so no second message is given here.
        if (!label_text(s, text)) return 0;
        // -1: the label takes the object's flags (font, title, alignment) as its own.
        GEOMadd_label(obj.get(), text.c_str(), point, offset, height, color ? rgb : nullptr, -1);
    }
    add(list, name, obj.get());
    ERRprint(1, "create_label end\n");
    return 1;
}

}  // namespace

// Reads one step: each word that names an object hands the source to that object's reader, until
// the source ends or a word starting with "step" comes. The readers' results are not looked at, so
// one damaged object does not cost the others. Returns 0 only when there were unknown words, no
// object word at all and no damage told; an empty step gives 1.
int KTkgf_read_objects(kgf::Source& s, GEOMedit_list* list) {
    std::string word;
    // Words where an object's name belongs: counted, and told once with the first of them.
    int64_t unknown = 0, first_unknown_line = 0;
    std::string first_unknown;
    bool any_object = false;
    const auto unknown_word = [&](const std::string& w) {
        // Only the first such word is kept for the message. It is cut at 40 characters and
        // unprintable ones become "?", since a file that is not KGF text may hold anything.
        if (unknown++ > 0) return;
        first_unknown_line = s.line_number();
        for (char c : w.substr(0, 40))
            first_unknown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    };
    while (s.word(word)) {
        // Only the first four letters count, so "step2" ends the step too. The word has been taken
        // from the source by then.
        if (word.compare(0, 4, "step") == 0) break;
        // Set before the reader runs, because say names this line as the start of the object,
        // however far the reader has got.
        s.object_line = s.line_number();
        const bool known = word == "sphere" || word == "polyline" || word == "polyhedron" ||
                           word == "mesh" || word == "polytri" || word == "circle" ||
                           word == "column" || word == "label" || word == "disjoint";
        if (!known) {
            // A comment between objects is passed over to its line's end, untold.
            if (word[0] == '#') {
                std::string rest;
                s.line(rest);
                continue;
            }
            unknown_word(word);
            continue;
        }
        // Set by the word alone, even if the object then turns out damaged: the file does hold KGF
        // objects, and the final message must not deny it.
        any_object = true;
        if (word == "sphere")
            KTkgf_read_sphere(s, list);
        else if (word == "polyline")
            KTkgf_read_polyline(s, list);
        else if (word == "polyhedron")
            KTkgf_read_polyhedron(s, list);
        else if (word == "mesh")
            KTkgf_read_mesh(s, list);
        else if (word == "polytri")
            KTkgf_read_polytri(s, list);
        else if (word == "circle")
            KTkgf_read_circle(s, list);
        else if (word == "column")
            KTkgf_read_column(s, list);
        else if (word == "label")
            KTkgf_read_label(s, list);
        else if (word == "disjoint") {
            // "disjoint" needs a second word to name its kind. If the source ends here, so does
            // the step; any other word is counted together with "disjoint".
            if (!s.word(word)) break;
            if (word == "polygon")
                KTkgf_read_disjoint_polygon(s, list);
            else if (word == "line")
                KTkgf_read_disjoint_line(s, list);
            else
                unknown_word("disjoint " + word);
        }
    }
    // After a damaged object the rest of its values come here as words: its report says it.
    bool nothing = false;
    // told belongs to the Source, so damage reported in an earlier call with the same Source also
    // silences this message.
    if (unknown > 0 && s.told == 0) {
        nothing = !any_object;
        if (!any_object)
            ERRverror("KTread_kgf", ERR_ERROR,
                      "\"%s\", line %lld: \"%s\" begins no object; the file holds no KGF "
                      "objects",
                      s.file.c_str(), static_cast<long long>(first_unknown_line),
                      first_unknown.c_str());
        else
            ERRverror("KTread_kgf", ERR_WARNING,
                      "\"%s\", line %lld: \"%s\" begins no object; the %lld such words are "
                      "passed over",
                      s.file.c_str(), static_cast<long long>(first_unknown_line),
                      first_unknown.c_str(), static_cast<long long>(unknown));
    }
    // The sum of the reports that say held back after the first ten.
    if (s.untold > 0)
        ERRverror("KTread_kgf", ERR_ERROR, "\"%s\": %lld more damaged objects are left out",
                  s.file.c_str(), static_cast<long long>(s.untold));
    OMstatus_check(60, "", nullptr);
    return nothing ? 0 : 1;
}
