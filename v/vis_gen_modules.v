// Small modules of networks and panels.
library GMOD {
   // Keeps "min" below "max": a change that breaks the order moves the other end "delta" away.
   group constrain {
      double min = 0;
      double max = 1;
      double delta = 0;
      omethod update(.min, .max) = "GMOD_constrain_update";
   };
   // A signed number and its sign ("sign_flag" 1: negative) and size, kept in step (to float
   // precision).
   group signed_value {
      int sign_flag;
      double abs_value;
      double signed_val;
      omethod update(.sign_flag, .abs_value, .signed_val) = "GMOD_signed_value_update";
   };
   // "value" follows "default_value" while "set" is 0; a value of its own sets "set".
   group inherit_value {
      prim value;
      int set = 0;
      prim default_value;
      omethod update(.value, .set) = "GMOD_inherit_value_update";
   };
   // "value" follows "child_value" when that has a value, else "parent_value".
   group parent_value {
      prim child_value;
      prim parent_value;
      prim value;
      omethod+notify_inst update(.child_value, .parent_value) = "GMOD_parent_value_update";
   };
   // "selected" refers to the entry whose "active" changed last.
   group select_entry {
      long nentries;
      group &entries[];
      group &selected;
      omethod update(.entries, .nentries) = "select_entry";
   };
   // While "enabled", the program's error messages come here instead of a dialog: the last in
   // "err_message", its count of newlines in "num_lines".
   group err_handler {
      string err_message;
      int num_lines = 0;
      int enabled = 0;
      ptr+nosave local_ptr;
      omethod+notify_inst update(.enabled) = "GMOD_err_handler_update";
      omethod+notify_deinst deinstance = "GMOD_err_handler_deinstance";
   };
   // Reports "error_message" under "error_source" whenever "error" becomes non-zero.
   group print_error {
      int on_inst = 0;
      int error = 0;
      string error_source;
      string error_message;
      omethod+notify_inst update(.error) = "GMODprint_error";
   };
   // "output" takes the value of "input" when that changes.
   group copy_on_change {
      int on_inst = 0;
      prim input;
      prim output;
      omethod+notify_inst update(.input) = "GMODcopy_on_change";
   };
   // "out_groups" refers to the groups of "in_groups" in reverse order.
   group group_reverse {
      group &in_groups[];
      group &out_groups[];
      omethod update(.in_groups) = "GMODgroup_reverse_update";
   };
   // Ends the program with "status" when "do_exit" becomes 1 or more.
   group exit_process {
      int do_exit = 0;
      int status = 0;
      omethod update(.do_exit) = "GMODexit_process";
   };
   // Colours: red, green and blue from 0 to 1; hue (a fraction of the circle), saturation and
   // value from 0 to 1.
   group hsv_to_rgb {
      double h = 0;
      double s = 0;
      double v = 0;
      double r;
      double g;
      double b;
      omethod update(.h, .s, .v) = "hsv_to_rgb_proc";
   };
   group rgb_to_hsv {
      double r = 0;
      double g = 0;
      double b = 0;
      double h;
      double s;
      double v;
      omethod update(.r, .g, .b) = "rgb_to_hsv_proc";
   };
   // Either side may change; "mode" 1 lets RGB win when both did, 0 HSV.
   group rgb_or_hsv {
      double r = 0;
      double g = 0;
      double b = 0;
      double h = 0;
      double s = 0;
      double v = 0;
      int mode = 0;
      omethod update(.r, .g, .b, .h, .s, .v) = "rgb_or_hsv_proc";
   };
};
