// A datamap over the values 0 to 100, built here control point by control point: transparent
// blue at 0, opaque green at 50, opaque red at 100. A colour legend of it (the ramp over the
// whole range, the lower half of its rows over a checkerboard that shows the transparency) and
// the colours of five values.
//
// Run by the program kt_colour_bar, built with keltrova, from the top folder:
//    build/release/bin/kt_colour_bar examples/colour_bar.v colour_bar.png
// It writes the legend as a PNG image and prints the colours of the values.

DMAP.Datamap heat {
   dataMin = 0.0;
   dataMax = 100.0;
   // Alpha, red, green, blue of each control point; they are spaced evenly over the range.
   DMAP.DatamapValue DatamapValue[3];
   DatamapValue[0] { v1 = 0.0; v2 = 0.0; v3 = 0.0; v4 = 1.0; };
   DatamapValue[1] { v1 = 1.0; v2 = 0.0; v3 = 1.0; v4 = 0.0; value = 50.0; };
   DatamapValue[2] { v1 = 1.0; v2 = 1.0; v3 = 0.0; v4 = 0.0; value = 100.0; };
   DMAP.DataRange DataRange[1];
   DataRange[0] {
      &DataMinValue => <-.<-.dataMin;
      &DataMaxValue => <-.<-.dataMax;
      controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1], <-.<-.DatamapValue[2]};
   };
   ranges => {DataRange[0]};
};

// 256 pixels of ramp (and one more at each end) by 48 rows.
Keltrova.KTDmap2Image legend {
   &dmap => heat;
   width = 256;
   height = 48;
   Mode = 1;
   min = 0.0;
   max = 100.0;
};

DMAP.Dmap2Colors colours {
   &dmap => heat;
   values = {0.0, 25.0, 50.0, 75.0, 100.0};
};
