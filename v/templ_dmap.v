// Modules that draw a datamap as an image or map values to colours through it, and the modules
// that save a two-point colour map to a text file and load it back. The image is a 2-D uniform
// field of byte colours, four bytes per pixel (alpha, red, green, blue), like the image reader's
// output.
//
// Loads after dmap.v and templ.v: the modules hold a datamap and output a field.
library DMAP {
   // An image field: "dims" give width and height, node data 0 the pixels.
   Mesh_Unif+Node_Data DmapImage {
      ndim = 2;
      nspace = 2;
      nnode_data = 1;
      node_data[0] {
         veclen = 4;
         id = 669;
      };
      points => {0, 0, dims[0] - 1, dims[1] - 1};
   };

   // The datamap as width x height pixels, the colours of width equal steps over its range along
   // each row; "Mode" 1 puts the first half of the rows over a black and white checkerboard.
   group Dmap2Image {
      Datamap+req &dmap;
      int width = 256;
      int height = 32;
      int Mode = 0;
      DmapImage out;
      omethod update(.dmap, .width, .height, .Mode) = "Dmap2Image_update";
   };

   // Red, green and blue floats in "colors" for each of "values".
   group Dmap2Colors {
      Datamap+req &dmap;
      float+req values[];
      float colors[];
      omethod update(.dmap, .values) = "Dmap2Colors_update";
   };
};

library Keltrova {
   // A colour legend: the datamap's colours from "min" to "max" along "width" pixels (and one
   // more at each end), every row alike; "Mode" 1 shows the first half of the rows over a
   // checkerboard. "curmin", "curmax", "min_col_val" and "max_col_val" are kept enclosing
   // [min, max] and in order.
   group KTDmap2Image {
      DMAP.Datamap+req &dmap;
      int width = 256;
      int height = 32;
      int Mode = 0;
      double min = 0.0;
      double max = 255.0;
      double curmin = 0.0;
      double curmax = 255.0;
      double min_col_val = 0.0;
      double max_col_val = 255.0;
      DMAP.DmapImage out;
      omethod update(.dmap, .width, .height, .Mode, .min, .max, .curmin, .curmax, .min_col_val,
                     .max_col_val) = "KTDmap2Image_update";
   };

   // A two-point colour map saved as a text file of four lines when "save" is set to 1: the
   // data range shown ("curmin", "curmax"), the data value and the colour (red, green and blue
   // from 0 to 1) of each end of the colour ramp, and the number of colours. Values are written
   // with six decimals.
   group KTDVsave_cmap {
      int save = 0;
      string filename;
      double curmin = 0.0;
      double curmax = 255.0;
      double min_col_val = 0.0;
      double min_r = 0.0;
      double min_g = 0.0;
      double min_b = 1.0;
      double max_col_val = 0.0;
      double max_r = 0.0;
      double max_g = 0.0;
      double max_b = 1.0;
      int color_size = 256;
      omethod update(.save) = "KTDVsave_cmap_update";
   };

   // The colour map of such a file read into the values when "load" is set to 1; a file that
   // cannot be read or is no colour map is reported and changes nothing.
   group KTDVload_cmap {
      int load = 0;
      string filename;
      double curmin = 0.0;
      double curmax = 255.0;
      double min_col_val = 0.0;
      double min_r = 0.0;
      double min_g = 0.0;
      double min_b = 1.0;
      double max_col_val = 0.0;
      double max_r = 0.0;
      double max_g = 0.0;
      double max_b = 1.0;
      int color_size = 256;
      omethod update(.load) = "KTDVload_cmap_update";
   };
};
