// Reads the sample multi-step UCD file (a plate of hexahedra vibrating over six steps, each step
// with its own geometry and the height of its nodes as data), reports its steps, moves to step 3
// and draws that step coloured by height (blue at -0.4 m to red at 0.4 m) with the edges of its
// cells over the surfaces. The default renderer draws it off screen and the view's file output
// writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/ucd_steps.v)"
// It prints the number of steps, the cycle type, step 1's title, then step 3's title and node
// count, and writes ucd_steps.png (640 x 480).
// Without "-offscreen", on a display, the picture is shown in a window as well and stays until
// the window is closed: the run ends by itself only off screen ("$quit -offscreen").

Keltrova.KTucd3Reader plate_file {
   module = "builtin";
   data_type = "ucd3";
   filename = "examples/data/plate_steps.ucd";
};
$int plate_file.total
$int plate_file.cycle_type
$int plate_file.step_title
plate_file.current_step = 3;
$int plate_file.step_title
$int plate_file.out.nnodes

DMAP.DefaultDatamap height_colours {
   dataMin = -0.4;
   dataMax = 0.4;
};
GDM.DefaultModes edges_on { mode = {0, 2, 0, 0, 0}; };
GDM.DefaultProps edge_colour { hi1_col = {0.05, 0.05, 0.05}; };

GDM.DefaultObject plate {
   name = "plate";
   input => <-.plate_file.out;
   dmap => <-.height_colours;
   modes => <-.edges_on;
   props => <-.edge_colour;
   // The plate spans 3 x 2 in x and y: centred on the origin.
   Xform { xlate = {-1.5,-1.0,0}; };
};
// Turned 30 degrees about its normal, then its far edge tipped 60 degrees away from the viewer,
// scaled by 1.6.
GDM.DefaultObject top {
   objects => {<-.plate};
   Xform { mat = {1.385641,0.400000,-0.692820,0, -0.800000,0.692820,-1.200000,0,
                  0.000000,1.385641,0.800000,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "ucd_steps.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.95,0.95,0.95};
   cameras => {<-.camera};
   output => <-.picture;
};
$quit -offscreen 0
