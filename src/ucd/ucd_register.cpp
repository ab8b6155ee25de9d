#include "src/ucd/ucd_register.h"

#include "platform/base/func_registry.h"
#include "src/readers/kt_reader.h"
#include "src/ucd/ucd3_reader.h"
#include "src/ucd/ucd_module.h"
#include "src/ucd/ucd_reader.h"
#include "src/ucd/ucd_writer.h"

// The reader object's methods are the reader framework's own; what this reader adds is its
// record and the probes of the data types it reads. The writer's type binding is written in
// this library, so its entry points are registered here and not with the generated ones.
int KTucd_register() {
    int ok = KTreader_set_desc("ucd", KTreader_desc_ucd());
    if (KTprobe_set("ucd", KTprobe_ucd) != 1) ok = 0;
    if (KTprobe_set("ucd2", KTprobe_ucd2) != 1) ok = 0;
    if (KTreader_set_desc("ucd3", KTreader_desc_ucd3()) != 1) ok = 0;
    if (KTprobe_set("ucd3", KTcheck_ucd3) != 1) ok = 0;
    static const OMnamed_func writer_entries[] = {
        {OMgeneric(&Keltrova_KTWriteUCDCore__inst), "Keltrova_KTWriteUCDCore__inst"},
        {OMgeneric(&Keltrova_KTWriteUCDCore__free), "Keltrova_KTWriteUCDCore__free"},
        {OMgeneric(&Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub),
         "Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub"},
    };
    for (const OMnamed_func& entry : writer_entries)
        if (OMadd_named_func(entry.func, entry.name) != 1) ok = 0;
    static const OMnamed_func module_methods[] = {
        {OMgeneric(DVwrite_ucd_update), "DVwrite_ucd_update"},
    };
    if (OMadd_named_funcs_family(module_methods, 1, OM_FUNC_METHOD) != 1) ok = 0;
    return ok;
}
