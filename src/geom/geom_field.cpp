// Geometry objects into platform fields: strips, polylines, disjoint lines and spheres as one
// geometry field, label objects as one label field.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/geom/geom_field.h"
#include "src/geom/geom_graph.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"

namespace {

constexpr const char* kLabelRoutine = "GEOMadd_labels_to_field";

// Each entry is a printf format with one %d for the size, and GEOMget_xfont_name passes it to
// snprintf with a single int, so a new entry must keep exactly that one conversion. The index is
// the font value: 7 = 1 * 4 + 1 * 2 + 1 picks helvetica, bold, upright.
constexpr const char* kXFonts[32] = {
    "-adobe-courier-medium-o-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-courier-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-courier-bold-o-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-courier-bold-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-helvetica-medium-o-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-helvetica-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-helvetica-bold-o-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-helvetica-bold-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-new century schoolbook-medium-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-new century schoolbook-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-new century schoolbook-bold-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-new century schoolbook-bold-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-times-medium-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-times-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-times-bold-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-times-bold-r-*-*-%d-*-*-*-*-*-*-*",
    "-bitstream-charter-medium-i-*-*-%d-*-*-*-*-*-*-*",
    "-bitstream-charter-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-bitstream-charter-bold-i-*-*-%d-*-*-*-*-*-*-*",
    "-bitstream-charter-bold-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-symbol-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-symbol-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-symbol-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-symbol-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-roman-medium-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-roman-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-roman-bold-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-roman-bold-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-script-medium-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-script-medium-r-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-script-bold-i-*-*-%d-*-*-*-*-*-*-*",
    "-adobe-script-bold-r-*-*-%d-*-*-*-*-*-*-*",
};

// The scale in force while XP_GEOM_FONT_SF is unset; GEOMread_font_scale overwrites it when the
// variable exists. A label height of 0.5 then gives a size of 125.
int g_font_scale = 250;
// Becomes true whether or not the variable exists, so GEOMget_xfont_name looks at the environment
// on its first call and not on later ones. An explicit call of GEOMread_font_scale reads the
// variable again.
bool g_font_scale_read = false;

// Returns 0 so that a caller can report and leave with one return statement. The message goes to
// ERRerror in the place of a format, so it has to be text without percent signs.
int fail(const char* routine, const char* message) {
    ERRerror(routine, 0, ERR_ERROR, message);
    return 0;
}

// An empty geometry is reported once for the same name in a row.
int empty(const char* routine, std::string& last, const char* name) {
    // last belongs to the calling routine, which clears it once it has found something to fill; a
    // geometry that turns empty again later is then reported again.
    const std::string n = name ? name : "";
    if (n == last) return 0;
    ERRerror(routine, 1, ERR_ERROR, "Empty geometry:\n     %s", n.c_str());
    last = n;
    return 0;
}

OMobj_id field_sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

// Silently skips a sub-object the parent does not have, so an attribute missing from the field
// does not make the fill fail.
void set_int(OMobj_id parent, const char* name, int value) {
    const OMobj_id id = field_sub(parent, name);
    if (!OMis_null_obj(id)) OMset_int_val(id, value);
}

// Copies width values of element i of a list holding have elements, or the default.
void put(float* dst, const float* src, int64_t have, int64_t i, int width, const float* dflt) {
    // have and i count elements of width values, not single floats: with width 3, element 2 is
    // floats 6 to 8. A null list and a list that is too short both end in the default, so a caller
    // needs no length check of its own.
    if (src && i < have)
        std::memcpy(dst, src + int64_t(width) * i, sizeof(float) * size_t(width));
    else
        std::memcpy(dst, dflt, sizeof(float) * size_t(width));
}

// Returns the sub-object already there under that name and creates one of the given type only when
// there is none, so repeated builds refill the same field. The null object comes back, after a
// report, when creation fails.
OMobj_id make_field(OMobj_id parent, const char* name, const char* type, const char* routine) {
    OMobj_id f = field_sub(parent, name);
    if (OMis_null_obj(f)) {
        f = FLDcreate(parent, type, name);
        if (OMis_null_obj(f)) {
            ERRerror(routine, 1, ERR_ERROR, "Unable to create object of type %s", type);
            return OMnull_obj;
        }
        OMset_obj_att(f, OM_att_nosave, 1);
    }
    return f;
}

}  // namespace

