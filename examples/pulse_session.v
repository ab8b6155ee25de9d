// Keltrova Application: 12.00
// Date: 16 December 2026 06:05:51
// DataNames: 1 pulse_fld
// BitField: 0
// Methods: 1 14
// Actives: 2	 FLDBounds3D FLDIsosurf
// Comments: pulse.fld with its default methods
// End
$push -usr
Keltrova.Keltrova Keltrova {
   Keltrova.KTviewer3D KTviewer {
      method_objs => {<-.<-.Keltrovacontroller.pulse_fld.FLDBounds3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDExtface.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDExtline.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDContour3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDArContour3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDIsoline3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDArIsoline3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDMarker.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDBirdCol3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDBirdTex3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDIsosurf.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDIsonest.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDIsovolume.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDProbe.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDVector3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDArVector3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDArAdvect3D.obj, <-.<-.Keltrovacontroller.pulse_fld.FLDArStream3D.obj};
      viewer_params {
         x => Keltrovacontroller.Params.params.viewer_shell_x;
         y => Keltrovacontroller.Params.params.viewer_shell_y;
         width => Keltrovacontroller.Params.params.viewer_shell_width;
         height => Keltrovacontroller.Params.params.viewer_shell_height;
      };
      Top {
         Xform {
            mat = {4.0, 0.0, 0.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0, 1.0};
         };
      };
      View {
         update = 1;
         VirtPal {
            gamma = 1.0;
         };
         picked_camera => <-.Camera;
         picked_obj => <-.Top;
         trigger = 1;
         list_update = 1;
      };
      Camera {
         Xform {
            xlate = {-0.0, -0.0, -12.0};
         };
      };
   };
   Keltrova.KTfieldReader pulse_fld {
      filename = "examples/data/pulse.fld";
      out => Output_Field;
      done = 14;
      store_all_visible = 1;
      max0 = 23;
      max1 = 23;
      max2 = 23;
      end0 = 24;
      end1 = 24;
      end2 = 24;
      ndim = 3;
      nsteps = 3;
      time_string = "0.00";
      Mesh_Unif+Node_Data+nosave Output_Field {
         int nnode_data;
         Node_Data_Array node_data[nnode_data];
      };
   };
};
Keltrovacontroller {
   macro pulse_fld {
      group &fld_in => Keltrova.pulse_fld.out;
      Keltrova.field_cmdtools.FLDBounds3D FLDBounds3D {
         do = 1;
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDExtface FLDExtface {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDExtline FLDExtline {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDContour3D FLDContour3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDArContour3D FLDArContour3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDIsoline3D FLDIsoline3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDArIsoline3D FLDArIsoline3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDMarker FLDMarker {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         marker_glyph {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 2, 3, 4, 5};
            };
         };
      };
      Keltrova.field_cmdtools.FLDBirdCol3D FLDBirdCol3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         surface {
            height {
               out_nd {
                  node_data[0] {
                     veclen => <-.<-.<-.in1.node_data[0].veclen;
                  };
               };
            };
            parts {
               node_data[0] {
                  veclen => <-.<-.<-.ndim;
                  values => <-.<-.<-.xyz.coord;
               };
               node_data[1] {
                  values => <-.<-.<-.height.out_nd.node_data[0].values;
               };
            };
         };
      };
      Keltrova.field_cmdtools.FLDBirdTex3D FLDBirdTex3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         surface {
            height {
               out_nd {
                  node_data[0] {
                     veclen => <-.<-.<-.in1.node_data[0].veclen;
                  };
               };
            };
            parts {
               node_data[0] {
                  veclen => <-.<-.<-.ndim;
                  values => <-.<-.<-.xyz.coord;
               };
               node_data[1] {
                  values => <-.<-.<-.height.out_nd.node_data[0].values;
               };
            };
         };
         texels {
            out_nd {
               node_data[0] {
                  veclen => <-.<-.<-.in1.node_data[0].veclen;
               };
            };
         };
         textured {
            node_data[0] {
               veclen = 2;
               values => <-.<-.<-.surface.uvs.coord;
               id = 670;
            };
         };
         texel_colours {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
      };
      Keltrova.field_cmdtools.FLDIsosurf FLDIsosurf {
         do = 1;
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDIsonest FLDIsonest {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDIsovolume FLDIsovolume {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.field_cmdtools.FLDProbe FLDProbe {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         point {
            cell_set[0] {
               ncells = 1;
               cell_nnodes = 1;
               cell_corner_nnodes = 1;
               cell_ndim = 0;
               cell_type = 1;
               cell_name = "Point";
               node_connect_list = {0};
            };
         };
         marker_glyph {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 2, 3, 4, 5};
            };
         };
      };
      Keltrova.field_cmdtools.FLDVector3D FLDVector3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         arrow_glyph {
            cell_set[0] {
               ncells = 5;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3, 1, 4, 1, 5};
            };
         };
      };
      Keltrova.field_cmdtools.FLDArVector3D FLDArVector3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         arrow_glyph {
            cell_set[0] {
               ncells = 5;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3, 1, 4, 1, 5};
            };
         };
      };
      Keltrova.field_cmdtools.FLDArAdvect3D FLDArAdvect3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
         marker_glyph {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 2, 3, 4, 5};
            };
         };
      };
      Keltrova.field_cmdtools.FLDArStream3D FLDArStream3D {
         datamap {
            DatamapValue[0] {
               v2 = 0.6666667;
               v3 = 1.0;
               v4 = 1.0;
            };
            DatamapValue[1] {
               v3 = 1.0;
               v4 = 1.0;
               value = 255.0;
            };
            DataRange[0] {
               DataMinValue => &<-.<-.dataMin;
               DataMaxValue => &<-.<-.dataMax;
               controlPoints => {<-.<-.DatamapValue[0], <-.<-.DatamapValue[1]};
            };
         };
         panel {
            clientWidth = 250;
            clientHeight = 150;
         };
      };
      Keltrova.KTWriteScriptMethod WSmethod {
         group ON_OFF {
            int+nres FLDBounds3D => <-.<-.FLDBounds3D.do;
            int+nres FLDExtface => <-.<-.FLDExtface.do;
            int+nres FLDExtline => <-.<-.FLDExtline.do;
            int+nres FLDContour3D => <-.<-.FLDContour3D.do;
            int+nres FLDArContour3D => <-.<-.FLDArContour3D.do;
            int+nres FLDIsoline3D => <-.<-.FLDIsoline3D.do;
            int+nres FLDArIsoline3D => <-.<-.FLDArIsoline3D.do;
            int+nres FLDMarker => <-.<-.FLDMarker.do;
            int+nres FLDBirdCol3D => <-.<-.FLDBirdCol3D.do;
            int+nres FLDBirdTex3D => <-.<-.FLDBirdTex3D.do;
            int+nres FLDIsosurf => <-.<-.FLDIsosurf.do;
            int+nres FLDIsonest => <-.<-.FLDIsonest.do;
            int+nres FLDIsovolume => <-.<-.FLDIsovolume.do;
            int+nres FLDProbe => <-.<-.FLDProbe.do;
            int+nres FLDVector3D => <-.<-.FLDVector3D.do;
            int+nres FLDArVector3D => <-.<-.FLDArVector3D.do;
            int+nres FLDArAdvect3D => <-.<-.FLDArAdvect3D.do;
            int+nres FLDArStream3D => <-.<-.FLDArStream3D.do;
         };
         KTWriteScriptUpdate+nosave+notify_val KTWriteScriptUpdate = "KTWriteScriptUpdate";
         omethod+nosave+notify_val KTWriteKeyframeUpdateFucn(.script_params.keyframe) = "KTWriteKeyframeUpdate";
      };
   };
};
Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off
$pop
