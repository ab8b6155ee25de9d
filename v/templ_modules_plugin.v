// The application's small modules: the user's plug-in filters, printing a view image, the
// viewer window's defaults, the option box's selection lists, the output switch, the read-data
// check and the range panel's actions.
//
// Loads after templ.v: the filter's input and the printed image are fields.
library Keltrova {
   // Runs the plug-in filter "dll_name" (a library of the functions folder; "reset" runs none)
   // on "in" when "go" changes to a non-zero value (and on new input while it is): "out", declared on the first run with the type of "in",
   // gets the input's structure and the library fills in its values; "done" turns 1 after a run
   // that succeeded. A failed run leaves "out" empty.
   group KTplugin_filter {
      string dll_name;
      int+notify go = 0;
      Field+notify &in;
      int done = 0;
      omethod update = "Keltrova_KTplugin_filter__Update__stub";
   };

   // Prints the image "in" (a uniform 2-D field whose node data 0 holds four bytes per pixel,
   // alpha, red, green, blue, the top row first, as a view's picture is kept) through the print
   // dialog, when "trigger" changes. "fDefPrinter" 1 prints on the default printer without
   // asking; "fJap" is kept for the files that set it. A "file" named prints into that file
   // without asking (PostScript for ".ps", PDF for ".pdf"). "success" is 1 when the page was
   // printed, 0 when the user cancelled.
   group KTprePrint {
      int fJap = 0;
      int fDefPrinter = 0;
      Mesh_Unif+Node_Data &in;
      int success = 0;
      string file;
      int+notify trigger = 0;
      omethod update = "Keltrova_KTprePrint__update__stub";
   };

   // The viewer window's defaults in the user's settings store: "get" reads the default setting
   // into its values, "set" stores them, "edit" runs the defaults editor and waits for it.
   group KTviewer_defaults_get {
      int+notify go = 0;
      int index;
      int renderer;
      int width;
      int height;
      int stereo;
      omethod update = "KTGDget_window_default_update";
   };
   group KTviewer_defaults_set {
      int+notify go = 0;
      int index = 1;
      int renderer = 1;
      int width = 600;
      int height = 450;
      int stereo = 0;
      omethod update = "KTGDset_window_default_update";
   };
   group KTviewer_defaults_edit {
      int+notify go = 0;
      omethod update = "KTGDcall_window_default_update";
   };
   // The window settings handed on: the inputs once "read_update" is 1, the built-in defaults
   // otherwise.
   group KTset_default_window {
      int+notify load_update = 0;
      int+notify read_update = 0;
      int create_case = 0;
      int in_render = 1;
      int in_width = 600;
      int in_height = 450;
      int in_stereo = 0;
      int flag = 0;
      int out_render;
      int out_width;
      int out_height;
      int out_stereo;
      int update = 0;
      omethod run = "set_default_window";
   };

   // An option box's selection kept twice: as the user picked it and as the network reads it.
   // "label_cmd" is the box's command-label helper (its "cmd" entries); "max" > 0 limits the
   // number of items chosen.
   group KToptionbox_items {
      int+notify selectedItems_user[];
      int+notify selectedItems_param[];
      int veclen = 0;
      int max = 0;
      group &label_cmd;
      omethod user_side(.selectedItems_user) = "KTSetOptionboxItemsUserUpdateFunc";
      omethod param_side(.selectedItems_param) = "KTSetOptionboxItemsParamUpdateFunc";
   };

   // Sends the field "in" through the converter between "fld_in" and "fld_out" ("s2t_on" 1) or
   // past it (0 or 2).
   group KTs2t_switch {
      int+notify s2t_on = 0;
      Field &in;
      Field &fld_in;
      Field &fld_out;
      Field &out;
      omethod update = "Change_s2tOut_update";
   };

   // Sets "err_coord" or "err_node" when the coordinates or the first node-data component of
   // "in" have the look of data read with the wrong byte order.
   group KTxdr_check {
      int+notify check = 1;
      Field+notify &in;
      int err_coord = 0;
      int err_node = 0;
      omethod update = "KTDVxdr_check_update";
   };

   // The range panel: the data range "field_min" .. "field_max" beside the user's range, each
   // end kept once the user typed it ("user_min_ui" / "user_max_ui" set by the panel), a margin
   // of "margin_rate" around new data with "set_margin" 1, "fit_data" back to the data; the
   // range handed on is "min_val" .. "max_val" with its middle "val".
   group KTuser_minmax {
      int+notify user_min_ui = 0;
      int+notify user_max_ui = 0;
      int user_min_flag = 0;
      int user_max_flag = 0;
      double user_min;
      double user_max;
      double+notify field_min;
      double+notify field_max;
      int set_margin = 0;
      double margin_rate = 0.0;
      int+notify fit_data = 0;
      double min_val;
      double max_val;
      double val;
      omethod on_user_min(.user_min_ui) = "KTDVUISetUserMinMax_user_min";
      omethod on_user_max(.user_max_ui) = "KTDVUISetUserMinMax_user_max";
      omethod on_field_min(.field_min) = "KTDVUISetUserMinMax_field_min";
      omethod on_field_max(.field_max) = "KTDVUISetUserMinMax_field_max";
      omethod on_fit_data(.fit_data) = "KTDVUISetUserMinMax_fit_data";
      omethod on_fit(.user_min, .user_max, .field_min, .field_max, .user_min_flag,
                     .user_max_flag) = "KTDVUISetUserMinMax_fit";
      omethod on_middle(.min_val, .max_val) = "KTDVUISetUserMinMax_middle";
   };
};
