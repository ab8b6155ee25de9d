// The stress-glyph methods of field and unstructured data: at every node a glyph of the
// principal stresses of the data's stress tensor (a component of six values per node, xx, yy,
// zz, xy, yz, zx, or six scalar components in that order from the chosen component on): a
// diamond of two pyramids spanned by the principal directions, or three crossed arrows whose
// heads point outwards under tension and inwards under compression, each arm as long as "scale"
// times the square root of its stress, coloured by the stress. Switched on for data without a
// tensor, a method says so in one line and goes off again.
//
// Loads after vis_methods_field.v and ucd_cmdtools.v, whose method frames it extends, and
// templ_modules_stress.v (the principal stresses and the glyphs).
library Keltrova {
library field_cmdtools {

   FLDmethod FLDpsGlyph3D {
      label = "Stress glyphs";
      // The tensor is looked for in the data set's own field, whose components a resampled
      // grid keeps.
      string+nosave needs = "tensor";
      int+nosave has_needed => (((fld_in.nnode_data >= 6) +
                                 (fld_in.node_data[0].veclen == 6) +
                                 (fld_in.node_data[min(1, fld_in.nnode_data - 1)].veclen == 6) +
                                 (fld_in.node_data[min(2, fld_in.nnode_data - 1)].veclen == 6) +
                                 (fld_in.node_data[min(3, fld_in.nnode_data - 1)].veclen == 6)) > 0);
      omethod check_needs(.do) = "KTmethod_check_needs";
      Params {
         // The largest arm about half the spacing of the nodes.
         double scale => 0.45 * <-.extent.size / pow(<-.in.nnodes, 1.0 / max(1, <-.in.nspace)) /
                         sqrt(max(1e-30, max(abs(<-.principal.minPstress),
                                             abs(<-.principal.MaxPstress))));
         int glyph_type = 0;
         int length_offset = 0;
         int glyph_normalize = 0;
      };
      Templates.Keltrova.KTtensor_of tensor {
         active => <-.active;
         &fld => <-.in;
         first => <-.Params.component;
      };
      Templates.Keltrova.KTprincStrVec principal {
         int+req active => <-.active;
         fld_switch = 0;
         &fld2_in => <-.tensor.out;
      };
      Templates.Keltrova.KTstress_glyph glyphs {
         int+req active => <-.active;
         &fld_in => <-.principal.fld_out;
         scale => <-.Params.scale;
         glyph_type => <-.Params.glyph_type;
         length_offset => <-.Params.length_offset;
         glyph_normalize => <-.Params.glyph_normalize;
         minPstress => <-.principal.minPstress;
      };
      DataObject { input => <-.glyphs.fld_out; };
      datamap {
         dataMin =>;
         dataMax =>;
         dataMin => <-.principal.minPstress;
         dataMax => <-.principal.MaxPstress;
      };
      panel { height = 210; };
      UI.UIlabel scale_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Scale";
      };
      UI.UIfield scale_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 4; min = 0;
         value => <-.Params.scale;
      };
      UI.UItoggle arrows_toggle {
         parent => <-.panel;
         x = 5; y = 90; width = 235; height = 24;
         label = "Arrows in place of diamonds";
         set => <-.Params.glyph_type;
      };
      UI.UItoggle normalize_toggle {
         parent => <-.panel;
         x = 5; y = 120; width = 235; height = 24;
         label = "Arms of one length";
         set => <-.Params.glyph_normalize;
      };
      UI.UItoggle offset_toggle {
         parent => <-.panel;
         x = 5; y = 150; width = 235; height = 24;
         label = "Lengths from the smallest stress";
         set => <-.Params.length_offset;
      };
   };

   FLDpsGlyph3D FLDpsGlyph3D_ScatUni3D {
      label = "Stress glyphs (resampled)";
      FLDresample3 resample { active => <-.active; do => <-.do; &fld => <-.fld_in; &settings => <-.<-.FLDScatUni3D.Params; };
      in_choice => {off, resample.out};
   };
};
};

