// The save dialog object: setting "visible" opens the dialog that asks where and as what a view
// is saved; the update returns once it is closed, having written "ok" 1 with the choice or
// "cancel" 1, and "visible" 0.
//
// Handed in: "title" (the caption; empty for "Save as"), "filename" (the proposed name; its
// suffix chooses the type the dialog opens with), "current_directory" (the folder it starts in,
// platform variables allowed; empty: the current folder), "confirm" (ask before replacing a
// file), "camera_type" (3 offers VRML), "selectedItem" (the type when the name has no suffix),
// "image_options.size", ".width" and ".height" (the image size the dialog shows), "renderer"
// (0 software, 1 OpenGL), "size_active" (offer the size "User"), "FE_IMGsave_flag" (front-end
// mode: the catalogue writer_fe.db, no PostScript or VRML) and "locale" ("ja_JP": Japanese
// messages), read when the object is made.
//
// Written on OK: "filename" (the full path, its extension fixed), "current_directory" (the
// chosen folder), "selectedItem", "out_type" (1 image, 2 Vector PostScript, 3 VRML) and the
// options of that type: "image_options" (size 0 default or 1 user, quality, width, height,
// renderer), "vps_options" (format 0 colour or 1 grey, orientation 0 landscape or 1 portrait,
// backMode 0 white, 1 black or 2 the view's, size 0 EPS of widthMM x heightMM or 1 letter, 2 B,
// 3 A4, 4 A3, colorSub, depthSort, colorTol; widthMM and heightMM have no value for a page),
// "vrml_options" (protocol 0 VRML 1.0 or 1 VRML 2.0, indent).
library Keltrova {
   group KTUIsaveDialog {
      group &parent;
      int+notify visible = 0;
      string title;
      string filename;
      string current_directory;
      int confirm = 1;
      int camera_type = 2;
      int selectedItem = 0;
      int renderer = 0;
      int size_active = 1;
      int FE_IMGsave_flag = 0;
      string locale = "C";
      group image_options {
         int size = 0;
         int quality = 75;
         int width = 640;
         int height = 480;
         int renderer = 0;
      };
      group vps_options {
         int format = 0;
         int orientation = 0;
         int backMode = 0;
         int size = 3;
         float widthMM;
         float heightMM;
         int colorSub = 0;
         int depthSort = 0;
         float colorTol = 0.1;
      };
      group vrml_options {
         int protocol = 0;
         int indent = 0;
      };
      int out_type = 1;
      int ok = 0;
      int cancel = 0;
      omethod+notify_inst instance = "KTUIsaveDialogInstance";
      omethod update(.visible) = "KTUIsaveDialogUpdate";
      omethod+notify_deinst delete = "KTUIsaveDialogDelete";
   };
};
