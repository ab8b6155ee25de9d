// The UCD file writer: the fields of "in" go to one UCD file named "filename", ASCII or, with
// "binary" set, binary. It writes whenever its file name, its fields or its settings change;
// "err" is 0 after a write and 1 after a failure, whose text is in "err_str".
//
// Loads after templ.v: the fields are meshes, with or without node and cell data.
library Keltrova {
   group KTWriteUCDCore {
      string+req filename;
      Mesh &in[];
      string top_name = "ucd";
      int nobjs => array_size(in);
      int binary = 0;
      int err = 0;
      string err_str = "";
      omethod update(.filename, .in, .top_name, .nobjs, .binary) =
         "Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub";
   };

   // The UCD module writer: the field "in" to the file "filename", binary with "format" 0 (the
   // default), text with any other value. A field the file cannot hold is refused and the file
   // that was there is kept.
   group DVwrite_ucd {
      Mesh+req+notify &in;
      string+req+notify filename;
      int+notify format = 0;
      omethod update = "DVwrite_ucd_update";
   };
};
