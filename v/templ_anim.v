// Key-frame interpolators (src/anim): each turns a track of keys — ascending key times in
// "keysArray" and one value, or one block of values, per key in "valuesArray" — into the value
// at the time "loopCount", and writes it to its result whenever the time or the keys change.
// "interpType" eases the fraction between two keys: 0 linear, 1 cubic, 2 quintic, 3 sine.
library ANIM {
   // One number; "result" takes the type of the values (int, float, double or 64-bit).
   // An int track of only 0 and 1 switches at the keys instead of blending.
   group ScalarInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      prim+notify valuesArray[];
      int+notify interpType = 0;
      prim result;
      omethod update = "ANIM_ScalarInterpolator_update";
   };
   // A block of numbers per key, blended element by element into "resultArray"; beyond the
   // last key the last block holds.
   group ArrayInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      prim+notify valuesArray[];
      prim resultArray[];
      int+notify interpType = 0;
      omethod update = "ANIM_ArrayInterpolator_update";
   };
   // A string per key; it holds from its key until the next.
   group StringInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      string+notify valuesArray[];
      string result;
      omethod update = "ANIM_StringInterpolator_update";
   };
   // A 4x4 matrix per key (16 floats, row-major, translation in the last row). Between keys
   // the rotation turns by quaternion ("quatOrEuler" 0) or by Euler angles (1), the scale and
   // the translation blend; "reverseDirection" is 1 when the quaternion path had to take the
   // second key's rotation the shorter way round.
   group TransformMatrixInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      float+notify valuesArray[];
      float resultArray[16];
      int+notify quatOrEuler = 0;
      int+notify interpType = 0;
      int reverseDirection = 0;
      omethod update = "ANIM_TransformMatrixInterpolator_update";
   };
};

// The application's own key-frame animation (src/anim/keyframe*.cpp): keys of the viewed
// scene's top transform, of child objects' transforms and of visualisation parameters, their
// interpolation at "cur_time", their recording, and the key-frame and time-control files.
library Keltrova {
   group animators {
      group ANIM_UTIL {
         // The keys of one parameter: "path" is the parameter's full object path.
         group kyFrm_intrpObj {
            string path;
            int array_size = 0;
            float keys_array[];
            float values_array[];
         };
         // The keys of one child object's transform ("path" names the object or its "xform").
         group kyFrm_intrpObjx {
            string path;
            int keys_array_size = 0;
            int xform_array_size = 0;
            int xlate_array_size = 0;
            int center_array_size = 0;
            float keys_array[];
            float xform_array[];
            float xlate_array[];
            float center_array[];
         };
         // The key-frame object. Setting "cur_time" sets "out_xform" and "out_xlate" (connect
         // them to the top transform's "mat" and "xlate") and every animated child transform
         // and parameter. "trig", "trig_params" and "trig_subobj" switch the methods on; each
         // button runs its method when it is set.
         group KeyFrames {
            float keys_array[];
            float keys_xform_array[];
            float keys_xlate_array[];
            group ChildArrays { };
            group ParamArrays { };
            int trig = 1;
            int trig_params = 1;
            int trig_subobj = 1;
            double+notify cur_time = 0;
            int quatOrEuler = 0;
            int interpType = 0;
            int prmtvIntrp = 0;
            float out_xform[16] = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};
            float out_xlate[3] = {0,0,0};
            int TmCtlcreate_flag = 0;
            int no_of_gfa_frames = 0;
            float all_time[];
            float all_xform[];
            float all_xlate[];
            int all_gfaFrame[];
            // Recording: the key is taken at "cur_frame" from "cur_xform" and "cur_xlate", from
            // "str_key" (path, a word, value; separated by blanks, ";" or new lines) and from the
            // objects of the list that "ChildObj_in" leads to.
            double cur_frame = 0;
            float cur_xform[16] = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};
            float cur_xlate[3] = {0,0,0};
            string str_key;
            group &ChildObj_in;
            int select_frame_id = 0;
            double frame_delta = 10;
            double cur_frame_time = 0;
            double next_frame_time = 0;
            // Files: "frame_num" keys (every key when 0) go to "key_filename"; the time-control
            // file is named after "gfa_filename".
            int frame_num = 0;
            string key_filename;
            string gfa_filename;
            int get_xform;
            int get_params;
            int get_subobj;
            int complete;
            int delete_key;
            int clear_sub;
            int save_keys;
            int load_keys;
            int save_time_ctl;
            omethod interpolate_top(.cur_time) = "Intrp_Xform";
            omethod interpolate_others(.cur_time) = "Intrp_Others";
            omethod do_get_xform(.get_xform) = "getKey_Xform";
            omethod do_get_params(.get_params) = "getKey_Params";
            omethod do_get_subobj(.get_subobj) = "getKey_Subobj";
            omethod do_complete(.complete) = "complete_keyframe";
            omethod do_delete(.delete_key) = "delete_frame";
            omethod do_clear(.clear_sub) = "clear_subArray";
            omethod do_time_ctl(.keys_array, .frame_delta) = "edit_time_ctl";
            omethod do_save(.save_keys) = "saveKey_Frame";
            omethod do_load(.load_keys) = "loadKey_Frame";
            omethod do_save_time_ctl(.save_time_ctl) = "saveTimeCtl_file";
         };
         // Appends the picture of "in" (a 2D field of four bytes per node: alpha, red, green,
         // blue; rows from the top) to the AVI "filename" at every run while "record" is not 0,
         // at "fps" frames per second; "record" 0 finishes the movie, which only then takes its
         // name. "quality" below 1 keeps the pictures uncompressed, else Microsoft Video 1.
         group KTwriteAVI {
            ptr+nosave local_ptr;
            int record = 0;
            string filename;
            group &in;
            int quality = 8000;
            int fps = 6;
            int frame_count = 0;
            int err_no = 0;
            omethod+notify_inst init = "KTwriteAVI_init";
            omethod upd(.record, .in) = "KTwriteAVI_upd";
            omethod+notify_deinst dest = "KTwriteAVI_dest";
         };
         // Which of four viewers the animation drives: "view" leads to the link the animation
         // reaches its view through; "index" 0 takes the first available input, 1 to 3 that
         // one; "mode" 1 attaches it, 0 detaches.
         group AnimSelectViews {
            group &view;
            group &in_view0;
            group &in_view1;
            group &in_view2;
            group &in_view3;
            int index = 0;
            int mode = 1;
            omethod+notify_inst inst = "KTAnimSelectViewsInst";
            omethod update(.index, .mode, .in_view0, .in_view1, .in_view2, .in_view3) =
               "KTAnimSelectViewsUpdate";
            omethod+notify_deinst deinst = "KTAnimSelectViewsDeinst";
         };
      };
   };
};
