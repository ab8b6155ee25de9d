// The front end's method modules: what the method macro of a remote data set declares, one
// per method of the data's configuration (its remote and its local lists). A method of the
// remote list ("FEFLD...", "FEUCD...", "FESTL...") is computed by the server: its module in the
// application network is a mapper that the pipeline document carries, with its type text and
// the values of "Params" that have an XML tag. "FEEXT..." are the local conversions the
// application's own methods of converted data hang from (cell data to node data, scattered
// points to a uniform grid), run here on the received field.
//
// Declared in the method macro, a module is a tool: its "exec.relative" names the application
// network, and switching it on ("do" 1) makes a module of the same name there (of its own type,
// or of "module" when that is set), its "fld_in" the received field of the data set's reader
// (the reader has the macro's name); switching it off removes that module. A module made in the
// application network has no "exec.relative" and stays what it is.
//
// Loads after the application's method modules (vis_methods_field.v, ucd_cmdtools.v), whose
// libraries it adds to (file-name order).
library Keltrova {
   library field_cmdtools {
      // What every remote method has: "do" (the tool's switch), "title" (its text), "fld_in"
      // (the data it computes on, here the received one), "Params" (what the pipeline document
      // carries), "xml_init" (0: the server has not had its values yet).
      group FEFLDmethod {
         int do = 0;
         string title;
         group &fld_in;
         group Params<user_name="params_XML"> { };
         int xml_init = 0;
         group exec { group &relative; };
         string+nosave module = "";
         omethod tool(.do) = "FEKTMethodToolUpdate";
      };
      FEFLDmethod FEFLDBounds2D<user_name="bounds"> {
         title = "Bounds";
         Params {
            int hull<user_name="hull"> = 1;
            int edges<user_name="edges"> = 0;
         };
      };
      FEFLDmethod FEFLDBounds3D<user_name="bounds"> {
         title = "Bounds";
         Params {
            int hull<user_name="hull"> = 1;
            int edges<user_name="edges"> = 0;
         };
      };
      FEFLDmethod FEFLDExtface<user_name="external_faces"> {
         title = "External faces";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEFLDmethod FEFLDExtline<user_name="external_lines"> {
         title = "External lines";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEFLDmethod FEFLDContour2D<user_name="contour"> {
         title = "Contour bands";
         Params {
            int component<user_name="component"> = 0;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEFLDmethod FEFLDContour3D<user_name="contour_slice"> {
         title = "Contour bands on a slice";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int plane<user_name="plane"> = 0;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEFLDmethod FEFLDArContour3D<user_name="contour_slices"> {
         title = "Contour bands on slices";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int nplanes<user_name="nplanes"> = 3;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEFLDmethod FEFLDIsoline2D<user_name="isoline"> {
         title = "Isolines";
         Params {
            int component<user_name="component"> = 0;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEFLDmethod FEFLDIsoline3D<user_name="isoline_slice"> {
         title = "Isolines on a slice";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int plane<user_name="plane"> = 0;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEFLDmethod FEFLDArIsoline3D<user_name="isoline_slices"> {
         title = "Isolines on slices";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int nplanes<user_name="nplanes"> = 3;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEFLDmethod FEFLDMarker<user_name="marker"> {
         title = "Markers";
         Params {
            int component<user_name="component"> = 0;
            double size<user_name="size"> = 0.02;
         };
      };
      FEFLDmethod FEFLDSurfplot2D<user_name="surfplot"> {
         title = "Surface plot";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEFLDmethod FEFLDSurfplot3D<user_name="surfplot_slice"> {
         title = "Surface plot of a slice";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int plane<user_name="plane"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEFLDmethod FEFLDIsosurf<user_name="isosurface"> {
         title = "Isosurface";
         Params {
            double level<user_name="level"> = 0.5;
            int component<user_name="component"> = 0;
         };
      };
      FEFLDmethod FEFLDIsovolume<user_name="isovolume"> {
         title = "Isovolume";
         Params {
            double level<user_name="level"> = 0.5;
            int component<user_name="component"> = 0;
            int above<user_name="above"> = 1;
         };
      };
      FEFLDmethod FEFLDVolren<user_name="volume_render"> {
         title = "Volume rendering";
         Params {
            int component<user_name="component"> = 0;
            float opacity<user_name="opacity"> = 0.5;
         };
      };
      FEFLDmethod FEFLDVector1D<user_name="vector"> {
         title = "Vectors";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEFLDmethod FEFLDVector2D<user_name="vector"> {
         title = "Vectors";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEFLDmethod FEFLDVector3D<user_name="vector"> {
         title = "Vectors";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEFLDmethod FEFLDArVector3D<user_name="vector_arrows"> {
         title = "Arrows";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEFLDmethod FEFLDStream2D<user_name="streamline"> {
         title = "Streamlines";
         Params {
            int nseeds<user_name="nseeds"> = 12;
            int order<user_name="order"> = 4;
            int forw_back<user_name="forw_back"> = 1;
            int max_seg<user_name="max_seg"> = 1000;
         };
      };
      FEFLDmethod FEFLDStream3D<user_name="streamline"> {
         title = "Streamlines";
         Params {
            int nseeds<user_name="nseeds"> = 12;
            int order<user_name="order"> = 4;
            int forw_back<user_name="forw_back"> = 1;
            int max_seg<user_name="max_seg"> = 1000;
         };
      };

      // The application's resampling of scattered points onto a uniform grid, made beside the
      // reader; the methods of the resampled data hang from it.
      group FEEXTFLDScatUni2D {
         int do = 0;
         group exec { group &relative; };
         string+nosave module = "Keltrova.field_cmdtools.FLDScatUni2D";
         omethod tool(.do) = "FEKTMethodToolUpdate";
      };
      FEEXTFLDScatUni2D FEEXTFLDScatUni3D { module = "Keltrova.field_cmdtools.FLDScatUni3D"; };
   };
   library ucd_cmdtools {
      // The remote methods of cell data are those of fields.
      field_cmdtools.FEFLDmethod FEUCDmethod;
      FEUCDmethod FEUCDExtedge2D<user_name="external_edges"> {
         title = "External edges";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDExtedge3D<user_name="external_edges"> {
         title = "External edges";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDExtface2D<user_name="external_faces"> {
         title = "External faces";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDExtface<user_name="external_faces"> {
         title = "External faces";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDExtline2D<user_name="external_lines"> {
         title = "External lines";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDExtline<user_name="external_lines"> {
         title = "External lines";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDMarker<user_name="marker"> {
         title = "Markers";
         Params {
            int component<user_name="component"> = 0;
            double size<user_name="size"> = 0.02;
         };
      };
      FEUCDmethod FEUCDVector1D<user_name="vector"> {
         title = "Vectors";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEUCDmethod FEUCDVector2D<user_name="vector"> {
         title = "Vectors";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEUCDmethod FEUCDArVector3D<user_name="vector_arrows"> {
         title = "Arrows";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEUCDmethod FEUCDOffset2D<user_name="offset"> {
         title = "Offset";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEUCDmethod FEUCDOffset3D<user_name="offset"> {
         title = "Offset";
         Params {
            int component<user_name="component"> = 0;
            double scale<user_name="scale"> = 1.0;
         };
      };
      FEUCDmethod FEUCDArContour3D<user_name="contour_slices"> {
         title = "Contour bands on slices";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int nplanes<user_name="nplanes"> = 3;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEUCDmethod FEUCDArIsoline3D<user_name="isoline_slices"> {
         title = "Isolines on slices";
         Params {
            int component<user_name="component"> = 0;
            int axis<user_name="axis"> = 2;
            int nplanes<user_name="nplanes"> = 3;
            int nlevels<user_name="nlevels"> = 8;
         };
      };
      FEUCDmethod FEUCDIsosurf<user_name="isosurface"> {
         title = "Isosurface";
         Params {
            double level<user_name="level"> = 0.5;
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDIsovolume<user_name="isovolume"> {
         title = "Isovolume";
         Params {
            double level<user_name="level"> = 0.5;
            int component<user_name="component"> = 0;
            int above<user_name="above"> = 1;
         };
      };
      FEUCDmethod FEUCDCellExtface<user_name="cell_external_faces"> {
         title = "External faces of the cells";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDCellToNode1D<user_name="cell_to_node"> {
         title = "Cell data to nodes";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDCellToNode2D<user_name="cell_to_node"> {
         title = "Cell data to nodes";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FEUCDCellToNode3D<user_name="cell_to_node"> {
         title = "Cell data to nodes";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      // The same methods on the node data the server makes of the cell data ("cell_to_node").
      FEUCDMarker FEUCDMarker_CellToNode1D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDVector1D FEUCDVector1D_CellToNode1D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtedge2D FEUCDExtedge2D_CellToNode1D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtedge2D FEUCDExtedge2D_CellToNode2D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtface FEUCDExtface_CellToNode2D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtline FEUCDExtline_CellToNode2D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDMarker FEUCDMarker_CellToNode2D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDVector2D FEUCDVector2D_CellToNode2D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDOffset2D FEUCDOffset2D_CellToNode2D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtedge3D FEUCDExtedge3D_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtface FEUCDExtface_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDExtline FEUCDExtline_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDArContour3D FEUCDArContour3D_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDArIsoline3D FEUCDArIsoline3D_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDMarker FEUCDMarker_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDIsosurf FEUCDIsosurf_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDIsovolume FEUCDIsovolume_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDArVector3D FEUCDArVector3D_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      FEUCDOffset3D FEUCDOffset3D_CellToNode3D { Params { int cell_to_node<user_name="cell_to_node"> = 1; }; };
      // Surfaces of triangles.
      FEUCDmethod FESTLExtedge3D<user_name="external_edges"> {
         title = "External edges";
         Params {
            int component<user_name="component"> = 0;
         };
      };
      FEUCDmethod FESTLExtface<user_name="external_faces"> {
         title = "External faces";
         Params {
            int component<user_name="component"> = 0;
         };
      };

      // The application's conversion of cell data to node data, made beside the reader; the
      // methods of the converted data hang from it.
      group FEEXTUCDCellToNode2D {
         int do = 0;
         group exec { group &relative; };
         string+nosave module = "Keltrova.ucd_cmdtools.UCDCellToNode2D";
         omethod tool(.do) = "FEKTMethodToolUpdate";
      };
      FEEXTUCDCellToNode2D FEEXTUCDCellToNode3D { module = "Keltrova.ucd_cmdtools.UCDCellToNode3D"; };
   };
};
