// Outlines, axes, combined sets and transforms: the bounds of a structured field, a labelled
// axis, an array of fields merged into one, and transforms chained, inverted and applied to a
// field's coordinates. Failures are reported; the output is then left empty.
//
// Loads after templ.v and gd.v: inputs and outputs are fields and transforms.
library Keltrova {
   // Bounds of a structured field through its own nodes: with "hull" the edges of its index
   // box, with "edges" the grid lines on the boundary faces selected by "imin" ... "kmax", with
   // "faces" those faces as quadrilaterals; with "data" the node-data component "component" is
   // carried, so the outline can be coloured.
   group DVbounds {
      Mesh_Struct+req+notify &in;
      int+notify hull = 1;
      int+notify edges = 0;
      int+notify faces = 0;
      int+notify imin = 0;
      int+notify imax = 0;
      int+notify jmin = 0;
      int+notify jmax = 0;
      int+notify kmin = 0;
      int+notify kmax = 0;
      int+notify data = 0;
      int+notify component = 0;
      Field+nosave out;
      omethod update = "DVbounds_update";
   };

   // An axis along x from limits[0] to limits[1]: "out" holds the axis line and the major
   // ticks, counted from "reference" every "tick_step" (or one per text of "axis_labels",
   // spread evenly), "out_minor" the "minor_ticks" ticks between two major ones, "minor_scale"
   // times as long. Each tick label's text is in "labels" and its position in "xyz" (at
   // "y_anno", "z_anno"); the title "name" sits at "name_xyz". "tick_text" and "title" show
   // them.
   group DVaxis {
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
      string+notify axis_name = "";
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
      omethod update = "DVaxis_update";
   };

   // The fields of "in" merged into one: their nodes one after the other, all cell sets of one
   // cell kind as one set, component 0 of their node data and cell data where every piece has
   // it in one type and vector length. Fields in another space than the first are left out.
   group DVcombine_sets {
      Mesh+req+notify &in[];
      Field+nosave out;
      omethod update = "DV_ARRcombine_sets_update";
   };

   // Transforms: "xform_out" takes a point through "xform_in1" and then "xform_in2" ...
   group DVconcat_xform {
      GDM.DefaultXform+req+notify &xform_in1;
      GDM.DefaultXform+req+notify &xform_in2;
      GDM.DefaultXform xform_out;
      omethod update = "DVconcat_xform_update";
   };
   // ... undoes "xform_in" ...
   group DVinvert_xform {
      GDM.DefaultXform+req+notify &xform_in;
      GDM.DefaultXform xform_out;
      omethod update = "DVinvert_xform_update";
   };
   // ... or the nodes of "in", placed by its transform, give the axes listed in "comp" (0 x,
   // 1 y, 2 z), "coord_nspace" values per node in "coord".
   group DVxform_coord {
      Mesh+req+notify &in;
      int+req+notify comp[];
      int coord_nspace = 0;
      long nnodes => in.nnodes;
      float coord[nnodes][coord_nspace];
      omethod update = "DVxform_coord_update";
   };
};
