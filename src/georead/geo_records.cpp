#include "src/georead/geo_records.h"

#include "platform/base/func_registry.h"
#include "src/georead/dxf_read.h"
#include "src/georead/geom_reader.h"
#include "src/georead/kgf_reader.h"
#include "src/georead/lwo_read.h"
#include "src/georead/polyread.h"
#include "src/readers/kt_reader.h"

namespace {

template <int Code>
int type_code(OMobj_id) {
    return Code;
}

// One line per data type: instance, update, delete, type code. The readers of a data type fill
// in their own line; an empty update keeps the data type out of the dispatch.
const KTreader_desc kGeom = {nullptr, KTread_geom, nullptr, type_code<1>};
const KTreader_desc kKvgeo = {nullptr, KTread_kvgeo, nullptr, type_code<3>};
const KTreader_desc kLwo = {nullptr, KTread_lwo, nullptr, type_code<50>};
const KTreader_desc kKgf = {nullptr, KTread_kgf, KTdelete_kgf, type_code<51>};
const KTreader_desc kDxf = {nullptr, KTread_dxf, nullptr, type_code<52>};
const KTreader_desc kPolygon = {nullptr, KTread_polygon, nullptr, type_code<53>};
const KTreader_desc kTriangle = {nullptr, KTread_triangle, nullptr, type_code<54>};

struct Entry {
    const char* data_type;
    const KTreader_desc* (*desc)();
};

// One line per data type, for the dispatch. The molecule data types (pdb, log, cube) keep their
// records with their readers.
// clang-format off
const Entry kEntries[] = {
    {"geom", KTreader_desc_geom},
    {"kvgeo", KTreader_desc_kvgeo},
    {"lwo", KTreader_desc_lwo},
    {"kgf", KTreader_desc_kgf},
    {"dxf", KTreader_desc_dxf},
    {"polygon", KTreader_desc_polygon},
    {"triangle", KTreader_desc_triangle},
};
// clang-format on

}  // namespace

const KTreader_desc* KTreader_desc_geom() {
    return &kGeom;
}
const KTreader_desc* KTreader_desc_kvgeo() {
    return &kKvgeo;
}
const KTreader_desc* KTreader_desc_lwo() {
    return &kLwo;
}
const KTreader_desc* KTreader_desc_kgf() {
    return &kKgf;
}
const KTreader_desc* KTreader_desc_dxf() {
    return &kDxf;
}
const KTreader_desc* KTreader_desc_polygon() {
    return &kPolygon;
}
const KTreader_desc* KTreader_desc_triangle() {
    return &kTriangle;
}

int KTgeoread_register() {
    int ok = 1;
    for (const Entry& e : kEntries) {
        const KTreader_desc* d = e.desc();
        if (d->update && KTreader_set_desc(e.data_type, d) != 1) ok = 0;
    }
    // The module readers that open their files themselves are methods of their own as well.
    static const OMnamed_func methods[] = {
        {OMgeneric(read_polygon), "read_polygon"},
        {OMgeneric(read_triangle), "read_triangle"},
        {OMgeneric(KTread_stl), "KTread_stl"},
        {OMgeneric(read_dxf), "read_dxf"},
    };
    for (const OMnamed_func& m : methods)
        if (OMadd_named_func(m.func, m.name) != 1) ok = 0;
    return ok;
}
