// The recorder of V scripts: changes of the values under the module are appended to the script
// file "script_params.filename" while "script_params.active" is 1, each event framed by the
// command that caused it; "script_params.keyframe" collects the key visualisation parameters as
// the text "str_key".

// The method the recorder declares in each module at set-up, watching every value below it.
omethod KTWriteScriptUpdate = "KTWriteScriptUpdate";

library Keltrova {
   group KTscript_params {
      int active = 0;
      string filename;
      int file_flag = 0;
      ptr+nosave file_ptr;
      int depth = 2;
      int keyframe = 0;
      ptr+nosave str_key_ptr;
      int str_key_size = 0;
      string str_key;
   };

   // The values to record go into the module marked "+notify" (a group so marked: everything
   // below it), so that their changes wake the recorder.
   group KTWriteScriptMethod {
      string+notify script_command;
      KTscript_params+notify script_params;
      omethod+notify_inst setup = "KTWriteScriptUpdate";
      omethod+notify_deinst del = "KTWriteScriptDelete";
   };
};
