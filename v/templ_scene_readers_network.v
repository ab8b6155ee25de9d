// What the network builder needs of the reader types, and the network-building object's way
// from the controller's data file to the data-type code.
//
// Every reader the builder makes reads its file from "filename" alone: each type names its
// data type and the built-in reading. The readers of data that no method module shows (binary
// and KVG geometry, images, molecules, LightWave, KGF, DXF, polygon and triangle files) offer
// the graphics object "obj" that the builder links to the viewer.
//
// Loads after the reader types (templ_readers*.v), the graphics display (templ_scene.v) and
// the scene readers (templ_scene_readers.v), and after Keltrova_network.v and Keltrova.v,
// whose types it adds to.
library Keltrova {
   KTfieldReader { module = "builtin"; data_type = "field"; };
   KTucdReader { module = "builtin"; data_type = "ucd"; };
   KTucd3Reader { module = "builtin"; data_type = "ucd3"; };
   KTcubeReader { module = "builtin"; data_type = "cube"; };
   KTgeomReader {
      module = "builtin";
      data_type = "geom";
      GDM.DefaultObject obj { input => <-.out; };
   };
   KTkvgeoReader {
      module = "builtin";
      GDM.DefaultObject obj { input => <-.out; };
   };
   KTkgfReader {
      module = "builtin";
      data_type = "kgf";
      olink obj => Top;
   };
   // A LightWave file's first object.
   KTlwoReader {
      module = "builtin";
      data_type = "lwo";
      GDM.DefaultObject obj { input => <-.fields[0]; };
   };
   KTdxfReader {
      module = "builtin";
      data_type = "dxf";
      GDM.DefaultObject obj { input => <-.outFld; };
   };
   KTpolygonReader {
      module = "builtin";
      GDM.DefaultObject obj { input => <-.outFld; };
   };
   KTtriangleReader {
      module = "builtin";
      GDM.DefaultObject obj { input => <-.outFld; };
   };

   // An image file: the picture as a flat field of colours. Its grid is uniform and drawn as
   // one (as cells it has none, and would show nothing).
   KTreader_templ KTimageReader {
      module = "builtin";
      data_type = "image";
      out { render = "GDdraw_mesh_unif"; };
      GDM.DefaultObject obj { input => <-.out; };
   };

   // A molecule from a PDB file as balls and sticks; the bonds a little wider than a pixel.
   KTmolReader KTpdbReader {
      module = "builtin";
      data_type = "pdb";
      GDM.DefaultProps stick_props { line_width = 3; };
      GDM.DefaultObject balls {
         name = "atoms";
         input => <-.Balls;
      };
      GDM.DefaultObject sticks {
         name = "bonds";
         input => <-.Sticks;
         props => <-.stick_props;
      };
      GDM.DefaultObject obj { objects => {<-.balls, <-.sticks}; };
   };
   // A molecule from Gaussian output, shown as a PDB file's is.
   KTpdbReader KTlogReader { data_type = "log"; };

   // The way from the controller's data file to the data-type code: the file typed by its
   // suffix through the reader catalogue, then probed; what passes becomes "filename" with
   // its code in "config".
   KTnetwork {
      // The file to open (the controller connects its "read_data_file" here).
      string read_data_file;
      KTdata_obj catalogue;
      KTfile_type typing {
         filename => <-.read_data_file;
         file_suffixes => <-.catalogue.read_file_suffix;
         modules => <-.catalogue.read_module;
         executables => <-.catalogue.read_executable;
         data_types => <-.catalogue.read_data_type;
         comments => <-.catalogue.read_comment;
         helps => <-.catalogue.read_help;
      };
      KTcheck_data probe {
         trigger => <-.typing.ok_filename;
         filename => <-.typing.ok_filename;
         executable => <-.typing.executable;
         module => <-.typing.module;
         data_type => <-.typing.data_type;
      };
      config => probe.config;
      filename => probe.ok_filename;
      module => probe.module;
      executable => probe.executable;
      data_type => probe.data_type;
   };

   // The controller's network-building object.
   Keltrovacontroller {
      Params {
         KTnetwork data { read_data_file => <-.params.read_data_file; };
      };
   };
};
