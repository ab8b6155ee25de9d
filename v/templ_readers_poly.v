// The reader modules of polygon files (OBJ with MTL materials, PLY, legacy VTK; data type
// "polygon") and triangle files (RAW, TIN, ASCII and binary STL, SLP; data type "triangle").
// Their records fill "outFld": nodes, and cell sets of polygons ("Polyhedron") or triangles
// ("Tri") named after the file's groups or solids, with a colour per cell (cell data id 667)
// where the file gives colours.
//
// Loads after templ_readers.v.
library Keltrova {
   KTreader_templ KTpolygonReader {
      data_type = "polygon";
      Field+nosave outFld;
   };
   KTreader_templ KTtriangleReader {
      data_type = "triangle";
      Field+nosave outFld;
   };
};
