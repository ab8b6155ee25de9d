// File access for networks. A file_obj opens the file "name" (again whenever anything of it
// changes) and keeps the stream; the value objects read from it on every request, nothing is
// stored: a position after a pattern, after lines or after words (each starting at its own
// "offset", so they chain), and the value or array at a position. "type" is the data type of
// the values in the file (0 char, 1 byte, 2 short, 3 int, 4 float, 5 double, 6 long);
// "ascii_binary" 0 text, 1 native binary, 2 XDR; "columns" of a text file flag the wanted
// columns of a row; "stride" of a binary file puts the wanted elements that many apart.
library GMOD {
   group file_obj<cstruct="FileStruct"> {
      string+notify+req name;
      ptr+nosave fptr;
      int+nosave status = 0;
      int+nosave cur_offset = 0;
      cmethod update = "FileUpdate";
      cmethod+notify_deinst del = "FileDel";
   };
   Tfile_find_expr file_find_expr {
      group &file;
      int offset = 0;
      string pattern;
   };
   Tfile_skip_lines file_skip_lines {
      group &file;
      int offset = 0;
      int nlines = 0;
   };
   Tfile_skip_words file_skip_words {
      group &file;
      int offset = 0;
      int nwords = 0;
   };
   // Read as a single value (connected to a scalar) ...
   Tfile_obj file_value {
      group &file;
      int offset = 0;
      int type = 5;
      int ascii_binary = 0;
      int columns[] = {1};
      int stride = 1;
   };
   // ... or as the whole array (connected to an array).
   Tfile_obj file_array[] {
      group &file;
      int offset = 0;
      int type = 5;
      int ascii_binary = 0;
      int columns[] = {1};
      int stride = 1;
   };
};
