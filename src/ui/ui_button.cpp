/*
 * Runs a push button window: it reads label, pictures, alignment, tip and active state from the
 * button's object and hands them to an inner ButtonWidget that does the drawing. UIbuttonCreate
 * makes the window, onCreate fills it, and UIbuttonUpdate leads to refresh, which applies what
 * changed. Text and picture are two forms of the same button, and a non-null labelPixmap decides
 * between them. A click ends in press, which writes to the object.
 */
#include "src/ui/ui_button.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/base/err.h"
#include "platform/start/start.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_appearance.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_button_ve.h"
#include "src/ui/ui_scale_format.h"
#include "src/ui/ui_views_util.h"

using kt::ui::changed_since;

namespace {

constexpr int kButtonTipLength = 80;

std::string button_string_or(OMobj_id obj, const char* name, const char* fallback) {
    char* t = nullptr;
    std::string s = fallback;
    if (UIgetNameStrVal(obj, name, &t, 0) == 1 && t) s = t;
    std::free(t);
    return s;
}

unsigned button_alignment(OMobj_id obj) {
    // Unset reads as 1, so a button is centred by default; values other than 1 and 2 give left.
    switch (kt::ui::int_or(obj, "alignment", 1)) {
    case 1: return UI_BS_CENTER;
    case 2: return UI_BS_RIGHT;
    default: return UI_BS_LEFT;
    }
}

// Reads the picture of the pixmap object `name` into *image: a missing object changes nothing,
// an unset file name clears the picture, a file that cannot be loaded is reported and clears it.
void button_load_picture(OMobj_id obj, const char* name, const char* routine, QImage* image) {
    const OMobj_id pixmap = OMfind_subobj(obj, OMstr_to_name(name), 1);
    if (OMis_null_obj(pixmap)) return;
    char* file = nullptr;
    // Reset on failure, so that the test and the free below see only a name that was really read.
    // An empty name clears the picture without a message.
    if (UIgetNameStrVal(pixmap, "filename", &file, 0) != 1) file = nullptr;
    *image = QImage();
    if (file && *file && !UIloadPixmapImage(file, image)) {
        *image = QImage();
        ERRerror(routine, 1, ERR_ERROR, "Couldn't load file %s, no action taken", file);
    }
    std::free(file);
}

}  // namespace

int UIbuttonPressMode() {
    return OMget_journal_style(0) > 0 || OMget_journal_control(0) > 0 ? 1 : 4;
}

UIbutton::UIbutton() = default;

UIbutton::~UIbutton() {
    // The widget may go after the window (once the event running now is handled): the inner
    // button must not reach back meanwhile.
    if (button) {
        button->detach();
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    }
}

QWidget* UIbutton::innerControl() { return button; }

void UIbutton::handColours() {
    if (!button) return;
    // A colour of -1 means none was given. The flags matter beyond the colour: with hasFaceColor
    // set the button leaves the theme and draws the classic face.
    button->hasTextColor = foregroundColor != -1 ? 1 : 0;
    button->textColor = foregroundColor != -1 ? UIqcolor(foregroundColor)
                                              : QApplication::palette().color(QPalette::ButtonText);
    button->hasFaceColor = backgroundColor != -1 ? 1 : 0;
    button->faceColor = backgroundColor != -1 ? UIqcolor(backgroundColor)
                                              : QApplication::palette().color(QPalette::Button);
    button->update();
}

