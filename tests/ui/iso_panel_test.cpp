// The panel example on an X display, driven like a user drives it: the program runs the example
// in this test's own process (in a child process of the test, so that it starts from nothing),
// and a timer of the program's loop moves the level slider's thumb with the mouse and types a
// level into the numeric field. Each edit reaches the isosurface module's level, the surface is
// computed again, and the view redraws: its file output writes a new picture.
//
// Needs an X display: ctest runs it under xvfb-run (ui_tests.xvfb); elsewhere it skips.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "src/app/keltrova_app.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_field.h"
#include "src/ui/ui_slider.h"
#include "tests/ui/program_run.h"

namespace {

namespace fs = std::filesystem;

struct IsoPanelRun {
    int step = 0;
    int ticks = 0;
    int waited = 0;
    std::string picture;  // the view's picture as last seen
    int nodes = -1;       // nodes of the surface as last seen
    double dragged_level = -1;
    std::string number_while_dragged;  // the slider's number with the thumb half-way
    std::string failure;
};
IsoPanelRun g_iso;

std::string iso_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double iso_real(const char* path) {
    double v = -1;
    OMget_real_val(OMfind_str_subobj(OMinst_obj, path, 1), &v);
    return v;
}

double iso_level() {
    return iso_real("density_surface.level");
}

int iso_nodes() {
    int n = -1;
    OMget_int_val(OMfind_str_subobj(OMinst_obj, "density_surface.out.nnodes", 1), &n);
    return n;
}

template <class W>
W* iso_window(const char* name) {
    return dynamic_cast<W*>(UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, name, 1)));
}

void iso_fail(const std::string& why) {
    g_iso.failure = why;
    EVquit(3);
}

// The view has drawn the scene again when its picture changed and the surface was made anew.
bool iso_redrawn() {
    const std::string now = iso_file("iso_panel.png");
    if (now.empty() || now == g_iso.picture || iso_nodes() == g_iso.nodes) return false;
    g_iso.picture = now;
    g_iso.nodes = iso_nodes();
    return true;
}

QPoint iso_thumb_centre(QScrollBar* bar) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar).center();
}

