// Point, line, polyline, triangle-strip and polygon cell sets. Points and lines become one
// record per set; polylines and strips one record per poly, all of a set in one record set
// whose records point into the field's arrays wherever they can; polygons become strips of
// their triangles under a 3D camera and one polygon record under a 2D camera.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

using namespace gd_cells;

namespace {

constexpr const char* kDrawRoutine = "GDdraw_polyh";
// The cache kind of an entry that has no 3D operation.
constexpr int kNoKind = GD_PRIM_KIND_COUNT;

// The (first, last) node pairs of a polyline or strip set, each pair within the field's nodes
// and running forward.
bool cs_read_runs(const Ctx& c, OMobj_id cell_set, const ConnectTexts& t, Connect& k) {
    k = Connect{};
    int npolys = 0;
    if (FLDget_npolys(cell_set, &npolys) != 1) {
        report(t, "Cannot get number of polys");
        return false;
    }
    if (npolys == 0) return false;  // nothing to draw, and no lists need be there
    int64_t ncells = 0;
    if (FLDget_ncells(cell_set, &ncells) != 1) {
        report(t, t.ncells);
        return false;
    }
    int64_t size = 0;
    if (FLDget_poly_connect(cell_set, k.list.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (!k.list && npolys > 0)) {
        k = Connect{};
        report(t, t.connect);
        return false;
    }
    if (npolys < 0 || size < 2 * static_cast<int64_t>(npolys)) {
        k = Connect{};
        report(t, t.size);
        return false;
    }
    for (int64_t p = 0; p < npolys; ++p) {
        const int64_t first = k.list[2 * p], last = k.list[2 * p + 1];
        if (first < 0 || last < first || last >= c.source->nverts) {
            k = Connect{};
            report(t, t.range);
            return false;
        }
    }
    k.ncells = npolys;
    k.nodes = 2;
    return true;
}

// count copies of one element into a new slot.
bool cs_repeat(const Ctx& c, GDgeom_array& slot, const void* elem_at, size_t elem, int64_t count,
               const char* what) {
    if (count <= 0 || !elem_at) return false;
    auto* p = static_cast<char*>(alloc_elems(c, count, elem, what));
    if (!p) return false;
    for (int64_t i = 0; i < count; ++i) std::memcpy(p + i * elem, elem_at, elem);
    slot = {p, nullptr, c.owner()};
    return true;
}

// Radii of the record's vertices: in the object's cache when it is cached, whatever the renderer
// asks for the other arrays.
void cs_gather_radii(const Ctx& c, GDgeom* rec, const Verts& v) {
    void* p = gather(c, v, c.source->radii.data, DTYPE_FLOAT, 1, 1, 0);
    if (p) rec->radii = {p, nullptr, c.cached ? GD_OWNER_CACHE : GD_OWNER_HEAP};
}

const char* cs_value_at(const CellData& d, int64_t index) {
    return static_cast<const char*>(d.values) + index * d.size;
}

}  // namespace

// ---- points ----

void GDdraw_point_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    Ctx c = make_ctx(object, source, state);
    const ConnectTexts t{kDrawRoutine, "GDdraw_point_cells"};
    Connect k;
    if (!read_connect(c, cell_set, t, false, 1, false, k)) return;
    if (remove_nulls(c, k, 1, 0) == 0) return;
    const GDgeom* s = source;
    const int64_t n = k.ncells;
    GDgeom* rec = new_records(c, 1);
    if (!rec) {
        release_connect(c, k);
        return;
    }
    Drawn d;
    rec->nverts = n;
    c.own = own_arrays(state);
    // A set of every node once, in order, draws from the field's own arrays.
    bool identity = n == s->nverts;
    for (int64_t i = 0; identity && i < n; ++i) identity = k.list[i] == i;
    const Verts v{n, identity ? nullptr : k.list.get(), 0};
    const bool coords =
        identity && rec->nspace == s->nspace
            ? share_slot(c, rec->verts, s->verts, 0, sizeof(float) * s->nspace, n, true)
            : put_coords(c, rec, v);
    if (!coords) {
        finish(c, rec, d);
        release_connect(c, k);
        return;
    }
    if (node_slot(c, s->radii, sizeof(float))) {
        if (identity)
            share_slot(c, rec->radii, s->radii, 0, sizeof(float), n, true);
        else
            cs_gather_radii(c, rec, v);
    }
    const int pts = points_mode(c);
    const int lns = lines_mode(c);
    const int surf = surf_mode(c);
    if (pts >= GD_POINT_NEEDLE && node_slot(c, s->normals, 3 * sizeof(float))) {
        if (identity)
            share_slot(c, rec->normals, s->normals, 0, 3 * sizeof(float), n, true);
        else
            gather_slot(c, rec->normals, v, s->normals.data, DTYPE_FLOAT, 3, 3);
    }
    if (edge_colors(c, pts, 0)) {
        put_colors(c, rec, v, identity, true, "Cannot allocate colors");
        if (node_slot(c, s->alphas, sizeof(float))) {
            if (identity)
                share_slot(c, rec->alphas, s->alphas, 0, sizeof(float), n, true);
            else
                gather_slot(c, rec->alphas, v, s->alphas.data, DTYPE_FLOAT, 1, 1);
        }
    }
    CellData cd = cell_data(s, n);
    need_cells(cd, n, kDrawRoutine, t.tag);
    if (cd.colors)
        share_slot(c, rec->cell_colors, s->cell_colors, 0, 3 * sizeof(float), n, true);
    else if (cd.values)
        colors_of_values(c, rec->cell_colors, n, cd.type, cd.values, "Cannot allocate cell color");

