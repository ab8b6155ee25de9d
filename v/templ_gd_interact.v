// The interaction modules of the graphics display (src/gd/interact).
library GDM {
   // A trackball: pointer events over the view "view" (from a two-point interactor: "event"
   // 1 press, 2 motion, 3 release at "x", "y" in window pixels and "time" in milliseconds)
   // turn into increments of a transform: with "trans_mode" 0 the object "obj", 1 the camera
   // "camera", 2 the light "cur_light" of the view. "track_func" makes the increment:
   // GDtrack_rotate (a virtual sphere; "mode" 0, "rot_mode" 0 free, 1 about the screen's
   // horizontal or vertical axis, 2 about the viewing axis), GDtrack_scale ("mode" 1,
   // "scale_mode" 0 uniform, 1 per axis), GDtrack_xlate ("mode" 2, "xlate_mode" 0 free,
   // 1 horizontal, 2 vertical, 3 the dominant direction) or GDtrack_zlate ("mode" 3, along the
   // viewing axis); "mode" -1 makes it inert. "space" 1 constrains in the target's axes instead
   // of the screen's. A release faster than "min_speed" pixels per millisecond keeps the last
   // "sample_time" milliseconds of motion going (rolling) until the next press, unless
   // "use_track_rolling" is 0. "reset", "normalize" and "center" act on the target when set.
   group TrackEdit {
      group &view;
      group &camera;
      group &obj;
      int trans_mode = 0;
      int cur_light = 0;
      int reset;
      int normalize;
      int center;
      int mode = 0;
      int rot_mode = 0;
      int scale_mode = 0;
      int xlate_mode = 0;
      int event;
      int x;
      int y;
      int time;
      int space = 0;
      func track_func = "GDtrack_rotate";
      int use_track_rolling = 1;
      double min_speed = 0.1;
      double sample_time = 50.0;
      ptr+nosave local_ptr;
      omethod upd_func(.event, .x, .y, .reset, .normalize, .center) = "GDtrack_edit_update";
      omethod+notify_deinst del = "GDtrack_edit_delete";
   };

   // Pick processing: a pick on "obj_in" or on an object below it, as references to the picked
   // field, its coordinates, node data, cell set, connectivity and cell data, and the picked
   // vertex, connectivity and cell indices. With "use_pick_data" the vertex is translated
   // through the pick-data node component of the field (id 671) into its source field. It looks
   // again whenever "obj_in" or "pick_event" changes (connect that to the view's pick control's
   // "event", which every pick writes).
   group PickProcess {
      group &obj_in;
      int pick_event;
      int use_pick_data = 0;
      group &field_id;
      group &coord_id;
      group &node_data_array_id;
      group &cell_set_id;
      group &conn_id;
      group &cell_data_array_id;
      long vert_index;
      long conn_index;
      long cell_index;
      omethod upd_func(.obj_in, .pick_event) = "GDpick_process_update";
   };
};
