// The names under which the object definitions find this area's conversion functions.
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"

int GDconv_register_services() {
    return 1;
}
