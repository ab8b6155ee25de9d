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
   // "use_track_rolling" is 0. "reset", "normalize" and "center" act on the target when set;
   // "reset" of an object makes its transform the identity and fits it to the camera again (the
   // view the camera's automatic fit gives). Each write of "wheel" (a wheel interactor's
   // "steps") scales the object or the camera by "wheel_scale" per notch, in while positive.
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
      int wheel;
      double wheel_scale = 1.1;
      ptr+nosave local_ptr;
      omethod upd_func(.event, .x, .y, .reset, .normalize, .center, .wheel) =
         "GDtrack_edit_update";
      omethod+notify_deinst del = "GDtrack_edit_delete";
   };

   // The graphics objects of the view "view" as lines of names in "strings" ("sdims" of them),
   // indented by three spaces a level: of every camera ("all_cameras" 1) or of the picked one.
   // The object picked last in the view, or the line "curobj_index" chosen, is current:
   // "cur_obj" names it and "curobj_name" gives its name.
   group ObjectSelector {
      group &view;
      int all_cameras = 1;
      group &cur_obj;
      int curobj_index;
      string curobj_name;
      int sdims;
      string strings[sdims];
      int obj_list_changed;
      ptr+nosave local_ptr;
      omethod+notify_inst upd_func(.view, .curobj_index, .all_cameras, .view.picked_obj) =
         "GDobj_sel_update";
      omethod+notify_deinst del = "GDobj_sel_delete";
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

// The attribute editors: each mirrors the values of one target. A change of a value its notify
// template lists is applied to the target through the target's setters (range checks are the
// target's); the instance event, and any other change while "shell_vis" is 1, reads the
// target's values back into the editor. The editors watch their own values, not the
// target's: what they write there comes back to them as no change.
library GDM {
   // The camera "camera": its eye ("from_"), up vector and look-at point, scale, projection
   // (window size, field of view, front and back planes, perspective, hither), depth cueing,
   // type, normalisation and flags; "reset" puts it back where cameras start.
   group CameraEditor {
      group &camera;
      double from_x;
      double from_y;
      double from_z;
      double up_x;
      double up_y;
      double up_z;
      double at_x;
      double at_y;
      double at_z;
      double scale;
      double wsize;
      double fov;
      double front;
      double back;
      int perspec;
      int hither;
      int depth_cue;
      double depth_front;
      double depth_back;
      double depth_scale;
      int type;
      int depth_sort;
      int auto_norm;
      double norm_scale;
      int norm_invisible;
      int image_pass;
      int pickable;
      int extents;
      int mapping;
      double jitter_scale;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.from_x, .from_y, .from_z, .up_x, .up_y, .up_z, .at_x,
         .at_y, .at_z, .scale, .wsize, .fov, .front, .back, .perspec, .hither, .depth_cue,
         .depth_front, .depth_back, .depth_scale, .type, .depth_sort, .auto_norm, .norm_scale,
         .norm_invisible, .image_pass, .pickable, .extents, .mapping, .jitter_scale, .reset,
         .shell_vis) = "GDcamera_edit_update";
   };

   // The properties object "props": object, highlight and specular colours, material,
   // transparency ("trans", an opacity), line and point drawing, subdivision, jitter, culling and
   // the volume-rendering values. Any value applied makes the properties their own ("inherit" 0);
   // "metal" 1 makes the specular colour the object colour, 0 its grey; "reset" restores the
   // defaults.
   group PropsEditor {
      group &props;
      double red;
      double green;
      double blue;
      double hi1_red;
      double hi1_green;
      double hi1_blue;
      double hi2_red;
      double hi2_green;
      double hi2_blue;
      double spec_red;
      double spec_green;
      double spec_blue;
      double metal;
      double ambient;
      double diffuse;
      double specular;
      double spec_exp;
      double trans;
      int draw_mode;
      int line_width;
      int line_style;
      int line_aa;
      double dir_pt_size;
      int subdiv;
      int jitter;
      int cull;
      int voxel_interp;
      int ray_algo;
      int ray_norm;
      int fat_ray;
      double sfp_absorb;
      double sfp_emit;
      int inherit;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.red, .green, .blue, .hi1_red, .hi1_green, .hi1_blue,
         .hi2_red, .hi2_green, .hi2_blue, .spec_red, .spec_green, .spec_blue, .metal, .ambient,
         .diffuse, .specular, .spec_exp, .trans, .draw_mode, .line_width, .line_style, .line_aa,
         .dir_pt_size, .subdiv, .jitter, .cull, .voxel_interp, .ray_algo, .ray_norm, .fat_ray,
         .sfp_absorb, .sfp_emit, .inherit, .reset, .shell_vis) = "GDprops_edit_update";
   };

   // The transform "xform" of a graphics object through ten numbers: rotations in degrees
   // about x, y and z, a uniform scale, a translation and a centre of rotation. With "absolute"
   // 0 each changed number is an increment and springs back to 0 (1 for the scale), and the
   // "abs_" values show the transform as it stands; with "absolute" 1 the numbers are the
   // transform's own. "reset" makes the transform the identity.
   group XformEditor {
      group &xform;
      int absolute = 0;
      double x_rot = 0;
      double y_rot = 0;
      double z_rot = 0;
      double scale = 1;
      double x_trans = 0;
      double y_trans = 0;
      double z_trans = 0;
      double x_cent = 0;
      double y_cent = 0;
      double z_cent = 0;
      double abs_x_rot;
      double abs_y_rot;
      double abs_z_rot;
      double abs_scale;
      double abs_x_trans;
      double abs_y_trans;
      double abs_z_trans;
      double abs_x_cent;
      double abs_y_cent;
      double abs_z_cent;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.absolute, .x_rot, .y_rot, .z_rot, .scale, .x_trans,
         .y_trans, .z_trans, .x_cent, .y_cent, .z_cent, .reset, .shell_vis) =
         "GDxform_edit_update";
   };

   // The settings of the view "view": renderer, acceleration, timer, buffering, output, aspect,
   // caching, drawing mode, background colour, stereo and video settings, blending and true
   // scale; "refresh" asks the view to draw again.
   group ViewEditor {
      group &view;
      int renderer;
      int accel;
      int timer;
      int buffer;
      int output_enabled;
      int aspect;
      int pcache;
      int mode;
      double red;
      double green;
      double blue;
      int stereo;
      int stereo_enable;
      int video;
      int video_off;
      double stereo_balance;
      double stereo_offset;
      int refresh;
      int blend_mode;
      int ts_enable;
      int ts_uniform;
      double ts_scale;
      double ts_yscale;
      double ts_xorig;
      double ts_yorig;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.renderer, .accel, .timer, .buffer, .output_enabled,
         .aspect, .pcache, .mode, .red, .green, .blue, .stereo, .stereo_enable, .video,
         .video_off, .stereo_balance, .stereo_offset, .refresh, .blend_mode, .ts_enable,
         .ts_uniform, .ts_scale, .ts_yscale, .ts_xorig, .ts_yorig) = "GDview_edit_update";
   };

   // The settings of the graphics object "object" under the camera "camera": visibility, picking,
   // caching, rendering type, interpolation, transform mode, chunk sizes and the colour of
   // missing data; "reset", "normalize" and "center" act on its transform whenever set.
   // "cache_size_active" is 0 while XP_CACHE_SIZE governs the cache size.
   group ObjectEditor {
      group &object;
      group &camera;
      int visible;
      int pickable;
      int cached;
      int cache_size;
      int type;
      int dith_tech;
      int interp_type;
      int use_altobj;
      int space;
      int tmap_method;
      int tri_subdiv_type;
      int tri_subdiv_aval;
      int tri_subdiv_fval;
      double missing_val;
      double missing_red;
      double missing_green;
      double missing_blue;
      int xform_mode;
      int surf_conv;
      int chunk;
      int surf_chunk;
      int line_chunk;
      int surf_subdiv;
      int distrib_render;
      int distrib_display_mode;
      int distrib_col_mode;
      int reset;
      int normalize;
      int center;
      int cache_size_active;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.visible, .pickable, .cached,
         .cache_size, .type, .dith_tech, .interp_type, .use_altobj, .space, .tmap_method,
         .tri_subdiv_type, .tri_subdiv_aval, .tri_subdiv_fval, .missing_val, .missing_red,
         .missing_green, .missing_blue, .xform_mode, .surf_conv, .chunk, .surf_chunk,
         .line_chunk, .surf_subdiv, .distrib_render, .distrib_display_mode, .distrib_col_mode,
         .reset, .normalize, .center, .cache_size_active) = "GDobj_edit_update";
   };

   // How the render-modes object "modes" draws points, lines, surfaces, volumes, bounds, normals,
   // colours and outlines; "reset" restores its defaults.
   group ModesEditor {
      group &modes;
      int points;
      int lines;
      int surf;
      int volume;
      int bounds;
      int normals;
      int colors;
      int outline;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.points, .lines, .surf, .volume, .bounds, .normals,
         .colors, .outline, .reset) = "GDmodes_edit_update";
   };

   // The mapping settings of the texture object "texture": tiling, alpha, filtering, type and
   // stage.
   group TextureEditor {
      group &texture;
      int tile;
      int alpha;
      int filter;
      int type;
      int stage;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.tile, .alpha, .filter, .type, .stage, .reset) =
         "GDtexture_edit_update";
   };

   // A view's light information "light_info": whether its lights are shown, the ambient light's
   // switch and colour, and the light "cur_light" chosen for editing, which "sel_light" names
   // (connect a LightEditor's "light" to it); "reset" resets every light and switches the first
   // on.
   group LightInfoEditor {
      group &light_info;
      int show;
      int amb_onoff;
      double amb_red;
      double amb_green;
      double amb_blue;
      int cur_light = 0;
      int reset;
      group &sel_light;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.show, .amb_onoff, .amb_red, .amb_green,
         .amb_blue, .cur_light, .reset) = "GDlinfo_edit_update";
   };

   // One light "light": its switch, type (0 directional, 1 point, 2 spot, 3 bi-directional),
   // colour, attenuation, concentration and spread angle; changing one colour component keeps the
   // light's others. "reset" restores its defaults.
   group LightEditor {
      group &light;
      int state;
      int type;
      double red;
      double green;
      double blue;
      double att1;
      double att2;
      double concen;
      double angle;
      int reset;
      int shell_vis = 1;
      omethod+notify_inst upd_func(.state, .type, .red, .green, .blue, .att1, .att2,
         .concen, .angle, .reset) = "GDlight_edit_update";
   };
};

