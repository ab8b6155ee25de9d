// The save dialog on an X display, opened from the File menu of the running program (in a child
// of this test, the program running in it): for each of an image, an EPS picture and a VRML
// world the type is picked in the dialog, the options set and the name given, and the file the
// view is then written to is checked. Also at QT_SCALE_FACTOR=2. With KT_SAVE_DIALOG_SHOTS
// naming a folder, a picture of the dialog with each type's panel is written there.
//
// Needs an X display: ctest runs it under xvfb-run (ui_tests.xvfb); elsewhere it skips.
#include <QApplication>
#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <unistd.h>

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
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_save_dialog.h"
#include "tests/ui/program_run.h"

namespace {

namespace fs = std::filesystem;

struct SdwCase {
    const char* action;  // the File menu's item
    int type;            // in the shipped catalogue: png jpg bmp tif gif ppm x, then PS, VRML
    const char* name;
    const char* shot;
};
const SdwCase kSdwCases[] = {
    {"Save &image...", 1, "view.jpg", "save-dialog-image.png"},
    {"Save Post&Script...", 7, "view.ps", "save-dialog-postscript.png"},
    {"Save V&RML...", 8, "view.wrl", "save-dialog-vrml.png"},
};

struct SdwRun {
    fs::path dir;
    size_t next = 0;  // the case whose file is awaited
    int step = 0;
    int ticks = 0;
    std::string failure;
};
SdwRun g_sdw;

std::string sdw_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void sdw_fail(const std::string& why) {
    g_sdw.failure = why;
    EVquit(3);
}

QAction* sdw_file_menu_item(const char* text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(w);
        if (!main || !main->isVisible() || !main->menuBar()) continue;
        for (QAction* top : main->menuBar()->actions()) {
            if (!top->menu() || top->text() != "&File") continue;
            for (QAction* a : top->menu()->actions())
                if (a->text() == text) return a;
        }
    }
    return nullptr;
}

// The person at the dialog: picks the case's type, sets its options, names the file, Save.
int sdw_answer(QDialog& dlg) {
    auto* sd = dynamic_cast<CKTsaveDialog*>(&dlg);
    const SdwCase& c = kSdwCases[g_sdw.next];
    if (!sd) {
        sdw_fail("the File menu opened no save dialog");
        return QDialog::Rejected;
    }
    sd->show();
    if (!QTest::qWaitForWindowExposed(sd, 3000)) std::fprintf(stderr, "the dialog was not exposed\n");
    sd->chooseType(c.type);
    if (c.type == 7) {
        sd->paperSize()->setCurrentIndex(0);  // EPS(user)
        sd->widthMM()->setText("100");
        sd->heightMM()->setText("75");
    } else if (c.type == 8) {
        sd->vrmlVersion()->setCurrentIndex(1);
    } else {
        sd->imageSize()->setCurrentIndex(1);
        sd->imageWidth()->setText("320");
        sd->imageHeight()->setText("200");
    }
    sd->setDirectory(QString::fromStdString(g_sdw.dir.string()));
    sd->fileNameField()->setText(c.name);
    QApplication::processEvents();
    if (const char* shots = std::getenv("KT_SAVE_DIALOG_SHOTS"); shots && *shots)
        sd->grab().save(QString::fromStdString((fs::path(shots) / c.shot).string()));
    static_cast<QDialog*>(sd)->accept();
    return sd->result();
}

std::string sdw_check(const SdwCase& c, const std::string& text) {
    const fs::path p = g_sdw.dir / c.name;
    if (c.type == 7)
        return text.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0) == 0 ? "" : "no EPS header in " + p.string();
    if (c.type == 8)
        return text.rfind("#VRML V2.0 utf8", 0) == 0 ? "" : "no VRML 2.0 first line in " + p.string();
    QImageReader reader(QString::fromStdString(p.string()));
    const QSize size = reader.size();
    if (size == QSize(320, 200)) return "";
    // Without Qt's JPEG plug-in the file is judged by its marks.
    if (!reader.canRead() && text.size() > 4 && text.compare(0, 3, "\xFF\xD8\xFF") == 0 &&
        text.compare(text.size() - 2, 2, "\xFF\xD9") == 0)
        return "";
    return "no 320 x 200 JPEG in " + p.string() + " (" + std::to_string(size.width()) + " x " +
           std::to_string(size.height()) + ", " + std::to_string(text.size()) + " bytes)";
}

void sdw_tick(void*) {
    if (++g_sdw.ticks > 1200) {
        sdw_fail("timed out at case " + std::to_string(g_sdw.next) + " step " +
                 std::to_string(g_sdw.step));
        return;
    }
    if (g_sdw.next >= std::size(kSdwCases)) {
        EVquit(0);
        return;
    }
    const SdwCase& c = kSdwCases[g_sdw.next];
    if (g_sdw.step == 0) {  // the view is up: the case's item of the File menu
        if (OMis_null_obj(OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer.View", 0))) return;
        QAction* item = sdw_file_menu_item(c.action);
        if (!item) return;
        g_sdw.step = 1;
        item->trigger();
        return;
    }
    const std::string text = sdw_file(g_sdw.dir / c.name);
    if (text.empty()) return;
    const std::string wrong = sdw_check(c, text);
    if (!wrong.empty()) {
        sdw_fail(wrong);
        return;
    }
    std::fprintf(stderr, "saved %s from the File menu\n", c.name);
    ++g_sdw.next;
    g_sdw.step = 0;
}

[[noreturn]] void sdw_run_program(const fs::path& root, const fs::path& dir, const char* scale) {
    ::alarm(150);  // a hung program fails the test instead of holding it
    fs::current_path(dir);
    ::setenv("KT_V_PATH", (root / "v").c_str(), 1);
    ::setenv("KT_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("KT_DIALOG_ANSWER", "ok", 1);  // a box the run meets is told on standard error, not waited on
    if (scale) ::setenv("QT_SCALE_FACTOR", scale, 1);
    g_sdw.dir = dir / "out";
    fs::create_directories(g_sdw.dir);
    UIset_dialog_runner(sdw_answer);
    EVadd_select(EV_TIMER, 0, &sdw_tick, nullptr, nullptr, 100);
    ui_program::run({"keltrova", (root / "examples" / "data" / "pulse.fld").string()},
                    g_sdw.failure);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::_Exit(g_sdw.failure.empty() && g_sdw.next == std::size(kSdwCases) ? 0 : 1);
}

class SaveDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveDialogWindow, TheFileMenuSavesTheViewAsAnImageAnEpsPictureAndAVrmlWorld) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (run by ui_tests.xvfb)";
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr) << "KT_SOURCE_V names the source tree's v folder";
    const fs::path root = fs::path(v).parent_path();
    const fs::path dir =
        fs::temp_directory_path() / ("kt_save_dialog_" + std::to_string(::getpid()));
    fs::create_directories(dir / "registry");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* scale = GetParam();
    EXPECT_EXIT(sdw_run_program(root, dir, *scale ? scale : nullptr), ::testing::ExitedWithCode(0),
                "saved view\\.wrl from the File menu");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Scales, SaveDialogWindow, ::testing::Values("", "2"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(*i.param ? "Scale2" : "Scale1");
                         });

}  // namespace
