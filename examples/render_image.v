// A 2D view of a field image: the interference of two circular waves (a 160 x 120 uniform
// field of floats) shown as an image through a datamap, the datamap's colour bar beneath it
// and a text label above. The default renderer (OpenGL where a context can be made, else the
// software renderer) scales the image into the view, converts its values to colours and draws
// the text; the view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/render_image.v)"
// It writes render_image.png (640 x 480).

Keltrova.KTfieldReader ripple {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/ripple.fld";
};
DMAP.DefaultDatamap amplitude_colours {
   dataMin = -1.0;
   dataMax = 1.0;
};
// The image spans x from -2 to 2 and y from -1.5 to 1.5.
GDM.DefaultObject image {
   name = "amplitude";
   input => <-.ripple.out;
   dmap => <-.amplitude_colours;
};
// The colour bar: 256 x 16 pixels of the datamap's colours, stretched under the image.
DMAP.Dmap2Image bar_image {
   dmap => <-.amplitude_colours;
   width = 256;
   height = 16;
};
GDM.DefaultObject colour_bar {
   name = "colour bar";
   input => <-.bar_image.out;
   Xform { mat = {0.0156863,0,0,0, 0,0.02,0,0, 0,0,1,0, 0,0,0,1};
           xlate = {-2,-1.95,0}; };
};
Text label_text {
   str = "Two circular waves: amplitude from -1 (blue) to 1 (red)";
   position = {0, 1.75, 0};
   align_horiz = 1;
};
GDM.DefaultProps label_props { color = {1,1,1}; font = "-*-dejavu sans-bold-r-*-*-18-*-*-*-*-*-*-*"; };
GDM.DefaultObject label {
   name = "label";
   input => <-.label_text;
   props => <-.label_props;
};
// The three together, enlarged by 1.6 to fill the view.
GDM.DefaultObject plot {
   objects => {<-.image, <-.colour_bar, <-.label};
   Xform { mat = {1.6,0,0,0, 0,1.6,0,0, 0,0,1.6,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   type = 1;
   objects => {<-.plot};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "render_image.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.15,0.15,0.2};
   cameras => {<-.camera};
   output => <-.picture;
};
