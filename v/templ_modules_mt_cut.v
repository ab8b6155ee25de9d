// The threaded forms of the cut, streamline and scattered-to-uniform modules: the parameters
// and outputs of their single-threaded forms, plus "nthreads", the threads the work is shared
// among (0 or unset: as many as the program's loops run on). Their outputs are those of the
// single-threaded forms. Failures are reported; the output is then left empty.
//
// Loads after templ_modules.v and templ_modules_flow.v.
library Keltrova {
   // Cut on "nthreads" threads: a 3D grid with more node layers along its last axis than threads
   // is cut in parts of whole cell layers; any other mesh is cut on one thread.
   group DVmt_cut {
      Field+req+notify &in;
      int+notify nthreads = 0;
      double+req+notify level;
      int+notify map_comp[];
      int+notify cut_comp = 0;
      int+notify above = 1;
      int+notify cell_data[];
      Field+nosave out;
      omethod update = "DVmt_cut_update";
   };

   // Streamlines on "nthreads" threads, each tracing runs of seeds.
   group DVmt_stream {
      Field+req+notify &in;
      Mesh+req+notify &probe;
      int+notify nthreads = 0;
      int+notify order = 2;
      int+notify forw_back = 1;
      int+notify nseg = 2;
      int+notify max_seg = 256;
      int+notify stream_comp = 0;
      double+notify min_vel = 1e-6;
      int+notify ribbons = 0;
      double+notify rib_width = 0.1;
      double+notify rib_angle = 0;
      Field+nosave out;
      omethod update = "DVmt_stream_update";
   };

   // Scattered to uniform on "nthreads" threads (1 to 128; at most one per node layer along the
   // grid's last axis), each filling a slab of node layers.
   group DVmt_scat_to_unif {
      Field+req+notify &in;
      int+notify nthreads = 0;
      int+notify rndim = 3;
      long+notify rdims[] = {16, 16, 16};
      float+notify min_xyz[] = {0, 0, 0};
      float+notify max_xyz[] = {1, 1, 1};
      int+notify search_cube[] = {2, 2, 2};
      int+notify interp_order = 2;
      double+notify null_value;
      // Its dims are the module's: the first rndim values of rdims once the grid is accepted,
      // none while it is refused.
      Field_Unif+nosave out {
         ndim => <-.rndim;
         nspace => <-.rndim;
      };
      omethod update = "DVmt_scat_to_unif_update";
   };
};
