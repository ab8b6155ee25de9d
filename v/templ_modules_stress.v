// Field tools of the application: principal stresses of a stress-tensor field and their glyphs,
// vectors carried into a curvilinear grid's index space, downsized structured fields, a line
// of equal segments between two points and a vector of scalar components.
//
// Loads after templ.v (the field types) and templ_modules_arith.v (the vector extraction).
library Keltrova {
   // The principal stresses of the symmetric tensors (veclen 6: xx, yy, zz, xy, yz, zx) of
   // "fld_in" ("fld_switch" 1) or "fld2_in" (0): node data 0 the values, largest first
   // (veclen 3), node data 1 their unit directions (veclen 9), on the input's nodes. A plane
   // field's nodes lie at z = 0. "minPstress" and "MaxPstress" give the range of the values.
   group KTprincStrVec {
      int+notify fld_switch = 1;
      Mesh+Node_Data+notify &fld_in;
      Mesh+Node_Data+notify &fld2_in;
      double minPstress;
      double MaxPstress;
      Mesh+Node_Data+nosave fld_out;
      omethod update(.fld_switch, .fld_in, .fld2_in) = "princStrVec_comp_func";
   };

   // Glyphs of principal stresses at every node: "glyph_type" 0 a diamond of two pyramids,
   // otherwise three crossed arrows whose heads point outwards under tension and inwards under
   // compression. An arm is "scale" times the square root of its stress's magnitude (of its
   // excess over "minPstress" with "length_offset"; of |minPstress| for every arm with
   // "glyph_normalize"). The node data of the glyphs is the stress of their arm. "mat_fld_in",
   // when connected, gives the output its transform.
   group KTstress_glyph {
      Mesh+Node_Data+notify &fld_in;
      Mesh+notify &mat_fld_in;
      float+notify scale = 0.0;
      int+notify glyph_type = 0;
      int+notify length_offset = 0;
      int+notify glyph_normalize = 0;
      float+notify minPstress = 0.0;
      Mesh+Node_Data+nosave fld_out;
      omethod update(.fld_in, .mat_fld_in, .scale, .glyph_type, .length_offset,
                     .glyph_normalize, .minPstress) = "stress_glyph_func";
   };

   // The vectors (veclen 3) of a structured field as multiples of its grid's index steps, on
   // a uniform field of the same dims whose longest axis spans the input's coordinate range.
   group KTJacobiTransVec {
      Mesh_Struct+Node_Data+notify &fld_in;
      Field_Unif+nosave fld_out;
      omethod update(.fld_in) = "JacobiTransVec_comp_func";
   };

   // A structured field reduced by "factor" along each axis (dims / factor nodes, at least 2),
   // every output node the nearest input node's values; node data keep their labels, units,
   // ids, ranges and null values. One type per kind of mesh: coordinates per node, uniform (the
   // box is kept) and rectilinear.
   group KTDVdownsize {
      Field_Struct+notify &in;
      float+notify factor[] = {2, 2, 2};
      Field_Struct+nosave out;
      omethod update(.in, .factor) = "KTDVdownsize_update";
   };
   group KTDVdownsize_unif {
      Field_Unif+notify &in;
      float+notify factor[] = {2, 2, 2};
      Field_Unif+nosave out;
      omethod update(.in, .factor) = "KTDVdownsize_unif_update";
   };
   group KTDVdownsize_rect {
      Field_Rect+notify &in;
      float+notify factor[] = {2, 2, 2};
      Field_Rect+nosave out;
      omethod update(.in, .factor) = "KTDVdownsize_rect_update";
   };

   // "line_dims" points at equal steps from "start_p" to "end_p" ("line_coord") and the
   // segments between them ("line_connect"), made while "create_flag" is set.
   group KTcrt_line {
      int+notify create_flag = 0;
      int+notify line_dims = 2;
      float+notify start_p[3] = {0, 0, 0};
      float+notify end_p[3] = {1, 0, 0};
      float+nosave line_coord[];
      long+nosave line_connect[];
      Mesh line {
         nnodes => <-.line_dims;
         nspace = 3;
         coordinates { values => <-.<-.line_coord; };
         ncell_sets = 1;
         cell_set[0] {
            cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1;
            cell_type = 2; cell_name = "Line";
            ncells => <-.<-.line_dims - 1;
            node_connect_list => <-.<-.line_connect;
         };
      };
      omethod update(.create_flag, .line_dims, .start_p, .end_p) = "crt_line_update";
   };

   // A vector of three scalar node-data components of "in" (all of one data type), chosen by
   // "x_element", "y_element" and "z_element" counted from 1 (0: zeros), while "select_opt"
   // is 1.
   group KTextr_vector {
      Node_Data+notify &in;
      int+notify select_opt = 1;
      int+notify x_element = 1;
      int+notify y_element = 2;
      int+notify z_element = 3;
      Node_Data+nosave out;
      omethod update(.in, .select_opt, .x_element, .y_element, .z_element) =
         "KTextr_vector_update";
   };

   // The stress tensor of a field's node data as one component of six values per node (xx, yy,
   // zz, xy, yz, zx) on its mesh ("out"): the first component of six values among the first
   // four, or else the six scalar components from "first" on. "has_tensor" is 1 when the field
   // has either. Its module runs only while "active" has a value.
   group KTtensor_of {
      int active;
      group &fld;
      int first = 0;
      int n => fld.nnode_data - 1;
      int v0 => fld.node_data[0].veclen;
      int v1 => fld.node_data[min(1, n)].veclen;
      int v2 => fld.node_data[min(2, n)].veclen;
      int v3 => fld.node_data[min(3, n)].veclen;
      int packed_at => min(n, (v0 != 6) * (1 + (v1 != 6) * (1 + (v2 != 6) * (1 + (v3 != 6)))));
      int has_packed => ((v0 == 6) + (v1 == 6) + (v2 == 6) + (v3 == 6)) > 0;
      int has_tensor => (has_packed + (fld.nnode_data >= first + 6)) > 0;
      group packed {
         int components[] => <-.packed_at * {1, 1, 1, 1, 1, 1};
         int sub_components[] = {0, 1, 2, 3, 4, 5};
      };
      group scalars {
         int components[] => <-.first + {0, 1, 2, 3, 4, 5};
         int sub_components[] = {0, 0, 0, 0, 0, 0};
      };
      group &kinds[] => {scalars, packed};
      group &kind => kinds[has_packed];
      DVextr_vector vec {
         int+req active => <-.active;
         &in => <-.fld;
         veclen = 6;
         components => <-.kind.components;
         sub_components => <-.kind.sub_components;
      };
      group &out => vec.out_fld;
   };
};
