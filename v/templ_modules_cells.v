// The cell and slice modules: a node plane of a structured field, the outer faces and the edges
// of a mesh, cells drawn apart, cell centres and cell data averaged onto the nodes. Each object
// holds its input, its parameters and its output and names its update method; a failure is
// reported and leaves the output empty.
//
// Loads after templ.v and templ_modules.v.
library Keltrova {
   // Orthoslice: the nodes whose index along "axis" (0 i, 1 j, 2 k) is "plane", with all their
   // node data, as a structured field of one dimension less. One form per mesh kind: stored
   // coordinates, uniform and rectilinear; the last two keep their compact form and are put
   // back at the plane by their transform.
   group DVorthoslice {
      Field_Struct+req+notify &in;
      int+req+notify axis;
      int+req+notify plane;
      Field_Struct+nosave out;
      omethod update = "DVorthoslice_update";
   };
   group DVorthoslice_unif {
      Field_Unif+req+notify &in;
      int+req+notify axis;
      int+req+notify plane;
      Field_Unif+nosave out;
      omethod update = "DVorthoslice_unif_update";
   };
   group DVorthoslice_rect {
      Field_Rect+req+notify &in;
      int+req+notify axis;
      int+req+notify plane;
      Field_Rect+nosave out;
      omethod update = "DVorthoslice_rect_update";
   };

   // External faces: the faces of the volume cell sets that no other cell of the same set
   // shares, as surface sets of "out_sets" over the input's nodes, each face with the cell data
   // of its cell. "out_cells" lists, in the input's order, the face sets in place of each volume
   // set and the input's own point, line and surface sets.
   group DVext_face {
      Mesh+req+notify &in;
      Mesh+nosave out_sets {
         nnodes => <-.in.nnodes;
         nspace => <-.in.nspace;
         coordinates { values => <-.<-.in.coordinates.values; };
      };
      // The input's nodes and a list of references to cell sets.
      Grid+nosave out_cells {
         nnodes => <-.in.nnodes;
         nspace => <-.in.nspace;
         coordinates { values => <-.<-.in.coordinates.values; };
         int ncell_sets => array_size(cell_set);
         Cell_Set &cell_set[];
      };
      omethod update = "DVext_face_update";
   };

   // External edges: the boundary edges of the surfaces, and of the outer faces of the volumes,
   // and the edges where two faces meet at "angle" radians or more, as "Line" sets beside the
   // input's point and line sets; the output shares the input's nodes and node data.
   group DVext_edge {
      Mesh+req+notify &in;
      double+req+notify angle;
      Field+nosave out_field;
      omethod update = "DVext_edge_update";
   };

   // Separate cells: every cell with its own copy of each node it uses, node data copied; with
   // "shrink" each cell is scaled by "scale" about its centre.
   group DVseparate_cells {
      Mesh+req+notify &in;
      int+notify shrink = 0;
      double+notify scale = 1.0;
      Field+nosave out;
      omethod update = "DVseparate_cells_update";
   };

   // Cell centres: one node per cell (and per poly) at the mean of its nodes, set after set,
   // with the cell data of the first cell set as node data.
   group DVcell_centres {
      Mesh+req+notify &in;
      Field+nosave out;
      omethod update = "DVcell_centres_update";
   };

   // Cell to node: the cell-data components listed in "comps" as node data of the input's
   // nodes, each node the mean of its cells' values ("order" 0) or their mean weighted by the
   // inverse distance to the cell centre raised to "order". "out" is the input's mesh with
   // that node data, ready to draw.
   group DVcell_to_node {
      Mesh+req+notify &in;
      int+notify order = 0;
      int+notify comps[];
      Node_Data+nosave out_nd { nnodes => <-.in.nnodes; };
      Field+nosave out {
         nnodes => <-.in.nnodes;
         nspace => <-.in.nspace;
         coordinates { values => <-.<-.in.coordinates.values; };
         ncell_sets => <-.in.ncell_sets;
         cell_set => <-.in.cell_set;
         nnode_data => <-.out_nd.nnode_data;
         node_data => <-.out_nd.node_data;
      };
      omethod update = "DVcell_to_node_update";
   };
};
