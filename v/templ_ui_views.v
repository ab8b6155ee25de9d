// The container windows of the widget layer (panels, frames, scrolled windows) and the render
// views a graphics-display view draws into, on the window base of UI (position, size,
// visibility, parent, picture, cursor, font, "handle", "cxxhandle", the destroy method). Unset
// sizes take each type's default: 100 x 100 for panels and frames, 0 x 0 for scrolled windows
// and the application render view, 200 x 200 for render views. Each object's window is made by
// its update method on instancing and kept in step with the object by the same method
// afterwards; "update" is that method, whose last run is the point against which a refresh
// tells what changed.
//
// "handle" is what the window writes about itself for the graphics display: "window" and
// "widget" (the window), "event" (1 made, 2 resized, 3 painted) and "hdc" (its drawing
// surface); a view refers to it through its own "handle".

// A plain container: new children whose "y" is unset are stacked under the others.
UI.UIwindowBase UIpanel {
   int active;
   int clientWidth;
   int clientHeight;
   int groupToParent;
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .active) =
      "UIpanelUpdate";
};

// A container with a shadow border: 0 sunken, 1 raised, 2 etched in, other values etched out;
// the thickness is held to 0 ... 10 pixels.
UI.UIwindowBase UIframe {
   int active;
   int shadowType = 2;
   int shadowThickness = 3;
   int clientWidth;
   int clientHeight;
   int groupToParent;
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .active,
      .shadowType, .shadowThickness) = "UIframeUpdate";
};

// A viewport with scroll bars onto a canvas of virtualWidth x virtualHeight; scrollBars 1 shows
// both bars always, 2 a bar where the canvas is larger than the viewport, other values none.
UI.UIwindowBase UIscrolledWindow {
   int virtualWidth = 300;
   int virtualHeight = 300;
   int scrollBars = 2;
   int clientWidth;
   int clientHeight;
   int groupToParent;
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .virtualWidth,
      .virtualHeight, .scrollBars) = "UIscrolledWindowUpdate";
};

// A window a view draws into ("handle => <-.window.handle;" in the view); setting
// CopyToClipboard above 0 copies its picture to the clipboard.
UI.UIwindowBase UIrendView {
   int CopyToClipboard;
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .CopyToClipboard) =
      "UIrendViewUpdate";
};

// The application's render view: as a render view, with Copy and Copy Region on its right-button
// menu; CopyToClipboard and CopyRegion above 0 start them from the object and go back to 0.
UI.UIwindowBase KTUIrendView {
   int CopyToClipboard;
   int CopyRegion;
   omethod+notify_inst instance = "KTUIrendViewInstance";
   omethod update(.parent, .x, .y, .width, .height, .visible, .CopyToClipboard, .CopyRegion) =
      "KTUIrendViewUpdate";
};
