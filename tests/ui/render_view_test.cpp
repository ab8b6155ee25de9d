// Render views: what they write into "handle" off screen and in a window, a view drawing into
// the window (the software renderer's picture shown by the widget equals the one it draws off
// screen, also after a resize), views without a window given one, and the application render
// view's copy requests.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/gd/window.h"
#include "platform/raster/raster.h"
#include "src/ui/kt_rend_view.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_interactors.h"
#include "src/ui/ui_register.h"
#include "src/ui/ui_rend_view.h"
#include "src/ui/ui_view_surface.h"
#include "src/ui/ui_views_register.h"
#include "tests/render/sw/sw_scene_util.h"
#include "tests/support/v_defs.h"
#include "tests/ui/ui_test_support.h"

namespace {

using sw_scene::Image;

class RenderViews : public sw_scene::SwSceneTest {
  protected:
    void SetUp() override {
        kt_ui_test::app();
        UIoffscreenMode = 0;
        sw_scene::SwSceneTest::SetUp();
        ASSERT_EQ(UIviews_register(), 1);
    }
    void TearDown() override {
        KTUIrendView::menuChooser = nullptr;
        // Windows go through their objects' destroy methods, views let go of them first.
        int n = 0;
        OMget_num_subobjs(OMinst_obj, &n);
        for (int i = n - 1; i >= 0; --i) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(OMinst_obj, i, &sub, 0) == 1) OMdestroy_obj(sub, 0);
        }
        UIoffscreenMode = 0;
        sw_scene::SwSceneTest::TearDown();
        QApplication::processEvents();
    }

    // A shown top-level panel "host" to put the windows in.
    QWidget* host() {
        EXPECT_TRUE(apply("UIpanel host { width = 400; height = 400; };"));
        UIwindow* w = UIgetCxxHandle(obj("host"));
        if (!w || !w->widget()) return nullptr;
        w->widget()->show();
        QApplication::processEvents();
        return w->widget();
    }

    // A tetrahedron seen by camera "cam" through object "o".
    void tet_scene() {
        ASSERT_TRUE(apply("Field tet { nnodes = 4; nspace = 3; coordinates { values = {"
                          "-3.75,-3,1.25, 3.75,-3,1.25, 0,3.75,1.25, 0,-0.25,-2.5}; }; };\n"));
        ASSERT_EQ(FLDadd_cell_set(obj("tet"), "Tet"), 1);
        ASSERT_TRUE(apply("tet.cell_set[0] { ncells = 1; node_connect_list = {0, 1, 2, 3}; };\n"
                          "GDM.DefaultObject o { input => <-.tet; };\n"
                          "GDM.DefaultCamera cam { objects => {<-.o}; };\n"));
    }

    static int int_at(OMobj_id o, const char* path) {
        int v = -12345;
        OMget_int_val(OMfind_str_subobj(o, path, 1), &v);
        return v;
    }
    static void* ptr_at(OMobj_id o, const char* path) {
        void* p = reinterpret_cast<void*>(0x2);
        if (OMget_ptr_val(OMfind_str_subobj(o, path, 1), &p, 0) != 1) return reinterpret_cast<void*>(0x2);
        return p;
    }

    // How far the window's picture is from the image: the largest channel difference, -1 for
    // another size.
    static int difference(const QImage& window, const Image& im) {
        if (window.width() != im.width || window.height() != im.height) return -1;
        int worst = 0;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const QRgb p = window.pixel(x, y);
                const sw_scene::Rgb c = im.rgb(x, y);
                worst = std::max({worst, std::abs(qRed(p) - c[0]), std::abs(qGreen(p) - c[1]),
                                  std::abs(qBlue(p) - c[2])});
            }
        return worst;
    }
};

