// The user's standing settings (the environment parameters) and how they persist from one run
// to the next: the viewers' background, cache, stereo and mouse, the camera, the surface
// properties, the visualisation methods' planes and colour maps, the field reader, the data and
// application folders, the threads and the front end's port. They are kept in the user's
// settings store under "SOFTWARE\Norvane\Keltrova12.0\Environment".
//
// Loads after Keltrova.v (file-name order), whose controller gets its instances here.
library Keltrova {
   // The settings, with the values a new user starts from.
   group KTenv_params {
      group background {
         float back_col[3] = {0.1, 0.1, 0.15};
      };
      group view {
         group cache {
            int cached = 1;
            int cache_size = 256;
         };
         group stereo {
            int stereo_enable = 0;
            int isl_monitor_type = 0;
            double stereo_balance = 1;
            double stereo_offset = 1;
         };
         group mouse {
            int use_track_rolling = 1;
            int rot_mode = 0;
            int xlate_mode = 0;
            double min_speed = 0.1;
            double sample_time = 50;
         };
      };
      group camera {
         int perspective = 0;
         double fov = 45;
         int depth_cue = 0;
         double depth_front = 9;
         double depth_back = 15;
         int hither = 0;
         double front = -88;
         double front_per = 1;
         double back = 112;
         double front_min = -88;
         double front_max = 112;
         double back_min = -88;
         double back_max = 112;
      };
      group properties {
         double ambient = 0.3;
         double diffuse = 0.7;
         double specular = 0;
         double spec_exp = 50;
         double trans = 1;
      };
      // The planes of the methods: three axes and a centre each; a centre without a value
      // lets the method choose its own.
      group ar_contour {
         group x_vector { double x = -1; double y = 0; double z = 0; };
         group y_vector { double x = 0; double y = 1; double z = 0; };
         group z_vector { double x = 0; double y = 0; double z = 1; };
         group center { double x; double y; double z; };
         string colormap = "";
      };
      group iso_surface {
         double level;
         string colormap = "";
      };
      group streamline {
         int dim1 = 8;
         int dim2 = 8;
         group x_vector { double x = -1; double y = 0; double z = 0; };
         group y_vector { double x = 0; double y = 1; double z = 0; };
         group z_vector { double x = 0; double y = 0; double z = 1; };
         group center { double x; double y; double z; };
         string colormap = "";
      };
      group particl {
         int dim1 = 8;
         int dim2 = 8;
         group x_vector { double x = -1; double y = 0; double z = 0; };
         group y_vector { double x = 0; double y = 1; double z = 0; };
         group z_vector { double x = 0; double y = 0; double z = 1; };
         group center { double x; double y; double z; };
         int tracer = 0;
         string colormap = "";
      };
      group volume_render {
         int border;
         double low_min = 0;
         double low_max = 0;
         double high_min = 1;
         double high_max = 1;
      };
      group surf_plot {
         double scale = 0.1;
         double offset = 0;
         string colormap = "";
      };
      group angle {
         string view_xform = "";
      };
      group scalar2texture {
         int s2t_on = 0;
         int texture_size = 256;
         int border_num = 10;
      };
      group field_reader {
         int portable = 1;
         int swap = 0;
         int xdr_check = 1;
      };
      group dir_config {
         string read_data_dir = "$XP_PATH<0>/data/";
         string write_data_dir = "$TEMP/";
         string read_appl_dir = "$XP_PATH<0>/samples/";
         string write_appl_dir = "$TEMP/";
      };
      group multi_thread {
         int MultiThread_on = 0;
         int Thread_num = 2;
      };
      group front_end {
         int port = 56789;
      };
   };

   // The user's settings as they stand in this run: the controller loads them at start-up and
   // saves every change; the viewers follow them (viewers.v).
   KTenv_params user_env;

   // Fills its set from the user's store when it is made and at every change of "Go".
   group KTgetenv_params {
      KTenv_params env_params;
      int Go = 0;
      omethod+notify_inst getenv_params_update(.Go) =
         "Keltrova_KTgetenv_params__getenv_params_update__stub";
      omethod+notify_inst get_view_mouse_update(.Go) =
         "Keltrova_KTgetenv_params__get_view_mouse_update__stub";
   };

   // Writes its set to the user's store at every change of it, and when "save_env_params"
   // (all but the mouse) or "set_view_mouse" (the mouse) is set. Only values that differ from
   // the store are written, in one replacement of the store's file.
   group KTsetenv_params {
      KTenv_params env_params;
      int Go = 0;
      int save_env_params = 0;
      int set_view_mouse = 0;
      omethod setenv_params_update(.save_env_params, .env_params) =
         "Keltrova_KTsetenv_params__setenv_params_update__stub";
      omethod set_view_mouse_update(.set_view_mouse, .env_params.view.mouse) =
         "Keltrova_KTsetenv_params__set_view_mouse_update__stub";
   };
};

// The controller's settings: "env" loads the user's settings when the controller is made, and
// "env_save" writes them back whenever one of them changes; both work on Keltrova.user_env.
// A new "method_bit" becomes the user's method bit field, which the next build (and the next
// run) uses.
Keltrova.Keltrovacontroller.Params {
   Keltrova.KTgetenv_params+nosave env {
      -env_params;
      group &env_params => Templates.Keltrova.user_env;
   };
   Keltrova.KTsetenv_params+nosave env_save {
      -env_params;
      group &env_params => Templates.Keltrova.user_env;
   };
   params {
      omethod+nosave save_method_bits(.method_bit) = "KTmethod_bits_update";
   };
   // The user's thread settings set the threads of the parallel loops.
   omethod+notify_inst+nosave threads(.env.env_params.multi_thread.MultiThread_on,
                                      .env.env_params.multi_thread.Thread_num) =
      "KTthreads_update";
};
