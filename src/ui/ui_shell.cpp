#include "src/ui/ui_shell.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_container_rules.h"
#include "src/ui/ui_menus.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_work.h"

namespace {

// Tips (a menu item's, under the pointer) shown in the shell's status line; an empty tip, sent
// when the pointer leaves the item, brings the shell's own line back instead of a blank one.
class StatusTipFilter final : public QObject {
  public:
    StatusTipFilter(UIshell* shell, QObject* parent) : QObject(parent), shell_(shell) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::StatusTip) return false;
        shell_->setStatusText(static_cast<QStatusTipEvent*>(event)->tip().toStdString().c_str());
        return true;
    }

  private:
    UIshell* shell_;
};

// The default size of a shell whose object gives none.
constexpr int kDefaultShellSize = 100;
// A render view or panel whose far edge comes this close to the client area's follows it; a
// following window is never made smaller than kSmallest.
constexpr int kFollowGap = 32;
constexpr int kSmallest = 24;

kt::ui::Box box_of(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// The room kept for the window manager's frame round a top-level window: a title bar and thin
// borders, as far as it can be told before the window is shown, or the frame it has once shown
// where that is larger. (Taking a smaller frame once known would make the window jump in size
// at its next fitting.)
kt::ui::Margins frame_estimate(const QWidget* w) {
    const QStyle* style = w ? w->style() : QApplication::style();
    const int title = std::max(24, style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 0);
    kt::ui::Margins m{4, title + 4, 4, 4};
    if (w && w->isWindow() && w->isVisible()) {
        const QRect inside = w->geometry(), outside = w->frameGeometry();
        m.left = std::max(m.left, inside.left() - outside.left());
        m.top = std::max(m.top, inside.top() - outside.top());
        m.right = std::max(m.right, outside.right() - inside.right());
        m.bottom = std::max(m.bottom, outside.bottom() - inside.bottom());
    }
    return m;
}

int seq_of_sub(OMobj_id obj, const char* name, int mode = 3) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_obj_seq(sub, OMnull_obj, mode);
}

bool sub_changed(OMobj_id obj, const char* name, int ref) {
    return seq_of_sub(obj, name) > ref;
}

std::string text_of(OMobj_id obj, const char* name, bool* ok) {
    char* text = nullptr;
    *ok = UIgetNameStrVal(obj, name, &text, 0) == 1 && text;
    std::string out = *ok ? text : "";
    std::free(text);
    return out;
}

// "title", else the object's own name.
std::string caption_of(OMobj_id obj) {
    bool ok = false;
    std::string t = text_of(obj, "title", &ok);
    if (ok) return t;
    const char* name = OMret_obj_name(obj);
    return name ? name : "";
}

// The client window: the shell's central widget, holding the child windows. It paints the
// shell's picture or background colour.
class UIclientWindow final : public QWidget {
  public:
    UIclientWindow(UIshell* shell, QWidget* parent) : QWidget(parent), shell_(shell) {
        setObjectName("ClientWindow");
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!shell_->clientPixmap.isNull()) {
            p.drawTiledPixmap(rect(), QPixmap::fromImage(shell_->clientPixmap));
        } else if (shell_->clientBackground != -1) {
            p.fillRect(rect(), UIqcolor(shell_->clientBackground));
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // A right double click in the client area is the shell's.
        if (e->button() == Qt::RightButton) {
            const QPoint pt = e->position().toPoint();
            unsigned keys = 0;
            if (e->modifiers() & Qt::ControlModifier) keys |= UI_MK_CONTROL;
            if (e->modifiers() & Qt::ShiftModifier) keys |= UI_MK_SHIFT;
            shell_->onRButtonDblClk(keys, pt.x(), pt.y());
            return;
        }
        QWidget::mouseDoubleClickEvent(e);
    }
    void enterEvent(QEnterEvent*) override { shell_->onNcHitTest(); }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        shell_->layoutClient();
    }

  private:
    UIshell* shell_;
};

}  // namespace

UIshell::UIshell() = default;
UIshell::~UIshell() = default;

QWidget* UIshell::makeWidget(QWidget*) {
    // A shell is always top-level.
    auto* frame = new QMainWindow(nullptr);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    return frame;
}

QMainWindow* UIshell::frame() const {
    return qobject_cast<QMainWindow*>(widget());
}

