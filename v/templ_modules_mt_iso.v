// The threaded isosurface: the isosurface module's object with the number of threads its
// extraction runs on.
//
// Loads after templ.v and templ_modules.v.
library Keltrova {
   // Threaded isosurface: the outputs of DViso; the surface of a 3D structured grid with more
   // node layers than "nthreads", and that of the volume cells of a cell-set mesh, are made on
   // that many threads of the pool (0: the machine's cores), any other input on one.
   group DVmt_iso {
      Field+req+notify &in;
      double+req+notify level;
      int+notify component = 0;
      int+notify cell_data[];
      int+notify nthreads = 0;
      Mesh+nosave out;
      DVnode_param+nosave nparam;
      omethod update = "DVmt_iso_update";
   };
};