    const bool radii = rec->radii.data != nullptr;
    const bool spheres =
        radii && (surf != GD_SURF_OFF || pts == GD_POINT_PLAIN || lns == GD_LINE_PLAIN);
    const bool points =
        !spheres &&
        ((!radii && surf != GD_SURF_OFF && surf != GD_SURF_BACKGROUND) || pts != GD_POINT_OFF);
    rec->type = spheres ? GD_PRIM_SPHERES : GD_PRIM_POINTS;
    if (!(surf != GD_SURF_OFF && radii)) {
        rec->has_surface = 0;
        rec->has_lines = 0;
    }
    put_extents(c, rec);
    GDgeom_renderer_build(object, rec, state);
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (spheres)
        draw(c, rec, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_SPHERES, o.prim_3d_spheres);
    else if (points)
        draw(c, rec, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_POINTS, o.prim_3d_points);
    finish(c, rec, d);
    release_connect(c, k);
}

// ---- lines ----

void GDdraw_line_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    Ctx c = make_ctx(object, source, state);
    const int pts = points_mode(c);
    const int lns = lines_mode(c);
    const int surf = surf_mode(c);
    // The surface draws the set's edges itself.
    if (surf != GD_SURF_OFF && lns == GD_LINE_OFF && source->has_surface) return;
    const ConnectTexts t{kDrawRoutine, "GDdraw_line_cells"};
    Connect k;
    if (!read_connect(c, cell_set, t, true, 2, true, k)) return;
    if (remove_nulls(c, k, 2, 0) == 0) return;
    const GDgeom* s = source;
    const int64_t n = k.ncells;
    GDgeom* rec = new_records(c, 1);
    if (!rec) {
        release_connect(c, k);
        return;
    }
    Drawn d;
    c.own = own_arrays(state);
    rec->nverts = 2 * n;
    const Verts v{2 * n, k.list.get(), 0};
    if (!put_coords(c, rec, v)) {
        finish(c, rec, d);
        release_connect(c, k);
        return;
    }
    if (edge_colors(c, lns, 0)) {
        put_colors(c, rec, v, false, false, "Cannot allocate color");
        CellData cd = cell_data(s, n);
        need_cells(cd, n, kDrawRoutine, t.tag);
        if (cd.colors) {
            if (share_slot(c, rec->cell_colors, s->cell_colors, 0, 3 * sizeof(float), n, true))
                rec->cell_per_segment = 1;
        } else if (cd.values && colors_of_values(c, rec->cell_colors, n, cd.type, cd.values,
                                                 "Cannot allocate cell color")) {
            rec->cell_per_segment = 1;
        }
        if (node_slot(c, s->alphas, sizeof(float)))
            gather_slot(c, rec->alphas, v, s->alphas.data, DTYPE_FLOAT, 1, 1);
    }
    rec->type = GD_PRIM_LINES;
    put_extents(c, rec);
    GDgeom_renderer_build(object, rec, state);
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (!(surf == GD_SURF_OFF && lns == GD_LINE_OFF))
        draw(c, rec, d, GD_PRIM_LINES, o.prim_2d_lines, GD_PRIM_LINES, o.prim_3d_lines);
    if (s->has_surface == 0 && pts != GD_POINT_OFF)
        draw(c, rec, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_POINTS, o.prim_3d_points);
    finish(c, rec, d);
    release_connect(c, k);
}

