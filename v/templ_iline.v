// Illuminated polylines: lines lit through an illumination texture looked up with each node's
// tangent, with halos that keep crossing lines apart and an optional pattern (dashes, or ramps
// of width or opacity) running along them.
//
// The module keeps the texture ("TexMap"), the pattern ("effect_data") and the tangents of its
// "coords" and "conn" up to date; a polyline cell set of type Illuminated_Polyline carries the
// same parameters and arrays (its tangents as "tangent") and is drawn by
// "Illuminated_Polylines_Render", which draws plain polylines off OpenGL or with illumination
// off.
//
// Loads after templ.v: the cell set is a polyline set.
library Keltrova {
   group Iline_params {
      // Columns (light term) and rows (view term) of the illumination texture.
      int width = 64;
      int height = 64;
      int illuminationOn = 1;
      group IlluminationModel {
         double Ka = 0.1;
         double Kd = 0.6;
         double Ks = 0.4;
         double n = 16;
         double p = 2;
         // Line opacity, 1 opaque.
         double Trans = 1;
         // 1 - the texture's base opacity.
         double Blend = 0;
      };
      group HaloModel {
         // Pixels each side of a line.
         int haloWidth = 2;
         // Full line width of width patterns.
         int lineWidth = 3;
         int doDepthMask = 0;
         int doAntialiasHalo = 0;
         int doSmoothShade = 1;
      };
      group AnimationEffect {
         int animationOn = 0;
         // 1 dashes, 0 ramps (StairType 0 falling, 1 rising, 2 both).
         int StairDash = 1;
         int StairType = 0;
         int effectLength = 8;
         int effectSpacing = 8;
         // 1 the pattern varies the width, 0 the opacity.
         int TranspWidth = 0;
         int InverseEffect = 0;
         // Phase of the pattern along the lines.
         int effectStep = 0;
      };
   };

   group Illuminated_Lines {
      Iline_params param;
      byte+nosave TexMap[param.width * param.height * 4];
      float+nosave effect_data[param.AnimationEffect.effectLength +
                               param.AnimationEffect.effectSpacing];
      // nspace values per node, and (first, last) node pairs per polyline.
      float coords[][];
      long conn[];
      float+nosave tangents[];
      omethod+notify_inst calc_texmap(.param.width, .param.height, .param.IlluminationModel) =
         "iline_calc_texmap";
      omethod+notify_inst create_effect_data(.param) = "iline_create_effect_data";
      omethod calc_tangents(.coords, .conn) = "iline_calc_tangents";
   };
};

Polyline Illuminated_Polyline {
   render = "Illuminated_Polylines_Render";
   Keltrova.Iline_params param;
   byte TexMap[];
   float effect_data[];
   float tangent[];
};