namespace {

// What differs between the field of an edit list's name and the Read Geom(s) field.
struct FillStyle {
    const char* routine;
    bool read_geom;  // every empty geometry reported, no extent
    bool by_kind;    // sets present by kind of primitive, radius 1 by default
};

// Works in passes over the same objects: the first counts nodes and cells and finds which data
// kinds occur, the middle part sizes the field from those totals, and the last ones write nodes in
// the order strips, polylines, disjoint lines, spheres. The writing loops do no bounds checks on
// the field's arrays, so they must visit exactly what the counting loop counted. A failure returns
// 0 and can leave the field partly set up.
int fill_geoms(OMobj_id field, const char* name, int count, GEOMobj** objs, const FillStyle& st) {
    static std::string last_empty;
    const char* const kGeomRoutine = st.routine;
    bool any_strips = false, any_lines = false, any_dl = false, any_sphere = false;
    int64_t nstrips = 0, strip_nodes = 0, nlines = 0, line_nodes = 0, dl_nodes = 0, spheres = 0;
    int64_t dl_cells = 0;  // whole segments: an odd last vertex of an object makes none
    bool normals = false, colors = false, radii = false, uvs = false, uvws = false;
    for (int i = 0; i < count; ++i) {
        // A null array and null entries count as nothing. The later loops index objs without
        // testing it, because a node total above zero proves the array is there.
        const GEOMobj* o = objs ? objs[i] : nullptr;
        if (!o) continue;
        if (o->type == GEOM_POLYTRI) {
            const GEOMpolytri& t = o->polytri;
            nstrips += t.npts;
            for (int64_t s = 0; s < t.npts; ++s) strip_nodes += t.ptverts[s].n;
            nlines += t.npls;
            for (int64_t s = 0; s < t.npls; ++s) line_nodes += t.plverts[s].n;
            dl_nodes += t.dlverts.n;
            dl_cells += t.dlverts.n / 2;
            any_strips |= t.npts > 0, any_lines |= t.npls > 0, any_dl |= t.dlverts.n > 0;
            // Normals and texture coordinates matter here with strips only, as this conversion
            // takes neither for polylines and disjoint lines; colours count for all three kinds.
            if (t.npts > 0 && (o->data & GEOM_NORMALS)) normals = true;
            if ((t.npts > 0 || t.npls > 0 || t.dlverts.n > 0) && (o->data & GEOM_COLORS))
                colors = true;
            if (t.npts > 0 && (o->data & GEOM_UVS)) uvs = true;
            // An object with both kinds of texture coordinates counts as u-v, so it does not make
            // the field's component three values wide.
            if (t.npts > 0 && (o->data & GEOM_UVWS) && !(o->data & GEOM_UVS)) uvws = true;
        } else if (o->type == GEOM_SPHERE) {
            spheres += o->sphere.verts.n;
            any_sphere = true;
            if (o->data & GEOM_NORMALS) normals = true;
            if (o->data & GEOM_COLORS) colors = true;
            if (o->sphere.radii.n > 0) radii = true;
        }
    }
    const int64_t nnodes = strip_nodes + line_nodes + dl_nodes + spheres;
    if (nnodes == 0) {
        if (st.read_geom) return fail(kGeomRoutine, "Empty geometry");
        return empty(kGeomRoutine, last_empty, name);
    }
    if (!st.read_geom) last_empty.clear();

    if (FLDset_nspace(field, 3) != 1 || FLDset_coord_units(field, "inches") != 1)
        return fail(kGeomRoutine, "Error setting nspace");
    if (FLDset_nnodes(field, nnodes) != 1) return fail(kGeomRoutine, "Error setting nnodes");
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (FLDget_coord(field, xyz.out(), &size, OM_GET_ARRAY_WR) != 1 || !xyz.get())
        return fail(kGeomRoutine, "Error getting coordinate array");

    // Components in their fixed order; -1 for those the field lacks.
    const int uvlen = uvs ? 2 : uvws ? 3 : 0;
    // Components are numbered without gaps: objects with colours and u-v but no normals or radii
    // give colours 0, texture coordinates 1 and an ncomp of 2.
    int ncomp = 0;
    const int c_norm = normals ? ncomp++ : -1;
    const int c_col = colors ? ncomp++ : -1;
    const int c_rad = radii ? ncomp++ : -1;
    const int c_uv = uvlen ? ncomp++ : -1;
    if (FLDset_node_data_ncomp(field, ncomp) != 1)
        return fail(kGeomRoutine, "Error setting node ncomps");
    struct Comp {
        int index, id, veclen;
    };
    const Comp comps[4] = {{c_norm, FLD_ID_NORMALS, 3},
                           {c_col, FLD_ID_COLORS, 3},
                           {c_rad, FLD_ID_RADII, 1},
                           {c_uv, FLD_ID_UVW, uvlen}};
    // Indexed by the kind k and not by the component number, so data[3] is the texture array even
    // when that is component 0. An entry stays null for a kind the field lacks, and the writing
    // loops test for that.
    ArrBlock<float> data[4];
    for (int k = 0; k < 4; ++k) {
        const Comp& c = comps[k];
        if (c.index < 0) continue;
        if (FLDset_node_data_id(field, c.index, c.id) != 1)
            return fail(kGeomRoutine,
                        c.id == FLD_ID_RADII ? "Error setting radius comp id" : "Error setting comp id");
        if (FLDset_node_data_veclen(field, c.index, c.veclen) != 1)
            return fail(kGeomRoutine, c.id == FLD_ID_RADII ? "Error setting radius comp veclen"
                                                           : "Error setting comp veclen");
    }
    // The arrays are fetched in a loop of their own, after every component has its vector length,
    // because that length decides how many floats an array holds.
    for (int k = 0; k < 4; ++k) {
        const Comp& c = comps[k];
        if (c.index < 0) continue;
        int type = DTYPE_FLOAT;
        int64_t n = 0;
        if (FLDget_node_data(field, c.index, &type, data[k].out(), &n, OM_GET_ARRAY_WR) != 1 ||
            !data[k].get() || type != DTYPE_FLOAT)
            return fail(kGeomRoutine, "Error getting node data array");
        // Entries a node kind does not write hold the defaults, not whatever was there.
        static const float kDefaults[4][3] = {{0, 0, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
        static const float kOne[3] = {1, 0, 0};
        // Nodes without a radius get 1 when by_kind is set and 0 otherwise; the sphere loop below
        // uses the same pair for spheres past the end of their radius list.
        const float* dflt = k == 2 && st.by_kind ? kOne : kDefaults[k];
        for (int64_t i = 0; i < nnodes; ++i)
            std::memcpy(data[k].get() + int64_t(c.veclen) * i, dflt,
                        sizeof(float) * size_t(c.veclen));
    }

    const OMobj_id cell_sets = field_sub(field, "cell_set");
    if (st.by_kind && OMis_null_obj(cell_sets))
        return fail(kGeomRoutine, "Error getting cell set object id");
    // The field may be one that make_field found with the sets of an earlier fill, so the cell
    // sets are reset before their number is set anew.
    OMreset_obj(cell_sets, 0);
    // Read Geom(s) makes a set for every kind of primitive present, a point set for any sphere
    // object; the edit lists' fields one for every kind that has nodes.
    const int64_t set_nodes[4] = {
        st.by_kind ? int64_t(any_strips) : strip_nodes, st.by_kind ? int64_t(any_lines) : line_nodes,
        st.by_kind ? int64_t(any_dl) : dl_nodes, st.by_kind ? int64_t(any_sphere) : spheres};
    const char* set_types[4] = {"Polytri", "Polyline", "Line", "Point"};
    const int64_t set_cells[4] = {nstrips, nlines, dl_cells, spheres};
    int nsets = 0;
    // The entries are compared with zero and nothing else, which is why truth values can stand in
    // for node counts in the by_kind case. A sphere object without any spheres then still yields a
    // Point set, with 0 cells, if other nodes exist.
    for (int64_t n : set_nodes) nsets += n > 0;
    if (FLDset_ncell_sets(field, nsets) != 1) return fail(kGeomRoutine, "Error setting ncell_sets");
    ArrBlock<int64_t> conn[4];
    // k runs over the kinds and at over the sets that exist: with polylines and spheres alone,
    // kind 1 is set 0 and kind 3 is set 1.
    for (int k = 0, at = 0; k < 4; ++k) {
        if (set_nodes[k] == 0) continue;
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(field, at++, &set) != 1) return fail(kGeomRoutine, "Error getting cell set");
        if (FLDset_cell_set(set, set_types[k]) != 1) return fail(kGeomRoutine, "Error setting cell type");
        // A poly set counts its cells as polys.
        const int rc = k < 2 ? (set_cells[k] > INT32_MAX ? 0 : FLDset_npolys(set, int(set_cells[k])))
                             : FLDset_ncells(set, set_cells[k]);
        // rc is also 0 for more than INT32_MAX polys, since FLDset_npolys takes an int and a
        // cut-off count must not reach it.
        if (rc != 1) return fail(kGeomRoutine, "Error setting ncells");
        int64_t n = 0;
        const int r = k < 2 ? FLDget_poly_connect(set, conn[k].out(), &n, OM_GET_ARRAY_WR)
                            : FLDget_node_connect(set, conn[k].out(), &n, OM_GET_ARRAY_WR);
        if (r != 1 || (!conn[k].get() && set_cells[k] > 0)) return fail(kGeomRoutine, "Error getting cell connect list");
        if (FLDset_cell_data_ncomp(set, 0) != 1) return fail(kGeomRoutine, "Error setting ncell_data");
    }

    static const float kWhite[3] = {1, 1, 1}, kUp[3] = {0, 0, 1}, kZero[3] = {0, 0, 0};
    static const float kOneRadius[1] = {1};
    float* const xyzp = xyz.get();
    float* const np = data[0].get();
    float* const cp = data[1].get();
    float* const rp = data[2].get();
    float* const up = data[3].get();
    // node runs on through all the writing loops, so their order fixes the node numbers. at_strip
    // and at_line count polys, while at_dl and at_pt count single entries of the connect lists.
    int64_t node = 0;
    int64_t at_strip = 0, at_line = 0, at_dl = 0, at_pt = 0;
    // Writes the nodes and the poly list of one kind, 0 for strips and 1 for polylines. Polyline
    // nodes keep the default normals and texture values filled in earlier.
    const auto polys = [&](int kind) {
        for (int i = 0; i < count; ++i) {
            const GEOMobj* o = objs[i];
            if (!o || o->type != GEOM_POLYTRI) continue;
            const GEOMpolytri& t = o->polytri;
            const int64_t nl = kind == 0 ? t.npts : t.npls;
            for (int64_t s = 0; s < nl; ++s) {
                const GEOMvert_list& v = kind == 0 ? t.ptverts[s] : t.plverts[s];
                const GEOMvert_list* col = (o->data & GEOM_COLORS)
                                               ? (kind == 0 ? (t.ptcolors ? &t.ptcolors[s] : nullptr)
                                                            : (t.plcolors ? &t.plcolors[s] : nullptr))
                                               : nullptr;
                const GEOMvert_list* nor =
                    kind == 0 && (o->data & GEOM_NORMALS) && t.ptnormals ? &t.ptnormals[s] : nullptr;
                const GEOMscalar_list* uv =
                    kind == 0 && (o->data & (GEOM_UVS | GEOM_UVWS)) && t.ptuvs ? &t.ptuvs[s] : nullptr;
                const int ouv = (o->data & GEOM_UVS) ? 2 : (o->data & GEOM_UVWS) ? 3 : 0;
                const int64_t first = node;
                for (int64_t j = 0; j < v.n; ++j, ++node) {
                    std::memcpy(xyzp + 3 * node, v.l + 3 * j, 3 * sizeof(float));
                    if (cp) put(cp + 3 * node, col ? col->l : nullptr, col ? col->n : 0, j, 3, kWhite);
                    if (np && nor) put(np + 3 * node, nor->l, nor->n, j, 3, kUp);
                    if (up && uv && ouv) {
                        // Two values per node: the first two of each triple when the object
                        // has u-v-w and the field u-v; a third of 0 the other way round.
                        float w[3] = {0, 0, 0};
                        // uv->n counts single floats and put wants elements, hence the division: 8
                        // floats of u-v are 4 vertices.
                        put(w, uv->l, uv->n / ouv, j, ouv, kZero);
                        std::memcpy(up + int64_t(uvlen) * node, w, sizeof(float) * size_t(uvlen));
                    }
                }
                int64_t* c = conn[kind].get();
                int64_t& at = kind == 0 ? at_strip : at_line;
                // First and last node, both inclusive: a strip of 4 vertices starting at node 10
                // is stored as 10 and 13. A strip without vertices still takes its pair, because
                // nstrips counted it.
                c[2 * at] = first;
                c[2 * at + 1] = node - 1;
                ++at;
            }
        }
    };
    polys(0);
    polys(1);
    for (int i = 0; i < count; ++i) {
        const GEOMobj* o = objs[i];
        if (!o || o->type != GEOM_POLYTRI) continue;
        const GEOMvert_list& v = o->polytri.dlverts;
        const GEOMvert_list* col = (o->data & GEOM_COLORS) ? &o->polytri.dlcolors : nullptr;
        for (int64_t j = 0; j < v.n; ++j, ++node) {
            std::memcpy(xyzp + 3 * node, v.l + 3 * j, 3 * sizeof(float));
            if (cp) put(cp + 3 * node, col ? col->l : nullptr, col ? col->n : 0, j, 3, kWhite);
            // Halving and doubling drops an odd last vertex: of 5 vertices, 0 to 3 enter the list
            // and make the 2 segments counted, while vertex 4 remains a node that no cell uses.
            if (j < v.n / 2 * 2) conn[2].get()[at_dl++] = node;
        }
    }
    for (int i = 0; i < count; ++i) {
        const GEOMobj* o = objs[i];
        if (!o || o->type != GEOM_SPHERE) continue;
        const GEOMsphere& s = o->sphere;
        const GEOMvert_list* col = (o->data & GEOM_COLORS) ? &s.colors : nullptr;
        const GEOMvert_list* nor = (o->data & GEOM_NORMALS) ? &s.normals : nullptr;
        for (int64_t j = 0; j < s.verts.n; ++j, ++node) {
            std::memcpy(xyzp + 3 * node, s.verts.l + 3 * j, 3 * sizeof(float));
            if (cp) put(cp + 3 * node, col ? col->l : nullptr, col ? col->n : 0, j, 3, kWhite);
            if (np) put(np + 3 * node, nor ? nor->l : nullptr, nor ? nor->n : 0, j, 3, kUp);
            if (rp) put(rp + node, s.radii.l, s.radii.n, j, 1, st.by_kind ? kOneRadius : kZero);
            conn[3].get()[at_pt++] = node;
        }
    }

    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    // Every object with an extent takes part, also one whose type gave the field no nodes.
    for (int i = 0; i < count; ++i) {
        const GEOMobj* o = objs[i];
        if (!o || !o->has_extent) continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], o->extent[2 * a]);
            hi[a] = std::max(hi[a], o->extent[2 * a + 1]);
        }
    }
    if (any && !st.read_geom) FLDset_coord_extent(field, lo, hi, 3);
    return 1;
}

}  // namespace

