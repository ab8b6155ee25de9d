// The cross-hair cursor and the doodle modules, driven by scripted pointer events.
#include <map>

#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::Drawn;
using evt_test::drawn;
using evt_test::EvtTest;
using Points = std::vector<int>;

// Each test gets a fresh 64 by 48 view v, builds a cursor or doodle module over it by script, and
// drives it with send(). State 1 is the press, 2 the drag and 3 the release. The outcome is read
// from drawn(), from calls() and from printed(). In a Drawn record the two numbers after the
// points are 1 for exclusive-or drawing (0 copies) and 1 for a dashed line.
class Overlay : public EvtTest {
  protected:
    void SetUp() override {
        EvtTest::SetUp();
        v_ = view("v", 64, 48);
    }
    // One pointer event: the values set in one statement, so the module runs once.
    void send(const std::string& module, int state, int x, int y) {
        parse(module + " { x = " + std::to_string(x) + "; y = " + std::to_string(y) +
              "; state = " + std::to_string(state) + "; };");
    }
    // Keeps only the messages that carry the ten-character "<stdout>: " prefix, and strips that
    // and one trailing newline. Reading also empties the message list, so a bare printed() call
    // throws away what the setup said.
    static std::vector<std::string> printed() {
        std::vector<std::string> out;
        for (const std::string& m : messages())
            if (m.rfind("<stdout>: ", 0) == 0) {
                std::string line = m.substr(10);
                if (!line.empty() && line.back() == '\n') line.pop_back();
                out.push_back(line);
            }
        return out;
    }
    GDview* v_ = nullptr;
};

// ---- cursor ----

Points cross(int x, int y) {
    // Two segments as x,y pairs: the vertical from (x,0) to (x,48), then the horizontal from (0,y)
    // to (64,y). The lengths are the size of the view, so the helper only fits 64 by 48 views.
    return {x, 0, x, 48, 0, y, 64, y};
}

TEST_F(Overlay, ACursorShownMovedAndHiddenLeavesTheWindowAsItWas) {
    parse("GDM.DrawCursor c { &view_in => v; };");
    drawn().clear();
    send("c", 1, 10, 20);
    send("c", 2, 30, 40);
    send("c", 3, 30, 40);
    // A move is one draw call of 16 numbers: the old cross-hair again, which erases it, then the
    // new one.
    Points moved = cross(10, 20);
    const Points to = cross(30, 40);
    moved.insert(moved.end(), to.begin(), to.end());
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", cross(10, 20), 1, 0},
                                           {"lines", moved, 1, 0},
                                           {"lines", cross(30, 40), 1, 0}}));
    // In exclusive-or every cross-hair drawn an even number of times is gone.
    std::map<Points, int> times;
    // Each cross-hair is 8 numbers, so a call is cut into pieces of 8. (10,20) counts once for the
    // show and once for the move, (30,40) once for the move and once for the hide.
    for (const Drawn& d : drawn())
        for (size_t i = 0; i < d.points.size(); i += 8)
            ++times[Points(d.points.begin() + static_cast<long>(i),
                           d.points.begin() + static_cast<long>(i) + 8)];
    for (const auto& [hair, n] : times) EXPECT_EQ(n % 2, 0);
    EXPECT_EQ(printed(), std::vector<std::string>{});
}

TEST_F(Overlay, AnUnknownCursorStateStillMovesTheRememberedPosition) {
    parse("GDM.DrawCursor c { &view_in => v; };");
    send("c", 1, 10, 20);
    drawn().clear();
    printed();
    send("c", 9, 5, 6);
    EXPECT_EQ(printed(), std::vector<std::string>{"[DrawCursor]: Unknown event"});
    // The hide ignores its own 0,0 and erases at the remembered position. That is now (5,6), from
    // the unknown event, and no longer (10,20).
    send("c", 3, 0, 0);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", cross(5, 6), 1, 0}}));
}

TEST_F(Overlay, TwoCursorsKeepTheirOwnPositions) {
    view("w", 64, 48);
    parse("GDM.DrawCursor a { &view_in => v; }; GDM.DrawCursor b { &view_in => w; };");
    send("a", 1, 10, 10);
    send("b", 1, 50, 40);
    drawn().clear();
    // Hiding a must erase at its own (10,10), not at the (50,40) that b stored later.
    send("a", 3, 0, 0);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", cross(10, 10), 1, 0}}));
}

