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
    const ShadowRing second{first.bottom_right, first.top_left, true};
    if (!etched) {
        rings.assign(static_cast<size_t>(t), first);
        return rings;
    }
    if (t == 1) {
        rings.push_back(ShadowRing{first.top_left, first.bottom_right, false});
        return rings;
    }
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
    const long hi = std::max(0L, long{range} - page);
    return static_cast<int>(std::clamp(next, 0L, hi));
}

int canvas_offset_after_resize(int offset, int old_size, int new_size, int viewport) {
    if (new_size < old_size && long{offset} + new_size < viewport) return 0;
    return offset;
}

}  // namespace kt::ui
