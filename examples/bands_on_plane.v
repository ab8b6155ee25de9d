// Contour bands on a cut plane: the swirl sample's density (a blob at the centre of the box
// [-1,1]^3) on a plane tilted through the box, cut into bands between the levels 0, 0.2, 0.4,
// 0.6, 0.8 and 1, each band one colour through a datamap on its cell data (the middle of its
// two levels), with the level lines that bound the bands drawn over them and the box's outline
// around. The plane distance module gives every node its place along the plane's normal; the
// isosurface of that place at the plane's own is the cut plane, the node-data mapping carries
// the density onto it, and the solid contour module cuts it into bands. The default renderer
// draws it off screen and the view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/bands_on_plane.v)"
// It writes bands_on_plane.png (640 x 480).

Keltrova.KTfieldReader swirl {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/swirl.fld";
};
// The plane: its normal is its own z axis, here turned 35 degrees about x and 20 degrees
// about y, through the middle of the box; it points down and away, so that the side of the cut
// plane that its triangles face (and the light falls on) is the one seen.
Mesh_Unif cut_plane {
   ndim = 2;
   dims = {2, 2};
   nspace = 3;
   points = {-1,-1,0, 1,1,0};
   xform { mat = {0.939693,0,-0.342020,0, -0.196175,-0.819152,-0.538985,0,
                  -0.280166,0.573576,-0.769751,0, 0,0,0,1}; };
};
Keltrova.DVplane_dist place {
   &in => <-.swirl.out;
   &plane => <-.cut_plane;
};
// The place along the normal beside the density (component 3 of the swirl).
Keltrova.DVcomb_comp section_data {
   &nd1 => <-.place.out;
   &nd2 => <-.swirl.out;
   comp1 = {0};
   comp2 = {3};
};
Field_Unif volume {
   ndim => <-.swirl.out.ndim;
   dims => <-.swirl.out.dims;
   nspace => <-.swirl.out.nspace;
   points => <-.swirl.out.points;
   nnode_data => <-.section_data.out.nnode_data;
   node_data => <-.section_data.out.node_data;
};
// The cut plane: where the place equals the plane's own, with the density mapped onto it.
Keltrova.DViso section {
   &in => <-.volume;
   component = 0;
   level => <-.place.dist;
};
Keltrova.DVnmap section_density {
   &in => <-.volume;
   &nparam => <-.section.nparam;
   map_comp = {1};
};
Field section_field {
   nnodes => <-.section.out.nnodes;
   nspace => <-.section.out.nspace;
   coordinates { values => <-.<-.section.out.coordinates.values; };
   ncell_sets => <-.section.out.ncell_sets;
   cell_set => <-.section.out.cell_set;
   nnode_data => <-.section_density.out.nnode_data;
   node_data => <-.section_density.out.node_data;
};
Keltrova.DVsolid_contour bands {
   &in => <-.section_field;
   level = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
   contour_comp = 0;
   contour_lines = 1;
};
Keltrova.DVbounds box {
   &in => <-.swirl.out;
   hull = 1;
};

string summary => "bands on the cut plane: " + bands.out.nnodes + " nodes in " +
   bands.out.ncell_sets + " cell sets, " + bands.lines.ncell_sets + " sets of level lines";

DMAP.DefaultDatamap density_colours {
   dataMin = 0.0;
   dataMax = 1.0;
};
GDM.DefaultObject band_object {
   name = "density bands";
   input => <-.bands.out;
   dmap => <-.density_colours;
};
GDM.DefaultProps line_colour { color = {0.05, 0.05, 0.05}; line_width = 2; };
GDM.DefaultObject line_object {
   name = "level lines";
   input => <-.bands.lines;
   props => <-.line_colour;
};
GDM.DefaultObject box_object {
   name = "bounds";
   input => <-.box.out;
};
// Seen from the front and a little above, z up the picture, as the field network.
GDM.DefaultObject top {
   objects => {<-.band_object, <-.line_object, <-.box_object};
   Xform { mat = {1.310643,-0.387846,0.831739,0, 0.917722,0.553902,-1.187846,0,
                  0.000000,1.450092,0.676189,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "bands_on_plane.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};

$int summary
