// Modules that compute with or route the data of fields: expressions over up to four inputs,
// clamping, component extraction and combination, ranges, label lists, cell-set selection and
// the matching of a field to the first link that takes it.
//
// Modules that make node data give it in "out" (or "out_nd") and, in "out_fld", together with
// the mesh of their first input (a reference copy, of any kind of mesh), ready for a graphics
// object.
//
// Loads after templ.v and templ_modules.v.
library Keltrova {
   // One output cell set of the cell-data modules.
   group DVout_set {
      Cell_Set+nosave out_set;
   };
   // The same holding one cell-data component, which an expression fills.
   group DVout_math_set {
      Cell_Set+nosave out_set { ncell_data = 1; };
   };

   // Node data from an expression: "#1" ... "#4" stand for the values of the first node-data
   // component of in1 ... in4, anything else is the object manager's expression language
   // ("sqrt(#1*#1 + #2*#2)"). "out_nd" holds the result as one component of "data_type"
   // (4 float, 5 double, 3 int, ...).
   group DVdata_math {
      Node_Data+notify &in1;
      Node_Data+notify &in2;
      Node_Data+notify &in3;
      Node_Data+notify &in4;
      string+notify operation = "#1";
      int+notify data_type = 4;
      Node_Data+nosave out_nd {
         nnodes => <-.in1.nnodes;
         nnode_data = 1;
         node_data[0] {
            veclen => <-.<-.<-.in1.node_data[0].veclen;
            labels = "data_math";
         };
      };
      Field+nosave out_fld {
         nnode_data => <-.out_nd.nnode_data;
         node_data => <-.out_nd.node_data;
      };
      omethod update = "DVdata_math_update";
   };

   // Coordinates from expressions, one per axis: "#1x", "#2y", "#3Z", ... stand for one
   // coordinate of every node of in1 ... in4 ("#1x * 2", "#1z + 0.1 * sin(#1x)"). The first
   // "nspace" axes are built into "x_coord", "y_coord" and "z_coord".
   group DVcoord_math {
      Grid+notify &in1;
      Grid+notify &in2;
      Grid+notify &in3;
      Grid+notify &in4;
      int+notify nspace = 3;
      string+notify operation_x = "#1x";
      string+notify operation_y = "#1y";
      string+notify operation_z = "#1z";
      float x_coord[];
      float y_coord[];
      float z_coord[];
      omethod update = "DVcoord_math_update";
   };

   // Cell data from an expression: "#1" ... "#4" stand for the first cell-data component of
   // the same cell set of in1 ... in4. Element i of "out_data" receives cell set i's values;
   // "out_cd"."cell_set" refers to the "out_set" of every element of "out_sets".
   group DVcell_data_math {
      Mesh+notify &in1;
      Mesh+notify &in2;
      Mesh+notify &in3;
      Mesh+notify &in4;
      string+notify operation = "#1";
      int+notify data_type = 4;
      int nsets => in1.ncell_sets;
      DVout_math_set out_sets[nsets];
      Cell_Set &out_data[] => out_sets.out_set;
      group+nosave out_cd {
         int ncell_sets => array_size(cell_set);
         Cell_Set &cell_set[];
      };
      omethod update = "DVcell_data_math_update";
   };

   // Clamp: element "component" of the vectors of in's first node-data component raised to
   // "min_value" ("below") and lowered to "max_value" ("above"); null values stay. With
   // "reset_minmax" the output's range is that of the clamped values, else the input's.
   group DVclamp {
      Node_Data+req+notify &in;
      int+notify component = 0;
      int+notify below = 1;
      double+notify min_value = 0;
      int+notify above = 1;
      double+notify max_value = 1;
      int+notify reset_minmax = 1;
      Node_Data+nosave out;
      Field+nosave out_fld {
         nnode_data => <-.out.nnode_data;
         node_data => <-.out.node_data;
      };
      omethod update = "DVclamp_update";
   };

   // A vector of "veclen" elements: element j is element "sub_components"[j] of node-data
   // component "components"[j] ("combine_vector"; all components of one data type).
   group DVextr_vector {
      Node_Data+req+notify &in;
      int+notify veclen = 3;
      int+notify components[];
      int+notify sub_components[];
      Node_Data+nosave out;
      Field+nosave out_fld {
         nnode_data => <-.out.nnode_data;
         node_data => <-.out.node_data;
      };
      omethod update = "DVextr_vector_update";
   };

   // Element "component" of the vectors of in's first node-data component as a scalar
   // component labelled like it ("velocity[1]").
   group DVextr_scalar {
      Node_Data+req+notify &in;
      int+notify component = 0;
      Node_Data+nosave out;
      Field+nosave out_fld {
         nnode_data => <-.out.nnode_data;
         node_data => <-.out.node_data;
      };
      omethod update = "DVextr_scalar_update";
   };

   // Cell data of one component per cell set: "out_cd"."cell_set" refers to the "out_set" of
   // every element of "out_sets", which a network fills with the cell data it picks.
   group DVextr_cell_comp {
      int+notify nsets = 0;
      DVout_set+notify out_sets[nsets];
      group+nosave out_cd {
         int ncell_sets => array_size(cell_set);
         Cell_Set &cell_set[];
      };
      omethod update = "DVextr_cell_comp_update";
   };

   // Node data made of components of two inputs by reference: those of "comp1" from nd1, then
   // those of "comp2" from nd2, in list order ("out_fld": on nd1's mesh).
   group DVcomb_comp {
      Node_Data+notify &nd1;
      Node_Data+notify &nd2;
      int+notify comp1[];
      int+notify comp2[];
      group+nosave out {
         long nnodes => <-.nd1.nnodes;
         int nnode_data => array_size(node_data);
         Node_Data_Array &node_data[];
      };
      Field+nosave out_fld {
         nnode_data => <-.out.nnode_data;
         node_data => <-.out.node_data;
      };
      omethod update = "DVcomb_comp_update";
   };

   // A reference copy of "in" whose components of "comp" report the range of their values.
   group DVreset_minmax {
      Node_Data+req+notify &in;
      int+notify comp[];
      Node_Data+nosave out_nd;
      omethod update = "DVreset_minmax_update";
   };

   // A reference copy of "in" whose component "comp" reports the range "min" to "max".
   group DVset_minmax {
      Node_Data+req+notify &in;
      int+notify comp = 0;
      double+notify min;
      double+notify max;
      Node_Data+nosave out_nd;
      omethod update = "DVset_minmax_update";
   };

   // The labels of in's node-data components ("NO NAME" for one without).
   group DVnode_data_labels {
      Node_Data+req+notify &in;
      string labels[];
      omethod update = "DVnode_data_labels_update";
   };

   // The distinct labels of the cell-data components of all cell sets, with the overall range
   // of each component of cell set 0.
   group DVcell_data_labels {
      Mesh+req+notify &in;
      string labels[];
      double min_data[];
      double max_data[];
      omethod update = "DVcell_data_labels_update";
   };

   // One entry per cell set: its index, its name and its user name ("1 Quad wall").
   group DVcell_labels {
      Mesh+req+notify &in;
      string labels[];
      omethod update = "DVcell_labels_update";
   };

   // The cell sets of "in" whose indices "sets" lists, by reference, in the input's order.
   group DVselect_cells {
      Mesh+req+notify &in;
      int+notify sets[];
      group+nosave out_cells {
         int ncell_sets => array_size(cell_set);
         Cell_Set &cell_set[];
      };
      omethod update = "DVselect_cells_update";
   };

   // "in" connected to the first link of "links" whose type takes it, the other links cut;
   // "index" tells which.
   group DVfld_match {
      Mesh+req+notify &in;
      group links {
         Mesh_Unif &unif;
         Mesh_Rect &rect;
         Mesh_Struct &struct;
         Mesh &irregular;
      };
      int index = -1;
      omethod update = "DVfld_match_update";
   };
};