// The values of each attribute editor whose changes are applied to its target.
group GDview_edit_notify_templ {
   int renderer;
   int accel;
   int timer;
   int buffer;
   int output_enabled;
   int aspect;
   int pcache;
   int mode;
   double red;
   double green;
   double blue;
   int stereo;
   int stereo_enable;
   int video;
   int video_off;
   double stereo_balance;
   double stereo_offset;
   int refresh;
   int blend_mode;
   int ts_enable;
   int ts_uniform;
   double ts_scale;
   double ts_yscale;
   double ts_xorig;
   double ts_yorig;
};
group GDobj_edit_notify_templ {
   int visible;
   int pickable;
   int cached;
   int cache_size;
   int type;
   int dith_tech;
   int interp_type;
   int use_altobj;
   int space;
   int tmap_method;
   int tri_subdiv_type;
   int tri_subdiv_aval;
   int tri_subdiv_fval;
   double missing_val;
   double missing_red;
   double missing_green;
   double missing_blue;
   int xform_mode;
   int surf_conv;
   int chunk;
   int surf_chunk;
   int line_chunk;
   int surf_subdiv;
   int distrib_render;
   int distrib_display_mode;
   int distrib_col_mode;
   int reset;
   int normalize;
   int center;
};
group GDmodes_edit_notify_templ {
   int points;
   int lines;
   int surf;
   int volume;
   int bounds;
   int normals;
   int colors;
   int outline;
};
group GDtexture_edit_notify_templ {
   int tile;
   int alpha;
   int filter;
   int type;
   int stage;
};
group GDlinfo_edit_notify_templ {
   int show;
   int amb_onoff;
   double amb_red;
   double amb_green;
   double amb_blue;
   int cur_light;
};
group GDlight_edit_notify_templ {
   int state;
   int type;
   double red;
   double green;
   double blue;
   double att1;
   double att2;
   double concen;
   double angle;
};
group GDxform_edit_notify_templ {
   double x_rot;
   double y_rot;
   double z_rot;
   double scale;
   double x_trans;
   double y_trans;
   double z_trans;
   double x_cent;
   double y_cent;
   double z_cent;
};
group GDcamera_edit_notify_templ {
   double from_x;
   double from_y;
   double from_z;
   double up_x;
   double up_y;
   double up_z;
   double at_x;
   double at_y;
   double at_z;
   double scale;
   double wsize;
   double fov;
   double front;
   double back;
   int perspec;
   int hither;
   int depth_cue;
   double depth_front;
   double depth_back;
   double depth_scale;
   int type;
   int depth_sort;
   int auto_norm;
   double norm_scale;
   int norm_invisible;
   int image_pass;
   int pickable;
   int extents;
   int mapping;
   double jitter_scale;
};
group GDprops_edit_notify_templ {
   double red;
   double green;
   double blue;
   double hi1_red;
   double hi1_green;
   double hi1_blue;
   double hi2_red;
   double hi2_green;
   double hi2_blue;
   double spec_red;
   double spec_green;
   double spec_blue;
   double metal;
   double ambient;
   double diffuse;
   double specular;
   double spec_exp;
   double trans;
   int draw_mode;
   int line_width;
   int line_style;
   int line_aa;
   double dir_pt_size;
   int subdiv;
   int jitter;
   int cull;
   int voxel_interp;
   int ray_algo;
   int ray_norm;
   int fat_ray;
   double sfp_absorb;
   double sfp_emit;
   int inherit;
};
