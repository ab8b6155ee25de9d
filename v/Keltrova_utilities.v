// Small utility objects of the application: files copied, converted and written, the folders
// of a movie, a temporary folder of the object's own, the sound files of a folder, texts of
// the user's settings store, strings joined, a document opened with the desktop's program and
// the list of plug-in filters.
//
// Most of them act when their "trigger" changes and report in "success" (1 done, 0 failed).
// Paths may use the platform's variables ("$XP_PATH<0>", "$TEMP", "$HOME").
library Keltrova {
   // Copies "src_file" to "dst_file"; the destination takes the new content only once it is
   // whole.
   group KTcopyFile {
      string src_file;
      string dst_file;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTcopyFile__update__stub";
   };
   group KTtransFile {
      string src_file;
      string dst_file;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTtransFile__update__stub";
   };

   // Copies the frame files "prefix" + seven-digit number (from 1) + "." + "suffix" from
   // "src_dir" to "dst_dir"; "success" is 1 when every one of them arrived.
   group KTcopyFiles {
      string src_dir;
      string dst_dir;
      string prefix = "img";
      string suffix = "bmp";
      int no_of_files = 0;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTcopyFiles__update__stub";
   };

   // Converts the captured images "imcap_prefix" + take + "_" + frame + "." + "imcap_suffix"
   // of "src_dir" (the first take found) into the frame files of "dst_dir", twice: with
   // "suffix" and with "no_comp_suffix", through the image converter.
   group KTtransFiles {
      string src_dir;
      string dst_dir;
      string imcap_prefix;
      string imcap_suffix;
      string prefix = "img";
      string suffix = "jpg";
      string no_comp_suffix = "bmp";
      int no_of_files = 0;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTtransFiles__update__stub";
   };

   // Writes the text "buffer" to the file "filename" (lines end with a carriage return and a
   // line feed); a write that fails leaves the file as it was.
   group KTsaveFile {
      int trigger;
      string filename;
      string buffer;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTsaveFile__update__stub";
   };

   // Makes the movie folder "directory" when it is missing, and in it (or in the temporary
   // folder) the frame and sound folders; a frame or sound folder that an earlier run made is
   // emptied. A folder the program did not make is never emptied.
   group KTprepareMaking {
      string directory;
      int success = 0;
      string frame_dir;
      string audio_dir;
      omethod update(.directory, .frame_dir, .audio_dir) =
         "Keltrova_KTprepareMaking__update__stub";
   };

   // A fresh folder of its own below the user's temporary folder, named after "prefix", from
   // the object's making to its removal; its path is in "directory".
   group KTtempDir {
      string prefix = "kt";
      string+nosave directory;
      int+nosave success = 0;
      omethod+notify_inst constructor = "Keltrova_KTtempDir__constructor__stub";
      omethod+notify_deinst destructor = "Keltrova_KTtempDir__destructor__stub";
   };

   // The names of the ".au" files of "audio_dir", in name order, separated by "||".
   group KTgetSoundList {
      string+nosave sounds;
      int trigger;
      int success = 0;
      string audio_dir;
      omethod update(.trigger) = "Keltrova_KTgetSoundList__update__stub";
   };

   // The text "key" under "software\" + "vender" in the user's settings store: read into
   // "value" (which keeps its value when there is no such text), or written from "value".
   group KTgetRegKey {
      string vender;
      string key;
      string value;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTgetRegKey__update__stub";
   };
   group KTsetRegKey {
      string vender;
      string key;
      string value;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTsetRegKey__update__stub";
   };

   // The strings of "str_in", each followed by a line feed, as one text.
   group KTcombine_str {
      string str_in[];
      string+nosave str_out;
      omethod+notify_inst update(.str_in) = "Keltrova_KTcombine_str__Update__stub";
   };

   // Opens "filename" with the desktop's program for its type.
   group KTDDEApp {
      string filename;
      int trigger;
      int success = 0;
      omethod update(.trigger) = "Keltrova_KTDDEApp__update__stub";
   };

   // The plug-in filters of the installation's "functions" folder: their labels into the
   // string array "plugins" refers to, their library names into the one "plugin_dlls" refers
   // to, the last entry of both the one that removes the filter; "size" is the number of
   // entries. "selected" is the user's choice, for the filter module.
   group KTload_plugin {
      string &plugins[];
      int+nosave size = 0;
      string &plugin_dlls[];
      int selected = 0;
      omethod+notify_inst Init = "Keltrova_KTload_plugin__Init__stub";
   };
};
