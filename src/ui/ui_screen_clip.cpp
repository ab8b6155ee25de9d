#include "src/ui/ui_screen_clip.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>

#include "platform/os/dialog_service.h"
#include "src/ui/ui_pixmap_files.h"

const char* const UIclipDibMime = "application/x-qt-windows-mime;value=\"DeviceIndependentBitmap\"";

// The band: a window of one-pixel lines only (the inside is cut away, so that it never covers
// what the copy takes), over every other window and blind to the pointer.
class CSeClipBand final : public QWidget {
  public:
    CSeClipBand()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
    }
    void place(const QRect& r) {
        setGeometry(r.x(), r.y(), std::max(1, r.width()), std::max(1, r.height()));
        const QRect local(0, 0, width(), height());
        setMask(QRegion(local).subtracted(QRegion(local.adjusted(1, 1, -1, -1))));
    }
};

namespace {

void put_u16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The visible top-level windows drawn where they stand, the later ones over the earlier: what
// a screen without pixels of its own (the off-screen platform) shows.
QImage compose_screen(const QRect& rect) {
    QImage out(rect.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    // The windows in the order they were made: a screen without a window manager has no other
    // stacking.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        QWidget* w = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->windowHandle() == window) w = candidate;
        if (!w || !w->isVisible() || w->isMinimized()) continue;
        if (dynamic_cast<CSeClipBand*>(w)) continue;
        const QRect g = w->frameGeometry();
        if (!g.intersects(rect)) continue;
        p.drawPixmap(w->geometry().topLeft() - rect.topLeft(), w->grab());
    }
    return out;
}

}  // namespace

CSeClip::CSeClip(QWidget* owner) : owner_(owner) {}

CSeClip::~CSeClip() {
    left_ = top_ = right_ = bottom_ = 0;
    desktop_ = QRect();
    owner_ = nullptr;
    delete band_;
}

void CSeClip::setDesktopBounds() {
    desktop_ = QRect();
    for (QScreen* s : QGuiApplication::screens()) desktop_ = desktop_.united(s->geometry());
}

void CSeClip::beginSelection(KTselectionState& state) {
    beginSelectionAt(state, QCursor::pos());
}

void CSeClip::beginSelectionAt(KTselectionState& state, QPoint screen) {
    if (!state.active || !desktop_.contains(screen)) return;
    if (owner_) owner_->setCursor(Qt::CrossCursor);
    state.active = 1;
    state.startPoint = screen;
    state.currentPoint = screen;
}

void CSeClip::trackSelection(KTselectionState& state) {
    trackSelectionAt(state, QCursor::pos());
}

void CSeClip::trackSelectionAt(KTselectionState& state, QPoint screen) {
    if (!state.started || !state.active) return;
    if (owner_) owner_->setCursor(Qt::CrossCursor);
    drawBand(state, screen);
    state.currentPoint = screen;
}

void CSeClip::drawBand(const KTselectionState& state, QPoint p) {
    const QPoint s = state.startPoint;
    // A band along one axis has no inside: the selection keeps the last one that had.
    if (p.x() != s.x() && p.y() != s.y()) {
        left_ = std::min(s.x(), p.x());
        top_ = std::min(s.y(), p.y());
        right_ = std::max(s.x(), p.x());
        bottom_ = std::max(s.y(), p.y());
    }
    // The outline s -> p on the screen: a band window over everything, in place of pixels drawn
    // and drawn again on the screen itself.
    if (!band_) band_ = new CSeClipBand();
    band_->place(QRect(s, p).normalized());
    band_->show();
}

void CSeClip::endSelection(KTselectionState& state) {
    if (state.active == 1) {
        copyRegion();
        if (state.started && owner_) owner_->update();
        state.started = 0;
        state.active = 0;
        left_ = top_ = right_ = bottom_ = 0;
    }
    if (owner_) {
        owner_->unsetCursor();
        owner_->repaint();
    }
}

