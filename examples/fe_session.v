// The front end of a remote computation (run by examples/fe_session.sh against the reference
// server): the application network holds the front end's reader of the server's data set and
// an isosurface mapper; the front end, made and connected by "-fe_socket", asks for the sampled
// field on its own once the server's first answer has come (the reader's "sampling" 1, every
// node: sampling factors 1), which arrives in the reader's "sampling_field" and is drawn
// coloured by its values. The data set has three time steps (from 0): the time-step player
// of the front end asks for the step its range names (the script adds a second viewer, which
// shows the pulse of the step received in the data set's box).
Keltrova.Keltrova Keltrova {
   Keltrova.KTqrvFEReader sample1 {
      Params { filename = "pulse.fld"; };
      info_params {
         sampling = 1; sampling_i = 1; sampling_j = 1; sampling_k = 1;
         time_flag = 1; step_min = 0; step_max = 2; step_start = 0; step_end = 0; current_step = 0;
         time_filename_base = "pulse.fld";
      };
   };
   Keltrova.field_cmdtools.FEFLDIsosurf iso#1 {
      &fld_in => <-.sample1.sampling_field;
      Params { level = 0.25; };
   };
   Keltrova.FEKTviewer3D KTviewer {
      viewer_params { width = 400; height = 300; };
   };
   Keltrova.field_cmdtools.FLDrange range { &fld => <-.sample1.sampling_field; component = 0; };
   DMAP.DefaultDatamap datamap { dataMin => <-.range.lo; dataMax => <-.range.hi; };
   GDM.DefaultObject sampled { input => <-.sample1.sampling_field; dmap => <-.datamap; };
};
$link Keltrova.KTviewer.objs_in Keltrova.sampled
FEKeltrova {
   front_end_params { mode = 2; sampling_all = 1; };
   vfile { &top => Keltrova; data_name = "sample1"; config = 14; };
   // The players (and the sampling control) follow the reader's info parameters.
   players { &info_params => <-.<-.Keltrova.sample1.info_params; };
   send { send_init_info = 1; };
};
