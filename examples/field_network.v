// A network of field filters over the swirl sample (a vortex about the z axis rising through the
// box [-1,1]^3, with a density blob at its centre): the velocity gathered from its three
// components into one vector, the slice through the middle of the box, the blob where the
// density is 0.4 or more, streamlines from a seed line, arrows of the velocity on the slice, the
// box's outline and an axis. Each result is written as a UCD file and summed up on one line, and
// the default renderer draws them all in one picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/field_network.v)"
// It writes field_network.png (800 x 600) and the UCD files network-*.inp.

Keltrova.KTfieldReader swirl {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/swirl.fld";
};
// Components 0 to 2 are the velocity's x, y and z, component 3 the density.
Keltrova.DVextr_vector velocity {
   &in => <-.swirl.out;
   veclen = 3;
   components = {0, 1, 2};
   sub_components = {0, 0, 0};
};
// The swirl's grid with the velocity vector and the density beside it.
Keltrova.DVcomb_comp flow_data {
   &nd1 => <-.velocity.out;
   &nd2 => <-.swirl.out;
   comp1 = {0};
   comp2 = {3};
};
Field_Unif flow {
   ndim => <-.swirl.out.ndim;
   dims => <-.swirl.out.dims;
   nspace => <-.swirl.out.nspace;
   points => <-.swirl.out.points;
   nnode_data => <-.flow_data.out.nnode_data;
   node_data => <-.flow_data.out.node_data;
};

// The node plane k = 7, half way up the box.
Keltrova.DVorthoslice_unif slice {
   &in => <-.flow;
   axis = 2;
   plane = 7;
};
// The blob: where the density (component 1 of the flow) is between 0.4 and 1.
Keltrova.DVcontour blob {
   &in => <-.flow;
   contour_comp = 1;
   level_min = 0.4;
   level_max = 1.0;
   map_comp = {1};
};
// Seven seeds on a line across the bottom of the box, traced up the swirl as ribbons coloured by
// the speed.
Mesh seeds {
   nnodes = 7;
   nspace = 3;
   coordinates {
      values = {0.2,0,-0.95, 0.3,0,-0.95, 0.4,0,-0.95, 0.5,0,-0.95, 0.6,0,-0.95, 0.7,0,-0.95,
                0.8,0,-0.95};
   };
};
Keltrova.DVstream lines {
   ribbons = 1;
   rib_width = 0.08;
   stream_comp = 0;
   order = 4;
   nseg = 4;
   max_seg = 2000;
   &in => <-.flow;
   &probe => <-.seeds;
};
// An arrow one unit long along x, turned along the velocity and sized by its speed.
Mesh arrow {
   nnodes = 4;
   nspace = 3;
   coordinates { values = {0,0,0, 1,0,0, 0.7,0.2,0, 0.7,-0.2,0}; };
   ncell_sets = 1;
   cell_set[0] {
      cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
      cell_name = "Line";
      ncells = 3;
      node_connect_list = {0,1, 1,2, 1,3};
   };
};
Keltrova.DVglyph arrows {
   &in => <-.slice.out;
   &glyph => <-.arrow;
   vector = 1;
   glyph_comp = 0;
   scale_comp = 0;
   map_comp = 0;
   scale = 0.1;
};
Keltrova.DVbounds box {
   &in => <-.flow;
   hull = 1;
};
Keltrova.DVaxis x_axis {
   limits = {-1, 1};
   reference = -1;
   tick_step = 0.5;
   tick_y_below = 0.06;
   minor_ticks = 4;
   minor_scale = 0.5;
   ndig = 1;
   y_anno = -0.2;
   axis_name = "x";
};