// ---- polylines ----

void GDdraw_polyline_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    Ctx c = make_ctx(object, source, state);
    const int pts = points_mode(c);
    const int lns = lines_mode(c);
    const int surf = surf_mode(c);
    if (surf != GD_SURF_OFF && lns == GD_LINE_OFF && source->has_surface) return;
    const ConnectTexts t{kDrawRoutine, "GDdraw_polyline_cells"};
    Connect k;
    if (!cs_read_runs(c, cell_set, t, k)) return;
    if (remove_nulls(c, k, 2, 1) == 0) return;
    const GDgeom* s = source;
    const int64_t n = k.ncells;
    c.own = own_arrays(state);
    GDgeom* set = new_records(c, n);
    if (!set) {
        report(t, "Cannot allocate cache");
        release_connect(c, k);
        return;
    }
    // Cell data per segment, counted through the set's polylines in order, or one per polyline.
    int64_t nsegs = 0;
    for (int64_t i = 0; i < n; ++i) nsegs += k.list[2 * i + 1] - k.list[2 * i];
    const bool per_seg = s->cell_per_segment != 0;
    CellData cd = cell_data(s, n);
    need_cells(cd, per_seg ? nsegs : n, kDrawRoutine, t.tag);
    const bool colour = edge_colors(c, lns, 0);
    const bool same_space = set[0].nspace == s->nspace;
    int64_t seg = 0;  // running segment (or polyline) number of the cell data
    for (int64_t i = 0; i < n; ++i) {
        GDgeom* rec = &set[i];
        const bool hold = i == 0;
        const int64_t first = k.list[2 * i];
        const int64_t nv = k.list[2 * i + 1] - first + 1;
        const Verts v{nv, nullptr, first};
        rec->type = GD_PRIM_POLYLINE;
        rec->nverts = nv;
        if (same_space)
            share_slot(c, rec->verts, s->verts, first, sizeof(float) * s->nspace, nv, hold);
        else
            put_coords(c, rec, v);
        if (colour) {
            put_colors(c, rec, v, true, hold, "Cannot allocate color");
            if (node_slot(c, s->alphas, sizeof(float)))
                share_slot(c, rec->alphas, s->alphas, first, sizeof(float), nv, hold);
        }
        if (cd.colors) {
            if (per_seg) {
                share_slot(c, rec->cell_colors, s->cell_colors, seg, 3 * sizeof(float), nv - 1,
                           hold);
                rec->cell_per_segment = 1;
            } else {
                share_slot(c, rec->cell_colors, s->cell_colors, i, 3 * sizeof(float), 1, hold);
            }
        } else if (cd.values) {
            const int64_t count = per_seg ? nv - 1 : 1;
            colors_of_values(c, rec->cell_colors, count, cd.type,
                             cs_value_at(cd, per_seg ? seg : i), "Cannot allocate cell color");
            rec->cell_per_segment = per_seg ? 1 : 0;
        }
        seg += per_seg ? nv - 1 : 1;
        if (node_slot(c, s->radii, sizeof(float))) cs_gather_radii(c, rec, v);
        if (node_slot(c, s->normals, 3 * sizeof(float)))
            share_slot(c, rec->normals, s->normals, first, 3 * sizeof(float), nv, hold);
        put_extents(c, rec);
    }
    GDgeom_renderer_build(object, set, state);
    Drawn d;
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (!(surf == GD_SURF_OFF && lns == GD_LINE_OFF))
        draw(c, set, d, GD_PRIM_POLYLINE, o.prim_2d_polyline, GD_PRIM_POLYLINE, o.prim_3d_polyline);
    if (s->has_surface == 0 && pts != GD_POINT_OFF)
        draw(c, set, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_POINTS, o.prim_3d_points);
    finish(c, set, d);
    release_connect(c, k);
}

// ---- triangle strips ----

