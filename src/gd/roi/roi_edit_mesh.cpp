// The mesh point editor: the picked vertex or cell of an unstructured mesh field highlighted
// over a view, dragged in screen space, written back into the field's coordinates, or removed
// from the field with its coordinates, node data, connectivity and cell data compacted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/gd/roi/roi.h"
#include "src/gd/roi/roi_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

using namespace kt_roi;

namespace {

// Turns a pick into a list of node numbers, draws those nodes over the view, moves their pixels
// with the pointer and carries the result back into the field. GDedit_mesh_update drives it: a new
// pick runs read_pick, field_info, select_nodes and draw_selection, a pointer event runs modify,
// and the done and remove inputs run updfield and delfield. These steps share one EditMeshData,
// whose selection, pixels and matrix outlive a run while the field's arrays are held only inside
// one. updfield does nothing until a drag has ended, as it relies on the pixels and depths left by
// the earlier steps.
enum CellType : int {
    kPoint = 1,
    kLine = 2,
    kPolyline = 3,
    kTri = 4,
    kQuad = 5,
    kPolytri = 10,
    kPolyhedron = 19,
};

// Cells of these types are read through the poly calls. For polylines and polytris the
// connectivity holds a start and an end node per cell, not a list of all its nodes.
bool poly_type(int type) {
    return type == kPolyline || type == kPolytri || type == kPolyhedron;
}

// How a selection is drawn.
enum class Shape { none, marker, points, lines, polyline, tris, polygon };

// State kept from run to run. A drag spans several updates, so the selection and its pixel
// positions must survive between them; coords, conn and poly_nnodes are emptied by release before
// an update ends.
struct EditMeshData {
    GDview* view = nullptr;
    GDcamera* camera = nullptr;
    OMobj_id picked_obj = OMnull_obj;
    int mode = 0;
    int draw_mode = 0;
    int immed = 0;
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    GDpick_data pick{};
    bool have_pick = false;
    // Object matrix combined with view matrix as they were at the pick; draw_selection applies it
    // and updfield inverts it.
    float matrix[16] = {};
    int64_t nnodes = 0;
    int nspace = 0;
    int cell_type = 0;
    int nodes_per_cell = 0;
    ArrBlock<float> coords;
    ArrBlock<int64_t> conn;
    ArrBlock<int32_t> poly_nnodes;
    int64_t ncells = 0;
    // 1 when the end nodes of the picked polyline coincide in x and y, so that moving one end must
    // move the other.
    int closed = 0;
    // The selection: its nodes in drawing order and the shape they are drawn as.
    std::vector<int64_t> nodes;
    Shape shape = Shape::none;
    // The mode and cell type the present selection was made with; dragging follows these.
    int sel_mode = 0;
    int sel_type = 0;
    std::vector<float> verts;
    // Transformed vertices, three floats a node. The depths are needed again when pixels are
    // turned back into coordinates.
    std::vector<float> device;
    std::vector<int16_t> screen;
    // Where the next drag starts from; work_screen is the copy that moves during a drag and is
    // copied back here at its end.
    std::vector<int16_t> saved_screen;
    std::vector<int16_t> work_screen;
    // Set when a drag has ended and its result has not yet been written to the field.
    int modified = 0;
    // 0 when idle, 1 after a press, 2 once a move was accepted, 3 for the moment of release.
    int drag = 0;
    int last_x = 0;
    int last_y = 0;

    // Gives up the held arrays only; the counts and the selection stay usable afterwards.
    void release() {
        coords = ArrBlock<float>();
        conn = ArrBlock<int64_t>();
        poly_nnodes = ArrBlock<int32_t>();
    }
};

constexpr const char* kUpdate = "GDedit_mesh_update";
constexpr const char* kFieldInfo = "GDedit_mesh_get_fieldinfo";
constexpr const char* kModify = "GDedit_mesh_modify";
constexpr const char* kUpdField = "GDedit_mesh_updfield";
constexpr const char* kDelField = "GDedit_mesh_delfield";

void edit_error(const char* routine, const char* text) {
    ERRerror(routine, 0, ERR_ERROR, text);
}

bool edit_inputs(OMobj_id module, EditMeshData& d) {
    GDview* v = view_of(module, "view_in");
    if (!v) return false;
    OMobj_id cam = OMnull_obj;
    GDcamera* c = nullptr;
    if (GDget_refer_db(module, "cam_in", &cam) > 0) c = camera_of(cam);
    if (!c) {
        edit_error("GDedit_mesh_get_inputs", "Can't get camera_information");
        return false;
    }
    d.view = v;
    d.camera = c;
    const char* names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i)
        if (!GDget_float_val(module, names[i], &d.rgb[i])) d.rgb[i] = 1.0f;
    if (!GDget_int_val(module, "draw_mode", &d.draw_mode)) d.draw_mode = 0;
    return true;
}

