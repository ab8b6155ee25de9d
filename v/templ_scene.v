// Views, cameras and graphics objects of the graphics display, the scene templates built from
// them, and the table through which a view's "renderer" number selects the operations of its
// renderer.
//
// This file loads after the field types (file-name order): an object's faces of 3D cells are
// kept in a cell-set group of the field types.

// A view: the window it draws into ("handle"), its renderer and how it redraws, its cameras,
// lights, palette, output and pick state. Its function sub-elements are the operations of the
// renderer that "renderer" names (GDM.renderer_ops).
group DefaultView {
   group &handle;
   int renderer => cache(Templates.Keltrova.CONFIG.gd_default_renderer);
   int mode = 1;          // 1 redraws on every change; 0 only on "refresh"
   int update = 0;
   int refresh = 0;
   int accel = 0;
   int timer = 0;
   int pcache = 0;
   int buffer = 1;        // 0 single, 1 double buffering
   float back_col[3] = {0,0,0};
   int clear = 1;
   int aspect = 0;
   int stereo = 0;
   int stereo_enable = 0;
   int video = 0;
   int video_off = 0;
   float stereo_balance = 1;
   float stereo_offset = 1;
   int blend_mode = 0;
   int ts_enable = 0;
   int ts_uniform = 1;
   float ts_scale = 1;
   float ts_yscale = 1;
   float ts_xorig = 0;
   float ts_yorig = 0;
   group &cameras[];
   int ncams => array_size(cameras);
   group &objects[];
   int vobjs => array_size(objects);
   GDM.DefaultLightInfo LightInfo;
   group &light_info => LightInfo;
   GDM.DefaultVirtPal VirtPal;
   group &virtpal => VirtPal;
   group &output;
   int output_enabled = 1;
   group &buffers;
   group &pick_ctrl;
   group &picked_camera;
   group &picked_obj;
   int config_flags = 0;
   int trigger = 0;
   int list_update = 0;
   int selected = 0;
   int frames = 0;
   float seconds = 0;
   float fps = 0;
   ptr+nosave local_ptr;
   func view_available => GDM.renderer_ops[renderer].view_available;
   func view_create => GDM.renderer_ops[renderer].view_create;
   func view_clear => GDM.renderer_ops[renderer].view_clear;
   func view_transp_pass => GDM.renderer_ops[renderer].view_transp_pass;
   func view_transp_sort => GDM.renderer_ops[renderer].view_transp_sort;
   func view_accel => GDM.renderer_ops[renderer].view_accel;
   func view_accel2d => GDM.renderer_ops[renderer].view_accel2d;
   func view_swap1 => GDM.renderer_ops[renderer].view_swap1;
   func view_image_pass => GDM.renderer_ops[renderer].view_image_pass;
   func view_swap2 => GDM.renderer_ops[renderer].view_swap2;
   func view_refresh => GDM.renderer_ops[renderer].view_refresh;
   func view_delete => GDM.renderer_ops[renderer].view_delete;
   func view_resize => GDM.renderer_ops[renderer].view_resize;
   func view_set_video_mode => GDM.renderer_ops[renderer].view_set_video_mode;
   func view_set_left_eye => GDM.renderer_ops[renderer].view_set_left_eye;
   func view_set_right_eye => GDM.renderer_ops[renderer].view_set_right_eye;
   func view_get_image => GDM.renderer_ops[renderer].view_get_image;
   func view_put_image => GDM.renderer_ops[renderer].view_put_image;
   func view_get_buffers => GDM.renderer_ops[renderer].view_get_buffers;
   func state_create => GDM.renderer_ops[renderer].state_create;
   func state_delete => GDM.renderer_ops[renderer].state_delete;
   func state_init => GDM.renderer_ops[renderer].state_init;
   func state_concat_obj_matrix => GDM.renderer_ops[renderer].state_concat_obj_matrix;
   func state_set_backface_cull => GDM.renderer_ops[renderer].state_set_backface_cull;
   func state_set_depth_sort => GDM.renderer_ops[renderer].state_set_depth_sort;
   func state_set_jitter => GDM.renderer_ops[renderer].state_set_jitter;
   func state_set_camera_attrs => GDM.renderer_ops[renderer].state_set_camera_attrs;
   func state_set_color => GDM.renderer_ops[renderer].state_set_color;
   func state_set_highlight_colors => GDM.renderer_ops[renderer].state_set_highlight_colors;
   func state_set_draw_mode => GDM.renderer_ops[renderer].state_set_draw_mode;
   func state_set_font => GDM.renderer_ops[renderer].state_set_font;
   func state_set_line_width => GDM.renderer_ops[renderer].state_set_line_width;
   func state_set_line_style => GDM.renderer_ops[renderer].state_set_line_style;
   func state_set_line_aa => GDM.renderer_ops[renderer].state_set_line_aa;
   func state_set_dir_pt_size => GDM.renderer_ops[renderer].state_set_dir_pt_size;
   func state_set_cmap => GDM.renderer_ops[renderer].state_set_cmap;
   func state_set_depth_cue => GDM.renderer_ops[renderer].state_set_depth_cue;
   func state_set_lights => GDM.renderer_ops[renderer].state_set_lights;
   func state_set_material => GDM.renderer_ops[renderer].state_set_material;
   func state_set_mode => GDM.renderer_ops[renderer].state_set_mode;
   func state_set_mode_normals => GDM.renderer_ops[renderer].state_set_mode_normals;
   func state_set_mode_outline => GDM.renderer_ops[renderer].state_set_mode_outline;
   func state_set_obj_matrix => GDM.renderer_ops[renderer].state_set_obj_matrix;
   func state_set_specular_color => GDM.renderer_ops[renderer].state_set_specular_color;
   func state_set_subdiv => GDM.renderer_ops[renderer].state_set_subdiv;
   func state_set_texture => GDM.renderer_ops[renderer].state_set_texture;
   func state_set_transparency => GDM.renderer_ops[renderer].state_set_transparency;
   func state_update_matrix => GDM.renderer_ops[renderer].state_update_matrix;
   func state_set_drawable => GDM.renderer_ops[renderer].state_set_drawable;
   func state_set_viewport => GDM.renderer_ops[renderer].state_set_viewport;
   func state_set_vox_interp => GDM.renderer_ops[renderer].state_set_vox_interp;
   func state_set_ray_algo => GDM.renderer_ops[renderer].state_set_ray_algo;
   func state_set_ray_norm => GDM.renderer_ops[renderer].state_set_ray_norm;
   func state_set_blend_mode => GDM.renderer_ops[renderer].state_set_blend_mode;
   func state_set_fat_ray => GDM.renderer_ops[renderer].state_set_fat_ray;
   func state_set_sfp_absorb => GDM.renderer_ops[renderer].state_set_sfp_absorb;
   func state_set_sfp_emit => GDM.renderer_ops[renderer].state_set_sfp_emit;
   func state_set_www_anchor => GDM.renderer_ops[renderer].state_set_www_anchor;
   func state_set_stereo_attrs => GDM.renderer_ops[renderer].state_set_stereo_attrs;
   func prim_3d_points => GDM.renderer_ops[renderer].prim_3d_points;
   func prim_3d_spheres => GDM.renderer_ops[renderer].prim_3d_spheres;
   func prim_3d_lines => GDM.renderer_ops[renderer].prim_3d_lines;
   func prim_3d_polyline => GDM.renderer_ops[renderer].prim_3d_polyline;
   func prim_3d_polytri => GDM.renderer_ops[renderer].prim_3d_polytri;
   func prim_3d_tris => GDM.renderer_ops[renderer].prim_3d_tris;
   func prim_3d_quads => GDM.renderer_ops[renderer].prim_3d_quads;
   func prim_3d_volume => GDM.renderer_ops[renderer].prim_3d_volume;
   func prim_3d_image => GDM.renderer_ops[renderer].prim_3d_image;
   func prim_3d_text => GDM.renderer_ops[renderer].prim_3d_text;
   func prim_2d_points => GDM.renderer_ops[renderer].prim_2d_points;
   func prim_2d_lines => GDM.renderer_ops[renderer].prim_2d_lines;
   func prim_2d_polyline => GDM.renderer_ops[renderer].prim_2d_polyline;
   func prim_2d_polylines => GDM.renderer_ops[renderer].prim_2d_polylines;
   func prim_2d_polytri => GDM.renderer_ops[renderer].prim_2d_polytri;
   func prim_2d_tris => GDM.renderer_ops[renderer].prim_2d_tris;
   func prim_2d_quads => GDM.renderer_ops[renderer].prim_2d_quads;
   func prim_2d_polygons => GDM.renderer_ops[renderer].prim_2d_polygons;
   func prim_2d_image => GDM.renderer_ops[renderer].prim_2d_image;
   func prim_2d_image_tiled => GDM.renderer_ops[renderer].prim_2d_image_tiled;
   func prim_2d_text => GDM.renderer_ops[renderer].prim_2d_text;
   func geom_init => GDM.renderer_ops[renderer].geom_init;
   func geom_free => GDM.renderer_ops[renderer].geom_free;
   func geom_build => GDM.renderer_ops[renderer].geom_build;
   func geom_format => GDM.renderer_ops[renderer].geom_format;
   func geom_gamma_correct => GDM.renderer_ops[renderer].geom_gamma_correct;
   func vol_free => GDM.renderer_ops[renderer].vol_free;
   func pick_points = "GDpick_points";
   func pick_spheres = "GDpick_spheres";
   func pick_lines = "GDpick_lines";
   func pick_polyline = "GDpick_polyline";
   func pick_polytri = "GDpick_polytri";
   func pick_tris = "GDpick_tris";
   func pick_wiretris = "GDpick_wiretris";
   func pick_quads = "GDpick_quads";
   func pick_wirequads = "GDpick_wirequads";
   func pick_polygon = "GDpick_polygon";
   func pick_image = "GDpick_image";
   omethod+notify_inst upd_func(.renderer, .mode, .update, .refresh, .accel, .timer, .pcache,
          .buffer, .back_col, .clear, .aspect, .stereo, .stereo_enable, .video, .video_off,
          .stereo_balance, .stereo_offset, .ts_enable, .ts_uniform, .ts_scale, .ts_yscale,
          .ts_xorig, .ts_yorig, .blend_mode, .cameras, .light_info, .output, .output_enabled,
          .buffers, .objects) =
      "GDview_update";
   omethod event(.handle) = "GDview_event";
   omethod pal_func(.virtpal) = "GDview_update_virtpal";
   omethod pick(.pick_ctrl) = "GDview_pick";
   omethod+notify_deinst del = "GDview_delete";
};

