// The front end's modules that follow the data set's description: the server's grid report
// copied into the info parameters, the methods that fit the data, placeholder fields shown
// before any result arrives, the data-type and output-data switches, the reader network of a
// data type, the volume renderer's colour and opacity table, the KVG reader control and the
// triangles-only check.
//
// Loads after templ*.v and vis_remote_link.v (file-name order), whose types it uses, and before
// vis_remote_network.v, whose front end is built of them.
library Keltrova {
   // The methods of a data set: "data_type" ("field", "ucd", "geom", "triangle") and the data
   // ("field" with "use_field" 1, else "info_params") give the configuration codes "config"
   // (remote methods, listed in "fe_methods") and "kltv_config" (the application's own, listed
   // in "kltv_methods"); "inst_command" is the V text that declares one tool per method inside
   // the macro named "data_name" ("inst_methods" 1 parses it at once). Data without methods is
   // linked straight into the viewer ("connect_object"); data of no code sets
   // "disconnect_object" and the code 9006; data of another code once the methods stand, 9205.
   group FEKTmethods {
      string data_type;
      string data_name;
      string v_data_name;
      string app_name = "Keltrova";
      string tool;
      int use_field = 0;
      group &field;
      group &info_params;
      int config = -1;
      int kltv_config = -1;
      int prev_config = -1;
      int v_config = -1;
      int method_bar = 0;
      int have_methods = 0;
      int connect_object = 0;
      int disconnect_object = 0;
      int error_code;
      int update = 0;
      int show_qrv_methods = 1;
      int show_kltv_methods = 1;
      int sampling_ucd = 0;
      int recv_sampling = 0;
      string fe_methods[];
      string kltv_methods[];
      string control_name;
      string actives[];
      int nactives = 0;
      int load_v_exec = 0;
      string inst_command;
      int inst_methods = 1;
      omethod+notify_inst inst = "FEKTMethodsInst";
      omethod update_methods(.data_type, .data_name, .use_field, .field, .info_params.gen_dummy) =
         "FEKTMethodsUpdate";
      omethod sample_update(.recv_sampling) = "FEKTMethodsSampleUpdate";
      omethod+notify_deinst deinst = "FEKTMethodsDeinst";
   };

   // A placeholder of the data set "info_params" describes ("data_type" "field", "ucd" or
   // "triangle"), built while "active" is 1: a downsized grid over the extents, 16 nodes with
   // three layers of each cell type, or a box of 12 triangles. "out" refers to the last one
   // built; the one before stays until the new one exists.
   group FEKTdummy_data {
      int active = 1;
      string data_type;
      int link_index = 0;
      group &info_params;
      group &out;
      int update = 0;
      omethod+notify_inst inst = "FEKTDummyDataInst";
      omethod build(.active, .data_type, .info_params.gen_dummy) = "FEKTDummyDataUpdate";
      omethod+notify_deinst deinst = "FEKTDummyDataDeinst";
   };

   // Whether the data set is grid data ("have_grid") and a colour legend applies
   // ("have_legend"), and the data type's name for the pipeline document: "QWSOURCE" for data
   // of the server's data-transfer component ("data_source" 1), else the text named by the
   // data file's suffix.
   group FEKTset_data_type {
      int data_source = 0;
      string data_type;
      string suffix;
      string QWSOURCE = "qwsource";
      string fld = "field";
      string inp = "ucd";
      string stl = "triangle";
      int have_grid;
      int have_legend;
      string xml_data_type;
      string fe_data_type;
      string info_data_type;
      omethod update(.data_source, .data_type, .suffix) = "FEKTFEKTSetDataTypeUpdate";
   };

   // The reader network of a data type, built in "parent" from the V text held under the data
   // type's name.
   group FEKTdata_reader {
      int active = 0;
      group &parent;
      string data_type;
      string field = "Keltrova.KTfieldReader local_reader;\n";
      string ucd = "Keltrova.KTucdReader local_reader;\n";
      string triangle = "Keltrova.KTtriangleReader local_reader;\n";
      string suffix;
      string fld = "field";
      string inp = "ucd";
      string stl = "triangle";
      string xml_data_type;
      int update = 0;
      omethod+notify_inst inst = "FEKTDataReaderInst";
      omethod update_reader(.active, .data_type) = "FEKTDataReaderUpdate";
      omethod+notify_deinst deinst = "FEKTDataReaderDeinst";
   };

   // Hangs a reference to "info_params" on the field "in_field" leads to (once).
   group FEKTadd_info_to_field {
      group &info_params;
      group &in_field;
      omethod update(.in_field) = "FEKTAddInfoToFieldUpdate";
   };

   // The output index (1: the local file, 0: the data received), the min/max setting (on with
   // node data) and the cell-to-node conversion (switched on for good once there is cell data;
   // asked of the server in the image and polygon modes).
   group FEKTcheck_output_data {
      int local_file = 0;
      int nnode_data = 0;
      int ncell_data = 0;
      group &field;
      int mode = 0;
      int out_index = 0;
      int prev_out_index = -1;
      int set_minmax = 0;
      int prev_set_minmax = -1;
      int cell_to_node_flag = 0;
      int cell_to_node = 0;
      int cell_to_node_xml = 0;
      int update = 0;
      omethod+notify_inst inst = "FEKTCheckOutPutDataInst";
      omethod update_output(.local_file, .nnode_data) = "FEKTCheckOutPutDataUpdate";
      omethod mode_update(.mode) = "FEKTCheckOutPutDataMode";
      omethod cell_data_update(.ncell_data, .field) = "FEKTCheckOutPutDataNCellData";
      omethod+notify_deinst deinst = "FEKTCheckOutPutDataDeinst";
   };

   // The colour and opacity table of a volume renderer as four points ("PointMesh"): x on a
   // 0 to 255 scale of the data range, y the opacity (low part up to "border", high part
   // above), each point's colour between the two HSV colours by its data value.
   group KTSetVolumeRenderColorMap {
      int active = 1;
      double data_min = 0;
      double data_max = 255;
      double border = 128;
      double min_col_val = 0;
      double max_col_val = 255;
      double min_h = 0.67;
      double min_s = 1;
      double min_v = 1;
      double max_h = 0;
      double max_s = 1;
      double max_v = 1;
      double low_min = 0;
      double low_max = 0.1;
      double high_min = 0.5;
      double high_max = 1;
      Field PointMesh;
      int update = 0;
      omethod+notify_inst inst = "KTSetVolumeRenderColorMapInst";
      omethod build(.active, .data_min, .data_max, .border, .min_col_val, .max_col_val, .min_h,
         .min_s, .min_v, .max_h, .max_s, .max_v, .low_min, .low_max, .high_min, .high_max) =
         "KTSetVolumeRenderColorMapUpdate";
      omethod+notify_deinst deinst = "KTSetVolumeRenderColorMapDeinstDeinst";
   };

   // Each update adds one more KVG reader to "readers" and lists the objects and option panels
   // of all of them in "objs_out" and "options_out".
   group FEKTkvg_reader_ctrl {
      string filename;
      group &parent;
      group readers;
      group &objs_out[];
      group &options_out[];
      int add = 0;
      omethod+notify_inst inst = "FEKTKVGReaderCtrlInst";
      omethod update(.add) = "FEKTKVGReaderCtrlUpdate";
      omethod+notify_deinst deinst = "FEKTKVGReaderCtrlDeinst";
   };

   // "tri_only" 1 when the last cell set of the field is of triangles (or has no name).
   group FEKTcheck_cell_type {
      group &field;
      int tri_only = 0;
      int update = 0;
      omethod+notify_inst inst = "FEKTCheckCellTypeInst";
      omethod check(.field) = "FEKTCheckCellTypeUpdate";
      omethod+notify_deinst deinst = "FEKTCheckCellTypeDeinst";
   };
};
