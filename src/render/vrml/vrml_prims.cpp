// The VRML renderer's primitives: each set of geometry records becomes one transform node of the
// open world, named after its object, holding a shape per record. Which arrays a surface is
// drawn from (colours, normals, texture coordinates, lit or not) and the colour of lines and
// points are the scene core's bindings.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/vrml/vrml_backend.h"
#include "src/render/vrml/vrml_internal.h"

namespace {

// Counted with the suffix, so a suffixed name keeps fewer of its own characters.
constexpr size_t kNameMax = 128;

// The world shows cell normals and cell colours as they are, one per face.
constexpr GDbinding_rules kVrmlBindingRules{true, true};

// Views a record's untyped array as elements of T. An array without data gives null, which is why
// callers test the result before they read from it or pass it on as "none".
template <typename T>
const T* array(const GDgeom_array& a) {
    return static_cast<const T*>(a.data);
}

// A set whose count is zero or less is still one record: the geometry passed in itself.
int64_t records_of(const GDgeom* g) {
    return g->ngeoms > 1 ? g->ngeoms : 1;
}

// The distance a primitive is shifted along its normals, in steps of the state's jitter scale: 2
// steps at a scale of 0.01 give 0.02. A step count may be negative and then shifts the other way.
float offset_of(const GDstate* s, int steps) {
    return steps == 0 ? 0.0f : static_cast<float>(steps) * s->jitter_scale;
}

VrmlTransform object_transform(const GDstate* s) {
    return GDvrml_decompose_matrix(&s->obj_matrix[0][0]);
}

// One colour per face, the mean of its corners' colours (a strip's faces are its runs of
// three vertices).
std::vector<float> face_means(const float* v, int64_t nfaces, const int64_t* conn, int per) {
    // Sums are kept per component, and the means of normals are not brought back to unit length.
    // The indices in conn are used unchecked, so faces_valid must have accepted them first.
    std::vector<float> out(static_cast<size_t>(3 * nfaces));
    for (int64_t f = 0; f < nfaces; ++f)
        for (int c = 0; c < 3; ++c) {
            float sum = 0;
            for (int k = 0; k < per; ++k) {
                // Without connectivity the faces overlap as in a strip: face 2 averages vertices
                // 2, 3 and 4.
                const int64_t i = conn ? conn[f * per + k] : f + k;
                sum += v[3 * i + c];
            }
            out[static_cast<size_t>(3 * f + c)] = sum / static_cast<float>(per);
        }
    return out;
}

// The arrays of one surface record as the binding names them, with the codes of the writer.
struct SurfaceArrays {
    // The three pointers refer either to the record's own arrays or to the mean vectors below.
    // Moving the struct keeps them good, since a moved vector keeps its storage; a copy would
    // still point into the vectors it was copied from.
    const float* normals = nullptr;
    const float* colours = nullptr;
    const float* uvs = nullptr;
    // Each code says how its array is indexed, per vertex or per face, and stays at none while the
    // pointer is null.
    int normal_code = VRML_BIND_NONE;
    int colour_code = VRML_BIND_NONE;
    VrmlMaterial material{};
    // Storage for the per-face means, so the struct has to outlive the writer call that reads
    // them.
    std::vector<float> mean_normals;
    std::vector<float> mean_colours;
};

// A face list is accepted whole or not at all: one index below 0 or at nverts and beyond rejects
// the record, because face_means and the index writers use the indices as they are.
bool faces_valid(const GDgeom& r, int per) {
    if (!r.conn || r.ncells <= 0) return false;
    for (int64_t i = 0; i < r.ncells * per; ++i)
        if (r.conn[i] < 0 || r.conn[i] >= r.nverts) return false;
    return true;
}

// Turns the core's binding into what the writer takes: the array pointers, their codes and a
// material adjusted from the base. For strips conn is null and nfaces is the number of runs of
// three vertices.
SurfaceArrays surface_arrays(const GDgeom& r, const GDstate* s, const VrmlMaterial& base,
                             int64_t nfaces, const int64_t* conn, int per) {
    SurfaceArrays a;
    const GDsurf_binding b = GDbind_surface(&r, s, kVrmlBindingRules);
    a.material = base;
    // A surface in the background colour is opaque, has no light terms and leaves here without any
    // arrays, so that nothing of its own colouring shows.
    const bool background = b.colour == GDcolour_from::background;
    if (background) {
        std::memcpy(a.material.color, s->view->back_col, sizeof a.material.color);
        a.material.opacity = 1;
    } else {
        // This replaces the base material's opacity: the binding decides whether the object's
        // alpha counts, and without it the surface is opaque.
        a.material.opacity = b.object_alpha ? b.alpha : 1.0f;
    }
    // With the light terms at zero the colour is left to stand by itself; the shininess and
    // specular colour stay as they were in the base.
    if (!b.lit || background) a.material.ambient = a.material.diffuse = a.material.specular = 0;
    if (background) return a;
    switch (b.colour) {
        case GDcolour_from::vertices:
            a.colours = array<float>(r.colors);
            a.colour_code = VRML_BIND_VERTEX;
            break;
        case GDcolour_from::cells:
            a.colours = array<float>(r.cell_colors);
            a.colour_code = VRML_BIND_FACE;
            break;
        // Vertex colours are averaged to one per face here, so the code handed on is the per-face
        // one although the source array is per vertex.
        case GDcolour_from::vertex_means:
            if (const float* vc = array<float>(r.colors)) {
                a.mean_colours = face_means(vc, nfaces, conn, per);
                a.colours = a.mean_colours.data();
                a.colour_code = VRML_BIND_FACE;
            }
            break;
        default: break;
    }
    // A binding can name an array the record does not hold. The code then goes back to none, so
    // that the writer is not told to index a null array; the normals get the same treatment below.
    if (!a.colours) a.colour_code = VRML_BIND_NONE;
    switch (b.normals) {
        case GDnormals_from::vertices:
            a.normals = array<float>(r.normals);
            a.normal_code = VRML_BIND_VERTEX;
            break;
        case GDnormals_from::cells:
            a.normals = array<float>(r.cell_normals);
            a.normal_code = VRML_BIND_FACE;
            break;
        case GDnormals_from::vertex_means:
            if (const float* vn = array<float>(r.normals)) {
                a.mean_normals = face_means(vn, nfaces, conn, per);
                a.normals = a.mean_normals.data();
                a.normal_code = VRML_BIND_FACE;
            }
            break;
        default: break;  // facets: the reader makes them from the faces
    }
    if (!a.normals) a.normal_code = VRML_BIND_NONE;
    // For other values of the binding's texture field the coordinates stay null and the writer
    // gets none.
    if (b.texture == 2) a.uvs = array<float>(r.uvs);
    return a;
}

enum class Surface { strips, tris, quads };

// Shared by strips, triangles and quads. It returns 1 on every path, also when no world is open
// for objects or the surface is switched off, so skipping is not reported as a failure.
int surfaces(GDgeom* g, GDstate* s, Surface kind) {
    if (!g || !vrml_writing(s)) return 1;
    const GDsurf_mode mode = GDsurf_mode_of(s);
    if (mode == GD_SURF_OFF) return 1;
    VrmlProto& w = *GDvrml_writer();
    const bool background = mode == GD_SURF_BACKGROUND;
    const VrmlMaterial base = GDvrml_material(s);
    // Values outside 1 to 3 are passed on as 0.
    const int cull = s->backface_cull >= 1 && s->backface_cull <= 3 ? s->backface_cull : 0;
    const float offset = offset_of(s, s->jitter);
    const int per = kind == Surface::quads ? 4 : 3;
    // The fewest vertices that make one face of the kind; a shorter record is skipped.
    const int64_t need = kind == Surface::quads ? 4 : 3;
    const std::string name = GDvrml_node_name(g->name, background ? "_background" : "");
    // The node is begun before the records are looked at, so it is written even if each of them is
    // skipped, and the transformEnd after the loop must be reached to close it.
    w.transformBegin(name.c_str(), object_transform(s));
    for (int64_t i = 0; i < records_of(g); ++i) {
        const GDgeom& r = g[i];
        const float* v = array<float>(r.verts);
        if (!v || r.nverts < need || r.nspace != 3) continue;
        if (kind != Surface::strips && !faces_valid(r, per)) continue;
        // A strip of 5 vertices has 3 faces, one starting at each vertex but the last two. The
        // check against need above keeps this count at 1 or more.
        const int64_t nfaces = kind == Surface::strips ? r.nverts - 2 : r.ncells;
        const int64_t* conn = kind == Surface::strips ? nullptr : r.conn;
        const SurfaceArrays a = surface_arrays(r, s, base, nfaces, conn, per);
        // The codes differ from record to record, so they are set again before each draw call,
        // which receives the arrays but not how they are bound.
        w.setBindings(a.colour_code, a.normal_code);
        if (kind == Surface::strips)
            w.drawPolytri3d(name.c_str(), r.nverts, v, a.normals, a.colours, a.uvs, a.material,
                            cull, offset);
        else
            w.drawTrisAndQuads3d(name.c_str(), r.nverts, r.ncells, v, r.conn, a.normals,
                                 a.colours, a.uvs, a.material, cull, offset, per);
    }
    w.transformEnd();
    return 1;
}

// Shared by polylines (kind 0) and separate lines (kind 1); the kind goes on to the writer
// unchanged.
int lines(GDgeom* g, GDstate* s, int kind) {
    if (!g || !vrml_writing(s)) return 1;
    const bool surface = g->has_surface != 0;
    // Zero means no highlight; otherwise it is a number counted from 1 into the highlight colours,
    // three floats each, so number 2 starts at float 3.
    const int edge = GDbind_edges(g, s, GDedge_part::lines);
    const bool outline = edge != 0;
    const float* colour = outline ? s->highlight_colors + 3 * (edge - 1) : s->color;
    // Outline and bounds lines take a suffix so that their node names differ from that of the
    // object's own shape.
    const char* suffix =
        outline ? "_outline" : GDbounds_mode_of(s) != GD_BOUNDS_OFF ? "_bounds" : "";
    GDline_mode l = GDline_mode_of(s);
    // Geometry without a surface has its lines drawn plain even when lines are off, as they may be
    // all there is of it to see. With a surface, off means off.
    if (l == GD_LINE_OFF && !surface) l = GD_LINE_PLAIN;
    if (l == GD_LINE_OFF) return 1;
    int steps = s->jitter;
    // Plain lines lying on a drawn surface go one step further out than the surface, which uses
    // the jitter unchanged: with a jitter of 1 the surface is at step 1 and its lines at step 2.
    // Otherwise the two would coincide and compete for the same depth.
    if (surface && GDsurf_mode_of(s) != GD_SURF_OFF && !s->outline_mode && l == GD_LINE_PLAIN)
        ++steps;
    const float offset = offset_of(s, steps);
    VrmlProto& w = *GDvrml_writer();
    const std::string name = GDvrml_node_name(g->name, suffix);
    w.transformBegin(name.c_str(), object_transform(s));
    for (int64_t i = 0; i < records_of(g); ++i) {
        const GDgeom& r = g[i];
        const float* v = array<float>(r.verts);
        // Shapes are written in the plain mode; in another mode the transform node stays without
        // any.
        if (!v || r.nverts < 2 || r.nspace != 3 || l != GD_LINE_PLAIN) continue;
        // An outline drops the vertex colours, so the whole set shows in the highlight colour.
        w.drawLines3d(name.c_str(), kind, r.nverts, v, outline ? nullptr : array<float>(r.colors),
                      colour, offset, array<float>(r.normals));
    }
    w.transformEnd();
    return 1;
}

}  // namespace

