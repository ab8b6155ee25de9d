// The application object and its viewers: the network builder makes one "Keltrova" object of
// type Keltrova.Keltrova in the instance root, a viewer "KTviewer" in it (3D, or 2D for images)
// and the readers of the data sets beside the viewer. This file loads after the graphics-display,
// interaction and window types it builds on (file-name order).
library Keltrova {
   // The application object: it holds the viewer and the readers.
   macro Keltrova {
   };

   // What every viewer has. Its graphics objects are those of "objs_in" (the geometry readers'
   // objects, linked by the network builder and saved with the application) and those of
   // "method_objs" (the method modules' objects, attached when a module is made, so never
   // saved). They hang under "Top", which the camera fits to the window.
   //
   // The mouse over the view: the left button turns the data (a trackball; a click without a
   // drag picks the object under the pointer, which shows its bounding box), the middle button
   // moves it, the right button scales it (a right click without a drag opens the view's menu),
   // and the wheel zooms.
   //
   // The values of the View menu: "reset_view" (any value written) turns the data back to the
   // fitted view, "fit_view" fits the data to the window as they are turned now, "renderer"
   // chooses the renderer (0 software, 1 OpenGL), and "viewer_params.auto_norm" says when the
   // camera fits by itself (0 never, 1 new data, 2 objects added or removed, 3 both).
   //
   // On a display the view draws into "Window", which fills the main window's view area; without
   // windows it draws off screen at "viewer_params.width" x "viewer_params.height" pixels. A text
   // saves its picture by naming a file: the picture is written at once, and every drawing from
   // then on writes it again (PNG, BMP or PPM by the suffix):
   //    keltrova -offscreen data.fld -vcom 'Keltrova.KTviewer.picture.filename = "data.png";'
   // The application makes its viewer with the size, renderer and stereo switch of the user's
   // stored viewer defaults (Tools > Viewer window defaults); without them it is 600 x 450.
   macro KTviewer {
      group &objs_in[];
      group+nosave &method_objs[];
      group viewer_params {
         int visible = 1;
         int x = 0;
         int y = 0;
         int width = 600;
         int height = 450;
         int auto_norm = 3;
      };
      int reset_view;
      int fit_view;
      int renderer => cache(Templates.Keltrova.CONFIG.gd_default_renderer);

      GDM.DefaultObject Data {
         name = "data";
         objects => <-.objs_in;
      };
      GDM.DefaultObject Methods {
         name = "methods";
         objects => <-.method_objs;
      };
      // The picked object's bounding box, placed as the object is: its input and transform are
      // the picked object's, set at each pick; hidden while nothing of the data is picked.
      GDM.DefaultModes highlight_modes { mode = {1, 1, 1, 1, 2}; };
      GDM.DefaultProps highlight_props { color = {1, 0.8, 0}; line_width = 2; inherit = 0; };
      GDM.DefaultObject+nosave Highlight {
         name = "picked";
         visible = 0;
         xform_mode = 2;
         modes => <-.highlight_modes;
         props => <-.highlight_props;
         pickable = 0;
      };
      GDM.DefaultObject Top {
         name = "top";
         objects => {<-.Data, <-.Methods, <-.Highlight};
      };

      // The window (see above); "parent" is the view area when the main window has one.
      group &area;
      KTUIrendView Window {
         parent => <-.area;
         x = 0;
         y = 0;
         width => <-.viewer_params.width;
         height => <-.viewer_params.height;
         visible => <-.viewer_params.visible;
      };
      // A picture is written once, when named: a saved session does not name it again, so
      // that opening the session writes no file.
      GDM.DefaultFileOutput+nosave picture;
      GDM.DefaultPickCtrl pick_ctrl;
      DefaultView View {
         handle => <-.Window.handle;
         renderer => <-.renderer;
         // The user's background (Keltrova_env.v): a change made here is the user's new one.
         back_col => Templates.Keltrova.user_env.background.back_col;
         // ...and the user's stereo settings.
         stereo_enable => Templates.Keltrova.user_env.view.stereo.stereo_enable;
         stereo_balance => Templates.Keltrova.user_env.view.stereo.stereo_balance;
         stereo_offset => Templates.Keltrova.user_env.view.stereo.stereo_offset;
         // The camera's window spans the shorter side: fitted data stay whole in a wide view.
         aspect = 1;
         cameras => {<-.Camera};
         pick_ctrl => <-.pick_ctrl;
         output => <-.picture;
         output_enabled => <-.picture.filename != "";
      };

      // Declared after the view, so that the view has it before it first fits its objects:
      // a fit the view made for it would wake it again within the same update.
      GDM.DefaultCamera Camera {
         objects => {<-.Top};
         auto_norm => <-.viewer_params.auto_norm;
         // The user's camera settings, kept as the background is.
         perspec => Templates.Keltrova.user_env.camera.perspective;
         fov => Templates.Keltrova.user_env.camera.fov;
         hither => Templates.Keltrova.user_env.camera.hither;
         front => Templates.Keltrova.user_env.camera.front;
         back => Templates.Keltrova.user_env.camera.back;
         depth_cue => Templates.Keltrova.user_env.camera.depth_cue;
         depth_front => Templates.Keltrova.user_env.camera.depth_front;
         depth_back => Templates.Keltrova.user_env.camera.depth_back;
      };

      // The three buttons and the wheel.
      UI.UItwoPoint LeftDrag {
         view => <-.Window;
      };
      UI.UItwoPoint MiddleDrag {
         view => <-.Window;
         startEvent = "<BtnMDown>";
         runEvent = "<BtnMMotion>";
         stopEvent = "<BtnMUp>";
      };
      UI.UItwoPoint RightDrag {
         view => <-.Window;
         startEvent = "<BtnRDown>";
         runEvent = "<BtnRMotion>";
         stopEvent = "<BtnRUp>";
      };
      UI.UIwheel Wheel {
         view => <-.Window;
      };
      GDM.TrackEdit Rotate {
         view => <-.View;
         // The user's mouse settings.
         use_track_rolling => Templates.Keltrova.user_env.view.mouse.use_track_rolling;
         rot_mode => Templates.Keltrova.user_env.view.mouse.rot_mode;
         min_speed => Templates.Keltrova.user_env.view.mouse.min_speed;
         sample_time => Templates.Keltrova.user_env.view.mouse.sample_time;
         camera => <-.Camera;
         obj => <-.Top;
         event => <-.LeftDrag.state;
         x => <-.LeftDrag.x;
         y => <-.LeftDrag.y;
         time => <-.LeftDrag.time;
         reset => <-.reset_view;
         wheel => <-.Wheel.steps;
      };
      GDM.TrackEdit Translate {
         view => <-.View;
         camera => <-.Camera;
         obj => <-.Top;
         mode = 2;
         xlate_mode => Templates.Keltrova.user_env.view.mouse.xlate_mode;
         track_func = "GDtrack_xlate";
         use_track_rolling = 0;
         event => <-.MiddleDrag.state;
         x => <-.MiddleDrag.x;
         y => <-.MiddleDrag.y;
         time => <-.MiddleDrag.time;
      };
      GDM.TrackEdit Scale {
         view => <-.View;
         camera => <-.Camera;
         obj => <-.Top;
         mode = 1;
         track_func = "GDtrack_scale";
         use_track_rolling = 0;
         event => <-.RightDrag.state;
         x => <-.RightDrag.x;
         y => <-.RightDrag.y;
         time => <-.RightDrag.time;
      };

      // The editors of the camera, the view, its lights and the fitted group.
      group KTviewerEditors {
         GDM.CameraEditor camera_editor { camera => <-.<-.Camera; shell_vis = 0; };
         GDM.ViewEditor view_editor { view => <-.<-.View; shell_vis = 0; };
         GDM.LightInfoEditor light_editor { light_info => <-.<-.View.LightInfo; shell_vis = 0; };
         GDM.ObjectEditor top_editor { object => <-.<-.Top; camera => <-.<-.Camera; shell_vis = 0; };
      };

      // The scene-objects window (View menu, "Scene objects..."): the view's objects as an
      // indented list (a click makes one current; names beginning with "Leave out" are not
      // listed), how the data are drawn, the methods' objects mirrored in the plane x = 0,
      // print colours, inherited properties, alternate objects and cache settings over the
      // scene, and the scene's extent and key transforms.
      group SceneObjects {
         int visible = 0;
         UI.UIshell shell {
            title = "Scene objects";
            width = 330;
            height = 700;
            visible => <-.visible;
         };
         Keltrova.KTGDobj_sel selector {
            view => <-.<-.View;
            except_name = "NOOBJLIST";
         };
         UI.UIlabel objects_title { parent => <-.shell; x = 5; y = 5; width = 310; height = 20;
            alignment = 0; label = "Objects (the chosen one is current)"; };
         UI.UIlist objects_list { parent => <-.shell; x = 5; y = 27; width = 310; height = 150;
            strings => <-.selector.strings; selectedText => <-.selector.curobj_name; };
         UI.UIlabel except_label { parent => <-.shell; x = 5; y = 182; width = 150; height = 24;
            alignment = 0; label = "Leave out names from"; };
         UI.UItext except_text { parent => <-.shell; x = 160; y = 182; width = 155; height = 24;
            text => <-.selector.except_name; };

         // How the data are drawn: a predefined mode, or as inherited (9).
         Keltrova.KTmodes_select modes_select { index = 9; old_index = 9;
            points = 0; lines = 0; surf = 0; volume = 0; bounds = 0; normals = 0; };
         GDM.DefaultModes data_modes {
            mode => {<-.modes_select.points, <-.modes_select.lines, <-.modes_select.surf,
                     <-.modes_select.volume, <-.modes_select.bounds};
            normals => <-.modes_select.normals;
         };
         <-.Data.modes => SceneObjects.data_modes;
         UI.UIoption mode0 { label = "Nothing"; };
         UI.UIoption mode1 { label = "Points"; };
         UI.UIoption mode2 { label = "Lines"; };
         UI.UIoption mode3 { label = "Unlit surfaces"; };
         UI.UIoption mode4 { label = "Flat surfaces"; };
         UI.UIoption mode5 { label = "Smooth surfaces"; };
         UI.UIoption mode6 { label = "Smooth surfaces, normals"; };
         UI.UIoption mode7 { label = "Smooth surfaces and lines"; };
         UI.UIoption mode8 { label = "Bounds"; };
         UI.UIoption mode9 { label = "As inherited"; };
         UI.UIoption mode10 { label = "Tubes"; };
         UI.UIoptionMenu mode_menu { parent => <-.shell; x = 5; y = 212; width = 220; height = 26;
            label = "Draw";
            cmdList => {<-.mode0, <-.mode1, <-.mode2, <-.mode3, <-.mode4, <-.mode5, <-.mode6,
                        <-.mode7, <-.mode8, <-.mode9, <-.mode10};
            selectedItem => <-.modes_select.index; };
         UI.UItoggle hidden_toggle { parent => <-.shell; x = 230; y = 212; width = 90;
            height = 26; label = "Hidden"; set => <-.modes_select.hidden_line; };

         // The methods' objects mirrored: those chosen in the list, while the switch is on.
         Keltrova.KTmirror_objects mirror { objs_in => <-.<-.method_objs; };
         UI.UItoggle mirror_toggle { parent => <-.shell; x = 5; y = 245; width = 220;
            height = 24; label = "Mirror in the plane x = 0"; set => <-.mirror.mirror; };
         UIbutton mirror_all { parent => <-.shell; x = 230; y = 245; width = 90; height = 24;
            label = "All"; do => <-.mirror.select_all; };
         UI.UImultiList mirror_list { parent => <-.shell; x = 5; y = 272; width = 310;
            height = 100; strings => <-.mirror.obj_names;
            selectedItems => <-.mirror.selectedItems; };

         // Attributes over the whole scene.
         Keltrova.KTset_ecoprintobj ecoprint { &object => <-.<-.Top; except_name = "NOOBJLIST"; };
         UI.UItoggle ecoprint_toggle { parent => <-.shell; x = 5; y = 380; width = 310;
            height = 24; label = "Print colours (white drawn black)";
            set => <-.ecoprint.use_EcoPrint; };
         Keltrova.KTset_props props { &object => <-.<-.Top; };
         UI.UItoggle inherit_toggle { parent => <-.shell; x = 5; y = 406; width = 310;
            height = 24; label = "Properties inherited"; set => <-.props.inherit; };
         Keltrova.KTset_altobj altobj { &object => <-.<-.Top; };
         UI.UItoggle altobj_toggle { parent => <-.shell; x = 5; y = 432; width = 310;
            height = 24; label = "Alternate objects"; set => <-.altobj.use_altobj; };
         Keltrova.KTset_cache_size cache { &object => <-.<-.Top; };
         UI.UIfield cache_field { parent => <-.shell; x = 5; y = 458; width = 150; height = 24;
            label = "Cache (MB)"; mode = 1; decimalPoints = 0; min = 1; max = 65536;
            value => <-.cache.cache_size; };
         UI.UItoggle cached_toggle { parent => <-.shell; x = 160; y = 458; width = 155;
            height = 24; label = "Cached"; set => <-.cache.cached; };

         // The extent and the key transforms of the scene, on request.
         Keltrova.KTget_extent extent { &object => <-.<-.Top; };
         UIbutton extent_button { parent => <-.shell; x = 5; y = 490; width = 150;
            height = 24; label = "Measure the extent"; do => <-.extent.trigger; };
         UI.UIfield xmin_field { parent => <-.shell; x = 5; y = 518; width = 150; height = 24;
            label = "x from"; outputOnly = 1; value => <-.extent.xmin; };
         UI.UIfield xmax_field { parent => <-.shell; x = 160; y = 518; width = 155; height = 24;
            label = "to"; outputOnly = 1; value => <-.extent.xmax; };
         UI.UIfield ymin_field { parent => <-.shell; x = 5; y = 544; width = 150; height = 24;
            label = "y from"; outputOnly = 1; value => <-.extent.ymin; };
         UI.UIfield ymax_field { parent => <-.shell; x = 160; y = 544; width = 155; height = 24;
            label = "to"; outputOnly = 1; value => <-.extent.ymax; };
         UI.UIfield zmin_field { parent => <-.shell; x = 5; y = 570; width = 150; height = 24;
            label = "z from"; outputOnly = 1; value => <-.extent.zmin; };
         UI.UIfield zmax_field { parent => <-.shell; x = 160; y = 570; width = 155; height = 24;
            label = "to"; outputOnly = 1; value => <-.extent.zmax; };
         Keltrova.KTget_key_xform keys { &object => <-.<-.Top; };
         UIbutton keys_button { parent => <-.shell; x = 5; y = 602; width = 150;
            height = 24; label = "Collect transforms"; do => <-.keys.trigger; };
         UI.UItoggle keyframe_toggle { parent => <-.shell; x = 160; y = 602; width = 155;
            height = 24; label = "Changed only"; set => <-.keys.keyframe; };
      };

      ptr+nosave local_ptr;
      omethod+notify_inst instance = "KTviewer_instance";
      omethod update(.fit_view, .LeftDrag.state, .picture.filename) = "KTviewer_update";
   };

   // The viewer of 3D data.
   KTviewer KTviewer3D;

   // The viewer of images: a 2D camera, the picture laid flat.
   KTviewer KTviewer2D {
      Camera { type = 1; };
   };
};
