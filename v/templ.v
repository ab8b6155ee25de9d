// The field data model: meshes of every kind, cell sets of every cell type, node data, cell
// data and time steps. Readers, modules and the field calls reach these sub-objects by name.
//
// Classes combine the way links test them: a uniform mesh is a structured mesh is a mesh, and
// "Field" (any mesh with node data) accepts every kind of mesh that carries node data.

// ---- data arrays: one component of node or cell data ----

group Data_Array {
   long nvals;
   int veclen = 1;
   prim values[nvals][veclen];
   int null_flag = 0;
   prim null_value;
   prim min;
   prim max;
   prim min_vec[veclen];
   prim max_vec[veclen];
   string labels;
   string units;
   int id;
};
Data_Array Node_Data_Array { nvals => <-.<-.nnodes; };
Data_Array Cell_Data_Array { nvals => <-.<-.ncells; };

// ---- node data ----

group Node_Data {
   long nnodes;
   int nnode_data = 0;
   Node_Data_Array node_data[nnode_data];
};

// The node data of one time step, readable with the same calls as a field's.
group Node_Data_Step {
   long nnodes => <-.<-.nnodes;
   int nnode_data = 0;
   Node_Data_Array node_data[nnode_data];
};
group Time_Node_Data {
   long nnodes;
   int nsteps = 0;
   double time[nsteps];
   Node_Data_Step time_node_data[nsteps];
};

// ---- cell sets ----

group Cell_Set {
   long ncells = 0;
   int cell_nnodes;
   int cell_corner_nnodes;
   int cell_ndim;
   int cell_order = 1;
   int cell_type;
   string cell_name;
   string cell_user_name;
   int poly_flag = 0;
   long node_connect_list[ncells * cell_nnodes];
   int nprops = 0;
   float props[nprops];
   int ncell_data = 0;
   Cell_Data_Array cell_data[ncell_data];
   func render;
   func pick;
};

// Room for cell data (every cell set has it; the names mark the intent of a retyping).
Cell_Set Cell_Data_Set;
Cell_Set Cell_Data;

// Poly sets: "Polyline" and "Polytri" hold a (first, last) node pair per poly; polygon sets
// ("Polyhedron") a node count per polygon and all its nodes one polygon after the other.
Cell_Set Cell_Set_Poly {
   poly_flag = 1;
   // 2 for triangle strips, 1 for polygons; polylines have none.
   int poly_type;
   int npolys = 0;
   long poly_connect_list[];
   int poly_nnodes[npolys];
};
Cell_Set_Poly Cell_Data_Set_Poly;

