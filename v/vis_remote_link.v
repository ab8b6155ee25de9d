// The front end's link to a remote computation server and the objects around it: the link
// (one TCP connection), the sender of the front end's messages, the receiver of the server's
// and the collector of error codes. The front end's network is built on these.
//
// Loads after templ.v (file-name order), whose field types the receiver's outputs are.
library Keltrova {
   // The connection. Setting "open_sw" to 1 connects to "hostname" (a name, or an IPv4 or
   // IPv6 address) at "port"; when that fails and "use_server" is 1, the link listens on
   // "port" for the server named by "hostname" to call (anyone else is turned away), and takes
   // one call only. "open_sw" 0 closes it. "connstatus" 0 closed, 1 listening, 2 connected;
   // "mode" 0 client, 1 server; "sd" the connected socket (0: none); "client_timer" 1 after a
   // connect failed with no listening allowed.
   group FEKTconnection {
      int open_sw = 0;
      string hostname = "localhost";
      int port = 56789;
      int use_server = 0;
      int+nosave connstatus = 0;
      int+nosave mode = 0;
      int+nosave connection = 0;
      int+nosave sd = 0;
      int+nosave lsd = 0;
      int+nosave client_timer = 0;
      ptr+nosave internal;
      omethod+notify_inst inst = "FEKTSocketInst";
      omethod update(.open_sw) = "FEKTSocketUpdate";
      omethod+notify_deinst deinst = "FEKTSocketDeinst";
   };

   // The sender: each trigger sends its message over "sd" (connect it to the link's): init
   // info, the pipeline document "xml_str", the command file "command_file_name" (its text
   // then stands in "xml_str"), terminate and exit. Deleting the sender tells the server to
   // terminate. A failed send of the pipeline leaves 9002 in "error_code".
   group FEKTsocket_send {
      ptr+nosave objdat_ptr;
      ptr+nosave value_ptr;
      group init_info {
         int order;
         int address_size;
         int app_type = 0;
         int background = 0;
      };
      int sd = 0;
      int send_init_info;
      int send_xml;
      int send_terminate;
      int send_exit;
      int send_command_file;
      string xml_str;
      string command_file_name;
      int command_is_xml = 0;
      int error_code;
      omethod+notify_inst inst = "FEKTSocketSendInst";
      omethod init_info_update(.send_init_info) = "FEKTSocketSendInitInfo";
      omethod xml_update(.send_xml) = "FEKTSocketSendXML";
      omethod command_file_update(.send_command_file) = "FEKTSocketSendSendCommandFile";
      omethod terminate_update(.send_terminate) = "FEKTSocketSendTerminate";
      omethod exit_update(.send_exit) = "FEKTSocketSendExit";
      omethod+notify_deinst deinst = "FEKTSocketSendDeinst";
   };

   // The error codes of a run: each new "error_code" joins "error_codes" and "error_msg" gets
   // one line per code ("  9002:FEKT_ERR_FE_NO_CONNECTION_STR"); "show_error" becomes 1 unless
   // a code among them means no error. "clear" 1 empties the list.
   group FEKTerror_msg {
      int error_code;
      int error_codes[];
      int clear = 0;
      string error_msg;
      int nlines = 0;
      int show_error = 0;
      omethod+notify_inst inst = "FEKTShowErrorMsgInst";
      omethod update(.error_code, .clear) = "FEKTShowErrorMsgUpdate";
   };

   // The values the server reports of a data set's grid: the field's ("fldParam") or the
   // unstructured data's ("ucdParam").
   group FEKTdata_param {
      int veclen;
      string labels;
      double min;
      double max;
      int type;
   };
   group FEKTgrid_params {
      int grid_type = -1;
      int ndim;
      int nspace;
      int nnode_data = 0;
      int cell_ndim;
      int ncell_data = 0;
      FEKTdata_param node_data[nnode_data];
      FEKTdata_param cell_data[ncell_data];
      double min_ext[nspace];
      double max_ext[nspace];
      long dims[ndim];
      int calc_num = 0;
      int calc_grid_i[calc_num];
      int calc_grid_j[calc_num];
      int calc_grid_k[calc_num];
   };

   // The receiver: while "event_ctrl" is 1 and "sd" (connect it to the link's) names a
   // connection, it wakes whenever the socket has bytes and applies what the server sends
   // ("interval" is kept for those who read it; no period is waited). Results are double-buffered: items fill one member of a pair while the other is
   // shown, and the end of a result set shows the member just filled ("out3D_link",
   // "out2D_link", "outSample", "outField" and their "_2" twins) and sets "receive_update".
   // "delete_stale" empties the members no longer shown. A lost connection sets
   // "socket_close" and "forced_terminate" and stops the polling; the server's error reports
   // and the receiver's own failures leave their code in "error_code".
   group FEKTreceive {
      int sd = 0;
      ptr+nosave objdat_ptr;
      ptr+nosave value_ptr;
      ptr+nosave internal;
      long+nosave objdat_recv = 0;
      int event_ctrl = 0;
      int+nosave event_loop = 0;
      int interval = 100;
      int+nosave current_interval = 0;
      group+nosave phead { long plen; };
      group+nosave dhead { long vsize; };
      group+nosave init_info { int order; int address_size; int app_type; };
      int+nosave init_info_receive = 0;
      int+nosave terminate = 0;
      int+nosave socket_close = 0;
      int+nosave forced_terminate = 0;
      int error_code;
      int background;
      string xml_str;
      int mode = 1;
      int sampling_all = 0;
      int+nosave recv_data_flag = 0;
      int+nosave recv_grid_type = -1;
      int+nosave out_link = 0;
      int+nosave receive_update = 0;
      Field+nosave dummy[1];
      Field+nosave out3D[1];
      Field+nosave out3D_2[1];
      Field_Unif+nosave out2D[1];
      Field_Unif+nosave out2D_2[1];
      group+nosave &out3D_link[] => dummy;
      group+nosave &out3D_link_2[] => dummy;
      group+nosave &out2D_link[] => dummy;
      group+nosave &out2D_link_2[] => dummy;
      Field_Unif+nosave data_unif;
      Field_Unif+nosave data_unif_2;
      Field_Rect+nosave data_rect;
      Field_Rect+nosave data_rect_2;
      Field_Struct+nosave data_struct;
      Field_Struct+nosave data_struct_2;
      Field+nosave data_ucd;
      Field+nosave data_ucd_2;
      Field_Unif+nosave ext_unif;
      Field_Unif+nosave ext_unif_2;
      Field_Rect+nosave ext_rect;
      Field_Rect+nosave ext_rect_2;
      Field_Struct+nosave ext_struct;
      Field_Struct+nosave ext_struct_2;
      Field+nosave ext_ucd;
      Field+nosave ext_ucd_2;
      group+nosave &outSample[] => dummy;
      group+nosave &outSample_2[] => dummy;
      group+nosave &outField[] => dummy;
      group+nosave &outField_2[] => dummy;
      int+nosave out2D_index = 0;
      int+nosave out3D_index = 0;
      int+nosave outSample_index = 0;
      int+nosave outField_index = 0;
      int+nosave data_unif_index = 0;
      int+nosave data_rect_index = 0;
      int+nosave data_struct_index = 0;
      int+nosave data_ucd_index = 0;
      int+nosave ext_unif_index = 0;
      int+nosave ext_rect_index = 0;
      int+nosave ext_struct_index = 0;
      int+nosave ext_ucd_index = 0;
      int+nosave out2D_delete_index = -1;
      int+nosave out3D_delete_index = -1;
      int+nosave data_unif_delete_index = -1;
      int+nosave data_rect_delete_index = -1;
      int+nosave data_struct_delete_index = -1;
      int+nosave data_ucd_delete_index = -1;
      int+nosave ext_unif_delete_index = -1;
      int+nosave ext_rect_delete_index = -1;
      int+nosave ext_struct_delete_index = -1;
      int+nosave ext_ucd_delete_index = -1;
      FEKTgrid_params+nosave fldParam;
      FEKTgrid_params+nosave ucdParam;
      int delete_stale;
      omethod+notify_inst inst = "FEKTSocketReceiveInst";
      omethod update(.event_ctrl, .sd) = "FEKTSocketReceiveUpdate";
      omethod delete_fields(.delete_stale) = "FEKTSocketReceiveDeleteFields";
      omethod+notify_deinst deinst = "FEKTSocketReceiveDeinst";
   };

   // What the info file of a data set says, as the front end reads it: the info reader
   // publishes it, the server's report of the grid it computed overwrites part of it, and the
   // region, step and sampling controls keep their own values in it.
   group FEKTinfo_params {
      string filename;
      string filename_type;
      string local_filename;
      string QW_filename;
      string suffix;
      int have_grid;
      int data_source;
      int fileseparate;
      int portable_swap_ui;
      string endian;
      string local_endian;
      int portable;
      int swap;
      int local_portable;
      int local_swap;
      int time_flag = 0;
      int step_min;
      int step_max;
      int step_start;
      int step_end;
      int current_step;
      int nstep;
      int nfiles;
      int start_index;
      int end_index;
      string time_filename_base;
      int sampling;
      int sampling_all;
      int ndim;
      int nspace;
      long dim1;
      long dim2;
      long dim3;
      int dims_def;
      int ext_def;
      float min_ext[3];
      float max_ext[3];
      float points[6];
      int scat_data = 0;
      int data_type;
      string data;
      string field_str;
      int field;
      int veclen;
      string label[];
      double min_val[];
      double max_val[];
      int node_veclen[];
      int cell_veclen[];
      double node_min_val[];
      double node_max_val[];
      double cell_min_val[];
      double cell_max_val[];
      string node_labels[];
      string cell_labels[];
      string cell_type[];
      int set_max_flag;
      int set_min_flag;
      int set_node_max_flag;
      int set_node_min_flag;
      int set_cell_max_flag;
      int set_cell_min_flag;
      int set_minmax_flag;
      int calc_num[];
      int calc_grid_i[];
      int calc_grid_j[];
      int calc_grid_k[];
      int total_calc_num;
      long calc_num_i;
      long calc_num_j;
      long calc_num_k;
      int qrv_params;
      int show_kltv_methods;
      int show_qrv_methods;
      int downsize;
      long downsize_i;
      long downsize_j;
      long downsize_k;
      int overlap;
      int use_field;
      double sampling_i;
      double sampling_j;
      double sampling_k;
      double extract_i;
      double extract_j;
      double extract_k;
      long extract_i_min;
      long extract_i_max;
      long extract_j_min;
      long extract_j_max;
      long extract_k_min;
      long extract_k_max;
      long extract_i_min_def;
      long extract_i_max_def;
      long extract_j_min_def;
      long extract_j_max_def;
      long extract_k_min_def;
      long extract_k_max_def;
      double extract_x_min;
      double extract_x_max;
      double extract_y_min;
      double extract_y_max;
      double extract_z_min;
      double extract_z_max;
      double extract_x_min_def;
      double extract_x_max_def;
      double extract_y_min_def;
      double extract_y_max_def;
      double extract_z_min_def;
      double extract_z_max_def;
      int gen_dummy;
   };

   // The info reader: a new "filename" is read, checked and published in "info_params"
   // ("info_update" 1 after it was; "error_code" tells what the checks found). With "fe_hpc"
   // 1 the file is the server's transfer copy and is removed once read.
   group FEKTinfo_reader {
      int fe_hpc = 0;
      string filename;
      FEKTinfo_params info_params;
      int local_file;
      int info_update = 0;
      int data_type_detail;
      int error_code;
      omethod+notify_inst inst = "FEKTInfoReaderInst";
      omethod update(.filename) = "FEKTInfoReaderUpdate";
      omethod+notify_deinst deinst = "FEKTInfoReaderDeinst";
   };

   // Downsize factors the user gives on the server's full grid ("host_downsize_i" ...) as
   // factors on the grid received ("local_downsize_i" ...), and the largest meaningful one.
   group FEKTconv_downsize {
      int active = 1;
      int on_inst = 0;
      group &field;
      group &info_params;
      long host_downsize_i;
      long host_downsize_j;
      long host_downsize_k;
      long host_downsize_max;
      int local_downsize_i;
      int local_downsize_j;
      int local_downsize_k;
      int update;
      omethod+notify_inst inst = "FEKTConvDownsizeParamslInst";
      omethod update_params(.active, .host_downsize_i, .host_downsize_j, .host_downsize_k) =
         "FEKTConvDownsizeParamsUpdate";
      omethod dims_update(.info_params.dim1, .info_params.dim2, .info_params.dim3) =
         "FEKTConvDownsizeParamsDimsUpdate";
      omethod local_dims_update(.field) = "FEKTConvDownsizeParamsLocalDimsUpdate";
      omethod+notify_deinst deinst = "FEKTConvDownsizeParamsDeinst";
   };

   // A plane index per axis kept in step between the server's grid ("host_plane_i" ...) and
   // the grid received ("local_plane_i" ...), whichever the user changed, and following the
   // grid received when it changes.
   group FEKTconv_planes {
      int axis = 0;
      int on_inst = 0;
      group &field;
      group &info_params;
      int host_plane_i;
      int host_plane_j;
      int host_plane_k;
      int local_plane_i;
      int local_plane_j;
      int local_plane_k;
      long prev_local_dim1 = -1;
      long prev_local_dim2 = -1;
      long prev_local_dim3 = -1;
      omethod+notify_inst inst = "FEKTConvParamslInst";
      omethod planes_update(.host_plane_i, .host_plane_j, .host_plane_k, .local_plane_i,
         .local_plane_j, .local_plane_k, .info_params.dim1, .info_params.dim2, .info_params.dim3) =
         "FEKTConvParamsDimsUpdate";
      omethod local_dims_update(.field) = "FEKTConvParamsLocalDimsUpdate";
      omethod+notify_deinst deinst = "FEKTConvParamsCtrlDeinst";
   };
};
