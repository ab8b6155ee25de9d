// The pipeline document of the front end and the modules that fill in what it carries besides
// the modules' own values: the crop region and sampling of the data set, the reader's
// parameters, the filter of the output mode, the colour map's control points and the extra
// slices of an orthoslice.
//
// Loads after templ.v and vis_remote_link.v (file-name order), whose field and info-parameter
// types these use.
library Keltrova {
   // The export: "top" names the front end's network; each update writes one element per
   // reader ("FEReader" in its class name), filter ("FEFLT"), mapper ("FEFLD", "FEUCD",
   // "FESTL") and viewer ("FEKTview") of it into "xmlstr", with the values of their
   // parameters marked by a "user_name" property (the property is the element's tag). A
   // module the server has had already ("xml_init" 1) sends only what changed. "execute" 1
   // also remembers the modules exported, so that the next document says which went; it is
   // reset to 0. Without a mapper outside the sampling and extract modes no document is made
   // and "error_code" of "front_end_params" becomes 9001. "export_xml_auto" 1 writes each
   // document to "filename".NNNNNNNN.xml as well. "send_xml" counts the finished documents:
   // a sender whose "send_xml" follows it sends each one.
   group FEKTexport_xml {
      group &front_end_params;
      group &top;
      int mode => front_end_params.mode;
      int execute = 0;
      int export_xml_auto = 0;
      int export_xml_all = 0;
      int export_xml_index = 0;
      string filename = "pipeline";
      ptr+nosave ptr_xmlstr;
      int+nosave xmlstr_size = 0;
      string+nosave xmlstr;
      int+nosave update = 0;
      int+nosave send_xml = 0;
      string+nosave reader_names[];
      string+nosave reader_types[];
      string+nosave reader_no[];
      string+nosave filter_names[];
      string+nosave filter_types[];
      string+nosave filter_no[];
      string+nosave mapper_names[];
      string+nosave mapper_types[];
      string+nosave mapper_no[];
      string+nosave viewer_names[];
      string+nosave viewer_types[];
      string+nosave viewer_no[];
      int trigger;
      omethod+notify_inst inst = "FEKTExportXMLInstFunc";
      omethod update_func(.execute, .trigger) = "FEKTExportXMLUpdateFunc";
      omethod+notify_deinst deinst = "FEKTExportXMLDeinstFunc";
   };

   // Whether a document may be made: "export_xml" 1 in the sampling and extract modes or when
   // the network has a mapper; else error 9001 and "update" 0.
   group FEKTcheck_xml_mappers {
      group &front_end_params;
      group &top;
      int mode => front_end_params.mode;
      int export_xml = 0;
      int update = 0;
      int trigger;
      omethod+notify_inst inst = "FEKTCheckXMLMappersInstFunc";
      omethod update_func(.trigger) = "FEKTCheckXMLMappersUpdateFunc";
      omethod+notify_deinst deinst = "FEKTCheckXMLMappersDeinstFunc";
   };

   // Writes "xmlstr" to "filename" (with "export_xml_auto" 1: "filename".NNNNNNNN.xml, the
   // number "export_xml_index", which then counts on).
   group FEKTwrite_xml {
      int export_xml_auto = 0;
      int export_xml_index = 0;
      string filename;
      string xmlstr;
      int trigger;
      omethod update_func(.trigger) = "FEKTWriteXMLUpdateFunc";
   };

   // Keeps the crop region and sampling values of "info_params" within the data's grid and
   // extents and writes their defaults; tells scattered field data ("scat_data").
   group FEKTset_data_region {
      Field &field;
      group &front_end_params;
      group &info_params;
      int trigger;
      omethod+notify_inst inst = "FEKTSetDataRegionInst";
      omethod update(.trigger, .field) = "FEKTSetDataRegionUpdate";
      omethod+notify_deinst deinst = "FEKTSetDataRegionDeinst";
   };

   // Declares the reader's document parameters of the sampling mode ("factor", and
   // "global_min"/"global_max" for data other than grids) and of the extract mode (the crop
   // region by index or by coordinates) in "reader_xml_params", again whenever the mode or a
   // value of "info_params" changes.
   group FEKTset_reader_xml_params {
      group &info_params;
      group &front_end_params;
      int mode => front_end_params.mode;
      group &reader_xml_params;
      int update = 0;
      int trigger;
      omethod+notify_inst inst = "FEKTSetReaderXMLParamsInst";
      omethod update_func(.trigger, .mode, .info_params) = "FEKTSetReaderXMLParamsUpdate";
      omethod+notify_deinst deinst = "FEKTSetReaderXMLParamsDeinst";
   };

   // Makes, in the application, the filter the output mode asks for (downsize in the sampling
   // mode, extract in the extract mode, each for fields or cell data) and removes the one of
   // the previous mode. "reader_name" names the reader whose field and info parameters the
   // filter takes.
   group FEKTadd_filter {
      group &info_params;
      group &front_end_params;
      int mode => front_end_params.mode;
      int prev_mode = -1;
      string reader_name;
      int update = 0;
      omethod+notify_inst inst = "FEKTAddFilterInst";
      omethod update_func(.mode) = "FEKTAddFilterUpdate";
      omethod+notify_deinst deinst = "FEKTAddFilterDeinst";
   };

   // The colour-map editor's control points ("PointMesh": position and opacity per node, the
   // colour as node data) copied into flat arrays of "colmap_xml_params", which the document
   // carries.
   group FEKTset_colmap_xml_params {
      group &colmap_xml_params;
      Field &PointMesh;
      int num_cp = 0;
      int size = 256;
      double data_min = 0;
      double data_max = 0;
      int update = 0;
      omethod+notify_inst inst = "FEKTSetColorMapXMLParamsInst";
      omethod update_func(.PointMesh, .num_cp, .size, .data_min, .data_max) = "FEKTSetColorMapXMLParamsUpdate";
      omethod+notify_deinst deinst = "FEKTSetColorMapXMLParamsDeinst";
   };
   // What the colour map is in the document.
   group FEKTcolmap_xml_params {
      int num_cp<user_name="num_cp">;
      int size<user_name="size">;
      float cp<user_name="cp">[];
      float alpha<user_name="alpha">[];
      float red<user_name="red">[];
      float green<user_name="green">[];
      float blue<user_name="blue">[];
      double data_min<user_name="data_min">;
      double data_max<user_name="data_max">;
   };

   // A second and a third slice beside the first one ("plane1_name", of type
   // "library_name"."plane1_name"), each driven by the first one's "Params2" or "Params3",
   // made when "plane2" or "plane3" is turned on and removed when it is turned off.
   group FEKTadd_ortho_slice {
      string library_name;
      string plane1_name;
      string plane2_name;
      string plane3_name;
      int plane1 = 1;
      int plane2 = 0;
      int plane3 = 0;
      int prev_plane1 = 0;
      int prev_plane2 = 0;
      int prev_plane3 = 0;
      int status = 0;
      omethod+notify_inst inst = "FEKTAddOrthoSliceInst";
      omethod update_func(.plane1, .plane2, .plane3) = "FEKTAddOrthoSliceUpdate";
      omethod+notify_deinst deinst = "FEKTAddOrthoSliceDeinst";
   };
};
