// The front end's viewers: those that show received results inside "FEKeltrova", the field
// holders they draw, and the front end's viewer in the application network. Loads after the
// viewer types (viewers.v) and the front end's network (vis_remote_network.v), by file-name
// order.
library Keltrova {
   // The viewers that show received results, each made inside "FEKeltrova" on the first result
   // of its kind: images (2D), polygons (3D) and extracted fields. Each shows the graphics
   // object its input is linked to.
   library viewers {
      Keltrova.KTviewer FEKTviewerRecv2D {
         group &image_in;
         viewer_params { int read_update = 0; };
         Data { objects => {<-.image_in}; };
      };
      Keltrova.KTviewer FEKTviewerRecv3D {
         group &polygon_in;
         viewer_params { int read_update = 0; };
         Data { objects => {<-.polygon_in}; };
      };
      Keltrova.KTviewer FEKTviewerRecvField {
         group &extract_in;
         viewer_params { int read_update = 0; };
         Data { objects => {<-.extract_in}; };
      };
   };

   // Field holders: "in" refers to the received field shown now, "obj" draws it.
   library DataIO {
      group FEKT2DObj {
         group &in;
         GDM.DefaultObject obj { name = "image"; input => <-.in; };
      };
      group FEKT3DObj {
         group &in;
         GDM.DefaultObject obj { name = "polygons"; input => <-.in; };
      };
      group FEKTFieldObj {
         group &in;
         GDM.DefaultObject obj { name = "extract"; input => <-.in; };
      };
   };

   // The front end's viewer in the application network, named in the pipeline document and
   // saved in the front-end application file.
   Keltrova.KTviewer FEKTviewer3D<user_name="polygon"> { };
};
