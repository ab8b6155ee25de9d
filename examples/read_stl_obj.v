// A small part from a CAD tool as binary STL (an L-shaped bracket) and a model from a modeller as
// OBJ with its MTL materials (a house: walls, roof and door in groups), each read by the reader
// of its data type, reported, and drawn through the default renderer (OpenGL where an off-screen
// context can be made, else the software renderer; XP_DEFAULT_RENDERER=SW asks for the software
// one). The house's polygons take the diffuse colours of their materials.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/read_stl_obj.v)"
// It writes read_stl_part.png and read_obj_model.png (640 x 480 each).
// Without "-offscreen", on a display, the picture is shown in a window as well and stays until
// the window is closed: the run ends by itself only off screen ("$quit -offscreen").

Keltrova.KTtriangleReader bracket_file {
   module = "builtin";
   filename = "examples/data/bracket.stl";
};
Keltrova.KTpolygonReader house_file {
   module = "builtin";
   filename = "examples/data/house.obj";
};

// The bracket, 40 x 30 x 20 mm, centred and seen obliquely from above.
GDM.DefaultObject bracket {
   name = "bracket";
   input => <-.bracket_file.outFld;
   Xform { xlate = {-20,-10,-15}; };
};
GDM.DefaultObject bracket_top {
   objects => {<-.bracket};
   // Its z axis turned up the picture, turned 35 degrees about the vertical and tipped 25
   // degrees towards the viewer, scaled by 0.125 to fill the view.
   Xform { mat = {0.102394,0.030300,-0.064980,0, -0.071697,0.043274,-0.092800,0,
                  0.000000,0.113288,0.052827,0, 0,0,0,1}; };
};
GDM.DefaultCamera bracket_camera { objects => {<-.bracket_top}; };
GDM.DefaultHandle bracket_handle { width = 640; height = 480; };
GDM.DefaultFileOutput bracket_picture { filename = "read_stl_part.png"; };
DefaultView bracket_view {
   handle => <-.bracket_handle;
   back_col = {0.95,0.95,0.95};
   cameras => {<-.bracket_camera};
   output => <-.bracket_picture;
};

// The house, 4 x 3 m and 4 m to the ridge, centred and seen from the front left.
GDM.DefaultObject house {
   name = "house";
   input => <-.house_file.outFld;
   Xform { xlate = {-2,-1.5,-2}; };
};
GDM.DefaultObject house_top {
   objects => {<-.house};
   // Turned 35 degrees about the vertical, tipped 20 degrees towards the viewer, scaled by 1.1.
   Xform { mat = {0.901067,0.215792,-0.592884,0, -0.630934,0.308183,-0.846726,0,
                  0.000000,1.033662,0.376222,0, 0,0,0,1}; };
};
GDM.DefaultCamera house_camera { objects => {<-.house_top}; };
GDM.DefaultHandle house_handle { width = 640; height = 480; };
GDM.DefaultFileOutput house_picture { filename = "read_obj_model.png"; };
DefaultView house_view {
   handle => <-.house_handle;
   back_col = {0.85,0.92,1.0};
   cameras => {<-.house_camera};
   output => <-.house_picture;
};

// What was read: the data-type codes (54 triangle, 53 polygon), nodes, cell sets and the cells
// of each set (the house's sets are its groups: walls, roof and door), and the door's colour
// component.
$int bracket_file.done
$int bracket_file.outFld.nnodes
$int bracket_file.outFld.ncell_sets
$int bracket_file.outFld.cell_set[0].ncells
$int house_file.done
$int house_file.outFld.nnodes
$int house_file.outFld.ncell_sets
$int house_file.outFld.cell_set[0].npolys
$int house_file.outFld.cell_set[1].npolys
$int house_file.outFld.cell_set[2].npolys
$int house_file.outFld.cell_set[2].ncell_data
$quit -offscreen 0