// Takes the first pick only. have_pick stays false on each early return, which makes field_info
// refuse to run; a missing object or view matrix counts as identity.
bool read_pick(EditMeshData& d) {
    d.have_pick = false;
    OMobj_id info = OMnull_obj;
    if (GDget_refer_db(d.picked_obj, "pick_info", &info) <= 0) return false;
    if (GDpick_info_get_npicked(info) <= 0) return false;
    OMobj_id data = OMfind_subobj(info, OMstr_to_name("pick_data"), 0);
    if (OMis_null_obj(data)) data = info;
    if (GDpick_info_get_pickdata(data, 0, &d.pick) != 1) return false;
    Matr4 obj, view, m;
    if (GDpick_info_get_objxform(info, &obj[0][0]) != 1) MATmat4_identity(obj);
    if (GDpick_info_get_viewxform(info, &view[0][0]) != 1) MATmat4_identity(view);
    MATmat4_multiply(obj, view, m);
    std::memcpy(d.matrix, m, sizeof m);
    d.have_pick = true;
    return true;
}

// A group or values object that does not exist counts as writable. With values null the property
// is looked up on the group itself.
bool read_only(OMobj_id parent, const char* group, const char* values) {
    OMobj_id g = OMfind_subobj(parent, OMstr_to_name(group), 0);
    if (OMis_null_obj(g)) return false;
    OMobj_id v = values ? OMfind_subobj(g, OMstr_to_name(values), 0) : g;
    if (OMis_null_obj(v)) return false;
    int flag = 0;
    return OMget_obj_iprop_mode(v, OM_prop_rdonly, &flag, 0) == 1 && flag == 1;
}

// The picked field's counts, and its coordinates and connectivity held with the accesses given.
bool field_info(EditMeshData& d, int coord_access, int conn_access) {
    d.release();
    if (!d.have_pick) return false;
    const OMobj_id field = d.pick.field;
    const OMobj_id set = d.pick.cell_set;
    if (OMis_null_obj(field) || OMis_null_obj(set)) return false;
    int64_t* dims = nullptr;
    int ndim = 0;
    // A field that reports dimensions is refused, since the editor works on fields with explicit
    // connectivity.
    if (FLDget_dims(field, &dims, &ndim) == 1) {
        if (dims) ARRfree(dims);
        return false;
    }
    if (FLDget_nnodes(field, &d.nnodes) != 1 || d.nnodes <= 0 ||
        FLDget_nspace(field, &d.nspace) != 1 || d.nspace < 1 ||
        FLDget_cell_type(set, &d.cell_type) != 1)
        return false;
    d.ncells = 0;
    d.nodes_per_cell = 0;
    // A poly set counts its cells with npolys and has no fixed number of nodes per cell, so
    // nodes_per_cell stays 0.
    if (poly_type(d.cell_type)) {
        int n = 0;
        if (FLDget_npolys(set, &n) != 1) return false;
        d.ncells = n;
    } else if (FLDget_ncells(set, &d.ncells) != 1 ||
               FLDget_cell_set_nnodes(set, &d.nodes_per_cell) != 1) {
        return false;
    }
    if (d.ncells <= 0) return false;
    // The flag is tested only when writing is intended, so a read-only field can still be picked
    // and highlighted.
    if (coord_access != OM_GET_ARRAY_RD && read_only(field, "coordinates", "values")) {
        ERRverror(kFieldInfo, ERR_ERROR, "Coordinate array is read only");
        return false;
    }
    if (conn_access != OM_GET_ARRAY_RD && read_only(set, "node_connect_list", nullptr)) {
        ERRverror(kFieldInfo, ERR_ERROR, "Connectivity array is read only");
        return false;
    }
    int64_t size = 0;
    // Later code indexes coords by node times nspace, so a shorter array is refused: 100 nodes in
    // 3 dimensions need 300 floats.
    if (FLDget_coord(field, d.coords.out(), &size, coord_access) != 1 || !d.coords ||
        size < d.nnodes * d.nspace) {
        d.release();
        return false;
    }
    int64_t csize = 0;
    const int got = poly_type(d.cell_type)
                        ? FLDget_poly_connect(set, d.conn.out(), &csize, conn_access)
                        : FLDget_node_connect(set, d.conn.out(), &csize, conn_access);
    // Fixed-size cells must fill the list exactly, 10 quads needing 40 entries. Poly lists have no
    // such rule and are bounds-checked where they are read.
    if (got != 1 || !d.conn ||
        (!poly_type(d.cell_type) && csize != int64_t(d.nodes_per_cell) * d.ncells)) {
        d.release();
        return false;
    }
    // A polyhedron's nodes are a run in the connectivity, and only this array of counts tells how
    // long the run is.
    if (d.cell_type == kPolyhedron) {
        int64_t psize = 0;
        if (FLDget_poly_nnodes(set, d.poly_nnodes.out(), &psize, OM_GET_ARRAY_RD) != 1 ||
            !d.poly_nnodes) {
            d.release();
            return false;
        }
    }
    d.closed = 0;
    const int64_t k = d.pick.conn_index;
    // conn_index is the place of the polyline's start node, with its end node right after it. Both
    // are checked before their coordinates are compared.
    if (d.cell_type == kPolyline && k >= 0 && k + 1 < d.conn.size()) {
        const int64_t a = d.conn[k], b = d.conn[k + 1];
        if (a >= 0 && b >= 0 && a < d.nnodes && b < d.nnodes) {
            const float* pa = d.coords.get() + a * d.nspace;
            const float* pb = d.coords.get() + b * d.nspace;
            d.closed = pa[0] == pb[0] && (d.nspace < 2 || pa[1] == pb[1]) ? 1 : 0;
        }
    }
    return true;
}