QStatusBar* UIshell::statusBar() const {
    QMainWindow* f = frame();
    if (!f) return nullptr;
    // The bar exists from the creation on; never made here as a side effect.
    return f->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget* UIshell::client() const {
    return client_;
}

QWidget* UIshell::innerControl() {
    return client_ ? client_ : widget();
}

void UIshell::copyAppearanceToClient() {
    clientPixmap = backgroundPixmap;
    clientForeground = foregroundColor;
    clientBackground = backgroundColor;
}

int UIshell::onCreate() {
    palette = nullptr;
    showStatusBar = -1;
    menu = nullptr;
    accelerators = nullptr;
    UIwindInstance(this);

    const OMobj_id cmds = UIreferredObject(OMfind_subobj(objectId, OMstr_to_name("menu"), 1));
    if (!OMis_null_obj(cmds)) setMenu(cmds);

    int v = 0;
    showStatusBar = UIgetNameIntVal(objectId, "showStatusBar", &v) == 1 ? v : -1;
    statusBarShown = showStatusBar == 0 ? 0 : showStatusBar > 0 ? 1 : hasMenu() ? 1 : 0;

    bool ok = false;
    const std::string title = text_of(objectId, "title", &ok);
    QMainWindow* f = frame();
    if (!f) return 0;
    if (ok) f->setWindowTitle(QString::fromStdString(title));

    auto* bar = new QStatusBar(f);
    f->setStatusBar(bar);
    // A menu item's tip goes through the shell, so that the status line comes back after it.
    f->installEventFilter(new StatusTipFilter(this, f));
    bar->setVisible(statusBarShown == 1);

    client_ = new UIclientWindow(this, f);
    f->setCentralWidget(client_);
    copyAppearanceToClient();
    return 0;
}

void UIshell::onSize(int type, int cx, int cy) {
    if (!client_ || !widget()) return;
    const std::string caption = caption_of(objectId);
    if (type == UI_SIZE_MINIMIZED) {
        bool ok = false;
        const std::string icon = text_of(objectId, "iconName", &ok);
        widget()->setWindowTitle(QString::fromStdString(ok ? icon : caption));
        return;
    }
    widget()->setWindowTitle(QString::fromStdString(caption));
    const QRect r = windowRect();
    storeSize(r.width(), r.height());
    UIwindOnSize(this, type, r.width(), r.height());
    // The main window lays the bar and the client window out itself.
    if (!client_) return;
    const GMODjournal_window_report report;
    OMpush_ctx(objectId, 4, 1, 0);
    UIsetNameIntVal(objectId, "clientWidth", client_->width());
    UIsetNameIntVal(objectId, "clientHeight", client_->height());
    OMpop_ctx(objectId);
}

void UIshell::relayout() {
    QMainWindow* f = frame();
    if (!f) return;
    if (f->layout()) f->layout()->activate();
    if (!isMinimized()) onSize(isMaximized() ? UI_SIZE_MAXIMIZED : UI_SIZE_RESTORED, f->width(), f->height());
}

void UIshell::onMove() {
    if (isMinimized() || !widget()) return;
    const QRect r = windowRect();
    storePosition(r.x(), r.y());
    notifyMoved();
}

void UIshell::onPaint(QPainter&) {
    // The client window and the children paint themselves; nothing reaches the object.
}

int UIshell::onEraseBkgnd(QPainter&) {
    return 1;
}

void UIshell::onDestroy() {
    destroyMenu();
    // The client window's children: shells go to the desktop, other windows to the hidden
    // shell, so that windows whose objects still exist outlive their shell.
    if (client_) {
        const QObjectList kids = client_->children();
        for (QObject* o : kids) {
            auto* cw = qobject_cast<QWidget*>(o);
            UIwindow* w = UIwindow::fromWidget(cw);
            if (!w) continue;
            if (w->isShell()) {
                cw->setParent(nullptr, cw->windowFlags() | Qt::Window);
            } else if (QWidget* hidden = UIhiddenShellWidget()) {
                cw->setParent(hidden);
            }
        }
    }
    UIwindow::onDestroy();
    client_ = nullptr;
}

void UIshell::onClose() {
    const OMobj_id main = UIget_main_shell();
    bool ends = !OMis_null_obj(main) && main == objectId;
    if (!ends && endsWithText) {
        ends = true;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* other = dynamic_cast<UIshell*>(UIwindow::fromWidget(w));
            if (other && other != this && other->endsWithText && w->isVisible()) ends = false;
        }
    }
    // Asked first: the user who keeps the program keeps the window too.
    if (ends && !UIquit_allowed()) return;
    UIwindow::onClose();
    if (ends) EVquit(0);
}

