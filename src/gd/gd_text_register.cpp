// The names under which the object definitions find this area's conversion functions.
#include "platform/base/func_registry.h"
#include "src/gd/gd_convert.h"

int GDconv_register_text() {
    return 1;
}
