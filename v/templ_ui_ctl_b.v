// Choice controls of the widget layer: command items and the boxes, menus and lists that show
// them, the combo boxes, the command-label helper, and the application's small value modules.
//
// A command item (UIoption) is one entry of a "cmdList": its "label" is the text shown (the
// item's own name when unset), "set" is 1 while the item is chosen, "active" 0 greys it out (an
// option menu leaves it out), and "message" is shown in the status bar while the pointer is
// over it. Radio boxes, option boxes, option menus and menus show the same item objects.
//
// Each control's "update" is the method that makes its window on instancing and keeps it in
// step afterwards; its last run is the point against which a refresh tells what changed.

library UI {
   group UIoption {
      string+notify label;
      int+notify set = 0;
      int+notify active = 1;
      string message;
   };

   // One radio button per item, at most one chosen: "selectedItem" and the items' "set" are
   // kept in step. orientation 0 stacks the buttons, any other value puts them in a row.
   UIwindowBase UIradioBox {
      group &cmdList[];
      int dims => array_size(cmdList);
      int selectedItem = -1;
      int orientation = 0;
      int itemWidth;
      int itemHeight;
      int active = 1;
      group color {
         string foregroundColor;
         string backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .cmdList,
                                 .selectedItem, .orientation, .itemWidth, .itemHeight,
                                 .active, .pixmap, .color, .fontAttributes) = "UIradioBoxUpdate";
   };

   // One check box per item; "selectedItems" holds the chosen items' indices in ascending
   // order. With "max" set, no more than that many can be chosen.
   UIwindowBase UIoptionBox {
      group &cmdList[];
      int dims => array_size(cmdList);
      int selectedItems[];
      int max;
      int orientation = 0;
      int itemWidth;
      int itemHeight;
      int active = 1;
      group color {
         string foregroundColor;
         string backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .cmdList,
                                 .selectedItems, .max, .orientation, .itemWidth, .itemHeight,
                                 .active, .pixmap, .color, .fontAttributes) = "UIoptionBoxUpdate";
   };

   // A label and a drop-down of the active items; the choice is written when the list closes.
   UIwindowBase UIoptionMenu {
      group &cmdList[];
      int dims => array_size(cmdList);
      int selectedItem = 0;
      string label;
      int optionLabel = 1;
      int active = 1;
      group color {
         string foregroundColor;
         string backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .cmdList,
                                 .selectedItem, .label, .optionLabel, .active, .pixmap, .color,
                                 .fontAttributes) = "UIoptionMenuUpdate";
   };

   // A list of strings with one chosen row ("selectedItem", "selectedText").
   UIwindowBase UIlist {
      string strings[];
      int stringdims => array_size(strings);
      int selectedItem = -1;
      string selectedText;
      string font;
      int active = 1;
      group color {
         string foregroundColor;
         string backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .strings,
                                 .selectedItem, .active, .pixmap, .color, .fontAttributes) =
         "UIlistUpdate";
   };

   // A list of strings with any set of chosen rows, extended with Shift and Ctrl.
   UIwindowBase UImultiList {
      string strings[];
      int stringdims => array_size(strings);
      int selectedItems[];
      string selectedText[];
      int active = 1;
      group color {
         string foregroundColor;
         string backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .strings,
                                 .selectedItems, .active, .pixmap, .color, .fontAttributes) =
         "UImultiListUpdate";
   };

   // A drop-down list of strings; numShowItems rows show when it opens.
   UIwindowBase UIcomboBox {
      string strings[];
      int stringdims => array_size(strings);
      int selectedItem = -1;
      string selectedText;
      int numShowItems = 4;
      int active = 1;
      group color {
         string foregroundColor;
         string backgroundColor;
      };
      omethod+notify_inst update(.parent, .x, .y, .width, .height, .visible, .strings,
                                 .selectedItem, .numShowItems, .active, .pixmap, .color,
                                 .fontAttributes) = "UIcomboBoxUpdate";
   };

   // The application's combo box: made when instanced, refreshed by its update method.
   UIcomboBox KTUIcomboBox {
      omethod+notify_inst instance = "KTUIcomboBoxInstance";
      omethod update(.parent, .x, .y, .width, .height, .visible, .strings, .selectedItem,
                     .numShowItems, .active, .pixmap, .color, .fontAttributes) =
         "KTUIcomboBoxUpdate";
   };

   // Turns "labels" into the command items of "cmd" and sets the items named by "inItem"
   // (an index or an array of indices); "outItem" follows "inItem".
   group UIlabelCmd {
      string labels[];
      UIoption cmd[];
      int doSet = 1;
      int &inItem;
      int &outItem;
      omethod+notify_inst update(.labels, .inItem, .doSet) = "label_cmd";
   };
};

library Keltrova {
   // Widens min_in and max_in to take value_in, and raises precision_in to the decimals it
   // needs, whenever minmax_init is set to 1.
   group KTUISetvalMinMax {
      int minmax_init = 0;
      double value_in;
      double min_in;
      double max_in;
      int precision_in;
      omethod+notify_inst update(.minmax_init) = "KTUISetvalMinMaxUpdate";
   };

   // Waits "time" seconds whenever "trigger" is set, then sets it again.
   group KTsleep {
      int time = 0;
      int trigger;
      omethod update(.trigger) = "KTsleep_update";
   };

   // On "trigger", in_value becomes the default value, and the value too while it has none.
   group KTset_param {
      int trigger;
      prim in_value;
      prim def_value;
      prim value;
      omethod update(.trigger) = "KTset_param_update";
   };
};