// The nodes the pick selects in the editor's mode, in drawing order → false (with a report)
// when the pick does not fit the field.
bool select_nodes(EditMeshData& d) {
    d.nodes.clear();
    d.shape = Shape::none;
    const int64_t c = d.pick.cell_index;
    const int64_t k = d.pick.conn_index;
    const int64_t csize = d.conn.size();
    // Bounds-checked read of the connectivity; when it gives false the output keeps its old value
    // and the pick is rejected further down.
    const auto at = [&](int64_t i, int64_t* out) {
        if (i < 0 || i >= csize) return false;
        *out = d.conn[i];
        return true;
    };
    bool ok = true;
    if (d.mode == 0) {
        // The node is not checked here; the loop after the branches rejects one outside 0 to
        // nnodes - 1.
        d.nodes.push_back(d.pick.vert_index);
        d.shape = Shape::marker;
    } else if (d.mode == 1 || d.mode == 2) {
        int64_t s = 0, e = 0, n = 0;
        switch (d.cell_type) {
            case kPoint:
                ok = at(k, &n);
                d.nodes = {n};
                d.shape = Shape::marker;
                break;
            case kLine:
            case kTri:
            case kQuad: {
                // Fixed-size cells lie one after another in the list: quad 2 uses entries 8 to 11.
                const int per = d.cell_type == kLine ? 2 : d.cell_type == kTri ? 3 : 4;
                ok = c >= 0 && c < d.ncells;
                for (int i = 0; ok && i < per; ++i) ok = at(per * c + i, &n), d.nodes.push_back(n);
                // dc_tris reads the points as a strip, so corners 0, 1, 2, 3 are reordered to 0,
                // 1, 3, 2. Triangles 0-1-3 and 1-3-2 then cover the quad, where the plain order
                // would overlap and leave a part bare.
                if (ok && d.cell_type == kQuad) std::swap(d.nodes[2], d.nodes[3]);
                d.shape = d.cell_type == kLine ? Shape::lines : Shape::tris;
                break;
            }
            case kPolyline:
            case kPolytri: {
                // The number of nodes beyond the first in one piece of the cell. With start 10,
                // end 14 and cell index 2, mode 1 selects nodes 12 and 13 of a polyline, or 12, 13
                // and 14 of a polytri; mode 2 selects 10 to 14 of either.
                const int extra = d.cell_type == kPolyline ? 1 : 2;
                ok = at(k, &s) && at(k + 1, &e) && s <= e;
                if (!ok) break;
                if (d.mode == 1) {
                    ok = c >= 0 && s + c + extra <= e;
                    for (int64_t i = 0; ok && i <= extra; ++i) d.nodes.push_back(s + c + i);
                } else {
                    for (int64_t i = s; i <= e; ++i) d.nodes.push_back(i);
                }
                d.shape = d.cell_type == kPolyline ? Shape::polyline : Shape::tris;
                break;
            }
            case kPolyhedron: {
                // The cell index chooses the count, and that many nodes are read from conn_index
                // on.
                ok = c >= 0 && c < d.poly_nnodes.size();
                const int64_t count = ok ? d.poly_nnodes[c] : 0;
                for (int64_t i = 0; ok && i < count; ++i) ok = at(k + i, &n), d.nodes.push_back(n);
                d.shape = Shape::polygon;
                break;
            }
            default:
                edit_error(kUpdate, "Unknown/unsupported cell set type");
                return false;
        }
    } else {
        return false;
    }
    // Whichever branch filled the list, one node out of range rejects the whole selection, since
    // draw_selection uses these numbers to index coords.
    for (int64_t n : d.nodes) ok = ok && n >= 0 && n < d.nnodes;
    if (!ok) {
        edit_error(kUpdate, "The picked cell does not fit the field");
        d.nodes.clear();
        d.shape = Shape::none;
        return false;
    }
    d.sel_mode = d.mode;
    d.sel_type = d.cell_type;
    return true;
}

