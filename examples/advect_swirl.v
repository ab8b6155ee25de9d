// Particles with tails along the streamlines of the swirl sample (a vortex about the z axis
// rising through the box [-1,1]^3): twelve streamlines from a ring of seeds at the bottom of the
// box, each coloured by where it starts (its seed's angle about the box's axis), and particles
// released along them every half time unit, each with a tail of the last 24 segments it rode
// along. Five frames at times 1 to 5 show the particles climbing the spirals; each frame prints
// one line of counts.
//
// Run from the top folder, after making the folder the pictures go to:
//    mkdir -p advect_swirl
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/advect_swirl.v)"
// It writes advect_swirl/frame1.png ... frame5.png (640 x 480) and advect_swirl/lines.png, the
// streamlines alone.

Keltrova.KTfieldReader swirl {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/swirl.fld";
};
// Components 0 to 2 are the velocity's x, y and z.
Keltrova.DVextr_vector velocity {
   &in => <-.swirl.out;
   veclen = 3;
   components = {0, 1, 2};
   sub_components = {0, 0, 0};
};
Field_Unif flow {
   ndim => <-.swirl.out.ndim;
   dims => <-.swirl.out.dims;
   nspace => <-.swirl.out.nspace;
   points => <-.swirl.out.points;
   nnode_data => <-.velocity.out.nnode_data;
   node_data => <-.velocity.out.node_data;
};

// Twelve seeds on a circle of radius 0.6 just above the floor of the box.
Mesh seeds {
   nnodes = 12;
   nspace = 3;
   coordinates {
      values = {0.6,0,-0.95, 0.519615,0.3,-0.95, 0.3,0.519615,-0.95, 0,0.6,-0.95,
                -0.3,0.519615,-0.95, -0.519615,0.3,-0.95, -0.6,0,-0.95, -0.519615,-0.3,-0.95,
                -0.3,-0.519615,-0.95, 0,-0.6,-0.95, 0.3,-0.519615,-0.95, 0.519615,-0.3,-0.95};
   };
};
Keltrova.DVstream lines {
   &in => <-.flow;
   &probe => <-.seeds;
   stream_comp = 0;
   order = 4;
   nseg = 4;
   max_seg = 2000;
};

// Where each line starts, as an angle about the axis of the box: the floor plane of the box
// (x along its first direction, y along its second) is the reference, its centre the axis.
Keltrova.KTStColorStartPoint starts {
   nspace => <-.lines.out.nspace;
   poly_connect_list => <-.lines.out.cell_set[0].poly_connect_list;
   st_coord_value => <-.lines.out.coordinates.values;
};
Node_Data start_points {
   nnodes => <-.starts.out_nnodes;
   nnode_data = 1;
   node_data[0] { veclen = 3; values => <-.<-.<-.starts.out_coord_value; };
};
Mesh_Unif floor_plane {
   ndim = 2;
   dims = {2, 2};
   nspace = 3;
   points = {-1,-1,-0.95, 1,1,-0.95};
};
Node_Data floor_nodes {
   nnodes = 4;
   nnode_data = 1;
   node_data[0] {
      veclen = 3;
      values = {-1,-1,-0.95, 1,-1,-0.95, -1,1,-0.95, 1,1,-0.95};
      min_vec = {-1,-1,-0.95};
      max_vec = {1,1,-0.95};
   };
};
Keltrova.KTStColorEditCoord start_angle {
   &input_node_data => <-.start_points;
   &plane => <-.floor_plane;
   &input_plane_data => <-.floor_nodes;
   mode = 2;
};
Keltrova.KTStColorSetNodeData line_colours {
   &input_node_data => <-.start_angle.output_node_data;
   poly_connect_list => <-.lines.out.cell_set[0].poly_connect_list;
};
// The streamlines with every node carrying its line's start angle.
Field coloured_lines {
   nnodes => <-.lines.out.nnodes;
   nspace => <-.lines.out.nspace;
   coordinates { values => <-.<-.lines.out.coordinates.values; };
   ncell_sets => <-.lines.out.ncell_sets;
   cell_set => <-.lines.out.cell_set;
   nnode_data => <-.line_colours.output_node_data.nnode_data;
   node_data => <-.line_colours.output_node_data.node_data;
};

