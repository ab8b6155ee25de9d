// Geometry capture, replay and saving (src/anim/geom_cap.cpp, geom_save.cpp). "CGDView" links
// the view whose scenes are recorded into its cameras' flipbooks.
//
// GeomCap: "CMode" 0 live, 1 capture (every render that changed the scene adds a frame;
// "CRecord" adds one at once), 2 playback of frame "CCurrentFrame"; "CDelete" removes the
// current frame, "CClear" all; "CCaptureMode" 0 keeps the frames' geometry in a disc store named
// after "CAnimOutFile", 1 in memory.
// GeomRep: loads the archive "CAnimInFile" into the view and plays it; "CReplayMode" as
// "CCaptureMode".
// Both: the replay timer runs "LTimerFrameVal" by "LTimerFrameStep" every "LTimerStep" while
// "LTimerActive" is 1 ("LRunForward" / "LRunBack" start it, "LPBDelay" > 0); "LCycleType" 0
// runs once, 1 loops, 2 goes back and forth.
// GeomSave_templ: writes the view's captured frames to "SFilename" ("SFormat" 1: 64-bit
// records) through the frame archive's writer functions.
// Each module is bound to its wrapper class ("cxx_class"): the object manager builds the class
// when it instances a module, and the methods run on it through the "__stub" functions.
library ANIM_CAP {
   group GeomCapTimer {
      int LPBDelay = 1;
      int LRunForward = 0;
      int LRunBack = 0;
      int LCycleType = 1;
      int LLoopCount = 0;
      int LTimerStep = 10;
      int LTimerActive = 0;
      int LTimerFrameStep = 1;
      int LTimerFrameVal = 0;
   };
   GeomCapTimer GeomCap<cxx_class="ANIM_GeomCap"> {
      group &CGDView;
      int CViewTrigger => CGDView.trigger;
      int CMode = 0;
      int CCaptureMode = 1;
      int CRecord = 0;
      int CDelete = 0;
      int CClear = 0;
      int CCurrentFrame = 0;
      int CTotalFrames = 0;
      string CAnimOutFile;
      omethod CUpdate(.CGDView, .CViewTrigger, .CMode, .CCaptureMode, .CRecord, .CDelete,
                      .CClear, .CCurrentFrame, .CAnimOutFile, .LPBDelay, .LRunForward,
                      .LRunBack, .LTimerFrameVal) = "ANIM_GeomCap__CUpdate__stub";
   };
   GeomCapTimer GeomRep<cxx_class="ANIM_GeomRep"> {
      group &CGDView;
      int CReplayMode = 1;
      int CFullCache = 1;
      int CCurrentFrame = 0;
      int CTotalFrames = 0;
      string CAnimInFile;
      omethod+notify_inst ConInstance = "ANIM_GeomRep__ConInstance__stub";
      omethod CUpdate(.CGDView, .CReplayMode, .CFullCache, .CCurrentFrame, .CAnimInFile,
                      .LPBDelay, .LRunForward, .LRunBack, .LTimerFrameVal) =
         "ANIM_GeomRep__CUpdate__stub";
   };
   group GeomSave_templ<cxx_class="ANIM_GeomSave_templ"> {
      group &SGDView;
      string SFilename;
      int SFormat = 0;
      int SFrameNo = 0;
      int overwrite = 0;
      func GSinit_animation = "GFAinit_animation";
      func GSwrite_geometry_list = "GFAwrite_geometry_list";
      func GSwrite_geometry = "GFAwrite_geometry";
      func GSwrite_cache = "GFAwrite_cache";
      func GSwrite_xform_list = "GFAwrite_xform_list";
      func GSwrite_xform = "GFAwrite_xform";
      func GSwrite_props_list = "GFAwrite_props_list";
      func GSwrite_props = "GFAwrite_props";
      func GSwrite_modes_list = "GFAwrite_modes_list";
      func GSwrite_modes = "GFAwrite_modes";
      func GSwrite_texture_list = "GFAwrite_texture_list";
      func GSwrite_texture = "GFAwrite_texture";
      func GSwrite_txtrxform_list = "GFAwrite_txtrxform_list";
      func GSwrite_txtrxform = "GFAwrite_txtrxform";
      func GSwrite_camera_list = "GFAwrite_camera_list";
      func GSwrite_camera = "GFAwrite_camera";
      func GSwrite_frame_list = "GFAwrite_frame_list";
      func GSwrite_frame = "GFAwrite_frame";
      func GSwrite_object = "GFAwrite_object";
      func GSend_animation = "GFAend_animation";
      func GSabort_animation = "GFAabort_animation";
      omethod SGFAUpdate(.SFilename) = "ANIM_GeomSave_templ__SGFAUpdate__stub";
   };
};