void draw_shape(GDview* v, Shape shape, const std::vector<int16_t>& pts) {
    const int64_t n = static_cast<int64_t>(pts.size() / 2);
    switch (shape) {
        case Shape::marker:
            // Reads the first point whatever the length of the list, so a marker selection must
            // hold at least one node.
            draw_markers(v, 1, pts.data());
            break;
        case Shape::points:
            dc_points(v, n, pts.data());
            break;
        case Shape::lines:
            dc_lines(v, n, pts.data());
            break;
        case Shape::polyline:
            dc_polyline(v, n, pts.data());
            break;
        case Shape::tris:
            dc_tris(v, n, pts.data());
            break;
        case Shape::polygon:
            dc_polygon(v, n, pts.data());
            break;
        case Shape::none:
            break;
    }
}

// Pushes the graphics stack, so each caller ends with GDstack_pop. In draw mode 0 the view is
// refreshed first, which clears the old highlight; otherwise drawing is exclusive-or, and an old
// shape has to be drawn again to vanish.
void begin_highlight(EditMeshData& d) {
    GDview* v = d.view;
    v->flags = GDview_get_change_flags(v);
    if (d.draw_mode == 0) GDview_call_func(v, "view_refresh", 0);
    begin_drawing(v, d.rgb);
    set_draw_mode(v, d.draw_mode == 0 ? 0 : 1);
}

void draw_selection(EditMeshData& d) {
    const size_t n = d.nodes.size();
    d.verts.assign(3 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const float* p = d.coords.get() + d.nodes[i] * d.nspace;
        // Coordinates are padded to three, so a 2-D field gets z = 0, and any beyond the third are
        // ignored.
        for (int j = 0; j < std::min(d.nspace, 3); ++j) d.verts[3 * i + j] = p[j];
    }
    d.device.assign(3 * n, 0.0f);
    Matr4 m;
    std::memcpy(m, d.matrix, sizeof m);
    MATxform_verts3(static_cast<int>(n), d.verts.data(), m, d.device.data());
    std::vector<float> xy(2 * n);
    for (size_t i = 0; i < n; ++i) {
        xy[2 * i] = d.device[3 * i];
        xy[2 * i + 1] = d.device[3 * i + 1];
    }
    d.screen.assign(2 * n, 0);
    // pixel_window holds two corners, so the width is w[2] - w[0] and the height w[3] - w[1].
    const int* w = d.camera->pixel_window;
    GDsw_ndc_to_pixels_2d(static_cast<int>(n), xy.data(), d.screen.data(), w[0], w[1], w[2] - w[0],
                          w[3] - w[1]);
    begin_highlight(d);
    draw_shape(d.view, d.shape, d.screen);
    // A drag starts from these pixels, and its first redraw must hit them exactly to cancel the
    // highlight drawn here.
    d.saved_screen = d.screen;
    GDstack_pop(d.view);
}

// The shape a selection is dragged as: a marker for a vertex, else by the cell type.
Shape drag_shape(const EditMeshData& d, bool* known) {
    *known = true;
    if (d.sel_mode == 0) return Shape::marker;
    switch (d.sel_type) {
        case kPoint:
            return d.nodes.size() == 1 ? Shape::marker : Shape::points;
        case kLine:
            return Shape::lines;
        case kPolyline:
            return Shape::polyline;
        case kTri:
        case kQuad:
        case kPolytri:
            return Shape::tris;
        // A polyhedron cell ends up here, so it can be highlighted but not dragged.
        default:
            *known = false;
            return Shape::none;
    }
}

// The move from the last accepted position, kept within what a pixel step can be.
int pixel_step(int to, int from) {
    // The difference is taken in 64 bits to keep it from overflowing. The bound loses nothing, as
    // a step of 65536 already carries any 16-bit pixel past the range px16 clamps to.
    return static_cast<int>(std::clamp<int64_t>(int64_t(to) - from, -65536, 65536));
}

