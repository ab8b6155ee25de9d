#include "src/writers/writers_register.h"

#include "platform/base/func_registry.h"
#include "src/writers/writer_dispatch.h"

int KTwriters_register() {
    return OMadd_named_func(OMgeneric(KTwriter_update), "KTwriter_update");
}
