#include "src/ui/ui_work.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <strings.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_rend_view.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

namespace {

// Where the progress of the present work is shown, and what was there before it.
struct ProgressPlace {
    QPointer<QWidget> shell;  // the shell's widget
    bool in_status_bar = false;
    QString saved;            // the status line's message, or the caption
};

struct Later {
    QPointer<QWidget> widget;
    UIworkLater what;
};

// Input of the user: pointer, keys, touch, tablet, wheel, menus asked for, files dragged.
bool is_input(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// How long work waits before it shows its progress, and how often it handles events.
UIworkTimes g_times;

// What the status checks of the work keep between them, and the filter that leaves the user's
// input out while the windows' events are handled from a check.
class WorkState final : public QObject {
  public:
    WorkState() {
        end_.setSingleShot(true);
        QObject::connect(&end_, &QTimer::timeout, this, [this] { end_of_work(); });
        // The loop about to wait for events: the work is over, unless a method waits in it (a
        // message box).
        if (auto* d = QAbstractEventDispatcher::instance()) {
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                if (end_.isActive() && !UIwork_running()) end_.start(0);
            });
        }
        qApp->installEventFilter(this);
    }
    ~WorkState() override {
        if (qApp) qApp->removeEventFilter(this);
        restore_progress();
    }

    void check(int percent, const char* label, bool running);
    // A new caption for a shell whose caption shows the progress: it is the one put back.
    bool take_caption(QWidget* shell, const QString& caption) {
        if (!place_ || place_->in_status_bar || place_->shell != shell) return false;
        place_->saved = caption;
        return true;
    }
    void later(UIwindow* window, UIworkLater what);
    // Done once no work runs: the progress taken down, the stop spent, what waits done.
    void end_of_work();
    bool closing() const {
        for (const Later& l : waiting_)
            if (l.what == UIworkLater::close && l.widget) return true;
        return false;
    }

    int inside = 0;  // events are handled from a check now
    int handled_count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (inside > 0 && type == QEvent::Show) {
            // A box that opens while the work's events are handled (a report of the work, a
            // question) waits for its answer in a loop of its own, inside the check: the user's
            // input is its own, or it could never be answered.
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow() && w->isModal()) boxes_.push_back(w);
        }
        if (inside > 0 && is_input(type) && in_box(watched)) return false;
        if (inside > 0 && is_input(type)) {
            // Escape stops the work; the rest of the user's input is not taken while it runs.
            const auto* key = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
            if (key && key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
                OMstatus_request_stop();
                stop_asked_ = true;
            }
            return true;
        }
        // A window shown while a method runs (a message box, a file chooser) covers views that
        // cannot redraw until the method ends: their pictures are kept before it appears.
        if (type == QEvent::Show && OMnotify_running()) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow()) keep_pictures();
        }
        return false;
    }

  private:
    // Whether the object belongs to a box opened while the work's events were handled, still
    // open.
    bool in_box(QObject* watched) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) {
            // Key input may go to the window's own object first.
            auto* window = qobject_cast<QWindow*>(watched);
            if (!window) return false;
            for (const QPointer<QWidget>& b : boxes_)
                if (b && b->isVisible() && b->windowHandle() == window) return true;
            return false;
        }
        QWidget* top = w->window();
        for (const QPointer<QWidget>& b : boxes_)
            if (b && b == top && b->isVisible()) return true;
        return false;
    }
    void keep_pictures();
    void show_progress(int percent, const char* label);
    void restore_progress();
    void handle_events();
    void arm() {
        if (!end_.isActive()) end_.start(0);
    }

    QElapsedTimer clock_;
    int64_t started_ = -1;  // when the present work's first check came; -1 none
    int64_t handled_ = 0;   // when its events were handled last
    bool kept_ = false;     // the views' pictures were kept for the work's checks
    bool stop_asked_ = false;
    bool busy_cursor_ = false;
    std::unique_ptr<ProgressPlace> place_;
    std::vector<Later> waiting_;
    std::vector<QPointer<QWidget>> boxes_;  // opened while the work's events were handled
    QTimer end_;
};

