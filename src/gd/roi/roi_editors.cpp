// The two region editors: the continuous one, driven by press, drag and release, and the
// click-driven one, driven by "add", "erase" and "close" commands. Both keep their shapes in a
// region record on "local_ptr" and write them into "out_buf" on "done" (or at once with
// "immed").
#include <cstdint>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "src/gd/roi/roi.h"
#include "src/gd/roi/roi_internal.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"

using namespace kt_roi;

namespace {

// False means only that "immed" is missing, which the callers turn into a failed run. A value that
// is there but can't be read counts as 0, so output then waits for "done".
bool read_immed(OMobj_id module, int* immed) {
    const OMobj_id t = OMfind_subobj(module, OMstr_to_name("immed"), 0);
    if (OMis_null_obj(t)) return false;
    if (OMget_int_val(t, immed) != 1) *immed = 0;
    return true;
}

// Looks at completed shapes only. A first end or an open freehand region is not counted, so the
// click-driven editor tests its open region separately.
bool anything_stored(const ROIData& r) {
    return r.npoints != 0 || r.nlines != 0 || r.nbox != 0 || r.nfree != 0;
}

// The triggers both editors answer to, each fired or not since the module's last run;
// *missing set when one is not there.
struct Triggers {
    bool done = false;
    bool clear = false;
    bool redraw = false;
};

// All three triggers are read even when one is missing, because `missing` only collects the fact
// and the caller decides after the last read.
Triggers read_triggers(OMobj_id module, int last_run, bool* missing) {
    Triggers t;
    t.done = fired(module, "done", last_run, missing);
    t.clear = fired(module, "clear", last_run, missing);
    t.redraw = fired(module, "redraw", last_run, missing);
    return t;
}

// "done" writes the shapes to "out_buf" (an open one closed first when `close_open`) and clears
// them; "clear" only clears them. → whether they were cleared.
bool done_or_clear(OMobj_id module, ROIData& r, const Triggers& t, bool close_open) {
    // Writing has to come before ROIclear, which would otherwise take away the shapes to be
    // written. When both triggers fire, the shapes are written and then cleared once.
    if (t.done) ROIwrite_out_buf(module, r, close_open);
    if (!t.done && !t.clear) return false;
    ROIclear(r, true);
    return true;
}

}  // namespace

int GDroi2d_cont_create(OMobj_id module, int, int) {
    return create_state<ROIData>(module);
}

int GDroi2d_cont_delete(OMobj_id module, int, int) {
    return delete_state<ROIData>(module);
}

int GDroi2d_click_create(OMobj_id module, int, int) {
    return create_state<ROIData>(module);
}

int GDroi2d_click_delete(OMobj_id module, int, int) {
    return delete_state<ROIData>(module);
}

