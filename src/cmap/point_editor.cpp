/*
 * Turns mouse events in a view into edits of a 2D point field: a press inserts, removes or selects
 * a point, a drag previews the constrained position, and a release stores it. The state carried
 * from one event to the next sits in a PEpoint_buffer that create_buffer allocates and the
 * module's "point_buffer" holds, so create_buffer has to run before update. On an event update
 * refreshes that buffer through the scene set with PEset_scene, copies the module's settings into
 * it, and hands it to an Event whose steps change the field and the module's members. An index of
 * -1 in the buffer means that no point is selected, and other values count floats in the x, y
 * array, not points.
 */
#include "src/cmap/point_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/om/object_state.h"
#include "src/cmap/cmap_classes.h"
#include "src/cmap/cmap_status.h"
#include "src/cmap/cmap_util.h"
#include "src/gd/scene/gd_dmap.h"

using kt_cmap::has;
using kt_cmap::kPointEditorFile;
using kt_cmap::sub;

#define STATUS(st, what) CMAP_STATUS((st), kPointEditorFile, (what))
#define OBJECT(id, what) CMAP_OBJECT((id), kPointEditorFile, (what))
#define POINTER(p, what) CMAP_POINTER((p), kPointEditorFile, (what))

namespace {

PEscene* g_scene = nullptr;  // a stateless strategy: the scene core's calls, set once at start-up

using BufferState = kt::om::ObjectState<PEpoint_buffer>;

// Follows a reference one step. An id that refers to nothing, or a null id, comes back unchanged,
// so the caller still has to check the result where null matters.
OMobj_id target_or_self(OMobj_id id) {
    OMobj_id t = OMnull_obj;
    if (has(id) && OMget_obj_val(id, &t) == 1 && has(t)) return t;
    return id;
}

// Reads the valid region test of one axis: a range narrower than 1e-6 imposes nothing.
bool within(float v, float lo, float hi) {
    // The negated comparison also lets a NaN bound count as no limit. With lo = hi = 0, the state
    // of an unset region, any v passes; with 0 and 255 both ends are still inside.
    return !(std::fabs(hi - lo) > 1e-6f) || (lo <= v && v <= hi);
}
bool inside(const PEpoint_buffer& b, float x, float y) {
    return within(x, b.valid_region[0], b.valid_region[1]) && within(y, b.valid_region[2], b.valid_region[3]);
}
float clamp_axis(float v, float lo, float hi) {
    // Uses the same width test as within, so an axis that accepts any value there is not pulled to
    // a bound here.
    if (!(std::fabs(hi - lo) > 1e-6f)) return v;
    return v < lo ? lo : (v > hi ? hi : v);
}

// The connectivity of the picked cell set gives the node of the picked cell; -1 when there is
// none. *last is the index of the last entry.
int64_t picked_node(const PEpoint_buffer& b, int64_t* last) {
    int64_t* conn = nullptr;
    int64_t size = 0;
    const int st = FLDget_node_connect(b.pick.cell_set, &conn, &size, OM_GET_ARRAY_RD);
    const ArrBlock<int64_t> hold(conn, size);
    if (st != 1 && !STATUS(st, "Error getting highlight cell set connectivity")) return -1;
    // The picked cell number indexes the connectivity directly, which works because a point cell
    // has one node. The bounds test also covers a pick left from a larger cell set.
    if (!conn || b.pick.cell < 0 || b.pick.cell >= size) return -1;
    if (last) *last = size - 1;
    return conn[b.pick.cell];
}

// The node data components of the field as float blocks of veclen values, for moving points.
template <typename Fn>
void for_each_float_component(OMobj_id field, const char* what_ncomp, const char* what_veclen,
                              const char* what_data, Fn fn) {
    int ncomp = 0;
    // Status 0 is taken as a field without node data and ends quietly with no component; other
    // statuses go through the reporting check.
    const int st = FLDget_node_data_ncomp(field, &ncomp);
    if (st == 0) ncomp = 0;
    else if (!STATUS(st, what_ncomp)) return;
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 0;
        if (!STATUS(FLDget_node_data_veclen(field, c, &veclen), what_veclen)) return;
        int type = OM_TYPE_UNSET;
        void* values = nullptr;
        int64_t size = 0;
        const int got = FLDget_node_data_v(field, c, &type, &values, &size, OM_GET_ARRAY_RW);
        ArrBlock<void> hold(values, size);
        if (got != 1 && !STATUS(got, what_data)) return;
        if (!values) continue;
        // A component of another type ends the loop, so components before it have been changed and
        // those after it have not.
        if (type != DTYPE_FLOAT) {
            ERRerror(kPointEditorFile, 0, ERR_ERROR, "Only node_data of type float implemented");
            return;
        }
        // The callback gets the number of floats, not of nodes: 4 nodes with a veclen of 3 arrive
        // as 12, which is why the callers compare it with veclen times a node count.
        fn(static_cast<float*>(values), size, veclen);
    }
}

}  // namespace

