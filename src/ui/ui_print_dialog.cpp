/*
 * Keeps a QPrinter and its names on an object and lets the user change them through a print set-up
 * dialog. The instance step stores a first printer when windows are available; an update that
 * finds "visible" newly set to non-zero runs the dialog on a fresh printer and, if it is accepted,
 * stores that one instead. The object holds plain pointers in "devMode" and "devNames", while a
 * shared set records which blocks are still alive. Storing, releasing and the two look-ups at the
 * end all go through that set, so a pointer missing from it is neither deleted nor returned.
 */
#include "src/ui/ui_print_dialog.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>
#include <new>
#include <optional>
#include <set>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_startup.h"

namespace {

using kt::om::Params;

// The blocks handed out to objects and not yet released: only these are ever deleted, whatever
// pointer an object holds.
std::set<const void*>& pdl_live() {
    static std::set<const void*> live;
    return live;
}

// The property holds an untyped pointer, so the printer flag must match what was stored under the
// name: it picks the type to delete. Erasing from the set comes first, so if two objects hold the
// same address, the first release deletes it and the second returns at once.
void pdl_release(OMobj_id obj, const char* name, bool printer, bool clear = true) {
    void* p = nullptr;
    if (UIgetNamePtrVal(obj, name, &p) != 1 || !p) return;
    if (pdl_live().erase(p) == 0) return;
    if (printer) {
        delete static_cast<QPrinter*>(p);
    } else {
        delete static_cast<UIprinterNames*>(p);
    }
    if (clear) UIsetNamePtrVal(obj, name, nullptr);
}

// Hands the printer and its names to the object, releasing the blocks it held.
void pdl_store(OMobj_id obj, std::unique_ptr<QPrinter> printer) {
    const Params p(obj);
    auto names = std::make_unique<UIprinterNames>();
    names->driver = printer->outputFormat() == QPrinter::NativeFormat ? "native" : "pdf";
    names->device = printer->printerName().toStdString();
    names->output = printer->outputFileName().toStdString();
    // Each block is stored only if the object has the property for it. Otherwise, or when setting
    // the pointer fails, the unique_ptr still owns the block and deletes it on return.
    if (!OMis_null_obj(p.find("devMode"))) {
        pdl_release(obj, "devMode", true);
        pdl_live().insert(printer.get());
        if (UIsetNamePtrVal(obj, "devMode", printer.get()) == 1) {
            printer.release();
        } else {
            pdl_live().erase(printer.get());
        }
    }
    if (!OMis_null_obj(p.find("devNames"))) {
        pdl_release(obj, "devNames", false);
        pdl_live().insert(names.get());
        if (UIsetNamePtrVal(obj, "devNames", names.get()) == 1) {
            names.release();
        } else {
            pdl_live().erase(names.get());
        }
    }
}

OMobj_id pdl_handle(OMobj_id obj) {
    return OMfind_subobj(obj, OMstr_to_name("handle"), 0);
}

// The marker is the value 1 stored as a pointer; it is only tested for null and must not be
// dereferenced.
void pdl_set_busy(OMobj_id obj, bool busy) {
    OMobj_id handle = pdl_handle(obj);
    if (!OMis_null_obj(handle))
        UIsetNamePtrVal(handle, "window", busy ? reinterpret_cast<void*>(1) : nullptr);
}

bool pdl_visible_changed(OMobj_id obj) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name("visible"), 1);
    if (OMis_null_obj(sub)) return false;
    return OMget_obj_seq(sub, OMnull_obj, 3) > UIreference_seq(nullptr, obj);
}

}  // namespace

