/*
 * Makes write_stl available under its own name, flagged as a method.
 */
#include "src/writers/stl_register.h"

#include "platform/base/func_registry.h"
#include "src/writers/stl_writer.h"

int KTstl_writer_register() {
    return OMadd_named_func_family(OMgeneric(write_stl), "write_stl", OM_FUNC_METHOD);
}
