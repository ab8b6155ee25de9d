// The image modules. The reader reads "filename" into "out", a 2-D uniform field of ARGB bytes:
// "format" 0 lets the file decide, 1 to 9 demand a type (1 ZIVX, 2 BMP, 3 GIF, 4 JPEG, 5 PBM,
// 6 SGI, 7 Sun raster, 8 TIFF, 9 PNG); "flip" 1 keeps the picture's top row as row 0; "info"
// tells type and size. The writer writes the 2-D byte field "in" (grey or ARGB) to "filename":
// "format" 0 to 8 (the reader's types less one; 6, Sun raster, cannot be written); with
// "overwrite" 0 an existing file is replaced only when the user agrees.
//
// Loads after templ.v: the fields are uniform meshes with node data.
library Keltrova {
   group DVread_image {
      string+notify filename;
      int+notify flip = 1;
      int+notify format = 0;
      Field_Unif+nosave out;
      string info;
      omethod update = "DVread_image_update";
   };

   group DVwrite_image {
      Field+req+notify &in;
      string+req+notify filename;
      int+notify format = 0;
      int+notify flip = 1;
      int+notify filetype = 0;
      int+notify depth = 0;
      int+notify colortype = 0;
      int+notify compresstype = 0;
      float+notify compressqual = 0;
      int+notify reducetype = 0;
      int+notify overwrite = 0;
      ptr local_ptr;
      omethod update = "DVwrite_image_update";
      omethod+notify_deinst delete = "DVwrite_image_delete";
   };
};