int UIprintDialogInstance(OMobj_id obj, int, int) {
    if (UIoffscreenMode) return 0;
    // Printers are reached through the application: without windows there is none to take.
    std::unique_ptr<QPrinter> printer;
    if (UIwindows_available()) {
        printer.reset(new (std::nothrow) QPrinter(QPrinter::HighResolution));
        if (!printer) return 0;
    }
    OMpush_ctx(obj, 1, 0, 0);
    UIsetNameIntVal(obj, "visible", 0);
    pdl_set_busy(obj, false);
    if (printer) pdl_store(obj, std::move(printer));
    OMpop_ctx(obj);
    return 1;
}

int UIprintDialogUpdate(OMobj_id obj, int mask, int seq) {
    if (UIoffscreenMode) return 0;
    if (mask & OM_EVENT_INST) return UIprintDialogInstance(obj, mask, seq);
    const Params p(obj);
    if (!pdl_visible_changed(obj) || p.get("visible", 0) == 0) return 1;
    void* busy = nullptr;
    OMobj_id handle = pdl_handle(obj);
    if (OMis_null_obj(handle) || UIgetNamePtrVal(handle, "window", &busy) != 1 || busy) return 0;
    if (!UIwindows_available()) return 0;
    pdl_set_busy(obj, true);

    // The dialog edits a new printer, so cancelling leaves the stored one as it was.
    auto printer = std::unique_ptr<QPrinter>(new (std::nothrow) QPrinter(QPrinter::HighResolution));
    auto dialog = std::unique_ptr<QPrintDialog>(
        printer ? new (std::nothrow) QPrintDialog(printer.get()) : nullptr);
    if (!dialog) {
        // The marker goes with the failure: later openings are not refused for ever.
        pdl_set_busy(obj, false);
        ERRerror("UIprintDialogUpdate", 0, ERR_ERROR, "Unable to allocate dialog");
        return 0;
    }
    // Set-up only: no page range, no selection, no printing to a file.
    dialog->setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // Any non-zero value means portrait, and without a value the printer keeps its default; an
    // accepted dialog writes back 1 or 0.
    if (const std::optional<int> o = p.get<int>("orientation"))
        printer->setPageOrientation(*o != 0 ? QPageLayout::Portrait : QPageLayout::Landscape);

    const bool accepted = UIrunDialog(*dialog) == QDialog::Accepted;
    OMpush_ctx(obj, 1, 0, 0);
    if (accepted) {
        const QPageLayout layout = printer->pageLayout();
        UIsetNameIntVal(obj, "colors", printer->colorMode() == QPrinter::Color ? 1 : 0);
        UIsetNameIntVal(obj, "orientation", layout.orientation() == QPageLayout::Portrait ? 1 : 0);
        UIsetNameIntVal(obj, "size", layout.pageSize().windowsId());
        UIsetNameIntVal(obj, "ok", 1);
    } else {
        UIsetNameIntVal(obj, "cancel", 1);
    }
    UIsetNameIntVal(obj, "visible", 0);
    pdl_set_busy(obj, false);
    // The dialog refers to the printer, so it goes first: pdl_store may delete the printer when
    // the object has no "devMode".
    dialog.reset();
    if (accepted) pdl_store(obj, std::move(printer));
    OMpop_ctx(obj);
    return 1;
}

int UIprintDialogDestroy(OMobj_id obj, int, int) {
    pdl_release(obj, "devMode", true, false);
    pdl_release(obj, "devNames", false, false);
    return 1;
}

// The printer remains the object's: callers must not delete it, nor keep it past the next accepted
// dialog or the destroy call.
QPrinter* UIprintDialogPrinter(OMobj_id obj) {
    void* p = nullptr;
    if (UIgetNamePtrVal(obj, "devMode", &p) != 1 || !pdl_live().count(p)) return nullptr;
    return static_cast<QPrinter*>(p);
}

const UIprinterNames* UIprintDialogNames(OMobj_id obj) {
    void* p = nullptr;
    if (UIgetNamePtrVal(obj, "devNames", &p) != 1 || !pdl_live().count(p)) return nullptr;
    return static_cast<const UIprinterNames*>(p);
}
