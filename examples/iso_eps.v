// The isosurface of examples/render_isosurface.v saved as an EPS picture: the same surface,
// colours, light and camera, drawn by the PostScript renderer (a view's renderer 5), which
// lights the triangles itself and sorts them by depth so that the nearer ones cover the farther
// ones on the page. The picture keeps the window's shape (640 x 480) inside a page of 160 by
// 120 mm less a 10 mm margin.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_eps.v)"
// It writes render_isosurface.eps; Ghostscript shows it, for example as a PNG:
//    gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r72 \
//       -sOutputFile=render_isosurface-eps.png render_isosurface.eps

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
Field surface_field {
   nnodes => <-.density_surface.out.nnodes;
   nspace => <-.density_surface.out.nspace;
   coordinates { values => <-.<-.density_surface.out.coordinates.values; };
   ncell_sets => <-.density_surface.out.ncell_sets;
   cell_set => <-.density_surface.out.cell_set;
   nnode_data => <-.surface_temperature.out.nnode_data;
   node_data => <-.surface_temperature.out.node_data;
};
DMAP.DefaultDatamap temperature_colours {
   dataMin = 280.0;
   dataMax = 370.0;
};

GDM.DefaultObject surface {
   name = "density 0.5";
   input => <-.surface_field;
   dmap => <-.temperature_colours;
   // At the first time step the pulse is centred at x = -0.5.
   Xform { xlate = {0.5,0,0}; };
};
// Turned 35 degrees about the vertical axis, then 65 degrees about the horizontal one so that
// the volume's z axis (along which the temperature rises) points up the picture, and scaled
// by 4.5: the surface, about 0.42 around its centre, fills the camera's view.
GDM.DefaultObject top {
   objects => {<-.surface};
   Xform { mat = {3.686184,-2.339266,-1.090817,0, 0.000000,1.901782,-4.078385,0,
                  2.581094,3.340817,1.557849,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
// The colours of each triangle's corners blend across it: the file names the corner colours
// and the printer cuts the triangle into pieces at most 0.02 apart in colour.
GDM.DefaultPSOutput page {
   file = "render_isosurface.eps";
   colorSub = 2;
   colorTol = 0.02;
};
DefaultView view {
   renderer = 5;
   handle => <-.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.page;
};
