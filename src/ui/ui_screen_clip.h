// Copies of screen pixels to the clipboard: the rubber band a user drags over the screen to
// choose a region, the copy of the region's inside, and the copy of a view window's area.
//
// What is copied is what the screen shows at that place, other windows that cover a view
// included. The clipboard gets the picture as an image and as a packed device-independent
// bitmap (header, colour table, bottom-up rows) under the clipboard format name of such
// bitmaps. The band's lines lie on the selection's edges and are left out of the copy.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <vector>

#include "src/ui/kt_rend_view.h"

class CSeClipBand;
class QWidget;

// The clipboard format name under which the packed bitmap is offered.
extern const char* const UIclipDibMime;

class CSeClip {
  public:
    // With an owner view: the capture serves a region selection over it; without one a single
    // copy of a view.
    explicit CSeClip(QWidget* owner = nullptr);
    ~CSeClip();
    CSeClip(const CSeClip&) = delete;
    CSeClip& operator=(const CSeClip&) = delete;

    // Records the desktop's rectangle (all screens).
    void setDesktopBounds();
    // Starts a band at the pointer when state.active is set and the pointer is on the desktop.
    void beginSelection(KTselectionState& state);
    void beginSelectionAt(KTselectionState& state, QPoint screen);
    // Moves the band's free corner to the pointer (while state.started and state.active).
    void trackSelection(KTselectionState& state);
    void trackSelectionAt(KTselectionState& state, QPoint screen);
    // With state.active 1: copies the selected region; then resets the state and the selection
    // and repaints the owner view.
    void endSelection(KTselectionState& state);
    // The inside of the selection to the clipboard; nothing for a selection without area.
    void copyRegion();
    // The view window's screen area (its frame included) to the clipboard → 1, or 0 with
    // "Clipboard Copy Error" when no picture could be taken (the clipboard is then empty).
    int copyView(QWidget* view);

    // The screen's pixels in a rectangle of screen coordinates (null when there are none).
    static QImage grabScreen(const QRect& rect);
    // The picture as a packed device-independent bitmap, 32 bits per pixel, with the given
    // compression: 0 (plain rows) only; any other (3, bit fields, among them) is refused, as is
    // a null picture (empty result).
    static std::vector<uint8_t> toPackedDib(const QImage& image, int compression);
    // A copy of the rectangle of the picture; null for a null picture or an empty rectangle.
    static QImage duplicateBitmap(const QImage& image, const QRect& rect);

    // The normalised selection (left, top, right, bottom; all 0 when empty).
    QRect selection() const { return QRect(QPoint(left_, top_), QPoint(right_, bottom_)); }
    bool selectionEmpty() const { return left_ == 0 && top_ == 0 && right_ == 0 && bottom_ == 0; }
    const QRect& desktopBounds() const { return desktop_; }
    // The picture of the last successful copy (null before one).
    const QImage& lastCopy() const { return lastCopy_; }

  private:
    void drawBand(const KTselectionState& state, QPoint p);
    // Picture to the clipboard as image and packed bitmap → false when it could not be put.
    static bool toClipboard(const QImage& image);
    QImage lastCopy_;
    QRect desktop_;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    QPointer<QWidget> owner_;
    CSeClipBand* band_ = nullptr;
};