void GDdraw_polytri_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    Ctx c = make_ctx(object, source, state);
    const int pts = points_mode(c);
    const int surf = surf_mode(c);
    if (surf == GD_SURF_OFF && pts == GD_POINT_OFF) return;
    const ConnectTexts t{kDrawRoutine, "GDdraw_polytri_cells"};
    Connect k;
    if (!cs_read_runs(c, cell_set, t, k)) return;
    if (remove_nulls(c, k, 2, 1) == 0) return;
    const GDgeom* s = source;
    const int64_t n = k.ncells;
    c.own = own_arrays(state);
    GDgeom* set = new_records(c, n);
    if (!set) {
        report(t, "Cannot allocate cache");
        release_connect(c, k);
        return;
    }
    // Cell data per triangle, counted through the strips in order; or, as the field keeps it,
    // one per strip, which every triangle of the strip takes.
    int64_t ntris = 0;
    for (int64_t i = 0; i < n; ++i)
        ntris += std::max<int64_t>(k.list[2 * i + 1] - k.list[2 * i] - 1, 0);
    const bool per_tri = s->cell_per_segment != 0;
    CellData cd = cell_data(s, n);
    need_cells(cd, per_tri ? ntris : n, kDrawRoutine, t.tag);
    const bool same_space = set[0].nspace == s->nspace;
    int64_t tri = 0;  // running triangle number
    for (int64_t i = 0; i < n; ++i) {
        GDgeom* rec = &set[i];
        const bool hold = i == 0;
        const int64_t first = k.list[2 * i];
        const int64_t nv = k.list[2 * i + 1] - first + 1;
        // A strip of fewer than three nodes holds no triangle.
        const int64_t tris = std::max<int64_t>(nv - 2, 0);
        const Verts v{nv, nullptr, first};
        rec->type = GD_PRIM_POLYTRI;
        rec->nverts = nv;
        if (same_space)
            share_slot(c, rec->verts, s->verts, first, sizeof(float) * s->nspace, nv, hold);
        else
            put_coords(c, rec, v);
        if (cd.normals && tris > 0) {
            if (per_tri)
                share_slot(c, rec->cell_normals, s->cell_normals, tri, 3 * sizeof(float), tris,
                           hold);
            else
                cs_repeat(c, rec->cell_normals, cd.normals + 3 * i, 3 * sizeof(float), tris,
                          "Cannot allocate data array");
        } else if (!cd.normals && node_slot(c, s->normals, 3 * sizeof(float))) {
            share_slot(c, rec->normals, s->normals, first, 3 * sizeof(float), nv, hold);
        }
        rec->normals_generated = s->normals_generated;
        put_colors(c, rec, v, true, hold, "Cannot allocate color");
        if (cd.colors && tris > 0) {
            if (per_tri)
                share_slot(c, rec->cell_colors, s->cell_colors, tri, 3 * sizeof(float), tris, hold);
            else
                cs_repeat(c, rec->cell_colors, cd.colors + 3 * i, 3 * sizeof(float), tris,
                          "Cannot allocate cell color");
        } else if (cd.values && tris > 0) {
            if (per_tri) {
                colors_of_values(c, rec->cell_colors, tris, cd.type, cs_value_at(cd, tri),
                                 "Cannot allocate cell color");
            } else if (GDstate_colours_values(state)) {
                float rgb[3] = {1, 1, 1};
                GDgen_colors(1, cd.type, cs_value_at(cd, i), state->cmap, rgb);
                cs_repeat(c, rec->cell_colors, rgb, sizeof rgb, tris, "Cannot allocate cell color");
            }
        }
        tri += tris;
        if (node_slot(c, s->alphas, sizeof(float)))
            share_slot(c, rec->alphas, s->alphas, first, sizeof(float), nv, hold);
        if (node_slot(c, s->uvws, 3 * sizeof(float)))
            share_slot(c, rec->uvws, s->uvws, first, 3 * sizeof(float), nv, hold);
        else if (node_slot(c, s->uvs, 2 * sizeof(float)))
            share_slot(c, rec->uvs, s->uvs, first, 2 * sizeof(float), nv, hold);
        put_extents(c, rec);
    }
    GDgeom_renderer_build(object, set, state);
    Drawn d;
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (surf != GD_SURF_OFF)
        draw(c, set, d, GD_PRIM_POLYTRI, o.prim_2d_polytri, GD_PRIM_POLYTRI, o.prim_3d_polytri);
    if (pts != GD_POINT_OFF)
        draw(c, set, d, GD_PRIM_POINTS, o.prim_2d_points, GD_PRIM_POINTS, o.prim_3d_points);
    finish(c, set, d);
    release_connect(c, k);
}

