// The reader module of UCD files. A multi-step file shows one step in "out"; "current_step"
// chooses it. With "store_all" set every step is read into the time-dependent "out_all" at
// once and a change of step copies the step from there instead of reading the file again.
//
// Loads after templ_readers.v.
library Keltrova {
   KTreader_templ KTucdReader {
      int store_all = 0;
      Field+nosave out_all;
      // Set by the reader: 1 once a multi-step file is loaded, the number of its steps, its
      // cycle type ("data", "geom", "data_geom") and the title of the step shown.
      int new_format = 0;
      int total = 0;
      int current_step = 1;
      string cycle_type;
      string step_title;
      // What the reader keeps between updates; released when the module goes.
      ptr+nosave top;
      ptr+nosave all_comments;
      ptr+nosave file_pos;
      ptr+nosave file_ptr;
      omethod update(.filename, .module, .executable, .func_ptr, .store_all, .current_step) =
         "KTreader_update";
   };
};

// The reader module of multi-step UCD files (data type "ucd3"): a text file of steps, or a step
// list whose lines name one binary step file per step, or a single-step UCD file, read as a
// file of one step. "out" shows the step "current_step" (from 1); a change of "forward" or
// "backward" moves one step round the steps. With "store_all" every step is read into the
// time-dependent "out_all" at once, and a change of step copies the step from there.
library Keltrova {
   KTreader_templ KTucd3Reader {
      int store_all = 0;
      // Set to 1 when a new file turns out to have several steps; a new file switches
      // "store_all" off.
      int store_all_visible = 0;
      Field+nosave out_all;
      // Set by the reader: 1 for a file of several steps, their number, the step shown and its
      // title, the cycle type ("data", "geom" or "data_geom"), and the node and cell counts of
      // the geometry in force.
      int new_format = 0;
      int total = 0;
      int current_step = 1;
      int forward = 0;
      int backward = 0;
      string cycle_type;
      string step_title;
      long num_nodes = 0;
      long num_cells = 0;
      // What the reader keeps between updates; released when the module goes.
      ptr+nosave local_ptr;
      omethod update(.filename, .module, .executable, .func_ptr, .store_all, .current_step,
                     .forward, .backward) = "KTreader_update";
   };
};
