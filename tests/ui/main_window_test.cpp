// The main window as a user meets it after `keltrova FILE`, on an X display, at the screen's own
// scale and at a scale factor of 2: the view fills what the window leaves it down to the status
// line, the wheel over the method bar scrolls the bar (and over the view leaves it), and the
// keyboard focus going round with Tab brings each toggle of the bar into sight. The program runs
// in a child process of the test, and a timer of its loop drives it with Qt's own events.
//
// Needs an X display: ctest runs it under xvfb-run (ui_tests.xvfb); elsewhere it skips.
#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QMainWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "src/app/keltrova_app.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_shell.h"
#include "tests/ui/program_run.h"

namespace {

namespace fs = std::filesystem;

struct MainWindowRun {
    int step = 0;
    int ticks = 0;
    int waited = 0;
    int tabs = 0;
    bool last_seen = false;  // the lowest toggle had the focus, and showed
    std::string failure;
};
MainWindowRun g_mw;

void mw_fail(const std::string& why) {
    g_mw.failure = why;
    EVquit(3);
}

UIwindow* mw_window(const char* path) {
    return UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, path, 1));
}

// The method bar's toggles, from the top down.
std::vector<QWidget*> mw_toggles(UIpanel* bar) {
    std::vector<QWidget*> out;
    for (QObject* o : bar->canvas->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && UIwindow::fromWidget(w) && !w->isHidden()) out.push_back(w);
    }
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return out;
}

// The part of the panel the bars leave, in the panel's coordinates.
QRect mw_page(UIpanel* bar) {
    QWidget* area = bar->widget();
    const int w = bar->vbar->isVisibleTo(area) ? bar->vbar->x() : area->width();
    const int h = bar->hbar->isVisibleTo(area) ? bar->hbar->y() : area->height();
    return QRect(0, 0, w, h);
}

bool mw_shows(UIpanel* bar, QWidget* w) {
    const QRect r(w->mapTo(bar->widget(), QPoint(0, 0)), w->size());
    return mw_page(bar).contains(r);
}

void mw_wheel(QWidget* w, int notches) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the window system delivers it: Qt hands on only such a wheel event that the window
    // under the pointer leaves.
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(w, &e);
}

