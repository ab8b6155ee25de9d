// A movie exported from captured frames of the isosurface example: the view's picture is taken
// after every render while the surface's density level goes from 0.30 to 0.70, the pictures are
// written as numbered PNG files, and the export hands them to the movie converter beside the
// program, which writes them as an MPEG-1 movie and answers the folder and the name it wrote.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_export.v)"
// It writes iso_export/frame01.png ... frame08.png (320 x 240) and iso_export.mpg (8 frames at
// 25 frames per second), and prints the export's folder and file name after it.

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
Keltrova.DViso density_surface {
   &in => <-.pulse.out;
   component = 0;
   level = 0.30;
};
// The pulse centred and turned as in render_isosurface.v.
GDM.DefaultObject surface {
   input => <-.density_surface.out;
   Xform { xlate = {0.5,0,0}; };
};
GDM.DefaultObject top {
   objects => {<-.surface};
   Xform { mat = {3.686184,-2.339266,-1.090817,0, 0.000000,1.901782,-4.078385,0,
                  2.581094,3.340817,1.557849,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle { width = 320; height = 240; };
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
};

// The view's picture after every render that changed it.
ANIM.ImageCap frames {
   LGDView => <-.view;
   LMode = 1;
   LCaptureMode = 1;
};
density_surface.level = 0.35;
density_surface.level = 0.40;
density_surface.level = 0.45;
density_surface.level = 0.50;
density_surface.level = 0.55;
density_surface.level = 0.60;
density_surface.level = 0.65;
density_surface.level = 0.70;
$int frames.LTotalImages
frames.LSequenceFile = "iso_export/frame.png";
frames.LSequenceDigits = 2;
frames.LGenSequence = 1;

// The export: the eight pictures, frame01.png first, into iso_export.mpg here.
Keltrova.KTexport export {
   strTitle = "iso_export";
   temp_path = "iso_export";
   imageName = "frame01.png";
   imageNumber => <-.frames.LTotalImages;
   CurrentDir = ".";
   SetFileName = "iso_export";
   MovieType = "MPEG-1";
   flag = 1;
};
export.Go = 1;
$int export.CurrentDir
$int export.SetFileName
