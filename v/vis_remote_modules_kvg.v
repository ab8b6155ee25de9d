// The KVG geometry reader the front end's KVG reader control adds, one per update.
//
// Loads after templ_scene_readers.v (file-name order), whose reader it holds.
library Keltrova {
   library DataIO {
      // A KVG geometry reader of the front end: the file "filename", the panel it sits in
      // ("KVG_UIin"), its object tree ("obj") and the group of its options ("UIoption").
      group FEKTkvgeoReader {
         string filename;
         group &KVG_UIin;
         KTkvgeoReader reader { filename => <-.filename; };
         group &obj => reader.out;
         group UIoption;
      };
   };
};
