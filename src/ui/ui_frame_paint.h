// The drawing of a frame's shadow rings with QPainter: the rings of frame_shadow_rings, in the
// palette's light, dark and button colours (the system's highlight, shadow and face colours),
// fetched at every paint.
#pragma once

#include <QPalette>
#include <QRect>

class QPainter;

namespace kt::ui {

void paint_frame_shadow(QPainter& p, QRect rect, int type, int thickness, const QPalette& pal);

}  // namespace kt::ui