TEST_F(RenderViews, OffScreenHandleDescribesTheSurface) {
    UIoffscreenMode = 1;
    struct Case {
        const char* name;
        const char* values;
        int w, h;
    } const cases[] = {
        {"rv1", "width = 640; height = 480;", 640, 480},
        {"rv2", "", 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A handle without "offScreen", "width" and "height": they are declared.
        ASSERT_TRUE(apply(std::string("UIrendView ") + c.name + " { " + c.values + " };"));
        const OMobj_id rv = obj(c.name);
        UIwindow* w = UIgetCxxHandle(rv);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->hasWidget());
        EXPECT_EQ(int_at(rv, "handle.offScreen"), 1);
        EXPECT_EQ(int_at(rv, "handle.width"), c.w);
        EXPECT_EQ(int_at(rv, "handle.height"), c.h);
        EXPECT_EQ(int_at(rv, "handle.event"), 1);
        EXPECT_EQ(ptr_at(rv, "handle.window"), reinterpret_cast<void*>(1));
        EXPECT_EQ(ptr_at(rv, "handle.widget"), reinterpret_cast<void*>(1));
        EXPECT_EQ(ptr_at(rv, "handle.hdc"), nullptr);
    }
}

TEST_F(RenderViews, WindowShowsWhatTheViewDrawsOffScreenAlsoAfterAResize) {
    tet_scene();
    const Image off = render("", 96, 72, "cameras => {<-.cam}; back_col = {0, 0, 1};");
    ASSERT_EQ(off.width, 96);
    ASSERT_GT(off.count_not({0, 0, 255}), 96 * 72 / 10) << "the tetrahedron shows";
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(apply("UIrendView win { parent => <-.host; y = 0; width = 96; height = 72; };\n"
                      "DefaultView wv { handle => <-.win.handle; renderer = 0; "
                      "cameras => {<-.cam}; back_col = {0, 0, 1}; };"));
    auto* rv = dynamic_cast<UIrendView*>(UIgetCxxHandle(obj("win")));
    ASSERT_NE(rv, nullptr);
    ASSERT_TRUE(rv->hasWidget());
    const OMobj_id win = obj("win");
    EXPECT_EQ(ptr_at(win, "handle.window"), rv->widget());
    EXPECT_EQ(ptr_at(win, "handle.hdc"), rv->surface().dc()) << "the window's own surface";
    QApplication::processEvents();
    EXPECT_EQ(difference(rv->picture(), off), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // A resize redraws at the new size: the same picture as off screen at that size.
    rv->widget()->resize(120, 90);
    QApplication::processEvents();
    ASSERT_TRUE(apply("sw_handle { width = 120; height = 90; };"));
    const Image off2 = redraw();
    ASSERT_EQ(off2.width, 120);
    EXPECT_EQ(rv->surface().width(), 120);
    EXPECT_EQ(difference(rv->picture(), off2), 0);
    EXPECT_EQ(int_at(win, "handle.event"), 3) << "the last paint";
    EXPECT_EQ(ptr_at(win, "handle.hdc"), rv->surface().dc()) << "not the painter";

    // The view's pictures were drawn on the surface, which the window shows; a picture drawn on
    // the window by other means (a context of its own) leaves the window's pixels to it.
    EXPECT_TRUE(rv->surfaceShown);
    GDwindow_drawn(rv->widget(), nullptr);
    EXPECT_FALSE(rv->surfaceShown);
    // A change the view redraws for by itself is shown again.
    ASSERT_TRUE(apply("wv { back_col = {0, 1, 0}; };"));
    EXPECT_TRUE(rv->surfaceShown);
    EXPECT_EQ(rv->picture().pixel(0, 0), qRgb(0, 255, 0));
}

TEST_F(RenderViews, ViewsWithoutAWindowAreGivenOne) {
    tet_scene();
    const Image off = render("", 80, 60, "cameras => {<-.cam}; back_col = {0, 0, 1};");
    ASSERT_EQ(off.width, 80);
    ASSERT_NE(host(), nullptr);
    EXPECT_EQ(KTUIadoptViews(OMinst_obj, obj("host")), 1);
    const OMobj_id win = obj("host.sw_view_window");
    auto* rv = dynamic_cast<KTUIrendView*>(UIgetCxxHandle(win));
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->widget()->size(), QSize(80, 60)) << "the view's off-screen size";
    EXPECT_EQ(rv->widget()->parentWidget(), UIgetCxxHandle(obj("host"))->childArea());
    QApplication::processEvents();
    EXPECT_EQ(difference(rv->picture(), off), 0);
    // The user's off-screen handle is left as it was; a view with a window is not adopted again.
    EXPECT_EQ(int_at(obj("sw_handle"), "offScreen"), 1);
    EXPECT_EQ(KTUIadoptViews(OMinst_obj, obj("host")), 0);
    // Off screen, nothing is adopted.
    UIoffscreenMode = 1;
    EXPECT_EQ(KTUIadoptViews(OMinst_obj, obj("host")), 0);
}