int UIbutton::onCreate() {
    // Comes first because it fills foregroundColor, backgroundColor and backgroundPixmap, which
    // are handed to the inner button further down.
    UIwindInstance(this);
    labelPixmap = QImage();
    armedPixmap = QImage();
    LoadLabelPixmap();
    LoadArmedPixmap();
    labelText = button_string_or(objectId, "label", "");
    alignmentStyle = button_alignment(objectId);
    button = new ButtonWidget(this, widget());
    button->setGeometry(widget()->rect());
    // The inner button's click is the window's.
    QObject::connect(button, &QAbstractButton::clicked, button, [this] { press(); });
    if (!labelPixmap.isNull()) {
        // UI_BS_CENTER serves as the mask of the horizontal alignment bits, so the old alignment
        // goes before the new one is added.
        button->modifyStyle(UI_BS_CENTER, alignmentStyle | UI_BS_BITMAP);
        button->setImage(labelPixmap);
        button->setHoverImage(armedPixmap);
    } else {
        button->modifyStyle(UI_BS_CENTER, alignmentStyle);
        button->setText(QString::fromStdString(labelText));
    }
    button->show();
    applyFont();
    handColours();
    button->hasFaceBitmap = backgroundPixmap.isNull() ? 0 : 1;
    button->faceBitmap = backgroundPixmap;
    toolTipEnable = 0;
    const OMobj_id tip = OMfind_subobj(objectId, OMstr_to_name("toolTip"), 1);
    if (!OMis_null_obj(tip)) toolTipEnable = kt::ui::int_or(tip, "enable", 0);
    statusText = button_string_or(objectId, "message", "");
    int active = 1;
    // Only an "active" that reads 0 disables the button; an unset one leaves it enabled.
    button->setEnabled(UIgetNameIntVal(objectId, "active", &active) != 1 || active != 0);
    return 0;
}

void UIbutton::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (button && widget()) button->setGeometry(widget()->rect());
}

void UIbutton::onDestroy() {
    if (button) {
        button->setImage(QImage());
        button->setHoverImage(QImage());
    }
    labelPixmap = QImage();
    armedPixmap = QImage();
    UIwindow::onDestroy();
}

intptr_t UIbutton::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
    case UI_MSG_FOCUS_NEXT:
        // Tab on the inner button: the container moves the focus to its next stop.
        UIcontrolFocusNext(this);
        return 0;
    case UI_MSG_TAKE_FOCUS:
        // An inactive button is skipped.
        return UIcontrolTakeFocus(this, button, UIcontrolActive(objectId));
    default:
        return UIwindow::message(msg, wparam, child);
    }
}

// Switches the inner button between text and picture. Each branch also clears what the other one
// set: the hover picture is drawn whether or not UI_BS_BITMAP is set, so a leftover would show on
// a text button under the pointer.
void UIbutton::formChange() {
    if (!button) return;
    if (!labelPixmap.isNull()) {
        button->modifyStyle(UI_BS_CENTER, alignmentStyle | UI_BS_BITMAP);
        button->setText(QString());
        button->setImage(labelPixmap);
        button->setHoverImage(armedPixmap);
    } else {
        button->modifyStyle(UI_BS_CENTER | UI_BS_BITMAP, alignmentStyle);
        button->setText(QString::fromStdString(labelText));
        button->setImage(QImage());
        button->setHoverImage(QImage());
    }
    button->update();
}

