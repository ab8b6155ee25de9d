// Particles with tails along streamlines, their stepping through time, and the colouring of a
// set of streamlines by where they start. Failures are reported in one line naming what was
// refused.
//
// Loads after templ_modules.v: inputs and outputs are fields.
library Keltrova {
   // Particles with tails. For "time", a particle is released at the start of every polyline of
   // the path field every "release_interval" from "start_time" on (one particle when it is 0),
   // and carried along its line as far as its age allows at the line's velocity (component 0 of
   // the path field, 1 to 3 values). "out" holds the particles as points with that velocity (or,
   // with "use_time_data", the time value of component 1); "out_tracer" the path field with one
   // polyline per particle behind it, "tracer_len" path segments long ("tracer_style" 0: from the
   // line's start, growing until it is that long; 1: the last segments up to the particle; 2: the
   // whole way); without tails ("tracer_len" 0) the path field itself.
   //
   // "time_advect" 1 rides on the lines of "in" as they are. With 0 the module keeps its own
   // paths in "isolines": when "time" is "start_time" they start as "in"; at every step boundary
   // of "time_step_interval" the particles are handed out as the seeds of the next step
   // ("new_probe", "time_step_number" counts the steps), and the lines traced from them, coming
   // back as "in", are spliced onto the paths travelled so far.
   group KTtailed_advect {
      Field+req+notify &in;
      double+notify time = 0;
      double+notify start_time = 0;
      double+notify release_interval = 0;
      double+notify time_step_interval = 0;
      int+notify direction = 1;
      int+notify tracer_len = 0;
      int+notify tracer_style = 0;
      int+notify time_advect = 1;
      int+notify use_time_data = 0;
      int time_step_number = 0;
      Field+nosave out;
      Field+nosave out_tracer;
      Field+nosave isolines;
      Field+nosave new_probe;
      omethod update = "KTtailed_advect_update";
   };

   // One step of advection through time, run when "current_step" (counted from 1) changes: the
   // step's time is the leading number of "current_step_label", kept in "time" (one entry per
   // step, so it must hold at least as many as there are steps); "out_time" is the time since the
   // step before, "calc_time" since step 1, "total_time_count" the steps' "time_count" added up.
   // The seeds of the step ("out_probe", world coordinates) are the probe "in_probe" at step 1,
   // afterwards the particles carried over ("in_probe2"), joined by the probe's points again every
   // "release_step" steps. With "use_time_data" every seed gets three time values
   // ("out_time_data"): its age ("time_data_mode" 0) or its release time (1), the carried ones
   // from "in_time_data".
   group KTtime_advect {
      int+notify current_step;
      string current_step_label;
      float time[];
      double time_count = 0;
      double total_time_count = 0;
      int release_step = 0;
      int use_time_data = 0;
      int time_data_mode = 0;
      Mesh &in_probe;
      Mesh &in_probe2;
      float in_time_data[];
      Mesh+nosave out_probe;
      float+nosave out_time_data[];
      double calc_time = 0;
      double out_time = 0;
      omethod update = "KTtime_advect_func";
   };

   // The time value of every seed (the first of its three in "in_time_data") spread over the
   // nodes of the streamline traced from it (polyline j of cell set 0 of "in" from seed j), three
   // values per node in "out_time_data"; nodes on no streamline get 0.
   group KTtime_advect_time_data {
      Field+req+notify &in;
      int+notify use_time_data = 1;
      float+notify in_time_data[];
      float+nosave out_time_data[];
      omethod update = "KTtime_advect_time_data_func";
   };

   // The first node of every line of "poly_connect_list" (first and last node per line) among the
   // coordinates "st_coord_value" ("nspace" per node): three values per line in
   // "out_coord_value" (missing axes 0), the line count in "out_nnodes", and with "length_flag" 1
   // each line's length in "out_length_value".
   group KTStColorStartPoint {
      int+notify active = 1;
      int+notify length_flag = 0;
      int+notify nspace = 3;
      long+notify poly_connect_list[];
      float+notify st_coord_value[];
      long out_nnodes = 0;
      float+nosave out_coord_value[];
      float+nosave out_length_value[];
      int update = 0;
      omethod upd = "KTStColorStartPointUpdate";
   };

   // One value per item of "input_node_data" (component 0, three floats per item) measured
   // against the plane "plane" with its node positions as "input_plane_data": "mode" 0 the
   // projection on the plane's second direction, 1 on its first, 2 the angle about the plane's
   // centre, 3 the distance from it, 4 to 6 the item's x, y or z; with "step_flag" 1 quantised
   // into "nsteps" steps. The values are "output_node_data"'s one component.
   group KTStColorEditCoord {
      int+notify active = 1;
      Node_Data+notify &input_node_data;
      Mesh_Struct+notify &plane;
      Node_Data+notify &input_plane_data;
      int+notify mode = 4;
      int+notify step_flag = 0;
      int+notify nsteps = 8;
      Node_Data+nosave output_node_data {
         nnodes = 0;
      };
      int update = 0;
      omethod upd = "KTStColorEditCoordValue";
   };

   // Component "comp" of "input_node_data", one item per line of "poly_connect_list", spread
   // over every node of its line: "output_node_data" has one component on as many nodes as the
   // lines reach (nodes on no line hold 0).
   group KTStColorSetNodeData {
      int+notify active = 1;
      int+notify comp = 0;
      Node_Data+notify &input_node_data;
      long+notify poly_connect_list[];
      Node_Data+nosave output_node_data {
         nnodes = 0;
      };
      int update = 0;
      omethod upd = "KTStColorSetNodeDataUpdate";
   };
};