library GDM {
   // The names of one renderer's operations, one per function sub-element of a view. A renderer
   // fills its element of renderer_ops (its number) from its record when it registers; a name
   // left unset, or naming no registered function, leaves the view without that operation.
   group RendererOps {
      string view_available;
      string view_create;
      string view_clear;
      string view_transp_pass;
      string view_transp_sort;
      string view_accel;
      string view_accel2d;
      string view_swap1;
      string view_image_pass;
      string view_swap2;
      string view_refresh;
      string view_delete;
      string view_resize;
      string view_set_video_mode;
      string view_set_left_eye;
      string view_set_right_eye;
      string view_get_image;
      string view_put_image;
      string view_get_buffers;
      string state_create;
      string state_delete;
      string state_init;
      string state_concat_obj_matrix;
      string state_set_backface_cull;
      string state_set_depth_sort;
      string state_set_jitter;
      string state_set_camera_attrs;
      string state_set_color;
      string state_set_highlight_colors;
      string state_set_draw_mode;
      string state_set_font;
      string state_set_line_width;
      string state_set_line_style;
      string state_set_line_aa;
      string state_set_dir_pt_size;
      string state_set_cmap;
      string state_set_depth_cue;
      string state_set_lights;
      string state_set_material;
      string state_set_mode;
      string state_set_mode_normals;
      string state_set_mode_outline;
      string state_set_obj_matrix;
      string state_set_specular_color;
      string state_set_subdiv;
      string state_set_texture;
      string state_set_transparency;
      string state_update_matrix;
      string state_set_drawable;
      string state_set_viewport;
      string state_set_vox_interp;
      string state_set_ray_algo;
      string state_set_ray_norm;
      string state_set_blend_mode;
      string state_set_fat_ray;
      string state_set_sfp_absorb;
      string state_set_sfp_emit;
      string state_set_www_anchor;
      string state_set_stereo_attrs;
      string prim_3d_points;
      string prim_3d_spheres;
      string prim_3d_lines;
      string prim_3d_polyline;
      string prim_3d_polytri;
      string prim_3d_tris;
      string prim_3d_quads;
      string prim_3d_volume;
      string prim_3d_image;
      string prim_3d_text;
      string prim_2d_points;
      string prim_2d_lines;
      string prim_2d_polyline;
      string prim_2d_polylines;
      string prim_2d_polytri;
      string prim_2d_tris;
      string prim_2d_quads;
      string prim_2d_polygons;
      string prim_2d_image;
      string prim_2d_image_tiled;
      string prim_2d_text;
      string geom_init;
      string geom_free;
      string geom_build;
      string geom_format;
      string geom_gamma_correct;
      string vol_free;
   };
   // 0 software, 1 OpenGL, 5 PostScript, 6 the recording renderer, 7 VRML.
   RendererOps renderer_ops[8];

   // The "handle" of a view that draws off screen, as the window layer describes one: no window
   // and the size of the drawing surface.
   group DefaultHandle {
      int event = 1;
      ptr window;
      ptr widget;
      ptr hdc;
      int offScreen = 1;
      int width = 512;
      int height = 512;
   };

   // A camera: which part of the view it draws into, how it looks at its objects (from, up, at,
   // scale, or its transform) and projects them, and the objects it shows.
   group DefaultCamera {
   int type = 0;          // 0 3D, 1 2D
   int mode = 1;
   int update = 0;
   float xmin = 0;        // the camera's part of the view, 0 to 1
   float ymin = 0;
   float xmax = 1;
   float ymax = 1;
   float from[3] = {0,0,12};
   float up[3] = {0,1,0};
   float at[3] = {0,0,0};
   float scale = 1;
   int depth_sort = 0;
   int perspec = 0;
   int hither = 0;
   float front = -88;
   float back = 112;
   float fov = 45;
   float wsize = 5;
   int depth_cue = 0;
   float depth_front = 9;
   float depth_back = 15;
   float depth_scale = 0;
   int auto_norm = 0;
   float norm_scale = 0.8;
   int norm_invisible = 1;
   int extents = 0;
   int mapping = 0;
   int pickable = 1;
   int image_pass = 0;
   float jitter_scale = 1;
      DefaultXform Xform;
      group &xform => Xform;
      group &objects[];
      int nobjs => array_size(objects);
      omethod+notify_inst upd_func(.type, .mode, .update, .xmin, .ymin, .xmax, .ymax, .from,
          .up, .at, .scale, .depth_sort, .perspec, .hither, .front, .back, .fov, .wsize,
          .depth_cue, .depth_front, .depth_back, .depth_scale, .auto_norm, .norm_scale,
          .norm_invisible, .extents, .mapping, .pickable, .image_pass, .jitter_scale, .xform,
          .objects) =
         "GDcamera_update";
      omethod+notify_deinst del = "GDcamera_delete";
   };

   // A graphics object: the field it shows ("input"), the attribute objects that say how, its
   // transform, and its child objects.
   group DefaultObject {
      group &input;
      group &dmap;
      group &objects[];
      int nobjs => array_size(objects);
      int use_altobj = 0;
      group &altobj;
      group &props;
      group &modes;
      group &texture;
      int xform_mode = 0;    // 0 own transform, 1 the parent's, 2 the alternate, 3 none
      DefaultXform Xform;
      group &xform => Xform;
      group &alt_xform;
      group &txtr_xform;
      DefaultPickInfo PickInfo;
      group &pick_info => PickInfo;
      int visible = 1;
      int space = 0;
      int pickable = 1;
      int cached = 1;
      int cache_size = 128;  // megabytes, 1 to 65536
      int surf_conv = 0;     // 0 a strip per cell, 1 strips through shared edges, 2 cells as given
      int chunk = 0;
      int surf_chunk = 10000;
      int line_chunk = 10000;
      int surf_subdiv = 1;
      int active = 0;
      int type = 0;          // 1: drawn in the accelerated layer
      int dith_tech = 0;
      int interp_type = 0;
      int tmap_method = 0;
      int tri_subdiv_type = 0;
      int tri_subdiv_aval = 0;
      int tri_subdiv_fval = 0;
      float missing_val = 0;
      float missing_rgb[3] = {0,0,0};
      float window[6];       // xmin, xmax, ymin, ymax, zmin, zmax when set
      string name = "";
      string WWW_url = "";
      string WWW_label = "";
      int distrib_render = 0;
      int distrib_display_mode = 2;
      int distrib_col_mode = 1;
      // Faces of the input's 3D cells, kept by the draw: changing them wakes nothing.
      Cells+hidden+nosave cell_set_2d;
      omethod+notify_inst upd_func(.use_altobj, .altobj, .visible, .pickable, .cached,
          .cache_size, .active, .type, .dith_tech, .interp_type, .tmap_method,
          .tri_subdiv_type, .tri_subdiv_aval, .tri_subdiv_fval, .missing_val, .missing_rgb,
          .xform_mode, .window, .surf_conv, .chunk, .surf_chunk, .line_chunk, .surf_subdiv,
          .space, .name, .WWW_url, .WWW_label, .distrib_render, .distrib_display_mode,
          .distrib_col_mode, .objects, .xform, .alt_xform, .txtr_xform, .props, .modes,
          .texture, .pick_info, .dmap) =
         "GDobject_update";
      omethod+notify_inst data(.input) = "GDobject_data";
      omethod+notify_deinst del = "GDobject_delete";
   };

   // A group of objects: "obj" shows the objects of "child_objs".
   macro GroupObject {
      group &child_objs[];
      DefaultObject obj {
         objects => <-.child_objs;
      };
   };

   macro Mcamera {
      DefaultCamera Camera;
   };

   macro Uview {
      DefaultView View;
   };

   // Scenes: a view with its cameras and top groups.
   macro Uscene3D {
      GroupObject Top;
      Mcamera Camera {
         Camera { objects => {<-.<-.Top.obj}; };
      };
      Uview View {
         View { cameras => {<-.<-.Camera.Camera}; };
      };
   };

   macro Uscene2D {
      GroupObject Top;
      Mcamera Camera {
         Camera { type = 1; objects => {<-.<-.Top.obj}; };
      };
      Uview View {
         View { renderer = 0; cameras => {<-.<-.Camera.Camera}; };
      };
   };

   // A 3D camera with a 2D camera over it.
   macro Uscene {
      GroupObject Top;
      GroupObject Top2D;
      Mcamera Camera {
         Camera { objects => {<-.<-.Top.obj}; };
      };
      Mcamera Camera2D {
         Camera { type = 1; objects => {<-.<-.Top2D.obj}; };
      };
      Uview View {
         View { cameras => {<-.<-.Camera.Camera, <-.<-.Camera2D.Camera}; };
      };
   };
};
