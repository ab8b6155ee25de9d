// Modules that sample and measure fields and place glyphs: the probe's position, data
// interpolated at the nodes of a probe field, the volume integral, and glyphs at every node.
// Failures are reported; the output is then left empty.
//
// Loads after templ_modules.v: inputs and outputs are fields, transforms are GDM's.
library Keltrova {
   // Probe: "out_xyz" follows whichever moved last, the point picked ("picked_xyz" on the
   // object whose transform is "picked_xform") or the probe dragged ("probe_xform", reset to
   // identity once folded into the position). A pick on "probe_fld" itself leaves it in place.
   group DVprobe {
      Mesh &picked_fld;
      Mesh &probe_fld;
      GDM.DefaultXform+req+notify &probe_xform;
      GDM.DefaultXform+req+notify &picked_xform;
      float+notify picked_xyz[3] = {0,0,0};
      float out_xyz[3] = {0,0,0};
      omethod update = "DVprobe_update";
   };

   // Node-data interpolation: the components "comps" of "in" at every node of "probe", as the
   // node data "out_nd"; "out" is the probe's mesh, where the probe stands, with them. Nodes
   // outside "in" get a null value.
   group DVinterp_data {
      Field+req+notify &in;
      Mesh+req+notify &probe;
      int+notify comps[];
      Node_Data+nosave out_nd;
      Mesh+Node_Data out {
         nnodes => <-.probe.nnodes;
         nspace => <-.probe.nspace;
         coordinates { values => <-.<-.probe.coordinates.values; };
         ncell_sets => <-.probe.ncell_sets;
         cell_set => <-.probe.cell_set;
         xform {
            mat => <-.<-.probe.xform.mat;
            xlate => <-.<-.probe.xform.xlate;
            center => <-.<-.probe.xform.center;
         };
         nnode_data => <-.out_nd.nnode_data;
         node_data => <-.out_nd.node_data;
      };
      omethod update = "DVinterp_data_update";
   };

   // Cell-data interpolation: the cell-data component "component" of "in" at every node of
   // "probe", from the cell that holds the node, as "out_nd"; "out" is the probe's mesh with it.
   group DVinterp_cell_data {
      Mesh+req+notify &in;
      Mesh+req+notify &probe;
      int+notify component = 0;
      Node_Data+nosave out_nd;
      Mesh+Node_Data out {
         nnodes => <-.probe.nnodes;
         nspace => <-.probe.nspace;
         coordinates { values => <-.<-.probe.coordinates.values; };
         ncell_sets => <-.probe.ncell_sets;
         cell_set => <-.probe.cell_set;
         xform {
            mat => <-.<-.probe.xform.mat;
            xlate => <-.<-.probe.xform.xlate;
            center => <-.<-.probe.xform.center;
         };
         nnode_data => <-.out_nd.nnode_data;
         node_data => <-.out_nd.node_data;
      };
      omethod update = "DVinterp_cell_data_update";
   };

   // Volume integral: the total length, area or volume ("volume") of the cells of dimension
   // "dim" and the integral of the scalar "component" over them ("mass", 0 without one).
   group DVintegr_vol {
      Mesh+req+notify &in;
      int+notify component = 0;
      int+notify dim = 3;
      double volume;
      double mass;
      omethod update = "DVintegr_vol_update";
   };

   // Glyph: a copy of "glyph" at every node of "in", "scale" times the value or magnitude of
   // "scale_comp" (or just "scale" with "normalize"); "vector" 1 turns its x axis along
   // "glyph_comp", 2 stretches each axis by that vector's components; "scale_x", "scale_y" and
   // "scale_z" say along which axes the size applies. Component 0 of "out" is "map_comp"'s
   // value or magnitude, component 1 the input node of every copy (pick data).
   group DVglyph {
      Field+req+notify &in;
      Mesh+req+notify &glyph;
      int+notify vector = 0;
      int+notify normalize = 0;
      double+notify scale = 1;
      int+notify glyph_comp = 0;
      int+notify map_comp = 0;
      int+notify scale_comp = 0;
      int+notify scale_x = 1;
      int+notify scale_y = 1;
      int+notify scale_z = 1;
      Field+nosave out;
      omethod update = "DVglyph_update";
   };

   // Geometric glyph: a copy of a glyph of the list "glyph", scaled by "scale", at every node of
   // "in". With several glyphs the scalar component 0 of "in" chooses one per node: its value
   // is the glyph's number, or with "normalize" its place in the component's range. Component 0
   // of "out" is the glyphs' own node data, else "color"; component 1 the input node of every
   // copy (pick data).
   group DVgeo_glyph {
      Mesh+req+notify &in;
      Mesh+notify &glyph[];
      double+notify scale = 1;
      int+notify normalize = 0;
      float+notify color[];
      Field+nosave out;
      omethod update = "DVgeo_glyph_update";
   };
};
