// Object files: an object tree saved as a netCDF file with the classes of its groups and the
// values that differ from them, and such a file read back into a tree of its own.
library Keltrova {
   // Writes the tree "in" refers to as "filename" each time the name is set.
   group KTwrite_netcdf {
      group &in;
      string filename;
      omethod update(.filename) = "NCwrite_object_update";
   };

   // Reads "filename" into its "net_cdf_out", made anew from the classes the file names (data
   // classes only: a file naming a module or any other class is refused), and makes "out" refer
   // to it.
   group KTread_netcdf {
      string filename;
      group &out;
      omethod update(.filename) = "NCread_object_update";
   };
};