// Follows one drag through its states: 1 is the press, 2 a move, 3 the release. Only pixels change
// here; the field is left to updfield, which waits for modified.
void modify(EditMeshData& d, int state, int x, int y) {
    int dx = 0, dy = 0;
    if (state == 1) {
        d.work_screen = d.saved_screen;
        d.last_x = x;
        d.last_y = y;
        d.drag = 1;
        return;
    }
    if (state == 2 && d.drag != 0) {
        dx = pixel_step(x, d.last_x);
        dy = pixel_step(y, d.last_y);
        // Steps of at most 5 pixels on both axes are ignored, and last_x and last_y stay put so
        // that they add up: from 100, a move to 104 is skipped, and one to 107 then counts as 7.
        if (std::abs(dx) <= 5 && std::abs(dy) <= 5) return;
        d.last_x = x;
        d.last_y = y;
        d.drag = 2;
    } else if (state == 3 && d.drag == 2) {
        // A release counts only after an accepted move, so a plain click changes nothing. The last
        // few pixels are taken without the threshold: from 107 to 109 the shape still moves by 2.
        dx = pixel_step(x, d.last_x);
        dy = pixel_step(y, d.last_y);
        d.drag = 3;
    }
    if ((dx != 0 || dy != 0) && !d.work_screen.empty()) {
        bool known = true;
        const Shape shape = drag_shape(d, &known);
        begin_highlight(d);
        GDview* v = d.view;
        if (!known) {
            edit_error(kModify, "Unknown/unsupported cell set type");
        } else {
            const size_t moved = d.sel_mode == 0 ? 1 : d.work_screen.size() / 2;
            std::vector<int16_t> pts(d.work_screen.begin(),
                                     d.work_screen.begin() + static_cast<long>(2 * moved));
            // Outside draw mode 0 the shape is drawn once more at its old pixels, which erases it
            // under exclusive-or. In mode 0 the refresh in begin_highlight has cleared it already.
            if (d.draw_mode != 0) draw_shape(v, shape, pts);
            for (size_t i = 0; i < moved; ++i) {
                d.work_screen[2 * i] = px16(int64_t(d.work_screen[2 * i]) + dx);
                d.work_screen[2 * i + 1] = px16(int64_t(d.work_screen[2 * i + 1]) + dy);
            }
            pts.assign(d.work_screen.begin(), d.work_screen.begin() + static_cast<long>(2 * moved));
            draw_shape(v, shape, pts);
        }
        GDstack_pop(v);
    }
    // Reached even when the release itself did not move, since earlier steps of the drag did. The
    // next drag then starts from the new pixels.
    if (d.drag == 3) {
        d.saved_screen = d.work_screen;
        d.modified = 1;
        d.drag = 0;
    }
}

// Runs the drawing path backwards: pixels to device coordinates, then through the inverse matrix
// to the field's own. modified is cleared only after the write, so an attempt that returns early
// keeps the drag pending.
void updfield(EditMeshData& d) {
    if (!d.modified) return;
    if (!field_info(d, OM_GET_ARRAY_RW, OM_GET_ARRAY_RD)) return;
    if (!GDlocal<GDobject>(d.picked_obj, GDobject_create)) {
        d.release();
        return;
    }
    const size_t n = d.nodes.size();
    bool fits = n > 0 && d.work_screen.size() >= 2 * n && d.device.size() >= 3 * n;
    // The field may have changed since the pick, so the node numbers are tested again, against the
    // count just read.
    for (int64_t node : d.nodes) fits = fits && node >= 0 && node < d.nnodes;
    const int t = d.cell_type;
    if (t != kPoint && t != kLine && t != kPolyline && t != kTri && t != kQuad && t != kPolytri) {
        edit_error(kUpdField, "Unknown/unsupported cell set type");
        d.release();
        return;
    }
    if (!fits || (d.nspace != 2 && d.nspace != 3)) {
        d.release();
        return;
    }
    Matr4 m;
    std::memcpy(m, d.matrix, sizeof m);
    if (d.nspace == 2) {
        // Row and column 2 become those of the identity, which takes z out of the transform.
        // Otherwise a matrix that flattens z would have no inverse, though x and y alone could be
        // mapped back.
        for (int i = 0; i < 4; ++i) m[2][i] = m[i][2] = (i == 2) ? 1.0f : 0.0f;
    }
    Matr4 inv;
    MATmat4_inverse(inv, m);
    std::vector<float> ndc(2 * n);
    GDmap2d_screen_to_world(d.camera, nullptr, static_cast<int>(n), d.work_screen.data(),
                            ndc.data());
    std::vector<float> dev(3 * n);
    for (size_t i = 0; i < n; ++i) {
        dev[3 * i] = ndc[2 * i];
        dev[3 * i + 1] = ndc[2 * i + 1];
        // A pixel carries no depth, so each node gets back the one draw_selection computed for it.
        dev[3 * i + 2] = d.device[3 * i + 2];
    }
    std::vector<float> out(static_cast<size_t>(d.nspace) * n);
    if (d.nspace == 2)
        MATxform_verts3to2(static_cast<int>(n), dev.data(), inv, out.data(), 0);
    else
        MATxform_verts3(static_cast<int>(n), dev.data(), inv, out.data());
    const auto put = [&](int64_t node, size_t i) {
        std::copy_n(out.data() + d.nspace * i, d.nspace, d.coords.get() + node * d.nspace);
    };
    for (size_t i = 0; i < n; ++i) put(d.nodes[i], i);
    const int64_t k = d.pick.conn_index;
    // A closed polyline stores its meeting point twice. With start 10 and end 14, a dragged node
    // 10 is also written to 14 and the reverse, so the loop stays closed. In mode 2 both ends are
    // in the selection already.
    if (d.closed && t == kPolyline && k >= 0 && k + 1 < d.conn.size()) {
        const int64_t s = d.conn[k], e = d.conn[k + 1];
        if (d.sel_mode == 0) {
            if (d.nodes[0] == s)
                put(e, 0);
            else if (d.nodes[0] == e)
                put(s, 0);
        } else if (d.sel_mode == 1 && n >= 2) {
            // The first segment holds the start node and the last segment the end node, so each
            // copies its outer point to the opposite end.
            if (d.nodes[0] == s) put(e, 0);
            if (d.nodes[1] == e) put(s, 1);
        }
    }
    // The write access to the coordinates ends here, and clearing modified keeps a later done
    // input from writing the same drag again.
    d.release();
    d.modified = 0;
}