// The particles: one released every half time unit at the seed of every line.
Keltrova.KTtailed_advect particles {
   &in => <-.lines.out;
   time = 1;
   release_interval = 0.5;
   tracer_len = 24;
   tracer_style = 1;
};
// Their tails lie on the nodes of the lines, so they take the lines' colours.
Field tails {
   nnodes => <-.lines.out.nnodes;
   nspace => <-.lines.out.nspace;
   coordinates { values => <-.<-.lines.out.coordinates.values; };
   ncell_sets => <-.particles.out_tracer.ncell_sets;
   cell_set => <-.particles.out_tracer.cell_set;
   nnode_data => <-.line_colours.output_node_data.nnode_data;
   node_data => <-.line_colours.output_node_data.node_data;
};
// A small cross at every particle.
Mesh cross {
   nnodes = 6;
   nspace = 3;
   coordinates { values = {-0.5,0,0, 0.5,0,0, 0,-0.5,0, 0,0.5,0, 0,0,-0.5, 0,0,0.5}; };
   ncell_sets = 1;
   cell_set[0] {
      cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
      cell_name = "Line";
      ncells = 3;
      node_connect_list = {0,1, 2,3, 4,5};
   };
};
Keltrova.DVglyph markers {
   &in => <-.particles.out;
   &glyph => <-.cross;
   normalize = 1;
   scale = 0.07;
};
Keltrova.DVbounds box {
   &in => <-.flow;
   hull = 1;
};

// One line per frame.
string summary => "time " + particles.time + ": " + particles.out.nnodes + " particles, " +
   particles.out_tracer.cell_set[0].npolys + " tails on " + lines.out.cell_set[0].npolys +
   " streamlines";

// The start angles run from 0 to 2 pi around the ring.
DMAP.DefaultDatamap angle_colours {
   dataMin = 0.0;
   dataMax = 6.2831853;
};
GDM.DefaultProps thick { line_width = 3; };
GDM.DefaultObject lines_object {
   name = "streamlines";
   input => <-.coloured_lines;
   dmap => <-.angle_colours;
   props => <-.thick;
};
GDM.DefaultObject tails_object {
   name = "tails";
   input => <-.tails;
   dmap => <-.angle_colours;
   props => <-.thick;
};
// The particles are white: every value of their datamap has one colour.
DMAP.GreyDatamap white {
   DatamapValue[0] { v2 = 1.0; v3 = 1.0; v4 = 1.0; };
};
GDM.DefaultObject markers_object {
   name = "particles";
   input => <-.markers.out;
   dmap => <-.white;
};
GDM.DefaultObject box_object {
   name = "bounds";
   input => <-.box.out;
};
// Seen from above at a slant: the matrix turns the box 35 degrees about z, tips its top 30
// degrees away from the viewer and scales it by 1.5.
GDM.DefaultObject top {
   objects => {<-.tails_object, <-.markers_object, <-.box_object};
   Xform { mat = {1.228728,0.745941,-0.430207,0, -0.860365,1.064000,-0.614300,0,
                  0,0.75,1.299038,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "advect_swirl/frame1.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.05,0.05,0.1};
   cameras => {<-.camera};
   output => <-.picture;
};
$int summary

$push
picture.filename = "advect_swirl/frame2.png";
particles.time = 2;
$pop
$int summary
$push
picture.filename = "advect_swirl/frame3.png";
particles.time = 3;
$pop
$int summary
$push
picture.filename = "advect_swirl/frame4.png";
particles.time = 4;
$pop
$int summary
$push
picture.filename = "advect_swirl/frame5.png";
particles.time = 5;
$pop
$int summary

// The streamlines alone, coloured by where they start.
$push
picture.filename = "advect_swirl/lines.png";
top.objects => {<-.lines_object, <-.box_object};
$pop
