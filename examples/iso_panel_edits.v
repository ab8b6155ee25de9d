// Edits of examples/iso_panel.v as a user would make them in its panel, applied after it:
// the slider moved to the level 0.3 (the isosurface module's level follows it), the option
// menu left on the density, and the view's next picture written to iso_panel-0.3.png.
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/iso_panel.v examples/iso_panel_edits.v)"
picture.filename = "iso_panel-0.3.png";
level_slider.value = 0.3;
$int density_surface.level
$int level_field.value
