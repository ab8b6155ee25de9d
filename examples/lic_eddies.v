// A line-integral-convolution texture of two eddies side by side (examples/data/eddies.fld: the
// left one turning counter-clockwise, the right one clockwise): white noise smeared along the
// flow for 20 pixels each way, so that the streaks trace circles about each eddy's centre. The
// second picture tints fast flow red and slow flow blue and lengthens the streaks with the
// speed; where the flow is calm, far from both eddies, the noise stays short and grainy.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/lic_eddies.v)"
// It writes lic_eddies.png and lic_eddies_speed.png (512 x 256).

Keltrova.KTfieldReader eddies {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/eddies.fld";
};
// The flow as one vector of two components (vx, vy) on the reader's grid.
Keltrova.DVextr_vector flow {
   &in => <-.eddies.out;
   veclen = 2;
   components = {0, 1};
   sub_components = {0, 0};
};
Keltrova.KTlic_texture lic {
   &in_fld => <-.flow.out_fld;
   line = 20;
   rate = 0.5;
};
Keltrova.KTlic_texture lic_speed {
   &in_fld => <-.flow.out_fld;
   line = 20;
   rate = 0.5;
   filvecflag = 1;
   colvecflag = 1;
};

// Each image fills its own view: the object is scaled so that the 128 x 64 pixels of the image
// span the view.
GDM.DefaultObject lic_object { input => <-.lic.out_fld; };
GDM.DefaultObject lic_speed_object { input => <-.lic_speed.out_fld; };
GDM.DefaultCamera camera { objects => {<-.lic_object}; auto_norm = 1; };
GDM.DefaultCamera camera_speed { objects => {<-.lic_speed_object}; auto_norm = 1; };
GDM.DefaultHandle handle { width = 512; height = 256; };
GDM.DefaultHandle handle_speed { width = 512; height = 256; };
GDM.DefaultFileOutput picture { filename = "lic_eddies.png"; };
GDM.DefaultFileOutput picture_speed { filename = "lic_eddies_speed.png"; };
DefaultView view {
   handle => <-.handle;
   back_col = {0,0,0};
   cameras => {<-.camera};
   output => <-.picture;
};
DefaultView view_speed {
   handle => <-.handle_speed;
   back_col = {0,0,0};
   cameras => {<-.camera_speed};
   output => <-.picture_speed;
};