// The index needs -1 after the general reset because 0 is a valid selection, the x of the first
// point.
void PEreset_buffer(PEpoint_buffer* b) {
    *b = PEpoint_buffer{};
    b->current_index = -1;
    b->highlight_drawn = 0;
}

// Keeps the bare pointer and takes no ownership, so the scene must outlive its use by the editor.
// While it is null, PEget_point_data fails and PEworld_to_screen leaves its output untouched.
void PEset_scene(PEscene* scene) {
    g_scene = scene;
}

PEscene* PEget_scene() {
    return g_scene;
}

// Brings the stored buffer up to date for the current view and pick, and hands it out. *out is
// written on success alone, so a caller must not use its pointer after a 0. The buffer stays owned
// by the module; a failure part way can leave it with some values already refreshed.
int PEget_point_data(OMobj_id point_buffer, OMobj_id view, OMobj_id camera, OMobj_id point_object,
                     PEpoint_buffer** out) {
    void* p = nullptr;
    if (!STATUS(OMget_ptr_val(point_buffer, &p, 0), "Unable to get buffer pointer")) return 0;
    auto* b = static_cast<PEpoint_buffer*>(p);
    if (!b) {
        ERRerror("PEget_point_data", 0, ERR_ERROR, "Point buffer is NULL");
        return 0;
    }
    PEscene* scene = PEget_scene();
    if (!scene) {
        ERRverror("modPointEditor", ERR_ERROR, "no view is available to edit the points in");
        return 0;
    }
    if (!scene->get_point_data(view, camera, point_object, b)) return 0;
    if (b->npicked <= 0) b->cell_type = 0;
    Matr4 m, inv;
    std::memcpy(m, b->matrix, sizeof m);
    // A matrix that cannot be inverted leaves the previous inverse in place instead of overwriting
    // it with an undefined result.
    if (MATmat4_inverse(inv, m) == 1) std::memcpy(b->inverse, inv, sizeof inv);
    const OMobj_id input = OMfind_subobj(point_object, OMstr_to_name("input"), 0);
    if (!OBJECT(input, "Get the field id")) return 0;
    // The edits must reach the field that "input" refers to, so the reference is resolved here
    // once for the event steps and clear_buffer.
    b->input = target_or_self(input);
    *out = b;
    return 1;
}

void PEworld_to_screen(int count, const float* xy, int16_t* screen, PEpoint_buffer* b) {
    // The limit comes from ndc below, which has room for two x, y pairs; a larger count would
    // write past it.
    if (count > 2) {
        ERRerror("PEworld_to_screen", 0, ERR_WARNING, "Maximum number of verts exceeded");
        count = 2;
    }
    float ndc[4];
    Matr4 m;
    std::memcpy(m, b->matrix, sizeof m);
    MATxform_verts2(count, xy, m, ndc);
    if (PEscene* scene = PEget_scene()) scene->ndc_to_pixels(*b, count, ndc, screen);
}

