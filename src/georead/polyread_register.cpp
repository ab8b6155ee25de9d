#include "src/georead/polyread.h"
#include "platform/base/func_registry.h"
#include "src/readers/kt_reader.h"

// The polygon and triangle records hand the reader object to their module readers, which open
// the file themselves and fill "outFld"; the framework's own stream is not used.
const KTreader_desc* KTreader_desc_polygon() {
    static const KTreader_desc desc = {nullptr, KTread_polygon, nullptr,
                                       [](OMobj_id) { return 53; }};
    return &desc;
}

const KTreader_desc* KTreader_desc_triangle() {
    static const KTreader_desc desc = {nullptr, KTread_triangle, nullptr,
                                       [](OMobj_id) { return 54; }};
    return &desc;
}

int KTgeoread_poly_register() {
    int ok = KTreader_set_desc("polygon", KTreader_desc_polygon());
    if (KTreader_set_desc("triangle", KTreader_desc_triangle()) != 1) ok = 0;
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
