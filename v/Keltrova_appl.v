// Files of the session: the application file (the whole network with a header of the data sets
// and the method modules that were on) and visualisation-parameter files (one data set's
// settings, kept in the user's temporary folder). The controller holds one object of each at
// Params.save_appl, Params.load_appl, Params.vizparam_save and Params.vizparam_load; the menus
// fill in the file name and count "trigger" up to start the work.
library Keltrova {
   // Writes "filename": the header from the values below, then the application object and the
   // data sets' groups of method modules as V text. A failed save leaves the file that was
   // there as it was and sets "err_no".
   group KTsave_appl {
      string filename;
      string appl_name = "Keltrova";
      string comments;
      // The network-building object's lists of data sets and their type codes.
      link list => data.list;
      link ktconfig => data.ktconfig;
      int err_no = 0;
      int done = 0;
      int saved = 0;
      int+notify trigger = 0;
      omethod+nosave update(.trigger) = "KTsave_appl_update";
   };

   // Replaces the session by the one saved in "filename". A file that cannot be read leaves the
   // session as it was and sets "err_no".
   group KTload_appl {
      string filename;
      string appl_name = "Keltrova";
      link list => data.list;
      link list_alias => data.list_alias;
      link ktconfig => data.ktconfig;
      string actives[];
      int nactives = 0;
      int err_no = 0;
      int done = 0;
      int empty = 1;
      int saved = 0;
      int load_done = 0;
      int dataname_config = 0;
      string data_name;
      int oldname_count = 0;
      string old_type;
      int+notify trigger = 0;
      omethod+nosave update(.trigger) = "KTload_appl_update";
   };

   // One data set's settings in the temporary folder: "save" writes "save_filename" from what
   // "top" (the application object) and the data set's group hold; "load" applies
   // "load_filename" to the data set "data_name" when it was saved for the same type "config".
   group KTParamVfile {
      link top => Root.Applications.Keltrova;
      string save_filename;
      string load_filename;
      string data_name => data.data_name;
      int config => data.config;
      int update = 0;
      int error_code = 0;
      int+notify save = 0;
      int+notify load = 0;
      omethod+nosave+notify_inst inst = "KTParamVfileInstFunc";
      omethod+nosave+notify_deinst deinst = "KTParamVfileDeinstFunc";
      omethod+nosave save_update(.save) = "KTParamVfileSaveUpdateFunc";
      omethod+nosave load_update(.load) = "KTParamVfileLoadUpdateFunc";
   };
};

// The controller's file objects (the controller's type loads before this file).
Keltrova.Keltrovacontroller.Params {
   Keltrova.KTsave_appl save_appl;
   Keltrova.KTload_appl load_appl;
   Keltrova.KTParamVfile vizparam_save;
   Keltrova.KTParamVfile vizparam_load;
};
