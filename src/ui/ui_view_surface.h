// The drawing surface of a render view's window: a raster surface in memory the size of the
// window's client area, which the software renderer draws into (the window's own device context
// of the "handle" contract) and the window shows with QPainter. The context stays the same for
// the window's life; a resize puts a bitmap of the new size into it.
#pragma once

#include <QImage>

class QPainter;
struct RSdc;
struct RSbitmap;

namespace kt::ui {

class ViewSurface {
public:
    ViewSurface();
    ~ViewSurface();
    ViewSurface(const ViewSurface&) = delete;
    ViewSurface& operator=(const ViewSurface&) = delete;

    // A bitmap of width x height (at least 1 x 1: the context always has one to draw into).
    // Keeps the present bitmap when the size is the same; false when the new one cannot be
    // had, which leaves the old one in place.
    bool resize(int width, int height);
    RSdc* dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The surface's pixels as an image that shares them: valid until the next resize.
    QImage image() const;
    // The surface's pixels as they stand, in the form a window's pixels are kept in (32 bits a
    // pixel), to be painted: Qt would convert the 24-bit picture a pixel at a time on the
    // painting thread at every frame. `ratio` is the image's device pixel ratio, kept on the
    // image itself so that painting it copies nothing. Valid until the next call or resize.
    const QImage& paintImage(double ratio);

private:
    RSdc* dc_ = nullptr;
    RSbitmap* bitmap_ = nullptr;
    QImage paint_;  // the pixels of the last paintImage(), kept for the next
    int width_ = 0;
    int height_ = 0;
};

// Draws `image` at the painter's origin, pixel for pixel at the image's device pixel ratio, as
// painter.drawImage(QPointF(0, 0), image) does, a band of rows at a time.
void drawInBands(QPainter& painter, const QImage& image);

}  // namespace kt::ui
