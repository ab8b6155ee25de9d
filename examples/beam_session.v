// Keltrova Application: 12.00
// Date: 16 December 2026 05:39:12
// DataNames: 1 beam_inp
// BitField: 0
// Methods: 1 42
// Actives: 2	 UCDExtedge3D UCDExtface
// Comments: beam.inp with its default methods
// End
$push -usr
Keltrova.Keltrova Keltrova {
   Keltrova.KTviewer3D KTviewer {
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
      out {
         nnodes = 82;
         coordinates {
            values = {0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 1.5, 0.0, 0.0, 2.0, 0.0, 0.0, 2.5, 0.0, 0.0, 3.0, 0.0, 0.0, 3.5, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.25, 0.0, 0.5, 0.25, 0.0, 1.0, 0.25, 0.0, 1.5, 0.25, 0.0, 2.0, 0.25, 0.0, 2.5, 0.25, 0.0, 3.0, 0.25, 0.0, 3.5, 0.25, 0.0, 4.0, 0.25, 0.0, 0.0, 0.5, 0.0, 0.5, 0.5, 0.0, 1.0, 0.5, 0.0, 1.5, 0.5, 0.0, 2.0, 0.5, 0.0, 2.5, 0.5, 0.0, 3.0, 0.5, 0.0, 3.5, 0.5, 0.0, 4.0, 0.5, 0.0, 0.0, 0.0, 0.25, 0.5, 0.0, 0.25, 1.0, 0.0, 0.25, 1.5, 0.0, 0.25, 2.0, 0.0, 0.25, 2.5, 0.0, 0.25, 3.0, 0.0, 0.25, 3.5, 0.0, 0.25, 4.0, 0.0, 0.25, 0.0, 0.25, 0.25, 0.5, 0.25, 0.25, 1.0, 0.25, 0.25, 1.5, 0.25, 0.25, 2.0, 0.25, 0.25, 2.5, 0.25, 0.25, 3.0, 0.25, 0.25, 3.5, 0.25, 0.25, 4.0, 0.25, 0.25, 0.0, 0.5, 0.25, 0.5, 0.5, 0.25, 1.0, 0.5, 0.25, 1.5, 0.5, 0.25, 2.0, 0.5, 0.25, 2.5, 0.5, 0.25, 3.0, 0.5, 0.25, 3.5, 0.5, 0.25, 4.0, 0.5, 0.25, 0.0, 0.0, 0.5, 0.5, 0.0, 0.5, 1.0, 0.0, 0.5, 1.5, 0.0, 0.5, 2.0, 0.0, 0.5, 2.5, 0.0, 0.5, 3.0, 0.0, 0.5, 3.5, 0.0, 0.5, 4.0, 0.0, 0.5, 0.0, 0.25, 0.5, 0.5, 0.25, 0.5, 1.0, 0.25, 0.5, 1.5, 0.25, 0.5, 2.0, 0.25, 0.5, 2.5, 0.25, 0.5, 3.0, 0.25, 0.5, 3.5, 0.25, 0.5, 4.0, 0.25, 0.5, 0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 1.5, 0.5, 0.5, 2.0, 0.5, 0.5, 2.5, 0.5, 0.5, 3.0, 0.5, 0.5, 3.5, 0.5, 0.5, 4.0, 0.5, 0.5, 4.5, 0.25, 0.25};
            units = "";
         };
         ncell_sets = 2;
         cell_set[0] {
            ncells = 8;
            cell_nnodes = 4;
            cell_corner_nnodes = 4;
            cell_ndim = 3;
            cell_type = 20;
            cell_name = "Tet";
            node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
            nprops = 1;
            props = {2.0};
            ncell_data = 1;
            cell_data[0] {
               values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
               min = 0.5;
               max = 1.0;
               labels = "volume_fraction";
               units = "1";
            };
         };
         cell_set[1] {
            ncells = 32;
            cell_nnodes = 8;
            cell_corner_nnodes = 8;
            cell_ndim = 3;
            cell_type = 23;
            cell_name = "Hex";
            node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
            nprops = 1;
            props = {1.0};
            ncell_data = 1;
            cell_data[0] {
               values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
               min = 0.5;
               max = 1.0;
               labels = "volume_fraction";
               units = "1";
            };
         };
         nnode_data = 2;
         node_data[0] {
            values = {-0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.02};
            labels = "deflection";
            units = "m";
         };
         node_data[1] {
            values = {12.0, 10.5, 9.0, 7.5, 6.0, 4.5, 3.0, 1.5, 0.0, 12.0, 10.5, 9.0, 7.5, 6.0, 4.5, 3.0, 1.5, 0.0, 12.0, 10.5, 9.0, 7.5, 6.0, 4.5, 3.0, 1.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -12.0, -10.5, -9.0, -7.5, -6.0, -4.5, -3.0, -1.5, -0.0, -12.0, -10.5, -9.0, -7.5, -6.0, -4.5, -3.0, -1.5, -0.0, -12.0, -10.5, -9.0, -7.5, -6.0, -4.5, -3.0, -1.5, -0.0, 0.0};
            labels = "stress";
            units = "MPa";
         };
      };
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
         edges {
            out_field {
               nnodes = 82;
               coordinates {
                  values = {0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 1.5, 0.0, 0.0, 2.0, 0.0, 0.0, 2.5, 0.0, 0.0, 3.0, 0.0, 0.0, 3.5, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.25, 0.0, 0.5, 0.25, 0.0, 1.0, 0.25, 0.0, 1.5, 0.25, 0.0, 2.0, 0.25, 0.0, 2.5, 0.25, 0.0, 3.0, 0.25, 0.0, 3.5, 0.25, 0.0, 4.0, 0.25, 0.0, 0.0, 0.5, 0.0, 0.5, 0.5, 0.0, 1.0, 0.5, 0.0, 1.5, 0.5, 0.0, 2.0, 0.5, 0.0, 2.5, 0.5, 0.0, 3.0, 0.5, 0.0, 3.5, 0.5, 0.0, 4.0, 0.5, 0.0, 0.0, 0.0, 0.25, 0.5, 0.0, 0.25, 1.0, 0.0, 0.25, 1.5, 0.0, 0.25, 2.0, 0.0, 0.25, 2.5, 0.0, 0.25, 3.0, 0.0, 0.25, 3.5, 0.0, 0.25, 4.0, 0.0, 0.25, 0.0, 0.25, 0.25, 0.5, 0.25, 0.25, 1.0, 0.25, 0.25, 1.5, 0.25, 0.25, 2.0, 0.25, 0.25, 2.5, 0.25, 0.25, 3.0, 0.25, 0.25, 3.5, 0.25, 0.25, 4.0, 0.25, 0.25, 0.0, 0.5, 0.25, 0.5, 0.5, 0.25, 1.0, 0.5, 0.25, 1.5, 0.5, 0.25, 2.0, 0.5, 0.25, 2.5, 0.5, 0.25, 3.0, 0.5, 0.25, 3.5, 0.5, 0.25, 4.0, 0.5, 0.25, 0.0, 0.0, 0.5, 0.5, 0.0, 0.5, 1.0, 0.0, 0.5, 1.5, 0.0, 0.5, 2.0, 0.0, 0.5, 2.5, 0.0, 0.5, 3.0, 0.0, 0.5, 3.5, 0.0, 0.5, 4.0, 0.0, 0.5, 0.0, 0.25, 0.5, 0.5, 0.25, 0.5, 1.0, 0.25, 0.5, 1.5, 0.25, 0.5, 2.0, 0.25, 0.5, 2.5, 0.25, 0.5, 3.0, 0.25, 0.5, 3.5, 0.25, 0.5, 4.0, 0.25, 0.5, 0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 1.0, 0.5, 0.5, 1.5, 0.5, 0.5, 2.0, 0.5, 0.5, 2.5, 0.5, 0.5, 3.0, 0.5, 0.5, 3.5, 0.5, 0.5, 4.0, 0.5, 0.5, 4.5, 0.25, 0.25};
               };
               ncell_sets = 2;
               cell_set[0] {
                  ncells = 12;
                  cell_nnodes = 2;
                  cell_corner_nnodes = 2;
                  cell_ndim = 1;
                  cell_type = 2;
                  cell_name = "Line";
                  node_connect_list = {8, 17, 8, 81, 8, 35, 17, 26, 26, 53, 26, 81, 35, 62, 53, 80, 62, 71, 62, 81, 71, 80, 80, 81};
                  render = "GDdraw_line_cells";
                  pick = "GDpick_line_cells";
               };
               cell_set[1] {
                  ncells = 48;
                  cell_nnodes = 2;
                  cell_corner_nnodes = 2;
                  cell_ndim = 1;
                  cell_type = 2;
                  cell_name = "Line";
                  node_connect_list = {0, 1, 0, 27, 0, 9, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 17, 8, 35, 9, 18, 17, 26, 18, 19, 18, 45, 19, 20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 53, 27, 54, 35, 62, 45, 72, 53, 80, 54, 55, 54, 63, 55, 56, 56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 71, 63, 72, 71, 80, 72, 73, 73, 74, 74, 75, 75, 76, 76, 77, 77, 78, 78, 79, 79, 80};
                  render = "GDdraw_line_cells";
                  pick = "GDpick_line_cells";
               };
               nnode_data = 1;
               node_data[0] {
                  values = {-0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.0, -0.000449219, -0.00171875, -0.00369141, -0.00625, -0.00927734, -0.0126562, -0.0162695, -0.02, -0.02};
                  labels = "deflection";
                  units = "m";
               };
            };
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
            out_sets {
               ncell_sets = 2;
               cell_set[0] {
                  ncells = 16;
                  cell_nnodes = 3;
                  cell_corner_nnodes = 3;
                  cell_ndim = 2;
                  cell_type = 4;
                  cell_name = "Tri";
                  node_connect_list = {8, 35, 81, 8, 44, 35, 8, 81, 17, 8, 17, 44, 17, 53, 44, 17, 81, 26, 17, 26, 53, 26, 81, 53, 35, 62, 81, 35, 71, 62, 35, 44, 71, 44, 80, 71, 44, 53, 80, 53, 81, 80, 71, 81, 62, 80, 81, 71};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
                  render = "GDdraw_tri_cells";
                  pick = "GDpick_tri_cells";
               };
               cell_set[1] {
                  ncells = 72;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 2;
                  cell_type = 5;
                  cell_name = "Quad";
                  node_connect_list = {36, 9, 0, 27, 27, 0, 1, 28, 0, 9, 10, 1, 28, 1, 2, 29, 1, 10, 11, 2, 29, 2, 3, 30, 2, 11, 12, 3, 30, 3, 4, 31, 3, 12, 13, 4, 31, 4, 5, 32, 4, 13, 14, 5, 32, 5, 6, 33, 5, 14, 15, 6, 33, 6, 7, 34, 6, 15, 16, 7, 34, 7, 8, 35, 7, 16, 17, 8, 35, 8, 17, 44, 45, 18, 9, 36, 9, 18, 19, 10, 10, 19, 20, 11, 11, 20, 21, 12, 12, 21, 22, 13, 13, 22, 23, 14, 14, 23, 24, 15, 15, 24, 25, 16, 16, 25, 26, 17, 44, 17, 26, 53, 46, 19, 18, 45, 47, 20, 19, 46, 48, 21, 20, 47, 49, 22, 21, 48, 50, 23, 22, 49, 51, 24, 23, 50, 52, 25, 24, 51, 53, 26, 25, 52, 63, 36, 27, 54, 54, 27, 28, 55, 55, 28, 29, 56, 56, 29, 30, 57, 57, 30, 31, 58, 58, 31, 32, 59, 59, 32, 33, 60, 60, 33, 34, 61, 61, 34, 35, 62, 62, 35, 44, 71, 72, 45, 36, 63, 71, 44, 53, 80, 73, 46, 45, 72, 74, 47, 46, 73, 75, 48, 47, 74, 76, 49, 48, 75, 77, 50, 49, 76, 78, 51, 50, 77, 79, 52, 51, 78, 80, 53, 52, 79, 54, 55, 64, 63, 55, 56, 65, 64, 56, 57, 66, 65, 57, 58, 67, 66, 58, 59, 68, 67, 59, 60, 69, 68, 60, 61, 70, 69, 61, 62, 71, 70, 63, 64, 73, 72, 64, 65, 74, 73, 65, 66, 75, 74, 66, 67, 76, 75, 67, 68, 77, 76, 68, 69, 78, 77, 69, 70, 79, 78, 70, 71, 80, 79};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
                  render = "GDdraw_quad_cells";
                  pick = "GDpick_quad_cells";
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
         convert {
            out {
               cell_set[0] {
                  ncells = 8;
                  cell_nnodes = 4;
                  cell_corner_nnodes = 4;
                  cell_ndim = 3;
                  cell_type = 20;
                  cell_name = "Tet";
                  node_connect_list = {8, 17, 44, 81, 8, 44, 35, 81, 17, 26, 53, 81, 17, 53, 44, 81, 35, 44, 71, 81, 35, 71, 62, 81, 44, 53, 80, 81, 44, 80, 71, 81};
                  nprops = 1;
                  props = {2.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
               cell_set[1] {
                  ncells = 32;
                  cell_nnodes = 8;
                  cell_corner_nnodes = 8;
                  cell_ndim = 3;
                  cell_type = 23;
                  cell_name = "Hex";
                  node_connect_list = {27, 28, 37, 36, 0, 1, 10, 9, 28, 29, 38, 37, 1, 2, 11, 10, 29, 30, 39, 38, 2, 3, 12, 11, 30, 31, 40, 39, 3, 4, 13, 12, 31, 32, 41, 40, 4, 5, 14, 13, 32, 33, 42, 41, 5, 6, 15, 14, 33, 34, 43, 42, 6, 7, 16, 15, 34, 35, 44, 43, 7, 8, 17, 16, 36, 37, 46, 45, 9, 10, 19, 18, 37, 38, 47, 46, 10, 11, 20, 19, 38, 39, 48, 47, 11, 12, 21, 20, 39, 40, 49, 48, 12, 13, 22, 21, 40, 41, 50, 49, 13, 14, 23, 22, 41, 42, 51, 50, 14, 15, 24, 23, 42, 43, 52, 51, 15, 16, 25, 24, 43, 44, 53, 52, 16, 17, 26, 25, 54, 55, 64, 63, 27, 28, 37, 36, 55, 56, 65, 64, 28, 29, 38, 37, 56, 57, 66, 65, 29, 30, 39, 38, 57, 58, 67, 66, 30, 31, 40, 39, 58, 59, 68, 67, 31, 32, 41, 40, 59, 60, 69, 68, 32, 33, 42, 41, 60, 61, 70, 69, 33, 34, 43, 42, 61, 62, 71, 70, 34, 35, 44, 43, 63, 64, 73, 72, 36, 37, 46, 45, 64, 65, 74, 73, 37, 38, 47, 46, 65, 66, 75, 74, 38, 39, 48, 47, 66, 67, 76, 75, 39, 40, 49, 48, 67, 68, 77, 76, 40, 41, 50, 49, 68, 69, 78, 77, 41, 42, 51, 50, 69, 70, 79, 78, 42, 43, 52, 51, 70, 71, 80, 79, 43, 44, 53, 52};
                  nprops = 1;
                  props = {1.0};
                  ncell_data = 1;
                  cell_data[0] {
                     values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
                     min = 0.5;
                     max = 1.0;
                     labels = "volume_fraction";
                     units = "1";
                  };
               };
            };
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