// The slice's cells made explicit for the UCD writer, which writes cell sets: a plane crop that
// keeps all of the slice (everything above the plane z = -2).
Mesh_Unif floor_plane {
   ndim = 2;
   dims = {2, 2};
   nspace = 3;
   points = {-1,-1,0, 1,1,0};
   xform { xlate = {0,0,-2}; };
};
Keltrova.DVplane_crop slice_cells {
   in => <-.slice.out;
   plane => {<-.floor_plane};
};
// Each result as a UCD file, but for the box's outline: a polyline set, which UCD has no cell
// type for.
Keltrova.DVwrite_ucd slice_file { &in => <-.slice_cells.out; filename = "network-slice.inp"; format = 1; };
Keltrova.DVwrite_ucd blob_file { &in => <-.blob.out; filename = "network-blob.inp"; format = 1; };
Keltrova.DVwrite_ucd lines_file { &in => <-.lines.out; filename = "network-streamlines.inp"; format = 1; };
Keltrova.DVwrite_ucd arrows_file { &in => <-.arrows.out; filename = "network-arrows.inp"; format = 1; };
Keltrova.DVwrite_ucd axis_file { &in => <-.x_axis.out; filename = "network-axis.inp"; format = 1; };

// One line per module.
string summary_slice => "orthoslice: " + slice.out.nnodes + " nodes on the plane k = " +
   slice.plane;
string summary_blob => "contour: " + blob.out.nnodes + " nodes, " + blob.out.ncell_sets +
   " cell sets where the density is 0.4 to 1";
string summary_lines => "streamlines: " + lines.out.nnodes + " ribbon nodes on " + seeds.nnodes +
   " lines";
string summary_arrows => "glyphs: " + arrows.out.nnodes + " nodes, one arrow at each of " +
   slice.out.nnodes + " slice nodes";
string summary_box => "bounds: " + box.out.nnodes + " nodes, " +
   box.out.cell_set[0].ncells + " edges";
string summary_axis => "axis: " + x_axis.out.nnodes + " nodes of major ticks, " +
   x_axis.ntick + " labels";

DMAP.DefaultDatamap speed_colours {
   dataMin = 0.4;
   dataMax = 1.5;
};
DMAP.DefaultDatamap density_colours {
   dataMin = 0.0;
   dataMax = 1.0;
};
GDM.DefaultObject slice_object {
   name = "orthoslice";
   input => <-.slice.out;
   dmap => <-.density_colours;
};
GDM.DefaultObject blob_object {
   name = "contour";
   input => <-.blob.out;
   dmap => <-.density_colours;
};
GDM.DefaultObject lines_object {
   name = "streamlines";
   input => <-.lines.out;
   dmap => <-.speed_colours;
};
// Lifted a little off the slice, which they lie in.
GDM.DefaultObject arrows_object {
   name = "glyphs";
   input => <-.arrows.out;
   dmap => <-.speed_colours;
   Xform { xlate = {0,0,0.05}; };
};
GDM.DefaultObject box_object {
   name = "bounds";
   input => <-.box.out;
};
GDM.DefaultObject axis_lines {
   name = "axis";
   input => <-.x_axis.out;
};
GDM.DefaultObject axis_minor {
   input => <-.x_axis.out_minor;
};
GDM.DefaultObject axis_labels {
   input => <-.x_axis.tick_text;
};
GDM.DefaultObject axis_title {
   input => <-.x_axis.title;
};
GDM.DefaultObject axis {
   objects => {<-.axis_lines, <-.axis_minor, <-.axis_labels, <-.axis_title};
   Xform { xlate = {0,-1.15,-1}; };
};
// Seen from the front and a little above, z up the picture.
GDM.DefaultObject top {
   objects => {<-.slice_object, <-.blob_object, <-.lines_object, <-.arrows_object,
               <-.box_object, <-.axis};
   Xform { mat = {1.310643,-0.387846,0.831739,0, 0.917722,0.553902,-1.187846,0,
                  0.000000,1.450092,0.676189,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 800;
   height = 600;
};
GDM.DefaultFileOutput picture {
   filename = "field_network.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};

$int summary_slice
$int summary_blob
$int summary_lines
$int summary_arrows
$int summary_box
$int summary_axis
