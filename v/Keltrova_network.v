// The network-building object: from the data-type code of a file just typed and probed it
// builds the viewer, the reader and the method modules of the file (or adds them to the
// network), and it removes loaded data again. Its arrays keep one row per reader loaded, in
// the order of loading; saved application files and later builds read them.
//
// This file loads before the reader types (file-name order): the file typing and probe that
// feed "config" and "filename" are added to the type in templ_scene_readers_network.v.
library Keltrova {
   group KTnetwork {
      // The data-type code of the file (from the probe), the file itself, and how its reader
      // reads it ("module", "executable", "data_type", handed on to the reader).
      int config = 0;
      string filename;
      string module;
      string executable;
      string data_type;
      // 3: add the data to the network; anything else: replace the network.
      int case = 0;
      // The application object and the controller the texts name.
      string appl_name = "Keltrova";
      string control_name = "Keltrovacontroller";
      // One row per reader: its name, its data-type code (as text) and its display name.
      string list[];
      string ktconfig[];
      string list_alias[];
      // The last data set loaded whose type has method modules.
      int dataname_config = 0;
      string data_name;
      // 0 after a change that is not saved yet; 1 once a build is done; 1 when the network
      // has been cleared; -22 when no reader could be made.
      int saved = 1;
      int done = 0;
      int empty = 1;
      int err_no = 0;
      // A change of "delete_all" removes everything; a change of "delete" removes the readers
      // whose display names "del_names" holds.
      int delete_all;
      int delete;
      string del_names[];
      omethod build(.config, .case, .filename, .list) = "KTcreate_modules_update";
      omethod remove(.delete_all, .delete) = "KTdelete_modules_update";
   };
};
