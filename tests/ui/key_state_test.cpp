// The keyboard as it is now and the dropping of a window's waiting key input, on an X display
// with keys pressed through the X server (xdotool), as a user presses them.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (ui_tests.xvfb);
// elsewhere they skip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "src/app/utilities.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_support.h"

namespace {

// A window that counts the key input it gets.
class KeyCounter final : public QWidget {
  public:
    int keys = 0;

  protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void keyReleaseEvent(QKeyEvent*) override { ++keys; }
};

class KeyState : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (ui_tests.xvfb runs it)";
        for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
            const std::string x = std::string(dir) + "xdotool";
            if (access(x.c_str(), X_OK) == 0) xdotool_ = x;
        }
        if (xdotool_.empty()) GTEST_SKIP() << "needs xdotool to press keys";
        kt_ui_test::app();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs Qt on the X display (ui_tests.xvfb runs it)";
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        kt::os::ProcessOptions o;
        o.environment = kt_test::childEnvironment({});
        kt::os::Process p = kt::os::Process::start(args, o);
        ASSERT_TRUE(p.started());
        ASSERT_EQ(p.wait(30000), kt::os::ProcessState::Exited);
    }
    // A window on the screen with the keyboard's focus.
    void show_focused(KeyCounter& w) {
        w.resize(200, 100);
        w.show();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && !w.isActiveWindow()) {
            xdotool({"windowfocus", "--sync", std::to_string(w.winId())});
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(w.isActiveWindow());
        QApplication::processEvents();
        w.keys = 0;
    }

    std::string xdotool_;
};

TEST_F(KeyState, AKeyIsDownWhileHeldWhateverTheEventsHandled) {
    // Nothing handles the events between the press and the question: the answer comes from the
    // keyboard itself.
    const struct {
        const char* key;
        int code;
    } kKeys[] = {{"Escape", 0x1B}, {"a", 'A'}, {"7", '7'}, {"shift", 0x10}, {"F5", 0x74}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.key);
        EXPECT_FALSE(KTkey_down(k.code));
        xdotool({"keydown", k.key});
        EXPECT_TRUE(KTkey_down(k.code));
        EXPECT_FALSE(KTkey_down(k.code == 0x1B ? 'A' : 0x1B)) << "another key";
        xdotool({"keyup", k.key});
        EXPECT_FALSE(KTkey_down(k.code));
    }
    EXPECT_FALSE(KTkey_down(0)) << "a code without a key";
    EXPECT_FALSE(KTkey_down(100000));
}

TEST_F(KeyState, FlushingDropsTheWindowsWaitingKeysAndNoOthers) {
    KeyCounter w, other;
    show_focused(w);
    // Keys sent to the window while nothing handles events arrive once events are handled.
    xdotool({"key", "--window", std::to_string(w.winId()), "a", "b"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && w.keys < 4) QApplication::processEvents();
    EXPECT_EQ(w.keys, 4) << "two presses and two releases";

    // Flushed before they are handled, they never arrive; a key posted to another window does.
    w.keys = 0;
    xdotool({"key", "--window", std::to_string(w.winId()), "a", "b"});
    QApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c"));
    QApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c"));
    EXPECT_EQ(KTflush_key_messages(&w), 0);
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(w.keys, 0);
    EXPECT_EQ(other.keys, 1);
    EXPECT_EQ(KTflush_key_messages(nullptr), 0);
}

}  // namespace
