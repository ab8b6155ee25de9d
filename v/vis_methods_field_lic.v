// The line-integral-convolution methods of field data: a plane of the flow (2-D data itself,
// the middle plane across z of 3-D data) shown as noise smeared along the flow, so that the
// streaks follow it. The vector is made of the first two components of the field. The image
// lies on the plane's box, one pixel per node.
//
// The "_ScatUni2D" and "_ScatUni3D" forms work on the scattered points of "fld_in" resampled
// with the grid settings of the data set's FLDScatUni2D / FLDScatUni3D module.
//
// Loads after vis_methods_field.v, whose method frame and helpers it uses.
library Keltrova {
library field_cmdtools {

   FLDmethod FLDlic_method {
      Params {
         int line = 20;
         double rate = 0.5;
         int norm = 0;
         int filvecflag = 0;
         int colvecflag = 0;
         int animflag = 0;
         int cycle = 3;
         int phase = 0;
      };
      // A plane of 2-D data is the data; 3-D data is cut across z at its middle.
      group &plane => plane_pick[in.ndim > 2];
      group &plane_pick[] => {in, slice.out};
      int slice_active => on_choice[(do != 0) && (in.ndim > 2)].yes;
      Templates.Keltrova.DVorthoslice slice {
         int+req active => <-.slice_active;
         &in => <-.in;
         axis = 2;
         plane => <-.in.dims[min(2, <-.in.ndim - 1)] / 2;
      };
      FLDvector_of flow { active => <-.active; &fld => <-.plane; veclen = 2; };
      Templates.Keltrova.KTlic_texture lic {
         int+req active => <-.active;
         &in_fld => <-.flow.out;
         line => <-.Params.line;
         rate => <-.Params.rate;
         norm => <-.Params.norm;
         filvecflag => <-.Params.filvecflag;
         colvecflag => <-.Params.colvecflag;
         animflag => <-.Params.animflag;
         cycle => <-.Params.cycle;
         phase => <-.Params.phase;
      };
      // The image over the plane's box, at the plane's height.
      FLDextent box { &fld => <-.plane; };
      float heights[] => {0, box.mid[2]};
      float height => heights[plane.nspace > 2];
      Field_Unif placed {
         ndim = 2;
         dims => <-.lic.out_fld.dims;
         nspace = 3;
         points => {<-.box.lo[0], <-.box.lo[1], <-.height, <-.box.hi[0], <-.box.hi[1], <-.height};
         nnode_data => <-.lic.out_fld.nnode_data;
         node_data => <-.lic.out_fld.node_data;
      };
      // Off, the object takes nothing: the plane and its box have no value then, and the
      // image's corners are made of them.
      group &placed_choice[] => {off, placed};
      DataObject { input => <-.placed_choice[<-.do != 0]; };
      panel { height = 300; };
      UI.UIslider line_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Streak length";
         mode = 1; decimalPoints = 0; min = 1; max = 100; increment = 5;
         value => <-.Params.line;
      };
      UI.UIlabel rate_label {
         parent => <-.panel;
         x = 5; y = 125; width = 110; height = 24;
         alignment = 0;
         label = "Noise density";
      };
      UI.UIfield rate_field {
         parent => <-.panel;
         x = 120; y = 125; width = 120; height = 24;
         decimalPoints = 2; min = 0; max = 1;
         value => <-.Params.rate;
      };
      UI.UItoggle speed_toggle {
         parent => <-.panel;
         x = 5; y = 155; width = 235; height = 24;
         label = "Streaks lengthen with speed";
         set => <-.Params.filvecflag;
      };
      UI.UItoggle tint_toggle {
         parent => <-.panel;
         x = 5; y = 180; width = 235; height = 24;
         label = "Tint by speed";
         set => <-.Params.colvecflag;
      };
      UI.UItoggle anim_toggle {
         parent => <-.panel;
         x = 5; y = 205; width = 235; height = 24;
         label = "Rippling kernel";
         set => <-.Params.animflag;
      };
      UI.UIslider phase_slider {
         parent => <-.panel;
         x = 5; y = 230; width = 235; height = 60;
         title = "Phase (fifths of a ripple)";
         mode = 1; decimalPoints = 0; min = 0; max = 4; increment = 1;
         value => <-.Params.phase;
      };
   };
   FLDlic_method FLDLicTexture2D {
      label = "LIC texture";
   };
   FLDLicTexture2D FLDLicTexture3D;
   FLDLicTexture2D FLDLicTexture2D_ScatUni2D {
      label = "LIC texture (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDLicTexture3D FLDLicTexture3D_ScatUni3D {
      label = "LIC texture (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
};
};