// Meshes and polyhedra are skipped in silence here; a caller that wants them in the field converts
// them first, as GEOMbuild_field does.
int GEOMadd_geoms_to_field(OMobj_id field, const char* name, int count, GEOMobj** objs) {
    return fill_geoms(field, name, count, objs, FillStyle{"GEOMadd_geoms_to_field", false, false});
}

int GEOMobjs_to_field(int count, GEOMobj** objs, OMobj_id field) {
    if (count <= 0 || !objs) return fail("Read Geom(s)", "Error no geometries");
    return fill_geoms(field, nullptr, count, objs, FillStyle{"Read Geom(s)", true, true});
}

// The object is passed as an array of one. Since by_kind is off, a kind without nodes gets no cell
// set. A null object is reported as an empty geometry.
int GEOMobj_to_own_field(GEOMobj* obj, OMobj_id field) {
    return fill_geoms(field, nullptr, 1, &obj, FillStyle{"Read Geom(s)", true, false});
}

OMobj_id GEOMbuild_field(OMobj_id parent, const char* name, int count, GEOMobj** objs) {
    OMobj_id f = make_field(parent, name, "Field", "GEOMbuild_field");
    if (OMis_null_obj(f)) return f;
    for (int i = 0; i < count; ++i) {
        GEOMobj* o = objs ? objs[i] : nullptr;
        if (!o) continue;
        if (o->type == GEOM_MESH)
            GRMconvert_mesh_to_polytri(o, 3);
        else if (o->type == GEOM_POLYHEDRON)
            GEOMcvt_polyh_to_polytri(o, 3);
    }
    if (GEOMadd_geoms_to_field(f, name, count, objs) == 1) return f;
    // This also deletes a field that make_field merely found, so an id kept from an earlier build
    // is no longer valid after a failure.
    FLDdelete(f);
    return OMnull_obj;
}

