// A volume rendering of the sample density cloud (three Gaussian blobs, bytes on a 64^3 grid):
// the software renderer's ray caster sends one ray per pixel (fat rays off, below) through the
// volume, interpolating the density trilinearly, and the OpenGL renderer blends textured slices
// of it; both composite the colours and opacities of a datamap that runs from transparent blue
// at low density to red at the densest.
// The view's file output writes the picture.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/render_volume.v)"
// It writes render_volume.png (512 x 512).

Keltrova.KTfieldReader cloud {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/cloud.fld";
};
// The reader's field, drawn as one volume.
Render_Volume+Field_Unif cloud_volume {
   ndim => <-.cloud.out.ndim;
   dims => <-.cloud.out.dims;
   nspace => <-.cloud.out.nspace;
   points => <-.cloud.out.points;
   nnode_data => <-.cloud.out.nnode_data;
   node_data => <-.cloud.out.node_data;
};
// Opacity (v1) from 0 to 0.15 per unit of distance and hue from blue to red over the densities 20 to 255.
DMAP.DefaultDatamap density_colours {
   dataMin = 20.0;
   dataMax = 255.0;
   DatamapValue[0] { v1 = 0.0; };
   DatamapValue[1] { v1 = 0.15; };
};
// The software renderer ray-casts volumes (volume mode 3); the OpenGL renderer draws them as
// textured slices (mode 2): the mode follows the default renderer, which the view takes.
GDM.DefaultModes volume_mode { mode => {0, 0, 0, 3 - Keltrova.CONFIG.gd_default_renderer, 0}; };

// By default the ray caster saves time with fat rays: one ray per block of 4 x 4 pixels, whose
// colour every pixel of the block takes, so the haze comes out in visible squares. Here every
// pixel gets a ray of its own. OpenGL, which draws slices, has no use for the setting.
GDM.DefaultProps volume_props { fat_ray = 0; };

GDM.DefaultObject cloud_object {
   name = "density";
   input => <-.cloud_volume;
   dmap => <-.density_colours;
   modes => <-.volume_mode;
   props => <-.volume_props;
};
// Turned 30 degrees about the vertical axis, tipped 20 degrees towards the viewer, scaled by 3.5.
GDM.DefaultObject top {
   objects => {<-.cloud_object};
   Xform { mat = {3.031089,-0.598535,-1.644462,0, 0.000000,3.288924,-1.197071,0,
                  1.750000,1.036693,2.848292,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 512;
   height = 512;
};
GDM.DefaultFileOutput picture {
   filename = "render_volume.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0,0,0};
   cameras => {<-.camera};
   output => <-.picture;
};
