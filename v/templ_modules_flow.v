// The flow modules: streamlines, particle advection along traced lines, and scattered data
// resampled onto a uniform grid. Failures are reported; the output is then left empty.
//
// Loads after templ_modules.v: inputs and outputs are fields.
library Keltrova {
   // Streamlines: one line per node of "probe", traced through the vector component
   // "stream_comp" of "in" with a Runge-Kutta scheme of "order" 1 to 4, along the vectors
   // ("forw_back" 1) or against them (0), about "nseg" steps per cell and at most "max_seg"
   // segments, ending where the speed falls below "min_vel". The output holds one "Polyline" set
   // with the vector and the speed (components 0 and 1) at every point, or with "ribbons" one
   // "Quad" strip per line, "rib_width" wide and turned "rib_angle" degrees about the line at
   // its seed, with the speed at every point.
   group DVstream {
      Field+req+notify &in;
      Mesh+req+notify &probe;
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
      omethod update = "DVstream_update";
   };

   // Particle advection: on every line of "in" (polylines with the velocity as component 0, as
   // DVstream gives them) the particles released every "release_interval" from "start_time" on
   // (one particle when the interval is 0), placed where they have travelled by "time" along
   // the line ("direction" -1 for lines traced against the flow). The output is one "Point" set
   // with the velocity of the segment each particle lies on.
   group DVadvect {
      Field+req+notify &in;
      double+notify time = 0;
      double+notify start_time = 0;
      double+notify release_interval = 0;
      int+notify direction = 1;
      Field+nosave out;
      omethod update = "DVadvect_update";
   };

   // Scattered to uniform: every node-data component of "in", its nodes taken as scattered
   // points, resampled onto the uniform grid of "rdims" nodes from "min_xyz" to "max_xyz" in
   // "rndim" dimensions; each point reaches "search_cube" nodes about it along each axis, with
   // the weight 1/d^"interp_order". Nodes that no point reaches get "null_value" (0 when it is
   // unset) and the component then carries it as its null value.
   group DVscat_to_unif {
      Field+req+notify &in;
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
      omethod update = "DVscat_to_unif_update";
   };
};
