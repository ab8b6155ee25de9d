// The writer module with its ZIV image writer, the field file writer, the field report module
// and the image reader module. Outcomes are values ("done", "err_no", "message", "notes"); the
// method results mean nothing.
//
// Loads after templ_readers.v: the image reader is a reader module.
library Keltrova {
   // Saves the field on "in" as "filename" when the name changes: "module" ("builtin" or the
   // catalogue keyword of a converter), "executable" (the converter's command) and "data_type"
   // (only "image" is written) come from the writer catalogue. "done" is 1 after a write,
   // "err_no" -1 when the output could not be opened, -3 when it could not be written.
   group KTwriter_templ {
      Field &in;
      string filename;
      string module;
      string executable;
      string data_type;
      int done;
      int err_no;
      omethod update(.filename) = "KTwriter_update";
   };

   // Writes the structured field on "input" as a field file with its data in the same file,
   // whenever the name or the field changes.
   group KTWriteField {
      string filename;
      Field &input;
      omethod update(.filename, .input) = "KTWriteField_update";
   };

   // Writes a report of "field_to_print" into "filename" (the user's temporary folder when
   // unset) each time "trigger" changes. The flags choose the sections; lists show "nvals"
   // entries from "start_index", spread over the whole list when it is negative.
   group DVprint_field {
      prim trigger;
      Mesh &field_to_print;
      string filename;
      int gridout = 1;
      int cellout = 1;
      int nodesout = 1;
      int xformout = 1;
      int htmlout = 0;
      int allout = 0;
      long nvals = 10;
      long start_index = -1;
      string message;
      string notes;
      omethod update(.trigger) = "DVprint_field_update";
   };

   // The reader module of ZIV image files: a 2-D uniform field of byte colours. With "flip" set
   // the file's first row stays node row 0; without it the picture is turned upside down.
   KTreader_templ KTimageReader {
      int flip = 0;
      Field+Mesh_Unif out;
   };
};