int choose_copy() { return 2000; }
int choose_region() { return 2001; }

TEST_F(RenderViews, ApplicationViewCopiesAndArmsFromTheObjectAndTheMenu) {
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(apply("KTUIrendView kv { parent => <-.host; y = 0; width = 50; height = 40; };"));
    const OMobj_id kv = obj("kv");
    auto* v = dynamic_cast<KTUIrendView*>(UIgetCxxHandle(kv));
    ASSERT_NE(v, nullptr);
    QApplication::processEvents();

    // From the object: values above 0 act once and go back to 0; 0 and -1 do nothing.
    for (int value : {0, -1}) {
        OMset_int_val(OMfind_str_subobj(kv, "CopyRegion", 0), value);
        EXPECT_EQ(v->selection.armed, 0) << value;
    }
    OMset_int_val(OMfind_str_subobj(kv, "CopyRegion", 0), 1);
    EXPECT_EQ(v->selection.armed, 1);
    EXPECT_EQ(int_at(kv, "CopyRegion"), 0);
    // Esc ends region mode.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(v->widget(), &esc);
    EXPECT_EQ(v->selection.armed, 0);

    QGuiApplication::clipboard()->clear();
    OMset_int_val(OMfind_str_subobj(kv, "CopyToClipboard", 0), 1);
    EXPECT_EQ(int_at(kv, "CopyToClipboard"), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(50, 40));

    // Right press, move, release: no menu. Press and release: the menu, here Copy Region.
    KTUIrendView::menuChooser = &choose_region;
    v->onButtonDown(UI_BUTTON_RIGHT, UI_MK_RBUTTON, 5, 5);
    v->onMouseMove(UI_MK_RBUTTON, 6, 6);
    v->onButtonUp(UI_BUTTON_RIGHT, 0, 6, 6);
    EXPECT_EQ(v->selection.armed, 0);
    v->onButtonDown(UI_BUTTON_RIGHT, UI_MK_RBUTTON, 5, 5);
    v->onButtonUp(UI_BUTTON_RIGHT, 0, 5, 5);
    EXPECT_EQ(v->selection.armed, 1);
    EXPECT_EQ(v->selection.menuPending, 0);
    // A left press without Alt in region mode is ordinary interaction: no band, still armed.
    v->onButtonDown(UI_BUTTON_LEFT, UI_MK_LBUTTON, 5, 5);
    EXPECT_EQ(v->selection.started, 0);
    v->onButtonUp(UI_BUTTON_LEFT, 0, 5, 5);
    EXPECT_EQ(v->selection.armed, 1);
    // The region-mode frame inverts the picture on a 4-pixel band inside the edge while it is
    // drawn (every other tick of its timer).
    const QImage plain = v->picture();
    v->blinkOn = true;
    const QImage framed = v->picture();
    v->blinkOn = false;
    EXPECT_EQ(framed.pixel(3, 20), plain.pixel(3, 20) ^ 0x00ffffffu);
    EXPECT_EQ(framed.pixel(25, 20), plain.pixel(25, 20)) << "the middle is left alone";
    // A refresh resets the selection.
    OMset_int_val(OMfind_str_subobj(kv, "x", 0), 0);
    EXPECT_EQ(v->selection.armed, 0);

    KTUIrendView::menuChooser = &choose_copy;
    QGuiApplication::clipboard()->clear();
    v->onButtonDown(UI_BUTTON_RIGHT, UI_MK_RBUTTON, 5, 5);
    v->onButtonUp(UI_BUTTON_RIGHT, 0, 5, 5);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(50, 40));
}