// ---- names, materials, transforms, fonts ----

std::string GDvrml_node_name(const char* name, const char* suffix) {
    std::string out;
    // An unnamed object gives an empty name, without the suffix, so that the suffix alone does not
    // become a name shared by unrelated objects.
    if (!name || !*name) return out;
    // The suffix is reserved first and the name is cut to fit: "_background" takes 11 characters
    // and leaves 117.
    const size_t room = kNameMax - std::min(kNameMax, std::strlen(suffix ? suffix : ""));
    // "3dview" becomes "_3dview", since a VRML name may not start with a digit.
    if (std::isdigit(static_cast<unsigned char>(name[0]))) out += '_';
    for (const char* p = name; *p && out.size() < room; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The limit of 128 keeps out letters that the locale would accept beyond ASCII.
        // Replacement goes byte by byte, so a two-byte UTF-8 letter becomes two underscores.
        out += c < 128 && (std::isalnum(c) || c == '_') ? static_cast<char>(c) : '_';
    }
    // Needed when the suffix leaves no room at all and the underscore before a digit has already
    // gone in.
    if (out.size() > room) out.resize(room);
    if (suffix) out += suffix;
    return out;
}

// The fields start at zero and are filled as far as the mode needs: background takes the view's
// colour and full opacity, unlit adds the object's colour and transparency, and lit adds the light
// terms.
VrmlMaterial GDvrml_material(const GDstate* s) {
    VrmlMaterial m{};
    const GDsurf_mode mode = GDsurf_mode_of(s);
    // Transparency counts when the state's switch is on: 0.25 gives an opacity of 0.75.
    const float opacity = s->transparent ? 1 - s->transparency : 1.0f;
    if (mode == GD_SURF_BACKGROUND) {
        std::memcpy(m.color, s->view->back_col, sizeof m.color);
        m.opacity = 1;
        return m;
    }
    std::memcpy(m.color, s->color, sizeof m.color);
    m.opacity = opacity;
    if (mode == GD_SURF_UNLIT) return m;
    m.ambient = s->material[0];
    m.diffuse = s->material[1];
    m.specular = s->material[2];
    // The factor is 1/128, so an exponent of 64 becomes 0.5, on the 0 to 1 scale that VRML uses
    // for shininess.
    m.shininess = s->material[3] * 0.0078125f;
    std::memcpy(m.specularColor, s->specular_color, sizeof m.specularColor);
    return m;
}

