// Keltrova Application: 12.00
// Date: 16 December 2026 06:05:54
// DataNames: 1 pept_pdb
// BitField: 0
// Methods: 1 46
// Actives: 0	
// Comments: pept.pdb with its default methods
// End
$push -usr
Keltrova.Keltrova Keltrova {
   Keltrova.KTviewer3D KTviewer {
      objs_in => {<-.pept_pdb.obj};
      viewer_params {
         x => Keltrovacontroller.Params.params.viewer_shell_x;
         y => Keltrovacontroller.Params.params.viewer_shell_y;
         width => Keltrovacontroller.Params.params.viewer_shell_width;
         height => Keltrovacontroller.Params.params.viewer_shell_height;
      };
      Top {
         Xform {
            mat = {0.3774653, 0.0, 0.0, 0.0, 0.0, 0.3774653, 0.0, 0.0, 0.0, 0.0, 0.3774653, 0.0, 0.0, 0.0, 0.0, 1.0};
            xlate = {0.0, 1.1920929e-07, 2.3841858e-07};
            center = {1.8654997, -9.733999, 20.1075};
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
   Keltrova.KTpdbReader pept_pdb {
      filename = "examples/data/pept.pdb";
      done = 46;
   };
};
Keltrovacontroller {
   macro pept_pdb {
      group &fld_in => Keltrova.pept_pdb.out;
   };
};
Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off
$pop
