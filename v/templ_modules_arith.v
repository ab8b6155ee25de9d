// Modules that compute with or route the data of fields: expressions over up to four inputs,
// clamping, component extraction and combination, ranges, label lists, cell-set selection and
// the matching of a field to the first link that takes it.
//
// Loads after templ.v and templ_modules.v.
library Keltrova {
   // Node data from an expression: "#1" ... "#4" stand for the values of the first node-data
   // component of in1 ... in4, anything else is the object manager's expression language
   // ("sqrt(#1*#1 + #2*#2)"). "out_nd" holds the result as one component of "data_type"
   // (4 float, 5 double, ...); "out" is in1's mesh with that component, ready to draw.
   group DVdata_math {
      Node_Data+notify &in1;
      Node_Data+notify &in2;
      Node_Data+notify &in3;
      Node_Data+notify &in4;
      string+notify operation = "#1";
      int+notify data_type = 4;
      Node_Data out_nd {
         nnodes => <-.in1.nnodes;
         nnode_data = 1;
         node_data[0] {
            veclen => <-.<-.<-.in1.node_data[0].veclen;
            labels = "data_math";
         };
      };
      Field out {
         nnodes => <-.in1.nnodes;
         nspace => <-.in1.nspace;
         coordinates { values => <-.<-.in1.coordinates.values; };
         ncell_sets => <-.in1.ncell_sets;
         cell_set => <-.in1.cell_set;
         nnode_data => <-.out_nd.nnode_data;
         node_data => <-.out_nd.node_data;
      };
      omethod update = "DVdata_math_update";
   };
};
