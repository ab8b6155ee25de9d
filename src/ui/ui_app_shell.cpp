/*
 * Builds a top-level window from the values of an object and writes what happens to that window
 * back into the object. The update method refreshes a window of this class that is already there,
 * unless OM_EVENT_INST is set; otherwise it goes to creation. Creation makes the window, then sets
 * its flags, title and place, and shows it last. Drops and activation run the other way, as values
 * set from the window's handlers.
 */
#include "src/ui/ui_app_shell.h"

#include <QMainWindow>

#include <cstdlib>

#include "platform/ev/ev.h"
#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_startup.h"

namespace {

// Window style bits of the object.
constexpr int kWsCaption = 0x00C00000;
constexpr int kWsSysMenu = 0x00080000;
constexpr int kWsThickFrame = 0x00040000;
constexpr int kWsMinimizeBox = 0x00020000;
constexpr int kWsMaximizeBox = 0x00010000;
constexpr int kWsOverlappedWindow = 0x00CF0000;

// Called at creation and again on a refresh, so the value can be switched while the window is up;
// a missing or unreadable one turns drops off.
void accept_drops(UIwindow* w, OMobj_id obj) {
    int on = 0;
    if (UIgetNameIntVal(obj, "dragAcceptFiles", &on) != 1) on = 0;
    if (QWidget* widget = w->widget()) widget->setAcceptDrops(on != 0);
}

}  // namespace

void KTUIsize_shell_for_view(OMobj_id shell_obj, OMobj_id view_area, int width, int height) {
    auto* shell = dynamic_cast<UIshell*>(UIgetCxxHandle(shell_obj));
    UIwindow* view = OMis_null_obj(view_area) ? nullptr : UIgetCxxHandle(view_area);
    if (!shell || !view) return;
    QWidget* client = shell->client();
    if (!view->widget() || !client) return;
    // Measured against the client area as the bars round it leave it: each takes its room as
    // it is shown, so after this layout none of them takes any later.
    shell->relayout();
    shell->decideFollowers();
    const QSize want(width, height);
    const QSize now = view->widget()->size();
    // The client area changes by what the view lacks: a 600x400 view in an 800x500 client, wanted
    // at 640x480, asks for a client of 840x580. A view less than one pixel wide or high gives no
    // size to measure from.
    if (now.width() >= 1 && now.height() >= 1 && now != want) {
        // What the screen cuts stays cut.
        shell->resizeClientTo(client->size() + want - now);
        shell->layoutClient();
        shell->relayout();
    }
}

Qt::WindowFlags KTwindow_flags(int style) {
    if (style == 0) style = kWsOverlappedWindow;
    // CustomizeWindowHint turns off Qt's default decorations, so the window gets just those that
    // the bits below add.
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
    // The caption is two bits and both must be set; one alone gives no title bar.
    if ((style & kWsCaption) == kWsCaption) f |= Qt::WindowTitleHint;
    if (style & kWsSysMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kWsMinimizeBox) f |= Qt::WindowMinimizeButtonHint;
    if (style & kWsMaximizeBox) f |= Qt::WindowMaximizeButtonHint;
    if (!(style & kWsThickFrame)) f |= Qt::MSWindowsFixedSizeDialogHint;
    return f;
}

int KTUIshell::onCreate() {
    UIshell::onCreate();
    // "sysMenuMode" trims a system menu that Qt's windows do not have: nothing to trim.
    accept_drops(this, objectId);
    return 0;
}

void KTUIshell::onDropFiles(const std::vector<std::string>& paths) {
    if (QWidget* w = widget()) w->activateWindow();
    OMobj_id list = OMfind_subobj(objectId, OMstr_to_name("dropFiles"), 1);
    OMobj_id target = list;
    if (!OMis_null_obj(list) && OMget_obj_val(list, &target) != 1) target = list;
    if (!OMis_null_obj(target)) {
        OMset_array_size(target, static_cast<int64_t>(paths.size()));
        for (size_t i = 0; i < paths.size(); ++i)
            OMset_str_array_val(target, static_cast<int64_t>(i), paths[i].c_str());
    }
    // Set last, so that whatever reacts to it finds the list resized and filled.
    UIsetNameIntVal(objectId, "dropFiles_update", 1);
}

void KTUIshell::onActivate(int state) {
    static const char* const kNames[] = {"wa_inactive", "wa_active", "wa_clickactive"};
    // Which window has the focus is the window system's doing, not the user's change.
    const GMODjournal_window_report report;
    // The state indexes the table, so 1 sets "wa_active"; a state outside 0 to 2 sets nothing.
    if (state >= 0 && state <= 2) UIsetNameIntVal(objectId, kNames[state], 1);
}

int KTUIshellCreate(OMobj_id obj) {
    auto* shell = new (std::nothrow) KTUIshell();
    if (!shell) return 0;
    UIobject(obj);  // for its effects only: a shell has no parent window
    const UIshellPlacement at = UIshellPlacementOf(obj);
    // onCreate and the event handlers reach their values through objectId, so it is set before the
    // window is made.
    shell->objectId = obj;
    if (UIshellAttachWithoutWindow(shell, obj, at.width, at.height)) return 0;
    int style = 0;
    if (UIgetNameIntVal(obj, "windowStyle", &style) != 1) style = 0;
    if (!shell->create(nullptr)) {
        delete shell;
        return 0;
    }
    QWidget* w = shell->widget();
    // Qt hides a visible window when its flags change, so this comes before show().
    w->setWindowFlags(KTwindow_flags(style));
    char* title = nullptr;
    if (UIgetNameStrVal(obj, "title", &title, 0) == 1 && title) {
        w->setWindowTitle(QString::fromUtf8(title));
    } else {
        const char* name = OMret_obj_name(obj);
        w->setWindowTitle(QString::fromUtf8(name ? name : ""));
    }
    std::free(title);
    UIshellPlace(shell, at);
    int visible = 1;
    if (UIgetNameIntVal(obj, "visible", &visible) != 1) visible = 1;
    if (visible) {
        w->show();
        shell->shown = 1;
    }
    OMsend_event(obj, 1);
    return 0;
}

void KTUIshellRefresh(KTUIshell* shell, OMobj_id obj) {
    if (!shell) return;
    const int ref = UIreference_seq(shell, obj);
    // One geometry value that changed after the reference but cannot be read holds back the whole
    // placement. With a reference of 50, a "width" changed at 60 and without a value stops it; an
    // absent "width" does not. Drops are settled either way.
    bool all = true;
    for (const char* name : {"x", "y", "width", "height"}) {
        int v = 0;
        OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
        const bool valued = !OMis_null_obj(sub) && OMget_int_val(sub, &v) == 1;
        const bool later = !OMis_null_obj(sub) && OMget_obj_seq(sub, OMnull_obj, 3) > ref;
        if (!valued && later) {
            all = false;
            break;
        }
    }
    if (all) UIshellRefresh(shell, obj);
    accept_drops(shell, obj);
}

int KTUIshellUpdate(OMobj_id obj, int mask, int seq) {
    if (!(mask & OM_EVENT_INST)) {
        if (auto* w = dynamic_cast<KTUIshell*>(UIgetCxxHandle(obj))) {
            w->updateSeq = seq;
            KTUIshellRefresh(w, obj);
            return 1;
        }
    }
    return KTUIshellCreate(obj);
}