// A voxel scatter module with its controls: the points of "in_fld" gathered onto "nx" x "ny" x
// "nz" voxels ("out"), and a frame under "parent" with the way of combining, the voxels along
// each axis, the window's half-widths, the nearest-corner and plain-mean switches, the weight's
// power, the null value and a switch that starts and stops the computing.
library Keltrova {
   macro KTscatuniADD_UI {
      group &in_fld;
      group &parent;
      long nx = 32;
      long ny = 32;
      long nz = 32;
      Keltrova.KTscatuniADD module {
         &in_fld => <-.in_fld;
         voxel_dims => {<-.nx, <-.ny, <-.nz};
      };
      group &out => module.out_fld;
      UIframe panel {
         parent => <-.parent;
         width = 250;
         height = 330;
      };
      UI.UIlabel title {
         parent => <-.panel;
         x = 5; y = 5; width = 235; height = 22;
         alignment = 0;
         label = "Voxel scatter";
      };
      UI.UItoggle compute_toggle {
         parent => <-.panel;
         x = 5; y = 30; width = 235; height = 24;
         label = "Compute";
         set => <-.module.trigger;
      };
      UI.UIoption mean_item { label = "Weighted mean"; };
      UI.UIoption max_item { label = "Maximum"; };
      UI.UIoption min_item { label = "Minimum"; };
      UI.UIoption max_mag_item { label = "Largest magnitude"; };
      UI.UIoption min_mag_item { label = "Smallest magnitude"; };
      UI.UIoption sum_item { label = "Sum"; };
      UI.UIoption squares_item { label = "Sum of squares"; };
      UI.UIoption count_item { label = "Count"; };
      UI.UIoptionMenu option_menu {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 30;
         label = "Combine";
         cmdList => {<-.mean_item, <-.max_item, <-.min_item, <-.max_mag_item, <-.min_mag_item,
                     <-.sum_item, <-.squares_item, <-.count_item};
         selectedItem => <-.module.interpOption;
      };
      UI.UIlabel dims_label {
         parent => <-.panel;
         x = 5; y = 95; width = 235; height = 22;
         alignment = 0;
         label = "Voxels along x, y, z";
      };
      UI.UIfield dims_x {
         parent => <-.panel;
         x = 5; y = 120; width = 75; height = 24;
         decimalPoints = 0; mode = 1; min = 1;
         value => <-.nx;
      };
      UI.UIfield dims_y {
         parent => <-.panel;
         x = 85; y = 120; width = 75; height = 24;
         decimalPoints = 0; mode = 1; min = 1;
         value => <-.ny;
      };
      UI.UIfield dims_z {
         parent => <-.panel;
         x = 165; y = 120; width = 75; height = 24;
         decimalPoints = 0; mode = 1; min = 1;
         value => <-.nz;
      };
      UI.UIlabel range_label {
         parent => <-.panel;
         x = 5; y = 150; width = 235; height = 22;
         alignment = 0;
         label = "Reach in voxels along x, y, z";
      };
      UI.UIfield range_x {
         parent => <-.panel;
         x = 5; y = 175; width = 75; height = 24;
         decimalPoints = 0; mode = 1; min = 0;
         value => <-.module.range_i;
      };
      UI.UIfield range_y {
         parent => <-.panel;
         x = 85; y = 175; width = 75; height = 24;
         decimalPoints = 0; mode = 1; min = 0;
         value => <-.module.range_j;
      };
      UI.UIfield range_z {
         parent => <-.panel;
         x = 165; y = 175; width = 75; height = 24;
         decimalPoints = 0; mode = 1; min = 0;
         value => <-.module.range_k;
      };
      UI.UItoggle nearest_toggle {
         parent => <-.panel;
         x = 5; y = 205; width = 235; height = 24;
         label = "Nearest corner only";
         set => <-.module.nlayer;
      };
      UI.UItoggle plain_toggle {
         parent => <-.panel;
         x = 5; y = 230; width = 235; height = 24;
         label = "Plain mean (no distance weights)";
         set => <-.module.AMisNormal;
      };
      UI.UIlabel order_label {
         parent => <-.panel;
         x = 5; y = 260; width = 110; height = 24;
         alignment = 0;
         label = "Weight power";
      };
      UI.UIfield order_field {
         parent => <-.panel;
         x = 120; y = 260; width = 120; height = 24;
         decimalPoints = 0; mode = 1; min = 0;
         value => <-.module.order;
      };
      UI.UIlabel null_label {
         parent => <-.panel;
         x = 5; y = 290; width = 110; height = 24;
         alignment = 0;
         label = "Null value";
      };
      UI.UIfield null_field {
         parent => <-.panel;
         x = 120; y = 290; width = 120; height = 24;
         decimalPoints = 3;
         value => <-.module.null_value;
      };
   };
};
