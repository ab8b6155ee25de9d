// A warning the user may ask not to see again.
library Keltrova {
   // Setting "visible" to 1 asks for the warning: unless the user asked not to see it again,
   // "show_dialog" goes to 1 and the warning ("title", "message") is shown with the buttons "OK"
   // and "Do not show this again"; 0 withdraws it. The wish is kept in the user's settings
   // store as the value named "reg_key" under "SOFTWARE\Norvane\Keltrova12.0\Environment", so
   // that every warning with the same "reg_key" stays hidden from then on, in later runs too;
   // an empty "reg_key" keeps it for this object only. "ok" counts the confirmations.
   group KTwarningCheckDialog {
      int visible = 0;
      int show_dialog = 0;
      int hide_flag = 0;
      string reg_key = "";
      string title = "Keltrova";
      string message = "";
      int ok = 0;
      omethod+notify_inst instance = "KTwarningCheckDialogInstance";
      omethod update(.visible) = "KTwarningCheckDialogUpdate";
      omethod show(.show_dialog) = "KTwarningCheckDialogShow";
      omethod OnOK(.ok) = "KTwarningCheckDialogOnOK";
      omethod+notify_deinst destroy = "KTwarningCheckDialogDestroy";
   };
};
