// The method modules of unstructured data (UCD files): one object per way of looking at a data
// set, each built from the field modules, a datamap and a graphics object. A data set's macro
// holds "fld_in" (its reader's field) and one method module per method of its data type; the
// network builder names the types "Keltrova.ucd_cmdtools.<name>".
//
// Every method module has the same outside: "do" switches it on and off, "label" is its text in
// the method bar and the Methods menu, "Params" holds what the user sets (saved with the
// session), "DataObject" is what it draws and "obj" the object the viewer shows, "menu_item"
// its entry in the Methods menu, "toggle" its button in the method bar and "panel" its frame in
// the control panel, shown while it is on. Its engines run only while it is on: each engine
// requires "running", which has no value while "do" is 0.
//
// The parameters start from the data: levels in the middle of the component's range, seeds
// across the data, glyph sizes and offsets from the data's extent.
//
// The "_CellToNode2D" and "_CellToNode3D" forms are the same methods on the node data that a
// cell-to-node conversion makes of the data set's cell data.
//
// Loads after the field, module, datamap, scene and widget types (file-name order).
library Keltrova {
library ucd_cmdtools {
   // What every method module has.
   macro UCDMethod {
      int do = 0;
      string label;
      Field &fld_in => <-.fld_in;
      // What the method needs of its data that not every data set has ("vector": a vector
      // among the node data), and whether this data set has it ("has_needed"). Switched on
      // without it, the method says so in a line naming the data set and goes off again.
      string+nosave needs = "";
      int+nosave has_needed = 1;
      omethod check_needs(.do) = "KTmethod_check_needs";
      // One element while the method is on and its data has what it needs: "running" has a
      // value only then.
      int+nosave on[do * has_needed] = {1};
      int+nosave running => do + min_array(on);
      group Params { };
      // The bounding box of the data, its diagonal and its centre.
      group+nosave Extent {
         float lo[3] => {min_array(<-.fld_in.coordinates.values[][0]),
                         min_array(<-.fld_in.coordinates.values[][1]),
                         min_array(<-.fld_in.coordinates.values[][2])};
         float hi[3] => {max_array(<-.fld_in.coordinates.values[][0]),
                         max_array(<-.fld_in.coordinates.values[][1]),
                         max_array(<-.fld_in.coordinates.values[][2])};
         float span[3] => hi - lo;
         float centre[3] => 0.5 * (lo + hi);
         double size => sqrt(sum_array(span * span));
      };
      // The first scalar and the first vector among the first four node-data components and
      // among the first four cell-data components of the first cell set (the last component
      // when there is none): the components the methods start from.
      group+nosave Kinds {
         int n => <-.fld_in.nnode_data - 1;
         int v0 => <-.fld_in.node_data[0].veclen;
         int v1 => <-.fld_in.node_data[min(1, n)].veclen;
         int v2 => <-.fld_in.node_data[min(2, n)].veclen;
         int v3 => <-.fld_in.node_data[min(3, n)].veclen;
         int scalar => min(n, (v0 != 1) * (1 + (v1 != 1) * (1 + (v2 != 1) * (1 + (v3 != 1)))));
         int vector => min(n, (v0 < 2) * (1 + (v1 < 2) * (1 + (v2 < 2) * (1 + (v3 < 2)))));
         int has_vector => max(max(v0, v1), max(v2, v3)) > 1;
         int cn => <-.fld_in.cell_set[0].ncell_data - 1;
         int c0 => <-.fld_in.cell_set[0].cell_data[0].veclen;
         int c1 => <-.fld_in.cell_set[0].cell_data[min(1, cn)].veclen;
         int c2 => <-.fld_in.cell_set[0].cell_data[min(2, cn)].veclen;
         int c3 => <-.fld_in.cell_set[0].cell_data[min(3, cn)].veclen;
         int cell_scalar =>
            min(cn, (c0 != 1) * (1 + (c1 != 1) * (1 + (c2 != 1) * (1 + (c3 != 1)))));
         int cell_vector => min(cn, (c0 < 2) * (1 + (c1 < 2) * (1 + (c2 < 2) * (1 + (c3 < 2)))));
      };
      DMAP.DefaultDatamap dmap;
      GDM.DefaultObject DataObject {
         name => <-.label;
         visible => <-.do;
         dmap => <-.dmap;
      };
      olink obj => DataObject;
      UI.UIoption menu_item {
         label => <-.label;
         set => <-.do;
      };
      UI.UItoggle toggle {
         parent => Keltrovacontroller.UI.MethodBar.panel;
         width = 150;
         height = 24;
         label => <-.label;
         set => <-.do;
      };
      UIframe panel {
         parent => Keltrovacontroller.UI.ControlPanel.panel;
         visible => <-.do;
         width = 250;
         height = 160;
      };
      UI.UIlabel title {
         parent => <-.panel;
         x = 5;
         y = 5;
         width = 240;
         height = 22;
         alignment = 0;
         label => <-.label;
      };
      omethod+notify_inst attach = "KTmethod_attach";
      omethod+notify_deinst detach = "KTmethod_detach";
      // Switched on, its frame goes to the top of the control panel; offered in the menu and
      // the method bar only while its data has what it needs.
      omethod arrange(.do, .has_needed) = "KTmethod_arrange";
   };

   // A method on one node-data component ("Params.component"): "data" is the data set's mesh
   // with that component alone, "Range" its range, which the datamap spans.
   UCDMethod UCDNodeMethod {
      Params {
         int component => <-.Kinds.scalar;
      };
      Field+nosave data {
         nnodes => <-.fld_in.nnodes;
         nspace => <-.fld_in.nspace;
         coordinates { values => <-.<-.fld_in.coordinates.values; };
         ncell_sets => <-.fld_in.ncell_sets;
         cell_set => <-.fld_in.cell_set;
         nnode_data = 1;
         node_data => {<-.fld_in.node_data[<-.Params.component]};
      };
      group+nosave Range {
         double min => min_array(<-.data.node_data[0].values);
         double max => max_array(<-.data.node_data[0].values);
         double mid => 0.5 * (min + max);
      };
      dmap {
         dataMin => <-.Range.min;
         dataMax => <-.Range.max;
      };
      UI.UIlabel component_label {
         parent => <-.panel;
         x = 5;
         y = 30;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Component";
      };
      UI.UIfield component_field {
         parent => <-.panel;
         x = 120;
         y = 30;
         width = 120;
         height = 24;
         decimalPoints = 0;
         min = 0;
         max => <-.fld_in.nnode_data - 1;
         value => <-.Params.component;
      };
   };

   // A method on one level of the component: the level starts in the middle of its range.
   UCDNodeMethod UCDLevelMethod {
      Params {
         double level => <-.Range.mid;
      };
      UI.UIslider level_slider {
         parent => <-.panel;
         x = 5;
         y = 60;
         width = 240;
         height = 60;
         title = "Level";
         min => <-.Range.min;
         max => <-.Range.max;
         increment => 0.1 * (<-.Range.max - <-.Range.min);
         decimalPoints = 3;
         value => <-.Params.level;
      };
   };

   // A method on eight levels spread evenly from "low" to "high" (at first a sixteenth of the
   // component's range in from each end); the array forms ("Ar") take the list "levels" as the
   // user sets it instead (at first seven levels an eighth of the range apart).
   UCDNodeMethod UCDLevelsMethod {
      Params {
         double low => <-.Range.min + (<-.Range.max - <-.Range.min) / 16;
         double high => <-.Range.max - (<-.Range.max - <-.Range.min) / 16;
         float levels[] => low + (high - low) * {0, 1, 2, 3, 4, 5, 6, 7} / 7.;
      };
      UI.UIlabel low_label {
         parent => <-.panel;
         x = 5;
         y = 60;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Lowest level";
      };
      UI.UIfield low_field {
         parent => <-.panel;
         x = 120;
         y = 60;
         width = 120;
         height = 24;
         decimalPoints = 4;
         value => <-.Params.low;
      };
      UI.UIlabel high_label {
         parent => <-.panel;
         x = 5;
         y = 90;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Highest level";
      };
      UI.UIfield high_field {
         parent => <-.panel;
         x = 120;
         y = 90;
         width = 120;
         height = 24;
         decimalPoints = 4;
         value => <-.Params.high;
      };
   };

   // A method drawing glyphs: "scale" starts at a fortieth of the data's diagonal.
   UCDNodeMethod UCDGlyphMethod {
      Params {
         double scale => <-.Extent.size / 40;
      };
      UI.UIlabel scale_label {
         parent => <-.panel;
         x = 5;
         y = 60;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Size";
      };
      UI.UIfield scale_field {
         parent => <-.panel;
         x = 120;
         y = 60;
         width = 120;
         height = 24;
         decimalPoints = 4;
         min = 0;
         value => <-.Params.scale;
      };
      // A cross of three lines one unit long: the marker.
      Mesh cross {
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
      // An arrow one unit long along x: the vector glyph.
      Mesh arrow {
         nnodes = 4;
         nspace = 3;
         coordinates { values = {0,0,0, 1,0,0, 0.7,0.2,0, 0.7,-0.2,0}; };
         ncell_sets = 1;
         cell_set[0] {
            cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
            cell_name = "Line";
            ncells = 3;
            node_connect_list = {0,1, 1,2, 1,3};
         };
      };
   };

   // ---- the outer shape ----

   // The outer edges: the boundary edges and the edges where faces meet at "angle" radians or
   // more, coloured by the component.
   UCDNodeMethod UCDExtedge3D {
      label = "External edges";
      Params {
         double angle = 0.5;
      };
      UI.UIlabel angle_label {
         parent => <-.panel;
         x = 5;
         y = 60;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Edge angle";
      };
      UI.UIfield angle_field {
         parent => <-.panel;
         x = 120;
         y = 60;
         width = 120;
         height = 24;
         decimalPoints = 3;
         value => <-.Params.angle;
      };
      Keltrova.DVext_edge edges {
         int+req+notify running => <-.running;
         &in => <-.data;
         angle => <-.Params.angle;
      };
      DataObject { input => <-.edges.out_field; };
   };
   UCDExtedge3D UCDExtedge2D;

   // The outer faces coloured by the component.
   UCDNodeMethod UCDExtface {
      label = "External faces";
      Keltrova.DVext_face faces {
         int+req+notify running => <-.running;
         &in => <-.data;
      };
      Field+nosave shown {
         nnodes => <-.data.nnodes;
         nspace => <-.data.nspace;
         coordinates { values => <-.<-.data.coordinates.values; };
         ncell_sets => <-.faces.out_cells.ncell_sets;
         cell_set => <-.faces.out_cells.cell_set;
         nnode_data = 1;
         node_data => <-.data.node_data;
      };
      DataObject { input => <-.shown; };
   };

   // The edges of the outer faces' cells, coloured by the component.
   UCDExtface UCDExtline {
      label = "External lines";
      GDM.DefaultModes lines_only { mode = {0, 2, 1, 1, 0}; };
      DataObject { modes => <-.lines_only; };
   };

   // The outer faces coloured by the cell data "Params.cell_component" of each face's cell.
   UCDMethod UCDCellExtface {
      label = "Cell data faces";
      Params {
         int cell_component => <-.Kinds.cell_scalar;
      };
      UI.UIlabel cell_component_label {
         parent => <-.panel;
         x = 5;
         y = 30;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Cell component";
      };
      UI.UIfield cell_component_field {
         parent => <-.panel;
         x = 120;
         y = 30;
         width = 120;
         height = 24;
         decimalPoints = 0;
         min = 0;
         max => <-.fld_in.cell_set[0].ncell_data - 1;
         value => <-.Params.cell_component;
      };
      Keltrova.DVext_face faces {
         int+req+notify running => <-.running;
         &in => <-.fld_in;
      };
      Mesh+nosave shown {
         nnodes => <-.fld_in.nnodes;
         nspace => <-.fld_in.nspace;
         coordinates { values => <-.<-.fld_in.coordinates.values; };
         ncell_sets => <-.faces.out_cells.ncell_sets;
         cell_set => <-.faces.out_cells.cell_set;
      };
      dmap {
         dataMin => min_array(<-.fld_in.cell_set[0].cell_data[<-.Params.cell_component].values);
         dataMax => max_array(<-.fld_in.cell_set[0].cell_data[<-.Params.cell_component].values);
      };
      DataObject { input => <-.shown; };
   };

   // ---- values on surfaces and in volumes ----

   // Filled colour bands: the data cut into bands between the levels, each band coloured by
   // the middle of its two levels.
   UCDLevelsMethod UCDContour2D {
      label = "Contour";
      Keltrova.DVsolid_contour bands {
         int+req+notify running => <-.running;
         &in => <-.data;
         level => {<-.Range.min, <-.Params.levels, <-.Range.max};
         contour_comp = 0;
      };
      DataObject { input => <-.bands.out; };
   };
   UCDContour2D UCDContour3D;
   UCDContour3D UCDArContour3D {
      label = "Contour (levels)";
      Params { levels => <-.Range.min + (<-.Range.max - <-.Range.min) *
                         {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}; };
      low_label { visible = 0; };
      low_field { visible = 0; };
      high_label { visible = 0; };
      high_field { visible = 0; };
   };

   // Lines of equal value of the component at the levels, on the outer faces of volumes.
   UCDLevelsMethod UCDIsoline2D {
      label = "Isolines";
      Keltrova.DVext_face faces {
         int+req+notify running => <-.running;
         &in => <-.data;
      };
      Field+nosave surface {
         nnodes => <-.data.nnodes;
         nspace => <-.data.nspace;
         coordinates { values => <-.<-.data.coordinates.values; };
         ncell_sets => <-.faces.out_cells.ncell_sets;
         cell_set => <-.faces.out_cells.cell_set;
         nnode_data = 1;
         node_data => <-.data.node_data;
      };
      Keltrova.DVisoline lines {
         int+req+notify running => <-.running;
         &in => <-.surface;
         level => <-.Params.levels;
         color = 1;
      };
      DataObject { input => <-.lines.out; };
   };
   UCDIsoline2D UCDIsoline3D;
   UCDIsoline3D UCDArIsoline3D {
      label = "Isolines (levels)";
      Params { levels => <-.Range.min + (<-.Range.max - <-.Range.min) *
                         {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}; };
      low_label { visible = 0; };
      low_field { visible = 0; };
      high_label { visible = 0; };
      high_field { visible = 0; };
   };

   // The surface where the component equals the level.
   UCDLevelMethod UCDIsosurf {
      label = "Isosurface";
      Keltrova.DVmt_iso iso {
         int+req+notify running => <-.running;
         &in => <-.data;
         level => <-.Params.level;
      };
      Keltrova.DVnmap values {
         int+req+notify running => <-.running;
         &in => <-.data;
         &nparam => <-.iso.nparam;
         map_comp = {0};
      };
      Field+nosave surface {
         nnodes => <-.iso.out.nnodes;
         nspace => <-.iso.out.nspace;
         coordinates { values => <-.<-.iso.out.coordinates.values; };
         ncell_sets => <-.iso.out.ncell_sets;
         cell_set => <-.iso.out.cell_set;
         nnode_data => <-.values.out.nnode_data;
         node_data => <-.values.out.node_data;
      };
      DataObject { input => <-.surface; };
   };

   // Three nested isosurfaces, at a quarter, a half and three quarters of the range.
   UCDNodeMethod UCDIsonest {
      label = "Nested isosurfaces";
      Params {
         float levels[3] => <-.Range.min + (<-.Range.max - <-.Range.min) * {0.25, 0.5, 0.75};
      };
      Keltrova.DVmt_iso iso0 {
         int+req+notify running => <-.running;
         &in => <-.data;
         level => <-.Params.levels[0];
      };
      Keltrova.DVmt_iso iso1 {
         int+req+notify running => <-.running;
         &in => <-.data;
         level => <-.Params.levels[1];
      };
      Keltrova.DVmt_iso iso2 {
         int+req+notify running => <-.running;
         &in => <-.data;
         level => <-.Params.levels[2];
      };
      // The colours the datamap gives the three levels; the outer two see-through.
      GDM.DefaultProps colour0 { color = {0, 1, 1}; transparency = 0.4; };
      GDM.DefaultProps colour1 { color = {0, 1, 0}; transparency = 0.6; };
      GDM.DefaultProps colour2 { color = {1, 1, 0}; };
      GDM.DefaultObject surface0 {
         input => <-.iso0.out;
         props => <-.colour0;
      };
      GDM.DefaultObject surface1 {
         input => <-.iso1.out;
         props => <-.colour1;
      };
      GDM.DefaultObject surface2 {
         input => <-.iso2.out;
         props => <-.colour2;
      };
      DataObject { objects => {<-.surface0, <-.surface1, <-.surface2}; };
   };

   // The part of the data where the component is at or above the level.
   UCDLevelMethod UCDIsovolume {
      label = "Isovolume";
      Keltrova.DVmt_cut cut {
         int+req+notify running => <-.running;
         &in => <-.data;
         level => <-.Params.level;
         map_comp = {0};
      };
      DataObject { input => <-.cut.out; };
   };

   // The component along a line across the data, through its centre along x: 24 samples,
   // drawn as a line graph above the data (the lowest value at the graph's foot, the highest
   // half the data's height above it), coloured by the value.
   UCDNodeMethod UCDGraph {
      label = "Graph";
      // Where the samples lie along the line, from 0 at its start to 1 at its end.
      float+nosave t[24] => {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23} / 23.;
      Mesh+nosave line {
         nnodes = 24;
         nspace = 3;
         coordinates {
            values => {
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[0], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[1], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[2], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[3], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[4], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[5], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[6], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[7], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[8], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[9], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[10], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[11], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[12], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[13], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[14], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[15], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[16], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[17], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[18], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[19], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[20], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[21], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[22], 0.5, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {<-.<-.t[23], 0.5, 0.5}};
         };
      };
      Keltrova.DVinterp_data sample {
         int+req+notify running => <-.running;
         &in => <-.data;
         &probe => <-.line;
         comps = {0};
      };
      // The graph's points: along x as the samples, up by the value, at the data's middle depth.
      float+nosave x[24] => Extent.lo[0] + Extent.span[0] * t;
      float+nosave y[24] => Extent.hi[1] + 0.1 * Extent.span[1] +
         0.5 * Extent.span[1] * (sample.out.node_data[0].values - Range.min) /
         (Range.max - Range.min);
      float+nosave z => Extent.centre[2];
      Mesh+Node_Data+nosave graph {
         nnodes = 24;
         nspace = 3;
         coordinates {
            values => {
                       <-.<-.x[0], <-.<-.y[0], <-.<-.z, <-.<-.x[1], <-.<-.y[1], <-.<-.z,
                       <-.<-.x[2], <-.<-.y[2], <-.<-.z, <-.<-.x[3], <-.<-.y[3], <-.<-.z,
                       <-.<-.x[4], <-.<-.y[4], <-.<-.z, <-.<-.x[5], <-.<-.y[5], <-.<-.z,
                       <-.<-.x[6], <-.<-.y[6], <-.<-.z, <-.<-.x[7], <-.<-.y[7], <-.<-.z,
                       <-.<-.x[8], <-.<-.y[8], <-.<-.z, <-.<-.x[9], <-.<-.y[9], <-.<-.z,
                       <-.<-.x[10], <-.<-.y[10], <-.<-.z, <-.<-.x[11], <-.<-.y[11], <-.<-.z,
                       <-.<-.x[12], <-.<-.y[12], <-.<-.z, <-.<-.x[13], <-.<-.y[13], <-.<-.z,
                       <-.<-.x[14], <-.<-.y[14], <-.<-.z, <-.<-.x[15], <-.<-.y[15], <-.<-.z,
                       <-.<-.x[16], <-.<-.y[16], <-.<-.z, <-.<-.x[17], <-.<-.y[17], <-.<-.z,
                       <-.<-.x[18], <-.<-.y[18], <-.<-.z, <-.<-.x[19], <-.<-.y[19], <-.<-.z,
                       <-.<-.x[20], <-.<-.y[20], <-.<-.z, <-.<-.x[21], <-.<-.y[21], <-.<-.z,
                       <-.<-.x[22], <-.<-.y[22], <-.<-.z, <-.<-.x[23], <-.<-.y[23], <-.<-.z};
         };
         ncell_sets = 1;
         cell_set[0] {
            cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1;
            cell_type = 2; cell_name = "Line";
            render = "GDdraw_line_cells"; pick = "GDpick_line_cells";
            ncells = 23;
            node_connect_list = {0,1, 1,2, 2,3, 3,4, 4,5, 5,6, 6,7, 7,8, 8,9, 9,10, 10,11, 11,12,
                                 12,13, 13,14, 14,15, 15,16, 16,17, 17,18, 18,19, 19,20, 20,21,
                                 21,22, 22,23};
         };
         nnode_data = 1;
         node_data => <-.sample.out.node_data;
      };
      DataObject { input => <-.graph; };
   };

   // ---- glyphs, probes, vectors ----

   // A cross at each node, coloured by the component.
   UCDGlyphMethod UCDMarker {
      label = "Markers";
      Keltrova.DVglyph glyphs {
         int+req+notify running => <-.running;
         &in => <-.data;
         &glyph => <-.cross;
         normalize = 1;
         scale => <-.Params.scale;
      };
      DataObject { input => <-.glyphs.out; };
   };

   // The component's value at a point ("Params.xyz", at first the middle node of the data),
   // shown in the control panel, with a cross there.
   //
   // Data without node data are probed through their cell data averaged onto the nodes: the
   // conversion runs only then, and "fld_in" follows its result.
   UCDGlyphMethod UCDProbe {
      label = "Probe";
      // One element while the data set has no node data.
      int+nosave cells_only[<-.fld_in.nnode_data == 0] = {};
      Keltrova.DVcell_to_node convert {
         int+req+notify running =>
            <-.running + min_array(<-.cells_only) + 0 * <-.<-.fld_in.nnode_data;
         &in => <-.<-.fld_in;
         comps => {<-.Kinds.cell_scalar};
      };
      group+nosave &fields[] => {<-.fld_in, convert.out};
      &fld_in => fields[<-.fld_in.nnode_data == 0];
      Params {
         float xyz[3] => <-.fld_in.coordinates.values[<-.fld_in.nnodes / 2];
      };
      Mesh+nosave point {
         nnodes = 1;
         nspace = 3;
         coordinates { values => <-.<-.Params.xyz; };
      };
      Keltrova.DVinterp_data sample {
         int+req+notify running => <-.running;
         &in => <-.data;
         &probe => <-.point;
         comps = {0};
      };
      double+nosave value => sample.out.node_data[0].values[0][0];
      UI.UIlabel value_label {
         parent => <-.panel;
         x = 5;
         y = 90;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Value";
      };
      UI.UIfield value_field {
         parent => <-.panel;
         x = 120;
         y = 90;
         width = 120;
         height = 24;
         decimalPoints = 4;
         outputOnly = 1;
         value => <-.value;
      };
      // A cross four times the glyph size at the point, coloured by the value there.
      Mesh+Node_Data+nosave here {
         nnodes = 6;
         nspace = 3;
         coordinates {
            values => {<-.<-.Params.xyz + {-2, 0, 0} * <-.<-.Params.scale,
                       <-.<-.Params.xyz + {2, 0, 0} * <-.<-.Params.scale,
                       <-.<-.Params.xyz + {0, -2, 0} * <-.<-.Params.scale,
                       <-.<-.Params.xyz + {0, 2, 0} * <-.<-.Params.scale,
                       <-.<-.Params.xyz + {0, 0, -2} * <-.<-.Params.scale,
                       <-.<-.Params.xyz + {0, 0, 2} * <-.<-.Params.scale};
         };
         ncell_sets = 1;
         cell_set[0] {
            cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
            cell_name = "Line";
            render = "GDdraw_line_cells"; pick = "GDpick_line_cells";
            ncells = 3;
            node_connect_list = {0,1, 2,3, 4,5};
         };
         nnode_data = 1;
         node_data[0] {
            veclen = 1;
            values => <-.<-.<-.value * {1, 1, 1, 1, 1, 1};
         };
      };
      DataObject { input => <-.here; };
   };

   // An arrow at each node along the vector component, its length the vector's times "scale"
   // (at first a fortieth of the diagonal over the largest vector component).
   UCDGlyphMethod UCDVector3D {
      label = "Vectors";
      needs = "vector";
      has_needed => Kinds.has_vector;
      Params { component => <-.Kinds.vector; };
      Params {
         scale => <-.Extent.size / 15 / max(abs(<-.Range.min), abs(<-.Range.max));
      };
      Keltrova.DVglyph glyphs {
         int+req+notify running => <-.running;
         &in => <-.data;
         &glyph => <-.arrow;
         vector = 1;
         scale => <-.Params.scale;
      };
      DataObject { input => <-.glyphs.out; };
   };
   UCDVector3D UCDVector2D;

   // Arrows at a 4 x 4 x 4 grid of points across the data (the array form of the vectors), the
   // vector interpolated there.
   UCDVector3D UCDArVector3D {
      label = "Vectors (grid)";
      // The grid of points, a quarter of the data's extent apart.
      Mesh+nosave points {
         nnodes = 64;
         nspace = 3;
         coordinates {
            values => {
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.875}};
         };
      };
      Keltrova.DVinterp_data sample {
         int+req+notify running => <-.running;
         &in => <-.data;
         &probe => <-.points;
         comps = {0};
      };
      glyphs { &in => <-.sample.out; };
   };

   // The mesh moved by the vector component times "scale" (at first a tenth of the diagonal
   // over the largest vector component), coloured by it.
   UCDNodeMethod UCDOffset3D {
      label = "Offset";
      needs = "vector";
      has_needed => Kinds.has_vector;
      Params { component => <-.Kinds.vector; };
      Params {
         double scale => <-.Extent.size / 10 / max(abs(<-.Range.min), abs(<-.Range.max));
      };
      UI.UIlabel scale_label {
         parent => <-.panel;
         x = 5;
         y = 60;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Scale";
      };
      UI.UIfield scale_field {
         parent => <-.panel;
         x = 120;
         y = 60;
         width = 120;
         height = 24;
         decimalPoints = 4;
         value => <-.Params.scale;
      };
      Field+nosave moved {
         nnodes => <-.data.nnodes;
         nspace => <-.data.nspace;
         coordinates {
            values => 0 * <-.<-.running + <-.<-.data.coordinates.values +
                      <-.<-.Params.scale * <-.<-.data.node_data[0].values;
         };
         ncell_sets => <-.data.ncell_sets;
         cell_set => <-.data.cell_set;
         nnode_data = 1;
         node_data => {<-.fld_in.node_data[<-.Kinds.scalar]};
      };
      dmap {
         dataMin => min_array(<-.moved.node_data[0].values);
         dataMax => max_array(<-.moved.node_data[0].values);
      };
      DataObject { input => <-.moved; };
   };
   UCDOffset3D UCDOffset2D;

   // Streamlines of the vector component from seeds on a line across the data's diagonal,
   // coloured by the speed.
   UCDGlyphMethod UCDStream3D {
      label = "Streamlines";
      needs = "vector";
      has_needed => Kinds.has_vector;
      Params { component => <-.Kinds.vector; };
      // The glyph size serves the particles of the advection forms only.
      scale_label { visible = 0; };
      scale_field { visible = 0; };
      // Eight seeds spread along the diagonal of the data's box.
      Mesh+nosave seeds {
         nnodes = 8;
         nspace = 3;
         coordinates {
            values => {
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.0625, 0.0625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.1875, 0.1875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.3125, 0.3125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.4375, 0.4375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.5625, 0.5625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.6875, 0.6875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.8125, 0.8125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.9375, 0.9375, 0.5}};
         };
      };
      Keltrova.DVmt_stream lines {
         int+req+notify running => <-.running;
         &in => <-.data;
         &probe => <-.seeds;
         order = 4;
         nseg = 4;
         max_seg = 1000;
      };
      dmap {
         dataMin => min_array(<-.lines.out.node_data[1].values);
         dataMax => max_array(<-.lines.out.node_data[1].values);
      };
      Field+nosave speed {
         nnodes => <-.lines.out.nnodes;
         nspace => <-.lines.out.nspace;
         coordinates { values => <-.<-.lines.out.coordinates.values; };
         ncell_sets => <-.lines.out.ncell_sets;
         cell_set => <-.lines.out.cell_set;
         nnode_data = 1;
         node_data => {<-.lines.out.node_data[1]};
      };
      DataObject { input => <-.speed; };
   };
   UCDStream3D UCDStream2D;

   // Streamlines from a 4 x 4 array of seeds across the middle of the data (the array form).
   UCDStream3D UCDArStream3D {
      label = "Streamlines (array)";
      // Sixteen seeds on the plane half way up the data's box.
      Mesh+nosave seeds {
         nnodes = 16;
         nspace = 3;
         coordinates {
            values => {
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.5}};
         };
      };
   };

   // Particles carried along the streamlines: released every quarter of "time" from the seeds,
   // shown where they have travelled by "time" (at first a quarter of the diagonal over the
   // largest vector component), each a cross "scale" wide (at first a twentieth of the
   // diagonal) coloured by its speed.
   UCDStream3D UCDAdvect3D {
      label = "Advection";
      Params {
         double time => <-.Extent.size / 4 / max(abs(<-.Range.min), abs(<-.Range.max));
         scale => <-.Extent.size / 20;
      };
      scale_label { visible = 1; };
      scale_field { visible = 1; };
      UI.UIslider time_slider {
         parent => <-.panel;
         x = 5;
         y = 90;
         width = 240;
         height = 60;
         title = "Time";
         min = 0;
         max => 4 * <-.Params.time;
         decimalPoints = 3;
         value => <-.Params.time;
      };
      Keltrova.DVadvect particles {
         int+req+notify running => <-.running;
         &in => <-.lines.out;
         time => <-.Params.time;
         release_interval => 0.25 * <-.Params.time;
      };
      Keltrova.DVglyph glyphs {
         int+req+notify running => <-.running;
         &in => <-.particles.out;
         &glyph => <-.cross;
         normalize = 1;
         scale => <-.Params.scale;
      };
      DataObject { input => <-.glyphs.out; };
   };
   UCDAdvect3D UCDAdvect2D;
   UCDAdvect3D UCDArAdvect3D {
      label = "Advection (array)";
      // Sixteen seeds on the plane half way up the data's box.
      Mesh+nosave seeds {
         nnodes = 16;
         nspace = 3;
         coordinates {
            values => {
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.5},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.5}};
         };
      };
   };

   // ---- cell data ----

   // An arrow at each cell's centre along the cell-data vector "Params.cell_component" of the
   // first cell set, its length the vector's times "scale".
   UCDMethod UCDCellVector3D {
      label = "Cell vectors";
      Params {
         int cell_component => <-.Kinds.cell_vector;
         double scale => <-.Extent.size / 15 / max(abs(<-.dmap.dataMin), abs(<-.dmap.dataMax));
      };
      dmap {
         dataMin => min_array(<-.fld_in.cell_set[0].cell_data[<-.Params.cell_component].values);
         dataMax => max_array(<-.fld_in.cell_set[0].cell_data[<-.Params.cell_component].values);
      };
      UI.UIlabel cell_component_label {
         parent => <-.panel;
         x = 5;
         y = 30;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Cell component";
      };
      UI.UIfield cell_component_field {
         parent => <-.panel;
         x = 120;
         y = 30;
         width = 120;
         height = 24;
         decimalPoints = 0;
         min = 0;
         max => <-.fld_in.cell_set[0].ncell_data - 1;
         value => <-.Params.cell_component;
      };
      UI.UIlabel scale_label {
         parent => <-.panel;
         x = 5;
         y = 60;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Size";
      };
      UI.UIfield scale_field {
         parent => <-.panel;
         x = 120;
         y = 60;
         width = 120;
         height = 24;
         decimalPoints = 4;
         value => <-.Params.scale;
      };
      Mesh arrow {
         nnodes = 4;
         nspace = 3;
         coordinates { values = {0,0,0, 1,0,0, 0.7,0.2,0, 0.7,-0.2,0}; };
         ncell_sets = 1;
         cell_set[0] {
            cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
            cell_name = "Line";
            ncells = 3;
            node_connect_list = {0,1, 1,2, 1,3};
         };
      };
      Keltrova.DVcell_centres centres {
         int+req+notify running => <-.running;
         &in => <-.fld_in;
      };
      Keltrova.DVglyph glyphs {
         int+req+notify running => <-.running;
         &in => <-.centres.out;
         &glyph => <-.arrow;
         vector = 1;
         glyph_comp => <-.Params.cell_component;
         scale_comp => <-.Params.cell_component;
         map_comp => <-.Params.cell_component;
         scale => <-.Params.scale;
      };
      DataObject { input => <-.glyphs.out; };
   };
   UCDCellVector3D UCDCellVector2D;

   // Arrows at a 4 x 4 x 4 grid of points across the data (the array form of the cell
   // vectors), each along the cell-data vector of the cell that holds it.
   UCDCellVector3D UCDArCellVector3D {
      label = "Cell vectors (grid)";
      // The grid of points, a quarter of the data's extent apart.
      Mesh+nosave points {
         nnodes = 64;
         nspace = 3;
         coordinates {
            values => {
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.125},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.375},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.625},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.125, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.375, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.625, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.125, 0.875, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.375, 0.875, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.625, 0.875, 0.875},
            <-.<-.Extent.lo + <-.<-.Extent.span * {0.875, 0.875, 0.875}};
         };
      };
      Keltrova.DVinterp_cell_data sample {
         int+req+notify running => <-.running;
         &in => <-.fld_in;
         &probe => <-.points;
         component => <-.Params.cell_component;
      };
      glyphs {
         &in => <-.sample.out;
         glyph_comp = 0;
         scale_comp = 0;
         map_comp = 0;
      };
   };

   // The cell data "Params.cell_component" turned into node data (each node the mean of its
   // cells' values), the data set drawn coloured by it.
   UCDMethod UCDCellToNode3D {
      label = "Cell to node";
      Params {
         int cell_component => <-.Kinds.cell_scalar;
      };
      UI.UIlabel cell_component_label {
         parent => <-.panel;
         x = 5;
         y = 30;
         width = 110;
         height = 24;
         alignment = 0;
         label = "Cell component";
      };
      UI.UIfield cell_component_field {
         parent => <-.panel;
         x = 120;
         y = 30;
         width = 120;
         height = 24;
         decimalPoints = 0;
         min = 0;
         max => <-.fld_in.cell_set[0].ncell_data - 1;
         value => <-.Params.cell_component;
      };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.fld_in;
         comps => {<-.Params.cell_component};
      };
      dmap {
         dataMin => min_array(<-.convert.out_nd.node_data[0].values);
         dataMax => max_array(<-.convert.out_nd.node_data[0].values);
      };
      DataObject { input => <-.convert.out; };
   };
   UCDCellToNode3D UCDCellToNode2D;

   // ---- the same methods on node data made from the cell data ----
   //
   // Each is its method with "fld_in" replaced by the data set's mesh carrying, as node data,
   // the cell data "Params.cell_component" averaged onto the nodes: at first the first cell
   // scalar for the methods on values, the first cell vector for those on vectors.
   UCDExtedge2D UCDExtedge2D_CellToNode2D {
      label = "External edges (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDGraph UCDGraph_CellToNode2D {
      label = "Graph (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDContour2D UCDContour2D_CellToNode2D {
      label = "Contour (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDIsoline2D UCDIsoline2D_CellToNode2D {
      label = "Isolines (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDMarker UCDMarker_CellToNode2D {
      label = "Markers (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDVector2D UCDVector2D_CellToNode2D {
      label = "Vectors (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDAdvect2D UCDAdvect2D_CellToNode2D {
      label = "Advection (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDStream2D UCDStream2D_CellToNode2D {
      label = "Streamlines (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDOffset2D UCDOffset2D_CellToNode2D {
      label = "Offset (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDProbe UCDProbe_CellToNode2D {
      label = "Probe (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDExtedge3D UCDExtedge3D_CellToNode3D {
      label = "External edges (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDExtface UCDExtface_CellToNode3D {
      label = "External faces (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDExtline UCDExtline_CellToNode3D {
      label = "External lines (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDArContour3D UCDArContour3D_CellToNode3D {
      label = "Contour (levels, cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDIsoline3D UCDIsoline3D_CellToNode3D {
      label = "Isolines (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDArIsoline3D UCDArIsoline3D_CellToNode3D {
      label = "Isolines (levels, cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDMarker UCDMarker_CellToNode3D {
      label = "Markers (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDIsosurf UCDIsosurf_CellToNode3D {
      label = "Isosurface (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDIsonest UCDIsonest_CellToNode3D {
      label = "Nested isosurfaces (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDIsovolume UCDIsovolume_CellToNode3D {
      label = "Isovolume (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDVector3D UCDVector3D_CellToNode3D {
      label = "Vectors (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDArVector3D UCDArVector3D_CellToNode3D {
      label = "Vectors (grid, cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDAdvect3D UCDAdvect3D_CellToNode3D {
      label = "Advection (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDArAdvect3D UCDArAdvect3D_CellToNode3D {
      label = "Advection (array, cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDStream3D UCDStream3D_CellToNode3D {
      label = "Streamlines (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDArStream3D UCDArStream3D_CellToNode3D {
      label = "Streamlines (array, cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDOffset3D UCDOffset3D_CellToNode3D {
      label = "Offset (cell data)";
      // The vector comes from the cell data, which every data type offering this form has.
      needs = "";
      has_needed => 1;
      Params { int cell_component => <-.Kinds.cell_vector; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
   UCDProbe UCDProbe_CellToNode3D {
      label = "Probe (cell data)";
      Params { int cell_component => <-.Kinds.cell_scalar; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => {<-.Params.cell_component};
      };
      &fld_in => convert.out;
   };
};
};
