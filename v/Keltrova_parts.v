// Small parts of the application that the controller holds: the control of an external
// program, the list of recent files and the display of the modules' error codes.
//
// Loads after Keltrova.v, whose controller gets its instances of these types at the end.
library Keltrova {
   // One external program. Setting "mode" or "exec_end" runs the update: "mode" 1 starts
   // "commands" (a command line: blanks separate the arguments, double quotes keep one that
   // holds blanks; no shell reads it), ending the program started before; with "modal" not
   // 0 the update returns only once the program has ended (the windows stay alive, and a quit
   // or stop asked for meanwhile ends the wait). "mode" 2 ends the running program. The
   // update leaves "exec_end" 0. "hProcess" is the process id of the running program, 0 when
   // there is none; deleting the object ends it.
   group KTcontrol_process {
      string commands;
      int mode = 0;
      int modal = 0;
      int+nosave hProcess = 0;
      int+nosave exec_end = 0;
      ptr+nosave local_ptr;
      omethod+notify_inst instance = "KTcontrol_process_instance";
      omethod update(.mode, .exec_end) = "KTcontrol_process_update";
      omethod+notify_deinst delete = "KTcontrol_process_delete";
   };

   // The files the user read or wrote lately, kept in the user's profile under
   // "file_section", one value per entry named by "file_entry" ("%d": the entry's number from
   // 1), at most "maxMRU" entries, the newest first. "MRU" shows the list. A new
   // "read_filename" or "write_filename" adds that file (when both change, the written one);
   // a change of "clear" empties the list. A new "remove_index" (from 0) or
   // "remove_filename" removes that entry, and those that end in a "remove_suffix" ending go
   // with it; files with such an ending are never added. Files that no longer exist drop
   // out. The profile is written on "clear", on removals, after each addition when
   // "always_update" is 1, and when the object is deleted.
   group KTcontrolMRU {
      string file_section = "Recent File List";
      string file_entry = "File%d";
      int maxMRU = 5;
      ptr+nosave local_ptr;
      string+nosave MRU[];
      int+nosave clear;
      string+nosave read_filename;
      string+nosave write_filename;
      string remove_suffix[];
      int always_update = 1;
      int+nosave remove_index = -1;
      string+nosave remove_filename;
      omethod+notify_inst instance = "KTcontrolMRU_instance";
      omethod update(.clear, .read_filename, .write_filename) = "KTcontrolMRU_update";
      omethod delete_item(.remove_index, .remove_filename) = "KTcontrolMRU_delete_item";
      omethod+notify_deinst delete = "KTcontrolMRU_delete";
   };

   // The modules' error codes: each new "error_code" joins "error_codes" (every code since
   // "clear" was set to 1), and "error_msg" holds one line per code, the code and its symbol
   // ("    -1:KTERR_CANT_OPEN"); "nlines" counts them. Code 100000 stands for the field
   // reader's list of details, read from "error_rdfld_params". A code that is not 0 raises
   // "show_error": the user is told in sentences what it means (in a box where windows are
   // shown, else one line per cause on standard error), and "show_error" goes back to 0.
   // "error_subject", set before the code, names the file or object the code is about: the
   // sentences name it, and it is cleared once told. "error_reason", set with it, says what
   // exactly went wrong with it, in place of the code's general sentence.
   group KTShowErrorMsg {
      string+nosave error_subject = "";
      string+nosave error_reason = "";
      int+nosave error_code;
      int+nosave error_codes[];
      int+nosave clear = 0;
      int+nosave nlines = 0;
      string+nosave error_msg;
      int+nosave show_error = 0;
      group+nosave error_rdfld_params {
         int rdfld_error_numbers_size = 0;
         int rdfld_error_numbers[];
         int rdfld_header_error_line = -1;
         string rdfld_header_error_str = " ";
         string rdfld_file_error_str = " ";
         long rdfld_data_read_done = 0;
         long rdfld_data_read_total = 0;
         long rdfld_data_read_comp = 1;
         long rdfld_data_read_item = 1;
      };
      omethod+notify_inst inst = "KTShowErrorMsgInst";
      omethod update(.error_code, .clear) = "KTShowErrorMsgUpdate";
      omethod show(.show_error) = "KTShowErrorMsgShow";
   };

   // The controller's instances.
   Keltrovacontroller {
      Params {
         // Modules' error codes go to "error.error_code".
         Keltrova.KTShowErrorMsg error;
      };
      Control {
         // Deleted at exit, which writes the recent-file list.
         Keltrova.KTcontrolMRU ControlRecentFileList;
         // The script window's program, ended at exit.
         Keltrova.KTcontrol_process exec_ScriptWin;
      };
   };
};
