// Reads a small protein fragment from a PDB file (a peptide of 107 atoms) as a ball-and-stick
// model, reports what was read and draws it: every atom a sphere in its element's colour
// (carbon grey, nitrogen blue, oxygen red), every bond two half-sticks, each in the colour of
// its own atom. The default renderer draws it off screen (OpenGL where a context can be made,
// else the software renderer; XP_DEFAULT_RENDERER=SW asks for the software one) and the
// view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/read_pdb.v)"
// It writes read_pdb.png (640 x 480) and pept-report.txt (the balls' field).
// Without "-offscreen", on a display, the picture is shown in a window as well and stays until
// the window is closed: the run ends by itself only off screen ("$quit -offscreen").

Keltrova.KTmolReader pept {
   module = "builtin";
   data_type = "pdb";
   filename = "examples/data/pept.pdb";
};
Keltrova.DVprint_field pept_report {
   &field_to_print => <-.pept.Balls;
   filename = "pept-report.txt";
   nvals = 3;
   trigger = 1;
};

// The atoms as spheres (the "Balls" field carries each sphere's radius and colour) and the
// bonds as lines, a little wider than a pixel.
GDM.DefaultProps stick_width { line_width = 3; };
GDM.DefaultObject balls {
   name = "atoms";
   input => <-.pept.Balls;
};
GDM.DefaultObject sticks {
   name = "bonds";
   input => <-.pept.Sticks;
   props => <-.stick_width;
};
// The peptide spans about 14 x 21 x 14 angstrom around (1.87, -9.73, 20.11): centred, turned
// 30 degrees about the vertical axis, tipped 20 degrees towards the viewer and scaled by 0.31.
GDM.DefaultObject molecule {
   objects => {<-.balls, <-.sticks};
   Xform { xlate = {-1.87,9.73,-20.11}; };
};
GDM.DefaultObject top {
   objects => {<-.molecule};
   Xform { mat = {0.268468,0.053013,-0.145653,0, 0.000000,0.291304,0.106026,0,
                  0.155000,-0.091821,0.252277,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "read_pdb.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};

// The type code of what was read (46), the atoms and the half-sticks (two per bond, one from
// each end).
$int pept.done
$int pept.Balls.nnodes
$int pept.Sticks.nnodes
$quit -offscreen 0