std::unique_ptr<WorkState> g_work;

bool on_main_thread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

void status_listener(void*, int percent, const char* label, int running) {
    if (g_work && on_main_thread()) g_work->check(percent, label, running != 0);
}

// The shell of the window the work serves: the active window's, else the main shell.
UIshell* serving_shell() {
    for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (auto* s = dynamic_cast<UIshell*>(UIwindow::fromWidget(w)); s && !s->isDialogBox())
            return s;
    }
    return dynamic_cast<UIshell*>(UIgetCxxHandle(UIget_main_shell()));
}

void WorkState::keep_pictures() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* v = dynamic_cast<UIviewWindow*>(UIwindow::fromWidget(w))) v->keepPicture();
}

void WorkState::check(int percent, const char* label, bool running) {
    if (inside) return;  // a check of the work itself made while its windows' events are handled
    if (!clock_.isValid()) clock_.start();
    const int64_t now = clock_.elapsed();
    if (!running) {
        // The operation ended; the next one starts its own wait.
        started_ = -1;
        restore_progress();
        return;
    }
    // A close waits for the work: every piece of it stops at its next check until then.
    if (closing()) OMstatus_request_stop();
    if (started_ < 0) {
        started_ = now;
        handled_ = now;
        arm();
    }
    if (now - started_ < g_times.show_after_ms) return;
    show_progress(percent, label);
    // Only from inside a method does what the windows write wait for the work to end.
    if (!OMnotify_running() || now - handled_ < g_times.handle_every_ms) return;
    handle_events();
    handled_ = clock_.elapsed();
}

void WorkState::show_progress(int percent, const char* label) {
    if (!busy_cursor_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busy_cursor_ = true;
    }
    if (!place_) {
        UIshell* shell = serving_shell();
        if (!shell || !shell->widget()) return;
        place_ = std::make_unique<ProgressPlace>();
        place_->shell = shell->widget();
        QStatusBar* bar = shell->statusBar();
        place_->in_status_bar = bar && shell->statusBarShown == 1 && bar->isVisible();
        place_->saved = place_->in_status_bar ? bar->currentMessage() : shell->widget()->windowTitle();
    }
    if (!place_->shell) return;
    const QString text = QString::fromStdString(UIwork_progress_text(label, percent));
    auto* shell = dynamic_cast<UIshell*>(UIwindow::fromWidget(place_->shell));
    if (place_->in_status_bar) {
        if (QStatusBar* bar = shell ? shell->statusBar() : nullptr) bar->showMessage(text);
    } else {
        // A shell without a status line shows the progress after its caption.
        place_->shell->setWindowTitle(place_->saved + QString::fromUtf8(" \u2014 ") + text);
    }
}

void WorkState::restore_progress() {
    if (busy_cursor_) {
        QApplication::restoreOverrideCursor();
        busy_cursor_ = false;
    }
    if (!place_) return;
    if (place_->shell) {
        auto* shell = dynamic_cast<UIshell*>(UIwindow::fromWidget(place_->shell));
        if (place_->in_status_bar) {
            if (QStatusBar* bar = shell ? shell->statusBar() : nullptr) bar->showMessage(place_->saved);
        } else {
            place_->shell->setWindowTitle(place_->saved);
        }
    }
    place_.reset();
}

void WorkState::handle_events() {
    // Work started by a paint (a view drawing its picture) leaves the events alone: handled
    // now, they could repaint or take down the very window whose painter is still open.
    if (UIwindow_painting()) return;
    if (!kept_) {
        kept_ = true;
        keep_pictures();
    }
    ++inside;
    ++handled_count;
    // What the windows write now (a panel's new size, a paint's report) is the window system's
    // doing, not the running method's: it is dispatched as the main loop would have after it.
    OMbegin_afresh();
    // The window system's close requests count as the user's input to Qt, and have to be
    // taken: input is left out here instead (eventFilter). The platform's descriptors wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 20);
    OMend_afresh();
    --inside;
}