Cell_Set Point {
   cell_nnodes = 1; cell_corner_nnodes = 1; cell_ndim = 0; cell_order = 1; cell_type = 1;
   cell_name = "Point"; render = "GDdraw_point_cells"; pick = "GDpick_point_cells";
};
Cell_Set Line {
   cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2;
   cell_name = "Line"; render = "GDdraw_line_cells"; pick = "GDpick_line_cells";
};
Cell_Set Line2 {
   cell_nnodes = 3; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 2; cell_type = 24;
   cell_name = "Line2"; render = "GDdraw_line2_cells"; pick = "GDpick_line2_cells";
};
Cell_Set_Poly Polyline {
   cell_nnodes = 2; cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 3;
   cell_name = "Polyline"; render = "GDdraw_polyline_cells"; pick = "GDpick_polyline_cells";
};
Cell_Set Tri {
   cell_nnodes = 3; cell_corner_nnodes = 3; cell_ndim = 2; cell_order = 1; cell_type = 4;
   cell_name = "Tri"; render = "GDdraw_tri_cells"; pick = "GDpick_tri_cells";
};
Cell_Set Tri2 {
   cell_nnodes = 6; cell_corner_nnodes = 3; cell_ndim = 2; cell_order = 2; cell_type = 25;
   cell_name = "Tri2"; render = "GDdraw_tri2_cells"; pick = "GDpick_tri2_cells";
};
Cell_Set_Poly Polytri {
   cell_nnodes = 3; cell_corner_nnodes = 3; cell_ndim = 2; cell_order = 1; cell_type = 10;
   poly_type = 2;
   cell_name = "Polytri"; render = "GDdraw_polytri_cells"; pick = "GDpick_polytri_cells";
};
Cell_Set Quad {
   cell_nnodes = 4; cell_corner_nnodes = 4; cell_ndim = 2; cell_order = 1; cell_type = 5;
   cell_name = "Quad"; render = "GDdraw_quad_cells"; pick = "GDpick_quad_cells";
};
Cell_Set Quad2 {
   cell_nnodes = 8; cell_corner_nnodes = 4; cell_ndim = 2; cell_order = 2; cell_type = 26;
   cell_name = "Quad2"; render = "GDdraw_quad2_cells"; pick = "GDpick_quad2_cells";
};
Cell_Set_Poly Polyhedron {
   cell_nnodes = 0; cell_corner_nnodes = 0; cell_ndim = 2; cell_order = 1; cell_type = 19;
   poly_type = 1;
   cell_name = "Polyhedron"; render = "GDdraw_polyh_cells"; pick = "GDpick_polyh_cells";
};
// Volume cells are drawn through their boundary faces, never by a cell-set method of their own.
Cell_Set Tet {
   cell_nnodes = 4; cell_corner_nnodes = 4; cell_ndim = 3; cell_order = 1; cell_type = 20;
   cell_name = "Tet";
};
Cell_Set Tet2 {
   cell_nnodes = 10; cell_corner_nnodes = 4; cell_ndim = 3; cell_order = 2; cell_type = 27;
   cell_name = "Tet2";
};
Cell_Set Pyr {
   cell_nnodes = 5; cell_corner_nnodes = 5; cell_ndim = 3; cell_order = 1; cell_type = 21;
   cell_name = "Pyr";
};
Cell_Set Pyr2 {
   cell_nnodes = 13; cell_corner_nnodes = 5; cell_ndim = 3; cell_order = 2; cell_type = 28;
   cell_name = "Pyr2";
};
Cell_Set Prism {
   cell_nnodes = 6; cell_corner_nnodes = 6; cell_ndim = 3; cell_order = 1; cell_type = 22;
   cell_name = "Prism";
};
Cell_Set Prism2 {
   cell_nnodes = 15; cell_corner_nnodes = 6; cell_ndim = 3; cell_order = 2; cell_type = 29;
   cell_name = "Prism2";
};
Cell_Set Hex {
   cell_nnodes = 8; cell_corner_nnodes = 8; cell_ndim = 3; cell_order = 1; cell_type = 23;
   cell_name = "Hex";
};
Cell_Set Hex2 {
   cell_nnodes = 20; cell_corner_nnodes = 8; cell_ndim = 3; cell_order = 2; cell_type = 30;
   cell_name = "Hex2";
};

// The cell data of one time step of a cell set.
group Cell_Data_Step {
   long ncells => <-.<-.ncells;
   int ncell_data = 0;
   Cell_Data_Array cell_data[ncell_data];
};
group Time_Cell_Data {
   long ncells;
   int nsteps = 0;
   double time[nsteps];
   Cell_Data_Step time_cell_data[nsteps];
};

// ---- grids, cells and transforms ----

group Grid {
   long nnodes = 0;
   int nspace = 3;
   group coordinates {
      float values[nnodes][nspace];
      string units;
      float min[nspace];
      float max[nspace];
   };
};

// Structured grids number their nodes i + ni * (j + nj * k), the first index fastest.
// grid_type: 0 explicit coordinates, 1 uniform, 2 rectilinear.
Grid Grid_Struct {
   int ndim;
   long dims[ndim];
   nnodes => prod_array(dims);
   int grid_type = 0;
   int rspace;
};
// Uniform: the lower corner, then the upper corner.
Grid_Struct Grid_Unif {
   grid_type = 1;
   int npoints => 2;
   float points[npoints][nspace];
};
// Rectilinear: the grid lines of the first axis, then of the second, then of the third.
Grid_Struct Grid_Rect {
   grid_type = 2;
   int npoints => sum_array(dims);
   float points[npoints][nspace];
};

