// The print dialog: a UIprintDialog object shown as the printer set-up (printer, paper size,
// orientation). No window of the layer is made for it.
//
// When the object is made it takes the default printer's settings; when "visible" turns
// non-zero the dialog opens, preset to "orientation" (1 portrait, 0 landscape), and runs to its
// end before the update method returns. OK writes "colors" (1 colour), "orientation", "size" (the
// paper-size code of the standard device modes: 1 letter, 9 A4, ...), "ok" 1 and the printer for
// whatever prints: "devMode" a QPrinter with the chosen settings and "devNames" a UIprinterNames.
// Cancel writes "cancel" 1 and keeps the rest. Both write "visible" 0. While a dialog is open the
// "window" of "handle" holds 1, so a second opening is refused.
//
// The object owns the two blocks: a block replaced by a newer one is released, and both are
// released when the object goes.
#pragma once

#include <string>

#include "platform/om/om.h"

class QPrinter;

// The names of the printer a "devMode" describes.
struct UIprinterNames {
    std::string driver;  // "native" for a printer of the system, "pdf" for a file
    std::string device;  // the printer's name (empty for a file)
    std::string output;  // the output file, when printing to a file
};

// Methods. Instance → 1 (0 off screen). Update → 1, or 0 off screen, when the busy marker cannot
// be read or a dialog is already open. Destroy releases the blocks → 1.
int UIprintDialogInstance(OMobj_id obj, int mask, int seq);
int UIprintDialogUpdate(OMobj_id obj, int mask, int seq);
int UIprintDialogDestroy(OMobj_id obj, int mask, int seq);

// The blocks the object refers to, when they are this layer's (null otherwise).
QPrinter* UIprintDialogPrinter(OMobj_id obj);
const UIprinterNames* UIprintDialogNames(OMobj_id obj);
