// Scrolled windows as windows: the canvas and its children, the bars they show, the viewport
// reported back, scrolling, and a canvas that shrinks under a scrolled viewport.
#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/ui/ui_scrolled.h"
#include "tests/ui/views_test_support.h"

namespace {

using views_test::ViewsTest;

// The tests look at a scrolled window from two sides: the values of its object and the Qt widgets
// behind the object's handle. The object must therefore be made first and the window fetched from
// it afterwards.
class Scrolled : public ViewsTest {
  protected:
    // Gives null both for an object with no handle and for a handle of another class, so the tests
    // assert on the result before using it.
    UIscrolledWindow* scrolled(OMobj_id obj) {
        return dynamic_cast<UIscrolledWindow*>(UIgetCxxHandle(obj));
    }
    // The thickness comes from the running style, so the expected sizes below are worked out from
    // it and hold under any style.
    static int bar() {
        return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    // The values are pasted into the object's body as text. The host has to exist before that text
    // is read, because "parent" refers to it by name.
    OMobj_id make_scrolled(const std::string& values) {
        host(800, 800);
        return make("UIscrolledWindow s { parent => <-.host; " + values + " };", "s");
    }
};

TEST_F(Scrolled, WithoutSizesTheWindowIsEmptyAndTheCanvasThreeHundred) {
    const OMobj_id s = make_scrolled("");
    UIscrolledWindow* w = scrolled(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->widget()->size(), QSize(0, 0));
    EXPECT_EQ(w->scroller->size(), QSize(300, 300));
    EXPECT_EQ(w->widget()->parentWidget(), UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, "host", 0))->childArea());
}

