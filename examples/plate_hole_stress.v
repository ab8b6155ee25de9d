// The plane stress around a round hole in a wide plate pulled along x with a far stress of 1
// (examples/data/plate_hole.fld, Kirsch's analytic solution on a grid of rings about the hole)
// shown by its principal stresses. At every node a diamond of two pyramids spans the three
// principal directions, each arm as long as the square root of its stress, coloured by the
// stress (blue the smallest, red the largest): the glyphs stretch along the load far away and
// grow to about three times the far stress at the hole's edge across the load (x = 0, y = +-1),
// where they turn round the hole. The same stresses as crossed arrows, heads out for tension
// and in for compression, show the squeeze at the edge along the load (x = +-1, y = 0). The
// largest and the smallest principal stress are printed.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/plate_hole_stress.v)"
// It writes plate_hole_stress.png and plate_hole_arrows.png (640 x 480 each).

Keltrova.KTfieldReader plate {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/plate_hole.fld";
};
// The six scalar components xx, yy, zz, xy, yz, zx as one tensor per node.
Keltrova.KTtensor_of tensor {
   active = 1;
   &fld => <-.plate.out;
};
Keltrova.KTprincStrVec principal {
   fld_switch = 0;
   &fld2_in => <-.tensor.out;
};
Keltrova.KTstress_glyph diamonds {
   &fld_in => <-.principal.fld_out;
   scale = 0.1;
   minPstress => <-.principal.minPstress;
};
Keltrova.KTstress_glyph arrows {
   &fld_in => <-.principal.fld_out;
   scale = 0.07;
   glyph_type = 1;
   minPstress => <-.principal.minPstress;
};
DMAP.DefaultDatamap stress_colours {
   dataMin => <-.principal.minPstress;
   dataMax => <-.principal.MaxPstress;
};
GDM.DefaultObject diamond_glyphs {
   name = "principal stresses";
   input => <-.diamonds.fld_out;
   dmap => <-.stress_colours;
};
GDM.DefaultObject arrow_glyphs {
   name = "principal stresses (arrows)";
   input => <-.arrows.fld_out;
   dmap => <-.stress_colours;
};
// The plate seen from above: the diamonds of plane stress are flat, the stress across the
// plate being 0.
GDM.DefaultObject diamond_top {
   objects => {<-.diamond_glyphs};
};
GDM.DefaultObject arrow_top {
   objects => {<-.arrow_glyphs};
};
GDM.DefaultCamera diamond_camera { objects => {<-.diamond_top}; };
GDM.DefaultCamera arrow_camera { objects => {<-.arrow_top}; };
GDM.DefaultHandle diamond_handle { width = 640; height = 480; };
GDM.DefaultHandle arrow_handle { width = 640; height = 480; };
GDM.DefaultFileOutput diamond_picture { filename = "plate_hole_stress.png"; };
GDM.DefaultFileOutput arrow_picture { filename = "plate_hole_arrows.png"; };
DefaultView diamond_view {
   handle => <-.diamond_handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.diamond_camera};
   output => <-.diamond_picture;
};
DefaultView arrow_view {
   handle => <-.arrow_handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.arrow_camera};
   output => <-.arrow_picture;
};
$int principal.MaxPstress
$int principal.minPstress