VrmlTransform GDvrml_decompose_matrix(const float m[16]) {
    VrmlTransform t{};
    // The matrix is kept beside its parts, so a writer can use either form.
    std::memcpy(t.matrix, m, sizeof t.matrix);
    t.translation[0] = m[12];
    t.translation[1] = m[13];
    t.translation[2] = m[14];
    float r[16];
    std::memcpy(r, m, sizeof r);
    for (int row = 0; row < 3; ++row) {
        const float* p = m + 4 * row;
        // With row vectors the length of each of the first three rows is the scale of that axis:
        // the row (0, 2, 0) gives a scale of 2 and leaves (0, 1, 0) for the rotation.
        float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // A collapsed axis is given scale 1, which avoids dividing by zero.
        if (std::fabs(len) < kVrmlTiny) len = 1;
        t.scale[row] = len;
        for (int c = 0; c < 3; ++c) r[4 * row + c] = p[c] / len;
    }
    auto at = [&](int row, int col) { return r[4 * row + col]; };
    float q[4] = {0, 0, 0, 1};  // x, y, z, w
    const float trace = r[0] + r[5] + r[10];
    // A quarter turn about z has the rows (0,1,0), (-1,0,0), (0,0,1): the trace is 1, w is 0.707
    // and z is (1+1) * 0.5/1.414 = 0.707, which ends as axis (0,0,1) and angle pi/2.
    if (trace > 0) {
        const float s = std::sqrt(trace + 1);
        q[3] = s / 2;
        const float k = 0.5f / s;
        q[0] = (r[6] - r[9]) * k;
        q[1] = (r[8] - r[2]) * k;
        q[2] = (r[1] - r[4]) * k;
    } else {
        // With a trace of zero or less w may be near zero and no good divisor, so the component of
        // the largest diagonal element is found first and the others are divided by it. A half
        // turn about x, diagonal (1,-1,-1), gives s = 2, x = 1 and w = 0.
        int i = 0;
        if (r[5] > r[0]) i = 1;
        if (r[10] > at(i, i)) i = 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // Rows that are not quite perpendicular can push the sum below zero; the clamp keeps the
        // square root defined, and f then avoids the division by zero.
        const float s = std::sqrt(std::max(0.0f, at(i, i) - at(j, j) - at(k, k) + 1));
        q[i] = s / 2;
        const float f = s > 0 ? 0.5f / s : 0;
        q[3] = (at(j, k) - at(k, j)) * f;
        q[j] = (at(i, j) + at(j, i)) * f;
        q[k] = (at(i, k) + at(k, i)) * f;
    }
    const float v = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // Written as a negated comparison so that a NaN also ends here. No rotation still needs a
    // valid axis, so z is given with angle 0.
    if (!(v >= kVrmlTiny)) {
        t.axis[2] = 1;
        t.angle = 0;
    } else {
        t.axis[0] = q[0] / v;
        t.axis[1] = q[1] / v;
        t.axis[2] = q[2] / v;
        t.angle = 2 * std::atan2(v, q[3]);
    }
    return t;
}

