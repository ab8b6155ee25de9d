// CSV files for spreadsheets, several fields to numbered files, and the controls of numbered
// file series and of lists of picked files that a file loop steps through.
//
// Loads after templ.v: the inputs are fields and meshes.
library Keltrova {
   // Polylines (streamlines) point by point: the first cell set of "in" lists each polyline's
   // first and last node. With "comp_num" set every node-data component is a column. Writes when
   // "trig" is set and clears it afterwards.
   group KTwrite_csv_stream {
      string csv_fname;
      int trig = 0;
      int comp_num = 0;
      Mesh &in;
      omethod update(.trig) = "write_csv_stream";
   };

   // The nodes of "in" with its node-data components, and the chosen cell-data components
   // ("cell_comp") at the nodes: for each the writer sets "cur_cell_comp_num" and takes node-data
   // component 0 of "in_cell", which is to be connected to what puts that cell component at the
   // nodes. Writes when "trig" is set; "end_trig" becomes 1 when the file is written.
   group KTwrite_csv_arline {
      string csv_fname;
      int trig = 0;
      int node_ncomp = 0;
      int cell_ncomp = 0;
      int node_comp_size = 0;
      int cell_comp_size = 0;
      int cell_comp[];
      Field &in;
      int cur_cell_comp_num = 0;
      Field &in_cell;
      int end_trig = 0;
      ptr+nosave local_ptr;
      omethod update(.trig) = "write_csv_arline";
      omethod+notify_deinst del = "write_csv_arline_delete";
   };

   // For each field k of "in" with "visible"[k] = 1, one after the other: "index" k and
   // "output_filename" the file of that field, for a writer connected to them. "update" is 1 once
   // all are set.
   group KTmulti_field_writer {
      Field &in[];
      int visible[];
      string filename;
      int index = 0;
      string output_filename;
      int update = 0;
      ptr+nosave local_ptr;
      omethod run(.filename) = "KTmulti_field_writer_update";
      omethod+notify_deinst del = "KTmulti_field_writer_delete";
   };

   // The next file of a folder each time "trigger" changes: "output_fld_filename" becomes
   // directory/file_header<current_step>.suffix and "output_trigger" 1.
   group KTSeqNumberFileSave {
      int active = 0;
      string directory;
      string file_header;
      int digit;
      int current_step;
      string suffix;
      string output_fld_filename;
      int output_trigger = 0;
      string mode;
      int directory_fb = 0;
      prim trigger;
      omethod+notify_inst inst = "KTSeqNumberFileSaveInst";
      omethod update(.trigger) = "KTSeqNumberFileSaveUpdate";
      omethod check_dir(.mode) = "KTSeqNumberFileSaveCheckDir";
      omethod+notify_deinst deinst = "KTSeqNumberFileSaveDeInst";
   };

   // A series of input files from one example name: "filename" is the file of "current_step".
   // With the loop values it is also the file loop: "start_step" to "end_step" by "increment",
   // "cycle" 0 one pass, 1 again from the start, 2 back and forth, "run" 1 while playing; the
   // buttons set them.
   group KTSeqNumberFileCtrl {
      int active = 0;
      string original_filename;
      string filename_prefix;
      string filename_suffix;
      int digit = 4;
      int start_step = 1;
      int end_step = 100;
      int increment = 1;
      int current_step = 1;
      int cycle = 0;
      int run = 0;
      string filename;
      prim stop;
      prim one_time;
      prim cycle_on;
      prim bounce;
      omethod name_update(.original_filename) = "KTSeqNumberFileCtrlOriginalFilenameUpdate";
      omethod step_update(.current_step) = "KTSeqNumberFileCtrlStepUpdate";
      omethod set_start(.start_step) = "KTFileLoopCtrlSetStart";
      omethod set_end(.end_step) = "KTFileLoopCtrlSetEnd";
      omethod do_stop(.stop) = "KTFileLoopCtrlStop";
      omethod do_one_time(.one_time) = "KTFileLoopCtrlOneTime";
      omethod do_cycle(.cycle_on) = "KTFileLoopCtrlCycle";
      omethod do_bounce(.bounce) = "KTFileLoopCtrlBounce";
   };

   // The files the user picked, in order: picked names are appended, the selected entry moved
   // up or down, deleted or the list cleared; "filename" is the selected entry, or the entry of
   // the loop's "current_step" (1-based).
   group KTMultipleFileCtrl {
      int active = 0;
      string multiple_filenames[];
      int multiple_filenames_size = 0;
      string filename_list[];
      int filename_list_size = 0;
      int select_index = 0;
      int current_step = 1;
      int start_step = 1;
      int end_step = 1;
      int max_step = 1;
      string filename;
      prim up;
      prim down;
      prim delete;
      prim clear;
      omethod update_list(.multiple_filenames) = "KTMultipleFileCtrlUpdateList";
      omethod do_clear(.clear) = "KTMultipleFileCtrlClear";
      omethod do_up(.up) = "KTMultipleFileCtrlUP";
      omethod do_down(.down) = "KTMultipleFileCtrlDown";
      omethod do_delete(.delete) = "KTMultipleFileCtrlDelete";
      omethod select(.select_index) = "KTMultipleFileCtrlSelectIndex";
      omethod step(.current_step) = "KTMultipleFileCtrlStepUpdate";
   };
};
