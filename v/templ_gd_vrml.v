// The VRML output object: a view whose "output" names one and whose "renderer" is 7 writes
// itself as a VRML world to "file" at every redraw.
//
// "protocol" 0 writes VRML 1.0, 1 VRML 2.0. "floatPrec", "xformPrec" and "colorPrec" are the
// significant digits (1 to 8) of coordinates, transforms and colours. "indent" 0 leaves the
// indentation and the optional blanks out; "suppressNormals" 1 writes no normals (VRML 2.0
// readers then smooth the faces themselves). "width" and "height" are the picture the texts are
// sized against; 0 takes the view's.
library GDM {
   group DefaultVRMLOutput {
      ptr+nosave local_ptr;
      string file = "keltrova.wrl";
      int protocol = 1;
      int floatPrec = 6;
      int xformPrec = 6;
      int colorPrec = 4;
      int indent = 1;
      int suppressNormals = 0;
      int compress = 0;
      int width = 0;
      int height = 0;
      omethod+notify_inst create = "GDvrml_output_create";
      omethod upd(.file, .protocol, .floatPrec, .xformPrec, .colorPrec, .indent, .suppressNormals,
                  .compress, .width, .height) = "GDvrml_output_update";
      omethod+notify_deinst delete = "GDvrml_output_delete";
   };
};
