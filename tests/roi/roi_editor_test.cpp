// The region editors driven by pointer events and commands: the shapes they draw over the view,
// what they keep, and what they write into their output buffers.
#include <string>
#include <vector>

#include "src/gd/roi/roi_internal.h"
#include "tests/roi/roi_test_util.h"

namespace {

using evt_test::calls;
using evt_test::Drawn;
using evt_test::drawn;
using Pts = std::vector<int>;

// The editor under test is always named e, and the event, trigger and output helpers reach it by
// that name. One of cont() or click() must therefore run before them, and a second editor needs a
// new scene.
class RoiEditor : public roi_test::RoiTest {
  protected:
    void SetUp() override {
        RoiTest::SetUp();
        v_ = view("v", 64, 48);
        bound_camera(v_, "cam", 64, 48);
        link("v.picked_camera", "cam");
    }
    void cont(const std::string& extra) {
        parse("GDM.ROIcont e { &view_in => v; " + extra + " };");
        // Whatever making the editor drew or called is dropped, so a test sees only the effects of
        // its own events.
        drawn().clear();
        calls().clear();
    }
    // Makes the editor that is driven by the triggers add, close, erase and done, where the one
    // from cont() follows pointer states.
    void click(const std::string& extra) {
        parse("GDM.ROIclick e { &view_in => v; " + extra + " };");
        drawn().clear();
        calls().clear();
    }
    // States are 1 for a press, 2 for a drag step and 3 for a release, sent together with the
    // position they belong to.
    static void event(int state, int x, int y) {
        send("e", "x = " + std::to_string(x) + "; y = " + std::to_string(y) +
                      "; state = " + std::to_string(state) + ";");
    }
    // The position goes in the same message as the trigger, so that the add finds it already set.
    static void add(int x, int y) {
        send("e", "x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; add = 1;");
    }
    // Sends a trigger without touching x and y, so the editor still holds the last position.
    static void fire(const std::string& trigger) { send("e", trigger + " = 1;"); }
    static int64_t out(const char* count) { return long_of(std::string("e.out_buf.") + count); }
    static std::vector<int> buf(const char* name) {
        return shorts_of(std::string("e.out_buf.") + name);
    }
    GDview* v_ = nullptr;
};

// ---- continuous editor ----

TEST_F(RoiEditor, ARubberLineFollowsTheDragAndIsWrittenOnDone) {
    // Option 0 is points, 1 lines, 2 boxes, 3 open strokes and 4 closed regions. Draw mode 1 is
    // exclusive-or and 0 is copy.
    cont("option = 1; draw_mode = 1;");
    event(1, 1, 1);
    event(2, 5, 5);
    event(2, 8, 8);
    event(3, 9, 9);
    // The two numbers after the coordinates are 1 for exclusive-or and 1 for dashed. Drawing a
    // band twice in exclusive-or restores the pixels below it, which is why each band appears in
    // pairs.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{
                           {"lines", {1, 1, 5, 5}, 1, 0},
                           {"lines", {1, 1, 5, 5}, 1, 0},  // erased
                           {"lines", {1, 1, 8, 8}, 1, 0},
                           {"lines", {1, 1, 8, 8}, 1, 0},  // erased
                           {"lines", {1, 1, 9, 9}, 0, 0},  // the line, copied
                       }));
    // Rubber bands never redraw the view.
    EXPECT_EQ(calls(), std::vector<std::string>{});
    // The release only stores the line in the editor's record; the output buffer is filled by
    // "done".
    EXPECT_EQ(out("nlines"), 0);
    fire("done");
    EXPECT_EQ(out("nlines"), 1);
    EXPECT_EQ(buf("linebuf"), (Pts{1, 1, 9, 9}));
    EXPECT_EQ(calls(), std::vector<std::string>{"view_refresh"});
    // Written once: the record is empty afterwards.
    fire("done");
    EXPECT_EQ(out("nlines"), 0);
}

TEST_F(RoiEditor, APressAndReleaseWithoutADragErasesNothing) {
    cont("option = 1; draw_mode = 1;");
    event(1, 2, 3);
    event(3, 7, 9);
    // No band was drawn, so an erasing exclusive-or line would itself leave a mark. The only
    // drawing is the finished line, from the press to the release.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {2, 3, 7, 9}, 0, 0}}));
    fire("done");
    EXPECT_EQ(buf("linebuf"), (Pts{2, 3, 7, 9}));
}

