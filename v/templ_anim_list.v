// Animation lists and numbered image sequences of a view.
//
// An animation list is a list file (first line "# Keltrova Anim", then the frame count and one
// image a line) or an applet page ("<! Keltrova Animation File 2.0>" with the applet's
// IMAGESOURCE, FRAME and SUFFIX parameters).
library Keltrova {
   // Converts every image of the list "filename" into the JPEG files T0000001.jpg, ... of the
   // folder "target_dir" (JPEG images are copied, others go through the converter "imgconv").
   // Sets "version" and "no_of_frames" and "done", or "err_no": -1 the list cannot be read,
   // -2 it is no list, is incomplete, or a frame failed, -22 the target folder is not there.
   group KTanimReader {
      string filename;
      string target_dir;
      int version = 0;
      int no_of_frames = 0;
      int done = 0;
      int err_no = 0;
      omethod update(.filename, .target_dir) = "KTanimReaderUpdate";
   };
   // While "active" is set, lists in "image_filenames" the images of the list "filename" that
   // are there; "no_of_frames" counts every frame the list names.
   group KTKTFReader {
      string filename;
      string target_dir;
      int active = 1;
      string image_filename;
      string image_filenames[];
      int version = 0;
      int no_of_frames = 0;
      int done = 0;
      int err_no = 0;
      omethod update(.active, .filename, .target_dir) = "KTKTFReaderUpdate";
   };
   // Saves a played sequence as numbered image files: "filename" names the first of them
   // (e.g. "shots/frame.tif" gives shots/frame0000.tif, shots/frame0001.tif, ...; "digit"
   // digits, 4 outside 1..10, wider numbers written whole). "start" prepares the connected
   // image writer's settings and plays from frame 0; each played frame sets "image_filename"
   // and "save_trigger"; "stop" restores the player.
   group AnimSaveImages {
      string filename;
      string header;
      string suffix;
      int format = 1;
      int flip = 0;
      int compresstype = 0;
      int depth = 0;
      int reducetype = 0;
      int connect_field = 0;
      int play = 0;
      int current_frame = 0;
      int speed = 10;
      int cycle = 0;
      int autoshot = 0;
      int prev_current_frame = 0;
      int prev_speed = 10;
      int prev_cycle = 0;
      int digit = 4;
      string image_filename;
      int save_trigger = 0;
      int start = 0;
      int stop = 0;
      omethod+notify_inst inst = "KTAnimSaveImagesInst";
      omethod update(.start) = "KTKTAnimSaveImagesUpdate";
      omethod save_file(.current_frame) = "KTAnimSaveImagesSaveFile";
      omethod stop_saving(.stop) = "KTKTAnimSaveImagesStop";
      omethod+notify_deinst deinst = "KTAnimSaveImagesDeInst";
   };
};
