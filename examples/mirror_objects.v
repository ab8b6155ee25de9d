// Objects of a scene mirrored, a generated sphere, and attributes set over a subtree. The
// surface where the sample volume's density is 0.5 (coloured by its temperature) and a sphere of
// 24 bands stand right of the plane x = 0; the mirror module offers the scene's objects by name,
// both are selected, and its mirror object draws them again mirrored in that plane, to the left.
// Print colours are then set over the whole scene: the white sphere and its mirror image are
// drawn black, as on paper, on a white background. The object selector lists the scene's objects
// on the standard output, and the extent module measures the mirrored scene.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/mirror_objects.v)"
// It writes mirror_objects.png (640 x 480).

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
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
Keltrova.KTgen_sphere ball {
   subdiv = 24;
   radius = 0.3;
};

GDM.DefaultProps white { color = {1, 1, 1}; };
// Unlit surfaces alone: these modes sum to 6, the drawing whose colour print colours swap.
GDM.DefaultModes unlit { mode = {1, 1, 2, 1, 1}; };
// At the first time step the pulse is centred at x = -0.5: moved to x = 1.
GDM.DefaultObject surface {
   name = "density 0.5";
   input => <-.surface_field;
   dmap => <-.temperature_colours;
   Xform { xlate = {1.5,0,0}; };
};
GDM.DefaultObject sphere {
   name = "sphere";
   input => <-.ball.fld_out;
   props => <-.white;
   modes => <-.unlit;
   Xform { xlate = {1.9,0.3,0}; };
};
// The objects of the scene, as a viewer lists them (the program appends to such a list).
group &scene_objects[];
$add_obj_ref scene_objects surface
$add_obj_ref scene_objects sphere
Keltrova.KTmirror_objects mirror {
   objs_in => <-.scene_objects;
};
GDM.DefaultObject top {
   objects => <-.scene_objects;
   // Turned 20 degrees about the vertical axis, tipped 25 degrees towards the viewer, scaled
   // by 2.2.
   Xform { mat = {2.066,0.342,-0.734,0, 0,2.002,0.934,0, 0.752,-0.940,2.018,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture;
DefaultView view {
   handle => <-.handle;
   back_col = {1,1,1};
   cameras => {<-.camera};
   output => <-.picture;
};
Keltrova.KTGDobj_sel selector {
   view => <-.view;
   except_name = "NOOBJLIST";
};
Keltrova.KTset_ecoprintobj print_colours {
   &object => <-.top;
};
Keltrova.KTget_extent extent {
   &object => <-.top;
};

// Both objects are offered and chosen, and mirroring goes on.
mirror.selectedItems = {0, 1};
mirror.mirror = 1;
print_colours.use_EcoPrint = 1;
extent.trigger = 1;
$int selector.strings
$int extent.xmin
$int extent.xmax
picture.filename = "mirror_objects.png";
$quit -offscreen
