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
            int viewer_shell_width = 600;
            int viewer_shell_height = 450;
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
   // Picks an animation list while "visible" is set (and clears it): a list file
   // ("# Keltrova Anim", suffix .ktf) has each image it names converted by the image converter
   // "imgconv" into the frame files project_name/prefix0000001.suffix, ...; an applet page
   // (.htm) gives its frame folder and count. "kind" says which was read (1 list, 2 page),
   // "frame_dir" the list's folder, "frame_number" the frames; "success" 0 for a file that is
   // no list or cannot be read.
   group KTanimFileSelector {
      int+notify visible = 0;
      int frame_number;
      string frame_dir;
      string KltvDir = "$XP_PATH<0>";
      string project_name;
      string prefix = "img";
      string suffix = "bmp";
      string current_directory;
      string filename;
      int kind;
      int success;
      omethod update = "Keltrova_KTanimFileSelector__update__stub";
   };
   // Setting "Go" hands the export to the movie converter "animconv" beside the program (or
   // the program named by KLTV_ANIMCONV there): the imageNumber frames in temp_path, the first
   // named imageName (its number before the suffix counts up), become a movie of MovieType in
   // CurrentDir named SetFileName (or at FullPath when that is set); bit 0 of "flag" replaces
   // a movie of that name. The converter answers the folder and name it wrote, which replace
   // CurrentDir and SetFileName; "Go" goes back to 0 and "visible" to 1.
   group KTexport {
      string strTitle;
      group UIwinHandle {
         ptr window;
         ptr widget;
         int event;
         ptr hdc;
      };
      string imageName;
      string temp_path;
      string fJap = "0";
      string CurrentDir;
      string SetFileName;
      string FullPath;
      int visible = 1;
      string MovieType = "MPEG-1" { string choices[3] = {"AVI", "MPEG-1", "MPEG-2"}; };
      int imageNumber;
      int flag = 0;
      int+notify Go = 0;
      omethod update = "Keltrova_KTexport__Update__stub";
   };
};
