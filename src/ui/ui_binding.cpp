/*
 * Ties a window to the object that describes it and keeps the two in step. UIwindInstance writes
 * the window's pointers into the object and reads the first appearance from it. UIwindRefresh
 * later compares sequence numbers with one reference and applies what is newer, and UIwindDestroy
 * takes the widget down, clears the pointers and frees the window. Colours, cursors, fonts and
 * picture files come through the function pointers in g_hooks, so these have to be set before a
 * window is bound for its first look to include them.
 */
#include "src/ui/ui_binding.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/dialog_service.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_window.h"

namespace {

UIappearanceHooks g_hooks;

// Gives -1 for a missing sub-object. The reference from UIreference_seq is at least -1, so in
// changed() a value that does not exist never counts as changed.
int seq_of(OMobj_id obj, const char* name, int mode = 3) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_obj_seq(sub, OMnull_obj, mode);
}

bool changed(OMobj_id obj, const char* name, int ref, int mode = 3) {
    return seq_of(obj, name, mode) > ref;
}

int colour_of(OMobj_id color, const char* name) {
    char* text = nullptr;
    // A colour that is unset, or named while no hook is set, becomes -1, the mark for no colour.
    // Both ways out free the text.
    if (UIgetNameStrVal(color, name, &text, 0) != 1 || !text) {
        std::free(text);
        return -1;
    }
    const int c = g_hooks.colorFromName ? g_hooks.colorFromName(text) : -1;
    std::free(text);
    return c;
}

// The system's colour of button text, as the layer's colour value.
int32_t button_text_colour() {
    const QColor c = QApplication::palette().color(QPalette::ButtonText);
    // Red is in the lowest byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return static_cast<int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// Shows the foreground colour on the widget's text; the background is painted by the window.
void apply_colours(UIwindow* w) {
    QWidget* widget = w->widget();
    if (!widget) return;
    QPalette p = widget->palette();
    const QColor fg = UIqcolor(w->foregroundColor);
    const QColor def = QApplication::palette().color(QPalette::WindowText);
    // An invalid colour falls back to the application's palette, so a colour set earlier is undone
    // and not left in place.
    p.setColor(QPalette::WindowText, fg.isValid() ? fg : def);
    p.setColor(QPalette::ButtonText, fg.isValid() ? fg : QApplication::palette().color(QPalette::ButtonText));
    p.setColor(QPalette::Text, fg.isValid() ? fg : QApplication::palette().color(QPalette::Text));
    widget->setPalette(p);
}

// The pixmap step of the binding and of the refresh.
void load_pixmap(UIwindow* w, OMobj_id pixmap) {
    char* file = nullptr;
    const bool named = !OMis_null_obj(pixmap) && UIgetNameStrVal(pixmap, "filename", &file, 0) == 1 && file;
    // The old picture goes before the new one is tried: a null object, an unset name and a failed
    // load all leave the window with no picture. A missing loader hook counts as a failed load.
    w->backgroundPixmap = QImage();
    if (named) {
        QImage image;
        if (g_hooks.loadPixmapFile && g_hooks.loadPixmapFile(file, &image)) {
            w->backgroundPixmap = image;
        } else {
            kt::os::DialogRequest q;
            q.buttons = kt::os::DialogButtons::Ok;
            q.icon = kt::os::DialogIcon::Error;
            q.caption = "Error";
            q.text = std::string("Couldn't load file ") + file + ".  No action taken.";
            kt::os::ask(q);
        }
    }
    std::free(file);
}

void show(UIwindow* w, bool on) {
    QWidget* widget = w->widget();
    if (!widget) return;
    if (on) {
        widget->show();
        // Top of its siblings; a top-level window is the window manager's to stack.
        if (!widget->isWindow()) widget->raise();
        w->shown = 1;
    } else {
        widget->hide();
        w->shown = 0;
    }
}

void apply_visible(UIwindow* w, OMobj_id obj) {
    int v = 0;
    show(w, UIgetNameIntVal(obj, "visible", &v) == 1 && v != 0);
}

}  // namespace