namespace {

// The editor's steps on one event, with the module's members and the buffer at hand.
struct Event {
    modPointEditor& ed;
    PEpoint_buffer& b;
    PEscene& scene;
    float k, d;  // data value = k * x + d

    void set_current_point(float x, float y) {
        float* cp = static_cast<float*>(ed.current_point.ret_typed_array_ptr(DTYPE_FLOAT, OM_GET_ARRAY_RW));
        ArrBlock<float> hold(cp, 2);
        if (cp) cp[0] = x, cp[1] = y;
    }

    // Mouse pixels to the object's coordinates, through "current_point".
    bool locate(const int16_t screen[2], const char* what) {
        int size = 0;
        float* cp = static_cast<float*>(ed.current_point.ret_typed_array_ptr(DTYPE_FLOAT, OM_GET_ARRAY_RW, &size));
        ArrBlock<float> hold(cp, size);
        // Both coordinates are written through this pointer, so a shorter array is refused. The
        // null passed to POINTER forces its report, and the second report adds the caller's
        // description.
        if (!cp || size < 2) {
            POINTER(nullptr, "Unable to get current point array pointer");
            kt_cmap::check_status(0, __LINE__, kPointEditorFile, what);
            return false;
        }
        // The result is written straight into the module's "current_point" and then copied to the
        // buffer, so the two agree until snap or constrain adjusts the buffer's copy.
        scene.screen_to_world(b, 1, screen, cp);
        b.x = cp[0];
        b.y = cp[1];
        return true;
    }

    void insert() {
        const OMobj_id in = b.input;
        int64_t n = 0;
        if (!STATUS(FLDget_nnodes(in, &n), "Error getting number of nodes")) return;
        // The node count grows before the coordinates are opened, so that the array fetched next
        // has room for the new pair. With n = 3 the size test below asks for 8 floats.
        if (!STATUS(FLDset_nnodes(in, n + 1), "Error setting number of nodes")) return;
        kt_cmap::set_point_cells(in);
        float* c = nullptr;
        int64_t size = 0;
        const int st = FLDget_coord(in, &c, &size, OM_GET_ARRAY_RW);
        ArrBlock<float> xy(c, size);
        if (st != 1 && !STATUS(st, "Error getting field coordinates")) return;
        if (!c || size < 2 * (n + 1)) return;
        int64_t i = 0;
        int order = 0;
        // Order 1 appends, 2 and 3 sort by x or y, 4 takes the given index, and anything else, an
        // unreadable setting included, inserts at the front.
        if (ed.insert_order.get_int_val(&order) != 1) order = 0;
        switch (order) {
            case 1: i = n; break;
            case 2:
            case 3: {
                const int axis = order - 2;
                const float v = axis == 0 ? b.x : b.y;
                i = n;
                // The search stops at the first strictly greater value, so a point equal to an
                // existing one goes after it: among x values 10, 20, 30 a new 20 gets index 2. The
                // result is a sorted row if the points were in ascending order before.
                for (int64_t j = 0; j < n; ++j)
                    if (c[2 * j + axis] > v) {
                        i = j;
                        break;
                    }
                break;
            }
            case 4: {
                const int s = ed.specified_index;
                i = s >= 0 && s <= n ? s : 0;
                break;
            }
            default: i = 0; break;
        }
        b.current_index = i;
        // Moves the tail up from the end so that no pair is overwritten before it is copied: with
        // n = 3 and i = 1, point 2 goes to 3, then point 1 to 2.
        for (int64_t j = n - 1; j >= i; --j) {
            c[2 * (j + 1)] = c[2 * j];
            c[2 * (j + 1) + 1] = c[2 * j + 1];
        }
        c[2 * i] = b.x;
        c[2 * i + 1] = b.y;
        const float v = k * b.x + d;
        ed.real_scalar = v;
        xy.reset();
        const OMobj_id dmap = target_or_self(ed.datamap.obj_id());
        for_each_float_component(in, "Error getting number of components", "Error getting veclen",
                                 "Error getting field node_data", [&](float* vals, int64_t count, int veclen) {
                                     // A component too short for the added node is skipped, since
                                     // the shift below writes up to value veclen * (n + 1).
                                     if (veclen < 1 || count < veclen * (n + 1)) return;
                                     for (int64_t j = n - 1; j >= i; --j)
                                         std::copy(vals + veclen * j, vals + veclen * (j + 1), vals + veclen * (j + 1));
                                     // White stands unless the datamap lookup replaces it. The
                                     // copy below is capped at three values because rgb holds no
                                     // more, even if veclen is 4.
                                     float rgb[3] = {1, 1, 1};
                                     GDgen_colors(1, DTYPE_FLOAT, &v, dmap, rgb);
                                     std::copy(rgb, rgb + std::min(veclen, 3), vals + veclen * i);
                                 });
        ed.current_point_id = static_cast<int>(i);
        // The new point is not left selected, so dragging on with the same press does not move it.
        b.current_index = -1;
    }

