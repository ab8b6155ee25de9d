// The reader module of field files: the reader object with its time-step, byte-order and crop
// controls, the header's values it publishes, and the error values of the last update.
//
// Loads after templ_readers.v.
library Keltrova {
   // The range and null value a header gives for one node-data component.
   group KTfield_each_value {
      int min_flag = 0;
      prim min_value;
      int max_flag = 0;
      prim max_value;
      int null_flag = 0;
      prim null_value;
   };

   KTreader_templ KTfieldReader {
      // Binary data big-endian ("portable"), byte-swapped, or a 2-D image mirrored.
      int portable = 0;
      int swap = 0;
      int flip = 0;
      // Every time step in one time-dependent field ("out_all").
      int store_all = 0;
      int store_all_visible = 0;
      // Crop and downsize: "check" 1 when the module's values are in force, "exec" 1 to read
      // the file with them.
      int check = 0;
      int exec = 0;
      long min0 = 0;
      long min1 = 0;
      long min2 = 0;
      long max0 = 0;
      long max1 = 0;
      long max2 = 0;
      double factor0 = 1;
      double factor1 = 1;
      double factor2 = 1;
      // Node counts of the file's axes, before crop and downsize.
      long end0 = 1;
      long end1 = 1;
      long end2 = 1;
      int ndim = 0;
      // Time steps: a change of "forward" or "backward" moves one step, "stepno" (from 1)
      // goes to a step.
      int nsteps = 0;
      int stepno = 1;
      int forward = 0;
      int backward = 0;
      string time_string;
      long+nosave file_offset = 0;
      ptr+nosave local_ptr;
      ptr+nosave coord_ptr;
      group+nosave &out_all;
      // What the header says of the value ranges, for the definitions to apply
      // ("set_field_params" 1).
      int set_field_params = 0;
      group field_params {
         int each = 0;
         KTfield_each_value each_values[];
         int all_min_flag = 0;
         prim all_min_value;
         int all_max_flag = 0;
         prim all_max_value;
         int all_null_flag = 0;
         prim all_null_value;
      };
      // Errors of the last update: the codes in the order they arose with their details;
      // "error_trigger" is set last, once every other value is in place.
      int+nosave error_numbers[];
      int+nosave error_numbers_size = 0;
      int+nosave KTERR_NULL;
      int+nosave header_error_line = -1;
      long+nosave data_read_done = 0;
      long+nosave data_read_total = 0;
      long+nosave data_read_comp = 1;
      long+nosave data_read_item = 1;
      string+nosave header_error_str = " ";
      string+nosave file_error_str = " ";
      int+nosave error_trigger;
      omethod update(.filename, .module, .executable, .func_ptr, .portable, .swap, .flip,
                     .store_all, .exec, .forward, .backward, .stepno) = "KTreader_update";
   };
};

// The older reader module of field files: the field reader on the older header language (no
// null-value, all-component, swap, portable or flip statements, labels and units per time
// step, every header error stops the header). No data type chooses it: the object takes its
// reader record when it is instanced, so it needs no "data_type". Its failures are reported;
// it keeps no error list.
library Keltrova {
   KTreader_templ KTolderFieldReader {
      int portable = 0;
      int swap = 0;
      int flip = 0;
      int store_all = 0;
      int store_all_visible = 0;
      int check = 0;
      int exec = 0;
      long min0 = 0;
      long min1 = 0;
      long min2 = 0;
      long max0 = 0;
      long max1 = 0;
      long max2 = 0;
      double factor0 = 1;
      double factor1 = 1;
      double factor2 = 1;
      long end0 = 1;
      long end1 = 1;
      long end2 = 1;
      int ndim = 0;
      int nsteps = 0;
      int stepno = 1;
      int forward = 0;
      int backward = 0;
      string time_string;
      long+nosave file_offset = 0;
      ptr+nosave local_ptr;
      ptr+nosave coord_ptr;
      group+nosave &out_all;
      omethod+notify_inst inst(.data_type) = "KTread_field_older_inst";
      omethod update(.filename, .module, .executable, .func_ptr, .portable, .swap, .flip,
                     .store_all, .exec, .forward, .backward, .stepno) = "KTreader_update";
   };
};