// Counts first, then sizes, then writes, like fill_geoms. Coordinates, colours and texts come from
// all label objects, while alignment, offset, height, font and title come from the first one
// alone. attribs may be null, and it is not touched when the call fails.
int GEOMadd_labels_to_field(OMobj_id field, const char* name, int count, GEOMobj** objs,
                            GEOMlabel_attribs* attribs) {
    static std::string last_empty;
    int64_t nlabels = 0;
    bool colors = false;
    // Set by any label object, even one without points, so it is not null once nlabels is above
    // zero.
    const GEOMobj* first = nullptr;
    for (int i = 0; i < count; ++i) {
        const GEOMobj* o = objs ? objs[i] : nullptr;
        if (!o || o->type != GEOM_LABEL) continue;
        if (!first) first = o;
        // A label is a reference point; the texts may be fewer.
        nlabels += o->label.verts.n;
        if (o->data & GEOM_COLORS) colors = true;
    }
    if (nlabels == 0) return empty(kLabelRoutine, last_empty, name);
    last_empty.clear();

    if (FLDset_nspace(field, 3) != 1 || FLDset_coord_units(field, "inches") != 1)
        return fail(kLabelRoutine, "Error setting nspace");
    if (FLDset_nnodes(field, nlabels) != 1) return fail(kLabelRoutine, "Error setting nnodes");
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (FLDget_coord(field, xyz.out(), &size, OM_GET_ARRAY_WR) != 1 || !xyz.get())
        return fail(kLabelRoutine, "Error getting coordinate array");
    if (FLDset_node_data_ncomp(field, colors ? 1 : 0) != 1)
        return fail(kLabelRoutine, "Error setting node ncomps");
    ArrBlock<float> col;
    if (colors) {
        if (FLDset_node_data_id(field, 0, FLD_ID_COLORS) != 1)
            return fail(kLabelRoutine, "Error setting comp id");
        if (FLDset_node_data_veclen(field, 0, 3) != 1)
            return fail(kLabelRoutine, "Error setting comp veclen");
        int type = DTYPE_FLOAT;
        int64_t n = 0;
        if (FLDget_node_data(field, 0, &type, col.out(), &n, OM_GET_ARRAY_WR) != 1 || !col.get() ||
            type != DTYPE_FLOAT)
            return fail(kLabelRoutine, "Error getting node data array");
    }
    const OMobj_id texts = field_sub(field, "text_values");
    if (OMis_null_obj(texts)) return fail(kLabelRoutine, "Error getting text string array");
    if (OMset_array_size(texts, nlabels) != 1)
        return fail(kLabelRoutine, "Error setting text string array size");
    set_int(field, "color", colors ? 1 : 0);

    static const float kWhite[3] = {1, 1, 1};
    int64_t node = 0, text = 0;
    for (int i = 0; i < count; ++i) {
        const GEOMobj* o = objs[i];
        if (!o || o->type != GEOM_LABEL) continue;
        const GEOMlabel& l = o->label;
        const GEOMvert_list* c = (o->data & GEOM_COLORS) ? &l.colors : nullptr;
        for (int64_t j = 0; j < l.verts.n; ++j, ++node) {
            std::memcpy(xyz.get() + 3 * node, l.verts.l + 3 * j, 3 * sizeof(float));
            if (col.get()) put(col.get() + 3 * node, c ? c->l : nullptr, c ? c->n : 0, j, 3, kWhite);
            if (j < l.labels.n && l.labels.l[j]) OMset_str_array_val(texts, text++, l.labels.l[j]);
        }
    }
    // Labels without text leave the string array shorter than the nodes.
    if (text < nlabels) OMset_array_size(texts, text);

    const int32_t w = first->label.flags;
    if (w & 0x8000) set_int(field, "background", 1);
    if (w & 0x400) set_int(field, "drop_shadow", 1);
    // The bits are tried in a fixed order: 0x4000 gives 0, else 0x1000 gives 1, else 0x2000 gives
    // 2, and with none of them set the result is 0 as well.
    set_int(field, "align_horiz", (w & 0x4000) ? 0 : (w & 0x1000) ? 1 : (w & 0x2000) ? 2 : 0);
    set_int(field, "align_vert", 0);
    if (first->label.offsets.n > 0) {
        set_int(field, "do_offset", 1);
        const OMobj_id off = field_sub(field, "offset");
        int n = 0, type = 0;
        ArrBlock<float> p(static_cast<float*>(OMret_array_ptr(off, OM_GET_ARRAY_WR, &n, &type)), n);
        // One offset serves the whole field, the first vector of the first label object. It is
        // copied only into a float array with room for three values.
        if (p.get() && n >= 3 && type == DTYPE_FLOAT)
            std::memcpy(p.get(), first->label.offsets.l, 3 * sizeof(float));
    }
    const float height = first->label.heights.n > 0 ? first->label.heights.l[0] : 0.0f;
    if (attribs) {
        attribs->height = height;
        attribs->font = w & 0x7F;
        attribs->title = (w & 0x800) ? 1 : 0;
    }
    if (w & 0x100) set_int(field, "stroke", 1);
    const OMobj_id stroke = field_sub(field, "StrokeTextAttribs");
    // The stroke sub-object gets height and font number even when the 0x100 bit is off; that bit
    // decides just the "stroke" switch.
    if (!OMis_null_obj(stroke)) {
        const OMobj_id h = field_sub(stroke, "height");
        if (!OMis_null_obj(h)) OMset_real_val(h, height);
        set_int(stroke, "font_type", w & 0x7F);
    }
    return 1;
}

