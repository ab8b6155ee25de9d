// The animation control (src/anim/anim_control.cpp): key frames of every property of its
// application marked <animate=1>. Set the properties, then "addFrameBtn" records a key of each
// property changed since the last recording at "currentTime" (which then steps on by
// "frameDelta"); "deleteFrameBtn" removes the frame at "currentTime", "clearFramesBtn" every
// frame. Setting "count" plays the animation: each property's interpolator in
// "InterpolatorGroup" writes the property's value at that time.
library ANIM {
   group AnimControl {
      ptr+nosave local_ptr;
      int currentFrame = 0;
      float frameTimes[];
      double frameDelta = 1;
      double currentTime = 0;
      double newTime = 0;
      double scaleBeginTime = 0;
      double scaleEndTime = 0;
      double scaleValue = 1;
      string scaleInterpolatorName;
      int scaleAll = 1;
      int scaleTimes = 1;
      int scaleValues = 0;
      double framesPerSec = 10;
      int addFrameBtn = 0;
      int clearFramesBtn = 0;
      int deleteFrameBtn = 0;
      int moveFrameBtn = 0;
      int completeFramesBtn = 0;
      int copyFrameBtn = 0;
      int scaleFramesBtn = 0;
      int reInitBtn = 0;
      int reScanBtn = 0;
      int upd_seq = 0;
      int interpEditorOkBtn = 0;
      int interpEditorApplyBtn = 0;
      string interpolatorList[];
      int interpolatorListIndex = 0;
      string interpNameStr;
      int timeListIndex = 0;
      float interpTimes[];
      int quatOrEuler = 0;
      int interpType = 0;
      double fScalar = 0;
      int iScalar = 0;
      double fValue1 = 0;
      double fValue2 = 0;
      double fValue3 = 0;
      int iValue1 = 0;
      int iValue2 = 0;
      int iValue3 = 0;
      double matValue1 = 0;
      double matValue2 = 0;
      double matValue3 = 0;
      double matValue4 = 0;
      double matValue5 = 0;
      double matValue6 = 0;
      int fFrame1Visible = 0;
      int fFrame2Visible = 0;
      int fFrame3Visible = 0;
      int iFrame1Visible = 0;
      int iFrame2Visible = 0;
      int interpEditorVisible = 0;
      int valuesType = 0;
      double count = 0;
      group InterpolatorGroup { };
      omethod+notify_inst onInstance = "ANIM_AnimControl_onInstance";
      omethod addFrame(.addFrameBtn, .currentTime) = "ANIM_AnimControl_addFrame";
      omethod deleteFrame(.deleteFrameBtn) = "ANIM_AnimControl_deleteFrame";
      omethod clearFrames(.clearFramesBtn) = "ANIM_AnimControl_clearFrames";
      omethod rebuildAnimObjList(.reInitBtn) = "ANIM_AnimControl_rebuildAnimObjList";
      omethod rescanAnimObjs(.reScanBtn) = "ANIM_AnimControl_rescanAnimObjs";
      // The interpolator editor. Opening it ("interpEditorVisible" = 1) or choosing an entry
      // of "interpolatorList" lists that interpolator's key times in "interpTimes"; choosing
      // one ("timeListIndex") goes to its frame and shows its value in the fields; Apply
      // writes the fields into the key; OK writes them, goes to the key's frame and closes the
      // editor (in that order: the methods run in the order they are listed here).
      omethod interpolatorSelected(.interpolatorListIndex, .interpEditorVisible) =
         "ANIM_AnimControl_interpolatorSelected";
      omethod interpUIValuesChanged(.interpEditorApplyBtn, .interpEditorOkBtn) =
         "ANIM_AnimControl_interpUIValuesChanged";
      omethod timeSelected(.timeListIndex, .interpEditorOkBtn) = "ANIM_AnimControl_timeSelected";
      omethod deleteEditorDialog(.interpEditorOkBtn) = "ANIM_AnimControl_deleteEditorDialog";
      // Editing recorded frames: "moveFrameBtn" moves the frame at "currentTime" to "newTime",
      // "copyFrameBtn" copies it there, "completeFramesBtn" adds a frame one "frameDelta"
      // after the last with the first frame's values, "scaleFramesBtn" scales the key times
      // and/or values from "scaleBeginTime" to "scaleEndTime" by "scaleValue".
      omethod moveFrame(.moveFrameBtn) = "ANIM_AnimControl_moveFrame";
      omethod completeFrames(.completeFramesBtn) = "ANIM_AnimControl_completeFrames";
      omethod copyFrame(.copyFrameBtn) = "ANIM_AnimControl_copyFrame";
      omethod scaleFrames(.scaleFramesBtn) = "ANIM_AnimControl_scaleFrames";
      // Run through the requests made at instancing: a change anywhere in the application
      // (a deletion among them) drops the properties that vanished and brings newly
      // animatable ones in; the deletion of the application itself runs "deleteObject".
      omethod update() = "ANIM_AnimControl_keepAnimObjs";
      omethod deleteObject() = "ANIM_AnimControl_deleteObject";
      omethod+notify_deinst onDeinstance = "ANIM_AnimControl_onDeinstance";
   };
};
