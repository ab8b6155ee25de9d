// The colour-map editor (src/cmap): the datamap editor module, and the modules that edit a colour
// map as a small point mesh (one node per control point: x along the data axis, y the curve value,
// node data one RGB float triple per point). The six CMAP_EDTR modules are bound to classes by
// their "cxx_class": the object manager builds the class when it instances a module and runs its
// methods through the "__stub" functions.
//
// Loads after dmap.v and templ.v: the modules hold datamaps and point meshes.

library DMAP {
   // Edits the datamap "dmap_in": "curDmapName" merges the library's datamap of that index into
   // it, "controlPointData" (four floats per point: red, green, blue, alpha with
   // "controlPointModel" 0) becomes its one range, "addRange" splits the last range (which
   // "curRange" must name) and "deleteRange" deletes the range "curRange". The triggers and the
   // library index are left unset, so that connecting the editor edits nothing.
   group DatamapEditor {
      Datamap &dmap_in;
      group &dmapLibrary;
      string dmapNames[];
      int curDmapName;
      float controlPointData[];
      int controlPointModel = 0;
      int addRange;
      int deleteRange;
      int curRange = 0;
      omethod+notify_inst init = "DMAPeditor_init";
      omethod update(.dmap_in, .dmapLibrary, .curDmapName, .controlPointData, .addRange,
                     .deleteRange) = "DMAPeditor";
   };
};

library CMAP_EDTR {
   // A colour map as a point mesh: 2-D points, one RGB component of node data, and one point
   // cell per node, in node order, through which a view picks the points. The editor modules
   // keep the cells in step with the nodes.
   Mesh+Node_Data ColorMapMesh {
      nspace = 2;
      ncell_sets = 1;
      cell_set[0] {
         cell_nnodes = 1; cell_corner_nnodes = 1; cell_ndim = 0; cell_order = 1; cell_type = 1;
         cell_name = "Point"; render = "GDdraw_point_cells"; pick = "GDpick_point_cells";
      };
      nnode_data = 1;
      node_data[0] {
         veclen = 3;
      };
   };

   // Picks, moves, inserts and deletes the points of the field "input" of the graphics object
   // "point_object" shown in "view" through "camera", driven by the mouse events of "interactor"
   // ("state" 1 press, 2 drag, 3 release; "buttonType" 2 with "modType" 0 inserts a point, with
   // "modType" 1 deletes the picked one; "buttonType" 0 selects and moves). An inserted point
   // takes the colour of its data value (convert_ratio * x + data_min) in "datamap". The current
   // point is published in "current_point", "current_point_id" and "real_scalar".
   group modPointEditor<cxx_class="modPointEditor"> {
      int active = 1;
      prim delete_all;
      double valid_min_x = 0.0;
      double valid_max_x = 0.0;
      double valid_min_y = 0.0;
      double valid_max_y = 0.0;
      int insert_order = 2;
      int specified_index = 0;
      int no_x_overlap = 0;
      int no_y_overlap = 0;
      int translation = 0;
      int fixed_x_first_point = 0;
      int fixed_x_last_point = 0;
      float highlight_color[3] = {1.0, 1.0, 1.0};
      double highlight_width = 1.0;
      int draw_mode = 0;
      group interactor {
         int x;
         int y;
         int state;
         int buttonType;
         int modType;
      };
      group &view;
      group &camera;
      group &point_object;
      group &datamap;
      ptr+nosave point_buffer;
      float current_point[2];
      int current_point_id = 0;
      double convert_ratio = 1.0;
      double real_scalar;
      double data_min = 0.0;
      omethod+notify_inst create_buffer = "modPointEditor__create_buffer__stub";
      omethod+notify_deinst delete_buffer = "modPointEditor__delete_buffer__stub";
      omethod clear_buffer(.delete_all) = "modPointEditor__clear_buffer__stub";
      omethod update(.interactor) = "modPointEditor__update__stub";
   };

   // A point on the colour wheel and its hue and saturation: "calculate_toggle" 0 moves hue and
   // saturation with the point, 1 moves the point with hue and saturation.
   group modHSPosConverter<cxx_class="modHSPosConverter"> {
      int calculate_toggle = 0;
      double x_position = 0.0;
      double y_position = 0.0;
      double hue = 0.0;
      double saturation = 0.0;
      omethod update(.calculate_toggle, .x_position, .y_position, .hue, .saturation) =
         "modHSPosConverter__update__stub";
   };

   // The histogram of one scalar node-data component of "in_field" (or of the input of the
   // graphics object "in_obj"), in 256 bins scaled to 0..1; values below "threshold" (when set)
   // are not counted; "logmode" 1 scales logarithmically.
   group modHistogram<cxx_class="modHistogram"> {
      Node_Data &in_field;
      group &in_obj;
      int data_component = 0;
      int threshold;
      int logmode = 0;
      float x_values[256];
      float hist_values[256];
      int hist_valid = 0;
      omethod ComputeHistogram(.in_field, .in_obj, .data_component, .threshold, .logmode) =
         "modHistogram__ComputeHistogram__stub";
   };

   // Builds the datamap "dmap_out" from the map field and back. "set" 1 makes "init" start from
   // the datamap "dmap" of the object "obj_in"; "mode" 1 writes every edit back into it, and
   // "refresh" 1 does so once; "regen" 1 rebuilds "dmap_out" from the map field; "color_model" 0
   // writes colours back as hue, saturation and value. The selected node's values are "a", "v2",
   // "v3", "v4" and "value", its index "curRange".
   group modMakeDmap<cxx_class="modMakeDmap"> {
      group &obj_in;
      DMAP.Datamap dmap_out {
         DMAP.DatamapValue DatamapValue[];
         DMAP.DataRange DataRange[];
         ranges => DataRange;
      };
      int set = 0;
      int mode = 0;
      int refresh = 0;
      int color_model = 1;
      double a;
      double v2;
      double v3;
      double v4;
      double value;
      double delta = 1.0;
      double dataMin => dmap_out.dataMin;
      ColorMapMesh map_field;
      long curRange = 0;
      int regen = 0;
      int done = 0;
      omethod+notify_inst init(.set) = "modMakeDmap__init__stub";
      omethod update(.regen, .refresh, .color_model, .map_field, .a, .v2, .v3, .v4, .value,
                     .curRange) = "modMakeDmap__update__stub";
   };

   // Saves the point mesh with the data range "min".."max" to "filename" when "save_trigger" is
   // set, and loads it back when "load_trigger" is set ("rescale" 1 keeps the range); a load sets
   // "regen" so that a datamap builder connected to it rebuilds its datamap.
   group modSaveLoadColorMap<cxx_class="modSaveLoadColorMap"> {
      string filename;
      double min = 0.0;
      double max = 255.0;
      int regen = 0;
      int rescale = 0;
      int save_trigger;
      int load_trigger;
      group &point_mesh;
      omethod save(.save_trigger) = "modSaveLoadColorMap__save__stub";
      omethod load(.load_trigger) = "modSaveLoadColorMap__load__stub";
   };

   // Replaces the point mesh by the preset in "preset": five floats per point (x as a fraction
   // of the mesh's current x range, y, and the three colour components).
   group preset_load<cxx_class="ColorMap_preset_load"> {
      group &point_mesh;
      float preset[];
      omethod load(.preset) = "ColorMap_preset_load__load__stub";
   };
};