void UIshell::onSysCommand(UIsysCommand command) {
    switch (command) {
    case UIsysCommand::close: {
        OMobj_id d = OMfind_subobj(objectId, OMstr_to_name("do"), 0);
        // The main window's close asks to end the session, which no journal holds: played
        // back, it would end (or hide) the session it is played into.
        const OMobj_id main = UIget_main_shell();
        if (!OMis_null_obj(main) && main == objectId) {
            const GMODjournal_window_report report;
            if (!OMis_null_obj(d)) OMset_int_val(d, 1);
        } else if (!OMis_null_obj(d)) {
            OMset_int_val(d, 1);
        }
        break;
    }
    case UIsysCommand::minimize:
        UIsetNameIntVal(objectId, "iconic", 1);
        break;
    case UIsysCommand::restore:
        UIsetNameIntVal(objectId, "iconic", 0);
        break;
    default:
        break;
    }
}

intptr_t UIshell::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
    case UI_MSG_CHILD_CHANGED:
        // A child moved or resized by its object or the layout editor: what it follows now.
        if (!layingOut_) decideFollowers();
        return 1;
    case UI_MSG_CHILD_ADDED: {
        const int r = onChildAdded(child);
        decideFollowers();
        return r;
    }
    case UI_MSG_CHILD_REMOVED:
        if (!child) return 0;
        if (child->widget()) {
            child->followRight = child->followBottom = -1;
            tiles_.erase(std::remove(tiles_.begin(), tiles_.end(), child->widget()), tiles_.end());
        }
        return 1;
    default:
        return UIwindow::message(msg, wparam, child);
    }
}

std::vector<UIwindow*> UIshell::tiledWindows() const {
    std::vector<UIwindow*> out;
    for (const QPointer<QWidget>& t : tiles_)
        if (UIwindow* w = UIwindow::fromWidget(t); w && t->parentWidget() == client_) out.push_back(w);
    return out;
}

void UIshell::decideFollowers() {
    if (!client_) return;
    const std::vector<UIwindow*> tiled = tiledWindows();
    std::vector<std::pair<UIwindow*, QWidget*>> children;
    for (QObject* o : client_->children()) {
        auto* cw = qobject_cast<QWidget*>(o);
        UIwindow* w = UIwindow::fromWidget(cw);
        if (!w || cw->isWindow() || w->isDialogBox()) continue;
        children.emplace_back(w, cw);
    }
    for (auto [w, cw] : children) {
        w->followRight = w->followBottom = -1;
        if (!w->followsItsShell() || cw->isHidden() ||
            std::find(tiled.begin(), tiled.end(), w) != tiled.end())
            continue;
        std::vector<kt::ui::Box> others;
        for (auto [o, ow] : children)
            if (o != w && !ow->isHidden()) others.push_back(box_of(ow->geometry()));
        const kt::ui::FollowEdges f = kt::ui::follow_edges(
            box_of(cw->geometry()), others, client_->width(), client_->height(), kFollowGap);
        w->followRight = f.right;
        w->followBottom = f.bottom;
    }
}