// ---- polygons ----

namespace {

// The triangles of one polygon of m nodes (its node numbers at poly), m - 2 of them, appended in
// the polygon's own turning sense. A convex polygon is fanned from its first node; a polygon that
// may be concave loses one ear after another, an ear being a convex corner whose triangle holds
// no other corner of what is left (where none is found, the rest is fanned).
//
void cs_polygon_tris(const int64_t* poly, int64_t m, const float* xyz, int nspace, bool concave,
                     std::vector<int64_t>& out) {
    const auto fan_from = [&](const int64_t* nodes, size_t n) {
        for (size_t k = 1; k + 1 < n; ++k) out.insert(out.end(), {nodes[0], nodes[k], nodes[k + 1]});
    };
    if (!concave || m <= 3 || !xyz || nspace < 2) {
        fan_from(poly, size_t(m));
        return;
    }
    auto at = [&](int64_t node, int axis) {
        return axis < nspace ? static_cast<double>(xyz[node * nspace + axis]) : 0.0;
    };
    // The polygon's normal (Newell); the plane it is flattened onto drops its largest component.
    double nrm[3] = {0, 0, 0};
    for (int64_t i = 0; i < m; ++i) {
        const int64_t a = poly[i], b = poly[(i + 1) % m];
        for (int ax = 0; ax < 3; ++ax) {
            const int p = (ax + 1) % 3, q = (ax + 2) % 3;
            nrm[ax] += (at(a, p) - at(b, p)) * (at(a, q) + at(b, q));
        }
    }
    int drop = 2;
    if (std::fabs(nrm[0]) > std::fabs(nrm[drop])) drop = 0;
    if (std::fabs(nrm[1]) > std::fabs(nrm[drop])) drop = 1;
    if (nrm[drop] == 0) {
        fan_from(poly, size_t(m));
        return;
    }
    const int u = (drop + 1) % 3, w = (drop + 2) % 3;
    // Corners in the plane, turned so that the polygon goes round counter-clockwise.
    const size_t n = size_t(m);
    const double sense = nrm[drop] > 0 ? 1.0 : -1.0;
    std::vector<double> px(n), py(n);
    for (size_t i = 0; i < n; ++i) {
        px[i] = at(poly[i], u);
        py[i] = at(poly[i], w) * sense;
    }
    auto cross = [&](size_t a, size_t b, size_t p) {
        return (px[b] - px[a]) * (py[p] - py[a]) - (py[b] - py[a]) * (px[p] - px[a]);
    };
    std::vector<size_t> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    // Only a corner that does not turn the polygon's way can lie in an ear of a simple polygon,
    // and clipping ears makes no corner turn the other way. Such corners are kept in a tree that
    // halves them by x, then y, and so on (each part knowing its box and how many of its corners
    // are still in it), so that an ear is tested only against those in its triangle's box, and
    // a corner that turns the polygon's way after an ear leaves the tree. A polygon of many
    // corners so costs about its corners times the rounds of the walk, not their square.
    std::vector<size_t> tree;  // the reflex corners in the tree's order: a part's middle first
    for (size_t i = 0; i < n; ++i)
        if (cross(prev[i], i, next[i]) <= 0) tree.push_back(i);
    const size_t nr = tree.size();
    struct Part {
        double x0, y0, x1, y1;  // box of the part's corners
        size_t in;              // corners of the part still in the tree
    };
    std::vector<Part> part(nr);  // by the place of the part's middle
    std::vector<size_t> place(n, SIZE_MAX);
    // Parts to build as (first, end, axis); a part's middle holds its split.
    struct Span {
        size_t lo, hi;
        int axis;
    };
    std::vector<Span> todo{{0, nr, 0}};
    while (!todo.empty()) {
        const Span sp = todo.back();
        todo.pop_back();
        if (sp.lo >= sp.hi) continue;
        const size_t mid = sp.lo + (sp.hi - sp.lo) / 2;
        const std::vector<double>& c = sp.axis ? py : px;
        std::nth_element(tree.begin() + std::ptrdiff_t(sp.lo), tree.begin() + std::ptrdiff_t(mid),
                         tree.begin() + std::ptrdiff_t(sp.hi),
                         [&](size_t i, size_t j) { return c[i] < c[j]; });
        Part& pt = part[mid];
        pt = {px[tree[sp.lo]], py[tree[sp.lo]], px[tree[sp.lo]], py[tree[sp.lo]], sp.hi - sp.lo};
        for (size_t k = sp.lo; k < sp.hi; ++k) {
            pt.x0 = std::min(pt.x0, px[tree[k]]);
            pt.x1 = std::max(pt.x1, px[tree[k]]);
            pt.y0 = std::min(pt.y0, py[tree[k]]);
            pt.y1 = std::max(pt.y1, py[tree[k]]);
        }
        todo.push_back({sp.lo, mid, 1 - sp.axis});
        todo.push_back({mid + 1, sp.hi, 1 - sp.axis});
    }
    for (size_t k = 0; k < nr; ++k) place[tree[k]] = k;
    auto leave_tree = [&](size_t i) {
        const size_t at = place[i];
        if (at == SIZE_MAX) return;
        place[i] = SIZE_MAX;
        for (size_t lo = 0, hi = nr; lo < hi;) {
            const size_t mid = lo + (hi - lo) / 2;
            --part[mid].in;
            if (at == mid) break;
            (at < mid ? hi : lo) = at < mid ? mid : mid + 1;
        }
    };
    // Whether the box lies wholly on the outer side of the edge from corner i to corner j.
    auto outside = [&](size_t i, size_t j, const Part& box) {
        const double dx = px[j] - px[i], dy = py[j] - py[i];
        const auto side = [&](double x, double y) { return dx * (y - py[i]) - dy * (x - px[i]); };
        return side(box.x0, box.y0) < 0 && side(box.x1, box.y0) < 0 && side(box.x0, box.y1) < 0 &&
               side(box.x1, box.y1) < 0;
    };
    auto is_ear = [&](size_t b) {
        const size_t a = prev[b], e = next[b];
        if (cross(a, b, e) <= 0) return false;  // a reflex or flat corner
        const double bx0 = std::min({px[a], px[b], px[e]}), bx1 = std::max({px[a], px[b], px[e]});
        const double by0 = std::min({py[a], py[b], py[e]}), by1 = std::max({py[a], py[b], py[e]});
        std::vector<Span>& stack = todo;
        stack.assign(1, Span{0, nr, 0});
        while (!stack.empty()) {
            const Span sp = stack.back();
            stack.pop_back();
            if (sp.lo >= sp.hi) continue;
            const size_t mid = sp.lo + (sp.hi - sp.lo) / 2;
            const Part& pt = part[mid];
            if (pt.in == 0 || pt.x1 < bx0 || pt.x0 > bx1 || pt.y1 < by0 || pt.y0 > by1) continue;
            // A part wholly outside one side of the triangle: a thin triangle across the plane
            // does not look at every corner of its box.
            if (outside(a, b, pt) || outside(b, e, pt) || outside(e, a, pt)) continue;
            const size_t p = tree[mid];
            if (place[p] != SIZE_MAX && poly[p] != poly[a] && poly[p] != poly[b] &&
                poly[p] != poly[e] && cross(a, b, p) >= 0 && cross(b, e, p) >= 0 &&
                cross(e, a, p) >= 0)
                return false;
            stack.push_back({sp.lo, mid, 0});
            stack.push_back({mid + 1, sp.hi, 0});
        }
        return true;
    };
    // Round the polygon, an ear at a time; after an ear the walk goes on past its far corner,
    // so that the triangles of a round stay small (turning back to the near corner would fan
    // thin triangles across the polygon from one corner, each tested against all of it).
    size_t left = n, cur = 0, misses = 0;
    while (left > 3) {
        if (!is_ear(cur)) {
            cur = next[cur];
            if (++misses > left) break;  // round once without an ear: the rest is fanned
            continue;
        }
        const size_t a = prev[cur], e = next[cur];
        out.insert(out.end(), {poly[a], poly[cur], poly[e]});
        leave_tree(cur);
        next[a] = e;
        prev[e] = a;
        --left;
        for (size_t v : {a, e})
            if (cross(prev[v], v, next[v]) > 0) leave_tree(v);
        cur = next[e];
        misses = 0;
    }
    std::vector<int64_t> rest;
    rest.reserve(left);
    for (size_t k = 0, i = cur; k < left; ++k, i = next[i]) rest.push_back(poly[i]);
    fan_from(rest.data(), rest.size());
}

// The triangles of every polygon, in polygon order.
std::vector<int64_t> cs_triangulate(const Ctx& c, int64_t n, const int32_t* sizes,
                                    const int64_t* conn) {
    std::vector<int64_t> tris;
    const GDgeom* s = c.source;
    const bool coords = node_slot(c, s->verts, sizeof(float) * std::max(s->nspace, 1));
    const auto* xyz = coords ? static_cast<const float*>(s->verts.data) : nullptr;
    int64_t at = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (sizes[i] >= 3)
            cs_polygon_tris(conn + at, sizes[i], xyz, s->nspace, s->concave_flag != 0, tris);
        at += sizes[i];
    }
    return tris;
}

}  // namespace

