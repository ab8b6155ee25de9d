// The arithmetic of the container windows, kept apart from the windows so that it can be
// checked without a display: where a panel or frame stacks a new child, how the focus moves
// round a focus list, which rings a frame's shadow draws, when a scrolled window shows its bars
// and how a scroll request moves them; and where windows go on the screen and in their shell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kt::ui {

// The shadow thickness a frame uses: at most 10 pixels, never below 0.
constexpr int frame_thickness(int t) { return std::clamp(t, 0, 10); }

// One drawn rectangle of a frame's shadow, outermost first. A ring steps one pixel inwards
// after it is drawn; an outline is drawn where the next ring would go and does not step.
enum class ShadowTone { highlight, shadow, face };
struct ShadowRing {
    ShadowTone top_left;
    ShadowTone bottom_right;
    bool steps;  // false for an outline that leaves the rectangle as it was
};

// The rings of shadow type `type` (0 sunken, 1 raised, 2 etched in, anything else etched out)
// and thickness `t` (taken through frame_thickness first).
std::vector<ShadowRing> frame_shadow_rings(int type, int t);

// Where a child with no placed "y" goes: under the lowest bottom edge of the others (0 when
// there are none); bottoms above the top count as the top.
inline int stack_below(const std::vector<int>& bottoms) {
    int lowest = 0;
    for (int b : bottoms) lowest = std::max(lowest, b);
    return lowest;
}

// A container's focus list: the text fields, numeric fields and buttons among its children in
// the order they arrived, each once. It points at the children and owns none of them.
template <class T>
class FocusList {
public:
    // false when already listed.
    bool add(T* child) {
        if (!child || contains(child)) return false;
        items_.push_back(child);
        return true;
    }
    bool remove(T* child) {
        auto it = std::find(items_.begin(), items_.end(), child);
        if (it == items_.end()) return false;
        items_.erase(it);
        return true;
    }
    bool contains(const T* child) const {
        return std::find(items_.begin(), items_.end(), child) != items_.end();
    }
    // The entry after `sender`, the first after the last; null when the sender is not listed.
    T* next_after(const T* sender) const {
        auto it = std::find(items_.begin(), items_.end(), sender);
        if (it == items_.end()) return nullptr;
        ++it;
        return it == items_.end() ? items_.front() : *it;
    }
    void clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    const std::vector<T*>& items() const { return items_; }

    // How many hops the focus request now on its way round has made: a control that cannot
    // take the focus passes it on from inside the request, so a round of such controls would
    // never end; it ends once every entry has been asked.
    std::size_t hops = 0;

private:
    std::vector<T*> items_;
};

// The scroll-bar layout of a scrolled window: its outer size, the canvas's size and place,
// the policy (1 both bars always, 2 a bar where the canvas is larger, else none) and the
// thickness of each bar.
struct ScrollInput {
    int outer_w, outer_h;     // the scrolled window's window rectangle
    int canvas_w, canvas_h;   // the scroller's size
    int offset_x, offset_y;   // how far the scroller is moved left and up (outer.left - S.left)
    int policy;
    int bar_h_height;         // height the horizontal bar takes
    int bar_v_width;          // width the vertical bar takes
};
struct ScrollAxis {
    bool on;
    int range;   // 0 ... range
    int page;
    int pos;
};
struct ScrollLayout {
    ScrollAxis h, v;
    int avail_w, avail_h;  // the viewport inside the bars
};
ScrollLayout scroll_layout(const ScrollInput& in);

// A scroll request on one bar: the new position for `code` (0 line back, 1 line on, 2 page
// back, 3 page on, 4 and 5 the thumb's position, 6 the start, 7 the end; anything else stays),
// kept within 0 ... range - page.
int scroll_step(int code, int pos, int page, int range, int thumb);

// Where the canvas goes when "virtualWidth" or "virtualHeight" changes: the present offset
// (canvas left minus viewport left, so 0 or negative) is kept unless the shrunk canvas would
// end before the viewport's far edge, which puts it back at 0.
int canvas_offset_after_resize(int offset, int old_size, int new_size, int viewport);

// ---- windows on the screen and in their shell ----

struct Box {
    int x, y, w, h;
    bool operator==(const Box&) const = default;
};
struct Margins {
    int left, top, right, bottom;
};

// Where a top-level window whose inside is `want` goes on the screen's free area `avail`, its
// frame taking `frame` round it: never larger than the area leaves room for, and, when it was
// given a place (`placed`), moved so that all of it can be seen. Without a place only the size
// is fitted (the window manager places it).
Box fit_window(Box want, bool placed, Box avail, Margins frame);

// Columns and rows for n windows of tile_w x tile_h in an area: the grid that shows them
// largest, up to `most` times their size when `most` is above 0, the fewest rows among equals.
struct Grid {
    int cols, rows;
};
Grid tile_grid(int n, int tile_w, int tile_h, int area_w, int area_h, double most = 0);

// A window that follows the right or bottom edge of its shell's client area: its right (or
// bottom) edge comes within `gap` of the area's, and nothing lies beyond it there. The result
// is the gap it keeps, -1 where it does not follow. `others` are the other windows beside it.
struct FollowEdges {
    int right, bottom;
};
FollowEdges follow_edges(Box window, const std::vector<Box>& others, int area_w, int area_h,
                         int gap);
// Its rectangle in an area of area_w x area_h: the followed edges keep their gaps, no side
// shorter than `smallest`.
Box followed(Box window, FollowEdges follow, int area_w, int area_h, int smallest);

}  // namespace kt::ui
