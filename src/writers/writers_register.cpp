/*
 * Hands the object manager one table that pairs each update, create and delete handler with the
 * text name it is registered under. The handlers themselves live behind the included headers;
 * nothing here runs them. KTwriter_update is the single entry for the dispatching writer, whose
 * per-format functions are plugged in separately through KTwriter_set_func and so have no row.
 */
#include "src/writers/writers_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/writers/csv_writer.h"
#include "src/writers/file_series.h"
#include "src/writers/multi_field_writer.h"
#include "src/writers/script_recorder.h"
#include "src/writers/writer_dispatch.h"

// Each row spells the function's identifier again as a string, and the compiler does not check
// that the two agree, so a rename has to change both. The table is static, so its rows stay valid
// after the call returns.
int KTwriters_register() {
    static const OMnamed_func kMethods[] = {
        {OMgeneric(KTwriter_update), "KTwriter_update"},
        {OMgeneric(write_csv_stream), "write_csv_stream"},
        {OMgeneric(write_csv_arline), "write_csv_arline"},
        {OMgeneric(write_csv_arline_delete), "write_csv_arline_delete"},
        {OMgeneric(KTmulti_field_writer_update), "KTmulti_field_writer_update"},
        {OMgeneric(KTmulti_field_writer_delete), "KTmulti_field_writer_delete"},
        {OMgeneric(KTSeqNumberFileSaveInst), "KTSeqNumberFileSaveInst"},
        {OMgeneric(KTSeqNumberFileSaveDeInst), "KTSeqNumberFileSaveDeInst"},
        {OMgeneric(KTSeqNumberFileSaveUpdate), "KTSeqNumberFileSaveUpdate"},
        {OMgeneric(KTSeqNumberFileSaveCheckDir), "KTSeqNumberFileSaveCheckDir"},
        {OMgeneric(KTSeqNumberFileCtrlInst), "KTSeqNumberFileCtrlInst"},
        {OMgeneric(KTSeqNumberFileCtrlDeInst), "KTSeqNumberFileCtrlDeInst"},
        {OMgeneric(KTSeqNumberFileCtrlOriginalFilenameUpdate),
         "KTSeqNumberFileCtrlOriginalFilenameUpdate"},
        {OMgeneric(KTSeqNumberFileCtrlStepUpdate), "KTSeqNumberFileCtrlStepUpdate"},
        {OMgeneric(KTFileLoopCtrlInst), "KTFileLoopCtrlInst"},
        {OMgeneric(KTFileLoopCtrlStop), "KTFileLoopCtrlStop"},
        {OMgeneric(KTFileLoopCtrlOneTime), "KTFileLoopCtrlOneTime"},
        {OMgeneric(KTFileLoopCtrlCycle), "KTFileLoopCtrlCycle"},
        {OMgeneric(KTFileLoopCtrlBounce), "KTFileLoopCtrlBounce"},
        {OMgeneric(KTFileLoopCtrlSetStart), "KTFileLoopCtrlSetStart"},
        {OMgeneric(KTFileLoopCtrlSetEnd), "KTFileLoopCtrlSetEnd"},
        {OMgeneric(KTMultipleFileCtrlInst), "KTMultipleFileCtrlInst"},
        {OMgeneric(KTMultipleFileCtrlDeInst), "KTMultipleFileCtrlDeInst"},
        {OMgeneric(KTMultipleFileCtrlEdit), "KTMultipleFileCtrlEdit"},
        {OMgeneric(KTMultipleFileCtrlUpdateList), "KTMultipleFileCtrlUpdateList"},
        {OMgeneric(KTMultipleFileCtrlClear), "KTMultipleFileCtrlClear"},
        {OMgeneric(KTMultipleFileCtrlUP), "KTMultipleFileCtrlUP"},
        {OMgeneric(KTMultipleFileCtrlDown), "KTMultipleFileCtrlDown"},
        {OMgeneric(KTMultipleFileCtrlDelete), "KTMultipleFileCtrlDelete"},
        {OMgeneric(KTMultipleFileCtrlSelectIndex), "KTMultipleFileCtrlSelectIndex"},
        {OMgeneric(KTMultipleFileCtrlStepUpdate), "KTMultipleFileCtrlStepUpdate"},
        {OMgeneric(KTWriteScriptUpdate), "KTWriteScriptUpdate"},
        {OMgeneric(KTWriteKeyframeUpdate), "KTWriteKeyframeUpdate"},
        {OMgeneric(KTWriteScriptDelete), "KTWriteScriptDelete"},
    };
    // The count comes from the array itself, 34 rows as it stands, so a new row needs no other
    // change here. The registry's result goes back to the caller unchanged.
    return OMadd_named_funcs(kMethods, static_cast<int>(std::size(kMethods)));
}
