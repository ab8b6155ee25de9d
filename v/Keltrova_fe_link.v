// The front end's link to a remote computation server and the objects around it: the link
// (one TCP connection), the sender of the front end's messages and the collector of error
// codes. The receiver and the front end's network are built on these.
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
};
