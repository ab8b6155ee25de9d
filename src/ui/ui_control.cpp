/*
 * Gives the control windows their common ground: reading an object's values with fallbacks,
 * bracketing what the user writes, and making, colouring and focusing the windows. For a refresh,
 * beginRefresh must run before changed, which compares against the reference it stores. For
 * creation, UIcontrolMake stores the object and rectangle in the control before create is called,
 * and makeWidget reads that rectangle.
 */
#include "src/ui/ui_control.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "src/ui/ui_binding.h"
#include "src/ui/ui_scale_format.h"
#include "src/ui/ui_startup.h"

bool UIcontrolsCanCreate() {
    // Qt widgets cannot be constructed without a QApplication, so its existence is part of the
    // test.
    return !UIoffscreenMode && UIwindows_available() && QApplication::instance() != nullptr;
}

bool UIcontrolHas(OMobj_id obj, const char* name) {
    return !OMis_null_obj(OMfind_subobj(obj, OMstr_to_name(name), 1));
}

int UIcontrolInt(OMobj_id obj, const char* name, int fallback) {
    int v = 0;
    return UIgetNameIntVal(obj, name, &v) == 1 ? v : fallback;
}

bool UIcontrolReal(OMobj_id obj, const char* name, double* value) {
    double v = 0.0;
    if (UIgetNameRealVal(obj, name, &v) != 1) return false;
    *value = v;
    return true;
}

std::string UIcontrolString(OMobj_id obj, const char* name, const char* fallback) {
    char* text = nullptr;
    if (UIgetNameStrVal(obj, name, &text, 0) != 1 || !text) {
        // The text may be null here, which std::free accepts.
        std::free(text);
        return fallback ? fallback : "";
    }
    // Copied before the buffer is freed, so the caller has nothing to release.
    std::string s = text;
    std::free(text);
    return s;
}

bool UIcontrolActive(OMobj_id obj) {
    return UIcontrolInt(obj, "active", 1) != 0;
}

bool UIcontrolIntegerMode(OMobj_id obj) {
    int mode = 0;
    return UIgetNameIntVal(obj, "mode", &mode) == 1 && mode == 1;
}

int UIcontrolDecimals(OMobj_id obj) {
    if (UIcontrolIntegerMode(obj)) return 0;
    return UIcontrolInt(obj, "decimalPoints", 2);
}

bool UIcontrolCommits(OMobj_id obj, int reason) {
    // With "updateMode" 1, Enter commits and a lost focus does not; with 3 both do.
    return (UIcontrolInt(obj, "updateMode", 1) & reason) != 0;
}

UIuserEdit::UIuserEdit(OMobj_id obj, int state_mode) : obj_(obj) {
    // The destructor makes the matching pop, so the bracket must be a named local that lives as
    // long as the writes it covers.
    OMpush_ctx(obj_, state_mode, 0, 0);
}

UIuserEdit::~UIuserEdit() {
    OMpop_ctx(obj_);
}

// ---- UIcontrol ----

void UIcontrol::beginRefresh() {
    referenceSeq = UIreference_seq(this, objectId);
}

bool UIcontrol::changed(const char* name) const {
    OMobj_id sub = OMfind_subobj(objectId, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) return false;
    // Strictly greater: a value whose number equals the reference counts as unchanged.
    return OMget_obj_seq(sub, OMnull_obj, 3) > referenceSeq;
}

void UIcontrol::applyColoursTo(QWidget* inner, QPalette::ColorRole bg,
                               const QColor& fallback) const {
    if (!inner) return;
    // Roles without a colour of their own are set to the system's explicitly; otherwise a colour
    // removed from the window would linger in the inner palette.
    const QPalette system = QApplication::palette();
    QPalette p = inner->palette();
    const QColor fg = UIqcolor(foregroundColor);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(role, fg.isValid() ? fg : system.color(role));
    const QColor back = UIqcolor(backgroundColor);
    p.setColor(bg, back.isValid() ? back : (fallback.isValid() ? fallback : system.color(bg)));
    // When `bg` is another role, Window is coloured as well. Without a background colour it takes
    // the system's button colour, not `fallback`.
    if (bg != QPalette::Window) {
        p.setColor(QPalette::Window,
                   back.isValid() ? back : system.color(QPalette::Button));
    }
    inner->setPalette(p);
    inner->update();
}

QWidget* UIcontrol::makeWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(false);
    w->setGeometry(initialRect.x(), initialRect.y(), std::max(0, initialRect.width()),
                   std::max(0, initialRect.height()));
    w->hide();
    return w;
}

QRect UIcontrolLabelledRect(OMobj_id obj, const char* label, int kind) {
    const std::string text = UIcontrolString(obj, "label", label);
    const int x = UIcontrolInt(obj, "x", 0), y = UIcontrolInt(obj, "y", 0);
    int width = 0, height = 0;
    UIcomputeDefaultSize(obj, kind, text.c_str(), &width, &height);
    return QRect(x, y, width, height);
}

// Takes ownership of `control`: after a result of 0 for a failed create the pointer is dead and
// must not be used again.
int UIcontrolMake(UIcontrol* control, OMobj_id obj, const QRect& rect) {
    if (!control) return 0;
    control->objectId = obj;
    control->initialRect = rect;
    UIwindow* parent = UIgetParentCxxHandle(obj);
    QWidget* parent_widget = UIobject(obj);
    // The parent window's own widget is used only when UIobject yields none.
    if (!parent_widget && parent) parent_widget = parent->widget();
    if (!control->create(parent_widget)) {
        // Nothing may stay bound to a window that is not there.
        if (UIgetCxxHandle(obj) == control) UIsetNamePtrVal(obj, "cxxhandle", nullptr);
        delete control;
        return 0;
    }
    // Sent only once create has succeeded, so the parent never hears of a child that was then
    // deleted.
    UIsend(parent, UI_MSG_CHILD_ADDED, 0, control);
    return 1;
}

intptr_t UIcontrolTakeFocus(UIwindow* control, QWidget* inner, bool active) {
    if (!control) return 0;
    // A disabled inner control is passed over like an inactive one.
    if (active && inner && inner->isEnabled()) {
        inner->setFocus(Qt::TabFocusReason);
        return 1;
    }
    UIcontrolFocusNext(control);
    // The answer is 1 even when the focus was passed on, whatever the container replied.
    return 1;
}

intptr_t UIcontrolFocusNext(UIwindow* control) {
    if (!control) return 0;
    UIwindow* container = control->parentWindow();
    // Without a window parent, the container is looked up through the object instead.
    if (!container) container = UIgetParentCxxHandle(control->objectId);
    return UIsend(container, UI_MSG_FOCUS_NEXT, 0, control);
}
