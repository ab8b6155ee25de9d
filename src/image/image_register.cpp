/*
 * Enters the "image" data type into the program's tables: the record that reads it, the function
 * that writes it, and the image modules' methods under their names.
 */
#include "src/image/image_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/image/image_module.h"
#include "src/image/image_reader.h"
#include "src/image/image_writer.h"
#include "src/readers/kt_reader.h"
#include "src/writers/writer_dispatch.h"

namespace {

const OMnamed_func kImageMethods[] = {
    {OMgeneric(DVread_image_update), "DVread_image_update"},
    {OMgeneric(DVwrite_image_update), "DVwrite_image_update"},
    {OMgeneric(DVwrite_image_delete), "DVwrite_image_delete"},
};

}  // namespace

int KTimage_register() {
    // Each step is tried even after an earlier one failed; the result is the reader's own unless a
    // later step turns it to 0.
    int ok = KTreader_set_desc("image", KTreader_desc_image());
    if (KTwriter_set_func("image", KTwrite_image) != 1) ok = 0;
    if (OMadd_named_funcs_family(kImageMethods, static_cast<int>(std::size(kImageMethods)),
                                 OM_FUNC_METHOD) != 1)
        ok = 0;
    return ok;
}
