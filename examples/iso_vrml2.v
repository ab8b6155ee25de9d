// The isosurface of examples/render_isosurface.v exported as a VRML 2.0 world: a second view of
// the same camera on the VRML renderer (renderer 7), whose output object names the file. Any
// viewer of VRML 2.0 worlds shows the surface lit by the view's light, in its datamap's colours,
// from the camera's viewpoint.
//
// Run from the top folder after the scene it exports:
//    build/release/bin/keltrova -offscreen \
//        -vcom "$(cat examples/render_isosurface.v examples/iso_vrml2.v)"
// It writes render_isosurface.png and render_isosurface.wrl.

GDM.DefaultVRMLOutput world {
   file = "render_isosurface.wrl";
   protocol = 1;
};
DefaultView world_view {
   handle => <-.handle;
   renderer = 7;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.world;
};