void UIshell::layoutClient() {
    if (!client_ || layingOut_) return;
    layingOut_ = true;
    const int cw = client_->width(), ch = client_->height();
    const std::vector<UIwindow*> tiled = tiledWindows();
    if (!tiled.empty()) {
        const int n = static_cast<int>(tiled.size());
        const kt::ui::Grid g =
            kt::ui::tile_grid(n, tileNatural_.width(), tileNatural_.height(), cw, ch);
        for (int i = 0; i < n; ++i) {
            const int col = i % g.cols, row = i / g.cols;
            const int x0 = cw * col / g.cols, x1 = cw * (col + 1) / g.cols;
            const int y0 = ch * row / g.rows, y1 = ch * (row + 1) / g.rows;
            if (QWidget* tw = tiled[size_t(i)]->widget())
                tw->setGeometry(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
        }
    }
    for (QObject* o : client_->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        UIwindow* w = UIwindow::fromWidget(child);
        if (!w || child->isWindow() || (w->followRight < 0 && w->followBottom < 0)) continue;
        const kt::ui::Box now = box_of(child->geometry());
        const kt::ui::Box next =
            kt::ui::followed(now, {w->followRight, w->followBottom}, cw, ch, kSmallest);
        if (!(next == now)) child->resize(next.w, next.h);
    }
    layingOut_ = false;
}

void UIshell::resizeClientTo(QSize client) {
    QMainWindow* f = frame();
    if (!f || !client_) return;
    if (f->layout()) f->layout()->activate();
    // What the bars and the frame's own edges take round the client area.
    const QSize extra = f->size() - client_->size();
    const QRect want(f->pos(), client + extra);
    const QRect fitted = UIfitOnScreen(f, want, f->isVisible());
    if (f->isVisible()) f->move(fitted.topLeft());
    f->resize(fitted.size());
    if (f->layout()) f->layout()->activate();
}

void UIshell::tile(const std::vector<UIwindow*>& windows, QSize natural) {
    if (!client_ || windows.empty()) return;
    tiles_.clear();
    for (UIwindow* w : windows)
        if (w && w->widget()) tiles_.emplace_back(w->widget());
    tileNatural_ = natural;
    const int n = static_cast<int>(tiles_.size());
    // As large as the screen lets them be, up to their own size.
    const QScreen* screen = frame() && frame()->screen() ? frame()->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QMainWindow* f = frame();
    if (f && f->layout()) f->layout()->activate();
    const QSize extra = f ? f->size() - client_->size() : QSize();
    const kt::ui::Margins m = frame_estimate(f);
    const int room_w = avail.width() - m.left - m.right - extra.width();
    const int room_h = avail.height() - m.top - m.bottom - extra.height();
    const kt::ui::Grid g =
        kt::ui::tile_grid(n, natural.width(), natural.height(), room_w, room_h, 1.0);
    const double scale = std::min({1.0, room_w / double(g.cols * std::max(1, natural.width())),
                                   room_h / double(g.rows * std::max(1, natural.height()))});
    resizeClientTo(QSize(int(g.cols * natural.width() * scale), int(g.rows * natural.height() * scale)));
    decideFollowers();
    layoutClient();
}

int UIshell::onQueryNewPalette() {
    return 1;
}

int UIshell::onChildAdded(UIwindow* child) {
    if (!child || !child->widget()) return 0;
    QWidget* cw = child->widget();
    if (child->isShell() && !child->isDialogBox()) {
        OMobj_id parent = OMfind_subobj(child->objectId, OMstr_to_name("parent"), 0);
        if (!OMis_null_obj(parent)) OMset_obj_ref(parent, OMnull_obj, 0);
        cw->setParent(nullptr, cw->windowFlags() | Qt::Window);
        ERRerror("UIshell", 0, ERR_ERROR, "UIshell/UIapp cannot be parent of UIshell/UIapp");
        return 0;
    }
    if (!client_) return 0;
    const bool was_visible = cw->isVisibleTo(cw->parentWidget() ? cw->parentWidget() : cw);
    if (cw->parentWidget() != client_) cw->setParent(client_, cw->windowFlags() & ~Qt::Window);
    int stack = 0;
    if (!child->isDialogBox()) {
        for (QObject* o : client_->children()) {
            auto* other = qobject_cast<QWidget*>(o);
            if (!other || other == cw || other->isWindow()) continue;
            UIwindow* ow = UIwindow::fromWidget(other);
            if (ow && ow->isDialogBox()) continue;
            stack = std::max(stack, other->geometry().bottom() + 1);
        }
    }
    int y = 0;
    if (UIgetNameIntVal(child->objectId, "y", &y) != 1) {
        cw->move(cw->x(), stack);
        OMpush_ctx(child->objectId, 2, 1, 0);
        UIsetNameIntVal(child->objectId, "y", stack);
        OMpop_ctx(child->objectId);
    }
    if (was_visible) cw->show();
    return 1;
}

void UIshell::setStatusText(const char* text) {
    QStatusBar* bar = statusBar();
    if (!bar) return;
    const bool none = !text || !*text;
    bar->showMessage(QString::fromStdString(none ? statusLine_ : std::string(text)));
}

void UIshell::setStatusLine(const std::string& text) {
    statusLine_ = text;
    if (QStatusBar* bar = statusBar()) bar->showMessage(QString::fromStdString(text));
}

void UIshell::setMenu(OMobj_id cmdList) {
    UImenuInstall(this, cmdList);
}

void UIshell::destroyMenu() {
    UImenuRelease(this);
    accelerators = nullptr;
}

// ---- methods ----

bool UIshellAttachWithoutWindow(UIshell* shell, OMobj_id obj, int width, int height) {
    if (UIwindows_available()) return false;
    OMpush_ctx(obj, 4, 0, 0);
    UIsetNamePtrVal(obj, "cxxhandle", shell);
    UIsetNameIntVal(obj, "clientWidth", width);
    UIsetNameIntVal(obj, "clientHeight", height);
    OMpop_ctx(obj);
    return true;
}

UIshellPlacement UIshellPlacementOf(OMobj_id obj) {
    UIshellPlacement at;
    at.have_x = UIgetNameIntVal(obj, "x", &at.x) == 1;
    at.have_y = UIgetNameIntVal(obj, "y", &at.y) == 1;
    if (UIgetNameIntVal(obj, "width", &at.width) != 1) {
        at.width = kDefaultShellSize;
        at.note |= 1;
    }
    if (UIgetNameIntVal(obj, "height", &at.height) != 1) {
        at.height = kDefaultShellSize;
        at.note |= 2;
    }
    return at;
}

QRect UIfitOnScreen(const QWidget* window, const QRect& want, bool placed) {
    const QScreen* screen = placed ? QGuiApplication::screenAt(want.center()) : nullptr;
    if (!screen && window) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return want;
    // A window's place is its frame's corner (as Qt moves it), its size the inside's: the
    // inside is fitted, then its frame's corner given back.
    const kt::ui::Margins m = frame_estimate(window);
    const kt::ui::Box b =
        kt::ui::fit_window({want.x() + m.left, want.y() + m.top, want.width(), want.height()},
                           placed, box_of(screen->availableGeometry()), m);
    if (!placed) return QRect(want.topLeft(), QSize(b.w, b.h));
    return QRect(b.x - m.left, b.y - m.top, b.w, b.h);
}

void UIshellPlace(UIshell* shell, const UIshellPlacement& at) {
    QWidget* w = shell->widget();
    const bool placed = at.have_x || at.have_y;
    const QRect want(at.have_x ? at.x : w->x(), at.have_y ? at.y : w->y(), std::max(1, at.width),
                     std::max(1, at.height));
    const QRect fitted = UIfitOnScreen(w, want, placed);
    w->resize(fitted.size());
    if (placed) w->move(fitted.topLeft());
    // The client area takes its size now: the children that follow are placed against it.
    if (QMainWindow* f = shell->frame(); f && f->layout()) f->layout()->activate();
    UIsend(shell->parentWindow(), UI_MSG_CHILD_ADDED, at.note, shell);
}

int UIshellCreate(OMobj_id obj) {
    UIobject(obj);  // for its effects: the parent's pending work runs, a null parent is told
    const UIshellPlacement at = UIshellPlacementOf(obj);
    auto* shell = new (std::nothrow) UIshell();
    if (!shell) return 0;
    shell->objectId = obj;

    if (UIshellAttachWithoutWindow(shell, obj, at.width, at.height)) return 1;

    int visible = 1;
    if (UIgetNameIntVal(obj, "visible", &visible) != 1) visible = 1;
    int iconic = 0;
    if (UIgetNameIntVal(obj, "iconic", &iconic) != 1) iconic = 0;

    if (!shell->create(nullptr)) {
        delete shell;
        return 0;
    }
    QWidget* w = shell->widget();
    w->setWindowTitle(QString::fromStdString(caption_of(obj)));
    UIshellPlace(shell, at);
    if (visible != 0) {
        if (iconic == 1) {
            w->showMinimized();
        } else {
            w->show();
        }
        shell->shown = 1;
    }
    if (visible == 0) {
        // Hidden: the size is written back and the client laid out all the same.
        if (QMainWindow* f = shell->frame()) {
            f->setAttribute(Qt::WA_DontShowOnScreen, false);
            if (f->layout()) f->layout()->activate();
        }
        shell->onSize(UI_SIZE_RESTORED, w->width(), w->height());
    }
    OMsend_event(obj, 1);
    return 1;
}

void UIshellRefresh(UIshell* shell, OMobj_id obj) {
    if (!shell || !UIwindows_available()) return;
    shell->objectId = obj;
    QWidget* w = shell->widget();
    if (!w) return;
    const int ref = UIreference_seq(shell, obj);
    bool ok = false;

    if (sub_changed(obj, "title", ref)) {
        const std::string t = text_of(obj, "title", &ok);
        const QString caption = QString::fromStdString(t);
        if (ok && !w->isMinimized() && !UIwork_keep_caption(w, caption)) w->setWindowTitle(caption);
    }
    int v = 0;
    if (sub_changed(obj, "iconic", ref) && UIgetNameIntVal(obj, "iconic", &v) == 1) {
        if (v != 0 && !w->isMinimized()) {
            w->showMinimized();
        } else {
            w->showNormal();
        }
    }
    if (sub_changed(obj, "iconName", ref)) {
        const std::string t = text_of(obj, "iconName", &ok);
        if (ok && w->isMinimized()) w->setWindowTitle(QString::fromStdString(t));
    }
    QStatusBar* bar = shell->statusBar();
    auto show_bar = [&](bool on) {
        shell->statusBarShown = on ? 1 : 0;
        if (bar) bar->setVisible(on);
    };
    if (sub_changed(obj, "showStatusBar", ref)) {
        shell->showStatusBar = UIgetNameIntVal(obj, "showStatusBar", &v) == 1 ? v : -1;
        if (shell->showStatusBar == 0) {
            show_bar(false);
        } else if (shell->showStatusBar == 1 || (shell->showStatusBar == -1 && shell->hasMenu())) {
            show_bar(true);
        } else if (shell->showStatusBar == -1) {
            shell->statusBarShown = 0;
        }
        shell->relayout();
    }
    if (shell->statusBarShown == 1 && OMchanged_name(obj, OMstr_to_name("statusString"), ref + 1)) {
        const std::string s = text_of(obj, "statusString", &ok);
        if (ok) shell->setStatusLine(s);
    }
    // Only a new command list rebuilds the bar: its items follow their objects themselves, and
    // a rebuild while an item is being chosen would pull the item from under its own signal.
    if (seq_of_sub(obj, "menu", 2) > ref) {
        shell->setMenu(UIreferredObject(OMfind_subobj(obj, OMstr_to_name("menu"), 1)));
        shell->relayout();
        const bool bar_was_shown = bar && !bar->isHidden();
        if ((shell->hasMenu() && shell->showStatusBar != 0) || shell->showStatusBar == 1) {
            show_bar(true);
        } else {
            shell->statusBarShown = 0;
        }
        // A status bar that comes with the menu takes its rows from the client area now, not
        // whenever the event loop lays the window out again.
        const bool bar_shown = bar && !bar->isHidden();
        if (bar_shown != bar_was_shown) shell->relayout();
    }
    OMobj_id style = OMfind_subobj(obj, OMstr_to_name("style"), 1);
    if (!OMis_null_obj(style)) {
        Qt::WindowFlags f = w->windowFlags();
        const Qt::WindowFlags before = f;
        if (UIgetNameIntVal(style, "closeButton", &v) == 1)
            f = v ? (f | Qt::WindowCloseButtonHint) : (f & ~Qt::WindowCloseButtonHint);
        if (UIgetNameIntVal(style, "zoomButton", &v) == 1)
            f = v ? (f | Qt::WindowMaximizeButtonHint) : (f & ~Qt::WindowMaximizeButtonHint);
        if (UIgetNameIntVal(style, "iconButton", &v) == 1)
            f = v ? (f | Qt::WindowMinimizeButtonHint) : (f & ~Qt::WindowMinimizeButtonHint);
        if (f != before) {
            const bool was_visible = w->isVisible();
            w->setWindowFlags(f | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            if (was_visible) w->show();
        }
    }
    UIwindRefresh(shell, obj);
    shell->copyAppearanceToClient();
    if (sub_changed(obj, "color", ref) && shell->client()) shell->client()->update();
    if (UIgetNameIntVal(obj, "active", &v) == 1) w->setEnabled(v != 0);
}

int UIshellUpdate(OMobj_id obj, int mask, int seq) {
    if (!(mask & OM_EVENT_INST)) {
        if (auto* w = dynamic_cast<UIshell*>(UIgetCxxHandle(obj))) {
            w->updateSeq = seq;
            UIshellRefresh(w, obj);
            return 1;
        }
    }
    return UIshellCreate(obj);
}

int UIappUpdate(OMobj_id obj, int mask, int seq) {
    return UIshellUpdate(obj, mask, seq);
}

int UIshellDestroy(OMobj_id obj, int, int) {
    UIwindow* w = UIgetCxxHandle(obj);
    if (!w) return 0;
    w->destroyWidget();
    UIsetNamePtrVal(obj, "cxxhandle", nullptr);
    // Nothing refers to the window object any more: it goes with its window.
    delete w;
    return 1;
}
