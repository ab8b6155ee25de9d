// A small scene on the recording renderer (renderer 6), which draws nothing and writes down
// every call the scene core makes on it: a view with its lights, a 3D camera, and a group
// object "top", turned a little, over three objects with transforms and properties of their
// own. "right" is half transparent, so it is drawn in the transparency pass.
//
// Run by the program kt_scene_log, built with keltrova, from the top folder:
//    build/release/bin/kt_scene_log examples/scene_log.v scene_log_calls.txt
// It prints a summary of three redraws and writes every call to the second file.

// The window: off screen, 320 by 240 pixels.
GDM.DefaultHandle handle {
   width = 320;
   height = 240;
};

// A unit square (a uniform mesh of 2 x 2 nodes) and a pole of three nodes (a line).
Mesh_Unif square {
   ndim = 2;
   dims = {2, 2};
   nspace = 3;
   points = {0,0,0, 1,1,0};
   ncell_sets = 1;
};
Mesh_Struct pole {
   ndim = 1;
   dims = {3};
   nspace = 3;
   coordinates { values = {0,-1,0, 0,0,0, 0,1,0}; };
   ncell_sets = 1;
};

GDM.DefaultProps red { color = {1,0,0}; };
GDM.DefaultProps glass { color = {0.6,0.8,1}; transparency = 0.4; };

GDM.DefaultObject left {
   input => <-.square;
   props => <-.red;
   Xform { xlate = {-2,0,0}; };
};
GDM.DefaultObject right {
   input => <-.square;
   props => <-.glass;
   Xform { xlate = {1,0,0}; };
};
GDM.DefaultObject middle {
   input => <-.pole;
};
// A quarter of a right angle about the vertical axis, for all three.
GDM.DefaultObject top {
   objects => {<-.left, <-.middle, <-.right};
   Xform { mat = {0.9238795,0,-0.3826834,0, 0,1,0,0, 0.3826834,0,0.9238795,0, 0,0,0,1}; };
};

GDM.DefaultCamera camera {
   objects => {<-.top};
};

// The default light, and a spot light.
DefaultView view {
   handle => <-.handle;
   renderer = 6;
   cameras => {<-.camera};
   LightInfo { Light2 { state = 1; type = 2; }; };
};
