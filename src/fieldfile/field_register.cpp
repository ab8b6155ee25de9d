#include "src/fieldfile/field_register.h"

#include "platform/base/func_registry.h"
#include "src/fieldfile/field_reader.h"
#include "src/fieldfile/field_writer.h"
#include "src/fieldfile/ldrf_header.h"
#include "src/readers/kt_reader.h"

// The field reader object's methods are the reader framework's own (registered with it); what
// this reader adds is its record and its probe. The field file writer is a module of its own.
int KTfieldfile_register() {
    int ok = KTreader_set_desc("field", KTreader_desc_field());
    if (KTprobe_set("field", KTprobe_field) != 1) ok = 0;
    if (OMadd_named_func(OMgeneric(KTWriteField_update), "KTWriteField_update") != 1) ok = 0;
    if (OMadd_named_func(OMgeneric(KTread_field_older_inst), "KTread_field_older_inst") != 1)
        ok = 0;
    return ok;
}
