// The container windows of the widget layer (panels, frames, scrolled windows) and the render
// views a graphics-display view draws into. Each object's window is made by its update method
// on instancing and kept in step with the object by the same method afterwards; "update" is
// that method, whose last run is the point against which a refresh tells what changed.
//
// "handle" is what the window writes about itself for the graphics display: "window" and
// "widget" (the window), "event" (1 made, 2 resized, 3 painted) and "hdc" (its drawing
// surface); a view refers to it through its own "handle".

// A plain container: new children whose "y" is unset are stacked under the others.
group UIpanel {
   group &parent;
   int x;
   int y;
   int width;             // 100 when unset
   int height;            // 100 when unset
   int visible = 1;
   int active;
   int clientWidth;
   int clientHeight;
   int groupToParent;
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .active) =
      "UIpanelUpdate";
   omethod+notify_deinst destroy = "UIwindDestroy";
};

// A container with a shadow border: 0 sunken, 1 raised, 2 etched in, other values etched out;
// the thickness is held to 0 ... 10 pixels.
group UIframe {
   group &parent;
   int x;
   int y;
   int width;             // 100 when unset
   int height;            // 100 when unset
   int visible = 1;
   int active;
   int shadowType = 2;
   int shadowThickness = 3;
   int clientWidth;
   int clientHeight;
   int groupToParent;
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .active,
      .shadowType, .shadowThickness) = "UIframeUpdate";
   omethod+notify_deinst destroy = "UIwindDestroy";
};

// A viewport with scroll bars onto a canvas of virtualWidth x virtualHeight; scrollBars 1 shows
// both bars always, 2 a bar where the canvas is larger than the viewport, other values none.
group UIscrolledWindow {
   group &parent;
   int x;
   int y;
   int width;
   int height;
   int visible = 1;
   int virtualWidth = 300;
   int virtualHeight = 300;
   int scrollBars = 2;
   int clientWidth;
   int clientHeight;
   int groupToParent;
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .virtualWidth,
      .virtualHeight, .scrollBars) = "UIscrolledWindowUpdate";
   omethod+notify_deinst destroy = "UIwindDestroy";
};

// A window a view draws into ("handle => <-.window.handle;" in the view); setting
// CopyToClipboard above 0 copies its picture to the clipboard.
group UIrendView {
   group &parent;
   int x;
   int y;
   int width;             // 200 when unset
   int height;            // 200 when unset
   int visible = 1;
   int CopyToClipboard;
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .CopyToClipboard) =
      "UIrendViewUpdate";
   omethod+notify_deinst destroy = "UIwindDestroy";
};

// The application's render view: as a render view, with Copy and Copy Region on its right-button
// menu; CopyToClipboard and CopyRegion above 0 start them from the object and go back to 0.
group KTUIrendView {
   group &parent;
   int x;
   int y;
   int width;
   int height;
   int visible = 1;
   int CopyToClipboard;
   int CopyRegion;
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   omethod+notify_inst instance = "KTUIrendViewInstance";
   omethod update(.parent, .x, .y, .width, .height, .visible, .CopyToClipboard, .CopyRegion) =
      "KTUIrendViewUpdate";
   omethod+notify_deinst destroy = "UIwindDestroy";
};
