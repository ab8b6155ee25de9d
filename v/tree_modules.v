// Modules on the tree of graphics objects, and a sphere generator.
//
// The attribute modules set one attribute on every graphics object of the subtree below
// "object" (the top object itself too where it says so); "except_name" leaves alone the objects
// whose name begins with it (case matters: Iso leaves Iso and Isosurface, not iso). The extent
// and key-transform modules gather from the same subtree, each time "trigger" changes.
//
// The object selector lists the objects of "view" as indented display texts in "strings"
// (objects whose display name begins with "except_name" left out); the current object, in
// "cur_obj", is the one last picked in the view or the one whose text is put into
// "curobj_name".
//
// The mirror module offers the objects of the list "objs_in" (a viewer's objects) by name in
// "obj_names", passes those selected in "selectedItems" on as "objs_out", keeps the selection by
// name when the list changes, and while "mirror" is 1 adds its mirror object, which shows the
// selected objects mirrored in the plane x = 0, to the list. Objects whose name begins with
// NOOBJLIST (in any case) are never offered.
//
// Loads after the field, graphics-display and widget types it uses (templ*.v), and before the
// viewers that hold its panel (viewers.v).
library Keltrova {
   group KTset_ecoprintobj {
      group+req &object;
      int use_EcoPrint = 0;
      string except_name = "";
      omethod update(.use_EcoPrint, .except_name) = "KTset_ecoprintobj_update";
   };
   group KTset_props {
      group+req &object;
      int inherit = 1;
      omethod update(.inherit) = "KTset_props_update";
   };
   group KTset_cache_size {
      group+req &object;
      int cache_size = 128;   // megabytes
      int cached = 1;
      int cache_toobig;
      omethod update(.cache_size, .cached) = "KTset_cache_size_update";
   };
   group KTset_altobj {
      group+req &object;
      int use_altobj = 0;
      string except_name = "";
      omethod update(.use_altobj, .except_name) = "KTset_altobj_update";
   };

   group KTget_extent {
      group+req &object;
      string except_name = "NOOBJLIST";
      int trigger;
      double xmin;
      double xmax;
      double ymin;
      double ymax;
      double zmin;
      double zmax;
      omethod update(.trigger, .except_name) = "KTget_extent_update";
   };
   // One group per collected object in "keys", named after the object, holding a copy of its
   // transform ("xform") and the transform's path ("path"); with "keyframe" 1 only transforms
   // changed since the last run are collected.
   group KTget_key_xform {
      group+req &object;
      string except_name = "";
      int keyframe = 0;
      int trigger;
      group keys { };
      omethod update(.trigger) = "KTget_key_xform_update";
   };

   group KTGDobj_sel {
      group &view;
      int all_cameras = 1;
      string except_name = "";
      group &cur_obj;
      string curobj_name;
      int sdims;
      string strings[sdims];
      int obj_list_changed;
      ptr+nosave local_ptr;
      omethod+notify_inst upd_func(.view, .curobj_name, .all_cameras, .except_name,
                                   .view.picked_obj) = "KTGDobj_sel_update";
      omethod+notify_deinst del = "KTGDobj_sel_delete";
   };

   // One entry of the mirror module's list: "set" 1 while the entry is selected.
   group KTmirror_item {
      int set = 0;
   };
   group KTmirror_objects {
      int mirror = 0;
      group &objs_in[];
      string obj_names[];
      int obj_index[];
      string prev_obj_names[];
      int selectedItems[];
      int prev_selectedItems[];
      int new_selectedItems[];
      int select_updata;
      int select_all;
      int ncmd => array_size(obj_names);
      KTmirror_item cmd[ncmd];
      group &objs_out[];
      string out_obj_names[];
      GDM.DefaultObject mirror_object {
         name = "NOOBJLIST mirror";
         objects => <-.objs_out;
         Xform { mat = {-1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}; };
      };
      group &mirror_obj => mirror_object;
      omethod+notify_inst list_update(.objs_in) = "KTmirror_objects_update";
      omethod names_changed(.obj_names) = "KTmirror_objects_select_change_names";
      omethod selection_changed(.selectedItems, .mirror) = "KTmirror_objects_select_change_select";
      omethod select_all_items(.select_all) = "KTmirror_objects_select_all_items";
      omethod mirror_changed(.mirror) = "KTmirror_objects_change_mirror";
   };

   // A name and its position in the list "objnames", each following the other.
   group KTobjname_select {
      string objname;
      group &objnames;
      int index;
      int old_index = -1;
      int result;
      omethod by_name(.objname, .objnames) = "KTobjname_select_update1";
      omethod by_index(.index) = "KTobjname_select_update2";
   };
   // A predefined render mode by number ("index", with "hidden_line" for the modes that draw
   // hidden lines) and the six modes of a graphics object it stands for, each following the
   // other; 9 stands for modes that form none of the predefined ones.
   group KTmodes_select {
      int index = 0;
      int hidden_line = 0;
      int old_index = 0;
      int old_hidden_line = 0;
      int points;
      int lines;
      int surf;
      int volume;
      int bounds;
      int normals;
      omethod by_index(.index, .hidden_line) = "KTmodes_select_update1";
      omethod by_modes(.points, .lines, .surf, .volume, .bounds, .normals) =
         "KTmodes_select_update2";
   };

   // A sphere about the origin, poles on the y axis: "subdiv" bands between the poles (2 to
   // 8192), 2 x subdiv nodes per ring, as one cell set of polygons in "fld_out".
   group KTgen_sphere {
      int subdiv = 5;
      double radius = 0.5;
      Mesh+nosave fld_out;
      omethod+notify_inst update(.subdiv, .radius) = "KTgen_sphere_update";
   };
};