// Rows [lo, lo + r) of an array of `rows` rows of `width` elements of `type` taken out.
bool drop_rows(std::vector<char>& bytes, int type, int64_t width, int64_t lo, int64_t r) {
    // Works in bytes so that one routine serves every element type: rows of 3 four-byte floats
    // take 12 bytes, and dropping 1 row at row 2 removes bytes 24 to 35.
    const int64_t row = int64_t(DTYPEtype_size_of(type)) * width;
    if (row <= 0) return false;
    const int64_t rows = static_cast<int64_t>(bytes.size()) / row;
    // Rows that do not all exist give false and leave the array untouched.
    if (lo < 0 || lo + r > rows) return false;
    bytes.erase(bytes.begin() + lo * row, bytes.begin() + (lo + r) * row);
    return true;
}

// One data component's values, kept aside while nodes or cells are removed so that values stay
// with their nodes and cells.
struct NodeComp {
    int type = 0;
    std::vector<char> bytes;
};

// Every data component of a field's nodes or a set's cells, rows lo .. lo + r - 1 taken out.
// `node` picks the node data of `id` (a field) or the cell data of `id` (a cell set).
std::vector<NodeComp> data_without(OMobj_id id, bool node, int64_t lo, int64_t r) {
    std::vector<NodeComp> comps;
    int ncomp = 0;
    if ((node ? FLDget_node_data_ncomp(id, &ncomp) : FLDget_cell_data_ncomp(id, &ncomp)) != 1)
        return comps;
    for (int i = 0; i < ncomp; ++i) {
        NodeComp c;
        int veclen = 0;
        void* p = nullptr;
        int64_t size = 0;
        c.type = -1;
        const bool got =
            node ? FLDget_node_data_veclen(id, i, &veclen) == 1 &&
                       FLDget_node_data_v(id, i, &c.type, &p, &size, OM_GET_ARRAY_RD) == 1
                 : FLDget_cell_data_veclen(id, i, &veclen) == 1 &&
                       FLDget_cell_data_v(id, i, &c.type, &p, &size, OM_GET_ARRAY_RD) == 1;
        if (got && p) {
            const char* b = static_cast<const char*>(p);
            // The values are copied out because the caller changes the field's counts before they
            // are put back.
            c.bytes.assign(b, b + size * DTYPEtype_size_of(c.type));
            ARRfree(p);
            if (!drop_rows(c.bytes, c.type, veclen, lo, r)) c.bytes.clear();
        }
        // A component that could not be read still takes its place in the list, because put_back
        // uses the position as the component number.
        comps.push_back(std::move(c));
    }
    return comps;
}

void put_back(std::vector<NodeComp>& comps, bool node, OMobj_id id) {
    for (size_t i = 0; i < comps.size(); ++i) {
        NodeComp& c = comps[i];
        const int size = DTYPEtype_size_of(c.type);
        // A component whose type has no size is passed over, and the index moves on so that the
        // others keep their numbers.
        if (size <= 0) continue;
        const int64_t count = static_cast<int64_t>(c.bytes.size()) / size;
        if (node)
            FLDset_node_data(id, static_cast<int>(i), c.bytes.data(), c.type, count,
                             OM_SET_ARRAY_COPY);
        else
            FLDset_cell_data(id, static_cast<int>(i), c.bytes.data(), c.type, count,
                             OM_SET_ARRAY_COPY);
    }
}

// Entries above the removed nodes move down by the count removed, in every cell set.
void renumber_sets(OMobj_id field, int64_t hi, int64_t r) {
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1) return;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        int type = 0;
        if (FLDget_cell_set(field, s, &set) != 1 || FLDget_cell_type(set, &type) != 1) continue;
        ArrBlock<int64_t> list;
        int64_t size = 0;
        const int got = poly_type(type)
                            ? FLDget_poly_connect(set, list.out(), &size, OM_GET_ARRAY_RW)
                            : FLDget_node_connect(set, list.out(), &size, OM_GET_ARRAY_RW);
        if (got != 1 || !list) continue;
        // Poly lists hold node numbers too, so both kinds are treated alike. With nodes 4 and 5
        // removed, hi is 5 and r is 2, and node 6 becomes 4.
        for (int64_t i = 0; i < size; ++i)
            if (list[i] > hi) list[i] -= r;
    }
}

