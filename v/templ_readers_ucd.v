// The reader module of UCD files. A multi-step file shows one step in "out"; "current_step"
// chooses it. With "store_all" set every step is read into the time-dependent "out_all" at
// once and a change of step copies the step from there instead of reading the file again.
//
// Loads after templ_readers.v.
library Keltrova {
   KTreader_templ KTucdReader {
      int store_all = 0;
      Field out_all;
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
