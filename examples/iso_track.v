// The isosurface of render_isosurface.v in a window with a trackball on its view: recorded
// pointer input, played through the same dispatch as the window's own, first drags the surface
// a quarter of a sphere radius to the right and lets go still (it stays put), then flicks it
// upward (it keeps rolling, one step each pass of the event loop). The view's file output
// writes the picture as it stands before, after the drag and after the roll's first 12 frames;
// the program ends there.
//
// Run from the top folder (the events reach the view's window off screen as on a display):
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_track.v)"
// It writes iso_track_before.png, iso_track_drag.png and iso_track_flick.png (640 x 480).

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
UIrendView window {
   width = 640;
   height = 480;
};
// The picture's name follows the replays: "before" until the drag is asked for, "drag" while it
// plays, "flick" from the flick on.
string phases[3] = {"before", "drag", "flick"};
GDM.DefaultFileOutput picture {
   filename => "iso_track_" + <-.phases[<-.drag_right.run + <-.flick_up.run] + ".png";
};
DefaultView view {
   handle => <-.window.handle;
   back_col = {0.1,0.1,0.15};
   cameras => {<-.camera};
   output => <-.picture;
};
// The left button's press, drag and release over the window, handed on to the trackball,
// which turns the group "top" on a virtual sphere.
UI.UItwoPoint drag {
   view => <-.window;
};
GDM.TrackEdit trackball {
   view => <-.view;
   camera => <-.camera;
   obj => <-.top;
   event => <-.drag.state;
   x => <-.drag.x;
   y => <-.drag.y;
   time => <-.drag.time;
};
// A slow drag of 100 pixels to the right, held still for 100 ms before the release.
UI.UIpointerReplay drag_right {
   view => <-.window;
   events = {1, 0, 320, 240, 1000, 0,
                2, 0, 330, 240, 1050, 0,
                2, 0, 340, 240, 1100, 0,
                2, 0, 350, 240, 1150, 0,
                2, 0, 360, 240, 1200, 0,
                2, 0, 370, 240, 1250, 0,
                2, 0, 380, 240, 1300, 0,
                2, 0, 390, 240, 1350, 0,
                2, 0, 400, 240, 1400, 0,
                2, 0, 410, 240, 1450, 0,
                2, 0, 420, 240, 1500, 0,
                2, 0, 420, 240, 1600, 0,
                3, 0, 420, 240, 1700, 0};
};
// A flick of 18 pixels upward in 60 ms (0.3 pixels a millisecond, above the trackball's
// "min_speed" of 0.1): the surface rolls on by 15 pixels' worth of turn each frame.
UI.UIpointerReplay flick_up {
   view => <-.window;
   events = {1, 0, 320, 300, 5000, 0,
                2, 0, 320, 297, 5010, 0,
                2, 0, 320, 294, 5020, 0,
                2, 0, 320, 291, 5030, 0,
                2, 0, 320, 288, 5040, 0,
                2, 0, 320, 285, 5050, 0,
                3, 0, 320, 282, 5060, 0};
   ticks = 12;
   quit = 1;
   // Played once the drag is done.
   run => <-.drag_right.done;
};

drag_right.run = 1;
