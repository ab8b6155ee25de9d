// Labels, toggles, numeric and text fields and sliders: the control windows of the widget
// layer that show one value each. Every one is a window object ("x", "y", "width", "height",
// "visible", "parent", colours, font, picture); its update method makes the window when the
// object is instanced and keeps it in step with the values it lists afterwards.
//
// Numbers are shown with "decimalPoints" places (2 by default), as whole numbers when "mode" is
// 1; the value a control writes back is the rounded one it shows. Typed text is written back on
// Enter or Tab ("updateMode" bit 1), when the field loses the keyboard focus (bit 2), on both (3)
// or never (0). "active" 0 greys a control out; "message" is shown in the shell's status bar
// while the pointer is over it.
library UI {
   // A text, or the picture of labelPixmap.filename in its place; "alignment" 0 left,
   // 1 centred, 2 right.
   UIwindowBase UIlabel {
      string+notify label;
      int+notify alignment = 1;
      group labelPixmap { string+notify filename; };
      int+notify active = 1;
      string+notify message;
      group color {
         string+notify foregroundColor;
         string+notify backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .label,
                                 .alignment, .labelPixmap, .active, .message, .color,
                                 .pixmap, .fontAttributes) = "UIlabelUpdate";
   };

   // A two-state control: a check box with "label", or, when labelPixmap.filename loads, a
   // button showing that picture that stays pressed in while "set". A click writes "set"; the
   // check box also sets "do" to 1, for the modules that run on each click. toolTip.message is
   // shown over the control: always with toolTip.enable 1, with 0 over a picture button only.
   UIwindowBase UItoggle {
      string+notify label;
      int+notify set;
      int do;
      int+notify active = 1;
      string+notify message;
      group labelPixmap { string+notify filename; };
      group toolTip {
         int+notify enable;
         string+notify message;
      };
      group color {
         string+notify foregroundColor;
         string+notify backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .label, .set,
                                 .active, .message, .labelPixmap, .toolTip, .color, .pixmap,
                                 .fontAttributes) = "UItoggleUpdate";
   };

   // A number in an edit field: "value" held to "min" and "max" where they are set, shown with
   // "format" 0 (ten significant digits), 2 (exponent form) or any other value (fixed, the
   // default). Only the characters of a number can be typed. "outputOnly" 1 shows the value
   // without taking input.
   UIwindowBase UIfield {
      string label;
      double+notify value;
      double+notify min;
      double+notify max;
      int+notify decimalPoints = 2;
      int+notify mode;
      int+notify format = 1;
      int+notify alignment;
      int+notify outputOnly;
      int updateMode = 1;
      string nullString;
      int+notify active = 1;
      group color {
         string+notify foregroundColor;
         string+notify backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .value, .min,
                                 .max, .decimalPoints, .mode, .format, .alignment, .outputOnly,
                                 .active, .color, .pixmap, .fontAttributes) = "UIfieldUpdate";
   };

   // A string in an edit field of one line, or several with "multiLine"; lines are separated by
   // line feeds. "rows" and "columns" size it by its font and set "height" and "width".
   UIwindowBase UItext {
      string+notify text;
      int+notify multiLine;
      int+notify alignment;
      int+notify outputOnly;
      int updateMode = 1;
      int+notify rows;
      int+notify columns;
      int+notify active = 1;
      group color {
         string+notify foregroundColor;
         string+notify backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .text, .multiLine,
                                 .alignment, .outputOnly, .rows, .columns, .active, .color,
                                 .pixmap, .fontAttributes) = "UItextUpdate";
   };

   // A value between "min" and "max" on a bar, with "title" and the value beside it. Horizontal
   // bars have min at the left, vertical ones at the bottom; "processingDirection" 1 turns them
   // round. The arrows step by one shown decimal place (1 with "mode" 1), the page areas by
   // "increment". A dragged thumb writes "value" when let go, or all along with "immediateMode".
   // "showValue" 0 hides the value text.
   UIwindowBase UIslider {
      string+notify title;
      double+notify value;
      double+notify min = 0.;
      double+notify max = 100.;
      double increment = 1.;
      int+notify decimalPoints = 2;
      int+notify mode;
      int+notify processingDirection;
      int+notify horizontal = 1;
      int immediateMode;
      int+notify showValue = 1;
      string nullString;
      int+notify active = 1;
      string+notify message;
      group color {
         string+notify foregroundColor;
         string+notify backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .title, .value,
                                 .min, .max, .decimalPoints, .mode, .processingDirection,
                                 .horizontal, .showValue, .active, .message, .color, .pixmap,
                                 .fontAttributes) = "UIsliderUpdate";
   };
};