// The defaults are set first, so each output holds a usable value on every return. For example
// "-misc-fixed-bold-o-normal-sans-14-140" gives TYPEWRITER, BOLDITALIC and 14.
int GDvrml_map_font(const char* font, UtString* family, UtString* style, int* size) {
    *family = "SERIF";
    *style = "PLAIN";
    *size = 12;
    std::vector<std::string> fields;
    std::string cur;
    for (const char* p = font ? font : ""; ; ++p) {
        if (*p == '-' || *p == '\0') {
            // Seven fields reach as far as the size; what follows is read past.
            if (!cur.empty() && fields.size() < 7) fields.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    if (fields.size() < 7) return 1;
    const std::string& fam = fields[1];
    if (fam == "helvetica" || fam == "lucida")
        *family = "SANS";
    else if (fam == "courier" || fam == "fixed")
        *family = "TYPEWRITER";
    int n = 0;
    // The limit stops the number at six digits, far below the range of an int.
    for (const char* p = fields[6].c_str(); std::isdigit(static_cast<unsigned char>(*p)) && n < 100000; ++p)
        n = n * 10 + (*p - '0');
    // A size that is zero or does not start with a digit leaves the 12 set above.
    if (n > 0) *size = n;
    const bool bold = fields[2] == "bold";
    const bool slanted = fields[3] == "o" || fields[3] == "i";
    *style = bold ? (slanted ? "BOLDITALIC" : "BOLD") : (slanted ? "ITALIC" : "PLAIN");
    return 0;
}

// ---- primitives ----

int GDvrml_points3d(GDgeom* g, GDstate* s) {
    if (!g || !vrml_writing(s)) return 1;
    const bool surface = g->has_surface != 0;
    const int h = GDbind_edges(g, s, GDedge_part::points);
    // The highlight number counts from 1, as for lines.
    const float* colour = h == 0 ? s->color : s->highlight_colors + 3 * (h - 1);
    int p = GDpoint_mode_of(s);
    // With neither a surface nor lines to show the geometry, points are drawn even if they are
    // off.
    if (p == GD_POINT_OFF && !surface && !g->has_lines) p = GD_POINT_PLAIN;
    // The modes beyond plain need normals; without them in the first record the points fall back
    // to plain ones.
    if (p > GD_POINT_PLAIN && !g->normals.data) p = GD_POINT_PLAIN;
    if (p == GD_POINT_OFF) return 1;
    int steps = s->jitter;
    if (!s->outline_mode && surface && GDsurf_mode_of(s) != GD_SURF_OFF) {
        // Points go above the lines as well as the surface: at a jitter of 0 the surface is at
        // step 0, plain lines at 1 and points at 2, or at 1 when lines are off.
        if (p == GD_POINT_PLAIN) steps += GDline_mode_of(s) != GD_LINE_OFF ? 2 : 1;
        if (p == GD_POINT_NEEDLE) steps -= 1;
    }
    const float offset = offset_of(s, steps);
    VrmlProto& w = *GDvrml_writer();
    const std::string name = GDvrml_node_name(g->name, h > 0 ? "_points" : "");
    w.transformBegin(name.c_str(), object_transform(s));
    for (int64_t i = 0; i < records_of(g); ++i) {
        const GDgeom& r = g[i];
        const float* v = array<float>(r.verts);
        if (!v || r.nverts < 1 || r.nspace != 3) continue;
        const float* colours = h > 0 ? nullptr : array<float>(r.colors);
        // Plain points take the offset along their normals; needles take the normals themselves
        // and a length instead. The record's own normals are tested again, since the check above
        // saw those of the first record.
        if (p == GD_POINT_PLAIN)
            w.drawPoints3d(name.c_str(), r.nverts, v, colours, colour, offset,
                           array<float>(r.normals));
        else if (p == GD_POINT_NEEDLE && r.normals.data)
            w.drawNormals3d(name.c_str(), r.nverts, v, array<float>(r.normals), colours, colour,
                            s->dir_pt_size);
    }
    w.transformEnd();
    return 1;
}

int GDvrml_polyline3d(GDgeom* g, GDstate* s) {
    return lines(g, s, 0);
}

int GDvrml_lines3d(GDgeom* g, GDstate* s) {
    return lines(g, s, 1);
}

// Strips carry no connectivity: their faces follow from the order of the vertices.
int GDvrml_polytri3d(GDgeom* g, GDstate* s) {
    return surfaces(g, s, Surface::strips);
}

int GDvrml_tris3d(GDgeom* g, GDstate* s) {
    return surfaces(g, s, Surface::tris);
}

int GDvrml_quads3d(GDgeom* g, GDstate* s) {
    return surfaces(g, s, Surface::quads);
}

// Spheres use the state's material directly, without the surface binding, and pass one colour per
// centre unless drawn in the background colour.
int GDvrml_spheres3d(GDgeom* g, GDstate* s) {
    if (!g || !vrml_writing(s)) return 1;
    const GDsurf_mode mode = GDsurf_mode_of(s);
    if (mode == GD_SURF_OFF) return 1;
    const bool background = mode == GD_SURF_BACKGROUND;
    const VrmlMaterial m = GDvrml_material(s);
    VrmlProto& w = *GDvrml_writer();
    const std::string name = GDvrml_node_name(g->name, background ? "_background" : "");
    w.transformBegin(name.c_str(), object_transform(s));
    for (int64_t i = 0; i < records_of(g); ++i) {
        const GDgeom& r = g[i];
        const float* v = array<float>(r.verts);
        // Used for all spheres when the record has no radii of its own.
        float radius = s->dir_pt_size;
        const float* radii = array<float>(r.radii);
        if (radii && r.nverts > 0) {
            // Equal radii are folded into one: 0.5, 0.5, 0.5 gives a radius of 0.5 and a null
            // array. The test for nverts above matters, as an empty range has no element to read.
            const auto [lo, hi] = std::minmax_element(radii, radii + r.nverts);
            if (*hi - *lo < kVrmlTiny) {
                radius = *lo;
                radii = nullptr;
            }
        }
        if (!v || r.nverts < 1 || r.nspace != 3) continue;
        w.drawSpheres3d(name.c_str(), r.nverts, v, background ? nullptr : array<float>(r.colors),
                        radii, m, radius);
    }
    w.transformEnd();
    return 1;
}

// Reads the one record passed in, not a set. Without a string or a position it returns before any
// node is begun.
int GDvrml_text3d(GDgeom* g, GDstate* s) {
    if (!g || !vrml_writing(s)) return 1;
    const char* text = array<char>(g->data);
    const float* at = array<float>(g->verts);
    if (!text || !*text || !at) return 1;
    // Swaps the values 1 and 3 and keeps 0 and 2, to turn the geometry's vertical alignment into
    // the writer's numbering; a value outside 0 to 3 is passed through.
    static const int kVert[] = {0, 3, 2, 1};
    const int halign = g->text_align_horiz;
    const int valign = g->text_align_vert >= 0 && g->text_align_vert <= 3
                           ? kVert[g->text_align_vert]
                           : g->text_align_vert;
    // The light terms stay at zero, so text has the object's plain colour, fully opaque.
    VrmlMaterial m{};
    std::memcpy(m.color, s->color, sizeof m.color);
    m.opacity = 1;
    // The text's own place first, then the object's matrix.
    float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1],
                       g->nspace == 3 ? at[2] : 0.0f, 1};
    float full[16];
    const float* o = &s->obj_matrix[0][0];
    // With row vectors the left factor acts first: text at (1, 0, 0) in an object scaled by 2 ends
    // at (2, 0, 0).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += place[4 * i + k] * o[4 * k + j];
            full[4 * i + j] = sum;
        }
    UtString family, style;
    int size = 12;
    GDvrml_map_font(s->font, &family, &style, &size);
    // The size against which the writer scales the text: a fixed 2 for transform mode 3, the
    // longest side of the camera's normalised extent, or 10. An extent of 0..4, 0..2, 0..1 gives
    // 4.
    float ref = 10;
    if (s->object && s->object->xform_mode == 3) {
        ref = 2;
    } else if (s->camera && s->camera->normalised) {
        const float* e = s->camera->last_norm_extent;
        ref = std::max({e[1] - e[0], e[3] - e[2], e[5] - e[4]});
        // An extent without size would leave nothing to scale by.
        if (!(ref > 0)) ref = 10;
    }
    VrmlProto& w = *GDvrml_writer();
    const std::string name = GDvrml_node_name(g->name);
    w.transformBegin(name.c_str(), GDvrml_decompose_matrix(full));
    w.drawText3d(name.c_str(), text, halign, valign, g->text_offset, g->text_flags, m, family,
                 style, size, ref);
    w.transformEnd();
    return 1;
}

// Stands in for primitives that have no form in the world; it returns 1 like the others, so the
// redraw goes on.
int GDvrml_dummy(GDgeom*, GDstate*) {
    return 1;
}
