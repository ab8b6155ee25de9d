// The registration of this area's entry points by name.
#include <iterator>

#include "platform/base/func_registry.h"
#include "src/app/app_methods.h"
#include "src/app/network.h"
#include "src/app/network_internal.h"

// Hands the object manager one table that pairs each update method with its own name as text, and
// passes that call's result back unchanged.
int KTnetwork_register() {
    static const OMnamed_func table[] = {
        {OMgeneric(KTcreate_modules_update), "KTcreate_modules_update"},
        {OMgeneric(KTdelete_modules_update), "KTdelete_modules_update"},
        {OMgeneric(KTmethod_bits_update), "KTmethod_bits_update"},
        {OMgeneric(KTthreads_update), "KTthreads_update"},
    };
    // The count is taken from the table, so a new row needs no second edit.
    return OMadd_named_funcs(table, static_cast<int>(std::size(table)));
}
