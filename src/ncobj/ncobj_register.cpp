/*
 * Registers three update functions by name as methods, attempting each one even when an earlier
 * one fails.
 */
#include "src/ncobj/ncobj_register.h"

#include "platform/base/func_registry.h"
#include "src/ncobj/kvg_writer.h"
#include "src/ncobj/nc_object.h"

int KTncobj_register() {
    int ok = OMadd_named_func_family(OMgeneric(KTwrite_kvg_update), "KTwrite_kvg_update",
                                     OM_FUNC_METHOD);
    // A status other than 1 zeroes the result; otherwise the first call's status stands.
    if (OMadd_named_func_family(OMgeneric(NCwrite_object_update), "NCwrite_object_update",
                                OM_FUNC_METHOD) != 1)
        ok = 0;
    if (OMadd_named_func_family(OMgeneric(NCread_object_update), "NCread_object_update",
                                OM_FUNC_METHOD) != 1)
        ok = 0;
    return ok;
}
