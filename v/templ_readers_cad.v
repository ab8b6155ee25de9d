// The reader modules of LightWave files and DXF drawings.
//
// Loads after templ_readers.v.
library Keltrova {
   // A LightWave object or scene: one field per object that has nodes, placed by its "xform";
   // "name" is the file's name without its folder and suffix.
   KTreader_templ KTlwoReader {
      Field+nosave fields[];
      string name;
   };

   // A DXF drawing: its entities in "outFld", one node where corners meet exactly.
   KTreader_templ KTdxfReader {
      Field+nosave outFld;
   };
};