void UIset_appearance_hooks(const UIappearanceHooks& hooks) {
    g_hooks = hooks;
}

const UIappearanceHooks& UIappearance() {
    return g_hooks;
}

int UIreference_seq(const UIwindow* window, OMobj_id obj) {
    const int own = seq_of(obj, "update");
    // One less than updateSeq, so that a value written at updateSeq itself still counts as new.
    // With "update" at 40 and updateSeq at 46 the reference is 45, and a value with number 46 is
    // applied. An updateSeq of 0 gives -1 and leaves the choice to "update".
    const int seen = window && window->updateSeq > 0 ? window->updateSeq - 1 : -1;
    return std::max(own, seen);
}

int UIwindInstance(UIwindow* window) {
    if (!window) return 1;
    window->flags = 0;
    window->interactors = nullptr;
    window->backgroundPixmap = QImage();
    window->statusText.clear();
    window->fontSet = nullptr;
    const OMobj_id obj = window->objectId;

    OMpush_ctx(obj, 4, 0, 0);
    UIsetNamePtrVal(obj, "cxxhandle", window);
    OMpop_ctx(obj);

    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 0);
    if (OMis_null_obj(handle)) {
        std::printf("[UIwindInstance]: Couldn't find handle.\n");
        return 1;
    }
    OMpush_ctx(handle, 4, 0, 0);
    UIsetNamePtrVal(handle, "window", window->widget());
    UIsetNamePtrVal(handle, "widget", window->widget());
    UIsetNameIntVal(handle, "event", 1);
    UIsetNamePtrVal(handle, "hdc", nullptr);
    OMpop_ctx(handle);

    load_pixmap(window, OMfind_subobj(obj, OMstr_to_name("pixmap"), 1));

    // The system colour holds only while the object sets no foreground colour; one that is set but
    // cannot be turned into a colour becomes -1.
    window->foregroundColor = button_text_colour();
    window->backgroundColor = -1;
    OMobj_id color = OMfind_subobj(obj, OMstr_to_name("color"), 1);
    if (!OMis_null_obj(color)) {
        char* text = nullptr;
        if (UIgetNameStrVal(color, "foregroundColor", &text, 0) == 1)
            window->foregroundColor = g_hooks.colorFromName && text ? g_hooks.colorFromName(text) : -1;
        std::free(text);
        text = nullptr;
        if (UIgetNameStrVal(color, "backgroundColor", &text, 0) == 1)
            window->backgroundColor = g_hooks.colorFromName && text ? g_hooks.colorFromName(text) : -1;
        std::free(text);
        apply_colours(window);
    }

    window->cursor = QCursor();
    window->cursorSet = 0;
    // There is no earlier refresh to compare with, so the hooks get -1 as reference; UIwindRefresh
    // passes its own.
    if (g_hooks.cursorFromObject) g_hooks.cursorFromObject(obj, "cursor", -1);

    if (g_hooks.fontFromAttributes) g_hooks.fontFromAttributes(window, "fontAttributes", -1);

    if (window->isShell()) {
        window->shown = window->widget() && window->widget()->isVisible() ? 1 : 0;
    } else {
        apply_visible(window, obj);
    }
    return 1;
}

