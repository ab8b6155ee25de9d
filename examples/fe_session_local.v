// The picture examples/fe_session.sh draws of the sampled field the server sends, drawn here from
// the file the server read (the server samples pulse.fld at its own size): the demo compares
// fe_session_local.png with fe_session.png, which show the same.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/fe_session_local.v)"
Keltrova.Keltrova Keltrova {
   Keltrova.KTfieldReader sample1 {
      module = "builtin";
      data_type = "field";
      filename = "examples/data/pulse.fld";
   };
   Keltrova.FEKTviewer3D KTviewer {
      viewer_params { width = 400; height = 300; };
   };
   Keltrova.field_cmdtools.FLDrange range { &fld => <-.sample1.out; component = 0; };
   DMAP.DefaultDatamap datamap { dataMin => <-.range.lo; dataMax => <-.range.hi; };
   GDM.DefaultObject sampled { input => <-.sample1.out; dmap => <-.datamap; };
};
$link Keltrova.KTviewer.objs_in Keltrova.sampled
Keltrova.KTviewer.picture.filename = "fe_session_local.png";
$quit -offscreen
