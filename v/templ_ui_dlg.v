// The widget layer's dialogs: the selection and prompt boxes (windows of their own, shown and
// hidden by "visible"), and the standard dialogs that open when "visible" is set and answer
// through the object: the message box, the file selection box, the print dialog, and the
// application's message, font, colour, file and folder dialogs.
//
// Every dialog answers through "ok" 1 on acceptance and "cancel" 1 on cancellation or closing,
// and sets "visible" back to 0 when it goes away; the answers are never reset to 0 by the
// dialogs themselves.
library UI {
   // Choose one of "strings" or type one: "text" and "selectedItem" (-1 for none) receive the
   // choice on OK, Apply or a double click. "isModal" disables the parent window while shown.
   UIshell UIselectionBox {
      int+notify visible = 0;
      string prompt;
      string+notify strings[];
      int+notify stringdims => array_size(.strings);
      int+notify selectedItem;
      string+notify text;
      string okLabelString;
      string applyLabelString;
      string cancelLabelString;
      int+notify isModal = 0;
      int ok;
      omethod+notify_inst update(.x, .y, .width, .height, .visible, .parent, .title,
                                 .strings, .stringdims, .selectedItem, .text, .isModal,
                                 .pixmap, .cursor, .fontAttributes) = "UIselectionBoxUpdate";
   };

   // Type one line: "text" receives it on OK or Apply.
   UIshell UIpromptBox {
      int+notify visible = 0;
      string prompt;
      string+notify text;
      string okLabelString;
      string applyLabelString;
      string cancelLabelString;
      int+notify isModal = 0;
      int ok;
      omethod+notify_inst update(.x, .y, .width, .height, .visible, .parent, .title, .text,
                                 .isModal, .pixmap, .cursor, .fontAttributes) =
         "UIpromptBoxUpdate";
   };

   // A message with OK, or OK and Cancel ("cancelButton"); "type" picks the icon: 0 error,
   // 1 information, 3 question, 4 warning, anything else none.
   group UImessageBox {
      ptr+nosave cxxhandle;
      UIwinHandle+nosave handle;
      group &parent;
      int+notify visible = 0;
      string title;
      string message;
      int type;
      int isModal;
      int cancelButton;
      int ok;
      int cancel;
      omethod+notify_inst update(.visible) = "UImessageBoxUpdate";
      omethod+notify_deinst destroy = "UImessageBoxDestroy";
   };

   // Choose a file to open, a file to save ("confirmFileWrite": asks before overwriting) or,
   // with "typeMask" "directory", a folder; "filename" gives the start and receives the choice,
   // "searchPattern" the file types offered (several separated by ";", a folder in front).
   group UIfileSB {
      ptr+nosave cxxhandle;
      UIwinHandle+nosave handle;
      group &parent;
      int+notify visible = 0;
      string title;
      string filename;
      string searchPattern;
      string typeMask;
      int confirmFileWrite;
      int ok;
      int cancel;
      omethod+notify_inst update(.visible) = "UIfileSBUpdate";
      omethod+notify_deinst destroy = "UIfileSBDestroy";
   };

   // The printer set-up: printer, paper and orientation (1 portrait, 0 landscape). After OK,
   // "colors" (1 colour), "orientation" and "size" (the paper-size code) describe the choice,
   // and "devMode" and "devNames" the printer for whatever prints.
   group UIprintDialog {
      UIwinHandle+nosave handle;
      int+notify visible = 0;
      int orientation;
      int colors;
      int size;
      ptr+nosave devMode;
      ptr+nosave devNames;
      int ok;
      int cancel;
      omethod+notify_inst update(.visible) = "UIprintDialogUpdate";
      omethod+notify_deinst destroy = "UIprintDialogDestroy";
   };
};

