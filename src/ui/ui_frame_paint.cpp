/*
 * Draws a frame's border as one-pixel outlines from the outside in, turning each ring's two tones
 * into palette colours.
 */
#include "src/ui/ui_frame_paint.h"

#include <QPainter>

#include "src/ui/ui_container_rules.h"

namespace kt::ui {

namespace {

QColor tone_colour(ShadowTone t, const QPalette& pal) {
    switch (t) {
        case ShadowTone::highlight: return pal.color(QPalette::Light);
        case ShadowTone::shadow: return pal.color(QPalette::Dark);
        case ShadowTone::face: break;
    }
    return pal.color(QPalette::Button);
}

// A one-pixel outline of r: top and left edges in a, bottom and right edges in b.
void outline(QPainter& p, const QRect& r, const QColor& a, const QColor& b) {
    if (r.width() <= 0 || r.height() <= 0) return;
    const int l = r.left(), t = r.top(), rr = r.right(), bb = r.bottom();
    p.fillRect(QRect(l, t, r.width(), 1), a);
    p.fillRect(QRect(l, t, 1, r.height()), a);
    // Drawn after the top and left edges, so the top right and bottom left corners end up in b.
    // QRect's bottom() and right() are the last pixels inside, so nothing spills over.
    p.fillRect(QRect(l, bb, r.width(), 1), b);
    p.fillRect(QRect(rr, t, 1, r.height()), b);
}

}  // namespace

void paint_frame_shadow(QPainter& p, QRect rect, int type, int thickness, const QPalette& pal) {
    for (const ShadowRing& ring : frame_shadow_rings(type, thickness)) {
        outline(p, rect, tone_colour(ring.top_left, pal), tone_colour(ring.bottom_right, pal));
        // A ring without steps leaves the rectangle alone, and the next one paints over it.
        if (ring.steps) rect.adjust(1, 1, -1, -1);
    }
}

}  // namespace kt::ui
