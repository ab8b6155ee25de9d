// Long work inside a method, and the windows meanwhile: from the work's status checks the
// status line of the main shell shows its label and percentage, windows paint, the user's
// pointer and keys are not taken (Escape stops the work), and a close asked for during the work
// stops it and closes the window once the work has ended.
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/base/status.h"
#include "platform/ev/ev.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"
#include "src/ui/ui_work.h"
#include "tests/ui/ui_test_support.h"

namespace {

// The work: twenty steps of a module's update, each a status check labelled "isosurface"; it
// ends early when a check reports a stop.
struct WorkRun {
    int steps = 20;
    int done = 0;          // steps that ran
    int stopped_at = -1;   // the step whose check reported the stop
    std::function<void(int)> at_step;
};
WorkRun g_work_run;

int work_test_run(OMobj_id obj, int, int) {
    int go = 0;
    if (OMget_int_val(OMfind_str_subobj(obj, "go", 1), &go) != 1 || go != 1) return 1;
    for (int i = 0; i < g_work_run.steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int stop = 0;
        OMstatus_check(i * 100 / g_work_run.steps, "isosurface", &stop);
        ++g_work_run.done;
        if (stop) {
            g_work_run.stopped_at = i;
            break;
        }
        if (g_work_run.at_step) g_work_run.at_step(i);
    }
    return 1;
}

class PaintCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

class Work : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        loadDefinitions();
        UIcreateHiddenShell();
        OMstatus_test_reset();
        UIwork_install();
        // Every check handles the windows' events at once.
        UIwork_set_times({0, 0});
        g_work_run = WorkRun{};
        ASSERT_EQ(OMadd_named_func(&work_test_run, "work_test_run"), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group worker { int go; omethod upd(.go) = \"work_test_run\"; };",
                                 0),
                  1);
    }
    void TearDown() override {
        UIwork_remove();
        UIwork_set_times({});
        UIset_main_shell(OMnull_obj);
        OMstatus_test_reset();
        EVtest_reset();
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    static void run_work() {
        const OMobj_id go = OMfind_str_subobj(OMinst_obj, "worker.go", 0);
        OMset_int_val(go, 0);
        OMset_int_val(go, 1);
    }
    // The event loop runs until `done` or a second has passed.
    static bool wait_for(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) QTest::qWait(10);
        return done();
    }
    UIshell* shell(const char* name, const char* values) {
        const OMobj_id obj =
            make(std::string("UI.UIshell ") + name + " { width = 320; height = 200; " + values + " };",
                 name);
        auto* s = dynamic_cast<UIshell*>(UIgetCxxHandle(obj));
        if (s && s->widget()) s->widget()->show();
        QApplication::processEvents();
        return s;
    }
};