TEST_F(RoiEditor, BoxesArePolylineOutlinesDashedWhileDragged) {
    cont("option = 2; draw_mode = 1;");
    event(1, 2, 2);
    event(2, 6, 4);
    event(3, 7, 5);
    // The corners 2, 2 and 6, 4 expand to four corners plus the first again, which closes the
    // polyline.
    const Pts first = {2, 2, 6, 2, 6, 4, 2, 4, 2, 2};
    const Pts last = {2, 2, 7, 2, 7, 5, 2, 5, 2, 2};
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{
                  {"polyline", first, 1, 1}, {"polyline", first, 1, 1}, {"polyline", last, 0, 0}}));
    fire("done");
    EXPECT_EQ(out("nbox"), 1);
    // The buffer keeps only the two opposite corners, four words for each box, and not the outline
    // that was drawn.
    EXPECT_EQ(buf("boxbuf"), (Pts{2, 2, 7, 5}));
}

TEST_F(RoiEditor, FreehandRegionsAndStrokes) {
    struct Case {
        int option;
        std::vector<Pts> events;  // state, x, y
        Pts freebuf;
    };
    // Each region is a point count followed by x, y pairs. The last case has three points and the
    // first repeated, so its count is 4 and it fills 1 + 2 * 4 = 9 words.
    const Case cases[] = {
        // A closed region repeats its first point; a press and release in one place gives two.
        {4, {{1, 5, 5}, {3, 5, 5}}, {2, 5, 5, 5, 5}},
        {3, {{1, 5, 5}, {3, 5, 5}}, {1, 5, 5}},
        // A drag step at the previous point adds nothing.
        {3, {{1, 1, 1}, {2, 4, 4}, {2, 4, 4}, {3, 6, 2}}, {3, 1, 1, 4, 4, 6, 2}},
        {4, {{1, 1, 1}, {2, 4, 4}, {3, 6, 2}}, {4, 1, 1, 4, 4, 6, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        cont("option = " + std::to_string(c.option) + ";");
        for (const Pts& e : c.events) event(e[0], e[1], e[2]);
        fire("done");
        EXPECT_EQ(out("nfree"), 1) << c.option;
        // The size is in words, count included, and not in points.
        EXPECT_EQ(out("fbuf_size"), static_cast<int64_t>(c.freebuf.size())) << c.option;
        EXPECT_EQ(buf("freebuf"), c.freebuf) << c.option;
    }
}

TEST_F(RoiEditor, AFreehandStrokeErasesItsPreviousRubberBand) {
    cont("option = 3; draw_mode = 1;");
    event(1, 1, 1);
    event(2, 3, 3);
    event(2, 6, 2);
    event(3, 8, 8);
    // The band grows by a point with each drag step, so the erase must repeat the shorter band
    // exactly before the longer one is drawn. The release adds 8, 8 and draws the stroke once in
    // copy mode.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"polyline", {1, 1, 3, 3}, 1, 0},
                                           {"polyline", {1, 1, 3, 3}, 1, 0},
                                           {"polyline", {1, 1, 3, 3, 6, 2}, 1, 0},
                                           {"polyline", {1, 1, 3, 3, 6, 2}, 1, 0},
                                           {"polyline", {1, 1, 3, 3, 6, 2, 8, 8}, 0, 0}}));
}

TEST_F(RoiEditor, ModeZeroKeepsOnlyTheNewestShape) {
    // Mode 0 holds one shape at a time, and mode 1 keeps those already completed.
    cont("option = 1; mode = 0; draw_mode = 0;");
    event(1, 1, 1);
    event(3, 4, 4);
    drawn().clear();
    calls().clear();
    // The next press redraws the view and drops the first line before starting the second.
    event(1, 10, 10);
    EXPECT_EQ(calls(), std::vector<std::string>{"view_refresh"});
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
    event(3, 12, 12);
    fire("done");
    // The first line was never written out, yet only the second is counted: the press at 10, 10
    // had already dropped it.
    EXPECT_EQ(out("nlines"), 1);
    EXPECT_EQ(buf("linebuf"), (Pts{10, 10, 12, 12}));
}

TEST_F(RoiEditor, CopyModeWithKeptShapesRedrawsThemAtEveryEvent) {
    cont("option = 1; mode = 1; draw_mode = 0;");
    event(1, 1, 1);
    event(3, 4, 4);
    drawn().clear();
    event(1, 10, 10);
    event(2, 11, 11);
    // In copy mode a band cannot be erased by drawing it again, so the kept line is drawn afresh
    // at the press and at the drag. The band itself follows it, also in copy mode.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {1, 1, 4, 4}, 0, 0},
                                           {"lines", {1, 1, 4, 4}, 0, 0},
                                           {"lines", {10, 10, 11, 11}, 0, 0}}));
}

