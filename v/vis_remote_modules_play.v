// The front end's own requests and the way it shows what comes back: the sampling control, the
// offset and time step players, the minimum and maximum of the received node data, the
// animation of received results, the legends of received images and the polygon objects of
// received polygon fields. The front end's network places them and wires them to its receive
// control, its info parameters and its viewers.
//
// Loads after templ*.v (file-name order); it names none of the link's types, so it may come
// before vis_remote_link.v.
library Keltrova {
   // Asks for a sampled result on its own once the server's initial information is in, when
   // the info file asks for sampling ("sampling": 1 everything, for cell data after a sampled
   // first request; 2 sampled). "receive" changes with every result received, "data_type"
   // with the data set's type; "execute" 1 asks for a computation.
   group FEKTsampling_ctrl {
      int sampling = 0;
      int init_info_receive = 0;
      int exec_done = 0;
      string data_type;
      int receive = 0;
      int mode = 0;
      int sampling_all = 0;
      int sampling_ucd = 0;
      int use_field = 0;
      int sampling_data_switch = 0;
      int dummy_data_update = 0;
      int data_reader_update = 0;
      int execute = 0;
      omethod+notify_inst inst = "FEKTSamplingCtrlInst";
      omethod init_info_update(.init_info_receive) = "FEKTSamplingCtrlInitInfoReceiveUpdate";
      omethod receive_update(.receive) = "FEKTSamplingCtrlRecvUpdate";
      omethod dtype_update(.data_type) = "FEKTSamplingCtrlDtypeUpdate";
   };

   // Runs through the offsets "step_start" to "step_end" by "step_incr": "step_run" starts a
   // run, each change of "receive_ctrl_update" (a result has arrived) asks for the next
   // offset, "step_stop" ends it; "to_start" and "to_end" place the current offset at the data
   // set's first and last. Nothing moves while "time_flag" is 0.
   group FEKToffset_step_ctrl {
      int time_flag = 0;
      int step_run = 0;
      int step_stop = 0;
      int step_run_status = 0;
      double step_start = 0.0;
      double step_end = 1.0;
      double step_min = 0.0;
      double step_max = 1.0;
      double current_step = 0.0;
      double step_incr = 0.1;
      int init_offset = 0;
      int receive_ctrl_update = 0;
      int to_start = 0;
      int to_end = 0;
      int reset = 0;
      int execute = 0;
      omethod+notify_inst inst = "FEKTOffsetStepCtrlInst";
      omethod run(.step_run) = "FEKTOffsetStepCtrlRun";
      omethod stop(.step_stop) = "FEKTOffsetStepCtrlStop";
      omethod receive(.receive_ctrl_update) = "FEKTOffsetStepCtrlReciveCtrlUpdate";
      omethod current(.current_step) = "FEKTOffsetStepCtrlCurrentStep";
      omethod set_start(.to_start) = "FEKTOffsetStepCtrlSetStart";
      omethod set_end(.to_end) = "FEKTOffsetStepCtrlSetEnd";
      omethod reset_update(.reset) = "FEKTOffsetStepCtrlReset";
      omethod+notify_deinst deinst = "FEKTOffsetStepCtrlDeinst";
   };

   // Runs through the time steps "step_start" to "step_end": "step_run" runs once, "cycle"
   // runs round until "step_stop"; each change of "receive_ctrl_update" asks for the next
   // step. "filename" is the step's file name made from "time_filename_base" (one integer
   // conversion for the step, as in "data%03d.fld"). "reset" takes the whole data set again.
   group FEKTtime_step_ctrl {
      int time_flag = 0;
      int step_run = 0;
      int step_stop = 0;
      int step_run_status = 0;
      int step_start = 0;
      int step_end = 0;
      int step_min = 0;
      int step_max = 0;
      int current_step = 0;
      int cycle_flag = 0;
      int bounce_flag = 0;
      string time_filename_base;
      string filename;
      int receive_ctrl_update = 0;
      int cycle = 0;
      int to_start = 0;
      int to_end = 0;
      int reset = 0;
      int execute = 0;
      omethod+notify_inst inst = "FEKTTimeStepCtrlInst";
      omethod run(.step_run) = "FEKTTimeStepCtrlRun";
      omethod cycle_update(.cycle) = "FEKTTimeStepCtrlCycle";
      omethod stop(.step_stop) = "FEKTTimeStepCtrlStop";
      omethod receive(.receive_ctrl_update) = "FEKTTimeStepCtrlReciveCtrlUpdate";
      omethod current(.current_step) = "FEKTTimeStepCtrlCurrentStep";
      omethod set_start(.to_start) = "FEKTTimeStepCtrlSetStart";
      omethod set_end(.to_end) = "FEKTTimeStepCtrlSetEnd";
      omethod reset_update(.reset) = "FEKTTimeStepCtrlReset";
      omethod+notify_deinst deinst = "FEKTTimeStepCtrlDeinst";
   };

   // One component's minimum and maximum: the user's ("min_flag"/"max_flag" 1: it applies)
   // and the default that follows the value that arrived with the data.
   group FEKTminmax_entry {
      int min_flag = 0;
      int max_flag = 0;
      prim min_value;
      prim max_value;
      prim def_min_value;
      prim def_max_value;
   };

   // The user's choice of the minimum and maximum of the received node data: one pair for all
   // components ("all_min_flag"/"all_max_flag" 1: the user's value applies) or one per
   // component ("each_values"); the defaults follow the values that arrived with the data.
   group FEKTfield_params {
      double data_type_min;
      double data_type_max;
      int ncomp = 0;
      int all_min_flag = 0;
      int all_max_flag = 0;
      prim all_min_value;
      prim all_max_value;
      prim def_all_min_value;
      prim def_all_max_value;
      FEKTminmax_entry each_values[ncomp];
   };

   // Links the "min" and "max" of each output component ("node_data.node_data[i]") to the
   // value chosen in "field_params" for the field "in_field"; "each" 1: per component.
   group FEKTnull_minmax {
      int active = 1;
      group &in_field;
      group &field_params;
      int each = 0;
      prim def_all_min_value;
      prim def_all_max_value;
      group node_data {
         long nnodes => <-.in_field.nnodes;
         int nnode_data => <-.in_field.nnode_data;
         Node_Data_Array node_data[nnode_data];
      };
      omethod+notify_inst field_update(.in_field) = "FEKTSetNullMinMaxField";
      omethod each_update(.each) = "FEKTSetNullMinMaxEach";
      omethod all_flag_update(.field_params.all_min_flag, .field_params.all_max_flag,
                              .field_params.all_min_value, .field_params.all_max_value) =
         "FEKTSetNullMinMaxAllFlag";
      omethod each_flag_update(.field_params.each_values) = "FEKTSetNullMinMaxEachFlag";
   };

   // Marks the components for which the info file prescribes a minimum or a maximum
   // ("set_minmax_flag" 1 asks for it once).
   group FEKTinfo_minmax {
      int set_minmax_flag = 0;
      int ncomp = 0;
      group &info_params;
      group &field_params;
      int set_info_minmax = 0;
      int each = 0;
      omethod update(.set_minmax_flag) = "FEKTSetInfoMinMaxUpdate";
      omethod reset_update(.set_info_minmax) = "FEKTReSetInfoMinMaxUpdate";
   };

   // Switches the 2D viewer's animator on ("animator2d") and picks the kind it runs
   // ("fe_anim2d_index": 0 extract, 1 sampling, 2 image, 3 polygon); a change while it runs
   // shows the dialog ("dialog_2d"), whose OK ("ok") restarts the animator with the new kind.
   group FEKTanim_exec_2d {
      int active = 1;
      int animator2d = 0;
      int prev_animator2d = 0;
      int fe_anim2d_index = 1;
      int new_fe_anim2d_index = 1;
      int anim2d_image = 0;
      int anim2d_polygon = 0;
      int anim2d_sampling = 0;
      int anim2d_extract = 0;
      int sampling_flag = 0;
      int dialog_2d = 0;
      int ok = 0;
      omethod+notify_inst inst = "FEKTAnim2DExecInst";
      omethod update(.animator2d, .anim2d_image, .anim2d_polygon, .anim2d_sampling,
                     .anim2d_extract) = "FEKTAnimExec2DUpdate";
      omethod ok_update(.ok) = "FEKTAnimExec2DOK";
   };
   group FEKTanim_exec_3d {
      int active = 1;
      int animator3d = 0;
      int prev_animator3d = 0;
      int fe_anim3d_index = 1;
      int new_fe_anim3d_index = 1;
      int anim3d_image = 0;
      int anim3d_polygon = 0;
      int anim3d_sampling = 0;
      int anim3d_extract = 0;
      int sampling_flag = 0;
      int dialog_3d = 0;
      int ok = 0;
      omethod+notify_inst inst = "FEKTAnim3DExecInst";
      omethod update(.animator3d, .anim3d_image, .anim3d_polygon, .anim3d_sampling,
                     .anim3d_extract) = "FEKTAnimExec3DUpdate";
      omethod ok_update(.ok) = "FEKTAnimExec3DOK";
   };

   // Holds the automatic capture ("autoshot") back while a result is computed ("exec"
   // changes when a request goes out) and lets it go again once "background" is 0; the 2D one
   // then takes one capture ("oneshot") when the animation kind shows the output mode.
   group FEKTanim_mode_ctrl_2d {
      int active = 1;
      int mode = 0;
      int background = 0;
      int autoshot = 0;
      int prev_autoshot = 0;
      int fe_anim2d_index = 1;
      int oneshot = 0;
      int update = 0;
      int exec = 0;
      omethod+notify_inst inst = "FEKTAnimModeCtrl2DInst";
      omethod exec_update(.exec) = "FEKTAnimModeCtrl2DExec";
      omethod background_update(.background) = "FEKTAnimModeCtrl2DUpdate";
      omethod+notify_deinst deinst = "FEKTAnimModeCtrl2DDeinst";
   };
   group FEKTanim_mode_ctrl_3d {
      int active = 1;
      int mode = 0;
      int background = 0;
      int autoshot = 0;
      int prev_autoshot = 0;
      int fe_anim3d_index = 1;
      int update = 0;
      int exec = 0;
      omethod+notify_inst inst = "FEKTAnimModeCtrl3DInst";
      omethod exec_update(.exec) = "FEKTAnimModeCtrl3DExec";
      omethod background_update(.background) = "FEKTAnimModeCtrl3DUpdate";
      omethod+notify_deinst deinst = "FEKTAnimModeCtrl3DDeinst";
   };

   // One group of legends of a received object.
   group FEKTlegend_entry {
      group &legend_in[];
      int legend_on = 0;
      int visible => legend_in[0].visible;
   };

   // Gathers the legends of the received display objects ("objs_in", "num_objects" of them)
   // into "legend_objs" with their names in "obj_names"; "objs_out" shows those the user
   // selects ("selectedItems"), or every visible one ("select_all" 1).
   group FEKTimage_legend {
      group &objs_in[];
      FEKTlegend_entry legend_objs[];
      string obj_names[];
      int num_objects = 0;
      int prev_num_objects = 0;
      int objects_update = 1;
      int show_error = 1;
      int error_code;
      group &all_objs[];
      int selectedItems[];
      int select_all = 0;
      group &objs_out[];
      omethod+notify_inst inst = "FEKTImageLegendInst";
      omethod objects_update_m(.num_objects) = "FEKTImageLegendObjectUpdate";
      omethod selection_update(.selectedItems) = "FEKTImageLegendUpdate";
      omethod select_all_update(.select_all) = "FEKTImageLegendSelectAll";
      omethod+notify_deinst deinst = "FEKTImageLegendDeinst";
   };

   // One display object per received polygon field, named after the field ("obj_names",
   // parallel to "fields"); the four lists gather the objects' members for the viewer.
   group FEKTpolygon_fields_ctrl {
      group &fields;
      string obj_names[];
      group objects {};
      group &objs_out[];
      group &UIcmdLegends[];
      group &UIcmdColorMaps[];
      group &colmap_params[];
      int background = 0;
      int mode = 0;
      omethod+notify_inst inst = "FEKTPolygonFieldsCtrlInst";
      omethod update(.obj_names, .fields) = "FEKTPolygonFieldsCtrlUpdate";
      omethod background_update(.background, .mode) = "FEKTPolygonFieldsCtrlBackground";
      omethod+notify_deinst deinst = "FEKTPolygonFieldsCtrlDeinst";
   };

   library DataIO {
      // The display object of one received polygon field.
      group FEKT3DPolygonObject {
         group &in;
         string name;
         GDM.DefaultObject DataObject {
            input => <-.in;
            name => <-.name;
         };
         olink obj => DataObject;
         group UIcmdLegend {
            string label => <-.name;
            int do = 0;
         };
         group UIcmdColorMap {
            string label => <-.name;
            int do = 0;
         };
         group Params {
            group colmap_params {
               int ncolors = 256;
               double min;
               double max;
            };
         };
      };
   };
};
