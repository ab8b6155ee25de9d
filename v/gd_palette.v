// The virtual palette of a view: the visual class, gamma and colour-cube size that the view's
// screen colours are made with. Views whose palettes agree share the screen's colours. Setting
// "update" to 1 makes the views of the palette attach again.
library GDM {
   group DefaultVirtPal<cstruct="PALvirt"> {
      int refresh_ramps = 0;   // a change re-examines the colour ramps of the datamaps shown
      int visual_class = 2;    // 0 to 7: 3 pseudo colour, 4 and 5 true colour
      int palette_option = 0;
      int share = 1;           // 1: share a system palette with palettes that agree
      float gamma = 0;         // 0: from ZIV_GAMMA, else 1
      int cube_size = 0;       // levels per axis of the colour cube: 0 (6) or 2 to 6
      int update = 0;
      cmethod+notify_inst init = "PALvirtif_init";
      cmethod upd(.refresh_ramps, .visual_class, .palette_option, .share, .gamma, .cube_size,
                  .update) = "PALvirtif_update";
      cmethod+notify_deinst del = "PALvirtif_delete";
   };
};