library Keltrova {
   // A message box with the buttons and icon of "style" (the standard message-box bits); the
   // button that closed it is written 1.
   group KTUImessageBoxEx {
      group &parent;
      int+notify visible = 0;
      string title;
      string message;
      int style;
      int primaryLanguage;
      int subLanguage;
      int ok;
      int cancel;
      int abort;
      int retry;
      int ignore;
      int yes;
      int no;
      omethod update(.visible) = "KTUImessageBoxExUpdate";
   };

   // A font chooser: "font" in the X logical font form, the text colour, the effects.
   group KTUIfontDialog {
      group &parent;
      int+notify visible = 0;
      double red = 1;
      double green = 1;
      double blue = 1;
      string font;
      int strikeout;
      int underline;
      int charset;
      int mask;
      int applyButton;
      int ok;
      int cancel;
      omethod update(.visible) = "KTUIfontDialogUpdate";
   };

   // A colour chooser with sixteen custom colours ("cust_colors": 48 values, red, green and blue
   // per colour).
   group KTUIcolorDialog {
      group &parent;
      int+notify visible = 0;
      double red = 1;
      double green = 1;
      double blue = 1;
      float cust_colors[];
      string cust_colors_str[];
      int ok;
      int cancel;
      omethod update(.visible) = "KTUIcolorDialogUpdate";
   };

   // Files to open or to save, with the application's groups of file types as filters.
   group KTUIfileDialog {
      group &parent;
      int+notify visible = 0;
      int isModal;
      int confirmFileWrite;
      int allow_multi_select;
      int nNO;
      string title;
      string field_types_name;
      string field_types;
      string geom_types_name;
      string geom_types;
      string image_types_name;
      string image_types;
      string ucd_types_name;
      string ucd_types;
      string kltv_types_name;
      string kltv_types;
      string all_types_name;
      string all_types;
      string current_directory;
      string filename;
      string default_ext;
      string filetitle;
      int multi_filenum;
      string multi_filenames[];
      string multi_file_directory;
      int ok;
      int cancel;
      omethod update(.visible) = "KTUIfileDialogUpdate";
   };

   // A folder, started at "directory" (made when it does not exist, removed again on cancel).
   group KTUIdirectoryDialog {
      group &parent;
      int+notify visible = 0;
      string directory;
      string title;
      int ok;
      int cancel;
      omethod update(.visible) = "KTUIdirectoryDialogUpdate";
   };

   // The application's question box: Yes and No ("button_type" 0), Yes and Cancel (1) or all
   // three (any other), the icon of "icon_type" (0 error, 1 question, 2 information, any other
   // warning) and the labels given (unset: the default labels of the user's language; empty: a
   // button without text). Setting "visible" shows it over the window of "parent"; the answer
   // goes into "result" (0 Yes, 1 No, 2 Cancel) and "visible" goes back to 0.
   group KTUIcustomMessageBox {
      group &parent;
      int+notify visible = 0;
      string Caption;
      string Text;
      int button_type;
      int icon_type;
      string label_yes;
      string label_no;
      string label_cancel;
      int result;
      omethod Update(.visible) = "Keltrova_KTUIcustomMessageBox__Update__stub";
   };

   // The list of data items to delete: "list" is shown in a window ("message" above it,
   // Japanese texts unless "japanese" is 0); the user takes some entries away (Delete, or the
   // Delete key) or all of them (Delete All). The entries taken away go into "SelectedItem" and
   // "delete" or "delete_all" is set to 1: what the object is connected to does the deleting.
   // Every closing leaves "SelectedItem" empty and "visible" 0.
   group KTUIdeleteDialog {
      ptr+nosave local_ptr;
      int+notify visible = 0;
      string list[];
      string message;
      int japanese;
      string SelectedItem[];
      int delete;
      int delete_all;
      omethod+notify_inst instance = "KTUIdeleteDialogInstance";
      omethod update(.visible) = "KTUIdeleteDialogUpdate";
      omethod+notify_deinst destroy = "KTUIdeleteDialogDestroy";
   };
};
