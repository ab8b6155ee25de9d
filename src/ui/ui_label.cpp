/*
 * Draws a label as wrapped text or, when a picture file could be loaded, as that picture, and
 * keeps both in step with the label's object. UIlabelUpdate hands creation and refresh to the
 * shared control code; onCreate reads everything once, and UIlabelRefresh later rereads just what
 * changed. Both store into the label's fields, from which onPaint draws without going back to the
 * object.
 */
#include "src/ui/ui_label.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <new>

#include "platform/base/err.h"
#include "src/ui/ui_appearance.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_pixmap_files.h"
#include "src/ui/ui_scale_format.h"

// Anything but 1 and 2 becomes 0, so 3 or -1 draws at the left.
int UIlabelAlignment(int value) {
    return value == 1 || value == 2 ? value : 0;
}

void UIlabel::LoadLabelPixmap() {
    OMobj_id pixmap = OMfind_subobj(objectId, OMstr_to_name("labelPixmap"), 1);
    if (OMis_null_obj(pixmap)) return;
    char* file = nullptr;
    // A name that cannot be read is treated like an empty one: the picture is dropped without an
    // error.
    if (UIgetNameStrVal(pixmap, "filename", &file, 0) != 1) {
        std::free(file);
        file = nullptr;
    }
    // Cleared before the load, so after a failure the label goes back to drawing its text.
    labelBitmap = QImage();
    if (file && *file) {
        RSbitmapPtr bm(UIloadPixmapFile(file));
        if (bm) labelBitmap = UIimageFromBitmap(bm.get());
        // Catches both a file that gave no bitmap and a bitmap that gave no image.
        if (labelBitmap.isNull())
            ERRerror("UIlabel::LoadLabelPixmap", 1, ERR_ERROR,
                     "Couldn't load file %s, no action taken\n", file);
    }
    std::free(file);
}

void UIlabel::applyFont() {
    // The label draws its text itself: the next paint takes the new font.
    if (QWidget* w = widget()) w->repaint();
}

int UIlabel::onCreate() {
    UIwindInstance(this);
    // LoadLabelPixmap returns early when there is no "labelPixmap", so an earlier picture has to
    // be cleared here.
    labelBitmap = QImage();
    labelText = UIcontrolString(objectId, "label", "Label");
    alignment = UIlabelAlignment(UIcontrolInt(objectId, "alignment", 1));
    LoadLabelPixmap();
    statusText = UIcontrolString(objectId, "message", "");
    if (QWidget* w = widget()) {
        w->setWindowTitle(QString::fromStdString(labelText));
        w->setEnabled(UIcontrolActive(objectId));
    }
    return 0;
}

void UIlabel::onDestroy() {
    labelBitmap = QImage();
    UIcontrol::onDestroy();
}

// Returns 1 on both paths: the background counts as done whether the base class painted it or the
// button face was filled in.
int UIlabel::onEraseBkgnd(QPainter& painter) {
    if (paintBackground(painter)) return 1;
    // The class background: the button face.
    if (QWidget* w = widget()) painter.fillRect(w->rect(), QApplication::palette().color(QPalette::Button));
    return 1;
}

void UIlabel::onPaint(QPainter& painter) {
    QWidget* w = widget();
    if (!shown || !w) return;
    const QRect r = innerControl() ? innerControl()->rect() : w->rect();
    const QColor face = QApplication::palette().color(QPalette::Button);
    // The value -1 stands for a colour that is not set and selects the palette's button face; the
    // foreground below uses it for black.
    const QColor back = backgroundColor == -1 ? face : UIqcolor(backgroundColor);
    if (!labelBitmap.isNull()) {
        // Centred where it is smaller than the window, else from the left or top edge.
        const int x = labelBitmap.width() < r.width() ? r.x() + (r.width() - labelBitmap.width()) / 2 : r.x();
        // A picture 20 high in a window 60 high starts 20 down; one 80 high starts at the top edge
        // and its lower part does not show.
        const int y = labelBitmap.height() < r.height() ? r.y() + (r.height() - labelBitmap.height()) / 2 : r.y();
        painter.drawImage(x, y, labelBitmap);
        return;
    }
    QFont font = w->font();
    if (fontSet && UIappearance().fontOfSet) UIappearance().fontOfSet(fontSet, &font);
    // Font, pen and background mode are changed below; the save and restore keep them from
    // reaching later drawing with this painter.
    painter.save();
    painter.setFont(font);
    int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignTop;
    flags |= alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
    if (w->isEnabled()) {
        const QColor fg = foregroundColor == -1 ? QColor(Qt::black) : UIqcolor(foregroundColor);
        painter.setPen(fg);
        // Opaque mode fills the area behind the text with the label's background colour.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(back);
    } else {
        // A disabled label is drawn in fixed grey, whatever foreground colour the object has set.
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.setBackgroundMode(Qt::TransparentMode);
    }
    painter.drawText(r, flags, QString::fromStdString(labelText));
    painter.restore();
}

int UIlabelUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIlabel>(obj, mask, seq, UIlabelRefresh, UIlabelCreate);
}

// The 5 is the same value that UIlabelRefresh passes when it computes the default size.
int UIlabelCreate(OMobj_id obj) {
    return UIcontrolCreateLabelled<UIlabel>(obj, "Label", 5);
}

void UIlabelRefresh(UIlabel* label, OMobj_id obj) {
    if (!label || UIoffscreenMode || !label->widget()) return;
    // Has to run before the first call of changed() in this refresh.
    label->beginRefresh();
    UIwindRefresh(label, obj);
    bool redraw = false;
    // The low bit of flags is set while text and alignment are applied; a refresh entered again
    // during that time, for instance through the resize, skips both.
    if (!(label->flags & 1)) {
        label->flags |= 1;
        if (label->changed("label")) {
            // A missing text becomes empty here, whereas onCreate falls back to "Label".
            label->labelText = UIcontrolString(obj, "label", "");
            label->widget()->setWindowTitle(QString::fromStdString(label->labelText));
            // New text can need another size, so the default size is worked out again and applied.
            int width = 0, height = 0;
            UIcomputeDefaultSize(obj, 5, label->labelText.c_str(), &width, &height);
            UIwindSetSize(label, width, height);
            redraw = true;
        }
        if (label->changed("alignment")) {
            label->alignment = UIlabelAlignment(UIcontrolInt(obj, "alignment", 1));
            redraw = true;
        }
        label->flags &= ~1u;
    }
    if (label->changed("active")) {
        label->widget()->setEnabled(UIcontrolActive(obj));
        redraw = true;
    }
    if (label->changed("labelPixmap")) {
        label->LoadLabelPixmap();
        redraw = true;
    }
    if (label->changed("message")) label->statusText = UIcontrolString(obj, "message", "");
    // Several changes share one repaint; a changed message alone alters nothing that is drawn and
    // causes none.
    if (redraw) label->widget()->repaint();
}
