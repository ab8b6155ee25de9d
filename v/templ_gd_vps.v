// The PostScript output of a view: a view whose "renderer" is 5 and whose "output" names one of
// these writes each redraw as one page to "file". Size 0 writes an EPS picture of widthMM by
// heightMM; sizes 1 to 5 a full page (A, B, A4, A3, A0) turned as "orientation" says.
library GDM {
   group DefaultPSOutput {
      ptr+nosave local_ptr;
      string file = "keltrova.eps";
      int standardFonts = 1;   // map font names onto the standard PostScript fonts
      int format = 0;          // 0 colour, 1 grey
      int backMode = 2;        // 0 white, 1 black, 2 the view's background
      int orientation = 0;     // 0 landscape, 1 portrait
      int size = 0;            // 0 EPS of widthMM x heightMM, 1 A, 2 B, 3 A4, 4 A3, 5 A0
      float widthMM = 160;
      float heightMM = 120;
      float marginMM = 10;
      int floatPrec = 5;       // significant digits of coordinates
      int xformPrec = 6;       // of the page transforms
      int colorPrec = 3;       // of colours
      int gammaMode = 0;       // 0 colours as they are, 1 corrected by the writer, 2 by the printer
      float gamma = 1.8;
      float alphaThreshold = 0;  // surfaces whose opacity is not above it are left out
      int colorSub = 0;        // colour per vertex: 0 one mean colour, 1 cut by the writer, 2 by the printer
      float colorTol = 0.1;
      int depthSort = 1;       // 1 sorts what is drawn so that nearer surfaces cover farther ones
      int indent = 0;
      func+nosave output_init = "GDoutput_init";
      func+nosave output_flush = "GDoutput_done";
      func+nosave output_done = "GDoutput_done";
      omethod+notify_inst create = "GDvps_output_create";
      omethod upd(.file, .standardFonts, .format, .backMode, .orientation, .size, .widthMM,
                  .heightMM, .marginMM, .floatPrec, .xformPrec, .colorPrec, .gammaMode, .gamma,
                  .alphaThreshold, .colorSub, .colorTol, .depthSort, .indent) = "GDvps_output_update";
      omethod+notify_deinst delete = "GDvps_output_delete";
   };
};
