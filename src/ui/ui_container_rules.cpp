/*
 * Works out container geometry from plain numbers: shadow rings, scroll bars, window placement,
 * tiling and edge following. No function keeps state or touches a window, so the result depends on
 * the arguments alone. Two of them form a pair: follow_edges measures the gaps a window keeps, and
 * followed applies those gaps to an area of another size.
 */
#include "src/ui/ui_container_rules.h"

namespace kt::ui {

std::vector<ShadowRing> frame_shadow_rings(int type, int thickness) {
    using T = ShadowTone;
    const int t = frame_thickness(thickness);
    std::vector<ShadowRing> rings;
    if (t == 0) return rings;
    const bool etched = type != 0 && type != 1;
    // Sunken and etched-in start with the shadow on the top and left edges.
    const bool sunk_first = type == 0 || type == 2;
    const ShadowRing first{sunk_first ? T::shadow : T::highlight,
                           sunk_first ? T::highlight : T::shadow, true};
    // The second half of an etched line is the first with its tones swapped, which makes the
    // groove or ridge.
    const ShadowRing second{first.bottom_right, first.top_left, true};
    if (!etched) {
        rings.assign(static_cast<size_t>(t), first);
        return rings;
    }
    // Halving a thickness of 1 would give no toned rings at all, so a single outline stands in for
    // both halves.
    if (t == 1) {
        rings.push_back(ShadowRing{first.top_left, first.bottom_right, false});
        return rings;
    }
    // Thickness 5 gives two rings of the first kind, two of the second and a face-coloured outline
    // for the odd pixel.
    const int n = t / 2;
    rings.insert(rings.end(), static_cast<size_t>(n), first);
    rings.insert(rings.end(), static_cast<size_t>(n), second);
    if (t % 2) rings.push_back(ShadowRing{T::face, T::face, false});
    return rings;
}

ScrollLayout scroll_layout(const ScrollInput& in) {
    ScrollLayout out{};
    int avail_w = in.outer_w, avail_h = in.outer_h;
    bool h = false, v = false;
    // One bar takes room from the other axis and may make the second bar necessary, so the test
    // repeats until nothing changes. With a 100 x 100 window, a 95 x 120 canvas, bars 10 thick and
    // policy 2, the vertical bar comes first, leaves a width of 90, and the next pass adds the
    // horizontal one. A bar is never taken off again, so three passes are the limit.
    for (bool changed = true; changed;) {
        changed = false;
        if (!h && ((avail_w < in.canvas_w && in.policy == 2) || in.policy == 1)) {
            h = true;
            avail_h -= in.bar_h_height;
            changed = true;
        }
        if (!v && ((avail_h < in.canvas_h && in.policy == 2) || in.policy == 1)) {
            v = true;
            avail_w -= in.bar_v_width;
            changed = true;
        }
    }
    // A window smaller than its bars has no viewport left, not a negative one.
    avail_w = std::max(avail_w, 0);
    avail_h = std::max(avail_h, 0);
    const int cw = std::max(in.canvas_w, 0), ch = std::max(in.canvas_h, 0);
    // A page is never longer than its range, so range minus page cannot be negative. A canvas of
    // 300 in a view of 100 holds an offset of 250 back to 200.
    const int page_h = std::min(cw, avail_w), page_v = std::min(ch, avail_h);
    out.h = ScrollAxis{h, cw, page_h, std::max(0, std::min(in.offset_x, cw - page_h))};
    out.v = ScrollAxis{v, ch, page_v, std::max(0, std::min(in.offset_y, ch - page_v))};
    out.avail_w = avail_w;
    out.avail_h = avail_h;
    return out;
}

int scroll_step(int code, int pos, int page, int range, int thumb) {
    long next = pos;
    switch (code) {
        case 0: next = long{pos} - 1; break;
        case 1: next = long{pos} + 1; break;
        case 2: next = long{pos} - page; break;
        case 3: next = long{pos} + page; break;
        case 4:
        case 5: next = thumb; break;
        case 6: next = 0; break;
        case 7: next = long{range} - page; break;
        default: break;
    }
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order, even when
    // the page exceeds the range. With range 100, page 30 and position 60, a page on asks for 90
    // and gets 70.
    const long hi = std::max(0L, long{range} - page);
    return static_cast<int>(std::clamp(next, 0L, hi));
}

int canvas_offset_after_resize(int offset, int old_size, int new_size, int viewport) {
    // A canvas cut from 200 to 120 at offset -50 would end at 70; in a viewport of 100 it goes
    // back to 0. A canvas that grows or keeps its size keeps its offset.
    if (new_size < old_size && long{offset} + new_size < viewport) return 0;
    return offset;
}

Box fit_window(Box want, bool placed, Box avail, Margins frame) {
    // At least 1 remains even when the frame is larger than the area, which keeps the bounds of
    // the clamps below in order.
    const int room_w = std::max(1, avail.w - frame.left - frame.right);
    const int room_h = std::max(1, avail.h - frame.top - frame.bottom);
    Box out = want;
    out.w = std::clamp(want.w, 1, room_w);
    out.h = std::clamp(want.h, 1, room_h);
    if (placed) {
        // The frame's outer edges inside the area, the left and top edges first.
        const int min_x = avail.x + frame.left, min_y = avail.y + frame.top;
        const int max_x = avail.x + avail.w - frame.right - out.w;
        const int max_y = avail.y + avail.h - frame.bottom - out.h;
        // The outer max decides when both limits cannot be met. In an area from 0 to 1000 with a 5
        // pixel frame, a window 300 wide wanted at 900 goes to 695.
        out.x = std::max(min_x, std::min(want.x, max_x));
        out.y = std::max(min_y, std::min(want.y, max_y));
    }
    return out;
}

Grid tile_grid(int n, int tile_w, int tile_h, int area_w, int area_h, double most) {
    if (n <= 0) return {0, 0};
    Grid best{1, n};
    double best_scale = -1;
    const double tw = std::max(1, tile_w), th = std::max(1, tile_h);
    for (int cols = 1; cols <= n; ++cols) {
        // Rounds up, so 5 windows in 2 columns take 3 rows.
        const int rows = (n + cols - 1) / cols;
        double scale = std::min(area_w / (cols * tw), area_h / (rows * th));
        // The cap turns larger grids into equals, and the row count then decides. Four 100 x 100
        // windows in 400 x 400 make a 2 x 2 grid without a cap, but one row of 4 with `most` at 1.
        if (most > 0) scale = std::min(scale, most);
        // A larger picture wins; among equal ones the grid with fewer rows.
        const bool larger = scale > best_scale + 1e-9;
        // The small tolerance keeps rounding differences from passing for a larger picture.
        if (larger || (scale > best_scale - 1e-9 && rows < best.rows)) {
            best = {cols, rows};
            best_scale = scale;
        }
    }
    return best;
}

FollowEdges follow_edges(Box window, const std::vector<Box>& others, int area_w, int area_h,
                         int gap) {
    const int right = window.x + window.w, bottom = window.y + window.h;
    bool on_right = right >= area_w - gap, on_bottom = bottom >= area_h - gap;
    for (const Box& o : others) {
        // Strict comparisons: windows that merely touch along an edge do not share rows or
        // columns.
        const bool beside_rows = o.y < bottom && o.y + o.h > window.y;
        const bool beside_cols = o.x < right && o.x + o.w > window.x;
        // Something that begins beyond the window's far edge keeps it from growing that way.
        if (beside_rows && o.x >= right - gap && o.x + o.w > right) on_right = false;
        if (beside_cols && o.y >= bottom - gap && o.y + o.h > bottom) on_bottom = false;
    }
    // A window ending at 780 in an area 800 wide, with `gap` 30, keeps 20. One that reaches past
    // the area keeps 0, since a negative result would read as not following.
    return {on_right ? std::max(0, area_w - right) : -1,
            on_bottom ? std::max(0, area_h - bottom) : -1};
}

Box followed(Box window, FollowEdges follow, int area_w, int area_h, int smallest) {
    Box out = window;
    // Only the size changes, never the place: from x 10 with a gap of 20, an area of 1000 gives a
    // width of 970.
    if (follow.right >= 0) out.w = std::max(smallest, area_w - follow.right - window.x);
    if (follow.bottom >= 0) out.h = std::max(smallest, area_h - follow.bottom - window.y);
    return out;
}

}  // namespace kt::ui
