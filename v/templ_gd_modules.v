// The small display modules of the graphics display. Messages of the cursor and doodle modules
// start with the module's name in brackets.
//
// Loads after templ.v: the image display, the county reader and the range modules take fields.
library GDM {
   // A cross-hair over the whole window of the view "view_in" at the pointer (x, y): "state" 1
   // shows it, 2 moves it, 3 hides it. It is drawn in exclusive-or, so that drawing it again
   // takes it away.
   group DrawCursor {
      group &view_in;
      int state = 0;
      int x = 0;
      int y = 0;
      ptr+nosave local_ptr;
      omethod upd(.state, .x, .y) = "DrawCursor";
      omethod+notify_deinst del = "DrawCursor_delete";
   };

   // Rubber-band drawing over the view "view_in": "option" 0 lines, 1 boxes, 2 free-hand
   // strokes, by pointer events "state" 1 press, 2 drag, 3 release at (x, y). "mode" 0 drops
   // finished shapes at the next event, any other value keeps them over the picture;
   // "draw_mode" 1 draws the rubber shape in exclusive-or, 0 redraws the picture for every
   // event. An event is taken only when "state" changed after "update".
   group Doodle {
      group &view_in;
      int update = 0;
      int state = 0;
      int x = 0;
      int y = 0;
      int mode = 1;
      int option = 0;
      int draw_mode = 1;
      ptr+nosave local_ptr;
      omethod upd(.state, .x, .y) = "Doodle";
      omethod+notify_deinst del = "Doodle_delete";
   };

   // Keeps the "selected" flags of the views listed exclusive: the view selected last wins and
   // "curr_view" names it.
   group ViewSelector {
      group &input_views[];
      group &curr_view;
      omethod upd(.input_views) = "GDview_selector_update";
   };

   // Adds a view beside "current_view" ("do_create"; "scene_mode" 0 a new scene, 1 the same
   // objects, 2 a new group holding them, 3 a new group beside them, other values no objects;
   // "camera_mode" 0 3D, 1 2D, 2 3D with a copy of the 2D camera) or removes it
   // ("do_destroy"). "destroy_active" says whether removal is possible.
   group ViewCreator {
      group &current_view;
      int scene_mode = 1;
      int camera_mode = 0;
      int do_create = 0;
      int do_destroy = 0;
      int destroy_active = 0;
      omethod create(.do_create) = "GDview_creator_create";
      omethod destroy(.do_destroy) = "GDview_creator_destroy";
      omethod+notify_inst view_upd(.current_view) = "GDview_creator_view_update";
   };

   // Sizes an image viewer: view and shell take the size of the image "in" times
   // "image_scale", at most "max_width" by "max_height".
   group DisplayImage {
      Mesh_Struct &in;
      double image_scale = 1.0;
      double cur_scale = 1.0;
      int view_width = 0;
      int view_height = 0;
      int max_width = 1024;
      int max_height = 1024;
      int shell_width = 0;
      int shell_height = 0;
      omethod upd(.in, .image_scale, .max_width, .max_height) = "GDdisplay_image";
   };

   // County boundaries from "filename" as polygons with the state and county numbers as cell
   // data; "state_no" other than 0 keeps only that state.
   group ReadCounties {
      string+req filename;
      int state_no = 0;
      Mesh+nosave out_mesh;
      omethod upd(.filename, .state_no) = "Read_USCounties";
   };

   // The data range of "input" (its first plain node-data component, else its cell data).
   group MinMax {
      Mesh &input;
      double min_value;
      double max_value;
      omethod upd(.input) = "GDminmax_update";
   };

   // The same for a volume: byte volumes publish 0 to 255, short volumes 0 to 4095 when the
   // data stays within 12 bits, else -32768 to 32767.
   group VolMinMax {
      Mesh &input;
      double min_value;
      double max_value;
      omethod upd(.input) = "GDvol_minmax_update";
   };

   // The range over every field of "input".
   group MinMaxArr {
      Mesh &input[];
      double min_value;
      double max_value;
      omethod upd(.input) = "GDminmaxArr_update";
   };
};
