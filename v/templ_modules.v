// The field visualisation modules: each object holds its input field, its parameters and its
// output, and names its update method, which runs when the input or a parameter changes.
// Failures are reported; the output is then left empty.
//
// Loads after templ.v: inputs and outputs are fields.
library Keltrova {
   // Where each node of an extracted surface lies: on the input edge from min_node to max_node
   // (input node indices, the lower first) at the parameter tpar (0 at min_node, 1 at max_node).
   group DVnode_param {
      long nnodes = 0;
      long min_node[nnodes];
      long max_node[nnodes];
      float tpar[nnodes];
   };

   // Isosurface: "Line" cells from surface cells and "Tri" cells from volume cells where
   // "component" equals "level"; "cell_data" lists the cell-data components to carry over.
   group DViso {
      Field+req+notify &in;
      double+req+notify level;
      int+notify component = 0;
      int+notify cell_data[];
      Mesh+nosave out;
      DVnode_param+nosave nparam;
      omethod update = "DViso_update";
   };

   // Cut: the part of the field where "cut_comp" is at or above "level" ("above" nonzero) or at
   // or below it, with the node-data components of "map_comp" and the cell-data components of
   // "cell_data".
   group DVcut {
      Field+req+notify &in;
      double+req+notify level;
      int+notify map_comp[];
      int+notify cut_comp = 0;
      int+notify above = 1;
      int+notify cell_data[];
      Field+nosave out;
      omethod update = "DVcut_update";
   };

   // Isolines: one "Line" cell set for each of the levels that crosses the field; "color" puts
   // the level on the nodes as node data, "connect" orders each level's segments into chains.
   group DVisoline {
      Field+req+notify &in;
      float+notify level[];
      int+notify component = 0;
      int+notify color = 0;
      int+notify connect = 0;
      Field+nosave out;
      omethod update = "DVisoline_update";
   };

   // Node-data mapping: the components of "map_comp" interpolated onto the nodes "nparam"
   // describes (an isosurface's record); "iso_comp" gets "iso_val" exactly. The output holds
   // the node count and the components; its mesh is the surface's.
   group DVnmap {
      Field+req+notify &in;
      DVnode_param+req+notify &nparam;
      int+notify map_comp[];
      int+notify iso_comp = -1;
      double+notify iso_val = 0;
      Node_Data+nosave out;
      omethod update = "DVnmap_update";
   };

   // Solid contour: for each pair of consecutive levels of "contour_comp" the band of the field
   // between them, every band cell holding the middle of its two levels as cell data; with
   // "contour_lines" the level lines bounding the bands as "Line" sets of "lines", which share
   // the nodes of "out" ("color_lines" gives each line set its level as cell data).
   group DVsolid_contour {
      Field+req+notify &in;
      float+req+notify level[];
      int+notify contour_comp = 0;
      int+notify contour_lines = 0;
      int+notify color_lines = 0;
      Mesh+nosave out;
      Mesh lines {
         nnodes => <-.out.nnodes;
         nspace => <-.out.nspace;
         coordinates { values => <-.<-.out.coordinates.values; };
      };
      omethod update = "DVsolid_contour_update";
   };
};
