// The objects that carry a data file from its name to a loaded field: the data object with the
// reader and writer catalogues, file typing by suffix, the content probe, the data-type change
// rule and the reader module. Failures are codes in "err_no"; the method results mean nothing.
//
// Loads after templ.v: the reader's output is a Field.
library Keltrova {
   // The catalogues, loaded when the object is instanced: one row per entry in each array.
   group KTdata_obj {
      string read_module[];
      string read_executable[];
      string read_file_suffix[];
      string read_data_type[];
      string read_comment[];
      string read_help[];
      string read_searchPattern;
      string read_IsearchPattern;
      string read_FsearchPattern;
      string read_UsearchPattern;
      string read_GsearchPattern;
      string read_VsearchPattern;
      string read_db_version;
      string write_module[];
      string write_executable[];
      string write_file_suffix[];
      string write_data_type[];
      string write_comment[];
      string write_help[];
      string write_searchPattern;
      string write_IsearchPattern;
      string write_FsearchPattern;
      string write_UsearchPattern;
      string write_GsearchPattern;
      string write_VsearchPattern;
      string write_db_version;
      string versionString;
      omethod+notify_inst inst = "KTinst_data_obj";
      omethod+notify_deinst del = "KTdel_data_obj";
   };

   // Types a file by its suffix: the catalogue row of the suffix gives the module keyword, the
   // finished converter command line and the data type.
   group KTfile_type {
      string filename;
      // The reader catalogue's columns, of equal length (connected from a data object).
      string file_suffixes[];
      string modules[];
      string executables[];
      string data_types[];
      string comments[];
      string helps[];
      // Converter options for CAD files.
      group options {
         int render_q = 10;
         int render_m = 1;
         int seg = 25;
         int text = 0;
         int cad_option = 0;
      };
      // With "require" set every file must probe to the code of the first ("old_one").
      int require = 0;
      int old_one = 0;
      int current = 0;
      string file_suffix;
      string module;
      string executable;
      string data_type;
      string comment;
      string help;
      int data_type_index;
      string ok_filename;
      string basename;
      int err_no = 0;
      omethod update(.filename) = "KTfilename_to_type_update";
   };

   // Probes the typed file when "trigger" changes: the code in "config", or a failure in
   // "err_no". "ok_filename" is the file that passed, empty after a failure: what a reader
   // module built for the probed data may read.
   group KTcheck_data {
      prim trigger;
      string filename;
      string executable;
      string module;
      string data_type;
      int config;
      int err_no = 0;
      string ok_filename;
      omethod update(.trigger) = "KTcheck_data_update";
   };

   // How a newly loaded data type relates to the one the network is built for ("status").
   group KTcheck3 {
      string new_type;
      string old_type;
      string old_old_type;
      int empty = 0;
      int cancel;
      int delete;
      int status;
      omethod update(.new_type, .cancel, .delete, .empty) = "KTcheck3_update";
   };

   // The reader module: the record of its data type reads "filename" into "out"; "done" gets
   // the type code of what was read, "err_no" the code of a failure.
   group KTreader_templ {
      string filename;
      string module;
      string executable;
      string data_type;
      // The reader record chosen for the data type; reading waits for it.
      ptr+req func_ptr;
      Field+nosave out;
      int done;
      int err_no;
      omethod+notify_inst inst(.data_type) = "KTreader_instance";
      omethod update(.filename, .module, .executable, .func_ptr) = "KTreader_update";
      omethod+notify_deinst del = "KTreader_delete";
   };

   // A data file from its name to "out": catalogue, typing, probe and reader strung together.
   macro KTread_data_file {
      string filename;
      KTdata_obj data;
      KTfile_type typing {
         filename => <-.filename;
         file_suffixes => <-.data.read_file_suffix;
         modules => <-.data.read_module;
         executables => <-.data.read_executable;
         data_types => <-.data.read_data_type;
         comments => <-.data.read_comment;
         helps => <-.data.read_help;
      };
      KTcheck_data probe {
         trigger => <-.typing.ok_filename;
         filename => <-.typing.ok_filename;
         executable => <-.typing.executable;
         module => <-.typing.module;
         data_type => <-.typing.data_type;
      };
      // The reader reads what the probe let through, and takes the rest from the probe too, so
      // that it runs after the probe: a file the probe could not open, or refused, is told
      // once, by the probe, and the reader leaves -1 in "err_no" without a word.
      KTreader_templ reader {
         filename => <-.probe.ok_filename;
         module => <-.probe.module;
         executable => <-.probe.executable;
         data_type => <-.probe.data_type;
      };
      olink out => reader.out;
      int done => reader.done;
      int err_no => reader.err_no;
      int config => probe.config;
   };
};
