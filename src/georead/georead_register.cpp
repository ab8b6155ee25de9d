/*
 * Registers the lwo and dxf reader descriptions under their data types, and read_dxf as a function
 * known by name. A refused entry does not stop the others, but the result is then 0 instead of 1.
 */
#include "src/georead/georead_register.h"

#include "platform/base/func_registry.h"
#include "src/georead/dxf_read.h"
#include "src/georead/lwo_read.h"
#include "src/readers/kt_reader.h"

namespace {

struct GeoReaderRecord {
    const char* data_type;
    const KTreader_desc* (*desc)();
};

const GeoReaderRecord kGeoReaderRecords[] = {
    {"lwo", KTreader_desc_lwo},
    {"dxf", KTreader_desc_dxf},
};

const OMnamed_func kGeoModuleMethods[] = {
    {OMgeneric(read_dxf), "read_dxf"},
};

}  // namespace

int KTgeoread_register() {
    int ok = 1;
    for (const GeoReaderRecord& r : kGeoReaderRecords)
        if (KTreader_set_desc(r.data_type, r.desc()) != 1) ok = 0;
    for (const OMnamed_func& m : kGeoModuleMethods)
        if (OMadd_named_func(m.func, m.name) != 1) ok = 0;
    return ok;
}
