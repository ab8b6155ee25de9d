// The registration of this area's entry points by name: process control, the recent-file list
// and the error display.
#include <iterator>

#include "platform/base/func_registry.h"
#include "src/app/app_methods.h"
#include "src/app/error_display.h"
#include "src/app/process_control.h"
#include "src/app/recent_files.h"
#include "src/app/warning_dialog.h"

// Hands one fixed table of function-and-name pairs to the function registry in a single call, so
// that code holding just a name as text can reach the function behind it; nothing listed is run
// here.
int KTshell_parts_register() {
    // The compiler does not check a row's text against its function: renaming a function means
    // changing both halves, and the text must stay as its users spell it.
    static const OMnamed_func kMethods[] = {
        {OMgeneric(KTcontrol_process_instance), "KTcontrol_process_instance"},
        {OMgeneric(KTcontrol_process_update), "KTcontrol_process_update"},
        {OMgeneric(KTcontrol_process_delete), "KTcontrol_process_delete"},
        {OMgeneric(KTcontrolMRU_instance), "KTcontrolMRU_instance"},
        {OMgeneric(KTcontrolMRU_update), "KTcontrolMRU_update"},
        {OMgeneric(KTcontrolMRU_delete_item), "KTcontrolMRU_delete_item"},
        {OMgeneric(KTcontrolMRU_delete), "KTcontrolMRU_delete"},
        {OMgeneric(KTShowErrorMsgInst), "KTShowErrorMsgInst"},
        {OMgeneric(KTShowErrorMsgUpdate), "KTShowErrorMsgUpdate"},
        {OMgeneric(KTShowErrorMsgShow), "KTShowErrorMsgShow"},
        {OMgeneric(KTwarningCheckDialogInstance), "KTwarningCheckDialogInstance"},
        {OMgeneric(KTwarningCheckDialogDestroy), "KTwarningCheckDialogDestroy"},
        {OMgeneric(KTwarningCheckDialogUpdate), "KTwarningCheckDialogUpdate"},
        {OMgeneric(KTwarningCheckDialogOnOK), "KTwarningCheckDialogOnOK"},
        {OMgeneric(KTwarningCheckDialogShow), "KTwarningCheckDialogShow"},
    };
    // The count is taken from the table itself, 15 for the present rows, so a new row needs no
    // other edit; the registry's result goes back to the caller unchanged.
    return OMadd_named_funcs(kMethods, static_cast<int>(std::size(kMethods)));
}
