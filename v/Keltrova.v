// The application's own object types: the controller that everything the user works with hangs
// off, the configuration values kept in the user's profile, and modules of the application's
// own that need no field or graphics type.
//
// This file loads before the field and graphics-display types (file-name order), so nothing in
// it refers to them.
library Keltrova {
   // Configuration values: at start-up every sub-object without "+nosave" takes the user's
   // value from the profile, and at exit its value is written back.
   group CONFIG {
      // The renderer of new views (0 software, 1 OpenGL), chosen at every start-up.
      int+nosave gd_default_renderer = 0;
      // 1 when the OpenGL renderer is registered and a context can be made, set at start-up.
      int+nosave gd_gl_active = 0;
   };

   // The controller: one instance, "Keltrovacontroller", in the instance root. Its window
   // parts (the panels of "UI", the menus, the file dialogs) are widget-layer types, which load
   // after this file: the program adds them to the instance when it creates it, headless too
   // (without a display they make no windows).
   group Keltrovacontroller {
      group UI {
         // The main window, "shell", is made only when windows are shown.
         // The method bar: one toggle per method module of the loaded data, in "panel".
         group MethodBar {
            int visible = 1;
            int height = 200;
         };
         group SubVizToolbar {
            int visible = 0;
         };
         // Each switched-on method module stacks its frame of controls in "panel".
         group ControlPanel {
            int visible => <-.<-.Params.params.vis_CtlPanel;
            int width = 262;
         };
         // The viewer's render view fills "panel".
         group ViewArea {
         };
      };
      group Params {
         group params {
            // Files to open, named on the command line or chosen in the File menu.
            string load_appl_file;
            string read_data_file;
            // Start-up modes.
            int fe_hpc = 0;
            int fe_socket = 0;
            int kt_slave = 0;
            int startup_script = 0;
            string startup_script_file;
            int ScriptWin = 0;
            int vis_CtlPanel = 1;
            // Switched off at exit.
            int animator2d = 0;
            int animator3d = 0;
            // The method bit field of the last build.
            double method_bit = 0;
            // Where a new viewer's own shell goes, when it has one.
            int viewer_shell_x = 0;
            int viewer_shell_y = 0;
            int viewer_shell_width = 640;
            int viewer_shell_height = 480;
            // 1 when the last viewer made is a 3D one, 0 for a 2D one.
            int viewer3d = 1;
            int fe_anim2d_index = 0;
            int fe_anim3d_index = 0;
         };
      };
      // The recent-file list, the script window's program (Control) and the error display
      // (Params.error) are added by Keltrova_parts.v, which defines their types.
      group Control {
      };
   };

   // A colour table of 256 entries, four bytes each (alpha, always 0, then red, green, blue),
   // from two HSV colours whose hue, saturation and value run from 0 to 1: the entries up to
   // index "d_min" take the first colour, those from "d_max" on the second, and in between the
   // colour moves from the first towards the second in "div" bands.
   group KThsv_to_argb {
      double+notify h_min;
      double+notify s_min;
      double+notify v_min;
      double+notify h_max;
      double+notify s_max;
      double+notify v_max;
      int+notify div;
      double+notify d_min;
      double+notify d_max;
      byte+nosave argb[1024];
      omethod update = "Keltrova_KThsv_to_argb__Update__stub";
   };
};
