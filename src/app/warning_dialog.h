// The show-once warning (Keltrova.KTwarningCheckDialog): a warning the user may ask not to see
// again. The wish is kept in the user's settings store as the DWORD named by "reg_key" under
// the "Environment" sub-key (1: do not show); a missing value means the warning is shown.
#pragma once

#include "platform/om/om.h"

// Instance method: takes the remembered wish into "hide_flag". → 1.
int KTwarningCheckDialogInstance(OMobj_id obj, int mask, int seq);
// Delete method: nothing to release. → 1.
int KTwarningCheckDialogDestroy(OMobj_id obj, int mask, int seq);
// Update method ("visible" changed): sets "show_dialog" to 1 when the warning is to be shown,
// 0 when "visible" withdraws it. → 1.
int KTwarningCheckDialogUpdate(OMobj_id obj, int mask, int seq);
// The user confirmed the warning: "show_dialog" goes to 0, and a ticked "hide_flag" is stored.
// → 1.
int KTwarningCheckDialogOnOK(OMobj_id obj, int mask, int seq);
// The dialog itself ("show_dialog" changed to 1): the warning ("title", "message") with the
// buttons "OK" and "Do not show this again", through the program's message path (headless:
// answered from KT_DIALOG_ANSWER, "no" standing for "Do not show this again"). Its answer sets
// "hide_flag" and "ok", which confirms. → 1.
int KTwarningCheckDialogShow(OMobj_id obj, int mask, int seq);