TEST_F(RoiEditor, PointsAreMarkedBySquares) {
    cont("option = 0; draw_mode = 0;");
    // A point is complete at the press, with no release needed. Its marker reaches 3 pixels each
    // way, so 10 gives 7 and 13.
    event(1, 10, 10);
    // Copy mode: a filled square around the point.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"polygon", {7, 7, 13, 7, 13, 13, 7, 13}, 0, 0}}));
    drawn().clear();
    // The draw mode changes on a live editor, and the point stored before the change must still be
    // written by "done".
    parse("e.draw_mode = 1;");
    event(1, 20, 20);
    // Exclusive-or: only the new point, outlined.
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{{"polyline", {17, 17, 23, 17, 23, 23, 17, 23, 17, 17}, 1, 0}}));
    fire("done");
    EXPECT_EQ(out("npoints"), 2);
    EXPECT_EQ(buf("pointbuf"), (Pts{10, 10, 20, 20}));
}

TEST_F(RoiEditor, RedrawAndClear) {
    cont("option = 1; draw_mode = 1;");
    // Nothing stored: the view is not even refreshed.
    fire("redraw");
    EXPECT_EQ(calls(), std::vector<std::string>{});
    event(1, 1, 1);
    event(3, 5, 5);
    drawn().clear();
    fire("redraw");
    // The view is refreshed and the stored line drawn in copy mode, although the editor's draw
    // mode is exclusive-or.
    EXPECT_EQ(calls(), std::vector<std::string>{"view_refresh"});
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {1, 1, 5, 5}, 0, 0}}));
    // Clearing empties the record, so the "done" after it writes a count of 0.
    fire("clear");
    fire("done");
    EXPECT_EQ(out("nlines"), 0);
}

TEST_F(RoiEditor, ImmediateWritesOneShapePerRelease) {
    cont("option = 1; immed = 1;");
    event(1, 1, 1);
    event(3, 5, 5);
    EXPECT_EQ(out("nlines"), 1);
    EXPECT_EQ(buf("linebuf"), (Pts{1, 1, 5, 5}));
    // The first release wrote its line and emptied the record. Without that the second write would
    // hold two lines.
    event(1, 7, 7);
    event(3, 9, 9);
    EXPECT_EQ(out("nlines"), 1);
    EXPECT_EQ(buf("linebuf"), (Pts{7, 7, 9, 9}));
}

TEST_F(RoiEditor, DoneKeepsTheOpenRegionsWordsAfterTheCompletedOne) {
    cont("option = 3;");
    event(1, 1, 1);
    event(3, 2, 2);
    event(1, 5, 5);
    event(2, 6, 6);
    // This fires in the middle of the second stroke, before any release has completed it.
    fire("done");
    EXPECT_EQ(out("nfree"), 1);
    // The completed stroke is 2, 1, 1, 2, 2. The open one follows with a count of 0, as its header
    // is filled in only on completion. A reader must therefore go by nfree, which is 1, and not by
    // the length of the buffer.
    EXPECT_EQ(buf("freebuf"), (Pts{2, 1, 1, 2, 2, 0, 5, 5, 6, 6}));
}

TEST_F(RoiEditor, DragsAndReleasesWithoutAPressStoreNothing) {
    // Option 0 is left out because points have no drag or release of their own to go astray.
    for (int option : {1, 2, 3, 4}) {
        TearDown();
        SetUp();
        cont("option = " + std::to_string(option) + ";");
        event(2, 4, 4);
        event(3, 5, 5);
        // Checked before "done", so a band drawn by a stray drag would show here even if nothing
        // were stored.
        EXPECT_EQ(drawn(), std::vector<Drawn>{}) << option;
        fire("done");
        EXPECT_EQ(out("nlines") + out("nbox") + out("nfree"), 0) << option;
    }
}

TEST_F(RoiEditor, UnknownStatesAndOptionsAreReported) {
    cont("option = 1;");
    // Empties the reports left by the setup, so that each check below sees exactly one.
    reports();
    // The option is valid here, so the event reaches the line code, and that is what reports the
    // state. The bad option below is reported by the update function.
    event(7, 1, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"ROIline: Unknown state"});
    parse("e.option = 9;");
    event(1, 1, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDroi2d_cont_update: Unsupported option"});
}

// ---- click-driven editor ----

