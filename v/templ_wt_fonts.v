// The font families the windows draw their text in, per language (src/ui/ui_appearance.cpp,
// WTinit_fonts at start-up). Each group is a locale: "default" for every language, else the
// language and country of the user's locale ("ja_JP"). A window's font draws in its own family
// first, then in the families of the user's language, then in the default ones: fontconfig finds
// each face by its name, so a family that is not installed is passed over. "charset" is one of
// "ANSI_CHARSET", "SHIFTJIS_CHARSET", "GB2312_CHARSET", "HANGEUL_CHARSET" and
// "CHINESEBIG5_CHARSET".
group WT_OBJS {
   group WTfontFamily {
      string family;
      string charset = "ANSI_CHARSET";
   };
   group WTfonts {
      group default {
         int num_families = 2;
         WT_OBJS.WTfontFamily families[2];
         families[0] { family = "DejaVu Sans"; };
         families[1] { family = "Liberation Sans"; };
      };
      group ja_JP {
         int num_families = 4;
         WT_OBJS.WTfontFamily families[4];
         families[0] { family = "Noto Sans CJK JP"; charset = "SHIFTJIS_CHARSET"; };
         families[1] { family = "IPAexゴシック"; charset = "SHIFTJIS_CHARSET"; };
         families[2] { family = "IPAゴシック"; charset = "SHIFTJIS_CHARSET"; };
         families[3] { family = "VL ゴシック"; charset = "SHIFTJIS_CHARSET"; };
      };
      group zh_CN {
         int num_families = 1;
         WT_OBJS.WTfontFamily families[1];
         families[0] { family = "Noto Sans CJK SC"; charset = "GB2312_CHARSET"; };
      };
      group zh_TW {
         int num_families = 1;
         WT_OBJS.WTfontFamily families[1];
         families[0] { family = "Noto Sans CJK TC"; charset = "CHINESEBIG5_CHARSET"; };
      };
      group ko_KR {
         int num_families = 1;
         WT_OBJS.WTfontFamily families[1];
         families[0] { family = "Noto Sans CJK KR"; charset = "HANGEUL_CHARSET"; };
      };
   };
};
