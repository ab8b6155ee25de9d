// A flipbook of the isosurface example: the view records one frame per render while the surface's
// density level goes from 0.3 to 0.6, the frames are saved as a frame archive, and a second view
// loads the archive and shows its frames one by one. Both views' pictures are written, so that the
// frames shown from the archive can be set beside the live scenes they were taken from.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_flipbook.v)"
// It writes iso_flipbook.gfa (4 frames), iso_flipbook/live1.png ... live3.png (the live view at
// levels 0.4, 0.5 and 0.6) and iso_flipbook/replay1.png ... replay4.png (the archive's frames at
// levels 0.3 to 0.6: replay2 to replay4 equal live1 to live3 pixel for pixel).

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
Keltrova.DViso density_surface {
   &in => <-.pulse.out;
   component = 0;
   level = 0.3;
};
GDM.DefaultObject surface {
   input => <-.density_surface.out;
};
GDM.DefaultCamera camera {
   objects => {<-.surface};
};
GDM.DefaultHandle handle { width = 320; height = 240; };
DefaultView view {
   handle => <-.handle;
   cameras => {<-.camera};
};

// The live view's pictures, and its scenes recorded after every render that changed them.
ANIM.ImageCap live {
   LGDView => <-.view;
   LMode = 1;
   LCaptureMode = 1;
};
ANIM_CAP.GeomCap cap { CGDView => <-.view; };
cap.CMode = 1;
density_surface.level = 0.4;
density_surface.level = 0.5;
density_surface.level = 0.6;
$int cap.CTotalFrames
live.LSequenceFile = "iso_flipbook/live.png";
live.LSequenceDigits = 1;
live.LGenSequence = 1;

// Saved as a frame archive.
ANIM_CAP.GeomSave_templ save { SGDView => <-.view; overwrite = 1; };
save.SFilename = "iso_flipbook.gfa";

// Loaded into a view of its own and shown frame by frame.
GDM.DefaultCamera replay_camera;
GDM.DefaultHandle replay_handle { width = 320; height = 240; };
DefaultView replay {
   handle => <-.replay_handle;
   cameras => {<-.replay_camera};
};
ANIM_CAP.GeomRep rep { CGDView => <-.replay; };
rep.CAnimInFile = "iso_flipbook.gfa";
$int rep.CTotalFrames
ANIM.ImageCap shown {
   LGDView => <-.replay;
   LMode = 1;
   LCaptureMode = 1;
};
rep.CCurrentFrame = 0;
rep.CCurrentFrame = 1;
rep.CCurrentFrame = 2;
rep.CCurrentFrame = 3;
shown.LSequenceFile = "iso_flipbook/replay.png";
shown.LSequenceDigits = 1;
shown.LGenSequence = 1;