TEST_F(RoiEditor, ClickedPolygonsAndStrokesNeedEnoughPoints) {
    struct Case {
        int option;
        int clicks;
        int64_t nfree;
        Pts freebuf;
    };
    // A polygon needs three clicks and a stroke two; with fewer, closing drops the shape. The
    // closed polygon counts 4 points for its 3 clicks because the first is repeated, while the
    // stroke counts just its 2.
    const Case cases[] = {
        {4, 3, 1, {4, 0, 0, 10, 0, 10, 10, 0, 0}},
        {4, 2, 0, {}},
        {3, 2, 1, {2, 0, 0, 10, 0}},
        {3, 1, 0, {}},
    };
    // Three positions, so no case may ask for more than three clicks.
    const Pts xs = {0, 10, 10}, ys = {0, 0, 10};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        click("option = " + std::to_string(c.option) + ";");
        for (int i = 0; i < c.clicks; ++i) add(xs[i], ys[i]);
        fire("close");
        fire("done");
        EXPECT_EQ(out("nfree"), c.nfree) << c.option << " " << c.clicks;
        EXPECT_EQ(buf("freebuf"), c.freebuf) << c.option << " " << c.clicks;
    }
}

TEST_F(RoiEditor, DoneClosesAnOpenPolygonFirst) {
    click("option = 4;");
    add(0, 0);
    add(10, 0);
    add(10, 10);
    // The region is still open, so "done" has to add the closing point before it writes. The count
    // is 4 for three clicks, as with an explicit close.
    fire("done");
    EXPECT_EQ(out("nfree"), 1);
    EXPECT_EQ(buf("freebuf"), (Pts{4, 0, 0, 10, 0, 10, 10, 0, 0}));
}

TEST_F(RoiEditor, EraseTakesBackTheLastPoint) {
    click("option = 4;");
    add(0, 0);
    add(10, 0);
    add(10, 10);
    // This takes back 10, 10 and leaves the region open, so the next add carries on from 10, 0.
    fire("erase");
    add(0, 10);
    fire("close");
    fire("done");
    EXPECT_EQ(buf("freebuf"), (Pts{4, 0, 0, 10, 0, 0, 10, 0, 0}));
    // Every point erased: the region is gone, and another erase changes nothing.
    add(3, 3);
    // The first erase removes the only point and the second finds nothing left.
    fire("erase");
    fire("erase");
    fire("done");
    EXPECT_EQ(out("nfree"), 0);
}

TEST_F(RoiEditor, ClickedLinesAndBoxes) {
    click("option = 1; mode = 1;");
    add(1, 1);
    // The first click only sets one end, and there is no line to show until the second.
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
    add(5, 5);
    // Only the last drawing is compared, since lines kept in mode 1 may be drawn as well.
    EXPECT_EQ(drawn().back(), (Drawn{"lines", {1, 1, 5, 5}, 0, 0}));
    add(7, 7);
    add(9, 9);
    // Erase takes back the newest completed line and draws those that remain.
    drawn().clear();
    fire("erase");
    EXPECT_EQ(drawn().back(), (Drawn{"lines", {1, 1, 5, 5}, 0, 0}));
    // Close abandons an unfinished line.
    add(20, 20);
    // If 20, 20 were kept, the next click would become its far end and pair every later click
    // wrongly.
    fire("close");
    add(30, 30);
    add(31, 31);
    fire("done");
    // Left are the first line and the one clicked after the close. The erased line and the
    // abandoned end are in neither the count nor the buffer.
    EXPECT_EQ(out("nlines"), 2);
    EXPECT_EQ(buf("linebuf"), (Pts{1, 1, 5, 5, 30, 30, 31, 31}));
    TearDown();
    SetUp();
    click("option = 2;");
    add(2, 2);
    add(6, 4);
    EXPECT_EQ(drawn().back(), (Drawn{"polyline", {2, 2, 6, 2, 6, 4, 2, 4, 2, 2}, 0, 0}));
    fire("done");
    EXPECT_EQ(buf("boxbuf"), (Pts{2, 2, 6, 4}));
}

TEST_F(RoiEditor, ClickedPointsInModeZeroCannotBeErased) {
    click("option = 0; mode = 0;");
    add(4, 4);
    fire("erase");
    fire("done");
    // The completed point was dropped before the erase could take it back, and the erase then
    // had nothing left: nothing is written.
    EXPECT_EQ(out("npoints"), 0);
    TearDown();
    SetUp();
    click("option = 0; mode = 1;");
    add(4, 4);
    add(6, 6);
    // In mode 1 the completed points are kept, so the erase can take back 6, 6 and leave 4, 4.
    fire("erase");
    fire("done");
    EXPECT_EQ(buf("pointbuf"), (Pts{4, 4}));
}