    void remove() {
        int64_t last = 0;
        const int64_t p = picked_node(b, &last);
        if (p < 0) return;
        b.current_index = 2 * p;
        // A pinned end point cannot be deleted. The comparison with last relies on the
        // connectivity holding one entry per node in order, so that its last entry index is also
        // the last node's number.
        if ((static_cast<int>(ed.fixed_x_first_point) == 1 && p == 0) ||
            (static_cast<int>(ed.fixed_x_last_point) == 1 && p == last)) {
            b.current_index = -1;
            return;
        }
        const OMobj_id in = b.input;
        float* c = nullptr;
        int64_t size = 0;
        const int st = FLDget_coord(in, &c, &size, OM_GET_ARRAY_RW);
        ArrBlock<float> xy(c, size);
        if (!c || st != 1 || 2 * p + 2 > size) {
            if (st != 1) STATUS(st, "Error getting field coordinates");
            b.current_index = -1;
            return;
        }
        // Closes the gap by moving the later pairs down one place; copying forwards is correct for
        // this overlap. With 3 points and p = 1, floats 4 and 5 move to 2 and 3.
        std::copy(c + 2 * p + 2, c + size, c + 2 * p);
        ed.current_point_id = static_cast<int>(p);
        // After the move, c[2 * p] is the x of the point that followed the deleted one, so the
        // data value becomes that neighbour's. Deleting the last point leaves no neighbour and the
        // value stays.
        if (2 * p + 2 < size) ed.real_scalar = k * c[2 * p] + d;
        xy.reset();
        for_each_float_component(in, "Error getting number components", "Error getting veclen",
                                 "Error getting field node data", [&](float* vals, int64_t count, int veclen) {
                                     if (veclen < 1 || veclen * (p + 1) > count) return;
                                     std::copy(vals + veclen * (p + 1), vals + count, vals + veclen * p);
                                 });
        const OMobj_id picked = has(b.pick.field) ? b.pick.field : in;
        // The count is lowered after both kinds of array are compacted, because the entry it cuts
        // off is the last one, now a leftover copy. A size of 6 floats gives 2 nodes.
        if (STATUS(FLDset_nnodes(picked, size / 2 - 1), "Error setting number of nodes"))
            kt_cmap::set_point_cells(picked);
        b.current_index = -1;
    }

    void select() {
        const int64_t p = picked_node(b, nullptr);
        if (p < 0) return;
        // Stored as the position of the point's x in the flat array, so node 3 becomes 6 and its y
        // is at 7. constrain reads it that way during the drag and on release.
        b.current_index = 2 * p;
        ed.current_point_id = static_cast<int>(p);
    }