// Works in two stages: first it only decides which nodes, lo to lo + r - 1, and which cell to take
// out, then it copies, releases and rewrites the field. If r is 0 after the first stage, the field
// is left as it was.
void delfield(EditMeshData& d) {
    if (!field_info(d, OM_GET_ARRAY_RW, OM_GET_ARRAY_RW)) return;
    const int64_t c = d.pick.cell_index;
    const int64_t k = d.pick.conn_index;
    const int64_t csize = d.conn.size();
    // An entry outside the list reads as -1, which the range checks below turn into a refusal.
    const auto entry = [&](int64_t i) { return i >= 0 && i < csize ? d.conn[i] : -1; };
    int64_t lo = -1, r = 0;
    int64_t removed_cell = -1;  // the cell (or polyline) taken out of the set
    const int t = d.cell_type;
    const int m = d.mode;
    const int64_t s = entry(k), e = entry(k + 1);
    if (t == kPoint && m >= 0 && m <= 2) {
        lo = entry(c), r = 1, removed_cell = c;
    } else if (t == kPolyline && m >= 0 && m <= 2) {
        // Polylines are stored as pairs of start and end, so conn_index must be even, and half of
        // it is the polyline's number.
        if (s < 0 || e < s || k % 2 != 0) {
            lo = -1;
        } else if ((m == 0 && e - s < 2) || (m == 1 && e - s <= 2) || m == 2) {
            // The whole polyline goes when fewer than two nodes would remain. With nodes 10 to 12,
            // removing a vertex leaves two and is allowed, but removing a segment would leave one
            // and so takes all three. In mode 2 it goes in any case.
            lo = s, r = e + 1 - s, removed_cell = k / 2;
        } else if (m == 0) {
            // The highlighted vertex: the pick's own node when it lies on the polyline, else
            // the first node of the picked segment.
            const int64_t v = d.pick.vert_index;
            lo = v >= s && v <= e ? v : s + c, r = 1;
            if (lo < s || lo > e) lo = -1;
        } else {
            // Both nodes of the segment go, and the nodes on either side become neighbours: in 10
            // to 14 with cell index 1, nodes 11 and 12 are removed.
            lo = s + c, r = 2;
            if (c < 0 || lo + 1 > e) lo = -1;
        }
    } else if (t == kLine && (m == 1 || m == 2)) {
        lo = entry(2 * c), r = 2, removed_cell = c;
    } else if (m == 0 && (t == kLine || t == kTri || t == kQuad || t == kPolytri)) {
        // This and the refusals below leave r at 0, so they end in the release and return further
        // down.
        edit_error(kDelField, "Can't delete a point in this cell type");
    } else if ((m == 1 || m == 2) && t == kTri) {
        edit_error(kDelField, "Delete tri cell not supported");
    } else if ((m == 1 || m == 2) && t == kQuad) {
        edit_error(kDelField, "Delete quad cell not supported");
    } else if ((m == 1 || m == 2) && t == kPolytri) {
        edit_error(kDelField, "Delete polytri cell not supported");
    }
    const bool chosen = r > 0;
    if (chosen &&
        (lo < 0 || lo + r > d.nnodes || (removed_cell >= 0 && removed_cell >= d.ncells))) {
        edit_error(kDelField, "The picked cell does not fit the field");
        r = 0;
    }
    if (r == 0) {
        d.release();
        return;
    }
    const OMobj_id field = d.pick.field;
    const OMobj_id set = d.pick.cell_set;
    // The set's connectivity without the removed cell.
    std::vector<int64_t> kept(d.conn.begin(), d.conn.end());
    if (removed_cell >= 0) {
        // Entries per cell: a start and an end for a polyline, the cell's nodes otherwise.
        // Removing polyline 1 erases entries 2 and 3.
        const int64_t per = poly_type(t) ? 2 : d.nodes_per_cell;
        kept.erase(kept.begin() + removed_cell * per, kept.begin() + (removed_cell + 1) * per);
    }
    std::vector<float> xyz(d.coords.begin(), d.coords.end());
    xyz.erase(xyz.begin() + lo * d.nspace, xyz.begin() + (lo + r) * d.nspace);
    const int64_t nnodes = d.nnodes;
    const int64_t ncells = d.ncells;
    // The copies in kept and xyz are complete by now, and the held arrays are let go before the
    // field is resized and its lists are set anew.
    d.release();

    // With no node left the field is cleared whole, and there is nothing to put back or renumber.
    if (r == nnodes) {
        GDfield_clear(field);
        return;
    }
    // The data has to be read while it still has a row for each old node; later the rows would not
    // match lo and r.
    std::vector<NodeComp> node_data = data_without(field, true, lo, r);
    std::vector<NodeComp> cell_data;
    if (removed_cell >= 0) cell_data = data_without(set, false, removed_cell, 1);
    FLDset_nnodes(field, nnodes - r);
    FLDset_coord(field, xyz.data(), static_cast<int64_t>(xyz.size()), OM_SET_ARRAY_COPY);
    put_back(node_data, true, field);
    if (removed_cell >= 0) {
        // The last cell takes its set with it, and the cell data read above is then dropped.
        if (ncells - 1 == 0) {
            FLDdel_cell_set(field, set);
        } else {
            if (poly_type(t)) {
                FLDset_npolys(set, static_cast<int>(ncells - 1));
                FLDset_poly_connect(set, kept.data(), static_cast<int64_t>(kept.size()),
                                    OM_SET_ARRAY_COPY);
            } else {
                FLDset_ncells(set, ncells - 1);
                FLDset_node_connect(set, kept.data(), static_cast<int64_t>(kept.size()),
                                    OM_SET_ARRAY_COPY);
            }
            put_back(cell_data, false, set);
        }
    }
    // Comes last because kept still holds the old node numbers; renumbering sooner would be undone
    // by the lists set above.
    renumber_sets(field, lo + r - 1, r);
}

}  // namespace