group Cells {
   int ncell_sets = 0;
   Cell_Set cell_set[ncell_sets];
};
Cells Cells_Struct;

group Xform {
   GDM.DefaultXform xform;
};

// The coordinates of one time step, readable with the same calls as a field's.
group Coord_Step {
   long nnodes => <-.<-.nnodes;
   int nspace => <-.<-.nspace;
   group coordinates {
      float values[nnodes][nspace];
      string units;
      float min[nspace];
      float max[nspace];
   };
};
group Time_Coords {
   int nsteps = 0;
   double time[nsteps];
   Coord_Step time_coordinates[nsteps];
};

// ---- meshes and fields ----

Grid+Cells+Xform Mesh {
   func render = "GDdraw_polyh";
   func pick = "GDpick_polyh";
};
Grid_Struct+Cells_Struct+Xform+Mesh Mesh_Struct {
   render = "GDdraw_mesh";
   pick = "GDpick_mesh";
};
Grid_Unif+Cells_Struct+Xform+Mesh_Struct Mesh_Unif {
   render = "GDdraw_mesh_unif";
   pick = "GDpick_mesh_unif";
};
Grid_Rect+Cells_Struct+Xform+Mesh_Struct Mesh_Rect {
   render = "GDdraw_mesh_rect";
   pick = "GDpick_mesh";
};
Mesh_Struct+Time_Coords Time_Mesh_Struct;

Mesh+Node_Data Field;
Mesh_Struct+Node_Data Field_Struct;
Mesh_Unif+Node_Data Field_Unif;
Mesh_Rect+Node_Data Field_Rect;

// ---- text ----

// How stroke text is drawn: its font (0..9), style (0 and 1 lines, 2 a surface), plane (0 x-y,
// 1 x-z, 2 z-y), orientation in the plane (quarter turns 0..3, or 4: by angle, degrees), path
// (0 rightward, 1 upward, 2 leftward, 3 downward), proportional (1) or fixed (0) spacing, extra
// spacing as a fraction of a glyph's advance, and the size.
group StrokeText_Attribs {
   int font_type = 0;
   int style = 0;
   int plane = 0;
   int orient = 0;
   int path = 0;
   int space_mode = 1;
   float spacing = 0;
   float angle = 0;
   float height = 1;
   float expansion = 1;
   float width = 1;
};

// One string at one position: raster text in the view's font, or, with "stroke" set, stroke
// text of the fonts and placement of StrokeTextAttribs. It has no "min_vec" and "max_vec": the
// laid-out box written there during a redraw would wake the view from inside its own update.
group Text {
   string str;
   int nspace = 3;
   float position[nspace];
   int align_horiz = 0;
   int align_vert = 0;
   int drop_shadow = 0;
   int bounds = 0;
   int underline = 0;
   int background = 0;
   int do_offset = 0;
   int lead_line = 0;
   int radial = 0;
   int xform_mode = 0;
   int color = 0;
   float offset[3];
   int stroke = 0;
   StrokeText_Attribs StrokeTextAttribs;
   string render_methods[2] = {"GDdraw_text", "GDdraw_stroke_text"};
   string pick_methods[2] = {"GDpick_text", "GDpick_stroke_text"};
   func render => render_methods[stroke != 0];
   func pick => pick_methods[stroke != 0];
};

// Label reference points as nodes, the texts and how they are shown (node i shows text i, the
// texts repeating when there are fewer than nodes).
Field LabelField {
   string text_values[];
   int color = 0;
   int background = 0;
   int drop_shadow = 0;
   int align_horiz = 0;
   int align_vert = 0;
   int do_offset = 0;
   float offset[3];
   int stroke = 0;
   StrokeText_Attribs StrokeTextAttribs;
   string render_methods[2] = {"GDdraw_text_array", "GDdraw_stroke_text_array"};
   string pick_methods[2] = {"GDpick_text_array", "GDpick_stroke_text_array"};
   func render => render_methods[stroke != 0];
   func pick => pick_methods[stroke != 0];
};