    // Keeps the moved point within its constraints; on release the point is stored.
    bool constrain(bool commit) {
        // The point is looked up in the picked field where there is one, and in the editor's input
        // field otherwise.
        const OMobj_id field = has(b.pick.field) ? b.pick.field : b.input;
        const int64_t i = b.current_index;
        {
            float* c = nullptr;
            int64_t size = 0;
            const int st = FLDget_coord(field, &c, &size, OM_GET_ARRAY_RD);
            const ArrBlock<float> hold(c, size);
            // A failed read is reported but does not stop the event; false is returned solely when
            // storing the point fails.
            if (st != 1) {
                STATUS(st, "Error getting pick field coordinates");
                return true;
            }
            if (!c || i < 0 || i + 1 >= size) return true;
            // This is the x position of the last point, not its number: 4 points give size 8 and
            // last 6.
            const int64_t last = size - 2;
            // Limits the point to the stored x of its neighbours, so the order along x survives a
            // drag. Between neighbours at 10 and 30, a mouse at 35 gives 30. End points are
            // limited on their inner side alone.
            if (b.no_x_overlap == 1) {
                if (i > 0 && c[i - 2] > b.x) b.x = c[i - 2];
                if (i < last && c[i + 2] < b.x) b.x = c[i + 2];
            }
            if (b.no_y_overlap == 1) {
                if (i > 0 && c[i - 1] > b.y) b.y = c[i - 1];
                if (i < last && c[i + 3] < b.y) b.y = c[i + 3];
            }
            // Translation 1 keeps the stored y, so the point moves along x; 2 keeps the stored x.
            if (b.translation == 1) b.y = c[i + 1];
            if (b.translation == 2) b.x = c[i];
            // The order of these steps sets their priority. The region overrides the neighbour
            // limits and the frozen axis, and a pinned end comes last and overrides the region: a
            // first point stored at x = -5 stays there even if the region starts at 0.
            b.x = clamp_axis(b.x, b.valid_region[0], b.valid_region[1]);
            b.y = clamp_axis(b.y, b.valid_region[2], b.valid_region[3]);
            if (b.fixed_x_first_point == 1 && i == 0) b.x = c[0];
            if (b.fixed_x_last_point == 1 && i == last) b.x = c[last];
        }
        const float xy[2] = {b.x, b.y};
        // Projects the corrected position back to pixels, so that the highlight shows where the
        // point will land and not where the mouse is.
        PEworld_to_screen(1, xy, b.screen, &b);
        // A drag stops here without touching the field, so the limits above keep comparing with
        // the positions from before the drag.
        if (!commit) return true;
        ed.real_scalar = k * b.x + d;
        float* c = nullptr;
        int64_t size = 0;
        const int st = FLDget_coord(field, &c, &size, OM_GET_ARRAY_RW);
        ArrBlock<float> hold(c, size);
        if (!STATUS(st, "Error getting pick field coordinates")) return false;
        if (c && i + 1 < size) {
            c[i] = b.x;
            c[i + 1] = b.y;
        }
        hold.reset();
        return STATUS(FLDset_nnodes(field, size / 2), "Error setting pick field number of nodes");
    }

    void snap() {
        // A picked vertex pulls the position onto itself: its coordinates are projected to pixels
        // and located again, which also updates "current_point". With nothing picked but a point
        // selected, the mouse position is constrained instead.
        if (b.npicked > 0 && b.cell_type == 1) {
            const float xy[2] = {b.pick.point[0], b.pick.point[1]};
            PEworld_to_screen(1, xy, b.screen, &b);
            locate(b.screen, "Unable to calculate picked point world coordinates");
        } else if (b.npicked <= 0 && b.current_index != -1) {
            constrain(false);
        }
    }

    void square(const int16_t at[2]) {
        const int16_t sx = at[0], sy = at[1];
        // Five points close the outline by repeating the first. Around pixel (100, 50) the corners
        // run from (97, 47) to (103, 53).
        const int16_t pts[10] = {static_cast<int16_t>(sx - 3), static_cast<int16_t>(sy - 3),
                                 static_cast<int16_t>(sx + 3), static_cast<int16_t>(sy - 3),
                                 static_cast<int16_t>(sx + 3), static_cast<int16_t>(sy + 3),
                                 static_cast<int16_t>(sx - 3), static_cast<int16_t>(sy + 3),
                                 static_cast<int16_t>(sx - 3), static_cast<int16_t>(sy - 3)};
        scene.draw_polygon(b, 5, pts);
    }

