// The image capture module of library ANIM (src/movie/capture_modules.cpp). Loads after
// templ.v: its output picture "LFrameBuffer" is a uniform field.
library ANIM {
   // Image capture: pictures of the view "LGDView" taken at every render ("LMode" 1; a plain
   // repaint takes none) or on "LRecord", or from the image field "LInputFrameBuffer" ("LMode"
   // 2); kept in memory ("LCaptureMode" 1) or swapped out to files in "LAnimTempDir" (0);
   // shown in the view ("LMode" 3) or written into the image field "LFrameBuffer" ("LMode" 4;
   // upside down when "LFlipFrameBuffer" is 1) as "LCurrentImage" changes, and played by the
   // replay timer ("LRunForward" / "LRunBack" with "LPBDelay" > 0 step "LCurrentImage" every
   // "LTimerStep" ms; "LCycleType" 0 once, 1 loop, 2 back and forth). "LGenMovie" writes them to
   // "LAnimOutFile": "LMovieMode" 0 an AVI at "AVIfps" (compressed by the compressor of
   // "AVIfourcc" when "AVImode" is not 0), 1 an MPEG-1 and 2 an MPEG-2 movie at "LMovieFps",
   // at constant quality "LMovieQuality" (1 best ... 31) when "LMovieVariableRate" is 1, else at
   // the bit rate "LMovieBitRate". "LGenSequence" writes them as numbered image files named
   // after "LSequenceFile" ("frames/iso.png" gives frames/iso0001.png, ...), the number in
   // "LSequenceDigits" digits. The module is bound to its wrapper class ("cxx_class").
   group ImageCap<cxx_class="ANIM_ImageCap"> {
      group &LGDView;
      int LViewTrigger => LGDView.trigger;
      int LMode = 0;
      int LCaptureMode = 1;
      int LClear = 0;
      int LRecord = 0;
      int LDelete = 0;
      int LMovieMode = 1;
      int LMovieVariableRate = 1;
      int LMovieBitRate = 0;
      int LMovieQuality = 4;
      int LMovieBuffer = 0;
      double LMovieFps = 25;
      int AVIfps = 25;
      int AVImode = 0;
      string AVIfourcc;
      int AVItrigger = 0;
      int LGenMovie = 0;
      int LCurrentImage = 0;
      int LTotalImages = 0;
      int LFlipFrameBuffer = 0;
      double LTotalSize = 0;
      string LAnimOutFile;
      int LAnimOutOverwrite = 1;
      string LAnimTempDir;
      string LSequenceFile;
      int LSequenceDigits = 4;
      int LGenSequence = 0;
      int LPBDelay = 1;
      int LRunForward = 0;
      int LRunBack = 0;
      int LCycleType = 1;
      int LLoopCount = 0;
      int LTimerStep = 10;
      int LTimerActive = 0;
      int LTimerFrameStep = 1;
      int LTimerFrameVal = 0;
      group &LInputFrameBuffer;
      Field_Unif LFrameBuffer;
      omethod LUpdate(.LMode, .LCaptureMode, .LClear, .LRecord, .LDelete, .LGenMovie,
                      .LGenSequence, .LCurrentImage, .LViewTrigger, .LInputFrameBuffer,
                      .LAnimTempDir, .LPBDelay, .LRunForward, .LRunBack, .LTimerFrameVal) =
         "ANIM_ImageCap__LUpdate__stub";
      omethod ChooseCodec(.AVImode) = "ANIM_ImageCap__ChooseCodec__stub";
   };
};