library Keltrova {
library ucd_cmdtools {

   UCDMethod UCDpsGlyph3D {
      label = "Stress glyphs";
      needs = "tensor";
      has_needed => tensor.has_tensor;
      Params {
         int component = 0;
         // The largest arm about half the spacing of the nodes.
         double scale => 0.45 * max(max(<-.Extent.span[0], <-.Extent.span[1]), <-.Extent.span[2]) /
                         pow(<-.fld_in.nnodes, 1.0 / max(1, <-.fld_in.nspace)) /
                         sqrt(max(1e-30, max(abs(<-.principal.minPstress),
                                             abs(<-.principal.MaxPstress))));
         int glyph_type = 0;
         int length_offset = 0;
         int glyph_normalize = 0;
      };
      Keltrova.KTtensor_of tensor {
         active => <-.running;
         &fld => <-.fld_in;
         first => <-.Params.component;
      };
      Keltrova.KTprincStrVec principal {
         int+req+notify running => <-.running;
         fld_switch = 0;
         &fld2_in => <-.tensor.out;
      };
      Keltrova.KTstress_glyph glyphs {
         int+req+notify running => <-.running;
         &fld_in => <-.principal.fld_out;
         scale => <-.Params.scale;
         glyph_type => <-.Params.glyph_type;
         length_offset => <-.Params.length_offset;
         glyph_normalize => <-.Params.glyph_normalize;
         minPstress => <-.principal.minPstress;
      };
      dmap {
         dataMin => <-.principal.minPstress;
         dataMax => <-.principal.MaxPstress;
      };
      DataObject { input => <-.glyphs.fld_out; };
      panel { height = 210; };
      UI.UIlabel component_label {
         parent => <-.panel;
         x = 5; y = 30; width = 110; height = 24;
         alignment = 0;
         label = "Component";
      };
      UI.UIfield component_field {
         parent => <-.panel;
         x = 120; y = 30; width = 120; height = 24;
         decimalPoints = 0; min = 0;
         max => <-.fld_in.nnode_data - 1;
         value => <-.Params.component;
      };
      UI.UIlabel scale_label {
         parent => <-.panel;
         x = 5; y = 60; width = 110; height = 24;
         alignment = 0;
         label = "Scale";
      };
      UI.UIfield scale_field {
         parent => <-.panel;
         x = 120; y = 60; width = 120; height = 24;
         decimalPoints = 4; min = 0;
         value => <-.Params.scale;
      };
      UI.UItoggle arrows_toggle {
         parent => <-.panel;
         x = 5; y = 90; width = 240; height = 24;
         label = "Arrows in place of diamonds";
         set => <-.Params.glyph_type;
      };
      UI.UItoggle normalize_toggle {
         parent => <-.panel;
         x = 5; y = 120; width = 240; height = 24;
         label = "Arms of one length";
         set => <-.Params.glyph_normalize;
      };
      UI.UItoggle offset_toggle {
         parent => <-.panel;
         x = 5; y = 150; width = 240; height = 24;
         label = "Lengths from the smallest stress";
         set => <-.Params.length_offset;
      };
   };

   // The same on the node data a cell-to-node conversion makes of the first cell set's cell
   // data, which every data type offering this form has: the tensor's components from the
   // chosen cell component on.
   UCDpsGlyph3D UCDpsGlyph3D_CellToNode3D {
      label = "Stress glyphs (cells)";
      needs = "";
      has_needed => 1;
      Params { int cell_component = 0; };
      Keltrova.DVcell_to_node convert {
         int+req+notify running => <-.running;
         &in => <-.<-.fld_in;
         comps => <-.Params.cell_component +
                  {0, 1, 2, 3, 4, 5} * (<-.<-.fld_in.cell_set[0].cell_data[<-.Params.cell_component].veclen != 6);
      };
      &fld_in => convert.out;
   };
};
};
