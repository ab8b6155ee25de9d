// The KVG writer: the object tree on "in" as a netCDF object file followed by the colour-map
// settings that go with it, written each time "filename" is set. The colours of the two ends
// of the map are given as hue, saturation and value.
library Keltrova {
   group KTwrite_kvg {
      group &in;
      string filename;
      int color_size = 256;
      double curmin = 0.0;
      double curmax = 255.0;
      double min_col_val = 0.0;
      double max_col_val = 255.0;
      double min_h = 0.67;
      double min_s = 1.0;
      double min_v = 1.0;
      double max_h = 0.0;
      double max_s = 1.0;
      double max_v = 1.0;
      omethod update(.filename) = "KTwrite_kvg_update";
   };
};
