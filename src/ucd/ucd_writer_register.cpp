#include "src/ucd/ucd_writer_register.h"

#include "platform/base/func_registry.h"
#include "src/ucd/ucd_writer.h"

int KTucd_writer_register() {
    // The type's binding is written in this library, so its entry points are registered here
    // and not with the generated ones.
    static const OMnamed_func entries[] = {
        {OMgeneric(&Keltrova_KTWriteUCDCore__inst), "Keltrova_KTWriteUCDCore__inst"},
        {OMgeneric(&Keltrova_KTWriteUCDCore__free), "Keltrova_KTWriteUCDCore__free"},
        {OMgeneric(&Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub),
         "Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub"},
    };
    int ok = 1;
    for (const OMnamed_func& entry : entries)
        if (OMadd_named_func(entry.func, entry.name) != 1) ok = 0;
    return ok;
}
