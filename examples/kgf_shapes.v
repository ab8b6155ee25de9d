// A small scene written in the program's own geometry text (KGF) read by the KGF reader, whose
// objects become graphics objects under its "Top", drawn off screen by the default renderer.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/kgf_shapes.v)"
// It writes kgf_shapes.png (640 x 480).

Keltrova.KTkgfReader shapes {
   module = "builtin";
   data_type = "kgf";
   filename = "examples/data/shapes.kgf";
};
// The floor tipped back and turned 30 degrees about the vertical, so that the column stands
// up, and everything scaled by 1.6.
GDM.DefaultObject scene {
   objects => {<-.shapes.Top};
   Xform { mat = {1.38564,-0.273616,0.751754,0, 0.8,0.473917,-1.30208,0,
                  0,1.50351,0.547232,0, 0,-1.1,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.scene};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "kgf_shapes.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.95,0.95,0.95};
   cameras => {<-.camera};
   output => <-.picture;
};