// What a view drawn by other means (an OpenGL context on its window) showed is kept, and while
// a method runs (a message box is up, a module computes) an expose paints it instead of
// leaving what covered the window there; the view's next picture replaces it.
struct ExposeSeen {
    UIviewWindow* view = nullptr;
    bool showing = false;
    bool paints_on_screen = true;
    QRgb middle = 0;
};
ExposeSeen g_expose;
int render_view_expose(OMobj_id, int, int) {
    if (UIviewWindow* v = g_expose.view) {
        v->onExpose();
        g_expose.showing = v->showingKept;
        g_expose.paints_on_screen = v->widget()->testAttribute(Qt::WA_PaintOnScreen);
        g_expose.middle = v->picture().pixel(40, 30);
    }
    return 1;
}

TEST_F(RenderViews, AViewDrawnByOtherMeansShowsWhatItKeptWhileAMethodRuns) {
    tet_scene();
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(apply("UIrendView win { parent => <-.host; y = 0; width = 96; height = 72; };\n"
                      "DefaultView wv { handle => <-.win.handle; renderer = 0; "
                      "cameras => {<-.cam}; back_col = {0, 0, 1}; };"));
    auto* rv = dynamic_cast<UIrendView*>(UIgetCxxHandle(obj("win")));
    ASSERT_NE(rv, nullptr);
    QApplication::processEvents();
    QImage shown(96, 72, QImage::Format_RGB32);
    shown.fill(qRgb(200, 30, 40));
    // From now on the window's pixels are another renderer's, and this is what it showed.
    auto drawn_elsewhere = [&] {
        GDwindow_drawn(rv->widget(), nullptr);
        rv->keptPicture = shown;
    };

    // Outside a method an expose has the view draw again at once: nothing kept is shown.
    drawn_elsewhere();
    rv->onExpose();
    EXPECT_FALSE(rv->showingKept);

    g_expose = ExposeSeen{rv};
    ASSERT_EQ(OMadd_named_func(&render_view_expose, "render_view_expose"), 1);
    ASSERT_TRUE(apply("group exposer { int go; omethod upd(.go) = \"render_view_expose\"; };"));
    OMset_int_val(OMfind_str_subobj(OMinst_obj, "exposer.go", 0), 1);
    EXPECT_TRUE(g_expose.showing);
    EXPECT_FALSE(g_expose.paints_on_screen) << "Qt paints the window meanwhile";
    EXPECT_EQ(g_expose.middle, qRgb(200, 30, 40));
    EXPECT_TRUE(rv->showingKept) << "until the view draws again";
    // The view's next picture replaces what was kept.
    ASSERT_TRUE(apply("wv { back_col = {0, 1, 0}; };"));
    EXPECT_FALSE(rv->showingKept);
    EXPECT_TRUE(rv->keptPicture.isNull());
    EXPECT_EQ(rv->picture().pixel(0, 0), qRgb(0, 255, 0));
}

// Paint events of a view drawn by other means that come together (the window shown, framed by
// the window manager, laid out in its shell) have it draw once, after the last of them, and
// again for an expose that comes later.
int g_expose_redraws = 0;
int render_view_count_redraw(OMobj_id, int, int) {
    ++g_expose_redraws;
    return 1;
}

