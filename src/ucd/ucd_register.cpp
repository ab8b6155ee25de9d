#include "src/ucd/ucd_register.h"

int KTucd_reader_register() {
    return 1;
}
