// The flow methods of scattered points that carry a vector (a field of one dimension in a plane
// or in space): streamlines from the points themselves, each coloured by where it starts, and
// particles with tails riding along them. The points' vectors are resampled onto a uniform grid
// over their box (about two grid nodes per point along each axis), through which the lines are
// traced.
//
// Loads after vis_methods_field.v, whose method frame and helpers it uses: this file's name sorts
// after it.
library Keltrova {
library field_cmdtools {

   // Streamlines from every point of the data, coloured by where they start: measured against
   // the plane through the middle of the points' box ("colour_by" 2: the start's angle about the
   // box's axis; 3: its distance from the axis; 4 to 6: its x, y or z), optionally in "steps"
   // bands.
   FLDmethod FLDstart_lines_method {
      Params {
         int order = 4;
         int max_seg = 200;
         int colour_by = 2;
         int steps = 0;
         long n => max(8, min(64, floor(2 * pow(<-.fld_in.nnodes, 1.0 / <-.fld_in.nspace))));
         long dims2[] => {n, n};
         long dims3[] => {n, n, n};
         int reach2[] = {3, 3};
         int reach3[] = {3, 3, 3};
         int weight = 2;
      };
      group grid2 { long dims[] => <-.Params.dims2; int reach[] => <-.Params.reach2; int order => <-.Params.weight; };
      group grid3 { long dims[] => <-.Params.dims3; int reach[] => <-.Params.reach3; int order => <-.Params.weight; };
      // Only the grid of the points' own dimension is made: the other's modules have no
      // "active".
      int in_plane => (do != 0) * (fld_in.nspace < 3);
      int in_space => (do != 0) * (fld_in.nspace > 2);
      int plane_active => on_choice[in_plane].yes;
      int space_active => on_choice[in_space].yes;
      FLDresample2 plane_grid { active => <-.plane_active; do => <-.in_plane; &fld => <-.fld_in; &settings => <-.grid2; };
      FLDresample3 space_grid { active => <-.space_active; do => <-.in_space; &fld => <-.fld_in; &settings => <-.grid3; };
      group &grids[] => {plane_grid.out, space_grid.out};
      group &grid => grids[fld_in.nspace > 2];
      FLDvector_of flow { active => <-.active; &fld => <-.grid; veclen => cache(<-.fld_in.nspace); };
      Templates.Keltrova.DVmt_stream lines {
         int+req active => <-.active;
         &in => <-.flow.out;
         &probe => <-.in;
         order => <-.Params.order;
         max_seg => <-.Params.max_seg;
         nseg = 2;
      };
      // The reference plane through the middle of the box, its nodes as its data.
      float plane_z => (fld_in.nspace > 2) * extent.mid[2];
      Mesh_Unif plane {
         ndim = 2;
         dims = {2, 2};
         nspace = 3;
         points => {<-.extent.lo[0], <-.extent.lo[1], <-.plane_z,
                    <-.extent.hi[0], <-.extent.hi[1], <-.plane_z};
      };
      Node_Data plane_nodes {
         nnodes = 4;
         nnode_data = 1;
         node_data[0] {
            veclen = 3;
            values => {<-.<-.<-.extent.lo[0], <-.<-.<-.extent.lo[1], <-.<-.<-.plane_z,
                       <-.<-.<-.extent.hi[0], <-.<-.<-.extent.lo[1], <-.<-.<-.plane_z,
                       <-.<-.<-.extent.lo[0], <-.<-.<-.extent.hi[1], <-.<-.<-.plane_z,
                       <-.<-.<-.extent.hi[0], <-.<-.<-.extent.hi[1], <-.<-.<-.plane_z};
            min_vec => {<-.<-.<-.extent.lo[0], <-.<-.<-.extent.lo[1], <-.<-.<-.plane_z};
            max_vec => {<-.<-.<-.extent.hi[0], <-.<-.<-.extent.hi[1], <-.<-.<-.plane_z};
         };
      };
      Templates.Keltrova.KTStColorStartPoint starts {
         active => <-.active;
         nspace => <-.lines.out.nspace;
         poly_connect_list => <-.lines.out.cell_set[0].poly_connect_list;
         st_coord_value => <-.lines.out.coordinates.values;
      };
      Node_Data start_points {
         nnodes => <-.starts.out_nnodes;
         nnode_data = 1;
         node_data[0] { veclen = 3; values => <-.<-.<-.starts.out_coord_value; };
      };
      Templates.Keltrova.KTStColorEditCoord start_values {
         active => <-.active;
         &input_node_data => <-.start_points;
         &plane => <-.plane;
         &input_plane_data => <-.plane_nodes;
         mode => <-.Params.colour_by;
         step_flag => <-.Params.steps > 1;
         nsteps => <-.Params.steps;
      };
      Templates.Keltrova.KTStColorSetNodeData line_values {
         active => <-.active;
         &input_node_data => <-.start_values.output_node_data;
         poly_connect_list => <-.lines.out.cell_set[0].poly_connect_list;
      };
      // The lines, every node carrying its line's start value.
      Field coloured {
         nnodes => <-.lines.out.nnodes;
         nspace => <-.lines.out.nspace;
         coordinates { values => <-.<-.lines.out.coordinates.values; };
         ncell_sets => <-.lines.out.ncell_sets;
         cell_set => <-.lines.out.cell_set;
         nnode_data => <-.line_values.output_node_data.nnode_data;
         node_data => <-.line_values.output_node_data.node_data;
      };
      range { fld => <-.coloured; component = 0; };
      panel { height = 200; };
      UI.UIslider colour_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Start's 2 angle, 3 distance, 4-6 x, y, z";
         mode = 1; decimalPoints = 0; min = 2; max = 6; increment = 1;
         value => <-.Params.colour_by;
      };
   };

   FLDstart_lines_method FLDStream1D {
      label = "Streamlines from the points";
      DataObject { input => <-.coloured; };
      UI.UIslider steps_slider {
         parent => <-.panel;
         x = 5; y = 125; width = 235; height = 60;
         title = "Colour steps (0: none)";
         mode = 1; decimalPoints = 0; min = 0; max = 32; increment = 4;
         value => <-.Params.steps;
      };
   };

   // Particles released at every point and carried along its streamline: at "time" (at first a
   // quarter of the time the fastest takes across the box) one every "release_interval" (at
   // first three per line), each with a tail of its last "tail" segments, coloured like its line.
   FLDstart_lines_method FLDAdvect1D {
      label = "Particles from the points";
      Params {
         double time => 0.25 * <-.extent.size / <-.flow.speed;
         double release_interval => 0.5 * time;
         int tail = 12;
         double marker_size => 0.02 * <-.extent.size;
      };
      Templates.Keltrova.KTtailed_advect particles {
         int+req active => <-.active;
         &in => <-.lines.out;
         time => <-.Params.time;
         release_interval => <-.Params.release_interval;
         tracer_len => <-.Params.tail;
         tracer_style = 1;
      };
      Field tails {
         nnodes => <-.lines.out.nnodes;
         nspace => <-.lines.out.nspace;
         coordinates { values => <-.<-.lines.out.coordinates.values; };
         ncell_sets => <-.particles.out_tracer.ncell_sets;
         cell_set => <-.particles.out_tracer.cell_set;
         nnode_data => <-.line_values.output_node_data.nnode_data;
         node_data => <-.line_values.output_node_data.node_data;
      };
      FLDmarker_glyph marker_glyph;
      Templates.Keltrova.DVglyph markers {
         int+req active => <-.active;
         &in => <-.particles.out;
         &glyph => <-.marker_glyph;
         normalize = 1;
         scale => <-.Params.marker_size;
      };
      // The particles are white.
      DMAP.GreyDatamap white { DatamapValue[0] { v2 = 1.0; v3 = 1.0; v4 = 1.0; }; };
      GDM.DefaultObject tails_part { input => <-.tails; dmap => <-.datamap; };
      GDM.DefaultObject markers_part { input => <-.markers.out; dmap => <-.white; };
      DataObject { objects => {<-.tails_part, <-.markers_part}; };
      UI.UIslider time_slider {
         parent => <-.panel;
         x = 5; y = 125; width = 235; height = 60;
         title = "Time";
         min = 0;
         max => 4 * <-.extent.size / <-.flow.speed;
         increment => 0.4 * <-.extent.size / <-.flow.speed;
         decimalPoints = 3;
         value => <-.Params.time;
      };
      UI.UIslider tail_slider {
         parent => <-.panel;
         x = 5; y = 190; width = 235; height = 60;
         title = "Tail (segments)";
         mode = 1; decimalPoints = 0; min = 0; max = 100; increment = 4;
         value => <-.Params.tail;
      };
      panel { height = 260; };
   };
};
};
