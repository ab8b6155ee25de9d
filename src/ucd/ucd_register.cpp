#include "src/ucd/ucd_register.h"

#include "src/readers/kt_reader.h"
#include "src/ucd/ucd_reader.h"

// The reader object's methods are the reader framework's own; what this reader adds is its
// record and the probes of the data types it reads.
int KTucd_reader_register() {
    int ok = KTreader_set_desc("ucd", KTreader_desc_ucd());
    if (KTprobe_set("ucd", KTprobe_ucd) != 1) ok = 0;
    if (KTprobe_set("ucd2", KTprobe_ucd2) != 1) ok = 0;
    return ok;
}