void WorkState::later(UIwindow* window, UIworkLater what) {
    if (!window || !window->widget()) return;
    for (const Later& l : waiting_)
        if (l.widget == window->widget() && l.what == what) return;
    waiting_.push_back({window->widget(), what});
    if (what == UIworkLater::close) {
        OMstatus_request_stop();
        stop_asked_ = true;
    }
    arm();
}

void WorkState::end_of_work() {
    if (UIwork_running()) {
        end_.start(50);
        return;
    }
    started_ = -1;
    handled_ = 0;
    kept_ = false;
    boxes_.clear();
    restore_progress();
    if (stop_asked_) {
        // The stop belonged to the work that ended: the next work starts without it.
        stop_asked_ = false;
        OMstatus_check(100, "<idle>", nullptr);
    }
    for (QWidget* w : QApplication::allWidgets())
        if (auto* v = dynamic_cast<UIviewWindow*>(UIwindow::fromWidget(w))) v->forgetKeptPicture();
    std::vector<Later> todo = std::exchange(waiting_, {});
    for (const Later& l : todo) {
        if (!l.widget) continue;
        UIwindow* w = UIwindow::fromWidget(l.widget);
        if (!w) continue;
        if (l.what == UIworkLater::size) {
            QWidget* widget = w->widget();
            const int type = widget->isMinimized() ? UI_SIZE_MINIMIZED
                             : widget->isMaximized() ? UI_SIZE_MAXIMIZED
                                                     : UI_SIZE_RESTORED;
            w->onSize(type, widget->width(), widget->height());
        }
    }
    // Closes last: what they end (the program) comes after every other report.
    for (const Later& l : todo) {
        if (l.what != UIworkLater::close || !l.widget) continue;
        if (UIwindow* w = UIwindow::fromWidget(l.widget)) UIuserClose(w);
    }
}

}  // namespace

void UIwork_install() {
    if (g_work || !qApp) return;
    g_work = std::make_unique<WorkState>();
    OMstatus_set_listener(&status_listener, nullptr);
}

void UIwork_remove() {
    if (!g_work) return;
    OMstatus_set_listener(nullptr, nullptr);
    g_work.reset();
}

bool UIwork_events() {
    return g_work && g_work->inside > 0;
}

bool UIwork_keep_caption(QWidget* shell, const QString& caption) {
    return g_work && g_work->take_caption(shell, caption);
}

bool UIwork_closing() {
    return g_work && g_work->closing();
}

bool UIwork_running() {
    return OMnotify_running() || UIwork_events();
}

void UIwork_later(UIwindow* window, UIworkLater what) {
    if (g_work) g_work->later(window, what);
}

std::string UIwork_progress_text(const char* label, int percent) {
    const int p = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    // The labels the work posts under the names of its routines, in the words a user knows.
    static const struct {
        const char* label;
        const char* words;
    } kWords[] = {
        {"Multi Threading", "Computing"},
        {"view_update", "Drawing the view"},
        {"streamlines_update", "Computing streamlines"},
        {"mt_streamlines_update", "Computing streamlines"},
        {"Volume Renderer", "Drawing the volume"},
        {"depth sorting", "Sorting for transparency"},
        {"GFA DiscCache", "Keeping the frames"},
        {"GFA Save", "Saving the frames"},
        {"GFA Load", "Loading the frames"},
    };
    std::string name = label && *label && ::strcasecmp(label, "<idle>") != 0 ? label : "Working";
    for (const auto& w : kWords)
        if (name == w.label) name = w.words;
    return name + " " + std::to_string(p) + "%";
}

void UIwork_settle() {
    if (!g_work || UIwork_running()) return;
    // A close asked for since the last check is still in the window system's queue.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    if (!UIwork_running()) g_work->end_of_work();
}

void UIwork_set_times(const UIworkTimes& times) {
    g_times = times;
}

int UIwork_take_handled_count() {
    if (!g_work) return 0;
    return std::exchange(g_work->handled_count, 0);
}