TEST_F(Overlay, ACursorWithoutItsViewDrawsNothing) {
    struct Case {
        const char* setup;
        const char* message;
    };
    const Case cases[] = {
        {"GDM.DrawCursor c;", "[DrawCursor]: Can't get view"},
        // Not a view: the record made for it has no window to draw over.
        {"group bare; GDM.DrawCursor c { &view_in => bare; };",
         "[DrawCursor]: Winfo or State not initialized in view"},
        {"GDM.DrawCursor c { &view_in => v; }; -c.x;", "[DrawCursor]: Can't get x"},
    };
    for (const Case& c : cases) {
        // Every case defines c anew, so the fixture is torn down and rebuilt by hand within the
        // one test.
        TearDown();
        SetUp();
        parse(c.setup);
        printed();
        drawn().clear();
        // The method is called directly, not through an event, so that its return value of 0 can
        // be checked too.
        EXPECT_EQ(DrawCursor(obj("c"), 0, 0), 0) << c.setup;
        EXPECT_EQ(printed(), std::vector<std::string>{c.message}) << c.setup;
        EXPECT_EQ(drawn(), std::vector<Drawn>{}) << c.setup;
        // A group that is no view has no removal method to free the record made for it.
        if (!OMis_null_obj(obj("bare"))) GDview_delete(obj("bare"), 0, 0);
    }
    // A view without window information.
    TearDown();
    SetUp();
    // v_ has to be the view made by the SetUp just above; the one before it went with TearDown.
    GDview_free_window_info(v_);
    parse("GDM.DrawCursor c { &view_in => v; };");
    printed();
    EXPECT_EQ(DrawCursor(obj("c"), 0, 0), 0);
    EXPECT_EQ(printed(),
              std::vector<std::string>{"[DrawCursor]: Winfo or State not initialized in view"});
}

// ---- doodle ----

TEST_F(Overlay, ARubberLineFollowsThePointerAndStays) {
    parse("GDM.Doodle d { &view_in => v; };");
    drawn().clear();
    evt_test::calls().clear();
    // The press only fixes the anchor (1,1). The first drag has nothing to erase and draws once;
    // each later event first repeats the previous line in exclusive-or.
    send("d", 1, 1, 1);
    send("d", 2, 5, 5);
    send("d", 2, 8, 8);
    send("d", 3, 9, 9);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{
                           {"lines", {1, 1, 5, 5}, 1, 0},
                           {"lines", {1, 1, 5, 5}, 1, 0},  // erased
                           {"lines", {1, 1, 8, 8}, 1, 0},
                           {"lines", {1, 1, 8, 8}, 1, 0},  // erased
                           {"lines", {1, 1, 9, 9}, 0, 0},  // the line, copied
                       }));
    // Only the press showed the picture again.
    EXPECT_EQ(evt_test::calls(), std::vector<std::string>{"view_swap2"});
    // The next press shows the picture again and redraws the finished line.
    drawn().clear();
    // Only the finished line appears, because the new one has no second point yet.
    send("d", 1, 20, 20);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {1, 1, 9, 9}, 0, 0}}));
}

TEST_F(Overlay, ARubberBoxIsDashedUntilReleased) {
    parse("GDM.Doodle d { &view_in => v; option = 1; };");
    drawn().clear();
    send("d", 1, 2, 2);
    send("d", 2, 6, 4);
    send("d", 3, 7, 5);
    // The box is a closed polyline of five points, starting and ending at the anchor (2,2), with
    // the pointer at the opposite corner.
    const Points first = {2, 2, 6, 2, 6, 4, 2, 4, 2, 2};
    const Points last = {2, 2, 7, 2, 7, 5, 2, 5, 2, 2};
    EXPECT_EQ(drawn(), (std::vector<Drawn>{
                           {"polyline", first, 1, 1},
                           {"polyline", first, 1, 1},  // erased
                           {"polyline", last, 0, 0},
                       }));
}

TEST_F(Overlay, AFreeHandStrokeKeepsAtMost200Points) {
    parse("GDM.Doodle d { &view_in => v; option = 2; };");
    send("d", 1, 0, 0);
    // With the press this offers 251 points, x running from 0 to 250. The first 200 are kept, so
    // the last stored x is 199, at index 398 of 400 numbers.
    for (int i = 1; i <= 250; ++i) send("d", 2, i, i % 7);
    drawn().clear();
    send("d", 2, 999, 999);
    ASSERT_EQ(drawn().size(), 2u);
    EXPECT_EQ(drawn()[0].points, drawn()[1].points);  // the same 200 points erased and drawn
    EXPECT_EQ(drawn()[1].points.size(), 400u);
    EXPECT_EQ(drawn()[1].points[398], 199);
    send("d", 3, 1000, 1000);
    // Kept: the next press redraws it with its 200 points.
    drawn().clear();
    send("d", 1, 3, 3);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].points.size(), 400u);
}

