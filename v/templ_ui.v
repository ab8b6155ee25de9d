// The widget layer's core: the handle through which a window tells the graphics display about
// itself, the shell types, the application's own shell, dynamic windows, and the global
// user-interface data (one display and one font object) that the start-up links under the root.
//
// A window object's update method runs on instancing and on every change of the values it
// lists; its "cxxhandle" finds the object's window while the window exists.

library UI {
   // What a window writes for the graphics display: the window (the same pointer in "window"
   // and "widget"), the event (1 bound, 2 resized, 3 painting) and the painter of a paint.
   group UIwinHandle {
      int event;
      ptr window;
      ptr widget;
      ptr hdc;
   };

   // What every window object has.
   group UIwindowBase {
      ptr+nosave cxxhandle;
      UIwinHandle+nosave handle;
      int+notify x;
      int+notify y;
      int+notify width;
      int+notify height;
      int+notify visible = 1;
      group &parent;
      group pixmap { string+notify filename; };
      group &cursor;
      group fontAttributes {
         string+notify family;
         int+notify height;
         int+notify weight;
         int+notify italic;
      };
      int cancel;
      omethod+notify_deinst destroy = "UIwindDestroy";
   };

   // A top-level window with an optional status bar and a client area for its children.
   UIwindowBase UIshell {
      string+notify title;
      string+notify iconName;
      int+notify iconic = 0;
      int+notify showStatusBar = -1;
      string+notify statusString;
      group &menu;
      group style {
         int+notify closeButton;
         int+notify zoomButton;
         int+notify iconButton;
      };
      int+notify active = 1;
      int clientWidth;
      int clientHeight;
      int do;
      omethod+notify_inst update(.x, .y, .width, .height, .visible, .parent, .title,
                                 .iconName, .iconic, .showStatusBar, .statusString, .menu,
                                 .style, .active, .pixmap, .cursor, .fontAttributes) =
         "UIshellUpdate";
      omethod+notify_deinst destroy = "UIshellDestroy";
   };

   // The application window type: shown by a shell window.
   UIshell UIapp {
      omethod+notify_inst update(.x, .y, .width, .height, .visible, .parent, .title,
                                 .iconName, .iconic, .showStatusBar, .statusString, .menu,
                                 .style, .active, .pixmap, .cursor, .fontAttributes) =
         "UIappUpdate";
   };

   // The application's own shell: window style from the object, dropped files, activation.
   UIshell KTUIshell {
      int windowExStyle = 0;
      int windowStyle = 0;
      int sysMenuMode = 0;
      int+notify dragAcceptFiles = 0;
      string dropFiles[];
      int dropFiles_update = 0;
      int wa_inactive = 0;
      int wa_active = 0;
      int wa_clickactive = 0;
      omethod+notify_inst update(.x, .y, .width, .height, .visible, .parent, .title,
                                 .iconName, .iconic, .showStatusBar, .statusString, .menu,
                                 .style, .active, .pixmap, .cursor, .fontAttributes,
                                 .dragAcceptFiles) = "KTUIshellUpdate";
   };

   // A window made known to the event loop through its handle's "widget".
   group UIdynamicWindow {
      group &in_handle;
      ptr+nosave old_widget;
      omethod+notify_inst update(.in_handle) = "UIdyn_wind_update";
      omethod+notify_deinst destroy = "UIdyn_wind_destroy";
   };

   // The screen, measured when instanced.
   group UIdisplay {
      int width;
      int height;
      int frame;
      int title;
      int menu;
      omethod+notify_inst update = "UIdisplayUpdate";
   };
   // The default font, measured when instanced.
   group UIfont {
      string familyName;
      int height;
      int lineHeight;
      omethod+notify_inst update = "UIfontUpdate";
   };
};

// The global user-interface data, linked as "UIdata" under the root at start-up.
group UI_GLOBAL {
   group UIdata {
      UI.UIdisplay UIdisplays[1];
      int num_displays = 0;
      UI.UIfont UIfonts[1];
      int num_fonts = 0;
   };
};
