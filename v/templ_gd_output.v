// Output objects of views: a view whose "output" names one hands it every finished image.
//
// The view calls "output_init", "output_flush" and "output_done" around each redraw, and the
// renderer hands the image it read to "output_write" with the size, the pixels (four bytes
// each), the depth values and the output's record. "flip" writes the rows bottom first.
//
// Loads after templ.v: the field output's buffers are fields.
library GDM {
   // Writes the image into "buffers.framebuffer" (a 2D field of four bytes per node, byte
   // colours when "fb_type" is 1) and the depth values into "buffers.zbuffer" ("zb_type": 1
   // two-byte values, any other non-zero value floats, 0 none). Changing "clear" empties both.
   group DefaultFieldOutput {
      ptr+nosave local_ptr;
      int update = 0;
      int flip = 0;
      int clear = 0;
      group buffers {
         int fb_type = 1;
         int zb_type = 2;
         Field_Unif framebuffer;
         Field_Unif zbuffer;
      };
      func+nosave output_init = "GDoutput_init";
      func+nosave output_flush = "GDoutput_flush";
      func+nosave output_write = "GDfield_output_write";
      func+nosave output_done = "GDoutput_done";
      omethod+notify_inst create = "GDfield_output_create";
      omethod upd(.update, .flip, .clear, .buffers.fb_type, .buffers.zb_type) = "GDfield_output_update";
      omethod+notify_deinst delete = "GDfield_output_delete";
   };

   // Writes the image to "filename": PNG, BMP or PPM by its suffix.
   group DefaultFileOutput {
      ptr+nosave local_ptr;
      int update = 0;
      int flip = 0;
      string filename;
      func+nosave output_init = "GDoutput_init";
      func+nosave output_flush = "GDoutput_flush";
      func+nosave output_write = "GDfile_output_write";
      func+nosave output_done = "GDoutput_done";
      omethod+notify_inst create = "GDfile_output_create";
      omethod upd(.update, .flip, .filename) = "GDfile_output_update";
      omethod+notify_deinst delete = "GDfile_output_delete";
   };
};
