// Render views: the windows a graphics-display view draws into (UIrendView objects, and the
// application's own KTUIrendView). The window describes itself in its object's "handle": in
// window mode "window" and "widget" are its widget and "hdc" is the window's own drawing surface
// (an RSdc* of the raster layer, kept for the window's life and resized with it: a render view
// has a device context of its own), so that a renderer drawing without the window system (the
// software renderer) draws into it; the window shows that surface when it paints and whenever
// the view reports a finished picture. Off screen there is no window and "handle" holds
// "offScreen" 1 and the size.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_view_surface.h"
#include "src/ui/ui_window.h"

// What every render-view window shares: the surface, the handle writes around the base's
// binding, resize and paint, and the copy of its picture.
class UIviewWindow : public UIwindow {
  public:
    UIviewWindow();
    ~UIviewWindow() override;

    bool followsItsShell() const override { return true; }
    int onCreate() override;
    // The surface takes the window's size in the screen's pixels (the widget's size times its
    // device pixel ratio), so that the view draws at the screen's full resolution.
    void onSize(int type, int cx, int cy) override;
    void onPaint(QPainter& painter) override;
    void onDestroy() override;
    // While a renderer draws on the window itself (an OpenGL context on it), the window paints
    // nothing over its pixels: an expose only asks the view to draw again, once for all the
    // exposes handled in one pass of the event loop. While work runs the view cannot draw
    // again, and the picture kept for it is painted instead.
    bool paintsThroughPainter() const override { return surfaceShown || showingKept; }
    void onExpose() override;
    // The pointer's place in the screen's pixels of the view, as the view's size is given.
    void onButtonDown(int button, unsigned keys, int x, int y) override;
    void onMouseMove(unsigned keys, int x, int y) override;
    void onButtonUp(int button, unsigned keys, int x, int y) override;
    // The wheel goes to the view's interactors, never on to a window around the view.
    bool onWheel(int steps, unsigned keys, int x, int y) override;

    // The window's picture as it shows now (its widget grabbed), null without a widget.
    QImage picture() const;
    kt::ui::ViewSurface& surface() { return surface_; }
    // Screen pixels per pixel of the widget (1 without a widget).
    double pixelRatio() const;

    // Keeps what a view drawn by other means shows now (its window's pixels, read from the
    // window system), to be painted while work keeps the view from drawing; forgets it again.
    void keepPicture();
    void forgetKeptPicture();
    // The view drew a new picture: the kept one is done with.
    void pictureDrawn();

    // Before the window goes: what it covered in its shell is painted again.
    void leaveScreen();

    QRect initialRect;
    // The surface is what the window shows: true until a view reports a picture it drew on the
    // window by other means.
    bool surfaceShown = true;
    QImage keptPicture;
    bool showingKept = false;

  protected:
    QWidget* makeWidget(QWidget* parent) override;

  private:
    // Writes "hdc" = the surface and, where the handle says the view draws off screen, makes it
    // draw here ("offScreen" 0), inside the caller's context.
    void publishSurface();

    // The view asked to draw again for the exposes handled since it last was.
    void drawForExpose();

    kt::ui::ViewSurface surface_;
    bool painting_ = false;
    bool exposePending_ = false;  // a redraw for exposes is on its way
};

class UIrendView : public UIviewWindow {
  public:
    // Copies the window's picture to the clipboard, after raising the shell that holds it (the
    // view itself when no shell does) so that nothing covers it.
    void copyToClipboard();
};

int UIrendViewUpdate(OMobj_id obj, int mask, int seq);
// → 1 when the render view exists afterwards (with or without window), 0 when it cannot be made.
int UIrendViewCreate(OMobj_id obj);
void UIrendViewRefresh(UIrendView* view, OMobj_id obj);

// The window of the shell (a UIshell) the object sits in through its "parent" chain, or the
// object's own window when none does.
UIwindow* UIraiseTarget(OMobj_id obj);

// The graphics display's questions about windows (exists, client size, depth) and its report of
// finished pictures, answered for the widgets of this layer. Installed by the first render view.
void UIinstallWindowQueries();