TEST_F(RenderViews, ExposesThatComeTogetherDrawTheViewOnce) {
    tet_scene();
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(apply("UIrendView win { parent => <-.host; y = 0; width = 96; height = 72; };\n"
                      "DefaultView wv { handle => <-.win.handle; renderer = 0; "
                      "cameras => {<-.cam}; };"));
    auto* rv = dynamic_cast<UIrendView*>(UIgetCxxHandle(obj("win")));
    ASSERT_NE(rv, nullptr);
    QApplication::processEvents();
    GDwindow_drawn(rv->widget(), nullptr);
    ASSERT_FALSE(rv->paintsThroughPainter());
    ASSERT_EQ(OMadd_named_func(&render_view_count_redraw, "render_view_count_redraw"), 1);
    ASSERT_TRUE(apply("group redraws { int asked => <-.win.handle.event; "
                      "omethod upd(.asked) = \"render_view_count_redraw\"; };"));
    QApplication::processEvents();
    g_expose_redraws = 0;

    for (int i = 0; i < 3; ++i) rv->onExpose();
    EXPECT_EQ(g_expose_redraws, 0) << "nothing drawn while the exposes are handled";
    QApplication::processEvents();
    EXPECT_EQ(g_expose_redraws, 1);

    rv->onExpose();
    QApplication::processEvents();
    EXPECT_EQ(g_expose_redraws, 2);
}

TEST_F(RenderViews, ApplicationViewOffScreenDrawsAtItsSizeAndKeepsItsWindowObject) {
    UIoffscreenMode = 1;
    struct Case {
        const char* name;
        const char* values;
        int w, h;
    } const cases[] = {
        {"kv1", "width = 320; height = 240;", 320, 240},
        {"kv2", "", 512, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apply(std::string("KTUIrendView ") + c.name + " { " + c.values + " };"));
        const OMobj_id kv = obj(c.name);
        // A window object without a widget: interactors and recorded input find it.
        UIwindow* w = UIgetCxxHandle(kv);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->hasWidget());
        EXPECT_EQ(int_at(kv, "handle.offScreen"), 1);
        EXPECT_EQ(int_at(kv, "handle.width"), c.w);
        EXPECT_EQ(int_at(kv, "handle.height"), c.h);
        EXPECT_EQ(int_at(kv, "handle.event"), 1);
        EXPECT_EQ(ptr_at(kv, "handle.window"), reinterpret_cast<void*>(1));
    }
    // A view drawing through it draws at its size, and at the new size after a change.
    tet_scene();
    ASSERT_TRUE(apply("DefaultView kview { handle => <-.kv1.handle; renderer = 0; "
                      "cameras => {<-.cam}; };"));
    ASSERT_TRUE(apply("kv1 { width = 200; height = 100; };"));
    EXPECT_EQ(int_at(obj("kv1"), "handle.width"), 200);
    EXPECT_EQ(int_at(obj("kv1"), "handle.height"), 100);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(RenderViews, TheWheelOverAViewReachesItsWheelInteractorsInWholeNotches) {
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_interactors.v"}));
    ASSERT_EQ(UIinteractors_register(), 1);
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(apply("UIrendView win { parent => <-.host; y = 0; width = 96; height = 72; };\n"
                      "UI.UIwheel wheel { view => <-.win; };"));
    auto* rv = dynamic_cast<UIrendView*>(UIgetCxxHandle(obj("win")));
    ASSERT_NE(rv, nullptr);
    ASSERT_TRUE(rv->hasWidget());
    // Eighths of a degree as the wheel reports them, and the notches the interactor gets.
    const struct {
        int delta;
        int steps;  // 0: nothing written
    } turns[] = {{240, 2}, {-120, -1}, {60, 0}, {60, 1}, {120, 1}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.delta);
        ASSERT_TRUE(apply("wheel { steps = 0; x = 0; };"));
        QWheelEvent e(QPointF(30, 20), rv->widget()->mapToGlobal(QPointF(30, 20)), QPoint(),
                      QPoint(0, t.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rv->widget(), &e);
        EXPECT_EQ(int_at(obj("wheel"), "steps"), t.steps);
        if (t.steps) {
            EXPECT_EQ(int_at(obj("wheel"), "x"), int(30 * rv->pixelRatio() + 0.5));
        }
    }
}

