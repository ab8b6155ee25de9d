#include "src/image/image_register.h"

#include "src/image/image_reader.h"
#include "src/image/image_writer.h"
#include "src/readers/kt_reader.h"
#include "src/writers/writer_dispatch.h"

int KTimage_register() {
    int ok = KTreader_set_desc("image", KTreader_desc_image());
    if (KTwriter_set_func("image", KTwrite_image) != 1) ok = 0;
    return ok;
}
