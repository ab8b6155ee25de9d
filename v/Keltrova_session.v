// What quitting asks about: the session as it was last saved or loaded. A loaded application
// file makes the session the file's (the save marks it itself).
Keltrova.Keltrovacontroller.Params {
   group session_loaded {
      int load_done => <-.load_appl.load_done;
      int err_no => <-.load_appl.err_no;
      omethod+nosave update(.load_done) = "KTappl_session_loaded";
   };
};
