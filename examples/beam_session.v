// Keltrova Application: 12.00
// Date: 16 December 2026 06:05:53
// DataNames: 1 beam_inp
// BitField: 0
// Methods: 1 42
// Actives: 2	 UCDExtedge3D UCDExtface
// Comments: beam.inp with its default methods
// End
$push -usr
Keltrova.Keltrova Keltrova {
   Keltrova.KTviewer3D KTviewer {
      method_objs => {<-.<-.Keltrovacontroller.beam_inp.UCDExtedge3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDExtface.obj, <-.<-.Keltrovacontroller.beam_inp.UCDExtline.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArContour3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsoline3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArIsoline3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDMarker.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsosurf.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsonest.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsovolume.obj, <-.<-.Keltrovacontroller.beam_inp.UCDProbe.obj, <-.<-.Keltrovacontroller.beam_inp.UCDVector3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArVector3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArAdvect3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArStream3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDOffset3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDCellExtface.obj, <-.<-.Keltrovacontroller.beam_inp.UCDCellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDExtedge3D_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDExtface_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDExtline_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArContour3D_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsoline3D_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDArIsoline3D_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDMarker_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsosurf_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsonest_CellToNode3D.obj, <-.<-.Keltrovacontroller.beam_inp.UCDIsovolume_CellToNode3D.obj};
      viewer_params {
         x => Keltrovacontroller.Params.params.viewer_shell_x;
         y => Keltrovacontroller.Params.params.viewer_shell_y;
         width => Keltrovacontroller.Params.params.viewer_shell_width;
         height => Keltrovacontroller.Params.params.viewer_shell_height;
      };
      Top {
         Xform {
            mat = {1.7777778, 0.0, 0.0, 0.0, 0.0, 1.7777778, 0.0, 0.0, 0.0, 0.0, 1.7777778, 0.0, 0.0, 0.0, 0.0, 1.0};
            center = {2.25, 0.25, 0.25};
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
   Keltrova.KTucdReader beam_inp {
      filename = "examples/data/beam.inp";
      done = 42;
   };
};
Keltrovacontroller {
   macro beam_inp {
      group &fld_in => Keltrova.beam_inp.out;
      Keltrova.ucd_cmdtools.UCDExtedge3D UCDExtedge3D {
         do = 1;
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDExtface UCDExtface {
         do = 1;
         dmap {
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
            clientHeight = 160;
         };
         faces {
            out_cells {
               cell_set => {<-.out_sets.cell_set[0], <-.out_sets.cell_set[1]};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDExtline UCDExtline {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDArContour3D UCDArContour3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDIsoline3D UCDIsoline3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDArIsoline3D UCDArIsoline3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDMarker UCDMarker {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDIsosurf UCDIsosurf {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDIsonest UCDIsonest {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDIsovolume UCDIsovolume {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDProbe UCDProbe {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
         here {
            cell_set[0] {
               render = "GDdraw_line_cells";
               pick = "GDpick_line_cells";
            };
            node_data[0] {
               values => <-.<-.<-.value * {1, 1, 1, 1, 1, 1};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDVector3D UCDVector3D {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDArVector3D UCDArVector3D {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDArAdvect3D UCDArAdvect3D {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDArStream3D UCDArStream3D {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDOffset3D UCDOffset3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDCellExtface UCDCellExtface {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDCellToNode3D UCDCellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDExtedge3D_CellToNode3D UCDExtedge3D_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDExtface_CellToNode3D UCDExtface_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDExtline_CellToNode3D UCDExtline_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDArContour3D_CellToNode3D UCDArContour3D_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDIsoline3D_CellToNode3D UCDIsoline3D_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDArIsoline3D_CellToNode3D UCDArIsoline3D_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDMarker_CellToNode3D UCDMarker_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
         cross {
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
         arrow {
            cell_set[0] {
               ncells = 3;
               cell_nnodes = 2;
               cell_corner_nnodes = 2;
               cell_ndim = 1;
               cell_type = 2;
               cell_name = "Line";
               node_connect_list = {0, 1, 1, 2, 1, 3};
            };
         };
      };
      Keltrova.ucd_cmdtools.UCDIsosurf_CellToNode3D UCDIsosurf_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDIsonest_CellToNode3D UCDIsonest_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.ucd_cmdtools.UCDIsovolume_CellToNode3D UCDIsovolume_CellToNode3D {
         dmap {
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
            clientHeight = 160;
         };
      };
      Keltrova.KTWriteScriptMethod WSmethod {
         group ON_OFF {
            int+nres UCDExtedge3D => <-.<-.UCDExtedge3D.do;
            int+nres UCDExtface => <-.<-.UCDExtface.do;
            int+nres UCDExtline => <-.<-.UCDExtline.do;
            int+nres UCDArContour3D => <-.<-.UCDArContour3D.do;
            int+nres UCDIsoline3D => <-.<-.UCDIsoline3D.do;
            int+nres UCDArIsoline3D => <-.<-.UCDArIsoline3D.do;
            int+nres UCDMarker => <-.<-.UCDMarker.do;
            int+nres UCDIsosurf => <-.<-.UCDIsosurf.do;
            int+nres UCDIsonest => <-.<-.UCDIsonest.do;
            int+nres UCDIsovolume => <-.<-.UCDIsovolume.do;
            int+nres UCDProbe => <-.<-.UCDProbe.do;
            int+nres UCDVector3D => <-.<-.UCDVector3D.do;
            int+nres UCDArVector3D => <-.<-.UCDArVector3D.do;
            int+nres UCDArAdvect3D => <-.<-.UCDArAdvect3D.do;
            int+nres UCDArStream3D => <-.<-.UCDArStream3D.do;
            int+nres UCDOffset3D => <-.<-.UCDOffset3D.do;
            int+nres UCDCellExtface => <-.<-.UCDCellExtface.do;
            int+nres UCDCellToNode3D => <-.<-.UCDCellToNode3D.do;
            int+nres UCDExtedge3D_CellToNode3D => <-.<-.UCDExtedge3D_CellToNode3D.do;
            int+nres UCDExtface_CellToNode3D => <-.<-.UCDExtface_CellToNode3D.do;
            int+nres UCDExtline_CellToNode3D => <-.<-.UCDExtline_CellToNode3D.do;
            int+nres UCDArContour3D_CellToNode3D => <-.<-.UCDArContour3D_CellToNode3D.do;
            int+nres UCDIsoline3D_CellToNode3D => <-.<-.UCDIsoline3D_CellToNode3D.do;
            int+nres UCDArIsoline3D_CellToNode3D => <-.<-.UCDArIsoline3D_CellToNode3D.do;
            int+nres UCDMarker_CellToNode3D => <-.<-.UCDMarker_CellToNode3D.do;
            int+nres UCDIsosurf_CellToNode3D => <-.<-.UCDIsosurf_CellToNode3D.do;
            int+nres UCDIsonest_CellToNode3D => <-.<-.UCDIsonest_CellToNode3D.do;
            int+nres UCDIsovolume_CellToNode3D => <-.<-.UCDIsovolume_CellToNode3D.do;
         };
         KTWriteScriptUpdate+nosave+notify_val KTWriteScriptUpdate = "KTWriteScriptUpdate";
         omethod+nosave+notify_val KTWriteKeyframeUpdateFucn(.script_params.keyframe) = "KTWriteKeyframeUpdate";
      };
   };
};
Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off
$pop
