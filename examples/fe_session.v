// The front end of a remote computation (run by examples/fe_session.sh against the reference
// server): the application network holds the front end's reader of the server's data set and
// an isosurface mapper; the front end, made and connected by "-fe_socket", asks for the sampled
// field, which arrives in the reader's "sampling_field" and is drawn coloured by its values.
Keltrova.Keltrova Keltrova {
   Keltrova.KTqrvFEReader sample1 {
      Params { filename = "pulse.fld"; };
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
   send {
      send_init_info = 1;
      xml_str = "<vizxml/>";
      send_xml = 1;
   };
};
