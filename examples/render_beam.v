// The sample UCD beam (a cantilever under its own weight) coloured by its stress through a
// datamap (blue at -12 MPa, compression at the
// top of the wall, to red at 12 MPa, tension at its bottom), with the edges of its cells
// drawn over the surfaces, seen obliquely. The default renderer draws it off screen (OpenGL
// where a context can be made, else the software renderer; XP_DEFAULT_RENDERER=SW asks for the
// software one) and the view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/render_beam.v)"
// It writes render_beam.png (640 x 480).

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
DMAP.DefaultDatamap stress_colours {
   dataMin = -12.0;
   dataMax = 12.0;
};
// Surfaces and lines: the lines are the cells' edges, drawn in the highlight colour.
GDM.DefaultModes edges_on { mode = {0, 2, 0, 0, 0}; };
GDM.DefaultProps edge_colour { hi1_col = {0.05, 0.05, 0.05}; };

GDM.DefaultObject beam {
   name = "beam";
   input => <-.beam_stress;
   dmap => <-.stress_colours;
   modes => <-.edges_on;
   props => <-.edge_colour;
   // The beam runs from 0 to 4 along x: centred on the origin.
   Xform { xlate = {-2,-0.25,-0.25}; };
};
// The beam's z axis (its height, along which it bends) turned up the picture, then turned 30
// degrees about the vertical axis, tipped 20 degrees towards the viewer and scaled by 1.8.
GDM.DefaultObject top {
   objects => {<-.beam};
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
   filename = "render_beam.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.95,0.95,0.95};
   cameras => {<-.camera};
   output => <-.picture;
};
