// The method modules of field data: what the method bar offers for a field a user opens
// (bounds, isosurfaces, isolines, colour bands, glyphs, streamlines, volume rendering ...).
// Each is a macro that the network builder declares, named like its type, inside the data
// set's macro under the controller, where "fld_in" is the reader's field.
//
// Every method module has the same outer parts:
//    do          1 shows the method and lets its modules compute, 0 hides it; while it is 0 the
//                modules see no input ("in" is empty), so an idle method costs nothing;
//    label       its text in the method bar, the Methods menu and its frame of controls;
//    fld_in      the data set's field; "in" is the same field while "do" is 1;
//    Params      what the user sets (saved with the application); the values that follow the
//                data (levels, slices, seeds, sizes) are connections until a control sets them;
//    DataObject  what it draws; "obj" is the object the viewer shows;
//    menu_item, bar_toggle, panel   its Methods-menu item, its toggle in the method bar and its
//                frame of controls in the control panel (shown while "do" is 1);
//    attach / detach   hand "obj" to the viewer and "menu_item" to the Methods menu.
//
// The "_ScatUni2D" and "_ScatUni3D" forms are the same methods on the scattered points of
// "fld_in" resampled onto a uniform grid, with the grid settings of the data set's
// FLDScatUni2D / FLDScatUni3D module.
//
// Loads after the field types, the modules, the datamaps and the graphics objects (templ*.v):
// this file's name sorts after theirs.
library Keltrova {
library field_cmdtools {

   // ---------------------------------------------------------------------------------------
   // Shapes the glyph methods place at the nodes.

   // Three crossed lines of length 1 about the origin.
   Mesh FLDmarker_glyph {
      nnodes = 6;
      nspace = 3;
      coordinates { values = {-0.5,0,0, 0.5,0,0, 0,-0.5,0, 0,0.5,0, 0,0,-0.5, 0,0,0.5}; };
      ncell_sets = 1;
      cell_set[0] {
         cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
         cell_name = "Line";
         ncells = 3;
         node_connect_list = {0,1, 2,3, 4,5};
      };
   };
   // An arrow one unit long along x, with its head in two planes.
   Mesh FLDarrow_glyph {
      nnodes = 6;
      nspace = 3;
      coordinates { values = {0,0,0, 1,0,0, 0.7,0.2,0, 0.7,-0.2,0, 0.7,0,0.2, 0.7,0,-0.2}; };
      ncell_sets = 1;
      cell_set[0] {
         cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
         cell_name = "Line";
         ncells = 5;
         node_connect_list = {0,1, 1,2, 1,3, 1,4, 1,5};
      };
   };

   // ---------------------------------------------------------------------------------------
   // Helpers.

   // The box a structured field fills: "lo" and "hi" per axis (three values; a 2-D field
   // repeats its y for z), "mid" its centre and "size" its longest side. Uniform and
   // rectilinear fields give it by their points, the others by their coordinates.
   group FLDextent {
      group &fld;
      group &none;
      group &pick[] => {none, fld};
      group &compact => pick[fld.grid_type != 0];
      group &explicit => pick[fld.grid_type == 0];
      int last => fld.nspace - 1;
      group by_points {
         float node[] => (lo + hi) * 0.5;
         float lo[] => {min_array(<-.compact.points[][0]),
                        min_array(<-.compact.points[][min(1, <-.last)]),
                        min_array(<-.compact.points[][min(2, <-.last)])};
         float hi[] => {max_array(<-.compact.points[][0]),
                        max_array(<-.compact.points[][min(1, <-.last)]),
                        max_array(<-.compact.points[][min(2, <-.last)])};
      };
      group by_coords {
         float node[] => <-.explicit.coordinates.values[<-.explicit.nnodes / 2];
         float lo[] => {min_array(<-.explicit.coordinates.values[][0]),
                        min_array(<-.explicit.coordinates.values[][min(1, <-.last)]),
                        min_array(<-.explicit.coordinates.values[][min(2, <-.last)])};
         float hi[] => {max_array(<-.explicit.coordinates.values[][0]),
                        max_array(<-.explicit.coordinates.values[][min(1, <-.last)]),
                        max_array(<-.explicit.coordinates.values[][min(2, <-.last)])};
      };
      group &pick_box[] => {by_coords, by_points};
      group &box => pick_box[fld.grid_type != 0];
      float lo[] => box.lo;
      float hi[] => box.hi;
      float mid[] => (lo + hi) * 0.5;
      float size => max_array(hi - lo);
      // A point of the field near its middle: where the nodes are stored, the node in the
      // middle of the index space (a grid with a hole may have none at the middle of its box).
      float node[] => box.node;
   };

   // The range of the node-data component "component" of "fld" ("lo" to "hi"), nine "levels"
   // spread evenly inside it, clear of its ends, and the eight "bands" that fill it.
   group FLDrange {
      group &fld;
      int component = 0;
      double lo => min_array(fld.node_data[component].values);
      double hi => max_array(fld.node_data[component].values);
      double mid => 0.5 * (lo + hi);
      float levels[] => lo + (hi - lo) * {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
      float bands[] => lo + (hi - lo) * {0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875,
                                         1.0};
   };

   // One node-data component of "fld" alone, on fld's mesh ("out"), for the graphics objects
   // and modules that take their input's first component.
   group FLDone_comp {
      int active;
      group &fld;
      int component = 0;
      Templates.Keltrova.DVextr_vector pick {
         int+req active => <-.active;
         &in => <-.fld;
         veclen = 1;
         components => {<-.component};
         sub_components = {0};
      };
      group &out => pick.out_fld;
   };

   // A vector of "veclen" components of "fld" (the first ones by default: the x, y and z of a
   // flow stored component by component), on fld's mesh.
   group FLDvector_of {
      int active;
      group &fld;
      int veclen = 3;
      int last => fld.nnode_data - 1;
      group plane {
         int components[] => {0, min(1, <-.last)};
         int sub_components[] = {0, 0};
         double speed => sqrt(max_array(<-.v[][0] * <-.v[][0] + <-.v[][1] * <-.v[][1]));
      };
      group space {
         int components[] => {0, min(1, <-.last), min(2, <-.last)};
         int sub_components[] = {0, 0, 0};
         double speed => sqrt(max_array(<-.v[][0] * <-.v[][0] + <-.v[][1] * <-.v[][1] +
                                        <-.v[][2] * <-.v[][2]));
      };
      group &kinds[] => {plane, space};
      group &kind => kinds[veclen > 2];
      Templates.Keltrova.DVextr_vector vec {
         int+req active => <-.active;
         &in => <-.fld;
         veclen => <-.veclen;
         components => <-.kind.components;
         sub_components => <-.kind.sub_components;
      };
      group &out => vec.out_fld;
      // The fastest speed.
      float &v => vec.out.node_data[0].values;
      double speed => kind.speed;
   };

   // A structured field of one or two dimensions standing up out of its plane by its data:
   // the nodes keep their place (in index space when "by_index" is 1) and gain one more
   // coordinate, "scale" times the data less "base". "uvs" gives every node's place in index
   // space from 0 to 1, for a texture. The helpers below that hold modules run them only while
   // their "active" has a value (see FLDmethod).
   group FLDlift {
      int active;
      group &fld;
      int component = 0;
      double base = 0;
      double scale = 1;
      int by_index = 0;
      int ndim => fld.ndim;
      // What differs between a line (1-D) and a plane (2-D).
      group line {
         float unit[] = {0, 1};
         int place_comps[] = {0};
         int comps[] = {0, 1};
         int subs[] = {0, 0};
      };
      group plane {
         float unit[] = {0, 0, 1, 1};
         int place_comps[] = {0, 1};
         int comps[] = {0, 0, 1};
         int subs[] = {0, 1, 0};
      };
      group &kinds[] => {line, plane};
      group &kind => kinds[ndim > 1];
      Mesh_Unif unit {
         ndim => <-.fld.ndim;
         dims => <-.fld.dims;
         nspace => <-.fld.ndim;
         points => <-.kind.unit;
      };
      group &place_choice[] => {fld, unit};
      group &place => place_choice[by_index != 0];
      Templates.Keltrova.DVxform_coord xyz {
         int+req active => <-.active;
         &in => <-.place;
         comp => <-.kind.place_comps;
      };
      Templates.Keltrova.DVxform_coord uvs {
         int+req active => <-.active;
         &in => <-.unit;
         comp => <-.kind.place_comps;
      };
      FLDone_comp data { active => <-.active; &fld => <-.fld; component => <-.component; };
      Templates.Keltrova.DVdata_math height {
         int+req active => <-.active;
         &in1 => <-.data.pick.out;
         data_type = 4;
         operation => "(#1 - (" + <-.base + ")) * (" + <-.scale + ")";
      };
      Node_Data parts {
         nnodes => <-.fld.nnodes;
         nnode_data = 2;
         node_data[0] { veclen => <-.<-.<-.ndim; values => <-.<-.<-.xyz.coord; };
         node_data[1] { veclen = 1; values => <-.<-.<-.height.out_nd.node_data[0].values; };
      };
      Templates.Keltrova.DVextr_vector lifted {
         int+req active => <-.active;
         &in => <-.parts;
         veclen => <-.ndim + 1;
         components => <-.kind.comps;
         sub_components => <-.kind.subs;
      };
      Field_Struct out {
         ndim => <-.fld.ndim;
         dims => <-.fld.dims;
         nspace => <-.ndim + 1;
         coordinates { values => <-.<-.lifted.out.node_data[0].values; };
         nnode_data => <-.data.out.nnode_data;
         node_data => <-.data.out.node_data;
      };
   };

   // ---------------------------------------------------------------------------------------
   // What every method module has (see the head of the file).
   macro FLDmethod {
      int do = 0;
      string label = "Method";
      Field &fld_in => <-.fld_in;
      group &off;
      group &in_choice[] => {off, fld_in};
      group &in => in_choice[do != 0];
      // Every module of a method requires "active", which has a value only while "do" is 1:
      // an idle module stays idle whatever its input does.
      group on { int yes = 1; };
      group &on_choice[] => {off, on};
      int active => on_choice[do != 0].yes;
      group Params {
         int component = 0;
      };
      // The component a surface starts from: a flow's own components, the first ones (as many
      // as the field has axes), give planes through the flow's axis, seen edge on from the
      // front; the first component after them is what the flow carries.
      int scalar_comp => (fld_in.nnode_data > fld_in.nspace) * fld_in.nspace;
      FLDrange range { &fld => <-.in; component => <-.Params.component; };
      FLDextent extent { &fld => <-.in; };
      DMAP.DefaultDatamap datamap {
         dataMin => <-.range.lo;
         dataMax => <-.range.hi;
      };
      GDM.DefaultObject DataObject {
         name => <-.label;
         visible => <-.do;
         dmap => <-.datamap;
      };
      olink obj => DataObject;
      UI.UIoption menu_item {
         label => <-.label;
         set => <-.do;
      };
      UI.UItoggle bar_toggle {
         parent => Keltrovacontroller.UI.MethodBar.panel;
         width = 120;
         height = 24;
         label => <-.label;
         set => <-.do;
      };
      UIframe panel {
         parent => Keltrovacontroller.UI.ControlPanel.panel;
         width = 250;
         height = 150;
         visible => <-.do;
      };
      UI.UIlabel title {
         parent => <-.panel;
         x = 5; y = 5; width = 235; height = 22;
         alignment = 0;
         label => <-.label;
      };
      UI.UIlabel component_label {
         parent => <-.panel;
         x = 5; y = 30; width = 110; height = 24;
         alignment = 0;
         label = "Component";
      };
      UI.UIfield component_field {
         parent => <-.panel;
         x = 120; y = 30; width = 120; height = 24;
         decimalPoints = 0;
         mode = 1;
         min = 0;
         max => <-.fld_in.nnode_data - 1;
         value => <-.Params.component;
      };
      omethod+notify_inst attach = "KTmethod_attach";
      omethod+notify_deinst detach = "KTmethod_detach";
      // Switched on, its frame goes to the top of the control panel.
      omethod arrange(.do) = "KTmethod_arrange";
   };

   // A method with one level of its component: the level starts in the middle of the range,
   // and the frame has a slider for it.
   FLDmethod FLDlevel_method {
      Params {
         double level => <-.range.mid;
      };
      UI.UIslider level_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Level";
         min => <-.range.lo;
         max => <-.range.hi;
         increment => 0.1 * (<-.range.hi - <-.range.lo);
         decimalPoints = 3;
         value => <-.Params.level;
      };
   };

   // A method on node planes of a structured field: "axis" and "plane" (the middle one by
   // default) choose the plane; its array form takes "nplanes" planes spread evenly.
   FLDmethod FLDslice_method {
      Params {
         int axis => <-.in.ndim - 1;
         int plane => <-.in.dims[axis] / 2;
      };
      Templates.Keltrova.DVorthoslice slice {
         int+req active => <-.active;
         &in => <-.in;
         axis => <-.Params.axis;
         plane => <-.Params.plane;
      };
      UI.UIlabel axis_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Axis";
      };
      UI.UIfield axis_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 0; mode = 1; min = 0;
         max => <-.in.ndim - 1;
         value => <-.Params.axis;
      };
      UI.UIslider plane_slider {
         parent => <-.panel;
         x = 5; y = 90; width = 235; height = 60;
         title = "Plane";
         mode = 1;
         decimalPoints = 0;
         min = 0;
         max => <-.in.dims[<-.Params.axis] - 1;
         increment = 1;
         value => <-.Params.plane;
      };
   };
   FLDmethod FLDslices_method {
      Params {
         int axis => <-.in.ndim - 1;
         int last => <-.in.dims[axis] - 1;
         int planes[] => {last / 4, last / 2, (3 * last) / 4};
      };
      Templates.Keltrova.DVorthoslice slice0 { int+req active => <-.active; &in => <-.in; axis => <-.Params.axis; plane => <-.Params.planes[0]; };
      Templates.Keltrova.DVorthoslice slice1 { int+req active => <-.active; &in => <-.in; axis => <-.Params.axis; plane => <-.Params.planes[1]; };
      Templates.Keltrova.DVorthoslice slice2 { int+req active => <-.active; &in => <-.in; axis => <-.Params.axis; plane => <-.Params.planes[2]; };
      GDM.DefaultObject part0 { dmap => <-.datamap; };
      GDM.DefaultObject part1 { dmap => <-.datamap; };
      GDM.DefaultObject part2 { dmap => <-.datamap; };
      DataObject { objects => {<-.part0, <-.part1, <-.part2}; };
      UI.UIlabel axis_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Axis";
      };
      UI.UIfield axis_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 0; mode = 1; min = 0;
         max => <-.in.ndim - 1;
         value => <-.Params.axis;
      };
   };

   // ---------------------------------------------------------------------------------------
   // Outlines and outer faces.

   // The outline of the field's box.
   FLDmethod FLDBounds3D {
      label = "Bounds";
      Params {
         int edges = 0;
      };
      Templates.Keltrova.DVbounds bounds {
         int+req active => <-.active;
         &in => <-.in;
         hull = 1;
         edges => <-.Params.edges;
         imin = 1; imax = 1; jmin = 1; jmax = 1; kmin = 1; kmax = 1;
      };
      DataObject { input => <-.bounds.out; dmap =>; };
      UI.UItoggle edges_toggle {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 24;
         label = "Grid lines on the faces";
         set => <-.Params.edges;
      };
   };
   FLDBounds3D FLDBounds2D;

   // The outer faces, coloured by the component.
   FLDmethod FLDExtface {
      label = "External faces";
      Templates.Keltrova.DVbounds faces {
         int+req active => <-.active;
         &in => <-.in;
         hull = 0;
         faces = 1;
         imin = 1; imax = 1; jmin = 1; jmax = 1; kmin = 1; kmax = 1;
         data = 1;
         component => <-.Params.component;
      };
      DataObject { input => <-.faces.out; };
   };

   // The grid lines on the outer faces, coloured by the component.
   FLDmethod FLDExtline {
      label = "External lines";
      Templates.Keltrova.DVbounds lines {
         int+req active => <-.active;
         &in => <-.in;
         hull = 0;
         edges = 1;
         imin = 1; imax = 1; jmin = 1; jmax = 1; kmin = 1; kmax = 1;
         data = 1;
         component => <-.Params.component;
      };
      DataObject { input => <-.lines.out; };
   };

   // ---------------------------------------------------------------------------------------
   // Surfaces and volumes of equal value.

   // The surface where the component has the level, coloured by "color_comp" (the component
   // itself by default).
   FLDlevel_method FLDIsosurf {
      label = "Isosurface";
      Params {
         component => <-.scalar_comp;
         int color_comp => component;
      };
      Templates.Keltrova.DVmt_iso iso {
         int+req active => <-.active;
         &in => <-.in;
         level => <-.Params.level;
         component => <-.Params.component;
      };
      Templates.Keltrova.DVnmap colours {
         int+req active => <-.active;
         &in => <-.in;
         &nparam => <-.iso.nparam;
         map_comp => {<-.Params.color_comp};
      };
      Field surface {
         nnodes => <-.iso.out.nnodes;
         nspace => <-.iso.out.nspace;
         coordinates { values => <-.<-.iso.out.coordinates.values; };
         ncell_sets => <-.iso.out.ncell_sets;
         cell_set => <-.iso.out.cell_set;
         nnode_data => <-.colours.out.nnode_data;
         node_data => <-.colours.out.node_data;
      };
      datamap {
         dataMin => min_array(<-.in.node_data[<-.Params.color_comp].values);
         dataMax => max_array(<-.in.node_data[<-.Params.color_comp].values);
      };
      DataObject { input => <-.surface; };
   };

   // Three surfaces of equal value inside one another, the outer ones the more transparent.
   FLDmethod FLDIsonest {
      label = "Nested isosurfaces";
      Params {
         component => <-.scalar_comp;
         float levels[] => <-.range.lo + (<-.range.hi - <-.range.lo) * {0.25, 0.5, 0.75};
         float opacity = 0.35;
      };
      Templates.Keltrova.DVmt_iso iso0 { int+req active => <-.active; &in => <-.in; level => <-.Params.levels[0]; component => <-.Params.component; };
      Templates.Keltrova.DVmt_iso iso1 { int+req active => <-.active; &in => <-.in; level => <-.Params.levels[1]; component => <-.Params.component; };
      Templates.Keltrova.DVmt_iso iso2 { int+req active => <-.active; &in => <-.in; level => <-.Params.levels[2]; component => <-.Params.component; };
      Templates.Keltrova.DVnmap map0 { int+req active => <-.active; &in => <-.in; &nparam => <-.iso0.nparam; map_comp => {<-.Params.component}; };
      Templates.Keltrova.DVnmap map1 { int+req active => <-.active; &in => <-.in; &nparam => <-.iso1.nparam; map_comp => {<-.Params.component}; };
      Templates.Keltrova.DVnmap map2 { int+req active => <-.active; &in => <-.in; &nparam => <-.iso2.nparam; map_comp => {<-.Params.component}; };
      Field surface0 {
         nnodes => <-.iso0.out.nnodes; nspace => <-.iso0.out.nspace;
         coordinates { values => <-.<-.iso0.out.coordinates.values; };
         ncell_sets => <-.iso0.out.ncell_sets; cell_set => <-.iso0.out.cell_set;
         nnode_data => <-.map0.out.nnode_data; node_data => <-.map0.out.node_data;
      };
      Field surface1 {
         nnodes => <-.iso1.out.nnodes; nspace => <-.iso1.out.nspace;
         coordinates { values => <-.<-.iso1.out.coordinates.values; };
         ncell_sets => <-.iso1.out.ncell_sets; cell_set => <-.iso1.out.cell_set;
         nnode_data => <-.map1.out.nnode_data; node_data => <-.map1.out.node_data;
      };
      Field surface2 {
         nnodes => <-.iso2.out.nnodes; nspace => <-.iso2.out.nspace;
         coordinates { values => <-.<-.iso2.out.coordinates.values; };
         ncell_sets => <-.iso2.out.ncell_sets; cell_set => <-.iso2.out.cell_set;
         nnode_data => <-.map2.out.nnode_data; node_data => <-.map2.out.node_data;
      };
      // The lowest level encloses the others where the data peaks inside: it is the most
      // transparent.
      GDM.DefaultProps props0 { transparency => <-.Params.opacity * 0.6; };
      GDM.DefaultProps props1 { transparency => <-.Params.opacity; };
      GDM.DefaultProps props2 { transparency = 1; };
      GDM.DefaultObject surf0 { input => <-.surface0; dmap => <-.datamap; props => <-.props0; };
      GDM.DefaultObject surf1 { input => <-.surface1; dmap => <-.datamap; props => <-.props1; };
      GDM.DefaultObject surf2 { input => <-.surface2; dmap => <-.datamap; props => <-.props2; };
      DataObject { objects => {<-.surf0, <-.surf1, <-.surf2}; };
      UI.UIslider opacity_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Opacity";
         min = 0; max = 1; increment = 0.1;
         value => <-.Params.opacity;
      };
   };

   // The part of the field where the component is at or above the level (below it with
   // "above" 0), drawn by its outer faces.
   FLDlevel_method FLDIsovolume {
      label = "Isovolume";
      Params {
         int above = 1;
      };
      Templates.Keltrova.DVmt_cut cut {
         int+req active => <-.active;
         &in => <-.in;
         level => <-.Params.level;
         cut_comp => <-.Params.component;
         above => <-.Params.above;
         map_comp => {<-.Params.component};
      };
      DataObject { input => <-.cut.out; };
      UI.UItoggle above_toggle {
         parent => <-.panel;
         x = 5; y = 125; width = 235; height = 24;
         label = "At or above the level";
         set => <-.Params.above;
      };
   };

   // ---------------------------------------------------------------------------------------
   // Colour bands and lines of equal value.

   // Filled bands between evenly spread levels over a 2-D field.
   FLDmethod FLDContour2D {
      label = "Contour";
      Params {
         float levels[] => <-.range.bands;
         int lines = 0;
      };
      Templates.Keltrova.DVsolid_contour bands {
         int+req active => <-.active;
         &in => <-.in;
         level => <-.Params.levels;
         contour_comp => <-.Params.component;
         contour_lines => <-.Params.lines;
      };
      GDM.DefaultObject band_lines { input => <-.bands.lines; };
      DataObject { input => <-.bands.out; objects => {<-.band_lines}; };
      UI.UItoggle lines_toggle {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 24;
         label = "Lines between the bands";
         set => <-.Params.lines;
      };
   };
   // The bands on a node plane of a volume.
   FLDslice_method FLDContour3D {
      label = "Contour";
      Params {
         float levels[] => <-.range.bands;
      };
      Templates.Keltrova.DVsolid_contour bands {
         int+req active => <-.active;
         &in => <-.slice.out;
         level => <-.Params.levels;
         contour_comp => <-.Params.component;
      };
      DataObject { input => <-.bands.out; };
   };
   // The bands on three planes.
   FLDslices_method FLDArContour3D {
      label = "Contour planes";
      Params {
         float levels[] => <-.range.bands;
      };
      Templates.Keltrova.DVsolid_contour bands0 { int+req active => <-.active; &in => <-.slice0.out; level => <-.Params.levels; contour_comp => <-.Params.component; };
      Templates.Keltrova.DVsolid_contour bands1 { int+req active => <-.active; &in => <-.slice1.out; level => <-.Params.levels; contour_comp => <-.Params.component; };
      Templates.Keltrova.DVsolid_contour bands2 { int+req active => <-.active; &in => <-.slice2.out; level => <-.Params.levels; contour_comp => <-.Params.component; };
      part0 { input => <-.bands0.out; };
      part1 { input => <-.bands1.out; };
      part2 { input => <-.bands2.out; };
   };

   // Lines of equal value at evenly spread levels over a 2-D field, each coloured by its level.
   FLDmethod FLDIsoline2D {
      label = "Isolines";
      Params {
         float levels[] => <-.range.levels;
      };
      Templates.Keltrova.DVisoline lines {
         int+req active => <-.active;
         &in => <-.in;
         level => <-.Params.levels;
         component => <-.Params.component;
         color = 1;
      };
      DataObject { input => <-.lines.out; };
   };
   FLDslice_method FLDIsoline3D {
      label = "Isolines";
      Params {
         float levels[] => <-.range.levels;
      };
      Templates.Keltrova.DVisoline lines {
         int+req active => <-.active;
         &in => <-.slice.out;
         level => <-.Params.levels;
         component => <-.Params.component;
         color = 1;
      };
      DataObject { input => <-.lines.out; };
   };
   FLDslices_method FLDArIsoline3D {
      label = "Isoline planes";
      Params {
         float levels[] => <-.range.levels;
      };
      Templates.Keltrova.DVisoline lines0 { int+req active => <-.active; &in => <-.slice0.out; level => <-.Params.levels; component => <-.Params.component; color = 1; };
      Templates.Keltrova.DVisoline lines1 { int+req active => <-.active; &in => <-.slice1.out; level => <-.Params.levels; component => <-.Params.component; color = 1; };
      Templates.Keltrova.DVisoline lines2 { int+req active => <-.active; &in => <-.slice2.out; level => <-.Params.levels; component => <-.Params.component; color = 1; };
      part0 { input => <-.lines0.out; };
      part1 { input => <-.lines1.out; };
      part2 { input => <-.lines2.out; };
   };

   // ---------------------------------------------------------------------------------------
   // Nodes, graphs and probes.

   // A marker at every node, coloured by the component, sized by the field's extent.
   FLDmethod FLDMarker {
      label = "Markers";
      Params {
         double size => 0.02 * <-.extent.size;
      };
      Templates.Keltrova.DVglyph markers {
         int+req active => <-.active;
         &in => <-.in;
         &glyph => <-.marker_glyph;
         normalize = 1;
         scale => <-.Params.size;
         map_comp => <-.Params.component;
      };
      FLDmarker_glyph marker_glyph;
      DataObject { input => <-.markers.out; };
      UI.UIlabel size_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Size";
      };
      UI.UIfield size_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 4; min = 0;
         value => <-.Params.size;
      };
   };

   // The component as a line graph: over the node index of 1-D data, over the middle row of
   // 2-D data; the graph is as high as two thirds of its width.
   FLDmethod FLDGraph {
      label = "Graph";
      Params {
         int row => <-.in.dims[min(1, <-.in.ndim - 1)] / 2;
      };
      group &one_d => row_pick[in.ndim > 1];
      group &row_pick[] => {in, row.out};
      // The row is cut only from 2-D data.
      int row_active => on_choice[(do != 0) && (in.ndim > 1)].yes;
      Templates.Keltrova.DVorthoslice row {
         int+req active => <-.row_active;
         &in => <-.in;
         axis = 1;
         plane => <-.Params.row;
      };
      FLDlift graph { active => <-.active;
         &fld => <-.one_d;
         component => <-.Params.component;
         by_index = 1;
         base => <-.range.lo;
         scale => 0.66 / (<-.range.hi - <-.range.lo);
      };
      DataObject { input => <-.graph.out; };
   };

   // The value of the component at a point (the middle of the field at first): a marker there,
   // coloured by it, and the value in the frame.
   FLDmethod FLDProbe {
      label = "Probe";
      Params {
         float xyz[] => <-.extent.node;
      };
      // The point in the field's space: its first two coordinates in a plane.
      group in_plane { float xyz[] => {<-.Params.xyz[0], <-.Params.xyz[1]}; };
      group in_space { float xyz[] => <-.Params.xyz; };
      group &spaces[] => {in_plane, in_space};
      group &space => spaces[in.nspace > 2];
      Mesh point {
         nnodes = 1;
         nspace => cache(<-.in.nspace);
         coordinates { values => <-.<-.space.xyz; };
         ncell_sets = 1;
         cell_set[0] {
            cell_nnodes = 1; cell_corner_nnodes = 1; cell_ndim = 0; cell_order = 1;
            cell_type = 1; cell_name = "Point";
            ncells = 1;
            node_connect_list = {0};
         };
      };
      Templates.Keltrova.DVinterp_data sample {
         int+req active => <-.active;
         &in => <-.in;
         &probe => <-.point;
         comps => {<-.Params.component};
      };
      double value => sample.out.node_data[0].values[0][0];
      FLDmarker_glyph marker_glyph;
      Templates.Keltrova.DVglyph marker {
         int+req active => <-.active;
         &in => <-.sample.out;
         &glyph => <-.marker_glyph;
         normalize = 1;
         scale => 0.1 * <-.extent.size;
      };
      DataObject { input => <-.marker.out; };
      UI.UIlabel point_label {
         parent => <-.panel; x = 5; y = 60; width = 235; height = 22;
         alignment = 0;
         label = "Point x, y, z";
      };
      UI.UIfield x_field {
         parent => <-.panel; x = 5; y = 85; width = 75; height = 24;
         decimalPoints = 3; value => <-.Params.xyz[0];
      };
      UI.UIfield y_field {
         parent => <-.panel; x = 85; y = 85; width = 75; height = 24;
         decimalPoints = 3; value => <-.Params.xyz[1];
      };
      UI.UIfield z_field {
         parent => <-.panel; x = 165; y = 85; width = 75; height = 24;
         decimalPoints = 3; value => <-.Params.xyz[2];
      };
      UI.UIlabel value_label {
         parent => <-.panel; x = 5; y = 115; width = 110; height = 24;
         alignment = 0;
         label = "Value";
      };
      UI.UIfield value_field {
         parent => <-.panel; x = 120; y = 115; width = 120; height = 24;
         decimalPoints = 4; outputOnly = 1;
         value => <-.value;
      };
   };

   // ---------------------------------------------------------------------------------------
   // Vectors, streamlines and particles. The vector is made of the first components of the
   // field (as many as it has axes); the arrows are scaled so that the fastest is a twentieth
   // of the field's extent.

   // Their colours run from still (blue) to the fastest (red).
   FLDmethod FLDvector_method {
      Params {
         double scale => 0.05 * <-.extent.size / <-.flow.speed;
      };
      FLDvector_of flow { active => <-.active; &fld => <-.in; veclen => cache(<-.in.nspace); };
      FLDarrow_glyph arrow_glyph;
      group &glyph => arrow_glyph;
      UI.UIlabel scale_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Scale";
      };
      UI.UIfield scale_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 4; min = 0;
         value => <-.Params.scale;
      };
   };
   // Arrows at every node of 1-D or 2-D data.
   FLDvector_method FLDVector1D {
      label = "Vectors";
      Templates.Keltrova.DVglyph arrows {
         int+req active => <-.active;
         &in => <-.flow.out;
         &glyph => <-.glyph;
         vector = 1;
         scale => <-.Params.scale;
      };
      DataObject { input => <-.arrows.out; };
      datamap { dataMin =>; dataMax =>; dataMin = 0; dataMax => <-.flow.speed; };
   };
   FLDVector1D FLDVector2D;
   // Arrows on a node plane of a volume.
   FLDvector_method FLDVector3D {
      label = "Vectors";
      Params {
         int axis => <-.in.ndim - 1;
         int plane => <-.in.dims[axis] / 2;
      };
      Templates.Keltrova.DVorthoslice slice { int+req active => <-.active; &in => <-.flow.out; axis => <-.Params.axis; plane => <-.Params.plane; };
      Templates.Keltrova.DVglyph arrows {
         int+req active => <-.active;
         &in => <-.slice.out;
         &glyph => <-.glyph;
         vector = 1;
         scale => <-.Params.scale;
      };
      DataObject { input => <-.arrows.out; };
      datamap { dataMin =>; dataMax =>; dataMin = 0; dataMax => <-.flow.speed; };
   };
   // Arrows on three planes.
   FLDvector_method FLDArVector3D {
      label = "Vector planes";
      Params {
         int axis => <-.in.ndim - 1;
         int last => <-.in.dims[axis] - 1;
         int planes[] => {last / 4, last / 2, (3 * last) / 4};
      };
      Templates.Keltrova.DVorthoslice slice0 { int+req active => <-.active; &in => <-.flow.out; axis => <-.Params.axis; plane => <-.Params.planes[0]; };
      Templates.Keltrova.DVorthoslice slice1 { int+req active => <-.active; &in => <-.flow.out; axis => <-.Params.axis; plane => <-.Params.planes[1]; };
      Templates.Keltrova.DVorthoslice slice2 { int+req active => <-.active; &in => <-.flow.out; axis => <-.Params.axis; plane => <-.Params.planes[2]; };
      Templates.Keltrova.DVglyph arrows0 { int+req active => <-.active; &in => <-.slice0.out; &glyph => <-.glyph; vector = 1; scale => <-.Params.scale; };
      Templates.Keltrova.DVglyph arrows1 { int+req active => <-.active; &in => <-.slice1.out; &glyph => <-.glyph; vector = 1; scale => <-.Params.scale; };
      Templates.Keltrova.DVglyph arrows2 { int+req active => <-.active; &in => <-.slice2.out; &glyph => <-.glyph; vector = 1; scale => <-.Params.scale; };
      GDM.DefaultObject part0 { input => <-.arrows0.out; dmap => <-.datamap; };
      GDM.DefaultObject part1 { input => <-.arrows1.out; dmap => <-.datamap; };
      GDM.DefaultObject part2 { input => <-.arrows2.out; dmap => <-.datamap; };
      DataObject { objects => {<-.part0, <-.part1, <-.part2}; };
      datamap { dataMin =>; dataMax =>; dataMin = 0; dataMax => <-.flow.speed; };
   };

   // Streamlines from seeds across the field: along a line through its middle ("nseeds" of
   // them), or, in the array form, over a plane through its middle ("nseeds" by "nseeds").
   // They are coloured by the speed.
   FLDmethod FLDstream_method {
      Params {
         int nseeds = 12;
         int order = 4;
         int forw_back = 1;
         int max_seg = 1000;
      };
      FLDvector_of flow { active => <-.active; &fld => <-.in; veclen => cache(<-.in.nspace); };
      Templates.Keltrova.DVmt_stream lines {
         int+req active => <-.active;
         &in => <-.flow.out;
         &probe => <-.seeds;
         order => <-.Params.order;
         forw_back => <-.Params.forw_back;
         max_seg => <-.Params.max_seg;
         nseg = 4;
      };
      FLDone_comp speed { active => <-.active; &fld => <-.lines.out; component = 1; };
      range { fld => <-.lines.out; component = 1; };
      DataObject { input => <-.speed.out; };
      UI.UIslider seeds_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Seeds";
         mode = 1; decimalPoints = 0; min = 1; max = 50; increment = 5;
         value => <-.Params.nseeds;
      };
      UI.UItoggle forward_toggle {
         parent => <-.panel;
         x = 5; y = 125; width = 235; height = 24;
         label = "Along the flow";
         set => <-.Params.forw_back;
      };
   };
   FLDstream_method FLDStream2D {
      label = "Streamlines";
      // Across the field at the middle of x, along y.
      Mesh_Unif seeds {
         ndim = 1;
         dims => {<-.Params.nseeds};
         nspace = 2;
         points => {<-.extent.mid[0], <-.extent.lo[1] + 0.05 * (<-.extent.hi[1] - <-.extent.lo[1]),
                    <-.extent.mid[0], <-.extent.hi[1] - 0.05 * (<-.extent.hi[1] - <-.extent.lo[1])};
      };
   };
   FLDstream_method FLDStream3D {
      label = "Streamlines";
      // Across the middle of the box along x.
      Mesh_Unif seeds {
         ndim = 1;
         dims => {<-.Params.nseeds};
         nspace = 3;
         points => {<-.extent.lo[0] + 0.05 * (<-.extent.hi[0] - <-.extent.lo[0]),
                    <-.extent.mid[1], <-.extent.mid[2],
                    <-.extent.hi[0] - 0.05 * (<-.extent.hi[0] - <-.extent.lo[0]),
                    <-.extent.mid[1], <-.extent.mid[2]};
      };
   };
   FLDstream_method FLDArStream3D {
      label = "Streamlines";
      Params { nseeds = 6; };
      // Over the middle plane across z.
      Mesh_Unif seeds {
         ndim = 2;
         dims => {<-.Params.nseeds, <-.Params.nseeds};
         nspace = 3;
         points => {<-.extent.lo[0] + 0.05 * (<-.extent.hi[0] - <-.extent.lo[0]),
                    <-.extent.lo[1] + 0.05 * (<-.extent.hi[1] - <-.extent.lo[1]),
                    <-.extent.mid[2],
                    <-.extent.hi[0] - 0.05 * (<-.extent.hi[0] - <-.extent.lo[0]),
                    <-.extent.hi[1] - 0.05 * (<-.extent.hi[1] - <-.extent.lo[1]),
                    <-.extent.mid[2]};
      };
   };

   // Particles carried along the streamlines: released every "release_interval" and shown
   // where they are at "time" (at first, a quarter of the time the fastest takes across the
   // field), as white markers, each with a tail of the last "tail" segments of its line behind
   // it, coloured by the speed.
   FLDStream2D FLDAdvect2D {
      label = "Particles";
      // The seeds across the field at the middle of y, along x: a uniform line of seeds runs
      // along its first axis only, so a line along y would put every seed on one point.
      seeds {
         points => {<-.extent.lo[0] + 0.05 * (<-.extent.hi[0] - <-.extent.lo[0]), <-.extent.mid[1],
                    <-.extent.hi[0] - 0.05 * (<-.extent.hi[0] - <-.extent.lo[0]), <-.extent.mid[1]};
      };
      Params {
         double time => 0.25 * <-.extent.size / <-.flow.speed;
         double release_interval => 0.25 * time;
         double marker_size => 0.03 * <-.extent.size;
         int tail = 12;
      };
      Templates.Keltrova.KTtailed_advect particles {
         int+req active => <-.active;
         &in => <-.lines.out;
         time => <-.Params.time;
         release_interval => <-.Params.release_interval;
         tracer_len => <-.Params.tail;
         tracer_style = 1;
      };
      FLDmarker_glyph marker_glyph;
      Templates.Keltrova.DVglyph markers {
         int+req active => <-.active;
         &in => <-.particles.out;
         &glyph => <-.marker_glyph;
         normalize = 1;
         scale => <-.Params.marker_size;
      };
      FLDone_comp tail_speed { active => <-.active; &fld => <-.particles.out_tracer; component = 1; };
      DMAP.GreyDatamap white { DatamapValue[0] { v2 = 1.0; v3 = 1.0; v4 = 1.0; }; };
      GDM.DefaultObject tails_part { input => <-.tail_speed.out; dmap => <-.datamap; };
      GDM.DefaultObject markers_part { input => <-.markers.out; dmap => <-.white; };
      DataObject { input =>; objects => {<-.tails_part, <-.markers_part}; };
      UI.UIslider time_slider {
         parent => <-.panel;
         x = 5; y = 155; width = 235; height = 60;
         title = "Time";
         min = 0;
         max => 4 * <-.extent.size / <-.flow.speed;
         increment => 0.4 * <-.extent.size / <-.flow.speed;
         decimalPoints = 3;
         value => <-.Params.time;
      };
      UI.UIslider tail_slider {
         parent => <-.panel;
         x = 5; y = 220; width = 235; height = 60;
         title = "Tail (segments)";
         mode = 1; decimalPoints = 0; min = 0; max = 100; increment = 4;
         value => <-.Params.tail;
      };
      panel { height = 290; };
   };
   FLDStream3D FLDAdvect3D {
      label = "Particles";
      Params {
         double time => 0.25 * <-.extent.size / <-.flow.speed;
         double release_interval => 0.25 * time;
         double marker_size => 0.03 * <-.extent.size;
         int tail = 12;
      };
      Templates.Keltrova.KTtailed_advect particles {
         int+req active => <-.active;
         &in => <-.lines.out;
         time => <-.Params.time;
         release_interval => <-.Params.release_interval;
         tracer_len => <-.Params.tail;
         tracer_style = 1;
      };
      FLDmarker_glyph marker_glyph;
      Templates.Keltrova.DVglyph markers {
         int+req active => <-.active;
         &in => <-.particles.out;
         &glyph => <-.marker_glyph;
         normalize = 1;
         scale => <-.Params.marker_size;
      };
      FLDone_comp tail_speed { active => <-.active; &fld => <-.particles.out_tracer; component = 1; };
      DMAP.GreyDatamap white { DatamapValue[0] { v2 = 1.0; v3 = 1.0; v4 = 1.0; }; };
      GDM.DefaultObject tails_part { input => <-.tail_speed.out; dmap => <-.datamap; };
      GDM.DefaultObject markers_part { input => <-.markers.out; dmap => <-.white; };
      DataObject { input =>; objects => {<-.tails_part, <-.markers_part}; };
      UI.UIslider time_slider {
         parent => <-.panel;
         x = 5; y = 155; width = 235; height = 60;
         title = "Time";
         min = 0;
         max => 4 * <-.extent.size / <-.flow.speed;
         increment => 0.4 * <-.extent.size / <-.flow.speed;
         decimalPoints = 3;
         value => <-.Params.time;
      };
      UI.UIslider tail_slider {
         parent => <-.panel;
         x = 5; y = 220; width = 235; height = 60;
         title = "Tail (segments)";
         mode = 1; decimalPoints = 0; min = 0; max = 100; increment = 4;
         value => <-.Params.tail;
      };
      panel { height = 290; };
   };
   FLDArStream3D FLDArAdvect3D {
      label = "Particles";
      Params {
         double time => 0.25 * <-.extent.size / <-.flow.speed;
         double release_interval => 0.25 * time;
         double marker_size => 0.03 * <-.extent.size;
         int tail = 12;
      };
      Templates.Keltrova.KTtailed_advect particles {
         int+req active => <-.active;
         &in => <-.lines.out;
         time => <-.Params.time;
         release_interval => <-.Params.release_interval;
         tracer_len => <-.Params.tail;
         tracer_style = 1;
      };
      FLDmarker_glyph marker_glyph;
      Templates.Keltrova.DVglyph markers {
         int+req active => <-.active;
         &in => <-.particles.out;
         &glyph => <-.marker_glyph;
         normalize = 1;
         scale => <-.Params.marker_size;
      };
      FLDone_comp tail_speed { active => <-.active; &fld => <-.particles.out_tracer; component = 1; };
      DMAP.GreyDatamap white { DatamapValue[0] { v2 = 1.0; v3 = 1.0; v4 = 1.0; }; };
      GDM.DefaultObject tails_part { input => <-.tail_speed.out; dmap => <-.datamap; };
      GDM.DefaultObject markers_part { input => <-.markers.out; dmap => <-.white; };
      DataObject { input =>; objects => {<-.tails_part, <-.markers_part}; };
      UI.UIslider time_slider {
         parent => <-.panel;
         x = 5; y = 155; width = 235; height = 60;
         title = "Time";
         min = 0;
         max => 4 * <-.extent.size / <-.flow.speed;
         increment => 0.4 * <-.extent.size / <-.flow.speed;
         decimalPoints = 3;
         value => <-.Params.time;
      };
      UI.UIslider tail_slider {
         parent => <-.panel;
         x = 5; y = 220; width = 235; height = 60;
         title = "Tail (segments)";
         mode = 1; decimalPoints = 0; min = 0; max = 100; increment = 4;
         value => <-.Params.tail;
      };
      panel { height = 290; };
   };

   // ---------------------------------------------------------------------------------------
   // Volumes.

   // Volume rendering of a uniform field: the component scaled to bytes over its range (what
   // the OpenGL renderer's textured slices take), coloured through the datamap, whose opacity
   // rises from nothing at the low end to "opacity" per unit of distance at the high end. The
   // software renderer ray-casts, OpenGL draws textured slices.
   FLDmethod FLDVolren {
      label = "Volume rendering";
      Params {
         float opacity = 0.5;
      };
      FLDone_comp data { active => <-.active; &fld => <-.in; component => <-.Params.component; };
      Templates.Keltrova.DVdata_math bytes {
         int+req active => <-.active;
         &in1 => <-.data.pick.out;
         data_type = 1;
         operation => "(#1 - (" + <-.range.lo + ")) * (" + 255.0 / (<-.range.hi - <-.range.lo) + ")";
      };
      Render_Volume+Field_Unif volume {
         ndim => <-.in.ndim;
         dims => <-.in.dims;
         nspace => <-.in.nspace;
         points => <-.in.points;
         nnode_data => <-.bytes.out_nd.nnode_data;
         node_data => <-.bytes.out_nd.node_data;
      };
      datamap {
         dataMin =>;
         dataMax =>;
         dataMin = 0;
         dataMax = 255;
         DatamapValue[0] { v1 = 0.0; };
         DatamapValue[1] { v1 => <-.<-.<-.Params.opacity; };
      };
      GDM.DefaultModes modes { mode => {0, 0, 0, 3 - Templates.Keltrova.CONFIG.gd_default_renderer, 0}; };
      DataObject { input => <-.volume; modes => <-.modes; };
      UI.UIslider opacity_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Opacity";
         min = 0; max = 2; increment = 0.2;
         value => <-.Params.opacity;
      };
   };

   // A block cut out of the volume's corner at the node "xyz" (its middle at first), the walls
   // of the cut and the box's sides coloured by the data.
   FLDmethod FLDBrick3D {
      label = "Brick";
      Params {
         int xyz[] => <-.in.dims / 2;
         int sides = 1;
      };
      Templates.Keltrova.DVexcavate_brick3d brick {
         int+req active => <-.active;
         &in => <-.in;
         x => <-.Params.xyz[0];
         y => <-.Params.xyz[1];
         z => <-.Params.xyz[2];
         draw_sides => <-.Params.sides;
      };
      Templates.Keltrova.DVinterp_data colours {
         int+req active => <-.active;
         &in => <-.in;
         &probe => <-.brick.out;
         comps => {<-.Params.component};
      };
      DataObject { input => <-.colours.out; };
      UI.UItoggle sides_toggle {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 24;
         label = "Sides of the box";
         set => <-.Params.sides;
      };
   };

   // ---------------------------------------------------------------------------------------
   // Bird's-eye views: 2-D data (the middle plane across z of 3-D data) as a surface whose
   // height is the data, at most a third of the field's extent; coloured by the data, or with
   // the data's colours laid on as a texture.

   FLDmethod FLDbird_method {
      Params {
         double height => 0.33 * <-.extent.size;
      };
      // A plane of 2-D data is the data; 3-D data is cut across z.
      group &plane => plane_pick[in.ndim > 2];
      group &plane_pick[] => {in, slice.out};
      int slice_active => on_choice[(do != 0) && (in.ndim > 2)].yes;
      Templates.Keltrova.DVorthoslice slice {
         int+req active => <-.slice_active;
         &in => <-.in;
         axis = 2;
         plane => <-.in.dims[min(2, <-.in.ndim - 1)] / 2;
      };
      FLDlift surface { active => <-.active;
         &fld => <-.plane;
         component => <-.Params.component;
         base => <-.range.lo;
         scale => <-.Params.height / (<-.range.hi - <-.range.lo);
      };
      UI.UIlabel height_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Height";
      };
      UI.UIfield height_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 3;
         value => <-.Params.height;
      };
   };
   FLDbird_method FLDBirdCol2D {
      label = "Bird's-eye colour";
      DataObject { input => <-.surface.out; };
   };
   FLDBirdCol2D FLDBirdCol3D;
   FLDbird_method FLDBirdTex2D {
      label = "Bird's-eye texture";
      // The texels: the data scaled to bytes, the indices of the object's datamap's colours.
      Templates.Keltrova.DVdata_math texels {
         int+req active => <-.active;
         &in1 => <-.surface.data.pick.out;
         data_type = 1;
         operation => "(#1 - (" + <-.range.lo + ")) * (" + 255.0 / (<-.range.hi - <-.range.lo) + ")";
      };
      GDM.DefaultTexture texture {
         dims => <-.plane.dims;
         data => <-.texels.out_nd.node_data[0].values;
         filter = 1;
      };
      Field_Struct textured {
         ndim => <-.surface.out.ndim;
         dims => <-.surface.out.dims;
         nspace => <-.surface.out.nspace;
         coordinates { values => <-.<-.surface.out.coordinates.values; };
         nnode_data = 1;
         node_data[0] {
            veclen = 2;
            id = 670;
            values => <-.<-.<-.surface.uvs.coord;
         };
      };
      // The texels index the colours of the datamap over their own range, 0 to 255.
      DMAP.DefaultDatamap texel_colours { dataMin = 0; dataMax = 255; };
      DataObject { input => <-.textured; texture => <-.texture; dmap => <-.texel_colours; };
   };
   FLDBirdTex2D FLDBirdTex3D;

   // ---------------------------------------------------------------------------------------
   // Scattered points resampled onto a uniform grid.

   // The grid of "settings": "dims" nodes spread over the points' box, each point reaching
   // "reach" nodes about it along each axis, weighted by 1/distance^"order". The resampled
   // field is "out"; it is made only while "do" is 1.
   group FLDresample3 {
      int active;
      int do;
      group &fld;
      group &none;
      group &pick[] => {none, fld};
      group &src => pick[do != 0];
      FLDextent box { &fld => <-.src; };
      group &settings;
      Templates.Keltrova.DVmt_scat_to_unif grid {
         int+req active => <-.active;
         &in => <-.src;
         rndim = 3;
         rdims => <-.settings.dims;
         min_xyz => <-.box.lo;
         max_xyz => <-.box.hi;
         search_cube => <-.settings.reach;
         interp_order => <-.settings.order;
      };
      group &out => grid.out;
   };
   group FLDresample2 {
      int active;
      int do;
      group &fld;
      group &none;
      group &pick[] => {none, fld};
      group &src => pick[do != 0];
      FLDextent box { &fld => <-.src; };
      group &settings;
      Templates.Keltrova.DVmt_scat_to_unif grid {
         int+req active => <-.active;
         &in => <-.src;
         rndim = 2;
         rdims => <-.settings.dims;
         min_xyz => {<-.box.lo[0], <-.box.lo[1]};
         max_xyz => {<-.box.hi[0], <-.box.hi[1]};
         search_cube => <-.settings.reach;
         interp_order => <-.settings.order;
      };
      group &out => grid.out;
   };

   // The resampled grid itself: its outer faces (3-D) or its plane (2-D) coloured by the data.
   FLDmethod FLDScatUni3D {
      label = "Resample";
      // About two grid nodes per point along each axis at first.
      Params {
         long n => max(8, min(64, floor(2 * pow(<-.fld_in.nnodes, 1.0 / 3))));
         long dims[] => {n, n, n};
         int reach[] = {3, 3, 3};
         int order = 2;
      };
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.Params; };
      in_choice => {off, resample.out};
      Templates.Keltrova.DVbounds faces {
         int+req active => <-.active;
         &in => <-.in;
         hull = 0;
         faces = 1;
         imin = 1; imax = 1; jmin = 1; jmax = 1; kmin = 1; kmax = 1;
         data = 1;
         component => <-.Params.component;
      };
      DataObject { input => <-.faces.out; };
      UI.UIslider dims_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Grid nodes per axis";
         mode = 1; decimalPoints = 0; min = 2; max = 128; increment = 8;
         value => <-.Params.n;
      };
   };
   FLDmethod FLDScatUni2D {
      label = "Resample";
      // About two grid nodes per point along each axis at first.
      Params {
         long n => max(16, min(256, floor(2 * sqrt(<-.fld_in.nnodes))));
         long dims[] => {n, n};
         int reach[] = {3, 3};
         int order = 2;
      };
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.Params; };
      in_choice => {off, resample.out};
      FLDone_comp plane { active => <-.active; &fld => <-.in; component => <-.Params.component; };
      DataObject { input => <-.plane.out; };
      UI.UIslider dims_slider {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 60;
         title = "Grid nodes per axis";
         mode = 1; decimalPoints = 0; min = 2; max = 512; increment = 16;
         value => <-.Params.n;
      };
   };

   // ---------------------------------------------------------------------------------------
   // The methods on scattered points resampled onto a uniform grid: each makes its own grid
   // while it is on, with the settings of the data set's FLDScatUni2D / FLDScatUni3D.

   FLDBounds2D FLDBounds2D_ScatUni2D {
      label = "Bounds (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDGraph FLDGraph_ScatUni2D {
      label = "Graph (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDContour2D FLDContour2D_ScatUni2D {
      label = "Contour (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDIsoline2D FLDIsoline2D_ScatUni2D {
      label = "Isolines (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDMarker FLDMarker_ScatUni2D {
      label = "Markers (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDBirdCol2D FLDBirdCol2D_ScatUni2D {
      label = "Bird's-eye colour (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDBirdTex2D FLDBirdTex2D_ScatUni2D {
      label = "Bird's-eye texture (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDVector2D FLDVector2D_ScatUni2D {
      label = "Vectors (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDAdvect2D FLDAdvect2D_ScatUni2D {
      label = "Particles (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDStream2D FLDStream2D_ScatUni2D {
      label = "Streamlines (resampled)";
      FLDresample2 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni2D.Params; };
      in_choice => {off, resample.out};
   };
   FLDBounds3D FLDBounds3D_ScatUni3D {
      label = "Bounds (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDExtface FLDExtface_ScatUni3D {
      label = "External faces (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDExtline FLDExtline_ScatUni3D {
      label = "External lines (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDContour3D FLDContour3D_ScatUni3D {
      label = "Contour (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDArContour3D FLDArContour3D_ScatUni3D {
      label = "Contour planes (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDIsoline3D FLDIsoline3D_ScatUni3D {
      label = "Isolines (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDArIsoline3D FLDArIsoline3D_ScatUni3D {
      label = "Isoline planes (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDMarker FLDMarker_ScatUni3D {
      label = "Markers (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDBirdCol3D FLDBirdCol3D_ScatUni3D {
      label = "Bird's-eye colour (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDBirdTex3D FLDBirdTex3D_ScatUni3D {
      label = "Bird's-eye texture (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDIsosurf FLDIsosurf_ScatUni3D {
      label = "Isosurface (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDIsonest FLDIsonest_ScatUni3D {
      label = "Nested isosurfaces (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDIsovolume FLDIsovolume_ScatUni3D {
      label = "Isovolume (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDVolren FLDVolren_ScatUni3D {
      label = "Volume rendering (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDBrick3D FLDBrick3D_ScatUni3D {
      label = "Brick (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDVector3D FLDVector3D_ScatUni3D {
      label = "Vectors (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDArVector3D FLDArVector3D_ScatUni3D {
      label = "Vector planes (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDAdvect3D FLDAdvect3D_ScatUni3D {
      label = "Particles (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDArAdvect3D FLDArAdvect3D_ScatUni3D {
      label = "Particles (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDStream3D FLDStream3D_ScatUni3D {
      label = "Streamlines (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   FLDArStream3D FLDArStream3D_ScatUni3D {
      label = "Streamlines (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
   // The name the method tables give the isovolume of the resampled grid beside the other.
   FLDIsovolume_ScatUni3D FLDIsovoulme_ScatUni3D;
};
};
