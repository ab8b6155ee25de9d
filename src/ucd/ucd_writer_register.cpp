#include "src/ucd/ucd_writer_register.h"

int KTucd_writer_register() {
    return 1;
}
