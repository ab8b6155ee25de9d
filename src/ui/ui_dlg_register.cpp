/*
 * Enters the dialogs' methods into the function registry under their names, so that they can be
 * found there by text. One pass over three static tables hands each pair of function and name to
 * OMadd_named_func, and the results are gathered into a single 1 or 0.
 */
#include "src/ui/ui_dlg_register.h"

#include "platform/base/func_registry.h"
#include "src/ui/ui_custom_message_box.h"
#include "src/ui/ui_delete_dialog.h"
#include "src/ui/ui_file_choosers.h"
#include "src/ui/ui_file_sb.h"
#include "src/ui/ui_font_colour_dialogs.h"
#include "src/ui/ui_message_box.h"
#include "src/ui/ui_print_dialog.h"
#include "src/ui/ui_selection_box.h"

int UIdlg_register() {
    using Method = int (*)(OMobj_id, int, int);
    struct Named {
        Method fn;
        const char* name;
    };
    // Each name is the spelling of its function, and the compiler checks the function but not the
    // text. Renaming a method therefore means changing both halves of its entry. The shared type
    // Method holds only functions of the form (object, mask, sequence).
    static const Named kMethods[] = {
        {&UIselectionBoxInstance, "UIselectionBoxInstance"},
        {&UIselectionBoxUpdate, "UIselectionBoxUpdate"},
        {&UIpromptBoxInstance, "UIpromptBoxInstance"},
        {&UIpromptBoxUpdate, "UIpromptBoxUpdate"},
        {&UImessageBoxInstance, "UImessageBoxInstance"},
        {&UImessageBoxUpdate, "UImessageBoxUpdate"},
        {&UImessageBoxDestroy, "UImessageBoxDestroy"},
        {&KTUImessageBoxExUpdate, "KTUImessageBoxExUpdate"},
        {&UIfileSBInstance, "UIfileSBInstance"},
        {&UIfileSBUpdate, "UIfileSBUpdate"},
        {&UIfileSBDestroy, "UIfileSBDestroy"},
        {&UIprintDialogInstance, "UIprintDialogInstance"},
        {&UIprintDialogUpdate, "UIprintDialogUpdate"},
        {&UIprintDialogDestroy, "UIprintDialogDestroy"},
        {&KTUIfontDialogUpdate, "KTUIfontDialogUpdate"},
        {&KTUIcolorDialogUpdate, "KTUIcolorDialogUpdate"},
        {&KTUIfileDialogUpdate, "KTUIfileDialogUpdate"},
        {&KTUIdirectoryDialogUpdate, "KTUIdirectoryDialogUpdate"},
    };
    int ok = 1;
    // A refused entry does not end the loop: the rest are still registered, and ok stays 0 to the
    // end.
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    // The application's own dialogs: the delete list and the question box's type binding.
    static const Named kDeleteDialog[] = {
        {&KTUIdeleteDialogInstance, "KTUIdeleteDialogInstance"},
        {&KTUIdeleteDialogUpdate, "KTUIdeleteDialogUpdate"},
        {&KTUIdeleteDialogDestroy, "KTUIdeleteDialogDestroy"},
    };
    for (const Named& m : kDeleteDialog)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    // These entries go through OMgeneric into the registry's own entry type, so the compiler does
    // not check them against Method as it does those above.
    static const OMnamed_func kMessageBox[] = {
        {OMgeneric(&Keltrova_KTUIcustomMessageBox__inst), "Keltrova_KTUIcustomMessageBox__inst"},
        {OMgeneric(&Keltrova_KTUIcustomMessageBox__free), "Keltrova_KTUIcustomMessageBox__free"},
        {OMgeneric(&Keltrova_KTUIcustomMessageBox__Update__stub),
         "Keltrova_KTUIcustomMessageBox__Update__stub"},
    };
    for (const OMnamed_func& entry : kMessageBox)
        if (OMadd_named_func(entry.func, entry.name) != 1) ok = 0;
    return ok;
}
