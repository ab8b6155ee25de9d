// The reader modules of the geometry data types whose results are graphics objects or several
// fields. Loads after templ_scene.v: the KGF reader's output group is a scene object.
library Keltrova {
   // KGF geometry text: the objects of the step shown become graphics objects under "Top".
   // "current_step" (from 1) chooses the step of a multi-step file; the reader sets "total",
   // "new_format" (1 for a file of steps) and the title of the step shown.
   KTreader_templ KTkgfReader {
      int current_step = 1;
      int total = 0;
      int new_format = 0;
      string step_title;
      // The key of the graphics objects shown (-999: none) and what the reader keeps between
      // updates; released when the module goes.
      int convertor_id = -999;
      ptr+nosave edit_list;
      ptr+nosave file_pos;
      GDM.DefaultObject Top;
      omethod update(.filename, .module, .executable, .func_ptr, .current_step) =
         "KTreader_update";
   };

   // Binary geometry: one field in "out" when no object of the file carries a name
   // ("one_obj" 1), else one field per object in "fields", named in "names" ("one_obj" 0).
   KTreader_templ KTgeomReader {
      int one_obj = 0;
      Field+nosave fields[];
      string names[];
   };

   // KVG: the object tree of the file in "net_cdf_out", which "out" refers to, and the
   // colour-map settings stored with it ("select_values" 1 when the file carried them).
   group KTkvgeoReader {
      string filename;
      string module;
      string executable;
      string data_type = "kvgeo";
      ptr+req func_ptr;
      group &out;
      int done;
      int err_no;
      int one_obj = 0;
      int select_values = 0;
      int color_size = 256;
      double curmin = 0.0;
      double curmax = 255.0;
      double min_col_val = 0.0;
      double max_col_val = 255.0;
      double min_h = 0.67;
      double min_s = 1.0;
      double min_v = 1.0;
      double max_h = 0.0;
      double max_s = 1.0;
      double max_v = 1.0;
      omethod+notify_inst inst(.data_type) = "KTreader_instance";
      omethod update(.filename, .module, .executable, .func_ptr) = "KTreader_update";
      omethod+notify_deinst del = "KTreader_delete";
   };
};