void UIbutton::refresh(OMobj_id obj) {
    if (UIoffscreenMode || !widget()) return;
    // Taken before UIwindRefresh and used for the tests after it. That call also sets objectId to
    // obj, which the Load methods read, and reloads backgroundPixmap, which the "pixmap" step
    // passes on.
    const int ref = UIreference_seq(this, obj);
    UIwindRefresh(this, obj);
    handColours();
    if (!button) return;
    if (changed_since(obj, "pixmap", ref)) {
        button->hasFaceBitmap = backgroundPixmap.isNull() ? 0 : 1;
        button->faceBitmap = backgroundPixmap;
        button->update();
    }
    bool form = false;
    if (changed_since(obj, "labelPixmap", ref)) {
        const bool had = !labelPixmap.isNull();
        LoadLabelPixmap();
        const bool has = !labelPixmap.isNull();
        // Same form as before: the picture is swapped in place. Going from a text label to a
        // picture, had is false and has is true, so formChange has to redo style, text and
        // pictures.
        if (had == has) {
            button->setImage(labelPixmap);
        } else {
            form = true;
        }
    }
    if (changed_since(obj, "armedPixmap", ref)) {
        LoadArmedPixmap();
        // Without a label picture the armed one is kept but not handed over; formChange does that
        // once a label picture arrives.
        if (!labelPixmap.isNull()) button->setHoverImage(armedPixmap);
    }
    if (changed_since(obj, "label", ref)) {
        labelText = button_string_or(obj, "label", "");
        int width = 0, height = 0;
        UIcomputeDefaultSize(obj, 1, labelText.c_str(), &width, &height);
        UIwindSetSize(this, width, height);
        form = true;
    }
    if (changed_since(obj, "alignment", ref)) {
        alignmentStyle = button_alignment(obj);
        form = true;
    }
    // Run once, after pictures, label and alignment have all been read, so that it works from the
    // new values.
    if (form) formChange();
    if (changed_since(obj, "toolTip", ref)) {
        const OMobj_id tip = OMfind_subobj(obj, OMstr_to_name("toolTip"), 1);
        toolTipEnable = OMis_null_obj(tip) ? 0 : kt::ui::int_or(tip, "enable", 0);
    }
    if (changed_since(obj, "message", ref)) statusText = button_string_or(obj, "message", "");
    if (changed_since(obj, "active", ref)) {
        int active = 1;
        button->setEnabled(UIgetNameIntVal(obj, "active", &active) != 1 || active != 0);
    }
}

void UIbutton::LoadLabelPixmap() {
    button_load_picture(objectId, "labelPixmap", "UIbutton::LoadLabelPixmap", &labelPixmap);
}

void UIbutton::LoadArmedPixmap() {
    button_load_picture(objectId, "armedPixmap", "UIbutton::LoadArmedPixmap", &armedPixmap);
}

void UIbutton::press() {
    // This local lives to the end of the function, so the write to "do" falls inside the click's
    // edit.
    UIuserEdit click(objectId, UIbuttonPressMode());
    UIsetNameIntVal(objectId, "do", 1);
}

bool UIbutton::toolTipText(std::string* text) const {
    // An "enable" of 1 shows the tip over either form, 0 only over a picture, and other values not
    // at all. An unset "enable" was stored as 0, so a text button shows no tip by default.
    if (!(toolTipEnable == 1 || (toolTipEnable == 0 && !labelPixmap.isNull()))) return false;
    const OMobj_id tip = OMfind_subobj(objectId, OMstr_to_name("toolTip"), 1);
    if (OMis_null_obj(tip)) return false;
    // One place more than the 80 characters, for the closing zero.
    char buffer[kButtonTipLength + 1] = {};
    char* p = buffer;
    if (UIgetNameStrVal(tip, "message", &p, kButtonTipLength + 1) != 1) return false;
    if (text) *text = buffer;
    return true;
}

void UIbutton::showToolTip(QHelpEvent* event) {
    std::string tip;
    if (button && toolTipText(&tip) && !tip.empty()) {
        QToolTip::showText(event->globalPos(), QString::fromStdString(tip), button);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
}

int UIbuttonUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIbutton>(
        obj, mask, seq, [](UIbutton* b, OMobj_id o) { b->refresh(o); }, &UIbuttonCreate);
}

int UIbuttonCreate(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    auto* b = new (std::nothrow) UIbutton();
    if (!b) return 0;
    // The label is read here as well as in onCreate, because the window's rectangle has to be
    // known before UIcontrolMake runs.
    const std::string label = button_string_or(obj, "label", "");
    const int x = kt::ui::int_or(obj, "x", 0), y = kt::ui::int_or(obj, "y", 0);
    int width = 0, height = 0;
    UIcomputeDefaultSize(obj, 1, label.c_str(), &width, &height);
    if (!UIcontrolMake(b, obj, QRect(x, y, width, height))) return 0;
    b->widget()->setWindowTitle(QString::fromStdString(label));
    return 1;
}