    void highlight() {
        // Mode 0 has the view refreshed before drawing. Other modes leave it as it is, and a
        // square still marked as drawn is drawn again at its saved place before the new one.
        if (b.draw_mode == 0) scene.refresh_view(b);
        scene.begin_highlight(b);
        if (b.highlight_drawn == 1) {
            square(b.saved_screen);
            b.highlight_drawn = 0;
        }
        if (b.current_index != -1 || b.npicked > 0) {
            square(b.screen);
            if (b.draw_mode == 1) {
                // The position is saved separately because the next event overwrites b.screen
                // before this square is dealt with.
                b.highlight_drawn = 1;
                b.saved_screen[0] = b.screen[0];
                b.saved_screen[1] = b.screen[1];
            } else {
                b.highlight_drawn = 0;
            }
        }
        scene.end_highlight(b);
    }
};

int interactor_int(OMobj_id interactor, const char* name) {
    int v = 0;
    // An unreadable member gives 0, which update cannot tell from button 0 or from no modifier.
    return OMget_name_int_val(interactor, OMstr_to_name(name), &v) == 1 ? v : 0;
}

}  // namespace

int modPointEditor::create_buffer(int, int) {
    const BufferState state(OMXgroup::obj_id(), "point_buffer");
    // A buffer stored already is released first.
    auto made = std::unique_ptr<PEpoint_buffer>(new (std::nothrow) PEpoint_buffer);
    // The nothrow allocation returns null on failure, and leaving here keeps the buffer that is
    // already stored.
    if (!POINTER(made.get(), "Unable to allocate memory for the cut line buffer")) return 0;
    PEreset_buffer(made.get());
    return STATUS(state.reset(std::move(made)) ? 1 : 0, "Unable to set buffer pointer") ? 1 : 0;
}

int modPointEditor::delete_buffer(int, int) {
    const BufferState state(OMXgroup::obj_id(), "point_buffer");
    if (!state.get()) {
        ERRerror(kPointEditorFile, 0, ERR_ERROR, "Point buffer is NULL");
        return 0;
    }
    return state.reset() ? 1 : 0;
}

int modPointEditor::clear_buffer(int, int) {
    const BufferState state(OMXgroup::obj_id(), "point_buffer");
    // Without a buffer there is nothing to clear and that is a success, whereas delete_buffer
    // reports it as an error.
    if (!state.get()) return 1;
    PEpoint_buffer* b = nullptr;
    if (!PEget_point_data(point_buffer.obj_id(), view.obj_id(), camera.obj_id(), point_object.obj_id(), &b)) {
        kt_cmap::check_status(0, __LINE__, kPointEditorFile, "Unable to get buffer pointer");
        return 0;
    }
    int64_t n = 0;
    if (!STATUS(FLDget_nnodes(b->input, &n), "Unable to get number of nodes in field")) return 0;
    if (n > 0) {
        if (!STATUS(FLDset_nnodes(b->input, 0), "Unable to set number of nodes in field")) return 0;
        kt_cmap::set_point_cells(b->input);
        if (!STATUS(FLDset_coord(b->input, nullptr, 0, OM_SET_ARRAY_FREE), "Unable to set coordinate array")) return 0;
    }
    // The reset comes last because b->input is needed up to here. It also drops the selection,
    // whose index would point into the emptied array.
    PEreset_buffer(b);
    return 1;
}