void UIwindRefresh(UIwindow* window, OMobj_id obj) {
    if (!window) return;
    window->objectId = obj;
    // Taken once, before the first step, so that each test below compares with the same number.
    const int ref = UIreference_seq(window, obj);

    for (const char* name : {"x", "y", "width", "height"}) {
        if (changed(obj, name, ref)) {
            window->applyGeometry();
            break;
        }
    }

    const bool visible_changed = changed(obj, "visible", ref);
    if (visible_changed) apply_visible(window, obj);

    bool parent_changed = false;
    if (changed(obj, "parent", ref, 2) && window->widget()) {
        parent_changed = true;
        QWidget* target = nullptr;
        const OMobj_id parent = UIreferredObject(OMfind_subobj(obj, OMstr_to_name("parent"), 1));
        if (!OMis_null_obj(parent)) {
            OMflush_notifies_mask(OMnull_obj, parent, 9, 0);
            target = UIgetWindowOfObject(parent);
            // A parent object without a window leads to the hidden shell, so the widget does not
            // turn into a top-level window on the screen.
            if (!target) target = UIhiddenShellWidget();
        } else {
            target = window->isShell() ? nullptr : UIhiddenShellWidget();
        }
        if (window->isDialogBox()) target = nullptr;
        // A window cannot become a child of itself or of one of its own children.
        for (QWidget* p = target; p; p = p->parentWidget())
            if (p == window->widget()) {
                target = UIhiddenShellWidget();
                break;
            }
        window->flags &= ~UIwindow::kMarked;
        // The removal is sent before setParent and the addition after it, so parentWindow() is
        // asked once on each side of the move.
        UIsend(window->parentWindow(), UI_MSG_CHILD_REMOVED, 0, window);
        QWidget* w = window->widget();
        if (target) {
            w->setParent(target, w->windowFlags() & ~Qt::Window);
        } else {
            w->setParent(nullptr, w->windowFlags() | Qt::Window);
        }
        UIsend(window->parentWindow(), UI_MSG_CHILD_ADDED, 0, window);
    }

    // Qt hides a widget when its parent changes, so the visibility is put back after the move even
    // when "visible" itself did not change.
    if (parent_changed || visible_changed) apply_visible(window, obj);

    if (changed(obj, "pixmap", ref)) {
        load_pixmap(window, OMfind_subobj(obj, OMstr_to_name("pixmap"), 1));
        if (window->widget()) window->widget()->update();
    }

    if (changed(obj, "cursor", ref) && g_hooks.cursorFromObject)
        g_hooks.cursorFromObject(obj, "cursor", ref);

    if (changed(obj, "fontAttributes", ref)) {
        if (g_hooks.fontFromAttributes) g_hooks.fontFromAttributes(window, "fontAttributes", ref);
        window->applyFont();
    }

    OMobj_id color = OMfind_subobj(obj, OMstr_to_name("color"), 1);
    if (OMis_null_obj(color)) return;
    if (changed(obj, "color", ref)) {
        // Both are read again whichever changed; one that is no longer set becomes -1 here, not
        // the system colour used at binding.
        window->foregroundColor = colour_of(color, "foregroundColor");
        window->backgroundColor = colour_of(color, "backgroundColor");
        apply_colours(window);
        if (QWidget* w = window->widget()) {
            w->update();
            QWidget* inner = window->innerControl();
            if (inner && inner != w) inner->update();
        }
    }
}

int UIwindDestroy(OMobj_id obj, int, int) {
    UIwindow* window = UIgetCxxHandle(obj);
    if (!window) return 0;
    window->destroyWidget();
    // Cleared before the delete below, so that the object does not keep the address of a freed
    // window.
    UIsetNamePtrVal(obj, "cxxhandle", nullptr);
    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 1);
    if (!OMis_null_obj(handle)) {
        OMpush_ctx(handle, 4, 0, 0);
        for (const char* name : {"event", "window", "widget", "hdc"}) {
            OMobj_id sub = OMfind_subobj(handle, OMstr_to_name(name), 0);
            if (!OMis_null_obj(sub)) OMset_obj_val(sub, OMnull_obj, 0);
        }
        OMpop_ctx(handle);
    }
    delete window;
    return 1;
}

void UIwindSetSize(UIwindow* window, int width, int height) {
    if (!window || !window->widget()) return;
    window->widget()->resize(std::max(0, width), std::max(0, height));
}