// One run handles one pointer event: the triggers first, then the state and position, then the
// view, and last the step of the selected shape. Returns 0 when an input can't be had and 1
// otherwise, also when there was nothing to do.
int GDroi2d_cont_update(OMobj_id module, int, int) {
    ROIData* r = record_of(module);
    if (!r) return 0;
    const int last_run = last_run_of(module);
    if (last_run < 0) return 0;
    bool missing = false;
    const Triggers t = read_triggers(module, last_run, &missing);
    if (missing) return 0;

    const bool clearing = done_or_clear(module, *r, t, false);
    bool redrawing = false;
    if (t.redraw) {
        if (!anything_stored(*r)) return 1;
        redrawing = true;
    }
    const OMobj_id state_obj = OMfind_subobj(module, OMstr_to_name("state"), 0);
    if (OMis_null_obj(state_obj)) return 0;
    int state = 0;
    int x = 0;
    int y = 0;
    // The state and position are taken only when "state" is at least as new as the last run.
    // Otherwise all three stay 0, so a run caused by some other input doesn't repeat the old
    // event, and the "immed" test on state 3 fails too.
    if (OMget_obj_seq(state_obj, OMnull_obj, 3) >= last_run) {
        if (OMget_int_val(state_obj, &state) != 1 || !GDget_int_val(module, "x", &x) ||
            !GDget_int_val(module, "y", &y))
            return 0;
    }
    if (!read_inputs(module, *r)) return 0;
    read_colour(module, &r->color, r->rgb);
    GDview* v = r->view;
    v->flags = GDview_get_change_flags(v);

    bool shape = true;
    // With draw mode 0 the view is refreshed on every run and the picture is built again on top of
    // it: stored shapes first, then the current one. A clearing run returns before begin_drawing,
    // so it has no drawing state to pop.
    if (r->draw_mode == 0) {
        GDview_call_func(v, "view_refresh", 0);
        if (clearing) return 1;
        begin_drawing(v, r->rgb);
        // Mode 0 goes through ROIclear without its `all` flag in place of redrawing the stored
        // shapes. A "redraw" run skips this branch, so it still shows what is stored.
        if (!redrawing && r->mode == 0) {
            ROIclear(*r, false);
        } else {
            set_draw_mode(v, 0);
            ROIredraw(*r, v);
            shape = !redrawing;
        }
    } else {
        // In the rubber band modes the view is refreshed only for a clear or a redraw. Other runs
        // draw straight over what is already in the window.
        if (clearing) {
            GDview_call_func(v, "view_refresh", 0);
            return 1;
        }
        if (redrawing) {
            GDview_call_func(v, "view_refresh", 0);
            begin_drawing(v, r->rgb);
            set_draw_mode(v, 0);
            ROIredraw(*r, v);
            shape = false;
        } else {
            begin_drawing(v, r->rgb);
        }
    }
    if (shape) {
        switch (r->option) {
            case 0:
                ROIpoint(*r, v, state, x, y);
                break;
            case 1:
                ROIline(*r, v, state, x, y);
                break;
            case 2:
                ROIbox(*r, v, state, x, y);
                break;
            case 3:
            case 4:
                ROIfreehand(*r, v, state, x, y);
                break;
            default:
                ERRerror("GDroi2d_cont_update", 0, ERR_ERROR, "Unsupported option");
        }
    }
    // Pairs with begin_drawing, which each path that gets here has called exactly once. A new
    // early return between the two would have to pop as well.
    GDstack_pop(v);

    int immed = 0;
    if (!read_immed(module, &immed)) return 0;
    // Only state 3 triggers the immediate output; the earlier states of a drag leave the shape in
    // the record. The record is emptied afterwards, so the next output starts without these
    // shapes.
    if (immed != 0 && state == 3) {
        ROIwrite_out_buf(module, *r, false);
        ROIclear(*r, true);
    }
    return 1;
}

namespace {

// The commands of one run. "erase" is dropped before the shape functions see it when "add" fired
// too, while "close" is independent and is handled after either of them.
struct Commands {
    bool add = false;
    bool erase = false;
    bool close = false;
};

void click_points(ROIData& r, GDview* v, const Commands& c, int x, int y) {
    if (c.add) {
        set_draw_mode(v, 0);
        // The new point is the last pair in the buffer: with npoints now 3, its x and y are words
        // 4 and 5.
        if (add_point(r, x, y)) draw_markers(v, 1, r.pointbuf.data() + 2 * (r.npoints - 1));
    } else if (c.erase && r.npoints > 0) {
        --r.npoints;
    }
    if (r.npoints > 0) draw_markers(v, r.npoints, r.pointbuf.data());
}

// Lines and boxes share one layout of four words per shape, so the references pick the buffer,
// count and flags, and the steps are the same. The first "add" stores one corner and draws
// nothing; the second completes the shape and draws it.
void click_pair(ROIData& r, GDview* v, const Commands& c, int x, int y, bool box) {
    std::vector<int16_t>& buf = box ? r.boxbuf : r.linebuf;
    int64_t& count = box ? r.nbox : r.nlines;
    int& started = box ? r.box_started : r.line_started;
    bool& open = box ? r.box_open : r.line_open;
    const auto draw_all = [&] {
        if (box)
            dc_rect_outlines(v, 2 * count, buf.data());
        else
            dc_lines(v, 2 * count, buf.data());
    };
    if (c.add) {
        if (!started) {
            if (box)
                start_box(r, x, y);
            else
                start_line(r, x, y);
        } else {
            set_draw_mode(v, 0);
            if (box) set_line_style(v, 0);
            started = 0;
            open = false;
            // The open shape sits just past the completed ones. With count 2 it starts at word 8,
            // its first end is in words 8 and 9, and the second goes into 10 and 11. The count may
            // go up only after this address has been used.
            int16_t* e = buf.data() + 4 * count;
            e[2] = px16(x);
            e[3] = px16(y);
            if (box)
                dc_rect_outlines(v, 2, e);
            else
                dc_lines(v, 2, e);
            ++count;
        }
    } else if (c.erase && count > 0) {
        // The shape under construction stays at the index of the completed count.
        if (started) std::copy_n(buf.begin() + 4 * count, 4, buf.begin() + 4 * (count - 1));
        --count;
        if (count > 0) draw_all();
    }
    // Gives up a shape that has only its first end. Completed shapes are not touched, as the count
    // never included the open one.
    if (c.close) {
        started = 0;
        open = false;
    }
}

void click_freehand(ROIData& r, GDview* v, const Commands& c, int x, int y) {
    if (c.add) {
        if (!r.free_open) {
            free_add(r, x, y, false);
        } else {
            set_draw_mode(v, 0);
            set_line_style(v, 0);
            free_add(r, x, y, true);
        }
        if (r.top > 1) dc_polyline(v, r.top, open_region(r));
    } else if (c.erase && r.free_open) {
        if (r.top > 0) {
            // Each point takes two words and the region's header one. Erasing the only point
            // therefore takes fbuf_size down by 2 here and by 1 below, which returns all three
            // words and leaves no region open.
            --r.top;
            r.fbuf_size -= 2;
        }
        if (r.top > 1) dc_polyline(v, r.top, open_region(r));
        if (r.top == 0) {
            r.free_open = 0;
            r.fbuf_size -= 1;
        }
    }
    if (c.close && r.free_open) {
        // A closed region needs at least three points and an open stroke two. Anything shorter, or
        // a region whose closing point could not be added, is dropped.
        if (r.option == 4 && r.top > 2 && free_close_point(r)) {
            free_complete(r);
            // The point count is read from the header word that free_complete has just written,
            // and the points follow directly after that word.
            dc_polyline(v, r.freebuf[r.region_start], r.freebuf.data() + r.region_start + 1);
        } else if (r.option == 3 && r.top > 1) {
            free_complete(r);
            dc_polyline(v, r.top, r.freebuf.data() + r.region_start + 1);
        } else {
            free_drop(r);
        }
    }
}

}  // namespace

