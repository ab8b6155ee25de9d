// The user's settings persist from one run to the next. This run changes the viewer's background
// and camera and the method bits; the program keeps them in the user's settings store, and
// examples/settings_show.v, run next, finds them: the viewer it builds has the same background
// and camera, and the data get the isosurface and the probe the bits choose.
//
// Run from the top folder, twice (KT_REGISTRY_DIR keeps the example's settings apart from yours):
//    export KT_REGISTRY_DIR=/tmp/kt-settings-example
//    build/release/bin/keltrova -offscreen examples/data/pulse.fld -vcom "$(cat examples/settings_change.v)"
//    build/release/bin/keltrova -offscreen examples/data/pulse.fld -vcom "$(cat examples/settings_show.v)"
Keltrova.KTviewer.View.back_col = {0.35, 0.2, 0.25};
Keltrova.KTviewer.Camera.fov = 30;
// The bits 0x80 and 0x20000 of the method table: the isosurface and the probe.
Keltrovacontroller.Params.params.method_bit = 131200;
$quit
