#include "src/gen/gen_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/gen/gen_file.h"
#include "src/gen/gen_loop.h"

namespace {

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
};

}  // namespace

int KTgen_register() {
    int ok = OMadd_named_funcs(kFuncs, static_cast<int>(std::size(kFuncs)));
    if (GMODfile_types_init() != 1) ok = 0;
    return ok == 1 ? 1 : 0;
}
