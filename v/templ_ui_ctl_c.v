// Dials and push buttons of the widget layer, on the window base of UI.
//
// A dial shows "value" as a knob: with both "min" and "max" set the range lies on a 270-degree
// arc; without them the knob turns freely, one turn standing for "valuePerRev" (the range when
// unset). "mode" 1 makes an integer dial. "immediateMode" 1 writes "value" on every step of a
// drag, 0 once on the release. "numTicks" dots mark the face; "showValue" shows the value with
// "decimalPoints" decimals above the face, under the "title".
//
// A push button shows "label", or the picture of "labelPixmap" with "armedPixmap" while the
// pointer is over it; a click sets "do" to 1. "alignment" places the label: 0 left, 1 centred,
// 2 right. "toolTip"'s "message" is its tip (for a text button only when "enable" is 1), and
// "message" goes to the shell's status bar while the pointer is over the button. "active" 0
// greys it out. A "color" with a "backgroundColor" or a background "pixmap" gives the button a
// plain raised face in place of the style's.
//
// Each object's window is made by its update method on instancing and kept in step with the
// object by the same method afterwards.

UI.UIwindowBase UIdial {
   string+notify title;
   string+notify message;
   int+notify showValue = 1;
   int+notify mode;
   int+notify numTicks = 12;
   int+notify decimalPoints = 2;
   int immediateMode = 0;
   int+notify active = 1;
   double+notify min;
   double+notify max;
   double+notify value;
   double+notify valuePerRev;
   group color {
      string+notify foregroundColor;
      string+notify backgroundColor;
   };
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .title, .message,
      .showValue, .mode, .numTicks, .decimalPoints, .active, .min, .max, .value, .valuePerRev,
      .color, .pixmap, .cursor, .fontAttributes) = "UIdialUpdate";
};

UI.UIwindowBase UIbutton {
   string+notify label;
   int+notify alignment = 1;
   group labelPixmap { string+notify filename; };
   group armedPixmap { string+notify filename; };
   group toolTip {
      int+notify enable;
      string+notify message;
   };
   string+notify message;
   int+notify active = 1;
   int do;
   group color {
      string+notify foregroundColor;
      string+notify backgroundColor;
   };
   omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .label, .alignment,
      .labelPixmap, .armedPixmap, .toolTip, .message, .active, .color, .pixmap, .cursor,
      .fontAttributes) = "UIbuttonUpdate";
};
