// The multi-view: a master instance starts up to four slave instances, each its own process
// and window, and sends them its view transform and visualisation parameters (src/app/
// multiview.h). The controller holds one "MultiView" object; the same methods run in the
// master and in the slaves, told apart by "kt_slave".
//
// Loads after Keltrova.v and Keltrova_appl.v, whose controller and file objects it extends.
library Keltrova {
   // The slave table: four slots, 0 to 3. Setting "exec_slave" (or "exec_slave_diff_data",
   // with "diff_filename") allots a free slot and starts a slave there; "send_xform_all" and
   // "send_param_all" send to every slave that accepts them, "send_xform_each_slave" and
   // "send_param_each_slave" (a slot) to one; the accept choices "accept_X<i>"/"accept_P<i>"
   // fill the accept arrays; "AutoSendflag" picks the slaves that get the transform after
   // every drag of the mouse; "end_multiview" ends every slave.
   group KTmultiView {
      int kt_slave = 0;
      int slave_index = 0;
      int slave_num = 0;
      int Runflag[4] = {0,0,0,0};
      int slave_acceptXflag[4] = {1,1,1,1};
      int slave_acceptPflag[4] = {1,1,1,1};
      int AutoSendflag[4] = {0,0,0,0};
      int accept_X0 = 1;
      int accept_X1 = 1;
      int accept_X2 = 1;
      int accept_X3 = 1;
      int accept_P0 = 1;
      int accept_P1 = 1;
      int accept_P2 = 1;
      int accept_P3 = 1;
      int+nosave exec_slave = 0;
      int+nosave exec_slave_diff_data = 0;
      int+nosave run_exec = 0;
      int+nosave run_exec_diff_data = 0;
      int+nosave run_sendXform = 0;
      int+nosave run_sendParams = 0;
      int+nosave output_xfm_file = 0;
      int+nosave output_param_v_file = 0;
      int+nosave sendXform_type = 0;
      int+nosave send_xform_all = 0;
      int+nosave send_param_all = 0;
      int+nosave send_xform_each_slave = -1;
      int+nosave send_param_each_slave = -1;
      int+nosave run_flag_update = 0;
      int+nosave end_multiview = 0;
      int client_No => slave_index;
      string xfm_file;
      string params_file;
      string parent_v_file;
      string diff_filename;
      // The server file of each slot's slave, set when it is started: the "client_filename"
      // of a V command sent to it (Keltrova.KTremoteVCommand).
      string+nosave server_files[4];
      // The drags of the viewer's trackballs: "state" is 2 while dragging, 3 at the release.
      group mouse {
         int active = 1;
         int buttonType = 0;
         int+nosave state = 0;
         int+nosave prev_state = 3;
         int+nosave send_xform_mouse_event = 0;
         int+nosave update = 0;
         omethod watch(.state) = "KTMultiMouseEventsUpdateFunc";
      };
      ptr+nosave local_ptr;
      omethod+notify_inst init_slave(.kt_slave) = "KTinit_slave_UpdateFunc";
      omethod exec_slave_method(.exec_slave) = "KTexecSlave_UpdateFunc";
      omethod exec_slave_diff_method(.exec_slave_diff_data) = "KTexecSlaveDiffData_UpdateFunc";
      omethod exec(.run_exec) = "KTexecMultiView_UpdateFunc";
      omethod exec_diff(.run_exec_diff_data) = "KTexecMultiViewDiffData_UpdateFunc";
      omethod send_xform(.run_sendXform) = "KTsendXform_UpdateFunc";
      omethod send_params(.run_sendParams) = "KTsendParams_UpdateFunc";
      omethod send_xform_all_method(.send_xform_all) = "KTsendXformAllSlave_UpdateFunc";
      omethod send_xform_each(.send_xform_each_slave) = "KTsendXformEachSlave_UpdateFunc";
      omethod send_param_all_method(.send_param_all) = "KTsendParamAllSlave_UpdateFunc";
      omethod send_param_each(.send_param_each_slave) = "KTsendParamEachSlave_UpdateFunc";
      omethod mouse_send(.mouse.update) = "KTsendMouseEventXformSlave_UpdateFunc";
      omethod accept(.accept_X0, .accept_X1, .accept_X2, .accept_X3,
                     .accept_P0, .accept_P1, .accept_P2, .accept_P3) = "KTsendAccept_UpdateFunc";
      omethod run_flag(.run_flag_update) = "KTRunFlagUpdateFunc";
      omethod end(.end_multiview) = "KTdelete_multiView_UpdateFunc";
      omethod+notify_deinst free = "KTmultiView_free";
   };

   // Sends "v_command" to another instance through the client program whenever "update" is
   // set: to the instance of the server file "client_filename" ("mode" not 0), or to the one of
   // the environment's "OM_BOSS" ("mode" 0). Waits for the client, at most a minute.
   group KTremoteVCommand {
      int active = 1;
      int mode = 1;
      string v_command;
      string client_filename;
      int+nosave update = 0;
      omethod send(.update) = "KTRemoteVCommandUpdateFunc";
   };

   // A slave's choices as V commands for the master: each change composes "v_command", an
   // assignment into the object "set_flag_path" names, and sets "update".
   group KTmultiViewFlags {
      int active = 1;
      string set_flag_path;
      int slave_index = 0;
      int auto_send_flag = 0;
      int send_param_each_slave = 0;
      int run_flag = 1;
      string v_command;
      int+nosave update = 0;
      omethod auto_send(.auto_send_flag) = "KTMultiViewSetFlagVCommandAutoSendFlagFunc";
      omethod param_each(.send_param_each_slave) = "KTMultiViewSetFlagVCommandSendParamEachFunc";
      omethod run(.run_flag) = "KTMultiViewSetFlagVCommandSendRunFlagFunc";
   };

   // The master's side of a slave's automatic-send choice: entry "slave_index" of
   // "slave_AutoSendflag" becomes "auto_send_flag".
   group KTmultiViewAutoSend {
      int active = 1;
      int auto_send_flag = 0;
      int slave_index = 0;
      int slave_AutoSendflag[4] = {0,0,0,0};
      omethod set(.auto_send_flag, .slave_index) = "KTMultiViewSetAutoSendFlagFunc";
   };

   Keltrovacontroller {
      Params {
         // The session a slave opens and the parameters sent, written apart from the user's
         // own saves.
         Keltrova.KTsave_appl multiview_save;
         Keltrova.KTParamVfile multiview_params;
         // A slave takes the parameters for the data set it chooses itself (one opened from a
         // session has no data set of the data file read last).
         Keltrova.KTParamVfile multiview_params_in {
            data_name =>;
            config =>;
         };
      };
      Keltrova.KTmultiView MultiView {
         kt_slave => <-.Params.params.kt_slave;
      };
   };
};
