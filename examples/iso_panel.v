// The isosurface of the sample volume with a panel of controls beside its view, in a window of
// its own: the slider and the numeric field set the level (both edit the isosurface module's
// own value), the toggle shows or hides the surface, the option menu picks the component the
// surface is drawn through (0 the density, 1 the temperature, which needs a level in kelvin),
// and "Choose file..." opens a file chooser for the volume the reader reads, whose name the
// text field shows. Moving the slider redraws the surface at the new level; the view's file
// output writes each picture to iso_panel.png (640 x 480).
//
// Run from the top folder, with a display:
//    build/release/bin/keltrova -vcom "$(cat examples/iso_panel.v)"
// Without one (-offscreen) no window is made, and the view draws off screen all the same:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_panel.v)"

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
GDM.DefaultObject surface {
   name = "isosurface";
   input => <-.surface_field;
   dmap => <-.temperature_colours;
   Xform { xlate = {0.5,0,0}; };
};
GDM.DefaultObject top {
   objects => {<-.surface};
   Xform { mat = {3.686184,-2.339266,-1.090817,0, 0.000000,1.901782,-4.078385,0,
                  2.581094,3.340817,1.557849,0, 0,0,0,1}; };
};
GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultFileOutput picture {
   filename = "iso_panel.png";
};

// ---- the window: the panel on the left, the view on the right ----

UI.UIshell iso_window {
   title = "Isosurface of the sample volume";
   width = 900;
   height = 480;
};
UIpanel controls {
   parent => <-.iso_window;
   x = 0;
   y = 0;
   width = 250;
   height = 480;
};
// The range of the component the surface is drawn through: the slider's levels lie inside it
// (a twentieth of it kept clear at each end) and a click beside the thumb moves a tenth of it,
// so the density's levels run from about 0.05 to 0.93 and the temperature's in kelvin.
group level_range {
   double low => min_array(<-.pulse.out.node_data[<-.density_surface.component].values);
   double high => max_array(<-.pulse.out.node_data[<-.density_surface.component].values);
};
UI.UIslider level_slider {
   parent => <-.controls;
   x = 10;
   y = 10;
   width = 230;
   height = 60;
   title = "Level";
   min => <-.level_range.low + 0.05 * (<-.level_range.high - <-.level_range.low);
   max => <-.level_range.high - 0.05 * (<-.level_range.high - <-.level_range.low);
   increment => 0.1 * (<-.level_range.high - <-.level_range.low);
   decimalPoints = 2;
   value => <-.density_surface.level;
};
UI.UIlabel level_label {
   parent => <-.controls;
   x = 10;
   y = 80;
   width = 100;
   height = 24;
   label = "Level:";
};
UI.UIfield level_field {
   parent => <-.controls;
   x = 110;
   y = 80;
   width = 130;
   height = 24;
   decimalPoints = 3;
   value => <-.density_surface.level;
};
UI.UItoggle show_surface {
   parent => <-.controls;
   x = 10;
   y = 115;
   width = 230;
   height = 24;
   label = "Show the surface";
   set => <-.surface.visible;
};
UI.UIoption density_item { label = "density"; };
UI.UIoption temperature_item { label = "temperature"; };
UI.UIoptionMenu component_menu {
   parent => <-.controls;
   x = 10;
   y = 150;
   width = 230;
   height = 30;
   label = "Component";
   cmdList => {<-.density_item, <-.temperature_item};
   selectedItem => <-.density_surface.component;
};
UI.UItext input_name {
   parent => <-.controls;
   x = 10;
   y = 195;
   width = 230;
   height = 24;
   outputOnly = 1;
   text => <-.pulse.filename;
};
UI.UIfileSB input_chooser {
   parent => <-.controls;
   title = "Volume to read";
   searchPattern = "examples/data/*.fld";
   filename => <-.pulse.filename;
};
// Checked while the chooser is open: it opens the chooser, which unchecks it when it closes.
UI.UItoggle choose_input {
   parent => <-.controls;
   x = 10;
   y = 225;
   width = 230;
   height = 24;
   label = "Choose file...";
   set => <-.input_chooser.visible;
};
UIrendView view_window {
   parent => <-.iso_window;
   x = 250;
   y = 0;
   width = 640;
   height = 480;
};
DefaultView view {
   handle => <-.view_window.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};
