/*
 * Hands a table of function pointers, each paired with its name, to OMadd_named_funcs and then has
 * GMODfile_types_init set up the file types. Both outcomes are folded into one result of 1 or 0.
 */
#include "src/gen/gen_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/gen/gen_file.h"
#include "src/gen/gen_hconnect.h"
#include "src/gen/gen_loop.h"
#include "src/gen/gen_modules.h"

namespace {

// The compiler does not compare a string with the function beside it, so renaming a function means
// changing both halves of its row. The length passed on is taken from the array itself, so a new
// row needs no count adjusted.
const OMnamed_func kFuncs[] = {
    {OMgeneric(FileStruct_Desc__stub), "FileStruct_Desc__stub"},
    {OMgeneric(FileUpdate), "FileUpdate"},
    {OMgeneric(FileDel), "FileDel"},
    {OMgeneric(LoopStruct_Desc__stub), "LoopStruct_Desc__stub"},
    {OMgeneric(LoopUpdate), "LoopUpdate"},
    {OMgeneric(LoopDel), "LoopDel"},
    {OMgeneric(TimerStruct_Desc__stub), "TimerStruct_Desc__stub"},
    {OMgeneric(TimerUpdate), "TimerUpdate"},
    {OMgeneric(TimerDel), "TimerDel"},
    {OMgeneric(GMOD_constrain_update), "GMOD_constrain_update"},
    {OMgeneric(GMOD_signed_value_update), "GMOD_signed_value_update"},
    {OMgeneric(GMOD_inherit_value_update), "GMOD_inherit_value_update"},
    {OMgeneric(GMOD_parent_value_update), "GMOD_parent_value_update"},
    {OMgeneric(select_entry), "select_entry"},
    {OMgeneric(GMOD_err_handler_update), "GMOD_err_handler_update"},
    {OMgeneric(GMOD_err_handler_deinstance), "GMOD_err_handler_deinstance"},
    {OMgeneric(GMODprint_error), "GMODprint_error"},
    {OMgeneric(GMODcopy_on_change), "GMODcopy_on_change"},
    {OMgeneric(GMODgroup_reverse_update), "GMODgroup_reverse_update"},
    {OMgeneric(GMODexit_process), "GMODexit_process"},
    {OMgeneric(hsv_to_rgb_proc), "hsv_to_rgb_proc"},
    {OMgeneric(rgb_to_hsv_proc), "rgb_to_hsv_proc"},
    {OMgeneric(rgb_or_hsv_proc), "rgb_or_hsv_proc"},
    {OMgeneric(GMODhconnect_inst), "GMODhconnect_inst"},
    {OMgeneric(GMODinstancer), "GMODinstancer"},
};

}  // namespace

int KTgen_register() {
    int ok = OMadd_named_funcs(kFuncs, static_cast<int>(std::size(kFuncs)));
    // The type set-up runs even when the table was not accepted, so one failure does not hold back
    // the other step; either failure alone turns the result to 0.
    if (GMODfile_types_init() != 1) ok = 0;
    return ok == 1 ? 1 : 0;
}
