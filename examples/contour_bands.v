// Solid contour bands of the sample UCD beam's stress: the beam cut into six bands between the
// levels -12, -8, -4, 0, 4, 8 and 12 MPa, every band one colour through a datamap on the band's
// cell data (its middle level: blue in compression at the top of the wall to red in tension at
// its bottom). The bands are solids, so the beam's surface shows them as stripes. The default
// renderer draws it off screen and the view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/contour_bands.v)"
// It writes contour_bands.png (640 x 480).

Keltrova.KTucdReader beam_file {
   module = "builtin";
   data_type = "ucd";
   filename = "examples/data/beam.inp";
};
// The beam's mesh with its second node component, the stress, as its only node data.
Field beam_stress {
   nnodes => <-.beam_file.out.nnodes;
   nspace => <-.beam_file.out.nspace;
   coordinates { values => <-.<-.beam_file.out.coordinates.values; };
   ncell_sets => <-.beam_file.out.ncell_sets;
   cell_set => <-.beam_file.out.cell_set;
   nnode_data = 1;
   node_data => {<-.beam_file.out.node_data[1]};
};
Keltrova.DVsolid_contour stress_bands {
   &in => <-.beam_stress;
   level = {-12.0, -8.0, -4.0, 0.0, 4.0, 8.0, 12.0};
   contour_comp = 0;
};
DMAP.DefaultDatamap stress_colours {
   dataMin = -12.0;
   dataMax = 12.0;
};
GDM.DefaultObject bands {
   name = "stress bands";
   input => <-.stress_bands.out;
   dmap => <-.stress_colours;
   Xform { xlate = {-2,-0.25,-0.25}; };
};
// As the beam picture: z up, turned 30 degrees about the vertical axis, tipped 20 degrees
// towards the viewer and scaled by 1.8.
GDM.DefaultObject top {
   objects => {<-.bands};
   Xform { mat = {1.558846,0.307818,-0.845723,0, -0.900000,0.533157,-1.464836,0,
                  0.000000,1.691447,0.615636,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "contour_bands.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};
