// The region modules of the graphics display: region editors over a view, the conversion of
// their region buffers into meshes, the 2-D cursor, the mesh point editor and the region
// rasteriser.
//
// Loads after templ.v: the meshes and fields below are its types.
library GDM {
   // Shapes drawn over a view, in the view's window pixels (y downward): "npoints" points (x, y
   // pairs), "nlines" lines and "nbox" boxes (x0, y0, x1, y1 each), and "nfree" freehand
   // regions back to back in "freebuf" ("fbuf_size" words: a point count, then its x, y pairs).
   group ROIbuffer {
      long npoints = 0;
      short pointbuf[];
      long nlines = 0;
      short linebuf[];
      long nbox = 0;
      short boxbuf[];
      long nfree = 0;
      long fbuf_size = 0;
      short freebuf[];
   };

   // Shapes drawn with the pointer over "view_in": "option" 0 points, 1 lines, 2 boxes, 3 open
   // freehand strokes, 4 closed freehand regions, by "state" 1 press, 2 drag, 3 release at
   // (x, y). "mode" 0 keeps only the newest shape; "draw_mode" 0 redraws the view at every
   // event, any other value draws rubber bands in exclusive-or. "done" writes the shapes into
   // "out_buf" and forgets them, "clear" forgets them, "redraw" draws them again; with "immed"
   // every release writes.
   group ROIcont {
      group &view_in;
      int mode = 1;
      int option = 0;
      int draw_mode = 1;
      int color = 0;
      float red = 1;
      float green = 1;
      float blue = 1;
      int state = 0;
      int x = 0;
      int y = 0;
      int done = 0;
      int clear = 0;
      int redraw = 0;
      int immed = 0;
      ROIbuffer out_buf;
      ptr+nosave local_ptr;
      omethod+notify_inst create = "GDroi2d_cont_create";
      omethod upd_func(.state, .done, .clear, .redraw) = "GDroi2d_cont_update";
      omethod+notify_deinst delete = "GDroi2d_cont_delete";
   };

   // The same shapes built by commands: "add" places a point, corner or line end at (x, y),
   // "erase" takes back the last one, "close" finishes the shape under construction.
   group ROIclick {
      group &view_in;
      int mode = 1;
      int option = 0;
      int draw_mode = 0;
      int color = 0;
      float red = 1;
      float green = 1;
      float blue = 1;
      int x = 0;
      int y = 0;
      int add = 0;
      int erase = 0;
      int close = 0;
      int done = 0;
      int clear = 0;
      int redraw = 0;
      int immed = 0;
      ROIbuffer out_buf;
      ptr+nosave local_ptr;
      omethod+notify_inst create = "GDroi2d_click_create";
      omethod upd_func(.add, .erase, .close, .done, .clear, .redraw) = "GDroi2d_click_update";
      omethod+notify_deinst delete = "GDroi2d_click_delete";
   };

   // A region buffer ("in_buf") as a 2-D mesh in the coordinates of "obj_in" as "cam_in" of
   // "view_in" shows it: points, lines, and boxes and freehand regions as polylines. "mode" 0
   // replaces "out_mesh", any other value appends to it; "color" 1 gives every cell the colour
   // (red, green, blue); "name" names the cell sets; "clear" empties the mesh.
   group ROImesh {
      group &in_buf;
      group &view_in;
      group &cam_in;
      group &obj_in;
      int mode = 0;
      int color = 0;
      float red = 1;
      float green = 1;
      float blue = 1;
      string name = "";
      int clear = 0;
      Mesh out_mesh { nspace = 2; };
      omethod upd_func(.in_buf, .clear) = "GDmap2d_ss_update";
   };

   // A cross-hair over "view_in" while the pointer is pressed ("state" 1), dragged (2) and
   // released (3) at (x, y): over the whole window ("mode" 0) or "size" pixels each way. The
   // release (every event with "immed") writes the position in the coordinates of "obj_in" as a
   // one-point mesh.
   group Cursor2D {
      group &view_in;
      group &cam_in;
      group &obj_in;
      int state = 0;
      int x = 0;
      int y = 0;
      int immed = 0;
      int mode = 0;
      int size = 10;
      int thickness = 0;
      float red = 1;
      float green = 1;
      float blue = 1;
      Mesh out_mesh { nspace = 2; };
      ptr+nosave local_ptr;
      omethod+notify_inst create = "GDdraw2d_cursor_create";
      omethod upd_func(.state, .x, .y) = "GDdraw2d_cursor_update";
      omethod+notify_deinst delete = "GDdraw2d_cursor_delete";
   };

   // Moves or removes the picked vertex ("mode" 0), cell (1; one segment or triangle of a
   // strip) or whole cell (2) of the mesh field that "picked_obj" shows: a drag ("state" 1, 2,
   // 3 at (x, y)) moves the highlight, "done" (or each release with "immed") writes the moved
   // vertices into the field, "remove" deletes the picked vertex or cell.
   group MeshEditor {
      group &view_in;
      group &cam_in;
      group &picked_obj;
      int mode = 0;
      int draw_mode = 1;
      int immed = 0;
      float red = 1;
      float green = 1;
      float blue = 1;
      int state = 0;
      int x = 0;
      int y = 0;
      int done = 0;
      int remove = 0;
      ptr+nosave local_ptr;
      omethod+notify_inst create = "GDedit_mesh_create";
      omethod upd_func(.picked_obj, .state, .done, .remove) = "GDedit_mesh_update";
      omethod+notify_deinst delete = "GDedit_mesh_delete";
   };

   // A byte mask over the grid of the field that "obj_in" shows (else over the extent of the
   // polylines): cells inside the closed polylines of "input" (those of the cell sets named
   // "name" when given) get 255 and the others 0 ("inside" 1), or the other way round.
   group Vector2Raster {
      group &input;
      group &obj_in;
      int inside = 1;
      string name = "";
      Field_Unif output { ndim = 2; nspace = 2; };
      omethod upd_func(.input, .obj_in, .inside, .name) = "GDvector2raster_update";
   };
};