TEST_F(RenderViews, ApplicationViewWithoutSizeIsEmpty) {
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(apply("KTUIrendView kv { parent => <-.host; };"));
    UIwindow* v = UIgetCxxHandle(obj("kv"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->widget()->size(), QSize(0, 0));
    EXPECT_EQ(KTUIrendViewUpdate(obj("host"), 0, 0), 0) << "an object without a render view";
}

}  // namespace

namespace {

// Choosing the menu's language reads the environment's locale without installing it: numbers
// printed afterwards keep the program's format.
TEST(ApplicationViewMenu, LanguageChoiceLeavesTheProcessLocale) {
    kt_test::EnvGuard env;
    env.set("LC_ALL", "C.UTF-8");
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* copy = nullptr;
    const char* region = nullptr;
    KTUIrendView::menuTexts(&copy, &region);
    EXPECT_STREQ(copy, "&Copy");
    EXPECT_STREQ(region, "Copy &Region");
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
}

}  // namespace

namespace {

// A view's picture drawn a band of rows at a time lands on the window's pixels exactly as drawn
// whole: no band's rows are left out, doubled or shifted, at a whole ratio of device pixels
// (where a band's edge falls between the window's pixels if it is placed wrong) and at another.
TEST(ViewPicture, DrawnInBandsEqualsDrawnWhole) {
    struct Case {
        int width, height;
        double ratio;
    } const cases[] = {
        {640, 480, 1}, {333, 257, 1}, {2000, 3, 1}, {1, 1, 1}, {7, 100, 1},
        {640, 480, 2}, {333, 257, 2}, {2000, 5, 2}, {9, 101, 2},
        {331, 199, 1.5}, {100, 60, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                     std::to_string(c.ratio));
        // Blue, green, red bytes as the software renderer writes them, a different colour in
        // every row and column.
        QImage picture(c.width, c.height, QImage::Format_BGR888);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture.setPixel(x, y, qRgb(x * 7 & 255, y * 13 & 255, (x + y) * 5 & 255));
        picture.setDevicePixelRatio(c.ratio);
        const int w = c.width + 8, h = c.height + 8;
        QImage whole(w, h, QImage::Format_RGB32);
        whole.fill(Qt::gray);
        whole.setDevicePixelRatio(c.ratio);
        QImage banded = whole;
        {
            QPainter p(&whole);
            p.drawImage(QPointF(0, 0), picture);
        }
        {
            QPainter p(&banded);
            kt::ui::drawInBands(p, picture);
        }
        EXPECT_TRUE(banded == whole);
    }
}

// The window paints the surface from a 32-bit copy made on the pool: every pixel of the copy is
// the surface's own colour (no channel swapped, no row of a band left out or shifted), at the
// window's ratio of device pixels, also after the surface changed size and pixels.
TEST(ViewPicture, ThePaintedCopyHoldsTheSurfacesPixels) {
    const int threads = kt::thread_count();
    kt::set_thread_count(4);
    kt::ui::ViewSurface surface;
    struct Case {
        int width, height, seed;
        double ratio;
    } const cases[] = {{1, 1, 0, 1}, {7, 5, 1, 2}, {300, 250, 2, 1}, {300, 250, 3, 2}, {301, 333, 4, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_TRUE(surface.resize(c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                RSdc_fill_rect(surface.dc(), {x, y, x + 1, y + 1},
                               RS_RGB(x * 7 + c.seed, y * 13, (x + y) * 5 + 3 * c.seed));
        const QImage& copy = surface.paintImage(c.ratio);
        const QImage shown = surface.image();
        ASSERT_EQ(copy.size(), shown.size());
        EXPECT_EQ(copy.devicePixelRatio(), c.ratio);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                wrong += copy.pixel(x, y) != shown.pixel(x, y) ||
                         qRed(shown.pixel(x, y)) != ((x * 7 + c.seed) & 255);
        EXPECT_EQ(wrong, 0);
    }
    kt::set_thread_count(threads);
}

}  // namespace
