// The outline of the sample volume with an axis beside it: the edges of the volume's index box
// in white, and its three back faces (i, j and k at their first index) as surfaces coloured by
// the density carried onto them, blue where there is none to red at the pulse's peak; below the front edge an axis
// along x from -1 to 1 with a tick every 0.5, minor ticks between and the values as labels.
// The default renderer draws it off screen and the view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/render_bounds_axis.v)"
// It writes render_bounds_axis.png (640 x 480).

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
Keltrova.DVbounds box {
   &in => <-.pulse.out;
   hull = 1;
};
Keltrova.DVbounds walls {
   &in => <-.pulse.out;
   hull = 0;
   faces = 1;
   imin = 1;
   jmin = 1;
   kmin = 1;
   data = 1;
   component = 0;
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
DMAP.DefaultDatamap density_colours {
   dataMin = 0.0;
   dataMax = 1.0;
};

GDM.DefaultObject outline {
   name = "bounds";
   input => <-.box.out;
};
GDM.DefaultObject back_faces {
   name = "faces";
   input => <-.walls.out;
   dmap => <-.density_colours;
};
// The axis sits below the volume's front lower edge (y = -1, z = 1).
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
   Xform { xlate = {0,-1.15,1}; };
};
// Turned 35 degrees about the vertical axis and tipped 25 degrees towards the viewer, scaled by 1.6.
GDM.DefaultObject top {
   objects => {<-.outline, <-.back_faces, <-.axis};
   Xform { mat = {1.310643,0.387846,-0.831739,0, 0.000000,1.450092,0.676189,0,
                  0.917722,-0.553902,1.187846,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "render_bounds_axis.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};