void GDdraw_polyh_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    Ctx c = make_ctx(object, source, state);
    const ConnectTexts t{kDrawRoutine, "GDdraw_polyh_cells"};
    int npolys = 0;
    if (FLDget_npolys(cell_set, &npolys) != 1 || npolys < 0) {
        report(t, "Cannot get number of polys");
        return;
    }
    // A set without polygons (a group of a model file that ended before its first face) has
    // nothing to draw, and no lists need be there.
    if (npolys == 0) return;
    ArrBlock<int64_t> conn_block;
    int64_t size = 0;
    if (FLDget_poly_connect(cell_set, conn_block.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (!conn_block && npolys > 0)) {
        conn_block.reset();
        report(t, "Cannot get poly connectivity");
        return;
    }
    const int64_t* conn = conn_block.get();
    if (size > 0 && UTILcheck_list(conn, size, 0, source->nverts - 1) != 1) {
        conn_block.reset();
        report(t, t.range);
        return;
    }
    ArrBlock<int32_t> sizes_block;
    int64_t nsizes = 0;
    if (FLDget_poly_nnodes(cell_set, sizes_block.out(), &nsizes, OM_GET_ARRAY_RD) != 1 ||
        (!sizes_block && npolys > 0)) {
        conn_block.reset();
        sizes_block.reset();
        report(t, "Cannot get nnodes array");
        return;
    }
    const int32_t* sizes = sizes_block.get();
    // Every polygon's nodes must be in the list: no negative size, no more nodes than it holds.
    bool valid = nsizes >= npolys;
    int64_t total = 0;
    for (int64_t i = 0; valid && i < npolys; ++i) {
        valid = sizes[i] >= 0;
        total += sizes[i];
    }
    if (!valid || total > size) {
        conn_block.reset();
        sizes_block.reset();
        report(t, "Connectivity array is invalid.");
        return;
    }
    const int64_t n = npolys;
    int concave = 1;
    {
        ErrSquash quiet;  // a set without the value may be concave
        if (OMget_name_int_val(cell_set, OMstr_to_name("concave_flag"), &concave) != 1) concave = 1;
    }
    source->concave_flag = concave;
    c.own = own_arrays(state);
    const int pts = points_mode(c);
    const int lns = lines_mode(c);
    const int surf = surf_mode(c);
    const bool surf_conv = object && object->surf_conv != 0;
    if (n > 0 && state->camera_dim == 2) {
        if (surf_conv) {
            if (surf != GD_SURF_OFF)
                GDdraw_polygons_2d(object, source, state, n, sizes, conn, c.own, 0);
            GDdraw_cell_edges(object, source, state, 0, n, conn, sizes, nullptr, c.own);
        } else {
            GDdraw_polygons_2d(object, source, state, n, sizes, conn, c.own, 1);
        }
    } else if (n > 0) {
        if (surf != GD_SURF_OFF) {
            if (source->has_surface) source->has_surface = 2;
            const std::vector<int64_t> tris = cs_triangulate(c, n, sizes, conn);
            const int64_t ntris = static_cast<int64_t>(tris.size() / 3);
            CellData cd = cell_data(source);
            need_cells(cd, n, kDrawRoutine, t.tag);
            // Polygon i gives (size - 2) triangles in order: the table names their polygons.
            int64_t* table = nullptr;
            if (cd.any() && ntris > 0) {
                table = static_cast<int64_t*>(
                    heap_elems(ntris, sizeof(int64_t), "can't allocate cell index table"));
                int64_t at = 0;
                for (int64_t i = 0; table && i < n; ++i)
                    for (int32_t k = 2; k < sizes[i]; ++k) table[at++] = i;
            }
            if (ntris > 0 && (table || !cd.any())) {
                const int64_t chunk = chunk_cells(c, object ? object->surf_chunk : 0, ntris);
                for (int64_t start = 0; start < ntris; start += chunk) {
                    const int64_t m = std::min(chunk, ntris - start);
                    GDdraw_surface_chunk(object, source, state, 3, m, tris.data() + 3 * start,
                                         table ? table + start : nullptr, c.own);
                }
            }
            std::free(table);
        }
        if ((lns != GD_LINE_OFF || pts != GD_POINT_OFF) && outline_mode(c) == 0 && surf_conv)
            GDdraw_cell_edges(object, source, state, 0, n, conn, sizes, nullptr, c.own);
    }
}

