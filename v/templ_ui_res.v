// Colour, picture and cursor objects of the widget layer.
//
// A window object's "color" gives its colours by name ("red", "light gray", "#rrggbb"), its
// "pixmap" a picture file for its background (XBM, PPM, PGM, the platform's image file, or a
// Windows bitmap), and its "cursor" refers to a cursor object whose shape the window shows while
// the pointer is over it.
library UI {
   group UIcolor {
      string foregroundColor;
      string backgroundColor;
   };
   group UIpixmap {
      string filename;
      string fileType;
   };
   // A cursor with no shape of its own: the window keeps its usual pointer.
   group UIcursor {
      int attach_cursor = 1;
      UIcolor color;
      ptr+nosave local_ptr;
      omethod+notify_deinst delete = "UIcursor_delete";
   };
   // A glyph of the X cursor font, by name or by index (two per glyph), kept in step; it does
   // not change the pointer.
   UIcursor UIfontCursor {
      string cursor_name;
      int font_index;
   };
   // A shape from a Windows cursor file (".cur"); "x", "y", "width" and "height" receive its
   // hot spot and size.
   UIcursor UIpixmapCursor {
      UIpixmap cursor_pixmap;
      UIpixmap mask_pixmap;
      int x;
      int y;
      int width;
      int height;
   };
};