void mw_tick(void*) {
    if (++g_mw.ticks > 1200) {
        mw_fail("timed out at step " + std::to_string(g_mw.step));
        return;
    }
    auto* shell = dynamic_cast<UIshell*>(mw_window("Keltrovacontroller.UI.shell"));
    auto* bar = dynamic_cast<UIpanel*>(mw_window("Keltrovacontroller.UI.MethodBar.panel"));
    UIwindow* view = mw_window("Keltrova.KTviewer.Window");
    if (!shell || !shell->frame() || !bar || !bar->canvas || !view || !view->widget()) return;
    QMainWindow* main = shell->frame();
    QWidget* v = view->widget();
    switch (g_mw.step) {
        case 0: {  // the window is up with its view and a method bar taller than its panel
            if (!QTest::qWaitForWindowExposed(main, 50) || !v->isVisible()) return;
            if (mw_toggles(bar).size() < 2 || !bar->vbar->isVisibleTo(bar->widget())) {
                if (++g_mw.waited > 300) mw_fail("the method bar never needed its scroll bar");
                return;
            }
            g_mw.waited = 0;
            g_mw.step = 1;
            return;
        }
        case 1: {  // the view reaches the status line (or the client area's bottom) and right edge
            auto* status = main->findChild<QStatusBar*>();
            const int bottom = status && status->isVisible()
                                   ? status->geometry().top()
                                   : main->centralWidget()->geometry().bottom() + 1;
            const int right = main->centralWidget()->geometry().right() + 1;
            const QPoint corner = v->mapTo(main, QPoint(v->width(), v->height()));
            if (corner.y() != bottom || corner.x() != right) {
                // The layout may still settle: a few ticks before it counts.
                if (++g_mw.waited > 30)
                    mw_fail("the view ends at " + std::to_string(corner.x()) + "," +
                            std::to_string(corner.y()) + ", the window's space for it at " +
                            std::to_string(right) + "," + std::to_string(bottom));
                return;
            }
            std::fprintf(stderr, "the view fills the window down to %d\n", bottom);
            g_mw.waited = 0;
            g_mw.step = 2;
            return;
        }
        case 2: {  // the wheel over a toggle scrolls the bar; over the view it does not
            const std::vector<QWidget*> toggles = mw_toggles(bar);
            QScrollBar* vbar = bar->vbar;
            vbar->setValue(0);
            mw_wheel(toggles.front(), -1);
            const int down = vbar->value();
            if (down <= 0) {
                mw_fail("a notch of the wheel towards the user did not scroll the method bar");
                return;
            }
            mw_wheel(v, -1);
            if (vbar->value() != down) {
                mw_fail("the wheel over the view scrolled the method bar");
                return;
            }
            // Over the bar again, away from the user: back to the top, and no further.
            mw_wheel(toggles.front(), 2);
            if (vbar->value() != 0) {
                mw_fail("the wheel away from the user did not scroll the method bar back");
                return;
            }
            std::fprintf(stderr, "the wheel scrolled the method bar by %d\n", down);
            // The keyboard focus, from the first toggle on.
            main->activateWindow();
            QApplication::setActiveWindow(main);
            toggles.front()->setFocus(Qt::TabFocusReason);
            g_mw.step = 3;
            return;
        }
        case 3: {  // Tab after Tab: each toggle that takes the focus is in sight
            QWidget* focus = QApplication::focusWidget();
            if (!focus) {
                if (++g_mw.waited > 100) mw_fail("no window took the keyboard focus");
                return;
            }
            const std::vector<QWidget*> toggles = mw_toggles(bar);
            for (QWidget* t : toggles) {
                if (t != focus && !t->isAncestorOf(focus)) continue;
                if (!mw_shows(bar, focus)) {
                    mw_fail("the toggle at " + std::to_string(t->y()) +
                            " took the focus out of sight (bar at " +
                            std::to_string(bar->vbar->value()) + ")");
                    return;
                }
                if (t == toggles.back()) g_mw.last_seen = true;
            }
            if (g_mw.last_seen) {
                std::fprintf(stderr, "the focus brought the lowest toggle into sight (bar at %d)\n",
                             bar->vbar->value());
                EVquit(0);
                return;
            }
            if (++g_mw.tabs > 300) {
                mw_fail("Tab never reached the lowest toggle of the method bar");
                return;
            }
            QTest::keyClick(focus, Qt::Key_Tab);
            return;
        }
        default:
            return;
    }
}

[[noreturn]] void mw_run_program(const fs::path& root, const fs::path& dir, int scale) {
    ::alarm(150);  // a hung program fails the test instead of holding it
    fs::current_path(dir);
    ::setenv("KT_V_PATH", (root / "v").c_str(), 1);
    ::setenv("KT_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    ::setenv("XP_DEFAULT_RENDERER", "SW", 1);
    EVadd_select(EV_TIMER, 0, &mw_tick, nullptr, nullptr, 100);
    ui_program::run({"keltrova", "examples/data/pulse.fld"}, g_mw.failure);
    std::_Exit(g_mw.failure.empty() && g_mw.last_seen ? 0 : 1);
}

class MainWindow : public ::testing::TestWithParam<int> {};

TEST_P(MainWindow, TheViewFillsItsSpaceAndTheMethodBarScrollsToWheelAndFocus) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (run by ui_tests.xvfb)";
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr) << "KT_SOURCE_V names the source tree's v folder";
    const fs::path root = fs::path(v).parent_path();
    const fs::path dir =
        fs::temp_directory_path() /
        ("kt_main_window_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
    fs::create_directories(dir / "registry");
    std::error_code ec;
    fs::create_directory_symlink(root / "examples", dir / "examples", ec);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mw_run_program(root, dir, GetParam()), ::testing::ExitedWithCode(0),
                "the focus brought the lowest toggle into sight");
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