TEST_F(Work, ProgressShowsInTheStatusLineWindowsPaintAndInputWaits) {
    UIshell* s = shell("main", "showStatusBar = 1;");
    ASSERT_NE(s, nullptr);
    UIset_main_shell(s->objectId);
    s->statusBar()->showMessage("ready");
    auto* button = new QPushButton("button", s->client());
    button->setGeometry(0, 0, 80, 24);
    auto* painted = new PaintCounter(s->client());
    painted->setGeometry(0, 30, 80, 24);
    button->show();
    painted->show();
    QApplication::processEvents();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    QString during;
    int paints_before = -1, paints_during = -1, clicks_during = -1;
    g_work_run.at_step = [&](int i) {
        if (i == 2) {
            during = s->statusBar()->currentMessage();
            paints_before = painted->paints;
            painted->update();
            // A click on the button, as the window system would hand it over.
            const QPointF at(5, 5);
            QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at),
                                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        if (i == 5) {
            paints_during = painted->paints;
            clicks_during = clicks;
        }
    };
    run_work();
    EXPECT_EQ(g_work_run.done, 20) << "nothing stopped the work";
    EXPECT_EQ(during.toStdString(), "isosurface 10%");
    EXPECT_GT(paints_during, paints_before) << "the window painted while the work ran";
    EXPECT_EQ(clicks_during, 0) << "the click did not reach the button under the work";
    EXPECT_NE(QApplication::overrideCursor(), nullptr) << "the pointer shows the program busy";
    // Once the work has ended the status line shows what it did before, the pointer is plain.
    EXPECT_TRUE(wait_for([&] { return s->statusBar()->currentMessage() == "ready"; }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(clicks, 0) << "input given while the work ran is not taken afterwards either";
}

// A window whose paint runs the work, as a view's paint draws its picture.
class PaintRunsWork : public UIwindow {
  public:
    std::function<void()> work;

  protected:
    void onPaint(QPainter&) override {
        if (work) std::exchange(work, nullptr)();
    }
};

TEST_F(Work, WorkStartedByAPaintLeavesTheEventsUntilThePaintIsOver) {
    UIshell* s = shell("main", "showStatusBar = 1;");
    ASSERT_NE(s, nullptr);
    UIset_main_shell(s->objectId);
    PaintRunsWork painter;
    ASSERT_TRUE(painter.create(s->client()));
    painter.widget()->setGeometry(0, 0, 80, 24);
    auto* other = new PaintCounter(s->client());
    other->setGeometry(0, 30, 80, 24);
    painter.widget()->show();
    other->show();
    QApplication::processEvents();

    int posted_ran = 0, paints_before = -1, ran_during = -1, paints_during = -1;
    g_work_run.at_step = [&](int i) {
        if (i == 2) {
            paints_before = other->paints;
            other->update();
            QTimer::singleShot(0, [&] { ++posted_ran; });
        }
        if (i == 5) {
            ran_during = posted_ran;
            paints_during = other->paints;
        }
    };
    painter.work = [] { run_work(); };
    painter.widget()->update();
    EXPECT_TRUE(wait_for([&] { return g_work_run.done == 20; })) << "the paint ran the work";
    EXPECT_EQ(ran_during, 0) << "nothing else ran inside the paint";
    EXPECT_EQ(paints_during, paints_before) << "no other paint inside the paint";
    EXPECT_TRUE(wait_for([&] { return posted_ran == 1 && other->paints > paints_before; }))
        << "what waited runs once the paint is over";
}

TEST_F(Work, AShellWithoutAStatusLineShowsTheProgressAfterItsCaption) {
    UIshell* s = shell("plain", "title = \"Plain\"; showStatusBar = 0;");
    ASSERT_NE(s, nullptr);
    UIset_main_shell(s->objectId);
    QString during;
    g_work_run.at_step = [&](int i) {
        if (i == 10) during = s->widget()->windowTitle();
    };
    run_work();
    EXPECT_EQ(during.toStdString(), "Plain \u2014 isosurface 50%");
    EXPECT_TRUE(wait_for([&] { return s->widget()->windowTitle() == "Plain"; }));
}

TEST_F(Work, ACloseDuringTheWorkStopsItAndClosesOnceItHasEnded) {
    const struct {
        const char* name;
        bool main;  // the main shell's close also ends the program
    } cases[] = {{"a shell", false}, {"the main shell", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIshell* s = shell(c.main ? "main_shell" : "other_shell", "");
        ASSERT_NE(s, nullptr);
        UIset_main_shell(c.main ? s->objectId : OMnull_obj);
        g_work_run = WorkRun{};
        bool shown_during = false;
        g_work_run.at_step = [&](int i) {
            if (i == 3) UIuserClose(s);  // the user's close, as the window system asks for it
            if (i == 3) shown_during = s->widget()->isVisible();
        };
        run_work();
        EXPECT_EQ(g_work_run.stopped_at, 4) << "the next check reported the stop";
        EXPECT_TRUE(shown_during);
        EXPECT_EQ(int_of(s->objectId, "visible"), 1) << "nothing closed under the work";
        EXPECT_TRUE(wait_for([&] { return !s->widget()->isVisible(); }));
        EXPECT_EQ(int_of(s->objectId, "visible"), 0);
        EXPECT_EQ(int_of(s->objectId, "cancel"), 1);
        EXPECT_EQ(EVquit_requested(nullptr), c.main ? 1 : 0);
        EVtest_reset();
        // The stop belonged to that work: the next runs to its end.
        g_work_run = WorkRun{};
        run_work();
        EXPECT_EQ(g_work_run.done, 20);
        EXPECT_EQ(g_work_run.stopped_at, -1);
    }
}

TEST_F(Work, EscapeStopsTheWork) {
    UIshell* s = shell("main", "showStatusBar = 1;");
    ASSERT_NE(s, nullptr);
    UIset_main_shell(s->objectId);
    g_work_run.at_step = [&](int i) {
        if (i == 2) {
            QCoreApplication::postEvent(s->widget(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
    };
    run_work();
    // Posted at step 2, taken at the check of step 3, reported by the check of step 4.
    EXPECT_EQ(g_work_run.stopped_at, 4);
    // The stop is spent when the end of the work is noticed, as the event loop goes idle (later
    // on a busy machine): the progress it took down says so.
    EXPECT_TRUE(wait_for([&] {
        return !s->statusBar()->currentMessage().contains("isosurface");
    })) << s->statusBar()->currentMessage().toStdString();
    g_work_run = WorkRun{};
    run_work();
    EXPECT_EQ(g_work_run.done, 20) << "the stop was spent with the work it stopped";
}

TEST_F(Work, ABoxOpenedWhileTheWorkRunsTakesTheUsersAnswer) {
    UIshell* s = shell("main", "showStatusBar = 1;");
    ASSERT_NE(s, nullptr);
    UIset_main_shell(s->objectId);
    // What the user answers with: each closes the box, whose report came while the work ran
    // and which opened from one of the work's checks.
    const struct {
        const char* name;
        std::function<void(QMessageBox&)> answer;
    } cases[] = {
        {"Return", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }},
        {"Space", [](QMessageBox& b) {
             QWidget* focus = b.focusWidget() ? b.focusWidget() : b.button(QMessageBox::Ok);
             QTest::keyClick(focus, Qt::Key_Space);
         }},
        {"a click on OK",
         [](QMessageBox& b) { QTest::mouseClick(b.button(QMessageBox::Ok), Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_work_run = WorkRun{};
        bool shown = false, answered = false, stuck = false;
        g_work_run.at_step = [&](int i) {
            if (i != 2) return;
            QTimer::singleShot(0, [&] {
                QMessageBox box(QMessageBox::Critical, "Error", "a report of the work",
                                QMessageBox::Ok, s->widget());
                QTimer::singleShot(100, &box, [&] {
                    shown = box.isVisible();
                    c.answer(box);
                });
                // A box that takes no answer is taken down after a while, so that the case
                // fails rather than waits for ever.
                QTimer::singleShot(3000, &box, [&] {
                    stuck = true;
                    box.done(0);
                });
                answered = box.exec() == QMessageBox::Ok && !stuck;
            });
        };
        run_work();
        EXPECT_TRUE(shown) << "the box did not open from the work's checks";
        EXPECT_TRUE(answered) << "the box did not take the answer";
        EXPECT_FALSE(stuck);
        EXPECT_EQ(g_work_run.done, 20) << "the work went on after the answer";
        EXPECT_EQ(g_work_run.stopped_at, -1);
    }
}

TEST_F(Work, ShortWorkShowsNothing) {
    UIshell* s = shell("main", "showStatusBar = 1;");
    ASSERT_NE(s, nullptr);
    UIset_main_shell(s->objectId);
    s->statusBar()->showMessage("ready");
    UIwork_set_times({60000, 40});
    UIwork_take_handled_count();
    QString during;
    g_work_run.at_step = [&](int i) {
        if (i == 10) during = s->statusBar()->currentMessage();
    };
    run_work();
    EXPECT_EQ(during.toStdString(), "ready");
    EXPECT_EQ(UIwork_take_handled_count(), 0) << "no events were handled from its checks";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WorkText, LabelAndPercent) {
    EXPECT_EQ(UIwork_progress_text("read stl", 37), "read stl 37%");
    EXPECT_EQ(UIwork_progress_text("", 5), "Working 5%");
    EXPECT_EQ(UIwork_progress_text(nullptr, 140), "Working 100%");
    EXPECT_EQ(UIwork_progress_text("<Idle>", -3), "Working 0%");
    // The names of routines the work posts are shown in words.
    EXPECT_EQ(UIwork_progress_text("Multi Threading", 50), "Computing 50%");
    EXPECT_EQ(UIwork_progress_text("view_update", 0), "Drawing the view 0%");
    EXPECT_EQ(UIwork_progress_text("mt_streamlines_update", 95), "Computing streamlines 95%");
}

}  // namespace
