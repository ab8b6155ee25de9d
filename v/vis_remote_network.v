// The front end's network: the instance "FEKeltrova" (type Keltrova.FEKeltrova) holds the link
// to the computation server, its sender and receiver, the front end's parameters, the control
// that shows each received result in a viewer of its own, the front-end application file, and
// what stops the server's computation and removes the front end's modules when the user leaves.
// The application network "Keltrova" holds the front end's reader, mappers and viewer, which
// the pipeline document and the front-end application file walk.
//
// Loads after vis_remote_link.v (file-name order), whose link, sender and receiver it is built
// from. The viewers of the front end are in vis_remote_viewers.v.
library Keltrova {
   // The front end's parameters, reached by the front-end modules as "front_end_params":
   // "front_end" switches the front end on, "mode" is the output mode (0 image, 1 polygons,
   // 2 sampling, 3 extract), "error_code" takes every code a module reports.
   group FEKTfront_end_params {
      int front_end = 0;
      int mode = 1;
      int sampling_all = 0;
      int have_grid = 1;
      int scat_data = 0;
      int error_code;
      string obj_names[];
      int execute = 0;
   };

   // Keeps the link's switch in step with the front end's, and opens the link again when it
   // was closed under a front end still on.
   group FEKTsocket_ctrl {
      int front_end;
      int socket;
      int socket_close;
      omethod front_end_update(.front_end) = "FEKTSocketCtrlUpdateFrontEnd";
      omethod socket_close_update(.socket_close) = "FEKTSocketCtrlUpdateSocketClose";
   };

   // Shows each result the receiver completes: the output pair's member just filled is linked
   // into the viewer of its mode (built on the first result of that mode), the pair's toggle is
   // flipped for the next result, and the mode's flags are raised. Switching the front end off
   // removes the viewers.
   group FEKTreceive_ctrl {
      int mode = -1;
      int prev_mode = -1;
      int sampling_all = 0;
      int first_receive = 0;
      int first_receive_updated = 0;
      int update;
      int delete_fields;
      int background = 0;
      int prev_background = 0;
      int receive_ctrl_update = 0;
      int receive_update;
      int front_end;
      group &out2D[];
      group &out2D_2[];
      group &out3D[];
      group &out3D_2[];
      group &outSample[];
      group &outSample_2[];
      group &outField[];
      group &outField_2[];
      int out2D_index = 0;
      int out3D_index = 0;
      int outSample_index = 0;
      int outField_index = 0;
      int image_visible = 0;
      int recv_image = 0;
      int polygon_visible = 0;
      int recv_polygon = 0;
      int sampling_visible = 0;
      int recv_sampling = 0;
      int extract_visible = 0;
      int show_ext_methods_bar = 0;
      int recv_extract = 0;
      omethod+notify_inst inst = "FEKTReceiveCtrlInst";
      omethod update_recv(.receive_update) = "FEKTReceiveCtrlUpdate";
      omethod update_front_end(.front_end) = "FEKTReceiveCtrlFrontEndUpdate";
      omethod background_update(.background) = "FEKTBackGroundUpdate";
      omethod+notify_deinst deinst = "FEKTReceiveCtrlDeinst";
   };

   // Removes "FEKeltrova" when it goes while the front end is off (for the application's side
   // of the front end).
   group FEKTreceive_app {
      int front_end = 0;
      omethod+notify_deinst deinst = "FEKTReceiveAppDeinst";
   };

   // The front-end application file: "save_filename" set writes the front end's state (the
   // reader, mappers and viewers of "top"); "load_filename" set checks the file's header against
   // "config" and runs it. A load that fails leaves 9011 (no front-end header) or 9012 (another
   // data type) in "front_end_params.error_code".
   group FEKTvfile {
      group &front_end_params;
      group &top;
      string save_filename;
      string load_filename;
      string data_name;
      int config = 0;
      int update = 0;
      omethod+notify_inst inst = "FEKTVfileInstFunc";
      omethod save(.save_filename) = "FEKTVfileSaveUpdateFunc";
      omethod load(.load_filename) = "FEKTVfileLoadUpdateFunc";
      omethod+notify_deinst deinst = "FEKTVfileDeinstFunc";
   };

   // Stops a computation the server still runs in the background: "exit" 1 (or "force" 1, at
   // any time) runs the manager program "manager" (found beside the program, then on the
   // search path) with the connection's options from the environment and waits for it.
   group FEKTforce_exit {
      int background = 0;
      int socket = 0;
      int socket_retry = 0;
      string manager = "Keltrova_FEManager";
      int exit;
      int force;
      omethod exit_update(.exit) = "FEKTForceExitFEExit";
      omethod force_update(.force) = "FEKTForceExitForceExit";
   };

   // Removes the front-end reader's helper modules beside it ("exit" 1 or unset).
   group FEKTexit_delete_reader {
      int exit;
      omethod+notify_inst inst = "FEKTExitDeleteReaderInst";
      omethod update(.exit) = "FEKTExitDeleteReaderUpdate";
      omethod+notify_deinst deinst = "FEKTExitDeleteReaderDeinst";
   };

   // Switches the front end off and removes its viewers and the application network, at its
   // update ("exit") and when it is removed.
   group FEKTexit_delete_modules {
      int front_end;
      int socket;
      int animator2d;
      int animator3d;
      int animctrl2d;
      int animctrl3d;
      int animmodectrl2d;
      int animmodectrl3d;
      int exit;
      omethod+notify_inst inst = "FEKTExitDeleteModulesInst";
      omethod update(.exit) = "FEKTExitDeleteModulesUpdate";
      omethod+notify_deinst deinst = "FEKTExitDeleteModulesDeinst";
   };

   // Keeps "selectedItem" on an active entry of "cmdList", and one selection for each of the
   // extract and sampling modes.
   group FEKTselect_item {
      int active = 1;
      group &cmdList;
      int extract_active = 0;
      int sampling_active = 0;
      int prev_extract_active = 0;
      int prev_sampling_active = 0;
      int selectedItem = -1;
      int extract_selectedItem = -1;
      int sampling_selectedItem = -1;
      omethod update(.active, .cmdList, .extract_active, .sampling_active) =
         "FEKTSetUIModuleSelectItemUpdate";
   };

   // Switches the option entries of the module panels of the application's ("keltrova") and
   // the front end's ("fekeltrova") module groups; a flag of -1 leaves its group alone.
   group FEKTmod_panels {
      group &keltrova;
      group &fekeltrova;
      int keltrova_flag = -1;
      int fekeltrova_flag = -1;
      int active_flag = 0;
      omethod+notify_inst inst = "FEKTCCtrlModPanelsInst";
      omethod update(.keltrova_flag, .fekeltrova_flag) = "FEKTCCtrlModPanelsUpdate";
      omethod+notify_deinst deinst = "FEKTCCtrlModPanelsDeinst";
   };

   // Counts the users that are active; "flag" is 1 while there is one.
   group FEKTref_count {
      int active = 1;
      int flag = 0;
      int ref_count = 0;
      omethod+notify_inst inst = "FEKTRefCountInst";
      omethod active_update(.active) = "FEKTRefCountActiveUpdate";
      omethod update(.ref_count) = "FEKTRefCountUpdate";
      omethod+notify_deinst deinst = "FEKTRefCountDeinst";
   };

   // The image-save choice as the image writer's format index, reduction and flip.
   group FEKTsave_to_write_image {
      int save_index = 0;
      int write_index;
      int reducetype;
      int flip;
      int update;
      omethod update_index(.save_index) = "FEKTSetSaveUIToWriteImageUpdate";
   };

   // Which kinds of data a field has.
   group FEKTcheck_node_cell {
      int nnode_data;
      int ncell_data;
      int have_cell;
      int have_node_cell;
      int have_node;
      int have_node_or_cell;
      omethod+notify_inst update(.nnode_data, .ncell_data) = "FEKTCheckNnode_dataNcell_data";
   };

   // The front end's reader in the application network: the data set the server computes on
   // ("Params", saved in the front-end application file), what its info file says
   // ("info_params"), and the sampled field the server sends ("sampling_field").
   group KTqrvFEReader {
      string data_type = "field";
      group Params {
         string filename;
      };
      Keltrova.FEKTinfo_params info_params;
      group &sampling_field;
      int xml_init = 0;
      // What the pipeline document carries of the reader besides its values, and the region of
      // the data set the server samples.
      group reader_XML<user_name="reader_XML"> { };
      Keltrova.FEKTset_reader_xml_params reader_xml {
         &info_params => <-.info_params;
         &front_end_params => <-.<-.<-.FEKeltrova.front_end_params;
         &reader_xml_params => <-.reader_XML;
      };
      // The range of the received node data: the user's, else the info file's.
      Keltrova.FEKTfield_params field_params;
      Keltrova.FEKTinfo_minmax SetInfoMinMax {
         &info_params => <-.info_params;
         &field_params => <-.field_params;
         ncomp => <-.field_params.ncomp;
      };
      // The time step the server computes on (the time-step player moves it).
      int current_step<user_name="current_step"> => info_params.current_step;
      // The received field the reader gives on (the methods made from the method macro work
      // on it), and the minimum and maximum of its node data as the user chose them in
      // "field_params" (per component: "SetNullMinMaxValues.node_data.node_data[i]").
      group &field => sampling_field;
      Keltrova.FEKTnull_minmax SetNullMinMaxValues {
         &in_field => <-.sampling_field;
         &field_params => <-.field_params;
      };
      // Removing the reader while the front end is off removes the front end as well.
      Keltrova.FEKTreceive_app receive_app {
         front_end => <-.<-.<-.FEKeltrova.front_end_params.front_end;
      };
      Keltrova.FEKTset_data_region region {
         &field => <-.sampling_field;
         &front_end_params => <-.<-.<-.FEKeltrova.front_end_params;
         &info_params => <-.info_params;
      };
   };

   // The readers of the front end's other two data types (codes 69 and 70): the server computes
   // on them as on the first, so they carry the same parameters, info file and sampled field,
   // and the front end finds them by their own names.
   KTqrvFEReader KTpstFEReader;
   KTqrvFEReader KTexpFEReader;

   // The front end's mappers in the application network are the remote method modules of
   // field_cmdtools and ucd_cmdtools (vis_remote_methods.v).

   // The front end itself (see the top of this file). Switch it on with
   // "FEKeltrova.front_end_params.front_end = 1;" after setting the link's "hostname" and
   // "port"; the front-end mode of the command line ("-fe_socket") makes it and switches it on.
   macro FEKeltrova {
      Keltrova.FEKTfront_end_params front_end_params;
      Keltrova.FEKTconnection link;
      Keltrova.FEKTsocket_send send {
         sd => <-.link.sd;
         error_code => <-.front_end_params.error_code;
         xml_str => <-.pipeline.export.xmlstr;
         send_xml => <-.pipeline.export.send_xml;
      };
      Keltrova.FEKTreceive recv {
         sd => <-.link.sd;
         event_ctrl => <-.front_end_params.front_end;
         mode => <-.front_end_params.mode;
         sampling_all => <-.front_end_params.sampling_all;
         error_code => <-.front_end_params.error_code;
      };
      Keltrova.FEKTerror_msg errors {
         error_code => <-.front_end_params.error_code;
      };
      Keltrova.FEKTsocket_ctrl socket_ctrl {
         front_end => <-.front_end_params.front_end;
         socket => <-.link.open_sw;
         socket_close => <-.recv.socket_close;
      };
      Keltrova.FEKTreceive_ctrl receive_ctrl {
         mode => <-.front_end_params.mode;
         sampling_all => <-.front_end_params.sampling_all;
         front_end => <-.front_end_params.front_end;
         receive_update => <-.recv.receive_update;
         delete_fields => <-.recv.delete_stale;
         out2D => <-.recv.out2D_link;
         out2D_2 => <-.recv.out2D_link_2;
         out3D => <-.recv.out3D_link;
         out3D_2 => <-.recv.out3D_link_2;
         outSample => <-.recv.outSample;
         outSample_2 => <-.recv.outSample_2;
         outField => <-.recv.outField;
         outField_2 => <-.recv.outField_2;
         out2D_index => <-.recv.out2D_index;
         out3D_index => <-.recv.out3D_index;
         outSample_index => <-.recv.outSample_index;
         outField_index => <-.recv.outField_index;
      };
      Keltrova.FEKTvfile vfile {
         &front_end_params => <-.front_end_params;
      };
      Keltrova.FEKTforce_exit force_exit {
         background => <-.receive_ctrl.background;
      };

      // Places of the front end's other modules, by what they do:
      // the pipeline document and its export (sent when "front_end_params.execute" is set),
      group pipeline {
         Keltrova.FEKTexport_xml export {
            &front_end_params => <-.<-.front_end_params;
            &top => <-.<-.<-.Keltrova;
            execute => <-.<-.front_end_params.execute;
         };
      };
      // the sampling control, the offset and time-step players and the animation of results,
      group players {
         group &info_params => <-.checks.info_params;
         Keltrova.FEKTsampling_ctrl SamplingCtrl {
            sampling => <-.info_params.sampling;
            init_info_receive => <-.<-.recv.init_info_receive;
            receive => <-.<-.receive_ctrl.receive_ctrl_update;
            mode => <-.<-.front_end_params.mode;
            sampling_all => <-.<-.front_end_params.sampling_all;
            execute => <-.<-.front_end_params.execute;
         };
         Keltrova.FEKTtime_step_ctrl TimeStepCtrl {
            time_flag => <-.info_params.time_flag;
            step_min => <-.info_params.step_min;
            step_max => <-.info_params.step_max;
            step_start => <-.info_params.step_start;
            step_end => <-.info_params.step_end;
            current_step => <-.info_params.current_step;
            time_filename_base => <-.info_params.time_filename_base;
            receive_ctrl_update => <-.<-.receive_ctrl.receive_ctrl_update;
            execute => <-.<-.front_end_params.execute;
         };
         Keltrova.FEKToffset_step_ctrl OffsetStepCtrl {
            receive_ctrl_update => <-.<-.receive_ctrl.receive_ctrl_update;
            execute => <-.<-.front_end_params.execute;
         };
         Keltrova.FEKTanim_exec_2d animctrl2d;
         Keltrova.FEKTanim_exec_3d animctrl3d;
         Keltrova.FEKTanim_mode_ctrl_2d animmodectrl2d {
            mode => <-.<-.front_end_params.mode;
            background => <-.<-.receive_ctrl.background;
         };
         Keltrova.FEKTanim_mode_ctrl_3d animmodectrl3d {
            mode => <-.<-.front_end_params.mode;
            background => <-.<-.receive_ctrl.background;
         };
      };
      // the minimum and maximum values kept over received data, the image legend and the
      // polygon fields of received results,
      group results {
         Keltrova.FEKTimage_legend ImageLegend;
         Keltrova.FEKTpolygon_fields_ctrl PolygonFields { &fields => <-.<-.recv.out3D; };
      };
      // and the checks of the data type, reader and output data, the method lists and the
      // placeholder fields. The reader's info parameters and data type are set when the reader
      // is made.
      group checks {
         group &info_params;
         string data_type;
         Keltrova.FEKTset_data_type set_data_type {
            data_type => <-.data_type;
            suffix => <-.info_params.suffix;
            data_source => <-.info_params.data_source;
         };
         Keltrova.FEKTmethods methods {
            data_type => <-.data_type;
            info_params => <-.info_params;
            show_qrv_methods => <-.info_params.show_qrv_methods;
            show_kltv_methods => <-.info_params.show_kltv_methods;
            use_field => <-.info_params.use_field;
         };
         Keltrova.FEKTdummy_data dummy_data {
            data_type => <-.data_type;
            info_params => <-.info_params;
         };
         Keltrova.FEKTcheck_output_data output_data {
            mode => <-.<-.front_end_params.mode;
            nnode_data => <-.<-.recv.ucdParam.nnode_data;
            ncell_data => <-.<-.recv.ucdParam.ncell_data;
            field => <-.<-.recv.outField;
         };
         Keltrova.FEKTcheck_cell_type cell_type { field => <-.<-.recv.out3D_link; };
         Keltrova.KTSetVolumeRenderColorMap volume_colors { active = 0; };
      };
      // The viewers and field holders of received results are made here as they are needed:
      // KTviewer2D, FEKT2DObj (images), KTviewer3D, FEKT3DObj (polygons), KTviewer and
      // FEKTFieldObj (extracted fields).
   };
};
