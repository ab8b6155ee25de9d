// The sample ripple (two circular waves) as isolines coloured by their level, with the value of
// each line written along it, and axes with ticks and labels through the origin of the plane.
// The view's turn is kept in a view-transform file: the frame of three axes (a turn of 30
// degrees about x, tipping the plane away, and 20 degrees about z) placed by the local-axis
// module is saved to xform_axes_labels.xfm, and the file is loaded into the transform of the
// scene's top object, which the picture is drawn through.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/xform_axes_labels.v)"
// It writes xform_axes_labels.xfm and xform_axes_labels.png (640 x 480).

Keltrova.KTfieldReader ripple {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/ripple.fld";
};
Keltrova.field_cmdtools.FLDrange range { &fld => <-.ripple.out; };
Keltrova.field_cmdtools.FLDextent extent { &fld => <-.ripple.out; };

// Four levels of the amplitude, each line coloured by its level.
Keltrova.DVisoline lines {
   &in => <-.ripple.out;
   level = {-0.6, -0.3, 0.3, 0.6};
   color = 1;
};
DMAP.DefaultDatamap level_colours {
   dataMin => <-.range.lo;
   dataMax => <-.range.hi;
};
// The values of the lines: on every line, at its first node and then every 150th node each way,
// with one decimal.
Keltrova.KTisolabel labels {
   &in_fld => <-.lines.out;
   params {
      ContourFrequency = 1;
      NodeFrequency = 150;
      Decimals = 1;
   };
};

// Axes through the origin, as long as the plane is wide and high (z as high as y).
Keltrova.KTaxes_at_origin axes {
   origin = {0, 0, 0};
   lo => {<-.extent.lo[0], <-.extent.lo[1], 0};
   hi => {<-.extent.hi[0], <-.extent.hi[1], <-.extent.hi[1]};
   ndig = 1;
   props { color = {1, 0.9, 0.6}; };
};

// The turn of the view as a frame of three axes: x turned 20 degrees about z, and y and z
// turned 30 degrees about that x.
GDM.DefaultXform turned;
Keltrova.KTset_local_axis_xform frame {
   &xform => <-.turned;
   x_vec = {0.9396926, 0.3420201, 0};
   y_vec = {-0.2961981, 0.8137977, 0.5};
   z_vec = {0.1710101, -0.4698463, 0.8660254};
   scale = 1.4;
};
// Saved to a view-transform file ...
Keltrova.KTGDwrite_xform save_view {
   &Xform => <-.turned;
   filename = "xform_axes_labels.xfm";
   go = 1;
};

GDM.DefaultObject isolines {
   name = "isolines";
   input => <-.lines.out;
   dmap => <-.level_colours;
};
GDM.DefaultProps label_props { color = {1, 1, 1}; inherit = 0; };
GDM.DefaultObject values {
   name = "values";
   input => <-.labels.text;
   props => <-.label_props;
};
GDM.DefaultObject top {
   objects => {<-.isolines, <-.values, <-.axes.obj};
};
// ... and loaded into the scene's top object.
Keltrova.KTGDread_xform load_view {
   &Xform => <-.top.Xform;
   filename = "xform_axes_labels.xfm";
   go = 1;
};

GDM.DefaultCamera camera {
   objects => {<-.top};
};
GDM.DefaultHandle handle {
   width = 640;
   height = 480;
};
GDM.DefaultFileOutput picture {
   filename = "xform_axes_labels.png";
};
DefaultView view {
   handle => <-.handle;
   back_col = {0.1, 0.1, 0.15};
   cameras => {<-.camera};
   output => <-.picture;
};
$quit -offscreen
