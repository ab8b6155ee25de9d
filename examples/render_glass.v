// Two surfaces of the sample volume's density nested in each other: the surface at 0.7, coloured
// by the temperature carried onto it (blue at 280 K to red at 370 K), inside the surface at 0.3,
// drawn half transparent in pale blue so that the inner one shows through it, both lit by the
// default light. Through the glass the far side of the outer surface shows as well, its normals
// facing away from the viewer: it is lit from the side it is seen from. The default renderer
// draws it off screen (OpenGL where a context can be made, else the software renderer;
// XP_DEFAULT_RENDERER=SW asks for the software one) and the view's file output writes the
// picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/render_glass.v)"
// It writes render_glass.png (640 x 480).

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
// Component 0 of the volume is the density, component 1 the temperature.
Keltrova.DViso core_surface {
   &in => <-.pulse.out;
   component = 0;
   level = 0.7;
};
Keltrova.DVnmap core_temperature {
   &in => <-.pulse.out;
   &nparam => <-.core_surface.nparam;
   map_comp = {1};
};
Field core_field {
   nnodes => <-.core_surface.out.nnodes;
   nspace => <-.core_surface.out.nspace;
   coordinates { values => <-.<-.core_surface.out.coordinates.values; };
   ncell_sets => <-.core_surface.out.ncell_sets;
   cell_set => <-.core_surface.out.cell_set;
   nnode_data => <-.core_temperature.out.nnode_data;
   node_data => <-.core_temperature.out.node_data;
};
Keltrova.DViso shell_surface {
   &in => <-.pulse.out;
   component = 0;
   level = 0.3;
};
DMAP.DefaultDatamap temperature_colours {
   dataMin = 280.0;
   dataMax = 370.0;
};
GDM.DefaultObject core {
   name = "density 0.7";
   input => <-.core_field;
   dmap => <-.temperature_colours;
   // At the first time step the pulse is centred at x = -0.5.
   Xform { xlate = {0.5,0,0}; };
};
GDM.DefaultProps glass { color = {0.6,0.8,1.0}; transparency = 0.4; };
GDM.DefaultObject shell {
   name = "density 0.3";
   input => <-.shell_surface.out;
   props => <-.glass;
   Xform { xlate = {0.5,0,0}; };
};
// Turned and tipped as in render_isosurface.v, scaled by 3.5 so that the outer surface fills
// the camera's view.
GDM.DefaultObject top {
   objects => {<-.core, <-.shell};
   Xform { mat = {2.867032,-1.819429,-0.848413,0, 0.000000,1.479164,-3.172077,0,
                  2.007518,2.598413,1.211660,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "render_glass.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};