TEST_F(Overlay, ManyLinesAreAllKept) {
    parse("GDM.Doodle d { &view_in => v; };");
    for (int i = 0; i < 25; ++i) {
        send("d", 1, i, 0);
        send("d", 2, i, 10);
        send("d", 3, i, 20);
    }
    drawn().clear();
    send("d", 1, 0, 0);
    ASSERT_EQ(drawn().size(), 1u);
    // One call draws all finished lines: 25 lines of 4 numbers each. The drag points at y = 10
    // leave no trace, so the last line runs from (24,0) to (24,20).
    ASSERT_EQ(drawn()[0].points.size(), 100u);
    EXPECT_EQ((Points(drawn()[0].points.end() - 4, drawn()[0].points.end())),
              (Points{24, 0, 24, 20}));
}

TEST_F(Overlay, ModeZeroDropsFinishedShapes) {
    parse("GDM.Doodle d { &view_in => v; mode = 0; };");
    send("d", 1, 1, 1);
    send("d", 2, 2, 2);
    send("d", 3, 3, 3);
    drawn().clear();
    send("d", 1, 5, 5);
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
    // The first drag draws just the new line, with nothing left of the shape released at (3,3).
    send("d", 2, 6, 6);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {5, 5, 6, 6}, 1, 0}}));
}

TEST_F(Overlay, CopyDrawingRedrawsThePictureForEveryEvent) {
    parse("GDM.Doodle d { &view_in => v; draw_mode = 0; };");
    send("d", 1, 1, 1);
    evt_test::calls().clear();
    drawn().clear();
    send("d", 2, 4, 4);
    send("d", 3, 6, 6);
    // A copied line cannot be erased by drawing it twice, so the drag and the release each show
    // the picture again and then draw their line once.
    EXPECT_EQ(evt_test::calls(), (std::vector<std::string>{"view_swap2", "view_swap2"}));
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{{"lines", {1, 1, 4, 4}, 0, 0}, {"lines", {1, 1, 6, 6}, 0, 0}}));
}

TEST_F(Overlay, DragsAndReleasesWithoutAPressDrawNothing) {
    parse("GDM.Doodle d { &view_in => v; mode = 0; };");
    // The same module goes through all three options, so state left by one pass must not make the
    // next one draw either.
    for (int option : {0, 1, 2}) {
        parse("d.option = " + std::to_string(option) + ";");
        drawn().clear();
        send("d", 2, 4, 4);
        send("d", 3, 5, 5);
        EXPECT_EQ(drawn(), std::vector<Drawn>{}) << option;
        // Nor after the finished shapes were dropped.
        send("d", 1, 1, 1);
        send("d", 3, 2, 2);
        send("d", 2, 3, 3);
        drawn().clear();
        send("d", 3, 4, 4);
        EXPECT_EQ(drawn(), std::vector<Drawn>{}) << option;
    }
}

TEST_F(Overlay, AReleaseWithoutADragErasesNothing) {
    parse("GDM.Doodle d { &view_in => v; };");
    send("d", 1, 1, 1);
    drawn().clear();
    send("d", 3, 4, 4);
    // With no drag there is no rubber line on screen; an exclusive-or pass here would leave a
    // stray line instead of removing one.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {1, 1, 4, 4}, 0, 0}}));
}

TEST_F(Overlay, TwoDoodlesKeepTheirOwnShapes) {
    view("w", 64, 48);
    parse("GDM.Doodle a { &view_in => v; }; GDM.Doodle b { &view_in => w; };");
    send("a", 1, 1, 1);
    send("a", 2, 2, 2);
    send("a", 3, 3, 3);
    drawn().clear();
    // The press redraws finished shapes, and b has none: the line finished before belongs to a.
    send("b", 1, 9, 9);
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
}

TEST_F(Overlay, DoodleMessages) {
    parse("GDM.Doodle d { &view_in => v; };");
    send("d", 1, 1, 1);
    printed();
    // "update" changed after "state": the event is not taken.
    parse("d.update = 1;");
    parse("d.x = 7;");
    EXPECT_EQ(printed(), std::vector<std::string>{"[Doodle]: State has not changed"});
    send("d", 7, 1, 1);
    EXPECT_EQ(printed(), std::vector<std::string>{"[Doodle]: Unknown state"});
    // The option is only complained about once a press arrives with it.
    parse("d.option = 5;");
    send("d", 1, 1, 1);
    EXPECT_EQ(printed(), std::vector<std::string>{"[Doodle]: Unknown option"});
    parse("GDM.Doodle lost;");
    printed();
    send("lost", 1, 1, 1);
    EXPECT_EQ(printed(), std::vector<std::string>{"[Doodle]: Can't get view"});
}

}  // namespace
