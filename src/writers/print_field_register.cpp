/*
 * Makes the report's update method callable by name through the function registry.
 */
#include "src/writers/print_field_register.h"

#include "platform/base/func_registry.h"
#include "src/writers/print_field.h"

int KTprint_field_register() {
    return OMadd_named_func(OMgeneric(DVprint_field_update), "DVprint_field_update");
}
