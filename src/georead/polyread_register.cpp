#include "src/georead/polyread.h"
#include "platform/base/func_registry.h"
#include "src/readers/kt_reader.h"

int KTgeoread_poly_register() {
    int ok = 1;
    // The module readers are methods of their own as well.
    static const OMnamed_func methods[] = {
        {OMgeneric(read_polygon), "read_polygon"},
        {OMgeneric(read_triangle), "read_triangle"},
        {OMgeneric(KTread_stl), "KTread_stl"},
    };
    for (const OMnamed_func& m : methods)
        if (OMadd_named_func(m.func, m.name) != 1) ok = 0;
    return ok;
}