// Handles one interactor event, where state 1 is the press, 2 the drag and 3 the release. Returns
// 1 when the editor is inactive or the event is ignored, and 0 when a needed value cannot be read
// or the moved point cannot be stored.
int modPointEditor::update(int, int) {
    if (static_cast<int>(active) == 0) return 1;
    const float k = static_cast<float>(static_cast<double>(convert_ratio));
    const float d = static_cast<float>(static_cast<double>(data_min));
    PEpoint_buffer* b = nullptr;
    if (!PEget_point_data(point_buffer.obj_id(), view.obj_id(), camera.obj_id(), point_object.obj_id(), &b)) {
        kt_cmap::check_status(0, __LINE__, kPointEditorFile, "Unable to get buffer pointer");
        return 0;
    }
    int ncolor = 0;
    float* colour = static_cast<float*>(highlight_color.ret_typed_array_ptr(DTYPE_FLOAT, OM_GET_ARRAY_RD, &ncolor));
    {
        const ArrBlock<float> hold(colour, ncolor);
        if (!colour || ncolor < 3) {
            POINTER(nullptr, "Unable to get point highlight color array pointer");
            kt_cmap::check_status(0, __LINE__, kPointEditorFile, "Unable to set draw colors");
            return 0;
        }
        std::copy(colour, colour + 3, b->highlight_color);
    }
    const int state = interactor.state;
    const int16_t screen[2] = {static_cast<int16_t>(static_cast<int>(interactor.x)),
                               static_cast<int16_t>(static_cast<int>(interactor.y))};
    // A drag or a release that no press began (the press went to another window, or the
    // editor was switched on in between) edits nothing.
    if ((state == 2 || state == 3) && !b->pressed) return 1;
    b->screen[0] = screen[0];
    b->screen[1] = screen[1];
    int mode = 0;
    if (draw_mode.get_int_val(&mode) != 1) mode = 0;
    b->draw_mode = mode;
    b->line_width = static_cast<int>(static_cast<double>(highlight_width));
    b->valid_region[0] = static_cast<float>(static_cast<double>(valid_min_x));
    b->valid_region[1] = static_cast<float>(static_cast<double>(valid_max_x));
    b->valid_region[2] = static_cast<float>(static_cast<double>(valid_min_y));
    b->valid_region[3] = static_cast<float>(static_cast<double>(valid_max_y));
    b->no_x_overlap = no_x_overlap;
    b->no_y_overlap = no_y_overlap;
    // The setting is read directly into the buffer; if it cannot be read, 0 leaves both axes free.
    if (translation.get_int_val(&b->translation) != 1) b->translation = 0;
    b->fixed_x_first_point = fixed_x_first_point;
    b->fixed_x_last_point = fixed_x_last_point;

    // The scene can be dereferenced because PEget_point_data has already failed if there was none.
    Event ev{*this, *b, *PEget_scene(), k, d};
    // Must come before the steps below, since insert, the region test and constrain work from the
    // b->x and b->y it sets.
    if (!ev.locate(b->screen, "Unable to calculate point world coordinates")) return 0;
    const OMobj_id inter = interactor.obj_id();
    const int button = interactor_int(inter, "buttonType"), modifier = interactor_int(inter, "modType");
    if (state == 1) {
        b->pressed = 1;
        if (b->npicked > 0) current_point_id = static_cast<int>(b->pick.cell);
        // Button 2 inserts on an empty spot inside the region, and with modifier 1 removes the
        // picked point; button 0 selects. Requiring npicked to be 0 keeps an insert from stacking
        // a point on the one under the mouse.
        if (button == 2 && modifier == 0 && b->npicked == 0 && inside(*b, b->x, b->y))
            ev.insert();
        else if (button == 2 && modifier == 1 && b->npicked > 0)
            ev.remove();
        else if (button == 0 && modifier == 0 && b->current_index == -1 && b->npicked > 0)
            ev.select();
        ev.snap();
    } else if (state == 2) {
        ev.snap();
    } else if (state == 3) {
        b->pressed = 0;
        if (button == 0 && modifier == 0) {
            // Stores the point at the release position, constrained once more, before the
            // selection is dropped. The index is halved to give the point number: 6 becomes 3.
            if (b->current_index != -1 && !ev.constrain(true)) return 0;
            current_point_id = static_cast<int>(b->current_index / 2);
            b->current_index = -1;
        }
    }
    // Drawn last, so the square reflects the selection and position left by the steps above; after
    // a release with button 0 it appears only over a picked point.
    ev.highlight();
    return 1;
}

// The checks above name this file; the next file of a batch defines its own.
#undef STATUS
#undef OBJECT
#undef POINTER