void GDdraw_polygons_2d(GDobject* object, GDgeom* source, GDstate* state, int64_t n,
                        const int32_t* sizes, const int64_t* conn, int own_arrays,
                        int lines_and_points) {
    if (!source || !state || !state->view || n <= 0 || !sizes || !conn) return;
    Ctx c = make_ctx(object, source, state);
    c.own = own_arrays;
    const GDgeom* s = source;
    int64_t nv = 0;
    for (int64_t i = 0; i < n; ++i) nv += std::max(sizes[i], 0);
    if (nv <= 0) return;
    GDgeom* rec = new_records(c, 1);
    if (!rec) return;
    Drawn d;
    rec->type = GD_PRIM_POLYGONS;
    rec->ncells = n;
    rec->nverts = nv;
    rec->concave_flag = s->concave_flag;
    const GDgeom_array sizes_slot{const_cast<int32_t*>(sizes), nullptr, GD_OWNER_ARRAY};
    const Verts v{nv, conn, 0};
    if (!share_slot(c, rec->nnodes_array, sizes_slot, 0, sizeof(int32_t), n, true) ||
        !put_coords(c, rec, v)) {
        finish(c, rec, d);
        return;
    }
    CellData cd = cell_data(s);
    need_cells(cd, n, nullptr, nullptr);
    if (node_slot(c, s->normals, 3 * sizeof(float)))
        gather_slot(c, rec->normals, v, s->normals.data, DTYPE_FLOAT, 3, 3);
    else if (cd.normals)
        share_slot(c, rec->cell_normals, s->cell_normals, 0, 3 * sizeof(float), n, true);
    rec->normals_generated = s->normals_generated;
    put_colors(c, rec, v, false, false, "Cannot allocate color");
    if (cd.colors) {
        share_slot(c, rec->cell_colors, s->cell_colors, 0, 3 * sizeof(float), n, true);
    } else if (cd.values && s->cell_data.data == cd.values &&
               share_slot(c, rec->cell_data, s->cell_data, 0, static_cast<size_t>(cd.size), n,
                          true)) {
        rec->cell_data_type = cd.type;
        rec->cell_data_size = cd.size;
        colors_of_values(c, rec->cell_colors, n, cd.type, rec->cell_data.data,
                         "Cannot allocate cell color");
    }
    rec->cell_per_segment = 0;
    if (node_slot(c, s->alphas, sizeof(float)))
        gather_slot(c, rec->alphas, v, s->alphas.data, DTYPE_FLOAT, 1, 1);
    if (node_slot(c, s->uvws, 3 * sizeof(float)))
        gather_slot(c, rec->uvws, v, s->uvws.data, DTYPE_FLOAT, 3, 3);
    else if (node_slot(c, s->uvs, 2 * sizeof(float)))
        gather_slot(c, rec->uvs, v, s->uvs.data, DTYPE_FLOAT, 2, 2);
    put_extents(c, rec);
    GDgeom_renderer_build(object, rec, state);
    const GDrender_ops& o = GDstate_view(state)->ops;
    if (surf_mode(c) != GD_SURF_OFF)
        draw(c, rec, d, GD_PRIM_POLYGONS, o.prim_2d_polygons, kNoKind, nullptr);
    if (lines_mode(c) != GD_LINE_OFF && lines_and_points)
        draw(c, rec, d, GD_PRIM_POLYLINE, o.prim_2d_polylines, kNoKind, nullptr);
    if (points_mode(c) != GD_POINT_OFF && lines_and_points)
        draw(c, rec, d, GD_PRIM_POINTS, o.prim_2d_points, kNoKind, nullptr);
    finish(c, rec, d);
}
