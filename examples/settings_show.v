// The second run of examples/settings_change.v: the settings the first run changed are the ones
// this run starts with. It prints them and draws settings.png.
$int Keltrova.KTviewer.View.back_col
$int Keltrova.KTviewer.Camera.fov
$int Keltrovacontroller.Params.params.method_bit
Keltrova.KTviewer.picture.filename = "settings.png";
$quit -offscreen