// The canvas is 300 by 300 where a case names no virtual size. At 299 by 400 it is one pixel too
// wide, and the horizontal bar leaves 400 - b of height, still enough for 300, so no vertical bar
// follows.
TEST_F(Scrolled, BarsShowWhereTheCanvasIsLarger) {
    const int b = bar();
    struct Case {
        const char* values;
        bool h, v;
        int client_w, client_h;
    } const cases[] = {
        {"width = 300; height = 300;", false, false, 300, 300},
        {"width = 299; height = 400;", true, false, 299, 400 - b},
        {"width = 400; height = 400; scrollBars = 1; virtualWidth = 10; virtualHeight = 10;", true,
         true, 400 - b, 400 - b},
        {"width = 100; height = 100; scrollBars = 0;", false, false, 100, 100},
        {"width = 100; height = 100; scrollBars = 3;", false, false, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        const OMobj_id s = make_scrolled(c.values);
        UIscrolledWindow* w = scrolled(s);
        ASSERT_NE(w, nullptr);
        // Pending events are handled first, so that the direct update works from the window's
        // settled size.
        QApplication::processEvents();
        w->updateScrollBars();
        // isVisibleTo() asks whether the bar would show if the window did, so the answer does not
        // depend on the host being on the screen.
        EXPECT_EQ(w->hbar->isVisibleTo(w->widget()), c.h);
        EXPECT_EQ(w->vbar->isVisibleTo(w->widget()), c.v);
        EXPECT_EQ(int_of(s, "clientWidth"), c.client_w);
        EXPECT_EQ(int_of(s, "clientHeight"), c.client_h);
        EXPECT_EQ(w->viewport->size(), QSize(c.client_w, c.client_h));
        // Each case uses the names "host" and "s" again, so the fixture is taken down and set up
        // by hand between them. The last SetUp() is matched by the TearDown() that the test
        // framework runs.
        TearDown();
        SetUp();
    }
}

TEST_F(Scrolled, ClientSizeIsWrittenOnlyWhenItChanges) {
    const OMobj_id s = make_scrolled("width = 200; height = 150;");
    UIscrolledWindow* w = scrolled(s);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    // Writing an equal number would not show in the value itself, so the test compares the value's
    // sequence number.
    const int seq = seq_of(s, "clientWidth");
    w->onSize(UI_SIZE_RESTORED, 200, 150);
    EXPECT_EQ(seq_of(s, "clientWidth"), seq);
    // 250 is still less than the canvas's 300, so both bars stay and the client width is 250 less
    // one bar.
    w->widget()->resize(250, 150);
    QApplication::processEvents();
    EXPECT_EQ(int_of(s, "clientWidth"), 250 - bar()) << "a wider window: the canvas (300 high) "
                                                        "still needs a vertical bar";
}

TEST_F(Scrolled, ScrollingMovesTheCanvas) {
    const OMobj_id s = make_scrolled("width = 200; height = 200; virtualWidth = 1000; "
                                     "virtualHeight = 800;");
    UIscrolledWindow* w = scrolled(s);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    // The canvas is larger than the window both ways, so both bars show and one page length serves
    // for both directions.
    const int page = 200 - bar();
    EXPECT_EQ(w->h.page, page);
    w->onHScroll(1, 0);  // a line: one pixel
    EXPECT_EQ(w->scroller->x(), -1);
    w->onHScroll(3, 0);  // a page
    EXPECT_EQ(w->scroller->x(), -(1 + page));
    // The thumb's position is absolute: the canvas goes to -400 whatever the line and page before
    // it added up to.
    w->onHScroll(5, 400);  // a thumb drag moves it as it goes
    EXPECT_EQ(w->scroller->x(), -400);
    EXPECT_EQ(w->hbar->value(), 400);
    // To the end means range less page: with a bar of 16 the page is 184 and the canvas stops at
    // -816.
    w->onHScroll(7, 0);
    EXPECT_EQ(w->scroller->x(), -(1000 - page));
    w->onHScroll(6, 0);
    EXPECT_EQ(w->scroller->x(), 0);
    w->onVScroll(5, 5000);  // beyond the end: held to the last page
    EXPECT_EQ(w->scroller->y(), -(800 - page));
    // The bar's own actions reach the same rules.
    w->vbar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(w->scroller->y(), 0);
    w->vbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(w->scroller->y(), -1);
}

TEST_F(Scrolled, ShrinkingTheCanvasKeepsOrResetsItsPlace) {
    const OMobj_id s = make_scrolled("width = 200; height = 200; virtualWidth = 1000; "
                                     "virtualHeight = 1000;");
    UIscrolledWindow* w = scrolled(s);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    w->onHScroll(5, 300);
    ASSERT_EQ(w->scroller->x(), -300);
    // Still reaching past the viewport's right edge: the offset stays.
    OMset_int_val(OMfind_str_subobj(s, "virtualWidth", 0), 900);
    EXPECT_EQ(w->scroller->geometry(), QRect(-300, 0, 900, 1000));
    // Ending left of it: back to 0.
    OMset_int_val(OMfind_str_subobj(s, "virtualWidth", 0), 400);
    // At -300 a canvas of 400 would end at 100, inside the viewport. The offset goes right back to
    // 0, not to the last position that would still fill the view.
    EXPECT_EQ(w->scroller->geometry(), QRect(0, 0, 400, 1000));
}

TEST_F(Scrolled, ChildrenLiveOnTheCanvasWhereTheirObjectsPutThem) {
    const OMobj_id s = make_scrolled("width = 200; height = 200;");
    UIscrolledWindow* w = scrolled(s);
    ASSERT_NE(w, nullptr);
    const OMobj_id p = make("UIpanel p { parent => <-.s; x = 30; y = 250; };", "p");
    const OMobj_id q = make("UIpanel q { parent => <-.s; };", "q");
    EXPECT_EQ(UIgetCxxHandle(p)->widget()->parentWidget(), w->scroller);
    EXPECT_EQ(UIgetCxxHandle(p)->widget()->pos(), QPoint(30, 250));
    EXPECT_EQ(UIgetCxxHandle(q)->widget()->pos(), QPoint(0, 0)) << "no stacking on a canvas";
    // -12345 is what int_of() reads here for a "y" that holds no value.
    EXPECT_EQ(int_of(q, "y"), -12345) << "and no \"y\" written";
    // With no child given, adding answers 0 but removing answers 1.
    EXPECT_EQ(UIsend(w, UI_MSG_CHILD_ADDED, 0, nullptr), 0);
    EXPECT_EQ(UIsend(w, UI_MSG_CHILD_REMOVED, 0, nullptr), 1);
}

TEST_F(Scrolled, NoScrolledWindowOffScreen) {
    // The mode has to be set before the object is made, since making the object is what would
    // create its window.
    UIoffscreenMode = 1;
    const OMobj_id s = make("UIscrolledWindow s { width = 10; height = 10; };", "s");
    EXPECT_EQ(UIgetCxxHandle(s), nullptr);
    EXPECT_EQ(UIscrolledWindowCreate(s), 0);
}

}  // namespace
