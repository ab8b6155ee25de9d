#include "src/writers/writers_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/readers/image_reader.h"
#include "src/readers/kt_reader.h"
#include "src/writers/field_writer.h"
#include "src/writers/print_field.h"
#include "src/writers/writer_dispatch.h"

int KTwriters_register() {
    const OMnamed_func methods[] = {
        {OMgeneric(KTwriter_update), "KTwriter_update"},
        {OMgeneric(KTWriteField_update), "KTWriteField_update"},
        {OMgeneric(DVprint_field_update), "DVprint_field_update"},
    };
    int ok = OMadd_named_funcs(methods, static_cast<int>(std::size(methods)));
    if (KTreader_set_desc("image", KTreader_desc_image()) != 1) ok = 0;
    return ok;
}
