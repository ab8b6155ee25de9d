// The STL writer: the "Tri" cell sets of the meshes in "in_mesh" as one STL file, binary or
// ASCII ("bin_flg" 0). It writes when "trig" is set and then sets "end_trig".
//
// Loads after templ.v: the inputs are meshes.
library Keltrova {
   group KTwrite_stl {
      int nmesh = 1;
      string stl_fname;
      int trig = 0;
      int bin_flg = 1;
      Mesh &in_mesh[];
      int end_trig = 0;
      omethod update(.trig) = "write_stl";
   };
};
