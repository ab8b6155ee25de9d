// Datamaps: how data values become colours (src/dmap).
//
// A datamap holds ranges of data values; each range has control points of four components
// spaced evenly over its colour table, and per component a range model whose "interpolate"
// fills the table between them. The datamap's colour model says what the four components are
// and converts them to alpha, red, green and blue ("convertToRGB"; "convertFromRGB" is the
// inverse). The instance method gives each datamap its colour tables ("localPtr") and the
// lookup functions that renderers and modules call ("getColors", "getARGBs", "getMinMax");
// the update method rebuilds the tables whenever a range, a control point, a model, a bound or
// a size changes.
library DMAP {
   // A control point: four components and the data value it stands for (which plays no part
   // in the table: control points are spaced evenly).
   group DatamapValue {
      float v1 = 1.0;
      float v2 = 0.0;
      float v3 = 0.0;
      float v4 = 0.0;
      float value = 0.0;
   };

   // Range models: how a component runs between the control points.
   group DataRangeModel {
      string model;
      func interpolate;
   };
   DataRangeModel LinearRangeModel {
      model = "Linear";
      interpolate = "interpolateLinear";
   };
   DataRangeModel StepRangeModel {
      model = "Step";
      interpolate = "interpolateStep";
   };

   // Colour models: what the four components of a control point are.
   group DatamapColorModel {
      string model;
      string v1Label;
      string v2Label;
      string v3Label;
      string v4Label;
      func convertToRGB;
      func convertFromRGB;
   };
   DatamapColorModel RGBColorModel {
      model = "RGB";
      v1Label = "Alpha";
      v2Label = "Red";
      v3Label = "Green";
      v4Label = "Blue";
      convertToRGB = "convertRGBtoRGB";
      convertFromRGB = "convertRGBtoRGB";
   };
   DatamapColorModel HSVColorModel {
      model = "HSV";
      v1Label = "Alpha";
      v2Label = "Hue";
      v3Label = "Saturation";
      v4Label = "Value";
      convertToRGB = "convertHSVtoRGB";
      convertFromRGB = "convertRGBtoHSV";
   };

   // One range of data values: its bounds (DataMinValue and DataMaxValue, each a value or
   // bound to another), the bounds a user interface offers, its table size, its control
   // points and a model per component.
   group DataRange {
      float DataMinValue = 0.0;
      float DataMaxValue = 255.0;
      float UIMinValue = 0.0;
      float UIMaxValue = 255.0;
      double minimum => DataMinValue;
      double maximum => DataMaxValue;
      int size = 256;
      DatamapValue &controlPoints[];
      int numControlPoints => array_size(controlPoints);
      // Set by an editor that selects the range's alpha; the datamap builder clears it.
      int selectAlphaRange = 0;
      DataRangeModel v1Model { model = "Linear"; interpolate = "interpolateLinear"; };
      DataRangeModel v2Model { model = "Linear"; interpolate = "interpolateLinear"; };
      DataRangeModel v3Model { model = "Linear"; interpolate = "interpolateLinear"; };
      DataRangeModel v4Model { model = "Linear"; interpolate = "interpolateLinear"; };
   };
   DataRange StepDataRange {
      v1Model { model = "Step"; interpolate = "interpolateStep"; };
      v2Model { model = "Step"; interpolate = "interpolateStep"; };
      v3Model { model = "Step"; interpolate = "interpolateStep"; };
      v4Model { model = "Step"; interpolate = "interpolateStep"; };
   };

   // The datamap: its control-point pool ("DatamapValue"), its ranges ("DataRange", listed in
   // "ranges"), its colour model ("currentColorModel": 0 RGB, 1 HSV) and what its instance
   // method stores.
   group Datamap {
      int editable = 1;
      float dataMin = 0.0;
      float dataMax = 255.0;
      int currentColorModel = 0;
      RGBColorModel colorModel;
      DatamapValue DatamapValue[];
      DataRange &ranges[];
      int numRanges => array_size(ranges);
      func+nosave getColors;
      func+nosave getARGBs;
      func+nosave getMinMax;
      ptr+nosave localPtr;
      omethod+notify_inst instance = "DmapInstance";
      omethod update(.ranges, .numRanges, .colorModel) = "DmapUpdate";
      omethod+notify_deinst delete = "DmapDelete";
   };

   // A datamap of one range over dataMin..dataMax with two control points: opaque black to
   // opaque white unless a datamap made from it says otherwise.
   Datamap DatamapTempl {
      DatamapValue DatamapValue[2];
      DatamapValue[1] {
         v2 = 1.0;
         v3 = 1.0;
         v4 = 1.0;
         value = 255.0;
      };
      DataRange DataRange[1];
      DataRange[0] {
         &DataMinValue => <-.<-.dataMin;
         &DataMaxValue => <-.<-.dataMax;
         controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
      };
      ranges => {DataRange[0]};
   };

   // The grey ramp: black at dataMin to white at dataMax.
   DatamapTempl GreyDatamap;

   // The default: blue (hue 2/3) at dataMin to red (hue 0) at dataMax, full saturation and value.
   DatamapTempl DefaultDatamap {
      currentColorModel = 1;
      colorModel {
         model = "HSV";
         v2Label = "Hue";
         v3Label = "Saturation";
         v4Label = "Value";
         convertToRGB = "convertHSVtoRGB";
         convertFromRGB = "convertRGBtoHSV";
      };
      DatamapValue[0] {
         v2 = 0.6666667;
         v3 = 1.0;
         v4 = 1.0;
      };
      DatamapValue[1] {
         v2 = 0.0;
         v3 = 1.0;
         v4 = 1.0;
      };
   };
};