// One tick of the program's loop: each step waits for what the last one caused.
void iso_tick(void*) {
    if (++g_iso.ticks > 900) {
        iso_fail("timed out at step " + std::to_string(g_iso.step));
        return;
    }
    switch (g_iso.step) {
    case 0: {  // the windows are up and the view has drawn the surface at 0.5
        UIslider* slider = iso_window<UIslider>("level_slider");
        if (!slider || !slider->bar() || !slider->bar()->isVisible()) return;
        if (!QTest::qWaitForWindowExposed(slider->bar()->window(), 50)) return;
        g_iso.picture = iso_file("iso_panel.png");
        g_iso.nodes = iso_nodes();
        if (g_iso.picture.empty() || g_iso.nodes <= 0) return;
        if (std::fabs(iso_level() - 0.5) > 1e-9) {
            iso_fail("the level did not start at 0.5");
            return;
        }
        // The thumb dragged to a quarter of the bar with the mouse.
        QScrollBar* bar = slider->bar();
        const QPoint from = iso_thumb_centre(bar);
        const QPoint to(bar->width() / 4, from.y());
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(bar, QPoint((from.x() + to.x()) / 2, from.y()));
        g_iso.number_while_dragged = slider->valueText().toStdString();
        QTest::mouseMove(bar, to);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
        g_iso.step = 1;
        return;
    }
    case 1: {  // the level followed the slider and the view drew the new surface
        const double level = iso_level();
        if (level >= 0.5 || level < 0.05) return;
        if (!iso_redrawn()) return;
        g_iso.dragged_level = level;
        std::fprintf(stderr, "the slider moved the level to %.2f and the view redrew\n", level);
        if (g_iso.number_while_dragged == "0.50" || g_iso.number_while_dragged.empty()) {
            iso_fail("the slider's number did not follow the thumb: \"" +
                     g_iso.number_while_dragged + "\"");
            return;
        }
        // A level typed into the numeric field, committed with Enter.
        UIfield* field = iso_window<UIfield>("level_field");
        auto* edit = field ? qobject_cast<QLineEdit*>(field->edit()) : nullptr;
        if (!edit) {
            iso_fail("the numeric field has no edit control");
            return;
        }
        // Keys go to the focus of the active window: the shell is made active (there is no
        // window manager on the virtual display to do it on a click) and the field focused.
        edit->window()->activateWindow();
        QApplication::setActiveWindow(edit->window());
        edit->setFocus(Qt::MouseFocusReason);
        // The old number rubbed out from its end, the new one typed.
        QTest::keyClick(edit, Qt::Key_End);
        for (int i = 0; i < 8; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "0.7");
        QTest::keyClick(edit, Qt::Key_Return);
        g_iso.step = 2;
        return;
    }
    case 2: {  // the typed level reached the module and the view redrew again
        if (++g_iso.waited == 30) {  // what a failure to take the typed level leaves
            UIfield* field = iso_window<UIfield>("level_field");
            auto* edit = field ? qobject_cast<QLineEdit*>(field->edit()) : nullptr;
            std::fprintf(stderr, "after typing: level %g, field text \"%s\"\n", iso_level(),
                         edit ? edit->text().toStdString().c_str() : "?");
        }
        if (std::fabs(iso_level() - 0.7) > 1e-9) {
            if (g_iso.waited > 300) iso_fail("the typed level did not reach the module");
            return;
        }
        if (!iso_redrawn()) return;
        std::fprintf(stderr, "the typed level 0.7 reached the surface and the view redrew\n");
        UIslider* slider = iso_window<UIslider>("level_slider");
        const double mn = iso_real("level_slider.min"), mx = iso_real("level_slider.max");
        const int expected = static_cast<int>(std::lround((0.7 - mn) / (mx - mn) * 32767));
        if (!slider || std::abs(slider->bar()->value() - expected) > 40) {
            iso_fail("the slider did not follow the typed level");
            return;
        }
        // The temperature chosen: the slider takes its range (in kelvin), the level comes into
        // it, and a surface is drawn.
        OMset_int_val(OMfind_str_subobj(OMinst_obj, "density_surface.component", 0), 1);
        g_iso.waited = 0;
        g_iso.step = 3;
        return;
    }
    case 3: {
        const double mn = iso_real("level_slider.min"), mx = iso_real("level_slider.max");
        const double level = iso_level();
        if (++g_iso.waited > 300) {
            iso_fail("no temperature surface: level " + std::to_string(level) + " in " +
                     std::to_string(mn) + " ... " + std::to_string(mx));
            return;
        }
        if (mn < 200 || level < mn || level > mx || iso_nodes() <= 0 || !iso_redrawn()) return;
        std::fprintf(stderr, "the temperature surface at %.1f K was drawn\n", level);
        EVquit(0);
        return;
    }
    default:
        return;
    }
}

// The program with the example, in this process; ends the process with 0 when every step
// passed.
[[noreturn]] void iso_run_program(const fs::path& root, const fs::path& dir) {
    ::alarm(150);  // a hung program fails the test instead of holding it
    fs::current_path(dir);
    ::setenv("KT_V_PATH", (root / "v").c_str(), 1);
    ::setenv("KT_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string text = iso_file(root / "examples" / "iso_panel.v");
    EVadd_select(EV_TIMER, 0, &iso_tick, nullptr, nullptr, 100);
    ui_program::run({"keltrova", "-vcom", text}, g_iso.failure);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::_Exit(g_iso.failure.empty() && g_iso.step == 3 ? 0 : 1);
}

// The slider's number follows its thumb while it is dragged, and each component has its own
// range of levels: the temperature's surface shows once it is chosen.
TEST(IsoPanel, TheMouseOnTheSliderAndKeysInTheFieldRedrawTheSurfaceAtTheNewLevel) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (run by ui_tests.xvfb)";
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr) << "KT_SOURCE_V names the source tree's v folder";
    const fs::path root = fs::path(v).parent_path();
    const fs::path dir = fs::temp_directory_path() / ("kt_iso_panel_" + std::to_string(::getpid()));
    fs::create_directories(dir / "registry");
    std::error_code ec;
    fs::create_directory_symlink(root / "examples", dir / "examples", ec);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(iso_run_program(root, dir), ::testing::ExitedWithCode(0),
                "the slider moved the level to 0\\.[0-4][0-9] and the view redrew");
    fs::remove_all(dir, ec);
}

}  // namespace
