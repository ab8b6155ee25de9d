// Reads the sample volume, takes the surface where its density is 0.5, carries the temperature
// onto that surface and saves the surface as a binary STL file.
//
// From the top folder:   keltrova -offscreen -vcom "$(cat examples/isosurface_stl.v)"
// The surface is written into the current folder as pulse-density-0.5.stl.

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};

// Component 0 is the density, component 1 the temperature.
Keltrova.DViso density_surface {
   &in => <-.pulse.out;
   component = 0;
   level = 0.5;
};
Keltrova.DVnmap surface_temperature {
   &in => <-.pulse.out;
   &nparam => <-.density_surface.nparam;
   map_comp = {1};
};

Keltrova.KTwrite_stl stl {
   stl_fname = "pulse-density-0.5.stl";
   bin_flg = 1;
};
$add_obj_ref stl.in_mesh density_surface.out
stl.trig = 1;

// Nodes and triangles of the surface, the nodes that received a temperature, and 1 once the STL
// file is written.
$int density_surface.out.nnodes
$int density_surface.out.cell_set[0].ncells
$int surface_temperature.out.nnodes
$int surface_temperature.out.node_data[0].labels
$int stl.end_trig
$quit -offscreen 0
