// The region record of the region editors: its buffers and their growth, the four shape
// operations driven by press, drag and release, the drawing of the stored shapes and the
// writer of the module's output buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/gd/roi/roi_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_view.h"

namespace kt_roi {

namespace {

// Grows a buffer to `want` values, asking the out-of-memory handler on failure.
bool grow_to(std::vector<int16_t>& buf, size_t want, const char* message) {
    // Buffers only grow here, and new values are zero. A failed resize leaves the vector's
    // contents as they were, so the attempt can be repeated; bad_alloc becomes false because
    // alloc_retry works on the result.
    if (buf.size() >= want) return true;
    return kt::alloc_retry(message, [&] {
        try {
            buf.resize(want, 0);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

void free_buffer(std::vector<int16_t>& buf) {
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<int16_t>().swap(buf);
}

// Room for `words` more words after those in use: grown by 200 words at a time.
bool free_room(ROIData& r, int64_t words) {
    // With 200 words allocated and 197 in use, asking for 2 needs 199 and stays; asking for 3
    // needs 200 and grows to 400. Growth can move the storage, so pointers into freebuf must be
    // fetched again after this call.
    const size_t need = static_cast<size_t>(r.fbuf_size + words);
    if (r.freebuf.empty())
        return grow_to(r.freebuf, std::max<size_t>(200, need), "can't alloc freebuf");
    size_t size = r.freebuf.size();
    while (size < need + 1) size += 200;  // fewer than 3 free words left: grow
    return grow_to(r.freebuf, size, "can't alloc freebuf");
}

void unknown_state(const char* routine) {
    ERRerror(routine, 0, ERR_ERROR, "Unknown state");
}

}  // namespace

bool add_point(ROIData& r, int x, int y) {
    // Points are x, y pairs, and the buffer grows by ten of them at a time. If growth fails,
    // npoints is unchanged and the stored points stay valid.
    const size_t need = static_cast<size_t>(2 * (r.npoints + 1));
    if (r.pointbuf.size() < need &&
        !grow_to(r.pointbuf, r.pointbuf.size() + 20, "can't alloc pointbuf"))
        return false;
    r.pointbuf[2 * r.npoints] = px16(x);
    r.pointbuf[2 * r.npoints + 1] = px16(y);
    ++r.npoints;
    return true;
}

namespace {

bool start_pair(std::vector<int16_t>& buf, int64_t count, int x, int y, const char* message) {
    // A shape takes four words, x and y of both ends, and the new one goes behind the completed
    // ones: with a count of 2 it occupies words 8 to 11. The count is not raised here, so the
    // shape stays outside the completed ones until its release.
    const size_t need = static_cast<size_t>(4 * (count + 1));
    if (buf.size() < need && !grow_to(buf, buf.size() + 40, message)) return false;
    int16_t* s = buf.data() + 4 * count;
    s[0] = s[2] = px16(x);
    s[1] = s[3] = px16(y);
    return true;
}

}  // namespace

bool start_line(ROIData& r, int x, int y) {
    if (!start_pair(r.linebuf, r.nlines, x, y, "can't alloc linebuf")) return false;
    // Started means that no rubber band has been drawn yet, which tells pair_event that there is
    // nothing to erase; open means that the slot behind the completed lines is in use.
    r.line_started = 1;
    r.line_open = true;
    return true;
}

bool start_box(ROIData& r, int x, int y) {
    if (!start_pair(r.boxbuf, r.nbox, x, y, "can't alloc boxbuf")) return false;
    r.box_started = 1;
    r.box_open = true;
    return true;
}

const int16_t* open_region(const ROIData& r) {
    // The 1 added below steps over the region's count word to its first point. The pointer holds
    // only until freebuf next grows.
    if (!r.free_open || r.freebuf.empty()) return nullptr;
    return r.freebuf.data() + r.region_start + 1;
}

bool free_add(ROIData& r, int x, int y, bool cont) {
    // A region is stored as a count word followed by its x, y pairs, so 3 points take 7 words. The
    // count stays 0 until free_complete writes it; meanwhile `top` holds the number of points. The
    // room asked for covers the count word and the first point.
    if (!cont) {
        if (!free_room(r, 3)) return false;
        r.free_open = 1;
        r.free_drawn = false;
        r.top = 0;
        r.region_start = r.fbuf_size;
        r.freebuf[r.region_start] = 0;
        r.fbuf_size += 1;
    }
    if (!r.free_open) return false;
    const int16_t sx = px16(x);
    const int16_t sy = px16(y);
    const int16_t* pts = open_region(r);
    // A point equal to the one before it is skipped but reported as success, so a resting pointer
    // does not fill the buffer.
    if (r.top > 0 && pts[2 * (r.top - 1)] == sx && pts[2 * (r.top - 1) + 1] == sy) return true;
    // A region's count must fit its header word: further points of a very long stroke are not
    // kept.
    if (r.top >= kMaxRegionPoints) return true;
    if (!free_room(r, 2)) return false;
    r.freebuf[r.fbuf_size] = sx;
    r.freebuf[r.fbuf_size + 1] = sy;
    r.fbuf_size += 2;
    ++r.top;
    return true;
}

bool free_close_point(ROIData& r) {
    if (!r.free_open || r.top <= 0 || !free_room(r, 2)) return false;
    // Fetched after free_room, which may have moved the buffer. The first point is appended
    // directly, without the duplicate test of free_add.
    const int16_t* first = open_region(r);
    const int16_t x = first[0];
    const int16_t y = first[1];
    r.freebuf[r.fbuf_size] = x;
    r.freebuf[r.fbuf_size + 1] = y;
    r.fbuf_size += 2;
    ++r.top;
    return true;
}

void free_complete(ROIData& r) {
    // Writing the count makes the region readable for ROIredraw, which steps from count word to
    // count word. The region must be open, or an older count would be overwritten.
    r.freebuf[r.region_start] = static_cast<int16_t>(r.top);
    ++r.nfree;
    r.free_open = 0;
    r.free_drawn = false;
}

void free_drop(ROIData& r) {
    if (!r.free_open) return;
    // Takes back the count word and all points, 7 words for 3 points, so that fbuf_size is again
    // the start of the dropped region.
    r.fbuf_size -= 2 * r.top + 1;
    r.top = 0;
    r.free_open = 0;
    r.free_drawn = false;
}

namespace {

// The completed lines or boxes go; one under construction (stored after them) moves to the front.
void drop_completed_pairs(std::vector<int16_t>& buf, int64_t& count, bool open) {
    // With nothing completed, an open shape already sits at the front and the buffer stays as it
    // is.
    if (count == 0) return;
    if (open) {
        std::copy_n(buf.begin() + 4 * count, 4, buf.begin());
    } else {
        free_buffer(buf);
    }
    count = 0;
}

}  // namespace

void ROIclear(ROIData& r, bool all) {
    // Points are complete as soon as they are added, so they go with or without `all`.
    if (r.npoints != 0) {
        free_buffer(r.pointbuf);
        r.npoints = 0;
    }
    // Without `all` only the completed shapes go; a shape under construction moves to the front.
    if (all) {
        if (r.nlines != 0 || r.line_open || r.line_started) free_buffer(r.linebuf);
        r.nlines = 0;
        r.line_started = 0;
        r.line_open = false;
        if (r.nbox != 0 || r.box_open || r.box_started) free_buffer(r.boxbuf);
        r.nbox = 0;
        r.box_started = 0;
        r.box_open = false;
        if (r.nfree != 0 || r.free_open) free_buffer(r.freebuf);
        r.nfree = r.top = r.fbuf_size = r.region_start = 0;
        r.free_open = 0;
        r.free_drawn = false;
        return;
    }
    drop_completed_pairs(r.linebuf, r.nlines, r.line_open);
    drop_completed_pairs(r.boxbuf, r.nbox, r.box_open);
    if (r.nfree != 0) {
        if (r.free_open) {
            // The open region's count word and points move down as one block. After a completed
            // region of 7 words, an open one with 2 points moves from words 7 to 11 to words 0 to
            // 4, and fbuf_size becomes 5. `top` still holds, since the number of points is the
            // same.
            const int64_t words = r.fbuf_size - r.region_start;
            std::copy_n(r.freebuf.begin() + r.region_start, words, r.freebuf.begin());
            r.region_start = 0;
            r.fbuf_size = words;
        } else {
            free_buffer(r.freebuf);
            r.fbuf_size = r.region_start = r.top = 0;
        }
        r.nfree = 0;
    }
}

void ROIredraw(ROIData& r, GDview* v) {
    if (r.option != 0) draw_markers(v, r.npoints, r.pointbuf.data());
    // The counts passed are end points, two per line or box. Shapes still under construction are
    // not drawn here, as they lie beyond these counts.
    dc_lines(v, 2 * r.nlines, r.linebuf.data());
    dc_rect_outlines(v, 2 * r.nbox, r.boxbuf.data());
    int64_t at = 0;
    for (int64_t i = 0; i < r.nfree && at < r.fbuf_size; ++i) {
        const int64_t n = r.freebuf[at];
        // A count that is negative or reaches past the words in use ends the walk, because the
        // position of the next region depends on it.
        if (n < 0 || at + 1 + 2 * n > r.fbuf_size) break;
        dc_polyline(v, n, r.freebuf.data() + at + 1);
        at += 1 + 2 * n;
    }
}

// Returns 1 only if at least one array was copied. A missing element gives 0 at once, and whatever
// was written before it stays written.
int ROIwrite_out_buf(OMobj_id module, ROIData& r, bool close_open) {
    const OMobj_id out = kt::om::Params(module).find("out_buf");
    if (OMis_null_obj(out)) return 0;
    const kt::om::Params o(out);
    if (OMis_null_obj(o.find("npoints"))) return 0;
    bool copied = false;
    const auto count = [&](const char* name, int64_t n) {
        if (OMis_null_obj(o.find(name))) return false;
        // An unchanged count is not set again.
        if (o.get<int64_t>(name) != n) o.set(name, n);
        return true;
    };
    const auto array = [&](const char* name, const int16_t* values, int64_t n) {
        // An empty array is not written, so the output keeps its old values and only the count of
        // 0 says that they no longer apply.
        if (n == 0) return true;
        if (OMis_null_obj(o.find(name))) return false;
        if (o.set_array(name, values, n)) copied = true;
        return true;
    };
    if (!count("npoints", r.npoints) || !array("pointbuf", r.pointbuf.data(), 2 * r.npoints))
        return 0;
    if (!count("nlines", r.nlines) || !array("linebuf", r.linebuf.data(), 4 * r.nlines)) return 0;
    if (!count("nbox", r.nbox) || !array("boxbuf", r.boxbuf.data(), 4 * r.nbox)) return 0;
    // An open region is settled before nfree is written, so that the count and the buffer agree.
    // Option 4 needs at least 3 points and repeats the first at the end, option 3 needs at least
    // 2, and anything else is dropped, as is a region whose closing point finds no room.
    if (close_open && r.free_open) {
        if (r.option == 4 && r.top > 2 && free_close_point(r)) {
            free_complete(r);
        } else if (r.option == 3 && r.top > 1) {
            free_complete(r);
        } else {
            free_drop(r);
        }
    }
    if (!count("nfree", r.nfree)) return 0;
    if (r.nfree != 0) {
        if (OMis_null_obj(o.find("fbuf_size"))) return 0;
        o.set("fbuf_size", r.fbuf_size);
        if (!array("freebuf", r.freebuf.data(), r.fbuf_size)) return 0;
    }
    return copied ? 1 : 0;
}

void ROIpoint(ROIData& r, GDview* v, int state, int x, int y) {
    switch (state) {
        case 1:
        case 2:
            set_draw_mode(v, r.draw_mode);
            // The point is added before the buffer's address is taken for drawing, since adding
            // may move the buffer.
            if (!add_point(r, x, y)) return;
            if (r.draw_mode != 0)
                draw_markers(v, 1, r.pointbuf.data() + 2 * (r.npoints - 1));
            else
                draw_markers(v, r.npoints, r.pointbuf.data());
            return;
        case 3:
            set_draw_mode(v, r.draw_mode);
            if (!add_point(r, x, y)) return;
            draw_markers(v, r.npoints, r.pointbuf.data());
            return;
        default:
            unknown_state("ROIpoint");
    }
}

namespace {

// A line or box from press to release: rubber bands while dragging, completed at the release.
struct PairShape {
    // The members refer to the fields of a ROIData, so pair_event changes the record itself. One
    // such value is made per call and must not outlive the record.
    std::vector<int16_t>& buf;
    int64_t& count;
    int& started;
    bool& open;
    bool box;
};

void draw_pair(GDview* v, const PairShape& s, const int16_t* e) {
    if (s.box)
        dc_rect_outlines(v, 2, e);
    else
        dc_lines(v, 2, e);
}

void pair_event(ROIData& r, GDview* v, const PairShape& s, int state, int x, int y,
                const char* routine) {
    // A press only stores the shape with both ends on one point; drawing begins with the first
    // drag or with the release.
    if (state == 1) {
        if (s.box)
            start_box(r, x, y);
        else
            start_line(r, x, y);
        return;
    }
    if (state != 2 && state != 3) {
        unknown_state(routine);
        return;
    }
    // A drag or release without its press has nothing to draw.
    if (!s.open) return;
    // The slot behind the completed shapes. Nothing below grows the buffer, so the pointer stays
    // valid to the end.
    int16_t* e = s.buf.data() + 4 * s.count;
    set_draw_mode(v, r.draw_mode);
    if (s.box) set_line_style(v, 1);
    if (r.draw_mode != 0) {
        // After a press at (10,10) and a drag to (20,15) nothing is erased, because no band was
        // drawn. The next drag draws that band a second time to remove it, and then draws the new
        // one.
        if (!s.started) draw_pair(v, s, e);  // erases the previous rubber band
    }
    s.started = 0;
    // The mode changes only after the old band is erased, which must happen in the mode and line
    // style it was drawn with. The finished shape is then drawn in mode 0 and, for a box, in style
    // 0.
    if (state == 3) {
        if (s.box) {
            if (r.draw_mode != 0) set_draw_mode(v, 0);
            set_line_style(v, 0);
        } else {
            set_draw_mode(v, 0);
        }
    }
    // The end point is overwritten only now, because erasing needed the old one.
    e[2] = px16(x);
    e[3] = px16(y);
    draw_pair(v, s, e);
    if (state == 3) {
        // Raising the count turns the open slot into a completed shape, which ROIredraw and
        // ROIwrite_out_buf then include.
        ++s.count;
        s.open = false;
    }
}

}  // namespace

void ROIline(ROIData& r, GDview* v, int state, int x, int y) {
    pair_event(r, v, PairShape{r.linebuf, r.nlines, r.line_started, r.line_open, false}, state, x,
               y, "ROIline");
}

void ROIbox(ROIData& r, GDview* v, int state, int x, int y) {
    pair_event(r, v, PairShape{r.boxbuf, r.nbox, r.box_started, r.box_open, true}, state, x, y,
               "ROIbox");
}

void ROIfreehand(ROIData& r, GDview* v, int state, int x, int y) {
    if (state == 1) {
        // A region still open (its release never came) is dropped before the new one.
        free_drop(r);
        free_add(r, x, y, false);
        return;
    }
    if (state != 2 && state != 3) {
        unknown_state("ROIfreehand");
        return;
    }
    if (!r.free_open) return;
    set_draw_mode(v, r.draw_mode);
    if (r.draw_mode != 0) {
        // Erases the polyline of the previous drag, with the same points, before a new one is
        // added. On the first drag free_drawn is false and there is nothing to erase.
        if (r.free_drawn) dc_polyline(v, r.top, open_region(r));
        if (state == 3) set_draw_mode(v, 0);
    }
    // A repeated point leaves the region as it was, yet it is still drawn again below, as the
    // erasing took it off the view.
    free_add(r, x, y, true);
    const int64_t start = r.region_start;
    const int64_t n = r.top;
    if (state == 3) {
        if (r.option == 4) free_close_point(r);
        free_complete(r);
        // The count comes from the region's own count word, which includes the closing point: 3
        // points closed under option 4 give 4. open_region cannot serve here, because it returns
        // null once the region is complete.
        dc_polyline(v, r.freebuf[start], r.freebuf.data() + start + 1);
        return;
    }
    dc_polyline(v, n, open_region(r));
    // Tells the next drag that there is a polyline to erase.
    r.free_drawn = true;
}

bool read_inputs(OMobj_id module, ROIData& r) {
    GDview* v = view_of(module, "view_in");
    if (!v) return false;
    OMobj_id view = OMnull_obj;
    GDget_refer_db(module, "view_in", &view);
    OMfind_subobj(view, OMstr_to_name("picked_camera"), 1);
    OMobj_id cam = OMnull_obj;
    if (GDget_refer_db(view, "picked_camera", &cam) <= 0) return false;
    GDcamera* c = camera_of(cam);
    if (!c) return false;
    // View and camera are stored only once both are known, so a failed call leaves the record
    // unchanged. The three settings below fall back to 0 when they cannot be read.
    r.view = v;
    r.camera = c;
    if (!GDget_int_val(module, "mode", &r.mode)) r.mode = 0;
    if (!GDget_int_val(module, "option", &r.option)) r.option = 0;
    if (!GDget_int_val(module, "draw_mode", &r.draw_mode)) r.draw_mode = 0;
    return true;
}

void read_colour(OMobj_id module, int* color, float rgb[3]) {
    // An unreadable index becomes 0, and each unreadable component becomes 1.0 by itself, so with
    // none readable the colour is white.
    if (!GDget_int_val(module, "color", color)) *color = 0;
    const char* names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i)
        if (!GDget_float_val(module, names[i], &rgb[i])) rgb[i] = 1.0f;
}

ROIData* record_of(OMobj_id module) {
    return kt::om::ObjectState<ROIData>(module, "local_ptr").get();
}

}  // namespace kt_roi
