// The sample UCD beam and an isosurface of the sample volume turned into geometry records, as
// a renderer gets them: the beam's hexahedra and tetrahedra through their outer faces, coloured
// by its first node value; the surface where the density is 0.5, coloured by the temperature
// carried onto it. The view draws on the recording renderer (renderer 6), which draws nothing
// and keeps what it was asked to draw.
//
// Run by the program kt_scene_log, built with keltrova, from the top folder:
//    build/release/bin/kt_scene_log -geometry examples/conversion_summary.v
// It prints, per graphics object and primitive operation, the records, vertices, primitives and
// colour range of one full redraw.

Keltrova.KTucdReader beam_file {
   module = "builtin";
   data_type = "ucd";
   filename = "examples/data/beam.inp";
};
Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};

// Component 0 of the volume is the density, component 1 the temperature.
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
// The surface's mesh with the temperature on its nodes.
Field surface_field {
   nnodes => <-.density_surface.out.nnodes;
   nspace => <-.density_surface.out.nspace;
   coordinates { values => <-.<-.density_surface.out.coordinates.values; };
   ncell_sets => <-.density_surface.out.ncell_sets;
   cell_set => <-.density_surface.out.cell_set;
   nnode_data => <-.surface_temperature.out.nnode_data;
   node_data => <-.surface_temperature.out.node_data;
};

// Blue at the lowest value to red at the highest: the beam's deflection runs from -0.02 m at
// the tip to 0 at the wall, the temperature on the surface from 200 to about 400.
DMAP.DefaultDatamap beam_colours {
   dataMin = -0.02;
   dataMax = 0.0;
};
DMAP.DefaultDatamap temperature_colours {
   dataMin = 200.0;
   dataMax = 400.0;
};

GDM.DefaultObject beam {
   name = "beam";
   input => <-.beam_file.out;
   dmap => <-.beam_colours;
};
GDM.DefaultObject surface {
   name = "density 0.5";
   input => <-.surface_field;
   dmap => <-.temperature_colours;
};

GDM.DefaultCamera camera {
   objects => {<-.beam, <-.surface};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
DefaultView view {
   handle => <-.handle;
   renderer = 6;
   cameras => {<-.camera};
};