OMobj_id GEOMbuild_label_field(OMobj_id parent, const char* name, int count, GEOMobj** objs) {
    OMobj_id f = make_field(parent, name, "LabelField", "GEOMbuild_field");
    if (OMis_null_obj(f)) return f;
    GEOMlabel_attribs a{};
    if (GEOMadd_labels_to_field(f, name, count, objs, &a) != 1) {
        FLDdelete(f);
        return OMnull_obj;
    }
    if (a.title) {
        // Only a textual transform mode knows "Locked"; a numeric one would take it as some
        // other mode.
        const OMobj_id mode = field_sub(parent, "xform_mode");
        int type = 0;
        if (!OMis_null_obj(mode) && OMget_data_type(mode, &type) == 1 && type == OM_TYPE_STRING)
            OMset_str_val(mode, "Locked");
    }
    // font points into the buffer shared by all calls, so no other font name may be asked for
    // before this one has been passed on.
    const char* font = GEOMget_xfont_name(a.font, a.height);
    const OMobj_id props = field_sub(parent, "Props");
    if (!OMis_null_obj(props)) {
        const OMobj_id fo = field_sub(props, "font");
        if (!OMis_null_obj(fo)) OMset_str_val(fo, font);
    }
    return f;
}

// A result of 0 can mean that the variable is unset, in which case g_font_scale keeps its value.
// Text without a leading number also returns 0, but it does set the scale to 0.
int GEOMread_font_scale() {
    g_font_scale_read = true;
    const char* env = std::getenv("XP_GEOM_FONT_SF");
    if (!env) return 0;
    g_font_scale = std::atoi(env);
    return g_font_scale;
}

const char* GEOMget_xfont_name(int font, float height) {
    static char buf[256];
    if (!g_font_scale_read) GEOMread_font_scale();
    // Font values outside the table move to its nearest end, 40 to 31 for instance, so the index
    // is valid.
    const int value = font < 0 ? 0 : font > 31 ? 31 : font;
    const double scaled = double(g_font_scale) * double(height);
    // Held within a billion either way before the cast, because converting a double that does not
    // fit an int is undefined. The cast drops the fraction: 250 * 0.25 = 62.5 becomes 62.
    const int size = scaled > 1e9 ? 1000000000 : scaled < -1e9 ? -1000000000 : int(scaled);
    std::snprintf(buf, sizeof buf, kXFonts[value], size);
    return buf;
}