void CSeClip::copyRegion() {
    if (band_) band_->hide();
    const QRect inside(left_ + 1, top_ + 1, right_ - left_ - 1, bottom_ - top_ - 1);
    if (inside.width() <= 0 || inside.height() <= 0) return;
    const QImage image = grabScreen(inside);
    const QImage copy = duplicateBitmap(image, image.rect());
    // No copy: the clipboard keeps what it had.
    if (copy.isNull()) return;
    lastCopy_ = copy;
    toClipboard(copy);
}

int CSeClip::copyView(QWidget* view) {
    if (!view) return 0;
    const QRect frame = view->frameGeometry();
    const QRect screen_rect = view->isWindow()
                                  ? frame
                                  : QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QImage image = grabScreen(screen_rect);
    const QImage copy = duplicateBitmap(image, image.rect());
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip) return 1;
    if (copy.isNull()) {
        clip->clear();
        kt::os::ask(kt::os::DialogButtons::Ok, "Error", "Clipboard Copy Error");
        return 0;
    }
    lastCopy_ = copy;
    toClipboard(copy);
    return 1;
}

QImage CSeClip::grabScreen(const QRect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0) return {};
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return compose_screen(rect);
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect g = screen->geometry();
    const QPixmap pm = screen->grabWindow(0, rect.x() - g.x(), rect.y() - g.y(), rect.width(), rect.height());
    if (pm.isNull()) return compose_screen(rect);
    return pm.toImage().convertToFormat(QImage::Format_RGB32);
}

QImage CSeClip::duplicateBitmap(const QImage& image, const QRect& rect) {
    if (image.isNull() || rect.isEmpty()) return {};
    return image.copy(rect);
}

std::vector<uint8_t> CSeClip::toPackedDib(const QImage& image, int compression) {
    // Only plain rows are written: bit fields, and the run-length forms this never makes, are
    // refused.
    if (compression != 0 || image.isNull()) return {};
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    UIdibHeader h;
    h.width = src.width();
    h.height = src.height();
    h.planes = 1;
    h.bitCount = 32;
    h.compression = static_cast<uint32_t>(compression);
    const int64_t row = UIdibRowBytes(h);
    if (row < 0) return {};
    // Colour table: 2 to the bit count entries when that is at most 256; none at 32 bits.
    const int colours = h.bitCount <= 8 ? (1 << h.bitCount) : 0;
    const int64_t image_size = row * h.height;
    h.sizeImage = static_cast<uint32_t>(image_size);
    const std::size_t header_bytes = 40 + 4 * static_cast<std::size_t>(colours);
    std::vector<uint8_t> out(header_bytes + static_cast<std::size_t>(image_size), 0);
    put_u32(out, 0, h.size);
    put_u32(out, 4, static_cast<uint32_t>(h.width));
    put_u32(out, 8, static_cast<uint32_t>(h.height));
    put_u16(out, 12, h.planes);
    put_u16(out, 14, h.bitCount);
    put_u32(out, 16, h.compression);
    put_u32(out, 20, h.sizeImage);
    // Rows bottom-up, blue, green, red, 0 per pixel.
    for (int y = 0; y < src.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uint8_t* dst = out.data() + header_bytes + static_cast<std::size_t>(row) * (src.height() - 1 - y);
        for (int x = 0; x < src.width(); ++x) {
            dst[4 * x] = static_cast<uint8_t>(qBlue(line[x]));
            dst[4 * x + 1] = static_cast<uint8_t>(qGreen(line[x]));
            dst[4 * x + 2] = static_cast<uint8_t>(qRed(line[x]));
            dst[4 * x + 3] = 0;
        }
    }
    return out;
}

bool CSeClip::toClipboard(const QImage& image) {
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip) return false;
    auto* data = new QMimeData();
    data->setImageData(image);
    const std::vector<uint8_t> dib = toPackedDib(image, 0);
    data->setData(QString::fromLatin1(UIclipDibMime),
                  QByteArray(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size())));
    clip->setMimeData(data);
    return true;
}
