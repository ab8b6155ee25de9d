// The isosurface example animated by key frames: the camera (the scene's top transform) turns a
// quarter turn about the volume's vertical axis, then another while it tilts up, and the
// surface's density level goes from 0.5 down to 0.35 and up to 0.6. Three key frames at times
// 0, 30 and 59 are recorded on the key-frame object (the top transform from "cur_xform", the
// level from "str_key"), saved to iso_keyframes.key and loaded back from it, and played at the
// 60 times 0 to 59. The image capture module takes the view's picture after every render and
// writes them as an MPEG-1 movie, an AVI (Microsoft Video 1) and a numbered PNG sequence.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_keyframes.v)"
// It writes iso_keyframes.key, iso_keyframes.mpg, iso_keyframes.avi (60 frames of 640 x 480
// at 25 frames per second) and iso_keyframes/frame01.png ... frame60.png.

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
// Component 0 of the volume is the density, component 1 the temperature.
Keltrova.DViso density_surface {
   &in => <-.pulse.out;
   component = 0;
   level = 0.5;
};
Keltrova.DVnmap surface_temperature {
   &in => <-.pulse.out;
   &nparam => <-.density_surface.nparam;
   map_comp = {1};
};
Field surface_field {
   nnodes => <-.density_surface.out.nnodes;
   nspace => <-.density_surface.out.nspace;
   coordinates { values => <-.<-.density_surface.out.coordinates.values; };
   ncell_sets => <-.density_surface.out.ncell_sets;
   cell_set => <-.density_surface.out.cell_set;
   nnode_data => <-.surface_temperature.out.nnode_data;
   node_data => <-.surface_temperature.out.node_data;
};
DMAP.DefaultDatamap temperature_colours {
   dataMin = 280.0;
   dataMax = 370.0;
};

GDM.DefaultObject surface {
   name = "density 0.5";
   input => <-.surface_field;
   dmap => <-.temperature_colours;
   // At the first time step the pulse is centred at x = -0.5.
   Xform { xlate = {0.5,0,0}; };
};
// The scene's top transform is the camera's key-framed motion: the key-frame object below sets
// its matrix and translation at every time.
GDM.DefaultObject top {
   objects => {<-.surface};
   Xform {
      mat => <-.<-.keys.out_xform;
      xlate => <-.<-.keys.out_xlate;
   };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
};

// The key frames. Between them the rotation turns by quaternions and the motion eases in and
// out of each key (interpType 1).
Keltrova.animators.ANIM_UTIL.KeyFrames keys {
   interpType = 1;
   key_filename = "iso_keyframes.key";
};
keys.cur_frame = 0;
keys.cur_xform = {3.686184,-2.339266,-1.090817,0, 0.000000,1.901782,-4.078385,0,
                  2.581094,3.340817,1.557849,0, 0,0,0,1};
keys.get_xform = 1;
keys.str_key = "Root.Applications.density_surface.level = 0.5";
keys.get_params = 1;
// A quarter turn further about the vertical axis.
keys.cur_frame = 30;
keys.cur_xform = {-2.581094,-3.340817,-1.557849,0, 0.000000,1.901782,-4.078385,0,
                  3.686184,-2.339266,-1.090817,0, 0,0,0,1};
keys.get_xform = 1;
keys.str_key = "Root.Applications.density_surface.level = 0.35";
keys.get_params = 1;
// Another quarter turn, tilted 20 degrees towards the viewer.
keys.cur_frame = 59;
keys.cur_xform = {-3.686184,1.825109,1.825109,0, 0.000000,3.181981,-3.181981,0,
                  -2.581094,-2.606526,-2.606526,0, 0,0,0,1};
keys.get_xform = 1;
keys.str_key = "Root.Applications.density_surface.level = 0.6";
keys.get_params = 1;
// Saved, and loaded back: what plays is what the file holds.
keys.save_keys = 1;
keys.load_keys = 1;

// Every render of the view becomes a picture.
ANIM.ImageCap capture {
   LGDView => <-.view;
   LMode = 1;
   LCaptureMode = 1;
   LAnimTempDir = "iso_keyframes";
};
// Played: one picture per time.
keys.cur_time = 0;
keys.cur_time = 1;
keys.cur_time = 2;
keys.cur_time = 3;
keys.cur_time = 4;
keys.cur_time = 5;
keys.cur_time = 6;
keys.cur_time = 7;
keys.cur_time = 8;
keys.cur_time = 9;
keys.cur_time = 10;
keys.cur_time = 11;
keys.cur_time = 12;
keys.cur_time = 13;
keys.cur_time = 14;
keys.cur_time = 15;
keys.cur_time = 16;
keys.cur_time = 17;
keys.cur_time = 18;
keys.cur_time = 19;
keys.cur_time = 20;
keys.cur_time = 21;
keys.cur_time = 22;
keys.cur_time = 23;
keys.cur_time = 24;
keys.cur_time = 25;
keys.cur_time = 26;
keys.cur_time = 27;
keys.cur_time = 28;
keys.cur_time = 29;
keys.cur_time = 30;
keys.cur_time = 31;
keys.cur_time = 32;
keys.cur_time = 33;
keys.cur_time = 34;
keys.cur_time = 35;
keys.cur_time = 36;
keys.cur_time = 37;
keys.cur_time = 38;
keys.cur_time = 39;
keys.cur_time = 40;
keys.cur_time = 41;
keys.cur_time = 42;
keys.cur_time = 43;
keys.cur_time = 44;
keys.cur_time = 45;
keys.cur_time = 46;
keys.cur_time = 47;
keys.cur_time = 48;
keys.cur_time = 49;
keys.cur_time = 50;
keys.cur_time = 51;
keys.cur_time = 52;
keys.cur_time = 53;
keys.cur_time = 54;
keys.cur_time = 55;
keys.cur_time = 56;
keys.cur_time = 57;
keys.cur_time = 58;
keys.cur_time = 59;

// The movies and the pictures.
capture.LMovieMode = 1;
capture.LAnimOutFile = "iso_keyframes.mpg";
capture.LGenMovie = 1;
capture.LMovieMode = 0;
capture.AVIfps = 25;
// Compressed by Microsoft Video 1, which every AVI player knows.
capture.AVImode = 1;
capture.AVIfourcc = "MSVC";
capture.LAnimOutFile = "iso_keyframes.avi";
capture.LGenMovie = 1;
capture.LSequenceFile = "iso_keyframes/frame.png";
capture.LSequenceDigits = 2;
capture.LGenSequence = 1;
$int capture.LTotalImages