int GDroi2d_click_update(OMobj_id module, int, int) {
    ROIData* r = record_of(module);
    if (!r) return 0;
    const int last_run = last_run_of(module);
    if (last_run < 0) return 0;
    bool missing = false;
    const Triggers t = read_triggers(module, last_run, &missing);
    Commands c;
    c.add = fired(module, "add", last_run, &missing);
    c.erase = fired(module, "erase", last_run, &missing);
    c.close = fired(module, "close", last_run, &missing);
    if (missing) return 0;

    const bool clearing = done_or_clear(module, *r, t, true);
    bool redrawing = false;
    if (t.redraw) {
        // An open freehand region with points is worth redrawing even when no shape has been
        // completed yet.
        if (!anything_stored(*r) && (!r->free_open || r->top == 0)) return 1;
        redrawing = true;
    }
    int x = 0;
    int y = 0;
    // The position is needed only for "add", so "erase" and "close" work without a readable "x" or
    // "y".
    if (c.add && (!GDget_int_val(module, "x", &x) || !GDget_int_val(module, "y", &y))) return 0;
    if (c.add) c.erase = false;
    if (!c.add && !c.erase && !c.close && !clearing && !redrawing) return 1;

    if (!read_inputs(module, *r)) return 1;
    read_colour(module, &r->color, r->rgb);
    GDview* v = r->view;
    refresh_view(v);
    if (clearing) return 1;

    begin_drawing(v, r->rgb);
    if (r->mode == 0 && !redrawing) {
        ROIclear(*r, false);
    } else {
        set_draw_mode(v, 0);
        ROIredraw(*r, v);
        // The open region is drawn separately from the stored shapes, and only from two points on,
        // since one point makes no segment.
        if (r->free_open && r->top > 1) dc_polyline(v, r->top, open_region(*r));
    }
    if (!redrawing) {
        switch (r->option) {
            case 0:
                click_points(*r, v, c, x, y);
                break;
            case 1:
                click_pair(*r, v, c, x, y, false);
                break;
            case 2:
                click_pair(*r, v, c, x, y, true);
                break;
            case 3:
            case 4:
                click_freehand(*r, v, c, x, y);
                break;
            default:
                ERRerror("GDroi2d_click_update", 0, ERR_ERROR, "Unsupported option");
        }
    }
    GDstack_pop(v);

    int immed = 0;
    if (!read_immed(module, &immed)) return 0;
    // The shapes are cleared only when the writer returns 1, so a write with any other result
    // leaves them in the record for a later run.
    if (immed != 0 && ROIwrite_out_buf(module, *r, false) == 1) ROIclear(*r, true);
    return 1;
}
