/*
 * Connects objects of the object manager with the windows and widgets made for them. The by-name
 * accessors look a sub-object up through one helper and then read or write it; the window lookups
 * build on them. Parent lookups fall back on the hidden shell, a single window held here, so it
 * has to be created before they can supply a parent to objects without one. After it is detached
 * the fallback is null again.
 */
#include "src/ui/ui_access.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "src/ui/ui_window.h"

namespace {

// The hidden shell: a window of no object, whose widget is never shown.
class UIhiddenShellWindow final : public UIwindow {
  protected:
    // The parent argument is ignored: the widget is always a top-level window.
    QWidget* makeWidget(QWidget*) override {
        auto* w = new QWidget(nullptr, Qt::Window);
        w->setObjectName("HiddenShell");
        w->setWindowTitle("Hidden Shell");
        return w;
    }
    int onCreate() override { return 0; }  // bound to no object
};

// Sole owner of the hidden shell. The lookups below hand out plain pointers to it, which are
// invalid once it is reset.
std::unique_ptr<UIhiddenShellWindow> g_hidden;

// A null object or name gives the null id, which the accessors turn into -1. Getters pass mode 1,
// setters mode 0.
OMobj_id find(OMobj_id obj, const char* name, int mode) {
    if (OMis_null_obj(obj) || !name) return OMnull_obj;
    return OMfind_subobj(obj, OMstr_to_name(name), mode);
}

}  // namespace

// Test the result against 1, as -1 for a missing sub-object would also pass a non-zero check.
int UIgetNameIntVal(OMobj_id obj, const char* name, int* value) {
    OMobj_id sub = find(obj, name, 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_int_val(sub, value);
}

int UIsetNameIntVal(OMobj_id obj, const char* name, int value) {
    OMobj_id sub = find(obj, name, 0);
    if (OMis_null_obj(sub)) return -1;
    return OMset_int_val(sub, value);
}

int UIgetNamePtrVal(OMobj_id obj, const char* name, void** value) {
    OMobj_id sub = find(obj, name, 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_ptr_val(sub, value, 0);
}

int UIsetNamePtrVal(OMobj_id obj, const char* name, void* value) {
    OMobj_id sub = find(obj, name, 0);
    if (OMis_null_obj(sub)) return -1;
    return OMset_ptr_val(sub, value, 0);
}

int UIgetNameRealVal(OMobj_id obj, const char* name, double* value) {
    OMobj_id sub = find(obj, name, 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_real_val(sub, value);
}

int UIsetNameRealVal(OMobj_id obj, const char* name, double value) {
    OMobj_id sub = find(obj, name, 0);
    if (OMis_null_obj(sub)) return -1;
    return OMset_real_val(sub, value);
}

int UIgetNameStrVal(OMobj_id obj, const char* name, char** value, int size) {
    OMobj_id sub = find(obj, name, 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_str_val(sub, value, size);
}

int UIsetNameStrVal(OMobj_id obj, const char* name, const char* value) {
    OMobj_id sub = find(obj, name, 0);
    if (OMis_null_obj(sub)) return -1;
    return OMset_str_val(sub, value);
}

OMobj_id UIreferredObject(OMobj_id reference) {
    OMobj_id target = OMnull_obj;
    // A null reference is accepted, so the result of a failed lookup can be passed straight in.
    if (OMis_null_obj(reference) || OMget_obj_val(reference, &target) != 1) return OMnull_obj;
    return target == reference ? OMnull_obj : target;
}

UIwindow* UIgetCxxHandle(OMobj_id obj) {
    void* p = nullptr;
    if (UIgetNamePtrVal(obj, "cxxhandle", &p) != 1) return nullptr;
    // The cast checks nothing, so "cxxhandle" must hold a UIwindow or null. Callers needing a
    // derived class narrow the result with dynamic_cast, as KTUIrendViewUpdate does.
    return static_cast<UIwindow*>(p);
}

OMobj_id UIgetParentObject(OMobj_id obj) {
    const OMobj_id parent = UIreferredObject(find(obj, "parent", 1));
    if (!OMis_null_obj(parent)) OMflush_notifies_mask(OMnull_obj, parent, 9, 0);
    return parent;
}

UIwindow* UIgetParentCxxHandle(OMobj_id obj) {
    OMobj_id parent = UIgetParentObject(obj);
    if (OMis_null_obj(parent)) return g_hidden.get();
    UIwindow* w = UIgetCxxHandle(parent);
    // A parent object that has no window falls back as well, not just a missing parent.
    return w ? w : g_hidden.get();
}

// Resolves the reference itself instead of calling UIgetParentObject, which returns the null id
// both for an unset parent and for one set to the null object; only the latter is reported here.
QWidget* UIobject(OMobj_id obj) {
    OMobj_id link = find(obj, "parent", 1);
    OMobj_id parent = OMnull_obj;
    if (OMis_null_obj(link) || OMget_obj_val(link, &parent) != 1) return UIhiddenShellWidget();
    if (OMis_null_obj(parent)) {
        std::printf("[UIobject]: Null parent elem.\n");
        return UIhiddenShellWidget();
    }
    // An unset reference reads as itself: no parent.
    if (parent == link) return UIhiddenShellWidget();
    // Has to run before "handle" is read, since the pending notifications may be what creates the
    // parent's window.
    OMflush_notifies_mask(OMnull_obj, parent, 9, 0);
    OMobj_id handle = find(parent, "handle", 1);
    void* w = nullptr;
    if (!OMis_null_obj(handle) && UIgetNamePtrVal(handle, "window", &w) == 1 && w)
        return static_cast<QWidget*>(w);
    return UIhiddenShellWidget();
}

QWidget* UIgetWindowOfObject(OMobj_id obj) {
    OMobj_id handle = find(obj, "handle", 1);
    void* w = nullptr;
    if (OMis_null_obj(handle) || UIgetNamePtrVal(handle, "window", &w) != 1) return nullptr;
    return static_cast<QWidget*>(w);
}

void UIcreateHiddenShell() {
    // Without an application (no display, off screen) no window is ever made.
    if (g_hidden || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    g_hidden = std::make_unique<UIhiddenShellWindow>();
    g_hidden->create(nullptr);
    if (QWidget* w = g_hidden->widget()) w->hide();
}

QWidget* UIdetachHiddenShell() {
    if (!g_hidden) return nullptr;
    // Fetched before the reset, which destroys the window object that knows its widget. A second
    // detach finds no shell and returns null.
    QWidget* w = g_hidden->widget();
    g_hidden.reset();
    return w;
}

UIwindow* UIhiddenShell() {
    return g_hidden.get();
}

QWidget* UIhiddenShellWidget() {
    return g_hidden ? g_hidden->widget() : nullptr;
}
