// Menus of shells: a shell's "menu" refers to a command list whose entries (in "cmdList", in menu
// order) are commands, options (UI.UIoption), separators and nested command lists, which become
// pull-down menus. An entry with "visible" 0 is left out; "label" is its text (the object's
// name when unset). Each command and option is given a menu command id, written into its "id";
// choosing it writes "do" 1 and, for an option, toggles "set" (a radio list's options: sets it
// and clears the others). "active" 0 greys a command out; an option is enabled only while its
// "active" is 1. "accelerator" is a key such as "Ctrl<Key>O" or "AltShift<Key>F5" and
// "acceleratorText" the text shown after the label for it; "message" is shown in the status bar
// while the pointer is over the item.

library UI {
   group UIcmdList {
      group &cmdList[];
      int dims => array_size(cmdList);
      int radioBehavior = 0;
      int visible = 1;
      string label;
   };

   // A list whose options form a radio group; "selectedItem" and "selectedCmd" follow the first
   // entry that is set whenever the list changes.
   UIcmdList UIradioList {
      radioBehavior = 1;
      int selectedItem = -1;
      group &selectedCmd;
      omethod+notify_inst update(.cmdList) = "UIradioListUpdate";
   };

   group UIcmd {
      string label;
      int+notify active = 1;
      int visible = 1;
      int id;
      int do = 0;
      string message;
      string accelerator;
      string acceleratorText;
      omethod update(.active) = "UIcmdUpdate";
      omethod+notify_deinst delete = "UIcmdDelete";
   };

   group UImenuSeparator {
      int visible = 1;
   };

   // The layout editor: while "isActive" is set a right double click selects a window to move,
   // resize, re-parent (drop it over another container) or delete (Backspace); "snapToGrid"
   // keeps edges on a 10-pixel grid; "group" and "ungroup" make the selection's clicks go to
   // its parent or not. A selected window whose "layout.edit" is 1 has its path written into
   // the string objects named by "edit_obj_path" and "disp_obj_path".
   group UIlayoutEditor {
      int isActive = 0;
      int snapToGrid = 0;
      int group;
      int ungroup;
      string edit_obj_path;
      string disp_obj_path;
      omethod+notify_inst update(.isActive, .snapToGrid, .group, .ungroup, .edit_obj_path,
                                 .disp_obj_path) = "UIlayoutEditorUpdate";
   };

   // A dialog holding whatever windows name it as their parent, with OK and Cancel along the
   // bottom ("okButton" or "cancelButton" 0 leaves that one out). OK writes "ok" 1, Cancel,
   // Escape and closing write "cancel" 1, and each writes "visible" 0 and hides the dialog.
   // Unset "x" and "y" centre it on its parent's window. While an "isModal" dialog is shown it
   // stays on top and its parent's window is disabled.
   UIshell UItemplateDialog {
      int+notify visible = 0;
      int+notify isModal = 0;
      int+notify okButton = 1;
      int+notify cancelButton = 1;
      string+notify okLabelString;
      string+notify cancelLabelString;
      int ok;
      omethod+notify_inst instance = "UItemplateDialogInstance";
      omethod update(.x, .y, .width, .height, .visible, .parent, .title, .isModal, .okButton,
                     .cancelButton, .okLabelString, .cancelLabelString, .pixmap, .cursor,
                     .fontAttributes) = "UItemplateDialogUpdate";
   };
};

// The help opener: setting "trigger" opens the help. With "stLocale" "C" the file "stFilename"
// is opened by the desktop's program for its type ("fSuccess" 1, or "err_no" -29 when that
// fails); otherwise the compiled help file "stFilename_chm" goes to its viewer. A missing file
// gives "err_no" -1. "hwnd_flag" 0 or more decides whether the opening acts for the program's
// main window (then "verb" is not used); unset, only the first opening of the run does, or
// every one while "fe_hpc" is 1.
library Keltrova {
   group KTmime {
      int trigger;
      string stFilename;
      string stFilename_chm;
      string stFilename_chm_name;
      string stLocale = "C";
      int fSuccess = 0;
      int err_no = 0;
      int hwnd_flag;
      int fe_hpc = 0;
      string verb;
      string parameters;
      string directory;
      omethod update(.trigger) = "Keltrova_KTmime__update__stub";
      omethod+notify_inst update_hpc(.fe_hpc) = "Keltrova_KTmime__update_hpc__stub";
   };
};

// What a command item needs beyond its controls' use to stand in a menu: its menu command id,
// "do" written when it is chosen, an accelerator, and the method that keeps its menu item's
// check mark and enabled state in step.
library UI {
   UIoption {
      int visible = 1;
      int id;
      int do = 0;
      string accelerator;
      string acceleratorText;
      omethod update(.set, .active) = "UIoptionUpdate";
   };
};
