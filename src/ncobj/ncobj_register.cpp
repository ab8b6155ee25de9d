#include "src/ncobj/ncobj_register.h"

#include "platform/base/func_registry.h"
#include "src/ncobj/kvg_writer.h"

int KTncobj_register() {
    return OMadd_named_func_family(OMgeneric(KTwrite_kvg_update), "KTwrite_kvg_update",
                                   OM_FUNC_METHOD);
}
