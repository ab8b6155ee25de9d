// The journal of a session: while "record" is 1 every change made to the application's objects
// is written as V text into "record_filename"; "playback" reads "playback_filename" into the
// application. "-journal FILE" on the command line makes "Root.Journal", recording from the
// start; the File menu records and plays journals through the same object.
//
// parse_v runs the V text of "v_commands" in "relative" (the application when it refers to
// nothing): whole ("mode" 0) or command by command up to each ';'.
library GMOD {
   group journal<cstruct="OMjournal"> {
      int+nosave start_recording = 0;
      int+nosave playback = 0;
      int+nosave stop = 0;
      string+nosave playback_filename;
      string+nosave record_filename;
      int+nosave record = 0;
      cmethod+notify_inst update(.start_recording, .playback, .stop, .playback_filename,
                                 .record_filename, .record) = "OMjournal_update";
      cmethod+notify_deinst destroy = "OMjournal_destroy";
   };
   module parse_v {
      int active = 1;
      int on_inst = 1;
      string v_commands;
      group &relative;
      int mode = 0;
      int no_errors = 0;
      int sync = 0;
      omethod+notify_val+notify_inst parse(.v_commands, .active) = "GMODparse_v";
   };
};