int GDedit_mesh_create(OMobj_id module, int, int) {
    return create_state<EditMeshData>(module);
}

int GDedit_mesh_delete(OMobj_id module, int, int) {
    return delete_state<EditMeshData>(module);
}

// A missing state, picked object or trigger subobject returns 0, while a view, camera or pick that
// cannot be used returns 1. After the pick, the inputs are tested in the order state, done,
// remove, and one that fires ends the run, so at most one of these three acts.
int GDedit_mesh_update(OMobj_id module, int, int) {
    EditMeshData* d = kt::om::ObjectState<EditMeshData>(module, "local_ptr").get();
    if (!d) return 0;
    const int last_run = last_run_of(module);
    if (last_run < 0) return 0;
    if (!edit_inputs(module, *d)) return 1;
    if (!GDget_int_val(module, "immed", &d->immed)) d->immed = 0;
    OMobj_id picked = OMnull_obj;
    if (GDget_refer_db(module, "picked_obj", &picked) <= 0) return 0;
    d->picked_obj = picked;
    const OMobj_id pick_ref = OMfind_subobj(module, OMstr_to_name("picked_obj"), 0);
    if (OMget_obj_seq(pick_ref, OMnull_obj, 3) > last_run) {
        // The mode is read only along with a new pick, so changing it alone does not affect the
        // present selection.
        const OMobj_id mode = OMfind_subobj(module, OMstr_to_name("mode"), 1);
        if (OMis_null_obj(mode) || OMget_int_val(mode, &d->mode) != 1) d->mode = 0;
        // A new pick abandons a drag that was not written. In exclusive-or drawing its shape is
        // still on the screen, so the view is refreshed before the new highlight.
        if (d->modified && d->draw_mode == 1) refresh_view(d->view);
        d->modified = 0;
        if (!read_pick(*d)) return 1;
        if (!field_info(*d, OM_GET_ARRAY_RD, OM_GET_ARRAY_RD)) return 1;
        if (select_nodes(*d)) draw_selection(*d);
        // The arrays must not stay held between runs; the node numbers and pixels that a drag
        // needs are kept apart from them.
        d->release();
    }
    const OMobj_id state = OMfind_subobj(module, OMstr_to_name("state"), 1);
    if (OMis_null_obj(state)) return 0;
    if (OMget_obj_seq(state, OMnull_obj, 3) > last_run) {
        int st = 0, x = 0, y = 0;
        if (OMget_int_val(state, &st) != 1 || !GDget_int_val(module, "x", &x) ||
            !GDget_int_val(module, "y", &y))
            return 0;
        modify(*d, st, x, y);
        // With immed set the release writes the field at once. Otherwise the result waits for
        // done, and further drags add up because each starts from saved_screen.
        if (st == 3 && d->immed) updfield(*d);
        return 1;
    }
    const OMobj_id done = OMfind_subobj(module, OMstr_to_name("done"), 1);
    if (OMis_null_obj(done)) return 0;
    if (OMget_obj_seq(done, OMnull_obj, 3) > last_run) {
        updfield(*d);
        return 1;
    }
    const OMobj_id remove = OMfind_subobj(module, OMstr_to_name("remove"), 1);
    if (OMis_null_obj(remove)) return 0;
    // The removal relies on the last pick that was read: delfield returns at once when have_pick
    // is false.
    if (OMget_obj_seq(remove, OMnull_obj, 3) > last_run) delfield(*d);
    return 1;
}
