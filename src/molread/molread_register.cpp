/*
 * Registers the three molecule readers by data type; all are tried even after a failure, which
 * makes the result differ from 1.
 */
#include "src/molread/molread_register.h"

#include "src/molread/read_cube.h"
#include "src/molread/read_log.h"
#include "src/molread/read_pdb.h"
#include "src/readers/kt_reader.h"

int KTmolread_register() {
    int ok = KTreader_set_desc("pdb", KTreader_desc_pdb());
    if (KTreader_set_desc("log", KTreader_desc_log()) != 1) ok = 0;
    if (KTreader_set_desc("cube", KTreader_desc_cube()) != 1) ok = 0;
    return ok;
}
