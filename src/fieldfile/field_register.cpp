#include "src/fieldfile/field_register.h"

int KTfieldfile_register() {
    return 1;
}