TEST_F(RoiEditor, ImmediateClickedLinesAreWrittenWhenCompleted) {
    click("option = 1; immed = 1;");
    add(1, 1);
    // One click is only half a line, so immediate mode has nothing to write yet.
    EXPECT_EQ(out("nlines"), 0);
    add(5, 5);
    EXPECT_EQ(out("nlines"), 1);
    EXPECT_EQ(buf("linebuf"), (Pts{1, 1, 5, 5}));
    // The record was emptied: the next line's first end writes no array, only the count of
    // the lines now held.
    add(8, 8);
    EXPECT_EQ(out("nlines"), 0);
    add(9, 9);
    EXPECT_EQ(buf("linebuf"), (Pts{8, 8, 9, 9}));
}

TEST_F(RoiEditor, AnAddWithoutAPositionDrawsNothing) {
    click("option = 0;");
    add(3, 3);
    ASSERT_EQ(drawn().size(), 2u);  // its marker, then the markers of all points
    // Removes y from the editor, so the add below has no complete position to use.
    parse("-e.y;");
    drawn().clear();
    calls().clear();
    fire("add");
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
    EXPECT_EQ(calls(), std::vector<std::string>{});
    // Called directly with no trigger pending, the update must simply succeed.
    EXPECT_EQ(GDroi2d_click_update(obj("e"), 0, 0), 1);  // nothing fired since
}

// ---- the record's bounds ----

TEST(RoiRecord, AFreehandRegionKeepsNoMorePointsThanItsHeaderCounts) {
    kt_roi::ROIData r;
    r.option = 4;
    // The last argument tells whether the point continues the open region; false starts a new one.
    ASSERT_TRUE(kt_roi::free_add(r, 0, 0, false));
    // The x changes at every step, so no point is skipped as a repeat of the one before. Points
    // past the limit are still accepted with a true result but are not stored.
    for (int i = 1; i < 40000; ++i) ASSERT_TRUE(kt_roi::free_add(r, i % 1000, i / 1000, true));
    EXPECT_EQ(r.top, kt_roi::kMaxRegionPoints);
    // Closing needs room for one point beyond the limit, which is why the count below is the limit
    // plus 1.
    ASSERT_TRUE(kt_roi::free_close_point(r));
    kt_roi::free_complete(r);
    EXPECT_EQ(r.freebuf[0], kt_roi::kMaxRegionPoints + 1);
    // The count sits in the same array as the coordinates, so one too large for an element would
    // show up as negative.
    EXPECT_GT(r.freebuf[0], 0);
    EXPECT_EQ(r.fbuf_size, 1 + 2 * (kt_roi::kMaxRegionPoints + 1));
    EXPECT_LE(r.fbuf_size, static_cast<int64_t>(r.freebuf.size()));
    // The closing point is the first one.
    EXPECT_EQ(r.freebuf[r.fbuf_size - 2], 0);
    EXPECT_EQ(r.freebuf[r.fbuf_size - 1], 0);
}

TEST(RoiRecord, DroppingCompletedShapesKeepsTheOneUnderConstruction) {
    kt_roi::ROIData r;
    ASSERT_TRUE(kt_roi::start_line(r, 1, 1));
    // The far end, the count and the open flag are set by hand, which completes the first line.
    // The next start_line() then begins a second line after it.
    r.linebuf[2] = 2;
    r.linebuf[3] = 2;
    r.nlines = 1;
    r.line_open = false;
    ASSERT_TRUE(kt_roi::start_line(r, 7, 8));
    ASSERT_TRUE(kt_roi::free_add(r, 1, 1, false));
    ASSERT_TRUE(kt_roi::free_add(r, 2, 2, true));
    kt_roi::free_complete(r);
    // The first stroke is complete, so false opens a second one behind it in the same buffer.
    ASSERT_TRUE(kt_roi::free_add(r, 5, 5, false));
    ASSERT_TRUE(kt_roi::free_add(r, 6, 6, true));
    // False keeps the shapes still being built and drops only the completed ones.
    kt_roi::ROIclear(r, false);
    EXPECT_EQ(r.nlines, 0);
    // The open line has moved to the front, where the first one was. A line is found by its
    // position after nlines completed ones, and that count is now 0.
    EXPECT_EQ(r.linebuf[0], 7);
    EXPECT_EQ(r.linebuf[1], 8);
    EXPECT_EQ(r.nfree, 0);
    EXPECT_EQ(r.top, 2);
    ASSERT_NE(kt_roi::open_region(r), nullptr);
    // The pointer is to the first coordinate of the open region, past its count word.
    EXPECT_EQ(kt_roi::open_region(r)[0], 5);
    // One count word and two points make 1 + 2 * 2 = 5 words, so those of the completed stroke are
    // gone.
    EXPECT_EQ(r.fbuf_size, 5);
}

}  // namespace
