// Transforms and their files, axes with an origin, and isoline labels: the application's own
// modules that place objects and annotate a view.
//
// Loads after the graphics-display, field, module and widget types it builds on (file-name
// order: this name sorts after theirs).
library Keltrova {
   // Saving a transform: "go" set to 1 writes the transform "Xform" (for instance a view's top
   // object's) to "filename" as a view-transform file: "# Keltrova Xfrom:1.00", the matrix rows,
   // the translation and the centre, and the original and data centres when the transform has
   // them, six decimals each.
   group KTGDwrite_xform {
      int go = 0;
      string filename;
      GDM.DefaultXform &Xform;
      omethod update(.go) = "KTGDwrite_xform_update";
   };
   // Loading one: "go" set to 1 reads "filename" into "Xform"; a file that is no view transform
   // is refused in one line and changes nothing.
   group KTGDread_xform {
      int go = 0;
      string filename;
      GDM.DefaultXform &Xform;
      omethod update(.go) = "KTGDread_xform_update";
   };

   // The file through which the viewers of one multi-view session share the master's view
   // transform, in the user's private temporary folder: "xfm_file" and "ctl_xfm_file" name it,
   // "wt_ok" and "done" go to 1 at every run ("trigger" asks for one).
   group KTGDmview_xfmfile {
      int trigger = 0;
      string xfm_file;
      int wt_ok = 0;
      string ctl_xfm_file;
      int done = 0;
      omethod+notify_inst update(.trigger) = "KTGDmview_xfmfile_update";
   };

   // "xform_out" takes the turn and scale of "xform_in1" then "xform_in2", and the translation of
   // "xform_in2"; "reset" set to 1 makes it the identity. The scales go back to 1 at every run.
   group KLTVconcat_scale {
      GDM.DefaultXform+req &xform_in1;
      GDM.DefaultXform+req &xform_in2;
      GDM.DefaultXform &xform_out;
      double x_scale = 1;
      double y_scale = 1;
      double z_scale = 1;
      int reset = 0;
      omethod update(.xform_in1, .xform_in2, .x_scale, .y_scale, .z_scale, .reset) =
         "KLTVconcat_scale_update";
   };

   // Placing an object by a frame of its own axes: "xform" is the object's transform, whose
   // matrix rows are the unit axes "x_vec", "y_vec", "z_vec".
   group KTlocal_frame {
      GDM.DefaultXform &xform;
      float x_vec[3] = {1, 0, 0};
      float y_vec[3] = {0, 1, 0};
      float z_vec[3] = {0, 0, 1};
      float ori_cen[3] = {0, 0, 0};
   };
   // Three picked points: x along p2 - p1, z normal to their plane; the object moves to their
   // centroid. "trigger" set to 1 places it (and goes back to 0).
   KTlocal_frame KTset_bypick {
      int trigger = 0;
      float p1[3] = {0, 0, 0};
      float p2[3] = {1, 0, 0};
      float p3[3] = {0, 1, 0};
      omethod update(.trigger) = "KTset_bypick_update";
   };
   // One direction as the object's z axis, the object moved to "center".
   KTlocal_frame KTset_byvec {
      int trigger = 0;
      float vector[3] = {0, 0, 1};
      float center[3] = {0, 0, 0};
      omethod update(.trigger) = "KTset_byvec_update";
   };
   // The axes of the transform as it stands, published in "x_vec", "y_vec", "z_vec".
   KTlocal_frame KTset_xyz_vec {
      omethod+notify_inst update(.xform.mat) = "KTset_xyz_vec_update";
   };
   // Turns (degrees) and moves along the object's own axes, each taken once and set back to 0.
   KTlocal_frame KTset_local {
      double trans_x = 0;
      double trans_y = 0;
      double trans_z = 0;
      double angle_x = 0;
      double angle_y = 0;
      double angle_z = 0;
      omethod+notify_inst update(.trans_x, .trans_y, .trans_z, .angle_x, .angle_y, .angle_z) =
         "KTset_local_update";
   };
   // The axes times "scale" as the matrix (inverted with "inverse" 1) and the translation
   // ("trans_x", "trans_y", "trans_z"), while "active" is 1.
   KTlocal_frame KTset_local_axis_xform {
      int active = 1;
      int inverse = 0;
      double trans_x = 0;
      double trans_y = 0;
      double trans_z = 0;
      double scale = 1;
      omethod update(.active, .inverse, .trans_x, .trans_y, .trans_z, .scale, .x_vec, .y_vec,
                     .z_vec) = "KTset_local_axis_xform_update";
   };

   // The transform editor with a scale per axis: as the graphics display's transform editor
   // (rotations in degrees, uniform scale, translation, centre; relative with "absolute" 0,
   // where each change is an increment and the "abs_" values show the transform), and
   // "x_scale", "y_scale", "z_scale" stretching the object along its axes, whose stretches add
   // up in "abs_x_scale", "abs_y_scale", "abs_z_scale". A scale of 0 is not taken.
   library KTGD {
      group KTGDxform_edit_notify_templ {
         double x_rot;
         double y_rot;
         double z_rot;
         double scale;
         double x_scale;
         double y_scale;
         double z_scale;
         double x_trans;
         double y_trans;
         double z_trans;
         double x_cent;
         double y_cent;
         double z_cent;
      };
   };
   group KTGDxform_edit {
      group &xform;
      int absolute = 0;
      double x_rot = 0;
      double y_rot = 0;
      double z_rot = 0;
      double scale = 1;
      double x_scale = 1;
      double y_scale = 1;
      double z_scale = 1;
      double x_trans = 0;
      double y_trans = 0;
      double z_trans = 0;
      double x_cent = 0;
      double y_cent = 0;
      double z_cent = 0;
      double abs_x_rot;
      double abs_y_rot;
      double abs_z_rot;
      double abs_scale;
      double abs_x_scale = 1;
      double abs_y_scale = 1;
      double abs_z_scale = 1;
      double abs_x_trans;
      double abs_y_trans;
      double abs_z_trans;
      double abs_x_cent;
      double abs_y_cent;
      double abs_z_cent;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.absolute, .x_rot, .y_rot, .z_rot, .scale, .x_scale,
         .y_scale, .z_scale, .x_trans, .y_trans, .z_trans, .x_cent, .y_cent, .z_cent, .reset,
         .shell_vis) = "KTGDxform_edit_update";
   };

   // One axis along x from limits[0] to limits[1], ticks every "tick_step" from "reference"
   // (or one per text of "axis_labels"), "minor_ticks" minor ticks between two major ones;
   // with "origin_point" 1 the tick at 0 reads "0". "out" holds the line and the major ticks,
   // "out_minor" the minor ones, "labels" and "xyz" the tick labels and where they go, "name"
   // the title at "name_xyz"; "tick_text" and "title" show the texts.
   group KTDVaxis {
      float+notify limits[2] = {0, 1};
      double+notify reference = 0;
      double+notify tick_step = 0.2;
      double+notify tick_y_below = 0.02;
      double+notify tick_y_above = 0;
      double+notify tick_z_below = 0;
      double+notify tick_z_above = 0;
      int+notify ndig = 2;
      int+notify minor_ticks = 0;
      double+notify minor_scale = 0.5;
      double+notify y_anno = -0.06;
      double+notify z_anno = 0;
      string+notify axis_name = " ";
      int+notify origin_point = 1;
      string+notify axis_labels[];
      string name;
      int ntick = 0;
      float name_xyz[3];
      float xyz[ntick][3];
      string labels[ntick];
      Mesh+nosave out;
      Mesh+nosave out_minor;
      LabelField tick_text {
         nnodes => <-.ntick;
         nspace = 3;
         coordinates { values => <-.<-.xyz; };
         text_values => <-.labels;
         align_horiz = 1;
      };
      LabelField title {
         nnodes = 1;
         nspace = 3;
         coordinates { values => <-.<-.name_xyz; };
         text_values => {<-.name};
         align_horiz = 1;
      };
      omethod+notify_inst update(.limits, .reference, .tick_step, .tick_y_below, .tick_y_above,
         .tick_z_below, .tick_z_above, .ndig, .minor_ticks, .minor_scale, .y_anno, .z_anno,
         .axis_name, .origin_point, .axis_labels) = "KTDVaxis_update";
   };

   // Three axes through "origin", each "length" long (x, y and z of the box "lo" to "hi"
   // when they are connected), drawn as one graphics object "obj". Each axis is laid along
   // its own coordinate and moved across to the origin only, so that its labels read the
   // coordinates there, with ticks counted from the origin.
   group KTaxes_at_origin {
      float origin[3] = {0, 0, 0};
      float lo[3] = {0, 0, 0};
      float hi[3] = {1, 1, 1};
      double step => 0.2 * max_array(hi - lo);
      int ndig = 2;
      KTDVaxis x_axis {
         limits => {<-.lo[0], <-.hi[0]};
         reference => <-.origin[0];
         tick_step => <-.step;
         ndig => <-.ndig;
         tick_y_below => 0.03 * <-.step * 5;
         y_anno => -0.08 * <-.step * 5;
         axis_name = "x";
      };
      KTDVaxis y_axis {
         limits => {<-.lo[1], <-.hi[1]};
         reference => <-.origin[1];
         tick_step => <-.step;
         ndig => <-.ndig;
         tick_y_below => 0.03 * <-.step * 5;
         y_anno => -0.08 * <-.step * 5;
         axis_name = "y";
      };
      KTDVaxis z_axis {
         limits => {<-.lo[2], <-.hi[2]};
         reference => <-.origin[2];
         tick_step => <-.step;
         ndig => <-.ndig;
         tick_y_below => 0.03 * <-.step * 5;
         y_anno => -0.08 * <-.step * 5;
         axis_name = "z";
      };
      GDM.DefaultProps props { color = {1, 1, 1}; inherit = 0; };
      // The axes lie along x; the y axis is x turned about z, the z axis x turned about y.
      GDM.DefaultObject x_line {
         input => <-.x_axis.out;
         props => <-.props;
         Xform { xlate => {0, <-.<-.origin[1], <-.<-.origin[2]}; };
      };
      GDM.DefaultObject x_text {
         input => <-.x_axis.tick_text;
         props => <-.props;
         Xform { xlate => {0, <-.<-.origin[1], <-.<-.origin[2]}; };
      };
      GDM.DefaultObject y_line {
         input => <-.y_axis.out;
         props => <-.props;
         Xform {
            mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};
            xlate => {<-.<-.origin[0], 0, <-.<-.origin[2]};
         };
      };
      GDM.DefaultObject y_text {
         input => <-.y_axis.tick_text;
         props => <-.props;
         Xform {
            mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};
            xlate => {<-.<-.origin[0], 0, <-.<-.origin[2]};
         };
      };
      GDM.DefaultObject z_line {
         input => <-.z_axis.out;
         props => <-.props;
         Xform {
            mat = {0,0,1,0, 0,1,0,0, -1,0,0,0, 0,0,0,1};
            xlate => {<-.<-.origin[0], <-.<-.origin[1], 0};
         };
      };
      GDM.DefaultObject z_text {
         input => <-.z_axis.tick_text;
         props => <-.props;
         Xform {
            mat = {0,0,1,0, 0,1,0,0, -1,0,0,0, 0,0,0,1};
            xlate => {<-.<-.origin[0], <-.<-.origin[1], 0};
         };
      };
      GDM.DefaultObject obj {
         name = "axes";
         objects => {<-.x_line, <-.x_text, <-.y_line, <-.y_text, <-.z_line, <-.z_text};
      };
   };

   // Numbers as texts with "decimals" decimals, for the labels that show values.
   group KTvalue_texts {
      double+notify values[];
      int+notify decimals = 2;
      string texts[];
      omethod update = "KTvalue_texts_update";
   };

   // The points of the isolines "in_fld" (two-node segments with one value per node) at which
   // their values are written: every "ContourFrequency"-th line, and along it every
   // "NodeFrequency"-th node. "out" holds the points and their values, "text" shows the values
   // there.
   group KTisolabel {
      Mesh+Node_Data &in_fld;
      group params {
         int Active = 1;
         int ContourFrequency = 1;
         int NodeFrequency = 8;
         int Decimals = 2;
         string Format = "%.2f";
      };
      int Active => params.Active;
      int ContourFrequency => params.ContourFrequency;
      int NodeFrequency => params.NodeFrequency;
      Mesh+Node_Data+nosave out;
      KTvalue_texts texts {
         values => <-.out.node_data[0].values[][0];
         decimals => <-.params.Decimals;
      };
      LabelField text {
         nnodes => <-.out.nnodes;
         nspace => <-.out.nspace;
         coordinates { values => <-.<-.out.coordinates.values; };
         text_values => <-.texts.texts;
         align_horiz = 1;
      };
      omethod update(.in_fld, .Active, .ContourFrequency, .NodeFrequency) =
         "Keltrova_KTisolabel__update__stub";
   };
};
